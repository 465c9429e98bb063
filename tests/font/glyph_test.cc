// Glyphs against FreeType called directly: bitmaps, bearings and advances of
// scalable and bitmap faces, cache hits, synthesised bold and italic, and the
// life of the buffer a caller gets.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "font/fe_env.h"
#include "support/late_call.h"

namespace {

using tvmw::test::fixture;
using tvmw::test::FontTest;
using tvmw::test::FtRef;
using tvmw::test::RefGlyph;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FontEnv);

struct OracleCase {
    const char *name;
    const char *file;  // nullptr: the teletext fixture
    uint8_t px;
    bool mono;
};

const OracleCase kOracle[] = {
    {"dejavu12_grey", FONT_DEJAVU, 12, false}, {"dejavu24_grey", FONT_DEJAVU, 24, false},
    {"dejavu48_grey", FONT_DEJAVU, 48, false}, {"dejavu12_mono", FONT_DEJAVU, 12, true},
    {"dejavu24_mono", FONT_DEJAVU, 24, true},  {"dejavu48_mono", FONT_DEJAVU, 48, true},
    {"terminus16", FONT_TERMINUS, 16, false},  {"terminus32_mono", FONT_TERMINUS, 32, true},
    {"teletext_bdf", nullptr, 10, false},
};

class Oracle : public FontTest, public ::testing::WithParamInterface<OracleCase> {};

TEST_P(Oracle, MissThenHitEqualFreeType) {
    const OracleCase &c = GetParam();
    const std::string file = c.file != nullptr ? c.file : fixture("teletext12x10.bdf");
    const std::string n = name("o");
    ASSERT_EQ(add_file(n, file, c.px, c.px, c.px), FER_OK);
    HANDLE_T h = open(n);
    FtRef ref(file);
    ref.size(c.px);
    ASSERT_EQ(x_fe_cache_flush(), FER_OK);
    for (const char ch : std::string("AgW@j%~ ")) {
        const RefGlyph want = ref.load(static_cast<uint8_t>(ch), c.mono);
        for (uint8_t pass = 0; pass < 2; ++pass) {
            FE_GLYPH_T g{};
            g.ui4_load_flags = c.mono ? FE_LOAD_MONOCHROME : 0;
            ASSERT_EQ(x_fe_load_char(h, static_cast<uint8_t>(ch), &g), FER_OK);
            EXPECT_TRUE(same_glyph(want, g)) << ch << " pass " << int(pass);
            EXPECT_EQ(g.b_cached, pass) << ch;
            EXPECT_EQ(g.i4_pixel_mode, want.mode);
            EXPECT_EQ(g.ui1_num_planes, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, Oracle, ::testing::ValuesIn(kOracle),
                         [](const ::testing::TestParamInfo<OracleCase> &i) { return std::string(i.param.name); });

// The glyph a code resolves to belongs to the face and charmap of that
// moment: handles of one font under two charmaps taking turns, a handle that
// switches its charmap, and a name registered again from another file each
// get FreeType's glyph of that charmap and face, however often the code was
// resolved before.
TEST_F(FontTest, GlyphOfACodeFollowsTheCharmapAndTheFace) {
    constexpr uint32_t kRoman = FE_CMAP_TAG('a', 'r', 'm', 'n');
    const std::string n = name("cm");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    const HANDLE_T uni = open(n);
    const HANDLE_T roman = open(n, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, kRoman);
    const HANDLE_T turns = open(n);
    FtRef ref_uni(FONT_DEJAVU), ref_roman(FONT_DEJAVU), ref_other(FONT_TERMINUS);
    ref_uni.size(24);
    ref_roman.size(24);
    ASSERT_EQ(FT_Select_Charmap(ref_roman.face(), FT_ENCODING_APPLE_ROMAN), 0);
    ref_other.size(16);
    enum Act { kLoad, kToRoman, kToUnicode, kRegisterOther };
    struct Step {
        Act act;
        const HANDLE_T *h;
        uint32_t code;
        FtRef *ref;
    };
    HANDLE_T other = NULL_HANDLE;
    // 0xE9 is e acute in Unicode and E grave in Mac Roman; 0x8E is e acute
    // in Mac Roman.
    const Step kSteps[] = {
        {kLoad, &uni, 0xE9, &ref_uni},        {kLoad, &roman, 0xE9, &ref_roman}, {kLoad, &uni, 0xE9, &ref_uni},
        {kLoad, &roman, 0x8E, &ref_roman},    {kLoad, &roman, 0xE9, &ref_roman}, {kLoad, &turns, 0xE9, &ref_uni},
        {kToRoman, &turns, 0, nullptr},       {kLoad, &turns, 0xE9, &ref_roman}, {kLoad, &turns, 0x8E, &ref_roman},
        {kToUnicode, &turns, 0, nullptr},     {kLoad, &turns, 0xE9, &ref_uni},   {kLoad, &uni, 'g', &ref_uni},
        {kRegisterOther, &other, 0, nullptr}, {kLoad, &other, 'g', &ref_other},  {kLoad, &other, 0xE9, &ref_other},
    };
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const Step &s = kSteps[i];
        switch (s.act) {
        case kToRoman: ASSERT_EQ(x_fe_sel_cmap(*s.h, kRoman), FER_OK); continue;
        case kToUnicode: ASSERT_EQ(x_fe_sel_cmap(*s.h, FE_CMAP_ENC_UNICODE), FER_OK); continue;
        case kRegisterOther:
            // The same name from another file: the first resource goes with
            // its faces, the new one may take its place in memory.
            for (HANDLE_T h : {uni, roman, turns}) ASSERT_EQ(x_fe_delete_font(h), FER_OK);
            ASSERT_EQ(x_fe_remove_font(n.c_str(), FE_REMOVE_FORCE), FER_OK);
            ASSERT_EQ(add_file(n, FONT_TERMINUS, 16, 16, 16), FER_OK);
            other = open(n);
            continue;
        case kLoad: break;
        }
        const RefGlyph want = s.ref->load(s.code);
        for (int pass = 0; pass < 2; ++pass) {
            FE_GLYPH_T g{};
            ASSERT_EQ(x_fe_load_char(*s.h, s.code, &g), FER_OK) << "step " << i;
            EXPECT_TRUE(same_glyph(want, g)) << "step " << i << " pass " << pass;
        }
    }
}

TEST_F(FontTest, SynthesisedBoldAndItalicEqualFreeType) {
    const std::string n = name("syn");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    FtRef ref(FONT_DEJAVU);
    ref.size(24);
    for (uint32_t style : {FE_STYLE_BOLD, FE_STYLE_ITALIC, FE_STYLE_BOLD | FE_STYLE_ITALIC}) {
        HANDLE_T h = open(n, FE_FNT_SIZE_SMALL, style);
        for (uint32_t code : {'A', 'g', 'W'}) {
            FE_GLYPH_T g{};
            ASSERT_EQ(x_fe_load_char(h, code, &g), FER_OK);
            EXPECT_TRUE(same_glyph(ref.load(code, false, style), g)) << style << " " << code;
        }
    }
    // A bitmap face stays upright under italic.
    const std::string b = name("bmp");
    ASSERT_EQ(add_file(b, FONT_TERMINUS, 16, 16, 16), FER_OK);
    HANDLE_T h = open(b, FE_FNT_SIZE_SMALL, FE_STYLE_ITALIC);
    FtRef term(FONT_TERMINUS);
    term.size(16);
    FE_GLYPH_T g{};
    ASSERT_EQ(x_fe_load_char(h, 'A', &g), FER_OK);
    EXPECT_TRUE(same_glyph(term.load('A'), g));
}

TEST_F(FontTest, BufferStaysTheCallersUntilItsNextLoad) {
    const std::string n = name("buf");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    HANDLE_T h = open(n);
    FtRef ref(FONT_DEJAVU);
    ref.size(24);
    const RefGlyph want = ref.load('Q');
    FE_GLYPH_T g{};
    ASSERT_EQ(x_fe_load_char(h, 'Q', &g), FER_OK);  // fresh
    // Flushing, measuring and loading on another thread leave it as it is.
    ASSERT_EQ(x_fe_cache_flush(), FER_OK);
    int32_t x = 0, y = 0;
    ASSERT_EQ(x_fe_get_glyph_advance(h, 'M', &x, &y), FER_OK);
    std::thread([&] {
        FE_GLYPH_T o{};
        EXPECT_EQ(x_fe_load_char(h, 'Z', &o), FER_OK);
    }).join();
    EXPECT_TRUE(same_glyph(want, g));
    ASSERT_EQ(x_fe_load_char(h, 'Q', &g), FER_OK);  // cached now
    ASSERT_EQ(x_fe_cache_flush(), FER_OK);
    EXPECT_TRUE(same_glyph(want, g));
}

// A thread's very first glyph may have no pixels at all.
TEST_F(FontTest, FirstLoadOfAThreadIsAnEmptyGlyph) {
    const std::string n = name("first");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    HANDLE_T h = open(n);
    for (int i = 0; i < 2; ++i) {  // rendered, then from the cache
        std::thread([&] {
            FE_GLYPH_T g{};
            EXPECT_EQ(x_fe_load_char(h, ' ', &g), FER_OK);
            EXPECT_EQ(g.i4_rows * g.i4_pitch, 0);
            EXPECT_GT(g.i4_advance_x, 0);
        }).join();
    }
}

TEST_F(FontTest, PrivateCodesLoadAsTheSpace) {
    const std::string n = name("pua");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    HANDLE_T h = open(n);
    FE_GLYPH_T sp{}, pua{};
    ASSERT_EQ(x_fe_load_char(h, 0x20, &sp), FER_OK);
    ASSERT_EQ(x_fe_load_char(h, 0xEA10, &pua), FER_OK);
    EXPECT_EQ(pua.i4_advance_x, sp.i4_advance_x);
    EXPECT_GT(pua.i4_advance_x, 0);
    int32_t a = 0, b = 0, y = 0;
    ASSERT_EQ(x_fe_get_glyph_advance(h, 0xEAF0, &a, &y), FER_OK);
    ASSERT_EQ(x_fe_get_glyph_advance(h, 0x20, &b, &y), FER_OK);
    EXPECT_EQ(a, b);
}

TEST_F(FontTest, EffectStylesKeepOnePlaneUntilEffectsExist) {
    const std::string n = name("eff");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    // Monochrome and blurred: the blur needs grey, so one plane.
    HANDLE_T h = open(n, FE_FNT_SIZE_SMALL, FE_STYLE_BLURRED);
    FE_GLYPH_T g{};
    g.ui4_load_flags = FE_LOAD_MONOCHROME;
    ASSERT_EQ(x_fe_load_char(h, 'A', &g), FER_OK);
    EXPECT_EQ(g.ui1_num_planes, 1);
    EXPECT_EQ(g.i4_pixel_mode, FT_PIXEL_MODE_MONO);
}

// The blur turned on later by the style (its width never set) draws as a
// font made blurred: the same width added, the same two planes; a width set
// before is kept.
TEST_F(FontTest, BlurTurnedOnByTheStyleTakesTheCreationWidth) {
    const std::string n = name("blur");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    HANDLE_T made = open(n, FE_FNT_SIZE_SMALL, FE_STYLE_BLURRED);
    int32_t want_add = 0;
    ASSERT_EQ(x_fe_get_add_width_by_synthesis(made, &want_add), FER_OK);
    ASSERT_GT(want_add, 0);
    FE_GLYPH_T g{};
    ASSERT_EQ(x_fe_load_char(made, 'A', &g), FER_OK);
    ASSERT_EQ(g.ui1_num_planes, 2);
    const std::vector<uint8_t> want(g.pui1_buffer,
                                    g.pui1_buffer + 2 * static_cast<size_t>(g.i4_rows) * std::abs(g.i4_pitch));
    const int32_t want_w = g.i4_width, want_rows = g.i4_rows;
    // The halo grows the box, not the line: a blurred string keeps one
    // baseline (the pen's y steps by this advance).
    EXPECT_EQ(g.i4_advance_y, 0);
    int32_t adv_x = 0, adv_y = -1;
    ASSERT_EQ(x_fe_get_glyph_advance(made, 'A', &adv_x, &adv_y), FER_OK);
    EXPECT_EQ(adv_y, 0);

    HANDLE_T later = open(n);
    const uint32_t blurred = FE_STYLE_BLURRED;
    ASSERT_EQ(x_fe_set_style(later, &blurred), FER_OK);
    int32_t add = 0;
    ASSERT_EQ(x_fe_get_add_width_by_synthesis(later, &add), FER_OK);
    EXPECT_EQ(add, want_add);
    FE_GLYPH_T l{};
    ASSERT_EQ(x_fe_load_char(later, 'A', &l), FER_OK);
    EXPECT_EQ(l.ui1_num_planes, 2) << "the effect plane";
    EXPECT_EQ(l.i4_width, want_w);
    EXPECT_EQ(l.i4_rows, want_rows);
    if (l.i4_width == want_w && l.i4_rows == want_rows && l.ui1_num_planes == 2) {
        EXPECT_TRUE(std::equal(want.begin(), want.end(), l.pui1_buffer)) << "the same pixels";
    }

    // A width set while blurred stays when the blur goes off and on again.
    ASSERT_EQ(x_fe_set_blurred_width(later, 1), FER_OK);
    const uint32_t plain = FE_STYLE_REGULAR;
    ASSERT_EQ(x_fe_set_style(later, &plain), FER_OK);
    ASSERT_EQ(x_fe_set_style(later, &blurred), FER_OK);
    ASSERT_EQ(x_fe_get_add_width_by_synthesis(later, &add), FER_OK);
    EXPECT_EQ(add, 2);
}

TEST_F(FontTest, LoadArgumentsAndBadHandles) {
    FE_GLYPH_T g{};
    g.i4_width = 7;
    EXPECT_EQ(x_fe_load_char(NULL_HANDLE, 'A', &g), FER_INV_HANDLE);
    EXPECT_EQ(g.i4_width, 0);
    EXPECT_EQ(x_fe_load_char(0x7FFFFFF0u, 'A', &g), FER_INV_HANDLE);
    const std::string n = name("arg");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    HANDLE_T h = open(n);
    EXPECT_EQ(x_fe_load_char(h, 'A', nullptr), FER_INV_ARG);
}

// A host may call in from a pthread key's destructor of its own, after an
// earlier call on that thread and after glibc destroyed the thread's C++
// thread-locals: each call answers as on a fresh thread, twice more (ASan
// saw the glyph buffer used after its free), and what the thread made goes
// with it (LeakSanitizer).
const UTF16_T kAgW[] = {'A', 'g', 'W', 0};

struct LateFontCall {
    HANDLE_T h;
    const RefGlyph *want;
    int32_t i4_width;  // of kAgW, measured beforehand
};

const tvmw::test::LateCallCase kLateFont[] = {
    {"glyph loaded",
     [](void *pv) {
         const auto *c = static_cast<const LateFontCall *>(pv);
         bool ok = true;
         for (int pass = 0; pass < 2; ++pass) {  // rendered or cached, then cached
             FE_GLYPH_T g{};
             ok = ok && x_fe_load_char(c->h, 'Q', &g) == FER_OK && same_glyph(*c->want, g);
         }
         return ok;
     }},
    {"string measured",
     [](void *pv) {
         const auto *c = static_cast<const LateFontCall *>(pv);
         int32_t w = 0, hgt = 0;
         return x_fe_get_string_size(c->h, kAgW, 3, &w, &hgt) == FER_OK && w == c->i4_width;
     }},
};

TEST_F(FontTest, CallsFromAHostKeyDestructorAtTheThreadsEndAnswer) {
    const HANDLE_T h = open_file("late", FONT_DEJAVU, 24);
    FtRef ref(FONT_DEJAVU);
    ref.size(24);
    const RefGlyph want = ref.load('Q');
    LateFontCall call{h, &want, 0};
    int32_t hgt = 0;
    ASSERT_EQ(x_fe_get_string_size(h, kAgW, 3, &call.i4_width, &hgt), FER_OK);
    for (const tvmw::test::LateCallCase &c : kLateFont) {
        SCOPED_TRACE(c.name);
        tvmw::test::expect_late_calls_answer(c.call, &call);
    }
}

}  // namespace
