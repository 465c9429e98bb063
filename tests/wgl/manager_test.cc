// test-labels: directfb threads
// The widget manager on the headless display: start-up and its failures,
// the manager thread's merging of queued repaints, apps and their order,
// canvases on planes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/cdb_internal.h"
#include "iom/iom_env.h"
#include "os/os_thread_runner.h"
#include "os/rwl_lib.h"
#include "support/fail_alloc.h"
#include "support/free_claim_rows.h"
#include "support/fresh_process.h"
#include "support/handle_reuse.h"
#include "support/thread_stat.h"
#include "wgl_test_app.h"
#include "wgl/wgl_app.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "x_db.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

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

HANDLE_T g_h_release = NULL_HANDLE;
std::atomic<bool> g_squatter_done{false};
void squatter(void *) {
    (void)x_sema_lock(g_h_release, X_SEMA_OPTION_WAIT);  // released by the test only
    g_squatter_done = true;
}

// A thread holding the manager thread's name: start-up refused, nothing left,
// and it starts once the name is free again (checked by the caller).
void squat_thread_name() {
    ASSERT_EQ(x_sema_create(&g_h_release, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK), OSR_OK);
    HANDLE_T h_thread = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&h_thread, "wm_thread", 8192, 200, squatter, 0, nullptr), OSR_OK);
    uint32_t live = handle_lib_live_count();
    EXPECT_EQ(wgl_init(config()), WGLR_INIT_FAILED);
    EXPECT_EQ(handle_lib_live_count(), live);
    EXPECT_FALSE(queue_exists());
    ASSERT_EQ(x_sema_unlock(g_h_release), OSR_OK);
    for (int i = 0; i < 2000 && !g_squatter_done; ++i) x_thread_delay(5);
    ASSERT_TRUE(g_squatter_done);
    ASSERT_EQ(x_sema_delete(g_h_release), OSR_OK);
}

// The handle table full, or full but for one slot (start-up needs at least a
// queue and a thread): refused, and every handle it took given back.
void fill_handle_table() {
    constexpr HANDLE_TYPE_T kFiller = static_cast<HANDLE_TYPE_T>(0x7F01);
    for (uint32_t k = 0; k < 2; ++k) {
        std::vector<HANDLE_T> fillers;
        HANDLE_T h = NULL_HANDLE;
        while (handle_alloc(kFiller, nullptr, nullptr, nullptr, &h) == HR_OK) fillers.push_back(h);
        ASSERT_GE(fillers.size(), k);
        for (uint32_t i = 0; i < k; ++i) {
            ASSERT_EQ(handle_free(fillers.back(), FALSE), HR_OK);
            fillers.pop_back();
        }
        uint32_t live = handle_lib_live_count();
        EXPECT_EQ(wgl_init(config()), WGLR_INIT_FAILED) << k << " free";
        EXPECT_EQ(handle_lib_live_count(), live) << "handles left by a failed start-up, " << k << " free";
        for (HANDLE_T f : fillers) ASSERT_EQ(handle_free(f, FALSE), HR_OK);
        EXPECT_FALSE(queue_exists()) << k;
    }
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
        squat_thread_name();
        if (::testing::Test::HasFatalFailure()) return;
        fill_handle_table();
        if (::testing::Test::HasFatalFailure()) return;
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
    // At most one is shown (neither while the plane waits to switch).
    EXPECT_LE(pa->b_shown + pb->b_shown, 1);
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
        int32_t canvases = x_wgl_test_counter(&_i4_alloc_canvas);
        {
            FailAllocs fail(n);
            r = x_wgl_get_canvas(WglEnv::plane[1], &h);
        }
        if (r == WGLR_OK) break;
        EXPECT_EQ(r, WGLR_OUT_OF_MEMORY) << n;
        EXPECT_EQ(handle_lib_live_count(), live) << n;
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_canvas), canvases) << n;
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
        ASSERT_TRUE(t.join_ended(std::chrono::seconds(10)));
    }
    void reg() {
        run([&] { i4_reg = x_wgl_register(nfy, &h_app); });
    }
};
std::mutex AppThread::mu;
std::vector<uint32_t> AppThread::msgs;

// A widget type for the tree's tests: it logs its slots and messages, and
// can fail its create slot or message 268, or hold its instance lock.
struct TestType {
    static std::mutex mu;
    static std::vector<std::pair<HANDLE_T, uint32_t>> log;
    static std::atomic<int32_t> create_result;
    static std::atomic<int32_t> msg_create_result;
    static std::atomic<int> destroyed;
    static int32_t create(void **ppv, const WGL_CREATE_INFO_T *pt_info) {
        if (create_result.load() < 0) return create_result.load();
        *ppv = x_mem_alloc(16);
        EXPECT_NE(pt_info->h_canvas, NULL_HANDLE);
        return *ppv != nullptr ? 0 : WGLR_OUT_OF_MEMORY;
    }
    static int32_t destroy(void *pv) {
        x_mem_free(pv);
        ++destroyed;
        return 0;
    }
    static int32_t proc(HANDLE_T h, uint32_t ui4_msg, void *, void *) {
        {
            std::lock_guard<std::mutex> g(mu);
            log.emplace_back(h, ui4_msg);
        }
        if (ui4_msg == WGL_MSG_CREATE) return msg_create_result.load();
        return 0;
    }
    static std::vector<uint32_t> msgs_of(HANDLE_T h) {
        std::lock_guard<std::mutex> g(mu);
        std::vector<uint32_t> v;
        for (auto &e : log) {
            if (e.first == h) v.push_back(e.second);
        }
        return v;
    }
    static void clear() {
        std::lock_guard<std::mutex> g(mu);
        log.clear();
    }
    static void ensure_registered() {
        static const WGL_WIDGET_INTF_T intf{create, destroy, proc, WGL_INTF_FLAG_FOCUSABLE};
        const WGL_WIDGET_INTF_T *p = nullptr;
        if (wgl_query_comp_intf(WGL_WIDGET_TYPE_FRAME, &p) != WGLR_OK) {
            ASSERT_EQ(wgl_register_comp_intf(WGL_WIDGET_TYPE_FRAME, &intf), WGLR_OK);
        }
    }
};
std::mutex TestType::mu;
std::vector<std::pair<HANDLE_T, uint32_t>> TestType::log;
std::atomic<int32_t> TestType::create_result{0};
std::atomic<int32_t> TestType::msg_create_result{0};
std::atomic<int> TestType::destroyed{0};

// An app thread that lives for a test: runs what it is given, one at a time.
class AppWorker {
public:
    AppWorker() {
        static std::atomic<unsigned> serial{0};
        std::snprintf(name_, sizeof name_, "wapp%u", serial.fetch_add(1));
        AppWorker *self = this;
        EXPECT_EQ(x_thread_create(&h_thread, name_, 32768, 128, entry, sizeof self, &self), OSR_OK);
        run([] {});
    }
    ~AppWorker() {
        std::unique_lock<std::mutex> lk(mu_);
        stop_ = true;
        cv_.notify_all();
        EXPECT_TRUE(cv_.wait_for(lk, std::chrono::seconds(10), [&] { return exited_; }));
        lk.unlock();
        // The thread's handle goes when it has ended: later counts of live
        // handles must not see it go.
        EXPECT_TRUE(wait_until([&] { return tvmw::test::thread_gone(h_thread, name_); }));
    }
    void run(const std::function<void()> &fn) {
        std::unique_lock<std::mutex> lk(mu_);
        task_ = &fn;
        cv_.notify_all();
        ASSERT_TRUE(cv_.wait_for(lk, std::chrono::seconds(60), [&] { return task_ == nullptr; })) << "app thread hung";
    }
    void reg() {
        run([&] { i4_reg = x_wgl_register(AppThread::nfy, &h_app); });
    }
    HANDLE_T h_thread = NULL_HANDLE;
    HANDLE_T h_app = NULL_HANDLE;
    int32_t i4_reg = -99;

private:
    static void entry(void *pv) {
        AppWorker *self = *static_cast<AppWorker **>(pv);
        std::unique_lock<std::mutex> lk(self->mu_);
        for (;;) {
            self->cv_.wait(lk, [&] { return self->task_ != nullptr || self->stop_; });
            if (self->task_ != nullptr) {
                const std::function<void()> *fn = self->task_;
                lk.unlock();
                (*fn)();
                lk.lock();
                self->task_ = nullptr;
                self->cv_.notify_all();
                continue;
            }
            self->exited_ = true;
            self->cv_.notify_all();
            return;
        }
    }
    char name_[THREAD_NAME_LEN + 1] = {};
    std::mutex mu_;
    std::condition_variable cv_;
    const std::function<void()> *task_ = nullptr;
    bool stop_ = false;
    bool exited_ = false;
};

TEST_F(WglManager, AppsRegisterOrderAndLeave) {
    int32_t apps0 = x_wgl_test_counter(&_i4_alloc_app_info), branches0 = x_wgl_test_counter(&_i4_alloc_branch);
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_wgl_register(AppThread::nfy, &h), WGLR_OS_FAILED);  // a host thread
    EXPECT_EQ(x_wgl_register(nullptr, &h), WGLR_INV_ARG);
    // Threads that live on: a thread's app goes when the thread ends.
    AppWorker a, b, c;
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
    EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_app_info), apps0 + 3);
    HANDLE_T h_canvas = NULL_HANDLE, h_shadow = NULL_HANDLE;
    canvases(&h_canvas, &h_shadow);
    Canvas *cv = tvmw::wgl::canvas_of(h_canvas);
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        for (AppWorker *t : {&a, &b, &c}) {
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
    for (AppWorker *t : {&a, &b, &c}) ASSERT_EQ(x_wgl_unregister(t->h_app), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_app_info), apps0);
    EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_branch), branches0);
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        EXPECT_EQ(cv->pt_branch_first, nullptr);
    }
}

// One app on plane 0's primary canvas; all counters back at the end.
class WglTree : public WglManager {
protected:
    void SetUp() override {
        WglManager::SetUp();
        TestType::ensure_registered();
        TestType::clear();
        TestType::create_result = 0;
        TestType::msg_create_result = 0;
        HANDLE_T shadow = NULL_HANDLE;
        canvases(&canvas_, &shadow);
        widgets0_ = x_wgl_test_counter(&_i4_alloc_widget);
        branches0_ = x_wgl_test_counter(&_i4_alloc_branch);
        apps0_ = x_wgl_test_counter(&_i4_alloc_app_info);
        live0_ = handle_lib_live_count();
        app_.reg();
        ASSERT_EQ(app_.i4_reg, WGLR_OK);
    }
    void TearDown() override {
        app_.run([&] { EXPECT_EQ(x_wgl_destroy_app_widget(), WGLR_OK); });
        ASSERT_EQ(x_wgl_unregister(app_.h_app), WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_widget), widgets0_);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_branch), branches0_);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_app_info), apps0_);
        EXPECT_EQ(handle_lib_live_count(), live0_);
        WglManager::TearDown();
    }
    HANDLE_T make(HANDLE_T h_parent, GL_RECT_T r = {10, 10, 110, 60}, WGL_WIDGET_PROC_T pf = TestType::proc,
                  int32_t *pi4_ret = nullptr) {
        HANDLE_T h = NULL_HANDLE;
        int32_t ret = -99;
        app_.run(
            [&] { ret = x_wgl_create_widget(h_parent, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, pf, 255, 0, nullptr, &h); });
        if (pi4_ret != nullptr) {
            *pi4_ret = ret;
        } else {
            EXPECT_EQ(ret, WGLR_OK);
        }
        return h;
    }
    void cycle_widgets();
    AppWorker app_;
    HANDLE_T canvas_ = NULL_HANDLE;
    int32_t widgets0_ = 0, branches0_ = 0, apps0_ = 0;
    uint32_t live0_ = 0;
};

TEST_F(WglTree, CreationFailuresLeaveNothing) {
    HANDLE_T top = make(canvas_, {0, 0, 100, 100}, nullptr);
    ASSERT_NE(top, NULL_HANDLE);
    WGL_WIDGET_PROC_T pf = nullptr;
    ASSERT_EQ(x_wgl_get_widget_proc(top, &pf), WGLR_OK);
    EXPECT_EQ(pf, TestType::proc);  // the type's default procedure
    uint32_t state = 0;
    ASSERT_EQ(x_wgl_get_state(top, &state), WGLR_OK);
    EXPECT_EQ(state, 1u);  // enabled, hidden
    EXPECT_EQ(TestType::msgs_of(top), std::vector<uint32_t>{WGL_MSG_CREATE});
    struct Case {
        const char *name;
        HANDLE_TYPE_T e_type;
        int32_t i4_slot, i4_msg, i4_want;
    } const cases[] = {
        {"unregistered type", WGL_WIDGET_TYPE_SBTL, 0, 0, WGLR_INV_ARG},  // no test registers it
        {"create slot fails", WGL_WIDGET_TYPE_FRAME, WGLR_INV_STYLE, 0, WGLR_INV_STYLE},
        {"message 268 fails", WGL_WIDGET_TYPE_FRAME, 0, WGLR_OUT_OF_MEMORY, WGLR_OUT_OF_MEMORY},
    };
    HANDLE_T h_shadow = NULL_HANDLE, h_primary = NULL_HANDLE;
    canvases(&h_primary, &h_shadow);
    for (const Case &c : cases) {
        TestType::create_result = c.i4_slot;
        TestType::msg_create_result = c.i4_msg;
        int32_t branches = x_wgl_test_counter(&_i4_alloc_branch);
        int32_t ret = 0;
        GL_RECT_T r{0, 0, 10, 10};
        HANDLE_T h = NULL_HANDLE;
        // On the shadow canvas the app has no branch yet: a failure removes it.
        app_.run([&] { ret = x_wgl_create_widget(h_shadow, c.e_type, 1, 1, &r, nullptr, 255, 0, nullptr, &h); });
        EXPECT_EQ(ret, c.i4_want) << c.name;
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        if (c.i4_msg == 0) {
            EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_branch), branches) << c.name;
        }
    }
    TestType::create_result = 0;
    TestType::msg_create_result = 0;
    GL_RECT_T r{0, 0, 10, 10};
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, nullptr, 255, 0, nullptr, &h),
              WGLR_OS_FAILED);  // a host thread
    int32_t ret = 0;
    app_.run([&] {
        ret = x_wgl_create_widget(WglEnv::plane[0], WGL_WIDGET_TYPE_FRAME, 1, 1, &r, nullptr, 255, 0, nullptr, &h);
    });
    EXPECT_EQ(ret, WGLR_INV_HANDLE);
    app_.run([&] {
        ret = x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_FRAME, 1, 1, nullptr, nullptr, 255, 0, nullptr, &h);
    });
    EXPECT_EQ(ret, WGLR_INV_ARG);
}

TEST_F(WglTree, GeometryVisibilityAndEnable) {
    HANDLE_T top = make(canvas_, {100, 100, 300, 200});
    HANDLE_T child = make(top, {-10, 5, 40, 25});
    HANDLE_T parent = NULL_HANDLE;
    ASSERT_EQ(x_wgl_get_parent(child, &parent), WGLR_OK);
    EXPECT_EQ(parent, top);
    GL_RECT_T r{};
    ASSERT_EQ(x_wgl_get_coords(child, 2, &r), WGLR_OK);
    EXPECT_EQ(r.i4_left, 90);
    EXPECT_EQ(r.i4_top, 105);
    ASSERT_EQ(x_wgl_get_coords(child, 0, &r), WGLR_OK);
    EXPECT_EQ(r.i4_right, 50);
    EXPECT_EQ(x_wgl_get_coords(child, 3, &r), WGLR_INV_ARG);
    // Moving to the same rectangle sends nothing; a move and a resize send
    // 263 (negative left packed without overflow) then 264.
    TestType::clear();
    GL_RECT_T same{-10, 5, 40, 25}, moved{-20, 5, 40, 30};
    ASSERT_EQ(x_wgl_move(child, &same, 1), WGLR_OK);
    EXPECT_TRUE(TestType::msgs_of(child).empty());
    ASSERT_EQ(x_wgl_move(child, &moved, 0), WGLR_OK);
    EXPECT_EQ(TestType::msgs_of(child), (std::vector<uint32_t>{WGL_MSG_MOVE, WGL_MSG_SIZE}));
    GL_RECT_T empty{5, 5, 5, 9};
    EXPECT_EQ(x_wgl_move(child, &empty, 0), WGLR_INV_ARG);
    // Showing a child of a hidden parent paints nothing.
    {
        std::lock_guard<std::mutex> g(mu_);
        paints_.clear();
    }
    ASSERT_EQ(x_wgl_show(child, 0), WGLR_OK);
    EXPECT_TRUE(paints().empty());
    uint8_t vis = 9;
    ASSERT_EQ(x_wgl_get_visibility(child, &vis), WGLR_OK);
    EXPECT_EQ(vis, 0);
    ASSERT_EQ(x_wgl_show(top, 1), WGLR_OK);  // with all descendants: painted at once
    ASSERT_EQ(paints().size(), 1u);
    EXPECT_EQ(paints()[0].t_rect.i4_left, 100);
    ASSERT_EQ(x_wgl_get_visibility(child, &vis), WGLR_OK);
    EXPECT_EQ(vis, 1);
    // The focus widget cannot be disabled, and gets no message 265.
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        tvmw::wgl::app_of_thread(app_.h_thread)->pt_focus = tvmw::wgl::live_widget_of(child);
    }
    TestType::clear();
    EXPECT_EQ(x_wgl_enable(child, 0), WGLR_NOT_ALLOWED);
    EXPECT_TRUE(TestType::msgs_of(child).empty());
    ASSERT_EQ(x_wgl_enable(top, 0), WGLR_OK);
    EXPECT_EQ(TestType::msgs_of(top), std::vector<uint32_t>{WGL_MSG_ENABLE});
    // Destroying the focused child makes its parent the focus widget.
    ASSERT_EQ(x_wgl_destroy_widget(child), WGLR_OK);
    EXPECT_EQ(x_wgl_show(child, 0), WGLR_INV_HANDLE);  // being destroyed
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(TestType::msgs_of(child), std::vector<uint32_t>{WGL_MSG_DESTROY});
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        tvmw::wgl::App *a = tvmw::wgl::app_of_thread(app_.h_thread);
        EXPECT_EQ(a->pt_focus, tvmw::wgl::live_widget_of(top));
        a->pt_focus = nullptr;
    }
}

TEST_F(WglTree, SiblingOrder) {
    HANDLE_T top = make(canvas_);
    HANDLE_T k[3];
    for (HANDLE_T &h : k) h = make(top);
    // New widgets enter at the bottom: k2, k1, k0 from bottom to top.
    auto order = [&] {
        HANDLE_T out[3] = {};
        uint32_t n = 3;
        EXPECT_EQ(x_wgl_get_children_order(top, out, &n), WGLR_OK);
        return std::vector<HANDLE_T>(out, out + n);
    };
    EXPECT_EQ(order(), (std::vector<HANDLE_T>{k[2], k[1], k[0]}));
    HANDLE_T two[2];
    uint32_t n = 2;
    EXPECT_EQ(x_wgl_get_children_order(top, two, &n), WGLR_BUF_TOO_SMALL);
    struct Case {
        const char *name;
        std::vector<HANDLE_T> set;
        int32_t want;
    } const cases[] = {
        {"duplicate", {k[0], k[0], k[1]}, WGLR_INV_ARG},
        {"foreign", {k[0], k[1], top}, WGLR_INV_HANDLE},
        {"short", {k[0], k[1]}, WGLR_INV_ARG},
        {"permutation", {k[0], k[1], k[2]}, WGLR_OK},
    };
    for (const Case &c : cases) {
        std::vector<HANDLE_T> before = order();
        EXPECT_EQ(x_wgl_set_children_order(top, c.set.data(), static_cast<uint32_t>(c.set.size())), c.want) << c.name;
        EXPECT_EQ(order(), c.want == WGLR_OK ? c.set : before) << c.name;
    }
    struct Ins {
        HANDLE_T w, ref;
        uint8_t type;
        std::vector<HANDLE_T> want;
    } const ins[] = {
        {k[0], NULL_HANDLE, 2, {k[1], k[2], k[0]}}, {k[0], NULL_HANDLE, 3, {k[0], k[1], k[2]}},
        {k[2], k[0], 1, {k[2], k[0], k[1]}},        {k[2], k[1], 0, {k[0], k[1], k[2]}},
        {k[0], NULL_HANDLE, 0, {k[1], k[0], k[2]}}, {k[2], NULL_HANDLE, 1, {k[1], k[2], k[0]}},
    };
    for (const Ins &c : ins) {
        ASSERT_EQ(x_wgl_insert(c.w, c.ref, c.type, 0), WGLR_OK);
        EXPECT_EQ(order(), c.want);
    }
    EXPECT_EQ(x_wgl_insert(k[0], k[0], 0, 0), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_insert(k[0], k[1], 2, 0), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_insert(k[0], top, 0, 0), WGLR_INV_HANDLE);
}

// The procedure holds the instance lock while the widget is destroyed:
// "wm_thread" waits for it, and the destroy slot runs after the release.
TEST_F(WglTree, DestroyWaitsForTheInstanceHolder) {
    HANDLE_T w = make(canvas_);
    int destroyed0 = TestType::destroyed.load();
    app_.run([&] {
        void *pv = nullptr;
        ASSERT_EQ(wgl_get_instance(w, &pv), WGLR_OK);
        ASSERT_EQ(x_wgl_destroy_widget(w), WGLR_OK);
        EXPECT_TRUE(holds_for([&] { return TestType::destroyed.load() == destroyed0; }, std::chrono::milliseconds(50)));
        EXPECT_EQ(wgl_release_instance(w, pv), WGLR_INV_HANDLE);  // marked, yet released
    });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(TestType::destroyed.load(), destroyed0 + 1);
}

// Creation with the n-th allocation refused, for every n until it succeeds:
// each failure leaves no widget, branch or handle (the animation record's
// failure after linking included).
TEST_F(WglTree, FailedCreationAtEachAllocation) {
    HANDLE_T h_primary = NULL_HANDLE, h_shadow = NULL_HANDLE;
    canvases(&h_primary, &h_shadow);
    int32_t r = WGLR_OUT_OF_MEMORY;
    HANDLE_T h = NULL_HANDLE;
    for (long n = 0; n < 50 && r != WGLR_OK; ++n) {
        int32_t widgets = x_wgl_test_counter(&_i4_alloc_widget), branches = x_wgl_test_counter(&_i4_alloc_branch);
        uint32_t live = handle_lib_live_count();
        app_.run([&] {
            GL_RECT_T rc{0, 0, 10, 10};
            FailAllocs fail(n);
            r = x_wgl_create_widget(h_shadow, WGL_WIDGET_TYPE_FRAME, 1, 1, &rc, nullptr, 255, 0, nullptr, &h);
        });
        if (r == WGLR_OK) break;
        EXPECT_EQ(r, WGLR_OUT_OF_MEMORY) << n;
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_widget), widgets) << n;
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_branch), branches) << n;
        EXPECT_EQ(handle_lib_live_count(), live) << n;
    }
    ASSERT_EQ(r, WGLR_OK);
}

// With the manager's queue full, a destruction gives up after its retries
// and takes its marks back: the widget stays usable.
TEST_F(WglTree, DestroyWithAFullQueueLeavesTheWidgetAlive) {
    HANDLE_T top = make(canvas_);
    HANDLE_T child = make(top);
    ASSERT_EQ(x_wgl_set_visibility(child, 2), WGLR_OK);
    ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
    tvmw::wgl::WmMsg m{};
    m.ui4_kind = tvmw::wgl::kWmRepaint;
    m.pt_canvas = tvmw::wgl::canvas_of(canvas_);
    m.t_rect = GL_RECT_T{0, 0, 1, 1};
    while (tvmw::wgl::wm_post(m) == OSR_OK) {}
    EXPECT_EQ(x_wgl_destroy_widget(top), WGLR_OS_FAILED);
    EXPECT_EQ(x_wgl_set_visibility(top, 0), WGLR_OK);
    EXPECT_EQ(x_wgl_set_visibility(child, 0), WGLR_OK);
    ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
}

// The test kit as a host's test uses it.
TEST_F(WglTree, TestKit) {
    static bool registered = false;
    if (!registered) {
        ASSERT_EQ(x_wgl_test_register_type(WGL_WIDGET_TYPE_ICON), WGLR_OK);
    }
    registered = true;
    WGL_TEST_SNAPSHOT_T snap;
    x_wgl_test_snapshot(&snap);
    x_wgl_test_msgs_clear();
    x_wgl_test_paints_start();
    HANDLE_T h = NULL_HANDLE;
    app_.run([&] {
        GL_RECT_T r{5, 5, 25, 25};
        ASSERT_EQ(x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_ICON, 513, 1, &r, nullptr, 255, 0, nullptr, &h),
                  WGLR_OK);
    });
    EXPECT_EQ(x_wgl_test_leaks(&snap), 3u);  // bytes, branches and widgets
    {
        // A graphics object kept is a fourth difference, gone once freed.
        GL_SURFACE_DESC_T d = {4, 4, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        HANDLE_T s = NULL_HANDLE;
        ASSERT_EQ(x_gl_surface_create(&d, &s), GLR_OK);
        EXPECT_EQ(x_wgl_test_leaks(&snap), 4u);
        ASSERT_EQ(x_gl_obj_free(s), GLR_OK);
        EXPECT_EQ(x_wgl_test_leaks(&snap), 3u);
    }
    ASSERT_EQ(x_wgl_show(h, 0), WGLR_OK);
    WGL_TEST_PAINT_T p[4];
    ASSERT_EQ(x_wgl_test_paints_get(p, 4), 1u);
    EXPECT_EQ(p[0].t_region.i4_left, 5);
    EXPECT_EQ(p[0].b_direct, TRUE);
    ASSERT_EQ(x_wgl_test_wm_pause(), WGLR_OK);
    ASSERT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
    ASSERT_EQ(x_wgl_test_wm_resume(), WGLR_OK);
    ASSERT_EQ(x_wgl_test_wm_sync(10000), WGLR_OK);
    uint32_t msgs[4] = {};
    ASSERT_EQ(x_wgl_test_msgs(h, msgs, 4), 3u);
    EXPECT_EQ(msgs[0], WGL_MSG_CREATE);
    EXPECT_EQ(msgs[1], WGL_MSG_PAINT);
    EXPECT_EQ(msgs[2], WGL_MSG_DESTROY);
    ASSERT_EQ(x_wgl_test_paints_get(p, 4), 2u);  // the destroyed widget's area, queued
    EXPECT_EQ(p[1].b_direct, FALSE);
    x_wgl_test_paints_stop();
    EXPECT_EQ(x_wgl_test_resize(canvas_, 1280, 720), WGLR_OK);
    EXPECT_EQ(x_wgl_test_key(0x3F000, 2), 0);
    EXPECT_EQ(x_wgl_test_checker_faults(), wgl_lock_check_faults());
    uint32_t t0 = x_os_get_sys_tick();  // our tests tick by hand: no other ticker
    x_wgl_test_ticks(7);
    EXPECT_EQ(x_os_get_sys_tick(), t0 + 7);
}

// A widget whose destruction is queued when its app's widgets all go: the
// list is destroyed once, as a whole (ASan: nothing freed twice).
TEST_F(WglTree, QueuedDestroyThenAllOfTheApp) {
    HANDLE_T a = make(canvas_), b = make(canvas_);
    make(a);
    ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
    ASSERT_EQ(x_wgl_destroy_widget(a), WGLR_OK);
    app_.run([&] { EXPECT_EQ(x_wgl_destroy_app_widget(), WGLR_OK); });
    EXPECT_EQ(x_wgl_show(b, 0), WGLR_INV_HANDLE);
    ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_widget), widgets0_);
}

TEST_F(WglTree, ManyCreateDestroyCycles) {
    for (int32_t reuse : {0, 1}) {
        SCOPED_TRACE(reuse ? "reuse at once" : "rotating handles");
        handle_lib_set_reuse_at_once(reuse);
        cycle_widgets();
        tvmw::test::back_to_the_runs_handle_mode();
    }
}

void WglTree::cycle_widgets() {
    // 10^4 in all (10^3 in the 32-bit runs under qemu), half in each handle mode.
    constexpr int cycles = sizeof(void *) == 4 ? 500 : 5000;
    // In batches that the manager's queue holds, each waited out: a destroy
    // finds the queue full when the manager thread has not come round for
    // 100 ms, which a loaded machine gives it, and is then refused (-9).
    constexpr int kBatch = 16;
    for (int from = 0; from < cycles; from += kBatch) {
        app_.run([&] {
            for (int i = from; i < from + kBatch && i < cycles; ++i) {
                GL_RECT_T r{0, 0, 10, 10};
                HANDLE_T h = NULL_HANDLE, c = NULL_HANDLE;
                ASSERT_EQ(x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, nullptr, 255, 0, nullptr, &h),
                          WGLR_OK);
                ASSERT_EQ(x_wgl_create_widget(h, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, nullptr, 255, 0, nullptr, &c),
                          WGLR_OK);
                ASSERT_EQ(x_wgl_destroy_widget_ex(h, static_cast<uint8_t>(i & 1)), WGLR_OK) << "cycle " << i;
            }
        });
        ASSERT_EQ(wgl_wm_sync(30000), WGLR_OK);
        if (HasFailure()) return;
    }
    EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_widget), widgets0_);
}

// Paints: a procedure that records (widget, state) and fills all it may
// with a colour made from its handle; the front surface read back.
struct Painter {
    static std::mutex mu;
    static std::vector<std::pair<HANDLE_T, uint16_t>> log;
    static uint32_t colour(HANDLE_T h) { return 0xFF000000u | ((static_cast<uint32_t>(h) * 2654435761u) & 0xFFFFFF); }
    static int32_t proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
        if (ui4_msg != WGL_MSG_PAINT) return 0;
        {
            std::lock_guard<std::mutex> g(mu);
            log.emplace_back(h, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pv2)));
        }
        HANDLE_T gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(pv1));
        uint32_t c = colour(h);
        GL_COLOR_T clr{};
        clr.a = static_cast<uint8_t>(c >> 24);
        clr.u1.r = static_cast<uint8_t>(c >> 16);
        clr.u2.g = static_cast<uint8_t>(c >> 8);
        clr.u3.b = static_cast<uint8_t>(c);
        GL_RECT_T all{-100000, -100000, 100000, 100000};
        EXPECT_EQ(x_gl_set_color(gc, &clr), GLR_OK);
        EXPECT_EQ(x_gl_fill_rect(gc, &all), GLR_OK);
        return 0;
    }
    static std::vector<HANDLE_T> order() {
        std::lock_guard<std::mutex> g(mu);
        std::vector<HANDLE_T> v;
        for (auto &e : log) v.push_back(e.first);
        return v;
    }
    static void clear() {
        std::lock_guard<std::mutex> g(mu);
        log.clear();
    }
};
std::mutex Painter::mu;
std::vector<std::pair<HANDLE_T, uint16_t>> Painter::log;

class WglPaint : public WglTree {
protected:
    HANDLE_T widget(HANDLE_T h_parent, GL_RECT_T r, uint8_t ui1_alpha = 255) {
        HANDLE_T h = NULL_HANDLE;
        app_.run([&] {
            EXPECT_EQ(x_wgl_create_widget(h_parent, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, Painter::proc, ui1_alpha, 0,
                                          nullptr, &h),
                      WGLR_OK);
        });
        return h;
    }
    // A pixel of the canvas's front surface.
    uint32_t pixel(int32_t x, int32_t y) {
        Canvas *c = tvmw::wgl::canvas_of(canvas_);
        return x_wgl_test_pixel(c->h_surf_front, x, y);
    }
    uint32_t canvas_colour() {
        Canvas *c = tvmw::wgl::canvas_of(canvas_);
        return (static_cast<uint32_t>(c->t_clr.a) << 24) | (static_cast<uint32_t>(c->t_clr.u1.r) << 16) |
               (static_cast<uint32_t>(c->t_clr.u2.g) << 8) | c->t_clr.u3.b;
    }
};

TEST_F(WglPaint, BottomUpWithStatesAndPixels) {
    // New widgets enter at the bottom.
    HANDLE_T b = widget(canvas_, {250, 150, 400, 250});
    HANDLE_T a = widget(canvas_, {100, 100, 300, 200});
    HANDLE_T a1 = widget(a, {10, 10, 60, 60});
    HANDLE_T ghost = widget(a, {100, 10, 150, 60}, 0);  // alpha 0: not painted, its child is
    HANDLE_T g1 = widget(ghost, {5, 5, 20, 20});
    ASSERT_EQ(x_wgl_show(a, 1), WGLR_OK);
    ASSERT_EQ(x_wgl_show(b, 0), WGLR_OK);
    ASSERT_EQ(x_wgl_enable(a1, 0), WGLR_OK);
    Painter::clear();
    GL_RECT_T all{0, 0, 500, 300};
    ASSERT_EQ(x_wgl_repaint(canvas_, &all, TRUE), WGLR_OK);
    EXPECT_EQ(Painter::order(), (std::vector<HANDLE_T>{a, g1, a1, b}));
    {
        std::lock_guard<std::mutex> g(Painter::mu);
        ASSERT_EQ(Painter::log.size(), 4u);
        for (auto &e : Painter::log) EXPECT_NE(e.second & WGL_STATE_VISIBLE, 0) << e.first;
        EXPECT_EQ(Painter::log[2].second & WGL_STATE_ENABLED, 0);  // its own state, under its parent's
        EXPECT_NE(Painter::log[0].second & WGL_STATE_ENABLED, 0);
    }
    struct Px {
        int32_t x, y;
        HANDLE_T h;  // NULL_HANDLE: the canvas colour
    } const px[] = {{105, 105, a}, {120, 120, a1}, {260, 160, b},  {350, 240, b}, {50, 50, NULL_HANDLE},
                    {299, 199, b}, {240, 150, a},  {207, 117, g1}, {299, 101, a}, {400, 250, NULL_HANDLE}};
    for (const Px &p : px) {
        EXPECT_EQ(pixel(p.x, p.y), p.h != NULL_HANDLE ? Painter::colour(p.h) : canvas_colour()) << p.x << "," << p.y;
    }
    // A repaint of a part of a widget paints what touches it, clipped.
    Painter::clear();
    GL_RECT_T part{0, 0, 20, 20};
    ASSERT_EQ(x_wgl_repaint(b, &part, TRUE), WGLR_OK);
    EXPECT_EQ(Painter::order(), (std::vector<HANDLE_T>{a, b}));
    // Hiding clears the area at the next repaint; a widget never shown
    // repaints nothing.
    ASSERT_EQ(x_wgl_set_visibility(b, 2), WGLR_OK);
    Painter::clear();
    ASSERT_EQ(x_wgl_repaint(b, nullptr, TRUE), WGLR_OK);
    EXPECT_EQ(Painter::order(), std::vector<HANDLE_T>{a});
    EXPECT_EQ(pixel(350, 240), canvas_colour());
    EXPECT_EQ(pixel(260, 160), Painter::colour(a));
    HANDLE_T never = widget(canvas_, {0, 0, 10, 10});
    {
        std::lock_guard<std::mutex> g(mu_);
        paints_.clear();
    }
    EXPECT_EQ(x_wgl_repaint(never, nullptr, TRUE), WGLR_OK);
    EXPECT_TRUE(paints().empty());
}

TEST_F(WglPaint, RepaintArguments) {
    HANDLE_T a = widget(canvas_, {100, 100, 300, 200});
    HANDLE_T child = widget(a, {150, 50, 300, 150});  // reaches past its parent
    ASSERT_EQ(x_wgl_show(a, 1), WGLR_OK);
    struct Case {
        const char *name;
        HANDLE_T h;
        bool b_rect;
        GL_RECT_T r;
        int32_t ret;
        GL_RECT_T painted;
    } const cases[] = {
        {"empty rectangle", a, true, {5, 5, 5, 9}, WGLR_INV_ARG, {}},
        {"upside down", a, true, {5, 9, 6, 5}, WGLR_INV_ARG, {}},
        {"whole widget", a, false, {}, WGLR_OK, {100, 100, 300, 200}},
        {"child clipped by its parent", child, false, {}, WGLR_OK, {250, 150, 300, 200}},
        {"outside the parent", child, true, {60, 60, 100, 100}, WGLR_INV_ARG, {}},
        {"canvas clipped", canvas_, true, {-10, -10, 20, 30}, WGLR_OK, {0, 0, 20, 30}},
        {"canvas outside", canvas_, true, {5000, 0, 5010, 10}, WGLR_INV_ARG, {}},
        {"not a widget", app_.h_thread, false, {}, WGLR_INV_HANDLE, {}},
    };
    for (const Case &c : cases) {
        {
            std::lock_guard<std::mutex> g(mu_);
            paints_.clear();
        }
        EXPECT_EQ(x_wgl_repaint(c.h, c.b_rect ? &c.r : nullptr, TRUE), c.ret) << c.name;
        std::vector<Paint> want;
        if (c.ret == WGLR_OK) want.push_back(Paint{canvas_, c.painted});
        EXPECT_EQ(paints(), want) << c.name;
    }
    // Queued: "wm_thread" paints it.
    {
        std::lock_guard<std::mutex> g(mu_);
        paints_.clear();
    }
    ASSERT_EQ(x_wgl_repaint(a, nullptr, FALSE), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(paints(), (std::vector<Paint>{{canvas_, {100, 100, 300, 200}}}));
}

// A semi-transparent widget is composed over what lies below with its alpha.
TEST_F(WglPaint, SemiTransparentWidgetsAreComposed) {
    HANDLE_T half = widget(canvas_, {350, 10, 450, 60}, 128);
    HANDLE_T under = widget(canvas_, {300, 0, 500, 100});
    ASSERT_EQ(x_wgl_show(under, 0), WGLR_OK);
    ASSERT_EQ(x_wgl_show(half, 0), WGLR_OK);
    Painter::clear();
    ASSERT_EQ(x_wgl_repaint(canvas_, nullptr, TRUE), WGLR_OK);
    EXPECT_EQ(Painter::order(), (std::vector<HANDLE_T>{under, half}));
    uint32_t x = Painter::colour(half), y = Painter::colour(under), got = pixel(400, 30);
    for (int sh : {0, 8, 16}) {
        int want = (static_cast<int>((x >> sh) & 0xFF) * 128 + static_cast<int>((y >> sh) & 0xFF) * 127) / 255;
        EXPECT_NEAR(static_cast<int>((got >> sh) & 0xFF), want, 2) << sh;
    }
    EXPECT_EQ(pixel(320, 30), y);
}

// With room for four floating widgets, six in one region: the first four
// collected are painted, after every other widget.
TEST_F(WglPaint, FloatingWidgetsLastAndBounded) {
    HANDLE_T top = widget(canvas_, {150, 50, 200, 100});
    std::vector<HANDLE_T> f(6);
    for (int i = 5; i >= 0; --i) f[i] = widget(canvas_, {10 * i, 0, 10 * i + 10, 10});
    HANDLE_T base = widget(canvas_, {0, 0, 200, 100});
    ASSERT_EQ(x_wgl_show(base, 0), WGLR_OK);
    ASSERT_EQ(x_wgl_show(top, 0), WGLR_OK);
    for (HANDLE_T h : f) {
        ASSERT_EQ(x_wgl_float(h, 1, 0), WGLR_OK);
        ASSERT_EQ(x_wgl_show(h, 0), WGLR_OK);
    }
    Painter::clear();
    ASSERT_EQ(x_wgl_repaint(base, nullptr, TRUE), WGLR_OK);
    EXPECT_EQ(Painter::order(), (std::vector<HANDLE_T>{base, top, f[0], f[1], f[2], f[3]}));
}

// The primary loses its last visible widget: both canvases stop being
// shown, and at the tick the block time rounds to the shadow is painted
// whole and shown; a widget shown again within the block time keeps the
// primary.
TEST_F(WglPaint, ShadowAfterTheBlockTime) {
    Canvas *p = tvmw::wgl::canvas_of(canvas_);
    ASSERT_NE(p->pt_shadow, nullptr);
    Canvas *s = p->pt_shadow;
    auto shown = [&](Canvas *c) {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        return c->b_shown != 0;
    };
    HANDLE_T a = widget(canvas_, {0, 0, 50, 50});
    ASSERT_EQ(x_wgl_show(a, 0), WGLR_OK);
    ASSERT_TRUE(shown(p));
    const uint32_t ticks =
        (tvmw::wgl::g_mgr.ui4_block_ms.load() + x_os_get_sys_tick_period() - 1) / x_os_get_sys_tick_period();
    for (bool b_show_again : {true, false}) {
        SCOPED_TRACE(b_show_again ? "shown again within the block time" : "the shadow appears");
        ASSERT_EQ(x_wgl_show(a, 2), WGLR_OK);
        EXPECT_FALSE(shown(p));
        EXPECT_FALSE(shown(s));
        for (uint32_t i = 0; i + 1 < ticks; ++i) x_os_drv_tick();
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_FALSE(shown(s));
        if (b_show_again) {
            ASSERT_EQ(x_wgl_show(a, 0), WGLR_OK);
            for (int i = 0; i < 3; ++i) x_os_drv_tick();  // the stopped timer stays quiet
            ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
            EXPECT_TRUE(shown(p));
            EXPECT_FALSE(shown(s));
            continue;
        }
        x_os_drv_tick();
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_TRUE(shown(s));
        EXPECT_FALSE(shown(p));
        ASSERT_EQ(x_wgl_show(a, 0), WGLR_OK);  // back to the primary at once
        EXPECT_TRUE(shown(p));
        EXPECT_FALSE(shown(s));
    }
}

// ---- Apps and widgets that go while a paint runs, and threads that end.

// A procedure that, in the paint it is armed for, fills "wm_msg_q" with
// queued repaints and then removes its app (or the app's widgets), as a
// procedure may; it counts what was destroyed before the removal returned.
struct PaintRemoval {
    enum Arm : int { kNone, kUnregister, kDestroyAll, kSetUpOnManagerThread };
    static std::atomic<int> armed;
    static std::atomic<int> next;  // what the set-up arms for the widgets it makes
    static std::atomic<bool> b_in_removal;
    static std::atomic<int> destroyed_inside;
    static std::atomic<int32_t> answer;
    static std::atomic<uint32_t> repaints_queued;
    static std::atomic<HANDLE_T> h_app;
    static std::atomic<HANDLE_T> h_painter;  // the thread that painted
    static std::atomic<HANDLE_T> h_top;      // the set-up's widgets
    static HANDLE_T h_canvas;
    static void reset() {
        armed = kNone;
        next = kNone;
        b_in_removal = false;
        destroyed_inside = 0;
        answer = -99;
        repaints_queued = 0;
        h_app = h_painter = h_top = NULL_HANDLE;
    }
    static int32_t nfy(uint32_t, void *, void *) { return 0; }
    // A widget under the top one and a sibling over it: the paint walks on
    // through both after the top one's procedure has returned.
    static HANDLE_T make_tree(GL_RECT_T r) {
        auto make = [](HANDLE_T h_parent, GL_RECT_T t_rect) {
            HANDLE_T h = NULL_HANDLE;
            EXPECT_EQ(x_wgl_create_widget(h_parent, WGL_WIDGET_TYPE_FRAME, 1, 1, &t_rect, proc, 255, 0, nullptr, &h),
                      WGLR_OK);
            EXPECT_EQ(x_wgl_set_visibility(h, 0), WGLR_OK);
            return h;
        };
        (void)make(h_canvas, GL_RECT_T{r.i4_left + 10, r.i4_top + 10, r.i4_right + 10, r.i4_bottom + 10});
        const HANDLE_T top = make(h_canvas, r);  // below the first: created later
        (void)make(top, GL_RECT_T{5, 5, 20, 20});
        return top;
    }
    static int32_t proc(HANDLE_T, uint32_t ui4_msg, void *, void *) {
        if (ui4_msg == WGL_MSG_DESTROY && b_in_removal) ++destroyed_inside;
        if (ui4_msg != WGL_MSG_PAINT) return 0;
        const int arm = armed.exchange(kNone);
        if (arm == kNone) return 0;
        HANDLE_T self = NULL_HANDLE;
        (void)x_thread_self(&self);
        h_painter = self;
        if (arm == kSetUpOnManagerThread) {
            // "wm_thread" becomes an app with widgets of its own, painted by
            // the queued repaint asked for here.
            HANDLE_T h = NULL_HANDLE;
            EXPECT_EQ(x_wgl_register(nfy, &h), WGLR_OK);
            h_app = h;
            h_top = make_tree(GL_RECT_T{300, 300, 400, 400});
            armed = next.load();
            EXPECT_EQ(x_wgl_repaint(h_top, nullptr, FALSE), WGLR_OK);
            return 0;
        }
        const GL_RECT_T px{0, 0, 1, 1};
        uint32_t n = 0;
        while (n < 100000 && x_wgl_repaint(h_canvas, &px, FALSE) == WGLR_OK) ++n;
        repaints_queued = n;
        const int destroyed0 = TestType::destroyed.load();
        b_in_removal = true;
        answer = arm == kUnregister ? x_wgl_unregister(h_app) : x_wgl_destroy_app_widget();
        b_in_removal = false;
        destroyed_inside += TestType::destroyed.load() - destroyed0;
        return 0;
    }
};
std::atomic<int> PaintRemoval::armed{0};
std::atomic<int> PaintRemoval::next{0};
std::atomic<bool> PaintRemoval::b_in_removal{false};
std::atomic<int> PaintRemoval::destroyed_inside{0};
std::atomic<int32_t> PaintRemoval::answer{-99};
std::atomic<uint32_t> PaintRemoval::repaints_queued{0};
std::atomic<HANDLE_T> PaintRemoval::h_app{NULL_HANDLE};
std::atomic<HANDLE_T> PaintRemoval::h_painter{NULL_HANDLE};
std::atomic<HANDLE_T> PaintRemoval::h_top{NULL_HANDLE};
HANDLE_T PaintRemoval::h_canvas = NULL_HANDLE;

// The records and handles of the manager back where they were at the end.
class WglGoing : public WglManager {
protected:
    void SetUp() override {
        WglManager::SetUp();
        TestType::ensure_registered();
        HANDLE_T shadow = NULL_HANDLE;
        canvases(&canvas_, &shadow);
        PaintRemoval::reset();
        PaintRemoval::h_canvas = canvas_;
        mem0_ = x_wgl_test_counter(&_i4_alloc_mem);
        widgets0_ = x_wgl_test_counter(&_i4_alloc_widget);
        branches0_ = x_wgl_test_counter(&_i4_alloc_branch);
        apps0_ = x_wgl_test_counter(&_i4_alloc_app_info);
        live0_ = handle_lib_live_count();
    }
    void TearDown() override {
        ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_widget), widgets0_);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_branch), branches0_);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_app_info), apps0_);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_mem), mem0_);
        EXPECT_TRUE(wait_until([&] { return handle_lib_live_count() == live0_; }))
            << handle_lib_live_count() << " live handles, " << live0_ << " before";
        WglManager::TearDown();
    }
    HANDLE_T canvas_ = NULL_HANDLE;
    int32_t mem0_ = 0, widgets0_ = 0, branches0_ = 0, apps0_ = 0;
    uint32_t live0_ = 0;
};

// An app removed, or all its widgets destroyed, by a widget procedure in the
// middle of a paint while "wm_thread"'s queue is full: the call answers as
// ever, nothing is destroyed under the paint (ASan: no use after free), and
// once the paint is over the app and its widgets are gone.
TEST_F(WglGoing, RemovedFromInsideAPaintWithTheQueueFull) {
    struct Case {
        const char *name;
        PaintRemoval::Arm removal;
        bool b_manager_thread;
    } const cases[] = {
        {"unregister, paint on the app's thread", PaintRemoval::kUnregister, false},
        {"destroy the app's widgets, paint on the app's thread", PaintRemoval::kDestroyAll, false},
        {"unregister, queued paint on wm_thread", PaintRemoval::kUnregister, true},
        {"destroy the app's widgets, queued paint on wm_thread", PaintRemoval::kDestroyAll, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaintRemoval::reset();
        AppWorker app;
        app.reg();
        ASSERT_EQ(app.i4_reg, WGLR_OK);
        HANDLE_T h_top = NULL_HANDLE;
        if (!c.b_manager_thread) {
            // The paint runs in the app's thread; "wm_thread" is held so that
            // the queue stays full.
            PaintRemoval::h_app = app.h_app;
            app.run([&] { h_top = PaintRemoval::make_tree(GL_RECT_T{100, 100, 200, 200}); });
            ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
            PaintRemoval::armed = c.removal;
            int32_t painted = -99;
            app.run([&] { painted = x_wgl_repaint(h_top, nullptr, TRUE); });
            EXPECT_EQ(painted, WGLR_OK);
            EXPECT_EQ(PaintRemoval::h_painter.load(), app.h_thread);
            ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
        } else {
            // A widget of the worker's app sets "wm_thread" up as an app in
            // its queued paint; that app's own widget then removes it.
            HANDLE_T h_starter = NULL_HANDLE;
            app.run([&] { h_starter = PaintRemoval::make_tree(GL_RECT_T{0, 0, 50, 50}); });
            PaintRemoval::next = c.removal;
            PaintRemoval::armed = PaintRemoval::kSetUpOnManagerThread;
            ASSERT_EQ(x_wgl_repaint(h_starter, nullptr, FALSE), WGLR_OK);
            ASSERT_TRUE(wait_until([] { return PaintRemoval::answer.load() != -99; })) << "no removal";
            h_top = PaintRemoval::h_top.load();
        }
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_GT(PaintRemoval::repaints_queued.load(), 0u);
        EXPECT_EQ(PaintRemoval::answer.load(), WGLR_OK);
        EXPECT_EQ(PaintRemoval::destroyed_inside.load(), 0) << "widgets destroyed under the paint";
        uint32_t state = 0;
        EXPECT_EQ(x_wgl_get_state(h_top, &state), WGLR_INV_HANDLE);
        const HANDLE_T h_removed = PaintRemoval::h_app.load();
        if (c.removal == PaintRemoval::kUnregister) {
            EXPECT_EQ(x_handle_valid(h_removed), FALSE);
        } else {
            EXPECT_EQ(x_wgl_unregister(h_removed), WGLR_OK);  // the app itself stays until now
        }
        if (c.b_manager_thread) {
            app.run([] { EXPECT_EQ(x_wgl_destroy_app_widget(), WGLR_OK); });
            EXPECT_EQ(x_wgl_unregister(app.h_app), WGLR_OK);
        }
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_widget), widgets0_);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_branch), branches0_);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_app_info), apps0_);
    }
}

// A thread that ends while registered takes its registration with it: a
// thread given the same handle value afterwards (handles reused at once)
// starts unregistered, without the dead thread's focus.
TEST_F(WglGoing, AThreadThatEndsLeavesNoAppBehind) {
    const tvmw::test::RotatingValues rotating("the dead thread's widget is known gone when its handle reads invalid");
    // Held: the widget's destruction waits, so that the first thread's
    // handle is the value freed last and the next thread is given it.
    ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
    std::optional<tvmw::test::HandleMode> reuse(std::in_place, true);
    HANDLE_T h_first = NULL_HANDLE, h_dead_app = NULL_HANDLE, h_widget = NULL_HANDLE;
    AppThread first;
    first.run([&] {
        (void)x_thread_self(&h_first);
        ASSERT_EQ(x_wgl_register(AppThread::nfy, &h_dead_app), WGLR_OK);
        const GL_RECT_T r{0, 0, 40, 40};
        ASSERT_EQ(
            x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, TestType::proc, 255, 0, nullptr, &h_widget),
            WGLR_OK);
        ASSERT_EQ(x_wgl_set_visibility(h_widget, 0), WGLR_OK);
        ASSERT_EQ(x_wgl_set_focus(h_widget, 0), WGLR_OK);
    });
    HANDLE_T h_second = NULL_HANDLE, h_app = NULL_HANDLE, h_focus = NULL_HANDLE;
    int32_t reg = -99, focus = -99;
    AppThread second;
    second.run([&] {
        (void)x_thread_self(&h_second);
        reg = x_wgl_register(AppThread::nfy, &h_app);
        focus = x_wgl_get_focus(&h_focus);
    });
    reuse.reset();
    ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
    EXPECT_EQ(h_second, h_first) << "another handle value: the case is not reached";
    EXPECT_EQ(reg, WGLR_OK);
    EXPECT_EQ(focus, WGLR_NO_FOCUS) << "the dead thread's widget " << h_widget << ", focus " << h_focus;
    if (reg == 1) {
        EXPECT_EQ(x_wgl_unregister(h_app), WGLR_OK);  // the dead thread's app
    }
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(x_handle_valid(h_widget), FALSE);
}

// Runs fn on a new thread of the OS layer, which may end inside it (the
// runner's own end is not reached then); true once fn has been left. The
// thread's handle goes when the OS layer has seen the end, which may come
// after fn has been left (an unwind goes on past it): *ph_thread gets the
// handle for the caller to wait on. On a hang the runner is left alive, as
// the thread may still use it.
bool run_to_thread_end(std::function<void()> fn, HANDLE_T *ph_thread = nullptr) {
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        bool b_left = false;
        HANDLE_T h_thread = NULL_HANDLE;
    };
    auto s = std::make_shared<Shared>();
    auto *r = new OsThreadRunner([s, fn] {
        struct Left {
            Shared &s;
            ~Left() {
                std::lock_guard<std::mutex> g(s.mu);
                s.b_left = true;
                s.cv.notify_all();
            }
        } left{*s};
        (void)x_thread_self(&s->h_thread);
        fn();
    });
    {
        std::unique_lock<std::mutex> lk(s->mu);
        if (!s->cv.wait_for(lk, std::chrono::seconds(10), [&] { return s->b_left; })) return false;
    }
    if (ph_thread != nullptr) {
        // The runner stays, reachable: its thread may still be unwinding.
        static auto *const kept = new std::vector<OsThreadRunner *>;
        kept->push_back(r);
        *ph_thread = s->h_thread;
        return true;
    }
    if (!wait_until([&] { return tvmw::test::thread_gone(s->h_thread, r->name()); })) return false;
    delete r;
    return true;
}

// A procedure that ends its thread at one message, by x_thread_exit or by
// pthread_exit, or returns (the control).
struct EndingProc {
    enum How : int { kReturn, kThreadExit, kPthreadExit };
    static std::atomic<uint32_t> on_msg;
    static std::atomic<int> how;
    static std::atomic<bool> reached;
    static int32_t proc(HANDLE_T h, uint32_t ui4_msg, void *p1, void *p2) {
        if (ui4_msg == on_msg.load() && !reached.exchange(true)) {
            if (how == kThreadExit) x_thread_exit();
            if (how == kPthreadExit) pthread_exit(nullptr);
        }
        return TestType::proc(h, ui4_msg, p1, p2);
    }
};
std::atomic<uint32_t> EndingProc::on_msg{0};
std::atomic<int> EndingProc::how{0};
std::atomic<bool> EndingProc::reached{false};

// An app thread that ends inside its own widget's procedure (a synchronous
// paint, a command, a focus gain), however it ends: its app and widgets go
// as when it returns, and the locks it held are free: another app's
// synchronous paint and "wm_thread" go on.
TEST_F(WglGoing, AnAppThreadEndingInsideAProcedure) {
    const tvmw::test::RotatingValues rotating(
        "an ended thread and its widget are known gone when their handles read invalid");
    struct Case {
        const char *name;
        uint32_t msg;
        int how;
    } const cases[] = {
        {"paint, returns", WGL_MSG_PAINT, EndingProc::kReturn},
        {"paint, x_thread_exit", WGL_MSG_PAINT, EndingProc::kThreadExit},
        {"paint, pthread_exit", WGL_MSG_PAINT, EndingProc::kPthreadExit},
        {"command, returns", WGL_MSG_COMMAND, EndingProc::kReturn},
        {"command, x_thread_exit", WGL_MSG_COMMAND, EndingProc::kThreadExit},
        {"command, pthread_exit", WGL_MSG_COMMAND, EndingProc::kPthreadExit},
        {"focus, returns", WGL_MSG_GET_FOCUS, EndingProc::kReturn},
        {"focus, x_thread_exit", WGL_MSG_GET_FOCUS, EndingProc::kThreadExit},
        {"focus, pthread_exit", WGL_MSG_GET_FOCUS, EndingProc::kPthreadExit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EndingProc::on_msg = c.msg;
        EndingProc::how = c.how;
        EndingProc::reached = false;
        HANDLE_T h_widget = NULL_HANDLE, h_thread = NULL_HANDLE;
        const bool ended = run_to_thread_end(
            [&] {
                HANDLE_T h_app = NULL_HANDLE;
                ASSERT_EQ(x_wgl_register(AppThread::nfy, &h_app), WGLR_OK);
                const GL_RECT_T r{0, 0, 40, 40};
                ASSERT_EQ(x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, EndingProc::proc, 255, 0,
                                              nullptr, &h_widget),
                          WGLR_OK);
                ASSERT_EQ(x_wgl_set_visibility(h_widget, 0), WGLR_OK);
                if (c.msg == WGL_MSG_PAINT) (void)x_wgl_repaint(h_widget, nullptr, TRUE);
                if (c.msg == WGL_MSG_COMMAND)
                    (void)x_wgl_do_cmd(h_widget, WGL_CMD_COMMON_GET_APP_DATA, nullptr, nullptr);
                if (c.msg == WGL_MSG_GET_FOCUS) (void)x_wgl_set_focus(h_widget, 0);
            },
            &h_thread);
        if (!ended) {
            ADD_FAILURE() << "the app thread did not end";
            return;
        }
        EXPECT_TRUE(EndingProc::reached.load());
        // Another app paints synchronously; "wm_thread" serves its queue.
        int32_t other = -99;
        ASSERT_TRUE(run_to_thread_end([&] {
            HANDLE_T h_app = NULL_HANDLE;
            ASSERT_EQ(x_wgl_register(AppThread::nfy, &h_app), WGLR_OK);
            const GL_RECT_T r{50, 50, 90, 90};
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(
                x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, TestType::proc, 255, 0, nullptr, &h),
                WGLR_OK);
            ASSERT_EQ(x_wgl_set_visibility(h, 0), WGLR_OK);
            other = x_wgl_repaint(h, nullptr, TRUE);
        })) << "another app's synchronous paint hung";
        EXPECT_EQ(other, WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(3000), WGLR_OK);
        EXPECT_TRUE(wait_until([&] {
            return x_wgl_test_counter(&_i4_alloc_app_info) == apps0_ &&
                   x_wgl_test_counter(&_i4_alloc_widget) == widgets0_;
        })) << x_wgl_test_counter(&_i4_alloc_app_info) - apps0_
            << " apps and " << x_wgl_test_counter(&_i4_alloc_widget) - widgets0_ << " widgets left";
        EXPECT_EQ(x_handle_valid(h_widget), FALSE);
        // However the thread ended, the OS layer ends its record as its
        // unwind leaves the entry, after the procedure's frame: the handle
        // goes then, maybe after the runner has seen the procedure left.
        EXPECT_TRUE(wait_until([&] { return x_handle_valid(h_thread) == FALSE; })) << "the thread's handle stayed";
    }
}

// Unregistrations by value, on a handle library that hands a freed value
// out again at once: two unregistrations of one app (one held past its
// check) with none and 8 others in flight remove one app and never the next
// one registered on the value; the value's next owner unregisters its own
// app the moment the first unregistration has let the value go.
TEST_F(WglGoing, UnregistrationsByValueRemoveTheirOwnAppOnly) {
    // Threads made beforehand, so that a registration makes the app's
    // handle alone.
    std::vector<std::unique_ptr<tvmw::test::WglTestApp>> pool;
    for (int i = 0; i < 32; ++i) {
        pool.push_back(std::make_unique<tvmw::test::WglTestApp>(AppThread::nfy));
        EXPECT_EQ(pool.back()->unregister(), WGLR_OK);
    }
    size_t next = 0;
    const tvmw::test::FreeKind kind{
        "app",
        [&] {
            HANDLE_T h = NULL_HANDLE;
            if (next == pool.size()) return h;
            pool[next++]->run([&] { EXPECT_EQ(x_wgl_register(AppThread::nfy, &h), WGLR_OK); });
            return h;
        },
        x_wgl_unregister, WGLR_OK};
    for (int n_others : {0, 8}) tvmw::test::two_frees_of_one_value(kind, n_others);
    tvmw::test::next_owner_frees_at_once(kind);
    tvmw::test::another_route_frees_meanwhile(kind);
    EXPECT_LE(next, pool.size()) << "more apps than threads";
    pool.clear();  // each app made was unregistered once
}

// A procedure that asks for a sync with a repaint queued for "wm_thread":
// inside a synchronous paint (its caller holds the framework's locks, which
// "wm_thread" needs) it is refused at once; from a command it is served.
struct SyncingProc {
    static std::atomic<uint32_t> on_msg;
    static std::atomic<int32_t> answer;
    static HANDLE_T h_canvas;
    static int32_t proc(HANDLE_T h, uint32_t ui4_msg, void *p1, void *p2) {
        uint32_t want = ui4_msg;
        if (on_msg.compare_exchange_strong(want, 0)) {
            const GL_RECT_T px{0, 0, 1, 1};
            EXPECT_EQ(x_wgl_repaint(h_canvas, &px, FALSE), WGLR_OK);
            answer = wgl_wm_sync(2000);
        }
        return TestType::proc(h, ui4_msg, p1, p2);
    }
};
std::atomic<uint32_t> SyncingProc::on_msg{0};
std::atomic<int32_t> SyncingProc::answer{-99};
HANDLE_T SyncingProc::h_canvas = NULL_HANDLE;

TEST_F(WglGoing, SyncFromAProcedure) {
    struct Case {
        const char *name;
        uint32_t msg;
        int32_t want;
    } const cases[] = {
        {"inside a synchronous paint", WGL_MSG_PAINT, WGLR_NOT_ALLOWED},
        {"from a command", WGL_MSG_COMMAND, WGLR_OK},
    };
    SyncingProc::h_canvas = canvas_;
    AppWorker app;
    app.reg();
    ASSERT_EQ(app.i4_reg, WGLR_OK);
    HANDLE_T h = NULL_HANDLE;
    app.run([&] {
        const GL_RECT_T r{0, 0, 40, 40};
        ASSERT_EQ(x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, SyncingProc::proc, 255, 0, nullptr, &h),
                  WGLR_OK);
        ASSERT_EQ(x_wgl_set_visibility(h, 0), WGLR_OK);
    });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncingProc::answer = -99;
        SyncingProc::on_msg = c.msg;
        app.run([&] {
            if (c.msg == WGL_MSG_PAINT) {
                EXPECT_EQ(x_wgl_repaint(h, nullptr, TRUE), WGLR_OK);
            } else {
                (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_GET_APP_DATA, nullptr,
                                   nullptr);  // answers what the procedure does
            }
        });
        EXPECT_EQ(SyncingProc::answer.load(), c.want);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    app.run([] { EXPECT_EQ(x_wgl_destroy_app_widget(), WGLR_OK); });
    EXPECT_EQ(x_wgl_unregister(app.h_app), WGLR_OK);
}

// A notify that holds the first key it is given until released.
struct HeldNotify {
    static std::mutex mu;
    static std::condition_variable cv;
    static bool b_release;
    static int calls;
    static bool b_inside;
    static int32_t nfy(uint32_t ui4_msg, void *, void *) {
        std::unique_lock<std::mutex> lk(mu);
        ++calls;
        if (ui4_msg != WGL_MSG_KEY_DOWN) return 0;
        b_inside = true;
        cv.notify_all();
        cv.wait_for(lk, std::chrono::seconds(10), [] { return b_release; });
        b_inside = false;
        return 0;
    }
};
std::mutex HeldNotify::mu;
std::condition_variable HeldNotify::cv;
bool HeldNotify::b_release = false;
int HeldNotify::calls = 0;
bool HeldNotify::b_inside = false;

// A notify still running on another thread when its app is unregistered:
// a sync asked for afterwards answers only once it has returned, and none
// comes after that.
TEST_F(WglGoing, SyncAfterUnregisterWaitsForTheNotifyUnderWay) {
    {
        std::lock_guard<std::mutex> g(HeldNotify::mu);
        HeldNotify::b_release = false;
        HeldNotify::calls = 0;
    }
    AppWorker app;
    int32_t reg = -99;
    HANDLE_T h_app = NULL_HANDLE;
    app.run([&] { reg = x_wgl_register(HeldNotify::nfy, &h_app); });
    ASSERT_EQ(reg, WGLR_OK);
    ASSERT_EQ(x_wgl_set_active_app(app.h_thread), WGLR_OK);
    ASSERT_EQ(x_wgl_test_key(0x3F000, 2), 0);
    {
        std::unique_lock<std::mutex> lk(HeldNotify::mu);
        ASSERT_TRUE(HeldNotify::cv.wait_for(lk, std::chrono::seconds(10), [] { return HeldNotify::b_inside; }));
    }
    ASSERT_EQ(x_wgl_unregister(h_app), WGLR_OK);
    EXPECT_EQ(wgl_wm_sync(200), WGLR_OS_FAILED) << "answered while the notify runs";
    {
        std::lock_guard<std::mutex> g(HeldNotify::mu);
        HeldNotify::b_release = true;
        HeldNotify::cv.notify_all();
    }
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    std::lock_guard<std::mutex> g(HeldNotify::mu);
    EXPECT_FALSE(HeldNotify::b_inside);
    EXPECT_EQ(HeldNotify::calls, 1);  // the key's release reached no one
}

// ---- Syncs that give up, and syncs that could never be answered.

constexpr uint32_t kSyncGiveUpMs = 20;  // "wm_thread" is held meanwhile: the waiter always gives up
constexpr uint32_t kSelfSyncMs = 1000;  // a sync that would wait for itself (held this long before)

// The paint observer of the give-up case, on "wm_thread". Its first call
// holds the thread (the gate) while the test queues up behind it; the next
// ones count the paints. The first counted one looks at the app's own
// semaphore first: released by the manager, it waits for the sync it
// released with it to answer, so that the early answer shows every time.
struct SyncGate {
    static std::mutex mu;
    static std::condition_variable cv;
    static bool b_inside;  // the gate's call has begun
    static bool b_open;
    static int painted;
    static bool b_answered;  // the second sync has returned
    static HANDLE_T h_app_sema;
    static bool b_app_sema_released;
    static void reset() {
        std::lock_guard<std::mutex> g(mu);
        b_inside = b_open = b_answered = b_app_sema_released = false;
        painted = 0;
        h_app_sema = NULL_HANDLE;
    }
    static void observe(void *, HANDLE_T, const GL_RECT_T *, BOOL_T) {
        std::unique_lock<std::mutex> lk(mu);
        if (!b_inside) {
            b_inside = true;
            cv.notify_all();
            (void)cv.wait_for(lk, std::chrono::seconds(10), [] { return b_open; });  // a broken test hangs nothing
            return;
        }
        if (painted == 0 && x_sema_lock(h_app_sema, X_SEMA_OPTION_NOWAIT) == OSR_OK) {
            b_app_sema_released = true;
            (void)cv.wait_for(lk, std::chrono::seconds(10), [] { return b_answered; });  // the answer is checked
        }
        ++painted;
    }
};
std::mutex SyncGate::mu;
std::condition_variable SyncGate::cv;
bool SyncGate::b_inside = false;
bool SyncGate::b_open = false;
int SyncGate::painted = 0;
bool SyncGate::b_answered = false;
HANDLE_T SyncGate::h_app_sema = NULL_HANDLE;
bool SyncGate::b_app_sema_released = false;

class WglSync : public WglGoing {
protected:
    static uint16_t queued() {
        uint16_t n = 0;
        EXPECT_EQ(x_msg_q_num_msgs(tvmw::wgl::g_mgr.h_wm_q, &n), OSR_OK);
        return n;
    }
    // "wm_thread" held in the gate by a paint of its own.
    void hold_in_gate() {
        SyncGate::reset();
        wgl_set_paint_observer(&SyncGate::observe, nullptr);
        post(canvas_, GL_RECT_T{0, 0, 4, 4});  // painted alone
        std::unique_lock<std::mutex> lk(SyncGate::mu);
        ASSERT_TRUE(SyncGate::cv.wait_for(lk, std::chrono::seconds(10), [] { return SyncGate::b_inside; }));
    }
    static void open_gate() {
        std::lock_guard<std::mutex> g(SyncGate::mu);
        SyncGate::b_open = true;
        SyncGate::cv.notify_all();
    }
    // A sync on a thread of its own: its answer and the paints done by then.
    struct Answer {
        int32_t i4_answer = -99;
        int painted = -1;
    };
    static void sync_to(Answer *pt_answer) {
        const int32_t r = wgl_wm_sync(10000);
        std::lock_guard<std::mutex> g(SyncGate::mu);
        pt_answer->i4_answer = r;
        pt_answer->painted = SyncGate::painted;
        SyncGate::b_answered = true;
        SyncGate::cv.notify_all();
    }
};

// Syncs that gave up while "wm_thread" was busy, on a host that hands freed
// handle values out again at once: "wm_thread" reaches them later and must
// release nothing. Neither the app's own binary semaphore made meanwhile nor
// the semaphore of the next sync, which then answers only once the two
// paints queued before it are done.
TEST_F(WglSync, AGivenUpSyncReleasesNoSemaphoreOfAnother) {
    hold_in_gate();
    if (HasFatalFailure()) return;
    handle_lib_set_reuse_at_once(1);
    EXPECT_EQ(wgl_wm_sync(kSyncGiveUpMs), WGLR_OS_FAILED);
    HANDLE_T h_app_sema = NULL_HANDLE;
    ASSERT_EQ(x_sema_create(&h_app_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK), OSR_OK);
    {
        std::lock_guard<std::mutex> g(SyncGate::mu);
        SyncGate::h_app_sema = h_app_sema;
    }
    EXPECT_EQ(wgl_wm_sync(kSyncGiveUpMs), WGLR_OS_FAILED);
    // Two paints apart (they do not merge), then the sync that waits for them.
    post(canvas_, GL_RECT_T{100, 100, 104, 104});
    post(canvas_, GL_RECT_T{600, 400, 604, 404});
    const uint16_t n_before = queued();
    Answer a;
    std::thread waiter(sync_to, &a);
    const bool b_posted = wait_until([&] { return queued() == n_before + 1; });
    tvmw::test::back_to_the_runs_handle_mode();
    open_gate();
    waiter.join();
    wgl_set_paint_observer(nullptr, nullptr);
    ASSERT_TRUE(b_posted) << "the second sync was not queued";
    EXPECT_EQ(a.i4_answer, WGLR_OK);
    EXPECT_EQ(a.painted, 2) << "answered before both paints";
    {
        std::lock_guard<std::mutex> g(SyncGate::mu);
        EXPECT_FALSE(SyncGate::b_app_sema_released) << "the manager released the app's own semaphore";
    }
    EXPECT_EQ(x_sema_lock(h_app_sema, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(x_sema_delete(h_app_sema), OSR_OK);
}

// A late unlock of a semaphore deleted before (a widget core's sync that
// gave up makes one) on a host that hands the freed value out again at once,
// to a sync waiting meanwhile: no answer; the sync waits on for the paints
// queued before it, and its semaphore goes with it.
TEST_F(WglSync, ALateUnlockOfItsHandleValueIsNoAnswer) {
    hold_in_gate();
    if (HasFatalFailure()) return;
    post(canvas_, GL_RECT_T{100, 100, 104, 104});
    post(canvas_, GL_RECT_T{600, 400, 604, 404});
    handle_lib_set_reuse_at_once(1);
    HANDLE_T h_stale = NULL_HANDLE;  // its value is the sync's semaphore's next
    EXPECT_EQ(x_sema_create(&h_stale, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK), OSR_OK);
    EXPECT_EQ(x_sema_delete(h_stale), OSR_OK);
    const uint16_t n_before = queued();
    Answer a;
    std::thread waiter(sync_to, &a);
    const bool b_posted = wait_until([&] { return queued() == n_before + 1; });
    tvmw::test::back_to_the_runs_handle_mode();
    (void)x_sema_unlock(h_stale);  // the late unlock: the sync's answer shows what it did
    open_gate();
    waiter.join();
    wgl_set_paint_observer(nullptr, nullptr);
    ASSERT_TRUE(b_posted) << "the sync was not queued";
    EXPECT_EQ(a.i4_answer, WGLR_OK);
    EXPECT_EQ(a.painted, 2) << "answered before both paints";
}

// What calls a sync from where it would wait for itself: the notify or the
// widget procedure it is made from.
struct SelfSync {
    enum Where : int { kNone, kPaint, kKey, kResize };
    static std::mutex mu;
    static std::condition_variable cv;
    static int armed;
    static bool b_done;
    static int32_t answer;
    static void arm(int where) {
        std::lock_guard<std::mutex> g(mu);
        armed = where;
        b_done = false;
        answer = -99;
    }
    static void take(int where) {
        {
            std::lock_guard<std::mutex> g(mu);
            if (armed != where) return;
            armed = kNone;
        }
        const int32_t r = wgl_wm_sync(kSelfSyncMs);
        std::lock_guard<std::mutex> g(mu);
        answer = r;
        b_done = true;
        cv.notify_all();
    }
    static int32_t nfy(uint32_t ui4_msg, void *, void *) {
        if (ui4_msg == WGL_MSG_KEY_DOWN) take(kKey);
        if (ui4_msg == WGL_MSG_SCREEN_RESIZE) take(kResize);
        return 0;
    }
    static int32_t proc(HANDLE_T, uint32_t ui4_msg, void *, void *) {
        if (ui4_msg == WGL_MSG_PAINT) take(kPaint);
        return 0;
    }
};
std::mutex SelfSync::mu;
std::condition_variable SelfSync::cv;
int SelfSync::armed = SelfSync::kNone;
bool SelfSync::b_done = false;
int32_t SelfSync::answer = -99;

// A sync called on "wm_thread" (a widget procedure in a queued paint, an
// app notify of a screen size change) or inside a notify on another thread
// (a key on the input thread) could only time out: it answers -8 at once,
// and "wm_thread" serves the next sync as ever.
TEST_F(WglSync, FromTheManagerThreadOrANotifyAnswersAtOnce) {
    AppWorker app;
    int32_t reg = -99;
    HANDLE_T h_app = NULL_HANDLE, h_widget = NULL_HANDLE;
    app.run([&] {
        reg = x_wgl_register(SelfSync::nfy, &h_app);
        const GL_RECT_T r{20, 20, 60, 60};
        EXPECT_EQ(
            x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, SelfSync::proc, 255, 0, nullptr, &h_widget),
            WGLR_OK);
        EXPECT_EQ(x_wgl_set_visibility(h_widget, 0), WGLR_OK);
    });
    ASSERT_EQ(reg, WGLR_OK);
    ASSERT_EQ(x_wgl_set_active_app(app.h_thread), WGLR_OK);
    const Canvas *c = tvmw::wgl::canvas_of(canvas_);
    struct Case {
        const char *name;
        SelfSync::Where where;
        std::function<int32_t()> trigger;
    } const cases[] = {
        {"widget procedure on wm_thread (queued paint)", SelfSync::kPaint,
         [&] { return x_wgl_repaint(h_widget, nullptr, FALSE); }},
        {"app notify on wm_thread (screen size change)", SelfSync::kResize,
         [&] { return x_wgl_test_resize(canvas_, c->ui4_width, c->ui4_height); }},
        {"app notify on the input thread (key)", SelfSync::kKey, [] { return x_wgl_test_key(0x3F000, 2); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SelfSync::arm(k.where);
        ASSERT_EQ(k.trigger(), 0);
        {
            std::unique_lock<std::mutex> lk(SelfSync::mu);
            ASSERT_TRUE(SelfSync::cv.wait_for(lk, std::chrono::seconds(10), [] { return SelfSync::b_done; }));
            EXPECT_EQ(SelfSync::answer, WGLR_NOT_ALLOWED);
        }
        EXPECT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    SelfSync::arm(SelfSync::kNone);
    app.run([] { EXPECT_EQ(x_wgl_destroy_app_widget(), WGLR_OK); });
    EXPECT_EQ(x_wgl_unregister(h_app), WGLR_OK);
}

// ---- The end of the process.

// A widget that asks for its next frame from each paint, as a running
// animation or a timer's repaint does: "wm_thread" paints it until the end.
constexpr HANDLE_TYPE_T kAgainType = 977;
std::atomic<uint32_t> g_again_paints{0};

int32_t again_proc(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    if (msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        *static_cast<uint8_t *>(p2) = WGL_PAINT_KIND_OPAQUE_BK;
        return 0;
    }
    if (msg != WGL_MSG_PAINT) return 0;
    HANDLE_T gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(p1));
    const uint32_t n = g_again_paints.fetch_add(1);
    const GL_COLOR_T c = x_wgl_test_color(0xFF000000u | (n * 40503u & 0xFFFFFF));
    const GL_RECT_T all{-10000, -10000, 10000, 10000};
    (void)x_gl_set_color(gc, &c);
    (void)x_gl_fill_rect(gc, &all);
    (void)x_wgl_repaint(h, nullptr, FALSE);  // queued: the next frame
    return 0;
}
int32_t again_create(void **ppv, const WGL_CREATE_INFO_T *) {
    *ppv = nullptr;
    return 0;
}
int32_t again_destroy(void *) { return 0; }
int32_t again_nfy(uint32_t, void *, void *) { return 0; }

// The app stays registered to the end, as a TV host's does.
WglTestApp *g_again_app = nullptr;

// main's return or exit() while "wm_thread" paints: the library's threads
// must not draw into DirectFB while its exit handler takes it down.
void exit_while_repainting() {
    static const WGL_WIDGET_INTF_T intf{again_create, again_destroy, again_proc, 0};
    ASSERT_EQ(wgl_register_comp_intf(kAgainType, &intf), WGLR_OK);
    HANDLE_T canvas = NULL_HANDLE;
    ASSERT_EQ(x_wgl_get_canvas(WglEnv::plane[0], &canvas), WGLR_OK);
    g_again_app = new WglTestApp(again_nfy);
    g_again_app->run([&] {
        GL_RECT_T r{0, 0, 1280, 722};
        HANDLE_T w = NULL_HANDLE;
        ASSERT_EQ(x_wgl_create_widget(canvas, kAgainType, 0, 0, &r, again_proc, 255, 0, nullptr, &w), WGLR_OK);
        ASSERT_EQ(x_wgl_show(w, 0), WGLR_OK);
    });
    ASSERT_TRUE(wait_until([] { return g_again_paints.load() >= 10; })) << "the widget is not repainted";
    std::fflush(nullptr);
    std::exit(0);
}

TEST(WglExit, ExitWhileAWidgetKeepsRepaintingEndsCleanly) { in_fresh_process(exit_while_repainting); }

// The state letter of "wm_thread" ('S' while it sleeps in a wait), or 0.
char wm_thread_state() {
    const std::vector<std::string> stats = thread_stats("wm_thread");
    return stats.size() == 1 && !stats[0].empty() ? stats[0][0] : 0;
}

// "wm_thread" held by a pause: a message it took and now holds (an empty
// region, which paints nothing), then asleep in the pause.
void hold_in_pause(HANDLE_T h_q) {
    HANDLE_T h_canvas = NULL_HANDLE;
    ASSERT_EQ(x_wgl_get_canvas(WglEnv::plane[0], &h_canvas), WGLR_OK);
    ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
    tvmw::wgl::WmMsg m{};
    m.ui4_kind = tvmw::wgl::kWmRepaint;
    m.pt_canvas = tvmw::wgl::canvas_of(h_canvas);
    m.t_rect = GL_RECT_T{5, 5, 5, 9};
    ASSERT_EQ(tvmw::wgl::wm_post(m), OSR_OK);
    ASSERT_TRUE(wait_until([&] {
        uint16_t n = 1;
        return x_msg_q_num_msgs(h_q, &n) == OSR_OK && n == 0 && wm_thread_state() == 'S';
    })) << "wm_thread is not held";
}

std::atomic<bool> g_key_held{false};
int32_t key_holding_nfy(uint32_t ui4_msg, void *, void *) {
    if (ui4_msg != WGL_MSG_KEY_DOWN) return 0;
    g_key_held = true;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the app's key notify never returns
}

// Ends the process while "wm_thread" sleeps: held by a pause, or in a sync's
// wait for a key notify under way on the input thread that never returns.
// Exit handlers and static destructors must not wait for the thread; a sync
// without end makes a wait for it a hang.
void exit_while_wm_thread_waits(bool b_in_sync) {
    HANDLE_T h_q = NULL_HANDLE;
    ASSERT_EQ(x_msg_q_attach(&h_q, "wm_msg_q"), OSR_OK);
    if (b_in_sync) {
        auto *app = new AppWorker;  // lives to the end, as a host's app does
        int32_t reg = -99;
        HANDLE_T h_app = NULL_HANDLE;
        app->run([&] { reg = x_wgl_register(key_holding_nfy, &h_app); });
        ASSERT_EQ(reg, WGLR_OK);
        ASSERT_EQ(x_wgl_set_active_app(app->h_thread), WGLR_OK);
        ASSERT_EQ(x_wgl_test_key(0x3F000, 0), 0);
        ASSERT_TRUE(wait_until([] { return g_key_held.load(); }));
    }
    hold_in_pause(h_q);
    if (::testing::Test::HasFatalFailure()) return;
    if (b_in_sync) {
        std::thread([] { (void)wgl_wm_sync(0xFFFFFFFFu); }).detach();
        ASSERT_TRUE(wait_until([&] {
            uint16_t n = 0;
            return x_msg_q_num_msgs(h_q, &n) == OSR_OK && n == 1;
        })) << "the sync was not queued";
        ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
        // It takes the sync, has nothing to paint and waits for the notify.
        ASSERT_TRUE(wait_until([&] {
            uint16_t n = 1;
            return x_msg_q_num_msgs(h_q, &n) == OSR_OK && n == 0 && wm_thread_state() == 'S';
        })) << "wm_thread does not wait for the notify";
    }
    std::fflush(nullptr);
    std::exit(0);
}

void exit_while_paused() { exit_while_wm_thread_waits(false); }
void exit_while_a_sync_waits_for_a_notify() { exit_while_wm_thread_waits(true); }

TEST(WglExit, ExitWhileTheManagerThreadIsPaused) { in_fresh_process(exit_while_paused); }
TEST(WglExit, ExitWhileASyncWaitsForANotify) { in_fresh_process(exit_while_a_sync_waits_for_a_notify); }

// A database's "unlocked" notice that repaints at once, shows or moves a
// widget while "wm_thread" paints a widget whose paint takes that
// database's read lock: the notice comes after the write lock is let go,
// so the paint reads, ends, and the notice's call paints in turn. Each row
// is bounded at 10 s; in a fresh run of the program, as "wm_thread" and
// the writer would otherwise wait for each other for good.
constexpr HANDLE_TYPE_T kDbPaintType = 978;
HANDLE_T g_h_paint_db = NULL_HANDLE;
std::atomic<uint32_t> g_db_paints{0};

int32_t db_paint_proc(HANDLE_T, uint32_t msg, void *, void *p2) {
    if (msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        *static_cast<uint8_t *>(p2) = WGL_PAINT_KIND_OPAQUE_BK;
        return 0;
    }
    if (msg != WGL_MSG_PAINT) return 0;
    if (db_read_lock(g_h_paint_db) == DBR_OK) {
        EXPECT_EQ(db_read_unlock(g_h_paint_db), DBR_OK);
    }
    ++g_db_paints;
    return 0;
}

enum class AtUnlocked { kRepaintAtOnce, kShow, kMove };
struct PaintNotice {
    AtUnlocked e_do = AtUnlocked::kRepaintAtOnce;
    HANDLE_T h_widget = NULL_HANDLE;
    HANDLE_T h_hidden = NULL_HANDLE;  // shown by the show row
    std::atomic<bool> b_acted{false};
    std::atomic<int32_t> i4_rc{-100};
};

void paint_at_unlocked(HANDLE_T, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *n = static_cast<PaintNotice *>(tag);
    if (reason != DB_NFY_REASON_UNLOCKED || n->b_acted.exchange(true)) return;
    GL_RECT_T r{0, 0, 200, 120};
    switch (n->e_do) {
    case AtUnlocked::kRepaintAtOnce: n->i4_rc = x_wgl_repaint(n->h_widget, nullptr, TRUE); break;
    case AtUnlocked::kShow: n->i4_rc = x_wgl_show(n->h_hidden, 1); break;
    case AtUnlocked::kMove: n->i4_rc = x_wgl_move(n->h_widget, &r, 1); break;
    }
}

uint16_t readers_waiting(HANDLE_T h_db) {
    void *pv = nullptr;
    if (db_get_database_obj(h_db, &pv) != DBR_OK || pv == nullptr) return 0;
    tvmw::os::CritSection crit;
    void *rec = nullptr;
    if (handle_get_obj(static_cast<tvmw::db::DbObj *>(pv)->h_rwl, &rec) != HR_OK) return 0;
    return static_cast<tvmw::os::rwl::RwlRec *>(rec)->ui2_readers_waiting;
}

void notice_paints_beside_a_reading_paint() {
    ASSERT_EQ(db_core_init(4), DBR_OK);
    const DB_FIELD_INFO_T fields[] = {{DB_MAKE_FIELD_TYPE(1, 13), 1, 0}};
    const DB_FIELD_T key = fields[0].e_field_type;
    HANDLE_T h_writer = NULL_HANDLE;
    ASSERT_EQ(db_create(4, DB_MEM_POLICY_GROW, "paintdb", 1, fields, 1, &key, nullptr, nullptr, &h_writer), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name("paintdb", nullptr, nullptr, &g_h_paint_db), DBR_OK);
    auto *notice = new PaintNotice;  // left to the threads when they do not come back
    HANDLE_T h_client = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name("paintdb", notice, paint_at_unlocked, &h_client), DBR_OK);
    static const WGL_WIDGET_INTF_T intf{again_create, again_destroy, db_paint_proc, 0};
    ASSERT_EQ(wgl_register_comp_intf(kDbPaintType, &intf), WGLR_OK);
    HANDLE_T canvas = NULL_HANDLE;
    ASSERT_EQ(x_wgl_get_canvas(WglEnv::plane[0], &canvas), WGLR_OK);
    auto *app = new WglTestApp(again_nfy);  // stays registered: the process ends here
    app->run([&] {
        GL_RECT_T r{0, 0, 160, 90};
        ASSERT_EQ(
            x_wgl_create_widget(canvas, kDbPaintType, 0, 0, &r, db_paint_proc, 255, 0, nullptr, &notice->h_widget),
            WGLR_OK);
        ASSERT_EQ(x_wgl_show(notice->h_widget, 1), WGLR_OK);
    });
    const struct {
        const char *name;
        AtUnlocked e_do;
    } rows[] = {
        {"repaint_at_once", AtUnlocked::kRepaintAtOnce},
        {"show", AtUnlocked::kShow},
        {"move", AtUnlocked::kMove},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        app->run([&] {
            GL_RECT_T r2{300, 0, 400, 90};
            ASSERT_EQ(
                x_wgl_create_widget(canvas, kDbPaintType, 0, 0, &r2, db_paint_proc, 255, 0, nullptr, &notice->h_hidden),
                WGLR_OK);
        });
        notice->e_do = row.e_do;
        notice->i4_rc = -100;
        notice->b_acted = false;
        auto done = std::make_shared<std::promise<int32_t>>();
        std::future<int32_t> f = done->get_future();
        std::thread([h_writer, notice, done] {
            int32_t rc = db_write_lock(h_writer);
            if (rc == DBR_OK) {
                // "wm_thread" paints the widget and waits for the read lock.
                EXPECT_EQ(x_wgl_repaint(notice->h_widget, nullptr, FALSE), WGLR_OK);
                EXPECT_TRUE(wait_until([&] { return readers_waiting(h_writer) == 1; }, std::chrono::seconds(10)));
                rc = db_write_unlock(h_writer);
            }
            done->set_value(rc);
        }).detach();
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the notice and the paint wait for each other";
        EXPECT_EQ(f.get(), DBR_OK);
        EXPECT_EQ(notice->i4_rc.load(), WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        app->run([&] { EXPECT_EQ(x_wgl_destroy_widget(notice->h_hidden), WGLR_OK); });
    }
    EXPECT_GT(g_db_paints.load(), 3u);
    std::fflush(nullptr);
}

TEST(WglDbNotice, AnUnlockedNoticePaintsBesideAPaintThatReadsTheDatabase) {
    in_fresh_process(notice_paints_beside_a_reading_paint, 0, std::chrono::seconds(90));
}

}  // namespace
