// The animation driver's records, shared by its files.
#ifndef TVMW_WGL_WGL_ANIM_DRV_IMPL_H
#define TVMW_WGL_WGL_ANIM_DRV_IMPL_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "wgl/wgl_mgr.h"

namespace tvmw::wgl {

// Unconsumed tick records kept per entry; older ones are reclaimed.
inline constexpr uint32_t kOutstanding = 4;

struct WidgetRec {
    HANDLE_T h_widget;
    uint32_t ui4_serial;  // the widget's (Widget::ui4_serial): its value may come back for another
    uint8_t ui1_idx;      // 0 the widget's record, 1 the one its instance keeps first
    WidgetRec *pt_next;
};

struct TickRec {
    uint32_t ui4_id;
    uint32_t ui4_seq;
    uint8_t ui1_gen;
};

// An animating app (under the animation list lock).
struct AnimEntry {
    uint32_t ui4_id;  // what message 275 carries; never reused while the process runs
    HANDLE_T h_app;
    uint32_t ui4_app_serial;  // the app's (App::ui4_serial): its value may come back for another
    WGL_APP_NFY_FCT_T pf_nfy;
    WidgetRec *pt_first;
    AnimEntry *pt_next;
    uint32_t ui4_widgets;
    uint32_t ui4_mode;
    uint8_t b_consumed;
    uint8_t b_active;
    uint8_t ui1_gen;
    uint32_t ui4_seq;
    TickRec at_rec[kOutstanding];  // outstanding, oldest first
    uint32_t ui4_recs;
};

struct Driver {
    std::mutex init_mu;
    std::atomic<bool> b_ready{false};
    std::atomic<uint32_t> ui4_interval{50};
    std::atomic<uint32_t> ui4_mode{1};
    std::atomic<bool> b_wake{false};
    std::atomic<uint32_t> ui4_passes{0};
    HANDLE_T h_q = NULL_HANDLE;
    HANDLE_T h_timer = NULL_HANDLE;
    std::atomic<HANDLE_T> h_thread{NULL_HANDLE};  // "wm_anim" or its successor
    // Under the animation list lock.
    AnimEntry *pt_first = nullptr;
    uint32_t ui4_count = 0;
    uint32_t ui4_next_entry = 0;
    uint32_t ui4_next_rec = 0;
    bool b_timer_on = false;
};

extern Driver g_drv;

// The regions one tick changed, in canvas coordinates, and the canvases they
// are painted on. At most 12: a thirteenth widens the twelfth.
class Updates {
public:
    Updates() = default;
    ~Updates();
    Updates(const Updates &) = delete;
    Updates &operator=(const Updates &) = delete;
    // A rectangle in the parent coordinates of the widget (canvas
    // coordinates when b_canvas), joined with the widget's own when b_join.
    int32_t add(HANDLE_T h_widget, const GL_RECT_T &r, bool b_canvas = false, bool b_join = false);
    int32_t add_canvas_rect(HANDLE_T h_widget, const GL_RECT_T &r, bool b_join) {
        return add(h_widget, r, true, b_join);
    }
    // Paints every region on every canvas; no framework lock held.
    void paint() const;

private:
    static constexpr int kRegions = 12;
    // The canvases: a few inline, more from x_mem_alloc (any number).
    static constexpr int kInline = 4;
    GL_RECT_T at_r_[kRegions]{};
    int n_ = 0;
    Canvas *apt_inline_[kInline]{};
    Canvas **ppt_c_ = apt_inline_;
    int n_c_ = 0;
    int cap_c_ = kInline;
};

// The widget's animation callbacks due after a tick, called in order once
// every framework lock is released.
class Callbacks {
public:
    void add(WGL_ANIM_CB_FCT_T pf, HANDLE_T h, uint8_t idx, const WGL_ANIM_REPORT_T &r, void *pv_tag);
    void call() const;

private:
    struct Call {
        WGL_ANIM_CB_FCT_T pf;
        HANDLE_T h;
        uint8_t idx;
        WGL_ANIM_REPORT_T r;
        void *pv_tag;
    };
    static constexpr int kMax = 64;
    Call a_[kMax];
    int n_ = 0;
};

struct TickWork {
    HANDLE_T h_widget;
    uint32_t ui4_serial;
    uint8_t ui1_idx;
    WGL_ANIM_REPORT_T t_report;  // what the tick reported
    bool b_applied;
};

// A command to a widget's animation record (index 0 or 1) under the widget
// lock; -2 when the widget is gone (or, with a serial, when the widget on
// the handle is another), -13 without such a record.
int32_t record_cmd(HANDLE_T h_widget, uint8_t ui1_idx, uint32_t ui4_cmd, void *pv1, void *pv2, uint32_t ui4_serial = 0);
// Locked (widget): the live widget of the handle when it is the one of that
// serial (any with serial 0).
Widget *live_widget_of_serial(HANDLE_T h_widget, uint32_t ui4_serial);
// The serial of the handle's live widget, 0 when none.
uint32_t live_serial_of(HANDLE_T h_widget);
// Locked (widget): the kinds of the widget's own record still running.
uint16_t active_kinds(const Widget *w, uint8_t ui1_idx);
// Applies tick t to (widget of that serial, index): true when the record stepped.
bool apply_tick(HANDLE_T h_widget, uint32_t ui4_serial, uint8_t ui1_idx, uint32_t t, WGL_ANIM_REPORT_T *pt_report,
                Updates &u);
// After the paint: the finished region recorded, the callback queued; true
// when the animation ended.
bool conclude(const TickWork &work, Callbacks &cbs);
// Takes the finished region of (widget, index) out; false when none.
bool finished_take(HANDLE_T h_widget, uint8_t ui1_idx, GL_RECT_T *pt_rect);
// Locked (animation list): drops the records of a widget that is gone.
void anim_forget_widget_locked(HANDLE_T h_widget, uint32_t ui4_serial);

}  // namespace tvmw::wgl

#endif
