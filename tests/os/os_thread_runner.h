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

// A thread of the OS layer has ended and its handle is gone: its handle
// reads invalid, or (a freed value handed out again at once may name
// another object by now) its name, unique among live threads, is free and
// the value names a record again. The name goes in the handle's free
// callback, after the record has left the handle and before the handle
// library lets the value go: a value that names no record is still going.
inline bool thread_gone(HANDLE_T h_thread, const char *ps_name) {
    if (x_handle_valid(h_thread) == FALSE) return true;
    if (tvmw::os::thread_name_holder(ps_name, nullptr) != tvmw::os::NameHolder::kNone) return false;
    HANDLE_TYPE_T e_type = 0;
    void *pv_obj = nullptr;
    return handle_get_type_obj(h_thread, &e_type, &pv_obj) != HR_OK || pv_obj != nullptr;
}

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
    // end waits for this (thread_gone). False when the limit passes first
    // (a hang).
    bool join_ended(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        if (!join(limit)) return false;
        while (started_ && !thread_gone(handle_, name_)) {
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
