// Glyph cache: what makes a separate entry, the budget and the cyclic
// eviction against a model of buckets and cursor, oversized glyphs and
// preloading into a full cache.
#include <list>
#include <string>

#include "font/fe_cache.h"
#include "font/fe_env.h"

namespace {

using tvmw::test::FontTest;
using tvmw::test::FtRef;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FontEnv);

// Gives each test an empty cache and one open font whose three sizes are 12, 24 and 48. The cache
// is shared by the whole process, so tests that count entries or bytes depend on the flush in
// SetUp.
class Cache : public FontTest {
protected:
    void SetUp() override {
        ASSERT_EQ(x_fe_cache_flush(), FER_OK);
        n_ = name("c");
        ASSERT_EQ(add_file(n_, FONT_DEJAVU, 12, 24, 48), FER_OK);
        h_ = open(n_);
    }
    // Answers 1 when the glyph came out of the cache and 0 when it had to be made. A first load
    // answers 0 even though it stores the glyph; the next one with the same key answers 1.
    uint8_t load(uint32_t code, uint32_t flags = 0) {
        FE_GLYPH_T g{};
        g.ui4_load_flags = flags;
        EXPECT_EQ(x_fe_load_char(h_, code, &g), FER_OK);
        return g.b_cached;
    }
    std::string n_;
    HANDLE_T h_ = NULL_HANDLE;
};

// Only the count of each bucket is used; the two arrays are scratch space that fe_cache_bucket
// needs, with room for 256 entries.
uint32_t entries() {
    uint32_t total = 0, gidx[256], charged[256];
    for (uint32_t b = 0; b < FE_CACHE_BUCKETS; ++b) total += fe_cache_bucket(b, gidx, charged, 256);
    return total;
}

struct KeyCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // handle and the font name passed in.
    void (*change)(HANDLE_T h, const std::string &n);
    uint32_t flags;  // load flags after the change
};

// The names become part of the test names, so they may hold only letters, digits and underscores.
// "size_type" is also compared in the test body and must be changed in both places.
const KeyCase kKeys[] = {
    {"style",
     [](HANDLE_T h, const std::string &) {
         const uint32_t s = FE_STYLE_BOLD;
         EXPECT_EQ(x_fe_set_style(h, &s), FER_OK);
     },
     0},
    {"outline_width", [](HANDLE_T h, const std::string &) { EXPECT_EQ(x_fe_set_outline_width(h, 3), FER_OK); }, 0},
    {"uniform_width", [](HANDLE_T h, const std::string &) { EXPECT_EQ(x_fe_set_uniform_width(h, 2), FER_OK); }, 0},
    {"blurred_width", [](HANDLE_T h, const std::string &) { EXPECT_EQ(x_fe_set_blurred_width(h, 2), FER_OK); }, 0},
    {"load_flags", [](HANDLE_T, const std::string &) {}, FE_LOAD_MONOCHROME},
    {"size_type", [](HANDLE_T h, const std::string &) { EXPECT_EQ(x_fe_set_size(h, FE_FNT_SIZE_LARGE), FER_OK); }, 0},
    {"custom_size", [](HANDLE_T h, const std::string &) { EXPECT_EQ(x_fe_set_custom_size(h, 31), FER_OK); }, 0},
    {"face", [](HANDLE_T, const std::string &n) { EXPECT_EQ(x_fe_change_font_resource(n.c_str(), 1), FER_OK); }, 0},
};

class KeyFields : public Cache, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyFields, EachForcesAMiss) {
    const KeyCase &c = GetParam();
    // Two faces, and every style that the widths belong to, so that each
    // change lands on a key field only.
    const std::string n = name("k");
    // Both faces are the same file at the same sizes, so the "face" row changes the face index and
    // nothing else about the glyph.
    const FE_MULTI_FILE_FONT_T e[2] = {{FONT_DEJAVU, 12, 24, 48}, {FONT_DEJAVU, 12, 24, 48}};
    ASSERT_EQ(x_fe_add_multiple_file_font(n.c_str(), e, 2), FER_OK);
    const uint32_t style = FE_STYLE_OUTLINE | FE_STYLE_UNIFORM | FE_STYLE_BLURRED;
    HANDLE_T h = open(n, FE_FNT_SIZE_CUSTOM, style);
    ASSERT_EQ(x_fe_set_custom_size(h, 30), FER_OK);
    // The other rows start from the custom size 30. This one starts from the small size, so that
    // its change goes from one named size to another.
    if (std::string(c.name) == "size_type") {
        ASSERT_EQ(x_fe_set_size(h, FE_FNT_SIZE_SMALL), FER_OK);
    }
    FE_GLYPH_T g{};
    ASSERT_EQ(x_fe_load_char(h, 'k', &g), FER_OK);
    // The second load must hit before anything is changed; otherwise the miss after the change
    // would prove nothing about the key.
    ASSERT_EQ(x_fe_load_char(h, 'k', &g), FER_OK);
    ASSERT_EQ(g.b_cached, 1);
    c.change(h, n);
    // The flags are read from the glyph structure and stay in it, so the last load below asks for
    // the same new key and has to hit.
    g.ui4_load_flags = c.flags;
    ASSERT_EQ(x_fe_load_char(h, 'k', &g), FER_OK);
    EXPECT_EQ(g.b_cached, 0);
    ASSERT_EQ(x_fe_load_char(h, 'k', &g), FER_OK);
    EXPECT_EQ(g.b_cached, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyFields, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCase> &i) { return std::string(i.param.name); });

// Both handles share the font and the size type, so only the custom size (20 against 30) can keep
// the second load from hitting the first one's entry.
TEST_F(Cache, TwoCustomSizesAreTwoEntries) {
    HANDLE_T a = open(n_, FE_FNT_SIZE_CUSTOM), b = open(n_, FE_FNT_SIZE_CUSTOM);
    ASSERT_EQ(x_fe_set_custom_size(a, 20), FER_OK);
    ASSERT_EQ(x_fe_set_custom_size(b, 30), FER_OK);
    FE_GLYPH_T g{};
    ASSERT_EQ(x_fe_load_char(a, 'x', &g), FER_OK);
    EXPECT_EQ(g.b_cached, 0);
    ASSERT_EQ(x_fe_load_char(b, 'x', &g), FER_OK);
    EXPECT_EQ(g.b_cached, 0);
}

// The cache as its rules describe it: eight most-recently-used lists, a
// budget, and eviction from the bucket after the cursor.
class Model {
public:
    // The cursor is taken from the real cache, so the model does not depend on where earlier tests
    // left it.
    explicit Model(uint8_t cursor) : cursor_(cursor) {}
    void load(uint32_t gidx, uint32_t bytes) {
        // The low three bits of the glyph index choose the bucket: index 43 goes to bucket 3.
        auto &b = buckets_[gidx & 7];
        for (auto it = b.begin(); it != b.end(); ++it) {
            if (it->first == gidx) {
                // A hit only moves the entry to the front; cursor and budget stay as they are.
                b.splice(b.begin(), b, it);
                return;
            }
        }
        // Each entry pays a fixed charge on top of its bitmap, so a glyph without pixels, such as
        // the space, still uses up budget.
        const uint32_t need = bytes + FE_CACHE_ENTRY_CHARGE;
        // The cursor moves before it looks, so from 7 it goes on to bucket 0. An empty bucket uses
        // up a try as well. The back of a list is its least recently used entry, and its whole
        // charge returns to the budget.
        for (uint32_t i = 0; i < FE_CACHE_EVICT_TRIES && free_ < need; ++i) {
            cursor_ = (cursor_ + 1) & 7;
            if (!buckets_[cursor_].empty()) {
                free_ += buckets_[cursor_].back().second;
                buckets_[cursor_].pop_back();
            }
        }
        // A glyph that still does not fit is not stored, but the evictions made for it and the new
        // cursor position remain.
        if (free_ < need) return;
        b.emplace_front(gidx, need);
        free_ -= need;
    }
    // Each pair holds the glyph index and the full charge, most recently used first.
    std::list<std::pair<uint32_t, uint32_t>> buckets_[8];
    uint32_t free_ = FE_CACHE_BUDGET;
    uint8_t cursor_;
};

TEST_F(Cache, BucketsAndCursorFollowTheModel) {
    HANDLE_T h = open(n_, FE_FNT_SIZE_LARGE);
    FtRef ref(FONT_DEJAVU);
    ref.size(48);
    // The model starts with the whole budget free, so the real cache must be empty at this point.
    ASSERT_EQ(fe_cache_get_mem_size(), FE_CACHE_BUDGET);
    Model model(fe_cache_cursor());
    // The repeated letters cause hits, which test the reordering of the lists as well as the
    // insertions.
    const std::string text =
        "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN JUGS 0123456789"
        "Sphinx of black quartz, judge my vow! The quick brown fox again.";
    for (const char ch : text) {
        const uint32_t code = static_cast<uint8_t>(ch);
        const tvmw::test::RefGlyph r = ref.load(code);
        model.load(FT_Get_Char_Index(ref.face(), code), static_cast<uint32_t>(r.rows * r.pitch));
        FE_GLYPH_T g{};
        ASSERT_EQ(x_fe_load_char(h, code, &g), FER_OK);
        ASSERT_EQ(fe_cache_cursor(), model.cursor_) << ch;
        uint32_t charged_sum = 0;
        for (uint32_t b = 0; b < 8; ++b) {
            uint32_t gidx[256], charged[256];
            const uint32_t n = fe_cache_bucket(b, gidx, charged, 256);
            ASSERT_EQ(n, model.buckets_[b].size()) << ch << " bucket " << b;
            uint32_t i = 0;
            for (const auto &e : model.buckets_[b]) {
                // The entries are compared position by position, so the order of use inside a
                // bucket has to agree, not only its contents.
                EXPECT_EQ(gidx[i], e.first);
                EXPECT_EQ(charged[i], e.second);
                charged_sum += charged[i++];
            }
        }
        ASSERT_EQ(fe_cache_get_mem_size(), model.free_);
        // Free memory and the charges of all entries must add up to the budget after every load.
        ASSERT_EQ(fe_cache_get_mem_size() + charged_sum, FE_CACHE_BUDGET);
    }
}

TEST_F(Cache, OversizedGlyphIsDeliveredUncachedAndEmptiesTheBuckets) {
    for (const char ch : std::string("abcdefgh")) load(static_cast<uint8_t>(ch));
    ASSERT_GT(entries(), 0u);
    ASSERT_EQ(fe_set_resolution(300, 300), FER_OK);  // flushes
    ASSERT_EQ(fe_cache_get_mem_size(), FE_CACHE_BUDGET);
    // The change of resolution has emptied the cache, so the letters are loaded again; without
    // them there would be nothing to evict.
    for (const char ch : std::string("abcdefgh")) load(static_cast<uint8_t>(ch));
    HANDLE_T big = open(n_, FE_FNT_SIZE_CUSTOM);
    ASSERT_EQ(x_fe_set_custom_size(big, 255), FER_OK);
    FE_GLYPH_T g{};
    ASSERT_EQ(x_fe_load_char(big, 'W', &g), FER_OK);
    EXPECT_EQ(g.b_cached, 0);
    EXPECT_GT(static_cast<int64_t>(g.i4_rows) * g.i4_pitch, static_cast<int64_t>(FE_CACHE_BUDGET));
    FtRef ref(FONT_DEJAVU);
    ref.size(255, 300, 300);
    EXPECT_TRUE(same_glyph(ref.load('W'), g));
    // The search for room drops entry after entry and still fails, so the cache ends up empty with
    // its full budget free.
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(fe_cache_get_mem_size(), FE_CACHE_BUDGET);
    ASSERT_EQ(x_fe_load_char(big, 'W', &g), FER_OK);
    EXPECT_EQ(g.b_cached, 0);
    // The resolution outlives the test, and other tests compare with glyphs made at the plain
    // sizes.
    ASSERT_EQ(fe_set_resolution(72, 72), FER_OK);
}

TEST_F(Cache, PreloadNeverEvicts) {
    HANDLE_T h = open(n_, FE_FNT_SIZE_CUSTOM);
    ASSERT_EQ(x_fe_set_custom_size(h, 120), FER_OK);
    std::u16string text = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@#%&";
    uint32_t done = 0;
    int32_t r = x_fe_preload_char(h, 0, reinterpret_cast<const UTF16_T *>(text.c_str()),
                                  static_cast<uint32_t>(text.size()), &done);
    ASSERT_EQ(r, FER_CACHE_FULL);
    ASSERT_GT(done, 1u);
    const uint32_t kept = entries(), left = fe_cache_get_mem_size();
    // done includes the character that did not fit, so with done at 10 there are nine entries. The
    // sum works only because no character occurs twice in the text.
    EXPECT_EQ(kept, done - 1);
    // Again: the ones in the cache are hits, the first that does not fit stops it.
    uint32_t again = 0;
    // The length may exceed the 66 characters of the text, as the call stops at the same character
    // as before.
    EXPECT_EQ(x_fe_preload_char(h, 0, reinterpret_cast<const UTF16_T *>(text.c_str()), 200, &again), FER_CACHE_FULL);
    EXPECT_EQ(again, done);
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(fe_cache_get_mem_size(), left);
}

// Covers refused arguments, the end of the text and a character without a glyph. The length is an
// upper limit: a zero unit ends the text earlier, which is why 9 can be passed for an array of
// five.
TEST_F(Cache, PreloadResults) {
    const UTF16_T s[] = {'A', 'B', 0x4E2D, 'C', 0};
    uint32_t done = 7;
    EXPECT_EQ(x_fe_preload_char(h_, 0, s, 0, &done), FER_INV_ARG);
    EXPECT_EQ(x_fe_preload_char(h_, 0, nullptr, 3, &done), FER_INV_ARG);
    EXPECT_EQ(x_fe_preload_char(h_, 0, s, 3, nullptr), FER_INV_ARG);
    EXPECT_EQ(x_fe_preload_char(NULL_HANDLE, 0, s, 3, &done), FER_INV_HANDLE);
    const UTF16_T empty[] = {0};
    EXPECT_EQ(x_fe_preload_char(h_, 0, empty, 3, &done), FER_OK);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(x_fe_preload_char(h_, 0, s, 2, &done), FER_OK);
    EXPECT_EQ(done, 2u);
    // U+4E2D is in no face of DejaVu Sans.
    EXPECT_EQ(x_fe_preload_char(h_, 0, s, 9, &done), FER_LOCK_FAIL);
    // The failing character is counted again: A, B and U+4E2D make three.
    EXPECT_EQ(done, 3u);
    ASSERT_EQ(x_fe_set_unrecognizable_char(h_, '?'), FER_OK);
    // With a substitute character set, the same text reports the missing glyph with a different
    // code.
    EXPECT_EQ(x_fe_preload_char(h_, 0, s, 9, &done), FER_NO_GLYPH);
    // Preloading with flags 0 uses the same key as a plain load, so the A is a hit.
    EXPECT_EQ(load('A'), 1);
    // Starting from 9 shows that the call writes both values. They come back as zero although the
    // A has just been a hit, so they cannot be used to measure the cache.
    uint32_t a = 9, b = 9;
    EXPECT_EQ(fe_cache_get_hit_rate(&a, &b), FER_OK);
    EXPECT_EQ(a + b, 0u);
}

}  // namespace
