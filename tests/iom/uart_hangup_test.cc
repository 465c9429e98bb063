// test-labels: directfb threads
// Serial ports whose other end is gone: the readers wait instead of spinning.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "iom_env.h"
#include "platform/uart_standin.h"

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

double cpu_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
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
    const double t0 = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = cpu_seconds() - t0;
    EXPECT_LT(used, 0.05) << "CPU seconds in one second with both ports hung up";
    EXPECT_EQ(x_iom_close(h0), IOMR_OK);
    EXPECT_EQ(x_iom_close(h1), IOMR_OK);
}

}  // namespace
