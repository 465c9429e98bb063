/* The text-file reader's pictures (txt_picture.h): the text is written to a
 * volume of its own, scanned on the reader's thread while its events print
 * here, and each frame is the canvas's shown surface. */
#include "demo/txt_picture.h"

#include <stdio.h>

#include "demo/demo_app.h"
#include "demo/saved_db.h"
#include "demo/txt_reader_page.h"
#include "x_dbg.h"
#include "x_fm.h"
#include "x_gl.h"
#include "x_thread.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_text.h"

#define TXT_VOL     "/mnt/txt"
#define TXT_FILE    TXT_VOL "/reader.txt"
#define TXT_WAIT_MS 10000

static HANDLE_T g_h_txt_canvas = NULL_HANDLE;
static HANDLE_T g_h_txt_widget = NULL_HANDLE;
static int g_i_txt_end = 0; /* 1 scanned, 2 failed; written by the scan thread */

static int32_t txt_setup(void) { return demo_txt_widget_create(g_h_txt_canvas, &g_h_txt_widget); }

/* The scan's events, as they come (on the reader's thread). */
static void txt_print_event(HANDLE_T h_txt, void *pv_tag, uint32_t ui4_event, uint32_t ui4_value) {
    (void)pv_tag;
    switch (ui4_event) {
    case TXT_NFY_PAGE_READY: printf("libtvmw reference host: text reader: page %u ready\n", (unsigned)ui4_value); break;
    case TXT_NFY_SCAN_END:
        printf("libtvmw reference host: text reader: scan ended, %u pages\n", (unsigned)ui4_value);
        __atomic_store_n(&g_i_txt_end, 1, __ATOMIC_RELEASE);
        break;
    case TXT_NFY_SCAN_FAIL:
        printf("libtvmw reference host: text reader: scan failed (%d)\n", (int)(int32_t)ui4_value);
        __atomic_store_n(&g_i_txt_end, 2, __ATOMIC_RELEASE);
        break;
    default: break;
    }
    (void)h_txt;
}

int demo_txt_write(const char *ps_dir) {
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE, h_txt = NULL_HANDLE;
    uint32_t k, waited = 0;
    int rc = 0;
    (void)x_wgl_bdr_null_init(); /* -1 once registered */
    (void)x_wgl_text_init(3);    /* (same) */
    if (demo_txt_font(TVMW_FONT_DEJAVU, TVMW_FONT_WQY) != 0 || !demo_volume_attach("/dev/usbdev_txt", TXT_VOL) ||
        x_txt_init() != TXTR_OK || demo_txt_file_write(TXT_FILE) != 0)
        return -1;
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK ||
        x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK || x_wgl_get_canvas(h_plane, &g_h_txt_canvas) != WGLR_OK)
        return -1;
    if (demo_app_start(txt_setup) != WGLR_OK) {
        demo_app_stop();
        return -1;
    }
    __atomic_store_n(&g_i_txt_end, 0, __ATOMIC_RELEASE);
    if (demo_txt_open_scan(TXT_FILE, g_h_txt_widget, txt_print_event, NULL, &h_txt) != TXTR_OK) rc = -1;
    while (rc == 0 && __atomic_load_n(&g_i_txt_end, __ATOMIC_ACQUIRE) == 0 && waited < TXT_WAIT_MS) {
        (void)x_thread_delay(10); /* the scan paces itself at 10 ms a chunk */
        waited += 10;
    }
    if (__atomic_load_n(&g_i_txt_end, __ATOMIC_ACQUIRE) != 1) rc = -1;
    for (k = 0; rc == 0 && k < DEMO_TXT_FRAMES; ++k) {
        if (demo_txt_frame(h_txt, g_h_txt_widget, k) != 0 ||
            demo_app_canvas_png(g_h_txt_canvas, ps_dir, g_aps_demo_txt_frames[k], TXT_WAIT_MS) != 0)
            rc = -1;
    }
    if (h_txt != NULL_HANDLE) (void)x_txt_close(h_txt); /* waits for a scan still running */
    demo_app_stop();
    (void)wgl_wm_sync(TXT_WAIT_MS); /* the widget's removal painted */
    (void)x_fm_umount(NULL_HANDLE, TXT_VOL);
    return rc; /* the screen and plane stay open: the canvas lives on for the process */
}
