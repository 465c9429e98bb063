/* The progress bar and ticker family's pictures (pg_picture.h). */
#include "demo/pg_picture.h"

#include "demo/demo_color.h"
#include "demo/demo_tpl.h"

#include <stdio.h>
#include <string.h>

#include "gl_png.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_iom.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"
#include "x_wgl_pg.h"
#include "x_wgl_tktp.h"
#include "x_wgl_tool.h"

/* Paints the sheets by driving the bar and ticker contents directly: each is created, sent
   commands, painted through a graphics context and destroyed, with no widget involved.
   demo_pg_pictures_write registers both types before painting, writes each sheet as a PNG and then
   cuts the ticker's sheet into single frames. The key script takes the other path:
   demo_pg_keys_setup builds a real widget on a canvas, its caller sends the presses listed in
   g_aui4_demo_pg_keys, and demo_pg_keys_snap copies the bar's area whenever a picture is wanted. */
static void *pg_word(uint32_t v) { return (void *)(uintptr_t)v; }

/* ---- The bars ------------------------------------------------------------- */

#define PG_GAP    10
#define PG_HW     260 /* a horizontal bar */
#define PG_HH     36
#define PG_VW     40 /* a vertical one */
#define PG_VH     116
/* The pitch of the sheet's rows: 126, so the last of the five starts at 10 + 4 * 126 = 514 and
   ends at 630, inside the sheet's height of 662. */
#define PG_ROW    (PG_VH + 10)
#define PG_TEXT_W 36 /* the bands of the minimum and maximum texts */

/* Colours of the sheet's own: the host's system colours may be unset. */
static const uint32_t k_pg_bk = 0xFF202830u, k_pg_body = 0xFF384050u, k_pg_text = 0xFFF0F0F0u;
static const uint32_t k_pg_level[3] = {0xFF30B050u, 0xFFD0B030u, 0xFFD04030u};
static const uint32_t k_pg_cursor = 0xFFE0E0F0u, k_pg_frame = 0xFF101418u;

/* Gives all three entries of the standard set the same colour, so the bar looks alike whichever
   entry the paint picks. */
static void pg_colour(void *pv, uint32_t target, uint32_t argb) {
    WGL_COLOR_INFO_T ci;
    int k;
    memset(&ci, 0, sizeof ci);
    ci.ui4_kind = WGL_COLOR_SET_STANDARD;
    for (k = 0; k < 3; ++k) ci.at_color[k] = argb32(argb);
    (void)wgl_pg_cnt_command_proc(pv, WGL_CMD_COMMON_SET_COLOR, pg_word(target), &ci); /* a target of the bar */
}

static void pg_image(void *pv, uint32_t target, HANDLE_T h) {
    WGL_IMG_INFO_T img;
    memset(&img, 0, sizeof img);
    img.e_type = WGL_COLOR_SET_STANDARD;
    img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = h;
    (void)wgl_pg_cnt_command_proc(pv, WGL_CMD_COMMON_SET_IMAGE, pg_word(target), &img); /* as above */
}

/* One bar: style (direction and fill), image mode or colours, position. */
static int32_t pg_bar(HANDLE_T gc, const WGL_CANVAS_STATUS_T *pt_cvs, GL_RECT_T r, uint32_t ui4_style, int b_images,
                      int32_t i4_pos, const HANDLE_T *ph_img) {
    const int b_vert = (ui4_style & (WGL_STL_PG_BOTTOM_UP | WGL_STL_PG_TOP_DOWN)) != 0;
    WGL_CONTENT_CREATE_INFO_T ci;
    WGL_PG_LEVELS_T lv;
    WGL_INSET_T bar, fill;
    WGL_FONT_INFO_T font;
    void *pv = NULL;
    int32_t rc;
    uint32_t k;
    ci.t_cnt_rect = r;
    ci.pt_cvsst = pt_cvs;
    /* Only colour mode asks for a background colour; in image mode no background colour is set
       below either. */
    ci.ui4_style = ui4_style | (b_images ? 0 : WGL_STL_BK_COLOR);
    if (wgl_pg_cnt_inst_create(&pv, &ci) != WGLR_OK) return WGLR_OUT_OF_MEMORY;
    memset(&lv, 0, sizeof lv);
    /* Three levels take two thresholds. The sheet's positions reach every range: 30 lies below 40,
       50 and 62 lie between, 80 and 88 lie above 75. */
    lv.ui1_level_num = 3;
    lv.ai4_threshold[0] = 40;
    lv.ai4_threshold[1] = 75;
    (void)wgl_pg_cnt_command_proc(pv, WGL_CNT_PG_SET_LEVELS, &lv, NULL); /* inside the default range */
    /* Horizontal bars keep bands for the minimum and maximum at their ends;
     * vertical ones show the value alone. */
    memset(&bar, 0, sizeof bar);
    memset(&fill, 0, sizeof fill);
    fill.i4_left = fill.i4_right = fill.i4_top = fill.i4_bottom = 3;
    /* Leaves 260 - 2 * 36 = 188 pixels for the body, the width that the horizontal body image in
       demo_pg_sheet_paint is made with. */
    if (!b_vert) bar.i4_left = bar.i4_right = PG_TEXT_W;
    (void)wgl_pg_cnt_command_proc(pv, WGL_CNT_PG_SET_BAR_INSET, &bar, NULL); /* they fit the bar */
    (void)wgl_pg_cnt_command_proc(pv, WGL_CNT_PG_SET_FILL_INSET, &fill, NULL);
    (void)wgl_pg_cnt_command_proc(
        pv, WGL_CNT_PG_SET_DISPLAY,
        pg_word(b_vert ? WGL_PG_DISP_PERCENT : (WGL_PG_DISP_SHOW_MIN | WGL_PG_DISP_SHOW_MAX | WGL_PG_DISP_PERCENT)),
        NULL);
    /* Only the extent along the bar is given, the width when horizontal and the height when
       vertical; the other one is passed as 0. */
    if ((ui4_style & WGL_STL_PG_BLOCKS) != 0) {
        (void)wgl_pg_cnt_command_proc(pv, WGL_CNT_PG_SET_BLOCK_SIZE, pg_word(b_vert ? 0 : 10), pg_word(b_vert ? 8 : 0));
        (void)wgl_pg_cnt_command_proc(pv, WGL_CNT_PG_SET_BLOCK_GAP, pg_word(3), NULL);
    }
    /* The point takes its size through the block size command, so a style with both bits would
       keep this later size. */
    if ((ui4_style & WGL_STL_PG_POINT) != 0)
        (void)wgl_pg_cnt_command_proc(pv, WGL_CNT_PG_SET_BLOCK_SIZE, pg_word(b_vert ? 0 : 12),
                                      pg_word(b_vert ? 12 : 0));
    /* Size and colours of the cursor matter in colour mode only. On this sheet just the fourth row
       gets here, since the image row uses blocks and a point. */
    if ((ui4_style & WGL_STL_PG_CURSOR) != 0 && !b_images) {
        int32_t sz[2];
        sz[0] = b_vert ? 0 : 10;
        sz[1] = b_vert ? 10 : 0;
        (void)wgl_pg_cnt_command_proc(pv, WGL_CNT_PG_SET_CURSOR_SIZE, sz, NULL);
        pg_colour(pv, WGL_CLR_PG_CURSOR, k_pg_cursor);
        pg_colour(pv, WGL_CLR_PG_FRAME, k_pg_frame);
    }
    if (b_images) {
        /* Counts up from the first level's target, so the level targets must stay consecutive; the
           colours below rely on the same. */
        for (k = 0; k < 3; ++k) pg_image(pv, WGL_IMG_PG_LEVEL_1 + k, ph_img[k]);
        pg_image(pv, WGL_IMG_PG_CURSOR, ph_img[3]);
        /* ph_img holds the three levels, the cursor, the horizontal body and the vertical body, in
           that order. */
        pg_image(pv, WGL_IMG_PG_BODY, ph_img[b_vert ? 5 : 4]);
    } else {
        pg_colour(pv, WGL_CLR_BK, k_pg_bk);
        pg_colour(pv, WGL_CLR_PG_BODY, k_pg_body);
        for (k = 0; k < 3; ++k) pg_colour(pv, WGL_CLR_PG_LEVEL_1 + k, k_pg_level[k]);
    }
    /* Outside the branches because the texts are drawn in both modes; it is the one colour that
       image mode sets. */
    pg_colour(pv, 2, k_pg_text);
    demo_sheet_font(&font, 15);
    (void)wgl_pg_cnt_command_proc(pv, WGL_CMD_COMMON_SET_FONT, &font, NULL); /* the host's default font */
    (void)wgl_pg_cnt_command_proc(pv, WGL_CNT_PG_SET_POS, pg_word((uint32_t)i4_pos), NULL);
    /* The paint's result is kept across the destroy, so a bar that fails to paint is still
       released before the error reaches the sheet. */
    rc = wgl_pg_cnt_paint(pv, gc, 0, NULL, WGL_PAINT_STATE_ENABLED);
    (void)wgl_pg_cnt_inst_destroy(pv); /* the record goes either way */
    return rc;
}

/* Each row holds a horizontal bar at x 10 to 270, a bottom-up one at 280 to 320 and a top-down one
   at 330 to 370. The first failing bar ends the loop, but the images and the graphics context are
   released all the same. */
int32_t demo_pg_sheet_paint(HANDLE_T h_surface) {
    static const uint32_t k_fills[4] = {0, WGL_STL_PG_BLOCKS, WGL_STL_PG_POINT, WGL_STL_PG_CURSOR};
    /* One position for each row, shared by its three bars; a new row needs an entry here. */
    static const int32_t k_pos[5] = {62, 88, 50, 30, 80};
    const GL_COLOR_T back = argb32(0xFF101010u);
    WGL_CANVAS_STATUS_T cvs;
    HANDLE_T gc = NULL_HANDLE, img[6];
    int32_t rc = WGLR_OK, row;
    uint32_t k;
    memset(&cvs, 0, sizeof cvs);
    cvs.e_clr_mode = GL_COLORMODE_ARGB8888;
    if (x_gl_create_graphics(h_surface, NULL, NULL, &gc) != GLR_OK) return WGLR_INTERNAL;
    /* A failure is only noted: the loop below then does not run, while img is still filled in so
       that the cleanup can test every entry. */
    if (x_gl_surface_fill(h_surface, &back, GL_SYNC) != GLR_OK) rc = WGLR_DRAW_FAILED;
    /* Image mode: levels of 8 x 14 blocks, a 12 x 22 cursor, bodies the
     * size of a horizontal and a vertical bar's body. */
    img[0] = demo_solid_tpl(8, 14, 0xFF30B050u);
    /* The level and cursor images repeat the colours of k_pg_level and k_pg_cursor, so the image
       row can be compared with the rows above it. */
    img[1] = demo_solid_tpl(8, 14, 0xFFD0B030u);
    img[2] = demo_solid_tpl(8, 14, 0xFFD04030u);
    img[3] = demo_solid_tpl(12, 22, 0xFFE0E0F0u);
    /* Must follow the inset that pg_bar sets: 260 - 2 * 36 gives a body of 188 x 36. */
    img[4] = demo_solid_tpl(PG_HW - 2 * PG_TEXT_W, PG_HH, 0xFF303848u);
    img[5] = demo_solid_tpl(PG_VW, PG_VH, 0xFF303848u);
    for (row = 0; row < 5 && rc == WGLR_OK; ++row) {
        const uint32_t fill = row < 4 ? k_fills[row] : WGL_STL_PG_BLOCKS;
        const int b_img = row == 4;
        /* Row 2, for example, starts at y = 10 + 2 * 126 = 262; x2 is 280 in every row. */
        const int32_t y = PG_GAP + row * PG_ROW, x2 = PG_GAP + PG_HW + PG_GAP;
        GL_RECT_T h, u, d;
        h.i4_left = PG_GAP;
        /* Centres the bar on the height of its vertical neighbours: (116 - 36) / 2 puts it 40
           pixels below the row's top. */
        h.i4_top = y + (PG_VH - PG_HH) / 2;
        h.i4_right = PG_GAP + PG_HW;
        h.i4_bottom = h.i4_top + PG_HH;
        u.i4_left = x2;
        u.i4_top = y;
        u.i4_right = x2 + PG_VW;
        u.i4_bottom = y + PG_VH;
        d = u;
        d.i4_left += PG_VW + PG_GAP;
        d.i4_right += PG_VW + PG_GAP;
        /* No direction bit in the style: pg_bar takes that as horizontal. */
        rc = pg_bar(gc, &cvs, h, fill, b_img, k_pos[row], img);
        /* The image row's vertical bars: blocks and a point in images. */
        if (rc == WGLR_OK) rc = pg_bar(gc, &cvs, u, fill | WGL_STL_PG_BOTTOM_UP, b_img, k_pos[row], img);
        if (rc == WGLR_OK)
            rc = pg_bar(gc, &cvs, d, (b_img ? WGL_STL_PG_POINT : fill) | WGL_STL_PG_TOP_DOWN, b_img, k_pos[row], img);
        if (rc != WGLR_OK) x_dbg_stmt("{DEMO} progress bar row %d: %d\n", (int)row, (int)rc);
    }
    /* Runs after a failure too, when some templates may not have been made. */
    for (k = 0; k < 6; ++k)
        if (img[k] != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(img[k]); /* painted */
    (void)x_gl_obj_free(gc);
    return rc;
}

/* ---- The ticker ------------------------------------------------------------ */

/* A ticker content on its own string object and font, on surface s. */
typedef struct {
    WGL_STR_T t_str;
    HANDLE_T h_font, h_surf, h_gc;
    void *pv;
    /* Set once t_str has been initialised. The string is held by value and has no null handle to
       test, so tk_close goes by this. */
    int b_str;
} PG_TICKER_T;

static int32_t tk_cmd(PG_TICKER_T *t, uint32_t c, void *p1, void *p2) {
    return wgl_tktp_cnt_def_cmd_proc(t->pv, c, p1, p2);
}

/* Leaves whatever it managed to create in t when it fails, so the caller must call tk_close after
   a failure as well as after success. */
static int32_t tk_open(PG_TICKER_T *t, GL_RECT_T r, const WGL_CANVAS_STATUS_T *pt_cvs) {
    GL_SURFACE_DESC_T d = {400, 80, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    WGL_FONT_INFO_T fi;
    WGL_TKTP_CNT_INIT_T init;
    WGL_CONTENT_CREATE_INFO_T ci;
    /* Has to come before the first return, since tk_close decides by these members what there is
       to free. */
    memset(t, 0, sizeof *t);
    if (x_gl_surface_create(&d, &t->h_surf) != GLR_OK) return WGLR_OUT_OF_MEMORY;
    if (x_gl_create_graphics(t->h_surf, NULL, NULL, &t->h_gc) != GLR_OK) return WGLR_OUT_OF_MEMORY;
    demo_sheet_font(&fi, 15);
    if (wgl_font_create(&fi, &t->h_font) != WGLR_OK) return WGLR_INTERNAL;
    if (wgl_str_init(&t->t_str, 1000, 2000, t->h_font) != WGLR_OK) return WGLR_OUT_OF_MEMORY;
    t->b_str = 1;
    init.ui4_style = 0;
    /* The content gets the string's address: tk_text later changes the string through t and merely
       tells the content that it changed. */
    init.pt_str = &t->t_str;
    init.ui2_step = 1;
    /* The one-pass text is short, and demo_ticker_sheet_paint treats a text that does not scroll
       as a failure. */
    init.ui1_scroll_short = 1;
    ci.t_cnt_rect = r;
    ci.pt_cvsst = pt_cvs;
    /* Here the style field carries the address of init, not style bits as in pg_bar; the ticker's
       own style is the one inside init. init lives only until this function returns. */
    ci.ui4_style = (uintptr_t)&init;
    if (wgl_tktp_cnt_def_inst_create(&t->pv, &ci) != WGLR_OK) return WGLR_OUT_OF_MEMORY;
    return tk_cmd(t, WGL_CNT_TKTP_SET_ORIGIN, NULL, NULL);
}

/* Releases in the reverse order of tk_open, so the content goes before the string it was given,
   and the string before its font. Members never reached by a failed open are skipped. */
static void tk_close(PG_TICKER_T *t) {
    if (t->pv != NULL) (void)wgl_tktp_cnt_def_inst_destroy(t->pv); /* ours; gone either way */
    if (t->b_str) (void)wgl_str_destroy(&t->t_str);
    if (t->h_font != NULL_HANDLE) (void)wgl_font_free(t->h_font);
    if (t->h_gc != NULL_HANDLE) (void)x_gl_obj_free(t->h_gc);
    if (t->h_surf != NULL_HANDLE) (void)x_gl_obj_free(t->h_surf);
}

/* The text, as UTF-16 from ASCII; 1 when it scrolls. */
static uint8_t tk_text(PG_TICKER_T *t, const char *ps) {
    UTF16_T w[64];
    uint16_t n = 0;
    uint8_t f = 0;
    /* Takes at most 63 characters, which keeps w[63] free for the terminator; a longer text is
       cut. The longest one used here has 40. */
    while (ps[n] != '\0' && n < 63) {
        /* The step through uint8_t keeps a byte above 0x7F from being sign-extended where char is
           signed. */
        w[n] = (UTF16_T)(uint8_t)ps[n];
        ++n;
    }
    w[n] = 0;
    /* A failure returns 0, just like a text that does not scroll; the caller treats both as an
       error. */
    if (wgl_str_set_text(&t->t_str, w, n) != WGLR_OK || tk_cmd(t, WGL_CNT_TKTP_TEXT_CHANGED, &f, NULL) != WGLR_OK)
        return 0;
    return f;
}

/* Pass 0 is the repeating ticker, pass 1 the one-pass ticker, each opened afresh. row is not reset
   between them, so their frames fill rows 0 to 9 and 10 to 14 of the sheet. */
int32_t demo_ticker_sheet_paint(HANDLE_T h_surface) {
    const GL_RECT_T r = {20, 10, 220, 40};
    const GL_COLOR_T black = argb32(0xFF000000u);
    WGL_CANVAS_STATUS_T cvs;
    int32_t rc = WGLR_OK, row = 0;
    int one;
    memset(&cvs, 0, sizeof cvs);
    cvs.e_clr_mode = GL_COLORMODE_ARGB8888;
    if (x_gl_surface_fill(h_surface, &black, GL_SYNC) != GLR_OK) return WGLR_DRAW_FAILED;
    for (one = 0; one < 2 && rc == WGLR_OK; ++one) {
        PG_TICKER_T t;
        GL_COLOR_T ink = argb32(0xFFF0F0F0u), band = argb32(0xFF203060u), bk = argb32(0xFF402020u);
        uint8_t b_one = (uint8_t)one;
        int f, k;
        /* A failed open does not leave the loop: the steps below are skipped and tk_close still
           runs. */
        rc = tk_open(&t, r, &cvs);
        if (rc == WGLR_OK) rc = tk_cmd(&t, WGL_CNT_TKTP_SET_COLOR, pg_word(WGL_CLR_TKTP_TEXT), &ink);
        if (rc == WGLR_OK) rc = tk_cmd(&t, WGL_CNT_TKTP_SET_COLOR, pg_word(WGL_CLR_TKTP_TEXT_BK), &band);
        if (rc == WGLR_OK) rc = tk_cmd(&t, WGL_CNT_TKTP_SET_COLOR, pg_word(WGL_CLR_TKTP_BK), &bk);
        /* Steps of 5 taken eight at a time move a frame on by 40; steps of 40 taken two at a time
           move it by up to 80. */
        if (rc == WGLR_OK) rc = tk_cmd(&t, WGL_CNT_TKTP_SET_STEP, pg_word(one ? 40 : 5), NULL);
        if (rc == WGLR_OK && tk_text(&t, one ? "One pass, AVAWAV" : "Breaking: the ticker scrolls AVAWAV 0123") != 1)
            rc = WGLR_INTERNAL;
        if (rc == WGLR_OK) rc = tk_cmd(&t, WGL_CNT_TKTP_ARM, &b_one, NULL);
        /* The counts must add up to DEMO_TICKER_FRAMES, 10 + 5 = 15, which sets the sheet's
           height. Stepping comes before painting, so even the first frame has already moved. */
        for (f = 0; f < (one ? 5 : 10) && rc == WGLR_OK; ++f, ++row) {
            for (k = 0; k < (one ? 2 : 8); ++k) {
                uint8_t out[2], any = 1;
                (void)tk_cmd(&t, WGL_CNT_TKTP_STEP, &any, out); /* a step past the end of a pass does nothing */
            }
            /* The ticker covers only x 20 to 220 and y 10 to 40, so the surface is cleared first
               to give the frame's margins a known colour. Frame row lands at row * 50 on the
               sheet. */
            if (x_gl_surface_fill(t.h_surf, &black, GL_SYNC) != GLR_OK ||
                wgl_tktp_cnt_def_paint(t.pv, t.h_gc, 0, NULL, WGL_PAINT_STATE_ENABLED) != WGLR_OK ||
                x_gl_surface_blt(h_surface, t.h_surf, 0, row * DEMO_TICKER_FRAME_H, 0, 0, DEMO_TICKER_FRAME_W,
                                 DEMO_TICKER_FRAME_H, 255, GL_SYNC) != GLR_OK)
                rc = WGLR_DRAW_FAILED;
        }
        tk_close(&t);
    }
    return rc;
}

/* ---- The key script --------------------------------------------------------- */

const uint32_t g_aui4_demo_pg_keys[] = {BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT,
                                        BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT};
/* The header declares the array without a size, so users elsewhere cannot work out the count
   themselves. */
const uint32_t g_ui4_demo_pg_key_count = sizeof g_aui4_demo_pg_keys / sizeof g_aui4_demo_pg_keys[0];

/* The widget's counterpart of pg_colour; it returns the result so that the setup can stop at the
   first failure. */
static int32_t pg_widget_colour(HANDLE_T h, uint32_t target, uint32_t argb) {
    WGL_COLOR_INFO_T ci;
    int k;
    memset(&ci, 0, sizeof ci);
    ci.ui4_kind = WGL_COLOR_SET_STANDARD;
    for (k = 0; k < 3; ++k) ci.at_color[k] = argb32(argb);
    return x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, pg_word(target), &ci);
}

int32_t demo_pg_keys_setup(HANDLE_T h_canvas, HANDLE_T *ph_bar) {
    /* Edges, not sizes: 40, 120, 360, 160. demo_pg_keys_snap copies this same area, so both must
       use the same constants. */
    GL_RECT_T r = {DEMO_PG_KEYS_X, DEMO_PG_KEYS_Y, DEMO_PG_KEYS_X + DEMO_PG_KEYS_W, DEMO_PG_KEYS_Y + DEMO_PG_KEYS_H};
    WGL_PG_LEVELS_T lv;
    WGL_INSET_T fill = {4, 4, 4, 4};
    WGL_FONT_INFO_T font;
    HANDLE_T h = NULL_HANDLE;
    uint32_t k;
    int32_t rc = x_wgl_create_widget(h_canvas, WGL_WIDGET_TYPE_PROGRESS_BAR,
                                     WGL_DEFAULT_CONTENT_TYPE(WGL_WIDGET_TYPE_PROGRESS_BAR), WGL_BORDER_NULL, &r, NULL,
                                     255, WGL_STL_BK_COLOR, NULL, &h);
    /* Handed out before rc is looked at, so the caller has the handle even if a later step fails;
       nothing here destroys the widget. */
    if (ph_bar != NULL) *ph_bar = h;
    memset(&lv, 0, sizeof lv);
    lv.ui1_level_num = 3;
    /* Low thresholds suit the short script: 1, 2 and 3 stay below 5, 6 and 9 lie between, and 18
       is above 12, so the held key takes the bar through its levels. */
    lv.ai4_threshold[0] = 5;
    lv.ai4_threshold[1] = 12;
    if (rc == WGLR_OK) rc = x_wgl_do_cmd(h, WGL_CNT_PG_SET_LEVELS, &lv, NULL);
    if (rc == WGLR_OK) rc = x_wgl_do_cmd(h, WGL_CNT_PG_SET_FILL_INSET, &fill, NULL);
    if (rc == WGLR_OK) rc = pg_widget_colour(h, WGL_CLR_BK, k_pg_bk);
    if (rc == WGLR_OK) rc = pg_widget_colour(h, WGL_CLR_PG_BODY, k_pg_body);
    for (k = 0; k < 3 && rc == WGLR_OK; ++k) rc = pg_widget_colour(h, WGL_CLR_PG_LEVEL_1 + k, k_pg_level[k]);
    if (rc == WGLR_OK) rc = pg_widget_colour(h, 2, k_pg_text);
    demo_sheet_font(&font, 15);
    if (rc == WGLR_OK) rc = x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_FONT, &font, NULL);
    /* Starting from 0 makes the picture before the first press the empty bar. */
    if (rc == WGLR_OK) rc = x_wgl_do_cmd(h, WGL_CMD_PG_SET_POS, pg_word(0), pg_word(0));
    if (rc == WGLR_OK) rc = x_wgl_set_visibility(h, 1);
    /* The presses arrive through the input manager, so the bar needs the focus to receive them; it
       is made visible first. */
    if (rc == WGLR_OK) rc = x_wgl_set_focus(h, 0);
    if (rc == WGLR_OK) rc = x_wgl_repaint(h, NULL, TRUE);
    return rc;
}

int32_t demo_pg_keys_snap(HANDLE_T h_canvas, HANDLE_T *ph_surface) {
    GL_SURFACE_DESC_T d = {DEMO_PG_KEYS_W, DEMO_PG_KEYS_H, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T h_src = NULL_HANDLE, h = NULL_HANDLE;
    if (ph_surface == NULL) return -1;
    *ph_surface = NULL_HANDLE;
    /* The new surface is made only once the shown one is known, so a failure at either call leaves
       nothing to free. */
    if (wgl_canvas_shown_surface(h_canvas, &h_src) != WGLR_OK || x_gl_surface_create(&d, &h) != GLR_OK) return -1;
    if (x_gl_surface_blt(h, h_src, 0, 0, DEMO_PG_KEYS_X, DEMO_PG_KEYS_Y, DEMO_PG_KEYS_W, DEMO_PG_KEYS_H, 255,
                         GL_SYNC) != GLR_OK) {
        (void)x_gl_obj_free(h); /* ours, unused */
        return -1;
    }
    *ph_surface = h;
    /* The handle is passed on only after the copy succeeded; after a failed copy the caller finds
       NULL_HANDLE and has nothing to free. */
    return 0;
}

/* ---- The host's files ------------------------------------------------------- */

static int pg_write(HANDLE_T s, const char *ps_dir, const char *ps_name) {
    char path[512];
    (void)snprintf(path, sizeof path, "%s/%s", ps_dir, ps_name);
    return gl_png_write_surface(s, NULL_HANDLE, path) == GL_PNG_OK ? 0 : -1;
}

int demo_pg_pictures_write(const char *ps_dir) {
    GL_SURFACE_DESC_T d = {DEMO_PG_SHEET_W, DEMO_PG_SHEET_H, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    /* All frames stacked: 240 x (50 * 15 = 750). fd below is a single frame, reused for each file. */
    GL_SURFACE_DESC_T td = {DEMO_TICKER_FRAME_W, DEMO_TICKER_FRAME_H * DEMO_TICKER_FRAMES, GL_COLORMODE_ARGB8888,
                            NULL_HANDLE, NULL_HANDLE};
    GL_SURFACE_DESC_T fd = {DEMO_TICKER_FRAME_W, DEMO_TICKER_FRAME_H, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE, t = NULL_HANDLE, f = NULL_HANDLE;
    int rc = 0, i;
    (void)x_wgl_pg_init(3); /* -1 once registered */
    (void)x_wgl_tktp_init(3);
    if (x_gl_surface_create(&d, &s) != GLR_OK) return -1;
    /* No file is written if the painting failed. The error also holds back the ticker's pictures,
       since the steps below test rc. */
    if (demo_pg_sheet_paint(s) != WGLR_OK || pg_write(s, ps_dir, "wgl-progress.png") != 0) rc = -1;
    (void)x_gl_obj_free(s);
    /* One of the two may exist when the other fails, hence the separate checks at the end. */
    if (x_gl_surface_create(&td, &t) != GLR_OK || x_gl_surface_create(&fd, &f) != GLR_OK) rc = -1;
    if (rc == 0 && (demo_ticker_sheet_paint(t) != WGLR_OK || pg_write(t, ps_dir, "wgl-ticker.png") != 0)) rc = -1;
    for (i = 0; i < DEMO_TICKER_FRAMES && rc == 0; ++i) {
        char name[32];
        (void)snprintf(name, sizeof name, "wgl-ticker-%02d.png", i);
        /* Frame i starts at y = i * 50, so the last one, 14, is cut from 700 to 750. The copy
           covers the whole of f, leaving nothing of the frame before. */
        if (x_gl_surface_blt(f, t, 0, 0, 0, i * DEMO_TICKER_FRAME_H, DEMO_TICKER_FRAME_W, DEMO_TICKER_FRAME_H, 255,
                             GL_SYNC) != GLR_OK ||
            pg_write(f, ps_dir, name) != 0)
            rc = -1;
    }
    if (f != NULL_HANDLE) (void)x_gl_obj_free(f);
    if (t != NULL_HANDLE) (void)x_gl_obj_free(t);
    return rc;
}
