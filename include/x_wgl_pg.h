/* The progress bar widget (type 969, content type 2049): a signed value
 * inside a range shown as a bar, moved by the remote-control keys like a
 * slider with key-repeat acceleration. The widget keeps the value model
 * (range, sub-range, step, position) and tells its parent of every position
 * a key changed (WGL_NFY_PG_POS_CHANGED); the content keeps how the bar
 * looks and answers which rectangles a position change repaints. A disabled
 * bar swallows its keys (answer 0, no notification). */
#ifndef X_WGL_PG_H
#define X_WGL_PG_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_tool.h"

TVMW_EXTERN_C_BEGIN

/* Styles of the content (the common background styles also apply). Both
 * vertical bits: bottom-up. Of the drawing styles blocks wins over point,
 * point over cursor; none of them: a level bar. */
#define WGL_STL_PG_BOTTOM_UP ((uint32_t)0x1000)
#define WGL_STL_PG_TOP_DOWN  ((uint32_t)0x2000)
#define WGL_STL_PG_BLOCKS    ((uint32_t)0x4000)
#define WGL_STL_PG_POINT     ((uint32_t)0x8000)
#define WGL_STL_PG_CURSOR    ((uint32_t)0x10000)

/* Widget commands (message 267, {param 1, param 2}). */
#define WGL_CMD_PG_SET_RANGE     ((uint32_t)0x10001000) /* min, max; -1 when min >= max */
#define WGL_CMD_PG_GET_RANGE     ((uint32_t)0x10001001) /* out int32_t *, out int32_t * */
#define WGL_CMD_PG_SET_STEP      ((uint32_t)0x10001002) /* int32_t */
#define WGL_CMD_PG_GET_STEP      ((uint32_t)0x10001003) /* out int32_t * */
#define WGL_CMD_PG_SET_POS       ((uint32_t)0x10001004) /* int32_t, repaint flag */
#define WGL_CMD_PG_GET_POS       ((uint32_t)0x10001005) /* out int32_t * */
#define WGL_CMD_PG_MOVE          ((uint32_t)0x10001006) /* int32_t delta, repaint flag */
#define WGL_CMD_PG_MOVE_STEPS    ((uint32_t)0x10001007) /* int32_t count, repaint flag */
#define WGL_CMD_PG_SET_KEY_MAP   ((uint32_t)0x10001008) /* WGL_PG_KEY_MAP_T * */
#define WGL_CMD_PG_GET_KEY_MAP   ((uint32_t)0x10001009) /* out WGL_PG_KEY_MAP_T * */
#define WGL_CMD_PG_SET_ACCEL     ((uint32_t)0x1000100A) /* WGL_PG_ACCEL_T * or none: the defaults */
#define WGL_CMD_PG_GET_ACCEL     ((uint32_t)0x1000100B) /* out WGL_PG_ACCEL_T * */
#define WGL_CMD_PG_SET_SUB_RANGE ((uint32_t)0x1000100C) /* low, high inside the range */
#define WGL_CMD_PG_GET_SUB_RANGE ((uint32_t)0x1000100D) /* out int32_t *, out int32_t * */

/* Notification to the parent: {6, old position, new position, 0}. */
#define WGL_NFY_PG_POS_CHANGED ((uint32_t)6)

/* Content commands. */
#define WGL_CNT_PG_SET_DISPLAY     ((uint32_t)0x400F2400)
#define WGL_CNT_PG_GET_DISPLAY     ((uint32_t)0x400F2401)
#define WGL_CNT_PG_SET_BLOCK_GAP   ((uint32_t)0x400F2402)
#define WGL_CNT_PG_GET_BLOCK_GAP   ((uint32_t)0x400F2403)
#define WGL_CNT_PG_SET_BLOCK_SIZE  ((uint32_t)0x400F2404)
#define WGL_CNT_PG_GET_BLOCK_SIZE  ((uint32_t)0x400F2405)
#define WGL_CNT_PG_SET_BAR_INSET   ((uint32_t)0x400F2406)
#define WGL_CNT_PG_GET_BAR_INSET   ((uint32_t)0x400F2407)
#define WGL_CNT_PG_SET_LEVELS      ((uint32_t)0x400F2408)
#define WGL_CNT_PG_GET_LEVELS      ((uint32_t)0x400F2409)
#define WGL_CNT_PG_SET_FILL_INSET  ((uint32_t)0x400F240A)
#define WGL_CNT_PG_GET_FILL_INSET  ((uint32_t)0x400F240B)
#define WGL_CNT_PG_SET_TEXT_PLACE  ((uint32_t)0x400F240C)
#define WGL_CNT_PG_GET_TEXT_PLACE  ((uint32_t)0x400F240D)
#define WGL_CNT_PG_SET_MIN_LEN     ((uint32_t)0x400F240E)
#define WGL_CNT_PG_GET_MIN_LEN     ((uint32_t)0x400F240F)
#define WGL_CNT_PG_SET_CURSOR_SIZE ((uint32_t)0x400F2410)
#define WGL_CNT_PG_GET_CURSOR_SIZE ((uint32_t)0x400F2411)
#define WGL_CNT_PG_SET_FRAME_INSET ((uint32_t)0x400F2412)
#define WGL_CNT_PG_GET_FRAME_INSET ((uint32_t)0x400F2413)
#define WGL_CNT_PG_SET_LEVEL_UNIT  ((uint32_t)0x400F2414)
#define WGL_CNT_PG_GET_LEVEL_UNIT  ((uint32_t)0x400F2415)
#define WGL_CNT_PG_SET_RECT        ((uint32_t)0x400F2416)
#define WGL_CNT_PG_GET_RECT        ((uint32_t)0x400F2417)
#define WGL_CNT_PG_SET_POS         ((uint32_t)0x400F2418)
#define WGL_CNT_PG_SET_RANGE       ((uint32_t)0x400F2419) /* -1 and nothing changed when min >= max */
#define WGL_CNT_PG_GET_CHANGE_RECT ((uint32_t)0x400F241A)
#define WGL_CNT_PG_GET_VALUE_RECT  ((uint32_t)0x400F241B)
#define WGL_CNT_PG_UPDATE_CVSST    ((uint32_t)0x400F241C)
#define WGL_CNT_PG_SET_STATE       ((uint32_t)0x400F241D)

/* Colour and image targets (low byte of param 1). */
#define WGL_CLR_PG_BODY    ((uint8_t)0x81)
#define WGL_IMG_PG_BODY    ((uint8_t)0x81)
#define WGL_CLR_PG_LEVEL_1 ((uint8_t)0x82)
#define WGL_CLR_PG_LEVEL_2 ((uint8_t)0x83)
#define WGL_CLR_PG_LEVEL_3 ((uint8_t)0x84)
#define WGL_CLR_PG_LEVEL_4 ((uint8_t)0x85)
#define WGL_CLR_PG_LEVEL_5 ((uint8_t)0x86)
#define WGL_IMG_PG_LEVEL_1 ((uint8_t)0x82)
#define WGL_IMG_PG_LEVEL_2 ((uint8_t)0x83)
#define WGL_IMG_PG_LEVEL_3 ((uint8_t)0x84)
#define WGL_IMG_PG_LEVEL_4 ((uint8_t)0x85)
#define WGL_IMG_PG_LEVEL_5 ((uint8_t)0x86)
#define WGL_CLR_PG_CURSOR  ((uint8_t)0x87)
#define WGL_IMG_PG_CURSOR  ((uint8_t)0x87)
#define WGL_CLR_PG_FRAME   ((uint8_t)0x88)

/* Display byte. */
#define WGL_PG_DISP_HIDE_VALUE ((uint8_t)0x01)
#define WGL_PG_DISP_SHOW_MIN   ((uint8_t)0x02)
#define WGL_PG_DISP_SHOW_MAX   ((uint8_t)0x04)
#define WGL_PG_DISP_PERCENT    ((uint8_t)0x08)
#define WGL_PG_DISP_HIDE_FILL  ((uint8_t)0x10)

/* The four keys: +1, -1, +step, -step (each times the acceleration). */
typedef struct _WGL_PG_KEY_MAP_T {
    uint32_t ui4_key_incr;
    uint32_t ui4_key_decr;
    uint32_t ui4_key_step_incr;
    uint32_t ui4_key_step_decr;
} WGL_PG_KEY_MAP_T;

/* Key repeat: window in system ticks, first threshold and its factor,
 * second threshold and its factor. */
typedef struct _WGL_PG_ACCEL_T {
    uint16_t ui2_window;
    uint16_t ui2_thr_1;
    uint16_t ui2_factor_1;
    uint16_t ui2_thr_2;
    uint16_t ui2_factor_2;
} WGL_PG_ACCEL_T;

/* Levels: count 1..5; thresholds 1..count-1 are used. */
typedef struct _WGL_PG_LEVELS_T {
    uint8_t ui1_level_num;
    int32_t ai4_threshold[4];
} WGL_PG_LEVELS_T;

typedef struct _WGL_PG_TEXT_PLACE_T {
    GL_RECT_T t_rect;
    uint8_t ui1_align;
} WGL_PG_TEXT_PLACE_T;

typedef struct _WGL_PG_CHANGE_T {
    int32_t i4_old;
    int32_t i4_new;
    GL_RECT_T t_rect;
} WGL_PG_CHANGE_T;

/* Registration, once at start-up: bit 0 the widget, bit 1 the content. */
TVMW_API int32_t x_wgl_pg_init(uint32_t ui4_flags);
TVMW_API int32_t wgl_pg_cli_init(void);
TVMW_API void wgl_pg_cli_dbg_level_set(uint16_t ui2_level);

TVMW_API int32_t wgl_pg_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
TVMW_API int32_t wgl_pg_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_pg_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_pg_cnt_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_pg_cnt_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_pg_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_pg_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                  uint16_t ui2_state);

TVMW_EXTERN_C_END

#endif /* X_WGL_PG_H */
