// Scaling, the region list of a page and the invalid-rectangle list of the
// subtitle widget, and the bitmap and cache functions that keep nothing.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "wgl/widgets/sbtl/wgl_sbtl.h"
#include "x_mem.h"
#include "x_wgl.h"

namespace tvmw::wgl::sbtl {

namespace {

// 30 blocks each, in the layout of the set: 368-byte region nodes and
// 24-byte rectangle nodes where pointers take 4 bytes (the node's 64-bit
// time stamp aligned to 8 as on ARM; i386 aligns it to 4).
constexpr bool kSetLayout = sizeof(void *) == 4 && alignof(uint64_t) == 8;
// Each check is skipped where pointers are not 4 bytes wide, so a 64-bit build may have larger
// nodes. On a 4-byte target, adding or reordering a field in these structures stops the build
// here.
static_assert(!kSetLayout || sizeof(WGL_SBTL_RGN_NODE_T) == 368, "region node layout");
static_assert(sizeof(void *) != 4 || sizeof(WGL_SBTL_IRL_NODE_T) == 24, "rectangle node layout");
static_assert(sizeof(void *) != 4 || sizeof(WGL_SBTL_RGN_T) == 52, "region record layout");

// Both areas are sized with sizeof, so they hold 30 blocks whatever the pointer width. They are
// static storage handed to the partitions, and nodes beyond the 30th come from the heap.
alignas(16) unsigned char g_rgni_area[WGL_SBTL_RGNI_BLOCKS * sizeof(WGL_SBTL_RGN_NODE_T)];
alignas(16) unsigned char g_irc_area[WGL_SBTL_IRC_BLOCKS * sizeof(WGL_SBTL_IRL_NODE_T)];
// Each handle stays NULL_HANDLE until its sys_init succeeds. A region list refuses to initialise
// without its partition, while a rectangle list goes on with heap nodes.
HANDLE_T g_h_rgni = NULL_HANDLE;
HANDLE_T g_h_irc = NULL_HANDLE;

// The product is formed in double because two 32-bit factors can need up to 64 bits. Products
// above 2^53 may lose their lowest bits.
double quotient(double a, double b, double c) { return a * b / c; }

// Converting a double outside the int32 range is undefined in C++, so both limits are tested
// before the cast.
int32_t clamp_i32(double v) {
    if (!(v > static_cast<double>(INT32_MIN))) return INT32_MIN;  // NaN too
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

int32_t clamp64(int64_t v) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

bool empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }

// A left and right from a position and a scaled extent, in 64 bits: the
// region keeps at least one pixel, also at the end of the int32 range.
void span(int64_t i8_lo, int64_t i8_ext, int32_t *pi4_lo, int32_t *pi4_hi) {
    // The low edge stops one short of INT32_MAX so that the high edge can still lie above it. A
    // start of 2147483647 becomes 2147483646, with the high edge at 2147483647. An extent of 0 at
    // 100 gives 100 to 101.
    int32_t lo = clamp64(std::min<int64_t>(i8_lo, static_cast<int64_t>(INT32_MAX) - 1));
    int64_t hi = static_cast<int64_t>(lo) + i8_ext;
    if (hi <= lo) hi = static_cast<int64_t>(lo) + 1;
    *pi4_lo = lo;
    *pi4_hi = clamp64(hi);
}

// Number of palette entries by depth code: 0 means 2-bit pixels, 1 means 4-bit pixels and any
// other value counts as 8-bit. The pitch computed in the append function uses the same three
// cases.
uint32_t table_size(uint32_t ui4_depth) { return ui4_depth == 0 ? 4u : ui4_depth == 1 ? 16u : 256u; }

// Derives the placement and visible rectangle from the logical values in t_rgn, which it leaves
// unchanged. It can therefore run again after every size change without rounding errors adding up.
void scale_region(const WGL_SBTL_RGNL_T &l, WGL_SBTL_RGN_NODE_T *n) {
    const WGL_SBTL_RGN_T &g = n->t_rgn;
    const bool kind1 = g.ui1_kind == WGL_SBTL_RGN_KIND_VISIBLE;
    // With equal sizes nothing is scaled. The visible rectangle is taken over as it stands, since
    // it is already relative to the region's corner.
    if (l.ui4_phys_w == l.ui4_logi_w && l.ui4_phys_h == l.ui4_logi_h) {
        span(g.i4_x, g.ui4_width, &n->t_place.i4_left, &n->t_place.i4_right);
        span(g.i4_y, g.ui4_height, &n->t_place.i4_top, &n->t_place.i4_bottom);
        n->t_vis = kind1 ? GL_RECT_T{g.i4_vis_left, g.i4_vis_top, g.i4_vis_right, g.i4_vis_bottom} : GL_RECT_T{};
        return;
    }
    // Sizes above INT32_MAX are capped before the cast, which would otherwise turn them negative.
    // A size that is not 0 stays so, which keeps lw and lh usable as divisors.
    const auto pw = static_cast<int32_t>(std::min<uint32_t>(l.ui4_phys_w, INT32_MAX));
    const auto ph = static_cast<int32_t>(std::min<uint32_t>(l.ui4_phys_h, INT32_MAX));
    const auto lw = static_cast<int32_t>(std::min<uint32_t>(l.ui4_logi_w, INT32_MAX));
    const auto lh = static_cast<int32_t>(std::min<uint32_t>(l.ui4_logi_h, INT32_MAX));
    const auto w = static_cast<int32_t>(std::min<uint32_t>(g.ui4_width, INT32_MAX));
    const auto h = static_cast<int32_t>(std::min<uint32_t>(g.ui4_height, INT32_MAX));
    // The position is truncated and the extent rounded up, so a fractional last pixel is still
    // covered. From 720 to 1920, x = 101 gives 269.33 and becomes 269, and a width of 50 gives
    // 133.33 and becomes 134, so the region spans 269 to 403.
    span(wgl_sbtl_tool_multiply_int32(g.i4_x, pw, lw), wgl_sbtl_tool_multiply_int32_ceil(w, pw, lw),
         &n->t_place.i4_left, &n->t_place.i4_right);
    span(wgl_sbtl_tool_multiply_int32(g.i4_y, ph, lh), wgl_sbtl_tool_multiply_int32_ceil(h, ph, lh), &n->t_place.i4_top,
         &n->t_place.i4_bottom);
    // Only the kind with a visible part gets a rectangle here; for the others it is all zero.
    if (!kind1) {
        n->t_vis = GL_RECT_T{};
        return;
    }
    const GL_RECT_T &p = n->t_place;
    GL_RECT_T v;
    // The visible rectangle is first built in widget coordinates, so that it can be clipped
    // against the placement. The extent of 0 makes span give a width of one pixel, which remains
    // if the scaled right edge does not lie beyond the left one.
    span(static_cast<int64_t>(p.i4_left) + wgl_sbtl_tool_multiply_int32(g.i4_vis_left, pw, lw), 0, &v.i4_left,
         &v.i4_right);
    span(static_cast<int64_t>(p.i4_top) + wgl_sbtl_tool_multiply_int32(g.i4_vis_top, ph, lh), 0, &v.i4_top,
         &v.i4_bottom);
    // Right and bottom are rounded up, left and top truncated. With the placement at 269 and a
    // factor of 1920/720, visible columns 8 to 20 become 21 and 54, thus 290 to 323 in widget
    // pixels and 21 to 54 once the corner is subtracted again.
    const int64_t vr = static_cast<int64_t>(p.i4_left) + wgl_sbtl_tool_multiply_int32_ceil(g.i4_vis_right, pw, lw);
    const int64_t vb = static_cast<int64_t>(p.i4_top) + wgl_sbtl_tool_multiply_int32_ceil(g.i4_vis_bottom, ph, lh);
    if (vr > v.i4_left) v.i4_right = clamp64(vr);
    if (vb > v.i4_top) v.i4_bottom = clamp64(vb);
    v.i4_left = std::max(v.i4_left, p.i4_left);
    v.i4_top = std::max(v.i4_top, p.i4_top);
    v.i4_right = std::min(v.i4_right, p.i4_right);
    v.i4_bottom = std::min(v.i4_bottom, p.i4_bottom);
    // Clipping can leave nothing when the visible part lies outside the region. One pixel at the
    // corner stands in, which is within the placement because span gives that at least one pixel
    // each way.
    if (empty(v)) {
        n->t_vis = GL_RECT_T{0, 0, 1, 1};
        return;
    }
    n->t_vis = GL_RECT_T{
        clamp64(static_cast<int64_t>(v.i4_left) - p.i4_left), clamp64(static_cast<int64_t>(v.i4_top) - p.i4_top),
        clamp64(static_cast<int64_t>(v.i4_right) - p.i4_left), clamp64(static_cast<int64_t>(v.i4_bottom) - p.i4_top)};
}

// Finds the colour's slot in the shared palette or adds it at the end. Slots are never reordered,
// so an index handed out earlier stays valid until the list is cleared.
uint8_t share_index(WGL_SBTL_RGNL_T *l, const GL_COLOR_T &c0) {
    GL_COLOR_T c = c0;
    // Fully transparent colours are all reduced to one value, so they take up a single slot
    // whatever their red, green and blue.
    if (c.a == 0) c = GL_COLOR_T{};
    for (uint16_t i = 0; i < l->ui2_share_count; ++i) {
        const GL_COLOR_T &s = l->at_share[i];
        if (s.a == c.a && s.u1.r == c.u1.r && s.u2.g == c.u2.g && s.u3.b == c.u3.b) return static_cast<uint8_t>(i);
    }
    if (l->ui2_share_count < WGL_SBTL_MAX_SHARED_COLORS) {
        l->at_share[l->ui2_share_count] = c;
        return static_cast<uint8_t>(l->ui2_share_count++);
    }
    return WGL_SBTL_MAX_SHARED_COLORS - 1;  // the last shared colour stands in
}

// Equal edges count as inside, so adding the same rectangle twice changes nothing.
bool inside(const WGL_SBTL_IRL_NODE_T &n, const GL_RECT_T &r) {
    return r.i4_left >= n.i4_left && r.i4_top >= n.i4_top && r.i4_right <= n.i4_right && r.i4_bottom <= n.i4_bottom;
}

// Right and bottom are exclusive, so rectangles that only touch do not overlap: for 0 to 10 and 10
// to 20 the test is 10 < 10, which fails.
bool overlap(const GL_RECT_T &a, const GL_RECT_T &b) {
    return std::max(a.i4_left, b.i4_left) < std::min(a.i4_right, b.i4_right) &&
           std::max(a.i4_top, b.i4_top) < std::min(a.i4_bottom, b.i4_bottom);
}

GL_RECT_T rect_of(const WGL_SBTL_IRL_NODE_T &n) { return GL_RECT_T{n.i4_left, n.i4_top, n.i4_right, n.i4_bottom}; }

void set_rect(WGL_SBTL_IRL_NODE_T *n, const GL_RECT_T &r) {
    n->i4_left = r.i4_left;
    n->i4_top = r.i4_top;
    n->i4_right = r.i4_right;
    n->i4_bottom = r.i4_bottom;
}

// Widens the node to the bounding box of both rectangles, which may cover pixels that neither of
// them had.
void grow(WGL_SBTL_IRL_NODE_T *n, const GL_RECT_T &r) {
    n->i4_left = std::min(n->i4_left, r.i4_left);
    n->i4_top = std::min(n->i4_top, r.i4_top);
    n->i4_right = std::max(n->i4_right, r.i4_right);
    n->i4_bottom = std::max(n->i4_bottom, r.i4_bottom);
}

// Frees the node as well as unlinking it, so a caller must read pt_next beforehand. It does not
// touch pt_iter; a caller whose iterator may stand on this node has to move it first.
void unlink_irl(WGL_SBTL_IRL_T *l, WGL_SBTL_IRL_NODE_T *n) {
    (n->pt_prev != nullptr ? n->pt_prev->pt_next : l->pt_first) = n->pt_next;
    (n->pt_next != nullptr ? n->pt_next->pt_prev : l->pt_last) = n->pt_prev;
    x_mem_free(n);
}

}  // namespace

void *part_or_heap(HANDLE_T h_part, size_t z_size) {
    void *pv = h_part != NULL_HANDLE ? x_mem_part_alloc(h_part, z_size) : nullptr;
    return pv != nullptr ? pv : x_mem_alloc(z_size);
}

}  // namespace tvmw::wgl::sbtl

using namespace tvmw::wgl::sbtl;

extern "C" {

// Equal b and c are handled before the check for 0, so a is returned exactly and without a
// division. The fraction is dropped: 5 x 3 / 2 gives 7.
uint32_t wgl_sbtl_tool_multiply_uint32(uint32_t a, uint32_t b, uint32_t c) {
    if (b == c) return a;
    assert(c != 0);
    if (c == 0) return 0;
    const double q = quotient(a, b, c);
    return q >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(q);
}

int32_t wgl_sbtl_tool_multiply_int32(int32_t a, int32_t b, int32_t c) {
    if (b == c) return a;
    assert(c != 0);
    if (c == 0) return 0;
    // Truncation goes toward zero on both sides: 7.5 becomes 7 and -7.5 becomes -7.
    return clamp_i32(std::trunc(quotient(a, b, c)));
}

int32_t wgl_sbtl_tool_multiply_int32_ceil(int32_t a, int32_t b, int32_t c) {
    if (b == c) return a;
    assert(c != 0);
    if (c == 0) return 0;
    const double q = quotient(a, b, c);
    const double t = std::trunc(q);
    // Only a positive fraction is raised by one, as truncating a negative value already rounds it
    // up: 7.5 becomes 8, and -7.5 becomes -7.
    return clamp_i32(t < q ? t + 1.0 : t);
}

int32_t wgl_sbtl_rgnl_sys_init(void) {
    if (g_h_rgni != NULL_HANDLE) return 0;  // a second init keeps the first partition
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_mem_part_create(&h, "pmem_rgni", g_rgni_area, sizeof g_rgni_area, sizeof(WGL_SBTL_RGN_NODE_T));
    if (r < 0) return r;
    // The handle is stored only after success, so a failed init can be tried again.
    g_h_rgni = h;
    return 0;
}

int32_t wgl_sbtl_rgnl_init(WGL_SBTL_RGNL_T *pt_list, BOOL_T b_shared, uint8_t ui1_first_idx, uint32_t ui4_logi_w,
                           uint32_t ui4_logi_h, uint32_t ui4_phys_w, uint32_t ui4_phys_h) {
    if (pt_list == nullptr || g_h_rgni == NULL_HANDLE || ui4_logi_w == 0 || ui4_logi_h == 0 || ui4_phys_w == 0 ||
        ui4_phys_h == 0)
        return WGLR_INV_ARG;
    // This overwrites the node pointers without freeing anything, so a list that still holds
    // regions must be cleared before it is initialised again.
    std::memset(pt_list, 0, sizeof *pt_list);
    pt_list->ui1_flags = b_shared ? WGL_SBTL_RGNL_FLAG_SHARED_PALETTE : 0;
    pt_list->ui1_first_idx = ui1_first_idx;
    pt_list->ui4_logi_w = ui4_logi_w;
    pt_list->ui4_logi_h = ui4_logi_h;
    pt_list->ui4_phys_w = ui4_phys_w;
    pt_list->ui4_phys_h = ui4_phys_h;
    return 0;
}

int32_t wgl_sbtl_rgnl_append_region(WGL_SBTL_RGNL_T *pt_list, void *pv_inst, uint32_t ui4_pts_lo, uint32_t ui4_pts_hi,
                                    const WGL_SBTL_RGN_T *pt_rgn) {
    (void)pv_inst;
    if (pt_list == nullptr || pt_rgn == nullptr) return WGLR_INV_ARG;
    // A list that lost its sizes (deinit) scales nothing: it divides by them.
    if (pt_list->ui4_logi_w == 0 || pt_list->ui4_logi_h == 0 || pt_list->ui4_phys_w == 0 || pt_list->ui4_phys_h == 0)
        return WGLR_INV_ARG;
    auto *n = static_cast<WGL_SBTL_RGN_NODE_T *>(part_or_heap(g_h_rgni, sizeof(WGL_SBTL_RGN_NODE_T)));
    if (n == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memset(n, 0, sizeof *n);
    // The structure is copied but not what it points to: pt_clut in the node still refers to the
    // caller's colours.
    n->t_rgn = *pt_rgn;
    if (n->t_rgn.ui1_kind == WGL_SBTL_RGN_KIND_VISIBLE)
        n->t_rgn.i4_vis_left = n->t_rgn.i4_vis_left > 0 ? ((n->t_rgn.i4_vis_left - 1) & ~3) : 0;
    n->ui8_pts = static_cast<uint64_t>(ui4_pts_hi) << 32 | ui4_pts_lo;
    scale_region(*pt_list, n);
    const uint32_t w = n->t_rgn.ui4_width;
    // Bytes per row, with a partly used last byte counted in full. A width of 5 takes 2 bytes at
    // depth 0, 3 at depth 1 and 5 otherwise. Adding the remainder separately avoids the wrap that
    // rounding with w + 3 could cause.
    n->ui4_pitch = n->t_rgn.ui4_depth == 0   ? w / 4 + (w % 4 != 0 ? 1 : 0)
                   : n->t_rgn.ui4_depth == 1 ? w / 2 + (w % 2)
                                             : w;
    if ((pt_list->ui1_flags & WGL_SBTL_RGNL_FLAG_SHARED_PALETTE) != 0 && n->t_rgn.pt_clut != nullptr) {
        // Maps each of the region's own palette indexes to its shared slot plus the list's first
        // index: slot 3 with a first index of 16 gives 19. The sum is cut to 8 bits, so the first
        // index must not exceed 192 for slot 63 to fit.
        const uint32_t k = table_size(n->t_rgn.ui4_depth);
        for (uint32_t i = 0; i < k; ++i)
            n->aui1_idx_map[i] =
                static_cast<uint8_t>(share_index(pt_list, n->t_rgn.pt_clut[i]) + pt_list->ui1_first_idx);
    }
    // Nodes go on at the tail, so the list keeps the order in which the regions were appended.
    n->pt_prev = pt_list->pt_last;
    (pt_list->pt_last != nullptr ? pt_list->pt_last->pt_next : pt_list->pt_first) = n;
    pt_list->pt_last = n;
    ++pt_list->ui2_count;
    return 0;
}

int32_t wgl_sbtl_rgnl_update_physical_size(WGL_SBTL_RGNL_T *pt_list, uint32_t ui4_w, uint32_t ui4_h) {
    if (pt_list == nullptr) return WGLR_INV_ARG;
    if (pt_list->ui4_phys_w == ui4_w && pt_list->ui4_phys_h == ui4_h) return 0;
    // A size of 0 would become a divisor of every later unscaling.
    if (ui4_w == 0 || ui4_h == 0 || pt_list->ui4_logi_w == 0 || pt_list->ui4_logi_h == 0) return WGLR_INV_ARG;
    pt_list->ui4_phys_w = ui4_w;
    pt_list->ui4_phys_h = ui4_h;
    // Every node is rescaled from its logical values, not from its previous placement.
    for (WGL_SBTL_RGN_NODE_T *n = pt_list->pt_first; n != nullptr; n = n->pt_next) scale_region(*pt_list, n);
    return 0;
}

// Hands out the list's own first node, null for an empty list. The nodes still belong to the list
// and are gone after a clear, a deinit or a filter that drops them.
int32_t wgl_sbtl_rgnl_get_list(WGL_SBTL_RGNL_T *pt_list, WGL_SBTL_RGN_NODE_T **ppt_first) {
    if (pt_list == nullptr || ppt_first == nullptr) return WGLR_INV_ARG;
    *ppt_first = pt_list->pt_first;
    return 0;
}

int32_t wgl_sbtl_rgnl_get_share_colors(WGL_SBTL_RGNL_T *pt_list, const GL_COLOR_T **ppt_colors, uint16_t *pui2_count) {
    if (pt_list == nullptr) return WGLR_INV_ARG;
    if ((pt_list->ui1_flags & WGL_SBTL_RGNL_FLAG_SHARED_PALETTE) == 0) return WGLR_NOT_ALLOWED;
    // The caller gets a pointer into the list, not a copy. The count is the one at this moment and
    // can grow with the next region appended.
    if (ppt_colors != nullptr) *ppt_colors = pt_list->at_share;
    if (pui2_count != nullptr) *pui2_count = pt_list->ui2_share_count;
    return 0;
}

// Drops each region whose time stamp differs from the given one. The shared colours stay, even
// those no longer used, because the index maps of the remaining nodes refer to their slots.
int32_t wgl_sbtl_rgnl_filter_by_pts(WGL_SBTL_RGNL_T *pt_list, void *pv_unused, uint32_t ui4_pts_lo,
                                    uint32_t ui4_pts_hi) {
    (void)pv_unused;
    if (pt_list == nullptr) return WGLR_INV_ARG;
    const uint64_t pts = static_cast<uint64_t>(ui4_pts_hi) << 32 | ui4_pts_lo;
    for (WGL_SBTL_RGN_NODE_T *n = pt_list->pt_first; n != nullptr;) {
        // The successor is read first, as the node may be freed below.
        WGL_SBTL_RGN_NODE_T *next = n->pt_next;
        if (n->ui8_pts != pts) {
            (n->pt_prev != nullptr ? n->pt_prev->pt_next : pt_list->pt_first) = n->pt_next;
            (n->pt_next != nullptr ? n->pt_next->pt_prev : pt_list->pt_last) = n->pt_prev;
            x_mem_free(n);
            --pt_list->ui2_count;
        }
        n = next;
    }
    return 0;
}

int32_t wgl_sbtl_rgnl_clear(WGL_SBTL_RGNL_T *pt_list) {
    if (pt_list == nullptr) return WGLR_INV_ARG;
    for (WGL_SBTL_RGN_NODE_T *n = pt_list->pt_first; n != nullptr;) {
        WGL_SBTL_RGN_NODE_T *next = n->pt_next;
        x_mem_free(n);
        n = next;
    }
    pt_list->pt_first = pt_list->pt_last = nullptr;
    pt_list->ui2_count = 0;
    // With the nodes gone no index map refers to the shared colours, so their slots can be given
    // out afresh. Flags, first index and sizes stay, and the list can be filled again at once.
    pt_list->ui2_share_count = 0;
    return 0;
}

int32_t wgl_sbtl_rgnl_deinit(WGL_SBTL_RGNL_T *pt_list) {
    if (pt_list == nullptr) return WGLR_INV_ARG;
    (void)wgl_sbtl_rgnl_clear(pt_list);  // cannot fail on a list
    // Zeroed sizes make the append function refuse the list until it is initialised again.
    pt_list->ui4_phys_w = pt_list->ui4_phys_h = 0;
    pt_list->ui4_logi_w = pt_list->ui4_logi_h = 0;
    return 0;
}

int32_t wgl_sbtl_irl_sys_init(void) {
    if (g_h_irc != NULL_HANDLE) return 0;
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_mem_part_create(&h, "pmem_irc", g_irc_area, sizeof g_irc_area, sizeof(WGL_SBTL_IRL_NODE_T));
    if (r < 0) return r;
    g_h_irc = h;
    return 0;
}

// Without "pmem_irc" (an init that failed before creating it) the heap
// serves every node: the list is empty and usable either way.
int32_t wgl_sbtl_irl_init(WGL_SBTL_IRL_T *pt_list, const GL_RECT_T *pt_bound) {
    if (pt_list == nullptr || pt_bound == nullptr) return WGLR_INV_ARG;
    std::memset(pt_list, 0, sizeof *pt_list);
    pt_list->t_bound = *pt_bound;
    return 0;
}

// Clips the rectangle to the bound and either merges it into the first node it overlaps or appends
// a new one. A rectangle wholly outside the bound returns WGLR_INV_ARG and leaves the nodes as
// they are. A node that has grown may now overlap others; wgl_sbtl_irl_start_get_rect sorts that
// out.
int32_t wgl_sbtl_irl_add_rect(WGL_SBTL_IRL_T *pt_list, const GL_RECT_T *pt_rect) {
    if (pt_list == nullptr || pt_rect == nullptr || empty(*pt_rect)) return WGLR_INV_ARG;
    // An add ends a running iteration, since nodes may change under it. wgl_sbtl_irl_get_next_rect
    // then returns 0 until the iteration is started again.
    pt_list->pt_iter = nullptr;
    const GL_RECT_T &b = pt_list->t_bound;
    const GL_RECT_T r{std::max(pt_rect->i4_left, b.i4_left), std::max(pt_rect->i4_top, b.i4_top),
                      std::min(pt_rect->i4_right, b.i4_right), std::min(pt_rect->i4_bottom, b.i4_bottom)};
    if (empty(r)) return WGLR_INV_ARG;
    for (WGL_SBTL_IRL_NODE_T *n = pt_list->pt_first; n != nullptr; n = n->pt_next) {
        if (inside(*n, r)) return 0;
        if (overlap(rect_of(*n), r)) {
            grow(n, r);
            return 0;
        }
    }
    auto *n = static_cast<WGL_SBTL_IRL_NODE_T *>(part_or_heap(g_h_irc, sizeof(WGL_SBTL_IRL_NODE_T)));
    if (n == nullptr) {
        // Running out of memory is reported only for an empty list, where there is no node to
        // widen.
        if (pt_list->pt_last == nullptr) return WGLR_OUT_OF_MEMORY;
        grow(pt_list->pt_last, r);  // coarser, never lost
        return 0;
    }
    set_rect(n, r);
    n->pt_next = nullptr;
    n->pt_prev = pt_list->pt_last;
    (pt_list->pt_last != nullptr ? pt_list->pt_last->pt_next : pt_list->pt_first) = n;
    pt_list->pt_last = n;
    return 0;
}

// Merges nodes until no two overlap, then puts the iterator on the first, so the rectangles read
// afterwards are disjoint. Call it before reading and again after an add.
int32_t wgl_sbtl_irl_start_get_rect(WGL_SBTL_IRL_T *pt_list) {
    if (pt_list == nullptr) return WGLR_INV_ARG;
    bool b_merged = true;
    while (b_merged) {
        b_merged = false;
        for (WGL_SBTL_IRL_NODE_T *a = pt_list->pt_first; a != nullptr && !b_merged; a = a->pt_next) {
            for (WGL_SBTL_IRL_NODE_T *b = pt_list->pt_first; b != nullptr; b = b->pt_next) {
                if (b == a || !overlap(rect_of(*a), rect_of(*b))) continue;
                // The grown box can reach nodes that were already compared, hence the restart. On
                // the same rows, 0 to 10 and 8 to 20 become 0 to 20, which now overlaps 18 to 30
                // and ends as 0 to 30. Each merge removes a node, so the loop comes to an end.
                grow(a, rect_of(*b));
                unlink_irl(pt_list, b);
                b_merged = true;  // and start again from the first node
                break;
            }
        }
    }
    pt_list->pt_iter = pt_list->pt_first;
    return 0;
}

// Returns 1 with a rectangle, or 0 with an all-zero one at the end. Null arguments also give 0, so
// the result is a flag here and not an error code.
int32_t wgl_sbtl_irl_get_next_rect(WGL_SBTL_IRL_T *pt_list, GL_RECT_T *pt_rect) {
    if (pt_list == nullptr || pt_rect == nullptr) return 0;
    if (pt_list->pt_iter == nullptr) {
        *pt_rect = GL_RECT_T{};
        return 0;
    }
    *pt_rect = rect_of(*pt_list->pt_iter);
    pt_list->pt_iter = pt_list->pt_iter->pt_next;
    return 1;
}

// Cuts the nodes to the new bound and removes those left empty. A larger bound does not bring back
// what an earlier one cut off; such areas have to be added again.
int32_t wgl_sbtl_irl_update_bound(WGL_SBTL_IRL_T *pt_list, const GL_RECT_T *pt_bound) {
    if (pt_list == nullptr || pt_bound == nullptr || empty(*pt_bound)) return WGLR_INV_ARG;
    const GL_RECT_T &b = *pt_bound;
    for (WGL_SBTL_IRL_NODE_T *n = pt_list->pt_first; n != nullptr;) {
        WGL_SBTL_IRL_NODE_T *next = n->pt_next;
        const GL_RECT_T c{std::max(n->i4_left, b.i4_left), std::max(n->i4_top, b.i4_top),
                          std::min(n->i4_right, b.i4_right), std::min(n->i4_bottom, b.i4_bottom)};
        if (empty(c)) {
            // The iterator moves on before its node is freed, so a running iteration survives the
            // change of bound.
            if (pt_list->pt_iter == n) pt_list->pt_iter = next;
            unlink_irl(pt_list, n);
        } else {
            set_rect(n, c);
        }
        n = next;
    }
    pt_list->t_bound = b;
    return 0;
}

int32_t wgl_sbtl_irl_clear(WGL_SBTL_IRL_T *pt_list) {
    if (pt_list == nullptr) return WGLR_INV_ARG;
    for (WGL_SBTL_IRL_NODE_T *n = pt_list->pt_first; n != nullptr;) {
        WGL_SBTL_IRL_NODE_T *next = n->pt_next;
        x_mem_free(n);
        n = next;
    }
    // The bound is kept, so the list takes new rectangles without another init.
    pt_list->pt_first = pt_list->pt_last = pt_list->pt_iter = nullptr;
    return 0;
}

int32_t wgl_sbtl_irl_deinit(WGL_SBTL_IRL_T *pt_list) { return wgl_sbtl_irl_clear(pt_list); }

int32_t wgl_sbtl_bmp_calc_byte_count(GL_COLORMODE_T e_mode, uint32_t ui4_w, uint32_t ui4_h, uint32_t *pui4_bytes,
                                     uint32_t *pui4_pitch) {
    if (e_mode != GL_COLORMODE_ARGB4444) return WGLR_INV_FORMAT;
    // ARGB4444 takes 2 bytes per pixel and the rows are not padded: 480 x 40 gives a pitch of 960
    // and 38400 bytes.
    const uint32_t pitch = ui4_w * 2;
    if (pui4_pitch != nullptr) *pui4_pitch = pitch;
    if (pui4_bytes != nullptr) *pui4_bytes = ui4_h * pitch;
    return 0;
}

int32_t wgl_sbtl_bmp_init(uint32_t *pui4_bmp, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    if (pui4_bmp == nullptr) return WGLR_INV_ARG;
    const uint32_t v[5] = {a, b, c, d, e};
    // Stores the five values in the order given, so the destination must have room for 20 bytes.
    std::memcpy(pui4_bmp, v, sizeof v);
    return 0;
}

int32_t wgl_sbtl_cache_sys_init(void) { return 0; }
int32_t wgl_sbtl_cache_init(void *, uint32_t, uint32_t) { return 0; }
int32_t wgl_sbtl_cache_deinit(void *) { return 0; }
int32_t wgl_sbtl_cache_alloc(void *, uint32_t, GL_COLORMODE_T, uint32_t, uint32_t, WGL_SBTL_CACHE_ENTRY_T **ppt) {
    // Success comes with a null entry, so a caller has to test the pointer and not just the return
    // value.
    if (ppt != nullptr) *ppt = nullptr;
    return 0;
}
int32_t wgl_sbtl_cache_mark_dirty(void *, uint32_t) { return 0; }
int32_t wgl_sbtl_cache_update(void *, uint32_t) { return 0; }
int32_t wgl_sbtl_cache_get(void *, uint32_t, uint32_t, WGL_SBTL_CACHE_ENTRY_T **ppt) {
    // As in the alloc function, the result is 0 although there is no entry: a lookup is always a
    // miss.
    if (ppt != nullptr) *ppt = nullptr;
    return 0;
}
int32_t wgl_sbtl_cache_clear(void *) { return 0; }

}  // extern "C"
