// test-labels: threads
// Four threads on one font: loading, measuring, flushing the cache and
// changing their handles' size and style, every bitmap checked against
// FreeType while the others evict and flush. Bounded by a round count.
#include <thread>

#include "font/fe_env.h"

namespace {

using tvmw::test::FontTest;
using tvmw::test::FtRef;
using tvmw::test::RefGlyph;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FontEnv);

constexpr uint8_t kSizes[2] = {16, 40};
constexpr uint32_t kStyles[2] = {FE_STYLE_REGULAR, FE_STYLE_BOLD};
const std::u16string kText = u"AgW@jQ%&Mwx0189";

TEST_F(FontTest, FourThreadsLoadMeasureFlushRestyle) {
    const std::string n = name("mt");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, kSizes[0], kSizes[1], 48), FER_OK);
    // want[size][style][char]
    std::vector<RefGlyph> want[2][2];
    FtRef ref(FONT_DEJAVU);
    for (int s = 0; s < 2; ++s) {
        ref.size(kSizes[s]);
        for (int t = 0; t < 2; ++t) {
            for (char16_t c : kText) want[s][t].push_back(ref.load(c, false, kStyles[t]));
        }
    }
    HANDLE_T h[4];
    for (HANDLE_T &x : h) x = open(n);
    std::atomic<int> bad{0};
    auto work = [&](int id) {
        HANDLE_T mine = h[id];
        for (int round = 0; round < 150; ++round) {
            const int s = (round + id) & 1, t = (round / 2 + id) & 1;
            const uint32_t style = kStyles[t];
            if (x_fe_set_size(mine, s == 0 ? FE_FNT_SIZE_SMALL : FE_FNT_SIZE_MEDIUM) != FER_OK ||
                x_fe_set_style(mine, &style) != FER_OK) {
                ++bad;
            }
            for (size_t i = 0; i < kText.size(); ++i) {
                FE_GLYPH_T g{};
                if (x_fe_load_char(mine, kText[i], &g) != FER_OK || !same_glyph(want[s][t][i], g)) ++bad;
                int32_t x = 0, y = 0;
                if (x_fe_get_glyph_advance(mine, kText[i], &x, &y) != FER_OK || x <= 0) ++bad;
                // Another thread's work between load and use leaves the bitmap as it was.
                if (!same_glyph(want[s][t][i], g)) ++bad;
            }
            int32_t w = 0, hh = 0;
            if (x_fe_get_string_size(mine, kText.c_str(), -1, &w, &hh) != FER_OK || w <= 0) ++bad;
            if (id == 3 && round % 10 == 0) (void)x_fe_cache_flush();  // always 0
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id) threads.emplace_back(work, id);
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// A handle deleted while another thread is inside calls on it: those calls
// answer an error from then on and never read the freed object (ASan).
TEST_F(FontTest, HandleDeletedWhileAnotherThreadUsesIt) {
    const std::string n = name("del");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 16, 24, 32), FER_OK);
    for (int round = 0; round < 40; ++round) {
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fe_create_font(n.c_str(), FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h), FER_OK);
        std::atomic<int> calls{0};
        std::atomic<bool> gone{false};
        int late_ok = 0;
        std::thread user([&] {
            for (;;) {
                const bool was_gone = gone.load();
                FE_GLYPH_T g{};
                int32_t x = 0, y = 0;
                const int32_t r1 = x_fe_load_char(h, kText[calls % kText.size()], &g);
                const int32_t r2 = x_fe_get_glyph_advance(h, u'W', &x, &y);
                ++calls;
                if (was_gone) {
                    late_ok += (r1 == FER_OK) + (r2 == FER_OK);
                    return;
                }
            }
        });
        // Let the user get going, then delete under its feet.
        EXPECT_TRUE(tvmw::test::wait_until([&] { return calls.load() > round % 7; }, std::chrono::seconds(10)));
        EXPECT_EQ(x_fe_delete_font(h), FER_OK);
        gone = true;
        user.join();
        EXPECT_EQ(late_ok, 0) << "round " << round;
    }
}

}  // namespace
