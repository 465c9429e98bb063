/* Widget framework utilities: the interface registries of widget, content
 * and border types, node pools and rectangle operations. */
#ifndef X_WGL_UTIL_H
#define X_WGL_UTIL_H

#include "u_common.h"
#include "x_gl.h"

TVMW_EXTERN_C_BEGIN

/* Create information handed to a widget type's create slot. */
typedef struct _WGL_CREATE_INFO_T {
    uint32_t ui4_content_type;
    uint32_t ui4_border_type;
    const GL_RECT_T *pt_rect;
    uint32_t ui4_canvas_width;
    uint32_t ui4_canvas_height;
    GL_COLORMODE_T e_canvas_clr_mode;
    GL_COLOR_T t_canvas_color;
    uint8_t b_canvas_fixed_size;
    HANDLE_T h_canvas;
    HANDLE_T h_canvas_palette;
    uintptr_t z_create_param;
} WGL_CREATE_INFO_T;

typedef int32_t (*WGL_WIDGET_PROC_FCT_T)(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);

/* A widget type's record. */
typedef struct _WGL_WIDGET_INTF_T {
    int32_t (*pf_inst_create)(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
    int32_t (*pf_inst_destroy)(void *pv_inst);
    WGL_WIDGET_PROC_FCT_T pf_default_proc;
    uint32_t ui4_flags; /* bit 0: can take the focus */
} WGL_WIDGET_INTF_T;

#define WGL_INTF_FLAG_FOCUSABLE ((uint32_t)0x1)

/* A content or border type's record. */
typedef struct _WGL_CONTENT_INTF_T {
    int32_t (*pf_inst_create)(void **ppv_inst, void *pv_create);
    int32_t (*pf_inst_destroy)(void *pv_inst);
    int32_t (*pf_cmd_proc)(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
    int32_t (*pf_paint)(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                        uint16_t ui2_state);
} WGL_CONTENT_INTF_T;

typedef WGL_CONTENT_INTF_T WGL_BORDER_INTF_T;

/* Registration is for start-up, before widgets exist; lookups may run from
 * any thread afterwards. A registered widget record never moves. */
TVMW_API int32_t wgl_register_comp_intf(HANDLE_TYPE_T e_type, const WGL_WIDGET_INTF_T *pt_intf);
TVMW_API int32_t wgl_register_content_intf(uint32_t ui4_type, const WGL_CONTENT_INTF_T *pt_intf);
TVMW_API int32_t wgl_register_border_intf(uint32_t ui4_type, const WGL_BORDER_INTF_T *pt_intf);
TVMW_API int32_t wgl_query_comp_intf(HANDLE_TYPE_T e_type, const WGL_WIDGET_INTF_T **ppt_intf);
TVMW_API int32_t wgl_query_content_intf(uint32_t ui4_type, WGL_CONTENT_INTF_T *pt_intf);
TVMW_API int32_t wgl_query_border_intf(uint32_t ui4_type, WGL_BORDER_INTF_T *pt_intf);

/* Node pool: fixed-size nodes from heap blocks. Placed by its user; no lock. */
typedef struct _WGL_NPM_BLOCK_T WGL_NPM_BLOCK_T;
typedef struct _WGL_NPM_T {
    uint16_t ui2_grow;
    uint32_t ui4_node_size;
    WGL_NPM_BLOCK_T *pt_first;
    WGL_NPM_BLOCK_T *pt_last;
} WGL_NPM_T;

TVMW_API int32_t wgl_npm_init(WGL_NPM_T *pt_npm, uint32_t ui4_node_size, uint16_t ui2_first, uint16_t ui2_grow);
TVMW_API int32_t wgl_npm_alloc(WGL_NPM_T *pt_npm, void **ppv_node);
TVMW_API int32_t wgl_npm_free(WGL_NPM_T *pt_npm, void *pv_node);
TVMW_API uint32_t wgl_npm_get_node_size(const WGL_NPM_T *pt_npm);
TVMW_API int32_t wgl_npm_deinit(WGL_NPM_T *pt_npm);

/* Rectangles (right and bottom exclusive); -1 for a null pointer, else 0.
 * Sums saturate at the 32-bit limits. */
TVMW_API int32_t x_wgl_rect_set(GL_RECT_T *pt_rect, int32_t i4_x1, int32_t i4_y1, int32_t i4_x2, int32_t i4_y2);
TVMW_API int32_t x_wgl_rect_empty(GL_RECT_T *pt_rect);
TVMW_API int32_t x_wgl_rect_copy(GL_RECT_T *pt_dst, const GL_RECT_T *pt_src);
TVMW_API int32_t x_wgl_rect_offset(GL_RECT_T *pt_rect, int32_t i4_dx, int32_t i4_dy);
TVMW_API int32_t x_wgl_rect_inset(GL_RECT_T *pt_rect, int32_t i4_left, int32_t i4_top, int32_t i4_right,
                                  int32_t i4_bottom);
TVMW_API int32_t x_wgl_rect_inflate(GL_RECT_T *pt_rect, int32_t i4_dx, int32_t i4_dy);
TVMW_API int32_t x_wgl_rect_normalize(GL_RECT_T *pt_rect);
TVMW_API int32_t x_wgl_rect_intersect(GL_RECT_T *pt_out, const GL_RECT_T *pt_a, const GL_RECT_T *pt_b);
TVMW_API int32_t x_wgl_rect_union(GL_RECT_T *pt_out, const GL_RECT_T *pt_a, const GL_RECT_T *pt_b);
TVMW_API int32_t x_wgl_rect_equal(uint8_t *pui1_out, const GL_RECT_T *pt_a, const GL_RECT_T *pt_b);
TVMW_API int32_t x_wgl_rect_is_empty(uint8_t *pui1_out, const GL_RECT_T *pt_rect);
TVMW_API int32_t x_wgl_rect_is_cross(uint8_t *pui1_out, const GL_RECT_T *pt_a, const GL_RECT_T *pt_b);
TVMW_API int32_t x_wgl_rect_is_included(uint8_t *pui1_out, const GL_RECT_T *pt_outer, const GL_RECT_T *pt_inner);
TVMW_API int32_t x_wgl_rect_is_point_included(uint8_t *pui1_out, const GL_RECT_T *pt_rect, const GL_POINT_T *pt_point);

TVMW_EXTERN_C_END

#endif /* X_WGL_UTIL_H */
