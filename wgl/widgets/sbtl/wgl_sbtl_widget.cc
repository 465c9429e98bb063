// The subtitle widget (type 975): commands checked and queued in the host's
// thread, every page operation in "sbtl_thread", paints and resizes in the
// thread that delivers them.
//
// Each queued message carries the serial of the instance it was meant for:
// a widget gone, or its handle reused by another, drops it. A page the
// widget still shows when it is destroyed is handed back by "sbtl_thread"
// too (the hand-back list), so the host meets every page callback in one
// thread, exactly once per locked page.
#include <atomic>
#include <cassert>
#include <cstring>
#include <mutex>

#include "wgl/wgl_intf.h"
#include "wgl/wgl_lock.h"
#include "wgl/widgets/kit/wgl_kit_core.h"
#include "wgl/widgets/sbtl/wgl_sbtl.h"
#include "x_gl.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_thread.h"
#include "x_wgl.h"
#include "x_wgl_util.h"

namespace tvmw::wgl::sbtl {

namespace {

constexpr uint32_t kKindCommand = 1;
constexpr uint32_t kKindWake = 2;  // the hand-back list has pages
constexpr uint32_t kKindSync = 3;  // the test kit waits for an empty queue
constexpr uint8_t kPriority = 128;
constexpr uint16_t kQueueDepth = 64;
constexpr uint32_t kStack = 8192;
constexpr uint32_t kMaxRegions = 256;  // EN 300 743 region ids are 8-bit
// Bit of g_ui4_options, set by sys_init from the public init flag; it is a separate value from
// that flag.
constexpr uint32_t kOptSharedPalette = 4;
constexpr uint32_t kInstBlocks = 4;
constexpr int32_t kNotInitialised = -19;  // x_wgl_sbtl_init has not made the instance partition

// One queue entry, copied whole. A show command carries the page in z_p1 and the time stamp's low
// and high halves in z_p2 and z_p3; a size command uses the payload; a sync message has its id in
// z_p1.
struct CoreMsg {
    HANDLE_T h_widget;
    uint32_t ui4_kind;
    uint32_t ui4_code;
    uintptr_t z_p1;  // a page reference, pointer-sized
    uintptr_t z_p2;
    uintptr_t z_p3;
    uint8_t aui1_payload[10];
    uint16_t ui2_serial;  // the low bits of the instance's serial
    uint32_t ui4_len;
};
// With 4-byte pointers: six 4-byte fields make 24, the payload and the serial bring it to 36, and
// the length to 40.
static_assert(sizeof(void *) != 4 || sizeof(CoreMsg) == 40, "message layout of the set");

// One widget. The two region lists take turns: the engine shows one while pt_cur, the other, is
// filled for the next page, and show_page exchanges them. The record is reached through hold or
// wgl_get_instance, and a pointer to it must not be used after the release.
struct Inst {
    WGL_CANVAS_STATUS_T t_cvs;
    WGL_SBTL_RGNL_T t_a;
    WGL_SBTL_RGNL_T t_b;
    // Points at t_a or t_b, whichever the engine is not showing; it starts at t_b, as the engine
    // is initialised with t_a.
    WGL_SBTL_RGNL_T *pt_cur;
    WGL_SBTL_IRL_T t_irl;
    WGL_SBTL_RE_T t_re;
    uint32_t ui4_app_data;
    WGL_SBTL_LOCK_PAGE_FCT_T pf_lock;
    void *pv_lock_tag;
    WGL_SBTL_UNLOCK_PAGE_FCT_T pf_unlock;
    void *pv_unlock_tag;
    WGL_SBTL_GET_RGN_FCT_T pf_get_rgn;
    void *pv_get_rgn_tag;
    // Tells this instance from a later one under the same handle; messages carry its low 16 bits.
    uint32_t ui4_serial;
};
// The engine's 64-bit time stamp aligned to 8 as on ARM (i386 aligns it to 4).
static_assert(sizeof(void *) != 4 || alignof(uint64_t) != 8 || sizeof(Inst) == 792, "instance layout of the set");

// A page handed back by "sbtl_thread" on behalf of a destroyed widget.
struct HandBack {
    // The callback and its tag are copied in, because the instance is already freed when the
    // thread makes the call.
    WGL_SBTL_UNLOCK_PAGE_FCT_T pf_unlock;
    void *pv_tag;
    uintptr_t z_page;
    HandBack *pt_next;
};

uint32_t g_ui4_options = 0;
GL_COLORMODE_T g_e_mode = 0;
// First of the 64 palette entries that the shared palette option uses.
uint8_t g_ui1_first_idx = 0;
alignas(16) unsigned char g_inst_area[kInstBlocks * sizeof(Inst)];
HANDLE_T g_h_inst_part = NULL_HANDLE;
w::CoreThread g_core;  // "sbtl_msgq" and "sbtl_thread"
std::atomic<bool> g_b_run{false};

// Guards the two list pointers and the links. It is held just to append or to detach, not during a
// host callback.
std::mutex g_hb_mu;
HandBack *g_pt_hb_first = nullptr;
HandBack *g_pt_hb_last = nullptr;
// True from the moment a destroyed widget asks for a wake until the thread starts to drain, so
// that several pages share one message.
std::atomic<bool> g_b_wake_posted{false};

const GL_COLOR_T kZeroColors[64] = {};

// The engine and the lists take no lock of their own: every call of the
// page flow and of paint is made under the instance lock (checked in debug
// builds; creation and destruction own the record alone).
[[maybe_unused]] bool held() { return holds(Rank::kInstance); }

// inst_create compares this with the shared palette option: with the option on, the canvas must be
// in one of these modes, and with it off, in none of them.
bool palette_mode(GL_COLORMODE_T m) { return m <= 2 || m == 6 || m == 7 || m == 8; }

// Builds a message and sends it; the result is that of the send, so a caller learns when the queue
// did not take it. The payload is copied, and the caller's buffer may go at once.
int32_t post(HANDLE_T h_widget, uint32_t ui4_kind, uint32_t ui4_code, uintptr_t p1, uintptr_t p2, uintptr_t p3,
             const void *pv_payload, uint32_t ui4_len, uint16_t ui2_serial) {
    // Ten bytes is the size of the payload field.
    if (ui4_len > 10) return WGLR_BUF_TOO_SMALL;
    CoreMsg m;
    // Clears the unused payload bytes and any padding too, since the whole structure is copied
    // into the queue.
    std::memset(&m, 0, sizeof m);
    m.h_widget = h_widget;
    m.ui4_kind = ui4_kind;
    m.ui4_code = ui4_code;
    m.z_p1 = p1;
    m.z_p2 = p2;
    m.z_p3 = p3;
    m.ui2_serial = ui2_serial;
    if (pv_payload != nullptr && ui4_len != 0) {
        std::memcpy(m.aui1_payload, pv_payload, ui4_len);
        m.ui4_len = ui4_len;
    }
    return x_msg_q_send(g_core.queue(), &m, sizeof m, kPriority);
}

// Hands a page back to the host. show_page and clear_page release the instance first, so the
// host's code does not run under the instance lock there.
void unlock_page(WGL_SBTL_UNLOCK_PAGE_FCT_T pf, void *pv_tag, uintptr_t z_page) {
    CalloutGuard g("subtitle unlock-page callback");
    pf(z_page, pv_tag);
}

void drain_hand_back() {
    // Cleared before the list is taken: a page added after the detach then finds false and posts a
    // new wake. Cleared afterwards, such a page could see true, post nothing and wait for some
    // unrelated message.
    g_b_wake_posted.store(false, std::memory_order_release);
    HandBack *p;
    {
        // The whole list is detached under the mutex and worked off without it, so a callback may
        // run long, or lead to another destroy, without blocking on it.
        std::lock_guard<std::mutex> lk(g_hb_mu);
        p = g_pt_hb_first;
        g_pt_hb_first = g_pt_hb_last = nullptr;
    }
    while (p != nullptr) {
        HandBack *next = p->pt_next;
        unlock_page(p->pf_unlock, p->pv_tag, p->z_page);
        x_mem_free(p);
        p = next;
    }
}

// The instance of a message, held: only while the handle still names the
// widget the message was queued for.
Inst *hold(const CoreMsg &m) {
    // A non-null result has to be released by the caller with wgl_release_instance.
    auto *t = static_cast<Inst *>(w::hold_instance(m.h_widget, WGL_WIDGET_TYPE_SBTL));
    if (t != nullptr && static_cast<uint16_t>(t->ui4_serial) != m.ui2_serial) {
        (void)wgl_release_instance(m.h_widget, t);  // not ours
        return nullptr;
    }
    return t;
}

// Shows one page: locks it, reads its regions, puts them into pt_cur, makes that the engine's
// foreground list, hands back the page shown before and repaints the changed rectangles. The
// instance is released around each host callback and held again afterwards, so each new hold can
// find the widget gone. A locked page is owed exactly one unlock: here while it is not yet in the
// foreground, later by the next page, a clear or the destruction.
void show_page(const CoreMsg &m) {
    const uintptr_t page = m.z_p1;
    // z_p2 holds the low half and z_p3 the high half: 0x10 and 1 make 0x100000010. The show
    // command sends 0 as the high half.
    const uint64_t pts = static_cast<uint64_t>(m.z_p3 & 0xFFFFFFFFu) << 32 | (m.z_p2 & 0xFFFFFFFFu);
    Inst *t = hold(m);
    if (t == nullptr) return;
    // Copied while the instance is held, because the callbacks run after its release, when the
    // record may already be freed.
    const WGL_SBTL_LOCK_PAGE_FCT_T pf_lock = t->pf_lock;
    const WGL_SBTL_UNLOCK_PAGE_FCT_T pf_unlock = t->pf_unlock;
    const WGL_SBTL_GET_RGN_FCT_T pf_get = t->pf_get_rgn;
    void *const pv_lock_tag = t->pv_lock_tag;
    void *const pv_unlock_tag = t->pv_unlock_tag;
    void *const pv_get_tag = t->pv_get_rgn_tag;
    (void)wgl_release_instance(m.h_widget, t);  // a failed release has nobody to tell
    int32_t r;
    {
        CalloutGuard g("subtitle lock-page callback");
        r = pf_lock(page, pv_lock_tag);
    }
    // Nothing was locked, so no unlock is owed and the page on screen stays.
    if (r == WGL_SBTL_LOCK_NOTHING || r < 0) return;
    // The regions are read with the instance released: the host's callback
    // may take as long as it likes. Up to 256 regions.
    WGL_SBTL_RGN_T *regions = static_cast<WGL_SBTL_RGN_T *>(x_mem_alloc(sizeof(WGL_SBTL_RGN_T) * kMaxRegions));
    uint32_t n = 0;
    // Without memory n stays 0, and the page goes on as one without regions: it still replaces the
    // old page, which is still handed back.
    if (regions != nullptr) {
        for (uint32_t i = 0; i < kMaxRegions; ++i) {
            WGL_SBTL_RGN_T g{};
            int32_t a;
            {
                CalloutGuard cg("subtitle region callback");
                a = pf_get(page, pv_get_tag, static_cast<uint16_t>(i), &g);
            }
            // Any result other than 0 ends the list of regions.
            if (a != 0) break;
            // A region that fails the check is left out, but reading goes on with the next index,
            // so n can be smaller than i.
            if (wgl_sbtl_check_region(&g) == 0) regions[n++] = g;
        }
    }
    t = hold(m);
    // The widget went away during the callbacks. This page was not yet the engine's foreground
    // page, so inst_destroy could not have handed it back.
    if (t == nullptr) {
        x_mem_free(regions);
        unlock_page(pf_unlock, pv_unlock_tag, page);  // locked, never taken
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        (void)wgl_sbtl_rgnl_append_region(t->pt_cur, t, static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32),
                                          &regions[i]);  // a region that fails is dropped
    x_mem_free(regions);
    // The changed rectangles are worked out while the engine still has the old list and pt_cur is
    // the new one; after the exchange below both have changed roles.
    assert(held());
    (void)wgl_sbtl_re_find_invalid_rects(&t->t_re, t->pt_cur, &t->t_irl);  // fails only on bad records
    // The page's colours go into the shared entries from g_ui1_first_idx on. More than 64 would
    // run past the range set aside for them, so such a set is not loaded.
    if ((g_ui4_options & kOptSharedPalette) != 0) {
        const GL_COLOR_T *colors = nullptr;
        uint16_t count = 0;
        if (wgl_sbtl_rgnl_get_share_colors(t->pt_cur, &colors, &count) == 0 && count != 0 && count <= 64)
            (void)x_gl_palette_set_entries(t->t_cvs.h_palette, g_ui1_first_idx, count,
                                           colors);  // the page goes on without its colours
    }
    assert(held());
    (void)wgl_sbtl_re_update_cur_size(&t->t_re, t->pt_cur);  // -1: the size it has
    // Asked before the new page is set, since afterwards the engine has a page in any case. It
    // decides whether an old page is owed an unlock.
    const bool b_had = wgl_sbtl_re_is_reset(&t->t_re) == 0;
    WGL_SBTL_RGNL_T *old = nullptr;
    uint64_t old_pts = 0;
    uintptr_t old_page = 0;
    (void)wgl_sbtl_re_get_fg_rgnlst(&t->t_re, &old, &old_pts, &old_page);  // every out is given
    (void)wgl_sbtl_re_set_fg_rgnlst(&t->t_re, t->pt_cur, pts, page);
    // The list just replaced becomes the one to fill next. It takes over the logical size of the
    // page now shown, so a later size command is compared with the current size, and no size
    // change is pending on it.
    if (old != nullptr) {
        (void)wgl_sbtl_rgnl_clear(old);
        old->ui4_logi_w = t->pt_cur->ui4_logi_w;
        old->ui4_logi_h = t->pt_cur->ui4_logi_h;
        old->ui1_flags = static_cast<uint8_t>(old->ui1_flags & ~WGL_SBTL_RGNL_FLAG_SIZE_PENDING);
        t->pt_cur = old;
    }
    // On the first page, or the first after a clear, there is no old page and the instance simply
    // stays held.
    if (b_had) {
        (void)wgl_release_instance(m.h_widget, t);
        unlock_page(pf_unlock, pv_unlock_tag, old_page);
        t = hold(m);
        // No unlock here: the new page is already the engine's foreground page, so inst_destroy
        // has put it on the hand-back list.
        if (t == nullptr) return;
    }
    assert(held());
    r = wgl_sbtl_re_build(&t->t_re);
    if (r == 0) r = wgl_sbtl_irl_start_get_rect(&t->t_irl);
    (void)wgl_release_instance(m.h_widget, t);
    if (r != 0) return;
    // Each rectangle is fetched under the lock and repainted after the release, as the repaint is
    // asked for by handle. The widget can vanish between two rectangles, so it is looked up again
    // for each; a failed update ends the loop.
    for (;;) {
        t = hold(m);
        if (t == nullptr) return;
        GL_RECT_T rc;
        assert(held());
        const int32_t more = wgl_sbtl_irl_get_next_rect(&t->t_irl, &rc);
        (void)wgl_release_instance(m.h_widget, t);
        if (more == 0) return;
        if (wgl_sbtl_re_update_area(m.h_widget, &rc) != 0) return;
    }
}

// Empties the list being filled and takes the shown page off the widget. Page and callback are
// read before the reset and the release, and the host is called after them.
void clear_page(const CoreMsg &m) {
    Inst *t = hold(m);
    if (t == nullptr) return;
    assert(held());
    (void)wgl_sbtl_rgnl_clear(t->pt_cur);
    // With no page shown there is nothing to hand back, so a second clear in a row neither calls
    // the host nor repaints.
    const bool b_had = wgl_sbtl_re_is_reset(&t->t_re) == 0;
    const uintptr_t page = wgl_sbtl_re_get_fg_page_inst(&t->t_re);
    const WGL_SBTL_UNLOCK_PAGE_FCT_T pf_unlock = t->pf_unlock;
    void *const pv_tag = t->pv_unlock_tag;
    // After the reset the engine counts as having no page, so neither the next page nor the
    // destruction hands this one back again.
    if (b_had) (void)wgl_sbtl_re_reset(&t->t_re);
    (void)wgl_release_instance(m.h_widget, t);
    if (!b_had) return;
    unlock_page(pf_unlock, pv_tag, page);
    (void)x_wgl_repaint(m.h_widget, nullptr, TRUE);  // a widget gone meanwhile has nothing to repaint
}

// Changes the list being filled, not the page on screen. The payload is width then height, 16 bits
// each, and command has already refused zeros.
void set_logical_size(const CoreMsg &m) {
    uint16_t w = 0, h = 0;
    std::memcpy(&w, m.aui1_payload, 2);
    std::memcpy(&h, m.aui1_payload + 2, 2);
    Inst *t = hold(m);
    if (t == nullptr) return;
    WGL_SBTL_RGNL_T *l = t->pt_cur;
    if (w == l->ui4_logi_w && h == l->ui4_logi_h) {
        l->ui1_flags = static_cast<uint8_t>(l->ui1_flags & ~WGL_SBTL_RGNL_FLAG_SIZE_PENDING);
    } else {
        l->ui4_logi_w = w;
        l->ui4_logi_h = h;
        l->ui1_flags = static_cast<uint8_t>(l->ui1_flags | WGL_SBTL_RGNL_FLAG_SIZE_PENDING);
    }
    (void)wgl_release_instance(m.h_widget, t);
}

void exec(const CoreMsg &m) {
    switch (m.ui4_code) {
    case WGL_CMD_SBTL_SHOW_PAGE: show_page(m); break;
    case WGL_CMD_SBTL_CLEAR: clear_page(m); break;
    case WGL_CMD_SBTL_SET_LOGI_SIZE: set_logical_size(m); break;
    default: break;
    }
}

// Handles one message at a time, which keeps the pages in the order they were queued. A wake
// message needs no branch of its own, as the drain follows every message.
void thread_main(void *) {
    g_b_run.store(true, std::memory_order_release);
    for (;;) {
        CoreMsg m;
        size_t z = sizeof m;
        if (!g_core.take(&m, &z, 0)) {
            (void)x_thread_delay(10);  // no spin on a broken queue
            continue;
        }
        if (m.ui4_kind == kKindCommand) exec(m);
        // Drained after the command, so a widget destroyed while its page was being worked on gets
        // its hand-back once that work is over.
        drain_hand_back();
        // Answered last: whoever waits for the sync finds the earlier commands done and the
        // hand-back list drained.
        if (m.ui4_kind == kKindSync) g_core.serve_sync(&m, sizeof m, kPriority, static_cast<uint32_t>(m.z_p1));
    }
}

// Application data is read and written in the caller's thread, without the queue. To set it, pv_p1
// is itself the value, cut to 32 bits; to get it, pv_p1 points to where 4 bytes are copied.
int32_t cmd_sync(HANDLE_T h_widget, uint32_t ui4_code, void *pv_p1) {
    void *pv = nullptr;
    int32_t r = wgl_get_instance(h_widget, &pv);
    if (r != WGLR_OK) return r;
    auto *t = static_cast<Inst *>(pv);
    if (ui4_code == WGL_CMD_COMMON_SET_APP_DATA)
        t->ui4_app_data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv_p1));
    else if (pv_p1 != nullptr)
        std::memcpy(pv_p1, &t->ui4_app_data, sizeof t->ui4_app_data);
    else
        r = WGLR_INV_ARG;
    int32_t u = wgl_release_instance(h_widget, pv);
    // A failed release takes precedence over the command's own result.
    return u < 0 ? u : r;
}

// Checks a command in the caller's thread and queues the page commands with the serial of the
// widget as it is now. A 0 for those means queued, not carried out; what fails later in the thread
// is not reported here.
int32_t command(HANDLE_T h_widget, uint32_t ui4_code, const WGL_CMD_PARAM_T *pt_p) {
    if ((ui4_code & 0x20000000u) != 0) return 0;
    // Bits 10 to 18 of the code: 0x10002801 gives 10 and is let through, as is 0x1FF with the
    // 0x10000000 bit set.
    const uint32_t owner = (ui4_code >> 10) & 0x1FFu;
    if ((ui4_code & 0x10000000u) == 0 || (owner != 10 && owner != 0x1FF)) return WGLR_INV_CMD;
    void *p1 = pt_p != nullptr ? pt_p->pv_param1 : nullptr;
    void *p2 = pt_p != nullptr ? pt_p->pv_param2 : nullptr;
    switch (ui4_code) {
    case WGL_CMD_SBTL_SHOW_PAGE:
    case WGL_CMD_SBTL_CLEAR:
    case WGL_CMD_SBTL_SET_LOGI_SIZE: {
        uint8_t payload[4] = {};
        uint32_t len = 0;
        if (ui4_code == WGL_CMD_SBTL_SET_LOGI_SIZE) {
            WGL_SBTL_LOGI_SZ_T sz{};
            if (p1 == nullptr) return WGLR_INV_ARG;
            std::memcpy(&sz, p1, sizeof sz);
            if (sz.ui2_width == 0 || sz.ui2_height == 0) return WGLR_INV_ARG;  // a divisor of every scaling
            std::memcpy(payload, &sz, sizeof sz);
            len = 4;
        }
        void *pv = nullptr;
        // Held just long enough to read the serial. If the widget goes before the message is
        // taken, hold finds no match and drops it.
        int32_t r = wgl_get_instance(h_widget, &pv);
        if (r != WGLR_OK) return r;
        const auto serial = static_cast<uint16_t>(static_cast<Inst *>(pv)->ui4_serial);
        (void)wgl_release_instance(h_widget, pv);  // read only
        // p1 is the page reference and p2 the time stamp itself, not a pointer to it, of which 32
        // bits are kept.
        if (ui4_code == WGL_CMD_SBTL_SHOW_PAGE)
            return post(h_widget, kKindCommand, ui4_code, reinterpret_cast<uintptr_t>(p1),
                        reinterpret_cast<uintptr_t>(p2) & 0xFFFFFFFFu, 0, nullptr, 0, serial);
        return post(h_widget, kKindCommand, ui4_code, 0, 0, 0, len != 0 ? payload : nullptr, len, serial);
    }
    case WGL_CMD_COMMON_SET_APP_DATA:
    case WGL_CMD_COMMON_GET_APP_DATA: return cmd_sync(h_widget, ui4_code, p1);
    default: break;
    }
    // The common commands in this range are accepted without effect; any other code is refused.
    if (ui4_code >= WGL_CMD_COMMON_SET_COLOR && ui4_code <= WGL_CMD_COMMON_GET_IMAGE) return 0;
    return WGLR_INV_CMD;
}

// Paint, size and colour changes run in the delivering thread under the instance lock, which keeps
// them apart from show_page's work on the same lists. The results of the engine calls are dropped;
// a failure to hold or release the instance is returned.
int32_t msg_exec(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_p1) {
    if (ui4_msg == WGL_MSG_CREATE) return 0;
    GL_RECT_T upd{};
    if (ui4_msg == WGL_MSG_PAINT) {
        uint32_t n = 0;
        // The update region is fetched before the instance is held, and anything but exactly one
        // rectangle is refused.
        if (x_wgl_get_update_region(h_widget, &n, &upd) != WGLR_OK || n != 1) return WGLR_INTERNAL;
    }
    void *pv = nullptr;
    int32_t r = wgl_get_instance(h_widget, &pv);
    if (r != WGLR_OK) return r;
    auto *t = static_cast<Inst *>(pv);
    if (ui4_msg == WGL_MSG_PAINT) {
        assert(held());
        (void)wgl_sbtl_re_paint(&t->t_re, static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(pv_p1)), &upd);
    } else if (ui4_msg == WGL_MSG_SIZE) {
        const auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv_p1));
        // The width is in the upper 16 bits and the height in the lower: 0x02D00240 is 720 x 576.
        const uint32_t w = v >> 16, h = v & 0xFFFFu;
        assert(held());
        (void)wgl_sbtl_re_set_physical_size(&t->t_re, w, h);
        // The list being filled takes the size too: its regions are placed
        // for the widget they will be drawn on.
        (void)wgl_sbtl_rgnl_update_physical_size(t->pt_cur, w, h);
        const GL_RECT_T b{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        (void)wgl_sbtl_irl_update_bound(&t->t_irl, &b);
    } else if (ui4_msg == WGL_MSG_CANVAS_COLOR && pv_p1 != nullptr) {
        // The canvas state takes the new configuration first, as the next call passes on the
        // palette handle from it.
        wgl_cvsst_update_clr_cfg(&t->t_cvs, static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv_p1));
        (void)wgl_sbtl_re_set_palette(&t->t_re, t->t_cvs.h_palette);
    }
    int32_t u = wgl_release_instance(h_widget, pv);
    return u < 0 ? u : 0;
}

int32_t inst_destroy(void *pv_inst);

// Checks the arguments before anything is allocated, then initialises the lists, the rectangle
// list and the engine in turn. If one fails, those already made are undone in reverse order and
// the caller's pointer stays null.
int32_t inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    if (ppv_inst == nullptr || pt_info == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    if (pt_info->ui4_content_type != WGL_CONTENT_TYPE_SBTL || pt_info->z_create_param == 0) return WGLR_INV_ARG;
    const bool shared = (g_ui4_options & kOptSharedPalette) != 0;
    // A palette canvas needs the shared palette option, and a canvas of another mode needs it off.
    if (palette_mode(pt_info->e_canvas_clr_mode) != shared) return WGLR_INV_COLOR_MODE;
    if (g_h_inst_part == NULL_HANDLE) return kNotInitialised;
    WGL_SBTL_CREATE_INFO_T ci;
    std::memcpy(&ci, reinterpret_cast<const void *>(pt_info->z_create_param), sizeof ci);
    const GL_RECT_T *rc = pt_info->pt_rect;
    if (rc == nullptr || rc->i4_right <= rc->i4_left || rc->i4_bottom <= rc->i4_top) return WGLR_INV_ARG;
    // Subtracted in 64 bits, so extreme edges cannot overflow before the size is checked against
    // 0xFFFF below.
    const auto pw = static_cast<uint32_t>(static_cast<int64_t>(rc->i4_right) - rc->i4_left);
    const auto ph = static_cast<uint32_t>(static_cast<int64_t>(rc->i4_bottom) - rc->i4_top);
    // Sizes travel as 16 bits (the size message, the logical size command).
    if (ci.ui4_logi_width == 0 || ci.ui4_logi_height == 0 || ci.ui4_logi_width > 0xFFFFu ||
        ci.ui4_logi_height > 0xFFFFu || pw > 0xFFFFu || ph > 0xFFFFu || ci.pf_lock_page == nullptr ||
        ci.pf_unlock_page == nullptr || ci.pf_get_rgn == nullptr)
        return WGLR_INV_ARG;
    auto *t = static_cast<Inst *>(part_or_heap(g_h_inst_part, sizeof(Inst)));
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memset(t, 0, sizeof *t);
    const WGL_CANVAS_INFO_T info{pt_info->ui4_canvas_width, pt_info->ui4_canvas_height,   pt_info->e_canvas_clr_mode,
                                 pt_info->t_canvas_color,   pt_info->b_canvas_fixed_size, pt_info->h_canvas};
    wgl_cvsst_update(&t->t_cvs, &info, pt_info->h_canvas_palette);
    const uint32_t lw = ci.ui4_logi_width, lh = ci.ui4_logi_height;
    int32_t r = wgl_sbtl_rgnl_init(&t->t_a, shared, g_ui1_first_idx, lw, lh, pw, ph);
    // Counts the parts initialised: 1 for t_a, 2 for t_b, 3 for t_irl, 4 for t_re. If the
    // rectangle list fails, step is 2, and t_b and t_a alone are undone.
    int step = 0;
    if (r == 0 && ++step && (r = wgl_sbtl_rgnl_init(&t->t_b, shared, g_ui1_first_idx, lw, lh, pw, ph)) == 0) {
        ++step;
        // The engine gets t_a as its foreground list below, so filling starts with the other one.
        t->pt_cur = &t->t_b;
        const GL_RECT_T bound{0, 0, static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
        if ((r = wgl_sbtl_irl_init(&t->t_irl, &bound)) == 0) {
            ++step;
            r = wgl_sbtl_re_init(&t->t_re, WGL_SBTL_RE_OPT_SCALE, pt_info->e_canvas_clr_mode, &t->t_a, lw, lh, pw, ph);
            if (r == 0) {
                ++step;
                if (pt_info->e_canvas_clr_mode == GL_COLORMODE_ARGB_CLUT8)
                    r = wgl_sbtl_re_set_palette(&t->t_re, t->t_cvs.h_palette);
                // The 64 shared entries start as zeros, so a new widget does not begin with
                // colours left there earlier.
                if (r == 0 && shared)
                    r = x_gl_palette_set_entries(t->t_cvs.h_palette, g_ui1_first_idx, 64, kZeroColors);
            }
        }
    }
    if (r != 0) {
        if (step >= 4) (void)wgl_sbtl_re_deinit(&t->t_re);
        if (step >= 3) (void)wgl_sbtl_irl_deinit(&t->t_irl);
        if (step >= 2) (void)wgl_sbtl_rgnl_deinit(&t->t_b);
        if (step >= 1) (void)wgl_sbtl_rgnl_deinit(&t->t_a);
        x_mem_free(t);
        return r;
    }
    t->pf_lock = ci.pf_lock_page;
    t->pv_lock_tag = ci.pv_lock_tag;
    t->pf_unlock = ci.pf_unlock_page;
    t->pv_unlock_tag = ci.pv_unlock_tag;
    t->pf_get_rgn = ci.pf_get_rgn;
    t->pv_get_rgn_tag = ci.pv_get_rgn_tag;
    t->ui4_serial = w::next_instance_serial();
    *ppv_inst = t;
    return 0;
}

int32_t inst_destroy(void *pv_inst) {
    auto *t = static_cast<Inst *>(pv_inst);
    if (t == nullptr) return 0;
    // A page still in the foreground is owed its unlock; one that show_page has locked but not yet
    // set is handed back by show_page itself.
    if (wgl_sbtl_re_is_reset(&t->t_re) == 0) {
        // The page goes back from "sbtl_thread", after any page of this
        // widget that thread is working on.
        auto *hb = static_cast<HandBack *>(x_mem_alloc(sizeof(HandBack)));
        if (hb == nullptr) {
            // Without memory for a list entry the page is handed back at once, in the destroying
            // thread.
            unlock_page(t->pf_unlock, t->pv_unlock_tag, wgl_sbtl_re_get_fg_page_inst(&t->t_re));  // once, here
        } else {
            *hb = HandBack{t->pf_unlock, t->pv_unlock_tag, wgl_sbtl_re_get_fg_page_inst(&t->t_re), nullptr};
            {
                // Appended at the end, so pages go back in the order their widgets were destroyed.
                // The conditional picks the link to write: the last entry's pointer, or the head
                // when the list is empty.
                std::lock_guard<std::mutex> lk(g_hb_mu);
                (g_pt_hb_last != nullptr ? g_pt_hb_last->pt_next : g_pt_hb_first) = hb;
                g_pt_hb_last = hb;
            }
            // One wake for any number of pages; a full queue needs none: the
            // thread drains the list after every message it takes.
            if (!g_b_wake_posted.exchange(true, std::memory_order_acq_rel))
                (void)post(NULL_HANDLE, kKindWake, 0, 0, 0, 0, nullptr, 0, 0);
        }
    }
    (void)wgl_sbtl_re_deinit(&t->t_re);
    (void)wgl_sbtl_irl_deinit(&t->t_irl);
    (void)wgl_sbtl_rgnl_deinit(&t->t_b);
    (void)wgl_sbtl_rgnl_deinit(&t->t_a);
    // Freed while the hand-back may still be waiting, which works because the entry has its own
    // copies and no pointer to the instance.
    x_mem_free(t);
    return 0;
}

// Routes the messages: paint, size, create and colour to msg_exec, commands to command. The
// messages accepted with 0 at the end need no work; for WGL_MSG_DESTROY the clean-up is in
// inst_destroy.
int32_t default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_p1, void *pv_p2) {
    switch (ui4_msg) {
    case WGL_MSG_PAINT:
    case WGL_MSG_SIZE:
    case WGL_MSG_CREATE:
    case WGL_MSG_CANVAS_COLOR: return msg_exec(h_widget, ui4_msg, pv_p1);
    case WGL_MSG_COMMAND:
        return command(h_widget, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv_p1)),
                       static_cast<const WGL_CMD_PARAM_T *>(pv_p2));
    default: break;
    }
    if ((ui4_msg >= WGL_MSG_GET_FOCUS && ui4_msg <= WGL_MSG_MOVE) || ui4_msg == WGL_MSG_ENABLE ||
        ui4_msg == WGL_MSG_NOTIFY || ui4_msg == WGL_MSG_DESTROY)
        return 0;
    return WGLR_UNHANDLED_MSG;
}

constexpr WGL_WIDGET_INTF_T kIntf =
    WidgetIntf().inst_create(inst_create).inst_destroy(inst_destroy).default_proc(default_proc).flags(0);

int32_t core_sys_init() {
    // A queue that exists means the thread was started by an earlier call, and a second start is
    // avoided.
    if (g_core.queue() != NULL_HANDLE) return 0;
    return g_core.start({"sbtl_msgq", sizeof(CoreMsg), kQueueDepth, "sbtl_thread", kStack, kPriority, thread_main});
}

// Options, mode and first index are taken over on each call, even when the partition exists; the
// partition itself is made once, since it lies over a static area that may hold live instances.
int32_t sys_init(uint32_t ui4_flags, GL_COLORMODE_T e_mode, uint8_t ui1_first) {
    if (e_mode != GL_COLORMODE_ARGB_CLUT8 && e_mode != GL_COLORMODE_ARGB4444 && e_mode != GL_COLORMODE_ARGB8888)
        return WGLR_INV_FORMAT;
    g_ui4_options = (ui4_flags & WGL_SBTL_INIT_FLAG_SHARED_PALETTE) != 0 ? kOptSharedPalette : 0;
    g_e_mode = e_mode;
    g_ui1_first_idx = ui1_first;
    if (g_h_inst_part != NULL_HANDLE) return 0;
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_mem_part_create(&h, "pmem_sbtl", g_inst_area, sizeof g_inst_area, sizeof(Inst));
    if (r < 0) return r;
    g_h_inst_part = h;
    return 0;
}

}  // namespace

}  // namespace tvmw::wgl::sbtl

using namespace tvmw::wgl::sbtl;

extern "C" {

// Refuses a region that show_page must not put into a list. The pointer itself must not be null.
// The visible rectangle is checked for kind 1 alone and must be non-empty and inside the bitmap;
// its edges are exclusive, so at a width of 100 a right edge of 100 passes.
int32_t wgl_sbtl_check_region(const WGL_SBTL_RGN_T *pt_rgn) {
    const WGL_SBTL_RGN_T &g = *pt_rgn;
    if (g.ui1_kind > 1 || g.ui4_width == 0 || g.ui4_height == 0 || g.ui4_depth > 2 || g.pui1_pixels == nullptr ||
        g.pt_clut == nullptr)
        return WGLR_INV_ARG;
    if (g.ui1_kind == 1 &&
        (g.i4_vis_left >= g.i4_vis_right || g.i4_vis_top >= g.i4_vis_bottom || g.i4_vis_left < 0 || g.i4_vis_top < 0 ||
         static_cast<int64_t>(g.i4_vis_right) > static_cast<int64_t>(g.ui4_width) ||
         static_cast<int64_t>(g.i4_vis_bottom) > static_cast<int64_t>(g.ui4_height)))
        return WGLR_INV_ARG;
    return 0;
}

// Brings up the type, the thread, the instance partition and then the three modules, and stops at
// the first failure without undoing the earlier steps. A repeated call passes over the steps
// already done here. Until the partition exists, inst_create answers kNotInitialised, although the
// type is registered first.
int32_t x_wgl_sbtl_init(const WGL_SBTL_INIT_T *pt_init) {
    if (pt_init == nullptr || (pt_init->ui4_flags & ~3u) != 0) return WGLR_INV_ARG;
    // The shared range must be exactly 64 entries long: a first index of 16 needs a last index of
    // 79.
    if ((pt_init->ui4_flags & WGL_SBTL_INIT_FLAG_SHARED_PALETTE) != 0 &&
        pt_init->ui1_last_idx != static_cast<uint32_t>(pt_init->ui1_first_idx) + 63)
        return WGLR_INV_ARG;
    const WGL_WIDGET_INTF_T *pt_have = nullptr;
    int32_t r = 0;
    // Called again (a host that re-initialises), the type stays as it is.
    if (wgl_query_comp_intf(WGL_WIDGET_TYPE_SBTL, &pt_have) != WGLR_OK || pt_have->pf_inst_create != inst_create)
        r = wgl_register_comp_intf(WGL_WIDGET_TYPE_SBTL, &kIntf);
    if (r != 0) return r;
    if ((r = core_sys_init()) != 0) return r;
    if ((r = sys_init(pt_init->ui4_flags, pt_init->e_clr_mode, pt_init->ui1_first_idx)) != 0) return r;
    if ((r = wgl_sbtl_rgnl_sys_init()) != 0) return r;
    if ((r = wgl_sbtl_irl_sys_init()) != 0) return r;
    return wgl_sbtl_re_sys_init(FALSE);
}

int32_t wgl_sbtl_core_pause(BOOL_T b_pause) {
    g_core.pause(b_pause != 0);
    return 0;
}

// Posts a sync message with the id in z_p1; thread_main answers it when it gets there, so
// everything queued before it has been handled by then.
int32_t wgl_sbtl_core_sync(uint32_t ui4_timeout_ms) {
    return g_core.sync(ui4_timeout_ms, [](HANDLE_T, uint32_t ui4_id) {
        return post(NULL_HANDLE, kKindSync, 0, ui4_id, 0, 0, nullptr, 0, 0);
    });
}

HANDLE_T wgl_sbtl_core_thread(void) { return g_core.thread(); }

}  // extern "C"
