// Event-group library.
//
// A waiting thread's own record is its wait entry (its ev_* fields), kept in
// the group's list by priority. Events, the waiting list and the counts change
// inside the global critical section; the list of names is guarded by
// g_names.mutex, always taken before the section. Wake-ups are given after
// the section is left; a waiter whose time ran out just as it was woken still
// takes that wake-up before it goes on, so none is left for a later wait and
// its thread cannot end while it is being woken.
//
// A group whose last handle goes is marked gone and leaves the name list at
// once; its record stays until the last thread that was waiting on it has
// left its wait, since such threads still look at it.
#include "os/ev_group_lib.h"

#include <cstring>
#include <mutex>
#include <new>

#include "os/os_internal.h"
#include "os/shared_obj.h"
#include "x_timer.h"

extern "C" {
TVMW_API BOOL_T b_event_group_inited = FALSE;
}

namespace tvmw::os::evgrp {
namespace {

// A thread's ui4_ev_word during and between waits; reset by every wait, so
// how one wait ended never reaches the next.
enum WaitState : uint32_t { kNotListed = 0, kListed = 1, kWoken = 2, kGroupGone = 3 };

constexpr uint8_t kFlagGone = 0x04;  // its last handle went (beside kSharedDeleting)

struct Group {
    Group *pt_next;
    ThreadRec *pt_first_waiter;
    EV_GRP_EVENT_T e_events;
    HANDLE_LINK_T t_handles;
    // Threads inside a wait on it, listed or woken and not yet back; and a
    // reference per handle. Both wide enough never to wrap.
    uint32_t ui4_waiting;
    uint32_t ui4_refs;
    uint8_t ui1_flags;
    char s_name[THREAD_NAME_LEN + 1];
};

struct Names {
    std::mutex mutex;
    Group *pt_head = nullptr;
};
Names g_names;

int32_t lookup(HANDLE_T h, Group **ppt_g) {
    return handle_lookup_no_prot(h, HT_OS_EV_GRP, HT_OS_EV_GRP, ppt_g) == OSR_OK ? OSR_OK : OSR_INV_HANDLE;
}

// Under g_names.mutex.
Group *find(const char *ps_name) {
    for (Group *g = g_names.pt_head; g != nullptr; g = g->pt_next) {
        if (name_equal(g->s_name, ps_name)) return g;
    }
    return nullptr;
}

void names_remove(Group *pt_g) {
    for (Group **pp = &g_names.pt_head; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == pt_g) {
            *pp = pt_g->pt_next;
            return;
        }
    }
}

constexpr bool wants_all(uint32_t ui4_op) {
    return ui4_op == EV_GRP_OPERATION_WAIT_ALL || ui4_op == EV_GRP_OPERATION_WAIT_ALL_CONSUME;
}
constexpr bool consumes(uint32_t ui4_op) {
    return ui4_op == EV_GRP_OPERATION_WAIT_ALL_CONSUME || ui4_op == EV_GRP_OPERATION_WAIT_ANY_CONSUME;
}
constexpr bool satisfied(EV_GRP_EVENT_T e_events, EV_GRP_EVENT_T e_mask, uint32_t ui4_op) {
    return wants_all(ui4_op) ? (e_events & e_mask) == e_mask : (e_events & e_mask) != 0;
}

// Inside the critical section. Lower priority values first, equal ones in
// order of arrival.
void enlist(Group *pt_g, ThreadRec *pt_self) {
    ThreadRec **pp = &pt_g->pt_first_waiter;
    while (*pp != nullptr && (*pp)->ui1_pri <= pt_self->ui1_pri) pp = &(*pp)->pt_ev_next;
    pt_self->pt_ev_next = *pp;
    *pp = pt_self;
    pt_self->ui4_ev_word = kListed;
}

void delist(Group *pt_g, ThreadRec *pt_self) {
    for (ThreadRec **pp = &pt_g->pt_first_waiter; *pp != nullptr; pp = &(*pp)->pt_ev_next) {
        if (*pp == pt_self) {
            *pp = pt_self->pt_ev_next;
            break;
        }
    }
    pt_self->pt_ev_next = nullptr;
    pt_self->ui4_ev_word = kNotListed;
}

// Threads taken off a group's list, to be woken once the section is left;
// chained through their pt_ev_next.
class WakeList {
public:
    WakeList() = default;
    WakeList(const WakeList &) = delete;
    WakeList &operator=(const WakeList &) = delete;
    // Inside the critical section.
    void add(ThreadRec *pt_t, WaitState e_why) {
        pt_t->ui4_ev_word = e_why;
        pt_t->pt_ev_next = nullptr;
        *pp_tail_ = pt_t;
        pp_tail_ = &pt_t->pt_ev_next;
    }
    // Outside the critical section.
    void wake_all() {
        while (pt_first_ != nullptr) {
            ThreadRec *next = pt_first_->pt_ev_next;  // it may wait again once woken
            drv_event_set(pt_first_->pt_ev_ev);
            pt_first_ = next;
        }
        pp_tail_ = &pt_first_;
    }

private:
    ThreadRec *pt_first_ = nullptr;
    ThreadRec **pp_tail_ = &pt_first_;
};

// Armed while the thread sleeps in a wait: a thread cancelled there
// (pthread_cancel) leaves the wait as any other does, off the list, its
// wake-up taken and its count given back, before its record can go with it.
class CancelledWait {
public:
    CancelledWait(Group *pt_g, ThreadRec *pt_self) : pt_g_(pt_g), pt_self_(pt_self) {}
    ~CancelledWait() {
        if (pt_g_ == nullptr) return;
        CritSection crit;
        if (pt_self_->ui4_ev_word == kListed) {
            delist(pt_g_, pt_self_);
        } else if (pt_self_->ui4_ev_word != kNotListed) {
            // Taken off the list by a waker: its wake-up is coming.
            crit.leave();
            (void)drv_event_wait(pt_self_->pt_ev_ev, kWaitForever);
            crit.enter();
        }
        pt_self_->ui4_ev_word = kNotListed;
        const bool b_release = --pt_g_->ui4_waiting == 0 && (pt_g_->ui1_flags & kFlagGone) != 0;
        crit.leave();
        if (b_release) x_mem_free(pt_g_);
    }
    void disarm() { pt_g_ = nullptr; }
    CancelledWait(const CancelledWait &) = delete;
    CancelledWait &operator=(const CancelledWait &) = delete;

private:
    Group *pt_g_;
    ThreadRec *pt_self_;
};

}  // namespace

bool ready() { return atomic_view(b_event_group_inited).load(std::memory_order_acquire) != FALSE; }

uint32_t wait_limit_ms(uint32_t ui4_ms, uint32_t ui4_period_ms) {
    if (ui4_period_ms == 0) ui4_period_ms = 1;
    uint64_t ticks = (static_cast<uint64_t>(ui4_ms) + 1u) / ui4_period_ms;
    if (ticks == 0) ticks = 1;
    uint64_t limit = ticks * ui4_period_ms;
    return limit >= kWaitForever ? kWaitForever - 1u : static_cast<uint32_t>(limit);
}

int32_t create(HANDLE_T *ph_grp, const char *ps_name, EV_GRP_EVENT_T e_init) {
    void *pv = x_mem_alloc(sizeof(Group));
    if (pv == nullptr) return OSR_NO_MEM;
    Group *g = new (pv) Group{};
    g->e_events = e_init;
    g->ui4_refs = 1;
    name_copy(g->s_name, ps_name);
    handle_link_init(&g->t_handles);

    std::lock_guard<std::mutex> lock(g_names.mutex);
    int32_t r = find(ps_name) != nullptr ? OSR_EXIST : shared_new_handle(g, HT_OS_EV_GRP, ph_grp);
    if (r != OSR_OK) {
        x_mem_free(g);
        return r;
    }
    g->pt_next = g_names.pt_head;
    g_names.pt_head = g;
    return OSR_OK;
}

int32_t attach(HANDLE_T *ph_grp, const char *ps_name) {
    std::lock_guard<std::mutex> lock(g_names.mutex);
    Group *g = find(ps_name);
    if (g == nullptr) return OSR_NOT_EXIST;
    {
        CritSection crit;
        ++g->ui4_refs;
    }
    return shared_new_handle(g, HT_OS_EV_GRP, ph_grp);
}

int32_t remove(HANDLE_T h_grp) {
    std::lock_guard<std::mutex> lock(g_names.mutex);
    Group *g = nullptr;
    WakeList woken;
    bool b_release = false;
    int32_t r = shared_delete<Group>(h_grp, HT_OS_EV_GRP, [&](Group *pt_g) {
        g = pt_g;
        g->ui1_flags |= kFlagGone;
        while (ThreadRec *t = g->pt_first_waiter) {
            g->pt_first_waiter = t->pt_ev_next;
            woken.add(t, kGroupGone);
        }
        names_remove(g);
        b_release = g->ui4_waiting == 0;
    });
    woken.wake_all();
    if (b_release) x_mem_free(g);
    return r;
}

int32_t set_event(HANDLE_T h_grp, EV_GRP_EVENT_T e_events, EV_GRP_OPERATION_T e_op) {
    CritSection crit;
    Group *g = nullptr;
    if (lookup(h_grp, &g) != OSR_OK) return OSR_INV_HANDLE;
    if ((g->ui1_flags & kFlagGone) != 0) return OSR_DELETED;
    switch (e_op) {
    case EV_GRP_OPERATION_CLEAR: g->e_events = 0; break;
    case EV_GRP_OPERATION_AND: g->e_events &= e_events; break;
    default: g->e_events |= e_events; break;
    }
    // Later waiters are not woken for bits that a consumer before them takes.
    WakeList woken;
    EV_GRP_EVENT_T e_left = g->e_events;
    ThreadRec **pp = &g->pt_first_waiter;
    while (*pp != nullptr && e_left != 0) {
        ThreadRec *t = *pp;
        if (!satisfied(e_left, t->ui4_ev_mask, t->ui4_ev_op)) {
            pp = &t->pt_ev_next;
            continue;
        }
        *pp = t->pt_ev_next;
        if (consumes(t->ui4_ev_op)) e_left &= ~t->ui4_ev_mask;
        woken.add(t, kWoken);
    }
    crit.leave();
    woken.wake_all();
    return OSR_OK;
}

int32_t wait_event(HANDLE_T h_grp, EV_GRP_EVENT_T e_mask, EV_GRP_EVENT_T *pe_got, EV_GRP_OPERATION_T e_op,
                   uint32_t ui4_ms) {
    *pe_got = 0;
    CritSection crit;
    Group *g = nullptr;
    if (lookup(h_grp, &g) != OSR_OK) return OSR_INV_HANDLE;
    ThreadRec *self = thread_current();
    const uint32_t ui4_limit =
        ui4_ms == kWaitForever || ui4_ms == 0 ? ui4_ms : wait_limit_ms(ui4_ms, x_os_get_sys_tick_period());
    const uint32_t ui4_start = mono_ms();
    bool b_counted = false;
    int32_t r;
    for (;;) {
        if ((g->ui1_flags & kFlagGone) != 0) {
            r = OSR_DELETED;
            break;
        }
        if (satisfied(g->e_events, e_mask, e_op)) {
            *pe_got = g->e_events & e_mask;
            if (consumes(e_op)) g->e_events &= ~e_mask;
            r = OSR_OK;
            break;
        }
        uint32_t ui4_left = kWaitForever;
        if (ui4_limit != kWaitForever) {
            uint32_t ui4_spent = mono_ms() - ui4_start;
            ui4_left = ui4_spent >= ui4_limit ? 0 : ui4_limit - ui4_spent;
        }
        if (ui4_left == 0) {
            r = OSR_TIMEOUT;
            break;
        }
        if (self == nullptr) {
            r = OSR_NOT_EXIST;
            break;
        }
        if (self->ui4_ev_word != kListed) {
            // Cleared before the entry is visible to setters, so a wake-up
            // meant for an earlier wait cannot end this one.
            drv_event_clear(self->pt_ev_ev);
            self->ui4_ev_op = e_op;
            self->ui4_ev_mask = e_mask;
            enlist(g, self);
            if (!b_counted) ++g->ui4_waiting;
            b_counted = true;
        }
        crit.leave();
        CancelledWait cancelled(g, self);
        bool b_woken = drv_event_wait(self->pt_ev_ev, ui4_left) == OSR_OK;
        crit.enter();
        if (self->ui4_ev_word != kListed && !b_woken) {
            // Taken off the list as the time ran out: the wake-up is coming.
            crit.leave();
            drv_event_wait(self->pt_ev_ev, kWaitForever);
            crit.enter();
        }
        cancelled.disarm();
        if (self->ui4_ev_word == kWoken) self->ui4_ev_word = kNotListed;  // look again
    }
    bool b_release = false;
    if (self != nullptr) {
        if (self->ui4_ev_word == kListed) delist(g, self);
        self->ui4_ev_word = kNotListed;
    }
    if (b_counted) {
        --g->ui4_waiting;
        b_release = (g->ui1_flags & kFlagGone) != 0 && g->ui4_waiting == 0;
    }
    crit.leave();
    if (b_release) x_mem_free(g);
    return r;
}

int32_t get_info(HANDLE_T h_grp, EV_GRP_EVENT_T *pe_events, uint8_t *pui1_waiting, char *ps_name,
                 char *ps_thread_name) {
    CritSection crit;
    Group *g = nullptr;
    if (lookup(h_grp, &g) != OSR_OK) return OSR_INV_HANDLE;
    if ((g->ui1_flags & kFlagGone) != 0) return OSR_DELETED;
    *pe_events = g->e_events;
    *pui1_waiting = g->ui4_waiting > 0xFFu ? 0xFFu : static_cast<uint8_t>(g->ui4_waiting);
    std::memcpy(ps_name, g->s_name, EV_GRP_NAME_BUF_SIZE);
    if (g->pt_first_waiter != nullptr) {
        std::memcpy(ps_thread_name, g->pt_first_waiter->s_name, EV_GRP_THREAD_NAME_SIZE);
    }
    return OSR_OK;
}

}  // namespace tvmw::os::evgrp

void tvmw::os::ev_group_after_fork() { new (&evgrp::g_names.mutex) std::mutex(); }

extern "C" {

int32_t os_ev_group_lib_init(void) {
    if (tvmw::os::evgrp::ready()) return OSR_EXIST;
    tvmw::os::atomic_view(b_event_group_inited).store(TRUE, std::memory_order_release);
    return OSR_OK;
}

int32_t os_ev_group_lib_uninit(void) {
    tvmw::os::atomic_view(b_event_group_inited).store(FALSE, std::memory_order_release);
    return OSR_OK;
}

}  // extern "C"
