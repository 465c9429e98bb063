// Mounting device volumes through the Linux back end on the recording
// mounter: the checkers, FAT then NTFS (kernel or user-space driver) then
// exFAT (kernel, else user-space driver), the read-only and remount retries, media-transfer-protocol devices, and the
// busy unmount that ends in a detach. External programs are small scripts
// that log their arguments.
#include <errno.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <future>

#include "storage/fm_bounded.h"
#include "storage/fm_dev_env.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

using tvmw::platform::MountCall;

constexpr unsigned long kBase = MS_NOATIME | MS_NOSUID | MS_NODEV;

std::string bin_dir() {
    std::string d = storage_root() + "/bin";
    (void)mkdir(d.c_str(), 0755);
    return d;
}

// A script that logs its arguments to <name>.log and exits with the code
// in <name>.rc when that file exists (its first line, consumed), else 0.
std::string script(const std::string &name) {
    std::string path = bin_dir() + "/" + name;
    write_real(path,
               "#!/bin/sh\necho \"$@\" >> \"$0.log\"\nif [ -s \"$0.rc\" ]; then\n  rc=$(head -n1 \"$0.rc\")\n"
               "  tail -n +2 \"$0.rc\" > \"$0.rc.next\"; mv \"$0.rc.next\" \"$0.rc\"\n  exit \"$rc\"\nfi\nexit 0\n");
    chmod(path.c_str(), 0755);
    (void)unlink((path + ".log").c_str());
    (void)unlink((path + ".rc").c_str());
    return path;
}

std::string log_of(const std::string &prog) {
    FILE *f = fopen((prog + ".log").c_str(), "r");
    if (f == nullptr) return "";
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, f) != nullptr) out += buf;
    fclose(f);
    return out;
}

void noop_sleep(uint32_t) {}

struct Volume {
    std::string dev, mp;
    Volume(const std::string &parent = "/mnt") {
        static std::atomic<uint16_t> minor{700};
        mp = parent + "/" + uniq(parent == "/mnt" ? "vol" : "usbdev");
        EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, mp.c_str(), 0755), FMR_OK);
        dev = make_image_node(uniq("sdm"), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB,
                              minor.fetch_add(1), 64 * 1024);
    }
    ~Volume() {
        tvmw::platform::storage_mount_script({});
        (void)x_fm_umount(NULL_HANDLE, mp.c_str());  // may not be mounted
        EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp.c_str()), FMR_OK);
        drop_node(dev);
    }
};

class MountTest : public ::testing::Test {
protected:
    void SetUp() override {
        fsck_ = script("fsck.fat");
        fsck_exfat_ = script("fsck.exfat");
        mountinfo_ = storage_root() + "/" + uniq("mountinfo");
        write_real(mountinfo_, "");
        tvmw::platform::storage_mount_calls_clear();
        tvmw::platform::storage_mount_script({});
        std::string fsck = fsck_, fsck_exfat = fsck_exfat_, info = mountinfo_, missing = storage_root() + "/none";
        scope_ = std::make_unique<PlatformScope>([&](tvmw::platform::StoragePlatform &p) {
            p.fsck_fat = fsck;
            p.fsck_exfat = fsck_exfat;
            p.exfat_fuse = missing;
            p.ntfsfix = missing;
            p.ntfs_3g = missing;
            p.mtpfs = missing;
            p.mtpfs_alt = missing;
            p.insmod = missing;
            p.proc_mountinfo = info;
            p.sleep_ms = noop_sleep;
        });
    }
    void TearDown() override { scope_.reset(); }
    std::string fsck_, fsck_exfat_, mountinfo_;
    std::unique_ptr<PlatformScope> scope_;
};

uint32_t fs_type(const std::string &mp) {
    FM_FS_INFO_T info{};
    EXPECT_EQ(x_fm_get_fs_info(NULL_HANDLE, mp.c_str(), &info), FMR_OK);
    return info.ui4_fs_type;
}

std::vector<MountCall> calls_of(const std::string &op) {
    std::vector<MountCall> out;
    for (const MountCall &c : tvmw::platform::storage_mount_calls()) {
        if (c.op == op) out.push_back(c);
    }
    return out;
}

struct MountCase {
    const char *name;
    std::vector<int> script;
    bool own_mount;  // mountinfo shows the device on the mount point
    int32_t rc;
    uint32_t type;
    std::vector<std::pair<std::string, unsigned long>> calls;
};

class MountTable : public MountTest, public ::testing::WithParamInterface<MountCase> {};

TEST_P(MountTable, AttemptsAndRetries) {
    const MountCase &c = GetParam();
    Volume v;
    if (c.own_mount) {
        write_real(mountinfo_, "36 25 8:17 / " + real(v.mp) + " rw,nosuid - vfat " + real(v.dev) + " rw\n");
    }
    tvmw::platform::storage_mount_script(c.script);
    EXPECT_EQ(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), c.rc);
    std::vector<MountCall> calls = calls_of("mount");
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].src, real(v.dev));
        EXPECT_EQ(calls[i].target, real(v.mp));
        EXPECT_EQ(calls[i].type, c.calls[i].first) << i;
        EXPECT_EQ(calls[i].flags, c.calls[i].second) << i;
    }
    if (c.rc == FMR_OK) {
        EXPECT_EQ(fs_type(v.mp), c.type);
    }
    // The checker ran before each FAT attempt, with "-a -w", and the exFAT
    // one ("-a") before each exFAT attempt only.
    EXPECT_EQ(log_of(fsck_).substr(0, real(v.dev).size() + 7), real(v.dev) + " -a -w\n");
    std::string exfat_checks;
    for (const auto &call : c.calls) {
        if (call.first == "exfat") exfat_checks += "-a " + real(v.dev) + "\n";
    }
    EXPECT_EQ(log_of(fsck_exfat_), exfat_checks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MountTable,
    ::testing::Values(
        MountCase{"Fat", {0}, false, FMR_OK, FM_TYPE_FAT, {{"vfat", kBase}}},
        MountCase{"NoFatDriverThenNtfs", {ENODEV, 0}, false, FMR_OK, FM_TYPE_NTFS, {{"vfat", kBase}, {"ntfs", kBase}}},
        MountCase{"WriteProtectedRetriesReadOnly",
                  {EROFS, 0},
                  false,
                  FMR_OK,
                  FM_TYPE_FAT,
                  {{"vfat", kBase}, {"vfat", kBase | MS_RDONLY}}},
        MountCase{"BusyWithAnotherMountFails", {EBUSY}, false, FMR_BUSY, 0, {{"vfat", kBase}}},
        MountCase{"BusyWithItsOwnMountRemounts",
                  {EBUSY, 0},
                  true,
                  FMR_OK,
                  FM_TYPE_FAT,
                  {{"vfat", kBase}, {"vfat", kBase | MS_REMOUNT}}},
        MountCase{
            "AccessDeniedTwice", {EACCES, EACCES}, false, FMR_CORE, 0, {{"vfat", kBase}, {"vfat", kBase | MS_RDONLY}}},
        // Neither FAT nor NTFS: exFAT, with FAT's type code.
        MountCase{"Exfat",
                  {EINVAL, EINVAL, 0},
                  false,
                  FMR_OK,
                  FM_TYPE_FAT,
                  {{"vfat", kBase}, {"ntfs", kBase}, {"exfat", kBase}}},
        MountCase{"NoFatOrNtfsDriverThenExfat",
                  {ENODEV, ENODEV, 0},
                  false,
                  FMR_OK,
                  FM_TYPE_FAT,
                  {{"vfat", kBase}, {"ntfs", kBase}, {"exfat", kBase}}},
        MountCase{"WriteProtectedExfatRetriesReadOnly",
                  {EINVAL, EINVAL, EROFS, EINVAL, EINVAL, 0},
                  false,
                  FMR_OK,
                  FM_TYPE_FAT,
                  {{"vfat", kBase},
                   {"ntfs", kBase},
                   {"exfat", kBase},
                   {"vfat", kBase | MS_RDONLY},
                   {"ntfs", kBase | MS_RDONLY},
                   {"exfat", kBase | MS_RDONLY}}},
        // An NTFS volume that cannot be taken now is never tried as exFAT.
        MountCase{"WriteProtectedNtfsIsNotTriedAsExfat",
                  {EINVAL, EROFS, EINVAL, 0},
                  false,
                  FMR_OK,
                  FM_TYPE_NTFS,
                  {{"vfat", kBase}, {"ntfs", kBase}, {"vfat", kBase | MS_RDONLY}, {"ntfs", kBase | MS_RDONLY}}},
        MountCase{"BusyNtfsIsNotTriedAsExfat", {EINVAL, EBUSY}, false, FMR_BUSY, 0, {{"vfat", kBase}, {"ntfs", kBase}}},
        // Refused by all three: the answer and the retries are those of
        // FAT and NTFS, the NTFS error number kept.
        MountCase{"NeitherDriver",
                  {EINVAL, EINVAL, ENOENT},
                  false,
                  FMR_INVAL,
                  0,
                  {{"vfat", kBase}, {"ntfs", kBase}, {"exfat", kBase}}},
        MountCase{"NoDriverAtAllKeepsTheNtfsError",
                  {ENODEV, ENODEV, EINVAL},
                  false,
                  FMR_CORE,
                  0,
                  {{"vfat", kBase}, {"ntfs", kBase}, {"exfat", kBase}}},
        MountCase{
            "NothingTakesAWriteProtectedStick",
            {EACCES, EINVAL, EINVAL, EINVAL},
            false,
            FMR_INVAL,
            0,
            {{"vfat", kBase}, {"vfat", kBase | MS_RDONLY}, {"ntfs", kBase | MS_RDONLY}, {"exfat", kBase | MS_RDONLY}}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(MountTest, AMissingCheckerDoesNotStopTheMount) {
    Volume v;
    std::string missing = storage_root() + "/nothing";
    PlatformScope s([&](tvmw::platform::StoragePlatform &p) { p.fsck_fat = missing; });
    EXPECT_EQ(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), FMR_OK);
    EXPECT_EQ(fs_type(v.mp), FM_TYPE_FAT);
    EXPECT_EQ(log_of(fsck_), "");
}

TEST_F(MountTest, TheNtfsDriverGetsAnArgumentVectorAndTheReadOnlyRetry) {
    Volume v;
    std::string ntfs = script("ntfs-3g");
    write_real(ntfs + ".rc", "14\n0\n");
    std::string module = storage_root() + "/fuse.ko";
    write_real(module, "");
    std::string sys = storage_root();
    PlatformScope s([&](tvmw::platform::StoragePlatform &p) {
        p.ntfs_3g = ntfs;
        p.fuse_module = module;
        p.sys_fuse_module = sys;
    });
    tvmw::platform::storage_mount_script({ENODEV, ENODEV});
    EXPECT_EQ(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), FMR_OK);
    EXPECT_EQ(fs_type(v.mp), FM_TYPE_NTFS);
    EXPECT_EQ(log_of(ntfs), real(v.dev) + " " + real(v.mp) + " -o nosuid,nodev\n" + real(v.dev) + " " + real(v.mp) +
                                " -o ro,nosuid,nodev\n");
}

// The pid a stalling script wrote to <script>.pid; 0 when none.
int pid_of(const std::string &prog) {
    FILE *f = fopen((prog + ".pid").c_str(), "r");
    int pid = 0;
    if (f != nullptr) {
        if (fscanf(f, "%d", &pid) != 1) pid = 0;
        fclose(f);
    }
    return pid;
}

// Makes prog a script that writes its pid to <prog>.pid (once it runs) and
// then never ends: it sleeps, or stops itself.
void make_stalling(const std::string &prog, bool stops) {
    write_real(prog, std::string("#!/bin/sh\necho $$ > \"$0.pid.new\"\nmv \"$0.pid.new\" \"$0.pid\"\n") +
                         (stops ? "kill -STOP $$\n" : "exec sleep 600\n"));
    (void)chmod(prog.c_str(), 0755);
    (void)unlink((prog + ".pid").c_str());
}

// The platform with the user-space exFAT driver at driver and FUSE in place.
std::unique_ptr<PlatformScope> with_exfat_driver(const std::string &driver) {
    const std::string module = storage_root() + "/fuse.ko", sys = storage_root();
    write_real(module, "");
    return std::make_unique<PlatformScope>([&](tvmw::platform::StoragePlatform &p) {
        p.exfat_fuse = driver;
        p.fuse_module = module;
        p.sys_fuse_module = sys;
    });
}

// Whether the recorded calls detached the mount point.
bool detached(const std::string &mp) {
    for (const MountCall &call : calls_of("umount2")) {
        if (call.target == real(mp) && call.flags == static_cast<unsigned long>(MNT_DETACH)) return true;
    }
    return false;
}

// The kernel's exFAT driver refused, the user-space one where installed:
// run by argument vector on the device and the mount point, bounded in
// time, and trusted only when the mount table shows the volume.
struct ExfatDriverCase {
    const char *name;
    std::vector<int> script;  // the kernel's answers
    const char *driver_rc;    // the driver's exit codes, one a line ("" exits 0)
    bool stalls;              // the driver never returns
    bool shows_mounted;       // the mount table shows the device on the mount point
    int32_t rc;
    int driver_runs;
};

class ExfatDriver : public MountTest, public ::testing::WithParamInterface<ExfatDriverCase> {};

// A clock that a poll's sleep moves on by a second, so that a time-out of
// minutes passes in a few real milliseconds; it moves on only once the
// stalling program has reached its stall (written its pid), so that no
// time-out ends it, or a program the mount runs before it (the checker, on a
// loaded machine slower than a few fast seconds), too early.
std::atomic<uint64_t> g_fast_now{0};
std::string g_stall_pid;
void stall_sleep(uint32_t) {
    (void)usleep(1000);
    if (access(g_stall_pid.c_str(), F_OK) == 0) g_fast_now += 1000;
}
uint64_t fast_clock() { return g_fast_now.load(); }

TEST_P(ExfatDriver, RunsAfterTheKernelRefusedAndIsTrustedOnlyWhenMounted) {
    const ExfatDriverCase &c = GetParam();
    Volume v;
    std::string driver = script("mount.exfat-fuse");
    if (c.stalls) {
        // A driver that takes a moment to start, as on a loaded set: the
        // fast clock must not end it before it has run.
        write_real(driver,
                   "#!/bin/sh\nsleep 0.2\necho \"$@\" >> \"$0.log\"\necho $$ > \"$0.pid.new\"\n"
                   "mv \"$0.pid.new\" \"$0.pid\"\nexec sleep 600\n");
        (void)unlink((driver + ".pid").c_str());
        g_stall_pid = driver + ".pid";
    }
    write_real(driver + ".rc", c.driver_rc);
    if (c.shows_mounted) {
        write_real(mountinfo_, "40 25 0:52 / " + real(v.mp) + " rw,nosuid,nodev - fuseblk " + real(v.dev) + " rw\n");
    }
    std::string module = storage_root() + "/fuse.ko";
    write_real(module, "");
    std::string sys = storage_root();
    PlatformScope s([&](tvmw::platform::StoragePlatform &p) {
        p.exfat_fuse = driver;
        p.fuse_module = module;
        p.sys_fuse_module = sys;
        if (c.stalls) {
            p.sleep_ms = stall_sleep;
            p.clock_ms = fast_clock;
        }
    });
    tvmw::platform::storage_mount_script(c.script);
    auto mount = std::async(std::launch::async,
                            [&] { return x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()); });
    ASSERT_EQ(mount.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the mount never returned";
    EXPECT_EQ(mount.get(), c.rc);
    if (c.rc == FMR_OK) {
        EXPECT_EQ(fs_type(v.mp), FM_TYPE_FAT);
    }
    std::string runs;
    for (int i = 0; i < c.driver_runs; ++i) runs += "-o nosuid,nodev " + real(v.dev) + " " + real(v.mp) + "\n";
    EXPECT_EQ(log_of(driver), runs);
    if (c.stalls) {
        // The driver was ended and reaped, and what it may have left on the
        // mount point was detached.
        const int pid = pid_of(driver);
        if (pid > 0) {
            EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the stalled driver still runs";
        }
        EXPECT_TRUE(detached(v.mp));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExfatDriver,
    ::testing::Values(
        ExfatDriverCase{"Taken", {EINVAL, EINVAL, ENODEV}, "", false, true, FMR_OK, 1},
        ExfatDriverCase{"ExitsWellButMountsNothing", {EINVAL, EINVAL, ENODEV}, "", false, false, FMR_INVAL, 1},
        ExfatDriverCase{"Fails", {EINVAL, EINVAL, ENODEV}, "1\n", false, false, FMR_INVAL, 1},
        ExfatDriverCase{"Stalls", {EINVAL, EINVAL, ENODEV}, "", true, true, FMR_INVAL, 1},
        // A volume the kernel's driver knows but cannot take
        // now goes to the read-only retry, not to the driver.
        ExfatDriverCase{
            "KernelReadOnlyAnswerIsRetried", {EINVAL, EINVAL, EROFS, EINVAL, EINVAL, 0}, "", false, false, FMR_OK, 0}),
    [](const auto &i) { return std::string(i.param.name); });

// Every program a mount runs is waited for a bounded time: one that never
// returns (its stick stopped answering, or it was stopped) is ended and
// reaped, the mount answers an error, and a volume a driver left on the
// mount point is detached so that the next stick can take it.
struct StallCase {
    const char *name;
    const char *program;  // the one that stalls
    bool stops;           // stops itself rather than sleeping
    bool mtp;             // mounted on a media-transfer-protocol mount point
    bool leaves_mount;    // the mount table shows the device on the mount point
};

class StalledProgram : public MountTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledProgram, IsEndedAndTheMountAnswers) {
    const StallCase &c = GetParam();
    ASSERT_TRUE(x_fm_create_dir(NULL_HANDLE, "/mnt/usb", 0755) == FMR_OK ||
                x_fm_create_dir(NULL_HANDLE, "/mnt/usb", 0755) == FMR_EXIST);
    Volume v(c.mtp ? "/mnt/usb" : "/mnt");
    const std::string ntfs = script("ntfs-3g"), insmod = script("insmod"), mtp = script("mtpfs"),
                      exfat = script("mount.exfat-fuse");
    write_real(ntfs + ".rc", "1\n");  // not NTFS, unless its driver stalls
    const std::string stalled = bin_dir() + "/" + c.program;
    make_stalling(stalled, c.stops);
    g_stall_pid = stalled + ".pid";
    if (c.leaves_mount) {
        write_real(mountinfo_, "40 25 0:52 / " + real(v.mp) + " rw,nosuid,nodev - fuseblk " + real(v.dev) + " rw\n");
    }
    const std::string module = storage_root() + "/fuse.ko";
    write_real(module, "");
    const std::string sys = std::string(c.program) == "insmod" ? storage_root() + "/no-such-module" : storage_root();
    PlatformScope s([&](tvmw::platform::StoragePlatform &p) {
        p.ntfs_3g = ntfs;
        p.exfat_fuse = exfat;
        p.mtpfs_alt = mtp;
        p.insmod = insmod;
        p.fuse_module = module;
        p.sys_fuse_module = sys;
        p.sleep_ms = stall_sleep;
        p.clock_ms = fast_clock;
    });
    tvmw::platform::storage_mount_script({ENODEV, ENODEV, ENODEV});
    auto mount = std::async(std::launch::async,
                            [&] { return x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()); });
    if (mount.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the mount waits for " << c.program << " for ever";
        // Ended here (each run of it), so that the mount returns and the
        // test ends.
        for (int i = 0; i < 10 && mount.wait_for(std::chrono::seconds(2)) != std::future_status::ready; ++i) {
            const int pid = pid_of(stalled);
            if (pid > 0) (void)kill(pid, SIGKILL);
        }
    }
    EXPECT_NE(mount.get(), FMR_OK);
    const int pid = pid_of(stalled);
    ASSERT_GT(pid, 0) << c.program << " never ran";
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << c.program << " still runs, or was never reaped";
    EXPECT_EQ(detached(v.mp), c.leaves_mount);
    g_stall_pid.clear();
}

INSTANTIATE_TEST_SUITE_P(Cases, StalledProgram,
                         ::testing::Values(StallCase{"NtfsDriver", "ntfs-3g", false, false, true},
                                           StallCase{"NtfsDriverStopped", "ntfs-3g", true, false, false},
                                           StallCase{"ExfatDriverStopped", "mount.exfat-fuse", true, false, true},
                                           StallCase{"FuseModuleLoader", "insmod", false, false, false},
                                           StallCase{"MediaTransferDriver", "mtpfs", false, true, false},
                                           StallCase{"MediaTransferDriverStopped", "mtpfs", true, true, false}),
                         [](const auto &i) { return std::string(i.param.name); });

// While one stick's driver stalls, the calls of other volumes and of the
// folder that holds its mount point go on, its own unmount waiting or not:
// the mount holds that device's and that mount point's entries only.
TEST_F(MountTest, AStalledDriverHoldsNoOtherVolume) {
    Volume v, other;
    write_real(mountinfo_, "");
    const std::string driver = bin_dir() + "/mount.exfat-fuse";
    make_stalling(driver, false);
    const auto platform = with_exfat_driver(driver);
    tvmw::platform::storage_mount_script({EINVAL, EINVAL, ENODEV});  // the stalled stick's; the other's mount
    auto mount = std::async(std::launch::async,
                            [&] { return x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()); });
    // The driver has started: the mount waits for it from here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_of(driver) == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_NE(mount.wait_for(std::chrono::milliseconds(5)), std::future_status::ready) << "the driver never ran";
    }
    const int pid = pid_of(driver);
    ASSERT_GT(pid, 0);
    auto answers = [pid](const char *what, auto fn) {
        return fm_bounded::answers_or_release(what, fn, [pid] { (void)kill(pid, SIGKILL); });
    };
    const std::string other_mp = other.mp, other_dev = other.dev;
    FM_FILE_INFO_T info;
    EXPECT_EQ(answers("the folder's information", [&] { return x_fm_get_info_by_name(NULL_HANDLE, "/mnt", &info); }),
              FMR_OK);
    EXPECT_EQ(answers("the folder's listing",
                      [&] {
                          HANDLE_T h = NULL_HANDLE;
                          int32_t rc = x_fm_open_dir(NULL_HANDLE, "/mnt", &h);
                          if (rc != FMR_OK) return rc;
                          FM_DIR_ENTRY_T entries[64];
                          uint32_t done = 0;
                          while ((rc = x_fm_read_dir_entries(h, entries, 64, &done)) == FMR_OK && done > 0) {}
                          (void)x_fm_close(h);
                          return rc == FMR_EOF || rc == FMR_OK ? FMR_OK : rc;
                      }),
              FMR_OK);
    // The stalled stick's own unmount (the host's, on its removal) waits for
    // the mount of that stick, which is bounded; meanwhile other sticks are
    // mounted and unmounted.
    const std::string mp = v.mp;
    auto own = std::async(std::launch::async, [&] { return x_fm_umount(NULL_HANDLE, mp.c_str()); });
    EXPECT_EQ(answers("another stick's mount",
                      [&] { return x_fm_mount(NULL_HANDLE, other_dev.c_str(), NULL_HANDLE, other_mp.c_str()); }),
              FMR_OK);
    EXPECT_EQ(answers("another stick's unmount", [&] { return x_fm_umount(NULL_HANDLE, other_mp.c_str()); }), FMR_OK);
    (void)kill(pid, SIGKILL);
    ASSERT_EQ(mount.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(mount.get(), FMR_OK);
    ASSERT_EQ(own.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(own.get(), FMR_OK);  // nothing was mounted
}

// A user-space exFAT driver that made its mount and then failed or died
// leaves it without a server: every name under the mount point would answer
// an error, the next stick's mount included. The mount answers an error and
// the mount point is freed.
TEST_F(MountTest, AnExfatDriverThatDiesAfterMountingLeavesTheMountPointFree) {
    const char *const kEnds[] = {"exit 1", "kill -KILL $$", "kill -SEGV $$"};
    for (const char *end : kEnds) {
        SCOPED_TRACE(end);
        Volume v;
        write_real(mountinfo_, "");
        const std::string driver = script("mount.exfat-fuse");
        write_real(driver, "#!/bin/sh\necho '40 25 0:52 / " + real(v.mp) + " rw,nosuid,nodev - fuseblk " + real(v.dev) +
                               " rw' >> '" + mountinfo_ + "'\n" + end + "\n");
        const auto platform = with_exfat_driver(driver);
        tvmw::platform::storage_mount_calls_clear();
        tvmw::platform::storage_mount_script({EINVAL, EINVAL, ENODEV});
        EXPECT_NE(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), FMR_OK);
        EXPECT_TRUE(detached(v.mp)) << "the dead driver's mount stays on the mount point";
    }
}

TEST_F(MountTest, TheFuseModuleIsLoadedByArgumentVectorWhenMissing) {
    Volume v;
    std::string ntfs = script("ntfs-3g"), insmod = script("insmod");
    write_real(insmod + ".rc", "1\n");
    std::string module = storage_root() + "/fuse ko; touch x";
    write_real(module, "");
    std::string none = storage_root() + "/no-such-module";
    PlatformScope s([&](tvmw::platform::StoragePlatform &p) {
        p.ntfs_3g = ntfs;
        p.fuse_module = module;
        p.sys_fuse_module = none;
        p.insmod = insmod;
    });
    tvmw::platform::storage_mount_script({ENODEV, ENODEV});
    EXPECT_NE(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), FMR_OK);
    EXPECT_EQ(log_of(insmod), module + "\n");
    EXPECT_EQ(log_of(ntfs), "");
}

TEST_F(MountTest, AMediaTransferDeviceRunsItsDriverOnly) {
    ASSERT_TRUE(x_fm_create_dir(NULL_HANDLE, "/mnt/usb", 0755) == FMR_OK ||
                x_fm_create_dir(NULL_HANDLE, "/mnt/usb", 0755) == FMR_EXIST);
    std::string mtp = script("mtpfs");
    std::string sys = storage_root();
    PlatformScope s([&](tvmw::platform::StoragePlatform &p) {
        p.mtpfs_alt = mtp;
        p.sys_fuse_module = sys;
    });
    {
        Volume v("/mnt/usb");
        EXPECT_EQ(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), FMR_OK);
        EXPECT_EQ(fs_type(v.mp), FM_TYPE_INVAL);
        EXPECT_EQ(log_of(mtp), real(v.mp) + "\n");
        EXPECT_EQ(log_of(fsck_), "");
        EXPECT_TRUE(calls_of("mount").empty());
    }
    {
        Volume v("/mnt/usb");
        write_real(mtp + ".rc", "3\n");
        EXPECT_EQ(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), FMR_CORE);
    }
}

TEST_F(MountTest, AStillBusyUnmountDetachesTheVolume) {
    Volume v;
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), FMR_OK);
    tvmw::platform::storage_mount_calls_clear();
    tvmw::platform::storage_mount_script(std::vector<int>(40, EBUSY));
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, v.mp.c_str()), FMR_OK);
    std::vector<MountCall> calls = calls_of("umount2");
    ASSERT_EQ(calls.size(), 41u);
    EXPECT_EQ(calls[0].flags, static_cast<unsigned long>(MNT_FORCE));
    EXPECT_EQ(calls[40].flags, static_cast<unsigned long>(MNT_DETACH));
}

TEST_F(MountTest, AnUnmountThatCannotEvenDetachIsBusy) {
    Volume v;
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), FMR_OK);
    tvmw::platform::storage_mount_script(std::vector<int>(41, EBUSY));
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, v.mp.c_str()), FMR_BUSY);
    tvmw::platform::storage_mount_script({});
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, v.mp.c_str()), FMR_OK);
}

}  // namespace
}  // namespace tvmw::test
