// Dispatch of one button event to the input clients, and the repeat step of
// a held button.
#include <cstring>

#include "iom/iom_internal.h"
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

}  // namespace

void dispatch(const EvtRec *pt_rec, bool b_restart_sleep) {
    if (pt_rec == nullptr || pt_rec->ui4_status != 0) return;
    const EvtRec &t_rec = *pt_rec;
    WriteLock lock;
    uint64_t ui8_bit = 0;
    const bool b_to_any = group_bit(t_rec.ui4_code, &ui8_bit);
    const uint32_t ui4_word = raw_word(t_rec);
    const bool b_mon = mgr().b_key_mon.load();
    {
        Walk walk;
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
                    if (b_take) c.pf_nfy(c.pv_tag, IOM_NFY_COND_BTN_UP, ui4_code, z_data);
                } else if (b_take &&
                           (t_rec.ui4_kind == IOM_NFY_COND_BTN_DOWN || t_rec.ui4_kind == IOM_NFY_COND_BTN_REPEAT)) {
                    c.pf_nfy(c.pv_tag, t_rec.ui4_kind, t_rec.ui4_code, z_data);
                    if (!c.b_closed) press(c, t_rec);
                }
            }
        });
    }
    if (b_restart_sleep) auto_sleep_restart();
}

void repeat_step(const EvtRec *pt_rec, uint64_t ui8_ms) {
    if (pt_rec == nullptr || pt_rec->ui4_status != 0 || ui8_ms == 0) return;
    const EvtRec &t_rec = *pt_rec;
    WriteLock lock;
    uint64_t ui8_bit = 0;
    if (!group_bit(t_rec.ui4_code, &ui8_bit)) return;
    const uint32_t ui4_word = raw_word(t_rec);
    bool b_sent = false;
    {
        Walk walk;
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
                c.pf_nfy(c.pv_tag, IOM_NFY_COND_BTN_REPEAT, t_rec.ui4_code, c.b_raw != 0 ? ui4_word : 0);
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
    if (b_sent) auto_sleep_restart();
}

}  // namespace tvmw::iom
