// The subtitle widget's inside: the scaling functions, the region list of a
// page, the invalid-rectangle list, the inert bitmap and cache functions,
// and the rendering engine that draws a page's regions onto the canvas.
// None of it takes a lock: the widget calls it with its instance held.
#ifndef TVMW_WGL_WIDGETS_SBTL_WGL_SBTL_H
#define TVMW_WGL_WIDGETS_SBTL_WGL_SBTL_H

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

// -1 for a region the widget cannot show (it is skipped), else 0.
int32_t wgl_sbtl_check_region(const WGL_SBTL_RGN_T *pt_rgn);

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

// The rendering engine: one per widget, embedded in its instance.
#define WGL_SBTL_RE_OPT_SCALE   ((uint32_t)0x1)  // from the logical to the physical size
#define WGL_SBTL_RE_OPT_SW      ((uint32_t)0x2)  // software bilinear scaling (ARGB4444)
#define WGL_SBTL_RE_OPT_CACHE   ((uint32_t)0x4)  // region bitmap cache
#define WGL_SBTL_RE_TABLE_BYTES 4096u
#define WGL_SBTL_RE_STAGING_W   480u
#define WGL_SBTL_RE_STAGING_H   40u

typedef struct _WGL_SBTL_RE_T {
    uint32_t ui4_options;
    uint8_t ui1_reset;
    GL_COLORMODE_T e_mode;
    uint32_t ui4_logi_w;
    uint32_t ui4_logi_h;
    uint32_t ui4_phys_w;
    uint32_t ui4_phys_h;
    WGL_SBTL_RGNL_T *pt_fg;
    uint64_t ui8_fg_pts;
    uintptr_t z_fg_page;
    uint8_t aui1_cache[8];
    HANDLE_T h_work;
    uint32_t ui4_work_w;
    uint32_t ui4_work_h;
    uint32_t ui4_scaled_work_w;
    uint32_t ui4_scaled_work_h;
    uint32_t ui4_scaled_blk_w;
    uint32_t ui4_scaled_blk_h;
    uint8_t *pui1_table;
    uint16_t *pui2_staging;
    uint32_t ui4_staging_pitch;
    uint32_t ui4_staging_w;
    uint32_t ui4_staging_h;
    uint32_t ui4_scaled_staging_w;
    uint32_t ui4_scaled_staging_h;
    uint32_t ui4_src_blk_w;
    uint32_t ui4_src_blk_h;
    int32_t i4_step_x;
    int32_t i4_step_y;
    // A palette canvas's palette, which the work surface shares: between
    // two palettes DirectFB would remap the indexes by colour.
    HANDLE_T h_palette;
} WGL_SBTL_RE_T;

int32_t wgl_sbtl_re_sys_init(BOOL_T b_cache);
int32_t wgl_sbtl_re_init(WGL_SBTL_RE_T *pt_re, uint32_t ui4_options, GL_COLORMODE_T e_mode, WGL_SBTL_RGNL_T *pt_list,
                         uint32_t ui4_logi_w, uint32_t ui4_logi_h, uint32_t ui4_phys_w, uint32_t ui4_phys_h);
int32_t wgl_sbtl_re_deinit(WGL_SBTL_RE_T *pt_re);
// The palette of a palette canvas (0 for none); the engine keeps its own handle.
int32_t wgl_sbtl_re_set_palette(WGL_SBTL_RE_T *pt_re, HANDLE_T h_palette);
int32_t wgl_sbtl_re_set_fg_rgnlst(WGL_SBTL_RE_T *pt_re, WGL_SBTL_RGNL_T *pt_list, uint64_t ui8_pts, uintptr_t z_page);
int32_t wgl_sbtl_re_get_fg_rgnlst(WGL_SBTL_RE_T *pt_re, WGL_SBTL_RGNL_T **ppt_list, uint64_t *pui8_pts,
                                  uintptr_t *pz_page);
uint64_t wgl_sbtl_re_get_fg_pts(const WGL_SBTL_RE_T *pt_re);
uintptr_t wgl_sbtl_re_get_fg_page_inst(const WGL_SBTL_RE_T *pt_re);
uint8_t wgl_sbtl_re_is_reset(const WGL_SBTL_RE_T *pt_re);
int32_t wgl_sbtl_re_reset(WGL_SBTL_RE_T *pt_re);
int32_t wgl_sbtl_re_update_area(HANDLE_T h_widget, const GL_RECT_T *pt_rect);
int32_t wgl_sbtl_re_update_cur_size(WGL_SBTL_RE_T *pt_re, WGL_SBTL_RGNL_T *pt_new);
int32_t wgl_sbtl_re_set_physical_size(WGL_SBTL_RE_T *pt_re, uint32_t ui4_w, uint32_t ui4_h);
int32_t wgl_sbtl_re_build(WGL_SBTL_RE_T *pt_re);
int32_t wgl_sbtl_re_find_invalid_rects(WGL_SBTL_RE_T *pt_re, WGL_SBTL_RGNL_T *pt_new, WGL_SBTL_IRL_T *pt_irl);
int32_t wgl_sbtl_re_paint(WGL_SBTL_RE_T *pt_re, HANDLE_T h_graphics, const GL_RECT_T *pt_upd);

}  // extern "C"

namespace tvmw::wgl::sbtl {

// The routes of the engine other than the hardware stretch.
int32_t paint_sw(WGL_SBTL_RE_T *pt_re, HANDLE_T h_graphics, const WGL_SBTL_RGN_NODE_T &n, const GL_RECT_T &D,
                 const GL_RECT_T &S);
int32_t paint_unscaled(WGL_SBTL_RE_T *pt_re, HANDLE_T h_graphics, const WGL_SBTL_RGN_NODE_T &n, const GL_RECT_T &U);
using DirectFct = int32_t (*)(WGL_SBTL_RE_T *, HANDLE_T, const WGL_SBTL_RGN_NODE_T &, const GL_RECT_T &);
int32_t paint_cached(WGL_SBTL_RE_T *pt_re, HANDLE_T h_graphics, const WGL_SBTL_RGN_NODE_T &n, const GL_RECT_T &U,
                     DirectFct pf_direct);
// The conversion table of a region for the engine's colour mode.
void build_table(const WGL_SBTL_RE_T *pt_re, const WGL_SBTL_RGN_NODE_T &n, GL_COLORMODE_T e_mode);
// Converts sh rows of sw pixels from (sx, sy) of the region into dst.
void convert_rows(const WGL_SBTL_RE_T *pt_re, const WGL_SBTL_RGN_NODE_T &n, GL_COLORMODE_T e_mode, uint32_t sx,
                  uint32_t sy, uint32_t sw, uint32_t sh, uint8_t *pui1_dst, uint32_t ui4_dst_pitch);

// A block of a partition, or of the heap when the partition is missing or
// full; freed with x_mem_free either way.
void *part_or_heap(HANDLE_T h_part, size_t z_size);

}  // namespace tvmw::wgl::sbtl

#endif
