// The widget manager's process-wide state and the manager thread's queue.
#ifndef TVMW_WGL_WGL_MGR_H
#define TVMW_WGL_WGL_MGR_H

#include <atomic>
#include <cstdint>

#include "wgl/wgl_records.h"

namespace tvmw::wgl {

struct Manager {
    // Configuration (written by wgl_init before any other thread runs).
    uint32_t ui4_width = 1280;
    uint32_t ui4_height = 720;
    GL_COLORMODE_T e_clr_mode = 11;
    uint8_t b_fixed_size = 1;
    uint8_t b_effect_surf = 1;
    uint8_t b_effect_surf2 = 0;
    uint8_t b_cmp_compose = 0;
    uint8_t b_using_cmp_compose = 0;
    GL_COLOR_T t_canvas_clr{};
    uint8_t ui1_max_floats = 4;
    void *pv_float_clips = nullptr;
    void *pv_float_widgets = nullptr;
    HANDLE_T h_palette = NULL_HANDLE;
    // Apps and canvases (widget lock; the app list also in the critical section).
    App *pt_app_first = nullptr;
    App *pt_app_last = nullptr;
    App *pt_active = nullptr;
    int32_t i4_apps = 0;
    int32_t i4_suspend = 0;
    Canvas *pt_canvas_first = nullptr;
    int32_t i4_canvases = 0;
    int32_t i4_branches = 0;
    int32_t i4_widgets = 0;
    // The key callback's memory (in the critical section): the last app
    // handed a key, by its handle and its serial (an app registered on a gone
    // one's value is another app), and the last key message handed out.
    HANDLE_T h_last_key_app = NULL_HANDLE;
    uint32_t ui4_last_key_app_serial = 0;
    uint32_t ui4_last_key_msg = WGL_MSG_KEY_UP;
    // The manager thread.
    std::atomic<HANDLE_T> h_wm_thread{NULL_HANDLE};
    HANDLE_T h_wm_q = NULL_HANDLE;
    HANDLE_T h_refresh_timer = NULL_HANDLE;
    std::atomic<uint32_t> ui4_block_ms{750};
    HANDLE_T h_iom = NULL_HANDLE;
    std::atomic<bool> b_ready{false};
};

extern Manager g_mgr;

// Messages of "wm_thread"; every sender posts with priority 128, so they are
// served in arrival order.
enum WmKind : uint32_t {
    kWmRepaint = 0,
    kWmDestroyWidget = 1,
    kWmDestroyAppWidgets = 2,
    kWmAppRemoved = 3,
    kWmScreenResize = 4,
    kWmTimer = 5,
    kWmRefresh = 6,
    kWmDrain = 7,   // nothing to serve: what follows every message (deferred animation ends) runs
    kWmSync = 100,  // the test kit's: paint what is pending, then signal
};

// Widgets travel as handles and are resolved under the lock in "wm_thread";
// canvases are never freed; an app record belongs to the message once its
// handle is gone.
struct WmMsg {
    uint32_t ui4_kind;
    uint32_t ui4_flag;
    Canvas *pt_canvas;
    HANDLE_T h_widget;
    App *pt_app;
    HANDLE_T h_timer;
    uint32_t ui4_gen;  // kWmTimer: the record generation the expiry was made for
    uint32_t ui4_size;
    GL_RECT_T t_rect;
    void *pv_sync;  // kWmSync: the sync's record, which the message holds a share of
};

constexpr uint8_t kWmPriority = 128;

// An app notify made outside "wm_thread" (a key on the input thread, a tick
// on "wm_anim"), counted from before its app is looked up until the call has
// returned: a sync served by "wm_thread" waits for those begun before it.
class NotifyRound {
public:
    NotifyRound();
    ~NotifyRound();
    NotifyRound(const NotifyRound &) = delete;
    NotifyRound &operator=(const NotifyRound &) = delete;

private:
    uint32_t ui4_slot_;
};

// Posts to "wm_thread"; OSR_* of the queue, OSR_NOT_EXIST while no thread
// serves it (one that ended in a notify and has no successor). No framework
// lock may be held.
int32_t wm_post(const WmMsg &t_msg);
// Posts, retried up to 10 times 10 ms apart while the queue is full; 0 or -9.
int32_t wm_post_retry(const WmMsg &t_msg);
void wm_thread_main(void *pv_arg);
class OwnThread;
// "wm_thread".
OwnThread &wm_thread_owner();

// Paints a region of a canvas (canvas coordinates) in the calling thread
// (b_sync: for a caller of the API; else for "wm_thread"). No framework lock
// may be held.
int32_t paint_canvas(Canvas *pt_canvas, const GL_RECT_T &t_rect, bool b_sync);
// Tells the test kit's observer of a paint (no lock held).
void report_paint(const Canvas *pt_canvas, const GL_RECT_T &t_rect, bool b_sync);

// A widget a paint pass painted, with the state its procedure was given.
struct WglPainted {
    HANDLE_T h_widget;
    uint16_t ui2_state;
};
// The test kit watches the painted widgets (one relaxed load).
bool painted_observed();
// Tells it what one pass painted, in order (no lock held).
void report_painted(const Canvas *pt_canvas, const WglPainted *pt_painted, uint32_t ui4_count);

// A floating widget collected by a paint pass, painted after the others.
struct FloatWidget {
    Widget *pt_widget;
    uint16_t ui2_state;
    int32_t i4_x;
    int32_t i4_y;
};

// The tree's and the apps' work, on a thread other than "wm_thread" (which
// keeps it step by step: Teardown, AppRemoval).
void wm_destroy_list(Canvas *pt_canvas, HANDLE_T h_first, bool b_repaint, GL_RECT_T *pt_dirty);
void wm_app_removed(App *pt_app);

// The top-level lists of an app's branches taken off them by
// x_wgl_destroy_app_widget, {canvas, first widget} each, in one block.
struct AppLists {
    struct Entry {
        Canvas *pt_canvas;
        HANDLE_T h_first;
    };
    AppLists *pt_next;  // a thread's deferred blocks
    int32_t i4_n;
    Entry *at() { return reinterpret_cast<Entry *>(this + 1); }
};
static_assert(sizeof(AppLists) % alignof(AppLists::Entry) == 0, "entries follow the header");

// Removals that met a full queue while the calling thread held a framework
// lock (a widget procedure inside a paint, or a destruction, walks records
// under the hierarchy lock, which is recursive): the records are marked as
// going already and must not be freed under the caller's own walk. They are
// kept for the calling thread and freed when it releases its last framework
// lock. Without a lock held, the caller frees them at once (see
// wm_app_removed and destroy_app_lists).
bool holds_framework_lock();
void defer_app_removed(App *pt_app);
void defer_app_lists(AppLists *pt_lists);
// Whether the calling thread keeps deferred removals (one thread-local load).
bool removals_deferred();
// Frees what the calling thread deferred; it holds no framework lock.
void run_deferred_removals();
// Destroys the lists of a block and repaints where they were (the block
// stays the caller's).
void destroy_app_lists(AppLists *pt_lists);

bool rect_empty(const GL_RECT_T &r);
GL_RECT_T rect_bound(const GL_RECT_T &a, const GL_RECT_T &b);

}  // namespace tvmw::wgl

#endif
