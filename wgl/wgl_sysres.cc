// System resources: the system colours and images that widget types fall
// back on, the built-in colour lookup table, and the command-line hooks.
#include <cstring>

#include "wgl/wgl_clr.h"
#include "wgl/wgl_img.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_handle.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

extern "C" {
// Holds each colour as it was set, whatever the canvas mode; conversion happens on reading, in
// wgl_get_system_color, so one stored value serves canvases of different modes.
TVMW_API GL_COLOR_T g_a_wgl_sys_color[WGL_SYS_COLOR_COUNT];
// A null slot means no image was set. x_wgl_set_system_image fills a slot only while it is null,
// and init nulls them all again.
TVMW_API HANDLE_T g_a_wgl_sys_tpl_img[WGL_SYS_IMAGE_COUNT];
// Bit n stands for colour mode n. 0x1E00 has bits 9 to 12 set, so in modes 9, 10, 11 and 12 a
// system colour is handed out as stored; in other modes it goes through the conversion hook.
TVMW_API uint32_t g_ui4_wgl_sys_color_support_clr_modes = 0x1E00;
// Same layout, but 0x1800 sets bits 11 and 12 only. A canvas in mode 9 or 10 therefore gets its
// system colours directly while its system images go to the compatible-image hook.
TVMW_API uint32_t g_ui4_wgl_sys_tpl_img_support_clr_modes = 0x1800;
// What x_wgl_get_system_font answers until init or x_wgl_set_system_font changes it.
TVMW_API WGL_FONT_INFO_T g_t_wgl_sys_font_info = {FE_FNT_SIZE_LARGE,   FE_STYLE_REGULAR,       FE_CMAP_ENC_UNICODE,
                                                  /*s_font_name=*/{0}, /*i2_fixed_advance=*/0, /*ui1_custom_size=*/0};
}

namespace {

using tvmw::wgl::palette_mode;

// The CSS Color Module Level 3 keywords in alphabetical order.
constexpr GL_COLOR_T kSysClut[WGL_SYS_CLUT_COUNT] = {
    {255, {0xF0}, {0xF8}, {0xFF}},  // aliceblue
    {255, {0xFA}, {0xEB}, {0xD7}},  // antiquewhite
    {255, {0x00}, {0xFF}, {0xFF}},  // aqua
    {255, {0x7F}, {0xFF}, {0xD4}},  // aquamarine
    {255, {0xF0}, {0xFF}, {0xFF}},  // azure
    {255, {0xF5}, {0xF5}, {0xDC}},  // beige
    {255, {0xFF}, {0xE4}, {0xC4}},  // bisque
    {255, {0x00}, {0x00}, {0x00}},  // black
    {255, {0xFF}, {0xEB}, {0xCD}},  // blanchedalmond
    {255, {0x00}, {0x00}, {0xFF}},  // blue
    {255, {0x8A}, {0x2B}, {0xE2}},  // blueviolet
    {255, {0xA5}, {0x2A}, {0x2A}},  // brown
    {255, {0xDE}, {0xB8}, {0x87}},  // burlywood
    {255, {0x5F}, {0x9E}, {0xA0}},  // cadetblue
    {255, {0x7F}, {0xFF}, {0x00}},  // chartreuse
    {255, {0xD2}, {0x69}, {0x1E}},  // chocolate
    {255, {0xFF}, {0x7F}, {0x50}},  // coral
    {255, {0x64}, {0x95}, {0xED}},  // cornflowerblue
    {255, {0xFF}, {0xF8}, {0xDC}},  // cornsilk
    {255, {0xDC}, {0x14}, {0x3C}},  // crimson
    {255, {0x00}, {0xFF}, {0xFF}},  // cyan
    {255, {0x00}, {0x00}, {0x8B}},  // darkblue
    {255, {0x00}, {0x8B}, {0x8B}},  // darkcyan
    {255, {0xB8}, {0x86}, {0x0B}},  // darkgoldenrod
    {255, {0xA9}, {0xA9}, {0xA9}},  // darkgray
    {255, {0x00}, {0x64}, {0x00}},  // darkgreen
    {255, {0xA9}, {0xA9}, {0xA9}},  // darkgrey
    {255, {0xBD}, {0xB7}, {0x6B}},  // darkkhaki
    {255, {0x8B}, {0x00}, {0x8B}},  // darkmagenta
    {255, {0x55}, {0x6B}, {0x2F}},  // darkolivegreen
    {255, {0xFF}, {0x8C}, {0x00}},  // darkorange
    {255, {0x99}, {0x32}, {0xCC}},  // darkorchid
    {255, {0x8B}, {0x00}, {0x00}},  // darkred
    {255, {0xE9}, {0x96}, {0x7A}},  // darksalmon
    {255, {0x8F}, {0xBC}, {0x8F}},  // darkseagreen
    {255, {0x48}, {0x3D}, {0x8B}},  // darkslateblue
    {255, {0x2F}, {0x4F}, {0x4F}},  // darkslategray
    {255, {0x2F}, {0x4F}, {0x4F}},  // darkslategrey
    {255, {0x00}, {0xCE}, {0xD1}},  // darkturquoise
    {255, {0x94}, {0x00}, {0xD3}},  // darkviolet
    {255, {0xFF}, {0x14}, {0x93}},  // deeppink
    {255, {0x00}, {0xBF}, {0xFF}},  // deepskyblue
    {255, {0x69}, {0x69}, {0x69}},  // dimgray
    {255, {0x69}, {0x69}, {0x69}},  // dimgrey
    {255, {0x1E}, {0x90}, {0xFF}},  // dodgerblue
    {255, {0xB2}, {0x22}, {0x22}},  // firebrick
    {255, {0xFF}, {0xFA}, {0xF0}},  // floralwhite
    {255, {0x22}, {0x8B}, {0x22}},  // forestgreen
    {255, {0xFF}, {0x00}, {0xFF}},  // fuchsia
    {255, {0xDC}, {0xDC}, {0xDC}},  // gainsboro
    {255, {0xF8}, {0xF8}, {0xFF}},  // ghostwhite
    {255, {0xFF}, {0xD7}, {0x00}},  // gold
    {255, {0xDA}, {0xA5}, {0x20}},  // goldenrod
    {255, {0x80}, {0x80}, {0x80}},  // gray
    {255, {0x00}, {0x80}, {0x00}},  // green
    {255, {0xAD}, {0xFF}, {0x2F}},  // greenyellow
    {255, {0x80}, {0x80}, {0x80}},  // grey
    {255, {0xF0}, {0xFF}, {0xF0}},  // honeydew
    {255, {0xFF}, {0x69}, {0xB4}},  // hotpink
    {255, {0xCD}, {0x5C}, {0x5C}},  // indianred
    {255, {0x4B}, {0x00}, {0x82}},  // indigo
    {255, {0xFF}, {0xFF}, {0xF0}},  // ivory
    {255, {0xF0}, {0xE6}, {0x8C}},  // khaki
    {255, {0xE6}, {0xE6}, {0xFA}},  // lavender
    {255, {0xFF}, {0xF0}, {0xF5}},  // lavenderblush
    {255, {0x7C}, {0xFC}, {0x00}},  // lawngreen
    {255, {0xFF}, {0xFA}, {0xCD}},  // lemonchiffon
    {255, {0xAD}, {0xD8}, {0xE6}},  // lightblue
    {255, {0xF0}, {0x80}, {0x80}},  // lightcoral
    {255, {0xE0}, {0xFF}, {0xFF}},  // lightcyan
    {255, {0xFA}, {0xFA}, {0xD2}},  // lightgoldenrodyellow
    {255, {0xD3}, {0xD3}, {0xD3}},  // lightgray
    {255, {0x90}, {0xEE}, {0x90}},  // lightgreen
    {255, {0xD3}, {0xD3}, {0xD3}},  // lightgrey
    {255, {0xFF}, {0xB6}, {0xC1}},  // lightpink
    {255, {0xFF}, {0xA0}, {0x7A}},  // lightsalmon
    {255, {0x20}, {0xB2}, {0xAA}},  // lightseagreen
    {255, {0x87}, {0xCE}, {0xFA}},  // lightskyblue
    {255, {0x77}, {0x88}, {0x99}},  // lightslategray
    {255, {0x77}, {0x88}, {0x99}},  // lightslategrey
    {255, {0xB0}, {0xC4}, {0xDE}},  // lightsteelblue
    {255, {0xFF}, {0xFF}, {0xE0}},  // lightyellow
    {255, {0x00}, {0xFF}, {0x00}},  // lime
    {255, {0x32}, {0xCD}, {0x32}},  // limegreen
    {255, {0xFA}, {0xF0}, {0xE6}},  // linen
    {255, {0xFF}, {0x00}, {0xFF}},  // magenta
    {255, {0x80}, {0x00}, {0x00}},  // maroon
    {255, {0x66}, {0xCD}, {0xAA}},  // mediumaquamarine
    {255, {0x00}, {0x00}, {0xCD}},  // mediumblue
    {255, {0xBA}, {0x55}, {0xD3}},  // mediumorchid
    {255, {0x93}, {0x70}, {0xDB}},  // mediumpurple
    {255, {0x3C}, {0xB3}, {0x71}},  // mediumseagreen
    {255, {0x7B}, {0x68}, {0xEE}},  // mediumslateblue
    {255, {0x00}, {0xFA}, {0x9A}},  // mediumspringgreen
    {255, {0x48}, {0xD1}, {0xCC}},  // mediumturquoise
    {255, {0xC7}, {0x15}, {0x85}},  // mediumvioletred
    {255, {0x19}, {0x19}, {0x70}},  // midnightblue
    {255, {0xF5}, {0xFF}, {0xFA}},  // mintcream
    {255, {0xFF}, {0xE4}, {0xE1}},  // mistyrose
    {255, {0xFF}, {0xE4}, {0xB5}},  // moccasin
    {255, {0xFF}, {0xDE}, {0xAD}},  // navajowhite
    {255, {0x00}, {0x00}, {0x80}},  // navy
    {255, {0xFD}, {0xF5}, {0xE6}},  // oldlace
    {255, {0x80}, {0x80}, {0x00}},  // olive
    {255, {0x6B}, {0x8E}, {0x23}},  // olivedrab
    {255, {0xFF}, {0xA5}, {0x00}},  // orange
    {255, {0xFF}, {0x45}, {0x00}},  // orangered
    {255, {0xDA}, {0x70}, {0xD6}},  // orchid
    {255, {0xEE}, {0xE8}, {0xAA}},  // palegoldenrod
    {255, {0x98}, {0xFB}, {0x98}},  // palegreen
    {255, {0xAF}, {0xEE}, {0xEE}},  // paleturquoise
    {255, {0xDB}, {0x70}, {0x93}},  // palevioletred
    {255, {0xFF}, {0xEF}, {0xD5}},  // papayawhip
    {255, {0xFF}, {0xDA}, {0xB9}},  // peachpuff
    {255, {0xCD}, {0x85}, {0x3F}},  // peru
    {255, {0xFF}, {0xC0}, {0xCB}},  // pink
    {255, {0xDD}, {0xA0}, {0xDD}},  // plum
    {255, {0xB0}, {0xE0}, {0xE6}},  // powderblue
    {255, {0x80}, {0x00}, {0x80}},  // purple
    {255, {0xFF}, {0x00}, {0x00}},  // red
    {255, {0xBC}, {0x8F}, {0x8F}},  // rosybrown
    {255, {0x41}, {0x69}, {0xE1}},  // royalblue
    {255, {0x8B}, {0x45}, {0x13}},  // saddlebrown
    {255, {0xFA}, {0x80}, {0x72}},  // salmon
    {255, {0xF4}, {0xA4}, {0x60}},  // sandybrown
    {255, {0x2E}, {0x8B}, {0x57}},  // seagreen
    {255, {0xFF}, {0xF5}, {0xEE}},  // seashell
    {255, {0xA0}, {0x52}, {0x2D}},  // sienna
    {255, {0xC0}, {0xC0}, {0xC0}},  // silver
    {255, {0x87}, {0xCE}, {0xEB}},  // skyblue
    {255, {0x6A}, {0x5A}, {0xCD}},  // slateblue
    {255, {0x70}, {0x80}, {0x90}},  // slategray
    {255, {0x70}, {0x80}, {0x90}},  // slategrey
    {255, {0xFF}, {0xFA}, {0xFA}},  // snow
    {255, {0x00}, {0xFF}, {0x7F}},  // springgreen
    {255, {0x46}, {0x82}, {0xB4}},  // steelblue
    {255, {0xD2}, {0xB4}, {0x8C}},  // tan
    {255, {0x00}, {0x80}, {0x80}},  // teal
    {255, {0xD8}, {0xBF}, {0xD8}},  // thistle
    {255, {0xFF}, {0x63}, {0x47}},  // tomato
    {255, {0x40}, {0xE0}, {0xD0}},  // turquoise
    {255, {0xEE}, {0x82}, {0xEE}},  // violet
    {255, {0xF5}, {0xDE}, {0xB3}},  // wheat
    {255, {0xFF}, {0xFF}, {0xFF}},  // white
    {255, {0xF5}, {0xF5}, {0xF5}},  // whitesmoke
    {255, {0xFF}, {0xFF}, {0x00}},  // yellow
    {255, {0x9A}, {0xCD}, {0x32}},  // yellowgreen
};

// The range test comes first because shifting a 32-bit value by 32 or more is undefined; a mode
// that large counts as unsupported. For mode 9 the bit is 0x200, which is in 0x1E00 but not in
// 0x1800.
bool supports(uint32_t ui4_mask, GL_COLORMODE_T m) { return m < 32 && (ui4_mask & (1u << m)) != 0; }

// A canvas's or widget's canvas status, with a palette reference the caller
// releases (palette modes only).
int32_t status_of(HANDLE_T h_container, bool b_palette_always, bool b_info_inv_arg, WGL_CANVAS_STATUS_T *pt_st) {
    *pt_st = WGL_CANVAS_STATUS_T{};
    // The handle is taken for a canvas until its type proves it a widget. One of the two handles
    // always stays null, and that tells the calls below which kind they were given.
    HANDLE_T h_canvas = h_container, h_widget = NULL_HANDLE;
    HANDLE_TYPE_T e_type = 0;
    // A null handle, or one whose type can't be read, is not refused here: it stays in the canvas
    // slot and x_wgl_get_canvas_info decides what to answer.
    if (h_container != NULL_HANDLE && x_handle_get_type(h_container, &e_type) == HR_OK &&
        e_type >= HT_WGL_WIDGET_START && e_type <= HT_WGL_WIDGET_END) {
        h_canvas = NULL_HANDLE;
        h_widget = h_container;
    }
    // Left uninitialised, so it may be read only after the call below has succeeded.
    WGL_CANVAS_INFO_T t_info;
    // The image getter wants any failure here reported as WGLR_INV_ARG; the colour getter passes
    // the original code on.
    if (int32_t r = x_wgl_get_canvas_info(h_canvas, h_widget, &t_info); r != WGLR_OK)
        return b_info_inv_arg ? WGLR_INV_ARG : r;
    wgl_cvsst_update(pt_st, &t_info, NULL_HANDLE);
    // The colour getter asks for the palette in every mode, since the conversion hook matches
    // against whatever palette the status carries. The image getter asks for it only in palette
    // modes.
    if (b_palette_always || palette_mode(t_info.e_clr_mode)) {
        // The status is already filled in when this fails, so callers pass it to release_palette
        // on the error path as well as on success.
        if (int32_t r = x_wgl_get_canvas_palette(h_canvas, h_widget, &pt_st->h_palette); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

// Call it once for each status filled by status_of, after the last use of the palette: the handle
// in the status is not cleared, so a second call would free it again.
void release_palette(const WGL_CANVAS_STATUS_T &st) {
    if (st.h_palette != NULL_HANDLE) (void)x_gl_obj_free(st.h_palette);  // our reference only
}

// Writes through all four pointers unchecked, so callers test them for null first.
void no_image(uint32_t *pui4_type, uint32_t *pui4_width, uint32_t *pui4_height, HANDLE_T *ph_tpl) {
    *pui4_type = WGL_IMG_TPL_TYPE_SINGLE;
    *pui4_width = 0;
    *pui4_height = 0;
    *ph_tpl = NULL_HANDLE;
}

}  // namespace

extern "C" {

// The colour is copied, so the caller's variable need not outlive the call. Unlike an image slot,
// a colour may be replaced as often as wanted.
TVMW_API int32_t x_wgl_set_system_color(uint32_t ui4_index, const GL_COLOR_T *pt_color) {
    if (ui4_index >= WGL_SYS_COLOR_COUNT || pt_color == nullptr) return WGLR_INV_ARG;
    g_a_wgl_sys_color[ui4_index] = *pt_color;
    return WGLR_OK;
}

// For callers that already hold a canvas status. The mode in the status picks between a plain copy
// of the table entry and the conversion hook, whose answer is returned unchanged.
TVMW_API int32_t wgl_get_system_color(uint32_t ui4_index, const WGL_CANVAS_STATUS_T *pt_cvsst, GL_COLOR_T *pt_color) {
    if (ui4_index >= WGL_SYS_COLOR_COUNT || pt_cvsst == nullptr || pt_color == nullptr) return WGLR_INV_ARG;
    if (supports(g_ui4_wgl_sys_color_support_clr_modes, pt_cvsst->e_clr_mode)) {
        *pt_color = g_a_wgl_sys_color[ui4_index];
        return WGLR_OK;
    }
    return wgl_custom_try_convert_sys_color(&g_a_wgl_sys_color[ui4_index], pt_cvsst, pt_color);
}

// Does the same for a canvas or widget handle: it builds a temporary status, lets
// wgl_get_system_color do the work, then drops the palette reference.
TVMW_API int32_t x_wgl_get_system_color(uint32_t ui4_index, HANDLE_T h_container, GL_COLOR_T *pt_color) {
    // Checked before status_of, so a bad index or pointer never takes a palette reference.
    if (ui4_index >= WGL_SYS_COLOR_COUNT || pt_color == nullptr) return WGLR_INV_ARG;
    WGL_CANVAS_STATUS_T st;
    if (int32_t r = status_of(h_container, true, false, &st); r != WGLR_OK) {
        release_palette(st);
        return r;
    }
    // The result is kept in a local because the palette must stay referenced while the hook
    // matches against it, and be released before returning on success and failure alike.
    const int32_t r = wgl_get_system_color(ui4_index, &st, pt_color);
    release_palette(st);
    return r;
}

// Expresses a colour as an index into the canvas's palette. Having no palette or no match is not
// an error: the answer is still WGLR_OK, with the output left as the clear-colour call made it.
TVMW_API int32_t wgl_custom_try_convert_sys_color(const GL_COLOR_T *pt_color, const WGL_CANVAS_STATUS_T *pt_cvsst,
                                                  GL_COLOR_T *pt_out) {
    // A null argument means there is nothing to convert: the answer is WGLR_OK and nothing is
    // written.
    if (pt_color == nullptr || pt_cvsst == nullptr || pt_out == nullptr) return WGLR_OK;
    // Must come before the match, which then replaces the index alone; the other way round this
    // call could overwrite the matched index.
    wgl_cvsst_clear_color(pt_cvsst, pt_out);
    GL_COLOR_T t_match;
    uint16_t ui2_idx = 0;
    // The null test short-circuits, so the match is never tried without a palette.
    if (pt_cvsst->h_palette != NULL_HANDLE &&
        x_gl_palette_match_color(pt_cvsst->h_palette, FALSE, pt_color, &t_match, &ui2_idx) == GLR_OK) {
        // Only the index is taken from the match; the matched colour itself in t_match is not
        // used.
        pt_out->u3.index = static_cast<uint8_t>(ui2_idx);
    }
    return WGLR_OK;
}

// Builds a template from the source and keeps it in the slot. A slot can be set once; after that
// it answers WGLR_ALREADY_SET until init clears the table.
TVMW_API int32_t x_wgl_set_system_image(uint32_t ui4_index, uint32_t ui4_type, const WGL_IMG_TPL_SRC_T *pt_src) {
    if (ui4_index >= WGL_SYS_IMAGE_COUNT || pt_src == nullptr) return WGLR_INV_ARG;
    // Tested before the template is created, so a refused call leaves no template behind without
    // an owner.
    if (g_a_wgl_sys_tpl_img[ui4_index] != NULL_HANDLE) return WGLR_ALREADY_SET;
    HANDLE_T h = NULL_HANDLE;
    // Created into a local first, so a failure leaves the slot null and a later call can try the
    // same index again.
    const int32_t r = wgl_img_tpl_create(ui4_type, 0, pt_src, &h);
    if (r == WGLR_OK) g_a_wgl_sys_tpl_img[ui4_index] = h;
    return r;
}

// An image that was never set is a success with a null template, so callers must test the returned
// handle as well as the return code.
TVMW_API int32_t wgl_get_system_image(uint32_t ui4_index, const WGL_CANVAS_STATUS_T *pt_cvsst, uint32_t *pui4_type,
                                      uint32_t *pui4_width, uint32_t *pui4_height, HANDLE_T *ph_tpl) {
    // The output pointers are checked apart from the other arguments because the next step writes
    // through them.
    if (pui4_type == nullptr || pui4_width == nullptr || pui4_height == nullptr || ph_tpl == nullptr) {
        return WGLR_INV_ARG;
    }
    // Written before the remaining checks, so every later return, errors included, leaves the
    // outputs as a consistent empty answer instead of stale values.
    no_image(pui4_type, pui4_width, pui4_height, ph_tpl);
    if (ui4_index >= WGL_SYS_IMAGE_COUNT || pt_cvsst == nullptr) return WGLR_INV_ARG;
    if (!supports(g_ui4_wgl_sys_tpl_img_support_clr_modes, pt_cvsst->e_clr_mode)) {
        return wgl_custom_try_get_compatible_sys_img(ui4_index, pt_cvsst, pui4_type, pui4_width, pui4_height, ph_tpl);
    }
    const HANDLE_T h = g_a_wgl_sys_tpl_img[ui4_index];
    if (h == NULL_HANDLE) return WGLR_OK;
    uint32_t ui4_type = 0, w = 0, hgt = 0;
    // The details go to locals and are copied out only on success, so a failure keeps the empty
    // answer. Whatever the cause, the caller sees WGLR_INTERNAL.
    if (tvmw::wgl::img::tpl_info(h, &ui4_type, &w, &hgt) != WGLR_OK) return WGLR_INTERNAL;
    *pui4_type = ui4_type;
    *pui4_width = w;
    *pui4_height = hgt;
    *ph_tpl = h;
    // The handle given out is the table's own and no reference is added here, so the caller must
    // not free it as if it were a copy.
    return WGLR_OK;
}

// Unlike wgl_get_system_image, a rejected argument or a failed status lookup here returns before
// the outputs are touched, so they hold nothing meaningful after such an error.
TVMW_API int32_t x_wgl_get_system_image(uint32_t ui4_index, HANDLE_T h_container, uint32_t *pui4_type,
                                        uint32_t *pui4_width, uint32_t *pui4_height, HANDLE_T *ph_tpl) {
    if (pui4_type == nullptr || pui4_width == nullptr || pui4_height == nullptr || ph_tpl == nullptr ||
        ui4_index >= WGL_SYS_IMAGE_COUNT) {
        return WGLR_INV_ARG;
    }
    WGL_CANVAS_STATUS_T st;
    // Asks for a palette only in palette modes, and turns a failed canvas lookup into
    // WGLR_INV_ARG.
    if (int32_t r = status_of(h_container, false, true, &st); r != WGLR_OK) {
        release_palette(st);
        return r;
    }
    const int32_t r = wgl_get_system_image(ui4_index, &st, pui4_type, pui4_width, pui4_height, ph_tpl);
    release_palette(st);
    return r;
}

// Answers WGLR_OK with the empty image, so an unsupported mode looks to the caller just like a
// slot that was never set.
TVMW_API int32_t wgl_custom_try_get_compatible_sys_img(uint32_t ui4_index, const WGL_CANVAS_STATUS_T *pt_cvsst,
                                                       uint32_t *pui4_type, uint32_t *pui4_width, uint32_t *pui4_height,
                                                       HANDLE_T *ph_tpl) {
    (void)ui4_index;  // the hook has no compatible images to offer
    (void)pt_cvsst;
    // All four outputs are written or none: a single null pointer leaves the others untouched.
    if (pui4_type != nullptr && pui4_width != nullptr && pui4_height != nullptr && ph_tpl != nullptr) {
        no_image(pui4_type, pui4_width, pui4_height, ph_tpl);
    }
    return WGLR_OK;
}

// The name decides how much is replaced. A null name resets the whole record, fixed advance and
// custom size included; a given name keeps those two. Size, style and character map are stored as
// passed in both cases.
TVMW_API int32_t x_wgl_set_system_font(const char *ps_name, uint32_t ui4_size, uint32_t ui4_style, uint32_t ui4_cmap) {
    WGL_FONT_INFO_T &f = g_t_wgl_sys_font_info;
    if (ps_name == nullptr) {
        f = WGL_FONT_INFO_T{};
    } else {
        const size_t n = std::strlen(ps_name);
        // The limit includes the terminator, so the longest accepted name has WGL_MAX_FONT_NAME -
        // 1 characters. Returning here, before any write, keeps the previous font whole.
        if (n >= WGL_MAX_FONT_NAME) return WGLR_TOO_LONG;
        // The extra byte copies the terminator. Bytes of a longer earlier name stay behind it, so
        // compare names as strings, not records byte by byte.
        std::memcpy(f.s_font_name, ps_name, n + 1);
    }
    f.e_font_size = ui4_size;
    f.e_font_style = ui4_style;
    f.e_cmap = ui4_cmap;
    return WGLR_OK;
}

// Hands out a copy, so a later x_wgl_set_system_font does not change what the caller holds.
TVMW_API int32_t x_wgl_get_system_font(WGL_FONT_INFO_T *pt_info) {
    if (pt_info == nullptr) return WGLR_INV_ARG;
    *pt_info = g_t_wgl_sys_font_info;
    return WGLR_OK;
}

// Either output may be null when the caller wants only the other. The table is constant static
// data: the pointer stays valid for the whole run and must not be freed.
TVMW_API void wgl_get_sys_clut(const GL_COLOR_T **ppt_clut, uint16_t *pui2_count) {
    if (ppt_clut != nullptr) *ppt_clut = kSysClut;
    if (pui2_count != nullptr) *pui2_count = WGL_SYS_CLUT_COUNT;
}

// Steps run in order and stop at the first failure, without undoing the earlier ones. A failure in
// the animation step, for example, leaves both tables already cleared but the font still as it
// was.
TVMW_API int32_t wgl_init_default_sys_resource_ex(const uint16_t *pui2_font_block) {
    (void)wgl_sets_cli_init();  // always 0
    // Comes before the tables are cleared, so when registration fails the colours and images set
    // earlier are still in place.
    if (wgl_register_autofree_fcts() != WGLR_OK) return WGLR_INIT_FAILED;
    // Templates made before stay alive: only the tables forget them.
    std::memset(g_a_wgl_sys_tpl_img, 0, sizeof(g_a_wgl_sys_tpl_img));
    // An entry that is not set afterwards reads as a colour whose bytes are all zero.
    std::memset(g_a_wgl_sys_color, 0, sizeof(g_a_wgl_sys_color));
    WGL_ANIM_CFG_T t_anim{};
    t_anim.ui4_tick_interval = 50;
    t_anim.ui4_tick_mode = WGL_ANIM_TICK_MODE_EVERY;
    // The configuration was zero-initialised, so any field other than the interval and mode set
    // above goes in as zero.
    if (int32_t r = x_wgl_init_animation_resource(&t_anim); r != WGLR_OK) return r;
    (void)x_wgl_set_system_font(nullptr, FE_FNT_SIZE_LARGE, 1, 0x756E6963u);  // no name: always 0
    if (int32_t r = wgl_image_init(); r != WGLR_OK) return r;
    // The font block is optional: a null pointer passes 0, which is what
    // wgl_init_default_sys_resource ends up using.
    return wgl_font_init(pui2_font_block != nullptr ? *pui2_font_block : 0);
}

TVMW_API int32_t wgl_init_default_sys_resource(void) { return wgl_init_default_sys_resource_ex(nullptr); }

// This hook and the ones below hold no state, so calling them repeatedly or in any order changes
// nothing.
TVMW_API int32_t wgl_cli_init(void) { return WGLR_OK; }
TVMW_API int32_t wgl_cli_reg_sub_table(void) { return WGLR_OK; }
TVMW_API int32_t wgl_sets_cli_init(void) { return WGLR_OK; }
// Always 0, even after wgl_sets_cli_mode_set(3), because the setter drops its argument.
TVMW_API int32_t wgl_sets_cli_mode_get(void) { return 0; }
TVMW_API void wgl_sets_cli_mode_set(uint32_t ui4_mode) { (void)ui4_mode; }

}  // extern "C"
