// The widget families' core syncs (the caption, teletext and subtitle cores
// share one), each case run by a family's program through the test kit's
// pause, resume and sync of its core.
#ifndef TVMW_TESTS_WGL_WIDGETS_KIT_CORE_SYNC_H
#define TVMW_TESTS_WGL_WIDGETS_KIT_CORE_SYNC_H

#include <gtest/gtest.h>

#include "handle_host.h"
#include "x_sema.h"
#include "x_wgl.h"

namespace tvmw::test {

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
        handle_lib_set_reuse_at_once(0);
        EXPECT_EQ(i4_gave_up, WGLR_OS_FAILED);
        ASSERT_EQ(f.pf_resume(), 0);
        ASSERT_EQ(i4_made, OSR_OK);
        EXPECT_EQ(f.pf_sync(10000), 0);  // behind the one that gave up: the thread has passed it
        EXPECT_EQ(x_sema_lock(h_app, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK) << "the core released the app's semaphore";
        EXPECT_EQ(x_sema_delete(h_app), OSR_OK);
    }
}

}  // namespace tvmw::test

#endif
