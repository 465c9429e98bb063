// The memory interface of the library: the default allocator and the
// partition calls that take a block.
#include <cstdlib>

#include "os/mem_lib.h"
#include "x_dbg.h"
#include "x_os_cli.h"

using namespace tvmw::os;
using namespace tvmw::os::mem;

namespace {

void *def_op_alloc(size_t z_size) {
    DefAlloc *d = def_alloc();
    if (d == nullptr) return nullptr;
    return d->pt_part != nullptr ? d->pt_part->pf_alloc(d->pt_part, z_size) : d->pf_alloc(z_size);
}

void *def_op_calloc(size_t z_num, size_t z_size) {
    DefAlloc *d = def_alloc();
    if (d == nullptr) return nullptr;
    if (z_num == 0) z_num = 1;
    if (z_size != 0 && z_num > SIZE_MAX / z_size) return nullptr;
    return d->pt_part != nullptr ? d->pt_part->pf_calloc(d->pt_part, z_num, z_size) : d->pf_calloc(z_num, z_size);
}

}  // namespace

extern "C" {

void *x_mem_alloc(size_t z_size) { return def_op_alloc(z_size); }

void *x_mem_calloc(size_t z_num, size_t z_size) { return def_op_calloc(z_num, z_size); }

void x_mem_free(void *pv_mem) {
    if (pv_mem == nullptr) return;
    // The owner is found by address: a heap block is never read below its
    // pointer, and a heap block whose word at p - 4 happens to be 0xFFFF is
    // not taken for a partition block.
    PartDesc *part = part_of_ptr(pv_mem);
    if (part == nullptr) {
        // Caller memory, not a heap block: the C library's free would abort.
        if (block_of_deleted_part(pv_mem)) {
            if ((dbg_eval_dbg_level(os_get_dbg_level()) & DBG_LEVEL_ERROR) != 0) {
                x_dbg_stmt("mem_api: %p is a block of a deleted partition, not freed\n", pv_mem);
            }
            return;
        }
        DefAlloc *d = def_alloc();
        if (d != nullptr && d->pf_free != nullptr) {
            d->pf_free(pv_mem);
        } else {
            std::free(pv_mem);
        }
        return;
    }
    if (reinterpret_cast<uintptr_t>(pv_mem) % 4 != 0) fatal("mem_api", 590, kAbortMisaligned);
    part_checked_free(part, pv_mem);
}

void *x_mem_realloc(void *pv_mem, size_t z_size) {
    if (pv_mem == nullptr) return x_mem_alloc(z_size);
    if (z_size == 0) {
        x_mem_free(pv_mem);
        return nullptr;
    }
    // A partition block stays in its partition.
    if (PartDesc *part = part_of_ptr(pv_mem)) return part->pf_realloc(part, pv_mem, z_size);
    DefAlloc *d = def_alloc();
    return d != nullptr && d->pf_realloc != nullptr ? d->pf_realloc(pv_mem, z_size) : std::realloc(pv_mem, z_size);
}

void *x_mem_part_alloc(HANDLE_T h_part, size_t z_size) {
    if (h_part == NULL_HANDLE) return x_mem_alloc(z_size);
    if (!g_mem_ready.load(std::memory_order_acquire)) return nullptr;
    PartDesc *part = part_of_handle(h_part);
    return part != nullptr ? part->pf_alloc(part, z_size) : nullptr;
}

void *x_mem_part_calloc(HANDLE_T h_part, size_t z_num, size_t z_size) {
    if (h_part == NULL_HANDLE) return x_mem_calloc(z_num, z_size);
    if (!g_mem_ready.load(std::memory_order_acquire)) return nullptr;
    PartDesc *part = part_of_handle(h_part);
    return part != nullptr ? part->pf_calloc(part, z_num, z_size) : nullptr;
}

void *x_mem_part_realloc(HANDLE_T h_part, void *pv_mem, size_t z_size) {
    if (h_part == NULL_HANDLE) return x_mem_realloc(pv_mem, z_size);
    if (!g_mem_ready.load(std::memory_order_acquire)) return nullptr;
    PartDesc *part = part_of_handle(h_part);
    if (part == nullptr) return nullptr;
    if (pv_mem == nullptr) return part->pf_alloc(part, z_size);
    // The block must be this partition's: anything else would be linked into
    // the wrong lists.
    if (part_of_ptr(pv_mem) != part) return nullptr;
    if (z_size == 0) {
        part_checked_free(part, pv_mem);
        return nullptr;
    }
    return part->pf_realloc(part, pv_mem, z_size);
}

void *c_mem_alloc(size_t z_size) { return x_mem_alloc(z_size); }
void *c_mem_calloc(size_t z_num, size_t z_size) { return x_mem_calloc(z_num, z_size); }
void *c_mem_realloc(void *pv_mem, size_t z_size) { return x_mem_realloc(pv_mem, z_size); }
void c_mem_free(void *pv_mem) { x_mem_free(pv_mem); }

}  // extern "C"
