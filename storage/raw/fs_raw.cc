// Raw object store: storage set-up, the object table's operations and the
// console's reports.
#include <array>
#include <memory>

#include "storage/fm_internal.h"
#include "storage/fm_lib.h"
#include "storage/raw/fs_raw_priv.h"

namespace tvmw::fm::raw {
namespace {

constexpr uint32_t kChunk = 0x4000;      // fill and copy
constexpr uint32_t kMoveChunk = 0x1000;  // compaction
constexpr uint64_t kStorageLimit = 1ull << 32;
constexpr uint32_t kInitMarkOff = 2044;

[[noreturn]] void fatal(uint32_t line, uint32_t reason) {
    x_dbg_abort(line, ABORT_CODE(ABORT_MOD_FS_RAW, ABORT_KIND_LOCK, reason));
}

// The caller's contract: the store's lock is held. FS_RAWR_ARG for a
// handle that is no open file; a missing lock stops the set.
int32_t need_lock(HANDLE_T h, bool write) {
    uint8_t w = 0, r = 0;
    if (x_fm_grabbed(h, FM_LOCK_WRITE, &w) != FMR_OK) return FS_RAWR_ARG;
    if (!write && x_fm_grabbed(h, FM_LOCK_READ, &r) != FMR_OK) return FS_RAWR_ARG;
    if (w == 0 && (write || r == 0)) fatal(__LINE__, write ? 2 : 1);
    return FS_RAWR_OK;
}

// The file manager's answers for a handle that is no open file: none or
// stale (-2), of another type or being closed (-3). The caller's mistake,
// answered; only a lock that fails on a good handle stops the set.
bool not_a_file(int32_t rc) { return rc == FMR_HANDLE || rc == FMR_ARG || rc == FMR_INVAL; }

int32_t lock(HANDLE_T h, uint32_t kind) {
    int32_t rc = x_fm_lock(h, kind);
    if (rc == FMR_OK) return FS_RAWR_OK;
    if (not_a_file(rc)) return FS_RAWR_ARG;
    // Refused instead of waiting for the caller's own call (asked from a
    // callback whose handle's close holds the lock): the file manager's
    // answer, nothing broken.
    if (rc == FMR_BUSY) return FS_RAWR_FM;
    fatal(__LINE__, kind);
}

// The fills of a new store, read by every set-up at once: constant.
constexpr std::array<uint8_t, kChunk> filled(uint8_t v) {
    std::array<uint8_t, kChunk> a{};
    for (uint8_t &b : a) b = v;
    return a;
}
constexpr std::array<uint8_t, kChunk> kZeros = filled(0x00);
constexpr std::array<uint8_t, kChunk> kOnes = filled(0xFF);

// A copy's chunk buffer comes from the heap (a host thread's stack may be
// small) and goes with the scope.
struct MemFree {
    void operator()(uint8_t *p) const { x_mem_free(p); }
};
using ChunkBuf = std::unique_ptr<uint8_t, MemFree>;

bool seek_exact(HANDLE_T h, uint64_t pos) {
    uint64_t at = 0;
    return x_fm_lseek(h, static_cast<int64_t>(pos), FM_SEEK_BGN, &at) == FMR_OK && at == pos;
}

// Reads exactly n bytes; false for anything less.
bool read_all(HANDLE_T h, uint8_t *buf, uint32_t n) {
    uint32_t total = 0, got = 0;
    while (total < n && x_fm_read(h, buf + total, n - total, &got) == FMR_OK && got > 0) total += got;
    return total == n;
}

bool write_all(HANDLE_T h, const uint8_t *buf, uint32_t n) {
    uint32_t done = 0;
    return x_fm_write(h, buf, n, &done) == FMR_OK && done == n;
}

uint64_t used_bytes(const FS_RAW_HDR_T &hdr) {
    uint64_t used = 0;
    uint32_t n = hdr.ui2_capacity < FS_RAW_MAX_OBJS ? hdr.ui2_capacity : FS_RAW_MAX_OBJS;
    for (uint32_t i = 0; i < n; ++i)
        if (in_use(hdr.at_entries[i])) used += obj_size(hdr.at_entries[i]);
    return used;
}

uint64_t free_bytes(const FS_RAW_HDR_T &hdr) {
    uint64_t used = used_bytes(hdr) + kHdrSize;
    return hdr.ui4_total > used ? hdr.ui4_total - used : 0;
}

// Index of the entry in use with the id, or -1.
int find(const FS_RAW_HDR_T &hdr, uint32_t id) {
    for (int i = 0; i < hdr.ui2_count; ++i)
        if (in_use(hdr.at_entries[i]) && hdr.at_entries[i].ui4_id == id) return i;
    return -1;
}

// What was written through h reaches the stick before anything that relies
// on it is written: a stick writes the blocks between two syncs in any
// order, so a header written after bytes it names, but before their sync,
// may land while they do not. code is the answer for a failed sync.
int32_t settle(HANDLE_T h, int32_t code) { return x_fm_sync_file(h) == FMR_OK ? FS_RAWR_OK : code; }

// Writes the header and lets it reach the stick: what it no longer names
// may be written over from then on.
int32_t hdr_commit(HANDLE_T h, FS_RAW_HDR_T *hdr) {
    const int32_t rc = hdr_write(h, hdr);
    return rc != FS_RAWR_OK ? rc : settle(h, FS_RAWR_WRITE_HDR);
}

// Copies size bytes of object data from src to dst; the two ranges do not
// overlap.
bool copy_data(HANDLE_T h, uint64_t dst, uint64_t src, uint32_t size) {
    uint8_t buf[kMoveChunk];
    for (uint32_t done = 0; done < size;) {
        uint32_t n = size - done < kMoveChunk ? size - done : kMoveChunk;
        if (!seek_exact(h, src + done) || !read_all(h, buf, n) || !seek_exact(h, dst + done) || !write_all(h, buf, n))
            return false;
        done += n;
    }
    return true;
}

// Free space of at least size bytes outside [lo, hi) (data positions, the
// table sorted); false when there is none.
bool free_run(const FS_RAW_HDR_T &hdr, uint64_t room, uint64_t lo, uint64_t hi, uint32_t size, uint64_t *at) {
    uint64_t prev_end = 0;
    for (uint32_t i = 0; i <= hdr.ui2_count; ++i) {
        const uint64_t next = i < hdr.ui2_count ? hdr.at_entries[i].ui4_pos : room;
        // The run [prev_end, next), less what lies in [lo, hi).
        const uint64_t below = next < lo ? next : lo, above = prev_end > hi ? prev_end : hi;
        if (below > prev_end && below - prev_end >= size) {
            *at = prev_end;
            return true;
        }
        if (next > above && next - above >= size) {
            *at = above;
            return true;
        }
        if (i < hdr.ui2_count) prev_end = static_cast<uint64_t>(next) + obj_size(hdr.at_entries[i]);
    }
    return false;
}

// Grows a file store to total bytes with their blocks taken: on a volume
// that keeps sparse files a plain growth takes none, and the bytes of an
// object placed there could not be written after its old place was given
// up. FS_RAWR_NO_SPACE, the store unchanged, where the volume has not the
// room. The new length is on the stick before a header names the room.
int32_t grow_store(HANDLE_T h, uint64_t total) {
    const int32_t rc = fm_reserve_by_handle(h, total);
    if (rc != FMR_OK) return rc == FMR_NO_SPACE ? FS_RAWR_NO_SPACE : FS_RAWR_FM;
    return settle(h, FS_RAWR_FM);
}

// Moves entry i's object to data position to, committing each step, so
// that the header on storage always names bytes that are whole: a move onto
// free space is copied and synced, then the header points there and is
// synced before anything (the next object's move, the caller's bytes) is
// written over the old place. A move that overlaps the object's own bytes
// (to within its size of where it is) goes through free space elsewhere in
// two such steps; a file store without any grows by the object's size for
// it. FS_RAWR_NO_SPACE when a device has no room.
int32_t move_obj(HANDLE_T h, FS_RAW_HDR_T *hdr, uint32_t i, uint64_t to) {
    FS_RAW_ENTRY_T &e = hdr->at_entries[i];
    const uint32_t size = obj_size(e);
    const uint64_t from = e.ui4_pos;
    if (to < from + size && from < to + size) {
        uint64_t room = hdr->ui4_total - static_cast<uint64_t>(kHdrSize);
        uint64_t via = 0;
        if (!free_run(*hdr, room, to, from + size, size, &via)) {
            if ((hdr->ui4_storage >> 24) != FS_RAW_KIND_FILE) return FS_RAWR_NO_SPACE;
            const uint64_t total = hdr->ui4_total + static_cast<uint64_t>(size);
            if (total >= kStorageLimit) return FS_RAWR_NO_SPACE;
            const int32_t grown = grow_store(h, total);
            if (grown != FS_RAWR_OK) return grown;
            hdr->ui4_total = static_cast<uint32_t>(total);  // written with the step below
            via = room;
        }
        int32_t rc = move_obj(h, hdr, i, via);
        if (rc != FS_RAWR_OK) return rc;
    }
    if (!copy_data(h, kHdrSize + to, kHdrSize + static_cast<uint64_t>(e.ui4_pos), size)) return FS_RAWR_FM;
    const int32_t rc = settle(h, FS_RAWR_FM);
    if (rc != FS_RAWR_OK) return rc;
    e.ui4_pos = static_cast<uint32_t>(to);
    return hdr_commit(h, hdr);
}

// A new entry for the object (the header sorted); *pos its data position.
int32_t new_obj(HANDLE_T h, FS_RAW_HDR_T *hdr, uint32_t id, uint32_t size, uint32_t *pos) {
    for (int pass = 0; pass < 2; ++pass) {
        const uint64_t room = hdr->ui4_total - static_cast<uint64_t>(kHdrSize);
        if (hdr->ui2_count >= hdr->ui2_capacity) return FS_RAWR_NO_SPACE;
        uint64_t prev_end = 0, gaps = 0;
        bool found = false;
        for (uint32_t i = 0; i < hdr->ui2_count && !found; ++i) {
            const FS_RAW_ENTRY_T &e = hdr->at_entries[i];
            uint64_t gap = e.ui4_pos - prev_end;  // the header was checked: no overlaps
            if (gap >= size)
                found = true;
            else {
                gaps += gap;
                prev_end = static_cast<uint64_t>(e.ui4_pos) + obj_size(e);
            }
        }
        if (!found && room - prev_end >= size) found = true;
        if (found) {
            hdr->at_entries[hdr->ui2_count++] =
                FS_RAW_ENTRY_T{static_cast<uint32_t>(prev_end), size | FS_RAW_IN_USE, id};
            int32_t rc = hdr_write(h, hdr);
            if (rc != FS_RAWR_OK) return rc;
            *pos = kHdrSize + static_cast<uint32_t>(prev_end);
            return FS_RAWR_OK;
        }
        if (pass == 1 || gaps + (room - prev_end) < size) return FS_RAWR_NO_SPACE;
        // Fragmented: every object moves down against the one before it.
        // What the caller changed in the table (an object re-made, so
        // deleted) is on the stick first: its bytes may be moved over.
        int32_t rc = hdr_commit(h, hdr);
        if (rc != FS_RAWR_OK) return rc;
        uint64_t end = 0;
        for (uint32_t i = 0; i < hdr->ui2_count; ++i) {
            if (hdr->at_entries[i].ui4_pos != end) {
                rc = move_obj(h, hdr, i, end);
                if (rc != FS_RAWR_OK) return rc;
            }
            end += obj_size(hdr->at_entries[i]);
        }
    }
    return FS_RAWR_NO_SPACE;
}

// Reads [at, at + n) of h into buf; a read that fails is made once more
// (the bytes were read whole a moment before, see copy_store).
bool read_at(HANDLE_T h, uint64_t at, uint8_t *buf, uint32_t n) {
    for (int tries = 0; tries < 2; ++tries)
        if (seek_exact(h, at) && read_all(h, buf, n)) return true;
    return false;
}

// Copies [from, to) of src to the same place in dst; with dst NULL_HANDLE
// only reads it.
bool copy_range(HANDLE_T src, HANDLE_T dst, uint32_t from, uint32_t to, uint8_t *buf) {
    if (dst != NULL_HANDLE && !seek_exact(dst, from)) return false;
    for (uint32_t done = from; done < to;) {
        const uint32_t n = to - done < kChunk ? to - done : kChunk;
        if (!read_at(src, done, buf, n) || (dst != NULL_HANDLE && !write_all(dst, buf, n))) return false;
        done += n;
    }
    return true;
}

// Spoils the target's first word, on the stick before anything else is
// written: whatever store it held fails its check from then on.
bool spoil(HANDLE_T dst) {
    constexpr uint8_t kSpoilt[4] = {};
    return seek_exact(dst, 0) && write_all(dst, kSpoilt, sizeof kSpoilt) && x_fm_sync_file(dst) == FMR_OK;
}

// A store's total bytes from src to dst. A copy cut short is never taken
// for a whole store: the target's first word is spoiled first, and the
// header's bytes, which make it one, come last. Everything the copy reads
// is read once before the target is touched: a source the stick cannot
// read (FS_RAWR_READ) leaves the target as it was, a store it held whole.
// The header is kept from that read, so the last step reads nothing.
int32_t copy_store(HANDLE_T src, HANDLE_T dst, uint32_t total, uint8_t *buf) {
    uint8_t head[kHdrSize];
    if (!read_at(src, 0, head, kHdrSize) || !copy_range(src, NULL_HANDLE, kHdrSize, total, buf)) return FS_RAWR_READ;
    // Each step reaches the stick before the next starts (a stick writes
    // the blocks between two syncs in any order): the old header spoiled
    // before the body overwrites what it describes, the body before the
    // header that makes the file a store again.
    const bool ok = spoil(dst) && copy_range(src, dst, kHdrSize, total, buf) && x_fm_sync_file(dst) == FMR_OK &&
                    seek_exact(dst, 0) && write_all(dst, head, kHdrSize);
    return ok ? FS_RAWR_OK : FS_RAWR_FM;
}

// Takes the room a copy of total bytes needs in its target before anything
// of the target is touched: a file's blocks for those bytes (a longer
// target keeps its length; the reservation fills what the target's holes
// would otherwise take mid-copy), a device at least that long. Without the
// room FS_RAWR_NO_SPACE, and the target holds what it held. A store held
// there stays whole: the growth only adds zeros past all it names. A header
// naming more bytes than its file holds (a store torn short, which no reader
// takes) is spoiled first: the zeros would make its objects read whole.
int32_t make_room(HANDLE_T dst, uint32_t total) {
    FM_FILE_INFO_T fi{};
    if (x_fm_get_info_by_handle(dst, &fi) != FMR_OK) return FS_RAWR_FM;
    if ((fi.ui4_mode & FM_MODE_TYPE_MASK) == FM_MODE_TYPE_FILE) {
        // A header the stick cannot read is not taken for none: nothing is
        // touched.
        FS_RAW_HDR_T old{};
        const int32_t got = fi.ui8_size < total ? hdr_read(dst, &old) : FS_RAWR_INV_HDR;
        if (got == FS_RAWR_READ && fi.ui8_size >= kHdrSize) return FS_RAWR_FM;
        if (got == FS_RAWR_OK && old.ui4_total > fi.ui8_size && !spoil(dst)) return FS_RAWR_FM;
        const int32_t rc = fm_reserve_by_handle(dst, fi.ui8_size > total ? fi.ui8_size : total);
        return rc == FMR_OK ? FS_RAWR_OK : rc == FMR_NO_SPACE ? FS_RAWR_NO_SPACE : FS_RAWR_FM;
    }
    uint64_t end = 0;
    if (x_fm_lseek(dst, 0, FM_SEEK_END, &end) != FMR_OK) return FS_RAWR_FM;
    return end >= total ? FS_RAWR_OK : FS_RAWR_NO_SPACE;
}

// Opens a copy's target for reading too (its header is looked at), made
// when there is none (*made then says so: a copy that cannot fit removes
// it again).
int32_t open_target(HANDLE_T dir, const char *path, HANDLE_T *h, bool *made) {
    *made = false;
    int32_t rc = x_fm_open(dir, path, FM_OPEN_RDWR, 0644, 0, h);
    if (rc != FMR_NO_ENTRY) return rc;
    rc = x_fm_open(dir, path, FM_OPEN_CREATE | FM_OPEN_EXCLUDE | FM_OPEN_RDWR, 0644, 0, h);
    if (rc == FMR_EXIST) return x_fm_open(dir, path, FM_OPEN_RDWR, 0644, 0, h);  // made meanwhile: another's
    *made = rc == FMR_OK;
    return rc;
}

// A target the copy made and found no room for goes again, while its name
// still holds that (empty) file: the copy's handle keeps it from being
// taken for another's.
void drop_made(HANDLE_T dir, const char *path, HANDLE_T h) {
    FM_FILE_INFO_T mine{}, named{};
    if (x_fm_get_info_by_handle(h, &mine) == FMR_OK && mine.ui8_size == 0 &&
        x_fm_get_info_by_name(dir, path, &named) == FMR_OK && named.ui4_inode == mine.ui4_inode)
        (void)x_fm_delete_file(dir, path);  // else an empty file stays: no store, as good as none
}

int32_t open_mapped(HANDLE_T dir, const char *path, uint32_t flags, HANDLE_T *h) {
    int32_t rc = x_fm_open(dir, path, flags, 0644, 0, h);
    switch (rc) {
    case FMR_OK: return FS_RAWR_OK;
    case FMR_ARG: return FS_RAWR_ARG;
    case FMR_NO_ENTRY: return FS_RAWR_NOT_FOUND;
    case FMR_INVAL:
    case FMR_NAME_TOO_LONG:
    case FMR_NO_DEVICE: return FS_RAWR_PATH;
    default: return FS_RAWR_FM;
    }
}

// Holds an open storage and its lock for a scope.
class Storage {
public:
    ~Storage() {
        if (locked_) (void)x_fm_unlock(h_);  // releasing a lock we hold
        if (h_ != NULL_HANDLE) (void)x_fm_close(h_);
    }
    HANDLE_T *out() { return &h_; }
    HANDLE_T get() const { return h_; }
    int32_t lock(uint32_t kind) {
        int32_t rc = raw::lock(h_, kind);
        locked_ = rc == FS_RAWR_OK;
        return rc;
    }
    // The lock if nobody holds it against us, else false at once.
    bool try_lock(uint32_t kind) {
        locked_ = x_fm_lock(h_, kind | FM_LOCK_NO_WAIT) == FMR_OK;
        return locked_;
    }
    void unlock() {
        if (locked_) (void)x_fm_unlock(h_);  // releasing a lock we hold
        locked_ = false;
    }
    HANDLE_T release() {
        unlock();
        HANDLE_T h = h_;
        h_ = NULL_HANDLE;
        return h;
    }

private:
    HANDLE_T h_ = NULL_HANDLE;
    bool locked_ = false;
};

// What the volume holds at path: a store, no store, or nothing known (the
// file could not be opened, locked or read; with wait false, another held
// its write lock).
enum class Found { kStore, kNone, kUnknown };

Found look(HANDLE_T dir, const char *path, uint32_t flags, HANDLE_T *ph, bool wait = true) {
    if (path == nullptr) return Found::kUnknown;
    Storage s;
    if (x_fm_open(dir, path, flags, 0644, 0, s.out()) != FMR_OK) return Found::kUnknown;
    if (wait ? s.lock(FM_LOCK_READ) != FS_RAWR_OK : !s.try_lock(FM_LOCK_READ)) return Found::kUnknown;
    uint8_t a[4], b[4];
    if (!seek_exact(s.get(), 0) || !read_all(s.get(), a, 4) || !seek_exact(s.get(), kHdrSize - 4) ||
        !read_all(s.get(), b, 4))
        return Found::kUnknown;
    uint32_t m1 = static_cast<uint32_t>(a[0]) << 24 | a[1] << 16 | a[2] << 8 | a[3];
    uint32_t m2 = static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
    if (m1 != m2 || (m1 != FS_RAW_MAGIC_A && m1 != FS_RAW_MAGIC_B)) return Found::kNone;
    if (ph != nullptr) *ph = s.release();
    return Found::kStore;
}

int32_t is_inited(HANDLE_T dir, const char *path, uint32_t flags, HANDLE_T *ph) {
    return look(dir, path, flags, ph) == Found::kStore ? 1 : 0;
}

// A writer's answer once it has closed its store: a header the volume
// does not hold (a driver dropped it) makes a failure of it; a look that
// cannot be made (short memory, a stick that fails the read, a client
// that took the store's write lock meanwhile: never waited for) leaves the
// answer as the writes and the close gave it.
int32_t checked(HANDLE_T dir, const char *path, int32_t rc) {
    return rc == FS_RAWR_OK && look(dir, path, FM_OPEN_READ, nullptr, false) == Found::kNone ? FS_RAWR_WRITE_HDR : rc;
}

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

}  // namespace
}  // namespace tvmw::fm::raw

using namespace tvmw::fm::raw;

extern "C" int32_t fs_raw_read_lock(HANDLE_T h_file) { return lock(h_file, FM_LOCK_READ); }
extern "C" int32_t fs_raw_write_lock(HANDLE_T h_file) { return lock(h_file, FM_LOCK_WRITE); }
extern "C" int32_t fs_raw_unlock(HANDLE_T h_file) {
    int32_t rc = x_fm_unlock(h_file);
    if (rc == FMR_OK) return FS_RAWR_OK;
    if (not_a_file(rc)) return FS_RAWR_ARG;
    fatal(__LINE__, 3);
}

extern "C" int32_t fs_raw_qry_fpath(HANDLE_T h_dir, const char *ps_path, uint32_t *pui4_class, uint32_t *pui4_kind,
                                    uint32_t *pui4_size) {
    if (ps_path == nullptr || pui4_class == nullptr || pui4_kind == nullptr || pui4_size == nullptr) return FS_RAWR_ARG;
    *pui4_class = *pui4_kind = *pui4_size = 0;
    FM_FILE_INFO_T fi{};
    int32_t rc = x_fm_get_info_by_name(h_dir, ps_path, &fi);
    if (rc == FMR_NO_ENTRY) return FS_RAWR_NOT_FOUND;
    if (rc != FMR_OK) return rc;
    uint32_t type = fi.ui4_mode & FM_MODE_TYPE_MASK;
    uint64_t size;
    if (type == FM_MODE_TYPE_FILE) {
        *pui4_kind = FS_RAW_KIND_FILE;
        size = fi.ui8_size < FS_RAW_MIN_STORAGE ? FS_RAW_MIN_STORAGE : fi.ui8_size;
        // Sizes and positions are 32-bit words on storage.
        if (size >= kStorageLimit) return FS_RAWR_PATH;
        *pui4_class = FS_RAW_CLASS_FILE;
    } else if (type == FM_MODE_TYPE_BLK || type == FM_MODE_TYPE_CHR) {
        *pui4_kind = FS_RAW_KIND_DEVICE;
        HANDLE_T h = NULL_HANDLE;
        if (x_fm_open(h_dir, ps_path, FM_OPEN_READ, 0644, 0, &h) != FMR_OK) return FS_RAWR_FM;
        rc = x_fm_lseek(h, 0, FM_SEEK_END, &size);
        (void)x_fm_close(h);  // opened read-only to learn the size
        if (rc != FMR_OK) return FS_RAWR_FM;
        if (size >= kStorageLimit) return FS_RAWR_PATH;
        *pui4_class = FS_RAW_CLASS_DEVICE;
    } else {
        return FS_RAWR_PATH;
    }
    *pui4_size = static_cast<uint32_t>(size);
    return FS_RAWR_OK;
}

extern "C" int32_t fs_raw_init(HANDLE_T h_dir, const char *ps_path) {
    if (ps_path == nullptr) return FS_RAWR_ARG;
    uint32_t cls = 0, kind = 0, size = 0;
    int32_t rc = fs_raw_qry_fpath(h_dir, ps_path, &cls, &kind, &size);
    if (rc == FS_RAWR_NOT_FOUND) {
        Storage s;
        if (x_fm_open(h_dir, ps_path, FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, s.out()) != FMR_OK) return FS_RAWR_FM;
        const uint8_t zero[4] = {};
        bool ok =
            s.lock(FM_LOCK_WRITE) == FS_RAWR_OK && seek_exact(s.get(), kInitMarkOff) && write_all(s.get(), zero, 4);
        s.unlock();
        // The close syncs the new file: a stick that refuses it takes no store.
        ok = x_fm_close(s.release()) == FMR_OK && ok;
        if (!ok || fs_raw_qry_fpath(h_dir, ps_path, &cls, &kind, &size) != FS_RAWR_OK) {
            (void)x_fm_delete_file(h_dir, ps_path);  // ours, and useless
            return FS_RAWR_FM;
        }
    } else if (rc != FS_RAWR_OK) {
        return rc;
    }
    Storage s;
    rc = open_mapped(h_dir, ps_path, FM_OPEN_RDWR, s.out());
    if (rc != FS_RAWR_OK) return rc;
    rc = s.lock(FM_LOCK_WRITE);
    if (rc != FS_RAWR_OK) return rc;
    FS_RAW_HDR_T hdr{};
    hdr.ui4_magic = FS_RAW_MAGIC_B;
    hdr.ui4_total = size;
    hdr.ui4_storage = kind << 24;
    hdr.ui2_hdr_size = kHdrSize;
    hdr.ui2_capacity = FS_RAW_MAX_OBJS;
    if (size < FS_RAW_MIN_STORAGE) return FS_RAWR_NO_SPACE;
    const uint8_t *chunk = kind == FS_RAW_KIND_DEVICE ? kOnes.data() : kZeros.data();
    if (!seek_exact(s.get(), 0)) return FS_RAWR_FM;
    for (uint32_t done = 0; done < size;) {
        uint32_t n = size - done < kChunk ? size - done : kChunk;
        uint32_t wrote = 0;
        int32_t wrc = x_fm_write(s.get(), chunk, n, &wrote);
        if (wrc != FMR_OK || wrote != n) {
            (void)x_dbg_stmt("{FS_RAW} Can not initialize storage: file-mngr error code: [%d]\n",
                             static_cast<int>(wrc));
            return FS_RAWR_FM;
        }
        done += n;
    }
    // The fill reaches the stick before the header that makes the file a
    // store, and the header is written through a handle opened afresh: the
    // FUSE FAT driver loses a write made through a handle that has written
    // up to the end of a file one cluster long (a store of the least size).
    // The close syncs: its failure is the set-up's.
    s.unlock();
    if (x_fm_close(s.release()) != FMR_OK) return FS_RAWR_FM;
    rc = open_mapped(h_dir, ps_path, FM_OPEN_RDWR, s.out());
    if (rc != FS_RAWR_OK) return rc;
    rc = s.lock(FM_LOCK_WRITE);
    if (rc != FS_RAWR_OK) return rc;
    rc = hdr_write(s.get(), &hdr);
    s.unlock();
    if (x_fm_close(s.release()) != FMR_OK && rc == FS_RAWR_OK) rc = FS_RAWR_FM;
    // What the volume holds is the answer: a header the driver dropped
    // makes no store.
    rc = checked(h_dir, ps_path, rc);
    if (rc == FS_RAWR_OK)
        (void)x_dbg_stmt("{FS_RAW} initialize storage [%s], size is [%d] bytes.\n", ps_path, static_cast<int>(size));
    return rc;
}

extern "C" int32_t fs_raw_is_inited(HANDLE_T h_dir, const char *ps_path) {
    return is_inited(h_dir, ps_path, FM_OPEN_RDWR, nullptr);
}

extern "C" int32_t fs_raw_is_inited_ex(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_flags, HANDLE_T *ph_file) {
    return is_inited(h_dir, ps_path, ui4_flags, ph_file);
}

extern "C" int32_t fs_raw_get_space_info(const FS_RAW_HDR_T *pt_hdr, uint32_t *pui4_free, uint32_t *pui4_used) {
    if (pt_hdr == nullptr || pui4_free == nullptr || pui4_used == nullptr) return FS_RAWR_ARG;
    uint64_t used = used_bytes(*pt_hdr);
    *pui4_used = used > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(used);
    *pui4_free = static_cast<uint32_t>(free_bytes(*pt_hdr));
    return FS_RAWR_OK;
}

extern "C" int32_t fs_raw_seek_obj_by_idx(HANDLE_T h_file, FS_RAW_HDR_T *pt_hdr, uint32_t ui4_idx, uint32_t *pui4_id,
                                          uint32_t *pui4_pos, uint32_t *pui4_size) {
    if (pt_hdr == nullptr || pui4_id == nullptr || pui4_pos == nullptr || pui4_size == nullptr) return FS_RAWR_ARG;
    int32_t rc = need_lock(h_file, false);
    if (rc != FS_RAWR_OK) return rc;
    rc = hdr_read(h_file, pt_hdr);
    if (rc != FS_RAWR_OK) return rc;
    if (ui4_idx >= pt_hdr->ui2_count) return FS_RAWR_NOT_FOUND;
    const FS_RAW_ENTRY_T &e = pt_hdr->at_entries[ui4_idx];
    uint64_t pos = kHdrSize + static_cast<uint64_t>(e.ui4_pos);
    if (!seek_exact(h_file, pos)) return FS_RAWR_SEEK_OBJ;
    *pui4_id = e.ui4_id;
    *pui4_pos = static_cast<uint32_t>(pos);
    *pui4_size = obj_size(e);
    return FS_RAWR_OK;
}

extern "C" int32_t fs_raw_seek_obj(HANDLE_T h_file, FS_RAW_HDR_T *pt_hdr, uint32_t ui4_id, uint32_t *pui4_pos,
                                   uint32_t *pui4_size) {
    if (pt_hdr == nullptr || pui4_pos == nullptr || pui4_size == nullptr) return FS_RAWR_ARG;
    int32_t rc = need_lock(h_file, false);
    if (rc != FS_RAWR_OK) return rc;
    rc = hdr_read(h_file, pt_hdr);
    if (rc != FS_RAWR_OK) return rc;
    int i = find(*pt_hdr, ui4_id);
    if (i < 0) return FS_RAWR_NOT_FOUND;
    uint32_t id = 0;
    return fs_raw_seek_obj_by_idx(h_file, pt_hdr, static_cast<uint32_t>(i), &id, pui4_pos, pui4_size);
}

extern "C" int32_t fs_raw_del_obj(HANDLE_T h_file, FS_RAW_HDR_T *pt_hdr, uint32_t ui4_id) {
    if (pt_hdr == nullptr) return FS_RAWR_ARG;
    int32_t rc = need_lock(h_file, true);
    if (rc != FS_RAWR_OK) return rc;
    rc = hdr_read(h_file, pt_hdr);
    if (rc != FS_RAWR_OK) return rc;
    int i = find(*pt_hdr, ui4_id);
    if (i < 0) return FS_RAWR_NOT_FOUND;
    pt_hdr->at_entries[i] = FS_RAW_ENTRY_T{};
    --pt_hdr->ui2_count;
    sort(pt_hdr);
    return hdr_write(h_file, pt_hdr);
}

extern "C" int32_t fs_raw_realloc(HANDLE_T h_file, uint32_t ui4_id, uint32_t ui4_size, FS_RAW_HDR_T *pt_hdr,
                                  uint32_t *pui4_pos) {
    if (pt_hdr == nullptr || pui4_pos == nullptr) return FS_RAWR_ARG;
    *pui4_pos = UINT32_MAX;
    // Sizes are 24-bit on storage: a larger one would set the in-use bit.
    if (ui4_size > FS_RAW_SIZE_MASK) return FS_RAWR_ARG;
    int32_t rc = need_lock(h_file, true);
    if (rc != FS_RAWR_OK) return rc;
    rc = hdr_read(h_file, pt_hdr);
    if (rc != FS_RAWR_OK) return rc;
    FS_RAW_HDR_T &hdr = *pt_hdr;
    int i = find(hdr, ui4_id);
    uint32_t cur = 0;
    if (i >= 0) {
        FS_RAW_ENTRY_T &e = hdr.at_entries[i];
        cur = obj_size(e);
        uint64_t limit = i + 1 < hdr.ui2_count ? hdr.at_entries[i + 1].ui4_pos : hdr.ui4_total - uint64_t{kHdrSize};
        if (limit - e.ui4_pos >= ui4_size) {
            if (cur != ui4_size) {
                e.ui4_size = ui4_size | FS_RAW_IN_USE;
                rc = hdr_write(h_file, &hdr);
                if (rc != FS_RAWR_OK) return rc;
            }
            uint64_t pos = kHdrSize + static_cast<uint64_t>(e.ui4_pos);
            if (!seek_exact(h_file, pos)) return FS_RAWR_SEEK_OBJ;
            *pui4_pos = static_cast<uint32_t>(pos);
            return FS_RAWR_OK;
        }
    }
    uint64_t avail = free_bytes(hdr) + cur;
    if (avail < ui4_size) {
        if ((hdr.ui4_storage >> 24) != FS_RAW_KIND_FILE) return FS_RAWR_NO_SPACE;
        uint64_t total = hdr.ui4_total + (ui4_size - avail);
        if (total >= kStorageLimit) return FS_RAWR_NO_SPACE;
        rc = grow_store(h_file, total);
        if (rc != FS_RAWR_OK) return rc;
        hdr.ui4_total = static_cast<uint32_t>(total);
        rc = hdr_write(h_file, &hdr);
        if (rc != FS_RAWR_OK) return rc;
    }
    if (i >= 0) {
        hdr.at_entries[i] = FS_RAW_ENTRY_T{};
        --hdr.ui2_count;
        sort(&hdr);
    }
    return new_obj(h_file, &hdr, ui4_id, ui4_size, pui4_pos);
}

extern "C" int32_t fs_raw_copy(HANDLE_T h_src_dir, const char *ps_src, HANDLE_T h_dst_dir, const char *ps_dst) {
    int32_t rc = FS_RAWR_OK;
    bool made = false;
    {
        Storage src, dst;
        FS_RAW_HDR_T hdr{};
        // One per call: copies on other threads use buffers of their own.
        const ChunkBuf buf(static_cast<uint8_t *>(x_mem_alloc(kChunk)));
        if (ps_src == nullptr || ps_dst == nullptr) {
            rc = FS_RAWR_ARG;
        } else if (buf.get() == nullptr) {
            rc = FS_RAWR_FM;
        } else if (x_fm_open(h_src_dir, ps_src, FM_OPEN_READ, 0644, 0, src.out()) != FMR_OK) {
            rc = FS_RAWR_PATH;
        } else if (src.lock(FM_LOCK_READ) != FS_RAWR_OK || hdr_read(src.get(), &hdr) != FS_RAWR_OK ||
                   open_target(h_dst_dir, ps_dst, dst.out(), &made) != FMR_OK ||
                   dst.lock(FM_LOCK_WRITE) != FS_RAWR_OK) {
            rc = FS_RAWR_FM;
        } else if ((rc = make_room(dst.get(), hdr.ui4_total)) != FS_RAWR_OK) {
            if (made) drop_made(h_dst_dir, ps_dst, dst.get());
        } else {
            rc = copy_store(src.get(), dst.get(), hdr.ui4_total, buf.get());
            // The close syncs the target: its failure is the copy's.
            dst.unlock();
            if (x_fm_close(dst.release()) != FMR_OK && rc == FS_RAWR_OK) rc = FS_RAWR_FM;
            // What the volume holds is the answer: a header the driver
            // dropped (the FUSE FAT driver's, after the body reached the end
            // of a target one cluster long) makes no store.
            rc = checked(h_dst_dir, ps_dst, rc);
        }
    }
    if (rc != FS_RAWR_OK) {
        (void)x_dbg_stmt("fs_raw_copy failed with %d.\r\n", static_cast<int>(rc));
        return rc;
    }
    (void)x_dbg_stmt("Done.\r\n");
    return FS_RAWR_OK;
}

extern "C" int32_t fs_raw_get_finfo(HANDLE_T h_dir, const char *ps_path) {
    if (ps_path == nullptr) return FS_RAWR_ARG;
    Storage s;
    if (x_fm_open(h_dir, ps_path, FM_OPEN_READ, 0644, 0, s.out()) != FMR_OK) return FS_RAWR_PATH;
    if (s.lock(FM_LOCK_READ) != FS_RAWR_OK) return FS_RAWR_FM;
    FS_RAW_HDR_T hdr{};
    if (hdr_read(s.get(), &hdr) != FS_RAWR_OK) return FS_RAWR_FM;
    s.unlock();
    uint64_t used = used_bytes(hdr), free = free_bytes(hdr);
    uint64_t room = hdr.ui4_total - uint64_t{kHdrSize};  // the header was checked: total >= its size
    uint64_t percent = room == 0 ? 0 : used * 100 / room;
    (void)x_dbg_stmt("Raw file info for %s \n", ps_path);
    (void)x_dbg_stmt("    total size:                            %d bytes\n", static_cast<int>(hdr.ui4_total));
    (void)x_dbg_stmt("    meta data header size:                 %d bytes\n", static_cast<int>(hdr.ui2_hdr_size));
    (void)x_dbg_stmt("    max nb of objects that can be stored:  %d\n", static_cast<int>(hdr.ui2_capacity));
    (void)x_dbg_stmt("    nb of data objects:                    %d\n", static_cast<int>(hdr.ui2_count));
    (void)x_dbg_stmt("    total space used by data objects:      %d bytes\n", static_cast<int>(used));
    (void)x_dbg_stmt("    total free space:                      %d bytes\n", static_cast<int>(free));
    (void)x_dbg_stmt("    percent of space used:                 %d %%\n", static_cast<int>(percent));
    for (uint32_t i = 0; i < hdr.ui2_count; ++i) {
        const FS_RAW_ENTRY_T &e = hdr.at_entries[i];
        (void)x_dbg_stmt("[%d] File obj id [%d] position in filesys: [%d], size: [%d bytes]\n", static_cast<int>(i),
                         static_cast<int>(e.ui4_id), static_cast<int>(e.ui4_pos), static_cast<int>(obj_size(e)));
    }
    return FS_RAWR_OK;
}

extern "C" int32_t fs_raw_get_obj_beg_end_magic_num(HANDLE_T h_file, uint32_t ui4_size, uint32_t *pui4_begin,
                                                    uint32_t *pui4_end) {
    if (pui4_begin == nullptr || pui4_end == nullptr) return FS_RAWR_ARG;
    *pui4_begin = *pui4_end = 0;
    uint64_t start = 0;
    uint8_t a[4], b[4];
    if (ui4_size < 4 || x_fm_lseek(h_file, 0, FM_SEEK_CUR, &start) != FMR_OK || !read_all(h_file, a, 4) ||
        !seek_exact(h_file, start + ui4_size - 4) || !read_all(h_file, b, 4) || !seek_exact(h_file, start))
        return FS_RAWR_READ;
    *pui4_begin = be32(a);
    *pui4_end = be32(b);
    return FS_RAWR_OK;
}

extern "C" int32_t fs_raw_seek_beg_magic_for_write_ops(HANDLE_T h_file, uint32_t ui4_pos, uint32_t *pui4_magic) {
    if (pui4_magic == nullptr) return FS_RAWR_ARG;
    int32_t rc = need_lock(h_file, false);
    if (rc != FS_RAWR_OK) return rc;
    *pui4_magic = 0;
    if (!seek_exact(h_file, ui4_pos)) return FS_RAWR_READ;
    uint8_t a[4];
    uint32_t total = 0, got = 0;
    while (total < 4 && (rc = x_fm_read(h_file, a + total, 4 - total, &got)) == FMR_OK && got > 0) total += got;
    if (total == 4)
        *pui4_magic = be32(a);
    else if (total != 0 || (rc != FMR_EOF && rc != FMR_OK))
        return FS_RAWR_READ;
    return seek_exact(h_file, ui4_pos) ? FS_RAWR_OK : FS_RAWR_READ;
}
