// The element viewport. Two placement rules do all the work: fill from the
// first element (R1) and end at the bottom (R2, the last element's bottom
// edge on the viewport's). The scroll policies only choose which rule runs
// from where.
#include "wgl/widgets/lb/wgl_lb_vp.h"

#include <algorithm>

namespace {

// Tracks which elements of a list show in a viewport, as a first index, a last index and the pixel
// offset of the first one's top edge. Page figures are derived from the sizes by calc_page and
// from the count by calc_last_page, and the placement code reads them, so they are renewed after
// each change of size or count. The scroll operations then rewrite the range in place, and the
// visibility checks can also put the old range back and only report. Entries that compute with the
// pitch first refuse a null viewport or a zero pitch, because calc_page divides by it.
uint32_t pitch(const WGL_VP_T *vp) { return uint32_t{vp->ui2_elem_size} + vp->ui2_elem_dist; }

// Saturates, where idx only casts: 65536 becomes 65535 and not 0.
uint16_t u16(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFFu)); }

// Index arithmetic runs in 32 bits and lands below the count, so the casts
// back to 16 bits never wrap.
uint16_t idx(int64_t v) { return static_cast<uint16_t>(v); }

// The remainder of the count by the page size, or a full page when it divides evenly: with pages
// of 5, 23 elements leave 3 and 20 leave 5. The page size is never 0 here, since calc_page makes
// it at least 1.
void calc_last_page(WGL_VP_T *vp) {
    const uint32_t c = vp->ui2_elem_num;
    if (c == 0) {
        vp->ui2_last_page_num = 0;
    } else if (vp->ui2_elem_num_base == 0) {
        vp->ui2_last_page_num = 1;
    } else {
        const uint32_t l = c % vp->ui2_page_size;
        vp->ui2_last_page_num = u16(l == 0 ? vp->ui2_page_size : l);
    }
}

// B, P and N, then L. N = B + 1 would pass 16 bits for a one-pixel pitch
// in a 65535-pixel viewport: it stays at the 16-bit maximum.
void calc_page(WGL_VP_T *vp) {
    // The base count is how many whole pitches fit; the page size adds one when the remainder
    // exceeds half an element. With size 40 and distance 10, a viewport of 280 gives base 5, 250
    // page pixels and, as 280 > 270, page size 6. A viewport of 265 also has base 5 but stays at
    // page size 5.
    const uint32_t p = pitch(vp);
    const uint32_t b = vp->ui2_vp_size / p;
    vp->ui2_elem_num_base = u16(b);
    vp->ui2_page_px = u16(b * p);
    if (b == 0)
        vp->ui2_page_size = 1;
    else if (vp->ui2_vp_size > vp->ui2_page_px + vp->ui2_elem_size / 2u)
        vp->ui2_page_size = u16(b + 1);
    else
        vp->ui2_page_size = u16(b);
    calc_last_page(vp);
}

// Sizes and page figures that do not depend on the count are kept, so elements can be added again
// without a new initialisation.
void set_empty(WGL_VP_T *vp) {
    vp->ui2_elem_num = 0;
    vp->i4_offset = 0;
    vp->ui2_first = WGL_VP_NO_ELEM;
    vp->ui2_last = WGL_VP_NO_ELEM;
    calc_last_page(vp);
}

// R1: fill from first.
void fill_from_first(WGL_VP_T *vp) {
    const uint32_t b = vp->ui2_elem_num_base;
    const uint32_t c = vp->ui2_elem_num;
    const uint32_t first = vp->ui2_first;
    // Not even one pitch fits, so the first element is shown alone.
    if (b == 0) {
        vp->ui2_last = vp->ui2_first;
        return;
    }
    // The last index is capped at the end of the list, and pixels left over show one more element
    // in part. With base 5, 250 page pixels and a viewport of 280, first 3 gives last 7, extended
    // to 8. The offset is neither read nor set here; that is up to the caller.
    uint32_t last = first + b - 1;
    if (last >= c)
        last = c - 1;
    else if (vp->ui2_page_px < vp->ui2_vp_size && last + 1 < c)
        last = first + b;
    vp->ui2_last = idx(last);
}

// R2: end at the bottom, from the current last.
void end_at_bottom(WGL_VP_T *vp) {
    const uint32_t b = vp->ui2_elem_num_base;
    const uint32_t last = vp->ui2_last;
    const int32_t v = vp->ui2_vp_size;
    const int32_t p = vp->ui2_page_px;
    // Tests before subtracting, as last + 1 - b would wrap for a last element near the top of the
    // list.
    uint32_t first = last + 1 < b ? 0 : last + 1 - b;
    int32_t offset = 0;
    if (last + 1 < b) {
        offset = 0;
    } else if (v > p && first > 0) {
        first -= 1;
        offset = v - p - vp->ui2_elem_size;
    } else if (v == p) {
        // Whole pitches fill the viewport exactly, but the last one ends with a distance. Shifting
        // by that distance puts the last element's own edge on the bottom.
        offset = vp->ui2_elem_dist;
    }
    vp->ui2_first = idx(first);
    vp->i4_offset = offset;
}

bool usable(const WGL_VP_T *vp) { return vp != nullptr && pitch(vp) != 0; }

// The base counts whole pitches, each including the distance after its element. Five elements of
// 40 with distance 10 take 240 pixels, yet a viewport of 240 has base 4 and does not count as
// fitting them.
bool fits_all(const WGL_VP_T *vp) { return vp->ui2_elem_num_base >= vp->ui2_elem_num; }

// Needs at least one element, otherwise the last index would wrap; callers rule out an empty list
// first.
void show_all(WGL_VP_T *vp) {
    vp->ui2_first = 0;
    vp->ui2_last = idx(vp->ui2_elem_num - 1);
    vp->i4_offset = 0;
}

void single(WGL_VP_T *vp, uint16_t index) {
    vp->ui2_first = index;
    vp->ui2_last = index;
    vp->i4_offset = 0;
}

WGL_VP_RANGE_T range_of(const WGL_VP_T *vp) { return WGL_VP_RANGE_T{vp->i4_offset, vp->ui2_first, vp->ui2_last}; }

bool same(const WGL_VP_RANGE_T &a, const WGL_VP_RANGE_T &b) {
    return a.i4_offset == b.i4_offset && a.ui2_first == b.ui2_first && a.ui2_last == b.ui2_last;
}

// The common head of the visibility checks: unchanged, current range.
WGL_VP_RANGE_T begin_check(const WGL_VP_T *vp, uint8_t *changed, WGL_VP_RANGE_T *out) {
    // The outputs are filled before anything moves, so they hold defined values on the early
    // returns too.
    const WGL_VP_RANGE_T now = range_of(vp);
    if (changed != nullptr) *changed = 0;
    if (out != nullptr) *out = now;
    return now;
}

// The common tail of the visibility checks: report, then undo a query.
void finish_check(WGL_VP_T *vp, const WGL_VP_RANGE_T &before, uint8_t apply, uint8_t *changed, WGL_VP_RANGE_T *out) {
    // The new range is reported before it is undone. Restoring these three fields is enough,
    // because the policies change nothing else.
    const WGL_VP_RANGE_T now = range_of(vp);
    if (changed != nullptr) *changed = same(now, before) ? 0 : 1;
    if (out != nullptr) *out = now;
    if (apply == 0) {
        vp->i4_offset = before.i4_offset;
        vp->ui2_first = before.ui2_first;
        vp->ui2_last = before.ui2_last;
    }
}

// y of the bottom edge of the last visible element.
int64_t last_bottom(const WGL_VP_T *vp) {
    // Computed in 64 bits: an index difference and a pitch near their limits multiply to more than
    // 32 bits hold.
    return int64_t{vp->i4_offset} + int64_t{vp->ui2_last - vp->ui2_first} * pitch(vp) + vp->ui2_elem_size;
}

}  // namespace

extern "C" {

int32_t wgl_vp_init(uint16_t ui2_vp_size, uint16_t ui2_elem_size, uint16_t ui2_elem_dist, uint16_t ui2_elem_num,
                    WGL_VP_T *pt_vp) {
    if (pt_vp == nullptr || uint32_t{ui2_elem_size} + ui2_elem_dist == 0) return WGL_VPR_INV_INDEX;
    *pt_vp = WGL_VP_T{};
    pt_vp->ui2_elem_size = ui2_elem_size;
    pt_vp->ui2_elem_dist = ui2_elem_dist;
    pt_vp->ui2_vp_size = ui2_vp_size;
    pt_vp->ui2_elem_num = ui2_elem_num;
    // The page figures must exist before the range is filled, which reads them.
    calc_page(pt_vp);
    if (ui2_elem_num == 0) {
        set_empty(pt_vp);
    } else {
        pt_vp->ui2_first = 0;
        fill_from_first(pt_vp);
    }
    return WGL_VPR_OK;
}

int32_t wgl_vp_set_vp_size(WGL_VP_T *pt_vp, uint16_t ui2_vp_size) {
    if (!usable(pt_vp)) return WGL_VPR_INV_INDEX;
    WGL_VP_T *vp = pt_vp;
    vp->i4_offset = 0;
    vp->ui2_vp_size = ui2_vp_size;
    calc_page(vp);
    const uint32_t c = vp->ui2_elem_num;
    const uint32_t b = vp->ui2_elem_num_base;
    if (c == 0) return WGL_VPR_OK;
    if (b == 0) {
        vp->ui2_last = vp->ui2_first;
    } else if (uint32_t{vp->ui2_first} + b < c) {
        // A page or more follows the first element, so that element keeps its place at the top.
        fill_from_first(vp);
    } else {
        vp->ui2_last = idx(c - 1);
        if (c <= b) {
            vp->ui2_first = 0;
        } else {
            // Too few elements follow, so the range is tied to the end of the list. The count
            // exceeds the base here, so first is at least 1 and can give way to one partly shown
            // element.
            vp->ui2_first = idx(c - b);
            if (vp->ui2_page_px < vp->ui2_vp_size) {
                vp->ui2_first -= 1;
                // Never positive, unlike in end_at_bottom: with page 250 and size 40, a viewport
                // of 280 gives -10, while one of 295 would give 5 and is held at 0.
                vp->i4_offset = std::min<int32_t>(0, int32_t{vp->ui2_vp_size} - vp->ui2_page_px - vp->ui2_elem_size);
            }
        }
    }
    return WGL_VPR_OK;
}

int32_t wgl_vp_add_elem(WGL_VP_T *pt_vp) {
    if (!usable(pt_vp) || pt_vp->ui2_elem_num == 0xFFFFu) return WGL_VPR_INV_INDEX;
    WGL_VP_T *vp = pt_vp;
    // An empty list has no valid range to extend, so the first element sets it directly.
    if (vp->ui2_elem_num == 0) {
        vp->ui2_elem_num = 1;
        single(vp, 0);
        calc_last_page(vp);
        return WGL_VPR_OK;
    }
    vp->ui2_elem_num += 1;
    calc_last_page(vp);
    // The new element comes at the end, so it can only come into view if the previous last element
    // was in the range. It joins if its top lies above the bottom edge: with pitch 50 and elements
    // 0 to 4 at offset 0, its top is 250, which shows in a viewport of 280.
    if (uint32_t{vp->ui2_elem_num} == uint32_t{vp->ui2_last} + 2) {
        const int64_t top = int64_t{vp->i4_offset} + int64_t{vp->ui2_last - vp->ui2_first + 1} * pitch(vp);
        if (top < vp->ui2_vp_size) vp->ui2_last += 1;
    }
    return WGL_VPR_OK;
}

int32_t wgl_vp_del_elem(WGL_VP_T *pt_vp) {
    if (!usable(pt_vp)) return WGL_VPR_INV_INDEX;
    WGL_VP_T *vp = pt_vp;
    if (vp->ui2_elem_num == 0) return WGL_VPR_EMPTY;
    if (vp->ui2_elem_num == 1) {
        set_empty(vp);
        return WGL_VPR_OK;
    }
    vp->ui2_elem_num -= 1;
    calc_last_page(vp);
    if (fits_all(vp)) {
        // Everything fits now: the whole list from the top, whatever part
        // of it was in view before.
        show_all(vp);
        return WGL_VPR_OK;
    }
    // The range still names the element that is gone. Only one was removed, so moving both ends up
    // by one is enough, and the offset stays.
    if (vp->ui2_last >= vp->ui2_elem_num) {
        vp->ui2_last -= 1;
        if (vp->ui2_first > 0) vp->ui2_first -= 1;
    }
    return WGL_VPR_OK;
}

int32_t wgl_vp_clear(WGL_VP_T *pt_vp) {
    if (!usable(pt_vp)) return WGL_VPR_INV_INDEX;
    set_empty(pt_vp);
    return WGL_VPR_OK;
}

// Answers the stored range, which may include elements cut off at either edge;
// wgl_vp_get_visible_range leaves those out. Each output may be null.
int32_t wgl_vp_get_range(const WGL_VP_T *pt_vp, uint16_t *pui2_first, uint16_t *pui2_last, int32_t *pi4_offset) {
    if (pt_vp == nullptr) return WGL_VPR_INV_INDEX;
    if (pui2_first != nullptr) *pui2_first = pt_vp->ui2_first;
    if (pui2_last != nullptr) *pui2_last = pt_vp->ui2_last;
    if (pi4_offset != nullptr) *pi4_offset = pt_vp->i4_offset;
    return WGL_VPR_OK;
}

int32_t wgl_vp_get_visible_range(const WGL_VP_T *pt_vp, uint16_t *pui2_first, uint16_t *pui2_last) {
    if (!usable(pt_vp)) return WGL_VPR_INV_INDEX;
    const WGL_VP_T *vp = pt_vp;
    uint32_t f = vp->ui2_first;
    uint32_t l = vp->ui2_last;
    const uint32_t c = vp->ui2_elem_num;
    if (c == 0) {
        f = l = WGL_VP_NO_ELEM;
    } else if (f != l) {
        // A negative offset means the first element is cut at the top: the range 7 to 12 at offset
        // -10 answers 8 to 12. A range of one element is answered as it is, even when cut.
        if (vp->i4_offset < 0 && f + 1 < c) f += 1;
        if (l > 0 && last_bottom(vp) > vp->ui2_vp_size) l -= 1;
        // Two neighbours that are both cut cross over: 3 and 4 become first 4 and last 3, which is
        // answered as 4 alone.
        if (f >= c || f > l || l >= c) l = f;
    }
    if (pui2_first != nullptr) *pui2_first = idx(f);
    if (pui2_last != nullptr) *pui2_last = idx(l);
    return WGL_VPR_OK;
}

uint16_t wgl_vp_get_elem_num_base(const WGL_VP_T *pt_vp) { return pt_vp == nullptr ? 0 : pt_vp->ui2_elem_num_base; }

int32_t wgl_vp_check_visibility_minimal_move(WGL_VP_T *pt_vp, uint16_t ui2_index, uint16_t ui2_margin,
                                             uint8_t ui1_apply, uint8_t *pui1_changed, WGL_VP_RANGE_T *pt_range) {
    if (!usable(pt_vp) || ui2_index >= pt_vp->ui2_elem_num) return WGL_VPR_INV_INDEX;
    WGL_VP_T *vp = pt_vp;
    const WGL_VP_RANGE_T before = begin_check(vp, pui1_changed, pt_range);
    const uint32_t b = vp->ui2_elem_num_base;
    if (fits_all(vp)) {
        // The whole list from the top, applied in either mode; a gap above
        // it (an element size fitted to a count) closes too, and that is a
        // change like any other.
        show_all(vp);
        if (pui1_changed != nullptr) *pui1_changed = same(before, range_of(vp)) ? 0 : 1;
        return WGL_VPR_OK;
    }
    const uint32_t index = ui2_index;
    if (b == 0) {
        single(vp, ui2_index);
    } else {
        // The margin is held below one page, so that the element and its margin fit the viewport
        // together.
        const uint32_t m = std::min<uint32_t>(ui2_margin, b - 1);
        if (index + m < vp->ui2_last) {
            // Equality counts as too close, which also uncovers a cut first element. With base 5,
            // range 7 to 12, margin 1 and index 8, the range restarts at 7 with offset 0. An index
            // clear of both ends moves nothing.
            if (index <= uint32_t{vp->ui2_first} + m) {
                vp->ui2_first = idx(index <= m ? 0 : index - m);
                vp->i4_offset = 0;
                fill_from_first(vp);
            }
        } else {
            // The element with its margin reaches the last index or passes it. Ending there shows
            // it whole even if it was already the last and cut: at pitch 50 and viewport 280,
            // range 3 to 8 and index 8, the range stays and the offset becomes -10.
            vp->ui2_last = idx(std::min<uint32_t>(vp->ui2_elem_num - 1u, index + m));
            end_at_bottom(vp);
        }
    }
    finish_check(vp, before, ui1_apply, pui1_changed, pt_range);
    return WGL_VPR_OK;
}

int32_t wgl_vp_ensure_visible_prefer_center(WGL_VP_T *pt_vp, uint16_t ui2_index) {
    if (!usable(pt_vp) || ui2_index >= pt_vp->ui2_elem_num) return WGL_VPR_INV_INDEX;
    WGL_VP_T *vp = pt_vp;
    const uint32_t b = vp->ui2_elem_num_base;
    const uint32_t c = vp->ui2_elem_num;
    const uint32_t index = ui2_index;
    if (fits_all(vp)) {
        show_all(vp);
        return WGL_VPR_OK;
    }
    if (b == 0) {
        single(vp, ui2_index);
        return WGL_VPR_OK;
    }
    // Half a page is wanted above the element. Near either end of the list there is not enough
    // around it, so the smallest move is used: with base 5 and 20 elements this applies to 0, 1
    // and 19.
    const uint32_t h = b / 2;
    if (index < h || index > c - h) return wgl_vp_check_visibility_minimal_move(vp, ui2_index, 0, 1, nullptr, nullptr);
    uint32_t first = index - h;
    uint32_t last = first + b - 1;
    vp->i4_offset = 0;
    if (last < c && vp->ui2_vp_size > vp->ui2_page_px) {
        if (first + b < c) {
            last = first + b;
        } else if (first > 0 &&
                   int64_t{index - (first - 1)} * pitch(vp) + vp->ui2_elem_size <= int64_t{vp->ui2_vp_size}) {
            // The list ends here: one more element above instead, as long
            // as the element asked for stays whole.
            first -= 1;
        }
    }
    vp->ui2_first = idx(first);
    // The page would run past the end, so it is laid out from the last element instead, which also
    // replaces the first index and the offset. With base 5 and 20 elements, index 18 asks for 16
    // to 20 and ends at 19.
    if (last >= c) {
        vp->ui2_last = idx(c - 1);
        end_at_bottom(vp);
    } else {
        vp->ui2_last = idx(last);
    }
    return WGL_VPR_OK;
}

int32_t wgl_vp_check_visibility_no_scroll(WGL_VP_T *pt_vp, uint16_t ui2_index, uint8_t ui1_apply, uint8_t *pui1_changed,
                                          WGL_VP_RANGE_T *pt_range) {
    if (!usable(pt_vp) || ui2_index >= pt_vp->ui2_elem_num) return WGL_VPR_INV_INDEX;
    WGL_VP_T *vp = pt_vp;
    const WGL_VP_RANGE_T before = begin_check(vp, pui1_changed, pt_range);
    const uint32_t b = vp->ui2_elem_num_base;
    const uint32_t index = ui2_index;
    const int32_t half = vp->ui2_elem_size / 2;
    const int32_t v = vp->ui2_vp_size;
    // Pages start at multiples of the page size: with pages of 5, index 13 belongs to the page
    // from 10.
    const uint32_t page_start = index - index % vp->ui2_page_size;
    const auto page_from = [vp](uint32_t first) {
        vp->ui2_first = idx(first);
        vp->i4_offset = 0;
        fill_from_first(vp);
    };
    if (b == 0) {
        single(vp, ui2_index);
    } else if (index < vp->ui2_last) {
        const uint32_t first = vp->ui2_first;
        // Strictly between the ends, so the element is whole and the range stays.
        if (first < index) {
            // in view
        } else if (index < first || vp->i4_offset < -half) {
            if (index < b) {
                page_from(0);
            } else {
                page_from(page_start);
                // The element closes its page and may be cut there. With viewport 280, pitch 50
                // and page size 6, index 17 gives the page 12 to 17 and shows only 30 of its 40
                // pixels. Placing it at the bottom keeps 12 to 17 but with offset -10.
                if (vp->ui2_last == index) {
                    vp->ui2_first = idx(index - b + 1);
                    vp->i4_offset = 0;
                    if (v > vp->ui2_page_px && vp->ui2_first > 0) {
                        vp->ui2_first -= 1;
                        vp->i4_offset = v - vp->ui2_page_px - vp->ui2_elem_size;
                    }
                }
            }
        } else if (vp->i4_offset < 0) {
            return wgl_vp_check_visibility_minimal_move(vp, ui2_index, 0, ui1_apply, pui1_changed, nullptr);
        }
    } else {
        // At or past the last element, the amount hidden decides: out of range or more than half
        // an element below the edge turns to its page, less than that takes the smallest move, and
        // nothing hidden leaves the range alone.
        const int64_t bottom = last_bottom(vp);
        if (index > vp->ui2_last || bottom > v + half)
            page_from(page_start);
        else if (bottom > v)
            return wgl_vp_check_visibility_minimal_move(vp, ui2_index, 0, ui1_apply, pui1_changed, nullptr);
    }
    finish_check(vp, before, ui1_apply, pui1_changed, pt_range);
    return WGL_VPR_OK;
}

int32_t wgl_vp_move_visible(WGL_VP_T *pt_vp, uint16_t ui2_index, uint16_t ui2_slot) {
    if (!usable(pt_vp) || ui2_index >= pt_vp->ui2_elem_num) return WGL_VPR_INV_INDEX;
    if (pt_vp->ui2_elem_num_base == 0) {
        single(pt_vp, ui2_index);
        return WGL_VPR_OK;
    }
    // Puts the element the given number of places below the top, or nearer when too few precede
    // it. Near the end of the list the range is just shorter: with base 5 and 20 elements, index
    // 18 at place 1 shows 17 to 19.
    pt_vp->ui2_first = ui2_index > ui2_slot ? idx(ui2_index - ui2_slot) : 0;
    pt_vp->i4_offset = 0;
    fill_from_first(pt_vp);
    return WGL_VPR_OK;
}

int32_t wgl_vp_show_last_page(WGL_VP_T *pt_vp, uint8_t *pui1_changed) {
    if (!usable(pt_vp)) return WGL_VPR_INV_INDEX;
    WGL_VP_T *vp = pt_vp;
    const uint32_t c = vp->ui2_elem_num;
    const WGL_VP_RANGE_T before = range_of(vp);
    if (fits_all(vp)) {
        vp->i4_offset = 0;
        if (c == 0) {
            vp->ui2_first = vp->ui2_last = WGL_VP_NO_ELEM;
        } else {
            show_all(vp);
        }
    } else {
        const uint32_t l = vp->ui2_last_page_num;
        vp->ui2_last = idx(c - 1);
        // Starts where the last page starts: 23 elements in pages of 5 show 20 to 22. The
        // comparison covers a list that is one single page, such as 6 elements with page size 6,
        // which starts at 0.
        vp->ui2_first = idx(l <= c - 1 ? c - l : 0);
        vp->i4_offset = 0;
    }
    if (pui1_changed != nullptr) *pui1_changed = same(before, range_of(vp)) ? 0 : 1;
    return WGL_VPR_OK;
}

int32_t wgl_vp_change_element_size(WGL_VP_T *pt_vp, uint8_t ui1_mode, uint16_t ui2_elem_size, uint16_t ui2_count) {
    if (!usable(pt_vp)) return WGL_VPR_INV_INDEX;
    WGL_VP_T *vp = pt_vp;
    uint32_t size = ui2_elem_size;
    int32_t offset = vp->i4_offset;
    if (ui1_mode == 1) {
        // Fit n elements: refused when there are none to fit or the
        // distance alone takes more than a share.
        const uint32_t share = ui2_count == 0 ? 0 : uint32_t{vp->ui2_vp_size} / ui2_count;
        if (ui2_count == 0 || share < vp->ui2_elem_dist) return WGL_VPR_INV_INDEX;
        // Each element gets an equal share less the distance: a viewport of 283 for 5 elements
        // with distance 10 gives shares of 56 and a size of 46.
        size = share - vp->ui2_elem_dist;
        const int64_t gap = int64_t{vp->ui2_vp_size} - int64_t{ui2_count} * size;
        offset = static_cast<int32_t>(gap >= 0 ? gap / 2 : -((-gap + 1) / 2));
    }
    // Refused before anything is stored, since calc_page divides by this sum.
    if (size + vp->ui2_elem_dist == 0) return WGL_VPR_INV_INDEX;
    vp->ui2_elem_size = static_cast<uint16_t>(size);
    vp->i4_offset = offset;
    calc_page(vp);
    // The first element keeps its place and only the last index follows the new size.
    if (vp->ui2_elem_num != 0) fill_from_first(vp);
    return WGL_VPR_OK;
}

}  // extern "C"
