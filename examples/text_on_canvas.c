/* The library started headless, and text drawn on the canvas by a text
 * widget: a title and a wrapped paragraph. Widgets and the font engine take
 * UTF-16 strings; a char string given to a font handle as it is measures
 * as other characters (printed below), and the call still answers FER_OK. */
#include <stdio.h>

#include "example.h"
#include "x_fe.h"
#include "x_uc_str.h"
#include "x_wgl_bdr.h"
#include "x_wgl_text.h"

/* The second NUL ends the char string for a UTF-16 reader too. */
static const char k_title[] = "Good evening\0";
static const char k_body[] =
    "The library draws this paragraph with a text widget on a canvas of the display's "
    "upper plane. The widget breaks the lines at the spaces that fit its width, and the "
    "host chose the font, the colours and the insets.";

/* A text widget at rc in colour ui4_ink on ui4_paper, showing ps_text. */
static int32_t text(const GL_RECT_T *rc, uint32_t ui4_style, uint8_t ui1_size, uint32_t ui4_ink, uint32_t ui4_paper,
                    const char *ps_text) {
    static const WGL_INSET_T k_inset = {24, 24, 12, 12};
    UTF16_T w2s[512];
    WGL_FONT_INFO_T font;
    WGL_COLOR_INFO_T clr;
    HANDLE_T h = NULL_HANDLE;
    EX_CHECK(x_wgl_create_widget(ex_canvas(), WGL_WIDGET_TYPE_TEXT, WGL_CONTENT_TYPE_TEXT, WGL_BORDER_NULL, rc, NULL,
                                 255, ui4_style | WGL_STL_BK_COLOR, NULL, &h));
    ex_font(&font, ui1_size);
    EX_CHECK(x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_FONT, &font, NULL));
    ex_colors(&clr, ui4_paper);
    EX_CHECK(x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, (void *)(uintptr_t)WGL_CLR_BK, &clr));
    ex_colors(&clr, ui4_ink);
    EX_CHECK(x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, (void *)(uintptr_t)2, &clr)); /* the text */
    EX_CHECK(x_wgl_do_cmd(h, WGL_CNT_TEXT_SET_INSET, (void *)&k_inset, NULL));
    EX_CHECK(x_uc_ps_to_w2s(ps_text, w2s, sizeof w2s / sizeof w2s[0]));
    EX_CHECK(x_wgl_do_cmd(h, WGL_CNT_TEXT_SET_TEXT, w2s, (void *)(uintptr_t)x_uc_w2s_strlen(w2s)));
    return x_wgl_show(h, 0);
}

static int32_t build(void) {
    static const GL_RECT_T k_title_rc = {160, 140, 1120, 230}, k_body_rc = {160, 230, 1120, 480};
    EX_CHECK(text(&k_title_rc, WGL_STL_TEXT_MAX_128, 48, 0xFFFFD060u, 0xFF203048u, k_title));
    return text(&k_body_rc, WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_MAX_512, 30, 0xFFE8ECF0u, 0xFF182438u, k_body);
}

int main(int argc, char **argv) {
    HANDLE_T h_font = NULL_HANDLE;
    UTF16_T w2s[32];
    int32_t w_char = -1, w_utf16 = -1, h = 0;
    EX_CHECK(ex_start(argc, argv));
    EX_CHECK(x_fe_create_font(EX_FONT, FE_FNT_SIZE_LARGE, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h_font));
    EX_CHECK(x_fe_get_string_size(h_font, k_title, -1, &w_char, &h));
    EX_CHECK(x_uc_ps_to_w2s(k_title, w2s, 32));
    EX_CHECK(x_fe_get_string_size(h_font, w2s, -1, &w_utf16, &h));
    printf("\"%s\": %d pixels as a char string, %d as UTF-16\n", k_title, (int)w_char, (int)w_utf16);
    EX_CHECK(x_fe_delete_font(h_font));
    EX_CHECK(x_wgl_text_init(3));
    EX_CHECK(x_wgl_bdr_null_init());
    EX_CHECK(ex_run(build));
    EX_CHECK(ex_png("text_on_canvas"));
    ex_stop();
    return 0;
}
