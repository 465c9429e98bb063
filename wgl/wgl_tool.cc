// Shared widget tools: alignment and inset checks, content rectangles, the
// background fill, and strings drawn through an off-screen text surface.
#include <algorithm>
#include <cstdlib>

#include "wgl/wgl_clr.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl.h"
#include "x_wgl_tool.h"

namespace {

using tvmw::wgl::palette_mode;

// Tells the parent, if any, with a record of the given code and words.
int32_t notify_parent(HANDLE_T h_widget, WGL_NOTIFY_T &nfy, int32_t i4_no_parent) {
    HANDLE_T h_parent = NULL_HANDLE;
    if (int32_t r = x_wgl_get_parent(h_widget, &h_parent); r != WGLR_OK) return r;
    // The answer without a parent is the caller's choice: the key notice passes WGLR_NOT_CONSUMED,
    // the focus notice WGLR_OK.
    if (h_parent == NULL_HANDLE) return i4_no_parent;
    return x_wgl_send_notify(h_parent, nfy.ui4_nc_code, h_widget, &nfy);
}

// The sign is tested before the cast, since -1 as unsigned would be 4294967295 and come out as the
// full limit instead of 0.
uint32_t clamp_to(int32_t v, uint32_t limit) { return v <= 0 ? 0 : std::min(static_cast<uint32_t>(v), limit); }

}  // namespace

extern "C" {

// The low four bits and the next four must each hold exactly one of 1, 2 or 4; higher bits are
// ignored. 0x21 passes (1 and 2), 0x31 fails because 3 sets two bits, and 0x01 fails because its
// upper half is 0.
TVMW_API BOOL_T wgl_is_legal_alignment(uint32_t ui4_align) {
    const uint32_t lo = ui4_align & 0x0Fu, hi = (ui4_align >> 4) & 0x0Fu;
    auto one = [](uint32_t n) { return n == 1 || n == 2 || n == 4; };
    return one(lo) && one(hi) ? TRUE : FALSE;
}

TVMW_API BOOL_T wgl_is_legal_inset(const GL_RECT_T *pt_rect, const WGL_INSET_T *pt_inset) {
    if (pt_rect == nullptr || pt_inset == nullptr) return FALSE;
    // The sums are taken in 64 bits so that extreme edges and insets cannot wrap before they are
    // compared.
    const int64_t l = static_cast<int64_t>(pt_rect->i4_left) + pt_inset->i4_left;
    const int64_t r = static_cast<int64_t>(pt_rect->i4_right) - pt_inset->i4_right;
    const int64_t t = static_cast<int64_t>(pt_rect->i4_top) + pt_inset->i4_top;
    const int64_t b = static_cast<int64_t>(pt_rect->i4_bottom) - pt_inset->i4_bottom;
    // The rectangle they leave must also be one: its edges, width and
    // height in 32 bits, or every paint measuring it would overflow.
    auto fits = [](int64_t lo, int64_t hi) { return lo >= INT32_MIN && hi <= INT32_MAX && hi - lo <= INT32_MAX; };
    // The comparison is strict: a rectangle from 0 to 100 with insets of 50 and 50 leaves 50 to 50
    // and is refused. Edges of -2000000000 and 2000000000 each fit, but their width of 4000000000
    // does not.
    return l < r && t < b && fits(l, r) && fits(t, b) ? TRUE : FALSE;
}

// With a border procedure, the inset is whatever the border answers; without one, pt_inset counts
// only when b_set_inset is set, and otherwise the content is the whole rectangle. When the border
// fails, its code is returned and pt_cnt_rect stays untouched.
TVMW_API int32_t wgl_calc_cnt_rect(WGL_BORDER_CMD_PROC_T pf_bdr_cmd, void *pv_bdr_inst, const GL_RECT_T *pt_rect,
                                   BOOL_T b_set_inset, WGL_INSET_T *pt_inset, GL_RECT_T *pt_cnt_rect) {
    if (pt_rect == nullptr || pt_cnt_rect == nullptr) return WGLR_INV_ARG;
    WGL_INSET_T t_in = {0, 0, 0, 0};
    if (pf_bdr_cmd != nullptr) {
        // Setting comes before asking, so the inset read back below is the border's answer after
        // the change.
        if (b_set_inset) {
            if (int32_t r = pf_bdr_cmd(pv_bdr_inst, WGL_CMD_BDR_SET_INSET, pt_inset, nullptr); r != WGLR_OK) return r;
        }
        if (int32_t r = pf_bdr_cmd(pv_bdr_inst, WGL_CMD_BDR_GET_INSET, &t_in, nullptr); r != WGLR_OK) return r;
    } else if (b_set_inset && pt_inset != nullptr) {
        t_in = *pt_inset;
    }
    // Each edge is computed from its own counterpart alone, so pt_cnt_rect may be the same
    // rectangle as pt_rect.
    pt_cnt_rect->i4_left = pt_rect->i4_left + t_in.i4_left;
    pt_cnt_rect->i4_top = pt_rect->i4_top + t_in.i4_top;
    pt_cnt_rect->i4_right = pt_rect->i4_right - t_in.i4_right;
    pt_cnt_rect->i4_bottom = pt_rect->i4_bottom - t_in.i4_bottom;
    return WGLR_OK;
}

TVMW_API int32_t wgl_fill_widget_bk(HANDLE_T h_graphics, const GL_COLOR_T *pt_color, const GL_RECT_T *pt_rect,
                                    const WGL_CANVAS_STATUS_T *pt_cvsst) {
    if (h_graphics == NULL_HANDLE || pt_color == nullptr || pt_rect == nullptr || pt_cvsst == nullptr) {
        return WGLR_INV_ARG;
    }
    // A transparent colour or an empty rectangle counts as success with nothing drawn, and the
    // graphics colour is left as it was.
    if (wgl_cvsst_check_color_transparent(pt_cvsst, pt_color) || pt_rect->i4_right <= pt_rect->i4_left ||
        pt_rect->i4_bottom <= pt_rect->i4_top) {
        return WGLR_OK;
    }
    if (x_gl_set_color(h_graphics, pt_color) != GLR_OK || x_gl_fill_rect(h_graphics, pt_rect) != GLR_OK) {
        return WGLR_INTERNAL;
    }
    return WGLR_OK;
}

TVMW_API int32_t wgl_update_text_surface(int32_t i4_width, int32_t i4_height, int32_t i4_height_limit,
                                         GL_COLORMODE_T e_clr_mode, HANDLE_T *ph_text_surf) {
    // The mode is checked before the old surface is freed, so a refused mode leaves the caller's
    // handle valid.
    if (palette_mode(e_clr_mode)) return WGLR_INV_COLOR_MODE;
    if (ph_text_surf == nullptr) return WGLR_INV_ARG;
    if (*ph_text_surf != NULL_HANDLE) {
        (void)x_gl_obj_free(*ph_text_surf);  // the caller's surface: replaced
        *ph_text_surf = NULL_HANDLE;
    }
    // WGLR_OK does not promise a surface: for an empty size the old one is gone and the handle is
    // null.
    if (i4_width <= 0 || i4_height <= 0) return WGLR_OK;
    // A height of 80 with a limit of 50 gives a surface 50 high; a limit of 0 or less gives none.
    const int32_t h = std::min(i4_height, i4_height_limit);
    if (h <= 0) return WGLR_OK;
    // The surface is ARGB8888 whatever e_clr_mode is, because the strings composed from it need
    // alpha in each pixel.
    GL_SURFACE_DESC_T t_desc = {static_cast<uint32_t>(i4_width), static_cast<uint32_t>(h), GL_COLORMODE_ARGB8888,
                                NULL_HANDLE, NULL_HANDLE};
    return x_gl_surface_create(&t_desc, ph_text_surf) == GLR_OK ? WGLR_OK : WGLR_SURFACE_FAILED;
}

// Background and text take turns on the same surface: it is filled and composed, then cleared,
// drawn on and composed again. Its earlier contents are lost, so it serves only as scratch space.
TVMW_API int32_t wgl_draw_string(HANDLE_T h_graphics, const WGL_CANVAS_STATUS_T *pt_cvsst, HANDLE_T h_text_surf,
                                 const UTF16_T *w2s_text, uint16_t ui2_len, int32_t i4_text_x, int32_t i4_text_y,
                                 HANDLE_T h_font, const GL_COLOR_T *pt_str_color, const GL_COLOR_T *pt_bk_color,
                                 int32_t i4_dst_x, int32_t i4_dst_y, int32_t i4_width, int32_t i4_height,
                                 const WGL_INSET_T *pt_inset) {
    if (pt_cvsst == nullptr) return WGLR_INV_ARG;
    if (palette_mode(pt_cvsst->e_clr_mode)) return WGLR_INV_COLOR_MODE;
    // The composed areas never reach past the text surface.
    GL_SURF_INFO_T t_info;
    if (x_gl_surface_get_info(h_text_surf, &t_info) != GLR_OK) return WGLR_DRAW_FAILED;
    if (pt_bk_color != nullptr) {
        // A negative size extends to the left of or above the destination: a width of -30 gives l
        // = -30 and r = 0.
        int32_t l = std::min(i4_width, 0), r = std::max(i4_width, 0);
        int32_t t = std::min(i4_height, 0), b = std::max(i4_height, 0);
        if (pt_inset != nullptr) {
            l += pt_inset->i4_left;
            r -= pt_inset->i4_right;
            t += pt_inset->i4_top;
            b -= pt_inset->i4_bottom;
        }
        // For a width of 100 with insets of 10 on both sides, l is 10 and r is 90, so 80 columns
        // go to i4_dst_x + 10, or fewer if the surface is narrower.
        const uint32_t w = clamp_to(std::abs(r - l), t_info.ui4_width);
        const uint32_t h = clamp_to(std::abs(b - t), t_info.ui4_height);
        if (x_gl_surface_fill(h_text_surf, pt_bk_color, GL_SYNC) != GLR_OK) return WGLR_DRAW_FAILED;
        if (w > 0 && h > 0 &&
            x_gl_compose(h_graphics, h_text_surf, i4_dst_x + l, i4_dst_y + t, 0, 0, w, h, 255, GL_COMPOSE_SRC_OVER) !=
                GLR_OK) {
            return WGLR_DRAW_FAILED;
        }
    }
    // An empty string still gets its background; only the text pass is left out.
    if (ui2_len == 0) return WGLR_OK;
    const GL_COLOR_T t_clear{};
    // Without this clearing, the background colour would be composed a second time along with the
    // text, over the inset margins too.
    if (x_gl_surface_fill(h_text_surf, &t_clear, GL_SYNC) != GLR_OK) return WGLR_DRAW_FAILED;
    if (x_gl_surface_draw_ustring(h_text_surf, i4_text_x, i4_text_y, w2s_text, ui2_len, h_font, pt_str_color, nullptr,
                                  nullptr) != GLR_OK) {
        return WGLR_DRAW_FAILED;
    }
    // Here a negative size becomes 0 and the text is not composed, unlike the background above.
    // The inset does not move or narrow the text either.
    const uint32_t w = clamp_to(i4_width, t_info.ui4_width), h = clamp_to(i4_height, t_info.ui4_height);
    if (w == 0 || h == 0) return WGLR_OK;
    // The alpha of the text colour fades the whole composition; without a colour it is composed at
    // full strength.
    const uint8_t ui1_alpha = pt_str_color != nullptr ? pt_str_color->a : 255;
    if (x_gl_compose(h_graphics, h_text_surf, i4_dst_x, i4_dst_y, 0, 0, w, h, ui1_alpha, GL_COMPOSE_SRC_OVER) !=
        GLR_OK) {
        return WGLR_DRAW_FAILED;
    }
    return WGLR_OK;
}

TVMW_API int32_t wgl_notify_parent_key(HANDLE_T h_widget, uint32_t ui4_key_code, uint32_t ui4_key_kind) {
    WGL_NOTIFY_T nfy{};
    // Every kind other than WGL_KEY_KIND_UP is sent as WGL_NFY_KEY; the parent can tell them apart
    // by the kind in the record.
    nfy.ui4_nc_code = ui4_key_kind == WGL_KEY_KIND_UP ? WGL_NFY_KEY_RELEASE : WGL_NFY_KEY;
    nfy.ui4_key_kind = ui4_key_kind;
    nfy.ui4_key_code = ui4_key_code;
    return notify_parent(h_widget, nfy, WGLR_NOT_CONSUMED);
}

TVMW_API int32_t wgl_notify_parent_focus(HANDLE_T h_widget, BOOL_T b_gained) {
    WGL_NOTIFY_T nfy{};
    nfy.ui4_nc_code = b_gained ? WGL_NFY_FOCUS_GAINED : WGL_NFY_FOCUS_LOST;
    return notify_parent(h_widget, nfy, WGLR_OK);
}

}  // extern "C"
