/* The icon widget (type 966, content type 513): one image template chosen
 * by the widget's state, or with WGL_STL_ICON_LIST a row of templates side
 * by side, aligned inside its content rectangle less an inset, over a
 * background of colours or images. */
#ifndef X_WGL_ICON_H
#define X_WGL_ICON_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_img.h"

TVMW_EXTERN_C_BEGIN

#define WGL_STL_ICON_LIST ((uint32_t)0x1000)

/* Image targets of the common image commands. */
#define WGL_IMG_BK        ((uint32_t)0x01)
#define WGL_IMG_ICON      ((uint32_t)0x02) /* not in list mode */
#define WGL_IMG_ICON_LIST ((uint32_t)0x81) /* list mode only: WGL_ICON_LIST_T */

/* A list entry: an image set (the first three handles are used) and the
 * gap in pixels put before the image; the first entry's gap is 0. */
typedef struct _WGL_ICON_LIST_ENTRY_T {
    WGL_IMG_INFO_T t_img_info;
    int32_t i4_gap;
} WGL_ICON_LIST_ENTRY_T;

typedef struct _WGL_ICON_LIST_T {
    uint32_t ui4_count;
    WGL_ICON_LIST_ENTRY_T *pt_entries;
} WGL_ICON_LIST_T;

/* Results of the list commands. */
#define WGLR_ICON_NOT_LIST ((int32_t)-1001) /* a list command without WGL_STL_ICON_LIST */
#define WGLR_ICON_IS_LIST  ((int32_t)-1002) /* an icon image command with it */

/* Widget command: out WGL_SIZE_T *. */
#define WGL_CMD_ICON_GET_MIN_SIZE ((uint32_t)0x10000400)

/* Content commands. */
#define WGL_CNT_ICON_SET_ALIGN     ((uint32_t)0x400F1800) /* WGL_ALIGN_* */
#define WGL_CNT_ICON_GET_ALIGN     ((uint32_t)0x400F1801) /* out uint8_t * */
#define WGL_CNT_ICON_SET_INSET     ((uint32_t)0x400F1802) /* WGL_INSET_T * */
#define WGL_CNT_ICON_GET_INSET     ((uint32_t)0x400F1803) /* out WGL_INSET_T * */
#define WGL_CNT_ICON_SET_LIST_CAP  ((uint32_t)0x400F1804) /* entry count */
#define WGL_CNT_ICON_GET_LIST_CAP  ((uint32_t)0x400F1805) /* out uint32_t * */
#define WGL_CNT_ICON_SET_RECT      ((uint32_t)0x400F1806) /* GL_RECT_T * */
#define WGL_CNT_ICON_GET_RECT      ((uint32_t)0x400F1807) /* out GL_RECT_T * */
#define WGL_CNT_ICON_GET_MIN_SIZE  ((uint32_t)0x400F1808) /* out WGL_SIZE_T * */
#define WGL_CNT_ICON_UPDATE_CVSST  ((uint32_t)0x400F1809) /* WGL_CANVAS_CLR_CFG_T * */
#define WGL_CNT_ICON_GET_MIN_SIZE2 ((uint32_t)0x400F180A) /* the same, for WGL_CMD_COMMON_GET_MIN_SIZE */

TVMW_API int32_t x_wgl_icon_init(uint32_t ui4_flags);
TVMW_API int32_t wgl_icon_cli_init(void);
TVMW_API void wgl_icon_cli_dbg_level_set(uint16_t ui2_level);

TVMW_API int32_t wgl_icon_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
TVMW_API int32_t wgl_icon_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_icon_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_icon_cnt_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_icon_cnt_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_icon_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_icon_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                    uint16_t ui2_state);

TVMW_EXTERN_C_END

#endif /* X_WGL_ICON_H */
