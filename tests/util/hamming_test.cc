// Teletext Hamming 24/18 decoders and Hamming 8/4 tables against encoders and
// a decoder written here from the teletext standard's parity equations.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "x_util.h"

namespace {

using Decoder = int32_t (*)(const uint8_t *, uint8_t *);

uint8_t reverse(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r = static_cast<uint8_t>(r | (0x80u >> i));
    return r;
}

// How each variant receives a byte sent in transmission order.
struct Variant {
    const char *name;
    Decoder decode;
    bool reversed;
    bool inverted;
    const uint8_t *cd[3];
    const uint8_t *remap[4];
    const uint8_t *h84;
    const uint8_t *h84_ner;

    uint8_t received(uint8_t tx) const {
        uint8_t b = reversed ? reverse(tx) : tx;
        return inverted ? static_cast<uint8_t>(~b) : b;
    }
};

#define VARIANT(v, rev, inv)                                                                                        \
    Variant {                                                                                                       \
#v, x_##v##_hamming_2418_decoding_fmt1, rev, inv,                                                           \
            {g_aui1_##v##_2418_cd_tbl_1, g_aui1_##v##_2418_cd_tbl_2, g_aui1_##v##_2418_cd_tbl_3 },                  \
             {g_aui1_##v##_2418_remap_1_tbl_11, g_aui1_##v##_2418_remap_1_tbl_21, g_aui1_##v##_2418_remap_1_tbl_22, \
              g_aui1_##v##_2418_remap_1_tbl_33 },                                                                   \
              g_aui1_##v##_hamming_84_tbl, g_aui1_##v##_hamming_84_ner_tbl                                          \
    }

const Variant kVariants[] = {
    VARIANT(lsb, false, false),
    VARIANT(msb, true, false),
    VARIANT(inv_lsb, false, true),
    VARIANT(inv_msb, true, true),
};
#undef VARIANT

// ---- Hamming 24/18 encoder ------------------------------------------------
// Data D1..D18 in bits 0..17 of `data`. Each protection bit makes its group
// (itself and the data bits listed) odd; P6 makes the whole word odd.
uint32_t parity_of(uint32_t data, std::initializer_list<int> d_numbers) {
    uint32_t p = 0;
    for (int d : d_numbers) p ^= (data >> (d - 1)) & 1u;
    return p;
}

uint32_t encode_2418(uint32_t data) {
    const uint32_t p1 = 1u ^ parity_of(data, {1, 2, 4, 5, 7, 9, 11, 12, 14, 16, 18});
    const uint32_t p2 = 1u ^ parity_of(data, {1, 3, 4, 6, 7, 10, 11, 13, 14, 17, 18});
    const uint32_t p3 = 1u ^ parity_of(data, {2, 3, 4, 8, 9, 10, 11, 15, 16, 17, 18});
    const uint32_t p4 = 1u ^ parity_of(data, {5, 6, 7, 8, 9, 10, 11});
    const uint32_t p5 = 1u ^ parity_of(data, {12, 13, 14, 15, 16, 17, 18});
    auto d = [data](int n) { return (data >> (n - 1)) & 1u; };
    // Transmission order: P1 P2 D1 P3 D2 D3 D4 P4 D5..D11 P5 D12..D18 P6.
    uint32_t w = p1 | p2 << 1 | d(1) << 2 | p3 << 3 | d(2) << 4 | d(3) << 5 | d(4) << 6 | p4 << 7;
    for (int n = 5; n <= 11; ++n) w |= d(n) << (8 + n - 5);
    w |= p5 << 15;
    for (int n = 12; n <= 18; ++n) w |= d(n) << (16 + n - 12);
    uint32_t ones = 0;
    for (uint32_t v = w; v != 0; v &= v - 1) ++ones;
    w |= ((ones & 1u) ^ 1u) << 23;
    return w;
}

std::array<uint8_t, 3> fields(uint32_t data) {
    return {static_cast<uint8_t>(data & 0x3F), static_cast<uint8_t>((data >> 6) & 0x1F),
            static_cast<uint8_t>((data >> 11) & 0x7F)};
}

int32_t decode(const Variant &v, uint32_t word, std::array<uint8_t, 3> &out) {
    const uint8_t in[3] = {v.received(static_cast<uint8_t>(word)), v.received(static_cast<uint8_t>(word >> 8)),
                           v.received(static_cast<uint8_t>(word >> 16))};
    out = {0x55, 0x55, 0x55};
    return v.decode(in, out.data());
}

constexpr uint32_t kDataValues = 1u << 18;

TEST(Hamming2418, EncoderMatchesKnownWords) {
    // Data 0 needs every protection bit set except P6 (23 ones less 5 ones).
    EXPECT_EQ(encode_2418(0), 0x00808Bu);
    for (uint32_t data : {0u, 1u, 0x3FFFFu, 0x2A5A5u}) {
        uint32_t ones = 0;
        for (uint32_t v = encode_2418(data); v != 0; v &= v - 1) ++ones;
        EXPECT_EQ(ones & 1u, 1u) << "odd parity over the word, data " << data;
    }
}

TEST(Hamming2418, EveryValidWordDecodesWithoutError) {
    for (const Variant &v : kVariants) {
        uint32_t failures = 0;
        for (uint32_t data = 0; data < kDataValues && failures < 5; ++data) {
            std::array<uint8_t, 3> out;
            const int32_t r = decode(v, encode_2418(data), out);
            if (r != 0 || out != fields(data)) {
                ++failures;
                ADD_FAILURE() << v.name << " data 0x" << std::hex << data << " result " << r;
            }
        }
    }
}

// Data values whose words between them show every value that each byte of a
// word takes, and a spread across the range besides. The decoders read each
// received byte through tables of their own, so flipping every bit of these
// words reaches every table entry a single flip can reach.
std::vector<uint32_t> covering_data() {
    std::vector<uint32_t> picked;
    std::array<std::array<bool, 256>, 3> seen{};
    for (uint32_t data = 0; data < kDataValues; ++data) {
        const uint32_t word = encode_2418(data);
        bool fresh = data % 61 == 0;
        for (int k = 0; k < 3; ++k) {
            const uint8_t byte = static_cast<uint8_t>(word >> (8 * k));
            if (!seen[k][byte]) fresh = seen[k][byte] = true;
        }
        if (fresh) picked.push_back(data);
    }
    return picked;
}

TEST(Hamming2418, EverySingleBitFlipIsCorrected) {
    const std::vector<uint32_t> data_values = covering_data();
    for (const Variant &v : kVariants) {
        uint32_t failures = 0;
        for (uint32_t data : data_values) {
            if (failures >= 5) break;
            const uint32_t word = encode_2418(data);
            for (int bit = 0; bit < 24; ++bit) {
                std::array<uint8_t, 3> out;
                const int32_t r = decode(v, word ^ (1u << bit), out);
                if (r != 0 || out != fields(data)) {
                    ++failures;
                    ADD_FAILURE() << v.name << " data 0x" << std::hex << data << " bit " << std::dec << bit + 1;
                }
            }
        }
    }
}

TEST(Hamming2418, EveryDoubleBitFlipIsRejected) {
    // All 276 pairs of positions, over data values spread across the range.
    for (const Variant &v : kVariants) {
        uint32_t failures = 0;
        for (uint32_t data = 0; data < kDataValues && failures < 5; data += 61) {
            const uint32_t word = encode_2418(data ^ (data >> 7));
            for (int a = 0; a < 24; ++a) {
                for (int b = a + 1; b < 24; ++b) {
                    std::array<uint8_t, 3> out;
                    const int32_t r = decode(v, word ^ (1u << a) ^ (1u << b), out);
                    if (r != 1 || out != std::array<uint8_t, 3>{0x80, 0x80, 0x80}) {
                        ++failures;
                        ADD_FAILURE() << v.name << " bits " << a + 1 << "," << b + 1;
                    }
                }
            }
        }
    }
}

TEST(Hamming2418, TablesOfAVariantAreTheTransmissionOrderTablesReindexed) {
    const Variant &lsb = kVariants[0];
    for (const Variant &v : kVariants) {
        for (uint32_t i = 0; i < 256; ++i) {
            const auto b = static_cast<uint8_t>(i);
            // The byte v receives for transmitted byte b.
            const uint8_t r = v.received(b);
            for (int t = 0; t < 3; ++t) ASSERT_EQ(v.cd[t][r], lsb.cd[t][b]) << v.name << " cd " << t + 1;
            for (int t = 0; t < 4; ++t) ASSERT_EQ(v.remap[t][r], lsb.remap[t][b]) << v.name << " remap " << t;
            ASSERT_EQ(v.h84[r], lsb.h84[b]) << v.name;
            ASSERT_EQ(v.h84_ner[r], lsb.h84_ner[b]) << v.name;
        }
    }
}

TEST(Hamming2418, CheckEntriesHoldParityAndPositions) {
    struct Case {
        const char *name;
        int table;
        uint8_t byte, want;
    } cases[] = {
        {"no bit set", 0, 0x00, 0x00},
        {"P1 alone: position 1, odd", 0, 0x01, 0x21},
        {"P1 and P2: positions 1^2, even", 0, 0x03, 0x03},
        {"D5 alone: position 9", 1, 0x01, 0x29},
        {"D18 alone: position 23", 2, 0x40, 0x37},
        {"P6 alone: parity only", 2, 0x80, 0x20},
        {"D18 and P6", 2, 0xC0, 0x17},
    };
    for (const auto &c : cases) EXPECT_EQ(kVariants[0].cd[c.table][c.byte], c.want) << c.name;
}

TEST(Hamming2418, NullArgumentsAreUncorrectable) {
    uint8_t in[3] = {0x8B, 0x80, 0x00};
    uint8_t out[3];
    for (const Variant &v : kVariants) {
        EXPECT_EQ(v.decode(nullptr, out), 1) << v.name;
        EXPECT_EQ(v.decode(in, nullptr), 1) << v.name;
    }
}

// ---- Hamming 8/4 ----------------------------------------------------------
// The code words of the data nibbles 0..15 in transmission order.
constexpr uint8_t kCode84[16] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                 0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};

// The standard's decoding: tests A, B, C over P1 D1 P2 D2 P3 D3 P4 D4 and D
// over all eight bits, each 1 when its parity is odd.
struct Decoded84 {
    uint8_t nibble;
    bool corrected;
    bool rejected;
};

Decoded84 decode_84_by_tests(uint8_t b) {
    auto bit = [b](int n) { return (b >> (n - 1)) & 1u; };  // b1..b8
    const uint32_t a = bit(1) ^ bit(2) ^ bit(6) ^ bit(8);
    const uint32_t bb = bit(2) ^ bit(3) ^ bit(4) ^ bit(8);
    const uint32_t c = bit(2) ^ bit(4) ^ bit(5) ^ bit(6);
    uint32_t d = 0;
    for (int n = 1; n <= 8; ++n) d ^= bit(n);
    const bool abc_ok = a && bb && c;
    if (!abc_ok && d) return {0, false, true};  // two errors
    uint8_t fixed = b;
    bool corrected = false;
    if (!d) {
        corrected = true;
        // The one bit that belongs to exactly the failing tests (b7, P4,
        // belongs to none of A, B, C).
        const uint32_t failing = (!a) | (!bb) << 1 | (!c) << 2;
        constexpr int kBitOfFailing[8] = {7, 1, 3, 8, 5, 6, 4, 2};
        fixed = static_cast<uint8_t>(b ^ (1u << (kBitOfFailing[failing] - 1)));
    }
    auto fb = [fixed](int n) { return (fixed >> (n - 1)) & 1u; };
    return {static_cast<uint8_t>(fb(2) | fb(4) << 1 | fb(6) << 2 | fb(8) << 3), corrected, false};
}

TEST(Hamming84, CodeWordsPassEveryTest) {
    for (uint8_t n = 0; n < 16; ++n) {
        const Decoded84 d = decode_84_by_tests(kCode84[n]);
        EXPECT_FALSE(d.rejected || d.corrected) << int(n);
        EXPECT_EQ(d.nibble, n);
    }
}

TEST(Hamming84, AllBytesMatchTheStandardsDecoding) {
    for (const Variant &v : kVariants) {
        for (uint32_t i = 0; i < 256; ++i) {
            const auto tx = static_cast<uint8_t>(i);
            const Decoded84 d = decode_84_by_tests(tx);
            const uint8_t plain = d.rejected ? 0x80 : d.nibble;
            const uint8_t ner = d.rejected ? 0x80 : static_cast<uint8_t>(d.nibble | (d.corrected ? 0x10 : 0));
            ASSERT_EQ(v.h84[v.received(tx)], plain) << v.name << " byte 0x" << std::hex << i;
            ASSERT_EQ(v.h84_ner[v.received(tx)], ner) << v.name << " byte 0x" << std::hex << i;
        }
    }
}

TEST(Hamming84, FlipsOfCodeWords) {
    for (uint8_t n = 0; n < 16; ++n) {
        EXPECT_EQ(g_aui1_lsb_hamming_84_ner_tbl[kCode84[n]], n);
        for (int a = 0; a < 8; ++a) {
            const auto one = static_cast<uint8_t>(kCode84[n] ^ (1u << a));
            EXPECT_EQ(g_aui1_lsb_hamming_84_tbl[one], n) << "bit " << a;
            EXPECT_EQ(g_aui1_lsb_hamming_84_ner_tbl[one], n | 0x10) << "bit " << a;
            for (int b = a + 1; b < 8; ++b) {
                const auto two = static_cast<uint8_t>(one ^ (1u << b));
                EXPECT_EQ(g_aui1_lsb_hamming_84_tbl[two], 0x80) << "bits " << a << "," << b;
                EXPECT_EQ(g_aui1_lsb_hamming_84_ner_tbl[two], 0x80) << "bits " << a << "," << b;
            }
        }
    }
}

}  // namespace
