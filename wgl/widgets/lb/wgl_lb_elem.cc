// Element records and the element list of the list box.
#include "wgl/widgets/lb/wgl_lb_elem.h"

#include <cstddef>
#include <cstring>

namespace {

// Lays out each list box element as one memory block and links the blocks into a doubly linked
// list reached by index. The layout step turns the column descriptions into offsets and a block
// size, the init step uses those same offsets to set the pointers inside a zeroed block, and the
// list then links the element in. The list keeps a cursor, an element with its index, that
// lookups, inserts, removals and searches all move, so nearby accesses walk few links. Nothing
// here allocates or frees memory.
constexpr size_t k_align = alignof(std::max_align_t);

bool add(size_t *acc, size_t v) { return !__builtin_add_overflow(*acc, v, acc); }

// Rounds up by adding the alignment less one and clearing the low bits: with an alignment of 16,
// 40 becomes 55 and then 48. This needs a power of two, which every alignment is.
bool align_up(size_t *acc) {
    if (!add(acc, k_align - 1)) return false;
    *acc &= ~(k_align - 1);
    return true;
}

// Appends a sub-block of `size` bytes at the next aligned offset.
bool place(size_t *acc, size_t size, size_t *off) {
    if (!align_up(acc)) return false;
    *off = *acc;
    return add(acc, size);
}

// A sub-block of an element block; the block and every offset in it are
// aligned for any type.
template <class T>
T *sub(unsigned char *base, size_t off) {
    return static_cast<T *>(static_cast<void *>(base + off));
}

}  // namespace

extern "C" {

// Rounds up to a multiple of four units with room for the terminator: a length of 5 gives 8, and 8
// gives 12.
size_t wgl_lb_text_units(uint16_t ui2_max_text_len) { return size_t{ui2_max_text_len} / 4 * 4 + 4; }

int32_t wgl_lb_elem_layout(const WGL_LB_COL_INIT_T *at_cols, uint8_t ui1_col_num, size_t z_cnt_data,
                           WGL_LB_COL_T *at_col_out, WGL_LB_ELEM_LAYOUT_T *pt_layout) {
    if (at_cols == nullptr || at_col_out == nullptr || pt_layout == nullptr || ui1_col_num == 0) return WGLR_INV_ARG;
    WGL_LB_ELEM_LAYOUT_T l{};
    size_t set = 0;
    for (uint8_t i = 0; i < ui1_col_num; ++i) {
        const bool text = at_cols[i].ui4_col_type == WGL_LB_COL_TYPE_TEXT;
        at_col_out[i].ui4_col_type = at_cols[i].ui4_col_type;
        // The capacity counts the terminator, so a column of length 5 gets 6; zero marks a column
        // without text.
        at_col_out[i].ui4_text_cap = text ? uint32_t{at_cols[i].ui2_max_text_len} + 1 : 0;
        if (text) set += wgl_lb_text_units(at_cols[i].ui2_max_text_len) * sizeof(UTF16_T);
        if (at_cols[i].ui4_col_type == WGL_LB_COL_TYPE_IMG_SET) ++l.ui1_img_set_num;
    }
    l.z_text_size = set;
    size_t acc = sizeof(WGL_LB_ELEM_T);
    size_t texts = 0;
    // The text size goes in twice, for the displayed and the logical strings. The closing align_up
    // pads the block, so elements laid end to end in one allocation each start aligned. The first
    // overflow stops the chain, and the caller's layout is written only when all of it succeeded.
    const bool ok = place(&acc, sizeof(WGL_LB_CELL_T) * ui1_col_num, &l.z_cells) && add(&texts, set) &&
                    add(&texts, set) && place(&acc, texts, &l.z_texts) &&
                    place(&acc, sizeof(WGL_LB_IMG_SET_T) * l.ui1_img_set_num, &l.z_sets) &&
                    place(&acc, z_cnt_data, &l.z_cnt_data) && align_up(&acc);
    if (!ok) return WGLR_OUT_OF_MEMORY;
    l.z_elem_size = acc;
    *pt_layout = l;
    return WGLR_OK;
}

int32_t wgl_lb_block_size(size_t z_head, size_t z_elem, uint32_t ui4_count, size_t *pz_size) {
    size_t all = 0;
    if (pz_size == nullptr) return WGLR_INV_ARG;
    // Head plus count times element size; a count of zero gives just the head.
    if (__builtin_mul_overflow(z_elem, size_t{ui4_count}, &all) || !add(&all, z_head)) return WGLR_OUT_OF_MEMORY;
    *pz_size = all;
    return WGLR_OK;
}

// The block must be aligned for any type and hold z_elem_size bytes, and the columns must be the
// ones the layout was computed from. The pointers set here lead into the block itself, so a byte
// copy of it elsewhere would still point at the old one.
void wgl_lb_elem_init(void *pv_block, const WGL_LB_ELEM_LAYOUT_T *pt_layout, const WGL_LB_COL_T *at_col,
                      uint8_t ui1_col_num) {
    auto *base = static_cast<unsigned char *>(pv_block);
    memset(base, 0, pt_layout->z_elem_size);
    auto *e = static_cast<WGL_LB_ELEM_T *>(pv_block);
    e->at_cell = sub<WGL_LB_CELL_T>(base, pt_layout->z_cells);
    e->pv_cnt_data = base + pt_layout->z_cnt_data;
    auto *disp = sub<UTF16_T>(base, pt_layout->z_texts);
    auto *logic = sub<UTF16_T>(base, pt_layout->z_texts + pt_layout->z_text_size);
    auto *set = sub<WGL_LB_IMG_SET_T>(base, pt_layout->z_sets);
    for (uint8_t i = 0; i < ui1_col_num; ++i) {
        WGL_LB_CELL_T &c = e->at_cell[i];
        switch (at_col[i].ui4_col_type) {
        case WGL_LB_COL_TYPE_TEXT: {
            // The strings are empty (zeroed); each column's pair sits at the
            // same offset in the two sets.
            c.t_text.w2s_disp = disp;
            c.t_text.w2s_logic = logic;
            // Must give the same number as wgl_lb_text_units: length 5 has capacity 6, and (6 + 3)
            // / 4 * 4 is 8. A mismatch would push later columns' strings off their reserved
            // places.
            const size_t units = (at_col[i].ui4_text_cap + 3) / 4 * 4;
            disp += units;
            logic += units;
            break;
        }
        // Image sets are handed out in column order, one for each column the layout counted.
        case WGL_LB_COL_TYPE_IMG_SET: c.pt_img_set = set++; break;
        default: c.h_img = NULL_HANDLE; break;
        }
    }
}

void wgl_lb_list_init(WGL_LB_LIST_T *pt_list) { *pt_list = WGL_LB_LIST_T{}; }

// The cursor, when set, must hold an element together with its true index, since the walk trusts
// the pair. With 10 elements and the cursor at 6, index 5 is 5 links from the head, 4 from the
// tail and 1 from the cursor, so the walk starts at the cursor.
WGL_LB_ELEM_T *wgl_lb_list_at(WGL_LB_LIST_T *pt_list, uint16_t ui2_index) {
    WGL_LB_LIST_T *l = pt_list;
    if (ui2_index >= l->ui2_num) return nullptr;
    // Start from whichever of head, tail and cursor is nearest.
    uint32_t at = 0;
    WGL_LB_ELEM_T *e = l->pt_first;
    uint32_t best = ui2_index;
    const uint32_t from_tail = uint32_t{l->ui2_num} - 1 - ui2_index;
    if (from_tail < best) {
        best = from_tail;
        at = l->ui2_num - 1u;
        e = l->pt_tail;
    }
    if (l->pt_cur != nullptr) {
        const uint32_t d = l->ui2_cur > ui2_index ? l->ui2_cur - ui2_index : ui2_index - l->ui2_cur;
        if (d < best) {
            at = l->ui2_cur;
            e = l->pt_cur;
        }
    }
    // At most one of the two loops runs; ui4_steps adds up the links followed.
    for (; at < ui2_index; ++at, ++l->ui4_steps) e = e->pt_next;
    for (; at > ui2_index; --at, ++l->ui4_steps) e = e->pt_prev;
    l->pt_cur = e;
    l->ui2_cur = ui2_index;
    return e;
}

int32_t wgl_lb_list_insert(WGL_LB_LIST_T *pt_list, uint16_t ui2_index, WGL_LB_ELEM_T *pt_elem) {
    WGL_LB_LIST_T *l = pt_list;
    if (pt_elem == nullptr || ui2_index > l->ui2_num || l->ui2_num >= WGL_LB_MAX_ELEM_NUM) return WGLR_INV_ARG;
    // An index equal to the count appends, which needs no walk because the tail is known.
    WGL_LB_ELEM_T *next = ui2_index == l->ui2_num ? nullptr : wgl_lb_list_at(l, ui2_index);
    WGL_LB_ELEM_T *prev = next != nullptr ? next->pt_prev : l->pt_tail;
    pt_elem->pt_prev = prev;
    pt_elem->pt_next = next;
    if (prev != nullptr)
        prev->pt_next = pt_elem;
    else
        l->pt_first = pt_elem;
    if (next != nullptr)
        next->pt_prev = pt_elem;
    else
        l->pt_tail = pt_elem;
    ++l->ui2_num;
    // The insert shifts the index of each later element by one, so the cursor is set to the new
    // element, whose index is certain.
    l->pt_cur = pt_elem;
    l->ui2_cur = ui2_index;
    return WGLR_OK;
}

WGL_LB_ELEM_T *wgl_lb_list_remove(WGL_LB_LIST_T *pt_list, uint16_t ui2_index) {
    WGL_LB_LIST_T *l = pt_list;
    // This lookup also puts the cursor on the element about to go, so it has to be moved off
    // below.
    WGL_LB_ELEM_T *e = wgl_lb_list_at(l, ui2_index);
    if (e == nullptr) return nullptr;
    if (e->pt_prev != nullptr)
        e->pt_prev->pt_next = e->pt_next;
    else
        l->pt_first = e->pt_next;
    if (e->pt_next != nullptr)
        e->pt_next->pt_prev = e->pt_prev;
    else
        l->pt_tail = e->pt_prev;
    --l->ui2_num;
    // The cursor stays on the element that took the index, or the one
    // before at the end.
    if (e->pt_next != nullptr) {
        // The index needs no change: the lookup set it to ui2_index, which the next element now
        // has.
        l->pt_cur = e->pt_next;
    } else if (e->pt_prev != nullptr) {
        l->pt_cur = e->pt_prev;
        l->ui2_cur = static_cast<uint16_t>(ui2_index - 1);
    } else {
        l->pt_cur = nullptr;
        l->ui2_cur = 0;
    }
    // The element is handed back unlinked, not freed; its memory stays the caller's concern.
    e->pt_prev = e->pt_next = nullptr;
    return e;
}

// Walks one way from `from` to `to` through the links, each link counted,
// and leaves the cursor where the walk stopped.
WGL_LB_ELEM_T *find_enabled(WGL_LB_LIST_T *l, uint16_t from, uint16_t to, int dir, uint16_t *pui2_index) {
    WGL_LB_ELEM_T *e = wgl_lb_list_at(l, from);
    uint16_t i = from;
    while ((e->ui1_state & WGL_LB_ELEM_STATE_DISABLED) != 0) {
        // The end index is itself tested before giving up. Since the callers make sure it lies in
        // the list and in the walking direction, the loop stops before it can follow a null link.
        // On failure the output index is not written.
        if (i == to) {
            l->pt_cur = e;
            l->ui2_cur = i;
            return nullptr;
        }
        e = dir > 0 ? e->pt_next : e->pt_prev;
        i = static_cast<uint16_t>(i + dir);
        ++l->ui4_steps;
    }
    l->pt_cur = e;
    l->ui2_cur = i;
    // From 2 to 4 with only 2 disabled, this reports 3 after one link.
    if (pui2_index != nullptr) *pui2_index = i;
    return e;
}

WGL_LB_ELEM_T *wgl_lb_list_find_enabled_fwd(WGL_LB_LIST_T *pt_list, uint16_t ui2_from, uint16_t ui2_to,
                                            uint16_t *pui2_index) {
    if (ui2_from > ui2_to || ui2_to >= pt_list->ui2_num) return nullptr;
    return find_enabled(pt_list, ui2_from, ui2_to, 1, pui2_index);
}

WGL_LB_ELEM_T *wgl_lb_list_find_enabled_back(WGL_LB_LIST_T *pt_list, uint16_t ui2_from, uint16_t ui2_to,
                                             uint16_t *pui2_index) {
    // Backwards the start is the larger index, so checking it against the count covers both ends
    // and rejects an empty list.
    if (ui2_to > ui2_from || ui2_from >= pt_list->ui2_num) return nullptr;
    return find_enabled(pt_list, ui2_from, ui2_to, -1, pui2_index);
}

}  // extern "C"
