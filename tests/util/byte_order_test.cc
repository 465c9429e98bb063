// Byte-order conversion: "big" reverses each value, "little" copies, on a
// little-endian set.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "x_util.h"

namespace {

using Convert = int32_t (*)(const void *, size_t, void *);

// One row per value width: bytes is the size of one value, and the count the converters take is in
// values, not bytes, so a buffer needs count * bytes bytes.
struct Width {
    const char *name;
    size_t bytes;
    Convert big;
    Convert little;
};

const Width kWidths[] = {
    {"16", 2, x_end_cnvt_big_16, x_end_cnvt_little_16},
    {"32", 4, x_end_cnvt_big_32, x_end_cnvt_little_32},
    {"64", 8, x_end_cnvt_big_64, x_end_cnvt_little_64},
};

// Mirrors each group of w bytes by index: with w = 4 and i = 5 the group starts at 4 and the byte
// comes from 4 + (3 - 1) = 6. The input size must be a multiple of w, or the last group would read
// past its end.
std::vector<uint8_t> reversed_each(const std::vector<uint8_t> &in, size_t w) {
    std::vector<uint8_t> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = in[(i / w) * w + (w - 1 - i % w)];
    return out;
}

TEST(ByteOrder, BigInPlaceSwapsEachValue) {
    uint32_t v = 0x11223344u;
    EXPECT_EQ(x_end_cnvt_big_32(&v, 1, nullptr), 0);
    EXPECT_EQ(v, 0x44332211u);

    uint16_t a16[2] = {0x1234, 0xABCD};
    EXPECT_EQ(x_end_cnvt_big_16(a16, 2, nullptr), 0);
    EXPECT_EQ(a16[0], 0x3412);
    EXPECT_EQ(a16[1], 0xCDAB);

    uint64_t v64 = 0x0102030405060708ull;
    EXPECT_EQ(x_end_cnvt_big_64(&v64, 1, nullptr), 0);
    EXPECT_EQ(v64, __builtin_bswap64(0x0102030405060708ull));
}

TEST(ByteOrder, EveryWidthToDestinationAndInPlace) {
    std::mt19937 rng(64);
    for (const Width &w : kWidths) {
        for (size_t count : {1u, 2u, 7u, 64u}) {
            std::vector<uint8_t> src(count * w.bytes);
            for (auto &b : src) b = static_cast<uint8_t>(rng());
            const auto want = reversed_each(src, w.bytes);

            // The 0xEE filling differs from nearly all random source bytes, so a value left
            // unwritten shows up in the comparison.
            std::vector<uint8_t> dst(src.size(), 0xEE);
            const auto src_before = src;
            EXPECT_EQ(w.big(src.data(), count, dst.data()), 0) << w.name;
            EXPECT_EQ(dst, want) << w.name << " to destination";
            EXPECT_EQ(src, src_before) << w.name << " source left alone";

            // From here on src holds the reversed bytes. The little checks below therefore compare
            // against that state, and their order after this call matters.
            EXPECT_EQ(w.big(src.data(), count, nullptr), 0) << w.name;
            EXPECT_EQ(src, want) << w.name << " in place";

            std::vector<uint8_t> copy(src.size(), 0xEE);
            EXPECT_EQ(w.little(src.data(), count, copy.data()), 0) << w.name;
            EXPECT_EQ(copy, src) << w.name << " little copies";
            EXPECT_EQ(w.little(src.data(), count, src.data()), 0) << w.name;
            EXPECT_EQ(src, want) << w.name << " little onto itself";
        }
    }
}

TEST(ByteOrder, BadArgumentsAndNullDestination) {
    // Eight bytes hold one value of the widest row, so the same buffer serves all three widths.
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> before(buf, buf + 8);
    for (const Width &w : kWidths) {
        EXPECT_EQ(w.big(buf, 0, nullptr), -1) << w.name << " count 0";
        EXPECT_EQ(w.big(nullptr, 1, buf), -1) << w.name << " NULL source";
        EXPECT_EQ(w.little(buf, 0, buf), -1) << w.name << " count 0";
        EXPECT_EQ(w.little(nullptr, 1, buf), -1) << w.name << " NULL source";
        // A NULL destination means "in place" to the big converters, but here the call succeeds
        // and the buffer must stay as it was.
        EXPECT_EQ(w.little(buf, 1, nullptr), 0) << w.name << " NULL destination does nothing";
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), before) << w.name;
    }
    EXPECT_EQ(x_sys_end_is_big(), 0);
}

}  // namespace
