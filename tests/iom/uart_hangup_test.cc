// test-labels: directfb threads
// Serial ports whose other end is gone: the readers wait instead of spinning.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "iom_env.h"
#include "platform/uart_standin.h"
#include "support/thread_stat.h"

namespace {

using namespace tvmw::test;
namespace pf = tvmw::platform;

int g_master[2] = {-1, -1};

class HangupEnv : public IomEnv {
public:
    void SetUp() override {
        for (uint32_t i = 0; i < 2; ++i) {
            int slave = -1;
            char name[128];
            ASSERT_EQ(openpty(&g_master[i], &slave, name, nullptr, nullptr), 0);
            close(slave);
            pf::uart_standin_set_path(i, name);
        }
        IomEnv::SetUp();
    }
};

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new HangupEnv);

// CPU time of the process's threads of that name, in clock ticks (-1: no
// thread of that name): the readers' own, not that of the tick thread and
// the rest of the process, which a sanitizer's instrumentation makes large
// on a busy machine.
long thread_cpu_ticks(const char *ps_name) {
    long ticks = -1;  // no such thread
    for (const std::string &stat : thread_stats(ps_name)) {
        // After the state (the 3rd field), utime and stime are the 14th and
        // 15th.
        unsigned long ut = 0, st = 0;
        if (std::sscanf(stat.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) == 2) {
            ticks = (ticks < 0 ? 0 : ticks) + static_cast<long>(ut + st);
        }
    }
    return ticks;
}

void nfy(void *, IOM_NFY_COND_T, uint32_t, uintptr_t) {}

TEST(UartHangup, ClosedOtherEndCostsLittleTime) {
    // The ports' other ends close for good: once per process.
    static bool b_ran = false;
    if (b_ran) GTEST_SKIP() << "the ports were hung up by the first run";
    b_ran = true;
    HANDLE_T h0 = NULL_HANDLE, h1 = NULL_HANDLE;
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IO_UART, 0, nullptr, nullptr, nullptr, nfy, &h0), IOMR_OK);
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IO_UART, 1, nullptr, nullptr, nullptr, nfy, &h1), IOMR_OK);
    uint32_t m = IOM_UART_OPERATION_MODE_FACTORY;
    ASSERT_EQ(x_iom_set(h1, IOM_SET_UART_OPERATION_MODE, &m, 4), IOMR_OK);
    close(g_master[0]);  // the console waits for its entry sequence
    close(g_master[1]);  // port 1 reads in factory mode
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long hz = sysconf(_SC_CLK_TCK);
    const long a0 = thread_cpu_ticks("uart_thread_0"), b0 = thread_cpu_ticks("uart_thread_1");
    ASSERT_GE(a0, 0);
    ASSERT_GE(b0, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A reader spinning on its dead port takes most of the second; one that
    // waits between tries, a few ticks at most.
    EXPECT_LT(thread_cpu_ticks("uart_thread_0") - a0, hz / 20) << "ticks of the console's reader in one second";
    EXPECT_LT(thread_cpu_ticks("uart_thread_1") - b0, hz / 20) << "ticks of port 1's reader in one second";
    EXPECT_EQ(x_iom_close(h0), IOMR_OK);
    EXPECT_EQ(x_iom_close(h1), IOMR_OK);
}

}  // namespace
