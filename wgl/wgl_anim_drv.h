// What the paint pass and "wm_thread" need of the animation driver.
#ifndef TVMW_WGL_WGL_ANIM_DRV_H
#define TVMW_WGL_WGL_ANIM_DRV_H

#include <cstdint>

#include "wgl/wgl_records.h"

namespace tvmw::wgl {

// Enlarges r to the bounding rectangle of r and every finished-animation
// region of the canvas that overlaps it (a leaf lock inside; any lock held).
void anim_widen_by_finished(const Canvas *pt_canvas, GL_RECT_T *pt_rect);

// Ends a widget's animations later: from the widget's free callback or a
// handler in "wm_thread", which hold locks the animation list lock ranks
// before. "wm_thread" drains the list once it holds no lock, after each
// message it serves (off "wm_thread" a message is sent for it). The end names
// the widget by its handle and serial: a widget made on its value
// meanwhile keeps its own animations.
void anim_defer_end(HANDLE_T h_widget, uint32_t ui4_serial);
void anim_drain_deferred();

// Test seams: passes of "wm_anim", and the tick records still outstanding.
uint32_t anim_pass_count();
uint32_t anim_outstanding_records();

}  // namespace tvmw::wgl

#endif
