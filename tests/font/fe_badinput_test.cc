// Bad input through the font engine's API: null pointers and names, unknown
// and over-long names, null, deleted and wrong-type handles, font data that is
// empty, truncated or garbage, sizes, styles, encodings and lengths out of
// range. Each call answers a failure (or a harmless result), never crashes,
// and leaves the good font working.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "font/fe_env.h"
#include "x_sema.h"

namespace {

::testing::Environment *const kBadFeEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FontEnv);

// The suite registers this name once, and the cases rely on it being there: AddFileSameName needs
// the clash, and RemoveInUse needs a font that an open handle holds.
constexpr char kBadFeName[] = "bad_fe_good";

// What a case may work on. SetUp makes the three handles anew for each test, so a case can change
// the size, encoding or rounding of h_fnt without affecting the next one.
struct FeBadCtx {
    HANDLE_T h_fnt = NULL_HANDLE;   // the good font, medium size
    HANDLE_T h_dead = NULL_HANDLE;  // a font handle already deleted
    HANDLE_T h_sema = NULL_HANDLE;  // a handle of another type
};

// One bad call and how its answer is judged. The flags are read in order: with exact set the
// result must equal code; otherwise any decides between no check of the result and a demand for a
// value below FER_OK. Whatever the kind, the test body then measures a string with the good font.
struct FeBadCase {
    const char *name;
    // Runs inside the test, so it gets the live handles through the context and captures nothing.
    // Calls that do not return an int32_t status are cast, or folded into 0 or -1.
    std::function<int32_t(FeBadCtx &)> call;
    bool exact;  // false: any failure (below FER_OK)
    int32_t code;
    bool any = false;  // the engine's rules allow success too: it only must survive
};

// Lets GoogleTest print a failing parameter by its name; without it the struct would be dumped as
// raw bytes.
std::ostream &operator<<(std::ostream &os, const FeBadCase &c) { return os << c.name; }

// For a fixed answer, such as FER_INV_HANDLE. It also serves cases that do their own check and
// return 0 for good and -1 for bad: GetNameTinyBuffer offers 2 bytes of a buffer filled with 'x'
// and passes if the call fails or b[1] has become the terminator, so a success that leaves the
// buffer untouched is caught.
FeBadCase fe_is(const char *n, std::function<int32_t(FeBadCtx &)> f, int32_t code) {
    return {n, std::move(f), true, code};
}
// The exact code is left open, so the 0 given here is not compared with anything. Success and
// positive results both fail the test.
FeBadCase fe_bad(const char *n, std::function<int32_t(FeBadCtx &)> f) { return {n, std::move(f), false, 0}; }
// Nothing is asserted about the result, so the measurement after the call is the only check for
// these cases.
FeBadCase fe_any(const char *n, std::function<int32_t(FeBadCtx &)> f) { return {n, std::move(f), false, 0, true}; }

const std::string kFeLongName(400, 'f');
// Only ten values are given; the language sets the other 54 bytes to zero.
const uint8_t kGarbage[64] = {0x00, 0x01, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x7f};

// A registration the engine accepted is removed again, so the result alone tells.
int32_t fe_drop(int32_t r, const char *ps_name) {
    // The result is passed on unchanged, so a bad font that was accepted still fails its fe_bad
    // case. The removal only keeps that registration from staying in the engine for later tests.
    if (r == FER_OK) (void)x_fe_remove_font(ps_name, FE_REMOVE_FORCE);  // its own registration
    return r;
}

// The table is built on the first call and kept until the program ends. Its entries hold calls,
// not results, so building it does not touch the engine; the calls run inside tests, after the
// global environment has started it.
const std::vector<FeBadCase> &fe_bad_cases() {
    static const std::vector<FeBadCase> cases = {
        // Registration.
        fe_bad("AddFileNullName", [](FeBadCtx &) { return x_fe_add_file_font(nullptr, FONT_DEJAVU, 12, 24, 36); }),
        fe_bad("AddFileNullPath", [](FeBadCtx &) { return x_fe_add_file_font("bad_fe_1", nullptr, 12, 24, 36); }),
        fe_bad("AddFileMissing", [](FeBadCtx &) { return x_fe_add_file_font("bad_fe_2", "/nonexistent/font.ttf", 12, 24, 36); }),
        fe_bad("AddFileDirectory", [](FeBadCtx &) { return fe_drop(x_fe_add_file_font("bad_fe_3", "/tmp", 12, 24, 36), "bad_fe_3"); }),
        fe_bad("AddFileNotAFont", [](FeBadCtx &) { return fe_drop(x_fe_add_file_font("bad_fe_4", "/proc/self/status", 12, 24, 36), "bad_fe_4"); }),
        fe_is("AddFileSameName", [](FeBadCtx &) { return x_fe_add_file_font(kBadFeName, FONT_DEJAVU, 12, 24, 36); }, FER_FONT_EXISTS),
        // A long name is cut or refused; either way nothing stays.
        fe_is("AddFileLongName", [](FeBadCtx &) { const int32_t r = fe_drop(x_fe_add_file_font(kFeLongName.c_str(), FONT_DEJAVU, 12, 24, 36), kFeLongName.c_str()); return r <= 0 ? 0 : -1; }, 0),
        fe_bad("AddMemNullData", [](FeBadCtx &) { return x_fe_add_mem_font("bad_fe_5", nullptr, 100, 12, 24, 36); }),
        fe_bad("AddMemZeroSize", [](FeBadCtx &) { return x_fe_add_mem_font("bad_fe_6", kGarbage, 0, 12, 24, 36); }),
        fe_bad("AddMemGarbage", [](FeBadCtx &) { return fe_drop(x_fe_add_mem_font("bad_fe_7", kGarbage, sizeof kGarbage, 12, 24, 36), "bad_fe_7"); }),
        fe_bad("AddMemTruncatedFont", [](FeBadCtx &) {
            // Read from disk once, when this case first runs. Just the first 200 bytes are offered
            // as the whole font, so the file must have at least that many for the pointer and size
            // to agree.
            static const std::vector<uint8_t> font = tvmw::test::read_file(FONT_DEJAVU);
            return fe_drop(x_fe_add_mem_font("bad_fe_8", font.data(), 200, 12, 24, 36), "bad_fe_8");
        }),
        fe_bad("AddMultiNull", [](FeBadCtx &) { return x_fe_add_multiple_file_font("bad_fe_9", nullptr, 3); }),
        fe_bad("AddMultiMemNull", [](FeBadCtx &) { return x_fe_add_multiple_mem_font("bad_fe_10", nullptr, 3); }),
        fe_bad("RemoveNull", [](FeBadCtx &) { return x_fe_remove_font(nullptr, 0); }),
        fe_bad("RemoveMissing", [](FeBadCtx &) { return x_fe_remove_font("bad_fe_none", 0); }),
        fe_is("RemoveInUse", [](FeBadCtx &) { return x_fe_remove_font(kBadFeName, 0); }, FER_FONT_IN_USE),
        fe_any("SetDefaultNull", [](FeBadCtx &) { return x_fe_set_dfl_font(nullptr, FE_STYLE_REGULAR); }),
        fe_bad("SetDefaultMissing", [](FeBadCtx &) { return x_fe_set_dfl_font("bad_fe_none", FE_STYLE_REGULAR); }),
        fe_is("HasFontNull", [](FeBadCtx &) { return static_cast<int32_t>(x_fe_has_font(nullptr, FE_STYLE_REGULAR)); }, 0),
        // A null name means the default resource.
        fe_any("HasCmapNull", [](FeBadCtx &) { return static_cast<int32_t>(x_fe_has_cmap(nullptr, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE)); }),
        fe_bad("OffsetNull", [](FeBadCtx &) { return x_fe_set_rendering_offset(nullptr, 0, 1, 1, 1); }),
        fe_bad("ChangeResourceNull", [](FeBadCtx &) { return x_fe_change_font_resource(nullptr, 0); }),
        // Handles.
        fe_any("CreateNullName", [](FeBadCtx &) { HANDLE_T h = NULL_HANDLE; const int32_t r = x_fe_create_font(nullptr, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h); return r == FER_OK ? x_fe_delete_font(h) : r; }),
        fe_bad("CreateNullOut", [](FeBadCtx &) { return x_fe_create_font(kBadFeName, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, nullptr); }),
        fe_bad("CreateMissing", [](FeBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_fe_create_font("bad_fe_none", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h); }),
        fe_bad("CreateLongName", [](FeBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_fe_create_font(kFeLongName.c_str(), FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h); }),
        fe_bad("CreateBadSize", [](FeBadCtx &) { HANDLE_T h = NULL_HANDLE; const int32_t r = x_fe_create_font(kBadFeName, 0xffffffffu, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h); if (r == FER_OK) (void)x_fe_delete_font(h); return r == FER_OK ? -1 : r; }),
        fe_bad("CreateBadCmap", [](FeBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_fe_create_font(kBadFeName, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, 0xdeadbeef, &h); }),
        fe_is("DeleteTwice", [](FeBadCtx &c) { return x_fe_delete_font(c.h_dead); }, FER_INV_HANDLE),
        fe_is("DeleteNull", [](FeBadCtx &) { return x_fe_delete_font(NULL_HANDLE); }, FER_INV_HANDLE),
        fe_is("DeleteWrongType", [](FeBadCtx &c) { return x_fe_delete_font(c.h_sema); }, FER_INV_HANDLE),
        fe_is("SetSizeDeleted", [](FeBadCtx &c) { return x_fe_set_size(c.h_dead, FE_FNT_SIZE_LARGE); }, FER_INV_HANDLE),
        fe_any("SetSizeHuge", [](FeBadCtx &c) { return x_fe_set_size(c.h_fnt, 0xffffffffu); }),
        fe_is("GetSizeWrongType", [](FeBadCtx &c) { uint32_t u; return x_fe_get_size(c.h_sema, &u); }, FER_INV_HANDLE),
        fe_bad("FontSizeNull", [](FeBadCtx &c) { return x_fe_get_font_size(c.h_fnt, nullptr, nullptr); }),
        fe_bad("SelCmapBad", [](FeBadCtx &c) { return x_fe_sel_cmap(c.h_fnt, 0xdeadbeef); }),
        // An unknown encoding is stored; strings then measure as nothing, until a known one is set.
        fe_any("SetEncodingBad", [](FeBadCtx &c) {
            const UTF16_T str[3] = {'A', 'B', 0};
            int32_t w = 0, h = 0;
            (void)x_fe_set_encoding(c.h_fnt, 999);
            (void)x_fe_get_string_size(c.h_fnt, str, 2, &w, &h);  // any answer: it only must not break
            // The known encoding has to be back before the case returns: the test body measures
            // "AB" with this same handle and expects a width above 0, which encoding 999 would not
            // give.
            return x_fe_set_encoding(c.h_fnt, FE_ENCODING_UTF16);
        }),
        fe_bad("GetCmapNull", [](FeBadCtx &c) { return x_fe_get_cmap(c.h_fnt, nullptr); }),
        fe_any("RoundingBad", [](FeBadCtx &c) { return x_fe_set_rounding_type(c.h_fnt, 999); }),
        fe_bad("GetNameNull", [](FeBadCtx &c) { return x_fe_get_name(c.h_fnt, nullptr, 32); }),
        fe_bad("GetNameZeroBuffer", [](FeBadCtx &c) { char b[1] = {'x'}; return x_fe_get_name(c.h_fnt, b, 0); }),
        fe_is("GetNameTinyBuffer", [](FeBadCtx &c) { char b[4] = {'x', 'x', 'x', 'x'}; const int32_t r = x_fe_get_name(c.h_fnt, b, 2); return r < 0 || b[1] == '\0' ? 0 : -1; }, 0),
        fe_bad("GetNameDeleted", [](FeBadCtx &c) { char b[32]; return x_fe_get_name(c.h_dead, b, sizeof b); }),
        // Glyphs and metrics.
        fe_bad("LoadCharNull", [](FeBadCtx &c) { return x_fe_load_char(c.h_fnt, 'A', nullptr); }),
        fe_bad("LoadCharDeleted", [](FeBadCtx &c) { FE_GLYPH_T g; return x_fe_load_char(c.h_dead, 'A', &g); }),
        fe_bad("PreloadNullString", [](FeBadCtx &c) { uint32_t n = 0; return x_fe_preload_char(c.h_fnt, 0, nullptr, 5, &n); }),
        fe_bad("PreloadWrongType", [](FeBadCtx &c) { const UTF16_T s[2] = {'A', 0}; uint32_t n = 0; return x_fe_preload_char(c.h_sema, 0, s, 1, &n); }),
        fe_is("GetCharNull", [](FeBadCtx &) { return static_cast<int32_t>(x_fe_get_char(nullptr, 3, FE_ENCODING_UTF16)); }, 0),
        fe_is("StrlenNull", [](FeBadCtx &) { return static_cast<int32_t>(x_fe_strlen(nullptr, FE_ENCODING_UTF16, 10)); }, 0),
        fe_is("StrlenBadEncoding", [](FeBadCtx &) { const UTF16_T s[3] = {'A', 'B', 0}; return static_cast<int32_t>(x_fe_strlen(s, 999, 10)) > 10 ? -1 : 0; }, 0),
        fe_bad("HeightNull", [](FeBadCtx &c) { return x_fe_get_height(c.h_fnt, nullptr); }),
        fe_bad("AscenderDeleted", [](FeBadCtx &c) { int16_t v; return x_fe_get_ascender(c.h_dead, &v); }),
        fe_bad("MaxAdvanceNull", [](FeBadCtx &c) { return x_fe_get_max_advance(c.h_fnt, nullptr, nullptr); }),
        fe_bad("CharRangeNull", [](FeBadCtx &c) { return x_fe_get_char_range(c.h_fnt, nullptr, nullptr); }),
        fe_bad("AdvanceNull", [](FeBadCtx &c) { return x_fe_get_glyph_advance(c.h_fnt, 'A', nullptr, nullptr); }),
        fe_bad("AdvanceWrongType", [](FeBadCtx &c) { int32_t x, y; return x_fe_get_glyph_advance(c.h_sema, 'A', &x, &y); }),
        fe_bad("CharSizeNull", [](FeBadCtx &c) { return x_fe_get_character_size(c.h_fnt, 'A', nullptr, nullptr); }),
        fe_bad("KerningNull", [](FeBadCtx &c) { return x_fe_get_kerning(c.h_fnt, 'A', 'V', nullptr, nullptr); }),
        fe_any("StringSizeNullString", [](FeBadCtx &c) { int32_t w, h; return x_fe_get_string_size(c.h_fnt, nullptr, 5, &w, &h); }),
        fe_bad("StringSizeNullOut", [](FeBadCtx &c) { const UTF16_T s[3] = {'A', 'B', 0}; return x_fe_get_string_size(c.h_fnt, s, 2, nullptr, nullptr); }),
        fe_is("StringSizeMinLength", [](FeBadCtx &c) { const UTF16_T s[3] = {'A', 'B', 0}; int32_t w = 0, h = 0; return x_fe_get_string_size(c.h_fnt, s, INT32_MIN, &w, &h) == FER_OK && w > 0 ? 0 : -1; }, 0),
        fe_is("StringSizeUnpairedSurrogate", [](FeBadCtx &c) { const UTF16_T s[4] = {0xd800, 'A', 0xdc00, 0}; int32_t w = 0, h = 0; const int32_t r = x_fe_get_string_size(c.h_fnt, s, 3, &w, &h); return r <= 0 ? 0 : -1; }, 0),
        fe_is("StringSizeLoneHighAtEnd", [](FeBadCtx &c) { const UTF16_T s[2] = {0xd800, 0}; int32_t w = 0, h = 0; const int32_t r = x_fe_get_string_size(c.h_fnt, s, 1, &w, &h); return r <= 0 ? 0 : -1; }, 0),
        fe_any("T2dStringSizeNull", [](FeBadCtx &c) { int32_t w, h; return x_fe_get_top_2_down_string_size(c.h_fnt, nullptr, 3, 0, 0, 0, &w, &h); }),
    };
    return cases;
}

// The font is registered once for the whole suite, while the handles are opened and closed around
// each test. The order matters: the name must exist before SetUp can open it, and h_fnt must be
// open while a case runs for an unforced removal to answer FER_FONT_IN_USE.
class FeBadInput : public ::testing::TestWithParam<FeBadCase> {
protected:
    static void SetUpTestSuite() {
        // Adding a name that is already registered answers FER_FONT_EXISTS, which would fail the
        // assertion below, so an existing registration is reused.
        if (!x_fe_has_font(kBadFeName, FE_STYLE_REGULAR)) {
            // The three numbers are the small, medium and large sizes, so the medium handle opened
            // in SetUp works at 24.
            ASSERT_EQ(x_fe_add_file_font(kBadFeName, FONT_DEJAVU, 12, 24, 36), FER_OK);
        }
    }
    static void TearDownTestSuite() { (void)x_fe_remove_font(kBadFeName, FE_REMOVE_FORCE); }  // gone either way
    void SetUp() override {
        ASSERT_EQ(x_fe_create_font(kBadFeName, FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &c_.h_fnt),
                  FER_OK);
        ASSERT_EQ(x_fe_create_font(kBadFeName, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &c_.h_dead),
                  FER_OK);
        // The variable keeps the old handle value after the deletion. The cases on deleted handles
        // therefore pass one that was once valid, which is a different test from passing
        // NULL_HANDLE.
        ASSERT_EQ(x_fe_delete_font(c_.h_dead), FER_OK);
        // A live handle of the wrong type: the font calls must notice the type, not merely that
        // the handle exists. The semaphore itself is not otherwise used.
        ASSERT_EQ(x_sema_create(&c_.h_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), 0);
    }
    // These deletions are checks as well. If DeleteWrongType had really destroyed the semaphore,
    // or a case had closed the good font, the matching line would fail here. h_dead is left out
    // because SetUp has already deleted it.
    void TearDown() override {
        EXPECT_EQ(x_sema_delete(c_.h_sema), 0);
        EXPECT_EQ(x_fe_delete_font(c_.h_fnt), FER_OK);
    }
    // GoogleTest constructs a new fixture object for each test, so the handles start as
    // NULL_HANDLE.
    FeBadCtx c_;
};

// Makes the bad call, judges its answer, then uses the good font again. The second half runs even
// when the answer was wrong, because the checks are EXPECT and not ASSERT.
TEST_P(FeBadInput, AnswersAndKeepsTheFont) {
    const FeBadCase &k = GetParam();
    const int32_t r = k.call(c_);
    if (k.exact) {
        EXPECT_EQ(r, k.code);
    } else if (!k.any) {
        // Failure codes lie below FER_OK, so this accepts whichever one the engine picks.
        EXPECT_LT(r, FER_OK);
    }
    // The good font still measures.
    const UTF16_T s[3] = {'A', 'B', 0};
    // Both start at 0, so a call that reported FER_OK without writing the width would still fail
    // the last check.
    int32_t w = 0, h = 0;
    EXPECT_EQ(x_fe_get_string_size(c_.h_fnt, s, 2, &w, &h), FER_OK);
    EXPECT_GT(w, 0);
}

// The generator turns the case name into the last part of the test name, so names must be unique
// and use only letters, digits and underscores. RemoveNull becomes
// Sweep/FeBadInput.AnswersAndKeepsTheFont/RemoveNull, which a test filter can select.
INSTANTIATE_TEST_SUITE_P(Sweep, FeBadInput, ::testing::ValuesIn(fe_bad_cases()),
                         [](const ::testing::TestParamInfo<FeBadCase> &i) { return std::string(i.param.name); });

}  // namespace
