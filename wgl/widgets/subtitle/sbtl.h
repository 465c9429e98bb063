// The subtitle widget's inside: the scaling functions, the region list of a
// page, the invalid-rectangle list, the inert bitmap and cache functions,
// and the rendering engine that draws a page's regions onto the canvas.
// None of it takes a lock: the widget calls it with its instance held.
#ifndef TVMW_WGL_WIDGETS_SUBTITLE_SBTL_H
#define TVMW_WGL_WIDGETS_SUBTITLE_SBTL_H

#include <cstddef>
#include <cstdint>

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl_sbtl.h"

extern "C" {

// a x b / c in double precision, truncated toward zero (a when b equals c).
// c is never 0: every size that becomes a divisor is refused where it is
// set. Results beyond the type's range are clamped to it.
uint32_t wgl_sbtl_tool_multiply_uint32(uint32_t a, uint32_t b, uint32_t c);
int32_t wgl_sbtl_tool_multiply_int32(int32_t a, int32_t b, int32_t c);
int32_t wgl_sbtl_tool_multiply_int32_ceil(int32_t a, int32_t b, int32_t c);

// Region list flags.
#define WGL_SBTL_RGNL_FLAG_SHARED_PALETTE ((uint8_t)0x1)
#define WGL_SBTL_RGNL_FLAG_SIZE_PENDING   ((uint8_t)0x2)
#define WGL_SBTL_MAX_SHARED_COLORS        64u

struct _WGL_SBTL_RGN_NODE_T;

typedef struct _WGL_SBTL_RGN_NODE_T {
    WGL_SBTL_RGN_T t_rgn;
    uint64_t ui8_pts;
    GL_RECT_T t_place;  // in widget pixels
    GL_RECT_T t_vis;    // in widget pixels, relative to the placement's corner
    uint32_t ui4_pitch;
    uint8_t aui1_idx_map[256];
    struct _WGL_SBTL_RGN_NODE_T *pt_prev;
    struct _WGL_SBTL_RGN_NODE_T *pt_next;
} WGL_SBTL_RGN_NODE_T;

typedef struct _WGL_SBTL_RGNL_T {
    uint8_t ui1_flags;
    uint8_t ui1_first_idx;
    WGL_SBTL_RGN_NODE_T *pt_first;
    WGL_SBTL_RGN_NODE_T *pt_last;
    uint16_t ui2_count;
    uint32_t ui4_phys_w;
    uint32_t ui4_phys_h;
    uint32_t ui4_logi_w;
    uint32_t ui4_logi_h;
    GL_COLOR_T at_share[WGL_SBTL_MAX_SHARED_COLORS];
    uint16_t ui2_share_count;
} WGL_SBTL_RGNL_T;

typedef struct _WGL_SBTL_IRL_NODE_T {
    int32_t i4_left;
    int32_t i4_top;
    int32_t i4_right;
    int32_t i4_bottom;
    struct _WGL_SBTL_IRL_NODE_T *pt_prev;
    struct _WGL_SBTL_IRL_NODE_T *pt_next;
} WGL_SBTL_IRL_NODE_T;

typedef struct _WGL_SBTL_IRL_T {
    WGL_SBTL_IRL_NODE_T *pt_first;
    WGL_SBTL_IRL_NODE_T *pt_last;
    WGL_SBTL_IRL_NODE_T *pt_iter;
    GL_RECT_T t_bound;
} WGL_SBTL_IRL_T;

// Fixed layouts of the set (4-byte pointers); partitions hold 30 of each.
#define WGL_SBTL_RGNI_BLOCKS 30u
#define WGL_SBTL_IRC_BLOCKS  30u

int32_t wgl_sbtl_rgnl_sys_init(void);
int32_t wgl_sbtl_rgnl_init(WGL_SBTL_RGNL_T *pt_list, BOOL_T b_shared, uint8_t ui1_first_idx, uint32_t ui4_logi_w,
                           uint32_t ui4_logi_h, uint32_t ui4_phys_w, uint32_t ui4_phys_h);
int32_t wgl_sbtl_rgnl_append_region(WGL_SBTL_RGNL_T *pt_list, void *pv_inst, uint32_t ui4_pts_lo, uint32_t ui4_pts_hi,
                                    const WGL_SBTL_RGN_T *pt_rgn);
int32_t wgl_sbtl_rgnl_update_physical_size(WGL_SBTL_RGNL_T *pt_list, uint32_t ui4_w, uint32_t ui4_h);
int32_t wgl_sbtl_rgnl_get_list(WGL_SBTL_RGNL_T *pt_list, WGL_SBTL_RGN_NODE_T **ppt_first);
int32_t wgl_sbtl_rgnl_get_share_colors(WGL_SBTL_RGNL_T *pt_list, const GL_COLOR_T **ppt_colors, uint16_t *pui2_count);
int32_t wgl_sbtl_rgnl_filter_by_pts(WGL_SBTL_RGNL_T *pt_list, void *pv_unused, uint32_t ui4_pts_lo,
                                    uint32_t ui4_pts_hi);
int32_t wgl_sbtl_rgnl_clear(WGL_SBTL_RGNL_T *pt_list);
int32_t wgl_sbtl_rgnl_deinit(WGL_SBTL_RGNL_T *pt_list);

int32_t wgl_sbtl_irl_sys_init(void);
int32_t wgl_sbtl_irl_init(WGL_SBTL_IRL_T *pt_list, const GL_RECT_T *pt_bound);
int32_t wgl_sbtl_irl_add_rect(WGL_SBTL_IRL_T *pt_list, const GL_RECT_T *pt_rect);
int32_t wgl_sbtl_irl_start_get_rect(WGL_SBTL_IRL_T *pt_list);
int32_t wgl_sbtl_irl_get_next_rect(WGL_SBTL_IRL_T *pt_list, GL_RECT_T *pt_rect);
int32_t wgl_sbtl_irl_update_bound(WGL_SBTL_IRL_T *pt_list, const GL_RECT_T *pt_bound);
int32_t wgl_sbtl_irl_clear(WGL_SBTL_IRL_T *pt_list);
int32_t wgl_sbtl_irl_deinit(WGL_SBTL_IRL_T *pt_list);

// Present for hosts that call them; nothing in the library does.
int32_t wgl_sbtl_bmp_calc_byte_count(GL_COLORMODE_T e_mode, uint32_t ui4_w, uint32_t ui4_h, uint32_t *pui4_bytes,
                                     uint32_t *pui4_pitch);
int32_t wgl_sbtl_bmp_init(uint32_t *pui4_bmp, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);

// The region cache keeps nothing: every call succeeds without an entry.
typedef struct _WGL_SBTL_CACHE_SURF_T {
    GL_COLORMODE_T e_mode;
    uint32_t ui4_width;
    uint32_t ui4_height;
    int32_t i4_pitch;
    void *pv_bits;
} WGL_SBTL_CACHE_SURF_T;
typedef struct _WGL_SBTL_CACHE_ENTRY_T {
    uint8_t ui1_dirty;
    WGL_SBTL_CACHE_SURF_T t_surf;
} WGL_SBTL_CACHE_ENTRY_T;
int32_t wgl_sbtl_cache_sys_init(void);
int32_t wgl_sbtl_cache_init(void *pv_state, uint32_t ui4_w, uint32_t ui4_h);
int32_t wgl_sbtl_cache_deinit(void *pv_state);
int32_t wgl_sbtl_cache_alloc(void *pv_state, uint32_t ui4_id, GL_COLORMODE_T e_mode, uint32_t ui4_w, uint32_t ui4_h,
                             WGL_SBTL_CACHE_ENTRY_T **ppt_entry);
int32_t wgl_sbtl_cache_mark_dirty(void *pv_state, uint32_t ui4_id);
int32_t wgl_sbtl_cache_update(void *pv_state, uint32_t ui4_id);
int32_t wgl_sbtl_cache_get(void *pv_state, uint32_t ui4_id, uint32_t ui4_mode, WGL_SBTL_CACHE_ENTRY_T **ppt_entry);
int32_t wgl_sbtl_cache_clear(void *pv_state);

}  // extern "C"

namespace tvmw::wgl::sbtl {

// A block of a partition, or of the heap when the partition is missing or
// full; freed with x_mem_free either way.
void *part_or_heap(HANDLE_T h_part, size_t z_size);

}  // namespace tvmw::wgl::sbtl

#endif
