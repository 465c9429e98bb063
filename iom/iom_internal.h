// State of the input/output manager shared by its files: device slots,
// client records, the manager lock and the event record the dispatch takes.
#ifndef TVMW_IOM_IOM_INTERNAL_H
#define TVMW_IOM_IOM_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "x_iom.h"

namespace tvmw::iom {

inline constexpr uint32_t kSlots = 8;
inline constexpr uint32_t kMaxClients = 32;
inline constexpr uint32_t kRawBytes = 12;
inline constexpr uint16_t kDbgInfo = 0x0004;
inline constexpr uint16_t kDbgError = 0x0001;

// One input event as the dispatch handles it.
struct EvtRec {
    uint32_t ui4_status;        // only 0 is dispatched
    const uint32_t *pui4_slot;  // one input slot, or null for all
    uint32_t ui4_kind;          // IOM_NFY_COND_BTN_*
    uint32_t ui4_code;
    uint32_t ui4_raw_src;
    uint32_t ui4_raw_len;
    uint8_t aui1_raw[kRawBytes];  // the first four: the raw data word, little-endian
};

uint32_t raw_word(const EvtRec &t_rec);

enum RptState : uint8_t { kRptNone = 0, kRptFirst = 1, kRptRepeating = 2 };

// A client of any kind; the fields after ui1_slot are an input client's.
struct Client {
    HANDLE_T h_handle;
    Client *pt_prev;
    Client *pt_next;
    void *pv_tag;
    IOM_NFY_FCT_T pf_nfy;
    uint8_t ui1_slot;
    HANDLE_TYPE_T e_type;
    bool b_closed;         // its handle is freed (or being freed): no call begins on it
    bool b_left;           // its handle's free returned while dispatch calls still hold it: the last frees it
    uint32_t ui4_in_call;  // serial: data calls running; input: dispatch calls decided and not yet done
    uint32_t ui4_running;  // input: dispatch calls running now (under the manager lock and the call mutex)
    uint32_t ui4_held;     // the code pressed and not yet released, 0: none
    uint32_t ui4_held_raw_src;
    uint32_t ui4_held_raw_len;
    uint8_t aui1_held_raw[kRawBytes];
    uint64_t ui8_elapsed_ms;   // since the press, counted by the repeat steps
    uint64_t ui8_last_rpt_ms;  // elapsed time of the last repeat
    uint8_t ui1_rpt_state;     // RptState
    uint64_t ui8_grp_mask;
    uint16_t ui2_rpt_delay;  // 10 ms units
    uint16_t ui2_rpt_itvl;
    uint8_t b_raw;
    IOM_DISABLE_EVTCODE_T t_filter;  // codes owned by the client
};

struct Slot {
    uint32_t e_type;  // device type, 0: free
    uint16_t ui2_unit;
    uint8_t ui1_count;
    uint8_t ui1_idx;
    bool b_busy;  // output and io slots: an output runs
    Client *pt_head;
    Client *pt_tail;
};

struct Mgr {
    std::atomic<bool> b_init{false};
    std::atomic<bool> b_init_busy{false};
    Slot at_in[kSlots];
    Slot at_out[kSlots];
    Slot at_io[kSlots];
    std::atomic<uint64_t> ui8_src_mask{0};
    IOM_DISABLE_EVTCODE_T t_global;  // codes owned by the manager
    std::atomic<bool> b_irrc_on{true};
    std::atomic<bool> b_key_mon{false};
    std::atomic<uint16_t> ui2_dbg_level{kDbgError};
    HANDLE_T h_msgq = NULL_HANDLE;
    uint32_t ui4_rounds = 0;  // dispatch rounds whose calls are decided and not all done
};

Mgr &mgr();

// The manager lock: a read/write lock whose writer may re-enter. Making it
// answers false when there is no memory for it; a lock or release that
// fails stops the set.
bool iom_init_lock_module();
void iom_lock_db_wr();
void iom_lock_db_rd();
void iom_unlock_db();
// Holds of the manager lock by the calling thread.
uint32_t lock_depth();
// The manager lock itself, for tests that watch who waits for it.
HANDLE_T lock_handle();

class WriteLock {
public:
    WriteLock() { iom_lock_db_wr(); }
    ~WriteLock() { iom_unlock_db(); }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;
};

class ReadLock {
public:
    ReadLock() { iom_lock_db_rd(); }
    ~ReadLock() { iom_unlock_db(); }
    ReadLock(const ReadLock &) = delete;
    ReadLock &operator=(const ReadLock &) = delete;
};

// A client of one of the types resolved from its handle, or null.
Client *client_of(HANDLE_T h, HANDLE_TYPE_T e_type);
// The slot table of a client kind.
Slot *slots_of(HANDLE_TYPE_T e_type);

// The slot a client of a type and unit joins (lock held for writing): the
// first slot in use that matches (same type, same unit or IOM_UNIT_ANY, no
// device name given), else the first free slot before any match, with
// *pb_free set; null with *pi4_ret IOMR_CLIENT_FULL for a full match or
// IOMR_DEV_FULL when there is none.
Slot *find_slot(Slot *pt_tbl, uint32_t e_type, uint16_t ui2_unit, const char *ps_name, bool *pb_free, int32_t *pi4_ret);

// Slot lists (lock held for writing).
void link_client(Slot &t_slot, Client *pt_client);
void unlink_client(Slot &t_slot, Client *pt_client);
// Unlinks and frees a client record with its own filter codes.
void drop_client(Client *pt_client);
// Allocates the handle of a linked client; on failure unlinks and frees it
// and answers IOMR_HANDLE_FAIL.
int32_t finish_open(Client *pt_client, HANDLE_TYPE_T e_type, HANDLE_T *ph_dev);
// Whether a filter disables a code.
bool filter_disables(const IOM_DISABLE_EVTCODE_T &t_filter, uint32_t ui4_code);
// Copies a filter's codes into memory of the manager; false without memory.
bool filter_copy(IOM_DISABLE_EVTCODE_T *pt_dst, const IOM_DISABLE_EVTCODE_T &t_src);
void filter_free(IOM_DISABLE_EVTCODE_T *pt_filter);

// Dispatch of one event to the input clients: who is told what is decided
// under the write lock, the clients are called after it, one by one.
void dispatch(const EvtRec *pt_rec, bool b_restart_sleep = true);
// Repeat step: ms of time passed since the last step of the held key.
void repeat_step(const EvtRec *pt_rec, uint64_t ui8_ms);
// Before an input client goes (the write lock is held): no dispatch call
// begins on it any more, and one running on another thread is waited for
// (the write lock is given up meanwhile) unless the caller is itself inside
// a client call. True when dispatch calls decided before still hold the
// record: the last of them frees it.
bool input_wait_calls(Client *pt_client);

// Milliseconds of the system tick (tick count times tick period).
uint32_t sys_ms();
// A monotonic clock in ms that neither wraps nor jumps.
uint64_t mono_ms();
bool dbg_on(uint16_t ui2_bit);

// Key thread (iom_key.cc).
int32_t key_thread_start(uint32_t ui4_stack, uint8_t ui1_pri);
bool key_thread_ready();
// Library's own press: goes through the key thread without restarting the
// auto-sleep timers.
int32_t post_own_button(uint32_t ui4_code, bool b_down);
int32_t set_sys_code_filter(HANDLE_T h_dev, const IOM_SYS_CODE_FILTER_T &t_rec);
void key_irrc_switched(bool b_on);

// Auto-sleep (iom_output.cc): the timers and the thread "iom_sleep" that
// acts on their expiries.
int32_t auto_sleep_init(uint32_t ui4_stack, uint8_t ui1_pri);
// Restarts the timers with the current settings (lock held for writing).
void auto_sleep_restart();
// Whether every expiry handed to "iom_sleep" has been acted on (its
// callback returned); for tests that drive the tick by hand.
bool auto_sleep_settled();
int32_t open_out(IOM_DEV_TYPE_T e_type, uint16_t ui2_unit, const char *ps_name, void *pv_tag, IOM_NFY_FCT_T pf_nfy,
                 HANDLE_T *ph_dev);

// Serial ports (iom_uart.cc).
int32_t uart_start_threads(uint32_t ui4_stack, uint8_t ui1_pri);
int32_t open_io(IOM_DEV_TYPE_T e_type, uint16_t ui2_unit, const char *ps_name, const void *pv_setting, void *pv_tag,
                IOM_NFY_FCT_T pf_nfy, HANDLE_T *ph_dev);
int32_t uart_set(Client *pt_client, uint32_t ui4_cmd, const void *pv_info);
int32_t uart_get(Client *pt_client, uint32_t ui4_cmd, void *pv_info);
int32_t uart_output(Client *pt_client, const Slot &t_slot, const IOM_UART_DATA_T &t_data);
// Before a serial client goes: waits for a data call of another thread on
// it to end (the write lock is held and is given up meanwhile). True when the
// call runs on this thread: the client is then only marked closed and goes
// when the call returns.
bool uart_wait_calls(Client *pt_client);

// Commands (iom_cli.cc, iom_kbir.cc).
void key_gen_record(const EvtRec &t_rec);

}  // namespace tvmw::iom

#endif
