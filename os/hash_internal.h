// Hash tables: what the tests look at beside the public calls.
#ifndef TVMW_OS_HASH_INTERNAL_H
#define TVMW_OS_HASH_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace tvmw::os::hash {

// Size of the key buffer of a key of z_len (> 0) bytes: 16-byte steps.
constexpr size_t key_buffer_size(size_t z_len) { return ((z_len - 1) & ~static_cast<size_t>(15)) + 16; }

struct PoolStats {
    uint32_t ui4_free_nodes;  // nodes waiting in the pool
    uint32_t ui4_allocated;   // nodes ever allocated
    uint32_t ui4_key_allocs;  // key buffers allocated or resized
};
PoolStats pool_stats();

}  // namespace tvmw::os::hash

#endif  // TVMW_OS_HASH_INTERNAL_H
