// How the paint pass composes widgets through the effect surfaces: which
// widgets need it, and the copy of an effect surface onto the target.
#ifndef TVMW_WGL_WGL_PAINT_COMPOSE_H
#define TVMW_WGL_WGL_PAINT_COMPOSE_H

#include <cstdint>

#include "wgl/wgl_records.h"

namespace tvmw::wgl {

// Locked: the status of the widget's own animation record (zeroed sizes at
// -2 when it has none).
WGL_ANIM_STATUS_T paint_anim_status(const Widget *w);

// Locked: the widget's animation composes it with its subtree: the flag set
// and an alpha, size or marker step running, on a canvas with an effect surface.
bool paint_composes_subtree(const Canvas *c, const Widget *w);

// The animation scales the widget: a size step running, or size values set.
bool paint_scales(const WGL_ANIM_STATUS_T &st);

// Composes r of the effect surface onto the target with the widget's alpha,
// stretched first to the animated size when st scales it (straight onto the
// target when b_opaque). Graphics calls only: no lock needed beyond the pass's.
void paint_compose(const Canvas *c, HANDLE_T h_target, const GL_RECT_T &r, uint8_t ui1_alpha,
                   const WGL_ANIM_STATUS_T &st, bool b_opaque);

// The compressed-compose copy: the front surface into the current compressed
// surface, its view shown, the front into the other, and the current toggled.
void paint_compressed_copy(Canvas *c);

}  // namespace tvmw::wgl

#endif
