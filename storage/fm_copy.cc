// File copy, on the caller's thread or on a thread of its own.
//
// The set-up (both lookups, the file that receives the copy) and the
// complete copy's taking of the target's name run in the turn of their
// volumes (TwoPathTurn), each volume's steps in its own turn only;
// in between the copy keeps its entries by reference and locks each only
// around one slot call, so copies and renames running in opposite
// directions never wait for each other.
#include <cstdio>
#include <cstring>
#include <string>

#include "storage/fm_internal.h"
#include "x_thread.h"

namespace tvmw::fm {

struct FmCopyReq {
    HANDLE_T h_src_dir = NULL_HANDLE;
    char *ps_src = nullptr;
    HANDLE_T h_dst_dir = NULL_HANDLE;
    char *ps_dst = nullptr;
    FM_COPY_NFY_FCT_T pf_nfy = nullptr;
    void *pv_tag = nullptr;
    HANDLE_T h_copy = NULL_HANDLE;
    std::atomic<uint8_t> ui1_abort{0};
};

void copy_req_free(void *pv_req) {
    auto *r = static_cast<FmCopyReq *>(pv_req);
    x_mem_free(r->ps_src);
    x_mem_free(r->ps_dst);
    r->~FmCopyReq();
    x_mem_free(r);
}

namespace {

constexpr uint32_t kStep = 0x20000;
constexpr int kTempNames = 100;  // side names tried beside a target

// Calls a slot of an entry with the entry locked for that call only.
template <typename F>
int32_t locked_call(FM_XENTRY_T *e, F fn) {
    XentLock lock;
    int32_t rc = lock.take(e);
    if (rc != FMR_OK) return rc;
    return fn();
}

// Deletes the entry the copy holds by its one reference, held: the
// reference goes with the locks still held, just before the volume's
// delete, as for any delete (a volume keeps a file someone references, and
// one that keeps it in memory would keep it for good), and comes back when
// the delete fails. With a check, only when it holds (asked with both
// locks taken).
template <typename Check>
int32_t delete_entry(FM_XENTRY_T *parent, XentRef *held, Check check) {
    FM_XENTRY_T *e = held->get();
    if (e == nullptr) return FMR_NO_ENTRY;
    if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_delete == nullptr) return FMR_CROSS_FS;
    XentLock pl, el;
    if (parent != nullptr && pl.take(parent) != FMR_OK) return FMR_NO_ENTRY;
    if (el.take(e) != FMR_OK) return FMR_NO_ENTRY;
    if (!check()) return FMR_NO_ENTRY;
    if (refs_of(e) > 1) return FMR_BUSY;  // only the copy's own reference
    held->release();
    FM_DELETE_ARG_T arg{parent, e};
    int32_t rc = e->pt_xent_ops->pf_delete(&arg);
    if (rc == FMR_OK) {
        mark_stale_and_reclaim(e, FM_XENTRY_FLAG_DELETED);
    } else {
        held->take(e);
    }
    return rc;
}

// The copy goes to a side name beside the target's and takes the target's
// name only once it is complete, so a stop, a failure or a volume going
// away never leaves a partial file under the name. Where a rename may tear
// (see take_name), a file it replaces is moved aside first and deleted
// once the copy has the name: a volume whose rename removes the old name
// before it writes the new one (exFAT's driver) then never holds both
// files without a name between them. Only on a volume that cannot rename
// is a new target written under its name.
constexpr size_t kSideKeep = 200;
struct Setup {
    XentRef src, dst, dst_parent;
    XentRef old;              // an existing target the copy replaces
    std::string name;         // the target's name
    std::string made_name;    // the name dst was made under (its side name, or the target's)
    std::string aside_name;   // the name the replaced file was moved to
    size_t keep = kSideKeep;  // the cut of the target's name its side names take on this volume
    uint32_t made_id = 0;     // the volume's number for the file made (its inode), read while held open
    bool have_id = false;     // made_id was read
    bool side = false;        // dst has a side name
    bool named = false;       // the volume holds the copy under the target's name
    uint64_t size = 0;
    std::string src_name, src_dir, dst_dir;
};

// The two kinds of side name: the copy's own file (".~cp<k>") and the file
// it replaces, moved aside (".~bk<k>", as long, so that one cut fits both).
enum class Side { kCopy, kOld };

// The side name of try k: the target's name cut to at most keep bytes at a
// character's start (a volume that checks UTF-8 takes it), then the kind's
// suffix and k. With the first cut, kSideKeep, it fits a volume of 255-byte
// names whatever the target's name; a volume of shorter names gets shorter
// cuts.
void side_name(const std::string &name, size_t keep, Side kind, int k, char *out) {
    size_t n = name.size() < keep ? name.size() : keep;
    while (n > 0 && n < name.size() && (static_cast<uint8_t>(name[n]) & 0xC0) == 0x80) --n;
    std::snprintf(out, FM_NAME_BUF_LEN, "%.*s.~%s%d", static_cast<int>(n), name.c_str(),
                  kind == Side::kCopy ? "cp" : "bk", k);
}

// A side name the volume cannot make a file under: another file of that
// name, or a name the volume answers with an error of its own (a cut may
// leave one answering so for good). The next side name is tried; a full
// volume, a folder gone or a volume that refuses every new file ends the
// copy.
bool steps_over(int32_t rc) {
    return rc == FMR_EXIST || rc == FMR_DEVICE_ERROR || rc == FMR_CORE || rc == FMR_IS_DIR || rc == FMR_BUSY;
}

// Makes the file that receives the copy in the locked parent: under a free
// side name (one in use, a file a cut left behind, or one the volume cannot
// make, is stepped over; a name too long for the volume is cut shorter, and
// *keep says the cut the volume took), or under the name itself.
int32_t make_target(FM_XENTRY_T *parent, const Setup &s, char *n2, FM_XENTRY_T **out, size_t *keep_out) {
    size_t &keep = *keep_out;
    for (int k = 0;; ++k) {
        if (s.side) {
            side_name(s.name, keep, Side::kCopy, k, n2);
            SemaGuard guard(state().h_cache_sema);
            if (hash_find(parent, n2) != nullptr) {
                if (k < kTempNames) continue;
                return FMR_EXIST;
            }
        }
        FM_CREATE_ARG_T make{parent, n2, FM_MODE_TYPE_FILE | 0666, 0, 0, nullptr};
        int32_t rc = parent->pt_xent_ops->pf_make_entry(&make);
        if (rc == FMR_NAME_TOO_LONG && s.side && keep > 0) {
            keep = (keep < s.name.size() ? keep : s.name.size()) / 2;
            --k;  // the same try, shorter
            continue;
        }
        if (s.side && k < kTempNames && steps_over(rc)) continue;
        if (rc != FMR_OK) return rc;
        *out = make.pt_new_xent;
        return FMR_OK;
    }
}

// Side files a copy cut short leaves beside its target: its own file (part
// of the copy, or all of it, synced), and the replaced file moved aside
// (whole). Later copies step over them while they stay; a copy clears them
// once the target's name holds a whole file, and frees the room they take
// before it writes where that is sound (see clear_before_copy).

// The entry of side name k of the kind in the locked parent, found as the
// walk finds a name (the volume asked), locked: FMR_OK; FMR_NO_ENTRY where
// the volume holds no such name; or the volume's answer for the name.
int32_t side_entry(FM_XENTRY_T *parent, const Setup &s, Side kind, int k, char *buf, FM_XENTRY_T **out) {
    side_name(s.name, s.keep, kind, k, buf);
    return child_locked(parent, buf, out);
}

// How many side names of the kind may hold left-overs: those up to the
// first the volume says is free. Copies take the lowest free side name and
// left-overs go from the highest down, so a cut leaves the lowest ones.
int count_sides(FM_XENTRY_T *parent, const Setup &s, Side kind, char *buf) {
    for (int k = 0; k <= kTempNames; ++k) {
        FM_XENTRY_T *e = nullptr;
        const int32_t rc = side_entry(parent, s, kind, k, buf, &e);
        if (rc == FMR_OK) (void)fm_xentry_unlock(e);  // held by us
        if (rc == FMR_NO_ENTRY) return k;
    }
    return kTempNames + 1;
}

// Whether a and b may be one file: the library's same-file check, and
// "may" wherever the volume cannot say what either is.
bool maybe_same(FM_XENTRY_T *a, FM_XENTRY_T *b) {
    if (a == nullptr || b == nullptr) return false;
    if (a == b) return true;
    for (FM_XENTRY_T *e : {a, b}) {
        if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_get_info == nullptr) return true;
        FM_FILE_INFO_T info{};
        FM_FILE_INFO_ARG_T arg{e->pt_parent, e, &info};
        if (e->pt_xent_ops->pf_get_info(&arg) != FMR_OK) return true;
    }
    return same_file(a, b);
}

// Deletes the left-overs of the kind in the locked parent, from the highest
// side name down: each a regular file nobody holds (no handle open on it, no
// running copy's), that is neither the file under the target's name (a
// rename a cut left half done holds one file under both, and the delete of
// either name would free it), nor the source, nor one keep_it keeps. Best
// effort: one that cannot go stays for the next copy.
//
// Side names carry the whole target's name only where it was not cut: a
// cut one is shared by every name of the same first bytes, and its files
// may be the only whole ones of another target's copy (its old file aside,
// its copy beside its empty name). Those are stepped over, never cleared.
template <typename Keep>
void clear_sides(FM_XENTRY_T *parent, const Setup &s, Side kind, FM_XENTRY_T *target, Keep keep_it) {
    if (s.name.size() > s.keep) return;
    NameBuf buf;
    if (buf.get() == nullptr) return;
    for (int k = count_sides(parent, s, kind, buf.get()) - 1; k >= 0; --k) {
        FM_XENTRY_T *e = nullptr;
        if (side_entry(parent, s, kind, k, buf.get(), &e) != FMR_OK) continue;
        XentLock el;
        el.adopt(e);
        if (!is_file(e) || refs_of(e) > 0 || (flags_of(e) & (FM_XENTRY_FLAG_MOUNTED | FM_XENTRY_FLAG_DELETE_PENDING)))
            continue;
        if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_delete == nullptr) continue;
        if (maybe_same(e, target) || maybe_same(e, s.src.get()) || keep_it(e)) continue;
        FM_DELETE_ARG_T arg{parent, e};
        if (e->pt_xent_ops->pf_delete(&arg) == FMR_OK) mark_stale_and_reclaim(e, FM_XENTRY_FLAG_DELETED);
    }
}

// Left-overs cleared before the copy writes, so that the room they take is
// free for it: beside a file under the target's name (target), every one,
// that file being whole; with the name empty, the copies' files beside a
// replaced file moved aside (whole, it keeps its name), never one that is
// that file under a second name. With the name empty and no file aside
// nothing goes: a copy's file may be the only whole one.
void clear_before_copy(FM_XENTRY_T *parent, const Setup &s, FM_XENTRY_T *target) {
    if (target != nullptr) {
        clear_sides(parent, s, Side::kCopy, target, [](FM_XENTRY_T *) { return false; });
        clear_sides(parent, s, Side::kOld, target, [](FM_XENTRY_T *) { return false; });
        return;
    }
    NameBuf buf;
    if (buf.get() == nullptr) return;
    const int olds = count_sides(parent, s, Side::kOld, buf.get());
    if (olds == 0) return;
    clear_sides(parent, s, Side::kCopy, nullptr, [&](FM_XENTRY_T *e) {
        for (int k = 0; k < olds; ++k) {
            FM_XENTRY_T *old = nullptr;
            const int32_t rc = side_entry(parent, s, Side::kOld, k, buf.get(), &old);
            if (rc == FMR_NO_ENTRY) continue;
            if (rc != FMR_OK) return true;  // cannot tell: kept
            XentLock ol;
            ol.adopt(old);
            if (maybe_same(e, old)) return true;
        }
        return false;
    });
}

// The source: found, asked its size and held by reference.
int32_t set_up_source(FmCopyReq *r, FM_DIR_LABEL_T *ls, const TwoPathTurn &turn, Setup *s, char *n1) {
    {
        LookupLocks a;
        int32_t rc = lookup_locked(ls, r->ps_src, FM_UFS_COPY, 0, n1, &a);
        if (rc != FMR_OK) return rc;
        if (!turn.covers(turn_key_of(a.r))) return kLookAgain;
        FM_XENTRY_T *e = a.r.pt_xent;
        if (e == nullptr) return FMR_NO_ENTRY;
        if (flags_of(e) & FM_XENTRY_FLAG_MOUNTED) return FMR_BUSY;
        if (is_dir(e)) return FMR_IS_DIR;
        if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_get_info == nullptr) return FMR_CROSS_FS;
        FM_FILE_INFO_T info{};
        FM_FILE_INFO_ARG_T arg{a.r.pt_prnt_xent, e, &info};
        rc = e->pt_xent_ops->pf_get_info(&arg);
        if (rc != FMR_OK) return rc;
        s->size = info.ui8_size;
        s->src.take(e);
        s->src_name = e->ps_name != nullptr ? e->ps_name : "";
        s->src_dir =
            a.r.pt_prnt_xent != nullptr && a.r.pt_prnt_xent->ps_name != nullptr ? a.r.pt_prnt_xent->ps_name : "";
    }
    return FMR_OK;
}

// The file that receives the copy, made beside (or in place of) the target.
int32_t set_up_target(FmCopyReq *r, FM_DIR_LABEL_T *ld, const TwoPathTurn &turn, Setup *s, char *n2) {
    LookupLocks b;
    int32_t rc = lookup_locked(ld, r->ps_dst, FM_UFS_CREATE, FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT, n2, &b);
    if (rc != FMR_OK) return rc;
    if (!turn.covers(turn_key_of(b.r))) return kLookAgain;
    FM_XENTRY_T *parent = b.r.pt_prnt_xent;
    if (parent == nullptr) return FMR_BUSY;
    if (FM_XENTRY_T *t = b.r.pt_xent; t != nullptr) {
        // The same file under another name (a case-blind volume, a hard
        // link) would be deleted before it is read.
        if (same_file(t, s->src.get())) return FMR_SAME_FILE;
        if (is_dir(t)) return FMR_IS_DIR;
        if (refs_of(t) > 0) return FMR_BUSY;
        if (r->pf_nfy == nullptr) return FMR_EXIST;
        // The name asked about is the one the copy replaces: a callback that
        // renames the file moves it out of the copy's way (the entry's name
        // then is no longer the target's).
        std::string asked = t->ps_name;
        FM_COPY_EXIST_T ex{asked.c_str(), 0};  // a rename in the callback may move the entry's name
        r->pf_nfy(r->h_copy, r->pv_tag, FM_COPY_COND_EXIST, &ex);
        if (ex.ui1_answer != 1) return FMR_EXIST;
        if (t->pt_xent_ops->pf_delete == nullptr || t->pt_xent_ops->pf_rename == nullptr ||
            parent->pt_xent_ops->pf_make_entry == nullptr) {
            return FMR_CROSS_FS;
        }
        s->old.take(t);
        s->name = asked;
        s->side = true;
    } else {
        s->name = n2;  // the walk's last component
        s->side = parent->pt_xent_ops != nullptr && parent->pt_xent_ops->pf_rename != nullptr;
    }
    if (parent->pt_xent_ops == nullptr || parent->pt_xent_ops->pf_make_entry == nullptr) return FMR_CROSS_FS;
    // The file under the target's name, when it still is (a callback may
    // have renamed it away).
    FM_XENTRY_T *under_name = s->old.get();
    if (under_name != nullptr && (is_stale(under_name) || under_name->pt_parent != parent ||
                                  under_name->ps_name == nullptr || s->name != under_name->ps_name)) {
        under_name = nullptr;
    }
    FM_XENTRY_T *made = nullptr;
    rc = make_target(parent, *s, n2, &made, &s->keep);
    bool cleared = false;
    if (rc == FMR_EXIST && s->side) {
        // Every side name taken: left-overs go where that is sound, and the
        // side names are tried again.
        clear_before_copy(parent, *s, under_name);
        cleared = true;
        rc = make_target(parent, *s, n2, &made, &s->keep);
    }
    if (rc == FMR_EXIST && s->side && s->old.get() == nullptr) {
        // Every side name is taken (files that cuts or a hostile volume left,
        // which may hold the only complete copy of a replaced file and so are
        // never removed): a new target is written under its name, as where
        // the volume cannot rename, rather than never copied to again.
        s->side = false;
        std::snprintf(n2, FM_NAME_BUF_LEN, "%s", s->name.c_str());
        rc = make_target(parent, *s, n2, &made, &s->keep);
    }
    if (rc != FMR_OK) return rc;
    if (fm_xentry_lock(made, 1) != FMR_OK) {
        FM_DELETE_ARG_T del{parent, made};
        if (made->pt_xent_ops != nullptr && made->pt_xent_ops->pf_delete != nullptr)
            (void)made->pt_xent_ops->pf_delete(&del);  // empty; the copy's answer is the lock's failure
        return FMR_CORE;
    }
    xentry_enter(made);
    s->made_name = n2;
    // The copy holds its file open from here to its end (the descriptor of
    // its steps, opened now): FAT and exFAT give a file a new number once
    // the kernel forgets it, which a closed file may be at any moment, so
    // the number is read, and compared, only while the file is held.
    FM_LSEEK_ARG_T seek{made, 0, FM_SEEK_BGN, 0, FM_KEY_OF_ENTRY(made)};
    if (made->pt_xent_ops->pf_get_info != nullptr && made->pt_xent_ops->pf_lseek != nullptr &&
        made->pt_xent_ops->pf_lseek(&seek) == FMR_OK) {
        FM_FILE_INFO_T info{};
        FM_FILE_INFO_ARG_T arg{parent, made, &info};
        s->have_id = made->pt_xent_ops->pf_get_info(&arg) == FMR_OK;
        s->made_id = info.ui4_inode;
    }
    s->dst.take(made);
    (void)fm_xentry_unlock(made);  // held by us
    s->dst_parent.take(parent);
    s->dst_dir = parent->ps_name != nullptr ? parent->ps_name : "";
    // The copy's own file is held by reference from here: never a left-over.
    if (s->side && !cleared) clear_before_copy(parent, *s, under_name);
    return FMR_OK;
}

// On one volume the source and the target are set up in one turn of it
// (the same file under two names is found so). Between two volumes each
// is set up in its own volume's turn, one after the other: the copy holds
// the source by reference from then on, as it does while it runs, and a
// stick that stops answering while the copy walks, asks or creates on it
// holds up only the two-path calls on that stick, never those on the
// other volume.
int32_t set_up(FmCopyReq *r, FM_DIR_LABEL_T *ls, FM_DIR_LABEL_T *ld, Setup *s, char *n1, char *n2) {
    for (int i = 0; i < kTurnTries; ++i) {
        const void *k1 = nullptr, *k2 = nullptr;
        int32_t rc = two_path_keys(ls, r->ps_src, FM_UFS_COPY, ld, r->ps_dst, n1, &k1, &k2);
        if (rc != FMR_OK) return rc;
        if (k1 == k2) {
            TwoPathTurn turn;
            if (rc = turn.take(k1, k2); rc != FMR_OK) return rc;
            rc = set_up_source(r, ls, turn, s, n1);
            if (rc == FMR_OK) rc = set_up_target(r, ld, turn, s, n2);
        } else {
            {
                TwoPathTurn turn;
                if (rc = turn.take(k1, k1); rc != FMR_OK) return rc;
                rc = set_up_source(r, ls, turn, s, n1);
            }
            if (rc == FMR_OK) {
                TwoPathTurn turn;
                if (rc = turn.take(k2, k2); rc != FMR_OK) return rc;
                rc = set_up_target(r, ld, turn, s, n2);
            }
        }
        if (rc != kLookAgain) return rc;
        s->src.release();
    }
    return FMR_BUSY;  // the paths kept moving between volumes
}

// Whether the file the copy writes is still its own: its entry in the
// folder it was made in, under the name it was made under, and (asked of
// the volume) the volume holding that same file under that name, not a
// file put there in its place behind the file manager's back. A file the
// user renamed or moved away is the user's from then on: the copy neither
// renames nor deletes it, nor writes to it again. The entry is locked by
// the caller.
enum class Ask { kCache, kVolume };
bool still_own(const Setup &s, Ask ask = Ask::kVolume) {
    FM_XENTRY_T *e = s.dst.get();
    if (e == nullptr || is_stale(e)) return false;
    if (e->pt_parent != s.dst_parent.get() || e->ps_name == nullptr || s.made_name != e->ps_name) return false;
    if (!s.have_id || ask == Ask::kCache) return true;
    FM_FILE_INFO_T info{};
    FM_FILE_INFO_ARG_T arg{e->pt_parent, e, &info};
    if (e->pt_xent_ops->pf_get_info(&arg) != FMR_OK) return false;
    return info.ui4_inode == s.made_id && (info.ui4_mode & FM_MODE_TYPE_MASK) == FM_MODE_TYPE_FILE;
}

// The same, taking the entry's lock for the question.
bool still_own_locked(const Setup &s, Ask ask) {
    return locked_call(s.dst.get(), [&]() { return still_own(s, ask) ? FMR_OK : FMR_NO_ENTRY; }) == FMR_OK;
}

int32_t rw_step(FM_XENTRY_T *e, bool write, uint8_t *buf, uint32_t count, uint64_t pos, HANDLE_T sema, uint32_t *done) {
    return locked_call(e, [&]() {
        auto slot = write ? e->pt_xent_ops->pf_write : e->pt_xent_ops->pf_read;
        FM_RW_REQ_T req{};
        req.pt_xent = e;
        req.pv_data = buf;
        req.ui4_count = count;
        req.ui8_offset = pos;
        req.ui2_flags = FM_RW_FLAG_SYNC;
        req.h_sync_sema = sema;
        req.ui4_kind = write ? FM_RW_KIND_WRITE : FM_RW_KIND_READ;
        req.t_key = FM_KEY_OF_ENTRY(e);
        int32_t rc = slot(&req);
        *done = req.ui4_done;
        return rc;
    });
}

// Writes all count bytes, the rest again after a write that took only part
// of them (as a write slot may); a write that takes nothing fails.
int32_t write_all(FM_XENTRY_T *e, uint8_t *buf, uint32_t count, uint64_t pos, HANDLE_T sema) {
    for (uint32_t put = 0; put < count;) {
        uint32_t took = 0;
        int32_t rc = rw_step(e, true, buf + put, count - put, pos + put, sema, &took);
        if (rc != FMR_OK) return rc;
        if (took == 0 || took > count - put) return FMR_CORE;
        put += took;
    }
    return FMR_OK;
}

// The copy's data written so far reach the volume, its file still held
// open (a volume without the slot writes at once).
int32_t sync_for_copy(FM_XENTRY_T *e) {
    return locked_call(e, [&]() { return e->pt_xent_ops->pf_sync != nullptr ? e->pt_xent_ops->pf_sync(e) : FMR_OK; });
}

// Closes what the copy's steps opened on the entry; answers what the close
// reports (a target whose data did not reach the volume).
int32_t close_for_copy(FM_XENTRY_T *e) {
    int32_t rc = locked_call(e, [&]() {
        if (e->pt_xent_ops->pf_close == nullptr) return FMR_OK;
        e->t_close_key = FM_KEY_OF_ENTRY(e);
        int32_t r = e->pt_xent_ops->pf_close(e);
        e->t_close_key = 0;
        return r;
    });
    return rc == FMR_NO_ENTRY || rc == FMR_INVAL ? FMR_OK : rc;  // a stale entry has nothing left to close
}

// Moves the file the copy replaces (the locked entry old, under the
// target's name in the locked parent) to the first side name of its kind
// the volume says is free (one taken, or one the volume answers an error
// for, is stepped over).
int32_t move_aside(FM_XENTRY_T *parent, FM_XENTRY_T *old, Setup *s, char *buf) {
    for (int k = 0; k <= kTempNames; ++k) {
        FM_XENTRY_T *e = nullptr;
        const int32_t found = side_entry(parent, *s, Side::kOld, k, buf, &e);
        if (found == FMR_OK) (void)fm_xentry_unlock(e);  // held by us
        if (found != FMR_NO_ENTRY) continue;
        {
            SemaGuard guard(state().h_cache_sema);
            if (hash_find(parent, buf) != nullptr) continue;
        }
        if (!xentry_reserve_name(old, std::strlen(buf))) return FMR_CORE;
        FM_RENAME_ARG_T arg{parent, old, parent, buf};
        const int32_t rc = old->pt_xent_ops->pf_rename(&arg);
        if (rc == FMR_EXIST) continue;  // made meanwhile behind the file manager's back
        if (rc != FMR_OK) return rc;
        s->aside_name = buf;
        return xentry_rename(old, parent, buf);  // the room was taken first
    }
    return FMR_EXIST;
}

// Whether a rename in the folder may tear at a power cut (the old name
// gone before the new one is written): on the Linux back end, what its
// volume's driver does; any other back end is taken for one that may.
bool renames_may_tear(FM_XENTRY_T *dir) {
    const FM_MOUNT_T *m = dir->pt_mount;
    if (m == nullptr || m->pt_root_xent == nullptr || m->pt_root_xent->pt_xent_ops != &t_linux_xent_ops) return true;
    return linux_tears_renames(m->pt_root_xent);
}

// The complete copy takes the target's name. Nothing is replaced or
// deleted before the name is found as the copy set it up: in the directory
// the copy was made in (a directory renamed, or made anew under the old
// path, or a volume unmounted fails the copy), and either free or holding
// the file the copy replaces (any other file there fails the copy as
// existing). A replaced file that was moved away meanwhile is left alone:
// only what the name still holds is replaced.
//
// Where the kernel's rename replaces a name in one step (tmpfs, ext4), the
// copy is renamed over the file it replaces: a cut leaves the old file or
// the new one under the name. Where a rename may tear (a FUSE driver, FAT,
// exFAT, NTFS), or the volume refuses a name it holds, the file replaced
// is moved aside ("<name>.~bk<k>"), the copy renamed to the free name, and
// the file aside deleted. A driver that removes a rename's old name before
// it writes the new one leaves, when the power goes inside one of them,
// the copy whole under its side name, or the old file whole aside: a whole
// file keeps a name at every step, and the next copy to the name clears
// what is left once it has the name. A cut between the two renames leaves
// the name empty, the old file aside and the copy beside it.
int32_t take_name(FM_DIR_LABEL_T *ld, const char *ps_dst, Setup *s, char *buf) {
    // The name is taken in the folder the copy was made in: its volume's
    // turn (the path leading elsewhere meanwhile fails below).
    TwoPathTurn turn;
    const void *key = turn_key(s->dst_parent.get());
    if (int32_t rc = turn.take(key, key); rc != FMR_OK) return rc;
    FM_XENTRY_T *parent = s->dst_parent.get();
    FM_XENTRY_T *dst = s->dst.get();
    LookupLocks b;
    int32_t rc = lookup_locked(ld, ps_dst, FM_UFS_CREATE, FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT, buf, &b);
    if (rc != FMR_OK) return rc;
    if (b.r.pt_prnt_xent != parent) return FMR_NO_ENTRY;
    XentLock el;
    if (el.take(dst) != FMR_OK) return FMR_NO_ENTRY;
    // The copy's file renamed or moved by the user (even to the target's
    // name) is the user's: nothing is renamed or replaced.
    if (!still_own(*s)) return FMR_NO_ENTRY;
    FM_XENTRY_T *old = b.r.pt_xent;
    if (old != nullptr && old != s->old.get()) return FMR_EXIST;  // made anew meanwhile
    if (old == nullptr) s->old.release();                         // moved away: not the copy's to replace
    if (old != nullptr && refs_of(old) > 1) return FMR_BUSY;      // opened meanwhile
    // The user deleted the copy's file meanwhile (a delete of an open file
    // waits for its last reference): it would go with the copy's, after
    // taking the name and replacing the old file. The copy ends here.
    if (flags_of(dst) & FM_XENTRY_FLAG_DELETE_PENDING) return FMR_NO_ENTRY;
    // The entry's room for the name is taken first: once the volume has
    // renamed, the cache must follow, or the answer would say failure with
    // the copy under the name and the entry still under its side name.
    if (!xentry_reserve_name(dst, s->name.size())) return FMR_CORE;
    FM_RENAME_ARG_T arg{parent, dst, parent, s->name.c_str()};
    if (old != nullptr && !renames_may_tear(parent)) {
        // The kernel's rename replaces the old file in one step: a cut
        // leaves the old file or the new one under the name.
        rc = dst->pt_xent_ops->pf_rename(&arg);
        if (rc == FMR_OK) {
            s->old.release();  // gone with the rename: its entry is never found again
            mark_stale_and_reclaim(old, FM_XENTRY_FLAG_DELETED);
            s->named = true;
            return xentry_rename(dst, parent, s->name.c_str());
        }
        if (rc != FMR_EXIST) return rc;  // refused a name it holds: moved aside below
    }
    if (old != nullptr) {
        NameBuf aside;
        if (aside.get() == nullptr) return FMR_CORE;
        rc = move_aside(parent, old, s, aside.get());
        if (rc != FMR_OK) return rc;
    }
    rc = dst->pt_xent_ops->pf_rename(&arg);
    if (rc != FMR_OK) {
        // The old file back under its name (best effort: a failure leaves it
        // aside, whole, where the next copy to the name finds it).
        if (old != nullptr && xentry_reserve_name(old, s->name.size())) {
            FM_RENAME_ARG_T back{parent, old, parent, s->name.c_str()};
            if (old->pt_xent_ops->pf_rename(&back) == FMR_OK) {
                (void)xentry_rename(old, parent, s->name.c_str());  // the room was taken
                s->aside_name.clear();
            }
        }
        return rc;
    }
    s->named = true;
    rc = xentry_rename(dst, parent, s->name.c_str());
    if (old != nullptr) {
        // The old file goes, as long as it is still aside (best effort: one
        // left is a left-over the next copy clears).
        const std::string aside = s->aside_name;
        (void)delete_entry(parent, &s->old, [old, &aside] {
            return !is_stale(old) && old->ps_name != nullptr && aside == old->ps_name;
        });
    }
    return rc;
}

// Left-overs of earlier copies cleared once the target's name holds the
// copy (dst, the entry the copy wrote): in the copy's folder, in its
// volume's turn, never the copy itself under a second name.
void clear_after_copy(FM_DIR_LABEL_T *ld, const char *ps_dst, Setup *s, char *buf) {
    TwoPathTurn turn;
    const void *key = turn_key(s->dst_parent.get());
    if (turn.take(key, key) != FMR_OK) return;
    LookupLocks b;
    if (lookup_locked(ld, ps_dst, FM_UFS_EXIST, FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT, buf, &b) != FMR_OK) return;
    FM_XENTRY_T *parent = s->dst_parent.get();
    if (b.r.pt_prnt_xent != parent || b.r.pt_xent != s->dst.get()) return;  // no longer the copy's
    clear_sides(parent, *s, Side::kCopy, b.r.pt_xent, [](FM_XENTRY_T *) { return false; });
    clear_sides(parent, *s, Side::kOld, b.r.pt_xent, [](FM_XENTRY_T *) { return false; });
}

// Room for a copy to an empty name that the volume refused (-24): the
// copies' files beside the name go, none being a file the name held (no
// old file aside: the name was empty when the copy began and is now), so
// that an earlier copy cut short on a nearly full stick never keeps every
// later one from its name. Whether any went (the write is then tried
// again).
bool clear_for_room(FM_DIR_LABEL_T *ld, const char *ps_dst, Setup *s, char *buf) {
    TwoPathTurn turn;
    const void *key = turn_key(s->dst_parent.get());
    if (turn.take(key, key) != FMR_OK) return false;
    LookupLocks b;
    if (lookup_locked(ld, ps_dst, FM_UFS_CREATE, FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT, buf, &b) != FMR_OK)
        return false;
    FM_XENTRY_T *parent = s->dst_parent.get();
    if (b.r.pt_prnt_xent != parent || b.r.pt_xent != nullptr) return false;
    NameBuf names;
    if (names.get() == nullptr || count_sides(parent, *s, Side::kOld, names.get()) != 0) return false;
    const int before = count_sides(parent, *s, Side::kCopy, names.get());
    clear_sides(parent, *s, Side::kCopy, nullptr, [](FM_XENTRY_T *) { return false; });
    return count_sides(parent, *s, Side::kCopy, names.get()) < before;
}

enum class Outcome { kDone, kAborted, kFailed };

// The step buffer and the semaphore of the copy's synchronous steps.
class StepTools {
public:
    StepTools() : buf_(static_cast<uint8_t *>(x_mem_alloc(kStep))) {
        if (buf_ != nullptr && x_sema_create(&sema_, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) {
            sema_ = NULL_HANDLE;
        }
    }
    ~StepTools() {
        if (sema_ != NULL_HANDLE) (void)x_sema_delete(sema_);  // ours, unused now
        x_mem_free(buf_);
    }
    StepTools(const StepTools &) = delete;
    StepTools &operator=(const StepTools &) = delete;
    bool ok() const { return buf_ != nullptr && sema_ != NULL_HANDLE; }
    uint8_t *buf() const { return buf_; }
    HANDLE_T sema() const { return sema_; }

private:
    uint8_t *buf_;
    HANDLE_T sema_ = NULL_HANDLE;
};

// The file that receives the copy is deleted unless the copy keeps it, and
// what the copy's steps opened is closed, however the copy ends: a
// failure, a stop, or a client's callback that ends the thread
// (pthread_exit) at a progress report. No partial file stays behind where
// it can be deleted; one the user renamed or moved is the user's and
// stays. The delete comes first, while the file is still held open: only
// then does the volume's number for it say whether the name holds it.
class CopyEnd {
public:
    explicit CopyEnd(Setup *s) : s_(s) {}
    ~CopyEnd() {
        if (!keep_)  // best effort: the copy's answer is its failure
            (void)delete_entry(s_->dst_parent.get(), &s_->dst, [this] { return still_own(*s_); });
        if (!closed_) (void)close();  // the copy's answer is decided already
    }
    CopyEnd(const CopyEnd &) = delete;
    CopyEnd &operator=(const CopyEnd &) = delete;
    // Closes both entries; answers the target's close.
    int32_t close() {
        closed_ = true;
        (void)close_for_copy(s_->src.get());  // read only: nothing to lose
        return close_for_copy(s_->dst.get());
    }
    void keep() { keep_ = true; }

private:
    Setup *s_;
    bool closed_ = false;
    bool keep_ = false;
};

int32_t run_copy(FmCopyReq *r, bool async) {
    LabelRef ls(r->h_src_dir);
    if (ls.rc() != FMR_OK) return ls.rc();
    LabelRef ld(r->h_dst_dir);
    if (ld.rc() != FMR_OK) return ld.rc();
    NameBuf n1, n2;
    if (n1.get() == nullptr || n2.get() == nullptr) return FMR_CORE;
    Setup s;
    int32_t rc = set_up(r, ls.get(), ld.get(), &s, n1.get(), n2.get());
    if (rc != FMR_OK) return rc;
    CopyEnd end(&s);
    FM_XENTRY_T *src = s.src.get();
    FM_XENTRY_T *dst = s.dst.get();
    Outcome out = Outcome::kDone;
    if (src->pt_xent_ops->pf_read == nullptr || dst->pt_xent_ops->pf_write == nullptr) {
        // Nothing can be transferred: an empty target is no copy.
        rc = FMR_CROSS_FS;
        out = Outcome::kFailed;
    } else {
        StepTools tools;
        if (!tools.ok()) {
            rc = FMR_CORE;
            out = Outcome::kFailed;
        } else {
            uint64_t pos = 0;
            bool room_cleared = false;
            for (;;) {
                if (async && r->ui1_abort.load() != 0) {
                    out = Outcome::kAborted;
                    break;
                }
                uint32_t got = 0;
                int32_t rrc = rw_step(src, false, tools.buf(), kStep, pos, tools.sema(), &got);
                bool last = false;
                if (rrc == FMR_EOF) {
                    if (got == 0) break;
                    last = true;
                } else if (rrc != FMR_OK) {
                    rc = rrc;
                    out = Outcome::kFailed;
                    break;
                }
                int32_t wrc = write_all(dst, tools.buf(), got, pos, tools.sema());
                if (wrc == FMR_NO_SPACE && s.side && s.old.get() == nullptr && !room_cleared) {
                    room_cleared = true;
                    if (clear_for_room(ld.get(), r->ps_dst, &s, n1.get()))
                        wrc = write_all(dst, tools.buf(), got, pos, tools.sema());
                }
                if (wrc != FMR_OK) {
                    rc = wrc;
                    out = Outcome::kFailed;
                    break;
                }
                pos += got;
                bool stop = false;
                if (r->pf_nfy != nullptr) {
                    FM_COPY_PRG_T prg{s.src_name.c_str(), s.src_dir.c_str(), s.dst_dir.c_str(), s.size, pos, 0};
                    r->pf_nfy(r->h_copy, r->pv_tag, FM_COPY_COND_PROGRESS, &prg);
                    stop = prg.ui1_answer == 1;
                }
                // The volume is asked after a progress report only (a
                // step's question of the volume would cost a copy without
                // callback a fifth of its speed); the end asks it always.
                if (!still_own_locked(s, r->pf_nfy != nullptr ? Ask::kVolume : Ask::kCache)) {
                    // Renamed, moved or replaced (by the callback, or by
                    // another thread): not written to again, whether or
                    // not the callback asked to stop.
                    rc = FMR_NO_ENTRY;
                    out = Outcome::kFailed;
                    break;
                }
                if (stop) {
                    out = Outcome::kAborted;
                    break;
                }
                if (last) break;
            }
        }
        // The data reach the volume before the copy takes the target's
        // name, the file still held (what it is asked is asked of it).
        int32_t syncrc = out == Outcome::kDone ? sync_for_copy(dst) : FMR_OK;
        if (syncrc != FMR_OK) {
            rc = syncrc;
            out = Outcome::kFailed;
        }
        if (out == Outcome::kDone && !s.side &&
            ((flags_of(dst) & FM_XENTRY_FLAG_DELETE_PENDING) || !still_own_locked(s, Ask::kVolume))) {
            // A target written under its name that the user deleted
            // meanwhile goes with the copy's reference, one the user moved
            // is the user's: no copy is under the name.
            rc = FMR_NO_ENTRY;
            out = Outcome::kFailed;
        }
    }
    if (out == Outcome::kDone && s.side) {
        rc = take_name(ld.get(), r->ps_dst, &s, n1.get());
        // Once the copy has its name on the volume, the complete copy stays.
        if (rc != FMR_OK && s.named) {
            end.keep();
            return rc;
        }
        if (rc != FMR_OK) out = Outcome::kFailed;
    }
    if (out == Outcome::kDone) {
        // The close's answer is the target's data reaching the volume (where
        // no sync came before): a copy written under its name goes with
        // its failure, one that has its name already stays, as above.
        const int32_t crc = end.close();
        if (crc != FMR_OK && s.side) {
            end.keep();
            return crc;
        }
        if (crc != FMR_OK) {
            rc = crc;
            out = Outcome::kFailed;
        }
    }
    if (out == Outcome::kDone) {
        end.keep();
        clear_after_copy(ld.get(), r->ps_dst, &s, n1.get());
    }
    if (out == Outcome::kAborted) return FMR_ABORTED;
    return out == Outcome::kDone ? FMR_OK : rc;
}

uint32_t fail_subcode(int32_t rc) {
    switch (rc) {
    case FMR_CROSS_FS: return FM_COPY_FAIL_CROSS_FS;
    case FMR_DEVICE_ERROR: return FM_COPY_FAIL_DEVICE;
    case FMR_EXIST: return FM_COPY_FAIL_EXIST;
    case FMR_NO_ENTRY: return FM_COPY_FAIL_NO_ENTRY;
    default: return FM_COPY_FAIL_OTHER;
    }
}

// Frees a finished copy's handle, and with it the request and its paths,
// under the copy semaphore (an abort never touches a freed request). A
// guard: a client's callback that ends the copy's thread (pthread_exit)
// still lets the handle go.
class CopyHandleEnd {
public:
    explicit CopyHandleEnd(HANDLE_T h) : h_(h) {}
    CopyHandleEnd(const CopyHandleEnd &) = delete;
    CopyHandleEnd &operator=(const CopyHandleEnd &) = delete;
    ~CopyHandleEnd() {
        SemaGuard guard(state().h_copy_sema);
        (void)handle_free(h_, 1);  // the copy's own handle: nothing else frees it
    }

private:
    HANDLE_T h_;
};

void copy_thread(void *pv_arg) {
    HANDLE_T h = *static_cast<HANDLE_T *>(pv_arg);
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    if (handle_get_type_obj(h, &type, &obj) != HR_OK || type != HT_FM_COPY || obj == nullptr) return;
    CopyHandleEnd end(h);
    auto *r = static_cast<FmCopyReq *>(obj);
    int32_t rc = run_copy(r, true);
    if (r->pf_nfy != nullptr) {
        if (rc == FMR_OK) {
            r->pf_nfy(h, r->pv_tag, FM_COPY_COND_DONE, nullptr);
        } else if (rc == FMR_ABORTED) {
            r->pf_nfy(h, r->pv_tag, FM_COPY_COND_ABORTED, nullptr);
        } else {
            r->pf_nfy(h, r->pv_tag, FM_COPY_COND_FAIL,
                      reinterpret_cast<void *>(static_cast<uintptr_t>(fail_subcode(rc))));
        }
    }
}

char *dup_str(const char *s) {
    size_t n = std::strlen(s) + 1;
    auto *p = static_cast<char *>(x_mem_alloc(n));
    if (p != nullptr) std::memcpy(p, s, n);
    return p;
}

}  // namespace
}  // namespace tvmw::fm

using namespace tvmw::fm;

extern "C" int32_t x_fm_copy_file(HANDLE_T h_src_dir, const char *ps_src, HANDLE_T h_dst_dir, const char *ps_dst,
                                  FM_COPY_NFY_FCT_T pf_nfy) {
    if (ps_src == nullptr || ps_dst == nullptr) return FMR_ARG;
    FmCopyReq r;
    r.h_src_dir = h_src_dir;
    r.ps_src = const_cast<char *>(ps_src);
    r.h_dst_dir = h_dst_dir;
    r.ps_dst = const_cast<char *>(ps_dst);
    r.pf_nfy = pf_nfy;
    return run_copy(&r, false);
}

namespace {

// One thread per copy. Thread names are unique, and a copy's thread keeps
// its name until it has exited (after its final report): a copy started
// meanwhile, or beside a running one, takes the next free numbered name.
int32_t start_copy_thread(HANDLE_T h) {
    HANDLE_T h_thread = NULL_HANDLE;
    int32_t r = x_thread_create(&h_thread, "ASYNC_FCOPY", 4096, 128, copy_thread, sizeof h, &h);
    for (int n = 2; r == OSR_EXIST && n <= 99; ++n) {
        char name[THREAD_NAME_LEN + 1];
        std::snprintf(name, sizeof name, "ASYNC_FCOPY_%d", n);
        r = x_thread_create(&h_thread, name, 4096, 128, copy_thread, sizeof h, &h);
    }
    return r;
}

}  // namespace

extern "C" int32_t x_fm_async_copy_file(HANDLE_T h_src_dir, const char *ps_src, HANDLE_T h_dst_dir, const char *ps_dst,
                                        FM_COPY_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_copy) {
    if (ps_src == nullptr || ps_dst == nullptr || ph_copy == nullptr) return FMR_ARG;
    void *mem = x_mem_alloc(sizeof(FmCopyReq));
    if (mem == nullptr) return FMR_CORE;
    auto *r = new (mem) FmCopyReq();
    r->h_src_dir = h_src_dir;
    r->h_dst_dir = h_dst_dir;
    r->pf_nfy = pf_nfy;
    r->pv_tag = pv_tag;
    r->ps_src = dup_str(ps_src);
    r->ps_dst = dup_str(ps_dst);
    if (r->ps_src == nullptr || r->ps_dst == nullptr) {
        copy_req_free(r);
        return FMR_CORE;
    }
    HANDLE_T h = NULL_HANDLE;
    if (handle_alloc(HT_FM_COPY, r, nullptr, fm_handle_free_fct, &h) != HR_OK) {
        copy_req_free(r);
        return FMR_CORE;
    }
    r->h_copy = h;
    if (start_copy_thread(h) != OSR_OK) {
        (void)handle_free(h, 1);  // frees the request
        return FMR_CORE;
    }
    // Only a started copy's handle: a freed one's value may name another
    // object at once. The copy's callbacks have it as their argument.
    *ph_copy = h;
    return FMR_OK;
}

extern "C" int32_t fm_abort_async_copy(HANDLE_T h_copy) {
    SemaGuard guard(state().h_copy_sema);
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    if (handle_get_type_obj(h_copy, &type, &obj) != HR_OK) return FMR_HANDLE;
    if (type != HT_FM_COPY || obj == nullptr) return FMR_INVAL;
    static_cast<FmCopyReq *>(obj)->ui1_abort.store(1);
    return FMR_OK;
}

extern "C" int32_t x_fm_copy_dir(HANDLE_T, const char *, HANDLE_T, const char *, FM_COPY_NFY_FCT_T) {
    return FMR_NOT_IMPLEMENTED;
}

extern "C" int32_t x_fm_async_copy_dir(HANDLE_T, const char *, HANDLE_T, const char *, FM_COPY_NFY_FCT_T, void *,
                                       HANDLE_T *) {
    return FMR_NOT_IMPLEMENTED;
}
