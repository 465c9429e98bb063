/* The formatted-text view's guide page (hts_page.h): three sizes of the
 * default font with colours, the three anchors in one row, a tab table, an
 * image with margins, paragraph gaps, both backgrounds and the scroll
 * indicators, then fourteen wrapped rows to scroll through. */
#include "demo/hts_page.h"

#include <stdio.h>
#include <string.h>

#include "demo/demo_color.h"
#include "demo/demo_tpl.h"
#include "x_fe.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_hts.h"
#include "x_wgl_img.h"

/* Indexes into the colour table. */
enum {
    /* The order has to match g_aui4_demo_hts_page_colors entry for entry: C_TITLE_BK is 7 and
       picks 0xFF800000. */
    C_BK_EN,
    C_BK_DIS,
    C_BK_HLT,
    C_AREA_EN,
    C_AREA_DIS,
    C_AREA_HLT,
    C_WHITE,
    C_TITLE_BK,
    C_SMALL,
    C_MEDIUM,
    C_LARGE,
    C_CENTRE_BK,
    C_HEAD,
    C_CELL,
    C_RIGHT,
    C_UP,
    C_GREY,
    C_DOWN,
    C_PIC,
    C_CANVAS
};

const uint32_t g_aui4_demo_hts_page_colors[DEMO_HTS_PAGE_COLORS] = {
    0xFF303848u, 0xFF303030u, 0xFF384058u, 0xFF182028u, 0xFF181818u, 0xFF202838u, 0xFFFFFFFFu,
    0xFF800000u, 0xFFFFE080u, 0xFF80FF80u, 0xFF80C0FFu, 0xFF204020u, 0xFFFFD040u, 0xFFE0E0E0u,
    0xFFFF8080u, 0xFFE0E040u, 0xFF606060u, 0xFF40E0E0u, 0xFFE06030u, 0xFF000000u};

/* Gives the colour itself, or for the palette kind an opaque value whose low bits hold the palette
   index: C_TITLE_BK, 7, becomes 0xFF000008, and demo_hts_page_palette stores that colour in entry
   8. The 1 is added because entry 0 is kept transparent. Outside the palette kind an index past
   the table gives black. */
GL_COLOR_T demo_hts_page_color(uint32_t ui4_k, int i_kind) {
    const uint32_t v = ui4_k < DEMO_HTS_PAGE_COLORS ? g_aui4_demo_hts_page_colors[ui4_k] : 0xFF000000u;
    return i_kind == DEMO_HTS_PAGE_PALETTE ? argb32(0xFF000000u | (ui4_k + 1u)) : argb32(v);
}

/* All four templates are tried before the check, so each field holds a handle or NULL_HANDLE when
   demo_hts_page_imgs_free undoes a partial set. On success the caller frees them the same way. */
int demo_hts_page_imgs(DEMO_HTS_PAGE_IMGS_T *pt_imgs) {
    if (pt_imgs == NULL) return -1;
    pt_imgs->h_up = demo_solid_tpl(16, 8, g_aui4_demo_hts_page_colors[C_UP]);
    pt_imgs->h_top = demo_solid_tpl(16, 8, g_aui4_demo_hts_page_colors[C_GREY]);
    pt_imgs->h_down = demo_solid_tpl(16, 8, g_aui4_demo_hts_page_colors[C_DOWN]);
    pt_imgs->h_pic = demo_solid_tpl(40, 26, g_aui4_demo_hts_page_colors[C_PIC]);
    if (pt_imgs->h_up == NULL_HANDLE || pt_imgs->h_top == NULL_HANDLE || pt_imgs->h_down == NULL_HANDLE ||
        pt_imgs->h_pic == NULL_HANDLE) {
        demo_hts_page_imgs_free(pt_imgs);
        return -1;
    }
    return 0;
}

/* Expects each handle to be valid or NULL_HANDLE. Handles are cleared after the destroy, so a
   second call on the same record does nothing. */
void demo_hts_page_imgs_free(DEMO_HTS_PAGE_IMGS_T *pt_imgs) {
    HANDLE_T *ah[4];
    size_t i;
    if (pt_imgs == NULL) return;
    ah[0] = &pt_imgs->h_up;
    ah[1] = &pt_imgs->h_top;
    ah[2] = &pt_imgs->h_down;
    ah[3] = &pt_imgs->h_pic;
    for (i = 0; i < 4; ++i) {
        if (*ah[i] != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(*ah[i]); /* ours */
        *ah[i] = NULL_HANDLE;
    }
}

HANDLE_T demo_hts_page_palette(void) {
    GL_COLOR_T e[256];
    HANDLE_T h = NULL_HANDLE;
    uint32_t i;
    e[0] = argb32(0);
    for (i = 0; i < DEMO_HTS_PAGE_COLORS; ++i) e[i + 1] = argb32(g_aui4_demo_hts_page_colors[i]);
    for (i = DEMO_HTS_PAGE_COLORS + 1; i < 256; ++i) {
        /* Spreads the entries left over into a grey ramp from black to white. With twenty colours,
           entry 21 gets 0, entry 138 gets 117 * 255 / 234 = 127 and entry 255 gets 255. */
        const uint32_t g = (i - (DEMO_HTS_PAGE_COLORS + 1)) * 255u / (255u - (DEMO_HTS_PAGE_COLORS + 1));
        e[i] = argb32(0xFF000000u | g << 16 | g << 8 | g);
    }
    return x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, e, &h) == GLR_OK ? h : NULL_HANDLE;
}

static void *page_word(uint32_t v) { return (void *)(uintptr_t)v; }

static WGL_FONT_INFO_T page_font(const char *ps_font, uint32_t ui4_size) {
    WGL_FONT_INFO_T f;
    /* The clearing also ends the name: strncpy below copies at most one byte less than the field
       holds, so its last byte stays 0 even for a long name. */
    memset(&f, 0, sizeof f);
    f.e_font_size = ui4_size;
    f.e_font_style = FE_STYLE_REGULAR;
    f.e_cmap = FE_CMAP_ENC_UNICODE;
    (void)strncpy(f.s_font_name, ps_font, sizeof f.s_font_name - 1);
    return f;
}

static int32_t page_text(HANDLE_T h_view, int i_kind, const char *ps_font, const char *ps, uint32_t size, uint32_t fg,
                         uint32_t bk, uint32_t anchor) {
    UTF16_T buf[128];
    WGL_HTS_TEXT_SEC_T t;
    size_t i, n = strlen(ps);
    /* One unit is kept back for the terminator, so at most 127 characters go in. ui2_buf_size
       counts the terminator and ui2_len doesn't: "LARGE" gives 6 and 5. */
    if (n >= sizeof buf / sizeof buf[0]) n = sizeof buf / sizeof buf[0] - 1;
    for (i = 0; i < n; ++i) buf[i] = (UTF16_T)(unsigned char)ps[i];
    buf[n] = 0;
    t.ui2_buf_size = (uint16_t)(n + 1);
    t.w2s_text = buf;
    t.ui2_len = (uint16_t)n;
    t.ui4_v_anchor = anchor;
    t.t_font = page_font(ps_font, size);
    t.t_clr_text = demo_hts_page_color(fg, i_kind);
    t.t_clr_bk = demo_hts_page_color(bk, i_kind);
    return x_wgl_do_cmd(h_view, WGL_CMD_HTS_APPEND_TEXT, &t, NULL);
}

static int32_t page_parag(HANDLE_T h_view, uint32_t justif, uint16_t above) {
    WGL_HTS_PARAG_ATTR_T pa;
    /* Fields not set here, such as the other gaps, are sent as 0. */
    memset(&pa, 0, sizeof pa);
    pa.ui4_justif = justif;
    pa.t_gap.ui2_above = above;
    return x_wgl_do_cmd(h_view, WGL_CMD_HTS_INSERT_PARAG, &pa, NULL);
}

static WGL_COLOR_INFO_T page_set(uint32_t k0, uint32_t k1, uint32_t k2, int i_kind) {
    WGL_COLOR_INFO_T c;
    memset(&c, 0, sizeof c);
    c.ui4_kind = WGL_COLOR_SET_STANDARD;
    c.at_color[0] = demo_hts_page_color(k0, i_kind);
    c.at_color[1] = demo_hts_page_color(k1, i_kind);
    c.at_color[2] = demo_hts_page_color(k2, i_kind);
    return c;
}

/* Builds the page from top to bottom. Each step runs only while r is WGLR_OK, so the first failure
   stops the page there and is returned; nothing appended before it is taken back here. Colours,
   insets and scroll images go in first, then the text. Each page_parag opens the paragraph that
   the following appends land in; the title is appended without one. */
int32_t demo_hts_page_fill(HANDLE_T h_view, const DEMO_HTS_PAGE_IMGS_T *pt_imgs, int i_kind, const char *ps_font) {
    static const char *const cells[3][3] = {{"Ch", "Time", "Title"}, {"1", "20:00", "News"}, {"2", "20:15", "Weather"}};
    WGL_COLOR_INFO_T bk = page_set(C_BK_EN, C_BK_DIS, C_BK_HLT, i_kind);
    WGL_COLOR_INFO_T ta = page_set(C_AREA_EN, C_AREA_DIS, C_AREA_HLT, i_kind);
    WGL_INSET_T in = {12, 12, 8, 8};
    WGL_HTS_SCRL_IMG_T si;
    WGL_HTMGR_IMG_INFO_T ii;
    int32_t r;
    int row, col, i;
    char line[96];
    if (pt_imgs == NULL || ps_font == NULL) return WGLR_INV_ARG;
    r = x_wgl_do_cmd(h_view, WGL_CMD_COMMON_SET_COLOR, page_word(WGL_CLR_HTS_BK), &bk);
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_view, WGL_CMD_COMMON_SET_COLOR, page_word(WGL_CLR_HTS_TEXT_AREA), &ta);
    /* The border's background is set only for kinds other than DEMO_HTS_PAGE_DIRECT; a direct view
       keeps the colour it has. */
    if (r == WGLR_OK && i_kind != DEMO_HTS_PAGE_DIRECT) {
        WGL_COLOR_INFO_T bdr = page_set(C_GREY, C_GREY, C_GREY, i_kind);
        r = x_wgl_do_cmd(h_view, WGL_CMD_GL_SET_BDR_COLOR, page_word(WGL_CLR_BDR_BK), &bdr);
    }
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_view, WGL_CNT_HTS_SET_CNT_INSET, &in, NULL);
    /* Both indicators share x 576, and h_top is used twice below, for the top and for the end of
       the text. */
    si.t_pos_up.i4_x = 576;
    si.t_pos_up.i4_y = 2;
    si.t_pos_down.i4_x = 576;
    si.t_pos_down.i4_y = 388;
    si.h_img_up_more = pt_imgs->h_up;
    si.h_img_up_top = pt_imgs->h_top;
    si.h_img_down_more = pt_imgs->h_down;
    si.h_img_down_end = pt_imgs->h_top;
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_view, WGL_CNT_HTS_SET_SCRL_IMG, &si, NULL);
    if (r == WGLR_OK)
        r = page_text(h_view, i_kind, ps_font, "Guide: large title", FE_FNT_SIZE_LARGE, C_WHITE, C_TITLE_BK, 2);
    if (r == WGLR_OK) r = page_parag(h_view, WGL_HTMGR_JUSTIF_LEFT, 10);
    if (r == WGLR_OK) r = page_text(h_view, i_kind, ps_font, "Small ", FE_FNT_SIZE_SMALL, C_SMALL, C_AREA_EN, 0);
    if (r == WGLR_OK) r = page_text(h_view, i_kind, ps_font, "medium ", FE_FNT_SIZE_MEDIUM, C_MEDIUM, C_AREA_EN, 1);
    if (r == WGLR_OK) r = page_text(h_view, i_kind, ps_font, "LARGE", FE_FNT_SIZE_LARGE, C_LARGE, C_AREA_EN, 2);
    if (r == WGLR_OK)
        r = page_text(h_view, i_kind, ps_font, " top / middle / bottom", FE_FNT_SIZE_SMALL, C_WHITE, C_AREA_EN, 0);
    if (r == WGLR_OK) r = page_parag(h_view, WGL_HTMGR_JUSTIF_CENTER, 6);
    if (r == WGLR_OK) {
        r = page_text(h_view, i_kind, ps_font, "Centred paragraph with a gap above", FE_FNT_SIZE_MEDIUM, C_WHITE,
                      C_CENTRE_BK, 2);
    }
    if (r == WGLR_OK) r = page_parag(h_view, WGL_HTMGR_JUSTIF_LEFT, 8);
    for (row = 0; row < 3 && r == WGLR_OK; ++row) {
        for (col = 0; col < 3 && r == WGLR_OK; ++col) {
            r = page_text(h_view, i_kind, ps_font, cells[row][col], FE_FNT_SIZE_MEDIUM, row == 0 ? C_HEAD : C_CELL,
                          C_AREA_EN, 2);
            /* Tabs go between cells only, so three cells take two tabs and the row ends in its
               last text. */
            if (r == WGLR_OK && col < 2) r = x_wgl_do_cmd(h_view, WGL_CMD_HTS_APPEND_TAB, page_word(12), NULL);
        }
        /* Also runs after the third row, which gives the image below a paragraph of its own. */
        if (r == WGLR_OK) r = page_parag(h_view, WGL_HTMGR_JUSTIF_LEFT, 0);
    }
    ii.h_img_tpl = pt_imgs->h_pic;
    /* The text after the image is appended with anchor 1 too, so picture and text are anchored
       alike. */
    ii.ui4_v_anchor = 1;
    ii.ui2_margin_left = 6;
    ii.ui2_margin_top = 4;
    ii.ui2_margin_right = 10;
    ii.ui2_margin_bottom = 4;
    if (r == WGLR_OK) r = x_wgl_do_cmd(h_view, WGL_CMD_HTS_APPEND_IMAGE, &ii, NULL);
    if (r == WGLR_OK) {
        r = page_text(h_view, i_kind, ps_font, "an image with margins, anchored in the middle", FE_FNT_SIZE_MEDIUM,
                      C_WHITE, C_AREA_EN, 1);
    }
    if (r == WGLR_OK) r = page_parag(h_view, WGL_HTMGR_JUSTIF_RIGHT, 12);
    if (r == WGLR_OK)
        r = page_text(h_view, i_kind, ps_font, "Right-justified", FE_FNT_SIZE_MEDIUM, C_RIGHT, C_AREA_EN, 2);
    for (i = 0; i < 14 && r == WGLR_OK; ++i) {
        r = page_parag(h_view, WGL_HTMGR_JUSTIF_LEFT, 4);
        (void)snprintf(line, sizeof line, "Row %d of the long part of the page, wrapped when it gets too wide for it",
                       i);
        /* The remainder is used directly as the font size, so the fourteen rows run through the
           sizes 0, 1 and 2 in turn; row 13 gets 1. Each line has at most 73 characters, below the
           limit in page_text. */
        if (r == WGLR_OK) r = page_text(h_view, i_kind, ps_font, line, (uint32_t)(i % 3), C_CELL, C_AREA_EN, 2);
    }
    return r;
}
