// Order-1 Huffman decoder and the soundness check of its tables.
//
// Every step of a walk is bounded twice: a pair must lie inside the table, and
// a walk longer than a tree can hold without repeating a pair is refused, so
// neither a corrupt table nor a corrupt source can make the decoder read
// outside its table or spin.
#include <array>

#include "compress/huffman_internal.h"
#include "x_cl.h"

namespace tvmw::cl {
namespace {

uint32_t tree_offset(const uint8_t *pui1_table, uint32_t ui4_context) {
    return static_cast<uint32_t>(pui1_table[2 * ui4_context]) << 8 | pui1_table[2 * ui4_context + 1];
}

// Bits of the source, most significant first.
class BitReader {
public:
    enum Result { kOk, kEnd, kFail };

    BitReader(const uint8_t *pui1_src, size_t z_len) : src_(pui1_src), len_(z_len) {}

    bool at_end() const { return byte_ >= len_; }

    Result read(uint32_t ui4_bits, uint32_t *pui4_value) {
        if (ui4_bits == 0 || ui4_bits > 8) return kFail;
        // With two bytes left there are at least 9 bits, enough for any request.
        size_t z_bytes_left = len_ - byte_;
        if (z_bytes_left == 0 || (z_bytes_left == 1 && ui4_bits > 8 - bit_)) return kEnd;
        uint32_t v = 0;
        for (uint32_t i = 0; i < ui4_bits; ++i) {
            v = v << 1 | ((src_[byte_] >> (7 - bit_)) & 1u);
            if (++bit_ == 8) {
                bit_ = 0;
                ++byte_;
            }
        }
        *pui4_value = v;
        return kOk;
    }

private:
    const uint8_t *src_;
    size_t len_;
    size_t byte_ = 0;
    uint32_t bit_ = 0;
};

// Walks one tree to a leaf; the leaf's character goes to *pui4_char.
BitReader::Result walk(const uint8_t *pui1_table, size_t z_size, uint32_t ui4_context, BitReader *pt_bits,
                       uint32_t *pui4_char) {
    size_t z_tree = tree_offset(pui1_table, ui4_context);
    uint32_t ui4_node = 0;
    for (uint32_t ui4_step = 0; ui4_step < kHmMaxNodes; ++ui4_step) {
        size_t z_pair = z_tree + 2 * size_t{ui4_node};
        if (z_pair + 2 > z_size) return BitReader::kFail;
        uint32_t ui4_bit = 0;
        BitReader::Result r = pt_bits->read(1, &ui4_bit);
        if (r != BitReader::kOk) return r;
        uint8_t ui1_byte = pui1_table[z_pair + ui4_bit];
        if (ui1_byte & kHmLeafBit) {
            *pui4_char = ui1_byte & 0x7Fu;
            return BitReader::kOk;
        }
        ui4_node = ui1_byte;
    }
    return BitReader::kFail;
}

}  // namespace

HmTableFault huffman_table_check(const uint8_t *pui1_table, size_t z_size, uint32_t *pui4_context) {
    if (pui1_table == nullptr || z_size < kHmOffsetArea + 2) return HmTableFault::kTooSmall;
    for (uint32_t c = 0; c < kHmContexts; ++c) {
        if (pui4_context != nullptr) *pui4_context = c;
        size_t z_tree = tree_offset(pui1_table, c);
        if (z_tree < kHmOffsetArea || z_tree + 2 > z_size) return HmTableFault::kOffsetOutside;
        // Depth-first over the pairs reachable from pair 0: a pair met again
        // while it is still on the path is a cycle. Pairs shared between
        // branches (or, as in the DVB-T tables, between overlapping trees)
        // are fine.
        enum : uint8_t { kUnseen, kOnPath, kDone };
        std::array<uint8_t, kHmMaxNodes> aui1_state{};
        struct Frame {
            uint8_t ui1_node;
            uint8_t ui1_next_child;
        };
        std::array<Frame, kHmMaxNodes> at_stack{};
        size_t z_depth = 0;
        at_stack[z_depth++] = Frame{0, 0};
        aui1_state[0] = kOnPath;
        while (z_depth > 0) {
            Frame &f = at_stack[z_depth - 1];
            if (f.ui1_next_child == 2) {
                aui1_state[f.ui1_node] = kDone;
                --z_depth;
                continue;
            }
            uint8_t ui1_byte = pui1_table[z_tree + 2 * size_t{f.ui1_node} + f.ui1_next_child++];
            if (ui1_byte & kHmLeafBit) continue;
            if (z_tree + 2 * size_t{ui1_byte} + 2 > z_size) return HmTableFault::kNodeOutside;
            if (aui1_state[ui1_byte] == kOnPath) return HmTableFault::kCycle;
            if (aui1_state[ui1_byte] == kDone) continue;
            aui1_state[ui1_byte] = kOnPath;
            at_stack[z_depth++] = Frame{ui1_byte, 0};
        }
    }
    return HmTableFault::kOk;
}

const char *huffman_fault_text(HmTableFault e_fault) {
    switch (e_fault) {
    case HmTableFault::kOk: return "sound";
    case HmTableFault::kTooSmall: return "too small for the offsets";
    case HmTableFault::kOffsetOutside: return "tree offset outside the trees' area";
    case HmTableFault::kNodeOutside: return "node pair past the end of the table";
    case HmTableFault::kCycle: return "a walk comes back to a node it passed";
    }
    return "?";
}

int32_t huffman_decode(const uint8_t *pui1_table, size_t z_table_size, const uint8_t *pui1_src, size_t z_src_len,
                       uint8_t *pui1_dest, size_t z_skip, size_t *pz_len) {
    if (pui1_table == nullptr || z_table_size < kHmOffsetArea || pui1_src == nullptr || pz_len == nullptr ||
        z_src_len == 0 || (pui1_dest == nullptr && *pz_len != 0)) {
        return CLR_INV_ARG;
    }
    // Strings are often stored with a terminating zero byte.
    if (pui1_src[z_src_len - 1] == 0) --z_src_len;
    const size_t z_cap = pui1_dest != nullptr ? *pz_len : 0;

    BitReader t_bits(pui1_src, z_src_len);
    size_t z_count = 0;
    uint32_t ui4_context = 0;
    while (!t_bits.at_end()) {
        uint32_t ui4_char = 0;
        BitReader::Result r = BitReader::kOk;
        if (ui4_context < kHmContexts) {
            r = walk(pui1_table, z_table_size, ui4_context, &t_bits, &ui4_char);
            if (r == BitReader::kOk && ui4_char == kHmEscape) r = t_bits.read(8, &ui4_char);
        } else {
            // After a literal with bit 7 set there is no tree: literals follow.
            r = t_bits.read(8, &ui4_char);
        }
        if (r == BitReader::kEnd) break;  // the source ends inside a character
        if (r == BitReader::kFail) return CLR_INV_ARG;
        if (pui1_dest != nullptr && z_count >= z_skip && z_count - z_skip < z_cap) {
            pui1_dest[z_count - z_skip] = static_cast<uint8_t>(ui4_char);
        }
        ++z_count;
        ui4_context = ui4_char;
    }
    if (pui1_dest != nullptr && z_count >= z_skip && z_count - z_skip < z_cap) {
        pui1_dest[z_count - z_skip] = 0;
    }
    size_t z_out = (z_count == 0 || z_skip > z_count) ? 0 : z_count - z_skip + 2;
    *pz_len = z_out;
    return pui1_dest != nullptr && z_cap < z_out ? kHmDestTooSmall : CLR_OK;
}

}  // namespace tvmw::cl
