// Helpers of the widget tree shared by its files. "Locked" helpers expect
// the widget lock held.
#ifndef TVMW_WGL_WGL_TREE_H
#define TVMW_WGL_WGL_TREE_H

#include "wgl/wgl_mgr.h"

namespace tvmw::wgl {

// Calls a widget procedure as a callout (no framework lock held; the
// hierarchy lock allowed for messages 256, 269 and the paint-kind query).
int32_t call_proc(HANDLE_T h_widget, WGL_WIDGET_PROC_T pf_proc, uint32_t ui4_msg, void *pv_p1, void *pv_p2,
                  bool b_hierarchy_ok = false);

// Locked: the widget's rectangle in canvas coordinates (saturating).
GL_RECT_T abs_rect(const Widget *w);
// Locked: the widget and all its ancestors have the visible bit.
bool shown(const Widget *w);
// Locked: the widget's canvas, or null once its app is gone.
Canvas *canvas_of_widget(const Widget *w);
// Locked: the first entry of the list the widget is in (siblings or tops).
Widget **list_head(Widget *w);

Canvas *canvas_of(HANDLE_T h_canvas);

}  // namespace tvmw::wgl

#endif
