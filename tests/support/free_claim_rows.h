// Rows for a public call that checks a handle and then frees it by its
// value (a close, a delete, a free), on a handle library that hands a freed
// value out again at once:
//  - two such calls on one handle on two threads, one held just past its
//    check, with other frees of objects of their own in flight: exactly one
//    answers done, and the next object made on the value stays;
//  - the next owner of the value frees its own object at the moment the
//    first free has let its value go and has not yet returned: it is done;
//  - another route frees the handle while the checked free is past its
//    check: the next object made on the value stays.
// Needs a program linked with the test seams (os/os_seams.h).
#ifndef TVMW_TESTS_SUPPORT_FREE_CLAIM_ROWS_H
#define TVMW_TESTS_SUPPORT_FREE_CLAIM_ROWS_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/os_seams.h"
#include "support/handle_reuse.h"
#include "x_handle.h"

namespace tvmw::test {

// One kind of object: how it is made and freed, the free's answer of done,
// and how many handles a making takes before the object's own. make
// answers NULL_HANDLE when it could not.
struct FreeKind {
    const char *ps_name;
    std::function<HANDLE_T()> make;
    std::function<int32_t(HANDLE_T)> free;
    int32_t i4_done;
    int i_before = 0;
};

// The frees of the threads that asked for it wait just past their claim
// until released (at most 10 s each); a function given to at_claim_end runs
// once on the calling thread, between its free and the claim's end.
class HeldFrees {
public:
    HeldFrees() {
        os::seam::set_hook(os::seam::Hook::kFreeClaimTaken, held);
        os::seam::set_hook(os::seam::Hook::kFreeClaimEnd, at_end);
    }
    ~HeldFrees() {
        release();
        for (std::thread &t : threads_) t.join();
        os::seam::set_hook(os::seam::Hook::kFreeClaimTaken, nullptr);
        os::seam::set_hook(os::seam::Hook::kFreeClaimEnd, nullptr);
        std::lock_guard<std::mutex> g(state().mu);
        state().n_held = 0;
        state().b_go = false;
    }
    HeldFrees(const HeldFrees &) = delete;
    HeldFrees &operator=(const HeldFrees &) = delete;

    // fn runs on a thread of its own whose claimed frees are held.
    void start(std::function<void()> fn) {
        threads_.emplace_back([fn] {
            tl_b_hold() = true;
            fn();
        });
    }
    // Whether n frees are held by now (within 10 s).
    bool wait_held(int n) {
        std::unique_lock<std::mutex> lk(state().mu);
        return state().cv.wait_for(lk, std::chrono::seconds(10), [&] { return state().n_held >= n; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(state().mu);
            state().b_go = true;
        }
        state().cv.notify_all();
    }
    void join() {
        release();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
    }
    static void at_claim_end(std::function<void()> fn) { tl_at_end() = std::move(fn); }

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        int n_held = 0;
        bool b_go = false;
    };
    static State &state() {
        static State s;
        return s;
    }
    static bool &tl_b_hold() {
        static thread_local bool b = false;
        return b;
    }
    static std::function<void()> &tl_at_end() {
        static thread_local std::function<void()> fn;
        return fn;
    }
    static void held() {
        if (!tl_b_hold()) return;
        tl_b_hold() = false;  // a free inside this one goes on
        std::unique_lock<std::mutex> lk(state().mu);
        ++state().n_held;
        state().cv.notify_all();
        state().cv.wait_for(lk, std::chrono::seconds(10), [] { return state().b_go; });
    }
    static void at_end() {
        std::function<void()> fn = std::move(tl_at_end());
        tl_at_end() = nullptr;
        if (fn) fn();
    }
    std::vector<std::thread> threads_;
};

// Two frees of one handle, n_others frees of other objects in flight.
inline void two_frees_of_one_value(const FreeKind &k, int n_others) {
    SCOPED_TRACE(std::string(k.ps_name) + ", " + std::to_string(n_others) + " other frees in flight");
    const HandleMode reuse(true);
    std::vector<HANDLE_T> others;
    for (int i = 0; i < n_others; ++i) others.push_back(k.make());
    const HANDLE_T h = k.make();
    ASSERT_NE(h, NULL_HANDLE);
    std::vector<int32_t> r_others(others.size(), -99);
    int32_t r_held = -99, r_main = -99;
    HANDLE_T h_next = NULL_HANDLE;
    {
        HeldFrees frees;
        for (size_t i = 0; i < others.size(); ++i) frees.start([&, i] { r_others[i] = k.free(others[i]); });
        EXPECT_TRUE(frees.wait_held(n_others)) << "the other frees were not held";
        frees.start([&] { r_held = k.free(h); });
        if (frees.wait_held(n_others + 1)) {
            r_main = k.free(h);
            h_next = k.make();  // takes h's value if h went
        } else {
            ADD_FAILURE() << "the free was not held past its check";
        }
        frees.join();
    }
    for (size_t i = 0; i < others.size(); ++i) EXPECT_EQ(r_others[i], k.i4_done) << "other free " << i;
    EXPECT_EQ((r_main == k.i4_done ? 1 : 0) + (r_held == k.i4_done ? 1 : 0), 1)
        << "main " << r_main << ", held " << r_held;
    if (h_next != NULL_HANDLE) {
        EXPECT_EQ(k.free(h_next), k.i4_done) << "the next object went with the other free";
    }
}

// The value's next owner frees its object between the first free and the
// end of its claim. Again, up to kValueAttempts times, when another thread
// of the library took the value first.
inline void next_owner_frees_at_once(const FreeKind &k) {
    SCOPED_TRACE(k.ps_name);
    const HandleMode reuse(true);
    for (int attempt = 0; attempt < kValueAttempts; ++attempt) {
        const HANDLE_T h = k.make();
        ASSERT_NE(h, NULL_HANDLE);
        HANDLE_T h_next = NULL_HANDLE;
        int32_t r_next = -99;
        int32_t r_first = -99;
        {
            HeldFrees frees;  // none held: only the function at the claim's end
            HeldFrees::at_claim_end([&] {
                if (k.i_before > 0) (void)next_handle_after(h, k.i_before);
                h_next = k.make();
                if (h_next == h) r_next = k.free(h_next);
            });
            r_first = k.free(h);
            HeldFrees::at_claim_end(nullptr);
        }
        EXPECT_EQ(r_first, k.i4_done);
        ASSERT_NE(h_next, NULL_HANDLE) << "no next object";
        if (h_next != h) {
            (void)k.free(h_next);
            continue;
        }
        EXPECT_EQ(r_next, k.i4_done) << "the next owner's free was refused";
        return;
    }
    ADD_FAILURE() << "the value was never free for the next object";
}

// A free by another route (the host's x_handle_free, as an owner's
// shutdown does) of the handle that a checked free holds past its check:
// one of the two frees is done, the other answers as for a handle that is
// gone or being freed, and the next object made on the value stays.
inline void another_route_frees_meanwhile(const FreeKind &k) {
    SCOPED_TRACE(k.ps_name);
    const HandleMode reuse(true);
    const HANDLE_T h = k.make();
    ASSERT_NE(h, NULL_HANDLE);
    int32_t r_held = -99, r_other = -99;
    HANDLE_T h_next = NULL_HANDLE;
    {
        HeldFrees frees;
        frees.start([&] { r_held = k.free(h); });
        if (frees.wait_held(1)) {
            r_other = x_handle_free(h);
            if (k.i_before > 0) (void)next_handle_after(h, k.i_before);
            h_next = k.make();  // takes h's value if h went
        } else {
            ADD_FAILURE() << "the free was not held past its check";
        }
        frees.join();
    }
    EXPECT_EQ((r_other == HR_OK ? 1 : 0) + (r_held == k.i4_done ? 1 : 0), 1)
        << "held " << r_held << ", other route " << r_other;
    if (h_next != NULL_HANDLE) {
        EXPECT_EQ(k.free(h_next), k.i4_done) << "the next object went with the held free";
    }
}

}  // namespace tvmw::test

#endif
