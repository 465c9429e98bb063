// test-labels: directfb threads
// test-program: hts  the formatted-text view: its row viewport, commands, content and painting
// The formatted-text view as a widget on the canvas: creation and its
// refusals (every step failing in turn leaves nothing), the registration
// copy, the scroll keys and what they tell the parent, layout on move and
// size, and a change a paint finds, told on the application's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

#include "support/fail_alloc.h"
#include "support/loop_count.h"
#include "tests/wgl/widgets/hts_view.h"

namespace {

using namespace tvmw::test;

// The record layouts hosts fill, on 4- and 8-byte-pointer builds alike.
static_assert(sizeof(WGL_HTS_FONT_REG_T) == 40, "registration");
static_assert(sizeof(WGL_HTS_KEY_MAP_T) == 16, "key map");
static_assert(sizeof(WGL_HTS_PARAG_ATTR_T) == 20 && offsetof(WGL_HTS_PARAG_ATTR_T, t_gap) == 8, "paragraph");

constexpr uint32_t kUp = 0x3F002u, kDown = 0x3F003u, kPgUp = 0xBF002u, kPgDown = 0xBF003u;

using HtsWidget = HtsView;

TEST_F(HtsWidget, RegistersFocusableTypeAndContent) {
    const WGL_WIDGET_INTF_T *pt = nullptr;
    ASSERT_EQ(wgl_query_comp_intf(WGL_WIDGET_TYPE_HTS, &pt), WGLR_OK);
    EXPECT_EQ(pt->pf_default_proc, wgl_hts_default_proc);
    EXPECT_EQ(pt->ui4_flags, WGL_INTF_FLAG_FOCUSABLE);
    WGL_CONTENT_INTF_T ci{};
    ASSERT_EQ(wgl_query_content_intf(WGL_CONTENT_HTS_DEF, &ci), WGLR_OK);
    EXPECT_EQ(ci.pf_paint, wgl_hts_cnt_def_paint);
    EXPECT_EQ(x_wgl_hts_init(1), WGLR_INV_ARG) << "registered twice";
    EXPECT_EQ(x_wgl_hts_init(0), WGLR_OK);
}

// The create record is required and checked before anything is made.
TEST_F(HtsWidget, CreationRefusesBadRecords) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(create_view(WGL_BORDER_NULL, {0, 0, 100, 100}, nullptr, &h), WGLR_INV_ARG);
    WGL_HTS_INIT_T init{0x10000, nullptr, 0, font_};
    EXPECT_EQ(create_view(WGL_BORDER_NULL, {0, 0, 100, 100}, &init, &h), WGLR_INV_ARG);
    init = WGL_HTS_INIT_T{0, nullptr, 2, font_};
    EXPECT_EQ(create_view(WGL_BORDER_NULL, {0, 0, 100, 100}, &init, &h), WGLR_INV_ARG);
    init = WGL_HTS_INIT_T{0xFFFF, nullptr, 0, font_};
    EXPECT_EQ(create_view(WGL_BORDER_NULL, {0, 0, 100, 100}, &init, &h), WGLR_OK);
    // The slot itself, without the framework.
    void *pv = reinterpret_cast<void *>(1);
    WGL_CREATE_INFO_T ci{};
    const GL_RECT_T r{0, 0, 10, 10};
    ci.ui4_content_type = WGL_CONTENT_HTS_DEF;
    ci.ui4_border_type = WGL_BORDER_NULL;
    ci.pt_rect = &r;
    EXPECT_EQ(wgl_hts_inst_create(&pv, &ci), WGLR_INV_ARG);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(wgl_hts_inst_destroy(nullptr), WGLR_INV_ARG);
}

// Record, entries, font list, document, border and content: each refused
// in turn (and the framework's own records after them) leaves nothing.
TEST_F(HtsWidget, EveryCreationFailureLeavesNothing) {
    WGL_HTS_FONT_REG_T reg[2]{};
    std::strcpy(reg[0].s_font_name, "fnt_Default");
    reg[0].ui4_font_size = 1;
    reg[0].ui2_trim_top = 2;
    std::strcpy(reg[1].s_font_name, "other");
    WGL_HTS_INIT_T init{WGL_STL_BK_COLOR, reg, 2, font_};
    // The n-th allocation refused, for every n until a creation makes fewer.
    long n = 0;
    int refused = 0;
    for (bool b_reached = true; b_reached && n < 400; ++n) {
        WGL_TEST_SNAPSHOT_T s;
        x_wgl_test_snapshot(&s);
        const uint32_t faults = wgl_lock_check_faults();
        HANDLE_T h = NULL_HANDLE;
        int32_t ret = 0;
        {
            FailAllocs fail(n);
            ret = create_view(WGL_BORDER_UNIFORM, {10, 10, 210, 110}, &init, &h);
            b_reached = g_allocs_left.load() < 0;
        }
        if (ret == WGLR_OK) {
            on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        } else {
            EXPECT_LT(ret, 0) << n;
            ++refused;
        }
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_leaks(&s), 0u) << "left by a creation with allocation " << n << " refused";
        EXPECT_EQ(wgl_lock_check_faults(), faults) << n;
    }
    EXPECT_LT(n, 400);
    EXPECT_GE(refused, 6) << "record, entries, font list, document, border and content";
}

// A name that fills all 32 bytes is copied without reading past them and
// kept terminated; the rest of the entry is copied as given.
TEST_F(HtsWidget, RegistrationCopyIsBoundedAndTerminated) {
    struct {
        WGL_HTS_FONT_REG_T reg[2];
    } rec{};
    std::memset(rec.reg[0].s_font_name, 'x', WGL_MAX_FONT_NAME);
    rec.reg[0].ui4_font_size = 0x7FFFFFFFu;  // bytes after the name, none of them NUL
    rec.reg[0].ui2_trim_top = 0x4141;
    rec.reg[0].ui2_trim_bottom = 3;
    std::strcpy(rec.reg[1].s_font_name, "sans");
    rec.reg[1].ui4_font_size = 2;
    WGL_HTS_INIT_T init{0, rec.reg, 2, font_};
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(create_view(WGL_BORDER_NULL, {0, 0, 100, 100}, &init, &h), WGLR_OK);
    peek(h, [&](WGL_HTS_INST_T *t) {
        ASSERT_EQ(t->ui2_font_reg_num, 2);
        ASSERT_NE(t->pt_font_reg, nullptr);
        const WGL_MSFS_FONT_REG_INFO_T &e = t->pt_font_reg[0];
        EXPECT_EQ(strnlen(e.s_font_name, WGL_MAX_FONT_NAME), WGL_MAX_FONT_NAME - 1u) << "terminated";
        EXPECT_EQ(std::string(e.s_font_name), std::string(WGL_MAX_FONT_NAME - 1, 'x'));
        EXPECT_EQ(e.e_font_size, 0x7FFFFFFFu);
        EXPECT_EQ(e.ui2_trim_top, 0x4141);
        EXPECT_EQ(e.ui2_trim_bottom, 3);
        EXPECT_EQ(e.ui2_fixed_width, 0);
        EXPECT_STREQ(t->pt_font_reg[1].s_font_name, "sans");
        const WGL_MSFS_FONT_REG_INFO_T *tbl = nullptr;
        uint16_t num = 0;
        wgl_frlm_get_font_reg_table(&t->t_frlm, &tbl, &num);
        EXPECT_EQ(tbl, t->pt_font_reg) << "the view's own copy is the list's table";
        EXPECT_EQ(num, 2);
        EXPECT_EQ(t->ui2_scrl_rows, 1);
        EXPECT_EQ(t->t_key_map.ui4_key_scrl_up, kUp);
        EXPECT_EQ(t->t_key_map.ui4_key_page_down, kPgDown);
    });
}

// Scroll-down with the last row shown: BOTTOM and no repaint; with rows
// below, a repaint and then CHANGED; an unmapped key and its release go to
// the parent as key notifies.
TEST_F(HtsWidget, KeysScrollAndTellTheParent) {
    const HANDLE_T v = view(0, {20, 20, 320, 140});
    lines(v, 2);
    show();
    x_wgl_test_paints_start();
    x_wgl_test_notifies_clear();
    EXPECT_EQ(key(v, WGL_MSG_KEY_DOWN, kDown), WGLR_OK);
    EXPECT_EQ(codes(v), std::vector<uint32_t>{WGL_NFY_HTS_BOTTOM});
    EXPECT_EQ(paints(), 0u) << "nothing moved, nothing repainted";
    EXPECT_EQ(key(v, WGL_MSG_KEY_DOWN, kUp), WGLR_OK);
    EXPECT_EQ(key(v, WGL_MSG_KEY_DOWN, kPgUp), WGLR_OK);
    EXPECT_EQ(codes(v), (std::vector<uint32_t>{WGL_NFY_HTS_BOTTOM, WGL_NFY_HTS_TOP, WGL_NFY_HTS_TOP}));

    lines(v, 30);
    x_wgl_test_paints_start();
    x_wgl_test_notifies_clear();
    EXPECT_EQ(key(v, WGL_MSG_KEY_DOWN, kDown), WGLR_OK);
    std::vector<WGL_TEST_NOTIFY_T> n = notifies();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].t_nfy.ui4_nc_code, WGL_NFY_HTS_CHANGED);
    EXPECT_NE(n[0].ui4_sender_state, WGL_TEST_NO_STATE) << "the repaint came first";
    WGL_TEST_PAINT_T p[4];
    ASSERT_GE(x_wgl_test_paints_get(p, 4), 1u);
    EXPECT_TRUE(p[0].b_direct) << "repainted at once";
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_FIRST_ROW), 1);
    EXPECT_EQ(key(v, WGL_MSG_KEY_DOWN, kPgDown), WGLR_OK);
    EXPECT_GT(get16(v, WGL_CMD_HTS_GET_FIRST_ROW), 1);

    x_wgl_test_notifies_clear();
    EXPECT_EQ(key(v, WGL_MSG_KEY_DOWN, 0x12345u), WGLR_OK);
    EXPECT_EQ(key(v, WGL_MSG_KEY_UP, 0x12345u), WGLR_OK);
    n = notifies();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].t_nfy.ui4_nc_code, WGL_NFY_KEY);
    EXPECT_EQ(n[0].t_nfy.ui4_key_kind, 0u);
    EXPECT_EQ(n[0].t_nfy.ui4_key_code, 0x12345u);
    EXPECT_EQ(n[1].t_nfy.ui4_nc_code, WGL_NFY_KEY_RELEASE);
    EXPECT_EQ(n[1].t_nfy.ui4_key_kind, 1u);
}

// Four equal keys: the first action, scroll up, is the one taken.
TEST_F(HtsWidget, EqualKeysTakeTheEarlierAction) {
    const HANDLE_T v = view();
    lines(v, 30);
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_FIRST_ROW), 0);  // the visible run brought up to date
    WGL_HTS_KEY_MAP_T km{0x77u, 0x77u, 0x77u, 0x77u};
    ASSERT_EQ(cmd(v, WGL_CMD_HTS_SET_KEY_MAP, &km), WGLR_OK);
    x_wgl_test_notifies_clear();
    EXPECT_EQ(key(v, WGL_MSG_KEY_DOWN, 0x77u), WGLR_OK);
    EXPECT_EQ(codes(v), std::vector<uint32_t>{WGL_NFY_HTS_TOP}) << "page down would have moved";
    km = WGL_HTS_KEY_MAP_T{0x70u, 0x77u, 0x77u, 0x71u};
    ASSERT_EQ(cmd(v, WGL_CMD_HTS_SET_KEY_MAP, &km), WGLR_OK);
    EXPECT_EQ(key(v, WGL_MSG_KEY_DOWN, 0x77u), WGLR_OK);
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_FIRST_ROW), 1) << "scroll down by one row, not page up";
}

// A move keeps the text rectangle's size: laid out, nothing told. A new
// width lays the document out to it and tells CHANGED.
TEST_F(HtsWidget, LayoutFollowsTheRectangle) {
    const HANDLE_T v = view(0, {20, 20, 320, 140});
    int32_t w = -1;
    peek(v, [&](WGL_HTS_INST_T *t) { w = t->t_doc.i4_vp_width; });
    EXPECT_EQ(w, 300);
    const GL_RECT_T moved{40, 30, 340, 150};
    on_app([&] { ASSERT_EQ(x_wgl_move(v, &moved, 0), WGLR_OK); });
    EXPECT_TRUE(codes(v).empty());
    GL_RECT_T held{};
    ASSERT_EQ(cmd(v, WGL_CNT_HTS_GET_RECT, &held), WGLR_OK);
    EXPECT_EQ(held.i4_left, 40);  // the parent lies at the canvas's origin
    EXPECT_EQ(held.i4_top, 30);
    const GL_RECT_T wider{40, 30, 440, 150};
    on_app([&] { ASSERT_EQ(x_wgl_move(v, &wider, 0), WGLR_OK); });
    EXPECT_EQ(codes(v), std::vector<uint32_t>{WGL_NFY_HTS_CHANGED});
    peek(v, [&](WGL_HTS_INST_T *t) {
        EXPECT_EQ(t->t_doc.i4_vp_width, 400);
        EXPECT_EQ(t->t_doc.t_def_attrs.i4_vp_width, 300) << "the width a reset returns to is the first";
    });
}

// A border whose insets leave nothing: the document is laid out to width 0.
TEST_F(HtsWidget, BorderLeavingNoRoomLaysOutToWidthZero) {
    const HANDLE_T v = view(0, {20, 20, 28, 28}, WGL_BORDER_UNIFORM);
    int32_t w = -1;
    peek(v, [&](WGL_HTS_INST_T *t) { w = t->t_doc.i4_vp_width; });
    EXPECT_EQ(w, 0);
    WGL_INSET_T in{1, 1, 1, 1};
    ASSERT_EQ(cmd(v, WGL_CMD_GL_SET_INSET, &in), WGLR_OK);
    peek(v, [&](WGL_HTS_INST_T *t) { w = t->t_doc.i4_vp_width; });
    EXPECT_EQ(w, 6) << "new border insets lay the view out again";
    EXPECT_EQ(codes(v), std::vector<uint32_t>{WGL_NFY_HTS_CHANGED});
}

// A paint that finds the view moved lays it out again; a change it finds
// is told once, after the paint, on the application's thread, and never
// from inside the paint (where the painter holds the hierarchy lock).
TEST_F(HtsWidget, ChangeFoundByAPaintIsToldOnTheAppThread) {
    const HANDLE_T v = view(0, {20, 20, 320, 140});
    lines(v, 12);
    show();
    x_wgl_test_notifies_clear();
    const uint32_t faults = wgl_lock_check_faults();
    // The parent moves: the view learns it at its paint; same size, no notify.
    const GL_RECT_T pr{5, 6, 645, 486};
    on_app([&] { ASSERT_EQ(x_wgl_move(parent_, &pr, 2), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    GL_RECT_T held{};
    ASSERT_EQ(cmd(v, WGL_CNT_HTS_GET_RECT, &held), WGLR_OK);
    EXPECT_EQ(held.i4_left, 25);
    EXPECT_EQ(held.i4_top, 26);
    x_wgl_test_ticks(2);
    EXPECT_TRUE(codes(v).empty());

    // The content laid out to another size behind the view's back: the
    // next paint finds the view moved and its text rectangle resized.
    GL_RECT_T other{0, 0, 200, 100};
    WGL_HTS_CNT_LAYOUT_T lo{};
    ASSERT_EQ(cmd(v, WGL_CNT_HTS_SET_RECT, &other), WGLR_OK);
    ASSERT_EQ(cmd(v, WGL_CNT_HTS_LAYOUT, &lo), WGLR_OK);
    ASSERT_EQ(lo.ui1_changed, 1);
    x_wgl_test_painter_log_clear();
    on_app([&] { ASSERT_EQ(x_wgl_repaint(v, nullptr, FALSE), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_TRUE(codes(v).empty()) << "not from inside the paint";
    EXPECT_EQ(wgl_lock_check_faults(), faults) << "no callout under the painter's lock";
    ASSERT_EQ(cmd(v, WGL_CNT_HTS_GET_RECT, &held), WGLR_OK);
    EXPECT_EQ(held.i4_right, 325);
    x_wgl_test_ticks(2);
    EXPECT_EQ(codes(v), std::vector<uint32_t>{WGL_NFY_HTS_CHANGED});
    WGL_TEST_MSG_T log[64];
    const uint32_t k = std::min(x_wgl_test_painter_log(log, 64), 64u);
    uint32_t told = 0;
    for (uint32_t i = 0; i < k; ++i) {
        if (log[i].ui4_msg != WGL_MSG_NOTIFY || log[i].h_widget != parent_) continue;
        ++told;
        EXPECT_EQ(log[i].h_thread, x_wgl_test_app_thread(0)) << "told on the application's thread";
    }
    EXPECT_EQ(told, 1u);
    x_wgl_test_ticks(3);
    EXPECT_EQ(codes(v).size(), 1u) << "once";
    EXPECT_EQ(wgl_lock_check_faults(), faults);
}

// The other messages: focus to the parent, repeat as kind 2, the rest 0 or
// -6; a command without its parameter pair -1.
TEST_F(HtsWidget, OtherMessages) {
    const HANDLE_T v = view();
    int32_t r = -99;
    on_app([&] { r = wgl_hts_default_proc(v, WGL_MSG_GET_FOCUS, nullptr, nullptr); });
    EXPECT_EQ(r, WGLR_OK);
    EXPECT_EQ(key(v, WGL_MSG_KEY_REPEAT, 0x55u), WGLR_OK);
    std::vector<WGL_TEST_NOTIFY_T> n = notifies();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].t_nfy.ui4_nc_code, WGL_NFY_FOCUS_GAINED);
    EXPECT_EQ(n[1].t_nfy.ui4_nc_code, WGL_NFY_KEY);
    EXPECT_EQ(n[1].t_nfy.ui4_key_kind, 2u);
    for (uint32_t m : {WGL_MSG_ACTIVATE, WGL_MSG_ENABLE, WGL_MSG_NOTIFY}) {
        on_app([&] { r = wgl_hts_default_proc(v, m, nullptr, nullptr); });
        EXPECT_EQ(r, WGLR_OK) << m;
    }
    for (uint32_t m : {WGL_MSG_SCREEN_RESIZE, WGL_MSG_TIMER, WGL_MSG_ANIM_TICK}) {
        on_app([&] { r = wgl_hts_default_proc(v, m, x_wgl_test_word(1), nullptr); });
        EXPECT_EQ(r, WGLR_UNHANDLED_MSG) << m;
    }
    on_app([&] { r = wgl_hts_default_proc(v, WGL_MSG_COMMAND, x_wgl_test_word(WGL_CMD_HTS_RESET), nullptr); });
    EXPECT_EQ(r, WGLR_INV_ARG);
}

// Keys and commands on the app thread while a host thread resizes the view
// and "wm_thread" paints it: the instance lock keeps them apart, and no lock
// is taken out of order.
TEST_F(HtsWidget, KeysAndCommandsWhilePaintingAndResizing) {
    const HANDLE_T v = view(0, {20, 20, 320, 140});
    lines(v, 30);
    show();
    const uint32_t faults = wgl_lock_check_faults();
    const int rounds = loop_count(100);
    std::thread mover([&] {
        for (int i = 0; i < rounds; ++i) {
            const GL_RECT_T r{20, 20, 320 - (i & 1) * 60, 140 + (i & 2) * 10};
            EXPECT_EQ(x_wgl_move(v, &r, 2), WGLR_OK);
        }
    });
    on_app([&] {
        for (int i = 0; i < rounds; ++i) {
            const uint32_t k = (i & 3) == 0 ? kPgDown : (i & 3) == 1 ? kUp : (i & 3) == 2 ? kDown : kPgUp;
            EXPECT_EQ(wgl_hts_default_proc(v, WGL_MSG_KEY_DOWN, x_wgl_test_word(k), nullptr), WGLR_OK);
            std::u16string b;
            WGL_HTS_TEXT_SEC_T t = text(&b, "more");
            EXPECT_EQ(x_wgl_do_cmd(v, WGL_CMD_HTS_APPEND_TEXT, &t, nullptr), WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(v, WGL_CMD_HTS_REPAINT_SEC, x_wgl_test_word(static_cast<uint32_t>(i)), nullptr),
                      WGLR_OK);
        }
    });
    mover.join();
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    x_wgl_test_ticks(2);
    EXPECT_EQ(wgl_lock_check_faults(), faults);
}

}  // namespace
