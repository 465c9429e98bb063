/* A list-box menu driven by keys: a channel list of two columns in a
 * framed box, the highlight moved down three times and the channel taken
 * with the select key, as a remote control's keys reach it through the
 * input manager. */
#include <stdio.h>
#include <string.h>

#include "example.h"
#include "x_iom.h"
#include "x_uc_str.h"
#include "x_wgl_bdr.h"
#include "x_wgl_lb.h"

/* Fills a two-column list box from this table and picks one entry by key. After the shared
   start-up, ex_run has build create and dress the widget on the app thread, fill its cells and
   give it the focus. The main thread then sends keys one at a time and asks the list box which
   element was selected. g_h_list links the two threads: build sets it before ex_run returns, and
   main reads it only afterwards. */
static const char *const k_names[] = {"Das Erste HD", "ZDF HD",   "3sat HD", "arte HD",  "BBC One HD", "BBC Two HD",
                                      "France 2 HD",  "Rai 1 HD", "TVE 1",   "ORF 2 HD", "SRF 1 HD",   "Euronews HD"};
#define CHANNELS (sizeof k_names / sizeof k_names[0])

static HANDLE_T g_h_list;

static void *word(uint32_t ui4) { return (void *)(uintptr_t)ui4; }

static int32_t build(void) {
    /* The 6 and 24 match the sizes of w2s_num and w2s_name and the limits given to x_uc_ps_to_w2s;
       change them together. */
    static const WGL_LB_COL_INIT_T k_cols[2] = {{WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_RIGHT_CENTER, 70, 6},
                                                {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 330, 24}};
    /* Element backgrounds and ink by state: normal, disabled, highlighted,
     * selected, highlighted and selected, pushed, selected and disabled. */
    static const uint32_t k_paper[7] = {0xFF1C2A3Au, 0xFF262626u, 0xFF2F6FB0u, 0xFF3A4A60u,
                                        0xFF4080C0u, 0xFF2A5A3Au, 0xFF303C30u};
    static const uint32_t k_ink[7] = {0xFFE8ECF0u, 0xFF808080u, 0xFFFFFFFFu, 0xFFFFD060u,
                                      0xFFFFD060u, 0xFFE0F0E0u, 0xFF809080u};
    const WGL_LB_INIT_T init = {WGL_STL_LB_NO_WRAP | WGL_STL_LB_NO_ANIM, 0, 2, k_cols, 36, 4};
    const WGL_LB_KEY_MAP_T keys = {BTN_CURSOR_DOWN, BTN_CURSOR_UP, BTN_SELECT, 0, 0};
    const GL_RECT_T rc = {420, 80, 860, 640};
    const WGL_INSET_T inset = {12, 12, 12, 12};
    UTF16_T w2s_num[6], w2s_name[24];
    /* Cell order follows k_cols: number, then name. Both buffers are refilled for each channel, so
       the loop relies on the list box having taken the text when the command returns. */
    const void *cells[2] = {w2s_num, w2s_name};
    const void *const *ppv = cells;
    GL_COLOR_T at[7];
    WGL_COLOR_INFO_T clr;
    WGL_FONT_INFO_T font;
    HANDLE_T none[7] = {0};
    char s[8];
    uint32_t i;
    EX_CHECK(x_wgl_listbox_init(3));
    EX_CHECK(x_wgl_create_widget(ex_canvas(), WGL_WIDGET_TYPE_LIST_BOX, WGL_CONTENT_TYPE_LIST_BOX, WGL_BORDER_UNIFORM,
                                 &rc, NULL, 255, (uintptr_t)&init, NULL, &g_h_list));
    ex_colors(&clr, 0xFF8090A8u);
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_FG), &clr));
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, word(2), NULL));
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CNT_LB_SET_INSET, (void *)&inset, NULL));
    ex_colors(&clr, 0xFF101820u);
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CMD_COMMON_SET_COLOR, word(WGL_CLR_BK), &clr));
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CNT_LB_SET_ELEM_BK_IMAGE, none, NULL));
    for (i = 0; i < 7; ++i) at[i] = ex_argb(k_paper[i]);
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CNT_LB_SET_ELEM_BK_COLOR, word(1), at));
    /* The same array carried the paper colours, so it may be refilled only after the background
       command has been sent. */
    for (i = 0; i < 7; ++i) at[i] = ex_argb(k_ink[i]);
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CNT_LB_SET_COL_COLOR, word(0u << 16 | 2u), at));
    /* The column index sits in the upper 16 bits: column 1 gives 0x00010002. */
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CNT_LB_SET_COL_COLOR, word(1u << 16 | 2u), at));
    ex_font(&font, 22);
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CMD_COMMON_SET_FONT, &font, NULL));
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CNT_LB_SET_COL_FONT, word(0), NULL)); /* each column takes the new font */
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CNT_LB_SET_COL_FONT, word(1), NULL));
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CMD_LB_SET_KEY_MAP, (void *)&keys, NULL));
    /* The element count comes first, because the loop below addresses elements by index, 0 to 11. */
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CMD_LB_SET_ELEM_NUM, word(CHANNELS), NULL));
    for (i = 0; i < CHANNELS; ++i) {
        (void)snprintf(s, sizeof s, "%u  ", (unsigned)(i + 1)); /* two spaces before the name */
        /* The longest number, "12  ", takes four characters and a terminator, which fits both s
           and w2s_num. */
        EX_CHECK(x_uc_ps_to_w2s(s, w2s_num, 6));
        EX_CHECK(x_uc_ps_to_w2s(k_names[i], w2s_name, 24));
        EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CMD_LB_SET_ELEM_DATA, word(i), (void *)&ppv));
    }
    /* The highlight starts on element 0, so three downs lead to index 3, "arte HD". */
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CMD_LB_SET_HLT, word(0), word(1)));
    EX_CHECK(x_wgl_show(g_h_list, 1));
    return x_wgl_set_focus(g_h_list, 1);
}

int main(int argc, char **argv) {
    /* Starts outside the table, so an index that is never filled in prints as "nothing". */
    uint16_t ui2_sel = 0xFFFF;
    EX_CHECK(ex_start(argc, argv));
    /* Comes before ex_run because build creates the list box with the uniform border. */
    EX_CHECK(x_wgl_bdr_uniform_init());
    EX_CHECK(ex_run(build));
    EX_CHECK(ex_key(BTN_CURSOR_DOWN));
    EX_CHECK(ex_key(BTN_CURSOR_DOWN));
    EX_CHECK(ex_key(BTN_CURSOR_DOWN));
    EX_CHECK(ex_key(BTN_SELECT));
    /* ex_key has already waited for the select key's release to be dispatched, so the answer
       includes that key. */
    EX_CHECK(x_wgl_do_cmd(g_h_list, WGL_CMD_LB_GET_SEL, word(1), &ui2_sel));
    printf("channel_menu: %s taken\n", ui2_sel < CHANNELS ? k_names[ui2_sel] : "nothing");
    EX_CHECK(ex_png("channel_menu"));
    ex_stop();
    return 0;
}
