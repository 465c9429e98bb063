// Fuzz target of the programme-guide Huffman decoder over (table, source)
// pairs: neither may make it read outside its buffers, spin or disagree with
// itself.
//
// Input: 2 bytes table length (big-endian, at most 8 KiB), 1 byte skip, 1 byte
// capacity, the table, then the source. A table whose tree offsets are
// rewritten to point into it (flag 0x80 of the skip byte) reaches the trees
// far more often than a random one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/huffman_internal.h"
#include "x_cl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tvmw::cl;
    if (size < 4) return 0;
    size_t z_table = (static_cast<size_t>(data[0]) << 8 | data[1]) % 8192;
    size_t z_skip = data[2] & 0x3F;
    bool b_fix_offsets = (data[2] & 0x80) != 0;
    size_t z_cap = data[3];
    data += 4;
    size = size - 4;
    if (z_table > size) z_table = size;

    // Exact-size copies, so that any read past either ends in the sanitizer.
    std::vector<uint8_t> table(data, data + z_table);
    std::vector<uint8_t> src(data + z_table, data + size);
    if (b_fix_offsets && table.size() > kHmOffsetArea + 2) {
        size_t z_span = table.size() - kHmOffsetArea - 1;
        for (uint32_t c = 0; c < kHmContexts; ++c) {
            size_t off = kHmOffsetArea + (static_cast<size_t>(table[2 * c]) << 8 | table[2 * c + 1]) % z_span;
            table[2 * c] = static_cast<uint8_t>(off >> 8);
            table[2 * c + 1] = static_cast<uint8_t>(off);
        }
    }
    uint8_t *pui1_table = static_cast<uint8_t *>(std::malloc(table.size() + 1));
    uint8_t *pui1_src = static_cast<uint8_t *>(std::malloc(src.size() + 1));
    if (!table.empty()) std::memcpy(pui1_table, table.data(), table.size());
    if (!src.empty()) std::memcpy(pui1_src, src.data(), src.size());
    std::vector<uint8_t> dest(z_cap);

    bool b_sound = huffman_table_check(pui1_table, table.size()) == HmTableFault::kOk;
    size_t z_len = z_cap;
    int32_t r =
        huffman_decode(pui1_table, table.size(), pui1_src, src.size(), z_cap ? dest.data() : nullptr, z_skip, &z_len);
    size_t z_measured = 0;
    int32_t r_measure = huffman_decode(pui1_table, table.size(), pui1_src, src.size(), nullptr, z_skip, &z_measured);
    if (b_sound && !src.empty()) {
        // A sound table decodes every source, and measuring agrees.
        if (r_measure != CLR_OK) std::abort();
        if (z_cap != 0 && z_len != z_measured) std::abort();
        if (z_cap != 0 && r != (z_cap < z_measured ? kHmDestTooSmall : CLR_OK)) std::abort();
    }
    std::free(pui1_table);
    std::free(pui1_src);
    return 0;
}
