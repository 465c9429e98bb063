// Font resources: registration results, multiple faces, combined bitmap
// fonts, lookup by style, face fallback, scrambled memory fonts and removal.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "font/fe_env.h"

namespace {

using tvmw::test::fixture;
using tvmw::test::FontTest;
using tvmw::test::FtRef;
using tvmw::test::read_file;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FontEnv);

// One registration attempt: the file, its small, medium and large sizes, and the result expected.
// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct AddCase {
    const char *name;
    const char *file;  // nullptr: no path
    uint8_t s, m, l;
    int32_t expect;
};

const std::string kDejaVu = FONT_DEJAVU;

// The rows cover the ways a registration can end. A bad argument, a file that cannot be used and a
// strike that is absent have separate codes, and one missing strike is enough to refuse the font
// although the other two exist.
const AddCase kAddCases[] = {
    {"scalable", FONT_DEJAVU, 12, 24, 48, FER_OK},
    {"null_path", nullptr, 12, 24, 48, FER_INV_ARG},
    {"zero_small", FONT_DEJAVU, 0, 24, 48, FER_INV_ARG},
    {"zero_large", FONT_DEJAVU, 12, 24, 0, FER_INV_ARG},
    {"missing_file", "/nonexistent/font.ttf", 12, 24, 48, FER_NO_FONT},
    {"not_a_font", "/etc/hostname", 12, 24, 48, FER_NO_FONT},
    {"ttc_first_face", FONT_WQY, 16, 24, 32, FER_OK},
    {"bitmap_all_strikes", FONT_TERMINUS, 12, 16, 32, FER_OK},
    {"bitmap_missing_strike", FONT_TERMINUS, 12, 16, 13, FER_SIZE_NOT_SUPPORTED},
};

// Joins the font fixture to the table, so each row runs as a test of its own.
class AddTable : public FontTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddTable, Result) {
    const AddCase &c = GetParam();
    const std::string n = name("f");
    // The path goes in as a raw pointer, which lets the null of the null_path row reach the
    // library; a std::string could not carry it.
    EXPECT_EQ(x_fe_add_file_font(n.c_str(), c.file, c.s, c.m, c.l), c.expect);
    // The name must be known exactly when registration succeeded, so a failed attempt leaves
    // nothing to be found.
    EXPECT_EQ(x_fe_has_font(n.c_str(), FE_STYLE_REGULAR), c.expect == FER_OK ? TRUE : FALSE);
}

INSTANTIATE_TEST_SUITE_P(Files, AddTable, ::testing::ValuesIn(kAddCases),
                         [](const ::testing::TestParamInfo<AddCase> &i) { return std::string(i.param.name); });

TEST_F(FontTest, FixtureFontsRegisterAsTheirFormatAllows) {
    // BDF: the height of a strike is ascent + descent, whatever PIXEL_SIZE says.
    EXPECT_EQ(add_file(name("ttx"), fixture("teletext12x10.bdf"), 10, 10, 10), FER_OK);
    // The strike reaches 13 pixels above and 3 below the baseline, 16 together, so 16 is accepted
    // and 14 in the next line is refused.
    EXPECT_EQ(add_file(name("strk"), fixture("strikes.bdf"), 16, 16, 16), FER_OK);
    EXPECT_EQ(add_file(name("strk14"), fixture("strikes.bdf"), 14, 14, 14), FER_SIZE_NOT_SUPPORTED);
    // A scalable face without ascender or line height cannot be scaled.
    EXPECT_EQ(add_file(name("noasc"), fixture("noascent.ttf"), 12, 12, 12), FER_SIZE_NOT_SUPPORTED);
}

TEST_F(FontTest, NameTakenAnswersFontExists) {
    const std::string n = name("dup");
    ASSERT_EQ(add_file(n, kDejaVu, 12, 24, 48), FER_OK);
    // The name alone decides: asking for the same file and sizes again is still an error.
    EXPECT_EQ(add_file(n, kDejaVu, 12, 24, 48), FER_FONT_EXISTS);
    // A source of two faces gives one resource: no second registration to fail.
    const std::string t = name("ttc");
    EXPECT_EQ(add_file(t, FONT_WQY, 16, 24, 32), FER_OK);
}

TEST_F(FontTest, NullNameAndNotInitialised) {
    EXPECT_EQ(x_fe_add_file_font(nullptr, FONT_DEJAVU, 12, 24, 48), FER_INV_ARG);
    EXPECT_EQ(x_fe_add_mem_font("x", nullptr, 10, 12, 24, 48), FER_INV_ARG);
    // The argument checks above need a running library, so the shutdown comes after them. From
    // here on registration and removal answer FER_NOT_INIT, while the has-font query, which has no
    // error code to give, answers FALSE.
    ASSERT_EQ(fe_done(), FER_OK);
    EXPECT_EQ(x_fe_add_file_font("x", FONT_DEJAVU, 12, 24, 48), FER_NOT_INIT);
    EXPECT_EQ(x_fe_remove_font("x", 0), FER_NOT_INIT);
    EXPECT_EQ(x_fe_has_font("x", 1), FALSE);
    // The library has to be started again before the test ends, because the tests that follow use
    // it without starting it themselves. A second start in a row is refused.
    ASSERT_EQ(fe_init(72, 72), FER_OK);
    EXPECT_EQ(fe_init(72, 72), FER_ALREADY_INIT);
}

// Every allocation of a registration failing in turn: -4 and nothing left
// behind (ASan counts the leaks), until enough allocations succeed.
TEST_F(FontTest, FailingAllocatorAnswersNoMemory) {
    // The block is read before any allocation is made to fail, so the failures hit the
    // registration alone.
    const std::vector<uint8_t> data = read_file(kDejaVu);
    for (const bool mem : {false, true}) {
        bool done = false;
        // Each round lets the failure strike one step later. The limit of 400 only stops a loop
        // that never succeeds, and the check on done after it reports that case.
        for (long n = 0; n < 400 && !done; ++n) {
            // Each round uses a new name, so a leftover of an earlier failure cannot turn into
            // FER_FONT_EXISTS.
            const std::string nm = name(mem ? "m" : "f");
            int32_t r;
            {
                // The failing allocator lives only in this inner block. The assertions and strings
                // below allocate memory themselves and need it to work again.
                tvmw::test::FailAllocs fail(n);
                r = mem ? x_fe_add_mem_font(nm.c_str(), data.data(), static_cast<uint32_t>(data.size()), 12, 24, 48)
                        : x_fe_add_file_font(nm.c_str(), FONT_DEJAVU, 12, 24, 48);
            }
            ASSERT_TRUE(r == FER_OK || r == FER_NO_MEMORY) << n << " " << r;
            EXPECT_EQ(x_fe_has_font(nm.c_str(), FE_STYLE_REGULAR), r == FER_OK ? TRUE : FALSE);
            done = r == FER_OK;
        }
        EXPECT_TRUE(done);
    }
}

TEST_F(FontTest, MultipleCountsAndTakenName) {
    const std::string n = name("multi");
    // One array serves several calls, which differ in the count they pass. Seven entries are there
    // so that the refused count of 7 still points at valid memory.
    const FE_MULTI_FILE_FONT_T e[7] = {{FONT_DEJAVU, 12, 24, 48}, {FONT_LOMA, 12, 24, 48},   {FONT_WQY, 12, 24, 48},
                                       {FONT_DEJAVU, 12, 24, 48}, {FONT_DEJAVU, 12, 24, 48}, {FONT_DEJAVU, 12, 24, 48},
                                       {FONT_DEJAVU, 12, 24, 48}};
    // A count of 0 succeeds but registers nothing, which leaves the name free for the call with
    // three entries.
    EXPECT_EQ(x_fe_add_multiple_file_font(n.c_str(), e, 0), FER_OK);
    EXPECT_FALSE(x_fe_has_font(n.c_str(), FE_STYLE_REGULAR));
    EXPECT_EQ(x_fe_add_multiple_file_font(n.c_str(), e, 7), FER_INV_ARG);
    EXPECT_EQ(x_fe_add_multiple_file_font(n.c_str(), e, 3), FER_OK);
    // Faces are numbered from 0, so with three of them 2 is the last and 3 is not found.
    EXPECT_EQ(x_fe_change_font_resource(n.c_str(), 2), FER_OK);
    EXPECT_EQ(x_fe_change_font_resource(n.c_str(), 3), FER_FONT_NOT_FOUND);
    EXPECT_EQ(x_fe_change_font_resource(n.c_str(), 0), FER_OK);
    // A second call does not append faces to an existing font.
    EXPECT_EQ(x_fe_add_multiple_file_font(n.c_str(), e, 2), FER_FONT_EXISTS);
    EXPECT_EQ(x_fe_add_multiple_file_font(nullptr, e, 2), FER_INV_ARG);
}

// Adding several faces is not all or nothing: the call reports the error of the failing entry, but
// the faces before it stay registered under the name.
TEST_F(FontTest, MultipleLaterEntryFailingKeepsFacesSoFar) {
    const std::string n = name("part");
    const FE_MULTI_FILE_FONT_T e[3] = {
        {FONT_DEJAVU, 12, 24, 48}, {FONT_LOMA, 12, 24, 48}, {"/nonexistent", 12, 24, 48}};
    EXPECT_EQ(x_fe_add_multiple_file_font(n.c_str(), e, 3), FER_NO_FONT);
    EXPECT_TRUE(x_fe_has_font(n.c_str(), FE_STYLE_REGULAR));
    EXPECT_EQ(x_fe_change_font_resource(n.c_str(), 1), FER_OK);
    EXPECT_EQ(x_fe_change_font_resource(n.c_str(), 2), FER_FONT_NOT_FOUND);
    const std::string z = name("zero");
    // The zero medium size is in the second entry. The first face is there afterwards, so entries
    // are checked as they are reached and not all in advance.
    const FE_MULTI_FILE_FONT_T ez[2] = {{FONT_DEJAVU, 12, 24, 48}, {FONT_LOMA, 12, 0, 48}};
    EXPECT_EQ(x_fe_add_multiple_file_font(z.c_str(), ez, 2), FER_INV_ARG);
    EXPECT_TRUE(x_fe_has_font(z.c_str(), FE_STYLE_REGULAR));
    const std::string f = name("first");
    // Passing e + 2 makes the bad path the first and only entry, so there is no earlier face to
    // keep and the name stays unknown.
    EXPECT_EQ(x_fe_add_multiple_file_font(f.c_str(), e + 2, 1), FER_NO_FONT);
    EXPECT_FALSE(x_fe_has_font(f.c_str(), FE_STYLE_REGULAR));
}

TEST_F(FontTest, MultipleMemoryFonts) {
    const std::vector<uint8_t> a = read_file(kDejaVu), b = read_file(FONT_LOMA);
    const std::string n = name("mm");
    const FE_MULTI_MEM_FONT_T e[2] = {{a.data(), static_cast<uint32_t>(a.size()), 12, 24, 48},
                                      {b.data(), static_cast<uint32_t>(b.size()), 12, 24, 48}};
    ASSERT_EQ(x_fe_add_multiple_mem_font(n.c_str(), e, 2), FER_OK);
    HANDLE_T h = open(n);
    EXPECT_TRUE(x_fe_has_char_code(h, 0x0E1B));  // from the second face
    EXPECT_TRUE(x_fe_has_char_code(h, 'A'));
}

TEST_F(FontTest, CombinedBitmapFontAndItsRollback) {
    const std::vector<uint8_t> s = read_file(fixture("teletext12x10.bdf")), m = read_file(fixture("strikes.bdf")),
                               l = read_file(fixture("strike16.bdf")), t = read_file(kDejaVu);
    const std::string n = name("cmb");
    // The combined call makes these two names itself, so they are added by hand to the names the
    // fixture holds. The hex escape ends at m and l only because neither is a hex digit; a suffix
    // such as b would be swallowed by it.
    names_.push_back(n + "\x1bm");
    names_.push_back(n + "\x1bl");
    auto sz = [](const std::vector<uint8_t> &v) { return static_cast<uint32_t>(v.size()); };
    ASSERT_EQ(x_fe_add_combine_bmp_mem_font(n.c_str(), s.data(), sz(s), m.data(), sz(m), l.data(), sz(l)), FER_OK);
    EXPECT_TRUE(x_fe_has_font(n.c_str(), 1));
    EXPECT_TRUE(x_fe_has_font((n + "\x1bm").c_str(), 1));
    EXPECT_TRUE(x_fe_has_font((n + "\x1bl").c_str(), 1));
    // Opened under the plain name: the large size leads to the variant with the l suffix.
    HANDLE_T h = open(n, FE_FNT_SIZE_LARGE);
    uint32_t size = 0;
    uint8_t px = 0;
    ASSERT_EQ(x_fe_get_font_size(h, &size, &px), FER_OK);
    EXPECT_EQ(px, 16);  // the large variant's strike
    // The handle is still open, so the removal has to be forced. Removing the plain name takes the
    // variants along.
    EXPECT_EQ(x_fe_remove_font(n.c_str(), FE_REMOVE_FORCE), FER_OK);
    EXPECT_FALSE(x_fe_has_font((n + "\x1bl").c_str(), 1));

    // A scalable block in third place: the two listed before are taken back.
    const std::string r = name("rb");
    // The first two blocks are valid bitmap fonts, so they are already listed when the third is
    // refused. Unlike the call for multiple faces, this one undoes its earlier steps.
    EXPECT_EQ(x_fe_add_combine_bmp_mem_font(r.c_str(), s.data(), sz(s), m.data(), sz(m), t.data(), sz(t)), FER_NO_FONT);
    EXPECT_FALSE(x_fe_has_font(r.c_str(), 1));
    EXPECT_FALSE(x_fe_has_font((r + "\x1bm").c_str(), 1));
    EXPECT_EQ(x_fe_add_combine_bmp_mem_font(r.c_str(), nullptr, 0, m.data(), sz(m), t.data(), sz(t)), FER_INV_ARG);
}

TEST_F(FontTest, StyleLookup) {
    const std::string n = name("sty");
    ASSERT_EQ(add_file(n, kDejaVu, 12, 24, 48), FER_OK);
    EXPECT_TRUE(x_fe_has_font(n.c_str(), FE_STYLE_REGULAR));
    EXPECT_TRUE(x_fe_has_font(n.c_str(), FE_STYLE_ITALIC));  // falls back to the regular resource
    EXPECT_TRUE(x_fe_has_font(n.c_str(), FE_STYLE_BOLD | FE_STYLE_UNDERLINE));
    EXPECT_TRUE(x_fe_has_font(n.c_str(), FE_STYLE_REGULAR | FE_STYLE_OUTLINE));
    // The fallback to the regular resource does not cover this style value.
    EXPECT_FALSE(x_fe_has_font(n.c_str(), 0x10));
    EXPECT_FALSE(x_fe_has_font(nullptr, FE_STYLE_REGULAR));
    HANDLE_T h = NULL_HANDLE;
    // A known name with a style it cannot serve and an unknown name are told apart, here and in
    // the calls that set the default font.
    EXPECT_EQ(x_fe_create_font(n.c_str(), 0, 0x10, FE_CMAP_ENC_UNICODE, &h), FER_OTHER_STYLE);
    EXPECT_EQ(x_fe_create_font("no such font", 0, 1, FE_CMAP_ENC_UNICODE, &h), FER_NO_FONT);
    EXPECT_EQ(x_fe_create_font(n.c_str(), 0, 1, FE_CMAP_ENC_SJIS, &h), FER_NO_CMAP);
    EXPECT_EQ(x_fe_set_dfl_font(n.c_str(), 0x10), FER_OTHER_STYLE);
    EXPECT_EQ(x_fe_set_dfl_font("no such font", 1), FER_NO_FONT);
    EXPECT_EQ(x_fe_set_dfl_font(n.c_str(), 1), FER_OK);
    // A null name stands for the default font, so this works only after the successful call above.
    // The name read back shows which font was opened.
    EXPECT_EQ(x_fe_create_font(nullptr, 0, 1, FE_CMAP_ENC_UNICODE, &h), FER_OK);  // the default
    char buf[128];
    EXPECT_EQ(x_fe_get_name(h, buf, sizeof buf), FER_OK);
    EXPECT_EQ(n, buf);
    // The buffer has room for the characters but not for the closing zero, so the call is refused.
    EXPECT_EQ(x_fe_get_name(h, buf, static_cast<uint32_t>(n.size())), FER_INV_ARG);
    EXPECT_EQ(x_fe_delete_font(h), FER_OK);
    EXPECT_TRUE(x_fe_has_cmap(n.c_str(), 1, FE_CMAP_ENC_UNICODE));
    EXPECT_FALSE(x_fe_has_cmap(n.c_str(), 1, FE_CMAP_ENC_SJIS));
}

TEST_F(FontTest, FallbackOverThreeFaces) {
    const std::string n = name("fb");
    const std::string a = fixture("fallback_a.ttf"), b = fixture("fallback_b.ttf"), c = fixture("fallback_c.ttf");
    const FE_MULTI_FILE_FONT_T e[3] = {{a.c_str(), 20, 20, 20}, {b.c_str(), 20, 20, 20}, {c.c_str(), 20, 20, 20}};
    ASSERT_EQ(x_fe_add_multiple_file_font(n.c_str(), e, 3), FER_OK);
    HANDLE_T h = open(n);
    // The first three rows find their character in the first, second and third face. The last goes
    // back to the first face, after the search has reached the third.
    const struct {
        uint32_t code;
        const std::string *file;
    } rows[] = {{'A', &a}, {'E', &b}, {'H', &c}, {'B', &a}};
    for (const auto &r : rows) {
        FtRef ref(*r.file);
        ref.size(20);
        FE_GLYPH_T g{};
        ASSERT_EQ(x_fe_load_char(h, r.code, &g), FER_OK);
        EXPECT_TRUE(same_glyph(ref.load(r.code), g)) << static_cast<char>(r.code);
        // Finding a glyph in a later face must not make that face current. The start value of 9
        // shows that the 0 was written.
        uint8_t cur = 9;
        EXPECT_EQ(x_fe_get_cur_font_resource(h, &cur), FER_OK);
        EXPECT_EQ(cur, 0);
    }
    // Made current for good, the third face answers first.
    ASSERT_EQ(x_fe_change_font_resource(n.c_str(), 2), FER_OK);
    int32_t x = 0, y = 0;
    EXPECT_EQ(x_fe_get_glyph_advance(h, 'H', &x, &y), FER_OK);
    EXPECT_GT(x, 0);
    // A character in no face and no substitute: an empty glyph.
    FE_GLYPH_T g{};
    // Success with an empty glyph, not an error, is the answer here, and the advance is 0 as well.
    EXPECT_EQ(x_fe_load_char(h, 'Z', &g), FER_OK);
    EXPECT_EQ(g.i4_width, 0);
    EXPECT_EQ(g.i4_advance_x, 0);
    EXPECT_EQ(x_fe_get_glyph_advance(h, 'Z', &x, &y), FER_OK);
    EXPECT_EQ(x, 0);
    // With one, the substitute is drawn instead.
    ASSERT_EQ(x_fe_set_unrecognizable_char(h, 'A'), FER_OK);
    EXPECT_EQ(x_fe_load_char(h, 'Z', &g), FER_OK);
    // The third face is current by now, yet the substitute must look like the first face's A. The
    // search for it therefore also reaches faces numbered below the current one.
    FtRef ra(a);
    ra.size(20);
    EXPECT_TRUE(same_glyph(ra.load('A'), g));
}

// A block scrambled for storage: a header byte 0xC? four bytes before the
// data, and a size whose top nibble is 0xC.
std::vector<uint8_t> scramble(const std::vector<uint8_t> &plain) {
    // The four key bytes repeat over the data, counted from its first byte and not from the
    // header: plain byte 5 is combined with key[1] and stored at out[9]. Exclusive or is its own
    // inverse, so applying the same key again restores the font.
    static const uint8_t key[4] = {0x3A, 0xC5, 0x5C, 0xA3};
    std::vector<uint8_t> out(4 + plain.size());
    out[0] = 0xC7;
    for (size_t i = 0; i < plain.size(); ++i) out[4 + i] = plain[i] ^ key[i & 3];
    return out;
}

TEST_F(FontTest, ScrambledBlockIsDecodedIntoACopyEveryTime) {
    const std::vector<uint8_t> plain = read_file(kDejaVu);
    std::vector<uint8_t> block = scramble(plain);
    const std::vector<uint8_t> before = block;
    // The top four bits carry the mark and the lower 28 the real length, so this works for data
    // below 256 MB.
    const uint32_t size = 0xC0000000u | static_cast<uint32_t>(plain.size());
    FtRef ref(kDejaVu);
    ref.size(24);
    // The same block is registered twice. Had the first call decoded it in place, the second would
    // apply the key to plain data and scramble it again.
    for (const char *base : {"one", "two"}) {
        const std::string n = name(base);
        ASSERT_EQ(x_fe_add_mem_font(n.c_str(), block.data() + 4, size, 24, 24, 24), FER_OK);
        HANDLE_T h = open(n);
        FE_GLYPH_T g{};
        ASSERT_EQ(x_fe_load_char(h, 'g', &g), FER_OK);
        EXPECT_TRUE(same_glyph(ref.load('g'), g)) << base;
    }
    EXPECT_EQ(block, before);  // the caller's memory was never written
}

TEST_F(FontTest, PlainBlocksAfterAFlagByteOrAnUnreadablePage) {
    const std::vector<uint8_t> plain = read_file(kDejaVu);
    std::vector<uint8_t> block(4 + plain.size());
    // The header byte has the marking nibble but the size passed below does not. Both are needed,
    // so the block must be taken as plain.
    block[0] = 0xC3;
    std::copy(plain.begin(), plain.end(), block.begin() + 4);
    const std::string n = name("flagbyte");
    ASSERT_EQ(x_fe_add_mem_font(n.c_str(), block.data() + 4, static_cast<uint32_t>(plain.size()), 24, 24, 24), FER_OK);

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, because protection works by the page: 10000 bytes with pages of
    // 4096 take 12288.
    const size_t len = (plain.size() + page - 1) / page * page;
    auto *map =
        static_cast<uint8_t *>(mmap(nullptr, page + len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    // The font starts exactly at a page boundary, with one page in front of it. It is copied
    // before the protection is set, as writing is impossible afterwards.
    std::memcpy(map + page, plain.data(), plain.size());
    // The four bytes before the data cannot be read now. Registration would crash if it looked for
    // a header byte without first seeing the mark in the size.
    ASSERT_EQ(mprotect(map, page, PROT_NONE), 0);
    // The font data can be read but not written, so an attempt to change the caller's memory would
    // crash as well.
    ASSERT_EQ(mprotect(map + page, len, PROT_READ), 0);
    const std::string p = name("guarded");
    ASSERT_EQ(x_fe_add_mem_font(p.c_str(), map + page, static_cast<uint32_t>(plain.size()), 24, 24, 24), FER_OK);
    HANDLE_T h = open(p);
    FE_GLYPH_T g{};
    EXPECT_EQ(x_fe_load_char(h, 'A', &g), FER_OK);
    EXPECT_GT(g.i4_width, 0);
    // Handle and font have to go before the mapping does, since the font may still read from it.
    // The handle list is cleared because its one entry has just been deleted.
    EXPECT_EQ(x_fe_delete_font(h), FER_OK);
    handles_.clear();
    EXPECT_EQ(x_fe_remove_font(p.c_str(), 0), FER_OK);
    munmap(map, page + len);
}

TEST_F(FontTest, RemovalInUseAndForced) {
    const std::string n = name("rm");
    ASSERT_EQ(add_file(n, kDejaVu, 12, 24, 48), FER_OK);
    EXPECT_EQ(x_fe_remove_font("no such", 0), FER_FONT_NOT_FOUND);
    EXPECT_EQ(x_fe_remove_font(nullptr, 0), FER_INV_ARG);
    HANDLE_T h = open(n);
    FE_GLYPH_T g{};
    ASSERT_EQ(x_fe_load_char(h, 'A', &g), FER_OK);
    // An open handle blocks the plain removal and leaves the font in place; the forced one goes
    // through.
    EXPECT_EQ(x_fe_remove_font(n.c_str(), 0), FER_FONT_IN_USE);
    EXPECT_EQ(x_fe_remove_font(n.c_str(), FE_REMOVE_FORCE), FER_OK);
    EXPECT_FALSE(x_fe_has_font(n.c_str(), 1));
    // The open handle is safe: it answers "no font" and can be deleted.
    EXPECT_EQ(x_fe_load_char(h, 'A', &g), FER_NO_FONT);
    // The glyph was filled by the earlier load, so the failed call must have cleared the buffer
    // pointer instead of leaving the old one.
    EXPECT_EQ(g.pui1_buffer, nullptr);
    int32_t x = 0, y = 0;
    EXPECT_EQ(x_fe_get_glyph_advance(h, 'A', &x, &y), FER_NO_FONT);
    EXPECT_EQ(x_fe_delete_font(h), FER_OK);
    handles_.clear();

    // A fresh font under the same name (perhaps at the same address) shows its own glyphs.
    ASSERT_EQ(add_file(n, FONT_LOMA, 12, 24, 48), FER_OK);
    HANDLE_T h2 = open(n);
    ASSERT_EQ(x_fe_load_char(h2, 'A', &g), FER_OK);
    FtRef loma(FONT_LOMA);
    loma.size(12);
    EXPECT_TRUE(same_glyph(loma.load('A'), g));
}

TEST_F(FontTest, RemovalTakesTheSizeVariants) {
    const std::string n = name("var");
    names_.push_back(n + "\x1bm");
    ASSERT_EQ(add_file(n, kDejaVu, 12, 12, 12), FER_OK);
    // Registering a name with the m suffix by hand makes it the medium variant of the plain name.
    // Its 30 pixels differ from the plain font's 12, so the size read below tells which of the two
    // was opened.
    ASSERT_EQ(add_file(n + "\x1bm", kDejaVu, 30, 30, 30), FER_OK);
    HANDLE_T h = open(n, FE_FNT_SIZE_MEDIUM);
    uint32_t size = 0;
    uint8_t px = 0;
    ASSERT_EQ(x_fe_get_font_size(h, &size, &px), FER_OK);
    EXPECT_EQ(px, 30);
    // The removal below is not forced, so the handle must be closed first.
    EXPECT_EQ(x_fe_delete_font(h), FER_OK);
    handles_.clear();
    EXPECT_EQ(x_fe_remove_font(n.c_str(), 0), FER_OK);
    EXPECT_FALSE(x_fe_has_font((n + "\x1bm").c_str(), 1));
}

TEST_F(FontTest, RenderingOffsetsAndCurrentFace) {
    const std::string n = name("off");
    ASSERT_EQ(add_file(n, kDejaVu, 12, 24, 48), FER_OK);
    // The arguments are the face number and the offsets for small, medium and large. The font has
    // one face, so face 1 is not found, and the handle opened at the large size reads back 3.
    EXPECT_EQ(x_fe_set_rendering_offset(n.c_str(), 0, 1, 2, 3), FER_OK);
    EXPECT_EQ(x_fe_set_rendering_offset(n.c_str(), 1, 1, 2, 3), FER_FONT_NOT_FOUND);
    EXPECT_EQ(x_fe_set_rendering_offset("no such", 0, 1, 2, 3), FER_FONT_NOT_FOUND);
    HANDLE_T h = open(n, FE_FNT_SIZE_LARGE);
    int32_t off = 0;
    EXPECT_EQ(x_fe_get_rendering_offset(h, &off), FER_OK);
    EXPECT_EQ(off, 3);
    EXPECT_EQ(x_fe_get_rendering_offset(h, nullptr), FER_INV_ARG);
}

}  // namespace
