// Memory partitions: block layouts and the descriptor table, shared by the
// memory API, os_init and the tests.
#ifndef TVMW_OS_MEM_LIB_H
#define TVMW_OS_MEM_LIB_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "os/os_internal.h"

namespace tvmw::os::mem {

constexpr uint16_t kMarkFFFF = 0xFFFF;
constexpr uint16_t kMarkUsed = 0xDEAD;
constexpr uint16_t kMarkFree = 0xF1EE;

constexpr uint8_t kStateTop = 0x79;       // top-level partition
constexpr uint8_t kStateInner = 0x57;     // inside another partition's block
constexpr uint8_t kStateDefault = 0x9B;   // the default partition
constexpr uint8_t kStateDeleting = 0xBD;
constexpr uint8_t kStateFree = 0x35;

constexpr uint32_t kParts = 32;
constexpr uint8_t kDefIndex = 32;         // index of the default allocator's blocks
constexpr uint32_t kBuckets = 9;          // bucket 0: fixed-block free list

// The words right below every user pointer: partition index, bucket, the
// 0xFFFF word and the mark. On 32 bits this tail is 12 bytes (index at
// p - 12); on 64 bits 8 (index at p - 8), so the 16-bit words stay at p - 4
// and p - 2 in both.
struct BlkTail {
    uint8_t ui1_index;
    uint8_t ui1_bucket;
    uint8_t aui1_pad[sizeof(void *) == 4 ? 6 : 2];
    uint16_t ui2_ffff;
    uint16_t ui2_mark;
};

// Header of a dynamic block: neighbour addresses, then the tail.
struct DynHdr {
    DynHdr *pt_prev;
    DynHdr *pt_next;
    BlkTail t;
};

// What a free dynamic block keeps in its first user bytes.
struct FreeLinks {
    DynHdr *pt_next;
    DynHdr *pt_prev;
    size_t z_size;
};

constexpr size_t round_up(size_t v, size_t a) { return (v + a - 1u) & ~(a - 1u); }

constexpr size_t kAlign = sizeof(void *) >= 8 ? 8 : 4;     // start of an area
constexpr size_t kDynHdr = sizeof(DynHdr);                  // 20 / 24
constexpr size_t kFixHdr = sizeof(BlkTail);                 // 12 / 8
constexpr size_t kMinBlock = round_up(kDynHdr + sizeof(FreeLinks), 8);  // 32 / 48
constexpr size_t kDummyBlock = round_up(kDynHdr, 8);        // 24 / 24
constexpr size_t kEndBlock = kDynHdr;                       // 20 / 24
constexpr size_t kFixRound = sizeof(void *);                // block size unit: 4 / 8

static_assert(offsetof(DynHdr, t) + offsetof(BlkTail, ui2_ffff) == kDynHdr - 4, "0xFFFF at p - 4");
static_assert(offsetof(BlkTail, ui2_mark) == kFixHdr - 2, "mark at p - 2");
static_assert(offsetof(DynHdr, t) + sizeof(BlkTail) == kDynHdr, "both headers end in the tail");
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(kDynHdr == 20 && kFixHdr == 12 && kMinBlock == 32 && kDummyBlock == 24,
              "block layout of the 32-bit set");
#endif

// Size of a dynamic block that serves z_size bytes; 0 when it overflows.
constexpr size_t dyn_need(size_t z_size) {
    if (z_size > SIZE_MAX - kDynHdr - 7u) return 0;
    size_t need = (z_size + kDynHdr + 7u) & ~static_cast<size_t>(7);
    return need < kMinBlock ? kMinBlock : need;
}

constexpr uint8_t bucket_of(size_t z_size) {
    return z_size <= 23 ? 1 : z_size <= 64 ? static_cast<uint8_t>(z_size / 8 - 2) : z_size <= 512 ? 7 : 8;
}

// Fixed block size as a partition keeps it.
constexpr size_t fix_block(size_t z_block) {
    return z_block < kFixRound ? kFixRound : round_up(z_block, kFixRound);
}

struct PartDesc;
using PartAllocFct = void *(*)(PartDesc *, size_t);
using PartFreeFct = void (*)(PartDesc *, void *);
using PartReallocFct = void *(*)(PartDesc *, void *, size_t);
using PartCallocFct = void *(*)(PartDesc *, size_t, size_t);

struct BucketList {
    DynHdr *pt_first;
    DynHdr *pt_last;
};

// A partition descriptor. The fields that x_mem_free reads without a lock to
// find a pointer's partition (state, start, size, handle) are atomics.
struct PartDesc {
    PartDesc *pt_next;          // free list, or sibling in the parent's list
    std::atomic<PartDesc *> pt_child;
    DrvLock *pt_lock;
    std::atomic<HANDLE_T> h_part;
    std::atomic<uintptr_t> ui_start;   // as given
    uintptr_t ui_start_al;             // first block
    std::atomic<size_t> z_size;
    size_t z_block;                    // 0: dynamic
    char *pc_first;
    char *pc_last;
    PartAllocFct pf_alloc;
    PartFreeFct pf_free;
    PartReallocFct pf_realloc;
    PartCallocFct pf_calloc;
    uint32_t ui4_alloc_count;
    uint32_t ui4_free_count;
    uint8_t ui1_lo;
    uint8_t ui1_hi;
    uint8_t ui1_index;
    std::atomic<uint8_t> ui1_state;
    uint8_t aui1_pad[2];
    uint8_t ui1_lock_flag;
    BucketList at_bucket[kBuckets];
    char s_name[MEM_PART_NAME_LEN + 1];
};

// The control block.
struct MemGlobal {
    PartDesc *pt_free;
    PartDesc *pt_top;
    DrvLock *pt_lock;
    uint8_t ui1_inited;
    uint8_t aui1_pad[3];
    PartDesc at_desc[kParts];
};

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(PartDesc) == 164 && sizeof(MemGlobal) == 5264, "control block of the 32-bit set");
#endif

bool is_live(uint8_t ui1_state);

// The default allocator: the standard one (installed by x_rtos_init) or the
// default partition. nullptr before either exists.
struct DefAlloc {
    x_os_mem_alloc_fct pf_alloc;
    x_os_mem_realloc_fct pf_realloc;
    x_os_mem_calloc_fct pf_calloc;
    x_os_mem_free_fct pf_free;
    PartDesc *pt_part;  // the default partition, when that is the allocator
};
DefAlloc *def_alloc();

// The control block, or nullptr before os_init (for the memory statistics,
// which read it under its lock).
MemGlobal *mem_global();

// The live partition whose area holds pv (the innermost one), or nullptr.
PartDesc *part_of_ptr(const void *pv);
// The live partition with handle h, or nullptr (no handle-library call).
PartDesc *part_of_handle(HANDLE_T h);

// Partition creation behind x_mem_part_create (also used by os_init).
int32_t part_create(HANDLE_T *ph_part, const char *ps_name, void *pv_addr, size_t z_size,
                    size_t z_block, PartDesc **ppt_desc);

// Frees a partition block after the checks of x_mem_free (fatal on damage).
void part_checked_free(PartDesc *pt_part, void *pv);

}  // namespace tvmw::os::mem

#endif  // TVMW_OS_MEM_LIB_H
