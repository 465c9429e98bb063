/* The subtitle widget (type 975): bitmap subtitle pages that the host has
 * decoded (EN 300 743 regions of 2-, 4- or 8-bit pixels with a colour table),
 * placed on a logical display and scaled onto the widget by the library's
 * "sbtl_thread". The host drives it with three commands and answers three
 * callbacks; every callback comes from "sbtl_thread" with no lock of the
 * library held. */
#ifndef X_WGL_SBTL_H
#define X_WGL_SBTL_H

#include "u_common.h"
#include "x_gl.h"

TVMW_EXTERN_C_BEGIN

#define WGL_CONTENT_TYPE_SBTL ((uint32_t)5121)

/* Commands (message 267): show page (p1 the page reference, p2 the
 * presentation time stamp), clear, set the logical display size (p1 a
 * pointer to WGL_SBTL_LOGI_SZ_T). */
#define WGL_CMD_SBTL_SHOW_PAGE     ((uint32_t)0x10002800)
#define WGL_CMD_SBTL_CLEAR         ((uint32_t)0x10002801)
#define WGL_CMD_SBTL_SET_LOGI_SIZE ((uint32_t)0x10002802)

typedef struct _WGL_SBTL_LOGI_SZ_T {
    uint16_t ui2_width;
    uint16_t ui2_height;
} WGL_SBTL_LOGI_SZ_T;

/* Region depth codes and kinds. */
#define WGL_SBTL_DEPTH_2BIT       ((uint32_t)0)
#define WGL_SBTL_DEPTH_4BIT       ((uint32_t)1)
#define WGL_SBTL_DEPTH_8BIT       ((uint32_t)2)
#define WGL_SBTL_RGN_KIND_WHOLE   ((uint8_t)0)
#define WGL_SBTL_RGN_KIND_VISIBLE ((uint8_t)1)

/* One region of a page, filled by the host's region callback. The pixels
 * (rows of (width + 3) / 4, (width + 1) / 2 or width bytes, first pixel in
 * the most significant bits) and the colour table (4, 16 or 256 entries)
 * stay the host's and must stay valid while the page is on screen. */
typedef struct _WGL_SBTL_RGN_T {
    uint32_t ui4_rgn_id;
    uint8_t ui1_kind;
    int32_t i4_x;
    int32_t i4_y;
    uint32_t ui4_width;
    uint32_t ui4_height;
    uint32_t ui4_depth;
    const uint8_t *pui1_pixels;
    const GL_COLOR_T *pt_clut;
    int32_t i4_vis_left; /* kind 1: the shown part, in bitmap pixels */
    int32_t i4_vis_top;
    int32_t i4_vis_right; /* exclusive */
    int32_t i4_vis_bottom;
} WGL_SBTL_RGN_T;

/* Host callbacks. Lock: 129 nothing to show, negative an error, else the
 * page is locked. Get region: index 0, 1, ... (at most 256 regions) until a
 * non-zero answer. Unlock: each locked page is handed back exactly once. */
#define WGL_SBTL_LOCK_NOTHING ((int32_t)129)
typedef int32_t (*WGL_SBTL_LOCK_PAGE_FCT_T)(uintptr_t z_page, void *pv_tag);
typedef void (*WGL_SBTL_UNLOCK_PAGE_FCT_T)(uintptr_t z_page, void *pv_tag);
typedef int32_t (*WGL_SBTL_GET_RGN_FCT_T)(uintptr_t z_page, void *pv_tag, uint16_t ui2_idx, WGL_SBTL_RGN_T *pt_rgn);

/* The create parameter of WGL_CREATE_INFO_T (content type 5121). */
typedef struct _WGL_SBTL_CREATE_INFO_T {
    uint32_t ui4_logi_width;
    uint32_t ui4_logi_height;
    WGL_SBTL_LOCK_PAGE_FCT_T pf_lock_page;
    void *pv_lock_tag;
    WGL_SBTL_UNLOCK_PAGE_FCT_T pf_unlock_page;
    void *pv_unlock_tag;
    WGL_SBTL_GET_RGN_FCT_T pf_get_rgn;
    void *pv_get_rgn_tag;
} WGL_SBTL_CREATE_INFO_T;

/* Init: flags bit 1 a shared palette of 64 entries from ui1_first_idx
 * (ui1_last_idx must be first + 63); bit 0 is accepted and does nothing. */
#define WGL_SBTL_INIT_FLAG_SHARED_PALETTE ((uint32_t)0x2)
typedef struct _WGL_SBTL_INIT_T {
    uint32_t ui4_flags;
    GL_COLORMODE_T e_clr_mode;
    uint8_t ui1_first_idx;
    uint8_t ui1_last_idx;
} WGL_SBTL_INIT_T;

TVMW_API int32_t x_wgl_sbtl_init(const WGL_SBTL_INIT_T *pt_init);

/* Bilinear stretch of an ARGB4444 buffer into another; steps are 16.16
 * source pixels per destination pixel. -1 when a size is 0, else 0. */
TVMW_API int32_t wgl_sbtl_re_stretch_blt_sw_bilinear_argb4444(uint16_t *pui2_dst, uint32_t ui4_dst_pitch,
                                                              uint32_t ui4_dst_w, uint32_t ui4_dst_h,
                                                              const uint16_t *pui2_src, uint32_t ui4_src_pitch,
                                                              uint32_t ui4_src_w, uint32_t ui4_src_h,
                                                              uint32_t ui4_step_x, uint32_t ui4_step_y);

/* Hooks of the test kit (x_wgl_test.h), one branch each when unused:
 * "sbtl_thread" holding the next message it takes, or let go, and waited for
 * until it has served its queue to the end and waits on it empty (0, or -9
 * after the time-out; -5 without memory; -8 on "sbtl_thread" itself, a
 * procedure it runs among it, where the sync would wait for itself); the
 * thread's handle. */
TVMW_API int32_t wgl_sbtl_core_pause(BOOL_T b_pause);
TVMW_API int32_t wgl_sbtl_core_sync(uint32_t ui4_timeout_ms);
TVMW_API HANDLE_T wgl_sbtl_core_thread(void);

TVMW_EXTERN_C_END

#endif /* X_WGL_SBTL_H */
