// Growable array of the graphics objects' lists.
#include <cstring>

#include "graphics/gl_obj.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {
// Elements added per growth step.
constexpr uint32_t kGrowElems = 8;
}  // namespace

// ui4_count only reserves room: the new array holds no elements until gl_dfb_dy_vec_add is called.
// A count of 0 is valid and leaves the buffer to the first add.
DyVec *gl_dfb_dy_vec_init(uint32_t ui4_count, uint32_t ui4_elem_size) {
    uint64_t ui8_bytes = static_cast<uint64_t>(ui4_count) * ui4_elem_size;
    if (ui4_elem_size == 0 || ui8_bytes > UINT32_MAX) return nullptr;
    auto *pt_vec = static_cast<DyVec *>(x_mem_calloc(1, sizeof(DyVec)));
    if (pt_vec == nullptr) return nullptr;
    if (ui8_bytes > 0) {
        pt_vec->pui1_data = static_cast<uint8_t *>(x_mem_alloc(static_cast<size_t>(ui8_bytes)));
        if (pt_vec->pui1_data == nullptr) {
            x_mem_free(pt_vec);
            return nullptr;
        }
    }
    // The capacity is kept in bytes while ui4_count counts elements: 10 reserved elements of 12
    // bytes give 120 here.
    pt_vec->ui4_capacity = static_cast<uint32_t>(ui8_bytes);
    pt_vec->ui4_elem_size = ui4_elem_size;
    return pt_vec;
}

int32_t gl_dfb_dy_vec_add(DyVec *pt_vec, const void *pv_elem) {
    if (pt_vec == nullptr || pv_elem == nullptr) return 0;
    const uint32_t s = pt_vec->ui4_elem_size;
    uint64_t ui8_used = static_cast<uint64_t>(pt_vec->ui4_count) * s;
    // With 4-byte elements and capacity 32, the ninth add finds 32 + 4 > 32 and grows the buffer
    // to 32 + 8 * 4 = 64 bytes.
    if (ui8_used + s > pt_vec->ui4_capacity) {
        // A refused growth leaves the array as it was; the caller answers
        // GLR_NO_MEMORY.
        uint64_t ui8_cap = static_cast<uint64_t>(pt_vec->ui4_capacity) + static_cast<uint64_t>(kGrowElems) * s;
        if (ui8_cap > UINT32_MAX) return 0;
        void *pv_new = x_mem_realloc(pt_vec->pui1_data, static_cast<size_t>(ui8_cap));
        if (pv_new == nullptr) return 0;
        // Growth may move the buffer, so a pointer into the old data must not be kept across an
        // add.
        pt_vec->pui1_data = static_cast<uint8_t *>(pv_new);
        pt_vec->ui4_capacity = static_cast<uint32_t>(ui8_cap);
    }
    std::memcpy(pt_vec->pui1_data + ui8_used, pv_elem, s);
    ++pt_vec->ui4_count;
    return 1;
}

int32_t gl_dfb_dy_vec_get(const DyVec *pt_vec, uint32_t ui4_idx, void *pv_elem) {
    if (pt_vec == nullptr || pv_elem == nullptr || ui4_idx >= pt_vec->ui4_count) return 0;
    const uint32_t s = pt_vec->ui4_elem_size;
    std::memcpy(pv_elem, pt_vec->pui1_data + static_cast<size_t>(ui4_idx) * s, s);
    return 1;
}

int32_t gl_dfb_dy_vec_set(DyVec *pt_vec, uint32_t ui4_idx, const void *pv_elem) {
    if (pt_vec == nullptr || pv_elem == nullptr || ui4_idx >= pt_vec->ui4_count) return 0;
    const uint32_t s = pt_vec->ui4_elem_size;
    std::memcpy(pt_vec->pui1_data + static_cast<size_t>(ui4_idx) * s, pv_elem, s);
    return 1;
}

int32_t gl_dfb_dy_vec_remove(DyVec *pt_vec, uint32_t ui4_idx) {
    if (pt_vec == nullptr || pt_vec->ui4_count == 0 || ui4_idx >= pt_vec->ui4_count) return 0;
    const size_t s = pt_vec->ui4_elem_size;
    uint8_t *pui1_at = pt_vec->pui1_data + ui4_idx * s;
    // The tail moves down one place, so order is kept and later indexes drop by one: removing
    // index 1 of 5 moves 3 elements. The ranges overlap, hence memmove. The capacity stays.
    std::memmove(pui1_at, pui1_at + s, (pt_vec->ui4_count - ui4_idx - 1) * s);
    --pt_vec->ui4_count;
    return 1;
}

int32_t gl_dfb_dy_vec_find(const DyVec *pt_vec, const void *pv_elem, uint32_t *pui4_idx) {
    if (pt_vec == nullptr || pv_elem == nullptr) return 0;
    const size_t s = pt_vec->ui4_elem_size;
    uint32_t i = 0;
    for (; i < pt_vec->ui4_count; ++i) {
        // Elements are compared byte by byte, so padding inside a structure counts too. The first
        // of several equal elements wins.
        if (std::memcmp(pt_vec->pui1_data + i * s, pv_elem, s) == 0) break;
    }
    // Written on a miss as well, where it equals the element count and so is no valid index.
    if (pui4_idx != nullptr) *pui4_idx = i;
    return i < pt_vec->ui4_count ? 1 : 0;
}

void gl_dfb_dy_vec_destroy(DyVec *pt_vec) {
    if (pt_vec == nullptr) return;
    x_mem_free(pt_vec->pui1_data);
    x_mem_free(pt_vec);
}

}  // namespace tvmw::gl
