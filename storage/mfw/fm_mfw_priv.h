// Private side of the multi-part file service: its records, and the entry
// points the device manager's notification and the tests use.
#ifndef TVMW_STORAGE_FM_MFW_PRIV_H
#define TVMW_STORAGE_FM_MFW_PRIV_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "storage/mfw/fm_mfw_desc.h"
#include "x_handle.h"

struct _FM_FILE_DESC_T;  // an open file of the file manager (storage/fm_internal.h)
typedef struct _FM_FILE_DESC_T FM_FILE_DESC_T;

namespace tvmw::fm::mfw {

// Series record states.
constexpr uint32_t kStateMade = 1, kStateOpen = 2, kStateFree = 4, kStateGone = 8;

struct Rec {
    FM_MFW_INFO_T t_info{};
    Part *pt_parts = nullptr;
    uint32_t ui4_parts = 0, ui4_cap = 0;
    std::mutex lock;
    uint32_t ui4_state = kStateFree;
    uint32_t ui4_open = 0;
    uint64_t ui8_total = 0;
    bool b_delete = false;  // x_fm_mfw_delete asked while open: files go at the last close
    // The descriptor's file (its inode) when the parts' files were learnt:
    // while the same file describes the series, the parts' files are the
    // ones learnt.
    uint32_t ui4_desc_inode = 0;
    // A growth's descriptor write failed (in its write or its sync): the
    // descriptor on the volume may name parts past the count, which stay
    // until the descriptor was written again with the count.
    bool b_desc_unsure = false;
    // The descriptor path the record was last filled with, guarded by the
    // list lock (not the record's): a walk of the list passes a record
    // whose lock a call holds (inside its volume, perhaps a stuck one)
    // unless this text says it may be the series the walk looks for.
    char *ps_listed = nullptr;
    // A series held open (a use counted) is known by its descriptor's file,
    // not its name: the record holds that file open for reading (h_ident)
    // from its first use to its last, and a second open or a delete under
    // any name (another program renamed the series' folder or descriptor)
    // meets the record whose held file is the one the name holds now
    // (fm_file_key_by_handle). The key is written under the record lock,
    // and read under it; a walk of the list reads it as a hint (a record
    // it may have to wait for).
    HANDLE_T h_ident = NULL_HANDLE;
    void *pv_ident_obj = nullptr;  // the handle's object, held with it
    std::atomic<const void *> pv_ident{nullptr};
    // The record's volume went while a call held its lock (inside that
    // volume, perhaps a stuck stick): the next one to take the lock applies
    // the removal (settle) before anything else, so that the series
    // service's worker never waits for a call inside a volume.
    std::atomic<bool> b_going{false};
    Rec *pt_next = nullptr;
};

// Applies a removal of the record's volume told while its lock was held
// (b_going): the series goes as a removal makes it go. Record lock held:
// called by every taker of a record's lock before it looks at the record.
void settle(Rec *pt_rec);

// A part file kept open while requests on it run.
struct Held {
    HANDLE_T h;
    uint32_t ui4_reqs;
    FM_FILE_DESC_T *pt_obj;  // the file h named when it was opened (keep_file)
};

// The object behind an open series handle.
struct File {
    Rec *pt_rec = nullptr;
    uint64_t ui8_pos = 0;           // stream position
    HANDLE_T h_part = NULL_HANDLE;  // the open part file
    // Its object, kept with it: an unmount frees the handle, and its value
    // may name another client's file by the time the series lets it go.
    FM_FILE_DESC_T *pt_part_obj = nullptr;
    uint32_t ui4_part = 0;      // its index in the record's part list
    uint64_t ui8_part_off = 0;  // where that file's own position is
    std::mutex lock;
    uint32_t ui4_flags = 0, ui4_mode = 0;
    uint8_t b_direct = 0;
    // Part files with asynchronous requests in flight, each closed once its
    // own requests are done (the current part's too, when it is left).
    Held *pt_held = nullptr;
    uint32_t ui4_held = 0, ui4_held_cap = 0;
    uint32_t ui4_reqs = 0;  // requests the series has not let go of yet
    bool b_orphan = false;  // its handle went while requests ran
    // The first failure of a part file's close (its sync: the bytes written
    // to it may not be on the volume) not yet answered: the next write or
    // the close answers it.
    int32_t i4_close_err = 0;
    uint64_t ui8_vol = 0;  // the series' volume (volume_of), for its close's turn
};

// The series object behind a handle; null for any other handle.
File *file_of(HANDLE_T h);
// Makes the part at index i current and its file's position pos - start.
// Object and record locks held.
int32_t place(File *pt_file, uint32_t ui4_i, uint64_t ui8_pos);
// Makes the part holding the position current and answers how many of left
// bytes lie in it from there. Object and record locks held.
int32_t segment(File *pt_file, uint32_t ui4_left, uint32_t *pui4_seg);
// Index in the part list of the part holding stream position pos.
uint32_t part_of(const Rec *pt_rec, uint64_t ui8_pos);
// FMR_DEVICE_REMOVED for an invalidated series, FMR_INVAL without parts.
int32_t usable(const Rec *pt_rec);
// Counts one more request on the current part file; false without memory.
bool held_add(File *pt_file);
// Retires one request on part file h; closes the file when it was the last
// and the file is no longer current. Object lock held.
void held_done(File *pt_file, HANDLE_T h);
// Frees the object's part files and the object (no lock held); answers
// the first failure of their closes.
int32_t file_destroy(File *pt_file);

// Sets the cancel byte of a create or analyse request (handle lock held).
int32_t mfw_cancel_request(void *pv_req);

// Retires an asynchronous request once its caller has heard (the series let
// go of it before): its handle goes, the object back to the pool. On
// "mfw_msg_thrd".
void req_retire(void *pv_req);

// A turn of one volume, the device the system mounted it from (0 for the
// memory root and a path no volume holds). Those on different volumes never
// wait for each other: a close or a creation inside a stuck stick holds no
// close, creation or analysis elsewhere. Taken at its making; lock() and
// unlock() let it go and take it back across a callback.
//   kOp: the operation turn. A series' close and the work (not the
//   callbacks) of a creation or an analysis take turns with the others on
//   the same volume.
//   kCreate: the creations' turn, held by a creation from its start to its
//   end, its callbacks included: two creations on one volume never share
//   its free room (each would take part of it and both fail).
enum class Lane : uint8_t { kOp, kCreate };
class OpTurn {
public:
    // The turn of the volume the system mounted from dev (volume_of).
    explicit OpTurn(uint64_t ui8_dev, Lane e_lane = Lane::kOp);
    ~OpTurn();
    OpTurn(const OpTurn &) = delete;
    OpTurn &operator=(const OpTurn &) = delete;
    void lock();
    void unlock();

private:
    uint64_t ui8_dev_;
    Lane e_lane_;
    bool b_held_ = false;
    OpTurn *pt_next_ = nullptr;  // the next turn held
};

// The device of the volume holding ps_path, an operation turn's key. Asks
// the volume (on a stuck stick this waits): called holding nothing.
uint64_t volume_of(const char *ps_path);

// Service state.
struct Svc {
    std::atomic<bool> b_inited{false};
    std::mutex list_lock;  // the series list
    Rec *pt_head = nullptr;
    HANDLE_T h_q = NULL_HANDLE;
    HANDLE_T h_thread = NULL_HANDLE;
    // The device manager's registration, once made, and the platform's
    // clock as it was when the worker started.
    std::atomic<HANDLE_T> h_dm_nfy{NULL_HANDLE};
    uint64_t (*pf_clock_ms)() = nullptr;
    std::mutex handle_lock;  // freeing request handles against aborts
    // A series close's look at its handle's object before its turn, and the
    // handle's free: a close of the same value meanwhile finds the object
    // whole or no series at all. Held for nothing else.
    std::mutex close_lock;
    std::mutex pool_lock;  // spare request objects
    void *pv_pool = nullptr;
};
Svc &svc();

// The record of a series read from its descriptor (state 1 or 2), made when
// there is none, with one use reserved for the caller (who opens a handle on
// it or gives the use back); takes the info (freed here when a record
// exists). -4 when a part's size cannot be read or memory runs out.
int32_t rec_get(FM_MFW_INFO_T *pt_info, Rec **ppt_rec);
// Gives one use back; the last one trims the series, or forgets it (and
// deletes its files when a delete asked for it) once it was invalidated.
// Answers the trim's failure (FMR_OK otherwise). Record lock held.
int32_t rec_put(Rec *pt_rec);
// Holds the descriptor's file open as the series' identity (h_ident),
// when the record has none: takes the handle and its held object (let go
// here when the record has one). Record lock held.
void rec_hold_ident(Rec *pt_rec, HANDLE_T h_desc, void *pv_obj, const void *pv_key);
// Gives back a use made without rec_put (a creation's): the last one lets
// the identity go. Record lock held.
void rec_drop_reserved(Rec *pt_rec);
// Gives back the use an open reserved when the open fails: as rec_put, but
// the series' files stay as they are. Record lock held.
void rec_unreserve(Rec *pt_rec);
// Detaches a record that has no users from its series: its parts and info
// go, it becomes free for reuse. Record lock held.
void rec_release(Rec *pt_rec);
// The last part's end: where the stream ends.
inline uint64_t rec_end(const Rec *r) { return r->ui4_parts == 0 ? 0 : r->pt_parts[r->ui4_parts - 1].ui8_end; }
// Grows the series to end at new_end (a stream position). Record lock held.
int32_t rec_grow(Rec *pt_rec, uint64_t ui8_new_end, uint8_t b_direct);
// Trims the series to its total size at the last close; answers a failed
// write or sync of the descriptor (the series reads whole either way).
// Record lock held.
int32_t rec_trim(Rec *pt_rec);
// The file information of an open series. Record lock held.
int32_t rec_info(const Rec *pt_rec, FM_FILE_INFO_T *pt_info);
// The largest part made or grown here.
uint64_t part_max();

// Posts a message to "mfw_msg_thrd": kind, payload.
int32_t post(uint32_t ui4_kind, const void *pv_payload, size_t z_size, uint8_t ui1_pri);
constexpr uint32_t kMsgRetire = 0, kMsgFreeReq = 1;

// A volume mounted at the mount point went away: its series are
// invalidated by "mfw_msg_thrd". The device manager's detach notification
// (event 514) calls this.
int32_t post_detach(const char *ps_mount_point);

// Called by dm_init once the device manager answers: a running service
// registers at once, so no detach falls between dm_init and the worker's
// next retry.
void dm_ready();

// Waits until "mfw_msg_thrd" has handled every message posted before.
int32_t worker_sync();

}  // namespace tvmw::fm::mfw

#endif
