// Numbers typed as command arguments: the whole word must be the number
// ("0x1f", "017", "15" with base detection, or decimal only), so that a typo
// is refused instead of being read as 0.
#ifndef TVMW_CLI_NUMBER_H
#define TVMW_CLI_NUMBER_H

#include <cstdint>

#include "x_clib.h"

namespace tvmw::cli {

// i4_base as x_strtoll's: 0 detects it from the prefix.
inline bool read_number(const char *ps, int64_t *pi8, int32_t i4_base = 0) {
    char *ps_end = nullptr;
    if (ps == nullptr || *ps == '\0') return false;
    *pi8 = x_strtoll(ps, &ps_end, i4_base);
    return ps_end != ps && *ps_end == '\0';
}

// An unsigned 32-bit number (no sign, at most 0xFFFFFFFF).
inline bool read_u32(const char *ps, uint32_t *pui4, int32_t i4_base = 0) {
    int64_t i8 = 0;
    if (ps == nullptr || *ps == '-' || *ps == '+' || !read_number(ps, &i8, i4_base) || i8 < 0 || i8 > UINT32_MAX)
        return false;
    *pui4 = static_cast<uint32_t>(i8);
    return true;
}

}  // namespace tvmw::cli

#endif
