// Test seams of the caption core (compiled only into the tests' library).
#ifndef TVMW_WGL_WIDGETS_CC_WGL_CC_INTERNAL_H
#define TVMW_WGL_WIDGETS_CC_WGL_CC_INTERNAL_H

#include <cstdint>

#include "wgl/widgets/cc/wgl_cc.h"

#ifdef TVMW_TEST_SEAMS
namespace tvmw::wgl::cc::seam {

// The pool: every surface freed and the pool forgotten, so that a test can
// make it again with another size, mode or flag.
void pool_reset();
// Replaces the 10 ms wait between creation attempts (nullptr: x_thread_delay).
void pool_set_delay(void (*pf_delay)(uint32_t ui4_ms));
// The next n surface creations fail.
void pool_fail_creates(long n);
// Surfaces the pool has created so far.
long pool_surfaces_created();
const WGL_CCCORE_SURF_ENTRY_T *pool_entries();
const WGL_CCCORE_SURF_SLOT_T *pool_slots();
int32_t pool_budget();
// Replaces the wait after each painted step of a smooth-scroll pass
// (nullptr: x_thread_delay).
void scroll_set_delay(void (*pf_delay)(uint32_t ui4_ms));

}  // namespace tvmw::wgl::cc::seam
#endif

#endif
