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
#ifndef TVMW_STORAGE_FM_LINUX_FAULT_H
#define TVMW_STORAGE_FM_LINUX_FAULT_H

#include <aio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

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

// A run ended by a cut ends with this status unless the plan names another.
constexpr int kCutStatus = 86;

struct Plan {
    Act e_act = Act::kNone;
    uint32_t ui4_kinds = kAllKinds;  // the kinds whose calls count toward n
    uint32_t ui4_nth = 0;            // 1: the first counted call
    int i4_errno = EIO;
    int i4_cut_status = kCutStatus;
};

// Starts a plan; the counts start again from nothing.
void arm(const Plan &t_plan);
// Ends the plan (the counts stay readable until the next arm).
void disarm();
// Calls of the kind since the plan was armed, and those counted toward n.
uint32_t calls(Kind e_kind);
uint32_t steps();
// The planned fault happened (a failure was answered), and the kind of
// the first call it failed.
bool fired();
Kind fired_kind();
// The kinds (bits) of every call the plan failed.
uint32_t failed_kinds();

// True when the call about to be made must fail instead: errno is set.
// Before the cut's call the process ends here.
bool injected(Kind e_kind);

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

#else

[[gnu::always_inline]] inline bool injected(Kind) { return false; }
[[gnu::always_inline]] inline void wait_if_stalled(int) {}

#endif

}  // namespace tvmw::fm::fault

namespace tvmw::fm::linuxfs {

inline ssize_t vol_pwrite(int fd, const void *pv_buf, size_t z_count, off_t off) {
    return fault::injected(fault::Kind::kWrite) ? -1 : ::pwrite(fd, pv_buf, z_count, off);
}

inline int vol_aio_write(struct aiocb *pt_cb) { return fault::injected(fault::Kind::kWrite) ? -1 : ::aio_write(pt_cb); }

inline int vol_fsync(int fd) {
    if (fault::injected(fault::Kind::kSync)) return -1;
    fault::wait_if_stalled(fd);
    return ::fsync(fd);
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
    if (fault::injected(fault::Kind::kRename)) return -1;
    fault::wait_if_stalled(from_dir);
    return ::renameat(from_dir, ps_from, to_dir, ps_to);
}

inline int vol_unlinkat(int dir, const char *ps_name, int flags) {
    return fault::injected(fault::Kind::kUnlink) ? -1 : ::unlinkat(dir, ps_name, flags);
}

inline int vol_mkdirat(int dir, const char *ps_name, mode_t mode) {
    return fault::injected(fault::Kind::kMkdir) ? -1 : ::mkdirat(dir, ps_name, mode);
}

// Before an open that makes a new file: false with errno when it must fail.
inline bool vol_may_create() { return !fault::injected(fault::Kind::kCreate); }

}  // namespace tvmw::fm::linuxfs

#endif
