// test-labels: directfb threads
// test-program: hts  the formatted-text view: its row viewport, commands, content and painting
// The formatted-text view's default content through its slots: creation,
// the command table (arguments, outs, targets, kinds), the layout and its
// insets, and the rectangle to repaint for one section on hand-built
// documents (off-screen, after a scroll, a section ending its row, a row
// marked for repaint, the partly visible row).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/wgl/widgets/basic_env.h"
#include "x_wgl_hts.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new BasicEnv);

// Rows over sections, linked as the document links them; one paragraph
// without gaps, so that a row's line height is its height.
struct SecSpec {
    uint32_t type;
    uint16_t width;
};
struct RowSpec {
    uint16_t first_sec, last_sec;
    uint16_t first_width;
    int32_t x;
    uint16_t height;
};

struct SecDoc {
    WGL_HTMGR_T d{};
    std::vector<std::unique_ptr<WGL_HTMGR_SEC_T>> secs;
    std::vector<std::unique_ptr<WGL_HTMGR_ROW_T>> rows;

    SecDoc(const std::vector<SecSpec> &ss, const std::vector<RowSpec> &rs) {
        WGL_HTMGR_SEC_T *ps = &d.t_sec_head;
        for (const SecSpec &s : ss) {
            secs.push_back(std::make_unique<WGL_HTMGR_SEC_T>());
            WGL_HTMGR_SEC_T *x = secs.back().get();
            x->e_type = s.type;
            if (s.type == WGL_HTMGR_SEC_TYPE_TAB) x->u.t_tab.ui2_tab_width = s.width;
            if (s.type == WGL_HTMGR_SEC_TYPE_IMAGE) x->u.t_img.ui2_width = s.width;
            if (s.type == WGL_HTMGR_SEC_TYPE_TEXT) x->u.t_text.ui2_width = s.width;
            x->pt_prev = ps;
            ps->pt_next = x;
            ps = x;
        }
        WGL_HTMGR_ROW_T *pr = &d.t_row_head;
        for (const RowSpec &r : rs) {
            rows.push_back(std::make_unique<WGL_HTMGR_ROW_T>());
            WGL_HTMGR_ROW_T *x = rows.back().get();
            x->pt_first_sec = secs[r.first_sec].get();
            x->pt_last_sec = secs[r.last_sec].get();
            x->ui2_first_width = r.first_width;
            x->i4_x = r.x;
            x->ui2_height = r.height;
            x->pt_prev = pr;
            pr->pt_next = x;
            pr = x;
        }
        d.ui2_row_num = static_cast<uint16_t>(rows.size());
    }
};

constexpr uint32_t T = WGL_HTMGR_SEC_TYPE_TEXT, M = WGL_HTMGR_SEC_TYPE_PARAG_MARK, TAB = WGL_HTMGR_SEC_TYPE_TAB,
                   IMG = WGL_HTMGR_SEC_TYPE_IMAGE;

// Six rows of 40 in a text rectangle of 280 x 190: rows 0-3 whole, row 4
// partly visible. Section 3 runs from the end of row 0 into row 1.
SecDoc six_rows() {
    return SecDoc(
        {{T, 50}, {TAB, 30}, {IMG, 20}, {T, 0}, {M, 0}, {T, 0}, {M, 0}, {T, 0}, {M, 0}, {T, 0}, {M, 0}, {T, 0}, {M, 0}},
        {{0, 3, 50, 5, 40},
         {3, 4, 70, 0, 40},
         {5, 6, 100, 0, 40},
         {7, 8, 80, 0, 40},
         {9, 10, 90, 0, 40},
         {11, 12, 60, 0, 40}});
}

class HtsCnt : public ::testing::Test {
protected:
    void make(WGL_HTMGR_T *doc, uint32_t style) {
        init_ = WGL_HTS_CNT_INIT_T{style, doc, WGL_INSET_T{0, 0, 0, 0}};
        cvs_ = WGL_CANVAS_STATUS_T{GL_COLORMODE_ARGB8888, GL_COLOR_T{}, NULL_HANDLE};
        WGL_CONTENT_CREATE_INFO_T ci{{0, 0, 300, 200}, &cvs_, reinterpret_cast<uintptr_t>(&init_)};
        void *pv = nullptr;
        ASSERT_EQ(wgl_hts_cnt_def_inst_create(&pv, &ci), 0);
        c_ = static_cast<WGL_HTS_CNT_T *>(pv);
        GL_RECT_T r{100, 50, 400, 250};
        WGL_INSET_T in{10, 10, 5, 5};
        ASSERT_EQ(cmd(WGL_CNT_HTS_SET_RECT, &r), 0);
        ASSERT_EQ(cmd(WGL_CNT_HTS_SET_CNT_INSET, &in), 0);
        WGL_HTS_CNT_LAYOUT_T lo{};
        ASSERT_EQ(cmd(WGL_CNT_HTS_LAYOUT, &lo), 0);
        ASSERT_EQ(lo.ui1_changed, 1);
        ASSERT_EQ(lo.i4_width, 280);
        ASSERT_EQ(lo.i4_height, 190);
    }
    void TearDown() override {
        if (c_ != nullptr) {
            EXPECT_EQ(wgl_hts_cnt_def_inst_destroy(c_), 0);
        }
    }
    // The run re-checked and the content clean, as a full paint leaves it.
    void painted() {
        ASSERT_EQ(cmd(WGL_CNT_HTS_SYNC), 0);
        c_->b_dirty = 0;
    }
    int32_t cmd(uint32_t code, void *p1 = nullptr, void *p2 = nullptr) {
        return wgl_hts_cnt_def_cmd_proc(c_, code, p1, p2);
    }
    GL_RECT_T sec(uint16_t k) {
        GL_RECT_T r{-1, -1, -1, -1};
        EXPECT_EQ(cmd(WGL_CNT_HTS_GET_SEC_RECT, reinterpret_cast<void *>(uintptr_t{k}), &r), 0);
        return r;
    }
    WGL_HTS_CNT_INIT_T init_{};
    WGL_CANVAS_STATUS_T cvs_{};
    WGL_HTS_CNT_T *c_ = nullptr;
};

#define EXPECT_RECT(r, l, t, rt, b) \
    do {                            \
        const GL_RECT_T r_ = (r);   \
        EXPECT_EQ(r_.i4_left, l);   \
        EXPECT_EQ(r_.i4_top, t);    \
        EXPECT_EQ(r_.i4_right, rt); \
        EXPECT_EQ(r_.i4_bottom, b); \
    } while (0)

TEST_F(HtsCnt, CreateNeedsItsParameterAndFetchesTheSystemColours) {
    WGL_CANVAS_STATUS_T cvs{GL_COLORMODE_ARGB8888, GL_COLOR_T{}, NULL_HANDLE};
    WGL_CONTENT_CREATE_INFO_T ci{{0, 0, 300, 200}, &cvs, 0};
    void *pv = nullptr;
    EXPECT_EQ(wgl_hts_cnt_def_inst_create(&pv, &ci), WGLR_INV_ARG);
    WGL_HTS_CNT_INIT_T no_doc{0, nullptr, {}};
    ci.ui4_style = reinterpret_cast<uintptr_t>(&no_doc);
    EXPECT_EQ(wgl_hts_cnt_def_inst_create(&pv, &ci), WGLR_INV_ARG);
    EXPECT_EQ(wgl_hts_cnt_def_inst_create(&pv, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(pv, nullptr);

    SecDoc doc = six_rows();
    make(&doc.d, WGL_STL_HTS_OVERLAP_PAGE | WGL_STL_HTS_FULL_LAST);
    EXPECT_EQ(c_->t_vp.ui2_flags, 3);
    EXPECT_EQ(c_->b_dirty, 1);
    for (uint8_t target : {WGL_CLR_HTS_BK, WGL_CLR_HTS_TEXT_AREA}) {
        WGL_COLOR_INFO_T got{};
        ASSERT_EQ(cmd(WGL_CNT_HTS_GET_COLOR, reinterpret_cast<void *>(uintptr_t{target}), &got), 0);
        EXPECT_EQ(got.ui4_kind, WGL_COLOR_SET_STANDARD);
        for (int i = 0; i < 3; ++i) {
            GL_COLOR_T want{};
            ASSERT_EQ(wgl_get_system_color((target == WGL_CLR_HTS_BK ? 63u : 66u) + i, &cvs_, &want), 0);
            EXPECT_EQ(std::memcmp(&got.at_color[i], &want, sizeof want), 0) << int(target) << " " << i;
        }
    }
}

// Argument rules over the table: a p2 where none is allowed, missing
// pointers, codes outside the table.
TEST_F(HtsCnt, ArgumentsOverTheTable) {
    SecDoc doc = six_rows();
    make(&doc.d, 0);
    uint8_t changed = 0;
    uint16_t v = 0;
    GL_RECT_T r{};
    const uint32_t no_p2[] = {WGL_CNT_HTS_SET_RECT,      WGL_CNT_HTS_GET_RECT,      WGL_CNT_HTS_SET_BDR_INSET,
                              WGL_CNT_HTS_LAYOUT,        WGL_CNT_HTS_PAGE_UP,       WGL_CNT_HTS_PAGE_DOWN,
                              WGL_CNT_HTS_GET_PAGE_NUM,  WGL_CNT_HTS_GET_FIRST_ROW, WGL_CNT_HTS_GET_LAST_ROW,
                              WGL_CNT_HTS_SYNC,          WGL_CNT_HTS_SYNC2,         WGL_CNT_HTS_SET_CNT_INSET,
                              WGL_CNT_HTS_GET_CNT_INSET, WGL_CNT_HTS_SET_SCRL_IMG,  WGL_CNT_HTS_GET_SCRL_IMG};
    for (uint32_t code : no_p2) {
        EXPECT_EQ(cmd(code, &r, &changed), WGLR_INV_ARG) << std::hex << code;
        if (code != WGL_CNT_HTS_SYNC && code != WGL_CNT_HTS_SYNC2) {
            EXPECT_EQ(cmd(code, nullptr), WGLR_INV_ARG) << std::hex << code;
        }
    }
    const uint32_t need_p2[] = {WGL_CNT_HTS_GET_SEC_RECT,  WGL_CNT_HTS_SCRL_UP,   WGL_CNT_HTS_SCRL_DOWN,
                                WGL_CNT_HTS_SET_FIRST_ROW, WGL_CNT_HTS_GET_COLOR, WGL_CNT_HTS_GET_IMAGE};
    for (uint32_t code : need_p2) EXPECT_EQ(cmd(code, reinterpret_cast<void *>(1), nullptr), WGLR_INV_ARG);
    for (uint32_t code : {0x40480413u, 0x40480463u, 0x40480468u, 0x40480300u})
        EXPECT_EQ(cmd(code, &v), WGLR_INV_CMD) << std::hex << code;
    EXPECT_EQ(wgl_hts_cnt_def_cmd_proc(nullptr, WGL_CNT_HTS_SYNC, nullptr, nullptr), WGLR_INV_ARG);
    // A row beyond the document: refused, nothing moved.
    EXPECT_EQ(cmd(WGL_CNT_HTS_SET_FIRST_ROW, reinterpret_cast<void *>(6), &changed), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CNT_HTS_GET_FIRST_ROW, &v), 0);
    EXPECT_EQ(v, 0);
}

TEST_F(HtsCnt, InsetsWaitForTheLayout) {
    SecDoc doc = six_rows();
    make(&doc.d, 0);
    WGL_INSET_T in{20, 20, 20, 20}, got{};
    ASSERT_EQ(cmd(WGL_CNT_HTS_SET_CNT_INSET, &in), 0);
    ASSERT_EQ(cmd(WGL_CNT_HTS_GET_CNT_INSET, &got), 0);
    EXPECT_EQ(got.i4_top, 20);
    EXPECT_RECT(c_->t_text_rect, 110, 55, 390, 245);
    WGL_HTS_CNT_LAYOUT_T lo{};
    ASSERT_EQ(cmd(WGL_CNT_HTS_LAYOUT, &lo), 0);
    EXPECT_EQ(lo.ui1_changed, 1);
    EXPECT_EQ(lo.i4_width, 260);
    EXPECT_EQ(lo.i4_height, 160);
    EXPECT_EQ(c_->t_vp.ui2_vp_height, 160);
    ASSERT_EQ(cmd(WGL_CNT_HTS_LAYOUT, &lo), 0);  // the same size: no change
    EXPECT_EQ(lo.ui1_changed, 0);
    // A border leaving no room: an empty text rectangle gives 0 x 0.
    WGL_INSET_T big{200, 200, 0, 0};
    ASSERT_EQ(cmd(WGL_CNT_HTS_SET_BDR_INSET, &big), 0);
    ASSERT_EQ(cmd(WGL_CNT_HTS_LAYOUT, &lo), 0);
    EXPECT_EQ(lo.ui1_changed, 1);
    EXPECT_EQ(lo.i4_width, 0);
    EXPECT_EQ(lo.i4_height, 0);
}

TEST_F(HtsCnt, ColourAndImageSets) {
    SecDoc doc = six_rows();
    make(&doc.d, 0);
    auto p1 = [](uint32_t v) { return reinterpret_cast<void *>(uintptr_t{v}); };
    WGL_COLOR_INFO_T set{};
    set.ui4_kind = WGL_COLOR_SET_BASIC;
    set.at_color[0] = x_wgl_test_color(0xFF112233u);
    set.at_color[1] = x_wgl_test_color(0xFF445566u);
    set.at_color[2] = x_wgl_test_color(0xFF778899u);
    ASSERT_EQ(cmd(WGL_CNT_HTS_SET_COLOR, p1(0x185), &set), 0);  // the target is the low byte
    WGL_COLOR_INFO_T got{};
    ASSERT_EQ(cmd(WGL_CNT_HTS_GET_COLOR, p1(WGL_CLR_HTS_TEXT_AREA), &got), 0);
    EXPECT_EQ(std::memcmp(&got.at_color[2], &set.at_color[0], sizeof(GL_COLOR_T)), 0);  // focused = enabled
    EXPECT_EQ(std::memcmp(&got.at_color[1], &set.at_color[1], sizeof(GL_COLOR_T)), 0);
    set.ui4_kind = 3;
    EXPECT_EQ(cmd(WGL_CNT_HTS_SET_COLOR, p1(WGL_CLR_HTS_BK), &set), WGLR_INV_ARG);
    set.ui4_kind = 1;
    for (uint32_t bad : {0u, 2u, 0x88u, 0x8Au})
        EXPECT_EQ(cmd(WGL_CNT_HTS_SET_COLOR, p1(bad), &set), WGLR_INV_ARG) << bad;
    EXPECT_EQ(cmd(WGL_CNT_HTS_GET_IMAGE, p1(WGL_CLR_HTS_TEXT_AREA), &got), WGLR_INV_ARG);
    // None: the system colours again.
    ASSERT_EQ(cmd(WGL_CNT_HTS_SET_COLOR, p1(WGL_CLR_HTS_TEXT_AREA), nullptr), 0);
    GL_COLOR_T sys{};
    ASSERT_EQ(wgl_get_system_color(66, &cvs_, &sys), 0);
    EXPECT_EQ(std::memcmp(&c_->at_clr_text_bk[0], &sys, sizeof sys), 0);

    WGL_IMG_INFO_T img{};
    img.e_type = 0;
    img.ah_img[0] = 11;
    img.ah_img[1] = 12;
    ASSERT_EQ(cmd(WGL_CNT_HTS_SET_IMAGE, p1(WGL_IMG_HTS_TEXT_AREA), &img), 0);
    EXPECT_EQ(c_->ah_img_text_bk[2], 11u);
    img.e_type = 3;
    EXPECT_EQ(cmd(WGL_CNT_HTS_SET_IMAGE, p1(WGL_CLR_HTS_BK), &img), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CNT_HTS_SET_IMAGE, p1(WGL_CLR_HTS_TEXT_AREA), &img), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CNT_HTS_SET_IMAGE, p1(WGL_IMG_HTS_TEXT_AREA), nullptr), 0);
    EXPECT_EQ(c_->ah_img_text_bk[0], 0u);

    // Unreadable indicator images: refused, nothing stored.
    WGL_HTS_SCRL_IMG_T si{{1, 2}, {3, 4}, 0, 0, 0x7FFF1234u, 0};
    EXPECT_NE(cmd(WGL_CNT_HTS_SET_SCRL_IMG, &si), 0);
    WGL_HTS_SCRL_IMG_T back{};
    ASSERT_EQ(cmd(WGL_CNT_HTS_GET_SCRL_IMG, &back), 0);
    EXPECT_EQ(back.t_pos_up.i4_x, 0);
    si.h_img_down_more = 0;
    ASSERT_EQ(cmd(WGL_CNT_HTS_SET_SCRL_IMG, &si), 0);
    ASSERT_EQ(cmd(WGL_CNT_HTS_GET_SCRL_IMG, &back), 0);
    EXPECT_EQ(back.t_pos_down.i4_y, 4);
}

TEST_F(HtsCnt, ViewportCommandsDirtyTheContent) {
    SecDoc doc = six_rows();
    make(&doc.d, 0);
    c_->b_dirty = 0;
    uint8_t changed = 9;
    uint16_t v = 0;
    ASSERT_EQ(cmd(WGL_CNT_HTS_SYNC), 0);
    EXPECT_EQ(c_->b_dirty, 1);  // the first re-check filled the run
    painted();
    ASSERT_EQ(cmd(WGL_CNT_HTS_SCRL_UP, reinterpret_cast<void *>(1), &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(c_->b_dirty, 0);
    ASSERT_EQ(cmd(WGL_CNT_HTS_PAGE_DOWN, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(c_->b_dirty, 1);
    ASSERT_EQ(cmd(WGL_CNT_HTS_GET_FIRST_ROW, &v), 0);
    EXPECT_EQ(v, 4);
    ASSERT_EQ(cmd(WGL_CNT_HTS_GET_LAST_ROW, &v), 0);
    EXPECT_EQ(v, 5);
    ASSERT_EQ(cmd(WGL_CNT_HTS_GET_PAGE_NUM, &v), 0);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(cmd(WGL_CNT_HTS_SET_FIRST_ROW, reinterpret_cast<void *>(0x10001), &changed), 0);  // low 16 bits
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(cmd(WGL_CNT_HTS_GET_FIRST_ROW, &v), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(HtsCnt, SectionRectangles) {
    SecDoc doc = six_rows();
    make(&doc.d, 0);
    EXPECT_RECT(sec(1), 0, 0, 300, 200);  // dirty after create: the whole widget
    c_->b_dirty = 0;
    EXPECT_RECT(sec(1), 65, 5, 95, 45);   // the tab after the first section
    EXPECT_RECT(sec(2), 95, 5, 115, 45);  // the image
    EXPECT_RECT(sec(0), 15, 5, 65, 45);   // the first section: the row's first width
    EXPECT_RECT(sec(3), 10, 5, 290, 85);  // to the right edge, then on into row 1
    EXPECT_RECT(sec(4), 0, 0, 0, 0);      // a mark has no width
    EXPECT_RECT(sec(9), 0, 0, 0, 0);      // below the visible rows
    EXPECT_RECT(sec(200), 0, 0, 0, 0);
    doc.rows[1]->ui1_repaint1 = 1;  // a row marked for repaint: its whole line
    EXPECT_RECT(sec(5), 10, 45, 290, 125);
    doc.rows[1]->ui1_repaint1 = 0;
    uint8_t changed = 0;
    ASSERT_EQ(cmd(WGL_CNT_HTS_SCRL_DOWN, reinterpret_cast<void *>(1), &changed), 0);
    EXPECT_RECT(sec(5), 0, 0, 300, 200);  // after a scroll, until a full paint
    EXPECT_RECT(sec(5), 0, 0, 300, 200);
    painted();
    EXPECT_RECT(sec(0), 0, 0, 0, 0);  // now above the visible rows
    EXPECT_RECT(sec(5), 10, 45, 110, 85);
}

TEST_F(HtsCnt, PartialRowStyleRepaintsTheRowBelow) {
    SecDoc doc = six_rows();
    make(&doc.d, WGL_STL_HTS_PARTIAL_ROW);
    painted();
    EXPECT_RECT(sec(1), 65, 5, 95, 45);
    EXPECT_RECT(sec(9), 10, 165, 100, 195);  // row 4, cut at the text rectangle's bottom
    doc.rows[4]->ui1_repaint1 = 1;           // the last painted row marked: down to the bottom
    EXPECT_RECT(sec(9), 10, 165, 290, 195);
    EXPECT_RECT(sec(11), 0, 0, 0, 0);
}

// Rows and sections that contradict each other: -13, nothing returned.
TEST_F(HtsCnt, ContradictingRowsAndSections) {
    SecDoc doc = six_rows();
    doc.rows[2]->pt_first_sec = doc.secs[7].get();  // skips sections 5 and 6
    make(&doc.d, 0);
    painted();
    GL_RECT_T r{1, 1, 1, 1};
    EXPECT_EQ(cmd(WGL_CNT_HTS_GET_SEC_RECT, reinterpret_cast<void *>(7), &r), WGLR_INTERNAL);
    EXPECT_RECT(r, 0, 0, 0, 0);
}

}  // namespace
