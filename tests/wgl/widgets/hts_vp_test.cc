// test-labels: directfb threads
// test-program: hts  the formatted-text view: its row viewport, commands, content and painting
// The formatted-text view's row viewport on hand-built documents: every
// operation against a model over random documents (heights, paragraph and
// row gaps, negative gaps, both flags, viewport heights including 0), the
// edge cases of scrolling and paging, and sums of heights past 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "support/loop_count.h"
#include "x_wgl.h"
#include "x_wgl_hts.h"

namespace {

using namespace tvmw::test;

// A document of rows only, linked as the document links them: what the
// viewport reads (row count, row links, each row's paragraph and gap).
struct ParagSpec {
    std::vector<uint16_t> rows;  // row heights
    WGL_HTMGR_PARAG_GAP_T gap;
};

// Owns the rows and paragraphs that the raw links in d point to. The first row's pt_prev points at
// the head inside this object, so a HandDoc must stay where it was built; plain() returns a
// temporary for that reason, which C++17 constructs in place.
struct HandDoc {
    WGL_HTMGR_T d{};
    std::vector<std::unique_ptr<WGL_HTMGR_ROW_T>> rows;
    std::vector<std::unique_ptr<WGL_HTMGR_PARAG_T>> parags;
    std::vector<uint64_t> line;  // the expected line height of each row

    explicit HandDoc(const std::vector<ParagSpec> &spec) {
        WGL_HTMGR_ROW_T *prev = &d.t_row_head;
        for (const ParagSpec &ps : spec) {
            parags.push_back(std::make_unique<WGL_HTMGR_PARAG_T>());
            WGL_HTMGR_PARAG_T *p = parags.back().get();
            p->t_gap = ps.gap;
            for (size_t i = 0; i < ps.rows.size(); ++i) {
                rows.push_back(std::make_unique<WGL_HTMGR_ROW_T>());
                WGL_HTMGR_ROW_T *r = rows.back().get();
                r->ui2_height = ps.rows[i];
                r->pt_parag = p;
                r->pt_prev = prev;
                prev->pt_next = r;
                prev = r;
                if (i == 0) p->pt_first_row = r;
                p->pt_last_row = r;
                // Summed in 64 bits because two row gaps of INT32_MAX already overflow 32. A row
                // of 10 that is a whole paragraph with gaps 4, 6, -30 and 1 gives -9, which is
                // stored as 0. A paragraph of one row takes both ui2_above and ui2_below.
                int64_t h = int64_t{ps.rows[i]} + ps.gap.i4_row_above + ps.gap.i4_row_below +
                            (i == 0 ? ps.gap.ui2_above : 0) + (i + 1 == ps.rows.size() ? ps.gap.ui2_below : 0);
                line.push_back(h < 0 ? 0 : static_cast<uint64_t>(h));
            }
        }
        d.ui2_row_num = static_cast<uint16_t>(rows.size());
    }
    // Removes the last k rows, as a deletion at the document's end does.
    void drop_tail(size_t k) {
        // Dropping more rows than there are empties the document, leaving the head without a next
        // row. The rows that remain keep their expected heights, even where a paragraph is cut in
        // the middle.
        k = std::min(k, rows.size());
        rows.resize(rows.size() - k);
        line.resize(rows.size());
        if (!rows.empty())
            rows.back()->pt_next = nullptr;
        else
            d.t_row_head.pt_next = nullptr;
        d.ui2_row_num = static_cast<uint16_t>(rows.size());
    }
};

HandDoc plain(const std::vector<uint16_t> &heights) { return HandDoc({ParagSpec{heights, WGL_HTMGR_PARAG_GAP_T{}}}); }

// The model: the run rules written out over a list of line heights.
struct Model {
    // Points at the HandDoc's own list, so drop_tail shortens the model's document at once. Until
    // the next refresh, first and last may then lie past the end.
    const std::vector<uint64_t> *line;
    uint16_t flags;
    uint64_t vp;
    uint32_t first = 0, last = 0;
    uint64_t height = 0;

    uint32_t n() const { return static_cast<uint32_t>(line->size()); }
    // Extends a run already described by h and l downwards while the next row still fits. An exact
    // fit counts: 5 + 25 fills a viewport of 30. The sum is 64-bit, so it can't wrap.
    void fwd(uint32_t s, uint64_t *h, uint32_t *l) const {
        while (*l + 1 < n() && *h + (*line)[*l + 1] <= vp) *h += (*line)[++*l];
        (void)s;
    }
    void bwd(uint64_t *h, uint32_t *f) const {
        while (*f > 0 && *h + (*line)[*f - 1] <= vp) *h += (*line)[--*f];
    }
    // Takes row s whatever its height, then adds rows below it. A row taller than the viewport
    // therefore forms a run of its own, since nothing more can fit. Needs s < n().
    void fill_fwd(uint32_t s) {
        first = last = s;
        height = (*line)[s];
        fwd(s, &height, &last);
    }
    // The mirror of fill_fwd: row s is the bottom row and rows are added above it. Room can be
    // left over below s, because only the rows above are tried.
    void fill_bwd(uint32_t s) {
        first = last = s;
        height = (*line)[s];
        bwd(&height, &first);
    }
    uint16_t stored() const { return static_cast<uint16_t>(std::min<uint64_t>(height, 0xFFFF)); }
    // Brings the run up to date with the document and tells whether it changed. At viewport height
    // 0 it returns before looking at the rows, so even a run past the end of a shortened document
    // stays as it was.
    bool refresh() {
        if (vp == 0) return false;
        uint32_t of = first, ol = last;
        uint16_t oh = stored();
        if (n() == 0) {
            first = last = 0;
            height = 0;
            return of != 0 || ol != 0 || oh != 0;
        }
        // The run still lies inside the document, so first stays and only last and the height can
        // change. This can also lengthen a run filled backwards: with rows 25, 10, 10, 10 and a
        // viewport of 30, scrolling down by 2 leaves rows 1-2, and the next refresh takes in row
        // 3.
        if (last < n()) {
            fill_fwd(first);
            return last != ol || stored() != oh;
        }
        // The end of the run was deleted, so it is rebuilt upwards from the new last row. With
        // rows of 10, a viewport of 50 and a run of 10-14, cutting to 13 rows gives 8-12. last
        // drops below n() here, so this path reports a change every time.
        fill_bwd(n() - 1);
        return first != of || last != ol;
    }
    // Frame shared by the moves. The old run is noted before the refresh, so a change the refresh
    // finds is reported even if f then does nothing. f runs only with rows and a nonzero viewport,
    // which lets it index line without checking for an empty document.
    template <typename F>
    bool mv(F f) {
        uint32_t of = first, ol = last;
        bool c = refresh();
        if (vp != 0 && n() != 0) f();
        return c || first != of || last != ol;
    }
    bool scrl_down(uint32_t k) {
        return mv([&] {
            if (k == 0 || last + 1 >= n()) return;
            // The target becomes the bottom row and the run is filled upwards, so with uneven
            // heights first may move by more or less than k. The 32-bit sum keeps last + 0xFFFF
            // from wrapping, and the minimum stops at the last row.
            fill_bwd(std::min(last + k, n() - 1));
        });
    }
    bool scrl_up(uint32_t k) {
        return mv([&] {
            if (k == 0 || first == 0) return;
            // Here the target becomes the top row, and a k of first or more lands on row 0 instead
            // of underflowing.
            fill_fwd(k >= first ? 0 : first - k);
        });
    }
    bool page_down() {
        return mv([&] {
            if (last + 1 >= n()) return;
            uint32_t s = last + 1;
            if ((flags & 1) && first == last && (*line)[last] + (*line)[last + 1] <= vp) s = last;
            fill_fwd(s);
            // With bit 2 set, a page shorter than the viewport is filled up from above. Ten rows
            // of 10 in a viewport of 40: the page from row 8 is only 20 high, so rows 7 and 6 join
            // it. The test is on height, not on being the last page.
            if ((flags & 2) && first > 0 && height < vp) bwd(&height, &first);
        });
    }
    bool page_up() {
        return mv([&] {
            if (first == 0) return;
            uint32_t b = first - 1;
            // With bit 1 set the old first row stays at the bottom, but only if the row above fits
            // beside it. Otherwise a fill from first would hold that row alone and the page would
            // not move up.
            if ((flags & 1) && (*line)[first - 1] + (*line)[first] <= vp) b = first;
            fill_bwd(b);
            // A backward fill that meets row 0 early leaves room below. With rows of 10, a
            // viewport of 40 and first at 2, it yields rows 0-1, and this extends them to 0-3.
            if (last + 1 < n() && height < vp) fwd(b, &height, &last);
        });
    }
    // Counts pages greedily from row 0, wherever the run is and whatever the flags are. An empty
    // document is one page. At viewport height 0 each row with a height starts a page.
    uint32_t pages() const {
        if (n() == 0) return 1;
        uint32_t p = 1;
        uint64_t h = (*line)[0];
        for (uint32_t i = 1; i < n(); ++i) {
            if (h + (*line)[i] > vp) {
                ++p;
                h = (*line)[i];
            } else {
                h += (*line)[i];
            }
        }
        return p;
    }
};

struct State {
    uint16_t first, last, height;
};
// Reading the state also brings the run up to date: tests call this straight after init and expect
// a filled run. The changed byte of that read is local and dropped, so a test that cares about a
// move's own byte must check it separately.
State state(WGL_HTS_VP_T *vp) {
    State s{};
    uint8_t c = 0;
    EXPECT_EQ(wgl_hts_vp_get_state(vp, &s.first, &s.last, &s.height, &c), 0);
    return s;
}
#define EXPECT_RUN(vp, f, l, h)     \
    do {                            \
        const State s_ = state(vp); \
        EXPECT_EQ(s_.first, f);     \
        EXPECT_EQ(s_.last, l);      \
        EXPECT_EQ(s_.height, h);    \
    } while (0)

// A move's result, its changed byte and the run it leaves (c is the byte
// the call was given).
#define EXPECT_STEP(call, want_c, f, l, h) \
    do {                                   \
        EXPECT_EQ(call, 0);                \
        EXPECT_EQ(c, want_c);              \
        EXPECT_RUN(&vp, f, l, h);          \
    } while (0)

// --- the line height ---

TEST(HtsLineHeight, GapsOfTheParagraphCountOnItsFirstAndLastRows) {
    // Three cases: a paragraph whose middle row takes neither outer gap, one whose sum is
    // negative, and one whose sum is far above the 32-bit signed range, for which the function is
    // expected to return INT32_MAX.
    HandDoc doc({ParagSpec{{10, 20, 30}, WGL_HTMGR_PARAG_GAP_T{5, 7, 2, 3}},
                 ParagSpec{{10}, WGL_HTMGR_PARAG_GAP_T{4, 6, -30, 1}},
                 ParagSpec{{40}, WGL_HTMGR_PARAG_GAP_T{0, 0, INT32_MAX, INT32_MAX}}});
    EXPECT_EQ(wgl_hts_cnt_tool_get_line_height(doc.rows[0].get()), 10u + 5 + 2 + 3);
    EXPECT_EQ(wgl_hts_cnt_tool_get_line_height(doc.rows[1].get()), 20u + 2 + 3);
    EXPECT_EQ(wgl_hts_cnt_tool_get_line_height(doc.rows[2].get()), 30u + 7 + 2 + 3);
    EXPECT_EQ(wgl_hts_cnt_tool_get_line_height(doc.rows[3].get()), 0u);  // negative counts 0
    EXPECT_EQ(wgl_hts_cnt_tool_get_line_height(doc.rows[4].get()), 0x7FFFFFFFu);
    EXPECT_EQ(wgl_hts_cnt_tool_get_line_height(nullptr), 0u);
}

// --- the Part's cases ---

TEST(HtsVp, MissingArgumentsAreRefused) {
    HandDoc doc = plain({10});
    WGL_HTS_VP_T vp{};
    uint8_t c = 0;
    uint16_t v = 0;
    EXPECT_EQ(wgl_hts_vp_init(nullptr, 0, 10, &doc.d), WGLR_INV_ARG);
    EXPECT_EQ(wgl_hts_vp_init(&vp, 0, 10, nullptr), WGLR_INV_ARG);
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 10, &doc.d), 0);
    EXPECT_EQ(wgl_hts_vp_sync(&vp, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(wgl_hts_vp_get_first(&vp, nullptr, &c), WGLR_INV_ARG);
    EXPECT_EQ(wgl_hts_vp_get_page_num(&vp, nullptr, &c), WGLR_INV_ARG);
    EXPECT_EQ(wgl_hts_vp_page_down(nullptr, &c), WGLR_INV_ARG);
    EXPECT_EQ(wgl_hts_vp_get_last(nullptr, &v, &c), WGLR_INV_ARG);
    EXPECT_EQ(wgl_hts_vp_destroy(&vp), 0);
    EXPECT_EQ(vp.pt_doc, nullptr);
    EXPECT_EQ(wgl_hts_vp_sync(&vp, &c), WGLR_INV_ARG);  // cleared: no document
}

// A refused init leaves the viewport without a document, so the calls
// after it refuse too instead of reading the document the record named
// before, or whatever it held.
TEST(HtsVp, ARefusedInitLeavesNoDocument) {
    HandDoc doc = plain({10, 10});
    uint8_t c = 9;
    WGL_HTS_VP_T vp{};
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 100, &doc.d), 0);
    EXPECT_EQ(wgl_hts_vp_init(&vp, 0, 100, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(vp.pt_doc, nullptr);
    EXPECT_EQ(wgl_hts_vp_sync(&vp, &c), WGLR_INV_ARG);
    EXPECT_EQ(wgl_hts_vp_scrl_down(&vp, 1, &c), WGLR_INV_ARG);
    WGL_HTS_VP_T junk;
    std::memset(&junk, 0xA5, sizeof junk);  // a record never initialised
    EXPECT_EQ(wgl_hts_vp_init(&junk, 0, 100, nullptr), WGLR_INV_ARG);
    // Asserted rather than expected, because the next call would otherwise go on with the filler
    // bytes as its document pointer.
    ASSERT_EQ(junk.pt_doc, nullptr);
    EXPECT_EQ(wgl_hts_vp_sync(&junk, &c), WGLR_INV_ARG);
}

TEST(HtsVp, HeightZeroMovesNothingAndEveryRowIsAPage) {
    HandDoc doc = plain({10, 10, 10});
    WGL_HTS_VP_T vp{};
    // Preset to a value that is neither 0 nor 1, so the zero checked below must have been written
    // by the call.
    uint8_t c = 9;
    ASSERT_EQ(wgl_hts_vp_init(&vp, 3, 0, &doc.d), 0);
    EXPECT_EQ(wgl_hts_vp_scrl_down(&vp, 2, &c), 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(wgl_hts_vp_page_down(&vp, &c), 0);
    EXPECT_EQ(c, 0);
    // A row inside the document is accepted at height 0 but the run stays at 0. The range check
    // still applies, as row 3 shows below.
    EXPECT_STEP(wgl_hts_vp_set_first(&vp, 2, &c), 0, 0, 0, 0);
    uint16_t pages = 0;
    EXPECT_EQ(wgl_hts_vp_get_page_num(&vp, &pages, &c), 0);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(wgl_hts_vp_set_first(&vp, 3, &c), WGLR_INV_ARG);
}

TEST(HtsVp, ASingleTallRowIsTheWholeRun) {
    HandDoc doc = plain({500, 10});
    WGL_HTS_VP_T vp{};
    uint8_t c = 0;
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 100, &doc.d), 0);
    // first and last are 0 before and after; the change reported comes from the height alone,
    // which goes from 0 to 500.
    EXPECT_STEP(wgl_hts_vp_sync(&vp, &c), 1, 0, 0, 500);
    EXPECT_STEP(wgl_hts_vp_scrl_down(&vp, 1, &c), 1, 1, 1, 10);
}

TEST(HtsVp, DeletionsBelowAndThroughTheRun) {
    HandDoc doc = plain(std::vector<uint16_t>(20, 10));
    WGL_HTS_VP_T vp{};
    uint8_t c = 0;
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 50, &doc.d), 0);
    ASSERT_EQ(wgl_hts_vp_set_first(&vp, 10, &c), 0);
    EXPECT_RUN(&vp, 10, 14, 50);
    doc.drop_tail(3);  // rows 17-19: below the run
    EXPECT_STEP(wgl_hts_vp_sync(&vp, &c), 0, 10, 14, 50);
    doc.drop_tail(4);  // rows 13-16: through it
    EXPECT_STEP(wgl_hts_vp_sync(&vp, &c), 1, 8, 12, 50);
    doc.drop_tail(13);  // nothing left
    EXPECT_STEP(wgl_hts_vp_sync(&vp, &c), 1, 0, 0, 0);
    uint16_t pages = 0;
    EXPECT_EQ(wgl_hts_vp_get_page_num(&vp, &pages, &c), 0);
    EXPECT_EQ(pages, 1);
}

TEST(HtsVp, OverScrollStopsWithTheLastRowAtTheBottom) {
    HandDoc doc = plain(std::vector<uint16_t>(10, 10));
    WGL_HTS_VP_T vp{};
    uint8_t c = 0;
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 30, &doc.d), 0);
    EXPECT_STEP(wgl_hts_vp_scrl_down(&vp, 100, &c), 1, 7, 9, 30);
    EXPECT_EQ(wgl_hts_vp_scrl_down(&vp, 1, &c), 0);
    EXPECT_EQ(c, 0);
    EXPECT_STEP(wgl_hts_vp_scrl_up(&vp, 100, &c), 1, 0, 2, 30);
}

TEST(HtsVp, FullLastPageOverlapsThePreviousPage) {
    HandDoc doc = plain(std::vector<uint16_t>(10, 10));
    WGL_HTS_VP_T vp{};
    uint8_t c = 0;
    ASSERT_EQ(wgl_hts_vp_init(&vp, WGL_HTS_VP_FLAG_FULL_LAST, 40, &doc.d), 0);
    EXPECT_EQ(wgl_hts_vp_page_down(&vp, &c), 0);
    EXPECT_RUN(&vp, 4, 7, 40);
    // The page would start at row 8 with a height of 20, then grows up to row 6 to fill 40.
    EXPECT_STEP(wgl_hts_vp_page_down(&vp, &c), 1, 6, 9, 40);  // rows 8-9 alone would be half a page
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 40, &doc.d), 0);
    EXPECT_EQ(wgl_hts_vp_set_first(&vp, 4, &c), 0);
    EXPECT_EQ(wgl_hts_vp_page_down(&vp, &c), 0);
    EXPECT_RUN(&vp, 8, 9, 20);
}

TEST(HtsVp, OverlappedPageUpKeepsTheOldFirstRowAtTheBottom) {
    HandDoc doc = plain(std::vector<uint16_t>(10, 10));
    WGL_HTS_VP_T vp{};
    uint8_t c = 0;
    ASSERT_EQ(wgl_hts_vp_init(&vp, WGL_HTS_VP_FLAG_OVERLAP, 30, &doc.d), 0);
    ASSERT_EQ(wgl_hts_vp_set_first(&vp, 6, &c), 0);
    // Rows 5 and 6 fit together, so the fill starts at row 6 and reaches up to row 4. Without the
    // flag it starts at row 5 and reaches row 3.
    EXPECT_STEP(wgl_hts_vp_page_up(&vp, &c), 1, 4, 6, 30);
    // Without the flag the page before starts over.
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 30, &doc.d), 0);
    ASSERT_EQ(wgl_hts_vp_set_first(&vp, 6, &c), 0);
    EXPECT_EQ(wgl_hts_vp_page_up(&vp, &c), 0);
    EXPECT_RUN(&vp, 3, 5, 30);
    // Overlapped paging down from a single visible row keeps it on top.
    HandDoc tall = plain({25, 5, 25, 25});
    ASSERT_EQ(wgl_hts_vp_init(&vp, WGL_HTS_VP_FLAG_OVERLAP, 30, &tall.d), 0);
    ASSERT_EQ(wgl_hts_vp_set_first(&vp, 2, &c), 0);
    EXPECT_RUN(&vp, 2, 2, 25);
    EXPECT_EQ(wgl_hts_vp_page_down(&vp, &c), 0);
    EXPECT_RUN(&vp, 3, 3, 25);  // 25 + 25 do not fit: the next row starts
    ASSERT_EQ(wgl_hts_vp_set_first(&vp, 1, &c), 0);
    EXPECT_RUN(&vp, 1, 2, 30);
}

TEST(HtsVp, SetFirstToTheFirstRowChangesNothing) {
    HandDoc doc = plain(std::vector<uint16_t>(5, 10));
    WGL_HTS_VP_T vp{};
    uint8_t c = 0;
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 20, &doc.d), 0);
    // Settles the run first; otherwise set_first would report the initial fill as a change.
    ASSERT_EQ(wgl_hts_vp_sync(&vp, &c), 0);
    EXPECT_EQ(wgl_hts_vp_set_first(&vp, 0, &c), 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(wgl_hts_vp_set_first(&vp, 5, &c), WGLR_INV_ARG);
    EXPECT_RUN(&vp, 0, 1, 20);
}

// Heights past 16 bits: a sum that wrapped let a third row of 30,000 in
// beside two others in a viewport of 65,535, and "last + n" that wrapped
// scrolled backwards.
TEST(HtsVp, SumsAndIndexesPast16BitsNeitherWrapNorGoBackwards) {
    HandDoc doc = plain({30000, 30000, 30000, 30000});
    WGL_HTS_VP_T vp{};
    uint8_t c = 0;
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 65535, &doc.d), 0);
    // Three rows make 90,000, which in 16 bits would be 24,464 and seem to fit.
    EXPECT_RUN(&vp, 0, 1, 60000);
    uint16_t pages = 0;
    EXPECT_EQ(wgl_hts_vp_get_page_num(&vp, &pages, &c), 0);
    EXPECT_EQ(pages, 2);

    HandDoc rows = plain(std::vector<uint16_t>(20, 10));
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 30, &rows.d), 0);
    ASSERT_EQ(wgl_hts_vp_set_first(&vp, 8, &c), 0);
    // The run is 8-10, so the target is 10 + 65,535, cut to row 19. In 16 bits that sum would be
    // 9, a row above the current bottom.
    EXPECT_STEP(wgl_hts_vp_scrl_down(&vp, 0xFFFF, &c), 1, 17, 19, 30);

    // One row taller than 16 bits: the stored height saturates.
    HandDoc huge({ParagSpec{{100}, WGL_HTMGR_PARAG_GAP_T{0, 0, 70000, 0}}});
    ASSERT_EQ(wgl_hts_vp_init(&vp, 0, 50, &huge.d), 0);
    EXPECT_RUN(&vp, 0, 0, 0xFFFF);
}

// --- random documents against the model ---

class HtsVpModel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HtsVpModel, EveryOperationMatches) {
    // The seed fixes the whole sequence of documents and operations, so a failure can be repeated
    // by running the same parameter again with the same standard library.
    std::mt19937 rng(GetParam());
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int docs = loop_count(30);
    for (int round = 0; round < docs; ++round) {
        std::vector<ParagSpec> spec;
        // A quarter of the documents have at most three rows, so that empty and nearly empty ones
        // turn up often.
        const int rows = uni(0, 3) == 0 ? uni(0, 3) : uni(0, 2000);
        for (int made = 0; made < rows;) {
            ParagSpec ps{};
            ps.gap.ui2_above = static_cast<uint16_t>(uni(0, 3) == 0 ? uni(0, 30) : 0);
            ps.gap.ui2_below = static_cast<uint16_t>(uni(0, 3) == 0 ? uni(0, 30) : 0);
            // Two gaps of up to -40 can outweigh a small row, which brings in lines whose height
            // counts as 0.
            ps.gap.i4_row_above = uni(0, 3) == 0 ? uni(-40, 20) : 0;
            ps.gap.i4_row_below = uni(0, 3) == 0 ? uni(-40, 20) : 0;
            const int k = std::min(uni(1, 6), rows - made);
            for (int i = 0; i < k; ++i) ps.rows.push_back(static_cast<uint16_t>(uni(0, 300)));
            made += k;
            spec.push_back(ps);
        }
        HandDoc doc(spec);
        const uint16_t flags = static_cast<uint16_t>(uni(0, 3));
        // A line here is at most 300 + 30 + 30 + 20 + 20 = 400 high. The heights from 400 up hold
        // any single line, while the smaller ones also meet rows taller than the viewport.
        const uint16_t heights[] = {0, 1, 100, 299, 400, 1000};
        uint16_t vp_h = heights[uni(0, 5)];
        WGL_HTS_VP_T vp{};
        ASSERT_EQ(wgl_hts_vp_init(&vp, flags, vp_h, &doc.d), 0);
        Model m{&doc.line, flags, vp_h};
        for (int op = 0; op < 200; ++op) {
            // Neither 0 nor 1, so a call that leaves the byte unwritten fails the comparison
            // below.
            uint8_t c = 0xEE;
            bool want = false;
            const int kind = uni(0, 9);
            const uint16_t k = static_cast<uint16_t>(uni(0, 4) == 0 ? uni(0, 0xFFFF) : uni(0, 30));
            switch (kind) {
            case 0:
                ASSERT_EQ(wgl_hts_vp_sync(&vp, &c), 0);
                want = m.refresh();
                break;
            case 1:
                ASSERT_EQ(wgl_hts_vp_scrl_down(&vp, k, &c), 0);
                want = m.scrl_down(k);
                break;
            case 2:
                ASSERT_EQ(wgl_hts_vp_scrl_up(&vp, k, &c), 0);
                want = m.scrl_up(k);
                break;
            case 3:
            case 4:
                ASSERT_EQ(wgl_hts_vp_page_down(&vp, &c), 0);
                want = m.page_down();
                break;
            case 5:
                ASSERT_EQ(wgl_hts_vp_page_up(&vp, &c), 0);
                want = m.page_up();
                break;
            case 6: {
                // The upper bound is n() itself, so the index just past the end is tried too.
                const uint32_t row = m.n() == 0 ? 0 : static_cast<uint32_t>(uni(0, static_cast<int>(m.n())));
                const int32_t i4 = wgl_hts_vp_set_first(&vp, static_cast<uint16_t>(row), &c);
                // The refresh comes before the range check: a refused row still updates the run
                // and reports that change.
                want = m.refresh();
                if (row >= m.n()) {
                    ASSERT_EQ(i4, WGLR_INV_ARG);
                } else {
                    ASSERT_EQ(i4, 0);
                    if (m.vp != 0 && row != m.first) {
                        m.fill_fwd(row);
                        want = true;
                    }
                }
                break;
            }
            case 7: {
                uint16_t pages = 0;
                ASSERT_EQ(wgl_hts_vp_get_page_num(&vp, &pages, &c), 0);
                want = m.refresh();
                ASSERT_EQ(pages, m.pages());
                break;
            }
            case 8:
                if (uni(0, 3) == 0) {
                    vp_h = heights[uni(0, 5)];
                    // A new size alone changes neither the run nor the byte, so want stays false
                    // and the model only takes the value over. The next operation refreshes to it.
                    ASSERT_EQ(wgl_hts_vp_set_vp_size(&vp, vp_h, &c), 0);
                    m.vp = vp_h;
                } else {
                    ASSERT_EQ(wgl_hts_vp_sync(&vp, &c), 0);
                    want = m.refresh();
                }
                break;
            default:
                // Deletions are the only edits, so the document shrinks over the 200 operations
                // and may end up empty, with the run cut through or left wholly past the end.
                doc.drop_tail(static_cast<size_t>(uni(0, 20)));
                ASSERT_EQ(wgl_hts_vp_sync(&vp, &c), 0);
                want = m.refresh();
                break;
            }
            // Compared through the record's fields, not through state(), whose read would refresh
            // the run and hide what the operation left. The asserts stop at the first difference,
            // since later operations build on the same run.
            ASSERT_EQ(c, want ? 1 : 0) << "round " << round << " op " << op << " kind " << kind;
            ASSERT_EQ(vp.ui2_first, m.first) << "round " << round << " op " << op << " kind " << kind;
            ASSERT_EQ(vp.ui2_last, m.last) << "round " << round << " op " << op << " kind " << kind;
            ASSERT_EQ(vp.ui2_cur_height, m.stored()) << "round " << round << " op " << op << " kind " << kind;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HtsVpModel, ::testing::Values(1u, 2u, 3u, 20261215u));

}  // namespace
