/* "keydemo": holds a key on the main window for a second as DirectFB sends
 * it, then presses one through the input manager, and prints every down,
 * repeat and up a client hears with its time in ms. */
#define _POSIX_C_SOURCE 200809L
#include "key_demo.h"

#include <directfb.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "x_cli.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_iom.h"
#include "x_thread.h"

static struct timespec g_t0;

static unsigned ms_since_start(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (unsigned)((t.tv_sec - g_t0.tv_sec) * 1000 + (t.tv_nsec - g_t0.tv_nsec) / 1000000);
}

static void key_nfy(void *pv_tag, IOM_NFY_COND_T e_cond, uint32_t ui4_code, uintptr_t z_data) {
    static const char *const names[] = {"", "down", "up", "repeat"};
    (void)pv_tag;
    (void)z_data;
    x_dbg_stmt("{KEYDEMO} %-6s 0x%05x at %4u ms\n", e_cond <= 3 ? names[e_cond] : "?", (unsigned)ui4_code,
               ms_since_start());
}

/* The window the input manager reads: the first window of the display's
 * layers (DirectFB hands this process's interface out again). */
static IDirectFBWindow *main_window(void) {
    IDirectFB *p_dfb = NULL;
    IDirectFBWindow *p_wnd = NULL;
    int layer_id;
    if (DirectFBCreate(&p_dfb) != DFB_OK) return NULL;
    for (layer_id = 0; layer_id < 2 && p_wnd == NULL; ++layer_id) {
        IDirectFBDisplayLayer *p_layer = NULL;
        DFBWindowID id;
        if (p_dfb->GetDisplayLayer(p_dfb, (DFBDisplayLayerID)layer_id, &p_layer) != DFB_OK) continue;
        for (id = 0; id < 32 && p_wnd == NULL; ++id) {
            if (p_layer->GetWindow(p_layer, id, &p_wnd) != DFB_OK) p_wnd = NULL;
        }
        p_layer->Release(p_layer);
    }
    p_dfb->Release(p_dfb);
    return p_wnd;
}

static void send_key(IDirectFBWindow *p_wnd, DFBWindowEventType e_type, uint32_t ui4_symbol) {
    DFBWindowEvent e;
    memset(&e, 0, sizeof e);
    e.clazz = DFEC_WINDOW;
    e.type = e_type;
    memcpy(&e.key_symbol, &ui4_symbol, sizeof ui4_symbol);
    if (p_wnd->SendEvent(p_wnd, &e) != DFB_OK) x_dbg_stmt("{KEYDEMO} SendEvent failed\n");
}

static int32_t keydemo_cmd(int32_t i4_argc, const char **pps_argv) {
    IOM_INP_SETTING_T t_set;
    HANDLE_T h_in = NULL_HANDLE;
    IDirectFBWindow *p_wnd = main_window();
    (void)i4_argc;
    (void)pps_argv;
    if (p_wnd == NULL) {
        x_dbg_stmt("{KEYDEMO} no main window\n");
        return -1;
    }
    memset(&t_set, 0, sizeof t_set);
    t_set.ui8_evt_grp_mask = 0x1FFF;
    t_set.ui2_rpt_delay = 50; /* 500 ms */
    t_set.ui2_rpt_itvl = 20;  /* 200 ms */
    if (x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, NULL, &t_set, NULL, key_nfy, &h_in) != IOMR_OK) {
        p_wnd->Release(p_wnd);
        return -1;
    }
    clock_gettime(CLOCK_MONOTONIC, &g_t0);
    x_dbg_stmt("{KEYDEMO} \"up\" held for 1 s on the main window (repeat after 500 ms, then every 200 ms)\n");
    send_key(p_wnd, DWET_KEYDOWN, 0x3F002);
    x_thread_delay(1000);
    send_key(p_wnd, DWET_KEYUP, 0x3F002);
    x_thread_delay(100);
    x_dbg_stmt("{KEYDEMO} \"select\" pressed for 150 ms through x_iom_send_evt\n");
    x_iom_send_evt(0x4F000, 150);
    x_thread_delay(100);
    x_iom_close(h_in);
    p_wnd->Release(p_wnd);
    return 0;
}

static const CLI_CMD_REC_T k_key_cmds[] = {
    {"keydemo", NULL, keydemo_cmd, NULL, "Hold a key, press one, print what a client hears", CLI_ACCESS_GUEST},
    {NULL, NULL, NULL, NULL, NULL, 0},
};

void demo_keys_start(void) {
    IOM_INIT_T t_init;
    int32_t i4_ret;
    memset(&t_init, 0, sizeof t_init);
    /* The set's second serial port: a PC has none, and the input manager's
     * serial thread says so when it starts. */
    if (access("/dev/ttyQO2", F_OK) != 0)
        x_dbg_stmt(
            "libtvmw reference host: no serial port /dev/ttyQO2 on this machine; the input manager's "
            "\"error opening device\" line is expected\n");
    i4_ret = iom_init(0, &t_init, GL_COLORMODE_ARGB8888);
    if (i4_ret != IOMR_OK) {
        x_dbg_stmt("{DEMO} no input manager (%d)\n", (int)i4_ret);
        return;
    }
    x_cli_attach_cmd_tbl(k_key_cmds, CLI_CAT_ROOT, 0, 0);
}
