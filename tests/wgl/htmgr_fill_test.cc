// Fills of the pen movements (spaces, U+EA07, U+EA06 padding a paragraph
// out to where the pen is asked to go), up to the longest the buffer takes:
// the document, sections, rows, paragraphs and pen after a fill equal those
// after the same units written at the mark in runs of 50, one write each,
// and the layout is made once for the whole fill (counted through the font
// stub's measuring calls and the record allocations).
// test-labels:
// test-program: htmgr
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/htmgr_check.h"
#include "support/htmgr_font_stub.h"
#include "support/htmgr_shape.h"
#include "support/loop_count.h"
#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr/htmgr_layout.h"
#include "wgl/htmgr_env.h"

namespace htmgr_fill {
namespace {

using namespace tvmw::test;
namespace seam = tvmw::wgl::htmgr::seam;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new HtmgrEnv);

constexpr HANDLE_T kFont = 0x401;
constexpr int32_t kNoWrap = 0;

const UTF16_T *w(const std::u16string &s) { return reinterpret_cast<const UTF16_T *>(s.data()); }

struct Doc {
    WGL_HTMGR_T d;
    // Units of the stub's 10 pixels: a viewport of vp pixels holds vp / 10.
    explicit Doc(int32_t vp) {
        WGL_HTMGR_DEF_ATTRS_T a;
        std::memset(&a, 0, sizeof a);
        a.i4_vp_width = vp == kNoWrap ? 200 : vp;
        a.i2_tab_size = 4;
        a.b_word_wrap = vp == kNoWrap ? 0 : 1;
        a.e_clr_mode = 10;
        a.h_font = kFont;
        EXPECT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
        if (vp == kNoWrap) {
            EXPECT_EQ(wgl_htmgr_set_word_wrap(&d, FALSE), HTMGRR_OK);
        }
    }
    ~Doc() { wgl_htmgr_destroy(&d); }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    int write(const std::u16string &s) { return wgl_htmgr_write_text(&d, w(s), static_cast<uint16_t>(s.size())); }
    std::u16string text() const {
        return std::u16string(reinterpret_cast<const char16_t *>(d.t_tbm.pw2s_buf) + 1, d.t_tbm.ui2_len - 1u);
    }
    // Paragraph 0 "abc def", paragraph 1 "tail" when asked, the pen before
    // 'c'; the pen writes in another colour than the text when asked.
    void set_up(bool b_later_parag, bool b_other_attr) {
        ASSERT_EQ(write(u"abc def"), HTMGRR_OK);
        if (b_later_parag) {
            ASSERT_EQ(wgl_htmgr_insert_cr(&d), HTMGRR_OK);
            ASSERT_EQ(write(u"tail"), HTMGRR_OK);
        }
        WGL_HTMGR_PARAG_LOCATION_T loc{0, 2};
        ASSERT_EQ(wgl_htmgr_set_pen_parag_location(&d, &loc, 0, nullptr), HTMGRR_OK);
        if (b_other_attr) d.t_pen_attr.t_clr_text.u1.r = 3;
    }
};

// The model of a fill: count units of the type's character written at the
// pen in runs of 50, one write each.
void write_runs(Doc &m, uint32_t type, uint32_t count) {
    const char16_t u = type == WGL_HTMGR_PAD_SPACE ? u' ' : type == WGL_HTMGR_PAD_TRANSP ? u'\uEA07' : u'\uEA06';
    const std::u16string run(50, u);
    for (uint32_t left = count; left > 0;) {
        const uint32_t k = left < 50 ? left : 50;
        ASSERT_EQ(wgl_htmgr_write_text(&m.d, w(run), static_cast<uint16_t>(k)), HTMGRR_OK);
        left -= k;
    }
}

// How the pen is sent past the end of paragraph 0 (of 8 units with its
// mark): by characters, to a column, or to a column of a paragraph that
// does not exist yet (two are added).
enum How { kMove, kCol, kLoc };
const char *const kHowName[] = {"move", "col", "loc"};

// The move with the fill, and the same move without one (the pen stops on
// the mark) for the model, which then writes the fill's units.
int32_t move(Doc &doc, How how, uint32_t count, uint32_t type, bool b_later_parag) {
    switch (how) {
    case kMove: return wgl_htmgr_move_pen(&doc.d, static_cast<int32_t>(5 + count), type);  // 5 units to the mark
    case kCol: return wgl_htmgr_move_pen_to_col(&doc.d, static_cast<uint16_t>(7 + count), type);
    case kLoc: {
        const WGL_HTMGR_PARAG_LOCATION_T loc{static_cast<uint16_t>(b_later_parag ? 3 : 2),
                                             static_cast<uint16_t>(count)};
        return wgl_htmgr_set_pen_parag_location(&doc.d, &loc, type, nullptr);
    }
    }
    return -1;
}
int32_t move_to_mark(Doc &doc, How how, uint32_t count, bool b_later_parag) {
    return move(doc, how, count, how == kMove ? WGL_HTMGR_MOVE_IN_PARAG : 0, b_later_parag);
}

class HtmgrFill : public ::testing::Test {
protected:
    FontStub fonts;
};

// Every way to fill, each fill type, lengths around the run of 50 and an
// odd one across many rows, wrapped at 20 columns or not wrapped, after
// text of the pen's attributes or of others, with a paragraph after the
// pen's or none.
TEST_F(HtmgrFill, EqualsWritesOfFiftyUnits) {
    for (How how : {kMove, kCol, kLoc}) {
        for (uint32_t type : {WGL_HTMGR_PAD_SPACE, WGL_HTMGR_PAD_TRANSP, WGL_HTMGR_PAD_NULL_SP}) {
            for (uint32_t count : {1u, 49u, 50u, 51u, 777u}) {
                // Under the sanitizers and in the 32-bit runs: the lengths
                // from 50 on, alone or after the two others.
                if (count < 50 && loop_count(10) != 10) continue;
                for (int32_t vp : {200, kNoWrap}) {
                    for (int k = 0; k < 4; k += loop_count(10) == 10 ? 1 : 3) {
                        const bool b_later = (k & 1) != 0, b_other = (k & 2) != 0;
                        SCOPED_TRACE(::testing::Message()
                                     << kHowName[how] << " type " << type << " count " << count << " vp " << vp
                                     << " later " << b_later << " other " << b_other);
                        Doc doc(vp), model(vp);
                        ASSERT_NO_FATAL_FAILURE(doc.set_up(b_later, b_other));
                        ASSERT_NO_FATAL_FAILURE(model.set_up(b_later, b_other));
                        ASSERT_EQ(move(doc, how, count, type, b_later), HTMGRR_OK);
                        ASSERT_EQ(move_to_mark(model, how, count, b_later), HTMGRR_OK);
                        ASSERT_NO_FATAL_FAILURE(write_runs(model, type, count));
                        ASSERT_EQ(htmgr_check(&doc.d), "");
                        ASSERT_TRUE(doc.text() == model.text());
                        ASSERT_EQ(htmgr_shape_differ(htmgr_shape(doc.d), htmgr_shape(model.d)), "");
                    }
                }
            }
        }
    }
}

// The longest fill the buffer takes (the head and final marks hold 2 of
// its 61,440 units), of each type, in a window 32 units wide: as the runs
// of 50 make it, with the rows laid out once: one measuring call a row and
// one record a row and a paragraph, where a write per run lays out the
// last rows again for each run. A unit more, or the 65535 a host may ask,
// is refused before anything changes.
TEST_F(HtmgrFill, LongestFillIsLaidOutOnce) {
    constexpr uint32_t kLongest = WGL_TBM_MAX_LEN - 2u;
    for (uint32_t type : {WGL_HTMGR_PAD_SPACE, WGL_HTMGR_PAD_TRANSP, WGL_HTMGR_PAD_NULL_SP}) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        Doc doc(320), model(320);
        EXPECT_EQ(wgl_htmgr_move_pen(&doc.d, 65535, type), HTMGRR_NO_ROOM);
        EXPECT_EQ(wgl_htmgr_move_pen(&doc.d, static_cast<int32_t>(kLongest + 1), type), HTMGRR_NO_ROOM);
        EXPECT_EQ(doc.d.t_tbm.ui2_len, 2);
        const long measures = fonts.measures, allocs = seam::rec_allocs();
        ASSERT_EQ(wgl_htmgr_move_pen(&doc.d, static_cast<int32_t>(kLongest), type), HTMGRR_OK);
        EXPECT_LE(fonts.measures - measures, doc.d.ui2_row_num + 2);
        EXPECT_LE(seam::rec_allocs() - allocs, doc.d.ui2_row_num + 3);
        EXPECT_EQ(doc.d.ui2_row_num, (kLongest + 31) / 32);
        ASSERT_EQ(htmgr_check(&doc.d), "");
        // The model's 1,229 writes take a second under the sanitizers: one
        // type there.
        if (type != WGL_HTMGR_PAD_SPACE && loop_count(10) != 10) continue;
        ASSERT_NO_FATAL_FAILURE(write_runs(model, type, kLongest));
        ASSERT_TRUE(doc.text() == model.text());
        ASSERT_EQ(htmgr_shape_differ(htmgr_shape(doc.d), htmgr_shape(model.d)), "");
    }
}

// Not wrapped, as a caption's document is, the whole fill is one row: it
// is measured once, where a write per run measures the growing row again
// each time. A full layout afterwards changes nothing.
TEST_F(HtmgrFill, UnwrappedFillIsMeasuredOnce) {
    for (How how : {kMove, kCol, kLoc}) {
        SCOPED_TRACE(kHowName[how]);
        Doc doc(kNoWrap);
        ASSERT_NO_FATAL_FAILURE(doc.set_up(true, false));
        const uint32_t count = WGL_TBM_MAX_LEN - doc.d.t_tbm.ui2_len - (how == kLoc ? 2u : 0u);
        const long measures = fonts.measures;
        ASSERT_EQ(move(doc, how, count, WGL_HTMGR_PAD_TRANSP, true), HTMGRR_OK);
        EXPECT_LE(fonts.measures - measures, 4);
        EXPECT_EQ(doc.d.t_tbm.ui2_len, WGL_TBM_MAX_LEN);
        ASSERT_EQ(htmgr_check(&doc.d), "");
        const std::u16string before_text = doc.text();
        const std::vector<std::string> before = htmgr_shape(doc.d);
        ASSERT_EQ(wgl_htmgr_rebuild(&doc.d), HTMGRR_OK);
        EXPECT_TRUE(doc.text() == before_text);
        EXPECT_EQ(htmgr_shape_differ(htmgr_shape(doc.d), before), "");
    }
}

// With the pen inside its paragraph the fill first overwrites what follows
// the pen, a run of 50 at a time, and the rest goes before the mark: the
// same as those writes, for a fill that ends inside, at the mark or past
// it. A fill without a run is refused; one of no units changes nothing.
TEST_F(HtmgrFill, FromInsideTheParagraphOverwritesFirst) {
    for (uint32_t count : {3u, 5u, 6u, 120u}) {
        for (bool b_other : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "count " << count << " other " << b_other);
            Doc doc(200), model(200);
            ASSERT_NO_FATAL_FAILURE(doc.set_up(true, b_other));
            ASSERT_NO_FATAL_FAILURE(model.set_up(true, b_other));
            ASSERT_EQ(_htmgr_write_fill(&doc.d, tvmw::wgl::htmgr::fill_run(WGL_HTMGR_PAD_SPACE), count), HTMGRR_OK);
            ASSERT_NO_FATAL_FAILURE(write_runs(model, WGL_HTMGR_PAD_SPACE, count));
            ASSERT_EQ(htmgr_check(&doc.d), "");
            ASSERT_TRUE(doc.text() == model.text());
            ASSERT_EQ(htmgr_shape_differ(htmgr_shape(doc.d), htmgr_shape(model.d)), "");
        }
    }
    Doc doc(200);
    ASSERT_NO_FATAL_FAILURE(doc.set_up(false, false));
    const std::vector<std::string> before = htmgr_shape(doc.d);
    EXPECT_EQ(_htmgr_write_fill(&doc.d, nullptr, 5), HTMGRR_INV_ARG);
    EXPECT_EQ(_htmgr_write_fill(&doc.d, tvmw::wgl::htmgr::fill_run(WGL_HTMGR_PAD_SPACE), 0), HTMGRR_OK);
    EXPECT_EQ(htmgr_shape_differ(htmgr_shape(doc.d), before), "");
}

}  // namespace
}  // namespace htmgr_fill
