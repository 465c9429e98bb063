/* The reference host of the list box (lb_host.h): a channel list of 10,000
 * elements in three columns (number, name, kind) inside a two-pixel frame,
 * a scroll bar on the right, the highlight's markers at the right end and
 * the view's at the left end above and below the rows, the highlighted
 * element enlarged over its neighbours, and its name, when too long,
 * scrolling after a delay longer than any script (so the pictures show it
 * shortened). Every colour, image and font is set here: the pictures do not
 * depend on the system tables of the process that makes them. */
#include "demo/lb_host.h"

#include <stdio.h>
#include <string.h>

#include "demo/demo_color.h"
#include "demo/demo_tpl.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_img.h"

const uint32_t g_aui4_demo_lb_keys[DEMO_LB_KEYS] = {DEMO_LB_KEY_NEXT,      DEMO_LB_KEY_NEXT, DEMO_LB_KEY_PAGE_DOWN,
                                                    DEMO_LB_KEY_PAGE_DOWN, DEMO_LB_KEY_PREV, DEMO_LB_KEY_PAGE_UP};

#define LB_ELEMS  10000
#define LB_NAME   48
#define MARK_W    8
#define MARK_H    5
#define MARK_IMGS 2

/* Marker images: on (light) and off (dim), made from these records and
 * pixels, which the templates share (by address) for their life. */
static uint32_t g_aui4_mark_px[MARK_IMGS][MARK_W * MARK_H];
static WGL_IMG_TPL_SRC_T g_at_mark_src[MARK_IMGS];
static HANDLE_T g_ah_mark[MARK_IMGS];

static void *word(uint32_t v) { return (void *)(uintptr_t)v; }

static void fill7(GL_COLOR_T *at, const uint32_t *aui4) {
    int i;
    for (i = 0; i < 7; ++i) at[i] = argb32(aui4[i]);
}

static int32_t make_marks(void) {
    static const uint32_t k_argb[MARK_IMGS] = {0xFFF0D060u, 0xFF505868u};
    int k, i;
    for (k = 0; k < MARK_IMGS; ++k) {
        WGL_IMG_TPL_SRC_T *src = &g_at_mark_src[k];
        if (g_ah_mark[k] != NULL_HANDLE) continue;
        for (i = 0; i < MARK_W * MARK_H; ++i) g_aui4_mark_px[k][i] = k_argb[k];
        memset(src, 0, sizeof *src);
        src->ui2_width = MARK_W;
        src->ui2_height = MARK_H;
        src->ui1_bits_per_pixel = 32;
        src->ui4_flags = 6; /* ARGB8888 rows */
        src->ui4_data_len = sizeof g_aui4_mark_px[k];
        src->pui1_data = (const uint8_t *)g_aui4_mark_px[k];
        if (x_wgl_img_tpl_create(WGL_IMG_TPL_TYPE_SINGLE, src, &g_ah_mark[k]) != WGLR_OK) return -1;
    }
    return WGLR_OK;
}

void demo_lb_host_release(void) {
    int k;
    for (k = 0; k < MARK_IMGS; ++k) {
        if (g_ah_mark[k] != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_ah_mark[k]); /* ours, made once */
        g_ah_mark[k] = NULL_HANDLE;
    }
}

static void ascii(UTF16_T *w2s, const char *ps, size_t z_max) {
    /* The length first: a loop that tests each character as it copies reads
     * (to gcc's -O3 eye) past a short literal. */
    const size_t z_len = strnlen(ps, z_max - 1);
    size_t i;
    for (i = 0; i < z_len; ++i) w2s[i] = (UTF16_T)(unsigned char)ps[i];
    w2s[z_len] = 0;
}

/* The look shared by both lists: frame, insets, colours, font, no images
 * of the system's, the scroll bar and the highlight. */
static int32_t dress(HANDLE_T h) {
    static const uint32_t k_elem_bk[7] = {0xFF1C2A3Au, 0xFF262626u, 0xFF2F6FB0u, 0xFF3A4A60u,
                                          0xFF4080C0u, 0xFF2A5A3Au, 0xFF303C30u};
    static const uint32_t k_ink[7] = {0xFFE8ECF0u, 0xFF808080u, 0xFFFFFFFFu, 0xFFD0D8E0u,
                                      0xFFFFFFFFu, 0xFFE0F0E0u, 0xFF809080u};
    const WGL_INSET_T bdr_in = {2, 2, 2, 2}, list_in = {6, 18, 12, 12};
    HANDLE_T none[WGL_LB_ELEM_BK_IMG_NUM];
    WGL_COLOR_INFO_T c;
    WGL_IMG_INFO_T img;
    WGL_FONT_INFO_T font;
    WGL_LB_SB_ATTR_T sb;
    WGL_LB_HLT_ATTR_T ha;
    GL_COLOR_T at[7];
    int32_t r;
    uint8_t col;
    memset(none, 0, sizeof none);
    memset(&c, 0, sizeof c);
    memset(&img, 0, sizeof img);
    c.ui4_kind = WGL_COLOR_SET_STANDARD;
    c.at_color[0] = c.at_color[1] = c.at_color[2] = argb32(0xFF8090A8u);
    r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_FG), &c);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_BK), &c);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, word(2), NULL);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CMD_GL_SET_INSET, (void *)&bdr_in, NULL);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CNT_LB_SET_INSET, (void *)&list_in, NULL);
    /* Content and list backgrounds in colours, without the system images. */
    img.e_type = WGL_COLOR_SET_STANDARD;
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_IMAGE, word(1), &img);
    c.at_color[0] = c.at_color[2] = argb32(0xFF101820u);
    c.at_color[1] = argb32(0xFF181818u);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(1), &c);
    c.at_color[0] = c.at_color[1] = c.at_color[2] = argb32(0xFF141E2Au);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(0x81), &c);
    c.at_color[0] = c.at_color[2] = argb32(0xFFE8ECF0u);
    c.at_color[1] = argb32(0xFF808080u);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(0x82), &c);
    c.at_color[0] = c.at_color[1] = c.at_color[2] = argb32(0x00000000u);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(0x83), &c);
    fill7(at, k_elem_bk);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CNT_LB_SET_ELEM_BK_COLOR, word(1), at);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CNT_LB_SET_ELEM_BK_IMAGE, none, NULL);
    fill7(at, k_ink);
    for (col = 0; col < 3 && r == WGLR_OK; ++col)
        r = x_wgl_do_cmd(h, WGL_CNT_LB_SET_COL_COLOR, word((uint32_t)col << 16 | 2u), at);
    demo_sheet_font(&font, 16);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_FONT, &font, NULL);
    /* The columns took the list's font when it was made; NULL gives each
     * text column the list's font as it is now. */
    for (col = 0; col < 3 && r == WGLR_OK; ++col) r = x_wgl_do_cmd(h, WGL_CNT_LB_SET_COL_FONT, word(col), NULL);
    /* The scroll bar in the right inset, as tall as the rows. */
    memset(&sb, 0, sizeof sb);
    sb.t_rect.i4_left = DEMO_LB_WIDTH - 2 - 13;
    sb.t_rect.i4_right = DEMO_LB_WIDTH - 2 - 5;
    sb.t_rect.i4_top = 2 + 12;
    sb.t_rect.i4_bottom = DEMO_LB_HEIGHT - 2 - 12;
    sb.t_thumb_inset.i4_left = sb.t_thumb_inset.i4_right = 1;
    sb.ui4_thumb_size = 12;
    sb.at_track_clr[0] = sb.at_track_clr[1] = sb.at_track_clr[2] = argb32(0xFF26323Eu);
    sb.at_thumb_clr[0] = sb.at_thumb_clr[1] = argb32(0xFF8090A8u);
    sb.at_thumb_clr[2] = argb32(0xFFB0C4E0u);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CNT_LB_SET_SB, &sb, NULL);
    /* The special highlight, over the list's insets; the name scrolls only
     * after ten minutes. */
    memset(&ha, 0, sizeof ha);
    ha.ui4_flags = WGL_LB_HLT_SPECIAL | 0x04u | WGL_LB_HLT_SCROLL;
    ha.ui2_inset_left = ha.ui2_inset_right = 4;
    ha.ui2_inset_top = ha.ui2_inset_bottom = 2;
    ha.t_scrl.ui4_flags = WGL_LB_SCRL_ENTER | WGL_LB_SCRL_DELAY;
    ha.t_scrl.ui4_passes = 1;
    ha.t_scrl.ui4_interval_ms = 200;
    ha.t_scrl.ui4_delay_ms = 600000;
    if (r == WGLR_OK) r = x_wgl_do_cmd(h, WGL_CNT_LB_SET_HLT_ATTR, &ha, NULL);
    return r;
}

static int32_t create(HANDLE_T h_parent, HANDLE_T *ph_lb) {
    static WGL_LB_COL_INIT_T at_cols[3];
    static WGL_LB_INIT_T t_init;
    GL_RECT_T rc;
    at_cols[0].ui4_col_type = WGL_LB_COL_TYPE_TEXT;
    at_cols[0].ui1_align = WGL_ALIGN_RIGHT_CENTER;
    at_cols[0].ui2_width = 56;
    at_cols[0].ui2_max_text_len = 6;
    at_cols[1].ui4_col_type = WGL_LB_COL_TYPE_TEXT;
    at_cols[1].ui1_align = WGL_ALIGN_LEFT_CENTER;
    at_cols[1].ui2_width = 210;
    at_cols[1].ui2_max_text_len = LB_NAME;
    at_cols[2].ui4_col_type = WGL_LB_COL_TYPE_TEXT;
    at_cols[2].ui1_align = WGL_ALIGN_CENTER_CENTER;
    at_cols[2].ui2_width = 48;
    at_cols[2].ui2_max_text_len = 4;
    t_init.ui4_style = WGL_STL_LB_NO_WRAP | WGL_STL_LB_NO_ANIM;
    t_init.ui2_elem_max = 0;
    t_init.ui1_col_num = 3;
    t_init.at_cols = at_cols;
    t_init.ui2_elem_height = 24;
    t_init.ui2_elem_distance = 2;
    rc.i4_left = DEMO_LB_LEFT;
    rc.i4_top = DEMO_LB_TOP;
    rc.i4_right = DEMO_LB_LEFT + DEMO_LB_WIDTH;
    rc.i4_bottom = DEMO_LB_TOP + DEMO_LB_HEIGHT;
    *ph_lb = NULL_HANDLE;
    return x_wgl_create_widget(h_parent, WGL_WIDGET_TYPE_LIST_BOX, WGL_CONTENT_TYPE_LIST_BOX, WGL_BORDER_UNIFORM, &rc,
                               NULL, 255, (uintptr_t)&t_init, NULL, ph_lb);
}

static int32_t show(HANDLE_T h) {
    int32_t r = x_wgl_show(h, 1);
    if (r == WGLR_OK) r = x_wgl_set_focus(h, 1);
    return r;
}

/* Element i: its number, a channel name (every seventh too long for its
 * column), HD or SD. */
static int32_t fill(HANDLE_T h) {
    static UTF16_T w2s_num[8], w2s_name[LB_NAME + 1], w2s_kind[4];
    const void *apv_cells[3];
    const void *const *ppv = apv_cells;
    char s[64];
    uint32_t i;
    int32_t r = x_wgl_do_cmd(h, WGL_CMD_LB_SET_ELEM_NUM, word(LB_ELEMS), NULL);
    apv_cells[0] = w2s_num;
    apv_cells[1] = w2s_name;
    apv_cells[2] = w2s_kind;
    for (i = 0; i < LB_ELEMS && r == WGLR_OK; ++i) {
        (void)snprintf(s, sizeof s, "%u", (unsigned)(i + 1));
        ascii(w2s_num, s, sizeof w2s_num / sizeof w2s_num[0]);
        if (i % 7 == 0) {
            (void)snprintf(s, sizeof s, "Channel %u, news and weather all night", (unsigned)(i + 1));
        } else {
            (void)snprintf(s, sizeof s, "Channel %u", (unsigned)(i + 1));
        }
        ascii(w2s_name, s, sizeof w2s_name / sizeof w2s_name[0]);
        ascii(w2s_kind, i % 3 == 0 ? "HD" : "SD", sizeof w2s_kind / sizeof w2s_kind[0]);
        r = x_wgl_do_cmd(h, WGL_CMD_LB_SET_ELEM_DATA, word(i), (void *)&ppv);
    }
    return r;
}

int32_t demo_lb_host_setup(HANDLE_T h_parent, HANDLE_T *ph_lb) {
    WGL_LB_KEY_MAP_T km;
    WGL_LB_MARKS_T hm, sm;
    int32_t r = make_marks();
    if (r == WGLR_OK) r = create(h_parent, ph_lb);
    if (r != WGLR_OK) return r;
    r = dress(*ph_lb);
    km.ui4_key_next = DEMO_LB_KEY_NEXT;
    km.ui4_key_prev = DEMO_LB_KEY_PREV;
    km.ui4_key_select = DEMO_LB_KEY_SEL;
    km.ui4_key_page_up = DEMO_LB_KEY_PAGE_UP;
    km.ui4_key_page_down = DEMO_LB_KEY_PAGE_DOWN;
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_lb, WGL_CMD_LB_SET_KEY_MAP, &km, NULL);
    /* Highlight markers at the right end, the view's at the left end, in
     * the list's top and bottom insets. */
    hm.i4_x1 = hm.i4_x2 = DEMO_LB_WIDTH - 2 - 18 - 4 - MARK_W;
    sm.i4_x1 = sm.i4_x2 = 2 + 6 + 4;
    hm.i4_y1 = sm.i4_y1 = 2 + (12 - MARK_H) / 2;
    hm.i4_y2 = sm.i4_y2 = DEMO_LB_HEIGHT - 2 - 12 + (12 - MARK_H) / 2;
    hm.ah_img[0] = hm.ah_img[2] = sm.ah_img[0] = sm.ah_img[2] = g_ah_mark[0];
    hm.ah_img[1] = hm.ah_img[3] = sm.ah_img[1] = sm.ah_img[3] = g_ah_mark[1];
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_lb, WGL_CNT_LB_SET_HLT_MARKS, &hm, word(0));
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_lb, WGL_CNT_LB_SET_SCROLL_MARKS, &sm, word(0));
    if (r == WGLR_OK) r = fill(*ph_lb);
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_lb, WGL_CMD_LB_DISABLE, word(3), NULL);
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_lb, WGL_CMD_LB_SEL, word(5), NULL);
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_lb, WGL_CMD_LB_SET_HLT, word(0), word(1));
    if (r == WGLR_OK) r = show(*ph_lb);
    return r;
}

int32_t demo_lb_host_setup_empty(HANDLE_T h_parent, HANDLE_T *ph_lb) {
    static UTF16_T w2s_msg[32];
    WGL_LB_TEXT_RECT_T tr;
    int32_t r = create(h_parent, ph_lb);
    if (r != WGLR_OK) return r;
    r = dress(*ph_lb);
    ascii(w2s_msg, "No channels found", sizeof w2s_msg / sizeof w2s_msg[0]);
    memset(&tr, 0, sizeof tr);
    tr.t_rect.i4_left = 2;
    tr.t_rect.i4_top = 2;
    tr.t_rect.i4_right = DEMO_LB_WIDTH - 2;
    tr.t_rect.i4_bottom = DEMO_LB_HEIGHT - 2;
    tr.ui1_align = WGL_ALIGN_CENTER_CENTER;
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_lb, WGL_CNT_LB_SET_TEXT, w2s_msg, word(32));
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_lb, WGL_CNT_LB_SET_TEXT_RECT, &tr, NULL);
    if (r == WGLR_OK) r = show(*ph_lb);
    return r;
}
