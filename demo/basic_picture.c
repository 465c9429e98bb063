/* The basic widget family's picture (wgl-basic.png): frames in three
 * states, icons in three alignments and a list, buttons plain, pushed,
 * with an image and with an Arabic label, edit boxes plain, masked with
 * fill cells and disabled, each content painted at its place. */
#include "demo/basic_picture.h"

#include "demo/basic_keys.h"
#include "demo/demo_app.h"
#include "demo/demo_color.h"
#include "demo/demo_tpl.h"

#include <stdio.h>
#include <string.h>

#include "gl_png.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_btn.h"
#include "x_wgl_eb.h"
#include "x_wgl_frame.h"
#include "x_wgl_icon.h"
#include "x_wgl_img.h"

/* Draws sample widgets into PNG pictures along two paths. The still picture calls the widgets'
   content functions directly, with no app: a table of cells gives type, style, state and dressing,
   and basic_cell creates, dresses, paints and destroys one content per cell on an offscreen
   surface. The key script's pictures need a live app on a real canvas: keys are pressed and
   released, and the canvas is captured once its repaints have settled. The canvas handle sits in a
   file static that has to be set before the app starts. */
#define BASIC_W   110
#define BASIC_H   36
#define BASIC_GAP 6

/* The four entry points the widget types share, so basic_cell can run a frame, icon, button or
   edit box through the same steps without knowing which one it holds. */
typedef struct {
    int32_t (*create)(void **, void *);
    int32_t (*destroy)(void *);
    int32_t (*cmd)(void *, uint32_t, void *, void *);
    int32_t (*paint)(void *, HANDLE_T, uint32_t, const GL_RECT_T *, uint16_t);
} BASIC_CNT_T;

static const BASIC_CNT_T k_frame = {wgl_frame_cnt_inst_create, wgl_frame_cnt_inst_destroy, wgl_frame_cnt_command_proc,
                                    wgl_frame_cnt_paint};
static const BASIC_CNT_T k_icon = {wgl_icon_cnt_inst_create, wgl_icon_cnt_inst_destroy, wgl_icon_cnt_command_proc,
                                   wgl_icon_cnt_paint};
static const BASIC_CNT_T k_btn = {wgl_btn_cnt_inst_create, wgl_btn_cnt_inst_destroy, wgl_btn_cnt_command_proc,
                                  wgl_btn_cnt_paint};
static const BASIC_CNT_T k_eb = {wgl_eb_cnt_inst_create, wgl_eb_cnt_inst_destroy, wgl_eb_cnt_command_proc,
                                 wgl_eb_cnt_paint};

/* Packs a number into a command's pointer parameter. Going through uintptr_t widens it to pointer
   size first, which matters where pointers are wider than 32 bits. */
static void *basic_word(uint32_t v) { return (void *)(uintptr_t)v; }

/* What one cell shows, set by command before its paint. */
typedef struct {
    /* NULL marks an empty cell: the writer skips it and the background fill shows there. */
    const BASIC_CNT_T *pt;
    uint32_t ui4_style;
    uint16_t ui2_state;
    int i_dress; /* 0 none, 1 icon 2 list, 3 label, 4 label and image, 5 Arabic label, 6 field, 7 masked field */
    /* Read by dress 1 alone; the list and the button dresses send the fixed alignment 0x22
       instead. */
    uint8_t ui1_align;
} BASIC_CELL_T;

/* Takes one content through its whole life and returns 0 or -1. Only create and paint decide the
   result: the command answers are ignored, because the same colour and font commands go to types
   that have no use for some of them. The two images stay the caller's, so one pair serves the
   whole grid. */
static int basic_cell(HANDLE_T gc, const WGL_CANVAS_STATUS_T *pt_cvs, int32_t col, int32_t row, const BASIC_CELL_T *c,
                      HANDLE_T red, HANDLE_T blue) {
    /* The lengths sent with these texts leave out the terminator: 2 for ok, 3 for ar, and 4 or, in
       the masked field, 2 for num. */
    static const UTF16_T ok[] = {'O', 'K', 0}, ar[] = {0x0644, 0x0627, 0x0645, 0}, num[] = {'1', '2', '3', '4', 0};
    /* Column 3, row 3 starts at x = 6 + 3 * 116 = 354 and y = 6 + 3 * 42 = 132. Its cell ends at
       464 and 168, one gap short of the 470 by 174 surface. */
    const int32_t x = BASIC_GAP + col * (BASIC_W + BASIC_GAP), y = BASIC_GAP + row * (BASIC_H + BASIC_GAP);
    WGL_CONTENT_CREATE_INFO_T ci;
    WGL_IMG_INFO_T img = {0, {0}};
    WGL_ICON_LIST_ENTRY_T e[3];
    WGL_ICON_LIST_T l;
    static const uint32_t k_bk[6] = {0xFF2A4470u, 0xFF505050u, 0xFF3C78C8u, 0xFF345C90u, 0xFF8A5A20u, 0xFF6A4A20u};
    static const uint32_t k_fg[6] = {0xFFF0F0F0u, 0xFFA0A0A0u, 0xFFFFE080u, 0xFFE0E0E0u, 0xFFFFFFFFu, 0xFFD0D0D0u};
    WGL_COLOR_INFO_T bk, fg;
    WGL_FONT_INFO_T font;
    void *pv = NULL;
    int k, rc;
    ci.t_cnt_rect.i4_left = x;
    ci.t_cnt_rect.i4_top = y;
    ci.t_cnt_rect.i4_right = x + BASIC_W;
    ci.t_cnt_rect.i4_bottom = y + BASIC_H;
    ci.pt_cvsst = pt_cvs;
    ci.ui4_style = c->ui4_style;
    /* The one early return, taken before a content is held. Any path added below has to run down
       to the destroy call. */
    if (c->pt->create(&pv, &ci) != WGLR_OK) return -1;
    /* Colours of the picture's own: the host's system colours may be unset. */
    bk.ui4_kind = WGL_COLOR_SET_EXTEND;
    fg.ui4_kind = WGL_COLOR_SET_EXTEND;
    /* bk and fg start uninitialised, so all six slots are filled; whichever slot a widget reads
       for its state then holds a defined colour. */
    for (k = 0; k < 6; ++k) {
        bk.at_color[k] = argb32(k_bk[k]);
        fg.at_color[k] = argb32(k_fg[k]);
    }
    (void)c->pt->cmd(pv, WGL_CMD_COMMON_SET_COLOR, basic_word(1), &bk); /* every type has a background */
    (void)c->pt->cmd(pv, WGL_CMD_COMMON_SET_COLOR, basic_word(2), &fg); /* the frame and the icon have no text */
    /* Clears the fields that are not set below, which would otherwise hold whatever was on the
       stack. */
    memset(&font, 0, sizeof font);
    font.e_font_size = FE_FNT_SIZE_MEDIUM;
    font.e_font_style = FE_STYLE_REGULAR;
    font.e_cmap = FE_CMAP_ENC_UNICODE;
    (void)strcpy(font.s_font_name, "fnt_Default");
    (void)c->pt->cmd(pv, WGL_CMD_COMMON_SET_FONT, &font, NULL); /* as above */
    img.e_type = 2;
    /* One image fills all six slots, so the picture does not depend on the slot chosen: blue for
       the button with an image, red elsewhere. */
    for (k = 0; k < 6; ++k) img.ah_img[k] = c->i_dress == 4 ? blue : red;
    switch (c->i_dress) {
    case 1:
        (void)c->pt->cmd(pv, WGL_CMD_COMMON_SET_IMAGE, basic_word(WGL_IMG_ICON), &img);
        (void)c->pt->cmd(pv, WGL_CNT_ICON_SET_ALIGN, basic_word(c->ui1_align), NULL);
        break;
    case 2:
        /* The entries start as copies of the red image, and the middle one gets blue in slot 0.
           With widths of 20, 14 and 20 and gaps of 0, 4 and 4 the row comes to 62, which fits the
           110 wide cell. */
        for (k = 0; k < 3; ++k) {
            e[k].t_img_info = img;
            e[k].t_img_info.ah_img[0] = k == 1 ? blue : red;
            e[k].i4_gap = k == 0 ? 0 : 4;
        }
        l.ui4_count = 3;
        l.pt_entries = e;
        (void)c->pt->cmd(pv, WGL_CNT_ICON_SET_LIST_CAP, basic_word(3), NULL);
        (void)c->pt->cmd(pv, WGL_CMD_COMMON_SET_IMAGE, basic_word(WGL_IMG_ICON_LIST), &l);
        (void)c->pt->cmd(pv, WGL_CNT_ICON_SET_ALIGN, basic_word(0x22), NULL);
        break;
    case 3:
    case 4:
    case 5:
        (void)c->pt->cmd(pv, WGL_CNT_BTN_SET_TEXT, (void *)(c->i_dress == 5 ? ar : ok),
                         basic_word(c->i_dress == 5 ? 3 : 2));
        (void)c->pt->cmd(pv, WGL_CNT_BTN_SET_ALIGN, basic_word(0x22), NULL);
        (void)c->pt->cmd(pv, WGL_CNT_BTN_SET_IMG_TEXT_GAP, basic_word(4), NULL);
        if (c->i_dress == 4) (void)c->pt->cmd(pv, WGL_CMD_COMMON_SET_IMAGE, basic_word(WGL_IMG_BTN_FG), &img);
        break;
    case 6:
    case 7:
        (void)c->pt->cmd(pv, WGL_CNT_EB_SET_TEXT, (void *)num, basic_word(c->i_dress == 7 ? 2 : 4));
        /* Two digits against a maximum of six leave four cells for the '-' fill. */
        if (c->i_dress == 7) {
            (void)c->pt->cmd(pv, WGL_CNT_EB_SET_MAX_LEN, basic_word(6), NULL);
            (void)c->pt->cmd(pv, WGL_CNT_EB_SET_FILL_CHAR, basic_word('-'), NULL);
        }
        (void)c->pt->cmd(pv, WGL_CNT_EB_SET_CURSOR_ON, basic_word(1), NULL);
        (void)c->pt->cmd(pv, WGL_CNT_EB_SET_CURSOR, basic_word(1), basic_word(1));
        break;
    default: break;
    }
    /* The state goes in with the paint call, not by command. The three frame cells differ in
       nothing else: 0x01, 0x00 and 0x0D. */
    rc = c->pt->paint(pv, gc, 0, NULL, c->ui2_state);
    if (rc != WGLR_OK) x_dbg_stmt("{DEMO} basic cell %d,%d: %d\n", (int)col, (int)row, (int)rc);
    rc = rc == WGLR_OK ? 0 : -1;
    (void)c->pt->destroy(pv); /* the record goes either way */
    return rc;
}

/* A failed cell or file makes the result -1 without stopping the work: the remaining cells are
   still painted and the PNG is still attempted, so a partial picture can exist beside an error.
   Only trouble in setting up the drawing surface ends the run early. */
int demo_basic_pictures_write(const char *ps_dir) {
    const BASIC_CELL_T cells[5][4] = {
        {{&k_frame, WGL_STL_BK_COLOR, 0x01, 0, 0},
         {&k_frame, WGL_STL_BK_COLOR, 0x00, 0, 0},
         {&k_frame, WGL_STL_BK_COLOR, 0x0D, 0, 0},
         {NULL, 0, 0, 0, 0}},
        {{&k_icon, WGL_STL_BK_COLOR, 0x01, 1, 0x11},
         {&k_icon, WGL_STL_BK_COLOR, 0x01, 1, 0x22},
         {&k_icon, WGL_STL_BK_COLOR, 0x01, 1, 0x44},
         {&k_icon, WGL_STL_BK_COLOR | WGL_STL_ICON_LIST, 0x01, 2, 0}},
        {{&k_btn, WGL_STL_BK_COLOR, 0x01, 3, 0},
         {&k_btn, WGL_STL_BK_COLOR | WGL_STL_BTN_TOGGLE, 0x1D, 3, 0},
         {&k_btn, WGL_STL_BK_COLOR, 0x0D, 4, 0},
         {&k_btn, WGL_STL_BK_COLOR, 0x01, 5, 0}},
        {{&k_eb, WGL_STL_BK_COLOR, 0x0D, 6, 0},
         {&k_eb, WGL_STL_BK_COLOR | WGL_STL_EB_MASKED, 0x0D, 7, 0},
         {&k_eb, WGL_STL_BK_COLOR, 0x00, 6, 0},
         {NULL, 0, 0, 0, 0}},
        {{NULL, 0, 0, 0, 0}, {NULL, 0, 0, 0, 0}, {NULL, 0, 0, 0, 0}, {NULL, 0, 0, 0, 0}},
    };
    GL_SURFACE_DESC_T d = {4 * (BASIC_W + BASIC_GAP) + BASIC_GAP, 4 * (BASIC_H + BASIC_GAP) + BASIC_GAP,
                           GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    WGL_CANVAS_STATUS_T cvs = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE, gc = NULL_HANDLE, red, blue;
    GL_COLOR_T back = argb32(0xFF101010u);
    char path[512];
    int rc = 0, r, c;
    (void)wgl_font_init(0);    /* -1 when running already */
    (void)x_wgl_frame_init(3); /* -1 once registered */
    (void)x_wgl_icon_init(3);
    (void)x_wgl_button_init(3);
    (void)x_wgl_eb_init(3);
    if (x_gl_surface_create(&d, &s) != GLR_OK) return -1;
    if (x_gl_create_graphics(s, NULL, NULL, &gc) != GLR_OK || x_gl_surface_fill(s, &back, GL_SYNC) != GLR_OK) {
        (void)x_gl_obj_free(s);
        return -1;
    }
    red = demo_solid_tpl(20, 14, 0xFFE04040u);
    blue = demo_solid_tpl(14, 14, 0xFF4060E0u);
    for (r = 0; r < 4; ++r)
        for (c = 0; c < 4; ++c)
            if (cells[r][c].pt != NULL && basic_cell(gc, &cvs, c, r, &cells[r][c], red, blue) != 0) rc = -1;
    (void)snprintf(path, sizeof path, "%s/wgl-basic.png", ps_dir);
    if (gl_png_write_surface(s, NULL_HANDLE, path) != GL_PNG_OK) rc = -1;
    (void)x_wgl_img_tpl_destroy(red); /* the picture is written */
    (void)x_wgl_img_tpl_destroy(blue);
    (void)x_gl_obj_free(gc);
    (void)x_gl_obj_free(s);
    return rc;
}

/* The key script's run: the app's thread builds the widgets on the canvas
 * kept here. */
#define BASIC_KEY_WAIT_MS 5000
/* Carries the canvas to basic_keys_setup, since demo_app_start is given a bare function with no
   argument. basic_key_frame reads it too. */
static HANDLE_T g_h_keys_canvas = NULL_HANDLE;

static int32_t basic_keys_setup(void) { return demo_basic_keys_setup(g_h_keys_canvas); }

/* The area after every key has been dispatched and every queued repaint
 * painted. */
static int basic_key_frame(const char *ps_dir, uint32_t ui4_frame) {
    HANDLE_T s = NULL_HANDLE;
    char path[512];
    int rc;
    /* The sync is tested first and cuts the snapshot off, so a timeout writes no picture and
       leaves no surface to free. */
    if (wgl_wm_sync(BASIC_KEY_WAIT_MS) != WGLR_OK || demo_basic_keys_snap(g_h_keys_canvas, &s) != 0) return -1;
    (void)snprintf(path, sizeof path, "%s/wgl-basic-key-%02u.png", ps_dir, (unsigned)ui4_frame);
    rc = gl_png_write_surface(s, NULL_HANDLE, path) == GL_PNG_OK ? 0 : -1;
    (void)x_gl_obj_free(s); /* ours */
    return rc;
}

/* Returns 0 when the app started and all frames were written. After the first failure no further
   key is sent, but once the start has been tried, the stop, sync and close at the end run whatever
   the result, because a setup that failed halfway may have left widgets and the icon's image
   behind. */
int demo_basic_keys_write(const char *ps_dir) {
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
    uint32_t i;
    int rc;
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK) return -1;
    if (x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK || x_wgl_get_canvas(h_plane, &g_h_keys_canvas) != WGLR_OK)
        return -1;             /* the screen and plane stay open: the canvas lives on for the process */
    (void)x_wgl_frame_init(3); /* -1 once registered */
    (void)x_wgl_icon_init(3);
    (void)x_wgl_button_init(3);
    (void)x_wgl_eb_init(3);
    rc = demo_app_start(basic_keys_setup) == WGLR_OK ? 0 : -1;
    if (rc != 0) x_dbg_stmt("{DEMO} basic widgets' key script: the app did not start\n");
    if (rc == 0 && (rc = basic_key_frame(ps_dir, 0)) != 0)
        x_dbg_stmt("{DEMO} basic widgets' key script: frame 0 not written\n");
    for (i = 0; i < g_ui4_demo_basic_key_count && rc == 0; ++i) {
        const uint32_t key = g_aui4_demo_basic_keys[i];
        /* Names the step in progress and is moved on before each later one, so the single log line
           below can tell where a key failed. */
        const char *ps_step = "key down not dispatched";
        rc = demo_app_press(key, BASIC_KEY_WAIT_MS);
        if (rc == 0) {
            ps_step = "key up not dispatched";
            rc = demo_app_release_wait(key, BASIC_KEY_WAIT_MS);
        }
        if (rc == 0) {
            ps_step = "frame not settled or written";
            /* Frame 0 is the state before the first key, so key index 0 writes
               wgl-basic-key-01.png, while the log line calls it key 0. */
            rc = basic_key_frame(ps_dir, i + 1);
        }
        if (rc != 0) x_dbg_stmt("{DEMO} basic widgets' key script: key %u: %s\n", (unsigned)i, ps_step);
    }
    demo_app_stop();
    (void)wgl_wm_sync(BASIC_KEY_WAIT_MS); /* the widgets' removal painted before the icon's image goes */
    demo_basic_keys_close();
    return rc;
}
