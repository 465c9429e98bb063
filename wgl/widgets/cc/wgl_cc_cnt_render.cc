// Command 11 and the paint slot of the caption content: the rows rendered
// onto the window's pool surface (sized first, in a palette mode given the
// canvas's palette), and that surface composed into the widget, or, when
// the window has none, the rows drawn straight onto the widget graphics.
#include <algorithm>

#include "wgl/widgets/cc/wgl_cc.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl_font.h"

namespace {

using Cnt = WGL_CC_CNT_DEF_T;

bool rect_empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }
// Inputs that do not overlap give an inverted rectangle, so callers test the result with
// rect_empty before using its width or height.
GL_RECT_T cut(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::max(a.i4_left, b.i4_left), std::max(a.i4_top, b.i4_top), std::min(a.i4_right, b.i4_right),
                     std::min(a.i4_bottom, b.i4_bottom)};
}

// In palette mode the canvas's transparent colour goes along as the blit's key; in other modes the
// surface is composed without one. Positive results are folded to 0, so only a negative one reads
// as failure.
int32_t compose(const Cnt &c, HANDLE_T g, HANDLE_T surf, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w,
                int32_t h) {
    int32_t r;
    if (wgl_cc_util_is_palette_mode(c.pt_cvsst->e_clr_mode) != 0) {
        GL_COLOR_T key{};
        wgl_cvsst_get_transparent_color(c.pt_cvsst, &key);
        r = x_gl_transp_blt(g, surf, x, y, sx, sy, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 255, 1, &key,
                            nullptr);
    } else {
        r = x_gl_compose(g, surf, x, y, sx, sy, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 255, 7);
    }
    return r < 0 ? r : 0;
}

// The result also indexes aui2_last_top and ai4_last_off, so each flash phase keeps its own record
// of what was last drawn.
uint8_t phase_of(const Cnt &c) { return (c.ui2_flags & WGL_CC_CNT_FLAG_FLASH_OFF) != 0 ? 0 : 1; }

}  // namespace

extern "C" {

// A return of 0 does not prove that rows were drawn, since a window without a usable surface
// returns 0 as well. *pb_rendered is set only once the rows have been drawn.
int32_t wgl_cc_cnt_render(WGL_CC_CNT_DEF_T *pt_cnt, uint8_t b_full, uint8_t b_incremental, uint8_t *pb_rendered,
                          uint8_t *pb_flash) {
    Cnt &c = *pt_cnt;
    *pb_rendered = 0;
    *pb_flash = 0;
    if (b_full != 0 || b_incremental == 0) {
        int32_t sw = 0, sh = 0;
        if (c.i4_text_w > 0 && c.i4_text_h > 0) {
            sw = c.i4_text_w;
            // Summed in 64 bits so the extra row cannot overflow before the cap. A text height of
            // 100, a font height of 30 and a maximum of 120 give a surface 120 high.
            int64_t want = c.i4_text_h;
            if ((c.ui4_options & WGL_CC_CNT_OPT_ROW_ROOM) != 0) want += wgl_frlm_get_max_font_height(c.pt_frlm);
            sh = static_cast<int32_t>(std::min<int64_t>(want, c.ui2_max_h));
        }
        // An empty slot gets a surface, a slot whose surface is not in use is left alone, and one
        // in use is checked against the new size.
        if (wgl_cccore_surfpool_surf_is_empty(c.pt_slot) != 0) {
            if (wgl_cccore_surfpool_attach(c.pt_slot, sw, sh, 0) != 0) {
                c.i4_surf_w = c.i4_surf_h = 0;
                return 0;
            }
        } else if (wgl_cccore_surfpool_surf_is_in_use(c.pt_slot) == 0) {
            c.i4_surf_w = c.i4_surf_h = 0;
            return 0;
        } else {
            uint8_t changed = 0;
            if (wgl_cccore_surfpool_check_size(c.pt_slot, sw, sh, 0, &changed) != 0) {
                (void)wgl_cccore_surfpool_unattach(c.pt_slot);
                c.i4_surf_w = c.i4_surf_h = 0;
                return 0;
            }
        }
        c.i4_surf_w = sw;
        c.i4_surf_h = sh;
    }
    if (wgl_cccore_surfpool_surf_is_in_use(c.pt_slot) == 0) return 0;
    HANDLE_T g = NULL_HANDLE, surf = NULL_HANDLE;
    int32_t r = wgl_cccore_surfpool_get_graphics(c.pt_slot, &g);
    if (r != 0) return r;
    int32_t w = 0, h = 0;
    r = wgl_cccore_surfpool_surf_get_size(c.pt_slot, &w, &h);
    if (r != 0) return r;
    if (c.i4_text_w == 0 || c.i4_scrl_off >= h) return 0;
    // Pool surfaces carry no palette of their own: rows drawn in palette
    // indexes must mean the canvas's colours when composed.
    if (wgl_cc_util_is_palette_mode(c.pt_cvsst->e_clr_mode) != 0 && c.pt_cvsst->h_palette != NULL_HANDLE &&
        wgl_cccore_surfpool_get_surf(c.pt_slot, &surf) == 0)
        (void)x_gl_surface_set_palette(surf, c.pt_cvsst->h_palette);
    const uint8_t phase = phase_of(c);
    uint16_t n = 0;
    (void)wgl_htmgr_get_last_row(c.pt_doc, &n);
    // Everything is redrawn unless the top row and scroll offset match the last draw in this
    // phase; then b_full decides. If n stays 0 the match cannot hold.
    uint8_t redraw_all = 1;
    if (c.ui2_top_row < n && c.ui2_top_row == c.aui2_last_top[phase] && c.i4_scrl_off == c.ai4_last_off[phase])
        redraw_all = b_full;
    // Rows begin i4_scrl_off down the surface, and the paint function copies from that same
    // offset, so the two must change together.
    const GL_RECT_T clip{0, c.i4_scrl_off, c.i4_text_w, h};
    uint8_t flash = 0;
    r = wgl_cc_cnt_draw_rows(&c, g, 0, c.i4_scrl_off, c.i4_text_w, h, &clip, c.ui2_state, phase, redraw_all,
                             b_incremental, &flash);
    if (r != 0) return r;
    c.aui2_last_top[phase] = c.ui2_top_row;
    c.ai4_last_off[phase] = c.i4_scrl_off;
    *pb_flash = flash;
    *pb_rendered = 1;
    return 0;
}

// Returns 1 when a direct draw reports flashing text, 2 when a direct draw without it covered the
// whole text area, and 0 otherwise, failures included.
int32_t wgl_cc_cnt_def_paint(void *pv_inst, HANDLE_T h_graphics, void *pv_unused, const GL_RECT_T *pt_upd) {
    (void)pv_unused;
    auto *pc = static_cast<Cnt *>(pv_inst);
    if (pc == nullptr || pt_upd == nullptr) return 0;
    Cnt &c = *pc;
    const GL_RECT_T &u = *pt_upd;
    GL_RECT_T pr;
    if (!rect_empty(u)) {
        // An all-zero update rectangle means the whole widget; other empty ones paint nothing.
        pr = u;
    } else if (u.i4_left == 0 && u.i4_top == 0 && u.i4_right == 0 && u.i4_bottom == 0) {
        pr = c.t_rc_local;
    } else {
        return 0;
    }
    c.t_rc_paint = pr;
    HANDLE_T surf = NULL_HANDLE;
    if (wgl_cccore_surfpool_surf_is_in_use(c.pt_slot) != 0 && wgl_cccore_surfpool_get_surf(c.pt_slot, &surf) == 0 &&
        surf != NULL_HANDLE) {
        const int32_t il = c.ai4_ins7[0] + c.ai4_insc[0], it = c.ai4_ins7[2] + c.ai4_insc[2];
        // Only the sizes are compared. A full-size update copies the whole text area without
        // cutting it.
        if (pr.i4_right - pr.i4_left == c.t_rc_local.i4_right - c.t_rc_local.i4_left &&
            pr.i4_bottom - pr.i4_top == c.t_rc_local.i4_bottom - c.t_rc_local.i4_top) {
            (void)compose(c, h_graphics, surf, il, it, 0, c.i4_scrl_off, c.i4_text_w, c.i4_text_h);
        } else {
            // The surface starts at the text's corner, not the widget's. With il 10, it 5 and a
            // scroll offset of 8, a cut starting at (30, 25) reads from (20, 28).
            const GL_RECT_T a = cut(pr, c.t_rc_text);
            if (!rect_empty(a))
                (void)compose(c, h_graphics, surf, a.i4_left, a.i4_top, a.i4_left - il, a.i4_top - it + c.i4_scrl_off,
                              a.i4_right - a.i4_left, a.i4_bottom - a.i4_top);
        }
        return 0;
    }
    const GL_RECT_T a = cut(pr, c.t_rc_text);
    if (rect_empty(a)) return 0;
    // The painter works in surface coordinates: the widget's origin is the
    // translation its paint graphics carries. Command 7's rectangle can be
    // stale (a parent that moves tells its children nothing) and stands in
    // only when the translation cannot be read.
    int32_t wl = c.t_rc_widget.i4_left, wt = c.t_rc_widget.i4_top;
    int32_t tx = 0, ty = 0;
    if (x_gl_get_translation(h_graphics, &tx, &ty) == 0) {
        wl = tx;
        wt = ty;
    }
    const GL_RECT_T clip{a.i4_left + wl, a.i4_top + wt, a.i4_right + wl, a.i4_bottom + wt};
    uint8_t flash = 0;
    // Nothing is kept between direct draws, so all rows are requested and the clip limits the
    // output.
    const int32_t r = wgl_cc_cnt_draw_rows(&c, h_graphics, c.t_rc_text.i4_left + wl, c.t_rc_text.i4_top + wt,
                                           c.i4_text_w, c.i4_text_h, &clip, c.ui2_state, phase_of(c), 1, 0, &flash);
    if (r != 0) return 0;
    if (flash != 0) return 1;
    if (a.i4_right - a.i4_left == c.i4_text_w && a.i4_bottom - a.i4_top == c.i4_text_h) return 2;
    return 0;
}

}  // extern "C"
