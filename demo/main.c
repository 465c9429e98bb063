/* Reference host application: what a TV maker writes first. It supplies the
 * handle library and the other host symbols, starts libtvmw in the order the
 * library requires, and drives it: its console reader hands every character
 * of the terminal to the library's debug command line. */
#define _DEFAULT_SOURCE
#define _XOPEN_SOURCE 700
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "dev_console.h"
#include "font_demo.h"
#include "demo/codefile.h"
#include "demo/saved_db.h"
#include "handle_host.h"
#include "x_fe.h"
#include "x_fm.h"
#include "x_fm_ufs.h"
#include "x_aee.h"
#include "x_app.h"
#include "x_cli.h"
#include "x_clib.h"
#include "x_cmd_convert.h"
#include "x_db.h"
#include "x_handle.h"
#include "x_dbg.h"
#include "x_dm.h"
#include "x_handle.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_os_cli.h"
#include "x_scdb.h"
#include "x_sys_info.h"
#include "x_thread.h"
#ifdef TVMW_HAVE_GRAPHICS
#include "ops_picture.h"
#include "key_demo.h"
#include "demo/wgl_demo.h"
#include "screen_picture.h"
#include "sw_pictures.h"
#include "text_picture.h"
#include "ttx_charsets_picture.h"
#include "templates_picture.h"
#include "gallery_picture.h"
#include "basic_keys.h"
#include "pg_picture.h"
#include "txt_picture.h"
#include "hts_picture.h"
#include "sbtl_picture.h"
#include "cc_picture.h"
#include "mbw_picture.h"
#include "lb_picture.h"
#include "ttx_picture.h"
#include "widget_pictures.h"
#include "x_gl.h"
#endif

#define KEY_BACKSPACE 0x08
#define KEY_DEL       0x7F

static struct termios g_saved_tty;
static volatile sig_atomic_t g_tty_saved = 0; /* g_saved_tty holds the terminal as it was */
static volatile sig_atomic_t g_raw = 0;
/* The console's prompt line is open (from the first prompt on): a signal
 * ends it, so that what the shell or make prints next starts a line. */
static volatile sig_atomic_t g_prompt_open = 0;
static int g_quit_pipe[2] = {-1, -1};
static int g_quit_wait[2] = {-1, -1}; /* "quit" waits on it for the end */

static void restore_terminal(void) {
    if (g_tty_saved) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_tty);
        g_tty_saved = 0;
        g_raw = 0;
    }
}

/* The host's private storage root (empty when TVMW_STORAGE_ROOT names one);
 * g_root_made says it exists, for the signal handler. */
static char s_root[64];
static volatile sig_atomic_t g_root_made = 0;

/* Removes what lies in the directory open as i_dir, from a signal handler:
 * only calls safe there (getdents64, openat, unlinkat, close) and no memory
 * taken. Links are removed, never followed; the depth is bounded. */
static void remove_in_dir(int i_dir, int i_depth) {
    char ac_buf[1024];
    int b_removed = 1;
    /* Removing entries while reading shifts the listing: read it again from
     * the start until a pass removes nothing. */
    while (b_removed) {
        long l_len;
        b_removed = 0;
        if (lseek(i_dir, 0, SEEK_SET) != 0) return;
        while ((l_len = syscall(SYS_getdents64, i_dir, ac_buf, sizeof ac_buf)) > 0) {
            long l_at = 0;
            while (l_at + 19 < l_len) {
                unsigned short ui2_reclen;
                const char *ps_name = ac_buf + l_at + 19;
                const unsigned char ui1_type = (unsigned char)ac_buf[l_at + 18];
                memcpy(&ui2_reclen, ac_buf + l_at + 16, sizeof ui2_reclen);
                if (ui2_reclen == 0) return;
                l_at += ui2_reclen;
                if (strcmp(ps_name, ".") == 0 || strcmp(ps_name, "..") == 0) continue;
                if (ui1_type != DT_DIR && unlinkat(i_dir, ps_name, 0) == 0) {
                    b_removed = 1;
                    continue;
                }
                if (i_depth > 0) {
                    int i_sub = openat(i_dir, ps_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
                    if (i_sub >= 0) {
                        remove_in_dir(i_sub, i_depth - 1);
                        close(i_sub);
                    }
                }
                if (unlinkat(i_dir, ps_name, AT_REMOVEDIR) == 0) b_removed = 1;
            }
        }
    }
}

/* Set while the console reader serves the application manager: an end
 * signal then leaves the reader's loop, so that the host ends through the
 * bridge's end and exit, and the manager gets what the host printed last. */
static volatile sig_atomic_t g_am_serving = 0;
static volatile sig_atomic_t g_end_sig = 0;

/* SIGINT, SIGTERM and SIGHUP end the host at any moment (during start-up,
 * under the application manager, or at the console): the terminal is given
 * back and the private storage root goes with the process, as at a normal
 * exit. A second signal while the host ends under the manager ends it at
 * once. */
static void on_signal(int i_sig) {
    if (g_am_serving && g_end_sig == 0) {
        g_end_sig = i_sig;
        return;
    }
    restore_terminal();
    if (g_prompt_open) {
        ssize_t n = write(STDOUT_FILENO, "\n", 1);
        (void)n; /* nothing is left to tell a failed write to */
    }
    if (g_root_made) {
        int i_root = open(s_root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (i_root >= 0) {
            remove_in_dir(i_root, 16);
            close(i_root);
        }
        (void)rmdir(s_root);
    }
    _exit(128 + i_sig);
}

static void catch_end_signals(void) {
    static const int ai_sigs[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction t_act;
    size_t i;
    memset(&t_act, 0, sizeof t_act);
    t_act.sa_handler = on_signal;
    sigfillset(&t_act.sa_mask); /* one handler at a time */
    for (i = 0; i < sizeof ai_sigs / sizeof ai_sigs[0]; ++i) (void)sigaction(ai_sigs[i], &t_act, NULL);
}

/* During start-up the terminal echoes nothing: what is typed then waits,
 * unseen, and runs once the console reads, instead of showing between the
 * start-up lines. Its keys keep their signals (Ctrl-C ends the start-up). */
static void hold_typed_input(void) {
    struct termios t;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_tty) != 0) return;
    g_tty_saved = 1;
    atexit(restore_terminal);
    t = g_saved_tty;
    t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &t); /* without it, typed keys show: no harm */
}

/* Raw input: every key reaches the command line as it is typed (Ctrl-C
 * included), and the command line echoes what it accepts. Output keeps the
 * terminal's newline mapping: lines that other threads print with a bare
 * "\n" still start at the left margin. What was typed during start-up is
 * kept (no flush) and runs once the console reads. */
static void enter_raw_mode(void) {
    struct termios t;
    if (!g_tty_saved) return;
    t = g_saved_tty;
    t.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return;
    g_raw = 1;
}

/* "quit": runs on "cli_thread"; the console reader sees the pipe and ends.
 * The command does not return: the host ends the terminal's last line
 * itself, and no prompt may come after it (it would leave the shell's
 * prompt on the same line). */
static int32_t quit_cmd(int32_t i4_argc, const char **pps_argv) {
    char c;
    (void)i4_argc;
    (void)pps_argv;
    ssize_t n = write(g_quit_pipe[1], "q", 1);
    (void)n;
    /* Nothing writes the other end of this pipe: the read lasts until the
     * process ends. */
    while (read(g_quit_wait[0], &c, 1) < 0 && errno == EINTR) {}
    return CLIR_OK;
}

/* "help": the commands of the current directory, the built-in commands
 * (which no listing shows; Ctrl-W lists them with their help) and the
 * console's keys, in the words the console itself prints (Ctrl-D's
 * banners). */
static int32_t help_cmd(int32_t i4_argc, const char **pps_argv) {
    (void)i4_argc;
    (void)pps_argv;
    (void)x_cli_parser("ls"); /* lists: answers 0 */
    x_dbg_put_stmt(
        "\n\r[Built-in commands]\n\r"
        "cd, ls, do, alias(a), su, whoami, kbir, sgdl, gd_l, group(g), module(m), scs, ver:\n\r"
        "in every directory, as are help and quit; Ctrl-W lists them with their help\n\r"
        "\n\r[Keys]\n\r"
        "!, Ctrl-C, Ctrl-X       Switch the command line on (challenge and answer) or off\n\r"
        "Ctrl-D                  Next output: CLI + DBG stmt, CLI only, CLI only (buffer DBG stmt)\n\r"
        "Ctrl-L                  Print the buffered DBG stmt\n\r"
        "Ctrl-W                  List the built-in commands\n\r"
        "Ctrl-B                  Stop a repeating command (do)\n\r"
        "Up, Down                Walk the last 16 lines\n\r"
        "Backspace, Left         Erase the last character\n\r");
    return CLIR_OK;
}

#ifdef TVMW_HAVE_GRAPHICS
/* "txtpics": the text reader's pictures into the picture folder, with the
 * reader's statements on the console. */
static int32_t txt_pictures_cmd(int32_t i4_argc, const char **pps_argv) {
    const char *ps_dir = demo_picture_dir();
    (void)i4_argc;
    (void)pps_argv;
    if (ps_dir == NULL || demo_txt_write(ps_dir) != 0) {
        x_dbg_stmt("{DEMO} the text reader's pictures did not finish\n");
        return 0;
    }
    x_dbg_stmt("libtvmw reference host: txt-page-1.png, txt-page-3.png, txt-scroll.png in %s\n", ps_dir);
    return 0;
}
#endif

static const CLI_CMD_REC_T k_host_cmds[] = {
    {"help", "h", help_cmd, NULL, "List the commands, the built-in commands and the keys", CLI_ACCESS_GUEST},
    {"quit", "q", quit_cmd, NULL, "Leave the reference host", CLI_ACCESS_GUEST},
#ifdef TVMW_HAVE_GRAPHICS
    {"txtpics", NULL, txt_pictures_cmd, NULL, "Write the text reader's pictures (its statements print)",
     CLI_ACCESS_GUEST},
#endif
    {NULL, NULL, NULL, NULL, NULL, 0},
};

/* A small application the console starts, pauses, resumes and exits
 * ("demo start" and so on). Under the application manager it is the "menu"
 * application, and its steps are reported to the manager. */
/* The running application's handle: the console ("cli_thread"), the
 * manager's bridge (main thread) and the application's own thread (its
 * notify function) all use it, so it is read and written under a mutex. */
static HANDLE_T g_demo_app = NULL_HANDLE;
static pthread_mutex_t g_demo_mutex = PTHREAD_MUTEX_INITIALIZER;
static int g_under_am = 0;

static HANDLE_T demo_app(void) {
    HANDLE_T h;
    pthread_mutex_lock(&g_demo_mutex);
    h = g_demo_app;
    pthread_mutex_unlock(&g_demo_mutex);
    return h;
}
static const char *const k_demo_name = "menu";

static int32_t demo_init(const char *ps_name, HANDLE_T h_app) {
    (void)h_app;
    x_dbg_stmt("{DEMO} %s running\n", ps_name);
    return 0;
}
static int32_t demo_exit(HANDLE_T h_app, uint32_t ui4_param) {
    (void)h_app;
    (void)ui4_param;
    x_dbg_stmt("{DEMO} exit\n");
    return 0;
}
static int32_t demo_pause(HANDLE_T h_app) {
    (void)h_app;
    x_dbg_stmt("{DEMO} paused\n");
    return 0;
}
static int32_t demo_resume(HANDLE_T h_app) {
    (void)h_app;
    x_dbg_stmt("{DEMO} resumed\n");
    return 0;
}
static int32_t demo_process(HANDLE_T h_app, uint32_t ui4_msg_id, const void *pv_data, uint32_t ui4_size,
                            BOOL_T b_paused) {
    (void)h_app;
    (void)pv_data;
    x_dbg_stmt("{DEMO} message %u (%u bytes)%s\n", (unsigned)ui4_msg_id, (unsigned)ui4_size,
               b_paused ? " while paused" : "");
    return 0;
}

static const APP_FCT_TBL_T k_demo_fcts = {demo_init, demo_exit, demo_pause, demo_resume, demo_process};

/* Runs on the application's thread after each step. */
static int32_t demo_nfy(HANDLE_T h_app, void *pv_tag, uint32_t ui4_code, int32_t i4_value) {
    static const int32_t k_state[] = {0, CMD_CONVERT_ST_STARTED, -1, 0, CMD_CONVERT_ST_STOPPED, -1,
                                      0, CMD_CONVERT_ST_PAUSED,  -1, 0, CMD_CONVERT_ST_RESUMED, -1};
    (void)pv_tag;
    if (g_under_am && ui4_code < sizeof k_state / sizeof k_state[0] && k_state[ui4_code] != 0) {
        if (k_state[ui4_code] > 0) {
            cmd_convert_update_ap_status(k_demo_name, k_state[ui4_code], 0);
        } else {
            cmd_convert_update_ap_status(k_demo_name, 0, i4_value != 0 ? i4_value : -1);
        }
    }
    if (ui4_code == APP_NFY_EXIT_OK || ui4_code == APP_NFY_INIT_FAILED) {
        /* Only the application that ended: a newer one keeps its handle. */
        pthread_mutex_lock(&g_demo_mutex);
        if (g_demo_app == h_app) g_demo_app = NULL_HANDLE;
        pthread_mutex_unlock(&g_demo_mutex);
    }
    return 0;
}

/* Held across the start, so that two starts from two threads make one
 * application; its notify function waits for the mutex meanwhile. */
static int32_t demo_start(void) {
    APP_DESC_T t_desc;
    HANDLE_T h_app = NULL_HANDLE;
    int32_t i4_ret;
    pthread_mutex_lock(&g_demo_mutex);
    if (g_demo_app != NULL_HANDLE) {
        pthread_mutex_unlock(&g_demo_mutex);
        return AEER_FAIL;
    }
    memset(&t_desc, 0, sizeof t_desc);
    t_desc.ui4_stack_size = 16384;
    t_desc.ui4_priority = 128;
    t_desc.t_res.ui4_mem_limit = 65536;
    t_desc.t_res.ui2_handles = 16;
    t_desc.t_res.ui2_threads = 1;
    t_desc.ui2_msg_count = 16;
    t_desc.ui2_max_msg_size = 64;
    i4_ret = x_app_start(&k_demo_fcts, &t_desc, k_demo_name, demo_nfy, NULL, &h_app);
    g_demo_app = i4_ret == AEER_OK ? h_app : NULL_HANDLE;
    pthread_mutex_unlock(&g_demo_mutex);
    return i4_ret;
}

static int32_t demo_cmd(int32_t i4_argc, const char **pps_argv) {
    const char *ps_op = pps_argv[0];
    (void)i4_argc;
    if (strcmp(ps_op, "start") == 0) return demo_start();
    /* Said in words: the application manager's code for a missing
     * application would reach the console as a bare number. */
    if (demo_app() == NULL_HANDLE) {
        x_dbg_stmt("demo: the demo application is not running; demo.start starts it\n");
        return 0;
    }
    if (strcmp(ps_op, "pause") == 0) return x_app_pause(demo_app(), demo_nfy, NULL);
    if (strcmp(ps_op, "resume") == 0) return x_app_resume(demo_app(), demo_nfy, NULL);
    if (strcmp(ps_op, "exit") == 0) return x_app_exit(demo_app(), 0, demo_nfy, NULL);
    return x_app_send_msg(demo_app(), 1, ps_op, (uint32_t)strlen(ps_op), NULL, NULL);
}

static const CLI_CMD_REC_T k_demo_cmds[] = {
    {"start", NULL, demo_cmd, NULL, "Start the demo application", CLI_ACCESS_GUEST},
    {"pause", NULL, demo_cmd, NULL, "Pause it", CLI_ACCESS_GUEST},
    {"resume", NULL, demo_cmd, NULL, "Resume it", CLI_ACCESS_GUEST},
    {"exit", NULL, demo_cmd, NULL, "Exit it", CLI_ACCESS_GUEST},
    {"send", NULL, demo_cmd, NULL, "Send it a message", CLI_ACCESS_GUEST},
    {NULL, NULL, NULL, NULL, NULL, 0},
};

static const CLI_CMD_REC_T k_demo_dir[] = {
    {"demo", NULL, NULL, k_demo_cmds, "Demo application", CLI_ACCESS_GUEST},
    {NULL, NULL, NULL, NULL, NULL, 0},
};

/* One turn of the bridge to the application manager: forwards output, and
 * handles the manager's line when one is waiting. Start, stop, pause and
 * resume of "menu" drive the demo application. */
static void serve_manager(void) {
    int32_t i4_parse;
    cmd_convert_monitor();
    if (cmd_convert_get_cmd() == NULL) return;
    i4_parse = cmd_convert_parse();
    if (i4_parse == 0) {
        cmd_convert_parse_cli_cmd();
    } else if (i4_parse == 1) {
        int32_t i4_code = cmd_convert_parse_ap_cmd();
        int32_t i4_ret = 0;
        if (i4_code >= 0 && i4_code < 4 * (CMD_CONVERT_APP_MENU + 1)) {
            switch (i4_code % 4) {
            case CMD_CONVERT_OP_START: i4_ret = demo_start(); break;
            case CMD_CONVERT_OP_STOP: i4_ret = x_app_exit(demo_app(), 0, demo_nfy, NULL); break;
            case CMD_CONVERT_OP_PAUSE: i4_ret = x_app_pause(demo_app(), demo_nfy, NULL); break;
            default: i4_ret = x_app_resume(demo_app(), demo_nfy, NULL); break;
            }
            cmd_convert_put_ap_ret_value(i4_ret < -3 ? -3 : i4_ret, i4_code);
        }
    }
    cmd_convert_reset_buf();
}

static void feed(unsigned char c) {
    x_dbg_data_rec_fct pf_rec = __atomic_load_n(&_pf_ext_rec, __ATOMIC_ACQUIRE);
    /* Terminals send DEL for the backspace key; the command line knows BS. */
    if (g_raw && c == KEY_DEL) c = KEY_BACKSPACE;
    if (pf_rec != NULL) pf_rec(c, 0);
}

/* At the end of piped input, let the command line finish what it was given. */
static void drain_console(void) {
    HANDLE_T h_q = NULL_HANDLE;
    uint16_t ui2_num = 1;
    int i;
    if (x_msg_q_attach(&h_q, "cli_msgq") != OSR_OK) return;
    for (i = 0; i < 500 && x_msg_q_num_msgs(h_q, &ui2_num) == OSR_OK && ui2_num > 0; ++i) x_thread_delay(10);
    x_thread_delay(200); /* the last line runs after its character left the queue */
}

/* The host knows the set's model and serial number (here from the
 * environment) and hands them over once; the library answers them with its
 * built-in texts. */
static void show_system_info(void) {
    const char *ps_model = getenv("TVMW_MODEL_NAME");
    const char *ps_serial = getenv("TVMW_SERIAL_NUMBER");
    void *pv_area = NULL;
    uint32_t ui4_size = 256;
    start_set_model_name(ps_model != NULL ? ps_model : "reference-tv", &pv_area, &ui4_size);
    ui4_size = 256;
    start_set_serial_number(ps_serial != NULL ? ps_serial : "000000000001", &pv_area, &ui4_size);
    x_dbg_stmt("libtvmw %s (%s), build %s\nmodel %s, serial number %s\n", x_sys_get_version(), x_sys_get_customer(),
               x_sys_get_build_name(), x_sys_get_model_name(), x_sys_get_serial_number());
}

/* The pretend connection the demo's stream list belongs to. */
static int32_t demo_conn_free(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, uint8_t ui1_flag) {
    (void)h_handle;
    (void)e_type;
    (void)pv_obj;
    (void)pv_tag;
    (void)ui1_flag;
    return 1;
}

/* Fills a service component database for a pretend connection (video PID
 * 100, two audio tracks, a subtitle) and prints the stream-info answer. */
static void show_stream_info(void) {
    static const struct {
        uint8_t ui1_type;
        uint16_t ui2_pid;
    } k_streams[] = {{1, 100}, {2, 101}, {2, 102}, {6, 103}};
    HANDLE_T h_conn = NULL_HANDLE;
    HANDLE_T h_scdb = NULL_HANDLE;
    SCDB_COMMON_T t_common;
    SCDB_REC_T at_recs[8];
    uint16_t ui2_count = 8;
    uint32_t ui4_version = 0;
    char line[160];
    int32_t i4_len = 0;
    size_t i;
    memset(&t_common, 0, sizeof t_common);
    if (handle_alloc(HT_SCDB_CONNECTION, &t_common, NULL, demo_conn_free, &h_conn) != HR_OK ||
        scdb_create(h_conn, &t_common, &h_scdb) != SCDBR_OK || scdb_lock(h_scdb) != SCDBR_OK) {
        x_dbg_put_stmt("stream info: no service component database\n");
        return;
    }
    for (i = 0; i < sizeof k_streams / sizeof k_streams[0]; i++) {
        SCDB_REC_ID_T t_id;
        SCDB_REC_T t_rec;
        memset(&t_rec, 0, sizeof t_rec);
        t_rec.aui1_data[0] = k_streams[i].ui1_type;
        memcpy(&t_rec.aui1_data[8], &k_streams[i].ui2_pid, sizeof(uint16_t));
        t_id.e_stream_type = k_streams[i].ui1_type;
        t_id.ui4_stream_tag = (uint32_t)i + 1;
        (void)scdb_add_rec(h_scdb, &t_id, &t_rec); /* a fresh database has room */
    }
    (void)scdb_unlock(h_scdb); /* taken just above */
    if (x_util_scdb_get_stream_info(h_scdb, SCDB_STREAM_TYPE_ALL, SCDB_PID_ANY, at_recs, &ui2_count, &ui4_version) ==
        SCDBR_OK) {
        i4_len = x_snprintf(line, sizeof line, "stream info: %u streams, version %u:", (unsigned)ui2_count,
                            (unsigned)ui4_version);
        for (i = 0; i < ui2_count && i4_len > 0 && (size_t)i4_len < sizeof line; i++) {
            uint16_t ui2_pid;
            memcpy(&ui2_pid, &at_recs[i].aui1_data[8], sizeof ui2_pid);
            i4_len += x_snprintf(line + i4_len, sizeof line - (size_t)i4_len, " type %u PID %u",
                                 (unsigned)at_recs[i].aui1_data[0], (unsigned)ui2_pid);
        }
        x_dbg_stmt("%s\n", line);
    }
    (void)scdb_delete(h_scdb);    /* the demo's own */
    (void)handle_free(h_conn, 1); /* the callback lets it go */
}

static int remove_one(const char *ps_path, const struct stat *pt_st, int i4_flag, struct FTW *pt_ftw) {
    (void)pt_st;
    (void)i4_flag;
    (void)pt_ftw;
    return remove(ps_path);
}

/* The private root made here goes with the process; links are removed, never
 * followed. */
static void remove_private_root(void) {
    if (s_root[0] != '\0') (void)nftw(s_root, remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

/* The file manager keeps every real path under one prefix on this machine:
 * TVMW_STORAGE_ROOT, else a fresh private directory made here. */
static int start_file_manager(void) {
    const char *root = getenv("TVMW_STORAGE_ROOT");
    if (root == NULL || root[0] != '/') {
        const char *tmp = getenv("TMPDIR");
        snprintf(s_root, sizeof s_root, "%s/tvmw-demo-XXXXXX", tmp != NULL && tmp[0] == '/' ? tmp : "/tmp");
        if (mkdtemp(s_root) == NULL || setenv("TVMW_STORAGE_ROOT", s_root, 1) != 0) {
            fputs("libtvmw reference host: no storage root\n", stderr);
            return 0;
        }
        root = s_root;
        g_root_made = 1;
        (void)atexit(remove_private_root);
    }
    if (fm_init() != FMR_OK || fm_cli_init() != FMR_OK) {
        fputs("libtvmw reference host: file manager start-up failed\n", stderr);
        return 0;
    }
    printf("libtvmw reference host: file manager under %s%s\n", root,
           root == s_root ? " (removed at exit; set TVMW_STORAGE_ROOT to keep the saved channel list)" : "");
    return 1;
}

/* Prints every attach and detach of a USB volume. */
static void print_device_event(uint32_t ui4_evt, DM_NFY_DEV_INFO_T *pt_info, void *pv_tag) {
    (void)pv_tag;
    printf("libtvmw reference host: %s %s at %s (USB port %u)\n", ui4_evt == DM_EVT_ATTACH ? "attached" : "detached",
           pt_info->s_name, pt_info->s_mnt_path, (unsigned)pt_info->ui1_usb_port);
}

/* The device manager after the file manager. On this machine its hot-plug
 * events come from the injector of platform/uevent.h, and the disk
 * statistics of its start-up scan lie under the storage root. */
static void start_device_manager(void) {
    DM_DEV_FILTER_T t_any = {0, 0};
    DM_NFY_FILTER_T t_filter = {&t_any, 1};
    HANDLE_T h_nfy = NULL_HANDLE;
    if (dm_init(NULL) != DMR_OK || dm_reg_nfy_fct(0, print_device_event, &t_filter, NULL, &h_nfy) != DMR_OK) {
        fputs("libtvmw reference host: device manager start-up failed\n", stderr);
    }
}

const char *demo_picture_dir(void) {
    const char *ps_dir = getenv("TVMW_PICTURE_DIR");
    if (ps_dir == NULL || ps_dir[0] == '\0') ps_dir = TVMW_DEFAULT_PICTURE_DIR;
    if (mkdir(ps_dir, 0755) != 0 && errno != EEXIST) {
        x_dbg_stmt("{DEMO} cannot make the picture folder %s\n", ps_dir);
        return NULL;
    }
    return ps_dir;
}

#ifdef TVMW_HAVE_GRAPHICS
static DEMO_PICTURE_T g_picture;
static int g_pictures_shown = 0; /* screen.png was written */
static int g_display = 0;        /* the graphics library started */

/* The display: the graphics library on DirectFB, the picture on its planes,
 * and the screen as "screen.png" in the picture folder. */
static void show_picture(void) {
    const char *ps_dir = demo_picture_dir();
    int32_t i4_ret;
    if (ps_dir == NULL) return;
    i4_ret = gl_init(GL_COLORMODE_ARGB8888, NULL, NULL, NULL);
    g_display = i4_ret == GLR_OK;
    if (i4_ret == GLR_OK) i4_ret = demo_picture_show(&g_picture);
    if (i4_ret != GLR_OK) {
        x_dbg_stmt("{DEMO} no display (%d): no pictures, no widget scenario\n", (int)i4_ret);
        return;
    }
    if (demo_picture_write(ps_dir) == 0) {
        g_pictures_shown = 1;
    } else {
        x_dbg_stmt("{DEMO} cannot write %s/screen.png\n", ps_dir);
    }
    if (demo_sw_pictures_write(ps_dir) != 0) {
        x_dbg_stmt("{DEMO} cannot write testcard.png, rotate.png or effects.png to %s\n", ps_dir);
    }
    {
        /* The operations' and the templates' pictures, labelled in the
         * default font when there is one. */
        HANDLE_T h_font = NULL_HANDLE;
        if (x_fe_create_font("fnt_Default", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h_font) !=
            FER_OK)
            h_font = NULL_HANDLE;
        if (demo_ops_picture_write(ps_dir, h_font) != 0) x_dbg_stmt("{DEMO} cannot write %s/ops.png\n", ps_dir);
        if (demo_templates_picture_write(ps_dir, h_font) != 0)
            x_dbg_stmt("{DEMO} cannot write %s/wgl-templates.png\n", ps_dir);
        if (h_font != NULL_HANDLE) (void)x_fe_delete_font(h_font); /* the demo's own font handle */
    }
    if (demo_text_picture_write(ps_dir, TVMW_FONT_DEJAVU, TVMW_TTX_FONT) != 0)
        x_dbg_stmt("{DEMO} cannot write %s/text.png\n", ps_dir);
    if (demo_wgl_text_picture_write(ps_dir) != 0) x_dbg_stmt("{DEMO} cannot write %s/wgl-text.png\n", ps_dir);
    if (demo_ttx_charsets_picture_write(ps_dir, TVMW_FONT_DEJAVU_MONO, TVMW_FONT_DEJAVU) != 0)
        x_dbg_stmt("{DEMO} cannot write %s/ttx-charsets.png\n", ps_dir);
    (void)demo_widget_pictures_write(ps_dir); /* each failure is reported by its family's name */
}
#endif

static int has_flag(int argc, char **argv, const char *ps_flag) {
    int i;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], ps_flag) == 0) return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    int dev_fd = -1;
    int dev_pending = 0; /* typed input waits until the answer went in */
    int b_quit = 0;      /* "quit" ended the console */
    /* The host's own lines (printf) keep their place among the library's
     * (written at once) even when the output is a pipe. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    catch_end_signals();
    hold_typed_input();
    /* DirectFB takes its own options (--dfb:...) from the command line. */
    g_main_argc = argc;
    g_main_argv = argv;
    /* Start-up: the handle library, the driver layer, the OS layer with the
     * standard allocator (no area for a default partition), then the command
     * line before the debug output, whose "dbg" table needs it. */
    if (handle_lib_init(0) != 0 || x_rtos_init() != OSR_OK || os_init(NULL, 1) != OSR_OK) {
        fputs("libtvmw reference host: start-up failed\n", stderr);
        return 1;
    }
    if (pipe(g_quit_pipe) != 0 || pipe(g_quit_wait) != 0 || cli_init(NULL) != CLIR_OK || dbg_output_init() != DBGR_OK) {
        fputs("libtvmw reference host: command line start-up failed\n", stderr);
        return 1;
    }
    /* The console's first prompt waits until the host reads (below). */
    os_reg_cli();
    aee_init();
    if (argc > 2 && strcmp(argv[1], "--codefile") == 0) return demo_codefile(argv[2]);
    show_system_info();
    int db_ready = db_core_init(32) == DBR_OK;
    if (db_ready) {
        scdb_init();
        show_stream_info();
    }
    demo_fonts();
    int fm_ready = start_file_manager();
    if (fm_ready) start_device_manager();
    if (fm_ready && db_ready) demo_saved_db(getenv("TVMW_STORAGE_ROOT"));
#ifdef TVMW_HAVE_GRAPHICS
    {
        /* TVMW_DEMO_PICTURES=0: the console alone, without the pictures and
         * the widget scenario (seconds of start-up the console tests skip);
         * =all: the text reader's pictures too. */
        const char *ps_pics = getenv("TVMW_DEMO_PICTURES");
        const int b_pictures = ps_pics == NULL || strcmp(ps_pics, "0") != 0;
        if (b_pictures) show_picture();
        demo_keys_start();
        /* Without a display the scenarios have nothing to draw on. */
        if (b_pictures && g_display && demo_picture_dir() != NULL) {
            const char *ps_dir = demo_picture_dir();
            demo_picture_close(&g_picture); /* the widgets get the screen to themselves */
            if (demo_wgl_run(ps_dir) != 0) x_dbg_stmt("{DEMO} the widget scenario did not finish\n");
            if (demo_gallery_write(ps_dir) != 0) x_dbg_stmt("{DEMO} the border gallery did not finish\n");
            if (demo_basic_keys_write(ps_dir) != 0) x_dbg_stmt("{DEMO} the basic widgets' key script did not finish\n");
            if (demo_pg_keys_write(ps_dir) != 0) x_dbg_stmt("{DEMO} the progress bar's key script did not finish\n");
            if (demo_hts_write(ps_dir) != 0) x_dbg_stmt("{DEMO} the formatted-text view's pictures did not finish\n");
            if (demo_sbtl_write(ps_dir) != 0) x_dbg_stmt("{DEMO} the subtitle widget's pictures did not finish\n");
            if (demo_mbw_pictures_write(ps_dir) != 0) x_dbg_stmt("{DEMO} the grid browser's pictures did not finish\n");
            if (demo_lb_pictures_write(ps_dir) != 0) x_dbg_stmt("{DEMO} the list box's pictures did not finish\n");
            if (demo_cc_write(ps_dir, TVMW_FONT_DEJAVU_MONO) != 0)
                x_dbg_stmt("{DEMO} the caption pictures did not finish\n");
            /* The text reader's calls print their own statements (handles,
             * addresses, the scan's steps): its pictures are made for
             * `make pictures` (TVMW_DEMO_PICTURES=all) or on the "txtpics"
             * command, not on every start. */
            if (fm_ready && ps_pics != NULL && strcmp(ps_pics, "all") == 0) txt_pictures_cmd(0, NULL);
            if (demo_ttx_write(ps_dir, TVMW_TTX_FONT) != 0)
                x_dbg_stmt("{DEMO} the teletext widget's pictures did not finish\n");
        }
    }
#endif
    /* Under the application manager ("--am" or TVMW_UNDER_AM=1) the real
     * standard input and output carry its messages. */
    g_under_am = (argc > 1 && strcmp(argv[1], "--am") == 0) ||
                 (getenv("TVMW_UNDER_AM") != NULL && strcmp(getenv("TVMW_UNDER_AM"), "1") == 0);
    if (g_under_am && cmd_convert_init() != 0) g_under_am = 0;
    x_cli_attach_cmd_tbl(k_demo_dir, CLI_CAT_ROOT, 0, 0);
    x_cli_attach_cmd_tbl(k_host_cmds, CLI_CAT_ROOT, 0, 0);
    enter_raw_mode();
    /* The last lines of the start-up: the development console's key, where
     * the pictures are, how to switch the console on, and the console's
     * first prompt, on a line of its own, once the host is ready to read. */
    if (has_flag(argc, argv, "--dev")) {
        dev_fd = dev_console_start();
    }
#ifdef TVMW_HAVE_GRAPHICS
    if (g_pictures_shown) x_dbg_stmt("libtvmw reference host: pictures: %s\n", demo_picture_dir());
#endif
    x_dbg_put_stmt(
        "libtvmw reference host: \"help\" lists the commands and keys, '!' switches the command line on, "
        "\"quit\" leaves\n\r");
    /* The development console switches the command line on by itself: the
     * challenge starts a line of its own, and the prompt comes after the
     * banner. */
    if (dev_fd < 0) x_dbg_stmt("\n%s", cli_get_prompt_str_buf());
    g_prompt_open = 1;
    /* From here the command line echoes what it accepts, and other threads'
     * lines keep the prompt and the typed line below them. */
    if (g_raw) x_cli_set_echo(TRUE);
    if (dev_fd >= 0) {
        feed('!');
        dev_pending = 1;
    }

    /* The console reader. */
    g_am_serving = g_under_am;
    for (;;) {
        if (g_end_sig != 0) break;
        struct pollfd at_fd[3] = {
            {dev_pending ? -1 : STDIN_FILENO, POLLIN, 0}, {g_quit_pipe[0], POLLIN, 0}, {dev_fd, POLLIN, 0}};
        unsigned char buf[256];
        ssize_t n, i;
        /* Under the manager its bridge does the waiting (up to 100 ms). */
        if (g_under_am) serve_manager();
        int i_ready = poll(at_fd, 3, g_under_am ? 0 : dev_pending ? 10000 : -1);
        if (i_ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        /* No challenge came: typed input is not held back any longer. */
        if (i_ready == 0 && dev_pending) dev_pending = 0;
        if (at_fd[1].revents != 0) {
            b_quit = 1;
            break;
        }
        if (at_fd[2].revents != 0) {
            /* The development console's answer, typed for the operator. */
            n = read(dev_fd, buf, sizeof buf);
            for (i = 0; i < n; ++i) feed(buf[i]);
            if (n <= 0) dev_fd = -1;
            dev_pending = 0;
            continue;
        }
        if (at_fd[0].revents == 0) continue;
        n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            drain_console();
            break;
        }
        for (i = 0; i < n; ++i) feed(buf[i]);
    }
    /* No prompt is drawn again: "quit" ended its line, other ends end it
     * here. */
    x_cli_set_echo(FALSE);
    restore_terminal();
    if (!b_quit) x_dbg_put_stmt("\n\r");
    fflush(NULL);
    dev_console_stop();
    if (g_under_am) cmd_convert_exit();
    return g_end_sig != 0 ? 128 + g_end_sig : 0;
}
