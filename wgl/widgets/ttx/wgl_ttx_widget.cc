// The teletext widget (type 976): creation and destruction, the messages of
// the framework, the commands the core thread runs, the page and add-on flow
// and the flash tick.
//
// Locks: the instance lock guards the instance, the database's read and
// write states are taken inside one locked section. Host callbacks,
// notifications and repaints run with the lock released (each callback in a
// CalloutGuard): a synchronous repaint takes the hierarchy lock, ranked
// before the instance lock, so the border and transparent-area steps
// collect their rectangles under the lock and repaint them after it.
//
// Pages and add-ons: the widget owns a reference from the command that
// hands it over until it gives it back through the free callback, exactly
// once: a replaced, cleared or refused one at once, the shown ones at
// destruction. A command queued for a widget destroyed meanwhile gives its
// reference back through the callback copied into the message when it was
// posted.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "wgl/wgl_intf.h"
#include "wgl/wgl_lock.h"
#include "wgl/widgets/kit/wgl_kit_core.h"
#include "wgl/widgets/ttx/wgl_ttx_widget.h"
#include "x_mem.h"
#include "x_wgl_bdr.h"
#include "x_wgl_tool.h"

namespace {

namespace w = tvmw::wgl::w;

using tvmw::wgl::CalloutGuard;
using tvmw::wgl::WidgetIntf;

// Result code given to `Described::refuse` when no work copy can be had. The commands `new_page`
// and `set_header_addon` return it after the reference has gone back to the host.
constexpr int32_t kNoMemory = -1007;

#ifdef TVMW_TEST_SEAMS
// Atomic because the test switch at the end of the file may be set from another thread than the
// one that runs the commands and reads it in `work_copy`.
std::atomic<bool> g_b_fail_work{false};
#endif

// The work copy of a page or add-on description.
void *work_copy(size_t z_size) {
#ifdef TVMW_TEST_SEAMS
    if (g_b_fail_work.load()) return nullptr;
#endif
    // Zeroed memory: a field the host's callback leaves unfilled reads as 0 or null when the check
    // function looks at it.
    return x_mem_calloc(1, z_size);
}
// `update_transp_areas` collects two rectangles for an area it moves, the new place and the old
// one. `add` drops what exceeds this bound, so a new collector has to be counted in.
constexpr uint32_t kMaxRepaints = 4 * WGL_TTX_TRANSP_MAX;

// The free callback of a page or add-on command, copied at posting.
struct HandBack {
    // Object and function pointers share one plain record so that it can be copied bytewise into a
    // message. The pointer is cast back to its page or add-on type by the command code before use.
    void *pf_free;
    void *pv_tag;
};

// Rectangles (widget coordinates) to repaint once the lock is released.
struct Repaints {
    GL_RECT_T at[kMaxRepaints];
    uint32_t n = 0;
    // Called with the instance lock held; it stores the rectangle and does nothing else. A
    // rectangle beyond the bound is dropped without a sign to the caller.
    void add(const GL_RECT_T &r) {
        if (n < kMaxRepaints) at[n++] = r;
    }
    // Must be called with the instance lock released, since the repaint is synchronous. The
    // rectangles are in widget coordinates, as they were collected, and are repainted in that
    // order.
    void run(HANDLE_T h) const {
        for (uint32_t i = 0; i < n; ++i) (void)x_wgl_repaint(h, &at[i], TRUE);
    }
};

// On "ttx_thread" while a command runs: the handle and serial of the
// widget it was posted for (0 elsewhere). The host's callbacks run there
// too, and may reach other teletext widgets: only the command's handle is
// checked against the serial.
thread_local HANDLE_T t_h_command = NULL_HANDLE;
// A serial of 0 turns the check in `Locked` off, so code outside a command, such as a paint, takes
// whichever teletext widget its handle names.
thread_local uint16_t t_ui2_serial = 0;
// Sets the pair for the scope of one command and clears it on each return path. It doesn't nest:
// the destructor writes 0 and not the values found before, so an inner object would end the outer
// one's check.
class CommandFor {
public:
    CommandFor(HANDLE_T h, uint16_t ui2_serial) {
        t_h_command = h;
        t_ui2_serial = ui2_serial;
    }
    ~CommandFor() {
        t_h_command = NULL_HANDLE;
        t_ui2_serial = 0;
    }
    CommandFor(const CommandFor &) = delete;
    CommandFor &operator=(const CommandFor &) = delete;
};

// The instance lock for a scope; ok() false when the widget is gone, when
// its handle names a widget of another type, or, in a command, another
// teletext widget than the one the command was posted for.
class Locked {
public:
    // Takes the instance through its handle and the teletext type, then compares serials. A handle
    // may have been given to a new widget since the command was posted; with a posted serial of 5
    // and a found serial of 6 the instance is let go at once, and `ok()` is false.
    explicit Locked(HANDLE_T h) : h_(h) {
        t_ = static_cast<WGL_TTX_INST_T *>(w::hold_instance(h, WGL_WIDGET_TYPE_TTX));
        if (t_ != nullptr && h == t_h_command && t_ui2_serial != 0 && t_->ui2_serial != t_ui2_serial) release();
    }
    ~Locked() { release(); }
    // May be called early, before a host callback, and again by the destructor: the null pointer
    // makes the second call do nothing. After it `operator->` gives null, so the instance mustn't
    // be touched through this object any more.
    void release() {
        if (t_ != nullptr) (void)wgl_release_instance(h_, t_);
        t_ = nullptr;
    }
    WGL_TTX_INST_T *operator->() const { return t_; }
    WGL_TTX_INST_T *get() const { return t_; }
    bool ok() const { return t_ != nullptr; }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    HANDLE_T h_;
    WGL_TTX_INST_T *t_ = nullptr;
};

// Right and bottom lie outside the rectangle, so left 10 with right 10 is empty, and so is a
// rectangle whose edges are reversed.
bool rect_empty(const GL_RECT_T &r) { return r.i4_left >= r.i4_right || r.i4_top >= r.i4_bottom; }
bool rect_same(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}
// Turns widget coordinates into absolute ones by adding the widget's left and top: an area from 10
// to 50 across in a widget at 100 becomes 110 to 150. The transparent lists are made from such
// absolute rectangles.
GL_RECT_T offset(const GL_RECT_T &r, const GL_RECT_T &abs) {
    return GL_RECT_T{abs.i4_left + r.i4_left, abs.i4_top + r.i4_top, abs.i4_left + r.i4_right,
                     abs.i4_top + r.i4_bottom};
}

// A reference of 0 stands for none, so callers pass on whatever the instance held without testing
// it. The lock must be released first, as the host may call back into the widget.
void free_page(WGL_TTX_FREE_PAGE_FCT_T pf, void *pv_tag, uintptr_t z_ref) {
    if (pf == nullptr || z_ref == 0) return;
    CalloutGuard g("teletext free-page callback");
    pf(z_ref, pv_tag);
}
void free_addon(WGL_TTX_FREE_ADDON_FCT_T pf, void *pv_tag, uintptr_t z_ref) {
    if (pf == nullptr || z_ref == 0) return;
    CalloutGuard g("teletext free-add-on callback");
    pf(z_ref, pv_tag);
}
// Works on the caller's copy of the callbacks, so neither the instance nor its lock is needed, and
// a widget destroyed in the meantime isn't read.
void notify(const WGL_TTX_CB_T &cb, HANDLE_T h, uint32_t ui4_code, void *pv_value) {
    if (cb.pf_nfy == nullptr) return;
    CalloutGuard g("teletext notify callback");
    cb.pf_nfy(h, ui4_code, cb.pv_nfy_tag, pv_value);
}

// A command's record, copied out of its message; false when it is short.
template <typename T>
bool record_of(const WGL_TTX_MSG_T &m, T *pt) {
    // A longer message is accepted and its tail ignored. The bytes are copied rather than read in
    // place, as the message data need not be aligned for the record.
    if (m.ui2_len < sizeof(T)) return false;
    std::memcpy(pt, m.aui1_data, sizeof(T));
    return true;
}

// ---- Border ----------------------------------------------------------------

void update_bdr_inset(WGL_TTX_INST_T *t) {
    // Starts from a zero inset, which is what stays when there is no border or it takes no
    // commands. The database and the engine both keep an inset, so a change has to reach both. The
    // instance must be held, with database and engine already initialised.
    WGL_INSET_T in{};
    if (t->pv_bdr != nullptr && t->t_bdr_intf.pf_cmd_proc != nullptr)
        (void)t->t_bdr_intf.pf_cmd_proc(t->pv_bdr, WGL_CMD_GL_GET_INSET, &in, nullptr);
    const WGL_TTX_INSET_T ti{in.i4_left, in.i4_right, in.i4_top, in.i4_bottom};
    // When the database can't enter its write state, its inset stays as it was, while the engine
    // is updated all the same.
    if (wgl_ttx_cdb_begin_write(&t->t_cdb) == 0) {
        wgl_ttx_cdb_set_bdr_inset(&t->t_cdb, &ti);
        (void)wgl_ttx_cdb_end_write(&t->t_cdb);
    }
    wgl_ttx_re_update_inset_bdr(&t->t_re, &ti);
}

// Replaces the border by one of another type. `pb_changed` tells the caller whether there is
// anything to mark for repainting: the same type again returns 0 with it false. The new border is
// made before the old one is destroyed, so a failed query or creation leaves the old border in
// use.
int32_t set_border(WGL_TTX_INST_T *t, uint32_t ui4_type, int32_t i4_w, int32_t i4_h, bool *pb_changed) {
    *pb_changed = false;
    if (ui4_type == t->ui4_bdr_type) return 0;
    WGL_BORDER_INTF_T intf{};
    int32_t r = wgl_query_border_intf(ui4_type, &intf);
    if (r != WGLR_OK) return r;
    void *pv_new = nullptr;
    // A border type without a create function gets a null instance. The later border calls test
    // `pv_bdr` for this and leave such a border out.
    if (intf.pf_inst_create != nullptr) {
        WGL_BDR_CREATE_INFO_T ci{static_cast<uint32_t>(i4_w), static_cast<uint32_t>(i4_h), 1, &t->t_cvsst};
        if ((r = intf.pf_inst_create(&pv_new, &ci)) != WGLR_OK) return r;
    }
    if (t->pv_bdr != nullptr && t->t_bdr_intf.pf_inst_destroy != nullptr)
        (void)t->t_bdr_intf.pf_inst_destroy(t->pv_bdr);
    t->ui4_bdr_type = ui4_type;
    t->t_bdr_intf = intf;
    t->pv_bdr = pv_new;
    *pb_changed = true;
    // The new border may take another inset, so it is read again once the new interface and
    // instance are in place, not before.
    update_bdr_inset(t);
    return 0;
}

// Runs a border command that arrived in a message. Without a border that takes commands it reports
// success and does nothing. Otherwise it unpacks the parameters, aligns them, runs the command and
// marks the border area for the next flush.
int32_t exec_border_cmd(WGL_TTX_INST_T *t, const WGL_TTX_MSG_T &m) {
    if (t->pv_bdr == nullptr || t->t_bdr_intf.pf_cmd_proc == nullptr) return 0;
    uint32_t cmd = 0;
    void *p1 = nullptr, *p2 = nullptr;
    int32_t r = wgl_ttx_bdr_cmd_unpack(&m, &cmd, &p1, &p2);
    if (r != 0) return r;
    // A parameter's bytes lie at an offset of 4 in the message: the border
    // reads them from a copy aligned for any record.
    alignas(std::max_align_t) uint8_t a1[WGL_TTX_MSG_DATA_MAX], a2[WGL_TTX_MSG_DATA_MAX];
    auto aligned = [&](void *pv, uint8_t *buf) -> void * {
        const auto *b = static_cast<const uint8_t *>(pv);
        // Tells a pointer into the message from a plain value by its address. With 20 bytes of
        // data and a parameter at offset 4, the 16 bytes from there to the end are copied; a value
        // outside the data is passed through unchanged. The buffers hold a full message, so the
        // copy fits.
        if (b < m.aui1_data || b >= m.aui1_data + m.ui2_len) return pv;  // a value, or none
        std::memcpy(buf, b, static_cast<size_t>(m.aui1_data + m.ui2_len - b));
        return buf;
    };
    p1 = aligned(p1, a1);
    p2 = aligned(p2, a2);
    if ((r = t->t_bdr_intf.pf_cmd_proc(t->pv_bdr, cmd, p1, p2)) != WGLR_OK) return r;
    // This command changes the border's own inset, so the copies in the database and the engine
    // are refreshed before the border area is marked.
    if (cmd == WGL_CMD_GL_SET_INSET) update_bdr_inset(t);
    return wgl_ttx_re_tool_find_pur_by_bdr_area(&t->t_re, &t->t_pum);
}

// ---- Transparent areas -----------------------------------------------------

void transp_drop(WGL_TTX_INST_T *t, WGL_TTX_TRANSP_T &a) {
    // The list is switched off and then deleted before its handle is wiped by the `memset` below,
    // after which it could no longer be reached.
    if (a.h_list != NULL_HANDLE) {
        (void)x_wgl_enable_transparent_list(a.h_list, 0, 0);
        (void)x_wgl_delete_transparent_list(a.h_list);
    }
    std::memset(&a, 0, sizeof a);
    // 255 stands for no row. Zero wouldn't do as the mark of an unused slot, since it would read
    // as a row number.
    a.ui1_first_row = a.ui1_last_row = 255;
    // `clear_transp` also passes unused slots when it is given a null handle, so the count must be
    // kept from wrapping below 0.
    if (t->ui1_transp_num != 0) --t->ui1_transp_num;
}

// Gives a null handle when the canvas can't be found; the callers then make no list.
HANDLE_T canvas_of(HANDLE_T h) {
    WGL_CANVAS_INFO_T info{};
    return x_wgl_get_canvas_info(NULL_HANDLE, h, &info) == WGLR_OK ? info.h_canvas : NULL_HANDLE;
}

// Makes a list of one rectangle and enables it. On success the caller owns an enabled list and
// must disable and delete it, as `transp_drop` does.
int32_t new_list(HANDLE_T h_canvas, const GL_RECT_T &abs_rect, HANDLE_T *ph_list) {
    int32_t r = x_wgl_create_transparent_list(h_canvas, &abs_rect, 1, ph_list);
    if (r != WGLR_OK) return r;
    // A list that can't be enabled is of no use to the caller and is deleted here, so that an
    // error leaves nothing behind to clean up.
    if ((r = x_wgl_enable_transparent_list(*ph_list, 1, 0)) != WGLR_OK) {
        (void)x_wgl_delete_transparent_list(*ph_list);
        *ph_list = NULL_HANDLE;
    }
    return r;
}

// Switches one transparent area on or off. It looks for an area with this very rectangle first,
// and takes a free slot if there is none. Repaints are put into `pr`, since the instance lock is
// held here; the caller runs them later.
int32_t set_row_transp(HANDLE_T h, WGL_TTX_INST_T *t, uint8_t ui1_on, uint8_t ui1_mode, uint8_t ui1_first,
                       uint8_t ui1_last, const GL_RECT_T &rect, Repaints *pr) {
    if (rect_empty(rect)) return WGLR_INV_HANDLE;
    for (WGL_TTX_TRANSP_T &a : t->at_transp) {
        // The rectangle is the key, not the mode or the rows. It is compared with the one last
        // stored, which `update_transp_areas` rewrites when it moves an area.
        if (a.h_widget != h || a.h_list == NULL_HANDLE || !rect_same(a.t_rect, rect)) continue;
        // Switching on an area that is already on changes nothing and takes no second slot, so the
        // same command may be repeated.
        if (ui1_on == 1) return 0;
        // The rectangle is collected before `transp_drop` wipes the slot that holds it.
        pr->add(a.t_rect);
        transp_drop(t, a);
        return 0;
    }
    WGL_TTX_TRANSP_T *free_area = nullptr;
    for (WGL_TTX_TRANSP_T &a : t->at_transp)
        if (a.h_widget == NULL_HANDLE || a.h_list == NULL_HANDLE) {
            free_area = &a;
            break;
        }
    if (free_area == nullptr) return WGLR_TOO_LONG;
    const HANDLE_T canvas = canvas_of(h);
    // An area to be switched off that wasn't found above ends here with an error, before a list is
    // made.
    if (canvas == NULL_HANDLE || ui1_on != 1) return WGLR_INV_HANDLE;
    GL_RECT_T abs{};
    int32_t r = x_wgl_get_coords(h, 2, &abs);
    if (r != WGLR_OK) return r;
    HANDLE_T list = NULL_HANDLE;
    if ((r = new_list(canvas, offset(rect, abs), &list)) != WGLR_OK) return r;
    // The slot is filled only now that the list exists, so the error returns above leave it free.
    WGL_TTX_TRANSP_T &a = *free_area;
    a.h_widget = h;
    // The widget's place is kept along with the area: it is the reference against which a later
    // change of place is measured and scaled.
    a.t_abs = abs;
    a.h_list = list;
    a.ui1_mode = ui1_mode;
    // Rows are kept for mode 0 alone, where the rectangle is worked out again from them after a
    // change. A mode 1 area has its rectangle and nothing else to go by.
    a.ui1_first_row = ui1_mode == 0 ? ui1_first : 255;
    a.ui1_last_row = ui1_mode == 0 ? ui1_last : 255;
    a.t_rect = rect;
    ++t->ui1_transp_num;
    pr->add(rect);
    return 0;
}

// Brings the areas of this widget in line with its present place and row layout. Each one gets its
// new rectangle, a list there, and then loses the old list. The caller holds the instance and runs
// the collected repaints after releasing it.
void update_transp_areas(HANDLE_T h, WGL_TTX_INST_T *t, Repaints *pr) {
    if (t->ui1_transp_num == 0) return;
    GL_RECT_T cur{};
    if (x_wgl_get_coords(h, 2, &cur) != WGLR_OK) return;
    for (WGL_TTX_TRANSP_T &a : t->at_transp) {
        if (a.h_widget != h || a.h_list == NULL_HANDLE) continue;
        GL_RECT_T n{};
        if (a.ui1_mode == 0) {
            if (wgl_ttx_re_get_rect_by_row_inf(&t->t_re, a.ui1_first_row, a.ui1_last_row, &n) != 0 || rect_empty(n))
                continue;  // rows not shown: the area stays where it is
        } else {
            // For example, a left edge of 100 kept while the widget's absolute left edge was 200
            // becomes 100 * 300 / 200 = 150 when that edge is now 300. With a kept edge of 0 it
            // stays 100.
            wgl_ttx_transp_scale(&a.t_rect, &a.t_abs, &cur, &n);
        }
        if (!wgl_ttx_transp_needs_move(&a.t_abs, &cur, &a.t_rect, &n)) continue;
        const HANDLE_T canvas = canvas_of(h);
        if (canvas == NULL_HANDLE) return;
        HANDLE_T list = NULL_HANDLE;
        // The new list is made while the old one still stands: if that fails, the area keeps its
        // old list, place and rectangle.
        if (new_list(canvas, offset(n, cur), &list) != WGLR_OK) continue;
        pr->add(n);
        (void)x_wgl_enable_transparent_list(a.h_list, 0, 0);
        // The old place needs a repaint as well as the new one, because the picture there was cut
        // out until now.
        pr->add(a.t_rect);
        (void)x_wgl_delete_transparent_list(a.h_list);
        // List, widget place and rectangle are replaced together. The next change scales from
        // these values, so updating just some of them would scale twice or from the wrong base.
        a.h_list = list;
        a.t_abs = cur;
        a.t_rect = n;
    }
}

// Drops the areas of one widget, or with a null handle those of the whole instance. `inst_destroy`
// uses the second form because it has no handle.
void clear_transp(HANDLE_T h, WGL_TTX_INST_T *t) {
    for (WGL_TTX_TRANSP_T &a : t->at_transp)
        if (a.h_widget == h || (h == NULL_HANDLE && a.h_list != NULL_HANDLE)) transp_drop(t, a);
    t->ui1_transp_num = 0;
}

// Decodes the transparency command. Mode 1 carries its own rectangle; any other mode carries up to
// two pairs of first and last row, which the engine turns into rectangles.
int32_t row_transp(HANDLE_T h, WGL_TTX_INST_T *t, const WGL_TTX_MSG_T &m, Repaints *pr) {
    WGL_TTX_ROW_TRANSP_T rt;
    if (!record_of(m, &rt)) return WGLR_INV_ARG;
    GL_RECT_T rect{rt.i4_left, rt.i4_top, rt.i4_right, rt.i4_bottom};
    if (rt.ui1_mode == 1) return set_row_transp(h, t, rt.ui1_on, 1, 255, 255, rect, pr);
    // The count comes from the message and is cut to the two pairs handled here: a count of 5 runs
    // the loop for pairs 0 and 1.
    const uint32_t pairs = rt.ui1_pairs > 2 ? 2 : rt.ui1_pairs;
    for (uint32_t i = 0; i < pairs; ++i) {
        (void)wgl_ttx_re_get_rect_by_row_inf(&t->t_re, rt.aui1_rows[i][0], rt.aui1_rows[i][1], &rect);
        const int32_t r = set_row_transp(h, t, rt.ui1_on, 0, rt.aui1_rows[i][0], rt.aui1_rows[i][1], rect, pr);
        // The first failure ends the command. A pair handled before it keeps its effect, and its
        // repaint stays collected.
        if (r != 0) return r;
    }
    return 0;
}

// ---- Widget rectangle, repaint, flush ---------------------------------------

void repaint_all(HANDLE_T h) {
    (void)x_wgl_repaint(h, nullptr, TRUE);
    // The repaint above covered the whole widget, so rectangles still marked in the manager would
    // be painted a second time by the next flush; they are cleared.
    Locked t(h);
    if (t.ok()) wgl_ttx_pum_clear(&t->t_pum);
}

// Asks the database where the display information wants the widget, given the size of the parent
// or, without one, of the canvas, and moves it there. The steps take the lock separately, because
// moving and repainting have to run without it.
int32_t update_widget_rect(HANDLE_T h) {
    HANDLE_T parent = NULL_HANDLE;
    GL_RECT_T size{}, cur{};
    int32_t r;
    if (x_wgl_get_parent(h, &parent) == WGLR_OK && parent != NULL_HANDLE) {
        if ((r = x_wgl_get_coords(parent, 0, &size)) != WGLR_OK) return r;
    } else {
        WGL_CANVAS_INFO_T info{};
        if ((r = x_wgl_get_canvas_info(NULL_HANDLE, h, &info)) != WGLR_OK) return r;
        // The canvas gives a width and a height; they are put in the form of a rectangle at 0, 0
        // so that both branches feed the same subtraction below.
        size = GL_RECT_T{0, 0, static_cast<int32_t>(info.ui4_width), static_cast<int32_t>(info.ui4_height)};
    }
    if ((r = x_wgl_get_coords(h, 1, &cur)) != WGLR_OK) return r;
    GL_RECT_T want{};
    {
        Locked t(h);
        if (!t.ok()) return WGLR_INV_HANDLE;
        if ((r = wgl_ttx_cdb_begin_read(&t->t_cdb)) != 0) return r;
        wgl_ttx_cdb_tool_get_widget_rect(&t->t_cdb.t_disp, size.i4_right - size.i4_left, size.i4_bottom - size.i4_top,
                                         &want);
        (void)wgl_ttx_cdb_end_read(&t->t_cdb);
    }
    Repaints rp;
    // Already in place: no move is made, but the display information may have changed the rows, so
    // the row areas are worked out again and the whole widget is repainted.
    if (rect_same(want, cur)) {
        {
            Locked t(h);
            if (t.ok()) update_transp_areas(h, t.get(), &rp);
        }
        rp.run(h);
        repaint_all(h);
        return 0;
    }
    if ((r = x_wgl_move(h, &want, 1)) != WGLR_OK) return r;
    {
        Locked t(h);
        if (!t.ok()) return WGLR_INV_HANDLE;
        // The marked rectangles belong to the layout before the move and are dropped. The areas
        // follow after the move, so that they are measured against the widget's new place.
        wgl_ttx_pum_clear(&t->t_pum);
        update_transp_areas(h, t.get(), &rp);
    }
    rp.run(h);
    return 0;
}

// Repaints what the update manager has collected. The lock is taken anew for each rectangle and
// released before its repaint. Any error ends the flush, and rectangles not yet taken out stay in
// the manager.
void flush(HANDLE_T h) {
    uint16_t n = 0;
    {
        Locked t(h);
        if (!t.ok() || wgl_ttx_pum_compact(&t->t_pum, &n) != 0) return;
    }
    // The number of rounds is fixed by the compaction above, so marks added while repainting can't
    // keep this loop going for ever; those left over wait for the next flush.
    for (uint16_t i = 0; i < n; ++i) {
        GL_RECT_T r{};
        {
            Locked t(h);
            if (!t.ok() || wgl_ttx_pum_remove_rect(&t->t_pum, &r) != 0) return;
        }
        if (rect_empty(r)) continue;
        // The widget may go during a repaint, which ends the loop. Other repaint errors don't stop
        // the remaining rectangles.
        if (x_wgl_repaint(h, &r, TRUE) == WGLR_INV_HANDLE) return;
    }
}

// ---- Pages and add-ons ------------------------------------------------------

// The host's description of a page or add-on, in a work copy freed with
// it; a reference whose description cannot be had is handed back.
// The page and add-on free callbacks have one type.
using FreeFct = void (*)(uintptr_t, void *);
// `Described` takes one callback type for both kinds of reference. Should the two types ever
// differ, this stops the build instead of calling through the wrong type.
static_assert(std::is_same<FreeFct, WGL_TTX_FREE_PAGE_FCT_T>::value &&
                  std::is_same<FreeFct, WGL_TTX_FREE_ADDON_FCT_T>::value,
              "one free callback type");

// Fetches and checks a description in its constructor. The user asks `get()` first: null means
// that the reference has already gone back and `result()` holds the reason. Otherwise the user
// either stores the reference in the instance or calls `refuse` once. A second `refuse` would hand
// the same reference back twice.
template <typename Info>
class Described {
public:
    Described(uintptr_t z_ref, int32_t (*pf_get)(uintptr_t, void *, Info *), void *pv_get_tag, FreeFct pf_free,
              void *pv_free_tag, int32_t (*pf_check)(const Info *), const char *ps_what)
        : z_ref_(z_ref), pf_free_(pf_free), pv_free_tag_(pv_free_tag), ps_what_(ps_what) {
        if (pf_get == nullptr) {
            refuse(WGLR_INTERNAL);
            return;
        }
        work_ = static_cast<Info *>(work_copy(sizeof(Info)));
        if (work_ == nullptr) {
            refuse(kNoMemory);
            return;
        }
        int32_t r;
        {
            CalloutGuard g(ps_what);
            // The host fills the work copy while no instance lock is held, so it may call into the
            // widget from here.
            r = pf_get(z_ref, pv_get_tag, work_);
        }
        // Two failures are told apart: a callback that fails gives an internal error, a
        // description that fails the check gives an argument error. The check isn't run on a
        // record the host failed to fill.
        if (r != 0 || pf_check(work_) != 0) refuse(r != 0 ? WGLR_INTERNAL : WGLR_INV_ARG);
    }
    ~Described() {
        // Frees the work copy and not the reference, which by now belongs to the instance or has
        // been refused.
        if (work_ != nullptr) x_mem_free(work_);
    }
    Described(const Described &) = delete;
    Described &operator=(const Described &) = delete;
    // Hands the reference back; the result is r.
    int32_t refuse(int32_t r) {
        // Must run with the instance lock released. `new_page` and `set_header_addon` therefore
        // release theirs explicitly before they come here with the widget still present.
        if (pf_free_ != nullptr && z_ref_ != 0) {
            CalloutGuard g(ps_what_);
            pf_free_(z_ref_, pv_free_tag_);
        }
        result_ = r;
        return r;
    }
    const Info *get() const { return result_ == 0 ? work_ : nullptr; }
    int32_t result() const { return result_; }

private:
    uintptr_t z_ref_;
    FreeFct pf_free_;
    void *pv_free_tag_;
    const char *ps_what_;
    Info *work_ = nullptr;
    int32_t result_ = 0;
};

// Takes over a new page. The description is fetched without the lock; then, under it, the
// differences are marked, the page is stored and the add-on of the old page is dropped. The
// replaced references are freed after the lock is released. Nothing is painted here: the marks
// wait for a flush.
int32_t new_page(HANDLE_T h, uintptr_t z_ref, const WGL_TTX_CB_T &cb) {
    Described<WGL_TTX_PAGE_INFO_T> d(z_ref, cb.pf_get_page_info, cb.pv_get_page_tag, cb.pf_free_page,
                                     cb.pv_free_page_tag, wgl_ttx_check_page_info, "teletext page callback");
    const WGL_TTX_PAGE_INFO_T *work = d.get();
    if (work == nullptr) return d.result();
    uintptr_t z_prev = 0, z_addon = 0;
    {
        Locked t(h);
        if (!t.ok()) return d.refuse(WGLR_INV_HANDLE);
        int32_t r = wgl_ttx_cdb_begin_read(&t->t_cdb);
        if (r == 0) {
            (void)wgl_ttx_cdb_end_read(&t->t_cdb);
            (void)wgl_ttx_re_tool_find_pur_by_diff_new_page(&t->t_re, work, &t->t_pum);
            // The differences are marked above while the database still holds the old page; after
            // the write there would be nothing left to compare with.
            r = wgl_ttx_cdb_begin_write(&t->t_cdb);
        }
        if (r != 0) {
            t.release();
            return d.refuse(r);
        }
        // The old references are picked up into locals under the lock and overwritten below. From
        // then on this call alone has them, so a destruction in between can't free them again.
        z_prev = t->z_page;
        z_addon = t->z_addon;
        if (z_addon != 0) wgl_ttx_cdb_hp_clear(&t->t_cdb);
        wgl_ttx_cdb_main_page_set_info(&t->t_cdb, 1, work);  // the database asks only whether there is one
        (void)wgl_ttx_cdb_end_write(&t->t_cdb);
        t->z_page = z_ref;
        t->z_addon = 0;
    }
    free_addon(cb.pf_free_addon, cb.pv_free_addon_tag, z_addon);
    // The host may hand over the page that is already shown. It then stays in use and isn't freed:
    // with 7 stored and 7 handed over, no callback runs.
    if (z_prev != z_ref) free_page(cb.pf_free_page, cb.pv_free_page_tag, z_prev);
    return 0;
}

// The same path as `new_page` for a header add-on, with the page left as it is. If an add-on is
// present, just the differences are marked, otherwise the full header panel.
int32_t set_header_addon(HANDLE_T h, uintptr_t z_ref, const WGL_TTX_CB_T &cb) {
    Described<WGL_TTX_ADDON_INFO_T> d(z_ref, cb.pf_get_addon_info, cb.pv_get_addon_tag, cb.pf_free_addon,
                                      cb.pv_free_addon_tag, wgl_ttx_check_addon_info, "teletext add-on callback");
    const WGL_TTX_ADDON_INFO_T *work = d.get();
    if (work == nullptr) return d.result();
    uintptr_t z_old = 0;
    {
        Locked t(h);
        if (!t.ok()) return d.refuse(WGLR_INV_HANDLE);
        int32_t r = wgl_ttx_cdb_begin_read(&t->t_cdb);
        if (r == 0) {
            const WGL_TTX_ADDON_INFO_T *old = nullptr;
            wgl_ttx_cdb_hp_get_addon_info(&t->t_cdb, &old);
            const bool present = t->z_addon != 0 && old != nullptr;
            WGL_TTX_ADDON_INFO_T old_copy{};
            // The pointer leads into the database, so the record is copied before the read state
            // ends and the marking works on the copy.
            if (present) old_copy = *old;
            (void)wgl_ttx_cdb_end_read(&t->t_cdb);
            if (present)
                (void)wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&t->t_re, &old_copy, work, &t->t_pum);
            else
                (void)wgl_ttx_re_tool_find_pur_by_full_hdr_pnl(&t->t_re, &t->t_pum);
            // Read and write states are entered one after the other: the read must have ended
            // before the write begins.
            r = wgl_ttx_cdb_begin_write(&t->t_cdb);
        }
        if (r == 0) {
            r = wgl_ttx_cdb_hp_set_addon_info(&t->t_cdb, 1, work);
            (void)wgl_ttx_cdb_end_write(&t->t_cdb);
        }
        // Covers a refused read or write state and a description the database turns down.
        // `z_addon` hasn't been touched yet, so the old add-on remains the widget's and the new
        // one goes back.
        if (r != 0) {
            t.release();
            return d.refuse(r);
        }
        z_old = t->z_addon;
        t->z_addon = z_ref;
    }
    if (z_old != z_ref) free_addon(cb.pf_free_addon, cb.pv_free_addon_tag, z_old);
    return 0;
}

// Clears the page and add-on from the database; their references go to the
// caller, which hands them back. Called with the instance held, or alone.
int32_t clear_ttx_layer(WGL_TTX_INST_T *t, uintptr_t *pz_page, uintptr_t *pz_addon) {
    *pz_page = *pz_addon = 0;
    const int32_t r = wgl_ttx_cdb_begin_write(&t->t_cdb);
    // Both results are still 0 here, so a caller that frees them frees nothing, and the widget
    // goes on owning its page and add-on.
    if (r != 0) return r;
    wgl_ttx_cdb_clear_ttx_layer(&t->t_cdb);
    (void)wgl_ttx_cdb_end_write(&t->t_cdb);
    *pz_page = t->z_page;
    *pz_addon = t->z_addon;
    // Ownership passes to the caller with this line. The instance forgets both references so that
    // its destruction doesn't hand them back again.
    t->z_page = t->z_addon = 0;
    (void)wgl_ttx_re_tool_find_pur_by_cur_page(&t->t_re, &t->t_pum);
    return 0;
}

// ---- Flash ------------------------------------------------------------------

void stop_flash(HANDLE_T h) {
    (void)wgl_ttx_core_stop_timer_flash(h);
    Locked t(h);
    // Clearing the bit lets a later paint that meets flashing cells register the timer again.
    if (t.ok()) t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~WGL_TTX_STATE_FLASH);
}

// One step of the flash timer. Under the lock the engine advances the flash and marks what
// changes; stopping the timer and repainting follow without it. A hidden widget keeps its timer
// and does nothing.
int32_t timer_tick_proc(HANDLE_T h) {
    BOOL_T still = TRUE;
    bool shown = false, pending = false;
    {
        Locked t(h);
        if (!t.ok()) {
            (void)wgl_ttx_core_stop_timer_flash(h);  // gone without its destroy message
            return WGLR_INV_HANDLE;
        }
        const uint16_t both = WGL_TTX_STATE_FLASH | WGL_TTX_STATE_SHOWN;
        shown = (t->ui2_state & WGL_TTX_STATE_SHOWN) != 0;
        // `still` starts as TRUE and is set by the tick alone, so a tick that isn't run never
        // stops the timer below.
        if ((t->ui2_state & both) == both) (void)wgl_ttx_re_exec_flash_tick(&t->t_re, &still, &t->t_pum);
        // Counts marks from any source, so rectangles left by an earlier command are painted by
        // this tick too.
        pending = t->t_pum.ui2_num != 0;
    }
    if (!shown) return 0;
    if (!still) stop_flash(h);
    if (pending) flush(h);
    return 0;
}

// ---- Commands in the core thread -------------------------------------------

uint8_t b8(uintptr_t z) { return static_cast<uint8_t>(z); }

// Commands that run wholly under one take of the lock; the repaints they
// collect run after it. 1: not one of them.
int32_t exec_locked(HANDLE_T h, const WGL_TTX_MSG_T &m, uint32_t n, Repaints *pr) {
    // The result 1 is reserved for the caller, which then tries its own list of commands. A case
    // added here has to turn a 1 of its own into something else, as cases 3 and 4 do.
    Locked t(h);
    if (!t.ok()) return WGLR_INV_HANDLE;
    WGL_TTX_CDB_T *c = &t->t_cdb;
    // Wraps a change in the database's write state and ends that state even if the change fails.
    // Setters without a result are given a 0 through the comma operator, so that all lambdas
    // return a number.
    auto write = [&](auto fn) -> int32_t {
        int32_t r = wgl_ttx_cdb_begin_write(c);
        if (r != 0) return r;
        r = fn();
        (void)wgl_ttx_cdb_end_write(c);
        return r;
    };
    switch (n) {
    case 1: return write([&] { return wgl_ttx_cdb_hp_set_visibility(c, b8(m.z_param1)), 0; });
    case 2: return write([&] { return wgl_ttx_cdb_mp_sp_set_visibility(c, b8(m.z_param1)), 0; });
    case 3: {
        const int32_t r = write([&] { return wgl_ttx_cdb_app_pnl_set_visb(c, b8(m.z_param1), b8(m.z_param2)); });
        // A 1 from the database leads to marking the panel for the next flush, and the marking's
        // result becomes the command's. Other values, 0 among them, are returned with nothing
        // marked.
        return r == 1 ? wgl_ttx_re_tool_find_pur_by_app_pnl(&t->t_re, b8(m.z_param1), &t->t_pum) : r;
    }
    case 4: {
        const int32_t r = write([&] { return wgl_ttx_cdb_app_layer_set_visible(c, b8(m.z_param1)); });
        return r == 1 ? wgl_ttx_re_tool_find_pur_by_app_layer(&t->t_re, &t->t_pum) : r;
    }
    case 5: {
        int32_t w = 0, hh = 0;
        // A new border is created at the engine's current size, since no size message will follow
        // just because the border changed.
        wgl_ttx_re_get_size(&t->t_re, &w, &hh);
        bool changed = false;
        const int32_t r = set_border(t.get(), static_cast<uint32_t>(m.z_param1), w, hh, &changed);
        return r == 0 && changed ? wgl_ttx_re_tool_find_pur_by_bdr_area(&t->t_re, &t->t_pum) : r;
    }
    case 6: {
        const int32_t r = exec_border_cmd(t.get(), m);
        // Done whatever the command returned: areas given by rows take their rectangles from the
        // engine, whose inset the command may have altered.
        update_transp_areas(h, t.get(), pr);
        return r;
    }
    case 7: {
        WGL_TTX_APP_PNL_T p;
        if (!record_of(m, &p)) return WGLR_INV_ARG;
        return write([&] { return wgl_ttx_cdb_app_pnl_set(c, b8(m.z_param1), &p); });
    }
    case 8: {
        WGL_TTX_APP_MASK_T k;
        if (!record_of(m, &k)) return WGLR_INV_ARG;
        return write([&] { return wgl_ttx_cdb_app_mask_set(c, b8(m.z_param1), &k); });
    }
    case 9: return write([&] { return wgl_ttx_cdb_app_mask_clear(c, b8(m.z_param1)), 0; });
    case 19: return row_transp(h, t.get(), m, pr);
    case 20:
        if (m.z_param1 > 1) return WGLR_INV_ARG;
        return write([&] { return wgl_ttx_cdb_set_vp_margin_color_method(c, static_cast<uint32_t>(m.z_param1)), 0; });
    case 21: return write([&] { return wgl_ttx_cdb_set_box_show_type(c, static_cast<uint32_t>(m.z_param1)); });
    case 22:
        return write(
            [&] { return wgl_ttx_cdb_set_mptr_attr(c, static_cast<uint32_t>(m.z_param1), b8(m.z_param2)), 0; });
    case 104:
        // A value outside 1 to 100 keeps the brightness as it is; the colour tables are rebuilt
        // either way.
        if (b8(m.z_param1) >= 1 && b8(m.z_param1) <= 100) c->ui1_brightness = b8(m.z_param1);
        return wgl_ttx_cdb_cache_update_cluts(c);
    default: return 1;
    }
}

// Sets the default screen or row colour from the first colour of the record. A target that is
// neither of the two changes no colour and isn't an error.
int32_t set_color(HANDLE_T h, const WGL_TTX_MSG_T &m) {
    WGL_COLOR_INFO_T ci;
    if (!record_of(m, &ci)) return WGLR_INV_ARG;
    if (ci.ui4_kind > 2) return WGLR_INTERNAL;
    Locked t(h);
    if (!t.ok()) return WGLR_INV_HANDLE;
    const int32_t r = wgl_ttx_cdb_begin_write(&t->t_cdb);
    if (r != 0) return r;
    if (m.z_param1 == WGL_TTX_CLR_TARGET_SCREEN) wgl_ttx_cdb_set_dft_full_screen_color(&t->t_cdb, &ci.at_color[0]);
    if (m.z_param1 == WGL_TTX_CLR_TARGET_ROW) wgl_ttx_cdb_set_dft_full_row_color(&t->t_cdb, &ci.at_color[0]);
    return wgl_ttx_cdb_end_write(&t->t_cdb);
}

// Checks the mode against the palette in a read state, stores it in a write state, and repaints
// and notifies after the lock is gone. A refused mode causes neither a repaint nor a notification.
int32_t mix_mode(HANDLE_T h, const WGL_TTX_MSG_T &m, const WGL_TTX_CB_T &cb) {
    WGL_TTX_MIX_MODE_T mix;
    if (!record_of(m, &mix)) return WGLR_INV_ARG;
    {
        Locked t(h);
        if (!t.ok()) return WGLR_INV_HANDLE;
        int32_t r = wgl_ttx_cdb_begin_read(&t->t_cdb);
        if (r != 0) return r;
        BOOL_T b64 = FALSE;
        uint8_t first = 0;
        const BOOL_T pal = wgl_ttx_cdb_check_palette_mode(&t->t_cdb, &b64, &first);
        (void)wgl_ttx_cdb_end_read(&t->t_cdb);
        const uint32_t low = mix.ui4_mode & 3u;
        // The low two bits choose the mode, so 5 counts as 1 (5 & 3). In palette mode, 1 and 2 are
        // accepted only if the check reports the 64-entry kind.
        if (pal && !b64 && (low == 1 || low == 2)) return WGLR_INV_ARG;
        if ((r = wgl_ttx_cdb_begin_write(&t->t_cdb)) != 0) return r;
        r = wgl_ttx_cdb_set_mix_mode(&t->t_cdb, &mix);
        (void)wgl_ttx_cdb_end_write(&t->t_cdb);
        if (r != 0) return r;
    }
    repaint_all(h);
    notify(cb, h, WGL_TTX_NFY_MIX_MODE, &mix);
    return 0;
}

// Stores the display information first, because `update_widget_rect` reads the wanted rectangle
// back from the database.
int32_t set_disp_info(HANDLE_T h, const WGL_TTX_MSG_T &m, const WGL_TTX_CB_T &cb) {
    WGL_TTX_DISP_INFO_T d;
    if (!record_of(m, &d)) return WGLR_INV_ARG;
    {
        Locked t(h);
        if (!t.ok()) return WGLR_INV_HANDLE;
        const int32_t r = wgl_ttx_cdb_begin_write(&t->t_cdb);
        if (r != 0) return r;
        wgl_ttx_cdb_set_disp_info(&t->t_cdb, &d);
        (void)wgl_ttx_cdb_end_write(&t->t_cdb);
    }
    // The host hears of the new display information only if the widget reached its rectangle; the
    // painted notification below goes out in both cases.
    if (update_widget_rect(h) == 0) notify(cb, h, WGL_TTX_NFY_DISP_INFO, &d);
    notify(cb, h, WGL_TTX_NFY_APP_PAINTED, nullptr);
    return 0;
}

// Marks one part of the widget under the lock and flushes without it. The flush paints everything
// marked so far, not just this part.
int32_t mark_and_flush(HANDLE_T h, uint32_t n, uint8_t ui1_arg) {
    {
        Locked t(h);
        if (!t.ok()) return WGLR_INV_HANDLE;
        switch (n) {
        case 13: (void)wgl_ttx_re_tool_find_pur_by_ttx_row(&t->t_re, ui1_arg, &t->t_pum); break;
        case 15: (void)wgl_ttx_re_tool_find_pur_by_app_mask(&t->t_re, ui1_arg, &t->t_pum); break;
        case 16: (void)wgl_ttx_re_tool_find_pur_by_app_pnl(&t->t_re, ui1_arg, &t->t_pum); break;
        case 17: (void)wgl_ttx_re_tool_find_pur_by_app_layer(&t->t_re, &t->t_pum); break;
        default: break;
        }
    }
    flush(h);
    return 0;
}

// Runs one posted command. It first makes sure that the widget is still the one meant and copies
// its callbacks; then come colours, pages and add-ons, then the commands of `exec_locked`, and
// last those that need the lock released on their way.
int32_t cmd_async_proc(const WGL_TTX_MSG_T *pt_msg) {
    const WGL_TTX_MSG_T &m = *pt_msg;
    const HANDLE_T h = m.h_widget;
    const uint32_t code = m.ui4_cmd;
    WGL_TTX_CB_T cb{};
    // Every take of the instance below finds the widget the command was
    // posted for, or none: a command posted for no teletext widget, or for
    // one gone since, runs on nothing.
    const CommandFor posted_for(h, m.ui2_serial);
    {
        Locked t(h);
        if (!t.ok() || m.ui2_serial == 0) {
            // Gone: a page or add-on it was handed goes back all the same.
            HandBack hb{};
            // `post_cmd` put the free callback at the start of the data of page and add-on
            // messages. A shorter message leaves the record zero, and a null callback frees
            // nothing.
            if (m.ui2_len >= sizeof hb) std::memcpy(&hb, m.aui1_data, sizeof hb);
            if (code == WGL_CMD_TTX_NEW_PAGE)
                free_page(reinterpret_cast<WGL_TTX_FREE_PAGE_FCT_T>(hb.pf_free), hb.pv_tag, m.z_param1);
            if (code == WGL_CMD_TTX_NEW_ADDON || code == WGL_CMD_TTX_NEW_ADDON_FLUSH)
                free_addon(reinterpret_cast<WGL_TTX_FREE_ADDON_FCT_T>(hb.pf_free), hb.pv_tag, m.z_param1);
            return WGLR_INV_HANDLE;
        }
        // Copied so that the callbacks can be run after the lock is released and even if the
        // widget is destroyed during the command.
        cb = t->t_cb;
    }
    if (code == WGL_CMD_COMMON_SET_COLOR) return set_color(h, m);
    // Pages and add-ons go straight on: each hands its reference back itself
    // when the widget has gone since the check above (a destroy in between).
    switch (code) {
    case WGL_CMD_TTX_NEW_PAGE: return new_page(h, m.z_param1, cb);
    case WGL_CMD_TTX_NEW_ADDON: return set_header_addon(h, m.z_param1, cb);
    case WGL_CMD_TTX_NEW_ADDON_FLUSH: {
        // The flush runs even if the add-on was refused, so marks from earlier commands are still
        // painted; the result returned is the add-on's.
        const int32_t r = set_header_addon(h, m.z_param1, cb);
        flush(h);
        return r;
    }
    default: break;
    }
    // A code below the base wraps to a large number, matches no case in either switch and ends as
    // an invalid command.
    const uint32_t n = code - WGL_CMD_TTX_BASE;
    Repaints rp;
    int32_t r = exec_locked(h, m, n, &rp);
    if (r != 1) {
        // `exec_locked` has released the instance on return, so its repaints may run now. They run
        // for failed commands too, as some areas may already have changed.
        rp.run(h);
        return r;
    }
    switch (n) {
    case 0: {
        const bool show = m.z_param1 != 0;
        // The bit is set before the widget is shown and cleared after it is hidden. A flash timer
        // started by the paint that showing causes thus finds the widget marked as shown.
        if (show) {
            Locked t(h);
            if (t.ok()) t->ui2_state |= WGL_TTX_STATE_SHOWN;
        }
        r = show ? (m.z_param2 == 0 ? x_wgl_set_visibility(h, 0) : x_wgl_show(h, 0)) : x_wgl_show(h, 2);
        if (!show) {
            Locked t(h);
            if (t.ok()) t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~WGL_TTX_STATE_SHOWN);
        }
        if (r != WGLR_OK) return r;
        notify(cb, h, WGL_TTX_NFY_APP_PAINTED, nullptr);
        return 0;
    }
    case 10: {
        bool written = false;
        {
            Locked t(h);
            if (!t.ok()) return WGLR_INV_HANDLE;
            if (wgl_ttx_cdb_begin_write(&t->t_cdb) == 0) {
                wgl_ttx_cdb_set_revealed(&t->t_cdb, b8(m.z_param1));
                (void)wgl_ttx_cdb_end_write(&t->t_cdb);
                written = true;
            }
            (void)wgl_ttx_re_tool_find_pur_by_ttx_layer(&t->t_re, &t->t_pum);
        }
        // The value travels in the pointer itself and is not an address: a parameter of 1 arrives
        // as 1.
        if (written) notify(cb, h, WGL_TTX_NFY_REVEAL, reinterpret_cast<void *>(m.z_param1 & 1u));
        return written ? 0 : WGLR_NOT_ALLOWED;
    }
    case 11: return set_disp_info(h, m, cb);
    case 12: return mix_mode(h, m, cb);
    case 13:
    case 17: return mark_and_flush(h, n, b8(m.z_param1));
    case 14: flush(h); return 0;
    case 15:
    case 16:
        mark_and_flush(h, n, b8(m.z_param1));
        notify(cb, h, WGL_TTX_NFY_APP_PAINTED, nullptr);
        return 0;
    case 18:
        flush(h);
        // Sent after `flush` has returned, so the host learns of it once the synchronous repaints
        // are done.
        notify(cb, h, WGL_TTX_NFY_FLUSHED, nullptr);
        return 0;
    case 23: {
        Locked t(h);
        if (!t.ok()) return WGLR_INV_HANDLE;
        // Changes the bit that the flash tick reads and leaves the visibility of the widget itself
        // alone.
        if (m.z_param1 != 0)
            t->ui2_state |= WGL_TTX_STATE_SHOWN;
        else
            t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~WGL_TTX_STATE_SHOWN);
        return 0;
    }
    case 103: {
        uintptr_t page = 0, addon = 0;
        {
            Locked t(h);
            if (!t.ok()) return WGLR_INV_HANDLE;
            r = clear_ttx_layer(t.get(), &page, &addon);
            // Areas are dropped only if the layer was cleared. If not, page, add-on and areas all
            // stay, and both locals are 0.
            if (r == 0) clear_transp(h, t.get());
        }
        free_addon(cb.pf_free_addon, cb.pv_free_addon_tag, addon);
        free_page(cb.pf_free_page, cb.pv_free_page_tag, page);
        return r;
    }
    default: return WGLR_INV_CMD;
    }
}

// ---- The framework's messages ------------------------------------------------

int32_t msg_exec_proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
    // Depending on the message this is a canvas handle or two 16-bit numbers packed into one word.
    const auto v1 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv1));
    switch (ui4_msg) {
    case WGL_MSG_PAINT: {
        uint32_t n = 0;
        GL_RECT_T upd{};
        // Painting works on a single update rectangle; a region of any other count is turned away.
        if (x_wgl_get_update_region(h, &n, &upd) != WGLR_OK || n != 1) return WGLR_TOO_LONG;
        BOOL_T flashing = FALSE;
        bool need_register = false;
        {
            Locked t(h);
            if (!t.ok()) return WGLR_INV_HANDLE;
            int32_t w = 0, hh = 0;
            wgl_ttx_re_get_size(&t->t_re, &w, &hh);
            // Before it has a size the widget draws nothing. Otherwise the border is painted first
            // and the teletext over it.
            if (w > 0 && hh > 0) {
                if (t->pv_bdr != nullptr && t->t_bdr_intf.pf_paint != nullptr)
                    (void)t->t_bdr_intf.pf_paint(t->pv_bdr, static_cast<HANDLE_T>(v1), 1, &upd,
                                                 static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pv2)));
                (void)wgl_ttx_re_render(&t->t_re, static_cast<HANDLE_T>(v1), &upd, &flashing);
            }
            // The bit is set under the same lock that tests it, so two paints can't both register
            // the timer. The start itself waits until the lock is released.
            if (flashing && (t->ui2_state & WGL_TTX_STATE_FLASH) == 0) {
                t->ui2_state |= WGL_TTX_STATE_FLASH;
                wgl_ttx_re_reset_flash(&t->t_re);
                need_register = true;
            }
        }
        // A full flash table: the bit goes, so that a later paint asks again.
        if (need_register && wgl_ttx_core_start_timer_flash(h) != 0) {
            Locked t(h);
            if (t.ok()) t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~WGL_TTX_STATE_FLASH);
        }
        return 0;
    }
    case WGL_MSG_MOVE: {
        Locked t(h);
        if (!t.ok()) return WGLR_INV_HANDLE;
        wgl_ttx_re_update_scrn_coord(&t->t_re, static_cast<int32_t>(v1 >> 16), static_cast<int32_t>(v1 & 0xFFFFu));
        return 0;
    }
    case WGL_MSG_SIZE: {
        Locked t(h);
        if (!t.ok()) return WGLR_INV_HANDLE;
        // Width in the upper half, height in the lower: 0x02D00240 gives 720 by 576.
        const int32_t w = static_cast<int32_t>(v1 >> 16), hh = static_cast<int32_t>(v1 & 0xFFFFu);
        if (t->pv_bdr != nullptr && t->t_bdr_intf.pf_cmd_proc != nullptr) {
            const int32_t r = t->t_bdr_intf.pf_cmd_proc(t->pv_bdr, WGL_CMD_GL_SET_SIZE,
                                                        reinterpret_cast<void *>(static_cast<uintptr_t>(w)),
                                                        reinterpret_cast<void *>(static_cast<uintptr_t>(hh)));
            // The border is asked first: if it refuses the size, engine and database keep the old
            // one.
            if (r != WGLR_OK) return r;
        }
        wgl_ttx_re_update_size(&t->t_re, w, hh);
        if (wgl_ttx_cdb_begin_write(&t->t_cdb) == 0) {
            wgl_ttx_cdb_set_widget_size(&t->t_cdb, w, hh);
            (void)wgl_ttx_cdb_end_write(&t->t_cdb);
        }
        return 0;
    }
    // The widget now has a handle and a place among the others, which `inst_create` lacked, so it
    // can be moved to where its display information wants it.
    case WGL_MSG_CREATE: return update_widget_rect(h);
    case WGL_MSG_DESTROY:
        // The timer works by handle and is stopped here, while the handle is known. Page, add-on
        // and areas are left to `inst_destroy`.
        if (wgl_ttx_core_check_timer_flash(h)) (void)wgl_ttx_core_stop_timer_flash(h);
        return 0;
    case WGL_MSG_CANVAS_COLOR: {
        if (pv1 == nullptr) return 0;
        Locked t(h);
        if (!t.ok()) return WGLR_INV_HANDLE;
        wgl_cvsst_update_clr_cfg(&t->t_cvsst, static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv1));
        return 0;
    }
    default: return 0;
    }
}

// Posts a command; page and add-on commands carry the free callback.
int32_t post_cmd(HANDLE_T h, uint32_t ui4_cmd, void *pv1, void *pv2) {
    if (ui4_cmd != WGL_CMD_TTX_NEW_PAGE && ui4_cmd != WGL_CMD_TTX_NEW_ADDON && ui4_cmd != WGL_CMD_TTX_NEW_ADDON_FLUSH)
        return wgl_ttx_post_cmd(h, ui4_cmd, pv1, pv2);
    HandBack hb{};
    {
        Locked t(h);
        // With no widget nothing is posted and no callback is run; the caller gets the error.
        if (!t.ok()) return WGLR_INV_HANDLE;
        if (ui4_cmd == WGL_CMD_TTX_NEW_PAGE) {
            hb.pf_free = reinterpret_cast<void *>(t->t_cb.pf_free_page);
            hb.pv_tag = t->t_cb.pv_free_page_tag;
        } else {
            hb.pf_free = reinterpret_cast<void *>(t->t_cb.pf_free_addon);
            hb.pv_tag = t->t_cb.pv_free_addon_tag;
        }
    }
    // The reference travels as the first parameter and the callback as data, which leaves no use
    // for the second parameter of the command; 0 is sent for it.
    return wgl_ttx_core_post_msg(h, WGL_TTX_MSG_KIND_CMD, ui4_cmd, reinterpret_cast<uintptr_t>(pv1), 0, &hb, sizeof hb,
                                 WGL_TTX_MSG_PRIORITY);
}

int32_t default_proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
    switch (ui4_msg) {
    case WGL_MSG_PAINT:
    case WGL_MSG_MOVE:
    case WGL_MSG_SIZE:
    case WGL_MSG_CREATE:
    case WGL_MSG_DESTROY:
    case WGL_MSG_CANVAS_COLOR: return msg_exec_proc(h, ui4_msg, pv1, pv2);
    case WGL_MSG_COMMAND: {
        // A command may come without a parameter record; both parameters are then null.
        const auto *p = static_cast<const WGL_CMD_PARAM_T *>(pv2);
        return post_cmd(h, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv1)),
                        p != nullptr ? p->pv_param1 : nullptr, p != nullptr ? p->pv_param2 : nullptr);
    }
    default: return 0;
    }
}

// ---- Creation and destruction ------------------------------------------------

int32_t inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    // Builds the instance in a fixed order: canvas colours, database, engine, update manager,
    // border, size. Engine and database are given pointers into the instance, so it must stay at
    // the address it was allocated at. The output is written at the very end and is null after a
    // failure.
    if (ppv_inst == nullptr || pt_info == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    if (pt_info->ui4_content_type != WGL_CONTENT_TTX_DEF || pt_info->z_create_param == 0) return WGLR_INV_ARG;
    const auto *ci = reinterpret_cast<const WGL_TTX_CREATE_INFO_T *>(pt_info->z_create_param);
    const WGL_TTX_INIT_T *init = wgl_ttx_core_get_sys_init_cfg();
    WGL_TTX_INST_T *t = nullptr;
    if (wgl_ttx_core_alloc_inst(&t) != 0 || t == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memset(t, 0, sizeof *t);
    // Taken right after the memory is cleared. It distinguishes this widget from an earlier one
    // with the same handle when a posted command arrives late.
    t->ui2_serial = static_cast<uint16_t>(w::next_instance_serial());
    const WGL_CANVAS_INFO_T info{pt_info->ui4_canvas_width, pt_info->ui4_canvas_height,   pt_info->e_canvas_clr_mode,
                                 pt_info->t_canvas_color,   pt_info->b_canvas_fixed_size, pt_info->h_canvas};
    wgl_cvsst_update(&t->t_cvsst, &info, pt_info->h_canvas_palette);
    wgl_frlm_init(&t->t_frlm);
    // Counts the parts that were set up, for the way back. If the engine fails, `step` is 1 and
    // only the database is undone; if the update manager fails, it is 2 and the engine is undone
    // as well.
    int step = 0;
    int32_t r = wgl_ttx_cdb_init(&t->t_cdb, init, ci->ui4_disp_mode & 3u, &ci->t_disp, &ci->t_dft_screen,
                                 &ci->t_dft_row, ci->ui4_vp_margin_clr_method, &t->t_cvsst, &t->t_frlm);
    if (r == 0 && ++step &&
        (r = wgl_ttx_re_init(&t->t_re, &t->t_cdb, &t->t_cvsst, init->ui2_font_set_count, init->pt_font_sets)) == 0 &&
        ++step && (r = wgl_ttx_pum_init(&t->t_pum, 100, 100)) == 0) {
        ++step;
        for (WGL_TTX_TRANSP_T &a : t->at_transp) a.ui1_first_row = a.ui1_last_row = 255;
        t->t_cb = ci->t_cb;
        // Type 1 is the starting type without a border instance. A creation request for type 1
        // therefore makes `set_border` return at once.
        t->ui4_bdr_type = 1;
        const GL_RECT_T *rc = pt_info->pt_rect;
        // Without a rectangle the size is 0 by 0 and no place is set; `WGL_MSG_PAINT` draws
        // nothing until a size arrives.
        const int32_t w = rc != nullptr ? rc->i4_right - rc->i4_left : 0;
        const int32_t hh = rc != nullptr ? rc->i4_bottom - rc->i4_top : 0;
        bool changed = false;
        r = set_border(t, pt_info->ui4_border_type, w, hh, &changed);
        // The size and place as messages 264 and 263 give them: a widget
        // made at the place its display information asks for is never moved,
        // so never sized or placed (its rows would be drawn off by its place).
        if (r == 0 && (r = wgl_ttx_cdb_begin_write(&t->t_cdb)) == 0) {
            wgl_ttx_cdb_set_widget_size(&t->t_cdb, w, hh);
            (void)wgl_ttx_cdb_end_write(&t->t_cdb);
            wgl_ttx_re_update_size(&t->t_re, w, hh);
            if (rc != nullptr) wgl_ttx_re_update_scrn_coord(&t->t_re, rc->i4_left, rc->i4_top);
        }
    }
    if (r != 0) {
        // Undone in reverse order, as the engine was initialised with a pointer to the database.
        if (step >= 3) (void)wgl_ttx_pum_deinit(&t->t_pum);
        if (step >= 2) (void)wgl_ttx_re_deinit(&t->t_re);
        if (step >= 1) (void)wgl_ttx_cdb_deinit(&t->t_cdb);
        wgl_frlm_destroy(&t->t_frlm);
        wgl_ttx_core_free_inst(t);
        return r;
    }
    *ppv_inst = t;
    return 0;
}

// Works on the instance pointer without a handle or the lock. The database lets go of page and
// add-on first, then the host gets them back, and the parts are taken down after that. Null is
// accepted.
int32_t inst_destroy(void *pv_inst) {
    auto *t = static_cast<WGL_TTX_INST_T *>(pv_inst);
    if (t == nullptr) return 0;
    uintptr_t page = 0, addon = 0;
    if (clear_ttx_layer(t, &page, &addon) != 0) {
        page = t->z_page;  // the database going with the widget, its references go back all the same
        addon = t->z_addon;
    }
    // The lists would keep their holes in the canvas after the widget.
    clear_transp(NULL_HANDLE, t);
    // The callbacks are read from the instance itself, so this has to come before it is wiped.
    free_addon(t->t_cb.pf_free_addon, t->t_cb.pv_free_addon_tag, addon);
    free_page(t->t_cb.pf_free_page, t->t_cb.pv_free_page_tag, page);
    if (t->pv_bdr != nullptr && t->t_bdr_intf.pf_inst_destroy != nullptr)
        (void)t->t_bdr_intf.pf_inst_destroy(t->pv_bdr);
    (void)wgl_ttx_pum_deinit(&t->t_pum);
    (void)wgl_ttx_re_deinit(&t->t_re);
    (void)wgl_ttx_cdb_deinit(&t->t_cdb);
    wgl_frlm_destroy(&t->t_frlm);
    std::memset(t, 0, sizeof *t);
    wgl_ttx_core_free_inst(t);
    return 0;
}

// The table the framework calls the widget through. All messages arrive at `default_proc`, which
// runs them directly or posts them as commands.
constexpr WGL_WIDGET_INTF_T kIntf =
    WidgetIntf().inst_create(inst_create).inst_destroy(inst_destroy).default_proc(default_proc).flags(0);

}  // namespace

extern "C" {

// Checks the settings, registers the widget type, starts the core and gives it the two procedures
// for commands and flash ticks. An error in one step keeps the later ones from running.
int32_t x_wgl_ttx_init(const WGL_TTX_INIT_T *pt_init) {
    // The database reads the first font set before the engine would refuse
    // an empty list: refused here.
    if (pt_init == nullptr || pt_init->ui2_font_set_count == 0 || pt_init->pt_font_sets == nullptr) return WGLR_INV_ARG;
    const uint32_t f = pt_init->ui4_flags;
    // The palette range includes both ends: with 32 entries a first entry of 64 needs a last of
    // 95, with 64 entries 127. The sum is formed as an int, so a range running past 255 can't
    // match by wrapping.
    if ((f & WGL_TTX_INIT_FLAG_PALETTE) != 0 &&
        pt_init->ui1_pal_last != pt_init->ui1_pal_first + ((f & WGL_TTX_INIT_FLAG_PALETTE_64) != 0 ? 63 : 31))
        return WGLR_INV_ARG;
    if ((f & WGL_TTX_INIT_FLAG_BRIGHTNESS) != 0 && (pt_init->ui1_brightness < 50 || pt_init->ui1_brightness > 100))
        return WGLR_INV_ARG;
    const WGL_WIDGET_INTF_T *have = nullptr;
    int32_t r = 0;
    // A repeated call finds this widget's own create function already registered and skips the
    // registration.
    if (wgl_query_comp_intf(WGL_WIDGET_TYPE_TTX, &have) != WGLR_OK || have->pf_inst_create != inst_create)
        r = wgl_register_comp_intf(WGL_WIDGET_TYPE_TTX, &kIntf);
    if (r != 0) return r;
    // The caller's record is const, so the default brightness of 100 is put into a copy. Without
    // the flag, the value given in the record is ignored and not checked.
    WGL_TTX_INIT_T init = *pt_init;
    if ((f & WGL_TTX_INIT_FLAG_BRIGHTNESS) == 0) init.ui1_brightness = 100;
    if ((r = wgl_ttx_core_sys_init(&init)) != 0) return r;
    wgl_ttx_core_set_procs(cmd_async_proc, timer_tick_proc);
    return 0;
}

#ifdef TVMW_TEST_SEAMS
void wgl_ttx_test_fail_work_copy(BOOL_T b_fail) { g_b_fail_work = b_fail != 0; }
#endif

}  // extern "C"
