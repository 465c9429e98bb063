// Memory partitions: block layouts and the descriptor table, shared by the
// memory API, os_init and the tests.
#ifndef TVMW_OS_MEM_LIB_H
#define TVMW_OS_MEM_LIB_H

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "os/os_internal.h"
#include "x_dbg.h"

namespace tvmw::os::mem {

constexpr uint16_t kMarkFFFF = 0xFFFF;
constexpr uint16_t kMarkUsed = 0xDEAD;
constexpr uint16_t kMarkFree = 0xF1EE;

constexpr uint8_t kStateTop = 0x79;      // top-level partition
constexpr uint8_t kStateInner = 0x57;    // inside another partition's block
constexpr uint8_t kStateDefault = 0x9B;  // the default partition
constexpr uint8_t kStateDeleting = 0xBD;
constexpr uint8_t kStateFree = 0x35;

// Reasons of the partitions' fatal stops (module OS, kind memory).
constexpr uint32_t kAbortMisaligned = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x01);
constexpr uint32_t kAbortBadPrev = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x02);
constexpr uint32_t kAbortBadNext = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x04);
constexpr uint32_t kAbortBadBucket = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x08);
constexpr uint32_t kAbortBadIndex = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x10);
constexpr uint32_t kAbortNotInUse = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x20);
constexpr uint32_t kAbortNoBarrier = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x40);  // membarrier failed

constexpr uint32_t kParts = 32;
constexpr uint8_t kDefIndex = 32;  // index of the default allocator's blocks
constexpr uint32_t kBuckets = 9;   // bucket 0: fixed-block free list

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

// Headers, tails and free links lie at addresses the layout keeps aligned
// (the area's start rounded up, block sizes in whole units, a caller's
// pointer checked before it is followed): a byte address becomes one of them
// through this one cast, checked in debug builds.
template <typename T>
T *layout_at(char *pc) {
    assert(reinterpret_cast<uintptr_t>(pc) % alignof(T) == 0);
    return static_cast<T *>(static_cast<void *>(pc));
}
template <typename T>
const T *layout_at(const char *pc) {
    assert(reinterpret_cast<uintptr_t>(pc) % alignof(T) == 0);
    return static_cast<const T *>(static_cast<const void *>(pc));
}

constexpr size_t round_up(size_t v, size_t a) { return (v + a - 1u) & ~(a - 1u); }

constexpr size_t kAlign = sizeof(void *) >= 8 ? 8 : 4;                  // start of an area
constexpr size_t kDynHdr = sizeof(DynHdr);                              // 20 / 24
constexpr size_t kFixHdr = sizeof(BlkTail);                             // 12 / 8
constexpr size_t kMinBlock = round_up(kDynHdr + sizeof(FreeLinks), 8);  // 32 / 48
constexpr size_t kDummyBlock = round_up(kDynHdr, 8);                    // 24 / 24
constexpr size_t kEndBlock = kDynHdr;                                   // 20 / 24
constexpr size_t kFixRound = sizeof(void *);                            // block size unit: 4 / 8

static_assert(offsetof(DynHdr, t) + offsetof(BlkTail, ui2_ffff) == kDynHdr - 4, "0xFFFF at p - 4");
static_assert(offsetof(BlkTail, ui2_mark) == kFixHdr - 2, "mark at p - 2");
static_assert(offsetof(DynHdr, t) + sizeof(BlkTail) == kDynHdr, "both headers end in the tail");
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(kDynHdr == 20 && kFixHdr == 12 && kMinBlock == 32 && kDummyBlock == 24, "block layout of the 32-bit set");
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
constexpr size_t fix_block(size_t z_block) { return z_block < kFixRound ? kFixRound : round_up(z_block, kFixRound); }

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
    PartDesc *pt_next;  // free list, or sibling in the parent's list
    std::atomic<PartDesc *> pt_child;
    DrvLock *pt_lock;
    std::atomic<HANDLE_T> h_part;
    std::atomic<uintptr_t> ui_start;  // as given
    uintptr_t ui_start_al;            // first block
    std::atomic<size_t> z_size;
    size_t z_block;  // 0: dynamic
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

// Partition creation behind x_mem_part_create (also used by os_init).
int32_t part_create(HANDLE_T *ph_part, const char *ps_name, void *pv_addr, size_t z_size, size_t z_block,
                    PartDesc **ppt_desc);

// Bytes of a calloc of z_num x z_size (count 0 counts as 1, rounded up to
// 4); false when that overflows.
bool calloc_size(size_t z_num, size_t z_size, size_t *pz_total);
// Calloc of either kind of partition: the rounded size from its alloc,
// zeroed.
void *part_calloc(PartDesc *d, size_t z_num, size_t z_size);

// --- the look-ups of every allocation and free, kept inline ---------------

// The control block once os_init built it (the lock-free look-ups read its
// descriptors' atomic fields).
extern MemGlobal *g_mem;
extern std::atomic<bool> g_mem_ready;
// Lowest and highest address of any area ever laid out: pointers outside
// are heap blocks without a look at the descriptors.
extern std::atomic<uintptr_t> g_area_lo;
extern std::atomic<uintptr_t> g_area_hi;

inline bool is_live(uint8_t ui1_state) {
    return ui1_state == kStateTop || ui1_state == kStateInner || ui1_state == kStateDefault;
}

// Changes whenever a partition becomes live or stops being live; a look-up
// remembered under one value holds while it lasts.
extern std::atomic<uint32_t> g_part_version;

// The calling thread's last answers of the two look-ups below.
struct PartMemo {
    uint32_t ui4_ptr_version;  // 0: nothing remembered
    uint32_t ui4_handle_version;
    uintptr_t ui_lo;  // area of pt_by_ptr, which has no partition inside
    uintptr_t ui_len;
    PartDesc *pt_by_ptr;
    HANDLE_T h_part;
    PartDesc *pt_by_handle;
};
extern __thread PartMemo t_part_memo __attribute__((tls_model("initial-exec")));

PartDesc *part_of_ptr_scan(uintptr_t v, uint32_t ui4_version);
// pv is not in a live partition: true when it is a block of a partition
// deleted since (its area is one of the latest deleted ones and the block's
// header is intact).
bool block_of_deleted_part(const void *pv);
PartDesc *part_of_handle_scan(HANDLE_T h, uint32_t ui4_version);

// The live partition whose area holds pv (the innermost one), or nullptr.
inline PartDesc *part_of_ptr(const void *pv) {
    uintptr_t v = reinterpret_cast<uintptr_t>(pv);
    uint32_t ver = g_part_version.load(std::memory_order_acquire);
    const PartMemo &m = t_part_memo;
    if (m.ui4_ptr_version == ver && v - m.ui_lo < m.ui_len) return m.pt_by_ptr;
    if (v < g_area_lo.load(std::memory_order_relaxed) || v >= g_area_hi.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    return part_of_ptr_scan(v, ver);
}

// The live partition with handle h, or nullptr (no handle-library call).
inline PartDesc *part_of_handle(HANDLE_T h) {
    uint32_t ver = g_part_version.load(std::memory_order_acquire);
    const PartMemo &m = t_part_memo;
    if (m.ui4_handle_version == ver && m.h_part == h && h != NULL_HANDLE) return m.pt_by_handle;
    return part_of_handle_scan(h, ver);
}

// Frees a partition block after the checks of x_mem_free (fatal on damage).
inline void part_checked_free(PartDesc *d, void *pv) {
    const BlkTail *t = layout_at<BlkTail>(static_cast<const char *>(pv) - sizeof(BlkTail));
    if (t->ui2_ffff != kMarkFFFF || t->ui2_mark != kMarkUsed) {
        fatal("mem_api", __LINE__, kAbortNotInUse);
    }
    if (t->ui1_bucket >= kBuckets) fatal("mem_api", __LINE__, kAbortBadBucket);
    if (t->ui1_index != d->ui1_index) fatal("mem_api", __LINE__, kAbortBadIndex);
    d->pf_free(d, pv);
}

}  // namespace tvmw::os::mem

#endif  // TVMW_OS_MEM_LIB_H
