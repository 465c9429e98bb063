// Fixed-block partitions: their operations, the partition's free list and
// the per-thread block caches in front of it.
//
// A thread keeps up to a few dozen free blocks of each fixed-block partition
// it uses and serves itself from them without a lock or an atomic
// read-modify-write. The partition's answers stay exact: an allocation that
// finds neither a cached nor a listed block takes back the blocks every other
// thread keeps before it answers NULL, and the statistics take them back
// before they count.
#ifndef TVMW_OS_MEM_FIXED_H
#define TVMW_OS_MEM_FIXED_H

#include "os/mem_lib.h"

namespace tvmw::os::mem {

// Operations of a fixed-block partition (calloc is part_calloc). Realloc
// keeps a block when the size fits and answers NULL otherwise (a block
// cannot grow).
void *fix_alloc(PartDesc *d, size_t z_size);
void fix_free(PartDesc *d, void *pv);
void *fix_realloc(PartDesc *d, void *pv, size_t z_size);

// A fixed-block partition was laid out at d: caches that served an earlier
// partition at this index are stale.
void fix_cache_start(PartDesc *d);
// d is being deleted: every cache of it is emptied, its blocks dropped (the
// area belongs to the caller again).
void fix_cache_forget(PartDesc *d);
// While it lives, every cached block of d is back on the partition's list
// and no thread caches blocks of d: the list and the counts are exact
// (allocation of the last blocks, statistics). Take it before the
// partition's lock.
class FixCacheFreeze {
public:
    explicit FixCacheFreeze(PartDesc *d);
    ~FixCacheFreeze();
    FixCacheFreeze(const FixCacheFreeze &) = delete;
    FixCacheFreeze &operator=(const FixCacheFreeze &) = delete;

private:
    PartDesc *pt_part_;
};

// The free list's link sits in the block's first user bytes, which on 64
// bits need not be pointer-aligned.
char *fix_link(const char *pc_user);
void fix_set_link(char *pc_user, char *pc_next);

}  // namespace tvmw::os::mem

#endif  // TVMW_OS_MEM_FIXED_H
