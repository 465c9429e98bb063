/* The teletext widget's reference host (ttx_host.h): its decoded pages as
 * a host's decoder leaves them (cells of character and attribute words),
 * its page store, and the commands of each scene. */
#include "demo/ttx_host.h"

#include <string.h>

#include "demo/demo_color.h"
#include "demo/demo_tpl.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_img.h"

const char *const g_aps_demo_ttx_names[DEMO_TTX_SCENES] = {"ttx-p100", "ttx-flash", "ttx-boxed",     "ttx-l25",
                                                           "ttx-zoom", "ttx-app",   "ttx-p100-16x28"};

/* ---- Cells ---------------------------------------------------------------- */

/* Colour indexes of CLUT 0 (CLUTs 1..3 follow at 8, 16 and 24). */
enum { K_BLACK, K_RED, K_GREEN, K_YELLOW, K_BLUE, K_MAGENTA, K_CYAN, K_WHITE };

#define ATTR_BOXED    0x1u
#define ATTR_DOUBLE_H 0x4u
#define ATTR_LOWER    0x8u /* part 1: the lower row of a double-height cell */

static uint32_t at(uint32_t fg, uint32_t bg) { return fg << 8 | bg << 13; }
/* A G0 character of a designation (national option in the low bits). */
static uint32_t g0(uint8_t code, uint32_t desig) { return desig << 4 | (uint32_t)code << 16; }
/* A block mosaic (G1), contiguous or separated. */
static uint32_t g1(uint8_t code, int b_sep) { return 2u | 4u | (uint32_t)code << 16 | (b_sep ? 1u << 26 : 0u); }
/* A DRCS pattern. */
static uint32_t drcs(uint32_t n) { return 3u | n << 2; }
/* Flash mode 1..3 at rate 0..5. */
static uint32_t flash(uint32_t mode, uint32_t rate) { return mode << 27 | rate << 29; }

static void put_cell(WGL_TTX_CELL_T *c, uint32_t ch, uint32_t attr) {
    c->ui4_char = ch;
    c->ui4_attr = attr;
    c->ui4_ext = 0;
}

static void blank(WGL_TTX_CELL_T *c, uint32_t n) {
    uint32_t i;
    for (i = 0; i < n; ++i) c[i] = ttx_wgl_default_cell;
}

/* Text from column col on; returns the column after it. */
static uint32_t text(WGL_TTX_CELL_T *c, uint32_t n, uint32_t col, const char *ps, uint32_t attr, uint32_t desig) {
    for (; *ps != '\0' && col < n; ++ps, ++col) put_cell(&c[col], g0((uint8_t)*ps, desig), attr);
    return col;
}

/* ---- The host's page store ------------------------------------------------- */

typedef struct {
    WGL_TTX_PAGE_INFO_T t_info;
    WGL_TTX_ROW_T t_hdr;
    const WGL_TTX_ROW_T *pt_hdr;
    WGL_TTX_ROW_T at_rows[25];
    WGL_TTX_MAIN_ROWS_T t_main;
    WGL_TTX_SP_ROW_T at_sp[24];
    WGL_TTX_SIDE_PNL_T t_side;
    uint16_t aui2_clut[32];
    WGL_TTX_DRCS_INFO_T t_drcs;
} TTX_PAGE_T;

#define PAGE_P100  1u
#define PAGE_FLASH 2u
#define PAGE_BOXED 3u
#define PAGE_L25   4u
#define PAGES      4u

static TTX_PAGE_T g_at_pages[PAGES];
static uint8_t g_aui1_patterns[WGL_TTX_DRCS_PTN_NUM * WGL_TTX_DRCS_PTN_SIZE];
static uint8_t g_aui1_ptn_desc[96];
static int g_b_made = 0;
static uint32_t g_ui4_given = 0, g_ui4_freed = 0;
static HANDLE_T g_h_app_img = NULL_HANDLE;

static void page_init(TTX_PAGE_T *p, uint16_t ui2_page, const char *ps_hdr) {
    uint32_t col;
    memset(p, 0, sizeof *p);
    p->t_info.ui2_page = ui2_page;
    p->t_info.pui2_clut = p->aui2_clut;
    memcpy(p->aui2_clut, t_g_ttx_cluts_dft_const, sizeof p->aui2_clut);
    p->pt_hdr = &p->t_hdr;
    p->t_info.ppt_hdr_row = &p->pt_hdr;
    p->t_info.pt_main_rows = &p->t_main;
    p->t_info.pt_side_pnl = &p->t_side;
    p->t_main.pt_rows = p->at_rows;
    p->t_side.pt_rows = p->at_sp;
    blank(p->t_hdr.at_cells, 40);
    if (ps_hdr != NULL) {
        p->t_info.ui4_flags |= WGL_TTX_PAGE_FLAG_HDR_ROW;
        col = text(p->t_hdr.at_cells, 40, 1, "P100", at(K_GREEN, K_BLACK), 0);
        (void)text(p->t_hdr.at_cells, 40, col + 2, ps_hdr, at(K_WHITE, K_BLACK), 0);
    }
}

/* The next main row, row number n, blank. */
static WGL_TTX_ROW_T *page_row(TTX_PAGE_T *p, uint8_t n) {
    WGL_TTX_ROW_T *r = &p->at_rows[p->t_main.ui1_count++];
    r->ui1_row = n;
    blank(r->at_cells, 40);
    p->t_info.ui4_flags |= WGL_TTX_PAGE_FLAG_MAIN_ROWS;
    return r;
}

/* The row under a double-height row: its cells again, their lower parts. */
static void lower_half(TTX_PAGE_T *p, const WGL_TTX_ROW_T *pt_upper) {
    WGL_TTX_ROW_T *r = page_row(p, (uint8_t)(pt_upper->ui1_row + 1));
    uint32_t i;
    for (i = 0; i < 40; ++i) {
        r->at_cells[i] = pt_upper->at_cells[i];
        if (r->at_cells[i].ui4_attr & ATTR_DOUBLE_H) r->at_cells[i].ui4_attr |= ATTR_LOWER;
    }
}

/* Page 100 at level 1: a double-height title, contiguous and separated
 * block mosaics in the seven colours, text on coloured backgrounds, a row
 * in the German national subset beside the same bytes in English, and the
 * four coloured links of the bottom row. */
static void make_p100(TTX_PAGE_T *p) {
    static const char *const news[] = {"101 Headlines", "102 Weather", "103 Sport", "104 Markets", "105 Travel"};
    WGL_TTX_ROW_T *r;
    uint32_t i, col;
    page_init(p, 0x100, "TVMW 100 Tue 15 Dec  21:30:05");
    p->t_info.ui4_flags |= WGL_TTX_PAGE_FLAG_ROW24_SHOWN;
    r = page_row(p, 1);
    for (i = 0; i < 40; ++i) put_cell(&r->at_cells[i], g0(' ', 0), at(K_YELLOW, K_BLUE) | ATTR_DOUBLE_H);
    (void)text(r->at_cells, 40, 4, "TVMW  TELETEXT  SERVICE", at(K_YELLOW, K_BLUE) | ATTR_DOUBLE_H, 0);
    lower_half(p, r);
    /* Rows 3 and 4: mosaic bands, contiguous then separated. */
    for (i = 0; i < 2; ++i) {
        r = page_row(p, (uint8_t)(3 + i));
        for (col = 0; col < 40; ++col) {
            static const uint8_t codes[] = {0x7F, 0x2C, 0x73, 0x35, 0x6A, 0x3F, 0x7C, 0x23};
            put_cell(&r->at_cells[col], g1(codes[col % 8], (int)i), at(1 + col / 6 % 7, K_BLACK));
        }
    }
    for (i = 0; i < 5; ++i) {
        r = page_row(p, (uint8_t)(6 + i));
        (void)text(r->at_cells, 40, 2, news[i], at(i % 2 ? K_CYAN : K_WHITE, K_BLACK), 0);
        for (col = 20; col < 38; ++col) put_cell(&r->at_cells[col], g0(' ', 0), at(K_WHITE, 1 + i));
        (void)text(r->at_cells, 40, 21, "page inside", at(K_WHITE, 1 + i), 0);
    }
    r = page_row(p, 12);
    col = text(r->at_cells, 40, 1, "DE: ", at(K_GREEN, K_BLACK), 0);
    (void)text(r->at_cells, 40, col, "Gr}~e aus K|ln [\\] @`", at(K_WHITE, K_BLACK), 1);
    r = page_row(p, 13);
    col = text(r->at_cells, 40, 1, "EN: ", at(K_GREEN, K_BLACK), 0);
    (void)text(r->at_cells, 40, col, "Gr}~e aus K|ln [\\] @`", at(K_WHITE, K_BLACK), 0);
    r = page_row(p, 15);
    for (col = 0; col < 40; ++col) put_cell(&r->at_cells[col], g1(0x23, 0), at(K_BLUE, K_BLACK));
    r = page_row(p, 24);
    (void)text(r->at_cells, 40, 0, "  News  ", at(K_BLACK, K_RED), 0);
    (void)text(r->at_cells, 40, 10, " Sport ", at(K_BLACK, K_GREEN), 0);
    (void)text(r->at_cells, 40, 20, " Weather ", at(K_BLACK, K_YELLOW), 0);
    (void)text(r->at_cells, 40, 31, " Index ", at(K_BLACK, K_CYAN), 0);
}

/* Every flash mode at every rate, one row each: mode 1 hides the word,
 * mode 2 shows it only in the phases mode 1 hides it, mode 3 swaps it to
 * CLUT 1's colours; rates 0 (slow), 1..3 (the three fast phases), 4 and 5
 * (stepping along a run). */
static void make_flash(TTX_PAGE_T *p) {
    static const char *const modes[] = {"hide", "show", "swap"};
    WGL_TTX_ROW_T *r;
    uint32_t m, rate, col;
    char label[8];
    page_init(p, 0x150, "Flash: modes 1-3, rates 0-5");
    for (m = 1; m <= 3; ++m) {
        for (rate = 0; rate < 6; ++rate) {
            r = page_row(p, (uint8_t)(1 + (m - 1) * 7 + rate));
            label[0] = (char)('0' + m);
            label[1] = '/';
            label[2] = (char)('0' + rate);
            label[3] = '\0';
            col = text(r->at_cells, 40, 1, label, at(K_WHITE, K_BLACK), 0);
            col = text(r->at_cells, 40, col + 1, modes[m - 1], at(K_CYAN, K_BLACK), 0);
            for (col = 12; col < 36; ++col) {
                const uint32_t fg = 1 + (col / 4 + rate) % 7;
                put_cell(&r->at_cells[col], g0((uint8_t)('A' + (col - 12)), 0) | flash(m, rate), at(fg, K_BLUE));
            }
        }
    }
}

/* A newsflash (boxed presentation): only the boxed cells show, the rest of
 * the widget lets the video through. */
static void make_boxed(TTX_PAGE_T *p) {
    WGL_TTX_ROW_T *r;
    uint32_t col;
    page_init(p, 0x160, NULL);
    p->t_info.ui4_presentation = 1;
    r = page_row(p, 2);
    (void)text(r->at_cells, 40, 1, "outside the box: not shown", at(K_WHITE, K_BLACK), 0);
    r = page_row(p, 18);
    for (col = 3; col < 37; ++col) put_cell(&r->at_cells[col], g0(' ', 0), at(K_WHITE, K_BLUE) | ATTR_BOXED);
    (void)text(r->at_cells, 40, 5, "NEWSFLASH", at(K_YELLOW, K_BLUE) | ATTR_BOXED, 0);
    (void)text(r->at_cells, 40, 16, "21:30", at(K_WHITE, K_BLUE) | ATTR_BOXED, 0);
    r = page_row(p, 20);
    for (col = 3; col < 37; ++col)
        put_cell(&r->at_cells[col], g0(' ', 0), at(K_WHITE, K_BLACK) | ATTR_BOXED | ATTR_DOUBLE_H);
    (void)text(r->at_cells, 40, 5, "Big news on the box", at(K_WHITE, K_BLACK) | ATTR_BOXED | ATTR_DOUBLE_H, 0);
    lower_half(p, r);
}

/* DRCS patterns 0..7: 10 rows of 12 pixels, six in each of two bytes. */
static void make_patterns(void) {
    uint32_t n, y, x;
    memset(g_aui1_patterns, 0, sizeof g_aui1_patterns);
    for (n = 0; n < 8; ++n) {
        uint8_t *ptn = &g_aui1_patterns[n * WGL_TTX_DRCS_PTN_SIZE];
        for (y = 0; y < 10; ++y) {
            uint32_t bits = 0;
            for (x = 0; x < 12; ++x) {
                int on;
                const int dx = (int)x * 2 - 11, dy = (int)y * 2 - 9;
                switch (n) {
                case 0: on = x == y || x == y + 2; break;                               /* diagonal */
                case 1: on = dx * dx + dy * dy <= 90 && dx * dx + dy * dy >= 40; break; /* ring */
                case 2: on = (x / 3 + y / 3) % 2 == 0; break;                           /* checks */
                case 3: on = y >= 4 && y <= 5 ? 1 : x >= 5 && x <= 6; break;            /* cross */
                case 4: on = x + y >= 9 && x <= 9; break;                               /* wedge */
                case 5: on = y == 0 || y == 9 || x == 0 || x == 11; break;              /* frame */
                case 6: on = (x + y) % 3 == 0; break;                                   /* hatch */
                default: on = x < 11 - y / 2 && x > y / 2; break;                       /* arrow */
                }
                if (on) bits |= 0x800u >> x;
            }
            ptn[2 * y] = (uint8_t)(bits >> 6 & 0x3F);
            ptn[2 * y + 1] = (uint8_t)(bits & 0x3F);
        }
    }
    memset(g_aui1_ptn_desc, 0, sizeof g_aui1_ptn_desc);
}

/* Level 2.5: both side panels (8 columns left, 8 right), DRCS in the left
 * one, CLUTs 2 and 3 redefined and used by the main rows and the right
 * panel. */
static void make_l25(TTX_PAGE_T *p) {
    static const uint16_t clut23[16] = {0x000, 0xF84, 0x8F4, 0xFF8, 0x48F, 0xF4F, 0x4FF, 0xEEE,
                                        0x222, 0xA40, 0x4A0, 0xAA4, 0x04A, 0xA0A, 0x0AA, 0x888};
    WGL_TTX_ROW_T *r;
    uint32_t i, col;
    page_init(p, 0x200, "Level 2.5: panels, DRCS, CLUTs");
    memcpy(&p->aui2_clut[16], clut23, sizeof clut23);
    p->t_info.ui4_flags |= WGL_TTX_PAGE_FLAG_CLUT | WGL_TTX_PAGE_FLAG_DRCS | WGL_TTX_PAGE_FLAG_SIDE_PANELS;
    make_patterns();
    memset(&p->t_drcs, 0, sizeof p->t_drcs);
    p->t_drcs.pui1_patterns = g_aui1_patterns;
    p->t_drcs.pui1_ptn_desc = g_aui1_ptn_desc;
    p->t_info.pt_drcs = &p->t_drcs;
    for (i = 0; i < 8; ++i) {
        r = page_row(p, (uint8_t)(2 + 2 * i));
        (void)text(r->at_cells, 40, 1, "CLUT 2 on CLUT 3", at(17 + i % 7, 24 + i), 0);
        for (col = 20; col < 38; ++col)
            put_cell(&r->at_cells[col], drcs((col + i) % 8), at(16 + (col + i) % 8, 24 + i));
    }
    p->t_side.ui1_left_on = 1;
    p->t_side.ui1_right_on = 1;
    p->t_side.ui1_left_cols = 8;
    for (i = 0; i < 24; ++i) {
        WGL_TTX_SP_ROW_T *s = &p->at_sp[p->t_side.ui1_count++];
        s->ui1_row = (uint8_t)(1 + i);
        blank(s->at_cells, 16);
        for (col = 0; col < 8; ++col) put_cell(&s->at_cells[col], drcs((col + i) % 8), at(16 + (col + i) % 8, 24));
        for (col = 8; col < 16; ++col)
            put_cell(&s->at_cells[col], g1(0x7F - (uint8_t)(col * 3), 0), at(24 + (i + col) % 8, 16));
    }
}

static void make_pages(void) {
    if (g_b_made) return;
    make_p100(&g_at_pages[PAGE_P100 - 1]);
    make_flash(&g_at_pages[PAGE_FLASH - 1]);
    make_boxed(&g_at_pages[PAGE_BOXED - 1]);
    make_l25(&g_at_pages[PAGE_L25 - 1]);
    g_b_made = 1;
}

static int32_t get_page(uintptr_t z_page, void *pv_tag, WGL_TTX_PAGE_INFO_T *pt_info) {
    (void)pv_tag;
    if (z_page < 1 || z_page > PAGES || pt_info == NULL) return -1;
    *pt_info = g_at_pages[z_page - 1].t_info;
    return 0;
}

static void free_page(uintptr_t z_page, void *pv_tag) {
    (void)z_page;
    (void)pv_tag;
    (void)__atomic_fetch_add(&g_ui4_freed, 1u, __ATOMIC_ACQ_REL);
}

static int32_t get_addon(uintptr_t z_addon, void *pv_tag, WGL_TTX_ADDON_INFO_T *pt_info) {
    (void)z_addon;
    (void)pv_tag;
    (void)pt_info;
    return -1; /* the host sends no add-ons */
}

static void nfy(HANDLE_T h_widget, uint32_t ui4_code, void *pv_tag, void *pv_value) {
    (void)h_widget;
    (void)ui4_code;
    (void)pv_tag;
    (void)pv_value;
}

uint32_t demo_ttx_host_pages_out(void) {
    return __atomic_load_n(&g_ui4_given, __ATOMIC_ACQUIRE) - __atomic_load_n(&g_ui4_freed, __ATOMIC_ACQUIRE);
}

/* ---- Font set, layouts, scenes ------------------------------------------------ */

/* The glyph parts of the four sizes: a double-width glyph's left and right
 * cells (the glyph placed a cell to the left), a double-height glyph's
 * upper and lower rows (the string draws the lower half of the glyph in
 * place), a double-size glyph's four quarters; the cell's part number
 * picks one. */
static const WGL_TTX_PART_T k_at_parts_normal[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
static const WGL_TTX_PART_T k_at_parts_dw[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}};
static const WGL_TTX_PART_T k_at_parts_dh[4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}};
static const WGL_TTX_PART_T k_at_parts_ds[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}};

const WGL_TTX_FONT_SET_T *demo_ttx_host_font_set(const char *ps_font) {
    static WGL_TTX_PART_TBL_T parts;
    static WGL_TTX_FONT_ENTRY_T font;
    static WGL_TTX_FONT_SET_T set;
    if (set.ui4_cols != 0) return &set; /* made once: widgets read it for the life of the type */
    parts.ui1_count = 4;
    parts.apt_parts[0] = k_at_parts_normal;
    parts.apt_parts[1] = k_at_parts_dw;
    parts.apt_parts[2] = k_at_parts_dh;
    parts.apt_parts[3] = k_at_parts_ds;
    font.ps_font_name = ps_font;
    font.e_font_size = FE_FNT_SIZE_SMALL;
    font.ui1_cols = 1;
    font.ui1_rows = 1;
    font.pt_parts = &parts;
    set.ui4_design_w = 480;
    set.ui4_design_h = 520;
    set.ui1_rows = 26;
    set.t_cell.ui4_cell_w = 12;
    set.t_cell.ui4_cell_h = 20;
    set.t_cell.ui2_font_count = 1;
    set.t_cell.pt_fonts = &font;
    set.ui4_cols = 40;
    return &set;
}

/* The normal layout: 26 virtual rows, header in row 0, rows 1..23, two
 * bottom slots from row 24 (row 24, then row 25), in a w x h widget
 * centred on the 1280 x 720 canvas, top at y. */
static void normal_disp(WGL_TTX_DISP_INFO_T *d, uint16_t w, uint16_t h, uint16_t y) {
    static const uint32_t pairs[4][2] = {{0, 0}, {3, 0}, {2, 0}, {2, 3}};
    WGL_TTX_ROW_LAYOUT_0_T *l = &d->u_layout.t_normal;
    memset(d, 0, sizeof *d);
    d->ui4_flags = WGL_TTX_DISP_FLAG_PLACEMENT | WGL_TTX_DISP_FLAG_ROW_LAYOUT;
    l->ui1_vgrid_rows = 26;
    l->ui1_first_main_row = 1;
    l->ui1_slot_base_row = 24;
    l->ui1_max_slots = 2;
    memcpy(l->aui4_slots, pairs, sizeof pairs);
    d->ui4_cols_40 = 40;
    d->ui4_rows_40 = 25;
    d->ui4_page_w_40 = 480;
    d->ui4_page_h_40 = 250;
    d->ui4_cols_56 = 56;
    d->ui4_rows_56 = 25;
    d->ui4_page_w_56 = 672;
    d->ui4_page_h_56 = 250;
    d->ui2_margin_left = (uint16_t)((1280 - w) / 2);
    d->ui2_margin_right = (uint16_t)(1280 - w - d->ui2_margin_left);
    d->ui2_margin_top = y;
    d->ui2_margin_bottom = (uint16_t)(720 - h - y);
}

void demo_ttx_host_create_info(uint32_t ui4_scene, WGL_TTX_CREATE_INFO_T *pt_info, GL_RECT_T *pt_rect) {
    WGL_TTX_DISP_INFO_T *d = &pt_info->t_disp;
    memset(pt_info, 0, sizeof *pt_info);
    pt_info->t_cb.pf_get_page_info = get_page;
    pt_info->t_cb.pf_free_page = free_page;
    pt_info->t_cb.pf_get_addon_info = get_addon;
    pt_info->t_cb.pf_nfy = nfy;
    pt_info->t_dft_screen = argb32(0xFF000000u);
    pt_info->t_dft_row = argb32(0xFF000000u);
    switch (ui4_scene) {
    case DEMO_TTX_L25:
        normal_disp(d, 672, 520, 100);
        d->ui1_permit_scale_56 = 1; /* side panels are drawn where the layout may scale */
        break;
    case DEMO_TTX_SCALED:
        /* Cells of 16 x 28: 25 virtual rows (one bottom slot) of 700. */
        normal_disp(d, 640, 700, 10);
        d->u_layout.t_normal.ui1_vgrid_rows = 25;
        d->u_layout.t_normal.ui1_max_slots = 1;
        d->u_layout.t_normal.aui4_slots[3][1] = 0;
        d->ui1_permit_scale_40 = 1;
        break;
    case DEMO_TTX_ZOOM: {
        /* The upper half (rows 1..12) at double height below the header. */
        WGL_TTX_ROW_LAYOUT_Z_T *z = &d->u_layout.t_zoom;
        normal_disp(d, 480, 520, 100);
        d->ui4_row_layout_mode = 1;
        memset(z, 0, sizeof *z);
        z->ui1_vgrid_rows = 26;
        z->ui1_first_main_row = 1;
        z->ui1_last_mp_row = 24;
        z->ui1_first_ttx_row = 1;
        z->ui1_last_ttx_row = 12;
        z->ui1_slot_base_row = 25;
        d->ui1_permit_scale_40 = 1; /* the doubled rows stretched from the font's cells */
        break;
    }
    default: normal_disp(d, 480, 520, 100); break;
    }
    pt_rect->i4_left = d->ui2_margin_left;
    pt_rect->i4_top = d->ui2_margin_top;
    pt_rect->i4_right = 1280 - d->ui2_margin_right;
    pt_rect->i4_bottom = 720 - d->ui2_margin_bottom;
}

static void *word(uintptr_t v) { return (void *)v; }

/* The app scene's panel in virtual row 24 (over the page's links): text
 * cells in the host's own colours and an image of four cells; and a mask
 * over row 6 recolouring its first twelve cells. */
static WGL_TTX_APP_PNL_T g_t_pnl;
static WGL_TTX_APP_MASK_T g_t_mask;

static int32_t app_records(void) {
    static const char ps[] = "APP: recording 21:30";
    uint32_t i;
    if (g_h_app_img == NULL_HANDLE) g_h_app_img = demo_solid_tpl(48, 20, 0xFFE06030u);
    if (g_h_app_img == NULL_HANDLE) return WGLR_OUT_OF_MEMORY;
    memset(&g_t_pnl, 0, sizeof g_t_pnl);
    g_t_pnl.ui4_cell_count = 40;
    g_t_pnl.t_bg = argb32(0xFF203040u);
    for (i = 0; i < 40; ++i) {
        WGL_TTX_APP_CELL_T *c = &g_t_pnl.at_cells[i];
        c->ui4_type = WGL_TTX_APP_CELL_TEXT;
        c->u.t_text.ui2_code = i < sizeof ps - 1 ? (uint16_t)ps[i] : (uint16_t)' ';
        c->u.t_text.t_fg = argb32(i < 4 ? 0xFFFFD040u : 0xFFFFFFFFu);
        c->u.t_text.t_bg = argb32(0xFF203040u);
    }
    for (i = 0; i < 4; ++i) {
        WGL_TTX_APP_CELL_T *c = &g_t_pnl.at_cells[30 + i];
        memset(c, 0, sizeof *c);
        c->ui4_type = WGL_TTX_APP_CELL_IMG;
        c->u.t_img.h_img_tpl = g_h_app_img;
        c->u.t_img.ui1_width = 4;
        c->u.t_img.ui1_height = 1;
        c->u.t_img.ui1_first_col = (uint8_t)i;
        c->u.t_img.t_bg = argb32(0xFF203040u);
    }
    memset(&g_t_mask, 0, sizeof g_t_mask);
    for (i = 0; i < 12; ++i) {
        WGL_TTX_APP_OVRD_T *o = &g_t_mask.at_cells[1 + i].u.t_ovrd;
        g_t_mask.at_cells[1 + i].ui4_type = WGL_TTX_APP_CELL_OVRD;
        o->ui4_flags = 0x20u | 0x40u; /* foreground and background */
        o->t_fg = argb32(0xFF000000u);
        o->t_bg = argb32(0xFF80FF80u);
    }
    return 0;
}

int32_t demo_ttx_host_scene(HANDLE_T h_widget, uint32_t ui4_scene) {
    static const uintptr_t page_of[DEMO_TTX_SCENES] = {PAGE_P100, PAGE_FLASH, PAGE_BOXED, PAGE_L25,
                                                       PAGE_P100, PAGE_P100,  PAGE_P100};
    int32_t r;
    if (ui4_scene >= DEMO_TTX_SCENES) return WGLR_INV_ARG;
    make_pages();
    r = x_wgl_do_cmd(h_widget, WGL_CMD_TTX_SHOW, word(1), word(1));
    (void)__atomic_fetch_add(&g_ui4_given, 1u, __ATOMIC_ACQ_REL);
    if (r == 0) r = x_wgl_do_cmd(h_widget, WGL_CMD_TTX_NEW_PAGE, word(page_of[ui4_scene]), NULL);
    if (r != 0) (void)__atomic_fetch_sub(&g_ui4_given, 1u, __ATOMIC_ACQ_REL); /* not accepted: still the host's */
    if (r == 0 && ui4_scene == DEMO_TTX_BOXED) {
        /* A window of the video in the box's left part (mode 1: a rectangle
         * of the widget). */
        static WGL_TTX_ROW_TRANSP_T t;
        memset(&t, 0, sizeof t);
        t.ui1_on = 1;
        t.ui1_mode = 1;
        t.i4_left = 4 * 12;
        t.i4_top = 18 * 20 + 6;
        t.i4_right = 4 * 12 + 36;
        t.i4_bottom = 22 * 20 - 6;
        r = x_wgl_do_cmd(h_widget, WGL_CMD_TTX_ROW_TRANSP, &t, NULL);
    }
    if (r == 0 && ui4_scene == DEMO_TTX_APP) {
        r = app_records();
        if (r == 0) r = x_wgl_do_cmd(h_widget, WGL_CMD_TTX_SET_APP_PNL, word(24), &g_t_pnl);
        if (r == 0) r = x_wgl_do_cmd(h_widget, WGL_CMD_TTX_APP_PNL_VISIBLE, word(24), word(1));
        if (r == 0) r = x_wgl_do_cmd(h_widget, WGL_CMD_TTX_SET_APP_MASK, word(6), &g_t_mask);
        if (r == 0) r = x_wgl_do_cmd(h_widget, WGL_CMD_TTX_APP_LAYER_VISIBLE, word(1), NULL);
    }
    if (r == 0) r = x_wgl_do_cmd(h_widget, WGL_CMD_TTX_FLUSH, NULL, NULL);
    return r;
}

void demo_ttx_host_free(void) {
    if (g_h_app_img != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_h_app_img); /* ours */
    g_h_app_img = NULL_HANDLE;
}

/* ---- Pictures ------------------------------------------------------------------ */

/* The "video" plane under the boxed scene: squares of 40 pixels in two
 * blues, placed as on the canvas (the picture's left top at x0, y0). */
static int32_t video_plane(HANDLE_T h_surf, int32_t x0, int32_t y0, uint32_t w, uint32_t h) {
    GL_COLOR_T dark = argb32(0xFF304860u), light = argb32(0xFF6890B0u);
    HANDLE_T gc = NULL_HANDLE;
    int32_t x, y, r = x_gl_create_graphics(h_surf, NULL, NULL, &gc);
    if (r == GLR_OK) r = x_gl_surface_fill(h_surf, &dark, GL_SYNC);
    if (r == GLR_OK) r = x_gl_set_color(gc, &light);
    for (y = y0 - y0 % 40; r == GLR_OK && y < y0 + (int32_t)h; y += 40) {
        for (x = x0 - x0 % 80 + (y / 40 % 2) * 40; r == GLR_OK && x < x0 + (int32_t)w; x += 80) {
            GL_RECT_T sq;
            sq.i4_left = x - x0;
            sq.i4_top = y - y0;
            sq.i4_right = x - x0 + 40;
            sq.i4_bottom = y - y0 + 40;
            r = x_gl_fill_rect(gc, &sq);
        }
    }
    if (gc != NULL_HANDLE) (void)x_gl_obj_free(gc); /* ours */
    return r;
}

int32_t demo_ttx_host_picture(uint32_t ui4_scene, HANDLE_T h_canvas_surf, HANDLE_T *ph_out) {
    WGL_TTX_CREATE_INFO_T ci;
    GL_RECT_T rc;
    GL_SURFACE_DESC_T d;
    uint32_t w, h;
    int32_t r;
    if (ph_out == NULL) return GLR_INV_ARG;
    *ph_out = NULL_HANDLE;
    demo_ttx_host_create_info(ui4_scene, &ci, &rc);
    w = (uint32_t)(rc.i4_right - rc.i4_left);
    h = (uint32_t)(rc.i4_bottom - rc.i4_top);
    memset(&d, 0, sizeof d);
    d.ui4_width = w;
    d.ui4_height = h;
    d.e_clrmode = GL_COLORMODE_ARGB8888;
    r = x_gl_surface_create(&d, ph_out);
    if (r == GLR_OK && ui4_scene == DEMO_TTX_BOXED) {
        r = video_plane(*ph_out, rc.i4_left, rc.i4_top, w, h);
        if (r == GLR_OK)
            r = x_gl_surface_compose(*ph_out, h_canvas_surf, 0, 0, rc.i4_left, rc.i4_top, w, h, 255,
                                     GL_COMPOSE_SRC_OVER, GL_SYNC);
    } else if (r == GLR_OK) {
        r = x_gl_surface_blt(*ph_out, h_canvas_surf, 0, 0, rc.i4_left, rc.i4_top, w, h, 255, GL_SYNC);
    }
    if (r != GLR_OK && *ph_out != NULL_HANDLE) {
        (void)x_gl_obj_free(*ph_out);
        *ph_out = NULL_HANDLE;
    }
    return r;
}

HANDLE_T demo_ttx_host_palette(uint8_t ui1_first) {
    GL_COLOR_T e[256];
    HANDLE_T h = NULL_HANDLE;
    uint32_t i;
    for (i = 0; i < 256; ++i) {
        const uint32_t g = i * 255u / 256u;
        e[i] = argb32(0xFF000000u | g << 16 | g << 8 | g);
    }
    e[0] = argb32(0);
    for (i = 0; i < 32 && ui1_first + i < 256; ++i) {
        const uint16_t v = t_g_ttx_cluts_dft_const[i];
        e[ui1_first + i] = argb32(0xFF000000u | (uint32_t)(v >> 8 & 0xF) * 0x110000u |
                                  (uint32_t)(v >> 4 & 0xF) * 0x1100u | (uint32_t)(v & 0xF) * 0x11u);
    }
    return x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, e, &h) == GLR_OK ? h : NULL_HANDLE;
}
