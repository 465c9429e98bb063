// test-labels: threads
// Jump-buffer checks: the thread that fills a buffer's handle slot is the
// only one that may jump through it; every other case stops the set.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/os/ipc_test_support.h"
#include "x_handle.h"
#include "x_sema.h"
#include "x_thread.h"

namespace {

using tvmw::test::OsThread;
using tvmw::test::wait_until;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

TEST(ValJmp, TheFillingThreadMayJump) {
    HANDLE_T slot = NULL_HANDLE;
    HANDLE_T self = NULL_HANDLE;
    int32_t set = 0, jump = 0;
    {
        OsThread t([&] {
            x_thread_self(&self);
            set = x_val_set_jmp(&slot);
            jump = x_val_long_jmp(&slot, 1, 2);  // further arguments are ignored
        });
    }
    EXPECT_EQ(set, 1);
    EXPECT_EQ(jump, 1);
    EXPECT_NE(slot, NULL_HANDLE);
    EXPECT_EQ(slot, self);
}

// Each case runs in a forked child (which makes no thread: under qemu-user
// a forked child cannot).
void set_null_slot() { x_val_set_jmp(nullptr); }
void jump_null_slot() { x_val_long_jmp(nullptr); }
void set_outside_os_threads() {
    HANDLE_T slot = NULL_HANDLE;
    x_val_set_jmp(&slot);
}
void jump_through_an_invalid_handle() {
    HANDLE_T slot = NULL_HANDLE;  // checked before the caller is
    x_val_long_jmp(&slot);
}
void jump_outside_os_threads() {
    HANDLE_T sema = NULL_HANDLE;
    x_sema_create(&sema, SEMA_TYPE_BINARY, 1);
    HANDLE_T slot = sema;  // valid, but no thread's
    x_val_long_jmp(&slot);
}

struct FatalCase {
    const char *name;
    void (*pf_run)();
    const char *code;
};

class ValJmpFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(ValJmpFatal, StopsTheSet) {
    EXPECT_EXIT(GetParam().pf_run(), testing::ExitedWithCode(86), std::string("code ") + GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValJmpFatal,
                         ::testing::Values(FatalCase{"set_null_slot", set_null_slot, "0x01010000"},
                                           FatalCase{"jump_null_slot", jump_null_slot, "0x01010000"},
                                           FatalCase{"set_outside_os_threads", set_outside_os_threads, "0x01020003"},
                                           FatalCase{"jump_through_an_invalid_handle", jump_through_an_invalid_handle,
                                                     "0x01060001"},
                                           FatalCase{"jump_outside_os_threads", jump_outside_os_threads, "0x01020003"}),
                         [](const ::testing::TestParamInfo<FatalCase> &p) { return std::string(p.param.name); });

// One thread fills the slot and stays; another jumps through it. The death
// test forks from the jumping thread, so the child is that thread.
TEST(ValJmpFatalAcrossThreads, JumpFromAnotherThreadStopsTheSet) {
    static HANDLE_T s_slot = NULL_HANDLE;
    static std::atomic<bool> s_filled{false};
    static HANDLE_T s_hold = NULL_HANDLE;
    s_filled = false;
    ASSERT_EQ(x_sema_create(&s_hold, SEMA_TYPE_BINARY, 0), OSR_OK);
    {
        OsThread filler([] {
            x_val_set_jmp(&s_slot);
            s_filled = true;
            x_sema_lock(s_hold, X_SEMA_OPTION_WAIT);  // its handle stays valid meanwhile
        });
        ASSERT_TRUE(wait_until([] { return s_filled.load(); }));
        {
            OsThread jumper(
                [] { EXPECT_EXIT(x_val_long_jmp(&s_slot), testing::ExitedWithCode(86), "code 0x01060002"); });
        }
        x_sema_unlock(s_hold);
    }
    EXPECT_EQ(x_sema_delete(s_hold), OSR_OK);
}

}  // namespace
