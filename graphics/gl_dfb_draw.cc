// Fills and figures: fills, blended rectangles, rectangles and one-pixel
// lines through DirectFB; wide lines and the curved and polygonal figures in
// software, straight into the locked pixels.
#include <cmath>
#include <algorithm>
#include <memory>

#include "graphics/gl_color.h"
#include "graphics/gl_dfb_ops.h"
#include "graphics/gl_report.h"
#include "graphics/gl_seams.h"
#include "graphics/sw/gl_raster.h"

namespace tvmw::gl {

namespace {

// Draws solid shapes onto one surface. Fills, rectangles and one-pixel lines go through DirectFB,
// while arcs, round rectangles, polygons and ellipses go through sw_figure, which locks the pixels
// and lets a raster routine write them. Each path takes the effective clip from gl_dfb_eff_clip,
// logs the request if logging is on, and draws nothing when the clip is empty. All but the wide
// lines end in gl_dfb_surface_finish, which shows the changed area and waits if asked.
constexpr const char *kSrcDraw = "gl_dfb_draw";
// Pens wider than this are drawn this wide.
constexpr uint16_t kMaxPen = 20;

// The drawing colour: on a palette surface its index (DirectFB would match
// the RGB to the nearest entry instead).
int32_t set_color(IDirectFBSurface *p, const GL_COLOR_T &c) {
    // The index shares the colour's u3 member with the blue value, so the same colour record
    // serves both kinds of surface and the surface decides how it is read.
    if (gl_dfb_is_indexed(p)) return GL_DFB_CALL(kSrcDraw, p->SetColorIndex(p, c.u3.index));
    return GL_DFB_CALL(kSrcDraw, p->SetColor(p, c.u1.r, c.u2.g, c.u3.b, c.a));
}

// Clip, no blending, the colour (0, 0, 0, 0 without one).
int32_t prepare_draw_args(IDirectFBSurface *p, const GL_RECT_T &t_clip, const GL_COLOR_T *pt_color) {
    // Each step runs only if the one before succeeded. The Porter-Duff rule and drawing flags must
    // be reset because x_gl_surface_rect_src_compose leaves its blending on the surface, and a
    // later solid figure would otherwise be blended too.
    int32_t r = gl_dfb_set_clip(p, t_clip);
    if (r == GLR_OK) r = GL_DFB_CALL(kSrcDraw, p->SetPorterDuff(p, DSPD_NONE));
    if (r == GLR_OK) r = GL_DFB_CALL(kSrcDraw, p->SetDrawingFlags(p, DSDRAW_NOFX));
    if (r == GLR_OK) r = set_color(p, pt_color != nullptr ? *pt_color : GL_COLOR_T{});
    return r;
}

// A DirectFB rectangle of a GL rectangle, or false when it is empty or does
// not fit DirectFB's int arithmetic.
bool dfb_rect(int64_t x, int64_t y, int64_t w, int64_t h, DFBRectangle *pt) {
    // Arguments are 64-bit so that callers can pass sums that do not fit an int. An x of
    // 2147483640 with a width of 20 is refused here, where an int sum would have wrapped.
    if (w <= 0 || h <= 0 || x < INT32_MIN || y < INT32_MIN || x + w > INT32_MAX || y + h > INT32_MAX) return false;
    *pt = DFBRectangle{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
    return true;
}

// DirectFB clips a line with int products of coordinate differences, which
// overflow (and divide by zero) for far-away end points. Lines whose end
// points lie within kLineSafe go to DirectFB as they are; others are cut here
// to the (right and bottom exclusive) clip first, in double precision, which
// holds any int32 coordinate exactly. False: nothing of the line is inside.
constexpr int64_t kLineSafe = 1 << 14;

// Coordinates within 16384 of zero differ by at most 32768, and the product of two such
// differences is at most 1073741824, which still fits an int.
bool line_in_safe_range(const GL_POINT_T &a, const GL_POINT_T &b) {
    const int64_t vs[4] = {a.i4_x, a.i4_y, b.i4_x, b.i4_y};
    for (int64_t v : vs)
        if (v < -kLineSafe || v > kLineSafe) return false;
    return true;
}

// Shortens the line to the part inside c and writes the new ends back. With a clip of 1280 by 720,
// the line from (-20000, 100) to (20000, 100) enters at t = 0.5 and leaves at about 0.532, so it
// becomes (0, 100) to (1279, 100). A line already in the safe range is returned unchanged, as
// DirectFB can clip it.
bool cut_line(const GL_RECT_T &c, GL_POINT_T *a, GL_POINT_T *b) {
    if (line_in_safe_range(*a, *b)) return true;
    const double x0 = a->i4_x, y0 = a->i4_y, dx = static_cast<double>(b->i4_x) - x0,
                 dy = static_cast<double>(b->i4_y) - y0;
    // The visible part as fractions of the line, 0 at the start point and 1 at the end; every edge
    // can only narrow it.
    double t0 = 0.0, t1 = 1.0;
    // Liang-Barsky against left <= x <= right - 1, top <= y <= bottom - 1.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - c.i4_left, (static_cast<double>(c.i4_right) - 1) - x0, y0 - c.i4_top,
                         (static_cast<double>(c.i4_bottom) - 1) - y0};
    for (int k = 0; k < 4; ++k) {
        // The line runs parallel to this pair of edges, so it is either wholly on the inner side
        // or wholly out. This also avoids dividing by zero, and covers a line whose two ends
        // coincide.
        if (p[k] == 0.0) {
            if (q[k] < 0.0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        // A negative p means the line enters across this edge, so t0 may rise; a positive one
        // means it leaves, so t1 may fall. Once entry comes after exit, no part is inside.
        if (p[k] < 0.0) {
            if (t > t1) return false;
            if (t > t0) t0 = t;
        } else {
            if (t < t0) return false;
            if (t < t1) t1 = t;
        }
    }
    // Both new ends are computed from the original start and slope before either is stored, so
    // rounding one does not shift the other.
    const GL_POINT_T na = {static_cast<int32_t>(std::lround(x0 + t0 * dx)),
                           static_cast<int32_t>(std::lround(y0 + t0 * dy))};
    const GL_POINT_T nb = {static_cast<int32_t>(std::lround(x0 + t1 * dx)),
                           static_cast<int32_t>(std::lround(y0 + t1 * dy))};
    *a = na;
    *b = nb;
    return line_in_safe_range(*a, *b);
}

// The raster routines include their last column and row, and GL_CLIP_T lists left, right, top,
// bottom, not the order of GL_RECT_T.
GL_CLIP_T inclusive(const GL_RECT_T &c) { return GL_CLIP_T{c.i4_left, c.i4_right - 1, c.i4_top, c.i4_bottom - 1}; }

// What the draw log says of a figure (its kind, rectangle, extra
// rectangle, pen, count and flags); the surface, colour and clip come from
// the call.
struct FigureLog {
    seam::Draw e_kind;
    GL_RECT_T t_rect;
    // Carries what does not fit the main rectangle: start and end angle for arcs and pies, the
    // radii of the first two corners for round rectangles.
    GL_RECT_T t_extra;
    uint16_t ui2_pen;
    uint32_t ui4_count;
    // Reaches the log only as filled or not filled.
    uint32_t ui4_mode;
};

// The clip may be empty here, because figures are logged before that is tested.
void log_figure(HANDLE_T h_surf, GlSurface *pt_surf, const FigureLog &f, const GL_COLOR_T *pt_color,
                const GL_RECT_T &t_clip) {
    seam::draw_on(f.e_kind, h_surf, pt_surf, NULL_HANDLE, nullptr, f.t_rect, f.t_extra, pt_color, &t_clip, f.ui2_pen,
                  f.ui4_count, f.ui4_mode == GL_DRAW_FILL ? seam::kDrawFilled : 0);
}

// The bounds of a point list (empty for none).
GL_RECT_T bounds_of(uint32_t ui4_count, const GL_POINT_T *pt_points) {
    // Right and bottom are the largest coordinates themselves, not one past them: points (0, 0)
    // and (10, 5) give {0, 0, 10, 5}.
    if (ui4_count == 0 || pt_points == nullptr) return GL_RECT_T{};
    GL_RECT_T b = {pt_points[0].i4_x, pt_points[0].i4_y, pt_points[0].i4_x, pt_points[0].i4_y};
    for (uint32_t i = 1; i < ui4_count; ++i) {
        b.i4_left = std::min(b.i4_left, pt_points[i].i4_x);
        b.i4_top = std::min(b.i4_top, pt_points[i].i4_y);
        b.i4_right = std::max(b.i4_right, pt_points[i].i4_x);
        b.i4_bottom = std::max(b.i4_bottom, pt_points[i].i4_y);
    }
    return b;
}

// A line's entry: its end points as given, as left/top and right/bottom.
FigureLog line_log(const GL_POINT_T &a, const GL_POINT_T &b, uint16_t ui2_pen) {
    return FigureLog{seam::Draw::kLine, {a.i4_x, a.i4_y, b.i4_x, b.i4_y}, {}, ui2_pen, 0, GL_DRAW_OUTLINE};
}

// A software figure: the record locked, the DirectFB surface locked for
// drawing and handed to fn(mode, pixels, pitch, inclusive clip, packed
// colour). The draw log gets log() when it is on.
template <typename L, typename F>
int32_t sw_figure(HANDLE_T h_surf, const GL_COLOR_T *pt_color, uint32_t ui4_sync, L log, F fn) {
    if (h_surf == NULL_HANDLE) return GLR_INV_ARG;
    HandleLock<GlSurface> s(h_surf);
    if (!s) return s.result();
    GL_RECT_T t_clip;
    const bool b_clip = gl_dfb_eff_clip(s.get(), &t_clip);
    // log is called only when logging is on, so building the entry, such as walking all points of
    // a polygon, costs nothing otherwise.
    if (seam::draws_on()) log_figure(h_surf, s.get(), log(), pt_color, t_clip);
    if (!b_clip) return GLR_OK;
    const GL_COLORMODE_T e_mode = s->t_desc.e_clrmode;
    const GL_COLOR_T t_color = pt_color != nullptr ? *pt_color : GL_COLOR_T{};
    // The colour is packed once for the surface's colour mode; a null colour becomes all zeros, as
    // in prepare_draw_args.
    const uint32_t ui4_value = gl_dfb_compose_packed_color(&t_color, e_mode);
    IDirectFBSurface *p = s->p_dfb_surf;
    void *pv = nullptr;
    int i_pitch = 0;
    int32_t r =
        GL_DFB_CALL(kSrcDraw, p->Lock(p, static_cast<DFBSurfaceLockFlags>(DSLF_READ | DSLF_WRITE), &pv, &i_pitch));
    // Nothing was locked, so this return must not pass through Unlock.
    if (r != GLR_OK) return r;
    // The pixel pointer is valid only until Unlock below, so fn must not keep it. Its result waits
    // in r so that the unlock happens after a failed figure too.
    r = fn(e_mode, pv, static_cast<int32_t>(i_pitch), inclusive(t_clip), ui4_value);
    const int32_t r_unlock = GL_DFB_CALL(kSrcDraw, p->Unlock(p));
    // An unlock error takes precedence over the figure's own, and after either one the surface is
    // not flipped.
    if (r_unlock != GLR_OK) return r_unlock;
    if (r != GLR_OK) return r;
    gl_dfb_surface_finish(s.get(), ui4_sync, &t_clip);  // drawn inside the clip
    return GLR_OK;
}

// Copies the caller's radii into the raster code's own type, corner by corner, along with the
// corner selection.
GL_CORNER_RADII_T radii_of(const GL_ROUND_RECT_RADII_T &t) {
    GL_CORNER_RADII_T o;
    for (int k = 0; k < 4; ++k) {
        o.ai4_rx_ry[k][0] = t.ai4_rx_ry[k][0];
        o.ai4_rx_ry[k][1] = t.ai4_rx_ry[k][1];
    }
    o.ui1_select = t.ui1_select;
    return o;
}

int32_t arc_or_pie(bool b_pie, HANDLE_T h_surf, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end,
                   const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_mode, uint32_t ui4_sync) {
    if (pt_rect == nullptr) return GLR_INV_ARG;
    // An outline without a pen draws nothing and succeeds; it returns before the handle is looked
    // at. Fills ignore the width.
    if (ui4_mode == GL_DRAW_OUTLINE && ui2_width == 0) return GLR_OK;
    const GL_RECT_T t_box = *pt_rect;
    return sw_figure(
        h_surf, pt_color, ui4_sync,
        [&] {
            return FigureLog{
                b_pie ? seam::Draw::kPie : seam::Draw::kArc, t_box, {i4_start, i4_end, 0, 0}, ui2_width, 0, ui4_mode};
        },
        [&](GL_COLORMODE_T m, void *pv, int32_t pitch, const GL_CLIP_T &c, uint32_t v) {
            if (ui4_mode == GL_DRAW_FILL)
                return gl_fill_arc(m, pv, pitch, &t_box, i4_start, i4_end, c.i4_left, c.i4_right, c.i4_top, c.i4_bottom,
                                   v, 1);
            return gl_draw_arc(m, pv, pitch, &t_box, i4_start, i4_end, c.i4_left, c.i4_right, c.i4_top, c.i4_bottom,
                               ui2_width, v, 1);
        });
}

}  // namespace

// Fills the effective clip with one colour, without blending. Unlike the figures it has no default
// colour: a null one is an error.
int32_t gl_dfb_surface_fill(HANDLE_T h_surf, const GL_COLOR_T *pt_color, uint32_t ui4_sync) {
    if (h_surf == NULL_HANDLE || pt_color == nullptr) return GLR_INV_ARG;
    HandleLock<GlSurface> s(h_surf);
    if (!s) return s.result();
    GL_RECT_T t_clip;
    const bool b_clip = gl_dfb_eff_clip(s.get(), &t_clip);
    if (seam::draws_on()) {
        uint32_t w = 0, h = 0;
        // The log shows the whole surface as the filled rectangle; the clip passed along tells how
        // much was really covered.
        gl_surface_get_size(s.get(), &w, &h);
        seam::draw_on(seam::Draw::kFill, h_surf, s.get(), NULL_HANDLE, nullptr, gl_rect_of(0, 0, w, h), GL_RECT_T{},
                      pt_color, &t_clip, 0);
    }
    if (!b_clip) return GLR_OK;
    IDirectFBSurface *p = s->p_dfb_surf;
    // Has to come first: Clear fills everything inside the surface's current clip, which may be
    // left from an earlier blit.
    int32_t r = gl_dfb_set_clip(p, t_clip);
    if (r != GLR_OK) return r;
    if (gl_dfb_is_indexed(p)) {
        // Clear would match the colour to a palette entry: fill the index.
        r = GL_DFB_CALL(kSrcDraw, p->SetDrawingFlags(p, DSDRAW_NOFX));
        if (r == GLR_OK) r = GL_DFB_CALL(kSrcDraw, p->SetColorIndex(p, pt_color->u3.index));
        if (r == GLR_OK)
            r = GL_DFB_CALL(kSrcDraw,
                            p->FillRectangle(p, t_clip.i4_left, t_clip.i4_top, t_clip.i4_right - t_clip.i4_left,
                                             t_clip.i4_bottom - t_clip.i4_top));
    } else {
        // Clear ignores the drawing flags and colour of the surface, so unlike the indexed branch
        // it needs no state beyond the clip.
        r = GL_DFB_CALL(kSrcDraw, p->Clear(p, pt_color->u1.r, pt_color->u2.g, pt_color->u3.b, pt_color->a));
    }
    if (r != GLR_OK) return r;
    gl_dfb_surface_finish(s.get(), ui4_sync, &t_clip);  // drawn inside the clip
    return GLR_OK;
}

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

int32_t x_gl_surface_fill(HANDLE_T h_surf, const GL_COLOR_T *pt_color, uint32_t ui4_sync) {
    return gl_dfb_surface_fill(h_surf, pt_color, ui4_sync);
}

int32_t x_gl_surface_rect_src_compose(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, uint32_t ui4_w, uint32_t ui4_h,
                                      uint8_t ui1_alpha, uint8_t ui1_rule, uint32_t, const GL_COLOR_T *pt_color,
                                      uint32_t ui4_sync) {
    if (h_surf == NULL_HANDLE || pt_color == nullptr) return GLR_INV_ARG;
    // Larger sizes would turn negative in DirectFB's int arguments, so they are refused before the
    // lock.
    if (ui4_w > INT32_MAX || ui4_h > INT32_MAX) return GLR_INV_ARG;
    HandleLock<GlSurface> s(h_surf);
    if (!s) return s.result();
    GL_RECT_T t_clip;
    const bool b_clip = gl_dfb_eff_clip(s.get(), &t_clip);
    if (seam::draws_on())
        seam::draw_on(seam::Draw::kRectCompose, h_surf, s.get(), NULL_HANDLE, nullptr,
                      gl_rect_of(i4_x, i4_y, ui4_w, ui4_h), GL_RECT_T{}, pt_color, &t_clip,
                      ui1_alpha | uint32_t{ui1_rule} << 8);
    if (!b_clip) return GLR_OK;
    // The rectangle inside the clip, computed in 64 bits.
    const int64_t x0 = std::max<int64_t>(i4_x, t_clip.i4_left), y0 = std::max<int64_t>(i4_y, t_clip.i4_top);
    const int64_t x1 = std::min<int64_t>(int64_t{i4_x} + ui4_w, t_clip.i4_right);
    const int64_t y1 = std::min<int64_t>(int64_t{i4_y} + ui4_h, t_clip.i4_bottom);
    // Nothing to draw: the requested rectangle is empty or misses the clip, and the call succeeds
    // without a flip.
    if (x0 >= x1 || y0 >= y1) return GLR_OK;
    const GL_RECT_T t_area = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                              static_cast<int32_t>(y1)};
    IDirectFBSurface *p = s->p_dfb_surf;
    // The cut rectangle itself becomes the surface's clip. There is no source surface, so null
    // goes in its place, which the compose and alpha steps never read.
    int32_t r = gl_dfb_surf_set_blend_state(s.get(), nullptr, t_area, GL_BLEND_COMPOSE | GL_BLEND_ALPHA, ui1_rule,
                                            ui1_alpha, nullptr, 0);
    // Without this flag FillRectangle writes the colour straight in and the blend functions chosen
    // by the Porter-Duff rule have no effect.
    if (r == GLR_OK) r = GL_DFB_CALL(kSrcDraw, p->SetDrawingFlags(p, DSDRAW_BLEND));
    // Must follow gl_dfb_surf_set_blend_state, which leaves its alpha as the drawing colour.
    if (r == GLR_OK) r = set_color(p, *pt_color);
    if (r == GLR_OK)
        r = GL_DFB_CALL(kSrcDraw, p->FillRectangle(p, t_area.i4_left, t_area.i4_top, t_area.i4_right - t_area.i4_left,
                                                   t_area.i4_bottom - t_area.i4_top));
    if (r != GLR_OK) return r;
    gl_dfb_surface_finish(s.get(), ui4_sync, &t_area);
    return GLR_OK;
}

int32_t x_gl_surface_draw_rect(HANDLE_T h_surf, const GL_RECT_T *pt_rect, const GL_COLOR_T *pt_color,
                               uint16_t ui2_width, uint32_t ui4_mode, uint32_t ui4_sync) {
    if (h_surf == NULL_HANDLE || pt_rect == nullptr) return GLR_INV_ARG;
    const GL_RECT_T R = *pt_rect;
    // Width and height are taken in 64 bits, since the difference of two int32 edges can need 33
    // bits.
    const int64_t L = R.i4_left, T = R.i4_top, W = int64_t{R.i4_right} - L, H = int64_t{R.i4_bottom} - T;
    // An empty or reversed rectangle is a successful no-op, decided before the handle is resolved.
    if ((ui4_mode == GL_DRAW_OUTLINE && ui2_width == 0) || W <= 0 || H <= 0) return GLR_OK;
    HandleLock<GlSurface> s(h_surf);
    if (!s) return s.result();
    GL_RECT_T t_clip;
    const bool b_clip = gl_dfb_eff_clip(s.get(), &t_clip);
    if (seam::draws_on())
        log_figure(h_surf, s.get(), {seam::Draw::kRect, R, {}, ui2_width, 0, ui4_mode}, pt_color, t_clip);
    if (!b_clip) return GLR_OK;
    IDirectFBSurface *p = s->p_dfb_surf;
    int32_t r = prepare_draw_args(p, t_clip, pt_color);
    if (r != GLR_OK) return r;
    DFBRectangle d;
    // Fills and one-pixel outlines map to a single DirectFB call; wider outlines are built from
    // filled bars.
    if (ui4_mode == GL_DRAW_FILL || ui2_width == 1) {
        if (!dfb_rect(L, T, W, H, &d)) return GLR_INV_ARG;
        r = ui4_mode == GL_DRAW_FILL ? GL_DFB_CALL(kSrcDraw, p->FillRectangle(p, d.x, d.y, d.w, d.h))
                                     : GL_DFB_CALL(kSrcDraw, p->DrawRectangle(p, d.x, d.y, d.w, d.h));
    } else {
        // Four bars centred on the edges.
        const int64_t w = ui2_width, o = w / 2, e = 2 * o;
        // Left, right, top and bottom bar as x, y, width, height. For {10, 10, 110, 60} with width
        // 4, o is 2 and e is 4, giving {8, 8, 4, 54}, {108, 8, 4, 54}, {8, 8, 104, 4} and {8, 58,
        // 104, 4}. The outline then spans 8 to 112 across and 8 to 62 down.
        const int64_t bars[4][4] = {{L - o, T - o, w, H + e},
                                    {int64_t{R.i4_right} - o, T - o, w, H + e},
                                    {L - o, T - o, W + e, w},
                                    {L - o, int64_t{R.i4_bottom} + o - w, W + e, w}};
        DFBRectangle at[4];
        for (int k = 0; k < 4; ++k) {
            // All four bars are checked before any is drawn, so a refused rectangle leaves no
            // partial outline.
            if (!dfb_rect(bars[k][0], bars[k][1], bars[k][2], bars[k][3], &at[k])) return GLR_INV_ARG;
        }
        // The bars overlap at the corners, which does not show because prepare_draw_args turned
        // blending off.
        r = GL_DFB_CALL(kSrcDraw, p->FillRectangles(p, at, 4));
    }
    if (r != GLR_OK) return r;
    gl_dfb_surface_finish(s.get(), ui4_sync, &t_clip);  // drawn inside the clip
    return GLR_OK;
}

// Has two separate paths by pen width: one pixel goes to DirectFB after cut_line, anything wider
// is drawn in software under a surface lock.
int32_t x_gl_surface_draw_line(HANDLE_T h_surf, const GL_POINT_T *pt_start, const GL_POINT_T *pt_end,
                               const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_sync) {
    if (h_surf == NULL_HANDLE || pt_start == nullptr || pt_end == nullptr) return GLR_INV_ARG;
    if (ui2_width == 0) return GLR_OK;
    if (ui2_width == 1) {
        HandleLock<GlSurface> s(h_surf);
        if (!s) return s.result();
        GL_RECT_T t_clip;
        const bool b_clip = gl_dfb_eff_clip(s.get(), &t_clip);
        if (seam::draws_on()) log_figure(h_surf, s.get(), line_log(*pt_start, *pt_end, ui2_width), pt_color, t_clip);
        if (!b_clip) return GLR_OK;
        IDirectFBSurface *p = s->p_dfb_surf;
        GL_POINT_T a = *pt_start, b = *pt_end;
        // Cut before any surface state is touched, so a line outside the clip costs no DirectFB
        // call.
        if (!cut_line(t_clip, &a, &b)) return GLR_OK;  // nothing inside the clip
        int32_t r = prepare_draw_args(p, t_clip, pt_color);
        if (r == GLR_OK) r = GL_DFB_CALL(kSrcDraw, p->DrawLine(p, a.i4_x, a.i4_y, b.i4_x, b.i4_y));
        if (r != GLR_OK) return r;
        gl_dfb_surface_finish(s.get(), ui4_sync, &t_clip);  // drawn inside the clip
        return GLR_OK;
    }
    // Wide lines in software, with a round pen; neither flipped nor waited for.
    HandleLock<GlSurface> s(h_surf);
    if (!s) return s.result();
    GL_LOCK_INFO_T t_info;
    // Gives the pixel pointer and pitch used below. From here on each path must reach the unlock
    // at the end, which is why later errors are kept in r instead of returned.
    int32_t r = x_gl_surface_lock(h_surf, nullptr, 0, &t_info);
    if (r != GLR_OK) return r;
    GL_RECT_T t_clip;
    const bool b_clip = gl_dfb_eff_clip(s.get(), &t_clip);
    if (seam::draws_on()) log_figure(h_surf, s.get(), line_log(*pt_start, *pt_end, ui2_width), pt_color, t_clip);
    if (b_clip) {
        int32_t x0 = pt_start->i4_x, y0 = pt_start->i4_y, x1 = pt_end->i4_x, y1 = pt_end->i4_y;
        // Shortens the local copies of the end points in place; a result of zero means no part is
        // left to draw. The limits are inclusive, hence the - 1.
        if (gl_clip_2d(&x0, &y0, &x1, &y1, t_clip.i4_left, t_clip.i4_right - 1, t_clip.i4_top, t_clip.i4_bottom - 1) !=
            0) {
            // A width of 50 is drawn with a pen of 20, though the log entry keeps the 50.
            const uint16_t ui2_pen = std::min(ui2_width, kMaxPen);
            GL_MASK_T *pt_mask = gl_allocate_mask(ui2_pen);
            r = pt_mask == nullptr ? GLR_NO_MEMORY : gl_set_circle_mask(pt_mask);  // frees the pen when it fails
            if (r == GLR_OK) {
                const GL_COLOR_T t_color = pt_color != nullptr ? *pt_color : GL_COLOR_T{};
                r = gl_draw_line(s->t_desc.e_clrmode, t_info.at_subplane[0].pv_bits,
                                 static_cast<int32_t>(t_info.at_subplane[0].ui4_pitch), x0, y0, x1, y1, &t_clip,
                                 ui2_pen, pt_mask, gl_dfb_compose_packed_color(&t_color, s->t_desc.e_clrmode));
                (void)gl_free_mask(pt_mask);  // only refuses a null pen
            }
        }
    }
    const int32_t r_unlock = x_gl_surface_unlock(h_surf, nullptr);
    // A drawing error is reported ahead of an unlock error, the reverse of sw_figure.
    return r != GLR_OK ? r : r_unlock;
}

// Works out the four corner boxes before the surface is locked, then lets sw_figure fill or
// outline from them.
int32_t x_gl_surface_draw_round_rect(HANDLE_T h_surf, const GL_RECT_T *pt_rect, const GL_ROUND_RECT_RADII_T *pt_radii,
                                     const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_mode,
                                     uint32_t ui4_sync) {
    if (pt_rect == nullptr || pt_radii == nullptr) return GLR_INV_ARG;
    if (ui4_mode == GL_DRAW_OUTLINE && ui2_width == 0) return GLR_OK;
    GL_RECT_T t_rect = *pt_rect;
    const GL_CORNER_RADII_T t_radii = radii_of(*pt_radii);
    // Stays 1 for fills and one-pixel outlines, whose rectangle is used as given.
    uint16_t ui2_pen = 1;
    if (ui4_mode != GL_DRAW_FILL && ui2_width > 1) {
        // Grown by the pen so that the corner boxes sit inside it; saturated
        // at the int range.
        const int64_t g = ui2_width - 1;
        // With width 5 each side moves out by 4, so {10, 10, 110, 60} becomes {6, 6, 114, 64}. The
        // 64-bit sums are held at the int32 limits because edges near them would otherwise wrap to
        // the other side.
        t_rect = GL_RECT_T{static_cast<int32_t>(std::max<int64_t>(int64_t{t_rect.i4_left} - g, INT32_MIN)),
                           static_cast<int32_t>(std::max<int64_t>(int64_t{t_rect.i4_top} - g, INT32_MIN)),
                           static_cast<int32_t>(std::min<int64_t>(int64_t{t_rect.i4_right} + g, INT32_MAX)),
                           static_cast<int32_t>(std::min<int64_t>(int64_t{t_rect.i4_bottom} + g, INT32_MAX))};
        ui2_pen = ui2_width;
    }
    GL_RECT_T at_boxes[4];
    // Needs the grown rectangle and the matching pen together; the boxes are all that the raster
    // calls below see of the shape.
    gl_set_corner_arc(&t_rect, &t_radii, ui2_pen, at_boxes);
    return sw_figure(
        h_surf, pt_color, ui4_sync,
        [&] {
            // Logs the rectangle as the caller gave it, not the grown one, and the radii of the
            // first two corners.
            const auto &k = pt_radii->ai4_rx_ry;
            return FigureLog{
                seam::Draw::kRoundRect, *pt_rect, {k[0][0], k[0][1], k[1][0], k[1][1]}, ui2_width, 0, ui4_mode};
        },
        [&](GL_COLORMODE_T m, void *pv, int32_t pitch, const GL_CLIP_T &c, uint32_t v) {
            if (ui4_mode == GL_DRAW_FILL) {
                // This routine returns no status, so a fill always counts as drawn.
                gl_fill_round_rect(m, pv, pitch, at_boxes, c.i4_left, c.i4_right, c.i4_top, c.i4_bottom, v);
                return GLR_OK;
            }
            return gl_draw_round_rect(m, pv, pitch, at_boxes, c.i4_left, c.i4_right, c.i4_top, c.i4_bottom, ui2_width,
                                      v);
        });
}

int32_t x_gl_surface_draw_arc(HANDLE_T h_surf, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end,
                              const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_mode, uint32_t ui4_sync) {
    return arc_or_pie(false, h_surf, pt_rect, i4_start, i4_end, pt_color, ui2_width, ui4_mode, ui4_sync);
}

int32_t x_gl_surface_draw_pie(HANDLE_T h_surf, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end,
                              const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_mode, uint32_t ui4_sync) {
    return arc_or_pie(true, h_surf, pt_rect, i4_start, i4_end, pt_color, ui2_width, ui4_mode, ui4_sync);
}

int32_t x_gl_surface_draw_polygon(HANDLE_T h_surf, uint32_t ui4_count, const GL_POINT_T *pt_points,
                                  const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_mode,
                                  uint32_t ui4_sync) {
    // A null list is accepted only together with a count of zero; bounds_of then logs an empty
    // rectangle.
    if (pt_points == nullptr && ui4_count != 0) return GLR_INV_ARG;
    if (ui4_mode == GL_DRAW_OUTLINE && ui2_width == 0) return GLR_OK;
    return sw_figure(
        h_surf, pt_color, ui4_sync,
        [&] {
            return FigureLog{seam::Draw::kPolygon, bounds_of(ui4_count, pt_points), {}, ui2_width, ui4_count, ui4_mode};
        },
        [&](GL_COLORMODE_T m, void *pv, int32_t pitch, const GL_CLIP_T &c, uint32_t v) {
            if (ui4_mode == GL_DRAW_FILL)
                return gl_fill_polygon(m, pv, pitch, ui4_count, pt_points, c.i4_left, c.i4_right, c.i4_top, c.i4_bottom,
                                       v);
            // The final 1, against 0 in x_gl_surface_draw_polyline, is all that separates the two
            // outline calls.
            return gl_draw_polygon(m, pv, pitch, ui4_count, pt_points, c.i4_left, c.i4_right, c.i4_top, c.i4_bottom,
                                   ui2_width, v, 1);
        });
}

// Has no fill mode, so a zero width alone makes it a no-op.
int32_t x_gl_surface_draw_polyline(HANDLE_T h_surf, uint32_t ui4_count, const GL_POINT_T *pt_points,
                                   const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_sync) {
    if (pt_points == nullptr && ui4_count != 0) return GLR_INV_ARG;
    if (ui2_width == 0) return GLR_OK;
    return sw_figure(
        h_surf, pt_color, ui4_sync,
        [&] {
            return FigureLog{seam::Draw::kPolyline, bounds_of(ui4_count, pt_points), {}, ui2_width, ui4_count,
                             GL_DRAW_OUTLINE};
        },
        [&](GL_COLORMODE_T m, void *pv, int32_t pitch, const GL_CLIP_T &c, uint32_t v) {
            return gl_draw_polygon(m, pv, pitch, ui4_count, pt_points, c.i4_left, c.i4_right, c.i4_top, c.i4_bottom,
                                   ui2_width, v, 0);
        });
}

// The ellipse is described by its bounding box, copied before the call; filling ignores the pen
// width and outlining passes it on.
int32_t x_gl_surface_draw_ellipse(HANDLE_T h_surf, const GL_RECT_T *pt_rect, const GL_COLOR_T *pt_color,
                                  uint16_t ui2_width, uint32_t ui4_mode, uint32_t ui4_sync) {
    if (pt_rect == nullptr) return GLR_INV_ARG;
    if (ui4_mode == GL_DRAW_OUTLINE && ui2_width == 0) return GLR_OK;
    const GL_RECT_T t_box = *pt_rect;
    return sw_figure(
        h_surf, pt_color, ui4_sync, [&] { return FigureLog{seam::Draw::kEllipse, t_box, {}, ui2_width, 0, ui4_mode}; },
        [&](GL_COLORMODE_T m, void *pv, int32_t pitch, const GL_CLIP_T &c, uint32_t v) {
            if (ui4_mode == GL_DRAW_FILL)
                return gl_fill_ellipse(m, pv, pitch, &t_box, c.i4_left, c.i4_right, c.i4_top, c.i4_bottom, v);
            return gl_draw_ellipse(m, pv, pitch, &t_box, c.i4_left, c.i4_right, c.i4_top, c.i4_bottom, ui2_width, v);
        });
}

}  // extern "C"
