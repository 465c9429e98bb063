// Start-up of the device manager for its tests: the file manager on a
// private root, a platform whose mounter, ioctls and proc files the tests
// steer, dm_init once per program, and a client that records every
// notification. Hot-plug events are injected as the kernel sends them.
#ifndef TVMW_TESTS_STORAGE_DM_ENV_H
#define TVMW_TESTS_STORAGE_DM_ENV_H

#include <sys/mount.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/uevent.h"
#include "storage/fm_env.h"
#include "storage/mfw/fm_mfw_priv.h"
#include "x_dm.h"

namespace tvmw::test {

constexpr char kMarker[] = "3a1f09cd7b42e5c0";
constexpr char kFirstPattern[] = "core\n";

// A kernel message: the first string and its variables, each ended by NUL.
inline std::string uevent(const std::string &head, std::initializer_list<std::string> vars = {}) {
    std::string m = head;
    m.push_back('\0');
    for (const std::string &v : vars) {
        m += v;
        m.push_back('\0');
    }
    return m;
}

inline bool inject(const std::string &msg, uint32_t sender = 0) {
    return tvmw::platform::uevent_inject(msg.data(), msg.size(), sender);
}

// A disk name unique in the program, of letters only ("sdaa", "sdab", ...),
// so that its partitions are the disk's name and a number.
inline std::string disk_name(const char *prefix = "sd") {
    static std::atomic<int> n{0};
    int i = n.fetch_add(1);
    std::string s = prefix;
    s.push_back(static_cast<char>('a' + (i / 26) % 26));
    s.push_back(static_cast<char>('a' + i % 26));
    s.push_back(static_cast<char>('a' + (i / 676) % 26));
    return s;
}

// The image behind "/dev/<name>": present means a medium is in.
inline void put_image(const std::string &name, off_t size = 64 * 1024) {
    int fd = open(real("/dev/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}
inline void drop_image(const std::string &name) { (void)unlink(real("/dev/" + name).c_str()); }

inline bool fm_exists(const std::string &path) {
    FM_FILE_INFO_T info{};
    return x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &info) == FMR_OK;
}

struct DmEvent {
    uint32_t evt;
    std::string name, dev_name, mnt;
    uint8_t port;
    HANDLE_T h_dev, h_root;
    bool b_unmounted_before;  // a detach found the unmount done already
};

// Every notification of the program's own registration.
class Recorder {
public:
    static Recorder &get() {
        static Recorder r;
        return r;
    }
    static void callback(uint32_t evt, DM_NFY_DEV_INFO_T *info, void *tag) {
        auto *self = static_cast<Recorder *>(tag);
        DmEvent e{
            evt,  info->s_name, info->s_dev_name, info->s_mnt_path, info->ui1_usb_port, info->h_dev, info->h_dev_root,
            false};
        if (evt == DM_EVT_DETACH) {
            for (const auto &c : tvmw::platform::storage_mount_calls()) {
                if (c.op == "umount2" && c.target == real(e.mnt)) e.b_unmounted_before = true;
            }
        }
        std::lock_guard<std::mutex> guard(self->mtx_);
        self->events_.push_back(e);
        self->cv_.notify_all();
    }
    std::vector<DmEvent> of(const std::string &name) {
        std::lock_guard<std::mutex> guard(mtx_);
        std::vector<DmEvent> out;
        for (const DmEvent &e : events_) {
            if (e.name == name) out.push_back(e);
        }
        return out;
    }
    size_t count(const std::string &name, uint32_t evt) {
        size_t n = 0;
        for (const DmEvent &e : of(name)) n += e.evt == evt ? 1 : 0;
        return n;
    }
    // Waits (with a deadline only a hang reaches) for the n-th event of a name.
    bool wait(const std::string &name, uint32_t evt, size_t n = 1) {
        std::unique_lock<std::mutex> lock(mtx_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            size_t k = 0;
            for (const DmEvent &e : events_) k += (e.name == name && e.evt == evt) ? 1 : 0;
            return k >= n;
        });
    }

private:
    std::mutex mtx_;
    std::condition_variable cv_;
    std::vector<DmEvent> events_;
};

// Names of the mounts whose stick carries the core-dump marker.
inline std::mutex &marker_mtx() {
    static std::mutex m;
    return m;
}
inline std::set<std::string> &marker_sticks() {
    static std::set<std::string> s;
    return s;
}

// Holds every mount while closed, so that a test can keep the message
// handler busy in the middle of an attach.
class MountGate {
public:
    static MountGate &get() {
        static MountGate g;
        return g;
    }
    void close() {
        std::lock_guard<std::mutex> guard(mtx_);
        closed_ = true;
    }
    void open() {
        std::lock_guard<std::mutex> guard(mtx_);
        closed_ = false;
        cv_.notify_all();
    }
    // Waits (with a deadline only a hang reaches) until a mount is held.
    bool wait_held() {
        std::unique_lock<std::mutex> lock(mtx_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return held_ > 0; });
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mtx_);
        ++held_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return !closed_; });
        --held_;
    }

private:
    std::mutex mtx_;
    std::condition_variable cv_;
    bool closed_ = false;
    int held_ = 0;
};

// Sticks formatted exFAT (by device name): the stand-in refuses to mount
// them as FAT or NTFS, as those drivers do.
inline std::set<std::string> &exfat_sticks() {
    static std::set<std::string> s;
    return s;
}

// The file manager's usual stand-in, and then the stick's content appears.
inline int (*&default_mount())(const char *, const char *, const char *, unsigned long, const void *) {
    static int (*fn)(const char *, const char *, const char *, unsigned long, const void *) = nullptr;
    return fn;
}
inline int test_mount(const char *src, const char *target, const char *type, unsigned long flags, const void *data) {
    MountGate::get().pass();
    int rc = default_mount()(src, target, type, flags, data);
    if (rc != 0 || target == nullptr) return rc;
    std::string t = target;
    std::string base = t.substr(t.rfind('/') + 1);
    std::lock_guard<std::mutex> guard(marker_mtx());
    if (src != nullptr && type != nullptr && std::strcmp(type, "exfat") != 0 && !(flags & MS_REMOUNT) &&
        exfat_sticks().count(std::string(src).substr(std::string(src).rfind('/') + 1)) != 0) {
        errno = EINVAL;
        return -1;
    }
    if (marker_sticks().count(base) != 0) write_real(t + "/" + kMarker, "");
    return rc;
}

// The USB-disk driver's own requests, answered when a test asks for them.
inline std::atomic<bool> &vendor_ioctls() {
    static std::atomic<bool> on{false};
    return on;
}
inline int (*&default_ioctl())(int, unsigned long, void *) {
    static int (*fn)(int, unsigned long, void *) = nullptr;
    return fn;
}
inline int test_ioctl(int fd, unsigned long req, void *arg) {
    if (vendor_ioctls().load()) {
        int host = 3;
        uint64_t cap_mb = 16000, count = 31250000;
        uint32_t blk = 512;
        switch (req) {
        case 0x5386: std::memcpy(arg, &host, sizeof host); return 0;
        case 0x5388: std::memcpy(arg, &cap_mb, sizeof cap_mb); return 0;
        case 0x5389: std::memcpy(arg, &blk, sizeof blk); return 0;
        case 0x5390: std::memcpy(arg, &count, sizeof count); return 0;
        default: break;
        }
    }
    return default_ioctl()(fd, req, arg);
}

inline void no_sleep(uint32_t) {}

inline std::vector<std::string> &startup_disks() {
    static std::vector<std::string> v;
    return v;
}
inline int32_t &reg_before_init() {
    static int32_t rc = 1;
    return rc;
}

// The disk statistics as the start-up scan found them.
inline std::string &startup_stats() {
    static std::string s;
    return s;
}

// Replaces the disk statistics at once, as the kernel's file changes: a
// rescan never reads half of it. The start-up disks and, after them, the
// disks named.
inline void write_stats(const std::vector<std::string> &disks = {}) {
    std::string text = startup_stats();
    for (const std::string &d : disks) text += "   8      64 " + d + " 0 0 0 0 0 0 0 0 0 0 0\n";
    std::string path = storage_root() + "/proc/diskstats";
    write_real(path + ".new", text);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

inline void mkdirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') (void)mkdir(path.substr(0, i).c_str(), 0755);
    }
}

// A registration made before dm_init, then the platform and dm_init. The
// start-up scan finds startup_disks(): a disk and its partition with
// images, a disk without, and names it must pass over.
class DmEnv : public FmEnv {
public:
    void SetUp() override {
        FmEnv::SetUp();
        if (!first_set_up<DmEnv>()) return;
        HANDLE_T h = NULL_HANDLE;
        DM_DEV_FILTER_T pair = {0, 0};
        DM_NFY_FILTER_T filter = {&pair, 1};
        reg_before_init() = dm_reg_nfy_fct(0, Recorder::callback, &filter, &Recorder::get(), &h);

        std::string root = storage_root(), none = root + "/none";
        mkdirs(root + "/proc/scsi/usb-storage");
        mkdirs(root + "/sys/block");
        write_real(root + "/core_pattern", kFirstPattern);
        std::string a = disk_name(), b = disk_name();
        startup_disks() = {a, a + "1", b};
        put_image(a);
        put_image(a + "1");
        startup_stats() = "   8       0 " + a + " 1 2 3 4 5 6 7 8 9 10 11\n   8       1 " + a +
                          "1 1 2 3 4 5 6 7 8 9 10 11\n   8      16 " + b +
                          " 0 0 0 0 0 0 0 0 0 0 0\n   3       0 hda 0 0 0\n   8      32 sd" + std::string(40, 'q') +
                          " 0 0\n   7       0 loop0 0 0\ngarbage\n   8      48 sd../x 0 0\n";
        write_real(root + "/proc/diskstats", startup_stats());
        tvmw::platform::StoragePlatform p = tvmw::platform::storage_platform();
        p.fsck_fat = p.ntfsfix = p.ntfs_3g = p.mtpfs = p.mtpfs_alt = p.insmod = p.fsck_exfat = p.exfat_fuse = none;
        p.proc_mountinfo = none;
        p.proc_diskstats = root + "/proc/diskstats";
        p.proc_usb_devices = root + "/proc/bus/usb/devices";
        p.debug_usb_devices = root + "/debug/usb/devices";
        p.proc_usb_storage = root + "/proc/scsi/usb-storage";
        p.sys_block = root + "/sys/block";
        p.core_pattern = root + "/core_pattern";
        p.sleep_ms = no_sleep_poll;
        default_mount() = p.mount;
        p.mount = test_mount;
        default_ioctl() = p.dev_ioctl;
        p.dev_ioctl = test_ioctl;
        tvmw::platform::storage_platform_set(p);
        ASSERT_EQ(dm_init(nullptr), DMR_OK);
        // The series service (started by fm_init) registered within dm_init,
        // not at its worker's next retry: no detach can fall in between.
        ASSERT_NE(tvmw::fm::mfw::svc().h_dm_nfy.load(), NULL_HANDLE);
        ASSERT_EQ(dm_reg_nfy_fct(0, Recorder::callback, &filter, &Recorder::get(), &h), DMR_OK);
    }

private:
    // The media poll's pause: short, so that its opens overlap the tests,
    // yet a real pause, so that it does not spin.
    static void no_sleep_poll(uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

// Waits until the record of a name exists; its handle, or 0.
inline HANDLE_T wait_record(const std::string &name, bool b_present = true) {
    HANDLE_T found = NULL_HANDLE;
    bool ok = wait_until([&] {
        DM_DEV_FILTER_T pair = {0, 0};
        DM_NFY_FILTER_T filter = {&pair, 1};
        DM_DEV_ENTRY_T devs[64];
        uint32_t n = 64;
        found = NULL_HANDLE;
        if (dm_get_devices(&filter, devs, &n) != DMR_OK) return false;
        for (uint32_t i = 0; i < n; ++i) {
            DM_DEVICE_INFO_T info;
            if (dm_get_device_info(devs[i].h_dev, &info) == DMR_OK && name == info.s_dev_name) found = devs[i].h_dev;
        }
        return (found != NULL_HANDLE) == b_present;
    });
    return ok ? found : NULL_HANDLE;
}

// Everything injected before this has been handled once it returns true:
// the listener and the handler keep the order of the messages.
inline bool settle() {
    std::string name = disk_name("sdz");
    put_image(name);
    if (!inject(uevent("add@/block/" + name, {"ACTION=add"}))) return false;
    bool ok = Recorder::get().wait(name, DM_EVT_ATTACH);
    ok = inject(uevent("remove@/block/" + name, {"ACTION=remove"})) && ok;
    ok = Recorder::get().wait(name, DM_EVT_DETACH) && ok;
    drop_image(name);
    return ok;
}

}  // namespace tvmw::test

#endif
