// Font handles: settings, custom sizes per handle, size types beyond the
// table, edge widths, advances after every glyph-changing setting, engine
// restarts with handles open, and the auto-free of handles.
#include <string>

#include "font/fe_env.h"
#include "support/capture_fd.h"
#include "support/free_claim_rows.h"
#include "x_handle.h"

namespace {

using tvmw::test::FontTest;
using tvmw::test::FtRef;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FontEnv(true));

// One handle carries its state through the whole test, so the order of steps matters. The rows
// make their calls first, and the checks after the loop read back what those calls left behind.
TEST_F(FontTest, SettingsTable) {
    const std::string n = name("set");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
    HANDLE_T h = open(n, FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR);
    uint32_t u = 0;
    // The calls run while this array is being initialised, from top to bottom, as a braced list
    // guarantees. A row may therefore depend on the ones above it: unrec_none_yet needs a handle
    // on which no substitute character has been set, and blur_without_style needs the style to be
    // regular still.
    const struct {
        const char *what;
        // Holds the finished result of the call, so a wrong answer in one row does not keep the
        // later rows from running.
        int32_t got;
        int32_t want;
    } rows[] = {
        {"get_size", x_fe_get_size(h, &u), FER_OK},
        {"get_size_null", x_fe_get_size(h, nullptr), FER_INV_ARG},
        {"get_style_null", x_fe_get_style(h, nullptr), FER_INV_ARG},
        {"set_style_null", x_fe_set_style(h, nullptr), FER_INV_ARG},
        {"get_cmap_null", x_fe_get_cmap(h, nullptr), FER_INV_ARG},
        {"sel_cmap_missing", x_fe_sel_cmap(h, FE_CMAP_ENC_BIG5), FER_NO_CMAP},
        {"sel_cmap", x_fe_sel_cmap(h, FE_CMAP_ENC_UNICODE), FER_OK},
        {"encoding_bad_handle", x_fe_set_encoding(NULL_HANDLE, 1), FER_INV_HANDLE},
        {"get_encoding_null", x_fe_get_encoding(h, nullptr), FER_INV_ARG},
        {"rounding_bad_handle", x_fe_set_rounding_type(NULL_HANDLE, 1), FER_INV_HANDLE},
        {"uniform_zero", x_fe_set_uniform_width(h, 0), FER_INV_ARG},
        {"uniform_32", x_fe_set_uniform_width(h, 32), FER_OK},
        {"uniform_33", x_fe_set_uniform_width(h, 33), FER_INV_ARG},
        {"uniform_null_handle", x_fe_set_uniform_width(NULL_HANDLE, 3), FER_INV_ARG},
        {"outline_32", x_fe_set_outline_width(h, 32), FER_OK},
        {"outline_33", x_fe_set_outline_width(h, 33), FER_INV_ARG},
        {"blur_without_style", x_fe_set_blurred_width(h, 2), FER_INV_ARG},
        {"unrec_null_handle", x_fe_set_unrecognizable_char(NULL_HANDLE, '?'), FER_INV_HANDLE},
        {"unrec_none_yet", x_fe_get_unrecognizable_char(h, &u), FER_NOT_SCALABLE},
        {"cur_face_null", x_fe_get_cur_font_resource(h, nullptr), FER_INV_ARG},
        {"name_null", x_fe_get_name(h, nullptr, 10), FER_INV_ARG},
        {"custom_on_medium", x_fe_set_custom_size(h, 20), FER_INV_HANDLE},
        {"delete_bad", x_fe_delete_font(NULL_HANDLE), FER_INV_HANDLE},
    };
    for (const auto &r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    // The rows tried set_style with a null pointer, which was refused; the style must still be the
    // one the handle was opened with.
    EXPECT_EQ(x_fe_get_style(h, &u), FER_OK);
    EXPECT_EQ(u, FE_STYLE_REGULAR);
    // The encoding and rounding setters in the rows were given NULL_HANDLE, so this handle must
    // still answer its defaults.
    EXPECT_EQ(x_fe_get_encoding(h, &u), FER_OK);
    EXPECT_EQ(u, FE_ENCODING_UTF16);
    EXPECT_EQ(x_fe_get_rounding_type(h, &u), FER_OK);
    EXPECT_EQ(u, FE_ROUND_NEAREST);
    uint8_t px = 0;
    EXPECT_EQ(x_fe_get_font_size(h, &u, &px), FER_OK);
    EXPECT_EQ(u, FE_FNT_SIZE_MEDIUM);
    // The medium size is the middle one of the 12, 24 and 48 pixels registered above.
    EXPECT_EQ(px, 24);
    EXPECT_TRUE(x_fe_is_scalable(h));
    EXPECT_FALSE(x_fe_has_fixed_sizes(h));
    EXPECT_FALSE(x_fe_is_fixed_width(h));
    EXPECT_TRUE(x_fe_has_kerning(h));
    EXPECT_FALSE(x_fe_is_scalable(NULL_HANDLE));
    EXPECT_TRUE(x_fe_has_char_code(h, 'A'));
    // A private-use code counts as present, while the ideograph 0x4E2D, which the face lacks, does
    // not.
    EXPECT_TRUE(x_fe_has_char_code(h, 0xEA01));
    EXPECT_FALSE(x_fe_has_char_code(h, 0x4E2D));
    // This has to come after the unrec_none_yet row, which expects that no substitute has been set
    // so far.
    ASSERT_EQ(x_fe_set_unrecognizable_char(h, '?'), FER_OK);
    EXPECT_EQ(x_fe_get_unrecognizable_char(h, &u), FER_OK);
    EXPECT_EQ(u, static_cast<uint32_t>('?'));
    // The resource took it too: a second handle answers it.
    HANDLE_T h2 = open(n);
    EXPECT_EQ(x_fe_get_unrecognizable_char(h2, &u), FER_OK);
    EXPECT_EQ(u, static_cast<uint32_t>('?'));
}

// Queries of a fresh handle open its face: nothing was loaded on it yet.
TEST_F(FontTest, QueriesOpenTheFaceThemselves) {
    const std::string n = name("lazy");
    ASSERT_EQ(add_file(n, FONT_LOMA, 12, 24, 48), FER_OK);
    HANDLE_T h = open(n);
    uint32_t range[2] = {0, 0};
    uint8_t found = 0;
    // This is the first call on the handle after opening it, so the range can be right only if the
    // query opens the face on its own.
    ASSERT_EQ(x_fe_get_char_range(h, range, &found), FER_OK);
    EXPECT_EQ(found, 1);
    EXPECT_LE(range[0], 0x20u);
    EXPECT_GE(range[1], 0x0E1Bu);
    // The file is registered a second time under another name, so that the next query does not
    // rely on the face the range query has just opened.
    const std::string m = name("lazy2");
    ASSERT_EQ(add_file(m, FONT_LOMA, 12, 24, 48), FER_OK);
    EXPECT_TRUE(x_fe_has_char_code(open(m), 0x0E1B));
}

TEST_F(FontTest, CustomSizeMessageAndBitmapFaces) {
    const std::string n = name("cs");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
    HANDLE_T small = open(n);
    // Capturing descriptor 1 has to start before the refused calls, or their message would be gone
    // before the wait below looks for it.
    tvmw::test::CaptureFd out(1);
    // The handle itself is valid; FER_INV_HANDLE here means that it was not opened with the custom
    // size type.
    EXPECT_EQ(x_fe_set_custom_size(small, 20), FER_INV_HANDLE);
    HANDLE_T custom = open(n, FE_FNT_SIZE_CUSTOM);
    // A size of zero gets the same error even on a handle of the custom type.
    EXPECT_EQ(x_fe_set_custom_size(custom, 0), FER_INV_HANDLE);
    EXPECT_TRUE(out.wait_for("{Font Library} this font handle can not be set a custom size."));
    const std::string b = name("bmp");
    ASSERT_EQ(add_file(b, FONT_TERMINUS, 12, 16, 32), FER_OK);
    HANDLE_T bh = open(b, FE_FNT_SIZE_CUSTOM);
    // 16 is one of the sizes registered for this bitmap face, yet it is refused as a custom size:
    // the refusal depends on the kind of face and not on the number.
    EXPECT_EQ(x_fe_set_custom_size(bh, 16), FER_SIZE_NOT_SUPPORTED);
}

TEST_F(FontTest, CustomSizesPerHandleInterleaved) {
    const std::string n = name("il");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
    // Both handles are opened on one registered font, so a custom size stored with the font
    // instead of the handle would make the 30 set on b show up in a.
    HANDLE_T a = open(n, FE_FNT_SIZE_CUSTOM), b = open(n, FE_FNT_SIZE_CUSTOM);
    ASSERT_EQ(x_fe_set_custom_size(a, 20), FER_OK);
    ASSERT_EQ(x_fe_set_custom_size(b, 30), FER_OK);
    FtRef r20(FONT_DEJAVU), r30(FONT_DEJAVU);
    r20.size(20);
    r30.size(30);
    // The second round asks for glyphs that both handles have already loaded, so anything kept
    // from the first round must be told apart by size as well as by code.
    for (int round = 0; round < 2; ++round) {
        for (uint32_t c : {0x41u, 0x67u, 0x57u}) {
            FE_GLYPH_T g{};
            ASSERT_EQ(x_fe_load_char(a, c, &g), FER_OK);
            EXPECT_TRUE(same_glyph(r20.load(c), g)) << c;
            ASSERT_EQ(x_fe_load_char(b, c, &g), FER_OK);
            EXPECT_TRUE(same_glyph(r30.load(c), g)) << c;
            int16_t ha = 0, hb = 0;
            ASSERT_EQ(x_fe_get_height(a, &ha), FER_OK);
            ASSERT_EQ(x_fe_get_height(b, &hb), FER_OK);
            // FreeType gives the metrics in 1/64 pixel, and the font call answers in whole pixels.
            // A tolerance of 1.0 accepts rounding either way: a height of 1490 is 23.28 pixels, so
            // 23 and 24 pass and 22 fails.
            EXPECT_NEAR(ha, r20.face()->size->metrics.height / 64.0, 1.0);
            EXPECT_NEAR(hb, r30.face()->size->metrics.height / 64.0, 1.0);
        }
    }
}

TEST_F(FontTest, SizeTypesBeyondTheTableUseTheSmallSize) {
    const std::string n = name("st");
    // The small size is 14, distinct from the other two, so falling back to medium or large would
    // give different glyphs.
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 14, 24, 48), FER_OK);
    FtRef ref(FONT_DEJAVU);
    ref.size(14);
    // An unknown size type can arrive in two ways, at creation (4 here) and through the setter
    // (255 below); both must end at the small size.
    HANDLE_T four = open(n, 4);
    HANDLE_T h = open(n);
    ASSERT_EQ(x_fe_set_size(h, 255), FER_OK);
    for (HANDLE_T x : {four, h}) {
        FE_GLYPH_T g{};
        ASSERT_EQ(x_fe_load_char(x, 'R', &g), FER_OK);
        EXPECT_TRUE(same_glyph(ref.load('R'), g));
        int16_t asc = 0;
        ASSERT_EQ(x_fe_get_ascender(x, &asc), FER_OK);
        EXPECT_NEAR(asc, ref.face()->size->metrics.ascender / 64.0, 1.0);
        // Starts at 9 so that the zero expected below must have been written by the call.
        int32_t off = 9;
        EXPECT_EQ(x_fe_get_rendering_offset(x, &off), FER_OK);
        EXPECT_EQ(off, 0);
    }
}

// Advances after a glyph-changing setting equal those of a handle opened
// with that setting from the start.
struct SettingCase {
    const char *name;
    // Takes the handle as an argument because the test applies the same setting to two handles.
    void (*apply)(HANDLE_T h);
};

const SettingCase kSettings[] = {
    {"size", [](HANDLE_T h) { EXPECT_EQ(x_fe_set_size(h, FE_FNT_SIZE_LARGE), FER_OK); }},
    {"style",
     [](HANDLE_T h) {
         const uint32_t s = FE_STYLE_BOLD;
         EXPECT_EQ(x_fe_set_style(h, &s), FER_OK);
     }},
    {"fixed_advance", [](HANDLE_T h) { EXPECT_EQ(x_fe_set_fixed_advance(h, 9, 0), FER_OK); }},
    {"fixed_off_again",
     [](HANDLE_T h) {
         // The fixed advance goes on and off again, so the advances measured before, during and
         // after may not be mixed up.
         EXPECT_EQ(x_fe_set_fixed_advance(h, 9, 0), FER_OK);
         EXPECT_EQ(x_fe_set_fixed_advance(h, 0, 0), FER_OK);
     }},
    {"edge_widths",
     [](HANDLE_T h) {
         const uint32_t s = FE_STYLE_OUTLINE | FE_STYLE_UNIFORM;
         EXPECT_EQ(x_fe_set_style(h, &s), FER_OK);
         EXPECT_EQ(x_fe_set_outline_width(h, 4), FER_OK);
         EXPECT_EQ(x_fe_set_uniform_width(h, 3), FER_OK);
     }},
    {"custom_size",
     [](HANDLE_T h) {
         // The size type must become custom first; on a handle of another size type the custom
         // size is refused with FER_INV_HANDLE.
         EXPECT_EQ(x_fe_set_size(h, FE_FNT_SIZE_CUSTOM), FER_OK);
         EXPECT_EQ(x_fe_set_custom_size(h, 40), FER_OK);
     }},
};

class Settings : public FontTest, public ::testing::WithParamInterface<SettingCase> {};

// Both handles end with the same setting, but one of them was measured before it was applied. Any
// advance kept from before the change makes the two lists differ.
TEST_P(Settings, AdvancesEqualAFreshHandles) {
    const std::string n = name("adv");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
    HANDLE_T used = open(n), fresh = open(n);
    const std::u16string text = u"Wwm\u4E2DAj";
    // Returns seven numbers: the x advances of the six characters, then the maximum advance. Each
    // character fits one UTF-16 unit, so stepping by char16_t visits whole codes.
    auto measure = [&](HANDLE_T h) {
        std::vector<int32_t> v;
        for (char16_t c : text) {
            int32_t x = 0, y = 0;
            EXPECT_EQ(x_fe_get_glyph_advance(h, c, &x, &y), FER_OK);
            v.push_back(x);
        }
        int16_t mx = 0, my = 0;
        EXPECT_EQ(x_fe_get_max_advance(h, &mx, &my), FER_OK);
        v.push_back(mx);
        return v;
    };
    (void)measure(used);  // fills the table, the maximum and the ideograph advance
    // Must follow the first measurement of this handle; applied earlier, it would leave nothing
    // stale to detect.
    GetParam().apply(used);
    GetParam().apply(fresh);
    EXPECT_EQ(measure(used), measure(fresh));
}

INSTANTIATE_TEST_SUITE_P(Table, Settings, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<SettingCase> &i) { return std::string(i.param.name); });

// The resolution belongs to the engine and not to a handle, so the test switches it back and forth
// around two handles and leaves it at 72.
TEST_F(FontTest, ResolutionChangeMeasuresAfresh) {
    const std::string n = name("res");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
    HANDLE_T h = open(n);
    int32_t before = 0, after = 0, y = 0;
    ASSERT_EQ(x_fe_get_glyph_advance(h, 'W', &before, &y), FER_OK);
    ASSERT_EQ(fe_set_resolution(144, 144), FER_OK);
    ASSERT_EQ(x_fe_get_glyph_advance(h, 'W', &after, &y), FER_OK);
    // Back to 72 so that the second handle is opened under the same resolution as the first. It is
    // first measured at 144, so it has no older advance to reuse.
    ASSERT_EQ(fe_set_resolution(72, 72), FER_OK);
    HANDLE_T f = open(n);
    ASSERT_EQ(fe_set_resolution(144, 144), FER_OK);
    int32_t fresh = 0;
    ASSERT_EQ(x_fe_get_glyph_advance(f, 'W', &fresh, &y), FER_OK);
    ASSERT_EQ(fe_set_resolution(72, 72), FER_OK);
    EXPECT_EQ(after, fresh);
    // Equality alone would also hold if the resolution had no effect on either handle; the growth
    // rules that out.
    EXPECT_GT(after, before);
}

TEST_F(FontTest, AutoFreeReleasesAHandle) {
    const std::string n = name("af");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fe_create_font(n.c_str(), 0, 1, FE_CMAP_ENC_UNICODE, &h), FER_OK);
    // Counted after the handle was created, so its release must lower the number by exactly one.
    const uint32_t open_before = fe_fnt_stat_get();
    EXPECT_EQ(handle_autofree(h), HR_OK);
    EXPECT_EQ(fe_fnt_stat_get(), open_before - 1);
    EXPECT_FALSE(x_handle_valid(h));
    // Removal is asked for without FE_REMOVE_FORCE, so success shows that the auto-free also gave
    // up the handle's hold on the font.
    EXPECT_EQ(x_fe_remove_font(n.c_str(), 0), FER_OK);  // no longer in use
}

// Deletes of font handles by value, on a handle library that hands a freed
// value out again at once: two deletes of one handle (one held past its
// check) with none and 64 other deletes in flight delete one handle and
// never the next one opened on the value; the value's next owner deletes
// its own handle the moment the first delete has let the value go.
TEST_F(FontTest, DeletesByValueDeleteTheirOwnHandleOnly) {
    const std::string n = name("claim");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
    // Taken before any of the helpers makes a handle. At the end a higher count would mean a
    // handle left open, and a lower one a handle counted out twice.
    const uint32_t open_before = fe_fnt_stat_get();
    // Tells the shared helpers how to make a font handle, how to free it and which result a
    // successful free returns.
    const tvmw::test::FreeKind kind{"font",
                                    [&] {
                                        HANDLE_T h = NULL_HANDLE;
                                        EXPECT_EQ(x_fe_create_font(n.c_str(), 0, 1, FE_CMAP_ENC_UNICODE, &h), FER_OK);
                                        return h;
                                    },
                                    x_fe_delete_font, FER_OK};
    for (int n_others : {0, 64}) tvmw::test::two_frees_of_one_value(kind, n_others);
    tvmw::test::next_owner_frees_at_once(kind);
    tvmw::test::another_route_frees_meanwhile(kind);
    EXPECT_EQ(fe_fnt_stat_get(), open_before);
}

TEST_F(FontTest, EngineRestartsWithHandlesOpen) {
    // Each cycle registers the font again, because a restart forgets the registered names.
    // Repeating it also shows that a stopped engine can be started more than once.
    for (int cycle = 0; cycle < 3; ++cycle) {
        const std::string n = name("cyc");
        ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fe_create_font(n.c_str(), 0, 1, FE_CMAP_ENC_UNICODE, &h), FER_OK);
        FE_GLYPH_T g{};
        ASSERT_EQ(x_fe_load_char(h, 'A', &g), FER_OK);
        ASSERT_EQ(fe_done(), FER_OK);
        // Stopping an engine that is already stopped is expected to succeed too.
        EXPECT_EQ(fe_done(), FER_OK);
        // The handle outlives the engine, so the answer is that the engine is not running, not
        // that the handle is bad.
        EXPECT_EQ(x_fe_load_char(h, 'A', &g), FER_NOT_INIT);
        int16_t v = 0;
        EXPECT_EQ(x_fe_get_height(h, &v), FER_NOT_INIT);
        // From the second cycle on, the level was set to 3 at the end of the cycle before; while
        // the engine is down it must read 0 all the same and refuse to be set.
        EXPECT_EQ(fe_get_dbg_level(), 0);
        EXPECT_FALSE(fe_set_dbg_level(1));
        ASSERT_EQ(fe_init(72, 72), FER_OK);
        // The old handle's font is gone with the engine's last run.
        EXPECT_EQ(x_fe_load_char(h, 'A', &g), FER_NO_FONT);
        EXPECT_FALSE(x_fe_has_font(n.c_str(), 1));
        // The handle still has to be deleted by its owner, and that works although its font no
        // longer exists.
        EXPECT_EQ(x_fe_delete_font(h), FER_OK);
        EXPECT_TRUE(fe_set_dbg_level(3));
        EXPECT_EQ(fe_get_dbg_level(), 3);
    }
    // And deleting a handle while the engine is down.
    const std::string n = name("down");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fe_create_font(n.c_str(), 0, 1, FE_CMAP_ENC_UNICODE, &h), FER_OK);
    ASSERT_EQ(fe_done(), FER_OK);
    // Unlike loading a glyph, deleting needs no running engine, so an owner can clean up after the
    // shutdown.
    EXPECT_EQ(x_fe_delete_font(h), FER_OK);
    // Brings the engine back up, so that the test does not end with it stopped.
    ASSERT_EQ(fe_init(72, 72), FER_OK);
}

}  // namespace
