// Seam to what the storage subsystem needs of the set's platform: where real
// paths live, which programs it runs, the mount system calls, device nodes,
// proc and sys files, and time.
//
// One StoragePlatform record is in force; it is set before fm_init (and the
// device manager's init) and read by the file manager from then on. The set's
// build answers with the real paths and system calls. Every other build puts
// every real path under a private root (TVMW_STORAGE_ROOT, else a fresh
// temporary directory), mounts nothing (a recording stand-in answers the
// mount calls) and runs Debian's programs.
#ifndef TVMW_PLATFORM_STORAGE_H
#define TVMW_PLATFORM_STORAGE_H

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tvmw::platform {

struct StoragePlatform {
    // (a) Prefix of every real path the file manager builds ("" on the set).
    std::string root;
    // (b) Programs and fixed files. Output files are made in tmp_dir.
    std::string busybox = "busybox";
    std::string fsck_fat = "/3rd/bin/fsck.fat";
    std::string ntfsfix = "/3rd/bin/ntfsfix";
    std::string ntfs_3g = "/3rd/bin/ntfs-3g";
    // exFAT: the checker, and the user-space driver over FUSE used where the
    // kernel has no "exfat" driver. Either may be empty or missing: a missing
    // checker is skipped, a missing driver leaves the kernel's alone.
    std::string fsck_exfat = "/3rd/bin/fsck.exfat";
    std::string exfat_fuse = "/3rd/bin/mount.exfat-fuse";
    std::string mtpfs = "/3rd/bin/mtpfs";
    std::string mtpfs_alt = "/basic/mtpfs";
    std::string fuse_module = "/basic/modules/fuse.ko";
    std::string insmod = "insmod";
    std::string check_log = "/tmp/check_disk_log";
    std::string tmp_dir = "/tmp";
    // (c) Mount system calls: 0 or -1 with errno set.
    int (*mount)(const char *src, const char *target, const char *type, unsigned long flags,
                 const void *data) = nullptr;
    int (*umount2)(const char *target, int flags) = nullptr;
    // Remount of a system path (flags include MS_REMOUNT).
    int (*remount)(const char *target, unsigned long flags) = nullptr;
    // (d) Device nodes: open(2) flags; the request answer or -1 with errno.
    int (*dev_open)(const char *path, int flags) = nullptr;
    int (*dev_ioctl)(int fd, unsigned long request, void *arg) = nullptr;
    // (e) Flash (MTD) ioctls, and the positioned transfers and close of every
    // device node: the request answer or -1 with errno.
    int (*mtd_ioctl)(int fd, unsigned long request, void *arg) = nullptr;
    ssize_t (*dev_pread)(int fd, void *buf, size_t count, uint64_t offset) = nullptr;
    ssize_t (*dev_pwrite)(int fd, const void *buf, size_t count, uint64_t offset) = nullptr;
    int (*dev_close)(int fd) = nullptr;
    // (f) Kernel hot-plug events: opens the listening socket (a descriptor,
    // or -1 with errno), and receives one message (its length, 0 once the
    // socket is gone, or -1 with errno) with the sender's port id (0 is the
    // kernel). The set binds the kernel's uevent socket; elsewhere the
    // events come from uevent_inject (platform/uevent.h).
    int (*uevent_open)() = nullptr;
    ssize_t (*uevent_recv)(int fd, void *buf, size_t cap, uint32_t *sender) = nullptr;
    // (g) Proc and sys files.
    std::string proc_diskstats = "/proc/diskstats";
    std::string proc_usb_devices = "/proc/bus/usb/devices";
    std::string debug_usb_devices = "/sys/kernel/debug/usb/devices";  // same format
    std::string proc_usb_storage = "/proc/scsi/usb-storage";
    std::string proc_mountinfo = "/proc/self/mountinfo";
    std::string sys_block = "/sys/block";
    std::string sys_fuse_module = "/sys/module/fuse";
    // (h) Core dumps: the kernel's core-pattern file, and the core-size
    // limit set to unlimited (on) or 0 (off): 0, or -1 with errno. Elsewhere
    // the file lies under the root and the limit is recorded, not applied.
    std::string core_pattern = "/proc/sys/kernel/core_pattern";
    int (*core_limit)(bool on) = nullptr;
    // (i) Time: sleeps of the retry and poll loops, and the clock in ms.
    void (*sleep_ms)(uint32_t ms) = nullptr;
    uint64_t (*clock_ms)() = nullptr;
    // (j) Bytes a part of a multi-part file made or grown here holds at most
    // (1 GB on the set; tests scale it down to keep their files small).
    uint64_t mfw_part_max = 0x40000000;
};

// The record in force (the build's default until storage_platform_set).
const StoragePlatform &storage_platform();
// Replaces the record; fields left empty or null take the build's default.
void storage_platform_set(const StoragePlatform &t_platform);

// The real path of a path of the set's own file system: the root prefix
// followed by the path; empty when the path is not absolute or holds a "."
// or ".." component, so that nothing outside the prefix is ever named.
std::string storage_real_path(const std::string &path);

// Size and sector size of an open device node whose driver has no size
// ioctls of its own: the block-device ioctls, else the size of an image
// file (sectors of 512). False when neither answers.
bool storage_dev_geometry(int fd, uint64_t *size, uint32_t *sector);

// A USB disk's size in bytes, block size and block count: its driver's own
// requests (capacity in units of 1,000,000 bytes, block size, block count),
// else storage_dev_geometry. False when none answers.
bool storage_usb_disk_geometry(int fd, uint64_t *size, uint32_t *blk_size, uint64_t *blk_count);

// The host's flash stand-in: a NAND over an image file. Erasing sets the
// cells to 0xFF and a write ANDs into them, so that a write without erase
// shows. Empty on the set.
struct FakeNandRegion {
    uint32_t offset = 0, erase_size = 0, num_blocks = 0;
};
struct FakeNand {
    uint32_t flags = 0x400;  // 0x400 writeable, 0x1000 no erase needed
    uint32_t size = 0, erase_size = 0;
    std::vector<FakeNandRegion> regions;  // empty: the device reports none
    std::set<uint32_t> bad;               // starts of blocks marked bad
    std::set<uint32_t> erase_fail;        // erasing these blocks fails (EIO)
    std::set<uint32_t> write_fail;        // writing into these blocks fails (EIO)
    uint32_t erases = 0, writes = 0;      // what the device saw
};
// Makes an image of nand.size bytes of 0xFF at the real path and makes it
// a flash device; false when the file cannot be made.
bool storage_fake_nand_make(const std::string &real_path, const FakeNand &nand);
// The device's current state (marks, counters); false when unknown.
bool storage_fake_nand_state(const std::string &real_path, FakeNand *out);
// Changes the injected faults of a device.
bool storage_fake_nand_faults(const std::string &real_path, const std::set<uint32_t> &erase_fail,
                              const std::set<uint32_t> &write_fail);
void storage_fake_nand_drop(const std::string &real_path);

// What the host build's mount stand-in saw (empty on the set).
struct MountCall {
    std::string op;  // "mount", "umount2", "remount"
    std::string src, target, type;
    unsigned long flags = 0;
};
std::vector<MountCall> storage_mount_calls();
void storage_mount_calls_clear();
// Scripts the stand-in's next answers: each entry an errno (0 success),
// consumed in order; with nothing scripted the stand-in answers success.
void storage_mount_script(const std::vector<int> &errnos);

}  // namespace tvmw::platform

#endif
