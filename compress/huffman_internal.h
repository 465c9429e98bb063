// Order-1 Huffman decoding of programme-guide text, apart from the engine
// registry so that tests, the fuzz target and the build-time table check use
// it directly.
#ifndef TVMW_COMPRESS_HUFFMAN_INTERNAL_H
#define TVMW_COMPRESS_HUFFMAN_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace tvmw::cl {

// Table layout: 128 big-endian 16-bit offsets (one per previous character),
// then trees of node pairs; byte 0 of a pair is taken on a 0 bit, byte 1 on a
// 1 bit. A byte with bit 7 set is a leaf (character = byte & 0x7F), else the
// index of the next pair of the same tree (at tree offset + 2 * index).
constexpr size_t kHmOffsetArea = 256;
constexpr uint32_t kHmContexts = 128;
constexpr uint8_t kHmLeafBit = 0x80;
constexpr uint8_t kHmEscape = 0x1B;
// A node index has 7 bits, so a tree spans at most 128 pairs from its offset
// and a walk without a repeated pair is at most 128 steps long.
constexpr uint32_t kHmMaxNodes = 128;

// Why a table was refused (kOk: it is sound).
enum class HmTableFault {
    kOk,
    kTooSmall,       // not even the offsets and one pair
    kOffsetOutside,  // a tree offset in the offset area or past the end
    kNodeOutside,    // a reachable pair lies past the table's end
    kCycle,          // a walk can come back to a pair it passed
};

// Checks that every walk through every tree stays inside the table and ends
// at a leaf. On failure *pui4_context names the offending tree.
HmTableFault huffman_table_check(const uint8_t *pui1_table, size_t z_size, uint32_t *pui4_context = nullptr);

const char *huffman_fault_text(HmTableFault e_fault);

// Answer when the destination was smaller than the reported length.
constexpr int32_t kHmDestTooSmall = -1;

// Decodes a source with a table already known to be sound (the decoder still
// bounds every step and answers CLR_INV_ARG when a step leaves the table).
// pui1_dest may be NULL to measure only; then *pz_len must be 0 on entry.
// Otherwise *pz_len is the capacity. On return *pz_len is the number of
// characters after the skipped ones plus 2 (0 when none), and the answer is
// CLR_OK, kHmDestTooSmall or CLR_INV_ARG.
int32_t huffman_decode(const uint8_t *pui1_table, size_t z_table_size, const uint8_t *pui1_src, size_t z_src_len,
                       uint8_t *pui1_dest, size_t z_skip, size_t *pz_len);

}  // namespace tvmw::cl

#endif  // TVMW_COMPRESS_HUFFMAN_INTERNAL_H
