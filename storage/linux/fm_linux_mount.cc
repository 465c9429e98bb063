// Linux back end: registration, and the mount and unmount slots.
//
// A device is checked and mounted as FAT, else NTFS (through its user-space
// driver when installed), else exFAT (the kernel's driver, else a user-space
// one), retried once as a remount of its own busy mount or read-only;
// "/mnt/usb/usbdev" mount points are media-transfer-protocol devices.
// Attach-only takes a directory the system already mounted. External
// programs run from argument vectors, never through a shell.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "storage/fm_fat_fmt.h"
#include "storage/linux/fm_linux_at.h"
#include "storage/linux/fm_linux_desc.h"
#include "storage/fm_real_path.h"
#include "storage/fm_spawn.h"

namespace tvmw::fm::linuxfs {
namespace {

constexpr uint32_t kUmountTries = 40;
constexpr uint32_t kUmountWaitMs = 100;

uint32_t access_class(const FM_XENTRY_T *dev) {
    if (dev == nullptr || dev->pt_dev == nullptr) return 2;
    switch (dev->pt_dev->i4_open_mode) {
    case 0: return 3;
    case 1: return 2;
    case 2: return 1;
    case 3: return 0;
    default: return 2;
    }
}

constexpr uint32_t kCheckSecs = 15;
constexpr uint32_t kBusyWaitMs = 100;
constexpr const char *kMtpPrefix = "/mnt/usb/usbdev";
constexpr const char *kFatData = "iocharset=utf8,shortname=mixed";
constexpr const char *kNtfsData = "nls=utf8";
// The kernel's exFAT driver takes no short-name option; names are UTF-16 on
// the volume and UTF-8 here.
constexpr const char *kExfatData = "iocharset=utf8";
// A user-space driver's start returns once its volume is mounted, and the
// module loader at once; one that has not by then never will (a stalled
// stick or driver) and is ended.
constexpr uint32_t kProgramMs = 60 * 1000;

// Whether a volume gives a file or folder a new number once the kernel
// forgets it. FAT's and exFAT's kernel drivers number an inode as it enters
// the cache; a FUSE driver's numbers are its own, and the FAT and exFAT ones
// do the same (which FUSE driver serves a volume mounted elsewhere cannot be
// told apart: ntfs-3g and exfat-fuse both show as "fuseblk"). NTFS mounted
// here (ntfs-3g, or the kernel's driver) numbers a file by its record, and
// every other kind keeps its numbers.
bool renumbering_volume(uint32_t fs_type, const struct statfs &st) {
    constexpr unsigned long kMsdosMagic = 0x4d44, kExfatMagic = 0x2011BAB0, kFuseMagic = 0x65735546;
    if (fs_type == FM_TYPE_FAT || fs_type == FM_TYPE_FAT16 || fs_type == FM_TYPE_FAT32) return true;
    if (fs_type == FM_TYPE_NTFS) return false;
    const auto magic = static_cast<unsigned long>(st.f_type);
    return magic == kMsdosMagic || magic == kExfatMagic || magic == kFuseMagic;
}

// Whether a rename on the volume may tear at a power cut. A user-space
// driver (exfat-fuse, ntfs-3g, a FUSE FAT driver) writes a rename's two
// entries in its own order: exFAT's removes the old name before it writes
// the new one, ntfs-3g's can leave both on one file record. FAT, exFAT and
// NTFS keep no journal that orders the two, whichever driver serves them.
// Only where the kernel's rename replaces a name in one step (tmpfs, ext4,
// the set's own storage) is it taken for whole.
bool tearing_volume(uint32_t fs_type, const struct statfs &st) {
    constexpr unsigned long kMsdosMagic = 0x4d44, kExfatMagic = 0x2011BAB0, kFuseMagic = 0x65735546,
                            kNtfsMagic = 0x5346544e, kNtfs3Magic = 0x7366746e;
    if (fs_type == FM_TYPE_FAT || fs_type == FM_TYPE_FAT16 || fs_type == FM_TYPE_FAT32 || fs_type == FM_TYPE_NTFS)
        return true;
    const auto magic = static_cast<unsigned long>(st.f_type);
    return magic == kMsdosMagic || magic == kExfatMagic || magic == kFuseMagic || magic == kNtfsMagic ||
           magic == kNtfs3Magic;
}

// The kind and source of the mount at the real path mp, as the system's
// mount table lists them (octal escapes of spaces and the like undone):
// false when it lists none.
bool mount_kind(const std::string &mp, std::string *type, std::string *source) {
    FILE *f = fopen(tvmw::platform::storage_platform().proc_mountinfo.c_str(), "re");
    if (f == nullptr) return false;
    auto unescaped = [](const char *in) {
        std::string out;
        for (const char *p = in; *p != '\0'; ++p) {
            if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' &&
                p[3] <= '7') {
                out += static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
                p += 3;
            } else {
                out += *p;
            }
        }
        return out;
    };
    char line[4096];
    bool found = false;
    // The last line for the mount point is the mount that is seen there.
    while (fgets(line, sizeof line, f) != nullptr) {
        // id parent major:minor root mount-point options ... - type source ...
        char point[1024], kind[256], from[1024];
        const char *dash = strstr(line, " - ");
        if (dash == nullptr || sscanf(line, "%*s %*s %*s %*s %1023s", point) != 1 ||
            sscanf(dash + 3, "%255s %1023s", kind, from) != 2 || unescaped(point) != mp) {
            continue;
        }
        *type = kind;
        *source = unescaped(from);
        found = true;
    }
    fclose(f);
    return found;
}

// Whether the boot sector of the device or image at path is FAT's or
// exFAT's (read only: its first 512 bytes). Only the volume's own block
// device (its number the volume's) or an image file is opened: the path is
// the mount table's, and opening another kind of device (a watchdog, a
// tape) may itself act; the file opened must be the one looked at.
bool fat_boot_sector(const std::string &path, dev_t volume_dev) {
    struct stat looked;
    if (stat(path.c_str(), &looked) != 0) return false;
    const bool own_device = S_ISBLK(looked.st_mode) && looked.st_rdev == volume_dev;
    if (!own_device && !S_ISREG(looked.st_mode)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat opened;
    unsigned char b[512];
    const bool same = fstat(fd, &opened) == 0 && opened.st_dev == looked.st_dev && opened.st_ino == looked.st_ino &&
                      opened.st_mode == looked.st_mode && opened.st_rdev == looked.st_rdev;
    const bool read_whole = same && pread(fd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b);
    (void)close(fd);  // read only
    if (!read_whole || b[510] != 0x55 || b[511] != 0xAA) return false;
    return std::memcmp(b + 3, "EXFAT   ", 8) == 0 || std::memcmp(b + 54, "FAT", 3) == 0 ||
           std::memcmp(b + 82, "FAT", 3) == 0;
}

// Whether the volume folds letter case: FAT and exFAT do, whichever driver
// serves them; NTFS as mounted here (ntfs-3g, which keeps case unless told
// otherwise) and every other kind keep it. A volume mounted elsewhere is
// told by its kind in the mount table: the kernel's FAT and exFAT drivers
// by their magic, a FUSE driver by its subtype ("fuse.fusefat") or, where
// the table shows only "fuseblk" (exfat-fuse and ntfs-3g alike), by the
// boot sector of its device (base_fd: the mount's root, whose device number
// that device carries). Where nothing tells, case is taken as kept:
// two spellings are then joined only when the volume answers them as one.
bool folding_volume(uint32_t fs_type, const struct statfs &st, const std::string &mp, int base_fd) {
    constexpr unsigned long kMsdosMagic = 0x4d44, kExfatMagic = 0x2011BAB0, kFuseMagic = 0x65735546;
    if (fs_type == FM_TYPE_FAT || fs_type == FM_TYPE_FAT16 || fs_type == FM_TYPE_FAT32) return true;
    if (fs_type == FM_TYPE_NTFS) return false;
    const auto magic = static_cast<unsigned long>(st.f_type);
    if (magic == kMsdosMagic || magic == kExfatMagic) return true;
    std::string type, source;
    if (magic != kFuseMagic || !mount_kind(mp, &type, &source)) return false;
    if (type.compare(0, 5, "fuse.") == 0) return type.find("fat") != std::string::npos;
    struct stat at;
    return type == "fuseblk" && fstat(base_fd, &at) == 0 && fat_boot_sector(source, at.st_dev);
}

bool program_exists(const std::string &path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }
bool file_exists(const std::string &path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// What run_to_end answers for a program that had not ended in time.
constexpr int kOverran = -2;

// Runs a program (the module loader, a user-space driver) to its end, at
// most kProgramMs: its exit status; -1 when it did not exit (a signal, or it
// could not be run); kOverran when it had not ended in time, and was ended
// and reaped. A driver on a stick that stopped answering, or one stopped
// by a signal, would otherwise hold the mount, and the device's entries,
// for ever.
int run_to_end(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    int32_t rc = spawn_and_wait_for(argv.data(), &status, kProgramMs);
    if (rc == 1) return kOverran;
    if (rc != FMR_OK) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A checker (args[0]) over the device, its output to the check log, 15 s at
// most; a missing checker is skipped and its outcome is not examined.
void run_checker(std::vector<std::string> args) {
    if (!program_exists(args[0])) return;
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    (void)fm_spawn_with_time_out(argv.data(), tvmw::platform::storage_platform().check_log.c_str(), kCheckSecs);
}

// Loads the FUSE module unless the kernel has it; the loader's status.
int load_fuse() {
    const auto &plat = tvmw::platform::storage_platform();
    if (file_exists(plat.sys_fuse_module)) return 0;
    return run_to_end({plat.insmod, plat.fuse_module});
}

// Exit codes of the NTFS driver (those of ntfs-3g.probe) as the error
// numbers the retry decision reads.
int ntfs_status_errno(int status) {
    switch (status) {
    case 0: return 0;
    case 14:  // hibernated
    case 15:  // unclean unmount: both still mount read-only
        return EROFS;
    case 16: return EBUSY;   // locked by another user
    case 19: return EACCES;  // no privilege
    case 20: return ENOMEM;
    default: return EINVAL;
    }
}

// True when the system's mount table shows the device (any source when
// dev is empty) on the mount point.
bool mounted_here(const std::string &dev, const std::string &mp) {
    FILE *f = fopen(tvmw::platform::storage_platform().proc_mountinfo.c_str(), "re");
    if (f == nullptr) return false;
    char line[4096];
    bool found = false;
    while (!found && fgets(line, sizeof line, f) != nullptr) {
        // id parent major:minor root mount-point options ... - type source ...
        char point[1024], source[1024];
        const char *dash = strstr(line, " - ");
        if (dash == nullptr || sscanf(line, "%*s %*s %*s %*s %1023s", point) != 1 ||
            sscanf(dash + 3, "%*s %1023s", source) != 1) {
            continue;
        }
        found = mp == point && (dev.empty() || dev == source);
    }
    fclose(f);
    return found;
}

// A driver that was ended, or failed, may have left its mount behind with
// no server: it is detached, so that the mount point takes the next stick.
void detach_late_mount(const std::string &dev, const std::string &mp, const std::string &driver) {
    if (!mounted_here(dev, mp)) return;
    FM_DBG("[FM-Linux]%s left %s mounted without finishing; detached\n", driver.c_str(), mp.c_str());
    (void)tvmw::platform::storage_platform().umount2(mp.c_str(), MNT_DETACH);
}

struct Attempt {
    std::string dev, mp;
    unsigned long flags = MS_NOATIME | MS_NOSUID | MS_NODEV;
    int fat_err = 0, ntfs_err = 0, exfat_err = 0;
    uint32_t type = FM_TYPE_INVAL;
};

// The answers a driver gives a volume it knows (or a mount point it cannot
// take): they go to the retry decision, no other driver is tried.
bool known_answer(int err) { return err == EBUSY || err == EROFS || err == EACCES; }

// The options a user-space driver mounts with.
std::string fuse_options(const Attempt &a) { return std::string((a.flags & MS_RDONLY) ? "ro," : "") + "nosuid,nodev"; }

// The media-transfer-protocol mount through its user-space driver.
int32_t mount_mtp(const std::string &mp) {
    const auto &plat = tvmw::platform::storage_platform();
    std::string driver = program_exists(plat.mtpfs) ? plat.mtpfs : program_exists(plat.mtpfs_alt) ? plat.mtpfs_alt : "";
    if (driver.empty()) return FMR_ACCESS_DENY;
    int rc = load_fuse();
    if (rc != 0) return rc;
    rc = run_to_end({driver, mp});
    if (rc == kOverran) detach_late_mount(std::string(), mp, driver);
    if (rc != 0) FM_DBG("[FM] Error:In %s: Can not mount mtp, return value: %d\n", "linux_mount_mtp", rc);
    return rc;
}

// NTFS: its user-space driver where installed, else the kernel's.
bool try_ntfs(Attempt *a) {
    const auto &plat = tvmw::platform::storage_platform();
    a->type = FM_TYPE_NTFS;
    if (program_exists(plat.ntfs_3g) && file_exists(plat.fuse_module)) {
        run_checker({plat.ntfsfix, a->dev});
        if (load_fuse() != 0) {
            a->ntfs_err = ENODEV;
            return false;
        }
        std::string opts = fuse_options(*a);
        std::vector<std::string> args = {plat.ntfs_3g, a->dev, a->mp, "-o", opts};
        if (a->flags & MS_REMOUNT) args[4] = "remount," + opts;
        int status = run_to_end(args);
        if (status == kOverran) {
            detach_late_mount(a->dev, a->mp, plat.ntfs_3g);
            a->ntfs_err = ETIMEDOUT;
            return false;
        }
        a->ntfs_err = ntfs_status_errno(status);
        return a->ntfs_err == 0;
    }
    if (plat.mount(a->dev.c_str(), a->mp.c_str(), "ntfs", a->flags, kNtfsData) == 0) return true;
    a->ntfs_err = errno;
    return false;
}

// The user-space exFAT driver, bounded in time. Its exit status says little
// (1 for every failure), so the mount table is asked whether the volume is
// there. A driver that overran is ended; one that failed (or died) after
// its mount was made leaves it without a server, and every name under the
// mount point would answer an error, the next stick's mount included:
// either way what it left on the mount point is detached.
int run_exfat_driver(const Attempt &a) {
    const auto &plat = tvmw::platform::storage_platform();
    int status = run_to_end({plat.exfat_fuse, "-o", fuse_options(a), a.dev, a.mp});
    if (status == 0 && mounted_here(a.dev, a.mp)) return 0;
    detach_late_mount(a.dev, a.mp, plat.exfat_fuse);
    return status == kOverran ? ETIMEDOUT : EINVAL;
}

// exFAT, with the FAT family's type code: the checker where there is one,
// the kernel's driver, else the user-space one where it and FUSE are
// installed. A remount goes to the kernel alone, which remounts whatever
// holds the mount point.
bool try_exfat(Attempt *a) {
    const auto &plat = tvmw::platform::storage_platform();
    a->type = FM_TYPE_FAT;
    run_checker({plat.fsck_exfat, "-a", a->dev});
    if (plat.mount(a->dev.c_str(), a->mp.c_str(), "exfat", a->flags, kExfatData) == 0) return true;
    a->exfat_err = errno;
    if (known_answer(a->exfat_err) || (a->flags & MS_REMOUNT) || !program_exists(plat.exfat_fuse) ||
        !file_exists(plat.fuse_module)) {
        return false;
    }
    if (load_fuse() != 0) {
        a->exfat_err = ENODEV;
        return false;
    }
    a->exfat_err = run_exfat_driver(*a);
    return a->exfat_err == 0;
}

// One attempt: the FAT driver, else NTFS, else exFAT. True when mounted.
bool try_mount(Attempt *a) {
    const auto &plat = tvmw::platform::storage_platform();
    run_checker({plat.fsck_fat, a->dev, "-a", "-w"});
    if (plat.mount(a->dev.c_str(), a->mp.c_str(), "vfat", a->flags, kFatData) == 0) {
        a->type = FM_TYPE_FAT;
        return true;
    }
    a->fat_err = errno;
    if (known_answer(a->fat_err)) {
        a->type = FM_TYPE_FAT;
        return false;
    }
    if (try_ntfs(a)) return true;
    // An NTFS volume that cannot be taken now is not tried as another kind,
    // nor a stick whose NTFS driver never finished (it stopped answering).
    return !known_answer(a->ntfs_err) && a->ntfs_err != ETIMEDOUT && try_exfat(a);
}

int32_t mount_device(FM_MOUNT_ARG_T *arg, const std::string &mp_sys, Attempt *a) {
    FM_DBG("[FM-Linux]Try to mount %s to %s...\n", a->dev.c_str(), a->mp.c_str());
    if (mp_sys.compare(0, std::strlen(kMtpPrefix), kMtpPrefix) == 0) {
        int32_t rc = mount_mtp(a->mp);
        if (rc == 0) return FMR_OK;
        FM_DBG("[FM-Linux]Mount %s to %s failed as %s\n", a->dev.c_str(), a->mp.c_str(), "mtp");
        return rc < 0 ? rc : FMR_CORE;
    }
    (void)arg;
    bool busy = false;
    for (int round = 0; round < 2; ++round) {
        if (try_mount(a)) return FMR_OK;
        if (round == 1) break;
        if (a->fat_err == EBUSY || a->ntfs_err == EBUSY || a->exfat_err == EBUSY || busy) {
            // A busy mount point is remounted only when it holds this very
            // device; anything else there is not ours to touch.
            if (!mounted_here(a->dev, a->mp)) break;
            tvmw::platform::storage_platform().sleep_ms(kBusyWaitMs);
            a->flags |= MS_REMOUNT;
            busy = true;
        } else if (a->fat_err == EACCES || a->fat_err == EROFS || a->ntfs_err == EACCES || a->ntfs_err == EROFS ||
                   a->exfat_err == EACCES || a->exfat_err == EROFS) {
            a->flags |= MS_RDONLY;
            busy = false;
        } else {
            break;
        }
    }
    int err = a->ntfs_err != 0 ? a->ntfs_err : a->fat_err;
    FM_DBG("[FM-Linux]Mount %s to %s failed as %s\n", a->dev.c_str(), a->mp.c_str(), strerror(err));
    return map_errno(ErrMap::kMount, err);
}

int32_t lx_mount(FM_MOUNT_ARG_T *arg) {
    if (arg == nullptr || arg->pt_mount == nullptr || arg->pt_dev_xent == nullptr) return FMR_ARG;
    FM_MOUNT_T *m = arg->pt_mount;
    std::string mp_path, mp_sys;
    if (real_path(nullptr, m->pt_mp_xent, nullptr, &mp_path) != FMR_OK ||
        system_path(nullptr, m->pt_mp_xent, nullptr, &mp_sys) != FMR_OK) {
        return FMR_CORE;
    }
    Attempt a;
    a.mp = mp_path;
    if (arg->pt_req == nullptr || arg->pt_req->ui1_attach_only == 0) {
        if (real_path(nullptr, arg->pt_dev_xent, nullptr, &a.dev) != FMR_OK) return FMR_CORE;
        int32_t rc = mount_device(arg, mp_sys, &a);
        if (rc != FMR_OK) return rc;
        FM_DBG("[FM-Linux]Mount %s to %s successfully.\n", a.dev.c_str(), a.mp.c_str());
    }
    const auto &plat = tvmw::platform::storage_platform();
    bool mounted = a.type != FM_TYPE_INVAL || !a.dev.empty();
    auto *st = static_cast<struct statfs *>(x_mem_calloc(1, sizeof(struct statfs)));
    FsNode *node = new_node(0);
    // Every path of the volume is resolved below the mount point held here.
    if (node != nullptr) node->base = open_mount_base(m->pt_mp_xent, mp_path);
    if (st == nullptr || node == nullptr || node->base == nullptr || fstatfs(node->base->fd, st) != 0) {
        release_mount_base(node);
        if (mounted) (void)plat.umount2(mp_path.c_str(), MNT_FORCE);  // what we mounted goes again
        x_mem_free(st);
        x_mem_free(node);
        return FMR_CORE;
    }
    FM_FS_INFO_T &fs = m->t_fs_info;
    fs.ui4_fs_type = a.type;
    fs.ui8_blk_size = static_cast<uint64_t>(st->f_bsize);
    fs.ui8_total_blk = static_cast<uint64_t>(st->f_blocks);
    fs.ui8_free_blk = fs.ui8_avail_blk = static_cast<uint64_t>(st->f_bavail);
    fs.ui8_files = static_cast<uint64_t>(st->f_files);
    fs.ui2_max_name_len = static_cast<uint16_t>(st->f_namelen);
    fs.ui4_dev_access = access_class(arg->pt_dev_xent);
    m->pv_fs_stat = st;
    node->renumbers = renumbering_volume(a.type, *st);
    node->tears_renames = tearing_volume(a.type, *st);
    node->folds_case = folding_volume(a.type, *st, mp_path, node->base->fd);
    node->vol_serial = next_vol_serial();
    node->vol_root = true;
    FM_XENTRY_T *root = m->pt_root_xent;
    root->pt_fs_ops = m->pt_fs_reg->pt_fs_ops;
    root->pt_xent_ops = &t_linux_xent_ops;
    root->pv_fs_node = node;
    (void)mounted_path_add(mp_path);  // without it nothing is tracked, as before
    return FMR_OK;
}

int32_t lx_umount(FM_UMOUNT_ARG_T *arg) {
    if (arg == nullptr || arg->pt_mount == nullptr) return FMR_ARG;
    FM_MOUNT_T *m = arg->pt_mount;
    if (m->pt_root_xent == nullptr) return FMR_INVAL;
    std::string mp_path;
    if (real_path(nullptr, m->pt_mp_xent, nullptr, &mp_path) != FMR_OK) return FMR_NO_ENTRY;
    mounted_path_remove(mp_path);
    // No call of the layer is inside the volume any more: the root's hold
    // is the last, and the descriptor closes here (held, it would keep the
    // volume busy).
    FsNode *root_node = node_of(m->pt_root_xent);
    release_mount_base(root_node);
    // A volume the system keeps mounted stays reachable: its mount point is
    // opened again and its descriptors are tracked again.
    auto keep = [&](int32_t rc) {
        FM_DBG("[FM-Linux]: umount %s failed as \"%s\"...\n", mp_path.c_str(), strerror(errno));
        if (root_node != nullptr) root_node->base = open_mount_base(m->pt_mp_xent, mp_path);
        (void)mounted_path_add(mp_path);
        return rc;
    };
    const auto &plat = tvmw::platform::storage_platform();
    FM_DBG("[FM-Linux]: Try to umount %s\n", mp_path.c_str());
    bool done = false;
    for (uint32_t i = 0; i < kUmountTries && !done; ++i) {
        if (plat.umount2(mp_path.c_str(), MNT_FORCE) == 0 || errno == ENOENT || errno == EINVAL) {
            FM_DBG("[FM-Linux]: umount %s successfully...\n", mp_path.c_str());
            done = true;
            break;
        }
        if (errno != EBUSY) return keep(FMR_CORE);
        plat.sleep_ms(kUmountWaitMs);
    }
    // Still busy: the volume is detached from the tree (it goes when its
    // last user lets go) rather than left mounted behind a "done".
    if (!done && plat.umount2(mp_path.c_str(), MNT_DETACH) != 0) return keep(FMR_BUSY);
    FM_XENTRY_T *root = m->pt_root_xent;
    if (root->pv_fs_node != nullptr) {
        // Frees the descriptors' records; those still open were closed above.
        (void)root->pt_xent_ops->pf_free_fs_node(root->pv_fs_node);
        root->pv_fs_node = nullptr;
    }
    x_mem_free(m->pv_fs_stat);
    m->pv_fs_stat = nullptr;
    return FMR_OK;
}

const FM_FS_OPS_T g_fs_ops = {tvmw::fm::fat::create_fs, nullptr, lx_mount, lx_umount};
FM_FS_REG_T g_reg;

}  // namespace
}  // namespace tvmw::fm::linuxfs

extern "C" int32_t x_fm_linux_init(void) {
    using namespace tvmw::fm::linuxfs;
    g_reg = FM_FS_REG_T{};
    std::strcpy(g_reg.s_name, "linuxfs");
    g_reg.ui4_fs_type = FM_FS_TYPE_LINUX;
    g_reg.pt_fs_ops = &g_fs_ops;
    return fm_reg_fs(&g_reg);
}

extern "C" int32_t linux_mount_mtp(const char *ps_dev_path, const char *ps_mp_path) {
    (void)ps_dev_path;  // the driver finds its device itself
    if (ps_mp_path == nullptr) return FMR_ARG;
    std::string mp = tvmw::platform::storage_real_path(ps_mp_path);
    if (mp.empty()) return FMR_INVAL;
    return tvmw::fm::linuxfs::mount_mtp(mp);
}
