// The test widget type's frame: a border created by type and a content
// placed inside it, used the way the library's widget types use them.
#ifndef TVMW_TESTKIT_WGL_TESTKIT_FRAME_H
#define TVMW_TESTKIT_WGL_TESTKIT_FRAME_H

#include <cstdint>

#include "x_wgl_util.h"

namespace tvmw::testkit {

// A frame for a widget being created (null when the type registers none of
// the two, or without memory).
void *frame_create(const WGL_CREATE_INFO_T *pt_info);
void frame_destroy(void *pv_frame);
// Handles the messages a framed widget type handles (paint, size, commands);
// true when it did, with its answer in *pi4_ret.
bool frame_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2, int32_t *pi4_ret);

}  // namespace tvmw::testkit

#endif
