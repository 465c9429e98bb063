// What the animation engine needs of the path library, and the tick
// interval store the animation driver owns.
#ifndef TVMW_WGL_WGL_ANIM_INTERNAL_H
#define TVMW_WGL_WGL_ANIM_INTERNAL_H

#include <cstdint>

#include "x_wgl_anim.h"

namespace tvmw::wgl {

// The steps of the first path with that id: true and its count and steps
// (owned by the library), false when no path has it.
bool anim_path_find(uint32_t ui4_id, uint16_t *pui2_count, const WGL_ANIM_TIMING_T **ppt_steps);

// Stores the tick interval new records take (validated by the caller).
void anim_set_tick_interval(uint32_t ui4_ms);

}  // namespace tvmw::wgl

#endif
