// The widget manager's records and its process-wide state. Every field is
// read and written under the widget lock unless its comment says otherwise.
#ifndef TVMW_WGL_WGL_RECORDS_H
#define TVMW_WGL_WGL_RECORDS_H

#include <atomic>
#include <cstdint>

#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_util.h"

namespace tvmw::wgl {

struct Branch;
struct Canvas;
struct Widget;

// The next number of a counter that tells records apart across their handle
// values' reuse: never 0 (0 stands for "none"), even when the count wraps.
inline uint32_t next_serial(std::atomic<uint32_t> &counter) {
    uint32_t v = 0;
    while (v == 0) v = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return v;
}

inline constexpr uint16_t kAppOrderBottom = 0x1;
inline constexpr uint16_t kAppActive = 0x2;
inline constexpr uint16_t kAppOrderTop = 0x4;
inline constexpr uint16_t kAppGoing = 0x8;  // unregistered: off the app list, its records not yet freed

struct App {
    HANDLE_T h_app;
    uint32_t ui4_serial;  // unique per record (0 never): an app's value may come back for another
    Branch *pt_branch_first;
    Branch *pt_branch_last;
    App *pt_prev;
    App *pt_next;
    HANDLE_T h_thread;
    WGL_APP_NFY_FCT_T pf_nfy;
    Widget *pt_focus;
    Widget *pt_focus_top;
    uint16_t ui2_flags;
    uint32_t ui4_key_tolerance;
    uint8_t b_pending;
    uint32_t ui4_pending_msg;
    uintptr_t z_pending_p1;
    uintptr_t z_pending_p2;
    uint8_t ui1_anim_gen;
    int32_t i4_branches;
    int32_t i4_widgets;
    // "wm_thread"'s screen-size changes: the last one that was to tell the
    // app (it had a branch on the canvas as the change began), and the last
    // one that did.
    uint32_t ui4_resize_round;
    uint32_t ui4_resize_told;
    // Off the app list and waiting for its records to be freed by the thread
    // that removed it (see defer_app_removed): the next one it keeps.
    App *pt_going_next;
};

struct Branch {
    Branch *pt_prev;  // canvas list, bottom to top
    Branch *pt_next;
    Branch *pt_app_prev;
    Branch *pt_app_next;
    Widget *pt_top_first;
    Canvas *pt_canvas;
    App *pt_app;
    int32_t i4_widgets;
};

struct CanvasCbNode {
    WGL_CANVAS_NFY_FCT_T pf_cb;
    CanvasCbNode *pt_next;
    CanvasCbNode **ppt_prev_link;
};

struct Canvas {
    HANDLE_T h_canvas;
    uint8_t b_shown;
    uint8_t b_has_visibles;
    Canvas *pt_primary;
    Canvas *pt_shadow;
    Branch *pt_branch_first;
    Branch *pt_branch_last;
    Canvas *pt_next;
    Canvas **ppt_prev_link;
    uint32_t ui4_width;
    uint32_t ui4_height;
    GL_COLORMODE_T e_clr_mode;
    uint8_t b_fixed_size;
    HANDLE_T h_screen;
    HANDLE_T h_plane;
    HANDLE_T h_view;
    uint32_t ui4_viewport;
    HANDLE_T h_palette;
    HANDLE_T h_view2;
    uint32_t ui4_viewport2;
    HANDLE_T h_surf_front;
    HANDLE_T h_surf_back;
    HANDLE_T h_surf_effect;
    HANDLE_T h_surf_effect2;
    HANDLE_T h_surf_cmp;
    HANDLE_T h_surf_cmp2;
    HANDLE_T h_gc;
    HANDLE_T h_gc2;
    uint8_t ui1_cmp_cur;
    uint8_t b_switch_pending;
    uint8_t b_full_refresh;
    GL_COLOR_T t_clr;
    CanvasCbNode *pt_cb_first;
    int32_t i4_branches;
    int32_t i4_widgets;
    void *pt_tl_first;
    void *pt_tl_last;
    WGL_CANVAS_INFO_FCT_T pf_info_cb;
    uint32_t ui4_surf_width;  // the configured surface size
    uint32_t ui4_surf_height;
    const void *pv_plane_obj;  // the plane's object: identifies the plane
};

struct NavEntry {
    uint32_t ui4_key;
    HANDLE_T h_target;
};

inline constexpr int kNavEntries = 6;
inline constexpr int kMaxMaps = 10;

struct Timer;

struct Widget {
    HANDLE_T h_widget;
    // Unique per record (0 never): work queued for a widget names it by its
    // handle and this, so a widget made on its value is not the one it was
    // queued for.
    uint32_t ui4_serial;
    Timer *pt_timer_first;
    uint16_t ui2_state;
    uint8_t ui1_alpha;
    uint8_t ui1_nav_count;
    NavEntry at_nav[kNavEntries];
    Branch *pt_branch;
    Widget *pt_parent;
    Widget *pt_next;
    Widget *pt_child_first;
    GL_RECT_T t_rect;
    GL_RECT_T t_update_rect;
    WGL_WIDGET_PROC_T pf_proc;
    uint32_t ui4_intf_flags;
    const WGL_WIDGET_INTF_T *pt_intf;
    void *pv_inst;
    WGL_ANIM_T *pt_anim;
    WGL_ANIM_CB_FCT_T pf_anim_cb;
    uintptr_t pv_anim_tag;
    uint8_t ui1_map_count;
    WGL_ANIM_MAP_T at_map[kMaxMaps];
    uint8_t b_anim_flag;
    uintptr_t z_private_tag;
};

inline constexpr uint32_t kTimerRunning = 0x1;
inline constexpr uint32_t kTimerHeld = 0x2;    // deleted; its value held for expiries the app still has
inline constexpr uint32_t kTimerOrphan = 0x4;  // held for an app that went: being freed
inline constexpr uint32_t kTimerGoing = 0x8;   // deleted with nothing owed: its value is being freed
inline constexpr uint32_t kTimerMgrMode = 0x10000;

struct Timer {
    HANDLE_T h_timer;
    HANDLE_T h_os_timer;
    uint32_t ui4_flags;
    uint32_t ui4_gen;  // unique per record: an expiry names the record it was made for
    uintptr_t z_tag;
    Widget *pt_widget;
    Timer *pt_next;  // the widget's timers; a held record's: the held ones
    Timer **ppt_prev_link;
    // App mode: expiries handed to the app's notify that its thread has not
    // dispatched yet (they name the timer by its handle value alone), and
    // the app that holds a deleted record's value (see wgl_timer.cc).
    uint32_t ui4_nfy_out;
    App *pt_held_for;
};

inline bool is_widget_type(HANDLE_TYPE_T e_type) {
    return e_type >= HT_WGL_WIDGET_START && e_type <= HT_WGL_WIDGET_END;
}

// The widget of a handle: null unless the handle is a widget handle whose
// record is not being freed. Under the widget lock when the caller reads
// fields of the record (the free callback detaches the record under it).
Widget *widget_of(HANDLE_T h_widget);
// As widget_of, and null for a widget being destroyed.
Widget *live_widget_of(HANDLE_T h_widget);

// Allocation counters (exported as plain 32-bit words, changed atomically).
enum class Counter { kMem, kApp, kBranch, kCanvas, kCanvasCb, kWidget, kTimer };
void count_alloc(Counter c, int32_t i4_bytes);
void count_free(Counter c, int32_t i4_bytes);

}  // namespace tvmw::wgl

#endif
