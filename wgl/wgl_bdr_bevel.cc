// Raised and depressed borders: rings of one-pixel lines whose shades run
// from light to dark, all derived from one base colour.
#include <algorithm>
#include <new>

#include "wgl/wgl_bdr_clr.h"

#include "x_gl_draw.h"
#include "x_mem.h"

namespace {

using namespace tvmw::wgl::bdr;

// Draws a border as concentric one-pixel rings between the widget's edge and its interior, light
// on one pair of sides and dark on the other. The raised and depressed types share all the code; a
// Kind gives each its shade pairs and its own command codes, and a Traits tells common_cmd how to
// reach its colour sets. Creation fills an instance with defaults, commands change its insets,
// width and colours, and paint only reads it. The exported functions bind a Kind to the shared
// bodies, and the two init functions hand these to the border registry as a table.
struct Bevel {
    Base base;
    uint16_t width;
    ColorSet bevel;
    ColorSet bk;
};

// Equal to the width of 3 set in bevel_create, so a new border shows all its rings and they fill
// the inset band exactly.
constexpr WGL_INSET_T kDefaultInsets = {3, 3, 3, 3};

// Shade references against the reference base colour (236, 233, 216).
struct Shade {
    // Red, green, blue, in the order of kRefBase; shade_of scales each byte on its own.
    uint8_t s[3];
};
constexpr uint32_t kRefBase[3] = {236, 233, 216};
constexpr Shade kHighlight = {{255, 255, 255}};
constexpr Shade kLight = {{241, 239, 226}};
constexpr Shade kShadow = {{172, 168, 153}};
constexpr Shade kDark = {{113, 111, 100}};

// Start and end shades of the upper-left and lower-right groups.
struct Kind {
    uint32_t type;
    uint32_t own_base;  // first own command
    Shade ul_start, ul_end, lr_start, lr_end;
};
// The start shade is the outermost ring and the end shade the innermost. Raised runs from
// highlight to light at the upper left and from dark to shadow at the lower right; depressed puts
// the dark pair at the upper left instead.
constexpr Kind kRaised = {WGL_BORDER_RAISED, WGL_CMD_BDR_RAISED_GET_MIN_INSET, kHighlight, kLight, kDark, kShadow};
constexpr Kind kDepressed = {
    WGL_BORDER_DEPRESSED, WGL_CMD_BDR_DEPRESSED_GET_MIN_INSET, kShadow, kDark, kHighlight, kLight};

// The three colour bytes of a shade of the base colour.
void shade_of(const GL_COLOR_T &base, const Shade &ref, int32_t out[3]) {
    const uint32_t c[3] = {base.u1.r, base.u2.g, base.u3.b};
    // Scales the shade by base over reference, rounding down. The reference base gives the table's
    // shade back exactly; a red of 128 with the highlight gives 128 * 255 / 236 = 138, and a red
    // of 255 would give 275, so it is capped before it goes into a byte.
    for (int k = 0; k < 3; ++k) out[k] = static_cast<int32_t>(std::min<uint32_t>(255, c[k] * ref.s[k] / kRefBase[k]));
}

// Ring i of W between two shades, alpha from the base.
GL_COLOR_T ring_color(const GL_COLOR_T &base, const Shade &from, const Shade &to, int32_t i, int32_t w) {
    int32_t a[3], b[3], v[3];
    shade_of(base, from, a);
    shade_of(base, to, b);
    // Linear steps that reach both ends: from 172 to 113 over three rings gives 172, 143, 113, the
    // division truncating toward zero. A single ring takes the start shade, which also avoids
    // dividing by w - 1 = 0.
    for (int k = 0; k < 3; ++k) v[k] = w == 1 ? a[k] : a[k] + ((b[k] - a[k]) * i) / (w - 1);
    GL_COLOR_T c;
    c.a = base.a;
    c.u1.r = static_cast<uint8_t>(v[0]);
    c.u2.g = static_cast<uint8_t>(v[1]);
    c.u3.b = static_cast<uint8_t>(v[2]);
    return c;
}

// Both background roles lead to the same set, so storing one changes the other. The read flag is
// ignored because each role here can be read as well as written; null makes common_cmd answer
// WGLR_INV_ARG.
ColorSet *bevel_role(void *inst, uint8_t role, bool) {
    auto *b = static_cast<Bevel *>(inst);
    if (role == WGL_CLR_BK || role == WGL_CLR_BDR_BK) return &b->bk;
    if (role == WGL_CLR_BDR_FG) return &b->bevel;
    return nullptr;
}

uint32_t bevel_role_base(uint8_t role) { return role == WGL_CLR_BDR_FG ? kSysFg : kSysBk; }

constexpr Traits traits_of(const Kind &k) {
    // The two nulls mean that nothing runs after a colour set is stored, and that there is no text
    // direction: common_cmd then accepts setting one without effect but refuses reading it.
    return Traits{k.type, kDefaultInsets, bevel_role, bevel_role_base, nullptr, nullptr};
}
constexpr Traits kRaisedTraits = traits_of(kRaised);
constexpr Traits kDepressedTraits = traits_of(kDepressed);

int32_t bevel_create(void **ppv_inst, void *pv_create) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    // The output is already null here, so a caller that ignores the error does not pick up a stale
    // instance.
    if (pv_create == nullptr) return WGLR_INV_ARG;
    auto *b = static_cast<Bevel *>(x_mem_alloc(sizeof(Bevel)));
    if (b == nullptr) return WGLR_OUT_OF_MEMORY;
    // The allocator gives raw memory; this constructs the record with its fields zeroed before the
    // defaults are filled in.
    new (b) Bevel{};
    base_init(b->base, *static_cast<const WGL_BDR_CREATE_INFO_T *>(pv_create), kDefaultInsets);
    b->width = 3;
    // Needs base_init to have run, since the system colours are looked up for the canvas status
    // stored there.
    set_default(b->bevel, kSysFg, b->base.cvs);
    set_default(b->bk, kSysBk, b->base.cvs);
    *ppv_inst = b;
    return WGLR_OK;
}

int32_t bevel_destroy(void *pv_inst) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    // The instance was placed in memory from x_mem_alloc, so it must go back through x_mem_free
    // and not through delete.
    x_mem_free(pv_inst);
    return WGLR_OK;
}

// Answers the type's three own codes, counted from own_base, and passes the rest to common_cmd.
// The parameters are an output pointer for the reads but the value itself for setting the width.
int32_t bevel_cmd(const Kind &k, const Traits &t, void *pv_inst, uint32_t code, void *p1, void *p2) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    if (!owner_ok(code, k.type)) return WGLR_INV_CMD;
    auto *b = static_cast<Bevel *>(pv_inst);
    if (code == k.own_base) {
        if (p1 == nullptr) return WGLR_INV_ARG;
        // The minimum inset is the current width on each side, the room needed to show every ring.
        const int32_t w = b->width;
        *static_cast<WGL_INSET_T *>(p1) = WGL_INSET_T{w, w, w, w};
        return WGLR_OK;
    }
    if (code == k.own_base + 1) {
        // The insets are left as they are, so width and insets may differ; bevel_paint copes with
        // either being larger. A width of 0 draws no rings but still allows the background.
        b->width = static_cast<uint16_t>(word(p1));
        return WGLR_OK;
    }
    if (code == k.own_base + 2) {
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint16_t *>(p1) = b->width;
        return WGLR_OK;
    }
    return common_cmd(b->base, b, t, code, p1, p2);
}

// Both line ends count as drawn, while the rectangle excludes its right and bottom edges: a
// vertical line at x = 5 misses a rectangle whose right is 5 and hits one whose right is 6. The
// ends may come in either order.
bool line_hits(const GL_RECT_T &pr, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return std::max(x1, x2) >= pr.i4_left && std::min(x1, x2) < pr.i4_right && std::max(y1, y2) >= pr.i4_top &&
           std::min(y1, y2) < pr.i4_bottom;
}

struct Line {
    int32_t x1, y1, x2, y2;
    // False when the ring lies deeper than this side's inset, where the line would run into the
    // interior.
    bool on;
};

// Sets the group's colour once and draws its lines.
void draw_group(HANDLE_T gc, const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &direct, const GL_RECT_T &pr,
                const Line (&lines)[2]) {
    bool any = false;
    for (const Line &l : lines) any = any || (l.on && line_hits(pr, l.x1, l.y1, l.x2, l.y2));
    // Tested before the colour is matched and set, so a small update rectangle costs no graphics
    // calls for groups it does not touch.
    if (!any) return;
    const GL_COLOR_T c = canvas_color(cvs, direct);
    // Without this return the lines would come out in whatever colour the context had before.
    if (x_gl_set_color(gc, &c) != GLR_OK) return;
    for (const Line &l : lines) {
        if (!l.on || !line_hits(pr, l.x1, l.y1, l.x2, l.y2)) continue;
        const GL_POINT_T a = {l.x1, l.y1}, z = {l.x2, l.y2};
        (void)x_gl_draw_line(gc, &a, &z);  // a line that fails leaves the others
    }
}

int32_t bevel_paint(const Kind &k, void *pv_inst, HANDLE_T gc, uint32_t n, const GL_RECT_T *rects, uint16_t state) {
    if (pv_inst == nullptr) return WGLR_OK;
    const auto *b = static_cast<const Bevel *>(pv_inst);
    const Base &base = b->base;
    if ((state & kStVisible) == 0) return WGLR_OK;
    const GL_RECT_T in = inner_rect(base.rect, base.insets);
    // Insets that use up the whole size suppress the rings as well: a height of 5 with insets of 3
    // and 3 draws nothing.
    if (rect_empty(in)) return WGLR_OK;
    const GL_RECT_T pr = paint_rect(base.rect, n, rects);
    const int sel = state_index(state);
    // A background that cannot be drawn leaves the bevel to be drawn.
    if (base.fill != 0) (void)fill_bk(gc, b->bk.c[sel], in, base.cvs);
    // Each line drawn lies in the inset band, so an update wholly within the interior needs only
    // the background.
    if (rect_inside(in, pr)) return WGLR_OK;
    const GL_COLOR_T col = direct_color(base.cvs, b->bevel.c[sel]);
    const int32_t W = b->width, w = base.rect.i4_right, h = base.rect.i4_bottom;
    const int32_t il = base.insets.i4_left, ir = base.insets.i4_right;
    const int32_t it = base.insets.i4_top, ib = base.insets.i4_bottom;
    // Pushes the rings against the interior when the inset is wider than the bevel: inset 5 and
    // width 3 give an offset of 2 and left lines at x = 2, 3, 4. With inset 2 the offset is 0 and
    // the third ring is off on that side.
    const int32_t dl = std::max(0, il - W), dr = std::max(0, ir - W);
    const int32_t dt = std::max(0, it - W), db = std::max(0, ib - W);
    for (int32_t i = 0; i < W; ++i) {
        // Past the largest inset no side has a line left, so a very large width does not keep the
        // loop running.
        if (i >= il && i >= it && i >= ir && i >= ib) break;
        // The right line runs one row past the left one, as the set has always
        // drawn it; the clip keeps it inside the widget.
        const Line ul[2] = {{i + dl, i, i + dl, h - 1 - i, i < il}, {i, i + dt, w - 1 - i, i + dt, i < it}};
        const Line lr[2] = {{w - 1 - i - dr, i, w - 1 - i - dr, h - i, i < ir},
                            {i, h - 1 - i - db, w - 1 - i, h - 1 - i - db, i < ib}};
        draw_group(gc, base.cvs, ring_color(col, k.ul_start, k.ul_end, i, W), pr, ul);
        // Drawn after the upper-left group, so where the two meet at the top right and bottom left
        // corners the lower-right shade is the one that stays.
        draw_group(gc, base.cvs, ring_color(col, k.lr_start, k.lr_end, i, W), pr, lr);
    }
    return WGLR_OK;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_bdr_raised_inst_create(void **ppv_inst, void *pv_create) {
    return bevel_create(ppv_inst, pv_create);
}
TVMW_API int32_t wgl_bdr_raised_inst_destroy(void *pv_inst) { return bevel_destroy(pv_inst); }
TVMW_API int32_t wgl_bdr_raised_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    return bevel_cmd(kRaised, kRaisedTraits, pv_inst, ui4_cmd, pv_param1, pv_param2);
}
TVMW_API int32_t wgl_bdr_raised_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                                      uint16_t ui2_state) {
    return bevel_paint(kRaised, pv_inst, h_gc, ui4_rects, pt_rects, ui2_state);
}

TVMW_API int32_t wgl_bdr_depressed_inst_create(void **ppv_inst, void *pv_create) {
    return bevel_create(ppv_inst, pv_create);
}
TVMW_API int32_t wgl_bdr_depressed_inst_destroy(void *pv_inst) { return bevel_destroy(pv_inst); }
TVMW_API int32_t wgl_bdr_depressed_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    return bevel_cmd(kDepressed, kDepressedTraits, pv_inst, ui4_cmd, pv_param1, pv_param2);
}
TVMW_API int32_t wgl_bdr_depressed_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                                         uint16_t ui2_state) {
    return bevel_paint(kDepressed, pv_inst, h_gc, ui4_rects, pt_rects, ui2_state);
}

TVMW_API int32_t x_wgl_bdr_raised_init(void) {
    static constexpr WGL_BORDER_INTF_T intf = BorderIntf()
                                                  .inst_create(wgl_bdr_raised_inst_create)
                                                  .inst_destroy(wgl_bdr_raised_inst_destroy)
                                                  .cmd_proc(wgl_bdr_raised_cmd_proc)
                                                  .paint(wgl_bdr_raised_paint);
    // The table is static, so the pointer handed over stays valid after this function returns. The
    // registry's result goes straight to the caller.
    return wgl_register_border_intf(WGL_BORDER_RAISED, &intf);
}

TVMW_API int32_t x_wgl_bdr_depressed_init(void) {
    static constexpr WGL_BORDER_INTF_T intf = BorderIntf()
                                                  .inst_create(wgl_bdr_depressed_inst_create)
                                                  .inst_destroy(wgl_bdr_depressed_inst_destroy)
                                                  .cmd_proc(wgl_bdr_depressed_cmd_proc)
                                                  .paint(wgl_bdr_depressed_paint);
    return wgl_register_border_intf(WGL_BORDER_DEPRESSED, &intf);
}

}  // extern "C"
