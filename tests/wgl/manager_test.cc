// test-labels: directfb threads
// The widget manager on the headless display: start-up and its failures,
// the manager thread's merging of queued repaints, apps and their order,
// canvases on planes.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "iom/iom_env.h"
#include "os/os_thread_runner.h"
#include "support/fail_alloc.h"
#include "wgl/wgl_app.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "x_gl.h"
#include "x_msg_q.h"
#include "x_wgl.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

using namespace tvmw::test;
using tvmw::wgl::Canvas;

const WGL_THREAD_CFG_T kThreadCfg{0, 0, 0};

WGL_CONFIG_T config() {
    WGL_CONFIG_T c{};
    c.ui4_height = 721;  // rounded up to 722
    c.e_clr_mode = GL_COLORMODE_ARGB8888;
    c.b_fixed_size = 0;
    c.pt_thread_cfg = &kThreadCfg;
    return c;
}

bool queue_exists() {
    HANDLE_T h = NULL_HANDLE;
    if (x_msg_q_attach(&h, "wm_msg_q") != OSR_OK) return false;
    (void)x_msg_q_delete(h);  // our attachment only
    return true;
}

// Start-up: every failing step leaves nothing behind and a retry works; the
// checker is on for the whole program.
class WglEnv : public IomEnv {
public:
    void SetUp() override {
        ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        IomEnv::SetUp();
        wgl_lock_check_enable(TRUE, nullptr);
        WGL_CONFIG_T c = config();
        c.pt_thread_cfg = nullptr;
        ASSERT_EQ(wgl_init(c), WGLR_INV_ARG);
        // A queue of that name squatted: refused, nothing left.
        uint32_t live = handle_lib_live_count();
        HANDLE_T h_squat = NULL_HANDLE;
        ASSERT_EQ(x_msg_q_create(&h_squat, "wm_msg_q", 8, 1), OSR_OK);
        EXPECT_EQ(wgl_init(config()), WGLR_INIT_FAILED);
        EXPECT_EQ(handle_lib_live_count(), live + 1);
        ASSERT_EQ(x_msg_q_delete(h_squat), OSR_OK);
        // The n-th allocation refused, for every n until start-up succeeds.
        int32_t r = WGLR_INIT_FAILED;
        for (long n = 0; n < 200 && r != WGLR_OK; ++n) {
            live = handle_lib_live_count();
            {
                FailAllocs fail(n);
                r = wgl_init(config());
            }
            if (r == WGLR_OK) break;
            EXPECT_TRUE(r == WGLR_OUT_OF_MEMORY || r == WGLR_INIT_FAILED) << n << ": " << r;
            EXPECT_EQ(handle_lib_live_count(), live) << "handles left by a failed start-up, n " << n;
            EXPECT_FALSE(queue_exists()) << n;
        }
        ASSERT_EQ(r, WGLR_OK);
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen, 0, &plane[0]), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen, 1, &plane[1]), GLR_OK);
    }
    static HANDLE_T screen;
    static HANDLE_T plane[2];
};
HANDLE_T WglEnv::screen = NULL_HANDLE;
HANDLE_T WglEnv::plane[2] = {};

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new WglEnv);

// What the paint observer saw.
struct Paint {
    HANDLE_T h_canvas;
    GL_RECT_T t_rect;
    bool operator==(const Paint &o) const {
        return h_canvas == o.h_canvas && t_rect.i4_left == o.t_rect.i4_left && t_rect.i4_top == o.t_rect.i4_top &&
               t_rect.i4_right == o.t_rect.i4_right && t_rect.i4_bottom == o.t_rect.i4_bottom;
    }
};

std::ostream &operator<<(std::ostream &os, const Paint &p) {
    return os << "{" << p.h_canvas << ": " << p.t_rect.i4_left << "," << p.t_rect.i4_top << "," << p.t_rect.i4_right
              << "," << p.t_rect.i4_bottom << "}";
}

class WglManager : public ::testing::Test {
protected:
    void SetUp() override {
        faults_ = wgl_lock_check_faults();
        wgl_set_paint_observer(&WglManager::observe, this);
    }
    void TearDown() override {
        wgl_set_paint_observer(nullptr, nullptr);
        ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
        EXPECT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
    }
    static void observe(void *pv_tag, HANDLE_T h_canvas, const GL_RECT_T *pt_rect, BOOL_T) {
        auto *self = static_cast<WglManager *>(pv_tag);
        std::lock_guard<std::mutex> g(self->mu_);
        self->paints_.push_back(Paint{h_canvas, *pt_rect});
    }
    std::vector<Paint> paints() {
        std::lock_guard<std::mutex> g(mu_);
        return paints_;
    }
    // The primary and the shadow canvas of plane 0.
    static void canvases(HANDLE_T *ph_primary, HANDLE_T *ph_shadow) {
        ASSERT_EQ(x_wgl_get_canvas(WglEnv::plane[0], ph_primary), WGLR_OK);
        Canvas *c = tvmw::wgl::canvas_of(*ph_primary);
        ASSERT_NE(c, nullptr);
        if (c->pt_shadow == nullptr) {
            ASSERT_EQ(x_wgl_get_canvas_ex(WglEnv::plane[0], nullptr, ph_shadow), WGLR_OK);
        }
        *ph_shadow = c->pt_shadow->h_canvas;
    }
    static void post(HANDLE_T h_canvas, GL_RECT_T r) {
        tvmw::wgl::WmMsg m{};
        m.ui4_kind = tvmw::wgl::kWmRepaint;
        m.pt_canvas = tvmw::wgl::canvas_of(h_canvas);
        m.t_rect = r;
        ASSERT_EQ(tvmw::wgl::wm_post(m), OSR_OK);
    }
    std::mutex mu_;
    std::vector<Paint> paints_;
    uint32_t faults_ = 0;
};

TEST_F(WglManager, QueuedRepaintsMergeWhenTheirAreasCoverTheUnion) {
    HANDLE_T a = NULL_HANDLE, b = NULL_HANDLE;
    canvases(&a, &b);
    constexpr int32_t k30 = 1 << 30;
    struct Case {
        const char *name;
        std::vector<Paint> posted, painted;
    } const cases[] = {
        {"adjacent merge", {{a, {0, 0, 100, 100}}, {a, {100, 0, 200, 100}}}, {{a, {0, 0, 200, 100}}}},
        {"far apart paint apart",
         {{a, {0, 0, 10, 10}}, {a, {90, 90, 100, 100}}},
         {{a, {0, 0, 10, 10}}, {a, {90, 90, 100, 100}}}},
        {"another canvas paints the pending one",
         {{a, {0, 0, 10, 10}}, {b, {0, 0, 10, 10}}},
         {{a, {0, 0, 10, 10}}, {b, {0, 0, 10, 10}}}},
        {"huge regions are clipped to the canvas", {{a, {-k30, -k30, k30, k30}}}, {{a, {0, 0, 1280, 720}}}},
        {"regions outside the canvas are dropped",
         {{a, {k30, 0, k30 + 10, 10}}, {a, {-k30, -k30, -k30 + 5, 5}}, {a, {5, 5, 5, 9}}},
         {}},
    };
    for (const Case &c : cases) {
        {
            std::lock_guard<std::mutex> g(mu_);
            paints_.clear();
        }
        ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
        for (const Paint &p : c.posted) post(p.h_canvas, p.t_rect);
        ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(paints(), c.painted) << c.name;
    }
}

TEST_F(WglManager, StartUpSettings) {
    WGL_CANVAS_INFO_T info{};
    ASSERT_EQ(x_wgl_get_canvas_info(NULL_HANDLE, NULL_HANDLE, &info), WGLR_OK);
    EXPECT_EQ(info.ui4_width, 1280u);
    EXPECT_EQ(info.ui4_height, 722u);
    EXPECT_EQ(info.h_canvas, NULL_HANDLE);
    EXPECT_EQ(wgl_init(config()), WGLR_OK);  // once started, a second call does nothing
    EXPECT_EQ(x_wgl_set_shadow_canvas_block_time(0), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_shadow_canvas_block_time(500), WGLR_OK);
    EXPECT_EQ(wgl_cur_thread_is_mw_thread(), FALSE);  // a host thread: no abort
    EXPECT_EQ(wgl_using_compressed_compose(), FALSE);
}

TEST_F(WglManager, CanvasesOfAPlane) {
    HANDLE_T a = NULL_HANDLE, b = NULL_HANDLE, again = NULL_HANDLE;
    canvases(&a, &b);
    ASSERT_EQ(x_wgl_get_canvas(WglEnv::plane[0], &again), WGLR_OK);
    EXPECT_EQ(again, a);
    EXPECT_EQ(x_wgl_get_canvas_ex(WglEnv::plane[0], nullptr, &again), WGLR_CANVAS_EXISTS);
    EXPECT_EQ(x_wgl_get_canvas(WglEnv::plane[0], nullptr), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_get_canvas(WglEnv::screen, &again), WGLR_INV_HANDLE);
    WGL_CANVAS_CFG_T cfg{};
    cfg.ui4_mask = WGL_CANVAS_CFG_WIDTH;
    EXPECT_EQ(x_wgl_get_canvas_ex(WglEnv::plane[0], &cfg, &again), WGLR_INV_ARG);
    cfg.ui4_mask = WGL_CANVAS_CFG_PALETTE;
    cfg.h_palette = a;
    EXPECT_EQ(x_wgl_get_canvas_ex(WglEnv::plane[0], &cfg, &again), WGLR_INV_ARG);
    // A same-size shadow shares the primary's surfaces crosswise.
    Canvas *pa = tvmw::wgl::canvas_of(a);
    Canvas *pb = tvmw::wgl::canvas_of(b);
    void *o1 = nullptr, *o2 = nullptr;
    ASSERT_EQ(handle_get_obj(pa->h_surf_back, &o1), HR_OK);
    ASSERT_EQ(handle_get_obj(pb->h_surf_front, &o2), HR_OK);
    EXPECT_EQ(o1, o2);
    ASSERT_EQ(handle_get_obj(pa->h_surf_front, &o1), HR_OK);
    ASSERT_EQ(handle_get_obj(pb->h_surf_back, &o2), HR_OK);
    EXPECT_EQ(o1, o2);
    EXPECT_EQ(pa->b_shown, 1);
    EXPECT_EQ(pb->b_shown, 0);
    EXPECT_EQ(pb->pt_primary, pa);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(x_wgl_get_canvas_size(a, &w, &h), WGLR_OK);
    EXPECT_EQ(w, 1280u);  // follows the screen
    EXPECT_EQ(h, 720u);
    EXPECT_EQ(x_wgl_get_canvas_size(WglEnv::plane[0], &w, &h), WGLR_INV_HANDLE);
    HANDLE_T h_pal = NULL_HANDLE;
    ASSERT_EQ(x_wgl_get_canvas_palette(NULL_HANDLE, NULL_HANDLE, &h_pal), WGLR_OK);
    EXPECT_EQ(x_gl_obj_free(h_pal), GLR_OK);
    EXPECT_EQ(x_wgl_get_canvas_palette(a, NULL_HANDLE, &h_pal), WGLR_INV_HANDLE);  // ARGB: no palette
    EXPECT_EQ(x_wgl_flip_canvas(a), WGLR_OK);
    EXPECT_EQ(x_wgl_canvas_with_visibles(a), 0);
}

// Creating a canvas with the n-th allocation refused leaves no handle.
TEST_F(WglManager, FailedCanvasCreationLeavesNothing) {
    HANDLE_T h = NULL_HANDLE;
    int32_t r = WGLR_OUT_OF_MEMORY;
    for (long n = 0; n < 200 && r != WGLR_OK; ++n) {
        uint32_t live = handle_lib_live_count();
        int32_t canvases = _i4_alloc_canvas;
        {
            FailAllocs fail(n);
            r = x_wgl_get_canvas(WglEnv::plane[1], &h);
        }
        if (r == WGLR_OK) break;
        EXPECT_EQ(r, WGLR_OUT_OF_MEMORY) << n;
        EXPECT_EQ(handle_lib_live_count(), live) << n;
        EXPECT_EQ(_i4_alloc_canvas, canvases) << n;
    }
    ASSERT_EQ(r, WGLR_OK);
    EXPECT_NE(tvmw::wgl::canvas_of(h), nullptr);
}

// An app thread: registers, then runs what it is given.
struct AppThread {
    HANDLE_T h_thread = NULL_HANDLE;
    HANDLE_T h_app = NULL_HANDLE;
    int32_t i4_reg = -99;
    static std::mutex mu;
    static std::vector<uint32_t> msgs;
    static int32_t nfy(uint32_t ui4_msg, void *, void *) {
        std::lock_guard<std::mutex> g(mu);
        msgs.push_back(ui4_msg);
        return 0;
    }
    void run(const std::function<void()> &fn) {
        OsThreadRunner t([&] {
            (void)x_thread_self(&h_thread);
            fn();
        });
        ASSERT_TRUE(t.join(std::chrono::seconds(10)));
    }
    void reg() {
        run([&] { i4_reg = x_wgl_register(nfy, &h_app); });
    }
};
std::mutex AppThread::mu;
std::vector<uint32_t> AppThread::msgs;

TEST_F(WglManager, AppsRegisterOrderAndLeave) {
    int32_t apps0 = _i4_alloc_app_info, branches0 = _i4_alloc_branch;
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_wgl_register(AppThread::nfy, &h), WGLR_OS_FAILED);  // a host thread
    EXPECT_EQ(x_wgl_register(nullptr, &h), WGLR_INV_ARG);
    AppThread a, b, c;
    HANDLE_T first = NULL_HANDLE;
    int32_t second = 0;
    a.run([&] {
        ASSERT_EQ(x_wgl_register(AppThread::nfy, &first), WGLR_OK);
        second = x_wgl_register(AppThread::nfy, &a.h_app);
    });
    EXPECT_EQ(second, 1);
    EXPECT_EQ(a.h_app, first);
    b.reg();
    c.reg();
    ASSERT_EQ(b.i4_reg, WGLR_OK);
    ASSERT_EQ(c.i4_reg, WGLR_OK);
    EXPECT_EQ(_i4_alloc_app_info, apps0 + 3);
    HANDLE_T h_canvas = NULL_HANDLE, h_shadow = NULL_HANDLE;
    canvases(&h_canvas, &h_shadow);
    Canvas *cv = tvmw::wgl::canvas_of(h_canvas);
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        for (AppThread *t : {&a, &b, &c}) {
            ASSERT_NE(tvmw::wgl::branch_get(tvmw::wgl::app_of_thread(t->h_thread), cv), nullptr);
        }
    }
    ASSERT_EQ(x_wgl_set_app_order(a.h_thread, 1), WGLR_OK);
    ASSERT_EQ(x_wgl_set_app_order(c.h_thread, 2), WGLR_OK);
    ASSERT_EQ(x_wgl_set_active_app(b.h_thread), WGLR_OK);
    EXPECT_EQ(x_wgl_set_app_order(c.h_thread, 3), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_active_app(h_canvas), WGLR_NO_APP);
    uint8_t order = 9;
    ASSERT_EQ(x_wgl_get_app_order(c.h_thread, &order), WGLR_OK);
    EXPECT_EQ(order, 2);
    std::vector<HANDLE_T> bottom_to_top;
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        for (tvmw::wgl::Branch *br = cv->pt_branch_first; br != nullptr; br = br->pt_next) {
            bottom_to_top.push_back(br->pt_app->h_app);
        }
    }
    EXPECT_EQ(bottom_to_top, (std::vector<HANDLE_T>{c.h_app, b.h_app, a.h_app}));
    // The screen size reaches every app on a canvas that follows the screen.
    {
        std::lock_guard<std::mutex> g(AppThread::mu);
        AppThread::msgs.clear();
    }
    ASSERT_EQ(wgl_canvas_plane_change(h_canvas, 1, (1280u << 16) | 720u), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    {
        std::lock_guard<std::mutex> g(AppThread::mu);
        EXPECT_EQ(AppThread::msgs, (std::vector<uint32_t>(3, WGL_MSG_SCREEN_RESIZE)));
    }
    // Leaving: the records go in "wm_thread".
    EXPECT_EQ(x_wgl_unregister(h_canvas), WGLR_INV_HANDLE);
    for (AppThread *t : {&a, &b, &c}) ASSERT_EQ(x_wgl_unregister(t->h_app), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(_i4_alloc_app_info, apps0);
    EXPECT_EQ(_i4_alloc_branch, branches0);
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        EXPECT_EQ(cv->pt_branch_first, nullptr);
    }
}

}  // namespace
