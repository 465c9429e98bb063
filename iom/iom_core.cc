// Start-up, the manager lock, device slots and input clients, the set/get
// commands and the global disabled-key filter.
#include <signal.h>

#include <cstring>
#include <ctime>
#include <initializer_list>

#include "iom/iom_internal.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_rwl.h"
#include "x_timer.h"

namespace tvmw::iom {

namespace {

// Sets up the input/output manager and carries the public calls that open, close, set, get and
// filter its devices. An open picks a slot, links a client record to it and wraps the record in a
// handle; later calls resolve the handle back to the record and check its type before touching it.
// Slots, client lists and key filters are shared state guarded by one read/write lock, while flags
// and masks that are read without it are atomics. Start-up has to finish before the open, close,
// set and get calls do anything but report that the manager is not initialised.
constexpr uint32_t kDefStack = 0x800;
constexpr uint8_t kDefPri = 128;
constexpr uint16_t kDefDepth = 32;
constexpr size_t kMsgSize = 36;
// Thirteen bits, for groups 1 to 13: dispatch gives group g the bit g - 1. Group 14 would need
// 0x2000, which is above this limit, so a mask accepted here can't select it and a client has to
// be raw to receive it.
constexpr uint64_t kMaxGrpMask = 0x1FFF;

HANDLE_T g_h_lock = NULL_HANDLE;
// Counts how many levels of the manager lock this thread holds. input_wait_calls reads it to give
// up that many levels before it sleeps and to take the same number back afterwards, so a lock or
// unlock that bypasses the functions below would break that wait.
thread_local uint32_t t_ui4_depth = 0;

// A failed lock call ends the process, since going on would touch the slot lists unguarded. The
// reason tells which step failed: 2 for the write lock, 3 for the read lock, 4 for the release.
[[noreturn]] void lock_fail(uint32_t ui4_reason) {
    x_dbg_stmt("%s: ", "iom_lock");
    x_dbg_abort(__LINE__, ABORT_CODE(ABORT_MOD_IOM, ABORT_KIND_LOCK, ui4_reason));
}

// Sizes of the commands' records (pointer-carrying records by sizeof).
struct CmdSpec {
    size_t z_set;
    HANDLE_TYPE_T e_set_type;
    size_t z_get;
    HANDLE_TYPE_T e_get_type;
};
// Indexed directly by the command number, so the row order must follow the command values. Set and
// get numbers share a row without being a pair: one row takes a whole key filter on set but
// returns a 4-byte count on get, and the last expects a serial handle for set but an input handle
// for get.
constexpr CmdSpec kCmds[] = {
    {8, HT_IOM_INPUT, 8, HT_IOM_INPUT},
    {8, HT_IOM_INPUT, 8, HT_IOM_INPUT},
    {4, HT_IOM_INPUT, 4, HT_IOM_INPUT},
    {sizeof(IOM_SYS_CODE_FILTER_T), HT_IOM_INPUT, sizeof(IOM_SYS_CODE_FILTER_T), HT_IOM_INPUT},
    {4, HT_IOM_INPUT, 4, HT_IOM_INPUT},
    {sizeof(IOM_UART_SETTING_T), HT_IOM_IO, sizeof(IOM_UART_SETTING_T), HT_IOM_IO},
    {4, HT_IOM_IO, 4, HT_IOM_IO},
    {sizeof(IOM_DISABLE_EVTCODE_T), HT_IOM_INPUT, 4, HT_IOM_INPUT},
    {sizeof(IOM_UART_MAGIC_CHAR_T), HT_IOM_IO, sizeof(IOM_DISABLE_EVTCODE_T), HT_IOM_INPUT},
};
constexpr uint32_t kNumCmds = sizeof kCmds / sizeof kCmds[0];
static_assert(sizeof(IOM_INP_SETTING_T) == 16, "input settings");
static_assert(sizeof(IOM_SYS_CODE_FILTER_T) == 12, "system-code filter record");
static_assert(sizeof(IOM_UART_SETTING_T) == 16, "serial settings");

// Input clients own a heap copy of their disabled-key list, which has to go before the record that
// points to it.
void free_record(Client *pt) {
    if (pt->e_type == HT_IOM_INPUT) filter_free(&pt->t_filter);
    x_mem_free(pt);
}

// Gives null for an unknown handle type or a slot index out of range; drop_client then frees the
// record without unlinking it.
Slot *slot_of(Client *pt) {
    Slot *pt_tbl = slots_of(pt->e_type);
    return pt_tbl != nullptr && pt->ui1_slot < kSlots ? &pt_tbl[pt->ui1_slot] : nullptr;
}

// Free callback of the three client types: unlinks the client once no call
// of the manager's threads runs on it (or leaves it to the calls that still
// hold it).
int32_t iom_handle_free_cb(HANDLE_T, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t) {
    if (e_type != HT_IOM_INPUT && e_type != HT_IOM_OUTPUT && e_type != HT_IOM_IO) return 0;
    // The object is the client record that finish_open passed to handle_alloc.
    auto *pt = static_cast<Client *>(pv_obj);
    if (pt == nullptr) return 1;
    WriteLock lock;
    if (e_type == HT_IOM_IO && uart_wait_calls(pt)) return 1;
    // Marks the client closed and may release and retake the manager lock while another thread's
    // callback ends. True means that calls still hold the record; the last of them drops it, so
    // freeing it here as well would be a double free.
    if (e_type == HT_IOM_INPUT && input_wait_calls(pt)) return 1;
    drop_client(pt);
    return 1;
}

bool is_in_type(uint32_t e_type) { return e_type >= 1 && e_type <= 4; }

// Opens an input client: find a slot, claim it if it is free, validate the settings, then link the
// new record and give it a handle. The write lock is held throughout, so dispatch can't meet a
// client that is linked but has no handle yet.
int32_t open_in(IOM_DEV_TYPE_T e_type, uint16_t ui2_unit, const char *ps_name, const void *pv_setting, void *pv_tag,
                IOM_NFY_FCT_T pf_nfy, HANDLE_T *ph_dev) {
    if (pf_nfy == nullptr) return IOMR_INV_ARG;
    WriteLock lock;
    Mgr &m = mgr();
    bool b_free = false;
    int32_t r = IOMR_OK;
    Slot *pt_slot = find_slot(m.at_in, e_type, ui2_unit, ps_name, &b_free, &r);
    if (pt_slot == nullptr) return r;
    // Tested before the slot is claimed, so a missing settings record leaves a free slot free.
    if (e_type == IOM_DEV_TYPE_IN_IRRC && pv_setting == nullptr) return IOMR_INV_ARG;
    if (b_free) {
        if (e_type == IOM_DEV_TYPE_IN_KEYBOARD || e_type == IOM_DEV_TYPE_IN_MOUSE) return IOMR_NOT_SUPPORT;
        // A free slot can be claimed here by the IRRC type alone; the other input types would need
        // a slot that already carries their type.
        if (e_type != IOM_DEV_TYPE_IN_IRRC) return IOMR_INV_ARG;
        pt_slot->e_type = e_type;
        pt_slot->ui2_unit = ui2_unit;
    }
    IOM_INP_SETTING_T t_set;
    // Copied bytewise, so the caller's buffer needs no particular alignment; the set and get
    // commands do the same.
    std::memcpy(&t_set, pv_setting, sizeof t_set);
    if (t_set.ui8_evt_grp_mask > kMaxGrpMask) return IOMR_INV_FILTER;
    // Zeroed memory matters: the client starts with no held button, no call marks and an empty key
    // filter whose null list filter_free accepts.
    auto *pt = static_cast<Client *>(x_mem_calloc(1, sizeof(Client)));
    if (pt == nullptr) return IOMR_NO_MEMORY;
    pt->e_type = HT_IOM_INPUT;
    pt->pv_tag = pv_tag;
    pt->pf_nfy = pf_nfy;
    pt->ui1_slot = pt_slot->ui1_idx;
    pt->ui8_grp_mask = t_set.ui8_evt_grp_mask;
    pt->ui2_rpt_delay = t_set.ui2_rpt_delay;
    pt->ui2_rpt_itvl = t_set.ui2_rpt_itvl;
    pt->b_raw = t_set.b_raw;
    link_client(*pt_slot, pt);
    return finish_open(pt, HT_IOM_INPUT, ph_dev);
}

// An input client of a type-1 slot, for the commands on input handles.
int32_t in_slot_check(Client *pt) {
    if (pt->ui1_slot >= kSlots) return IOMR_INV_DEV_INDEX;
    return mgr().at_in[pt->ui1_slot].e_type == IOM_DEV_TYPE_IN_IRRC ? IOMR_OK : IOMR_INV_HANDLE;
}

// Runs under the caller's write lock, after x_iom_set has checked the length and the handle type,
// so each case can copy its record without testing the size again.
int32_t set_in(Client *pt, uint32_t ui4_cmd, const void *pv_info) {
    int32_t r = in_slot_check(pt);
    // A bad slot index is reported as an invalid handle, except for the protocol command, which
    // passes the index error through.
    if (r == IOMR_INV_DEV_INDEX && ui4_cmd != IOM_SET_IRRC_PROTOCOL) r = IOMR_INV_HANDLE;
    if (r != IOMR_OK) return r;
    Mgr &m = mgr();
    switch (ui4_cmd) {
    case IOM_SET_EVT_SRC_MASK: {
        uint64_t v;
        std::memcpy(&v, pv_info, sizeof v);
        // The source mask belongs to the manager, not to the client: setting it through one handle
        // changes what the non-raw clients of the other handles receive too.
        m.ui8_src_mask.store(v);
        return IOMR_OK;
    }
    case IOM_SET_EVT_GRP_MASK: {
        uint64_t v;
        std::memcpy(&v, pv_info, sizeof v);
        if (v > kMaxGrpMask) return IOMR_INV_FILTER;
        pt->ui8_grp_mask = v;
        return IOMR_OK;
    }
    case IOM_SET_RPT_EVT_ITVL: {
        IOM_RPT_EVT_ITVL_T t;
        std::memcpy(&t, pv_info, sizeof t);
        // Both values count in units of 10 ms: a delay of 50 makes repeat_step wait 500 ms for the
        // first repeat. With a delay of 0, a press goes straight to the interval; with both 0, the
        // button doesn't repeat.
        pt->ui2_rpt_delay = t.ui2_rpt_delay;
        pt->ui2_rpt_itvl = t.ui2_rpt_itvl;
        return IOMR_OK;
    }
    case IOM_SET_IRRC_PROTOCOL: {
        uint32_t v;
        std::memcpy(&v, pv_info, sizeof v);
        // Protocol 0 is the one value accepted and nothing is stored, which is why the matching
        // get can answer with plain zeros.
        return v == 0 ? IOMR_OK : IOMR_NOT_SUPPORT;
    }
    case IOM_SET_IRRC_DISABLEKEYS: {
        IOM_DISABLE_EVTCODE_T t;
        std::memcpy(&t, pv_info, sizeof t);
        if (t.ui4_evtcode_cnt > 0 && t.pui4_evtcode == nullptr) return IOMR_INV_ARG;
        IOM_DISABLE_EVTCODE_T t_new{};
        // The new list is copied before the old one is freed, so running out of memory leaves the
        // client's present filter in force.
        if (!filter_copy(&t_new, t)) return IOMR_NO_MEMORY;
        filter_free(&pt->t_filter);
        pt->t_filter = t_new;
        return IOMR_OK;
    }
    default: return IOMR_INV_ARG;
    }
}

// Counterpart of set_in, run under the read lock: it may copy out of the client and the manager
// but must not change them.
int32_t get_in(Client *pt, uint32_t ui4_cmd, void *pv_info) {
    int32_t r = in_slot_check(pt);
    if (r == IOMR_INV_DEV_INDEX && ui4_cmd != IOM_GET_IRRC_PROTOCOL) r = IOMR_INV_HANDLE;
    if (r != IOMR_OK) return r;
    switch (ui4_cmd) {
    case IOM_GET_EVT_SRC_MASK: {
        uint64_t v = mgr().ui8_src_mask.load();
        std::memcpy(pv_info, &v, sizeof v);
        return IOMR_OK;
    }
    case IOM_GET_EVT_GRP_MASK: std::memcpy(pv_info, &pt->ui8_grp_mask, 8); return IOMR_OK;
    case IOM_GET_RPT_EVT_ITVL: {
        IOM_RPT_EVT_ITVL_T t{pt->ui2_rpt_delay, pt->ui2_rpt_itvl};
        std::memcpy(pv_info, &t, sizeof t);
        return IOMR_OK;
    }
    case IOM_GET_SYS_CODE_FILTER: return IOMR_OK;
    case IOM_GET_IRRC_PROTOCOL: std::memset(pv_info, 0, 4); return IOMR_OK;
    case IOM_GET_IRRC_DISABLEKEYS_CNT: std::memcpy(pv_info, &pt->t_filter.ui4_evtcode_cnt, 4); return IOMR_OK;
    // The record is input and output at once: the caller fills in the count and a buffer, and gets
    // the list and flags back. The count must equal the stored one, so it is asked for first; if
    // another thread changes the filter between the two calls, this one fails and the caller has
    // to ask again.
    case IOM_GET_IRRC_DISABLEKEYS_INFO: {
        IOM_DISABLE_EVTCODE_T t;
        std::memcpy(&t, pv_info, sizeof t);
        if (t.ui4_evtcode_cnt != pt->t_filter.ui4_evtcode_cnt) return IOMR_INV_ARG;
        if (t.ui4_evtcode_cnt > 0) {
            if (t.pui4_evtcode == nullptr) return IOMR_INV_ARG;
            std::memcpy(t.pui4_evtcode, pt->t_filter.pui4_evtcode, t.ui4_evtcode_cnt * sizeof(uint32_t));
        }
        t.b_enable = pt->t_filter.b_enable;
        t.ui1_mode = pt->t_filter.ui1_mode;
        std::memcpy(pv_info, &t, sizeof t);
        return IOMR_OK;
    }
    default: return IOMR_INV_ARG;
    }
}

// Resolves a handle of any of the three client types.
Client *any_client(HANDLE_T h, HANDLE_TYPE_T *pe_type) {
    HANDLE_TYPE_T e_type = 0;
    void *pv = nullptr;
    // Doesn't look at b_closed; callers that must not work on a closing client test it themselves.
    // The record stays valid just as long as the manager lock is held or a call mark keeps it.
    if (h == NULL_HANDLE || handle_get_type_obj(h, &e_type, &pv) != HR_OK || pv == nullptr) return nullptr;
    if (e_type != HT_IOM_INPUT && e_type != HT_IOM_OUTPUT && e_type != HT_IOM_IO) return nullptr;
    *pe_type = e_type;
    return static_cast<Client *>(pv);
}

}  // namespace

Mgr &mgr() {
    static Mgr t_mgr;
    return t_mgr;
}

// Byte 0 is the lowest: raw bytes 12 34 00 00 (hex) give 0x3412 on a machine of either byte order.
uint32_t raw_word(const EvtRec &t_rec) {
    return static_cast<uint32_t>(t_rec.aui1_raw[0]) | static_cast<uint32_t>(t_rec.aui1_raw[1]) << 8 |
           static_cast<uint32_t>(t_rec.aui1_raw[2]) << 16 | static_cast<uint32_t>(t_rec.aui1_raw[3]) << 24;
}

// Creation isn't guarded against two threads here; iom_op_init calls it after winning the busy
// flag.
bool iom_init_lock_module() {
    // Made once: a start-up that failed later keeps it for the next try.
    return g_h_lock != NULL_HANDLE || x_rwl_create_lock(&g_h_lock) == RWLR_OK;
}

void iom_lock_db_wr() {
    if (x_rwl_write_lock(g_h_lock, RWL_OPTION_WAIT) != RWLR_OK) lock_fail(2);
    // Raised after the lock is held, so the count doesn't include a level that is still being
    // waited for.
    ++t_ui4_depth;
}

void iom_lock_db_rd() {
    if (x_rwl_read_lock(g_h_lock, RWL_OPTION_WAIT) != RWLR_OK) lock_fail(3);
    ++t_ui4_depth;
}

void iom_unlock_db() {
    if (x_rwl_release_lock(g_h_lock) != RWLR_OK) lock_fail(4);
    --t_ui4_depth;
}

uint32_t lock_depth() { return t_ui4_depth; }

HANDLE_T lock_handle() { return g_h_lock; }

Client *client_of(HANDLE_T h, HANDLE_TYPE_T e_type) {
    HANDLE_TYPE_T e_got = 0;
    Client *pt = any_client(h, &e_got);
    return pt != nullptr && e_got == e_type ? pt : nullptr;
}

Slot *slots_of(HANDLE_TYPE_T e_type) {
    Mgr &m = mgr();
    switch (e_type) {
    case HT_IOM_INPUT: return m.at_in;
    case HT_IOM_OUTPUT: return m.at_out;
    case HT_IOM_IO: return m.at_io;
    default: return nullptr;
    }
}

// Walks the table from the front and takes the first slot of the same type and unit, or else the
// first free one, which the caller must then fill in. With slot 0 holding unit 0 and slot 1 free,
// unit 0 gives slot 0 and unit 1 gives slot 1 with *pb_free set. A request with a name doesn't
// join a slot in use, so it ends at a free one or at IOMR_DEV_FULL.
Slot *find_slot(Slot *pt_tbl, uint32_t e_type, uint16_t ui2_unit, const char *ps_name, bool *pb_free,
                int32_t *pi4_ret) {
    const bool b_named = ps_name != nullptr && ps_name[0] != '\0';
    *pb_free = false;
    for (uint32_t i = 0; i < kSlots; ++i) {
        Slot &s = pt_tbl[i];
        if (s.e_type == 0) {
            *pb_free = true;
            return &s;
        }
        if (s.e_type == e_type && (s.ui2_unit == ui2_unit || ui2_unit == IOM_UNIT_ANY) && !b_named) {
            // A matching slot without room ends the search; later slots aren't tried, even for
            // IOM_UNIT_ANY.
            if (s.ui1_count < kMaxClients) return &s;
            *pi4_ret = IOMR_CLIENT_FULL;
            return nullptr;
        }
    }
    *pi4_ret = IOMR_DEV_FULL;
    return nullptr;
}

// Appends at the tail, so dispatch calls the clients of a slot in the order they were opened. The
// write lock must be held.
void link_client(Slot &t_slot, Client *pt) {
    pt->pt_next = nullptr;
    pt->pt_prev = t_slot.pt_tail;
    if (t_slot.pt_tail != nullptr) {
        t_slot.pt_tail->pt_next = pt;
    } else {
        t_slot.pt_head = pt;
    }
    t_slot.pt_tail = pt;
    ++t_slot.ui1_count;
}

void unlink_client(Slot &t_slot, Client *pt) {
    if (pt->pt_prev != nullptr) {
        pt->pt_prev->pt_next = pt->pt_next;
    } else {
        t_slot.pt_head = pt->pt_next;
    }
    if (pt->pt_next != nullptr) {
        pt->pt_next->pt_prev = pt->pt_prev;
    } else {
        t_slot.pt_tail = pt->pt_prev;
    }
    pt->pt_prev = pt->pt_next = nullptr;
    // The test keeps the unsigned count from wrapping round to its maximum, which find_slot would
    // take for a full slot.
    if (t_slot.ui1_count > 0) --t_slot.ui1_count;
}

// Needs the write lock and a client that no call still refers to; pt is gone afterwards.
void drop_client(Client *pt) {
    Slot *pt_slot = slot_of(pt);
    if (pt_slot != nullptr) unlink_client(*pt_slot, pt);
    free_record(pt);
}

int32_t finish_open(Client *pt, HANDLE_TYPE_T e_type, HANDLE_T *ph_dev) {
    HANDLE_T h = NULL_HANDLE;
    // On failure the client, already linked, is unlinked and freed here, so the caller must not
    // touch pt again; *ph_dev keeps its old value.
    if (handle_alloc(e_type, pt, pt->pv_tag, iom_handle_free_cb, &h) != HR_OK) {
        drop_client(pt);
        return IOMR_HANDLE_FAIL;
    }
    pt->h_handle = h;
    *ph_dev = h;
    return IOMR_OK;
}

// Mode 0 makes the list the keys that stay allowed; another mode makes it the keys that are
// blocked. With codes 5 and 7 listed, code 9 is disabled in mode 0 and passes in mode 1. An empty
// list disables nothing, in mode 0 as well.
bool filter_disables(const IOM_DISABLE_EVTCODE_T &t, uint32_t ui4_code) {
    if (t.b_enable == 0 || t.ui4_evtcode_cnt == 0 || t.pui4_evtcode == nullptr) return false;
    bool b_listed = false;
    for (uint32_t i = 0; i < t.ui4_evtcode_cnt && !b_listed; ++i) b_listed = t.pui4_evtcode[i] == ui4_code;
    return t.ui1_mode == 0 ? !b_listed : b_listed;
}

// Overwrites the destination without freeing what it held, so a filter in use has to go through
// filter_free first. After a failure the destination has the flags but a null list and a zero
// count, which is still a valid, empty filter.
bool filter_copy(IOM_DISABLE_EVTCODE_T *pt_dst, const IOM_DISABLE_EVTCODE_T &t_src) {
    *pt_dst = IOM_DISABLE_EVTCODE_T{};
    pt_dst->b_enable = t_src.b_enable;
    pt_dst->ui1_mode = t_src.ui1_mode;
    if (t_src.ui4_evtcode_cnt == 0) return true;
    const size_t z = static_cast<size_t>(t_src.ui4_evtcode_cnt) * sizeof(uint32_t);
    // Catches overflow where size_t has 32 bits: 0x40000000 entries times 4 wraps to 0, and 0 / 4
    // no longer equals the count.
    if (z / sizeof(uint32_t) != t_src.ui4_evtcode_cnt) return false;
    auto *pui4 = static_cast<uint32_t *>(x_mem_alloc(z));
    if (pui4 == nullptr) return false;
    std::memcpy(pui4, t_src.pui4_evtcode, z);
    pt_dst->pui4_evtcode = pui4;
    pt_dst->ui4_evtcode_cnt = t_src.ui4_evtcode_cnt;
    return true;
}

// Clears the pointer and the count, so a second call does no harm; the enable flag and the mode
// stay as they were.
void filter_free(IOM_DISABLE_EVTCODE_T *pt) {
    if (pt->pui4_evtcode != nullptr) x_mem_free(pt->pui4_evtcode);
    pt->pui4_evtcode = nullptr;
    pt->ui4_evtcode_cnt = 0;
}

// The result has 32 bits and wraps round; mono_ms gives a 64-bit time for longer spans.
uint32_t sys_ms() { return x_os_get_sys_tick() * x_os_get_sys_tick_period(); }

uint64_t mono_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 345678901 ns give 2000 + 345 = 2345; the part below a millisecond is cut off. The
    // monotonic clock isn't moved by changes of the wall time.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool dbg_on(uint16_t ui2_bit) { return (dbg_eval_dbg_level(mgr().ui2_dbg_level.load()) & ui2_bit) != 0; }

}  // namespace tvmw::iom

using namespace tvmw::iom;

extern "C" {

int32_t iom_op_init(uint32_t, const IOM_INIT_T *pt_init, uint32_t ui4_gl_mode) {
    Mgr &m = mgr();
    if (m.b_init.load()) return IOMR_ALREADY_INIT;
    bool b_busy = false;
    // Exactly one of several simultaneous callers wins this exchange; the others get
    // IOMR_ALREADY_INIT even though start-up may still be under way. After a success the flag
    // stays set, which also stops a caller that read b_init just before it was set.
    if (!m.b_init_busy.compare_exchange_strong(b_busy, true)) return IOMR_ALREADY_INIT;
    // The graphics library makes the main window the key thread reads.
    (void)x_gl_init(static_cast<GL_COLORMODE_T>(ui4_gl_mode));  // a failure leaves the key thread without a window
    if (pt_init == nullptr) {
        m.b_init_busy.store(false);
        return IOMR_INV_ARG;
    }
    // A zero field means the default: an all-zero record gives a stack of 0x800, priority 128 and
    // a queue depth of 32.
    const uint32_t ui4_stack = pt_init->ui4_stack_size != 0 ? pt_init->ui4_stack_size : kDefStack;
    const uint8_t ui1_pri = pt_init->ui1_priority != 0 ? pt_init->ui1_priority : kDefPri;
    const uint16_t ui2_depth = pt_init->ui2_msgq_depth != 0 ? pt_init->ui2_msgq_depth : kDefDepth;

    if (!iom_init_lock_module()) {
        m.b_init_busy.store(false);
        return IOMR_NO_MEMORY;
    }
    {
        WriteLock lock;
        for (uint32_t i = 0; i < kSlots; ++i) {
            m.at_in[i] = Slot{};
            m.at_out[i] = Slot{};
            m.at_io[i] = Slot{};
            // Each slot learns its own position; clients copy it into ui1_slot, which is how
            // slot_of finds the way back from a record to its slot.
            m.at_in[i].ui1_idx = m.at_out[i].ui1_idx = m.at_io[i].ui1_idx = static_cast<uint8_t>(i);
        }
        m.b_irrc_on.store(true);
        m.t_global = IOM_DISABLE_EVTCODE_T{};
    }
    // The slots and the queue are in place before the first thread starts. From here on a failed
    // queue or thread aborts the process, whereas the earlier steps return an error.
    if (x_msg_q_create(&m.h_msgq, "iom_msgq", kMsgSize, ui2_depth) != OSR_OK) {
        x_dbg_stmt("%s: ", "iom");
        x_dbg_abort(__LINE__, ABORT_CODE(ABORT_MOD_IOM, ABORT_KIND_MSG_Q, 1));
    }
    if (key_thread_start(ui4_stack, ui1_pri) != IOMR_OK) {
        x_dbg_stmt("%s: ", "iom");
        x_dbg_abort(__LINE__, ABORT_CODE(ABORT_MOD_IOM, ABORT_KIND_THREAD, 1));
    }
    // By default these signals stop a background process that uses its terminal. Ignoring them
    // before the serial threads start keeps terminal access from halting the whole program; the
    // setting holds for the whole process.
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    if (uart_start_threads(ui4_stack, ui1_pri) != IOMR_OK) {
        x_dbg_stmt("%s: ", "iom");
        x_dbg_abort(__LINE__, ABORT_CODE(ABORT_MOD_IOM, ABORT_KIND_THREAD, 2));
    }
    x_dbg_stmt("{IOM} UART thread inited.\n");
    int32_t r = auto_sleep_init(ui4_stack, ui1_pri);
    // The command line is set up only if auto sleep succeeded, so the first error is the one
    // returned.
    if (r == IOMR_OK && iom_cli_init() != IOMR_OK) r = IOMR_CLI_FAIL;
    if (r != IOMR_OK) {
        // The threads run on; a second start-up would make them again.
        m.b_init_busy.store(false);
        return r;
    }
    // Set last, so the public calls answer IOMR_NOT_INIT until everything above is running.
    m.b_init.store(true);
    return IOMR_OK;
}

int32_t iom_init(uint32_t ui4_ignored, const IOM_INIT_T *pt_init, uint32_t ui4_gl_mode) {
    return iom_op_init(ui4_ignored, pt_init, ui4_gl_mode);
}

BOOL_T iom_is_init(void) { return mgr().b_init.load() ? TRUE : FALSE; }

// Checks what all device kinds share, then hands over by type range. The lock isn't taken here;
// open_in takes it itself.
int32_t x_iom_open(IOM_DEV_TYPE_T e_dev_type, uint16_t ui2_unit_id, const char *ps_dev_name, const void *pv_setting,
                   void *pv_tag, IOM_NFY_FCT_T pf_nfy, HANDLE_T *ph_dev) {
    if (!mgr().b_init.load()) return IOMR_NOT_INIT;
    if (ph_dev == nullptr || e_dev_type > IOM_DEV_TYPE_IO_ANY) return IOMR_INV_ARG;
    if (is_in_type(e_dev_type)) {
        return open_in(e_dev_type, ui2_unit_id, ps_dev_name, pv_setting, pv_tag, pf_nfy, ph_dev);
    }
    if (e_dev_type >= IOM_DEV_TYPE_OUT_IND_LED && e_dev_type <= IOM_DEV_TYPE_OUT_ANY) {
        return open_out(e_dev_type, ui2_unit_id, ps_dev_name, pv_tag, pf_nfy, ph_dev);
    }
    if (e_dev_type == IOM_DEV_TYPE_IO_UART || e_dev_type == IOM_DEV_TYPE_IO_ANY) {
        return open_io(e_dev_type, ui2_unit_id, ps_dev_name, pv_setting, pv_tag, pf_nfy, ph_dev);
    }
    return IOMR_INV_ARG;
}

int32_t x_iom_close(HANDLE_T h_dev) {
    if (!mgr().b_init.load()) return IOMR_NOT_INIT;
    WriteLock lock;
    HANDLE_TYPE_T e_type = 0;
    Client *pt = any_client(h_dev, &e_type);
    if (pt == nullptr || pt->b_closed) return IOMR_INV_HANDLE;
    if (pt->ui1_slot >= kSlots) return IOMR_INV_DEV_INDEX;
    // A busy output or serial slot refuses the close at once. Input clients skip this test because
    // their free callback waits for running calls instead.
    if (e_type != HT_IOM_INPUT && slots_of(e_type)[pt->ui1_slot].b_busy) return IOMR_OUTPUT_BUSY;
    // The free callback unlinks the client; a refused free leaves it whole.
    return handle_free(h_dev, 0) == HR_OK ? IOMR_OK : IOMR_HANDLE_FAIL;
}

int32_t x_iom_set(HANDLE_T h_dev, IOM_SET_TYPE_T e_set_type, const void *pv_set_info, size_t z_set_info_len) {
    if (!mgr().b_init.load()) return IOMR_NOT_INIT;
    if (e_set_type == IOM_SET_SYS_CODE_FILTER) {
        // The driver is called without the manager lock.
        if (z_set_info_len != kCmds[e_set_type].z_set || pv_set_info == nullptr) return IOMR_INV_ARG;
        IOM_SYS_CODE_FILTER_T t;
        std::memcpy(&t, pv_set_info, sizeof t);
        return set_sys_code_filter(h_dev, t);
    }
    // Taken before the handle is resolved and held until the command is done, so a close in
    // another thread can't free the record in between.
    WriteLock lock;
    HANDLE_TYPE_T e_type = 0;
    Client *pt = any_client(h_dev, &e_type);
    if (pt == nullptr || pt->b_closed) return IOMR_INV_HANDLE;
    // The range test has to come first: it keeps an unknown command from indexing past the end of
    // kCmds. The length must match exactly; a larger buffer is refused as well.
    if (e_set_type >= kNumCmds || z_set_info_len != kCmds[e_set_type].z_set || pv_set_info == nullptr) {
        return IOMR_INV_ARG;
    }
    if (e_type != kCmds[e_set_type].e_set_type) return IOMR_INV_HANDLE;
    return e_type == HT_IOM_INPUT ? set_in(pt, e_set_type, pv_set_info) : uart_set(pt, e_set_type, pv_set_info);
}

int32_t x_iom_get(HANDLE_T h_dev, IOM_GET_TYPE_T e_get_type, void *pv_get_info, size_t *pz_get_info_len) {
    if (!mgr().b_init.load()) return IOMR_NOT_INIT;
    ReadLock lock;
    HANDLE_TYPE_T e_type = 0;
    Client *pt = any_client(h_dev, &e_type);
    if (pt == nullptr || pt->b_closed) return IOMR_INV_HANDLE;
    // *pz_get_info_len is only read: the caller states the exact record size beforehand and no
    // length is written back.
    if (pv_get_info == nullptr || pz_get_info_len == nullptr || e_get_type >= kNumCmds ||
        *pz_get_info_len != kCmds[e_get_type].z_get) {
        return IOMR_INV_ARG;
    }
    if (e_type != kCmds[e_get_type].e_get_type) return IOMR_INV_HANDLE;
    return e_type == HT_IOM_INPUT ? get_in(pt, e_get_type, pv_get_info) : uart_get(pt, e_get_type, pv_get_info);
}

int32_t x_iom_set_global_disable_evtcode(const IOM_DISABLE_EVTCODE_T *pt_filter) {
    Mgr &m = mgr();
    if (!m.b_init.load()) return IOMR_NOT_INIT;
    if (pt_filter == nullptr || (pt_filter->ui4_evtcode_cnt > 0 && pt_filter->pui4_evtcode == nullptr)) {
        return IOMR_INV_ARG;
    }
    // Dispatch reads this filter under the same lock while it chooses clients, so it sees either
    // the old filter or the new one whole. While the global filter is enabled, dispatch doesn't
    // consult the clients' own filters.
    WriteLock lock;
    filter_free(&m.t_global);
    if (!filter_copy(&m.t_global, *pt_filter)) {
        // The old list is already freed at this point, so after a failed copy the filter holds the
        // new flags and no codes, and disables nothing.
        m.t_global.b_enable = pt_filter->b_enable;
        m.t_global.ui1_mode = pt_filter->ui1_mode;
        return IOMR_NO_MEMORY;
    }
    return IOMR_OK;
}

int32_t x_iom_get_global_disable_evtcode(IOM_DISABLE_EVTCODE_T *pt_filter) {
    Mgr &m = mgr();
    if (!m.b_init.load()) return IOMR_NOT_INIT;
    if (pt_filter == nullptr) return IOMR_INV_ARG;
    ReadLock lock;
    // The caller's count must equal the stored one: with 3 codes stored, a buffer for 5 is refused
    // just like one for 2. Nothing is written to the caller's record in that case.
    if (pt_filter->ui4_evtcode_cnt != m.t_global.ui4_evtcode_cnt ||
        (pt_filter->ui4_evtcode_cnt > 0 && pt_filter->pui4_evtcode == nullptr)) {
        return IOMR_INV_ARG;
    }
    pt_filter->b_enable = m.t_global.b_enable;
    pt_filter->ui1_mode = m.t_global.ui1_mode;
    if (m.t_global.ui4_evtcode_cnt > 0) {
        std::memcpy(pt_filter->pui4_evtcode, m.t_global.pui4_evtcode, m.t_global.ui4_evtcode_cnt * sizeof(uint32_t));
    }
    return IOMR_OK;
}

// Gives the count that the get call above requires. 0 stands both for an empty list and for a
// manager that isn't started.
uint32_t x_iom_get_global_disable_evtcode_cnt(void) {
    Mgr &m = mgr();
    if (!m.b_init.load()) return 0;
    ReadLock lock;
    return m.t_global.ui4_evtcode_cnt;
}

void iom_op_set_in_irrc(BOOL_T b_on) {
    Mgr &m = mgr();
    // Before start-up the lock may not exist yet, and taking it would abort the process, so the
    // atomic flag is stored alone.
    if (!m.b_init.load()) {
        m.b_irrc_on.store(b_on != FALSE);
        return;
    }
    WriteLock lock;
    // Flag and key handling change under one lock, so no other holder of the manager lock sees one
    // without the other.
    m.b_irrc_on.store(b_on != FALSE);
    key_irrc_switched(b_on != FALSE);
}

void iom_inp_dptr_set_key_mon(BOOL_T b_on) {
    Mgr &m = mgr();
    if (!m.b_init.load()) {
        m.b_key_mon.store(b_on != FALSE);
        return;
    }
    WriteLock lock;
    m.b_key_mon.store(b_on != FALSE);
}

// Bit n stands for event source n, the way dispatch tests it. Being atomic, the mask can be read
// and stored without the manager lock and before start-up.
uint64_t iom_inp_dptr_get_evt_src_mask(void) { return mgr().ui8_src_mask.load(); }

void iom_inp_dptr_set_evt_src_mask(uint64_t ui8_mask) { mgr().ui8_src_mask.store(ui8_mask); }

// Reads as 0 until start-up is complete, although a level set earlier is already stored and shows
// up afterwards.
uint16_t iom_op_get_dbg_level(void) { return mgr().b_init.load() ? mgr().ui2_dbg_level.load() : 0; }

BOOL_T iom_op_set_dbg_level(uint16_t ui2_level) {
    mgr().ui2_dbg_level.store(ui2_level);
    return TRUE;
}

}  // extern "C"
