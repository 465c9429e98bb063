/* The caption widget (type 972): the records a host fills from decoded
 * CEA-708 window and pen commands (or from its own EIA-608 state) and hands
 * over by pointer with a caption command, the private-use code points that
 * carry EIA-608 attribute changes inside the caption text, and the caption
 * colour tables. Colours are GL_COLOR_T {alpha, red, green, blue}. Record
 * sizes are those of the compiler (the set's ARM ABI); the widget copies a
 * whole record into its queue, so a record never holds a pointer. */
#ifndef X_WGL_CC_H
#define X_WGL_CC_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl_htmgr.h"

TVMW_EXTERN_C_BEGIN

#define WGL_CC_FONT_NAME_LEN 32

/* Caption standard of a window (bits 0-1 of WGL_CC_INFO_T's flags). */
#define WGL_CC_STD_MASK   ((uint16_t)0x0003)
#define WGL_CC_STD_CEA708 ((uint16_t)0x0001)
#define WGL_CC_STD_EIA608 ((uint16_t)0x0002)

/* Flags of WGL_CC_INFO_T. */
#define WGL_CC_INFO_FLAG_VISIBLE   ((uint16_t)0x0010)
#define WGL_CC_INFO_FLAG_DROP_ROWS ((uint16_t)0x0020)
#define WGL_CC_INFO_FLAG_CNT_OPT   ((uint16_t)0x0040)
#define WGL_CC_INFO_FLAG_WIN_ATTR  ((uint16_t)0x0080)
#define WGL_CC_INFO_FLAG_PEN_FONT  ((uint16_t)0x0100)
#define WGL_CC_INFO_FLAG_PEN_COLOR ((uint16_t)0x0200)
#define WGL_CC_INFO_FLAG_LIMIT     ((uint16_t)0x0400) /* every flag lies below */

/* Window option flags of WGL_CC_WIN_ATTR_T. */
#define WGL_CC_WIN_OPT_HOLD_ROWS   ((uint16_t)0x0002)
#define WGL_CC_WIN_OPT_COL_LIMIT   ((uint16_t)0x0004)
#define WGL_CC_WIN_OPT_ROLL_UP     ((uint16_t)0x0008)
#define WGL_CC_WIN_OPT_SMOOTH_SCRL ((uint16_t)0x0010)
#define WGL_CC_WIN_OPT_LIMIT       ((uint16_t)0x0040)

/* Display effects. */
#define WGL_CC_EFFECT_SNAP ((uint8_t)0)
#define WGL_CC_EFFECT_FADE ((uint8_t)1)
#define WGL_CC_EFFECT_WIPE ((uint8_t)2)

/* Border types: none, raised, depressed, uniform, shadow left, shadow right. */
#define WGL_CC_BORDER_TYPE_MAX ((uint8_t)5)
/* Edge types: 0 none, 1..6 the document's edge effects. */
#define WGL_CC_EDGE_TYPE_MAX ((uint8_t)6)
/* Pen font byte: the pen size class. */
#define WGL_CC_PEN_FONT_MAX ((uint8_t)2)

/* Opacity codes, as CEA-708 numbers them. */
#define WGL_CC_OPACITY_SOLID       ((uint8_t)0)
#define WGL_CC_OPACITY_FLASH       ((uint8_t)1)
#define WGL_CC_OPACITY_TRANSLUCENT ((uint8_t)2)
#define WGL_CC_OPACITY_TRANSPARENT ((uint8_t)3)

/* Window attributes (command 9, getter 10, and inside WGL_CC_INFO_T). Print
 * direction, scroll direction, effect, effect direction and speed are kept
 * and reported back but change nothing on the screen. */
typedef struct _WGL_CC_WIN_ATTR_T {
    uint16_t ui2_win_flag;     /* WGL_CC_WIN_OPT_*; below 64 */
    uint8_t ui1_justify;       /* WGL_HTMGR_JUSTIF_* 0..3 */
    uint8_t ui1_print_dir;     /* 0..3 */
    uint8_t ui1_scroll_dir;    /* 0..3 */
    uint8_t ui1_disp_effect;   /* WGL_CC_EFFECT_* */
    uint8_t ui1_effect_dir;    /* 0..3 with a wipe */
    uint32_t ui4_effect_speed; /* ms; nonzero unless snap */
    GL_COLOR_T t_clr_fill;
    uint8_t ui1_fill_flash;  /* nonzero: the fill flashes */
    uint8_t ui1_border_type; /* 0..5 */
    GL_COLOR_T t_clr_border;
} WGL_CC_WIN_ATTR_T;

/* Pen font (command 11, getter 12, inside WGL_CC_INFO_T). */
typedef struct _WGL_CC_PEN_FONT_T {
    char s_font_name[WGL_CC_FONT_NAME_LEN]; /* NUL-terminated */
    uint32_t e_font_size;                   /* size code of the font handle list */
    uint32_t e_font_style;                  /* the font engine's style bits */
    uint32_t e_font_cmap;
    uint8_t ui1_edge_type; /* 0..6 */
    uint8_t ui1_pen_font;  /* 0..2 */
} WGL_CC_PEN_FONT_T;

/* Define window (command 0). */
typedef struct _WGL_CC_INFO_T {
    uint16_t ui2_flag;     /* below 1024 */
    uint8_t ui1_anchor;    /* 0..8: column = point % 3, row = point / 3 */
    uint16_t ui2_anchor_v; /* pixels */
    uint16_t ui2_anchor_h;
    uint16_t ui2_row_count;
    uint16_t ui2_col_count;
    WGL_CC_WIN_ATTR_T t_win_attr;      /* checked with WGL_CC_INFO_FLAG_WIN_ATTR */
    WGL_CC_PEN_FONT_T t_pen_font;      /* checked with WGL_CC_INFO_FLAG_PEN_FONT */
    WGL_HTMGR_PEN_COLOR_T t_pen_color; /* any */
} WGL_CC_INFO_T;

/* Font registration and maximum size (command 1). */
typedef struct _WGL_CC_FONT_SIZE_INFO_T {
    uint32_t ui4_font_style_id; /* an id not in the table removes the registration */
    uint16_t ui2_max_width;     /* nonzero */
    uint16_t ui2_max_height;    /* nonzero */
    uint16_t ui2_anchor_h;
    uint16_t ui2_anchor_v;
} WGL_CC_FONT_SIZE_INFO_T;

/* User overrides (command 22): flag word A takes whole values, mask B parts. */
#define WGL_CC_OVRD_FILL_CLR    ((uint16_t)0x001)
#define WGL_CC_OVRD_FILL_FLASH  ((uint16_t)0x002)
#define WGL_CC_OVRD_BORDER_TYPE ((uint16_t)0x004)
#define WGL_CC_OVRD_BORDER_CLR  ((uint16_t)0x008)
#define WGL_CC_OVRD_JUSTIFY     ((uint16_t)0x010)
#define WGL_CC_OVRD_FONT        ((uint16_t)0x020)
#define WGL_CC_OVRD_TEXT_CLR    ((uint16_t)0x040)
#define WGL_CC_OVRD_BK_CLR      ((uint16_t)0x080)
#define WGL_CC_OVRD_EDGE_CLR    ((uint16_t)0x100)
#define WGL_CC_OVRD_TEXT_FLASH  ((uint16_t)0x200)
#define WGL_CC_OVRD_BK_FLASH    ((uint16_t)0x400)
#define WGL_CC_OVRD_FLAG_LIMIT  ((uint16_t)0x800) /* every flag lies below */

#define WGL_CC_OVRD_MASK_FONT_NAME  ((uint32_t)0x0001)
#define WGL_CC_OVRD_MASK_FONT_SIZE  ((uint32_t)0x0002)
#define WGL_CC_OVRD_MASK_FONT_STYLE ((uint32_t)0x0004)
#define WGL_CC_OVRD_MASK_EDGE_TYPE  ((uint32_t)0x0008)
#define WGL_CC_OVRD_MASK_FILL_RGB   ((uint32_t)0x0010)
#define WGL_CC_OVRD_MASK_FILL_A     ((uint32_t)0x0020)
#define WGL_CC_OVRD_MASK_BORDER_RGB ((uint32_t)0x0040)
#define WGL_CC_OVRD_MASK_BORDER_A   ((uint32_t)0x0080)
#define WGL_CC_OVRD_MASK_TEXT_RGB   ((uint32_t)0x0100)
#define WGL_CC_OVRD_MASK_TEXT_A     ((uint32_t)0x0200)
#define WGL_CC_OVRD_MASK_BK_RGB     ((uint32_t)0x0400)
#define WGL_CC_OVRD_MASK_BK_A       ((uint32_t)0x0800)
#define WGL_CC_OVRD_MASK_EDGE_RGB   ((uint32_t)0x1000)
#define WGL_CC_OVRD_MASK_EDGE_A     ((uint32_t)0x2000)
#define WGL_CC_OVRD_MASK_MAX        ((uint32_t)0x3FFF)

/* The font part (name, size code, style word, character map, edge type)
 * has the fields of the start of a WGL_CC_PEN_FONT_T. */
typedef struct _WGL_CC_OVRD_ATTR_T {
    uint16_t ui2_flag; /* A: WGL_CC_OVRD_* */
    uint32_t ui4_mask; /* B: WGL_CC_OVRD_MASK_* */
    GL_COLOR_T t_clr_fill;
    uint8_t ui1_fill_flash;  /* 0..1 */
    uint8_t ui1_border_type; /* 0..5 */
    GL_COLOR_T t_clr_border;
    uint8_t ui1_justify; /* 0..3 */
    char s_font_name[WGL_CC_FONT_NAME_LEN];
    uint32_t e_font_size; /* 0..3 when mask B selects it */
    uint32_t e_font_style;
    uint32_t e_font_cmap;
    uint8_t ui1_edge_type; /* 0..6 */
    GL_COLOR_T t_clr_text;
    GL_COLOR_T t_clr_bk;
    GL_COLOR_T t_clr_edge;
    uint8_t ui1_text_flash; /* 0..1 */
    uint8_t ui1_bk_flash;   /* 0..1 */
} WGL_CC_OVRD_ATTR_T;

/* The caption widget's default content (content type 3585): commands
 * 0x40380400 + n that the widget sends it. */
#define WGL_CONTENT_TYPE_CC_DEF    ((uint32_t)3585)
#define WGL_CNT_CC_CMD(n)          ((uint32_t)(0x40380400u + (n)))
#define WGL_CNT_CC_GET_CAPABILITY  WGL_CNT_CC_CMD(0)
#define WGL_CNT_CC_SET_STATE       WGL_CNT_CC_CMD(1)
#define WGL_CNT_CC_GET_WIN_ATTR    WGL_CNT_CC_CMD(2)
#define WGL_CNT_CC_SET_WIN_COLOR   WGL_CNT_CC_CMD(3)
#define WGL_CNT_CC_GET_WIN_COLOR   WGL_CNT_CC_CMD(4)
#define WGL_CNT_CC_SET_WIN_OPACITY WGL_CNT_CC_CMD(5)
#define WGL_CNT_CC_GET_WIN_OPACITY WGL_CNT_CC_CMD(6)
#define WGL_CNT_CC_SET_RECT        WGL_CNT_CC_CMD(7)
#define WGL_CNT_CC_SET_TOP_ROW     WGL_CNT_CC_CMD(8)
#define WGL_CNT_CC_GET_TOP_ROW     WGL_CNT_CC_CMD(9)
#define WGL_CNT_CC_CLAMP_TOP_ROW   WGL_CNT_CC_CMD(10)
#define WGL_CNT_CC_RENDER          WGL_CNT_CC_CMD(11)
#define WGL_CNT_CC_SET_FLASH       WGL_CNT_CC_CMD(12)
#define WGL_CNT_CC_SET_FLASH_PHASE WGL_CNT_CC_CMD(13)
#define WGL_CNT_CC_SET_OPT_2       WGL_CNT_CC_CMD(14)
#define WGL_CNT_CC_SET_ROW_ROOM    WGL_CNT_CC_CMD(15)
#define WGL_CNT_CC_SET_OPT_5       WGL_CNT_CC_CMD(16)
#define WGL_CNT_CC_GET_OPT_5       WGL_CNT_CC_CMD(17)
#define WGL_CNT_CC_SCRL_START      WGL_CNT_CC_CMD(18)
#define WGL_CNT_CC_SCRL_STEP       WGL_CNT_CC_CMD(19)
#define WGL_CNT_CC_SCRL_END        WGL_CNT_CC_CMD(20)
#define WGL_CNT_CC_SCRL_JUMP       WGL_CNT_CC_CMD(21)
#define WGL_CNT_CC_ROW_DELETED     WGL_CNT_CC_CMD(22)
#define WGL_CNT_CC_SET_OVRD        WGL_CNT_CC_CMD(23)
#define WGL_CNT_CC_GET_OVRD        WGL_CNT_CC_CMD(24)
#define WGL_CNT_CC_NOP             WGL_CNT_CC_CMD(25)
#define WGL_CNT_CC_GET_BOTTOM_TOP  WGL_CNT_CC_CMD(26)
#define WGL_CNT_CC_KEEP_LAST_ROWS  WGL_CNT_CC_CMD(27)
#define WGL_CNT_CC_GET_NEED_SIZE   WGL_CNT_CC_CMD(28)
#define WGL_CNT_CC_GET_NEED_WIDTH  WGL_CNT_CC_CMD(29)
#define WGL_CNT_CC_GET_NEED_HEIGHT WGL_CNT_CC_CMD(30)
#define WGL_CNT_CC_GET_TYPED_RECTS WGL_CNT_CC_CMD(31)
#define WGL_CNT_CC_MARK_SUB        WGL_CNT_CC_CMD(32)
#define WGL_CNT_CC_MARK_CLEAR      WGL_CNT_CC_CMD(33)
#define WGL_CNT_CC_MARK_CHECK      WGL_CNT_CC_CMD(34)
#define WGL_CNT_CC_GET_TYPED_RECT  WGL_CNT_CC_CMD(35)
#define WGL_CNT_CC_GET_OPAQUE_RECT WGL_CNT_CC_CMD(36)
#define WGL_CNT_CC_GET_PEN_TO_END  WGL_CNT_CC_CMD(37)
#define WGL_CNT_CC_SET_MAX_SIZE    WGL_CNT_CC_CMD(38)
#define WGL_CNT_CC_GET_SIDE_MARGIN WGL_CNT_CC_CMD(39)
#define WGL_CNT_CC_SET_CNT_INSET   WGL_CNT_CC_CMD(100)
#define WGL_CNT_CC_GET_CNT_INSET   WGL_CNT_CC_CMD(101)

/* The content's override record (commands 23, 24): flags take whole values
 * (bit 0 window colour, 1 window opacity, 2 text colour, 3 background
 * colour, 4 edge colour, 5 text opacity, 6 background opacity); for a colour
 * whose flag is clear the part mask takes RGB (even bits 0, 2, 4, 6) or
 * alpha (odd bits) of window, text, background and edge colour. */
typedef struct _WGL_CC_CNT_ATTR_OVRD_T {
    uint16_t ui2_flag;
    uint32_t ui4_mask;
    GL_COLOR_T t_clr_win;
    uint8_t ui1_win_opacity;
    GL_COLOR_T t_clr_text;
    GL_COLOR_T t_clr_bk;
    GL_COLOR_T t_clr_edge;
    uint8_t ui1_text_opacity;
    uint8_t ui1_bk_opacity;
} WGL_CC_CNT_ATTR_OVRD_T;

/* Parameters of the content commands. */
typedef struct _WGL_CC_CNT_RECT_INFO_T { /* command 7 */
    GL_RECT_T t_rect;
    int32_t i4_inset_left;
    int32_t i4_inset_right;
    int32_t i4_inset_top;
    int32_t i4_inset_bottom;
} WGL_CC_CNT_RECT_INFO_T;
typedef struct _WGL_CC_CNT_SIZE_T { /* command 7's output */
    int32_t i4_width;
    int32_t i4_height;
} WGL_CC_CNT_SIZE_T;
typedef struct _WGL_CC_CNT_SCRL_T { /* command 18 */
    uint8_t b_force;
    int32_t i4_time;
    uint32_t ui4_period;
} WGL_CC_CNT_SCRL_T;
typedef struct _WGL_CC_CNT_SCRL_OUT_T { /* command 18's output */
    uint8_t b_started;
    uint8_t b_at_end;
    uint32_t ui4_delay;
} WGL_CC_CNT_SCRL_OUT_T;
typedef struct _WGL_CC_CNT_NEED_T { /* commands 28 to 30 */
    uint16_t ui2_rows;
    uint16_t ui2_cols;
    HANDLE_T h_font;
} WGL_CC_CNT_NEED_T;
typedef struct _WGL_CC_CNT_NEED_OUT_T { /* command 28's output */
    int32_t i4_text_w;
    int32_t i4_text_h;
    int32_t i4_need_w;
    int32_t i4_need_h;
} WGL_CC_CNT_NEED_OUT_T;
typedef struct _WGL_CC_CNT_NEED_ONE_T { /* commands 29 and 30's output */
    int32_t i4_text;
    int32_t i4_need;
} WGL_CC_CNT_NEED_ONE_T;
typedef struct _WGL_CC_CNT_INSET_T { /* commands 100, 101 */
    int32_t i4_left;
    int32_t i4_right;
    int32_t i4_top;
    int32_t i4_bottom;
} WGL_CC_CNT_INSET_T;

/* ---- Rendering of the default content ---- */
typedef struct _WGL_CC_CNT_RENDER_T { /* command 11 */
    uint8_t b_full;                   /* redraw every row */
    uint8_t b_incremental;            /* from the typed-text mark on */
} WGL_CC_CNT_RENDER_T;
typedef struct _WGL_CC_CNT_RENDER_OUT_T { /* command 11's output */
    uint8_t b_rendered;
    uint8_t b_flash; /* something in view flashes */
} WGL_CC_CNT_RENDER_OUT_T;

/* Notifications to the parent (message 266 with the caption widget as the
 * child), laid over WGL_NOTIFY_T: 9 a queued command has run, 10 the caption
 * queue was full and the command is lost (only the code is meaningful). */
#define WGL_NFY_CC_CMD_DONE   ((uint32_t)9)
#define WGL_NFY_CC_QUEUE_FULL ((uint32_t)10)
typedef struct _WGL_CC_NFY_T {
    uint32_t ui4_nc_code;
    uint16_t ui2_seq;  /* code 9: the number the post answered */
    HANDLE_T h_widget; /* code 9: the caption widget */
    int32_t i4_result; /* code 9: the command's result */
} WGL_CC_NFY_T;

/* EIA-608 attribute code points. An attribute change occupies one cell of
 * its row: the host keeps it in the caption text as one of these units,
 * which the painter applies and draws as a blank cell. */
#define WGL_CC_ATTR_CODE_MID_ROW_CLR_FIRST  ((UTF16_T)0xEA0C) /* + 2 x colour, + 1 underlined */
#define WGL_CC_ATTR_CODE_MID_ROW_CLR_LAST   ((UTF16_T)0xEA1B)
#define WGL_CC_ATTR_CODE_MID_ROW_NONE_FIRST ((UTF16_T)0xEA1C) /* colour unchanged; odd underlined */
#define WGL_CC_ATTR_CODE_MID_ROW_NONE_LAST  ((UTF16_T)0xEA1F)
#define WGL_CC_ATTR_CODE_MID_ROW_ITALIC     ((UTF16_T)0xEA20)
#define WGL_CC_ATTR_CODE_MID_ROW_ITALIC_UL  ((UTF16_T)0xEA21)
#define WGL_CC_ATTR_CODE_BK_FIRST           ((UTF16_T)0xEA24) /* + background table index */
#define WGL_CC_ATTR_CODE_BK_TRANSPARENT     ((UTF16_T)0xEA34)
#define WGL_CC_ATTR_CODE_FLASH_ON           ((UTF16_T)0xEA36)
#define WGL_CC_ATTR_CODE_PAC_CLR_FIRST      ((UTF16_T)0xEA48) /* + 2 x colour, + 1 underlined */
#define WGL_CC_ATTR_CODE_PAC_CLR_LAST       ((UTF16_T)0xEA55)
#define WGL_CC_ATTR_CODE_PAC_ITALIC         ((UTF16_T)0xEA56)
#define WGL_CC_ATTR_CODE_PAC_ITALIC_UL      ((UTF16_T)0xEA57)
#define WGL_CC_ATTR_CODE_PAC2_CLR_FIRST     ((UTF16_T)0xED00) /* the second preamble range */
#define WGL_CC_ATTR_CODE_PAC2_CLR_LAST      ((UTF16_T)0xED0D)
#define WGL_CC_ATTR_CODE_PAC2_ITALIC        ((UTF16_T)0xED0E)
#define WGL_CC_ATTR_CODE_PAC2_ITALIC_UL     ((UTF16_T)0xED0F)

/* Spaces of the caption text besides the document's tables: a space drawn
 * in the background colour, and the unit that marks a position that does
 * not exist. */
#define WGL_CC_OPAQUE_SPACE ((UTF16_T)0xEA00)
#define WGL_CC_NO_CHAR      ((UTF16_T)0xF007)

/* Attribute flag bits carried with the running colours. */
#define WGL_CC_ATTR_FLAG_ITALIC    ((uint32_t)0x2)
#define WGL_CC_ATTR_FLAG_UNDERLINE ((uint32_t)0x8)

/* Caption colours: white, green, blue, cyan, red, yellow, magenta, black,
 * all opaque. */
#define WGL_CC_CLR_COUNT 8
TVMW_API extern const GL_COLOR_T at_g_clr_idx_tbl[WGL_CC_CLR_COUNT];
/* Background colours by code point - WGL_CC_ATTR_CODE_BK_FIRST: each caption
 * colour opaque then semi-transparent (alpha 0x80), the last transparent. */
#define WGL_CC_BK_CLR_COUNT 17
TVMW_API extern const GL_COLOR_T at_g_bk_clr_tbl[WGL_CC_BK_CLR_COUNT];

/* ---- The caption widget: init, creation and its commands ------------------
 * One widget per caption window. Commands (x_wgl_do_cmd) are checked in the
 * caller's thread; most are queued for the caption core's thread and their
 * result comes back to the parent as notification 9 (WGL_CC_NFY_T) with the
 * sequence number the command answered (128 .. 65535). A command sent from
 * the core's thread itself (a parent's notification handler) runs at once
 * and answers its result. */
#define WGL_CMD_CC(n)                 ((uint32_t)(0x10001C00u + (uint32_t)(n)))
#define WGL_CMD_CC_DEFINE_WIN         WGL_CMD_CC(0) /* WGL_CC_INFO_T *, 8-bit repaint */
#define WGL_CMD_CC_SET_FONT_SIZE      WGL_CMD_CC(1) /* WGL_CC_FONT_SIZE_INFO_T * */
#define WGL_CMD_CC_RESET              WGL_CMD_CC(2)
#define WGL_CMD_CC_DESTROY            WGL_CMD_CC(3)
#define WGL_CMD_CC_SHOW               WGL_CMD_CC(4)  /* 8-bit show, 8-bit repaint */
#define WGL_CMD_CC_SHOW_2             WGL_CMD_CC(5)  /* the same */
#define WGL_CMD_CC_SET_ROW_COL        WGL_CMD_CC(6)  /* 16-bit rows, 16-bit columns */
#define WGL_CMD_CC_SET_ANCHOR         WGL_CMD_CC(7)  /* 16-bit horizontal, 16-bit vertical */
#define WGL_CMD_CC_UPDATE             WGL_CMD_CC(8)  /* mode 0..2 */
#define WGL_CMD_CC_SET_WIN_ATTR       WGL_CMD_CC(9)  /* WGL_CC_WIN_ATTR_T *, 8-bit repaint */
#define WGL_CMD_CC_GET_WIN_ATTR       WGL_CMD_CC(10) /* out WGL_CC_WIN_ATTR_T * */
#define WGL_CMD_CC_SET_PEN_FONT       WGL_CMD_CC(11) /* WGL_CC_PEN_FONT_T * */
#define WGL_CMD_CC_GET_PEN_FONT       WGL_CMD_CC(12) /* out WGL_CC_PEN_FONT_T * */
#define WGL_CMD_CC_SET_PEN_COLOR      WGL_CMD_CC(13) /* WGL_HTMGR_PEN_COLOR_T * */
#define WGL_CMD_CC_GET_PEN_COLOR      WGL_CMD_CC(14) /* out WGL_HTMGR_PEN_COLOR_T * */
#define WGL_CMD_CC_SET_PEN_LOC        WGL_CMD_CC(16) /* WGL_CC_PEN_LOC_T *, fill type 3..6 */
#define WGL_CMD_CC_GET_PEN_LOC        WGL_CMD_CC(17) /* out WGL_CC_PEN_LOC_T * */
#define WGL_CMD_CC_MOVE_PEN_FWD       WGL_CMD_CC(18) /* 16-bit count, move type 1, 3..6 */
#define WGL_CMD_CC_MOVE_PEN_BACK      WGL_CMD_CC(19) /* 16-bit count, move type 1..2 */
#define WGL_CMD_CC_MOVE_PEN_TO_COL    WGL_CMD_CC(20) /* 16-bit column, fill type 4..6 */
#define WGL_CMD_CC_CARRIAGE_RETURN    WGL_CMD_CC(21) /* 8-bit scroll */
#define WGL_CMD_CC_SET_OVRD           WGL_CMD_CC(22) /* WGL_CC_OVRD_ATTR_T * or NULL (clear all) */
#define WGL_CMD_CC_RESET_OVRD         WGL_CMD_CC(23) /* 16-bit flag word A, 32-bit mask B */
#define WGL_CMD_CC_SET_INDENT         WGL_CMD_CC(24) /* 16-bit spaces */
#define WGL_CMD_CC_GET_INDENT         WGL_CMD_CC(25) /* out uint16_t * */
#define WGL_CMD_CC_SET_TAB_SIZE       WGL_CMD_CC(26) /* 16-bit */
#define WGL_CMD_CC_GET_TAB_SIZE       WGL_CMD_CC(27) /* out uint16_t * */
#define WGL_CMD_CC_GET_SCRL_TIME      WGL_CMD_CC(29) /* out uint32_t * */
#define WGL_CMD_CC_GET_STORED_2       WGL_CMD_CC(31) /* out uint32_t * */
#define WGL_CMD_CC_GET_STORED_1       WGL_CMD_CC(35) /* out uint32_t * */
#define WGL_CMD_CC_WRITE_TEXT         WGL_CMD_CC(36) /* UTF16_T *, 16-bit length (at most 63) */
#define WGL_CMD_CC_TYPE_TEXT          WGL_CMD_CC(37) /* the same */
#define WGL_CMD_CC_INSERT_PARAGS      WGL_CMD_CC(40) /* 16-bit index, 16-bit count */
#define WGL_CMD_CC_DELETE_ALL         WGL_CMD_CC(41)
#define WGL_CMD_CC_BACKSPACE_IN_PARAG WGL_CMD_CC(42) /* flags 0..3 */
#define WGL_CMD_CC_BACKSPACE          WGL_CMD_CC(43)
#define WGL_CMD_CC_BACKSPACE_SKIP     WGL_CMD_CC(44)
#define WGL_CMD_CC_CLEAR_PARAG        WGL_CMD_CC(46)
#define WGL_CMD_CC_CLEAR_ROW          WGL_CMD_CC(48) /* 16-bit row */
#define WGL_CMD_CC_CLEAR_TO_EOP       WGL_CMD_CC(50)
#define WGL_CMD_CC_SET_SMOOTH_SCRL    WGL_CMD_CC(52) /* 8-bit on */
#define WGL_CMD_CC_SET_ROW_LIMIT      WGL_CMD_CC(53) /* 8-bit mode 0..4 */
#define WGL_CMD_CC_GET_PARAG_NUM      WGL_CMD_CC(54) /* out uint16_t * */
#define WGL_CMD_CC_GET_ROW_NUM        WGL_CMD_CC(55) /* out uint16_t * */
#define WGL_CMD_CC_GET_ROW_LEN        WGL_CMD_CC(56) /* 16-bit row, out uint16_t * */
#define WGL_CMD_CC_GET_TOP_ROW        WGL_CMD_CC(57) /* out uint16_t * */
#define WGL_CMD_CC_GET_ZERO           WGL_CMD_CC(58) /* out uint16_t * */
#define WGL_CMD_CC_CLEAR_QUEUE        WGL_CMD_CC(59)
#define WGL_CMD_CC_LAST               WGL_CMD_CC(59)

/* Payload limit of a queued command: text commands take at most 63 units. */
#define WGL_CC_PAYLOAD_MAX ((uint32_t)126)

/* Pen location (commands 16 and 17). */
typedef struct _WGL_CC_PEN_LOC_T {
    uint16_t ui2_row;
    uint16_t ui2_col;
} WGL_CC_PEN_LOC_T;

/* Create parameter of a caption widget (WGL_CREATE_INFO_T's z_create_param
 * points to it). The definition's flags must hold WGL_CC_INFO_FLAG_WIN_ATTR,
 * _PEN_FONT and _PEN_COLOR, with a standard other than 3. */
typedef struct _WGL_CC_CREATE_INFO_T {
    WGL_CC_OVRD_ATTR_T t_ovrd; /* applied last */
    uint32_t ui4_font_style_id;
    uint16_t ui2_max_width; /* capped at the core's maximum */
    uint16_t ui2_max_height;
    uint32_t ui4_stored_1; /* reported by command 35 */
    uint32_t ui4_unused;
    uint32_t ui4_stored_2; /* reported by command 31 */
    uint16_t ui2_tab_size;
    WGL_CC_INFO_T t_info;
} WGL_CC_CREATE_INFO_T;

/* Fixed-width metrics of a font style for the pen sizes 0, 1, 2. */
typedef struct _WGL_CC_FONT_METRIC_T {
    uint16_t ui2_trim_top;
    uint16_t ui2_trim_bottom;
    uint16_t ui2_fixed_width;
} WGL_CC_FONT_METRIC_T;
typedef struct _WGL_CC_FONT_STYLE_T {
    uint32_t ui4_style_id; /* 0 ends a list */
    WGL_CC_FONT_METRIC_T at_size[3];
} WGL_CC_FONT_STYLE_T;
/* A font family: its name (32 bytes, a NUL within them optional) and its
 * styles. A list ends with an empty name and a null style list. */
typedef struct _WGL_CC_FONT_FAMILY_T {
    char s_font_name[WGL_CC_FONT_NAME_LEN];
    const WGL_CC_FONT_STYLE_T *pt_styles;
} WGL_CC_FONT_FAMILY_T;

/* x_wgl_cc_init: what to register, and the init record. */
#define WGL_CC_INIT_WIDGET        ((uint32_t)0x1)  /* widget type 972 */
#define WGL_CC_INIT_CONTENT       ((uint32_t)0x2)  /* content type 3585 */
#define WGL_CC_INIT_FLAG_REQUIRED ((uint32_t)0x19) /* bits 0, 3 and 4 must be set */
#define WGL_CC_INIT_FLAG_POOL     ((uint32_t)0x20) /* the caption surface pool */
#define WGL_CC_INIT_FLAG_LIMIT    ((uint32_t)0x40) /* every flag lies below */
typedef struct _WGL_CC_INIT_T {
    uint32_t ui4_flags;
    const WGL_CC_FONT_FAMILY_T *pt_families; /* or NULL */
    uint8_t aui1_unused[12];
    uint32_t ui4_max_width;
    uint32_t ui4_max_height;
    GL_COLORMODE_T e_clr_mode; /* of the caption surfaces */
} WGL_CC_INIT_T;

/* Once, before any caption widget: registrations (ui4_what), the instance
 * partition "cobj", the document's partitions, the core (thread, queue,
 * pool) and the font registration table. -1 for bad flags; a later failure
 * is returned as it comes and leaves the steps before it done. */
TVMW_API int32_t x_wgl_cc_init(uint32_t ui4_what, const WGL_CC_INIT_T *pt_init);

/* The default content's record partition "cccntdef" (40 records of 780
 * bytes, taken from the heap once; later calls answer 0). x_wgl_cc_init
 * calls it when it registers the content type; a host that registers the
 * content itself calls it first. 0, or -5 (WGLR_OUT_OF_MEMORY) when the heap
 * or the partition fails, the memory given back. */
TVMW_API int32_t x_wgl_cc_cnt_def_init(void);

/* The caption core's thread "cccore_thread", for the test kit's fences
 * (x_wgl_test_cc_*): holding the next message it takes, or let go, and waited for
 * until it has served its queue to the end and waits on it empty (0, or -9
 * after the time-out or when its message was cleared from the queue; -5
 * without memory; -8 on "cccore_thread" itself, a procedure it runs among it,
 * where the sync would wait for itself); the thread's handle. */
TVMW_API int32_t wgl_cccore_pause(BOOL_T b_pause);
TVMW_API int32_t wgl_cccore_sync(uint32_t ui4_timeout_ms);
TVMW_API HANDLE_T wgl_cccore_thread(void);

TVMW_EXTERN_C_END

#endif /* X_WGL_CC_H */
