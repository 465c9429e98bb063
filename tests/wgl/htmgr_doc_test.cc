// The formatted-text document's records: creation, emptying, recovery and
// destruction, the record partitions, and the font, colour and attribute
// routines the layout shares, each checked with the document checker.
// test-labels:
// test-program: htmgr
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/htmgr_check.h"
#include "support/htmgr_font_stub.h"
#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr_env.h"

namespace {

using namespace tvmw::test;
namespace seam = tvmw::wgl::htmgr::seam;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new HtmgrEnv);

constexpr HANDLE_T kFont = 0x101;

// Zeroes the whole structure first, so fields not set here hold zero and not stack contents. The
// arguments are what the indent cases vary; the rest stays fixed.
WGL_HTMGR_DEF_ATTRS_T defaults(uint32_t justif = 0, uint16_t indent_spaces = 0, int32_t vp = 200) {
    WGL_HTMGR_DEF_ATTRS_T a;
    std::memset(&a, 0, sizeof a);
    a.i4_vp_width = vp;
    a.i2_tab_size = 4;
    a.ui4_justif = justif;
    a.ui2_indent_spaces = indent_spaces;
    a.b_word_wrap = 1;
    a.e_clr_mode = 10;
    a.h_font = kFont;
    a.t_clr_text = {255, {1}, {2}, {3}};
    return a;
}

// Recovery waits are counted, never slept.
std::vector<uint32_t> g_waits;
void count_wait(uint32_t ms) { g_waits.push_back(ms); }

class HtmgrDoc : public ::testing::Test {
protected:
    void SetUp() override {
        g_waits.clear();
        seam::set_delay(count_wait);
        // With -1 no record allocation is refused. The delay hook and the refusal are global, so
        // they are set before each test and again after it, even when a failed ASSERT left a
        // refusal armed.
        seam::fail_rec_alloc(-1);
    }
    void TearDown() override {
        seam::fail_rec_alloc(-1);
        seam::set_delay(nullptr);
    }
    FontStub fonts;
};

TEST_F(HtmgrDoc, AfterInit) {
    WGL_HTMGR_T d;
    WGL_HTMGR_DEF_ATTRS_T a = defaults();
    ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&d), "");
    // A new document is not empty: unit 0 belongs to the head section and unit 1 is the mark of
    // its one paragraph, on which the pen stands. Text later goes in before this mark.
    EXPECT_EQ(d.t_tbm.ui2_len, 2);
    EXPECT_EQ(d.t_tbm.pw2s_buf[0], 0x0A);
    EXPECT_EQ(d.t_tbm.pw2s_buf[1], 0x0A);
    EXPECT_EQ(d.ui2_row_num, 1);
    ASSERT_NE(d.t_sec_head.pt_next, nullptr);
    EXPECT_EQ(d.t_sec_head.pt_next->pt_next, nullptr);
    EXPECT_EQ(d.t_sec_head.pt_next->e_type, WGL_HTMGR_SEC_TYPE_PARAG_MARK);
    EXPECT_EQ(d.pt_pen_sec, d.t_sec_head.pt_next);
    EXPECT_EQ(d.ui2_pen_off, 0);
    EXPECT_EQ(d.t_parag_head.pt_next->pt_next, nullptr);
    EXPECT_EQ(d.pt_pen_row->ui2_height, 20);
    EXPECT_EQ(d.pt_pen_row->ui1_repaint1, 1);
    EXPECT_EQ(d.t_row_head.ui1_repaint1, 0);
    EXPECT_EQ(d.ui4_flags, 0u);
    wgl_htmgr_destroy(&d);
    // A second destroy finds nothing to free.
    wgl_htmgr_destroy(&d);
    EXPECT_EQ(d.pt_pen_sec, nullptr);
}

// The first row's x from justification and indent.
struct IndentCase {
    const char *name;
    uint32_t justif;
    uint16_t spaces;
    int32_t space_w;  // 0: the space width cannot be read
    uint16_t indent;
    int32_t x;
};
class HtmgrDocIndent : public HtmgrDoc, public ::testing::WithParamInterface<IndentCase> {};
// The empty row has width 0 and the viewport is 200. Left places it at the indent of 20; right
// ignores the indent, 200 - 0 = 200; centre gives 20 + (200 - 20) / 2 = 110. When the space width
// cannot be read 24 pixels are used, so two spaces make 48.
TEST_P(HtmgrDocIndent, FirstRow) {
    const IndentCase &c = GetParam();
    if (c.space_w == 0) {
        fonts[kFont].i4_fail = -1;
    } else {
        fonts[kFont].i4_space = c.space_w;
    }
    WGL_HTMGR_T d;
    WGL_HTMGR_DEF_ATTRS_T a = defaults(c.justif, c.spaces);
    ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
    EXPECT_EQ(d.ui2_indent, c.indent);
    EXPECT_EQ(d.ui2_indent_spaces, c.spaces);
    EXPECT_EQ(d.t_row_head.pt_next->i4_x, c.x);
    // The first paragraph has no listed mark before it, so the head section carries its layout.
    // The indent is stored there and in the paragraph record, and both must agree.
    EXPECT_EQ(d.t_sec_head.u.t_mark.ui2_indent, c.indent);
    EXPECT_EQ(d.t_parag_head.pt_next->ui2_indent, c.indent);
    EXPECT_EQ(htmgr_check(&d), "");
    wgl_htmgr_destroy(&d);
}
INSTANTIATE_TEST_SUITE_P(Cases, HtmgrDocIndent,
                         ::testing::Values(IndentCase{"left", 0, 2, 10, 20, 20}, IndentCase{"right", 1, 2, 10, 20, 200},
                                           IndentCase{"centre", 2, 2, 10, 20, 20 + 90},
                                           IndentCase{"three_as_left", 3, 2, 10, 20, 20},
                                           IndentCase{"other_at_zero", 7, 2, 10, 20, 0},
                                           IndentCase{"no_indent", 0, 0, 10, 0, 0},
                                           IndentCase{"unreadable_space_is_24", 0, 2, 0, 48, 48},
                                           // 65535 spaces of 10 pixels: saturated, not wrapped to 65526.
                                           IndentCase{"indent_saturates", 0, 65535, 10, 65535, 65535}),
                         [](const auto &i) { return std::string(i.param.name); });

// Every allocation of init refused in turn: the result is the Part's and
// nothing is held (LSan checks the sanitizer run).
TEST_F(HtmgrDoc, InitFaults) {
    WGL_HTMGR_DEF_ATTRS_T a = defaults();
    {
        WGL_HTMGR_T d;
        // Refuses the first general allocation, that of the text buffer, and only inside this
        // block. The record refusals below go through another hook and give another result code.
        // After either failure the document may still be destroyed, although d held nothing valid
        // before init.
        FailAllocs fail(0);
        EXPECT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_NO_ROOM);
        EXPECT_EQ(d.t_tbm.pw2s_buf, nullptr);
        wgl_htmgr_destroy(&d);
    }
    // One section, one row and one paragraph make three records, so n runs from 0 to 2.
    for (long n = 0; n < 3; ++n) {
        WGL_HTMGR_T d;
        seam::fail_rec_alloc(n);
        EXPECT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OUT_OF_MEM) << "record " << n;
        EXPECT_EQ(d.t_tbm.pw2s_buf, nullptr);
        EXPECT_EQ(d.t_sec_head.pt_next, nullptr);
        wgl_htmgr_destroy(&d);
    }
    seam::fail_rec_alloc(-1);
}

// Emptying takes what it needs before it frees: a document whose records
// cannot be had is left as it was, and the recovery tries three times with
// two waits of 100 ms.
TEST_F(HtmgrDoc, RecoveryRunsAndWaits) {
    WGL_HTMGR_T d;
    WGL_HTMGR_DEF_ATTRS_T a = defaults();
    ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
    // An existing document needs no allocation to be emptied.
    seam::fail_rec_alloc(0);
    EXPECT_EQ(wgl_htmgr_del_all(&d), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&d), "");
    EXPECT_TRUE(g_waits.empty());
    seam::fail_rec_alloc(-1);

    // A destroyed one needs its three records back.
    wgl_htmgr_destroy(&d);
    long before = seam::rec_allocs();
    // The refusal fires once: the first run fails at its first allocation, waits 100 ms, and the
    // second run takes its three records. rec_allocs counts refused attempts too, hence 1 + 3 = 4.
    seam::fail_rec_alloc(0);
    EXPECT_EQ(_htmgr_recover(&d), HTMGRR_OK);
    EXPECT_EQ(g_waits, std::vector<uint32_t>({100}));
    EXPECT_EQ(htmgr_check(&d), "");
    EXPECT_EQ(seam::rec_allocs() - before, 4);
    wgl_htmgr_destroy(&d);

    // Three refusals: the last error, the document untouched.
    g_waits.clear();
    // The first allocation of each run fails.
    seam::fail_rec_alloc(0);
    // The hook arms a new refusal during each wait, since each run uses one up. All three runs
    // then fail, with waits only between them, and the last run's error comes back.
    seam::set_delay([](uint32_t ms) {
        g_waits.push_back(ms);
        seam::fail_rec_alloc(0);
    });
    EXPECT_EQ(_htmgr_recover(&d), HTMGRR_OUT_OF_MEM);
    EXPECT_EQ(g_waits, std::vector<uint32_t>({100, 100}));
    EXPECT_EQ(d.t_sec_head.pt_next, nullptr);
    EXPECT_EQ(d.t_tbm.pw2s_buf, nullptr);
    seam::fail_rec_alloc(-1);
    wgl_htmgr_destroy(&d);
}

TEST_F(HtmgrDoc, PartitionsOnce) {
    seam::reset_partitions();
    // Before the partitions exist documents take their records elsewhere.
    WGL_HTMGR_T d;
    WGL_HTMGR_DEF_ATTRS_T a = defaults();
    ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
    EXPECT_EQ(tvmw::wgl::htmgr::parag_part(), NULL_HANDLE);
    ASSERT_EQ(x_wgl_htmgr_init(), 0);
    HANDLE_T h1 = tvmw::wgl::htmgr::parag_part();
    HANDLE_T h2 = tvmw::wgl::htmgr::rowsec_part();
    EXPECT_NE(h1, NULL_HANDLE);
    EXPECT_NE(h2, NULL_HANDLE);
    // A second call succeeds but keeps the existing partitions; new ones would lose track of
    // blocks already handed out.
    EXPECT_EQ(x_wgl_htmgr_init(), 0);
    EXPECT_EQ(tvmw::wgl::htmgr::parag_part(), h1);
    // Records of both kinds mixed: the heap ones and the partition ones go
    // back where they came from.
    EXPECT_EQ(wgl_htmgr_del_all(&d), HTMGRR_OK);
    WGL_HTMGR_T d2;
    ASSERT_EQ(wgl_htmgr_init(&d2, nullptr, &a), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&d2), "");
    // Both documents go before the blocks are counted; a record still held would leave fewer than
    // the full number.
    wgl_htmgr_destroy(&d2);
    wgl_htmgr_destroy(&d);
    // Each partition holds its full count of blocks.
    std::vector<void *> got;
    // Takes blocks until the full count is reached and keeps the pointers, so that they can all be
    // given back at the end.
    for (size_t i = 0; i < tvmw::wgl::htmgr::kRowSecBlocks; ++i) {
        void *pv = x_mem_part_alloc(h2, tvmw::wgl::htmgr::kRowSecBlock);
        ASSERT_NE(pv, nullptr) << "block " << i;
        got.push_back(pv);
    }
    for (size_t i = 0; i < tvmw::wgl::htmgr::kParagBlocks; ++i) {
        void *pv = x_mem_part_alloc(h1, tvmw::wgl::htmgr::kParagBlock);
        ASSERT_NE(pv, nullptr) << "block " << i;
        got.push_back(pv);
    }
    for (void *pv : got) x_mem_free(pv);
}

TEST(HtmgrTools, EdgeEffects) {
    // The index is the effect type. Types 0 and 7 add no bit, and the bits 0x3 already set must
    // survive for each type.
    const uint32_t bits[] = {0, 0x200, 0x100, 0x400, 0x80, 0x40, 0x20, 0};
    for (uint8_t t = 0; t < 8; ++t) EXPECT_EQ(wgl_htmgr_tool_turn_on_edge_effect(0x3, t), 0x3u | bits[t]) << int(t);
}

TEST(HtmgrTools, Tables) {
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(w2s_row_break_points)), u" -\uEA04\uEA07\uEA06");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(w2s_transp_chars)), u"\uEA04\uEA07\uEA05");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(w2s_skip_chars)), u"\uEA04\uEA07\uEA05\uEA06");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(w2s_null_sp_chars)), u"\uEA06");
    EXPECT_EQ(ui2_num_transp_chars, 3);
    EXPECT_EQ(ui2_num_skip_chars, 4);
    EXPECT_EQ(ui2_num_null_sp_chars, 1);
    const UTF16_T want[] = {0x20, 0xEA07, 0xEA06};
    for (uint32_t type = 4; type <= 6; ++type) {
        // Types 4, 5 and 6 each pick a run of kFillRunLen equal units, and type - 4 indexes the
        // unit expected in it. Type 3 has no run and gives null.
        const UTF16_T *run = tvmw::wgl::htmgr::fill_run(type);
        ASSERT_NE(run, nullptr);
        for (int i = 0; i < tvmw::wgl::htmgr::kFillRunLen; ++i) ASSERT_EQ(run[i], want[type - 4]);
    }
    EXPECT_EQ(tvmw::wgl::htmgr::fill_run(3), nullptr);
}

struct HeightCase {
    const char *name;
    StubFont font;
    BOOL_T trims;
    uint16_t height;
};
class HtmgrFontHeight : public ::testing::TestWithParam<HeightCase> {};
// The trims come off only when the font is registered and the caller asks for them: 30 - 3 - 4 =
// 23. For a height of 5 the same trims would give -2, which is held at 0 because the result is
// unsigned.
TEST_P(HtmgrFontHeight, Height) {
    FontStub fonts;
    fonts[kFont] = GetParam().font;
    EXPECT_EQ(_htmgr_font_height(kFont, GetParam().trims), GetParam().height);
}
StubFont font_of(int16_t h, int32_t fail, bool reg, uint16_t top, uint16_t bottom) {
    StubFont f;
    f.i2_height = h;
    f.i4_fail = fail;
    f.b_reg = reg;
    f.ui2_trim_top = top;
    f.ui2_trim_bottom = bottom;
    return f;
}
INSTANTIATE_TEST_SUITE_P(Cases, HtmgrFontHeight,
                         ::testing::Values(HeightCase{"plain", font_of(30, 0, false, 0, 0), TRUE, 30},
                                           HeightCase{"unreadable_is_38", font_of(30, -1, false, 0, 0), TRUE, 38},
                                           HeightCase{"trimmed", font_of(30, 0, true, 3, 4), TRUE, 23},
                                           HeightCase{"trims_ignored", font_of(30, 0, true, 3, 4), FALSE, 30},
                                           HeightCase{"trimmed_below_zero", font_of(5, 0, true, 3, 4), TRUE, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

// Which bytes count depends on the colour mode: modes 2 and 8 compare the last byte, mode 3 leaves
// out the first one, and mode 10 includes it. Two colours with different bytes can therefore be
// equal.
struct ColorCase {
    const char *name;
    GL_COLORMODE_T mode;
    GL_COLOR_T a, b;
    BOOL_T equal;
};
class HtmgrColor : public ::testing::TestWithParam<ColorCase> {};
TEST_P(HtmgrColor, Equal) {
    const ColorCase &c = GetParam();
    EXPECT_EQ(_htmgr_color_equal(c.mode, &c.a, &c.b), c.equal);
    WGL_HTMGR_TEXT_ATTR_T x;
    std::memset(&x, 0, sizeof x);
    // Copying x after the memset makes the two attributes equal in everything, so the background
    // colour alone decides the second comparison.
    WGL_HTMGR_TEXT_ATTR_T y = x;
    x.t_clr_bk = c.a;
    y.t_clr_bk = c.b;
    EXPECT_EQ(_htmgr_text_attr_equal(c.mode, &x, &y), c.equal);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmgrColor,
    ::testing::Values(ColorCase{"palette_index_only", 2, {1, {2}, {3}, {4}}, {9, {9}, {9}, {4}}, TRUE},
                      ColorCase{"palette_index_differs", 8, {1, {2}, {3}, {4}}, {1, {2}, {3}, {5}}, FALSE},
                      ColorCase{"no_alpha_in_uyvy", 3, {1, {2}, {3}, {4}}, {9, {2}, {3}, {4}}, TRUE},
                      ColorCase{"alpha_in_argb", 10, {1, {2}, {3}, {4}}, {9, {2}, {3}, {4}}, FALSE},
                      ColorCase{"byte_differs", 9, {1, {2}, {3}, {4}}, {1, {7}, {3}, {4}}, FALSE}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
