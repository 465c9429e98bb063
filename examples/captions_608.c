/* A caption window from EIA-608 bytes: the byte pairs of line 21 (parity
 * bits stripped) decoded into caption widget commands, paint-on style:
 * erase, a preamble address code for row and indent, characters. A set's
 * decoder also keeps pop-on's hidden memory, roll-up and the mid-row codes. */
#include <string.h>

#include "example.h"
#include "x_fe.h"
#include "x_wgl_cc.h"

#define MONO "ex_mono"

static const uint8_t k_line21[] = {0x14, 0x2C, 0x14, 0x29, /* erase displayed memory, paint-on */
                                   0x14, 0x52, 'I',  ' ',  'W', 'A', 'I', 'T', 'E', 'D', ' ', /* row 14, indent 4 */
                                   'A',  'T',  ' ',  'T',  'H', 'E', ' ', 'S', 'T', 'A', 'T', 'I',
                                   'O',  'N',  0x00, /* a pair's padding */
                                   0x14, 0x72,       /* row 15, indent 4 */
                                   'U',  'N',  'T',  'I',  'L', ' ', 'T', 'E', 'N', '.', '.', '.'};

static HANDLE_T g_h_cc;

static void *word(uint32_t ui4) { return (void *)(uintptr_t)ui4; }

/* One pair: a preamble address code moves the pen, erase clears, two
 * characters are written; the window shows each change at once. */
static int32_t pair(uint8_t b1, uint8_t b2) {
    static const uint8_t k_rows[8] = {11, 1, 3, 12, 14, 5, 7, 9};
    b1 &= 0x7F;
    b2 &= 0x7F;
    if (b1 >= 0x10 && b1 <= 0x17 && b2 >= 0x40) {
        WGL_CC_PEN_LOC_T loc;
        loc.ui2_row = (uint16_t)(k_rows[b1 & 7] + ((b2 & 0x20) != 0 ? 1 : 0) - 1);
        loc.ui2_col = (uint16_t)((b2 & 0x10) != 0 ? ((b2 & 0x0E) >> 1) * 4 : 0);
        return x_wgl_do_cmd(g_h_cc, WGL_CMD_CC_SET_PEN_LOC, &loc, word(5));
    }
    if (b1 == 0x14 && b2 == 0x2C) EX_CHECK(x_wgl_do_cmd(g_h_cc, WGL_CMD_CC_DELETE_ALL, NULL, NULL));
    if (b1 >= 0x20) {
        const UTF16_T w2[2] = {b1, b2};
        EX_CHECK(x_wgl_do_cmd(g_h_cc, WGL_CMD_CC_WRITE_TEXT, (void *)w2, word(b2 >= 0x20 ? 2 : 1)));
    }
    return x_wgl_do_cmd(g_h_cc, WGL_CMD_CC_UPDATE, word(0), NULL);
}

static int32_t build(void) {
    const GL_RECT_T rc = {0, 0, 1280, 720};
    WGL_CC_CREATE_INFO_T ci;
    WGL_CC_INFO_T *d = &ci.t_info;
    memset(&ci, 0, sizeof ci);
    ci.ui4_font_style_id = 1;
    ci.ui2_max_width = 1280;
    ci.ui2_max_height = 720;
    ci.ui2_tab_size = 4;
    d->ui2_flag = (uint16_t)(WGL_CC_INFO_FLAG_WIN_ATTR | WGL_CC_INFO_FLAG_PEN_FONT | WGL_CC_INFO_FLAG_PEN_COLOR |
                             WGL_CC_INFO_FLAG_VISIBLE | WGL_CC_STD_EIA608);
    d->ui1_anchor = 7; /* bottom centre */
    d->ui2_anchor_h = 640;
    d->ui2_anchor_v = 680;
    d->ui2_row_count = 15;
    d->ui2_col_count = 32;
    (void)strcpy(d->t_pen_font.s_font_name, MONO);
    d->t_pen_font.e_font_size = FE_FNT_SIZE_MEDIUM;
    d->t_pen_font.e_font_cmap = FE_CMAP_ENC_UNICODE;
    d->t_pen_color.t_clr_text = ex_argb(0xFFFFFFFFu);
    d->t_pen_color.t_clr_bk = ex_argb(0xFF000000u);
    EX_CHECK(x_wgl_create_widget(ex_canvas(), WGL_WIDGET_TYPE_CC, WGL_CONTENT_TYPE_CC_DEF, 0, &rc, NULL, 255,
                                 (uintptr_t)&ci, NULL, &g_h_cc));
    EX_CHECK(x_wgl_show(g_h_cc, 0));
    return x_wgl_do_cmd(g_h_cc, WGL_CMD_CC_DEFINE_WIN, d, word(1));
}

int main(int argc, char **argv) {
    static const WGL_CC_FONT_STYLE_T k_styles[] = {{1, {{0, 0, 12}, {0, 0, 16}, {0, 0, 20}}}, {0, {{0, 0, 0}}}};
    static const WGL_CC_FONT_FAMILY_T k_families[] = {{MONO, k_styles}, {"", NULL}};
    const WGL_CC_INIT_T init = {
        WGL_CC_INIT_FLAG_REQUIRED | WGL_CC_INIT_FLAG_POOL, k_families, {0}, 1280, 720, GL_COLORMODE_ARGB8888};
    size_t i;
    EX_CHECK(ex_start(argc, argv));
    EX_CHECK(x_fe_add_file_font(MONO, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 20, 26, 32));
    EX_CHECK(x_wgl_cc_init(WGL_CC_INIT_WIDGET | WGL_CC_INIT_CONTENT, &init));
    EX_CHECK(ex_run(build));
    for (i = 0; i + 1 < sizeof k_line21; i += 2) EX_CHECK(pair(k_line21[i], k_line21[i + 1]));
    EX_CHECK(wgl_cccore_sync(5000)); /* the caption core has drawn every command */
    EX_CHECK(ex_png("captions_608"));
    ex_stop();
    return 0;
}
