// Statistics, block lists and the consistency scan of memory partitions, for
// the "os" commands. Everything here reads a partition under its lock.
#include "os/mem_stat.h"

#include "os/mem_fixed.h"

#include <cstring>
#include <optional>

#include "x_dbg.h"
#include "x_os_cli.h"

namespace tvmw::os::mem {
namespace {

// Header overhead the biggest free block is reported without.
constexpr size_t kBiggestOverhead = kDynHdr + 4;

// Drops const so that walks over a const descriptor can share one helper. Debug builds assert the
// address is aligned, so a neighbour address read from a block has to pass aligned() before it is
// turned into a header here.
DynHdr *hdr_at(const char *pc) { return layout_at<DynHdr>(const_cast<char *>(pc)); }
// Only a free block holds these links. In a used block the same bytes are the caller's data, so
// check the mark or arrive through a bucket list before reading them.
FreeLinks *links_of(DynHdr *h) { return layout_at<FreeLinks>(reinterpret_cast<char *>(h) + kDynHdr); }
char *user_of(DynHdr *h) { return reinterpret_cast<char *>(h) + kDynHdr; }

// Upper bound of the blocks a partition can hold: walks that go further
// follow a damaged chain.
size_t max_blocks(const PartDesc *d) { return d->z_size.load() / kMinBlock + 2; }

void compute(PartDesc *d, PartStats *pt) {
    *pt = PartStats{};
    // Blocks kept by threads count as free.
    std::optional<FixCacheFreeze> freeze;
    // The freeze is taken before the partition lock and, as locals are destroyed in reverse order,
    // released after it. Keep the two declarations in this order.
    if (d->z_block != 0) freeze.emplace(d);
    DrvLockGuard guard(d->pt_lock);
    pt->z_size = d->z_size.load();
    pt->z_block = d->z_block;
    pt->ui4_free_blocks = d->ui4_free_count;
    pt->ui4_alloc_blocks = d->ui4_alloc_count;
    std::memcpy(pt->s_name, d->s_name, sizeof pt->s_name);
    // All blocks of a fixed partition have one size, so no list is walked. With 64-byte blocks and
    // 10 free the total is 640; with none free the total is 0, but the biggest block is still
    // reported as 64.
    if (d->z_block != 0) {
        pt->z_biggest_free = d->z_block;
        pt->z_total_free = d->z_block * d->ui4_free_count;
        return;
    }
    size_t biggest = 0;
    size_t limit = max_blocks(d);
    // The limit applies to each bucket separately, so a chain that loops back on itself ends after
    // that many entries instead of holding the lock forever.
    for (const BucketList &b : d->at_bucket) {
        size_t n = 0;
        for (DynHdr *h = b.pt_first; h != nullptr && n < limit; h = links_of(h)->pt_next, ++n) {
            size_t size = links_of(h)->z_size;
            // The total sums the stored block sizes with their headers, while the biggest block is
            // reported without its overhead, so the two figures are not directly comparable.
            pt->z_total_free += size;
            if (size > biggest) biggest = size;
        }
    }
    // On 64 bits the overhead is 24 + 4 = 28, so a biggest block of 48 is reported as 20. The
    // comparison keeps the unsigned subtraction from wrapping when nothing is free and biggest is
    // 0.
    pt->z_biggest_free = biggest >= kBiggestOverhead ? biggest - kBiggestOverhead : 0;
}

bool aligned(const void *pv) { return reinterpret_cast<uintptr_t>(pv) % kAlign == 0; }

// The checks of the scan on one block between the leading and the end block.
bool block_sound(const PartDesc *d, const DynHdr *h) {
    uintptr_t start = d->ui_start.load();
    uintptr_t end = start + d->z_size.load();
    uintptr_t prev = reinterpret_cast<uintptr_t>(h->pt_prev);
    uintptr_t next = reinterpret_cast<uintptr_t>(h->pt_next);
    // A next block must lie after this one, or the walk would not end.
    return aligned(h->pt_prev) && prev >= start && aligned(h->pt_next) && next < end &&
           next > reinterpret_cast<uintptr_t>(h) && h->t.ui1_bucket < kBuckets && h->t.ui1_index == d->ui1_index &&
           (h->t.ui2_mark == kMarkUsed || h->t.ui2_mark == kMarkFree);
}

}  // namespace

// OSR_OK alone does not promise a descriptor: callers must also test *ppt_desc for nullptr before
// using it.
int32_t resolve(HANDLE_T h_part, PartDesc **ppt_desc) {
    *ppt_desc = nullptr;
    if (h_part == NULL_HANDLE) {
        DefAlloc *def = def_alloc();
        *ppt_desc = def != nullptr ? def->pt_part : nullptr;
        return OSR_OK;
    }
    *ppt_desc = part_of_handle(h_part);
    return *ppt_desc != nullptr ? OSR_OK : OSR_INV_HANDLE;
}

namespace {
// Runs fn on a dynamic partition under its lock; other partitions and the
// standard allocator answer 0 without it.
template <typename Fn>
int32_t with_dynamic(HANDLE_T h_part, Fn fn) {
    PartDesc *d;
    int32_t r = resolve(h_part, &d);
    // Returning r covers both cases: a bad handle passes its error on, while a fixed partition,
    // whose blocks have no neighbour addresses to walk, gives OSR_OK.
    if (r != OSR_OK || d == nullptr || d->z_block != 0) return r;
    DrvLockGuard guard(d->pt_lock);
    return fn(d);
}
}  // namespace

int32_t part_stats(HANDLE_T h_part, PartStats *pt_stats) {
    *pt_stats = PartStats{};
    if (!mem_lib_ready()) return OSR_OK;
    PartDesc *d;
    int32_t r = resolve(h_part, &d);
    if (r != OSR_OK) return r;
    // The standard allocator keeps no statistics.
    if (d != nullptr) compute(d, pt_stats);
    return OSR_OK;
}

void print_stats(HANDLE_T h_shown, const PartStats &st, int i4_indent) {
    const int n = i4_indent;
    const char *sp = "";
    x_dbg_stmt("\nMemory Partition Statistics:\n");
    x_dbg_stmt("%*sHandle: %d\n", n, sp, static_cast<int>(h_shown));
    x_dbg_stmt("%*sName: %s\n", n, sp, st.s_name);
    x_dbg_stmt("%*sAllocation Type(%d): %s\n", n, sp, static_cast<int>(st.z_block),
               st.z_block != 0 ? "Fixed" : "Dynamic");
    x_dbg_stmt("%*sTotal Size:         %8d Bytes\n", n, sp, static_cast<int>(st.z_size));
    x_dbg_stmt("%*sTotal Free Size:    %8d Bytes\n", n, sp, static_cast<int>(st.z_total_free));
    x_dbg_stmt("%*sBiggest Free Block: %8d Bytes\n", n, sp, static_cast<int>(st.z_biggest_free));
    x_dbg_stmt("%*sAllocated Blocks: %d\n", n, sp, static_cast<int>(st.ui4_alloc_blocks));
    x_dbg_stmt("%*sFree Blocks: %d\n", n, sp, static_cast<int>(st.ui4_free_blocks));
}

int32_t scan(HANDLE_T h_part) {
    if (!mem_lib_ready()) return OSR_OK;
    return with_dynamic(h_part, [](PartDesc *d) {
        DynHdr *last = hdr_at(d->pc_last);
        size_t n = 0;
        // For an area of 4800 bytes on 64 bits this is 4800 / 48 + 2 = 102 blocks, as no dynamic
        // block is smaller than kMinBlock.
        size_t limit = max_blocks(d);
        for (DynHdr *h = hdr_at(d->pc_first)->pt_next; h != last; h = h->pt_next) {
            // The check comes before the loop steps on, so a block's pt_next is followed only once
            // it is known to be aligned, inside the area and further up.
            if (++n > limit || !block_sound(d, h)) return OSR_CORRUPT;
        }
        return OSR_OK;
    });
}

int32_t print_blocks(HANDLE_T h_part) { return with_dynamic(h_part, print_blocks_locked); }

// Unlike scan, this reports no damage: it stops at the first block it can't trust and still
// answers OSR_OK. A short listing is therefore the only sign of a broken chain.
int32_t print_blocks_locked(PartDesc *d) {
    DynHdr *last = hdr_at(d->pc_last);
    uint32_t n_free = 0;
    uint32_t n_used = 0;
    size_t n = 0;
    size_t limit = max_blocks(d);
    for (DynHdr *h = hdr_at(d->pc_first)->pt_next; h != last && ++n <= limit; h = h->pt_next) {
        // Looser than block_sound: the area's bounds are not tested, and an unknown mark is let
        // through so that the last branch below can print it.
        if (!aligned(h->pt_next) || !aligned(h->pt_prev) || h->t.ui1_bucket >= kBuckets ||
            h->t.ui1_index != d->ui1_index ||
            reinterpret_cast<uintptr_t>(h->pt_next) <= reinterpret_cast<uintptr_t>(h)) {
            break;
        }
        char *user = user_of(h);
        // Bytes from the user pointer to the next header. On 64 bits, a block at 0x1000 followed
        // by one at 0x1030 has its user pointer at 0x1018 and 24 usable bytes.
        int usable = static_cast<int>(reinterpret_cast<char *>(h->pt_next) - user);
        if (h->t.ui2_mark == kMarkFree) {
            // The ft and bk columns show the neighbours by address, previous then next, not the
            // links of the free list. Free and allocated blocks are numbered separately.
            x_dbg_stmt("-->[%d] FREE, Mem %p (%d), ft %p, bk %p\n", static_cast<int>(n_free++),
                       static_cast<void *>(user), usable, static_cast<void *>(h->pt_prev),
                       static_cast<void *>(h->pt_next));
        } else if (h->t.ui2_mark == kMarkUsed) {
            x_dbg_stmt("[%d] Allocated at %p (%d), ft %p, bk %p; BY %-16s\n", static_cast<int>(n_used++),
                       static_cast<void *>(user), usable, static_cast<void *>(h->pt_prev),
                       static_cast<void *>(h->pt_next), "???");
        } else {
            x_dbg_stmt("[%x] ??? Mem %p (%d), ft %p, bk %p\n", static_cast<unsigned>(h->t.ui2_mark),
                       static_cast<void *>(user), usable, static_cast<void *>(h->pt_prev),
                       static_cast<void *>(h->pt_next));
        }
    }
    return OSR_OK;
}

int32_t print_buckets(HANDLE_T h_part) { return with_dynamic(h_part, print_buckets_locked); }

int32_t print_buckets_locked(PartDesc *d) {
    // The recorded range is only printed; the loop below visits every bucket whatever it says.
    x_dbg_stmt("Partition bucket index: min %d, max %d\n", d->ui1_lo, d->ui1_hi);
    size_t limit = max_blocks(d);
    for (uint32_t b = 0; b < kBuckets; ++b) {
        DynHdr *h = d->at_bucket[b].pt_first;
        if (h == nullptr) continue;
        x_dbg_stmt("Bucket[%d]:\n", static_cast<int>(b));
        for (size_t n = 0; h != nullptr && n < limit; h = links_of(h)->pt_next, ++n) {
            // The address is that of the header, whereas the block walk prints user pointers. The
            // size is without the header: a stored 48 shows as 24B on 64 bits.
            x_dbg_stmt("  %p/%dB/%p/%p, \n", static_cast<void *>(h), static_cast<int>(links_of(h)->z_size - kDynHdr),
                       static_cast<void *>(h->pt_prev), static_cast<void *>(h->pt_next));
        }
    }
    return OSR_OK;
}

}  // namespace tvmw::os::mem

using namespace tvmw::os;
using namespace tvmw::os::mem;

extern "C" {

// Each output may be nullptr when the caller does not want it, and none is written unless the
// look-up succeeds.
int32_t os_mem_cli_stats(HANDLE_T h_part, size_t *pz_total_free, size_t *pz_biggest_free, uint32_t *pui4_free_blocks,
                         uint32_t *pui4_alloc_blocks, size_t *pz_size, size_t *pz_block_size, char *ps_name) {
    PartStats st;
    int32_t r = part_stats(h_part, &st);
    if (r != OSR_OK) return r;
    if (pz_total_free != nullptr) *pz_total_free = st.z_total_free;
    if (pz_biggest_free != nullptr) *pz_biggest_free = st.z_biggest_free;
    if (pui4_free_blocks != nullptr) *pui4_free_blocks = st.ui4_free_blocks;
    if (pui4_alloc_blocks != nullptr) *pui4_alloc_blocks = st.ui4_alloc_blocks;
    if (pz_size != nullptr) *pz_size = st.z_size;
    if (pz_block_size != nullptr) *pz_block_size = st.z_block;
    // Copies the whole array whatever the name's length, so the caller's buffer needs
    // MEM_PART_NAME_LEN + 1 bytes.
    if (ps_name != nullptr) std::memcpy(ps_name, st.s_name, sizeof st.s_name);
    return OSR_OK;
}

int32_t os_mem_stats(HANDLE_T h_part, size_t *pz_total_free, size_t *pz_biggest_free, uint32_t *pui4_free_blocks,
                     uint32_t *pui4_alloc_blocks, size_t *pz_size) {
    return os_mem_cli_stats(h_part, pz_total_free, pz_biggest_free, pui4_free_blocks, pui4_alloc_blocks, pz_size,
                            nullptr, nullptr);
}

// OSR_OK also comes back when there was nothing to walk: before os_init, for a fixed partition and
// for the standard allocator.
int32_t os_mem_scan_mem(HANDLE_T h_part) { return scan(h_part); }

int32_t os_mem_part_stats(HANDLE_T h_part) { return print_buckets(h_part); }

}  // extern "C"
