// Saving databases to a path so that a power cut at any moment leaves the
// old file or the new one: unchanged databases cost no write; otherwise the
// objects and the seal that counts them go into a new file, "<path>.tmp"
// (or "<path>.tmp1".."<path>.tmp9": past every new file with its seal an
// earlier save left, where that name cannot be used), which is closed
// (synced); the old file moves aside to "<path>.tmp.old" (or,
// where a reader still holds that one, "<path>.tmp.old1" to
// "<path>.tmp.old9"), the new one is renamed into its place and the old one
// deleted. Each rename is answered by the file manager once its folder is
// synced, so a save that answers 0 survives a cut. Opening takes "<path>"
// when every object in it checks, else the newest new file with its seal (a
// cut between the move aside and the rename, or inside it), else, with the
// path missing, the newest whole old file moved aside (a cut inside the
// rename of a volume that removes the old name first). A cut inside a rename
// may leave neither name (exFAT's driver removes the old one first) or both
// on one file (ntfs-3g), so nothing whole is ever renamed but the new file
// in the normal order: a save finds the saved file where the open finds it
// and writes its new file beside it. Saves to one path take turns.
//
// The helper deflates at level 2 with memory level 6 (the zip engine;
// another engine keeps its own): at 10k records of 100 bytes its save takes
// a quarter of the time of level 9 for a file about 10 % larger, in 160 KB
// of deflate state instead of 256 KB; the format is unchanged (readers
// inflate any level).
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "data/cdb_file_fmt.h"
#include "data/cdb_file_saved.h"
#include "storage/fm_held.h"
#include "storage/fm_lib.h"
#include "storage/fm_turn_key.h"
#include "x_fm.h"
#include "x_fm_ufs.h"
#include "x_rwl.h"
#include "util/never_destroyed.h"
#include "x_util.h"

namespace tvmw::db::file {
namespace {

constexpr char kTmpSuffix[] = ".tmp";
constexpr char kOldSuffix[] = ".tmp.old";
// The deflate level of the helper's files (see the top of this file).
constexpr uint8_t kPathLevel = 2;

// "<path><suffix>" in a heap block.
template <size_t N>
char *side_path(const char *ps_path, const char (&suffix)[N]) {
    const size_t n = std::strlen(ps_path);
    auto *p = static_cast<char *>(x_mem_alloc(n + N));
    if (p != nullptr) {
        std::memcpy(p, ps_path, n);
        std::memcpy(p + n, suffix, N);
    }
    return p;
}

// 32-bit FNV-1a over a key's text; never 0.
uint32_t key_hash(const char *ps_key) {
    uint32_t h = 2166136261u;
    for (const auto *p = reinterpret_cast<const uint8_t *>(ps_key); *p != 0; ++p) h = (h ^ *p) * 16777619u;
    return h != 0 ? h : 1;
}

// The turn's key of the path (from h_dir): the path as the file manager
// walks it from the root, folded (every way of naming the file through the
// file manager: another folder label, "./", "..", a volume that folds
// case), and the folder as its volume knows it with the last name (a
// second mount point of the folder). Two files of one name in different
// folders or on different volumes never wait for each other: a save on a
// stick that stopped answering holds up no save elsewhere. The folder is
// asked of its volume before the save takes anything (on a stuck stick
// that wait holds nothing). Where the file manager cannot tell (no
// memory, a label no longer valid), the key is the last name alone, which
// every spelling ends in: files of that name merely wait for each other.
SaveTurnKey turn_key_of(HANDLE_T h_dir, const char *ps_path) {
    SaveTurnKey k;
    char *full = fm::path_from_root(h_dir, ps_path);
    const size_t n = full != nullptr ? std::strlen(full) + 2 + fm::kTurnKeyHead : 0;
    auto *name = full != nullptr ? static_cast<char *>(x_mem_alloc(2 * n)) : nullptr;
    if (name != nullptr && fm::turn_keys(full, name, name + n)) {
        k.ui4_name = key_hash(name);
        k.ui4_vol = name[n] != '\0' ? key_hash(name + n) : 0;
    } else {
        const char *last = std::strrchr(ps_path, '/');
        last = last != nullptr ? last + 1 : ps_path;
        char folded[FM_MAX_PATH_LEN + 1];
        size_t o = 0;
        for (const auto *p = reinterpret_cast<const uint8_t *>(last); *p != 0 && o < FM_MAX_PATH_LEN; ++p) {
            if (!fm::folded_away(*p)) folded[o++] = static_cast<char>(fm::fold_name_char(*p));
        }
        folded[o] = '\0';
        k.ui4_name = key_hash(folded);
    }
    x_mem_free(name);
    x_mem_free(full);
    return k;
}

// Saves to one path, and opens of it, take turns: two saves at once would
// share "<path>.tmp" and delete and rename each other's files. A path is
// known by its turn's key (turn_key_of); files whose keys meet by chance
// merely wait for each other. A thread with the turn waits for nothing but
// the file system of its own path and the write locks a persist hook asks
// for (the databases' read holds are taken before it): one that asks for
// another turn while it holds one (a save's converter saving, or opening a
// saved file) would wait for itself, or for a thread that waits for it,
// and is busy instead.
class PathTurn {
public:
    explicit PathTurn(const SaveTurnKey &key) : key_(key) {
        if (t_held > 0 || !wait_for(key_)) {
            busy_ = true;
            return;
        }
        ++t_held;
    }
    ~PathTurn() {
        if (busy_) return;
        {
            std::lock_guard<std::mutex> lock(mtx());
            PathTurn **pp = &head();
            while (*pp != this) pp = &(*pp)->pt_next_;
            *pp = pt_next_;
        }
        turn_taken(SaveTurnKey{});
        --t_held;
        cv().notify_all();
    }
    PathTurn(const PathTurn &) = delete;
    PathTurn &operator=(const PathTurn &) = delete;
    bool busy() const { return busy_; }

private:
    static std::mutex &mtx() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable &cv() {
        static util::NeverDestroyed<std::condition_variable> c;  // the exit may come while a save waits
        return *c;
    }
    // The turns held, each a working save's or open's own (on its stack):
    // as many saves as there are threads may be under way at once, so that
    // saves inside stuck sticks never keep a save elsewhere from its turn.
    static PathTurn *&head() {
        static PathTurn *h = nullptr;
        return h;
    }
    // Under mtx(): whether a held turn meets the key.
    static bool held(const SaveTurnKey &k) {
        for (const PathTurn *t = head(); t != nullptr; t = t->pt_next_) {
            if (t->key_.meets(k)) return true;
        }
        return false;
    }
    // Waits for the key's turn and takes it. A thread that waits for a turn
    // while it holds read locks counts as a waiter of the crossing check
    // (take_write_lock): when the turn's holder waits in a persist hook for
    // the write lock of a database this thread reads, this thread is busy
    // instead (false), and a holder that asks for such a write lock after
    // this thread began to wait is busy in its hook.
    bool wait_for(const SaveTurnKey &k) {
        CrossedWait cross(NULL_HANDLE, k);
        if (!cross.join()) return false;
        std::unique_lock<std::mutex> lock(mtx());
        cv().wait(lock, [&k] { return !held(k); });
        pt_next_ = head();
        head() = this;
        turn_taken(k);
        return true;
    }
    static inline thread_local int t_held = 0;  // turns the calling thread holds
    SaveTurnKey key_;
    PathTurn *pt_next_ = nullptr;  // the next turn held, under mtx()
    bool busy_ = false;
};

// A read hold on every database of a save for its whole length, taken
// before the path's turn. All or none: a database whose writer is at work
// is waited for with nothing held, and then all are tried again, so a save
// never holds one database while it waits for another.
class SaveHolds {
public:
    SaveHolds() = default;
    ~SaveHolds() {
        release(held_);
        for (uint16_t i = 0; i < count_; ++i) obj_drop(objs_[i]);
    }
    SaveHolds(const SaveHolds &) = delete;
    SaveHolds &operator=(const SaveHolds &) = delete;
    int32_t take(const DB_SAVE_ENTRY_T *pt_dbs, uint16_t ui2_count) {
        objs_.reset(new (std::nothrow) DbObj *[ui2_count]);
        if (objs_ == nullptr) return DBR_OUT_OF_MEMORY;
        for (; count_ < ui2_count; ++count_) {
            ClientRef ref(pt_dbs[count_].h_client);
            if (!ref.ok()) return DBR_INV_HANDLE;
            obj_hold(ref.obj());
            objs_[count_] = ref.obj();
        }
        // Each hold is noted as the thread's: a persist hook that asks for
        // the write lock of any database of the save answers at once.
        for (;;) {
            while (held_ < count_) {
                if (!note_read(objs_[held_]->h_rwl)) return DBR_OUT_OF_MEMORY;
                if (rwl_read_lock(objs_[held_]->h_rwl, RWL_OPTION_NOWAIT) != RWLR_OK) {
                    drop_read(objs_[held_]->h_rwl);
                    break;
                }
                ++held_;
            }
            if (held_ == count_) return DBR_OK;
            const HANDLE_T h_busy = objs_[held_]->h_rwl;
            release(held_);
            if (rwl_read_lock(h_busy, RWL_OPTION_WAIT) != RWLR_OK) return DBR_INV_HANDLE;
            (void)release_read(h_busy);  // ours, just taken
        }
    }

private:
    void release(uint16_t ui2_n) {
        for (uint16_t i = 0; i < ui2_n; ++i) {
            (void)release_read(objs_[i]->h_rwl);  // ours
            drop_read(objs_[i]->h_rwl);
        }
        held_ = 0;
    }
    std::unique_ptr<DbObj *[]> objs_;
    uint16_t count_ = 0;
    uint16_t held_ = 0;
};

// The skip test over the whole file: every database unchanged, in order,
// and behind the last one nothing (a file saved before the seal existed)
// or the seal that counts them.
// The data parts built on the way are kept in pt_parts for the write.
bool all_unchanged(HANDLE_T h_dir, const char *ps_path, const DB_SAVE_ENTRY_T *pt_dbs, uint16_t ui2_count,
                   DataPart *pt_parts) {
    File f;
    if (f.open(h_dir, ps_path, FM_OPEN_READ, FM_LOCK_READ) != FMR_OK) return false;
    SealSum sum;
    for (uint16_t i = 0; i < ui2_count; ++i) {
        ClientRef ref(pt_dbs[i].h_client);
        if (!ref.ok()) return false;
        ReadLock lock(ref.obj());
        if (!lock.ok()) return false;
        bool built = false;
        uint8_t need = 1;
        uint64_t stored = 0;
        if (need_saving(ref.obj(), f.h(), pt_dbs[i].pf_union, pt_dbs[i].pf_common, kPathLevel, &pt_parts[i], &built,
                        &need, &stored) != DBR_OK ||
            need != 0) {
            return false;
        }
        uint64_t pos = 0;
        uint32_t crc = 0;
        if (x_fm_lseek(f.h(), 0, FM_SEEK_CUR, &pos) != FMR_OK || !stored_crc(f.h(), pos + stored, &crc)) return false;
        sum.add(stored, crc);
    }
    return ends_with_seal(f.h(), sum);
}

using fm::HeldFile;

// The new file, held open for reading from its creation to the save's end,
// is deleted where the file manager knows it now (its folder may have moved
// through it), under the last name it was made with: one the user gave a
// name of their own is theirs. A move made outside the file manager is not
// known: the file then stays where it went.
void drop_new(const HeldFile &t_new, HANDLE_T h_dir, const char *ps_tmp) {
    if (t_new.named(h_dir, ps_tmp)) {
        (void)t_new.drop_at(h_dir, ps_tmp);  // may stay: the old file stays in force beside it
        return;
    }
    std::unique_ptr<char[]> now(new (std::nothrow) char[FM_MAX_PATH_LEN + 1]);
    if (now == nullptr || fm_path_by_handle(t_new.h(), now.get(), FM_MAX_PATH_LEN + 1) != FMR_OK) return;
    const char *mine = std::strrchr(ps_tmp, '/');
    const char *theirs = std::strrchr(now.get(), '/');
    if (theirs != nullptr && std::strcmp(theirs + 1, mine != nullptr ? mine + 1 : ps_tmp) == 0) {
        (void)t_new.drop_at(NULL_HANDLE, now.get());  // away from the path: never the saved file
    }
}

// The names an old file is moved aside to: "<path>.tmp.old", then with a
// digit where a reader still holds the ones before; and the names a new
// file is written under: "<path>.tmp", then with a digit where the one
// before cannot be used (it may hold the saved file, it is the path's file
// under a second name, or it answers an error for good).
constexpr int kOldNames = 10;
constexpr int kTmpNames = 10;

// Side names of a save: the new file, and the old one moved aside while the
// new one takes its name (old_name(k) for each k < kOldNames).
struct Sides {
    char *tmp;
    char *old;
    char *alt = nullptr;   // room for "<path>.tmp.old<k>"
    char *talt = nullptr;  // room for "<path>.tmp<k>"
    char *made = nullptr;  // the name this save's new file has
    int made_k = 0;        // its number (tmp_name(made_k))
    // A new file with its seal was kept beside a path that held no saved
    // file as the save began (or whether one was could not be told).
    bool kept_sealed = false;
    ~Sides() {
        x_mem_free(tmp);
        x_mem_free(old);
        x_mem_free(alt);
        x_mem_free(talt);
        x_mem_free(made);
    }
    bool ok() {
        if (old != nullptr && alt == nullptr) alt = static_cast<char *>(x_mem_alloc(std::strlen(old) + 2));
        if (tmp != nullptr && talt == nullptr) talt = static_cast<char *>(x_mem_alloc(std::strlen(tmp) + 2));
        if (tmp != nullptr && made == nullptr) made = static_cast<char *>(x_mem_alloc(std::strlen(tmp) + 2));
        return tmp != nullptr && old != nullptr && alt != nullptr && talt != nullptr && made != nullptr;
    }
    const char *old_name(int k) const { return numbered(old, alt, k); }
    const char *tmp_name(int k) const { return numbered(tmp, talt, k); }

private:
    static const char *numbered(const char *base, char *room, int k) {
        if (k == 0) return base;
        const size_t n = std::strlen(base);
        std::memcpy(room, base, n);
        room[n] = static_cast<char>('0' + k);
        room[n + 1] = '\0';
        return room;
    }
};

// Whether the side name is the path's file under a second name (a rename
// that a cut left half done holds one file under both): deleting it, or
// writing it, would lose the saved file. Where the file manager cannot
// tell, it is taken for the same.
bool same_as_path(HANDLE_T h_dir, const char *ps_path, const char *ps_side) {
    return fm::maybe_one_file(h_dir, ps_path, ps_side);
}

// Side files are ranked by their names, not by their times: a save writes
// its new file under a name past every one holding a new file with its
// seal (or one that cannot be read), and moves the old file aside past
// every old name in use, so the last name holding one holds the newest.
// Times cannot tell: two saves within one second (two on FAT, whose times
// have that step) carry the same, and the set's clock may be put back by
// the broadcast time between two saves.
// Where one could not be read (it may be the newest).
constexpr int kCannotTell = -2;

// The last of the names (count, name(k)) holding a file of a save's that
// is sealed (b_sealed), or whole or sealed; none: -1; kCannotTell where
// one past it could not be read, or with b_unknown_too that one's number
// (the name a new file goes past).
template <typename Name>
int last_saved(HANDLE_T h_dir, int i4_names, Name name, bool b_sealed, bool b_unknown_too) {
    for (int k = i4_names - 1; k >= 0; --k) {
        const char *p = name(k);
        FM_FILE_INFO_T info{};
        if (x_fm_get_info_by_name(h_dir, p, &info) != FMR_OK ||
            (info.ui4_mode & FM_MODE_TYPE_MASK) != FM_MODE_TYPE_FILE) {
            continue;  // nothing, or no file of a save's (a folder in the way)
        }
        const Saved v = probe_saved(h_dir, p);
        if (v == Saved::kUnknown) return b_unknown_too ? k : kCannotTell;
        if (v == Saved::kSealed || (!b_sealed && v == Saved::kWhole)) return k;
    }
    return -1;
}

// The newest whole old file moved aside: the saved file where a cut inside
// the last rename left the path and every new file without one.
int newest_old(HANDLE_T h_dir, const Sides &s) {
    return last_saved(
        h_dir, kOldNames, [&s](int k) { return s.old_name(k); }, false, false);
}

// The last name holding a new file with its seal (with b_unknown_too, or
// one that cannot be read).
int last_sealed(HANDLE_T h_dir, const Sides &s, bool b_unknown_too) {
    return last_saved(
        h_dir, kTmpNames, [&s](int k) { return s.tmp_name(k); }, true, b_unknown_too);
}

// The newest new file with its seal: the saved file where a cut came
// between moving the old file aside and the rename, or inside it.
int newest_new(HANDLE_T h_dir, const Sides &s) { return last_sealed(h_dir, s, false); }

// Whether this save's new file is the last with its seal (none past it),
// which x_db_open_saved takes where the path holds no saved file. A save
// that found every name past one in use wrote it below: then only once the
// ones past it are gone.
bool made_is_last(HANDLE_T h_dir, const Sides &s) { return last_sealed(h_dir, s, true) == s.made_k; }

// The name to move the old file aside to: the first that names nothing
// past every one in use (a reader may hold those, deleted at its close), so
// that the later name holds the later file (newest_old); where none past
// them is free, the first free one; -1 where all are in use.
int free_old(HANDLE_T h_dir, const Sides &s) {
    int last = -1;
    for (int k = kOldNames - 1; k >= 0 && last < 0; --k) {
        FM_FILE_INFO_T info{};
        if (x_fm_get_info_by_name(h_dir, s.old_name(k), &info) != FMR_NO_ENTRY) last = k;
    }
    if (last + 1 < kOldNames) return last + 1;
    for (int k = 0; k < kOldNames; ++k) {
        FM_FILE_INFO_T info{};
        if (x_fm_get_info_by_name(h_dir, s.old_name(k), &info) == FMR_NO_ENTRY) return k;
    }
    return -1;
}

// A left-over of a save that completed (a cut before its delete, or between
// its two renames): it goes once the path holds a saved file, unless it is
// that file under a second name. An old name is only taken for the
// library's while it holds what a save moves aside, a saved file; another
// program's file of that name (or a damaged one) stays, and a save then
// moves the old file aside to the next free name. A new file's name is the
// save's own.
void drop_left_over(HANDLE_T h_dir, const char *ps_path, const char *ps_side, bool b_any) {
    HeldFile side;
    if (side.open(h_dir, ps_side) != FMR_OK || same_as_path(h_dir, ps_path, ps_side)) return;
    const Saved s = b_any ? Saved::kWhole : check_saved(side.h());
    if (s == Saved::kWhole || s == Saved::kSealed) (void)side.drop_at(h_dir, ps_side);  // may stay until the next save
}

// Every new file with its seal but this save's goes (older than it): true
// when none is left.
bool drop_other_new(HANDLE_T h_dir, const Sides &s) {
    for (int k = 0; k < kTmpNames; ++k) {
        const char *p = s.tmp_name(k);
        if (std::strcmp(p, s.made) == 0) continue;
        // One the file manager cannot tell of (memory) may be one.
        FM_FILE_INFO_T info{};
        const int32_t there = x_fm_get_info_by_name(h_dir, p, &info);
        if (there == FMR_NO_ENTRY || (there == FMR_OK && (info.ui4_mode & FM_MODE_TYPE_MASK) != FM_MODE_TYPE_FILE)) {
            continue;
        }
        HeldFile other;
        const int32_t rc = other.open(h_dir, p);
        if (rc == FMR_NO_ENTRY) continue;
        const Saved v = rc == FMR_OK ? check_saved(other.h()) : Saved::kUnknown;
        if (v == Saved::kUnknown) return false;
        // The delete is carried out at the close, which answers it.
        if (v == Saved::kSealed && (!other.drop_at(h_dir, p) || other.close() != FMR_OK)) return false;
    }
    return true;
}

// Before a save writes: nothing whole is moved (a cut inside a rename may
// leave neither name, and the only whole file must keep one). Where the
// path holds a saved file, the left-overs of earlier saves go; otherwise
// the saved file stays where x_db_open_saved finds it ("<path>.tmp<k>" with
// its seal, or the old file moved aside), the new file takes another name,
// and the normal order puts it in place.
// *pb_saved: the path may hold a saved file (false: it holds none, or a
// damaged file, which x_db_open_saved passes over); *pb_whole: it does.
void recover(HANDLE_T h_dir, const char *ps_path, Sides &s, bool *pb_saved, bool *pb_whole) {
    const Saved p = probe_saved(h_dir, ps_path);
    *pb_saved = p != Saved::kMissing && p != Saved::kDamaged;
    *pb_whole = p == Saved::kWhole || p == Saved::kSealed;
    if (!*pb_whole) {
        // The newest new file with its seal is the saved one (the open takes
        // it); older ones go, so that failed saves never fill every name.
        const int k = newest_new(h_dir, s);
        s.kept_sealed = k != -1;
        if (k < 0) return;
        const char *keep = s.tmp_name(k);
        std::memmove(s.made, keep, std::strlen(keep) + 1);
        s.made_k = k;
        (void)drop_other_new(h_dir, s);  // may stay: the open still takes the newest
        return;
    }
    for (int k = 0; k < kOldNames; ++k) drop_left_over(h_dir, ps_path, s.old_name(k), false);
    for (int k = 0; k < kTmpNames; ++k) drop_left_over(h_dir, ps_path, s.tmp_name(k), true);
}

// A save that fails deletes its new file where it can still be found, and
// answers rc; but a new file whole with its seal (b_whole) at "<path>.tmp"
// while the path holds no saved file (b_saved false) is the only content
// there is: x_db_open_saved takes it, so it stays and the answer is 0.
// Deleting it could only lose it, and whether a delete went is not known
// when the save answers: a delete of a file that another handle holds open
// (another program's reader) is carried out at that handle's close, long
// after the name was seen still there. Where the file manager cannot tell
// whether the name still holds the new file, it is where the save made it.
int32_t give_up_new(HANDLE_T h_dir, const Sides &s, HeldFile *pt_new, bool b_whole, bool b_saved, int32_t rc) {
    const char *ps_tmp = s.made;
    FM_FILE_INFO_T info{};
    FM_FILE_INFO_T mine{};
    const int32_t there = x_fm_get_info_by_name(h_dir, ps_tmp, &info);
    const bool known = x_fm_get_info_by_handle(pt_new->h(), &mine) == FMR_OK;
    const bool moved = there == FMR_NO_ENTRY || (there == FMR_OK && known && !pt_new->named(h_dir, ps_tmp));
    // Only while no older new file with its seal may pass for it.
    if (!moved && b_whole && !b_saved && (!s.kept_sealed || made_is_last(h_dir, s) || drop_other_new(h_dir, s))) {
        return DBR_OK;
    }
    drop_new(*pt_new, h_dir, ps_tmp);
    return rc;
}

// Opens the first name past every one holding a new file with its seal (or
// one that cannot be read), from "<path>.tmp" on, that this save may write
// its new file under (where none past them may be, the first from
// "<path>.tmp" on), cut to nothing: one that names nothing, or a
// file of an earlier save that is neither the path's file under a second
// name nor (while the path holds no saved file) the saved file itself with
// its seal. A name that answers an error is stepped over. The name goes to
// s.made; *pt_new holds the file from its opening on.
int32_t open_new(HANDLE_T h_dir, const char *ps_path, Sides &s, bool b_path_whole, File *pt_f, HeldFile *pt_new) {
    const int from = last_sealed(h_dir, s, true) + 1;
    for (int i = 0; i < kTmpNames; ++i) {
        const int k = (from + i) % kTmpNames;
        const char *name = s.tmp_name(k);
        std::memcpy(s.made, name, std::strlen(name) + 1);
        s.made_k = k;
        // Looked at through reads first: a name kept costs no write.
        if (same_as_path(h_dir, ps_path, s.made)) continue;
        if (!b_path_whole) {
            const Saved v = probe_saved(h_dir, s.made);
            if (v == Saved::kSealed || v == Saved::kUnknown) continue;
        }
        if (pt_f->open(h_dir, s.made, FM_OPEN_CREATE | FM_OPEN_TRUNC | FM_OPEN_RDWR, FM_LOCK_WRITE) != FMR_OK) continue;
        // Another program that put a file at the name between the two opens
        // has it: the save leaves it alone.
        if (pt_new->open_same(h_dir, s.made, pt_f->h())) return DBR_OK;
        (void)pt_f->close();  // nothing written
        return DBR_FILE_WRITE;
    }
    return DBR_FILE_WRITE;
}

// Writes the databases into a new file (open_new) and its seal, and closes
// it (the Linux back end syncs there); *pt_new holds the file from its
// creation on. A failure deletes it where it can still be found, unless it
// is whole, with its seal, while the path holds no saved file (b_saved
// false): deleting it could only lose it, and x_db_open_saved takes it; the
// answer is still the failure (only the close can fail a sealed file: its
// sync).
int32_t write_new(HANDLE_T h_dir, const char *ps_path, Sides &s, const DB_SAVE_ENTRY_T *pt_dbs, uint16_t ui2_count,
                  DataPart *pt_parts, bool b_saved, bool b_path_whole, HeldFile *pt_new) {
    File f;
    if (open_new(h_dir, ps_path, s, b_path_whole, &f, pt_new) != DBR_OK) return DBR_FILE_WRITE;
    int32_t rc = DBR_OK;
    SealSum sum;
    for (uint16_t i = 0; i < ui2_count && rc == DBR_OK; ++i) {
        ClientRef ref(pt_dbs[i].h_client);
        if (!ref.ok()) {
            rc = DBR_INV_HANDLE;
            break;
        }
        uint64_t from = 0;
        uint64_t to = 0;
        uint32_t crc = 0;
        if (x_fm_lseek(f.h(), 0, FM_SEEK_CUR, &from) != FMR_OK) {
            rc = DBR_FILE_WRITE;
            break;
        }
        ReadLock lock(ref.obj());
        rc = lock.ok()
                 ? write_object(ref.obj(), f.h(), pt_dbs[i].pf_union, pt_dbs[i].pf_common, kPathLevel, &pt_parts[i])
                 : lock.code();
        if (rc == DBR_OK && (x_fm_lseek(f.h(), 0, FM_SEEK_CUR, &to) != FMR_OK || !stored_crc(f.h(), to, &crc))) {
            rc = DBR_FILE_WRITE;
        }
        if (rc == DBR_OK) sum.add(to - from, crc);
    }
    const bool sealed = rc == DBR_OK && write_seal(f.h(), sum);
    if (rc == DBR_OK && !sealed) rc = DBR_FILE_WRITE;
    if (f.close() != FMR_OK && rc == DBR_OK) rc = DBR_FILE_WRITE;
    if (rc == DBR_OK) return DBR_OK;
    // A whole file kept with no saved file at the path is what
    // x_db_open_saved takes, but its close (the sync) failed: whether its
    // bytes are on the stick is not known, and the answer says the failure.
    const int32_t answer = give_up_new(h_dir, s, pt_new, sealed, b_saved, rc == DBR_INV_HANDLE ? rc : DBR_FILE_WRITE);
    return answer == DBR_OK ? DBR_FILE_WRITE : answer;
}

// The whole new file takes the path: the old file moves aside to the first
// free of "<path>.tmp.old", "<path>.tmp.old1".. (a handle that reads it keeps
// reading it, and it goes at that handle's close, so the next save takes
// another name), the new one is renamed to the path, the old one
// deleted. Only while "<path>.tmp" still holds the new file in the path's
// folder: a user who moved the folder (and perhaps made a new one with a
// file of theirs at the path), or moved or deleted the new file, meanwhile
// gets DBR_FILE_WRITE, nothing at the path touched. The answer says which
// content the path (or, with the path missing, "<path>.tmp") holds.
int32_t put_in_place(HANDLE_T h_dir, const char *ps_path, const Sides &s, bool b_saved, HeldFile *pt_new) {
    const char *ps_tmp = s.made;
    if (!pt_new->named(h_dir, ps_tmp)) return give_up_new(h_dir, s, pt_new, true, b_saved, DBR_FILE_WRITE);
    HeldFile old;
    const int32_t held = old.open(h_dir, ps_path);
    const int k = old.held() ? free_old(h_dir, s) : 0;
    if ((held != FMR_OK && held != FMR_NO_ENTRY) || k < 0 ||
        (old.held() && x_fm_rename(h_dir, ps_path, h_dir, s.old_name(k)) != FMR_OK)) {
        return give_up_new(h_dir, s, pt_new, true, b_saved, DBR_FILE_WRITE);
    }
    if (x_fm_rename(h_dir, ps_tmp, h_dir, ps_path) != FMR_OK) {
        // The old file back, and the new one goes. Without the old one
        // back, the whole new file beside a path that names nothing is the
        // saved one (x_db_open_saved takes it, the next save renames it).
        if (old.held() && x_fm_rename(h_dir, s.old_name(k), h_dir, ps_path) == FMR_OK) {
            return give_up_new(h_dir, s, pt_new, true, true, DBR_FILE_WRITE);
        }
        // Where the file manager cannot even tell (memory), nothing was
        // seen at the path: the save left it empty.
        FM_FILE_INFO_T info{};
        if (x_fm_get_info_by_name(h_dir, ps_path, &info) == FMR_OK) return DBR_FILE_WRITE;
        // The new file is the saved one once no other sealed one ranks
        // past it: none is left where the path held a saved file as the
        // save began (its left-overs went then), and this one was written
        // past every one there was, unless every name past them was in use
        // (then once those are gone).
        return b_saved || made_is_last(h_dir, s) || drop_other_new(h_dir, s) ? DBR_OK : DBR_FILE_WRITE;
    }
    if (old.held()) (void)old.drop_at(h_dir, s.old_name(k));  // may stay until its reader closes
    return DBR_OK;
}
}  // namespace
}  // namespace tvmw::db::file

using namespace tvmw::db;

extern "C" int32_t x_db_save_to_path(HANDLE_T h_dir, const char *ps_path, const DB_SAVE_ENTRY_T *pt_dbs,
                                     uint16_t ui2_count) {
    if (ps_path == nullptr || ps_path[0] == '\0' || pt_dbs == nullptr || ui2_count == 0) return DBR_INV_ARG;
    for (uint16_t i = 0; i < ui2_count; ++i) {
        ClientRef ref(pt_dbs[i].h_client);
        if (!ref.ok()) return DBR_INV_HANDLE;
    }
    file::Sides sides{file::side_path(ps_path, file::kTmpSuffix), file::side_path(ps_path, file::kOldSuffix)};
    if (!sides.ok()) return DBR_OUT_OF_MEMORY;
    // Asked of the volume before anything is held.
    const SaveTurnKey key = file::turn_key_of(h_dir, ps_path);
    file::SaveHolds holds;
    int32_t rc = holds.take(pt_dbs, ui2_count);
    if (rc != DBR_OK) return rc;
    file::PathTurn turn(key);
    if (turn.busy()) return DBR_WOULD_BLOCK;
    bool saved = false;
    bool whole = false;
    file::recover(h_dir, ps_path, sides, &saved, &whole);
    // A cold save measures every database for the skip test; the write takes
    // those bytes instead of compressing again.
    std::unique_ptr<file::DataPart[]> parts(new (std::nothrow) file::DataPart[ui2_count]());
    if (parts == nullptr) return DBR_OUT_OF_MEMORY;
    if (file::all_unchanged(h_dir, ps_path, pt_dbs, ui2_count, parts.get())) return DBR_OK;
    tvmw::fm::HeldFile made;
    rc = file::write_new(h_dir, ps_path, sides, pt_dbs, ui2_count, parts.get(), saved, whole, &made);
    if (rc != DBR_OK) return rc;
    return file::put_in_place(h_dir, ps_path, sides, saved, &made);
}

extern "C" int32_t x_db_open_saved(HANDLE_T h_dir, const char *ps_path, HANDLE_T *ph_file) {
    if (ps_path == nullptr || ps_path[0] == '\0' || ph_file == nullptr) return DBR_INV_ARG;
    *ph_file = NULL_HANDLE;
    file::Sides sides{file::side_path(ps_path, file::kTmpSuffix), file::side_path(ps_path, file::kOldSuffix)};
    if (!sides.ok()) return DBR_OUT_OF_MEMORY;
    file::PathTurn turn(file::turn_key_of(h_dir, ps_path));  // not between a save's moves
    if (turn.busy()) return DBR_WOULD_BLOCK;
    // The path when it checks (with its seal, or a file saved before the
    // seal existed), else the newest new file with its seal: a save that
    // completed it and was cut before the rename, or inside it; with the
    // path missing too, the newest whole old file moved aside (the next save
    // puts a new file in place).
    FM_FILE_INFO_T info{};
    const bool missing = x_fm_get_info_by_name(h_dir, ps_path, &info) == FMR_NO_ENTRY;
    // One that cannot be read (a failing read, memory) may be the newest:
    // no older one is given in its place.
    for (int i = 0; i < 3; ++i) {
        const int k = i == 1 ? file::newest_new(h_dir, sides) : i == 2 && missing ? file::newest_old(h_dir, sides) : -1;
        if (k == file::kCannotTell) return DBR_FILE_READ;
        const char *p = i == 0 ? ps_path : k < 0 ? nullptr : i == 1 ? sides.tmp_name(k) : sides.old_name(k);
        if (p == nullptr) continue;
        HANDLE_T h = NULL_HANDLE;
        const file::Saved s = file::probe_saved(h_dir, p, &h);
        uint64_t pos = 0;
        if (s == file::Saved::kUnknown) return DBR_FILE_READ;
        if (h == NULL_HANDLE) continue;
        if ((i != 1 || s == file::Saved::kSealed) && x_fm_lseek(h, 0, FM_SEEK_BGN, &pos) == FMR_OK) {
            *ph_file = h;
            return DBR_OK;
        }
        (void)x_fm_close(h);  // opened for reading
    }
    return DBR_FILE_READ;
}
