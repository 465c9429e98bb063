/* Widget framework: messages, commands, notifications, types, result codes,
 * and the widget manager's calls (start-up, apps, canvases, widget tree).
 *
 * Threads and locks. Framework locks are taken in the order animation list,
 * hierarchy, instance, widget, and never the other way round. No framework
 * lock is held while a widget procedure, app notify function, host hook or
 * canvas callback runs, except the hierarchy lock around the procedure calls
 * of messages 256 (paint) and 269 (destroy) and of the paint-kind query. A
 * widget type holds the instance lock only between wgl_get_instance and
 * wgl_release_instance, and never across anything that may paint, notify or
 * call back. Parameters that may carry a pointer are pointer-sized. */
#ifndef X_WGL_H
#define X_WGL_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl_font.h"
#include "x_wgl_util.h"

TVMW_EXTERN_C_BEGIN

/* Widget messages (param1, param2 as documented per message). */
#define WGL_MSG_PAINT          ((uint32_t)256)
#define WGL_MSG_GET_FOCUS      ((uint32_t)257)
#define WGL_MSG_LOSE_FOCUS     ((uint32_t)258)
#define WGL_MSG_KEY_DOWN       ((uint32_t)259)
#define WGL_MSG_KEY_UP         ((uint32_t)260)
#define WGL_MSG_KEY_REPEAT     ((uint32_t)261)
#define WGL_MSG_ACTIVATE       ((uint32_t)262)
#define WGL_MSG_MOVE           ((uint32_t)263)
#define WGL_MSG_SIZE           ((uint32_t)264)
#define WGL_MSG_ENABLE         ((uint32_t)265)
#define WGL_MSG_NOTIFY         ((uint32_t)266)
#define WGL_MSG_COMMAND        ((uint32_t)267)
#define WGL_MSG_CREATE         ((uint32_t)268)
#define WGL_MSG_DESTROY        ((uint32_t)269)
#define WGL_MSG_SCREEN_RESIZE  ((uint32_t)270)
#define WGL_MSG_CANVAS_SHOW    ((uint32_t)271)
#define WGL_MSG_CANVAS_VISIBLE ((uint32_t)272)
#define WGL_MSG_TIMER          ((uint32_t)273)
#define WGL_MSG_CANVAS_COLOR   ((uint32_t)274)
#define WGL_MSG_ANIM_TICK      ((uint32_t)275)

/* Command codes: category << 28 | owner << 10 | n. */
#define WGL_MAKE_CMD(cat, owner, n) \
    ((uint32_t)((((uint32_t)(cat)&0xFu) << 28) | (((uint32_t)(owner)&0x3FFFFu) << 10) | ((uint32_t)(n)&0x3FFu)))
#define WGL_CMD_CAT_WIDGET   ((uint32_t)1)
#define WGL_CMD_CAT_BORDER   ((uint32_t)2)
#define WGL_CMD_CAT_CONTENT  ((uint32_t)4)
#define WGL_CMD_COMMON_OWNER ((uint32_t)0x1FF)

#define WGL_CMD_COMMON_SET_APP_DATA   ((uint32_t)0x1007FC00)
#define WGL_CMD_COMMON_GET_APP_DATA   ((uint32_t)0x1007FC01)
#define WGL_CMD_COMMON_SET_COLOR      ((uint32_t)0x1007FC02)
#define WGL_CMD_COMMON_GET_COLOR      ((uint32_t)0x1007FC03)
#define WGL_CMD_COMMON_SET_FONT       ((uint32_t)0x1007FC04)
#define WGL_CMD_COMMON_GET_FONT       ((uint32_t)0x1007FC05)
#define WGL_CMD_COMMON_SET_IMAGE      ((uint32_t)0x1007FC06)
#define WGL_CMD_COMMON_GET_IMAGE      ((uint32_t)0x1007FC07)
#define WGL_CMD_COMMON_SET_TEXT_DIR   ((uint32_t)0x1007FC08)
#define WGL_CMD_COMMON_GET_TEXT_DIR   ((uint32_t)0x1007FC09)
#define WGL_CMD_COMMON_SET_FONT_EX    ((uint32_t)0x1007FC0A)
#define WGL_CMD_COMMON_GET_FONT_EX    ((uint32_t)0x1007FC0B)
#define WGL_CMD_COMMON_SET_TYPE_ATTR  ((uint32_t)0x1007FC0C)
#define WGL_CMD_COMMON_GET_TYPE_ATTR  ((uint32_t)0x1007FC0D)
#define WGL_CMD_COMMON_CONTENT_FWD    ((uint32_t)0x1007FC13)
#define WGL_CMD_COMMON_GET_PAINT_KIND ((uint32_t)0x1007FC14)

/* The names the widget types use for the last two: the minimum size of an
 * icon or text content, and how a widget covers what lies below it (the
 * framework also sends the latter as a message of its own, param 1 the
 * paint state, param 2 the answer byte). */
#define WGL_CMD_COMMON_GET_MIN_SIZE WGL_CMD_COMMON_CONTENT_FWD
#define WGL_CMD_COMMON_GET_BK_COVER WGL_CMD_COMMON_GET_PAINT_KIND

/* Targets of the common set/get commands. */
#define WGL_TARGET_NORMAL ((uint32_t)1)
#define WGL_TARGET_SECOND ((uint32_t)2)

/* Answers of WGL_CMD_COMMON_GET_PAINT_KIND. */
#define WGL_PAINT_KIND_PARTLY_TRANSP ((uint8_t)0)
#define WGL_PAINT_KIND_NOTHING       ((uint8_t)1)
#define WGL_PAINT_KIND_OPAQUE_PART   ((uint8_t)2)
#define WGL_PAINT_KIND_OPAQUE_BK     ((uint8_t)3)

/* Notify codes and record: the code first, then code-specific words. */
#define WGL_NFY_KEY          ((uint32_t)1)
#define WGL_NFY_KEY_RELEASE  ((uint32_t)2)
#define WGL_NFY_FOCUS_LOST   ((uint32_t)4)
#define WGL_NFY_FOCUS_GAINED ((uint32_t)5)

typedef struct _WGL_NOTIFY_T {
    uint32_t ui4_nc_code;
    uint32_t ui4_key_kind; /* 0 down, 1 up, 2 repeat */
    uint32_t ui4_key_code;
    uint32_t ui4_reserved;
} WGL_NOTIFY_T;

/* Widget types; also the handle types of their widgets (965-979). */
#define WGL_WIDGET_TYPE_FRAME        ((HANDLE_TYPE_T)965)
#define WGL_WIDGET_TYPE_ICON         ((HANDLE_TYPE_T)966)
#define WGL_WIDGET_TYPE_TEXT         ((HANDLE_TYPE_T)967)
#define WGL_WIDGET_TYPE_BUTTON       ((HANDLE_TYPE_T)968)
#define WGL_WIDGET_TYPE_PROGRESS_BAR ((HANDLE_TYPE_T)969)
#define WGL_WIDGET_TYPE_EDIT_BOX     ((HANDLE_TYPE_T)970)
#define WGL_WIDGET_TYPE_LIST_BOX     ((HANDLE_TYPE_T)971)
#define WGL_WIDGET_TYPE_CC           ((HANDLE_TYPE_T)972)
#define WGL_WIDGET_TYPE_TICKER       ((HANDLE_TYPE_T)973)
#define WGL_WIDGET_TYPE_HTS          ((HANDLE_TYPE_T)974)
#define WGL_WIDGET_TYPE_SBTL         ((HANDLE_TYPE_T)975)
#define WGL_WIDGET_TYPE_TTX          ((HANDLE_TYPE_T)976)
#define WGL_WIDGET_TYPE_FIRST        ((HANDLE_TYPE_T)965)
#define WGL_WIDGET_TYPE_LAST         ((HANDLE_TYPE_T)979)

/* Default content type of widget type t. */
#define WGL_DEFAULT_CONTENT_TYPE(t)   ((uint32_t)((((uint32_t)(t)-965u) << 9) | 1u))
#define WGL_CONTENT_TYPE_FRAME        ((uint32_t)1)
#define WGL_CONTENT_TYPE_ICON         ((uint32_t)513)
#define WGL_CONTENT_TYPE_TEXT         ((uint32_t)1025)
#define WGL_CONTENT_TYPE_BUTTON       ((uint32_t)1537)
#define WGL_CONTENT_TYPE_PROGRESS_BAR ((uint32_t)2049)
#define WGL_CONTENT_TYPE_EDIT_BOX     ((uint32_t)2561)
#define WGL_CONTENT_TYPE_LIST_BOX     ((uint32_t)3073)
#define WGL_CONTENT_TYPE_CC           ((uint32_t)3585)
#define WGL_CONTENT_TYPE_TICKER       ((uint32_t)4097)
#define WGL_CONTENT_TYPE_HTS          ((uint32_t)4609)
#define WGL_CONTENT_TYPE_ANIM_OWNER   ((uint32_t)6145)

#define WGL_BORDER_TYPE_NULL              ((uint32_t)1)
#define WGL_BORDER_TYPE_TRANSP            ((uint32_t)2)
#define WGL_BORDER_TYPE_UNIFORM           ((uint32_t)3)
#define WGL_BORDER_TYPE_RAISED            ((uint32_t)4)
#define WGL_BORDER_TYPE_DEPRESSED         ((uint32_t)5)
#define WGL_BORDER_TYPE_DROP_SHADOW_LEFT  ((uint32_t)6)
#define WGL_BORDER_TYPE_DROP_SHADOW_RIGHT ((uint32_t)7)
#define WGL_BORDER_TYPE_TIMG              ((uint32_t)8)

/* Handle types of the framework. */
#define HT_WGL_APP          ((HANDLE_TYPE_T)960)
#define HT_WGL_CANVAS       ((HANDLE_TYPE_T)961)
#define HT_WGL_TIMER        ((HANDLE_TYPE_T)962)
#define HT_WGL_TRANSP_LIST  ((HANDLE_TYPE_T)963)
#define HT_WGL_ANIM_DATA    ((HANDLE_TYPE_T)964)
#define HT_WGL_WIDGET_START ((HANDLE_TYPE_T)965)
#define HT_WGL_WIDGET_END   ((HANDLE_TYPE_T)979)
#define HT_WGL_IMG_TPL      ((HANDLE_TYPE_T)1024)

/* Result codes. */
#define WGLR_OK                 ((int32_t)0)
#define WGLR_INV_ARG            ((int32_t)-1)
#define WGLR_INV_HANDLE         ((int32_t)-2)
#define WGLR_INV_TYPE           ((int32_t)-3)
#define WGLR_NO_APP             ((int32_t)-4)
#define WGLR_OUT_OF_MEMORY      ((int32_t)-5)
#define WGLR_UNHANDLED_MSG      ((int32_t)-6)
#define WGLR_INV_CMD            ((int32_t)-7)
#define WGLR_NOT_ALLOWED        ((int32_t)-8)
#define WGLR_OS_FAILED          ((int32_t)-9)
#define WGLR_LOCK_FAILED        ((int32_t)-10)
#define WGLR_UNLOCK_FAILED      ((int32_t)-11)
#define WGLR_NO_FOCUS           ((int32_t)-12)
#define WGLR_INTERNAL           ((int32_t)-13)
#define WGLR_NOT_FOCUSABLE      ((int32_t)-14)
#define WGLR_KEY_SKIPPED        ((int32_t)-15)
#define WGLR_OUT_OF_HANDLES     ((int32_t)-16)
#define WGLR_CREATE_FAILED      ((int32_t)-17)
#define WGLR_PROTECTED          ((int32_t)-18)
#define WGLR_NO_ANIM            ((int32_t)-19)
#define WGLR_INV_FORMAT         ((int32_t)-20)
#define WGLR_INV_TARGET         ((int32_t)-21)
#define WGLR_ALREADY_SET        ((int32_t)-22)
#define WGLR_TOO_LONG           ((int32_t)-23)
#define WGLR_INV_STYLE          ((int32_t)-24)
#define WGLR_BUF_TOO_SMALL      ((int32_t)-26)
#define WGLR_FONT_FAILED        ((int32_t)-27)
#define WGLR_SURFACE_FAILED     ((int32_t)-28)
#define WGLR_DRAW_FAILED        ((int32_t)-29)
#define WGLR_DECODE_FAILED      ((int32_t)-30)
#define WGLR_NO_CALLBACK        ((int32_t)-31)
#define WGLR_INV_COLOR_MODE     ((int32_t)-32)
#define WGLR_RES_FAILED         ((int32_t)-33)
#define WGLR_CANVAS_EXISTS      ((int32_t)-34)
#define WGLR_ANIM_CONFLICT      ((int32_t)-35)
#define WGLR_ANIM_NOT_SUPPORTED ((int32_t)-36)
#define WGLR_NOT_CONSUMED       ((int32_t)-38)
#define WGLR_INIT_FAILED        ((int32_t)-100)

/* Widget state bits. */
#define WGL_STATE_ENABLED     ((uint16_t)0x0001)
#define WGL_STATE_VISIBLE     ((uint16_t)0x0002)
#define WGL_STATE_FOCUS_PATH  ((uint16_t)0x0004)
#define WGL_STATE_FOCUSED     ((uint16_t)0x0008)
#define WGL_STATE_FLOATING    ((uint16_t)0x1000)
#define WGL_STATE_VIS_CHANGED ((uint16_t)0x2000)
#define WGL_STATE_IGNORE_VIS  ((uint16_t)0x4000)
#define WGL_STATE_DESTROYING  ((uint16_t)0x8000)

/* A widget procedure: (widget, message, param1, param2). */
typedef int32_t (*WGL_WIDGET_PROC_T)(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
/* An app's notify function: (message, param1, param2). Its answer says
 * whether the app took the event for its thread to hand to the dispatch
 * later: 0 or above, taken (queued, or dispatched already); below 0, not
 * taken (its queue full, say), and no dispatch of it will come. A notify
 * that answers below 0 must not queue or dispatch the event. The manager
 * keeps what a taken event names until it is dispatched: a timer expiry
 * (273) taken and not yet dispatched keeps its timer's handle value after
 * a delete, until the dispatch or the app's end; a refused one keeps
 * nothing, so a timer deleted with none taken and undispatched frees its
 * value at once. A notify that never answers (it ends its thread) may have
 * queued the expiry first: that expiry counts as taken, and the deleted
 * timer's value stays taken until the app dispatches it or goes. An
 * animation tick (275) refused is taken back, and in the
 * tick modes that wait for the app's dispatch the next interval sends
 * another. The answer to other messages is not read. */
typedef int32_t (*WGL_APP_NFY_FCT_T)(uint32_t ui4_msg, void *pv_param1, void *pv_param2);
/* A canvas callback: (271 or 272, canvas, shown, has visible widgets). */
typedef void (*WGL_CANVAS_NFY_FCT_T)(uint32_t ui4_msg, HANDLE_T h_canvas, uint8_t ui1_shown, uint8_t ui1_visibles);

/* Start-up of the widget manager. */
typedef struct _WGL_THREAD_CFG_T {
    uint32_t z_stack_size; /* 0: 8192 */
    uint8_t ui1_priority;  /* 0: 128 */
    uint16_t ui2_num_msgs; /* 0: 128 */
} WGL_THREAD_CFG_T;

typedef struct _WGL_CONFIG_T {
    uint32_t ui4_width;  /* 0: 1280 */
    uint32_t ui4_height; /* 0: 720; rounded up to an even number */
    GL_COLORMODE_T e_clr_mode;
    uint32_t b_fixed_size;        /* low byte read */
    uint32_t b_no_effect_surf;    /* low byte read */
    uint32_t b_effect_surf2;      /* low byte read */
    uint32_t b_cmp_compose;       /* low byte read */
    uint32_t b_using_cmp_compose; /* low byte read */
    uint32_t ui2_pal_count;       /* low half read */
    const GL_COLOR_T *pt_pal_colors;
    const GL_COLOR_T *pt_canvas_color;
    uint32_t ui4_reserved;
    uint32_t ui1_max_floats; /* low byte read; 0: 4 */
    uint32_t ui2_key_delay;  /* ms, low half read */
    uint32_t ui2_key_period; /* ms, low half read */
    const WGL_THREAD_CFG_T *pt_thread_cfg;
} WGL_CONFIG_T;

TVMW_API int32_t wgl_init(WGL_CONFIG_T t_cfg);
TVMW_API BOOL_T wgl_cur_thread_is_mw_thread(void);
TVMW_API BOOL_T wgl_using_compressed_compose(void);
TVMW_API int32_t x_wgl_set_shadow_canvas_block_time(uint32_t ui4_ms);

/* Apps: host threads of the OS layer registered with the manager. */
TVMW_API int32_t x_wgl_register(WGL_APP_NFY_FCT_T pf_nfy, HANDLE_T *ph_app);
TVMW_API int32_t x_wgl_unregister(HANDLE_T h_app);
TVMW_API int32_t x_wgl_set_active_app(HANDLE_T h_thread);
TVMW_API int32_t x_wgl_set_app_order(HANDLE_T h_thread, uint8_t ui1_order); /* 0 normal, 1 top, 2 bottom */
TVMW_API int32_t x_wgl_get_app_order(HANDLE_T h_thread, uint8_t *pui1_order);

/* Canvases: a drawing area on a graphics plane; a plane has a primary and
 * at most one shadow canvas. */
typedef struct _WGL_CANVAS_CFG_T {
    uint32_t ui4_mask;
    uint32_t ui4_width;        /* 0x01 */
    uint32_t ui4_height;       /* 0x02 */
    uint32_t b_fixed_size;     /* 0x10, low byte */
    GL_COLORMODE_T e_clr_mode; /* 0x04 */
    GL_COLOR_T t_clr;          /* 0x20 */
    HANDLE_T h_palette;        /* 0x08 */
    uint32_t b_no_effect_surf; /* 0x80, low byte */
} WGL_CANVAS_CFG_T;

#define WGL_CANVAS_CFG_WIDTH      ((uint32_t)0x01)
#define WGL_CANVAS_CFG_HEIGHT     ((uint32_t)0x02)
#define WGL_CANVAS_CFG_COLORMODE  ((uint32_t)0x04)
#define WGL_CANVAS_CFG_PALETTE    ((uint32_t)0x08)
#define WGL_CANVAS_CFG_FIXED_SIZE ((uint32_t)0x10)
#define WGL_CANVAS_CFG_COLOR      ((uint32_t)0x20)
#define WGL_CANVAS_CFG_NO_EFFECT  ((uint32_t)0x80)

typedef struct _WGL_CANVAS_INFO_T {
    uint32_t ui4_width;
    uint32_t ui4_height;
    GL_COLORMODE_T e_clr_mode;
    GL_COLOR_T t_clr_transp;
    uint8_t b_fixed_size;
    HANDLE_T h_canvas;
} WGL_CANVAS_INFO_T;

typedef struct _WGL_CANVAS_STATUS_T {
    GL_COLORMODE_T e_clr_mode;
    GL_COLOR_T t_clr_transp;
    HANDLE_T h_palette;
} WGL_CANVAS_STATUS_T;

/* The widget types: the head of an instance record, what a content's create
 * slot is given, a font pair, paint state, style and alignment bits. */
typedef struct _WGL_INST_HEAD_T {
    uintptr_t pv_app_data; /* the application's word (0x1007FC00/01) */
    WGL_CONTENT_INTF_T t_cnt_intf;
    void *pv_cnt_inst;
    WGL_BORDER_INTF_T t_bdr_intf; /* all empty without a border */
    void *pv_bdr_inst;
    uint32_t ui4_style;
    uint16_t ui2_state; /* WGL_INST_STATE_* */
} WGL_INST_HEAD_T;

#define WGL_INST_STATE_ENABLED ((uint16_t)0x01)
#define WGL_INST_STATE_FOCUSED ((uint16_t)0x08)
#define WGL_INST_STATE_PUSHED  ((uint16_t)0x10)

typedef struct _WGL_CONTENT_CREATE_INFO_T {
    GL_RECT_T t_cnt_rect; /* the widget less the border's insets */
    const WGL_CANVAS_STATUS_T *pt_cvsst;
    uintptr_t ui4_style; /* the widget's style word */
} WGL_CONTENT_CREATE_INFO_T;

/* Kind 0: both fonts given; the focused one while the widget has the focus. */
typedef struct _WGL_FONT_INFO_EX_T {
    uint32_t e_type;
    WGL_FONT_INFO_T t_focused;
    WGL_FONT_INFO_T t_unfocused;
} WGL_FONT_INFO_EX_T;

/* A size as the widget types' size commands give it. */
typedef struct _WGL_SIZE_T {
    int32_t i4_width;
    int32_t i4_height;
} WGL_SIZE_T;

/* Paint state: param 2 of message 256 and the last argument of the content
 * and border paint slots. */
#define WGL_PAINT_STATE_ENABLED   ((uint16_t)0x01)
#define WGL_PAINT_STATE_HIGHLIGHT ((uint16_t)0x04) /* on the focus path */
#define WGL_PAINT_STATE_FOCUSED   ((uint16_t)0x08) /* the widget itself */
#define WGL_PAINT_STATE_PUSHED    ((uint16_t)0x10) /* a pushed button */

/* Style bits common to the widget types; a type's own start at 0x1000. */
#define WGL_STL_BK_COLOR   ((uint32_t)0x01)
#define WGL_STL_BK_NONE    ((uint32_t)0x02)
#define WGL_STL_BK_SYS_IMG ((uint32_t)0x04)
#define WGL_STL_BDR_FILL   ((uint32_t)0x08) /* WGL_BDR_STL_FILL_BK */
#define WGL_STL_DIR_FIXED  ((uint32_t)0x10)
#define WGL_STL_ALIGN_KEEP ((uint32_t)0x20)

/* The alignment byte (the values of WGL_AS_*): high nibble 0x10 left, 0x20
 * centre, 0x40 right; low nibble 0x01 top, 0x02 middle, 0x04 bottom. */
#define WGL_ALIGN_LEFT_TOP      ((uint8_t)0x11)
#define WGL_ALIGN_LEFT_CENTER   ((uint8_t)0x12)
#define WGL_ALIGN_LEFT_BOTTOM   ((uint8_t)0x14)
#define WGL_ALIGN_CENTER_TOP    ((uint8_t)0x21)
#define WGL_ALIGN_CENTER_CENTER ((uint8_t)0x22)
#define WGL_ALIGN_CENTER_BOTTOM ((uint8_t)0x24)
#define WGL_ALIGN_RIGHT_TOP     ((uint8_t)0x41)
#define WGL_ALIGN_RIGHT_CENTER  ((uint8_t)0x42)
#define WGL_ALIGN_RIGHT_BOTTOM  ((uint8_t)0x44)

/* Canvas colour and palette changes (x_wgl_set_canvas_color), also the
 * record of message 274. */
typedef struct _WGL_CANVAS_CLR_CFG_T {
    uint32_t ui4_mask;
    GL_COLOR_T t_clr;
    HANDLE_T h_palette;
} WGL_CANVAS_CLR_CFG_T;
#define WGL_CANVAS_CLR_CFG_PALETTE   ((uint32_t)0x08)
#define WGL_CANVAS_CLR_CFG_COLOR     ((uint32_t)0x20)
#define WGL_CANVAS_CLR_CFG_KEEP_VIEW ((uint32_t)0x40) /* neither clear nor detach the plane */
/* The canvas info callback: (0, kind 1) -> the text direction. */
typedef uint32_t (*WGL_CANVAS_INFO_FCT_T)(uint32_t ui4_arg, uint32_t ui4_kind);
TVMW_API int32_t x_wgl_set_canvas_color(HANDLE_T h_canvas, const WGL_CANVAS_CLR_CFG_T *pt_cfg);
/* Callbacks are called after the pixels, with no framework lock held; one
 * may add or remove callbacks. */
TVMW_API int32_t x_wgl_set_canvas_callback(HANDLE_T h_canvas, WGL_CANVAS_NFY_FCT_T pf_cb, uint8_t ui1_add);
TVMW_API int32_t x_wgl_set_canvas_info_callback(HANDLE_T h_canvas, uint32_t ui4_kind, WGL_CANVAS_INFO_FCT_T pf_cb);
TVMW_API int32_t x_wgl_query_canvas_info_callback(HANDLE_T h_container, uint32_t ui4_kind, uint8_t *pui1_out,
                                                  const uint32_t *pui4_value);
/* Transparent lists: rectangles filled with the canvas colour after the
 * widgets, their exclusions left as painted. At most 65535 rectangles. */
TVMW_API int32_t x_wgl_create_transparent_list(HANDLE_T h_canvas, const GL_RECT_T *pt_rects, uint32_t ui4_count,
                                               HANDLE_T *ph_list);
TVMW_API int32_t x_wgl_set_transparent_list(HANDLE_T h_list, const GL_RECT_T *pt_rects, uint32_t ui4_count);
TVMW_API int32_t x_wgl_add_transparent_list_exclusion(HANDLE_T h_list, const GL_RECT_T *pt_rects, uint32_t ui4_count);
TVMW_API int32_t x_wgl_enable_transparent_list(HANDLE_T h_list, uint8_t ui1_enable, uint8_t ui1_exclusive);
TVMW_API int32_t x_wgl_delete_transparent_list(HANDLE_T h_list);
/* Canvas colour status: compare, convert and test colours for a canvas. */
TVMW_API void wgl_cvsst_update(WGL_CANVAS_STATUS_T *pt_st, const WGL_CANVAS_INFO_T *pt_info, HANDLE_T h_palette);
TVMW_API void wgl_cvsst_copy(WGL_CANVAS_STATUS_T *pt_dst, const WGL_CANVAS_STATUS_T *pt_src);
TVMW_API void wgl_cvsst_update_clr_cfg(WGL_CANVAS_STATUS_T *pt_st, const WGL_CANVAS_CLR_CFG_T *pt_cfg);
TVMW_API int32_t wgl_update_cvvst(const WGL_CANVAS_CLR_CFG_T *pt_cfg, WGL_CANVAS_STATUS_T *pt_st);
TVMW_API BOOL_T wgl_cvsst_compare_color(const WGL_CANVAS_STATUS_T *pt_st, const GL_COLOR_T *pt_a,
                                        const GL_COLOR_T *pt_b);
TVMW_API BOOL_T wgl_cvsst_check_color_transparent(const WGL_CANVAS_STATUS_T *pt_st, const GL_COLOR_T *pt_clr);
TVMW_API void wgl_cvsst_get_transparent_color(const WGL_CANVAS_STATUS_T *pt_st, GL_COLOR_T *pt_out);
TVMW_API void wgl_cvsst_clear_color(const WGL_CANVAS_STATUS_T *pt_st, GL_COLOR_T *pt_out);
TVMW_API int32_t wgl_cvsst_match_color(const WGL_CANVAS_STATUS_T *pt_st, BOOL_T b_option, const GL_COLOR_T *pt_clr,
                                       GL_COLOR_T *pt_out);
TVMW_API int32_t wgl_cvsst_get_direct_color(const WGL_CANVAS_STATUS_T *pt_st, const GL_COLOR_T *pt_clr,
                                            GL_COLOR_T *pt_out);
TVMW_API int32_t x_wgl_get_canvas(HANDLE_T h_plane, HANDLE_T *ph_canvas);
TVMW_API int32_t x_wgl_get_canvas_ex(HANDLE_T h_plane, const WGL_CANVAS_CFG_T *pt_cfg, HANDLE_T *ph_canvas);
TVMW_API int32_t x_wgl_get_canvas_size(HANDLE_T h_canvas, uint32_t *pui4_width, uint32_t *pui4_height);
TVMW_API int32_t x_wgl_get_canvas_info(HANDLE_T h_canvas, HANDLE_T h_widget, WGL_CANVAS_INFO_T *pt_info);
TVMW_API int32_t x_wgl_get_canvas_palette(HANDLE_T h_canvas, HANDLE_T h_widget, HANDLE_T *ph_palette);
TVMW_API int32_t x_wgl_get_canvas_surface_handle(HANDLE_T h_canvas, HANDLE_T *ph_surface);
TVMW_API int32_t x_wgl_flip_canvas(HANDLE_T h_canvas);
TVMW_API uint8_t x_wgl_canvas_with_visibles(HANDLE_T h_canvas);
TVMW_API int32_t x_wgl_exist_visible_widget(uint8_t *pui1_exist);

/* The widget tree. Visibility values: 0 show, 1 show with all descendants,
 * 2 hide, 3 hide with all descendants. Repaint modes: 0 none, 1 at once,
 * 2 queued. A widget being destroyed answers -2 to every call. */
TVMW_API int32_t x_wgl_create_widget(HANDLE_T h_parent, HANDLE_TYPE_T e_type, uint32_t ui4_content_type,
                                     uint32_t ui4_border_type, const GL_RECT_T *pt_rect, WGL_WIDGET_PROC_T pf_proc,
                                     uint8_t ui1_alpha, uintptr_t z_create_param, void *pv_tag, HANDLE_T *ph_widget);
/* As x_wgl_create_widget, for callers that hold the hierarchy and widget locks. */
TVMW_API int32_t wgl_create_widget(HANDLE_T h_parent, HANDLE_TYPE_T e_type, uint32_t ui4_content_type,
                                   uint32_t ui4_border_type, const GL_RECT_T *pt_rect, WGL_WIDGET_PROC_T pf_proc,
                                   uint8_t ui1_alpha, uintptr_t z_create_param, void *pv_tag, HANDLE_T *ph_widget);
TVMW_API int32_t x_wgl_destroy_widget_ex(HANDLE_T h_widget, uint8_t ui1_repaint);
TVMW_API int32_t x_wgl_destroy_widget(HANDLE_T h_widget);
TVMW_API int32_t x_wgl_destroy_app_widget(void);
TVMW_API int32_t x_wgl_move(HANDLE_T h_widget, const GL_RECT_T *pt_rect, uint8_t ui1_mode);
TVMW_API int32_t x_wgl_show(HANDLE_T h_widget, uint8_t ui1_vis);
/* Repaints a widget's area (widget coordinates; null: the whole widget) or a
 * canvas's (canvas coordinates): at once in the caller when b_sync, else
 * queued to "wm_thread". */
TVMW_API int32_t x_wgl_repaint(HANDLE_T h_container, const GL_RECT_T *pt_rect, BOOL_T b_sync);
TVMW_API int32_t x_wgl_set_visibility(HANDLE_T h_widget, uint8_t ui1_vis);
TVMW_API int32_t x_wgl_get_visibility(HANDLE_T h_widget, uint8_t *pui1_vis);
TVMW_API int32_t x_wgl_ignore_visibility_detect(HANDLE_T h_widget, uint8_t ui1_flag);
TVMW_API int32_t x_wgl_set_alpha(HANDLE_T h_widget, uint8_t ui1_alpha);
TVMW_API int32_t x_wgl_enable(HANDLE_T h_widget, uint8_t ui1_enable);
TVMW_API int32_t x_wgl_float(HANDLE_T h_widget, uint8_t ui1_flag, uint8_t ui1_mode);
/* Types: 0 above the reference, 1 below it; without reference 2 top, 3
 * bottom, 0 one place up, 1 one place down. */
TVMW_API int32_t x_wgl_insert(HANDLE_T h_widget, HANDLE_T h_ref, uint8_t ui1_type, uint8_t ui1_mode);
TVMW_API int32_t x_wgl_set_children_order(HANDLE_T h_widget, const HANDLE_T *ph_children, uint32_t ui4_count);
TVMW_API int32_t x_wgl_get_children_order(HANDLE_T h_widget, HANDLE_T *ph_children, uint32_t *pui4_count);
TVMW_API int32_t x_wgl_get_parent(HANDLE_T h_widget, HANDLE_T *ph_parent);
/* Kinds: 0 local (0, 0, width, height), 1 parent coordinates, 2 canvas. */
TVMW_API int32_t x_wgl_get_coords(HANDLE_T h_widget, uint32_t ui4_kind, GL_RECT_T *pt_rect);
TVMW_API int32_t x_wgl_get_state(HANDLE_T h_widget, uint32_t *pui4_state);
TVMW_API int32_t x_wgl_get_update_region(HANDLE_T h_widget, uint32_t *pui4_flag, GL_RECT_T *pt_rect);
TVMW_API int32_t x_wgl_set_widget_proc(HANDLE_T h_widget, WGL_WIDGET_PROC_T pf_proc);
TVMW_API int32_t x_wgl_get_widget_proc(HANDLE_T h_widget, WGL_WIDGET_PROC_T *ppf_proc);

/* Focus, keys and event dispatch. Keys reach the active app's notify
 * function in the input thread as (259 down, 260 up or 261 repeat, key code,
 * tick stamp); the app hands them to its own thread, which calls
 * x_wgl_dispatch_event. Navigation tables move the focus on key down. */
typedef struct _WGL_KEY_LINK_T {
    uint32_t ui4_key;
    HANDLE_T h_widget;
} WGL_KEY_LINK_T;

#define WGL_MAX_KEY_LINKS ((uint16_t)6)

/* Keys that no app took: (message, key code, tick stamp), input thread. */
typedef void (*WGL_APP_IGNORE_KEY_FCT_T)(uint32_t ui4_msg, uint32_t ui4_key, uint32_t ui4_tick);
/* Keys that no widget consumed: (app thread, message, key code). */
typedef void (*WGL_WIDGET_IGNORE_KEY_FCT_T)(HANDLE_T h_thread, uint32_t ui4_msg, uint32_t ui4_key);

TVMW_API int32_t x_wgl_set_app_ignore_key_fct(WGL_APP_IGNORE_KEY_FCT_T pf_hook);
TVMW_API int32_t x_wgl_set_widget_ignore_key_fct(WGL_WIDGET_IGNORE_KEY_FCT_T pf_hook);
/* Key age limit of the calling thread's app in ms; 0xFFFFFFFF: none. */
TVMW_API int32_t x_wgl_set_delay_tolerance(uint32_t ui4_ms);
TVMW_API int32_t x_wgl_set_navigation(HANDLE_T h_widget, uint16_t ui2_count, const WGL_KEY_LINK_T *pt_links);
/* Repaint modes: 0 none, 1 at once, 2 queued. */
TVMW_API int32_t x_wgl_set_focus(HANDLE_T h_widget, uint8_t ui1_repaint);
TVMW_API int32_t x_wgl_get_focus(HANDLE_T *ph_widget);
TVMW_API int32_t x_wgl_dispatch_event(uint32_t ui4_msg, void *pv_param1, void *pv_param2);
TVMW_API int32_t x_wgl_send_msg(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
TVMW_API int32_t x_wgl_default_msg_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);

/* Widget timers: expiry reaches the widget as message 273 (timer handle,
 * tag), in "wm_thread" (manager mode) or through the app's notify function
 * and x_wgl_dispatch_event in the app's thread (app mode). OS timer modes:
 * 1 once, 2 repeat. A one-shot timer stays running until stopped. An
 * app-mode expiry dispatched from a thread other than its widget's app's
 * answers -1 and calls nothing (a thread whose app went hands back values
 * that may name another app's timer by then). What the notify's answer to
 * an expiry means: see WGL_APP_NFY_FCT_T. */
#define WGL_TIMER_APP_MODE ((uint8_t)0)
#define WGL_TIMER_MGR_MODE ((uint8_t)1)
TVMW_API int32_t x_wgl_create_timer(HANDLE_T h_widget, uint8_t ui1_mode, HANDLE_T *ph_timer);
TVMW_API int32_t x_wgl_start_timer(HANDLE_T h_timer, uint32_t ui4_delay_ms, uint8_t ui1_os_mode, void *pv_tag);
TVMW_API int32_t x_wgl_stop_timer(HANDLE_T h_timer);
TVMW_API int32_t x_wgl_delete_timer(HANDLE_T h_timer);

/* Notifications (266, child handle, record) and commands (267, command code,
 * pointer to the pair below). */
typedef struct _WGL_CMD_PARAM_T {
    void *pv_param1;
    void *pv_param2;
} WGL_CMD_PARAM_T;
TVMW_API int32_t x_wgl_send_notify(HANDLE_T h_parent, uint32_t ui4_code, HANDLE_T h_child, WGL_NOTIFY_T *pt_nfy);
TVMW_API int32_t x_wgl_do_cmd(HANDLE_T h_widget, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
/* To a widget and its subtree, or (h_widget null) to every widget of a
 * canvas or of every canvas on a plane. */
TVMW_API int32_t x_wgl_broadcast_cmd(HANDLE_T h_widget, HANDLE_T h_container, uint32_t ui4_cmd, void *pv_param1,
                                     void *pv_param2);

/* Records and locks. */
TVMW_API int32_t wgl_widget_lock(void);
TVMW_API int32_t wgl_widget_unlock(void);
TVMW_API int32_t _hrc_lock(void);
TVMW_API int32_t _hrc_unlock(void);
TVMW_API int32_t _app_list_lock(void);
TVMW_API int32_t _app_list_unlock(void);
TVMW_API int32_t _app_element_lock(void);
TVMW_API int32_t _app_element_unlock(void);
TVMW_API int32_t wgl_arab_buffer_lock(void);
TVMW_API int32_t wgl_arab_buffer_unlock(void);
TVMW_API int32_t wgl_get_instance(HANDLE_T h_widget, void **ppv_inst);
TVMW_API int32_t wgl_release_instance(HANDLE_T h_widget, void *pv_inst);
TVMW_API int32_t wgl_get_mem_status(int32_t *pi4_mem, int32_t *pi4_widgets, int32_t *pi4_branches,
                                    int32_t *pi4_canvases, int32_t *pi4_apps);
TVMW_API BOOL_T wgl_is_valid_widget(HANDLE_T h_widget);
TVMW_API int32_t wgl_set_widget_private_tag(HANDLE_T h_widget, uintptr_t z_tag);
TVMW_API int32_t wgl_get_widget_private_tag(HANDLE_T h_widget, uintptr_t *pz_tag);

/* Allocation counters, counted up at each allocation and down at each free
 * (the library changes them atomically). */
TVMW_API extern int32_t _i4_alloc_mem;
TVMW_API extern int32_t _i4_alloc_app_info;
TVMW_API extern int32_t _i4_alloc_branch;
TVMW_API extern int32_t _i4_alloc_canvas;
TVMW_API extern int32_t _i4_alloc_canvas_callback;
TVMW_API extern int32_t _i4_alloc_widget;
TVMW_API extern int32_t _i4_alloc_timer;

/* The framework's lock-order checker: off until switched on. With it on, a
 * lock taken out of the order above, or a callout made with a framework lock
 * held, is counted (and, without a report hook, printed). */
typedef void (*WGL_LOCK_CHECK_FCT_T)(const char *ps_what);
TVMW_API void wgl_lock_check_enable(BOOL_T b_on, WGL_LOCK_CHECK_FCT_T pf_report);
TVMW_API uint32_t wgl_lock_check_faults(void);

/* Hooks of the test kit (x_wgl_test.h); each costs one branch when unused.
 * The paint observer is told of every canvas paint: (tag, canvas, region in
 * canvas coordinates, 1 when painted at once in the caller, 0 when queued).
 * wgl_wm_pause holds "wm_thread" before its next message; wgl_wm_sync returns
 * once the thread has served everything posted before it and painted what
 * was pending, and every app notify begun on another thread before it has
 * returned (-9 after the time-out; -5 when its record cannot be allocated).
 * Called after x_wgl_unregister, its 0 is the point after which no notify of
 * that app runs or comes. Called on "wm_thread" (a widget procedure or app
 * notify it runs) or inside an app notify on any other thread, it would wait
 * for the call it is made from: -8 at once. A sync that gave up leaves its
 * semaphore to "wm_thread", which deletes it unreleased. */
typedef void (*WGL_PAINT_OBSERVER_FCT_T)(void *pv_tag, HANDLE_T h_canvas, const GL_RECT_T *pt_region, BOOL_T b_direct);
TVMW_API void wgl_set_paint_observer(WGL_PAINT_OBSERVER_FCT_T pf_observer, void *pv_tag);
/* Told after each paint pass of every widget it painted, in paint order, with
 * the state bits its procedure was given. */
typedef void (*WGL_PAINTED_OBSERVER_FCT_T)(void *pv_tag, HANDLE_T h_canvas, HANDLE_T h_widget, uint16_t ui2_state);
TVMW_API void wgl_set_painted_observer(WGL_PAINTED_OBSERVER_FCT_T pf_observer, void *pv_tag);
/* The surface a canvas's pictures are composed into and shown from (the
 * canvas's own, valid while the canvas lives; in compressed-compose mode the
 * uncompressed picture the shown copies are made from). */
TVMW_API int32_t wgl_canvas_shown_surface(HANDLE_T h_canvas, HANDLE_T *ph_surface);
TVMW_API int32_t wgl_wm_pause(BOOL_T b_pause);
TVMW_API int32_t wgl_wm_sync(uint32_t ui4_timeout_ms);
/* What the plane-change callback does, for hosts whose graphics layer calls
 * none: kind 1 is a screen size change (size: width << 16 | height). */
TVMW_API int32_t wgl_canvas_plane_change(HANDLE_T h_canvas, uint32_t ui4_kind, uint32_t ui4_size);

/* Trace points of a key's road, for the test kit's ring: each costs one
 * branch when no hook is set. The argument is the key code where there is
 * one. */
#define WGL_TRACE_INJECTED  ((uint32_t)0)
#define WGL_TRACE_INPUT_CB  ((uint32_t)1)
#define WGL_TRACE_NOTIFY    ((uint32_t)2)
#define WGL_TRACE_DISPATCH  ((uint32_t)3)
#define WGL_TRACE_PROCEDURE ((uint32_t)4)
#define WGL_TRACE_PAINT     ((uint32_t)5)
#define WGL_TRACE_COPY_DONE ((uint32_t)6)
#define WGL_TRACE_POINTS    ((uint32_t)7)
/* Points of the manager's own threads, for the test kit's settling of
 * x_wgl_test_ticks (not points of a key's road): "wm_thread" has served a
 * message other than a sync (argument: its kind), the animation timer has
 * queued a pass for "wm_anim", "wm_anim" has run one, and a message other
 * than a sync has been queued for "wm_thread" (argument: its kind). */
#define WGL_TRACE_WM_SERVED ((uint32_t)0x100)
#define WGL_TRACE_ANIM_WAKE ((uint32_t)0x101)
#define WGL_TRACE_ANIM_PASS ((uint32_t)0x102)
#define WGL_TRACE_WM_POSTED ((uint32_t)0x103)
typedef void (*WGL_TRACE_FCT_T)(uint32_t ui4_point, uint32_t ui4_arg);
TVMW_API void wgl_set_trace_hook(WGL_TRACE_FCT_T pf_hook);

TVMW_EXTERN_C_END

#endif /* X_WGL_H */
