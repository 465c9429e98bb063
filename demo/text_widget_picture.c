/* The text widget's picture (text_widget_picture.h). */
#include "demo/text_widget_picture.h"

#include "demo/demo_color.h"
#include "demo/demo_tpl.h"

#include <stdio.h>
#include <string.h>

#include "gl_png.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"

/* Paints text contents onto surfaces and saves them as PNG files: a sheet of layout cases, a run
   of paged frames and a run of marquee frames. The painters share one path: tx_sheet clears the
   surface and gives a graphics context, then tx_box makes a content, sets it up, runs an optional
   follow-up command, paints it and destroys it. tx_write wraps a painter with its surface and its
   file. No content outlives its frame, so a frame is rebuilt from its index alone, and the paging
   flag comes back through g_b_tx_more. Small integers travel inside the pointer-sized command
   parameters. */
static void *tx_word(uint32_t v) { return (void *)(uintptr_t)v; }

/* Colours of the sheet's own: the host's system colours may be unset. */
static const uint32_t k_tx_back = 0xFF181C24u, k_tx_bk = 0xFF2C3440u, k_tx_ink = 0xFFF0F0F0u;
static const uint32_t k_tx_dim = 0xFF98A0B0u, k_tx_hot = 0xFFF0C040u;

/* The target goes as a word inside the pointer parameter, while the colour set goes by address
   from this stack frame. It is cleared first, so that whatever is not filled in below is zero. */
static int32_t tx_colour(void *pv, uint32_t target, uint32_t a, uint32_t b, uint32_t c) {
    WGL_COLOR_INFO_T ci;
    memset(&ci, 0, sizeof ci);
    ci.ui4_kind = WGL_COLOR_SET_STANDARD;
    ci.at_color[0] = argb32(a);
    ci.at_color[1] = argb32(b);
    ci.at_color[2] = argb32(c);
    return wgl_text_cnt_command_proc(pv, WGL_CMD_COMMON_SET_COLOR, tx_word(target), &ci);
}

/* The lead byte alone decides the length: 0xE0 and up takes three bytes, 0xC0 and up two, anything
   lower one. The input must be whole UTF-8 of at most three bytes a character, since the trailing
   bytes are masked and not checked, and no surrogate pairs are made. */
uint32_t demo_text_utf16(const char *ps, UTF16_T *w2s, uint32_t n) {
    const unsigned char *p = (const unsigned char *)ps;
    uint32_t k = 0;
    /* One unit is kept back for the closing zero, so a long text is cut at n - 1 units. n must be
       at least 1, because the zero is written even for an empty text. */
    while (*p != 0 && k + 1 < n) {
        uint32_t c = *p++;
        if (c >= 0xE0) {
            /* Four, six and six bits: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. */
            c = (c & 0x0Fu) << 12 | (uint32_t)(p[0] & 0x3F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xC0) {
            /* Five and six bits: the soft hyphen C2 AD of the sheet gives 0x80 | 0x2D = 0xAD. */
            c = (c & 0x1Fu) << 6 | (p[0] & 0x3F);
            p += 1;
        }
        w2s[k++] = (UTF16_T)c;
    }
    w2s[k] = 0;
    return k;
}

/* One box of a sheet: where, the style, alignment and texts (segments when
 * the style says so, with the anchor segment). */
typedef struct {
    /* Left, top, right and bottom in surface pixels, not x, y, width and height. */
    GL_RECT_T t_rect;
    uint32_t ui4_style;
    uint8_t ui1_align;
    /* UTF-8 strings that tx_box converts one at a time; the box does not own them. */
    const char *const *pps_text;
    uint32_t ui4_n;
    /* Index into pps_text counted from 0, read only with WGL_STL_TEXT_SEGMENTS; the other boxes
       leave it 0. */
    uint32_t ui4_anchor;
} TX_BOX_T;

/* Commands given to a box's content after its texts, before the paint. */
typedef int32_t (*TX_THEN_FCT_T)(void *pv_cnt, uint32_t ui4_arg);

/* One text content made from the box, given pf_then (when not NULL),
 * painted and freed. */
static int32_t tx_box(HANDLE_T gc, const WGL_CANVAS_STATUS_T *pt_cvs, const TX_BOX_T *pt_box, TX_THEN_FCT_T pf_then,
                      uint32_t ui4_arg) {
    WGL_CONTENT_CREATE_INFO_T ci;
    WGL_FONT_INFO_T font;
    WGL_INSET_T in = {6, 6, 4, 4};
    /* Room for 1023 units and the zero; demo_text_utf16 cuts a longer text without an error, so a
       new text must stay within that. */
    UTF16_T w2s[1024];
    void *pv = NULL;
    int32_t rc;
    uint32_t k;
    ci.t_cnt_rect = pt_box->t_rect;
    ci.pt_cvsst = pt_cvs;
    /* The background style is added here for all boxes, so the box tables name only what differs
       between them. */
    ci.ui4_style = pt_box->ui4_style | WGL_STL_BK_COLOR;
    rc = wgl_text_cnt_inst_create(&pv, &ci);
    /* Nothing has been made yet, so this is the one early return; from here on a failure falls
       through to the destroy call at the end. */
    if (rc != WGLR_OK) return rc;
    demo_sheet_font(&font, 15);
    rc = wgl_text_cnt_command_proc(pv, WGL_CMD_COMMON_SET_FONT, &font, NULL);
    /* Each step runs only while rc is still WGLR_OK, so the first failure skips the remaining
       steps and the paint, and is the code returned. */
    if (rc == WGLR_OK) rc = tx_colour(pv, WGL_CLR_BK, k_tx_bk, k_tx_bk, k_tx_bk);
    if (rc == WGLR_OK) rc = tx_colour(pv, 2, k_tx_ink, k_tx_dim, k_tx_hot);
    if (rc == WGLR_OK) rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SET_INSET, &in, NULL);
    if (rc == WGLR_OK) rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SET_ALIGN, tx_word(pt_box->ui1_align), NULL);
    for (k = 0; k < pt_box->ui4_n && rc == WGLR_OK; ++k) {
        const uint32_t n = demo_text_utf16(pt_box->pps_text[k], w2s, 1024);
        /* Segments are appended one by one and build up a list, whereas a plain box sets its
           single text. The unit count n goes along as a word. */
        if ((pt_box->ui4_style & WGL_STL_TEXT_SEGMENTS) != 0)
            rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_APPEND_SEG, w2s, tx_word(n));
        else
            rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SET_TEXT, w2s, tx_word(n));
    }
    /* The anchor is named after the loop, when the segments it counts are there: anchor 1 in the
       sheet is the second string of k_segs. */
    if (rc == WGLR_OK && (pt_box->ui4_style & WGL_STL_TEXT_SEGMENTS) != 0)
        rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SET_ANCHOR_SEG, tx_word(pt_box->ui4_anchor), NULL);
    /* Runs with font, inset and texts in place, which the paging callback needs in order to ask
       for line counts. Only WGLR_OK lets the paint go ahead, so a callback must not return any
       other success value. */
    if (rc == WGLR_OK && pf_then != NULL) rc = pf_then(pv, ui4_arg);
    if (rc == WGLR_OK) rc = wgl_text_cnt_paint(pv, gc, 0, NULL, WGL_PAINT_STATE_ENABLED);
    (void)wgl_text_cnt_inst_destroy(pv); /* ours, made above */
    return rc;
}

/* A sheet of w x h in the sheet's back colour with a context on it, for the
 * painter; NULL_HANDLE when it cannot be had. */
static HANDLE_T tx_sheet(HANDLE_T h_surface, WGL_CANVAS_STATUS_T *pt_cvs) {
    const GL_COLOR_T back = argb32(k_tx_back);
    HANDLE_T gc = NULL_HANDLE;
    /* The colour mode is the only canvas field given, and it has to agree with the ARGB8888
       surface the painters are handed. */
    memset(pt_cvs, 0, sizeof *pt_cvs);
    pt_cvs->e_clr_mode = GL_COLORMODE_ARGB8888;
    if (x_gl_create_graphics(h_surface, NULL, NULL, &gc) != GLR_OK) return NULL_HANDLE;
    /* The fill covers whatever the caller's surface held before. The context returned on success
       belongs to the caller, who frees it after the last box. */
    if (x_gl_surface_fill(h_surface, &back, GL_SYNC) != GLR_OK) {
        (void)x_gl_obj_free(gc); /* ours */
        return NULL_HANDLE;
    }
    return gc;
}

/* Boxes are painted in a fixed order and the first failing one ends the sheet, leaving the earlier
   ones on the surface. The context is freed on both outcomes. */
int32_t demo_text_sheet_paint(HANDLE_T h_surface) {
    static const uint8_t k_align[9] = {WGL_AS_LEFT_TOP,    WGL_AS_CENTER_TOP,    WGL_AS_RIGHT_TOP,
                                       WGL_AS_LEFT_CENTER, WGL_AS_CENTER_CENTER, WGL_AS_RIGHT_CENTER,
                                       WGL_AS_LEFT_BOTTOM, WGL_AS_CENTER_BOTTOM, WGL_AS_RIGHT_BOTTOM};
    /* Runs in step with k_align: the same index picks the alignment and the label that names it. */
    static const char *const k_align_name[9] = {"left top",    "centre top",    "right top",
                                                "left centre", "centre centre", "right centre",
                                                "left bottom", "centre bottom", "right bottom"};
    static const char *const k_long[1] = {
        "A one-line label far too long for its box ends with the mark where the box ends"};
    static const char *const k_wrap[1] = {
        "Lines break after the last space or hyphen that fits the box, and a line feed\nstarts a new "
        "one: tomorrow-morning's weather follows the news."};
    /* C2 AD is the soft hyphen U+00AD, placed at the points where these long words may be broken
       in the narrow box. */
    static const char *const k_shy[1] = {
        "Fernseh\xC2\xAD"
        "programm\xC2\xAD"
        "zeitschrift und "
        "Nachrichten\xC2\xAD"
        "sendung"};
    static const char *const k_segs[4] = {"Segments: one line each", "the anchor segment, in its colour",
                                          "and the segments after it", "each laid out on its own"};
    /* Two-byte Arabic letters followed by Latin letters and digits, so one paragraph holds both
       writing directions. */
    static const char *const k_arab[1] = {
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83\xD9\x85 \xD9\x81\xD9\x8A "
        "\xD8\xA7\xD9\x84\xD8\xA3\xD8\xAE\xD8\xA8\xD8\xA7\xD8\xB1 \xD8\xA7\xD9\x84\xD9\x8A\xD9\x88\xD9\x85 "
        "\xD8\xA7\xD9\x84\xD8\xB7\xD9\x82\xD8\xB3 \xD9\x85\xD8\xB4\xD9\x85\xD8\xB3 \xD9\x81\xD9\x8A "
        "\xD8\xA7\xD9\x84\xD8\xB4\xD9\x85\xD8\xA7\xD9\x84 TV 2026"};
    /* These start at y = 198, below the alignment grid, whose last row ends at 10 + 2 * 61 + 56 =
       188, and stay 10 pixels inside the 600 x 470 sheet. */
    const TX_BOX_T boxes[5] = {
        {{10, 198, 590, 226}, WGL_STL_TEXT_MAX_128 | WGL_STL_TEXT_END_ELLIPSIS, WGL_AS_LEFT_CENTER, k_long, 1, 0},
        {{10, 236, 345, 336}, WGL_STL_TEXT_MAX_512 | WGL_STL_TEXT_MULTILINE, WGL_AS_LEFT_TOP, k_wrap, 1, 0},
        {{355, 236, 505, 336}, WGL_STL_TEXT_MAX_128 | WGL_STL_TEXT_MULTILINE, WGL_AS_LEFT_TOP, k_shy, 1, 0},
        {{10, 346, 290, 460}, WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_10, WGL_AS_LEFT_TOP, k_segs, 4, 1},
        {{300, 346, 590, 460}, WGL_STL_TEXT_MAX_128 | WGL_STL_TEXT_MULTILINE, WGL_AS_RIGHT_TOP, k_arab, 1, 0}};
    WGL_CANVAS_STATUS_T cvs;
    const HANDLE_T gc = tx_sheet(h_surface, &cvs);
    int32_t rc = WGLR_OK;
    int32_t i;
    if (gc == NULL_HANDLE) return WGLR_INTERNAL;
    /* The nine alignments, 190 x 56 each, then the other boxes. */
    for (i = 0; i < 9 && rc == WGLR_OK; ++i) {
        /* Column from i % 3 and row from i / 3, with 5 pixels between boxes: i = 5 gives x = 400
           and y = 71, so the box is 400..590 by 71..127. */
        const int32_t x = 10 + (i % 3) * 195, y = 10 + (i / 3) * 61;
        const TX_BOX_T b = {{x, y, x + 190, y + 56}, WGL_STL_TEXT_MAX_128, k_align[i], &k_align_name[i], 1, 0};
        rc = tx_box(gc, &cvs, &b, NULL, 0);
    }
    for (i = 0; i < 5 && rc == WGLR_OK; ++i) rc = tx_box(gc, &cvs, &boxes[i], NULL, 0);
    (void)x_gl_obj_free(gc); /* ours */
    return rc;
}

/* ---- Paging and the marquee ---------------------------------------------- */

static const char *const k_tx_long[1] = {
    "Page down moves the first visible line of a long text by a page less one line, so that the last line of a "
    "page is seen again at the top of the next. The content keeps where each line starts for the font it was "
    "broken with, and a page near the end of a long text is laid out from its own first line.\n"
    "Labels and information pages are text widgets: a programme's title, its time, its channel and a synopsis "
    "that wraps after the last space or hyphen that fits the box. A line feed starts a new paragraph.\n"
    "The marquee moves a one-line text through its box one character per tick of its timer, to the left or to "
    "the right, repeating or once; a text that fits its box need not move at all.\n"
    "This is the last paragraph of the text: the last page shows it, and a further page down is refused."};

/* The first line after ui4_page page downs (a page less one line each, as
 * the widget's first paging mode moves), and whether a further page down
 * moves. */
static int32_t tx_page_first(void *pv, uint32_t ui4_page, uint16_t *pui2_first, int *pb_more) {
    /* Both counts come from the content itself, so it must already have its text, font and inset.
       The outputs are written only on success. */
    uint16_t total = 0, page = 0, first = 0;
    uint32_t k;
    int32_t rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_GET_LINE_COUNT, &total, tx_word(WGL_PAINT_STATE_ENABLED));
    if (rc == WGLR_OK)
        rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_GET_PAGE_LINES, &page, tx_word(WGL_PAINT_STATE_ENABLED));
    if (rc != WGLR_OK) return rc;
    /* A page of one line would move by page - 1 = 0 lines, so paging could never reach the end. */
    if (page < 2) return WGLR_INV_ARG;
    /* Stops early once the last line is in view. With 12 lines and 5 a page, first goes 0, 4, 8
       and stays there, since 8 + 5 is not below 12; after one page down it is 4 and more is set. */
    for (k = 0; k < ui4_page && first + page < total; ++k) first = (uint16_t)(first + page - 1);
    *pui2_first = first;
    *pb_more = first + page < total;
    return WGLR_OK;
}

/* A TX_THEN_FCT_T can return nothing but a result code, so tx_page_then leaves the flag here and
   demo_textpage_paint picks it up right after tx_box. Two paged paints must therefore not run at
   once, and the flag means something only when the paint succeeded. */
static int g_b_tx_more = 0; /* the last paged frame had a page after it */

/* Turns the page number into a first line and sets it before tx_box paints. */
static int32_t tx_page_then(void *pv, uint32_t ui4_page) {
    uint16_t first = 0;
    int32_t rc = tx_page_first(pv, ui4_page, &first, &g_b_tx_more);
    return rc == WGLR_OK ? wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SET_FIRST_LINE, tx_word(first), NULL) : rc;
}

/* Each call makes a new content and counts its page downs from the first line, so frames can be
   painted in any order. */
int32_t demo_textpage_paint(HANDLE_T h_surface, uint32_t ui4_page, int *pb_more) {
    const TX_BOX_T b = {{10, 10, DEMO_TEXTPAGE_W - 10, DEMO_TEXTPAGE_H - 10},
                        WGL_STL_TEXT_MAX_2048 | WGL_STL_TEXT_MULTILINE,
                        WGL_AS_LEFT_TOP,
                        k_tx_long,
                        1,
                        0};
    WGL_CANVAS_STATUS_T cvs;
    const HANDLE_T gc = tx_sheet(h_surface, &cvs);
    int32_t rc;
    if (gc == NULL_HANDLE) return WGLR_INTERNAL;
    rc = tx_box(gc, &cvs, &b, tx_page_then, ui4_page);
    *pb_more = g_b_tx_more;
    (void)x_gl_obj_free(gc); /* ours */
    return rc;
}

static const char *const k_tx_marquee[1] = {"Marquee: the evening news, AVAWAV, then the weather"};

/* Starts a repeating marquee that begins empty and takes ui4_steps steps. */
static int32_t tx_marquee_then(void *pv, uint32_t ui4_steps) {
    WGL_TEXT_SCRL_T rec;
    uint32_t k;
    int32_t rc;
    memset(&rec, 0, sizeof rec);
    rec.ui4_interval = 50;
    rec.ui2_opts = WGL_TEXT_SCRL_OPT_START_EMPTY | WGL_TEXT_SCRL_OPT_REPEAT;
    rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SCRL_START, &rec, NULL);
    /* A step may answer a positive value without having failed, so only a negative one ends the
       loop. With no steps the marquee is just started. */
    for (k = 0; k < ui4_steps && rc >= 0; ++k)
        rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SCRL_STEP, NULL, tx_word(WGL_PAINT_STATE_ENABLED));
    /* Positive answers are folded into WGLR_OK, as tx_box would otherwise skip the paint. */
    return rc < 0 ? rc : WGLR_OK;
}

/* The one argument carries two values, the direction in the high 16 bits and the steps in the low
   16: 0x2000C is direction 2 with 12 steps. The last frame needs 9 * 4 = 36 steps, well within the
   range. */
static int32_t tx_marquee_dir_then(void *pv, uint32_t ui4_arg) {
    int32_t rc = wgl_text_cnt_command_proc(pv, WGL_CMD_COMMON_SET_TEXT_DIR, tx_word(ui4_arg >> 16), NULL);
    return rc == WGLR_OK ? tx_marquee_then(pv, ui4_arg & 0xFFFFu) : rc;
}

int32_t demo_marquee_paint(HANDLE_T h_surface, uint32_t ui4_frame) {
    WGL_CANVAS_STATUS_T cvs;
    const HANDLE_T gc = tx_sheet(h_surface, &cvs);
    const uint32_t steps = ui4_frame * DEMO_MARQUEE_STEPS;
    int32_t rc = WGLR_OK;
    uint32_t dir;
    if (gc == NULL_HANDLE) return WGLR_INTERNAL;
    /* Left (direction 1) above right (direction 2). */
    for (dir = 1; dir <= 2 && rc == WGLR_OK; ++dir) {
        /* The boxes start at y = 10 and y = 60 and are 40 high, which leaves 10 pixels between and
           below them in the 110 pixel sheet. */
        const int32_t y = 10 + (int32_t)(dir - 1) * 50;
        const TX_BOX_T b = {
            {10, y, DEMO_MARQUEE_W - 10, y + 40}, WGL_STL_TEXT_MAX_128, WGL_AS_LEFT_CENTER, k_tx_marquee, 1, 0};
        rc = tx_box(gc, &cvs, &b, tx_marquee_dir_then, dir << 16 | steps);
    }
    (void)x_gl_obj_free(gc); /* ours */
    return rc;
}

/* One picture of w x h painted by pf_paint(surface, arg) as <ps_dir>/<ps_name>.png. */
static int tx_write(const char *ps_dir, const char *ps_name, uint32_t w, uint32_t h,
                    int32_t (*pf_paint)(HANDLE_T, uint32_t, int *), uint32_t ui4_arg, int *pb_more) {
    GL_SURFACE_DESC_T d = {w, h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE;
    char path[512];
    int rc = 0;
    if (x_gl_surface_create(&d, &s) != GLR_OK) return -1;
    (void)snprintf(path, sizeof path, "%s/%s.png", ps_dir, ps_name);
    /* A failed paint writes no file, and the surface is freed either way. */
    if (pf_paint(s, ui4_arg, pb_more) != WGLR_OK || gl_png_write_surface(s, NULL_HANDLE, path) != GL_PNG_OK) rc = -1;
    (void)x_gl_obj_free(s);
    return rc;
}

/* Fits the single sheet to the painter signature of tx_write; no frame follows it. */
static int32_t tx_sheet_paint(HANDLE_T s, uint32_t ui4_arg, int *pb_more) {
    (void)ui4_arg;
    *pb_more = 0;
    return demo_text_sheet_paint(s);
}

/* The flag is cleared at frame 9, so the caller's loop writes frames 00 to 09. */
static int32_t tx_marquee_paint(HANDLE_T s, uint32_t ui4_frame, int *pb_more) {
    *pb_more = ui4_frame + 1 < DEMO_MARQUEE_FRAMES;
    return demo_marquee_paint(s, ui4_frame);
}

int demo_text_pictures_write(const char *ps_dir) {
    char name[32];
    int more = 1, rc;
    uint32_t k;
    rc = tx_write(ps_dir, "wgl-textwidget", DEMO_TEXT_SHEET_W, DEMO_TEXT_SHEET_H, tx_sheet_paint, 0, &more);
    /* more is set again because the sheet before has cleared it. The limit of 100 keeps the number
       at two digits and ends the run should the flag stay set. */
    for (k = 0, more = 1; rc == 0 && more && k < 100; ++k) {
        (void)snprintf(name, sizeof name, "wgl-textpage-%02u", (unsigned)k);
        rc = tx_write(ps_dir, name, DEMO_TEXTPAGE_W, DEMO_TEXTPAGE_H, demo_textpage_paint, k, &more);
    }
    /* Needs no limit of its own, since tx_marquee_paint clears the flag by frame number. */
    for (k = 0, more = 1; rc == 0 && more; ++k) {
        (void)snprintf(name, sizeof name, "wgl-marquee-%02u", (unsigned)k);
        rc = tx_write(ps_dir, name, DEMO_MARQUEE_W, DEMO_MARQUEE_H, tx_marquee_paint, k, &more);
    }
    /* After a failure the pictures already written stay in the directory. */
    return rc;
}
