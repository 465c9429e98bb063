// Apps and their branches, for the tree and the manager thread. All under
// the widget lock.
#ifndef TVMW_WGL_WGL_APP_H
#define TVMW_WGL_WGL_APP_H

#include "wgl/wgl_records.h"
#include "wgl/wgl_tree.h"
#include "x_os.h"

namespace tvmw::wgl {

// The global critical section, for the app list fields the key callback
// reads without the widget lock (the list, the active app, the suspend
// counter and the key callback's memory).
class Crit {
public:
    Crit() : level_(x_os_drv_crit_start()) {}
    ~Crit() { x_os_drv_crit_end(level_); }
    Crit(const Crit &) = delete;
    Crit &operator=(const Crit &) = delete;

private:
    int32_t level_;
};

// The app registered by the thread, or null.
App *app_of_thread(HANDLE_T h_thread);
// The calling thread's app, or null; -9 in *pi4_err when the caller is not a
// thread of the OS layer, -4 when it has no app.
App *app_of_caller(int32_t *pi4_err);
// The app's branch on the canvas, made when missing (null: no memory).
Branch *branch_get(App *pt_app, Canvas *pt_canvas);
// Sets bit 15 on a widget and its whole subtree.
void mark_subtree(Widget *pt_widget);

// An app's removal, step by step, as a Teardown: "wm_thread" keeps it
// outside its stack, so that a successor finishes what a procedure, a
// destroy slot or a paint ended the thread inside of.
struct AppRemoval {
    struct Left {
        Canvas *pt_canvas;
        HANDLE_T h_first;  // the top-level list left on the app's branch there
    };
    App *pt_app = nullptr;  // until its branches and record are freed
    Left *pt_left = nullptr;
    int32_t i4_n = 0;
    int32_t i4_at = 0;  // the next list destroyed
    Teardown t_list;    // the list at i4_at, once begun
    void begin(App *pt);
};
// From where the removal stands to its end. No framework lock held.
void app_removal_run(AppRemoval &r);

}  // namespace tvmw::wgl

#endif
