// The scrolling ticker: its instance, its procedure and commands, and the
// tick thread that steps and repaints it every period.
//
// The thread and the instance share a control block (two references):
// a semaphore the thread waits on, for a period or, paused, until it is
// given, and a stop flag. A resume gives the semaphore once; a destroy
// sets the flag and gives it, and the thread ends at its next wake. The
// thread knows its widget by handle and its block by pointer: after every
// wait and every wgl_get_instance it goes on only while the handle still
// names a ticker whose instance holds that very block unstopped, so a
// handle reused at once for a new ticker never drives it. The waits are
// timed waits of the OS layer, paced by the system tick (the manual clock
// in the tests).
//
// Locks: the instance lock is the framework's; it is let go before show,
// move, enable, destroy, an immediate repaint and the user callback.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "os/os_internal.h"
#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/tktp/wgl_tktp_internal.h"
#include "x_fe.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl_tktp.h"

namespace {

using namespace tvmw::wgl::w;

// Scrolling means that scrolling is wanted, not that the thread is stepping: a tick steps the text
// just when all three bits are set, and otherwise pauses the thread. So clearing any one bit is
// enough to stop the motion.
enum : uint16_t { kShown = 0x1, kEnabled = 0x2, kScrolling = 0x4, kAll = 0x7 };

constexpr uint32_t kStack = 64 * 1024;  // canvas paints and the host's callbacks run on it
constexpr uint8_t kPriority = 128;
// Both the lowest period that the set-period command accepts and the one a new ticker starts with.
constexpr uint32_t kMinPeriod = 10;

// Counts the ticks run by tick threads, failed ones included; direct calls of the tick procedure
// are not counted.
std::atomic<uint32_t> g_rounds{0};
// Raised before a thread is created and lowered as the last act of its main function, after the
// control block is let go.
std::atomic<uint32_t> g_threads{0};

// Shared by an instance and its thread, and able to outlive the instance. The atomics let the
// thread read stop and period without the instance lock.
struct Ctl {
    std::atomic<uint32_t> refs;
    std::atomic<bool> stop;
    std::atomic<uint32_t> period;
    HANDLE_T h_sema;
};

void ctl_release(Ctl *k) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // Either side may be the one that frees the block.
    if (k->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    (void)x_sema_delete(k->h_sema);  // no one waits on it any more
    x_mem_free(k);
}

// Its fields are read and written under the instance hold once the widget exists. What the thread
// must reach without the hold lives in the control block.
struct TktpInst {
    uint32_t ui4_style;
    uint16_t ui2_state;
    uint32_t ui4_period;
    HANDLE_T h_widget;
    WGL_TKTP_NFY_FCT_T pf_nfy;
    WGL_FONT_INFO_T t_font_info;
    HANDLE_T h_font;
    WGL_TKTP_REGION_T t_region;
    uintptr_t z_app_data;
    // Set while a pass is still to be completed: by new text, font or region, and by a start that
    // is not in mid-pass. The tick clears it at the end of a pass. It decides whether a hide or
    // destroy may be put off, and tells SCROLLING from SCROLLED in the status.
    uint8_t b_lap_pending;
    // The hide or destroy put off to the end of the pass, with its callback argument in z_lap_arg.
    // The two are set and cleared together.
    uint32_t e_lap_action;
    uintptr_t z_lap_arg;
    // STOPPED until a thread exists, then RUNNING or PAUSED. The tick sets PAUSED and start sets
    // RUNNING, both under the hold.
    uint32_t e_run;
    uint32_t e_life;
    HANDLE_T h_thread;
    Ctl *pt_ctl;
    HANDLE_T h_retry;  // a one-shot widget timer while a start waits for the thread name
    uint8_t b_retry;
    WGL_STR_T t_str;
    WGL_CANVAS_STATUS_T t_cvsst;
    WGL_CONTENT_INTF_T t_cnt_intf;
    WGL_BORDER_INTF_T t_bdr_intf;
    void *pv_cnt;
    void *pv_bdr;
};

// Sends a command to the content. A content that has not been created yields WGLR_INTERNAL, so
// callers need no check of their own.
int32_t cnt(TktpInst *t, uint32_t cmd, void *p1, void *p2) {
    if (t->t_cnt_intf.pf_cmd_proc == nullptr || t->pv_cnt == nullptr) return WGLR_INTERNAL;
    return t->t_cnt_intf.pf_cmd_proc(t->pv_cnt, cmd, p1, p2);
}
int32_t bdr(TktpInst *t, uint32_t cmd, void *p1, void *p2) {
    if (t->t_bdr_intf.pf_cmd_proc == nullptr || t->pv_bdr == nullptr) return WGLR_INTERNAL;
    return t->t_bdr_intf.pf_cmd_proc(t->pv_bdr, cmd, p1, p2);
}
bool has_bdr(const TktpInst *t) { return t->pv_bdr != nullptr && t->t_bdr_intf.pf_cmd_proc != nullptr; }

// On success the caller holds the instance and must call give on each way out. On failure *pp is
// left untouched and nothing is to be given back.
int32_t take(HANDLE_T h, TktpInst **pp) {
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    *pp = static_cast<TktpInst *>(pv);
    return WGLR_OK;
}
void give(HANDLE_T h, TktpInst *t) { (void)wgl_release_instance(h, t); }  // the hold ends either way

WGL_INSET_T bdr_inset(TktpInst *t) {
    WGL_INSET_T in{0, 0, 0, 0};
    // Set back to zeros on failure, since the border may have written part of the inset before
    // failing.
    if (has_bdr(t) && bdr(t, WGL_CMD_GL_GET_INSET, &in, nullptr) != WGLR_OK) in = WGL_INSET_T{0, 0, 0, 0};
    return in;
}

int32_t arm(TktpInst *t) {
    // The content is told at each arming whether it runs one pass or repeats.
    uint8_t one = (t->ui4_style & WGL_STL_TKTP_ONE_PASS) != 0 ? 1 : 0;
    return cnt(t, WGL_CNT_TKTP_ARM, &one, nullptr);
}

// ---- Thread ---------------------------------------------------------------

struct ThreadArg {
    // Handed over with its size when the thread is created, and copied by tick_main before its
    // first wait.
    HANDLE_T h_widget;
    Ctl *pt_ctl;
};

int32_t tick(HANDLE_T h, WGL_TKTP_TICK_T *res, Ctl *own);
void tick_main(void *pv_arg);

uint32_t remaining(uint32_t t0, uint32_t period) {
    // The difference is taken in unsigned 32-bit arithmetic, so it stays right when the tick
    // counter wraps: from 0xFFFFFFFE to 1 is 3 ticks. At 10 per tick that is 30, which leaves 20
    // of a period of 50. An overrun gives 0, not a wrapped value.
    const uint64_t elapsed = static_cast<uint64_t>(x_os_get_sys_tick() - t0) * x_os_get_sys_tick_period();
    return elapsed >= period ? 0 : static_cast<uint32_t>(period - elapsed);
}

// The retry of a start that found its thread name still taken by the
// thread of a ticker that had this handle before: one period later, from a
// one-shot timer of the manager.
int32_t retry_later(TktpInst *t) {
    // The timer is created once and kept for later retries; a failed creation leaves the handle
    // null so that the next attempt creates it again.
    if (t->h_retry == NULL_HANDLE)
        if (int32_t r = x_wgl_create_timer(t->h_widget, WGL_TIMER_MGR_MODE, &t->h_retry); r != WGLR_OK) {
            t->h_retry = NULL_HANDLE;
            return r;
        }
    if (int32_t r = x_wgl_start_timer(t->h_retry, t->ui4_period, TIMER_MODE_ONCE, nullptr); r != WGLR_OK) return r;
    // Set once the timer really runs. While it is set, start returns early and leaves the work to
    // the timer message.
    t->b_retry = 1;
    return WGLR_OK;
}

// Creates the tick thread or wakes it; under the hold.
int32_t start(TktpInst *t) {
    // A ticker resumed in mid-pass keeps its pending flag as it was; one at the beginning of a
    // pass has a whole pass ahead, so the flag is set.
    uint8_t mid = 0;
    if (int32_t r = cnt(t, WGL_CNT_TKTP_MID_PASS, &mid, nullptr); r != WGLR_OK) return r;
    if (mid == 0) t->b_lap_pending = 1;
    if (t->e_run == WGL_TKTP_RUN_STOPPED) {
        if (t->b_retry != 0) return WGLR_OK;  // its timer comes
        t->e_life = WGL_TKTP_LIFE_ALIVE;
        auto *k = static_cast<Ctl *>(x_mem_calloc(1, sizeof(Ctl)));
        if (k == nullptr) return WGLR_OUT_OF_MEMORY;
        // Created locked, so that the thread's first timed wait lasts its period instead of
        // returning at once.
        if (x_sema_create(&k->h_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) != OSR_OK) {
            x_mem_free(k);
            return WGLR_OS_FAILED;
        }
        // One reference for the instance and one for the thread, both counted before the thread
        // exists: it could otherwise run and release its share before the count was right.
        k->refs.store(2);
        k->period.store(t->ui4_period);
        char name[THREAD_NAME_LEN + 1] = {};
        // The handle is written in hexadecimal: 0x1a2 gives "tktp_1a2". Two tickers that get the
        // same handle value one after the other therefore want the same thread name.
        std::snprintf(name, sizeof name, "%s%x", "tktp_", static_cast<unsigned>(t->h_widget));
        const ThreadArg arg{t->h_widget, k};
        HANDLE_T th = NULL_HANDLE;
        // Lasting: a notify or paint the thread runs may end it, and a
        // successor under the same name and handle ticks on. A name taken
        // is the thread of a ticker that had this handle value before
        // (still ending: worth a retry), or a thread of the host's (which
        // may hold it for good: never waited for); told apart by the
        // holder's entry. A holder gone meanwhile: once more at once.
        int32_t r = OSR_EXIST;
        tvmw::os::NameHolder holder = tvmw::os::NameHolder::kNone;
        // At most three tries, and another one just when the name was taken and its holder had
        // vanished by the time it was looked up. Any other failure, or a known holder, ends the
        // loop.
        for (int i = 0; i < 3 && r == OSR_EXIST && holder == tvmw::os::NameHolder::kNone; ++i) {
            // Counted before the creation, because the new thread could end and count itself out
            // before this line was reached; a failed creation takes the count back.
            g_threads.fetch_add(1);
            r = tvmw::os::thread_create_lasting(&th, name, kStack, kPriority, tick_main, sizeof arg, &arg);
            if (r == OSR_OK) break;
            g_threads.fetch_sub(1);
            if (r == OSR_EXIST) holder = tvmw::os::thread_name_holder(name, tick_main);
        }
        if (r != OSR_OK) {
            (void)x_sema_delete(k->h_sema);  // never shared
            x_mem_free(k);
            if (holder == tvmw::os::NameHolder::kEntry) return retry_later(t);
            return WGLR_OS_FAILED;  // a host's thread has the name: no waiting for it
        }
        // Stored under the hold. The new thread waits a period and then needs the hold for its
        // tick, so it cannot see the instance without its block.
        t->pt_ctl = k;
        t->h_thread = th;
        t->e_run = WGL_TKTP_RUN_RUNNING;
        return WGLR_OK;
    }
    // A running ticker needs nothing more: its thread sees the new state at its next tick. Giving
    // the semaphore there would cut a timed wait short.
    if (t->e_run == WGL_TKTP_RUN_PAUSED) {
        t->e_run = WGL_TKTP_RUN_RUNNING;
        (void)x_sema_unlock(t->pt_ctl->h_sema);  // a binary semaphore: one give wakes the one waiter
    }
    return WGLR_OK;
}

// The ticker hidden: show 2, then the shown bit cleared.
int32_t hide(HANDLE_T h) {
    // Done without the hold, and first: if the framework refuses, the shown bit stays as it is.
    // The thread is not told; it pauses at its next tick.
    if (int32_t r = x_wgl_show(h, 2); r != WGLR_OK) return r;
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~kShown);
    give(h, t);
    return WGLR_OK;
}

// Without the hold.
int32_t do_lap_action(HANDLE_T h, uint32_t action, WGL_TKTP_NFY_FCT_T nfy, uintptr_t arg, WGL_TKTP_TICK_T *res) {
    // Carries out an action that the tick has already removed from the instance. The callback
    // comes before the hide or destroy, while the handle still names the ticker. For a destroy the
    // result is set to END first, so that the thread leaves its loop.
    switch (action) {
    case WGL_TKTP_LAP_NONE: return WGLR_OK;
    case WGL_TKTP_LAP_HIDE:
        if (nfy != nullptr) nfy(h, WGL_TKTP_NFY_HIDE, arg);
        return hide(h);
    case WGL_TKTP_LAP_DESTROY:
        if (nfy != nullptr) nfy(h, WGL_TKTP_NFY_DESTROY, arg);
        if (res != nullptr) *res = WGL_TKTP_TICK_T{WGL_TKTP_TICK_END, NULL_HANDLE, 0};
        return x_wgl_destroy_widget(h);
    default: return WGLR_INTERNAL;
    }
}

// The instance still belongs to the thread that asks (own none: a direct
// call).
bool ours(const TktpInst *t, const Ctl *own) {
    // The acquire load pairs with the release store of stop in the instance's destroy. Comparing
    // the block pointer, not the handle, is what tells a new ticker under a reused handle from the
    // old one.
    return own == nullptr || (t->pt_ctl == own && !own->stop.load(std::memory_order_acquire));
}

// One tick, called without the hold. With all three state bits set it steps the content, repaints,
// and at the end of a pass notifies and runs a put-off action. Otherwise it pauses the thread. The
// result tells the thread to sleep, to wait for its semaphore or to end.
int32_t tick(HANDLE_T h, WGL_TKTP_TICK_T *res, Ctl *own) {
    *res = WGL_TKTP_TICK_T{WGL_TKTP_TICK_SLEEP, NULL_HANDLE, 0};
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    const uint32_t period = t->ui4_period;
    res->ui4_delay = period;
    // Taken before the step and the repaint, so that their time is deducted from the next sleep
    // and the pace stays near the period.
    const uint32_t t0 = x_os_get_sys_tick();
    if (t->e_life != WGL_TKTP_LIFE_ALIVE || !ours(t, own)) {
        // An ending instance, or one that belongs to another thread, ends this thread without an
        // error. Any other state that is not alive is reported as WGLR_INTERNAL.
        const bool b_end = t->e_life == WGL_TKTP_LIFE_ENDING || !ours(t, own);
        give(h, t);
        if (!b_end) return WGLR_INTERNAL;
        *res = WGL_TKTP_TICK_T{WGL_TKTP_TICK_END, NULL_HANDLE, 0};
        return WGLR_OK;
    }
    if ((t->ui2_state & kAll) == kAll) {
        // The content sets out[0] when the step ended a pass.
        uint8_t out[2] = {0, 0};
        uint8_t any = 1;
        const int32_t r = cnt(t, WGL_CNT_TKTP_STEP, &any, out);
        if (r < 0) {
            (void)arm(t);  // re-rendered since: armed again for the next tick
            give(h, t);
            return r;
        }
        // Let go before the immediate repaint, since paint takes the hold itself.
        give(h, t);
        if (int32_t rr = x_wgl_repaint(h, nullptr, TRUE); rr != WGLR_OK) return rr;
        if (out[0] == 0) {
            res->ui4_delay = remaining(t0, period);
            return WGLR_OK;
        }
        // The hold was free during the repaint, so the instance is looked up again and the
        // callback is read fresh.
        if (int32_t rr = take(h, &t); rr != WGLR_OK) return rr;
        const WGL_TKTP_NFY_FCT_T nfy = t->pf_nfy;
        give(h, t);
        if (nfy != nullptr) nfy(h, WGL_TKTP_NFY_LAP_END, 0);
        if (int32_t rr = take(h, &t); rr != WGLR_OK) return rr;
        // The lap-end callback may have destroyed the ticker, and the handle may name a new one by
        // now. This check keeps the old thread from touching the new instance.
        if (!ours(t, own)) {
            give(h, t);
            *res = WGL_TKTP_TICK_T{WGL_TKTP_TICK_END, NULL_HANDLE, 0};
            return WGLR_OK;
        }
        // A one-pass ticker stops by losing its scrolling bit; the next tick then takes the pause
        // path below.
        if ((t->ui4_style & WGL_STL_TKTP_ONE_PASS) != 0)
            t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~kScrolling);
        uint32_t action = WGL_TKTP_LAP_NONE;
        uintptr_t arg = 0;
        // The action is moved out and cleared under the hold, so it runs once even if its callback
        // puts off another. With the flag already clear, a stored action is left alone.
        if (t->b_lap_pending != 0) {
            t->b_lap_pending = 0;
            action = t->e_lap_action;
            arg = t->z_lap_arg;
            t->e_lap_action = WGL_TKTP_LAP_NONE;
            t->z_lap_arg = 0;
        }
        // Read again, because the lap-end callback may have set a different one.
        const WGL_TKTP_NFY_FCT_T nfy2 = t->pf_nfy;
        give(h, t);
        // Worked out before the action runs. After a hide the thread still sleeps this long, then
        // finds the shown bit clear and pauses.
        res->ui4_delay = remaining(t0, period);
        return do_lap_action(h, action, nfy2, arg, res);
    }
    // Just a running ticker with a thread can be paused. A direct tick on one that was never
    // started, or is already paused, ends here with an error.
    if (t->e_run != WGL_TKTP_RUN_RUNNING || t->pt_ctl == nullptr) {
        give(h, t);
        return WGLR_INTERNAL;
    }
    // Paused: the thread waits on its semaphore until a start gives it. A
    // pending hide or destroy is carried out now, pass ended or not.
    t->e_run = WGL_TKTP_RUN_PAUSED;
    // Copied while the hold lasts, as the instance may be gone once it is given back.
    const HANDLE_T sema = t->pt_ctl->h_sema;
    const uint32_t action = t->e_lap_action;
    const uintptr_t arg = t->z_lap_arg;
    t->e_lap_action = WGL_TKTP_LAP_NONE;
    t->z_lap_arg = 0;
    const WGL_TKTP_NFY_FCT_T nfy = t->pf_nfy;
    // PAUSED was set under this hold, so a start that comes right after it gives the semaphore
    // even though the thread is not waiting yet. The semaphore keeps that give, and the wait then
    // returns at once.
    give(h, t);
    *res = WGL_TKTP_TICK_T{WGL_TKTP_TICK_WAIT, sema, 0};
    return do_lap_action(h, action, nfy, arg, res);
}

// A quick test that the handle still names some ticker. It cannot tell one ticker from another;
// that is left to the block comparison in tick.
bool still_ticker(HANDLE_T h) {
    HANDLE_TYPE_T e = 0;
    return x_handle_get_type(h, &e) == 0 && e == WGL_WIDGET_TYPE_TICKER;
}

// The thread's loop: wait, check, tick, then wait as the result says. The thread owns one
// reference to k, so k stays valid after the instance is destroyed and until the release at the
// end.
void tick_main(void *pv_arg) {
    ThreadArg a{};
    std::memcpy(&a, pv_arg, sizeof a);
    Ctl *k = a.pt_ctl;
    // A period first: a tick is always the work of the clock.
    uint32_t delay = k->period.load();
    for (;;) {
        if (delay > 0) (void)x_sema_lock_timeout(k->h_sema, delay);  // given early: a destroy
        // Tested after the wait and before the handle is used, since a destroy may have come
        // meanwhile.
        if (k->stop.load(std::memory_order_acquire) || !still_ticker(a.h_widget)) break;
        WGL_TKTP_TICK_T res{};
        const int32_t r = tick(a.h_widget, &res, k);
        g_rounds.fetch_add(1, std::memory_order_acq_rel);
        // The widget is gone, so trying again would be pointless; other errors keep the thread
        // alive.
        if (r == WGLR_INV_HANDLE) break;
        if (r < 0) {
            delay = k->period.load();  // a failed tick waits a period, not a busy retry
            continue;
        }
        if (res.ui4_code == WGL_TKTP_TICK_END) break;
        if (res.ui4_code == WGL_TKTP_TICK_WAIT) {
            (void)x_sema_lock(k->h_sema, X_SEMA_OPTION_WAIT);  // given by a resume or a destroy
            if (k->stop.load(std::memory_order_acquire)) break;
            // After a resume a full period passes before the first step, and a period changed
            // during the pause is picked up here.
            delay = k->period.load();
            continue;
        }
        // A delay of 0, left by a tick that overran its period, skips the wait at the top of the
        // loop and ticks again at once.
        delay = res.ui4_delay;
    }
    // Every way out of the loop is a break, so the reference is dropped exactly once. k must not
    // be used after this line.
    ctl_release(k);
    g_threads.fetch_sub(1);
}

// ---- Layout ----------------------------------------------------------------

// After the content told whether the text scrolls.
int32_t scroll_update(TktpInst *t, uint8_t flag) {
    // Brings the scrolling bit in line with the content's answer. No scrolling clears the bit and
    // lets the thread pause by itself. A ticker already in motion is just armed again. Otherwise
    // the bit is set, and a hidden or disabled ticker waits for its show or enable to start it.
    if (flag == 0) {
        t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~kScrolling);
        return WGLR_OK;
    }
    if (int32_t r = arm(t); r != WGLR_OK) return r;
    if ((t->ui2_state & kAll) == kAll) return WGLR_OK;
    t->ui2_state = static_cast<uint16_t>(t->ui2_state | kScrolling);
    if ((t->ui2_state & (kShown | kEnabled)) == (kShown | kEnabled)) return start(t);
    return WGLR_OK;
}

int32_t relayout(TktpInst *t, int32_t w, int32_t h) {
    const WGL_INSET_T in = bdr_inset(t);
    // The content gets the widget's area less the border: a width of 200 with side insets of 5
    // gives 5 to 195.
    GL_RECT_T r{in.i4_left, in.i4_top, w - in.i4_right, h - in.i4_bottom};
    uint8_t flag = 0;
    if (int32_t rr = cnt(t, WGL_CNT_TKTP_SET_RECT, &r, &flag); rr != WGLR_OK) return rr;
    return scroll_update(t, flag);
}

// The width is in the high 16 bits and the height in the low ones: 0x00C80032 is 200 by 50. The
// border is resized before the content, because relayout asks it for its inset.
int32_t on_size(HANDLE_T h, uint32_t wh) {
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    if (has_bdr(t))
        if (int32_t r = bdr(t, WGL_CMD_GL_SET_SIZE, as_param(wh >> 16), as_param(wh & 0xFFFFu)); r != WGLR_OK) {
            give(h, t);
            return r;
        }
    (void)relayout(t, static_cast<int32_t>(wh >> 16), static_cast<int32_t>(wh & 0xFFFFu));  // as the size message does
    give(h, t);
    return WGLR_OK;
}

int32_t update_origin(HANDLE_T h) {
    // The coordinates are fetched before the instance is taken, so the hold covers just the
    // content command.
    GL_RECT_T r{};
    if (int32_t rr = x_wgl_get_coords(h, 2, &r); rr != WGLR_OK) return rr;
    TktpInst *t = nullptr;
    if (int32_t rr = take(h, &t); rr != WGLR_OK) return rr;
    const int32_t rr = cnt(t, WGL_CNT_TKTP_SET_ORIGIN, as_param(static_cast<uint32_t>(r.i4_left)),
                           as_param(static_cast<uint32_t>(r.i4_top)));
    give(h, t);
    return rr;
}

// Placement from the region (automatic height); without the hold.
int32_t fit_region(HANDLE_T h) {
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    // Refused for a ticker of fixed height, whose region is not set at creation.
    if ((t->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) == 0) {
        give(h, t);
        return WGLR_INV_CMD;
    }
    const WGL_INSET_T in = bdr_inset(t);
    int32_t H = 0;
    if (int32_t r = cnt(t, WGL_CNT_TKTP_GET_PREF_HEIGHT, &H, nullptr); r != WGLR_OK) {
        give(h, t);
        return r;
    }
    // Summed in 64 bits and clamped below, so an extreme region or height cannot overflow.
    const int64_t height = static_cast<int64_t>(in.i4_top) + in.i4_bottom + H;
    const GL_RECT_T &rg = t->t_region.t_rect;
    GL_RECT_T target{rg.i4_left, rg.i4_top, rg.i4_right, 0};
    // Anchor 0 keeps the region's top, anchor 1 its bottom. For a region from 100 to 400 and a
    // height of 40 the ticker lies at 100 to 140 or at 360 to 400.
    if (t->t_region.ui4_anchor == 0) {
        target.i4_bottom = static_cast<int32_t>(std::clamp<int64_t>(rg.i4_top + height, INT32_MIN, INT32_MAX));
    } else {
        target.i4_bottom = rg.i4_bottom;
        target.i4_top = static_cast<int32_t>(std::clamp<int64_t>(rg.i4_bottom - height, INT32_MIN, INT32_MAX));
    }
    // rg refers into the instance, so everything needed from it is already in target by now.
    give(h, t);
    GL_RECT_T cur{};
    // Read before the move: the old rectangle tells afterwards whether the size or the place
    // really changed.
    if (int32_t r = x_wgl_get_coords(h, 1, &cur); r != WGLR_OK) return r;
    if (int32_t r = x_wgl_move(h, &target, 1); r != WGLR_OK) return r;
    const int32_t w = target.i4_right - target.i4_left, hh = target.i4_bottom - target.i4_top;
    // With the size unchanged the layout is run from here, since new text, font or insets may need
    // it all the same.
    if (w == cur.i4_right - cur.i4_left && hh == cur.i4_bottom - cur.i4_top)
        (void)on_size(h, (static_cast<uint32_t>(w) << 16) | (static_cast<uint32_t>(hh) & 0xFFFFu));  // no size message
    // An unchanged rectangle is repainted explicitly, because its content may still look
    // different.
    if (same_rect(target, cur)) return x_wgl_repaint(h, nullptr, TRUE);
    return WGLR_OK;
}

// ---- Commands --------------------------------------------------------------

constexpr UTF16_T kEmpty[1] = {0};

// What a command leaves to do once the hold is let go.
enum class After : uint8_t { kNone, kRepaint, kFit, kFitOrRepaint };

// The string object is changed before the content is told: the content was given a pointer to it
// at creation. Null is refused before anything changes, while an empty text with a valid pointer
// is accepted. scroll_update then starts or stops the motion.
int32_t set_text(TktpInst *t, const UTF16_T *w2s, uint32_t len) {
    if (w2s == nullptr) return WGLR_INV_ARG;
    t->b_lap_pending = 1;
    if (int32_t r = wgl_str_set_text(&t->t_str, w2s, static_cast<uint16_t>(len)); r != WGLR_OK) return r;
    uint8_t flag = 0;
    if (int32_t r = cnt(t, WGL_CNT_TKTP_TEXT_CHANGED, &flag, nullptr); r != WGLR_OK) return r;
    return scroll_update(t, flag);
}

// The first condition not met decides, in the order hidden, disabled, not scrolling. A scrolling
// ticker is SCROLLED once a pass has ended with no new one pending.
uint32_t status_of(const TktpInst *t) {
    if ((t->ui2_state & kShown) == 0) return WGL_TKTP_STATUS_HIDDEN;
    if ((t->ui2_state & kEnabled) == 0) return WGL_TKTP_STATUS_DISABLED;
    if ((t->ui2_state & kScrolling) == 0) return WGL_TKTP_STATUS_IDLE;
    return t->b_lap_pending != 0 ? WGL_TKTP_STATUS_SCROLLING : WGL_TKTP_STATUS_SCROLLED;
}

// A null inset is accepted, as it has a meaning of its own: for the border it asks for the minimum
// inset. Just negative sides are refused.
bool bad_inset(const WGL_INSET_T *in) {
    return in != nullptr && (in->i4_left < 0 || in->i4_right < 0 || in->i4_top < 0 || in->i4_bottom < 0);
}

// Commands that run wholly under the hold; *pe says what follows.
int32_t held_cmd(HANDLE_T h, TktpInst *t, uint32_t cmd, void *p1, void *p2, After *pe) {
    *pe = After::kNone;
    switch (cmd) {
    case WGL_CMD_TKTP_GET_STYLE:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint32_t *>(p1) = t->ui4_style;
        return WGLR_OK;
    case WGL_CMD_TKTP_GET_STATUS:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint32_t *>(p1) = status_of(t);
        return WGLR_OK;
    case WGL_CMD_TKTP_SET_REGION: {
        const auto *rg = static_cast<const WGL_TKTP_REGION_T *>(p1);
        if (rg == nullptr || rect_empty(rg->t_rect) || rg->ui4_anchor > 1) return WGLR_INV_ARG;
        if ((t->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) == 0) return WGLR_INV_CMD;
        // Set with the new region so that a hide or destroy asked for at the end of the pass waits
        // for a whole one again.
        t->b_lap_pending = 1;
        t->t_region = *rg;
        *pe = After::kFitOrRepaint;
        return WGLR_OK;
    }
    case WGL_CMD_TKTP_GET_REGION:
        if ((t->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) == 0) return WGLR_INV_CMD;
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_TKTP_REGION_T *>(p1) = t->t_region;
        return WGLR_OK;
    case WGL_CMD_TKTP_SET_TEXT:
        if (int32_t r = set_text(t, static_cast<const UTF16_T *>(p1), word(p2) & 0xFFFFu); r != WGLR_OK) return r;
        *pe = After::kRepaint;
        return WGLR_OK;
    case WGL_CMD_TKTP_GET_TEXT: {
        if (p1 == nullptr) return WGLR_INV_ARG;
        const uint32_t n = t->t_str.ui2_len;
        // The buffer must also hold the terminator: a text of 5 characters needs room for 6, and a
        // size of 5 is refused with nothing written.
        if ((word(p2) & 0xFFFFu) <= n) return WGLR_BUF_TOO_SMALL;
        auto *out = static_cast<UTF16_T *>(p1);
        if (n != 0) std::memcpy(out, t->t_str.w2s_text, n * sizeof(UTF16_T));
        out[n] = 0;
        return WGLR_OK;
    }
    case WGL_CMD_TKTP_CLEAR_TEXT: {
        if (int32_t r = wgl_str_clear_text(&t->t_str); r != WGLR_OK) return r;
        uint8_t flag = 0;
        if (int32_t r = cnt(t, WGL_CNT_TKTP_TEXT_CHANGED, &flag, nullptr); r != WGLR_OK) return r;
        // An empty text cannot scroll, so a content that says otherwise is taken as an internal
        // error.
        if (flag != 0) return WGLR_INTERNAL;
        t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~kScrolling);
        *pe = After::kRepaint;
        return WGLR_OK;
    }
    case WGL_CMD_TKTP_RESTART:
        // The present text is set anew, which takes the same path as new text. A missing text is
        // replaced by kEmpty because set_text refuses null.
        if (int32_t r = set_text(t, t->t_str.w2s_text != nullptr ? t->t_str.w2s_text : kEmpty, t->t_str.ui2_len);
            r != WGLR_OK)
            return r;
        *pe = After::kRepaint;
        return WGLR_OK;
    case WGL_CMD_TKTP_START: {
        if ((t->ui2_state & kAll) == kAll) return WGLR_OK;
        uint8_t can = 0;
        if (int32_t r = cnt(t, WGL_CNT_TKTP_CAN_SCROLL, &can, nullptr); r != WGLR_OK) return r;
        // Text that does not scroll is no error for a start: the bit is cleared and the command
        // succeeds.
        if (can == 0) {
            t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~kScrolling);
            return WGLR_OK;
        }
        // Kept even if the ticker is hidden or disabled; the later show or enable finds all three
        // bits set and starts the thread then.
        t->ui2_state = static_cast<uint16_t>(t->ui2_state | kScrolling);
        if ((t->ui2_state & (kShown | kEnabled)) == (kShown | kEnabled)) return start(t);
        return WGLR_OK;
    }
    // Clears just the bit. The thread pauses at its next tick, and that tick also carries out a
    // put-off hide or destroy.
    case WGL_CMD_TKTP_STOP: t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~kScrolling); return WGLR_OK;
    case WGL_CMD_TKTP_SET_STEP:
        // Just the low 16 bits count, so 0x10000 is refused like 0.
        if ((word(p1) & 0xFFFFu) == 0) return WGLR_INV_ARG;
        return cnt(t, WGL_CNT_TKTP_SET_STEP, as_param(word(p1) & 0xFFFFu), nullptr);
    case WGL_CMD_TKTP_GET_STEP:
        if (p1 == nullptr) return WGLR_INV_ARG;
        return cnt(t, WGL_CNT_TKTP_GET_STEP, p1, nullptr);
    case WGL_CMD_TKTP_SET_PERIOD:
        if (word(p1) < kMinPeriod) return WGLR_INV_ARG;
        t->ui4_period = word(p1);
        // The instance's copy serves the tick, the block's copy the thread outside the hold. A
        // wait in progress keeps its old length.
        if (t->pt_ctl != nullptr) t->pt_ctl->period.store(t->ui4_period);
        return WGLR_OK;
    case WGL_CMD_TKTP_GET_PERIOD:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint16_t *>(p1) = static_cast<uint16_t>(t->ui4_period);
        return WGLR_OK;
    case WGL_CMD_TKTP_SET_NFY: t->pf_nfy = reinterpret_cast<WGL_TKTP_NFY_FCT_T>(p1); return WGLR_OK;
    // Common commands.
    case WGL_CMD_COMMON_SET_APP_DATA: t->z_app_data = reinterpret_cast<uintptr_t>(p1); return WGLR_OK;
    case WGL_CMD_COMMON_GET_APP_DATA:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uintptr_t *>(p1) = t->z_app_data;
        return WGLR_OK;
    case WGL_CMD_COMMON_SET_COLOR:
        if (int32_t r = cnt(t, WGL_CNT_TKTP_SET_COLOR, p1, p2); r != WGLR_OK) return r;
        if ((t->ui2_state & kScrolling) != 0) (void)arm(t);  // not rendered: nothing to arm
        *pe = After::kRepaint;
        return WGLR_OK;
    case WGL_CMD_COMMON_GET_COLOR: return cnt(t, WGL_CNT_TKTP_GET_COLOR, p1, p2);
    // How it covers its rectangle, so that an opaque ticker is painted
    // straight onto the canvas at each tick instead of composed.
    case WGL_CMD_COMMON_GET_BK_COVER: return cnt(t, WGL_CMD_COMMON_GET_BK_COVER, p1, p2);
    case WGL_CMD_COMMON_SET_FONT: {
        WGL_FONT_INFO_T fi{};
        // No font given means the system font.
        if (p1 != nullptr) {
            fi = *static_cast<const WGL_FONT_INFO_T *>(p1);
        } else if (int32_t r = x_wgl_get_system_font(&fi); r != WGLR_OK) {
            return r;
        }
        t->b_lap_pending = 1;
        // The order matters: the handle is renewed first, then the string object gets it, then the
        // content measures again with it. An error on the way returns before the later steps.
        if (int32_t r = wgl_update_font_handle(&t->t_font_info, &t->h_font, &fi); r != WGLR_OK) return r;
        if (int32_t r = wgl_str_set_font(&t->t_str, t->h_font); r != WGLR_OK) return r;
        uint8_t flag = 0;
        if (int32_t r = cnt(t, WGL_CNT_TKTP_FONT_CHANGED, &flag, nullptr); r != WGLR_OK) return r;
        if (int32_t r = scroll_update(t, flag); r != WGLR_OK) return r;
        *pe = (t->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) != 0 ? After::kFitOrRepaint : After::kRepaint;
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_FONT:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_FONT_INFO_T *>(p1) = t->t_font_info;
        return WGLR_OK;
    case WGL_CMD_COMMON_SET_IMAGE:
    case WGL_CMD_COMMON_GET_IMAGE: return WGLR_OK;
    // Content commands of the widget's own.
    case WGL_CNT_TKTP_SET_INSET: {
        const auto *in = static_cast<const WGL_INSET_T *>(p1);
        if (bad_inset(in)) return WGLR_INV_ARG;
        uint8_t flag = 0;
        if (int32_t r = cnt(t, WGL_CNT_TKTP_SET_INSET_INNER, p1, &flag); r != WGLR_OK) return r;
        // With automatic height the bit is cleared without a new layout here: the fit that follows
        // lays the content out, and scroll_update sets the bit again if the text scrolls.
        if ((t->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) != 0 || flag == 0)
            t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~kScrolling);
        else if (int32_t r = scroll_update(t, flag); r != WGLR_OK)
            return r;
        *pe = (t->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) != 0 ? After::kFit : After::kRepaint;
        return WGLR_OK;
    }
    case WGL_CNT_TKTP_SET_ALIGN:
        if (int32_t r = cnt(t, cmd, p1, p2); r != WGLR_OK) return r;
        if ((t->ui2_state & kScrolling) != 0) (void)arm(t);  // as for colours
        *pe = After::kRepaint;
        return WGLR_OK;
    default: break;
    }
    (void)h;
    // Content commands not handled above go to the content unchanged; anything else is unknown.
    if ((cmd & 0x40000000u) != 0) return cnt(t, cmd, p1, p2);
    return WGLR_INV_CMD;
}

// Runs once the hold is given back, since moving and repainting take it again. A failed command
// leaves nothing to do.
int32_t after(HANDLE_T h, int32_t r, After e) {
    if (r != WGLR_OK) return r;
    switch (e) {
    case After::kRepaint: return x_wgl_repaint(h, nullptr, TRUE);
    case After::kFit:
    case After::kFitOrRepaint: {
        const int32_t rr = fit_region(h);
        if (rr != WGLR_OK) return rr;
        // The second kind repaints after the fit as well, whether or not the fit moved the ticker.
        return e == After::kFit ? WGLR_OK : x_wgl_repaint(h, nullptr, TRUE);
    }
    default: return WGLR_OK;
    }
}

// When = 1 puts the hide off to the end of the pass, but just while the ticker is scrolling with a
// pass pending; otherwise it is hidden at once, as with 0. The put-off call returns immediately
// and the tick does the rest.
int32_t hide_cmd(HANDLE_T h, uint32_t when, uintptr_t arg) {
    if (when > 1) return WGLR_INV_ARG;
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    // Already hidden: success, with no callback.
    if ((t->ui2_state & kShown) == 0) {
        give(h, t);
        return WGLR_OK;
    }
    if (when == 1 && (t->ui2_state & kAll) == kAll && t->b_lap_pending != 0) {
        int32_t r = WGLR_OK;
        if (t->e_lap_action == WGL_TKTP_LAP_NONE) {
            t->e_lap_action = WGL_TKTP_LAP_HIDE;
            t->z_lap_arg = arg;
        } else if (t->e_lap_action == WGL_TKTP_LAP_HIDE || t->e_lap_action == WGL_TKTP_LAP_DESTROY) {
            t->z_lap_arg = arg;  // a pending destroy stays one
        } else {
            r = WGLR_INTERNAL;
        }
        give(h, t);
        return r;
    }
    // An immediate hide replaces a put-off hide. A put-off destroy is left in place, and the tick
    // still carries it out.
    if (when == 0 && t->e_lap_action == WGL_TKTP_LAP_HIDE) {
        t->e_lap_action = WGL_TKTP_LAP_NONE;
        t->z_lap_arg = 0;
    }
    const WGL_TKTP_NFY_FCT_T nfy = t->pf_nfy;
    give(h, t);
    // Here the callback follows the hide, and is not called if the hide failed. For a put-off hide
    // it comes before.
    if (int32_t r = hide(h); r != WGLR_OK) return r;
    if (nfy != nullptr) nfy(h, WGL_TKTP_NFY_HIDE, arg);
    return WGLR_OK;
}

// Works like the hide command, except that a put-off destroy takes the place of a put-off hide,
// while a hide never displaces a destroy.
int32_t destroy_cmd(HANDLE_T h, uint32_t when, uintptr_t arg) {
    if (when > 1) return WGLR_INV_ARG;
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    if (when == 1 && (t->ui2_state & kAll) == kAll && t->b_lap_pending != 0) {
        int32_t r = WGLR_OK;
        if (t->e_lap_action == WGL_TKTP_LAP_NONE || t->e_lap_action == WGL_TKTP_LAP_HIDE ||
            t->e_lap_action == WGL_TKTP_LAP_DESTROY) {
            t->e_lap_action = WGL_TKTP_LAP_DESTROY;
            t->z_lap_arg = arg;
        } else {
            r = WGLR_INTERNAL;
        }
        give(h, t);
        return r;
    }
    // Any put-off action is dropped first, so that a tick running during the callback below does
    // not carry it out as well.
    if (when == 0) {
        t->e_lap_action = WGL_TKTP_LAP_NONE;
        t->z_lap_arg = 0;
    }
    const WGL_TKTP_NFY_FCT_T nfy = t->pf_nfy;
    give(h, t);
    // Called without the hold and while the handle is still valid, so the callback can use the
    // ticker.
    if (nfy != nullptr) nfy(h, WGL_TKTP_NFY_DESTROY, arg);
    // The notify may have destroyed the ticker itself: it is gone either way.
    const int32_t r = x_wgl_destroy_widget(h);
    return r == WGLR_INV_HANDLE ? WGLR_OK : r;
}

int32_t show_cmd(HANDLE_T h) {
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    const bool b_shown = (t->ui2_state & kShown) != 0;
    give(h, t);
    if (b_shown) return WGLR_OK;
    // Showing is done without the hold. If it paints the ticker, paint sets the shown bit and
    // starts the thread itself; the start below then finds it running and creates no second one.
    if (int32_t r = x_wgl_show(h, 0); r != WGLR_OK) return r;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    t->ui2_state = static_cast<uint16_t>(t->ui2_state | kShown);
    int32_t r = WGLR_OK;
    if ((t->ui2_state & kAll) == kAll) r = start(t);
    give(h, t);
    return r;
}

int32_t bdr_inset_cmd(HANDLE_T h, const WGL_INSET_T *pin) {
    if (bad_inset(pin)) return WGLR_INV_ARG;
    GL_RECT_T local{};
    // Fetched before the hold is taken; the size is needed below for the new layout.
    if (int32_t r = x_wgl_get_coords(h, 0, &local); r != WGLR_OK) return r;
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    if (!has_bdr(t)) {
        give(h, t);
        return WGLR_OK;
    }
    WGL_INSET_T in{0, 0, 0, 0};
    int32_t r = WGLR_OK;
    // A null inset asks the border for the smallest one it can have.
    if (pin != nullptr)
        in = *pin;
    else
        r = bdr(t, WGL_CMD_GL_GET_MIN_INSET, &in, nullptr);
    if (r == WGLR_OK) r = bdr(t, WGL_CMD_GL_SET_INSET, &in, nullptr);
    // With automatic height the layout is left to fit_region, as the new inset changes the
    // widget's height too.
    if (r == WGLR_OK && (t->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) == 0)
        (void)relayout(t, local.i4_right - local.i4_left, local.i4_bottom - local.i4_top);  // as a resize
    const bool b_fit = (t->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) != 0;
    give(h, t);
    if (r != WGLR_OK) return r;
    return b_fit ? fit_region(h) : x_wgl_repaint(h, nullptr, TRUE);
}

int32_t command(HANDLE_T h, uint32_t cmd, void *p1, void *p2) {
    const bool b_cnt = (cmd & 0x40000000u) != 0, b_bdr = (cmd & 0x20000000u) != 0;
    // Bits 10 to 18 name the owner: 0x10002001 gives 8. Commands with the content or border bit
    // skip this owner check.
    const uint32_t owner = (cmd >> 10) & 0x1FFu;
    if (!b_cnt && !b_bdr) {
        if ((cmd & 0x10000000u) == 0 || (owner != 8 && owner != WGL_CMD_COMMON_OWNER)) return WGLR_INV_CMD;
        // Common commands past the image ones are refused, with the background cover query as the
        // one exception.
        if (owner == WGL_CMD_COMMON_OWNER && cmd > WGL_CMD_COMMON_GET_IMAGE && cmd != WGL_CMD_COMMON_GET_BK_COVER)
            return WGLR_INV_CMD;
    }
    // These take the hold by themselves or do without it, because they show, enable, destroy or
    // call back; they must be sorted out before the instance is taken below.
    switch (cmd) {
    case WGL_CMD_TKTP_SHOW: return show_cmd(h);
    case WGL_CMD_TKTP_HIDE: return hide_cmd(h, word(p1), reinterpret_cast<uintptr_t>(p2));
    case WGL_CMD_TKTP_DESTROY: return destroy_cmd(h, word(p1), reinterpret_cast<uintptr_t>(p2));
    case WGL_CMD_TKTP_ENABLE: {
        const uint32_t v = word(p1) & 0xFFu;
        if (v > 1) return WGLR_INV_ARG;
        return x_wgl_enable(h, static_cast<uint8_t>(v));
    }
    case WGL_CMD_GL_SET_INSET: return bdr_inset_cmd(h, static_cast<const WGL_INSET_T *>(p1));
    default: break;
    }
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    int32_t r = WGLR_OK;
    After e = After::kNone;
    // A border command to a ticker without a border succeeds and does nothing. With both bits set
    // the command counts as a content command.
    if (b_bdr && !b_cnt)
        r = has_bdr(t) ? bdr(t, cmd, p1, p2) : WGLR_OK;
    else
        r = held_cmd(h, t, cmd, p1, p2, &e);
    give(h, t);
    return after(h, r, e);
}

int32_t paint(HANDLE_T h, void *p1, void *p2) {
    const HANDLE_T gc = static_cast<HANDLE_T>(word(p1));
    if (gc == NULL_HANDLE) return WGLR_INV_ARG;
    uint32_t kind = 0;
    GL_RECT_T upd{};
    // Without an update rectangle of kind 1 the whole widget is painted.
    const uint32_t n = x_wgl_get_update_region(h, &kind, &upd) == WGLR_OK && kind == 1 ? 1 : 0;
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    // Being painted means being visible, even if no show command came. The bit is set to match,
    // and scrolling held back by it starts now.
    if ((t->ui2_state & kShown) == 0) {
        t->ui2_state = static_cast<uint16_t>(t->ui2_state | kShown);
        if ((t->ui2_state & kAll) == kAll)
            if (int32_t r = start(t); r != WGLR_OK) {
                give(h, t);
                return r;
            }
    }
    const uint16_t st = static_cast<uint16_t>(word(p2));
    int32_t r = WGLR_OK;
    // The border is painted first and the content over it; a failed border leaves the content
    // unpainted. The hold lasts for both, so no tick can step the content in between.
    if (t->t_bdr_intf.pf_paint != nullptr && t->pv_bdr != nullptr)
        r = t->t_bdr_intf.pf_paint(t->pv_bdr, gc, n, &upd, st);
    if (r == WGLR_OK) r = t->t_cnt_intf.pf_paint(t->pv_cnt, gc, n, &upd, st);
    give(h, t);
    return r;
}

int32_t enable(HANDLE_T h, bool b_on) {
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    int32_t r = WGLR_OK;
    // Disabling just clears the bit, and the thread pauses at its next tick. Enabling starts it on
    // a real change from off to on, not when repeated.
    if (!b_on) {
        t->ui2_state = static_cast<uint16_t>(t->ui2_state & ~kEnabled);
    } else if ((t->ui2_state & kEnabled) == 0) {
        t->ui2_state = static_cast<uint16_t>(t->ui2_state | kEnabled);
        if ((t->ui2_state & kAll) == kAll) r = start(t);
    }
    give(h, t);
    return r;
}

// The retry timer of a start that found the thread name taken.
int32_t retry(HANDLE_T h) {
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    int32_t r = WGLR_OK;
    // Cleared before the start, which would otherwise return early; if the name is still taken,
    // start sets it again with a new timer. The state is tested anew because the ticker may have
    // been hidden or stopped meanwhile.
    if (t->b_retry != 0) {
        t->b_retry = 0;
        if ((t->ui2_state & kAll) == kAll) r = start(t);
    }
    give(h, t);
    return r;
}

int32_t on_create(HANDLE_T h) {
    TktpInst *t = nullptr;
    if (int32_t r = take(h, &t); r != WGLR_OK) return r;
    // Stored before anything can start the thread, since the thread name, the thread's argument
    // and the retry timer are made from it.
    t->h_widget = h;
    const uint32_t style = t->ui4_style;
    give(h, t);
    // The hold is given back first: both calls take it themselves.
    const int32_t r = (style & WGL_STL_TKTP_AUTO_HEIGHT) != 0 ? fit_region(h) : update_origin(h);
    if (r != WGLR_OK) return r;
    if ((style & WGL_STL_TKTP_HIDDEN) != 0) return hide(h);
    return x_wgl_show(h, 0);
}

// Also used for an instance that is half built, so each part is checked before it is freed. The
// content goes before the string object it points to, and the font goes last.
void free_parts(TktpInst *t) {
    if (t->pv_cnt != nullptr && t->t_cnt_intf.pf_inst_destroy != nullptr)
        (void)t->t_cnt_intf.pf_inst_destroy(t->pv_cnt);  // ours; gone either way
    if (t->pv_bdr != nullptr && t->t_bdr_intf.pf_inst_destroy != nullptr)
        (void)t->t_bdr_intf.pf_inst_destroy(t->pv_bdr);
    (void)wgl_str_destroy(&t->t_str);
    if (t->h_font != NULL_HANDLE) (void)wgl_font_free(t->h_font);
}

}  // namespace

namespace tvmw::wgl::tktp {

uint32_t rounds() { return g_rounds.load(std::memory_order_acquire); }
uint32_t threads() { return g_threads.load(std::memory_order_acquire); }

// Returns the bare handle value: once the hold is given back, nothing keeps the semaphore alive
// for the caller. Null means that there is no thread.
HANDLE_T sema_of(HANDLE_T h_widget) {
    TktpInst *t = nullptr;
    if (take(h_widget, &t) != WGLR_OK) return NULL_HANDLE;
    const HANDLE_T s = t->pt_ctl != nullptr ? t->pt_ctl->h_sema : NULL_HANDLE;
    give(h_widget, t);
    return s;
}

// The control block, not h_thread, tells whether the ticker has a thread.
HANDLE_T thread_of(HANDLE_T h_widget) {
    TktpInst *t = nullptr;
    if (take(h_widget, &t) != WGLR_OK) return NULL_HANDLE;
    const HANDLE_T th = t->pt_ctl != nullptr ? t->h_thread : NULL_HANDLE;
    give(h_widget, t);
    return th;
}

}  // namespace tvmw::wgl::tktp

extern "C" {

// Builds in the order font, string object, border, content, each needing the ones before it.
// *ppv_inst is null on failure once the arguments are there, and set when everything is built.
TVMW_API int32_t wgl_tktp_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    if (ppv_inst == nullptr || pt_info == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    const auto *init = reinterpret_cast<const WGL_TKTP_INIT_T *>(pt_info->z_create_param);
    if (init == nullptr || init->ui4_style > WGL_STL_TKTP_LAST) return WGLR_INV_ARG;
    // Automatic height needs a valid region and does without a rectangle; a fixed height needs the
    // rectangle.
    if ((init->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) != 0) {
        if (rect_empty(init->t_region.t_rect) || init->t_region.ui4_anchor > 1) return WGLR_INV_ARG;
    } else if (pt_info->pt_rect == nullptr || rect_empty(*pt_info->pt_rect)) {
        return WGLR_INV_ARG;
    }
    auto *t = static_cast<TktpInst *>(x_mem_calloc(1, sizeof(TktpInst)));
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
    WGL_CANVAS_INFO_T ci{};
    ci.ui4_width = pt_info->ui4_canvas_width;
    ci.ui4_height = pt_info->ui4_canvas_height;
    ci.e_clr_mode = pt_info->e_canvas_clr_mode;
    ci.t_clr_transp = pt_info->t_canvas_color;
    ci.b_fixed_size = pt_info->b_canvas_fixed_size;
    ci.h_canvas = pt_info->h_canvas;
    wgl_cvsst_update(&t->t_cvsst, &ci, pt_info->h_canvas_palette);
    t->ui4_style = init->ui4_style;
    t->ui4_period = kMinPeriod;
    // Shown and enabled from the start, but without the scrolling bit, so nothing ticks until a
    // layout, a text or a start command sets it.
    t->ui2_state = kShown | kEnabled;
    t->e_lap_action = WGL_TKTP_LAP_NONE;
    t->e_run = WGL_TKTP_RUN_STOPPED;
    t->e_life = WGL_TKTP_LIFE_ALIVE;
    t->b_lap_pending = 1;
    if ((init->ui4_style & WGL_STL_TKTP_AUTO_HEIGHT) != 0) t->t_region = init->t_region;
    int32_t r = x_wgl_get_system_font(&t->t_font_info);
    if (r == WGLR_OK) r = wgl_font_create(&t->t_font_info, &t->h_font);
    // A success that yields no font handle is treated as a failure.
    if (r == WGLR_OK && t->h_font == NULL_HANDLE) r = WGLR_INV_ARG;
    if (r == WGLR_OK && t->t_font_info.i2_fixed_advance != 0)
        (void)x_fe_set_fixed_advance(t->h_font, t->t_font_info.i2_fixed_advance, 0);  // a font without it stays
    if (r != WGLR_OK) {
        x_mem_free(t);
        return r;
    }
    // From here on a failure can go through free_parts, which needs an initialised string object;
    // before this point the font is freed by hand.
    if (r = wgl_str_init(&t->t_str, 1000, 2000, t->h_font); r != WGLR_OK) {
        (void)wgl_font_free(t->h_font);
        x_mem_free(t);
        return r;
    }
    const GL_RECT_T rc = pt_info->pt_rect != nullptr ? *pt_info->pt_rect : init->t_region.t_rect;
    const int32_t w = std::abs(rc.i4_right - rc.i4_left), hh = std::abs(rc.i4_bottom - rc.i4_top);
    WGL_INSET_T in{0, 0, 0, 0};
    r = wgl_query_border_intf(pt_info->ui4_border_type, &t->t_bdr_intf);
    if (r == WGLR_OK && t->t_bdr_intf.pf_inst_create != nullptr) {
        WGL_BDR_CREATE_INFO_T b{static_cast<uint32_t>(w), static_cast<uint32_t>(hh), t->ui4_style, &t->t_cvsst};
        r = t->t_bdr_intf.pf_inst_create(&t->pv_bdr, &b);
        // Cleared so that free_parts does not destroy a border that was not created. The content
        // below is treated in the same way.
        if (r != WGLR_OK) t->pv_bdr = nullptr;
        if (r == WGLR_OK && t->t_bdr_intf.pf_cmd_proc != nullptr)
            r = t->t_bdr_intf.pf_cmd_proc(t->pv_bdr, WGL_CMD_GL_GET_INSET, &in, nullptr);
    }
    if (r == WGLR_OK) r = wgl_query_content_intf(pt_info->ui4_content_type, &t->t_cnt_intf);
    if (r == WGLR_OK && (t->t_cnt_intf.pf_inst_create == nullptr || t->t_cnt_intf.pf_cmd_proc == nullptr ||
                         t->t_cnt_intf.pf_paint == nullptr))
        r = WGLR_INTERNAL;
    if (r == WGLR_OK) {
        // This block and cc live on the stack for the length of the call, whereas the string
        // object and canvas status they point to are members of the instance and last as long as
        // it does.
        WGL_TKTP_CNT_INIT_T ci2{t->ui4_style, &t->t_str, 1,
                                static_cast<uint8_t>((t->ui4_style & WGL_STL_TKTP_ONLY_LONG) != 0 ? 0 : 1)};
        WGL_CONTENT_CREATE_INFO_T cc{{in.i4_left, in.i4_top, w - in.i4_right, hh - in.i4_bottom},
                                     &t->t_cvsst,
                                     reinterpret_cast<uintptr_t>(&ci2)};
        r = t->t_cnt_intf.pf_inst_create(&t->pv_cnt, &cc);
        if (r != WGLR_OK) t->pv_cnt = nullptr;
    }
    if (r != WGLR_OK) {
        free_parts(t);
        x_mem_free(t);
        return r;
    }
    *ppv_inst = t;
    return WGLR_OK;
}

// The thread is not waited for: it ends at its next wake, finding the stop.
TVMW_API int32_t wgl_tktp_inst_destroy(void *pv_inst) {
    auto *t = static_cast<TktpInst *>(pv_inst);
    if (t == nullptr) return WGLR_INV_ARG;
    if (t->pt_ctl != nullptr) {
        // The order matters: stop is set before the semaphore is given, so the woken thread sees
        // it, and the reference is dropped last, since the block may be freed right there or by
        // the thread.
        Ctl *k = t->pt_ctl;
        t->pt_ctl = nullptr;
        k->stop.store(true, std::memory_order_release);
        (void)x_sema_unlock(k->h_sema);  // wakes it from either wait
        ctl_release(k);
    }
    t->e_run = WGL_TKTP_RUN_STOPPED;
    t->e_life = WGL_TKTP_LIFE_ENDING;
    t->h_thread = NULL_HANDLE;
    free_parts(t);
    // Cleared after the parts are freed, so the released memory holds no old handles or pointers.
    std::memset(t, 0, sizeof *t);
    x_mem_free(t);
    return WGLR_OK;
}

TVMW_API int32_t wgl_tktp_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    switch (ui4_msg) {
    case WGL_MSG_PAINT: return paint(h_widget, pv_param1, pv_param2);
    case WGL_MSG_GET_FOCUS:
    case WGL_MSG_LOSE_FOCUS:
    case WGL_MSG_KEY_REPEAT:
    case WGL_MSG_ACTIVATE:
    case WGL_MSG_NOTIFY:
    case WGL_MSG_DESTROY: return WGLR_OK;
    // Keys are reported as not consumed, so the ticker claims none of them.
    case WGL_MSG_KEY_DOWN:
    case WGL_MSG_KEY_UP: return WGLR_NOT_CONSUMED;
    case WGL_MSG_MOVE: return update_origin(h_widget);
    // The size comes packed in one word, as on_size expects it.
    case WGL_MSG_SIZE: return on_size(h_widget, word(pv_param1));
    case WGL_MSG_ENABLE: return enable(h_widget, (word(pv_param1) & 0xFFu) != 0);
    case WGL_MSG_COMMAND: {
        const auto *prm = static_cast<const WGL_CMD_PARAM_T *>(pv_param2);
        if (prm == nullptr) return WGLR_INV_ARG;
        return command(h_widget, word(pv_param1), prm->pv_param1, prm->pv_param2);
    }
    case WGL_MSG_CREATE: return on_create(h_widget);
    case WGL_MSG_TIMER: return retry(h_widget);
    // The framework's question before each paint comes as a message of its own.
    case WGL_CMD_COMMON_GET_BK_COVER: return command(h_widget, ui4_msg, pv_param1, pv_param2);
    default: return WGLR_UNHANDLED_MSG;
    }
}

TVMW_API int32_t wgl_tktp_engine_tick_proc(HANDLE_T h_widget, WGL_TKTP_TICK_T *pt_tick) {
    if (pt_tick == nullptr) return WGLR_INV_ARG;
    if (!still_ticker(h_widget)) return WGLR_INV_HANDLE;
    // Runs a single tick in the caller's own thread. With no control block passed, the ownership
    // test lets any instance through.
    return tick(h_widget, pt_tick, nullptr);
}

TVMW_API int32_t x_wgl_tktp_init(uint32_t ui4_flags) {
    constexpr WGL_WIDGET_INTF_T wi = WidgetIntf()
                                         .inst_create(wgl_tktp_inst_create)
                                         .inst_destroy(wgl_tktp_inst_destroy)
                                         .default_proc(wgl_tktp_default_proc)
                                         .flags(0);
    constexpr WGL_CONTENT_INTF_T ci = ContentIntf()
                                          .inst_create(wgl_tktp_cnt_def_inst_create)
                                          .inst_destroy(wgl_tktp_cnt_def_inst_destroy)
                                          .cmd_proc(wgl_tktp_cnt_def_cmd_proc)
                                          .paint(wgl_tktp_cnt_def_paint);
    // Registers the widget and its default content together under the ticker types.
    return register_type(ui4_flags, WGL_WIDGET_TYPE_TICKER, wi, WGL_CONTENT_TYPE_TICKER, ci);
}

}  // extern "C"
