// Test seams of the ticker: what a test waits on to know that a tick
// thread has done its round and waits again, without sleeping.
#ifndef TVMW_WGL_WIDGETS_TKTP_WGL_TKTP_INTERNAL_H
#define TVMW_WGL_WIDGETS_TKTP_WGL_TKTP_INTERNAL_H

#include <cstdint>

#include "u_common.h"

namespace tvmw::wgl::tktp {

// Rounds of all tick threads so far: one per tick handled, counted after
// the tick and before the thread waits again.
uint32_t rounds();
// Tick threads alive now.
uint32_t threads();
// The semaphore a ticker's thread waits on; NULL_HANDLE without a thread.
HANDLE_T sema_of(HANDLE_T h_widget);
// A ticker's tick thread; NULL_HANDLE without one.
HANDLE_T thread_of(HANDLE_T h_widget);

}  // namespace tvmw::wgl::tktp

#endif
