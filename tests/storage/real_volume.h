// The volumes a set mounts, for real: a small image file under /tmp,
// formatted and mounted the way the set meets it (FAT and exFAT through
// their FUSE drivers, NTFS through ntfs-3g; ext4 and tmpfs as the controls),
// then attached to the file manager as a folder, as the other storage tests
// attach theirs. The kernel forgets inodes on demand (as memory pressure
// makes it): FAT's and exFAT's drivers then give a file or folder a new
// number, ext4's and ntfs-3g's keep theirs.
//
// A program that includes this header moves into a mount namespace of its
// own before main (private propagation): nothing it mounts is seen outside,
// and what a crash leaves mounted goes with the process's drivers, which
// end with it. Make volumes on the test's main thread (the drivers end when
// the thread that started them ends). Where root, /dev/fuse, a loop device
// or a tool is missing, a volume is not made and says why: the row skips.
//
// The FUSE FAT driver (fusefat, "rw+") has a fault of its own: a file whose
// length is a whole number of clusters (2 KiB on these images), opened
// again and written past its end, loses the bytes of its last cluster and
// ends a cluster short. Rows on FAT use other lengths for files they grow
// after a close; the kernel's vfat on the set has no such fault. It also
// loses a write that grows a file after a read of the file's last cluster
// (202 bytes written, 4 read at 198, 75 written at 202: the 75 read back
// as zeros), which a database save does: saves are not tried on it.
#ifndef TVMW_TESTS_STORAGE_REAL_VOLUME_H
#define TVMW_TESTS_STORAGE_REAL_VOLUME_H

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/fm_env.h"
#include "storage/linux/fm_linux_vol_seam.h"

namespace tvmw::test::vol {

enum class Kind { kTmpfs, kExt4, kFat, kExfat, kNtfs };

struct KindInfo {
    Kind kind;
    const char *name;
    // A file's or folder's number changes once the kernel forgets it.
    bool renumbers;
    // The volume allocates blocks without writing them (fallocate).
    bool allocates;
    // Two spellings of a name that differ in letter case name one file.
    bool folds_case;
};

inline constexpr KindInfo kKinds[] = {
    {Kind::kTmpfs, "tmpfs", false, true, false}, {Kind::kExt4, "ext4", false, true, false},
    {Kind::kFat, "fat", true, false, true},      {Kind::kExfat, "exfat", true, false, true},
    {Kind::kNtfs, "ntfs", false, false, false},
};

inline const KindInfo &info(Kind k) {
    for (const KindInfo &i : kKinds)
        if (i.kind == k) return i;
    return kKinds[0];
}

// For TEST_P rows: "fat", "exfat", ...
inline std::string kind_name(const ::testing::TestParamInfo<Kind> &p) { return info(p.param).name; }

namespace detail {

inline std::string errno_text(int err) { return std::strerror(err); }

// The namespace of the program's own, entered before main while the
// process has one thread: a namespace is a thread's, and the threads made
// later inherit it from the main thread.
inline std::string enter_private_mounts() {
    if (geteuid() != 0) return "not root: volumes cannot be mounted";
    if (unshare(CLONE_NEWNS) != 0) return "no mount namespace of its own (unshare: " + errno_text(errno) + ")";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "mounts cannot be made private (" + errno_text(errno) + ")";
    return "";
}

inline const std::string &private_mounts_refusal() {
    static const std::string why = enter_private_mounts();
    return why;
}
// Before main, with the process's first thread.
inline const bool kPrivateMountsTried = (private_mounts_refusal(), true);

inline bool deadline_passed(std::chrono::steady_clock::time_point t) { return std::chrono::steady_clock::now() > t; }

// Runs argv (stdout and stderr to /dev/null) and answers its exit status,
// -1 when it could not run or took more than secs (then it is killed).
inline int run(const std::vector<std::string> &args, int secs = 60) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            (void)dup2(null, 1);
            (void)dup2(null, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(secs);
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (got < 0 || deadline_passed(end)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    (void)kill(pid, SIGKILL);
    (void)waitpid(pid, &status, 0);  // killed: it ends
    return -1;
}

// Whether a mount lies at the real path (its /proc/self/mountinfo line).
inline bool mounted_at(const std::string &path) {
    std::ifstream f("/proc/self/mountinfo");
    std::string line;
    while (std::getline(f, line)) {
        // id parent major:minor root mount-point ...
        size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
        if (at == std::string::npos) continue;
        const size_t end = line.find(' ', at + 1);
        if (line.compare(at + 1, end - at - 1, path) == 0) return true;
    }
    return false;
}

// A free loop device over the image, cleared by the kernel once its last
// user closes it: the descriptor answered, and the device's path.
inline int attach_loop(const std::string &image, std::string *dev, std::string *why) {
    const int img = open(image.c_str(), O_RDWR | O_CLOEXEC);
    const int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    int fd = -1;
    for (int tries = 0; img >= 0 && ctl >= 0 && fd < 0 && tries < 20; ++tries) {
        const int n = ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0) break;
        *dev = "/dev/loop" + std::to_string(n);
        fd = open(dev->c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        struct loop_config cfg {};
        cfg.fd = static_cast<uint32_t>(img);
        cfg.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(fd, LOOP_CONFIGURE, &cfg) != 0) {  // taken by another program meanwhile: the next
            (void)close(fd);
            fd = -1;
        }
    }
    if (fd < 0) *why = "no loop device (" + errno_text(errno) + ")";
    if (ctl >= 0) (void)close(ctl);
    if (img >= 0) (void)close(img);
    return fd;
}

}  // namespace detail

// Makes the kernel forget every inode nobody uses (memory pressure's
// effect on the cache): false with the reason where it cannot.
inline bool evict(std::string *why = nullptr) {
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && write(fd, "2", 1) == 1;
    if (!ok && why != nullptr) *why = "inodes cannot be evicted (" + detail::errno_text(errno) + ")";
    if (fd >= 0) (void)close(fd);
    return ok;
}

// The real inode number of a real path (0 when it cannot be read).
inline ino_t real_ino(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// How many descriptors the process has open (-1 when they cannot be read).
inline int open_descriptors() {
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (const dirent *e = readdir(d)) n += e->d_name[0] != '.';
    (void)closedir(d);  // read only
    return n - 1;       // less the listing's own
}

// Evicts until the real path's number has changed: a FUSE driver forgets
// the kernel's inodes when its queued notices reach it, and a lookup before
// that finds the old one; on a loaded machine the driver may take seconds
// to get there, so the wait is bounded by time (within) and by a count of
// evictions (tries), whichever ends first. False when it never changed (a
// volume that keeps its numbers, or a file something holds open): a row
// expecting that gives a small count, a row expecting a change a large one.
inline bool evict_until_renumbered(const std::string &path, int tries = 1000,
                                   std::chrono::milliseconds within = std::chrono::seconds(20)) {
    const ino_t before = real_ino(path);
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (int i = 0; i < tries; ++i) {
        if (!evict()) return false;
        if (real_ino(path) != before) return true;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(2 * (i + 1), 50)));
    }
    return false;
}

// What a set's memory pressure does to the numbers of every file and folder
// nobody holds open: the kernel forgets them (on FAT and exFAT the drivers
// then number them anew), and on the kinds whose drivers do so the test
// back end renumbers them too (where the kernel cannot evict). ext4's and
// tmpfs's numbers stay, as they do on the set.
inline void forget_numbers(Kind kind) {
    if (info(kind).renumbers) tvmw::fm::linux_renumber_closed();
    (void)evict();  // where the kernel cannot, the test back end's renumbering stands
}

// One volume of a kind, mounted and attached under /mnt/<name>.
class Volume {
public:
    explicit Volume(Kind kind, uint32_t mib = 16) : kind_(kind) {
        name_ = uniq(info(kind).name);
        path_ = "/mnt/" + name_;
        if (!(why_ = detail::private_mounts_refusal()).empty()) return;
        if (!make_and_mount(mib)) return;
        dev_ = "usbdev_" + name_;
        if (make_dev(dev_) != FMR_OK) {
            why_ = "no device entry";
            return;
        }
        if (x_fm_attach_file_system(NULL_HANDLE, ("/dev/" + dev_).c_str(), NULL_HANDLE, path_.c_str()) != FMR_OK) {
            why_ = "the file manager did not attach the volume";
            return;
        }
        attached_ = true;
    }

    ~Volume() {
        if (attached_) (void)x_fm_umount(NULL_HANDLE, path_.c_str());  // detached; answers what it answers
        if (!dev_.empty()) (void)x_fm_delete_entry(NULL_HANDLE, ("/dev/" + dev_).c_str(), FM_MODE_TYPE_CHR);  // ours
        if (mounted_) unmount();
        if (made_dir_) (void)x_fm_delete_dir(NULL_HANDLE, path_.c_str());  // empty once unmounted
        if (!image_.empty()) (void)unlink(image_.c_str());
    }

    Volume(const Volume &) = delete;
    Volume &operator=(const Volume &) = delete;

    bool ok() const { return attached_; }
    // Why the volume is not there ("" when it is).
    const std::string &why() const { return why_; }
    Kind kind() const { return kind_; }
    const KindInfo &kind_info() const { return info(kind_); }
    // The file manager's path of the volume, and of a path on it.
    const std::string &path() const { return path_; }
    std::string path(const std::string &rel) const { return path_ + "/" + rel; }
    // The device entry the volume is attached from ("usbdev_...").
    const std::string &dev() const { return dev_; }
    // The real path of a path on it, for what another program does there.
    std::string real(const std::string &rel = "") const {
        return tvmw::test::real(path_) + (rel.empty() ? "" : "/" + rel);
    }
    // The FUSE driver's process (-1 for a volume the kernel serves): a test
    // stops it (SIGSTOP) to stall every call on the volume, and must let it
    // go on (SIGCONT) before the volume goes.
    pid_t driver() const { return driver_; }
    // Whether the volume is still mounted (the driver has not ended).
    bool mounted() const { return detail::mounted_at(tvmw::test::real(path_)); }

private:
    static bool have(const char *tool) { return access(tool, X_OK) == 0; }

    bool need(const char *tool, const char *package) {
        if (have(tool)) return true;
        why_ = std::string(tool) + " is missing (" + package + ": scripts/install-deps.sh installs it)";
        return false;
    }

    bool make_and_mount(uint32_t mib) {
        const bool fuse = kind_ == Kind::kFat || kind_ == Kind::kExfat || kind_ == Kind::kNtfs;
        if (fuse && access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no /dev/fuse: FUSE volumes cannot be mounted";
            return false;
        }
        const char *mkfs = nullptr;
        switch (kind_) {
        case Kind::kTmpfs: break;
        case Kind::kExt4:
            if (!need(mkfs = "/usr/sbin/mkfs.ext4", "e2fsprogs")) return false;
            break;
        case Kind::kFat:
            if (!need(mkfs = "/usr/sbin/mkfs.fat", "dosfstools") || !need("/usr/bin/fusefat", "fusefat")) return false;
            break;
        case Kind::kExfat:
            if (!need(mkfs = "/usr/sbin/mkfs.exfat", "exfatprogs") || !need("/usr/sbin/mount.exfat-fuse", "exfat-fuse"))
                return false;
            break;
        case Kind::kNtfs:
            if (!need(mkfs = "/usr/sbin/mkntfs", "ntfs-3g") || !need("/usr/bin/ntfs-3g", "ntfs-3g")) return false;
            break;
        }
        if (mkfs != nullptr && !make_image(mkfs, mib)) return false;
        if (x_fm_create_dir(NULL_HANDLE, path_.c_str(), 0755) != FMR_OK) {
            why_ = "no mount point";
            return false;
        }
        made_dir_ = true;
        const std::string mp = tvmw::test::real(path_);
        switch (kind_) {
        case Kind::kTmpfs: {
            const std::string opts = "size=" + std::to_string(mib) + "m";
            if (mount("tvmw-tmpfs", mp.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
                why_ = "tmpfs not mounted (" + detail::errno_text(errno) + ")";
                return false;
            }
            break;
        }
        case Kind::kExt4: {
            std::string loop;
            const int fd = detail::attach_loop(image_, &loop, &why_);
            if (fd < 0) return false;
            const int rc = mount(loop.c_str(), mp.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr);
            const int err = errno;
            (void)close(fd);  // the mount holds the device now; cleared at its unmount
            if (rc != 0) {
                why_ = "ext4 not mounted (" + detail::errno_text(err) + ")";
                return false;
            }
            break;
        }
        case Kind::kFat: return start_driver({"/usr/bin/fusefat", "-f", "-o", "rw+", image_, mp}, -1);
        case Kind::kExfat: {
            // The driver takes only a block device.
            std::string loop;
            const int fd = detail::attach_loop(image_, &loop, &why_);
            if (fd < 0) return false;
            return start_driver({"/usr/sbin/mount.exfat-fuse", "-d", loop, mp}, fd);
        }
        case Kind::kNtfs: return start_driver({"/usr/bin/ntfs-3g", "-o", "no_detach", image_, mp}, -1);
        }
        mounted_ = true;
        return true;
    }

    bool make_image(const char *mkfs, uint32_t mib) {
        char templ[] = "/tmp/tvmw-vol-XXXXXX";
        const int fd = mkstemp(templ);
        if (fd < 0) {
            why_ = "no image file under /tmp";
            return false;
        }
        image_ = templ;
        const bool sized = ftruncate(fd, static_cast<off_t>(mib) << 20) == 0;
        (void)close(fd);
        std::vector<std::string> args{mkfs};
        if (kind_ == Kind::kExt4) args.insert(args.end(), {"-q", "-F"});
        if (kind_ == Kind::kNtfs) args.insert(args.end(), {"-F", "-Q"});
        args.push_back(image_);
        if (!sized || detail::run(args) != 0) {
            why_ = std::string(mkfs) + " did not format the image";
            return false;
        }
        return true;
    }

    // The driver runs in the foreground as our child and ends with the
    // thread that started it; the volume is there once the mount shows.
    bool start_driver(const std::vector<std::string> &args, int loop_fd) {
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        driver_ = fork();
        if (driver_ == 0) {
            (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                (void)dup2(null, 0);
                (void)dup2(null, 1);
                (void)dup2(null, 2);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        const std::string mp = tvmw::test::real(path_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool up = false;
        int status = 0;
        while (driver_ > 0 && !(up = detail::mounted_at(mp))) {
            if (waitpid(driver_, &status, WNOHANG) == driver_) {
                driver_ = -1;
                break;
            }
            if (detail::deadline_passed(end)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (loop_fd >= 0) (void)close(loop_fd);  // the driver holds the device now; cleared when it ends
        mounted_ = up;
        if (!up) {
            why_ = args[0] + " did not mount the volume";
            stop_driver();
        }
        return up;
    }

    void stop_driver() {
        if (driver_ <= 0) return;
        // An unmounted FUSE driver ends by itself; else it is told to.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        bool termed = mounted_;
        while (waitpid(driver_, &status, WNOHANG) == 0) {
            if (!termed || detail::deadline_passed(end)) {
                (void)kill(driver_, detail::deadline_passed(end) ? SIGKILL : SIGTERM);
                termed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        driver_ = -1;
    }

    void unmount() {
        const std::string mp = tvmw::test::real(path_);
        // A file of the volume may still be closing; then the mount goes
        // from the tree and the driver ends when the last user lets go.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (umount2(mp.c_str(), 0) != 0) {
            if (errno != EBUSY || detail::deadline_passed(end)) {
                ADD_FAILURE() << "volume " << name_ << " busy at its unmount: detached";
                (void)umount2(mp.c_str(), MNT_DETACH);  // the last try
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stop_driver();
        mounted_ = false;
    }

    Kind kind_;
    std::string name_, path_, dev_, image_, why_;
    bool made_dir_ = false, mounted_ = false, attached_ = false;
    pid_t driver_ = -1;
};

}  // namespace tvmw::test::vol

// Skips the row when its volume could not be made, saying why.
#define TVMW_NEED_VOLUME(v) \
    if (!(v).ok()) GTEST_SKIP() << (v).kind_info().name << ": " << (v).why()

#endif
