// Runs a function on a new thread of the OS layer (only such threads may wait
// in message-queue receives and event-group waits); for tests and benchmarks.
#ifndef TVMW_TESTS_OS_OS_THREAD_RUNNER_H
#define TVMW_TESTS_OS_OS_THREAD_RUNNER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "os/os_internal.h"
#include "x_handle.h"
#include "x_thread.h"

namespace tvmw::test {

class OsThreadRunner {
public:
    explicit OsThreadRunner(std::function<void()> fn, uint8_t ui1_pri = 128) : fn_(std::move(fn)) {
        static std::atomic<unsigned> serial{0};
        std::snprintf(name_, sizeof name_, "ostr%u", serial.fetch_add(1));
        OsThreadRunner *self = this;
        started_ = x_thread_create(&handle_, name_, 8192, ui1_pri, entry, sizeof self, &self) == OSR_OK;
        if (!started_) done_ = true;
    }
    OsThreadRunner(const OsThreadRunner &) = delete;
    OsThreadRunner &operator=(const OsThreadRunner &) = delete;

    bool started() const { return started_; }
    const char *name() const { return name_; }
    // True once the function has returned; false when the limit passes first.
    bool join(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return done_; });
    }
    // As join, and then until the thread has ended: its handle is freed only
    // after the function returned, so a test that counts live handles at its
    // end waits for this. False when the limit passes first (a hang). Its
    // handle reads invalid then, or (a host's library may have handed the
    // value to another object at once) its name is free.
    bool join_ended(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        if (!join(limit)) return false;
        while (started_ && x_handle_valid(handle_) != FALSE &&
               tvmw::os::thread_name_holder(name_, nullptr) != tvmw::os::NameHolder::kNone) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    static void entry(void *pv_arg) {
        OsThreadRunner *self = *static_cast<OsThreadRunner **>(pv_arg);
        self->fn_();
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->done_ = true;
        self->cv_.notify_all();
    }

    std::function<void()> fn_;
    HANDLE_T handle_ = NULL_HANDLE;
    char name_[THREAD_NAME_LEN + 1] = {};
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

}  // namespace tvmw::test

#endif  // TVMW_TESTS_OS_OS_THREAD_RUNNER_H
