/* The reference host of the grid browser (mbw_host.h): 30 items shown in a
 * 3 x 4 page over the whole 1280 x 720 canvas, each item a child frame of
 * its container, the highlight container enlarged by 12 pixels each side in
 * the focus colour with its own child showing the highlighted item. Plain,
 * a child is coloured from a ramp by its item's index; dressed, it is what
 * a media browser shows: a poster drawn for the item (an icon with an image
 * template) and the item's title under it (a text widget).
 * The host's rules for callbacks 3 to 8: they return at once, change the
 * children only by commands, visibility and moves without repaint, and
 * never paint, move the focus, create or destroy widgets. */
#include "demo/mbw_host.h"

#include <stdlib.h>
#include <string.h>

#include "demo/demo_color.h"
#include "x_fe.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_frame.h"
#include "x_wgl_icon.h"
#include "x_wgl_img.h"
#include "x_wgl_text.h"

const uint32_t g_aui4_demo_mbw_rows_keys[DEMO_MBW_ROWS_KEYS] = {DEMO_MBW_KEY_RIGHT, DEMO_MBW_KEY_PAGE_FWD,
                                                                DEMO_MBW_KEY_PAGE_FWD, DEMO_MBW_KEY_PAGE_FWD};
const char *const g_aps_demo_mbw_rows_names[DEMO_MBW_ROWS_KEYS] = {"mbw-rows", NULL, NULL, "mbw-last-page"};
const uint32_t g_aui4_demo_mbw_cols_keys[DEMO_MBW_COLS_KEYS] = {DEMO_MBW_KEY_PAGE_FWD};
const char *const g_aps_demo_mbw_cols_names[DEMO_MBW_COLS_KEYS] = {"mbw-columns"};

#define MBW_ITEMS    30
#define MBW_CTNRS    12
#define MBW_ITEM_W   270
#define MBW_ITEM_H   180
#define MBW_POSTER_H 142 /* above the title */
#define MBW_HLT      12
#define MBW_WAIT_MS  5000

/* A child: its frame, and when dressed its poster and title. */
typedef struct {
    HANDLE_T h_kid;
    HANDLE_T h_poster;
    HANDLE_T h_title;
} MBW_TILE_T;

typedef struct {
    uint32_t aui4_state[MBW_ITEMS];
    MBW_TILE_T at_tile[MBW_CTNRS];
    HANDLE_T ah_ctnr[MBW_CTNRS];
    MBW_TILE_T t_hlt;
    HANDLE_T h_browser;
    const char *ps_font; /* NULL: plain */
} MBW_HOST_T;

static MBW_HOST_T g_host;

static const char *const k_titles[MBW_ITEMS] = {
    "The Long Night",     "Harbour Lights", "Winter Garden",    "Blue Horizon",     "The Last Ferry",
    "Northern Roads",     "City of Glass",  "Summer in Aix",    "The Lighthouse",   "Red Desert",
    "Paper Moon Hotel",   "Storm Season",   "The Quiet Valley", "Midnight Express", "Salt and Sea",
    "A Field of Poppies", "Orbit",          "The Orchard",      "Silver Lake",      "Mountain Rescue",
    "Night Train",        "The Clockmaker", "Coastline",        "Autumn Letters",   "Desert Stars",
    "The Glass Bridge",   "River Song",     "Far from Home",    "The Observatory",  "Dawn Patrol"};

/* The posters: image templates of pixels drawn here, kept (the templates
 * use them by address) until demo_mbw_host_release. */
static uint32_t g_aui4_poster_px[MBW_ITEMS][MBW_ITEM_W * MBW_POSTER_H];
static WGL_IMG_TPL_SRC_T g_at_poster_src[MBW_ITEMS];
static HANDLE_T g_ah_poster[MBW_ITEMS];

static uint32_t mbw_ramp(uint32_t i) {
    return 0xFF000000u | ((40u + i * 7u) % 256u) << 16 | ((200u - i * 5u) % 256u) << 8 | ((60u + i * 11u) % 256u);
}

static uint32_t mbw_mix(uint32_t a, uint32_t b, uint32_t t, uint32_t of) {
    uint32_t out = 0xFF000000u, sh;
    for (sh = 0; sh < 24; sh += 8) out |= ((((a >> sh) & 0xFF) * (of - t) + ((b >> sh) & 0xFF) * t) / of) << sh;
    return out;
}

/* A landscape poster for item i: a sky from one colour of the ramp to
 * another, a sun, and two ridges of hills, darker towards the front. */
static void mbw_draw_poster(uint32_t i, uint32_t *px) {
    const uint32_t top = mbw_mix(mbw_ramp(i * 7), 0xFF000000u, 1, 3),
                   low = mbw_mix(mbw_ramp(i * 7 + 11), 0xFFFFFFFFu, 1, 3);
    const int32_t sx = 40 + (int32_t)((i * 67) % 190), sy = 28 + (int32_t)((i * 23) % 36),
                  r = 14 + (int32_t)(i % 3) * 6;
    int32_t x, y;
    for (y = 0; y < MBW_POSTER_H; ++y) {
        for (x = 0; x < MBW_ITEM_W; ++x) {
            const int32_t far = 84 + abs((x + (int32_t)i * 17) % 90 - 45) / 2;
            const int32_t near = 104 + abs((x * 2 + (int32_t)i * 31) % 120 - 60) / 3;
            uint32_t c = mbw_mix(top, low, (uint32_t)y, MBW_POSTER_H);
            if ((x - sx) * (x - sx) + (y - sy) * (y - sy) <= r * r) c = 0xFFFFE8A0u;
            if (y >= far) c = mbw_mix(top, 0xFF000000u, 1, 2);
            if (y >= near) c = mbw_mix(top, 0xFF000000u, 4, 5);
            px[y * MBW_ITEM_W + x] = c;
        }
    }
}

static int32_t mbw_make_posters(void) {
    uint32_t i;
    for (i = 0; i < MBW_ITEMS; ++i) {
        WGL_IMG_TPL_SRC_T *src = &g_at_poster_src[i];
        if (g_ah_poster[i] != NULL_HANDLE) continue;
        mbw_draw_poster(i, g_aui4_poster_px[i]);
        memset(src, 0, sizeof *src);
        src->ui2_width = MBW_ITEM_W;
        src->ui2_height = MBW_POSTER_H;
        src->ui1_bits_per_pixel = 32;
        src->ui4_flags = 6; /* ARGB8888 rows */
        src->ui4_data_len = sizeof g_aui4_poster_px[i];
        src->pui1_data = (const uint8_t *)g_aui4_poster_px[i];
        if (x_wgl_img_tpl_create(WGL_IMG_TPL_TYPE_SINGLE, src, &g_ah_poster[i]) != WGLR_OK) return -1;
    }
    return WGLR_OK;
}

void demo_mbw_host_release(void) {
    uint32_t i;
    for (i = 0; i < MBW_ITEMS; ++i) {
        if (g_ah_poster[i] != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_ah_poster[i]); /* ours, made once */
        g_ah_poster[i] = NULL_HANDLE;
    }
}

static void mbw_color(HANDLE_T h, uint32_t argb) {
    WGL_COLOR_INFO_T c;
    memset(&c, 0, sizeof c);
    c.ui4_kind = WGL_COLOR_SET_STANDARD;
    c.at_color[0] = c.at_color[1] = c.at_color[2] = argb32(argb);
    (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, (void *)(uintptr_t)WGL_CLR_BK, &c); /* shows in the picture */
}

static HANDLE_T mbw_widget(HANDLE_T h_parent, HANDLE_TYPE_T e_type, uint32_t ui4_cnt, int32_t x, int32_t y, int32_t w,
                           int32_t h, uint32_t ui4_style) {
    GL_RECT_T r;
    HANDLE_T hw = NULL_HANDLE;
    r.i4_left = x;
    r.i4_top = y;
    r.i4_right = x + w;
    r.i4_bottom = y + h;
    if (x_wgl_create_widget(h_parent, e_type, ui4_cnt, WGL_BORDER_TYPE_NULL, &r, NULL, 255, ui4_style, NULL, &hw) !=
        WGLR_OK)
        return NULL_HANDLE;
    (void)x_wgl_set_visibility(hw, 0); /* shown with its container */
    return hw;
}

/* A child at (x, y) of its container; dressed, with the poster above and
 * the title band below in it. */
static MBW_TILE_T mbw_child(HANDLE_T h_parent, int32_t x, int32_t y) {
    MBW_TILE_T t;
    t.h_kid = mbw_widget(h_parent, WGL_WIDGET_TYPE_FRAME, WGL_CONTENT_TYPE_FRAME, x, y, MBW_ITEM_W, MBW_ITEM_H,
                         WGL_STL_BK_COLOR);
    t.h_poster = t.h_title = NULL_HANDLE;
    if (g_host.ps_font == NULL || t.h_kid == NULL_HANDLE) return t;
    mbw_color(t.h_kid, 0xFF182030u);
    t.h_poster = mbw_widget(t.h_kid, WGL_WIDGET_TYPE_ICON, WGL_CONTENT_TYPE_ICON, 0, 0, MBW_ITEM_W, MBW_POSTER_H, 0);
    t.h_title =
        mbw_widget(t.h_kid, WGL_WIDGET_TYPE_TEXT, WGL_CONTENT_TYPE_TEXT, 0, MBW_POSTER_H, MBW_ITEM_W,
                   MBW_ITEM_H - MBW_POSTER_H, WGL_STL_BK_COLOR | WGL_STL_TEXT_MAX_128 | WGL_STL_TEXT_END_ELLIPSIS);
    if (t.h_title != NULL_HANDLE) {
        static const WGL_INSET_T k_inset = {8, 8, 0, 0};
        WGL_FONT_INFO_T font;
        memset(&font, 0, sizeof font);
        font.e_font_size = FE_FNT_SIZE_CUSTOM;
        font.ui1_custom_size = 20;
        font.e_font_style = FE_STYLE_REGULAR;
        font.e_cmap = FE_CMAP_ENC_UNICODE;
        (void)strncpy(font.s_font_name, g_host.ps_font, sizeof font.s_font_name - 1);
        /* A title the look refuses shows as it can: the picture says so. */
        (void)x_wgl_do_cmd(t.h_title, WGL_CMD_COMMON_SET_FONT, &font, NULL);
        mbw_color(t.h_title, 0xFF182030u);
        {
            WGL_COLOR_INFO_T c;
            memset(&c, 0, sizeof c);
            c.ui4_kind = WGL_COLOR_SET_STANDARD;
            c.at_color[0] = c.at_color[1] = c.at_color[2] = argb32(0xFFE8ECF0u);
            (void)x_wgl_do_cmd(t.h_title, WGL_CMD_COMMON_SET_COLOR, (void *)(uintptr_t)2, &c); /* the text */
        }
        (void)x_wgl_do_cmd(t.h_title, WGL_CNT_TEXT_SET_ALIGN, (void *)(uintptr_t)WGL_ALIGN_CENTER_CENTER, NULL);
        (void)x_wgl_do_cmd(t.h_title, WGL_CNT_TEXT_SET_INSET, (void *)&k_inset, NULL);
    }
    return t;
}

/* The child shows item i: plain, its colour; dressed, its poster and
 * title. */
static void mbw_show_item(const MBW_TILE_T *t, uint32_t i) {
    UTF16_T w2s[40];
    WGL_IMG_INFO_T img;
    size_t k;
    if (g_host.ps_font == NULL) {
        mbw_color(t->h_kid, mbw_ramp(i));
        return;
    }
    if (i >= MBW_ITEMS) return;
    memset(&img, 0, sizeof img);
    img.e_type = WGL_COLOR_SET_STANDARD; /* one image for every state */
    img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = g_ah_poster[i];
    (void)x_wgl_do_cmd(t->h_poster, WGL_CMD_COMMON_SET_IMAGE, (void *)(uintptr_t)WGL_IMG_ICON, &img); /* shows */
    for (k = 0; k_titles[i][k] != '\0' && k + 1 < sizeof w2s / sizeof w2s[0]; ++k)
        w2s[k] = (UTF16_T)(unsigned char)k_titles[i][k];
    w2s[k] = 0;
    (void)x_wgl_do_cmd(t->h_title, WGL_CNT_TEXT_SET_TEXT, w2s, (void *)(uintptr_t)k); /* shows */
}

/* Callback 1: one child per container, the highlight container's in it at
 * its margins. */
static int32_t mbw_create_nfy(HANDLE_T h, uintptr_t *pz, const WGL_MBW_ITEM_CTNR_INFO_T *pi) {
    uint32_t k;
    *pz = (uintptr_t)&g_host;
    g_host.h_browser = h;
    for (k = 0; k < pi->ui4_ctnr_num && k < MBW_CTNRS; ++k) {
        g_host.ah_ctnr[k] = pi->pt_ctnr[k].h_item_ctnr;
        g_host.at_tile[k] = mbw_child(g_host.ah_ctnr[k], 0, 0);
    }
    mbw_color(pi->pt_hlt_ctnr->h_item_ctnr, 0xFFFFD000u);
    g_host.t_hlt = mbw_child(pi->pt_hlt_ctnr->h_item_ctnr, MBW_HLT, MBW_HLT);
    return 1;
}

static int32_t mbw_destroy_nfy(uintptr_t z, HANDLE_T h, const WGL_MBW_ITEM_CTNR_INFO_T *pi) {
    (void)z;
    (void)h;
    (void)pi;
    return 0;
}

/* Callback 3: the containers from pt_first show items f..l. */
static int32_t mbw_update_ctnr(uintptr_t z, HANDLE_T h, uint16_t st, uint32_t reason, uint32_t f, uint32_t l,
                               WGL_MBW_ITEM_CTNR_T *pc) {
    uint32_t k, i;
    (void)z;
    (void)h;
    (void)st;
    (void)reason;
    for (k = 0; k < MBW_CTNRS && g_host.ah_ctnr[k] != pc->h_item_ctnr; ++k) {}
    for (i = f; k < MBW_CTNRS && i <= l && k + (i - f) < MBW_CTNRS; ++i) mbw_show_item(&g_host.at_tile[k + (i - f)], i);
    return 0;
}

static int32_t mbw_update_hlt(uintptr_t z, HANDLE_T h, uint16_t st, uint32_t reason, uint32_t i,
                              WGL_MBW_ITEM_CTNR_T *pc) {
    (void)z;
    (void)h;
    (void)st;
    (void)reason;
    (void)pc;
    mbw_show_item(&g_host.t_hlt, i);
    return 0;
}

static int32_t mbw_enabled(uintptr_t z, HANDLE_T h, uint32_t i, uint32_t bits) {
    (void)z;
    (void)h;
    if (i < MBW_ITEMS) g_host.aui4_state[i] |= bits;
    return 0;
}

static int32_t mbw_disabled(uintptr_t z, HANDLE_T h, uint32_t i, uint32_t bits) {
    (void)z;
    (void)h;
    if (i < MBW_ITEMS) g_host.aui4_state[i] &= ~bits;
    return 0;
}

static int32_t mbw_get_data(uintptr_t z, HANDLE_T h, uint32_t f, uint32_t l, uint32_t one, WGL_MBW_ITEM_DATA_T *pd) {
    uint32_t i;
    (void)z;
    (void)h;
    (void)one;
    for (i = f; i <= l && i < MBW_ITEMS; ++i) {
        memset(&pd[i - f], 0, sizeof pd[i - f]);
        pd[i - f].ui1_ver = 1;
        pd[i - f].ui1_nvgt_ver = 1;
    }
    return 0;
}

static int32_t mbw_get_state(uintptr_t z, HANDLE_T h, uint32_t f, uint32_t l, uint32_t *ps) {
    uint32_t i;
    (void)z;
    (void)h;
    for (i = f; i <= l && i < MBW_ITEMS; ++i) ps[i - f] = g_host.aui4_state[i];
    return 0;
}

static int32_t mbw_reserved(uintptr_t z, HANDLE_T h) {
    (void)z;
    (void)h;
    return 0;
}

int32_t demo_mbw_host_setup(HANDLE_T h_canvas, uint32_t ui4_style, const char *ps_title_font, HANDLE_T *ph_browser) {
    static const GL_RECT_T rc = {0, 0, 1280, 720};
    WGL_MBW_INIT_T d;
    WGL_MBW_KEY_MAP_T m = {1, {0x4F000u, 0x3F000u, 0x3F001u, 0x3F002u, 0x3F003u, 0, DEMO_MBW_KEY_PAGE_FWD}};
    WGL_COLOR_INFO_T c, bk;
    int32_t r;
    memset(&d, 0, sizeof d);
    memset(&bk, 0, sizeof bk);
    memset(g_host.aui4_state, 0, sizeof g_host.aui4_state);
    g_host.aui4_state[0] = WGL_MBW_ITEM_STATE_HIGHLIGHTED;
    d.ui1_ver = 1;
    d.ui4_style = ui4_style;
    d.ui4_row_num = 3;
    d.ui4_col_num = 4;
    d.t_fct_tbl.ui1_ver = 1;
    d.t_fct_tbl.ui1_ver_2 = 1;
    d.t_fct_tbl.pf_create_nfy = mbw_create_nfy;
    d.t_fct_tbl.pf_destroy_nfy = mbw_destroy_nfy;
    d.t_fct_tbl.pf_update_ctnr = mbw_update_ctnr;
    d.t_fct_tbl.pf_update_hlt_ctnr = mbw_update_hlt;
    d.t_fct_tbl.pf_state_enabled = mbw_enabled;
    d.t_fct_tbl.pf_state_disabled = mbw_disabled;
    d.t_fct_tbl.pf_get_item_data = mbw_get_data;
    d.t_fct_tbl.pf_get_item_state = mbw_get_state;
    d.t_fct_tbl.pf_reserved_9 = mbw_reserved;
    d.t_fct_tbl.pf_reserved_10 = mbw_reserved;
    d.t_key_hdlr.ui1_ver = 1;
    d.t_evn_hdlr.ui1_ver = 1;
    d.t_nvgt_attr.ui1_ver = 1;
    d.i4_item_width = MBW_ITEM_W;
    d.i4_item_height = MBW_ITEM_H;
    d.i4_hgap = 30;
    d.i4_vgap = 40;
    d.t_inset.i4_left = 55;
    d.t_inset.i4_right = 55;
    d.t_inset.i4_top = 50;
    d.t_inset.i4_bottom = 50;
    d.t_hlt_info.ui1_ver = 1;
    d.t_hlt_info.ui4_enlarge = 1;
    d.t_hlt_info.ui2_margin_left = d.t_hlt_info.ui2_margin_top = MBW_HLT;
    d.t_hlt_info.ui2_margin_right = d.t_hlt_info.ui2_margin_bottom = MBW_HLT;
    d.t_frame_style.ui1_ver = 1;
    d.t_frame_style.ui4_browser_style = WGL_STL_BK_COLOR;
    d.t_frame_style.ui4_item_area_style = WGL_STL_BK_COLOR;
    d.t_frame_style.ui4_item_ctnr_style = WGL_STL_BK_NONE;
    d.t_frame_style.ui4_hlt_ctnr_style = WGL_STL_BK_COLOR;
    if (ph_browser == NULL) return WGLR_INV_ARG;
    g_host.ps_font = ps_title_font;
    if (ps_title_font != NULL && mbw_make_posters() != WGLR_OK) return WGLR_OUT_OF_MEMORY;
    r = x_wgl_mbw_create(h_canvas, &d, &rc, NULL, NULL, &g_host.h_browser);
    if (r != WGLR_OK) return r;
    memset(&c, 0, sizeof c);
    c.ui4_kind = WGL_COLOR_SET_STANDARD;
    c.at_color[0] = c.at_color[1] = c.at_color[2] = argb32(0xFF202838u);
    r = x_wgl_mbw_set_color(g_host.h_browser, WGL_MBW_TARGET_ITEM_AREA, &c);
    /* The browser's own background, the same in every state (it takes the
     * focus to get the keys). */
    bk.ui4_kind = WGL_COLOR_SET_STANDARD;
    bk.at_color[0] = bk.at_color[1] = bk.at_color[2] = argb32(0xFF101828u);
    if (r == WGLR_OK) r = x_wgl_do_cmd(g_host.h_browser, WGL_CMD_COMMON_SET_COLOR, (void *)(uintptr_t)WGL_CLR_BK, &bk);
    if (r == WGLR_OK) r = x_wgl_mbw_set_key_map(g_host.h_browser, &m);
    if (r == WGLR_OK) r = x_wgl_mbw_reload(g_host.h_browser, MBW_ITEMS);
    if (r == WGLR_OK) r = x_wgl_show(g_host.h_browser, 0);
    if (r == WGLR_OK) r = x_wgl_set_focus(g_host.h_browser, 0);
    if (r == WGLR_OK) r = x_wgl_mbw_repaint_vp(g_host.h_browser);
    *ph_browser = g_host.h_browser;
    return r;
}
