// The set's own ABI, 32-bit ARM EABI hard-float, checked where it is real: in
// the armhf build. It shows that the record layout checks there are live: a
// 64-bit member after smaller ones lies where ARM EABI puts it, which is not
// where i386 (the other 32-bit build) puts the same fields.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "os/os_env.h"
#include "os/timer_lib.h"
#include "x_timer.h"

namespace {

#if defined(__arm__)

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// The same fields as i386 lays them out: 64-bit members aligned to 4.
typedef uint64_t I386U64 __attribute__((aligned(4)));
struct I386TdSlot {
    bool b_reserved;
    bool b_valid;
    I386U64 ui8_sec;
    uint16_t ui2_msec;
};

TEST(TargetAbi, TimeOfDaySlotHasTheSetsLayoutNotI386s) {
    using tvmw::os::timer::TdSlot;
    // Two flags, the 64-bit seconds at 8, the milliseconds at 16, 24 bytes.
    EXPECT_EQ(offsetof(TdSlot, ui8_sec), 8u);
    EXPECT_EQ(offsetof(TdSlot, ui2_msec), 16u);
    EXPECT_EQ(sizeof(TdSlot), 24u);
    EXPECT_EQ(offsetof(I386TdSlot, ui8_sec), 4u);
    EXPECT_EQ(sizeof(I386TdSlot), 16u);
    EXPECT_NE(offsetof(TdSlot, ui8_sec), offsetof(I386TdSlot, ui8_sec));
    EXPECT_NE(sizeof(TdSlot), sizeof(I386TdSlot));
}

TEST(TargetAbi, BasicTypesOfTheSet) {
    EXPECT_EQ(sizeof(void *), 4u);
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_EQ(alignof(long long), 8u);
    EXPECT_EQ(alignof(double), 8u);
    EXPECT_EQ(sizeof(long double), sizeof(double)) << "long double is double";
    EXPECT_EQ(LDBL_MANT_DIG, DBL_MANT_DIG);
    EXPECT_EQ(CHAR_MIN, 0) << "char is unsigned";
#if !defined(__ARM_PCS_VFP)
    ADD_FAILURE() << "not the hard-float calling convention";
#endif
}

// The slot's seconds keep all 64 bits through the tick thread's arithmetic.
TEST(TargetAbi, TimeOfDaySecondsKeepTheirHighWord) {
    uint16_t ui2_slot = 0xFFFF;
    ASSERT_EQ(os_reserve_sys_td(&ui2_slot), 0);
    ASSERT_EQ(os_set_sys_td(0x89ABCDEFu, 0x01234567u, 250, ui2_slot), 0);
    uint16_t ui2_ms = 0;
    EXPECT_EQ(os_get_sys_td(&ui2_ms, ui2_slot), 0x0123456789ABCDEFull);
    EXPECT_EQ(ui2_ms, 250);
    EXPECT_EQ(os_release_sys_td(ui2_slot), 0);
}

#else

TEST(TargetAbi, ArmEabiLayout) { GTEST_SKIP() << "the set's ARM EABI layout is checked in the armhf build"; }

#endif

}  // namespace
