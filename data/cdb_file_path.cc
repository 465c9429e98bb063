// Saving databases to a path so that a power cut at any moment leaves the
// old file or the new one: unchanged databases cost no write; otherwise the
// objects go into "<path>.tmp", which is closed (synced), the old file
// deleted and the new one renamed into its place. Opening takes "<path>"
// when every object in it checks, else a complete "<path>.tmp" (a cut
// between the delete and the rename). Saves to one path take turns.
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
#include "storage/fm_lib.h"
#include "x_fm.h"
#include "x_fm_ufs.h"
#include "x_rwl.h"
#include "util/never_destroyed.h"
#include "x_util.h"

namespace tvmw::db::file {
namespace {

constexpr char kTmpSuffix[] = ".tmp";
// The deflate level of the helper's files (see the top of this file).
constexpr uint8_t kPathLevel = 2;

// "<path>.tmp" in a heap block.
char *tmp_path(const char *ps_path) {
    const size_t n = std::strlen(ps_path);
    auto *p = static_cast<char *>(x_mem_alloc(n + sizeof kTmpSuffix));
    if (p != nullptr) {
        std::memcpy(p, ps_path, n);
        std::memcpy(p + n, kTmpSuffix, sizeof kTmpSuffix);
    }
    return p;
}

struct TmpPath {
    char *p;
    ~TmpPath() { x_mem_free(p); }
};

// Saves to one path, and opens of it, take turns: two saves at once would
// share "<path>.tmp" and delete and rename each other's files. A path is
// known by a hash of its last name, case folded: every way of naming one
// file (another folder label, "./", a volume that folds case) ends in that
// name. Files that share a name, or a hash, merely wait for each other. A
// thread with the turn waits for nothing but the file system (the
// databases' read holds are taken before it): one that asks for another
// turn while it holds one (a save's converter saving, or opening a saved
// file) would wait for itself, or for a thread that waits for it, and is
// busy instead.
class PathTurn {
public:
    explicit PathTurn(const char *ps_path) : key_(key_of(ps_path)) {
        if (t_held > 0) {
            busy_ = true;
            return;
        }
        std::unique_lock<std::mutex> lock(mtx());
        cv().wait(lock, [this] { return find(key_) == nullptr && find(kFree) != nullptr; });
        *find(kFree) = key_;
        ++t_held;
    }
    ~PathTurn() {
        if (busy_) return;
        {
            std::lock_guard<std::mutex> lock(mtx());
            *find(key_) = kFree;
        }
        --t_held;
        cv().notify_all();
    }
    PathTurn(const PathTurn &) = delete;
    PathTurn &operator=(const PathTurn &) = delete;
    bool busy() const { return busy_; }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr size_t kSlots = 16;  // saves under way at once; more wait
    static std::mutex &mtx() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable &cv() {
        static util::NeverDestroyed<std::condition_variable> c;  // the exit may come while a save waits
        return *c;
    }
    // The slot holding the key, under mtx().
    static uint32_t *find(uint32_t ui4_key) {
        static uint32_t keys[kSlots];
        for (uint32_t &k : keys) {
            if (k == ui4_key) return &k;
        }
        return nullptr;
    }
    // FNV-1a over the last name, ASCII letters folded to lower case; never
    // kFree.
    static uint32_t key_of(const char *ps_path) {
        const char *name = std::strrchr(ps_path, '/');
        name = name != nullptr ? name + 1 : ps_path;
        uint32_t h = 2166136261u;
        for (const auto *p = reinterpret_cast<const uint8_t *>(name); *p != 0; ++p) {
            const uint8_t c = *p >= 'A' && *p <= 'Z' ? static_cast<uint8_t>(*p - 'A' + 'a') : *p;
            h = (h ^ c) * 16777619u;
        }
        return h != kFree ? h : 1;
    }
    static inline thread_local int t_held = 0;  // turns the calling thread holds
    uint32_t key_;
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
            (void)rwl_release_lock(h_busy);  // ours, just taken
        }
    }

private:
    void release(uint16_t ui2_n) {
        for (uint16_t i = 0; i < ui2_n; ++i) {
            (void)rwl_release_lock(objs_[i]->h_rwl);  // ours
            drop_read(objs_[i]->h_rwl);
        }
        held_ = 0;
    }
    std::unique_ptr<DbObj *[]> objs_;
    uint16_t count_ = 0;
    uint16_t held_ = 0;
};

// An open file, locked, closed with the scope.
class File {
public:
    File() = default;
    ~File() { close(); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    int32_t open(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_flags, uint32_t ui4_lock) {
        int32_t r = x_fm_open(h_dir, ps_path, ui4_flags, 0644, 0, &h_);
        if (r != FMR_OK) {
            h_ = NULL_HANDLE;
            return r;
        }
        r = x_fm_lock(h_, ui4_lock);
        if (r != FMR_OK) close();
        return r;
    }
    // The answer of the close (the Linux back end syncs there).
    int32_t close() {
        if (h_ == NULL_HANDLE) return FMR_OK;
        (void)x_fm_unlock(h_);  // ours; a close releases it in any case
        int32_t r = x_fm_close(h_);
        h_ = NULL_HANDLE;
        return r;
    }
    HANDLE_T h() const { return h_; }
    HANDLE_T release() {
        HANDLE_T h = h_;
        h_ = NULL_HANDLE;
        return h;
    }

private:
    HANDLE_T h_ = NULL_HANDLE;
};

bool read_exact(HANDLE_T h_file, uint8_t *p, uint32_t n) {
    uint32_t got = 0;
    return n == 0 || (x_fm_read(h_file, p, n, &got) == FMR_OK && got == n);
}

// One object of metadata version 5 to 7 at the position checks: magics,
// lengths and the CRC. false at anything else.
bool object_checks(HANDLE_T h_file, Bytes *meta, Bytes *spill) {
    uint8_t head[kHeaderLen];
    if (!read_exact(h_file, head, kHeaderLen)) return false;
    const uint32_t magic = get32(head);
    const uint8_t ver = head[4];
    const uint16_t len = get16(head + 5);
    if ((magic != kMagicA && magic != kMagicB) || ver < 5 || ver > kMetaVersion || len < 4) return false;
    uint32_t crc = x_crc32_gen(head, kHeaderLen, 0xFFFFFFFFu);
    if (!meta->resize_uninit(len) || !read_exact(h_file, meta->data(), len)) return false;
    crc = x_crc32_gen(meta->data(), len, crc);
    uint64_t left = get32(meta->data() + len - 4);
    // The data part and the trailer through one reader that stops at the
    // object's end.
    ObjReader rd(h_file, left + kTrailerLen);
    bool mem = false;
    const uint8_t *p = nullptr;
    if (left < kEngineNameLen || !rd.take(kEngineNameLen, &p, spill, &mem)) return false;
    left -= kEngineNameLen;
    while (left != 0) {
        uint8_t sect[kSectHeaderLen];
        if (left < kSectHeaderLen || !rd.take_to(sect, kSectHeaderLen, &mem)) return false;
        left -= kSectHeaderLen;
        const uint32_t s = get32(sect + 1);
        if (s > left || !rd.take(s, &p, spill, &mem)) return false;
        crc = x_crc32_gen(p, s, crc);
        left -= s;
    }
    uint8_t tail[kTrailerLen];
    return rd.take_to(tail, kTrailerLen, &mem) && x_crc32_gen(tail, 4, crc) == 0 && get32(tail + 4) == ~magic;
}

// Every object of the open file checks, up to its end, and there is one.
bool file_checks(HANDLE_T h_file) {
    FM_FILE_INFO_T info{};
    if (x_fm_get_info_by_handle(h_file, &info) != FMR_OK || info.ui8_size == 0) return false;
    Bytes meta;
    Bytes spill;
    uint64_t pos = 0;
    if (x_fm_lseek(h_file, 0, FM_SEEK_BGN, &pos) != FMR_OK) return false;
    while (pos < info.ui8_size) {
        if (!object_checks(h_file, &meta, &spill)) return false;
        if (x_fm_lseek(h_file, 0, FM_SEEK_CUR, &pos) != FMR_OK) return false;
    }
    return pos == info.ui8_size;
}

// The skip test over the whole file: every database unchanged, in order,
// and nothing behind the last one.
// The data parts built on the way are kept in pt_parts for the write.
bool all_unchanged(HANDLE_T h_dir, const char *ps_path, const DB_SAVE_ENTRY_T *pt_dbs, uint16_t ui2_count,
                   DataPart *pt_parts) {
    File f;
    if (f.open(h_dir, ps_path, FM_OPEN_READ, FM_LOCK_READ) != FMR_OK) return false;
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
        if (x_fm_lseek(f.h(), static_cast<int64_t>(stored), FM_SEEK_CUR, &pos) != FMR_OK) return false;
    }
    FM_FILE_INFO_T info{};
    uint64_t pos = 0;
    return x_fm_lseek(f.h(), 0, FM_SEEK_CUR, &pos) == FMR_OK && x_fm_get_info_by_handle(f.h(), &info) == FMR_OK &&
           pos == info.ui8_size;
}

// Whether ps_path names the regular file of that inode.
bool names_inode(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_inode) {
    FM_FILE_INFO_T info{};
    return x_fm_get_info_by_name(h_dir, ps_path, &info) == FMR_OK &&
           (info.ui4_mode & FM_MODE_TYPE_MASK) == FM_MODE_TYPE_FILE && info.ui4_inode == ui4_inode;
}

// The new file, open, as the save wrote it: its inode, and the name it has
// now (its folder may have moved meanwhile), or an empty name where the
// file manager cannot tell.
struct Written {
    uint32_t inode = 0;
    std::unique_ptr<char[]> now;
    bool take(HANDLE_T h_file) {
        FM_FILE_INFO_T info{};
        if (x_fm_get_info_by_handle(h_file, &info) != FMR_OK) return false;
        inode = info.ui4_inode;
        now.reset(new (std::nothrow) char[FM_MAX_PATH_LEN + 1]);
        if (now != nullptr && fm_path_by_handle(h_file, now.get(), FM_MAX_PATH_LEN + 1) != FMR_OK) now[0] = '\0';
        return true;
    }
    // Deletes the new file where its folder took it, while that name is
    // still it; one the user gave another name is theirs now.
    void drop(const char *ps_tmp) const {
        const char *mine = std::strrchr(ps_tmp, '/');
        const char *theirs = now != nullptr ? std::strrchr(now.get(), '/') : nullptr;
        if (theirs != nullptr && std::strcmp(theirs + 1, mine != nullptr ? mine + 1 : ps_tmp) == 0 &&
            names_inode(NULL_HANDLE, now.get(), inode)) {
            (void)x_fm_delete_file(NULL_HANDLE, now.get());  // open: goes at its close; may stay
        }
    }
};

// A cut between the delete and the rename left only the new file, as
// "<path>.tmp": it takes its place before a new save overwrites it.
int32_t recover(HANDLE_T h_dir, const char *ps_path, const char *ps_tmp) {
    FM_FILE_INFO_T info{};
    if (x_fm_get_info_by_name(h_dir, ps_path, &info) != FMR_NO_ENTRY) return DBR_OK;
    bool ok = false;
    {
        File f;
        ok = f.open(h_dir, ps_tmp, FM_OPEN_READ, FM_LOCK_READ) == FMR_OK && file_checks(f.h());
    }
    if (!ok) return DBR_OK;
    return x_fm_rename(h_dir, ps_tmp, h_dir, ps_path) == FMR_OK ? DBR_OK : DBR_FILE_WRITE;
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
    file::TmpPath tmp{file::tmp_path(ps_path)};
    if (tmp.p == nullptr) return DBR_OUT_OF_MEMORY;
    file::SaveHolds holds;
    int32_t rc = holds.take(pt_dbs, ui2_count);
    if (rc != DBR_OK) return rc;
    file::PathTurn turn(ps_path);
    if (turn.busy()) return DBR_WOULD_BLOCK;
    rc = file::recover(h_dir, ps_path, tmp.p);
    if (rc != DBR_OK) return rc;
    // A cold save measures every database for the skip test; the write takes
    // those bytes instead of compressing again.
    std::unique_ptr<file::DataPart[]> parts(new (std::nothrow) file::DataPart[ui2_count]());
    if (parts == nullptr) return DBR_OUT_OF_MEMORY;
    if (file::all_unchanged(h_dir, ps_path, pt_dbs, ui2_count, parts.get())) return DBR_OK;
    file::Written written;
    {
        file::File f;
        if (f.open(h_dir, tmp.p, FM_OPEN_CREATE | FM_OPEN_TRUNC | FM_OPEN_RDWR, FM_LOCK_WRITE) != FMR_OK) {
            return DBR_FILE_WRITE;
        }
        for (uint16_t i = 0; i < ui2_count && rc == DBR_OK; ++i) {
            ClientRef ref(pt_dbs[i].h_client);
            if (!ref.ok()) {
                rc = DBR_INV_HANDLE;
                break;
            }
            ReadLock lock(ref.obj());
            rc = lock.ok() ? file::write_object(ref.obj(), f.h(), pt_dbs[i].pf_union, pt_dbs[i].pf_common,
                                                file::kPathLevel, &parts[i])
                           : lock.code();
        }
        // The delete and the rename below go by name: "<path>.tmp" must still
        // be the file written, in the path's folder. A user who moved the
        // folder (and maybe made a new one, with a file of theirs at the
        // path), or deleted or moved the new file, meanwhile: the save fails,
        // touches nothing at the path, and the new file goes (at the close)
        // from where its folder took it. Its inode is compared while it is
        // open (a FAT volume numbers a file anew once out of the kernel's
        // cache).
        if (rc == DBR_OK && !written.take(f.h())) rc = DBR_FILE_WRITE;
        const bool here = rc == DBR_OK && file::names_inode(h_dir, tmp.p, written.inode);
        if (rc == DBR_OK && !here) written.drop(tmp.p);
        if (f.close() != FMR_OK && rc == DBR_OK) rc = DBR_FILE_WRITE;
        if (rc != DBR_OK) {
            (void)x_fm_delete_file(h_dir, tmp.p);  // a half-written new file is of no use; the old one stays
            return rc == DBR_INV_HANDLE ? rc : DBR_FILE_WRITE;
        }
        if (!here) return DBR_FILE_WRITE;
    }
    // A new file the user deleted while it was open went at the close.
    FM_FILE_INFO_T made{};
    if (x_fm_get_info_by_name(h_dir, tmp.p, &made) != FMR_OK) return DBR_FILE_WRITE;
    const int32_t del = x_fm_delete_file(h_dir, ps_path);
    if (del != FMR_OK && del != FMR_NO_ENTRY) return DBR_FILE_WRITE;
    return x_fm_rename(h_dir, tmp.p, h_dir, ps_path) == FMR_OK ? DBR_OK : DBR_FILE_WRITE;
}

extern "C" int32_t x_db_open_saved(HANDLE_T h_dir, const char *ps_path, HANDLE_T *ph_file) {
    if (ps_path == nullptr || ps_path[0] == '\0' || ph_file == nullptr) return DBR_INV_ARG;
    *ph_file = NULL_HANDLE;
    file::TmpPath tmp{file::tmp_path(ps_path)};
    if (tmp.p == nullptr) return DBR_OUT_OF_MEMORY;
    file::PathTurn turn(ps_path);  // not between a save's delete and its rename
    if (turn.busy()) return DBR_WOULD_BLOCK;
    for (const char *p : {ps_path, static_cast<const char *>(tmp.p)}) {
        file::File f;
        if (f.open(h_dir, p, FM_OPEN_READ, FM_LOCK_READ) != FMR_OK || !file::file_checks(f.h())) continue;
        uint64_t pos = 0;
        if (x_fm_lseek(f.h(), 0, FM_SEEK_BGN, &pos) != FMR_OK) continue;
        *ph_file = f.release();
        return DBR_OK;
    }
    return DBR_FILE_READ;
}
