// test-labels: threads
// Objects of the OS layer whose library frees their handle by its value
// once it has marked them for it (a delete, a thread's end, a lock's
// destroy): a host's own x_handle_free of that value on another thread, in
// between, is refused, so that the library's free never reaches an object
// that took the value meanwhile (a handle library that hands a freed value
// out again at once).
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "os/os_env.h"
#include "os/os_seams.h"
#include "support/handle_reuse.h"
#include "x_ev_group.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_rwl.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

namespace seam = tvmw::os::seam;
using tvmw::test::wait_until;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// A host's own object, known by a handle of a type of its own: its free
// callback counts the frees that reached it.
constexpr HANDLE_TYPE_T kHostType = 0x7F00;
std::atomic<int> g_host_frees{0};

int32_t host_free(HANDLE_T, HANDLE_TYPE_T, void *, void *, uint8_t) {
    ++g_host_frees;
    return 1;
}

// The crossing: while the library's free of the target stands in its window
// (on the thread named by g_deleter), another thread frees the target's
// value as a host would and makes an object of its own at once, on the
// value if the free went through.
std::atomic<HANDLE_T> g_target{NULL_HANDLE};
std::atomic<pthread_t> g_deleter{};
std::atomic<bool> g_armed{false};
std::atomic<int32_t> g_host_free_answer{1};
std::atomic<HANDLE_T> g_host_obj{NULL_HANDLE};
std::atomic<bool> g_crossed{false};

void cross() {
    if (!pthread_equal(pthread_self(), g_deleter.load()) || !g_armed.exchange(false)) return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    const HANDLE_T h = g_target.load();
    std::thread([h, done] {
        g_host_free_answer = x_handle_free(h);
        HANDLE_T mine = NULL_HANDLE;
        if (handle_alloc(kHostType, &g_host_frees, nullptr, host_free, &mine) == HR_OK) g_host_obj = mine;
        done->set_value();
    }).detach();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the crossing thread hung";
    g_crossed = true;
}

struct Kind {
    const char *name;
    // Makes the object; answers its handle (NULL_HANDLE on failure).
    std::function<HANDLE_T()> make;
    // Frees it through the library with g_deleter set to the thread whose
    // free is crossed, and answers the library's result.
    std::function<int32_t(HANDLE_T)> free;
    int32_t i4_done;
};

void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

// Each its own memory for partitions.
alignas(64) char g_area[4096];

int32_t free_here(HANDLE_T h, int32_t (*pf)(HANDLE_T)) {
    g_deleter = pthread_self();
    g_armed = true;
    return pf(h);
}

// A thread that ends once the test lets it; its end frees its handle on
// the thread itself, which names itself the deleter first.
std::atomic<bool> g_thread_go{false};
void thread_main(void *) {
    g_deleter = pthread_self();
    EXPECT_TRUE(wait_until([] { return g_thread_go.load(); }));
}

// A timer deleted from its own callback: its handle goes when the callback
// returns, on the ticking thread.
void timer_self_delete(HANDLE_T h, void *) { EXPECT_EQ(x_timer_delete(h), OSR_OK); }

// The handle a create call made (every create here answers 0 for done), or
// NULL_HANDLE.
HANDLE_T made(const std::function<int32_t(HANDLE_T *)> &create) {
    HANDLE_T h = NULL_HANDLE;
    return create(&h) == OSR_OK ? h : NULL_HANDLE;
}

const Kind kKinds[] = {
    {"semaphore", [] { return made([](HANDLE_T *ph) { return x_sema_create(ph, SEMA_TYPE_BINARY, 1); }); },
     [](HANDLE_T h) { return free_here(h, x_sema_delete); }, OSR_OK},
    {"timer", [] { return made(x_timer_create); }, [](HANDLE_T h) { return free_here(h, x_timer_delete); }, OSR_OK},
    {"timer_deleted_in_its_callback",
     [] {
         return made([](HANDLE_T *ph) {
             const int32_t r = x_timer_create(ph);
             return r != OSR_OK
                        ? r
                        : x_timer_start(*ph, x_os_get_sys_tick_period(), TIMER_MODE_ONCE, timer_self_delete, nullptr);
         });
     },
     [](HANDLE_T) {
         g_deleter = pthread_self();
         g_armed = true;
         x_os_drv_tick();
         x_os_drv_tick();
         return static_cast<int32_t>(OSR_OK);
     },
     OSR_OK},
    {"message_queue", [] { return made([](HANDLE_T *ph) { return x_msg_q_create(ph, "rf_q", 8, 4); }); },
     [](HANDLE_T h) { return free_here(h, x_msg_q_delete); }, OSR_OK},
    {"event_group", [] { return made([](HANDLE_T *ph) { return x_ev_group_create(ph, "rf_grp", 0); }); },
     [](HANDLE_T h) { return free_here(h, x_ev_group_delete); }, OSR_OK},
    {"read_write_lock", [] { return made(x_rwl_create_lock); },
     [](HANDLE_T h) { return free_here(h, x_rwl_delete_lock); }, RWLR_OK},
    {"memory_partition",
     [] { return made([](HANDLE_T *ph) { return x_mem_part_create(ph, "rf_part", g_area, sizeof g_area, 0); }); },
     [](HANDLE_T h) { return free_here(h, x_mem_part_delete); }, OSR_OK},
    {"thread",
     [] {
         g_thread_go = false;
         g_deleter = pthread_t{};
         return made(
             [](HANDLE_T *ph) { return x_thread_create(ph, "rf_thread", 16384, 100, thread_main, 0, nullptr); });
     },
     [](HANDLE_T) {
         EXPECT_TRUE(wait_until([] { return !pthread_equal(g_deleter.load(), pthread_t{}); }));
         g_armed = true;
         g_thread_go = true;
         EXPECT_TRUE(wait_until([] { return g_crossed.load(); }));
         return static_cast<int32_t>(OSR_OK);
     },
     OSR_OK},
};

class RecordFree : public ::testing::TestWithParam<Kind> {};

TEST_P(RecordFree, AHostsFreeOfTheValueInTheWindowIsRefusedAndItsNextObjectStays) {
    const Kind &k = GetParam();
    const tvmw::test::HandleMode reuse(true);
    const HANDLE_T h = k.make();
    ASSERT_NE(h, NULL_HANDLE);
    g_target = h;
    g_host_frees = 0;
    g_host_obj = NULL_HANDLE;
    g_host_free_answer = 1;
    g_crossed = false;
    seam::set_hook(seam::Hook::kRecordFree, cross);
    const int32_t r = k.free(h);
    // The library's own free ends after the crossing; a thread's on the
    // thread itself.
    EXPECT_TRUE(wait_until([&] { return g_crossed.load() && (g_host_frees.load() > 0 || !x_handle_valid(h)); }));
    seam::set_hook(seam::Hook::kRecordFree, nullptr);
    g_armed = false;
    EXPECT_TRUE(g_crossed.load()) << "the library's free was never in its window";
    EXPECT_EQ(r, k.i4_done);
    EXPECT_NE(g_host_free_answer.load(), HR_OK) << "the host freed a handle the library was freeing";
    const HANDLE_T mine = g_host_obj.load();
    ASSERT_NE(mine, NULL_HANDLE);
    EXPECT_EQ(g_host_frees.load(), 0) << "the library's free reached the host's object on the value";
    EXPECT_TRUE(x_handle_valid(mine));
    if (g_host_frees.load() == 0) {
        EXPECT_EQ(x_handle_free(mine), HR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordFree, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind> &p) { return std::string(p.param.name); });

}  // namespace
