// test-labels: directfb threads
// Canvas colours and their checks, canvas callbacks after the pixels, and
// transparent lists checked pixel by pixel against a model.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "os/os_env.h"
#include "wgl/wgl_test_app.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_tree.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_thread.h"
#include "x_wgl.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

namespace {

using tvmw::test::wait_until;
using tvmw::wgl::Canvas;

// Shared with the animation tests, which may have registered it first: the
// widgets here bring their own procedure.
constexpr HANDLE_TYPE_T kColorWidgetType = 978;

// A widget type painting its whole area in one colour and logging 274.
struct ColorType {
    // Tests compare front pixels with this value directly, so it has to differ from the canvas
    // colour a test sets; otherwise a pixel could not tell which of the two was drawn.
    static constexpr uint32_t kFill = 0xFF2040C0u;
    // Guards log. proc takes it while a notice is delivered, so a test must not hold it across a
    // call that sends notices: std::mutex is not recursive.
    static std::mutex mu;
    static std::vector<std::pair<HANDLE_T, uint32_t>> log;  // (widget, 274 mask)
    // Widgets of this type have no data of their own; the shared log tells them apart by handle.
    static int32_t create(void **ppv, const WGL_CREATE_INFO_T *) {
        *ppv = nullptr;
        return 0;
    }
    static int32_t destroy(void *) { return 0; }
    static int32_t proc(HANDLE_T h, uint32_t msg, void *p1, void *) {
        if (msg == WGL_MSG_CANVAS_COLOR) {
            std::lock_guard<std::mutex> g(mu);
            log.emplace_back(h, static_cast<const WGL_CANVAS_CLR_CFG_T *>(p1)->ui4_mask);
        }
        if (msg != WGL_MSG_PAINT) return 0;
        // The paint message carries the graphics context handle in the pointer argument itself, so
        // it is converted back, not dereferenced.
        HANDLE_T gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(p1));
        GL_COLOR_T c = x_wgl_test_color(kFill);
        // Far larger than the widgets used here, so the procedure need not ask for its size. It
        // relies on the context's clipping to keep the fill inside the area being painted.
        GL_RECT_T all{-100000, -100000, 100000, 100000};
        (void)x_gl_set_color(gc, &c);
        (void)x_gl_fill_rect(gc, &all);
        return 0;
    }
    // Runs before each test but registers only when the query finds no such type. The interface
    // table is static, so a pointer to it stays valid after this returns.
    static void ensure() {
        static const WGL_WIDGET_INTF_T intf{create, destroy, proc, WGL_INTF_FLAG_FOCUSABLE};
        const WGL_WIDGET_INTF_T *p = nullptr;
        if (wgl_query_comp_intf(kColorWidgetType, &p) != WGLR_OK) {
            ASSERT_EQ(wgl_register_comp_intf(kColorWidgetType, &intf), WGLR_OK);
        }
    }
};
std::mutex ColorType::mu;
std::vector<std::pair<HANDLE_T, uint32_t>> ColorType::log;

int32_t color_nfy(uint32_t, void *, void *) { return 0; }

// Fixture that records the canvas colour, the callback node count and the lock fault count, and
// checks or restores them at the end. A test must therefore remove the canvas callbacks it adds.
// The canvas information callback is not covered, so a test that sets one clears it itself.
class CanvasColor : public ::testing::Test {
protected:
    void SetUp() override {
        faults_ = wgl_lock_check_faults();
        ColorType::ensure();
        {
            std::lock_guard<std::mutex> g(ColorType::mu);
            ColorType::log.clear();
        }
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        c_ = tvmw::wgl::canvas_of(canvas_);
        ASSERT_NE(c_, nullptr);
        {
            // The colour is shared canvas state, read under the widget lock. The inner block
            // releases the lock before the test application is created.
            tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
            clr0_ = c_->t_clr;
        }
        // Later checks are relative to this count, not to zero, so nodes that were there before
        // the test do not matter.
        cbs0_ = x_wgl_test_counter(&_i4_alloc_canvas_callback);
        app_ = std::make_unique<tvmw::test::WglTestApp>(color_nfy);
    }
    // The application goes first, then the colour is put back, and the sync lets queued painting
    // finish before the counters are compared. Only the plane and screen handles opened in SetUp
    // are freed, the plane before its screen.
    void TearDown() override {
        app_.reset();
        WGL_CANVAS_CLR_CFG_T back{WGL_CANVAS_CLR_CFG_COLOR, clr0_, NULL_HANDLE};
        EXPECT_EQ(x_wgl_set_canvas_color(canvas_, &back), WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_canvas_callback), cbs0_);
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
        (void)x_gl_obj_free(plane_);   // ours
        (void)x_gl_obj_free(screen_);  // ours
    }
    // Creates the widget inside the application but does not show it; a test that needs it visible
    // calls x_wgl_show. A failed assertion leaves only the lambda, so the test goes on with
    // whatever handle is in h.
    HANDLE_T widget(HANDLE_T parent, GL_RECT_T r) {
        HANDLE_T h = NULL_HANDLE;
        app_->run([&] {
            ASSERT_EQ(x_wgl_create_widget(parent, kColorWidgetType, 1, 1, &r, ColorType::proc, 255, 0, nullptr, &h),
                      WGLR_OK);
        });
        return h;
    }
    // Reads the front surface, so a change is seen only after a repaint has been copied there from
    // the back.
    uint32_t pixel(Canvas *c, int32_t x, int32_t y) { return x_wgl_test_pixel(c->h_surf_front, x, y); }
    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE;
    Canvas *c_ = nullptr;
    GL_COLOR_T clr0_{};
    uint32_t faults_ = 0;
    int32_t cbs0_ = 0;
    std::unique_ptr<tvmw::test::WglTestApp> app_;
};

// Several exclusions, overlapping each other and the list's edges, with a
// non-zero canvas colour: every pixel equals the model's.
TEST_F(CanvasColor, TransparentListsLeaveEveryExclusion) {
    const uint32_t kCanvasClr = 0xFF10E020u;
    WGL_CANVAS_CLR_CFG_T cfg{WGL_CANVAS_CLR_CFG_COLOR, x_wgl_test_color(kCanvasClr), NULL_HANDLE};
    ASSERT_EQ(x_wgl_set_canvas_color(canvas_, &cfg), WGLR_OK);
    HANDLE_T w = widget(canvas_, {0, 0, 200, 120});
    app_->run([&] { EXPECT_EQ(x_wgl_show(w, 0), WGLR_OK); });
    // The two areas leave columns 110 to 119 uncovered. The exclusions overlap each other at
    // columns 40 to 49, span both areas (100 to 129), run past the painted region (bottom 200,
    // right 300) and cut a corner (0 to 11).
    const GL_RECT_T rects[] = {{10, 10, 110, 70}, {120, 20, 190, 100}};
    const GL_RECT_T excl[] = {{30, 30, 50, 50}, {40, 0, 60, 200},   {100, 60, 130, 90},
                              {5, 65, 300, 68}, {150, 40, 170, 60}, {0, 0, 12, 12}};
    HANDLE_T l = NULL_HANDLE, other = NULL_HANDLE;
    ASSERT_EQ(x_wgl_create_transparent_list(canvas_, rects, 2, &l), WGLR_OK);
    // Covers the first area with no exclusions. If it stayed enabled, a point such as (45,20),
    // which the main list excludes, would show the canvas colour and fail the comparison below.
    ASSERT_EQ(x_wgl_create_transparent_list(canvas_, rects, 1, &other), WGLR_OK);
    ASSERT_EQ(x_wgl_add_transparent_list_exclusion(l, excl, 6), WGLR_OK);
    ASSERT_EQ(x_wgl_enable_transparent_list(other, 1, 0), WGLR_OK);
    ASSERT_EQ(x_wgl_enable_transparent_list(l, 1, 1), WGLR_OK);  // exclusive: the other goes off
    GL_RECT_T all{0, 0, 200, 120};
    ASSERT_EQ(x_wgl_repaint(canvas_, &all, TRUE), WGLR_OK);
    // Right and bottom edges are outside: x = 110 is not in the first area, x = 109 is.
    auto in = [](const GL_RECT_T &r, int32_t x, int32_t y) {
        return x >= r.i4_left && x < r.i4_right && y >= r.i4_top && y < r.i4_bottom;
    };
    // One lock for the whole region.
    GL_LOCK_INFO_T info{};
    ASSERT_EQ(x_gl_surface_lock(c_->h_surf_front, nullptr, 0, &info), GLR_OK);
    std::vector<uint32_t> front(200u * 120u);
    // Copied row by row because the surface pitch may exceed the 800 bytes that 200 four-byte
    // pixels take. The comparison then works on the copy, with the surface already unlocked.
    for (uint32_t y = 0; y < 120; ++y) {
        std::memcpy(&front[y * 200u],
                    static_cast<const unsigned char *>(info.at_subplane[0].pv_bits) +
                        static_cast<size_t>(y) * info.at_subplane[0].ui4_pitch,
                    200u * 4u);
    }
    ASSERT_EQ(x_gl_surface_unlock(c_->h_surf_front, nullptr), GLR_OK);
    // Stops after five wrong pixels, so a wholly wrong picture does not report all 24000.
    int bad = 0;
    for (int32_t y = 0; y < 120 && bad < 5; ++y) {
        for (int32_t x = 0; x < 200 && bad < 5; ++x) {
            // The model: canvas colour inside either area unless some exclusion holds the point,
            // the widget's fill elsewhere. (20,20) gives the canvas colour; (45,20) is excluded
            // and (115,50) lies between the areas, so both give the fill.
            bool b_fill = (in(rects[0], x, y) || in(rects[1], x, y));
            for (const GL_RECT_T &e : excl) b_fill = b_fill && !in(e, x, y);
            uint32_t want = b_fill ? kCanvasClr : ColorType::kFill;
            uint32_t got = front[static_cast<size_t>(y) * 200u + static_cast<size_t>(x)];
            if (got != want) {
                ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " want " << want;
                ++bad;
            }
        }
    }
    // Disabled with the exclusive flag: only this list changes.
    ASSERT_EQ(x_wgl_enable_transparent_list(l, 0, 1), WGLR_OK);
    ASSERT_EQ(x_wgl_repaint(canvas_, &all, TRUE), WGLR_OK);
    // This point showed the canvas colour before. It also lies in the other list's area, so the
    // fill here proves that list was not switched back on.
    EXPECT_EQ(pixel(c_, 20, 20), ColorType::kFill);
    // Arguments.
    std::vector<GL_RECT_T> many(65536, GL_RECT_T{0, 0, 1, 1});
    HANDLE_T h = NULL_HANDLE;
    // 65535 rectangles is the most a list accepts; one more is refused on create, on set and for
    // exclusions alike.
    EXPECT_EQ(x_wgl_create_transparent_list(canvas_, many.data(), 65536, &h), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_create_transparent_list(canvas_, many.data(), 65535, &h), WGLR_OK);
    EXPECT_EQ(x_wgl_set_transparent_list(h, many.data(), 65536), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_add_transparent_list_exclusion(h, many.data(), 65536), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_transparent_list(h, rects, 2), WGLR_OK);
    // No exclusions at all is a valid request, while creating a list needs both a rectangle
    // pointer and a count above zero.
    EXPECT_EQ(x_wgl_add_transparent_list_exclusion(h, nullptr, 0), WGLR_OK);
    EXPECT_EQ(x_wgl_create_transparent_list(canvas_, nullptr, 1, &h), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_create_transparent_list(canvas_, rects, 0, &h), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_create_transparent_list(w, rects, 1, &h), WGLR_INV_HANDLE);
    // h still names the list made with 65535 rectangles, so this also checks that the three
    // refused creates above left the output handle alone.
    for (HANDLE_T d : {l, other, h}) EXPECT_EQ(x_wgl_delete_transparent_list(d), WGLR_OK);
    EXPECT_EQ(x_wgl_delete_transparent_list(l), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_enable_transparent_list(l, 1, 0), WGLR_INV_HANDLE);
}

// Callbacks: one node per function, told after the pixels with no lock held,
// one removing itself while called.
struct CbLog {
    static std::mutex mu;
    static std::vector<std::pair<uint32_t, HANDLE_T>> log;
    // Takes the mutex, so the test reads or clears the log only in short blocks, never while it
    // hides or shows the widget.
    static void cb(uint32_t msg, HANDLE_T h, uint8_t shown, uint8_t) {
        std::lock_guard<std::mutex> g(mu);
        log.emplace_back(msg, h);
        (void)shown;
    }
    // Unregisters itself from inside its own call, so whoever is calling the callbacks must cope
    // with a node that leaves while in use.
    static void self_removing(uint32_t, HANDLE_T h, uint8_t, uint8_t) {
        EXPECT_EQ(x_wgl_set_canvas_callback(h, self_removing, 0), WGLR_OK);
    }
};
std::mutex CbLog::mu;
std::vector<std::pair<uint32_t, HANDLE_T>> CbLog::log;

TEST_F(CanvasColor, CallbacksOnceEachAndAfterThePixels) {
    EXPECT_EQ(x_wgl_set_canvas_callback(canvas_, nullptr, 1), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_canvas_callback(plane_, CbLog::cb, 1), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_set_canvas_callback(canvas_, CbLog::cb, 0), WGLR_OK) << "absent";
    // The primary shown with a visible widget, then the widget hidden: the
    // canvas loses its last visible widget (272), told after the pixels.
    HANDLE_T w = widget(canvas_, {0, 0, 50, 50});
    // Shown and painted before the callbacks are registered, so that only the later hiding is
    // under test.
    app_->run([&] { EXPECT_EQ(x_wgl_show(w, 0), WGLR_OK); });
    ASSERT_EQ(x_wgl_repaint(canvas_, nullptr, TRUE), WGLR_OK);
    ASSERT_EQ(x_wgl_set_canvas_callback(canvas_, CbLog::cb, 1), WGLR_OK);
    ASSERT_EQ(x_wgl_set_canvas_callback(canvas_, CbLog::cb, 1), WGLR_OK);
    ASSERT_EQ(x_wgl_set_canvas_callback(canvas_, CbLog::self_removing, 1), WGLR_OK);
    // Three registrations but two nodes: the second one of the same function adds nothing.
    EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_canvas_callback), cbs0_ + 2);
    {
        std::lock_guard<std::mutex> g(CbLog::mu);
        CbLog::log.clear();
    }
    app_->run([&] { EXPECT_EQ(x_wgl_show(w, 2), WGLR_OK); });
    {
        // The log is read as soon as run returns, without waiting, so the notice must have been
        // delivered by then. Other messages and other canvases are not counted.
        std::lock_guard<std::mutex> g(CbLog::mu);
        size_t n272 = 0;
        for (auto &e : CbLog::log) n272 += e.first == WGL_MSG_CANVAS_VISIBLE && e.second == canvas_ ? 1 : 0;
        EXPECT_EQ(n272, 1u) << "one node per function";
    }
    EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_canvas_callback), cbs0_ + 1) << "the self-removing one went";
    app_->run([&] { EXPECT_EQ(x_wgl_show(w, 0), WGLR_OK); });           // the primary back before the block time
    (void)x_wgl_set_canvas_callback(canvas_, CbLog::self_removing, 0);  // gone already when it was called
    ASSERT_EQ(x_wgl_set_canvas_callback(canvas_, CbLog::cb, 0), WGLR_OK);
    EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_canvas_callback), cbs0_);
    // The info callback.
    uint8_t out = 0;
    const uint32_t one = 1, two = 2;
    EXPECT_EQ(x_wgl_query_canvas_info_callback(canvas_, 1, &out, &two), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_canvas_info_callback(canvas_, 2, nullptr), WGLR_INV_ARG);
    ASSERT_EQ(x_wgl_set_canvas_info_callback(canvas_, 1, nullptr), WGLR_OK);
    // Asked through a widget while the callback belongs to its canvas. The same query succeeds
    // below once a function is set.
    EXPECT_EQ(x_wgl_query_canvas_info_callback(w, 1, &out, &one), WGLR_NO_CALLBACK);
    ASSERT_EQ(x_wgl_set_canvas_info_callback(canvas_, 1, [](uint32_t a, uint32_t k) { return a + k + 6; }), WGLR_OK);
    EXPECT_EQ(x_wgl_query_canvas_info_callback(w, 1, &out, &one), WGLR_OK);
    // The function returns a + k + 6, so 7 means the two arguments it received add up to 1.
    EXPECT_EQ(out, 7);
    ASSERT_EQ(x_wgl_set_canvas_info_callback(canvas_, 1, nullptr), WGLR_OK);
}

// A widget type asks the canvas information callback while it paints (with
// the hierarchy lock held, as every paint runs): the answer comes and the
// lock checker stays silent (the fixture counts its faults).
std::atomic<int> g_info_in_paint{-1};
// Draws nothing and only stores the answer. The stored value comes from a uint8_t, so the initial
// -1 can only mean that no paint got an answer.
int32_t info_in_paint_proc(HANDLE_T h, uint32_t msg, void *, void *) {
    if (msg != WGL_MSG_PAINT) return 0;
    uint8_t out = 0;
    const uint32_t one = 1;
    if (x_wgl_query_canvas_info_callback(h, 1, &out, &one) == WGLR_OK) g_info_in_paint.store(out);
    return 0;
}

TEST_F(CanvasColor, CanvasInfoAskedInsideAPaint) {
    ASSERT_EQ(x_wgl_set_canvas_info_callback(canvas_, 1, [](uint32_t a, uint32_t k) { return a + k + 6; }), WGLR_OK);
    HANDLE_T h = NULL_HANDLE;
    const GL_RECT_T r{0, 0, 20, 20};
    // Reset here so that a repeated run cannot pass on the value left by the previous one.
    g_info_in_paint.store(-1);
    app_->run([&] {
        ASSERT_EQ(x_wgl_create_widget(canvas_, kColorWidgetType, 1, 1, &r, info_in_paint_proc, 255, 0, nullptr, &h),
                  WGLR_OK);
        ASSERT_EQ(x_wgl_show(h, 1), WGLR_OK);
        ASSERT_EQ(x_wgl_repaint(h, nullptr, TRUE), WGLR_OK);
    });
    EXPECT_EQ(g_info_in_paint.load(), 7);
    ASSERT_EQ(x_wgl_set_canvas_info_callback(canvas_, 1, nullptr), WGLR_OK);
}

// Colour and palette masks: results and the 274 notices, parents first.
TEST_F(CanvasColor, ColourChangesNotifyTheWidgets) {
    // None of the three is shown, so the notices expected below do not depend on visibility.
    HANDLE_T a = widget(canvas_, {0, 0, 50, 50});
    HANDLE_T a1 = widget(a, {0, 0, 10, 10});
    HANDLE_T b = widget(canvas_, {60, 0, 90, 50});
    HANDLE_T h_pal = NULL_HANDLE;
    GL_COLOR_T entries[4] = {};
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 4, entries, &h_pal), GLR_OK);
    // A handle that was valid once: a guessed value may name a live object
    // of another test of this program.
    HANDLE_T h_gone = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 4, entries, &h_gone), GLR_OK);
    ASSERT_EQ(x_gl_obj_free(h_gone), GLR_OK);
    // The stale palette yields a handle error although this canvas refuses palettes anyway, so the
    // handle is checked before the colour mode. With both flags set the call fails, yet the colour
    // is applied and announced with the colour bit alone: an error does not mean nothing changed.
    struct Case {
        const char *name;
        uint32_t mask;
        HANDLE_T h_pal;
        int32_t want;
        uint32_t notice;  // 0: none sent
    } const cases[] = {
        {"nothing asked", 0x40, NULL_HANDLE, WGLR_INV_ARG, 0},
        {"palette on a direct canvas", WGL_CANVAS_CLR_CFG_PALETTE, h_pal, WGLR_INV_COLOR_MODE, 0},
        {"bad palette", WGL_CANVAS_CLR_CFG_PALETTE, h_gone, WGLR_INV_HANDLE, 0},
        {"colour and refused palette", WGL_CANVAS_CLR_CFG_PALETTE | WGL_CANVAS_CLR_CFG_COLOR, h_pal,
         WGLR_INV_COLOR_MODE, WGL_CANVAS_CLR_CFG_COLOR},
        {"colour", WGL_CANVAS_CLR_CFG_COLOR, NULL_HANDLE, WGLR_OK, WGL_CANVAS_CLR_CFG_COLOR},
    };
    for (const Case &c : cases) {
        {
            std::lock_guard<std::mutex> g(ColorType::mu);
            ColorType::log.clear();
        }
        WGL_CANVAS_CLR_CFG_T cfg{c.mask, x_wgl_test_color(0xFF000000u), c.h_pal};
        EXPECT_EQ(x_wgl_set_canvas_color(canvas_, &cfg), c.want) << c.name;
        // Locked only after the call returns, because the widgets' procedure needs the same mutex
        // to log its notice.
        std::lock_guard<std::mutex> g(ColorType::mu);
        if (c.notice == 0) {
            EXPECT_TRUE(ColorType::log.empty()) << c.name;
            continue;
        }
        // New widgets enter at the bottom: b, then a and its child.
        std::vector<std::pair<HANDLE_T, uint32_t>> want{{b, c.notice}, {a, c.notice}, {a1, c.notice}};
        // Compares the whole sequence, so a missing, repeated or misplaced notice fails, as does a
        // wrong mask.
        EXPECT_EQ(ColorType::log, want) << c.name;
    }
    EXPECT_EQ(x_wgl_set_canvas_color(canvas_, nullptr), WGLR_INV_ARG);
    // A widget is not a valid target either, but the missing configuration is reported first; with
    // a configuration given, the same handle is refused as such.
    EXPECT_EQ(x_wgl_set_canvas_color(a, nullptr), WGLR_INV_ARG);
    WGL_CANVAS_CLR_CFG_T cfg{WGL_CANVAS_CLR_CFG_COLOR, {}, NULL_HANDLE};
    EXPECT_EQ(x_wgl_set_canvas_color(a, &cfg), WGLR_INV_HANDLE);
    (void)x_gl_obj_free(h_pal);  // ours
}

}  // namespace
