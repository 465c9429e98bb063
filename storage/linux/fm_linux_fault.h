// Linux back end: every system call that changes what a volume holds goes
// through one of the small functions below (a write, a sync, a reservation,
// a cut of the length, a rename, a delete, a new directory, a new file).
// In the shipped library each is the system call itself. In a test build a
// test can plan a fault on them: the n-th such call fails with an error of
// its choice (a stick that fails a write or a sync, a full volume), every
// call from the n-th on fails (a stick pulled), or the process ends at once
// before the n-th (a power cut: what the volume holds then is what a
// restart finds). The calls are counted, so that a test can try every n:
// the plan and its counts are the process's (every thread's calls count).
// A cut may also drop what the stick had not yet written: every write to a
// file of one folder since that file's last sync, and every new name,
// rename and delete in that folder since the folder's last sync (a stick
// keeps a file once synced, a name once its folder is synced).
// A cut before a rename may also tear it as a FUSE driver does: exFAT's
// removes the old name (and a file the new name held) before it writes the
// new one, so the file is left with no name; ntfs-3g's can leave the file
// under both names, one file record whose link count is 1, where the delete
// of either name frees the file (one_record_links).
#ifndef TVMW_STORAGE_FM_LINUX_FAULT_H
#define TVMW_STORAGE_FM_LINUX_FAULT_H

#include <aio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "storage/linux/fm_linux_vol_seam.h"

namespace tvmw::fm::fault {

// The kinds of call a plan counts and faults.
enum class Kind : uint8_t {
    kWrite,     // pwrite, an asynchronous write
    kSync,      // fsync
    kAllocate,  // fallocate, posix_fallocate
    kTruncate,  // ftruncate
    kRename,    // renameat
    kUnlink,    // unlinkat
    kMkdir,     // mkdirat
    kCreate,    // an open that makes a new file
    kSyncDir,   // fsync of a folder (its names reach the volume)
    kCount,
};

constexpr uint32_t bit(Kind k) { return 1u << static_cast<uint32_t>(k); }
constexpr uint32_t kAllKinds = (1u << static_cast<uint32_t>(Kind::kCount)) - 1;

#ifdef TVMW_TEST_SEAMS

enum class Act : uint8_t {
    kNone,    // only count
    kFail,    // the n-th counted call fails with the error
    kFailOn,  // the n-th and every later counted call fail with the error
    kCut,     // the process ends (_exit) before the n-th counted call
};

// What a cut before a rename leaves of it.
enum class Torn : uint8_t {
    kNone,       // nothing: the rename never began
    kNoName,     // the new name's file removed, then the old name: the file has none
    kBothNames,  // the new name's file removed, the file under both names
};

// A run ended by a cut ends with this status unless the plan names another.
constexpr int kCutStatus = 86;

struct Plan {
    Act e_act = Act::kNone;
    uint32_t ui4_kinds = kAllKinds;  // the kinds whose calls count toward n
    uint32_t ui4_nth = 0;            // 1: the first counted call
    int i4_errno = EIO;
    int i4_cut_status = kCutStatus;
    // The cut drops what was not synced in this folder (a real path; empty:
    // the volume keeps every call made, as the kernel's caches do).
    std::string s_unsynced_dir;
    // With a folder: 0 drops every unsynced write; j > 0 keeps them all but
    // the j-th still unsynced at the cut (a stick that wrote later blocks
    // first), and keeps every name.
    uint32_t ui4_lost_write = 0;
    // A cut before a rename tears it so (no effect before another call).
    Torn e_torn = Torn::kNone;
    // Reads of files are counted apart (they change nothing, and no other
    // kind's n counts them): the ui4_read_nth-th fails with EIO (0: none),
    // and with b_reads_on every later one too (a stick that stops reading).
    uint32_t ui4_read_nth = 0;
    bool b_reads_on = false;
};

// A cut's run ends with this status when the plan's lost write does not
// exist (fewer writes were unsynced at the cut).
constexpr int kNoSuchWrite = 89;

// Starts a plan; the counts start again from nothing.
void arm(const Plan &t_plan);
// Ends the plan (the counts stay readable until the next arm).
void disarm();
// Calls of the kind since the plan was armed, and those counted toward n.
uint32_t calls(Kind e_kind);
uint32_t steps();
// The kind of the n-th counted call since the plan was armed (kCount: none).
Kind step_kind(uint32_t ui4_n);
// The planned fault happened (a failure was answered), and the kind of
// the first call it failed.
bool fired();
Kind fired_kind();
// The kinds (bits) of every call the plan failed.
uint32_t failed_kinds();

// Reads of files since the plan was armed.
uint32_t reads();
// True when the read about to be made must fail instead: errno is set.
bool read_injected();

// True when the call about to be made must fail instead: errno is set.
// Before the cut's call the process ends here.
bool injected(Kind e_kind);
// The same for a rename: a cut before it tears it as the plan says.
bool injected_rename(int from_dir, const char *ps_from, int to_dir, const char *ps_to);

// Names of one file are one file record, as ntfs-3g's half rename leaves
// them (the process's, kept over arm): while on, the delete of a name whose
// file has another name, or a rename onto one, frees the file's bytes
// first (the other name is left at 0 bytes). Off by default.
void one_record_links(bool b_on);
// Called before a delete of the name, and before a rename onto it.
void before_name_goes(int dir, const char *ps_name, const char *ps_from = nullptr, int from_dir = -1);

// A sync of the file or of the folder answered 0: what it holds now is
// what a cut that drops the unsynced keeps.
void synced_file(int fd);
void synced_dir(int dir_fd);
// A write reached the file (the cut that loses one write logs them).
void wrote(int fd, const void *pv_buf, size_t z_count, off_t off);

// The power goes now (after the writer answered): the plan's folder drops
// what was not synced and the process ends with the status.
[[noreturn]] void cut_now(int status);
// A stick that stops answering where no FUSE driver can be stopped: from
// stall_syncs on, every sync of a file and every rename on the volume of
// device number dev waits until end_stall.
void stall_syncs(uint64_t ui8_dev);
void end_stall();
// The syncs and renames waiting in the stall now.
uint32_t stalled_syncs();
// Called before a sync of fd, or a rename from folder fd: waits while fd's
// volume is stalled.
void wait_if_stalled(int fd);
// As stall_syncs, and every read of a folder's entries on the volume waits
// too (a stick that stops answering between a call's first steps and its
// look through a folder).
void stall_folder_reads(uint64_t ui8_dev);
// Called before a read of folder fd's entries: waits while a stall_folder_reads
// stall holds fd's volume.
void wait_if_folder_stalled(int fd);

#else

[[gnu::always_inline]] inline bool injected(Kind) { return false; }
[[gnu::always_inline]] inline bool injected_rename(int, const char *, int, const char *) { return false; }
[[gnu::always_inline]] inline void before_name_goes(int, const char *, const char * = nullptr, int = -1) {}
[[gnu::always_inline]] inline bool read_injected() { return false; }
[[gnu::always_inline]] inline void synced_file(int) {}
[[gnu::always_inline]] inline void synced_dir(int) {}
[[gnu::always_inline]] inline void wrote(int, const void *, size_t, off_t) {}
[[gnu::always_inline]] inline void wait_if_stalled(int) {}
[[gnu::always_inline]] inline void wait_if_folder_stalled(int) {}

#endif

}  // namespace tvmw::fm::fault

namespace tvmw::fm::linuxfs {

inline ssize_t vol_pread(int fd, void *pv_buf, size_t z_count, off_t off) {
    return fault::read_injected() ? -1 : ::pread(fd, pv_buf, z_count, off);
}

inline ssize_t vol_pwrite(int fd, const void *pv_buf, size_t z_count, off_t off) {
    if (fault::injected(fault::Kind::kWrite)) return -1;
    const ssize_t n = ::pwrite(fd, pv_buf, z_count, off);
    if (n > 0) fault::wrote(fd, pv_buf, static_cast<size_t>(n), off);
    return n;
}

inline int vol_aio_write(struct aiocb *pt_cb) { return fault::injected(fault::Kind::kWrite) ? -1 : ::aio_write(pt_cb); }

inline int vol_fsync(int fd) {
    if (fault::injected(fault::Kind::kSync)) return -1;
    fault::wait_if_stalled(fd);
    if (::fsync(fd) != 0) return -1;
    fault::synced_file(fd);
    return 0;
}

// Syncs the folder a descriptor names (an O_PATH one too): its new names,
// renames and deletes reach the volume. 0, or -1 with errno. A volume that
// has nothing to sync for a folder (EINVAL) answers 0.
inline int vol_fsync_dir(int dir_fd) {
    if (fault::injected(fault::Kind::kSyncDir)) return -1;
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    fault::wait_if_stalled(fd);
    int rc = ::fsync(fd);
    if (rc != 0 && errno == EINVAL) rc = 0;
    const int err = errno;
    if (rc == 0) fault::synced_dir(fd);
    (void)::close(fd);  // opened for the sync only
    errno = err;
    return rc;
}

// Syncs the whole volume whose root the descriptor names (an O_PATH one
// too): for a name whose folder is no longer where the cache saw it.
// 0, or -1 with errno.
inline int vol_syncfs(int base_fd) {
    if (fault::injected(fault::Kind::kSyncDir)) return -1;
    const int fd = ::openat(base_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    fault::wait_if_stalled(fd);
    const int rc = ::syncfs(fd);
    const int err = errno;
    (void)::close(fd);  // opened for the sync only
    errno = err;
    return rc;
}

// The volume's block allocation of [0, size) (fm_linux_vol_seam.h): 0 or the
// error (EOPNOTSUPP where the volume has none).
inline int vol_fallocate(int fd, uint64_t size) {
    return fault::injected(fault::Kind::kAllocate) ? errno : allocate(fd, size);
}

// The C library's allocation of [0, len), which writes zeros where the
// volume has no block allocation: 0 or the error.
inline int vol_posix_fallocate(int fd, off_t len) {
    return fault::injected(fault::Kind::kAllocate) ? errno : ::posix_fallocate(fd, 0, len);
}

inline int vol_ftruncate(int fd, off_t len) {
    return fault::injected(fault::Kind::kTruncate) ? -1 : ::ftruncate(fd, len);
}

inline int vol_renameat(int from_dir, const char *ps_from, int to_dir, const char *ps_to) {
    if (fault::injected_rename(from_dir, ps_from, to_dir, ps_to)) return -1;
    fault::wait_if_stalled(from_dir);
    fault::before_name_goes(to_dir, ps_to, ps_from, from_dir);
    return ::renameat(from_dir, ps_from, to_dir, ps_to);
}

inline int vol_unlinkat(int dir, const char *ps_name, int flags) {
    if (fault::injected(fault::Kind::kUnlink)) return -1;
    if ((flags & AT_REMOVEDIR) == 0) fault::before_name_goes(dir, ps_name);
    return ::unlinkat(dir, ps_name, flags);
}

inline int vol_mkdirat(int dir, const char *ps_name, mode_t mode) {
    return fault::injected(fault::Kind::kMkdir) ? -1 : ::mkdirat(dir, ps_name, mode);
}

// Before an open that makes a new file: false with errno when it must fail.
inline bool vol_may_create() { return !fault::injected(fault::Kind::kCreate); }

}  // namespace tvmw::fm::linuxfs

#endif
