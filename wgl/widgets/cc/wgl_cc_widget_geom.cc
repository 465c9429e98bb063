// The caption window's place on the screen: the rectangle that its anchor,
// rows and columns, border and insets give, the window attributes, the
// border and its colour, the font table and maximum size, and what the
// widget does when the framework creates, moves, resizes or enables it.
// Every call that can re-enter the framework (move, show, repaint) is made
// with the instance lock let go (Lock::unlocked).
#include <algorithm>
#include <cstring>

#include "wgl/widgets/cc/wgl_cc_widget.h"
#include "x_timer.h"
#include "x_wgl.h"

namespace tvmw::wgl::cc {

namespace {

// Compares the colours byte by byte over the whole structure.
bool same(const GL_COLOR_T &a, const GL_COLOR_T &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Holds the border's insets in b and the content's in c. Both start at zero, so a part that
// supplies none adds nothing to the window size.
struct Insets {
    WGL_INSET_T b{0, 0, 0, 0};
    WGL_CC_CNT_INSET_T c{0, 0, 0, 0};
};

Insets insets(Inst &t) {
    Insets i;
    (void)bdr(t, WGL_CMD_GL_GET_INSET, &i.b);
    (void)cnt(t, WGL_CNT_CC_GET_CNT_INSET, &i.c);
    return i;
}

// The document's effective font, or the pen's font as long as no effective one is set.
HANDLE_T eff_font(const Inst &t) {
    return t.t_doc.h_eff_font != NULL_HANDLE ? t.t_doc.h_eff_font : t.t_doc.t_pen_attr.h_font;
}

}  // namespace

// Types 0 to 5 index the table; a larger value gives no border instead of reading past the end.
uint32_t border_map(uint8_t ui1_type) {
    static const uint32_t kMap[6] = {WGL_BORDER_NULL,    WGL_BORDER_RAISED,           WGL_BORDER_DEPRESSED,
                                     WGL_BORDER_UNIFORM, WGL_BORDER_DROP_SHADOW_LEFT, WGL_BORDER_DROP_SHADOW_RIGHT};
    return ui1_type < 6 ? kMap[ui1_type] : WGL_BORDER_NULL;
}

uint8_t eff_border_type(const Inst &t) {
    return (t.t_ovrd.ui2_flag & WGL_CC_OVRD_BORDER_TYPE) != 0 ? t.t_ovrd.ui1_border_type : t.t_cur.ui1_border_type;
}

// A full override replaces the colour. Otherwise alpha and RGB are overridden separately by the
// mask: with the alpha bit alone, an incoming alpha of 255 becomes the override's 128 while red,
// green and blue stay as they came.
GL_COLOR_T eff_border_colour(const Inst &t, const GL_COLOR_T &clr) {
    const WGL_CC_OVRD_ATTR_T &o = t.t_ovrd;
    if ((o.ui2_flag & WGL_CC_OVRD_BORDER_CLR) != 0) return o.t_clr_border;
    GL_COLOR_T c = clr;
    if ((o.ui4_mask & WGL_CC_OVRD_MASK_BORDER_A) != 0) c.a = o.t_clr_border.a;
    if ((o.ui4_mask & WGL_CC_OVRD_MASK_BORDER_RGB) != 0) {
        c.u1.r = o.t_clr_border.u1.r;
        c.u2.g = o.t_clr_border.u2.g;
        c.u3.b = o.t_clr_border.u3.b;
    }
    return c;
}

int32_t set_border_colour(Inst &t, const GL_COLOR_T &clr) {
    // Without a border object there is nothing to colour, and that counts as success.
    if (t.pv_bdr == nullptr) return 0;
    GL_COLOR_T c{};
    int32_t r = wgl_cc_util_convert_argb_clr_to_canvas_clr(&t.t_cvsst, 0, &clr, nullptr, &c);
    if (r != 0) return r;
    WGL_COLOR_INFO_T ci{};
    ci.ui4_kind = WGL_COLOR_SET_BASIC;
    ci.at_color[0] = ci.at_color[1] = c;
    // The uniform border, type 3, takes its colour in the background role and the other types in
    // the foreground role. set_border_type makes the same choice.
    const uint32_t role = eff_border_type(t) == 3 ? WGL_CLR_BDR_BK : WGL_CLR_BDR_FG;
    r = bdr(t, WGL_CMD_GL_SET_BDR_COLOR, as_ptr(role), &ci);
    changed(t, true, true);
    return r;
}

// Replaces the border object. The new one is created before the old one is destroyed, so a failed
// query or creation leaves the old border working. A null colour pointer installs the border
// without colouring it.
int32_t set_border_type(Inst &t, uint8_t ui1_type, const GL_COLOR_T *pt_clr) {
    const uint32_t ft = border_map(ui1_type);
    WGL_BORDER_INTF_T intf{};
    int32_t r = wgl_query_border_intf(ft, &intf);
    if (r != WGLR_OK) return r;
    void *pv = nullptr;
    // A border kind without a create function yields no object. pv_bdr then becomes null, and
    // painting and sizing skip the border.
    if (intf.pf_inst_create != nullptr) {
        WGL_BDR_CREATE_INFO_T bi{static_cast<uint32_t>(t.t_rc_local.i4_right),
                                 static_cast<uint32_t>(t.t_rc_local.i4_bottom), 3, &t.t_cvsst};
        if ((r = intf.pf_inst_create(&pv, &bi)) != 0) return r;
    }
    if (t.pv_bdr != nullptr && t.t_bdr_intf.pf_inst_destroy != nullptr) (void)t.t_bdr_intf.pf_inst_destroy(t.pv_bdr);
    t.t_bdr_intf = intf;
    t.pv_bdr = pv;
    changed(t, true, true);
    if (pv == nullptr || pt_clr == nullptr) return 0;
    GL_COLOR_T c{};
    // The new border is already in place here, so an error from now on concerns its colour and not
    // its type.
    if ((r = wgl_cc_util_convert_argb_clr_to_canvas_clr(&t.t_cvsst, 0, pt_clr, nullptr, &c)) != 0) return r;
    if (ft == WGL_BORDER_DROP_SHADOW_LEFT) (void)bdr(t, WGL_CMD_BDR_DPS_LEFT_SET_ALPHA, as_ptr(0xFF));
    if (ft == WGL_BORDER_DROP_SHADOW_RIGHT) (void)bdr(t, WGL_CMD_BDR_DPS_RIGHT_SET_ALPHA, as_ptr(0xFF));
    WGL_COLOR_INFO_T ci{};
    ci.ui4_kind = WGL_COLOR_SET_BASIC;
    ci.at_color[0] = ci.at_color[1] = c;
    return bdr(t, WGL_CMD_GL_SET_BDR_COLOR, as_ptr(ui1_type == 3 ? WGL_CLR_BDR_BK : WGL_CLR_BDR_FG), &ci);
}

// Takes the parent's size, or the canvas size when there is no parent. Nothing is returned, so
// callers must test l.get() afterwards to learn whether the instance survived the unlocked calls.
void available_size(Lock &l) {
    GL_RECT_T rc{};
    const HANDLE_T parent = l->h_parent;
    int32_t r = WGLR_INV_HANDLE;
    uint32_t w = 0, h = 0;
    if (parent != NULL_HANDLE) {
        r = l.unlocked([&] { return x_wgl_get_coords(parent, 0, &rc); });
        if (l.get() == nullptr) return;
        w = static_cast<uint32_t>(rc.i4_right - rc.i4_left);
        h = static_cast<uint32_t>(rc.i4_bottom - rc.i4_top);
    } else {
        WGL_CANVAS_INFO_T ci{};
        const HANDLE_T cv = l->h_canvas, self = l.handle();
        r = l.unlocked([&] { return x_wgl_get_canvas_info(cv, self, &ci); });
        if (l.get() == nullptr) return;
        w = ci.ui4_width;
        h = ci.ui4_height;
    }
    // If the size cannot be read, the window's own maximum stands in for it.
    if (r != WGLR_OK) {
        w = l->ui2_max_w;
        h = l->ui2_max_h;
    }
    // The fields hold 16 bits, so the size is capped instead of wrapping: 70000 is stored as
    // 65535.
    l->ui2_avail_w = static_cast<uint16_t>(std::min<uint32_t>(w, 0xFFFFu));
    l->ui2_avail_h = static_cast<uint16_t>(std::min<uint32_t>(h, 0xFFFFu));
}

// The window rectangle in parent coordinates for a text size W x H (both 0
// or less: the rows and columns decide).
int32_t window_rect(Lock &l, int32_t i4_w, int32_t i4_h, GL_RECT_T *pt_out) {
    // Works in three stages: the text size, the text position from the anchor, then the frame of
    // insets around it. It stays under the lock and changes nothing in the widget, so the result
    // still has to be passed to x_wgl_move.
    Inst &t = *l;
    const Insets in = insets(t);
    // The sums are done in 64 bits, so large sizes and insets cannot overflow before the limits
    // are applied.
    int64_t W = i4_w, H = i4_h;
    WGL_CC_CNT_NEED_T need{t.t_cur.ui2_rows, t.t_cur.ui2_cols, eff_font(t)};
    // When just one dimension is given, the content is asked for the other alone; the given one is
    // kept.
    if (W <= 0 && H <= 0) {
        WGL_CC_CNT_NEED_OUT_T o{};
        const int32_t r = cnt(t, WGL_CNT_CC_GET_NEED_SIZE, &need, &o);
        if (r != 0) return r;
        W = o.i4_need_w;
        H = o.i4_need_h;
    } else if (H <= 0) {
        WGL_CC_CNT_NEED_ONE_T o{};
        const int32_t r = cnt(t, WGL_CNT_CC_GET_NEED_HEIGHT, &need, &o);
        if (r != 0) return r;
        H = o.i4_need;
    } else if (W <= 0) {
        WGL_CC_CNT_NEED_ONE_T o{};
        const int32_t r = cnt(t, WGL_CNT_CC_GET_NEED_WIDTH, &need, &o);
        if (r != 0) return r;
        W = o.i4_need;
    }
    const int64_t mw = t.ui2_max_w, mh = t.ui2_max_h;
    W = std::min(W, mw);
    H = std::min(H, mh);
    const int64_t hx = int64_t{in.b.i4_left} + in.b.i4_right + in.c.i4_left + in.c.i4_right;
    const int64_t vx = int64_t{in.b.i4_top} + in.b.i4_bottom + in.c.i4_top + in.c.i4_bottom;
    // Insets wider than the maximum leave no text width: 0, never less.
    if (mw < W + hx) W = std::max<int64_t>(0, mw - hx);
    if (mh < H + vx) H = std::max<int64_t>(0, mh - vx);
    if (t.t_cur.ui1_anchor > 8) return WGLR_INTERNAL;
    // The anchor numbers a grid of three by three, row by row: 7 gives column 1 and row 2, the
    // bottom centre. Values above 8 have been refused just before.
    const int c = t.t_cur.ui1_anchor % 3, rr = t.t_cur.ui1_anchor / 3;
    // The anchor places the text area, not the frame. With a centred column, anchor 400 and width
    // 200 give x = 300; with the bottom row, anchor 500 and height 100 give y = 400.
    int64_t x = int64_t{t.t_cur.ui2_anchor_h} - (c == 0 ? 0 : c == 1 ? W / 2 : W);
    int64_t y = int64_t{t.t_cur.ui2_anchor_v} - (rr == 0 ? 0 : rr == 1 ? H / 2 : H);
    const int64_t aw = t.ui2_avail_w, ah = t.ui2_avail_h;
    // Text that sticks out on the right or bottom is pushed back: x 500 and width 200 in 640
    // available become x 440.
    if (x + W > aw) x = aw - W;
    if (y + H > ah) y = ah - H;
    // This comes after the push back from the right and bottom, so text larger than the available
    // area starts at 0 and overflows at the far side.
    x = std::max<int64_t>(0, x);
    y = std::max<int64_t>(0, y);
    int64_t L = x - in.b.i4_left - in.c.i4_left, T = y - in.b.i4_top - in.c.i4_top;
    int64_t R = x + W + in.c.i4_right + in.b.i4_right, B = y + H + in.c.i4_bottom + in.b.i4_bottom;
    const int64_t fw = R - L, fh = B - T;
    // The insets can carry the frame past the left edge even when the text is inside. With x 5 and
    // left insets of 10, L is -5 and the frame moves to 0. A frame wider than the available area
    // keeps its negative edge.
    if (L < 0 && fw <= aw) {
        L = 0;
        R = fw;
    }
    if (T < 0 && fh <= ah) {
        T = 0;
        B = fh;
    }
    // Outside 708 mode the horizontal anchor is overruled and the frame is centred: 300 wide in
    // 640 gives L 170 and R 470. The vertical position still follows the anchor.
    if ((t.ui2_mode & WGL_CC_MODE_708) == 0 && fw <= aw) {
        L = (aw - fw) / 2;
        R = L + fw;
    }
    *pt_out =
        GL_RECT_T{static_cast<int32_t>(L), static_cast<int32_t>(T), static_cast<int32_t>(R), static_cast<int32_t>(B)};
    return 0;
}

// Passing 0 by 0 lets the rows and columns decide the size. The move runs unlocked, so callers
// must test l.get() before touching the instance again.
int32_t relocate(Lock &l) {
    GL_RECT_T rc{};
    const int32_t r = window_rect(l, 0, 0, &rc);
    if (r != 0) return r;
    const HANDLE_T h = l.handle();
    return l.unlocked([&] { return x_wgl_move(h, &rc, 1); });
}

// Takes over the rectangle that the framework holds for the window. The order matters: the border
// learns its size before it is asked for insets, the content gets those insets with its rectangle,
// and the document width follows from the size the content returns.
int32_t resize(Lock &l) {
    GL_RECT_T abs{};
    const HANDLE_T h = l.handle();
    int32_t r = l.unlocked([&] { return x_wgl_get_coords(h, 2, &abs); });
    if (l.get() == nullptr) return r;
    if (r != WGLR_OK) return r;
    Inst &t = *l;
    const int32_t w = abs.i4_right - abs.i4_left, hh = abs.i4_bottom - abs.i4_top;
    t.t_rc_local = GL_RECT_T{0, 0, w, hh};
    WGL_INSET_T ins{0, 0, 0, 0};
    if (t.pv_bdr != nullptr) {
        (void)bdr(t, WGL_CMD_GL_SET_SIZE, as_ptr(static_cast<uint32_t>(w)), as_ptr(static_cast<uint32_t>(hh)));
        (void)bdr(t, WGL_CMD_GL_GET_INSET, &ins);
    }
    WGL_CC_CNT_RECT_INFO_T ri{abs, ins.i4_left, ins.i4_right, ins.i4_top, ins.i4_bottom};
    WGL_CC_CNT_SIZE_T sz{};
    r = cnt(t, WGL_CNT_CC_SET_RECT, &ri, &sz);
    if (r != 0) return r;
    int32_t pad = 0;
    (void)cnt(t, WGL_CNT_CC_GET_SIDE_MARGIN, &pad);
    // The margin comes off on both sides: a width of 320 with a margin of 8 leaves 304. Very
    // narrow windows end at 0.
    const int32_t vp = std::max(0, sz.i4_width - 2 * pad);
    // The document is given a width only when it differs, so a plain move does not lay out the
    // text again.
    if (vp != t.t_doc.i4_vp_width) {
        (void)wgl_htmgr_set_viewport_width(&t.t_doc, vp);
        changed(t, true, true);
    }
    // A new width can change the number of rows, so the top row is brought back into range last.
    return cnt(t, WGL_CNT_CC_CLAMP_TOP_ROW);
}

int32_t int_create(Lock &l) {
    // Stays null when the parent query does not fill it in, and available_size then falls back to
    // the canvas.
    HANDLE_T parent = NULL_HANDLE;
    const HANDLE_T h = l.handle();
    (void)l.unlocked([&] { return x_wgl_get_parent(h, &parent); });
    if (l.get() == nullptr) return WGLR_INV_HANDLE;
    l->h_widget = h;
    l->h_parent = parent;
    changed(*l, true, true);
    // The available size must be known before window_rect, which pushes the window back inside it.
    available_size(l);
    if (l.get() == nullptr) return WGLR_INV_HANDLE;
    GL_RECT_T rc{};
    int32_t r = window_rect(l, 0, 0, &rc);
    if (r != 0) return r;
    const bool shown = (l->ui2_state & WGL_CC_ST_SHOWN) != 0;
    // Move and show share one unlocked stretch. The show is made even when the move fails, but the
    // move's error is the one reported.
    r = l.unlocked([&] {
        int32_t m = x_wgl_move(h, &rc, 0);
        const int32_t s = x_wgl_show(h, shown ? 0 : 2);
        return m < 0 ? m : s;
    });
    if (r < 0) return r;
    // Placement is finished by a message to the widget itself, so it is handled after this call
    // instead of inside it. Positive results of the post count as success.
    r = wgl_cccore_post_msg(h, WGL_CCCORE_MSG_KIND_CMD, WGL_CC_CMD_INT_PLACED, 0, 0, nullptr, 0, WGL_CCCORE_PRI_NORMAL);
    return r < 0 ? r : 0;
}

int32_t int_size(Lock &l) {
    const int32_t r = resize(l);
    if (l.get() == nullptr) return r;
    // While the window is still unplaced, the width that resize has just worked out also becomes
    // the document's default width.
    if ((l->ui2_render & WGL_CC_RF_UNPLACED) != 0) {
        int32_t pad = 0;
        (void)cnt(*l, WGL_CNT_CC_GET_SIDE_MARGIN, &pad);
        wgl_htmgr_set_def_vp_width(&l->t_doc, std::max(0, l->t_doc.i4_vp_width));
        (void)pad;
    }
    return r;
}

// Any nonzero value means on. The content is told only when the state really changes, and it
// receives the complete state word, not just this bit.
int32_t int_enable(Lock &l, uint8_t ui1_on) {
    Inst &t = *l;
    const bool on = ui1_on != 0, was = (t.ui2_state & WGL_CC_ST_ENABLED) != 0;
    if (on == was) return 0;
    t.ui2_state = static_cast<uint16_t>(on ? t.ui2_state | WGL_CC_ST_ENABLED : t.ui2_state & ~WGL_CC_ST_ENABLED);
    uint8_t o[2] = {0, 0};
    const int32_t r = cnt_w(t, WGL_CNT_CC_SET_STATE, t.ui2_state, o);
    if (o[0] != 0 || o[1] != 0) changed(t, true, true);
    return r;
}

int32_t set_rows_cols(Lock &l, uint16_t ui2_rows, uint16_t ui2_cols) {
    Inst &t = *l;
    if (ui2_rows == t.t_cur.ui2_rows && ui2_cols == t.t_cur.ui2_cols) return 0;
    t.t_cur.ui2_rows = ui2_rows;
    t.t_cur.ui2_cols = ui2_cols;
    // A suspension ends once its row fits into the window: suspended at row 3, a window of 4 rows
    // ends it and one of 3 rows does not.
    if ((t.ui2_render & WGL_CC_RF_SUSPENDED) != 0 && t.ui2_susp_row < ui2_rows) end_suspension(t);
    (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
    return relocate(l);
}

// An unchanged anchor returns early and so avoids a move and the re-entry it brings.
int32_t set_anchor(Lock &l, uint16_t ui2_h, uint16_t ui2_v) {
    Inst &t = *l;
    if (ui2_h == t.t_cur.ui2_anchor_h && ui2_v == t.t_cur.ui2_anchor_v) return 0;
    t.t_cur.ui2_anchor_h = ui2_h;
    t.t_cur.ui2_anchor_v = ui2_v;
    (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
    return relocate(l);
}

// Brings the window attributes into effect by comparing each with its present value. Later steps
// run even after an error, and the first error is returned. It does not move the window:
// *pb_border_changed tells the caller to relocate, since another border may have other insets.
int32_t apply_win_attr(Lock &l, const WGL_CC_WIN_ATTR_T &a, bool *pb_border_changed) {
    Inst &t = *l;
    *pb_border_changed = false;
    WGL_HTMGR_ATTR_T da{};
    (void)wgl_htmgr_get_attr(&t.t_doc, WGL_HTMGR_ATTR_WORD_WRAP | WGL_HTMGR_ATTR_JUSTIF, &da);
    // Window attributes switch word wrap off, in the document and in the option bits together.
    if (da.b_word_wrap != 0) {
        (void)wgl_htmgr_set_word_wrap(&t.t_doc, FALSE);
        t.t_cur.ui4_opts &= ~WGL_CC_OPT_WRAP;
    }
    uint32_t &o = t.t_cur.ui4_opts;
    if ((a.ui2_win_flag & WGL_CC_WIN_OPT_HOLD_ROWS) != 0) {
        o |= WGL_CC_OPT_HOLD_ROWS;
    } else {
        o &= ~WGL_CC_OPT_HOLD_ROWS;
        // Without held rows there is nothing left to suspend for, so a suspension is ended here.
        end_suspension(t);
    }
    o = (a.ui2_win_flag & WGL_CC_WIN_OPT_COL_LIMIT) != 0 ? o | WGL_CC_OPT_COL_LIMIT : o & ~WGL_CC_OPT_COL_LIMIT;
    int32_t r = 0;
    if (a.ui1_justify != da.ui4_justif) {
        r = wgl_htmgr_set_justif_type(&t.t_doc, a.ui1_justify);
        changed(t, false, true);
        (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
    }
    const bool smooth = (a.ui2_win_flag & WGL_CC_WIN_OPT_SMOOTH_SCRL) != 0;
    if (smooth && (o & WGL_CC_OPT_SMTH_SCRL) == 0) {
        o |= WGL_CC_OPT_SMTH_SCRL;
        (void)cnt_w(t, WGL_CNT_CC_SET_ROW_ROOM, 1);
    } else if (!smooth && (o & WGL_CC_OPT_SMTH_SCRL) != 0) {
        // A running pass is ended before the option is removed, so no scroll goes on in a window
        // that no longer allows it.
        stop_smooth_scroll(t);
        o &= ~WGL_CC_OPT_SMTH_SCRL;
        (void)cnt_w(t, WGL_CNT_CC_SET_ROW_ROOM, 0);
    }
    const bool roll = (a.ui2_win_flag & WGL_CC_WIN_OPT_ROLL_UP) != 0;
    if (roll && (o & WGL_CC_OPT_ROLL_UP) == 0) {
        o |= WGL_CC_OPT_ROLL_UP;
        (void)cnt_w(t, WGL_CNT_CC_SET_OPT_2, 1);
    } else if (!roll && (o & WGL_CC_OPT_ROLL_UP) != 0) {
        o &= ~WGL_CC_OPT_ROLL_UP;
        (void)cnt_w(t, WGL_CNT_CC_SET_OPT_2, 0);
    }
    GL_COLOR_T fill{};
    uint8_t op = 0;
    // Colour and opacity are compared with what the content reports, not with the stored record.
    // If it cannot report them, they are just recorded below.
    if (cnt(t, WGL_CNT_CC_GET_WIN_ATTR, &fill, &op) == 0) {
        if (!same(fill, a.t_clr_fill)) {
            GL_COLOR_T c = a.t_clr_fill;
            (void)cnt(t, WGL_CNT_CC_SET_WIN_COLOR, &c);
            changed(t, true, true);
        }
        // Reduced to 0 or 1 first, so that different nonzero values do not look like a change.
        const uint8_t want = a.ui1_fill_flash != 0 ? 1 : 0;
        if (op != want) {
            (void)cnt_w(t, WGL_CNT_CC_SET_WIN_OPACITY, want);
            changed(t, false, true);
        }
    }
    t.t_cur.t_clr_fill = a.t_clr_fill;
    t.t_cur.ui1_fill_flash = a.ui1_fill_flash;
    t.t_cur.ui1_effect = a.ui1_disp_effect;
    t.t_cur.ui1_effect_dir = a.ui1_effect_dir;
    // Converts the speed into system ticks: 500 with a period of 10 gives 50, fractions dropped.
    // The lower bound of 1 prevents a division by zero.
    t.t_cur.ui4_effect_ticks = a.ui4_effect_speed / std::max<uint32_t>(1, x_os_get_sys_tick_period());
    const bool type_ovrd = (t.t_ovrd.ui2_flag & WGL_CC_OVRD_BORDER_TYPE) != 0;
    if (!type_ovrd && a.ui1_border_type != t.t_cur.ui1_border_type) {
        const GL_COLOR_T c = eff_border_colour(t, a.t_clr_border);
        t.t_cur.ui1_border_type = a.ui1_border_type;
        const int32_t b = set_border_type(t, a.ui1_border_type, &c);
        if (r == 0) r = b;
        *pb_border_changed = true;
    } else {
        // An overridden type is still recorded, because eff_border_type falls back to it once the
        // override is lifted.
        if (type_ovrd) t.t_cur.ui1_border_type = a.ui1_border_type;
        if ((t.t_ovrd.ui2_flag & WGL_CC_OVRD_BORDER_CLR) == 0 && t.pv_bdr != nullptr) {
            // The colours are compared after the overrides. When the masks cover both alpha and
            // RGB, old and new come out equal whatever arrives, and the border is not touched.
            const GL_COLOR_T oc = eff_border_colour(t, t.t_cur.t_clr_border), nc = eff_border_colour(t, a.t_clr_border);
            if (!same(oc, nc)) {
                const int32_t b = set_border_colour(t, nc);
                if (r == 0) r = b;
            }
        }
    }
    // Stored after the comparison above, which needs the previous colour.
    t.t_cur.t_clr_border = a.t_clr_border;
    t.t_cur.ui1_print_dir = a.ui1_print_dir;
    t.t_cur.ui1_scroll_dir = a.ui1_scroll_dir;
    return r;
}

int32_t set_win_attr_cmd(Lock &l, const WGL_CC_WIN_ATTR_T &a, bool b_repaint) {
    bool bc = false;
    int32_t r = apply_win_attr(l, a, &bc);
    // The window moves only for a new border type; a new colour leaves its size alone.
    if (bc) {
        (void)cnt(*l, WGL_CNT_CC_MARK_CLEAR);
        const int32_t rl = relocate(l);
        if (l.get() == nullptr) return rl;
        if (r == 0) r = rl;
    }
    if (b_repaint && (l->ui2_render & WGL_CC_RF_CHANGED) != 0) {
        const int32_t u = display_update(l, 0, false);
        // Only negative results of the update count as errors, and an earlier error is kept.
        if (r == 0 && u < 0) r = u;
    }
    return r;
}

// Applies a whole window definition in a fixed order: attributes and pen, hiding, geometry,
// showing, then the update. A window to be hidden is thus gone before it moves, and one to be
// shown appears after it has its new place.
int32_t define_window(Lock &l, const WGL_CC_INFO_T &info, bool b_repaint) {
    Inst &t = *l;
    bool bc = false;
    if ((info.ui2_flag & WGL_CC_INFO_FLAG_WIN_ATTR) != 0) (void)apply_win_attr(l, info.t_win_attr, &bc);
    if ((info.ui2_flag & WGL_CC_INFO_FLAG_PEN_FONT) != 0) (void)set_pen_font(t, info.t_pen_font);
    if ((info.ui2_flag & WGL_CC_INFO_FLAG_PEN_COLOR) != 0) (void)set_pen_color(t, info.t_pen_color);
    const bool rec608 = (info.ui2_flag & WGL_CC_STD_MASK) == WGL_CC_STD_EIA608;
    const bool win608 = (t.ui2_mode & WGL_CC_MODE_708) == 0;
    // A pending carriage return is dropped when the record's standard does not match the window's
    // mode.
    if (rec608 != win608) t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_CR_PENDING);
    if ((info.ui2_flag & WGL_CC_INFO_FLAG_DROP_ROWS) != 0)
        t.t_cur.ui4_opts |= WGL_CC_OPT_DROP_ROWS;
    else
        t.t_cur.ui4_opts &= ~WGL_CC_OPT_DROP_ROWS;
    int32_t r = 0;
    if ((info.ui2_flag & WGL_CC_INFO_FLAG_VISIBLE) == 0) {
        r = visibility(l, false, true);
        if (l.get() == nullptr) return r;
    }
    (void)cnt_w(*l, WGL_CNT_CC_SET_OPT_5, (info.ui2_flag & WGL_CC_INFO_FLAG_CNT_OPT) != 0 ? 1 : 0);
    WGL_CC_WIN_T &w = l->t_cur;
    // A changed border type forces a relocation even with equal numbers, because the frame depends
    // on the border's insets.
    if (bc || info.ui1_anchor != w.ui1_anchor || info.ui2_anchor_h != w.ui2_anchor_h ||
        info.ui2_anchor_v != w.ui2_anchor_v || info.ui2_row_count != w.ui2_rows || info.ui2_col_count != w.ui2_cols) {
        w.ui1_anchor = info.ui1_anchor;
        w.ui2_anchor_h = info.ui2_anchor_h;
        w.ui2_anchor_v = info.ui2_anchor_v;
        w.ui2_rows = info.ui2_row_count;
        w.ui2_cols = info.ui2_col_count;
        if ((l->ui2_render & WGL_CC_RF_SUSPENDED) != 0 && l->ui2_susp_row < w.ui2_rows) end_suspension(*l);
        l->ui2_render |= WGL_CC_RF_CHANGED;
        (void)cnt(*l, WGL_CNT_CC_MARK_CLEAR);
        const int32_t rl = relocate(l);
        if (l.get() == nullptr) return rl;
        if (r == 0) r = rl;
    }
    if ((info.ui2_flag & WGL_CC_INFO_FLAG_VISIBLE) != 0) {
        const int32_t v = visibility(l, true, true);
        if (l.get() == nullptr) return v;
        if (r == 0) r = v;
    }
    if (b_repaint && (l->ui2_render & WGL_CC_RF_CHANGED) != 0) {
        const int32_t u = display_update(l, 0, false);
        if (r == 0 && u < 0) r = u;
    }
    return r;
}

int32_t font_and_size(Lock &l, const WGL_CC_FONT_SIZE_INFO_T &fs) {
    Inst &t = *l;
    const WGL_CC_FONT_REG_TBL_T *tbl = nullptr;
    uint16_t n = 0;
    wgl_cc_font_reg_table(&tbl, &n);
    const WGL_CC_FONT_REG_TBL_T *hit = nullptr;
    // The loop does not stop at the first match, so with duplicate style ids the last entry
    // counts.
    for (uint16_t i = 0; i < n; ++i)
        if (tbl[i].ui4_style_id == fs.ui4_font_style_id) hit = &tbl[i];
    const WGL_MSFS_FONT_REG_INFO_T *cur = nullptr;
    uint16_t cur_n = 0;
    wgl_frlm_get_font_reg_table(&t.t_frlm, &cur, &cur_n);
    bool fonts = false;
    // Tables are compared by address: selecting the table already in use does not count as a font
    // change.
    if (hit != nullptr && hit->pt_recs != cur) {
        wgl_frlm_set_font_reg_table(&t.t_frlm, hit->pt_recs, hit->ui2_num);
        fonts = true;
    } else if (hit == nullptr && cur != nullptr) {
        wgl_frlm_set_font_reg_table(&t.t_frlm, nullptr, 0);
        fonts = true;
    } else if (fs.ui2_max_width == t.ui2_max_w && fs.ui2_max_height == t.ui2_max_h &&
               fs.ui2_anchor_h == t.t_cur.ui2_anchor_h && fs.ui2_anchor_v == t.t_cur.ui2_anchor_v) {
        return 0;
    }
    changed(t, true, true);
    if (fs.ui2_max_width != t.ui2_max_w || fs.ui2_max_height != t.ui2_max_h) {
        (void)cnt_w(t, WGL_CNT_CC_SET_MAX_SIZE, fs.ui2_max_width, as_ptr(fs.ui2_max_height));
        t.ui2_max_w = fs.ui2_max_width;
        t.ui2_max_h = fs.ui2_max_height;
    }
    available_size(l);
    if (l.get() == nullptr) return WGLR_INV_HANDLE;
    // New fonts change the width that the columns need, so the document gets a new width as well.
    // Otherwise it is rebuilt at the width it has.
    if (fonts) {
        WGL_CC_CNT_NEED_T need{l->t_cur.ui2_rows, l->t_cur.ui2_cols, eff_font(*l)};
        WGL_CC_CNT_NEED_ONE_T o{};
        (void)cnt(*l, WGL_CNT_CC_GET_NEED_WIDTH, &need, &o);
        int32_t pad = 0;
        (void)cnt(*l, WGL_CNT_CC_GET_SIDE_MARGIN, &pad);
        // The needed width is capped by the maximum before both margins come off: 640 needed, 600
        // allowed and a margin of 10 give 580.
        const int32_t vp = std::max(0, std::min<int32_t>(l->ui2_max_w, o.i4_need) - 2 * pad);
        wgl_htmgr_set_def_vp_width(&l->t_doc, vp);
        (void)wgl_htmgr_set_viewport_width(&l->t_doc, vp);
    } else {
        (void)wgl_htmgr_rebuild(&l->t_doc);
    }
    (void)cnt(*l, WGL_CNT_CC_MARK_CLEAR);
    // The new anchor has to be stored before relocate, which reads it through window_rect.
    l->t_cur.ui2_anchor_h = fs.ui2_anchor_h;
    l->t_cur.ui2_anchor_v = fs.ui2_anchor_v;
    int32_t r = relocate(l);
    if (l.get() == nullptr) return r;
    if ((l->ui2_render & WGL_CC_RF_CHANGED) != 0) {
        const int32_t u = display_update(l, 0, false);
        if (r == 0 && u < 0) r = u;
    }
    return r;
}

// The payload is either empty, passed on as null, or exactly 16 bytes; other lengths are refused
// before anything changes. WGL_CC_CMD_FWD_BORDER goes to the border and any other code to the
// content.
int32_t forward_inset(Lock &l, uint32_t code, const uint8_t *payload, uint32_t len) {
    if (len != 0 && len != 16) return WGLR_INV_ARG;
    Inst &t = *l;
    void *p = len != 0 ? const_cast<uint8_t *>(payload) : nullptr;
    int32_t r = 0;
    if (code == WGL_CC_CMD_FWD_BORDER) {
        if (t.pv_bdr == nullptr) return WGLR_INV_CMD;
        r = bdr(t, WGL_CMD_GL_SET_INSET, p);
    } else {
        r = cnt(t, WGL_CNT_CC_SET_CNT_INSET, p);
    }
    if (r != 0) return r;
    // New insets shift the text area inside the window. The window keeps its rectangle, so a
    // resize is enough and no move is made.
    return resize(l);
}

}  // namespace tvmw::wgl::cc
