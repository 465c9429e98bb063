// Dispatch of one button event to the input clients, and the repeat step of
// a held button: the clients are chosen under the manager's write lock and
// called after it, so a callback may wait for any thread that uses the
// manager meanwhile.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "iom/iom_internal.h"
#include "util/never_destroyed.h"
#include "x_dbg.h"

namespace tvmw::iom {

namespace {

constexpr uint32_t kMaxGroup = 14;
constexpr const char *kKindNames[] = {"", "DOWN", "UP", "REPEAT"};

// The group bit of a code: 0 for group 0 (raw clients only); false when the
// group is above 14 and the event goes to nobody.
bool group_bit(uint32_t ui4_code, uint64_t *pui8_bit) {
    const uint32_t g = IOM_GET_EVT_GRP(ui4_code);
    if (g > kMaxGroup) return false;
    *pui8_bit = g == 0 ? 0 : uint64_t{1} << (g - 1);
    return true;
}

// Whether a client takes the event: the group, BTN_INVALID, the global
// filter over its own and the source mask, unless it is raw.
bool passes(const Client &c, uint32_t ui4_code, uint64_t ui8_grp_bit) {
    if (c.b_raw != 0) return true;
    if ((c.ui8_grp_mask & ui8_grp_bit) == 0) return false;
    if (ui4_code == BTN_INVALID) return false;
    const Mgr &m = mgr();
    if (filter_disables(m.t_global, ui4_code)) return false;
    if (m.t_global.b_enable == 0 && filter_disables(c.t_filter, ui4_code)) return false;
    const uint32_t src = IOM_GET_EVT_SRC(ui4_code);
    return (m.ui8_src_mask.load() >> src & 1u) != 0;
}

// The slots an event visits: the selected one, else every slot in use.
template <typename F>
void for_each_slot(const EvtRec &t_rec, F fn) {
    Mgr &m = mgr();
    if (t_rec.pui4_slot != nullptr) {
        if (*t_rec.pui4_slot < kSlots && m.at_in[*t_rec.pui4_slot].e_type == IOM_DEV_TYPE_IN_IRRC) {
            fn(m.at_in[*t_rec.pui4_slot]);
        }
        return;
    }
    for (uint32_t i = 0; i < kSlots && m.at_in[i].e_type != 0; ++i) {
        if (m.at_in[i].e_type == IOM_DEV_TYPE_IN_IRRC) fn(m.at_in[i]);
    }
}

void press(Client &c, const EvtRec &t_rec) {
    c.ui4_held = t_rec.ui4_code;
    c.ui4_held_raw_src = t_rec.ui4_raw_src;
    c.ui4_held_raw_len = t_rec.ui4_raw_len;
    std::memcpy(c.aui1_held_raw, t_rec.aui1_raw, kRawBytes);
    c.ui1_rpt_state = c.ui2_rpt_delay != 0 ? kRptFirst : (c.ui2_rpt_itvl != 0 ? kRptRepeating : kRptNone);
    c.ui8_elapsed_ms = 0;
    c.ui8_last_rpt_ms = 0;
}

void release(Client &c) {
    c.ui4_held = 0;
    c.ui4_held_raw_src = 0;
    c.ui4_held_raw_len = 0;
    std::memset(c.aui1_held_raw, 0, kRawBytes);
    c.ui1_rpt_state = kRptNone;
}

// Running calls are counted under the manager lock and this mutex: a close
// waits for them on the condition variable with the manager lock given up.
struct CallWait {
    std::mutex mtx;
    std::condition_variable cv;
};
CallWait &call_wait() {
    static util::NeverDestroyed<CallWait> w;  // a close may wait on it while the process ends
    return *w;
}

// Client calls the calling thread runs now (a callback may dispatch again).
thread_local uint32_t t_ui4_calling = 0;

// One client call, decided under the manager lock and made after it.
struct Call {
    Client *pt;
    void *pv_tag;
    IOM_NFY_FCT_T pf_nfy;
    uint32_t ui4_kind;
    uint32_t ui4_code;
    uintptr_t z_data;
    bool b_press;  // a down or repeat: the client holds the button once the call returned
};

// The calls of one event: collected under the write lock (each marks its
// client, so the record stays while the call is due), then made one by one
// without the lock. A client closed before its turn is passed over; the
// round's end, on every way out (a callback may end its thread), lets go
// of the marks left and frees a record whose close left it to them.
class Round {
public:
    explicit Round(const EvtRec &t_rec) : t_rec_(t_rec) {}
    ~Round() {
        if (n_ == 0) return;
        WriteLock lock;
        if (b_running_) end_running(at_[done_]);
        for (size_t i = done_; i < n_; ++i) unmark(at_[i].pt);
        --mgr().ui4_rounds;
    }
    Round(const Round &) = delete;
    Round &operator=(const Round &) = delete;

    // Under the write lock.
    void add(Client &c, uint32_t ui4_kind, uint32_t ui4_code, uintptr_t z_data, bool b_press) {
        if (n_ == 0) ++mgr().ui4_rounds;
        ++c.ui4_in_call;
        at_[n_++] = Call{&c, c.pv_tag, c.pf_nfy, ui4_kind, ui4_code, z_data, b_press};
    }

    // Without the lock.
    void run() {
        while (done_ < n_) {
            const Call &t = at_[done_];
            {
                WriteLock lock;
                if (!t.pt->b_closed) {
                    const std::lock_guard<std::mutex> guard(call_wait().mtx);
                    ++t.pt->ui4_running;
                    b_running_ = true;
                }
            }
            if (b_running_) {
                ++t_ui4_calling;
                t.pf_nfy(t.pv_tag, t.ui4_kind, t.ui4_code, t.z_data);
            }
            WriteLock lock;
            if (b_running_) {
                end_running(t);
                if (t.b_press && !t.pt->b_closed) press(*t.pt, t_rec_);
            }
            unmark(t.pt);
            ++done_;
        }
    }

private:
    void end_running(const Call &t) {
        --t_ui4_calling;
        b_running_ = false;
        const std::lock_guard<std::mutex> guard(call_wait().mtx);
        --t.pt->ui4_running;
        call_wait().cv.notify_all();
    }
    static void unmark(Client *pt) {
        if (--pt->ui4_in_call == 0 && pt->b_left) drop_client(pt);
    }

    const EvtRec &t_rec_;
    Call at_[kSlots * kMaxClients];
    size_t n_ = 0;
    size_t done_ = 0;
    bool b_running_ = false;  // the call at done_ runs
};

}  // namespace

bool input_wait_calls(Client *pt) {
    pt->b_closed = true;
    if (pt->ui4_in_call == 0) return false;
    if (t_ui4_calling == 0) {
        // No call of this thread's is under way: wait for the others' with
        // the manager lock given up, so that such a call may use the manager.
        CallWait &w = call_wait();
        std::unique_lock<std::mutex> guard(w.mtx);
        if (pt->ui4_running != 0) {
            const uint32_t ui4_depth = lock_depth();
            for (uint32_t i = 0; i < ui4_depth; ++i) iom_unlock_db();
            w.cv.wait(guard, [&] { return pt->ui4_running == 0; });
            guard.unlock();
            for (uint32_t i = 0; i < ui4_depth; ++i) iom_lock_db_wr();
        }
    }
    // Closed from a callback: its own call, or another thread's call of it
    // (which would wait for this one if it closed this one's client), ends
    // on its own; no call of it begins any more.
    if (pt->ui4_in_call == 0) return false;
    pt->b_left = true;
    return true;
}

void dispatch(const EvtRec *pt_rec, bool b_restart_sleep) {
    if (pt_rec == nullptr || pt_rec->ui4_status != 0) return;
    const EvtRec &t_rec = *pt_rec;
    uint64_t ui8_bit = 0;
    const bool b_to_any = group_bit(t_rec.ui4_code, &ui8_bit);
    const uint32_t ui4_word = raw_word(t_rec);
    const bool b_mon = mgr().b_key_mon.load();
    Round round(t_rec);
    {
        WriteLock lock;
        for_each_slot(t_rec, [&](Slot &s) {
            if (b_mon) {
                x_dbg_stmt("{IOM} btn_code=0x%08x raw_data=0x%x %s (ms=%d)\n\r", t_rec.ui4_code, ui4_word,
                           t_rec.ui4_kind <= 3 ? kKindNames[t_rec.ui4_kind] : "", static_cast<int>(sys_ms()));
            }
            for (Client *pt = s.pt_head; pt != nullptr; pt = pt->pt_next) {
                Client &c = *pt;
                if (c.b_closed) continue;
                const bool b_take = b_to_any && passes(c, t_rec.ui4_code, ui8_bit);
                const uintptr_t z_data = c.b_raw != 0 ? ui4_word : 0;
                if (t_rec.ui4_kind == IOM_NFY_COND_BTN_UP) {
                    // Every release ends the client's held button, delivered or not.
                    const uint32_t ui4_code = c.ui4_held != 0 ? c.ui4_held : t_rec.ui4_code;
                    release(c);
                    if (b_take) round.add(c, IOM_NFY_COND_BTN_UP, ui4_code, z_data, false);
                } else if (b_take &&
                           (t_rec.ui4_kind == IOM_NFY_COND_BTN_DOWN || t_rec.ui4_kind == IOM_NFY_COND_BTN_REPEAT)) {
                    round.add(c, t_rec.ui4_kind, t_rec.ui4_code, z_data, true);
                }
            }
        });
    }
    round.run();
    if (!b_restart_sleep) return;
    WriteLock lock;
    auto_sleep_restart();
}

void repeat_step(const EvtRec *pt_rec, uint64_t ui8_ms) {
    if (pt_rec == nullptr || pt_rec->ui4_status != 0 || ui8_ms == 0) return;
    const EvtRec &t_rec = *pt_rec;
    uint64_t ui8_bit = 0;
    if (!group_bit(t_rec.ui4_code, &ui8_bit)) return;
    const uint32_t ui4_word = raw_word(t_rec);
    bool b_sent = false;
    Round round(t_rec);
    {
        WriteLock lock;
        for_each_slot(t_rec, [&](Slot &s) {
            for (Client *pt = s.pt_head; pt != nullptr; pt = pt->pt_next) {
                Client &c = *pt;
                if (c.b_closed || !passes(c, t_rec.ui4_code, ui8_bit)) continue;
                if (c.ui4_held != t_rec.ui4_code) {
                    x_dbg_stmt("{IOM} Error: input event code != event filter event code for timeout event");
                    continue;
                }
                c.ui8_elapsed_ms += ui8_ms;
                const uint16_t ui2_units = c.ui1_rpt_state == kRptFirst       ? c.ui2_rpt_delay
                                           : c.ui1_rpt_state == kRptRepeating ? c.ui2_rpt_itvl
                                                                              : 0;
                if (ui2_units == 0) {
                    c.ui1_rpt_state = kRptNone;
                    continue;
                }
                if (c.ui8_elapsed_ms < c.ui8_last_rpt_ms + uint64_t{ui2_units} * 10u) continue;
                round.add(c, IOM_NFY_COND_BTN_REPEAT, t_rec.ui4_code, c.b_raw != 0 ? ui4_word : 0, false);
                if (mgr().b_key_mon.load()) {
                    x_dbg_stmt("{IOM} btn_code=0x%08x ef=0x%x cnt=%d REPEAT (ms=%d)\n\r", t_rec.ui4_code, c.h_handle,
                               static_cast<int>(c.ui8_elapsed_ms / 10u), static_cast<int>(sys_ms()));
                }
                c.ui8_last_rpt_ms = c.ui8_elapsed_ms;
                if (c.ui1_rpt_state == kRptFirst) c.ui1_rpt_state = kRptRepeating;
                b_sent = true;
            }
        });
    }
    round.run();
    if (!b_sent) return;
    WriteLock lock;
    auto_sleep_restart();
}

}  // namespace tvmw::iom
