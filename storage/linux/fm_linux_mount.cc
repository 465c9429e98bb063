// Linux back end: registration, and the mount and unmount slots.
//
// A device is checked and mounted as FAT, else NTFS (through its user-space
// driver when installed), retried once as a remount of its own busy mount
// or read-only; "/mnt/usb/usbdev" mount points are media-transfer-protocol
// devices. Attach-only takes a directory the system already mounted.
// External programs run from argument vectors, never through a shell.
#include <sys/mount.h>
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

bool program_exists(const std::string &path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }
bool file_exists(const std::string &path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// Runs a program to its end; its exit status, or -1 when it did not exit.
int run_to_end(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    if (spawn_and_wait(argv.data(), nullptr, &status) != FMR_OK) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A checker over the device, its output to the check log, 15 s at most; a
// missing checker is skipped and its outcome is not examined.
void run_checker(const std::string &prog, const std::string &dev, bool fat) {
    if (!program_exists(prog)) return;
    std::vector<std::string> args = {prog, dev};
    if (fat) {
        args.push_back("-a");
        args.push_back("-w");
    }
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

// True when the system's mount table shows the device on the mount point.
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
        found = mp == point && dev == source;
    }
    fclose(f);
    return found;
}

struct Attempt {
    std::string dev, mp;
    unsigned long flags = MS_NOATIME | MS_NOSUID | MS_NODEV;
    int fat_err = 0, ntfs_err = 0;
    uint32_t type = FM_TYPE_INVAL;
};

// The media-transfer-protocol mount through its user-space driver.
int32_t mount_mtp(const std::string &mp) {
    const auto &plat = tvmw::platform::storage_platform();
    std::string driver = program_exists(plat.mtpfs) ? plat.mtpfs : program_exists(plat.mtpfs_alt) ? plat.mtpfs_alt : "";
    if (driver.empty()) return FMR_ACCESS_DENY;
    int rc = load_fuse();
    if (rc != 0) return rc;
    rc = run_to_end({driver, mp});
    if (rc != 0) FM_DBG("[FM] Error:In %s: Can not mount mtp, return value: %d\n", "linux_mount_mtp", rc);
    return rc;
}

// One attempt: the FAT driver, else NTFS. True when mounted.
bool try_mount(Attempt *a) {
    const auto &plat = tvmw::platform::storage_platform();
    run_checker(plat.fsck_fat, a->dev, true);
    if (plat.mount(a->dev.c_str(), a->mp.c_str(), "vfat", a->flags, kFatData) == 0) {
        a->type = FM_TYPE_FAT;
        return true;
    }
    a->fat_err = errno;
    if (a->fat_err == EBUSY || a->fat_err == EROFS || a->fat_err == EACCES) {
        a->type = FM_TYPE_FAT;
        return false;
    }
    a->type = FM_TYPE_NTFS;
    if (program_exists(plat.ntfs_3g) && file_exists(plat.fuse_module)) {
        run_checker(plat.ntfsfix, a->dev, false);
        if (load_fuse() != 0) {
            a->ntfs_err = ENODEV;
            return false;
        }
        std::string opts = std::string((a->flags & MS_RDONLY) ? "ro," : "") + "nosuid,nodev";
        std::vector<std::string> args = {plat.ntfs_3g, a->dev, a->mp, "-o", opts};
        if (a->flags & MS_REMOUNT) args[4] = "remount," + opts;
        a->ntfs_err = ntfs_status_errno(run_to_end(args));
        return a->ntfs_err == 0;
    }
    if (plat.mount(a->dev.c_str(), a->mp.c_str(), "ntfs", a->flags, kNtfsData) == 0) return true;
    a->ntfs_err = errno;
    return false;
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
        if (a->fat_err == EBUSY || a->ntfs_err == EBUSY || busy) {
            // A busy mount point is remounted only when it holds this very
            // device; anything else there is not ours to touch.
            if (!mounted_here(a->dev, a->mp)) break;
            tvmw::platform::storage_platform().sleep_ms(kBusyWaitMs);
            a->flags |= MS_REMOUNT;
            busy = true;
        } else if (a->fat_err == EACCES || a->fat_err == EROFS || a->ntfs_err == EACCES || a->ntfs_err == EROFS) {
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
