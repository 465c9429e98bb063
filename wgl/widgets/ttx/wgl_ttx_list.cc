// The teletext widget's app panel list, app mask map and update-rectangle
// manager: doubly linked nodes from a node pool, one container record each.
#include "wgl/widgets/ttx/wgl_ttx_list.h"

#include <algorithm>
#include <cstring>

#include "x_wgl.h"

namespace {

// The shared shape of the three containers: a pool, a count, first and last.
template <typename C, typename N>
void link_before(C *c, N *at, N *n) {
    n->pt_next = at;
    n->pt_prev = at != nullptr ? at->pt_prev : c->pt_last;
    if (n->pt_prev != nullptr)
        n->pt_prev->pt_next = n;
    else
        c->pt_first = n;
    if (at != nullptr)
        at->pt_prev = n;
    else
        c->pt_last = n;
}

template <typename C, typename N>
void unlink(C *c, N *n) {
    if (n->pt_prev != nullptr)
        n->pt_prev->pt_next = n->pt_next;
    else
        c->pt_first = n->pt_next;
    if (n->pt_next != nullptr)
        n->pt_next->pt_prev = n->pt_prev;
    else
        c->pt_last = n->pt_prev;
    n->pt_prev = n->pt_next = nullptr;
}

template <typename C, typename N>
int32_t init(C *c, uint16_t first, uint16_t grow) {
    if (c == nullptr) return WGLR_INV_ARG;
    std::memset(c, 0, sizeof(*c));
    return wgl_npm_init(&c->t_npm, sizeof(N), first, grow);
}

template <typename C>
int32_t deinit(C *c) {
    if (c == nullptr) return WGLR_INV_ARG;
    // The pool owns every node: freeing it frees them all.
    int32_t ret = wgl_npm_deinit(&c->t_npm);
    std::memset(c, 0, sizeof(*c));
    return ret;
}

// A keyed node, or the first node with a larger key (where a new one goes).
template <typename C, typename N, typename K>
N *find_key(const C *c, uint8_t key, K key_of, N **larger) {
    *larger = nullptr;
    for (N *n = c->pt_first; n != nullptr; n = n->pt_next) {
        if (key_of(n) == key) return n;
        if (key_of(n) > key) {
            *larger = n;
            return nullptr;
        }
    }
    return nullptr;
}

uint8_t &apl_key(WGL_TTX_APL_NODE_T *n) { return n->ui1_vgrid_row; }
uint8_t &amm_key(WGL_TTX_AMM_NODE_T *n) { return n->ui1_row; }

// Inserts a zeroed node under a key in key order.
template <typename C, typename N, typename K>
int32_t insert_key(C *c, uint8_t key, K key_of, N **out) {
    N *larger = nullptr;
    if (find_key(c, key, key_of, &larger) != nullptr) return WGLR_INTERNAL;
    void *pv = nullptr;
    int32_t ret = wgl_npm_alloc(&c->t_npm, &pv);
    if (ret != WGLR_OK) return ret;
    N *n = static_cast<N *>(pv);
    std::memset(n, 0, sizeof(*n));
    link_before(c, larger, n);
    ++c->ui1_num;
    key_of(n) = key;
    *out = n;
    return WGLR_OK;
}

// The node of a key, inserted when missing.
template <typename C, typename N, typename K>
int32_t find_or_insert(C *c, uint8_t key, K key_of, N **out) {
    N *larger = nullptr;
    *out = find_key(c, key, key_of, &larger);
    return *out != nullptr ? WGLR_OK : insert_key(c, key, key_of, out);
}

}  // namespace

int32_t wgl_ttx_apl_init(WGL_TTX_APL_T *pt_list, uint16_t ui2_first, uint16_t ui2_grow) {
    return init<WGL_TTX_APL_T, WGL_TTX_APL_NODE_T>(pt_list, ui2_first, ui2_grow);
}

int32_t wgl_ttx_apl_deinit(WGL_TTX_APL_T *pt_list) { return deinit(pt_list); }

int32_t wgl_ttx_apl_set_info(WGL_TTX_APL_T *pt_list, uint8_t ui1_row, const WGL_TTX_APP_PNL_T *pt_info) {
    if (pt_list == nullptr || pt_info == nullptr) return WGLR_INV_ARG;
    WGL_TTX_APL_NODE_T *n = nullptr;
    int32_t ret = find_or_insert(pt_list, ui1_row, apl_key, &n);
    if (ret != WGLR_OK) return ret;
    std::memcpy(&n->t_info, pt_info, sizeof(n->t_info));
    return WGLR_OK;
}

int32_t wgl_ttx_apl_set_visb(WGL_TTX_APL_T *pt_list, uint8_t ui1_row, BOOL_T b_visible, BOOL_T *pb_changed) {
    if (pt_list == nullptr || pb_changed == nullptr) return WGLR_INV_ARG;
    *pb_changed = 0;
    const uint8_t bit = b_visible ? 1 : 0;
    WGL_TTX_APL_NODE_T *larger = nullptr;
    WGL_TTX_APL_NODE_T *n = find_key(pt_list, ui1_row, apl_key, &larger);
    if (n != nullptr) {
        if ((n->ui1_visible & 1) != bit) {
            n->ui1_visible = static_cast<uint8_t>((n->ui1_visible & ~1u) | bit);
            *pb_changed = 1;
        }
        return WGLR_OK;
    }
    int32_t ret = insert_key(pt_list, ui1_row, apl_key, &n);
    if (ret != WGLR_OK) return ret;
    n->ui1_visible = bit;
    // A panel shown before its record arrives: background only, 40 cells.
    n->t_info.ui1_flags = WGL_TTX_APP_PNL_FLAG_NO_CELL;
    n->t_info.ui4_cell_count = 40;
    *pb_changed = 1;
    return WGLR_OK;
}

int32_t wgl_ttx_apl_get_num(const WGL_TTX_APL_T *pt_list, uint8_t *pui1_num) {
    if (pt_list == nullptr || pui1_num == nullptr) return WGLR_INV_ARG;
    *pui1_num = pt_list->ui1_num;
    return WGLR_OK;
}

int32_t wgl_ttx_apl_get_by_idx(const WGL_TTX_APL_T *pt_list, uint8_t ui1_idx, WGL_TTX_APL_NODE_T **ppt_node) {
    if (pt_list == nullptr || ppt_node == nullptr) return WGLR_INV_ARG;
    *ppt_node = nullptr;
    WGL_TTX_APL_NODE_T *n = pt_list->pt_first;
    for (uint8_t i = 0; n != nullptr && i < ui1_idx; ++i) n = n->pt_next;
    if (n == nullptr) return WGLR_INV_ARG;
    *ppt_node = n;
    return WGLR_OK;
}

int32_t wgl_ttx_apl_get_by_vgrid(const WGL_TTX_APL_T *pt_list, uint8_t ui1_row, WGL_TTX_APL_NODE_T **ppt_node) {
    if (pt_list == nullptr || ppt_node == nullptr) return WGLR_INV_ARG;
    WGL_TTX_APL_NODE_T *larger = nullptr;
    *ppt_node = find_key(pt_list, ui1_row, apl_key, &larger);
    return *ppt_node != nullptr ? WGLR_OK : WGLR_INV_ARG;
}

int32_t wgl_ttx_amm_init(WGL_TTX_AMM_T *pt_map, uint16_t ui2_first, uint16_t ui2_grow) {
    return init<WGL_TTX_AMM_T, WGL_TTX_AMM_NODE_T>(pt_map, ui2_first, ui2_grow);
}

int32_t wgl_ttx_amm_deinit(WGL_TTX_AMM_T *pt_map) { return deinit(pt_map); }

int32_t wgl_ttx_amm_set(WGL_TTX_AMM_T *pt_map, uint8_t ui1_row, const WGL_TTX_APP_MASK_T *pt_mask) {
    if (pt_map == nullptr || pt_mask == nullptr) return WGLR_INV_ARG;
    WGL_TTX_AMM_NODE_T *n = nullptr;
    int32_t ret = find_or_insert(pt_map, ui1_row, amm_key, &n);
    if (ret != WGLR_OK) return ret;
    std::memcpy(&n->t_mask, pt_mask, sizeof(n->t_mask));
    return WGLR_OK;
}

const WGL_TTX_APP_MASK_T *wgl_ttx_amm_get(const WGL_TTX_AMM_T *pt_map, uint8_t ui1_row) {
    if (pt_map == nullptr) return nullptr;
    WGL_TTX_AMM_NODE_T *larger = nullptr;
    const WGL_TTX_AMM_NODE_T *n = find_key(pt_map, ui1_row, amm_key, &larger);
    return n != nullptr ? &n->t_mask : nullptr;
}

void wgl_ttx_amm_clear(WGL_TTX_AMM_T *pt_map, uint8_t ui1_row) {
    if (pt_map == nullptr) return;
    WGL_TTX_AMM_NODE_T *larger = nullptr;
    WGL_TTX_AMM_NODE_T *n = find_key(pt_map, ui1_row, amm_key, &larger);
    if (n == nullptr) return;
    unlink(pt_map, n);
    --pt_map->ui1_num;
    (void)wgl_npm_free(&pt_map->t_npm, n);  // the node came from this pool
}

// Update rectangles.

namespace {

// Merge test (a, b): one of a's edges inside b on each axis, and the
// bounding box less than twice the two areas. The edge rule is one-sided on
// purpose: a rectangle that wholly contains b on an axis does not merge with
// it here, only when compaction tests the pair the other way round. Areas in
// 64 bits: widget coordinates may span the whole 32-bit range.
bool check_merge(const WGL_TTX_PUR_NODE_T &a, const WGL_TTX_PUR_NODE_T &b) {
    const bool h =
        (a.i4_left >= b.i4_left && a.i4_left <= b.i4_right) || (a.i4_right >= b.i4_left && a.i4_right <= b.i4_right);
    const bool v =
        (a.i4_top >= b.i4_top && a.i4_top <= b.i4_bottom) || (a.i4_bottom >= b.i4_top && a.i4_bottom <= b.i4_bottom);
    if (!h || !v) return false;
    // Each side below 2^32, so each area fits 64 unsigned bits; the sum may
    // not, and then it is certainly more than half the bounding box.
    auto area = [](int32_t l, int32_t t, int32_t r, int32_t btm) {
        return static_cast<uint64_t>(static_cast<int64_t>(r) - l) *
               static_cast<uint64_t>(static_cast<int64_t>(btm) - t);
    };
    const uint64_t box = area(std::min(a.i4_left, b.i4_left), std::min(a.i4_top, b.i4_top),
                              std::max(a.i4_right, b.i4_right), std::max(a.i4_bottom, b.i4_bottom));
    uint64_t sum = 0;
    if (__builtin_add_overflow(area(a.i4_left, a.i4_top, a.i4_right, a.i4_bottom),
                               area(b.i4_left, b.i4_top, b.i4_right, b.i4_bottom), &sum))
        return true;
    return sum > box / 2;  // box < 2 * sum
}

void grow(WGL_TTX_PUR_NODE_T *n, const WGL_TTX_PUR_NODE_T &r) {
    n->i4_left = std::min(n->i4_left, r.i4_left);
    n->i4_top = std::min(n->i4_top, r.i4_top);
    n->i4_right = std::max(n->i4_right, r.i4_right);
    n->i4_bottom = std::max(n->i4_bottom, r.i4_bottom);
}

}  // namespace

int32_t wgl_ttx_pum_init(WGL_TTX_PUM_T *pt_pum, uint16_t ui2_first, uint16_t ui2_grow) {
    return init<WGL_TTX_PUM_T, WGL_TTX_PUR_NODE_T>(pt_pum, ui2_first, ui2_grow);
}

int32_t wgl_ttx_pum_deinit(WGL_TTX_PUM_T *pt_pum) { return deinit(pt_pum); }

void wgl_ttx_pum_clear(WGL_TTX_PUM_T *pt_pum) {
    if (pt_pum == nullptr) return;
    while (pt_pum->pt_first != nullptr) {
        WGL_TTX_PUR_NODE_T *n = pt_pum->pt_first;
        unlink(pt_pum, n);
        (void)wgl_npm_free(&pt_pum->t_npm, n);  // the node came from this pool
    }
    pt_pum->ui2_num = 0;
}

int32_t wgl_ttx_pum_add_rect(WGL_TTX_PUM_T *pt_pum, const GL_RECT_T *pt_rect) {
    if (pt_pum == nullptr || pt_rect == nullptr) return WGLR_INV_ARG;
    if (pt_rect->i4_left >= pt_rect->i4_right || pt_rect->i4_top >= pt_rect->i4_bottom) return WGLR_INV_ARG;
    WGL_TTX_PUR_NODE_T r{pt_rect->i4_left, pt_rect->i4_top, pt_rect->i4_right, pt_rect->i4_bottom, nullptr, nullptr};
    for (WGL_TTX_PUR_NODE_T *n = pt_pum->pt_first; n != nullptr; n = n->pt_next) {
        if (check_merge(*n, r)) {
            grow(n, r);
            return WGLR_OK;
        }
    }
    if (pt_pum->ui2_num == UINT16_MAX) return WGLR_OUT_OF_MEMORY;  // the count is 16-bit
    void *pv = nullptr;
    int32_t ret = wgl_npm_alloc(&pt_pum->t_npm, &pv);
    if (ret != WGLR_OK) return ret;
    auto *n = static_cast<WGL_TTX_PUR_NODE_T *>(pv);
    *n = r;
    link_before(pt_pum, static_cast<WGL_TTX_PUR_NODE_T *>(nullptr), n);
    ++pt_pum->ui2_num;
    return WGLR_OK;
}

int32_t wgl_ttx_pum_compact(WGL_TTX_PUM_T *pt_pum, uint16_t *pui2_num) {
    if (pt_pum == nullptr || pui2_num == nullptr) return WGLR_INV_ARG;
    bool again = pt_pum->ui2_num > 1;
    while (again) {
        again = false;
        for (WGL_TTX_PUR_NODE_T *n = pt_pum->pt_first; n != nullptr && !again; n = n->pt_next) {
            for (WGL_TTX_PUR_NODE_T *m = n->pt_next; m != nullptr; m = m->pt_next) {
                if (check_merge(*m, *n)) {
                    grow(n, *m);
                    unlink(pt_pum, m);
                    (void)wgl_npm_free(&pt_pum->t_npm, m);  // the node came from this pool
                    --pt_pum->ui2_num;
                    again = true;
                    break;
                }
            }
        }
    }
    *pui2_num = pt_pum->ui2_num;
    return WGLR_OK;
}

int32_t wgl_ttx_pum_remove_rect(WGL_TTX_PUM_T *pt_pum, GL_RECT_T *pt_rect) {
    if (pt_pum == nullptr || pt_rect == nullptr) return WGLR_INV_ARG;
    WGL_TTX_PUR_NODE_T *n = pt_pum->pt_first;
    if (n == nullptr) {
        *pt_rect = GL_RECT_T{0, 0, 0, 0};
        return WGLR_INV_CMD;
    }
    *pt_rect = GL_RECT_T{n->i4_left, n->i4_top, n->i4_right, n->i4_bottom};
    unlink(pt_pum, n);
    --pt_pum->ui2_num;
    (void)wgl_npm_free(&pt_pum->t_npm, n);  // the node came from this pool
    return WGLR_OK;
}
