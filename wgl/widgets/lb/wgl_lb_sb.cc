// The list box's scroll bar model.
#include "wgl/widgets/lb/wgl_lb_sb.h"

#include <cstring>

#include "x_wgl.h"

extern "C" {

// Turns an element viewport, or a status given by the application, into a thumb position and size
// along a track. The mode set with the attributes decides which of wgl_lb_sb_update_vp and
// wgl_lb_sb_set_status is accepted. Both only store their input and mark the record dirty;
// wgl_lb_sb_get_thumb does the arithmetic on the next read and keeps the result until something
// changes. A track length of 0, as this call leaves it, means no thumb.
void wgl_lb_sb_init(WGL_LB_SB_T *pt_sb) {
    std::memset(pt_sb, 0, sizeof *pt_sb);
    pt_sb->ui2_state = WGL_LB_SB_STATE_HIDDEN;
}

void wgl_lb_sb_deinit(WGL_LB_SB_T *pt_sb) { std::memset(pt_sb, 0, sizeof *pt_sb); }

int32_t wgl_lb_sb_set_attrs(WGL_LB_SB_T *pt_sb, const WGL_LB_SB_ATTRS_T *pt_attrs) {
    if (pt_sb == nullptr || pt_attrs == nullptr) return WGLR_INV_ARG;
    const WGL_LB_SB_ATTRS_T &a = *pt_attrs;
    // Modes 0 to 3 are the combinations of the two mode bits. The thumb must be shorter than the
    // track, or it would have no room to move.
    if (a.ui4_mode >= 4 || a.ui4_track_len == 0 || a.ui4_thumb_size == 0 || a.ui4_thumb_size >= a.ui4_track_len ||
        a.ui4_elem_height == 0)
        return WGLR_INV_ARG;
    // Equal attributes leave the dirty flag alone, so the cached thumb stays in use.
    if (a.ui4_mode == pt_sb->ui2_mode && a.ui4_track_len == pt_sb->ui4_track_len &&
        a.ui4_thumb_size == pt_sb->ui4_thumb_min && a.ui4_elem_height == pt_sb->ui4_elem_height &&
        a.ui4_elem_dist == pt_sb->ui4_elem_dist)
        return WGLR_OK;
    pt_sb->ui2_mode = static_cast<uint16_t>(a.ui4_mode);
    pt_sb->ui4_track_len = a.ui4_track_len;
    pt_sb->ui4_thumb_min = a.ui4_thumb_size;
    pt_sb->ui4_elem_height = a.ui4_elem_height;
    pt_sb->ui4_elem_dist = a.ui4_elem_dist;
    pt_sb->ui2_state |= WGL_LB_SB_STATE_DIRTY;
    return WGLR_OK;
}

int32_t wgl_lb_sb_update_vp(WGL_LB_SB_T *pt_sb, uint32_t ui4_height, uint16_t ui2_count, uint16_t ui2_first,
                            int32_t i4_offset) {
    if (pt_sb == nullptr) return WGLR_INV_ARG;
    if ((pt_sb->ui2_mode & WGL_LB_SB_MODE_APP) != 0) return WGLR_INV_CMD;
    // A count of 0 is refused as well, since no first index lies below it.
    if (ui4_height == 0 || ui2_first >= ui2_count) return WGLR_INV_ARG;
    if (ui4_height == pt_sb->ui4_visible && ui2_count == pt_sb->ui2_count && ui2_first == pt_sb->ui2_first &&
        i4_offset == pt_sb->i4_offset)
        return WGLR_OK;
    pt_sb->ui4_visible = ui4_height;
    pt_sb->ui2_count = ui2_count;
    pt_sb->ui2_first = ui2_first;
    pt_sb->i4_offset = i4_offset;
    pt_sb->ui2_state |= WGL_LB_SB_STATE_DIRTY;
    return WGLR_OK;
}

int32_t wgl_lb_sb_set_status(WGL_LB_SB_T *pt_sb, uint32_t ui4_visible, uint32_t ui4_total, uint32_t ui4_pos) {
    if (pt_sb == nullptr) return WGLR_INV_ARG;
    if ((pt_sb->ui2_mode & WGL_LB_SB_MODE_APP) == 0) return WGLR_INV_CMD;
    if (pt_sb->ui4_track_len == 0) return WGLR_OK;
    pt_sb->ui4_visible = ui4_visible;
    pt_sb->ui4_total = ui4_total;
    // The position shares the signed offset field; wgl_lb_sb_get_thumb casts it back through
    // uint32_t, so a value above INT32_MAX comes out unchanged.
    pt_sb->i4_offset = static_cast<int32_t>(ui4_pos);
    pt_sb->ui2_state |= WGL_LB_SB_STATE_DIRTY;
    return WGLR_OK;
}

uint8_t wgl_lb_sb_calc_thumb(uint32_t ui4_track, uint32_t ui4_thumb, uint8_t b_fixed, uint64_t v, uint64_t t,
                             uint64_t p, uint32_t *pui4_pos, uint32_t *pui4_size) {
    *pui4_pos = 0;
    *pui4_size = 0;
    if (t <= v) return 1;
    uint64_t size = ui4_thumb;
    // The visible share of the track, cut to a whole number: track 200, v 290 and t 990 give 58.
    // The given size is then only a lower bound.
    if (b_fixed == 0) {
        const auto prop =
            static_cast<uint64_t>(static_cast<double>(ui4_track) * static_cast<double>(v) / static_cast<double>(t));
        if (prop > size) size = prop;
    }
    if (size >= ui4_track) return 1;
    const uint64_t free_len = ui4_track - size;
    uint64_t pos = 0;
    // Tested before the division so that the last view puts the thumb exactly at the end of the
    // track, whatever the rounding.
    if (p + v >= t) {
        pos = free_len;
    } else if (p != 0) {
        // With size 58 the free length is 142, so p 170 gives 142 x 170 / 700 = 34. Doubles are
        // used because the product can pass 64 bits.
        pos =
            static_cast<uint64_t>(static_cast<double>(free_len) * static_cast<double>(p) / static_cast<double>(t - v));
        if (pos > free_len) pos = free_len;
    }
    *pui4_pos = static_cast<uint32_t>(pos);
    *pui4_size = static_cast<uint32_t>(size);
    return 0;
}

int32_t wgl_lb_sb_get_thumb(WGL_LB_SB_T *pt_sb, uint8_t *pui1_hidden, uint32_t *pui4_pos, uint32_t *pui4_size) {
    if (pt_sb == nullptr || pui1_hidden == nullptr || pui4_pos == nullptr || pui4_size == nullptr) return WGLR_INV_ARG;
    if (pt_sb->ui4_track_len == 0) {
        *pui1_hidden = 1;
        *pui4_pos = 0;
        *pui4_size = 0;
        return WGLR_OK;
    }
    if ((pt_sb->ui2_state & WGL_LB_SB_STATE_DIRTY) != 0) {
        uint64_t v = pt_sb->ui4_visible, t = 0, p = 0;
        if ((pt_sb->ui2_mode & WGL_LB_SB_MODE_APP) != 0) {
            t = pt_sb->ui4_total;
            p = static_cast<uint32_t>(pt_sb->i4_offset);
        } else {
            const uint64_t pitch = uint64_t{pt_sb->ui4_elem_height} + pt_sb->ui4_elem_dist;
            // Distances lie only between elements: 20 elements of height 40 and distance 10 make
            // 20 x 50 - 10 = 990.
            if (pt_sb->ui2_count > 0) t = pt_sb->ui2_count * pitch - pt_sb->ui4_elem_dist;
            // The viewport leaves a positive offset when its end passes the
            // last element: the view is then at the end, not before the top.
            const int64_t sp = static_cast<int64_t>(pt_sb->ui2_first * pitch) - pt_sb->i4_offset;
            // First element 3 at offset -20 gives 150 + 20 = 170 with that pitch.
            p = sp > 0 ? static_cast<uint64_t>(sp) : 0;
        }
        uint32_t pos = 0, size = 0;
        const uint8_t hidden =
            wgl_lb_sb_calc_thumb(pt_sb->ui4_track_len, pt_sb->ui4_thumb_min,
                                 (pt_sb->ui2_mode & WGL_LB_SB_MODE_FIXED) != 0 ? 1 : 0, v, t, p, &pos, &size);
        pt_sb->ui4_thumb_pos = pos;
        pt_sb->ui4_thumb_size = size;
        // Assigned, not or-ed in: this drops the dirty flag and an outdated hidden flag together.
        pt_sb->ui2_state = static_cast<uint16_t>(hidden != 0 ? WGL_LB_SB_STATE_HIDDEN : 0);
    }
    *pui1_hidden = (pt_sb->ui2_state & WGL_LB_SB_STATE_HIDDEN) != 0 ? 1 : 0;
    *pui4_pos = pt_sb->ui4_thumb_pos;
    *pui4_size = pt_sb->ui4_thumb_size;
    return WGLR_OK;
}

}  // extern "C"
