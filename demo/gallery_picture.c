/* The reference host's border gallery: an app on a 1280 x 720 canvas with
 * one widget of the host's own type (gallery_widget.h) per border type and
 * one with the animation content, each labelled by a label content (the
 * animation widget by a label child). Navigation tables link the 5 x 2 grid;
 * arrow keys injected through the input manager move the focus; the focused
 * widget takes the focus colours of its colour sets, the template-image
 * borders their focus font, and the widget gaining the focus slides in from
 * the right (a focus-gained action map). */
#define _POSIX_C_SOURCE 200809L
#include "gallery_picture.h"

#include <stdio.h>
#include <string.h>

#include "demo/demo_app.h"
#include "demo/gallery_widget.h"
#include "demo_color.h"
#include "gl_png.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_iom.h"
#include "x_thread.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"

#define COLS      5
#define CELL_W    200
#define CELL_H    170
#define GAP_X     40
#define LEFT      ((DEMO_GALLERY_W - COLS * CELL_W - (COLS - 1) * GAP_X) / 2)
#define TOP0      140
#define TOP1      420
#define TPL_SIDE  12
#define ICON_SIDE 16

/* The focus animation: from 40 pixels to the right in three ticks. */
#define SLIDE_FRAMES   3
#define SLIDE_FRAME_MS 50
#define SLIDE_FROM     40
#define WAIT_MS        5000

/* Down to the second row, along it and back along the first: every widget
 * gains the focus once, and one key pushes against the edge. */
const uint32_t g_aui4_demo_gallery_keys[] = {BTN_CURSOR_DOWN,  BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT,
                                             BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT, BTN_CURSOR_UP,    BTN_CURSOR_LEFT,
                                             BTN_CURSOR_LEFT,  BTN_CURSOR_LEFT};
const uint32_t g_ui4_demo_gallery_key_count = sizeof g_aui4_demo_gallery_keys / sizeof g_aui4_demo_gallery_keys[0];

typedef struct {
    const char *ps_label;
    uint32_t ui4_border;  /* WGL_BORDER_* */
    uint32_t ui4_content; /* DEMO_CONTENT_* */
    uintptr_t z_flags;    /* the border's or content's style, and DEMO_CELL_OPAQUE or _BLENDED */
} GALLERY_KIND_T;

#define FILLED (WGL_BDR_STL_FILL_BK | DEMO_CELL_OPAQUE)
static const GALLERY_KIND_T k_kinds[DEMO_GALLERY_WIDGETS] = {
    {"Uniform", WGL_BORDER_UNIFORM, DEMO_CONTENT_LABEL, FILLED},
    {"Raised", WGL_BORDER_RAISED, DEMO_CONTENT_LABEL, FILLED},
    {"Depressed", WGL_BORDER_DEPRESSED, DEMO_CONTENT_LABEL, FILLED},
    {"Shadow left", WGL_BORDER_DROP_SHADOW_LEFT, DEMO_CONTENT_LABEL, WGL_BDR_STL_FILL_BK | DEMO_CELL_BLENDED},
    {"Shadow right", WGL_BORDER_DROP_SHADOW_RIGHT, DEMO_CONTENT_LABEL, WGL_BDR_STL_FILL_BK | DEMO_CELL_BLENDED},
    {"Nine-part", WGL_BORDER_TIMG, DEMO_CONTENT_LABEL, FILLED},
    {"Icon", WGL_BORDER_TIMG, DEMO_CONTENT_LABEL, FILLED},
    {"Transparent", WGL_BORDER_TRANSP, DEMO_CONTENT_LABEL, WGL_BDR_STL_FILL_BK},
    {"Null", WGL_BORDER_NULL, DEMO_CONTENT_LABEL, WGL_BDR_STL_FILL_BK},
    {"Animation", WGL_BORDER_NULL, DEMO_CONTENT_ANIM, 0x1 | DEMO_CELL_OPAQUE}, /* a colour background */
};

static HANDLE_T g_h_canvas = NULL_HANDLE;
static HANDLE_T g_h_back = NULL_HANDLE;
static HANDLE_T g_ah_cell[DEMO_GALLERY_WIDGETS];
static HANDLE_T g_h_frame = NULL_HANDLE, g_h_frame_focus = NULL_HANDLE, g_h_icon = NULL_HANDLE;
static HANDLE_T g_h_label_font = NULL_HANDLE, g_h_head_font = NULL_HANDLE;
static WGL_ANIM_ACTION_T g_at_slide_act[DEMO_GALLERY_WIDGETS];
static WGL_ANIM_TIMING_T g_at_slide_tm[DEMO_GALLERY_WIDGETS];

static void *word(uint32_t v) { return (void *)(uintptr_t)v; }

/* {enabled, disabled, focused}. */
static WGL_COLOR_INFO_T color_set(uint32_t ui4_normal, uint32_t ui4_focused) {
    WGL_COLOR_INFO_T t;
    memset(&t, 0, sizeof t);
    t.ui4_kind = WGL_COLOR_SET_STANDARD;
    t.at_color[0] = argb32(ui4_normal);
    t.at_color[1] = argb32(0xFF505050u);
    t.at_color[2] = argb32(ui4_focused);
    return t;
}

/* A template of side x side pixels: a ring of one colour around another
 * (a nine-part frame when made as type 3). */
static int32_t ring_template(uint32_t ui4_side, uint32_t ui4_type, uint32_t ui4_ring, uint32_t ui4_inner,
                             HANDLE_T *ph_tpl) {
    GL_SURFACE_DESC_T t_desc;
    GL_LOCK_INFO_T t_lock;
    HANDLE_T h_surf = NULL_HANDLE;
    uint32_t x, y;
    int32_t i4_ret;
    memset(&t_desc, 0, sizeof t_desc);
    t_desc.ui4_width = ui4_side;
    t_desc.ui4_height = ui4_side;
    t_desc.e_clrmode = GL_COLORMODE_ARGB8888;
    if (x_gl_surface_create(&t_desc, &h_surf) != GLR_OK) return -1;
    if (x_gl_surface_lock(h_surf, NULL, 0, &t_lock) != GLR_OK) {
        (void)x_gl_obj_free(h_surf); /* ours, unused */
        return -1;
    }
    for (y = 0; y < ui4_side; ++y) {
        for (x = 0; x < ui4_side; ++x) {
            const int ring = x < 3 || y < 3 || x + 3 >= ui4_side || y + 3 >= ui4_side;
            const uint32_t v = ring ? ui4_ring : ui4_inner;
            memcpy((uint8_t *)t_lock.at_subplane[0].pv_bits + (size_t)y * t_lock.at_subplane[0].ui4_pitch + x * 4u, &v,
                   4);
        }
    }
    (void)x_gl_surface_unlock(h_surf, NULL); /* the pixels are written either way */
    i4_ret = x_wgl_img_tpl_create_by_surf(ui4_type, h_surf, ph_tpl);
    (void)x_gl_obj_free(h_surf); /* the template keeps its own reference */
    return i4_ret == WGLR_OK ? 0 : -1;
}

static WGL_BDR_TITLE_INFO_T title_info(uint32_t ui4_size, uint8_t ui1_align) {
    WGL_BDR_TITLE_INFO_T t;
    memset(&t, 0, sizeof t);
    t.ui2_style = WGL_BDR_TITLE_FLAG_NO_BK;
    (void)x_wgl_get_system_font(&t.t_font); /* 0 for a given output */
    strcpy(t.t_font.s_font_name, "fnt_Default");
    t.t_font.e_font_size = ui4_size;
    t.t_rc_ref.i4_left = 8;
    t.t_rc_ref.i4_top = 6;
    t.t_rc_ref.i4_right = CELL_W - 8;
    t.t_rc_ref.i4_bottom = 34;
    t.ui1_align = ui1_align;
    return t;
}

static uint16_t utf16(const char *ps, UTF16_T *w2s, uint16_t ui2_max) {
    uint16_t n = 0;
    while (ps[n] != '\0' && n < ui2_max) {
        w2s[n] = (UTF16_T)(uint8_t)ps[n];
        ++n;
    }
    return n;
}

/* Colours, widths, titles, images and icons of one widget, through widget
 * commands. */
static int32_t dress(uint32_t i, HANDLE_T h) {
    const GALLERY_KIND_T *k = &k_kinds[i];
    WGL_COLOR_INFO_T bk = color_set(0xFF2B3A55u, 0xFF35557Fu), fg = color_set(0xFF8FA8D0u, 0xFFF0B020u);
    UTF16_T w2s[32];
    int32_t r = 0;
    if (k->ui4_content == DEMO_CONTENT_ANIM) {
        WGL_COLOR_INFO_T cbk = color_set(0xFF2E4A3Au, 0xFF3F7A55u);
        WGL_IMG_INFO_T img;
        memset(&img, 0, sizeof img);
        img.e_type = 1;
        img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = g_h_icon;
        r = x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(WGL_ANIM_CNT_TARGET_BK), &cbk);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_IMAGE, word(WGL_ANIM_CNT_TARGET_FG), &img);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_ANIM_CNT_SET_ALIGN, word(WGL_AS_CENTER_CENTER), NULL);
        return r;
    }
    if (k->ui4_border != WGL_BORDER_TRANSP && k->ui4_border != WGL_BORDER_NULL) {
        r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_BK), &bk);
        if (r == 0 && k->ui4_border != WGL_BORDER_TIMG)
            r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_FG), &fg);
    }
    switch (k->ui4_border) {
    case WGL_BORDER_UNIFORM: {
        WGL_BDR_TITLE_INFO_T t = title_info(FE_FNT_SIZE_SMALL, WGL_AS_LEFT_CENTER);
        WGL_COLOR_INFO_T tfg = color_set(0xFFE0E8F0u, 0xFFFFFFFFu);
        const int32_t margin[4] = {2, 2, 2, 2};
        WGL_INSET_T in = {6, 6, 40, 6}; /* left, right, top (the title band), bottom */
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, word(2), NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_UNFM_SET_MARGIN, (void *)margin, NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_INSET, &in, NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &t, NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_TITLE_FG), &tfg);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, w2s, word(utf16("Title", w2s, 32)));
        break;
    }
    case WGL_BORDER_RAISED: r = r == 0 ? x_wgl_do_cmd(h, WGL_CMD_BDR_RAISED_SET_WIDTH, word(4), NULL) : r; break;
    case WGL_BORDER_DEPRESSED: r = r == 0 ? x_wgl_do_cmd(h, WGL_CMD_BDR_DEPRESSED_SET_WIDTH, word(4), NULL) : r; break;
    case WGL_BORDER_DROP_SHADOW_LEFT:
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_DPS_LEFT_SET_WIDTH, word(10), NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_DPS_LEFT_SET_ALPHA, word(128), NULL);
        break;
    case WGL_BORDER_DROP_SHADOW_RIGHT:
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_DPS_RIGHT_SET_WIDTH, word(10), NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_DPS_RIGHT_SET_ALPHA, word(128), NULL);
        break;
    case WGL_BORDER_TIMG: {
        const int b_icon = i == 6;
        WGL_BDR_TITLE_INFO_T t = title_info(FE_FNT_SIZE_SMALL, WGL_AS_LEFT_CENTER);
        WGL_BDR_TITLE_INFO_T focus = title_info(FE_FNT_SIZE_MEDIUM, t.ui1_align);
        WGL_COLOR_INFO_T tfg = color_set(0xFFD8E0F0u, 0xFF201000u);
        WGL_IMG_INFO_T img;
        WGL_INSET_T in = {6, 6, 40, 6}; /* left, right, top (the title band), bottom */
        memset(&img, 0, sizeof img);
        img.e_type = 1;
        img.ah_img[0] = img.ah_img[1] = g_h_frame;
        img.ah_img[2] = g_h_frame_focus;
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_INSET, &in, NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_TIMG_SET_BK_IMG, &img, NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_TIMG_SET_TITLE_INFO, &t, NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_TIMG_SET_FOCUS_FONT, &focus, NULL);
        if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_TIMG_TITLE_FG), &tfg);
        if (r == 0 && b_icon) {
            WGL_BDR_ICON_INFO_T icon;
            memset(&icon, 0, sizeof icon);
            icon.t_rc_icon.i4_left = 10;
            icon.t_rc_icon.i4_top = 10;
            icon.t_rc_icon.i4_right = 10 + ICON_SIDE;
            icon.t_rc_icon.i4_bottom = 30;
            icon.ui1_align = WGL_AS_LEFT_CENTER;
            memset(&img, 0, sizeof img);
            img.e_type = 0;
            img.ah_img[0] = img.ah_img[1] = g_h_icon;
            r = x_wgl_do_cmd(h, WGL_CMD_BDR_TIMG_SET_ICON_INFO, &icon, NULL);
            if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_BDR_TIMG_SET_ICON, &img, NULL);
            if (r == 0) r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_TEXT_DIRECTION, word(WGL_TEXT_DIR_RIGHT_TO_LEFT), NULL);
        }
        if (r == 0)
            r = x_wgl_do_cmd(h, WGL_CMD_BDR_TIMG_SET_TITLE_TEXT, w2s,
                             word(utf16(b_icon ? "RTL title" : "Template", w2s, 32)));
        break;
    }
    case WGL_BORDER_TRANSP: {
        WGL_INSET_T in = {12, 12, 12, 12};
        r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_INSET, &in, NULL);
        break;
    }
    default: break;
    }
    return r;
}

/* A label widget (or the label content of a widget), in the label font. */
static int32_t label(HANDLE_T h, const char *ps, HANDLE_T h_font, uint32_t ui4_text, uint32_t ui4_focused,
                     uint32_t ui4_fill, int32_t i4_x, int32_t i4_y_up) {
    DEMO_LABEL_STYLE_T st;
    int32_t r;
    st.h_font = h_font;
    st.ui4_text = ui4_text;
    st.ui4_text_focused = ui4_focused;
    st.ui4_fill = ui4_fill;
    st.i4_x = i4_x;
    st.i4_y_up = i4_y_up;
    r = x_wgl_do_cmd(h, DEMO_CMD_LABEL_SET_STYLE, &st, NULL);
    if (r == WGLR_OK && ps != NULL) r = x_wgl_do_cmd(h, DEMO_CMD_LABEL_SET_TEXT, (void *)ps, NULL);
    return r;
}

static int32_t make(HANDLE_T h_parent, GL_RECT_T r, uint32_t ui4_border, uint32_t ui4_content, uintptr_t z_param,
                    HANDLE_T *ph) {
    int32_t i4_ret =
        x_wgl_create_widget(h_parent, DEMO_CELL_TYPE, ui4_content, ui4_border, &r, NULL, 255, z_param, NULL, ph);
    if (i4_ret == WGLR_OK) i4_ret = x_wgl_set_visibility(*ph, 0);
    return i4_ret;
}

static GL_RECT_T rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    GL_RECT_T r;
    r.i4_left = x;
    r.i4_top = y;
    r.i4_right = x + w;
    r.i4_bottom = y + h;
    return r;
}

static GL_RECT_T cell(uint32_t i) {
    return rect(LEFT + (int32_t)(i % COLS) * (CELL_W + GAP_X), i < COLS ? TOP0 : TOP1, CELL_W, CELL_H);
}

/* Slides ended, per cell: counted in the app's thread, read by the host's. */
static uint32_t g_aui4_slides_ended[DEMO_GALLERY_WIDGETS];

static void slide_cb(HANDLE_T h_widget, uint8_t ui1_idx, WGL_ANIM_REPORT_T t_report, void *pv_tag) {
    (void)h_widget;
    if (ui1_idx == 0 && t_report.i2_kinds == -1)
        (void)__atomic_add_fetch(&g_aui4_slides_ended[(uintptr_t)pv_tag], 1, __ATOMIC_RELEASE);
}

static uint32_t slides_ended(uint32_t i) { return __atomic_load_n(&g_aui4_slides_ended[i], __ATOMIC_ACQUIRE); }

/* Each cell's focus-gained map: it slides in from the right, and says when
 * the slide has ended. */
static int32_t slide_map(uint32_t i) {
    const GL_RECT_T r = cell(i);
    int32_t i4_ret = demo_app_slide_in(g_ah_cell[i], r.i4_left, r.i4_top, SLIDE_FROM, SLIDE_FRAMES, SLIDE_FRAME_MS,
                                       &g_at_slide_act[i], &g_at_slide_tm[i]);
    return i4_ret == WGLR_OK ? x_wgl_set_anim_callback(g_ah_cell[i], slide_cb, (void *)(uintptr_t)i) : i4_ret;
}

/* In the app's thread: the backdrop and its headings, the cells, their
 * navigation tables, the first focus and then the focus animations. */
static int32_t setup(void) {
    uint32_t i;
    HANDLE_T h = NULL_HANDLE;
    int32_t r = make(g_h_canvas, rect(0, 0, DEMO_GALLERY_W, DEMO_GALLERY_H), WGL_BORDER_NULL, DEMO_CONTENT_LABEL,
                     DEMO_CELL_OPAQUE, &g_h_back);
    if (r == WGLR_OK) r = label(g_h_back, NULL, NULL_HANDLE, 0, 0, 0xFF101620u, 0, 0);
    /* The headings' text at their widgets' tops. */
    if (r == WGLR_OK) r = make(g_h_back, rect(LEFT, 50, 600, 50), WGL_BORDER_NULL, DEMO_CONTENT_LABEL, 0, &h);
    if (r == WGLR_OK) r = label(h, "Borders", g_h_head_font, 0xFFE8ECF4u, 0xFFE8ECF4u, 0, 0, 50);
    if (r == WGLR_OK) r = make(g_h_back, rect(LEFT, 104, 600, 34), WGL_BORDER_NULL, DEMO_CONTENT_LABEL, 0, &h);
    if (r == WGLR_OK) r = label(h, "Arrow keys move the focus", g_h_label_font, 0xFF90A0B8u, 0xFF90A0B8u, 0, 0, 34);
    for (i = 0; i < DEMO_GALLERY_WIDGETS && r == WGLR_OK; ++i) {
        const GALLERY_KIND_T *k = &k_kinds[i];
        r = make(g_h_back, cell(i), k->ui4_border, k->ui4_content, DEMO_CELL_PARAM(k->z_flags, i), &g_ah_cell[i]);
        if (r == WGLR_OK) r = dress(i, g_ah_cell[i]);
        if (r != WGLR_OK) break;
        if (k->ui4_content == DEMO_CONTENT_LABEL) {
            r = label(g_ah_cell[i], k->ps_label, g_h_label_font, 0xFFC8D0E0u, 0xFFFFD060u, 0, 10, 30);
        } else {
            r = make(g_ah_cell[i], rect(0, CELL_H - 60, CELL_W, 60), WGL_BORDER_NULL, DEMO_CONTENT_LABEL, 0, &h);
            if (r == WGLR_OK) r = label(h, k->ps_label, g_h_label_font, 0xFFC8D0E0u, 0xFFC8D0E0u, 0, 10, 30);
        }
    }
    for (i = 0; i < DEMO_GALLERY_WIDGETS && r == WGLR_OK; ++i) {
        const uint32_t col = i % COLS, row = i / COLS;
        WGL_KEY_LINK_T at[4];
        uint16_t n = 0;
        if (col > 0) at[n].ui4_key = BTN_CURSOR_LEFT, at[n++].h_widget = g_ah_cell[i - 1];
        if (col + 1 < COLS) at[n].ui4_key = BTN_CURSOR_RIGHT, at[n++].h_widget = g_ah_cell[i + 1];
        if (row > 0) at[n].ui4_key = BTN_CURSOR_UP, at[n++].h_widget = g_ah_cell[i - COLS];
        if (i + COLS < DEMO_GALLERY_WIDGETS) at[n].ui4_key = BTN_CURSOR_DOWN, at[n++].h_widget = g_ah_cell[i + COLS];
        r = x_wgl_set_navigation(g_ah_cell[i], n, at);
    }
    if (r == WGLR_OK) r = x_wgl_set_focus(g_ah_cell[0], 0);
    for (i = 0; i < DEMO_GALLERY_WIDGETS && r == WGLR_OK; ++i) r = slide_map(i);
    if (r == WGLR_OK) r = x_wgl_repaint(g_h_back, NULL, TRUE);
    return r;
}

/* The templates, the fonts, the border types and the host's types. */
static int open_resources(void) {
    static const WGL_ANIM_CFG_T t_anim = {SLIDE_FRAME_MS, WGL_ANIM_TICK_MODE_EVERY};
    static int32_t (*const k_bdr_init[])(void) = {x_wgl_bdr_null_init,
                                                  x_wgl_bdr_transp_init,
                                                  x_wgl_bdr_uniform_init,
                                                  x_wgl_bdr_raised_init,
                                                  x_wgl_bdr_depressed_init,
                                                  x_wgl_bdr_drop_shadow_left_init,
                                                  x_wgl_bdr_drop_shadow_right_init,
                                                  x_wgl_bdr_timg_init};
    uint32_t i;
    int32_t r;
    for (i = 0; i < sizeof k_bdr_init / sizeof k_bdr_init[0]; ++i) {
        r = k_bdr_init[i]();
        if (r != WGLR_OK && r != WGLR_INV_ARG) return -1; /* -1: registered already */
    }
    (void)wgl_image_init(); /* -1 when running already */
    r = wgl_font_init(0);
    if (r != WGLR_OK && r != WGLR_INV_ARG) return -1; /* -1: running already */
    if (x_wgl_init_animation_resource(&t_anim) != WGLR_OK || demo_cell_register() != 0) return -1;
    if (ring_template(TPL_SIDE, WGL_IMG_TPL_TYPE_NINE, 0xFF5C7DB0u, 0xFF22324Cu, &g_h_frame) != 0 ||
        ring_template(TPL_SIDE, WGL_IMG_TPL_TYPE_NINE, 0xFFF0B020u, 0xFF5A4A20u, &g_h_frame_focus) != 0 ||
        ring_template(ICON_SIDE, WGL_IMG_TPL_TYPE_SINGLE, 0xFFE05050u, 0xFFFFF0C0u, &g_h_icon) != 0)
        return -1;
    if (x_fe_create_font("fnt_Default", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &g_h_label_font) !=
            FER_OK ||
        x_fe_create_font("fnt_Default", FE_FNT_SIZE_LARGE, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &g_h_head_font) !=
            FER_OK)
        return -1;
    return 0;
}

static void close_resources(void) {
    if (g_h_frame != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_h_frame); /* ours */
    if (g_h_frame_focus != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_h_frame_focus);
    if (g_h_icon != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_h_icon);
    if (g_h_label_font != NULL_HANDLE) (void)x_fe_delete_font(g_h_label_font); /* our handles */
    if (g_h_head_font != NULL_HANDLE) (void)x_fe_delete_font(g_h_head_font);
    g_h_frame = g_h_frame_focus = g_h_icon = g_h_label_font = g_h_head_font = NULL_HANDLE;
}

/* The frame is final once the slide of a cell that gained the focus has
 * ended (ui4_ended: its count of ended slides before the key) and every
 * queued repaint is done: 0, or -1 after WAIT_MS. The slide's status is no
 * sign: it shows no active kind until the slide's first tick, so a picture
 * taken on it could come before the slide and a later one catch it half-way. */
static int settle(uint32_t ui4_cell, int b_gained, uint32_t ui4_ended) {
    uint32_t waited = 0;
    while (b_gained && slides_ended(ui4_cell) == ui4_ended) {
        if (waited >= WAIT_MS) return -1;
        x_thread_delay(5);
        waited += 5;
    }
    return wgl_wm_sync(WAIT_MS) == WGLR_OK ? 0 : -1;
}

int demo_gallery_run(HANDLE_T h_canvas, DEMO_GALLERY_FRAME_FCT_T pf_frame, void *pv_tag) {
    uint32_t i;
    int rc = 0;
    if (h_canvas == NULL_HANDLE || pf_frame == NULL) return -1;
    g_h_canvas = h_canvas;
    memset(g_aui4_slides_ended, 0, sizeof g_aui4_slides_ended); /* before the app runs */
    if (open_resources() != 0) {
        x_dbg_stmt("{DEMO} border gallery: its resources could not be made\n");
        close_resources();
        return -1;
    }
    if ((rc = demo_app_start(setup)) != WGLR_OK) {
        x_dbg_stmt("{DEMO} border gallery: the app did not start (%d)\n", (int)rc);
        demo_app_stop();
        close_resources();
        return -1;
    }
    for (i = 0; i <= g_ui4_demo_gallery_key_count && rc == 0; ++i) {
        const uint32_t before = demo_cell_focused();
        uint32_t now = before;
        uint32_t ended = 0;
        if (i > 0) {
            const uint32_t key = g_aui4_demo_gallery_keys[i - 1];
            uint32_t k;
            uint32_t ended_before[DEMO_GALLERY_WIDGETS];
            for (k = 0; k < DEMO_GALLERY_WIDGETS; ++k) ended_before[k] = slides_ended(k);
            rc = demo_app_press(key, WAIT_MS);
            demo_app_release(key);
            if (rc != 0) x_dbg_stmt("{DEMO} border gallery: key %u of the script not dispatched\n", (unsigned)i);
            now = demo_cell_focused();
            ended = ended_before[now];
        }
        if (rc == 0 && (rc = settle(now, now != before, ended)) != 0)
            x_dbg_stmt("{DEMO} border gallery: frame %u did not settle (cell %u, focus from %u)\n", (unsigned)i,
                       (unsigned)now, (unsigned)before);
        if (rc == 0 && (rc = pf_frame(pv_tag, i, now)) != 0)
            x_dbg_stmt("{DEMO} border gallery: frame %u not written\n", (unsigned)i);
    }
    demo_app_stop();
    (void)wgl_wm_sync(WAIT_MS); /* the widgets' removal painted before the templates go */
    close_resources();
    return rc;
}

typedef struct {
    const char *ps_dir;
} WRITE_TAG_T;

/* The display layer the canvas's plane shows. */
static int write_frame(void *pv_tag, uint32_t ui4_frame, uint32_t ui4_focus) {
    const WRITE_TAG_T *t = (const WRITE_TAG_T *)pv_tag;
    char path[512];
    (void)ui4_focus;
    if (ui4_frame == 0)
        (void)snprintf(path, sizeof path, "%s/wgl-gallery.png", t->ps_dir);
    else
        (void)snprintf(path, sizeof path, "%s/wgl-gallery-%02u.png", t->ps_dir, (unsigned)ui4_frame);
    return gl_png_write_layer(0, path) == GL_PNG_OK ? 0 : -1;
}

int demo_gallery_write(const char *ps_dir) {
    WRITE_TAG_T t;
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE, h_canvas = NULL_HANDLE;
    int rc;
    t.ps_dir = ps_dir;
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK) return -1;
    rc = x_gl_plane_open(h_screen, 1, &h_plane) == GLR_OK && x_wgl_get_canvas(h_plane, &h_canvas) == WGLR_OK
             ? demo_gallery_run(h_canvas, write_frame, &t)
             : -1;
    return rc; /* the screen and plane stay open: the canvas lives on for the process */
}
