// The allocation counters. Hosts read them as plain 32-bit words; inside,
// they are atomics of the same size and layout, since records are made and
// freed on app threads and on "wm_thread" at once. This file must not see
// the words' C declarations (x_wgl.h), which name them int32_t.
#include <atomic>
#include <cstdint>

#include "u_common.h"
#include "wgl/wgl_records_counters.h"

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
              "a counter is read by hosts as a plain 32-bit word");

extern "C" {
TVMW_API std::atomic<int32_t> _i4_alloc_mem{0};
TVMW_API std::atomic<int32_t> _i4_alloc_app_info{0};
TVMW_API std::atomic<int32_t> _i4_alloc_branch{0};
TVMW_API std::atomic<int32_t> _i4_alloc_canvas{0};
TVMW_API std::atomic<int32_t> _i4_alloc_canvas_callback{0};
TVMW_API std::atomic<int32_t> _i4_alloc_widget{0};
TVMW_API std::atomic<int32_t> _i4_alloc_timer{0};
}

namespace tvmw::wgl {

namespace {
std::atomic<int32_t> *const g_counters[] = {&_i4_alloc_mem,    &_i4_alloc_app_info,        &_i4_alloc_branch,
                                            &_i4_alloc_canvas, &_i4_alloc_canvas_callback, &_i4_alloc_widget,
                                            &_i4_alloc_timer};
}  // namespace

void counter_add(int i4_which, int32_t i4_delta) { g_counters[i4_which]->fetch_add(i4_delta); }
int32_t counter_get(int i4_which) { return g_counters[i4_which]->load(); }

}  // namespace tvmw::wgl
