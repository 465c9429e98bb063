// Test seam of the font handle manager: present in the test builds only
// (TVMW_TEST_SEAMS), never in libtvmw.so.
#ifndef TVMW_WGL_WGL_FONT_SEAM_H
#define TVMW_WGL_WGL_FONT_SEAM_H

#include <cstdint>

namespace tvmw::wgl {

// The next n takes of the manager's semaphore fail (as the OS layer's
// x_sema_lock would with a bad handle).
void font_fail_locks(uint32_t n);

}  // namespace tvmw::wgl

#endif
