/* The text-file reader's scene (txt_reader_page.h). */
#include "demo/txt_reader_page.h"

#include <string.h>

#include "demo/demo_color.h"
#include "demo/text_widget_picture.h"
#include "x_fe.h"
#include "x_fm.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"

/* Builds a mixed English and Chinese text, writes it to a file and shows it through the reader in
   a text widget. The font must be registered before the widget is made, because the widget names
   it. The file must be written before it is opened, and the widget needs its font, insets and line
   gap before the scan starts. Once the scan has ended, the frames are put into the widget in
   order. The calls share no state but the handles the caller carries between them. */
#define TXT_FONT "fnt_TxtReader"

/* Indexed by the same number as the switch in demo_txt_frame, so the two must keep the same order. */
const char *const g_aps_demo_txt_frames[DEMO_TXT_FRAMES] = {"txt-page-1", "txt-page-3", "txt-scroll"};

/* Each sentence ends in a space, which keeps joined sentences apart and gives the line breaker a
   place to break. */
static const char *const k_en[] = {
    "Users open READMEs, lyrics and e-books from USB sticks. ",
    "Any file comes out page by page, measured in the font the widget shows. ",
    "The scan runs on a thread of its own and hands the page lock to the reader between lines. ",
    "No file, however odd, keeps the scan busy for ever or makes the reader read past a buffer. ",
    "Scrolling down three rows takes the first lines of the next page after the last one. ",
    "English and Chinese paragraphs alternate, and their characters are of different widths. ",
    "A line breaks after the last space or hyphen that fits the widget's width. "};
/* UTF-8 bytes; each sentence ends in an ideographic full stop and needs no space. A hex escape
   swallows every hex digit after it, so plain text starting with one must go in a separate
   literal. */
static const char *const k_zh[] = {
    "\xE7\x94\xA8\xE6\x88\xB7\xE4\xBB\x8E\xE4\xBC\x98\xE7\x9B\x98\xE6\x89\x93\xE5\xBC\x80\xE8\xAF\xB4\xE6\x98\x8E"
    "\xE4\xB9\xA6\xE3\x80\x81\xE6\xAD\x8C\xE8\xAF\x8D\xE5\x92\x8C\xE7\x94\xB5\xE5\xAD\x90\xE4\xB9\xA6\xE3\x80\x82",
    "\xE6\xAF\x8F\xE4\xB8\x80\xE9\xA1\xB5\xE9\x83\xBD\xE6\x8C\x89\xE6\x8E\xA7\xE4\xBB\xB6\xE6\x89\x80\xE7\x94\xA8"
    "\xE5\xAD\x97\xE4\xBD\x93\xE7\x9A\x84\xE5\xBA\xA6\xE9\x87\x8F\xE6\x8E\x92\xE7\x89\x88\xE3\x80\x82",
    "\xE6\x89\xAB\xE6\x8F\x8F\xE5\x9C\xA8\xE8\x87\xAA\xE5\xB7\xB1\xE7\x9A\x84\xE7\xBA\xBF\xE7\xA8\x8B\xE9\x87\x8C"
    "\xE8\xBF\x90\xE8\xA1\x8C\xEF\xBC\x8C\xE8\xA1\x8C\xE4\xB8\x8E\xE8\xA1\x8C\xE4\xB9\x8B\xE9\x97\xB4\xE6\x8A\x8A"
    "\xE9\xA1\xB5\xE9\x94\x81\xE4\xBA\xA4\xE7\xBB\x99\xE8\xAF\xBB\xE8\x80\x85\xE3\x80\x82",
    "\xE6\x97\xA0\xE8\xAE\xBA\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\x9A\xE4\xB9\x88\xE5\xA5\x87\xE6\x80\xAA\xEF\xBC\x8C"
    "\xE6\x89\xAB\xE6\x8F\x8F\xE9\x83\xBD\xE4\xB8\x8D\xE4\xBC\x9A\xE6\xB0\xB8\xE8\xBF\x9C\xE5\xBF\x99\xE4\xB8\x8B"
    "\xE5\x8E\xBB\xE3\x80\x82",
    "\xE5\x90\x91\xE4\xB8\x8B\xE6\xBB\x9A\xE5\x8A\xA8\xE4\xB8\x89\xE8\xA1\x8C\xE6\x97\xB6\xEF\xBC\x8C\xE4\xB8\x8B"
    "\xE4\xB8\x80\xE9\xA1\xB5\xE7\x9A\x84\xE7\xAC\xAC\xE4\xB8\x80\xE8\xA1\x8C\xE6\x8E\xA5\xE5\x9C\xA8\xE6\x9C\x80"
    "\xE5\x90\x8E\xE4\xB8\x80\xE8\xA1\x8C\xE4\xB9\x8B\xE5\x90\x8E\xE3\x80\x82",
    "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xE5\x92\x8C\xE8\x8B\xB1\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD"
    "\xE4\xBA\xA4\xE6\x9B\xBF\xE5\x87\xBA\xE7\x8E\xB0\xEF\xBC\x8C\xE5\xAD\x97\xE5\xAE\xBD\xE5\x90\x84\xE4\xB8\x8D"
    "\xE7\x9B\xB8\xE5\x90\x8C\xE3\x80\x82"};
#define TXT_N(a)      (sizeof(a) / sizeof((a)[0]))
/* Enough text is needed to reach page 4, since the last frame scrolls over its boundary. */
#define TXT_PARAGS    24
#define TXT_SENTENCES 5

/* Carries a plain number in a command's pointer argument; the result is never an address to
   follow. */
static void *txt_word(uint32_t v) { return (void *)(uintptr_t)v; }

int32_t demo_txt_font(const char *ps_dejavu, const char *ps_wqy) {
    FE_MULTI_FILE_FONT_T at[2];
    int32_t r;
    at[0].ps_file = ps_dejavu;
    at[1].ps_file = ps_wqy;
    at[0].ui1_small = at[1].ui1_small = 20;
    at[0].ui1_medium = at[1].ui1_medium = 24;
    at[0].ui1_large = at[1].ui1_large = 32;
    r = x_fe_add_multiple_file_font(TXT_FONT, at, 2);
    /* A font registered by an earlier call counts as success, so the scene can be set up again in
       one process. */
    return r == FER_OK || r == FER_FONT_EXISTS ? 0 : r;
}

/* Appends the UTF-16 LE bytes of a UTF-8 string; the new length. */
static uint32_t txt_put(uint8_t *buf, uint32_t len, uint32_t size, const char *ps) {
    UTF16_T w2s[256];
    const uint32_t n = demo_text_utf16(ps, w2s, 256);
    uint32_t i;
    /* Stops before a unit that would not fit whole, so the length stays even and the rest of the
       string is dropped without an error. */
    for (i = 0; i < n && len + 2 <= size; ++i) {
        /* Low byte first: U+7528 is stored as 28 75. */
        buf[len++] = (uint8_t)(w2s[i] & 0xFF);
        buf[len++] = (uint8_t)(w2s[i] >> 8);
    }
    return len;
}

int32_t demo_txt_file_write(const char *ps_path) {
    static uint8_t buf[32768];
    uint32_t len = 0, p, s, wrote = 0;
    HANDLE_T h = NULL_HANDLE;
    int32_t r;
    buf[len++] = 0xFF;
    buf[len++] = 0xFE;
    for (p = 0; p < TXT_PARAGS; ++p) {
        const int b_zh = p % 2 == 1;
        for (s = 0; s < TXT_SENTENCES; ++s) {
            /* Each paragraph starts at a shifted place in its list. English paragraph 0 takes
               sentences 0 to 4, and paragraph 2 has k from 6 to 10, which gives 6, 0, 1, 2, 3. Odd
               paragraphs all start at Chinese sentence 3, as an odd multiple of 3 leaves 3 when
               divided by 6. */
            const uint32_t k = p * 3 + s;
            len = txt_put(buf, len, sizeof buf, b_zh ? k_zh[k % TXT_N(k_zh)] : k_en[k % TXT_N(k_en)]);
        }
        len = txt_put(buf, len, sizeof buf, "\n");
    }
    r = x_fm_open(NULL_HANDLE, ps_path, FM_OPEN_WRITE | FM_OPEN_CREATE | FM_OPEN_TRUNC, 0644, 0, &h);
    if (r != FMR_OK) return r;
    r = x_fm_write(h, buf, len, &wrote);
    /* The file is closed even after a failed write, and a close error counts only if the write
       went well. Either failure, or a short write, comes back as -1, while a failed open returns
       the file manager's own code. */
    if (x_fm_close(h) != FMR_OK && r == FMR_OK) r = FMR_CORE;
    return r == FMR_OK && wrote == len ? 0 : -1;
}

static int32_t txt_colour(HANDLE_T h, uint32_t ui4_target, uint32_t ui4_argb) {
    WGL_COLOR_INFO_T ci;
    memset(&ci, 0, sizeof ci);
    ci.ui4_kind = WGL_COLOR_SET_STANDARD;
    /* All three entries get the same colour, so the choice among them never shows. */
    ci.at_color[0] = ci.at_color[1] = ci.at_color[2] = argb32(ui4_argb);
    return x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, txt_word(ui4_target), &ci);
}

int32_t demo_txt_widget_create(HANDLE_T h_canvas, HANDLE_T *ph_widget) {
    const GL_RECT_T rc = {0, 0, 1280, 720};
    WGL_INSET_T in = {80, 80, 48, 48};
    WGL_FONT_INFO_T font;
    int32_t r =
        x_wgl_create_widget(h_canvas, WGL_WIDGET_TYPE_TEXT, WGL_CONTENT_TYPE_TEXT, WGL_BORDER_NULL, &rc, NULL, 255,
                            WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_40 | WGL_STL_BK_COLOR, NULL, ph_widget);
    if (r != WGLR_OK) return r;
    memset(&font, 0, sizeof font);
    font.e_font_size = FE_FNT_SIZE_CUSTOM;
    font.ui1_custom_size = 26;
    font.e_font_style = FE_STYLE_REGULAR;
    font.e_cmap = FE_CMAP_ENC_UNICODE;
    (void)strcpy(font.s_font_name, TXT_FONT);
    /* Each step runs only if the one before succeeded, and showing comes last, so the widget never
       appears half set up. After a failure here the widget still exists and *ph_widget holds its
       handle. */
    r = x_wgl_do_cmd(*ph_widget, WGL_CMD_COMMON_SET_FONT, &font, NULL);
    if (r == WGLR_OK) r = txt_colour(*ph_widget, WGL_CLR_BK, 0xFF1C2230u);
    if (r == WGLR_OK) r = txt_colour(*ph_widget, 2, 0xFFECE6D6u); /* the text */
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_widget, WGL_CNT_TEXT_SET_INSET, &in, NULL);
    if (r == WGLR_OK) r = x_wgl_do_cmd(*ph_widget, WGL_CNT_TEXT_SET_LINE_GAP, txt_word(8), NULL);
    if (r == WGLR_OK) r = x_wgl_show(*ph_widget, 0);
    return r;
}

int32_t demo_txt_open_scan(const char *ps_path, HANDLE_T h_widget, TXT_NFY_FCT_T pf_nfy, void *pv_tag,
                           HANDLE_T *ph_txt) {
    HANDLE_T h_w = h_widget;
    TXT_ATTR_T a;
    /* From here on the caller owns *ph_txt and must close it, even if a later step fails and this
       function returns an error. */
    int32_t r = x_txt_open(ps_path, 0, 1, NULL, NULL, ph_txt, 0);
    if (r != TXTR_OK) return r;
    a.ui4_type = TXT_ATTR_WIDGET;
    /* The attribute takes the address of the handle, not the handle itself. */
    a.pv_value = &h_w;
    r = x_txt_set_attr(*ph_txt, 1, &a);
    /* Success means only that the scan has started; its end or failure arrives through pf_nfy on
       the reader's thread. */
    if (r == TXTR_OK) r = x_txt_scan(*ph_txt, 0xFFFF, pf_nfy, pv_tag);
    return r;
}

int32_t demo_txt_frame(HANDLE_T h_txt, HANDLE_T h_widget, uint32_t ui4_frame) {
    int32_t r;
    switch (ui4_frame) {
    case 0: r = x_txt_get_page_data(h_txt, 1, NULL, NULL); break;
    case 1: r = x_txt_get_page_data(h_txt, 3, NULL, NULL); break;
    /* Scrolls from wherever the reader stands, so the picture is right only when page 3 was put in
       just before. */
    case 2: r = x_txt_scroll_down_row(h_txt, 3); break;
    default: return -1;
    }
    if (r == TXTR_OK) r = x_wgl_repaint(h_widget, NULL, TRUE);
    return r;
}
