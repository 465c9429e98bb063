// test-labels: threads
// test-program: dm (the device manager started on made-up disks)
// Hot-plug through injected kernel messages: attach and detach with their
// notifications, names that must never reach a path, stale and foreign
// messages, overruns, media changes, the start-up scan, the core-dump
// switch, clients that come and go during a burst, and multi-part series
// on a stick that is pulled out.
#include <errno.h>
#include <sys/ioctl.h>

#include <pthread.h>

#include <atomic>
#include <map>
#include <thread>

#include "storage/dm_env.h"
#include "storage/fm_bounded.h"
#include "storage/dm/dm_priv.h"
#include "storage/mfw/fm_mfw_priv.h"
#include "x_fm_mfw.h"
#include "x_handle.h"
#include "x_msg_q.h"
#include "x_thread.h"
#include "support/sanitizers.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new DmEnv);

std::string read_real(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

uint32_t status_of(HANDLE_T h) {
    DM_DEVICE_INFO_T info;
    return dm_get_device_info(h, &info) == DMR_OK ? info.ui4_status : 0;
}

std::string add_msg(const std::string &disk, const std::string &part, const std::string &phys) {
    std::string path = "/block/" + disk + (part.empty() ? "" : "/" + part);
    return uevent("add@" + path, {"ACTION=add", "DEVPATH=" + path, "SUBSYSTEM=block", "PHYSDEVPATH=" + phys});
}

std::string remove_msg(const std::string &disk, const std::string &part) {
    std::string path = "/block/" + disk + (part.empty() ? "" : "/" + part);
    return uevent("remove@" + path, {"ACTION=remove", "DEVPATH=" + path});
}

TEST(DmHotplug, AddMountsAnnouncesAndRemoveUnmountsFirst) {
    std::string disk = disk_name(), part = disk + "1";
    put_image(part);
    ASSERT_TRUE(inject(add_msg(disk, part, "/devices/platform/ehci/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0")));
    ASSERT_TRUE(Recorder::get().wait(part, DM_EVT_ATTACH));
    DmEvent e = Recorder::get().of(part)[0];
    EXPECT_EQ(e.mnt, "/mnt/usb/" + part);
    EXPECT_EQ(e.dev_name, part);
    EXPECT_EQ(e.port, 1);  // usb2 is the second port
    EXPECT_NE(e.h_root, NULL_HANDLE);
    EXPECT_TRUE(fm_exists("/mnt/usb/" + part));
    EXPECT_TRUE(fm_exists("/dev/" + part));
    HANDLE_T h = wait_record(part);
    ASSERT_NE(h, NULL_HANDLE);
    EXPECT_EQ(h, e.h_dev);
    EXPECT_EQ(status_of(h), DM_DEV_STATUS_MNT);

    ASSERT_TRUE(inject(remove_msg(disk, part)));
    ASSERT_TRUE(Recorder::get().wait(part, DM_EVT_DETACH));
    DmEvent d = Recorder::get().of(part)[1];
    EXPECT_TRUE(d.b_unmounted_before);
    EXPECT_EQ(d.port, 1);
    EXPECT_FALSE(fm_exists("/mnt/usb/" + part));
    EXPECT_FALSE(fm_exists("/dev/" + part));
    DM_DEVICE_INFO_T info;
    EXPECT_EQ(dm_get_device_info(h, &info), DMR_INV_HANDLE);  // the handle went with the record
    drop_image(part);
}

// A stick the FAT and NTFS drivers refuse (exFAT, as sticks of 64 GB and
// more come) is mounted as exFAT with FAT's type code and announced.
TEST(DmHotplug, AnExfatStickIsMountedAndAnnounced) {
    std::string disk = disk_name(), part = disk + "1";
    put_image(part);
    {
        std::lock_guard<std::mutex> guard(marker_mtx());
        exfat_sticks().insert(part);
    }
    ASSERT_TRUE(inject(add_msg(disk, part, "/devices/platform/ehci/usb1/1-1/1-1:1.0/host5/target5:0:0/5:0:0:0")));
    ASSERT_TRUE(Recorder::get().wait(part, DM_EVT_ATTACH));
    const std::string mp = "/mnt/usb/" + part;
    EXPECT_EQ(Recorder::get().of(part)[0].mnt, mp);
    FM_FS_INFO_T info{};
    EXPECT_EQ(x_fm_get_fs_info(NULL_HANDLE, mp.c_str(), &info), FMR_OK);
    EXPECT_EQ(info.ui4_fs_type, FM_TYPE_FAT);
    std::vector<std::string> types;
    for (const auto &c : tvmw::platform::storage_mount_calls()) {
        if (c.op == "mount" && c.target == real(mp)) types.push_back(c.type);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"vfat", "ntfs", "exfat"}));
    ASSERT_TRUE(inject(remove_msg(disk, part)));
    ASSERT_TRUE(Recorder::get().wait(part, DM_EVT_DETACH));
    {
        std::lock_guard<std::mutex> guard(marker_mtx());
        exfat_sticks().erase(part);
    }
    drop_image(part);
}

TEST(DmHotplug, RepeatedAddKeepsOneRecordAndOneAttach) {
    std::string disk = disk_name();
    put_image(disk);
    ASSERT_TRUE(inject(add_msg(disk, "", "/devices/usb1/1-1")));
    ASSERT_TRUE(inject(add_msg(disk, "", "/devices/usb1/1-1")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(Recorder::get().count(disk, DM_EVT_ATTACH), 1u);
    DM_DEV_FILTER_T pair = {DM_DEV_TYPE_USB_MASS, 0};
    DM_NFY_FILTER_T filter = {&pair, 1};
    DM_DEV_ENTRY_T devs[64];
    uint32_t n = 64, same = 0;
    ASSERT_EQ(dm_get_devices(&filter, devs, &n), DMR_OK);
    for (uint32_t i = 0; i < n; ++i) {
        DM_DEVICE_INFO_T info;
        if (dm_get_device_info(devs[i].h_dev, &info) == DMR_OK && disk == info.s_dev_name) ++same;
    }
    EXPECT_EQ(same, 1u);
    ASSERT_TRUE(inject(remove_msg(disk, "")));
    ASSERT_TRUE(Recorder::get().wait(disk, DM_EVT_DETACH));
    drop_image(disk);
}

// Names come from the kernel's path, which a crafted device can shape.
struct NameCase {
    const char *what;
    std::string head;  // the message's first string
    std::string name;  // what would be made of it
    bool taken;
};

TEST(DmHotplug, NamesThatAreNotSoundNeverReachAPath) {
    std::string base = disk_name();
    std::string d22 = base + std::string(22 - base.size(), 'n'), d23 = base + std::string(23 - base.size(), 'n'),
                d32 = base + std::string(32 - base.size(), 'n');
    const NameCase cases[] = {
        {"a parent-directory walk", "add@/block/sda/../../x", "../../x", false},
        {"a blank", "add@/block/sda/sd x", "sd x", false},
        {"an empty name", "add@/block/sda/", "", false},
        {"23 characters", "add@/block/" + d23, d23, false},
        {"32 characters", "add@/block/" + d32, d32, false},
        {"a slash inside", "add@/block/sda/sdb/sdc", "sdb/sdc", false},
        {"22 characters", "add@/block/" + d22, d22, true},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.name.empty() && c.name.find('/') == std::string::npos && c.name.size() < 60) put_image(c.name);
        ASSERT_TRUE(inject(uevent(c.head, {"ACTION=add"})));
        ASSERT_TRUE(settle());
        EXPECT_EQ(Recorder::get().count(c.name, DM_EVT_ATTACH), c.taken ? 1u : 0u);
        if (c.taken) {
            ASSERT_TRUE(inject(uevent("remove@/block/" + c.name, {"ACTION=remove"})));
            ASSERT_TRUE(Recorder::get().wait(c.name, DM_EVT_DETACH));
        }
        if (!c.name.empty() && c.name.find('/') == std::string::npos && c.name.size() < 60) drop_image(c.name);
    }
    // Nothing was made outside the mount directory.
    EXPECT_FALSE(fm_exists("/x"));
    EXPECT_NE(access(real("/x").c_str(), F_OK), 0);
    EXPECT_NE(access(real("/mnt/x").c_str(), F_OK), 0);
}

TEST(DmHotplug, ShortMessageAfterLongOneKeepsNoStalePhysicalPath) {
    std::string a = disk_name(), b = disk_name();
    ASSERT_EQ(a.size(), b.size());
    // The long message's variables lie where the short one has none.
    ASSERT_TRUE(inject(add_msg(a, "", "/devices/platform/ehci/usb3/3-1/3-1:1.0/host5")));
    put_image(b);
    ASSERT_TRUE(inject(uevent("add@/block/" + b, {"ACTION=add"})));
    ASSERT_TRUE(Recorder::get().wait(b, DM_EVT_ATTACH));
    EXPECT_EQ(Recorder::get().of(b)[0].port, 0);  // the long message's usb3 would give 2
    for (const std::string &n : {a, b}) ASSERT_TRUE(inject(remove_msg(n, "")));
    ASSERT_TRUE(Recorder::get().wait(b, DM_EVT_DETACH));
    ASSERT_TRUE(settle());
    drop_image(b);
}

TEST(DmHotplug, MessagesOfAnotherSenderAreIgnored) {
    std::string disk = disk_name();
    put_image(disk);
    ASSERT_TRUE(inject(add_msg(disk, "", "/devices/usb1/1-1"), 4242));
    ASSERT_TRUE(settle());
    EXPECT_EQ(Recorder::get().count(disk, DM_EVT_ATTACH), 0u);
    EXPECT_FALSE(fm_exists("/mnt/usb/" + disk));
    drop_image(disk);
}

TEST(DmHotplug, OverrunIsSurvivedAndRescansTheDiskStatistics) {
    std::string lost = disk_name(), next = disk_name();
    put_image(lost);
    put_image(next);
    // The add of `lost` was dropped by the kernel: only diskstats know it.
    write_stats({lost});
    // Passing failures of the receive end nothing either.
    ASSERT_TRUE(tvmw::platform::uevent_inject_error(EINTR));
    ASSERT_TRUE(tvmw::platform::uevent_inject_error(ENOMEM));
    ASSERT_TRUE(tvmw::platform::uevent_inject_error(ENOBUFS));
    ASSERT_TRUE(inject(add_msg(next, "", "/devices/usb1/1-1")));
    ASSERT_TRUE(Recorder::get().wait(next, DM_EVT_ATTACH));
    ASSERT_TRUE(Recorder::get().wait(lost, DM_EVT_ATTACH));
    write_stats();
    for (const std::string &n : {lost, next}) {
        ASSERT_TRUE(inject(remove_msg(n, "")));
        ASSERT_TRUE(Recorder::get().wait(n, DM_EVT_DETACH));
        drop_image(n);
    }
}

bool recorded(const std::string &name) {
    DM_DEV_FILTER_T pair = {0, 0};
    DM_NFY_FILTER_T filter = {&pair, 1};
    DM_DEV_ENTRY_T devs[128];
    uint32_t n = 128;
    EXPECT_EQ(dm_get_devices(&filter, devs, &n), DMR_OK);
    for (uint32_t i = 0; i < n; ++i) {
        DM_DEVICE_INFO_T info;
        if (dm_get_device_info(devs[i].h_dev, &info) == DMR_OK && name == info.s_dev_name) return true;
    }
    return false;
}

// Whether the last mount call on the stick's mount point mounted it.
bool mounted(const std::string &name) {
    bool b_mounted = false;
    for (const auto &c : tvmw::platform::storage_mount_calls()) {
        if (c.target == real("/mnt/usb/" + name)) b_mounted = c.op == "mount";
    }
    return b_mounted;
}

// What is left of a stick that went, whatever was lost of its messages
// (empty when nothing): its attaches and detaches alternate and end in a
// detach, and neither its record nor its mount, mount point or entry stays.
std::string leftovers(const std::string &name) {
    std::vector<DmEvent> evs = Recorder::get().of(name);
    std::string out;
    for (size_t i = 0; i < evs.size(); ++i) {
        if (evs[i].evt != (i % 2 == 0 ? DM_EVT_ATTACH : DM_EVT_DETACH)) out += " events out of turn";
    }
    if (evs.size() % 2 != 0) out += " an attach without its detach";
    if (recorded(name)) out += " recorded";
    if (mounted(name)) out += " mounted";
    if (fm_exists("/mnt/usb/" + name)) out += " mount point";
    if (fm_exists("/dev/" + name)) out += " device entry";
    return out.empty() ? out : name + ":" + out;
}

// A host's folder (with a file) moved under a stick's future name in
// "/mnt/usb", and a file made there, before the stick comes: each answers
// -6, the stick is then mounted there and leaves nothing behind. The same
// move elsewhere in the memory root is the control.
// A new file with the bytes, by path.
int32_t put_file(const std::string &path, const std::string &bytes) {
    HANDLE_T h = NULL_HANDLE;
    if (int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE, 0644, 0, &h); rc != FMR_OK) {
        return rc;
    }
    uint32_t put = 0;
    const int32_t rc = x_fm_write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &put);
    const int32_t closed = x_fm_close(h);
    return rc != FMR_OK ? rc : closed;
}

TEST(DmHotplug, NothingAHostMovesOrMakesInTheMountPointsFolderTakesAStickName) {
    const std::string disk = disk_name();
    put_image(disk);
    const std::string host = "/mnt/host_" + disk, under = "/mnt/usb/" + disk;
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, host.c_str(), 0755), FMR_OK);
    ASSERT_EQ(put_file(host + "/rec.ts", "host bytes"), FMR_OK);
    EXPECT_EQ(x_fm_rename(NULL_HANDLE, host.c_str(), NULL_HANDLE, (host + "_moved").c_str()), FMR_OK);
    EXPECT_EQ(x_fm_rename(NULL_HANDLE, (host + "_moved").c_str(), NULL_HANDLE, host.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_rename(NULL_HANDLE, host.c_str(), NULL_HANDLE, under.c_str()), FMR_NO_ENTRY);
    EXPECT_EQ(x_fm_rename(NULL_HANDLE, (host + "/rec.ts").c_str(), NULL_HANDLE, under.c_str()), FMR_NO_ENTRY);
    EXPECT_EQ(put_file(under, "a file under the stick's name"), FMR_NO_ENTRY);
    EXPECT_FALSE(fm_exists(under));
    ASSERT_TRUE(inject(add_msg(disk, "", "/devices/usb1/1-2")));
    ASSERT_TRUE(Recorder::get().wait(disk, DM_EVT_ATTACH));
    EXPECT_TRUE(mounted(disk));
    ASSERT_TRUE(inject(remove_msg(disk, "")));
    ASSERT_TRUE(Recorder::get().wait(disk, DM_EVT_DETACH));
    EXPECT_TRUE(wait_until([&] { return leftovers(disk).empty(); })) << leftovers(disk);
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, (host + "/rec.ts").c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, host.c_str()), FMR_OK);
    drop_image(disk);
}

// The remove of a stick is lost in an overrun: once it has left the disk
// statistics, the rescan after the overrun does what its remove would have.
TEST(DmHotplug, RemoveLostInAnOverrunIsMadeUp) {
    std::string stick = disk_name();
    put_image(stick);
    write_stats({stick});
    ASSERT_TRUE(inject(add_msg(stick, "", "/devices/usb1/1-3")));
    ASSERT_TRUE(Recorder::get().wait(stick, DM_EVT_ATTACH));
    write_stats();
    drop_image(stick);
    ASSERT_TRUE(tvmw::platform::uevent_inject_error(ENOBUFS));  // in place of its remove
    ASSERT_TRUE(settle());
    EXPECT_EQ(Recorder::get().count(stick, DM_EVT_ATTACH), 1u);
    EXPECT_EQ(Recorder::get().count(stick, DM_EVT_DETACH), 1u);
    EXPECT_EQ(leftovers(stick), "");
}

// Rounds of add-all and remove-all arrive while the handler is held in a
// mount: the queue fills and the rest is refused. What the rescan after it
// finds in the statistics (no stick) is what stays.
TEST(DmHotplug, BurstPastTheQueueLeavesNothingBehind) {
    constexpr int kSticks = 40, kRounds = 4;
    std::vector<std::string> sticks;
    for (int i = 0; i < kSticks; ++i) {
        sticks.push_back(disk_name());
        put_image(sticks.back());
    }
    // The injector takes a burst in pieces: the listener drains it meanwhile.
    auto send = [](const std::string &msg) { return wait_until([&] { return inject(msg); }); };
    ASSERT_TRUE(settle());  // the start-up scan's mounts are done: the gate holds the handler only
    struct Closed {
        Closed() { MountGate::get().close(); }
        ~Closed() { MountGate::get().open(); }
    } closed;
    write_stats(sticks);
    ASSERT_TRUE(send(add_msg(sticks[0], "", "/devices/usb1/1-1")));
    ASSERT_TRUE(MountGate::get().wait_held());
    for (int r = 0; r < kRounds; ++r) {
        if (r > 0) write_stats(sticks);
        for (int i = r == 0 ? 1 : 0; i < kSticks; ++i) ASSERT_TRUE(send(add_msg(sticks[i], "", "/devices/usb1/1-1")));
        write_stats();
        for (const std::string &n : sticks) ASSERT_TRUE(send(remove_msg(n, "")));
    }
    // The queue is full and the listener has taken every message.
    int fd = tvmw::platform::uevent_source_open();
    EXPECT_TRUE(wait_until([&] {
        uint16_t queued = 0;
        int unread = -1;
        return x_msg_q_num_msgs(tvmw::dm::state().h_msg_q, &queued) == OSR_OK && queued == 256 &&
               ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
    }));
    MountGate::get().open();
    // Drained before anything else is sent: a message the full queue
    // refused would be lost.
    ASSERT_TRUE(wait_until([&] {
        uint16_t queued = 1;
        return x_msg_q_num_msgs(tvmw::dm::state().h_msg_q, &queued) == OSR_OK && queued == 0;
    }));
    ASSERT_TRUE(settle());
    std::vector<std::string> left;
    for (const std::string &n : sticks) {
        if (!leftovers(n).empty()) left.push_back(leftovers(n));
        drop_image(n);
    }
    EXPECT_EQ(left.size(), 0u) << ::testing::PrintToString(left);
}

std::string change_msg(const std::string &devpath) {
    return uevent("change@" + devpath, {"ACTION=change", "DEVPATH=" + devpath});
}

TEST(DmHotplug, MediaChangeMountsThenDetaches) {
    std::string disk = disk_name(), phys = "/devices/platform/ehci/usb1/1-2/1-2:1.0/host7/" + disk;
    // A card reader without a card: a record, not mounted, no notification.
    ASSERT_TRUE(inject(add_msg(disk, "", phys)));
    HANDLE_T h = wait_record(disk);
    ASSERT_NE(h, NULL_HANDLE);
    EXPECT_EQ(status_of(h), DM_DEV_STATUS_UNMNT);
    EXPECT_EQ(Recorder::get().count(disk, DM_EVT_ATTACH), 0u);

    put_image(disk);  // the card goes in
    ASSERT_TRUE(inject(change_msg(phys)));
    ASSERT_TRUE(Recorder::get().wait(disk, DM_EVT_ATTACH));
    EXPECT_EQ(status_of(h), DM_DEV_STATUS_MNT);
    EXPECT_EQ(Recorder::get().of(disk)[0].port, 0);

    drop_image(disk);  // and out again
    ASSERT_TRUE(inject(change_msg(phys)));
    ASSERT_TRUE(Recorder::get().wait(disk, DM_EVT_DETACH));
    EXPECT_TRUE(Recorder::get().of(disk)[1].b_unmounted_before);
    EXPECT_EQ(status_of(h), DM_DEV_STATUS_MNT);  // the status stays; only the mounted flag goes

    // No longer mounted: its removal is not announced again.
    ASSERT_TRUE(inject(remove_msg(disk, "")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(Recorder::get().count(disk, DM_EVT_DETACH), 1u);
}

TEST(DmHotplug, MediaChangeOfOnePartitionLeavesItsNumberedNeighbours) {
    std::string disk = disk_name(), p1 = disk + "1", p10 = disk + "10";
    std::string phys1 = "/devices/usb1/1-3/" + p1, phys10 = "/devices/usb1/1-3/" + p10;
    ASSERT_TRUE(inject(add_msg(disk, p1, phys1)));
    ASSERT_TRUE(inject(add_msg(disk, p10, phys10)));
    HANDLE_T h1 = wait_record(p1), h10 = wait_record(p10);
    ASSERT_NE(h1, NULL_HANDLE);
    ASSERT_NE(h10, NULL_HANDLE);
    put_image(p1);
    put_image(p10);
    ASSERT_TRUE(inject(change_msg(phys1)));
    ASSERT_TRUE(Recorder::get().wait(p1, DM_EVT_ATTACH));
    ASSERT_TRUE(settle());
    EXPECT_EQ(status_of(h10), DM_DEV_STATUS_UNMNT);
    EXPECT_EQ(Recorder::get().count(p10, DM_EVT_ATTACH), 0u);
    ASSERT_TRUE(inject(change_msg(phys10)));
    ASSERT_TRUE(Recorder::get().wait(p10, DM_EVT_ATTACH));
    EXPECT_EQ(Recorder::get().count(p1, DM_EVT_ATTACH), 1u);
    for (const std::string &n : {p1, p10}) {
        ASSERT_TRUE(inject(remove_msg(disk, n)));
        ASSERT_TRUE(Recorder::get().wait(n, DM_EVT_DETACH));
        drop_image(n);
    }
}

TEST(DmHotplug, StartupScanRecordsTheDisksOfTheStatistics) {
    const std::vector<std::string> &d = startup_disks();
    ASSERT_EQ(d.size(), 3u);
    HANDLE_T whole = wait_record(d[0]), part = wait_record(d[1]), empty = wait_record(d[2]);
    ASSERT_NE(whole, NULL_HANDLE);
    ASSERT_NE(part, NULL_HANDLE);
    ASSERT_NE(empty, NULL_HANDLE);
    EXPECT_EQ(status_of(whole), DM_DEV_STATUS_MNT);
    EXPECT_EQ(status_of(part), DM_DEV_STATUS_MNT);
    EXPECT_EQ(status_of(empty), DM_DEV_STATUS_UNMNT);
    // Names it must pass over: not "sd", overlong, or not a sound name.
    EXPECT_FALSE(fm_exists("/mnt/usb/hda"));
    EXPECT_FALSE(fm_exists("/mnt/usb/loop0"));
    EXPECT_FALSE(fm_exists("/mnt/usb/sd" + std::string(40, 'q')));
    EXPECT_FALSE(fm_exists("/mnt/usb/sd" + std::string(20, 'q')));  // never cut to fit
    EXPECT_NE(access(real("/mnt/x").c_str(), F_OK), 0);
}

TEST(DmHotplug, CoreDumpsFollowAMarkedStickAndComeBack) {
    std::string plain = disk_name(), marked = disk_name();
    {
        std::lock_guard<std::mutex> guard(marker_mtx());
        marker_sticks().insert(marked);
    }
    std::string pattern_file = storage_root() + "/core_pattern";
    put_image(plain);
    ASSERT_TRUE(inject(add_msg(plain, "", "/devices/usb1/1-1")));
    ASSERT_TRUE(Recorder::get().wait(plain, DM_EVT_ATTACH));
    EXPECT_EQ(read_real(pattern_file), kFirstPattern);

    put_image(marked);
    ASSERT_TRUE(inject(add_msg(marked, "", "/devices/usb1/1-2")));
    ASSERT_TRUE(Recorder::get().wait(marked, DM_EVT_ATTACH));
    // The switch follows the attach notification.
    std::string want = real("/mnt/usb/" + marked) + "/core_%e_sig%s_pid%p\n";
    EXPECT_TRUE(wait_until([&] { return tvmw::platform::core_limit_recorded() == 1; }));
    EXPECT_EQ(read_real(pattern_file), want);

    // Removing any disk switches them back, to the pattern that was there.
    ASSERT_TRUE(inject(remove_msg(plain, "")));
    ASSERT_TRUE(Recorder::get().wait(plain, DM_EVT_DETACH));
    EXPECT_EQ(read_real(pattern_file), kFirstPattern);
    EXPECT_EQ(tvmw::platform::core_limit_recorded(), 0);
    ASSERT_TRUE(inject(remove_msg(marked, "")));
    ASSERT_TRUE(Recorder::get().wait(marked, DM_EVT_DETACH));
    EXPECT_EQ(read_real(pattern_file), kFirstPattern);
    drop_image(plain);
    drop_image(marked);
}

// Clients register, query and unregister while a burst of attaches and
// detaches runs; callbacks of a client that went must never come.
struct Client {
    std::atomic<bool> b_gone{false};
    std::atomic<int> late{0};
    static void cb(uint32_t, DM_NFY_DEV_INFO_T *info, void *tag) {
        auto *c = static_cast<Client *>(tag);
        if (c->b_gone.load()) c->late.fetch_add(1);
        DM_DEVICE_INFO_T di;
        (void)dm_get_device_info(info->h_dev, &di);  // queries are allowed here
    }
};

TEST(DmHotplug, BurstWithClientsComingAndGoing) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back(disk_name());
        put_image(names.back());
    }
    std::atomic<bool> stop{false};
    std::atomic<int> late{0};
    std::thread clients([&] {
        while (!stop.load()) {
            Client c;
            DM_DEV_FILTER_T pair = {0, 0};
            DM_NFY_FILTER_T filter = {&pair, 1};
            HANDLE_T h = NULL_HANDLE;
            if (dm_reg_nfy_fct(0, Client::cb, &filter, &c, &h) != DMR_OK) continue;
            DM_DEV_ENTRY_T devs[8];
            uint32_t n = 8;
            (void)dm_get_devices(&filter, devs, &n);  // any answer will do while devices come and go
            EXPECT_EQ(dm_unreg_nfy_fct(h), DMR_OK);
            c.b_gone.store(true);
            late += c.late.load();
        }
    });
    for (const std::string &n : names) ASSERT_TRUE(inject(add_msg(n, "", "/devices/usb1/1-4")));
    for (const std::string &n : names) ASSERT_TRUE(inject(remove_msg(n, "")));
    for (const std::string &n : names) ASSERT_TRUE(Recorder::get().wait(n, DM_EVT_DETACH));
    stop.store(true);
    clients.join();
    EXPECT_EQ(late.load(), 0);
    for (const std::string &n : names) {
        EXPECT_EQ(Recorder::get().count(n, DM_EVT_ATTACH), 1u);
        drop_image(n);
    }
}

// A client whose attach notice blocks on the message thread (a host that
// waits for something of its own), and other clients that register and
// unregister meanwhile: each of those answers; only the blocking client's
// own unregistration would wait for its callback.
struct BlockingClient {
    std::string name;
    fm_bounded::Event entered, release;
    static void cb(uint32_t ui4_evt, DM_NFY_DEV_INFO_T *info, void *tag) {
        auto *c = static_cast<BlockingClient *>(tag);
        if (ui4_evt != DM_EVT_ATTACH || c->name != info->s_dev_name) return;
        c->entered.fire();
        (void)c->release.wait();  // bounded: the test lets go
    }
};

TEST(DmHotplug, ANotificationThatBlocksHoldsUpNoOtherClientsRegistration) {
    BlockingClient c;
    c.name = disk_name();
    put_image(c.name);
    DM_DEV_FILTER_T pair = {0, 0};
    DM_NFY_FILTER_T filter = {&pair, 1};
    auto other_client = [&filter] {
        static Client idle;  // outlives a call left behind
        HANDLE_T h = NULL_HANDLE;
        if (int32_t rc = dm_reg_nfy_fct(0, Client::cb, &filter, &idle, &h); rc != DMR_OK) return rc;
        return dm_unreg_nfy_fct(h);
    };
    EXPECT_EQ(fm_bounded::bounded(other_client), DMR_OK) << "before the notice blocks";
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(dm_reg_nfy_fct(0, BlockingClient::cb, &filter, &c, &h), DMR_OK);
    struct LetGo {
        BlockingClient &c;
        ~LetGo() { c.release.fire(); }
    } let_go{c};
    ASSERT_TRUE(inject(add_msg(c.name, "", "/devices/usb1/1-2")));
    ASSERT_EQ(c.entered.wait(), 0) << "the attach was never told";
    EXPECT_EQ(fm_bounded::bounded(other_client), DMR_OK);
    c.release.fire();
    EXPECT_TRUE(Recorder::get().wait(c.name, DM_EVT_ATTACH));
    EXPECT_EQ(dm_unreg_nfy_fct(h), DMR_OK);
    ASSERT_TRUE(inject(remove_msg(c.name, "")));
    EXPECT_TRUE(Recorder::get().wait(c.name, DM_EVT_DETACH));
    drop_image(c.name);
}

// A client's notification that ends its thread ("dm_cb_msg_thrd") at a
// device's attach, beside one that returns: the devices that come after
// are still announced, by the thread's successor.
enum class NfyEnd { kReturn, kPthreadExit, kThreadExit, kCancel };
struct EndingClient {
    NfyEnd e_end;
    std::string name;
    std::atomic<bool> b_ended{false};
    static void cb(uint32_t ui4_evt, DM_NFY_DEV_INFO_T *info, void *tag) {
        auto *c = static_cast<EndingClient *>(tag);
        if (ui4_evt != DM_EVT_ATTACH || c->name != info->s_dev_name || c->b_ended.exchange(true)) return;
        if (c->e_end == NfyEnd::kPthreadExit) pthread_exit(nullptr);
        if (c->e_end == NfyEnd::kThreadExit) x_thread_exit();
    }
};

TEST(DmHotplug, ANotificationThatEndsItsThreadLeavesLaterDevicesAnnounced) {
    const struct {
        const char *what;
        NfyEnd e_end;
    } rows[] = {
        {"returns", NfyEnd::kReturn}, {"pthread_exit", NfyEnd::kPthreadExit}, {"x_thread_exit", NfyEnd::kThreadExit}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EndingClient c{row.e_end, disk_name()};
        const std::string next = disk_name();
        put_image(c.name);
        put_image(next);
        DM_DEV_FILTER_T pair = {0, 0};
        DM_NFY_FILTER_T filter = {&pair, 1};
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(dm_reg_nfy_fct(0, EndingClient::cb, &filter, &c, &h), DMR_OK);
        ASSERT_TRUE(inject(add_msg(c.name, "", "/devices/usb1/1-2")));
        ASSERT_TRUE(wait_until([&] { return c.b_ended.load(); }));
        ASSERT_TRUE(inject(add_msg(next, "", "/devices/usb1/1-3")));
        EXPECT_TRUE(Recorder::get().wait(next, DM_EVT_ATTACH)) << "a later device was not announced";
        EXPECT_EQ(dm_unreg_nfy_fct(h), DMR_OK);
        ASSERT_TRUE(inject(remove_msg(c.name, "")));
        ASSERT_TRUE(inject(remove_msg(next, "")));
        EXPECT_TRUE(Recorder::get().wait(next, DM_EVT_DETACH));
        EXPECT_TRUE(wait_record(c.name, false) == NULL_HANDLE);
        drop_image(c.name);
        drop_image(next);
    }
}

// Counts, per device and event, what a registration was told.
struct CountingClient {
    std::mutex mu;
    std::map<std::pair<std::string, uint32_t>, int> seen;
    static void cb(uint32_t ui4_evt, DM_NFY_DEV_INFO_T *info, void *tag) {
        auto *c = static_cast<CountingClient *>(tag);
        std::lock_guard<std::mutex> g(c->mu);
        ++c->seen[{info->s_dev_name, ui4_evt}];
    }
    int count(const std::string &name, uint32_t evt) {
        std::lock_guard<std::mutex> g(mu);
        auto it = seen.find({name, evt});
        return it == seen.end() ? 0 : it->second;
    }
};

// A client that, at the armed device's armed event, ends
// "dm_cb_msg_thrd" as armed (or returns), each call counted.
struct DeviceEnder {
    NfyEnd e_end;
    uint32_t ui4_evt;
    std::string name;
    std::atomic<int> calls{0};
    static void cb(uint32_t ui4_evt, DM_NFY_DEV_INFO_T *info, void *tag) {
        auto *c = static_cast<DeviceEnder *>(tag);
        if (ui4_evt != c->ui4_evt || c->name != info->s_dev_name || c->calls.fetch_add(1) != 0) return;
        if (c->e_end == NfyEnd::kPthreadExit) pthread_exit(nullptr);
        if (c->e_end == NfyEnd::kThreadExit) x_thread_exit();
        if (c->e_end == NfyEnd::kCancel) cancel_self();
    }
    [[noreturn]] static void cancel_self() {
        (void)pthread_cancel(pthread_self());
        pthread_testcancel();
        std::abort();  // a cancel refused: never here
    }
};

// A notification whose callback ends "dm_cb_msg_thrd" (an attach, a
// detach), beside the control that returns; with two ends in a row the
// client told next ends the successor too. The clients after the ending
// ones are told that same event by the last successor, each exactly once,
// an ending one is not called again, and a detached device's handle goes
// once all are told.
TEST(DmHotplug, ANotificationThatEndsItsThreadIsToldToTheClientsAfterIt) {
    const struct {
        const char *what;
        uint32_t ui4_evt;
    } events[] = {{"attach", DM_EVT_ATTACH}, {"detach", DM_EVT_DETACH}};
    const struct {
        const char *what;
        NfyEnd e_end;
    } ends[] = {{"returns", NfyEnd::kReturn},
                {"pthread_exit", NfyEnd::kPthreadExit},
                {"x_thread_exit", NfyEnd::kThreadExit},
                {"cancelled", NfyEnd::kCancel}};
    for (const auto &ev : events) {
        for (const auto &end : ends) {
            for (int n_enders : {1, 2}) {
                SCOPED_TRACE(std::string(ev.what) + ", " + end.what + ", " + std::to_string(n_enders) + " ending");
                const std::string name = disk_name();
                put_image(name);
                DM_DEV_FILTER_T pair = {0, 0};
                DM_NFY_FILTER_T filter = {&pair, 1};
                CountingClient after;
                // Registered in turn: the last is told first.
                DeviceEnder second{end.e_end, ev.ui4_evt, name}, first{end.e_end, ev.ui4_evt, name};
                HANDLE_T h_after = NULL_HANDLE, h_second = NULL_HANDLE, h_first = NULL_HANDLE;
                ASSERT_EQ(dm_reg_nfy_fct(0, CountingClient::cb, &filter, &after, &h_after), DMR_OK);
                if (n_enders == 2) {
                    ASSERT_EQ(dm_reg_nfy_fct(0, DeviceEnder::cb, &filter, &second, &h_second), DMR_OK);
                }
                ASSERT_EQ(dm_reg_nfy_fct(0, DeviceEnder::cb, &filter, &first, &h_first), DMR_OK);
                ASSERT_TRUE(inject(add_msg(name, "", "/devices/usb1/1-2")));
                const HANDLE_T h_dev = wait_record(name);
                ASSERT_NE(h_dev, NULL_HANDLE);
                if (ev.ui4_evt == DM_EVT_DETACH) {
                    ASSERT_TRUE(inject(remove_msg(name, "")));
                }
                ASSERT_TRUE(wait_until([&] { return first.calls.load() > 0; }));
                EXPECT_TRUE(wait_until([&] { return after.count(name, ev.ui4_evt) > 0; }, std::chrono::seconds(5)))
                    << "a client after the ending one was not told";
                EXPECT_TRUE(Recorder::get().wait(name, ev.ui4_evt));
                ASSERT_TRUE(settle());
                EXPECT_EQ(after.count(name, ev.ui4_evt), 1);
                EXPECT_EQ(first.calls.load(), 1);
                EXPECT_EQ(second.calls.load(), n_enders == 2 ? 1 : 0);
                EXPECT_EQ(Recorder::get().count(name, ev.ui4_evt), 1u);
                EXPECT_EQ(dm_unreg_nfy_fct(h_first), DMR_OK);
                if (n_enders == 2) {
                    EXPECT_EQ(dm_unreg_nfy_fct(h_second), DMR_OK);
                }
                EXPECT_EQ(dm_unreg_nfy_fct(h_after), DMR_OK);
                if (ev.ui4_evt == DM_EVT_ATTACH) {
                    ASSERT_TRUE(inject(remove_msg(name, "")));
                    EXPECT_TRUE(Recorder::get().wait(name, DM_EVT_DETACH));
                }
                EXPECT_TRUE(wait_record(name, false) == NULL_HANDLE);
                EXPECT_TRUE(wait_until([&] { return x_handle_valid(h_dev) == FALSE; }))
                    << "the detached device's handle stayed";
                drop_image(name);
            }
        }
    }
}

// A series of two parts, rec000.ts and rec001.ts, with a descriptor
// "rec.mfw", in the mounted volume's directory.
std::string put_series(const std::string &mp) {
    write_real(real(mp + "/rec000.ts"), std::string(300, 'a'));
    write_real(real(mp + "/rec001.ts"), std::string(200, 'b'));
    std::string desc = mp + "/rec.mfw";
    EXPECT_EQ(_fm_mfw_write_desc(0, desc.c_str(), "rec%03d.ts", 2, 1), FMR_OK);
    return desc;
}

// The series service registered with the device manager in dm_init; a
// stick pulled out invalidates the series on it, and only those: its
// neighbour "<disk>10" shares the prefix but not the volume.
TEST(DmHotplug, RemovalInvalidatesTheSeriesOfThatStickOnly) {
    ASSERT_TRUE(wait_until([] { return tvmw::fm::mfw::svc().h_dm_nfy.load() != NULL_HANDLE; }));
    std::string disk = disk_name(), p1 = disk + "1", p10 = disk + "10";
    put_image(p1);
    put_image(p10);
    const std::string phys = "/devices/platform/ehci/usb1/1-1/1-1:1.0/host5/target5:0:0/5:0:0:0";
    ASSERT_TRUE(inject(add_msg(disk, p1, phys)));
    ASSERT_TRUE(inject(add_msg(disk, p10, phys)));
    ASSERT_TRUE(Recorder::get().wait(p1, DM_EVT_ATTACH));
    ASSERT_TRUE(Recorder::get().wait(p10, DM_EVT_ATTACH));
    std::string d1 = put_series("/mnt/usb/" + p1), d10 = put_series("/mnt/usb/" + p10);
    HANDLE_T h1 = NULL_HANDLE, h10 = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, d1.c_str(), FM_OPEN_READ, 0, 0, &h1), FMR_OK);
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, d10.c_str(), FM_OPEN_READ, 0, 0, &h10), FMR_OK);
    char buf[400];
    uint32_t got = 0;
    ASSERT_EQ(x_fm_mfw_read(h1, buf, 10, &got), FMR_OK);

    ASSERT_TRUE(inject(remove_msg(disk, p1)));
    ASSERT_TRUE(Recorder::get().wait(p1, DM_EVT_DETACH));
    EXPECT_TRUE(wait_until([&] { return x_fm_mfw_read(h1, buf, 10, &got) == FMR_DEVICE_REMOVED; }));
    uint64_t pos = 0;
    EXPECT_EQ(x_fm_mfw_lseek(h1, 0, FM_SEEK_BGN, &pos), FMR_DEVICE_REMOVED);
    EXPECT_EQ(x_fm_mfw_read(h10, buf, sizeof buf, &got), FMR_OK);
    EXPECT_EQ(got, 400u) << "the neighbour's series reads across its parts";
    EXPECT_EQ(x_fm_mfw_close(h1), FMR_OK);
    EXPECT_EQ(x_fm_mfw_close(h10), FMR_OK);
    EXPECT_EQ(read_real(real(d10)).size(), 1024u) << "nothing of the neighbour deleted";

    ASSERT_TRUE(inject(remove_msg(disk, p10)));
    ASSERT_TRUE(Recorder::get().wait(p10, DM_EVT_DETACH));
    drop_image(p1);
    drop_image(p10);
}

// A stick pulled again and again while a writer (a recorder, a download)
// makes files on it by path: every file a create answered 0 for is on the
// stick, none in the memory root's mount point, and the mount point goes
// with each pull, so the next stick attaches.
TEST(DmHotplug, AWriterByPathUnderRepeatedPullsWritesOnlyOnTheStick) {
#if defined(TVMW_TEST_ASAN) || defined(TVMW_TEST_TSAN)
    constexpr size_t kPulls = 4;
#else
    constexpr size_t kPulls = 12;
#endif
    const std::string disk = disk_name(), part = disk + "1", mnt = "/mnt/usb/" + part;
    put_image(part);
    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<std::string> written;  // what answered 0
    std::thread writer([&] {
        for (uint32_t i = 0; !stop.load(); ++i) {
            const std::string name = "rec" + std::to_string(i) + ".ts";
            if (fm_put(mnt + "/" + name, "recorded") != FMR_OK) continue;
            std::lock_guard<std::mutex> g(m);
            written.push_back(name);
        }
    });
    for (size_t n = 1; n <= kPulls; ++n) {
        ASSERT_TRUE(inject(add_msg(disk, part, "/devices/usb1/1-1")));
        ASSERT_TRUE(Recorder::get().wait(part, DM_EVT_ATTACH, n));
        // The writer is at work on this stick when it is pulled.
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard<std::mutex> g(m);
            return written.size() >= n;
        }));
        ASSERT_TRUE(inject(remove_msg(disk, part)));
        ASSERT_TRUE(Recorder::get().wait(part, DM_EVT_DETACH, n));
        EXPECT_FALSE(fm_exists(mnt)) << "pull " << n << ": the mount point stayed";
    }
    stop.store(true);
    writer.join();
    size_t in_memory = 0;
    for (const std::string &name : written) in_memory += access(real(mnt + "/" + name).c_str(), F_OK) != 0 ? 1 : 0;
    EXPECT_EQ(in_memory, 0u) << "of " << written.size() << " files answered 0";
    EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, "/mnt/usb/after_pulls", 0755), FMR_OK) << "the memory root filled";
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, "/mnt/usb/after_pulls"), FMR_OK);
    drop_image(part);
}

// A host that unmounts a stick from its own attach notification and then
// writes to it by path: the write finds no volume, and the mount point
// goes with the stick.
struct UnmountingClient {
    std::string name;
    std::atomic<int32_t> umount_rc{1}, put_rc{1};
    static void cb(uint32_t ui4_evt, DM_NFY_DEV_INFO_T *info, void *tag) {
        auto *c = static_cast<UnmountingClient *>(tag);
        if (ui4_evt != DM_EVT_ATTACH || c->name != info->s_dev_name) return;
        const std::string mnt = info->s_mnt_path;
        c->umount_rc.store(x_fm_umount(NULL_HANDLE, mnt.c_str()));
        c->put_rc.store(fm_put(mnt + "/late.ts", "late"));
    }
};

TEST(DmHotplug, AWriteByPathAfterTheHostsOwnUnmountFindsNoVolume) {
    const std::string disk = disk_name(), part = disk + "1", mnt = "/mnt/usb/" + part;
    put_image(part);
    UnmountingClient c;
    c.name = part;
    DM_DEV_FILTER_T pair = {0, 0};
    DM_NFY_FILTER_T filter = {&pair, 1};
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(dm_reg_nfy_fct(0, UnmountingClient::cb, &filter, &c, &h), DMR_OK);
    ASSERT_TRUE(inject(add_msg(disk, part, "/devices/usb1/1-2")));
    // Told newest registration first: the client's notice has returned.
    ASSERT_TRUE(Recorder::get().wait(part, DM_EVT_ATTACH));
    EXPECT_EQ(c.umount_rc.load(), FMR_OK);
    EXPECT_EQ(c.put_rc.load(), FMR_NO_ENTRY);
    EXPECT_EQ(dm_unreg_nfy_fct(h), DMR_OK);
    ASSERT_TRUE(inject(remove_msg(disk, part)));
    ASSERT_TRUE(Recorder::get().wait(part, DM_EVT_DETACH));
    EXPECT_FALSE(fm_exists(mnt)) << "the mount point stayed";
    drop_image(part);
}

}  // namespace
}  // namespace tvmw::test
