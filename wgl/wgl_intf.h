// Sizes of the interface registries (0 widgets, 1 contents, 2 borders).
#ifndef TVMW_WGL_WGL_INTF_H
#define TVMW_WGL_WGL_INTF_H

#include <cstdint>

namespace tvmw::wgl {
uint32_t intf_capacity(int kind);
uint32_t intf_count(int kind);
#ifdef TVMW_TEST_SEAMS
// Empties the registries (test builds only: widgets keep pointers into them).
void intf_reset();
#endif
}  // namespace tvmw::wgl

#endif
