// The default file access of the download manager: the table's seven
// functions over the file manager, every path taken from the root, and the
// rename and delete helpers the host may call.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <tuple>

#include "data/dlm/dlm_internal.h"
#include "storage/fm_lib.h"
#include "storage/fm_turn_key.h"
#include "util/never_destroyed.h"
#include "x_dbg.h"
#include "x_fm.h"
#include "x_fm_ufs.h"
#include "x_mem.h"

namespace {

// Files the manager writes are firmware images and lists: readable by all,
// writable by the owner only.
constexpr uint32_t kCreateMode = 0644;

struct OpenMode {
    uint32_t ui4_flags;
    uint8_t b_direct;
};

OpenMode open_mode(int32_t mode) {
    switch (mode) {
    case 1: return {FM_OPEN_WRITE | FM_OPEN_CREATE | FM_OPEN_TRUNC, 1};
    case 2: return {FM_OPEN_WRITE | FM_OPEN_CREATE | FM_OPEN_APPEND, 0};
    default: return {FM_OPEN_READ, 0};
    }
}

// A table handle is a file-manager handle widened to 64 bits; anything else
// (a negative value, or wider than a handle) names no file.
bool fm_handle(int64_t h, HANDLE_T *out) {
    if (h <= 0 || h > static_cast<int64_t>(UINT32_MAX)) return false;
    *out = static_cast<HANDLE_T>(h);
    return true;
}

}  // namespace

extern "C" {

int64_t dlm_fopen(const char *ps_path, int32_t i4_mode) {
    if (ps_path == nullptr) return -1;
    x_dbg_stmt("open File = %s\n", ps_path);
    const OpenMode m = open_mode(i4_mode);
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, ps_path, m.ui4_flags, kCreateMode, m.b_direct, &h);
    if (rc != FMR_OK) {
        x_dbg_stmt("Open %s error[%d]!\n", ps_path, static_cast<int>(rc));
        return -1;
    }
    return static_cast<int64_t>(h);
}

int32_t dlm_fclose(int64_t h_file) {
    HANDLE_T h = NULL_HANDLE;
    if (!fm_handle(h_file, &h) || x_fm_close(h) != FMR_OK) {
        x_dbg_stmt("Close file failed\n");
        return -1;
    }
    return 0;
}

int32_t dlm_fread(int64_t h_file, uint8_t *pui1_buf, uint32_t ui4_count) {
    HANDLE_T h = NULL_HANDLE;
    if (!fm_handle(h_file, &h) || pui1_buf == nullptr || ui4_count > static_cast<uint32_t>(INT32_MAX)) {
        x_dbg_stmt("Read data from file failed(%d)\n", static_cast<int>(FMR_ARG));
        return -1;
    }
    // The file manager refuses a count of 0; nothing to read is no failure.
    if (ui4_count == 0) return 0;
    uint32_t got = 0;
    int32_t rc = x_fm_read(h, pui1_buf, ui4_count, &got);
    // The end of the file is a read of 0 bytes, as the table's readers expect.
    if (rc == FMR_EOF) return 0;
    if (rc != FMR_OK || got > ui4_count) {
        x_dbg_stmt("Read data from file failed(%d)\n", static_cast<int>(rc));
        return -1;
    }
    return static_cast<int32_t>(got);
}

int32_t dlm_fwrite(int64_t h_file, const uint8_t *pui1_buf, uint32_t ui4_count) {
    HANDLE_T h = NULL_HANDLE;
    if (!fm_handle(h_file, &h) || pui1_buf == nullptr || ui4_count > static_cast<uint32_t>(INT32_MAX)) {
        x_dbg_stmt("Write data into file failed\n");
        return -1;
    }
    if (ui4_count == 0) return 0;
    uint32_t done = 0;
    // A short write is a failure: the caller's count is all or nothing.
    if (x_fm_write(h, pui1_buf, ui4_count, &done) != FMR_OK || done != ui4_count) {
        x_dbg_stmt("Write data into file failed\n");
        return -1;
    }
    return static_cast<int32_t>(ui4_count);
}

int32_t dlm_feof(int64_t h_file) {
    HANDLE_T h = NULL_HANDLE;
    uint8_t eof = 0;
    if (!fm_handle(h_file, &h) || x_fm_feof(h, &eof) != FMR_OK) {
        x_dbg_stmt("Error in x_fm_feof\n");
        return -1;
    }
    return eof != 0 ? 1 : 0;
}

uint64_t dlm_file_size(const char *ps_path) {
    if (ps_path == nullptr) return 0;
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, ps_path, FM_OPEN_READ, 0, 0, &h);
    if (rc != FMR_OK) {
        x_dbg_stmt("Open %s error[%d]!\n", ps_path, static_cast<int>(rc));
        return 0;
    }
    FM_FILE_INFO_T info{};
    rc = x_fm_get_info_by_handle(h, &info);
    (void)x_fm_close(h);  // opened for reading only: nothing is lost
    if (rc != FMR_OK) {
        x_dbg_stmt("Get information %s error[%d]!\n", ps_path, static_cast<int>(rc));
        return 0;
    }
    x_dbg_stmt("file %s size = %d\n", ps_path, static_cast<int>(info.ui8_size));
    return info.ui8_size;
}

int32_t dlm_fseek(int64_t h_file, int32_t i4_offset) {
    HANDLE_T h = NULL_HANDLE;
    uint64_t pos = 0;
    int32_t rc = FMR_HANDLE;
    if (fm_handle(h_file, &h)) rc = x_fm_lseek(h, i4_offset, FM_SEEK_CUR, &pos);
    if (rc != FMR_OK) {
        x_dbg_stmt("Seek file Error[%d].\n", static_cast<int>(rc));
        return -1;
    }
    return 0;
}

int32_t dlm_rename_file(const char *ps_from, const char *ps_to) {
    if (ps_from == nullptr || ps_to == nullptr) return -1;
    x_dbg_stmt("Rename %s to %s\n", ps_from, ps_to);
    int32_t rc = x_fm_rename(NULL_HANDLE, ps_from, NULL_HANDLE, ps_to);
    if (rc != FMR_OK) {
        x_dbg_stmt("Rename Error[%d].\n", static_cast<int>(rc));
        return -1;
    }
    return 0;
}

int32_t dlm_delete_file(const char *ps_path) {
    if (ps_path == nullptr) return -1;
    x_dbg_stmt("Remove File = %s\n", ps_path);
    int32_t rc = x_fm_delete_file(NULL_HANDLE, ps_path);
    if (rc != FMR_OK) {
        x_dbg_stmt("Deletion Error[%d].\n", static_cast<int>(rc));
        return -1;
    }
    return 0;
}

}  // extern "C"

namespace {
constexpr DLM_IO_FCT_TBL_T kDefaultIo = {dlm_fopen, dlm_fclose,    dlm_fread, dlm_fwrite,
                                         dlm_feof,  dlm_file_size, dlm_fseek};
}  // namespace

namespace tvmw::dlm {
namespace {

// The default table, also as a copy the host took (x_dlm_get_default_io).
bool over_file_manager(const DLM_IO_FCT_TBL_T *io) {
    const DLM_IO_FCT_TBL_T &d = kDefaultIo;
    return io == nullptr || (io->pf_fopen == d.pf_fopen && io->pf_fclose == d.pf_fclose && io->pf_fread == d.pf_fread &&
                             io->pf_fwrite == d.pf_fwrite && io->pf_feof == d.pf_feof &&
                             io->pf_file_size == d.pf_file_size && io->pf_fseek == d.pf_fseek);
}

// kLink: a link, a FIFO, a socket or a device node of a mounted volume,
// which the file manager shows without a type.
enum class Kind { kMissing, kFile, kDir, kDevice, kLink, kOther };

Kind kind_of(const char *ps_path) {
    FM_FILE_INFO_T info{};
    const int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, ps_path, &info);
    if (rc == FMR_NO_ENTRY) return Kind::kMissing;
    if (rc != FMR_OK) return Kind::kOther;
    switch (info.ui4_mode & FM_MODE_TYPE_MASK) {
    case FM_MODE_TYPE_FILE: return Kind::kFile;
    case FM_MODE_TYPE_DIR: return Kind::kDir;
    case FM_MODE_TYPE_CHR:
    case FM_MODE_TYPE_BLK: return Kind::kDevice;
    case 0: return Kind::kLink;
    default: return Kind::kOther;
    }
}

// Names longer than this are refused by the volumes the set mounts.
constexpr uint32_t kNameMax = 255;
constexpr char kPart[] = ".part";
constexpr char kNew[] = ".new";
// The old image's names, and a digit: no longer than kPart. A name no user
// gives a backup ("fw.bin.old" may be one), so that what the recovery
// takes and the clean-up deletes is only ever what an upload moved aside.
constexpr char kOld[] = "~old";
// "~" and sixteen hex digits of the whole last name, after a cut one: wide
// enough that two long names sharing their kept start do not share side
// files by chance.
constexpr size_t kMarkLen = 17;

// The file system information of the folder of ps_path (its first dir_len
// bytes; the root when 0).
int32_t fs_info_of_folder(const char *ps_path, size_t dir_len, FM_FS_INFO_T *fs) {
    char *dir = static_cast<char *>(x_mem_alloc(dir_len + 2));
    if (dir == nullptr) return FMR_CORE;
    if (dir_len == 0) {
        std::memcpy(dir, "/", 2);
    } else {
        std::memcpy(dir, ps_path, dir_len);
        dir[dir_len] = '\0';
    }
    const int32_t rc = x_fm_get_fs_info(NULL_HANDLE, dir, fs);
    x_mem_free(dir);
    return rc;
}

// The longest last name the folder of ps_path takes.
uint32_t name_limit(const char *ps_path, size_t dir_len) {
    FM_FS_INFO_T fs{};
    const int32_t rc = fs_info_of_folder(ps_path, dir_len, &fs);
    if (rc != FMR_OK || fs.ui2_max_name_len == 0 || fs.ui2_max_name_len > kNameMax) return kNameMax;
    return fs.ui2_max_name_len;
}

uint64_t name_mark(const char *name, size_t n) {
    uint64_t h = 14695981039346656037u;  // FNV-1a, 64 bits
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(name[i])) * 1099511628211u;
    return h;
}

}  // namespace

// The files being replaced, in a list.
struct PathTurn::Holder {
    Holder *next;
    uint64_t owner;  // the holding thread's serial
    char *key[2];    // the turn's keys (turn_key, file_key); the second may be empty
};

namespace {

struct Turns {
    std::mutex m;
    std::condition_variable cv;
    PathTurn::Holder *head = nullptr;
};
Turns &turns() {
    static util::NeverDestroyed<Turns> t;  // the exit may come while an upload waits for its turn
    return *t;
}

// A thread's serial, given at its first turn and never to another thread: a
// thread id may be handed to a new thread once the old one has ended.
uint64_t thread_serial() {
    static std::atomic<uint64_t> s_next{1};
    thread_local const uint64_t t_serial = s_next.fetch_add(1);
    return t_serial;
}
// The turns the calling thread holds (guarded by the turns' mutex).
thread_local int t_turns_held = 0;

}  // namespace

namespace {

// The key of a file itself, for its write in place, into out (room for
// fm::kTurnKeyHead + 2 bytes): its volume's type and size, the device the
// system mounted it from and its own inode, so that every hard link of it
// meets in one turn and a file of the same number on another volume of
// the same size (two tmpfs made alike) does not. Empty where the path names
// no file yet (a new one has no other name). False where the file manager
// failed to tell.
bool file_key(const char *ps_path, char *out) {
    out[0] = '\0';
    FM_FILE_INFO_T info{};
    const int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, ps_path, &info);
    if (rc == FMR_NO_ENTRY) return true;
    if (rc != FMR_OK) return false;
    const char *slash = std::strrchr(ps_path, '/');
    FM_FS_INFO_T fs{};
    if (fs_info_of_folder(ps_path, slash != nullptr ? static_cast<size_t>(slash - ps_path) : 0, &fs) != FMR_OK) {
        return false;
    }
    // "=" sets it apart from every key of a name, which holds a '/'.
    const int h =
        std::snprintf(out, fm::kTurnKeyHead + 1, "=%u:%llu:%u:%llu", static_cast<unsigned>(fs.ui4_fs_type),
                      static_cast<unsigned long long>(fs.ui8_total_blk), static_cast<unsigned>(info.ui4_inode),
                      static_cast<unsigned long long>(fm::system_device(ps_path)));
    return h > 0 && static_cast<size_t>(h) <= fm::kTurnKeyHead;
}

}  // namespace

namespace {

// Whether two holders share a key.
bool meet(const PathTurn::Holder *a, const PathTurn::Holder *b) {
    for (const char *x : a->key) {
        for (const char *y : b->key) {
            if (x[0] != '\0' && std::strcmp(x, y) == 0) return true;
        }
    }
    return false;
}

}  // namespace

PathTurn::PathTurn(const char *ps_path, By by) {
    if (ps_path == nullptr) return;
    const size_t n = std::strlen(ps_path) + 2 + fm::kTurnKeyHead;
    void *mem = x_mem_alloc(sizeof(Holder) + 2 * n);
    if (mem == nullptr) return;
    char *keys = static_cast<char *>(mem) + sizeof(Holder);
    auto *p = new (mem) Holder{nullptr, thread_serial(), {keys, keys + n}};
    p->key[1][0] = '\0';
    const bool known = by == kName ? fm::turn_keys(ps_path, p->key[0], p->key[1]) : file_key(ps_path, p->key[0]);
    if (!known || (by == kFile && p->key[0][0] == '\0')) {
        b_none_ = known;  // a new file: no turn to take
        p->~Holder();
        x_mem_free(mem);
        return;
    }
    Turns &t = turns();
    std::unique_lock<std::mutex> lock(t.m);
    for (;;) {
        Holder *h = t.head;
        while (h != nullptr && !meet(h, p)) h = h->next;
        if (h == nullptr) break;
        // This thread writes the file already, or would wait while holding
        // another file's turn (a cycle with a thread that waits for that
        // one): busy instead.
        if (h->owner == p->owner || t_turns_held > 0) {
            p->~Holder();
            x_mem_free(mem);
            b_busy_ = true;
            return;
        }
        t.cv.wait(lock);
    }
    p->next = t.head;
    t.head = p;
    ++t_turns_held;
    p_ = p;
}

PathTurn::~PathTurn() {
    if (p_ == nullptr) return;
    Turns &t = turns();
    {
        std::lock_guard<std::mutex> lock(t.m);
        Holder **at = &t.head;
        while (*at != p_) at = &(*at)->next;
        *at = p_->next;
        --t_turns_held;
    }
    t.cv.notify_all();
    p_->~Holder();
    x_mem_free(p_);
}

const DLM_IO_FCT_TBL_T *io_or_default(const DLM_IO_FCT_TBL_T *io) { return io != nullptr ? io : &kDefaultIo; }

bool is_device_node(const DLM_IO_FCT_TBL_T *io, const char *ps_path) {
    return ps_path != nullptr && over_file_manager(io) && kind_of(ps_path) == Kind::kDevice;
}

SidePaths::SidePaths(const DLM_IO_FCT_TBL_T *io, const char *ps_path) {
    if (ps_path == nullptr || !over_file_manager(io)) return;
    const Kind k = kind_of(ps_path);
    b_unknown_ = k == Kind::kOther;
    if (k != Kind::kFile && k != Kind::kMissing) return;
    b_fm_file_ = true;
    const size_t n = std::strlen(ps_path);
    const char *slash = std::strrchr(ps_path, '/');
    const size_t dir_len = slash != nullptr ? static_cast<size_t>(slash - ps_path) : 0;
    const size_t name_at = slash != nullptr ? dir_len + 1 : 0;
    const size_t name_len = n - name_at;
    const uint32_t limit = name_limit(ps_path, dir_len);
    // The last name as it is, or cut (at a character's start) to leave room
    // for the mark of the whole name and the longest suffix.
    size_t keep = name_len;
    bool mark = false;
    if (name_len + sizeof kPart - 1 > limit) {
        if (limit < sizeof kPart - 1 + kMarkLen + 1) return;
        keep = limit - (sizeof kPart - 1) - kMarkLen;
        while (keep > 0 && (static_cast<uint8_t>(ps_path[name_at + keep]) & 0xC0u) == 0x80u) --keep;
        if (keep == 0) return;
        mark = true;
    }
    const size_t base = name_at + keep + (mark ? kMarkLen : 0);
    if (base + sizeof kPart > FM_MAX_PATH_LEN) return;
    for (auto [pp, suffix, z] : {std::tuple<char **, const char *, size_t>{&ps_part_, kPart, sizeof kPart},
                                 {&ps_new_, kNew, sizeof kNew},
                                 {&ps_old_, kOld, sizeof kOld + 1}}) {
        *pp = static_cast<char *>(x_mem_alloc(base + z));
        if (*pp == nullptr) continue;
        std::memcpy(*pp, ps_path, name_at + keep);
        if (mark) {
            (void)std::snprintf(*pp + name_at + keep, kMarkLen + 1, "~%016llx",
                                static_cast<unsigned long long>(name_mark(ps_path + name_at, name_len)));
        }
        std::memcpy(*pp + base, suffix, std::strlen(suffix) + 1);
    }
    old_at_ = base + sizeof kOld - 1;
    b_oom_ = ps_part_ == nullptr || ps_new_ == nullptr || ps_old_ == nullptr;
    if (b_oom_) give_up();
}

const char *SidePaths::old(int k) const {
    if (ps_old_ == nullptr) return nullptr;
    ps_old_[old_at_] = k == 0 ? '\0' : static_cast<char>('0' + k);
    ps_old_[old_at_ + 1] = '\0';
    return ps_old_;
}

SidePaths::~SidePaths() { give_up(); }

void SidePaths::give_up() {
    x_mem_free(ps_part_);
    x_mem_free(ps_new_);
    x_mem_free(ps_old_);
    ps_part_ = nullptr;
    ps_new_ = nullptr;
    ps_old_ = nullptr;
}

namespace {

// Whether the side name is the path's file under a second name (a rename a
// cut left half done holds one file under both): deleting it, or writing it,
// would lose the image. Where the file manager cannot tell, it is taken for
// the same.
bool same_as_path(const char *ps_path, const char *ps_side) {
    return fm::maybe_one_file(NULL_HANDLE, ps_path, ps_side);
}

// Whether a side name holds a whole image of its own (a regular file, not
// the path's under a second name).
Whole whole_beside(const char *ps_side, const char *ps_path) {
    const Kind k = kind_of(ps_side);
    if (k == Kind::kOther) return Whole::kUnknown;
    if (k != Kind::kFile) return Whole::kNo;
    FM_FILE_INFO_T a{};
    FM_FILE_INFO_T b{};
    const int32_t rp = x_fm_get_info_by_name(NULL_HANDLE, ps_path, &a);
    const int32_t rs = x_fm_get_info_by_name(NULL_HANDLE, ps_side, &b);
    if (rs == FMR_NO_ENTRY) return Whole::kNo;
    if (rs != FMR_OK || (rp != FMR_OK && rp != FMR_NO_ENTRY)) return Whole::kUnknown;
    if (rp == FMR_OK && fm::same_file(a, b)) return Whole::kNo;
    return image_state(ps_side);
}

// The newest whole image moved aside (-1: none; -2: one could not be read):
// the last name that holds one. An old image moves aside past every name in
// use (aside_name), so the later name holds the later image; times cannot
// tell (two uploads within one second carry the same, and the set's clock
// may be put back by the broadcast time between two). One past it that
// cannot be read may be the newest.
int newest_old(const SidePaths &side, const char *ps_path) {
    for (int k = SidePaths::kOldNames - 1; k >= 0; --k) {
        const char *p = side.old(k);
        if (kind_of(p) != Kind::kFile) continue;
        const Whole w = whole_beside(p, ps_path);
        if (w == Whole::kUnknown) return -2;
        if (w == Whole::kYes) return k;
    }
    return -1;
}

// Copies the whole image at ps_from to the free name ps_to, synced and
// checked: false (ps_to deleted again) where it could not be.
bool copy_image(const char *ps_from, const char *ps_to) {
    HANDLE_T h_in = NULL_HANDLE;
    HANDLE_T h_out = NULL_HANDLE;
    if (x_fm_open(NULL_HANDLE, ps_from, FM_OPEN_READ, 0, 0, &h_in) != FMR_OK) return false;
    if (x_fm_open(NULL_HANDLE, ps_to, FM_OPEN_WRITE | FM_OPEN_CREATE | FM_OPEN_EXCLUDE, kCreateMode, 1, &h_out) !=
        FMR_OK) {
        (void)x_fm_close(h_in);  // opened for reading
        return false;
    }
    constexpr uint32_t kCopyChunk = 16 * kChunk;
    auto *buf = static_cast<uint8_t *>(x_mem_alloc(kCopyChunk));
    bool ok = buf != nullptr;
    for (;;) {
        uint32_t got = 0;
        uint32_t done = 0;
        if (!ok) break;
        const int32_t rc = x_fm_read(h_in, buf, kCopyChunk, &got);
        if (rc == FMR_EOF || (rc == FMR_OK && got == 0)) break;
        ok = rc == FMR_OK && x_fm_write(h_out, buf, got, &done) == FMR_OK && done == got;
    }
    x_mem_free(buf);
    ok = ok && x_fm_sync_file(h_out) == FMR_OK;
    (void)x_fm_close(h_in);                                 // opened for reading
    if (!ok) drop_own(ps_to, static_cast<int64_t>(h_out));  // ours, unfinished: goes at the close
    ok = x_fm_close(h_out) == FMR_OK && ok;
    return ok && image_whole(ps_to);
}

}  // namespace

bool finish_replace(const DLM_IO_FCT_TBL_T *io, const char *ps_path) {
    if (kind_of(ps_path) != Kind::kMissing) return true;
    SidePaths side(io, ps_path);
    return side.used() && settle_side(side, ps_path) == DLMR_OK && kind_of(ps_path) == Kind::kFile;
}

int32_t settle_side(const SidePaths &side, const char *ps_path, bool *pb_put) {
    if (pb_put != nullptr) *pb_put = false;
    const Kind k = kind_of(ps_path);
    if (k == Kind::kOther) return DLMR_OPEN_FAIL;  // unknown: nothing is touched
    const Kind n = kind_of(side.whole());
    const Kind p = kind_of(side.part());
    if (n == Kind::kOther || p == Kind::kOther) return DLMR_OPEN_FAIL;
    bool any_old = false;
    for (int i = 0; i < SidePaths::kOldNames && !any_old; ++i) any_old = kind_of(side.old(i)) != Kind::kMissing;
    // Nothing beside the path: nothing to settle (the common case costs no
    // read of the image).
    if (n == Kind::kMissing && p == Kind::kMissing && !any_old) return DLMR_OK;
    const Whole here = k == Kind::kFile ? image_state(ps_path) : Whole::kNo;
    if (here == Whole::kUnknown) return DLMR_OPEN_FAIL;  // may be whole: nothing is touched
    if (here == Whole::kYes) {
        // Old images a cut or a reader left aside go once the path holds a
        // whole one (one still open goes at its last close), never the
        // path's file under a second name; anything else of those names
        // stays.
        for (int i = 0; i < SidePaths::kOldNames; ++i) {
            if (whole_beside(side.old(i), ps_path) == Whole::kYes) (void)x_fm_delete_file(NULL_HANDLE, side.old(i));
        }
        return DLMR_OK;
    }
    if (k != Kind::kMissing && k != Kind::kFile) return DLMR_OK;  // a device or folder: the table's own
    // The path holds no whole image: the newest whole one beside it is the
    // image ("<path>.new" once whole, then a whole "<path>.part" an older cut
    // left alone, then the old image moved aside). It is never renamed: a
    // cut inside a rename may leave neither name, and it is the only whole
    // copy. A copy of it, synced and checked, takes the path's place through
    // the other side name; until that rename is answered the image keeps its
    // own name.
    // One that cannot be read may be the newest whole image: nothing is
    // touched.
    const char *from = nullptr;
    const Whole wn = whole_beside(side.whole(), ps_path);
    const Whole wp = wn == Whole::kYes ? Whole::kNo : whole_beside(side.part(), ps_path);
    if (wn == Whole::kUnknown || wp == Whole::kUnknown) return DLMR_OPEN_FAIL;
    if (wn == Whole::kYes) {
        from = side.whole();
    } else if (wp == Whole::kYes) {
        from = side.part();
    } else {
        const int aside = newest_old(side, ps_path);
        if (aside == -2) return DLMR_OPEN_FAIL;
        if (aside >= 0) from = side.old(aside);
    }
    if (from == nullptr) return DLMR_OK;  // nothing whole to keep: the upload writes anew
    const char *via = from == side.part() ? side.whole() : side.part();
    if (kind_of(via) != Kind::kMissing &&
        (same_as_path(ps_path, via) || x_fm_delete_file(NULL_HANDLE, via) != FMR_OK)) {
        return DLMR_OPEN_FAIL;  // neither whole: the image keeps its name
    }
    if (!copy_image(from, via)) return DLMR_OPEN_FAIL;
    // A path that holds no whole image makes room (renames never replace a
    // name); the whole image keeps its own name meanwhile.
    if ((k == Kind::kFile && x_fm_delete_file(NULL_HANDLE, ps_path) != FMR_OK) ||
        x_fm_rename(NULL_HANDLE, via, NULL_HANDLE, ps_path) != FMR_OK) {
        return DLMR_OPEN_FAIL;
    }
    // The path holds the copy now (the rename was answered with its folder
    // synced): the image it came from goes, unless a half rename made it
    // the path's file too.
    if (!same_as_path(ps_path, from)) (void)x_fm_delete_file(NULL_HANDLE, from);  // may stay: a left-over
    // So do the old images aside: the path holds the newest (their times
    // may be the same second as the copy's).
    for (int i = 0; i < SidePaths::kOldNames; ++i) {
        if (whole_beside(side.old(i), ps_path) == Whole::kYes) (void)x_fm_delete_file(NULL_HANDLE, side.old(i));
    }
    if (pb_put != nullptr) *pb_put = true;
    return DLMR_OK;
}

bool recover_path(const DLM_IO_FCT_TBL_T *io, const char *ps_path) {
    if (ps_path == nullptr || !over_file_manager(io)) return false;
    PathTurn turn(ps_path);
    return turn.ok() && finish_replace(io, ps_path);
}

bool settle_path(const DLM_IO_FCT_TBL_T *io, const char *ps_path) {
    if (ps_path == nullptr || !over_file_manager(io)) return false;
    PathTurn turn(ps_path);
    if (!turn.ok()) return false;
    SidePaths side(io, ps_path);
    bool put = false;
    return side.used() && settle_side(side, ps_path, &put) == DLMR_OK && put;
}

int32_t clear_side(SidePaths *side, const char *ps_path) {
    bool part_is_path = false;
    for (const char *p : {side->part(), side->whole()}) {
        int32_t rc = FMR_OK;
        switch (kind_of(p)) {
        case Kind::kMissing: continue;
        // The link itself goes, never what it points to. The path's file
        // under the side name (a rename a cut left half done) stays: its
        // delete would free the image. As "<path>.new" the upload puts its
        // image in place from "<path>.part" (replace_with_side); as
        // "<path>.part" the names swap, so the same holds. Under both, the
        // upload writes in place.
        case Kind::kFile:
            if (same_as_path(ps_path, p)) {
                if (p == side->whole() && part_is_path) return FMR_EXIST;
                part_is_path = p == side->part();
                continue;
            }
            rc = x_fm_delete_file(NULL_HANDLE, p);
            break;
        case Kind::kLink: rc = x_fm_delete_file(NULL_HANDLE, p); break;
        case Kind::kDir: rc = x_fm_delete_dir(NULL_HANDLE, p); break;
        case Kind::kDevice: return FMR_EXIST;  // a device entry of the root file system
        default: return FMR_CORE;              // unreadable: no reason to write in place
        }
        // A file still open elsewhere stays until its last close; a failure
        // of the file manager itself tells nothing of the name.
        if (rc == FMR_CORE) return rc;
        if (rc != FMR_OK && rc != FMR_NO_ENTRY) return FMR_EXIST;
    }
    if (part_is_path) side->swap_names();
    return FMR_OK;
}

int32_t open_side(const SidePaths &side, uint64_t size, int64_t *ph_file) {
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, side.part(), FM_OPEN_WRITE | FM_OPEN_CREATE | FM_OPEN_TRUNC | FM_OPEN_EXCLUDE,
                           kCreateMode, 1, &h);
    if (rc != FMR_OK) return rc;
    // The room for the new image beside the old one is taken before a byte
    // is written: where there is none the upload can still write in place.
    rc = fm_reserve_by_handle(h, size);
    if (rc == FMR_NO_SPACE) {
        drop_own(side.part(), static_cast<int64_t>(h));  // may stay; the next upload removes it
        (void)x_fm_close(h);                             // empty: nothing to lose
        return rc;
    }
    *ph_file = static_cast<int64_t>(h);
    return FMR_OK;
}

int32_t open_in_place(const char *ps_path, uint64_t size, int64_t *ph_file, uint64_t *pold_size) {
    FM_FILE_INFO_T info{};
    int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, ps_path, &info);
    if (rc != FMR_OK && rc != FMR_NO_ENTRY) return rc;
    const bool existed = rc == FMR_OK;
    const uint64_t old = existed ? info.ui8_size : 0;
    // A volume that tells its free room: the new image must fit in it and
    // the old image's blocks, or the old image is kept. A file grown
    // without writing may take no blocks yet (a sparse file), so growing it
    // below is not proof enough.
    const char *slash = std::strrchr(ps_path, '/');
    const size_t dir_len = slash != nullptr ? static_cast<size_t>(slash - ps_path) : 0;
    FM_FS_INFO_T fs{};
    if (fs_info_of_folder(ps_path, dir_len, &fs) == FMR_OK && fs.ui8_blk_size != 0 &&
        fs.ui4_fs_type != FM_TYPE_ROOTFS) {
        const uint64_t blk = fs.ui8_blk_size;
        const uint64_t room = fs.ui8_avail_blk * blk + (old + blk - 1) / blk * blk;
        if (room < (size + blk - 1) / blk * blk) return FMR_NO_SPACE;
    }
    HANDLE_T h = NULL_HANDLE;
    rc = x_fm_open(NULL_HANDLE, ps_path, FM_OPEN_WRITE | FM_OPEN_CREATE, kCreateMode, 1, &h);
    if (rc != FMR_OK) return rc;
    // The blocks are taken before a byte is written, with the old bytes
    // kept: a volume that keeps sparse files (tmpfs, ext4) would otherwise
    // run out of room midway, after the header had overwritten the old one.
    // That holds for the old file's own holes too (a copy that left its runs
    // of zeros unwritten), so its whole length is taken, never cut here.
    // The free count above may be a moment old, or rounded; this is not.
    rc = fm_reserve_by_handle(h, size > old ? size : old);
    if (rc != FMR_OK) {
        if (!existed) drop_own(ps_path, static_cast<int64_t>(h));  // made here, empty; may stay
        (void)x_fm_close(h);                                       // nothing written: nothing to lose
        return rc;
    }
    *ph_file = static_cast<int64_t>(h);
    *pold_size = old;
    return FMR_OK;
}

bool trim_file(int64_t h_file, uint64_t size) {
    HANDLE_T h = NULL_HANDLE;
    return fm_handle(h_file, &h) && x_fm_trunc_by_handle(h, size) == FMR_OK;
}

namespace {

// The volume's answer for an open file (the default table's handle).
bool info_of(int64_t h_file, FM_FILE_INFO_T *pt_info) {
    HANDLE_T h = NULL_HANDLE;
    return fm_handle(h_file, &h) && x_fm_get_info_by_handle(h, pt_info) == FMR_OK;
}

bool same_last_name(const char *ps_a, const char *ps_b) {
    const char *a = std::strrchr(ps_a, '/');
    const char *b = std::strrchr(ps_b, '/');
    return std::strcmp(a != nullptr ? a + 1 : ps_a, b != nullptr ? b + 1 : ps_b) == 0;
}

// A held file as a handle of the default table.
int64_t table_handle(const fm::HeldFile &t_file) { return static_cast<int64_t>(t_file.h()); }

}  // namespace

namespace {

// The name the old image moves aside to: the first free one past every
// name in use (a reader's, which goes at its close; one another program
// made), so that the later name holds the later image (newest_old); where
// none past them is free, the first free one (kOldNames: none is).
int aside_name(const SidePaths &side) {
    int last = -1;
    for (int k = SidePaths::kOldNames - 1; k >= 0 && last < 0; --k) {
        if (kind_of(side.old(k)) != Kind::kMissing) last = k;
    }
    if (last + 1 < SidePaths::kOldNames) return last + 1;
    int k = 0;
    while (k < SidePaths::kOldNames && kind_of(side.old(k)) != Kind::kMissing) ++k;
    return k;
}

}  // namespace

bool replace_with_side(const char *ps_path, const SidePaths &side, const fm::HeldFile &t_new) {
    // The old file moves aside rather than being deleted: one a reader
    // holds open goes at its last close, and meanwhile the path must not be
    // left to it. It is held while it moves, so that what goes at the end
    // is the file moved; it is opened before the new one takes a name that
    // a read would put in place.
    // Where "<path>.new" is the path's file under a second name (a rename a
    // cut left half done), it is never deleted nor renamed onto: the whole
    // side file takes the path from "<path>.part".
    const bool new_is_path = kind_of(side.whole()) == Kind::kFile && same_as_path(ps_path, side.whole());
    const char *ready = new_is_path ? side.part() : side.whole();
    fm::HeldFile old;
    const int32_t rc = old.open(NULL_HANDLE, ps_path);
    if ((rc != FMR_OK && rc != FMR_NO_ENTRY) || !names_file(side.part(), table_handle(t_new)) ||
        (!new_is_path && x_fm_rename(NULL_HANDLE, side.part(), NULL_HANDLE, side.whole()) != FMR_OK)) {
        drop_own(side.part(), table_handle(t_new));  // never put in place by a read
        return false;
    }
    const int k = aside_name(side);
    if (old.held() &&
        (k == SidePaths::kOldNames || x_fm_rename(NULL_HANDLE, ps_path, NULL_HANDLE, side.old(k)) != FMR_OK)) {
        drop_own(ready, table_handle(t_new));  // the path keeps its file: a read leaves this one be
        return false;
    }
    if (x_fm_rename(NULL_HANDLE, ready, NULL_HANDLE, ps_path) != FMR_OK) {
        // The old file back, and the new one goes. Without the old one back
        // the new one is whole as "<path>.new", which the next read puts in
        // place while the path names nothing.
        if (old.held() && x_fm_rename(NULL_HANDLE, side.old(k), NULL_HANDLE, ps_path) == FMR_OK) {
            drop_own(ready, table_handle(t_new));
            return false;
        }
        // Where the file manager cannot even tell (memory), nothing was
        // seen at the path: the upload left it empty. Not so where
        // "<path>.new" is the old image under a second name: a read would
        // put that one in place. (Where the names swapped, "<path>.new" is
        // the new image, which a read puts in place.)
        FM_FILE_INFO_T info{};
        return (!new_is_path || side.swapped()) && x_fm_get_info_by_name(NULL_HANDLE, ps_path, &info) != FMR_OK;
    }
    if (old.held()) drop_own(side.old(k), table_handle(old));  // held open elsewhere: goes at its last close
    return true;
}

bool names_file(const char *ps_path, int64_t h_file) {
    HANDLE_T h = NULL_HANDLE;
    return fm_handle(h_file, &h) && fm::names_open_file(NULL_HANDLE, ps_path, h);
}

void drop_own(const char *ps_path, int64_t h_file) {
    if (names_file(ps_path, h_file)) (void)x_fm_delete_file(NULL_HANDLE, ps_path);  // open: goes at its close
}

void drop_moved(const SidePaths &side, int64_t h_file) {
    HANDLE_T h = NULL_HANDLE;
    if (!side.used() || !fm_handle(h_file, &h)) return;
    char *now = static_cast<char *>(x_mem_alloc(FM_MAX_PATH_LEN + 1));
    if (now != nullptr && fm_path_by_handle(h, now, FM_MAX_PATH_LEN + 1) == FMR_OK &&
        same_last_name(now, side.part())) {
        drop_own(now, h_file);
    }
    x_mem_free(now);
}

bool gone_from(const char *ps_path, int64_t h_file) {
    FM_FILE_INFO_T mine{};
    FM_FILE_INFO_T there{};
    if (!info_of(h_file, &mine)) return false;  // the file manager could not tell
    // Deleted while open: the name goes at the last close, which may be
    // another program's, after the answer.
    HANDLE_T h = NULL_HANDLE;
    uint8_t deleted = 0;
    if (fm_handle(h_file, &h) && fm_deleted_by_handle(h, &deleted) == FMR_OK && deleted != 0) return true;
    const int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, ps_path, &there);
    if (rc == FMR_CORE) return false;
    return rc != FMR_OK || !fm::same_file(mine, there);
}

bool gone_from(const char *ps_path) {
    FM_FILE_INFO_T info{};
    const int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, ps_path, &info);
    return rc != FMR_OK && rc != FMR_CORE;
}

bool sync_file(int64_t h_file) {
    HANDLE_T h = NULL_HANDLE;
    return fm_handle(h_file, &h) && x_fm_sync_file(h) == FMR_OK;
}

}  // namespace tvmw::dlm

extern "C" DLM_IO_FCT_TBL_T *x_dlm_get_default_io(void) {
    // Filled at every call: a host that changed the table gets it whole
    // again. Two calls at once fill it one after the other.
    static DLM_IO_FCT_TBL_T t_tbl;
    static std::mutex m;
    const std::lock_guard<std::mutex> g(m);
    t_tbl = kDefaultIo;
    return &t_tbl;
}
