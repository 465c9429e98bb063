// Private vocabulary of the file manager: cache state, guards, the handle
// objects (open files and directory labels) and helpers shared by its files.
#ifndef TVMW_STORAGE_FM_INTERNAL_H
#define TVMW_STORAGE_FM_INTERNAL_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "os/os_internal.h"
#include "x_dbg.h"
#include "x_fm.h"
#include "x_fm_dev.h"
#include "x_fm_ufs.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_sema.h"

namespace tvmw::fm {

// Internal entry flag: the record sits on the free list.
constexpr uint32_t kFlagFree = 0x80000000u;

// ---------------------------------------------------------------------------
// Start-up state.

struct FmState {
    std::atomic<bool> b_inited{false};
    HANDLE_T h_cache_sema = NULL_HANDLE;
    HANDLE_T h_mount_sema = NULL_HANDLE;
    HANDLE_T h_copy_sema = NULL_HANDLE;
    FM_XENTRY_T *pt_root = nullptr;
    FM_MOUNT_T *pt_root_mount = nullptr;
    FM_FS_REG_T *pt_reg_head = nullptr;
    FM_MOUNT_T *pt_mount_head = nullptr;
};
FmState &state();

// The turn of the operations that hold two paths at once (a rename, a
// copy's set-up and its taking of the target's name) on one volume, so
// that two of them never wait for each other's entries. A turn is the
// volume's (the tree an entry's names live in, turn_key), never the
// process's: a rename on a stick that stopped answering holds up two-path
// calls on that stick only. All keys of a call are taken at once; a thread
// may take a key it holds again (a copy's callback renaming on the copy's
// volume), and one that holds a turn and would wait for another answers
// FMR_BUSY instead (no circle of waits). A key is only compared, never
// followed: a freed volume's key taken again by a new one at worst shares
// its turn.
class TwoPathTurn {
public:
    TwoPathTurn() = default;
    ~TwoPathTurn() { release(); }
    TwoPathTurn(const TwoPathTurn &) = delete;
    TwoPathTurn &operator=(const TwoPathTurn &) = delete;
    // Waits for the turn of k1 and k2 (one of them, or both the same, for
    // one volume): FMR_OK, or FMR_BUSY as above.
    int32_t take(const void *k1, const void *k2);
    // Whether this turn covers the volume of key k.
    bool covers(const void *k) const;
    void release();

    struct Node {
        const void *key = nullptr;
        std::thread::id owner;
        Node *next = nullptr;
    };

private:
    Node nodes_[2];
    uint32_t n_ = 0;
};
const void *turn_key(FM_XENTRY_T *e);
// The key of a lookup's parent (of its entry where it has none).
const void *turn_key_of(const FM_LOOKUP_T &r);
// What a two-path call's work answers itself when its paths left the
// volumes whose turn it took (a rename or a mount meanwhile): it walks
// them again, up to kTurnTries times, then answers FMR_BUSY.
constexpr int32_t kLookAgain = 1;
constexpr int kTurnTries = 4;

// ---------------------------------------------------------------------------
// Guards.

// Holds an OS-layer semaphore or recursive mutex for a scope.
class SemaGuard {
public:
    explicit SemaGuard(HANDLE_T h) : h_(h) { ok_ = x_sema_lock(h_, X_SEMA_OPTION_WAIT) == OSR_OK; }
    ~SemaGuard() {
        if (ok_) (void)x_sema_unlock(h_);  // unlocking a semaphore we hold cannot fail
    }
    SemaGuard(const SemaGuard &) = delete;
    SemaGuard &operator=(const SemaGuard &) = delete;
    bool ok() const { return ok_; }

private:
    HANDLE_T h_;
    bool ok_;
};

using tvmw::os::CritSection;

// Entry state words are read and written inside the global critical section.
inline uint32_t flags_of(const FM_XENTRY_T *e) {
    CritSection crit;
    return e->ui4_flags;
}
inline void flags_set(FM_XENTRY_T *e, uint32_t bits) {
    CritSection crit;
    e->ui4_flags |= bits;
}
inline void flags_clear(FM_XENTRY_T *e, uint32_t bits) {
    CritSection crit;
    e->ui4_flags &= ~bits;
}
inline int32_t refs_of(const FM_XENTRY_T *e) {
    CritSection crit;
    return e->i4_ref_cnt;
}
inline bool is_stale(const FM_XENTRY_T *e) { return (flags_of(e) & FM_XENTRY_FLAG_STALE_MASK) != 0; }

// The trees being unmounted, each from the moment its unmount begins until
// its record is freed or the unmount fails: no lookup enters one and no
// call takes one of its listed entries any more, so the calls already
// inside are the only ones its unmount waits for. Each unmount marks its
// own tree (a node on its stack); unmounts of different volumes run side
// by side, two of one volume one after the other. Read inside the global
// critical section; a record is only compared, never followed.
struct GoingMount {
    const FM_MOUNT_T *m = nullptr;
    GoingMount *next = nullptr;
};
// Inside the critical section: whether tree m is going.
bool mount_going_locked(const FM_MOUNT_T *m);
// Marks a tree going, and unmarks it (before its record is freed, so that a
// mount given the same address is never taken for it).
void going_add(GoingMount *g);
void going_remove(GoingMount *g);
// True when the entry belongs to a tree being unmounted.
inline bool tree_going(const FM_XENTRY_T *e) {
    CritSection crit;
    return e->pt_mount != nullptr && mount_going_locked(e->pt_mount);
}

inline uint32_t type_of(uint32_t ui4_mode) { return ui4_mode & FM_MODE_TYPE_MASK; }
inline bool is_dir(const FM_XENTRY_T *e) { return type_of(e->ui4_mode) == FM_MODE_TYPE_DIR; }
inline bool is_file(const FM_XENTRY_T *e) { return type_of(e->ui4_mode) == FM_MODE_TYPE_FILE; }
inline bool is_blk(const FM_XENTRY_T *e) { return type_of(e->ui4_mode) == FM_MODE_TYPE_BLK; }
inline bool is_chr(const FM_XENTRY_T *e) { return type_of(e->ui4_mode) == FM_MODE_TYPE_CHR; }

// Marks an entry stale with the given bits and reclaims it: at once when
// nobody holds, waits for or references it, else when the last one lets go.
void mark_stale_and_reclaim(FM_XENTRY_T *e, uint32_t ui4_bits);
// Puts a fresh entry a slot just made into the hash and the unused list.
void xentry_enter(FM_XENTRY_T *e);
// Frees a stale entry that nobody holds any more (called after unlocks and
// releases); harmless for any other entry.
void xentry_reclaim_if_dead(FM_XENTRY_T *e);
// The names of the cached entries and their parent links. A rename writes
// an entry's name (into a new buffer when it grows) and its parent under
// this lock as well as the cache's semaphore, in one step; a path made for
// an entry below a folder that may be renamed meanwhile (its caller holds
// that entry, not the folders above) reads them under this lock alone.
// Nothing else is taken, no volume asked and no callback made while it is
// held, so it never waits for anything but another short copy.
class NamesGuard {
public:
    NamesGuard();
    ~NamesGuard();
    NamesGuard(const NamesGuard &) = delete;
    NamesGuard &operator=(const NamesGuard &) = delete;
};
// Moves an entry to a new (parent, name) in the hash after a rename.
int32_t xentry_rename(FM_XENTRY_T *e, FM_XENTRY_T *pt_new_parent, const char *ps_name);
// Grows an entry's name buffer and copies the name (false without memory).
bool xentry_set_name(FM_XENTRY_T *e, const char *ps_name);
// Makes room in an entry's name buffer for a name of z_len bytes, keeping
// the name it holds (false without memory): a rename that takes the room
// before the volume's rename cannot fail after it.
bool xentry_reserve_name(FM_XENTRY_T *e, size_t z_len);
// Moves an unused entry to the unused list's tail (most recently used);
// caller holds the cache semaphore.
void xentry_touch_locked(FM_XENTRY_T *e);
// Looks a (parent, name) pair up in the hash; caller holds the cache sema.
FM_XENTRY_T *hash_find(const FM_XENTRY_T *pt_parent, const char *ps_name);
// An entry of the parent cached under another spelling of the name (letter
// case aside), which the volume may or may not take for the same name;
// caller holds the cache semaphore.
FM_XENTRY_T *hash_find_spelling(const FM_XENTRY_T *pt_parent, const char *ps_name);
// Whether two names (of z_a and z_b bytes) differ at most in letter case,
// folded as the cache folds them (Unicode's simple folding, a superset of
// what FAT and exFAT fold): only the volume can say whether it takes them
// for one name.
bool names_fold_alike(const char *a, size_t z_a, const char *b, size_t z_b);
FM_XENTRY_T *in_use_head();
FM_XENTRY_T *unused_head();
// Empties the lists and hash (start-up).
void cache_reset();
// fm_xentry_lock for the unmount itself: takes entries of the tree it is
// unmounting, which refuse every other caller.
int32_t xentry_lock_unmounting(FM_XENTRY_T *e, uint32_t ui4_option);
// True while the running thread holds an entry lock (a callback called from
// inside a call, such as a copy asking whether to replace its target).
bool thread_holds_entries();

// Scoped entry lock: unlocks at the end of the scope when taken.
class XentLock {
public:
    XentLock() = default;
    explicit XentLock(FM_XENTRY_T *e) { take(e); }
    ~XentLock() { release(); }
    XentLock(const XentLock &) = delete;
    XentLock &operator=(const XentLock &) = delete;
    int32_t take(FM_XENTRY_T *e) {
        release();
        int32_t rc = fm_xentry_lock(e, 1);
        if (rc == FMR_OK) e_ = e;
        return rc;
    }
    // take for the unmount of the entry's tree.
    int32_t take_unmounting(FM_XENTRY_T *e) {
        release();
        int32_t rc = xentry_lock_unmounting(e, 1);
        if (rc == FMR_OK) e_ = e;
        return rc;
    }
    // Adopts an entry the caller already holds locked.
    void adopt(FM_XENTRY_T *e) {
        release();
        e_ = e;
    }
    void release() {
        if (e_ != nullptr) {
            FM_XENTRY_T *e = e_;
            e_ = nullptr;
            (void)fm_xentry_unlock(e);  // unlocking a held entry cannot fail
        }
    }
    FM_XENTRY_T *get() const { return e_; }
    FM_XENTRY_T *dismiss() {
        FM_XENTRY_T *e = e_;
        e_ = nullptr;
        return e;
    }

private:
    FM_XENTRY_T *e_ = nullptr;
};

// Scoped reference on an entry.
class XentRef {
public:
    XentRef() = default;
    explicit XentRef(FM_XENTRY_T *e) { take(e); }
    ~XentRef() { release(); }
    XentRef(const XentRef &) = delete;
    XentRef &operator=(const XentRef &) = delete;
    void take(FM_XENTRY_T *e) {
        release();
        if (e != nullptr) fm_xentry_ref(e);
        e_ = e;
    }
    void release() {
        if (e_ != nullptr) {
            FM_XENTRY_T *e = e_;
            e_ = nullptr;
            fm_xentry_rel(e);
        }
    }
    FM_XENTRY_T *get() const { return e_; }

private:
    FM_XENTRY_T *e_ = nullptr;
};

// ---------------------------------------------------------------------------
// Handle objects.

constexpr uint32_t kObjFile = 1;
constexpr uint32_t kObjLabel = 2;
constexpr uint32_t kObjClosing = 0x1;
constexpr uint32_t kObjLocked = 0x2;
// A file handle whose close waits for its transfers' callbacks: new calls on
// it answer FMR_INVAL, as on any handle being closed.
constexpr uint32_t kObjDraining = 0x4;
// An object whose open has not finished: its handle names nothing yet.
constexpr uint32_t kObjOpening = 0x8;

// A run of advisory locks taken through one file handle: of one kind, by
// one thread, one after the other. A handle's runs form a stack, the last
// taken on top.
struct AdvGrants {
    uint64_t ui8_thread = 0;  // its taker's holder id (never handed out again)
    uint32_t ui4_count = 0;   // 0: the record is free
    bool b_write = false;
    AdvGrants *pt_below = nullptr;
};

struct FmObj {
    HANDLE_T h_lock = NULL_HANDLE;  // recursive mutex
    uintptr_t ui_lock_mark = 0;     // h_lock's tag while it is the object's
    HANDLE_T h_handle = NULL_HANDLE;
    uint16_t ui2_depth = 0;
    std::atomic<uint32_t> ui4_flags{0};
    void (*pf_free)(FmObj *) = nullptr;
    uint32_t ui4_kind = 0;
    FmObj *pt_next = nullptr;
    FmObj *pt_prev = nullptr;
    FM_XENTRY_T *pt_xent = nullptr;               // referenced while the object lives
    std::atomic<FM_MOUNT_T *> pt_mount{nullptr};  // whose object list holds it
    // Holders: the handle, and every call working with the object. The last
    // one frees it, so a forced unmount never frees what a call still uses.
    std::atomic<int32_t> i4_holders{0};
};

}  // namespace tvmw::fm

struct _FM_FILE_DESC_T : tvmw::fm::FmObj {
    const FM_FILE_OPS_T *pt_ops = nullptr;
    uint32_t ui4_flags_open = 0;
    uint8_t ui1_dir_state = 0;
    uint32_t ui4_ent_off = 0;
    uint64_t ui8_offset = 0;
    uint64_t ui8_dir_pos = 0;
    HANDLE_T h_sync_sema = NULL_HANDLE;
    uintptr_t ui_sync_mark = 0;  // h_sync_sema's tag while it is the handle's
    // Advisory locks held through the handle: how many, and who took them,
    // in the order taken (whoever frees the handle lets them go on their
    // takers' behalf; the first run lives in place); the other handles of
    // the same list of holders; the mark of the last circle check that
    // walked the handle's entry; and the thread of a close waiting for the
    // handle's callbacks (0 none). All guarded by the advisory locks' own
    // mutex.
    uint32_t ui4_lock_cnt = 0;
    tvmw::fm::AdvGrants *pt_grants = nullptr;
    tvmw::fm::AdvGrants t_first_grants{};
    _FM_FILE_DESC_T *pt_lock_next = nullptr;
    _FM_FILE_DESC_T *pt_lock_prev = nullptr;
    uint64_t ui8_adv_mark = 0;
    uint64_t ui8_adv_mark_w = 0;  // the same, of a check that followed its write locks alone
    uint64_t ui8_drain_closer = 0;
    // Asynchronous transfers of the handle whose callback has not returned
    // yet (guarded by the layer's own mutex); each holds the descriptor.
    uint32_t ui4_async = 0;
};
typedef struct _FM_FILE_DESC_T FM_FILE_DESC_T;

struct FM_DIR_LABEL_T : tvmw::fm::FmObj {
    char *ps_path = nullptr;
    uint16_t ui2_len = 0;
    char s_buf[FM_MAX_PATH_LEN] = {};
};

namespace tvmw::fm {

FM_FILE_DESC_T *alloc_file_desc();
FM_DIR_LABEL_T *alloc_dir_label();
int32_t obj_lock(FmObj *o);
// Takes the lock of an object the caller holds and marked itself (closing or
// draining), which obj_lock refuses.
void obj_relock(FmObj *o);
void obj_unlock(FmObj *o);
void obj_hold(FmObj *o);
// Drops one holder; the last frees the object (and its entry reference).
void obj_drop(FmObj *o);
// Drops one holder without freeing: true when it was the last, and the
// caller then frees the object with obj_destroy.
bool obj_drop_keep(FmObj *o);
void obj_destroy(FmObj *o);
void obj_reg(FmObj *o, FM_MOUNT_T *m);
void obj_unreg(FmObj *o);
// Frees the object's handle (the handle's holder goes with it).
void obj_free_handle(FmObj *o);
// An open's handle for a new object: the object is held by the handle and
// by the open, and the handle resolves to nothing (FMR_HANDLE) until
// obj_publish. FMR_HANDLE when no handle is left (the object is not freed).
int32_t obj_open_handle(FmObj *o, HANDLE_TYPE_T e_type);
// The open's end: the handle names the object from now on and is written
// to *ph, or, when its handle was freed meanwhile (an unmount, a free from
// outside), the object leaves its tree and FMR_HANDLE is answered. The
// open's holder goes either way.
int32_t obj_publish(FmObj *o, HANDLE_T *ph);
// A failed open: the handle and the open's holder go.
void obj_abandon(FmObj *o);
// Resolves a handle of type 320 / 321, holds and locks the object.
int32_t get_file_desc(HANDLE_T h, FM_FILE_DESC_T **pp);
int32_t get_dir_label(HANDLE_T h, FM_DIR_LABEL_T **pp);
// Unlocks and drops an object got above (null accepted).
void put_obj(FmObj *o);

// Scoped label (0 = root): resolved, locked and held for a call.
class LabelRef {
public:
    explicit LabelRef(HANDLE_T h) { rc_ = get_dir_label(h, &label_); }
    ~LabelRef() { put_obj(label_); }
    LabelRef(const LabelRef &) = delete;
    LabelRef &operator=(const LabelRef &) = delete;
    int32_t rc() const { return rc_; }
    FM_DIR_LABEL_T *get() const { return label_; }

private:
    FM_DIR_LABEL_T *label_ = nullptr;
    int32_t rc_;
};

// Scoped descriptor of a file handle.
class DescRef {
public:
    explicit DescRef(HANDLE_T h) { rc_ = get_file_desc(h, &desc_); }
    ~DescRef() { put_obj(desc_); }
    DescRef(const DescRef &) = delete;
    DescRef &operator=(const DescRef &) = delete;
    int32_t rc() const { return rc_; }
    FM_FILE_DESC_T *get() const { return desc_; }

private:
    FM_FILE_DESC_T *desc_ = nullptr;
    int32_t rc_;
};

// The walk on a resolved label (null = root).
int32_t lookup(FM_DIR_LABEL_T *pt_label, const char *ps_path, uint32_t ui4_mode, uint32_t ui4_lock,
               FM_LOOKUP_T *pt_res);

// A 1024-byte name buffer from x_mem_alloc, freed at the end of the scope.
class NameBuf {
public:
    NameBuf() : p_(static_cast<char *>(x_mem_alloc(FM_NAME_BUF_LEN))) {
        if (p_ != nullptr) p_[0] = '\0';
    }
    ~NameBuf() { x_mem_free(p_); }
    NameBuf(const NameBuf &) = delete;
    NameBuf &operator=(const NameBuf &) = delete;
    char *get() const { return p_; }

private:
    char *p_;
};

// Locks taken by a lookup, released at the end of the scope.
struct LookupLocks {
    FM_LOOKUP_T r{};
    XentLock parent;
    XentLock entry;
    void adopt(uint32_t ui4_lock) {
        if ((ui4_lock & FM_UFS_LOCK_PARENT) && r.pt_prnt_xent != nullptr) parent.adopt(r.pt_prnt_xent);
        if ((ui4_lock & FM_UFS_LOCK_LEAF) && r.pt_xent != nullptr) entry.adopt(r.pt_xent);
    }
    // Releases the entry before the parent (child before parent).
    ~LookupLocks() {
        entry.release();
        parent.release();
    }
};

// Runs a lookup whose locks a LookupLocks then owns.
int32_t lookup_locked(FM_DIR_LABEL_T *pt_label, const char *ps_path, uint32_t ui4_mode, uint32_t ui4_lock,
                      char *ps_name, LookupLocks *pt_locks);
// The child of the locked directory dir under the name, as the walk finds
// it (the volume asked), returned locked in *out: FMR_OK; FMR_NO_ENTRY
// where the volume has no such name; FMR_BUSY where another call holds it;
// or the volume's answer for the name.
int32_t child_locked(FM_XENTRY_T *dir, const char *ps_name, FM_XENTRY_T **out);
// The volumes of two paths' parents, walked without a turn (the first with
// ui4_mode1, the second as for a create): the first path's failure, or
// FMR_OK.
int32_t two_path_keys(FM_DIR_LABEL_T *l1, const char *ps1, uint32_t ui4_mode1, FM_DIR_LABEL_T *l2, const char *ps2,
                      char *buf, const void **k1, const void **k2);

// Opens a path (want_dir: as a directory) into a handle of type 320.
int32_t ufs_open(FM_DIR_LABEL_T *label, const char *ps_path, uint32_t ui4_flags, uint32_t ui4_mode, HANDLE_T *ph,
                 bool want_dir);
// Closes a file handle or a label.
int32_t close_handle(HANDLE_T h);
// A component that keeps a file handle across calls keeps its object too:
// an unmount frees the handle, and a host's handle library may hand its
// value at once to another client's file. keep_file holds the object h
// names now (null when h names no open file); close_kept closes h only
// while it still names that object, and lets the object go either way
// (FMR_HANDLE when the value is no longer the kept file's).
FM_FILE_DESC_T *keep_file(HANDLE_T h);
int32_t close_kept(HANDLE_T h, FM_FILE_DESC_T *pt_kept);
// fm_reserve_by_handle on a kept handle: only while h names the kept file
// (FMR_HANDLE otherwise: the growth is not given to another's file).
int32_t reserve_kept(HANDLE_T h, const FM_FILE_DESC_T *pt_kept, uint64_t ui8_size);
// Whether h still names the kept file (checked before each use by value:
// after an unmount the value may name another client's file).
bool names_kept(HANDLE_T h, const FM_FILE_DESC_T *pt_kept);
// Advisory locks (x_fm_lock) of a file handle the caller holds and has
// locked once: takes one, waiting with the handle unlocked unless
// FM_LOCK_NO_WAIT; -2 when the handle is closed or freed meanwhile, -3 when
// its close begins, -12 when the wait would be for the caller's own call,
// -4 when no memory is left to note who took it.
int32_t adv_lock(FM_FILE_DESC_T *d, uint32_t flags);
// Lets go of one lock of the handle: the calling thread's last one through
// it, or the handle's last one when the thread took none through it.
int32_t adv_unlock(FM_FILE_DESC_T *d);
// Lets go of every advisory lock a file handle still holds on its entry (its
// close, its free by an unmount), whichever thread took them, and wakes the
// requests waiting through it.
void release_advisory_locks(FM_FILE_DESC_T *d);
// A close of d begins (true) or ends (false) waiting for d's callbacks.
void adv_close_waits(FM_FILE_DESC_T *d, bool waiting);
// The descriptor whose completion callback the thread runs, for the scope
// of the callback (a completion may be reported inside another's callback).
struct CallbackFrame {
    explicit CallbackFrame(FM_FILE_DESC_T *d);
    ~CallbackFrame();
    CallbackFrame(const CallbackFrame &) = delete;
    CallbackFrame &operator=(const CallbackFrame &) = delete;
    FM_FILE_DESC_T *pt_desc;
    CallbackFrame *pt_outer;
};
// Waits until every asynchronous transfer of the descriptor has reported
// and its callback returned; from inside a callback (of any handle) it
// waits for none. The caller holds the descriptor but neither its lock nor
// an entry: a callback's own calls must get through.
void wait_async_callbacks(FM_FILE_DESC_T *d);

// Namespace operations on a resolved label.
int32_t ufs_make_entry(FM_DIR_LABEL_T *label, const char *ps_path, FM_CREATE_ARG_T *arg);
int32_t ufs_delete(FM_DIR_LABEL_T *label, const char *ps_path, uint32_t ui4_mode);
int32_t ufs_rename(FM_DIR_LABEL_T *l_old, const char *ps_old, FM_DIR_LABEL_T *l_new, const char *ps_new);
int32_t ufs_lookup_set_info(FM_DIR_LABEL_T *label, const char *ps_path, const FM_SET_INFO_T *info);
int32_t get_dev_info_by_path(FM_DIR_LABEL_T *label, const char *ps_path, char *ps_dev, uint32_t ui4_size,
                             uint32_t *pui4_type);
// Mounting.
FM_MOUNT_T *new_mount(FM_XENTRY_T *mp);
int32_t mount_core(FM_MOUNT_T *m, FM_FS_REG_T *reg, FM_XENTRY_T *dev, FM_XENTRY_T *mp, const FM_MOUNT_REQ_T *req,
                   bool root_mount);
int32_t ufs_mount(FM_XENTRY_T *dev, FM_XENTRY_T *mp, const FM_MOUNT_REQ_T *req);
int32_t ufs_umount(FM_XENTRY_T *e);

// Seconds since the epoch.
int64_t now_secs();
// A change request with every field unchanged.
FM_SET_INFO_T unchanged_info();
// Change requests of the chmod, truncate and chop calls: one field given,
// access and modification time now.
FM_SET_INFO_T chmod_request(uint32_t ui4_mode);
FM_SET_INFO_T trunc_request(uint64_t ui8_size);
FM_SET_INFO_T chop_request(uint64_t ui8_count);
// In a change request's ui4_reserved: a growth of the size takes the
// volume's blocks for the new length at once (a back end that keeps sparse
// files would otherwise grow without them), or fails FMR_NO_SPACE with the
// size as it was. Only the file manager itself sets it (fm_reserve.h).
constexpr uint32_t kSetInfoReserve = 1u;

// Entry of a mount point's mounted tree, else the entry itself.
FM_MOUNT_T *mount_of(FM_XENTRY_T *e);

// Open of a device node (block / character) and its close; the device layer
// installs them. Without them a device node opens as a plain node.
struct DevHooks {
    int32_t (*pf_blk_open)(FM_XENTRY_T *e) = nullptr;
    int32_t (*pf_blk_close)(FM_XENTRY_T *e) = nullptr;
    int32_t (*pf_chr_open)(FM_XENTRY_T *e) = nullptr;
    int32_t (*pf_chr_close)(FM_XENTRY_T *e) = nullptr;
    const FM_XENT_OPS_T *pt_blk_ops = nullptr;
    const FM_XENT_OPS_T *pt_chr_ops = nullptr;
};
DevHooks &dev_hooks();
int32_t dev_open(FM_XENTRY_T *e);
void dev_close(FM_XENTRY_T *e);

// Same underlying file (device and inode numbers, or rootfs node)?
bool same_file(FM_XENTRY_T *a, FM_XENTRY_T *b);
bool linux_same_file(FM_XENTRY_T *a, FM_XENTRY_T *b);

// Calls through what a user of an entry holds (key: an open handle's, or
// the entry's own for a user without handle, as the copy). The Linux back
// end holds a system descriptor per key, opened when the handle opens: its
// information comes from that descriptor and its changes go through it, so
// they concern the file the handle opened even when another file took its
// name since. Elsewhere they are the entry's get_info and set_info slots.
// The entry is locked by the caller.
int32_t held_open(FM_XENTRY_T *e, FM_KEY_T key);
// Lets go of what held_open took, for an open that fails after it.
void held_close(FM_XENTRY_T *e, FM_KEY_T key);
int32_t held_get_info(FM_XENTRY_T *e, FM_KEY_T key, FM_FILE_INFO_T *info);
int32_t held_set_info(FM_XENTRY_T *e, FM_KEY_T key, const FM_SET_INFO_T *info);
int32_t linux_hold(FM_XENTRY_T *e, FM_KEY_T key);
// Whether the volume at path gives a closed file or folder a new number
// once the kernel forgets it (FAT and exFAT do; false for a path that
// cannot be found, and off the Linux back end). There a number that
// changed since a file was closed says nothing of whether it is the same
// file; elsewhere a changed number means another file.
bool volume_renumbers(const char *ps_path);
// The same, of the Linux back end's volume whose root is root.
bool linux_renumbers(const FM_XENTRY_T *root);
// Whether a rename on the Linux back end's volume whose root is root may
// tear at a power cut (a FUSE driver, FAT, exFAT, NTFS), or replaces a name
// in one step (the kernel's rename on tmpfs or ext4).
bool linux_tears_renames(const FM_XENTRY_T *root);
int32_t linux_get_info_by_key(FM_XENTRY_T *e, FM_KEY_T key, FM_FILE_INFO_T *info);
int32_t linux_set_info_by_key(FM_XENTRY_T *e, FM_KEY_T key, const FM_SET_INFO_T *info);
// A sync of what the key holds (the Linux back end: its descriptor; elsewhere
// the entry's sync slot): 0 or the failure, the data may not be on the volume.
int32_t held_sync(FM_XENTRY_T *e, FM_KEY_T key);
int32_t linux_sync_by_key(FM_XENTRY_T *e, FM_KEY_T key);
bool rootfs_same_file(FM_XENTRY_T *a, FM_XENTRY_T *b);
// What the Linux back end's volume says of a cached entry (locked, with its
// parent) found for a name: FMR_OK it holds the entry's file or folder
// under that name (ps_asked null: the entry's own name; else a spelling
// that differs from the entry's in letter case, which the volume takes for
// the same name); FMR_NO_ENTRY the entry's name holds nothing of its kind
// now (another program removed or replaced it); FMR_EXIST the spelling is
// another name of the volume's (or none).
int32_t linux_check_cached(FM_XENTRY_T *e, const char *ps_asked);
// While one lives on a thread, the Linux back end keeps the volume's answer
// of the last look at a name (the check of a cached entry by its own name,
// or the look-up that made a new entry), and the information the same call
// asks next of that very path (the same volume and the same names) is
// filled from it: the information by name costs the look-up's one look at
// the volume, not two. The answer serves once, and only inside the scope
// (one public call).
class CheckedStatScope {
public:
    CheckedStatScope();
    ~CheckedStatScope();
    CheckedStatScope(const CheckedStatScope &) = delete;
    CheckedStatScope &operator=(const CheckedStatScope &) = delete;

private:
    bool b_outer_;
};
// The cache forgets an entry whose name the volume no longer holds (caller
// holds the entry locked): one nobody references goes stale and is freed;
// one held open, or a folder with entries cached below it (its handles, and
// those of files below, keep working on what they opened), is only no
// longer found by name.
void xentry_drop_name(FM_XENTRY_T *e);
// An entry the library has just deleted from its volume. A folder the cache
// still knows entries below (a file held open there, which another program
// moved out before the folder was deleted) is only no longer found by name,
// as xentry_drop_name leaves it: the held file keeps its one entry, and its
// locks, wherever the volume holds it now. Anything else goes stale.
void xentry_gone(FM_XENTRY_T *e);
// The memory root's folder e (held locked) is a mount point from now on,
// or with b_inside every folder made in it from now on is one: nothing is
// made in or moved into a mount point while no volume is mounted on it.
// Nothing for an entry of another tree.
void rootfs_mark_mount_point(FM_XENTRY_T *e, bool b_inside);
// The entry (locked by the caller) is found under the parent and name from
// now on: another program renamed its file or moved a folder above it, and
// a look-up met it there. False when another entry has that name, the
// parent lies below the entry, or no memory is left for the name.
bool xentry_adopt_name(FM_XENTRY_T *e, FM_XENTRY_T *pt_parent, const char *ps_name);
// The entry that holds open the very file or folder a fresh entry of the
// Linux back end was just made for (the same device and number on the same
// mount), not locked; null when none does. Such an entry is its file's
// whatever name it was opened under: its locks and "is it open" answers
// stay the file's.
FM_XENTRY_T *linux_held_twin(const FM_XENTRY_T *fresh);
// The same, checked again on the entry e, locked by the caller.
bool linux_is_twin(const FM_XENTRY_T *e, const FM_XENTRY_T *fresh);
// Device word of a device node of the root file system: device type in the
// low 16 bits, minor in the high ones; 0 for any other entry.
uint32_t rootfs_node_word(const FM_XENTRY_T *e);
// Linux back end: the real path of an entry (empty on failure).
const FM_XENT_OPS_T *rootfs_xent_ops();

}  // namespace tvmw::fm

#define FM_DBG(...) (void)x_dbg_stmt(__VA_ARGS__)

#endif
