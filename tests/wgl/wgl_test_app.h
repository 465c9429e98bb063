// A thread of the OS layer registered as an app for a test, running what it
// is given one function at a time; unregistered (its widgets destroyed) when
// it goes.
#ifndef TVMW_TESTS_WGL_WGL_TEST_APP_H
#define TVMW_TESTS_WGL_WGL_TEST_APP_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

#include "os/os_env.h"
#include "support/handle_reuse.h"
#include "x_handle.h"
#include "x_thread.h"
#include "x_wgl.h"

namespace tvmw::test {

// Runs test code on a separate OS-layer thread, so that widget calls come from the thread that
// registered the app. The constructor starts the thread and registers on it through run(), which
// hands over one function and blocks until entry() has finished it. The caller and the thread
// share task_, stop_ and exited_ under mu_, and the one condition variable signals both ways. A
// task must not call run() itself, because it would wait for the thread it occupies.
class WglTestApp {
public:
    explicit WglTestApp(WGL_APP_NFY_FCT_T pf_nfy) {
        static std::atomic<unsigned> serial{0};
        std::snprintf(name_, sizeof name_, "tapp%u", serial.fetch_add(1));
        WglTestApp *self = this;
        EXPECT_EQ(x_thread_create(&h_thread_, name_, 32768, 128, entry, sizeof self, &self), OSR_OK);
        int32_t r = -99;
        run([&] { r = x_wgl_register(pf_nfy, &h_app); });
        EXPECT_EQ(r, WGLR_OK);
    }
    ~WglTestApp() {
        if (h_app != NULL_HANDLE) {
            run([] { (void)x_wgl_destroy_app_widget(); });  // the tests count what is left
            EXPECT_EQ(unregister(), WGLR_OK);
        }
        {
            std::unique_lock<std::mutex> lk(mu_);
            stop_ = true;
            cv_.notify_all();
            EXPECT_TRUE(cv_.wait_for(lk, std::chrono::seconds(10), [&] { return exited_; }));
        }
        // exited_ is set while the thread still holds mu_, so the wait goes on until the thread is
        // gone; otherwise the mutex could be destroyed before its last unlock.
        EXPECT_TRUE(wait_until([&] { return thread_gone(h_thread_, name_); }));
    }
    WglTestApp(const WglTestApp &) = delete;
    WglTestApp &operator=(const WglTestApp &) = delete;
    void run(const std::function<void()> &fn) {
        std::unique_lock<std::mutex> lk(mu_);
        // Only the address is kept; it stays valid because run() does not return until the thread
        // has reset task_.
        task_ = &fn;
        cv_.notify_all();
        ASSERT_TRUE(cv_.wait_for(lk, std::chrono::seconds(30), [&] { return task_ == nullptr; })) << "app hung";
    }
    // Unregisters now, widgets and all (the destructor then only ends the thread).
    int32_t unregister() {
        const int32_t r = x_wgl_unregister(h_app);
        // The null handle makes the destructor skip both the widget destruction and a second
        // unregistration.
        h_app = NULL_HANDLE;
        return r;
    }
    HANDLE_T h_app = NULL_HANDLE;

private:
    static void entry(void *pv) {
        WglTestApp *self = *static_cast<WglTestApp **>(pv);
        std::unique_lock<std::mutex> lk(self->mu_);
        for (;;) {
            self->cv_.wait(lk, [&] { return self->task_ != nullptr || self->stop_; });
            // stop_ ends the loop only when no task is pending, so a task already handed over is
            // still run.
            if (self->task_ == nullptr) break;
            const std::function<void()> *fn = self->task_;
            lk.unlock();
            (*fn)();
            lk.lock();
            self->task_ = nullptr;
            self->cv_.notify_all();
        }
        self->exited_ = true;
        self->cv_.notify_all();
    }
    HANDLE_T h_thread_ = NULL_HANDLE;
    char name_[THREAD_NAME_LEN + 1] = {};
    std::mutex mu_;
    std::condition_variable cv_;
    const std::function<void()> *task_ = nullptr;
    bool stop_ = false;
    bool exited_ = false;
};

}  // namespace tvmw::test

#endif
