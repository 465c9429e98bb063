// Memory functions: NULL answers, unsigned byte order, the value rule of the
// byte searches, and the fatal stop on a NULL destination.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "dbg/dbg_output.h"
#include "x_clib.h"

namespace {

TEST(MemCmp, Cases) {
    const uint8_t hi[] = {0x80}, lo[] = {0x7F};
    struct Case {
        const char *name;
        const void *a, *b;
        size_t n;
        int32_t want;
    } cases[] = {
        {"n 0 is equal even against NULL", "abc", nullptr, 0, 0}, {"NULL and NULL are equal", nullptr, nullptr, 3, 0},
        {"NULL left sorts first", nullptr, "abc", 3, -1},         {"NULL right sorts first", "abc", nullptr, 3, 1},
        {"0x80 above 0x7F: bytes are unsigned", hi, lo, 1, 1},    {"0x7F below 0x80", lo, hi, 1, -1},
        {"first difference decides", "abz", "aca", 3, -1},        {"equal over n", "abcX", "abcY", 3, 0},
        {"difference after n ignored", "abcd", "abce", 3, 0},     {"embedded NUL does not stop", "a\0b", "a\0c", 3, -1},
    };
    // The result is compared as an exact -1, 0 or 1, not by its sign alone.
    for (const auto &c : cases) EXPECT_EQ(x_memcmp(c.a, c.b, c.n), c.want) << c.name;
}

TEST(MemCmp, SignMatchesLibcOnRandomBuffers) {
    // The fixed seed gives every run the same buffers.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        uint8_t a[16], b[16];
        for (int i = 0; i < 16; ++i) a[i] = b[i] = static_cast<uint8_t>(rng());
        // The buffers are equal but for at most one byte, and n runs from 0 to 16, so the
        // difference can also lie at or beyond n, where the answer has to be 0.
        b[rng() % 16] = static_cast<uint8_t>(rng());
        const size_t n = rng() % 17;
        const int ref = std::memcmp(a, b, n);
        // memcmp promises a sign but no particular value, so its result is reduced to -1, 0 or 1
        // first.
        EXPECT_EQ(x_memcmp(a, b, n), ref < 0 ? -1 : ref > 0 ? 1 : 0);
    }
}

TEST(MemChr, Cases) {
    const uint8_t buf[] = {'a', 0xFF, 'b', 'a', 0x00, 'c'};
    struct Case {
        const char *name;
        const void *p;
        // Wider than a byte, which two rows depend on: cut to a byte, -1 would be 0xFF and 0x161
        // would be 0x61, 'a', and both would be found.
        int32_t c;
        size_t n;
        int first, last;  // index, or -1 for NULL
    } cases[] = {
        {"found", buf, 'a', sizeof buf, 0, 3},
        {"byte 0xFF found by 255", buf, 0xFF, sizeof buf, 1, 1},
        {"negative value never matches 0xFF", buf, -1, sizeof buf, -1, -1},
        {"value above 255 never matches", buf, 0x161, sizeof buf, -1, -1},
        {"NUL byte is an ordinary byte", buf, 0, sizeof buf, 4, 4},
        {"search stops at n", buf, 'c', 5, -1, -1},
        {"n 0 finds nothing", buf, 'a', 0, -1, -1},
        {"absent", buf, 'z', sizeof buf, -1, -1},
        {"NULL memory", nullptr, 'a', 4, -1, -1},
    };
    auto index = [&](void *r) { return r == nullptr ? -1 : static_cast<int>(static_cast<uint8_t *>(r) - buf); };
    for (const auto &c : cases) {
        EXPECT_EQ(index(x_memchr(c.p, c.c, c.n)), c.first) << c.name;
        EXPECT_EQ(index(x_memrchr(c.p, c.c, c.n)), c.last) << c.name;
    }
}

TEST(MemCopy, CopyMoveAndFillReturnTheDestination) {
    std::vector<uint8_t> src(300), dst(300, 0);
    // The step of 7 makes neighbouring bytes differ and the pattern repeats after 256 elements, so
    // a copy off by a few places shows.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(x_memcpy(dst.data(), src.data(), src.size()), dst.data());
    EXPECT_EQ(dst, src);

    EXPECT_EQ(x_memset(dst.data() + 10, 0xA5, 20), dst.data() + 10);
    // Bytes 10 to 29 are the filled ones; those on either side must still hold the copy.
    for (size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], i >= 10 && i < 30 ? 0xA5 : src[i]) << i;

    // Overlap both ways, against the C library.
    for (int shift : {-37, -1, 1, 37}) {
        std::vector<uint8_t> mine = src, ref = src;
        uint8_t *from = mine.data() + 100, *rfrom = ref.data() + 100;
        // With 150 bytes from index 100 the widest shifts write 63 to 212 and 137 to 286, inside
        // the 300. Whole vectors are compared, so a write outside the target shows as well.
        EXPECT_EQ(x_memmove(from + shift, from, 150), from + shift);
        std::memmove(rfrom + shift, rfrom, 150);
        EXPECT_EQ(mine, ref) << "shift " << shift;
    }
}

// With a count of 0 the NULL destination is handed back; one byte is enough for the stop, as the
// death tests below show.
TEST(MemCopy, NullDestinationWithNothingToDoReturns) {
    const char src[] = "x";
    EXPECT_EQ(x_memcpy(nullptr, src, 0), nullptr);
    EXPECT_EQ(x_memmove(nullptr, src, 0), nullptr);
    EXPECT_EQ(x_memset(nullptr, 0, 0), nullptr);
}

using MemCopyDeathTest = ::testing::Test;

// In the dying child: debug statements on, and onto stderr, where the death
// test reads, so the "mem_util: " before the stop shows too.
template <typename F>
void with_statements_on_stderr(F call) {
    tvmw::dbg::set_initialised(true);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    call();
}

TEST_F(MemCopyDeathTest, NullDestinationStopsTheSet) {
    // Each call runs in a child process that has to end with code 86; a call that returned would
    // fail the test. The lambdas capture nothing and can name src because it is static.
    static const char src[] = "abcdef";
    const char *const kStop = "mem_util: .*x_dbg_abort: restart, line [0-9]+, code 0x00310080";
    EXPECT_EXIT(with_statements_on_stderr([] { x_memcpy(nullptr, src, 1); }), testing::ExitedWithCode(86), kStop);
    EXPECT_EXIT(with_statements_on_stderr([] { x_memmove(nullptr, src, 6); }), testing::ExitedWithCode(86), kStop);
    EXPECT_EXIT(with_statements_on_stderr([] { x_memset(nullptr, 0x5A, 1); }), testing::ExitedWithCode(86), kStop);
    // Without debug output the stop still comes.
    EXPECT_EXIT(x_memcpy(nullptr, src, 1), testing::ExitedWithCode(86), "code 0x00310080");
}

}  // namespace
