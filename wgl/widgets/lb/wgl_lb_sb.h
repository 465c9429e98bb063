// The list box's scroll bar model: a thumb size and position along a track,
// from the element viewport (count, first visible, offset) or from a status
// the application gives (visible, total, position). Plain functions on a
// record the content embeds; the caller holds the widget's instance lock.
// Lengths are 32-bit; every product of a count and a pitch is 64-bit.
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_SB_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_SB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WGL_LB_SB_MODE_APP   ((uint16_t)0x01)  // the status comes from the application
#define WGL_LB_SB_MODE_FIXED ((uint16_t)0x02)  // the thumb has a fixed size

#define WGL_LB_SB_STATE_HIDDEN ((uint16_t)0x01)  // no thumb
#define WGL_LB_SB_STATE_DIRTY  ((uint16_t)0x02)  // recompute before the next read

typedef struct _WGL_LB_SB_T {
    uint16_t ui2_mode;
    uint16_t ui2_state;
    uint32_t ui4_track_len;  // 0: no scroll bar
    uint32_t ui4_thumb_min;  // the fixed length under WGL_LB_SB_MODE_FIXED
    uint32_t ui4_elem_height;
    uint32_t ui4_elem_dist;
    uint32_t ui4_visible;
    uint32_t ui4_total;  // application mode
    uint16_t ui2_count;  // viewport mode
    uint16_t ui2_first;  // viewport mode
    int32_t i4_offset;   // viewport mode: y of the first element; application mode: the position
    uint32_t ui4_thumb_pos;
    uint32_t ui4_thumb_size;
} WGL_LB_SB_T;

typedef struct _WGL_LB_SB_ATTRS_T {
    uint32_t ui4_mode;
    uint32_t ui4_track_len;
    uint32_t ui4_thumb_size;
    uint32_t ui4_elem_height;
    uint32_t ui4_elem_dist;
} WGL_LB_SB_ATTRS_T;

void wgl_lb_sb_init(WGL_LB_SB_T *pt_sb);
void wgl_lb_sb_deinit(WGL_LB_SB_T *pt_sb);
int32_t wgl_lb_sb_set_attrs(WGL_LB_SB_T *pt_sb, const WGL_LB_SB_ATTRS_T *pt_attrs);
// The viewport's view; an offset above 0 (the view's end past the last
// element) is taken as it is.
int32_t wgl_lb_sb_update_vp(WGL_LB_SB_T *pt_sb, uint32_t ui4_height, uint16_t ui2_count, uint16_t ui2_first,
                            int32_t i4_offset);
int32_t wgl_lb_sb_set_status(WGL_LB_SB_T *pt_sb, uint32_t ui4_visible, uint32_t ui4_total, uint32_t ui4_pos);
int32_t wgl_lb_sb_get_thumb(WGL_LB_SB_T *pt_sb, uint8_t *pui1_hidden, uint32_t *pui4_pos, uint32_t *pui4_size);
// The elevator itself: size and position for track, minimum (or fixed)
// size, visible v, total t and position p. 1 when there is no thumb.
uint8_t wgl_lb_sb_calc_thumb(uint32_t ui4_track, uint32_t ui4_thumb, uint8_t b_fixed, uint64_t v, uint64_t t,
                             uint64_t p, uint32_t *pui4_pos, uint32_t *pui4_size);

#ifdef __cplusplus
}
#endif

#endif
