/* Widget framework: shared tools of the widget, content and border types
 * (string objects, checks of alignments and insets, content rectangles,
 * background fills, strings through a text surface) and the process-wide
 * system resources they fall back on (system colours and images, the
 * default colour lookup table). */
#ifndef X_WGL_TOOL_H
#define X_WGL_TOOL_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"

TVMW_EXTERN_C_BEGIN

/* System resources. The host sets them during start-up; afterwards widgets
 * only read them. */
#define WGL_SYS_COLOR_COUNT 86
#define WGL_SYS_IMAGE_COUNT 72
#define WGL_SYS_CLUT_COUNT  147
TVMW_API extern GL_COLOR_T g_a_wgl_sys_color[WGL_SYS_COLOR_COUNT];
TVMW_API extern HANDLE_T g_a_wgl_sys_tpl_img[WGL_SYS_IMAGE_COUNT];
/* Bit n: usable as they are on a canvas of colour mode n. */
TVMW_API extern uint32_t g_ui4_wgl_sys_color_support_clr_modes;
TVMW_API extern uint32_t g_ui4_wgl_sys_tpl_img_support_clr_modes;

/* Start-up of the default resources, once, after wgl_init: the tables
 * cleared, the image templates ready. */
TVMW_API int32_t wgl_init_default_sys_resource_ex(const uint16_t *pui2_font_block);
TVMW_API int32_t wgl_init_default_sys_resource(void);

TVMW_API int32_t x_wgl_set_system_color(uint32_t ui4_index, const GL_COLOR_T *pt_color);
TVMW_API int32_t wgl_get_system_color(uint32_t ui4_index, const WGL_CANVAS_STATUS_T *pt_cvsst, GL_COLOR_T *pt_color);
/* h_container: a canvas or a widget, or 0 for the default canvas. */
TVMW_API int32_t x_wgl_get_system_color(uint32_t ui4_index, HANDLE_T h_container, GL_COLOR_T *pt_color);
TVMW_API int32_t wgl_custom_try_convert_sys_color(const GL_COLOR_T *pt_color, const WGL_CANVAS_STATUS_T *pt_cvsst,
                                                  GL_COLOR_T *pt_out);

TVMW_API int32_t x_wgl_set_system_image(uint32_t ui4_index, uint32_t ui4_type, const WGL_IMG_TPL_SRC_T *pt_src);
TVMW_API int32_t wgl_get_system_image(uint32_t ui4_index, const WGL_CANVAS_STATUS_T *pt_cvsst, uint32_t *pui4_type,
                                      uint32_t *pui4_width, uint32_t *pui4_height, HANDLE_T *ph_tpl);
TVMW_API int32_t x_wgl_get_system_image(uint32_t ui4_index, HANDLE_T h_container, uint32_t *pui4_type,
                                        uint32_t *pui4_width, uint32_t *pui4_height, HANDLE_T *ph_tpl);
TVMW_API int32_t wgl_custom_try_get_compatible_sys_img(uint32_t ui4_index, const WGL_CANVAS_STATUS_T *pt_cvsst,
                                                       uint32_t *pui4_type, uint32_t *pui4_width, uint32_t *pui4_height,
                                                       HANDLE_T *ph_tpl);

/* The system font: size code 2, style 1, charmap "unic" and the default
 * font until the host sets another. */
TVMW_API extern WGL_FONT_INFO_T g_t_wgl_sys_font_info;
/* A name of at most 31 characters (null: the description is cleared first). */
TVMW_API int32_t x_wgl_set_system_font(const char *ps_name, uint32_t ui4_size, uint32_t ui4_style, uint32_t ui4_cmap);
TVMW_API int32_t x_wgl_get_system_font(WGL_FONT_INFO_T *pt_info);

/* The 147 CSS3 colour keywords in alphabetical order, alpha 255: the
 * canvases' palette when the host gives none. */
TVMW_API void wgl_get_sys_clut(const GL_COLOR_T **ppt_clut, uint16_t *pui2_count);

/* Command-line hooks: the framework attaches no commands. */
TVMW_API int32_t wgl_cli_init(void);
TVMW_API int32_t wgl_cli_reg_sub_table(void);
TVMW_API int32_t wgl_sets_cli_init(void);
TVMW_API int32_t wgl_sets_cli_mode_get(void);
TVMW_API void wgl_sets_cli_mode_set(uint32_t ui4_mode);

/* Insets: left, right, top, bottom (not the rectangle's order). */
typedef struct _WGL_INSET_T {
    int32_t i4_left;
    int32_t i4_right;
    int32_t i4_top;
    int32_t i4_bottom;
} WGL_INSET_T;

/* A growable UTF-16 string with its measures cached (0: not known). Placed
 * by its user; the buffer is the string's own, the font is not. */
typedef struct _WGL_STR_T {
    HANDLE_T h_font;
    UTF16_T *w2s_text;
    uint16_t ui2_len;
    uint16_t ui2_capacity;
    uint16_t ui2_step;
    uint32_t ui4_height;
    uint32_t ui4_width;
} WGL_STR_T;

#define WGL_STR_MAX_LEN ((uint16_t)65534)

TVMW_API int32_t wgl_str_init(WGL_STR_T *pt_str, uint16_t ui2_capacity, uint16_t ui2_step, HANDLE_T h_font);
TVMW_API int32_t wgl_str_destroy(WGL_STR_T *pt_str);
TVMW_API int32_t wgl_str_set_font(WGL_STR_T *pt_str, HANDLE_T h_font);
TVMW_API int32_t wgl_str_clear_text(WGL_STR_T *pt_str);
/* At most WGL_STR_MAX_LEN characters; the text may lie in the string's own
 * buffer. */
TVMW_API int32_t wgl_str_set_text(WGL_STR_T *pt_str, const UTF16_T *w2s_text, uint16_t ui2_len);
TVMW_API int32_t wgl_str_get_width(WGL_STR_T *pt_str, int32_t *pi4_width);
TVMW_API int32_t wgl_str_get_height(WGL_STR_T *pt_str, int32_t *pi4_height);
TVMW_API int32_t wgl_str_get_width_ex(const WGL_STR_T *pt_str, HANDLE_T h_font, int32_t *pi4_width);
TVMW_API int32_t wgl_str_get_height_ex(const WGL_STR_T *pt_str, HANDLE_T h_font, int32_t *pi4_height);
/* 1 when the string's font has the description's size, style, charmap and
 * name, else 0. */
TVMW_API BOOL_T wgl_str_check_font(const WGL_STR_T *pt_str, const WGL_FONT_INFO_T *pt_info);
/* Replaces the caller's font handle by one for the new description. */
TVMW_API int32_t wgl_update_font_handle(WGL_FONT_INFO_T *pt_info, HANDLE_T *ph_font, const WGL_FONT_INFO_T *pt_new);

/* Checks and geometry. */
TVMW_API BOOL_T wgl_is_legal_alignment(uint32_t ui4_align);
TVMW_API BOOL_T wgl_is_legal_inset(const GL_RECT_T *pt_rect, const WGL_INSET_T *pt_inset);
typedef int32_t (*WGL_BORDER_CMD_PROC_T)(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
#define WGL_CMD_BDR_SET_INSET ((uint32_t)0x20000000)
#define WGL_CMD_BDR_GET_INSET ((uint32_t)0x20000001)
TVMW_API int32_t wgl_calc_cnt_rect(WGL_BORDER_CMD_PROC_T pf_bdr_cmd, void *pv_bdr_inst, const GL_RECT_T *pt_rect,
                                   BOOL_T b_set_inset, WGL_INSET_T *pt_inset, GL_RECT_T *pt_cnt_rect);

/* Drawing. */
TVMW_API int32_t wgl_fill_widget_bk(HANDLE_T h_graphics, const GL_COLOR_T *pt_color, const GL_RECT_T *pt_rect,
                                    const WGL_CANVAS_STATUS_T *pt_cvsst);
TVMW_API int32_t wgl_update_text_surface(int32_t i4_width, int32_t i4_height, int32_t i4_height_limit,
                                         GL_COLORMODE_T e_clr_mode, HANDLE_T *ph_text_surf);
/* Draws the string into the text surface and composes the surface area onto
 * the context; the area is cut to the text surface's size. */
TVMW_API int32_t wgl_draw_string(HANDLE_T h_graphics, const WGL_CANVAS_STATUS_T *pt_cvsst, HANDLE_T h_text_surf,
                                 const UTF16_T *w2s_text, uint16_t ui2_len, int32_t i4_text_x, int32_t i4_text_y,
                                 HANDLE_T h_font, const GL_COLOR_T *pt_str_color, const GL_COLOR_T *pt_bk_color,
                                 int32_t i4_dst_x, int32_t i4_dst_y, int32_t i4_width, int32_t i4_height,
                                 const WGL_INSET_T *pt_inset);

/* Notifications to the parent: the parent's answer; a widget without a parent
 * answers -38 for a key and 0 for the focus. */
#define WGL_KEY_KIND_UP ((uint32_t)1)
TVMW_API int32_t wgl_notify_parent_key(HANDLE_T h_widget, uint32_t ui4_key_code, uint32_t ui4_key_kind);
TVMW_API int32_t wgl_notify_parent_focus(HANDLE_T h_widget, BOOL_T b_gained);

TVMW_EXTERN_C_END

#endif /* X_WGL_TOOL_H */
