// What the rendering engine's files share: the database's read state for a
// scope, the layout rectangles, the header rectangle and rectangle helpers.
#ifndef TVMW_WGL_WIDGETS_TTX_WGL_TTX_RE_INTERNAL_H
#define TVMW_WGL_WIDGETS_TTX_WGL_TTX_RE_INTERNAL_H

#include <algorithm>

#include "wgl/widgets/ttx/wgl_ttx_re.h"

namespace tvmw::wgl::ttx {

// The database's read state from construction to destruction. The begin
// call's result is not looked at: a caller holding the state already is a
// fault of the caller, and the end releases it either way.
class ReadState {
public:
    explicit ReadState(WGL_TTX_CDB_T *c) : c_(c) { (void)wgl_ttx_cdb_begin_read(c_); }
    ~ReadState() { (void)wgl_ttx_cdb_end_read(c_); }
    ReadState(const ReadState &) = delete;
    ReadState &operator=(const ReadState &) = delete;

private:
    WGL_TTX_CDB_T *c_;
};

inline bool rect_empty(const GL_RECT_T &r) { return r.i4_left >= r.i4_right || r.i4_top >= r.i4_bottom; }

inline GL_RECT_T rect_and(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::max(a.i4_left, b.i4_left), std::max(a.i4_top, b.i4_top), std::min(a.i4_right, b.i4_right),
                     std::min(a.i4_bottom, b.i4_bottom)};
}

// Grows u by r (u empty: r).
inline void rect_union(GL_RECT_T *u, const GL_RECT_T &r) {
    if (rect_empty(r)) return;
    if (rect_empty(*u)) {
        *u = r;
        return;
    }
    *u = GL_RECT_T{std::min(u->i4_left, r.i4_left), std::min(u->i4_top, r.i4_top), std::max(u->i4_right, r.i4_right),
                   std::max(u->i4_bottom, r.i4_bottom)};
}

// A rectangle from 64-bit edges, saturated at the int range.
inline GL_RECT_T rect64(int64_t l, int64_t t, int64_t r, int64_t b) {
    auto sat = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return GL_RECT_T{sat(l), sat(t), sat(r), sat(b)};
}

// The layout of one call: the inner and page rectangles and the grid cell.
struct Layout {
    GL_RECT_T inner{0, 0, 0, 0};
    GL_RECT_T page{0, 0, 0, 0};
    int32_t cw = 0;
    int32_t ch = 0;
    // False when either rectangle is empty or the cell has no size: the
    // caller stops.
    bool usable() const { return !rect_empty(inner) && !rect_empty(page) && cw > 0 && ch > 0; }
};

Layout get_layout(const WGL_TTX_RE_T *e);

// The header's grid rectangle placed at (x0, y0) with cw x ch cells.
GL_RECT_T hdr_rect(const WGL_TTX_CDB_T *c, int32_t cw, int32_t ch, int32_t x0, int32_t y0);

// A rectangle of grid cells (columns c0..c1, rows r0..r1, inclusive) at (x0, y0).
inline GL_RECT_T grid_rect(int32_t c0, int32_t c1, int32_t r0, int32_t r1, int32_t cw, int32_t ch, int32_t x0,
                           int32_t y0) {
    return rect64(x0 + int64_t{c0} * cw, y0 + int64_t{r0} * ch, x0 + (int64_t{c1} + 1) * cw,
                  y0 + (int64_t{r1} + 1) * ch);
}

// Adds r, cut to the widget, when something of it is left: 0 for nothing to
// add, else the manager's result.
int32_t add_rect(const WGL_TTX_RE_T *e, WGL_TTX_PUM_T *pum, const GL_RECT_T &r);

// An app panel the layer shows: its node, grid rectangle, screen cell and
// cell count.
struct AppPanel {
    const WGL_TTX_APL_NODE_T *node = nullptr;
    int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    int32_t pw = 0, ph = 0;
    uint32_t count = 0;
};
// False when panel idx does not exist, is hidden or cannot be placed.
bool shown_app_panel(const WGL_TTX_CDB_T *c, uint8_t idx, AppPanel *out);

}  // namespace tvmw::wgl::ttx

#endif
