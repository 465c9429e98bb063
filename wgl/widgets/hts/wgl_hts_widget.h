// The formatted-text view's widget part, shared by its message procedure
// (wgl_hts_widget.cc) and its commands (wgl_hts_cmd.cc).
//
// The instance lock: every access to the record, the document and the
// content is made between hold() and the release; the lock is let go before
// an immediate repaint, a notification and the key and focus notifies.
#ifndef TVMW_WGL_WIDGETS_HTS_WGL_HTS_WIDGET_H
#define TVMW_WGL_WIDGETS_HTS_WGL_HTS_WIDGET_H

#include <cstdint>

#include "x_wgl_hts.h"

namespace tvmw::wgl::hts {

// The record of a widget, held for a scope: ok() false (and result() -2 or
// -13) when it cannot be taken.
class Held {
public:
    explicit Held(HANDLE_T h);
    ~Held() { release(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    bool ok() const { return r_ == WGLR_OK; }
    int32_t result() const { return r_; }
    WGL_HTS_INST_T *operator->() const { return t_; }
    WGL_HTS_INST_T *get() const { return t_; }
    void release();

private:
    HANDLE_T h_;
    WGL_HTS_INST_T *t_ = nullptr;
    int32_t r_;
};

// A content command of the view (held).
int32_t cnt_cmd(WGL_HTS_INST_T *t, uint32_t ui4_cmd, void *pv1, void *pv2);

// Lays the view out again for its current rectangle (not held): the border
// told the size, the content the rectangle and insets, the document its new
// width. A change notifies the parent with CHANGED; inside a paint the
// notification is left pending for the view's timer instead, which sends it
// on the application's thread. Errors of the coordinates and the hold are
// returned, the rest swallowed (0).
int32_t relayout(HANDLE_T h, bool b_initial, bool b_in_paint);

// CHANGED, TOP or BOTTOM to the parent (not held); 0 without a parent.
int32_t notify_parent(HANDLE_T h, uint32_t ui4_code);

// After a scroll (not held): the repaint when asked for and the rows moved,
// then CHANGED when they moved, else ui4_code.
int32_t scroll_reaction(HANDLE_T h, bool b_changed, bool b_repaint, uint32_t ui4_code);

// Message 267 (not held).
int32_t command(HANDLE_T h, uint32_t ui4_cmd, void *pv1, void *pv2);

}  // namespace tvmw::wgl::hts

#endif
