// Update rectangles of a caption window: the partial-update list (one
// rectangle per typed character, row band or gap) and the update mask (one
// bounding rectangle, or the whole window). A list starts on its one inline
// rectangle, moves to a block of 75 from the partition "pur" and grows on
// the heap in multiples of 75; an allocation that fails never fails an
// append: the rectangle merges into the last one, which only makes the
// repaint larger.
#include <algorithm>
#include <cstring>

#include "wgl/widgets/cc/wgl_cc.h"
#include "x_mem.h"

namespace {

constexpr uint32_t kMaxRects = 0xFFFFu;  // the 16-bit count and capacity
alignas(8) unsigned char g_pur_area[WGL_CC_PUR_PART_BLOCKS * WGL_CC_PUR_BLOCK_BYTES];
HANDLE_T g_h_pur = NULL_HANDLE;

static_assert(WGL_CC_PUR_BLOCK_RECTS * sizeof(GL_RECT_T) == WGL_CC_PUR_BLOCK_BYTES, "a block holds 75 rectangles");

bool empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }

void unite(GL_RECT_T &a, const GL_RECT_T &b) {
    a.i4_left = std::min(a.i4_left, b.i4_left);
    a.i4_top = std::min(a.i4_top, b.i4_top);
    a.i4_right = std::max(a.i4_right, b.i4_right);
    a.i4_bottom = std::max(a.i4_bottom, b.i4_bottom);
}

bool on_inline(const WGL_CC_PUR_T &p) { return p.pt_rects == &p.t_inline; }

// A capacity in whole blocks above n, within the 16-bit count.
uint32_t blocks_above(uint32_t n) {
    return std::min((n / WGL_CC_PUR_BLOCK_RECTS) * WGL_CC_PUR_BLOCK_RECTS + WGL_CC_PUR_BLOCK_RECTS, kMaxRects);
}
uint32_t blocks_covering(uint32_t n) {
    const uint32_t b = WGL_CC_PUR_BLOCK_RECTS;
    return std::min(std::max(b, (n + b - 1) / b * b), kMaxRects);
}

GL_RECT_T *alloc_rects(uint32_t n) { return static_cast<GL_RECT_T *>(x_mem_alloc(n * sizeof(GL_RECT_T))); }

}  // namespace

extern "C" {

int32_t wgl_cc_pur_sys_init(void) {
    if (g_h_pur != NULL_HANDLE) return 0;
    HANDLE_T h = NULL_HANDLE;
    const int32_t r = x_mem_part_create(&h, "pur", g_pur_area, sizeof g_pur_area, WGL_CC_PUR_BLOCK_BYTES);
    if (r < 0) return r;
    g_h_pur = h;
    return 0;
}

void wgl_cc_pur_create(WGL_CC_PUR_T *pt_pur) {
    if (pt_pur == nullptr) return;
    std::memset(&pt_pur->t_inline, 0, sizeof pt_pur->t_inline);
    pt_pur->pt_rects = &pt_pur->t_inline;
    pt_pur->ui2_capacity = 1;
    pt_pur->ui2_count = 0;
}

void wgl_cc_pur_reset(WGL_CC_PUR_T *pt_pur) {
    if (pt_pur != nullptr) pt_pur->ui2_count = 0;
}

void wgl_cc_pur_reset_by_single_rect(WGL_CC_PUR_T *pt_pur, const GL_RECT_T *pt_rect) {
    if (pt_pur == nullptr || pt_rect == nullptr) return;
    if (pt_pur->pt_rects == nullptr) wgl_cc_pur_create(pt_pur);  // destroyed: start again inline
    pt_pur->pt_rects[0] = *pt_rect;
    pt_pur->ui2_count = 1;
}

void wgl_cc_pur_expand(WGL_CC_PUR_T *pt_pur, uint32_t ui4_n) {
    if (pt_pur == nullptr || ui4_n == 0 || ui4_n <= pt_pur->ui2_capacity) return;
    if (pt_pur->pt_rects == nullptr) wgl_cc_pur_create(pt_pur);
    WGL_CC_PUR_T &p = *pt_pur;
    if (on_inline(p)) {
        // A first growth beyond one block is served like a later growth: a
        // partition block holds 75 and no more.
        GL_RECT_T *blk = nullptr;
        uint32_t cap = ui4_n;
        if (ui4_n <= WGL_CC_PUR_BLOCK_RECTS) {
            blk = static_cast<GL_RECT_T *>(g_h_pur != NULL_HANDLE ? x_mem_part_alloc(g_h_pur, WGL_CC_PUR_BLOCK_BYTES)
                                                                  : nullptr);
            if (blk == nullptr) blk = alloc_rects(WGL_CC_PUR_BLOCK_RECTS);
        } else {
            cap = blocks_covering(ui4_n);
            blk = alloc_rects(cap);
        }
        if (blk == nullptr) return;  // inline, capacity 1
        if (p.ui2_count == 1) blk[0] = p.t_inline;
        p.pt_rects = blk;
        p.ui2_capacity = static_cast<uint16_t>(cap);
        return;
    }
    const uint32_t cap = blocks_above(ui4_n);
    if (cap <= p.ui2_capacity) return;  // at the 16-bit limit already
    GL_RECT_T *blk = alloc_rects(cap);
    if (blk == nullptr) return;
    std::memcpy(blk, p.pt_rects, p.ui2_count * sizeof(GL_RECT_T));
    x_mem_free(p.pt_rects);  // a partition block or a heap block alike
    p.pt_rects = blk;
    p.ui2_capacity = static_cast<uint16_t>(cap);
}

void wgl_cc_pur_add_rect(WGL_CC_PUR_T *pt_pur, const GL_RECT_T *pt_rect) {
    if (pt_pur == nullptr || pt_rect == nullptr || empty(*pt_rect)) return;
    if (pt_pur->pt_rects == nullptr) wgl_cc_pur_create(pt_pur);
    WGL_CC_PUR_T &p = *pt_pur;
    const uint32_t want = static_cast<uint32_t>(p.ui2_count) + 1;
    if (want > p.ui2_capacity && want <= kMaxRects) wgl_cc_pur_expand(&p, want);
    if (want > p.ui2_capacity) {
        // No room (an allocation failed, or the count is at its limit): a
        // larger repaint instead of a lost one.
        if (p.ui2_count == 0)
            p.pt_rects[0] = *pt_rect, p.ui2_count = 1;
        else
            unite(p.pt_rects[p.ui2_count - 1], *pt_rect);
        return;
    }
    p.pt_rects[p.ui2_count++] = *pt_rect;
}

void wgl_cc_pur_add_rect_by_coord(WGL_CC_PUR_T *pt_pur, int32_t i4_left, int32_t i4_top, int32_t i4_right,
                                  int32_t i4_bottom) {
    const GL_RECT_T r{i4_left, i4_top, i4_right, i4_bottom};
    wgl_cc_pur_add_rect(pt_pur, &r);
}

void wgl_cc_pur_destroy(WGL_CC_PUR_T *pt_pur) {
    if (pt_pur == nullptr) return;
    if (pt_pur->pt_rects != nullptr && !on_inline(*pt_pur)) x_mem_free(pt_pur->pt_rects);
    pt_pur->pt_rects = nullptr;
    pt_pur->ui2_capacity = 0;
    pt_pur->ui2_count = 0;
}

void wgl_cc_upt_mask_init(WGL_CC_UPT_MASK_T *pt_mask) { wgl_cc_upt_mask_clear(pt_mask); }
void wgl_cc_upt_mask_deinit(WGL_CC_UPT_MASK_T *pt_mask) { wgl_cc_upt_mask_clear(pt_mask); }

void wgl_cc_upt_mask_clear(WGL_CC_UPT_MASK_T *pt_mask) {
    if (pt_mask == nullptr) return;
    pt_mask->b_whole = 0;
    std::memset(&pt_mask->t_rect, 0, sizeof pt_mask->t_rect);
}

void wgl_cc_upt_mask_add_rect(WGL_CC_UPT_MASK_T *pt_mask, const GL_RECT_T *pt_rect) {
    if (pt_mask == nullptr || pt_rect == nullptr || pt_mask->b_whole != 0 || empty(*pt_rect)) return;
    if (empty(pt_mask->t_rect))
        pt_mask->t_rect = *pt_rect;
    else
        unite(pt_mask->t_rect, *pt_rect);
}

void wgl_cc_upt_mask_get_eff_rect(const WGL_CC_UPT_MASK_T *pt_mask, const GL_RECT_T *pt_area, GL_RECT_T *pt_out) {
    if (pt_mask == nullptr || pt_area == nullptr || pt_out == nullptr) return;
    if (pt_mask->b_whole != 0) {
        *pt_out = *pt_area;
        return;
    }
    const GL_RECT_T &m = pt_mask->t_rect;
    *pt_out = GL_RECT_T{std::max(pt_area->i4_left, m.i4_left), std::max(pt_area->i4_top, m.i4_top),
                        std::min(pt_area->i4_right, m.i4_right), std::min(pt_area->i4_bottom, m.i4_bottom)};
}

}  // extern "C"
