/* The reference host's border gallery. Each widget is a border instance and
 * a label (the animation-content widget: its content instead), painted the
 * way a widget type paints them: the border first, then the content in the
 * rectangle the border's insets leave. The focused widget gets the focus
 * colours of its colour sets and, on the template-image borders, the focus
 * font. */
#include "gallery_picture.h"

#include <stdio.h>
#include <string.h>

#include "demo_color.h"
#include "gl_png.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_iom.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

#define COLS      5
#define CELL_W    200
#define CELL_H    170
#define GAP_X     40
#define LEFT      ((DEMO_GALLERY_W - COLS * CELL_W - (COLS - 1) * GAP_X) / 2)
#define TOP0      140
#define TOP1      420
#define TPL_SIDE  12
#define ICON_SIDE 16

#define STATE_NORMAL  ((uint16_t)(WGL_STATE_ENABLED | WGL_STATE_VISIBLE))
#define STATE_FOCUSED ((uint16_t)(STATE_NORMAL | WGL_STATE_FOCUS_PATH | WGL_STATE_FOCUSED))

/* Down to the second row, along it and back along the first: every widget
 * gains the focus once, and one key pushes against the edge. */
const uint32_t g_aui4_demo_gallery_keys[] = {BTN_CURSOR_DOWN,  BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT,
                                             BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT, BTN_CURSOR_UP,    BTN_CURSOR_LEFT,
                                             BTN_CURSOR_LEFT,  BTN_CURSOR_LEFT};
const uint32_t g_ui4_demo_gallery_key_count = sizeof g_aui4_demo_gallery_keys / sizeof g_aui4_demo_gallery_keys[0];

typedef int32_t (*CREATE_FCT_T)(void **, void *);
typedef int32_t (*DESTROY_FCT_T)(void *);
typedef int32_t (*CMD_FCT_T)(void *, uint32_t, void *, void *);
typedef int32_t (*PAINT_FCT_T)(void *, HANDLE_T, uint32_t, const GL_RECT_T *, uint16_t);

typedef struct {
    const char *ps_label;
    uint32_t ui4_type; /* WGL_BORDER_*, or 0 for the animation content */
    CREATE_FCT_T pf_create;
    DESTROY_FCT_T pf_destroy;
    CMD_FCT_T pf_cmd;
    PAINT_FCT_T pf_paint;
} GALLERY_KIND_T;

static const GALLERY_KIND_T k_kinds[DEMO_GALLERY_WIDGETS] = {
    {"Uniform", WGL_BORDER_UNIFORM, wgl_bdr_uniform_inst_create, wgl_bdr_uniform_inst_destroy, wgl_bdr_uniform_cmd_proc,
     wgl_bdr_uniform_paint},
    {"Raised", WGL_BORDER_RAISED, wgl_bdr_raised_inst_create, wgl_bdr_raised_inst_destroy, wgl_bdr_raised_cmd_proc,
     wgl_bdr_raised_paint},
    {"Depressed", WGL_BORDER_DEPRESSED, wgl_bdr_depressed_inst_create, wgl_bdr_depressed_inst_destroy,
     wgl_bdr_depressed_cmd_proc, wgl_bdr_depressed_paint},
    {"Shadow left", WGL_BORDER_DROP_SHADOW_LEFT, wgl_bdr_drop_shadow_left_inst_create,
     wgl_bdr_drop_shadow_left_inst_destroy, wgl_bdr_drop_shadow_left_cmd_proc, wgl_bdr_drop_shadow_left_paint},
    {"Shadow right", WGL_BORDER_DROP_SHADOW_RIGHT, wgl_bdr_drop_shadow_right_inst_create,
     wgl_bdr_drop_shadow_right_inst_destroy, wgl_bdr_drop_shadow_right_cmd_proc, wgl_bdr_drop_shadow_right_paint},
    {"Nine-part", WGL_BORDER_TIMG, wgl_bdr_timg_inst_create, wgl_bdr_timg_inst_destroy, wgl_bdr_timg_cmd_proc,
     wgl_bdr_timg_paint},
    {"Icon", WGL_BORDER_TIMG, wgl_bdr_timg_inst_create, wgl_bdr_timg_inst_destroy, wgl_bdr_timg_cmd_proc,
     wgl_bdr_timg_paint},
    {"Transparent", WGL_BORDER_TRANSP, wgl_bdr_transp_inst_create, wgl_bdr_transp_inst_destroy, wgl_bdr_transp_cmd_proc,
     wgl_bdr_transp_paint},
    {"Null", WGL_BORDER_NULL, NULL, NULL, NULL, NULL}, /* a null border has no slots */
    {"Animation", 0, wgl_anim_cnt_inst_create, wgl_anim_cnt_inst_destroy, wgl_anim_cnt_command_proc,
     wgl_anim_cnt_paint},
};

static WGL_CANVAS_STATUS_T g_t_cvs = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
static uint32_t g_ui4_cnt_style = 0x1; /* the animation content: a colour background */
static void *g_apv_inst[DEMO_GALLERY_WIDGETS];
static HANDLE_T g_h_frame = NULL_HANDLE, g_h_frame_focus = NULL_HANDLE, g_h_icon = NULL_HANDLE;
static HANDLE_T g_h_label_font = NULL_HANDLE, g_h_head_font = NULL_HANDLE;
static int g_opened = 0;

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

/* Colours, widths, titles, images and icons of one widget. */
static int32_t dress(uint32_t i, void *pv) {
    const GALLERY_KIND_T *k = &k_kinds[i];
    WGL_COLOR_INFO_T bk = color_set(0xFF2B3A55u, 0xFF35557Fu), fg = color_set(0xFF8FA8D0u, 0xFFF0B020u);
    UTF16_T w2s[32];
    int32_t r = 0;
    if (k->ui4_type == 0) {
        WGL_COLOR_INFO_T cbk = color_set(0xFF2E4A3Au, 0xFF3F7A55u);
        WGL_IMG_INFO_T img;
        memset(&img, 0, sizeof img);
        img.e_type = 1;
        img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = g_h_icon;
        r = k->pf_cmd(pv, WGL_CMD_COMMON_SET_COLOR, word(WGL_ANIM_CNT_TARGET_BK), &cbk);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_COMMON_SET_IMAGE, word(WGL_ANIM_CNT_TARGET_FG), &img);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_ANIM_CNT_SET_ALIGN, word(WGL_AS_CENTER_CENTER), NULL);
        return r;
    }
    if (k->ui4_type != WGL_BORDER_TRANSP) {
        r = k->pf_cmd(pv, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_BK), &bk);
        if (r == 0 && k->ui4_type != WGL_BORDER_TIMG)
            r = k->pf_cmd(pv, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_FG), &fg);
    }
    switch (k->ui4_type) {
    case WGL_BORDER_UNIFORM: {
        WGL_BDR_TITLE_INFO_T t = title_info(FE_FNT_SIZE_SMALL, WGL_AS_LEFT_CENTER);
        WGL_COLOR_INFO_T tfg = color_set(0xFFE0E8F0u, 0xFFFFFFFFu);
        const int32_t margin[4] = {2, 2, 2, 2};
        WGL_INSET_T in = {6, 6, 40, 6}; /* left, right, top (the title band), bottom */
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, word(2), NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_UNFM_SET_MARGIN, (void *)margin, NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_GL_SET_INSET, &in, NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &t, NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_TITLE_FG), &tfg);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, w2s, word(utf16("Title", w2s, 32)));
        break;
    }
    case WGL_BORDER_RAISED: r = r == 0 ? k->pf_cmd(pv, WGL_CMD_BDR_RAISED_SET_WIDTH, word(4), NULL) : r; break;
    case WGL_BORDER_DEPRESSED: r = r == 0 ? k->pf_cmd(pv, WGL_CMD_BDR_DEPRESSED_SET_WIDTH, word(4), NULL) : r; break;
    case WGL_BORDER_DROP_SHADOW_LEFT:
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_DPS_LEFT_SET_WIDTH, word(10), NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_DPS_LEFT_SET_ALPHA, word(128), NULL);
        break;
    case WGL_BORDER_DROP_SHADOW_RIGHT:
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_DPS_RIGHT_SET_WIDTH, word(10), NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_DPS_RIGHT_SET_ALPHA, word(128), NULL);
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
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_GL_SET_INSET, &in, NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_TIMG_SET_BK_IMG, &img, NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_TIMG_SET_TITLE_INFO, &t, NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_TIMG_SET_FOCUS_FONT, &focus, NULL);
        if (r == 0) r = k->pf_cmd(pv, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_TIMG_TITLE_FG), &tfg);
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
            r = k->pf_cmd(pv, WGL_CMD_BDR_TIMG_SET_ICON_INFO, &icon, NULL);
            if (r == 0) r = k->pf_cmd(pv, WGL_CMD_BDR_TIMG_SET_ICON, &img, NULL);
            if (r == 0) r = k->pf_cmd(pv, WGL_CMD_GL_SET_BDR_TEXT_DIRECTION, word(WGL_TEXT_DIR_RIGHT_TO_LEFT), NULL);
        }
        if (r == 0)
            r = k->pf_cmd(pv, WGL_CMD_BDR_TIMG_SET_TITLE_TEXT, w2s,
                          word(utf16(b_icon ? "RTL title" : "Template", w2s, 32)));
        break;
    }
    case WGL_BORDER_TRANSP: {
        WGL_INSET_T in = {12, 12, 12, 12};
        r = k->pf_cmd(pv, WGL_CMD_GL_SET_INSET, &in, NULL);
        break;
    }
    default: break;
    }
    return r;
}

static GL_RECT_T cell(uint32_t i) {
    GL_RECT_T r;
    r.i4_left = LEFT + (int32_t)(i % COLS) * (CELL_W + GAP_X);
    r.i4_top = i < COLS ? TOP0 : TOP1;
    r.i4_right = r.i4_left + CELL_W;
    r.i4_bottom = r.i4_top + CELL_H;
    return r;
}

int demo_gallery_open(void) {
    uint32_t i;
    int32_t r;
    if (g_opened) return 0;
    (void)wgl_image_init(); /* -1 when running already */
    r = wgl_font_init(0);
    if (r != WGLR_OK && r != WGLR_INV_ARG) return -1; /* -1: running already */
    if (ring_template(TPL_SIDE, WGL_IMG_TPL_TYPE_NINE, 0xFF5C7DB0u, 0xFF22324Cu, &g_h_frame) != 0 ||
        ring_template(TPL_SIDE, WGL_IMG_TPL_TYPE_NINE, 0xFFF0B020u, 0xFF5A4A20u, &g_h_frame_focus) != 0 ||
        ring_template(ICON_SIDE, WGL_IMG_TPL_TYPE_SINGLE, 0xFFE05050u, 0xFFFFF0C0u, &g_h_icon) != 0)
        goto fail;
    if (x_fe_create_font("fnt_Default", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &g_h_label_font) !=
            FER_OK ||
        x_fe_create_font("fnt_Default", FE_FNT_SIZE_LARGE, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &g_h_head_font) !=
            FER_OK)
        goto fail;
    g_opened = 1;
    for (i = 0; i < DEMO_GALLERY_WIDGETS; ++i) {
        const GALLERY_KIND_T *k = &k_kinds[i];
        if (k->pf_create == NULL) continue;
        if (k->ui4_type == 0) {
            WGL_ANIM_CNT_CREATE_INFO_T info;
            memset(&info, 0, sizeof info);
            info.t_rect_cnt.i4_right = CELL_W;
            info.t_rect_cnt.i4_bottom = CELL_H;
            info.pt_cvsst = &g_t_cvs;
            info.pui4_style = &g_ui4_cnt_style;
            r = k->pf_create(&g_apv_inst[i], &info);
        } else {
            WGL_BDR_CREATE_INFO_T info;
            info.ui4_width = CELL_W;
            info.ui4_height = CELL_H;
            info.ui4_style = WGL_BDR_STL_FILL_BK;
            info.pt_cvsst = &g_t_cvs;
            r = k->pf_create(&g_apv_inst[i], &info);
        }
        if (r != WGLR_OK || dress(i, g_apv_inst[i]) != WGLR_OK) goto fail;
    }
    return 0;
fail:
    demo_gallery_close();
    return -1;
}

void demo_gallery_close(void) {
    uint32_t i;
    for (i = 0; i < DEMO_GALLERY_WIDGETS; ++i) {
        if (g_apv_inst[i] != NULL) (void)k_kinds[i].pf_destroy(g_apv_inst[i]); /* always 0 */
        g_apv_inst[i] = NULL;
    }
    if (g_h_frame != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_h_frame); /* ours */
    if (g_h_frame_focus != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_h_frame_focus);
    if (g_h_icon != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_h_icon);
    if (g_h_label_font != NULL_HANDLE) (void)x_fe_delete_font(g_h_label_font); /* our handles */
    if (g_h_head_font != NULL_HANDLE) (void)x_fe_delete_font(g_h_head_font);
    g_h_frame = g_h_frame_focus = g_h_icon = g_h_label_font = g_h_head_font = NULL_HANDLE;
    g_opened = 0;
}

static int32_t text(HANDLE_T h_gc, int32_t x, int32_t y, const char *ps, HANDLE_T h_font, uint32_t ui4_clr) {
    UTF16_T w2s[64];
    const uint16_t n = utf16(ps, w2s, 64);
    const GL_COLOR_T fg = argb32(ui4_clr), bg = argb32(0);
    return x_gl_draw_ustring_ex(h_gc, x, y, y, w2s, n, NULL, 0, h_font, &fg, &bg, NULL, 0, 0, 0, 0, 0);
}

int demo_gallery_paint(HANDLE_T h_surf, uint32_t ui4_focus) {
    const GL_COLOR_T back = argb32(0xFF101620u);
    HANDLE_T h_gc = NULL_HANDLE;
    uint32_t i;
    if (!g_opened || x_gl_surface_fill(h_surf, &back, GL_SYNC) != GLR_OK) return -1;
    if (x_gl_create_graphics(h_surf, NULL, NULL, &h_gc) != GLR_OK) return -1;
    if (text(h_gc, LEFT, 50, "Borders", g_h_head_font, 0xFFE8ECF4u) != GLR_OK ||
        text(h_gc, LEFT, 104, "Arrow keys move the focus", g_h_label_font, 0xFF90A0B8u) != GLR_OK) {
        (void)x_gl_obj_free(h_gc); /* ours */
        return -1;
    }
    (void)x_gl_obj_free(h_gc); /* ours */
    for (i = 0; i < DEMO_GALLERY_WIDGETS; ++i) {
        const GALLERY_KIND_T *k = &k_kinds[i];
        const GL_RECT_T r = cell(i);
        const GL_POINT_T at = {r.i4_left, r.i4_top};
        const GL_RECT_T all = {0, 0, CELL_W, CELL_H};
        const uint16_t st = i == ui4_focus ? STATE_FOCUSED : STATE_NORMAL;
        WGL_INSET_T in = {0, 0, 0, 0};
        int32_t ret = 0;
        if (x_gl_create_graphics(h_surf, &at, NULL, &h_gc) != GLR_OK) return -1;
        if (k->pf_paint != NULL) ret = k->pf_paint(g_apv_inst[i], h_gc, 1, &all, st);
        if (ret == 0 && k->ui4_type != 0 && k->pf_cmd != NULL)
            ret = k->pf_cmd(g_apv_inst[i], WGL_CMD_GL_GET_INSET, &in, NULL);
        if (ret == 0) {
            /* The label: the widget's content, below the title band. */
            const uint32_t clr = i == ui4_focus ? 0xFFFFD060u : 0xFFC8D0E0u;
            ret = text(h_gc, in.i4_left + 10, CELL_H - in.i4_bottom - 30, k->ps_label, g_h_label_font, clr);
        }
        (void)x_gl_obj_free(h_gc); /* ours */
        if (ret != 0) return -1;
    }
    return 0;
}

uint32_t demo_gallery_move(uint32_t ui4_focus, uint32_t ui4_key) {
    const uint32_t col = ui4_focus % COLS, row = ui4_focus / COLS;
    switch (ui4_key) {
    case BTN_CURSOR_LEFT: return col > 0 ? ui4_focus - 1 : ui4_focus;
    case BTN_CURSOR_RIGHT: return col + 1 < COLS ? ui4_focus + 1 : ui4_focus;
    case BTN_CURSOR_UP: return row > 0 ? ui4_focus - COLS : ui4_focus;
    case BTN_CURSOR_DOWN: return ui4_focus + COLS < DEMO_GALLERY_WIDGETS ? ui4_focus + COLS : ui4_focus;
    default: return ui4_focus;
    }
}

int demo_gallery_write(const char *ps_dir) {
    GL_SURFACE_DESC_T t_desc;
    HANDLE_T h_surf = NULL_HANDLE;
    uint32_t focus = 0, i;
    char path[512];
    int rc = 0;
    if (demo_gallery_open() != 0) return -1;
    memset(&t_desc, 0, sizeof t_desc);
    t_desc.ui4_width = DEMO_GALLERY_W;
    t_desc.ui4_height = DEMO_GALLERY_H;
    t_desc.e_clrmode = GL_COLORMODE_ARGB8888;
    if (x_gl_surface_create(&t_desc, &h_surf) != GLR_OK) {
        demo_gallery_close();
        return -1;
    }
    for (i = 0; i <= g_ui4_demo_gallery_key_count && rc == 0; ++i) {
        if (i > 0) focus = demo_gallery_move(focus, g_aui4_demo_gallery_keys[i - 1]);
        if (i == 0)
            (void)snprintf(path, sizeof path, "%s/wgl-gallery.png", ps_dir);
        else
            (void)snprintf(path, sizeof path, "%s/wgl-gallery-%02u.png", ps_dir, (unsigned)i);
        if (demo_gallery_paint(h_surf, focus) != 0 || gl_png_write_surface(h_surf, NULL_HANDLE, path) != GL_PNG_OK)
            rc = -1;
    }
    (void)x_gl_obj_free(h_surf); /* ours */
    demo_gallery_close();
    return rc;
}
