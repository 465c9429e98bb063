// Byte-order conversion. The set is little-endian: "little" copies, "big" swaps.
#include <cstring>

#include "x_util.h"

namespace {

// Reverses the bytes of each value: for W = 4, 12 34 56 78 becomes 78 56 34 12. z_count counts
// values, not bytes.
template <size_t W>
int32_t swap_each(const void *pv_src, size_t z_count, void *pv_dst) {
    if (pv_src == nullptr || z_count == 0) return -1;
    const auto *src = static_cast<const uint8_t *>(pv_src);
    // A null destination converts in place, so the source must then be writable although its
    // parameter is const.
    auto *dst = static_cast<uint8_t *>(pv_dst != nullptr ? pv_dst : const_cast<void *>(pv_src));
    for (size_t i = 0; i < z_count; ++i) {
        uint8_t v[W];
        std::memcpy(v, src + i * W, W);  // src and dst may be the same value
        for (size_t b = 0; b < W; ++b) dst[i * W + b] = v[W - 1 - b];
    }
    return 0;
}

// The data already has the host's order, so W only turns the count into bytes.
template <size_t W>
int32_t copy_each(const void *pv_src, size_t z_count, void *pv_dst) {
    if (pv_src == nullptr || z_count == 0) return -1;
    // memmove lets the two ranges overlap. With a null or identical destination the values stay
    // where they are and the call still succeeds.
    if (pv_dst != nullptr && pv_dst != pv_src) std::memmove(pv_dst, pv_src, z_count * W);
    return 0;
}

}  // namespace

extern "C" {
int32_t x_end_cnvt_big_16(const void *s, size_t n, void *d) { return swap_each<2>(s, n, d); }
int32_t x_end_cnvt_big_32(const void *s, size_t n, void *d) { return swap_each<4>(s, n, d); }
int32_t x_end_cnvt_big_64(const void *s, size_t n, void *d) { return swap_each<8>(s, n, d); }
int32_t x_end_cnvt_little_16(const void *s, size_t n, void *d) { return copy_each<2>(s, n, d); }
int32_t x_end_cnvt_little_32(const void *s, size_t n, void *d) { return copy_each<4>(s, n, d); }
int32_t x_end_cnvt_little_64(const void *s, size_t n, void *d) { return copy_each<8>(s, n, d); }
int32_t x_sys_end_is_big(void) { return 0; }
}
