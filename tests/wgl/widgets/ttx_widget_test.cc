// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The teletext widget on the headless display: a page shown and cleared,
// the page and add-on flow against a store that counts every hand-back
// (each reference exactly once, add-on before page, destroys with pages on
// screen and queued), notifications in order, the flash table's fifth
// widget, and transparent areas with the lock checker on. The flash timer
// is held by its seam: ticks are fired by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "support/stack_probe.h"
#include "tests/wgl/widgets/kit_core_sync.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_test_app.h"
#include "wgl/widgets/ttx/wgl_ttx_widget.h"
#include "wgl/widgets/ttx_re_fixture.h"
#include "wgl/widgets/ttx_widget_env.h"
#include "x_wgl_bdr.h"
#include "x_wgl_test.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_env_widget = ::testing::AddGlobalTestEnvironment(new TtxWidgetEnv);

// The host's pages and add-ons over the kit's store, which counts every
// hand-over and hand-back (a reference handed back twice, or never handed
// over, is a fault) and logs hand-backs and notifications in order. The
// pages are built here and described to the store when handed over.
class Store {
public:
    Store() : kit_(x_wgl_test_store_create()) {}
    ~Store() { x_wgl_test_store_destroy(kit_); }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    TtxPage &page(uintptr_t ref, uint16_t number = 0x100) {
        pages_[ref] = std::make_unique<TtxPage>(number);
        return *pages_[ref];
    }
    WGL_TTX_ADDON_INFO_T &addon(uintptr_t ref) { return addons_[ref]; }
    // Described for every reference the store does not hold.
    void any(TtxPage *pt_page, const WGL_TTX_ADDON_INFO_T *pt_addon) {
        x_wgl_test_ttx_store_fallback(kit_, pt_page != nullptr ? pt_page->done() : nullptr, pt_addon);
    }
    WGL_TTX_CB_T callbacks() {
        WGL_TTX_CB_T cb{};
        x_wgl_test_ttx_store_callbacks(kit_, &cb);
        return cb;
    }
    // Counted as handed over unless the widget refuses the command.
    int32_t hand_over(HANDLE_T h, uint32_t code, uintptr_t ref) {
        const auto p = pages_.find(ref);
        if (p != pages_.end()) {
            EXPECT_EQ(x_wgl_test_ttx_store_add_page(kit_, ref, p->second->done()), 0);
        }
        const auto a = addons_.find(ref);
        if (a != addons_.end()) {
            EXPECT_EQ(x_wgl_test_ttx_store_add_addon(kit_, ref, &a->second), 0);
        }
        return x_wgl_test_ttx_store_hand_over(kit_, h, code, ref);
    }
    uint32_t freed_count(uintptr_t ref) { return x_wgl_test_store_count(kit_, ref, WGL_TEST_STORE_HAND_BACK); }
    // The hand-backs since the last call, "P<ref>" / "A<ref>".
    std::vector<std::string> take_order() {
        std::vector<std::string> v;
        for (const WGL_TEST_TTX_LOG_T &e : take_log())
            if (e.ui4_kind != WGL_TEST_TTX_LOG_NFY)
                v.push_back((e.ui4_kind == WGL_TEST_TTX_LOG_PAGE ? "P" : "A") + std::to_string(e.z_value));
        return v;
    }
    // The notifications since the last call: code and value.
    std::vector<std::pair<uint32_t, uintptr_t>> take_nfys() {
        std::vector<std::pair<uint32_t, uintptr_t>> v;
        for (const WGL_TEST_TTX_LOG_T &e : take_log())
            if (e.ui4_kind == WGL_TEST_TTX_LOG_NFY) v.emplace_back(e.ui4_code, e.z_value);
        return v;
    }
    // Every reference handed over came back once.
    void expect_all_back() {
        EXPECT_EQ(x_wgl_test_store_faults(kit_), 0u);
        uintptr_t first = 0;
        EXPECT_EQ(x_wgl_test_store_unreturned(kit_, &first), 0u) << "first reference kept: " << first;
    }

private:
    std::vector<WGL_TEST_TTX_LOG_T> take_log() {
        std::vector<WGL_TEST_TTX_LOG_T> v(64);
        size_t n = 0;
        while ((n += x_wgl_test_ttx_store_log(kit_, v.data() + n, uint32_t(v.size() - n))) == v.size())
            v.resize(v.size() * 2);
        v.resize(n);
        return v;
    }
    WGL_TEST_STORE_T *kit_;
    std::map<uintptr_t, std::unique_ptr<TtxPage>> pages_;
    std::map<uintptr_t, WGL_TTX_ADDON_INFO_T> addons_;
};

int32_t app_nfy(uint32_t, void *, void *) { return 0; }

// A header add-on of page 100 over columns 8 to 39.
WGL_TTX_ADDON_INFO_T header_addon() {
    WGL_TTX_ADDON_INFO_T a{};
    a.ui2_page = 0x100;
    a.ui1_first_col = 8;
    a.ui1_last_col = 39;
    return a;
}

// The normal layout on 480 x 520 of the 1280 x 720 canvas (its margins):
// 40 x 26 cells of 12 x 20.
WGL_TTX_DISP_INFO_T small_disp() {
    WGL_TTX_DISP_INFO_T d = ttx_normal_disp();
    d.ui2_margin_right = 1280 - 480;
    d.ui2_margin_bottom = 720 - 520;
    return d;
}

// Colour 1 of CLUT 0 (0xF00) as the content database widens it.
constexpr uint32_t kRed = 0xFFF00000u;

// The kit's teletext store on its own: descriptions (own, fallback, none),
// a hand-back that logs and forgets the page, a refused hand-over that
// takes its count back, references kept, notifications in the same log.
TEST(TtxKitStore, DescribesCountsAndLogs) {
    WGL_TEST_STORE_T *k = x_wgl_test_store_create();
    ASSERT_NE(k, nullptr);
    WGL_TTX_CB_T cb{};
    x_wgl_test_ttx_store_callbacks(k, &cb);
    TtxPage p(0x123);
    ASSERT_EQ(x_wgl_test_ttx_store_add_page(k, 1, p.done()), 0);
    EXPECT_EQ(x_wgl_test_ttx_store_add_page(k, 2, nullptr), WGLR_INV_ARG);
    WGL_TTX_PAGE_INFO_T info{};
    EXPECT_EQ(cb.pf_get_page_info(1, cb.pv_get_page_tag, &info), 0);
    EXPECT_EQ(info.ui2_page, 0x123);
    EXPECT_EQ(cb.pf_get_page_info(2, cb.pv_get_page_tag, &info), -1);
    WGL_TTX_ADDON_INFO_T addon{};
    EXPECT_EQ(cb.pf_get_addon_info(1, cb.pv_get_addon_tag, &addon), -1);  // a page, no add-on
    EXPECT_EQ(x_wgl_test_store_count(k, 1, WGL_TEST_STORE_GETS), 2u);
    // Handed over (one refused: the handle is no widget's), then back.
    EXPECT_NE(x_wgl_test_ttx_store_hand_over(k, NULL_HANDLE, WGL_CMD_TTX_NEW_PAGE, 1), 0);
    EXPECT_EQ(x_wgl_test_ttx_store_hand_over(k, NULL_HANDLE, WGL_CMD_TTX_FLUSH, 1), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_test_store_unreturned(k, nullptr), 0u);
    (void)x_wgl_test_store_take(k, 1);
    (void)x_wgl_test_store_take(k, 5);
    uintptr_t first = 0;
    EXPECT_EQ(x_wgl_test_store_unreturned(k, &first), 2u);
    EXPECT_EQ(first, 1u);
    cb.pf_nfy(NULL_HANDLE, WGL_TTX_NFY_REVEAL, cb.pv_nfy_tag, reinterpret_cast<void *>(1));
    cb.pf_free_page(1, cb.pv_free_page_tag);
    cb.pf_free_addon(5, cb.pv_free_addon_tag);
    EXPECT_EQ(x_wgl_test_store_unreturned(k, &first), 0u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(x_wgl_test_store_faults(k), 0u);
    EXPECT_EQ(cb.pf_get_page_info(1, cb.pv_get_page_tag, &info), -1);  // gone with its hand-back
    WGL_TEST_TTX_LOG_T log[4]{};
    ASSERT_EQ(x_wgl_test_ttx_store_log(k, log, 4), 3u);
    EXPECT_EQ(log[0].ui4_kind, WGL_TEST_TTX_LOG_NFY);
    EXPECT_EQ(log[0].ui4_code, WGL_TTX_NFY_REVEAL);
    EXPECT_EQ(log[0].z_value, 1u);
    EXPECT_EQ(log[1].ui4_kind, WGL_TEST_TTX_LOG_PAGE);
    EXPECT_EQ(log[1].z_value, 1u);
    EXPECT_EQ(log[2].ui4_kind, WGL_TEST_TTX_LOG_ADDON);
    EXPECT_EQ(log[2].z_value, 5u);
    EXPECT_EQ(x_wgl_test_ttx_store_log(k, log, 4), 0u);
    // The fallback describes what the store does not hold; a second hand-back is a fault.
    const WGL_TTX_ADDON_INFO_T a = header_addon();
    x_wgl_test_ttx_store_fallback(k, p.done(), &a);
    EXPECT_EQ(cb.pf_get_page_info(7, cb.pv_get_page_tag, &info), 0);
    EXPECT_EQ(cb.pf_get_addon_info(7, cb.pv_get_addon_tag, &addon), 0);
    EXPECT_EQ(addon.ui1_first_col, 8);
    cb.pf_free_page(1, cb.pv_free_page_tag);
    EXPECT_EQ(x_wgl_test_store_faults(k), 1u);
    x_wgl_test_store_destroy(k);
}

class TtxWidget : public ::testing::Test {
protected:
    void SetUp() override {
        faults_ = x_wgl_test_checker_faults();
        wgl_ttx_core_test_hold_timer(TRUE);
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        app_ = std::make_unique<WglTestApp>(app_nfy);
    }
    void TearDown() override {
        app_.reset();
        settle();
        EXPECT_EQ(x_wgl_test_checker_faults(), faults_) << "lock checker tripped";
        EXPECT_EQ(wgl_ttx_core_test_flash_count(), 0);
        wgl_ttx_core_test_hold_timer(FALSE);
        (void)x_gl_obj_free(plane_);
        (void)x_gl_obj_free(screen_);
    }
    // Made, shown and settled; b_quiet: only made (others may fill the queue).
    // pf_nfy: the host's notifications go there instead of to the store.
    HANDLE_T create(Store &s, uint32_t border = 1, bool b_quiet = false, GL_RECT_T r = GL_RECT_T{0, 0, 480, 520},
                    WGL_TTX_NFY_FCT_T pf_nfy = nullptr, void *pv_nfy_tag = nullptr) {
        ci_.t_cb = s.callbacks();
        if (pf_nfy != nullptr) {
            ci_.t_cb.pf_nfy = pf_nfy;
            ci_.t_cb.pv_nfy_tag = pv_nfy_tag;
        }
        ci_.t_disp = small_disp();
        ci_.t_dft_screen = x_wgl_test_color(0xFF000000u);
        ci_.t_dft_row = x_wgl_test_color(0xFF000000u);
        HANDLE_T h = NULL_HANDLE;
        int32_t ret = -99;
        app_->run([&] {
            ret = x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_TTX, WGL_CONTENT_TTX_DEF, border, &r, nullptr, 255,
                                      reinterpret_cast<uintptr_t>(&ci_), nullptr, &h);
        });
        EXPECT_EQ(ret, WGLR_OK);
        if (b_quiet) return h;
        EXPECT_EQ(cmd(h, WGL_CMD_TTX_SHOW, 1, 1), 0);
        settle();
        return h;
    }
    void destroy(HANDLE_T h) {
        app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        settle();
    }
    static int32_t cmd(HANDLE_T h, uint32_t code, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        return x_wgl_do_cmd(h, code, reinterpret_cast<void *>(p1), reinterpret_cast<void *>(p2));
    }
    static int32_t cmd_rec(HANDLE_T h, uint32_t code, const void *rec) {
        return x_wgl_do_cmd(h, code, const_cast<void *>(rec), nullptr);
    }
    // A transparent area over rows first..last (mode 0, one pair).
    static int32_t row_area(HANDLE_T h, uint8_t first, uint8_t last) {
        WGL_TTX_ROW_TRANSP_T t{};
        t.ui1_on = 1;
        t.ui1_pairs = 1;
        t.aui1_rows[0][0] = first;
        t.aui1_rows[0][1] = last;
        return cmd_rec(h, WGL_CMD_TTX_ROW_TRANSP, &t);
    }
    void show_page(Store &s, HANDLE_T h, uintptr_t ref) {
        ASSERT_EQ(s.hand_over(h, WGL_CMD_TTX_NEW_PAGE, ref), 0);
        ASSERT_EQ(cmd(h, WGL_CMD_TTX_FLUSH), 0);
        settle();
    }
    void give_addon(Store &s, HANDLE_T h, uintptr_t ref) {
        ASSERT_EQ(s.hand_over(h, WGL_CMD_TTX_NEW_ADDON_FLUSH, ref), 0);
        settle();
    }
    static void settle() {
        ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
        ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    }
    // Pixels of the widget's area on the canvas equal to argb.
    uint32_t count_pixels(HANDLE_T h, uint32_t argb) {
        HANDLE_T surf = NULL_HANDLE;
        EXPECT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), WGLR_OK);
        GL_RECT_T r{};
        EXPECT_EQ(x_wgl_get_coords(h, 2, &r), WGLR_OK);
        uint32_t n = 0;
        for (int32_t y = r.i4_top; y < r.i4_bottom; y += 2)
            for (int32_t x = r.i4_left; x < r.i4_right; x += 2) n += x_wgl_test_pixel(surf, x, y) == argb ? 1 : 0;
        return n;
    }
    // A widget showing page 1 of the store: row 1 on red.
    HANDLE_T red_row_shown(Store &s) {
        for (WGL_TTX_CELL_T &c : s.page(1).add_row(1).at_cells) c.ui4_attr = ttx_at(7, 1);
        const HANDLE_T h = create(s);
        show_page(s, h, 1);
        return h;
    }
    WGL_TTX_INST_T *inst(HANDLE_T h) {
        void *pv = nullptr;
        if (wgl_get_instance(h, &pv) != WGLR_OK) return nullptr;
        (void)wgl_release_instance(h, pv);
        return static_cast<WGL_TTX_INST_T *>(pv);  // read by the test thread while nothing runs
    }
    uint32_t faults_ = 0;
    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE;
    std::unique_ptr<WglTestApp> app_;
    WGL_TTX_CREATE_INFO_T ci_{};
};

// Row 1 on red: shown after the flush, gone after a clear.
TEST_F(TtxWidget, PageIsShownAndCleared) {
    Store s;
    TtxPage &p = s.page(1);
    for (WGL_TTX_CELL_T &c : p.add_row(1).at_cells) c.ui4_attr = ttx_at(7, 1);
    const HANDLE_T h = create(s);
    EXPECT_EQ(count_pixels(h, kRed), 0u);
    show_page(s, h, 1);
    EXPECT_GT(count_pixels(h, kRed), 1000u);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_CLEAR_LAYER), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_FLUSH), 0);
    settle();
    EXPECT_EQ(count_pixels(h, kRed), 0u);
    EXPECT_EQ(s.freed_count(1), 1);
    destroy(h);
    s.expect_all_back();
}

TEST_F(TtxWidget, PagesAndAddOnsGoBackOnceInOrder) {
    Store s;
    for (uintptr_t ref : {1, 2, 3, 4, 5}) s.page(ref);
    s.page(9, 0x900);                      // magazine 9: refused
    s.page(10).info.ui2_subcode = 0x4000;  // subcode bits 12-15 above 3
    const WGL_TTX_ADDON_INFO_T a = header_addon();
    s.addon(7) = a;
    s.addon(8) = a;
    const HANDLE_T h = create(s);
    show_page(s, h, 1);
    show_page(s, h, 2);
    EXPECT_EQ(s.take_order(), std::vector<std::string>{"P1"});
    // The same reference again (owned once): stored again, not handed back.
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_NEW_PAGE, 2), 0);
    settle();
    EXPECT_TRUE(s.take_order().empty());
    show_page(s, h, 9);
    show_page(s, h, 10);
    show_page(s, h, 11);  // the store does not know it
    EXPECT_EQ(s.take_order(), (std::vector<std::string>{"P9", "P10", "P11"}));
    EXPECT_EQ(inst(h)->z_page, 2u);  // still shown
    give_addon(s, h, 7);
    give_addon(s, h, 8);  // replaces 7
    EXPECT_EQ(s.take_order(), std::vector<std::string>{"A7"});
    show_page(s, h, 3);  // the add-on goes first, then the page it replaced
    EXPECT_EQ(s.take_order(), (std::vector<std::string>{"A8", "P2"}));
    // A destroy while a page waits in the queue and one is shown.
    ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
    ASSERT_EQ(s.hand_over(h, WGL_CMD_TTX_NEW_PAGE, 4), 0);
    app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
    ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
    settle();
    // The shown one from the destroy ("wm_thread" may run it after the
    // command), the queued one from the core thread: each once.
    auto back = s.take_order();
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, (std::vector<std::string>{"P3", "P4"}));
    s.expect_all_back();
}

TEST_F(TtxWidget, NotificationsFollowTheirCommands) {
    Store s;
    const HANDLE_T h = create(s);
    s.take_nfys();
    EXPECT_EQ(cmd(h, WGL_CMD_TTX_REVEAL, 2), WGLR_INV_ARG);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_REVEAL, 1), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_FLUSH_NFY), 0);
    WGL_TTX_MIX_MODE_T mix{};
    mix.ui4_mode = WGL_TTX_MIX_FG;
    ASSERT_EQ(cmd_rec(h, WGL_CMD_TTX_MIX_MODE, &mix), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_REPAINT_APP_PNL, 3), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_SHOW, 0), 0);
    settle();
    const auto n = s.take_nfys();
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(n[0], std::make_pair(WGL_TTX_NFY_REVEAL, uintptr_t{1}));
    EXPECT_EQ(n[1].first, WGL_TTX_NFY_FLUSHED);
    EXPECT_EQ(n[2].first, WGL_TTX_NFY_MIX_MODE);
    EXPECT_NE(n[2].second, 0u);  // the record, during the call
    EXPECT_EQ(n[3].first, WGL_TTX_NFY_APP_PAINTED);
    EXPECT_EQ(n[4].first, WGL_TTX_NFY_APP_PAINTED);
    destroy(h);
}

// Five widgets with flashing pages: the fifth finds the table full and does
// not flash, but asks again at its next paint and gets the freed slot.
TEST_F(TtxWidget, FifthFlashingWidgetRegistersOnceASlotIsFree) {
    Store s;
    TtxPage &p = s.page(1);
    p.add_row(3).at_cells[5].ui4_char = ttx_ch('X', 1, 0);
    HANDLE_T h[5];
    for (HANDLE_T &x : h) {
        x = create(s);
        ASSERT_EQ(s.hand_over(x, WGL_CMD_TTX_NEW_PAGE, 1), 0);  // one reference, handed to all five
        ASSERT_EQ(cmd(x, WGL_CMD_TTX_FLUSH), 0);
        settle();
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(wgl_ttx_core_check_timer_flash(h[i])) << i;
    EXPECT_FALSE(wgl_ttx_core_check_timer_flash(h[4]));
    EXPECT_EQ(inst(h[4])->ui2_state & WGL_TTX_STATE_FLASH, 0);
    destroy(h[0]);
    EXPECT_FALSE(wgl_ttx_core_check_timer_flash(h[0]));
    ASSERT_EQ(x_wgl_repaint(h[4], nullptr, TRUE), WGLR_OK);
    settle();
    EXPECT_TRUE(wgl_ttx_core_check_timer_flash(h[4]));
    // Ticks run for the listed ones; a hidden widget stays listed.
    ASSERT_EQ(cmd(h[1], WGL_CMD_TTX_MARK_SHOWN, 0), 0);
    settle();
    for (int k = 0; k < 6; ++k) {
        wgl_ttx_core_test_fire();
        settle();
    }
    EXPECT_TRUE(wgl_ttx_core_check_timer_flash(h[1]));
    for (int i = 1; i < 5; ++i) destroy(h[i]);
    s.expect_all_back();
}

// Areas of a host rectangle: one per rectangle, removal 0 then nothing,
// six at most; the canvas holds the transparent colour over them. Made and
// removed while "wm_thread" paints, with the checker on.
TEST_F(TtxWidget, TransparentAreasAreKeptAndCounted) {
    Store s;
    const HANDLE_T h = red_row_shown(s);
    WGL_TTX_ROW_TRANSP_T t{};
    t.ui1_on = 1;
    t.ui1_mode = 1;
    auto area = [&](int32_t i, uint8_t on) {
        t.ui1_on = on;
        t.i4_left = 10 * i;
        t.i4_top = 0;
        t.i4_right = 10 * i + 8;
        t.i4_bottom = 30;
        ASSERT_EQ(cmd_rec(h, WGL_CMD_TTX_ROW_TRANSP, &t), 0);
    };
    area(0, 1);
    area(0, 1);
    settle();
    EXPECT_EQ(inst(h)->ui1_transp_num, 1);
    HANDLE_T surf = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), WGLR_OK);
    GL_RECT_T abs{};
    ASSERT_EQ(x_wgl_get_coords(h, 2, &abs), WGLR_OK);
    WGL_CANVAS_INFO_T ci{};
    ASSERT_EQ(x_wgl_get_canvas_info(canvas_, NULL_HANDLE, &ci), WGLR_OK);
    const uint32_t transp = x_wgl_test_pixel(surf, abs.i4_left + 3, abs.i4_top + 5);
    EXPECT_NE(transp, kRed);
    EXPECT_NE(transp, 0xFF000000u);
    for (int32_t i = 1; i < 8; ++i) area(i, 1);
    settle();
    EXPECT_EQ(inst(h)->ui1_transp_num, 6);  // the seventh and eighth refused
    area(0, 0);
    area(0, 0);  // nothing left to remove
    settle();
    EXPECT_EQ(inst(h)->ui1_transp_num, 5);
    // While "wm_thread" repaints the widget over and over.
    for (int k = 0; k < loop_count(20); ++k) {
        ASSERT_EQ(x_wgl_repaint(h, nullptr, FALSE), WGLR_OK);
        area(k % 3 + 10, static_cast<uint8_t>(k / 3 % 2 == 0));
        ASSERT_EQ(cmd(h, WGL_CMD_TTX_BORDER_TYPE, k % 2 + 1), 0);
        if (k % 5 == 4) {
            ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);  // the queue is 32 deep
        }
    }
    settle();
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_CLEAR_LAYER), 0);
    settle();
    EXPECT_EQ(inst(h)->ui1_transp_num, 0);
    destroy(h);
    s.expect_all_back();
}

// Border types, border commands and areas (commands 5, 6 and 19) while
// "wm_thread" repaints the widget over and over, with the checker on: each
// settles within its deadline and the checker reports nothing (TearDown).
// The border commands move the rows by their insets; the area over rows
// 2..4 follows them, the host's rectangle stays where it was given.
TEST_F(TtxWidget, BorderAndAreaCommandsWhileWmThreadPaints) {
    Store s;
    const HANDLE_T h = red_row_shown(s);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_BORDER_TYPE, WGL_BORDER_TRANSP), 0);
    ASSERT_EQ(row_area(h, 2, 4), 0);
    WGL_TTX_ROW_TRANSP_T box{};
    box.ui1_mode = 1;
    box.i4_left = 20;
    box.i4_top = 300;
    box.i4_right = 60;
    box.i4_bottom = 340;
    WGL_INSET_T in{};
    WGL_TTX_BDR_CMD_T b{};
    b.ui4_cmd = WGL_CMD_GL_SET_INSET;
    b.pv_param1 = &in;
    b.ui4_param1_len = sizeof in;
    const int n = loop_count(30);
    for (int k = 0; k < n; ++k) {
        ASSERT_EQ(x_wgl_repaint(h, nullptr, FALSE), WGLR_OK);
        ASSERT_EQ(cmd(h, WGL_CMD_TTX_BORDER_TYPE, k % 4 == 3 ? WGL_BORDER_UNIFORM : WGL_BORDER_TRANSP), 0);
        in = WGL_INSET_T{k % 4 * 4, 0, k % 3 * 6, 0};  // copied at the post
        ASSERT_EQ(cmd_rec(h, WGL_CMD_TTX_BORDER_CMD, &b), 0);
        box.ui1_on = static_cast<uint8_t>(k % 2 == 0);
        ASSERT_EQ(cmd_rec(h, WGL_CMD_TTX_ROW_TRANSP, &box), 0);
        if (k % 4 == 3) {
            ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);  // the queue is 32 deep
        }
    }
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_BORDER_TYPE, WGL_BORDER_TRANSP), 0);
    in = WGL_INSET_T{6, 0, 10, 0};
    ASSERT_EQ(cmd_rec(h, WGL_CMD_TTX_BORDER_CMD, &b), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_FLUSH), 0);
    settle();
    WGL_TTX_INST_T *const t = inst(h);
    EXPECT_EQ(t->t_re.t_inset.i4_left, 6);
    EXPECT_EQ(t->ui1_transp_num, (n - 1) % 2 == 0 ? 2 : 1);
    GL_RECT_T want{};
    ASSERT_EQ(wgl_ttx_re_get_rect_by_row_inf(&t->t_re, 2, 4, &want), 0);
    int seen = 0;
    for (const WGL_TTX_TRANSP_T &a : t->at_transp) {
        if (a.h_list == NULL_HANDLE) continue;
        ++seen;
        if (a.ui1_mode == 0) {
            EXPECT_EQ(a.t_rect, want);
        } else {
            EXPECT_EQ(a.t_rect, (GL_RECT_T{20, 300, 60, 340}));
        }
    }
    EXPECT_EQ(seen, t->ui1_transp_num);
    destroy(h);
    s.expect_all_back();
}

// A page or add-on whose work copy cannot be had goes back to the host;
// the shown page stays.
TEST_F(TtxWidget, RefusedForWantOfMemoryIsHandedBack) {
    Store s;
    s.page(1);
    s.page(2);
    WGL_TTX_ADDON_INFO_T a{};
    a.ui2_page = 0x100;
    s.addon(3) = a;
    const HANDLE_T h = create(s);
    show_page(s, h, 1);
    wgl_ttx_test_fail_work_copy(TRUE);
    show_page(s, h, 2);
    give_addon(s, h, 3);
    wgl_ttx_test_fail_work_copy(FALSE);
    EXPECT_EQ(s.take_order(), (std::vector<std::string>{"P2", "A3"}));
    EXPECT_EQ(inst(h)->z_page, 1u);
    destroy(h);
    s.expect_all_back();
}

TEST(TtxWidgetInit, RecordIsChecked) {
    WGL_TTX_INIT_T ok{};
    ok.ui2_font_set_count = 1;
    ok.pt_font_sets = ttx_widget_font_set();
    struct Case {
        const char *what;
        uint32_t flags;
        uint16_t sets;
        uint8_t first, last, brightness;
        int32_t result;
    } const cases[] = {
        // The database reads the first font set before the engine refuses.
        {"no font set", 0, 0, 0, 0, 0, WGLR_INV_ARG},
        {"palette of 32 ending at first + 30", WGL_TTX_INIT_FLAG_PALETTE, 1, 16, 46, 0, WGLR_INV_ARG},
        {"palette of 64 ending at first + 31", WGL_TTX_INIT_FLAG_PALETTE | WGL_TTX_INIT_FLAG_PALETTE_64, 1, 16, 47, 0,
         WGLR_INV_ARG},
        {"brightness 49", WGL_TTX_INIT_FLAG_BRIGHTNESS, 1, 0, 0, 49, WGLR_INV_ARG},
        {"brightness 101", WGL_TTX_INIT_FLAG_BRIGHTNESS, 1, 0, 0, 101, WGLR_INV_ARG},
    };
    for (const Case &c : cases) {
        WGL_TTX_INIT_T t = ok;
        t.ui4_flags = c.flags;
        t.ui2_font_set_count = c.sets;
        t.ui1_pal_first = c.first;
        t.ui1_pal_last = c.last;
        t.ui1_brightness = c.brightness;
        EXPECT_EQ(x_wgl_ttx_init(&t), c.result) << c.what;
    }
    EXPECT_EQ(x_wgl_ttx_init(nullptr), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_ttx_init(&ok), 0);  // again: the type and core stay
}

// How deep "ttx_thread" goes: a full page of 25 rows of glyphs with side
// panels, an add-on, a flush, six flash ticks, mix mode, a border, areas.
TEST_F(TtxWidget, CoreThreadStaysWithin128KiB) {
    Store s;
    TtxPage &p = s.page(1);
    for (uint8_t n = 1; n <= 25; ++n) {
        WGL_TTX_ROW_T &r = p.add_row(n);
        for (uint32_t c = 0; c < 40; ++c)
            r.at_cells[c] = {ttx_ch('A' + c % 26, c % 3 == 0 ? 1 : 0), ttx_at(c % 8, 7 - c % 8), 0};
    }
    ttx_side_panels(p, 8);
    for (uint8_t n = 1; n <= 24; ++n)
        for (WGL_TTX_CELL_T &c : p.add_sp_row(n).at_cells) c.ui4_char = ttx_ch('S', 1, 0);
    const WGL_TTX_ADDON_INFO_T a = header_addon();
    s.addon(2) = a;
    const HANDLE_T h = create(s);
    show_page(s, h, 1);
    give_addon(s, h, 2);
    for (int k = 0; k < 6; ++k) {
        wgl_ttx_core_test_fire();
        settle();
    }
    WGL_TTX_MIX_MODE_T mix{};
    mix.ui4_mode = WGL_TTX_MIX_BG;
    ASSERT_EQ(cmd_rec(h, WGL_CMD_TTX_MIX_MODE, &mix), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_BORDER_TYPE, 2), 0);
    WGL_TTX_ROW_TRANSP_T t{};
    t.ui1_on = 1;
    t.ui1_pairs = 2;
    t.aui1_rows[0][0] = 2;
    t.aui1_rows[0][1] = 4;
    t.aui1_rows[1][0] = 10;
    t.aui1_rows[1][1] = 12;
    ASSERT_EQ(cmd_rec(h, WGL_CMD_TTX_ROW_TRANSP, &t), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_FLUSH), 0);
    settle();
    ASSERT_NO_FATAL_FAILURE(expect_shallow_stack(wgl_ttx_core_thread(), "ttx_thread"));
    destroy(h);
    s.expect_all_back();
}

// An area over rows 2..4 follows the widget when the display information
// moves it: the list is made anew at the rows' new place, the old place is
// repainted; notifications 2 then 4.
TEST_F(TtxWidget, RowAreaFollowsTheDisplayInformation) {
    Store s;
    TtxPage &p = s.page(1);
    for (uint8_t n = 1; n <= 23; ++n)
        for (WGL_TTX_CELL_T &c : p.add_row(n).at_cells) c.ui4_attr = ttx_at(7, 1);
    const HANDLE_T h = create(s);
    show_page(s, h, 1);
    ASSERT_EQ(row_area(h, 2, 4), 0);
    settle();
    ASSERT_EQ(inst(h)->ui1_transp_num, 1);
    const WGL_TTX_TRANSP_T before = inst(h)->at_transp[0];
    EXPECT_EQ(before.ui1_first_row, 2);
    EXPECT_EQ(before.ui1_last_row, 4);
    HANDLE_T surf = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), WGLR_OK);
    auto mid = [&](const WGL_TTX_TRANSP_T &a) {
        return x_wgl_test_pixel(surf, a.t_abs.i4_left + (a.t_rect.i4_left + a.t_rect.i4_right) / 2,
                                a.t_abs.i4_top + (a.t_rect.i4_top + a.t_rect.i4_bottom) / 2);
    };
    const uint32_t transp = mid(before);
    EXPECT_NE(transp, kRed);
    s.take_nfys();
    WGL_TTX_DISP_INFO_T d = small_disp();
    d.ui2_margin_top = 200;
    ASSERT_EQ(cmd_rec(h, WGL_CMD_TTX_DISP_INFO, &d), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_FLUSH), 0);
    settle();
    GL_RECT_T abs{};
    ASSERT_EQ(x_wgl_get_coords(h, 2, &abs), WGLR_OK);
    EXPECT_EQ(abs.i4_top, 200);
    ASSERT_EQ(inst(h)->ui1_transp_num, 1);
    const WGL_TTX_TRANSP_T after = inst(h)->at_transp[0];
    EXPECT_EQ(after.t_abs.i4_top, 200);
    EXPECT_NE(after.h_list, before.h_list);
    EXPECT_EQ(mid(after), transp);
    const auto n = s.take_nfys();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].first, WGL_TTX_NFY_DISP_INFO);
    EXPECT_EQ(n[1].first, WGL_TTX_NFY_APP_PAINTED);
    destroy(h);
    s.expect_all_back();
}

// Flashing rows 3 and 10 (on for three phases, off for three): a tick
// repaints one band over them on the changes only (2 -> 3 and 5 -> 0), none
// on the others; once the page no longer flashes the widget leaves the
// table and the timer is not armed again.
TEST_F(TtxWidget, TicksRepaintOnlyWhatChanges) {
    Store s;
    TtxPage &p = s.page(1);
    for (uint8_t n : {3, 10}) p.add_row(n).at_cells[n].ui4_char = ttx_ch('X', 1, 0);
    s.page(2);
    const HANDLE_T h = create(s);
    show_page(s, h, 1);
    ASSERT_TRUE(wgl_ttx_core_check_timer_flash(h));
    GL_RECT_T abs{};
    ASSERT_EQ(x_wgl_get_coords(h, 2, &abs), WGLR_OK);
    GL_RECT_T band{};  // rows 3 .. 10 across the widget, on the canvas
    ASSERT_EQ(wgl_ttx_re_get_rect_by_row_inf(&inst(h)->t_re, 3, 10, &band), 0);
    band = GL_RECT_T{abs.i4_left + band.i4_left, abs.i4_top + band.i4_top, abs.i4_left + band.i4_right,
                     abs.i4_top + band.i4_bottom};
    std::vector<size_t> painted;
    for (int k = 0; k < 6; ++k) {
        x_wgl_test_paints_start();
        wgl_ttx_core_test_fire();
        settle();
        WGL_TEST_PAINT_T pt[8];
        const uint32_t n = x_wgl_test_paints_get(pt, 8);
        x_wgl_test_paints_stop();
        painted.push_back(n);
        for (uint32_t i = 0; i < n && i < 8; ++i) {
            // Within rows 3 .. 10 of the widget, whatever the cell size.
            EXPECT_GE(pt[i].t_region.i4_top, abs.i4_top) << k;
            EXPECT_LT(pt[i].t_region.i4_bottom - pt[i].t_region.i4_top, (abs.i4_bottom - abs.i4_top) / 2) << k;
            EXPECT_EQ(pt[i].t_region, band) << k << ": the one band over the changed rows";
        }
    }
    // The phase starts at 0 at the registering paint: the third tick
    // (2 -> 3) and the sixth (5 -> 0) change it.
    EXPECT_EQ(painted, (std::vector<size_t>{0, 0, 1, 0, 0, 1}));
    uint32_t starts0 = 0;
    wgl_ttx_core_test_timer_starts(&starts0, nullptr);
    show_page(s, h, 2);  // nothing flashes
    wgl_ttx_core_test_fire();
    settle();
    EXPECT_FALSE(wgl_ttx_core_check_timer_flash(h));
    EXPECT_EQ(inst(h)->ui2_state & WGL_TTX_STATE_FLASH, 0);
    uint32_t starts1 = 0;
    wgl_ttx_core_test_timer_starts(&starts1, nullptr);
    EXPECT_EQ(starts1, starts0 + 1);  // this tick still arms; the next finds nobody
    wgl_ttx_core_test_fire();
    settle();
    uint32_t starts2 = 0;
    wgl_ttx_core_test_timer_starts(&starts2, nullptr);
    EXPECT_EQ(starts2, starts1);
    destroy(h);
    s.expect_all_back();
}

// A uniform border, then its left inset of 20 by a border command whose
// parameter points to the insets: the page moves right, the strip is the
// border's. The same type again changes nothing.
TEST_F(TtxWidget, BorderCommandsReachTheBorder) {
    Store s;
    const HANDLE_T h = red_row_shown(s);
    HANDLE_T surf = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), WGLR_OK);
    GL_RECT_T abs{};
    ASSERT_EQ(x_wgl_get_coords(h, 2, &abs), WGLR_OK);
    const int32_t y = abs.i4_top + 30;  // row 1
    EXPECT_EQ(x_wgl_test_pixel(surf, abs.i4_left + 5, y), kRed);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_BORDER_TYPE, WGL_BORDER_UNIFORM), 0);
    settle();
    EXPECT_NE(inst(h)->t_pum.ui2_num, 0);  // the border area, for the next flush
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_FLUSH), 0);
    settle();
    void *const bdr = inst(h)->pv_bdr;
    ASSERT_NE(bdr, nullptr);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_BORDER_TYPE, WGL_BORDER_UNIFORM), 0);  // in use: kept
    settle();
    EXPECT_EQ(inst(h)->pv_bdr, bdr);
    EXPECT_EQ(inst(h)->t_pum.ui2_num, 0);
    const WGL_INSET_T in{20, 0, 0, 0};
    WGL_TTX_BDR_CMD_T b{};
    b.ui4_cmd = WGL_CMD_GL_SET_INSET;
    b.pv_param1 = const_cast<WGL_INSET_T *>(&in);
    b.ui4_param1_len = sizeof in;
    ASSERT_EQ(cmd_rec(h, WGL_CMD_TTX_BORDER_CMD, &b), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_TTX_FLUSH), 0);
    ASSERT_EQ(x_wgl_repaint(h, nullptr, FALSE), WGLR_OK);
    settle();
    EXPECT_EQ(inst(h)->t_re.t_inset.i4_left, 20);
    EXPECT_NE(x_wgl_test_pixel(surf, abs.i4_left + 5, y), kRed);
    EXPECT_EQ(x_wgl_test_pixel(surf, abs.i4_left + 25, y), kRed);
    destroy(h);
    s.expect_all_back();
}

// Four threads post pages, add-ons, clears, flushes and repaints to two
// widgets in random order and fire flash ticks, while the test destroys
// and makes the widgets again (a handle may come back at once): every
// reference a widget accepted comes back exactly once.
TEST_F(TtxWidget, EveryReferenceComesBackOnceUnderRandomOrders) {
    Store s;
    TtxPage any;
    for (uint8_t n : {3, 10}) any.add_row(n).at_cells[n].ui4_char = ttx_ch('X', 1, 0);
    const WGL_TTX_ADDON_INFO_T any_addon = header_addon();
    s.any(&any, &any_addon);
    std::atomic<HANDLE_T> h[2];
    for (auto &x : h) x = create(s);
    std::atomic<uintptr_t> next_ref{1000};
    std::atomic<int> running{4};
    auto worker = [&](unsigned seed) {
        std::mt19937 g(seed);
        for (int i = 0; i < loop_count(300); ++i) {
            if (i % 16 == 15) std::this_thread::yield();
            const HANDLE_T w = h[g() % 2].load();
            const unsigned op = g() % 8;
            if (op <= 2) {
                const uint32_t code = op == 0   ? WGL_CMD_TTX_NEW_PAGE
                                      : op == 1 ? WGL_CMD_TTX_NEW_ADDON
                                                : WGL_CMD_TTX_NEW_ADDON_FLUSH;
                (void)s.hand_over(w, code, next_ref.fetch_add(1));  // a refused one stays the caller's
            } else if (op == 3) {
                (void)cmd(w, WGL_CMD_TTX_CLEAR_LAYER);
            } else if (op == 4) {
                (void)cmd(w, WGL_CMD_TTX_FLUSH);
            } else if (op == 5) {
                (void)x_wgl_repaint(w, nullptr, FALSE);
            } else if (op == 6) {
                wgl_ttx_core_test_fire();
            } else {
                (void)cmd(w, WGL_CMD_TTX_SHOW, g() % 2, 1);
            }
        }
        --running;
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 4; ++i) threads.emplace_back(worker, 17 + i);
    // Made again at once, while the others post, until they are done.
    for (int round = 0; running.load() != 0 && round < 1000; ++round) {
        const int k = round % 2;
        const HANDLE_T old = h[k].load();
        app_->run([&] { (void)x_wgl_destroy_widget(old); });
        h[k] = create(s, 1, true);
    }
    for (std::thread &t : threads) t.join();
    for (auto &x : h) destroy(x.load());
    settle();
    s.expect_all_back();
    uint32_t back = 0;
    for (uintptr_t ref = 1000; ref < next_ref.load(); ++ref) back += s.freed_count(ref) != 0 ? 1 : 0;
    EXPECT_GT(back, 10u);
}

// A page or add-on command runs in "ttx_thread" while its widget is
// destroyed from another thread: whichever step the destroy lands between,
// the reference comes back once (the command's own hand-back when the
// widget went after the command was taken from the queue).
TEST_F(TtxWidget, PagesPostedAroundADestroyComeBack) {
    Store s;
    TtxPage any;
    any.add_row(1).at_cells[1].ui4_char = ttx_ch('X', 1, 0);
    const WGL_TTX_ADDON_INFO_T any_addon = header_addon();
    s.any(&any, &any_addon);
    std::atomic<HANDLE_T> h{create(s, 1, true)};
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        for (uintptr_t ref = 5000; !stop.load(); ++ref) {
            (void)s.hand_over(h.load(), ref % 2 == 0 ? WGL_CMD_TTX_NEW_PAGE : WGL_CMD_TTX_NEW_ADDON, ref);
            if (ref % 8 == 0) std::this_thread::yield();
        }
    });
    for (int i = 0; i < loop_count(400); ++i) {
        const HANDLE_T old = h.load();
        app_->run([&] { (void)x_wgl_destroy_widget(old); });
        h = create(s, 1, true);
    }
    stop = true;
    poster.join();
    destroy(h.load());
    settle();
    s.expect_all_back();
}

// Commands held in the core's queue for a widget that is then destroyed,
// and a widget made next: another client's teletext widget, or a widget of
// another type; with values that rotate (the control) and on a host that
// hands a freed value out again at once, where the new widget takes the
// old one's. The commands run on nothing: the page goes back to its own
// client, and the new widget shows none of it and is handed nothing.
TEST_F(TtxWidget, CommandsOfADestroyedWidgetRunOnNothing) {
    const struct {
        const char *name;
        bool reuse, ttx;
    } rows[] = {{"rotating values, a teletext widget next", false, true},
                {"rotating values, a frame next", false, false},
                {"value taken at once, a teletext widget next", true, true},
                {"value taken at once, a frame next", true, false}};
    for (const auto &row : rows) {
        for (int attempt = 0;; ++attempt) {
            SCOPED_TRACE(row.name);
            Store s1, s2;
            for (WGL_TTX_CELL_T &c : s1.page(1).add_row(1).at_cells) c.ui4_attr = ttx_at(7, 1);
            // Never shown: its destruction repaints nothing (a repaint's surface
            // would take the freed value first).
            const HANDLE_T h1 = create(s1, 1, true);
            settle();
            ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
            EXPECT_EQ(s1.hand_over(h1, WGL_CMD_TTX_NEW_PAGE, 1), 0);
            EXPECT_EQ(cmd(h1, WGL_CMD_TTX_FLUSH), 0);
            EXPECT_EQ(row_area(h1, 2, 4), 0);
            EXPECT_EQ(cmd(h1, WGL_CMD_TTX_SHOW, 1, 1), 0);
            struct Restore {
                ~Restore() {
                    tvmw::test::back_to_the_runs_handle_mode();
                    (void)x_wgl_test_ttx_resume();
                }
            } restore;
            handle_lib_set_reuse_at_once(row.reuse ? 1 : 0);
            app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h1), WGLR_OK); });
            ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);  // its handles freed
            auto make = [&] { return row.ttx ? create(s2, 1, true) : tvmw::test::make_frame(*app_, canvas_); };
            const HANDLE_T h2 = !row.reuse ? make() : tvmw::test::made_on_value(h1, make, [&](HANDLE_T h) {
                app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
                EXPECT_EQ(wgl_wm_sync(10000), WGLR_OK);
            });
            tvmw::test::back_to_the_runs_handle_mode();
            if (!row.reuse) {
                EXPECT_NE(h2, h1);
            }
            ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
            settle();
            EXPECT_EQ(s1.freed_count(1), 1u) << "the page went back to its own client";
            if (row.ttx) {
                ASSERT_NE(inst(h2), nullptr);
                EXPECT_EQ(inst(h2)->z_page, 0u) << "the new widget shows the old one's page";
                EXPECT_EQ(inst(h2)->ui1_transp_num, 0);
                EXPECT_EQ(count_pixels(h2, kRed), 0u);
            }
            destroy(h2);
            s1.expect_all_back();
            s2.expect_all_back();
            const bool taken = !row.reuse || h2 == h1;
            if (taken || attempt == tvmw::test::kValueAttempts) {
                EXPECT_TRUE(taken) << "the value was never handed out again";
                break;
            }
        }
    }
}

// The host's notification of a command (the reveal), in the core thread,
// hands a page over to a teletext widget: to the widget of the command (the
// control) or to another live one. Either takes it (0) and shows it.
struct HandOverFromNfy {
    WGL_TTX_CB_T t_store_cb{};  // the store's own callbacks
    std::function<int32_t()> hand_over;
    std::atomic<int32_t> i4_answer{-999};
    static void nfy(HANDLE_T h, uint32_t ui4_code, void *pv_tag, void *pv_value) {
        auto *x = static_cast<HandOverFromNfy *>(pv_tag);
        x->t_store_cb.pf_nfy(h, ui4_code, x->t_store_cb.pv_nfy_tag, pv_value);
        if (ui4_code == WGL_TTX_NFY_REVEAL && x->i4_answer == -999) x->i4_answer = x->hand_over();
    }
};

TEST_F(TtxWidget, ACommandsNotificationHandsAPageToAnotherWidget) {
    for (const bool b_other : {false, true}) {
        SCOPED_TRACE(b_other ? "to another teletext widget" : "to the command's own widget (control)");
        Store s1, s2;
        for (WGL_TTX_CELL_T &c : s2.page(1).add_row(1).at_cells) c.ui4_attr = ttx_at(7, 1);
        for (WGL_TTX_CELL_T &c : s1.page(1).add_row(1).at_cells) c.ui4_attr = ttx_at(7, 1);
        const HANDLE_T h2 = create(s2, 1, true);
        HandOverFromNfy x;
        x.t_store_cb = s1.callbacks();
        const HANDLE_T h1 = create(s1, 1, true, GL_RECT_T{0, 0, 480, 520}, HandOverFromNfy::nfy, &x);
        const HANDLE_T to = b_other ? h2 : h1;
        Store &st = b_other ? s2 : s1;
        x.hand_over = [&] { return st.hand_over(to, WGL_CMD_TTX_NEW_PAGE, 1); };
        settle();
        ASSERT_EQ(cmd(h1, WGL_CMD_TTX_REVEAL, 1), 0);
        settle();
        EXPECT_EQ(x.i4_answer.load(), 0);
        settle();
        ASSERT_NE(inst(to), nullptr);
        EXPECT_EQ(inst(to)->z_page, 1u) << "the page is shown";
        destroy(h1);
        destroy(h2);
        s1.expect_all_back();
        s2.expect_all_back();
    }
}

// Made elsewhere than its display information places it, the widget moves
// there when it is made (message 268) and draws at its new size.
TEST_F(TtxWidget, CreatedElsewhereMovesToItsPlace) {
    Store s;
    for (WGL_TTX_CELL_T &c : s.page(1).add_row(1).at_cells) c.ui4_attr = ttx_at(7, 1);
    const HANDLE_T h = create(s, 1, false, GL_RECT_T{100, 50, 900, 650});
    GL_RECT_T r{};
    ASSERT_EQ(x_wgl_get_coords(h, 1, &r), WGLR_OK);
    EXPECT_EQ(r, (GL_RECT_T{0, 0, 480, 520}));
    int32_t w = 0, hh = 0;
    wgl_ttx_re_get_size(&inst(h)->t_re, &w, &hh);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(hh, 520);
    show_page(s, h, 1);
    EXPECT_GT(count_pixels(h, kRed), 1000u);
    destroy(h);
    s.expect_all_back();
}

// A page of text rows in the eight colours on their complements, a header
// row, through the widget onto the canvas, against its golden.
TEST_F(TtxWidget, PageAgainstGolden) {
    Store s;
    TtxPage &p = s.page(1);
    p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_HDR_ROW;
    const char *hdr = "P100 TVMW TELETEXT 100 Tue 15 Dec 21:30";
    for (uint32_t c = 0; hdr[c] != '\0' && c < 40; ++c) p.hdr.at_cells[c] = {ttx_ch(uint8_t(hdr[c])), ttx_at(7, 0), 0};
    for (uint8_t n = 1; n <= 23; ++n) {
        WGL_TTX_ROW_T &r = p.add_row(n);
        for (uint32_t c = 0; c < 40; ++c)
            r.at_cells[c] = {ttx_ch(' ' + 1 + (n * 7 + c) % 94), ttx_at((n + c / 5) % 8, 7 - (n + c / 5) % 8), 0};
    }
    const HANDLE_T h = create(s);
    show_page(s, h, 1);
    HANDLE_T surf = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), WGLR_OK);
    const std::string golden = std::string(TVMW_GOLDEN_DIR) + "/ttx-widget-page.png";
    EXPECT_EQ(x_wgl_test_golden(surf, golden.c_str(), "ttx-widget-page"), 0);
    destroy(h);
    s.expect_all_back();
}

}  // namespace
