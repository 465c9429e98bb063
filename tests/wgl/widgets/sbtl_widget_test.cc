// test-labels: directfb threads
// test-program: sbtl  (the subtitle widget's family)
// The subtitle widget on the headless display: commands, the page flow in
// "sbtl_thread" against a page store that counts every callback, and the
// pages handed back exactly once, all from that thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/sbtl_env.h"
#include "wgl/wgl_test_app.h"
#include "os/os_seams.h"
#include "wgl/wgl_tree.h"
#include "x_thread.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_env_widget = ::testing::AddGlobalTestEnvironment(new SbtlEnv);

// A page of the store: its regions with exact-size buffers.
struct Page {
    std::vector<WGL_SBTL_RGN_T> regions;
    std::vector<std::vector<uint8_t>> px;
    std::vector<std::vector<GL_COLOR_T>> cluts;
    // One 8-bit region of one opaque colour.
    void add(uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t argb, uint8_t kind = 0) {
        px.emplace_back(static_cast<size_t>(w) * h, 1);
        cluts.emplace_back(256, GL_COLOR_T{});
        cluts.back()[1] = x_wgl_test_color(argb);
        WGL_SBTL_RGN_T g{};
        g.ui4_rgn_id = id;
        g.ui1_kind = kind;
        g.i4_x = x;
        g.i4_y = y;
        g.ui4_width = w;
        g.ui4_height = h;
        g.ui4_depth = 2;
        g.i4_vis_right = static_cast<int32_t>(w);
        g.i4_vis_bottom = static_cast<int32_t>(h);
        regions.push_back(g);
        for (size_t i = 0; i < regions.size(); ++i) {
            regions[i].pui1_pixels = px[i].data();
            regions[i].pt_clut = cluts[i].data();
        }
    }
};

// The host's page store: counts lock, get and unlock per page, and where
// they were called from, and frees a page's buffers when it is handed back.
// A page handed back twice, or one never locked, is a fault.
struct Store {
    std::mutex mu;
    std::map<uintptr_t, Page> pages;
    std::map<uintptr_t, int> locks, gets, unlocks;
    int faults = 0;
    int foreign_thread = 0;
    int32_t lock_answer = 0;
    bool endless = false;  // the region callback never says "no more"
    void check_thread() {
        HANDLE_T self = NULL_HANDLE;
        if (x_thread_self(&self) != OSR_OK || self != wgl_sbtl_core_thread()) ++foreign_thread;
    }
    static int32_t lock(uintptr_t page, void *tag) {
        auto *s = static_cast<Store *>(tag);
        std::lock_guard<std::mutex> g(s->mu);
        s->check_thread();
        ++s->locks[page];
        return s->lock_answer;
    }
    static void unlock(uintptr_t page, void *tag) {
        auto *s = static_cast<Store *>(tag);
        std::lock_guard<std::mutex> g(s->mu);
        s->check_thread();
        if (++s->unlocks[page] > s->locks[page]) ++s->faults;
        // The host frees a page it got back: a later read of its pixels is
        // an error AddressSanitizer reports.
        s->pages.erase(page);
    }
    static int32_t get(uintptr_t page, void *tag, uint16_t idx, WGL_SBTL_RGN_T *out) {
        auto *s = static_cast<Store *>(tag);
        std::lock_guard<std::mutex> g(s->mu);
        s->check_thread();
        ++s->gets[page];
        if (s->endless) {
            *out = s->pages[page].regions.at(0);
            return 0;
        }
        const Page &p = s->pages[page];
        if (idx >= p.regions.size()) return 1;
        *out = p.regions[idx];
        return 0;
    }
    int count(std::map<uintptr_t, int> &m, uintptr_t page) {
        std::lock_guard<std::mutex> g(mu);
        return m.count(page) != 0 ? m[page] : 0;
    }
    WGL_SBTL_CREATE_INFO_T info(uint32_t lw = 720, uint32_t lh = 576) {
        return WGL_SBTL_CREATE_INFO_T{lw, lh, lock, this, unlock, this, get, this};
    }
};

int32_t nfy(uint32_t, void *, void *) { return 0; }

class SbtlWidget : public ::testing::Test {
protected:
    void SetUp() override {
        faults_ = wgl_lock_check_faults();
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        c_ = tvmw::wgl::canvas_of(canvas_);
        ASSERT_NE(c_, nullptr);
        app_ = std::make_unique<WglTestApp>(nfy);
    }
    void TearDown() override {
        app_.reset();
        EXPECT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_sbtl_sync(10000), 0);
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
        (void)x_gl_obj_free(plane_);   // ours
        (void)x_gl_obj_free(screen_);  // ours
    }
    HANDLE_T create(Store &s, GL_RECT_T r = GL_RECT_T{0, 0, 1280, 720}, uint32_t lw = 720, uint32_t lh = 576) {
        ci_ = s.info(lw, lh);
        HANDLE_T h = NULL_HANDLE;
        int32_t ret = -99;
        app_->run([&] {
            ret = x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_SBTL, WGL_CONTENT_TYPE_SBTL, 0, &r, nullptr, 255,
                                      reinterpret_cast<uintptr_t>(&ci_), nullptr, &h);
            if (ret == WGLR_OK) (void)x_wgl_show(h, 0);
        });
        EXPECT_EQ(ret, WGLR_OK);
        return h;
    }
    void destroy(HANDLE_T h) {
        app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    static int32_t cmd(HANDLE_T h, uint32_t code, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        return x_wgl_do_cmd(h, code, reinterpret_cast<void *>(p1), reinterpret_cast<void *>(p2));
    }
    void settle() {
        ASSERT_EQ(x_wgl_test_sbtl_sync(10000), 0);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    uint32_t pixel(int32_t x, int32_t y) { return x_wgl_test_pixel(c_->h_surf_front, x, y); }
    uint32_t faults_ = 0;
    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE;
    tvmw::wgl::Canvas *c_ = nullptr;
    std::unique_ptr<WglTestApp> app_;
    WGL_SBTL_CREATE_INFO_T ci_{};
};

TEST_F(SbtlWidget, PagesReplaceEachOtherAndGoBackOnce) {
    Store s;
    s.pages[1].add(1, 100, 0, 3, 2, 0xFFFF0000u);  // 177 .. 183 on the canvas
    s.pages[2].add(1, 200, 0, 3, 2, 0xFF00FF00u);
    HANDLE_T h = create(s);
    const uint32_t bg = pixel(180, 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 90000), 0);
    settle();
    EXPECT_EQ(pixel(177, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(182, 1), 0xFFFF0000u);
    EXPECT_EQ(s.count(s.locks, 1), 1);
    EXPECT_EQ(s.count(s.gets, 1), 2);  // one region, then "no more"
    EXPECT_EQ(s.count(s.unlocks, 1), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 2, 90001), 0);
    settle();
    EXPECT_EQ(s.count(s.unlocks, 1), 1);
    EXPECT_EQ(pixel(180, 0), bg);  // the old place repainted
    EXPECT_EQ(pixel(355, 0), 0xFF00FF00u);
    // 129: nothing to show; the page stays and no other callback is made.
    s.lock_answer = WGL_SBTL_LOCK_NOTHING;
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 3, 0), 0);
    settle();
    EXPECT_EQ(s.count(s.locks, 3), 1);
    EXPECT_EQ(s.count(s.gets, 3), 0);
    EXPECT_EQ(s.count(s.unlocks, 2), 0);
    EXPECT_EQ(pixel(355, 0), 0xFF00FF00u);
    s.lock_answer = -3;  // an error: likewise
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 3, 0), 0);
    settle();
    EXPECT_EQ(s.count(s.gets, 3), 0);
    // An empty page replaces the shown one.
    s.lock_answer = 0;
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 4, 0), 0);
    settle();
    EXPECT_EQ(s.count(s.unlocks, 2), 1);
    EXPECT_EQ(pixel(355, 0), bg);
    destroy(h);
    settle();
    EXPECT_EQ(s.count(s.unlocks, 4), 1);  // the page on screen at destruction
    EXPECT_EQ(s.faults, 0);
    EXPECT_EQ(s.foreign_thread, 0);
}

TEST_F(SbtlWidget, ClearHandsBackAndRepaints) {
    Store s;
    s.pages[1].add(1, 0, 0, 8, 8, 0xFF0000FFu);
    HANDLE_T h = create(s);
    const uint32_t bg = pixel(2, 2);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_CLEAR), 0);  // nothing shown: no callback
    settle();
    EXPECT_TRUE(s.locks.empty() && s.unlocks.empty());
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(pixel(2, 2), 0xFF0000FFu);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_CLEAR), 0);
    settle();
    EXPECT_EQ(s.count(s.unlocks, 1), 1);
    EXPECT_EQ(pixel(2, 2), bg);
    destroy(h);
    settle();
    EXPECT_EQ(s.count(s.unlocks, 1), 1);  // not again at destruction
    EXPECT_EQ(s.foreign_thread, 0);
}

// A region the widget cannot show is skipped; the others are shown.
TEST_F(SbtlWidget, BadRegionSkipped) {
    Store s;
    s.pages[1].add(1, 0, 0, 8, 8, 0xFF0000FFu, 1);
    s.pages[1].regions[0].i4_vis_right = 9;  // past its width
    s.pages[1].add(2, 360, 0, 8, 8, 0xFFFFFF00u);
    HANDLE_T h = create(s);
    const uint32_t bg = pixel(2, 2);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(pixel(2, 2), bg);
    EXPECT_EQ(pixel(641, 2), 0xFFFFFF00u);
    destroy(h);
    settle();
}

// The region callback is asked for at most 256 regions: a region id is a
// byte.
TEST_F(SbtlWidget, NoRegionPast256) {
    Store s;
    s.pages[1].add(1, 0, 0, 4, 4, 0xFF0000FFu);
    s.endless = true;
    HANDLE_T h = create(s);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(s.count(s.gets, 1), 256);
    destroy(h);
    settle();
    EXPECT_EQ(s.count(s.unlocks, 1), 1);
}

// Set logical display size: the next page is placed with it; the size the
// list already has clears the pending mark (the page keeps the old size).
TEST_F(SbtlWidget, LogicalSizeAndItsToggle) {
    Store s;
    s.pages[1].add(1, 10, 10, 4, 4, 0xFF0000FFu);
    s.pages[2].add(1, 10, 10, 4, 4, 0xFF00FF00u);
    HANDLE_T h = create(s, GL_RECT_T{0, 0, 720, 576});
    WGL_SBTL_LOGI_SZ_T sz{360, 288};
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SET_LOGI_SIZE, reinterpret_cast<uintptr_t>(&sz)), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(pixel(20, 20), 0xFF0000FFu);
    EXPECT_EQ(pixel(27, 27), 0xFF0000FFu);
    const uint32_t bg = pixel(100, 100);
    // Twice the same size: the second clears the mark set by the first, so
    // the engine keeps drawing with the size it has while the list placed
    // the page's regions with the new one.
    WGL_SBTL_LOGI_SZ_T big{720, 576};
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SET_LOGI_SIZE, reinterpret_cast<uintptr_t>(&big)), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SET_LOGI_SIZE, reinterpret_cast<uintptr_t>(&big)), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 2, 0), 0);
    settle();
    EXPECT_EQ(pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(pixel(13, 13), 0xFF00FF00u);
    EXPECT_EQ(pixel(20, 20), bg);
    WGL_SBTL_LOGI_SZ_T zero{0, 288};
    EXPECT_EQ(cmd(h, WGL_CMD_SBTL_SET_LOGI_SIZE, reinterpret_cast<uintptr_t>(&zero)), -1);
    destroy(h);
    settle();
}

TEST_F(SbtlWidget, CommandsChecked) {
    Store s;
    HANDLE_T h = create(s);
    const struct {
        uint32_t code;
        int32_t r;
    } cases[] = {{0x10002803, -7},
                 {0x20002800, 0},
                 {0x00002800, -7},
                 {0x10000C00, -7},
                 {WGL_CMD_COMMON_SET_COLOR, 0},
                 {WGL_CMD_COMMON_GET_IMAGE, 0},
                 {WGL_CMD_COMMON_SET_TEXT_DIR, -7}};
    for (const auto &k : cases) EXPECT_EQ(cmd(h, k.code), k.r) << std::hex << k.code;
    uint32_t v = 0;
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_SET_APP_DATA, 0x1234), 0);
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_GET_APP_DATA, reinterpret_cast<uintptr_t>(&v)), 0);
    EXPECT_EQ(v, 0x1234u);
    destroy(h);
    settle();
}

// A page queued for a widget that is then destroyed never reaches the
// widget created after it, even on the same handle.
TEST_F(SbtlWidget, QueuedPageOfADestroyedWidgetIsDropped) {
    Store s1, s2;
    s1.pages[1].add(1, 0, 0, 4, 4, 0xFF0000FFu);
    HANDLE_T h1 = create(s1);
    ASSERT_EQ(x_wgl_test_sbtl_pause(), 0);
    ASSERT_EQ(cmd(h1, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    destroy(h1);
    HANDLE_T h2 = create(s2);
    ASSERT_EQ(x_wgl_test_sbtl_resume(), 0);
    settle();
    EXPECT_EQ(s1.count(s1.locks, 1), 0);
    EXPECT_TRUE(s2.locks.empty());
    destroy(h2);
    settle();
}

// Pages queued, a destruction and paints racing with them: every page that
// was locked goes back exactly once, from "sbtl_thread".
TEST_F(SbtlWidget, ExactlyOnceUnderAStorm) {
    for (int round = 0; round < loop_count(20); ++round) {
        Store s;
        for (uintptr_t p = 1; p <= 12; ++p)
            s.pages[p].add(static_cast<uint32_t>(p % 3), static_cast<int32_t>(p * 20), 0, 8, 8,
                           0xFF000000u | static_cast<uint32_t>(p));
        HANDLE_T h = create(s);
        ASSERT_EQ(x_wgl_test_sbtl_pause(), 0);
        for (uintptr_t p = 1; p <= 12; ++p) ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, p, 0), 0);
        ASSERT_EQ(x_wgl_test_sbtl_resume(), 0);
        for (int i = 0; i < 4; ++i) (void)x_wgl_repaint(h, nullptr, FALSE);  // queued to "wm_thread"
        destroy(h);
        settle();
        int locked = 0;
        for (uintptr_t p = 1; p <= 12; ++p) {
            EXPECT_EQ(s.count(s.unlocks, p), s.count(s.locks, p)) << "page " << p << " round " << round;
            locked += s.count(s.locks, p);
        }
        EXPECT_EQ(s.faults, 0);
        EXPECT_EQ(s.foreign_thread, 0);
        (void)locked;
    }
}

// The reference script: pages of 2-, 4- and 8-bit regions and a swap on a
// 1280 x 720 widget; then how deep "sbtl_thread" has used its stack. The
// OS layer gives every thread its default stack; the figure shows what a
// smaller one would have to hold.
TEST_F(SbtlWidget, CoreThreadStackStaysShallow) {
    Store s;
    for (uintptr_t p = 1; p <= 3; ++p) {
        s.pages[p].add(1, 40, 400, 200, 40, 0xFFFFFFFFu);
        s.pages[p].add(2, 300, 480, 120, 40, 0xFF00FFFFu);
        s.pages[p].add(static_cast<uint32_t>(2 + p), static_cast<int32_t>(100 * p), 520, 300, 30, 0xFFFF00FFu);
    }
    HANDLE_T h = create(s);
    for (uintptr_t p = 1; p <= 3; ++p) ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, p, 0), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_CLEAR), 0);
    settle();
    uint32_t used = 0;
    ASSERT_EQ(tvmw::os::thread_stack_high_water(wgl_sbtl_core_thread(), &used), OSR_OK);
    EXPECT_GT(used, 0u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(used, 128u * 1024u);  // the sanitizers' frames are far larger
#endif
    RecordProperty("sbtl_thread_stack_bytes", static_cast<int>(used));
    std::printf("sbtl_thread stack high-water: %u bytes\n", used);
    destroy(h);
    settle();
    EXPECT_EQ(s.faults, 0);
}

// A resize re-places the page on screen and gives the list being filled
// the new size too: the next page lands where the engine draws it.
TEST_F(SbtlWidget, ResizeReachesTheNextPage) {
    Store s;
    s.pages[1].add(1, 100, 0, 3, 2, 0xFFFF0000u);
    s.pages[2].add(2, 200, 10, 4, 2, 0xFF00FF00u);
    HANDLE_T h = create(s);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(pixel(177, 0), 0xFFFF0000u);
    GL_RECT_T small{0, 0, 720, 576};
    app_->run([&] { EXPECT_EQ(x_wgl_move(h, &small, 1), WGLR_OK); });
    settle();
    EXPECT_EQ(pixel(100, 0), 0xFFFF0000u);  // the page on screen, one to one now
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 2, 0), 0);
    settle();
    EXPECT_EQ(pixel(200, 10), 0xFF00FF00u);
    EXPECT_EQ(pixel(203, 11), 0xFF00FF00u);
    destroy(h);
    settle();
}

// The create slot: the canvas mode must be a palette mode exactly when the
// shared palette is configured; the sizes and callbacks are required.
TEST(SbtlCreate, Checks) {
    const WGL_WIDGET_INTF_T *intf = nullptr;
    ASSERT_EQ(wgl_query_comp_intf(WGL_WIDGET_TYPE_SBTL, &intf), WGLR_OK);
    Store s;
    WGL_SBTL_CREATE_INFO_T ci = s.info();
    GL_RECT_T r{0, 0, 1280, 720};
    WGL_CREATE_INFO_T w{};
    w.ui4_content_type = WGL_CONTENT_TYPE_SBTL;
    w.pt_rect = &r;
    w.e_canvas_clr_mode = GL_COLORMODE_ARGB_CLUT8;
    w.z_create_param = reinterpret_cast<uintptr_t>(&ci);
    void *pv = nullptr;
    EXPECT_EQ(intf->pf_inst_create(&pv, &w), -32);  // a palette canvas without the shared palette
    const WGL_SBTL_INIT_T shared{WGL_SBTL_INIT_FLAG_SHARED_PALETTE, GL_COLORMODE_ARGB_CLUT8, 16, 79};
    const WGL_SBTL_INIT_T plain{0, GL_COLORMODE_ARGB8888, 0, 0};
    const WGL_SBTL_INIT_T bad_last{WGL_SBTL_INIT_FLAG_SHARED_PALETTE, GL_COLORMODE_ARGB_CLUT8, 16, 78};
    const WGL_SBTL_INIT_T bad_flags{4, GL_COLORMODE_ARGB8888, 0, 0};
    EXPECT_EQ(x_wgl_sbtl_init(&bad_last), -1);
    EXPECT_EQ(x_wgl_sbtl_init(&bad_flags), -1);
    ASSERT_EQ(x_wgl_sbtl_init(&shared), 0);
    w.e_canvas_clr_mode = GL_COLORMODE_ARGB4444;
    EXPECT_EQ(intf->pf_inst_create(&pv, &w), -32);  // the shared palette on a colour canvas
    ASSERT_EQ(x_wgl_sbtl_init(&plain), 0);
    w.e_canvas_clr_mode = GL_COLORMODE_ARGB8888;
    struct Case {
        const char *what;
        uint32_t lw, lh;
        GL_RECT_T rect;
        bool no_cb;
    };
    const Case cases[] = {{"logical width 0", 0, 576, {0, 0, 10, 10}, false},
                          {"logical height 0", 720, 0, {0, 0, 10, 10}, false},
                          {"logical width over 16 bits", 65536, 576, {0, 0, 10, 10}, false},
                          {"empty rectangle", 720, 576, {10, 0, 10, 10}, false},
                          {"no callback", 720, 576, {0, 0, 10, 10}, true}};
    for (const Case &k : cases) {
        ci = s.info(k.lw, k.lh);
        if (k.no_cb) ci.pf_get_rgn = nullptr;
        r = k.rect;
        EXPECT_EQ(intf->pf_inst_create(&pv, &w), -1) << k.what;
    }
    w.z_create_param = 0;
    EXPECT_EQ(intf->pf_inst_create(&pv, &w), -1);
    ci = s.info();
    r = GL_RECT_T{0, 0, 1280, 720};
    w.z_create_param = reinterpret_cast<uintptr_t>(&ci);
    ASSERT_EQ(intf->pf_inst_create(&pv, &w), 0);
    EXPECT_EQ(intf->pf_inst_destroy(pv), 0);
}

}  // namespace
