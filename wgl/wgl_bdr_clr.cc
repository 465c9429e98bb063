// Colour sets, canvas colours, placement and the common border commands.
#include "wgl/wgl_bdr_clr.h"

#include <algorithm>
#include <cstring>

#include "x_gl_draw.h"
#include "x_wgl_img.h"

namespace tvmw::wgl::bdr {

namespace {

// Entry of the description each set entry takes, per kind.
constexpr uint8_t kExpand[3][6] = {
    {0, 1, 0, 0, 0, 0},
    {0, 1, 2, 0, 2, 0},
    {0, 1, 2, 3, 4, 5},
};
// How many leading entries of a description count for each kind. In kExpand these entries map to
// themselves, which is why set_to_info can copy them straight back out of the expanded set.
constexpr uint8_t kUsed[3] = {2, 3, 6};

}  // namespace

// Pushed is tested first, then focused; the enabled bit matters only when neither is set. State
// 0x03 gives 0, 0x0F gives 2, 0x0B (focused without the focus path bit) gives 3, and 0x13 gives 5.
int state_index(uint16_t state) {
    if ((state & kStPushed) != 0) return (state & kStFocused) != 0 ? 4 : 5;
    if ((state & kStFocused) == 0) return (state & kStEnabled) != 0 ? 0 : 1;
    return (state & kStFocusPath) != 0 ? 2 : 3;
}

int32_t set_from_info(ColorSet &set, const WGL_COLOR_INFO_T &info) {
    // Must come before the loop, because the kind selects a row of kExpand, which has three. A
    // refused description leaves the set untouched.
    if (info.ui4_kind > WGL_COLOR_SET_EXTEND) return WGLR_INV_ARG;
    // For kind 1 the row 0, 1, 2, 0, 2, 0 gives pushed and focused the focused colour, and gives
    // both focused off the path and pushed without focus the enabled colour. Painting can then
    // index all six entries whatever the kind.
    for (int i = 0; i < 6; ++i) set.c[i] = info.at_color[kExpand[info.ui4_kind][i]];
    set.kind = info.ui4_kind;
    return WGLR_OK;
}

void set_to_info(const ColorSet &set, WGL_COLOR_INFO_T &info) {
    info.ui4_kind = set.kind;
    // Entries beyond the kind's count are not written, so the caller's values stay there. The
    // set's kind must be at most 2, as it indexes the table.
    for (int i = 0; i < kUsed[set.kind]; ++i) info.at_color[i] = set.c[i];
}

void set_default(ColorSet &set, uint32_t base, const WGL_CANVAS_STATUS_T &cvs) {
    set.kind = WGL_COLOR_SET_EXTEND;
    // Takes six consecutive indices: base 74 reads 74 to 79, in the order state_index returns.
    for (uint32_t i = 0; i < 6; ++i) set.c[i] = system_color(base + i, cvs);
}

bool color_transparent(const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &c) {
    return wgl_cvsst_check_color_transparent(&cvs, &c) != FALSE;
}

GL_COLOR_T transparent_color(const WGL_CANVAS_STATUS_T &cvs) {
    GL_COLOR_T c{};
    wgl_cvsst_get_transparent_color(&cvs, &c);
    return c;
}

// Resolves a colour to its direct components, so that arithmetic such as the bevel's shades can
// work on them; canvas_color then maps the result back to the canvas.
GL_COLOR_T direct_color(const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &c) {
    GL_COLOR_T out{};
    (void)wgl_cvsst_get_direct_color(&cvs, &c, &out);  // a failed palette read leaves the all-zero colour
    return out;
}

GL_COLOR_T canvas_color(const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &direct) {
    GL_COLOR_T out = direct;
    (void)wgl_cvsst_match_color(&cvs, FALSE, &direct, &out);  // a failed match gives the transparent colour
    return out;
}

GL_COLOR_T system_color(uint32_t index, const WGL_CANVAS_STATUS_T &cvs) {
    GL_COLOR_T c{};
    (void)wgl_get_system_color(index, &cvs, &c);  // the indices used are all in range
    return c;
}

int32_t fill_bk(HANDLE_T gc, const GL_COLOR_T &c, const GL_RECT_T &r, const WGL_CANVAS_STATUS_T &cvs) {
    return wgl_fill_widget_bk(gc, &c, &r, &cvs);
}

// Edges that meet count as empty, and so do crossed ones, which inner_rect and rect_clip can
// return.
bool rect_empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }

bool rect_inside(const GL_RECT_T &outer, const GL_RECT_T &inner) {
    return inner.i4_left >= outer.i4_left && inner.i4_top >= outer.i4_top && inner.i4_right <= outer.i4_right &&
           inner.i4_bottom <= outer.i4_bottom;
}

// Insets larger than the size give crossed edges rather than an error, so callers have to test the
// result with rect_empty.
GL_RECT_T inner_rect(const GL_RECT_T &r, const WGL_INSET_T &in) {
    return GL_RECT_T{r.i4_left + in.i4_left, r.i4_top + in.i4_top, r.i4_right - in.i4_right,
                     r.i4_bottom - in.i4_bottom};
}

GL_RECT_T paint_rect(const GL_RECT_T &border, uint32_t count, const GL_RECT_T *rects) {
    // Only the first rectangle is looked at, and it is not cut to the border.
    if (count != 0 && rects != nullptr && !rect_empty(rects[0])) return rects[0];
    return border;
}

GL_RECT_T rect_clip(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::max(a.i4_left, b.i4_left), std::max(a.i4_top, b.i4_top), std::min(a.i4_right, b.i4_right),
                     std::min(a.i4_bottom, b.i4_bottom)};
}

// The painter uses its clip only to skip parts (a single template is drawn
// whole), so the cut is the context's clip, narrowed for the call and put
// back after it.
void paint_tpl_cut(HANDLE_T tpl, const GL_RECT_T &target, const GL_RECT_T &clip, HANDLE_T gc,
                   const WGL_CANVAS_STATUS_T &cvs) {
    int32_t tx = 0, ty = 0;
    GL_RECT_T old{};
    // Both values are read before anything is changed, so a failure here leaves the context as it
    // was.
    if (x_gl_get_translation(gc, &tx, &ty) != GLR_OK || x_gl_get_clip(gc, &old) != GLR_OK) return;
    // The clip comes in widget coordinates and the context's clip is in untranslated ones, so the
    // translation is added: with tx = 100, a clip from 0 to 10 becomes 100 to 110. Intersecting
    // with the old clip means the area can only shrink.
    const GL_RECT_T cut =
        rect_clip(old, GL_RECT_T{clip.i4_left + tx, clip.i4_top + ty, clip.i4_right + tx, clip.i4_bottom + ty});
    if (rect_empty(cut) || x_gl_set_clip(gc, &cut) != GLR_OK) return;
    (void)wgl_img_tpl_paint(tpl, &target, &clip, gc, &cvs, 1);  // a destroyed template is left out
    (void)x_gl_set_clip(gc, &old);  // the context's own clip back; a rectangle it had is always taken
}

void inset_bands(const GL_RECT_T &r, const WGL_INSET_T &in, GL_RECT_T out[4]) {
    const int32_t w = r.i4_right, h = r.i4_bottom;
    // Left and right run the full height and top and bottom the full width, so the bands overlap
    // at the corners. The right and bottom edges are used as width and height, which holds only
    // for a rectangle that starts at 0, 0.
    out[0] = {0, 0, in.i4_left, h};
    out[1] = {0, 0, w, in.i4_top};
    out[2] = {w - in.i4_right, 0, w, h};
    out[3] = {0, h - in.i4_bottom, w, h};
}

bool valid_alignment(uint32_t align) { return wgl_is_legal_alignment(align) != FALSE; }

int32_t place_x(uint8_t align, uint8_t dir, int32_t lo, int32_t hi, int32_t w) {
    uint8_t h = align & 0xF0u;
    // Only the left and right codes swap; centred text stays centred in both directions.
    if (dir == WGL_TEXT_DIR_RIGHT_TO_LEFT) h = h == 0x10 ? 0x40 : h == 0x40 ? 0x10 : h;
    if (h == 0x10) return lo;
    // An odd spare pixel goes to the high side: 7 wide in 0 to 10 starts at 1. An extent that is
    // too wide hangs over both ends: 14 wide starts at -2.
    if (h == 0x20) return lo + ((hi - lo - w) >> 1);
    // Any other code lands here too, so an alignment that must be refused has to go through
    // valid_alignment first.
    return hi - w;
}

int32_t place_y(uint8_t align, int32_t lo, int32_t hi, int32_t h) {
    const uint8_t v = align & 0x0Fu;
    if (v == 0x01) return lo;
    if (v == 0x02) return lo + ((hi - lo - h) >> 1);
    return hi - h;
}

void base_init(Base &b, const WGL_BDR_CREATE_INFO_T &info, const WGL_INSET_T &insets) {
    b.fill = (info.ui4_style & WGL_BDR_STL_FILL_BK) != 0 ? 1 : 0;
    b.rect = {0, 0, static_cast<int32_t>(info.ui4_width), static_cast<int32_t>(info.ui4_height)};
    b.insets = insets;
    if (info.pt_cvsst != nullptr) {
        // The status is copied into the instance, so later commands and paints do not go back to
        // the creation record.
        b.cvs = *info.pt_cvsst;
    } else {
        // Without a status the colour calls still need a colour mode, so a zeroed one gets
        // ARGB8888.
        b.cvs = WGL_CANVAS_STATUS_T{};
        b.cvs.e_clr_mode = GL_COLORMODE_ARGB8888;
    }
}

bool owner_ok(uint32_t code, uint32_t owner) {
    const uint32_t o = WGL_CMD_BDR_OWNER(code);
    // Owner 0 marks a code common to all types; any other owner must match the type asked.
    return o == 0 || o == owner;
}

// The parameters are pointers for some codes and plain values, read through word, for others. A
// null pointer on the inset and colour setters asks for the type's default, while on the reads it
// is an error.
int32_t common_cmd(Base &b, void *inst, const Traits &t, uint32_t code, void *p1, void *p2) {
    switch (code) {
    case WGL_CMD_GL_SET_INSET: {
        if (p1 == nullptr) {
            b.insets = t.default_insets;
            return WGLR_OK;
        }
        const auto *in = static_cast<const WGL_INSET_T *>(p1);
        // All four sides are checked before the copy, so a refused inset changes nothing.
        if (in->i4_left < 0 || in->i4_right < 0 || in->i4_top < 0 || in->i4_bottom < 0) return WGLR_INV_ARG;
        b.insets = *in;
        return WGLR_OK;
    }
    case WGL_CMD_GL_GET_INSET:
    case WGL_CMD_GL_GET_MIN_INSET: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_INSET_T *>(p1) = code == WGL_CMD_GL_GET_INSET ? b.insets : WGL_INSET_T{0, 0, 0, 0};
        return WGLR_OK;
    }
    case WGL_CMD_GL_SET_IS_BDR_DRAW_INTERIOR: {
        const uint8_t v = static_cast<uint8_t>(word(p1));
        if (v > 1) return WGLR_INV_ARG;
        b.fill = v;
        return WGLR_OK;
    }
    case WGL_CMD_GL_GET_IS_BDR_DRAW_INTERIOR:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(p1) = b.fill;
        return WGLR_OK;
    case WGL_CMD_GL_SET_BDR_COLOR: {
        const uint8_t role = static_cast<uint8_t>(word(p1));
        ColorSet *set = t.role(inst, role, false);
        if (set == nullptr) return WGLR_INV_ARG;
        if (p2 == nullptr) {
            // Uses the canvas status the instance holds now, so the default colours fit its
            // canvas.
            set_default(*set, t.role_base(role), b.cvs);
        } else {
            // Expanded into a copy and stored only once accepted, so a bad description leaves the
            // role's colours as they were.
            ColorSet next = *set;
            if (set_from_info(next, *static_cast<const WGL_COLOR_INFO_T *>(p2)) != WGLR_OK) return WGLR_INV_ARG;
            *set = next;
        }
        // Runs for a default set as well as a given one, so a type that adjusts its colours sees
        // both.
        if (t.role_stored != nullptr) t.role_stored(inst, role);
        return WGLR_OK;
    }
    case WGL_CMD_GL_GET_BDR_COLOR: {
        // Passing true lets a type answer null for a role that can be set but not read.
        const ColorSet *set = t.role(inst, static_cast<uint8_t>(word(p1)), true);
        if (set == nullptr || p2 == nullptr) return WGLR_INV_ARG;
        set_to_info(*set, *static_cast<WGL_COLOR_INFO_T *>(p2));
        return WGLR_OK;
    }
    case WGL_CMD_GL_SET_BDR_TEXT_DIRECTION: {
        if (t.direction == nullptr) return WGLR_OK;  // no title: nothing to keep
        const uint8_t d = static_cast<uint8_t>(word(p1));
        if (d != WGL_TEXT_DIR_LEFT_TO_RIGHT && d != WGL_TEXT_DIR_RIGHT_TO_LEFT) return WGLR_INV_ARG;
        *t.direction(inst) = d;
        return WGLR_OK;
    }
    case WGL_CMD_GL_GET_BDR_TEXT_DIRECTION:
        if (t.direction == nullptr) return WGLR_INV_CMD;
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(p1) = *t.direction(inst);
        return WGLR_OK;
    case WGL_CMD_GL_SET_SIZE:
        // The origin stays at 0, 0, which lets painters use the right and bottom edges as width
        // and height. Insets are not adjusted to the new size.
        b.rect = {0, 0, static_cast<int32_t>(word(p1)), static_cast<int32_t>(word(p2))};
        return WGLR_OK;
    default: return WGLR_INV_CMD;
    }
}

}  // namespace tvmw::wgl::bdr
