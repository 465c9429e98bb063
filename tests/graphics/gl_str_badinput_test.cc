// Bad input through the text renderers: null strings, colours and lists,
// null, freed and wrong-type surface and font handles, coordinates at the
// ends of the int32 range, counts past the data's end marker, subset indexes
// past the string, unknown blend modes. Each call answers (a failure, or a
// success that drew what fits) and never crashes.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "gl_str_env.h"
#include "x_gl_draw.h"

namespace tvmw::test {
namespace {

// Runs a table of text-drawing calls with hostile arguments, one test for each row. A row pairs a
// name with a callable and says whether the call has to fail; the fixture hands the callable a
// live surface, a context on it and a stale handle. After the row's call the test draws ordinary
// text on the same surface, which shows that the bad call did not spoil the surface or the shared
// font. The font is g_font, made once by the text environment, so that has to be set up before a
// row runs.
struct StrBadCtx {
    HANDLE_T h_surf = NULL_HANDLE;   // 64 x 32 ARGB8888
    HANDLE_T h_gfx = NULL_HANDLE;    // a context on it
    HANDLE_T h_freed = NULL_HANDLE;  // a surface already freed
};

// One row of the sweep. The callable gets its handles through the context argument because they do
// not exist yet when the table is built.
struct StrBadCase {
    const char *name;
    std::function<int32_t(StrBadCtx &)> call;
    bool must_fail;  // false: the call only has to survive
};

// gtest prints a failing parameter through this; without it the message would show the raw bytes
// of the struct.
std::ostream &operator<<(std::ostream &os, const StrBadCase &c) { return os << c.name; }

const GL_COLOR_T kStrFg = rgba(255, 255, 255, 255);
const GL_COLOR_T kStrBg = rgba(0, 0, 255, 255);
// Two characters and the end marker: a count of 2 is honest, anything above 3 points past the
// array.
const UTF16_T kAb[3] = {'A', 'b', 0};
// A high surrogate with no low one after it, a low one with no high one before it, and 0xffff,
// which is no character. The plain A between them keeps the two surrogates from forming a pair.
const UTF16_T kOdd[5] = {0xd800, 'A', 0xdfff, 0xffff, 0};
constexpr int32_t kSMin = INT32_MIN;
constexpr int32_t kSMax = INT32_MAX;

// For rows whose argument leaves nothing to draw with or on: the test wants a negative answer,
// whichever code it is.
StrBadCase str_fails(const char *n, std::function<int32_t(StrBadCtx &)> f) { return {n, std::move(f), true}; }
// For rows where both an error and a success are acceptable; the returned value is not checked,
// just the drawing that follows.
StrBadCase str_any(const char *n, std::function<int32_t(StrBadCtx &)> f) { return {n, std::move(f), false}; }

// Fixes the colours and the arguments that the Ex rows do not vary, so a row shows what it puts
// under strain. The answer is passed on unchanged.
int32_t draw_ex(HANDLE_T h_surf, int32_t x, int32_t y, int32_t top, const UTF16_T *s, uint16_t len, const UTF16_T *skip,
                uint16_t skip_len, HANDLE_T h_fnt, uint16_t box_h, int32_t bg_off, uint32_t blend) {
    return x_gl_surface_draw_ustring_ex(h_surf, x, y, top, s, len, skip, skip_len, h_fnt, &kStrFg, &kStrBg, &kStrFg, 0,
                                        0, 4, box_h, bg_off, blend);
}

// The rows capture nothing and read g_font when they run, so the table may be built while g_font
// is still NULL_HANDLE. Being a local static, it is built once, on the first call.
const std::vector<StrBadCase> &str_bad_cases() {
    static const std::vector<StrBadCase> cases = {
        str_fails("UstringNullString",
                  [](StrBadCtx &c) {
                      return x_gl_surface_draw_ustring(c.h_surf, 0, 0, nullptr, 5, g_font, &kStrFg, nullptr, nullptr);
                  }),
        str_fails("UstringNullFont",
                  [](StrBadCtx &c) {
                      return x_gl_surface_draw_ustring(c.h_surf, 0, 0, kAb, 2, NULL_HANDLE, &kStrFg, nullptr, nullptr);
                  }),
        str_fails("UstringFontIsSurface",
                  [](StrBadCtx &c) {
                      // A live handle of the wrong type: a check that the handle exists is not
                      // enough, its type has to be checked too.
                      return x_gl_surface_draw_ustring(c.h_surf, 0, 0, kAb, 2, c.h_surf, &kStrFg, nullptr, nullptr);
                  }),
        str_fails("UstringFreedSurface",
                  [](StrBadCtx &c) {
                      // The handle still has its old value, so a test for NULL_HANDLE does not
                      // catch it.
                      return x_gl_surface_draw_ustring(c.h_freed, 0, 0, kAb, 2, g_font, &kStrFg, nullptr, nullptr);
                  }),
        str_fails("UstringSurfaceIsFont",
                  [](StrBadCtx &) {
                      // g_font is good as the font argument, so the failure has to come from its
                      // use as the surface.
                      return x_gl_surface_draw_ustring(g_font, 0, 0, kAb, 2, g_font, &kStrFg, nullptr, nullptr);
                  }),
        str_any("UstringNullColour",
                [](StrBadCtx &c) {
                    return x_gl_surface_draw_ustring(c.h_surf, 0, 0, kAb, 2, g_font, nullptr, nullptr, nullptr);
                }),
        str_any("UstringLenPastNul",
                [](StrBadCtx &c) {
                    // 65535 is the largest 16-bit count. Drawing has to stop at the marker in
                    // kAb[2]; following the count would read 65532 units beyond the array.
                    GL_RECT_T r;
                    return x_gl_surface_draw_ustring(c.h_surf, 0, 0, kAb, 65535, g_font, &kStrFg, &kStrBg, &r);
                }),
        str_any("UstringMinCoords",
                [](StrBadCtx &c) {
                    GL_RECT_T r;
                    // At the low end any subtraction, even of 1, leaves the int32 range; the next
                    // row does the same for additions at the high end.
                    return x_gl_surface_draw_ustring(c.h_surf, kSMin, kSMin, kAb, 2, g_font, &kStrFg, &kStrBg, &r);
                }),
        str_any("UstringMaxCoords",
                [](StrBadCtx &c) {
                    GL_RECT_T r;
                    return x_gl_surface_draw_ustring(c.h_surf, kSMax, kSMax, kAb, 2, g_font, &kStrFg, &kStrBg, &r);
                }),
        str_any("UstringSurrogates",
                [](StrBadCtx &c) {
                    return x_gl_surface_draw_ustring(c.h_surf, 0, 0, kOdd, 4, g_font, &kStrFg, &kStrBg, nullptr);
                }),
        str_fails("UcharsNullString",
                  [](StrBadCtx &c) {
                      return x_gl_surface_draw_uchars(c.h_surf, 0, 0, nullptr, 3, g_font, &kStrFg, nullptr, nullptr);
                  }),
        str_any("UcharsMaxCoords",
                [](StrBadCtx &c) {
                    // Starts 3 short of each end, so the start itself is in range and an advance
                    // of 4 or more takes x over INT32_MAX along the way.
                    return x_gl_surface_draw_uchars(c.h_surf, kSMax - 3, kSMin + 3, kAb, 2, g_font, &kStrFg, &kStrBg,
                                                    nullptr);
                }),
        str_fails("ExNullString",
                  [](StrBadCtx &c) { return draw_ex(c.h_surf, 0, 0, 0, nullptr, 4, nullptr, 0, g_font, 20, 0, 0); }),
        str_fails("ExFreedSurface",
                  [](StrBadCtx &c) { return draw_ex(c.h_freed, 0, 0, 0, kAb, 2, nullptr, 0, g_font, 20, 0, 0); }),
        str_fails("ExWrongFont",
                  [](StrBadCtx &c) { return draw_ex(c.h_surf, 0, 0, 0, kAb, 2, nullptr, 0, c.h_surf, 20, 0, 0); }),
        str_any("ExNullSkipWithLength",
                [](StrBadCtx &c) { return draw_ex(c.h_surf, 0, 0, 0, kAb, 2, nullptr, 9, g_font, 20, 0, 0); }),
        str_any("ExMinMax",
                [](StrBadCtx &c) {
                    // The box height is the 16-bit maximum, so y plus the box height passes
                    // INT32_MAX by 65535. The next row swaps the ends and uses another blend mode.
                    return draw_ex(c.h_surf, kSMin, kSMax, kSMin, kAb, 2, kAb, 2, g_font, 65535, kSMin, 0);
                }),
        str_any("ExMaxMin",
                [](StrBadCtx &c) {
                    return draw_ex(c.h_surf, kSMax, kSMin, kSMax, kAb, 2, nullptr, 0, g_font, 65535, kSMax, 1);
                }),
        str_any("ExBadBlend",
                [](StrBadCtx &c) { return draw_ex(c.h_surf, 0, 0, 0, kAb, 2, nullptr, 0, g_font, 20, 0, 99); }),
        str_any("ExLenPastNul",
                [](StrBadCtx &c) { return draw_ex(c.h_surf, 0, 0, 0, kAb, 65535, nullptr, 0, g_font, 20, 0, 2); }),
        str_any("ExSurrogates",
                [](StrBadCtx &c) { return draw_ex(c.h_surf, 0, 0, 0, kOdd, 4, nullptr, 0, g_font, 20, 0, 2); }),
        str_any("SkipUnderlineNullList",
                [](StrBadCtx &c) {
                    // Both lists are null yet claim 3 entries, so the counts alone must not lead
                    // to a read.
                    return x_gl_surface_draw_ustring_skip_underline(c.h_surf, kSMax, kSMax, 0, kAb, 2, nullptr, 3,
                                                                    nullptr, 3, g_font, &kStrFg, &kStrBg, &kStrFg, 0, 0,
                                                                    0, 20, 0, 0);
                }),
        str_any("Top2DownMinMax",
                [](StrBadCtx &c) {
                    return x_gl_surface_draw_ustring_top_2_down(c.h_surf, kSMin, kSMin, kSMax, kAb, 2, nullptr, 0,
                                                                g_font, &kStrFg, &kStrBg, nullptr, 0, 0, 0, 65535,
                                                                kSMin, 0, 0, 0);
                }),
        str_fails("SubsetNullString",
                  [](StrBadCtx &c) {
                      // The subset list is valid, which leaves the null string as the one reason
                      // to fail.
                      const uint16_t sub[1] = {0};
                      return x_gl_surface_draw_subset_ustring(c.h_surf, 0, 0, nullptr, 2, nullptr, 0, g_font, &kStrFg,
                                                              0, 0, 0, 0, 1, sub);
                  }),
        str_any("SubsetNullList",
                [](StrBadCtx &c) {
                    return x_gl_surface_draw_subset_ustring(c.h_surf, 0, 0, kAb, 2, nullptr, 0, g_font, &kStrFg, 0, 0,
                                                            0, 0, 4, nullptr);
                }),
        str_any("SubsetIndexPastEnd",
                [](StrBadCtx &c) {
                    // With two characters the valid indexes are 0 and 1. Index 2 lands on the end
                    // marker, while 9 and 65535 lie outside the array.
                    const uint16_t sub[3] = {65535, 2, 9};
                    return x_gl_surface_draw_subset_ustring(c.h_surf, 0, 0, kAb, 2, nullptr, 0, g_font, &kStrFg, 0, 0,
                                                            0, 0, 3, sub);
                }),
        str_fails("TtxNullChars",
                  [](StrBadCtx &c) {
                      GL_TTX_COLOR_T col = {&kStrFg, &kStrBg};
                      return x_gl_surface_draw_ttx_string(c.h_surf, 0, 0, nullptr, 3, g_font, &col, 0);
                  }),
        str_fails("TtxNullColours",
                  [](StrBadCtx &c) {
                      // The characters are valid here, so the refusal has to come from the missing
                      // colour list.
                      const uint16_t ch[2] = {'A', 'B'};
                      return x_gl_surface_draw_ttx_string(c.h_surf, 0, 0, ch, 2, g_font, nullptr, 0);
                  }),
        str_any("TtxNullColourPointers",
                [](StrBadCtx &c) {
                    // Unlike the row before, the list exists and its entries hold null pointers,
                    // so a check of the list pointer alone lets them through.
                    const uint16_t ch[2] = {'A', 'B'};
                    GL_TTX_COLOR_T col[2] = {{nullptr, nullptr}, {nullptr, nullptr}};
                    return x_gl_surface_draw_ttx_string(c.h_surf, 0, 0, ch, 2, g_font, col, 0);
                }),
        str_any("TtxMinMaxAllFlags",
                [](StrBadCtx &c) {
                    // Joins three extremes in one call: a unit that is no character, coordinates
                    // at opposite ends and every flag bit set.
                    const uint16_t ch[2] = {'A', 0xffff};
                    GL_TTX_COLOR_T col[2] = {{&kStrFg, &kStrBg}, {&kStrFg, &kStrBg}};
                    return x_gl_surface_draw_ttx_string(c.h_surf, kSMax, kSMin, ch, 2, g_font, col, 0xffffffffu);
                }),
        str_fails("TtxWrongFont",
                  [](StrBadCtx &c) {
                      const uint16_t ch[2] = {'A', 'B'};
                      GL_TTX_COLOR_T col[2] = {{&kStrFg, &kStrBg}, {&kStrFg, &kStrBg}};
                      return x_gl_surface_draw_ttx_string(c.h_surf, 0, 0, ch, 2, c.h_surf, col, 0);
                  }),
        str_fails(
            "DrcsNullChars",
            [](StrBadCtx &c) { return x_gl_surface_draw_drcs_string(c.h_surf, 0, 0, nullptr, 3, 0, 0, nullptr); }),
        str_any("DrcsMinMax",
                [](StrBadCtx &c) {
                    // The zeroed entries carry no bitmap data, so the call meets empty characters
                    // together with extreme coordinates.
                    GL_DRCS_CHAR_T d[2] = {};
                    const uint32_t m = 0xffffffffu;
                    return x_gl_surface_draw_drcs_string(c.h_surf, kSMin, kSMax, d, 2, 255, 255, &m);
                }),
        str_fails("DrcsFreedSurface",
                  [](StrBadCtx &c) {
                      GL_DRCS_CHAR_T d[1] = {};
                      return x_gl_surface_draw_drcs_string(c.h_freed, 0, 0, d, 1, 0, 0, nullptr);
                  }),
        str_fails("IntlBufNull",
                  [](StrBadCtx &) { return x_gl_surface_get_intl_surface_buf(GL_COLORMODE_ARGB8888, nullptr); }),
        str_any("IsdbWidthNull", [](StrBadCtx &) { return x_gl_isdb_get_char_width(0x41, 16, 16, nullptr); }),
        str_any("IsdbDrawNullCell",
                [](StrBadCtx &c) {
                    uint16_t adv = 0;
                    return x_gl_isdb_draw_char(c.h_surf, GL_COLORMODE_ARGB8888, 'A', nullptr, &kStrFg, 0, &adv);
                }),
        // Cells and font sizes at the 16-bit ends, with a caption font loaded
        // (read in place: it lives as long as the process).
        str_any("IsdbDrawHugeCell",
                [](StrBadCtx &c) {
                    // Builds the font block once: the file's size in four bytes, highest first,
                    // then its contents. A file of 70000 bytes starts with 00 01 11 70.
                    static const std::vector<uint8_t> font = [] {
                        std::ifstream in(FONT_DEJAVU, std::ios::binary);
                        const std::vector<uint8_t> ttf((std::istreambuf_iterator<char>(in)), {});
                        std::vector<uint8_t> v = {uint8_t(ttf.size() >> 24), uint8_t(ttf.size() >> 16),
                                                  uint8_t(ttf.size() >> 8), uint8_t(ttf.size())};
                        v.insert(v.end(), ttf.begin(), ttf.end());
                        return v;
                    }();
                    if (x_gl_isdb_draw_init(font.data(), 40, 40) != GLR_OK) return -1;
                    // Sums and products of these fields outgrow 16 bits and int32: 65535 + 65535
                    // is 131070, and 65535 * 65535 is 4294836225.
                    GL_ISDB_CELL_T cell = {65535, 65535, 65535, 65535, 65535, 65535};
                    GL_ISDB_CELL_T big = {32, 32, 4000, 4000, 0, 0};
                    uint16_t adv = 0, width = 0;
                    (void)x_gl_isdb_draw_char(c.h_surf, GL_COLORMODE_ARGB8888, 'A', &cell, &kStrFg, 1, &adv);
                    (void)x_gl_isdb_draw_char(c.h_surf, GL_COLORMODE_ARGB8888, 'W', &big, &kStrFg, 1, &adv);
                    (void)x_gl_isdb_get_char_width('M', 4000, 4000, &width);  // any answer: it only must not break
                    // The font is process-wide state, so it is dropped here rather than carried
                    // into the tests that run later.
                    return x_gl_isdb_draw_init(nullptr, 0, 0);                // lets go of the font
                }),
        // Through a context.
        str_fails("CtxUstringNull",
                  [](StrBadCtx &c) {
                      return x_gl_draw_ustring(c.h_gfx, 0, 0, 0, nullptr, 2, nullptr, 0, g_font, &kStrFg, &kStrBg,
                                               nullptr, 0, 0, 20, 0, 0);
                  }),
        str_fails("CtxUstringOnSurface",
                  [](StrBadCtx &c) {
                      // A surface handle where a context is expected; the surface is alive, so its
                      // type is what has to be refused.
                      return x_gl_draw_ustring(c.h_surf, 0, 0, 0, kAb, 2, nullptr, 0, g_font, &kStrFg, &kStrBg, nullptr,
                                               0, 0, 20, 0, 0);
                  }),
        str_any("CtxUstringMinMax",
                [](StrBadCtx &c) {
                    // A single | runs both calls whatever either answers, where || could skip one.
                    // If either code is negative the result is negative too.
                    return x_gl_translate(c.h_gfx, kSMax, kSMax) |
                           x_gl_draw_ustring(c.h_gfx, kSMax, kSMax, kSMax, kAb, 2, nullptr, 0, g_font, &kStrFg, &kStrBg,
                                             nullptr, 0, 0, 65535, kSMax, 0);
                }),
        str_any("CtxUstringExMinMax",
                [](StrBadCtx &c) {
                    return x_gl_translate(c.h_gfx, kSMin, kSMin) |
                           x_gl_draw_ustring_ex(c.h_gfx, kSMin, kSMin, kSMin, kAb, 2, nullptr, 0, g_font, &kStrFg,
                                                &kStrBg, nullptr, 0, 0, 0, 65535, kSMin);
                }),
        str_any("CtxSubsetMinMax",
                [](StrBadCtx &c) {
                    const uint16_t sub[2] = {0, 1};
                    return x_gl_translate(c.h_gfx, kSMax, kSMin) |
                           x_gl_draw_subset_ustring(c.h_gfx, kSMax, kSMin, kAb, 2, nullptr, 0, g_font, &kStrFg, 0, 0, 0,
                                                    2, sub);
                }),
        str_any("CtxTtxMinMax",
                [](StrBadCtx &c) {
                    const uint16_t ch[1] = {'A'};
                    GL_TTX_COLOR_T col = {&kStrFg, &kStrBg};
                    return x_gl_translate(c.h_gfx, kSMax, kSMax) |
                           x_gl_draw_ttx_string(c.h_gfx, kSMax, kSMax, ch, 1, g_font, &col, 3);
                }),
        str_any("CtxDrcsMinMax",
                [](StrBadCtx &c) {
                    GL_DRCS_CHAR_T d[1] = {};
                    return x_gl_translate(c.h_gfx, kSMin, kSMin) |
                           x_gl_draw_drcs_string(c.h_gfx, kSMin, kSMin, d, 1, 0, 0, nullptr);
                }),
    };
    return cases;
}

// GlTest is already a gtest fixture, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class GlStrBadInput : public GlTest, public ::testing::WithParamInterface<StrBadCase> {
protected:
    void SetUp() override {
        GlTest::SetUp();
        c_.h_surf = surface(64, 32, GL_COLORMODE_ARGB8888);
        ASSERT_EQ(x_gl_create_graphics(c_.h_surf, nullptr, nullptr, &c_.h_gfx), GLR_OK);
        // Created and freed last: the fixture makes no other object afterwards that could be given
        // the same handle value and turn it valid again.
        c_.h_freed = surface(8, 8, GL_COLORMODE_ARGB8888);
        ASSERT_EQ(x_gl_obj_free(c_.h_freed), GLR_OK);
    }
    // The context goes before the surface it draws on, and the base class comes last. The stale
    // handle is left alone, having been freed in SetUp.
    void TearDown() override {
        EXPECT_EQ(x_gl_obj_free(c_.h_gfx), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(c_.h_surf), GLR_OK);
        GlTest::TearDown();
    }
    StrBadCtx c_;
};

TEST_P(GlStrBadInput, AnswersAndKeepsDrawing) {
    const StrBadCase &k = GetParam();
    const int32_t r = k.call(c_);
    if (k.must_fail) {
        // Error codes are negative, so this accepts whichever one the call picks and rejects
        // GLR_OK.
        EXPECT_LT(r, 0);
    }
    // Text still draws on the good surface with the good font.
    GL_RECT_T drawn = {0, 0, 0, 0};
    EXPECT_EQ(x_gl_surface_draw_ustring(c_.h_surf, 2, 2, kAb, 2, g_font, &kStrFg, nullptr, &drawn), GLR_OK);
    // The rectangle starts as zeros, so a call that reports success without filling it in fails
    // here, as does an empty one.
    EXPECT_GT(drawn.i4_right, drawn.i4_left);
}

// Row names become test names, so they have to be unique and made of letters, digits or
// underscores, or gtest refuses them.
INSTANTIATE_TEST_SUITE_P(Sweep, GlStrBadInput, ::testing::ValuesIn(str_bad_cases()),
                         [](const ::testing::TestParamInfo<StrBadCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tvmw::test
