// bench-cpus: 2
// The caption widget's command path on the headless display, each beside
// its reference (docs/performance.md):
// - a queued command's answer: post -> notification 9 at a parent that
//   does nothing with it, against a bare round trip (x_msg_q_send of the
//   caption's 28-byte message to a waiting thread of the OS layer that calls
//   a no-op function); the same wake-up back in both (bound 1.5);
// - command -> pixels: a one-letter edit and a display update posted, from
//   the post to the last copy onto the plane (the test kit's trace ring),
//   against the same edit and display update made straight on the core
//   thread (bound 1.2);
// - typewriter output of a roll-up line: a pair of units typed (command
//   37) at the end of the bottom row of a three-row roll-up window, a new
//   row every ten pairs, from the post to the last copy onto the plane;
//   against the same pair written into the document straight on the core
//   thread and drawn bare (one string of the two cells with its lead and
//   trailing units onto the window's surface) and the same row band
//   repainted;
// - the backlog of one smooth-scroll pass while a host posts at the
//   highest CEA-708 command rate (9600 bit/s, a one-byte command every
//   0.83 ms): the most commands waiting, reported.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "bench/wgl_bench_init.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "wgl/widgets/cc/wgl_cc_widget.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_msg_q.h"
#include "x_sema.h"
#include "x_wgl_bdr.h"
#include "x_wgl_cc.h"
#include "x_wgl_font.h"
#include "x_wgl_test.h"

namespace {

using tvmw::bench::argb;
constexpr HANDLE_TYPE_T kParentType = 978;
constexpr const char *kMono = "ccw_bench";
constexpr uint32_t kTagPost = 1, kTagDirect = 2;

HANDLE_T g_h_done = NULL_HANDLE;         // counting: given once a notification 9 (or reply)
std::atomic<HANDLE_T> g_direct{0};       // the widget to edit straight on the core thread
std::atomic<uint32_t> g_direct_n{0};     // which edit
std::atomic<uint32_t> g_nfy{0};          // notifications 9 seen
std::atomic<bool> g_direct_pair{false};  // the reference edit is a typed pair drawn bare

// The edit of iteration n: a letter, then its backspace.
int32_t edit_doc(WGL_HTMGR_T *d, uint32_t n) {
    static const UTF16_T x[1] = {'x'};
    return n % 2 == 0 ? wgl_htmgr_write_text(d, x, 1) : wgl_htmgr_backspace(d);
}

// The reference of a typed pair, on the core thread: the pair written at
// the pen, its two cells drawn bare onto the window's surface where the
// painter draws them (one string with the lead and trailing units, the
// cells as clip), and the pen row's band of the text area repainted.
void bare_pair(tvmw::wgl::cc::Lock &l) {
    static const UTF16_T pair[2] = {'a', 'b'};
    static const UTF16_T str[5] = {' ', 'a', 'b', ' ', 0};
    WGL_HTMGR_T &d = l->t_doc;
    WGL_HTMGR_PARAG_LOCATION_T loc{};
    if (wgl_htmgr_get_pen_parag_location(&d, &loc) != 0 || wgl_htmgr_write_text(&d, pair, 2) != 0) return;
    auto *c = static_cast<WGL_CC_CNT_DEF_T *>(l->pv_cnt);
    HANDLE_T g = NULL_HANDLE;
    if (wgl_cccore_surfpool_get_graphics(c->pt_slot, &g) != 0) return;
    int32_t y = 0;
    WGL_HTMGR_ROW_T *r = nullptr;
    if (wgl_htmgr_get_row_info(&d, c->ui2_top_row, &r) != 0) return;
    for (; r != nullptr && r != d.pt_pen_row; r = r->pt_next) y += r->ui2_height;
    if (r == nullptr) return;
    const HANDLE_T f = d.h_eff_font != NULL_HANDLE ? d.h_eff_font : d.t_pen_attr.h_font;
    const uint16_t cell = wgl_msfs_get_ms_font_w(f);
    const int32_t x = cell + r->i4_x + loc.ui2_col * cell;
    static const GL_COLOR_T fg = argb(0xFFFFFFFF), bg = argb(0xFF000000);
    const GL_RECT_T clip{x, y, x + 2 * cell, y + r->ui2_height};
    (void)x_gl_set_clip(g, &clip);
    (void)x_gl_draw_ustring_skip_underline(g, x - cell, y, 0, str, 4, nullptr, 0, w2s_skip_chars, 4, f, &fg, &bg, &bg,
                                           1, cell, cell, r->ui2_height, 0, GL_STR_BLEND_AUTO);
    (void)x_gl_set_clip(g, nullptr);
    const GL_RECT_T &t = c->t_rc_text;
    const GL_RECT_T band{t.i4_left, t.i4_top + y, t.i4_right, t.i4_top + y + r->ui2_height};
    const HANDLE_T h = l.handle();
    (void)l.unlocked([&] { return x_wgl_repaint(h, &band, TRUE); });
}

int32_t parent_create(void **ppv, const WGL_CREATE_INFO_T *) {
    static int one;
    *ppv = &one;
    return WGLR_OK;
}
int32_t parent_destroy(void *) { return WGLR_OK; }
// Called in "cccore_thread" with notification 9.
int32_t parent_proc(HANDLE_T, uint32_t msg, void *, void *p2) {
    if (msg != WGL_MSG_NOTIFY || p2 == nullptr) return 0;
    WGL_CC_NFY_T n{};
    std::memcpy(&n, p2, sizeof n);
    if (n.ui4_nc_code != WGL_NFY_CC_CMD_DONE) return 0;
    const HANDLE_T h = g_direct.exchange(0);
    if (h != 0) {
        // The reference edit: straight on the core thread, no queue.
        x_wgl_test_trace_mark(WGL_TRACE_INJECTED, kTagDirect);
        tvmw::wgl::cc::Lock l(h);
        if (l.take() == 0 && g_direct_pair.load()) {
            bare_pair(l);
        } else if (l.get() != nullptr) {
            (void)edit_doc(&l->t_doc, g_direct_n.load());
            tvmw::wgl::cc::changed(*l, false, true);
            (void)tvmw::wgl::cc::display_update(l, 0, false);
        }
    }
    g_nfy.fetch_add(1, std::memory_order_release);
    (void)x_sema_unlock(g_h_done);
    return 0;
}
const WGL_WIDGET_INTF_T kParent{parent_create, parent_destroy, parent_proc, 0};

bool setup() {
    static const WGL_CC_FONT_STYLE_T styles[] = {{1, {{0, 0, 10}, {0, 0, 12}, {0, 0, 16}}}, {0, {}}};
    static WGL_CC_FONT_FAMILY_T fam[2] = {};
    std::strncpy(fam[0].s_font_name, kMono, sizeof fam[0].s_font_name - 1);
    fam[0].pt_styles = styles;
    WGL_CC_INIT_T i{};
    i.ui4_flags = WGL_CC_INIT_FLAG_REQUIRED | WGL_CC_INIT_FLAG_POOL;
    i.pt_families = fam;
    i.ui4_max_width = 1280;
    i.ui4_max_height = 720;
    i.e_clr_mode = GL_COLORMODE_ARGB8888;
    (void)x_wgl_bdr_null_init();  // the border of type 0; -1 once registered
    return x_wgl_test_default_font(FONT_DEJAVU) == 0 &&
           x_fe_add_file_font(kMono, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 14, 18, 24) == FER_OK &&
           x_wgl_cc_init(WGL_CC_INIT_WIDGET | WGL_CC_INIT_CONTENT, &i) == 0 &&
           wgl_register_comp_intf(kParentType, &kParent) == WGLR_OK &&
           x_sema_create(&g_h_done, SEMA_TYPE_COUNTING, 0) == OSR_OK;
}

// A shown window of rows x 32 under a shown parent over the canvas.
struct Windows {
    HANDLE_T parent = NULL_HANDLE, cc = NULL_HANDLE;
    Windows(HANDLE_T h_canvas, uint16_t ui2_std, uint16_t ui2_rows, uint16_t ui2_win_flag) {
        const GL_RECT_T whole{0, 0, 1280, 720}, small{0, 0, 64, 32};
        if (x_wgl_create_widget(h_canvas, kParentType, 0, 0, &whole, nullptr, 255, 0, nullptr, &parent) != WGLR_OK ||
            x_wgl_show(parent, 0) != WGLR_OK)
            return;
        WGL_CC_CREATE_INFO_T ci{};
        ci.ui4_font_style_id = 1;
        ci.ui2_max_width = 1280;
        ci.ui2_max_height = 720;
        WGL_CC_INFO_T &d = ci.t_info;
        d.ui2_flag = static_cast<uint16_t>(WGL_CC_INFO_FLAG_WIN_ATTR | WGL_CC_INFO_FLAG_PEN_FONT |
                                           WGL_CC_INFO_FLAG_PEN_COLOR | WGL_CC_INFO_FLAG_VISIBLE | ui2_std);
        d.ui2_anchor_h = 100;
        d.ui2_anchor_v = 100;
        d.ui2_row_count = ui2_rows;
        d.ui2_col_count = 32;
        d.t_win_attr.ui2_win_flag = ui2_win_flag;
        d.t_win_attr.t_clr_fill = argb(0xFF000000);
        std::strncpy(d.t_pen_font.s_font_name, kMono, sizeof d.t_pen_font.s_font_name - 1);
        d.t_pen_font.e_font_size = FE_FNT_SIZE_MEDIUM;
        d.t_pen_font.e_font_cmap = FE_CMAP_ENC_UNICODE;
        d.t_pen_color.t_clr_text = argb(0xFFFFFFFF);
        d.t_pen_color.t_clr_bk = argb(0xFF000000);
        if (x_wgl_create_widget(parent, WGL_WIDGET_TYPE_CC, WGL_CONTENT_TYPE_CC_DEF, 0, &small, nullptr, 255,
                                reinterpret_cast<uintptr_t>(&ci), nullptr, &cc) != WGLR_OK)
            cc = NULL_HANDLE;
        (void)wgl_cccore_sync(10000);
        (void)wgl_wm_sync(10000);
    }
    ~Windows() {
        if (cc != NULL_HANDLE) (void)x_wgl_destroy_widget(cc);
        if (parent != NULL_HANDLE) (void)x_wgl_destroy_widget(parent);
        (void)wgl_cccore_sync(10000);
        (void)wgl_wm_sync(10000);
    }
};

void *word(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

// Posts a command and waits for its notification 9 (one at a time: every
// notification gives the semaphore once).
bool round_trip(HANDLE_T h, uint32_t code, void *p1, void *p2) {
    if (x_wgl_do_cmd(h, code, p1, p2) < 128) return false;
    return x_sema_lock(g_h_done, X_SEMA_OPTION_WAIT) == OSR_OK;
}

// What an earlier benchmark left in the semaphore.
void drain() {
    while (x_sema_lock(g_h_done, X_SEMA_OPTION_NOWAIT) == OSR_OK) {}
}

// body(window) on an application thread, with a shown window of rows
// (and window options) of the display started.
template <class Body>
void on_window(benchmark::State &state, uint16_t ui2_rows, uint16_t ui2_win_flag, Body body) {
    HANDLE_T h_canvas = NULL_HANDLE;
    if (!tvmw::bench::wgl_start_with(setup, &h_canvas)) {
        state.SkipWithError("display");
        return;
    }
    tvmw::bench::wgl_on_app([&] {
        Windows w(h_canvas, WGL_CC_STD_CEA708, ui2_rows, ui2_win_flag);
        if (w.cc == NULL_HANDLE) {
            state.SkipWithError("caption");
            return;
        }
        drain();
        body(w.cc);
    });
}

void BM_CcPostNotify_ours(benchmark::State &state) {
    on_window(state, 4, 0, [&](HANDLE_T h) {
        for (auto _ : state)
            if (!round_trip(h, WGL_CMD_CC_SET_TAB_SIZE, word(4), nullptr)) state.SkipWithError("post");
    });
}

// The reference: the same size of message to a waiting OS thread that
// calls a no-op function and gives the same semaphore.
void noop() {}
void (*volatile g_noop)() = noop;

void BM_CcPostNotify_bare(benchmark::State &state) {
    HANDLE_T h_canvas = NULL_HANDLE;
    if (!tvmw::bench::wgl_start_with(setup, &h_canvas)) {
        state.SkipWithError("display");
        return;
    }
    HANDLE_T q = NULL_HANDLE;
    if (x_msg_q_create(&q, "bench_ccw_ref", 156, 256) != OSR_OK) {
        state.SkipWithError("x_msg_q_create");
        return;
    }
    tvmw::test::OsThreadRunner server(
        [&] {
            uint8_t buf[156];
            while (true) {
                size_t z = sizeof buf;
                uint16_t idx = 0;
                if (x_msg_q_receive(&idx, buf, &z, &q, 1, X_MSGQ_OPTION_WAIT) != OSR_OK || buf[0] == 0xFF) break;
                g_noop();
                (void)x_sema_unlock(g_h_done);
            }
        },
        129);
    uint8_t msg[28];
    std::memset(msg, 7, sizeof msg);
    drain();
    for (auto _ : state) {
        (void)x_msg_q_send(q, msg, sizeof msg, 200);
        (void)x_sema_lock(g_h_done, X_SEMA_OPTION_WAIT);
    }
    msg[0] = 0xFF;
    (void)x_msg_q_send(q, msg, sizeof msg, 200);
    while (!server.join(std::chrono::hours(1))) {}
    (void)x_msg_q_delete(q);
}

// From the mark of kTag to the last copy onto the plane after it, in s.
double mark_to_copy(uint32_t ui4_tag) {
    static WGL_TEST_TRACE_T t[WGL_TEST_TRACE_RING];
    const uint32_t n = x_wgl_test_trace_get(t, WGL_TEST_TRACE_RING);
    uint64_t t0 = 0, t1 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (t[i].ui4_point == WGL_TRACE_INJECTED && t[i].ui4_arg == ui4_tag) t0 = t[i].ui8_ns;
        if (t0 != 0 && t[i].ui4_point == WGL_TRACE_COPY_DONE) t1 = t[i].ui8_ns;
    }
    return t1 > t0 && t0 != 0 ? static_cast<double>(t1 - t0) / 1e9 : 0.0;
}

void BM_CcCommandToPixels_ours(benchmark::State &state) {
    on_window(state, 4, 0, [&](HANDLE_T h) {
        static const UTF16_T x[1] = {'x'};
        uint32_t n = 0;
        for (auto _ : state) {
            x_wgl_test_trace_start();
            x_wgl_test_trace_mark(WGL_TRACE_INJECTED, kTagPost);
            // As a decoder sends them: the edit and the update back to back.
            if (n++ % 2 == 0)
                (void)x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(x), word(1));
            else
                (void)x_wgl_do_cmd(h, WGL_CMD_CC_BACKSPACE, nullptr, nullptr);
            (void)round_trip(h, WGL_CMD_CC_UPDATE, word(0), nullptr);
            (void)x_sema_lock(g_h_done, X_SEMA_OPTION_WAIT);  // the edit's notification
            state.SetIterationTime(mark_to_copy(kTagPost));
            x_wgl_test_trace_stop();
        }
    });
}

void BM_CcCommandToPixels_bare(benchmark::State &state) {
    on_window(state, 4, 0, [&](HANDLE_T h) {
        uint32_t n = 0;
        for (auto _ : state) {
            x_wgl_test_trace_start();
            g_direct_n.store(n++);
            g_direct.store(h);
            // A command that changes nothing carries the edit onto the core
            // thread: its notification makes it there.
            (void)round_trip(h, WGL_CMD_CC_SET_TAB_SIZE, word(4), nullptr);
            state.SetIterationTime(mark_to_copy(kTagDirect));
            x_wgl_test_trace_stop();
        }
        g_direct.store(0);
    });
}

// A line of ten pairs typed into the bottom row of a three-row roll-up
// window, then a carriage return and a display update that rolls the
// window up (untimed in both, so that every timed pair lands in a row in
// view). The window is given its surface first by a pair typed through the
// widget.
constexpr uint32_t kPairsALine = 10;
const UTF16_T kPair[2] = {'a', 'b'};

template <class Pair>
void type_lines(benchmark::State &state, HANDLE_T h, uint32_t ui4_tag, Pair pair) {
    (void)round_trip(h, WGL_CMD_CC_TYPE_TEXT, const_cast<UTF16_T *>(kPair), word(2));
    uint32_t n = 0;
    for (auto _ : state) {
        if (n++ % kPairsALine == 0) {
            (void)round_trip(h, WGL_CMD_CC_CARRIAGE_RETURN, word(0), nullptr);
            (void)round_trip(h, WGL_CMD_CC_UPDATE, word(0), nullptr);
        }
        x_wgl_test_trace_start();
        pair();
        const double t = mark_to_copy(ui4_tag);
        x_wgl_test_trace_stop();
        if (t <= 0) {
            state.SkipWithError("no copy onto the plane");
            break;
        }
        state.SetIterationTime(t);
    }
}

void BM_CcTypePair_ours(benchmark::State &state) {
    on_window(state, 3, WGL_CC_WIN_OPT_ROLL_UP, [&](HANDLE_T h) {
        type_lines(state, h, kTagPost, [&] {
            x_wgl_test_trace_mark(WGL_TRACE_INJECTED, kTagPost);
            (void)round_trip(h, WGL_CMD_CC_TYPE_TEXT, const_cast<UTF16_T *>(kPair), word(2));
        });
    });
}

void BM_CcTypePair_bare(benchmark::State &state) {
    on_window(state, 3, WGL_CC_WIN_OPT_ROLL_UP, [&](HANDLE_T h) {
        g_direct_pair.store(true);
        type_lines(state, h, kTagDirect, [&] {
            g_direct.store(h);
            (void)round_trip(h, WGL_CMD_CC_SET_TAB_SIZE, word(4), nullptr);
        });
        g_direct.store(0);
        g_direct_pair.store(false);
    });
}

// One smooth-scroll pass of a two-row roll-up window while one-byte
// commands come every 0.83 ms: the most commands waiting, and the pass's
// time from the carriage return's post to its answer.
void BM_CcScrollBacklog708(benchmark::State &state) {
    uint32_t most = 0, posted = 0;
    on_window(state, 2, WGL_CC_WIN_OPT_ROLL_UP | WGL_CC_WIN_OPT_SMOOTH_SCRL, [&](HANDLE_T h) {
        static const UTF16_T line[4] = {'l', 'i', 'n', 'e'};
        for (int i = 0; i < 2; ++i) {
            (void)x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(line), word(4));
            (void)x_wgl_do_cmd(h, WGL_CMD_CC_CARRIAGE_RETURN, word(0), nullptr);
        }
        const auto settle = [] {
            (void)wgl_cccore_sync(10000);
            drain();
        };
        settle();
        const auto gap = std::chrono::microseconds(833);
        for (auto _ : state) {
            // Commands run in their order (one priority): the carriage
            // return has run once two notifications have come.
            const uint32_t base = g_nfy.load(std::memory_order_acquire);
            (void)x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(line), word(4));
            const auto t0 = std::chrono::steady_clock::now();
            (void)x_wgl_do_cmd(h, WGL_CMD_CC_CARRIAGE_RETURN, word(1), nullptr);
            auto next = t0;
            while (g_nfy.load(std::memory_order_acquire) - base < 2) {
                next += gap;
                while (std::chrono::steady_clock::now() < next) {}
                if (x_wgl_do_cmd(h, WGL_CMD_CC_SET_TAB_SIZE, word(4), nullptr) >= 128) ++posted;
                most = std::max<uint32_t>(most, wgl_cccore_get_queued_cmd_num());
                if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(5)) break;
            }
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            settle();
        }
    });
    state.counters["most_waiting"] = most;
    state.counters["posted"] = benchmark::Counter(posted, benchmark::Counter::kAvgIterations);
}

// Other threads do the work of a round trip (the core thread and the
// parent's dispatch; the reference's server): real time, and the CPU time
// of the whole process.
BENCHMARK(BM_CcPostNotify_ours)->UseRealTime();
BENCHMARK(BM_CcPostNotify_bare)->UseRealTime();
BENCHMARK(BM_CcPostNotify_ours)->MeasureProcessCPUTime();
BENCHMARK(BM_CcPostNotify_bare)->MeasureProcessCPUTime();
BENCHMARK(BM_CcCommandToPixels_ours)->UseManualTime();
BENCHMARK(BM_CcCommandToPixels_bare)->UseManualTime();
BENCHMARK(BM_CcTypePair_ours)->UseManualTime();
BENCHMARK(BM_CcTypePair_bare)->UseManualTime();
BENCHMARK(BM_CcScrollBacklog708)->UseManualTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
