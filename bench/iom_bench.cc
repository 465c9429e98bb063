// Input manager latencies beside DirectFB's own: a key sent to the main
// window and a button posted with x_iom_send_evt, each until a client's
// callback runs, against a thread waiting on an event buffer of its own on
// the same window; repeat timing of a held button with both cores loaded;
// a byte on a serial port until its kind-5 call.
#include <benchmark/benchmark.h>
#include <directfb.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/gl_dfb.h"
#include "handle_host.h"
#include "platform/uart_standin.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_iom.h"
#include "x_os.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 300;

int g_master = -1;

// One waitable moment.
struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t n = 0;
    Clock::time_point at;
    std::vector<Clock::time_point> all;
    void fire() {
        std::lock_guard<std::mutex> lock(mu);
        at = Clock::now();
        all.push_back(at);
        ++n;
        cv.notify_all();
    }
    Clock::time_point wait_past(uint64_t from) {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return n > from; });
        return at;
    }
    uint64_t count() {
        std::lock_guard<std::mutex> lock(mu);
        return n;
    }
};

Signal g_down;
Signal g_repeat;
Signal g_data;

void key_nfy(void *, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
    if (e == IOM_NFY_COND_BTN_DOWN) g_down.fire();
    if (e == IOM_NFY_COND_BTN_REPEAT) g_repeat.fire();
}

void uart_nfy(void *, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
    if (e == IOM_NFY_COND_UART_DATA) g_data.fire();
}

void report(benchmark::State &state, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void send_key(IDirectFBWindow *p_wnd, DFBWindowEventType e_type) {
    DFBWindowEvent e;
    std::memset(&e, 0, sizeof e);
    e.clazz = DFEC_WINDOW;
    e.type = e_type;
    const uint32_t ui4_sym = 0x3F002;
    std::memcpy(&e.key_symbol, &ui4_sym, sizeof ui4_sym);
    (void)p_wnd->SendEvent(p_wnd, &e);  // a lost event shows as a time-out in the figures
}

HANDLE_T open_client(uint16_t ui2_delay, uint16_t ui2_itvl) {
    IOM_INP_SETTING_T t{};
    t.ui8_evt_grp_mask = 0x1FFF;
    t.ui2_rpt_delay = ui2_delay;
    t.ui2_rpt_itvl = ui2_itvl;
    HANDLE_T h = NULL_HANDLE;
    (void)x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t, nullptr, key_nfy, &h);  // checked by the figures
    return h;
}

// B5: a key sent to the main window until the client's callback.
void BM_SendEventToCallback(benchmark::State &state) {
    HANDLE_T h = open_client(0, 0);
    IDirectFBWindow *p_wnd = tvmw::gl::gl_dfb_get_main_wnd();
    std::vector<double> us;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const uint64_t n = g_down.count();
            const auto t0 = Clock::now();
            send_key(p_wnd, DWET_KEYDOWN);
            const auto t1 = g_down.wait_past(n);
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            send_key(p_wnd, DWET_KEYUP);
        }
    }
    report(state, us);
    (void)x_iom_close(h);  // the next benchmark opens its own
}
BENCHMARK(BM_SendEventToCallback)->Iterations(1)->Unit(benchmark::kMillisecond);

// B5: x_iom_send_evt (no hold) until the client's callback.
void BM_SendEvtToCallback(benchmark::State &state) {
    HANDLE_T h = open_client(0, 0);
    std::vector<double> us;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const uint64_t n = g_down.count();
            const auto t0 = Clock::now();
            (void)x_iom_send_evt(0x3F002, 0);
            const auto t1 = g_down.wait_past(n);
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    report(state, us);
    (void)x_iom_close(h);
}
BENCHMARK(BM_SendEvtToCallback)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference: DirectFB alone, a thread waiting on an event buffer of its
// own on the same window (SendEvent), or on a buffer it is posted to.
void dfb_alone(benchmark::State &state, bool b_post) {
    IDirectFBWindow *p_wnd = tvmw::gl::gl_dfb_get_main_wnd();
    IDirectFBEventBuffer *p_buf = nullptr;
    if (p_wnd->CreateEventBuffer(p_wnd, &p_buf) != DFB_OK) {
        state.SkipWithError("no event buffer");
        return;
    }
    Signal got;
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        while (!stop.load()) {
            // As the key thread does: DirectFB's wait reads errno after a
            // failed try of the buffer's lock and takes 0 for success.
            errno = EBUSY;
            if (p_buf->WaitForEventWithTimeout(p_buf, 0, 50) != DFB_OK) continue;
            DFBEvent e;
            while (p_buf->GetEvent(p_buf, &e) == DFB_OK) {
                if ((e.clazz == DFEC_WINDOW && e.window.type == DWET_KEYDOWN) || e.clazz == DFEC_USER) got.fire();
            }
        }
    });
    std::vector<double> us;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const uint64_t n = got.count();
            const auto t0 = Clock::now();
            if (b_post) {
                DFBEvent u;  // the union itself: 8-aligned on ARM, the user event only 4
                std::memset(&u, 0, sizeof u);
                u.user.clazz = DFEC_USER;
                (void)p_buf->PostEvent(p_buf, &u);  // a lost event shows as a time-out
            } else {
                send_key(p_wnd, DWET_KEYDOWN);
            }
            const auto t1 = got.wait_past(n);
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            if (!b_post) send_key(p_wnd, DWET_KEYUP);
        }
    }
    stop.store(true);
    waiter.join();
    (void)p_buf->Release(p_buf);  // its last reference
    report(state, us);
}
void BM_DirectFBSendEventAlone(benchmark::State &state) { dfb_alone(state, false); }
void BM_DirectFBPostEventAlone(benchmark::State &state) { dfb_alone(state, true); }
BENCHMARK(BM_DirectFBSendEventAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectFBPostEventAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

// B6: a held button's repeats (delay 500 ms, interval 200 ms) while every
// core runs a busy thread.
void BM_RepeatTimingUnderLoad(benchmark::State &state) {
    HANDLE_T h = open_client(50, 20);
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
        load.emplace_back([&] {
            volatile uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    }
    double first_ms = 0, worst_itvl_dev = 0, mean_itvl = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(g_repeat.mu);
            g_repeat.all.clear();
        }
        const uint64_t n = g_down.count();
        (void)x_iom_send_evt_single(0x3F003, TRUE);
        const auto t_down = g_down.wait_past(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        (void)x_iom_send_evt_single(0x3F003, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(g_repeat.mu);
        const auto &r = g_repeat.all;
        if (r.size() < 2) {
            state.SkipWithError("too few repeats");
            break;
        }
        first_ms = std::chrono::duration<double, std::milli>(r[0] - t_down).count();
        double sum = 0;
        for (size_t i = 1; i < r.size(); ++i) {
            const double d = std::chrono::duration<double, std::milli>(r[i] - r[i - 1]).count();
            sum += d;
            worst_itvl_dev = std::max(worst_itvl_dev, std::abs(d - 200.0));
        }
        mean_itvl = sum / static_cast<double>(r.size() - 1);
    }
    stop.store(true);
    for (auto &t : load) t.join();
    state.counters["first_ms"] = first_ms;
    state.counters["mean_itvl_ms"] = mean_itvl;
    state.counters["worst_itvl_dev_ms"] = worst_itvl_dev;
    (void)x_iom_close(h);
}
BENCHMARK(BM_RepeatTimingUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

// B7: a byte written to the other end of serial port 1 (factory mode) until
// the client's kind-5 call.
void BM_SerialByteToCallback(benchmark::State &state) {
    HANDLE_T h = NULL_HANDLE;
    if (x_iom_open(IOM_DEV_TYPE_IO_UART, 1, nullptr, nullptr, nullptr, uart_nfy, &h) != IOMR_OK) {
        state.SkipWithError("no serial port");
        return;
    }
    uint32_t m = IOM_UART_OPERATION_MODE_FACTORY;
    (void)x_iom_set(h, IOM_SET_UART_OPERATION_MODE, &m, 4);  // a failure shows as time-outs
    std::vector<double> us;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const uint64_t n = g_data.count();
            const auto t0 = Clock::now();
            if (write(g_master, "x", 1) != 1) break;
            const auto t1 = g_data.wait_past(n);
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    if (!us.empty()) report(state, us);
    m = IOM_UART_OPERATION_MODE_NORMAL;
    (void)x_iom_set(h, IOM_SET_UART_OPERATION_MODE, &m, 4);
    (void)x_iom_close(h);
}
BENCHMARK(BM_SerialByteToCallback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Headless on the bench folder's module tree unless DFBARGS names a
    // display; never on DirectFB's defaults, which would load the machine's
    // input drivers. Without a module tree the benchmark cannot run: it fails.
    if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", TVMW_BENCH_DFBARGS, 1);
    const char *ps_args = std::getenv("DFBARGS");
    if (ps_args == nullptr || std::strstr(ps_args, "module-dir=") == nullptr) {
        std::fputs("iom_bench: DFBARGS needs a module-dir without input drivers\n", stderr);
        return 1;
    }
    int slave = -1;
    char name[128];
    if (openpty(&g_master, &slave, name, nullptr, nullptr) == 0) tvmw::platform::uart_standin_set_path(1, name);
    IOM_INIT_T t_init{};
    if (handle_lib_init(0) != 0 || x_rtos_init() != OSR_OK || os_init(nullptr, 1) != OSR_OK ||
        cli_init(nullptr) != CLIR_OK || dbg_output_init() != DBGR_OK ||
        iom_init(0, &t_init, GL_COLORMODE_ARGB8888) != IOMR_OK) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
