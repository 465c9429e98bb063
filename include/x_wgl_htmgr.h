/* The formatted-text document: one text buffer of UTF-16 units split into
 * ranges, and the records the formatted-text view and the caption widgets
 * read field by field. */
#ifndef X_WGL_HTMGR_H
#define X_WGL_HTMGR_H

#include "u_common.h"
#include "x_gl.h"
#include "x_uc_str.h" /* the break, transparent, skipped and zero-width character tables */

TVMW_EXTERN_C_BEGIN

/* Results of the document and of its text buffer. */
#define HTMGRR_OK         ((int32_t)0)
#define HTMGRR_INV_ARG    ((int32_t)-1101)
#define HTMGRR_NO_ROOM    ((int32_t)-1102)
#define HTMGRR_INTERNAL   ((int32_t)-1103)
#define HTMGRR_OUT_OF_MEM ((int32_t)-1104)

/* The text buffer. */
#define WGL_TBM_NULL_IDX   ((uint16_t)0xF007) /* start and end of an empty range */
#define WGL_TBM_NO_INS_IDX ((uint16_t)0xF00D) /* no insertion point: written text only overwrites */
#define WGL_TBM_MAX_LEN    ((uint16_t)61440)  /* the buffer never holds more units */
#define WGL_TBM_GROW_STEP  ((uint16_t)2048)   /* initial capacity and growth step */

/* One range of the buffer, embedded in its owner (a section). */
typedef struct _WGL_TBM_TEXT_RANGE_T {
    uint16_t ui2_start; /* first unit; WGL_TBM_NULL_IDX when empty */
    uint16_t ui2_end;   /* last unit, inclusive; WGL_TBM_NULL_IDX when empty */
    struct _WGL_TBM_TEXT_RANGE_T *pt_next;
    struct _WGL_TBM_TEXT_RANGE_T *pt_prev;
} WGL_TBM_TEXT_RANGE_T;

/* The buffer, embedded in the document. Ranges lie in the list in the order
 * of their units in the array, without gaps, the first at index 0. */
typedef struct _WGL_TBM_T {
    UTF16_T *pw2s_buf; /* not NUL-terminated */
    uint16_t ui2_capacity;
    uint16_t ui2_len; /* the end of the last non-empty range plus one */
    WGL_TBM_TEXT_RANGE_T t_head;
} WGL_TBM_T;

/* Section kinds and the one unit each non-text kind holds in the buffer. */
#define WGL_HTMGR_SEC_TYPE_TEXT       ((uint32_t)0) /* its text */
#define WGL_HTMGR_SEC_TYPE_PARAG_MARK ((uint32_t)1) /* "\n" */
#define WGL_HTMGR_SEC_TYPE_TAB        ((uint32_t)2) /* U+0009 */
#define WGL_HTMGR_SEC_TYPE_EMPTY_TEXT ((uint32_t)3) /* U+0001, no width */
#define WGL_HTMGR_SEC_TYPE_IMAGE      ((uint32_t)4) /* U+0002 */

/* Justification; 3 is laid out as 0, any other value puts rows at x 0. */
#define WGL_HTMGR_JUSTIF_LEFT   ((uint32_t)0)
#define WGL_HTMGR_JUSTIF_RIGHT  ((uint32_t)1)
#define WGL_HTMGR_JUSTIF_CENTER ((uint32_t)2)

/* Document flags. */
#define WGL_HTMGR_FLAG_NO_WRAP     ((uint32_t)0x1) /* rows are not wrapped */
#define WGL_HTMGR_FLAG_KEEP_SECS   ((uint32_t)0x2) /* equal neighbouring text sections stay apart */
#define WGL_HTMGR_FLAG_JUSTIF_OVRD ((uint32_t)0x4) /* ui4_ovrd_justif replaces every paragraph's */

/* Defaults given to wgl_htmgr_init. */
typedef struct _WGL_HTMGR_DEF_ATTRS_T {
    int32_t i4_vp_width;
    int16_t i2_tab_size; /* tab stops every this many space widths */
    uint32_t ui4_justif;
    uint16_t ui2_indent_spaces;
    uint8_t b_word_wrap;
    uint8_t b_keep_secs;
    GL_COLORMODE_T e_clr_mode;
    HANDLE_T h_font;
    uint8_t ui1_font_attr;
    GL_COLOR_T t_clr_text;
    GL_COLOR_T t_clr_bk;
    GL_COLOR_T t_clr_edge;
    uint8_t ui1_clr_flag1;
    uint8_t ui1_clr_flag2;
} WGL_HTMGR_DEF_ATTRS_T;

/* Attributes of the pen and of every text section. */
typedef struct _WGL_HTMGR_TEXT_ATTR_T {
    HANDLE_T h_font;
    uint32_t ui4_v_anchor; /* 0..2, for the painters */
    uint8_t ui1_font_attr;
    GL_COLOR_T t_clr_text;
    GL_COLOR_T t_clr_bk;
    GL_COLOR_T t_clr_edge;
    uint8_t ui1_clr_flag1;
    uint8_t ui1_clr_flag2;
} WGL_HTMGR_TEXT_ATTR_T;

typedef struct _WGL_HTMGR_PEN_FONT_T {
    HANDLE_T h_font;
    uint8_t ui1_font_attr;
} WGL_HTMGR_PEN_FONT_T;

typedef struct _WGL_HTMGR_PEN_COLOR_T {
    GL_COLOR_T t_clr_text;
    GL_COLOR_T t_clr_bk;
    GL_COLOR_T t_clr_edge;
    uint8_t ui1_clr_flag1;
    uint8_t ui1_clr_flag2;
} WGL_HTMGR_PEN_COLOR_T;

/* A document-wide font override: mask bit 0 everything, 1 name, 2 size,
 * 3 style, 4 edge effect; 0 no override. */
#define WGL_HTMGR_OVRD_NAME_LEN 32
typedef struct _WGL_HTMGR_OVERRIDE_FONT_T {
    uint32_t ui4_mask;
    char s_name[WGL_HTMGR_OVRD_NAME_LEN]; /* may fill all 32 bytes */
    uint32_t ui4_size;
    uint32_t ui4_style;
    uint8_t ui1_edge_type; /* 1..6 */
} WGL_HTMGR_OVERRIDE_FONT_T;

/* Vertical spacing of a paragraph; only the painters use it. */
typedef struct _WGL_HTMGR_PARAG_GAP_T {
    uint16_t ui2_above;
    uint16_t ui2_below;
    int32_t i4_row_above;
    int32_t i4_row_below;
} WGL_HTMGR_PARAG_GAP_T;

typedef struct _WGL_HTMGR_IMG_INFO_T {
    HANDLE_T h_img_tpl;
    uint32_t ui4_v_anchor;
    uint16_t ui2_margin_left;
    uint16_t ui2_margin_top;
    uint16_t ui2_margin_right;
    uint16_t ui2_margin_bottom;
} WGL_HTMGR_IMG_INFO_T;

typedef struct _WGL_HTMGR_PARAG_LOCATION_T {
    uint16_t ui2_parag;
    uint16_t ui2_col;
} WGL_HTMGR_PARAG_LOCATION_T;

/* Masked layout attributes. */
#define WGL_HTMGR_ATTR_VP_WIDTH  ((uint16_t)0x01)
#define WGL_HTMGR_ATTR_TAB_SIZE  ((uint16_t)0x02)
#define WGL_HTMGR_ATTR_JUSTIF    ((uint16_t)0x04)
#define WGL_HTMGR_ATTR_INDENT    ((uint16_t)0x08)
#define WGL_HTMGR_ATTR_WORD_WRAP ((uint16_t)0x10)
typedef struct _WGL_HTMGR_ATTR_T {
    uint16_t ui2_mask;
    int32_t i4_vp_width;
    int16_t i2_tab_size;
    uint32_t ui4_justif;
    uint16_t ui2_indent_spaces;
    uint8_t b_word_wrap;
} WGL_HTMGR_ATTR_T;

struct _WGL_HTMGR_ROW_T;
struct _WGL_HTMGR_SEC_T;

typedef struct _WGL_HTMGR_PARAG_T {
    uint16_t ui2_indent; /* first-row indent in pixels */
    uint32_t ui4_justif;
    WGL_HTMGR_PARAG_GAP_T t_gap;
    struct _WGL_HTMGR_ROW_T *pt_first_row;
    struct _WGL_HTMGR_ROW_T *pt_last_row; /* the row of its paragraph mark */
    struct _WGL_HTMGR_PARAG_T *pt_prev;
    struct _WGL_HTMGR_PARAG_T *pt_next;
} WGL_HTMGR_PARAG_T;

/* One laid-out row, read field by field by the painters. */
typedef struct _WGL_HTMGR_ROW_T {
    struct _WGL_HTMGR_SEC_T *pt_first_sec;
    uint16_t ui2_start_off;
    struct _WGL_HTMGR_SEC_T *pt_last_sec;
    uint16_t ui2_end_off; /* inclusive */
    uint16_t ui2_height;
    uint16_t ui2_descent;
    uint16_t ui2_first_width;
    int32_t i4_x;
    uint8_t ui1_repaint1; /* set when the row is made; each painter clears its own */
    uint8_t ui1_repaint2;
    uint32_t b_img_tallest; /* 1: pv_tallest is the image section */
    void *pv_tallest;       /* the tallest item: an effective font handle (as a value) or a section */
    WGL_HTMGR_PARAG_T *pt_parag;
    struct _WGL_HTMGR_ROW_T *pt_prev;
    struct _WGL_HTMGR_ROW_T *pt_next;
} WGL_HTMGR_ROW_T;

typedef struct _WGL_HTMGR_SEC_TEXT_T {
    WGL_HTMGR_TEXT_ATTR_T t_attr;
    HANDLE_T h_eff_font; /* t_attr.h_font after the override */
    uint16_t ui2_width;  /* width of its part on the row of its first unit */
    uint16_t ui2_font_height;
    uint16_t ui2_trim_height;
} WGL_HTMGR_SEC_TEXT_T;

typedef struct _WGL_HTMGR_SEC_MARK_T {
    HANDLE_T h_font; /* of the paragraph the mark ends */
    HANDLE_T h_eff_font;
    uint32_t ui4_justif; /* justification, indent and gap of the paragraph that follows */
    uint16_t ui2_indent;
    WGL_HTMGR_PARAG_GAP_T t_gap;
} WGL_HTMGR_SEC_MARK_T;

typedef struct _WGL_HTMGR_SEC_TAB_T {
    HANDLE_T h_font;
    HANDLE_T h_eff_font;
    uint16_t ui2_tab_width;
} WGL_HTMGR_SEC_TAB_T;

typedef struct _WGL_HTMGR_SEC_IMG_T {
    WGL_HTMGR_IMG_INFO_T t_img;
    uint16_t ui2_width;  /* image width plus left and right margins */
    uint16_t ui2_height; /* image height plus top and bottom margins */
} WGL_HTMGR_SEC_IMG_T;

typedef struct _WGL_HTMGR_SEC_T {
    uint32_t e_type; /* WGL_HTMGR_SEC_TYPE_* */
    WGL_TBM_TEXT_RANGE_T t_range;
    union {
        WGL_HTMGR_SEC_TEXT_T t_text; /* text and emptied text */
        WGL_HTMGR_SEC_MARK_T t_mark;
        WGL_HTMGR_SEC_TAB_T t_tab;
        WGL_HTMGR_SEC_IMG_T t_img;
    } u;
    struct _WGL_HTMGR_SEC_T *pt_next;
    struct _WGL_HTMGR_SEC_T *pt_prev;
} WGL_HTMGR_SEC_T;

struct _WGL_FRLM_T;

/* The document, embedded in its owner's record. Not locked: its owner calls
 * it from one thread at a time. */
typedef struct _WGL_HTMGR_T {
    uint32_t ui4_flags;
    int32_t i4_vp_width;
    int16_t i2_tab_size;
    GL_COLORMODE_T e_clr_mode;
    WGL_HTMGR_DEF_ATTRS_T t_def_attrs; /* what wgl_htmgr_reset restores */
    HANDLE_T h_eff_font;               /* the pen font after the override */
    WGL_HTMGR_OVERRIDE_FONT_T t_ovrd_font;
    uint32_t ui4_ovrd_justif;
    uint32_t ui4_justif; /* given to paragraphs made from now on */
    uint16_t ui2_indent;
    uint16_t ui2_indent_spaces;
    WGL_HTMGR_PARAG_GAP_T t_gap;
    WGL_HTMGR_TEXT_ATTR_T t_pen_attr;
    WGL_TBM_T t_tbm;
    struct _WGL_FRLM_T *pt_frlm;
    WGL_HTMGR_PARAG_T t_parag_head;
    WGL_HTMGR_ROW_T t_row_head;
    WGL_HTMGR_SEC_T t_sec_head; /* a mark on unit 0; carries the first paragraph's layout */
    uint16_t ui2_row_num;       /* rows after the head row */
    WGL_HTMGR_PARAG_T *pt_pen_parag;
    WGL_HTMGR_ROW_T *pt_pen_row;
    WGL_HTMGR_SEC_T *pt_pen_sec;
    uint16_t ui2_pen_off; /* the pen stands before this unit of pt_pen_sec */
} WGL_HTMGR_T;

/* The record partitions of the caption widgets; once per process. */
TVMW_API int32_t x_wgl_htmgr_init(void);
TVMW_API int32_t wgl_htmgr_cli_init(void);

TVMW_API int32_t wgl_htmgr_init(WGL_HTMGR_T *pt_doc, struct _WGL_FRLM_T *pt_frlm, const WGL_HTMGR_DEF_ATTRS_T *pt_def);
TVMW_API void wgl_htmgr_destroy(WGL_HTMGR_T *pt_doc);
TVMW_API int32_t wgl_htmgr_del_all(WGL_HTMGR_T *pt_doc);
TVMW_API void wgl_htmgr_get_def_attrs(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_DEF_ATTRS_T *pt_def);
TVMW_API void wgl_htmgr_set_def_vp_width(WGL_HTMGR_T *pt_doc, int32_t i4_width);
/* Lays every row out again and rebuilds the paragraphs. */
TVMW_API int32_t wgl_htmgr_rebuild(WGL_HTMGR_T *pt_doc);

/* Writing at the pen: text and tabs overwrite up to the paragraph's mark and
 * are inserted before it; a paragraph break is inserted at the pen. */
TVMW_API int32_t wgl_htmgr_write_text(WGL_HTMGR_T *pt_doc, const UTF16_T *w2s_text, uint16_t ui2_count);
TVMW_API int32_t wgl_htmgr_write_tab(WGL_HTMGR_T *pt_doc);
TVMW_API int32_t wgl_htmgr_insert_cr(WGL_HTMGR_T *pt_doc);
/* Appends at the document's end (the pen on the final mark), images and a
 * section's text. */
TVMW_API int32_t wgl_htmgr_append_image(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_IMG_INFO_T *pt_info, uint16_t *pui2_index);
TVMW_API int32_t wgl_htmgr_sec_set_img_info(WGL_HTMGR_T *pt_doc, uint16_t ui2_index,
                                            const WGL_HTMGR_IMG_INFO_T *pt_info);
TVMW_API int32_t wgl_htmgr_quick_append_text(WGL_HTMGR_T *pt_doc, WGL_HTMGR_SEC_T *pt_sec, const UTF16_T *w2s_text,
                                             uint16_t ui2_count);
TVMW_API int32_t wgl_htmgr_append_text_sec(WGL_HTMGR_T *pt_doc, const UTF16_T *w2s_text, uint16_t ui2_count,
                                           const WGL_HTMGR_TEXT_ATTR_T *pt_attr, uint16_t *pui2_index);
TVMW_API int32_t wgl_htmgr_sec_set_text(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, const UTF16_T *w2s_text,
                                        uint16_t ui2_count);

/* Queries and section accessors (no relayout). */
TVMW_API uint16_t wgl_htmgr_get_paragraph_num(const WGL_HTMGR_T *pt_doc);
TVMW_API WGL_HTMGR_ROW_T *wgl_htmgr_get_last_row(WGL_HTMGR_T *pt_doc, uint16_t *pui2_count);
TVMW_API int32_t wgl_htmgr_get_row_info(WGL_HTMGR_T *pt_doc, uint16_t ui2_row, WGL_HTMGR_ROW_T **ppt_row);
TVMW_API int32_t wgl_htmgr_get_row_length(WGL_HTMGR_T *pt_doc, uint16_t ui2_row, uint16_t *pui2_len);
TVMW_API int32_t wgl_htmgr_get_sec_id(const WGL_HTMGR_T *pt_doc, const WGL_HTMGR_SEC_T *pt_sec, uint16_t *pui2_index);
TVMW_API int32_t wgl_htmgr_get_line_range_by_sec_range(WGL_HTMGR_T *pt_doc, uint16_t ui2_first, uint16_t ui2_last,
                                                       uint16_t *pui2_first_row, uint16_t *pui2_last_row);
TVMW_API int32_t wgl_htmgr_find_info_from_cursor(WGL_HTMGR_T *pt_doc, int32_t i4_delta, WGL_HTMGR_ROW_T **ppt_row,
                                                 WGL_HTMGR_SEC_T **ppt_sec, uint16_t *pui2_off);
TVMW_API UTF16_T *wgl_htmgr_get_text(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_SEC_T *pt_sec, uint16_t ui2_off);
TVMW_API int32_t wgl_htmgr_check_current_parag_empty(const WGL_HTMGR_T *pt_doc, uint32_t ui4_mode, BOOL_T *pb_empty);
TVMW_API int32_t wgl_htmgr_check_parag_empty(const WGL_HTMGR_T *pt_doc, uint16_t ui2_index, uint32_t ui4_mode,
                                             BOOL_T *pb_empty);
TVMW_API int32_t wgl_htmgr_get_parag_first_text_sec_attr(const WGL_HTMGR_T *pt_doc, uint16_t ui2_index,
                                                         WGL_HTMGR_TEXT_ATTR_T *pt_attr);
TVMW_API int32_t wgl_htmgr_sec_get_color_text(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, GL_COLOR_T *pt_clr);
TVMW_API int32_t wgl_htmgr_sec_set_color_text(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, const GL_COLOR_T *pt_clr);
TVMW_API int32_t wgl_htmgr_sec_get_color_text_bk(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, GL_COLOR_T *pt_clr);
TVMW_API int32_t wgl_htmgr_sec_set_color_text_bk(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, const GL_COLOR_T *pt_clr);
TVMW_API int32_t wgl_htmgr_sec_get_v_anchor(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, uint32_t *pui4_anchor);
TVMW_API int32_t wgl_htmgr_sec_set_v_anchor(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, uint32_t ui4_anchor);
TVMW_API int32_t wgl_htmgr_sec_get_font(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, HANDLE_T *ph_font);
TVMW_API int32_t wgl_htmgr_sec_get_img_info(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, WGL_HTMGR_IMG_INFO_T *pt_info);
TVMW_API int32_t wgl_htmgr_sec_get_text(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, UTF16_T *pw2s_buf, uint16_t ui2_size,
                                        uint16_t *pui2_len);
TVMW_API BOOL_T wgl_htmgr_is_text_sec_attr_same_with_pen_attr(const WGL_HTMGR_T *pt_doc, const WGL_HTMGR_SEC_T *pt_sec);

/* Deleting. */
TVMW_API int32_t wgl_htmgr_backspace(WGL_HTMGR_T *pt_doc);
TVMW_API int32_t wgl_htmgr_backspace_keep_in_parag(WGL_HTMGR_T *pt_doc);
TVMW_API int32_t wgl_htmgr_backspace_skip_empty_parag(WGL_HTMGR_T *pt_doc);
TVMW_API int32_t wgl_htmgr_clear_row(WGL_HTMGR_T *pt_doc, uint16_t ui2_row);
TVMW_API int32_t wgl_htmgr_del_row(WGL_HTMGR_T *pt_doc, uint16_t ui2_row);
TVMW_API int32_t wgl_htmgr_clear_current_paragraph(WGL_HTMGR_T *pt_doc);
TVMW_API int32_t wgl_htmgr_clear_paragraph(WGL_HTMGR_T *pt_doc, uint16_t ui2_index);
TVMW_API int32_t wgl_htmgr_clear_to_eop(WGL_HTMGR_T *pt_doc);
TVMW_API int32_t wgl_htmgr_del_paragraph(WGL_HTMGR_T *pt_doc, uint16_t ui2_index);
TVMW_API int32_t wgl_htmgr_del_paragraphs_before_row_index(WGL_HTMGR_T *pt_doc, uint16_t ui2_row, uint16_t *pui2_new);

/* Restyling and layout attributes. */
TVMW_API int32_t wgl_htmgr_reset(WGL_HTMGR_T *pt_doc);
TVMW_API void wgl_htmgr_get_pen_font(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_PEN_FONT_T *pt_font);
TVMW_API int32_t wgl_htmgr_set_pen_font(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_PEN_FONT_T *pt_font);
TVMW_API void wgl_htmgr_get_pen_color(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_PEN_COLOR_T *pt_color);
TVMW_API void wgl_htmgr_set_pen_color(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_PEN_COLOR_T *pt_color);
TVMW_API int32_t wgl_htmgr_text_sec_update_attr(WGL_HTMGR_T *pt_doc, WGL_HTMGR_SEC_T *pt_sec,
                                                const WGL_HTMGR_TEXT_ATTR_T *pt_attr);
TVMW_API int32_t wgl_htmgr_sec_set_font(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, HANDLE_T h_font);
TVMW_API int32_t wgl_htmgr_override_font(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_OVERRIDE_FONT_T *pt_ovrd);
TVMW_API void wgl_htmgr_get_overridden_font_info(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_OVERRIDE_FONT_T *pt_ovrd);
TVMW_API int32_t wgl_htmgr_override_justif_type(WGL_HTMGR_T *pt_doc, BOOL_T b_flag, uint32_t ui4_justif);
TVMW_API int32_t wgl_htmgr_set_justif_type(WGL_HTMGR_T *pt_doc, uint32_t ui4_justif);
TVMW_API int32_t wgl_htmgr_set_indent_size(WGL_HTMGR_T *pt_doc, uint16_t ui2_spaces);
TVMW_API int32_t wgl_htmgr_set_parag_gap(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_PARAG_GAP_T *pt_gap);
TVMW_API int32_t wgl_htmgr_cur_parag_get_gap(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_PARAG_GAP_T *pt_gap);
TVMW_API int32_t wgl_htmgr_set_viewport_width(WGL_HTMGR_T *pt_doc, int32_t i4_width);
TVMW_API int32_t wgl_htmgr_set_word_wrap(WGL_HTMGR_T *pt_doc, BOOL_T b_on);
TVMW_API int32_t wgl_htmgr_set_attr(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_ATTR_T *pt_attr);
TVMW_API int32_t wgl_htmgr_get_attr(const WGL_HTMGR_T *pt_doc, uint16_t ui2_mask, WGL_HTMGR_ATTR_T *pt_attr);

/* Pen movement: move and fill types. */
#define WGL_HTMGR_MOVE_FREE     ((uint32_t)1) /* across paragraphs both ways */
#define WGL_HTMGR_MOVE_IN_PARAG ((uint32_t)2) /* stops at the paragraph's first character and its mark */
#define WGL_HTMGR_PAD_SPACE     ((uint32_t)4) /* past the mark: pads with spaces */
#define WGL_HTMGR_PAD_TRANSP    ((uint32_t)5) /* ... with U+EA07 */
#define WGL_HTMGR_PAD_NULL_SP   ((uint32_t)6) /* ... with U+EA06 */

TVMW_API int32_t wgl_htmgr_move_pen(WGL_HTMGR_T *pt_doc, int32_t i4_delta, uint32_t ui4_type);
TVMW_API int32_t wgl_htmgr_move_pen_to_col(WGL_HTMGR_T *pt_doc, uint16_t ui2_col, uint32_t ui4_fill);
TVMW_API int32_t wgl_htmgr_set_pen_parag_location(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_PARAG_LOCATION_T *pt_loc,
                                                  uint32_t ui4_fill, BOOL_T *pb_added);
TVMW_API int32_t wgl_htmgr_set_pen_parag_location_from_row(WGL_HTMGR_T *pt_doc,
                                                           const WGL_HTMGR_PARAG_LOCATION_T *pt_loc, uint32_t ui4_fill,
                                                           uint16_t ui2_row, BOOL_T *pb_added);
TVMW_API int32_t wgl_htmgr_get_pen_parag_location(WGL_HTMGR_T *pt_doc, WGL_HTMGR_PARAG_LOCATION_T *pt_loc);
TVMW_API int32_t wgl_htmgr_move_pen_to_next_parag_start(WGL_HTMGR_T *pt_doc, BOOL_T *pb_added);
TVMW_API int32_t wgl_htmgr_insert_empty_parags(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, uint16_t ui2_count);
TVMW_API int32_t wgl_htmgr_curr_pen_location_get_left_char_in_parag(WGL_HTMGR_T *pt_doc, UTF16_T *pw2_char);
TVMW_API BOOL_T wgl_htmgr_is_cursor_offset_in_cursor_row(WGL_HTMGR_T *pt_doc, int32_t i4_delta);
TVMW_API WGL_HTMGR_ROW_T *wgl_htmgr_get_current_row_num(WGL_HTMGR_T *pt_doc, uint16_t *pui2_num);
TVMW_API int32_t wgl_htmgr_set_pen_v_anchor(WGL_HTMGR_T *pt_doc, uint32_t ui4_anchor);
TVMW_API int32_t wgl_htmgr_set_cur_sec_v_anchor(WGL_HTMGR_T *pt_doc, uint32_t ui4_anchor);
TVMW_API int32_t wgl_htmgr_get_pen_v_anchor(WGL_HTMGR_T *pt_doc, uint32_t *pui4_anchor);

TVMW_API int32_t wgl_htmgr_tool_get_std_space_w(const struct _WGL_FRLM_T *pt_frlm, HANDLE_T h_font);
TVMW_API uint32_t wgl_htmgr_tool_turn_on_edge_effect(uint32_t ui4_style, uint8_t ui1_edge_type);

TVMW_EXTERN_C_END

#endif /* X_WGL_HTMGR_H */
