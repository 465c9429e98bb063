// test-labels: threads
// test-program: own (starts the OS layer itself, case by case)
// Start-up of the OS layer. Each case needs a process of its own (x_rtos_init
// and os_init are once per process), so each runs in a child that exits 0
// when every check held and prints the first one that did not.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <gtest/gtest.h>

#include "handle_host.h"
#include "os/mem_lib.h"
#include "os/os_internal.h"
#include "x_mem.h"
#include "x_os.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

#define CHILD_CHECK(cond)                                                           \
    do {                                                                            \
        if (!(cond)) {                                                              \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond); \
            std::fflush(stderr);                                                    \
            _exit(1);                                                               \
        }                                                                           \
    } while (0)

// Children are forked (the parent never starts the OS layer itself), which
// also works under qemu-user where re-executing the program does not.
class OsInit : public ::testing::Test {};

void run_child(void (*pf_body)()) {
    pf_body();
    _exit(0);
}

#define IN_CHILD(fn) EXPECT_EXIT(run_child(fn), testing::ExitedWithCode(0), "")

void FamiliesAnswerNotInitBeforeOsInitBody() {
    handle_lib_init(0);
    CHILD_CHECK(x_mem_alloc(8) == nullptr);  // no default allocator yet
    HANDLE_T h;
    CHILD_CHECK(x_sema_create(&h, SEMA_TYPE_BINARY, 1) == OSR_NOT_INIT);
    CHILD_CHECK(x_sema_lock(1, X_SEMA_OPTION_WAIT) == OSR_NOT_INIT);
    CHILD_CHECK(x_thread_create(
                    &h, "t", 4096, 10, [](void *) {}, 0, nullptr) == OSR_NOT_INIT);
    CHILD_CHECK(x_thread_self(&h) == OSR_NOT_INIT);
    x_thread_suspend();  // does nothing
    char area[256];
    CHILD_CHECK(x_mem_part_create(&h, "p", area, sizeof area, 0) == OSR_NOT_INIT);
    CHILD_CHECK(x_mem_part_attach(&h, "p") == OSR_NOT_INIT);
    CHILD_CHECK(x_mem_part_delete(1) == OSR_NOT_INIT);
    CHILD_CHECK(x_timer_create(&h) == OSR_NOT_INIT);
    CHILD_CHECK(x_os_drv_reg_isr(1, nullptr, nullptr) == OSR_NOT_INIT);
    tvmw::os::drv_tick_set_manual(true);
    CHILD_CHECK(x_rtos_init() == OSR_OK);
    CHILD_CHECK(x_sema_create(&h, SEMA_TYPE_BINARY, 1) == OSR_NOT_INIT);
    void *p = x_mem_alloc(8);
    CHILD_CHECK(p != nullptr);
    x_mem_free(p);
}

TEST_F(OsInit, FamiliesAnswerNotInitBeforeOsInit) { IN_CHILD(FamiliesAnswerNotInitBeforeOsInitBody); }

void NormalStartAndRepeatsBody() {
    handle_lib_init(0);
    tvmw::os::drv_tick_set_manual(true);
    CHILD_CHECK(x_rtos_init() == OSR_OK);
    CHILD_CHECK(x_rtos_init() == OSR_OK);
    CHILD_CHECK(os_init(nullptr, 0) == OSR_INV_ARG);
    CHILD_CHECK(os_init(nullptr, 1) == OSR_OK);
    CHILD_CHECK(os_init(nullptr, 1) == OSR_EXIST);
    CHILD_CHECK(b_thread_inited == TRUE);
    // The standard allocator stays the default one.
    CHILD_CHECK(h_def_part_hdl == NULL_HANDLE);
    void *p = x_mem_alloc(64);
    CHILD_CHECK(p != nullptr && tvmw::os::mem::part_of_ptr(p) == nullptr);
    x_mem_free(p);
    HANDLE_T h;
    CHILD_CHECK(x_sema_create(&h, SEMA_TYPE_MUTEX, 1) == OSR_OK);
    CHILD_CHECK(x_sema_delete(h) == OSR_OK);
}

TEST_F(OsInit, NormalStartAndRepeats) { IN_CHILD(NormalStartAndRepeatsBody); }

// A host's test asks for manual time through the environment: the tick thread
// runs, but the tick moves only when the test drives it.
void ManualTickFromTheEnvironmentBody() {
    CHILD_CHECK(setenv("TVMW_MANUAL_TICK", "1", 1) == 0);
    handle_lib_init(0);
    CHILD_CHECK(x_rtos_init() == OSR_OK);
    CHILD_CHECK(os_init(nullptr, 1) == OSR_OK);
    uint32_t t0 = x_os_get_sys_tick();
    usleep(20u * 1000u * x_os_drv_get_tick_period());  // twenty periods the thread would have ticked
    CHILD_CHECK(x_os_get_sys_tick() == t0);
    x_os_drv_tick();
    CHILD_CHECK(x_os_get_sys_tick() == t0 + 1);
}

TEST_F(OsInit, ManualTickFromTheEnvironment) { IN_CHILD(ManualTickFromTheEnvironmentBody); }

void AutofreeTableOfTheOsGroupBody() {
    handle_lib_init(0);
    tvmw::os::drv_tick_set_manual(true);
    CHILD_CHECK(x_rtos_init() == OSR_OK);
    CHILD_CHECK(os_init(nullptr, 1) == OSR_OK);
    // What an execution environment leaves behind is freed through the
    // table: semaphores and timers go, a thread's entry does nothing.
    HANDLE_T sema, mutex, count, timer;
    CHILD_CHECK(x_sema_create(&sema, SEMA_TYPE_BINARY, 0) == OSR_OK);
    CHILD_CHECK(x_sema_create(&mutex, SEMA_TYPE_MUTEX, 1) == OSR_OK);
    CHILD_CHECK(x_sema_create(&count, SEMA_TYPE_COUNTING, 3) == OSR_OK);
    CHILD_CHECK(x_timer_create(&timer) == OSR_OK);
    for (HANDLE_T h : {sema, mutex, count, timer}) {
        CHILD_CHECK(handle_autofree(h) == OSR_OK);
        CHILD_CHECK(!x_handle_valid(h));
    }
    char area[512];
    HANDLE_T part;
    CHILD_CHECK(x_mem_part_create(&part, "af_part", area, sizeof area, 0) == OSR_OK);
    CHILD_CHECK(handle_autofree(part) == OSR_OK);
    CHILD_CHECK(x_handle_valid(part));  // partitions have no entry
}

TEST_F(OsInit, AutofreeTableOfTheOsGroup) { IN_CHILD(AutofreeTableOfTheOsGroupBody); }

void AddressAfterRtosInitFailsAndARetryWorksBody() {
    handle_lib_init(0);
    tvmw::os::drv_tick_set_manual(true);
    CHILD_CHECK(x_rtos_init() == OSR_OK);
    static char area[64 * 1024];
    CHILD_CHECK(os_init(area, sizeof area) == OSR_NO_MEM);
    HANDLE_T h;
    CHILD_CHECK(x_sema_create(&h, SEMA_TYPE_BINARY, 1) == OSR_NOT_INIT);
    CHILD_CHECK(x_mem_part_create(&h, "p", area, 1024, 0) == OSR_NOT_INIT);
    CHILD_CHECK(h_def_part_hdl == NULL_HANDLE);
    CHILD_CHECK(os_init(nullptr, 1) == OSR_OK);
    CHILD_CHECK(x_sema_create(&h, SEMA_TYPE_BINARY, 1) == OSR_OK);
    // The area is free again for a partition of the host's.
    CHILD_CHECK(x_mem_part_create(&h, "host_part", area, sizeof area, 0) == OSR_OK);
}

TEST_F(OsInit, AddressAfterRtosInitFailsAndARetryWorks) { IN_CHILD(AddressAfterRtosInitFailsAndARetryWorksBody); }

void DefaultPartitionFromAnAreaBeforeRtosInitBody() {
    handle_lib_init(0);
    static char small[64];
    CHILD_CHECK(os_init(small, sizeof small) == OSR_NO_MEM);
    static char area[256 * 1024];
    CHILD_CHECK(os_init(area, sizeof area) == OSR_OK);
    CHILD_CHECK(h_def_part_hdl != NULL_HANDLE);
    char *p = static_cast<char *>(x_mem_alloc(40));
    CHILD_CHECK(p > area && p < area + sizeof area);
    CHILD_CHECK(reinterpret_cast<uintptr_t>(p) % 8 == 0);
    HANDLE_T h;
    CHILD_CHECK(x_mem_part_attach(&h, "default mem part") == OSR_OK && h == h_def_part_hdl);
    CHILD_CHECK(x_mem_part_delete(h_def_part_hdl) == OSR_INV_HANDLE);
    CHILD_CHECK(x_mem_part_alloc(NULL_HANDLE, 8) != nullptr);
    // x_rtos_init keeps the default partition as the allocator.
    tvmw::os::drv_tick_set_manual(true);
    CHILD_CHECK(x_rtos_init() == OSR_OK);
    char *q = static_cast<char *>(x_mem_alloc(40));
    CHILD_CHECK(q > area && q < area + sizeof area);
    x_mem_free(q);
    x_mem_free(p);
    CHILD_CHECK(x_sema_create(&h, SEMA_TYPE_COUNTING, 1) == OSR_OK);
    CHILD_CHECK(x_sema_delete(h) == OSR_OK);
}

TEST_F(OsInit, DefaultPartitionFromAnAreaBeforeRtosInit) { IN_CHILD(DefaultPartitionFromAnAreaBeforeRtosInitBody); }

}  // namespace
