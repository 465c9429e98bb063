// Palettes: creation, entries, nearest-entry search; and the global start-up
// of the display tests.
#include <random>
#include <vector>

#include "graphics/gl_obj.h"
#include "graphics/gl_env.h"

namespace {

using tvmw::test::GlTest;
using tvmw::test::rgba;

// GoogleTest owns this environment and sets it up before the first test, so the tests can call the
// palette functions right away.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::GlEnv);

// Compares the bytes of the whole colour, so a difference in alpha counts as much as one in red,
// green or blue.
bool same(const GL_COLOR_T &x, const GL_COLOR_T &y) { return std::memcmp(&x, &y, sizeof x) == 0; }

class PaletteTest : public GlTest {
protected:
    // A failed ASSERT here returns only from make and not from the calling test, which then goes
    // on with pal_ still null.
    void make(std::vector<GL_COLOR_T> entries) {
        entries_ = std::move(entries);
        ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, static_cast<uint16_t>(entries_.size()), entries_.data(),
                                      &pal_),
                  GLR_OK);
    }
    void TearDown() override {
        // A test that frees the palette itself must set pal_ back to NULL_HANDLE, or it would be
        // freed twice. The free comes before the base class takes down its own state.
        if (pal_ != NULL_HANDLE) {
            EXPECT_EQ(x_gl_obj_free(pal_), GLR_OK);
        }
        GlTest::TearDown();
    }
    std::vector<GL_COLOR_T> entries_;
    HANDLE_T pal_ = NULL_HANDLE;
};

TEST_F(PaletteTest, EntriesRoundTrip) {
    make(std::vector<GL_COLOR_T>(32, rgba(1, 2, 3, 4)));
    const GL_COLOR_T two[2] = {rgba(10, 20, 30, 40), rgba(50, 60, 70, 80)};
    ASSERT_EQ(x_gl_palette_set_entries(pal_, 10, 2, two), GLR_OK);
    GL_COLOR_T back[2] = {};
    ASSERT_EQ(x_gl_palette_get_entries(pal_, 10, 2, back), GLR_OK);
    EXPECT_EQ(std::memcmp(back, two, sizeof back), 0);
    GL_COLOR_T all[32];
    ASSERT_EQ(x_gl_palette_get_entries(pal_, 0, 32, all), GLR_OK);
    // Entries 10 and 11 were written, so 9 must still hold the fill colour; this catches a write
    // that starts one place early.
    EXPECT_TRUE(same(all[9], rgba(1, 2, 3, 4)));
    EXPECT_TRUE(same(all[11], two[1]));
}

TEST_F(PaletteTest, BadRangesAndPointersAreRefusedAndWriteNothing) {
    make(std::vector<GL_COLOR_T>(16, rgba(1, 2, 3, 4)));
    GL_COLOR_T out[4];
    std::memset(out, 0xEE, sizeof out);
    const GL_COLOR_T canary = out[0];
    const GL_COLOR_T in[4] = {};
    // All the calls run while this table is built, before the first check. With 16 entries the
    // ranges end at 14 + 4 = 18, 15 + 2 = 17 and 12 + 8 = 20, and each must be refused whole, not
    // cut to fit.
    struct {
        const char *name;
        int32_t r;
    } cases[] = {
        {"get past the end", x_gl_palette_get_entries(pal_, 14, 4, out)},
        {"set past the end", x_gl_palette_set_entries(pal_, 15, 2, in)},
        {"get into null", x_gl_palette_get_entries(pal_, 0, 2, nullptr)},
        {"set from null", x_gl_palette_set_entries(pal_, 0, 2, nullptr)},
        {"match range past the end", x_gl_palette_match_color_ex(pal_, 12, 8, 0, &in[0], &out[0], nullptr)},
    };
    for (const auto &c : cases) EXPECT_EQ(c.r, GLR_INV_ARG) << c.name;
    // The refused calls share this buffer, so one changed byte in its first colour shows that a
    // refusal came after a write.
    EXPECT_TRUE(same(out[0], canary));
    EXPECT_EQ(x_gl_palette_get_entries(pal_ + 1000, 0, 1, out), GLR_INV_HANDLE);
    EXPECT_EQ(x_gl_palette_create(8, 2, nullptr, nullptr), GLR_INV_ARG);
}

TEST_F(PaletteTest, TiesGiveTheLowestIndex) {
    std::vector<GL_COLOR_T> e(16, rgba(0, 0, 0, 0));
    e[3] = e[7] = rgba(255, 0, 0, 255);
    make(e);
    const GL_COLOR_T want = rgba(255, 0, 0, 255);
    GL_COLOR_T got{};
    uint16_t idx = 999;
    ASSERT_EQ(x_gl_palette_match_color_ex(pal_, 0, 16, 0, &want, &got, &idx), GLR_OK);
    EXPECT_EQ(idx, 3);
    EXPECT_TRUE(same(got, want));
    ASSERT_EQ(x_gl_palette_match_color(pal_, 0, &want, &got, &idx), GLR_OK);
    EXPECT_EQ(idx, 3);
    ASSERT_EQ(x_gl_palette_match_color_ex(pal_, 4, 4, 0, &want, &got, &idx), GLR_OK);
    // The index counts from the start of the palette, not of the range: the match in entries 4 to
    // 7 is 7, not 3.
    EXPECT_EQ(idx, 7);
    // DirectFB's own best match agrees on the exact colour.
    ASSERT_EQ(x_gl_palette_match_color(pal_, 1, &want, &got, &idx), GLR_OK);
    // Only the colour is checked, because entries 3 and 7 both hold it and either may be chosen.
    EXPECT_TRUE(same(got, want));
    // A count of 0 writes nothing.
    idx = 999;
    EXPECT_EQ(x_gl_palette_match_color_ex(pal_, 0, 0, 0, &want, &got, &idx), GLR_INV_ARG);
    EXPECT_EQ(idx, 999);
}

TEST_F(PaletteTest, RangeSearchEqualsBruteForce) {
    // The fixed seed gives the same colours and ranges on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::vector<GL_COLOR_T> e(256);
    for (auto &c : e) c = rgba(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
    make(e);
    for (int round = 0; round < 200; ++round) {
        const uint16_t base = static_cast<uint16_t>(rng() % 256);
        // Keeps the range inside the palette and never empty: base 255 leaves only a count of 1,
        // and base 0 allows up to 256.
        const uint16_t count = static_cast<uint16_t>(1 + rng() % (256 - base));
        const GL_COLOR_T want = rgba(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
        uint32_t best = 0;
        uint64_t best_d = UINT64_MAX;
        for (uint32_t i = base; i < base + count; ++i) {
            // The differences are signed and at most 255 in size, so a square is at most 65025 and
            // fits easily.
            auto sq = [](int d) { return static_cast<uint64_t>(d * d); };
            uint64_t d =
                sq(e[i].a - want.a) + sq(e[i].u1.r - want.u1.r) + sq(e[i].u2.g - want.u2.g) + sq(e[i].u3.b - want.u3.b);
            // The strict comparison keeps the first of several equal distances, which is the
            // lowest-index rule the search must follow.
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        GL_COLOR_T got{};
        uint16_t idx = 0;
        ASSERT_EQ(x_gl_palette_match_color_ex(pal_, base, count, 0, &want, &got, &idx), GLR_OK);
        ASSERT_EQ(idx, best) << "base " << base << " count " << count;
        ASSERT_TRUE(same(got, e[best]));
    }
}

TEST_F(PaletteTest, DuplicateOutlivesTheFirstHandle) {
    make({rgba(1, 2, 3, 4), rgba(5, 6, 7, 8)});
    HANDLE_T h2 = tvmw::gl::gl_palette_duplicate_handle(pal_);
    ASSERT_NE(h2, NULL_HANDLE);
    EXPECT_EQ(x_gl_obj_free(pal_), GLR_OK);
    // The handle is already freed, so this keeps TearDown from freeing it again.
    pal_ = NULL_HANDLE;
    GL_COLOR_T c{};
    EXPECT_EQ(x_gl_palette_get_entries(h2, 1, 1, &c), GLR_OK);
    EXPECT_TRUE(same(c, rgba(5, 6, 7, 8)));
    EXPECT_EQ(x_gl_obj_free(h2), GLR_OK);
}

}  // namespace
