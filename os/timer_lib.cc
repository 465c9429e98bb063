// Timer library and the per-tick work of "drv_tick".
//
// Timers wait in one list sorted by expiry tick. Ticks are compared modulo
// 2^32 (an expiry is due when it is not after the current tick as a signed
// difference), so a timer whose expiry lies past the wrap of ui4_systick
// fires on time. The list and the time-of-day slots change only inside the
// global critical section; callbacks run with no lock held.
//
// A delete never waits for a callback of the timer that is running (it may
// be called from that callback, or under a lock the callback takes). While
// one runs, the deleted timer keeps its handle value, which then names
// nothing (every call on it answers invalid handle); the last callback to
// return frees it. So the handle a callback was given can never name a
// timer made meanwhile on its value.
#include "os/timer_lib.h"

#include <new>

#include "os/os_internal.h"
#include "os/os_seams.h"

namespace tvmw::os::timer {
struct Timer;
}

struct _OS_TIMER_LIST_T {
    tvmw::os::timer::Timer *pt_first;
    uint32_t ui4_period_ms;
};

extern "C" {
// volatile as the public header declares it for hosts that read it; inside
// the library every access goes through atomic_view.
TVMW_API volatile uint32_t ui4_systick = 0;
TVMW_API OS_TIMER_LIST_T *pt_timer_list = nullptr;
TVMW_API BOOL_T b_timer_inited = FALSE;
}

namespace tvmw::os::timer {

enum TimerState : uint8_t { kIdle = 0, kRunning = 1, kStopped = 2 };
constexpr uint8_t kFlagDeleted = 0x01;
constexpr uint8_t kFlagFreeLater = 0x02;  // deleted while a callback ran: the last one frees the handle

struct Timer {
    Timer *pt_next;
    Timer *pt_prev;
    TIMER_CB_FCT_T pf_cb;
    HANDLE_T h_timer;
    uint32_t ui4_expiry;
    uint32_t ui4_stop_tick;
    uint32_t ui4_period;  // ticks
    TIMER_MODE_T e_mode;
    uint8_t ui1_state;
    uint8_t ui1_flags;
    uint16_t ui2_in_cb;  // callbacks of the timer running (a tick on more than one thread runs one each)
};

namespace {

TdSlot g_td[OS_SYS_TD_SLOTS];  // inside the critical section

// a lies after b on the wrapping tick count.
constexpr bool tick_after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }
static_assert(tick_after(5u, 0xFFFFFFF0u) && !tick_after(0xFFFFFFF0u, 5u));

uint32_t now() { return atomic_view(ui4_systick).load(std::memory_order_relaxed); }

// Inside the critical section. Timers of the same expiry stay in the order
// they were started.
void insert(Timer *pt_t, uint32_t ui4_ticks, uint32_t ui4_now) {
    pt_t->ui4_expiry = ui4_now + ui4_ticks;
    pt_t->ui1_state = kRunning;
    Timer *prev = nullptr;
    Timer *cur = pt_timer_list->pt_first;
    while (cur != nullptr && !tick_after(cur->ui4_expiry, pt_t->ui4_expiry)) {
        prev = cur;
        cur = cur->pt_next;
    }
    pt_t->pt_prev = prev;
    pt_t->pt_next = cur;
    if (cur != nullptr) cur->pt_prev = pt_t;
    if (prev != nullptr) {
        prev->pt_next = pt_t;
    } else {
        pt_timer_list->pt_first = pt_t;
    }
}

// Inside the critical section; acts only on a running timer.
void unlink_timer(Timer *pt_t, TimerState e_state, uint32_t ui4_now) {
    if (pt_t->ui1_state != kRunning) return;
    if (pt_t->pt_prev != nullptr) {
        pt_t->pt_prev->pt_next = pt_t->pt_next;
    } else {
        pt_timer_list->pt_first = pt_t->pt_next;
    }
    if (pt_t->pt_next != nullptr) pt_t->pt_next->pt_prev = pt_t->pt_prev;
    pt_t->pt_next = pt_t->pt_prev = nullptr;
    pt_t->ui1_state = e_state;
    pt_t->ui4_stop_tick = ui4_now;
}

// A timer being deleted is never put back on the list: its record is freed
// as soon as x_timer_delete, or the last callback running, frees the handle.
bool deleted(const Timer *t) { return (t->ui1_flags & kFlagDeleted) != 0; }

// Runs f(timer) inside the critical section when h is the handle of a timer
// not deleted.
template <typename F>
int32_t with_timer(HANDLE_T h, F f) {
    CritSection crit;
    Timer *t = nullptr;
    if (handle_lookup_no_prot(h, HT_OS_TIMER, HT_OS_TIMER, &t) != OSR_OK || deleted(t)) return OSR_INV_HANDLE;
    return f(t);
}

int32_t free_callback(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    auto *t = static_cast<Timer *>(pv_obj);
    {
        CritSection crit;
        // Only x_timer_delete, or the last callback of a deleted timer, may
        // free a timer's handle, by the record: a free of the value from
        // elsewhere meanwhile would leave theirs to free the value's next
        // owner.
        if ((t->ui1_flags & kFlagDeleted) == 0 || t->ui2_in_cb != 0 || !freeing_record(t)) return 0;
        // Start and resume refuse a deleted timer, so it is off the list; it
        // is unlinked here all the same, and detached while the section is
        // held, so that no look-up finds the record once it is freed.
        unlink_timer(t, kIdle, now());
        handle_detach_obj(h);
    }
    x_mem_free(t);
    return 1;
}

void advance_td_slots(uint32_t ui4_period_ms) {
    for (TdSlot &s : g_td) {
        if (!s.b_reserved) continue;
        uint32_t ms = s.ui2_msec + ui4_period_ms;
        while (ms > 999) {
            ++s.ui8_sec;
            ms -= 1000;
        }
        s.ui2_msec = static_cast<uint16_t>(ms);
    }
}

// A callback's run, ended however the callback ends (it returns, or ends its
// thread by an unwind): the last one of a timer deleted meanwhile frees its
// handle.
class CallbackRun {
public:
    CallbackRun(Timer *t, HANDLE_T h) : t_(t), h_(h) { ++t_->ui2_in_cb; }  // inside the critical section
    ~CallbackRun() {
        bool b_free = false;
        {
            CritSection crit;
            b_free = --t_->ui2_in_cb == 0 && (t_->ui1_flags & kFlagFreeLater) != 0;
        }
        // The free callback frees the record; nothing else frees it while the
        // handle is held, so a failure here is a library reset.
        if (b_free) (void)handle_free_record(h_, t_);
    }
    CallbackRun(const CallbackRun &) = delete;
    CallbackRun &operator=(const CallbackRun &) = delete;

private:
    Timer *t_;
    HANDLE_T h_;
};

}  // namespace

bool ready() { return atomic_view(b_timer_inited).load(std::memory_order_acquire) != FALSE; }

uint32_t delay_to_ticks(uint32_t ui4_delay_ms, uint32_t ui4_period_ms) {
    constexpr uint32_t kMaxTicks = 0x7FFFFFFFu;
    uint32_t ticks = ui4_period_ms != 0 ? ui4_delay_ms / ui4_period_ms : ui4_delay_ms;
    if (ticks == 0) return 1;
    return ticks > kMaxTicks ? kMaxTicks : ticks;
}

int32_t create(HANDLE_T *ph_timer) {
    void *pv = x_mem_alloc(sizeof(Timer));
    if (pv == nullptr) return OSR_NO_MEM;
    Timer *t = new (pv) Timer{};
    t->ui4_expiry = 0xFFFFFFFFu;
    t->e_mode = TIMER_MODE_ONCE;
    t->ui1_state = kIdle;
    int32_t r = handle_result(handle_alloc(HT_OS_TIMER, t, nullptr, free_callback, &t->h_timer));
    if (r != OSR_OK) {
        x_mem_free(t);
        return r;
    }
    *ph_timer = t->h_timer;
    return OSR_OK;
}

int32_t start(HANDLE_T h_timer, uint32_t ui4_delay_ms, TIMER_MODE_T e_mode, TIMER_CB_FCT_T pf_cb, void *pv_tag) {
    return with_timer(h_timer, [&](Timer *t) {
        if (x_handle_set_tag(h_timer, pv_tag) != HR_OK) return OSR_INV_HANDLE;
        const uint32_t ui4_now = now();
        unlink_timer(t, kIdle, ui4_now);
        t->pf_cb = pf_cb;
        t->e_mode = e_mode;
        t->ui4_period = delay_to_ticks(ui4_delay_ms, pt_timer_list->ui4_period_ms);
        insert(t, t->ui4_period, ui4_now);
        return OSR_OK;
    });
}

int32_t stop(HANDLE_T h_timer) {
    return with_timer(h_timer, [](Timer *t) {
        unlink_timer(t, kStopped, now());
        return OSR_OK;
    });
}

int32_t resume(HANDLE_T h_timer) {
    return with_timer(h_timer, [](Timer *t) {
        if (t->ui1_state != kStopped) return OSR_FAIL;
        uint32_t ui4_left = tick_after(t->ui4_expiry, t->ui4_stop_tick) ? t->ui4_expiry - t->ui4_stop_tick : 1;
        insert(t, ui4_left, now());
        return OSR_OK;
    });
}

int32_t remove(HANDLE_T h_timer) {
    bool b_free_later = false;
    Timer *pt_timer = nullptr;
    int32_t r = with_timer(h_timer, [&](Timer *t) {
        pt_timer = t;
        unlink_timer(t, kIdle, now());
        t->ui1_flags |= kFlagDeleted;
        // A callback of it runs (this one's caller, maybe): the handle stays
        // taken, naming nothing, until the last one returns.
        if (t->ui2_in_cb != 0) {
            t->ui1_flags |= kFlagFreeLater;
            b_free_later = true;
        }
        return OSR_OK;
    });
    if (r != OSR_OK) return r;
    seam::run(seam::Hook::kTimerDelete);
    if (b_free_later) return OSR_OK;
    return handle_free_record(h_timer, pt_timer) == HR_OK ? OSR_OK : OSR_INV_HANDLE;
}

}  // namespace tvmw::os::timer

using namespace tvmw::os;
using namespace tvmw::os::timer;

extern "C" {

void x_os_drv_tick(void) {
    // The tick is counted before the manual clock wakes the waits it ends: a
    // woken thread reads the tick that woke it, so a loop that measures the
    // ticks its work took (a period less the elapsed ticks) keeps its period.
    const uint32_t ui4_now = atomic_view(ui4_systick).fetch_add(1u, std::memory_order_relaxed) + 1u;
    if (manual_time()) manual_advance(x_os_drv_get_tick_period());  // the waits due by this tick end before its timers
    if (!timer::ready()) return;
    CritSection crit;
    advance_td_slots(pt_timer_list->ui4_period_ms);
    // Always from the head again: a callback may have started, stopped or
    // deleted any timer, its own included.
    for (Timer *t = pt_timer_list->pt_first; t != nullptr && !tick_after(t->ui4_expiry, ui4_now);
         t = pt_timer_list->pt_first) {
        unlink_timer(t, kIdle, ui4_now);
        HANDLE_TYPE_T e_type = 0;
        void *pv_obj = nullptr;
        void *pv_tag = nullptr;
        if (t->pf_cb == nullptr || handle_get_type_obj_tag(t->h_timer, &e_type, &pv_obj, &pv_tag) != HR_OK ||
            e_type != HT_OS_TIMER || pv_obj != t) {
            continue;
        }
        TIMER_CB_FCT_T pf_cb = t->pf_cb;
        HANDLE_T h = t->h_timer;
        if (t->e_mode == TIMER_MODE_REPEAT) insert(t, t->ui4_period, ui4_now);
        {
            const CallbackRun run(t, h);
            crit.leave();
            pf_cb(h, pv_tag);
        }
        crit.enter();
    }
}

uint32_t x_os_get_sys_tick(void) { return now(); }
uint32_t os_get_sys_tick(void) { return now(); }
uint32_t x_os_get_sys_tick_period(void) { return x_os_drv_get_tick_period(); }
uint32_t os_get_fine_tick(void) { return x_os_drv_get_fine_tick(); }

void x_os_set_timestamp(uint32_t ui4_a, uint32_t ui4_b) {
    (void)ui4_a;
    (void)ui4_b;
}

int32_t os_reserve_sys_td(uint16_t *pui2_slot) {
    if (pui2_slot == nullptr) return OSR_INV_ARG;
    CritSection crit;
    for (uint16_t i = 0; i < OS_SYS_TD_SLOTS; ++i) {
        if (g_td[i].b_reserved) continue;
        g_td[i] = TdSlot{true, false, 0, 0};
        *pui2_slot = i;
        return OSR_OK;
    }
    return OSR_NO_MEM;
}

int32_t os_set_sys_td(uint32_t ui4_sec_low, uint32_t ui4_sec_high, uint16_t ui2_msec, uint16_t ui2_slot) {
    if (ui2_slot >= OS_SYS_TD_SLOTS) return OSR_INV_ARG;
    CritSection crit;
    TdSlot &s = g_td[ui2_slot];
    if (!s.b_reserved) return OSR_OK;
    s.ui8_sec = (static_cast<uint64_t>(ui4_sec_high) << 32) | ui4_sec_low;
    s.ui2_msec = ui2_msec;
    s.b_valid = true;
    return OSR_OK;
}

uint64_t os_get_sys_td(uint16_t *pui2_msec, uint16_t ui2_slot) {
    uint64_t ui8_sec = 0;
    uint16_t ui2_msec = 0;
    if (ui2_slot < OS_SYS_TD_SLOTS) {
        CritSection crit;
        const TdSlot &s = g_td[ui2_slot];
        if (s.b_valid) {
            ui8_sec = s.ui8_sec;
            ui2_msec = s.ui2_msec;
        }
    }
    if (pui2_msec != nullptr) *pui2_msec = ui2_msec;
    return ui8_sec;
}

int32_t os_release_sys_td(uint16_t ui2_slot) {
    if (ui2_slot >= OS_SYS_TD_SLOTS) return OSR_INV_ARG;
    CritSection crit;
    g_td[ui2_slot].b_reserved = false;
    g_td[ui2_slot].b_valid = false;
    return OSR_OK;
}

int32_t os_timer_lib_init(void) {
    if (timer::ready()) return OSR_EXIST;
    if (pt_timer_list == nullptr) {
        auto *list = static_cast<OS_TIMER_LIST_T *>(x_mem_alloc(sizeof(OS_TIMER_LIST_T)));
        if (list == nullptr) return OSR_NO_MEM;
        list->pt_first = nullptr;
        list->ui4_period_ms = x_os_drv_get_tick_period();
        pt_timer_list = list;
    }
    atomic_view(b_timer_inited).store(TRUE, std::memory_order_release);
    return OSR_OK;
}

// The list record stays: the tick thread may be reading it.
int32_t os_timer_lib_uninit(void) {
    atomic_view(b_timer_inited).store(FALSE, std::memory_order_release);
    return OSR_OK;
}

}  // extern "C"
