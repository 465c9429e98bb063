// test-labels: threads
// test-program: dm (the device manager started on made-up disks)
// Bad input at the device manager's queries: filters with no pairs, NULL
// pair arrays, NULL keys, a capacity of zero, and handles
// of another type.
#include "storage/dm_env.h"
#include "x_sema.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kBadDmEnv = ::testing::AddGlobalTestEnvironment(new DmEnv);

void bad_dm_nfy(uint32_t, DM_NFY_DEV_INFO_T *, void *) {}

TEST(DmBadInput, FiltersKeysCapacitiesAndForeignHandles) {
    DM_DEV_ENTRY_T devs[2];
    uint32_t n = 2;
    DM_NFY_FILTER_T none = {nullptr, 0};
    int32_t rc = x_dm_get_devices(&none, devs, &n);
    EXPECT_TRUE(rc == DMR_OK || rc == DMR_INV_ARG) << rc;
    DM_NFY_FILTER_T null_pairs = {nullptr, 3};
    n = 2;
    EXPECT_EQ(x_dm_get_devices(&null_pairs, devs, &n), DMR_INV_ARG);
    DM_DEV_FILTER_T pair = {0, 0};
    DM_NFY_FILTER_T huge = {&pair, 0xFFFFFFFFu};
    n = 2;
    (void)x_dm_get_devices(&huge, devs, &n);  // any answer: the count cannot be checked, only survived
    EXPECT_LE(n, 2u);
    DM_NFY_FILTER_T one = {&pair, 1};
    n = 0;
    rc = x_dm_get_devices(&one, devs, &n);
    EXPECT_TRUE(rc == DMR_OK || rc == DMR_INV_ARG) << rc;
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_dm_get_device(nullptr, &h), DMR_INV_ARG);
    DM_DEV_KEY_T key = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(x_dm_get_device(&key, nullptr), DMR_INV_ARG);
    EXPECT_NE(x_dm_get_device(&key, &h), DMR_OK);
    EXPECT_EQ(x_dm_reg_nfy_fct(0, bad_dm_nfy, &null_pairs, nullptr, &h), DMR_INV_ARG);
    HANDLE_T sema = NULL_HANDLE;
    ASSERT_EQ(x_sema_create(&sema, SEMA_TYPE_BINARY, 1), 0);
    DM_DEVICE_INFO_T info;
    EXPECT_EQ(x_dm_get_device_info(sema, &info), DMR_INV_HANDLE);
    EXPECT_EQ(x_dm_unreg_nfy_fct(sema), DMR_INV_HANDLE);
    EXPECT_EQ(x_sema_delete(sema), 0);
    uint8_t port = 0;
    const std::string long_path = "/devices/" + std::string(8192, 'u') + "/usb";
    EXPECT_NE(dm_get_changed_usb_port(long_path.c_str(), &port), DMR_OK);
    EXPECT_NE(dm_get_changed_usb_port("/devices/usb3/3-1", nullptr), DMR_OK);
}

}  // namespace
}  // namespace tvmw::test
