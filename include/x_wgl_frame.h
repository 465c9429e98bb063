/* The frame widget (type 965, content type 1): the plain container of the
 * widget tree, with an optional border and a background of per-state
 * colours or image templates. Its keys and focus go to its parent as
 * notifications; key notifications of its children are answered as not
 * consumed, so that they travel on up the tree. */
#ifndef X_WGL_FRAME_H
#define X_WGL_FRAME_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"

TVMW_EXTERN_C_BEGIN

/* Content commands. */
#define WGL_CNT_FRAME_SET_CNT_RECT ((uint32_t)0x400F1400) /* GL_RECT_T * */
#define WGL_CNT_FRAME_GET_CNT_RECT ((uint32_t)0x400F1401) /* out GL_RECT_T * */
#define WGL_CNT_FRAME_UPDATE_CVSST ((uint32_t)0x400F1402) /* WGL_CANVAS_CLR_CFG_T * */

/* Registration, once at start-up: bit 0 the widget, bit 1 the content. */
TVMW_API int32_t x_wgl_frame_init(uint32_t ui4_flags);
TVMW_API int32_t wgl_frame_cli_init(void);
TVMW_API void wgl_frame_cli_dbg_level_set(uint16_t ui2_level);

TVMW_API int32_t wgl_frame_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
TVMW_API int32_t wgl_frame_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_frame_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_frame_cnt_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_frame_cnt_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_frame_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_frame_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update,
                                     const GL_RECT_T *pt_update, uint16_t ui2_state);

TVMW_EXTERN_C_END

#endif /* X_WGL_FRAME_H */
