// The glyph bitmap record with its plane count: new, done, copy, the
// conversion to 8-bit grey, and the enlargement every two-plane effect starts
// with. Sizes are computed in 64 bits and refused past 32.
#include "font/glyph_bitmap.h"

#include <algorithm>
#include <cstring>

using namespace tvmw::fe;

namespace tvmw::fe {

// The LCD modes answer 1 because each subpixel has its own byte. Callers divide by the result, so
// a mode that gives 0 has to be refused first.
int32_t bm_ppb(int32_t mode) {
    switch (mode) {
    case FT_PIXEL_MODE_MONO: return 8;
    case FT_PIXEL_MODE_GRAY2: return 4;
    case FT_PIXEL_MODE_GRAY4: return 2;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: return 1;
    default: return 0;
    }
}

// A size of 0 still asks for one byte, so NULL means a refused size or a failed allocation. The
// zero fill matters because the enlargement and the effects OR into fresh buffers.
uint8_t *bm_alloc(FT_Memory mem, int64_t size) {
    if (size < 0 || size > INT32_MAX) return nullptr;
    auto *p = static_cast<uint8_t *>(mem->alloc(mem, static_cast<long>(std::max<int64_t>(size, 1))));
    if (p != nullptr) std::memset(p, 0, static_cast<size_t>(std::max<int64_t>(size, 1)));
    return p;
}

void bm_free(FT_Memory mem, void *p) {
    if (p != nullptr) mem->free(mem, p);
}

void bm_or_shifted(uint8_t *dst, int64_t n_dst, const uint8_t *src, int64_t n_src, int64_t bits) {
    // Floor division: a byte moved left by a part of a byte straddles two.
    const int64_t whole = bits >= 0 ? bits / 8 : -((-bits + 7) / 8);
    // The remainder s is 0 to 7 for either sign. For bits = 3, whole is 0 and s is 3. For bits =
    // -3, whole is -1 and s is 5, so the top three bits of byte k end byte k - 1 and the other
    // five start byte k.
    const int s = static_cast<int>(bits - whole * 8);
    for (int64_t k = 0; k < n_src; ++k) {
        const uint32_t v = src[k];
        if (v == 0) continue;
        const int64_t i = k + whole;
        if (i >= 0 && i < n_dst) dst[i] |= static_cast<uint8_t>(v >> s);
        // This half has its own range test because a source byte that starts just before dst can
        // still spill into byte 0.
        if (s != 0 && i + 1 >= 0 && i + 1 < n_dst) dst[i + 1] |= static_cast<uint8_t>(v << (8 - s));
    }
}

}  // namespace tvmw::fe

void fe_bitmap_new(FE_BITMAP_T *pt_bm) {
    if (pt_bm == nullptr) return;
    *pt_bm = FE_BITMAP_T{};
    pt_bm->num_planes = 1;
}

// Only the buffer is freed. The reset leaves one plane and no buffer, so a second call frees
// nothing.
FT_Error fe_bitmap_done(FT_Memory pt_mem, FE_BITMAP_T *pt_bm) {
    if (pt_mem == nullptr) return kErrLibrary;
    if (pt_bm == nullptr) return kErrArg;
    bm_free(pt_mem, pt_bm->buffer);
    fe_bitmap_new(pt_bm);
    return 0;
}

FT_Error fe_bitmap_copy(FT_Memory pt_mem, const FE_BITMAP_T *pt_src, FE_BITMAP_T *pt_dst) {
    if (pt_mem == nullptr) return kErrLibrary;
    if (pt_src == nullptr || pt_dst == nullptr) return kErrArg;
    if (pt_src == pt_dst) return 0;
    if (pt_src->buffer == nullptr) {
        uint8_t *keep = pt_dst->buffer;
        *pt_dst = *pt_src;
        pt_dst->buffer = keep;  // the target's own buffer stays its own
        return 0;
    }
    const int64_t size = std::max(pt_src->num_planes, 1) * bm_plane_bytes(*pt_src);
    // -1 matches no size, so a target without a buffer allocates one. Equal byte counts reuse the
    // target's buffer, whatever its shape was.
    const int64_t own = pt_dst->buffer != nullptr ? std::max(pt_dst->num_planes, 1) * bm_plane_bytes(*pt_dst) : -1;
    uint8_t *buf = pt_dst->buffer;
    if (own != size) {
        // The new block is taken before the old one goes, so a refused allocation leaves the
        // target as it was.
        buf = bm_alloc(pt_mem, size);
        if (buf == nullptr) return kErrMemory;
        bm_free(pt_mem, pt_dst->buffer);
    }
    std::memcpy(buf, pt_src->buffer, static_cast<size_t>(size));
    *pt_dst = *pt_src;
    pt_dst->buffer = buf;
    return 0;
}

FT_Error fe_bitmap_convert(FT_Memory pt_mem, const FE_BITMAP_T *pt_src, FE_BITMAP_T *pt_dst, int32_t i4_align) {
    if (pt_mem == nullptr) return kErrLibrary;
    if (pt_src == nullptr || pt_dst == nullptr || pt_src->buffer == nullptr || pt_src->pitch < 0) return kErrArg;
    const int32_t mode = pt_src->pixel_mode;
    if (mode < FT_PIXEL_MODE_MONO || mode > FT_PIXEL_MODE_GRAY4) return kErrArg;
    const int32_t ppb = bm_ppb(mode), bits = 8 / ppb;
    const int64_t width = static_cast<int32_t>(pt_src->width), rows = static_cast<int32_t>(pt_src->rows);
    const int64_t align = std::max(i4_align, 1);
    // Rounds up to a multiple of align: width 10 with align 4 gives 13 / 4 * 4 = 12.
    const int64_t pitch = (width + align - 1) / align * align;
    const int32_t planes = std::max(pt_src->num_planes, 1);
    const int64_t size = pitch * rows * planes;
    uint8_t *buf = bm_alloc(pt_mem, size);
    // With no rows the size is 0 however wide the pitch is, so the pitch needs its own check.
    if (buf == nullptr || pitch > INT32_MAX) {
        bm_free(pt_mem, buf);
        return kErrMemory;
    }
    const uint32_t mask = (1u << bits) - 1;
    for (int32_t p = 0; p < planes; ++p) {
        const uint8_t *src = bm_plane(*pt_src, p);
        uint8_t *dst = buf + pitch * rows * p;
        for (int64_t y = 0; y < rows; ++y) {
            const uint8_t *s = src + y * pt_src->pitch;
            for (int64_t x = 0; x < width; ++x) {
                const int64_t bit = x * bits;
                // The leftmost pixel sits in the high bits. In GRAY2, x = 5 is bit 10: byte 1,
                // shifted down by 8 - 2 - 2 = 4. The value is not stretched to 0..255.
                dst[y * pitch + x] = static_cast<uint8_t>((s[bit / 8] >> (8 - bits - bit % 8)) & mask);
            }
        }
    }
    // The source may be the target: its buffer is read before it goes.
    if (pt_src == pt_dst || pt_dst->buffer != pt_src->buffer) bm_free(pt_mem, pt_dst->buffer);
    const FE_BITMAP_T src = *pt_src;
    *pt_dst = src;
    pt_dst->buffer = buf;
    pt_dst->pitch = static_cast<int>(pitch);
    pt_dst->pixel_mode = FT_PIXEL_MODE_GRAY;
    // The count matches the unstretched values: 2 for mono, 4 for GRAY2, 16 for GRAY4. The effects
    // divide by it when they fade a pixel.
    pt_dst->num_grays = static_cast<unsigned short>(mode == FT_PIXEL_MODE_GRAY ? 256 : 1u << bits);
    pt_dst->num_planes = planes;
    return 0;
}

// Lays the old planes into a larger zeroed buffer and updates rows, pitch and plane count, but not
// width, which the calling effect sets itself. A one-plane bitmap gains an empty second plane.
FT_Error fe_bitmap_grow_planes(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_x, int32_t i4_y, int32_t i4_ox,
                               int32_t i4_oy) {
    if (pt_mem == nullptr) return kErrLibrary;
    if (pt_bm == nullptr || pt_bm->buffer == nullptr || pt_bm->pitch < 0) return kErrArg;
    if (i4_x < 0 || i4_y < 0 || i4_ox < 0 || i4_oy < 0) return kErrArg;
    const int32_t ppb = bm_ppb(pt_bm->pixel_mode);
    if (ppb == 0) return kErrFormat;
    const int64_t width = static_cast<int32_t>(pt_bm->width), rows = static_cast<int32_t>(pt_bm->rows);
    const int64_t pitch = bm_row_bytes(width + i4_x, ppb), nrows = rows + i4_y;
    uint8_t *buf = pitch <= INT32_MAX ? bm_alloc(pt_mem, pitch * 2 * nrows) : nullptr;
    if (buf == nullptr) return kErrMemory;
    // A row's pixels only: FreeType pads rows past them, and converted rows
    // can be wider than the new pitch.
    const int64_t n = std::min<int64_t>(bm_row_bytes(width, ppb), pt_bm->pitch);
    // The shift is in bits: 3 columns are 3 bits in mono and 24 bits, or three whole bytes, in the
    // 8-bit modes.
    const int64_t shift = int64_t{i4_ox} * (8 / ppb);
    for (int32_t p = 0; p < std::min(pt_bm->num_planes, 2); ++p) {
        const uint8_t *src = bm_plane(*pt_bm, p);
        uint8_t *dst = buf + pitch * nrows * p;
        for (int64_t y = 0; y < rows; ++y) {
            bm_or_shifted(dst + (y + i4_oy) * pitch, pitch, src + y * pt_bm->pitch, n, shift);
        }
    }
    bm_free(pt_mem, pt_bm->buffer);
    pt_bm->buffer = buf;
    pt_bm->num_planes = 2;
    pt_bm->pitch = static_cast<int>(pitch);
    pt_bm->rows = static_cast<unsigned int>(nrows);
    return 0;
}
