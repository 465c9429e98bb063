// Mounting device volumes through the Linux back end on the recording
// mounter: the checker, FAT then NTFS (kernel or user-space driver), the
// read-only and remount retries, media-transfer-protocol devices, and the
// busy unmount that ends in a detach. External programs are small scripts
// that log their arguments.
#include <errno.h>
#include <sys/mount.h>
#include <sys/stat.h>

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
        mountinfo_ = storage_root() + "/" + uniq("mountinfo");
        write_real(mountinfo_, "");
        tvmw::platform::storage_mount_calls_clear();
        tvmw::platform::storage_mount_script({});
        std::string fsck = fsck_, info = mountinfo_, missing = storage_root() + "/none";
        scope_ = std::make_unique<PlatformScope>([&](tvmw::platform::StoragePlatform &p) {
            p.fsck_fat = fsck;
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
    std::string fsck_, mountinfo_;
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
    // The checker ran before each FAT attempt, with "-a -w".
    EXPECT_EQ(log_of(fsck_).substr(0, real(v.dev).size() + 7), real(v.dev) + " -a -w\n");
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
        MountCase{"NeitherDriver", {EINVAL, EINVAL}, false, FMR_INVAL, 0, {{"vfat", kBase}, {"ntfs", kBase}}}),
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
