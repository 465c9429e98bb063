// The widget families' core syncs (the caption, teletext and subtitle cores
// share one), each case run by a family's program through the test kit's
// pause, resume and sync of its core.
#ifndef TVMW_TESTS_WGL_WIDGETS_KIT_CORE_SYNC_H
#define TVMW_TESTS_WGL_WIDGETS_KIT_CORE_SYNC_H

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "handle_host.h"
#include "support/handle_reuse.h"
#include "x_sema.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_frame.h"

namespace tvmw::test {

// A frame, a widget of another type than the families' with a small
// instance, made under h_parent in the app's thread (app.run); NULL_HANDLE
// when refused. Its types are registered here (again, harmlessly).
template <class App>
HANDLE_T make_frame(App &app, HANDLE_T h_parent) {
    (void)x_wgl_bdr_null_init();
    (void)x_wgl_frame_init(3);
    const GL_RECT_T r{0, 0, 100, 100};
    HANDLE_T h = NULL_HANDLE;
    int32_t made = -99;
    app.run([&] {
        made = x_wgl_create_widget(h_parent, WGL_WIDGET_TYPE_FRAME, WGL_CONTENT_TYPE_FRAME, WGL_BORDER_TYPE_NULL, &r,
                                   nullptr, 255, 0, nullptr, &h);
    });
    EXPECT_EQ(made, WGLR_OK);
    return made == WGLR_OK ? h : NULL_HANDLE;
}

struct CoreFences {
    int32_t (*pf_pause)(void);
    int32_t (*pf_resume)(void);
    int32_t (*pf_sync)(uint32_t ui4_ms);
};

// A sync gives up while the core thread is held, on a host that hands a
// freed handle value out again at once: the app's binary semaphore made
// next takes the value the sync's semaphore had. The thread, let go, reaches
// the sync that gave up and must release nothing of the app's; the sync
// after it is answered as ever.
inline void given_up_sync_releases_no_semaphore_of_another(const CoreFences &f) {
    constexpr uint32_t kGiveUpMs = 1;  // the thread is held: the waiter always gives up
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(f.pf_pause(), 0);
        handle_lib_set_reuse_at_once(1);
        const int32_t i4_gave_up = f.pf_sync(kGiveUpMs);
        HANDLE_T h_app = NULL_HANDLE;
        const int32_t i4_made = x_sema_create(&h_app, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK);
        tvmw::test::back_to_the_runs_handle_mode();
        EXPECT_EQ(i4_gave_up, WGLR_OS_FAILED);
        ASSERT_EQ(f.pf_resume(), 0);
        ASSERT_EQ(i4_made, OSR_OK);
        EXPECT_EQ(f.pf_sync(10000), 0);  // behind the one that gave up: the thread has passed it
        EXPECT_EQ(x_sema_lock(h_app, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK) << "the core released the app's semaphore";
        EXPECT_EQ(x_sema_delete(h_app), OSR_OK);
    }
}

// A late unlock of a semaphore deleted before (a sync that gave up
// elsewhere makes one) on a host that hands the freed value out again at
// once, to a sync waiting meanwhile while the core thread is held: no
// answer. The sync waits on, and answers 0 once the thread is let go.
inline void late_unlock_of_its_handle_value_is_no_answer(const CoreFences &f) {
    using namespace std::chrono;
    ASSERT_EQ(f.pf_pause(), 0);
    handle_lib_set_reuse_at_once(1);
    HANDLE_T h_stale = NULL_HANDLE;  // its value is the sync's semaphore's next
    const int32_t i4_made = x_sema_create(&h_stale, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK);
    const int32_t i4_deleted = x_sema_delete(h_stale);
    std::packaged_task<int32_t()> call([&f] { return f.pf_sync(10000); });
    std::future<int32_t> answer = call.get_future();
    std::thread waiter(std::move(call));
    // The sync's semaphore, made locked, has taken the value.
    bool b_taken = false;
    for (const auto end = steady_clock::now() + seconds(10); !b_taken && steady_clock::now() < end;) {
        b_taken = x_sema_lock(h_stale, X_SEMA_OPTION_NOWAIT) == OSR_WOULD_BLOCK;
        if (!b_taken) std::this_thread::sleep_for(milliseconds(1));
    }
    tvmw::test::back_to_the_runs_handle_mode();
    (void)x_sema_unlock(h_stale);  // the late unlock
    // Held, the thread answers nothing: an answer now came from the unlock.
    const bool b_early = answer.wait_for(milliseconds(200)) == std::future_status::ready;
    EXPECT_EQ(f.pf_resume(), 0);
    const bool b_done = answer.wait_for(seconds(20)) == std::future_status::ready;
    if (b_done) {
        waiter.join();
    } else {
        waiter.detach();  // a hang fails the test; the program goes on
    }
    EXPECT_EQ(i4_made, OSR_OK);
    EXPECT_EQ(i4_deleted, OSR_OK);
    ASSERT_TRUE(b_taken) << "the sync's semaphore did not take the freed value";
    EXPECT_FALSE(b_early) << "the sync answered while the core was held";
    ASSERT_TRUE(b_done) << "the sync did not return";
    EXPECT_EQ(answer.get(), 0);
}

}  // namespace tvmw::test

#endif
