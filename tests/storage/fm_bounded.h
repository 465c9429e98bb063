// Bounded calls for the file manager's thread tests: a deadline for every
// call that might not come back, events that fire once, threads that run a
// client's calls in order, and the two faces of the advisory locks (the
// file manager's and the raw store's). A call that hangs is left behind:
// the tests that use these run each case in a fresh run of the program.
#ifndef TVMW_TESTS_STORAGE_FM_BOUNDED_H
#define TVMW_TESTS_STORAGE_FM_BOUNDED_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "x_fm.h"
#include "x_fs_raw.h"
#include "support/sanitizers.h"

namespace tvmw::test::fm_bounded {

// A call not back within this is taken as one that never comes back.
#if defined(TVMW_TEST_ASAN) || defined(TVMW_TEST_TSAN)
inline constexpr auto kLimit = std::chrono::seconds(40);
#else
inline constexpr auto kLimit = std::chrono::seconds(10);
#endif

// What a bounded call answers when it is not back in time.
inline constexpr int32_t kHung = 1000;

// Something that happens once, waited for with a deadline.
class Event {
public:
    void fire(int32_t rc = 0) {
        std::lock_guard<std::mutex> g(m_);
        rc_ = rc;
        fired_ = true;
        cv_.notify_all();
    }
    // The answer fired with, or kHung when it did not fire within limit.
    int32_t wait(std::chrono::milliseconds limit = kLimit) {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, limit, [this] { return fired_; }) ? rc_ : kHung;
    }
    bool fired() {
        std::lock_guard<std::mutex> g(m_);
        return fired_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool fired_ = false;
    int32_t rc_ = 0;
};

// Runs fn on a thread of its own; its answer, or kHung. A call that hangs is
// left behind (the fresh run ends with the case).
inline int32_t bounded(std::function<int32_t()> fn) {
    auto done = std::make_shared<Event>();
    std::thread([done, fn] { done->fire(fn()); }).detach();
    return done->wait();
}

// Polls (yielding) until pred holds; false when the deadline passed first.
inline bool until(const std::function<bool()> &pred) {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// A client's thread: runs the calls posted to it one after the other, each
// answering through an event of its own. A call that hangs keeps the
// thread (it is left behind with the case's run).
class Client {
public:
    Client() {
        std::thread([q = q_] {
            for (;;) {
                std::pair<std::function<int32_t()>, std::shared_ptr<Event>> job;
                {
                    std::unique_lock<std::mutex> g(q->m);
                    q->cv.wait(g, [&q] { return !q->jobs.empty(); });
                    job = std::move(q->jobs.front());
                    q->jobs.pop_front();
                }
                if (!job.first) return;
                job.second->fire(job.first());
            }
        }).detach();
    }
    ~Client() { (void)post(nullptr); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    // Queues fn; its answer fires the event answered.
    std::shared_ptr<Event> post(std::function<int32_t()> fn) {
        auto answered = std::make_shared<Event>();
        std::lock_guard<std::mutex> g(q_->m);
        q_->jobs.emplace_back(std::move(fn), answered);
        q_->cv.notify_all();
        return answered;
    }
    // Runs fn on the thread and waits for its answer (kHung past the limit).
    int32_t call(std::function<int32_t()> fn) { return post(std::move(fn))->wait(); }

private:
    struct Queue {
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::pair<std::function<int32_t()>, std::shared_ptr<Event>>> jobs;
    };
    std::shared_ptr<Queue> q_ = std::make_shared<Queue>();
};

// A handle of path opened for reading (a failure is noted, and the handle
// is NULL_HANDLE).
inline HANDLE_T open_read(const std::string &path) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK) << path;
    return h;
}

inline int32_t unmount_volume(const std::string &mp) { return x_fm_umount(NULL_HANDLE, mp.c_str()); }

// The end of a case: its handles closed, then its volume unmounted, each
// call answering 0 in time.
inline void close_and_unmount(const std::string &mp, std::initializer_list<HANDLE_T> handles) {
    for (HANDLE_T h : handles) EXPECT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK) << "closing " << h;
    EXPECT_EQ(bounded([mp] { return unmount_volume(mp); }), FMR_OK) << "unmounting " << mp;
}

// The lock calls of the cases below: the file manager's, or the raw store's
// (whose locks are the file manager's, through the client's own handle),
// each with its answers for a lock got, a handle freed or being closed, and
// a request refused rather than waiting for its own caller.
struct LockApi {
    const char *name;
    int32_t (*lock)(HANDLE_T h, uint32_t kind);
    int32_t (*unlock)(HANDLE_T h);
    int32_t ok;
    int32_t freed;
    int32_t closing;
    int32_t busy;
};
inline const LockApi kFmLock{"x_fm_lock",
                             [](HANDLE_T h, uint32_t kind) { return x_fm_lock(h, kind); },
                             [](HANDLE_T h) { return x_fm_unlock(h); },
                             FMR_OK,
                             FMR_HANDLE,
                             FMR_INVAL,
                             FMR_BUSY};
inline const LockApi kRawLock{
    "fs_raw lock",
    [](HANDLE_T h, uint32_t kind) { return kind == FM_LOCK_WRITE ? fs_raw_write_lock(h) : fs_raw_read_lock(h); },
    [](HANDLE_T h) { return fs_raw_unlock(h); },
    FS_RAWR_OK,
    FS_RAWR_ARG,
    FS_RAWR_ARG,
    FS_RAWR_FM};

// A request whose handle goes while it waits answers one of these.
inline bool answers_gone(const LockApi &api, int32_t rc) { return rc == api.freed || rc == api.closing; }

// Runs fn on a thread of its own and answers what it answers. One not back
// within kLimit is a failure naming what; release() then lets go of what the
// call waits for (a stopped driver goes on), so that it comes back and the
// test ends.
template <typename Fn, typename Release>
int32_t answers_or_release(const char *what, Fn fn, Release release) {
    auto call = std::async(std::launch::async, fn);
    if (call.wait_for(kLimit) != std::future_status::ready) {
        ADD_FAILURE() << what << " waits for another volume's stalled driver";
        release();
    }
    return call.get();
}

}  // namespace tvmw::test::fm_bounded

#endif
