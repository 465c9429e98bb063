// Sticks mounted for real through the library's own mount of a USB block
// node on "/mnt/usb/<name>", as the device manager does on a hot-plug: a
// loop device over a 32 MiB image, the real mount calls, and Debian's
// drivers over FUSE where this kernel has none (exFAT through exfat-fuse,
// NTFS through ntfs-3g). An exFAT stick mounts with the FAT family's type
// code, is written, read, labelled in Unicode, carries a series and is
// unmounted; an NTFS stick is the control; a volume nothing recognises is
// refused as before.
// test-program: volumes (a mount namespace of its own, entered before main)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "storage/fm_bounded.h"
#include "storage/fm_dev_env.h"
#include "storage/real_volume.h"
#include "storage/stuck_stick.h"
#include "x_fm_mfw.h"
#include "x_fm_ufs.h"

namespace {

::testing::Environment *const kStickEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::real;
using tvmw::test::uniq;
namespace detail = tvmw::test::vol::detail;

enum class Format { kExfat, kNtfs, kBlank };

// "Bücher€" and a character beyond the basic plane (two UTF-16 units).
constexpr char kExfatLabel[] =
    "B\xC3\xBC"
    "cher\xE2\x82\xAC\xF0\x9F\x98\x80";

// A stick: an image formatted as the row says on a loop device, its device
// entry a block node of that loop device, and its mount point.
class Stick {
public:
    explicit Stick(Format format) {
        if (!(why_ = detail::private_mounts_refusal()).empty()) return;
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no /dev/fuse: FUSE volumes cannot be mounted";
            return;
        }
        for (const char *tool :
             {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse", "/usr/sbin/mkntfs", "/usr/bin/ntfs-3g"}) {
            if (access(tool, X_OK) != 0) {
                why_ = std::string(tool) + " is missing (scripts/install-deps.sh installs it)";
                return;
            }
        }
        char templ[] = "/tmp/tvmw-stick-XXXXXX";
        const int fd = mkstemp(templ);
        if (fd < 0) {
            why_ = "no image file under /tmp";
            return;
        }
        image_ = templ;
        const bool sized = ftruncate(fd, 32 << 20) == 0;
        (void)close(fd);
        std::vector<std::string> mkfs;
        // The label is read in the locale's encoding: UTF-8 whatever the test's.
        if (format == Format::kExfat)
            mkfs = {"/usr/bin/env", "LC_ALL=C.UTF-8", "/usr/sbin/mkfs.exfat", "-L", kExfatLabel, image_};
        if (format == Format::kNtfs) mkfs = {"/usr/sbin/mkntfs", "-F", "-Q", image_};
        if (!sized || (!mkfs.empty() && detail::run(mkfs) != 0)) {
            why_ = "the image was not formatted";
            return;
        }
        std::string loop;
        if ((loop_fd_ = detail::attach_loop(image_, &loop, &why_)) < 0) return;
        struct stat st;
        if (fstat(loop_fd_, &st) != 0) {
            why_ = "the loop device cannot be read";
            return;
        }
        static std::atomic<uint16_t> minor{900};
        const std::string name = uniq("sdx");
        dev_ = "/dev/" + name;
        mp_ = "/mnt/usb/" + name;
        if (x_fm_make_entry(NULL_HANDLE, dev_.c_str(), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB,
                            minor.fetch_add(1)) != FMR_OK) {
            why_ = "no device entry";
            dev_.clear();
            return;
        }
        // The entry's real path becomes the loop device's node.
        (void)unlink(real(dev_).c_str());
        if (mknod(real(dev_).c_str(), S_IFBLK | 0600, st.st_rdev) != 0) {
            why_ = "no block node (" + detail::errno_text(errno) + ")";
            return;
        }
        const int32_t usb = x_fm_create_dir(NULL_HANDLE, "/mnt/usb", 0755);
        if ((usb != FMR_OK && usb != FMR_EXIST) || x_fm_create_dir(NULL_HANDLE, mp_.c_str(), 0755) != FMR_OK) {
            why_ = "no mount point";
            mp_.clear();
            return;
        }
    }

    ~Stick() {
        if (!mp_.empty()) {
            if (detail::mounted_at(real(mp_))) (void)x_fm_umount(NULL_HANDLE, mp_.c_str());  // a row that failed
            if (detail::mounted_at(real(mp_))) (void)umount2(real(mp_).c_str(), MNT_DETACH);
            EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp_.c_str()), FMR_OK);
        }
        if (!dev_.empty()) {
            EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, dev_.c_str(), FM_MODE_TYPE_BLK), FMR_OK);
        }
        if (loop_fd_ >= 0) (void)close(loop_fd_);  // cleared once the driver lets go too
        if (!image_.empty()) (void)unlink(image_.c_str());
    }

    Stick(const Stick &) = delete;
    Stick &operator=(const Stick &) = delete;

    bool ok() const { return why_.empty(); }
    const std::string &why() const { return why_; }
    const std::string &dev() const { return dev_; }
    const std::string &mp() const { return mp_; }
    bool mounted() const { return detail::mounted_at(real(mp_)); }

private:
    std::string image_, dev_, mp_, why_;
    int loop_fd_ = -1;
};

int real_mount(const char *src, const char *target, const char *type, unsigned long flags, const void *data) {
    return ::mount(src, target, type, flags, data);
}
int real_umount2(const char *target, int flags) { return ::umount2(target, flags); }
int real_remount(const char *target, unsigned long flags) { return ::mount(nullptr, target, nullptr, flags, nullptr); }

// The set's platform, as far as mounting goes: the real mount calls, the
// user-space drivers Debian installs, and FUSE (built into this kernel, so
// that the module file only has to be there). A series' parts hold 4 KiB.
class RealMounts {
public:
    RealMounts()
        : scope_([](tvmw::platform::StoragePlatform &p) {
              const std::string module = tvmw::test::storage_root() + "/fuse.ko";
              const int fd = open(module.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
              if (fd >= 0) (void)close(fd);
              p.mount = real_mount;
              p.umount2 = real_umount2;
              p.remount = real_remount;
              p.fuse_module = module;
              p.sys_fuse_module = "/sys/module/fuse";
              p.proc_mountinfo = "/proc/self/mountinfo";
              p.mfw_part_max = 4096;
          }) {}

private:
    tvmw::test::PlatformScope scope_;
};

#define TVMW_NEED_STICK(s) \
    if (!(s).ok()) GTEST_SKIP() << (s).why()

uint32_t fs_type(const std::string &mp) {
    FM_FS_INFO_T info{};
    EXPECT_EQ(x_fm_get_fs_info(NULL_HANDLE, mp.c_str(), &info), FMR_OK);
    return info.ui4_fs_type;
}

struct StickRow {
    const char *name;
    Format format;
    int32_t rc;     // of the mount
    uint32_t type;  // once mounted
};

class StickMount : public ::testing::TestWithParam<StickRow> {};

TEST_P(StickMount, MountedWrittenReadAndUnmountedAsTheSetDoes) {
    const StickRow &r = GetParam();
    Stick s(r.format);
    TVMW_NEED_STICK(s);
    RealMounts platform;
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, s.dev().c_str(), NULL_HANDLE, s.mp().c_str()), r.rc);
    ASSERT_EQ(s.mounted(), r.rc == FMR_OK);
    if (r.rc != FMR_OK) return;
    EXPECT_EQ(fs_type(s.mp()), r.type);
    const std::string data(5000, 'k');
    ASSERT_EQ(tvmw::test::fm_put(s.mp() + "/news.ts", data), FMR_OK);
    EXPECT_EQ(tvmw::test::read_real(real(s.mp()) + "/news.ts"), data) << "on the volume";
    EXPECT_EQ(tvmw::test::fm_get(s.mp() + "/news.ts"), data);
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, s.mp().c_str()), FMR_OK);
    EXPECT_FALSE(s.mounted());
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickMount,
                         ::testing::Values(StickRow{"exfat", Format::kExfat, FMR_OK, FM_TYPE_FAT},
                                           StickRow{"ntfs", Format::kNtfs, FMR_OK, FM_TYPE_NTFS},
                                           StickRow{"unknown", Format::kBlank, FMR_INVAL, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

// A series' creation reports its end through its notify.
struct Created {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    uint32_t last = 0;
    uintptr_t reason = 0;
    static void nfy(HANDLE_T, void *tag, uint32_t ev, void *data) {
        auto *c = static_cast<Created *>(tag);
        if (ev != FM_MFW_EV_CREATE_DONE && ev != FM_MFW_EV_CREATE_FAIL) return;
        std::lock_guard<std::mutex> guard(c->m);
        c->ended = true;
        c->last = ev;
        c->reason = reinterpret_cast<uintptr_t>(data);
        c->cv.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return ended; });
    }
};

// On an exFAT stick mounted by the library: the label blkid reads comes
// back in UTF-8 whatever the set's default encoding (exFAT stores Unicode),
// and a series is made, read whole and deleted.
TEST(StickMount, AnExfatStickKeepsItsUnicodeLabelAndTakesASeries) {
    Stick s(Format::kExfat);
    TVMW_NEED_STICK(s);
    RealMounts platform;
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, s.dev().c_str(), NULL_HANDLE, s.mp().c_str()), FMR_OK);

    int32_t encoding = -1;
    ASSERT_EQ(fm_get_default_encoding_type(&encoding), FMR_OK);
    ASSERT_EQ(fm_set_default_encoding_type(0), FMR_OK);  // a double-byte one: a conversion would garble the label
    char label[64];
    uint32_t size = sizeof label;
    const int32_t label_rc = x_fm_get_volume_label(NULL_HANDLE, s.mp().c_str(), label, &size);
    ASSERT_EQ(fm_set_default_encoding_type(encoding), FMR_OK);
    EXPECT_EQ(label_rc, FMR_OK);
    EXPECT_STREQ(label, kExfatLabel);

    ASSERT_EQ(x_fm_mfw_init(), FMR_OK);
    Created created;
    FM_MFW_CREATE_T c{};
    c.ui4_kind = FM_MFW_KIND_SEPARATE;
    c.ui8_size = 10000;
    c.pf_nfy = Created::nfy;
    c.pv_tag = &created;
    c.ps_dir = s.mp().c_str();
    c.ps_desc_name = "rec.mfw";
    c.ps_pattern = "rec%03d.ts";
    HANDLE_T req = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_create(&c, &req), FMR_OK);
    ASSERT_TRUE(created.wait());
    ASSERT_EQ(created.last, FM_MFW_EV_CREATE_DONE) << "reason " << created.reason;
    const std::string desc = s.mp() + "/rec.mfw";
    EXPECT_EQ(tvmw::test::read_real(real(s.mp()) + "/rec000.ts").size(), 4096u) << "a part on the volume";
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
    uint64_t total = 0;
    char buf[3000];
    uint32_t got = 0;
    int32_t rc = FMR_OK;
    while ((rc = x_fm_mfw_read(h, buf, sizeof buf, &got)) == FMR_OK && got > 0) total += got;
    EXPECT_TRUE(rc == FMR_OK || rc == FMR_EOF) << rc;
    EXPECT_EQ(total, 10000u);
    EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
    EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
    EXPECT_NE(access((real(s.mp()) + "/rec000.ts").c_str(), F_OK), 0);
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, s.mp().c_str()), FMR_OK);
    EXPECT_FALSE(s.mounted());
}

}  // namespace

namespace {

// The pid of the user-space driver serving dev (its command line names the
// device), 0 when none.
int driver_of(const std::string &dev) {
    int found = 0;
    DIR *d = opendir("/proc");
    if (d == nullptr) return 0;
    while (dirent *e = readdir(d)) {
        const int pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string cmd = tvmw::test::read_real("/proc/" + std::string(e->d_name) + "/cmdline");
        for (char &c : cmd) c = c == '\0' ? ' ' : c;
        if (cmd.find("mount.exfat-fuse") != std::string::npos && cmd.find(dev + " ") != std::string::npos) found = pid;
    }
    closedir(d);
    return found;
}

// The driver serving the stick stopped: its pid, or 0 (noted) when no
// driver serves it or it cannot be stopped.
int stop_driver(const Stick &s) {
    const int driver = driver_of(real(s.dev()));
    if (driver <= 0) {
        ADD_FAILURE() << "no driver serves " << real(s.dev());
        return 0;
    }
    if (kill(driver, SIGSTOP) != 0) {
        ADD_FAILURE() << "the driver cannot be stopped";
        return 0;
    }
    return driver;
}

// A stopped driver goes on when the scope ends, whatever the test found.
struct ResumeDriver {
    int pid;
    ~ResumeDriver() {
        if (pid > 0) (void)kill(pid, SIGCONT);  // our child's: cannot fail
    }
};

// An exFAT stick whose driver stops (a stick that stops answering under
// it): calls on it wait for the driver, one inside the volume and others
// at its mount point; meanwhile another stick in the same folder is
// written, read, unmounted and mounted again.
TEST(StickMount, AStoppedExfatDriverHoldsNoOtherStick) {
    Stick stuck(Format::kExfat), other(Format::kNtfs);
    TVMW_NEED_STICK(stuck);
    TVMW_NEED_STICK(other);
    RealMounts platform;
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, stuck.dev().c_str(), NULL_HANDLE, stuck.mp().c_str()), FMR_OK);
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, other.dev().c_str(), NULL_HANDLE, other.mp().c_str()), FMR_OK);
    const ResumeDriver resume{stop_driver(stuck)};
    ASSERT_GT(resume.pid, 0);
    const int driver = resume.pid;
    // Each waits for the driver: the first inside the volume, the next for
    // the volume's root, the last for the mount point.
    std::vector<std::future<int32_t>> waiting;
    for (int i = 0; i < 3; ++i) {
        const std::string path = stuck.mp() + "/news" + std::to_string(i) + ".ts";
        waiting.push_back(std::async(std::launch::async, [path] { return tvmw::test::fm_put(path, "x"); }));
        (void)waiting.back().wait_for(std::chrono::milliseconds(50));  // in this order, most likely
    }
    auto answers = [driver](const char *what, auto fn) {
        return tvmw::test::fm_bounded::answers_or_release(what, fn, [driver] { (void)kill(driver, SIGCONT); });
    };
    const std::string file = other.mp() + "/rec.ts", mp = other.mp(), dev = other.dev();
    EXPECT_EQ(answers("a write", [&] { return tvmw::test::fm_put(file, "recording"); }), FMR_OK);
    EXPECT_EQ(answers("a read", [&] { return tvmw::test::fm_get(file) == "recording" ? FMR_OK : FMR_CORE; }), FMR_OK);
    EXPECT_EQ(answers("an unmount", [&] { return x_fm_umount(NULL_HANDLE, mp.c_str()); }), FMR_OK);
    EXPECT_EQ(answers("a mount", [&] { return x_fm_mount(NULL_HANDLE, dev.c_str(), NULL_HANDLE, mp.c_str()); }),
              FMR_OK);
    ASSERT_EQ(kill(driver, SIGCONT), 0);
    for (auto &w : waiting) {
        ASSERT_EQ(w.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(w.get(), FMR_OK);
    }
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, other.mp().c_str()), FMR_OK);
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, stuck.mp().c_str()), FMR_OK);
}

// The end of a creation or an analysis, told by its callback: FMR_OK once
// the series is made or the free space told, else the creation's failure
// reason (FMR_CORE for a failed analysis) or the call's refusal.
struct SeriesRequestEnd {
    bool create = false;
    tvmw::test::fm_bounded::Event ended;
    static void nfy(HANDLE_T, void *tag, uint32_t ev, void *data) {
        auto *e = static_cast<SeriesRequestEnd *>(tag);
        if (ev == FM_MFW_EV_CREATE_DONE || (ev == FM_MFW_EV_FREE_SPACE && !e->create)) e->ended.fire(FMR_OK);
        if (ev == FM_MFW_EV_CREATE_FAIL) e->ended.fire(static_cast<int32_t>(reinterpret_cast<uintptr_t>(data)));
        if (ev == FM_MFW_EV_ANALYSE_FAIL) e->ended.fire(FMR_CORE);
    }
};

// Asks for the creation of a series "<name>.mfw" of 10000 bytes in mp, or
// for an analysis of mp. What a request that never ends uses is kept.
std::shared_ptr<SeriesRequestEnd> ask_series(const std::string &mp, bool create, const std::string &name) {
    static std::mutex m;
    static std::vector<std::shared_ptr<SeriesRequestEnd>> kept;
    auto e = std::make_shared<SeriesRequestEnd>();
    {
        std::lock_guard<std::mutex> g(m);
        kept.push_back(e);
    }
    e->create = create;
    const std::string desc = name + ".mfw", pattern = name + "%03d.ts";
    HANDLE_T req = NULL_HANDLE;
    int32_t rc;
    if (create) {
        FM_MFW_CREATE_T c{};
        c.ui4_kind = FM_MFW_KIND_SEPARATE;
        c.ui8_size = 10000;
        c.pf_nfy = SeriesRequestEnd::nfy;
        c.pv_tag = e.get();
        c.ps_dir = mp.c_str();
        c.ps_desc_name = desc.c_str();
        c.ps_pattern = pattern.c_str();
        rc = x_fm_mfw_create(&c, &req);
    } else {
        FM_MFW_ANALYSE_T a{0, mp.c_str(), SeriesRequestEnd::nfy, e.get()};
        rc = x_fm_mfw_analyse(&a, &req);
    }
    if (rc != FMR_OK) e->ended.fire(rc);
    return e;
}

// Whether a thread of this process whose name starts with prefix waits for
// a FUSE driver now.
bool a_thread_waits_for_driver(const std::string &prefix) {
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) return false;
    bool found = false;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string comm = tvmw::test::read_real("/proc/self/task/" + std::string(e->d_name) + "/comm");
        if (comm.compare(0, prefix.size(), prefix) == 0 && tvmw::test::stuck::waits_for_driver(atoi(e->d_name))) {
            found = true;
        }
    }
    closedir(d);
    return found;
}

// A creation or an analysis on a stick whose exFAT driver stopped waits
// inside it, on its thread; meanwhile one of the same kind on another
// stick is served to its end, as before the driver stopped (the control).
// Once the driver goes on, the first ends too.
TEST(StickMount, ASeriesRequestInsideAStoppedExfatDriverHoldsNoRequestOnAnotherStick) {
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "creation" : "analysis");
        Stick stuck(Format::kExfat), other(Format::kNtfs);
        TVMW_NEED_STICK(stuck);
        TVMW_NEED_STICK(other);
        RealMounts platform;
        ASSERT_EQ(x_fm_mfw_init(), FMR_OK);
        ASSERT_EQ(x_fm_mount(NULL_HANDLE, stuck.dev().c_str(), NULL_HANDLE, stuck.mp().c_str()), FMR_OK);
        ASSERT_EQ(x_fm_mount(NULL_HANDLE, other.dev().c_str(), NULL_HANDLE, other.mp().c_str()), FMR_OK);
        EXPECT_EQ(ask_series(other.mp(), create, "ctl")->ended.wait(), FMR_OK) << "before the driver stopped";
        const ResumeDriver resume{stop_driver(stuck)};
        ASSERT_GT(resume.pid, 0);
        const int driver = resume.pid;
        const auto first = ask_series(stuck.mp(), create, "one");
        ASSERT_TRUE(tvmw::test::fm_bounded::until([create, &first] {
            return a_thread_waits_for_driver(create ? "MFW_CRET" : "MFW_ANLS") || first->ended.fired();
        }));
        ASSERT_FALSE(first->ended.fired()) << "the request never reached the stick: " << first->ended.wait();
        EXPECT_EQ(tvmw::test::fm_bounded::answers_or_release(
                      "a request on another stick",
                      [&other, create] {
                          // Its end, once the first one ended too where it waits for it.
                          return ask_series(other.mp(), create, "two")->ended.wait(3 * tvmw::test::fm_bounded::kLimit);
                      },
                      [driver] { (void)kill(driver, SIGCONT); }),
                  FMR_OK);
        EXPECT_FALSE(first->ended.fired()) << "the stick answered while its driver stopped";
        ASSERT_EQ(kill(driver, SIGCONT), 0);
        EXPECT_EQ(first->ended.wait(), FMR_OK);
        if (create) {
            for (const char *name : {"ctl", "two"}) {
                EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (other.mp() + "/" + name + ".mfw").c_str()), FMR_OK) << name;
            }
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (stuck.mp() + "/one.mfw").c_str()), FMR_OK);
        }
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, other.mp().c_str()), FMR_OK);
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, stuck.mp().c_str()), FMR_OK);
    }
}

}  // namespace
