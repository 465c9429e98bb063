// Internals of the execution environments, shared with the application
// manager and the tests.
#ifndef TVMW_AEE_AEE_INTERNAL_H
#define TVMW_AEE_AEE_INTERNAL_H

#include <cstdint>

#include "x_aee.h"
#include "x_handle.h"

namespace tvmw::aee {

// The calling thread's environment (thread-private key 1), or nullptr.
AEE_T *current_aee();
HANDLE_T current_aee_handle();
// Ties h to the calling thread's environment; nothing outside one.
void tie_to_current(HANDLE_T h);
// Threads of the environment still running; -1 for a bad handle.
int32_t live_threads(HANDLE_T h_aee);

#ifdef TVMW_TEST_SEAMS
// Test seam (only in the static test library): called by x_app_start right
// after it made the application's environment, before the environment knows
// its queue. NULL for none.
void set_app_start_hook(void (*pf_hook)(HANDLE_T));
#endif

}  // namespace tvmw::aee

#endif  // TVMW_AEE_AEE_INTERNAL_H
