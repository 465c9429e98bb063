// C shim over the platform's C++ seams for the storage scenario.
#include "demo/storage_host.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "demo/storage_mounter.h"
#include "platform/storage.h"
#include "platform/uevent.h"
#include "storage/mfw/fm_mfw_desc.h"
#include "storage/mfw/fm_mfw_priv.h"

namespace {

// Gives C callers plain functions over the C++ mounter, uevent and recording code, turning results
// into ints and text into caller buffers or printed lines. sd_platform_init stores the root in
// g_root and installs platform settings whose paths mostly lie below it. sd_inject then queues
// hot-plug messages, while sd_print_mount_calls and sd_print_mountinfo show what followed. For the
// NTFS form sd_private_mounts has to come before sd_platform_init, because mounter_install
// arranges for orphaned drivers to return to this process only when the namespace is already
// private.
std::string g_root;

// Makes each parent before its child: "/a/b" gives "/a" at i = 2 and "/a/b" at i = 4. Starting at
// 1 skips the leading slash.
void mkdirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') (void)mkdir(path.substr(0, i).c_str(), 0755);  // may exist
    }
}

std::string strip(const std::string &path) {
    if (!g_root.empty() && path.compare(0, g_root.size(), g_root) == 0) return path.substr(g_root.size());
    return path;
}

}  // namespace

extern "C" int sd_private_mounts(char *ps_why, size_t z_why) {
    std::string why;
    if (sdemo::private_mounts(&why)) return 1;
    if (ps_why != nullptr && z_why > 0) std::snprintf(ps_why, z_why, "%s", why.c_str());
    return 0;
}

extern "C" int sd_platform_init(const char *root, uint32_t ui4_part_max, int b_ntfs) {
    if (root == nullptr || root[0] != '/') return 0;
    g_root = root;
    const std::string none = g_root + "/none";
    mkdirs(g_root + "/proc/scsi/usb-storage");
    mkdirs(g_root + "/sys/block");
    mkdirs(g_root + "/basic/modules");
    FILE *f = std::fopen((g_root + "/proc/diskstats").c_str(), "w");  // no disk at start-up
    if (f == nullptr) return 0;
    (void)std::fclose(f);  // empty: nothing to flush
    // Starts from the current settings, so fields not assigned below keep their values.
    tvmw::platform::StoragePlatform p = tvmw::platform::storage_platform();
    p.root = g_root;
    p.tmp_dir = g_root;
    p.check_log = g_root + "/check_disk_log";
    p.mtpfs = p.mtpfs_alt = p.insmod = none;
    p.proc_mountinfo = none;
    if (b_ntfs != 0) {
        // The host's kernel has FUSE: the module file only has to be there.
        const std::string module = g_root + "/basic/modules/fuse.ko";
        f = std::fopen(module.c_str(), "w");
        if (f == nullptr) return 0;
        (void)std::fclose(f);  // empty
        p.fuse_module = module;
        p.sys_fuse_module = "/sys/module/fuse";
        p.proc_mountinfo = "/proc/self/mountinfo";
    }
    p.proc_diskstats = g_root + "/proc/diskstats";
    p.proc_usb_devices = g_root + "/proc/bus/usb/devices";
    p.debug_usb_devices = g_root + "/debug/usb/devices";
    p.proc_usb_storage = g_root + "/proc/scsi/usb-storage";
    p.sys_block = g_root + "/sys/block";
    p.core_pattern = g_root + "/core_pattern";
    p.mfw_part_max = ui4_part_max;
    // Has to run before storage_platform_set, since it fills in p's mount functions and program
    // paths.
    sdemo::mounter_install(g_root, b_ntfs == 0, &p);
    tvmw::platform::storage_platform_set(p);
    return 1;
}

extern "C" int sd_program(const char *name, char *ps_path, size_t z_path) {
    std::string p = sdemo::program(name);
    // Needs room for the ending zero: a 512-byte buffer takes at most 511 characters, and a longer
    // path is refused, not cut.
    if (p.empty() || p.size() >= z_path) return 0;
    std::snprintf(ps_path, z_path, "%s", p.c_str());
    return 1;
}

extern "C" int sd_run(const char *const *argv) {
    std::vector<std::string> args;
    for (; argv != nullptr && *argv != nullptr; ++argv) args.emplace_back(*argv);
    if (args.empty()) return -1;
    // The spawn underneath does not search PATH, so a bare name is resolved here.
    if (args[0][0] != '/') args[0] = sdemo::program(args[0].c_str());
    return sdemo::run_quiet(args);
}

extern "C" int sd_fat_fill(const char *img, const char *dir) {
    std::vector<std::string> args = {sdemo::program("mcopy"), "-s", "-i", img};
    for (const char *n : {"movie.ts", "folder"}) args.push_back(std::string(dir) + "/" + n);
    args.push_back("::/");
    return sdemo::run_quiet(args);
}

extern "C" int sd_ntfs_fill(const char *img, const char *dir, const char *mp, int *pi_mount_status) {
    *pi_mount_status = sdemo::run_quiet({sdemo::program("ntfs-3g"), img, mp});
    // The separate status lets the caller tell a refused mount, which it skips, from a failed
    // copy.
    if (*pi_mount_status != 0) return -1;
    // The "/." copies the directory's content, so movie.ts lands at the volume's root.
    int rc = sdemo::run_quiet({sdemo::program("cp"), "-R", std::string(dir) + "/.", std::string(mp) + "/"});
    // Unmounts even after a failed copy, and keeps the copy's own error code.
    if (umount2(mp, 0) != 0 && rc == 0) rc = -1;
    if (!sdemo::wait_children(20) && rc == 0) rc = -1;  // the driver has written everything
    return rc;
}

extern "C" int sd_wait_children(void) { return sdemo::wait_children(20) ? 1 : 0; }

extern "C" int sd_print_mountinfo(const char *prefix, const char *mp) {
    const std::string point = g_root + mp;
    FILE *f = std::fopen("/proc/self/mountinfo", "re");
    if (f == nullptr) return 0;
    char line[4096];
    int n = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // id parent major:minor root mount-point options ... - type source super-options
        char at[1024], opts[256], type[64], src[1024];
        const char *dash = std::strstr(line, " - ");
        // Optional fields vary in number before " - ", so type and source are read from after it.
        // The mount point is compared last, once at has been filled.
        if (dash == nullptr || std::sscanf(line, "%*s %*s %*s %*s %1023s %255s", at, opts) != 2 ||
            std::sscanf(dash + 3, "%63s %1023s", type, src) != 2 || point != at) {
            continue;
        }
        std::printf("%s%s on %s type %s (%s)\n", prefix, strip(src).c_str(), mp, type, opts);
        ++n;
    }
    (void)std::fclose(f);
    return n;
}

extern "C" int sd_inject(const char *action, const char *disk, const char *part, const char *phys) {
    if (action == nullptr || disk == nullptr || part == nullptr) return 0;
    const std::string path = std::string("/block/") + disk + "/" + part;
    std::string m = std::string(action) + "@" + path;
    // Zero bytes separate the strings, as in "add@/block/sdb/sdb1", "ACTION=add", so the message
    // is passed with its size.
    m.push_back('\0');
    for (const std::string &v : {std::string("ACTION=") + action, "DEVPATH=" + path, std::string("SUBSYSTEM=block"),
                                 phys != nullptr ? std::string("PHYSDEVPATH=") + phys : std::string()}) {
        // A null phys became an empty string above; adding it would leave a stray zero byte.
        if (v.empty()) continue;
        m += v;
        m.push_back('\0');
    }
    return tvmw::platform::uevent_inject(m.data(), m.size(), 0) ? 1 : 0;
}

extern "C" int sd_print_mount_calls(const char *prefix) {
    int n = 0;
    // Fetching moves the log position on, so a line is printed once.
    for (const std::string &l : sdemo::mounter_new_lines()) {
        std::printf("%s%s\n", prefix, l.c_str());
        ++n;
    }
    return n;
}

extern "C" int32_t sd_write_desc(const char *path, const char *pattern, uint32_t count, uint8_t b_create) {
    // Returns the file manager's code unchanged, not the 1 or 0 used by sd_inject.
    return _fm_mfw_write_desc(0, path, pattern, count, b_create);
}

extern "C" int sd_wait_mfw_registered(void) {
    // A steady clock keeps the deadline unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tvmw::fm::mfw::svc().h_dm_nfy.load() == NULL_HANDLE) {
        if (std::chrono::steady_clock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
}
