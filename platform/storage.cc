// Storage platform seam: the set's record and the host's.
#include "platform/storage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

namespace tvmw::platform {
namespace {

void real_sleep_ms(uint32_t ms) {
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

uint64_t real_clock_ms() {
    struct timespec ts;
    (void)clock_gettime(CLOCK_MONOTONIC, &ts);  // cannot fail for this clock
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int real_dev_open(const char *path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int real_dev_ioctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }

#if defined(TVMW_TARGET_SET)
int set_mount(const char *src, const char *target, const char *type, unsigned long flags, const void *data) {
    return ::mount(src, target, type, flags, data);
}
int set_umount2(const char *target, int flags) { return ::umount2(target, flags); }
int set_remount(const char *target, unsigned long flags) { return ::mount(nullptr, target, nullptr, flags, nullptr); }
#else
// The host's mounter records every call and answers what a test scripted;
// it never reaches the kernel, so no test can mount or remount anything.
std::mutex g_calls_mtx;
std::vector<MountCall> g_calls;
std::vector<int> g_script;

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
    if (env != nullptr && env[0] == '/') return env;
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : P_tmpdir) + "/tvmw-storage-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) return std::string();
    return templ;
}
#endif

StoragePlatform make_default() {
    StoragePlatform p;
#if defined(TVMW_TARGET_SET)
    p.root = "";
    p.mount = set_mount;
    p.umount2 = set_umount2;
    p.remount = set_remount;
#else
    p.root = host_root();
    p.mount = host_mount;
    p.umount2 = host_umount2;
    p.remount = host_remount;
    // Debian's programs; output files go to the private root.
    p.fsck_fat = "/usr/sbin/fsck.fat";
    p.ntfsfix = "/usr/bin/ntfsfix";
    p.ntfs_3g = "/usr/bin/ntfs-3g";
    p.busybox = "/usr/bin/busybox";
    p.tmp_dir = p.root;
    p.check_log = p.root + "/check_disk_log";
#endif
    p.dev_open = real_dev_open;
    p.dev_ioctl = real_dev_ioctl;
    p.sleep_ms = real_sleep_ms;
    p.clock_ms = real_clock_ms;
    return p;
}

StoragePlatform &current() {
    static StoragePlatform t_platform = make_default();
    return t_platform;
}

}  // namespace

const StoragePlatform &storage_platform() { return current(); }

void storage_platform_set(const StoragePlatform &t_platform) {
    StoragePlatform &cur = current();
    StoragePlatform def = cur;
    cur = t_platform;
    if (cur.mount == nullptr) cur.mount = def.mount;
    if (cur.umount2 == nullptr) cur.umount2 = def.umount2;
    if (cur.remount == nullptr) cur.remount = def.remount;
    if (cur.dev_open == nullptr) cur.dev_open = def.dev_open;
    if (cur.dev_ioctl == nullptr) cur.dev_ioctl = def.dev_ioctl;
    if (cur.sleep_ms == nullptr) cur.sleep_ms = def.sleep_ms;
    if (cur.clock_ms == nullptr) cur.clock_ms = def.clock_ms;
    if (cur.tmp_dir.empty()) cur.tmp_dir = def.tmp_dir;
}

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

std::vector<MountCall> storage_mount_calls() {
#if defined(TVMW_TARGET_SET)
    return {};
#else
    std::lock_guard<std::mutex> guard(g_calls_mtx);
    return g_calls;
#endif
}

void storage_mount_calls_clear() {
#if !defined(TVMW_TARGET_SET)
    std::lock_guard<std::mutex> guard(g_calls_mtx);
    g_calls.clear();
#endif
}

void storage_mount_script(const std::vector<int> &errnos) {
#if !defined(TVMW_TARGET_SET)
    std::lock_guard<std::mutex> guard(g_calls_mtx);
    g_script = errnos;
#else
    (void)errnos;  // the set answers from the kernel
#endif
}

}  // namespace tvmw::platform
