// The pixel writer and pen of the software rasteriser's own files.
#ifndef TVMW_GRAPHICS_SW_GL_RASTER_PX_H
#define TVMW_GRAPHICS_SW_GL_RASTER_PX_H

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "graphics/sw/gl_raster.h"

namespace tvmw::gl {

// Writes one packed value, 1, 2 or 4 bytes per pixel (modes of no single
// plane size write one byte: their first plane's). Wide stores only where
// aligned.
class PixelWriter {
public:
    PixelWriter(uint32_t bits, void *pixels, int32_t pitch, uint32_t value)
        : base_(static_cast<uint8_t *>(pixels)), pitch_(pitch), bytes_(bits >= 8 ? bits / 8 : 1), value_(value) {}

    void put(int32_t x, int32_t y) const { store(at(x, y)); }

    // Columns x0..x1 of row y, both included.
    void span(int32_t x0, int32_t x1, int32_t y) const {
        if (x1 < x0) return;
        uint8_t *p = at(x0, y);
        size_t n = static_cast<size_t>(static_cast<int64_t>(x1) - x0 + 1);
        if (bytes_ == 1) {
            std::memset(p, static_cast<int>(value_ & 0xFF), n);
            return;
        }
        const uintptr_t addr = reinterpret_cast<uintptr_t>(p);
        if (bytes_ == 4 && addr % 4 == 0) {
            fill32(p, n, value_);
            return;
        }
        if (bytes_ == 2 && addr % 2 == 0) {
            // Pixel pairs as 32-bit words, an odd pixel at either end alone.
            if (addr % 4 != 0) {
                store(p);
                p += 2;
                --n;
            }
            const uint32_t half = value_ & 0xFFFF;
            fill32(p, n / 2, half | half << 16);
            if (n % 2 != 0) store(p + (n - 1) * 2);
            return;
        }
        for (size_t i = 0; i < n; ++i) store(p + i * bytes_);
    }

private:
    // n 32-bit words of v from p (4-byte aligned): the C library's wide-char
    // fill is memset's twin for words.
    static void fill32(uint8_t *p, size_t n, uint32_t v) {
        static_assert(sizeof(wchar_t) == 4, "wchar_t fills 32-bit words");
        if (v == (v & 0xFF) * 0x01010101u) {
            std::memset(p, static_cast<int>(v & 0xFF), n * 4);  // black, white, clear
            return;
        }
        std::wmemset(static_cast<wchar_t *>(static_cast<void *>(p)), static_cast<wchar_t>(v), n);
    }
    uint8_t *at(int32_t x, int32_t y) const {
        return base_ + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * bytes_;
    }
    void store(uint8_t *p) const {
        if (bytes_ == 1) {
            *p = static_cast<uint8_t>(value_);
        } else if (bytes_ == 2) {
            const uint16_t v = static_cast<uint16_t>(value_);
            std::memcpy(p, &v, 2);
        } else {
            std::memcpy(p, &value_, 4);
        }
    }

    uint8_t *base_;
    ptrdiff_t pitch_;
    uint32_t bytes_;
    uint32_t value_;
};

// A disc pen for the width, freed with the scope; none (one-pixel lines)
// below 2 or when memory is short.
class Pen {
public:
    explicit Pen(uint16_t width) : mask_(gl_allocate_mask(width)) {
        if (mask_ != nullptr && gl_set_circle_mask(mask_) != GLR_OK) mask_ = nullptr;  // freed by the call
    }
    ~Pen() {
        if (mask_ != nullptr) (void)gl_free_mask(mask_);  // 0 for a pen
    }
    Pen(const Pen &) = delete;
    Pen &operator=(const Pen &) = delete;
    const GL_MASK_T *get() const { return mask_; }

private:
    GL_MASK_T *mask_;
};

// The line writer's clip rectangle (right and bottom exclusive) for inclusive
// bounds.
inline GL_RECT_T exclusive_clip(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    auto past = [](int32_t v) { return v == INT32_MAX ? v : v + 1; };
    return GL_RECT_T{left, top, past(right), past(bottom)};
}

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_SW_GL_RASTER_PX_H
