/* The reference host's caption scenes (cc_host.h). */
#include "demo/cc_host.h"

#include <string.h>

#include "demo/demo_color.h"
#include "x_fe.h"
#include "x_wgl.h"

/* Supplies caption scenes for both standards. The EIA-608 scenes are scripts of control codes and
   text that demo_cc608_caption feeds to the decoder in cc_608.c, which turns them into widget
   commands; the CEA-708 scene posts its commands straight to two windows. Both start from the
   settings of demo_cc_create_info, which name the font that demo_cc_font registers. Errors are
   handled alike on both paths: the commands go on and the first negative answer is returned. */
static const WGL_CC_FONT_STYLE_T g_at_styles[] = {{DEMO_CC_STYLE_ID, {{0, 0, 10}, {0, 0, 12}, {0, 0, 16}}}, {0, {}}};
const WGL_CC_FONT_FAMILY_T g_at_demo_cc_families[2] = {{DEMO_CC_FONT, g_at_styles}, {"", NULL}};

/* The static result starts at -1 and a failed attempt is repeated on the next call. After a
   success the font is not added again, and a different file name passed later has no effect. */
int32_t demo_cc_font(const char *ps_mono_file) {
    static int32_t i4_done = -1;
    if (i4_done != 0) i4_done = x_fe_add_file_font(DEMO_CC_FONT, ps_mono_file, 14, 18, 24);
    return i4_done;
}

static void host_pen_font(WGL_CC_PEN_FONT_T *pt_f) {
    /* Zeroing first also guarantees the terminator: the copy below stops one byte short of the
       field, so even a name that fills it ends in 0. */
    memset(pt_f, 0, sizeof *pt_f);
    (void)strncpy(pt_f->s_font_name, DEMO_CC_FONT, sizeof pt_f->s_font_name - 1);
    pt_f->e_font_size = FE_FNT_SIZE_MEDIUM;
    pt_f->e_font_style = FE_STYLE_REGULAR;
    pt_f->e_font_cmap = FE_CMAP_ENC_UNICODE;
}

/* Fills the settings common to both standards; fields not named here are 0. The visible flag is
   left out on purpose of the callers, so a window that should show at once needs it added, as
   host_window does. */
void demo_cc_create_info(WGL_CC_CREATE_INFO_T *pt_ci, uint16_t ui2_std) {
    WGL_CC_INFO_T *d = &pt_ci->t_info;
    memset(pt_ci, 0, sizeof *pt_ci);
    pt_ci->ui4_font_style_id = DEMO_CC_STYLE_ID;
    pt_ci->ui2_max_width = 1280;
    pt_ci->ui2_max_height = 720;
    pt_ci->ui2_tab_size = 4;
    d->ui2_flag =
        (uint16_t)(WGL_CC_INFO_FLAG_WIN_ATTR | WGL_CC_INFO_FLAG_PEN_FONT | WGL_CC_INFO_FLAG_PEN_COLOR | ui2_std);
    d->ui2_anchor_h = 100;
    d->ui2_anchor_v = 100;
    d->ui2_row_count = 4;
    d->ui2_col_count = 32;
    d->t_win_attr.t_clr_fill = argb32(0xFF000000u);
    d->t_win_attr.t_clr_border = argb32(0xFFFFFFFFu);
    host_pen_font(&d->t_pen_font);
    d->t_pen_color.t_clr_text = argb32(0xFFFFFFFFu);
    d->t_pen_color.t_clr_bk = argb32(0xFF000000u);
}

/* Takes only the window part of the common settings. The 4 rows it inherits do not last, because
   the decoder sets its own row count with each define. */
void demo_cc608_template(WGL_CC_INFO_T *pt_tpl) {
    WGL_CC_CREATE_INFO_T ci;
    demo_cc_create_info(&ci, WGL_CC_STD_EIA608);
    *pt_tpl = ci.t_info;
    pt_tpl->ui1_anchor = 7; /* bottom centre */
    pt_tpl->ui2_anchor_h = 640;
    pt_tpl->ui2_anchor_v = 600;
    /* Alpha 0 leaves the window itself clear, while the pen background stays opaque black, so the
       picture is covered only behind the text. */
    pt_tpl->t_win_attr.t_clr_fill = argb32(0x00000000u);
}

/* Expands to a pointer and a count. The argument must be an array: with a pointer the division
   would not give the number of steps. */
#define STEPS(a) \
    { a, sizeof a / sizeof a[0] }

static const DEMO_CC608_STEP_T g_at_roll_1[] = {
    {0x14, 0x26, NULL}, /* roll-up, three rows */
    {0x14, 0x2D, NULL}, /* carriage return */
    {0x14, 0x70, NULL}, /* row 15, white */
    {0, 0, "FIRST LINE SCROLLS AWAY"},
};
/* This script and the next two start with a carriage return and no mode code, so they work only
   after the first script has put the decoder into roll-up. The words carry no spaces at the seams
   because a mid-row code fills one cell itself. */
static const DEMO_CC608_STEP_T g_at_roll_2[] = {
    {0x14, 0x2D, NULL},    {0x14, 0x66, NULL}, /* row 15, cyan */
    {0, 0, "A THREE-ROW"}, {0x11, 0x28, NULL}, /* mid-row red */
    {0, 0, "ROLL-UP"},
};
/* The indent puts WITH in columns 4 to 7, the flash code in 8, FLASH in 9 to 13, the mid-row code
   in 14, AND in 15 to 17, the background code in 18 and BG in 19 and 20. */
static const DEMO_CC608_STEP_T g_at_roll_3[] = {
    {0x14, 0x2D, NULL}, {0x14, 0x72, NULL}, /* row 15, indent 4 */
    {0, 0, "WITH"},     {0x14, 0x28, NULL}, /* flash on */
    {0, 0, "FLASH"},    {0x11, 0x20, NULL}, /* mid-row white */
    {0, 0, "AND"},      {0x10, 0x2A, NULL}, /* background yellow, opaque */
    {0, 0, "BG"},
};
/* The fourth line in a three-row window, which pushes the first one out. Its text has 13
   characters, so the last pair is 0x7E with a 0. */
static const DEMO_CC608_STEP_T g_at_roll_4[] = {
    {0x14, 0x2D, NULL}, {0x14, 0x70, NULL}, {0, 0, "FOURTH LINE \x7E"}, /* n with tilde */
};
const DEMO_CC608_CAPTION_T g_at_demo_cc_rollup[DEMO_CC_ROLLUP_CAPTIONS] = {STEPS(g_at_roll_1), STEPS(g_at_roll_2),
                                                                           STEPS(g_at_roll_3), STEPS(g_at_roll_4)};

/* Both rows are composed in the hidden window; nothing appears until the last step swaps the
   windows. */
static const DEMO_CC608_STEP_T g_at_popon[] = {
    {0x14, 0x20, NULL}, /* resume caption loading */
    {0x14, 0x52, NULL}, /* row 14, indent 4 */
    {0, 0, "POP-ON CAPTIONS"},
    {0x14, 0x72, NULL}, /* row 15, indent 4 */
    {0, 0, "SHOW"},
    {0x11, 0x2A, NULL}, /* mid-row yellow */
    {0, 0, "ALL AT ONCE"},
    {0x14, 0x2F, NULL}, /* end of caption */
};
const DEMO_CC608_CAPTION_T g_t_demo_cc_popon = STEPS(g_at_popon);

/* Plays one script. A non-zero first byte marks a control code; with a zero one ps_text must point
   to a string, as its length is taken at once. */
int32_t demo_cc608_caption(DEMO_CC608_T *pt_cc, const DEMO_CC608_CAPTION_T *pt_cap) {
    uint32_t i;
    for (i = 0; i < pt_cap->ui4_steps; ++i) {
        const DEMO_CC608_STEP_T *s = &pt_cap->pt_steps[i];
        if (s->ui1_b1 != 0) {
            demo_cc608_pair(pt_cc, s->ui1_b1, s->ui1_b2);
            /* Sent twice, as the standard asks. The decoder drops the second copy and then forgets
               the pair, so an equal code in the next step still runs. */
            demo_cc608_pair(pt_cc, s->ui1_b1, s->ui1_b2);
        } else {
            const size_t n = strlen(s->ps_text);
            size_t k;
            for (k = 0; k < n; k += 2) {
                /* An odd length is padded with 0, which the decoder drops: 15 characters go out as
                   eight pairs and write 15 units. */
                demo_cc608_pair(pt_cc, (uint8_t)s->ps_text[k], k + 1 < n ? (uint8_t)s->ps_text[k + 1] : 0);
            }
        }
    }
    return pt_cc->i4_error;
}

/* Keeps the first negative answer in the caller's variable, so a scene can post all its commands
   and check once at the end. The cast drops const only because the command takes plain pointers. */
static int32_t host_post(HANDLE_T h, uint32_t ui4_cmd, const void *pv1, uint32_t ui4_p2, int32_t *pi4_err) {
    const int32_t r = x_wgl_do_cmd(h, ui4_cmd, (void *)pv1, (void *)(uintptr_t)ui4_p2);
    if (r < 0 && *pi4_err == 0) *pi4_err = r;
    return r;
}

/* Widens bytes one to one, so text is limited to codes up to 0xFF. Anything beyond
   WGL_CC_PAYLOAD_MAX / 2 units is cut off, as a unit takes two bytes. */
static void host_text(HANDLE_T h, const char *ps, int32_t *pi4_err) {
    UTF16_T aw2[WGL_CC_PAYLOAD_MAX / 2];
    uint16_t n = 0;
    while (ps[n] != '\0' && n < WGL_CC_PAYLOAD_MAX / 2) {
        aw2[n] = (UTF16_T)(uint8_t)ps[n];
        ++n;
    }
    (void)host_post(h, WGL_CMD_CC_WRITE_TEXT, aw2, n, pi4_err);
}

/* A shown CEA-708 window: where, how big, its fill and border. */
static WGL_CC_INFO_T host_window(uint8_t ui1_anchor, uint16_t ui2_h, uint16_t ui2_v, uint16_t ui2_rows,
                                 uint16_t ui2_cols, uint32_t ui4_fill, uint8_t ui1_border, uint32_t ui4_border) {
    WGL_CC_CREATE_INFO_T ci;
    WGL_CC_INFO_T d;
    demo_cc_create_info(&ci, WGL_CC_STD_CEA708);
    d = ci.t_info;
    d.ui2_flag = (uint16_t)(d.ui2_flag | WGL_CC_INFO_FLAG_VISIBLE);
    d.ui1_anchor = ui1_anchor;
    d.ui2_anchor_h = ui2_h;
    d.ui2_anchor_v = ui2_v;
    d.ui2_row_count = ui2_rows;
    d.ui2_col_count = ui2_cols;
    d.t_win_attr.t_clr_fill = argb32(ui4_fill);
    d.t_win_attr.ui1_border_type = ui1_border;
    d.t_win_attr.t_clr_border = argb32(ui4_border);
    return d;
}

/* Both windows must exist already; this defines and fills them. The first one is updated twice,
   the second time with the viewer's overrides on top of finished text. */
int32_t demo_cc708_scene(HANDLE_T h_top_left, HANDLE_T h_bottom_right) {
    WGL_CC_INFO_T d;
    WGL_CC_OVRD_ATTR_T o;
    WGL_HTMGR_PEN_COLOR_T pen;
    int32_t err = 0;
    /* Top left: three rows, a raised grey border, an opaque dark fill. */
    d = host_window(0, 80, 60, 3, 26, 0xFF202838u, 1 /* raised */, 0xFFA0A0A0u);
    (void)host_post(h_top_left, WGL_CMD_CC_DEFINE_WIN, &d, 0, &err);
    host_text(h_top_left, "CEA-708 WINDOW, ANCHOR 0", &err);
    (void)host_post(h_top_left, WGL_CMD_CC_CARRIAGE_RETURN, NULL, 0, &err);
    /* Starting from the window's own pen colours keeps the black background; only the text colour
       turns green, for the line written after this command. */
    pen = d.t_pen_color;
    pen.t_clr_text = argb32(0xFF40FF40u);
    (void)host_post(h_top_left, WGL_CMD_CC_SET_PEN_COLOR, &pen, 0, &err);
    host_text(h_top_left, "RAISED BORDER", &err);
    (void)host_post(h_top_left, WGL_CMD_CC_UPDATE, NULL, 0, &err);
    /* Bottom right: two rows, a shadow to the right, a translucent fill,
     * right-justified. */
    d = host_window(8, 1200, 640, 2, 28, 0x80000080u, 5 /* shadow right */, 0xFF000000u);
    d.t_win_attr.ui1_justify = WGL_HTMGR_JUSTIF_RIGHT;
    /* Matches the window's half-transparent fill; the common settings would put opaque black
       behind the letters. */
    d.t_pen_color.t_clr_bk = argb32(0x80000080u);
    (void)host_post(h_bottom_right, WGL_CMD_CC_DEFINE_WIN, &d, 0, &err);
    host_text(h_bottom_right, "TRANSLUCENT, ANCHOR 8", &err);
    (void)host_post(h_bottom_right, WGL_CMD_CC_CARRIAGE_RETURN, NULL, 0, &err);
    host_text(h_bottom_right, "RIGHT-JUSTIFIED", &err);
    (void)host_post(h_bottom_right, WGL_CMD_CC_UPDATE, NULL, 0, &err);
    /* The viewer's choice on the first window: yellow text, a blue uniform
     * border. */
    memset(&o, 0, sizeof o);
    /* The flags name the fields that count. The rest of o is zero and must stay unflagged, or
       those zeros would be offered as the viewer's choice. */
    o.ui2_flag = (uint16_t)(WGL_CC_OVRD_TEXT_CLR | WGL_CC_OVRD_BORDER_TYPE | WGL_CC_OVRD_BORDER_CLR);
    o.t_clr_text = argb32(0xFFFFFF00u);
    o.ui1_border_type = 3; /* uniform */
    o.t_clr_border = argb32(0xFF3060FFu);
    (void)host_post(h_top_left, WGL_CMD_CC_SET_OVRD, &o, 0, &err);
    (void)host_post(h_top_left, WGL_CMD_CC_UPDATE, NULL, 0, &err);
    return err;
}
