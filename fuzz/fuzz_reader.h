// Bytes of a fuzz input taken from its front, shared by the targets that
// read choices and records from it.
#ifndef TVMW_FUZZ_FUZZ_READER_H
#define TVMW_FUZZ_FUZZ_READER_H

#include <cstddef>
#include <cstdint>

namespace tvmw::fuzz {

// Bytes taken from the front of the input; zeros once it is used up.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint32_t u8() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint32_t u16() { return u8() | u8() << 8; }
    int32_t s16() { return static_cast<int16_t>(u16()); }
    void fill(void *pv, size_t z) {
        auto *b = static_cast<uint8_t *>(pv);
        for (size_t i = 0; i < z; ++i) b[i] = static_cast<uint8_t>(u8());
    }
};

}  // namespace tvmw::fuzz

#endif
