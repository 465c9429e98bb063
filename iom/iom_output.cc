// Output clients and the auto-sleep timers.
#include <cstring>

#include "iom/iom_internal.h"
#include "os/os_internal.h"
#include "x_mem.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_timer.h"

namespace tvmw::iom {

namespace {

constexpr uint32_t kPowerUpDelayMs = 120;

// The three timers; a tag carries one of them in its low two bits.
enum SleepTimer : uintptr_t { kFirst = 1, kSecond = 2, kPowerUp = 3 };
constexpr uintptr_t kTimerBits = 3;

struct AutoSleep {
    IOM_AUTO_SLEEP_T t_cur{};  // under the manager lock
    // Counts the settings and restarts (under the manager lock). A timer is
    // armed with the count of its setting in its tag: its expiry acts only
    // while that setting is the current one.
    uint32_t ui4_gen = 0;
    HANDLE_T h_first = NULL_HANDLE;
    HANDLE_T h_second = NULL_HANDLE;
    HANDLE_T h_power_up = NULL_HANDLE;
    std::atomic<bool> b_first_run{false};
    std::atomic<bool> b_second_run{false};
    // Expiries the tick thread handed to "iom_sleep": the tag of the last
    // expiry of the first and of the second timer not yet acted on, 0: none.
    std::atomic<uintptr_t> az_due[2] = {{0}, {0}};
    HANDLE_T h_wake = NULL_HANDLE;  // binary semaphore: an expiry is due
    // Hand-offs counted by the tick thread, and the count "iom_sleep" has
    // seen acted on: equal when no expiry is due or under way.
    std::atomic<uint32_t> ui4_handed{0};
    std::atomic<uint32_t> ui4_done{0};
    uint32_t ui4_stack = 0;
    uint8_t ui1_pri = 0;
    // The STOPPED callback runs (under the manager lock): a setting it makes
    // is not reported to it again.
    bool b_reporting = false;
};

AutoSleep &sleep_state() {
    static AutoSleep t;
    return t;
}

void timer_cb(HANDLE_T, void *pv_tag);

// The tag of a timer armed for a setting (the count may wrap: only
// equality matters).
void *tag_of(SleepTimer e_timer, uint32_t ui4_gen) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(ui4_gen) << 2 | e_timer);
}

bool start(HANDLE_T h, uint32_t ui4_seconds, SleepTimer e_timer) {
    return x_timer_start(h, ui4_seconds * 1000u, TIMER_MODE_ONCE, timer_cb, tag_of(e_timer, sleep_state().ui4_gen)) ==
           OSR_OK;
}

// Marks the STOPPED callback running; cleared on every way out, a thread
// that ends inside the callback included.
class Reporting {
public:
    explicit Reporting(bool &b) : b_(b) { b_ = true; }
    ~Reporting() { b_ = false; }
    Reporting(const Reporting &) = delete;
    Reporting &operator=(const Reporting &) = delete;

private:
    bool &b_;
};

// Stops and starts the timers for a record (lock held for writing).
int32_t apply(const IOM_AUTO_SLEEP_T &t_new) {
    AutoSleep &a = sleep_state();
    // An expiry already under way (handed to the auto-sleep thread) belongs
    // to what this replaces or restarts: it must not act on what comes now.
    const uint32_t ui4_gen = ++a.ui4_gen;
    bool b_stopped = false;
    if (a.b_first_run.load() || a.t_cur.ui4_first_timeout == 0) {
        if (x_timer_stop(a.h_first) != OSR_OK) return IOMR_TIMER_FAIL;
        a.b_first_run.store(false);
        b_stopped = true;
    }
    if (a.b_second_run.load() || a.t_cur.ui4_second_timeout == 0) {
        if (x_timer_stop(a.h_second) != OSR_OK) return IOMR_TIMER_FAIL;
        a.b_second_run.store(false);
        b_stopped = true;
    }
    if (b_stopped && a.t_cur.pf_nfy != nullptr && !a.b_reporting) {
        Reporting t_reporting(a.b_reporting);
        a.t_cur.pf_nfy(IOM_NFY_COND_AUTO_SLEEP_STOPPED, a.t_cur.pv_tag);
    }
    // A setting the callback made came after this one: it stays in force.
    if (a.ui4_gen != ui4_gen) return IOMR_OK;
    a.t_cur = t_new;
    if (t_new.ui4_first_timeout != 0) {
        if (!start(a.h_first, t_new.ui4_first_timeout, kFirst)) return IOMR_TIMER_FAIL;
        a.b_first_run.store(true);
    }
    if (t_new.ui4_second_timeout != 0) {
        if (!start(a.h_second, t_new.ui4_second_timeout, kSecond)) return IOMR_TIMER_FAIL;
        a.b_second_run.store(true);
    }
    return IOMR_OK;
}

// An expiry of the first or second timer, on "iom_sleep": it may wait for
// the manager lock, which a client callback may hold for as long as it likes.
void expire(uintptr_t z_tag) {
    AutoSleep &a = sleep_state();
    void *const pv_tag = reinterpret_cast<void *>(z_tag);
    const auto e_timer = static_cast<SleepTimer>(z_tag & kTimerBits);
    std::atomic<bool> &b_run = e_timer == kFirst ? a.b_first_run : a.b_second_run;
    IOM_AUTO_SLEEP_NFY_FCT_T pf_nfy;
    void *pv_nfy_tag;
    {
        ReadLock lock;
        // A setting or restart since the timer was armed stopped it, even
        // when its expiry was already waiting for the lock.
        if (pv_tag != tag_of(e_timer, a.ui4_gen) || !b_run.exchange(false)) return;
        pf_nfy = a.t_cur.pf_nfy;
        pv_nfy_tag = a.t_cur.pv_tag;
        if (pf_nfy == nullptr) {
            if (e_timer != kSecond) return;
            // The power button, pressed before the lock goes so that no
            // setting made after this can be overtaken by it, and released
            // by a timer.
            if (post_own_button(BTN_POWER, true) == IOMR_OK) {
                (void)x_timer_start(a.h_power_up, kPowerUpDelayMs, TIMER_MODE_ONCE, timer_cb,
                                    reinterpret_cast<void *>(kPowerUp));  // without the timer the release is lost
            }
            return;
        }
    }
    // Without the lock: the callback may set the timers again.
    pf_nfy(e_timer == kFirst ? IOM_NFY_COND_AUTO_SLEEP_FIRST_EXPIRED : IOM_NFY_COND_AUTO_SLEEP_SECOND_EXPIRED,
           pv_nfy_tag);
}

void sleep_main(void *);

// A lasting thread: an expiry callback that ends it hands its name and work
// to a successor at once, which no client thread can take the name from.
bool create_sleeper() {
    const AutoSleep &a = sleep_state();
    HANDLE_T h_thread = NULL_HANDLE;
    return os::thread_create_lasting(&h_thread, "iom_sleep", a.ui4_stack, a.ui1_pri, sleep_main, 0, nullptr) == OSR_OK;
}

// Runs in the tick thread, which must never wait for the manager lock: a
// client callback that holds it may be waiting for a timer. The expiry goes
// to "iom_sleep"; the release of the power button only posts an event.
void timer_cb(HANDLE_T, void *pv_tag) {
    AutoSleep &a = sleep_state();
    const auto z_tag = reinterpret_cast<uintptr_t>(pv_tag);
    const auto e_timer = static_cast<SleepTimer>(z_tag & kTimerBits);
    if (e_timer == kPowerUp) {
        // A failed post leaves the button down for clients; nothing else can be done here.
        (void)post_own_button(BTN_POWER, false);
        return;
    }
    // An older expiry of the same timer still waiting here was superseded
    // by the restart that armed this one.
    a.az_due[e_timer == kFirst ? 0 : 1].store(z_tag);
    a.ui4_handed.fetch_add(1);
    (void)x_sema_unlock(a.h_wake);  // refused only while a wake-up is pending, which covers this one
}

// The end of "iom_sleep" inside an expiry callback (the unwinding of a
// pthread_exit or x_thread_exit passes here; its loop never ends otherwise):
// what was due and not yet acted on waits for the successor.
class SleeperEnd {
public:
    SleeperEnd() = default;
    ~SleeperEnd() { (void)x_sema_unlock(sleep_state().h_wake); }  // refused only while a wake-up is pending
    SleeperEnd(const SleeperEnd &) = delete;
    SleeperEnd &operator=(const SleeperEnd &) = delete;
};

void sleep_main(void *) {
    AutoSleep &a = sleep_state();
    SleeperEnd t_end;
    while (x_sema_lock(a.h_wake, X_SEMA_OPTION_WAIT) == OSR_OK) {
        // Every hand-off counted by now stored its expiry before: this round acts on it.
        const uint32_t ui4_seen = a.ui4_handed.load();
        for (std::atomic<uintptr_t> &z_due : a.az_due) {
            const uintptr_t z_tag = z_due.exchange(0);
            if (z_tag != 0) expire(z_tag);
        }
        a.ui4_done.store(ui4_seen);
    }
}

}  // namespace

int32_t auto_sleep_init(uint32_t ui4_stack, uint8_t ui1_pri) {
    AutoSleep &a = sleep_state();
    if (x_timer_create(&a.h_first) != OSR_OK || x_timer_create(&a.h_second) != OSR_OK ||
        x_timer_create(&a.h_power_up) != OSR_OK) {
        return IOMR_TIMER_FAIL;
    }
    // Made once: a start-up that failed later keeps them for the next try.
    if (a.h_wake == NULL_HANDLE) {
        HANDLE_T h_wake = NULL_HANDLE;
        if (x_sema_create(&h_wake, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) != OSR_OK) return IOMR_TIMER_FAIL;
        a.h_wake = h_wake;
        a.ui4_stack = ui4_stack;
        a.ui1_pri = ui1_pri;
        if (!create_sleeper()) {
            (void)x_sema_delete(a.h_wake);  // nothing waits on it yet
            a.h_wake = NULL_HANDLE;
            return IOMR_TIMER_FAIL;
        }
    }
    return IOMR_OK;
}

bool auto_sleep_settled() {
    const AutoSleep &a = sleep_state();
    return a.ui4_done.load() == a.ui4_handed.load();
}

void auto_sleep_restart() {
    AutoSleep &a = sleep_state();
    if (a.h_first == NULL_HANDLE) return;
    const IOM_AUTO_SLEEP_T t_cur = a.t_cur;
    // A timer that cannot be restarted stays as it is until the next button.
    (void)apply(t_cur);
}

int32_t open_out(IOM_DEV_TYPE_T e_type, uint16_t ui2_unit, const char *ps_name, void *pv_tag, IOM_NFY_FCT_T pf_nfy,
                 HANDLE_T *ph_dev) {
    WriteLock lock;
    Mgr &m = mgr();
    bool b_free = false;
    int32_t r = IOMR_OK;
    Slot *pt_slot = find_slot(m.at_out, e_type, ui2_unit, ps_name, &b_free, &r);
    if (pt_slot == nullptr) return r;
    if (b_free) {
        if (e_type == IOM_DEV_TYPE_OUT_ANY) return IOMR_NOT_SUPPORT;
        pt_slot->e_type = e_type;
        pt_slot->ui2_unit = ui2_unit;
    }
    auto *pt = static_cast<Client *>(x_mem_calloc(1, sizeof(Client)));
    if (pt == nullptr) return IOMR_NO_MEMORY;
    pt->e_type = HT_IOM_OUTPUT;
    pt->pv_tag = pv_tag;
    pt->pf_nfy = pf_nfy;
    pt->ui1_slot = pt_slot->ui1_idx;
    link_client(*pt_slot, pt);
    return finish_open(pt, HT_IOM_OUTPUT, ph_dev);
}

}  // namespace tvmw::iom

using namespace tvmw::iom;

extern "C" {

int32_t x_iom_output(HANDLE_T h_dev, const IOM_UART_DATA_T *pt_data) {
    if (!mgr().b_init.load()) return IOMR_NOT_INIT;
    if (pt_data == nullptr || (pt_data->ui4_len > 0 && pt_data->pui1_data == nullptr)) return IOMR_INV_ARG;
    WriteLock lock;
    HANDLE_TYPE_T e_type = HT_IOM_OUTPUT;
    Client *pt = client_of(h_dev, HT_IOM_OUTPUT);
    if (pt == nullptr) {
        e_type = HT_IOM_IO;
        pt = client_of(h_dev, HT_IOM_IO);
    }
    if (pt == nullptr || pt->b_closed || pt->ui1_slot >= kSlots) return IOMR_INV_HANDLE;
    Slot &s = slots_of(e_type)[pt->ui1_slot];
    if (s.b_busy) return IOMR_OUTPUT_BUSY;
    // Cleared on every way out, a done callback that ends its thread included.
    struct Busy {
        bool &b;
        ~Busy() { b = false; }
    } t_busy{s.b_busy};
    s.b_busy = true;
    switch (s.e_type) {
    case IOM_DEV_TYPE_IO_UART: return uart_output(pt, s, *pt_data);
    case IOM_DEV_TYPE_OUT_IND_LED: return IOMR_OK;
    case IOM_DEV_TYPE_OUT_FRNT_PNL: return IOMR_NOT_SUPPORT;
    default: return IOMR_INV_ARG;
    }
}

int32_t iom_op_set_auto_sleep_timer(const IOM_AUTO_SLEEP_T *pt_auto_sleep) {
    if (!mgr().b_init.load()) return IOMR_NOT_INIT;
    if (pt_auto_sleep == nullptr) return IOMR_INV_ARG;
    const IOM_AUTO_SLEEP_T t = *pt_auto_sleep;
    if (t.ui4_first_timeout != 0 && (t.ui4_second_timeout == 0 || t.ui4_second_timeout <= t.ui4_first_timeout)) {
        return IOMR_INV_ARG;
    }
    // The timers count milliseconds in 32 bits.
    constexpr uint32_t kMaxSeconds = UINT32_MAX / 1000u;
    if (t.ui4_first_timeout > kMaxSeconds || t.ui4_second_timeout > kMaxSeconds) return IOMR_INV_ARG;
    WriteLock lock;
    return apply(t);
}

int32_t x_iom_set_auto_sleep_timer_ex(const IOM_AUTO_SLEEP_T *pt_auto_sleep) {
    return iom_op_set_auto_sleep_timer(pt_auto_sleep);
}

int32_t x_iom_set_auto_sleep_timer(uint32_t ui4_seconds) {
    IOM_AUTO_SLEEP_T t{0, ui4_seconds, nullptr, nullptr};
    return iom_op_set_auto_sleep_timer(&t);
}

}  // extern "C"
