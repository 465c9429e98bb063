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
#include "x_wgl_sbtl.h"
#include "x_wgl_ttx.h"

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

/* A canvas's pixels for the compares above: *ph_surface gets the surface it
 * is shown from (the canvas's own: not to be freed; read it after
 * x_wgl_test_ticks or x_wgl_test_wm_sync, when nothing paints), and
 * *ph_palette, when not NULL, a handle of the canvas's palette for the
 * palette modes (the caller frees it with x_gl_obj_free), or NULL_HANDLE
 * when the canvas has none. 0, or the widget manager's error code. */
int32_t x_wgl_test_canvas_surface(HANDLE_T h_canvas, HANDLE_T *ph_surface, HANDLE_T *ph_palette);

/* "wm_thread": held before its next message, let go, and waited for until it
 * has served everything posted before (0, or -9 after ui4_ms). */
int32_t x_wgl_test_wm_pause(void);
int32_t x_wgl_test_wm_resume(void);
int32_t x_wgl_test_wm_sync(uint32_t ui4_ms);

/* "sbtl_thread", the subtitle widgets' core thread, likewise: held, let go,
 * and waited for until it has served its queue and waits on it empty (0, or
 * -9 after ui4_ms). Paused, it still takes the next message and holds that
 * one: after a pause and one message posted, the queue empties whatever the
 * thread was doing. A wake-up of the waiting sync that its thread did not
 * answer (a late unlock, by another component, of a deleted semaphore whose
 * handle value the sync's semaphore now has) is no answer: it waits on until
 * the thread answers or ui4_ms have passed. */
int32_t x_wgl_test_sbtl_pause(void);
int32_t x_wgl_test_sbtl_resume(void);
int32_t x_wgl_test_sbtl_sync(uint32_t ui4_ms);

/* "cccore_thread", the caption widgets' core thread, likewise. */
int32_t x_wgl_test_cc_pause(void);
int32_t x_wgl_test_cc_resume(void);
int32_t x_wgl_test_cc_sync(uint32_t ui4_ms);

/* "ttx_thread", the teletext widgets' core thread, likewise. */
int32_t x_wgl_test_ttx_pause(void);
int32_t x_wgl_test_ttx_resume(void);
int32_t x_wgl_test_ttx_sync(uint32_t ui4_ms);

/* Manual time: x_wgl_test_time_manual, called before x_rtos_init, stops the
 * system tick from advancing by itself and puts every timed wait of the OS
 * layer (thread delays, semaphore, queue and event-group time-outs) on the
 * manual clock; x_wgl_test_ticks then advances it by n ticks, timers and
 * time-outs included. After each tick it returns only once what the tick
 * set off has run: the waits it ended have woken, timer callbacks have run,
 * the animation passes they woke are done, the kit's app threads have
 * nothing left to dispatch, and "wm_thread" has served what was posted
 * meanwhile and painted what was pending, so a test asserts straight after
 * it. Called from a thread of the OS layer (a widget procedure, an app), or
 * while the kit holds a thread (x_wgl_test_wm_pause, the painter's latch,
 * the decoder's latch), it waits only for the woken waits. A run that does
 * not settle within 10 s is reported on stderr. */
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

/* One of the framework's allocation counters (&_i4_alloc_app_info, ...),
 * read as its threads write it: a plain read of the word beside the
 * framework's own threads is a data race to a race checker. */
int32_t x_wgl_test_counter(const int32_t *pi4_counter);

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
 * and the state the sender last painted with (a painter's own paints, and
 * the paints of any widget while the paint recorder records;
 * WGL_TEST_NO_STATE when none was seen), so a test reads "W sent N with data
 * D after painting state S". Answers how many are recorded. */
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

/* Draw log: what the graphics layer drew, in call order, interleaved with
 * the paint passes and the widgets' paint calls (one sequence), so a test
 * reads "while widget W painted in state S, these fills and blits happened,
 * with this clip". It exists in the library the project's own tests link;
 * over libtvmw.so (a host's tests) x_wgl_test_draws_start answers
 * WGLR_NOT_ALLOWED and nothing is logged. The log keeps the first
 * WGL_TEST_DRAW_MAX entries after start or clear and counts the rest as
 * dropped (their sequence numbers are used, so a gap shows where). While it
 * is off, a draw costs one branch.
 *
 * Every entry: ui4_seq from 1; h_target the handle the call was given (a
 * surface; a graphics context for a template; a plane for a flip; the
 * canvas for a paint entry); ui4_target_id the identity of the surface drawn
 * on, the same for every handle of it (x_wgl_test_draws_surface), 0 for
 * none; t_clip the clip the call applied: the surface's clip narrowed by its
 * clipper and cut to the surface, as the graphics layer computes it (empty
 * when nothing could be drawn); ui4_color 0xAARRGGBB (in palette modes the
 * index in the low byte). Per kind:
 *   CANVAS       a paint pass over t_rect (canvas coordinates) began;
 *                ui4_arg 1 when painted at once in the caller.
 *   WIDGET, WIDGET_DONE  h_source the widget, whose paint procedure is
 *                called (has returned) with state bits ui4_arg; t_rect the
 *                widget and t_clip its context's clip, in canvas
 *                coordinates; ui4_target_id the surface its context draws on.
 *   FILL         t_rect the whole surface.
 *   RECT, ROUND_RECT, ELLIPSE, ARC, PIE  t_rect the figure's box, ui4_arg
 *                the pen width, WGL_TEST_DRAW_FILLED when filled; ARC and
 *                PIE: t_src.i4_left/i4_top the start and end angles;
 *                ROUND_RECT: t_src the first two corners' radii (rx, ry, rx, ry).
 *   LINE         t_rect left/top the start point, right/bottom the end point.
 *   POLYGON, POLYLINE  t_rect the points' bounds, ui4_count the points.
 *   RECT_COMPOSE t_rect the rectangle, ui4_arg alpha | rule << 8.
 *   STRING, STRING_SEG, STRING_TTX, STRING_DRCS  t_rect left/top the
 *                position, ui4_count the characters, ui4_color the (first)
 *                foreground; STRING_SEG: ui4_arg the blend mode; TTX: ui4_arg
 *                the flags; TTX and DRCS cells keep to the surface's
 *                effective clip (t_clip), cut where they leave it.
 *   ISDB_CHAR    t_rect the cell, ui4_arg the character (its cell clear is
 *                part of it).
 *   BLT, BLEND, KEYED_BLT, ROP_BLT, COMPOSE, STRETCH_BLT, ROTATE_BLT
 *                h_source and ui4_source_id the source surface; t_rect the
 *                destination, t_src the source rectangle; ui4_arg alpha |
 *                rule (COMPOSE) or raster operation (ROP_BLT) << 8;
 *                KEYED_BLT: ui4_color the key; ROTATE_BLT: ui4_count the
 *                rotation word. A rotation by 0 unmirrored is the BLT it is.
 *   PATBLT, PAT_COMPOSE, KEYED_PATBLT  t_rect the area, t_src the pattern,
 *                t_clip the clip narrowed to the area; ui4_arg as blits;
 *                WGL_TEST_DRAW_KEYED with ui4_color the key.
 *   PATTERN_PAINT  a compressed pattern picture (templates of that kind):
 *                t_rect its target, ui4_arg its colour mode;
 *                WGL_TEST_DRAW_KEYED (ui4_color the key) when copied with
 *                its key, WGL_TEST_DRAW_COMPOSED when composed. Its decoding
 *                and copies are part of it.
 *   TEMPLATE     wgl_img_tpl_paint: h_target the context, h_source the
 *                template, t_rect the target, t_clip the target cut by the
 *                clip given; ui4_arg compose flag | variant << 8. The blits
 *                it made follow it.
 *   PLANE_FLIP, PLANE_ENABLE, COMPRESSED_BLT  h_target the plane (the
 *                destination), h_source the view (the source); ENABLE:
 *                ui4_arg on; COMPRESSED_BLT: ui4_arg the sync flag. */
#define WGL_TEST_DRAW_CANVAS         ((uint16_t)1)
#define WGL_TEST_DRAW_WIDGET         ((uint16_t)2)
#define WGL_TEST_DRAW_WIDGET_DONE    ((uint16_t)3)
#define WGL_TEST_DRAW_FILL           ((uint16_t)16)
#define WGL_TEST_DRAW_RECT           ((uint16_t)17)
#define WGL_TEST_DRAW_ROUND_RECT     ((uint16_t)18)
#define WGL_TEST_DRAW_LINE           ((uint16_t)19)
#define WGL_TEST_DRAW_ARC            ((uint16_t)20)
#define WGL_TEST_DRAW_PIE            ((uint16_t)21)
#define WGL_TEST_DRAW_POLYGON        ((uint16_t)22)
#define WGL_TEST_DRAW_POLYLINE       ((uint16_t)23)
#define WGL_TEST_DRAW_ELLIPSE        ((uint16_t)24)
#define WGL_TEST_DRAW_RECT_COMPOSE   ((uint16_t)25)
#define WGL_TEST_DRAW_STRING         ((uint16_t)32)
#define WGL_TEST_DRAW_STRING_SEG     ((uint16_t)33)
#define WGL_TEST_DRAW_STRING_TTX     ((uint16_t)34)
#define WGL_TEST_DRAW_STRING_DRCS    ((uint16_t)35)
#define WGL_TEST_DRAW_ISDB_CHAR      ((uint16_t)36)
#define WGL_TEST_DRAW_BLT            ((uint16_t)48)
#define WGL_TEST_DRAW_BLEND          ((uint16_t)49)
#define WGL_TEST_DRAW_KEYED_BLT      ((uint16_t)50)
#define WGL_TEST_DRAW_STRETCH_BLT    ((uint16_t)51)
#define WGL_TEST_DRAW_ROP_BLT        ((uint16_t)52)
#define WGL_TEST_DRAW_COMPOSE        ((uint16_t)53)
#define WGL_TEST_DRAW_ROTATE_BLT     ((uint16_t)54)
#define WGL_TEST_DRAW_PATBLT         ((uint16_t)55)
#define WGL_TEST_DRAW_PAT_COMPOSE    ((uint16_t)56)
#define WGL_TEST_DRAW_KEYED_PATBLT   ((uint16_t)57)
#define WGL_TEST_DRAW_PATTERN_PAINT  ((uint16_t)58)
#define WGL_TEST_DRAW_TEMPLATE       ((uint16_t)64)
#define WGL_TEST_DRAW_PLANE_FLIP     ((uint16_t)80)
#define WGL_TEST_DRAW_PLANE_ENABLE   ((uint16_t)81)
#define WGL_TEST_DRAW_COMPRESSED_BLT ((uint16_t)82)
/* Bits of ui2_flags. */
#define WGL_TEST_DRAW_FILLED   ((uint16_t)0x1)
#define WGL_TEST_DRAW_KEYED    ((uint16_t)0x2)
#define WGL_TEST_DRAW_COMPOSED ((uint16_t)0x4)
#define WGL_TEST_DRAW_MAX      ((uint32_t)2048)
typedef struct _WGL_TEST_DRAW_T {
    uint32_t ui4_seq;
    uint16_t ui2_kind;
    uint16_t ui2_flags;
    HANDLE_T h_target;
    HANDLE_T h_source;
    uint32_t ui4_target_id;
    uint32_t ui4_source_id;
    GL_RECT_T t_rect;
    GL_RECT_T t_src;
    GL_RECT_T t_clip;
    uint32_t ui4_color;
    uint32_t ui4_arg;
    uint32_t ui4_count;
} WGL_TEST_DRAW_T; /* 84 bytes, no padding */
/* Start forgets earlier entries; 0, or WGLR_NOT_ALLOWED without the log. */
int32_t x_wgl_test_draws_start(void);
void x_wgl_test_draws_stop(void);
/* Forgets the entries and the dropped count; recording goes on if on. */
void x_wgl_test_draws_clear(void);
/* Copies at most ui4_max entries, oldest first; answers how many are kept. */
uint32_t x_wgl_test_draws_get(WGL_TEST_DRAW_T *pt_out, uint32_t ui4_max);
uint32_t x_wgl_test_draws_dropped(void);
/* The identity the log gives the surface h names; 0 for none (or without
 * the log). */
uint32_t x_wgl_test_draws_surface(HANDLE_T h_surface);

/* Index-coded system tables: system colour n becomes
 * x_wgl_test_sys_color(n) and system image n a nine-part template of the
 * single colour x_wgl_test_sys_image_color(n), every one distinct, so that
 * "default n in state s" is one pixel check. Call after the default system
 * resources are set up (wgl_init_default_sys_resource); images made by an
 * earlier call are kept. 0 or the first failure. */
int32_t x_wgl_test_sys_tables_install(void);
uint32_t x_wgl_test_sys_color(uint32_t ui4_index);
uint32_t x_wgl_test_sys_image_color(uint32_t ui4_index);

/* Page store: what a host keeps of the pages it hands to the subtitle,
 * teletext and caption widgets. A page is named by its reference (any
 * pointer-sized value the test picks); its buffers are the store's, each of
 * exactly the size asked, and freed when the page is handed back, so that a
 * read after that is an error AddressSanitizer reports (a page handed back
 * is gone: taken again, it has no parts). Per reference the store counts
 * takes (a lock callback, or the test handing a page over), gets (reads of
 * the page's parts) and hand-backs; a hand-back beyond the takes is a fault.
 * A call from a thread other than the one the store expects (none: any) is
 * counted as foreign. Every function is safe from any thread. */
typedef struct _WGL_TEST_STORE_T WGL_TEST_STORE_T;
#define WGL_TEST_STORE_TAKES     ((uint32_t)1)
#define WGL_TEST_STORE_GETS      ((uint32_t)2)
#define WGL_TEST_STORE_HAND_BACK ((uint32_t)3)
/* NULL without memory. Destroying frees every page still kept. */
WGL_TEST_STORE_T *x_wgl_test_store_create(void);
void x_wgl_test_store_destroy(WGL_TEST_STORE_T *pt_store);
/* A buffer of exactly ui4_len bytes (at least 1) of the page, a copy of
 * pv_data (zeros when NULL); NULL without memory. */
void *x_wgl_test_store_buffer(WGL_TEST_STORE_T *pt_store, uintptr_t z_page, const void *pv_data, uint32_t ui4_len);
/* The calls a family's callbacks make: a take (answers the store's take
 * answer, 0 unless set), a get, a hand-back (frees the page). */
int32_t x_wgl_test_store_take(WGL_TEST_STORE_T *pt_store, uintptr_t z_page);
void x_wgl_test_store_get(WGL_TEST_STORE_T *pt_store, uintptr_t z_page);
void x_wgl_test_store_hand_back(WGL_TEST_STORE_T *pt_store, uintptr_t z_page);
void x_wgl_test_store_set_take_answer(WGL_TEST_STORE_T *pt_store, int32_t i4_answer);
void x_wgl_test_store_expect_thread(WGL_TEST_STORE_T *pt_store, HANDLE_T h_thread);
/* Counts of a page (kind WGL_TEST_STORE_*), faults and foreign calls. */
uint32_t x_wgl_test_store_count(WGL_TEST_STORE_T *pt_store, uintptr_t z_page, uint32_t ui4_kind);
uint32_t x_wgl_test_store_faults(WGL_TEST_STORE_T *pt_store);
uint32_t x_wgl_test_store_foreign(WGL_TEST_STORE_T *pt_store);
/* References handed over (takes) and not handed back as often: their
 * number, and the smallest of them in *pz_first (when not NULL; 0 when
 * none). */
uint32_t x_wgl_test_store_unreturned(WGL_TEST_STORE_T *pt_store, uintptr_t *pz_first);
/* The latch: while on, every get holds its caller (before counting) until
 * the latch is let go; x_wgl_test_store_latch_wait waits until a caller is
 * held (0, or -9 after ui4_ms). */
void x_wgl_test_store_latch(WGL_TEST_STORE_T *pt_store, BOOL_T b_on);
int32_t x_wgl_test_store_latch_wait(WGL_TEST_STORE_T *pt_store, uint32_t ui4_ms);

/* The subtitle widget's pages over the store. A region is added to a page
 * with its pixels and colour table copied into exact-size buffers (rows of
 * (width + 3) / 4, (width + 1) / 2 or width bytes, 4, 16 or 256 colours by
 * depth); the record keeps its other fields as given. The create info
 * carries the three callbacks (lock: a take; each region asked: a get;
 * unlock: a hand-back) with the store as their tags, and makes the store
 * expect "sbtl_thread". With endless on, the region callback answers region
 * 0 for every index. -1 for a bad region or without memory, else 0. */
int32_t x_wgl_test_sbtl_store_add_region(WGL_TEST_STORE_T *pt_store, uintptr_t z_page, const WGL_SBTL_RGN_T *pt_rgn);
void x_wgl_test_sbtl_store_info(WGL_TEST_STORE_T *pt_store, uint32_t ui4_logi_w, uint32_t ui4_logi_h,
                                WGL_SBTL_CREATE_INFO_T *pt_info);
void x_wgl_test_sbtl_store_endless(WGL_TEST_STORE_T *pt_store, BOOL_T b_endless);

/* The teletext widget's pages and header add-ons over the store. A page or
 * add-on is described by a copy of the record given (what the record points
 * to stays the caller's, valid until the reference is handed back); a
 * reference the store does not describe (never added, or handed back since)
 * is described by the fallback record when one is set, else refused (-1).
 * The callbacks record carries the five callbacks with the store as tags: a
 * description is a get, a free a hand-back. Every hand-back and every
 * notification goes, in order, into the store's log. A hand-over counts a
 * take and posts the command (100, 101 or 102) with the reference; a
 * command the widget refuses takes the count back. Its answer is the
 * command's. -1 for a bad record, a bad command or without memory. */
#define WGL_TEST_TTX_LOG_PAGE  ((uint32_t)1) /* a page handed back */
#define WGL_TEST_TTX_LOG_ADDON ((uint32_t)2) /* an add-on handed back */
#define WGL_TEST_TTX_LOG_NFY   ((uint32_t)3) /* a notification */
typedef struct _WGL_TEST_TTX_LOG_T {
    uint32_t ui4_kind; /* WGL_TEST_TTX_LOG_* */
    uint32_t ui4_code; /* the notification's code (WGL_TTX_NFY_*) */
    HANDLE_T h_widget; /* the notifying widget */
    uintptr_t z_value; /* the reference, or the notification's value */
} WGL_TEST_TTX_LOG_T;
int32_t x_wgl_test_ttx_store_add_page(WGL_TEST_STORE_T *pt_store, uintptr_t z_page, const WGL_TTX_PAGE_INFO_T *pt_info);
int32_t x_wgl_test_ttx_store_add_addon(WGL_TEST_STORE_T *pt_store, uintptr_t z_addon,
                                       const WGL_TTX_ADDON_INFO_T *pt_info);
/* Either may be NULL (no fallback of that kind). */
void x_wgl_test_ttx_store_fallback(WGL_TEST_STORE_T *pt_store, const WGL_TTX_PAGE_INFO_T *pt_page,
                                   const WGL_TTX_ADDON_INFO_T *pt_addon);
void x_wgl_test_ttx_store_callbacks(WGL_TEST_STORE_T *pt_store, WGL_TTX_CB_T *pt_cb);
int32_t x_wgl_test_ttx_store_hand_over(WGL_TEST_STORE_T *pt_store, HANDLE_T h_widget, uint32_t ui4_cmd,
                                       uintptr_t z_ref);
/* Takes the oldest entries of the log, up to ui4_max, into pt_out (may be
 * NULL with 0: the log is emptied); the number taken. */
uint32_t x_wgl_test_ttx_store_log(WGL_TEST_STORE_T *pt_store, WGL_TEST_TTX_LOG_T *pt_out, uint32_t ui4_max);

TVMW_EXTERN_C_END

#endif /* X_WGL_TEST_H */
