// CRC-16 (ARC/MODBUS family, nibble table) and CRC-32/MPEG-2 against the
// catalogue check values, bit-at-a-time references and real PSI sections.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "x_util.h"

namespace {

// Each generator is run through two entry points, x_ and c_, on fixed rows, and the x_ one again
// on random data against slow one-bit-per-step models in this file. The models do not copy the
// special answers for empty input, so those are pinned by rows of their own and the random test
// keeps its lengths above 0. The last part builds program association sections with the 32-bit
// generator and checks that running it over a finished section gives 0. The digits below have no
// terminating zero, so sizeof is the 9 bytes the check values are defined on.
const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Bit-serial references, written straight from the polynomials.
uint16_t crc16_bitwise(const uint8_t *p, size_t n, uint16_t crc) {
    // Least significant bit first: the byte enters at the low end and the register shifts right.
    // For '1' (0x31) from 0 the eight steps end at 0xD4C1.
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// Most significant bit first, the mirror of the 16-bit model: the byte enters at the top and the
// register shifts left. Nothing is inverted at the end, so the result can be passed back in as the
// initial value of the next piece.
uint32_t crc32_mpeg2_bitwise(const uint8_t *p, size_t n, uint32_t crc) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// One row: the input, the initial value and the CRC both entry points give.
template <typename T>
struct CrcCase {
    const char *name;
    const uint8_t *data;
    size_t len;
    T init, want;
};

// T comes from the rows and from both function pointers, so 16-bit rows cannot be paired with
// 32-bit generators by mistake.
template <typename T, size_t N>
void expect_rows(const CrcCase<T> (&cases)[N], T (*x_gen)(const uint8_t *, size_t, T),
                 T (*c_gen)(const uint8_t *, size_t, T)) {
    for (const auto &c : cases) {
        EXPECT_EQ(x_gen(c.data, c.len, c.init), c.want) << c.name;
        EXPECT_EQ(c_gen(c.data, c.len, c.init), c.want) << c.name;
    }
}

// Empty or NULL input answers 0xFFFF whatever the initial value, unlike the 32-bit generator,
// which hands the initial value back.
TEST(Crc16, CheckValuesAndEmptyInput) {
    const CrcCase<uint16_t> cases[] = {
        {"ARC check value", kDigits, sizeof kDigits, 0x0000, 0xBB3D},
        {"MODBUS check value", kDigits, sizeof kDigits, 0xFFFF, 0x4B37},
        {"NULL data answers 0xFFFF", nullptr, 9, 0x0000, 0xFFFF},
        {"NULL data ignores the initial value", nullptr, 9, 0x1234, 0xFFFF},
        {"length 0 answers 0xFFFF", kDigits, 0, 0x1234, 0xFFFF},
        {"one byte", kDigits, 1, 0x0000, crc16_bitwise(kDigits, 1, 0)},
    };
    expect_rows(cases, x_crc16_gen, c_crc16_gen);
}

// An entry is its own index put through four bit steps, half a byte. Index 1 goes 0xA001, 0xF001,
// 0xD801 and ends at 0xCC01.
TEST(Crc16, NibbleTableIsThatOfTheReflectedPolynomial) {
    for (uint16_t i = 0; i < 16; ++i) {
        uint16_t crc = i;
        for (int b = 0; b < 4; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        EXPECT_EQ(aui2_crc_16_tbl[i], crc) << "entry " << i;
    }
}

TEST(Crc32, CheckValuesAndEmptyInput) {
    const CrcCase<uint32_t> cases[] = {
        {"MPEG-2 check value", kDigits, sizeof kDigits, 0xFFFFFFFFu, 0x0376E6E7u},
        {"length 0 answers the initial value", kDigits, 0, 0x12345678u, 0x12345678u},
        {"NULL data answers the initial value", nullptr, 4, 0xCAFEF00Du, 0xCAFEF00Du},
        {"no final exclusive or: zero stays zero", reinterpret_cast<const uint8_t *>("\0\0\0"), 3, 0, 0},
    };
    expect_rows(cases, x_crc32_gen, c_crc32_gen);
    // zlib's CRC-32 of the digits is 0xCBF43926; this one must differ.
    EXPECT_NE(x_crc32_gen(kDigits, sizeof kDigits, 0xFFFFFFFFu) ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(CrcReference, RandomDataMatchesBitSerialReference) {
    std::mt19937 rng(2418);
    std::vector<uint8_t> buf(1024);
    for (int round = 0; round < 200; ++round) {
        // At least one byte: for length 0 the 16-bit generator answers 0xFFFF while the model
        // returns the initial value.
        const size_t len = 1 + rng() % buf.size();
        for (size_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(rng());
        const auto i16 = static_cast<uint16_t>(rng());
        const uint32_t i32 = rng();
        ASSERT_EQ(x_crc16_gen(buf.data(), len, i16), crc16_bitwise(buf.data(), len, i16)) << "len " << len;
        ASSERT_EQ(x_crc32_gen(buf.data(), len, i32), crc32_mpeg2_bitwise(buf.data(), len, i32)) << "len " << len;
        // Chaining two pieces through the initial value equals one pass.
        const size_t cut = rng() % len;
        // A cut of 0 would make the first piece empty, and the 16-bit chain would then go on from
        // 0xFFFF instead of i16. As cut is below len, the second piece has at least one byte too.
        if (cut > 0) {
            EXPECT_EQ(x_crc32_gen(buf.data() + cut, len - cut, x_crc32_gen(buf.data(), cut, i32)),
                      x_crc32_gen(buf.data(), len, i32));
            EXPECT_EQ(x_crc16_gen(buf.data() + cut, len - cut, x_crc16_gen(buf.data(), cut, i16)),
                      x_crc16_gen(buf.data(), len, i16));
        }
    }
}

// A PSI section carries the CRC-32/MPEG-2 of everything before it, most
// significant byte first; the CRC over the whole section is then 0.
std::vector<uint8_t> pat_section(uint16_t ts_id, uint8_t version,
                                 const std::vector<std::pair<uint16_t, uint16_t>> &programs) {
    std::vector<uint8_t> s;
    // Counts what follows the length field: 5 header bytes, 4 per programme and the 4 of the CRC.
    // One programme gives 13 (0x0D), and 16 bytes in all with the 3 before it.
    const size_t section_length = 5 + 4 * programs.size() + 4;
    s.push_back(0x00);  // table_id: program association
    s.push_back(static_cast<uint8_t>(0xB0 | (section_length >> 8)));
    s.push_back(static_cast<uint8_t>(section_length));
    s.push_back(static_cast<uint8_t>(ts_id >> 8));
    s.push_back(static_cast<uint8_t>(ts_id));
    // The version has five bits here: 7 gives 0xC1 | 0x0E = 0xCF. A value above 31 would run into
    // the fixed top bits.
    s.push_back(static_cast<uint8_t>(0xC1 | (version << 1)));  // current_next_indicator set
    s.push_back(0x00);                                         // section_number
    s.push_back(0x00);                                         // last_section_number
    for (const auto &[program, pid] : programs) {
        s.push_back(static_cast<uint8_t>(program >> 8));
        s.push_back(static_cast<uint8_t>(program));
        // A PID has 13 bits under three reserved ones: 0x1000 gives 0xF0, 0x00.
        s.push_back(static_cast<uint8_t>(0xE0 | (pid >> 8)));
        s.push_back(static_cast<uint8_t>(pid));
    }
    // Taken before the CRC bytes are appended, since it covers just what precedes them.
    const uint32_t crc = x_crc32_gen(s.data(), s.size(), 0xFFFFFFFFu);
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<uint8_t>(crc >> shift));
    return s;
}

TEST(Crc32, PsiSectionWithItsCrcLeavesResidueZero) {
    // The PAT of a common multiplexer: one programme, PMT on PID 0x1000.
    const std::vector<uint8_t> known = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                        0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};
    EXPECT_EQ(pat_section(0x0001, 0, {{0x0001, 0x1000}}), known);
    EXPECT_EQ(x_crc32_gen(known.data(), known.size(), 0xFFFFFFFFu), 0u);

    const auto built = pat_section(0x2A17, 7, {{0x0000, 0x0010}, {0x0101, 0x0100}, {0x0102, 0x0200}});
    EXPECT_EQ(x_crc32_gen(built.data(), built.size(), 0xFFFFFFFFu), 0u);
    auto damaged = built;
    // Flips one bit in the low byte of the first programme number. A CRC detects any single-bit
    // error, so the result cannot be 0 by chance.
    damaged[9] ^= 0x04;
    EXPECT_NE(x_crc32_gen(damaged.data(), damaged.size(), 0xFFFFFFFFu), 0u);
}

}  // namespace
