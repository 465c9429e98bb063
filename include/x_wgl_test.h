/* Test kit of the widget framework, for the library's tests and hosts' own:
 * the lock-order checker, a paint recorder, holding and syncing "wm_thread",
 * keys, screen resizes, a test widget type that logs its messages, and a
 * leak check of the framework's allocation counters. Link libtvmw_testkit
 * (pkg-config libtvmw_testkit) after the widget manager is started. */
#ifndef X_WGL_TEST_H
#define X_WGL_TEST_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"

TVMW_EXTERN_C_BEGIN

/* The checker: on for the rest of the process once switched on here. */
void x_wgl_test_checker_on(void);
uint32_t x_wgl_test_checker_faults(void);

/* Paints of canvases, in order. */
typedef struct _WGL_TEST_PAINT_T {
    HANDLE_T h_canvas;
    GL_RECT_T t_region;
    BOOL_T b_direct; /* painted at once in the caller; 0: queued */
} WGL_TEST_PAINT_T;
void x_wgl_test_paints_start(void);
/* Copies at most ui4_max paints and answers how many were recorded. */
uint32_t x_wgl_test_paints_get(WGL_TEST_PAINT_T *pt_paints, uint32_t ui4_max);
void x_wgl_test_paints_stop(void);
/* The widgets those paints painted, in paint order, with the state bits
 * their procedure was given (recorded between start and stop). */
typedef struct _WGL_TEST_PAINTED_T {
    HANDLE_T h_canvas;
    HANDLE_T h_widget;
    uint16_t ui2_state;
} WGL_TEST_PAINTED_T;
uint32_t x_wgl_test_painted_get(WGL_TEST_PAINTED_T *pt_painted, uint32_t ui4_max);

/* A surface against a golden PNG: the number of pixels that differ (exact
 * where the golden is opaque, within 1 per channel where it is blended), or
 * -1 when either cannot be read. On a difference <ps_out_prefix>_actual.png
 * and <ps_out_prefix>_diff.png are written. With TVMW_GOLDEN_UPDATE=1 in
 * the environment a missing golden is written from the surface instead. */
int32_t x_wgl_test_golden(HANDLE_T h_surface, const char *ps_golden, const char *ps_out_prefix);
/* The same in every colour mode the pictures are written in (ARGB8888,
 * ARGB4444, ARGB1555, RGB565, and the palette modes through h_palette's
 * entries); x_wgl_test_golden is this with no palette. */
int32_t x_wgl_test_golden_pal(HANDLE_T h_surface, HANDLE_T h_palette, const char *ps_golden, const char *ps_out_prefix);

/* "wm_thread": held before its next message, let go, and waited for until it
 * has served everything posted before (0, or -9 after ui4_ms). */
int32_t x_wgl_test_wm_pause(void);
int32_t x_wgl_test_wm_resume(void);
int32_t x_wgl_test_wm_sync(uint32_t ui4_ms);

/* "sbtl_thread", the subtitle widgets' core thread, likewise: held before
 * its next message, let go, and waited for until it has served its queue
 * and waits on it empty (0, or -9 after ui4_ms). */
int32_t x_wgl_test_sbtl_pause(void);
int32_t x_wgl_test_sbtl_resume(void);
int32_t x_wgl_test_sbtl_sync(uint32_t ui4_ms);

/* Manual time: x_wgl_test_time_manual, called before x_rtos_init, stops the
 * system tick from advancing by itself and puts every timed wait of the OS
 * layer (thread delays, semaphore, queue and event-group time-outs) on the
 * manual clock; x_wgl_test_ticks then advances it by n ticks, timers and
 * time-outs included, and returns once the waits it ended have woken. */
void x_wgl_test_time_manual(void);
void x_wgl_test_ticks(uint32_t ui4_ticks);

/* Keys through the input manager: ui1_how 0 press, 1 release, 2 both. */
int32_t x_wgl_test_key(uint32_t ui4_code, uint8_t ui1_how);

/* A screen size change reaching a canvas that follows the screen. */
int32_t x_wgl_test_resize(HANDLE_T h_canvas, uint32_t ui4_width, uint32_t ui4_height);

/* A widget type whose procedure logs every message per widget. */
int32_t x_wgl_test_register_type(HANDLE_TYPE_T e_type);
uint32_t x_wgl_test_msgs(HANDLE_T h_widget, uint32_t *pui4_msgs, uint32_t ui4_max);
void x_wgl_test_msgs_clear(void);

/* The allocation counters now, and how many differ from a snapshot: the
 * framework's seven, then the font engine's open fonts (fe_fnt_stat_get) and
 * the live graphics objects (gl_obj_stat_get). */
#define WGL_TEST_COUNTERS 9
typedef struct _WGL_TEST_SNAPSHOT_T {
    int32_t ai4_counters[WGL_TEST_COUNTERS];
} WGL_TEST_SNAPSHOT_T;
void x_wgl_test_snapshot(WGL_TEST_SNAPSHOT_T *pt_snap);
uint32_t x_wgl_test_leaks(const WGL_TEST_SNAPSHOT_T *pt_snap);

/* Trace ring: the hops of keys (WGL_TRACE_* points of x_wgl.h) with a
 * monotonic time in ns, oldest first; the ring keeps the last 4096.
 * x_wgl_test_key marks WGL_TRACE_INJECTED itself. */
typedef struct _WGL_TEST_TRACE_T {
    uint32_t ui4_point;
    uint32_t ui4_arg;
    uint64_t ui8_ns;
} WGL_TEST_TRACE_T;
#define WGL_TEST_TRACE_RING ((uint32_t)4096)
void x_wgl_test_trace_start(void);
void x_wgl_test_trace_stop(void);
void x_wgl_test_trace_mark(uint32_t ui4_point, uint32_t ui4_arg);
uint32_t x_wgl_test_trace_get(WGL_TEST_TRACE_T *pt_out, uint32_t ui4_max);

/* N app threads (at most 8), each an OS-layer thread registered as an app.
 * Its notify function only posts to the thread's queue; the thread calls
 * x_wgl_dispatch_event for each event (unless told not to) and records
 * {message, params, answer}, and runs functions it is given. */
typedef struct _WGL_TEST_EVENT_T {
    uint32_t ui4_msg;
    uintptr_t z_param1;
    uintptr_t z_param2;
    int32_t i4_ret; /* the dispatch answer; 1 when not dispatched */
} WGL_TEST_EVENT_T;
#define WGL_TEST_MAX_APPS ((uint32_t)8)
int32_t x_wgl_test_apps_start(uint32_t ui4_count);
void x_wgl_test_apps_stop(void);
uint32_t x_wgl_test_apps_count(void);
HANDLE_T x_wgl_test_app_thread(uint32_t ui4_app);
HANDLE_T x_wgl_test_app(uint32_t ui4_app);
/* Runs fn(pv_arg) in the app's thread and waits for it: 0, or -9 when it
 * did not end within 60 s. */
int32_t x_wgl_test_app_run(uint32_t ui4_app, void (*pf_fn)(void *), void *pv_arg);
void x_wgl_test_app_set_dispatch(uint32_t ui4_app, BOOL_T b_dispatch);
uint32_t x_wgl_test_app_events(uint32_t ui4_app, WGL_TEST_EVENT_T *pt_out, uint32_t ui4_max);
void x_wgl_test_app_events_clear(uint32_t ui4_app);
/* Waits until the app has recorded n events: 0, or -9 after ui4_ms. */
int32_t x_wgl_test_app_wait(uint32_t ui4_app, uint32_t ui4_events, uint32_t ui4_ms);

/* 0xAARRGGBB as a colour (in palette modes the low byte is the index), and
 * a pixel of an ARGB8888 surface as 0xAARRGGBB (read under the surface's
 * lock; 0 when it cannot be read). */
GL_COLOR_T x_wgl_test_color(uint32_t ui4_argb);
/* A 32-bit value as the untyped word of a command or message parameter. */
void *x_wgl_test_word(uint32_t ui4_value);
uint32_t x_wgl_test_pixel(HANDLE_T h_surface, int32_t i4_x, int32_t i4_y);
/* One pixel as ARGB8888 in any mode the pictures are written in (a palette
 * surface through h_palette's entries), decoded as the goldens are; 0 when
 * it cannot be read. */
uint32_t x_wgl_test_pixel_pal(HANDLE_T h_surface, HANDLE_T h_palette, int32_t i4_x, int32_t i4_y);

/* A painting test widget type: fills its update area with one colour
 * (ARGB) when focused and another otherwise (so it answers the paint-kind
 * query with an opaque background), logs every message with the
 * calling thread, answers keys with a chosen value, and can hold its caller
 * inside a chosen message (the latch) until released. */
typedef struct _WGL_TEST_MSG_T {
    HANDLE_T h_widget;
    uint32_t ui4_msg;
    uintptr_t z_param1;
    uintptr_t z_param2;
    HANDLE_T h_thread; /* NULL_HANDLE for a host thread */
} WGL_TEST_MSG_T;
int32_t x_wgl_test_register_painter(HANDLE_TYPE_T e_type, uint32_t ui4_normal, uint32_t ui4_focused);
void x_wgl_test_painter_key_answer(int32_t i4_ret);
uint32_t x_wgl_test_painter_log(WGL_TEST_MSG_T *pt_out, uint32_t ui4_max);
void x_wgl_test_painter_log_clear(void);
/* Waits until the log holds a message of that kind: 0, or -9 after ui4_ms. */
int32_t x_wgl_test_painter_wait(uint32_t ui4_msg, uint32_t ui4_ms);
void x_wgl_test_latch_arm(uint32_t ui4_msg);    /* 0 disarms */
int32_t x_wgl_test_latch_wait(uint32_t ui4_ms); /* until a caller is held */
void x_wgl_test_latch_release(void);

/* Notification recorder: a painter that receives a notify (266, key notices
 * included) records it with its sequence number, the sender, the record,
 * and the state the sender last painted with (WGL_TEST_NO_STATE when it is
 * no painter or has not painted), so a test reads "W sent N with data D
 * after painting state S". Answers how many are recorded. */
#define WGL_TEST_NO_STATE ((uint32_t)0xFFFFFFFFu)
typedef struct _WGL_TEST_NOTIFY_T {
    uint32_t ui4_seq; /* from 1, in the order received */
    HANDLE_T h_parent;
    HANDLE_T h_sender;
    WGL_NOTIFY_T t_nfy;
    uint32_t ui4_sender_state;
} WGL_TEST_NOTIFY_T;
uint32_t x_wgl_test_notifies_get(WGL_TEST_NOTIFY_T *pt_out, uint32_t ui4_max);
void x_wgl_test_notifies_clear(void);

/* The font file of the tests as the resource "fnt_Default", the name an
 * empty font name in a border title becomes; starts the font engine and
 * the widget font manager when they are not running yet. 0 or the first
 * failure. */
int32_t x_wgl_test_default_font(const char *ps_file);

/* The animation content, registered once under a content type of the
 * kit's own (the library registers it under none). Answers the type, or 0
 * when it cannot be registered. */
#define WGL_TEST_CONTENT_ANIM ((uint32_t)0x7A01)
uint32_t x_wgl_test_anim_content(void);

/* A stub image decoder for host-decoded templates. Its images are numbered
 * from 1; an image's size is read from the first four bytes of its data
 * (16-bit little-endian width and height), or 16 x 16 with less data. It
 * draws pixel (x, y) of an ARGB8888 surface as 0xFF000000 | x << 16 | y << 8
 * | image & 0xFF, logs every call, and with the latch on holds each draw
 * until the latch is let go. */
#define WGL_TEST_DEC_OPEN    ((uint32_t)1)
#define WGL_TEST_DEC_SIZE    ((uint32_t)2)
#define WGL_TEST_DEC_DRAW    ((uint32_t)3)
#define WGL_TEST_DEC_RELEASE ((uint32_t)4)

typedef struct _WGL_TEST_DEC_CALL_T {
    uint32_t ui4_fct;
    HANDLE_T h_img;
    const void *pv_data;    /* open */
    uint32_t ui4_len;       /* open */
    char s_format[4];       /* open: "JPG", "PNG" or "BMP" */
    uint32_t aui4_args[11]; /* draw: the words after the image, up to the surface */
    HANDLE_T h_surf;        /* draw */
} WGL_TEST_DEC_CALL_T;

/* Registers the stub (x_wgl_set_img_decode_function) and clears its log. */
int32_t x_wgl_test_decoder_install(void);
/* Calls of the stub's function ui4_fct (1-4) fail from now on when b_fail. */
void x_wgl_test_decoder_fail(uint32_t ui4_fct, BOOL_T b_fail);
uint32_t x_wgl_test_decoder_calls(WGL_TEST_DEC_CALL_T *pt_calls, uint32_t ui4_max);
void x_wgl_test_decoder_clear(void);
/* The completion event of an image, as the host's decoder thread sends it. */
void x_wgl_test_decoder_complete(HANDLE_T h_img);
/* The latch: on, draws wait; x_wgl_test_decoder_wait_blocked waits for a
 * draw to be held (0, or -9 after ui4_ms); off lets them go. */
void x_wgl_test_decoder_latch(BOOL_T b_on);
int32_t x_wgl_test_decoder_wait_blocked(uint32_t ui4_ms);

TVMW_EXTERN_C_END

#endif /* X_WGL_TEST_H */
