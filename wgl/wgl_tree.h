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

// Locked: a top-level list just taken off its branch leaves the counts of
// its branch, app and canvas now, and its widgets name the branch no more:
// the list may be destroyed after its app and branches have gone.
void list_leave_branch(Widget *pt_first);

// Widgets' handles and procedures copied under the lock for calls after it:
// a growing pair of arrays from x_mem_alloc.
struct ProcList {
    HANDLE_T *ph = nullptr;
    WGL_WIDGET_PROC_T *ppf = nullptr;
    size_t n = 0, cap = 0;
    ProcList() = default;
    ProcList(const ProcList &) = delete;
    ProcList &operator=(const ProcList &) = delete;
    ~ProcList();
    // Appends the widget; false without memory (the list stays as it was).
    bool add(const Widget *w);
};

}  // namespace tvmw::wgl

#endif
