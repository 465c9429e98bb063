// test-program: own (forks children that go on without exec)
// A child made by fork() calls the library while a thread of the parent held
// one of its locks at the fork (inside the critical section, in the middle
// of a debug statement's write, holding a library mutex): each call in the
// child answers, as it does beside it in the control row with no such
// thread; exec at once keeps working. Each child runs under a deadline and
// is killed if it does not end.
#include <fcntl.h>
#include <sys/syscall.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_env.h"
#include "support/fresh_process.h"
#include "support/loop_count.h"
#include "support/thread_stat.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_sema.h"
#include "x_thread.h"
#include "support/sanitizers.h"

#if defined(TVMW_TEST_TSAN)
// The children of some rows start a thread, which ThreadSanitizer refuses
// by default in a child of a process with threads (it dies): here its own
// state is the forking thread's alone, and the rows keep their meaning.
extern "C" const char *__tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace {

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::CliEnv);

constexpr auto kChildDeadline = std::chrono::seconds(10);
// Under qemu-user a child forked from a process with threads cannot start a
// thread of its own (the emulator stops on an assertion of its own): the
// rows that do run natively and under the sanitizers.
constexpr bool kEmulated = sizeof(TVMW_TEST_RUNNER) > 1;
constexpr int kChildHung = -1;

enum class Parent { kNothing, kInCrit, kPrinting, kHoldsMutex, kForkerInCrit };
enum class Call { kDbgStmt, kCritStart, kCritNested, kSemaCreate, kThreadCreate, kMutexLock, kExec };

struct ForkRow {
    const char *name;
    Parent parent;  // what a parent thread is doing at the fork
    Call call;      // what the child calls
};
const ForkRow kForkRows[] = {
    {"dbg_stmt", Parent::kNothing, Call::kDbgStmt},
    {"dbg_stmt_while_a_parent_thread_prints", Parent::kPrinting, Call::kDbgStmt},
    {"crit_start", Parent::kNothing, Call::kCritStart},
    {"crit_start_while_a_parent_thread_is_in_it", Parent::kInCrit, Call::kCritStart},
    // The section the forking thread held stays its own in the child.
    {"crit_start_when_the_forking_thread_is_in_it", Parent::kForkerInCrit, Call::kCritNested},
    {"sema_create", Parent::kNothing, Call::kSemaCreate},
    {"sema_create_while_a_parent_thread_is_in_crit", Parent::kInCrit, Call::kSemaCreate},
    {"thread_create", Parent::kNothing, Call::kThreadCreate},
    {"thread_create_while_a_parent_thread_is_in_crit", Parent::kInCrit, Call::kThreadCreate},
    {"mutex_lock", Parent::kNothing, Call::kMutexLock},
    {"mutex_lock_while_a_parent_thread_holds_it", Parent::kHoldsMutex, Call::kMutexLock},
    {"exec", Parent::kNothing, Call::kExec},
    {"exec_while_a_parent_thread_is_in_crit", Parent::kInCrit, Call::kExec},
};
void PrintTo(const ForkRow &r, std::ostream *os) { *os << r.name; }

HANDLE_T g_fork_mutex = NULL_HANDLE;  // the library mutex of the mutex rows
std::atomic<bool> g_child_thread_ran{false};

void child_thread_main(void *) { g_child_thread_ran.store(true); }

// The call in the child: 0 when it answered as it should.
int child_call(Call c) {
    switch (c) {
    case Call::kDbgStmt: {
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) return 10;
        return x_dbg_stmt("from the child\n") == DBGR_OK ? 0 : 11;
    }
    case Call::kCritStart: {
        const int32_t level = x_os_drv_crit_start();
        x_os_drv_crit_end(level);
        return level == 1 ? 0 : 12;
    }
    case Call::kCritNested: {
        const int32_t level = x_os_drv_crit_start();
        x_os_drv_crit_end(level);
        return level == 2 ? 0 : 21;
    }
    case Call::kSemaCreate: {
        HANDLE_T h = NULL_HANDLE;
        if (x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) return 13;
        return x_sema_delete(h) == OSR_OK ? 0 : 14;
    }
    case Call::kThreadCreate: {
        HANDLE_T h = NULL_HANDLE;
        if (x_thread_create(&h, "forked", 16384, 128, child_thread_main, 0, nullptr) != OSR_OK) return 15;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!g_child_thread_ran.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        return g_child_thread_ran.load() ? 0 : 16;
    }
    case Call::kMutexLock:
        if (x_sema_lock(g_fork_mutex, X_SEMA_OPTION_WAIT) != OSR_OK) return 17;
        return x_sema_unlock(g_fork_mutex) == OSR_OK ? 0 : 18;
    case Call::kExec: execl("/bin/true", "true", static_cast<char *>(nullptr)); return 19;
    }
    return 20;
}

// Forks; the child makes the call and ends with its answer. The child's exit
// status, or kChildHung when it was still running at the deadline.
int fork_and_call(Call c) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(child_call(c));
    if (pid < 0) return -2;
    int status = 0;
    if (!tvmw::test::ended_by(pid, kChildDeadline, &status)) return kChildHung;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A parent thread that holds a lock until let go.
class Holder {
public:
    explicit Holder(Parent p) : parent_(p) {}
    ~Holder() { let_go(); }
    // Starts the thread and answers once it holds its lock.
    bool start() {
        switch (parent_) {
        case Parent::kNothing: return true;
        case Parent::kForkerInCrit: forker_level_ = x_os_drv_crit_start(); return forker_level_ == 1;
        case Parent::kInCrit:
        case Parent::kHoldsMutex:
            thread_ = std::thread([this] {
                int32_t level = 0;
                if (parent_ == Parent::kInCrit) {
                    level = x_os_drv_crit_start();
                } else if (x_sema_lock(g_fork_mutex, X_SEMA_OPTION_WAIT) != OSR_OK) {
                    return;
                }
                holding_.store(true);
                while (!release_.load()) std::this_thread::yield();
                if (parent_ == Parent::kInCrit) {
                    x_os_drv_crit_end(level);
                } else {
                    (void)x_sema_unlock(g_fork_mutex);  // its own
                }
            });
            for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                 !holding_.load() && std::chrono::steady_clock::now() < end;) {
                std::this_thread::yield();
            }
            return holding_.load();
        case Parent::kPrinting: return start_printer();
        }
        return false;
    }
    void let_go() {
        release_.store(true);
        if (forker_level_ != 0) x_os_drv_crit_end(forker_level_);
        forker_level_ = 0;
        if (parent_ == Parent::kPrinting && saved_out_ >= 0) {
            (void)dup2(saved_out_, STDOUT_FILENO);
            close(saved_out_);
            saved_out_ = -1;
            // The printer's write ends once the pipe has room.
            (void)fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
            char buf[4096];
            while (!printed_.load()) {
                if (read(pipe_[0], buf, sizeof buf) <= 0) std::this_thread::yield();
            }
            close(pipe_[0]);
            close(pipe_[1]);
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    // Standard output becomes a full pipe: the printer's statement waits in
    // its write, holding the debug output's locks.
    bool start_printer() {
        if (pipe(pipe_) != 0) return false;
        (void)fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
        const char fill[4096] = {};
        while (write(pipe_[1], fill, sizeof fill) > 0) {}
        (void)fcntl(pipe_[1], F_SETFL, 0);
        std::fflush(nullptr);
        saved_out_ = dup(STDOUT_FILENO);
        if (saved_out_ < 0 || dup2(pipe_[1], STDOUT_FILENO) < 0) return false;
        auto tid = std::make_shared<std::atomic<pid_t>>(0);
        thread_ = std::thread([this, tid] {
            tid->store(static_cast<pid_t>(syscall(SYS_gettid)));
            (void)x_dbg_stmt("from a parent thread\n");
            printed_.store(true);
        });
        while (tid->load() == 0) std::this_thread::yield();
        return tvmw::test::sleeps_in(tid->load(), "pipe_write");
    }

    Parent parent_;
    std::thread thread_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> release_{false};
    std::atomic<bool> printed_{false};
    int pipe_[2] = {-1, -1};
    int saved_out_ = -1;
    int32_t forker_level_ = 0;
};

class ForkChild : public ::testing::TestWithParam<ForkRow> {
protected:
    static void SetUpTestSuite() {
        if (g_fork_mutex == NULL_HANDLE) {
            ASSERT_EQ(x_sema_create(&g_fork_mutex, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK), OSR_OK);
        }
    }
};

TEST_P(ForkChild, TheChildsCallAnswers) {
    const ForkRow &r = GetParam();
    if (kEmulated && r.call == Call::kThreadCreate) GTEST_SKIP() << "a thread in a forked child, under an emulator";
    const int rounds = tvmw::test::loop_count(3);
    int answered = 0, hung = 0, other = 0;
    for (int i = 0; i < rounds; ++i) {
        Holder holder(r.parent);
        const bool held = holder.start();
        const int status = held ? fork_and_call(r.call) : -3;
        holder.let_go();
        ASSERT_TRUE(held) << "the parent thread never took its lock";
        if (status == 0) {
            ++answered;
        } else if (status == kChildHung) {
            ++hung;
        } else {
            ++other;
            ADD_FAILURE() << "the child answered " << status;
        }
    }
    EXPECT_EQ(answered, rounds) << hung << " children hung, " << other << " answered wrong";
}

INSTANTIATE_TEST_SUITE_P(Rows, ForkChild, ::testing::ValuesIn(kForkRows),
                         [](const ::testing::TestParamInfo<ForkRow> &i) { return std::string(i.param.name); });

// Every kind of thread at work in the parent (printing, in and out of the
// critical section, making and using semaphores, message queues and
// threads, allocating) while it forks again and again: each child makes
// each of those calls, and none waits for good.
int busy_child() {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) return 30;
    for (Call c : {Call::kDbgStmt, Call::kCritStart, Call::kSemaCreate, Call::kThreadCreate}) {
        const int r = child_call(c);
        if (r != 0) return r;
    }
    HANDLE_T q = NULL_HANDLE;
    if (x_msg_q_create(&q, "forkq", 8, 4) != OSR_OK) return 32;
    const uint64_t v = 1;
    if (x_msg_q_send(q, &v, sizeof v, 0) != OSR_OK || x_msg_q_delete(q) != OSR_OK) return 33;
    void *p = x_mem_alloc(100);
    if (p == nullptr) return 34;
    x_mem_free(p);
    return 0;
}

void busy_work(int kind, const std::atomic<bool> &stop) {
    static std::atomic<int> serial{0};
    while (!stop.load()) {
        switch (kind) {
        case 0: (void)x_dbg_stmt("busy parent\n"); break;
        case 1: x_os_drv_crit_end(x_os_drv_crit_start()); break;
        case 2: {
            HANDLE_T h = NULL_HANDLE;
            if (x_sema_create(&h, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) break;
            (void)x_sema_lock(h, X_SEMA_OPTION_WAIT);
            (void)x_sema_unlock(h);
            (void)x_sema_delete(h);
            break;
        }
        case 3: {
            HANDLE_T q = NULL_HANDLE;
            const std::string name = "bq" + std::to_string(serial.fetch_add(1) % 1000);
            if (x_msg_q_create(&q, name.c_str(), 8, 4) != OSR_OK) break;
            const uint64_t v = 2;
            (void)x_msg_q_send(q, &v, sizeof v, 0);
            (void)x_msg_q_delete(q);
            break;
        }
        case 4: {
            HANDLE_T h = NULL_HANDLE;
            (void)x_thread_create(&h, "busy", 16384, 128, child_thread_main, 0, nullptr);
            break;
        }
        default: x_mem_free(x_mem_alloc(64)); break;
        }
    }
}

TEST(ForkChildBusy, EveryCallAnswersWithEveryKindOfThreadRunning) {
#if defined(TVMW_TEST_ASAN) || defined(TVMW_TEST_TSAN)
    // The sanitizer's own allocator keeps the locks its threads held at the
    // fork: a child's new thread can wait on them for good, whatever the
    // library does.
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork";
#endif
    if (kEmulated) GTEST_SKIP() << "threads in forked children, under an emulator";
    std::fflush(nullptr);
    const int saved_out = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    ASSERT_TRUE(saved_out >= 0 && null_fd >= 0 && dup2(null_fd, STDOUT_FILENO) >= 0);
    close(null_fd);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int kind = 0; kind < 6; ++kind) workers.emplace_back([kind, &stop] { busy_work(kind, stop); });
    const int rounds = tvmw::test::loop_count(40);
    int answered = 0, hung = 0;
    std::string wrong;
    for (int i = 0; i < rounds; ++i) {
        const pid_t pid = fork();
        if (pid == 0) _exit(busy_child());
        int status = 0;
        if (pid < 0 || !tvmw::test::ended_by(pid, kChildDeadline, &status)) {
            ++hung;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++answered;
        } else {
            wrong += " " + std::to_string(status);
        }
    }
    stop.store(true);
    for (std::thread &t : workers) t.join();
    std::fflush(nullptr);
    (void)dup2(saved_out, STDOUT_FILENO);
    close(saved_out);
    EXPECT_EQ(answered, rounds) << hung << " children hung; other answers:" << wrong;
}

}  // namespace
