// What the animation engine needs of the path library, and the tick
// interval store the animation driver owns.
#ifndef TVMW_WGL_WGL_ANIM_INTERNAL_H
#define TVMW_WGL_WGL_ANIM_INTERNAL_H

#include <cstdint>

#include "x_wgl_anim.h"

namespace tvmw::wgl {

// Copies the steps of the first path with that id, under the library's lock:
// their count, 0 when no path has it, -1 when they do not fit ui4_room.
int32_t anim_path_copy(uint32_t ui4_id, WGL_ANIM_TIMING_T *pt_dst, uint32_t ui4_room);

// Stores the tick interval new records take (validated by the caller).
void anim_set_tick_interval(uint32_t ui4_ms);

}  // namespace tvmw::wgl

#endif
