// Node pools: fixed-size nodes carved from heap blocks, one used and one
// free list per block; a node costs no heap call once its block exists. A
// byte per slot tells whether it is in use, so that freeing finds a node's
// slot by its address instead of walking the used list.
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

int32_t add_block(WGL_NPM_T *pt_npm, uint16_t ui2_nodes) {
    if (ui2_nodes == 0) return WGLR_INV_ARG;
    size_t z_slot = slot_size(pt_npm);
    if (static_cast<uint64_t>(z_slot + 1) * ui2_nodes > SIZE_MAX - kBlockHdr) return WGLR_OUT_OF_MEMORY;
    auto *b = static_cast<WGL_NPM_BLOCK_T *>(x_mem_alloc(kBlockHdr + (z_slot + 1) * ui2_nodes));
    if (b == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memset(b, 0, sizeof(*b));
    b->z_slots = ui2_nodes;
    std::memset(in_use(b, z_slot), 0, ui2_nodes);
    for (size_t i = 0; i < ui2_nodes; ++i) push_back(b->pt_free_first, b->pt_free_last, slot_at(b, i, z_slot));
    b->pt_prev = pt_npm->pt_last;
    if (pt_npm->pt_last != nullptr) {
        pt_npm->pt_last->pt_next = b;
    } else {
        pt_npm->pt_first = b;
    }
    pt_npm->pt_last = b;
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
    WGL_NPM_BLOCK_T *b = pt_npm->pt_first;
    while (b != nullptr && b->pt_free_first == nullptr) b = b->pt_next;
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
    if (pt_npm == nullptr || pv_node == nullptr) return WGLR_INV_ARG;
    const size_t z_slot = slot_size(pt_npm);
    const auto node = reinterpret_cast<uintptr_t>(pv_node);
    for (WGL_NPM_BLOCK_T *b = pt_npm->pt_first; b != nullptr; b = b->pt_next) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(node_of(slot_at(b, 0, z_slot)));
        if (node < first || node - first >= b->z_slots * z_slot || (node - first) % z_slot != 0) continue;
        size_t i = (node - first) / z_slot;
        unsigned char *used = in_use(b, z_slot);
        if (used[i] == 0) return WGLR_INV_ARG;
        used[i] = 0;
        Slot *s = slot_at(b, i, z_slot);
        unlink(b->pt_used_first, b->pt_used_last, s);
        push_back(b->pt_free_first, b->pt_free_last, s);
        return WGLR_OK;
    }
    return WGLR_INV_ARG;
}

TVMW_API uint32_t wgl_npm_get_node_size(const WGL_NPM_T *pt_npm) {
    return pt_npm != nullptr ? pt_npm->ui4_node_size : 0;
}

TVMW_API int32_t wgl_npm_deinit(WGL_NPM_T *pt_npm) {
    if (pt_npm == nullptr) return WGLR_INV_ARG;
    WGL_NPM_BLOCK_T *b = pt_npm->pt_first;
    while (b != nullptr) {
        WGL_NPM_BLOCK_T *next = b->pt_next;
        x_mem_free(b);
        b = next;
    }
    std::memset(pt_npm, 0, sizeof(*pt_npm));
    return WGLR_OK;
}

}  // extern "C"
