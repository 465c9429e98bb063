// Graphics contexts: a surface, its clip, a translation, a colour and a pen,
// so that a widget paints in its own coordinates. Every drawing call holds
// the context's lock, translates its coordinates (in 64 bits: a sum past the
// int range is GLR_INV_ARG) and calls the surface operation with sync 0.
#include <cstring>

#include "graphics/gl_dfb_ops.h"
#include "graphics/gl_nhv.h"
#include "graphics/gl_seams.h"
#include "x_gl_str.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

// One record per context, allocated and filled by x_gl_create_graphics and released by
// graphics_destroy. The drawing helpers below read it, and the setters change it, under the
// context's lock.
struct GlGraphics {
    static constexpr HANDLE_TYPE_T kType = HT_GL_GRAPHICS;
    // Must stay the first member: graphics_destroy gets a pointer to this header and casts it back
    // to the whole record.
    GlObjHdr t_hdr;
    HANDLE_T h_surf;     // the context's own handle
    HANDLE_T h_clipper;  // or 0
    int32_t i4_trans_x;
    int32_t i4_trans_y;
    GL_COLOR_T t_color;
    uint16_t ui2_pen_width;
};
// The cast between header and record is valid only for a standard-layout type, so a member that
// breaks this, such as one with virtual functions, stops the build here.
static_assert(std::is_standard_layout_v<GlGraphics>, "graphics records start with their header");

// Serves both ends of a context's life: graphics_free_cb hands it over for a context with a
// handle, and x_gl_create_graphics calls it directly for one that failed half way. Either handle
// may therefore still be NULL_HANDLE.
void graphics_destroy(GlObjHdr *pt_obj) {
    auto *g = reinterpret_cast<GlGraphics *>(pt_obj);
    // The context's own handles; one already gone changes nothing.
    if (g->h_surf != NULL_HANDLE) (void)x_gl_obj_free(g->h_surf);
    if (g->h_clipper != NULL_HANDLE) (void)x_gl_obj_free(g->h_clipper);
    gl_dfb_obj_free(pt_obj);
}

// Registered with the handle in x_gl_create_graphics; it passes graphics_destroy on as the
// function that takes the record apart.
int32_t graphics_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    return gl_dfb_free_cb(h, pv_obj, graphics_destroy);
}

// Adds in 64 bits and refuses a sum outside the int32 range: INT32_MAX + 1 returns false and
// leaves the output untouched. The output may be the same variable as an input, since the sum is
// complete before it is written.
bool add(int32_t a, int32_t b, int32_t *pi4_out) {
    const int64_t v = int64_t{a} + b;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *pi4_out = static_cast<int32_t>(v);
    return true;
}

// Works in place. If y overflows, x has already been moved, so callers pass a copy and drop it on
// failure.
bool translate_point(const GlGraphics &g, GL_POINT_T *pt) {
    return add(pt->i4_x, g.i4_trans_x, &pt->i4_x) && add(pt->i4_y, g.i4_trans_y, &pt->i4_y);
}

// Moves all four edges, so the size stays the same: left 5, right 25 with a translation of 10
// become 15 and 35. A failure may leave some edges moved, so this too is for copies only.
bool translate_rect(const GlGraphics &g, GL_RECT_T *pt) {
    return add(pt->i4_left, g.i4_trans_x, &pt->i4_left) && add(pt->i4_top, g.i4_trans_y, &pt->i4_top) &&
           add(pt->i4_right, g.i4_trans_x, &pt->i4_right) && add(pt->i4_bottom, g.i4_trans_y, &pt->i4_bottom);
}

// Runs fn(context) under the context's lock.
template <typename F>
int32_t with_graphics(HANDLE_T h, F fn) {
    // The lock lasts until this function returns, so fn runs entirely under it and the context's
    // fields cannot change between translating and drawing.
    HandleLock<GlGraphics> g(h);
    // A handle that cannot be locked gives its own error code, and fn is not run.
    if (!g) return g.result();
    return fn(*g.get());
}

// A rectangle figure: translated, then fn(context, rectangle).
template <typename F>
int32_t rect_figure(HANDLE_T h, const GL_RECT_T *pt_rect, F fn) {
    // Checked before the lock, so a null rectangle answers GLR_INV_ARG even when the handle is bad
    // too.
    if (pt_rect == nullptr) return GLR_INV_ARG;
    return with_graphics(h, [&](GlGraphics &g) {
        // The caller's rectangle is const and stays in context coordinates; only this copy is
        // moved.
        GL_RECT_T r = *pt_rect;
        if (!translate_rect(g, &r)) return GLR_INV_ARG;
        return fn(g, r);
    });
}

// Colour and pen width come from the context at the time of the call, so a later x_gl_set_color
// does not touch what is already drawn.
int32_t draw_rect(HANDLE_T h, const GL_RECT_T *pt_rect, uint32_t ui4_mode) {
    return rect_figure(h, pt_rect, [&](GlGraphics &g, const GL_RECT_T &r) {
        return x_gl_surface_draw_rect(g.h_surf, &r, &g.t_color, g.ui2_pen_width, ui4_mode, 0);
    });
}

int32_t round_rect(HANDLE_T h, const GL_RECT_T *pt_rect, const GL_POINT_T *pt_corner, uint32_t ui4_mode) {
    // Without a corner size the figure is an ordinary rectangle.
    if (pt_corner == nullptr) return draw_rect(h, pt_rect, ui4_mode);
    // One corner size is used for all four corners. These are lengths and not positions, so they
    // are not translated.
    const GL_ROUND_RECT_RADII_T t_radii = {{{pt_corner->i4_x, pt_corner->i4_y},
                                            {pt_corner->i4_x, pt_corner->i4_y},
                                            {pt_corner->i4_x, pt_corner->i4_y},
                                            {pt_corner->i4_x, pt_corner->i4_y}},
                                           0};
    return rect_figure(h, pt_rect, [&](GlGraphics &g, const GL_RECT_T &r) {
        return x_gl_surface_draw_round_rect(g.h_surf, &r, &t_radii, &g.t_color, g.ui2_pen_width, ui4_mode, 0);
    });
}

int32_t polygon(HANDLE_T h, uint32_t ui4_count, const GL_POINT_T *pt_points, uint32_t ui4_mode) {
    // Fewer than three points enclose no area; this holds for the outline as well as for the fill.
    if (ui4_count < 3 || pt_points == nullptr) return GLR_INV_ARG;
    // Matters where size_t has 32 bits: 0x20000000 points of 8 bytes make 4 GiB, which would wrap
    // to 0 in the allocation below.
    if (static_cast<uint64_t>(ui4_count) * sizeof(GL_POINT_T) > SIZE_MAX) return GLR_NO_MEMORY;
    return with_graphics(h, [&](GlGraphics &g) {
        // The points are const for the caller, so the translated ones need an array of their own,
        // which lives only for this call.
        auto *pt_copy = static_cast<GL_POINT_T *>(x_mem_alloc(ui4_count * sizeof(GL_POINT_T)));
        if (pt_copy == nullptr) return GLR_NO_MEMORY;
        int32_t r = GLR_OK;
        // Stops at the first point that leaves the int32 range; nothing is drawn then, not even
        // the points before it.
        for (uint32_t i = 0; i < ui4_count && r == GLR_OK; ++i) {
            pt_copy[i] = pt_points[i];
            if (!translate_point(g, &pt_copy[i])) r = GLR_INV_ARG;
        }
        if (r == GLR_OK)
            r = x_gl_surface_draw_polygon(g.h_surf, ui4_count, pt_copy, &g.t_color, g.ui2_pen_width, ui4_mode, 0);
        // Reached on success and on failure alike, so a new error inside this block should set r
        // and not return early, or the copy leaks.
        x_mem_free(pt_copy);
        return r;
    });
}

// Only the bounding rectangle is translated; the start and end values go through unchanged.
int32_t pie(HANDLE_T h, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end, uint32_t ui4_mode) {
    return rect_figure(h, pt_rect, [&](GlGraphics &g, const GL_RECT_T &r) {
        return x_gl_surface_draw_pie(g.h_surf, &r, i4_start, i4_end, &g.t_color, g.ui2_pen_width, ui4_mode, 0);
    });
}

int32_t ellipse(HANDLE_T h, const GL_RECT_T *pt_rect, uint32_t ui4_mode) {
    return rect_figure(h, pt_rect, [&](GlGraphics &g, const GL_RECT_T &r) {
        return x_gl_surface_draw_ellipse(g.h_surf, &r, &g.t_color, g.ui2_pen_width, ui4_mode, 0);
    });
}

// A blit whose destination point is translated: fn(context, x, y).
template <typename F>
int32_t blit_at(HANDLE_T h, int32_t i4_x, int32_t i4_y, F fn) {
    // Only the destination moves. With a translation of (100, 50), a blit to (10, 10) lands at
    // (110, 60), while source positions stay in the source surface's own coordinates and are
    // passed on as given.
    return with_graphics(h, [&](GlGraphics &g) {
        GL_POINT_T p = {i4_x, i4_y};
        if (!translate_point(g, &p)) return GLR_INV_ARG;
        return fn(g, p.i4_x, p.i4_y);
    });
}

// Unlike the other figures, this one writes the translated rectangle back to the caller. With a
// translation of (10, 20), a target with left 5 and top 5 reads 15 and 25 afterwards, so a caller
// that paints again must set it anew.
template <typename F>
int32_t pattern(HANDLE_T h, const void *pv_ptn, GL_RECT_T *pt_target, F fn) {
    if (pv_ptn == nullptr || pt_target == nullptr) return GLR_INV_ARG;
    return with_graphics(h, [&](GlGraphics &g) {
        // Translated in a local first, so an overflow returns with the caller's rectangle
        // unchanged.
        GL_RECT_T r = *pt_target;
        if (!translate_rect(g, &r)) return GLR_INV_ARG;
        *pt_target = r;
        return fn(g, static_cast<const uint8_t *>(pv_ptn), pt_target);
    });
}

}  // namespace

#ifdef TVMW_TEST_SEAMS
uint32_t seam::context_surface_id(HANDLE_T h_graphics) {
    HandleLock<GlGraphics> g(h_graphics);  // then the surface's, as every drawing call takes them
    return g ? surface_id(g->h_surf) : 0;
}
#endif

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

// Builds the record step by step and keeps the first error in r, so later steps are skipped and
// one place at the end cleans up. The output handle is NULL_HANDLE on each failure after the null
// check. pt_trans and pt_clip are optional: null means no offset and no clip.
int32_t x_gl_create_graphics(HANDLE_T h_surf, const GL_POINT_T *pt_trans, const GL_RECT_T *pt_clip,
                             HANDLE_T *ph_graphics) {
    if (ph_graphics == nullptr) return GLR_INV_ARG;
    *ph_graphics = NULL_HANDLE;
    // Zeroed memory matters here: the handles, the offset and the colour have defined values
    // before the steps below fill them.
    auto *g = static_cast<GlGraphics *>(x_mem_calloc(1, sizeof(GlGraphics)));
    if (g == nullptr) return GLR_NO_MEMORY;
    gl_dfb_obj_init(HT_GL_GRAPHICS, &g->t_hdr);
    int32_t r = GLR_OK;
    // The context holds a handle of its own, which it frees itself; the caller's h_surf stays the
    // caller's to free.
    g->h_surf = gl_surface_duplicate_handle(h_surf);
    if (g->h_surf == NULL_HANDLE) r = GLR_HANDLE_FAIL;
    if (pt_trans != nullptr) {
        g->i4_trans_x = pt_trans->i4_x;
        g->i4_trans_y = pt_trans->i4_y;
    }
    // The clipper belongs to the context from here on, so the cleanup below frees it if a later
    // step fails.
    if (r == GLR_OK && pt_clip != nullptr) r = x_gl_clipper_create(1, pt_clip, &g->h_clipper);
    // A context without a clip takes the shared surface's clipper away.
    if (r == GLR_OK) r = x_gl_surface_set_clipper(g->h_surf, g->h_clipper);
    // A new context draws with a pen one unit wide; its colour stays all zero until
    // x_gl_set_color.
    g->ui2_pen_width = 1;
    HANDLE_T h = NULL_HANDLE;
    if (r == GLR_OK) {
        // Made last, so no other thread can reach a context that is still being set up.
        h = gl_dfb_new_handle(HT_GL_GRAPHICS, &g->t_hdr, nullptr, graphics_free_cb);
        if (h == NULL_HANDLE) r = GLR_HANDLE_FAIL;
    }
    if (r != GLR_OK) {
        // No handle exists on this path, so the record is taken apart directly and not through
        // graphics_free_cb.
        graphics_destroy(&g->t_hdr);
        return r;
    }
    *ph_graphics = h;
    return GLR_OK;
}

// Replaces the offset and does not add to it: (10, 0) followed by (5, 0) leaves 5, not 15. What is
// already drawn stays where it is.
int32_t x_gl_translate(HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y) {
    return with_graphics(h_graphics, [&](GlGraphics &g) {
        g.i4_trans_x = i4_x;
        g.i4_trans_y = i4_y;
        return GLR_OK;
    });
}

int32_t x_gl_get_translation(HANDLE_T h_graphics, int32_t *pi4_x, int32_t *pi4_y) {
    return with_graphics(h_graphics, [&](GlGraphics &g) {
        // Tested under the lock, so a bad handle is reported before a null output. Neither output
        // is written unless both are given.
        if (pi4_x == nullptr || pi4_y == nullptr) return GLR_INV_ARG;
        *pi4_x = g.i4_trans_x;
        *pi4_y = g.i4_trans_y;
        return GLR_OK;
    });
}

int32_t x_gl_set_color(HANDLE_T h_graphics, const GL_COLOR_T *pt_color) {
    return with_graphics(h_graphics, [&](GlGraphics &g) {
        if (pt_color == nullptr) return GLR_INV_ARG;
        // The colour is copied, so the caller's structure may go out of scope after the call.
        g.t_color = *pt_color;
        return GLR_OK;
    });
}

int32_t x_gl_get_color(HANDLE_T h_graphics, GL_COLOR_T *pt_color) {
    return with_graphics(h_graphics, [&](GlGraphics &g) {
        if (pt_color == nullptr) return GLR_INV_ARG;
        *pt_color = g.t_color;
        return GLR_OK;
    });
}

int32_t x_gl_set_pen_width(HANDLE_T h_graphics, uint16_t ui2_width) {
    return with_graphics(h_graphics, [&](GlGraphics &g) {
        // Any value is stored, 0 included; it is handed unchecked to the surface operations.
        g.ui2_pen_width = ui2_width;
        return GLR_OK;
    });
}

// Swaps the surface under the lock and frees the old handle after it. The offset, colour, pen and
// clipper handle of the context are kept.
int32_t x_gl_change_surface(HANDLE_T h_graphics, HANDLE_T h_surf) {
    if (h_graphics == NULL_HANDLE || h_surf == NULL_HANDLE) return GLR_INV_ARG;
    HANDLE_T h_old = NULL_HANDLE;
    const int32_t r = with_graphics(h_graphics, [&](GlGraphics &g) {
        // Duplicated before the old handle is given up, so a failure leaves the context on its
        // present surface and h_old at NULL_HANDLE.
        const HANDLE_T h_dup = gl_surface_duplicate_handle(h_surf);
        if (h_dup == NULL_HANDLE) return GLR_INV_HANDLE;
        h_old = g.h_surf;
        g.h_surf = h_dup;
        return GLR_OK;
    });
    // The context's handle of the surface it drew on before.
    if (h_old != NULL_HANDLE) (void)x_gl_obj_free(h_old);
    return r;
}

// Covers four cases: a clip replaced, a clip removed, nothing to do, and a first clip. A handle
// the context no longer needs is noted in h_drop and freed once the lock is released.
int32_t x_gl_set_clip(HANDLE_T h_graphics, const GL_RECT_T *pt_clip) {
    HANDLE_T h_drop = NULL_HANDLE;
    const int32_t r = with_graphics(h_graphics, [&](GlGraphics &g) {
        if (g.h_clipper != NULL_HANDLE && pt_clip != nullptr) {
            // A clipper with its rectangle always takes the new one.
            (void)x_gl_clipper_set_clip_list(g.h_clipper, 1, pt_clip);
            // Set again although the handle is the same, because another context on the shared
            // surface may have put its own clipper there or removed this one.
            return x_gl_surface_set_clipper(g.h_surf, g.h_clipper);
        }
        if (g.h_clipper != NULL_HANDLE) {
            const int32_t r_set = x_gl_surface_set_clipper(g.h_surf, NULL_HANDLE);
            // The clipper is given up only once the surface has let go of it; after an error the
            // context still owns it and can try again.
            if (r_set == GLR_OK) {
                h_drop = g.h_clipper;
                g.h_clipper = NULL_HANDLE;
            }
            return r_set;
        }
        // No clip is set and none is wanted: the surface is not touched.
        if (pt_clip == nullptr) return GLR_OK;
        HANDLE_T h_clip = NULL_HANDLE;
        int32_t r_new = x_gl_clipper_create(1, pt_clip, &h_clip);
        if (r_new != GLR_OK) return r_new;
        r_new = x_gl_surface_set_clipper(g.h_surf, h_clip);
        if (r_new != GLR_OK) {
            // The surface refused the new clipper, so the context stays without one and the unused
            // handle is freed below.
            h_drop = h_clip;
        } else {
            g.h_clipper = h_clip;
        }
        return r_new;
    });
    if (h_drop != NULL_HANDLE) (void)x_gl_obj_free(h_drop);  // the context's own clipper handle
    return r;
}

// With a clipper, the answer is read from its list; without one, it is the whole surface.
int32_t x_gl_get_clip(HANDLE_T h_graphics, GL_RECT_T *pt_clip) {
    return with_graphics(h_graphics, [&](GlGraphics &g) {
        if (pt_clip == nullptr) return GLR_INV_ARG;
        if (g.h_clipper != NULL_HANDLE) {
            uint16_t ui2_n = 0;
            return x_gl_clipper_get_clip_list(g.h_clipper, &ui2_n, pt_clip);
        }
        GL_SURF_INFO_T t_info;
        // A 1280 by 720 surface without a clip gives {0, 0, 1280, 720}. If the surface cannot be
        // queried, the caller gets an empty rectangle along with the error code.
        const int32_t r = x_gl_surface_get_info(g.h_surf, &t_info);
        *pt_clip = r == GLR_OK ? GL_RECT_T{0, 0, static_cast<int32_t>(t_info.ui4_width),
                                           static_cast<int32_t>(t_info.ui4_height)}
                               : GL_RECT_T{0, 0, 0, 0};
        return r;
    });
}

int32_t x_gl_fill_rect(HANDLE_T h, const GL_RECT_T *pt_rect) { return draw_rect(h, pt_rect, GL_DRAW_FILL); }
int32_t x_gl_draw_rect(HANDLE_T h, const GL_RECT_T *pt_rect) { return draw_rect(h, pt_rect, GL_DRAW_OUTLINE); }

// A null pt_corner is allowed and fills a plain rectangle; see round_rect.
int32_t x_gl_fill_round_rect(HANDLE_T h, const GL_RECT_T *pt_rect, const GL_POINT_T *pt_corner) {
    return round_rect(h, pt_rect, pt_corner, GL_DRAW_FILL);
}

int32_t x_gl_draw_round_rect(HANDLE_T h, const GL_RECT_T *pt_rect, const GL_POINT_T *pt_corner) {
    return round_rect(h, pt_rect, pt_corner, GL_DRAW_OUTLINE);
}

// The points are in context coordinates and are left unchanged; at least three are needed.
int32_t x_gl_fill_polygon(HANDLE_T h, uint32_t ui4_count, const GL_POINT_T *pt_points) {
    return polygon(h, ui4_count, pt_points, GL_DRAW_FILL);
}

int32_t x_gl_draw_polygon(HANDLE_T h, uint32_t ui4_count, const GL_POINT_T *pt_points) {
    return polygon(h, ui4_count, pt_points, GL_DRAW_OUTLINE);
}

int32_t x_gl_fill_pie(HANDLE_T h, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end) {
    return pie(h, pt_rect, i4_start, i4_end, GL_DRAW_FILL);
}

int32_t x_gl_draw_pie(HANDLE_T h, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end) {
    return pie(h, pt_rect, i4_start, i4_end, GL_DRAW_OUTLINE);
}

int32_t x_gl_fill_arc(HANDLE_T h, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end) {
    return rect_figure(h, pt_rect, [&](GlGraphics &g, const GL_RECT_T &r) {
        return x_gl_surface_draw_arc(g.h_surf, &r, i4_start, i4_end, &g.t_color, g.ui2_pen_width, GL_DRAW_FILL, 0);
    });
}

int32_t x_gl_draw_arc(HANDLE_T h, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end) {
    return rect_figure(h, pt_rect, [&](GlGraphics &g, const GL_RECT_T &r) {
        return x_gl_surface_draw_arc(g.h_surf, &r, i4_start, i4_end, &g.t_color, g.ui2_pen_width, GL_DRAW_OUTLINE, 0);
    });
}

int32_t x_gl_fill_ellipse(HANDLE_T h, const GL_RECT_T *pt_rect) { return ellipse(h, pt_rect, GL_DRAW_FILL); }
int32_t x_gl_draw_ellipse(HANDLE_T h, const GL_RECT_T *pt_rect) { return ellipse(h, pt_rect, GL_DRAW_OUTLINE); }

// Both ends are translated before anything is drawn, so an overflow at either end leaves the
// surface as it was.
int32_t x_gl_draw_line(HANDLE_T h, const GL_POINT_T *pt_start, const GL_POINT_T *pt_end) {
    if (pt_start == nullptr || pt_end == nullptr) return GLR_INV_ARG;
    return with_graphics(h, [&](GlGraphics &g) {
        GL_POINT_T a = *pt_start, b = *pt_end;
        if (!translate_point(g, &a) || !translate_point(g, &b)) return GLR_INV_ARG;
        return x_gl_surface_draw_line(g.h_surf, &a, &b, &g.t_color, g.ui2_pen_width, 0);
    });
}

int32_t x_gl_bitblt(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, int32_t i4_sx, int32_t i4_sy,
                    uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_blt(g.h_surf, h_src, x, y, i4_sx, i4_sy, ui4_w, ui4_h, ui1_alpha, 0);
    });
}

int32_t x_gl_blend(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, int32_t i4_sx, int32_t i4_sy, uint32_t ui4_w,
                   uint32_t ui4_h, uint8_t ui1_alpha) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_blend(g.h_surf, h_src, x, y, i4_sx, i4_sy, ui4_w, ui4_h, ui1_alpha, 0);
    });
}

int32_t x_gl_transp_blt(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, int32_t i4_sx, int32_t i4_sy,
                        uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint8_t ui1_byte, const GL_COLOR_T *pt_key,
                        void *pv_unused) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_transp_blt(g.h_surf, h_src, x, y, i4_sx, i4_sy, ui4_w, ui4_h, ui1_alpha, ui1_byte, pt_key,
                                       pv_unused, 0);
    });
}

int32_t x_gl_stretch_blt(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w, uint32_t ui4_h,
                         int32_t i4_sx, int32_t i4_sy, uint32_t ui4_sw, uint32_t ui4_sh) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_stretch_blt(g.h_surf, h_src, x, y, ui4_w, ui4_h, i4_sx, i4_sy, ui4_sw, ui4_sh, 0);
    });
}

// Gives the same result as x_gl_stretch_blt, which does the locking and translating.
int32_t x_gl_adv_stretch_blt(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w, uint32_t ui4_h,
                             int32_t i4_sx, int32_t i4_sy, uint32_t ui4_sw, uint32_t ui4_sh) {
    return x_gl_stretch_blt(h, h_src, i4_x, i4_y, ui4_w, ui4_h, i4_sx, i4_sy, ui4_sw, ui4_sh);
}

// The last argument has no effect here; the call is a plain x_gl_stretch_blt.
int32_t x_gl_adv_stretch_blt_ex(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w, uint32_t ui4_h,
                                int32_t i4_sx, int32_t i4_sy, uint32_t ui4_sw, uint32_t ui4_sh, uint32_t) {
    return x_gl_stretch_blt(h, h_src, i4_x, i4_y, ui4_w, ui4_h, i4_sx, i4_sy, ui4_sw, ui4_sh);
}

int32_t x_gl_compose(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, int32_t i4_sx, int32_t i4_sy,
                     uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint8_t ui1_rule) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_compose(g.h_surf, h_src, x, y, i4_sx, i4_sy, ui4_w, ui4_h, ui1_alpha, ui1_rule, 0);
    });
}

// The translation applies to the destination only; i4_px and i4_py are passed on unchanged, so
// moving the context does not alter them.
int32_t x_gl_patblt(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w, uint32_t ui4_h,
                    int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph, uint8_t ui1_byte) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_patblt(g.h_surf, h_src, x, y, ui4_w, ui4_h, i4_px, i4_py, ui4_pw, ui4_ph, ui1_byte, 0);
    });
}

int32_t x_gl_pat_compose(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w, uint32_t ui4_h,
                         int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph, uint8_t ui1_alpha,
                         uint8_t ui1_rule) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_pat_compose(g.h_surf, h_src, x, y, ui4_w, ui4_h, i4_px, i4_py, ui4_pw, ui4_ph, ui1_alpha,
                                        ui1_rule, 0);
    });
}

int32_t x_gl_transp_patblt(HANDLE_T h, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w, uint32_t ui4_h,
                           int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph, uint8_t ui1_alpha,
                           uint8_t ui1_key_on, const GL_COLOR_T *pt_key, void *pv_unused) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_transp_patblt(g.h_surf, h_src, x, y, ui4_w, ui4_h, i4_px, i4_py, ui4_pw, ui4_ph, ui1_alpha,
                                          ui1_key_on, pt_key, pv_unused, 0);
    });
}

// pt_target is both input and output: after the call it holds the rectangle in surface
// coordinates. See pattern.
int32_t x_gl_sw_nhv_pattern_paint(HANDLE_T h, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_key, const void *pv_ptn,
                                  GL_RECT_T *pt_target) {
    return pattern(h, pv_ptn, pt_target, [&](GlGraphics &g, const uint8_t *p, const GL_RECT_T *t) {
        return gl_surface_sw_nhv_ptn_paint(g.h_surf, e_mode, pt_key, p, t);
    });
}

int32_t x_gl_sw_nhv_pattern_paint_compose(HANDLE_T h, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_unused,
                                          const void *pv_ptn, GL_RECT_T *pt_target) {
    return pattern(h, pv_ptn, pt_target, [&](GlGraphics &g, const uint8_t *p, const GL_RECT_T *t) {
        return gl_surface_sw_nhv_ptn_paint_compose(g.h_surf, e_mode, pt_unused, p, t);
    });
}

}  // extern "C"

// Strings through a context.
extern "C" {

// Text colours come from the arguments; the context's own colour and pen are not used. The context
// adds only its surface and its offset.
int32_t x_gl_draw_ustring(HANDLE_T h, int32_t i4_x, int32_t i4_y, int32_t i4_box_top, const UTF16_T *w2s_str,
                          uint16_t ui2_len, const UTF16_T *w2s_skip, uint16_t ui2_skip_len, HANDLE_T h_fnt,
                          const GL_COLOR_T *pt_fg, const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint8_t ui1_fixed,
                          uint16_t ui2_cell_w, uint16_t ui2_box_h, int32_t i4_bg_offset, uint32_t ui4_blend) {
    return with_graphics(h, [&](GlGraphics &g) {
        int32_t x = 0, y = 0, top = 0;
        // The top of the box is a vertical position and so takes the y offset: with an offset of
        // 100, y 20 and top 10 become 120 and 110. The sizes and i4_bg_offset are relative and
        // stay as given.
        if (!add(i4_x, g.i4_trans_x, &x) || !add(i4_y, g.i4_trans_y, &y) || !add(i4_box_top, g.i4_trans_y, &top))
            return GLR_INV_ARG;
        return x_gl_surface_draw_ustring_ex(g.h_surf, x, y, top, w2s_str, ui2_len, w2s_skip, ui2_skip_len, h_fnt, pt_fg,
                                            pt_bg, pt_eff, ui1_fixed, ui2_cell_w, ui2_cell_w, ui2_box_h, i4_bg_offset,
                                            ui4_blend);
    });
}

// Same as x_gl_draw_ustring with the blend fixed to GL_STR_BLEND_AUTO. The unnamed second width is
// ignored: ui2_cell_w is used for both.
int32_t x_gl_draw_ustring_ex(HANDLE_T h, int32_t i4_x, int32_t i4_y, int32_t i4_box_top, const UTF16_T *w2s_str,
                             uint16_t ui2_len, const UTF16_T *w2s_skip, uint16_t ui2_skip_len, HANDLE_T h_fnt,
                             const GL_COLOR_T *pt_fg, const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff,
                             uint8_t ui1_fixed, uint16_t ui2_cell_w, uint16_t, uint16_t ui2_box_h,
                             int32_t i4_bg_offset) {
    return x_gl_draw_ustring(h, i4_x, i4_y, i4_box_top, w2s_str, ui2_len, w2s_skip, ui2_skip_len, h_fnt, pt_fg, pt_bg,
                             pt_eff, ui1_fixed, ui2_cell_w, ui2_box_h, i4_bg_offset, GL_STR_BLEND_AUTO);
}

int32_t x_gl_draw_ustring_skip_underline(HANDLE_T h, int32_t i4_x, int32_t i4_y, int32_t i4_box_top,
                                         const UTF16_T *w2s_str, uint16_t ui2_len, const UTF16_T *w2s_skip,
                                         uint16_t ui2_skip_len, const UTF16_T *w2s_no_ul, uint16_t ui2_no_ul_len,
                                         HANDLE_T h_fnt, const GL_COLOR_T *pt_fg, const GL_COLOR_T *pt_bg,
                                         const GL_COLOR_T *pt_eff, uint8_t ui1_fixed, uint16_t ui2_cell_w, uint16_t,
                                         uint16_t ui2_box_h, int32_t i4_bg_offset, uint32_t ui4_blend) {
    // Follows the same steps as x_gl_draw_ustring and adds the w2s_no_ul list, so a change to the
    // translation there belongs here too.
    return with_graphics(h, [&](GlGraphics &g) {
        int32_t x = 0, y = 0, top = 0;
        if (!add(i4_x, g.i4_trans_x, &x) || !add(i4_y, g.i4_trans_y, &y) || !add(i4_box_top, g.i4_trans_y, &top))
            return GLR_INV_ARG;
        return x_gl_surface_draw_ustring_skip_underline(
            g.h_surf, x, y, top, w2s_str, ui2_len, w2s_skip, ui2_skip_len, w2s_no_ul, ui2_no_ul_len, h_fnt, pt_fg,
            pt_bg, pt_eff, ui1_fixed, ui2_cell_w, ui2_cell_w, ui2_box_h, i4_bg_offset, ui4_blend);
    });
}

int32_t x_gl_draw_subset_ustring(HANDLE_T h, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str, uint16_t ui2_len,
                                 const UTF16_T *w2s_skip, uint16_t ui2_skip_len, HANDLE_T h_fnt,
                                 const GL_COLOR_T *pt_fg, uint8_t ui1_fixed, uint16_t ui2_cell_w, uint32_t,
                                 uint16_t ui2_subset_count, const uint16_t *pui2_subset) {
    // A subset cannot have more entries than the string has characters: 5 entries for a length of
    // 4 are refused. The list must be given even when its count is 0.
    if (ui2_subset_count > ui2_len || pui2_subset == nullptr) return GLR_INV_ARG;
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_draw_subset_ustring(g.h_surf, x, y, w2s_str, ui2_len, w2s_skip, ui2_skip_len, h_fnt, pt_fg,
                                                ui1_fixed, ui2_cell_w, ui2_cell_w, 2, ui2_subset_count, pui2_subset);
    });
}

// The colours come from pt_colors and not from the context; only the position is changed on the
// way to the surface.
int32_t x_gl_draw_ttx_string(HANDLE_T h, int32_t i4_x, int32_t i4_y, const uint16_t *pui2_chars, uint16_t ui2_count,
                             HANDLE_T h_fnt, const GL_TTX_COLOR_T *pt_colors, uint32_t ui4_flags) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_draw_ttx_string(g.h_surf, x, y, pui2_chars, ui2_count, h_fnt, pt_colors, ui4_flags);
    });
}

// The characters, both one-byte arguments and pui4_mode reach the surface unchanged; a position
// past the int range returns before any of them is used.
int32_t x_gl_draw_drcs_string(HANDLE_T h, int32_t i4_x, int32_t i4_y, const GL_DRCS_CHAR_T *pt_chars,
                              uint16_t ui2_count, uint8_t ui1_arg1, uint8_t ui1_arg2, const uint32_t *pui4_mode) {
    return blit_at(h, i4_x, i4_y, [&](GlGraphics &g, int32_t x, int32_t y) {
        return x_gl_surface_draw_drcs_string(g.h_surf, x, y, pt_chars, ui2_count, ui1_arg1, ui1_arg2, pui4_mode);
    });
}

}  // extern "C"
