/* The reference host of the grid browser (mbw_host.h): 30 items shown in a
 * 3 x 4 page over the whole 1280 x 720 canvas, each item a child frame of
 * its container coloured from a ramp by its index, the highlight container
 * enlarged by 12 pixels each side in the focus colour with its own child in
 * the highlighted item's colour.
 * The host's rules for callbacks 3 to 8: they return at once, change the
 * children only by commands, visibility and moves without repaint, and
 * never paint, move the focus, create or destroy widgets. */
#include "demo/mbw_host.h"

#include <string.h>

#include "demo/demo_color.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_frame.h"

const uint32_t g_aui4_demo_mbw_rows_keys[DEMO_MBW_ROWS_KEYS] = {DEMO_MBW_KEY_RIGHT, DEMO_MBW_KEY_PAGE_FWD,
                                                                DEMO_MBW_KEY_PAGE_FWD, DEMO_MBW_KEY_PAGE_FWD};
const char *const g_aps_demo_mbw_rows_names[DEMO_MBW_ROWS_KEYS] = {"mbw-rows", NULL, NULL, "mbw-last-page"};
const uint32_t g_aui4_demo_mbw_cols_keys[DEMO_MBW_COLS_KEYS] = {DEMO_MBW_KEY_PAGE_FWD};
const char *const g_aps_demo_mbw_cols_names[DEMO_MBW_COLS_KEYS] = {"mbw-columns"};

#define MBW_ITEMS   30
#define MBW_CTNRS   12
#define MBW_ITEM_W  270
#define MBW_ITEM_H  180
#define MBW_HLT     12
#define MBW_WAIT_MS 5000

typedef struct {
    uint32_t aui4_state[MBW_ITEMS];
    HANDLE_T ah_kid[MBW_CTNRS];
    HANDLE_T ah_ctnr[MBW_CTNRS];
    HANDLE_T h_hlt_kid;
    HANDLE_T h_browser;
} MBW_HOST_T;

static MBW_HOST_T g_host;

static uint32_t mbw_ramp(uint32_t i) {
    return 0xFF000000u | ((40u + i * 7u) % 256u) << 16 | ((200u - i * 5u) % 256u) << 8 | ((60u + i * 11u) % 256u);
}

static void mbw_color(HANDLE_T h, uint32_t argb) {
    WGL_COLOR_INFO_T c;
    memset(&c, 0, sizeof c);
    c.ui4_kind = WGL_COLOR_SET_STANDARD;
    c.at_color[0] = c.at_color[1] = c.at_color[2] = argb32(argb);
    (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, (void *)(uintptr_t)WGL_CLR_BK, &c); /* shows in the picture */
}

static HANDLE_T mbw_child(HANDLE_T h_parent, int32_t x, int32_t y) {
    GL_RECT_T r;
    HANDLE_T h = NULL_HANDLE;
    r.i4_left = x;
    r.i4_top = y;
    r.i4_right = x + MBW_ITEM_W;
    r.i4_bottom = y + MBW_ITEM_H;
    if (x_wgl_create_widget(h_parent, WGL_WIDGET_TYPE_FRAME, WGL_CONTENT_TYPE_FRAME, WGL_BORDER_TYPE_NULL, &r, NULL,
                            255, WGL_STL_BK_COLOR, NULL, &h) != WGLR_OK)
        return NULL_HANDLE;
    (void)x_wgl_set_visibility(h, 0); /* shown with its container */
    return h;
}

/* Callback 1: one child per container, the highlight container's in it at
 * its margins. */
static int32_t mbw_create_nfy(HANDLE_T h, uintptr_t *pz, const WGL_MBW_ITEM_CTNR_INFO_T *pi) {
    uint32_t k;
    *pz = (uintptr_t)&g_host;
    g_host.h_browser = h;
    for (k = 0; k < pi->ui4_ctnr_num && k < MBW_CTNRS; ++k) {
        g_host.ah_ctnr[k] = pi->pt_ctnr[k].h_item_ctnr;
        g_host.ah_kid[k] = mbw_child(g_host.ah_ctnr[k], 0, 0);
    }
    mbw_color(pi->pt_hlt_ctnr->h_item_ctnr, 0xFFFFD000u);
    g_host.h_hlt_kid = mbw_child(pi->pt_hlt_ctnr->h_item_ctnr, MBW_HLT, MBW_HLT);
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
    for (i = f; k < MBW_CTNRS && i <= l && k + (i - f) < MBW_CTNRS; ++i)
        mbw_color(g_host.ah_kid[k + (i - f)], mbw_ramp(i));
    return 0;
}

static int32_t mbw_update_hlt(uintptr_t z, HANDLE_T h, uint16_t st, uint32_t reason, uint32_t i,
                              WGL_MBW_ITEM_CTNR_T *pc) {
    (void)z;
    (void)h;
    (void)st;
    (void)reason;
    (void)pc;
    mbw_color(g_host.h_hlt_kid, mbw_ramp(i));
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

int32_t demo_mbw_host_setup(HANDLE_T h_canvas, uint32_t ui4_style, HANDLE_T *ph_browser) {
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
