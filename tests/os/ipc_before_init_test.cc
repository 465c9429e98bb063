// test-program: own (the OS layer is never started)
// Message queues, timers and event groups before os_init: every call answers
// OSR_NOT_INIT (this program starts the driver layer but never the OS layer),
// and the tick only counts.
#include <gtest/gtest.h>

#include "handle_host.h"
#include "os/msgq_lib.h"
#include "os/os_internal.h"
#include "x_ev_group.h"
#include "x_msg_q.h"
#include "x_timer.h"

namespace {

// Brings up just enough for the tests below to call into an OS layer that was never started: the
// handle library, then the tick switched to manual, then the driver layer. gtest runs this once
// before the first test, and a failed ASSERT here keeps the tests from running. The tests share
// this one process, so none of them may start the OS layer.
class DriverOnly : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(handle_lib_init(0), 0);
        tvmw::os::drv_tick_set_manual(true);
        ASSERT_EQ(x_rtos_init(), OSR_OK);
    }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new DriverOnly);

// Gives x_timer_start a real function to point at; with the start refused, it has nothing to do.
void cb(HANDLE_T, void *) {}

TEST(BeforeOsInit, MessageQueuesAnswerNotInit) {
    HANDLE_T h = NULL_HANDLE;
    char buf[8] = "x";
    size_t size = sizeof buf;
    uint16_t idx = 0;
    uint16_t n = 0;
    uint32_t max = 0;
    // Checks the precondition first: if the flag were already set, the answers below would prove
    // nothing.
    EXPECT_EQ(b_msg_q_inited, FALSE);
    EXPECT_EQ(x_msg_q_create(&h, "q", 8, 1), OSR_NOT_INIT);
    EXPECT_EQ(x_msg_q_attach(&h, "q"), OSR_NOT_INIT);
    // No create has succeeded, so 1 names no queue, yet the answer expected is still OSR_NOT_INIT
    // rather than one about the handle.
    EXPECT_EQ(x_msg_q_delete(1), OSR_NOT_INIT);
    EXPECT_EQ(x_msg_q_send(1, buf, 1, 0), OSR_NOT_INIT);
    EXPECT_EQ(x_msg_q_send_to_front(1, buf, 1), OSR_NOT_INIT);
    EXPECT_EQ(msg_q_send_2_parts(1, buf, 1, buf, 1, 0), OSR_NOT_INIT);
    EXPECT_EQ(x_msg_q_receive(&idx, buf, &size, &h, 1, X_MSGQ_OPTION_NOWAIT), OSR_NOT_INIT);
    EXPECT_EQ(x_msg_q_receive_timeout(&idx, buf, &size, &h, 1, 10), OSR_NOT_INIT);
    EXPECT_EQ(x_msg_q_num_msgs(1, &n), OSR_NOT_INIT);
    EXPECT_EQ(x_msg_q_get_max_msg_size(1, &max), OSR_NOT_INIT);
    EXPECT_EQ(x_msg_q_health_check("q", TRUE), OSR_NOT_INIT);
    EXPECT_EQ(x_msg_q_health_check_start(), OSR_NOT_INIT);
    EXPECT_EQ(c_msg_q_create(&h, "q", 8, 1), OSR_NOT_INIT);
}

TEST(BeforeOsInit, TimersAnswerNotInitAndTheTickOnlyCounts) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(b_timer_inited, FALSE);
    EXPECT_EQ(x_timer_create(&h), OSR_NOT_INIT);
    EXPECT_EQ(x_timer_start(1, 10, TIMER_MODE_ONCE, cb, nullptr), OSR_NOT_INIT);
    EXPECT_EQ(x_timer_stop(1), OSR_NOT_INIT);
    EXPECT_EQ(x_timer_resume(1), OSR_NOT_INIT);
    EXPECT_EQ(x_timer_delete(1), OSR_NOT_INIT);
    EXPECT_EQ(os_timer_autofree(1, HT_OS_TIMER), OSR_NOT_INIT);
    // Compared relative to t0, so the starting count does not matter; at 0xFFFFFFFF the unsigned
    // sum wraps to 0.
    uint32_t t0 = x_os_get_sys_tick();
    // The exact step of one relies on the manual tick chosen in SetUp; a tick running by itself
    // could add more between the two reads.
    x_os_drv_tick();
    EXPECT_EQ(x_os_get_sys_tick(), t0 + 1);
}

TEST(BeforeOsInit, EventGroupsAnswerNotInit) {
    HANDLE_T h = NULL_HANDLE;
    EV_GRP_EVENT_T ev = 0;
    uint8_t n = 0;
    // Left unfilled, since a refused x_ev_group_get_info is judged by its return code alone.
    char name[EV_GRP_NAME_BUF_SIZE];
    char first[EV_GRP_THREAD_NAME_SIZE];
    EXPECT_EQ(b_event_group_inited, FALSE);
    EXPECT_EQ(x_ev_group_create(&h, "g", 0), OSR_NOT_INIT);
    EXPECT_EQ(x_ev_group_attach(&h, "g"), OSR_NOT_INIT);
    EXPECT_EQ(x_ev_group_delete(1), OSR_NOT_INIT);
    EXPECT_EQ(x_ev_group_set_event(1, 1, EV_GRP_OPERATION_OR), OSR_NOT_INIT);
    EXPECT_EQ(x_ev_group_wait_event(1, 1, &ev, EV_GRP_OPERATION_WAIT_ANY), OSR_NOT_INIT);
    EXPECT_EQ(x_ev_group_wait_event_timeout(1, 1, &ev, EV_GRP_OPERATION_WAIT_ANY, 5), OSR_NOT_INIT);
    EXPECT_EQ(x_ev_group_get_info(1, &ev, &n, name, first), OSR_NOT_INIT);
}

}  // namespace
