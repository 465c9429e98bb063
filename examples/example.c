/* The examples' shared start-up, app thread and picture (example.h). */
#include "example.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handle_host.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_iom.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"

/* Starts the host libraries, runs an example's widgets on an app thread, feeds them keys and saves
   the canvas as a PNG. The calls go in the order ex_start, ex_run, then ex_key and ex_png as
   needed, and ex_stop last. Widget manager messages enter through ex_nfy, cross g_h_queue and are
   dispatched in ex_app. The semaphore g_h_handled reports back to the main thread after the build,
   after each key release and after the teardown, and a timed wait answers each of these. */
#define EX_WAIT_MS 5000
#define EX_QUIT    ((uint32_t)0) /* no message of the widget manager has this number */

/* Only the two pointers are queued, not what they point to; they are handed on unchanged when the
   app thread dispatches the event. */
typedef struct {
    uint32_t ui4_msg;
    void *pv1;
    void *pv2;
} EX_EVENT_T;

static HANDLE_T g_h_canvas, g_h_queue, g_h_handled, g_h_thread, g_h_app;
/* Handed to the app thread through globals: ex_run sets both before creating the thread and reads
   the result only after the semaphore wait. */
static int32_t (*g_pf_build)(void);
static int32_t g_i4_built;
static const char *g_ps_dir = ".";

/* Always answers -1, so a caller can report and leave in one return statement. */
int ex_fail(const char *ps_call, long l_result) {
    fprintf(stderr, "example: %s answered %ld\n", ps_call, l_result);
    return -1;
}

/* The app's notify function runs on the widget manager's thread: it only
 * queues the event; the app's own thread hands it back for dispatch. */
static int32_t ex_nfy(uint32_t ui4_msg, void *pv1, void *pv2) {
    EX_EVENT_T e = {ui4_msg, pv1, pv2};
    return x_msg_q_send(g_h_queue, &e, sizeof e, 128) == OSR_OK ? 0 : -1;
}

static void ex_app(void *pv_arg) {
    (void)pv_arg;
    g_i4_built = x_wgl_register(ex_nfy, &g_h_app);
    /* A failed registration skips the build and leaves its own error in g_i4_built for ex_run to
       report. */
    if (g_i4_built == WGLR_OK) g_i4_built = g_pf_build();
    (void)x_sema_unlock(g_h_handled);
    /* Entered even when the build failed, so that the quit event can still end the thread. */
    for (;;) {
        EX_EVENT_T e;
        size_t z = sizeof e;
        uint16_t ui2_idx = 0;
        if (x_msg_q_receive(&ui2_idx, &e, &z, &g_h_queue, 1, X_MSGQ_OPTION_WAIT) != OSR_OK) continue;
        if (e.ui4_msg == EX_QUIT) break;
        (void)x_wgl_dispatch_event(e.ui4_msg, e.pv1, e.pv2); /* a key nobody takes goes nowhere */
        /* Unlocks after the dispatch, so ex_key returns once the release has been handled. The
           press gives no signal, which keeps it to one unlock per key. */
        if (e.ui4_msg == WGL_MSG_KEY_UP) (void)x_sema_unlock(g_h_handled);
    }
    (void)x_wgl_destroy_app_widget();
    (void)x_wgl_unregister(g_h_app);
    (void)x_sema_unlock(g_h_handled);
}

/* The picture folder is checked before anything starts: a wrong one is
 * named with what is wrong, not found out after the drawing. */
static int ex_check_dir(const char *ps_prog, const char *ps_dir) {
    struct stat st;
    const char *ps_why = NULL;
    const char *ps_base = strrchr(ps_prog, '/');
    if (stat(ps_dir, &st) != 0) {
        ps_why = strerror(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        /* stat succeeded on this path, so errno has no reason to offer and the text is fixed. */
        ps_why = "not a folder";
    } else if (access(ps_dir, W_OK) != 0) {
        ps_why = strerror(errno);
    }
    if (ps_why == NULL) return 0;
    /* Only the last part of the program path is printed: "./bin/channel_menu" becomes
       "channel_menu", and a name without a slash is kept whole. */
    fprintf(stderr, "%s: picture folder %s: %s\n", ps_base != NULL ? ps_base + 1 : ps_prog, ps_dir, ps_why);
    return -1;
}

int ex_start(int argc, char **argv) {
    static const WGL_THREAD_CFG_T k_threads = {0, 0, 0};
    static const GL_COLOR_T k_backdrop = {0xFF, {0x10}, {0x18}, {0x28}};
    IOM_INIT_T t_iom;
    WGL_CONFIG_T t_cfg;
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
    memset(&t_iom, 0, sizeof t_iom);
    memset(&t_cfg, 0, sizeof t_cfg);
    t_cfg.ui4_width = 1280;
    t_cfg.ui4_height = 720;
    t_cfg.e_clr_mode = GL_COLORMODE_ARGB8888;
    t_cfg.b_fixed_size = 1;
    /* t_cfg is passed by value but carries the addresses of k_backdrop and k_threads; both are
       static, so they outlive this call. */
    t_cfg.pt_canvas_color = &k_backdrop;
    t_cfg.pt_thread_cfg = &k_threads;
    if (argc > 1) g_ps_dir = argv[1];
    if (ex_check_dir(argv[0], g_ps_dir) != 0) return -1;
    /* Without DFBARGS, the headless display of the examples' build (DirectFB
     * reads it when the graphics library starts). */
    if (setenv("DFBARGS", "system=dummy,mode=1280x720,quiet,no-sighandler,module-dir=" EX_DFB_TREE, 0) != 0)
        return ex_fail("setenv", -1);
    EX_CHECK(handle_lib_init(0));
    EX_CHECK(x_rtos_init());
    EX_CHECK(os_init(NULL, 1));
    EX_CHECK(cli_init(NULL)); /* the input manager attaches its commands */
    EX_CHECK(dbg_output_init());
    EX_CHECK(fe_init(72, 72));
    EX_CHECK(iom_init(0, &t_iom, GL_COLORMODE_ARGB8888));
    EX_CHECK(wgl_init(t_cfg));
    EX_CHECK(wgl_font_init(0)); /* the widgets' font handles */
    EX_CHECK(wgl_image_init()); /* and their image templates */
    /* Screen, plane and canvas are opened in a chain, each call needing the handle from the one
       before. */
    EX_CHECK(x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen));
    EX_CHECK(x_gl_plane_open(h_screen, 1, &h_plane));
    EX_CHECK(x_wgl_get_canvas(h_plane, &g_h_canvas));
    EX_CHECK(x_fe_add_file_font(EX_FONT, EX_FONT_FILE, 16, 24, 32));
    EX_CHECK(x_msg_q_create(&g_h_queue, "ex_app_q", sizeof(EX_EVENT_T), 64));
    /* Created locked, so the first wait in ex_run blocks until ex_app has finished the build.
       Queue and semaphore must both exist before that thread starts. */
    EX_CHECK(x_sema_create(&g_h_handled, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK));
    return 0;
}

HANDLE_T ex_canvas(void) { return g_h_canvas; }

int ex_run(int32_t (*pf_build)(void)) {
    g_pf_build = pf_build;
    g_i4_built = -1;
    EX_CHECK(x_thread_create(&g_h_thread, "ex_app", 65536, 128, ex_app, 0, NULL));
    EX_CHECK(x_sema_lock_timeout(g_h_handled, EX_WAIT_MS));
    EX_CHECK(g_i4_built);
    /* The app becomes the active one only after its widgets were built successfully. */
    EX_CHECK(x_wgl_set_active_app(g_h_thread));
    return 0;
}

int ex_key(uint32_t ui4_code) {
    EX_CHECK(x_iom_send_evt_single(ui4_code, TRUE));
    EX_CHECK(x_iom_send_evt_single(ui4_code, FALSE));
    /* One wait covers both events, since only the release unlocks the semaphore. */
    EX_CHECK(x_sema_lock_timeout(g_h_handled, EX_WAIT_MS));
    return 0;
}

void ex_stop(void) {
    EX_EVENT_T e = {EX_QUIT, NULL, NULL};
    /* Waits for the app thread to destroy its widgets and unregister; otherwise main could return
       and end the process in the middle of that. If the event cannot be queued, no signal will
       come, so the wait is skipped. */
    if (x_msg_q_send(g_h_queue, &e, sizeof e, 0) == OSR_OK) (void)x_sema_lock_timeout(g_h_handled, EX_WAIT_MS);
}

/* The shown surface's ARGB8888 rows as RGBA, written by libpng. */
int ex_png(const char *ps_name) {
    HANDLE_T h_surf = NULL_HANDLE;
    GL_SURF_INFO_T t_info;
    GL_LOCK_INFO_T t_lock;
    char path[512];
    png_image img;
    uint8_t *rgba;
    uint32_t x, y;
    int ok;
    /* Lets the widget manager finish pending work before the shown surface is looked up. */
    EX_CHECK(wgl_wm_sync(EX_WAIT_MS));
    EX_CHECK(wgl_canvas_shown_surface(g_h_canvas, &h_surf));
    EX_CHECK(x_gl_surface_get_info(h_surf, &t_info));
    /* The cast makes the whole product size_t; a 1280 x 720 canvas needs 3,686,400 bytes. */
    rgba = (uint8_t *)malloc((size_t)t_info.ui4_width * t_info.ui4_height * 4);
    if (rgba == NULL) return ex_fail("malloc", -1);
    if (x_gl_surface_lock(h_surf, NULL, 0, &t_lock) != GLR_OK) {
        free(rgba);
        return ex_fail("x_gl_surface_lock", -1);
    }
    for (y = 0; y < t_info.ui4_height; ++y) {
        /* The pitch is in bytes and may exceed width * 4, so rows are stepped as bytes before the
           cast; the copy in rgba has no gaps. */
        const uint32_t *row = (const uint32_t *)((const uint8_t *)t_lock.at_subplane[0].pv_bits +
                                                 (size_t)y * t_lock.at_subplane[0].ui4_pitch);
        for (x = 0; x < t_info.ui4_width; ++x) {
            uint8_t *p = rgba + ((size_t)y * t_info.ui4_width + x) * 4;
            /* Pixels are read as whole 32-bit values and split by shifts: 0xFF1C2A3A is stored as
               1C, 2A, 3A, FF. */
            p[0] = (uint8_t)(row[x] >> 16);
            p[1] = (uint8_t)(row[x] >> 8);
            p[2] = (uint8_t)row[x];
            p[3] = (uint8_t)(row[x] >> 24);
        }
    }
    (void)x_gl_surface_unlock(h_surf, NULL); /* read only */
    /* libpng expects the control structure zeroed, with its version set, before the write. */
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = t_info.ui4_width;
    img.height = t_info.ui4_height;
    img.format = PNG_FORMAT_RGBA;
    (void)snprintf(path, sizeof path, "%s/%s.png", g_ps_dir, ps_name);
    /* A row stride of 0 tells libpng that the rows are tightly packed; the result is 0 on failure. */
    ok = png_image_write_to_file(&img, path, 0, rgba, 0, NULL);
    /* Freed before the result is tested, so both outcomes release it; the error text lives in img. */
    free(rgba);
    if (!ok) {
        fprintf(stderr, "example: cannot write %s: %s\n", path, img.message);
        return -1;
    }
    printf("%s: %s\n", ps_name, path);
    return 0;
}

void ex_font(WGL_FONT_INFO_T *pt_font, uint8_t ui1_size) {
    memset(pt_font, 0, sizeof *pt_font);
    /* The custom size class makes ui1_custom_size count; being 8 bits wide, it ends at 255. */
    pt_font->e_font_size = FE_FNT_SIZE_CUSTOM;
    pt_font->ui1_custom_size = ui1_size;
    pt_font->e_font_style = FE_STYLE_REGULAR;
    pt_font->e_cmap = FE_CMAP_ENC_UNICODE;
    (void)strcpy(pt_font->s_font_name, EX_FONT);
}

/* Splits from the top byte down: 0xFF2F6FB0 gives alpha FF, red 2F, green 6F and blue B0. */
GL_COLOR_T ex_argb(uint32_t ui4_argb) {
    GL_COLOR_T c;
    c.a = (uint8_t)(ui4_argb >> 24);
    c.u1.r = (uint8_t)(ui4_argb >> 16);
    c.u2.g = (uint8_t)(ui4_argb >> 8);
    c.u3.b = (uint8_t)ui4_argb;
    return c;
}

void ex_colors(WGL_COLOR_INFO_T *pt_info, uint32_t ui4_argb) {
    memset(pt_info, 0, sizeof *pt_info);
    pt_info->ui4_kind = WGL_COLOR_SET_STANDARD;
    /* The first three slots share one colour; whatever else the record holds stays zero from the
       memset. */
    pt_info->at_color[0] = pt_info->at_color[1] = pt_info->at_color[2] = ex_argb(ui4_argb);
}
