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
    // Frees the arrays: the list is empty again.
    void reset();
};

// A destruction, step by step: one marked subtree still on its branch (a
// widget's), or a whole top-level list already taken off its branch (an
// app's widgets). In "wm_thread" it lives outside the thread's stack: a
// procedure (message 269) or a widget type's destroy slot that ends the
// thread leaves it where it stood, and the successor finishes it, each
// widget told once and freed once.
struct Teardown {
    enum Step : uint8_t { kIdle, kStart, kTell, kFree, kDone };
    Step e_step = kIdle;
    bool b_list = false;
    bool b_repaint = false;
    HANDLE_T h_root = NULL_HANDLE;  // the subtree's root, or the list's first
    ProcList walk;                  // parents before children
    size_t z_next = 0;              // the next of the walk told (kTell) or freed (kFree)
    GL_RECT_T t_dirty{};            // kDone: where it was (empty without b_repaint)
    Canvas *pt_canvas = nullptr;    // kDone, a subtree: its canvas
    void start(bool b_whole_list, HANDLE_T h_first, bool b_paint);
};
// From where the teardown stands to kDone. No framework lock held.
void teardown_run(Teardown &t);

}  // namespace tvmw::wgl

#endif
