// Painting image templates: the three-part and nine-part painters cut the
// template into parts of (size + 2) / 3 pixels, draw the end parts once and
// tile the middle part; the single painter draws the image once.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "graphics/gl_seams.h"
#include "wgl/wgl_clr.h"
#include "wgl/wgl_img.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_img.h"
#include "x_wgl_util.h"

namespace tvmw::wgl::img {

namespace {

// One piece along one axis: destination [d0, d1), source start and pattern
// length. Sources are kept inside the image, whose parts overlap or run past
// its end when its size is not a multiple of three.
struct Band {
    int32_t d0, d1;
    int32_t src;
    int32_t pat;
};

Band band(int32_t d0, int32_t d1, int32_t src, int32_t pat, int32_t size) {
    pat = std::min(pat, size);
    src = std::max(0, std::min(src, size - pat));
    return {d0, d1, src, pat};
}

// The pieces of one stretched axis in drawing order: near end, middle tiles,
// far end. lo..hi is the target, size the image's length along the axis,
// near_low whether the near end lands at lo, whole whether a far end next to
// a short middle is drawn whole, cs..ce the clip (tile-aligned start).
uint32_t axis_bands(int32_t lo, int32_t hi, int32_t size, bool near_low, bool whole, int32_t cs, int32_t ce,
                    Band *out) {
    const int32_t c = (size + 2) / 3;
    const int32_t s = hi - lo;
    uint32_t n = 0;
    if (c == 0) return 0;
    const bool middle = s > 2 * c;
    const bool low_end = cs < lo + c;
    const bool high_end = hi - c <= ce;
    const int32_t w = std::min(s, c);
    if (near_low ? low_end : high_end) {
        out[n++] = near_low ? band(lo, lo + w, 0, w, size) : band(hi - w, hi, size - w, w, size);
    }
    if (middle) {
        const int32_t m0 = std::max(lo + c, cs), m1 = std::min(hi - c, ce);
        if (m0 < m1) out[n++] = band(m0, m1, c, c, size);
    }
    if (s > c && (near_low ? high_end : low_end)) {
        if (whole || middle) {
            out[n++] = near_low ? band(hi - c, hi, size - c, c, size) : band(lo, lo + c, 0, c, size);
        } else {
            out[n++] = near_low ? band(lo + c, hi, 2 * c, s - c, size) : band(lo, hi - c, 2 * c - s, s - c, size);
        }
    }
    return n;
}

// The unstretched axis: the whole image once from the target's start.
uint32_t fixed_band(int32_t lo, int32_t size, Band *out) {
    out[0] = {lo, lo + size, 0, size};
    return size > 0 ? 1 : 0;
}

class Painter {
public:
    Painter(HANDLE_T h_gc, HANDLE_T h_surf, const WGL_CANVAS_STATUS_T &st, uint8_t ui1_compose)
        : gc_(h_gc), surf_(h_surf), st_(st), compose_(ui1_compose != 0 && !palette_mode(st.e_clr_mode)) {}

    int32_t piece(int32_t x, int32_t y, int32_t w, int32_t h, int32_t px, int32_t py, int32_t pw, int32_t ph) const {
        if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return WGLR_OK;
        const auto uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
        const auto upw = static_cast<uint32_t>(pw), uph = static_cast<uint32_t>(ph);
        const int32_t r =
            compose_
                ? x_gl_pat_compose(gc_, surf_, x, y, uw, uh, px, py, upw, uph, 255, GL_COMPOSE_SRC_OVER)
                : x_gl_transp_patblt(gc_, surf_, x, y, uw, uh, px, py, upw, uph, 255, 1, &st_.t_clr_transp, nullptr);
        return r == GLR_OK ? WGLR_OK : WGLR_INTERNAL;
    }

    int32_t grid(const Band *rows, uint32_t nr, const Band *cols, uint32_t nc) const {
        for (uint32_t i = 0; i < nr; ++i) {
            for (uint32_t j = 0; j < nc; ++j) {
                const Band &r = rows[i], &c = cols[j];
                if (int32_t e = piece(c.d0, r.d0, c.d1 - c.d0, r.d1 - r.d0, c.src, r.src, c.pat, r.pat); e != WGLR_OK) {
                    return e;
                }
            }
        }
        return WGLR_OK;
    }

private:
    HANDLE_T gc_;
    HANDLE_T surf_;
    const WGL_CANVAS_STATUS_T &st_;
    bool compose_;
};

// The clip's range along one axis, its start moved back to the start of the
// part tile it lies in.
void clip_range(int32_t lo, int32_t hi, int32_t part, const GL_RECT_T *pt_isect, bool b_x, int32_t *pcs, int32_t *pce) {
    if (pt_isect == nullptr || part <= 0) {
        *pcs = lo;
        *pce = hi;
        return;
    }
    const int32_t s = b_x ? pt_isect->i4_left : pt_isect->i4_top;
    *pce = b_x ? pt_isect->i4_right : pt_isect->i4_bottom;
    *pcs = lo + part * ((s - lo) / part);
}

int32_t paint_parts(const Tpl &t, const GL_RECT_T &tg, const GL_RECT_T *pt_isect, const Painter &p,
                    uint32_t ui4_variant) {
    const auto W = static_cast<int32_t>(t.t_info.ui4_width), H = static_cast<int32_t>(t.t_info.ui4_height);
    if (W == 0 || H == 0) return WGLR_OK;
    const bool whole = (ui4_variant & 1u) == 0;
    Band rows[3], cols[3];
    uint32_t nr = 0, nc = 0;
    int32_t cs = 0, ce = 0;
    switch (t.ui4_type) {
    case WGL_IMG_TPL_TYPE_H_THREE:
        clip_range(tg.i4_left, tg.i4_right, (W + 2) / 3, pt_isect, true, &cs, &ce);
        nc = axis_bands(tg.i4_left, tg.i4_right, W, (ui4_variant & 2u) == 0, whole, cs, ce, cols);
        nr = fixed_band(tg.i4_top, H, rows);
        break;
    case WGL_IMG_TPL_TYPE_V_THREE:
        clip_range(tg.i4_top, tg.i4_bottom, (H + 2) / 3, pt_isect, false, &cs, &ce);
        nr = axis_bands(tg.i4_top, tg.i4_bottom, H, ui4_variant < 4, whole, cs, ce, rows);
        nc = fixed_band(tg.i4_left, W, cols);
        break;
    default:
        clip_range(tg.i4_left, tg.i4_right, (W + 2) / 3, pt_isect, true, &cs, &ce);
        nc = axis_bands(tg.i4_left, tg.i4_right, W, ui4_variant < 4, whole, cs, ce, cols);
        clip_range(tg.i4_top, tg.i4_bottom, (H + 2) / 3, pt_isect, false, &cs, &ce);
        nr = axis_bands(tg.i4_top, tg.i4_bottom, H, ui4_variant < 4, whole, cs, ce, rows);
        break;
    }
    return p.grid(rows, nr, cols, nc);
}

int32_t paint_single(const Tpl &t, const GL_RECT_T &tg, HANDLE_T h_gc, const WGL_CANVAS_STATUS_T *pt_st,
                     const Painter &p) {
    const bool b_pattern = t.e_kind == Kind::kPattern;
    const int64_t iw = b_pattern ? t.pt_src->ui2_width : t.t_info.ui4_width;
    const int64_t ih = b_pattern ? t.pt_src->ui2_height : t.t_info.ui4_height;
    const auto w = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(tg.i4_right) - tg.i4_left, iw));
    const auto h = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(tg.i4_bottom) - tg.i4_top, ih));
    if (w <= 0 || h <= 0) return WGLR_OK;
    if (!b_pattern) return p.piece(tg.i4_left, tg.i4_top, w, h, 0, 0, w, h);
    static constexpr GL_COLORMODE_T kModes[] = {2, 8, 10, 11, 12};
    if (pt_st == nullptr || std::find(std::begin(kModes), std::end(kModes), pt_st->e_clr_mode) == std::end(kModes)) {
        return WGLR_INTERNAL;
    }
    GL_RECT_T t_rect = {tg.i4_left, tg.i4_top, tg.i4_left + w, tg.i4_top + h};
    const int32_t r =
        wgl_using_compressed_compose()
            ? x_gl_sw_nhv_pattern_paint_compose(h_gc, pt_st->e_clr_mode, &pt_st->t_clr_transp, t.pt_src->pui1_data,
                                                &t_rect)
            : x_gl_sw_nhv_pattern_paint(h_gc, pt_st->e_clr_mode, &pt_st->t_clr_transp, t.pt_src->pui1_data, &t_rect);
    return r == GLR_OK ? WGLR_OK : WGLR_INTERNAL;
}

// The draw-log entry of a template paint (test builds, log on); the blits it
// makes follow it. The clip is the target cut by the clip given.
void log_paint(HANDLE_T h_tpl, const GL_RECT_T &tg, const GL_RECT_T *pt_clip, HANDLE_T h_gc, uint8_t ui1_compose,
               uint32_t ui4_variant) {
    GL_RECT_T t_clip = tg;
    if (pt_clip != nullptr) (void)x_wgl_rect_intersect(&t_clip, pt_clip, &tg);  // both pointers are set
    gl::seam::mark(gl::seam::Draw::kTemplatePaint, h_gc, h_tpl, gl::seam::context_surface_id(h_gc), tg, t_clip,
                   ui1_compose | ui4_variant << 8);
}

int32_t paint(HANDLE_T h_tpl, const GL_RECT_T *pt_target, const GL_RECT_T *pt_clip, HANDLE_T h_gc,
              const WGL_CANVAS_STATUS_T *pt_st, uint8_t ui1_compose, uint32_t ui4_variant) {
    if (h_tpl == NULL_HANDLE || pt_target == nullptr || h_gc == NULL_HANDLE) return WGLR_INV_ARG;
    Pin pin(h_tpl);
    if (pin.result() != WGLR_OK) return pin.result();
    const GL_RECT_T &tg = *pt_target;
    if (tg.i4_right <= tg.i4_left || tg.i4_bottom <= tg.i4_top) return WGLR_OK;
    if (pt_clip != nullptr && (pt_clip->i4_right <= pt_clip->i4_left || pt_clip->i4_bottom <= pt_clip->i4_top)) {
        return WGLR_OK;
    }
    Tpl t = snapshot(pin.get());
    if (t.ui4_type < WGL_IMG_TPL_TYPE_H_THREE || t.ui4_type > WGL_IMG_TPL_TYPE_SINGLE) return WGLR_INTERNAL;
    if (gl::seam::draws_on()) log_paint(h_tpl, tg, pt_clip, h_gc, ui1_compose, ui4_variant);
    // A host-decoded template without a surface gets one for this paint.
    bool b_own_surface = false;
    if (t.e_kind == Kind::kHost && t.h_surf == NULL_HANDLE) {
        if (int32_t r = x_wgl_img_tpl_create_surface(&h_tpl, 1); r != WGLR_OK) return r;
        b_own_surface = true;
        t = snapshot(pin.get());
    }
    const WGL_CANVAS_STATUS_T t_def = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    const Painter p(h_gc, t.h_surf, pt_st != nullptr ? *pt_st : t_def, ui1_compose);
    int32_t r = WGLR_OK;
    if (t.ui4_type == WGL_IMG_TPL_TYPE_SINGLE) {
        r = paint_single(t, tg, h_gc, pt_st, p);
    } else if (t.e_kind == Kind::kPattern || t.e_kind == Kind::kHost) {
        r = WGLR_INV_FORMAT;
    } else {
        GL_RECT_T t_isect;
        const GL_RECT_T *pt_isect = nullptr;
        if (pt_clip != nullptr) {
            (void)x_wgl_rect_intersect(&t_isect, pt_clip, &tg);  // both pointers are set
            if (t_isect.i4_right <= t_isect.i4_left || t_isect.i4_bottom <= t_isect.i4_top) {
                r = WGLR_OK;
            } else {
                pt_isect = &t_isect;
            }
        }
        if (pt_clip == nullptr || pt_isect != nullptr) r = paint_parts(t, tg, pt_isect, p, ui4_variant);
    }
    if (b_own_surface) (void)x_wgl_img_tpl_destroy_surface(&h_tpl, 1);  // answers what the create already checked
    return r;
}

}  // namespace

}  // namespace tvmw::wgl::img

extern "C" {

TVMW_API int32_t wgl_img_tpl_paint_ex(HANDLE_T h_tpl, const GL_RECT_T *pt_target, const GL_RECT_T *pt_clip,
                                      HANDLE_T h_graphics, const WGL_CANVAS_STATUS_T *pt_cvsst, uint8_t ui1_compose,
                                      uint32_t ui4_variant) {
    return tvmw::wgl::img::paint(h_tpl, pt_target, pt_clip, h_graphics, pt_cvsst, ui1_compose, ui4_variant);
}

TVMW_API int32_t wgl_img_tpl_paint(HANDLE_T h_tpl, const GL_RECT_T *pt_target, const GL_RECT_T *pt_clip,
                                   HANDLE_T h_graphics, const WGL_CANVAS_STATUS_T *pt_cvsst, uint8_t ui1_compose) {
    return wgl_img_tpl_paint_ex(h_tpl, pt_target, pt_clip, h_graphics, pt_cvsst, ui1_compose == 0 ? 1 : ui1_compose, 0);
}

TVMW_API int32_t x_wgl_img_tpl_paint(HANDLE_T h_tpl, const GL_RECT_T *pt_target, const GL_RECT_T *pt_clip,
                                     HANDLE_T h_graphics, const WGL_CANVAS_STATUS_T *pt_cvsst, uint8_t ui1_compose) {
    return wgl_img_tpl_paint(h_tpl, pt_target, pt_clip, h_graphics, pt_cvsst, ui1_compose);
}

}  // extern "C"
