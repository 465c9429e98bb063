// Node pools: fixed-size nodes carved from heap blocks, one used and one
// free list per block; a node costs no heap call once its block exists. A
// byte per slot tells whether it is in use, so that freeing finds a node's
// slot by its address instead of walking the used list.
//
// Neither call walks the blocks: the first block keeps, for the whole pool,
// the first block (in block order) that may have a free slot, and a table of
// the blocks sorted by address that a free searches for the node's block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_util.h"

struct alignas(std::max_align_t) _WGL_NPM_BLOCK_T {
    struct Slot *pt_used_first;
    struct Slot *pt_used_last;
    struct Slot *pt_free_first;
    struct Slot *pt_free_last;
    WGL_NPM_BLOCK_T *pt_prev;
    WGL_NPM_BLOCK_T *pt_next;
    size_t z_slots;  // slots in the block; a byte per slot after them says "in use"
    size_t z_order;  // the block's place in block order, 0 for the first
    // Kept in the first block only, for the pool: no block before pt_room
    // has a free slot (nullptr: no block has one); the blocks by address.
    WGL_NPM_BLOCK_T *pt_room;
    WGL_NPM_BLOCK_T **ppt_by_addr;
    size_t z_table_cap;
};

// A slot's link; the node's bytes follow it, aligned for any type.
struct alignas(std::max_align_t) Slot {
    Slot *pt_prev;
    Slot *pt_next;
};

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t round_up(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
// The unit slots are laid out in: blocks are arrays of these after the header.
struct alignas(std::max_align_t) Unit {
    unsigned char b[kAlign];
};
static_assert(sizeof(Unit) == kAlign && sizeof(Slot) % kAlign == 0 && sizeof(WGL_NPM_BLOCK_T) % kAlign == 0,
              "slots and nodes stay aligned for any type");
constexpr size_t kBlockHdr = sizeof(WGL_NPM_BLOCK_T);

size_t slot_size(const WGL_NPM_T *pt_npm) { return sizeof(Slot) + round_up(pt_npm->ui4_node_size); }

Slot *slot_at(WGL_NPM_BLOCK_T *b, size_t i, size_t z_slot) {
    return reinterpret_cast<Slot *>(reinterpret_cast<Unit *>(b + 1) + i * (z_slot / kAlign));
}

void *node_of(Slot *s) { return s + 1; }

unsigned char *in_use(WGL_NPM_BLOCK_T *b, size_t z_slot) {
    return reinterpret_cast<unsigned char *>(b + 1) + b->z_slots * z_slot;
}

// Appends s at the end of the list first..last.
void push_back(Slot *&first, Slot *&last, Slot *s) {
    s->pt_next = nullptr;
    s->pt_prev = last;
    if (last != nullptr) {
        last->pt_next = s;
    } else {
        first = s;
    }
    last = s;
}

void unlink(Slot *&first, Slot *&last, Slot *s) {
    if (s->pt_prev != nullptr) {
        s->pt_prev->pt_next = s->pt_next;
    } else {
        first = s->pt_next;
    }
    if (s->pt_next != nullptr) {
        s->pt_next->pt_prev = s->pt_prev;
    } else {
        last = s->pt_prev;
    }
}

// Index in the address table of the first block at a higher address than a
// (the table's size when none is).
size_t upper_bound(WGL_NPM_BLOCK_T *const *tbl, size_t n, uintptr_t a) {
    size_t lo = 0;
    while (n > 0) {
        const size_t half = n / 2;
        if (reinterpret_cast<uintptr_t>(tbl[lo + half]) <= a) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return lo;
}

// Enters b (the newest block, not yet linked) into the first block's address
// table; false when the table cannot grow.
bool table_enter(WGL_NPM_BLOCK_T *first, WGL_NPM_BLOCK_T *b, size_t z_blocks) {
    if (z_blocks == first->z_table_cap) {
        const size_t cap = z_blocks < 8 ? 8 : z_blocks * 2;
        if (cap > SIZE_MAX / sizeof(WGL_NPM_BLOCK_T *)) return false;
        auto **tbl = static_cast<WGL_NPM_BLOCK_T **>(x_mem_alloc(cap * sizeof(WGL_NPM_BLOCK_T *)));
        if (tbl == nullptr) return false;
        if (z_blocks != 0) std::memcpy(tbl, first->ppt_by_addr, z_blocks * sizeof(WGL_NPM_BLOCK_T *));
        if (first->ppt_by_addr != nullptr) x_mem_free(first->ppt_by_addr);
        first->ppt_by_addr = tbl;
        first->z_table_cap = cap;
    }
    WGL_NPM_BLOCK_T **tbl = first->ppt_by_addr;
    const size_t at = upper_bound(tbl, z_blocks, reinterpret_cast<uintptr_t>(b));
    std::memmove(tbl + at + 1, tbl + at, (z_blocks - at) * sizeof(WGL_NPM_BLOCK_T *));
    tbl[at] = b;
    return true;
}

int32_t add_block(WGL_NPM_T *pt_npm, uint16_t ui2_nodes) {
    if (ui2_nodes == 0) return WGLR_INV_ARG;
    size_t z_slot = slot_size(pt_npm);
    if (static_cast<uint64_t>(z_slot + 1) * ui2_nodes > SIZE_MAX - kBlockHdr) return WGLR_OUT_OF_MEMORY;
    auto *b = static_cast<WGL_NPM_BLOCK_T *>(x_mem_alloc(kBlockHdr + (z_slot + 1) * ui2_nodes));
    if (b == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memset(b, 0, sizeof(*b));
    b->z_slots = ui2_nodes;
    WGL_NPM_BLOCK_T *first = pt_npm->pt_first != nullptr ? pt_npm->pt_first : b;
    const size_t z_blocks = pt_npm->pt_last != nullptr ? pt_npm->pt_last->z_order + 1 : 0;
    if (!table_enter(first, b, z_blocks)) {
        x_mem_free(b);
        return WGLR_OUT_OF_MEMORY;
    }
    b->z_order = z_blocks;
    std::memset(in_use(b, z_slot), 0, ui2_nodes);
    for (size_t i = 0; i < ui2_nodes; ++i) push_back(b->pt_free_first, b->pt_free_last, slot_at(b, i, z_slot));
    b->pt_prev = pt_npm->pt_last;
    if (pt_npm->pt_last != nullptr) {
        pt_npm->pt_last->pt_next = b;
    } else {
        pt_npm->pt_first = b;
    }
    pt_npm->pt_last = b;
    if (first->pt_room == nullptr) first->pt_room = b;
    return WGLR_OK;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_npm_init(WGL_NPM_T *pt_npm, uint32_t ui4_node_size, uint16_t ui2_first, uint16_t ui2_grow) {
    if (pt_npm == nullptr || ui4_node_size > UINT32_MAX - kAlign) return WGLR_INV_ARG;
    std::memset(pt_npm, 0, sizeof(*pt_npm));
    pt_npm->ui2_grow = ui2_grow;
    pt_npm->ui4_node_size = ui4_node_size;
    return add_block(pt_npm, ui2_first);
}

TVMW_API int32_t wgl_npm_alloc(WGL_NPM_T *pt_npm, void **ppv_node) {
    if (ppv_node == nullptr) return WGLR_INV_ARG;
    *ppv_node = nullptr;
    if (pt_npm == nullptr) return WGLR_INV_ARG;
    WGL_NPM_BLOCK_T *first = pt_npm->pt_first;
    WGL_NPM_BLOCK_T *b = first != nullptr ? first->pt_room : nullptr;
    while (b != nullptr && b->pt_free_first == nullptr) b = b->pt_next;
    if (first != nullptr) first->pt_room = b;
    if (b == nullptr) {
        int32_t i4_ret = add_block(pt_npm, pt_npm->ui2_grow);
        if (i4_ret != WGLR_OK) return i4_ret;
        b = pt_npm->pt_last;
    }
    Slot *s = b->pt_free_first;
    unlink(b->pt_free_first, b->pt_free_last, s);
    push_back(b->pt_used_first, b->pt_used_last, s);
    size_t z_slot = slot_size(pt_npm);
    in_use(b,
           z_slot)[static_cast<size_t>(reinterpret_cast<uintptr_t>(s) - reinterpret_cast<uintptr_t>(b + 1)) / z_slot] =
        1;
    *ppv_node = node_of(s);
    return WGLR_OK;
}

TVMW_API int32_t wgl_npm_free(WGL_NPM_T *pt_npm, void *pv_node) {
    if (pt_npm == nullptr || pv_node == nullptr || pt_npm->pt_first == nullptr) return WGLR_INV_ARG;
    WGL_NPM_BLOCK_T *first = pt_npm->pt_first;
    const size_t z_slot = slot_size(pt_npm);
    const auto node = reinterpret_cast<uintptr_t>(pv_node);
    // The block at the highest address not above the node is the only one
    // that can hold it.
    const size_t at = upper_bound(first->ppt_by_addr, pt_npm->pt_last->z_order + 1, node);
    if (at == 0) return WGLR_INV_ARG;
    WGL_NPM_BLOCK_T *b = first->ppt_by_addr[at - 1];
    const uintptr_t first_node = reinterpret_cast<uintptr_t>(node_of(slot_at(b, 0, z_slot)));
    if (node < first_node || node - first_node >= b->z_slots * z_slot || (node - first_node) % z_slot != 0) {
        return WGLR_INV_ARG;
    }
    size_t i = (node - first_node) / z_slot;
    unsigned char *used = in_use(b, z_slot);
    if (used[i] == 0) return WGLR_INV_ARG;
    used[i] = 0;
    Slot *s = slot_at(b, i, z_slot);
    unlink(b->pt_used_first, b->pt_used_last, s);
    push_back(b->pt_free_first, b->pt_free_last, s);
    if (first->pt_room == nullptr || b->z_order < first->pt_room->z_order) first->pt_room = b;
    return WGLR_OK;
}

TVMW_API uint32_t wgl_npm_get_node_size(const WGL_NPM_T *pt_npm) {
    return pt_npm != nullptr ? pt_npm->ui4_node_size : 0;
}

TVMW_API int32_t wgl_npm_deinit(WGL_NPM_T *pt_npm) {
    if (pt_npm == nullptr) return WGLR_INV_ARG;
    WGL_NPM_BLOCK_T *b = pt_npm->pt_first;
    if (b != nullptr && b->ppt_by_addr != nullptr) x_mem_free(b->ppt_by_addr);
    while (b != nullptr) {
        WGL_NPM_BLOCK_T *next = b->pt_next;
        x_mem_free(b);
        b = next;
    }
    std::memset(pt_npm, 0, sizeof(*pt_npm));
    return WGLR_OK;
}

}  // extern "C"
