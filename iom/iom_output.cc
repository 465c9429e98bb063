// Output clients and the auto-sleep timers.
#include <cstring>

#include "iom/iom_internal.h"
#include "x_mem.h"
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

// Stops and starts the timers for a record (lock held for writing).
int32_t apply(const IOM_AUTO_SLEEP_T &t_new) {
    AutoSleep &a = sleep_state();
    // An expiry already under way (waiting for the lock) belongs to what
    // this replaces or restarts: it must not act on what comes now.
    ++a.ui4_gen;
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
    if (b_stopped && a.t_cur.pf_nfy != nullptr) a.t_cur.pf_nfy(IOM_NFY_COND_AUTO_SLEEP_STOPPED, a.t_cur.pv_tag);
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

void timer_cb(HANDLE_T, void *pv_tag) {
    AutoSleep &a = sleep_state();
    const auto e_timer = static_cast<SleepTimer>(reinterpret_cast<uintptr_t>(pv_tag) & kTimerBits);
    if (e_timer == kPowerUp) {
        // A failed post leaves the button down for clients; nothing else can be done here.
        (void)post_own_button(BTN_POWER, false);
        return;
    }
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
            // by a timer: the tick thread never sleeps.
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

}  // namespace

int32_t auto_sleep_init() {
    AutoSleep &a = sleep_state();
    if (x_timer_create(&a.h_first) != OSR_OK || x_timer_create(&a.h_second) != OSR_OK ||
        x_timer_create(&a.h_power_up) != OSR_OK) {
        return IOMR_TIMER_FAIL;
    }
    return IOMR_OK;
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
    s.b_busy = true;
    int32_t r = IOMR_OK;
    switch (s.e_type) {
    case IOM_DEV_TYPE_IO_UART: r = uart_output(pt, s, *pt_data); break;
    case IOM_DEV_TYPE_OUT_IND_LED: break;
    case IOM_DEV_TYPE_OUT_FRNT_PNL: r = IOMR_NOT_SUPPORT; break;
    default: r = IOMR_INV_ARG; break;
    }
    s.b_busy = false;
    return r;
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
