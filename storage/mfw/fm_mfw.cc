// Multi-part file service: start-up, the series records, "mfw_msg_thrd",
// and the calls that take a path (check, information, delete).
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "platform/storage.h"
#include "storage/fm_internal.h"
#include "storage/fm_turn_key.h"
#include "storage/mfw/fm_mfw_priv.h"
#include "util/never_destroyed.h"
#include "x_dm.h"
#include "x_msg_q.h"
#include "x_thread.h"

namespace tvmw::fm::mfw {
namespace {
// Messages of "mfw_msg_q": a kind, and its payload 8 bytes in.
constexpr size_t kMsgSize = 56, kPayload = 8, kMountMax = kMsgSize - kPayload - 1;
}  // namespace

Svc &svc() {
    static Svc s;
    return s;
}

int32_t post(uint32_t kind, const void *payload, size_t size, uint8_t pri) {
    uint8_t msg[kMsgSize] = {};
    std::memcpy(msg, &kind, sizeof kind);
    std::memcpy(msg + kPayload, payload, size);
    return x_msg_q_send(svc().h_q, msg, sizeof msg, pri) == OSR_OK ? FMR_OK : FMR_CORE;
}

namespace {
struct OpTurns {
    std::mutex m;
    std::condition_variable cv;
    OpTurn *pt_head = nullptr;
};
// Never destroyed: the process may end while a creation waits for a turn.
OpTurns &op_turns() {
    static util::NeverDestroyed<OpTurns> t;
    return *t;
}
}  // namespace

uint64_t volume_of(const char *ps_path) { return tvmw::fm::system_device(ps_path); }

OpTurn::OpTurn(uint64_t ui8_dev, Lane e_lane) : ui8_dev_(ui8_dev), e_lane_(e_lane) { lock(); }

OpTurn::~OpTurn() {
    if (b_held_) unlock();
}

void OpTurn::lock() {
    OpTurns &t = op_turns();
    std::unique_lock<std::mutex> g(t.m);
    t.cv.wait(g, [this, &t] {
        for (const OpTurn *o = t.pt_head; o != nullptr; o = o->pt_next_) {
            if (o->ui8_dev_ == ui8_dev_ && o->e_lane_ == e_lane_) return false;
        }
        return true;
    });
    pt_next_ = t.pt_head;
    t.pt_head = this;
    b_held_ = true;
}

void OpTurn::unlock() {
    OpTurns &t = op_turns();
    {
        std::lock_guard<std::mutex> g(t.m);
        OpTurn **pp = &t.pt_head;
        while (*pp != this) pp = &(*pp)->pt_next_;
        *pp = pt_next_;
        b_held_ = false;
    }
    t.cv.notify_all();
}

uint64_t part_max() {
    uint64_t n = tvmw::platform::storage_platform().mfw_part_max;
    return n == 0 || n > FM_MFW_PART_MAX ? FM_MFW_PART_MAX : n;
}

namespace {

constexpr uint16_t kQueueDepth = 256;
constexpr uint32_t kMsgDetach = 2, kMsgSync = 3;

// A series lives on the volume when its descriptor path is below the mount
// point: "/mnt/usb/sda1/x" is, "/mnt/usb/sda10/x" is not.
bool below(const char *path, const char *mp) {
    size_t n = std::strlen(mp);
    while (n > 1 && mp[n - 1] == '/') --n;
    return path != nullptr && std::strncmp(path, mp, n) == 0 && path[n] == '/';
}

// The records of the list, each with its lock taken, under the list lock:
// visit(r) answers true to end the walk. A record whose lock a call holds
// (a read, a write or a close inside the record's volume, which may be a
// stuck stick) is passed by unless might(r) says the walk may need it
// (its listed path, under the list lock): then the walk lets the list go,
// waits for that record alone and walks again, so that no call on another
// series or volume waits for it. A busy record whose volume went (b_going)
// is passed by too: it is no series anyone may find any more, and the
// next stick at the same place would wait for a call stuck in the last
// one. list: the list lock, held.
template <typename Might, typename Visit>
void walk_records(std::unique_lock<std::mutex> &list, Might might, Visit visit) {
    Svc &s = svc();
    for (;;) {
        Rec *busy = nullptr;
        for (Rec *r = s.pt_head; r != nullptr; r = r->pt_next) {
            std::unique_lock<std::mutex> g(r->lock, std::try_to_lock);
            if (!g.owns_lock()) {
                if (r->ps_listed != nullptr && !r->b_going.load() && might(r)) {
                    busy = r;
                    break;
                }
                continue;
            }
            settle(r);
            if (visit(r)) return;
        }
        if (busy == nullptr) return;
        list.unlock();
        { std::lock_guard<std::mutex> wait(busy->lock); }  // records are never freed
        list.lock();
    }
}

template <typename Might, typename Visit>
void walk_records(Might might, Visit visit) {
    std::unique_lock<std::mutex> list(svc().list_lock);
    walk_records(list, might, visit);
}

// The removal of the record's volume. Record lock held.
void remove(Rec *r) {
    if (r->ui4_state == kStateGone) r->b_delete = false;  // its files went with the volume
    if (r->ui4_state != kStateMade && r->ui4_state != kStateOpen) return;
    if (r->ui4_open > 0)
        r->ui4_state = kStateGone;
    else
        rec_release(r);
}

void detach(const char *mp) {
    // A record of the volume in use (a call inside the volume, perhaps a
    // stuck stick, holds its lock) is not waited for: it is marked, and the
    // next taker of its lock removes it before it looks at it (settle), so
    // that no stale sizes serve files of the next stick and the worker goes
    // on with other volumes' removals and requests. A record of another
    // volume in use is passed by.
    walk_records(
        [mp](Rec *r) {
            if (below(r->ps_listed, mp)) r->b_going.store(true);
            return false;
        },
        [mp](Rec *r) {
            if (below(r->t_info.ps_desc_path, mp)) remove(r);
            return false;
        });
}

// Event 514 of the device manager: the volume's series go (on the worker,
// never on the device manager's thread).
void dm_nfy(uint32_t evt, DM_NFY_DEV_INFO_T *info, void *) {
    if (evt != DM_EVT_DETACH || info == nullptr) return;
    char mp[DM_NAME_LEN + 1] = {};
    std::memcpy(mp, info->s_mnt_path, DM_NAME_LEN);
    (void)post_detach(mp);  // fails only for a service being stopped or a name too long
}

// The device manager usually starts after this service: registration is
// retried every 100 ms while it answers -18. Messages are served meanwhile,
// so that requests retire on a set whose device manager never starts.
constexpr uint32_t kRegRetryMs = 100;

enum class Reg { kPending, kDone, kFailed };

// From the worker and from dm_init: one registration between them.
std::mutex g_reg_mtx;

Reg try_register() {
    std::lock_guard<std::mutex> g(g_reg_mtx);
    if (svc().h_dm_nfy.load() != NULL_HANDLE) return Reg::kDone;
    DM_DEV_FILTER_T pair = {DM_DEV_TYPE_USB_MASS, DM_DEV_STATUS_MNT};
    DM_NFY_FILTER_T filter = {&pair, 1};
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_dm_reg_nfy_fct(DM_DEV_STATUS_CLASS_MNT, dm_nfy, &filter, nullptr, &h);
    if (rc == DMR_OK) {
        svc().h_dm_nfy.store(h);
        return Reg::kDone;
    }
    return rc == DMR_NOT_INIT ? Reg::kPending : Reg::kFailed;
}

// Registration failed for good: the service stops and may be started again.
void stop_service() {
    Svc &s = svc();
    (void)x_msg_q_delete(s.h_q);  // posts after this fail with FMR_CORE
    s.b_inited.store(false);
}

void worker(void *) {
    uint64_t (*clock_ms)() = svc().pf_clock_ms;
    Reg reg = try_register();
    uint64_t last = clock_ms();
    for (;;) {
        uint8_t msg[kMsgSize];
        size_t size = sizeof msg;
        uint16_t idx = 0;
        if (reg == Reg::kPending) {
            uint64_t now = clock_ms();
            if (now - last >= kRegRetryMs) {
                last = now;
                reg = try_register();
            }
        }
        if (reg == Reg::kFailed) {
            stop_service();
            return;
        }
        int32_t rc = reg == Reg::kPending ? x_msg_q_receive_timeout(&idx, msg, &size, &svc().h_q, 1, kRegRetryMs)
                                          : x_msg_q_receive(&idx, msg, &size, &svc().h_q, 1, X_MSGQ_OPTION_WAIT);
        if (rc != OSR_OK) continue;
        uint32_t kind;
        std::memcpy(&kind, msg, sizeof kind);
        if (kind == kMsgRetire) {
            void *req;
            std::memcpy(&req, msg + kPayload, sizeof req);
            req_retire(req);
        } else if (kind == kMsgFreeReq) {
            HANDLE_T h;
            std::memcpy(&h, msg + kPayload, sizeof h);
            std::lock_guard<std::mutex> g(svc().handle_lock);
            (void)handle_free(h, 1);  // the request's thread has ended: its record goes too
        } else if (kind == kMsgDetach) {
            msg[kMsgSize - 1] = 0;
            detach(reinterpret_cast<const char *>(msg + kPayload));
        } else if (kind == kMsgSync) {
            HANDLE_T h;
            std::memcpy(&h, msg + kPayload, sizeof h);
            (void)x_sema_unlock(h);  // the waiter owns the semaphore
        }
    }
}

// The file information of a series: part 0's, less the descriptor for
// kind 1, plus every other part's size and blocks. A part that is no file
// (a folder, a link) fails it as it fails a read.
int32_t sum_info(const FM_MFW_INFO_T &t, FM_FILE_INFO_T *out) {
    if (t.ui4_part_count == 0) return FMR_INVAL;
    for (uint32_t i = 0; i < t.ui4_part_count; ++i) {
        char *path = _fm_mfw_part_path(t.ps_dir, t.ps_pattern, i);
        if (path == nullptr) return FMR_CORE;
        FM_FILE_INFO_T fi{};
        int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, path, &fi);
        x_mem_free(path);
        if (rc == FMR_NO_ENTRY) return FMR_INVAL;
        if (rc != FMR_OK) return rc;
        if (type_of(fi.ui4_mode) != FM_MODE_TYPE_FILE) return FMR_CORE;
        if (i == 0) {
            *out = fi;
            if (t.ui4_kind == FM_MFW_KIND_IN_PART0) {
                uint64_t blk = fi.ui4_blk_size == 0 ? 0 : (FM_MFW_DESC_SIZE + fi.ui4_blk_size - 1) / fi.ui4_blk_size;
                out->ui8_size = fi.ui8_size > FM_MFW_DESC_SIZE ? fi.ui8_size - FM_MFW_DESC_SIZE : 0;
                out->ui8_blk_cnt = fi.ui8_blk_cnt > blk ? fi.ui8_blk_cnt - blk : 0;
            }
        } else {
            out->ui8_size += fi.ui8_size;
            out->ui8_blk_cnt += fi.ui8_blk_cnt;
        }
    }
    return FMR_OK;
}

// Deletes a part's file only while its name still holds a file taken for
// that part (still_part): a file the user put in its place is the user's.
void delete_own_part(const Rec *r, const Part &p) {
    char *path = _fm_mfw_part_path(r->t_info.ps_dir, r->t_info.ps_pattern, p.ui4_idx);
    FM_FILE_INFO_T fi{};
    if (path != nullptr && x_fm_get_info_by_name(NULL_HANDLE, path, &fi) == FMR_OK &&
        still_part(fi, p, volume_renumbers(r->t_info.ps_dir)))
        (void)x_fm_delete_file(NULL_HANDLE, path);  // what stays is a file past the count: tidied later
    x_mem_free(path);
}

// The identity of the file at path (its inode); false when there is none
// or it cannot be asked.
bool inode_at(const char *path, uint32_t *inode) {
    FM_FILE_INFO_T fi{};
    if (path == nullptr || x_fm_get_info_by_name(NULL_HANDLE, path, &fi) != FMR_OK) return false;
    *inode = fi.ui4_inode;
    return true;
}

// Whether the descriptor (now, as read into t) is another file than the one
// the record learnt its parts' files with: a series made anew under the
// same names. Nothing holds the descriptor open between calls, and FAT and
// exFAT number a file anew once the kernel forgets it: there a changed
// number says nothing, and a descriptor saying what the record's said
// (kind, pattern, count) is taken for the same. Elsewhere a changed number
// is another descriptor.
// have/inode: the descriptor's number, and renumbers whether its volume
// numbers files anew, asked of the volume before the list was taken
// (have false: they could not be asked).
bool desc_remade(const Rec *r, const FM_MFW_INFO_T &t, bool have, uint32_t inode, bool renumbers) {
    if (!have || inode == r->ui4_desc_inode) return false;
    if (!renumbers) return true;
    return t.ui4_kind != r->t_info.ui4_kind || t.ui4_part_count != r->t_info.ui4_part_count ||
           std::strcmp(t.ps_pattern, r->t_info.ps_pattern) != 0;
}

// The descriptor's file held open for reading while a call looks for its
// series (opened with no lock held: the volume may be a stuck stick): its
// key and number. The key is the file manager's entry of the file, the
// same for every handle held open on one file under any name (it keeps
// one entry for a file held open, known by its identity). The handle's
// object is held too, and with it the entry: no other file's entry takes
// the key's address while the record compares it, and the handle is
// closed only while it is still the one opened here (an unmount frees it
// from outside, and its value may be another's by then). Closed at the
// end of the call, outside every lock, unless a record takes it.
class DescIdent {
public:
    explicit DescIdent(const char *ps_path) {
        if (x_fm_open(NULL_HANDLE, ps_path, FM_OPEN_READ, 0, 0, &h_) != FMR_OK) {
            h_ = NULL_HANDLE;
            return;
        }
        FM_FILE_INFO_T fi{};
        FM_FILE_DESC_T *d = nullptr;
        if (get_file_desc(h_, &d) != FMR_OK) {
            h_ = NULL_HANDLE;  // freed at once (an unmount): the value is not ours to close
            return;
        }
        obj_hold(d);
        obj_ = d;
        key_ = d->pt_xent;
        put_obj(d);
        if (key_ != nullptr && x_fm_get_info_by_handle(h_, &fi) == FMR_OK) {
            inode_ = fi.ui4_inode;
            have_inode_ = true;
        }
    }
    ~DescIdent() { close(); }
    DescIdent(const DescIdent &) = delete;
    DescIdent &operator=(const DescIdent &) = delete;
    void close() {
        release(h_, obj_);
        h_ = NULL_HANDLE;
        obj_ = nullptr;
        key_ = nullptr;
    }
    // Closes a handle taken as an identity, while it is still the one its
    // object was held with, and lets the object go.
    static void release(HANDLE_T h, void *pv_obj) {
        if (h == NULL_HANDLE) return;
        (void)close_kept(h, static_cast<FM_FILE_DESC_T *>(pv_obj));  // opened for reading: nothing to lose
    }
    // Null when the file could not be held.
    const void *key() const { return key_; }
    // The descriptor's number, where it was held.
    bool inode(uint32_t *pui4_inode) const {
        if (!have_inode_) return false;
        *pui4_inode = inode_;
        return true;
    }
    // Hands the held file to a record.
    void give(Rec *r) {
        if (key_ == nullptr) return;  // closed at the end of the call
        rec_hold_ident(r, h_, obj_, key_);
        h_ = NULL_HANDLE;
        obj_ = nullptr;
        key_ = nullptr;
    }
    // Whether an open record holds the same file (record lock held); a
    // walk's hint under the list lock alone.
    bool held_by(const Rec *r) const {
        return key_ != nullptr && r->ui4_open > 0 && r->pv_ident.load(std::memory_order_acquire) == key_;
    }
    bool may_be_held_by(const Rec *r) const {
        return key_ != nullptr && r->pv_ident.load(std::memory_order_acquire) == key_;
    }

private:
    HANDLE_T h_ = NULL_HANDLE;
    FM_FILE_DESC_T *obj_ = nullptr;
    const void *key_ = nullptr;
    uint32_t inode_ = 0;
    bool have_inode_ = false;
};

// A record met by its held file under another path than its own (another
// program renamed the series' folder or its descriptor): its paths become
// the ones the volume holds it under now, so that every handle of the
// series finds its parts there. Takes info's folder and descriptor path
// (giving it the record's old ones, for the caller to free), and listed
// (the record's old listed path goes back, for the caller to free). List
// and record locks held.
void adopt_names(Rec *r, FM_MFW_INFO_T *info, char **listed) {
    if (*listed == nullptr || r->ps_listed == nullptr || std::strcmp(r->ps_listed, *listed) == 0) return;
    std::swap(r->t_info.ps_dir, info->ps_dir);
    std::swap(r->t_info.ps_desc_path, info->ps_desc_path);
    std::swap(r->ps_listed, *listed);
}

// Whether the folder holds exactly one name that is the n bytes at name,
// letter case aside.
bool one_name_like(const char *dir, const char *name, size_t n) {
    HANDLE_T h = NULL_HANDLE;
    if (x_fm_open_dir(NULL_HANDLE, dir, &h) != FMR_OK) return false;
    auto *e = static_cast<FM_DIR_ENTRY_T *>(x_mem_alloc(sizeof(FM_DIR_ENTRY_T) * 4));
    int found = 0;
    int32_t rc = e == nullptr ? FMR_CORE : FMR_OK;
    uint32_t got = 0;
    while (rc == FMR_OK) {
        rc = x_fm_read_dir_entries(h, e, 4, &got);
        for (uint32_t i = 0; (rc == FMR_OK || rc == FMR_EOF) && i < got && i < 4; ++i)
            if (names_fold_alike(e[i].s_name, std::strlen(e[i].s_name), name, n)) ++found;
        if (got == 0) break;
    }
    const bool listed = rc == FMR_OK || rc == FMR_EOF;
    x_mem_free(e);
    (void)x_fm_close(h);  // a folder read: nothing to lose
    return listed && found == 1;
}

// The end of the path component that starts at p.
const char *component_end(const char *p) {
    while (*p != '\0' && *p != '/') ++p;
    return p;
}

// Whether the texts may name one series: the same, or each component
// alike but for letter case (the volume decides, names_series). Asks
// nothing of a volume.
bool may_name(const char *known, const char *asked) {
    if (known == nullptr || asked == nullptr) return false;
    if (std::strcmp(known, asked) == 0) return true;
    if (known[0] != '/' || asked[0] != '/') return false;
    for (const char *k = known + 1, *a = asked + 1;;) {
        const char *ke = component_end(k), *ae = component_end(a);
        if (!names_fold_alike(k, static_cast<size_t>(ke - k), a, static_cast<size_t>(ae - a))) return false;
        if ((*ke == '\0') != (*ae == '\0')) return false;
        if (*ke == '\0') return true;
        k = ke + 1;
        a = ae + 1;
    }
}

// Whether the path asked names the series a record knows by its path: the
// same spelling (one_spelling made it so for "//", "." and ".."), or texts
// whose components differ in letter case only on a volume that folds case
// (FAT, exFAT; exFAT beyond ASCII too), where both spellings name one file.
// Numbers cannot tell (a FUSE driver numbers each spelling of its own); the
// folders can: a volume that folds case holds one name for each component
// that differs, one that keeps case apart holds two files there, or none
// under the other spelling.
// Asks the volume: never called under the list lock (Spellings).
bool names_series(const char *known, const char *asked) {
    if (std::strcmp(known, asked) == 0) return true;
    if (!may_name(known, asked)) return false;
    FM_FILE_INFO_T fi{};
    if (x_fm_get_info_by_name(NULL_HANDLE, asked, &fi) != FMR_OK) return false;
    char *dir = static_cast<char *>(x_mem_alloc(std::strlen(known) + 1));
    if (dir == nullptr) return false;
    bool same = true;
    for (const char *k = known + 1, *a = asked + 1; same;) {  // each component, after its slash
        const char *ke = component_end(k), *ae = component_end(a);
        const auto kn = static_cast<size_t>(ke - k);
        if (kn != static_cast<size_t>(ae - a) || std::memcmp(k, a, kn) != 0) {
            const auto at = static_cast<size_t>(k - known);
            std::memcpy(dir, known, at);
            dir[at] = '\0';
            same = one_name_like(dir, k, kn);
        }
        if (*ke == '\0') break;
        k = ke + 1;
        a = ae + 1;
    }
    x_mem_free(dir);
    return same;
}

// What the volumes answered names_series for the listed paths that differ
// from the path asked in letter case only: asked with no lock held (the
// volume may be a stick that stopped answering, and every open, delete and
// detach on every volume needs the list), looked up under the list lock.
class Spellings {
public:
    explicit Spellings(const char *asked) : asked_(asked) {}
    ~Spellings() {
        for (uint32_t i = 0; i < n_; ++i) x_mem_free(at_[i].known);
        x_mem_free(at_);
    }
    Spellings(const Spellings &) = delete;
    Spellings &operator=(const Spellings &) = delete;

    // Under the list lock: 1 the record's path names the series asked, 0
    // it does not, -1 the volume was not asked yet (learn() first).
    int names(const Rec *r) const {
        // A record in use is listed under the path it was filled with; the
        // same text learn() looks at, so that every -1 is learnt next.
        const char *known = r->ps_listed != nullptr ? r->ps_listed : r->t_info.ps_desc_path;
        if (std::strcmp(known, asked_) == 0) return 1;
        if (r->ps_listed == nullptr || !may_name(known, asked_)) return 0;
        for (uint32_t i = 0; i < n_; ++i) {
            if (std::strcmp(at_[i].known, known) == 0) return at_[i].same ? 1 : 0;
        }
        return -1;
    }
    // Asks the volume of every listed path names() does not know: takes
    // and lets go of the list lock (list, not held), asking with it let
    // go. False without memory.
    bool learn(std::unique_lock<std::mutex> &list) {
        for (;;) {
            char *known = nullptr;
            bool oom = false;
            list.lock();
            for (const Rec *r = svc().pt_head; r != nullptr && known == nullptr && !oom; r = r->pt_next) {
                const char *t = r->ps_listed;
                if (t == nullptr || std::strcmp(t, asked_) == 0 || !may_name(t, asked_) || knows(t)) continue;
                const size_t z = std::strlen(t) + 1;
                known = static_cast<char *>(x_mem_alloc(z));
                if (known != nullptr) std::memcpy(known, t, z);
                oom = known == nullptr;
            }
            list.unlock();
            if (known == nullptr) return !oom;
            if (n_ == cap_) {
                const uint32_t cap = cap_ == 0 ? 4 : cap_ * 2;
                auto *at = static_cast<One *>(x_mem_alloc(cap * sizeof(One)));
                if (at == nullptr) {
                    x_mem_free(known);
                    return false;
                }
                if (n_ > 0) std::memcpy(at, at_, n_ * sizeof(One));
                x_mem_free(at_);
                at_ = at;
                cap_ = cap;
            }
            at_[n_++] = One{known, names_series(known, asked_)};
        }
    }

private:
    struct One {
        char *known;
        bool same;
    };
    bool knows(const char *known) const {
        for (uint32_t i = 0; i < n_; ++i) {
            if (std::strcmp(at_[i].known, known) == 0) return true;
        }
        return false;
    }
    const char *asked_;
    One *at_ = nullptr;
    uint32_t n_ = 0, cap_ = 0;
};

}  // namespace

void rec_release(Rec *r) {
    x_mem_free(r->pt_parts);
    r->pt_parts = nullptr;
    r->ui4_parts = r->ui4_cap = 0;
    info_free(&r->t_info);
    r->ui4_state = kStateFree;
    r->ui4_open = 0;
    r->ui8_total = 0;
    r->b_delete = false;
    r->ui4_desc_inode = 0;
    r->b_desc_unsure = false;
}

void rec_hold_ident(Rec *r, HANDLE_T h, void *pv_obj, const void *key) {
    if (r->h_ident != NULL_HANDLE) {
        DescIdent::release(h, pv_obj);
        return;
    }
    r->h_ident = h;
    r->pv_ident_obj = pv_obj;
    r->pv_ident.store(key, std::memory_order_release);
}

namespace {

// The series is no longer held open: its descriptor's file goes. Record
// lock held (never the list's: the close asks the volume).
void drop_ident(Rec *r) {
    const HANDLE_T h = r->h_ident;
    void *obj = r->pv_ident_obj;
    r->pv_ident.store(nullptr, std::memory_order_release);
    r->h_ident = NULL_HANDLE;
    r->pv_ident_obj = nullptr;
    DescIdent::release(h, obj);
}

// Gives one use back; true when it was the last one and the series is not
// gone (the caller trims it, or leaves it as it is).
bool rec_drop_use(Rec *r) {
    if (r->ui4_open > 0) --r->ui4_open;
    if (r->ui4_open > 0) return false;
    drop_ident(r);
    if (r->ui4_state == kStateGone) {
        // Removal only forgets the series: its files may be the next
        // stick's. Only a delete asked for removes them.
        // A delete that stops halfway leaves the descriptor: deleting the
        // series again finishes it.
        if (r->b_delete) (void)delete_files(r->t_info, r->pt_parts, r->ui4_parts);
        rec_release(r);
        return false;
    }
    return true;
}

}  // namespace

int32_t rec_put(Rec *r) { return rec_drop_use(r) ? rec_trim(r) : FMR_OK; }

void rec_drop_reserved(Rec *r) {
    if (r->ui4_open > 0 && --r->ui4_open == 0) drop_ident(r);
}

void rec_unreserve(Rec *r) {
    // An open that failed changes nothing of the series: its empty parts
    // go at a close.
    (void)rec_drop_use(r);  // the series stays in use or is done with: nothing to trim either way
}

void settle(Rec *r) {
    if (r->b_going.exchange(false)) remove(r);
}

int32_t rec_get(FM_MFW_INFO_T *info, Rec **out) {
    // The parts' sizes and files, and the descriptor's, are read before the
    // list is taken (the volume may be a stick that stopped answering); an
    // open series' record needs none of it.
    const uint32_t n = info->ui4_part_count;
    if (static_cast<uint64_t>(n) * sizeof(Part) > SIZE_MAX / 2) return FMR_CORE;
    Part *parts = n > 0 ? static_cast<Part *>(x_mem_alloc(n * sizeof(Part))) : nullptr;
    bool read = n == 0 || parts != nullptr;
    uint64_t at = 0;
    for (uint32_t i = 0; read && i < n; ++i) {
        char *path = _fm_mfw_part_path(info->ps_dir, info->ps_pattern, i);
        FM_FILE_INFO_T fi{};
        read = path != nullptr && x_fm_get_info_by_name(NULL_HANDLE, path, &fi) == FMR_OK;
        x_mem_free(path);
        parts[i] = Part{i, at, at + fi.ui8_size, fi.ui4_inode, fi.ui8_size};
        at += fi.ui8_size;
    }
    // The descriptor's file, held: the series open under any name is the
    // record holding the same file.
    DescIdent ident(info->ps_desc_path);
    uint32_t desc_inode = 0;
    read = read && (ident.inode(&desc_inode) || inode_at(info->ps_desc_path, &desc_inode));
    const size_t dlen = std::strlen(info->ps_desc_path) + 1;
    auto *listed = static_cast<char *>(x_mem_alloc(dlen));
    if (listed != nullptr) std::memcpy(listed, info->ps_desc_path, dlen);

    Svc &s = svc();
    std::unique_lock<std::mutex> list(s.list_lock, std::defer_lock);
    Spellings spellings(info->ps_desc_path);
    Rec *found = nullptr;
    for (bool unasked = true; unasked;) {
        unasked = false;
        if (!spellings.learn(list)) {
            x_mem_free(parts);
            x_mem_free(listed);
            return FMR_CORE;
        }
        list.lock();
        walk_records(
            list,
            [info, &ident](const Rec *r) {
                return may_name(r->ps_listed, info->ps_desc_path) || ident.may_be_held_by(r);
            },
            [&](Rec *r) {
                if (r->ui4_state != kStateMade && r->ui4_state != kStateOpen) return false;
                if (ident.held_by(r)) {
                    ++r->ui4_open;  // reserved for the caller, as below
                    adopt_names(r, info, &listed);
                    found = r;
                    return true;
                }
                const int names = spellings.names(r);
                if (names < 0) unasked = true;  // listed meanwhile: the volume is asked first
                if (names <= 0) return unasked;
                // A series nobody holds open is read again from the volume (its
                // descriptor just read, its parts' sizes and files): it may
                // have been written anew under the same names meanwhile.
                if (r->ui4_open == 0) {
                    rec_release(r);
                    return false;
                }
                ++r->ui4_open;  // reserved for the caller: a removal meanwhile marks it, never reuses it
                found = r;
                return true;
            });
        if (unasked) list.unlock();
    }
    if (found != nullptr) {
        x_mem_free(parts);
        x_mem_free(listed);
        info_free(info);
        *out = found;
        return FMR_OK;
    }
    if (!read || listed == nullptr) {
        x_mem_free(parts);
        x_mem_free(listed);
        return FMR_CORE;
    }
    // A free record (one in use is passed by), else a new one.
    Rec *r = nullptr;
    for (Rec *e = s.pt_head; e != nullptr && r == nullptr; e = e->pt_next) {
        std::unique_lock<std::mutex> g(e->lock, std::try_to_lock);
        if (g.owns_lock() && e->ui4_state == kStateFree) r = e;
    }
    if (r == nullptr) {
        r = new (std::nothrow) Rec;
        if (r == nullptr) {
            x_mem_free(parts);
            x_mem_free(listed);
            return FMR_CORE;
        }
        r->pt_next = s.pt_head;
        s.pt_head = r;
    }
    std::lock_guard<std::mutex> g(r->lock);
    x_mem_free(r->ps_listed);
    r->b_going.store(false);  // a mark of the free record's last series
    r->ps_listed = listed;
    r->t_info = *info;
    *info = FM_MFW_INFO_T{};
    r->pt_parts = parts;
    r->ui4_parts = r->ui4_cap = n;
    r->ui4_state = kStateOpen;
    r->ui4_open = 1;    // reserved for the caller
    r->ui8_total = at;  // the sum of the parts: a first close keeps them all
    r->b_delete = false;
    r->b_desc_unsure = false;
    r->ui4_desc_inode = desc_inode;
    ident.give(r);
    *out = r;
    return FMR_OK;
}

int32_t rec_grow(Rec *r, uint64_t new_end, uint8_t b_direct) {
    if (r->ui4_parts == 0) return FMR_INVAL;
    uint64_t old_end = rec_end(r);
    if (new_end <= old_end) return FMR_OK;
    FM_FS_INFO_T fs{};
    int32_t rc = x_fm_get_fs_info(NULL_HANDLE, r->t_info.ps_dir, &fs);
    if (rc != FMR_OK) return rc;
    uint64_t free_bytes = fs.ui8_blk_size != 0 && fs.ui8_free_blk > UINT64_MAX / fs.ui8_blk_size
                              ? UINT64_MAX
                              : fs.ui8_free_blk * fs.ui8_blk_size;
    if (new_end - old_end >= free_bytes) return FMR_NO_SPACE;
    const uint64_t lim = part_max();
    const uint32_t old_n = r->ui4_parts;
    Part &last = r->pt_parts[old_n - 1];
    uint64_t cap_end = last.ui8_start + lim;
    if (last.ui8_end < cap_end) last.ui8_end = new_end < cap_end ? new_end : cap_end;
    rc = FMR_OK;
    while (rec_end(r) < new_end) {
        const Part prev = r->pt_parts[r->ui4_parts - 1];
        if (prev.ui4_idx == UINT32_MAX) {
            rc = FMR_NO_SPACE;
            break;
        }
        if (r->ui4_parts == r->ui4_cap) {
            uint32_t cap = r->ui4_cap + 8;
            Part *p = static_cast<Part *>(x_mem_realloc(r->pt_parts, cap * sizeof(Part)));
            if (p == nullptr) {
                rc = FMR_CORE;
                break;
            }
            r->pt_parts = p;
            r->ui4_cap = cap;
        }
        char *path = _fm_mfw_part_path(r->t_info.ps_dir, r->t_info.ps_pattern, prev.ui4_idx + 1);
        if (path == nullptr) {
            rc = FMR_CORE;
            break;
        }
        HANDLE_T h = NULL_HANDLE;
        // A file of that name is no part of the series (the descriptor does
        // not name it): a cut after an earlier growth made it. It starts
        // empty.
        rc = x_fm_open(NULL_HANDLE, path, FM_OPEN_CREATE | FM_OPEN_TRUNC | FM_OPEN_RDWR, 0777, b_direct, &h);
        x_mem_free(path);
        if (rc != FMR_OK && rc != FMR_NO_SPACE) {
            // The next part's name cannot be used: a name a cut left half
            // made (ntfs-3g answers an I/O error for it, for good, to every
            // call, a delete too), or a folder or a read-only file of the
            // user's there. Parts are named by their number alone, so no
            // other name can stand in: the last part takes the bytes past
            // its size instead, and a later growth tries the name again. A
            // stick that fails every call fails the write that follows.
            r->pt_parts[r->ui4_parts - 1].ui8_end = new_end;
            rc = FMR_OK;
            break;
        }
        if (rc != FMR_OK) break;
        FM_FILE_INFO_T fi{};
        rc = x_fm_get_info_by_handle(h, &fi);
        // The part and its name are on the stick before the descriptor
        // counts it (a sync of a new file syncs its folder); a stray's cut
        // to nothing is synced too, and the part goes on from that empty
        // file: a failed sync is the growth's failure, and the stray stays
        // one.
        if (rc == FMR_OK) rc = x_fm_sync_file(h);
        const int32_t crc = x_fm_close(h);
        if (rc == FMR_OK) rc = crc;
        if (rc != FMR_OK) break;  // a stray the descriptor does not name
        uint64_t end = new_end - prev.ui8_end < lim ? new_end : prev.ui8_end + lim;
        r->pt_parts[r->ui4_parts++] = Part{prev.ui4_idx + 1, prev.ui8_end, end, fi.ui4_inode, 0};
    }
    bool desc_written = false;  // in part at least: the volume may hold it
    if (rc == FMR_OK && r->ui4_parts != old_n) {
        rc = _fm_mfw_write_desc(r->t_info.ui4_kind, r->t_info.ps_desc_path, r->t_info.ps_pattern, r->ui4_parts, 0);
        desc_written = true;
        if (rc == FMR_OK) {
            r->t_info.ui4_part_count = r->ui4_parts;
            r->b_desc_unsure = false;
        }
    }
    if (rc != FMR_OK) {
        if (desc_written) {
            // A write or sync of the descriptor that failed may still have
            // put the new count on the volume: the parts it names stay (empty
            // files past the count the series goes on with), so that the
            // series opens with everything written before whichever count
            // the volume kept. The descriptor is written again before any
            // of them goes.
            r->b_desc_unsure = true;
        } else {
            for (uint32_t i = old_n; i < r->ui4_parts; ++i) delete_own_part(r, r->pt_parts[i]);  // made here, empty
        }
        r->ui4_parts = old_n;
        r->pt_parts[old_n - 1].ui8_end = old_end;
    }
    return rc;
}

int32_t rec_trim(Rec *r) {
    const uint64_t total = r->ui8_total;
    const uint32_t old_n = r->ui4_parts;
    if (old_n == 0) return FMR_OK;
    uint32_t keep = old_n;
    while (keep > 1 && r->pt_parts[keep - 1].ui8_start >= total) --keep;
    // The descriptor names the parts that stay before the others go, so
    // that a cut in between leaves parts it does not name (removed at the
    // next close or delete), never a series missing a part it names. One a
    // failed growth may have left naming more parts is written again first.
    // A write or sync of it that fails is answered: the descriptor is
    // written in place, and what the volume keeps of it is not known. The
    // parts stay, so that the series reads whole with either count.
    if (keep != old_n || r->b_desc_unsure) {
        const int32_t rc =
            _fm_mfw_write_desc(r->t_info.ui4_kind, r->t_info.ps_desc_path, r->t_info.ps_pattern, keep, 0);
        if (rc != FMR_OK) return rc;
        r->b_desc_unsure = false;
        r->t_info.ui4_part_count = keep;
        r->ui4_parts = keep;
        for (uint32_t i = keep; i < old_n; ++i) delete_own_part(r, r->pt_parts[i]);  // a part beyond the data
    }
    (void)delete_strays(r->t_info, old_n);  // a stray left goes at the next close or delete
    Part &last = r->pt_parts[r->ui4_parts - 1];
    if (last.ui8_end > total) {
        char *path = _fm_mfw_part_path(r->t_info.ps_dir, r->t_info.ps_pattern, last.ui4_idx);
        HANDLE_T h = NULL_HANDLE;
        if (path != nullptr && x_fm_open(NULL_HANDLE, path, FM_OPEN_RDWR, 0777, 0, &h) == FMR_OK) {
            FM_FILE_INFO_T fi{};
            if (x_fm_get_info_by_handle(h, &fi) == FMR_OK && still_part(fi, last, volume_renumbers(r->t_info.ps_dir)) &&
                fi.ui8_size > total - last.ui8_start &&
                x_fm_trunc_by_handle(h, total - last.ui8_start) == FMR_OK)  // a failure leaves spare bytes only
                last.ui8_size = total - last.ui8_start;
            (void)x_fm_close(h);  // a cut that did not reach the volume leaves spare bytes only
        }
        x_mem_free(path);
        last.ui8_end = total;
    }
    return FMR_OK;
}

int32_t post_detach(const char *mp) {
    if (!svc().b_inited.load() || mp == nullptr) return FMR_ARG;
    char buf[kMountMax + 1] = {};
    size_t n = std::strlen(mp);
    if (n > kMountMax) return FMR_NAME_TOO_LONG;
    std::memcpy(buf, mp, n);
    return post(kMsgDetach, buf, sizeof buf, 1);
}

void dm_ready() {
    // A refusal is left to the worker, whose next try decides.
    if (svc().b_inited.load()) (void)try_register();
}

int32_t worker_sync() {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    HANDLE_T h = NULL_HANDLE;
    if (x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) != OSR_OK) return FMR_CORE;
    int32_t rc = post(kMsgSync, &h, sizeof h, 255);
    if (rc == FMR_OK) rc = x_sema_lock(h, X_SEMA_OPTION_WAIT) == OSR_OK ? FMR_OK : FMR_CORE;
    (void)x_sema_delete(h);  // ours, unlocked by the worker
    return rc;
}

}  // namespace tvmw::fm::mfw

using namespace tvmw::fm::mfw;

extern "C" int32_t x_fm_mfw_init(void) {
    Svc &s = svc();
    if (s.b_inited.load()) return FMR_OK;
    if (x_msg_q_create(&s.h_q, "mfw_msg_q", kMsgSize, kQueueDepth) != OSR_OK) {
        s.h_q = NULL_HANDLE;
        return FMR_CORE;
    }
    s.pf_clock_ms = tvmw::platform::storage_platform().clock_ms;
    if (x_thread_create(&s.h_thread, "mfw_msg_thrd", 4096, 128, worker, 0, nullptr) != OSR_OK) {
        (void)x_msg_q_delete(s.h_q);  // made just above, unused
        s.h_q = NULL_HANDLE;
        return FMR_CORE;
    }
    s.b_inited.store(true);
    return FMR_OK;
}

extern "C" int32_t x_fm_mfw_check(HANDLE_T h_dir, const char *ps_path, uint8_t *pb_multi, uint8_t *pb_complete) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    return _fm_mfw_read_desc(h_dir, ps_path, pb_multi, pb_complete, nullptr);
}

extern "C" int32_t x_fm_mfw_get_info_by_name(HANDLE_T h_dir, const char *ps_path, FM_FILE_INFO_T *pt_info) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    if (ps_path == nullptr || pt_info == nullptr) return FMR_ARG;
    uint8_t complete = 0;
    FM_MFW_INFO_T info{};
    int32_t rc = FMR_OK;
    switch (probe(h_dir, ps_path, &complete, &info, &rc)) {
    case Probe::kPlain: return x_fm_get_info_by_name(h_dir, ps_path, pt_info);
    case Probe::kFailed: return rc;
    case Probe::kSeries: break;
    }
    rc = complete ? sum_info(info, pt_info) : FMR_INVAL;
    info_free(&info);
    return rc;
}

int32_t tvmw::fm::mfw::rec_info(const Rec *r, FM_FILE_INFO_T *out) { return sum_info(r->t_info, out); }

extern "C" int32_t x_fm_mfw_get_fs_info(HANDLE_T h_dir, const char *ps_path, FM_FS_INFO_T *pt_info) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    return x_fm_get_fs_info(h_dir, ps_path, pt_info);
}

extern "C" int32_t x_fm_mfw_delete(HANDLE_T h_dir, const char *ps_path) {
    Svc &s = svc();
    if (!s.b_inited.load()) return FMR_NOT_INIT;
    if (ps_path == nullptr) return FMR_ARG;
    uint8_t complete = 0;
    FM_MFW_INFO_T info{};
    int32_t rc = FMR_OK;
    switch (probe(h_dir, ps_path, &complete, &info, &rc)) {
    case Probe::kPlain: return x_fm_delete_file(h_dir, ps_path);
    case Probe::kFailed: return rc;  // a series read as a plain file would lose its parts
    case Probe::kSeries: break;
    }
    // The parts of a series the service still knows (closed, or made by a
    // creation), while its descriptor is the same file, go only while
    // their names hold the files it knows.
    Part *known = nullptr;
    uint32_t n_known = 0;
    bool open = false;
    // The descriptor's file held (a series open under another name is the
    // record holding the same file) and its number, asked before the list
    // is taken.
    DescIdent ident(info.ps_desc_path);
    uint32_t desc_inode = 0;
    const bool have_inode = ident.inode(&desc_inode) || inode_at(info.ps_desc_path, &desc_inode);
    const bool renumbers = have_inode && tvmw::fm::volume_renumbers(info.ps_dir);
    const size_t dlen = std::strlen(info.ps_desc_path) + 1;
    auto *listed = static_cast<char *>(x_mem_alloc(dlen));
    if (listed == nullptr) {
        info_free(&info);
        return FMR_CORE;
    }
    std::memcpy(listed, info.ps_desc_path, dlen);
    Spellings spellings(info.ps_desc_path);
    std::unique_lock<std::mutex> list(s.list_lock, std::defer_lock);
    for (bool unasked = true; unasked;) {
        unasked = false;
        if (!spellings.learn(list)) {
            x_mem_free(known);
            x_mem_free(listed);
            info_free(&info);
            return FMR_CORE;
        }
        list.lock();
        walk_records(
            list,
            [&info, &ident](const Rec *r) {
                return may_name(r->ps_listed, info.ps_desc_path) || ident.may_be_held_by(r);
            },
            [&](Rec *r) {
                if (r->ui4_state != kStateMade && r->ui4_state != kStateOpen) return false;
                if (ident.held_by(r)) {
                    // Open under another name: its files go at its last
                    // close, under the names the volume holds them by now.
                    adopt_names(r, &info, &listed);
                    r->ui4_state = kStateGone;
                    r->b_delete = true;
                    open = true;
                    return true;
                }
                const int names = spellings.names(r);
                if (names < 0) unasked = true;  // listed meanwhile: the volume is asked first
                if (names <= 0) return unasked;
                if (r->ui4_open > 0) {
                    r->ui4_state = kStateGone;
                    r->b_delete = true;
                    open = true;
                    return true;
                }
                if (!desc_remade(r, info, have_inode, desc_inode, renumbers)) {
                    x_mem_free(known);  // a second record of the series: its parts are the same files
                    known = r->pt_parts;
                    n_known = r->ui4_parts;
                    r->pt_parts = nullptr;
                }
                rec_release(r);
                return false;
            });
        list.unlock();
    }
    x_mem_free(listed);
    if (open) {
        x_mem_free(known);
        info_free(&info);
        return FMR_BUSY;
    }
    // Parts already missing are no error; one that cannot go is, and the
    // series stays reachable by its descriptor for another try. The file
    // held to tell the series goes first.
    ident.close();
    rc = delete_files(info, known, n_known);
    x_mem_free(known);
    info_free(&info);
    return rc;
}
