// A client thread of the OS layer that tries to take a thread name the
// library uses, as a host's thread may: a library thread's successor must
// never have to wait for such a name.
#ifndef TVMW_TESTS_SUPPORT_NAME_SQUATTER_H
#define TVMW_TESTS_SUPPORT_NAME_SQUATTER_H

#include <atomic>
#include <chrono>
#include <thread>

#include "x_handle.h"
#include "x_thread.h"

namespace tvmw::test {

class NameSquatter {
public:
    NameSquatter() = default;
    NameSquatter(const NameSquatter &) = delete;
    NameSquatter &operator=(const NameSquatter &) = delete;
    // Lets the thread go (if it took the name) and waits up to 5 s for its end.
    ~NameSquatter() {
        release_.store(true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (h_ != NULL_HANDLE && x_handle_valid(h_) != FALSE && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Tries the name again and again during the window: true once a thread
    // of the client's holds it (it keeps it until this goes).
    bool take(const char *ps_name, std::chrono::milliseconds window) {
        const auto end = std::chrono::steady_clock::now() + window;
        NameSquatter *self = this;
        do {
            if (x_thread_create(&h_, ps_name, 8192, 128, hold, sizeof self, &self) == OSR_OK) return true;
            h_ = NULL_HANDLE;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // The thread's handle once it took the name.
    HANDLE_T handle() const { return h_; }

private:
    static void hold(void *pv_arg) {
        NameSquatter *self = *static_cast<NameSquatter **>(pv_arg);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!self->release_.load() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    HANDLE_T h_ = NULL_HANDLE;
    std::atomic<bool> release_{false};
};

}  // namespace tvmw::test

#endif
