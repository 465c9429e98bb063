/* The formatted-text document's pictures, drawn by a debug painter from
 * its rows and sections: every row outlined at its x and height, every
 * section a box of its own shade (text, tab, image with its margins,
 * paragraph mark), the text drawn over it.
 *   htmgr-layout.png: three justifications, a first-row indent, tab stops,
 *     an image with margins, paragraph gaps and a word broken at the edge.
 *   htmgr-grid.png: a 15 x 32 caption grid written cell by cell through
 *     wgl_htmgr_set_pen_parag_location, padded with spaces, U+EA07 and
 *     U+EA06, each padding shaded apart. */
#include "demo/htmgr_picture.h"

#include <stdio.h>
#include <string.h>

#include "demo/demo_tpl.h"
#include "demo/demo_color.h"
#include "gl_png.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl.h"
#include "x_wgl_font.h"
#include "x_wgl_htmgr.h"
#include "x_uc_str.h"
#include "x_wgl_img.h"

/* Lays text, tabs and images out through the wgl_htmgr calls and then paints the resulting rows
   and sections on an off-screen surface, which is written as a PNG. Each of the two writers fills
   a document, measures it with pic_doc_height, opens a surface to fit with pic_begin, draws with
   pic_doc and closes with pic_end. Both documents use one WGL_FRLM_T record that is set up before
   the first and destroyed after the second. Many results are collected by OR-ing codes, so a
   nonzero value tells that some step failed, not which. */
#define HTMGR_PIC_W 680

typedef struct {
    HANDLE_T h_surf;
    HANDLE_T h_gc;
} HTMGR_PIC_T;

static int32_t pic_fill(HTMGR_PIC_T *p, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t argb) {
    GL_RECT_T rc;
    GL_COLOR_T c = argb32(argb);
    /* An empty or inverted rectangle counts as drawn, so callers can pass a section of zero width
       without a check. */
    if (r <= l || b <= t) return GLR_OK;
    rc.i4_left = l;
    rc.i4_top = t;
    rc.i4_right = r;
    rc.i4_bottom = b;
    if (x_gl_set_color(p->h_gc, &c) != GLR_OK) return GLR_INV_ARG;
    return x_gl_fill_rect(p->h_gc, &rc);
}

static int32_t pic_frame(HTMGR_PIC_T *p, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t argb) {
    GL_RECT_T rc;
    GL_COLOR_T c = argb32(argb);
    rc.i4_left = l;
    rc.i4_top = t;
    rc.i4_right = r;
    rc.i4_bottom = b;
    if (x_gl_set_color(p->h_gc, &c) != GLR_OK) return GLR_INV_ARG;
    return x_gl_draw_rect(p->h_gc, &rc);
}

/* A section's width on a row: its part there when it is the row's first. */
static int32_t sec_width(const WGL_HTMGR_ROW_T *row, const WGL_HTMGR_SEC_T *s) {
    /* Tested before the type, because a section continued from an earlier row has a width of its
       own for the part that opens this row, whatever kind of section it is. */
    if (s == row->pt_first_sec) return row->ui2_first_width;
    switch (s->e_type) {
    case WGL_HTMGR_SEC_TYPE_TEXT: return s->u.t_text.ui2_width;
    case WGL_HTMGR_SEC_TYPE_TAB: return s->u.t_tab.ui2_tab_width;
    case WGL_HTMGR_SEC_TYPE_IMAGE: return s->u.t_img.ui2_width;
    default: return 0;
    }
}

/* Shades of the padding characters, apart from the text's. */
static uint32_t unit_shade(UTF16_T u) {
    /* The result doubles as a test in pic_doc: 0 is an ordinary character, and the shade of U+0020
       is compared against so that plain spaces stay in the text run. */
    if (u == 0xEA07) return 0xFF2E6E9Eu; /* transparent space */
    if (u == 0xEA06) return 0xFF8E3E8Eu; /* null space */
    if (u == 0x20) return 0xFF505050u;
    return 0;
}

/* The height the rows and paragraph gaps take. */
static int32_t pic_doc_height(const WGL_HTMGR_T *d) {
    /* A gap is added only where the paragraph changes from row to row. Two one-row paragraphs of
       30 with gaps 8 above and 4 below give 8 + 30 + 4 + 8 + 30 = 80; the gap below the last one
       isn't counted. pic_doc steps y by the same rule, and the two must agree or the frame and the
       surface height no longer fit the rows. */
    const WGL_HTMGR_ROW_T *row;
    const WGL_HTMGR_PARAG_T *parag = NULL;
    int32_t h = 0;
    for (row = d->t_row_head.pt_next; row != NULL; row = row->pt_next) {
        if (row->pt_parag != parag) {
            if (parag != NULL) h += parag->t_gap.ui2_below;
            parag = row->pt_parag;
            h += parag->t_gap.ui2_above;
        }
        h += row->ui2_height;
    }
    return h;
}

/* Draws the document at (x0, y0): rows, sections and their text. */
static int32_t pic_doc(HTMGR_PIC_T *p, WGL_HTMGR_T *d, int32_t x0, int32_t y0, int32_t i4_vp_w) {
    const uint32_t text_shades[2] = {0xFF203850u, 0xFF284830u};
    const WGL_HTMGR_ROW_T *row;
    const WGL_HTMGR_PARAG_T *parag = NULL;
    int32_t y = y0, r = GLR_OK, k = 0;
    r |= pic_frame(p, x0 - 1, y0 - 1, x0 + i4_vp_w + 1, y0 + pic_doc_height(d) + 1, 0xFF606060u);
    for (row = d->t_row_head.pt_next; row != NULL && r == GLR_OK; row = row->pt_next) {
        const WGL_HTMGR_SEC_T *s = row->pt_first_sec;
        int32_t x = x0 + row->i4_x;
        if (row->pt_parag != parag) {
            parag = row->pt_parag;
            y += parag->t_gap.ui2_above;
        }
        for (;;) {
            const int32_t w = sec_width(row, s);
            /* Offsets count from the section's start and the last one is inclusive: a range of 10
               to 14 entered at offset 2, in a section that isn't the row's last, gives first 2,
               last 4 and three units. */
            const uint16_t first = s == row->pt_first_sec ? row->ui2_start_off : 0;
            const uint16_t last =
                s == row->pt_last_sec ? row->ui2_end_off : (uint16_t)(s->t_range.ui2_end - s->t_range.ui2_start);
            switch (s->e_type) {
            case WGL_HTMGR_SEC_TYPE_TEXT: {
                const UTF16_T *pw = wgl_htmgr_get_text(d, s, first);
                const GL_COLOR_T fg = s->u.t_text.t_attr.t_clr_text, none = argb32(0);
                const HANDLE_T f = s->u.t_text.h_eff_font;
                const uint16_t sp = (uint16_t)wgl_htmgr_tool_get_std_space_w(d->pt_frlm, f);
                const int32_t n = last - first + 1;
                int32_t cx = x, i, run = 0, run_x = x;
                /* k counts text sections over the whole document, so consecutive ones get
                   different shades even across a row break. */
                r |= pic_fill(p, x, y, x + w, y + row->ui2_height, text_shades[(k++) & 1]);
                /* Units measured as the layout measures them; padding shaded
                 * (a unit of no width as a thin bar), the text between drawn
                 * run by run at its place. */
                for (i = 0; pw != NULL && i <= n; ++i) {
                    /* The loop runs one step past the text, where the shade of 1 acts as padding
                       and flushes the final run. For A, U+EA07, B, each 10 wide, from x 100: A is
                       drawn at 100 when the padding is met, the bar starts at 110, and B is drawn
                       at 120 in the extra step. */
                    const uint32_t sh = i < n ? unit_shade(pw[i]) : 1;
                    int32_t cw = 0;
                    if (sh != 0 && sh != unit_shade(0x20)) {
                        if (i > run) {
                            r |= x_gl_draw_ustring_ex(p->h_gc, run_x, y, y, &pw[run], (uint16_t)(i - run), NULL, 0, f,
                                                      &fg, &none, NULL, 0, 0, 0, 0, 0);
                        }
                        run = i + 1;
                    }
                    if (i == n) break;
                    (void)wgl_msfs_get_chars_width(f, &pw[i], 1, w2s_transp_chars, ui2_num_transp_chars, sp, &cw);
                    if (sh != 0 && sh != unit_shade(0x20)) {
                        /* One pixel is left free after a wide bar, so repeated padding can be
                           counted: a width of 12 gives 11 pixels, while a width of 0 still gives
                           2. */
                        r |= pic_fill(p, cx, y + 1, cx + (cw > 2 ? cw - 1 : 2), y + row->ui2_height - 1, sh);
                    }
                    cx += cw;
                    /* run equals i + 1 only when this unit was padding; the next run then starts
                       behind it, at the advanced cx. */
                    if (run == i + 1) run_x = cx;
                }
                break;
            }
            case WGL_HTMGR_SEC_TYPE_TAB:
                r |= pic_fill(p, x, y + row->ui2_height / 2 - 1, x + w, y + row->ui2_height / 2 + 1, 0xFFC0C040u);
                r |= pic_frame(p, x, y + 2, x + w, y + row->ui2_height - 2, 0xFF808030u);
                break;
            case WGL_HTMGR_SEC_TYPE_IMAGE: {
                const WGL_HTMGR_IMG_INFO_T *ii = &s->u.t_img.t_img;
                const int32_t h = s->u.t_img.ui2_height;
                /* Images stand on the row's lower edge, and the section's height includes the
                   margins. A section 38 high in a row 40 high at y 100 starts at 102; margins of 4
                   put the picture from 106 to 136. */
                const int32_t top = y + row->ui2_height - h; /* bottom of the row */
                const WGL_CANVAS_STATUS_T cvs = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
                GL_RECT_T dst;
                dst.i4_left = x + ii->ui2_margin_left;
                dst.i4_top = top + ii->ui2_margin_top;
                dst.i4_right = x + w - ii->ui2_margin_right;
                dst.i4_bottom = top + h - ii->ui2_margin_bottom;
                r |= pic_fill(p, x, top, x + w, top + h, 0xFF603060u);
                r |= x_wgl_img_tpl_paint(ii->h_img_tpl, &dst, NULL, p->h_gc, &cvs, 1);
                break;
            }
            case WGL_HTMGR_SEC_TYPE_PARAG_MARK:
                /* The mark is painted three pixels wide but takes no room: sec_width gives 0
                   unless it opens the row, so x stays put. */
                r |= pic_fill(p, x, y + 3, x + 3, y + row->ui2_height - 3, 0xFFE04040u);
                break;
            default: break;
            }
            x += w;
            if (s == row->pt_last_sec || s->pt_next == NULL) break;
            s = s->pt_next;
        }
        /* Drawn after the sections so that their shades and bars don't cover the outline; x has by
           now reached the row's right end. */
        r |= pic_frame(p, x0 + row->i4_x, y, x, y + row->ui2_height, 0xFFF0F0F0u);
        y += row->ui2_height;
        /* The gap below belongs to the paragraph just finished, so it's added while parag still
           names it; the gap above is added when the next row is entered. */
        if (row->pt_next != NULL && row->pt_next->pt_parag != parag) y += parag->t_gap.ui2_below;
    }
    return r == GLR_OK ? 0 : -1;
}

static int pic_begin(HTMGR_PIC_T *p, uint32_t w, uint32_t h) {
    GL_SURFACE_DESC_T d = {w, h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    GL_COLOR_T back = argb32(0xFF101418u);
    /* Cleared before either create, so that after a failure in here pic_end frees only what was
       made. */
    p->h_surf = p->h_gc = NULL_HANDLE;
    if (x_gl_surface_create(&d, &p->h_surf) != GLR_OK) return -1;
    if (x_gl_create_graphics(p->h_surf, NULL, NULL, &p->h_gc) != GLR_OK ||
        x_gl_surface_fill(p->h_surf, &back, GL_SYNC) != GLR_OK)
        return -1;
    return 0;
}

static int pic_end(HTMGR_PIC_T *p, const char *ps_dir, const char *ps_name, int rc) {
    char path[512];
    (void)snprintf(path, sizeof path, "%s/%s.png", ps_dir, ps_name);
    if (rc == 0 && gl_png_write_surface(p->h_surf, NULL_HANDLE, path) != GL_PNG_OK) rc = -1;
    if (p->h_gc != NULL_HANDLE) (void)x_gl_obj_free(p->h_gc); /* ours */
    if (p->h_surf != NULL_HANDLE) (void)x_gl_obj_free(p->h_surf);
    return rc;
}

static WGL_FONT_INFO_T pic_font(uint32_t ui4_size, int16_t i2_fixed) {
    WGL_FONT_INFO_T f;
    memset(&f, 0, sizeof f);
    f.e_font_size = ui4_size;
    f.e_font_style = FE_STYLE_REGULAR;
    f.e_cmap = FE_CMAP_ENC_UNICODE;
    f.i2_fixed_advance = i2_fixed;
    (void)strcpy(f.s_font_name, "fnt_Default");
    return f;
}

static int32_t pic_write(WGL_HTMGR_T *d, const char *ps, uint32_t argb) {
    UTF16_T buf[160];
    WGL_HTMGR_PEN_COLOR_T c;
    size_t i, n = strlen(ps);
    /* Longer strings are cut to 160 units. No terminator is added because the length goes along
       with the buffer. */
    if (n > sizeof buf / sizeof buf[0]) n = sizeof buf / sizeof buf[0];
    for (i = 0; i < n; ++i) buf[i] = (UTF16_T)(unsigned char)ps[i];
    /* The pen colour is read first so that only its text colour changes; the new colour stays set
       for whatever is written after. */
    wgl_htmgr_get_pen_color(d, &c);
    c.t_clr_text = argb32(argb);
    wgl_htmgr_set_pen_color(d, &c);
    return wgl_htmgr_write_text(d, buf, (uint16_t)n);
}

static WGL_HTMGR_DEF_ATTRS_T pic_attrs(HANDLE_T h_font, int32_t i4_vp_w) {
    WGL_HTMGR_DEF_ATTRS_T a;
    memset(&a, 0, sizeof a);
    a.i4_vp_width = i4_vp_w;
    a.i2_tab_size = 4;
    a.b_word_wrap = 1;
    a.e_clr_mode = GL_COLORMODE_ARGB8888;
    a.h_font = h_font;
    a.t_clr_text = argb32(0xFFFFFFFFu);
    return a;
}

static int htmgr_layout_write(const char *ps_dir, WGL_FRLM_T *fl) {
    static const uint32_t justif[3] = {WGL_HTMGR_JUSTIF_LEFT, WGL_HTMGR_JUSTIF_CENTER, WGL_HTMGR_JUSTIF_RIGHT};
    static const char *const names[3] = {"Left-justified: the first row indented by four spaces, the rest not.",
                                         "Centred: every row placed in the middle of the viewport width.",
                                         "Right-justified: the rows end at the viewport's right edge."};
    WGL_FONT_INFO_T fi = pic_font(FE_FNT_SIZE_MEDIUM, 0), fs = pic_font(FE_FNT_SIZE_SMALL, 0);
    HANDLE_T h_font = NULL_HANDLE, h_small = NULL_HANDLE, h_img;
    WGL_HTMGR_T d;
    WGL_HTMGR_DEF_ATTRS_T a;
    WGL_HTMGR_PARAG_GAP_T gap = {8, 4, 0, 0};
    WGL_HTMGR_IMG_INFO_T ii;
    WGL_HTMGR_PEN_FONT_T pf;
    HTMGR_PIC_T p;
    int32_t r = 0;
    int rc, i;
    if (wgl_frlm_get_handle_by_info(fl, &fi, &h_font) != 0 || wgl_frlm_get_handle_by_info(fl, &fs, &h_small) != 0)
        return -1;
    h_img = demo_solid_tpl(48, 30, 0xFFE08030u);
    a = pic_attrs(h_font, 600);
    if (h_img == NULL_HANDLE || wgl_htmgr_init(&d, fl, &a) != HTMGRR_OK) {
        /* Only the image needs undoing: when its creation failed, the || kept wgl_htmgr_init from
           running at all. */
        if (h_img != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(h_img);
        return -1;
    }
    for (i = 0; i < 3 && r == 0; ++i) {
        r |= wgl_htmgr_set_justif_type(&d, justif[i]);
        r |= wgl_htmgr_set_indent_size(&d, i == 0 ? 4 : 0);
        r |= wgl_htmgr_set_parag_gap(&d, &gap);
        r |= pic_write(&d, names[i], 0xFFFFFFFFu);
        r |= wgl_htmgr_insert_cr(&d);
    }
    /* Tab stops every four spaces, in a table of three columns. */
    r |= wgl_htmgr_set_justif_type(&d, WGL_HTMGR_JUSTIF_LEFT);
    r |= wgl_htmgr_set_indent_size(&d, 0);
    r |= pic_write(&d, "Ch", 0xFFFFD040u);
    r |= wgl_htmgr_write_tab(&d);
    r |= pic_write(&d, "20:00", 0xFFFFD040u);
    r |= wgl_htmgr_write_tab(&d);
    r |= wgl_htmgr_write_tab(&d);
    r |= pic_write(&d, "News at eight", 0xFFFFD040u);
    r |= wgl_htmgr_insert_cr(&d);
    /* An image with margins among text of two sizes. */
    r |= pic_write(&d, "Image ", 0xFFFFFFFFu);
    ii.h_img_tpl = h_img;
    ii.ui4_v_anchor = 2;
    ii.ui2_margin_left = 6;
    ii.ui2_margin_top = 4;
    ii.ui2_margin_right = 12;
    ii.ui2_margin_bottom = 4;
    r |= wgl_htmgr_append_image(&d, &ii, NULL);
    pf.h_font = h_small;
    pf.ui1_font_attr = 0;
    r |= wgl_htmgr_set_pen_font(&d, &pf);
    r |= pic_write(&d, " with margins 6, 4, 12, 4; small text after it", 0xFF80FF80u);
    pf.h_font = h_font;
    r |= wgl_htmgr_set_pen_font(&d, &pf);
    r |= wgl_htmgr_insert_cr(&d);
    /* A word longer than the row: broken at the edge. */
    r |= pic_write(&d, "Broken: Donaudampfschifffahrtsgesellschaftskapitaenswitwenrentenversicherung ends here.",
                   0xFF80C0FFu);
    /* The surface leaves 40 pixels on each side of the 600-wide document (40 + 600 + 40 = 680) and
       20 above and below it. */
    rc = r == 0 && pic_begin(&p, HTMGR_PIC_W, (uint32_t)pic_doc_height(&d) + 40) == 0 ? pic_doc(&p, &d, 40, 20, 600)
                                                                                      : -1;
    rc = pic_end(&p, ps_dir, "htmgr-layout", rc);
    /* The document's image section still holds h_img, so the document goes first and the template
       after it. */
    wgl_htmgr_destroy(&d);
    (void)x_wgl_img_tpl_destroy(h_img); /* the picture is written */
    return rc;
}

static int htmgr_grid_write(const char *ps_dir, WGL_FRLM_T *fl) {
    /* Caption cells: (row, column, text, fill used to reach the column). */
    static const struct {
        /* Columns count from 0 and the entries stay in ascending order. In row 6 the 13 characters
           from column 12 end at 24, so reaching column 28 pads columns 25 to 27; row 9 pads 7 to
           19 between its two texts. */
        uint16_t row, col;
        const char *ps;
        uint32_t fill;
    } cells[] = {{0, 0, "CAPTION GRID 15 x 32", WGL_HTMGR_PAD_SPACE},
                 {2, 4, "spaces before", WGL_HTMGR_PAD_SPACE},
                 {4, 8, "U+EA07 before", WGL_HTMGR_PAD_TRANSP},
                 {6, 12, "U+EA06 before", WGL_HTMGR_PAD_NULL_SP},
                 {6, 28, "end", WGL_HTMGR_PAD_SPACE},
                 {9, 2, "row 9", WGL_HTMGR_PAD_TRANSP},
                 {9, 20, "col 20", WGL_HTMGR_PAD_NULL_SP},
                 {12, 0, "0123456789012345678901234567890", WGL_HTMGR_PAD_SPACE},
                 {14, 16, "last row", WGL_HTMGR_PAD_TRANSP}};
    WGL_FONT_INFO_T fi = pic_font(FE_FNT_SIZE_MEDIUM, 0);
    HANDLE_T h_font = NULL_HANDLE;
    WGL_HTMGR_T d;
    WGL_HTMGR_DEF_ATTRS_T a;
    HTMGR_PIC_T p;
    int32_t r = 0;
    int rc;
    size_t i;
    if (wgl_frlm_get_handle_by_info(fl, &fi, &h_font) != 0) return -1;
    a = pic_attrs(h_font, 640);
    /* A paragraph stands for one grid row here, so wrapping, which pic_attrs turns on, is switched
       off before wgl_htmgr_init gets the attributes. */
    a.b_word_wrap = 0;
    if (wgl_htmgr_init(&d, fl, &a) != HTMGRR_OK) return -1;
    for (i = 0; i < sizeof cells / sizeof cells[0] && r == 0; ++i) {
        WGL_HTMGR_PARAG_LOCATION_T loc;
        BOOL_T added = FALSE;
        loc.ui2_parag = cells[i].row;
        loc.ui2_col = cells[i].col;
        r |= wgl_htmgr_set_pen_parag_location(&d, &loc, cells[i].fill, &added);
        r |= pic_write(&d, cells[i].ps, 0xFFFFFFFFu);
    }
    /* The grid's fifteen rows: empty paragraphs up to the last. */
    if (r == 0 && wgl_htmgr_get_paragraph_num(&d) < 15) {
        WGL_HTMGR_PARAG_LOCATION_T loc = {14, 0};
        BOOL_T added = FALSE;
        r |= wgl_htmgr_set_pen_parag_location(&d, &loc, WGL_HTMGR_PAD_SPACE, &added);
    }
    rc = r == 0 && pic_begin(&p, 680, (uint32_t)pic_doc_height(&d) + 40) == 0 ? pic_doc(&p, &d, 20, 20, 640) : -1;
    rc = pic_end(&p, ps_dir, "htmgr-grid", rc);
    wgl_htmgr_destroy(&d);
    return rc;
}

/* The second picture is attempted even when the first failed; the answer is -1 if either did. The
   record has to outlive both calls because each document is initialised with a pointer to it. */
int demo_htmgr_pictures_write(const char *ps_dir) {
    WGL_FRLM_T fl;
    int rc;
    (void)wgl_font_init(0);   /* -1 when running already */
    (void)x_wgl_htmgr_init(); /* the record partitions; once per process */
    wgl_frlm_init(&fl);
    rc = htmgr_layout_write(ps_dir, &fl);
    if (htmgr_grid_write(ps_dir, &fl) != 0) rc = -1;
    wgl_frlm_destroy(&fl);
    return rc;
}
