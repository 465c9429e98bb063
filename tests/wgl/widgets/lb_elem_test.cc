// test-labels: directfb threads
// test-program: lb  the list box family: viewport, widget, content
// The list box's element records and list: the block layout, the checked
// sizes, the list against a vector model, and the work a lookup costs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "support/loop_count.h"
#include "wgl/widgets/lb/wgl_lb_elem.h"

namespace {

using tvmw::test::loop_count;

bool aligned(size_t off) { return off % alignof(std::max_align_t) == 0; }

// Every sub-block starts aligned for any type, and the strings of each text
// column hold their capacity without touching a neighbour.
TEST(LbElem, LayoutAlignsAndSeparatesTheSubBlocks) {
    const WGL_LB_COL_INIT_T cols[] = {
        {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 100, 10},
        {WGL_LB_COL_TYPE_IMG, WGL_ALIGN_CENTER_CENTER, 30, 0},
        {WGL_LB_COL_TYPE_IMG_SET, WGL_ALIGN_CENTER_CENTER, 30, 0},
        {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_RIGHT_CENTER, 60, 3},
    };
    WGL_LB_COL_T col[4]{};
    WGL_LB_ELEM_LAYOUT_T l{};
    ASSERT_EQ(wgl_lb_elem_layout(cols, 4, 7, col, &l), WGLR_OK);
    EXPECT_EQ(wgl_lb_text_units(10), 12u);
    EXPECT_EQ(wgl_lb_text_units(3), 4u);
    EXPECT_EQ(col[0].ui4_text_cap, 11u);
    EXPECT_EQ(col[1].ui4_text_cap, 0u);
    EXPECT_EQ(col[3].ui4_text_cap, 4u);
    EXPECT_EQ(l.ui1_img_set_num, 1);
    EXPECT_EQ(l.z_text_size, (12u + 4u) * sizeof(UTF16_T));
    for (size_t off : {l.z_cells, l.z_texts, l.z_sets, l.z_cnt_data, l.z_elem_size}) EXPECT_TRUE(aligned(off)) << off;
    EXPECT_GE(l.z_cells, sizeof(WGL_LB_ELEM_T));
    EXPECT_GE(l.z_elem_size, l.z_cnt_data + 7);

    std::unique_ptr<std::max_align_t[]> mem(new std::max_align_t[l.z_elem_size / sizeof(std::max_align_t) + 1]);
    memset(mem.get(), 0xEE, l.z_elem_size);
    wgl_lb_elem_init(mem.get(), &l, col, 4);
    auto *e = reinterpret_cast<WGL_LB_ELEM_T *>(mem.get());
    EXPECT_EQ(e->ui1_state, 0);
    EXPECT_EQ(e->ui4_tag, 0u);
    EXPECT_EQ(e->pt_next, nullptr);
    EXPECT_EQ(e->at_cell[1].h_img, NULL_HANDLE);
    for (HANDLE_T h : e->at_cell[2].pt_img_set->ah_img) EXPECT_EQ(h, NULL_HANDLE);
    UTF16_T *strings[] = {e->at_cell[0].t_text.w2s_disp, e->at_cell[0].t_text.w2s_logic, e->at_cell[3].t_text.w2s_disp,
                          e->at_cell[3].t_text.w2s_logic};
    const uint32_t caps[] = {11, 11, 4, 4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(strings[i][0], 0) << "string " << i << " not empty";
    // Fill each string to its capacity with its own mark, then read all back.
    for (int i = 0; i < 4; ++i)
        for (uint32_t u = 0; u < caps[i]; ++u) strings[i][u] = static_cast<UTF16_T>(0x100 + i);
    for (int i = 0; i < 4; ++i)
        for (uint32_t u = 0; u < caps[i]; ++u) ASSERT_EQ(strings[i][u], 0x100 + i) << "string " << i << " unit " << u;
    EXPECT_EQ(e->at_cell[2].pt_img_set->ah_img[0], NULL_HANDLE);
    EXPECT_EQ(e->pv_cnt_data, reinterpret_cast<unsigned char *>(mem.get()) + l.z_cnt_data);
}

// A fixed list's block is counted in size_t and refused, not wrapped, when
// it passes it (on the 32-bit set: an element of 70,000 bytes times 0xFF00).
TEST(LbElem, BlockSizeIsChecked) {
    size_t z = 0;
    ASSERT_EQ(wgl_lb_block_size(64, 100, 0xFF00, &z), WGLR_OK);
    EXPECT_EQ(z, 64u + 100u * 0xFF00u);
    const bool fits = 70000ull * 0xFF00u + 64 <= SIZE_MAX;
    EXPECT_EQ(wgl_lb_block_size(64, 70000, 0xFF00, &z), fits ? WGLR_OK : WGLR_OUT_OF_MEMORY);
    EXPECT_EQ(wgl_lb_block_size(64, SIZE_MAX / 2, 0xFF00, &z), WGLR_OUT_OF_MEMORY);
    EXPECT_EQ(wgl_lb_block_size(SIZE_MAX, 0, 0, &z), WGLR_OK);
    EXPECT_EQ(wgl_lb_block_size(SIZE_MAX, 1, 1, &z), WGLR_OUT_OF_MEMORY);
}

struct Pool {
    std::vector<std::unique_ptr<WGL_LB_ELEM_T>> all;
    WGL_LB_ELEM_T *make(uintptr_t tag) {
        all.push_back(std::make_unique<WGL_LB_ELEM_T>());
        all.back()->ui4_tag = tag;
        return all.back().get();
    }
};

void check_links(const WGL_LB_LIST_T &l, const std::vector<WGL_LB_ELEM_T *> &model) {
    ASSERT_EQ(l.ui2_num, model.size());
    const WGL_LB_ELEM_T *prev = nullptr;
    const WGL_LB_ELEM_T *e = l.pt_first;
    for (WGL_LB_ELEM_T *m : model) {
        ASSERT_EQ(e, m);
        ASSERT_EQ(e->pt_prev, prev);
        prev = e;
        e = e->pt_next;
    }
    ASSERT_EQ(e, nullptr);
    ASSERT_EQ(l.pt_tail, prev);
    if (l.pt_cur != nullptr) {
        ASSERT_EQ(model.at(l.ui2_cur), l.pt_cur);
    }
}

TEST(LbElem, ListAgreesWithAVector) {
    std::mt19937 rng(77);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Pool pool;
    WGL_LB_LIST_T l;
    wgl_lb_list_init(&l);
    std::vector<WGL_LB_ELEM_T *> model;
    const int steps = loop_count(20000);
    for (int s = 0; s < steps; ++s) {
        const int n = static_cast<int>(model.size());
        const int op = pick(0, 9);
        if (op < 4 || n == 0) {
            const int at = pick(0, n);
            WGL_LB_ELEM_T *e = pool.make(static_cast<uintptr_t>(s));
            ASSERT_EQ(wgl_lb_list_insert(&l, static_cast<uint16_t>(at), e), WGLR_OK);
            model.insert(model.begin() + at, e);
        } else if (op < 7) {
            const int at = pick(0, n - 1);
            ASSERT_EQ(wgl_lb_list_remove(&l, static_cast<uint16_t>(at)), model[at]);
            model.erase(model.begin() + at);
        } else {
            const int at = pick(0, n);
            ASSERT_EQ(wgl_lb_list_at(&l, static_cast<uint16_t>(at)), at < n ? model[at] : nullptr);
        }
        if (s % 97 == 0 || n < 5) {
            ASSERT_NO_FATAL_FAILURE(check_links(l, model));
        }
    }
    ASSERT_NO_FATAL_FAILURE(check_links(l, model));
    EXPECT_EQ(wgl_lb_list_insert(&l, static_cast<uint16_t>(model.size() + 1), pool.make(0)), WGLR_INV_ARG);
    EXPECT_EQ(wgl_lb_list_remove(&l, static_cast<uint16_t>(model.size())), nullptr);
}

// One step of the cursor follows one link, near the top of a 10,000
// element list as near its end, and so do an insert and a delete beside it.
TEST(LbElem, AStepCostsTheSameAtTheEndAsAtTheTop) {
    Pool pool;
    WGL_LB_LIST_T l;
    wgl_lb_list_init(&l);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(wgl_lb_list_insert(&l, static_cast<uint16_t>(i), pool.make(i)), WGLR_OK);
    const auto cost = [&](auto &&op) {
        const uint32_t before = l.ui4_steps;
        op();
        return l.ui4_steps - before;
    };
    for (uint16_t at : {10, 5000, 9990}) {
        SCOPED_TRACE(at);
        ASSERT_NE(wgl_lb_list_at(&l, at), nullptr);
        EXPECT_EQ(cost([&] { wgl_lb_list_at(&l, static_cast<uint16_t>(at + 1)); }), 1u);
        EXPECT_EQ(cost([&] { wgl_lb_list_at(&l, at); }), 1u);
        EXPECT_EQ(cost([&] { wgl_lb_list_insert(&l, static_cast<uint16_t>(at + 1), pool.make(0)); }), 1u);
        EXPECT_EQ(cost([&] { wgl_lb_list_remove(&l, static_cast<uint16_t>(at + 1)); }), 0u);
        EXPECT_EQ(cost([&] { wgl_lb_list_at(&l, static_cast<uint16_t>(at + 1)); }), 0u);
    }
    // The ends are reached from the head and the tail, not walked to.
    EXPECT_EQ(cost([&] { wgl_lb_list_at(&l, 9999); }), 0u);
    EXPECT_EQ(cost([&] { wgl_lb_list_at(&l, 0); }), 0u);
    // A walk down the whole list follows each link once, but the last,
    // which the tail gives for free.
    EXPECT_EQ(cost([&] {
                  for (uint16_t i = 0; i < 10000; ++i) wgl_lb_list_at(&l, i);
              }),
              9998u);
}

}  // namespace
