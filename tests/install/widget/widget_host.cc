// A widget type of a host, written through the installed headers and test
// kit only, and its test: the beacon blinks between two colours every
// 500 ms on a manager timer, moves a marker along a 3 s path of a ticked
// move animation, and tells its parent when it is selected. Under manual
// time, 10 s of blinking and the path are checked frame by frame against
// goldens in the canvas's colour mode (the first argument: argb8888,
// argb4444 or clut8; the pictures use only colours every mode holds, so the
// goldens are the same), and the notification recorder shows the select
// notice after the focus paint. With --real-time the clock runs by itself,
// to see the test fail without manual time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "handle_host.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_iom.h"
#include "x_os.h"
#include "x_timer.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_test.h"
#include "x_wgl_test_gtest.h"
#include "x_wgl_util.h"

namespace {

constexpr HANDLE_TYPE_T kBeaconType = 970;
constexpr HANDLE_TYPE_T kParentType = 971;
constexpr uint32_t kCmdStart = 0x10000001u;
constexpr uint32_t kCmdPath = 0x10000002u;
constexpr uint32_t kNfySelected = 0x5E1Eu;
// Colours ARGB4444 holds exactly (each channel a multiple of 0x11). On the
// palette canvas a colour names an entry by index: the beacon finds each
// colour's entry in the canvas palette (entries 0-3 are these four), and
// black is entry 0 there, so the kit's painter paints it as it is.
constexpr uint32_t kBlack = 0xFF000000u, kBlue = 0xFF0000FFu, kYellow = 0xFFFFFF88u, kWhite = 0xFFFFFF44u;
constexpr GL_RECT_T kBeaconRect{100, 100, 420, 260};
constexpr int32_t kMarkerY = 70, kMarkerSize = 20;
constexpr int32_t kPathSteps = 60, kPathStepPx = 5;  // 61 frames of 50 ms: about 3 s
constexpr uint16_t kFrameMs = 50;
constexpr uint32_t kBlinkMs = 500;

GL_COLORMODE_T g_mode = GL_COLORMODE_ARGB8888;
const char *g_mode_name = "argb8888";
HANDLE_T g_canvas = NULL_HANDLE;
HANDLE_T g_palette = NULL_HANDLE;  // the canvas palette in the palette mode

// A colour to paint with: on the palette canvas, its entry there.
GL_COLOR_T paint_color(uint32_t ui4_argb) {
    GL_COLOR_T c = x_wgl_test_color(ui4_argb);
    if (g_palette == NULL_HANDLE) return c;
    GL_COLOR_T match{};
    uint16_t idx = 0;
    if (x_gl_palette_match_color(g_palette, FALSE, &c, &match, &idx) == GLR_OK) c.u3.index = static_cast<uint8_t>(idx);
    return c;
}

// ---- The beacon type. Its instance keeps its animation record first.
struct Inst {
    WGL_ANIM_T *pt_anim;
    uint32_t ui4_marker;  // the create parameter: 1 for the marker
    uint32_t ui4_phase;
    HANDLE_T h_marker;
};

int32_t beacon_create(void **ppv, const WGL_CREATE_INFO_T *pt_info) {
    auto *in = static_cast<Inst *>(std::calloc(1, sizeof(Inst)));
    if (in == nullptr) return WGLR_OUT_OF_MEMORY;
    if (wgl_anim_create(&in->pt_anim) != WGLR_OK) {
        std::free(in);
        return WGLR_OUT_OF_MEMORY;
    }
    in->ui4_marker = static_cast<uint32_t>(pt_info->z_create_param);
    *ppv = in;
    return WGLR_OK;
}

int32_t beacon_destroy(void *pv) {
    auto *in = static_cast<Inst *>(pv);
    (void)wgl_anim_free(&in->pt_anim);
    std::free(in);
    return WGLR_OK;
}

// What the procedure needs of the instance, copied under its hold (no
// framework call is made while it is held).
Inst snapshot(HANDLE_T h) {
    Inst copy{};
    void *pv = nullptr;
    if (wgl_get_instance(h, &pv) != WGLR_OK) return copy;
    copy = *static_cast<Inst *>(pv);
    (void)wgl_release_instance(h, pv);
    return copy;
}

int32_t start(HANDLE_T h) {
    HANDLE_T t = NULL_HANDLE, m = NULL_HANDLE;
    int32_t r = x_wgl_create_timer(h, WGL_TIMER_MGR_MODE, &t);
    if (r == WGLR_OK) r = x_wgl_start_timer(t, kBlinkMs, TIMER_MODE_REPEAT, nullptr);
    GL_RECT_T mr{0, kMarkerY, kMarkerSize, kMarkerY + kMarkerSize};
    if (r == WGLR_OK) r = x_wgl_create_widget(h, kBeaconType, 0, 0, &mr, nullptr, 255, 1, nullptr, &m);
    if (r == WGLR_OK) r = x_wgl_show(m, 0);
    if (r != WGLR_OK) return r;
    void *pv = nullptr;
    if (wgl_get_instance(h, &pv) != WGLR_OK) return WGLR_INV_HANDLE;
    static_cast<Inst *>(pv)->h_marker = m;
    return wgl_release_instance(h, pv);
}

uintptr_t xy(int32_t x, int32_t y) {
    return static_cast<uintptr_t>(static_cast<uint16_t>(x)) | (static_cast<uintptr_t>(static_cast<uint16_t>(y)) << 16);
}

int32_t path(HANDLE_T h) {
    static WGL_ANIM_ACTION_T s_act;
    static WGL_ANIM_TIMING_T s_tm;
    static WGL_ANIM_DATA_T s_data;
    s_act = WGL_ANIM_ACTION_T{};
    s_act.i2_type = static_cast<int16_t>(WGL_ANIM_TYPE_MOVE);
    s_act.az_value[0] = xy(0, kMarkerY);
    s_act.az_value[1] = xy(kPathSteps * kPathStepPx, kMarkerY);
    s_tm = WGL_ANIM_TIMING_T{};
    s_tm.ui2_type = WGL_ANIM_TYPE_MOVE;
    s_tm.ui2_frames = kPathSteps + 1;
    s_tm.ui2_frame_ms = kFrameMs;
    s_data = WGL_ANIM_DATA_T{};
    s_data.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_TIMING;
    s_data.ui2_count = 1;
    s_data.pt_actions = &s_act;
    s_data.pt_timings = &s_tm;
    return wgl_begin_animation(snapshot(h).h_marker, &s_data, 0, WGL_ANIM_MODE_TICKED);
}

int32_t beacon_proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
    switch (ui4_msg) {
    case WGL_CMD_COMMON_GET_PAINT_KIND:
        if (pv2 != nullptr) *static_cast<uint8_t *>(pv2) = WGL_PAINT_KIND_OPAQUE_BK;
        return WGLR_OK;
    case WGL_MSG_PAINT: {
        const Inst in = snapshot(h);
        const GL_COLOR_T c = paint_color(in.ui4_marker != 0 ? kWhite : (in.ui4_phase & 1) != 0 ? kYellow : kBlue);
        GL_RECT_T r{};
        uint32_t flag = 0;
        if (x_wgl_get_update_region(h, &flag, &r) != WGLR_OK) return WGLR_OK;
        const auto h_gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(pv1));
        (void)x_gl_set_color(h_gc, &c);  // a refused colour paints the last one
        (void)x_gl_fill_rect(h_gc, &r);  // a lost fill shows in the goldens
        return WGLR_OK;
    }
    case WGL_MSG_TIMER: {
        void *pv = nullptr;
        if (wgl_get_instance(h, &pv) != WGLR_OK) return WGLR_INV_HANDLE;
        static_cast<Inst *>(pv)->ui4_phase ^= 1u;
        (void)wgl_release_instance(h, pv);
        return x_wgl_repaint(h, nullptr, FALSE);  // in "wm_thread": queued
    }
    case WGL_MSG_COMMAND: {
        const auto cmd = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv1));
        if (cmd == kCmdStart) return start(h);
        if (cmd == kCmdPath) return path(h);
        return WGLR_OK;
    }
    case WGL_MSG_KEY_DOWN: {
        if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv1)) != BTN_SELECT) return WGLR_OK;
        HANDLE_T parent = NULL_HANDLE;
        if (x_wgl_get_parent(h, &parent) != WGLR_OK) return WGLR_OK;
        WGL_NOTIFY_T n{kNfySelected, 0, BTN_SELECT, 0};
        return x_wgl_send_notify(parent, kNfySelected, h, &n);
    }
    default: return WGLR_OK;
    }
}

const WGL_WIDGET_INTF_T k_beacon{beacon_create, beacon_destroy, beacon_proc, WGL_INTF_FLAG_FOCUSABLE};

// ---- The test.
void run_fn(void *pv) { (*static_cast<void (**)()>(pv))(); }
template <typename F>
void on_app(F fn) {
    static F *s_fn;
    s_fn = &fn;
    void (*pf)() = [] { (*s_fn)(); };
    ASSERT_EQ(x_wgl_test_app_run(0, run_fn, &pf), 0);
}

bool in_rect(const GL_RECT_T &r, const GL_RECT_T &outer) {
    return r.i4_left >= outer.i4_left && r.i4_top >= outer.i4_top && r.i4_right <= outer.i4_right &&
           r.i4_bottom <= outer.i4_bottom;
}

// What one blink drew, by the draw log (the project's own build of this host
// has it; over libtvmw.so its start answers WGLR_NOT_ALLOWED and this is not
// asked): the pass over the beacon's area clears it in the canvas colour and
// paints the widgets there from the bottom up, each clipped to the area: the
// parent in black, the beacon once in the blink's colour, its marker (a
// child inside it) in white; no other widget, nothing drawn or copied
// outside the area.
void check_blink_draws(HANDLE_T h_parent, HANDLE_T h_beacon, HANDLE_T h_marker, uint32_t ui4_color,
                       const std::string &what) {
    static WGL_TEST_DRAW_T s_log[WGL_TEST_DRAW_MAX];
    const uint32_t n = x_wgl_test_draws_get(s_log, WGL_TEST_DRAW_MAX);
    EXPECT_EQ(x_wgl_test_draws_dropped(), 0u) << what;
    int beacons = 0, fills = 0, copies = 0;
    HANDLE_T h_painting = NULL_HANDLE;
    for (uint32_t i = 0; i < n; ++i) {
        const WGL_TEST_DRAW_T &d = s_log[i];
        const std::string at = what + ", entry " + std::to_string(i) + " kind " + std::to_string(d.ui2_kind);
        switch (d.ui2_kind) {
        case WGL_TEST_DRAW_CANVAS: EXPECT_TRUE(in_rect(d.t_rect, kBeaconRect)) << at; break;
        case WGL_TEST_DRAW_WIDGET:
            EXPECT_TRUE(d.h_source == h_parent || d.h_source == h_beacon || d.h_source == h_marker)
                << at << ": another widget painted";
            EXPECT_TRUE(in_rect(d.t_clip, kBeaconRect)) << at;
            beacons += d.h_source == h_beacon ? 1 : 0;
            h_painting = d.h_source;
            break;
        case WGL_TEST_DRAW_WIDGET_DONE: h_painting = NULL_HANDLE; break;
        case WGL_TEST_DRAW_RECT:
            EXPECT_NE(d.ui2_flags & WGL_TEST_DRAW_FILLED, 0) << at;
            EXPECT_TRUE(in_rect(d.t_clip, kBeaconRect)) << at;
            if (g_mode != GL_COLORMODE_ARGB_CLUT8) {
                // Outside a widget's paint: the canvas colour.
                const uint32_t want = h_painting == h_beacon ? ui4_color : h_painting == h_marker ? kWhite : kBlack;
                EXPECT_EQ(d.ui4_color, want) << at;
            }
            fills += h_painting == h_beacon ? 1 : 0;
            break;
        case WGL_TEST_DRAW_BLT:
        case WGL_TEST_DRAW_PLANE_FLIP:
            // The repainted area shown: a copy of the beacon's area at most.
            EXPECT_EQ(h_painting, NULL_HANDLE) << at;
            if (d.ui2_kind == WGL_TEST_DRAW_BLT) {
                EXPECT_TRUE(in_rect(d.t_rect, kBeaconRect)) << at;
            }
            ++copies;
            break;
        default: ADD_FAILURE() << at << ": not a draw of this frame";
        }
    }
    EXPECT_EQ(beacons, 1) << what;
    EXPECT_GE(fills, 1) << what;
    EXPECT_GE(copies, 1) << what << ": the repaint was not shown";
}

std::string golden(const char *ps_name) { return std::string(KIT_GOLDEN_DIR) + "/kit-accept-" + ps_name + ".png"; }

class Accept : public tvmw_test::WidgetTest {};

TEST_F(Accept, BlinkPathAndSelect) {
    ASSERT_EQ(x_wgl_test_apps_start(1), WGLR_OK);
    ASSERT_EQ(x_wgl_set_active_app(x_wgl_test_app_thread(0)), WGLR_OK);
    x_wgl_test_paints_start();
    x_wgl_test_notifies_clear();
    HANDLE_T parent = NULL_HANDLE, beacon = NULL_HANDLE;
    on_app([&] {
        GL_RECT_T all{0, 0, 1280, 720};
        GL_RECT_T br = kBeaconRect;
        ASSERT_EQ(x_wgl_create_widget(g_canvas, kParentType, 0, 0, &all, nullptr, 255, 0, nullptr, &parent), WGLR_OK);
        ASSERT_EQ(x_wgl_create_widget(parent, kBeaconType, 0, 0, &br, nullptr, 255, 0, nullptr, &beacon), WGLR_OK);
        ASSERT_EQ(x_wgl_show(beacon, 0), WGLR_OK);
        ASSERT_EQ(x_wgl_show(parent, 0), WGLR_OK);
        ASSERT_EQ(x_wgl_do_cmd(beacon, kCmdStart, nullptr, nullptr), WGLR_OK);
    });
    HANDLE_T surf = NULL_HANDLE, pal = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_canvas_surface(g_canvas, &surf, &pal), WGLR_OK);
    const std::string out = ::testing::TempDir() + "kit-accept-" + g_mode_name;
    auto frame = [&](const char *ps_golden, const std::string &what) {
        EXPECT_EQ(x_wgl_test_golden_pal(surf, pal, golden(ps_golden).c_str(), (out + "-" + ps_golden).c_str()), 0)
            << what << " against " << ps_golden;
    };
    const uint32_t period = x_os_get_sys_tick_period();
    ASSERT_GT(period, 0u);
    const auto t0 = std::chrono::steady_clock::now();

    // 10 s of blinking: the picture changes at each 500 ms and not a tick before.
    x_wgl_test_ticks(1);
    frame("blink-0", "start");
    const uint32_t ticks_per_blink = kBlinkMs / period;
    uint32_t ticks = 1;
    HANDLE_T marker = NULL_HANDLE;
    {
        HANDLE_T kids[2] = {};
        uint32_t n = 2;
        ASSERT_EQ(x_wgl_get_children_order(beacon, kids, &n), WGLR_OK);
        ASSERT_EQ(n, 1u);
        marker = kids[0];
    }
    const bool b_draw_log = x_wgl_test_draws_start() == WGLR_OK;
    for (uint32_t k = 1; k <= 20; ++k) {
        x_wgl_test_ticks(ticks_per_blink - 1 - (k == 1 ? 1 : 0));
        EXPECT_EQ(x_wgl_test_pixel_pal(surf, pal, kBeaconRect.i4_right - 1, kBeaconRect.i4_top),
                  (k & 1) != 0 ? kBlue : kYellow)
            << "a tick before blink " << k;
        x_wgl_test_draws_clear();
        x_wgl_test_ticks(1);
        if (b_draw_log)
            check_blink_draws(parent, beacon, marker, (k & 1) != 0 ? kYellow : kBlue, "blink " + std::to_string(k));
        ticks += ticks_per_blink - (k == 1 ? 1 : 0);
        frame((k & 1) != 0 ? "blink-1" : "blink-0", "blink " + std::to_string(k));
    }
    EXPECT_EQ(ticks * period, 20 * kBlinkMs);
    x_wgl_test_draws_stop();
    std::printf("widget host (%s): draw log %s\n", g_mode_name, b_draw_log ? "checked" : "not in this library");

    // The path: one step of 5 pixels per 50 ms frame, with goldens at five frames.
    on_app([&] { ASSERT_EQ(x_wgl_do_cmd(beacon, kCmdPath, nullptr, nullptr), WGLR_OK); });
    auto marker_x = [&] {
        GL_RECT_T r{};
        EXPECT_EQ(x_wgl_get_coords(marker, 1, &r), WGLR_OK);
        return r.i4_left;
    };
    int32_t steps = 0, x = marker_x();
    for (int f = 0; f < 2 * kPathSteps && steps < kPathSteps; ++f) {
        x_wgl_test_ticks(kFrameMs / period);
        const int32_t now = marker_x();
        if (now == x) continue;  // the first frame may begin the run
        ++steps;
        EXPECT_EQ(now, x + kPathStepPx) << "frame " << f;
        x = now;
        // Every frame on the screen: the marker's left edge where it moved
        // to, the beacon's colour just left of it; a golden every 15 steps.
        const int32_t ax = kBeaconRect.i4_left + now, ay = kBeaconRect.i4_top + kMarkerY;
        EXPECT_EQ(x_wgl_test_pixel_pal(surf, pal, ax, ay), kWhite) << "frame " << f;
        EXPECT_NE(x_wgl_test_pixel_pal(surf, pal, ax - 1, ay), kWhite) << "frame " << f;
        if (steps % 15 == 0) {
            char name[16];
            std::snprintf(name, sizeof name, "path-%02d", static_cast<int>(steps));
            frame(name, "path step " + std::to_string(steps));
        }
    }
    EXPECT_EQ(steps, kPathSteps);
    const auto real_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("widget host (%s): 10 s of blinking and the 3 s path in %.0f ms of real time\n", g_mode_name, real_ms);

    // Select: the notice reaches the parent after the focus paint.
    on_app([&] { ASSERT_EQ(x_wgl_set_focus(beacon, 1), WGLR_OK); });
    x_wgl_test_ticks(1);
    const uint32_t events = x_wgl_test_app_events(0, nullptr, 0);
    ASSERT_EQ(x_wgl_test_key(BTN_SELECT, 2), 0);
    ASSERT_EQ(x_wgl_test_app_wait(0, events + 1, 5000), 0);
    WGL_TEST_NOTIFY_T n[8];
    const uint32_t count = x_wgl_test_notifies_get(n, 8);
    uint32_t selected = 0;
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        if (n[i].h_sender != beacon || n[i].t_nfy.ui4_nc_code != kNfySelected) continue;
        ++selected;
        EXPECT_EQ(n[i].h_parent, parent);
        EXPECT_EQ(n[i].t_nfy.ui4_key_code, BTN_SELECT);
        ASSERT_NE(n[i].ui4_sender_state, WGL_TEST_NO_STATE) << "the beacon's paints were seen";
        EXPECT_NE(n[i].ui4_sender_state & WGL_STATE_FOCUSED, 0u) << "the notice came after the focus paint";
    }
    EXPECT_EQ(selected, 1u);
    x_wgl_test_paints_stop();

    on_app([&] { ASSERT_EQ(x_wgl_destroy_widget(parent), WGLR_OK); });
    x_wgl_test_ticks(1);
    EXPECT_FALSE(wgl_is_valid_widget(beacon));
    if (pal != NULL_HANDLE) (void)x_gl_obj_free(pal);  // the kit's copy
    x_wgl_test_apps_stop();
}

// Start-up as a host does it, the canvas in the chosen mode on plane 0.
bool start_up(bool b_manual) {
    static const WGL_THREAD_CFG_T k_threads{0, 0, 0};
    if (b_manual) x_wgl_test_time_manual();
    IOM_INIT_T t_iom{};
    WGL_CONFIG_T cfg{};
    cfg.e_clr_mode = GL_COLORMODE_ARGB8888;
    cfg.pt_thread_cfg = &k_threads;
    WGL_ANIM_CFG_T anim{kFrameMs, WGL_ANIM_TICK_MODE_EVERY};
    HANDLE_T screen = NULL_HANDLE, plane = NULL_HANDLE, h_pal = NULL_HANDLE;
    if (handle_lib_init(0) != 0 || x_rtos_init() != OSR_OK || os_init(nullptr, 1) != OSR_OK ||
        cli_init(nullptr) != CLIR_OK || dbg_output_init() != DBGR_OK ||
        iom_init(0, &t_iom, GL_COLORMODE_ARGB8888) != IOMR_OK || wgl_init(cfg) != WGLR_OK ||
        x_wgl_init_animation_resource(&anim) != WGLR_OK || wgl_register_comp_intf(kBeaconType, &k_beacon) != WGLR_OK ||
        x_wgl_test_register_painter(kParentType, kBlack, kBlack) != WGLR_OK ||
        x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen) != GLR_OK ||
        x_gl_plane_open(screen, 0, &plane) != GLR_OK) {
        return false;
    }
    WGL_CANVAS_CFG_T ccfg{};
    ccfg.ui4_mask = WGL_CANVAS_CFG_COLORMODE | WGL_CANVAS_CFG_COLOR | WGL_CANVAS_CFG_WIDTH | WGL_CANVAS_CFG_HEIGHT;
    ccfg.ui4_width = 1280;
    ccfg.ui4_height = 720;
    ccfg.e_clr_mode = g_mode;
    ccfg.t_clr = x_wgl_test_color(kBlack);
    if (g_mode == GL_COLORMODE_ARGB_CLUT8) {
        GL_COLOR_T entries[256];
        for (GL_COLOR_T &e : entries) e = x_wgl_test_color(kBlack);
        entries[1] = x_wgl_test_color(kBlue);
        entries[2] = x_wgl_test_color(kYellow);
        entries[3] = x_wgl_test_color(kWhite);
        if (x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, entries, &h_pal) != GLR_OK) return false;
        ccfg.ui4_mask |= WGL_CANVAS_CFG_PALETTE;
        ccfg.h_palette = h_pal;
    }
    if (x_wgl_get_canvas_ex(plane, &ccfg, &g_canvas) != WGLR_OK) return false;
    if (h_pal != NULL_HANDLE) {
        WGL_CANVAS_CLR_CFG_T clr{WGL_CANVAS_CLR_CFG_PALETTE, {}, h_pal};
        if (x_wgl_set_canvas_color(g_canvas, &clr) != WGLR_OK) return false;
        g_palette = h_pal;  // the host's for the life of the process
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bool b_manual = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--real-time") {
            b_manual = false;
        } else if (a == "argb4444") {
            g_mode = GL_COLORMODE_ARGB4444;
            g_mode_name = "argb4444";
        } else if (a == "clut8") {
            g_mode = GL_COLORMODE_ARGB_CLUT8;
            g_mode_name = "clut8";
        } else if (a != "argb8888") {
            std::fprintf(stderr, "widget host: argb8888, argb4444 or clut8 [--real-time]\n");
            return 2;
        }
    }
    if (!start_up(b_manual)) {
        std::fprintf(stderr, "widget host: start-up failed\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
