/* Per-widget animation: the engine's records and command procedure, the
 * path library and the default action maps. Value slots that may carry a
 * pointer are pointer-sized. */
#ifndef X_WGL_ANIM_H
#define X_WGL_ANIM_H

#include "u_common.h"
#include "x_gl.h"

TVMW_EXTERN_C_BEGIN

/* Step kinds (one bit per step). */
#define WGL_ANIM_TYPE_MOVE   ((uint16_t)0x01)
#define WGL_ANIM_TYPE_VALUE  ((uint16_t)0x02)
#define WGL_ANIM_TYPE_ALPHA  ((uint16_t)0x04)
#define WGL_ANIM_TYPE_IMAGE  ((uint16_t)0x08)
#define WGL_ANIM_TYPE_SIZE   ((uint16_t)0x10)
#define WGL_ANIM_TYPE_MARKER ((uint16_t)0x20)

/* Flags of a description. */
#define WGL_ANIM_DATA_FLAG_VALID  ((uint32_t)0x02)
#define WGL_ANIM_DATA_FLAG_TIMING ((uint32_t)0x04) /* timings given as an array */
#define WGL_ANIM_DATA_FLAG_PATHS  ((uint32_t)0x08) /* timings from library paths */

#define WGL_ANIM_MAX_PATHS   10
#define WGL_ANIM_NO_PATH     ((uint32_t)0xFFFF)
#define WGL_ANIM_MAX_UPDATES 12

/* Image play modes. */
#define WGL_ANIM_IMG_ONCE   ((uint32_t)0)
#define WGL_ANIM_IMG_REPEAT ((uint32_t)1)
#define WGL_ANIM_IMG_LIST   ((uint32_t)2)

struct _WGL_ANIM_ACTION_T;
struct _WGL_ANIM_TIMING_T;

/* A running step as a path function sees it. */
typedef struct _WGL_ANIM_STEP_T WGL_ANIM_STEP_T;

/* Output block of a path function (40 bytes, zeroed before each call). */
typedef struct _WGL_ANIM_PATH_OUT_T {
    int32_t i4_x;
    int32_t i4_y;
    int32_t ai4_value[2];
    int32_t ai4_size[2];
    uint8_t ui1_alpha;
    uint8_t aui1_pad[3];
    uint16_t ui2_img_idx;
    uint8_t aui1_pad2[10];
} WGL_ANIM_PATH_OUT_T;

/* (frame 1..N, the running step, the zeroed output) -> 0 to use the output. */
typedef int32_t (*WGL_ANIM_PATH_FCT_T)(uint16_t ui2_frame, const WGL_ANIM_STEP_T *pt_step, WGL_ANIM_PATH_OUT_T *pt_out);

typedef struct _WGL_ANIM_ACTION_T {
    int16_t i2_type;
    uintptr_t az_value[5]; /* V0-V4 */
    WGL_ANIM_PATH_FCT_T pf_path;
} WGL_ANIM_ACTION_T;

typedef struct _WGL_ANIM_TIMING_T {
    uint16_t ui2_type;
    uint16_t ui2_frames;
    uint16_t ui2_frame_ms;
    uint32_t ui4_start_tick;
    uint32_t ui4_img_mode;
    uint16_t ui2_repeat;
    WGL_ANIM_PATH_FCT_T pf_path;
} WGL_ANIM_TIMING_T;

struct _WGL_ANIM_STEP_T {
    WGL_ANIM_ACTION_T t_action;
    WGL_ANIM_TIMING_T t_timing;
};

typedef struct _WGL_ANIM_DATA_T {
    uint32_t ui4_flags;
    uint16_t ui2_count;
    WGL_ANIM_ACTION_T *pt_actions;
    WGL_ANIM_TIMING_T *pt_timings;
    uint16_t ui2_path_count;
    uint32_t aui4_path_id[WGL_ANIM_MAX_PATHS];
    uint32_t aui4_path_offset[WGL_ANIM_MAX_PATHS];
} WGL_ANIM_DATA_T;

/* An action map entry; 152 bytes where pointers are 4 bytes. */
typedef struct _WGL_ANIM_MAP_T {
    uint8_t ui1_action;
    uint32_t ui4_mode;
    WGL_ANIM_DATA_T t_data;
    uint32_t aui4_reserved[11];
} WGL_ANIM_MAP_T;

/* The list box's action maps (widget type 971) keep two things the map
 * record has no field for in aui4_reserved, and wgl_anim_add_default_actmap
 * stores them with the map:
 * - word 0, the map's flags: WGL_ANIM_LB_MAP_PAGE_JUMP animates a next or
 *   previous move even when it makes a page-scrolling list jump a page;
 * - words 1..9, one per path of t_data: the part of the move the path runs,
 *   a start percentage in the low 16 bits and an end percentage in the high
 *   16 bits (WGL_ANIM_LB_PCT); a word of 0 is the whole move, 0 to 100.
 * t_data.ui2_count is the number of steps of the map's paths; a map whose
 * count is 0 is not defined and its move completes at once. */
#define WGL_ANIM_LB_MAP_FLAGS     0
#define WGL_ANIM_LB_MAP_PAGE_JUMP ((uint32_t)0x1)
#define WGL_ANIM_LB_MAP_PCT(i)    (1 + (i))
#define WGL_ANIM_LB_PCT(s, e)     ((uint32_t)(((uint32_t)(e)&0xFFFFu) << 16 | ((uint32_t)(s)&0xFFFFu)))

/* A path of the library. */
typedef struct _WGL_ANIM_PATH_T {
    uint32_t ui4_id;
    uint16_t ui2_count;
    WGL_ANIM_TIMING_T *pt_steps;
} WGL_ANIM_PATH_T;

/* Per-kind previous values in the status block. */
typedef struct _WGL_ANIM_VALUES_T {
    int32_t i4_x, i4_y;
    int32_t ai4_value[2];
    int32_t ai4_size[2];
    uint8_t ui1_alpha;
    uint16_t ui2_img_idx;
} WGL_ANIM_VALUES_T;

/* Kind index: 0 move, 1 value pair, 2 alpha, 3 image, 4 size, 5 marker. */
#define WGL_ANIM_KINDS 6

typedef struct _WGL_ANIM_STATUS_T {
    uint16_t ui2_state; /* 0x20: running */
    uint16_t ui2_active;
    uint32_t ui4_last_tick;
    uint16_t ui2_present;
    GL_RECT_T t_area;
    uint16_t ui2_changed;
    uint32_t aui4_prev_tick[WGL_ANIM_KINDS];
    WGL_ANIM_VALUES_T t_prev;
    uint32_t ui4_size_word;
    uint32_t aui4_change_tick[WGL_ANIM_KINDS];
    WGL_ANIM_VALUES_T t_cur;
    HANDLE_T h_cur_img; /* a copy of the current image handle, or 0 */
} WGL_ANIM_STATUS_T;

typedef struct _WGL_ANIM_REPORT_T {
    int16_t i2_kinds; /* kinds with an event, or -1 when the animation ended */
    uint16_t ui2_zero;
    uint32_t ui4_zero;
    uint32_t aui4_event[WGL_ANIM_KINDS]; /* 3 step done, 2 cycle done, 0 none */
    uint32_t ui4_ended;
} WGL_ANIM_REPORT_T;

#define WGL_ANIM_EVT_NONE       ((uint32_t)0)
#define WGL_ANIM_EVT_CYCLE_DONE ((uint32_t)2)
#define WGL_ANIM_EVT_STEP_DONE  ((uint32_t)3)

typedef struct _WGL_ANIM_UPDATE_T {
    uint32_t ui4_count;
    GL_RECT_T at_rect[WGL_ANIM_MAX_UPDATES];
} WGL_ANIM_UPDATE_T;

typedef struct _WGL_ANIM_IMG_SET_T {
    uint16_t ui2_count;
    const HANDLE_T *ph_imgs;
} WGL_ANIM_IMG_SET_T;

/* Commands of wgl_anim_cmd_proc: 0x40600400 + n. */
#define WGL_CMD_ANIM(n)          ((uint32_t)(0x40600400u + (uint32_t)(n)))
#define WGL_CMD_ANIM_TICK        WGL_CMD_ANIM(0)
#define WGL_CMD_ANIM_REPORT      WGL_CMD_ANIM(1)
#define WGL_CMD_ANIM_SET_IMG     WGL_CMD_ANIM(2)
#define WGL_CMD_ANIM_BEGIN       WGL_CMD_ANIM(3)
#define WGL_CMD_ANIM_RESET       WGL_CMD_ANIM(4)
#define WGL_CMD_ANIM_NOP         WGL_CMD_ANIM(5)
#define WGL_CMD_ANIM_END_KINDS   WGL_CMD_ANIM(6)
#define WGL_CMD_ANIM_GET_STATUS  WGL_CMD_ANIM(7)
#define WGL_CMD_ANIM_GET_UPDATES WGL_CMD_ANIM(8)
#define WGL_CMD_ANIM_ALLOC_IMG   WGL_CMD_ANIM(9)
#define WGL_CMD_ANIM_GET_AREA    WGL_CMD_ANIM(10)
#define WGL_CMD_ANIM_GET_FLAGS   WGL_CMD_ANIM(11)

typedef struct _WGL_ANIM_T WGL_ANIM_T;

TVMW_API int32_t wgl_anim_create(WGL_ANIM_T **ppt_anim);
TVMW_API int32_t wgl_anim_free(WGL_ANIM_T **ppt_anim);
TVMW_API int32_t wgl_anim_data_free(WGL_ANIM_DATA_T *pt_data);
TVMW_API int32_t wgl_anim_get_data_by_handle(HANDLE_T h_data, WGL_ANIM_DATA_T **ppt_data);
TVMW_API int32_t wgl_anim_pack_img_cust_info(uint32_t *pui4_out, uint32_t ui4_a, uint32_t ui4_b, uint32_t ui4_c);
TVMW_API int32_t wgl_anim_cmd_proc(WGL_ANIM_T *pt_anim, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
/* The tick interval in ms that new animation records take. */
TVMW_API uint32_t x_wgl_get_tick_interval(void);

/* Path library. */
TVMW_API int32_t wgl_anim_path_init(void);
TVMW_API int32_t x_wgl_anim_path_init(void);
TVMW_API int32_t wgl_anim_lib_get_path_cnt(int32_t *pi4_count);
TVMW_API int32_t x_wgl_anim_lib_get_path_cnt(int32_t *pi4_count);
TVMW_API int32_t wgl_anim_lib_get_path(uint32_t ui4_id, WGL_ANIM_PATH_T *pt_path);
TVMW_API int32_t x_wgl_anim_lib_get_path(uint32_t ui4_id, WGL_ANIM_PATH_T *pt_path);
TVMW_API int32_t wgl_anim_lib_add_path(const WGL_ANIM_PATH_T *pt_paths, uint32_t ui4_count, uint16_t *pui2_done);
TVMW_API int32_t x_wgl_anim_lib_add_path(const WGL_ANIM_PATH_T *pt_paths, uint32_t ui4_count, uint16_t *pui2_done);
TVMW_API int32_t wgl_anim_lib_remove_path(const uint32_t *pui4_ids, uint32_t ui4_count);
TVMW_API int32_t x_wgl_anim_lib_remove_path(const uint32_t *pui4_ids, uint32_t ui4_count);

/* Default action maps, per widget type 965-979. */
typedef struct _WGL_ANIM_MAP_NODE_T {
    WGL_ANIM_MAP_T t_map;
    struct _WGL_ANIM_MAP_NODE_T *pt_prev;
    struct _WGL_ANIM_MAP_NODE_T *pt_next;
} WGL_ANIM_MAP_NODE_T;

typedef struct _WGL_ANIM_MAP_Q_T {
    WGL_ANIM_MAP_NODE_T *pt_first;
    WGL_ANIM_MAP_NODE_T *pt_last;
} WGL_ANIM_MAP_Q_T;

TVMW_API extern WGL_ANIM_MAP_Q_T _at_g_anim_map_q[15];

TVMW_API int32_t wgl_anim_actmap_init(void);
TVMW_API int32_t wgl_anim_add_default_actmap(HANDLE_TYPE_T e_type, const WGL_ANIM_MAP_T *pt_maps, uint32_t ui4_count);
TVMW_API int32_t x_wgl_anim_add_default_actmap(HANDLE_TYPE_T e_type, const WGL_ANIM_MAP_T *pt_maps, uint32_t ui4_count);
TVMW_API int32_t wgl_anim_get_default_actmap(HANDLE_TYPE_T e_type, uint8_t ui1_action, WGL_ANIM_MAP_T **ppt_map);
TVMW_API int32_t x_wgl_anim_get_default_actmap(HANDLE_TYPE_T e_type, uint8_t ui1_action, WGL_ANIM_MAP_T **ppt_map);
TVMW_API int32_t wgl_anim_remove_default_actmap(HANDLE_TYPE_T e_type, uint32_t ui4_mode, uint8_t ui1_action);
TVMW_API int32_t x_wgl_anim_remove_default_actmap(HANDLE_TYPE_T e_type, uint32_t ui4_mode, uint8_t ui1_action);
TVMW_API BOOL_T wgl_anim_has_dft_map_tbl(HANDLE_TYPE_T e_type, uint8_t ui1_low, uint8_t ui1_high);
TVMW_API int32_t wgl_anim_get_default_map_tbl(HANDLE_TYPE_T e_type, WGL_ANIM_MAP_T *pt_tbl, uint8_t ui1_low,
                                              uint8_t ui1_high);
TVMW_API int32_t wgl_anim_free_map_tbl(WGL_ANIM_MAP_T *pt_tbl, uint8_t ui1_low, uint8_t ui1_high);
TVMW_API int32_t x_wgl_set_lb_default_anim(uint32_t ui4_value);
TVMW_API uint8_t x_wgl_lb_default_anim_en(void);

/* Path-function helpers. */
TVMW_API int16_t wgl_anim_cal_percent(int32_t i4_a, int32_t i4_b, int32_t i4_percent);
/* A path function: x, y land in the first two words of the output. */
TVMW_API int32_t wgl_anim_move_path_jump(uint16_t ui2_frame, const WGL_ANIM_STEP_T *pt_step,
                                         WGL_ANIM_PATH_OUT_T *pt_out);
TVMW_API int32_t wgl_anim_attr_init(void *pv_unused);
TVMW_API int32_t wgl_anim_cli_init(void);
TVMW_API int32_t wgl_anim_cli_dbg_level_set(int32_t i4_level);

/* Animation driving: the "wm_anim" thread sends each animating app a tick
 * (message 275 to its notify function, with the entry id and the tick record
 * id as parameters), which the app hands to x_wgl_dispatch_event. */
typedef struct _WGL_ANIM_CFG_T {
    uint32_t ui4_tick_interval; /* ms, at least one system tick period */
    uint32_t ui4_tick_mode;     /* 1, 2 or 3 */
} WGL_ANIM_CFG_T;

#define WGL_ANIM_TICK_MODE_EVERY    ((uint32_t)1) /* a tick every interval */
#define WGL_ANIM_TICK_MODE_CONSUMED ((uint32_t)2) /* the next once the last was dispatched */
#define WGL_ANIM_TICK_MODE_SKIP     ((uint32_t)3) /* as 2, the sequence rising every interval */

/* Begin modes: 1 ticked by "wm_anim", 2 run to its end in the caller. */
#define WGL_ANIM_MODE_TICKED ((uint32_t)1)
#define WGL_ANIM_MODE_SYNC   ((uint32_t)2)

/* Called after each tick whose report has events: (widget, animation index,
 * the report, tag). */
typedef void (*WGL_ANIM_CB_FCT_T)(HANDLE_T h_widget, uint8_t ui1_anim_idx, WGL_ANIM_REPORT_T t_report, void *pv_tag);
typedef struct _WGL_ANIM_CB_T {
    WGL_ANIM_CB_FCT_T pf_anim_cb;
    void *pv_tag;
} WGL_ANIM_CB_T;

TVMW_API int32_t x_wgl_init_animation_resource(const WGL_ANIM_CFG_T *pt_cfg);
TVMW_API int32_t x_wgl_config_animation(const WGL_ANIM_CFG_T *pt_cfg);
TVMW_API uint32_t x_wgl_set_tick_interval(uint32_t ui4_ms);
TVMW_API uint32_t x_wgl_get_tick_mode(void);
TVMW_API int32_t wgl_begin_animation(HANDLE_T h_widget, const WGL_ANIM_DATA_T *pt_data, uint8_t ui1_idx,
                                     uint32_t ui4_mode);
TVMW_API int32_t x_wgl_start_animation(HANDLE_T h_widget, const WGL_ANIM_DATA_T *pt_data, uint32_t ui4_mode);
TVMW_API int32_t wgl_end_animation(HANDLE_T h_widget, uint8_t ui1_idx);
TVMW_API int32_t x_wgl_end_animation(HANDLE_T h_widget);
TVMW_API int32_t x_wgl_set_animation_map(HANDLE_T h_widget, uint8_t ui1_count, const WGL_ANIM_MAP_T *pt_maps);
TVMW_API int32_t x_wgl_set_animation_img_set(HANDLE_T h_widget, uint32_t ui4_idx, const WGL_ANIM_IMG_SET_T *pt_set);
TVMW_API int32_t x_wgl_set_animation_max_img_set(HANDLE_T h_widget, uint16_t ui2_count);
TVMW_API int32_t x_wgl_get_anim_status(HANDLE_T h_widget, uint16_t *pui2_kinds);
TVMW_API int32_t x_wgl_get_anim_callback(HANDLE_T h_widget, WGL_ANIM_CB_T *pt_cb);
TVMW_API int32_t x_wgl_set_anim_callback(HANDLE_T h_widget, WGL_ANIM_CB_FCT_T pf_anim_cb, void *pv_tag);
/* A region (the widget's parent coordinates) the current tick repaints. */
TVMW_API int32_t wgl_add_updated_region(HANDLE_T h_widget, const GL_RECT_T *pt_rect);
/* A tick received through message 275, applied in the calling app's thread. */
TVMW_API int32_t wgl_anim_dispatch_tick(void *pv_entry, void *pv_record);

/* The animation content: a background (a colour or an image template per
 * state) and a foreground template placed by an alignment in the content
 * area, with one extra template over it. The library registers it under no
 * content type; a host registers its four functions under one of its own.
 * Style bits: 0 colour background (else images), 1 no background, 2 system
 * images may be used, 3 paint mode of the background. */
struct _WGL_CANVAS_STATUS_T;
typedef struct _WGL_ANIM_CNT_CREATE_INFO_T {
    GL_RECT_T t_rect_cnt;
    const struct _WGL_CANVAS_STATUS_T *pt_cvsst;
    const uint32_t *pui4_style;
} WGL_ANIM_CNT_CREATE_INFO_T;

#define WGL_CMD_ANIM_CNT_SET_ALIGN    ((uint32_t)0x400F4400)
#define WGL_CMD_ANIM_CNT_GET_ALIGN    ((uint32_t)0x400F4401)
#define WGL_CMD_ANIM_CNT_SET_INSET    ((uint32_t)0x400F4402)
#define WGL_CMD_ANIM_CNT_GET_INSET    ((uint32_t)0x400F4403)
#define WGL_CMD_ANIM_CNT_SET_EXTRA    ((uint32_t)0x400F4404)
#define WGL_CMD_ANIM_CNT_SET_RECT     ((uint32_t)0x400F4405)
#define WGL_CMD_ANIM_CNT_GET_RECT     ((uint32_t)0x400F4406)
#define WGL_CMD_ANIM_CNT_GET_MIN_SIZE ((uint32_t)0x400F4407)
#define WGL_CMD_ANIM_CNT_SET_CLR_CFG  ((uint32_t)0x400F4408)

/* Targets of the common colour and image commands. */
#define WGL_ANIM_CNT_TARGET_BK ((uint32_t)1)
#define WGL_ANIM_CNT_TARGET_FG ((uint32_t)2)

TVMW_API int32_t wgl_anim_cnt_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_anim_cnt_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_anim_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_anim_cnt_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                                    uint16_t ui2_state);

TVMW_EXTERN_C_END

#endif /* X_WGL_ANIM_H */
