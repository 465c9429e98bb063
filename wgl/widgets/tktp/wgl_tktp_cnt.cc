// The ticker's content: one line of text, drawn aligned when it stays
// still, else rendered into an off-screen strip a little wider than the
// visible area that moves left by the step each tick. A tick costs a
// self-blit of the strip when the offset crosses a whole maximum advance,
// the few characters that enter on the right, and one keyed blit at paint;
// the whole text is never drawn again within a pass.
//
// Every slot runs under the widget's instance lock (commands and paint on
// the application's thread, "wm_thread", or the tick thread's step and
// paint); there is no lock here.
#include <algorithm>
#include <cstring>

#include "graphics/gl_obj.h"
#include "graphics/gl_str.h"
#include "wgl/widgets/kit/wgl_kit.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_mem.h"
#include "x_wgl_tktp.h"

namespace {

using namespace tvmw::wgl::w;

enum : uint16_t { kRendered = 0x1, kNotArmed = 0x2, kScrolls = 0x4 };

constexpr int32_t kDefaultAdv = 20;     // a font that cannot tell (or says 0)
constexpr int32_t kDefaultHeight = 30;  // a height that cannot be read
constexpr int32_t kDefaultCharW = 20;   // a character that cannot be measured

struct TktpCnt {
    uint32_t ui4_style;
    uint16_t ui2_scroll_short;
    uint16_t ui2_state;
    WGL_CANVAS_STATUS_T t_cvsst;
    WGL_STR_T *pt_str;
    int32_t i4_org_x, i4_org_y;
    GL_RECT_T t_cnt_rect, t_text_rect, t_surf_rect;
    WGL_INSET_T t_inset;
    GL_COLOR_T t_clr_bk;
    uint8_t ui1_align;
    GL_COLOR_T t_clr_text, t_clr_text_bk;
    int32_t i4_step;
    HANDLE_T h_surf, h_graphics;
    int32_t i4_max_adv;
    uint8_t b_one_pass;
    int32_t i4_lap_total, i4_lap_left, i4_offset;
    uint16_t ui2_last_idx;
    int32_t i4_pen_x, i4_kern;
};

bool palette_mode(GL_COLORMODE_T m) { return m <= 2 || (m >= 6 && m <= 8); }

bool alpha_mode(GL_COLORMODE_T m) {
    return m == GL_COLORMODE_ARGB8888 || m == GL_COLORMODE_ARGB4444 || m == GL_COLORMODE_ARGB1555 ||
           m == GL_COLORMODE_AYUV8888;
}

int32_t width_of(const GL_RECT_T &r) { return r.i4_right - r.i4_left; }

// The font's maximum advance; 20 when it cannot tell or says 0 (the shift
// divides by it).
int32_t max_adv(const TktpCnt *c) {
    int16_t x = 0, y = 0;
    if (c->pt_str == nullptr || x_fe_get_max_advance(c->pt_str->h_font, &x, &y) != 0 || x <= 0) return kDefaultAdv;
    return x;
}

int32_t text_height(TktpCnt *c) {
    int32_t h = 0;
    if (wgl_str_get_height(c->pt_str, &h) != WGLR_OK || h <= 0) return kDefaultHeight;
    return h;
}

void clamp_step(TktpCnt *c) {
    if (rect_empty(c->t_text_rect)) return;
    c->i4_step = std::min(c->i4_step, c->i4_max_adv);
    c->i4_step = std::min(c->i4_step, width_of(c->t_text_rect));
}

// A transparent text colour in a palette mode draws its glyphs in the text
// background colour.
GL_COLOR_T glyph_color(const TktpCnt *c) {
    if (palette_mode(c->t_cvsst.e_clr_mode) && wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->t_clr_text))
        return c->t_clr_text_bk;
    return c->t_clr_text;
}

// How far a character's ink starts left of its pen (0 or negative), with the
// glyph the string drawing loads for the colour mode.
int32_t left_overhang(HANDLE_T f, UTF16_T ch, bool mono) {
    FE_GLYPH_T g{};
    g.ui4_load_flags = mono ? FE_LOAD_MONOCHROME : 0;
    if (x_fe_load_char(f, ch, &g) != 0 || g.i4_width <= 0 || g.i4_rows <= 0 || g.pui1_buffer == nullptr) return 0;
    return std::min(g.i4_left, 0);
}

struct Drawn {
    uint16_t last;
    int32_t pen_x;
    int32_t kern;
};

// Characters from start, one by one with their carried kerning, while they
// end within the right limit.
int32_t draw_chars(TktpCnt *c, HANDLE_T gc, uint32_t start, int32_t kern, int32_t x, int32_t y, int32_t right,
                   int32_t height, Drawn *out) {
    const UTF16_T *s = c->pt_str->w2s_text;
    const uint32_t len = c->pt_str->ui2_len;
    if (len == 0 || start >= len) {
        *out = Drawn{static_cast<uint16_t>(start), x, 0};
        return WGLR_OK;
    }
    const HANDLE_T f = c->pt_str->h_font;
    const bool b_kern = x_fe_has_kerning(f) != 0;
    const bool mono = tvmw::gl::gl_str_wants_mono(c->t_cvsst.e_clr_mode);
    const GL_COLOR_T glyph = glyph_color(c);
    GL_COLOR_T transp{};
    wgl_cvsst_get_transparent_color(&c->t_cvsst, &transp);
    uint32_t i = start;
    int32_t k = kern;
    for (;;) {
        int32_t w = 0, hh = 0;
        const int32_t r = x_fe_get_character_size(f, s[i], &w, &hh);
        if (r != 0 && r != -12) w = kDefaultCharW;
        if (static_cast<int64_t>(x) + k + w > right) {
            // A first character wider than all counts as rendered.
            if (i == 0)
                *out = Drawn{static_cast<uint16_t>(len - 1), x, 0};
            else
                *out = Drawn{static_cast<uint16_t>(i - 1), x, k};
            return WGLR_OK;
        }
        // A glyph whose ink reaches left of its pen is pushed right to start
        // at x when drawn alone, as the first glyph of any string is. The
        // text's first glyph stays so, and the line after it moves by that
        // overhang, as a whole line drawn at x does; every later glyph is
        // placed at its ink, where the whole line has it, with its
        // background still from the pen.
        int32_t lsb = left_overhang(f, s[i], mono), moved = 0;
        if (i == 0) {
            moved = -lsb;
            lsb = 0;
        }
        if (x_gl_draw_ustring_ex(gc, x + k + lsb, y, y, s + i, 1, nullptr, 0, f, &glyph, &c->t_clr_text_bk, &transp, 0,
                                 0, 0, static_cast<uint16_t>(std::clamp(height, 0, 0xFFFF)), -(k + lsb)) != GLR_OK)
            return WGLR_DRAW_FAILED;
        x = x + w + k + moved;
        if (i + 1 >= len) {
            *out = Drawn{static_cast<uint16_t>(i), x, 0};
            return WGLR_OK;
        }
        ++i;
        k = 0;
        if (b_kern) {
            int32_t kx = 0, ky = 0;
            if (x_fe_get_kerning(f, s[i - 1], s[i], &kx, &ky) == 0) k = kx;
        }
    }
}

// The text aligned in a layout rectangle over its filled background.
int32_t draw_text(TktpCnt *c, HANDLE_T gc, const GL_RECT_T &fill, const GL_RECT_T &lay, uint8_t align, Drawn *out) {
    *out = Drawn{0, 0, 0};
    if (rect_empty(lay)) return WGLR_OK;
    if (!wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->t_clr_text_bk)) {
        if (x_gl_set_color(gc, &c->t_clr_text_bk) != GLR_OK || x_gl_fill_rect(gc, &fill) != GLR_OK)
            return WGLR_DRAW_FAILED;
    }
    int32_t w = 0;
    if (int32_t r = wgl_str_get_width(c->pt_str, &w); r != WGLR_OK) return r;
    const int32_t h = text_height(c);
    const int32_t x = lay.i4_left + align_h(align, lay.i4_right - lay.i4_left, w);
    const int32_t y = lay.i4_top + align_v(align, lay.i4_bottom - lay.i4_top, h);
    return draw_chars(c, gc, 0, 0, x, y, lay.i4_right, h, out);
}

void reset(TktpCnt *c) {
    c->ui2_state = static_cast<uint16_t>((c->ui2_state & ~(kRendered | kScrolls)) | kNotArmed);
    c->b_one_pass = 0;
    c->i4_lap_total = c->i4_lap_left = c->i4_offset = 0;
    c->ui2_last_idx = 0;
    c->i4_pen_x = c->i4_kern = 0;
}

int32_t clear_surface(TktpCnt *c, const GL_COLOR_T &clr) {
    return x_gl_surface_fill(c->h_surf, &clr, GL_SYNC) == GLR_OK ? WGLR_OK : WGLR_DRAW_FAILED;
}

// The start of the text rendered just right of the visible window. The
// whole strip is cleared first, so a pass that starts again over a
// transparent text background leaves no glyphs of the last one.
int32_t render_start(TktpCnt *c) {
    GL_COLOR_T transp{};
    wgl_cvsst_get_transparent_color(&c->t_cvsst, &transp);
    if (int32_t r = clear_surface(c, transp); r != WGLR_OK) return r;
    const GL_RECT_T lay{width_of(c->t_text_rect), 0, c->t_surf_rect.i4_right, c->t_surf_rect.i4_bottom};
    Drawn d{};
    if (int32_t r = draw_text(c, c->h_graphics, c->t_surf_rect, lay, 0x11, &d); r != WGLR_OK) return r;
    c->ui2_last_idx = d.last;
    c->i4_pen_x = d.pen_x;
    c->i4_kern = d.kern;
    return WGLR_OK;
}

int32_t prepare(TktpCnt *c, uint8_t *pui1_flag) {
    if (pui1_flag != nullptr) *pui1_flag = 0;
    c->ui2_state = static_cast<uint16_t>(c->ui2_state & ~kRendered);
    if (rect_empty(c->t_text_rect)) {
        reset(c);
        return WGLR_OK;
    }
    int32_t W = 0;
    if (int32_t r = wgl_str_get_width(c->pt_str, &W); r != WGLR_OK) return r;
    const int32_t tw = width_of(c->t_text_rect);
    if (!(tw < W || (c->ui2_scroll_short == 1 && W > 0))) {
        reset(c);
        return WGLR_OK;
    }
    if (pui1_flag != nullptr) *pui1_flag = 1;
    const int64_t total = static_cast<int64_t>(tw) + W;
    const int32_t margin = 2 * max_adv(c);
    const int32_t H = text_height(c);
    const uint32_t need_w = static_cast<uint32_t>(tw + margin), need_h = static_cast<uint32_t>(H);
    bool b_new = c->h_surf == NULL_HANDLE;
    if (!b_new) {
        GL_SURF_INFO_T si{};
        if (x_gl_surface_get_info(c->h_surf, &si) != GLR_OK) return WGLR_SURFACE_FAILED;
        b_new = si.ui4_width < need_w || si.ui4_height < need_h;
    }
    if (b_new) {
        GL_SURFACE_DESC_T d{need_w, need_h, c->t_cvsst.e_clr_mode, NULL_HANDLE, NULL_HANDLE};
        HANDLE_T s = NULL_HANDLE, g = NULL_HANDLE;
        if (x_gl_surface_create(&d, &s) != GLR_OK) return WGLR_SURFACE_FAILED;
        if (palette_mode(c->t_cvsst.e_clr_mode) && c->t_cvsst.h_palette != NULL_HANDLE) {
            const HANDLE_T p = tvmw::gl::gl_palette_duplicate_handle(c->t_cvsst.h_palette);
            if (p == NULL_HANDLE || x_gl_surface_set_palette(s, p) != GLR_OK) {
                (void)x_gl_obj_free(s);  // ours, just made
                return WGLR_SURFACE_FAILED;
            }
        }
        if (x_gl_create_graphics(s, nullptr, nullptr, &g) != GLR_OK) {
            (void)x_gl_obj_free(s);  // the old strip stays in use
        } else {
            if (c->h_graphics != NULL_HANDLE) (void)x_gl_obj_free(c->h_graphics);  // replaced
            if (c->h_surf != NULL_HANDLE) (void)x_gl_obj_free(c->h_surf);
            c->h_surf = s;
            c->h_graphics = g;
            c->t_surf_rect = GL_RECT_T{0, 0, static_cast<int32_t>(need_w), H};
        }
    }
    if (int32_t r = render_start(c); r != WGLR_OK) return r;
    c->i4_lap_total = c->i4_lap_left = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    c->i4_offset = 0;
    c->ui2_state = static_cast<uint16_t>(c->ui2_state | kRendered | kNotArmed | kScrolls);
    return WGLR_OK;
}

int32_t prepared(TktpCnt *c, void *pv_flag) {
    const int32_t r = prepare(c, static_cast<uint8_t *>(pv_flag));
    return r < 0 ? r : WGLR_OK;
}

// One step: {lap ended, finished} out.
int32_t step(TktpCnt *c, uint8_t *out) {
    if ((c->ui2_state & (kRendered | kNotArmed)) != kRendered) return WGLR_INTERNAL;
    out[0] = 1;
    out[1] = c->b_one_pass;
    if ((c->ui2_state & kScrolls) == 0 || rect_empty(c->t_text_rect)) {
        c->i4_offset = 0;
        return WGLR_OK;
    }
    const uint32_t len = c->pt_str->ui2_len;
    if (c->b_one_pass != 0) {
        if (c->i4_lap_left <= 0) return WGLR_OK;
        const int32_t d = std::min(c->i4_lap_left, c->i4_step);
        c->i4_lap_left -= d;
        c->i4_offset += d;
        if (c->i4_lap_left > 0) {
            out[0] = out[1] = 0;
        } else {
            c->i4_offset = c->i4_lap_left = 0;
            out[0] = out[1] = 1;
            return clear_surface(c, c->t_clr_text_bk);
        }
        if (static_cast<uint32_t>(c->ui2_last_idx) + 1 >= len) return WGLR_OK;  // the window runs off the text
    } else {
        c->i4_lap_left -= c->i4_step;
        c->i4_offset += c->i4_step;
        if (c->i4_lap_left > 0) {
            out[0] = out[1] = 0;
        } else {
            if (int32_t r = render_start(c); r != WGLR_OK) return r;
            c->i4_lap_left = c->i4_lap_total;
            c->i4_offset = 0;
            out[0] = 1;
            out[1] = 0;
        }
    }
    const int32_t S = c->i4_offset / c->i4_max_adv * c->i4_max_adv;
    c->i4_offset -= S;
    if (S <= 0) return WGLR_OK;
    if (S <= c->i4_pen_x) {
        GL_SURF_INFO_T si{};
        if (x_gl_surface_get_info(c->h_surf, &si) != GLR_OK) return WGLR_SURFACE_FAILED;
        if (x_gl_surface_blt(c->h_surf, c->h_surf, 0, 0, S, 0, static_cast<uint32_t>(c->i4_pen_x - S), si.ui4_height,
                             255, GL_SYNC) != GLR_OK)
            return WGLR_DRAW_FAILED;
        const GL_RECT_T rest{c->i4_pen_x - S, 0, c->t_surf_rect.i4_right, c->t_surf_rect.i4_bottom};
        if (!rect_empty(rest)) {
            if (x_gl_set_color(c->h_graphics, &c->t_clr_text_bk) != GLR_OK ||
                x_gl_fill_rect(c->h_graphics, &rest) != GLR_OK)
                return WGLR_DRAW_FAILED;
        }
        c->i4_pen_x -= S;
    } else if (c->i4_pen_x > 0) {
        c->i4_pen_x = 0;
        if (int32_t r = clear_surface(c, c->t_clr_text_bk); r != WGLR_OK) return r;
    }
    if (static_cast<uint32_t>(c->ui2_last_idx) + 1 < len) {
        Drawn d{};
        if (int32_t r = draw_chars(c, c->h_graphics, c->ui2_last_idx + 1u, c->i4_kern, c->i4_pen_x, 0,
                                   c->t_surf_rect.i4_right, text_height(c), &d);
            r != WGLR_OK)
            return r;
        c->ui2_last_idx = d.last;
        c->i4_pen_x = d.pen_x;
        c->i4_kern = d.kern;
    }
    return WGLR_OK;
}

// The outer rectangle less the inner one it holds, in the context's colour:
// the bands above and below, then left and right of the inner one.
void fill_around(HANDLE_T gc, const GL_RECT_T &outer, const GL_RECT_T &inner) {
    const int32_t top = std::max(inner.i4_top, outer.i4_top), bottom = std::min(inner.i4_bottom, outer.i4_bottom);
    const GL_RECT_T bands[4] = {{outer.i4_left, outer.i4_top, outer.i4_right, top},
                                {outer.i4_left, bottom, outer.i4_right, outer.i4_bottom},
                                {outer.i4_left, top, std::min(inner.i4_left, outer.i4_right), bottom},
                                {std::max(inner.i4_right, outer.i4_left), top, outer.i4_right, bottom}};
    for (const GL_RECT_T &b : bands)
        if (!rect_empty(b)) (void)x_gl_fill_rect(gc, &b);  // a lost fill shows old pixels, as the whole one would
}

GL_COLOR_T *color_slot(TktpCnt *c, uint32_t target) {
    switch (target & 0xFFu) {
    case WGL_CLR_TKTP_BK: return &c->t_clr_bk;
    case WGL_CLR_TKTP_TEXT: return &c->t_clr_text;
    case WGL_CLR_TKTP_TEXT_BK: return &c->t_clr_text_bk;
    default: return nullptr;
    }
}

uint8_t sys_index(uint32_t target) {
    return (target & 0xFFu) == WGL_CLR_TKTP_BK ? 71 : (target & 0xFFu) == WGL_CLR_TKTP_TEXT ? 72 : 73;
}

void set_text_rect(TktpCnt *c) {
    c->t_text_rect = less_inset(c->t_cnt_rect, c->t_inset);
    clamp_step(c);
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_tktp_cnt_def_inst_create(void **ppv_inst, void *pv_create) {
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ppv_inst == nullptr || ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    const auto *init = reinterpret_cast<const WGL_TKTP_CNT_INIT_T *>(ci->ui4_style);
    if (init == nullptr || init->pt_str == nullptr) return WGLR_INV_ARG;
    auto *c = static_cast<TktpCnt *>(x_mem_calloc(1, sizeof(TktpCnt)));
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    c->ui4_style = init->ui4_style;
    c->ui2_scroll_short = init->ui1_scroll_short != 0 ? 1 : 0;
    c->ui2_state = kNotArmed;
    wgl_cvsst_copy(&c->t_cvsst, ci->pt_cvsst);
    c->pt_str = init->pt_str;
    c->t_cnt_rect = ci->t_cnt_rect;
    c->ui1_align = 0x12;
    // A colour the tables cannot give stays transparent.
    (void)wgl_get_system_color(71, &c->t_cvsst, &c->t_clr_bk);
    (void)wgl_get_system_color(72, &c->t_cvsst, &c->t_clr_text);
    (void)wgl_get_system_color(73, &c->t_cvsst, &c->t_clr_text_bk);
    c->i4_step = init->ui2_step;
    c->i4_max_adv = max_adv(c);
    set_text_rect(c);
    *ppv_inst = c;
    return WGLR_OK;
}

TVMW_API int32_t wgl_tktp_cnt_def_inst_destroy(void *pv_inst) {
    auto *c = static_cast<TktpCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    if (c->h_graphics != NULL_HANDLE) (void)x_gl_obj_free(c->h_graphics);  // ours; the record goes either way
    if (c->h_surf != NULL_HANDLE) (void)x_gl_obj_free(c->h_surf);
    x_mem_free(c);
    return WGLR_OK;
}

TVMW_API int32_t wgl_tktp_cnt_def_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv1, void *pv2) {
    auto *c = static_cast<TktpCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    switch (ui4_cmd) {
    case WGL_CNT_TKTP_SET_ORIGIN:
        c->i4_org_x = static_cast<int32_t>(word(pv1));
        c->i4_org_y = static_cast<int32_t>(word(pv2));
        return WGLR_OK;
    case WGL_CNT_TKTP_TEXT_CHANGED:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        return prepared(c, pv1);
    case WGL_CNT_TKTP_SET_RECT:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        c->t_cnt_rect = *static_cast<const GL_RECT_T *>(pv1);
        set_text_rect(c);
        return prepared(c, pv2);
    case WGL_CNT_TKTP_SET_INSET_INNER:
        if (pv2 == nullptr) return WGLR_INV_ARG;
        c->t_inset = pv1 != nullptr ? *static_cast<const WGL_INSET_T *>(pv1) : WGL_INSET_T{0, 0, 0, 0};
        set_text_rect(c);
        return prepared(c, pv2);
    case WGL_CNT_TKTP_FONT_CHANGED:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        c->i4_max_adv = max_adv(c);
        clamp_step(c);
        return prepared(c, pv1);
    case WGL_CNT_TKTP_SET_COLOR: {
        GL_COLOR_T *slot = color_slot(c, word(pv1));
        if (slot == nullptr) return WGLR_INV_TARGET;
        if (pv2 != nullptr) {
            *slot = *static_cast<const GL_COLOR_T *>(pv2);
        } else if (int32_t r = wgl_get_system_color(sys_index(word(pv1)), &c->t_cvsst, slot); r != WGLR_OK) {
            return r;
        }
        return prepared(c, nullptr);
    }
    case WGL_CNT_TKTP_ARM:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        if ((c->ui2_state & (kRendered | kNotArmed)) != (kRendered | kNotArmed)) return WGLR_INTERNAL;
        c->ui2_state = static_cast<uint16_t>(c->ui2_state & ~kNotArmed);
        c->b_one_pass = *static_cast<const uint8_t *>(pv1) != 0 ? 1 : 0;
        return WGLR_OK;
    case WGL_CNT_TKTP_STEP:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        return step(c, static_cast<uint8_t *>(pv2));
    case WGL_CNT_TKTP_CAN_SCROLL:
        return put_out(
            pv1, static_cast<uint8_t>((c->ui2_state & kScrolls) != 0 && (c->b_one_pass == 0 || c->i4_lap_left > 0)));
    case WGL_CNT_TKTP_MID_PASS:
        return put_out(
            pv1, static_cast<uint8_t>((c->ui2_state & (kRendered | kNotArmed | kScrolls)) == (kRendered | kScrolls) &&
                                      c->i4_lap_left < c->i4_lap_total));
    case WGL_CNT_TKTP_SET_STEP:
        c->i4_step = static_cast<int32_t>(word(pv1) & 0xFFFFu);
        clamp_step(c);
        return WGLR_OK;
    case WGL_CNT_TKTP_GET_STEP: return put_out(pv1, static_cast<uint16_t>(c->i4_step));
    case WGL_CMD_COMMON_GET_BK_COVER: {
        // Straight onto the canvas only when every pixel the ticker leaves
        // is opaque: its background and the text's (the strip's glyph edges
        // are blended over the text background). Anything else is painted
        // on a layer and composed, as a widget that does not answer is.
        const bool b_bk = (c->ui4_style & WGL_STL_BK_NONE) == 0;
        const bool b_opaque = b_bk && cover_of_color(c->t_cvsst, c->t_clr_bk, 0) == WGL_PAINT_KIND_OPAQUE_BK &&
                              cover_of_color(c->t_cvsst, c->t_clr_text_bk, 0) == WGL_PAINT_KIND_OPAQUE_BK;
        return put_out(pv2, static_cast<uint8_t>(b_opaque ? WGL_PAINT_KIND_OPAQUE_BK : WGL_PAINT_KIND_PARTLY_TRANSP));
    }
    case WGL_CNT_TKTP_GET_COLOR: {
        const GL_COLOR_T *slot = color_slot(c, word(pv1));
        if (slot == nullptr) return WGLR_INV_TARGET;
        return put_out(pv2, *slot);
    }
    case WGL_CNT_TKTP_GET_PREF_HEIGHT: {
        int16_t h = 0;
        const int32_t th = c->pt_str != nullptr && x_fe_get_height(c->pt_str->h_font, &h) == 0 ? h : kDefaultHeight;
        return put_out(pv1, c->t_inset.i4_top + c->t_inset.i4_bottom + th);
    }
    case WGL_CNT_TKTP_GET_INSET: return put_out(pv1, c->t_inset);
    case WGL_CNT_TKTP_SET_ALIGN:
        if (!wgl_is_legal_alignment(word(pv1) & 0xFFu)) return WGLR_INV_ARG;
        c->ui1_align = static_cast<uint8_t>(word(pv1));
        return prepared(c, nullptr);
    case WGL_CNT_TKTP_GET_ALIGN: return put_out(pv1, c->ui1_align);
    default: return WGLR_INV_CMD;
    }
}

TVMW_API int32_t wgl_tktp_cnt_def_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update,
                                        const GL_RECT_T *pt_update, uint16_t ui2_state) {
    (void)ui2_state;
    auto *c = static_cast<TktpCnt *>(pv_inst);
    if (c == nullptr || h_graphics == NULL_HANDLE) return WGLR_INV_ARG;
    if (rect_empty(c->t_cnt_rect)) return WGLR_OK;
    // The text rectangle cut to the update.
    GL_RECT_T area = c->t_text_rect;
    if (ui4_update != 0 && pt_update != nullptr) {
        area.i4_left = std::max(area.i4_left, pt_update->i4_left);
        area.i4_top = std::max(area.i4_top, pt_update->i4_top);
        area.i4_right = std::min(area.i4_right, pt_update->i4_right);
        area.i4_bottom = std::min(area.i4_bottom, pt_update->i4_bottom);
    }
    if ((c->ui4_style & WGL_STL_BK_NONE) == 0 && !wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->t_clr_bk) &&
        x_gl_set_color(h_graphics, &c->t_clr_bk) == GLR_OK) {
        // An opaque text background painted over the whole text rectangle
        // below hides the background there: only the insets around it are
        // filled (a ticker's tick paints one band of fill less).
        if (!rect_empty(c->t_text_rect) && same_rect(area, c->t_text_rect) &&
            cover_of_color(c->t_cvsst, c->t_clr_text_bk, 0) == WGL_PAINT_KIND_OPAQUE_BK)
            fill_around(h_graphics, c->t_cnt_rect, c->t_text_rect);
        else
            (void)x_gl_fill_rect(h_graphics, &c->t_cnt_rect);
    }
    if (rect_empty(c->t_text_rect) || rect_empty(area)) return WGLR_OK;
    // The area moved to where the context draws, inside the painter's own
    // clip, which is given back after.
    int32_t tx = 0, ty = 0;
    if (x_gl_get_translation(h_graphics, &tx, &ty) != GLR_OK) tx = ty = 0;
    GL_RECT_T old{};
    const bool b_old = x_gl_get_clip(h_graphics, &old) == GLR_OK;
    GL_RECT_T clip{area.i4_left + tx, area.i4_top + ty, area.i4_right + tx, area.i4_bottom + ty};
    if (b_old) {
        clip.i4_left = std::max(clip.i4_left, old.i4_left);
        clip.i4_top = std::max(clip.i4_top, old.i4_top);
        clip.i4_right = std::min(clip.i4_right, old.i4_right);
        clip.i4_bottom = std::min(clip.i4_bottom, old.i4_bottom);
        if (rect_empty(clip)) return WGLR_OK;
    }
    (void)x_gl_set_clip(h_graphics, &clip);  // a refused clip leaves the painter's, which is narrower
    const GL_RECT_T &tr = c->t_text_rect;
    if ((c->ui2_state & kScrolls) != 0 && c->h_surf != NULL_HANDLE) {
        if (!wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->t_clr_text_bk)) {
            if (x_gl_set_color(h_graphics, &c->t_clr_text_bk) == GLR_OK) (void)x_gl_fill_rect(h_graphics, &tr);
        }
        const int32_t sw = width_of(c->t_surf_rect);
        if (c->i4_offset < sw) {
            const int32_t h = text_height(c);
            const int32_t y = tr.i4_top + align_v(c->ui1_align, tr.i4_bottom - tr.i4_top, h);
            const uint32_t w = static_cast<uint32_t>(std::min(sw - c->i4_offset, width_of(tr)));
            // A refused blit leaves the background.
            if (!wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->t_clr_text_bk)) {
                // The strip is text background and glyphs throughout: there
                // is nothing to leave out, and a colour key would also take
                // out ink of its colour (black, in the direct modes).
                (void)x_gl_bitblt(h_graphics, c->h_surf, tr.i4_left, y, c->i4_offset, 0, w, static_cast<uint32_t>(h),
                                  255);
            } else if (alpha_mode(c->t_cvsst.e_clr_mode)) {
                // Glyphs over a cleared strip: the empty part has alpha 0
                // and leaves the background, ink of any colour (black too)
                // and its blended edges go over it.
                (void)x_gl_compose(h_graphics, c->h_surf, tr.i4_left, y, c->i4_offset, 0, w, static_cast<uint32_t>(h),
                                   255, GL_COMPOSE_SRC_OVER);
            } else {
                GL_COLOR_T key{};
                if (palette_mode(c->t_cvsst.e_clr_mode)) wgl_cvsst_get_transparent_color(&c->t_cvsst, &key);
                (void)x_gl_transp_blt(h_graphics, c->h_surf, tr.i4_left, y, c->i4_offset, 0, w,
                                      static_cast<uint32_t>(h), 255, 0, &key, nullptr);
            }
        }
    } else {
        Drawn d{};
        (void)draw_text(c, h_graphics, tr, tr, c->ui1_align, &d);  // the paint answers 0 whatever it drew
    }
    if (b_old)
        (void)x_gl_set_clip(h_graphics, &old);
    else
        (void)x_gl_set_clip(h_graphics, nullptr);
    return WGLR_OK;
}

}  // extern "C"
