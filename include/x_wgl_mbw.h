/* The grid browser: a page of rows x columns item containers (frames of
 * type 965) over a long list of items that the host keeps. The browser
 * knows the item count, the visible range (item first + k in container k),
 * the highlighted item and, for the visible items, copies of their states
 * and navigation data, which it asks for through the host's callbacks. Its
 * handle is the browser frame's; every call finds the browser's record
 * through that frame.
 *
 * Host rules for callbacks 3-8: they run while the caller holds the widget
 * framework's instance lock. Return promptly; change the containers'
 * children by commands (x_wgl_do_cmd), visibility and moves without
 * repaint; never paint at once, change the focus, create or destroy
 * widgets, or wait on a thread that touches widgets. Build children in
 * callback 1, which runs without the lock.
 *
 * Tags (the application's tag, the handler tags, the containers' tag) are
 * pointer-wide. */
#ifndef X_WGL_MBW_H
#define X_WGL_MBW_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

TVMW_EXTERN_C_BEGIN

/* Result codes of the browser (beside the WGLR_* codes). */
#define WGLR_MBW_IN_TRANSITION  ((int32_t)-1000)
#define WGLR_MBW_NO_HLT         ((int32_t)-1001)
#define WGLR_MBW_EMPTY          ((int32_t)-1002)
#define WGLR_MBW_INV_STATE      ((int32_t)-1003)
#define WGLR_MBW_INV_ITEM_DATA  ((int32_t)-1004)
#define WGLR_MBW_CREATE_REFUSED ((int32_t)-100)

/* No item (no highlight; no visible range after loading zero items). */
#define WGL_MBW_NO_INDEX ((uint32_t)0x3FFFFFF0)
/* The largest item index a custom navigation target may name. */
#define WGL_MBW_MAX_TARGET ((uint32_t)0x3FFFFFEF)

/* Style bits. */
#define WGL_STL_MBW_ORDER_BY_COL   ((uint32_t)0x1)
#define WGL_STL_MBW_SCROLL_BY_PAGE ((uint32_t)0x2)
#define WGL_STL_MBW_WRAP_HORZ      ((uint32_t)0x4)
#define WGL_STL_MBW_WRAP_VERT      ((uint32_t)0x8)

/* Item states. At most one item is highlighted; none is skipped and
 * highlighted. */
#define WGL_MBW_ITEM_STATE_SKIP         ((uint32_t)0x1)
#define WGL_MBW_ITEM_STATE_UNSELECTABLE ((uint32_t)0x2)
#define WGL_MBW_ITEM_STATE_SELECTED     ((uint32_t)0x4)
#define WGL_MBW_ITEM_STATE_HIGHLIGHTED  ((uint32_t)0x8)

/* Reasons of callbacks 3 and 4. */
#define WGL_MBW_UPD_RELOAD ((uint32_t)1)
#define WGL_MBW_UPD_STATE  ((uint32_t)2)
#define WGL_MBW_UPD_ITEMS  ((uint32_t)3)

/* Navigation kinds. */
#define WGL_MBW_NVGT_LEFT      ((uint32_t)0)
#define WGL_MBW_NVGT_RIGHT     ((uint32_t)1)
#define WGL_MBW_NVGT_UP        ((uint32_t)2)
#define WGL_MBW_NVGT_DOWN      ((uint32_t)3)
#define WGL_MBW_NVGT_PAGE_BACK ((uint32_t)4)
#define WGL_MBW_NVGT_PAGE_FWD  ((uint32_t)5)

/* Line wrap modes of the navigation attributes. */
#define WGL_MBW_LINE_WRAP_SAME_LINE     ((uint32_t)1)
#define WGL_MBW_LINE_WRAP_ADJACENT_PAGE ((uint32_t)2)

/* Key types (key-map entries); type t of 2..7 navigates with kind t - 2. */
#define WGL_MBW_KEY_SELECT    ((uint32_t)1)
#define WGL_MBW_KEY_LEFT      ((uint32_t)2)
#define WGL_MBW_KEY_RIGHT     ((uint32_t)3)
#define WGL_MBW_KEY_UP        ((uint32_t)4)
#define WGL_MBW_KEY_DOWN      ((uint32_t)5)
#define WGL_MBW_KEY_PAGE_BACK ((uint32_t)6)
#define WGL_MBW_KEY_PAGE_FWD  ((uint32_t)7)

/* Events. */
#define WGL_MBW_EVN_HLT_MOVED    ((uint32_t)1)
#define WGL_MBW_EVN_PAGE_CHANGED ((uint32_t)2)
#define WGL_MBW_EVN_SELECTED     ((uint32_t)3)
#define WGL_MBW_EVN_UNSELECTED   ((uint32_t)4)

/* The colour and image target of the item area. */
#define WGL_MBW_TARGET_ITEM_AREA ((uint32_t)128)

/* Flag bit 0 of an item's data: it carries custom navigation targets. */
#define WGL_MBW_ITEM_FLAG_CUSTOM_NVGT ((uint32_t)0x1)

typedef struct _WGL_MBW_NVGT_ATTR_T {
    uint8_t ui1_ver;
    uint32_t ui4_line_wrap;
    uint32_t ui4_page_wrap;
    uint32_t ui4_page_opt1;
    uint32_t ui4_page_opt2;
} WGL_MBW_NVGT_ATTR_T;

typedef struct _WGL_MBW_NVGT_INFO_T {
    uint8_t ui1_ver;
    uint8_t b_move;
    uint8_t b_jump;
    uint8_t b_page_change;
    uint8_t ui1_kind;
    uint32_t ui4_target;
    uint32_t ui4_cur;
} WGL_MBW_NVGT_INFO_T;

typedef struct _WGL_MBW_ITEM_CTNR_T {
    uint8_t ui1_ver;
    HANDLE_T h_item_ctnr;
    uintptr_t ui4_tag; /* the host's; the browser never reads it */
} WGL_MBW_ITEM_CTNR_T;

typedef struct _WGL_MBW_ITEM_CTNR_INFO_T {
    uint8_t ui1_ver;
    uint32_t ui4_ctnr_num;
    WGL_MBW_ITEM_CTNR_T *pt_ctnr; /* ui4_ctnr_num, in container order */
    WGL_MBW_ITEM_CTNR_T *pt_hlt_ctnr;
} WGL_MBW_ITEM_CTNR_INFO_T;

typedef struct _WGL_MBW_ITEM_DATA_T {
    uint8_t ui1_ver;
    uint32_t ui4_flags;
    uint8_t ui1_nvgt_ver;
    uint32_t ui4_nvgt_mask;  /* bit k: a target for navigation kind k */
    uint32_t aui4_target[6]; /* by kind */
} WGL_MBW_ITEM_DATA_T;

typedef struct _WGL_MBW_KEY_MAP_T {
    uint8_t ui1_ver;
    uint32_t aui4_key[7]; /* by key type - 1; 0: no key */
} WGL_MBW_KEY_MAP_T;

typedef struct _WGL_MBW_HLT_ITEM_INFO_T {
    uint8_t ui1_ver;
    uint32_t ui4_enlarge; /* 0 or 1 */
    uint16_t ui2_margin_left;
    uint16_t ui2_margin_top;
    uint16_t ui2_margin_right;
    uint16_t ui2_margin_bottom;
} WGL_MBW_HLT_ITEM_INFO_T;

/* Margins are 0..0x7FFF; larger ones are refused. */
#define WGL_MBW_MAX_MARGIN ((uint16_t)0x7FFF)

typedef struct _WGL_MBW_FRAME_STYLE_T {
    uint8_t ui1_ver;
    uint32_t ui4_browser_style;
    uint32_t ui4_item_area_style;
    uint32_t ui4_item_ctnr_style;
    uint32_t ui4_hlt_ctnr_style;
} WGL_MBW_FRAME_STYLE_T;

typedef struct _WGL_MBW_EVN_DATA_T {
    uint8_t ui1_ver;
    WGL_MBW_NVGT_INFO_T t_nvgt; /* events 1 and 2 */
    uint32_t ui4_item;          /* events 3 and 4 */
    uint32_t ui4_state;         /* events 3 and 4: the state before the change */
} WGL_MBW_EVN_DATA_T;

/* Handlers; their results are not read. */
typedef int32_t (*WGL_MBW_KEY_HDLR_FCT_T)(HANDLE_T h_browser, uintptr_t z_tag, uint32_t ui4_key_type);
typedef int32_t (*WGL_MBW_EVN_HDLR_FCT_T)(HANDLE_T h_browser, uintptr_t z_tag, uint32_t ui4_evn,
                                          const WGL_MBW_EVN_DATA_T *pt_data);

typedef struct _WGL_MBW_HDLR_REG_T {
    uint8_t ui1_ver;
    uint32_t ui4_mask; /* key type t: 1 << t; event e: 1 << e */
    uintptr_t ui4_tag;
    union {
        WGL_MBW_KEY_HDLR_FCT_T pf_key;
        WGL_MBW_EVN_HDLR_FCT_T pf_evn;
    } u_fct;
} WGL_MBW_HDLR_REG_T;

/* Callbacks; the tag is the one callback 1 wrote. Only callback 1's result
 * is read (nonzero accepts the browser). */
typedef int32_t (*WGL_MBW_CREATE_NFY_FCT_T)(HANDLE_T h_browser, uintptr_t *pz_app_tag,
                                            const WGL_MBW_ITEM_CTNR_INFO_T *pt_info);
typedef int32_t (*WGL_MBW_DESTROY_NFY_FCT_T)(uintptr_t z_tag, HANDLE_T h_browser,
                                             const WGL_MBW_ITEM_CTNR_INFO_T *pt_info);
typedef int32_t (*WGL_MBW_UPDATE_CTNR_FCT_T)(uintptr_t z_tag, HANDLE_T h_browser, uint16_t ui2_state,
                                             uint32_t ui4_reason, uint32_t ui4_first, uint32_t ui4_last,
                                             WGL_MBW_ITEM_CTNR_T *pt_first_ctnr);
typedef int32_t (*WGL_MBW_UPDATE_HLT_CTNR_FCT_T)(uintptr_t z_tag, HANDLE_T h_browser, uint16_t ui2_state,
                                                 uint32_t ui4_reason, uint32_t ui4_item,
                                                 WGL_MBW_ITEM_CTNR_T *pt_hlt_ctnr);
typedef int32_t (*WGL_MBW_STATE_NFY_FCT_T)(uintptr_t z_tag, HANDLE_T h_browser, uint32_t ui4_item, uint32_t ui4_bits);
typedef int32_t (*WGL_MBW_GET_ITEM_DATA_FCT_T)(uintptr_t z_tag, HANDLE_T h_browser, uint32_t ui4_first,
                                               uint32_t ui4_last, uint32_t ui4_one, WGL_MBW_ITEM_DATA_T *pt_data);
typedef int32_t (*WGL_MBW_GET_ITEM_STATE_FCT_T)(uintptr_t z_tag, HANDLE_T h_browser, uint32_t ui4_first,
                                                uint32_t ui4_last, uint32_t *pui4_state);
typedef int32_t (*WGL_MBW_RESERVED_FCT_T)(uintptr_t z_tag, HANDLE_T h_browser);

typedef struct _WGL_MBW_FCT_TBL_T {
    uint8_t ui1_ver;
    uint8_t ui1_ver_2;
    WGL_MBW_CREATE_NFY_FCT_T pf_create_nfy;
    WGL_MBW_DESTROY_NFY_FCT_T pf_destroy_nfy;
    WGL_MBW_UPDATE_CTNR_FCT_T pf_update_ctnr;
    WGL_MBW_UPDATE_HLT_CTNR_FCT_T pf_update_hlt_ctnr;
    WGL_MBW_STATE_NFY_FCT_T pf_state_enabled;
    WGL_MBW_STATE_NFY_FCT_T pf_state_disabled;
    WGL_MBW_GET_ITEM_DATA_FCT_T pf_get_item_data;
    WGL_MBW_GET_ITEM_STATE_FCT_T pf_get_item_state;
    WGL_MBW_RESERVED_FCT_T pf_reserved_9; /* required, never called */
    WGL_MBW_RESERVED_FCT_T pf_reserved_10;
} WGL_MBW_FCT_TBL_T;

typedef struct _WGL_MBW_INIT_T {
    uint8_t ui1_ver;
    uint32_t ui4_reserved;
    uint32_t ui4_style;
    uint32_t ui4_row_num;
    uint32_t ui4_col_num;
    uint32_t ui4_scroll_margin;
    WGL_MBW_FCT_TBL_T t_fct_tbl;
    WGL_MBW_HDLR_REG_T t_key_hdlr;
    WGL_MBW_HDLR_REG_T t_evn_hdlr;
    WGL_MBW_NVGT_ATTR_T t_nvgt_attr;
    int32_t i4_item_width;
    int32_t i4_item_height;
    int32_t i4_hgap;
    int32_t i4_vgap;
    WGL_INSET_T t_inset;
    WGL_MBW_HLT_ITEM_INFO_T t_hlt_info;
    WGL_MBW_FRAME_STYLE_T t_frame_style;
} WGL_MBW_INIT_T;

/* Registration and the command-line hooks. */
TVMW_API int32_t x_wgl_mbw_init(void);
TVMW_API int32_t wgl_mbw_cli_init(void);
TVMW_API void wgl_mbw_cli_dbg_level_set(uint16_t ui2_level);

/* Creation and destruction. A null procedure is x_wgl_mbw_default_proc. */
TVMW_API int32_t x_wgl_mbw_create(HANDLE_T h_parent, const WGL_MBW_INIT_T *pt_init, const GL_RECT_T *pt_rect,
                                  WGL_WIDGET_PROC_T pf_proc, void *pv_tag, HANDLE_T *ph_browser);
TVMW_API int32_t x_wgl_mbw_destroy(HANDLE_T h_browser);

/* Queries. A frame without a browser record answers -2 to every query. */
TVMW_API int32_t x_wgl_mbw_get_total_num(HANDLE_T h_browser, uint32_t *pui4_num);
TVMW_API int32_t x_wgl_mbw_get_item_state(HANDLE_T h_browser, uint32_t ui4_item, uint32_t *pui4_state);
TVMW_API int32_t x_wgl_mbw_get_hlt_item(HANDLE_T h_browser, uint32_t *pui4_item);
TVMW_API int32_t x_wgl_mbw_get_hlt_item_ctnr_info(HANDLE_T h_browser, WGL_MBW_ITEM_CTNR_T *pt_ctnr);
TVMW_API int32_t x_wgl_mbw_get_hlt_item_info(HANDLE_T h_browser, WGL_MBW_HLT_ITEM_INFO_T *pt_info);
TVMW_API int32_t x_wgl_mbw_get_color(HANDLE_T h_browser, uint32_t ui4_target, WGL_COLOR_INFO_T *pt_info);
TVMW_API int32_t x_wgl_mbw_get_image(HANDLE_T h_browser, uint32_t ui4_target, WGL_IMG_INFO_T *pt_info);
TVMW_API int32_t x_wgl_mbw_get_visible_range_in_vp(HANDLE_T h_browser, uint32_t *pui4_first, uint32_t *pui4_last);
TVMW_API int32_t x_wgl_mbw_get_item_ctnr_rect(HANDLE_T h_browser, uint32_t ui4_ctnr, GL_RECT_T *pt_rect);
TVMW_API int32_t x_wgl_mbw_get_nvgt_info(HANDLE_T h_browser, uint32_t ui4_start, uint32_t ui4_kind,
                                         WGL_MBW_NVGT_INFO_T *pt_info);

/* Attributes (refused with -1000 during a transition). */
TVMW_API int32_t x_wgl_mbw_set_hlt_item_info(HANDLE_T h_browser, const WGL_MBW_HLT_ITEM_INFO_T *pt_info);
TVMW_API int32_t x_wgl_mbw_set_key_map(HANDLE_T h_browser, const WGL_MBW_KEY_MAP_T *pt_map);
TVMW_API int32_t x_wgl_mbw_reg_key_hdlr(HANDLE_T h_browser, const WGL_MBW_HDLR_REG_T *pt_reg);
TVMW_API int32_t x_wgl_mbw_reg_event_hdlr(HANDLE_T h_browser, const WGL_MBW_HDLR_REG_T *pt_reg);
TVMW_API int32_t x_wgl_mbw_set_color(HANDLE_T h_browser, uint32_t ui4_target, const WGL_COLOR_INFO_T *pt_info);
TVMW_API int32_t x_wgl_mbw_set_image(HANDLE_T h_browser, uint32_t ui4_target, const WGL_IMG_INFO_T *pt_info);

/* Transitions, and the instance lock kept across calls. dm_lock nests on
 * the thread that holds it; an unlock from another thread, or without a
 * lock, answers -1 and changes nothing; destroying the browser lets every
 * level go. */
TVMW_API int32_t x_wgl_mbw_begin_transition(HANDLE_T h_browser);
TVMW_API int32_t x_wgl_mbw_end_transition(HANDLE_T h_browser);
TVMW_API int32_t x_wgl_mbw_dm_lock(HANDLE_T h_browser);
TVMW_API int32_t x_wgl_mbw_dm_unlock(HANDLE_T h_browser);

/* Messages, keys, events and item states. */
TVMW_API int32_t x_wgl_mbw_default_proc(HANDLE_T h_browser, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
TVMW_API int32_t x_wgl_mbw_default_key_hdlr(HANDLE_T h_browser, uint32_t ui4_key_type, void *pv_unused);
TVMW_API int32_t x_wgl_mbw_default_evn_hdlr(HANDLE_T h_browser, uint32_t ui4_evn, const WGL_MBW_EVN_DATA_T *pt_data);
TVMW_API int32_t x_wgl_mbw_enable_item_state(HANDLE_T h_browser, uint32_t ui4_item, uint32_t ui4_bits);
TVMW_API int32_t x_wgl_mbw_disable_item_state(HANDLE_T h_browser, uint32_t ui4_item, uint32_t ui4_bits);

/* Loading, the visible range and repaints (all repaints are queued). A
 * load that answers -1003 or -1004 changes nothing: the count, range,
 * copies and containers stay those of the last good load. */
TVMW_API int32_t x_wgl_mbw_reload(HANDLE_T h_browser, uint32_t ui4_item_num);
TVMW_API int32_t x_wgl_mbw_reload_data(HANDLE_T h_browser);
TVMW_API int32_t x_wgl_mbw_reload_item_data(HANDLE_T h_browser, uint32_t ui4_item);
TVMW_API int32_t x_wgl_mbw_reload_static(HANDLE_T h_browser);
TVMW_API int32_t x_wgl_mbw_reload_item_static(HANDLE_T h_browser, uint32_t ui4_item);
TVMW_API int32_t x_wgl_mbw_update_vp(HANDLE_T h_browser, const WGL_MBW_NVGT_INFO_T *pt_nvgt);
TVMW_API int32_t x_wgl_mbw_move_item_ctnr(HANDLE_T h_browser, uint32_t ui4_ctnr, int32_t i4_dx, int32_t i4_dy);
TVMW_API int32_t x_wgl_mbw_repaint_vp(HANDLE_T h_browser);
TVMW_API int32_t x_wgl_mbw_repaint_item(HANDLE_T h_browser, uint32_t ui4_item);

TVMW_EXTERN_C_END

#endif /* X_WGL_MBW_H */
