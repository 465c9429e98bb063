// The caption widget (type 972): init, creation and destruction, its
// message procedure, the check of every caption command in the caller's
// thread, the synchronous commands and getters, and the executor of the
// queued ones in "cccore_thread".
//
// A host's decoder posts dozens of commands a second: a queued command is
// checked and copied here and never touches the instance in the caller's
// thread; only the getters and the internal commands take the instance
// lock there, and none of them changes the document.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "wgl/wgl_intf.h"
#include "wgl/widgets/cc/wgl_cc_widget.h"
#include "wgl/widgets/kit/wgl_kit_core.h"
#include "x_fe.h"
#include "x_mem.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl.h"

namespace tvmw::wgl::cc {

// A caption widget's instance only: between a queued command's check and
// this take the widget may be destroyed and its handle value handed to a
// widget of another type.
int32_t Lock::take() {
    // A second take() while the instance is held succeeds without taking it again, so one
    // release() is enough however many times take() ran.
    if (p_ != nullptr) return 0;
    p_ = static_cast<Inst *>(w::hold_instance(h_, WGL_WIDGET_TYPE_CC));
    // A dead handle and a widget of another type look the same here: both give WGLR_INV_HANDLE,
    // which the callers in this file pass on unchanged.
    return p_ != nullptr ? 0 : WGLR_INV_HANDLE;
}

void Lock::release() {
    // Because p_ is cleared below, a second release() does nothing, and take() may be called again
    // on the same Lock after an early release.
    if (p_ == nullptr) return;
    (void)wgl_release_instance(h_, p_);
    p_ = nullptr;
}

// Sends a command to the window's content. A window without content is an error, unlike one
// without a border: create_parts fails when it gets no content, while bdr() treats a missing
// border as an ordinary case and answers 0.
int32_t cnt(Inst &t, uint32_t code, void *p1, void *p2) {
    if (t.pv_cnt == nullptr || t.t_cnt_intf.pf_cmd_proc == nullptr) return WGLR_INTERNAL;
    return t.t_cnt_intf.pf_cmd_proc(t.pv_cnt, code, p1, p2);
}
// For content commands whose first parameter is a number: the value travels in the pointer
// argument itself, so the content must not dereference it.
int32_t cnt_w(Inst &t, uint32_t code, uint32_t v, void *p2) { return cnt(t, code, as_ptr(v), p2); }
int32_t bdr(Inst &t, uint32_t code, void *p1, void *p2) {
    if (t.pv_bdr == nullptr || t.t_bdr_intf.pf_cmd_proc == nullptr) return 0;
    return t.t_bdr_intf.pf_cmd_proc(t.pv_bdr, code, p1, p2);
}

// Once b_whole is set, wgl_cc_upt_mask_add_rect ignores further rectangles and
// wgl_cc_upt_mask_get_eff_rect answers the full area, until the mask is cleared.
void mask_whole(Inst &t) { t.t_mask.b_whole = 1; }
// Records that the window needs drawing; nothing is painted here. The flags are added to those
// already pending, so a call with both arguments false keeps an earlier request for a full redraw.
void changed(Inst &t, bool b_all, bool b_whole) {
    t.ui2_render |= WGL_CC_RF_CHANGED;
    if (b_all) t.ui2_render |= WGL_CC_RF_ALL;
    if (b_whole) mask_whole(t);
}

}  // namespace tvmw::wgl::cc

namespace {

using namespace tvmw::wgl::cc;
using tvmw::wgl::ContentIntf;
using tvmw::wgl::WidgetIntf;

// Instances beyond the 18 blocks are not refused: part_or_heap turns to the heap when the
// partition gives nothing.
constexpr uint32_t kCobjBlocks = 18;
constexpr size_t kCobjBlock = 1192;  // 18 blocks: 21456 bytes
static_assert(sizeof(Inst) <= kCobjBlock, "an instance fits a block of \"cobj\" (884 bytes on the set)");
constexpr uint16_t kPriNormal = WGL_CCCORE_PRI_NORMAL;
constexpr uint16_t kPriHigh = WGL_CCCORE_PRI_HIGH;
constexpr uint16_t kPriDestroy = WGL_CCCORE_PRI_DESTROY;

static_assert(3 * sizeof(WGL_MSFS_FONT_REG_INFO_T) == 132, "three registrations of a style take 132 bytes");
// The host's records hold no pointer: the same bytes on every build, and a
// queued command's payload is its record's size (not a number of the
// record's fields added up).
static_assert(sizeof(WGL_CC_WIN_ATTR_T) == 24, "window attributes of the set");
static_assert(sizeof(WGL_CC_PEN_FONT_T) == 48, "pen font of the set");
static_assert(sizeof(WGL_HTMGR_PEN_COLOR_T) == 14, "pen colours of the set");
static_assert(sizeof(WGL_CC_INFO_T) == 100, "window definition of the set");
static_assert(sizeof(WGL_CC_FONT_SIZE_INFO_T) == 12, "font and size record of the set");
static_assert(sizeof(WGL_CC_OVRD_ATTR_T) == 80, "override record of the set");
static_assert(sizeof(WGL_CC_CREATE_INFO_T) == 204, "create record of the set");
static_assert(sizeof(WGL_CC_FONT_STYLE_T) == 24, "a style entry of the set");
static_assert(sizeof(WGL_CC_PEN_LOC_T) == 4, "the pen location travels as 4 bytes");
// At 100 and 80 bytes these are the two largest fixed-size records posted below, so the smaller
// ones (48, 24, 14 and 12 bytes) fit as well.
static_assert(sizeof(WGL_CC_INFO_T) <= WGL_CC_PAYLOAD_MAX && sizeof(WGL_CC_OVRD_ATTR_T) <= WGL_CC_PAYLOAD_MAX,
              "each record fits one message");
#if UINTPTR_MAX == 0xFFFFFFFFu
// These three hold pointers, so their sizes are checked just where a pointer takes 4 bytes. The
// family entry, for example, is its 32-byte name and one pointer: 36.
static_assert(sizeof(WGL_CC_INIT_T) == 32, "init record of the set");
static_assert(sizeof(WGL_CC_FONT_REG_TBL_T) == 12, "12 bytes per style id");
static_assert(sizeof(WGL_CC_FONT_FAMILY_T) == 36, "family entry of the set");
#endif

// ---- Process-wide state ---------------------------------------------------
std::mutex g_init_mu;
// Created once by x_wgl_cc_init under g_init_mu. While it is NULL_HANDLE, part_or_heap allocates
// from the heap.
HANDLE_T g_h_cobj = NULL_HANDLE;
void *g_pv_cobj_area = nullptr;

// The font registration table. A later init builds a new one; the ones
// before stay reachable (widgets may hold their records) for the process.
struct FontTable {
    // One entry per distinct style id; each entry points into pt_recs, so the two arrays have to
    // live equally long.
    WGL_CC_FONT_REG_TBL_T *pt_tbl;
    uint16_t ui2_num;
    WGL_MSFS_FONT_REG_INFO_T *pt_recs;
    // Keeps the replaced table reachable. Nothing in this file frees a node, which is what lets
    // find_style use an entry after the lock is gone.
    FontTable *pt_older;
};
// Head of the chain, the newest table. It is read and replaced with g_init_mu held.
FontTable *g_pt_fonts = nullptr;

// Family name bounded to its 32 bytes: a name that fills them has no NUL.
size_t name_len(const char *ps) { return strnlen(ps, WGL_CC_FONT_NAME_LEN); }

// A style list ends at the entry whose id is 0, so 0 cannot serve as a style id. A null list
// counts as empty.
uint32_t style_count(const WGL_CC_FONT_STYLE_T *pt) {
    uint32_t n = 0;
    if (pt == nullptr) return 0;
    while (pt[n].ui4_style_id != 0) ++n;
    return n;
}

// The end of the family list needs both signs, an empty name and no styles. A named family without
// styles is stepped over and adds nothing; an unnamed one with styles is registered like the
// others.
bool family_end(const WGL_CC_FONT_FAMILY_T &f) { return name_len(f.s_font_name) == 0 && f.pt_styles == nullptr; }

// Regroups the host's list, ordered by family, into a table ordered by style id. Call it with
// g_init_mu held. Example: family A with styles 1 and 2 and family B with style 1 give n = 3 and 9
// records; id 1 gets six of them (three sizes of A, then three of B) and id 2 gets three.
int32_t build_font_table(const WGL_CC_FONT_FAMILY_T *pt_fam) {
    if (pt_fam == nullptr) return 0;
    uint32_t n = 0;
    for (const WGL_CC_FONT_FAMILY_T *f = pt_fam; !family_end(*f); ++f) n += style_count(f->pt_styles);
    // A null or empty list is no error and leaves the table of an earlier init in force.
    if (n == 0) return 0;
    // The limit is 21845 style entries. If all of them shared one id, that id would own 65535
    // records, the most ui2_num can count.
    if (n > 0xFFFFu / 3u) return WGLR_INV_ARG;  // the record count of an id is 16 bits
    auto *recs = static_cast<WGL_MSFS_FONT_REG_INFO_T *>(x_mem_calloc(n * 3u, sizeof(WGL_MSFS_FONT_REG_INFO_T)));
    // Scratch list of distinct ids, sized for the case that no id repeats.
    auto *ids = static_cast<uint32_t *>(x_mem_calloc(n, sizeof(uint32_t)));
    if (recs == nullptr || ids == nullptr) {
        x_mem_free(recs);
        x_mem_free(ids);
        return WGLR_OUT_OF_MEMORY;
    }
    uint32_t k = 0;
    for (const WGL_CC_FONT_FAMILY_T *f = pt_fam; !family_end(*f); ++f) {
        for (uint32_t i = 0, m = style_count(f->pt_styles); i < m; ++i) {
            const uint32_t id = f->pt_styles[i].ui4_style_id;
            // Keeps the first appearance of an id and skips repeats, so k ends as the number of
            // table entries and the entries follow the host's order.
            if (std::find(ids, ids + k, id) == ids + k) ids[k++] = id;
        }
    }
    auto *tbl = static_cast<WGL_CC_FONT_REG_TBL_T *>(x_mem_calloc(k, sizeof(WGL_CC_FONT_REG_TBL_T)));
    auto *node = static_cast<FontTable *>(x_mem_alloc(sizeof(FontTable)));
    if (tbl == nullptr || node == nullptr) {
        x_mem_free(tbl);
        x_mem_free(node);
        x_mem_free(recs);
        x_mem_free(ids);
        return WGLR_OUT_OF_MEMORY;
    }
    // Index of the next free record, running on across all ids. The records of one id are
    // therefore contiguous, starting at the value r has when its turn comes. Each style entry
    // matches exactly one id, so r ends at 3n and fills the array exactly.
    uint32_t r = 0;
    for (uint32_t j = 0; j < k; ++j) {
        tbl[j].ui4_style_id = ids[j];
        tbl[j].pt_recs = recs + r;
        for (const WGL_CC_FONT_FAMILY_T *f = pt_fam; !family_end(*f); ++f) {
            for (uint32_t i = 0, m = style_count(f->pt_styles); i < m; ++i) {
                const WGL_CC_FONT_STYLE_T &s = f->pt_styles[i];
                if (s.ui4_style_id != ids[j]) continue;
                for (uint32_t z = 0; z < 3; ++z, ++r) {
                    WGL_MSFS_FONT_REG_INFO_T &o = recs[r];
                    // The records come zeroed from x_mem_calloc, so a name shorter than 32 bytes
                    // is terminated although no NUL is copied.
                    std::memcpy(o.s_font_name, f->s_font_name, name_len(f->s_font_name));
                    // The size is the index into at_size: each matching style entry yields three
                    // records in a row, for sizes 0, 1 and 2.
                    o.e_font_size = z;
                    o.ui2_trim_top = s.at_size[z].ui2_trim_top;
                    o.ui2_trim_bottom = s.at_size[z].ui2_trim_bottom;
                    o.ui2_fixed_width = s.at_size[z].ui2_fixed_width;
                }
                tbl[j].ui2_num = static_cast<uint16_t>(tbl[j].ui2_num + 3);
            }
        }
    }
    x_mem_free(ids);
    *node = FontTable{tbl, static_cast<uint16_t>(k), recs, g_pt_fonts};
    // The new table becomes visible as the last step, when it is complete. An allocation failure
    // above leaves g_pt_fonts as it was.
    g_pt_fonts = node;
    return 0;
}

// Takes z bytes from "cobj", or from the heap when the partition does not exist or has nothing to
// give. *pb_heap tells which of the two was tried last; a null result means that the heap failed
// too.
void *part_or_heap(size_t z, uint8_t *pb_heap) {
    void *pv = g_h_cobj != NULL_HANDLE ? x_mem_part_alloc(g_h_cobj, z) : nullptr;
    *pb_heap = 0;
    if (pv == nullptr) {
        pv = x_mem_alloc(z);
        *pb_heap = 1;
    }
    return pv;
}

// The last table entry of a style id, or null.
const WGL_CC_FONT_REG_TBL_T *find_style(uint32_t id) {
    const WGL_CC_FONT_REG_TBL_T *tbl = nullptr;
    uint16_t n = 0;
    // The call takes g_init_mu just for reading the pointer and the count. The table can be walked
    // without the lock because a later init puts a new one in front and does not free this one.
    wgl_cc_font_reg_table(&tbl, &n);
    const WGL_CC_FONT_REG_TBL_T *hit = nullptr;
    // build_font_table makes the ids unique, so at most one entry matches. A style id that is not
    // registered gives null.
    for (uint16_t i = 0; i < n; ++i)
        if (tbl[i].ui4_style_id == id) hit = &tbl[i];
    return hit;
}

// ---- Creation -------------------------------------------------------------

void window_from_info(WGL_CC_WIN_T &w, const WGL_CC_INFO_T &info) {
    const WGL_CC_WIN_ATTR_T &a = info.t_win_attr;
    // Options are rebuilt from zero, so one whose flag is missing in the record is off. They come
    // from two flag words: the window definition's own and that of its attributes.
    w.ui4_opts = 0;
    if ((info.ui2_flag & 0x04) != 0) w.ui4_opts |= WGL_CC_OPT_CARRY_0;
    if ((info.ui2_flag & 0x08) != 0) w.ui4_opts |= WGL_CC_OPT_CARRY_1;
    if ((info.ui2_flag & WGL_CC_INFO_FLAG_DROP_ROWS) != 0) w.ui4_opts |= WGL_CC_OPT_DROP_ROWS;
    if ((a.ui2_win_flag & WGL_CC_WIN_OPT_HOLD_ROWS) != 0) w.ui4_opts |= WGL_CC_OPT_HOLD_ROWS;
    if ((a.ui2_win_flag & WGL_CC_WIN_OPT_COL_LIMIT) != 0) w.ui4_opts |= WGL_CC_OPT_COL_LIMIT;
    if ((a.ui2_win_flag & WGL_CC_WIN_OPT_ROLL_UP) != 0) w.ui4_opts |= WGL_CC_OPT_ROLL_UP;
    if ((a.ui2_win_flag & WGL_CC_WIN_OPT_SMOOTH_SCRL) != 0) w.ui4_opts |= WGL_CC_OPT_SMTH_SCRL;
    w.ui1_anchor = info.ui1_anchor;
    w.ui2_anchor_v = info.ui2_anchor_v;
    w.ui2_anchor_h = info.ui2_anchor_h;
    w.ui2_rows = info.ui2_row_count;
    w.ui2_cols = info.ui2_col_count;
    w.ui1_justify = a.ui1_justify;
    w.ui1_effect = a.ui1_disp_effect;
    w.ui1_effect_dir = a.ui1_effect_dir;
    // The lower bound of 1 guards the division below against a tick period reported as 0.
    const uint32_t period = std::max<uint32_t>(1, x_os_get_sys_tick_period());
    // The speed is kept in whole ticks and the remainder is lost: with a period of 10, a speed of
    // 505 becomes 50 ticks, and getter 10 reports it as 500.
    w.ui4_effect_ticks = a.ui4_effect_speed / period;
    w.t_clr_fill = a.t_clr_fill;
    w.ui1_fill_flash = a.ui1_fill_flash;
    w.ui1_border_type = a.ui1_border_type;
    w.t_clr_border = a.t_clr_border;
    w.ui1_print_dir = a.ui1_print_dir;
    w.ui1_scroll_dir = a.ui1_scroll_dir;
    w.t_pen_font = info.t_pen_font;
    // The host's name may fill all 32 bytes without a NUL. Ending it here costs such a name its
    // last byte, but lets the copy be read as a string.
    w.t_pen_font.s_font_name[WGL_CC_FONT_NAME_LEN - 1] = '\0';
}

// Decides whether a create record can be used, before any memory is taken for the instance.
bool create_data_ok(const WGL_CC_CREATE_INFO_T &ci) {
    const uint16_t need = WGL_CC_INFO_FLAG_WIN_ATTR | WGL_CC_INFO_FLAG_PEN_FONT | WGL_CC_INFO_FLAG_PEN_COLOR;
    // All three parts must be present, since window_from_info and create_parts read the window
    // attributes, the pen font and the pen colours without looking at these flags again.
    if ((ci.t_info.ui2_flag & need) != need) return false;
    // A standard field with all its bits set is refused. Of the other values, just
    // WGL_CC_STD_EIA608 leaves WGL_CC_MODE_708 off in wgl_cc_inst_create.
    if ((ci.t_info.ui2_flag & WGL_CC_STD_MASK) == WGL_CC_STD_MASK) return false;
    if (wgl_cc_check_valid_cc_info(&ci.t_info) == 0) return false;
    return wgl_cc_check_valid_ovrd_attr(&ci.t_ovrd) != 0;
}

// The parts must be gone or never made before this: the wipe erases the pointers needed to destroy
// them. x_mem_free takes a partition block and a heap block alike, so b_from_heap is not asked.
void free_inst(Inst *t) {
    std::memset(t, 0, sizeof *t);
    x_mem_free(t);
}

// Creation after the font list: document, border, content. A failure
// undoes what exists.
int32_t create_parts(Inst &t, const WGL_CREATE_INFO_T &info, const WGL_CC_CREATE_INFO_T &ci, HANDLE_T h_font) {
    const WGL_CC_INFO_T &d = ci.t_info;
    WGL_HTMGR_DEF_ATTRS_T def{};
    def.i4_vp_width = 0;
    def.i2_tab_size = static_cast<int16_t>(ci.ui2_tab_size);
    def.ui4_justif = d.t_win_attr.ui1_justify;
    def.e_clr_mode = static_cast<GL_COLORMODE_T>(11);
    def.h_font = h_font;
    def.ui1_font_attr = d.t_pen_font.ui1_pen_font;
    def.t_clr_text = d.t_pen_color.t_clr_text;
    def.t_clr_bk = d.t_pen_color.t_clr_bk;
    def.t_clr_edge = d.t_pen_color.t_clr_edge;
    def.ui1_clr_flag1 = d.t_pen_color.ui1_clr_flag1 != 0 ? 1 : 0;
    def.ui1_clr_flag2 = d.t_pen_color.ui1_clr_flag2 != 0 ? 1 : 0;
    int32_t r = wgl_htmgr_init(&t.t_doc, &t.t_frlm, &def);
    // No part exists at this point, so there is nothing to undo. The font list belongs to the
    // caller, which destroys it after any failure of this function.
    if (r != 0) return r;
    // The subtraction cannot overflow: wgl_cc_inst_create has checked that neither extent is
    // negative or above INT32_MAX.
    const int32_t w = info.pt_rect->i4_right - info.pt_rect->i4_left;
    const int32_t h = info.pt_rect->i4_bottom - info.pt_rect->i4_top;
    t.t_rc_local = GL_RECT_T{0, 0, w, h};
    // Border.
    WGL_INSET_T ins{0, 0, 0, 0};
    // Without a border the insets stay 0 and this stays 0, so the content gets the whole window
    // and is told that no border draws the interior.
    uint8_t b_opaque = 0;
    if (wgl_query_border_intf(border_map(d.t_win_attr.ui1_border_type), &t.t_bdr_intf) != WGLR_OK)
        std::memset(&t.t_bdr_intf, 0, sizeof t.t_bdr_intf);
    // A border type that cannot be queried is not an error. Its zeroed record has no create
    // function, so this block is skipped, pv_bdr stays null and later bdr() calls answer 0.
    if (t.t_bdr_intf.pf_inst_create != nullptr) {
        WGL_BDR_CREATE_INFO_T bi{static_cast<uint32_t>(w), static_cast<uint32_t>(h), 3, &t.t_cvsst};
        r = t.t_bdr_intf.pf_inst_create(&t.pv_bdr, &bi);
        if (r != 0) {
            t.pv_bdr = nullptr;
            wgl_htmgr_destroy(&t.t_doc);
            return r;
        }
        (void)set_border_colour(t, eff_border_colour(t, t.t_cur.t_clr_border));
        (void)bdr(t, WGL_CMD_GL_GET_INSET, &ins);
        (void)bdr(t, WGL_CMD_GL_GET_IS_BDR_DRAW_INTERIOR, &b_opaque);
    }
    // Content.
    WGL_CC_CNT_INIT_T ini{};
    ini.ui2_state = t.ui2_state;
    ini.b_708 = (t.ui2_mode & WGL_CC_MODE_708) != 0 ? 1 : 0;
    ini.b_opaque = b_opaque;
    ini.b_opt_2 = (t.t_cur.ui4_opts & WGL_CC_OPT_ROLL_UP) != 0 ? 1 : 0;
    ini.b_row_room = (t.t_cur.ui4_opts & WGL_CC_OPT_SMTH_SCRL) != 0 ? 1 : 0;
    ini.b_opt_5 = (d.ui2_flag & WGL_CC_INFO_FLAG_CNT_OPT) != 0 ? 1 : 0;
    // The pointers handed over here lead into the instance itself. destroy_parts therefore
    // destroys the content before the document and the font list, and free_inst comes last.
    ini.pt_clr_win = &t.t_cur.t_clr_fill;
    ini.ui1_win_opacity = t.t_cur.ui1_fill_flash != 0 ? 1 : 0;
    ini.pt_doc = &t.t_doc;
    ini.pt_frlm = &t.t_frlm;
    ini.ui2_max_w = t.ui2_max_w;
    ini.ui2_max_h = t.ui2_max_h;
    ini.pt_cvsst = &t.t_cvsst;
    WGL_CONTENT_CREATE_INFO_T cci{};
    // The border has to exist before the content, because its insets shape this rectangle. A
    // window of 400 by 100 with insets of 2 on each side gives {2, 2, 398, 98}.
    cci.t_cnt_rect = GL_RECT_T{ins.i4_left, ins.i4_top, w - ins.i4_right, h - ins.i4_bottom};
    cci.pt_cvsst = &t.t_cvsst;
    // The content receives the address of ini as an integer. ini is a local variable, so the
    // content must copy what it wants to keep before its create function returns.
    cci.ui4_style = reinterpret_cast<uintptr_t>(&ini);
    r = wgl_query_content_intf(info.ui4_content_type, &t.t_cnt_intf);
    // A content type registered without a create function is treated like an unknown type.
    if (r == WGLR_OK && t.t_cnt_intf.pf_inst_create == nullptr) r = WGLR_INV_TYPE;
    if (r == WGLR_OK) r = t.t_cnt_intf.pf_inst_create(&t.pv_cnt, &cci);
    if (r != WGLR_OK) {
        t.pv_cnt = nullptr;
        // Undone in reverse order: the border, then the document. The font list is again left to
        // the caller.
        if (t.pv_bdr != nullptr && t.t_bdr_intf.pf_inst_destroy != nullptr)
            (void)t.t_bdr_intf.pf_inst_destroy(t.pv_bdr);
        t.pv_bdr = nullptr;
        wgl_htmgr_destroy(&t.t_doc);
        return r;
    }
    t.i4_avg_step_ms = WGL_CC_AVG_STEP_MS;
    // The update list and the mask come last, when nothing further can fail, so the error paths
    // above need not release them.
    wgl_cc_pur_create(&t.t_pur);
    wgl_cc_upt_mask_init(&t.t_mask);
    return 0;
}

// Tears down a window whose create_parts succeeded, in reverse order of creation: the content and
// the document were given pointers to the font list, so the list goes last. It includes the font
// list, which a failed create_parts leaves to its caller.
void destroy_parts(Inst &t) {
    wgl_cc_upt_mask_clear(&t.t_mask);
    wgl_cc_pur_destroy(&t.t_pur);
    if (t.pv_cnt != nullptr && t.t_cnt_intf.pf_inst_destroy != nullptr) (void)t.t_cnt_intf.pf_inst_destroy(t.pv_cnt);
    t.pv_cnt = nullptr;
    if (t.pv_bdr != nullptr && t.t_bdr_intf.pf_inst_destroy != nullptr) (void)t.t_bdr_intf.pf_inst_destroy(t.pv_bdr);
    t.pv_bdr = nullptr;
    wgl_htmgr_destroy(&t.t_doc);
    wgl_frlm_destroy(&t.t_frlm);
}

// ---- The command path -----------------------------------------------------

uint32_t word(const void *pv) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv)); }

// Posts one caption command. All that the executor will know of it is the code, the two words q1
// and q2 and len bytes of payload; the host's pointers do not travel.
int32_t post(HANDLE_T h, uint32_t code, uint32_t q1, uint32_t q2, const void *pv, uint32_t len, uint8_t pri) {
    return wgl_cccore_post_msg(h, WGL_CCCORE_MSG_KIND_CMD, code, q1, q2, pv, len, pri);
}

// Numbers answered in the caller's thread instead of being queued. The list has to agree with the
// cases of sync_getter; 59 is the exception, as exec_sync deals with it before it asks here.
bool is_sync_getter(uint32_t n) {
    switch (n) {
    case 10:
    case 12:
    case 14:
    case 17:
    case 25:
    case 27:
    case 29:
    case 31:
    case 35:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59: return true;
    default: return false;
    }
}

// Answers a getter with the instance lock held by exec_sync. The values are those of the commands
// executed so far: one posted a moment ago and still waiting in the queue does not show. Results
// are copied with memcpy, so the host's buffer needs no particular alignment.
int32_t sync_getter(Inst &t, uint32_t n, void *p1, void *p2) {
    switch (n) {
    case 10: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        WGL_CC_WIN_ATTR_T a{};
        // Turns four of the options back into the flag bits that window_from_info read them from.
        // The remaining options have no bit in the attributes and are not reported.
        const uint32_t o = t.t_cur.ui4_opts;
        a.ui2_win_flag = static_cast<uint16_t>(((o & WGL_CC_OPT_HOLD_ROWS) != 0 ? WGL_CC_WIN_OPT_HOLD_ROWS : 0) |
                                               ((o & WGL_CC_OPT_COL_LIMIT) != 0 ? WGL_CC_WIN_OPT_COL_LIMIT : 0) |
                                               ((o & WGL_CC_OPT_ROLL_UP) != 0 ? WGL_CC_WIN_OPT_ROLL_UP : 0) |
                                               ((o & WGL_CC_OPT_SMTH_SCRL) != 0 ? WGL_CC_WIN_OPT_SMOOTH_SCRL : 0));
        // Justification is asked of the document, and colour and opacity of the content, not of
        // t_cur, so the answer shows what those parts hold now.
        WGL_HTMGR_ATTR_T da{};
        (void)wgl_htmgr_get_attr(&t.t_doc, WGL_HTMGR_ATTR_JUSTIF, &da);
        a.ui1_justify = static_cast<uint8_t>(da.ui4_justif);
        a.ui1_print_dir = t.t_cur.ui1_print_dir;
        a.ui1_scroll_dir = t.t_cur.ui1_scroll_dir;
        a.ui1_disp_effect = t.t_cur.ui1_effect;
        a.ui1_effect_dir = t.t_cur.ui1_effect_dir;
        a.ui4_effect_speed = t.t_cur.ui4_effect_ticks * x_os_get_sys_tick_period();
        (void)cnt(t, WGL_CNT_CC_GET_WIN_COLOR, &a.t_clr_fill);
        uint8_t op = 0;
        (void)cnt(t, WGL_CNT_CC_GET_WIN_OPACITY, &op);
        // Mirrors creation, where a flashing fill was passed to the content as opacity 1. Other
        // opacities are reported as no flash.
        a.ui1_fill_flash = op == 1 ? 1 : 0;
        a.ui1_border_type = t.t_cur.ui1_border_type;
        a.t_clr_border = t.t_cur.t_clr_border;
        std::memcpy(p1, &a, sizeof a);
        return 0;
    }
    case 12: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        WGL_CC_PEN_FONT_T f = t.t_cur.t_pen_font;
        WGL_HTMGR_PEN_FONT_T pf{};
        wgl_htmgr_get_pen_font(&t.t_doc, &pf);
        // The font name and the other fields come from t_cur; the pen attributes are replaced by
        // those the document's pen has at this moment.
        f.ui1_pen_font = pf.ui1_font_attr;
        std::memcpy(p1, &f, sizeof f);
        return 0;
    }
    case 14: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        WGL_HTMGR_PEN_COLOR_T c{};
        wgl_htmgr_get_pen_color(&t.t_doc, &c);
        // The document may hold other values than 0 and 1 here; the host sees 1 for exactly 1, and
        // 0 for the rest.
        c.ui1_clr_flag1 = c.ui1_clr_flag1 == 1 ? 1 : 0;
        c.ui1_clr_flag2 = c.ui1_clr_flag2 == 1 ? 1 : 0;
        std::memcpy(p1, &c, sizeof c);
        return 0;
    }
    case 17: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        // after_drop supplies the number of dropped paragraphs, which the answer must leave out.
        // With the pen in paragraph 5 and two dropped, the host is told 3.
        AfterDrop a{};
        int32_t r = after_drop(t, &a);
        if (r != 0) return r;
        WGL_HTMGR_PARAG_LOCATION_T loc{};
        r = wgl_htmgr_get_pen_parag_location(&t.t_doc, &loc);
        if (r != 0) return r;
        const WGL_CC_PEN_LOC_T out{static_cast<uint16_t>(loc.ui2_parag - a.ui2_dropped_parags), loc.ui2_col};
        std::memcpy(p1, &out, sizeof out);
        return 0;
    }
    case 25:
    case 27: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        WGL_HTMGR_ATTR_T da{};
        (void)wgl_htmgr_get_attr(&t.t_doc, WGL_HTMGR_ATTR_INDENT | WGL_HTMGR_ATTR_TAB_SIZE, &da);
        // Both attributes are fetched in one call; the command number picks the one that is copied
        // out.
        const uint16_t v = n == 25 ? da.ui2_indent_spaces : static_cast<uint16_t>(da.i2_tab_size);
        std::memcpy(p1, &v, sizeof v);
        return 0;
    }
    case 29:
    case 31:
    case 35: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        const uint32_t v = n == 29 ? t.t_cur.ui4_scrl_time : n == 31 ? t.t_cur.ui4_stored_2 : t.t_cur.ui4_stored_1;
        std::memcpy(p1, &v, sizeof v);
        return 0;
    }
    case 54:
    case 55:
    case 57: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        AfterDrop a{};
        const int32_t r = after_drop(t, &a);
        if (r != 0) return r;
        const uint16_t v = n == 54 ? a.ui2_parags : n == 55 ? a.ui2_rows : a.ui2_top;
        std::memcpy(p1, &v, sizeof v);
        return 0;
    }
    case 56: {
        if (p2 == nullptr) return WGLR_INV_ARG;
        uint16_t v = 0;
        // Unlike in the other getters, the first parameter is the row number itself and the second
        // one is the output. The output is left untouched when the document refuses the row.
        const int32_t r = wgl_htmgr_get_row_length(&t.t_doc, static_cast<uint16_t>(word(p1)), &v);
        if (r == 0) std::memcpy(p2, &v, sizeof v);
        return r;
    }
    case 58: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        // Answers 0 whatever the state of the window.
        const uint16_t v = 0;
        std::memcpy(p1, &v, sizeof v);
        return 0;
    }
    default: return WGLR_INV_CMD;
    }
}

int32_t common_cmd(HANDLE_T h, uint32_t code, void *p1) {
    // The application's value is kept as 32 bits in ui4_tag. Setting it takes effect at once,
    // without the queue, so it may overtake caption commands posted earlier.
    if (code == WGL_CMD_COMMON_SET_APP_DATA || code == WGL_CMD_COMMON_GET_APP_DATA) {
        if (code == WGL_CMD_COMMON_GET_APP_DATA && p1 == nullptr) return WGLR_INV_ARG;
        Lock l(h);
        const int32_t r = l.take();
        if (r != 0) return r;
        if (code == WGL_CMD_COMMON_SET_APP_DATA)
            l->ui4_tag = word(p1);
        else
            std::memcpy(p1, &l->ui4_tag, sizeof l->ui4_tag);
        return 0;
    }
    // The codes of this range are accepted and have no effect on a caption window.
    if (code >= WGL_CMD_COMMON_SET_COLOR && code <= WGL_CMD_COMMON_GET_IMAGE) return 0;
    return WGLR_INV_CMD;
}

// Internal commands and the synchronous caption commands, in the caller's
// thread.
int32_t exec_sync(HANDLE_T h, uint32_t code, void *p1, void *p2) {
    // Answered before the lock is taken: the work of WGL_MSG_DESTROY is done by
    // wgl_cccore_destroy_cc, which wgl_cc_default_proc calls right after this.
    if (code == WGL_CC_CMD_INT_DESTROY) return 0;
    Lock l(h);
    int32_t r = l.take();
    if (r != 0) return r;
    const uint32_t n = code & 0x3FFu;
    switch (code) {
    case WGL_CC_CMD_INT_CREATE: return int_create(l);
    case WGL_CC_CMD_INT_PAINT: return int_paint(l, static_cast<HANDLE_T>(word(p1)), static_cast<uint16_t>(word(p2)));
    case WGL_CC_CMD_INT_SIZE: return int_size(l);
    case WGL_CC_CMD_INT_MOVE: return resize(l);
    case WGL_CC_CMD_INT_ENABLE: return int_enable(l, static_cast<uint8_t>(word(p1)));
    case WGL_CC_CMD_INT_PLACED:
        // The flag is set at creation and cleared here or by the queued form in exec_queued,
        // whichever comes first. A later placement command finds it cleared and gets
        // WGLR_INTERNAL.
        if ((l->ui2_render & WGL_CC_RF_UNPLACED) == 0) return WGLR_INTERNAL;
        l->ui2_render = static_cast<uint16_t>(l->ui2_render & ~WGL_CC_RF_UNPLACED);
        return 0;
    case WGL_CC_CMD_INT_CLR_CHG:
        if (p1 != nullptr) wgl_cvsst_update_clr_cfg(&l->t_cvsst, static_cast<const WGL_CANVAS_CLR_CFG_T *>(p1));
        return 0;
    default: break;
    }
    if (n == 59) {
        // core_exec takes this same lock in "cccore_thread", so it is given up before the queue is
        // touched. The lock has by then served its purpose: the handle was checked.
        l.release();
        return wgl_cccore_clear_queue();
    }
    if (is_sync_getter(n)) return sync_getter(*l, n, p1, p2);
    (void)r;
    return WGLR_INV_CMD;
}

int32_t exec_queued(Lock &l, const WGL_CCCORE_MSG_T &m);

// The executor of queued commands, in "cccore_thread".
int32_t core_exec(HANDLE_T h, const WGL_CCCORE_MSG_T *pt_msg) {
    // The handle is resolved when the command runs, not when it was posted. If the widget was
    // destroyed in between, take() fails and the command is dropped with WGLR_INV_HANDLE.
    Lock l(h);
    const int32_t r = l.take();
    if (r != 0) return r;
    return exec_queued(l, *pt_msg);
}

int32_t core_flash(HANDLE_T h) { return flash_tick(h); }

// The length must match exactly: a shorter payload would leave part of the record undefined, and a
// longer one belongs to another command.
bool payload_is(const WGL_CCCORE_MSG_T &m, size_t z) { return m.ui4_len == z; }

// Copies the record out because the payload is a plain byte array without the alignment of T. It
// reads sizeof(T) bytes whatever the message's length says, so payload_is has to be asked first.
template <class T>
T payload_as(const WGL_CCCORE_MSG_T &m) {
    T v;
    std::memcpy(&v, m.aui1_payload, sizeof v);
    return v;
}

int32_t exec_queued(Lock &l, const WGL_CCCORE_MSG_T &m) {
    Inst &t = *l;
    // The forwarded inset codes and the placement code are compared in full before the code is cut
    // to its low ten bits, which could otherwise match the number of a caption command.
    if (m.ui4_code == WGL_CC_CMD_FWD_BORDER || m.ui4_code == WGL_CC_CMD_FWD_CNT_INSET)
        return forward_inset(l, m.ui4_code, m.ui4_len != 0 ? m.aui1_payload : nullptr, m.ui4_len);
    if (m.ui4_code == WGL_CC_CMD_INT_PLACED) {
        if ((t.ui2_render & WGL_CC_RF_UNPLACED) == 0) return WGLR_INTERNAL;
        t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_UNPLACED);
        return 0;
    }
    const uint32_t n = m.ui4_code & 0x3FFu;
    switch (n) {
    case 0: {
        if (!payload_is(m, sizeof(WGL_CC_INFO_T))) return WGLR_INV_ARG;
        // The second parameter of the host's call arrives in q1 here, because the first one was
        // the record and became the payload. Command 9 does the same.
        return define_window(l, payload_as<WGL_CC_INFO_T>(m), (m.ui4_q1 & 0xFF) != 0);
    }
    case 1:
        if (!payload_is(m, sizeof(WGL_CC_FONT_SIZE_INFO_T))) return WGLR_INV_ARG;
        return font_and_size(l, payload_as<WGL_CC_FONT_SIZE_INFO_T>(m));
    case 2: return reset_window(l);
    case 4:
    case 5: return visibility(l, (m.ui4_q1 & 0xFF) != 0, (m.ui4_q2 & 0xFF) != 0);
    case 6: return set_rows_cols(l, static_cast<uint16_t>(m.ui4_q1), static_cast<uint16_t>(m.ui4_q2));
    case 7: return set_anchor(l, static_cast<uint16_t>(m.ui4_q1), static_cast<uint16_t>(m.ui4_q2));
    case 8: {
        const int32_t r = display_update(l, static_cast<uint8_t>(m.ui4_q1), false);
        // display_update can return positive values that are no errors; the queue is told just of
        // negative ones.
        return r < 0 ? r : 0;
    }
    case 9:
        if (!payload_is(m, sizeof(WGL_CC_WIN_ATTR_T))) return WGLR_INV_ARG;
        return set_win_attr_cmd(l, payload_as<WGL_CC_WIN_ATTR_T>(m), (m.ui4_q1 & 0xFF) != 0);
    case 22:
        // This is how _cccore_post_cmd sends a null override record: q1 is 1 and there is no
        // payload. All overrides are reset; the two masks are the full ranges that command 23
        // accepts.
        if (m.ui4_len == 0 && m.ui4_q1 == 1) {
            (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
            const int32_t r = reset_overrides(t, 0x7FF, 0x3FFF);
            changed(*l, true, true);
            const int32_t rl = relocate(l);
            // The window is relocated even when the overrides failed, since some may have changed
            // already. The first error is the one reported.
            return r != 0 ? r : rl;
        }
        if (!payload_is(m, sizeof(WGL_CC_OVRD_ATTR_T))) return WGLR_INV_ARG;
        {
            (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
            const int32_t r = set_overrides(t, payload_as<WGL_CC_OVRD_ATTR_T>(m));
            changed(*l, true, true);
            const int32_t rl = relocate(l);
            return r != 0 ? r : rl;
        }
    case 23: {
        (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
        // Like the null form of command 22, but for the overrides named by the two masks alone.
        const int32_t r = reset_overrides(t, static_cast<uint16_t>(m.ui4_q1), m.ui4_q2);
        changed(*l, true, true);
        const int32_t rl = relocate(l);
        return r != 0 ? r : rl;
    }
    case 52: {
        // The content is told about row room just when the option really changes, so repeating the
        // same value costs nothing. create_parts passes the starting value as b_row_room.
        const bool on = (m.ui4_q1 & 0xFF) != 0, has = (t.t_cur.ui4_opts & WGL_CC_OPT_SMTH_SCRL) != 0;
        if (on && !has) {
            t.t_cur.ui4_opts |= WGL_CC_OPT_SMTH_SCRL;
            (void)cnt_w(t, WGL_CNT_CC_SET_ROW_ROOM, 1);
        } else if (!on && has) {
            t.t_cur.ui4_opts &= ~WGL_CC_OPT_SMTH_SCRL;
            (void)cnt_w(t, WGL_CNT_CC_SET_ROW_ROOM, 0);
        }
        return 0;
    }
    case 53:
        // Refused for a window in 708 mode. The value itself, 0 to 4, was checked before posting.
        if ((t.ui2_mode & WGL_CC_MODE_708) != 0) return WGLR_INV_CMD;
        t.ui1_row_limit = static_cast<uint8_t>(m.ui4_q1);
        return 0;
    case 15:
    case 28:
    case 30:
    case 32:
    case 33:
    case 34:
    case 38:
    case 39:
    case 45:
    case 47:
    case 49:
    case 51: return 0;  // kept for hosts that send them; they change nothing
    // What has no case above ends here, such as the pen commands 11, 13 and 16 and the text
    // commands 36 and 37. Their payload lengths have not been looked at yet.
    default: return text_command(l, m);
    }
}

// The content's paint slot under the content record's signature: one update
// rectangle, or none for the whole window (the slot's all-zero rectangle).
int32_t cnt_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects, uint16_t) {
    static const GL_RECT_T kWhole{0, 0, 0, 0};
    return wgl_cc_cnt_def_paint(pv_inst, h_gc, nullptr, ui4_rects > 0 && pt_rects != nullptr ? pt_rects : &kWhole);
}

}  // namespace

extern "C" {

// Either output may be null. Pointer and count are read under one hold of the lock, so they belong
// to the same table even if another init runs meanwhile.
void wgl_cc_font_reg_table(const WGL_CC_FONT_REG_TBL_T **ppt_tbl, uint16_t *pui2_num) {
    std::lock_guard<std::mutex> g(g_init_mu);
    if (ppt_tbl != nullptr) *ppt_tbl = g_pt_fonts != nullptr ? g_pt_fonts->pt_tbl : nullptr;
    if (pui2_num != nullptr) *pui2_num = g_pt_fonts != nullptr ? g_pt_fonts->ui2_num : 0;
}

// Brings up the caption core step by step and stops at the first error, leaving the steps before
// it done. A repeated call reuses the partitions that exist and puts a new font table in front of
// the old one.
TVMW_API int32_t x_wgl_cc_init(uint32_t ui4_what, const WGL_CC_INIT_T *pt_init) {
    if (pt_init == nullptr) return WGLR_INV_ARG;
    const uint32_t f = pt_init->ui4_flags;
    if (f >= WGL_CC_INIT_FLAG_LIMIT || (f & WGL_CC_INIT_FLAG_REQUIRED) != WGL_CC_INIT_FLAG_REQUIRED)
        return WGLR_INV_ARG;
    int32_t r = 0;
    if ((ui4_what & WGL_CC_INIT_WIDGET) != 0) {
        // Registration receives the address of this record, so it has static storage and outlives
        // the call.
        static constexpr WGL_WIDGET_INTF_T kIntf = WidgetIntf()
                                                       .inst_create(wgl_cc_inst_create)
                                                       .inst_destroy(wgl_cc_inst_destroy)
                                                       .default_proc(wgl_cc_default_proc)
                                                       .flags(0);
        if ((r = wgl_register_comp_intf(WGL_WIDGET_TYPE_CC, &kIntf)) != 0) return r;
    }
    if ((ui4_what & WGL_CC_INIT_CONTENT) != 0) {
        static constexpr WGL_CONTENT_INTF_T kCnt = ContentIntf()
                                                       .inst_create(wgl_cc_cnt_def_inst_create)
                                                       .inst_destroy(wgl_cc_cnt_def_inst_destroy)
                                                       .cmd_proc(wgl_cc_cnt_def_cmd_proc)
                                                       .paint(cnt_paint);
        if ((r = wgl_register_content_intf(WGL_CONTENT_TYPE_CC_DEF, &kCnt)) != 0) return r;
        if ((r = x_wgl_cc_cnt_def_init()) != 0) return r;
    }
    if ((r = wgl_cc_pur_sys_init()) != 0) return r;
    {
        // The lock has a scope of its own because g_init_mu is taken again below, and a std::mutex
        // must not be locked twice by one thread.
        std::lock_guard<std::mutex> g(g_init_mu);
        if (g_h_cobj == NULL_HANDLE) {
            // The area is remembered even if creating the partition then fails, so the next init
            // tries again with the same memory instead of allocating more.
            if (g_pv_cobj_area == nullptr) g_pv_cobj_area = x_mem_alloc(kCobjBlocks * kCobjBlock);
            if (g_pv_cobj_area == nullptr) return WGLR_OUT_OF_MEMORY;
            HANDLE_T h = NULL_HANDLE;
            if ((r = x_mem_part_create(&h, "cobj", g_pv_cobj_area, kCobjBlocks * kCobjBlock, kCobjBlock)) < 0) return r;
            g_h_cobj = h;
        }
    }
    if ((r = x_wgl_htmgr_init()) != 0) return r;
    // Larger sizes are clamped, not cut to 16 bits: 70000 becomes 65535, where a plain cast would
    // give 4464.
    const auto mw = static_cast<uint16_t>(std::min<uint32_t>(pt_init->ui4_max_width, 0xFFFFu));
    const auto mh = static_cast<uint16_t>(std::min<uint32_t>(pt_init->ui4_max_height, 0xFFFFu));
    if ((r = wgl_cccore_init(mw, mh, pt_init->e_clr_mode, (f & WGL_CC_INIT_FLAG_POOL) != 0 ? 1 : 0)) != 0) return r;
    // The executor is installed when the partitions, the document manager and the core are ready,
    // since a queued command may use any of them.
    wgl_cccore_set_exec(core_exec, core_flash);
    std::lock_guard<std::mutex> g(g_init_mu);
    return build_font_table(pt_init->pt_families);
}

// Builds an instance from the host's create record, which z_create_param points to. On success the
// caller owns *ppv_inst and ends it with wgl_cc_inst_destroy; on failure *ppv_inst stays null, and
// what was built is undone.
int32_t wgl_cc_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    if (ppv_inst == nullptr || pt_info == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    if (pt_info->z_create_param == 0 || pt_info->pt_rect == nullptr) return WGLR_INV_ARG;
    WGL_CC_CREATE_INFO_T ci;
    std::memcpy(&ci, reinterpret_cast<const void *>(pt_info->z_create_param), sizeof ci);
    const GL_RECT_T &rc = *pt_info->pt_rect;
    // An empty rectangle is allowed, an inverted one is not. The differences are taken in 64 bits:
    // from -2000000000 to 2000000000 they give 4000000000, which does not fit the 32-bit width
    // used later.
    if (rc.i4_right < rc.i4_left || rc.i4_bottom < rc.i4_top ||
        static_cast<int64_t>(rc.i4_right) - rc.i4_left > INT32_MAX ||
        static_cast<int64_t>(rc.i4_bottom) - rc.i4_top > INT32_MAX)
        return WGLR_INV_ARG;
    const WGL_CANVAS_INFO_T cinfo{pt_info->ui4_canvas_width, pt_info->ui4_canvas_height,   pt_info->e_canvas_clr_mode,
                                  pt_info->t_canvas_color,   pt_info->b_canvas_fixed_size, pt_info->h_canvas};
    if (!create_data_ok(ci) || wgl_cccore_check_canvas_status(&cinfo, pt_info->h_canvas_palette) == 0)
        return WGLR_INV_ARG;
    uint8_t heap = 0;
    auto *t = static_cast<Inst *>(part_or_heap(sizeof(Inst), &heap));
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memset(t, 0, sizeof *t);
    // Stored after the memset, which would erase it.
    t->b_from_heap = heap;
    const WGL_CC_INFO_T &d = ci.t_info;
    t->ui2_state = WGL_CC_ST_ENABLED | ((d.ui2_flag & WGL_CC_INFO_FLAG_VISIBLE) != 0 ? WGL_CC_ST_SHOWN : 0);
    t->ui2_render = WGL_CC_RF_UNPLACED | WGL_CC_RF_CHANGED | WGL_CC_RF_ALL;
    t->ui2_mode = (d.ui2_flag & WGL_CC_STD_MASK) != WGL_CC_STD_EIA608 ? WGL_CC_MODE_708 : 0;
    wgl_cvsst_update(&t->t_cvsst, &cinfo, pt_info->h_canvas_palette);
    t->h_canvas = pt_info->h_canvas;
    uint16_t sw = 0, sh = 0;
    wgl_cccore_get_sys_max_cc_size(&sw, &sh);
    // The smaller of the system's limit and the window's own counts: 1920 and 1280 give 1280. The
    // available size starts equal to this maximum.
    t->ui2_max_w = t->ui2_avail_w = std::min(sw, ci.ui2_max_width);
    t->ui2_max_h = t->ui2_avail_h = std::min(sh, ci.ui2_max_height);
    wgl_frlm_init(&t->t_frlm);
    // The font list must be initialised, and given its table, before lookup_pen_font searches it.
    // An unregistered style id is no error; the list then works without a table.
    if (const WGL_CC_FONT_REG_TBL_T *e = find_style(ci.ui4_font_style_id))
        wgl_frlm_set_font_reg_table(&t->t_frlm, e->pt_recs, e->ui2_num);
    window_from_info(t->t_cur, d);
    t->t_cur.ui4_stored_1 = ci.ui4_stored_1;
    t->t_cur.ui4_stored_2 = ci.ui4_stored_2;
    t->t_cur.ui4_scrl_time = WGL_CC_SCRL_TIME_MS;
    t->t_cur.ui2_tab_size = ci.ui2_tab_size;
    // Copied after the stored values, the scroll time and the tab size are filled in, so that the
    // defaults include them. Anything set between here and the end of creation would be missing
    // from t_def.
    t->t_def = t->t_cur;
    HANDLE_T h_font = NULL_HANDLE;
    int32_t r = lookup_pen_font(*t, t->t_cur.t_pen_font, &h_font);
    if (r == 0) r = create_parts(*t, *pt_info, ci, h_font);
    if (r != 0) {
        // create_parts has already undone its own parts, which leaves the font list and the
        // memory. Calling destroy_parts as well would destroy the font list twice.
        wgl_frlm_destroy(&t->t_frlm);
        free_inst(t);
        return r;
    }
    // Overrides are applied once all parts exist, so a failure here needs the full destroy_parts,
    // which takes the font list with it.
    if (ci.t_ovrd.ui2_flag != 0 || ci.t_ovrd.ui4_mask != 0) {
        r = set_overrides(*t, ci.t_ovrd);
        if (r != 0) {
            destroy_parts(*t);
            free_inst(t);
            return r;
        }
    }
    *ppv_inst = t;
    return 0;
}

int32_t wgl_cc_inst_destroy(void *pv_inst) {
    auto *t = static_cast<Inst *>(pv_inst);
    if (t == nullptr) return 0;
    destroy_parts(*t);
    free_inst(t);
    return 0;
}

int32_t wgl_cc_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    switch (ui4_msg) {
    case WGL_MSG_PAINT: return wgl_cc_exec_proc(h_widget, WGL_CC_CMD_INT_PAINT, pv_param1, pv_param2);
    case WGL_MSG_ACTIVATE: return 0;
    case WGL_MSG_MOVE: return wgl_cc_exec_proc(h_widget, WGL_CC_CMD_INT_MOVE, pv_param1, pv_param2);
    case WGL_MSG_SIZE: return wgl_cc_exec_proc(h_widget, WGL_CC_CMD_INT_SIZE, pv_param1, pv_param2);
    case WGL_MSG_ENABLE: return wgl_cc_exec_proc(h_widget, WGL_CC_CMD_INT_ENABLE, pv_param1, pv_param2);
    // A command message carries the code in its first parameter and a record with the two real
    // parameters in its second. A null record stands for two null parameters.
    case WGL_MSG_COMMAND: {
        void *w[2] = {nullptr, nullptr};
        if (pv_param2 != nullptr) {
            const auto *p = static_cast<const WGL_CMD_PARAM_T *>(pv_param2);
            w[0] = p->pv_param1;
            w[1] = p->pv_param2;
        }
        return _cccore_post_cmd(h_widget, word(pv_param1), w[0], w[1]);
    }
    case WGL_MSG_CREATE: {
        (void)wgl_cccore_create_cc(h_widget);
        return wgl_cc_exec_proc(h_widget, WGL_CC_CMD_INT_CREATE, pv_param1, pv_param2);
    }
    case WGL_MSG_DESTROY: {
        // Both steps run whatever the first one returns, and an error of the core takes precedence
        // over that of the command.
        const int32_t r = wgl_cc_exec_proc(h_widget, WGL_CC_CMD_INT_DESTROY, pv_param1, pv_param2);
        const int32_t d = wgl_cccore_destroy_cc(h_widget);
        return d != 0 ? d : r;
    }
    case WGL_MSG_CANVAS_COLOR: return wgl_cc_exec_proc(h_widget, WGL_CC_CMD_INT_CLR_CHG, pv_param1, pv_param2);
    default: return WGLR_UNHANDLED_MSG;
    }
}

// Runs a command in the caller's thread, routed by its top bits: 0x40000000 goes to the content,
// 0x20000000 to the border. Content is tested first, so a code with both bits goes there. The rest
// must start with 0x1 and is split by owner.
int32_t wgl_cc_exec_proc(HANDLE_T h_widget, uint32_t ui4_code, void *pv_param1, void *pv_param2) {
    if ((ui4_code & 0x40000000u) != 0) {
        Lock l(h_widget);
        const int32_t r = l.take();
        if (r != 0) return r;
        return cnt(*l, ui4_code, pv_param1, pv_param2);
    }
    if ((ui4_code & 0x20000000u) != 0) {
        Lock l(h_widget);
        const int32_t r = l.take();
        if (r != 0) return r;
        return bdr(*l, ui4_code, pv_param1, pv_param2);
    }
    if ((ui4_code & 0xF0000000u) != 0x10000000u) return WGLR_INV_CMD;
    // Bits 10 to 18 name the owner and the low ten bits the command. Caption command 5 is
    // 0x10001C05: owner 7, number 5.
    const uint32_t owner = (ui4_code >> 10) & 0x1FFu;
    if (owner == WGL_CMD_COMMON_OWNER) return common_cmd(h_widget, ui4_code, pv_param1);
    if (owner != 7) return WGLR_INV_CMD;
    return exec_sync(h_widget, ui4_code, pv_param1, pv_param2);
}

// Entry point for the host's commands: checks the parameters in the caller's thread, then queues
// the command or, for getters and commands of other owners, runs it at once. An error returned
// here is one of checking or posting; the result of a queued command comes later, in
// "cccore_thread".
int32_t _cccore_post_cmd(HANDLE_T h_widget, uint32_t ui4_code, void *pv_param1, void *pv_param2) {
    const void *p1 = pv_param1;
    const uint32_t ui4_p1 = word(pv_param1), ui4_p2 = word(pv_param2);
    // Tested ahead of the routing below because these two go through the queue, where exec_queued
    // hands them to forward_inset. A non-null parameter must point to 16 readable bytes.
    if (ui4_code == WGL_CC_CMD_FWD_BORDER || ui4_code == WGL_CC_CMD_FWD_CNT_INSET)
        return post(h_widget, ui4_code, 0, 0, p1, p1 != nullptr ? 16 : 0, kPriNormal);
    // Content, border and common commands, and what is no caption command.
    if ((ui4_code & 0xF0000000u) != 0x10000000u || ((ui4_code >> 10) & 0x1FFu) != 7)
        return wgl_cc_exec_proc(h_widget, ui4_code, pv_param1, pv_param2);
    const uint32_t n = ui4_code & 0x3FFu;
    if (n > 59) return WGLR_INV_CMD;
    if (is_sync_getter(n)) return wgl_cc_exec_proc(h_widget, ui4_code, pv_param1, pv_param2);
    // Small parameters are cut to their width, so stray high bits do not count: 0x12345 gives the
    // byte 0x45 and the word 0x2345.
    const uint32_t b1 = ui4_p1 & 0xFF, b2 = ui4_p2 & 0xFF, w1 = ui4_p1 & 0xFFFF, w2 = ui4_p2 & 0xFFFF;
    switch (n) {
    case 0:
        if (p1 == nullptr || wgl_cc_check_valid_cc_info(static_cast<const WGL_CC_INFO_T *>(p1)) == 0)
            return WGLR_INV_ARG;
        return post(h_widget, ui4_code, b2, 0, p1, sizeof(WGL_CC_INFO_T), kPriNormal);
    case 1: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        // The limits are checked on a copy and that copy is posted, so what was checked is what
        // gets queued.
        WGL_CC_FONT_SIZE_INFO_T fs;
        std::memcpy(&fs, p1, sizeof fs);
        if (fs.ui2_max_width == 0 || fs.ui2_max_height == 0) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, 0, 0, &fs, sizeof fs, kPriNormal);
    }
    case 3: return post(h_widget, ui4_code, 0, 0, nullptr, 0, kPriDestroy);
    case 4:
    case 5: return post(h_widget, ui4_code, b1, b2, nullptr, 0, kPriNormal);
    case 6:
    case 7: return post(h_widget, ui4_code, w1, w2, nullptr, 0, kPriNormal);
    case 8:
        // The whole word is compared, not its low byte, so 0x100 is refused and does not pass as
        // 0.
        if (ui4_p1 > 2) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, ui4_p1, 0, nullptr, 0, kPriNormal);
    case 9:
        if (p1 == nullptr || wgl_cc_check_valid_win_attr(static_cast<const WGL_CC_WIN_ATTR_T *>(p1)) == 0)
            return WGLR_INV_ARG;
        return post(h_widget, ui4_code, b2, 0, p1, sizeof(WGL_CC_WIN_ATTR_T), kPriNormal);
    case 11:
        if (p1 == nullptr || wgl_cc_check_valid_pen_font(static_cast<const WGL_CC_PEN_FONT_T *>(p1)) == 0)
            return WGLR_INV_ARG;
        return post(h_widget, ui4_code, 0, 0, p1, sizeof(WGL_CC_PEN_FONT_T), kPriNormal);
    case 13:
        if (p1 == nullptr) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, 0, 0, p1, sizeof(WGL_HTMGR_PEN_COLOR_T), kPriNormal);
    case 15:
    case 16:
        if (b2 < 3 || b2 > 6 || p1 == nullptr) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, b2, 0, p1, 4, kPriNormal);
    case 18:
        if (b2 != 1 && (b2 < 3 || b2 > 6)) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, w1, b2, nullptr, 0, kPriNormal);
    case 19:
        if (b2 != 1 && b2 != 2) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, w1, b2, nullptr, 0, kPriNormal);
    case 20:
        if (b2 < 4 || b2 > 6) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, b1, b2, nullptr, 0, kPriNormal);
    case 21: return post(h_widget, ui4_code, b1, 0, nullptr, 0, kPriNormal);
    case 22:
        // A null record is a request to drop all overrides. The 1 in q1 distinguishes it from a
        // message that carries a record, which has 0 there.
        if (p1 == nullptr) return post(h_widget, ui4_code, 1, 0, nullptr, 0, kPriNormal);
        if (wgl_cc_check_valid_ovrd_attr(static_cast<const WGL_CC_OVRD_ATTR_T *>(p1)) == 0) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, 0, 0, p1, sizeof(WGL_CC_OVRD_ATTR_T), kPriNormal);
    case 23:
        // Eleven bits are allowed in the first mask and fourteen in the second, the same ranges
        // that the full reset in exec_queued uses.
        if ((ui4_p1 & 0xF800u) != 0 || ui4_p2 > 0x3FFFu) return WGLR_INV_ARG;
        // With both masks empty there is nothing to reset. Posting it would still mark the whole
        // window as changed and relocate it.
        if (w1 == 0 && ui4_p2 == 0) return 0;
        return post(h_widget, ui4_code, w1, ui4_p2, nullptr, 0, kPriNormal);
    case 24:
    case 26:
    case 48: return post(h_widget, ui4_code, w1, 0, nullptr, 0, kPriNormal);
    case 28:
    case 30:
    case 34:
    case 45:
    case 47: return post(h_widget, ui4_code, ui4_p1, 0, nullptr, 0, kPriNormal);
    case 36:
    case 37:
        if (p1 == nullptr) return WGLR_INV_ARG;
        if (w2 == 0) return 0;
        // The count is in 16-bit units and travels in q1, while the payload length is in bytes: 5
        // units make 10 bytes. An empty text was answered above without a message.
        return post(h_widget, ui4_code, w2, 0, p1, 2u * w2, kPriNormal);
    case 38:
        if (b1 < 1 || b1 > 4) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, ui4_p1, 0, nullptr, 0, kPriNormal);
    case 40: return post(h_widget, ui4_code, w1, w2, nullptr, 0, kPriNormal);
    case 42:
        if (ui4_p1 > 3) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, ui4_p1, 0, nullptr, 0, kPriNormal);
    // This command and 53 go out with high priority, so a host should not count on their running
    // after the normal commands it posted before them.
    case 52: return post(h_widget, ui4_code, b1, 0, nullptr, 0, kPriHigh);
    case 53:
        if (b1 > 4) return WGLR_INV_ARG;
        return post(h_widget, ui4_code, b1, 0, nullptr, 0, kPriHigh);
    case 2:
    case 32:
    case 33:
    case 39:
    case 41:
    case 43:
    case 44:
    case 46:
    case 49:
    case 50:
    case 51: return post(h_widget, ui4_code, 0, 0, nullptr, 0, kPriNormal);
    // Each number up to 59 is either a getter or has a case above. This line catches a number that
    // is added later to neither.
    default: return WGLR_INV_CMD;
    }
}

}  // extern "C"
