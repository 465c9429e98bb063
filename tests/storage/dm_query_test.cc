// test-labels: threads
// test-program: dm (the device manager started on made-up disks)
// Device queries and the readers behind them: filters and replay, device
// information over images, fixtures and a fake driver, USB port and
// interface counts, the public layer and its unsupported calls, and the
// readers of kernel messages and files (tables of cases).
#include "storage/dm_env.h"
#include "storage/dm/dm_parse.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new DmEnv);

using namespace tvmw::dm;

// The environment registered above has started the manager by the time a test runs, so a second
// dm_init is refused here and reg_before_init() has to give an answer kept from before that start.
TEST(DmInit, SecondInitAndRegistrationBeforeIt) {
    EXPECT_EQ(reg_before_init(), DMR_NOT_INIT);
    EXPECT_EQ(dm_init(nullptr), DMR_ALREADY_INIT);
    EXPECT_EQ(dm_cli_init(), DMR_OK);
    EXPECT_EQ(x_dm_query_automnt(), 1);
    EXPECT_EQ(dm_set_dbg_level(5), 1);
    EXPECT_EQ(dm_get_dbg_level(), 5);
}

TEST(DmApi, UnsupportedCallsAnswerNotSupported) {
    using Fn = int32_t (*)(void);
// Turns each name of the list into a pair of its text and its function pointer, so a failing row
// prints which call it was. A call whose signature is not int32_t(void) does not compile here.
#define DM_ROW(name) {#name, name},
    const struct {
        const char *name;
        Fn fn;
    } rows[] = {DM_UNSUPPORTED_CALLS(DM_ROW)};
#undef DM_ROW
    // Pins the length of the list: a call added to or dropped from DM_UNSUPPORTED_CALLS fails here
    // until the number is changed with it.
    EXPECT_EQ(sizeof rows / sizeof rows[0], 51u);
    for (const auto &r : rows) EXPECT_EQ(r.fn(), DMR_NOT_SUPPORT) << r.name;
}

TEST(DmApi, BadArgumentsAndHandles) {
    // Zero in both fields leaves type and status open. The filter only points at the pair, so the
    // pair has to live as long as the filter is used.
    DM_DEV_FILTER_T pair = {0, 0};
    DM_NFY_FILTER_T filter = {&pair, 1};
    DM_DEV_ENTRY_T devs[2];
    uint32_t n = 2;
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_dm_reg_nfy_fct(0, nullptr, &filter, nullptr, &h), DMR_INV_ARG);
    // A null filter pointer is an error, unlike a filter with no pairs, which the replay test
    // below registers with success.
    EXPECT_EQ(x_dm_reg_nfy_fct(0, Recorder::callback, nullptr, nullptr, &h), DMR_INV_ARG);
    EXPECT_EQ(x_dm_reg_nfy_fct(0, Recorder::callback, &filter, nullptr, nullptr), DMR_INV_ARG);
    EXPECT_EQ(x_dm_unreg_nfy_fct(NULL_HANDLE), DMR_INV_HANDLE);
    EXPECT_EQ(x_dm_unreg_nfy_fct(0x7fff1234), DMR_INV_HANDLE);
    EXPECT_EQ(x_dm_get_devices(nullptr, devs, &n), DMR_INV_ARG);
    EXPECT_EQ(x_dm_get_devices(&filter, nullptr, &n), DMR_INV_ARG);
    EXPECT_EQ(x_dm_get_devices(&filter, devs, nullptr), DMR_INV_ARG);
    DM_DEVICE_INFO_T info;
    // Both arguments are bad here, and the answer shows the order of the checks: the output
    // pointer is looked at before the handle.
    EXPECT_EQ(x_dm_get_device_info(NULL_HANDLE, nullptr), DMR_INV_ARG);
    EXPECT_EQ(x_dm_get_device_info(NULL_HANDLE, &info), DMR_INV_HANDLE);
    EXPECT_EQ(x_dm_get_usb_port_number(nullptr), DMR_INV_ARG);
    uint8_t port = 0;
    // A null path answers that there is no USB port, not a bad argument. Ports count from 0, so
    // usb3 in the next path gives 2.
    EXPECT_EQ(dm_get_changed_usb_port(nullptr, &port), DMR_NO_USB_PORT);
    EXPECT_EQ(dm_get_changed_usb_port("/devices/usb3/3-1", &port), DMR_OK);
    EXPECT_EQ(port, 2);
    // A registration handle is not a device handle, and the reverse.
    ASSERT_EQ(dm_reg_nfy_fct(0, Recorder::callback, &filter, &Recorder::get(), &h), DMR_OK);
    // The order matters: the two refused calls must leave the registration alive, which the first
    // unregister proves by succeeding; the second then shows that the handle died with it.
    EXPECT_EQ(dm_get_device_info(h, &info), DMR_INV_HANDLE);
    EXPECT_EQ(x_handle_free(h), HR_FREE_NOT_ALLOWED);  // only the manager frees its handles
    EXPECT_EQ(dm_unreg_nfy_fct(h), DMR_OK);
    EXPECT_EQ(dm_unreg_nfy_fct(h), DMR_INV_HANDLE);
}

// Records of every status class for the filter table: a mounted and an
// unmounted disk, a DLNA server and an SMB share.
class DmDevices : public ::testing::Test {
protected:
    // Images are put in place before the add messages, because an added disk is mounted from its
    // image; bare_ gets none and so stays unmounted. The shares' names do not begin with "sd", so
    // their paths go through sdq: an add whose block path does not start with an sd name is not
    // taken as a disk message. No attach is awaited for bare_, since unmounted disks are not
    // announced; its record is awaited instead.
    void SetUp() override {
        mounted_ = disk_name();
        bare_ = disk_name();
        dlna_ = "dlnadms_" + disk_name("t");
        smb_ = "smb_" + disk_name("t");
        for (const std::string &n : {mounted_, dlna_, smb_}) put_image(n);
        ASSERT_TRUE(inject(uevent("add@/block/" + mounted_, {"ACTION=add"})));
        ASSERT_TRUE(inject(uevent("add@/block/" + bare_, {"ACTION=add"})));
        ASSERT_TRUE(inject(uevent("add@/block/sdq/" + dlna_, {"ACTION=add"})));
        ASSERT_TRUE(inject(uevent("add@/block/sdq/" + smb_, {"ACTION=add"})));
        for (const std::string &n : {mounted_, dlna_, smb_}) ASSERT_TRUE(Recorder::get().wait(n, DM_EVT_ATTACH));
        for (const std::string &n : {mounted_, bare_, dlna_, smb_}) {
            HANDLE_T h = wait_record(n);
            ASSERT_NE(h, NULL_HANDLE) << n;
            handles_[n] = h;
        }
    }
    // Images are dropped only after the detach events, when the volumes on them are no longer in
    // use. bare_ never attached, so no detach is awaited for it, and settle() stands in for that
    // wait.
    void TearDown() override {
        for (const std::string &n : {mounted_, bare_})
            EXPECT_TRUE(inject(uevent("remove@/block/" + n, {"ACTION=remove"})));
        for (const std::string &n : {dlna_, smb_})
            EXPECT_TRUE(inject(uevent("remove@/block/sdq/" + n, {"ACTION=remove"})));
        for (const std::string &n : {mounted_, dlna_, smb_}) EXPECT_TRUE(Recorder::get().wait(n, DM_EVT_DETACH));
        EXPECT_TRUE(settle());
        for (const std::string &n : {mounted_, dlna_, smb_}) drop_image(n);
    }
    // Which of this fixture's records a filter gives.
    std::set<std::string> ours(std::vector<DM_DEV_FILTER_T> pairs, uint32_t cap, uint32_t *total) {
        DM_NFY_FILTER_T filter = {pairs.data(), static_cast<uint32_t>(pairs.size())};
        // One entry more than the capacity keeps data() from being null when cap is 0; a null
        // array would be refused as a bad argument, and the zero capacity would go untested.
        std::vector<DM_DEV_ENTRY_T> devs(cap + 1);
        // Goes in as the room in the array and comes back as the number of entries given, which
        // may include records that are not this fixture's. The loop below keeps only those whose
        // handle is in handles_.
        uint32_t n = cap;
        EXPECT_EQ(dm_get_devices(&filter, devs.data(), &n), DMR_OK);
        *total = n;
        std::set<std::string> out;
        for (uint32_t i = 0; i < n; ++i) {
            for (const auto &kv : handles_) {
                if (kv.second == devs[i].h_dev) {
                    out.insert(kv.first);
                    EXPECT_EQ(devs[i].ui4_id_1, 0u);
                }
            }
        }
        return out;
    }

public:
    // Public because the table below forms pointers such as &DmDevices::mounted_, which C++ does
    // not let a derived test class do with protected members of its base.
    std::string mounted_, bare_, dlna_, smb_;
    std::map<std::string, HANDLE_T> handles_;
};

// Pairs are alternatives, a zero leaves its field open, and a class value stands for the statuses
// of that class. A filter with no pairs matches nothing here, whereas at registration it lets the
// mounted devices through.
TEST_F(DmDevices, FilterTable) {
    struct Case {
        const char *what;
        std::vector<DM_DEV_FILTER_T> pairs;
        // Pointers to members instead of texts, since the disk names are made anew in SetUp; the
        // loop resolves them with this->*m.
        std::vector<std::string DmDevices::*> want;
    };
    const Case cases[] = {
        {"every mounted device",
         {{0, DM_DEV_STATUS_CLASS_MNT}},
         {&DmDevices::mounted_, &DmDevices::dlna_, &DmDevices::smb_}},
        {"every unmounted device", {{0, DM_DEV_STATUS_CLASS_UNMNT}}, {&DmDevices::bare_}},
        {"every USB record", {{DM_DEV_TYPE_USB_MASS, 0}}, {&DmDevices::mounted_, &DmDevices::bare_}},
        {"network shares", {{DM_DEV_TYPE_NET_SHARE, 0}}, {&DmDevices::dlna_, &DmDevices::smb_}},
        {"one exact status", {{0, DM_DEV_STATUS_SMB_MNT}}, {&DmDevices::smb_}},
        {"two pairs, each record once",
         {{0, DM_DEV_STATUS_DLNA_MNT}, {DM_DEV_TYPE_NET_SHARE, 0}},
         {&DmDevices::dlna_, &DmDevices::smb_}},
        {"no pairs", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t total = 0;
        std::set<std::string> want;
        for (auto m : c.want) want.insert(this->*m);
        EXPECT_EQ(ours(c.pairs, 64, &total), want);
    }
    // The open filter matches at least the four records of the fixture, so a total of 1 and then 0
    // can only come from the capacity. Too little room is not an error: ours() still expects
    // DMR_OK.
    uint32_t total = 0;
    (void)ours({{0, 0}}, 1, &total);
    EXPECT_EQ(total, 1u);  // capacity 1
    (void)ours({{0, 0}}, 0, &total);
    EXPECT_EQ(total, 0u);
}

TEST_F(DmDevices, GetDeviceRefusesWildcards) {
    struct Case {
        DM_DEV_KEY_T key;
        int32_t rc;
    };
    // A key needs an exact type and an exact status; a class or a zero in either is refused even
    // though a matching record exists. The row with USB type and SMB status has both halves
    // present among the records but not in one record, so it is not found.
    const Case cases[] = {
        {{DM_DEV_TYPE_USB_MASS, DM_DEV_STATUS_CLASS_UNMNT, 0}, DMR_INV_ARG},
        {{DM_DEV_TYPE_USB_MASS, DM_DEV_STATUS_CLASS_MNT, 0}, DMR_INV_ARG},
        {{DM_DEV_TYPE_USB_MASS, 0, 0}, DMR_INV_ARG},
        {{0, DM_DEV_STATUS_MNT, 0}, DMR_INV_ARG},
        {{DM_DEV_TYPE_NET_SHARE, DM_DEV_STATUS_SMB_MNT, 0}, DMR_OK},
        {{DM_DEV_TYPE_USB_MASS, DM_DEV_STATUS_SMB_MNT, 0}, DMR_NOT_FOUND},
        {{DM_DEV_TYPE_NET_SHARE, DM_DEV_STATUS_SMB_MNT, 7}, DMR_NOT_FOUND},
    };
    for (const Case &c : cases) {
        DM_DEV_KEY_T key = c.key;
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_dm_get_device(&key, &h), c.rc) << key.ui4_dev_type << "/" << key.ui4_status;
        if (c.rc == DMR_OK) {
            EXPECT_EQ(h, handles_[smb_]);  // the only SMB share
        }
    }
    HANDLE_T h;
    EXPECT_EQ(dm_get_device(nullptr, &h), DMR_INV_ARG);
}

TEST_F(DmDevices, RegistrationReplaysMountedDevicesWithPortZero) {
    struct Seen {
        std::vector<std::pair<uint32_t, std::string>> calls;
        std::vector<uint8_t> ports;
        int32_t reg_rc = 1, unreg_rc = 1;
    } seen;
    // A lambda that captures nothing converts to the plain function pointer the call takes, so the
    // results travel through the tag.
    auto cb = [](uint32_t evt, DM_NFY_DEV_INFO_T *info, void *tag) {
        auto *s = static_cast<Seen *>(tag);
        s->calls.emplace_back(evt, info->s_name);
        s->ports.push_back(info->ui1_usb_port);
        // A callback that registers or unregisters would wait on its own caller.
        DM_DEV_FILTER_T pair = {0, 0};
        DM_NFY_FILTER_T filter = {&pair, 1};
        HANDLE_T h = NULL_HANDLE;
        s->reg_rc = dm_reg_nfy_fct(0, Recorder::callback, &filter, nullptr, &h);
        // This is a device handle, not a registration handle, yet DMR_OS is expected below and not
        // DMR_INV_HANDLE: the refusal of a call from inside a callback comes before the handle is
        // looked at.
        s->unreg_rc = dm_unreg_nfy_fct(info->h_dev);
    };
    DM_NFY_FILTER_T filter = {nullptr, 0};
    HANDLE_T h = NULL_HANDLE;
    // The replay is complete when the registration returns, which is why seen is read right after
    // it without a wait or a lock.
    ASSERT_EQ(dm_reg_nfy_fct(0, cb, &filter, &seen, &h), DMR_OK);
    // Counts by name, because the replay may also give devices of others. Exactly 3 means that no
    // mounted record was left out or given twice.
    size_t ours = 0;
    for (const auto &c : seen.calls) {
        EXPECT_EQ(c.first, DM_EVT_ATTACH);
        if (c.second == mounted_ || c.second == dlna_ || c.second == smb_) ++ours;
        EXPECT_NE(c.second, bare_);
    }
    EXPECT_EQ(ours, 3u);
    for (uint8_t p : seen.ports) EXPECT_EQ(p, 0);
    EXPECT_EQ(seen.reg_rc, DMR_OS);
    EXPECT_EQ(seen.unreg_rc, DMR_OS);
    // Has to happen before the test ends: seen lives on its stack, and a later event would write
    // through a dangling tag.
    EXPECT_EQ(dm_unreg_nfy_fct(h), DMR_OK);
}

TEST_F(DmDevices, InformationOfAnImageAndOfTheDriver) {
    DM_DEVICE_INFO_T info;
    ASSERT_EQ(x_dm_get_device_info(handles_[mounted_], &info), DMR_OK);
    EXPECT_EQ(info.ui4_dev_type, DM_DEV_TYPE_USB_MASS);
    EXPECT_EQ(info.ui4_status, DM_DEV_STATUS_MNT);
    EXPECT_EQ(info.ui1_one, 1);
    EXPECT_EQ(info.ui8_capacity, 64u * 1024u);  // the image's exact size
    EXPECT_EQ(info.ui4_blk_size, 512u);
    // The image of 65536 bytes in blocks of 512 gives 128.
    EXPECT_EQ(info.ui8_blk_count, 128u);
    EXPECT_EQ(info.ui4_mem_align, 32u);
    EXPECT_EQ(info.ui4_usb_attr_1, 2u);
    EXPECT_EQ(info.ui4_usb_attr_2, 2u);
    EXPECT_STREQ(info.s_dev_name, mounted_.c_str());
    EXPECT_NE(info.h_dev_root, NULL_HANDLE);
    EXPECT_STREQ(info.s_product, "");

    // sysfs names the model, padded as the kernel pads it.
    mkdirs(storage_root() + "/sys/block/" + mounted_ + "/device");
    write_real(storage_root() + "/sys/block/" + mounted_ + "/device/model", "Cruzer Blade    \n");
    // The same handle now gives a product, so the model file is read at the time of the query and
    // not kept from the attach. Trailing blanks and the line end are stripped.
    ASSERT_EQ(x_dm_get_device_info(handles_[mounted_], &info), DMR_OK);
    EXPECT_STREQ(info.s_product, "Cruzer Blade");

    // The driver's own answers: 16000 units of 1,000,000 bytes, and the
    // product of its usb-storage host file, cut and ended within 40.
    write_real(storage_root() + "/proc/scsi/usb-storage/3",
               "   Host scsi3: usb-storage\n       Vendor: Acme\n      Product: " + std::string(60, 'P') +
                   "\n      Product: Stick 2000\r\n     Serial Number: 1\n");
    vendor_ioctls().store(true);
    ASSERT_EQ(x_dm_get_device_info(handles_[mounted_], &info), DMR_OK);
    vendor_ioctls().store(false);
    EXPECT_EQ(info.ui8_capacity, 16000000000ull);
    EXPECT_EQ(info.ui4_blk_size, 512u);
    // 16000 units of 1,000,000 bytes are 16,000,000,000 bytes, and divided by 512 that makes
    // 31,250,000 blocks.
    EXPECT_EQ(info.ui8_blk_count, 31250000u);
    // Three rules show in this text: the host file wins over the sysfs model, which is still
    // there; the later Product line replaces the earlier one of 60 letters; and the copy starts
    // right after the colon, so the blank stays while the carriage return goes.
    EXPECT_STREQ(info.s_product, " Stick 2000");

    // No medium: the USB-disk part stays empty, the rest is there.
    ASSERT_EQ(x_dm_get_device_info(handles_[bare_], &info), DMR_OK);
    EXPECT_EQ(info.ui4_status, DM_DEV_STATUS_UNMNT);
    EXPECT_EQ(info.ui8_capacity, 0u);
    EXPECT_EQ(info.ui4_mem_align, 0u);
    EXPECT_EQ(info.ui1_one, 1);
}

TEST(DmUsb, PortCountAndOtherInterfaces) {
    std::string root = storage_root();
    std::string proc = root + "/proc/bus/usb/devices", debug = root + "/debug/usb/devices";
    (void)unlink(proc.c_str());  // left by an earlier repeat, if any
    (void)unlink(debug.c_str());
    // The count is kept for the process once known: a repeat of this test
    // finds the first run's.
    static bool b_first = true;
    // Starts at a value no answer gives, so the 0 expected below must really have been written.
    uint8_t n = 99;
    if (b_first) {
        EXPECT_EQ(dm_get_usb_port_number(&n), DMR_NOT_FOUND);  // no devices file at all
        EXPECT_EQ(dm_usb_non_mass_storage_device(), 0);
        mkdirs(root + "/debug/usb");
        write_real(debug, "");
        EXPECT_EQ(dm_get_usb_port_number(&n), DMR_OK);
        EXPECT_EQ(n, 0);  // and not kept: the hubs may not be probed yet
    }
    b_first = false;
    mkdirs(root + "/debug/usb");
    // Two of the three T lines are at level 00, so there are two root hubs. Both interfaces, of
    // class 09 and 08, are hub and storage, so neither counts as another interface.
    const std::string hubs =
        "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 4\n"
        "I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n"
        "T:  Bus=02 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=12   MxCh= 2\n"
        "T:  Bus=01 Lev=01 Prnt=01 Port=00 Cnt=01 Dev#=  2 Spd=480  MxCh= 0\n"
        "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n";
    write_real(debug, hubs);  // today's kernels keep the file in debugfs
    EXPECT_EQ(dm_usb_non_mass_storage_device(), 0);
    EXPECT_EQ(x_dm_get_usb_port_number(&n), DMR_OK);
    EXPECT_EQ(n, 2);
    mkdirs(root + "/proc/bus/usb");
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "T:  Bus=01 Lev=00 Prnt=00\n";
    write_real(proc, twelve + "I:* If#= 0 Alt= 0 #EPs= 1 Cls=03(HID  ) Sub=01 Prot=02 Driver=usbhid\n");
    EXPECT_EQ(dm_get_usb_port_number(&n), DMR_OK);
    EXPECT_EQ(n, 2);  // kept from the first answer
    // Unlike the port count, this answer is read anew each time. The HID interface stands only in
    // the file under /proc, so that file is preferred while the debugfs one still exists.
    EXPECT_EQ(dm_usb_non_mass_storage_device(), 1);
    // Several calls above found no file under /proc, yet the record of mounts for the whole
    // process may hold just one usbfs entry, also when the test is repeated.
    size_t usbfs = 0;
    for (const auto &c : tvmw::platform::storage_mount_calls()) usbfs += c.type == "usbfs" ? 1 : 0;
    EXPECT_EQ(usbfs, 1u);  // mounted once, never through a shell
}

// Readers of outside input.
struct NameRow {
    std::string msg;
    std::string name;
};

TEST(DmParse, DeviceNamesOfMessages) {
    // The name is the last part of the path, at most two levels below /block/. The longest
    // accepted is 22 characters, "sd" and 20 more; with 21 more the answer is empty, not a
    // shortened name. Messages other than add and remove give no name.
    const NameRow rows[] = {
        {"add@/block/sdb/sdb1", "sdb1"},
        {"add@/block/sdb", "sdb"},
        {"remove@/block/sdb/sdb1", "sdb1"},
        {"remove@/block/sdc", "sdc"},
        {"add@/block/sda/../../x", ""},
        {"add@/block/sda/sdb/sdc", ""},
        {"add@/block/sda/", ""},
        {"add@/block/", ""},
        {"add@/block/sd b", ""},
        {"add@/block/sd%s", ""},
        {"add@/block/sd" + std::string(20, 'x'), "sd" + std::string(20, 'x')},
        {"add@/block/sd" + std::string(21, 'x'), ""},
        {"add@/block/sd" + std::string(900, 'x'), ""},
        {"change@/block/sdb", ""},
        {"add@/devices/pci/block/sdb", ""},
    };
    for (const NameRow &r : rows) EXPECT_EQ(uevent_dev_name(r.msg.c_str(), r.msg.size() + 1), r.name) << r.msg;
    // Bounded by the length given: no terminator needed.
    std::string cut = "add@/block/sdb1";
    // "add@/block/" takes 11 of the 13 bytes, which leaves "sd".
    EXPECT_EQ(uevent_dev_name(cut.data(), 13), "sd");
}

TEST(DmParse, MessageKindsAndVariables) {
    EXPECT_EQ(uevent_kind("add@/block/sdb", 14), UeventKind::kAdd);
    EXPECT_EQ(uevent_kind("remove@/block/sdb", 17), UeventKind::kRemove);
    EXPECT_EQ(uevent_kind("change@/x", 9), UeventKind::kChange);
    // The block path has to follow the @ directly; finding /block/sd further along is not enough.
    // A change message is recognised with a path outside /block/ too.
    EXPECT_EQ(uevent_kind("add@/devices/pci0000:00/block/sdb", 33), UeventKind::kOther);
    EXPECT_EQ(uevent_kind("add@/block/mmcblk0", 18), UeventKind::kOther);
    EXPECT_EQ(uevent_kind("add@/block/s", 12), UeventKind::kOther);

    std::string m = uevent("change@/x", {"ACTION=change", "DEVPATH=/devices/usb1/1-1", "PHYSDEVPATH=/p"});
    std::string v;
    // The name is passed with its equals sign, and the value comes back without it.
    EXPECT_TRUE(uevent_var(m.data(), m.size(), "DEVPATH=", &v));
    EXPECT_EQ(v, "/devices/usb1/1-1");
    EXPECT_TRUE(uevent_var(m.data(), m.size(), "PHYSDEVPATH=", &v));
    EXPECT_EQ(v, "/p");
    EXPECT_FALSE(uevent_var(m.data(), m.size(), "MAJOR=", &v));
    // A variable past an empty string, or cut by the length, is not there.
    std::string gap = uevent("change@/x", {"ACTION=change", "", "DEVPATH=/late"});
    EXPECT_FALSE(uevent_var(gap.data(), gap.size(), "DEVPATH=", &v));
    // The first string and its terminator take 10 bytes, so 20 bytes end inside ACTION=change and
    // DEVPATH is never reached.
    EXPECT_FALSE(uevent_var(m.data(), 20, "DEVPATH=", &v));
    // A first string of 1023 bytes leaves no room for variables.
    std::string big = uevent("change@/" + std::string(1015, 'y'), {"DEVPATH=/z"});
    EXPECT_FALSE(uevent_var(big.data(), big.size(), "DEVPATH=", &v));
}

TEST(DmParse, UsbPortOfPaths) {
    // The port is the single digit after "usb" minus one, and a further path part must follow.
    // usb0 does not count and the search goes on past it, so the fourth row finds usb2 and gives
    // 1; usb10 is refused instead of being read as usb1.
    const struct {
        const char *path;
        int port;  // -1 none
    } rows[] = {
        {"/devices/platform/ehci/usb1/1-1/1-1:1.0", 0},
        {"/devices/usb9/9-1", 8},
        {"/devices/usb0/0-1", -1},
        {"/devices/usb0/x/usb2/2-1", 1},
        {"/devices/usb10/10-1", -1},
        {"/devices/usb3", -1},
        {"", -1},
        {"/usb", -1},
    };
    for (const auto &r : rows) {
        // No row expects 77, so a port that was reported but not written shows up.
        uint8_t port = 77;
        EXPECT_EQ(usb_port_of(r.path, &port), r.port >= 0) << r.path;
        if (r.port >= 0) {
            EXPECT_EQ(port, r.port) << r.path;
        }
    }
}

TEST(DmParse, DiskStatisticsAndDeviceFiles) {
    // Only names that begin with "sd" are kept. The line with 42 characters and the one with a
    // slash are skipped without ending the scan, and sdb counts although no figures follow it.
    std::string stats = "   8       0 sda 1 2 3\n   8       1 sda1 1 2\n 179 0 mmcblk0 1\n   8 16 sd" +
                        std::string(40, 'z') + " 1\n8 2 sd/x 1\nbad line\n   8  3 sdb\n";
    EXPECT_EQ(diskstats_sd_names(stats.data(), stats.size()), (std::vector<std::string>{"sda", "sda1", "sdb"}));
    EXPECT_TRUE(diskstats_sd_names("", 0).empty());

    // Root hubs are the T lines at level 00, whatever the spacing between fields; the others are
    // interfaces that are neither hub nor storage. A last line without a line end still counts.
    const struct {
        const char *what;
        std::string text;
        uint32_t hubs, others;
    } rows[] = {
        {"empty", "", 0, 0},
        {"two root hubs", "T: Lev=00\nT: Lev=00\nT: Lev=01\n", 2, 0},
        {"twelve",
         [] {
             std::string s;
             for (int i = 0; i < 12; ++i) s += "T:  Bus=0 Lev=00\n";
             return s;
         }(),
         12, 0},
        {"one HID interface", "I:* If#= 0 Cls=03(HID  )\nI:* If#= 0 Cls=08(stor.)\nI:  Cls=09(hub  )\n", 0, 1},
        {"no line end", "T: Lev=00", 1, 0},
    };
    for (const auto &r : rows) {
        UsbCounts c = usb_devices_counts(r.text.data(), r.text.size());
        EXPECT_EQ(c.ui4_root_hubs, r.hubs) << r.what;
        EXPECT_EQ(c.ui4_other_ifs, r.others) << r.what;
    }
    std::string prod = "      Product: " + std::string(50, 'Q') + "\n";
    // The blank and 38 letters make 39 characters, which leaves one byte for the terminator in a
    // field of 40.
    EXPECT_EQ(usb_storage_product(prod.data(), prod.size()), " " + std::string(38, 'Q'));
    EXPECT_EQ(usb_storage_product("      Product:Flash\n", 20), "Flash");
    // Five blanks in front instead of six: the indent is part of what is matched, so this line is
    // not a product line.
    EXPECT_EQ(usb_storage_product("     Product: no\n", 17), "");
}

TEST(DmParse, CorePatternDirectories) {
    // A core pattern is read by the kernel, where % starts a specifier and a leading | runs a
    // program, so a directory holding either cannot be put into one. Blanks, tabs and line ends
    // are refused too, and the path must be absolute.
    const struct {
        std::string dir;
        bool ok;
    } rows[] = {
        {"/mnt/usb/sda1", true},
        {"/dev/shm/tvmw-fm-x_y-1/mnt/usb/sdb", true},
        {"/mnt/usb/a%p", false},
        {"/mnt/usb/a b", false},
        {"/mnt/usb/a\tb", false},
        {"/mnt/usb/a\nb", false},
        {"|/bin/sh", false},
        {"mnt/usb/sda1", false},
        {"", false},
    };
    for (const auto &r : rows) EXPECT_EQ(core_dir_ok(r.dir), r.ok) << r.dir;
}

}  // namespace
}  // namespace tvmw::test
