// The widget tree's work in "wm_thread": destroying a widget and its subtree,
// or a whole list of top-level widgets.
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"

namespace tvmw::wgl {

void wm_destroy_widget(HANDLE_T h_widget, bool b_repaint, GL_RECT_T *pt_dirty, Canvas **ppt_canvas) {
    (void)h_widget;  // widgets come with the tree module; none can exist before it
    (void)b_repaint;
    *pt_dirty = GL_RECT_T{};
    *ppt_canvas = nullptr;
}

void wm_destroy_list(Canvas *pt_canvas, HANDLE_T h_first, bool b_repaint, GL_RECT_T *pt_dirty) {
    (void)pt_canvas;  // as above
    (void)h_first;
    (void)b_repaint;
    *pt_dirty = GL_RECT_T{};
}

}  // namespace tvmw::wgl
