// test-labels: directfb threads
// test-program: mbw  the grid browser family: navigation, widget, goldens
// The grid browser through its calls and a fake host: the refusals of
// creation, what a load, a key and an event do to the range, the highlight
// and the host's containers (read from the host's call log and the
// frames' geometry), repaint areas, and the kept lock across threads.
#include <gtest/gtest.h>

#include "tests/wgl/widgets/mbw_env.h"

namespace {

using namespace tvmw::test;
using namespace tvmw::test::mbw;

// ---- Creation --------------------------------------------------------------

TEST_F(Mbw, CreateRefusals) {
    using Mut = void (*)(WGL_MBW_INIT_T &, GL_RECT_T &);
    // Each row pairs a name for the failure message with one change to an otherwise accepted
    // set-up, so a refusal can be put down to that change alone. The lambdas capture nothing,
    // which is what lets them convert to the plain function pointer Mut.
    struct Row {
        const char *name;
        Mut mut;
    };
    const Row rows[] = {
        {"left equals right", [](WGL_MBW_INIT_T &, GL_RECT_T &r) { r.i4_right = r.i4_left; }},
        {"top equals bottom", [](WGL_MBW_INIT_T &, GL_RECT_T &r) { r.i4_bottom = r.i4_top; }},
        {"left beyond right, caught by the inset", [](WGL_MBW_INIT_T &, GL_RECT_T &r) { r.i4_right = 5; }},
        {"version 2", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.ui1_ver = 2; }},
        {"no columns", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.ui4_col_num = 0; }},
        {"no rows", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.ui4_row_num = 0; }},
        {"zero width", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.i4_item_width = 0; }},
        {"negative height", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.i4_item_height = -1; }},
        {"row order: one row, margin 1",
         [](WGL_MBW_INIT_T &d, GL_RECT_T &) {
             // In row order the margin is held against the rows and has to stay below their
             // number, so 1 of 1 is refused. CreateAccepts passes the same pair in column order.
             d.ui4_row_num = 1;
             d.ui4_scroll_margin = 1;
         }},
        {"column order: margin as many as the columns",
         [](WGL_MBW_INIT_T &d, GL_RECT_T &) {
             // In column order the margin is held against the columns instead: 4 of 4 leaves no
             // column outside the margin.
             d.ui4_style = WGL_STL_MBW_ORDER_BY_COL;
             d.ui4_scroll_margin = 4;
         }},
        {"highlight version 0", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_hlt_info.ui1_ver = 0; }},
        {"enlarge flag 2", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_hlt_info.ui4_enlarge = 2; }},
        {"a margin of 0x8000", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_hlt_info.ui2_margin_right = 0x8000; }},
        {"negative horizontal gap", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.i4_hgap = -1; }},
        {"negative vertical gap", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.i4_vgap = -1; }},
        {"callback table version", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_fct_tbl.ui1_ver = 2; }},
        {"callback table second version", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_fct_tbl.ui1_ver_2 = 0; }},
        {"callback 1 missing", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_fct_tbl.pf_create_nfy = nullptr; }},
        {"callback 3 missing", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_fct_tbl.pf_update_ctnr = nullptr; }},
        {"callback 8 missing", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_fct_tbl.pf_get_item_state = nullptr; }},
        {"callback 10 missing", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_fct_tbl.pf_reserved_10 = nullptr; }},
        {"event handler version", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_evn_hdlr.ui1_ver = 0; }},
        {"event mask without a function", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_evn_hdlr.ui4_mask = 2; }},
        {"event mask 0x20",
         [](WGL_MBW_INIT_T &d, GL_RECT_T &) {
             // The function is supplied here, unlike in the row before, so the refusal can only
             // come from the mask bit.
             d.t_evn_hdlr.ui4_mask = 0x20;
             d.t_evn_hdlr.u_fct.pf_evn = app_evn;
         }},
        {"key handler version", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_key_hdlr.ui1_ver = 2; }},
        {"key mask 1",
         [](WGL_MBW_INIT_T &d, GL_RECT_T &) {
             // As with event mask 0x20, a function is present and the mask value itself is what is
             // refused.
             d.t_key_hdlr.ui4_mask = 1;
             d.t_key_hdlr.u_fct.pf_key = app_key;
         }},
        {"frame style version", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_frame_style.ui1_ver = 0; }},
        {"insets wider than the browser", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_inset.i4_left = 600; }},
        {"navigation attributes version", [](WGL_MBW_INIT_T &d, GL_RECT_T &) { d.t_nvgt_attr.ui1_ver = 0; }},
        {"a page above 0xFFFF containers",
         [](WGL_MBW_INIT_T &d, GL_RECT_T &) {
             // 256 x 257 = 65792 containers, past the limit of 65535, although neither count is
             // out of range for its field.
             d.ui4_col_num = 256;
             d.ui4_row_num = 257;
         }},
        {"containers beyond 32-bit coordinates",
         [](WGL_MBW_INIT_T &d, GL_RECT_T &) {
             // Four columns of 0x40000000 reach 0x100000000, while a signed 32-bit coordinate ends
             // at 0x7FFFFFFF.
             d.i4_item_width = 0x40000000;
             d.ui4_col_num = 4;
         }},
    };
    // Taken before the first attempt and compared at the end, so a widget left behind by any
    // single refusal shows up.
    const int32_t before = widgets();
    for (const Row &row : rows) {
        // Both records are built afresh for each row, otherwise one row's change would carry into
        // the next and hide which rule refused it. The rectangle is 520 wide, which is why a left
        // inset of 600 cannot fit.
        WGL_MBW_INIT_T d = base_init();
        GL_RECT_T rc = {10, 20, 530, 340};
        row.mut(d, rc);
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(create(d, &h, rc), WGLR_INV_ARG) << row.name;
        EXPECT_EQ(h, NULL_HANDLE) << row.name;
    }
    // The fake host has logged nothing: the refusals above come before the first callback, so a
    // host never has to undo a creation that failed on its arguments.
    EXPECT_EQ(host_.calls().size(), 0u);
    // The argument checks.
    HANDLE_T h = NULL_HANDLE;
    const GL_RECT_T rc = {0, 0, 100, 100};
    on_app([&] {
        // One required pointer or handle is null in each of the four calls: parent, set-up record,
        // rectangle, then the place for the new handle.
        EXPECT_EQ(x_wgl_mbw_create(NULL_HANDLE, &init_, &rc, nullptr, nullptr, &h), WGLR_INV_ARG);
        EXPECT_EQ(x_wgl_mbw_create(parent_, nullptr, &rc, nullptr, nullptr, &h), WGLR_INV_ARG);
        EXPECT_EQ(x_wgl_mbw_create(parent_, &init_, nullptr, nullptr, nullptr, &h), WGLR_INV_ARG);
        EXPECT_EQ(x_wgl_mbw_create(parent_, &init_, &rc, nullptr, nullptr, nullptr), WGLR_INV_ARG);
    });
    EXPECT_EQ(widgets(), before);
}

// The near side of limits that CreateRefusals tests from the far side: a margin of 0x7FFF passes
// where 0x8000 does not, and a handler without a function is fine as long as its mask is 0.
TEST_F(Mbw, CreateAccepts) {
    struct Row {
        const char *name;
        void (*mut)(WGL_MBW_INIT_T &);
    } rows[] = {
        {"column order: one row, margin 1",
         [](WGL_MBW_INIT_T &d) {
             d.ui4_style = WGL_STL_MBW_ORDER_BY_COL;
             d.ui4_row_num = 1;
             d.ui4_scroll_margin = 1;
         }},
        {"a zero mask without a function", [](WGL_MBW_INIT_T &d) { d.t_key_hdlr.ui4_mask = 0; }},
        {"margins of 0x7FFF", [](WGL_MBW_INIT_T &d) { d.t_hlt_info.ui2_margin_top = 0x7FFF; }},
    };
    for (const auto &row : rows) {
        WGL_MBW_INIT_T d = base_init();
        row.mut(d);
        HANDLE_T h = NULL_HANDLE;
        // An assertion rather than an expectation, so that a failed creation ends the test before
        // destroy is given a null handle.
        ASSERT_EQ(create(d, &h), WGLR_OK) << row.name;
        destroy(h);
    }
}

TEST_F(Mbw, CreateBuildsThePage) {
    const int32_t before = widgets();
    HANDLE_T h = made(init_);
    // 15 widgets in all. The same count has to come off again by the end of the test.
    EXPECT_EQ(widgets(), before + 1 + 1 + 1 + 12) << "browser, highlight container, item area, containers";
    ASSERT_EQ(host_.calls(1).size(), 1u);
    EXPECT_EQ(host_.calls(1)[0].first, 12u);
    ASSERT_EQ(host_.ctnrs.size(), 12u);
    // Row order: container 5 is row 1, column 1, at the step of item + gap,
    // in the item area (inset left 5, top 7).
    EXPECT_TRUE(rect_eq(ctnr_rect(h, 5), GL_RECT_T{5 + 110, 7 + 86, 5 + 210, 7 + 166})) << ctnr_rect(h, 5);
    // The container is 6 wider and 4 higher than the 100 x 80 item, which is what the highlight
    // margins add. It stays hidden because no item is highlighted yet.
    EXPECT_TRUE(rect_eq(coords(host_.h_hlt), GL_RECT_T{0, 0, 106, 84})) << "item size and the margins";
    EXPECT_FALSE(shown(host_.h_hlt));
    // Starts at a value other than the expected 0, so the check proves that the call wrote its
    // result.
    uint32_t n = 9;
    EXPECT_EQ(x_wgl_mbw_get_total_num(h, &n), WGLR_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(hlt(h), WGL_MBW_NO_INDEX);
    destroy(h);
    EXPECT_EQ(host_.calls(2).size(), 1u);
    EXPECT_EQ(x_wgl_mbw_get_total_num(h, &n), WGLR_INV_HANDLE);
    // The widget count is compared only once the window manager has caught up, with a wait of up
    // to 10000.
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(widgets(), before);
}

// Column order fills a column of 3 rows before going to the next: 5 = 1 x 3 + 2, so one step of
// 110 across and two of 86 down, 172. In row order, with 4 columns, the same index is 1 x 4 + 1.
TEST_F(Mbw, ColumnOrderPlacesDownTheColumns) {
    init_.ui4_style = WGL_STL_MBW_ORDER_BY_COL;
    HANDLE_T h = made(init_);
    // Container 5 is column 1, row 2.
    EXPECT_TRUE(rect_eq(ctnr_rect(h, 5), GL_RECT_T{5 + 110, 7 + 172, 5 + 210, 7 + 252})) << ctnr_rect(h, 5);
    destroy(h);
}

// With the flag at 0 the margins given at creation are dropped, not just ignored in drawing: they
// read back as 0 and the highlight container is exactly the item's 100 x 80. The margins are
// unsigned, so their sum is 0 only if each of them is.
TEST_F(Mbw, EnlargeZeroKeepsTheItemSize) {
    init_.t_hlt_info.ui4_enlarge = 0;
    HANDLE_T h = made(init_);
    WGL_MBW_HLT_ITEM_INFO_T i{};
    EXPECT_EQ(x_wgl_mbw_get_hlt_item_info(h, &i), WGLR_OK);
    EXPECT_EQ(i.ui2_margin_left + i.ui2_margin_top + i.ui2_margin_right + i.ui2_margin_bottom, 0);
    EXPECT_TRUE(rect_eq(coords(host_.h_hlt), GL_RECT_T{0, 0, 100, 80}));
    destroy(h);
}

TEST_F(Mbw, RefusedByTheHostLeavesNothing) {
    const int32_t before = widgets();
    // The set-up itself is valid and the host turns it down, which has its own return code,
    // distinct from the WGLR_INV_ARG of a bad argument. What had been built by then must be gone
    // after the sync.
    host_.i4_accept = 0;
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(create(init_, &h), WGLR_MBW_CREATE_REFUSED);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(widgets(), before);
}

// A frame that carries no browser record: queries answer -2 (their outs
// untouched), changes 0.
TEST_F(Mbw, PlainFrame) {
    HANDLE_T f = make(parent_, WGL_WIDGET_TYPE_FRAME, WGL_BORDER_NULL, {0, 0, 50, 50}, 0);
    // 77 marks the outputs, so a query that fails but still writes can be told from one that
    // leaves them alone.
    uint32_t a = 77, b = 77;
    GL_RECT_T r{};
    WGL_MBW_NVGT_INFO_T n{1, 0, 0, 0, 0, 77, 77};
    EXPECT_EQ(x_wgl_mbw_get_total_num(f, &a), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_mbw_get_hlt_item(f, &a), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_mbw_get_visible_range_in_vp(f, &a, &b), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_mbw_get_item_ctnr_rect(f, 0, &r), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_mbw_get_nvgt_info(f, 0, 1, &n), WGLR_INV_HANDLE);
    EXPECT_EQ(a, 77u);
    EXPECT_EQ(n.ui4_target, 77u);
    // The changes and the lock calls answer success with nothing to act on, so a caller cannot
    // tell from them that the handle is no browser.
    EXPECT_EQ(x_wgl_mbw_reload(f, 3), WGLR_OK);
    EXPECT_EQ(x_wgl_mbw_begin_transition(f), WGLR_OK);
    EXPECT_EQ(x_wgl_mbw_dm_lock(f), WGLR_OK);
    EXPECT_EQ(x_wgl_mbw_dm_unlock(f), WGLR_OK);
    EXPECT_EQ(x_wgl_mbw_get_total_num(parent_, &a), WGLR_INV_HANDLE) << "another type";
}

TEST_F(Mbw, AttributesAndTransitions) {
    HANDLE_T h = made(init_);
    WGL_COLOR_INFO_T c{};
    // A basic set carries two colours. The third is filled in below on purpose, to show that it is
    // not kept and reads back as zero in all four channels.
    c.ui4_kind = WGL_COLOR_SET_BASIC;
    c.at_color[0] = x_wgl_test_color(0xFF010203u);
    c.at_color[1] = x_wgl_test_color(0xFF040506u);
    c.at_color[2] = x_wgl_test_color(0xFF070809u);
    EXPECT_EQ(app([&] { return x_wgl_mbw_set_color(h, 128, &c); }), WGLR_OK);
    WGL_COLOR_INFO_T g{};
    EXPECT_EQ(x_wgl_mbw_get_color(h, 128, &g), WGLR_OK);
    EXPECT_EQ(g.ui4_kind, 1u);
    EXPECT_EQ(g.at_color[1].u2.g, 5);
    EXPECT_EQ(g.at_color[2].a + g.at_color[2].u1.r + g.at_color[2].u2.g + g.at_color[2].u3.b, 0)
        << "basic: no highlight";
    EXPECT_EQ(x_wgl_mbw_set_color(h, 1, &c), WGLR_INV_ARG);
    // Registering later is held to the same mask rules as creation: key mask 1 and event mask 0x20
    // are refused even with a function, and mask 0 needs none.
    WGL_MBW_HDLR_REG_T k{1, 1, 0, {app_key}};
    EXPECT_EQ(x_wgl_mbw_reg_key_hdlr(h, &k), WGLR_INV_ARG) << "mask 1 only";
    WGL_MBW_HDLR_REG_T e{1, 0x20, 0, {nullptr}};
    // Brace initialisation can only reach a union's first member, so the event function is
    // assigned by name.
    e.u_fct.pf_evn = app_evn;
    EXPECT_EQ(x_wgl_mbw_reg_event_hdlr(h, &e), WGLR_INV_ARG) << "mask 0x20 only";
    WGL_MBW_HDLR_REG_T off{1, 0, 0, {nullptr}};
    EXPECT_EQ(x_wgl_mbw_reg_key_hdlr(h, &off), WGLR_OK);
    WGL_MBW_HLT_ITEM_INFO_T big{1, 1, 0x8000, 0, 0, 0};
    EXPECT_EQ(x_wgl_mbw_set_hlt_item_info(h, &big), WGLR_INV_ARG);
    // Transitions do not nest: a second begin is refused, and so are reload, a new key map and
    // destroy until the end.
    EXPECT_EQ(x_wgl_mbw_begin_transition(h), WGLR_OK);
    EXPECT_EQ(x_wgl_mbw_begin_transition(h), WGLR_MBW_IN_TRANSITION);
    EXPECT_EQ(x_wgl_mbw_reload(h, 3), WGLR_MBW_IN_TRANSITION);
    EXPECT_EQ(x_wgl_mbw_set_key_map(h, &kDefaultMap), WGLR_MBW_IN_TRANSITION);
    EXPECT_EQ(app([&] { return x_wgl_mbw_destroy(h); }), WGLR_MBW_IN_TRANSITION);
    EXPECT_EQ(x_wgl_mbw_end_transition(h), WGLR_OK);
    // Ending again with no transition open is accepted. The transition has to be over before the
    // destroy that follows, which would otherwise be refused like the one above.
    EXPECT_EQ(x_wgl_mbw_end_transition(h), WGLR_OK);
    destroy(h);
}

}  // namespace
