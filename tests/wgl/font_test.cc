// The widget font handle manager, font handle lists with fixed-width font
// registrations, and the drawn size of strings, over the font engine.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "wgl/wgl_font_env.h"
#include "wgl/wgl_font_seam.h"
#include "x_handle.h"
#include "x_wgl.h"
#include "x_wgl_bidi.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_font_env = ::testing::AddGlobalTestEnvironment(new WglFontEnv);

// Frees what a test made, so every test starts from the same engine state.
class WglFont : public ::testing::Test {
protected:
    // Takes the engine's count of open handles as a baseline. TearDown compares against this
    // figure rather than zero, so handles that were open before the test do not count as leaks.
    void SetUp() override { open0_ = fe_fnt_stat_get(); }
    void TearDown() override {
        for (HANDLE_T h : held_) (void)wgl_font_free(h);
        EXPECT_EQ(fe_fnt_stat_get(), open0_) << "font engine handles left behind";
    }
    // Creates a font and records the reference in held_, one entry per successful call even when
    // the manager returns a handle already listed. TearDown then frees each reference. On failure
    // it reports, records nothing and returns NULL_HANDLE, so the test body runs on.
    HANDLE_T make(const WGL_FONT_INFO_T &i) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(wgl_font_create(&i, &h), WGLR_OK);
        if (h != NULL_HANDLE) held_.push_back(h);
        return h;
    }
    // Forgets one reference the test gave away (freed by the code under test).
    void drop(HANDLE_T h) {
        // Removes a single entry and returns at once: the same handle may be listed once per
        // reference, and erase invalidates the iterator the loop would go on with. A handle that
        // is not listed changes nothing.
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (*it == h) {
                held_.erase(it);
                return;
            }
        }
    }
    std::vector<HANDLE_T> held_;
    uint32_t open0_ = 0;
};

// The handle is counted: two creates make two references, the first free leaves one and the second
// deletes the font, so a third free meets a dead handle. The test frees both itself and therefore
// bypasses make, which would have them freed again in TearDown.
TEST_F(WglFont, EqualDescriptionsShareOneHandle) {
    const WGL_FONT_INFO_T i = font_info(kWglSans);
    HANDLE_T a = NULL_HANDLE, b = NULL_HANDLE;
    ASSERT_EQ(wgl_font_create(&i, &a), WGLR_OK);
    ASSERT_EQ(wgl_font_create(&i, &b), WGLR_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(wgl_font_free(a), WGLR_OK);
    EXPECT_TRUE(x_handle_valid(a)) << "one reference is left";
    EXPECT_EQ(wgl_font_free(b), WGLR_OK);
    EXPECT_FALSE(x_handle_valid(a));
    EXPECT_EQ(wgl_font_free(a), WGLR_INV_HANDLE);
}

TEST_F(WglFont, DescriptionsThatDifferGetTheirOwnHandles) {
    // The arguments of font_info are the name, size code, fixed advance and custom size. Each pair
    // differs in a single one of them, so a field left out of the manager's comparison would show
    // as one failing row.
    struct {
        const char *what;
        WGL_FONT_INFO_T a, b;
    } cases[] = {
        {"custom size", font_info(kWglSans, FE_FNT_SIZE_CUSTOM, 0, 18), font_info(kWglSans, FE_FNT_SIZE_CUSTOM, 0, 19)},
        {"fixed advance", font_info(kWglSans, FE_FNT_SIZE_SMALL, 0), font_info(kWglSans, FE_FNT_SIZE_SMALL, 9)},
        {"name", font_info(kWglSans), font_info(kWglMono)},
        {"size code", font_info(kWglSans, FE_FNT_SIZE_SMALL), font_info(kWglSans, FE_FNT_SIZE_LARGE)},
    };
    for (const auto &c : cases) {
        EXPECT_NE(make(c.a), make(c.b)) << c.what;
    }
    // The custom size is not compared for the fixed size codes.
    EXPECT_EQ(make(font_info(kWglSans, FE_FNT_SIZE_SMALL, 0, 3)), make(font_info(kWglSans, FE_FNT_SIZE_SMALL, 0, 4)));
}

TEST_F(WglFont, BadArguments) {
    HANDLE_T h = NULL_HANDLE;
    WGL_FONT_INFO_T i = font_info(kWglSans, FE_FNT_SIZE_CUSTOM, 0, 0);
    EXPECT_EQ(wgl_font_create(&i, &h), WGLR_INV_ARG) << "custom size 0";
    i = font_info(kWglSans, 4);
    EXPECT_EQ(wgl_font_create(&i, &h), WGLR_INV_ARG) << "size code 4";
    EXPECT_EQ(wgl_font_create(nullptr, &h), WGLR_INV_ARG);
    EXPECT_EQ(wgl_font_create(&i, nullptr), WGLR_INV_ARG);
    i = font_info("no such font");
    EXPECT_EQ(wgl_font_create(&i, &h), WGLR_CREATE_FAILED);
    EXPECT_EQ(wgl_font_free(NULL_HANDLE), WGLR_INV_HANDLE);
    EXPECT_EQ(wgl_font_init(0), WGLR_INV_ARG) << "already running";
    WGL_FONT_ATTR_T a{2, '?'};
    EXPECT_EQ(wgl_font_change_attr(nullptr, &a, 1), WGLR_INV_ARG);
    HANDLE_T p = make(font_info(kWglSans));
    EXPECT_EQ(wgl_font_change_attr(&p, &a, 0), WGLR_INV_ARG) << "no flag";
    EXPECT_EQ(wgl_font_change_attr(&p, nullptr, 1), WGLR_INV_ARG);
}

// Whether the change happens in place depends on the reference count: with one reference the
// handle itself is altered, with two the caller's reference moves to another handle and its
// variable is overwritten. The handle pointer is therefore both input and output.
TEST_F(WglFont, ChangeInPlaceOrSplitOff) {
    HANDLE_T once = make(font_info(kWglSans, FE_FNT_SIZE_LARGE));
    const HANDLE_T before = once;
    WGL_FONT_ATTR_T a{2, 0};
    ASSERT_EQ(wgl_font_change_attr(&once, &a, WGL_FONT_ATTR_UNIFORM_WIDTH), WGLR_OK);
    EXPECT_EQ(once, before) << "used once: changed in place";
    // A plain request never gets the variant.
    HANDLE_T plain = make(font_info(kWglSans, FE_FNT_SIZE_LARGE));
    EXPECT_NE(plain, once);

    HANDLE_T twice = make(font_info(kWglSans, FE_FNT_SIZE_LARGE));
    EXPECT_EQ(twice, plain);
    HANDLE_T mine = twice;
    // Width 3, not 2: `once` already carries width 2, and a variant with equal attributes would be
    // shared instead of newly made.
    a.ui2_uniform_width = 3;
    ASSERT_EQ(wgl_font_change_attr(&mine, &a, WGL_FONT_ATTR_UNIFORM_WIDTH), WGLR_OK);
    EXPECT_NE(mine, plain) << "used twice: a new handle";
    // The split used up one of the two references on the plain handle. One plain entry leaves
    // held_ and the variant enters, so that TearDown frees each reference exactly once.
    drop(twice);
    held_.push_back(mine);
    EXPECT_TRUE(x_handle_valid(plain)) << "the other user keeps the plain one";
}

// A shared variant must carry exactly the wanted attributes and values.
TEST_F(WglFont, VariantSearchMatchesEveryAttribute) {
    const WGL_FONT_INFO_T i = font_info(kWglSans, FE_FNT_SIZE_SMALL);
    HANDLE_T base = make(i);
    // With base these are five references to one plain handle. base is not changed, so the plain
    // handle is still shared at each of the four changes, and each has to find or make a variant
    // rather than alter it in place.
    HANDLE_T u1 = make(i), u2 = make(i), u3 = make(i), u4 = make(i);
    const WGL_FONT_ATTR_T both{3, '?'};
    ASSERT_EQ(wgl_font_change_attr(&u1, &both, 3), WGLR_OK);
    // Both asked, one value differs: not shared.
    const WGL_FONT_ATTR_T other_char{3, '*'};
    ASSERT_EQ(wgl_font_change_attr(&u2, &other_char, 3), WGLR_OK);
    EXPECT_NE(u2, u1);
    // Only the width asked: the candidate carrying a character is not taken.
    ASSERT_EQ(wgl_font_change_attr(&u3, &both, WGL_FONT_ATTR_UNIFORM_WIDTH), WGLR_OK);
    EXPECT_NE(u3, u1);
    EXPECT_NE(u3, u2);
    // Both values equal: shared.
    ASSERT_EQ(wgl_font_change_attr(&u4, &both, 3), WGLR_OK);
    EXPECT_EQ(u4, u1);
    uint32_t c = 0;
    ASSERT_EQ(x_fe_get_unrecognizable_char(u4, &c), FER_OK);
    EXPECT_EQ(c, static_cast<uint32_t>('?'));
    // The entries from make all name the plain handle, yet only base still holds a reference on
    // it. The list is rewritten to what is really owned; u1 and u4 are the same handle twice, for
    // its two references.
    held_ = {base, u1, u2, u3, u4};
}

TEST_F(WglFont, EngineRefusesTooWideAnEdge) {
    HANDLE_T h = make(font_info(kWglSans));
    const HANDLE_T before = h;
    WGL_FONT_ATTR_T a{33, 0};
    EXPECT_EQ(wgl_font_change_attr(&h, &a, WGL_FONT_ATTR_UNIFORM_WIDTH), WGLR_CREATE_FAILED);
    EXPECT_EQ(h, before) << "the caller keeps its handle";
}

// The reference count is 16-bit: the 65536th reference is refused.
TEST_F(WglFont, ReferenceCountDoesNotWrap) {
    const WGL_FONT_INFO_T i = font_info(kWglMono, FE_FNT_SIZE_LARGE);
    HANDLE_T h = NULL_HANDLE, again = NULL_HANDLE;
    ASSERT_EQ(wgl_font_create(&i, &h), WGLR_OK);
    // One create above plus 65,534 here give 65,535 references, the highest count 16 bits can
    // hold. The next create is refused, since a count wrapped to 0 would forget the other users.
    // Then 65,534 frees leave one reference, and one more free deletes the font.
    for (int k = 1; k < 65535; ++k) ASSERT_EQ(wgl_font_create(&i, &again), WGLR_OK);
    EXPECT_EQ(wgl_font_create(&i, &again), WGLR_OUT_OF_MEMORY);
    for (int k = 0; k < 65534; ++k) ASSERT_EQ(wgl_font_free(h), WGLR_OK);
    EXPECT_TRUE(x_handle_valid(h));
    EXPECT_EQ(wgl_font_free(h), WGLR_OK);
    EXPECT_FALSE(x_handle_valid(h));
}

TEST_F(WglFont, BlockLimit) {
    // The manager must be stopped first, because init refuses while it is running. Restarted with
    // 1 it takes 248 different fonts and refuses the 249th.
    ASSERT_EQ(wgl_font_deinit(), WGLR_OK);
    ASSERT_EQ(wgl_font_init(1), WGLR_OK);
    std::vector<HANDLE_T> hs;
    for (int16_t k = 0; k < 248; ++k) {
        HANDLE_T h = NULL_HANDLE;
        // Using k as the fixed advance makes each description different; equal ones would share a
        // handle and take no new node. The later 300 lies outside 0 to 247 for the same reason.
        WGL_FONT_INFO_T i = font_info(kWglSans, FE_FNT_SIZE_SMALL, k);
        ASSERT_EQ(wgl_font_create(&i, &h), WGLR_OK) << k;
        hs.push_back(h);
    }
    HANDLE_T h = NULL_HANDLE;
    WGL_FONT_INFO_T i = font_info(kWglSans, FE_FNT_SIZE_SMALL, 300);
    EXPECT_EQ(wgl_font_create(&i, &h), WGLR_TOO_LONG);
    ASSERT_EQ(wgl_font_free(hs[0]), WGLR_OK);
    EXPECT_EQ(wgl_font_create(&i, &h), WGLR_OK) << "a freed node is used again";
    hs[0] = h;
    // Deinit frees what is still in use.
    ASSERT_EQ(wgl_font_deinit(), WGLR_OK);
    for (HANDLE_T x : hs) EXPECT_FALSE(x_handle_valid(x));
    ASSERT_EQ(wgl_font_init(0), WGLR_OK);
}

// Threads creating and freeing the same fonts share one handle per font.
TEST_F(WglFont, ThreadsShareHandles) {
    const WGL_FONT_INFO_T infos[] = {font_info(kWglSans, FE_FNT_SIZE_MEDIUM, 1),
                                     font_info(kWglMono, FE_FNT_SIZE_MEDIUM, 1)};
    // These two references last for the whole test, so neither font can drop to zero between a
    // thread's free and the next create. That is what makes the comparison with first[f] valid.
    HANDLE_T first[2] = {make(infos[0]), make(infos[1])};
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 200; ++i) {
                HANDLE_T h = NULL_HANDLE;
                // Alternates between the fonts, with neighbouring threads out of step: at i = 0
                // threads 0 and 2 ask for font 0, threads 1 and 3 for font 1.
                const int f = (i + k) & 1;
                if (wgl_font_create(&infos[f], &h) != WGLR_OK || h != first[f]) ++bad[k];
                if (wgl_font_free(h) != WGLR_OK) ++bad[k];
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bad[k], 0) << "thread " << k;
}

// A semaphore that cannot be taken is an OS failure, not a go-ahead.
TEST_F(WglFont, FailedLockAnswersOsFailure) {
    const WGL_FONT_INFO_T i = font_info(kWglSans, FE_FNT_SIZE_SMALL, 2);
    HANDLE_T h = make(i);
    HANDLE_T other = NULL_HANDLE;
    WGL_FONT_ATTR_T a{2, 0};
    HANDLE_T var = h;
    // Arms three failures, one for each of the calls below, so that TearDown can lock and free
    // again.
    tvmw::wgl::font_fail_locks(3);
    EXPECT_EQ(wgl_font_create(&i, &other), WGLR_OS_FAILED);
    EXPECT_EQ(wgl_font_free(h), WGLR_OS_FAILED);
    EXPECT_EQ(wgl_font_change_attr(&var, &a, WGL_FONT_ATTR_UNIFORM_WIDTH), WGLR_OS_FAILED);
    EXPECT_EQ(var, h);
    EXPECT_EQ(other, NULL_HANDLE);
    EXPECT_TRUE(x_handle_valid(h)) << "nothing was freed";
}

// --- font handle lists ---

class WglFontList : public WglFont {
protected:
    void SetUp() override {
        WglFont::SetUp();
        wgl_frlm_init(&list_);
    }
    void TearDown() override {
        // The nodes hold font references, so the list goes first; the base class then compares the
        // engine's handle counts and would report them as left behind.
        wgl_frlm_destroy(&list_);
        WglFont::TearDown();
    }
    WGL_FRLM_T list_{};
};

// Unlike wgl_font_create, the list ignores the fixed advance when it looks for a node. The request
// with 7 finds the node made with 0, and get_info returns 0, the value first stored.
TEST_F(WglFontList, FixedAdvanceIsNotCompared) {
    HANDLE_T a = NULL_HANDLE, b = NULL_HANDLE;
    WGL_FONT_INFO_T i = font_info(kWglSans, FE_FNT_SIZE_SMALL, 0);
    ASSERT_EQ(wgl_frlm_get_handle_by_info(&list_, &i, &a), 0);
    i.i2_fixed_advance = 7;
    ASSERT_EQ(wgl_frlm_get_handle_by_info(&list_, &i, &b), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(list_.ui2_num, 1);
    WGL_FONT_INFO_T got{};
    ASSERT_EQ(wgl_frlm_get_info(&list_, a, &got), 0);
    EXPECT_EQ(got.i2_fixed_advance, 0);
    int32_t w = 0;
    ASSERT_EQ(wgl_frlm_get_space_width(&list_, a, &w), 0);
    int32_t x = 0, y = 0;
    ASSERT_EQ(x_fe_get_character_size(a, ' ', &x, &y), FER_OK);
    EXPECT_EQ(w, x);
    EXPECT_EQ(wgl_frlm_get_info(&list_, NULL_HANDLE, &got), -4);
    EXPECT_EQ(wgl_frlm_get_info(nullptr, a, &got), -2);
    int16_t fh = 0;
    ASSERT_EQ(x_fe_get_height(a, &fh), FER_OK);
    EXPECT_EQ(wgl_frlm_get_max_font_height(&list_), static_cast<uint16_t>(fh));
}

TEST_F(WglFontList, UnknownNameFallsBackToTheDefaultFont) {
    HANDLE_T a = NULL_HANDLE, b = NULL_HANDLE;
    WGL_FONT_INFO_T i = font_info("not registered", FE_FNT_SIZE_SMALL);
    ASSERT_EQ(wgl_frlm_get_handle_by_info(&list_, &i, &a), 0);
    char name[64];
    ASSERT_EQ(x_fe_get_name(a, name, sizeof name), FER_OK);
    EXPECT_STREQ(name, kWglSans);
    ASSERT_EQ(wgl_frlm_get_handle_by_info(&list_, &i, &b), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(list_.ui2_num, 1);
    // set_handle_by_info finds the listed handle and keeps one reference.
    WGL_FRLM_HANDLE_T out{};
    ASSERT_EQ(wgl_frlm_set_handle_by_info(&list_, &i, &out), 0);
    EXPECT_EQ(out.h_font, a);
    EXPECT_EQ(list_.ui2_num, 1);
}

TEST_F(WglFontList, FixedWidthRegistration) {
    WGL_MSFS_FONT_REG_INFO_T reg[2] = {};
    std::strcpy(reg[0].s_font_name, kWglSans);
    reg[0].e_font_size = FE_FNT_SIZE_LARGE;
    reg[0].ui2_fixed_width = 99;
    std::strcpy(reg[1].s_font_name, kWglMono);
    reg[1].e_font_size = FE_FNT_SIZE_MEDIUM;
    reg[1].ui2_fixed_width = 12;
    wgl_frlm_set_font_reg_table(&list_, reg, 2);
    HANDLE_T h = NULL_HANDLE;
    WGL_FONT_INFO_T i = font_info(kWglMono, FE_FNT_SIZE_MEDIUM);
    ASSERT_EQ(wgl_frlm_get_handle_by_info(&list_, &i, &h), 0);
    EXPECT_EQ(wgl_msfs_get_ms_font_w(h), 12);
    const UTF16_T five[] = {'A', 'V', 'i', 'W', '.'};
    int32_t w = 0;
    // Five units of 12 pixels make 60, whatever the glyphs measure: the registered width replaces
    // the engine's advances.
    ASSERT_EQ(wgl_msfs_get_chars_width(h, five, 5, nullptr, 0, 0, &w), FER_OK);
    EXPECT_EQ(w, 60);
    EXPECT_FALSE(wgl_msfs_has_kerning(h));
    int32_t sw = 0;
    ASSERT_EQ(wgl_frlm_get_space_width(&list_, h, &sw), 0);
    EXPECT_EQ(sw, 12);
    int16_t mx = 0, my = 0;
    ASSERT_EQ(wgl_msfs_get_max_advance(h, &mx, &my), FER_OK);
    EXPECT_EQ(mx, 12);
    // Box fitting with fixed width 10.
    reg[1].ui2_fixed_width = 10;
    // The width was changed in the table after registration and still takes effect, so the handle
    // refers to the caller's entry, which must live as long as the tag. At 10 pixels a unit a box
    // of 35 holds three: "ab cdef" breaks after its space at 30, while "abcdef" finds no break
    // among its first three units and yields nothing.
    struct {
        const char *what;
        std::u16string text;
        const char16_t *brk;
        uint32_t count;
        int32_t width;
    } cases[] = {
        {"six letters, no breaks", u"abcdef", nullptr, 3, 30},
        {"space as the break", u"ab cdef", u" ", 3, 30},
        {"all fit", u"ab", u" ", 2, 20},
        {"no break before the box is full", u"abcdef", u" ", 0, 0},
    };
    for (const auto &c : cases) {
        const UTF16_T *next = nullptr;
        uint32_t n = 99;
        int32_t width = -1;
        const auto *s = reinterpret_cast<const UTF16_T *>(c.text.c_str());
        // The length of 100 is longer than each of the texts, so the terminating zero ends them.
        // The returned pointer stands just behind the last unit that fits, or is null when none
        // does.
        ASSERT_EQ(wgl_msfs_get_max_char_in_box(h, s, 100, TRUE, 35, reinterpret_cast<const UTF16_T *>(c.brk), nullptr,
                                               0, 0, &next, &n, &width),
                  0);
        EXPECT_EQ(n, c.count) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(next, c.count == 0 ? nullptr : s + c.count) << c.what;
    }
    // A wider first character than the box: nothing, no pointer.
    const UTF16_T *next = five;
    uint32_t n = 9;
    int32_t width = 9;
    ASSERT_EQ(wgl_msfs_get_max_char_in_box(h, five, 5, FALSE, 5, nullptr, nullptr, 0, 0, &next, &n, &width), 0);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(n, 0U);
    // The table goes: the handle keeps its tag only while a table names it.
    WGL_MSFS_FONT_REG_INFO_T none[1] = {};
    wgl_frlm_set_font_reg_table(&list_, none, 1);
    EXPECT_EQ(wgl_msfs_get_ms_font_w(h), 10) << "no match: the old tag stays";
    (void)x_handle_set_tag(h, nullptr);
}

// After a variant swap the node holds the variant; destroy frees each
// handle once and leaves the plain handle's other user alone.
TEST_F(WglFontList, VariantSwapFollowedByTheNode) {
    HANDLE_T listed = NULL_HANDLE;
    WGL_FONT_INFO_T i = font_info(kWglCjk, FE_FNT_SIZE_SMALL);
    ASSERT_EQ(wgl_frlm_get_handle_by_info(&list_, &i, &listed), 0);
    // The manager returns the listed handle again, raising its count to two. That forces the
    // change below to split off a variant rather than alter the plain handle the outside user
    // still sees.
    HANDLE_T outside = make(i);  // a second user of the same handle
    ASSERT_EQ(outside, listed);
    HANDLE_T var = listed;
    WGL_FONT_ATTR_T a{0, '?'};
    ASSERT_EQ(wgl_frlm_change_font_attr(&list_, &var, &a, WGL_FONT_ATTR_UNRECOG_CHAR), 0);
    ASSERT_NE(var, listed);
    WGL_FONT_INFO_T got{};
    EXPECT_EQ(wgl_frlm_get_info(&list_, var, &got), 0) << "the node took the variant";
    EXPECT_EQ(wgl_frlm_get_info(&list_, listed, &got), -4);
    // Counted while both the plain and the variant font are open. The list owns just the variant
    // by now, so destroying it closes one engine font. TearDown destroys the emptied list once
    // more.
    const uint32_t open = fe_fnt_stat_get();
    wgl_frlm_destroy(&list_);
    EXPECT_EQ(fe_fnt_stat_get(), open - 1) << "only the variant went";
    EXPECT_FALSE(x_handle_valid(var));
    EXPECT_TRUE(x_handle_valid(outside));
    EXPECT_EQ(wgl_frlm_change_font_attr(&list_, nullptr, &a, 1), -1);
}

// --- string size ---

TEST_F(WglFont, ArabicMeasuredInItsShapedForm) {
    HANDLE_T h = make(font_info(kWglSans));
    ASSERT_EQ(x_fe_set_encoding(h, FE_ENCODING_UTF16), FER_OK);
    const std::u16string cases[] = {u"\u0627\u0644\u0644\u0647", u"abc \u0628\u0644\u0627 12", u"\u0644\u0627",
                                    u"\u0628\u064A\u0631\n\u0644\u062C\u0628"};
    for (const std::u16string &s : cases) {
        std::vector<UTF16_T> shaped(s.size());
        uint16_t len = 0;
        ASSERT_EQ(reorder_arabic(reinterpret_cast<const UTF16_T *>(s.c_str()), 0, nullptr, shaped.data(), &len), 0);
        int32_t w0 = 0, h0 = 0, w1 = -1, h1 = -1;
        ASSERT_EQ(x_fe_get_string_size(h, shaped.data(), len, &w0, &h0), FER_OK);
        ASSERT_EQ(x_wgl_get_string_size(h, reinterpret_cast<const UTF16_T *>(s.c_str()), -1, &w1, &h1), FER_OK);
        EXPECT_EQ(w1, w0);
        EXPECT_EQ(h1, h0);
        // The unshaped text measures otherwise: the forms do count.
        int32_t w2 = 0, h2 = 0;
        ASSERT_EQ(x_fe_get_string_size(h, s.c_str(), static_cast<int32_t>(s.size()), &w2, &h2), FER_OK);
        // The widths are required to differ only where shaping changed the number of units; with
        // an equal count they may agree by chance.
        if (len != s.size()) {
            EXPECT_NE(w2, w1);
        }
    }
    // Latin text goes to the engine directly; a length limits the text.
    const UTF16_T latin[] = {'H', 'e', 'l', 'l', 'o', 0};
    int32_t w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    ASSERT_EQ(x_fe_get_string_size(h, latin, 3, &w0, &h0), FER_OK);
    ASSERT_EQ(x_wgl_get_string_size(h, latin, 3, &w1, &h1), FER_OK);
    EXPECT_EQ(w1, w0);
    // Longer than the shared buffer's first size: it grows.
    std::vector<UTF16_T> lng(3000, 0x0628);
    lng.push_back(0);
    ASSERT_EQ(x_wgl_get_string_size(h, lng.data(), -1, &w1, &h1), FER_OK);
    EXPECT_GT(w1, 0);
}

}  // namespace
