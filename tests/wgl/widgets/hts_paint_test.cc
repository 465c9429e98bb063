// test-labels: directfb threads
// test-program: hts  the formatted-text view: its row viewport, commands, content and painting
// The formatted-text view's paint through the draw log on a hand-built
// document: where text and images go (gaps, anchors, margins), what a
// partial paint leaves for the next section repaint, and the fonts a
// section is drawn with.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/wgl/widgets/basic_env.h"
#include "x_wgl_font.h"
#include "x_wgl_hts.h"

namespace {

using namespace tvmw::test;

// Two paragraphs: row 0 "Hello" then its mark; row 1 (10 pixels of gap
// above its paragraph) an image, an image whose margins leave nothing of
// it, the text "Ab" and the final mark.
struct PaintDoc {
    WGL_HTMGR_T d{};
    UTF16_T buf[16] = {'H', 'e', 'l', 'l', 'o', '\n', 2, 2, 'A', 'b', '\n'};
    WGL_HTMGR_SEC_T s[6]{};
    WGL_HTMGR_ROW_T r[2]{};
    WGL_HTMGR_PARAG_T p[2]{};

    PaintDoc(HANDLE_T font, HANDLE_T img) {
        d.t_tbm.pw2s_buf = buf;
        d.t_tbm.ui2_capacity = 16;
        d.t_tbm.ui2_len = 11;
        const uint32_t types[6] = {WGL_HTMGR_SEC_TYPE_TEXT,  WGL_HTMGR_SEC_TYPE_PARAG_MARK,
                                   WGL_HTMGR_SEC_TYPE_IMAGE, WGL_HTMGR_SEC_TYPE_IMAGE,
                                   WGL_HTMGR_SEC_TYPE_TEXT,  WGL_HTMGR_SEC_TYPE_PARAG_MARK};
        const uint16_t start[6] = {0, 5, 6, 7, 8, 10}, end[6] = {4, 5, 6, 7, 9, 10};
        WGL_HTMGR_SEC_T *prev = &d.t_sec_head;
        for (int i = 0; i < 6; ++i) {
            s[i].e_type = types[i];
            s[i].t_range.ui2_start = start[i];
            s[i].t_range.ui2_end = end[i];
            s[i].pt_prev = prev;
            prev->pt_next = &s[i];
            prev = &s[i];
        }
        for (int i : {0, 4}) {
            s[i].u.t_text.t_attr.h_font = font;
            s[i].u.t_text.h_eff_font = font;
            s[i].u.t_text.t_attr.ui4_v_anchor = 2;
            s[i].u.t_text.t_attr.t_clr_text = x_wgl_test_color(0xFFFF0000u);
            s[i].u.t_text.t_attr.t_clr_bk = x_wgl_test_color(0xFF0000FFu);
            s[i].u.t_text.ui2_width = 30;
        }
        s[2].u.t_img = WGL_HTMGR_SEC_IMG_T{{img, 2, 0, 3, 0, 0}, 20, 23};
        s[3].u.t_img = WGL_HTMGR_SEC_IMG_T{{img, 2, 15, 0, 15, 0}, 20, 20};
        p[1].t_gap.ui2_above = 10;
        const int first[2] = {0, 2}, last[2] = {1, 5};
        WGL_HTMGR_ROW_T *pr = &d.t_row_head;
        for (int i = 0; i < 2; ++i) {
            r[i].pt_first_sec = &s[first[i]];
            r[i].pt_last_sec = &s[last[i]];
            r[i].ui2_end_off = 0;
            r[i].ui2_height = 40;
            r[i].ui2_descent = 8;
            r[i].ui2_first_width = i == 0 ? 50 : 0;
            r[i].pv_tallest = reinterpret_cast<void *>(static_cast<uintptr_t>(font));
            r[i].pt_parag = &p[i];
            r[i].ui1_repaint1 = 1;
            p[i].pt_first_row = p[i].pt_last_row = &r[i];
            r[i].pt_prev = pr;
            pr->pt_next = &r[i];
            pr = &r[i];
        }
        d.ui2_row_num = 2;
    }
};

class HtsPaint : public ::testing::Test {
protected:
    void SetUp() override {
        WGL_FONT_INFO_T fi{};
        ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
        ASSERT_EQ(wgl_font_create(&fi, &font_), WGLR_OK);
        img_ = basic_solid_tpl(20, 20, 0xFF00FF00u);
        doc_ = std::make_unique<PaintDoc>(font_, img_);
        init_ = WGL_HTS_CNT_INIT_T{WGL_STL_BK_NONE | WGL_STL_HTS_NO_TEXT_BK, &doc_->d, WGL_INSET_T{}};
        WGL_CONTENT_CREATE_INFO_T ci{{0, 0, 300, 200}, &surf_.cvs, reinterpret_cast<uintptr_t>(&init_)};
        void *pv = nullptr;
        ASSERT_EQ(wgl_hts_cnt_def_inst_create(&pv, &ci), 0);
        c_ = static_cast<WGL_HTS_CNT_T *>(pv);
        GL_RECT_T r{100, 50, 400, 250};
        WGL_INSET_T in{10, 10, 5, 5};
        ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_SET_RECT, &r, nullptr), 0);
        ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_SET_CNT_INSET, &in, nullptr), 0);
        WGL_HTS_CNT_LAYOUT_T lo{};
        ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_LAYOUT, &lo, nullptr), 0);
        ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_SYNC, nullptr, nullptr), 0);  // the run found
        ASSERT_EQ(x_wgl_test_draws_start(), 0);
    }
    void TearDown() override {
        x_wgl_test_draws_stop();
        if (c_ != nullptr) {
            EXPECT_EQ(wgl_hts_cnt_def_inst_destroy(c_), 0);
        }
        EXPECT_EQ(x_wgl_img_tpl_destroy(img_), WGLR_OK);
        EXPECT_EQ(wgl_font_free(font_), WGLR_OK);
    }
    // Paints as the framework does, the context at the widget's origin.
    std::vector<WGL_TEST_DRAW_T> paint(const GL_RECT_T *upd) {
        x_wgl_test_draws_clear();
        EXPECT_EQ(x_gl_translate(surf_.gc, 100, 50), GLR_OK);
        EXPECT_EQ(wgl_hts_cnt_def_paint(c_, surf_.gc, upd != nullptr ? 1 : 0, upd, WGL_PAINT_STATE_ENABLED), 0);
        std::vector<WGL_TEST_DRAW_T> v(WGL_TEST_DRAW_MAX);
        v.resize(x_wgl_test_draws_get(v.data(), WGL_TEST_DRAW_MAX));
        return v;
    }
    static std::vector<WGL_TEST_DRAW_T> of(const std::vector<WGL_TEST_DRAW_T> &v, uint16_t kind) {
        std::vector<WGL_TEST_DRAW_T> out;
        for (const auto &e : v) {
            if (e.ui2_kind == kind) out.push_back(e);
        }
        return out;
    }
    BasicSurface surf_{640, 400};
    HANDLE_T font_ = NULL_HANDLE;
    HANDLE_T img_ = NULL_HANDLE;
    std::unique_ptr<PaintDoc> doc_;
    WGL_HTS_CNT_INIT_T init_{};
    WGL_HTS_CNT_T *c_ = nullptr;
};

#define EXPECT_RECT_EQ(a, l, t, r, b) EXPECT_TRUE(rect_eq((a), GL_RECT_T{l, t, r, b})) << (a)

// Row 0 at the text rectangle's top; row 1 one line lower plus its
// paragraph's gap; the image's box in row coordinates with its top margin;
// the image whose margins leave nothing draws nothing but moves x on.
TEST_F(HtsPaint, RowsSectionsAndGaps) {
    const auto v = paint(nullptr);
    const auto str = of(v, WGL_TEST_DRAW_STRING_SEG);
    ASSERT_EQ(str.size(), 2u);
    EXPECT_EQ(str[0].t_rect.i4_left, 110);
    EXPECT_EQ(str[0].t_rect.i4_top, 55);
    EXPECT_EQ(str[0].ui4_count, 5u);
    EXPECT_EQ(str[0].ui4_color, 0xFFFF0000u);
    EXPECT_RECT_EQ(str[0].t_clip, 110, 55, 390, 95);
    EXPECT_EQ(str[1].t_rect.i4_left, 110 + 20 + 20);
    EXPECT_EQ(str[1].t_rect.i4_top, 95 + 10);
    EXPECT_EQ(str[1].ui4_count, 2u);
    EXPECT_RECT_EQ(str[1].t_clip, 110, 95, 390, 145);
    const auto tpl = of(v, WGL_TEST_DRAW_TEMPLATE);
    ASSERT_EQ(tpl.size(), 1u);
    EXPECT_RECT_EQ(tpl[0].t_rect, 0, 3, 20, 23);
    const auto blits = of(v, WGL_TEST_DRAW_PAT_COMPOSE);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_RECT_EQ(blits[0].t_rect, 110, 108, 130, 128);
    EXPECT_EQ(c_->b_dirty, 0);
    EXPECT_EQ(doc_->r[0].ui1_repaint1, 0);
    EXPECT_EQ(doc_->r[1].ui1_repaint1, 0);
}

// A row taller than the text rectangle is the whole run, clipped to it.
TEST_F(HtsPaint, TallRowClippedToTheTextRectangle) {
    doc_->r[0].ui2_height = 300;
    ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_SYNC, nullptr, nullptr), 0);
    const auto str = of(paint(nullptr), WGL_TEST_DRAW_STRING_SEG);
    ASSERT_EQ(str.size(), 1u);
    EXPECT_RECT_EQ(str[0].t_clip, 110, 55, 390, 245);
}

// A partial paint leaves b_dirty, and the flag of a row it drew only in
// part or not at all, for the next section repaint; a full paint clears
// both.
TEST_F(HtsPaint, PartialPaintKeepsDirtyAndUncoveredRows) {
    const GL_RECT_T part{0, 0, 100, 30};
    auto v = paint(&part);
    EXPECT_EQ(of(v, WGL_TEST_DRAW_STRING_SEG).size(), 1u);
    EXPECT_EQ(c_->b_dirty, 1);
    EXPECT_EQ(doc_->r[0].ui1_repaint1, 1);
    EXPECT_EQ(doc_->r[1].ui1_repaint1, 1);
    const GL_RECT_T row0{0, 0, 300, 45};
    v = paint(&row0);
    EXPECT_EQ(doc_->r[0].ui1_repaint1, 0);
    EXPECT_EQ(doc_->r[1].ui1_repaint1, 1);
    EXPECT_EQ(c_->b_dirty, 1);
    v = paint(nullptr);
    EXPECT_EQ(c_->b_dirty, 0);
    EXPECT_EQ(doc_->r[1].ui1_repaint1, 0);
}

// A full paint whose re-check finds the run changed (the document changed
// since the last viewport call) paints the run it found: the content is
// clean after it, and a section's repaint is its row again, not the whole
// widget. A partial paint that finds a change stays dirty.
TEST_F(HtsPaint, FullPaintAfterAChangedRunLeavesTheContentClean) {
    paint(nullptr);
    ASSERT_EQ(c_->b_dirty, 0);
    const GL_RECT_T part{0, 0, 100, 30};
    const uint16_t h1 = doc_->r[1].ui2_height;
    doc_->r[1].ui2_height = 60;  // the viewport's run is stale until its re-check
    paint(&part);
    EXPECT_EQ(c_->b_dirty, 1) << "a partial paint cannot clean the content";
    doc_->r[1].ui2_height = h1;
    const auto str = of(paint(nullptr), WGL_TEST_DRAW_STRING_SEG);
    EXPECT_EQ(str.size(), 2u);
    EXPECT_EQ(c_->b_dirty, 0);
    GL_RECT_T r{};
    ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_GET_SEC_RECT, reinterpret_cast<void *>(4), &r), 0);
    EXPECT_RECT_EQ(r, 50, 45, 80, 95);
}

// The section repaint: the rectangle the content gives for one section,
// painted as the update area, draws that row's text only.
TEST_F(HtsPaint, SectionRepaintDrawsOnlyItsRow) {
    paint(nullptr);
    GL_RECT_T r{};
    ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_GET_SEC_RECT, reinterpret_cast<void *>(4), &r), 0);
    EXPECT_RECT_EQ(r, 50, 45, 80, 95);  // "Ab": its width, on row 1's line
    const auto v = paint(&r);
    const auto str = of(v, WGL_TEST_DRAW_STRING_SEG);
    ASSERT_EQ(str.size(), 1u);
    EXPECT_EQ(str[0].t_rect.i4_left, 150);
    EXPECT_EQ(str[0].ui4_count, 2u);
    EXPECT_TRUE(of(v, WGL_TEST_DRAW_TEMPLATE).empty());  // the image left of it is not drawn
}

// Text is drawn with the font it was measured with: the effective font.
TEST_F(HtsPaint, TextDrawnWithItsEffectiveFont) {
    doc_->s[0].u.t_text.t_attr.h_font = NULL_HANDLE;  // as an override leaves the request unusable
    const auto str = of(paint(nullptr), WGL_TEST_DRAW_STRING_SEG);
    ASSERT_EQ(str.size(), 2u);
    EXPECT_EQ(str[0].ui4_count, 5u);
}

// Nothing hidden above or below: the images for the top and for the end.
TEST_F(HtsPaint, ScrollIndicators) {
    const HANDLE_T more = basic_solid_tpl(8, 8, 0xFF123456u);
    WGL_HTS_SCRL_IMG_T si{{5, 6}, {7, 180}, more, img_, more, img_};
    ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_SET_SCRL_IMG, &si, nullptr), 0);
    auto tpl = of(paint(nullptr), WGL_TEST_DRAW_TEMPLATE);
    ASSERT_EQ(tpl.size(), 3u);  // the row's image, then the two indicators
    EXPECT_EQ(tpl[1].h_source, img_);
    EXPECT_RECT_EQ(tpl[1].t_rect, 5, 6, 25, 26);
    EXPECT_EQ(tpl[2].h_source, img_);
    EXPECT_RECT_EQ(tpl[2].t_rect, 7, 180, 27, 200);
    // A viewport of one row: row 1 hidden below.
    WGL_INSET_T in{10, 10, 5, 150};
    ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_SET_CNT_INSET, &in, nullptr), 0);
    WGL_HTS_CNT_LAYOUT_T lo{};
    ASSERT_EQ(wgl_hts_cnt_def_cmd_proc(c_, WGL_CNT_HTS_LAYOUT, &lo, nullptr), 0);
    tpl = of(paint(nullptr), WGL_TEST_DRAW_TEMPLATE);
    ASSERT_EQ(tpl.size(), 2u);
    EXPECT_EQ(tpl[0].h_source, img_);
    EXPECT_EQ(tpl[1].h_source, more);
    EXPECT_RECT_EQ(tpl[1].t_rect, 7, 180, 15, 188);
    EXPECT_EQ(x_wgl_img_tpl_destroy(more), WGLR_OK);
}

}  // namespace
