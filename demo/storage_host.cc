// C shim over the platform's C++ seams for the storage scenario.
#include "demo/storage_host.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>

#include "platform/storage.h"
#include "platform/uevent.h"
#include "storage/fm_mfw_desc.h"
#include "storage/fm_mfw_priv.h"

namespace {

std::string g_root;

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

extern "C" int sd_platform_init(const char *root, uint32_t ui4_part_max) {
    if (root == nullptr || root[0] != '/') return 0;
    g_root = root;
    const std::string none = g_root + "/none";
    mkdirs(g_root + "/proc/scsi/usb-storage");
    mkdirs(g_root + "/sys/block");
    FILE *f = std::fopen((g_root + "/proc/diskstats").c_str(), "w");  // no disk at start-up
    if (f == nullptr) return 0;
    (void)std::fclose(f);  // empty: nothing to flush
    tvmw::platform::StoragePlatform p = tvmw::platform::storage_platform();
    p.root = g_root;
    p.tmp_dir = g_root;
    p.check_log = g_root + "/check_disk_log";
    p.fsck_fat = p.ntfsfix = p.ntfs_3g = p.mtpfs = p.mtpfs_alt = p.insmod = none;
    p.proc_mountinfo = none;
    p.proc_diskstats = g_root + "/proc/diskstats";
    p.proc_usb_devices = g_root + "/proc/bus/usb/devices";
    p.debug_usb_devices = g_root + "/debug/usb/devices";
    p.proc_usb_storage = g_root + "/proc/scsi/usb-storage";
    p.sys_block = g_root + "/sys/block";
    p.core_pattern = g_root + "/core_pattern";
    p.mfw_part_max = ui4_part_max;
    tvmw::platform::storage_platform_set(p);
    tvmw::platform::storage_mount_calls_clear();
    return 1;
}

extern "C" int sd_inject(const char *action, const char *disk, const char *part, const char *phys) {
    if (action == nullptr || disk == nullptr || part == nullptr) return 0;
    const std::string path = std::string("/block/") + disk + "/" + part;
    std::string m = std::string(action) + "@" + path;
    m.push_back('\0');
    for (const std::string &v : {std::string("ACTION=") + action, "DEVPATH=" + path, std::string("SUBSYSTEM=block"),
                                 phys != nullptr ? std::string("PHYSDEVPATH=") + phys : std::string()}) {
        if (v.empty()) continue;
        m += v;
        m.push_back('\0');
    }
    return tvmw::platform::uevent_inject(m.data(), m.size(), 0) ? 1 : 0;
}

extern "C" int sd_print_mount_calls(const char *prefix) {
    int n = 0;
    for (const tvmw::platform::MountCall &c : tvmw::platform::storage_mount_calls()) {
        if (c.op == "umount2") {
            std::printf("%s%s %s\n", prefix, c.op.c_str(), strip(c.target).c_str());
        } else {
            std::printf("%s%s %s on %s type %s flags 0x%lx\n", prefix, c.op.c_str(), strip(c.src).c_str(),
                        strip(c.target).c_str(), c.type.c_str(), c.flags);
        }
        ++n;
    }
    tvmw::platform::storage_mount_calls_clear();
    return n;
}

extern "C" int32_t sd_write_desc(const char *path, const char *pattern, uint32_t count, uint8_t b_create) {
    return _fm_mfw_write_desc(0, path, pattern, count, b_create);
}

extern "C" int sd_wait_mfw_registered(void) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tvmw::fm::mfw::svc().h_dm_nfy.load() == NULL_HANDLE) {
        if (std::chrono::steady_clock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
}
