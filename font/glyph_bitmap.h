// Helpers shared by the glyph bitmap operations and the effects.
#ifndef TVMW_FONT_GLYPH_BITMAP_H
#define TVMW_FONT_GLYPH_BITMAP_H

#include <cstddef>
#include <cstdint>

#include "font/glyph_effect.h"

namespace tvmw::fe {

inline constexpr FT_Error kErrArg = 0x06;
inline constexpr FT_Error kErrFormat = 0x12;
inline constexpr FT_Error kErrLibrary = 0x21;
inline constexpr FT_Error kErrMemory = 0x40;

// Pixels per byte of a pixel mode; 0 for modes outside 1..6.
int32_t bm_ppb(int32_t mode);
// size zeroed bytes from the manager; NULL for sizes past 32 bits too.
uint8_t *bm_alloc(FT_Memory mem, int64_t size);
void bm_free(FT_Memory mem, void *p);
// Bytes of one plane.
inline int64_t bm_plane_bytes(const FE_BITMAP_T &b) {
    return static_cast<int64_t>(b.rows) * (b.pitch < 0 ? -int64_t{b.pitch} : b.pitch);
}
inline uint8_t *bm_plane(const FE_BITMAP_T &b, int32_t plane) {
    return b.buffer + static_cast<size_t>(bm_plane_bytes(b)) * static_cast<size_t>(plane);
}
// ORs n_src bytes of src into dst (n_dst bytes), moved right by bits (left
// when negative); bits past either end of dst are dropped.
void bm_or_shifted(uint8_t *dst, int64_t n_dst, const uint8_t *src, int64_t n_src, int64_t bits);
// Bytes a row of width pixels fills.
inline int64_t bm_row_bytes(int64_t width, int32_t ppb) { return (width + ppb - 1) / ppb; }

}  // namespace tvmw::fe

#endif  // TVMW_FONT_GLYPH_BITMAP_H
