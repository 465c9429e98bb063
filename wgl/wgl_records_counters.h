// Access to the allocation counters for the framework's own files: index 0
// bytes of records, then apps, branches, canvases, canvas callbacks,
// widgets, timers.
#ifndef TVMW_WGL_WGL_RECORDS_COUNTERS_H
#define TVMW_WGL_WGL_RECORDS_COUNTERS_H

#include <cstdint>

namespace tvmw::wgl {
void counter_add(int i4_which, int32_t i4_delta);
int32_t counter_get(int i4_which);
}  // namespace tvmw::wgl

#endif
