// Hash tables: the key buffer's size, shared with the tests.
#ifndef TVMW_OS_HASH_INTERNAL_H
#define TVMW_OS_HASH_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace tvmw::os::hash {

// Size of the key buffer of a key of z_len (> 0) bytes: 16-byte steps.
constexpr size_t key_buffer_size(size_t z_len) { return ((z_len - 1) & ~static_cast<size_t>(15)) + 16; }

}  // namespace tvmw::os::hash

#endif  // TVMW_OS_HASH_INTERNAL_H
