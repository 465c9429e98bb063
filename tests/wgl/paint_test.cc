// test-labels: directfb threads
// The paint pass through the test kit's observer: widgets bottom up with
// their states, the visibility-changed bit, the display-processor wait only
// for whole-canvas regions, the shadow canvas with its notices after the
// pixels, and a golden picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/fb_standin.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_test_app.h"
#include "wgl/wgl_tree.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_timer.h"
#include "x_wgl.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

namespace {

using tvmw::wgl::Canvas;

constexpr HANDLE_TYPE_T kPaintWidgetType = 978;  // shared with the other tests; procedures are our own

uint32_t paint_colour(HANDLE_T h) { return 0xFF000000u | ((static_cast<uint32_t>(h) * 2654435761u) & 0xFFFFFF); }

int32_t paint_proc(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    if (msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        *static_cast<uint8_t *>(p2) = WGL_PAINT_KIND_OPAQUE_BK;
        return 0;
    }
    if (msg != WGL_MSG_PAINT) return 0;
    HANDLE_T gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(p1));
    uint32_t v = paint_colour(h);
    GL_COLOR_T c{};
    c.a = 0xFF;
    c.u1.r = static_cast<uint8_t>(v >> 16);
    c.u2.g = static_cast<uint8_t>(v >> 8);
    c.u3.b = static_cast<uint8_t>(v);
    GL_RECT_T all{-100000, -100000, 100000, 100000};
    (void)x_gl_set_color(gc, &c);
    (void)x_gl_fill_rect(gc, &all);
    return 0;
}

// The same pixels, but called partly transparent: composed through the
// effect surface.
int32_t paint_proc_composed(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    if (msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        *static_cast<uint8_t *>(p2) = WGL_PAINT_KIND_PARTLY_TRANSP;
        return 0;
    }
    return paint_proc(h, msg, p1, p2);
}

int32_t paint_nfy(uint32_t, void *, void *) { return 0; }

int32_t paint_create(void **ppv, const WGL_CREATE_INFO_T *) {
    *ppv = nullptr;
    return 0;
}
int32_t paint_destroy(void *) { return 0; }

class PaintPass : public ::testing::Test {
protected:
    void SetUp() override {
        faults_ = wgl_lock_check_faults();
        static const WGL_WIDGET_INTF_T intf{paint_create, paint_destroy, paint_proc, WGL_INTF_FLAG_FOCUSABLE};
        const WGL_WIDGET_INTF_T *p = nullptr;
        if (wgl_query_comp_intf(kPaintWidgetType, &p) != WGLR_OK) {
            ASSERT_EQ(wgl_register_comp_intf(kPaintWidgetType, &intf), WGLR_OK);
        }
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        c_ = tvmw::wgl::canvas_of(canvas_);
        ASSERT_NE(c_, nullptr);
        if (c_->pt_shadow == nullptr) {
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_wgl_get_canvas_ex(plane_, nullptr, &h), WGLR_OK);
        }
        app_ = std::make_unique<tvmw::test::WglTestApp>(paint_nfy);
    }
    void TearDown() override {
        x_wgl_test_paints_stop();
        app_.reset();
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
        (void)x_gl_obj_free(plane_);   // ours
        (void)x_gl_obj_free(screen_);  // ours
    }
    HANDLE_T widget(HANDLE_T parent, GL_RECT_T r, WGL_WIDGET_PROC_T pf = paint_proc) {
        HANDLE_T h = NULL_HANDLE;
        app_->run([&] {
            ASSERT_EQ(x_wgl_create_widget(parent, kPaintWidgetType, 1, 1, &r, pf, 255, 0, nullptr, &h), WGLR_OK);
        });
        return h;
    }
    std::vector<WGL_TEST_PAINTED_T> painted() {
        std::vector<WGL_TEST_PAINTED_T> v(x_wgl_test_painted_get(nullptr, 0));
        v.resize(x_wgl_test_painted_get(v.data(), static_cast<uint32_t>(v.size())));
        return v;
    }
    static uint32_t front_pixel(Canvas *c, int32_t x, int32_t y) {
        GL_LOCK_INFO_T info{};
        if (x_gl_surface_lock(c->h_surf_front, nullptr, 0, &info) != GLR_OK) return 0;
        uint32_t v = 0;
        std::memcpy(&v,
                    static_cast<const unsigned char *>(info.at_subplane[0].pv_bits) +
                        static_cast<size_t>(y) * info.at_subplane[0].ui4_pitch + static_cast<size_t>(x) * 4,
                    sizeof v);
        (void)x_gl_surface_unlock(c->h_surf_front, nullptr);  // locked above
        return v;
    }
    static size_t log_count(const char *ps_line) {
        static char lines[256][tvmw::platform::kFbLogLine];
        size_t n = tvmw::platform::fb_standin_log(lines, 256), k = 0;
        for (size_t i = 0; i < n && i < 256; ++i) k += std::strcmp(lines[i], ps_line) == 0 ? 1 : 0;
        return k;
    }
    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE;
    Canvas *c_ = nullptr;
    uint32_t faults_ = 0;
    std::unique_ptr<tvmw::test::WglTestApp> app_;
};

// Bottom up, each with the state its procedure was given; the
// visibility-changed bit cleared only by a paint covering all the widget.
TEST_F(PaintPass, ObserverSeesBottomUpOrderAndStates) {
    HANDLE_T b = widget(canvas_, {200, 100, 300, 200});
    HANDLE_T a = widget(canvas_, {100, 100, 250, 180});
    HANDLE_T a1 = widget(a, {10, 10, 40, 40});
    app_->run([&] {
        EXPECT_EQ(x_wgl_show(a, 1), WGLR_OK);
        EXPECT_EQ(x_wgl_show(b, 0), WGLR_OK);
        EXPECT_EQ(x_wgl_enable(a1, 0), WGLR_OK);
    });
    x_wgl_test_paints_start();
    GL_RECT_T r{0, 0, 400, 300};
    ASSERT_EQ(x_wgl_repaint(canvas_, &r, TRUE), WGLR_OK);
    std::vector<WGL_TEST_PAINTED_T> p = painted();
    ASSERT_EQ(p.size(), 3u);
    const HANDLE_T order[] = {a, a1, b};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].h_widget, order[i]) << i;
        EXPECT_EQ(p[i].h_canvas, canvas_);
        EXPECT_NE(p[i].ui2_state & WGL_STATE_VISIBLE, 0) << i;
    }
    EXPECT_EQ(p[1].ui2_state & WGL_STATE_ENABLED, 0) << "disabled under an enabled parent";
    EXPECT_NE(p[0].ui2_state & WGL_STATE_ENABLED, 0);
    // Bit 13: set by a visibility change, kept by a partial paint.
    ASSERT_EQ(x_wgl_set_visibility(b, 2), WGLR_OK);
    ASSERT_EQ(x_wgl_set_visibility(b, 0), WGLR_OK);
    auto state_of = [](HANDLE_T h) {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        const tvmw::wgl::Widget *w = tvmw::wgl::widget_of(h);
        return w != nullptr ? static_cast<uint32_t>(w->ui2_state) : 0u;
    };
    uint32_t state = state_of(b);
    ASSERT_NE(state & WGL_STATE_VIS_CHANGED, 0u);
    GL_RECT_T part{250, 150, 260, 160};
    ASSERT_EQ(x_wgl_repaint(canvas_, &part, TRUE), WGLR_OK);
    state = state_of(b);
    EXPECT_NE(state & WGL_STATE_VIS_CHANGED, 0u) << "a paint of part of it keeps the bit";
    ASSERT_EQ(x_wgl_repaint(canvas_, &r, TRUE), WGLR_OK);
    state = state_of(b);
    EXPECT_EQ(state & WGL_STATE_VIS_CHANGED, 0u);
}

// The frame-buffer device logs each wait: only whole-canvas paints wait.
// A composed widget painted after one painted straight onto the canvas is
// composed over its own area, not clipped to the other's.
TEST_F(PaintPass, ComposedWidgetAfterAStraightOneShows) {
    if (c_->h_surf_effect == NULL_HANDLE) GTEST_SKIP() << "no effect surface: nothing is composed";
    HANDLE_T a = widget(canvas_, {100, 100, 200, 200});
    HANDLE_T t = widget(canvas_, {300, 100, 400, 200}, paint_proc_composed);
    HANDLE_T b = widget(canvas_, {500, 100, 600, 200});
    app_->run([&] {
        for (HANDLE_T h : {a, t, b}) EXPECT_EQ(x_wgl_show(h, 0), WGLR_OK);
    });
    GL_RECT_T r{0, 0, 700, 300};
    ASSERT_EQ(x_wgl_repaint(canvas_, &r, TRUE), WGLR_OK);
    EXPECT_EQ(front_pixel(c_, 150, 150), paint_colour(a));
    EXPECT_EQ(front_pixel(c_, 350, 150), paint_colour(t));
    EXPECT_EQ(front_pixel(c_, 550, 150), paint_colour(b));
    app_->run([&] {
        for (HANDLE_T h : {a, t, b}) EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
    });
}

TEST_F(PaintPass, DisplayProcessorWaitOnlyForTheWholeCanvas) {
    HANDLE_T a = widget(canvas_, {0, 0, 100, 100});
    app_->run([&] { EXPECT_EQ(x_wgl_show(a, 0), WGLR_OK); });
    struct Case {
        const char *name;
        bool b_whole;
        size_t waits;
    } const cases[] = {{"part", false, 0}, {"whole canvas", true, 1}};
    for (const Case &c : cases) {
        tvmw::platform::fb_standin_clear_log();
        GL_RECT_T part{0, 0, 10, 10};
        ASSERT_EQ(x_wgl_repaint(canvas_, c.b_whole ? nullptr : &part, TRUE), WGLR_OK);
        EXPECT_EQ(log_count("wait vdp"), c.waits) << c.name;
    }
}

// The primary loses its last visible widget: both canvases told "not shown"
// after the pixels; at the tick the block time rounds to (75 at 10 ms) the
// shadow is shown, told to both.
struct ShadowNotes {
    static std::mutex mu;
    struct Note {
        uint32_t msg;
        HANDLE_T h;
        uint8_t shown;
        uint32_t pixel;
    };
    static std::vector<Note> notes;
    static Canvas *primary;
    static void cb(uint32_t msg, HANDLE_T h, uint8_t shown, uint8_t) {
        uint32_t px = 0;
        GL_LOCK_INFO_T info{};
        if (x_gl_surface_lock(primary->h_surf_front, nullptr, 0, &info) == GLR_OK) {
            std::memcpy(&px,
                        static_cast<const unsigned char *>(info.at_subplane[0].pv_bits) + 5 * 4 +
                            5 * static_cast<size_t>(info.at_subplane[0].ui4_pitch),
                        sizeof px);
            (void)x_gl_surface_unlock(primary->h_surf_front, nullptr);  // locked above
        }
        std::lock_guard<std::mutex> g(mu);
        notes.push_back(Note{msg, h, shown, px});
    }
};
std::mutex ShadowNotes::mu;
std::vector<ShadowNotes::Note> ShadowNotes::notes;
Canvas *ShadowNotes::primary = nullptr;

TEST_F(PaintPass, ShadowNoticesFollowThePixels) {
    Canvas *s = c_->pt_shadow;
    ASSERT_NE(s, nullptr);
    ShadowNotes::primary = c_;
    HANDLE_T a = widget(canvas_, {0, 0, 50, 50});
    app_->run([&] { EXPECT_EQ(x_wgl_show(a, 0), WGLR_OK); });
    uint32_t clr = 0;
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        ASSERT_EQ(c_->b_shown, 1);
        clr = (static_cast<uint32_t>(c_->t_clr.a) << 24) | (static_cast<uint32_t>(c_->t_clr.u1.r) << 16) |
              (static_cast<uint32_t>(c_->t_clr.u2.g) << 8) | c_->t_clr.u3.b;
    }
    ASSERT_EQ(x_wgl_set_canvas_callback(canvas_, ShadowNotes::cb, 1), WGLR_OK);
    ASSERT_EQ(x_wgl_set_canvas_callback(s->h_canvas, ShadowNotes::cb, 1), WGLR_OK);
    {
        std::lock_guard<std::mutex> g(ShadowNotes::mu);
        ShadowNotes::notes.clear();
    }
    ASSERT_EQ(x_wgl_set_shadow_canvas_block_time(750), WGLR_OK);
    const uint32_t ticks = (750 + x_os_get_sys_tick_period() - 1) / x_os_get_sys_tick_period();
    if (x_os_get_sys_tick_period() == 10) {
        EXPECT_EQ(ticks, 75u);
    }
    app_->run([&] { EXPECT_EQ(x_wgl_show(a, 2), WGLR_OK); });
    {
        std::lock_guard<std::mutex> g(ShadowNotes::mu);
        ASSERT_FALSE(ShadowNotes::notes.empty());
        for (const auto &n : ShadowNotes::notes) {
            EXPECT_EQ(n.msg, WGL_MSG_CANVAS_VISIBLE);
            EXPECT_EQ(n.shown, 0) << "neither canvas shown";
            EXPECT_EQ(n.pixel, clr) << "told after the widget's pixels were cleared";
        }
        ShadowNotes::notes.clear();
    }
    for (uint32_t i = 0; i + 1 < ticks; ++i) x_os_drv_tick();
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    {
        std::lock_guard<std::mutex> g(ShadowNotes::mu);
        EXPECT_TRUE(ShadowNotes::notes.empty()) << "not before the block time";
    }
    x_os_drv_tick();
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    {
        std::lock_guard<std::mutex> g(ShadowNotes::mu);
        size_t n271 = 0;
        for (const auto &n : ShadowNotes::notes) n271 += n.msg == WGL_MSG_CANVAS_SHOW ? 1 : 0;
        EXPECT_EQ(n271, 2u) << "both canvases told";
    }
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        EXPECT_EQ(s->b_shown, 1);
        EXPECT_EQ(c_->b_shown, 0);
    }
    ASSERT_EQ(x_wgl_set_canvas_callback(canvas_, ShadowNotes::cb, 0), WGLR_OK);
    ASSERT_EQ(x_wgl_set_canvas_callback(s->h_canvas, ShadowNotes::cb, 0), WGLR_OK);
    app_->run([&] { EXPECT_EQ(x_wgl_show(a, 0), WGLR_OK); });  // the primary back at once
    tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
    EXPECT_EQ(c_->b_shown, 1);
}

// Many callbacks on both canvases of a plane (more than any fixed table of a
// pass holds): the primary's loss of its last widget (272 to the primary) and
// the switch to the shadow (271 to both) tell every one of them, each once
// per notice and canvas.
struct ManyNotes {
    static constexpr int kPerCanvas = 9;
    static std::mutex mu;
    static std::map<std::tuple<int, HANDLE_T, uint32_t>, int> got;  // {callback, canvas, message} -> count
    template <int N>
    static void cb(uint32_t msg, HANDLE_T h, uint8_t, uint8_t) {
        std::lock_guard<std::mutex> g(mu);
        ++got[std::make_tuple(N, h, msg)];
    }
    template <int... Ns>
    static std::vector<WGL_CANVAS_NFY_FCT_T> all(std::integer_sequence<int, Ns...>) {
        return {&cb<Ns>...};
    }
    static std::vector<WGL_CANVAS_NFY_FCT_T> all() { return all(std::make_integer_sequence<int, kPerCanvas>{}); }
};
std::mutex ManyNotes::mu;
std::map<std::tuple<int, HANDLE_T, uint32_t>, int> ManyNotes::got;

TEST_F(PaintPass, EveryCallbackOfBothCanvasesGetsEveryNotice) {
    Canvas *s = c_->pt_shadow;
    ASSERT_NE(s, nullptr);
    HANDLE_T a = widget(canvas_, {0, 0, 50, 50});
    app_->run([&] { EXPECT_EQ(x_wgl_show(a, 0), WGLR_OK); });
    const std::vector<WGL_CANVAS_NFY_FCT_T> cbs = ManyNotes::all();
    for (HANDLE_T h : {canvas_, s->h_canvas}) {
        for (WGL_CANVAS_NFY_FCT_T f : cbs) ASSERT_EQ(x_wgl_set_canvas_callback(h, f, 1), WGLR_OK);
    }
    {
        std::lock_guard<std::mutex> g(ManyNotes::mu);
        ManyNotes::got.clear();
    }
    ASSERT_EQ(x_wgl_set_shadow_canvas_block_time(750), WGLR_OK);
    const uint32_t ticks = (750 + x_os_get_sys_tick_period() - 1) / x_os_get_sys_tick_period();
    app_->run([&] { EXPECT_EQ(x_wgl_show(a, 2), WGLR_OK); });  // the primary loses its last widget
    for (uint32_t i = 0; i < ticks; ++i) x_os_drv_tick();      // the shadow comes at the block time
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    {
        std::lock_guard<std::mutex> g(ManyNotes::mu);
        for (int n = 0; n < ManyNotes::kPerCanvas; ++n) {
            for (HANDLE_T h : {canvas_, s->h_canvas}) {
                for (uint32_t msg : {WGL_MSG_CANVAS_VISIBLE, WGL_MSG_CANVAS_SHOW}) {
                    // The shadow had no visible widgets before or after.
                    const int want = msg == WGL_MSG_CANVAS_VISIBLE && h != canvas_ ? 0 : 1;
                    EXPECT_EQ(ManyNotes::got[std::make_tuple(n, h, msg)], want)
                        << "callback " << n << (h == canvas_ ? " of the primary" : " of the shadow") << ", message "
                        << msg;
                }
            }
        }
    }
    for (HANDLE_T h : {canvas_, s->h_canvas}) {
        for (WGL_CANVAS_NFY_FCT_T f : cbs) ASSERT_EQ(x_wgl_set_canvas_callback(h, f, 0), WGLR_OK);
    }
    app_->run([&] { EXPECT_EQ(x_wgl_show(a, 0), WGLR_OK); });  // the primary back at once
}

// The update region a widget is handed while it paints, in its own
// coordinates: for a widget reaching far left of the canvas (made so or moved
// there) the visible part lies beyond what 32 bits hold and is clamped, never
// wrapped round to negative coordinates.
struct UpdateSeen {
    static std::mutex mu;
    static std::vector<GL_RECT_T> seen;
    static int32_t proc(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
        if (msg == WGL_MSG_PAINT) {
            uint32_t flag = 0;
            GL_RECT_T r{};
            if (x_wgl_get_update_region(h, &flag, &r) == WGLR_OK) {
                std::lock_guard<std::mutex> g(mu);
                seen.push_back(r);
            }
        }
        return paint_proc(h, msg, p1, p2);
    }
};
std::mutex UpdateSeen::mu;
std::vector<GL_RECT_T> UpdateSeen::seen;

TEST_F(PaintPass, UpdateRegionOfAWidgetReachingFarLeftIsClamped) {
    struct Case {
        const char *name;
        bool b_move;  // made elsewhere, then moved to the rectangle
        GL_RECT_T rect;
        GL_RECT_T update;
    } const cases[] = {
        {"near", false, {-30, 0, 100, 50}, {30, 0, 130, 50}},
        {"made at the 32-bit limit", false, {INT32_MIN, 0, 100, 50}, {INT32_MAX, 0, INT32_MAX, 50}},
        {"moved to the 32-bit limit", true, {INT32_MIN, 0, 100, 50}, {INT32_MAX, 0, INT32_MAX, 50}},
        {"top at the 32-bit limit", false, {0, INT32_MIN, 60, 40}, {0, INT32_MAX, 60, INT32_MAX}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        HANDLE_T a = widget(canvas_, k.b_move ? GL_RECT_T{0, 0, 10, 10} : k.rect, UpdateSeen::proc);
        app_->run([&] {
            if (k.b_move) {
                EXPECT_EQ(x_wgl_move(a, &k.rect, 0), WGLR_OK);
            }
            EXPECT_EQ(x_wgl_set_visibility(a, 0), WGLR_OK);
        });
        {
            std::lock_guard<std::mutex> g(UpdateSeen::mu);
            UpdateSeen::seen.clear();
        }
        GL_RECT_T r{0, 0, 200, 100};
        ASSERT_EQ(x_wgl_repaint(canvas_, &r, TRUE), WGLR_OK);
        {
            std::lock_guard<std::mutex> g(UpdateSeen::mu);
            ASSERT_EQ(UpdateSeen::seen.size(), 1u);
            const GL_RECT_T &u = UpdateSeen::seen[0];
            EXPECT_EQ(std::vector<int32_t>({u.i4_left, u.i4_top, u.i4_right, u.i4_bottom}),
                      std::vector<int32_t>({k.update.i4_left, k.update.i4_top, k.update.i4_right, k.update.i4_bottom}));
        }
        app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(a), WGLR_OK); });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
}

// Two widgets on a cleared canvas against a golden picture of the region.
TEST_F(PaintPass, GoldenPicture) {
    Canvas *c = c_;
    HANDLE_T b = widget(canvas_, {10, 10, 60, 40});
    HANDLE_T a = widget(canvas_, {0, 0, 1280, 722});  // below b (new widgets enter at the bottom)
    app_->run([&] {
        EXPECT_EQ(x_wgl_show(a, 0), WGLR_OK);
        EXPECT_EQ(x_wgl_show(b, 0), WGLR_OK);
    });
    ASSERT_EQ(x_wgl_repaint(canvas_, nullptr, TRUE), WGLR_OK);
    // The colours come from the handles, which differ run to run: the
    // golden is made here, then the same picture must match it exactly and
    // a changed one must not.
    // Per process: other programs running the same test share the folder.
    std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "-";
    std::string golden = dir + "wgl-paint-golden.png";
    std::remove(golden.c_str());
    setenv("TVMW_GOLDEN_UPDATE", "1", 1);
    EXPECT_EQ(x_wgl_test_golden(c->h_surf_front, golden.c_str(), (dir + "wgl-paint").c_str()), 0);
    unsetenv("TVMW_GOLDEN_UPDATE");
    EXPECT_EQ(x_wgl_test_golden(c->h_surf_front, golden.c_str(), (dir + "wgl-paint").c_str()), 0);
    app_->run([&] { EXPECT_EQ(x_wgl_show(b, 2), WGLR_OK); });
    EXPECT_EQ(x_wgl_test_golden(c->h_surf_front, golden.c_str(), (dir + "wgl-paint").c_str()), 50 * 30);
    FILE *f = std::fopen((dir + "wgl-paint_diff.png").c_str(), "rb");
    EXPECT_NE(f, nullptr) << "difference map written";
    if (f != nullptr) std::fclose(f);
    for (const char *ps : {"wgl-paint-golden.png", "wgl-paint_actual.png", "wgl-paint_diff.png"}) {
        std::remove((dir + ps).c_str());
    }
}

}  // namespace
