// Storage platform seam: the set's record and the host's.
#include "platform/storage.h"

#include "platform/uevent.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <mtd/mtd-abi.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace tvmw::platform {
namespace {

// Supplies the record of functions and paths through which storage code reaches clocks, devices,
// mounts and helper programs. In the set's build the entries lead to the kernel; elsewhere mounts
// are only recorded, paths go under a private root, and flash is imitated on image files. The
// record is built on first use, and storage_platform_set can replace it, after which the path and
// geometry helpers follow the new one. Imitated flash must first be registered with
// storage_fake_nand_make; its devices and the mount log each have their own mutex.
void real_sleep_ms(uint32_t ms) {
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts nanosleep short and leaves the remaining time in ts, so the loop sleeps only
    // for the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

uint64_t real_clock_ms() {
    struct timespec ts;
    (void)clock_gettime(CLOCK_MONOTONIC, &ts);  // cannot fail for this clock
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// With a 32-bit off_t the casts in the positioned reads and writes below would cut off positions
// beyond 2 GiB.
static_assert(sizeof(off_t) == 8, "device positions need 64-bit file offsets");

// O_CLOEXEC keeps device descriptors from staying open in programs this process executes.
int real_dev_open(const char *path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int real_dev_ioctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }
ssize_t real_pread(int fd, void *buf, size_t n, uint64_t off) { return ::pread(fd, buf, n, static_cast<off_t>(off)); }
ssize_t real_pwrite(int fd, const void *buf, size_t n, uint64_t off) {
    return ::pwrite(fd, buf, n, static_cast<off_t>(off));
}
int real_close(int fd) { return ::close(fd); }

#if defined(TVMW_TARGET_SET)
int set_mtd_ioctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }
#else
// The flash stand-in. Devices are known by the image file's identity, so
// that any descriptor of the file reaches the same device.
struct NandKey {
    dev_t dev;
    ino_t ino;
    // The inode decides only when the devices are equal, since inode numbers are unique only
    // within one file system. The map needs this strict order.
    bool operator<(const NandKey &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
// Guards both maps below and the devices in them.
std::mutex g_nand_mtx;
std::map<NandKey, FakeNand> g_nands;
// Remembers which identity a path was registered under, because a file removed and made again at
// the same path can get another inode.
std::map<std::string, NandKey> g_nand_paths;

bool key_of_fd(int fd, NandKey *key) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *key = {st.st_dev, st.st_ino};
    return true;
}

// The caller must hold g_nand_mtx for as long as it uses the pointer, since dropping or remaking
// the device erases the map node. Null means the file is not an imitated flash device.
FakeNand *nand_of_fd(int fd) {
    NandKey key;
    if (!key_of_fd(fd, &key)) return nullptr;
    auto it = g_nands.find(key);
    return it == g_nands.end() ? nullptr : &it->second;
}

// The block of a device position: its start and size.
bool nand_block(const FakeNand &n, uint64_t pos, uint32_t *start, uint32_t *size) {
    if (pos >= n.size) return false;
    // Without regions all blocks share one erase size: with 0x20000, position 0x25000 lies in the
    // block starting at 0x20000.
    if (n.regions.empty()) {
        *size = n.erase_size;
        *start = static_cast<uint32_t>(pos / n.erase_size * n.erase_size);
        return true;
    }
    for (const FakeNandRegion &r : n.regions) {
        // The sum is taken in 64 bits so that a region ending at 4 GiB does not wrap to 0. A
        // position in a gap between regions belongs to no block and fails.
        uint64_t end = static_cast<uint64_t>(r.offset) + static_cast<uint64_t>(r.erase_size) * r.num_blocks;
        if (pos >= r.offset && pos < end) {
            *size = r.erase_size;
            *start = static_cast<uint32_t>(r.offset + (pos - r.offset) / r.erase_size * r.erase_size);
            return true;
        }
    }
    return false;
}

int fail(int err) {
    errno = err;
    return -1;
}

// Works block by block, so a failure at a later block leaves the earlier ones erased. The caller
// holds g_nand_mtx.
int nand_erase(int fd, FakeNand &n, const erase_info_user &ei) {
    uint64_t pos = ei.start, end = static_cast<uint64_t>(ei.start) + ei.length;
    if (end > n.size) return fail(EINVAL);
    while (pos < end) {
        uint32_t start = 0, size = 0;
        // The range has to begin exactly on a block boundary; after that, adding each block's size
        // lands on the next start even where regions change the erase size.
        if (!nand_block(n, pos, &start, &size) || start != pos) return fail(EINVAL);
        if (n.erase_fail.count(start) != 0 || n.bad.count(start) != 0) return fail(EIO);
        std::vector<uint8_t> ones(size, 0xFF);
        // This must be the raw pwrite: host_pwrite would lock g_nand_mtx a second time, and ANDing
        // 0xFF into the cells would leave the old data in place.
        if (::pwrite(fd, ones.data(), size, static_cast<off_t>(start)) != static_cast<ssize_t>(size)) return -1;
        ++n.erases;
        pos += size;
    }
    return 0;
}

// Answers flash requests from the device registered for the file behind fd; other files get
// ENOTTY. Arguments are copied in and out with memcpy, so the caller's pointer needs no particular
// alignment.
int host_mtd_ioctl(int fd, unsigned long request, void *arg) {
    std::lock_guard<std::mutex> guard(g_nand_mtx);
    FakeNand *n = nand_of_fd(fd);
    if (n == nullptr) return fail(ENOTTY);
    switch (request) {
    case MEMGETINFO: {
        mtd_info_user info{};
        info.type = MTD_NANDFLASH;
        info.flags = n->flags;
        info.size = n->size;
        info.erasesize = n->erase_size;
        info.writesize = 2048;
        std::memcpy(arg, &info, sizeof info);
        return 0;
    }
    case MEMGETREGIONCOUNT: {
        int cnt = static_cast<int>(n->regions.size());
        std::memcpy(arg, &cnt, sizeof cnt);
        return 0;
    }
    case MEMGETREGIONINFO: {
        region_info_user ri;
        std::memcpy(&ri, arg, sizeof ri);
        // The index is the caller's input inside the same record that carries the answer back, so
        // it is checked before it selects a region.
        if (ri.regionindex >= n->regions.size()) return fail(EINVAL);
        const FakeNandRegion &r = n->regions[ri.regionindex];
        ri.offset = r.offset;
        ri.erasesize = r.erase_size;
        ri.numblocks = r.num_blocks;
        std::memcpy(arg, &ri, sizeof ri);
        return 0;
    }
    case MEMERASE: {
        erase_info_user ei;
        std::memcpy(&ei, arg, sizeof ei);
        return nand_erase(fd, *n, ei);
    }
    case MEMGETBADBLOCK:
    case MEMSETBADBLOCK: {
        loff_t pos;
        std::memcpy(&pos, arg, sizeof pos);
        uint32_t start = 0, size = 0;
        // Any position inside a block will do, because the bad-block set holds block starts and
        // the lookup turns the position into one.
        if (pos < 0 || !nand_block(*n, static_cast<uint64_t>(pos), &start, &size)) return fail(EINVAL);
        if (request == MEMGETBADBLOCK) return n->bad.count(start) != 0 ? 1 : 0;
        // From here on, erasing this block or writing into it fails with EIO.
        n->bad.insert(start);
        return 0;
    }
    default: return fail(ENOTTY);
    }
}

// Writes to a file that is not a registered flash device pass straight through. For flash, the
// permission, range and block checks all come before the first change, so a write they refuse
// leaves the image as it was.
ssize_t host_pwrite(int fd, const void *buf, size_t count, uint64_t off) {
    std::lock_guard<std::mutex> guard(g_nand_mtx);
    FakeNand *n = nand_of_fd(fd);
    if (n == nullptr) return real_pwrite(fd, buf, count, off);
    if (!(n->flags & 0x400)) return fail(EROFS);
    if (off >= n->size) return fail(ENOSPC);
    // A write across the end is shortened rather than refused: with 2048 bytes left, a request for
    // 4096 writes 2048 and answers that number.
    if (count > n->size - off) count = static_cast<size_t>(n->size - off);
    for (uint64_t p = off; p < off + count;) {
        uint32_t start = 0, size = 0;
        if (!nand_block(*n, p, &start, &size)) return fail(EINVAL);
        if (n->write_fail.count(start) != 0 || n->bad.count(start) != 0) return fail(EIO);
        // Jumping to the next block's start visits each touched block once, even when the write
        // began in the middle of one.
        p = static_cast<uint64_t>(start) + size;
    }
    // Cells only go from 1 to 0: what is written is ANDed into what is there.
    std::vector<uint8_t> cells(count);
    if (::pread(fd, cells.data(), count, static_cast<off_t>(off)) != static_cast<ssize_t>(count)) return fail(EIO);
    const auto *src = static_cast<const uint8_t *>(buf);
    // Writing 0x3C over 0xF0 leaves 0x30; only an erase brings bits back to 1.
    for (size_t i = 0; i < count; ++i) cells[i] &= src[i];
    ++n->writes;
    return ::pwrite(fd, cells.data(), count, static_cast<off_t>(off));
}
#endif

#if defined(TVMW_TARGET_SET)
int set_mount(const char *src, const char *target, const char *type, unsigned long flags, const void *data) {
    return ::mount(src, target, type, flags, data);
}
int set_umount2(const char *target, int flags) { return ::umount2(target, flags); }
// The wrapper adds no flags, so a caller that wants a remount must include MS_REMOUNT itself.
int set_remount(const char *target, unsigned long flags) { return ::mount(nullptr, target, nullptr, flags, nullptr); }
#else
// The host's mounter records every call and answers what a test scripted;
// it never reaches the kernel, so no test can mount or remount anything.
std::mutex g_calls_mtx;
std::vector<MountCall> g_calls;
std::vector<int> g_script;

// Every call is logged, including one scripted to fail. Mounts, unmounts and remounts consume the
// same script, one entry per call: after 0 and EBUSY are scripted, the first call succeeds, the
// second fails with EBUSY, and later ones succeed again.
int recorded(MountCall call) {
    std::lock_guard<std::mutex> guard(g_calls_mtx);
    g_calls.push_back(std::move(call));
    if (g_script.empty()) return 0;
    int err = g_script.front();
    g_script.erase(g_script.begin());
    if (err == 0) return 0;
    errno = err;
    return -1;
}
int host_mount(const char *src, const char *target, const char *type, unsigned long flags, const void *) {
    // A null string is stored as an empty one, since building a std::string from null is
    // undefined. The mount data is not recorded.
    return recorded({"mount", src ? src : "", target ? target : "", type ? type : "", flags});
}
int host_umount2(const char *target, int flags) {
    return recorded({"umount2", "", target ? target : "", "", static_cast<unsigned long>(flags)});
}
int host_remount(const char *target, unsigned long flags) {
    return recorded({"remount", "", target ? target : "", "", flags});
}

// A private root made once per process when the environment names none.
std::string host_root() {
    const char *env = getenv("TVMW_STORAGE_ROOT");
    // Only an absolute path is accepted, and it is used as it stands, without creating the
    // directory.
    if (env != nullptr && env[0] == '/') return env;
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : P_tmpdir) + "/tvmw-storage-XXXXXX";
    // mkdtemp replaces the six X characters in place, so templ afterwards holds the real name.
    if (mkdtemp(templ.data()) == nullptr) return std::string();
    return templ;
}
#endif

// Fields not assigned here keep the defaults that StoragePlatform itself gives them.
StoragePlatform make_default() {
    StoragePlatform p;
#if defined(TVMW_TARGET_SET)
    p.root = "";
    p.mount = set_mount;
    p.umount2 = set_umount2;
    p.remount = set_remount;
#else
    // The root has to be settled first, because the temporary directory, log, diskstats and
    // core-pattern paths below are built from it.
    p.root = host_root();
    p.mount = host_mount;
    p.umount2 = host_umount2;
    p.remount = host_remount;
    // Debian's programs; output files go to the private root.
    p.fsck_fat = "/usr/sbin/fsck.fat";
    p.ntfsfix = "/usr/bin/ntfsfix";
    p.ntfs_3g = "/usr/bin/ntfs-3g";
    p.fsck_exfat = "/usr/sbin/fsck.exfat";        // exfatprogs
    p.exfat_fuse = "/usr/sbin/mount.exfat-fuse";  // exfat-fuse
    p.busybox = "/usr/bin/busybox";
    p.tmp_dir = p.root;
    p.check_log = p.root + "/check_disk_log";
    // The host's own disks are never scanned: its diskstats lie under the
    // root (and are absent unless a test writes them).
    p.proc_diskstats = p.root + "/proc/diskstats";
    p.core_pattern = p.root + "/core_pattern";
#endif
    p.uevent_open = uevent_source_open;
    p.uevent_recv = uevent_source_recv;
    p.core_limit = core_limit_switch;
    p.dev_open = real_dev_open;
    p.dev_ioctl = real_dev_ioctl;
    p.dev_pread = real_pread;
    p.dev_close = real_close;
#if defined(TVMW_TARGET_SET)
    p.mtd_ioctl = set_mtd_ioctl;
    p.dev_pwrite = real_pwrite;
#else
    // Flash requests have an entry of their own, apart from dev_ioctl, so that they can be
    // answered by the imitation while other device requests still reach the kernel.
    p.mtd_ioctl = host_mtd_ioctl;
    p.dev_pwrite = host_pwrite;
#endif
    p.sleep_ms = real_sleep_ms;
    p.clock_ms = real_clock_ms;
    return p;
}

StoragePlatform &current() {
    // Never destroyed: threads that run until the process ends (the device
    // manager's) read it while static objects are torn down at exit.
    static StoragePlatform *pt_platform = new StoragePlatform(make_default());
    return *pt_platform;
}

}  // namespace

// The reference is to the live record, so a later storage_platform_set shows through it. The
// record has no lock; replacing it must not overlap with its use in other threads.
const StoragePlatform &storage_platform() { return current(); }

void storage_platform_set(const StoragePlatform &t_platform) {
    StoragePlatform &cur = current();
    // Despite its name, def holds the record in force until now, so a null function keeps whatever
    // an earlier call installed, not necessarily the built-in one. Apart from tmp_dir, strings are
    // taken as given, even when empty.
    StoragePlatform def = cur;
    cur = t_platform;
    if (cur.mount == nullptr) cur.mount = def.mount;
    if (cur.umount2 == nullptr) cur.umount2 = def.umount2;
    if (cur.remount == nullptr) cur.remount = def.remount;
    if (cur.dev_open == nullptr) cur.dev_open = def.dev_open;
    if (cur.dev_ioctl == nullptr) cur.dev_ioctl = def.dev_ioctl;
    if (cur.mtd_ioctl == nullptr) cur.mtd_ioctl = def.mtd_ioctl;
    if (cur.dev_pread == nullptr) cur.dev_pread = def.dev_pread;
    if (cur.dev_pwrite == nullptr) cur.dev_pwrite = def.dev_pwrite;
    if (cur.dev_close == nullptr) cur.dev_close = def.dev_close;
    if (cur.sleep_ms == nullptr) cur.sleep_ms = def.sleep_ms;
    if (cur.clock_ms == nullptr) cur.clock_ms = def.clock_ms;
    if (cur.uevent_open == nullptr) cur.uevent_open = def.uevent_open;
    if (cur.uevent_recv == nullptr) cur.uevent_recv = def.uevent_recv;
    if (cur.core_limit == nullptr) cur.core_limit = def.core_limit;
    if (cur.tmp_dir.empty()) cur.tmp_dir = def.tmp_dir;
}

// Places an absolute path under the root. A relative path or one with a "." or ".." component
// gives an empty string, so "/mnt/../etc" is refused, while "/mnt//usb" and names such as "..a"
// pass. The text of an accepted path is appended unchanged.
std::string storage_real_path(const std::string &path) {
    if (path.empty() || path[0] != '/') return std::string();
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string comp = path.substr(i, j - i);
        if (comp == "." || comp == "..") return std::string();
        i = j;
    }
    return current().root + path;
}

bool storage_dev_geometry(int fd, uint64_t *size, uint32_t *sector) {
    const StoragePlatform &p = current();
    uint64_t bytes = 0;
    int ssz = 0;
    // Both requests must succeed before either output is set, so a caller never gets a size
    // without its sector.
    if (p.dev_ioctl(fd, BLKGETSIZE64, &bytes) == 0 && p.dev_ioctl(fd, BLKSSZGET, &ssz) == 0 && ssz > 0) {
        *size = bytes;
        *sector = static_cast<uint32_t>(ssz);
        return true;
    }
    struct stat st;
    // An image file has no block-device answers, so its length is used with a sector of 512 bytes.
    // Anything that is neither fails and leaves the outputs untouched.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    *sector = 512;
    return true;
}

bool storage_usb_disk_geometry(int fd, uint64_t *size, uint32_t *blk_size, uint64_t *blk_count) {
    // The USB-disk driver's private requests.
    constexpr unsigned long kCapacityMb = 0x5388, kBlkSize = 0x5389, kBlkCount = 0x5390;
    const StoragePlatform &p = current();
    uint64_t mb = 0, cnt = 0;
    uint32_t bsz = 0;
    // The three answers are used together or not at all. The size counts decimal megabytes, so
    // 8000 becomes 8000000000 bytes, and it need not equal block size times block count.
    if (p.dev_ioctl(fd, kCapacityMb, &mb) == 0 && p.dev_ioctl(fd, kBlkSize, &bsz) == 0 &&
        p.dev_ioctl(fd, kBlkCount, &cnt) == 0) {
        *size = mb * 1000000ull;
        *blk_size = bsz;
        *blk_count = cnt;
        return true;
    }
    uint64_t bytes = 0;
    uint32_t sector = 0;
    // The division below needs a sector that is not 0. It rounds down: an image of 1000 bytes has
    // one block of 512.
    if (!storage_dev_geometry(fd, &bytes, &sector) || sector == 0) return false;
    *size = bytes;
    *blk_size = sector;
    *blk_count = bytes / sector;
    return true;
}

bool storage_fake_nand_make(const std::string &real_path, const FakeNand &nand) {
#if defined(TVMW_TARGET_SET)
    (void)real_path;
    (void)nand;
    return false;
#else
    // An existing file is emptied, and O_NOFOLLOW refuses a path whose last component is a
    // symbolic link.
    int fd = ::open(real_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::vector<uint8_t> ones(64 * 1024, 0xFF);
    bool ok = true;
    // Fills the image with the erased state in pieces of 64 KiB; a size of 150000 takes two full
    // pieces and one of 18928 bytes.
    for (uint64_t pos = 0; ok && pos < nand.size; pos += ones.size()) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(ones.size(), nand.size - pos));
        ok = ::pwrite(fd, ones.data(), n, static_cast<off_t>(pos)) == static_cast<ssize_t>(n);
    }
    NandKey key{};
    ok = ok && key_of_fd(fd, &key);
    ::close(fd);
    if (!ok) return false;
    std::lock_guard<std::mutex> guard(g_nand_mtx);
    auto old = g_nand_paths.find(real_path);
    // The device last registered under this path goes first, or it would linger under its old
    // identity when the file's inode has changed.
    if (old != g_nand_paths.end()) g_nands.erase(old->second);
    g_nands[key] = nand;
    g_nand_paths[real_path] = key;
    return true;
#endif
}

bool storage_fake_nand_state(const std::string &real_path, FakeNand *out) {
#if defined(TVMW_TARGET_SET)
    (void)real_path;
    (void)out;
    return false;
#else
    std::lock_guard<std::mutex> guard(g_nand_mtx);
    auto it = g_nand_paths.find(real_path);
    if (it == g_nand_paths.end()) return false;
    *out = g_nands[it->second];
    return true;
#endif
}

// Both sets replace the earlier ones, so empty sets end the faults. Entries must be block starts,
// because erases and writes look up only those; the list of bad blocks is left alone.
bool storage_fake_nand_faults(const std::string &real_path, const std::set<uint32_t> &erase_fail,
                              const std::set<uint32_t> &write_fail) {
#if defined(TVMW_TARGET_SET)
    (void)real_path;
    (void)erase_fail;
    (void)write_fail;
    return false;
#else
    std::lock_guard<std::mutex> guard(g_nand_mtx);
    auto it = g_nand_paths.find(real_path);
    if (it == g_nand_paths.end()) return false;
    FakeNand &n = g_nands[it->second];
    n.erase_fail = erase_fail;
    n.write_fail = write_fail;
    return true;
#endif
}

// Only the registration goes; the image file stays on disk, and descriptors still open on it then
// behave as those of a plain file.
void storage_fake_nand_drop(const std::string &real_path) {
#if !defined(TVMW_TARGET_SET)
    std::lock_guard<std::mutex> guard(g_nand_mtx);
    auto it = g_nand_paths.find(real_path);
    if (it == g_nand_paths.end()) return;
    // The device is erased first because its key is read from the path entry, which the next line
    // destroys.
    g_nands.erase(it->second);
    g_nand_paths.erase(it);
#else
    (void)real_path;
#endif
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<MountCall> storage_mount_calls() {
#if defined(TVMW_TARGET_SET)
    return {};
#else
    std::lock_guard<std::mutex> guard(g_calls_mtx);
    return g_calls;
#endif
}

// Clears the log only; scripted answers not yet used stay in force.
void storage_mount_calls_clear() {
#if !defined(TVMW_TARGET_SET)
    std::lock_guard<std::mutex> guard(g_calls_mtx);
    g_calls.clear();
#endif
}

// Replaces whatever is left of an earlier script; the recorded calls are kept.
void storage_mount_script(const std::vector<int> &errnos) {
#if !defined(TVMW_TARGET_SET)
    std::lock_guard<std::mutex> guard(g_calls_mtx);
    g_script = errnos;
#else
    (void)errnos;  // the set answers from the kernel
#endif
}

}  // namespace tvmw::platform
