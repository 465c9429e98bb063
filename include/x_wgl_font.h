/* Widget fonts: the shared font handle manager, font handle lists with
 * fixed-width font registrations, text box fitting and line breaking, and
 * the size of a string as it is drawn. */
#ifndef X_WGL_FONT_H
#define X_WGL_FONT_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

#define WGL_MAX_FONT_NAME 32

/* A font description. Two are the same font when size code, style, charmap,
 * fixed advance and name are equal, and for size code 3 the custom size. */
typedef struct _WGL_FONT_INFO_T {
    uint32_t e_font_size; /* FE_FNT_SIZE_*: 0-3 */
    uint32_t e_font_style;
    uint32_t e_cmap;
    char s_font_name[WGL_MAX_FONT_NAME]; /* empty: the default font */
    int16_t i2_fixed_advance;            /* applied by the handle's users; 0 proportional */
    uint8_t ui1_custom_size;             /* pixels, for size code 3 */
} WGL_FONT_INFO_T;

/* Per-handle attributes of a font variant. */
typedef struct _WGL_FONT_ATTR_T {
    uint16_t ui2_uniform_width;
    uint16_t ui2_unrecog_char;
} WGL_FONT_ATTR_T;

#define WGL_FONT_ATTR_UNIFORM_WIDTH ((uint32_t)0x1)
#define WGL_FONT_ATTR_UNRECOG_CHAR  ((uint32_t)0x2)

/* The font handle manager. A handle from wgl_font_create carries one
 * reference for the caller; at most 65535 references per handle. */
TVMW_API int32_t wgl_font_init(uint32_t ui4_nodes_per_block);
TVMW_API int32_t wgl_font_deinit(void);
TVMW_API int32_t wgl_font_create(const WGL_FONT_INFO_T *pt_info, HANDLE_T *ph_font);
TVMW_API int32_t wgl_font_free(HANDLE_T h_font);
TVMW_API int32_t wgl_font_change_attr(HANDLE_T *ph_font, const WGL_FONT_ATTR_T *pt_attr, uint32_t ui4_flags);

/* A fixed-width font registration (the application's table is an array). */
typedef struct _WGL_MSFS_FONT_REG_INFO_T {
    char s_font_name[WGL_MAX_FONT_NAME];
    uint32_t e_font_size;
    uint16_t ui2_trim_top; /* pixels a row of this font gives up above and below */
    uint16_t ui2_trim_bottom;
    uint16_t ui2_fixed_width;
} WGL_MSFS_FONT_REG_INFO_T;

/* A font handle list, placed and owned by its widget. */
typedef struct _WGL_FRLM_NODE_T WGL_FRLM_NODE_T;
typedef struct _WGL_FRLM_T {
    uint16_t ui2_num;
    WGL_FRLM_NODE_T *pt_head;
    uint16_t ui2_reg_num;
    const WGL_MSFS_FONT_REG_INFO_T *pt_reg_tbl;
} WGL_FRLM_T;

/* Record whose first word receives the handle (wgl_frlm_set_handle_by_info). */
typedef struct _WGL_FRLM_HANDLE_T {
    HANDLE_T h_font;
} WGL_FRLM_HANDLE_T;

TVMW_API void wgl_frlm_init(WGL_FRLM_T *pt_list);
TVMW_API void wgl_frlm_destroy(WGL_FRLM_T *pt_list);
TVMW_API int32_t wgl_frlm_get_handle_by_info(WGL_FRLM_T *pt_list, const WGL_FONT_INFO_T *pt_info, HANDLE_T *ph_font);
TVMW_API int32_t wgl_frlm_set_handle_by_info(WGL_FRLM_T *pt_list, const WGL_FONT_INFO_T *pt_info,
                                             WGL_FRLM_HANDLE_T *pt_out);
TVMW_API int32_t wgl_frlm_get_info(const WGL_FRLM_T *pt_list, HANDLE_T h_font, WGL_FONT_INFO_T *pt_info);
TVMW_API int32_t wgl_frlm_get_space_width(const WGL_FRLM_T *pt_list, HANDLE_T h_font, int32_t *pi4_width);
TVMW_API uint16_t wgl_frlm_get_max_font_height(const WGL_FRLM_T *pt_list);
TVMW_API void wgl_frlm_get_font_reg_table(const WGL_FRLM_T *pt_list, const WGL_MSFS_FONT_REG_INFO_T **ppt_tbl,
                                          uint16_t *pui2_num);
TVMW_API void wgl_frlm_set_font_reg_table(WGL_FRLM_T *pt_list, const WGL_MSFS_FONT_REG_INFO_T *pt_tbl,
                                          uint16_t ui2_num);
TVMW_API int32_t wgl_frlm_change_font_attr(WGL_FRLM_T *pt_list, HANDLE_T *ph_font, const WGL_FONT_ATTR_T *pt_attr,
                                           uint32_t ui4_flags);

/* Fixed-width fonts. */
TVMW_API int32_t wgl_msfs_create_font(const WGL_FONT_INFO_T *pt_info, const WGL_MSFS_FONT_REG_INFO_T *pt_tbl,
                                      uint16_t ui2_num, HANDLE_T *ph_font);
TVMW_API int32_t wgl_msfs_update_font_reg_tbl(HANDLE_T h_font, const WGL_MSFS_FONT_REG_INFO_T *pt_tbl,
                                              uint16_t ui2_num);
TVMW_API int32_t wgl_msfs_get_font_reg_info(HANDLE_T h_font, const WGL_MSFS_FONT_REG_INFO_T **ppt_info);
TVMW_API uint16_t wgl_msfs_get_ms_font_w(HANDLE_T h_font);
TVMW_API BOOL_T wgl_msfs_has_kerning(HANDLE_T h_font);
TVMW_API int32_t wgl_msfs_get_max_advance(HANDLE_T h_font, int16_t *pi2_x, int16_t *pi2_y);
TVMW_API int32_t wgl_msfs_get_glyph_advance(HANDLE_T h_font, UTF16_T w2_char, const UTF16_T *w2s_special,
                                            uint16_t ui2_special_num, uint16_t ui2_special_width, int32_t *pi4_x,
                                            int32_t *pi4_y);
TVMW_API int32_t wgl_msfs_get_chars_width(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count,
                                          const UTF16_T *w2s_special, uint16_t ui2_special_num,
                                          uint16_t ui2_special_width, int32_t *pi4_width);
TVMW_API int32_t wgl_msfs_get_max_char_in_box(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count,
                                              BOOL_T b_limit, int32_t i4_box_w, const UTF16_T *w2s_break,
                                              const UTF16_T *w2s_special, uint16_t ui2_special_num,
                                              uint16_t ui2_special_width, const UTF16_T **ppw2s_next,
                                              uint32_t *pui4_count, int32_t *pi4_width);

/* Text box fitting. Outputs: the first character not taken (null when none
 * is taken or none remains, see each call), the number taken, their width.
 * Special characters count with the special width inside a line; a count
 * without an array is refused. */
TVMW_API int32_t wgl_get_max_char_in_box_ex(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count, BOOL_T b_limit,
                                            int32_t i4_box_w, const UTF16_T *w2s_break, const UTF16_T *w2s_special,
                                            uint16_t ui2_special_num, uint16_t ui2_special_width,
                                            uint8_t ui1_simple_break, const UTF16_T **ppw2s_next, uint32_t *pui4_count,
                                            int32_t *pi4_width);
TVMW_API int32_t x_wgl_get_max_char_in_box_ex(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count,
                                              BOOL_T b_limit, int32_t i4_box_w, const UTF16_T *w2s_break,
                                              const UTF16_T *w2s_special, uint16_t ui2_special_num,
                                              uint16_t ui2_special_width, uint8_t ui1_simple_break,
                                              const UTF16_T **ppw2s_next, uint32_t *pui4_count, int32_t *pi4_width);
TVMW_API int32_t wgl_get_max_char_in_box(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count, BOOL_T b_limit,
                                         int32_t i4_box_w, const UTF16_T *w2s_break, const UTF16_T **ppw2s_next,
                                         uint32_t *pui4_count, int32_t *pi4_width);
TVMW_API int32_t wgl_get_max_char_in_box_cc(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count, BOOL_T b_limit,
                                            int32_t i4_box_w, const UTF16_T *w2s_break, const UTF16_T *w2s_special,
                                            uint16_t ui2_special_num, uint16_t ui2_special_width,
                                            uint8_t ui1_simple_break, const UTF16_T **ppw2s_next, uint32_t *pui4_count,
                                            int32_t *pi4_width);
TVMW_API int32_t wgl_get_max_char_in_box_for_arab(uint32_t ui4_total, HANDLE_T h_font, const UTF16_T *pw2_last,
                                                  uint32_t ui4_count, uint32_t ui4_unused, int32_t i4_box_w,
                                                  const UTF16_T *w2s_break, const UTF16_T *w2s_special,
                                                  uint16_t ui2_special_num, uint16_t ui2_special_width,
                                                  uint8_t ui1_simple_break, const UTF16_T **ppw2s_next,
                                                  uint32_t *pui4_count, int32_t *pi4_width);
TVMW_API int32_t wgl_rget_max_char_in_box(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count, BOOL_T b_limit,
                                          int32_t i4_box_w, const UTF16_T *w2s_break, const UTF16_T **ppw2s_prev,
                                          uint32_t *pui4_count, int32_t *pi4_width);

typedef struct _WGL_BREAK_LINE_INFO_T {
    HANDLE_T h_font;
    const UTF16_T *w2s_text;
    const UTF16_T *w2s_break;
    const UTF16_T *w2s_special;
    uint32_t ui4_text_len;
    int32_t i4_box_w;
    uint16_t ui2_stop_char;
    uint16_t ui2_special_num;
    uint16_t ui2_special_width;
    uint8_t ui1_simple_break;
} WGL_BREAK_LINE_INFO_T;

typedef struct _WGL_BREAK_LINE_RESULT_T {
    const UTF16_T *w2s_next_line; /* null at the end of the text */
    uint16_t ui2_char_num;
    uint16_t ui2_width;
} WGL_BREAK_LINE_RESULT_T;

TVMW_API int32_t wgl_get_break_line_pos(const WGL_BREAK_LINE_INFO_T *pt_info, uint16_t *pui2_stop_pos,
                                        WGL_BREAK_LINE_RESULT_T *pt_result);
TVMW_API int32_t wgl_get_break_line_pos_for_arab(const UTF16_T *pw2_last, const WGL_BREAK_LINE_INFO_T *pt_info,
                                                 uint16_t *pui2_stop_pos, WGL_BREAK_LINE_RESULT_T *pt_result);

/* Width and height of a string as drawn: Arabic text is measured in its
 * visual, shaped form. */
TVMW_API int32_t x_wgl_get_string_size(HANDLE_T h_font, const UTF16_T *w2s_str, int32_t i4_length, int32_t *pi4_width,
                                       int32_t *pi4_height);

TVMW_EXTERN_C_END

#endif /* X_WGL_FONT_H */
