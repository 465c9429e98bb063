/* The basic widgets under a key script (basic_keys.h). Every colour, the
 * font and its size are set here, so that the pictures do not depend on
 * the system tables or on the sizes a host registered "fnt_Default" with. */
#include "demo/basic_keys.h"

#include <string.h>

#include "demo/demo_color.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_iom.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_btn.h"
#include "x_wgl_eb.h"
#include "x_wgl_font.h"
#include "x_wgl_frame.h"
#include "x_wgl_icon.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

/* To the toggle, flip it, on into the edit box (which enters its edit
 * mode), three digits, one taken back, and out of the edit mode. */
const uint32_t g_aui4_demo_basic_keys[] = {BTN_CURSOR_RIGHT, BTN_SELECT,      BTN_CURSOR_RIGHT, BTN_DIGIT_0 + 4,
                                           BTN_DIGIT_0 + 2,  BTN_DIGIT_0 + 7, BTN_CURSOR_DOWN,  BTN_EXIT};
/* Counted by the compiler, so it follows the script when keys are added; the eight keys above give
   8. */
const uint32_t g_ui4_demo_basic_key_count = sizeof g_aui4_demo_basic_keys / sizeof g_aui4_demo_basic_keys[0];

/* Top and bottom edge, inside the frame, of the one row that holds all the widgets; it is 52 - 12
   = 40 pixels high. */
#define ROW_TOP    12
#define ROW_BOTTOM 52
#define ICON_SIDE  20
#define FONT_PX    20
#define EB_MAX_LEN 6

/* Made by icon_template during setup and released by demo_basic_keys_close. A new setup writes
   over the handle, so close has to run between two setups. */
static HANDLE_T g_h_icon_tpl = NULL_HANDLE;

/* Widget commands take their arguments as pointers. This carries a plain number in one, widened
   through uintptr_t so that the cast is between types of equal size. */
static void *word(uint32_t v) { return (void *)(uintptr_t)v; }

/* Six colours: enabled, disabled, highlighted, highlighted unfocused,
 * pushed, pushed unfocused (the types of three read the first three). */
static int32_t colors(HANDLE_T h, uint32_t ui4_target, const uint32_t aui4[6]) {
    /* Cleared before it is filled, so that fields not set here are zero and not stack contents.
       The array index is the state's position in the order given above. */
    WGL_COLOR_INFO_T c;
    int k;
    memset(&c, 0, sizeof c);
    c.ui4_kind = WGL_COLOR_SET_EXTEND;
    for (k = 0; k < 6; ++k) c.at_color[k] = argb32(aui4[k]);
    return x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(ui4_target), &c);
}

static int32_t font(HANDLE_T h) {
    WGL_FONT_INFO_T f;
    memset(&f, 0, sizeof f);
    /* The custom size has to be selected here for FONT_PX to count; otherwise the text would
       depend on a size the host chose. */
    f.e_font_size = FE_FNT_SIZE_CUSTOM;
    f.ui1_custom_size = FONT_PX;
    f.e_font_style = FE_STYLE_REGULAR;
    f.e_cmap = FE_CMAP_ENC_UNICODE;
    (void)strcpy(f.s_font_name, "fnt_Default");
    return x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_FONT, &f, NULL);
}

/* Takes edges, not a width and height, relative to the parent: the icon's 8 to 40 makes it 32
   pixels wide. The new handle goes to *ph, and the callers use it only after WGLR_OK. */
static int32_t make(HANDLE_T h_parent, HANDLE_TYPE_T e_type, int32_t i4_left, int32_t i4_top, int32_t i4_right,
                    int32_t i4_bottom, uint32_t ui4_style, HANDLE_T *ph) {
    GL_RECT_T r;
    r.i4_left = i4_left;
    r.i4_top = i4_top;
    r.i4_right = i4_right;
    r.i4_bottom = i4_bottom;
    return x_wgl_create_widget(h_parent, e_type, WGL_DEFAULT_CONTENT_TYPE(e_type), WGL_BORDER_NULL, &r, NULL, 255,
                               ui4_style, NULL, ph);
}

/* A solid square of one colour for the icon. */
static int32_t icon_template(void) {
    GL_SURFACE_DESC_T d;
    HANDLE_T s = NULL_HANDLE;
    GL_COLOR_T c = argb32(0xFFE0A030u);
    int32_t r;
    memset(&d, 0, sizeof d);
    d.ui4_width = ICON_SIDE;
    d.ui4_height = ICON_SIDE;
    d.e_clrmode = GL_COLORMODE_ARGB8888;
    if (x_gl_surface_create(&d, &s) != GLR_OK) return WGLR_OUT_OF_MEMORY;
    /* From here on a failure is kept in r and not returned at once, so that the surface is freed
       on every path. The graphics result is also turned into a widget code, since callers compare
       with WGLR_OK. */
    r = x_gl_surface_fill(s, &c, GL_SYNC) == GLR_OK ? WGLR_OK : WGLR_INTERNAL;
    if (r == WGLR_OK) r = x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, s, &g_h_icon_tpl);
    (void)x_gl_obj_free(s); /* the template keeps its own copy */
    return r;
}

/* Makes a button 100 pixels wide in the common row, with its colours, font and centred text. Each
   step runs only while r is WGLR_OK, so the first failure is the one returned. The caller adds
   ui4_style, such as the toggle style for "Mute". */
static int32_t button(HANDLE_T h_frame, int32_t i4_left, uint32_t ui4_style, const char *ps, HANDLE_T *ph) {
    static const uint32_t k_bk[6] = {0xFF2A4470u, 0xFF505050u, 0xFF3C78C8u, 0xFF345C90u, 0xFFC08830u, 0xFF7A5420u};
    static const uint32_t k_text[6] = {0xFFD0D8E8u, 0xFFA0A0A0u, 0xFFFFFFFFu, 0xFFE0E0E0u, 0xFFFFF4D0u, 0xFFE8D8B0u};
    UTF16_T w2s[8];
    uint32_t n = 0;
    int32_t r = make(h_frame, WGL_WIDGET_TYPE_BUTTON, i4_left, ROW_TOP, i4_left + 100, ROW_BOTTOM,
                     WGL_STL_BK_COLOR | ui4_style, ph);
    while (ps[n] != '\0' && n < 8) {
        /* Widens byte by byte, which suits ASCII labels only. The cast to uint8_t keeps a byte
           above 127 from being sign-extended. */
        w2s[n] = (UTF16_T)(uint8_t)ps[n];
        ++n;
    }
    if (r == WGLR_OK) r = colors(*ph, WGL_CLR_BK, k_bk);
    if (r == WGLR_OK) r = colors(*ph, WGL_CLR_BTN_TEXT, k_text);
    if (r == WGLR_OK) r = font(*ph);
    /* The text carries no terminator; its length goes along as the second argument, 4 for "Play".
       Labels are cut at the eight units w2s can hold. */
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph, WGL_CNT_BTN_SET_TEXT, w2s, word(n));
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph, WGL_CNT_BTN_SET_ALIGN, word(WGL_AS_CENTER_CENTER), NULL);
    return r;
}

/* Builds the whole scene under the canvas: template, frame, icon, two buttons and edit box, then
   links, visibility, focus and painting. After the first failure the remaining calls are skipped
   and that code is returned. Nothing is undone here, so demo_basic_keys_close is still needed to
   release a template already made. */
int32_t demo_basic_keys_setup(HANDLE_T h_canvas) {
    static const uint32_t k_frame_bk[6] = {0xFF1C2430u, 0xFF1C2430u, 0xFF1C2430u,
                                           0xFF1C2430u, 0xFF1C2430u, 0xFF1C2430u};
    /* The same colour as the frame in every state, so the 32 x 40 cell disappears and only the
       square is seen. */
    static const uint32_t k_icon_bk[6] = {0xFF1C2430u, 0xFF1C2430u, 0xFF1C2430u, 0xFF1C2430u, 0xFF1C2430u, 0xFF1C2430u};
    /* The last four entries are equal: the box keeps one background whether it is highlighted or
       pushed, with or without focus. */
    static const uint32_t k_eb_bk[6] = {0xFF101418u, 0xFF404040u, 0xFF183048u, 0xFF183048u, 0xFF183048u, 0xFF183048u};
    static const uint32_t k_eb_text[6] = {0xFFC0C8D0u, 0xFF808080u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    HANDLE_T h_frame = NULL_HANDLE, h_icon = NULL_HANDLE, h_play = NULL_HANDLE, h_mute = NULL_HANDLE;
    HANDLE_T h_eb = NULL_HANDLE;
    WGL_IMG_INFO_T img;
    WGL_KEY_LINK_T at[2];
    WGL_INSET_T in = {10, 10, 0, 0}; /* left, right, top, bottom */
    /* Comes first because the icon's image below needs the template's handle. */
    int32_t r = icon_template();
    if (r == WGLR_OK)
        r = make(h_canvas, WGL_WIDGET_TYPE_FRAME, DEMO_BASIC_KEYS_X, DEMO_BASIC_KEYS_Y,
                 DEMO_BASIC_KEYS_X + DEMO_BASIC_KEYS_W, DEMO_BASIC_KEYS_Y + DEMO_BASIC_KEYS_H, WGL_STL_BK_COLOR,
                 &h_frame);
    if (r == WGLR_OK) r = colors(h_frame, WGL_CLR_BK, k_frame_bk);
    /* The icon: its image in the middle of a 32 x 40 cell. */
    if (r == WGLR_OK) r = make(h_frame, WGL_WIDGET_TYPE_ICON, 8, ROW_TOP, 40, ROW_BOTTOM, WGL_STL_BK_COLOR, &h_icon);
    if (r == WGLR_OK) r = colors(h_icon, WGL_CLR_BK, k_icon_bk);
    memset(&img, 0, sizeof img);
    img.e_type = 1;
    /* One template serves all three image slots, so the icon looks the same in each. If the
       template failed, r keeps this structure from being used. */
    img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = g_h_icon_tpl;
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_icon, WGL_CMD_COMMON_SET_IMAGE, word(WGL_IMG_ICON), &img);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_icon, WGL_CNT_ICON_SET_ALIGN, word(WGL_AS_CENTER_CENTER), NULL);
    /* The row is laid out with gaps of 8 pixels: icon 8 to 40, Play 48 to 148, Mute 156 to 256,
       edit box 264 to 432. Changing the button width of 100 means moving whatever stands to its
       right. */
    if (r == WGLR_OK) r = button(h_frame, 48, 0, "Play", &h_play);
    if (r == WGLR_OK) r = button(h_frame, 156, WGL_STL_BTN_TOGGLE, "Mute", &h_mute);
    /* The edit box: six digits at most, left-aligned, its cursor drawn. */
    if (r == WGLR_OK)
        r = make(h_frame, WGL_WIDGET_TYPE_EDIT_BOX, 264, ROW_TOP, 432, ROW_BOTTOM, WGL_STL_BK_COLOR, &h_eb);
    if (r == WGLR_OK) r = colors(h_eb, WGL_CLR_BK, k_eb_bk);
    if (r == WGLR_OK) r = colors(h_eb, WGL_CLR_EB_TEXT, k_eb_text);
    if (r == WGLR_OK) r = font(h_eb);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_eb, WGL_CMD_EB_SET_MAX_LEN, word(EB_MAX_LEN), NULL);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_eb, WGL_CNT_EB_SET_ALIGN, word(WGL_AS_LEFT_CENTER), NULL);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_eb, WGL_CNT_EB_SET_INSET, &in, NULL);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_eb, WGL_CNT_EB_SET_CURSOR_ON, word(1), NULL);
    /* Play <-> Mute -> edit box; the edit box keeps its arrows. */
    at[0].ui4_key = BTN_CURSOR_RIGHT;
    at[0].h_widget = h_mute;
    /* Play gets one link, to the right only. The array is then refilled for Mute, which has two,
       so the count passed must match the entries filled in. */
    if (r == WGLR_OK) r = x_wgl_set_navigation(h_play, 1, at);
    at[0].ui4_key = BTN_CURSOR_LEFT;
    at[0].h_widget = h_play;
    at[1].ui4_key = BTN_CURSOR_RIGHT;
    at[1].h_widget = h_eb;
    if (r == WGLR_OK) r = x_wgl_set_navigation(h_mute, 2, at);
    if (r == WGLR_OK) r = x_wgl_set_visibility(h_frame, 1); /* with every child */
    /* The key script counts on starting at Play: its first right arrow moves to Mute, select flips
       it, and the second right arrow enters the edit box. */
    if (r == WGLR_OK) r = x_wgl_set_focus(h_play, 0);
    if (r == WGLR_OK) r = x_wgl_repaint(h_frame, NULL, TRUE);
    return r;
}

/* Copies the frame's area of the canvas into a new surface, which the caller then owns and has to
   free. Returns 0 on success and -1 on failure; a non-null *ph_surface is NULL_HANDLE after any
   failure, so no stale handle remains. */
int32_t demo_basic_keys_snap(HANDLE_T h_canvas, HANDLE_T *ph_surface) {
    GL_SURFACE_DESC_T d;
    HANDLE_T h_src = NULL_HANDLE, h = NULL_HANDLE;
    if (ph_surface == NULL) return -1;
    *ph_surface = NULL_HANDLE;
    /* This surface is only read from and is not freed here, unlike the one created below. */
    if (wgl_canvas_shown_surface(h_canvas, &h_src) != WGLR_OK) return -1;
    memset(&d, 0, sizeof d);
    d.ui4_width = DEMO_BASIC_KEYS_W;
    d.ui4_height = DEMO_BASIC_KEYS_H;
    d.e_clrmode = GL_COLORMODE_ARGB8888;
    if (x_gl_surface_create(&d, &h) != GLR_OK) return -1;
    /* The source offset is the frame's place on the canvas and the target offset is 0, 0, so the
       picture holds the frame alone. The sizes match the new surface exactly. */
    if (x_gl_surface_blt(h, h_src, 0, 0, DEMO_BASIC_KEYS_X, DEMO_BASIC_KEYS_Y, DEMO_BASIC_KEYS_W, DEMO_BASIC_KEYS_H,
                         255, GL_SYNC) != GLR_OK) {
        (void)x_gl_obj_free(h); /* ours, unused */
        return -1;
    }
    *ph_surface = h;
    return 0;
}

/* Releases the icon template only; the widgets stay with the canvas. Clearing the handle makes a
   second call, or a call without a setup, do nothing. */
void demo_basic_keys_close(void) {
    if (g_h_icon_tpl != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_h_icon_tpl); /* ours */
    g_h_icon_tpl = NULL_HANDLE;
}
