// Caption content from random bytes: a caption document written unit by
// unit (biased to the caption's private-use spaces U+EA00-U+EA60 and
// U+ED00-U+ED0F, the marker 0xF007, gaps, tabs and paragraph breaks, in
// pen colours that flash now and then), a fixed-width or a proportional
// font, then content commands 0-39, 100 and 101 with parameters from the
// bytes (rendering onto the pool surface among them), the paint slot with
// a random update rectangle and the row painter with a random area and
// clip onto a surface of its own.
//
// Then the caption widget itself (608 or 708 by a byte) under a parent
// whose handler of notification 9 runs a command stream from the bytes in
// "cccore_thread", where every command runs at once: random records
// (window definitions, pen locations, overrides, font sizes) and UTF-16
// text biased as the content's. Each stream runs twice from the same bytes;
// the first pass makes what the caption keeps for the process (pool
// surfaces, fonts of the sizes met), after the second and the widget's
// destruction the kit's counters are where the first left them, and after
// each the top row lies below the row count.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "fuzz/fuzz_display.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_iom.h"
#include "x_os.h"
#include "x_thread.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_cc.h"
#include "x_wgl_font.h"
#include "x_wgl_htmgr.h"
#include "x_wgl_test.h"

namespace {

using tvmw::fuzz::Reader;

constexpr const char *kMono = "ccmono";
constexpr const char *kProp = "ccprop";

HANDLE_T g_surf = NULL_HANDLE, g_gc = NULL_HANDLE;
HANDLE_T g_font[2] = {NULL_HANDLE, NULL_HANDLE};
WGL_MSFS_FONT_REG_INFO_T g_reg{};

bool start() {
    if (!tvmw::fuzz::display_start()) return false;
    if (fe_init(72, 72) != FER_OK) return false;
    if (x_fe_add_file_font(kMono, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 12, 16, 20) != FER_OK ||
        x_fe_add_file_font(kProp, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12, 16, 20) != FER_OK ||
        x_fe_create_font(kMono, FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &g_font[0]) != FER_OK ||
        x_fe_create_font(kProp, FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &g_font[1]) != FER_OK)
        return false;
    uint32_t size = 0;
    if (x_fe_get_size(g_font[0], &size) != FER_OK) return false;
    std::strncpy(g_reg.s_font_name, kMono, sizeof g_reg.s_font_name - 1);
    g_reg.e_font_size = size;
    g_reg.ui2_trim_top = 1;
    g_reg.ui2_trim_bottom = 1;
    g_reg.ui2_fixed_width = 10;
    if (wgl_msfs_update_font_reg_tbl(g_font[0], &g_reg, 1) != 0) return false;
    if (x_wgl_htmgr_init() != 0 || wgl_cc_pur_sys_init() != 0 ||
        wgl_cccore_surfpool_init(320, 120, GL_COLORMODE_ARGB8888, 1) != 0 || x_wgl_cc_cnt_def_init() != 0)
        return false;
    const GL_SURFACE_DESC_T d = {320, 120, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    return x_gl_surface_create(&d, &g_surf) == GLR_OK &&
           x_gl_create_graphics(g_surf, nullptr, nullptr, &g_gc) == GLR_OK;
}

GL_COLOR_T colour(Reader &r) {
    const uint32_t v = r.u8();
    return GL_COLOR_T{static_cast<uint8_t>(v & 3 ? 0xFF : v),
                      {static_cast<uint8_t>(v * 37)},
                      {static_cast<uint8_t>(v * 11)},
                      {static_cast<uint8_t>(v ^ 0x5A)}};
}

UTF16_T unit(Reader &r) {
    static const UTF16_T kSpecial[] = {0xEA04, 0xEA05, 0xEA06, 0xEA07, 0xEA00, 0xEA36, 0xF007, 0x20, 0x0A};
    const uint32_t k = r.u8();
    switch (k % 6) {
    case 0:
    case 1: return static_cast<UTF16_T>(0xEA00 + r.u8() % 0x61);
    case 2: return static_cast<UTF16_T>(0xED00 + r.u8() % 0x10);
    case 3: return kSpecial[r.u8() % (sizeof kSpecial / sizeof kSpecial[0])];
    default: return static_cast<UTF16_T>('A' + k % 58);
    }
}

void write_doc(Reader &r, WGL_HTMGR_T *d) {
    const uint32_t steps = r.u8() % 48;
    for (uint32_t i = 0; i < steps && r.n != 0; ++i) {
        const uint32_t what = r.u8() % 10;
        if (what == 0) {
            (void)wgl_htmgr_insert_cr(d);
        } else if (what == 1) {
            (void)wgl_htmgr_write_tab(d);
        } else if (what == 2) {
            WGL_HTMGR_PEN_COLOR_T pc{colour(r), colour(r), colour(r), static_cast<uint8_t>(r.u8() % 4),
                                     static_cast<uint8_t>(r.u8() % 4)};
            wgl_htmgr_set_pen_color(d, &pc);
        } else if (what == 3) {
            (void)wgl_htmgr_move_pen(d, static_cast<int32_t>(r.u8() % 9) - 4, WGL_HTMGR_MOVE_FREE);
        } else {
            UTF16_T s[16];
            const uint16_t n = static_cast<uint16_t>(1 + r.u8() % 16);
            for (uint16_t k = 0; k < n; ++k) s[k] = unit(r);
            (void)wgl_htmgr_write_text(d, s, n);
        }
    }
}

void *word(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

void command(Reader &r, WGL_CC_CNT_DEF_T *c, WGL_CC_PUR_T *pur) {
    static const uint32_t kNums[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  11, 11, 12, 13,
                                     14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,  25,  26, 27, 28, 29,
                                     30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 100, 101, 13, 7,  7};
    const uint32_t n = kNums[r.u8() % (sizeof kNums / sizeof kNums[0])];
    alignas(8) uint8_t p1[64], p2[64];
    r.fill(p1, sizeof p1);
    r.fill(p2, sizeof p2);
    void *a = p1, *b = p2;
    switch (n) {
    case 1: a = word(r.u8() & 0x3); break;
    case 5:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: a = word(r.u8() % 5); break;
    case 8:
    case 22: a = word(r.u8() % 24); break;
    case 32: a = word(r.u8() % 20); break;
    case 38:
        a = word(r.u16());
        b = word(r.u16());
        break;
    case 7: {
        WGL_CC_CNT_RECT_INFO_T in{{r.s16() % 60, r.s16() % 60, 0, 0},
                                  static_cast<int32_t>(r.u8() % 24) - 2,
                                  static_cast<int32_t>(r.u8() % 24) - 2,
                                  static_cast<int32_t>(r.u8() % 24) - 2,
                                  static_cast<int32_t>(r.u8() % 24) - 2};
        in.t_rect.i4_right = in.t_rect.i4_left + static_cast<int32_t>(r.u16() % 340) - 8;
        in.t_rect.i4_bottom = in.t_rect.i4_top + static_cast<int32_t>(r.u8() % 140) - 8;
        std::memcpy(p1, &in, sizeof in);
        break;
    }
    case 11: p1[0] = static_cast<uint8_t>(r.u8() & 1), p1[1] = static_cast<uint8_t>(r.u8() & 1); break;
    case 28:
    case 29:
    case 30: {
        WGL_CC_CNT_NEED_T in{static_cast<uint16_t>(r.u8() % 20), static_cast<uint16_t>(r.u8() % 50),
                             g_font[r.u8() & 1]};
        std::memcpy(p1, &in, sizeof in);
        break;
    }
    case 31: a = pur; break;
    case 100:
        if ((r.u8() & 3) == 0) a = nullptr;
        for (int k = 0; k < 4; ++k) {
            const int32_t v = static_cast<int32_t>(r.u8() % 40) - 2;
            std::memcpy(p1 + 4 * k, &v, 4);
        }
        break;
    default: break;
    }
    if ((r.u8() & 15) == 0) a = nullptr;
    (void)wgl_cc_cnt_def_cmd_proc(c, WGL_CNT_CC_CMD(n), a, b);
}

// ---- The caption widget: command streams from "cccore_thread" -------------

constexpr HANDLE_TYPE_T kParentType = 976;
constexpr uint16_t kMaxW = 320, kMaxH = 120;

// An OS-layer thread registered as the app that owns the widgets (the
// manager takes creation and destruction from an app's thread only); it
// runs what it is given one function at a time. Never destroyed: the
// thread waits on it while the process exits.
struct App {
    std::mutex mu;
    std::condition_variable cv;
    const std::function<void()> *task = nullptr;
    bool registered = false, ready = false;
};
App &g_app = *new App;

int32_t app_nfy(uint32_t, void *, void *) { return 0; }

void app_main(void *) {
    std::unique_lock<std::mutex> lk(g_app.mu);
    HANDLE_T h = NULL_HANDLE;
    g_app.registered = x_wgl_register(app_nfy, &h) == WGLR_OK;
    g_app.ready = true;
    g_app.cv.notify_all();
    for (;;) {
        g_app.cv.wait(lk, [] { return g_app.task != nullptr; });
        (*g_app.task)();
        g_app.task = nullptr;
        g_app.cv.notify_all();
    }
}

void on_app(const std::function<void()> &fn) {
    std::unique_lock<std::mutex> lk(g_app.mu);
    g_app.task = &fn;
    g_app.cv.notify_all();
    g_app.cv.wait(lk, [] { return g_app.task == nullptr; });
}

// The stream the parent's handler runs: armed by the input, taken by the
// first notification 9 that follows.
struct Stream {
    std::atomic<bool> armed{false};
    HANDLE_T h = NULL_HANDLE;
    WGL_CC_INFO_T t_base{};  // the window as created: define window's start
    const uint8_t *p = nullptr;
    size_t n = 0;
    uint32_t ran = 0;
};
Stream g_stream;

void *pv(uintptr_t v) { return reinterpret_cast<void *>(v); }

// UTF-16 as the content meets it: printable ASCII, the caption's
// private-use units (attribute codes, gaps, preambles), the marker, line
// feeds and tabs, now and then anything.
UTF16_T caption_unit(Reader &r) {
    const uint32_t k = r.u8();
    switch (k % 8) {
    case 0: return static_cast<UTF16_T>(0xEA00 + r.u8() % 0x61);
    case 1: return static_cast<UTF16_T>(0xED00 + r.u8() % 0x10);
    case 2: return static_cast<UTF16_T>((k & 8) != 0 ? 0x0A : (k & 16) != 0 ? 0x09 : 0xF007);
    case 3: return static_cast<UTF16_T>(r.u16());
    default: return static_cast<UTF16_T>(0x20 + r.u8() % 0x5F);
    }
}

// A window of the standard with its shape, place, options and colours
// from the bytes (smooth scrolling off: a pass would outlive the stream).
WGL_CC_CREATE_INFO_T create_record(Reader &r, uint16_t ui2_std) {
    WGL_CC_CREATE_INFO_T ci{};
    ci.ui2_max_width = kMaxW;
    ci.ui2_max_height = kMaxH;
    ci.ui2_tab_size = static_cast<uint16_t>(r.u8() % 9);
    WGL_CC_INFO_T &d = ci.t_info;
    d.ui2_flag = static_cast<uint16_t>(WGL_CC_INFO_FLAG_WIN_ATTR | WGL_CC_INFO_FLAG_PEN_FONT |
                                       WGL_CC_INFO_FLAG_PEN_COLOR | WGL_CC_INFO_FLAG_VISIBLE | ui2_std);
    d.ui1_anchor = static_cast<uint8_t>(r.u8() % 9);
    d.ui2_anchor_h = static_cast<uint16_t>(r.u16() % 340);
    d.ui2_anchor_v = static_cast<uint16_t>(r.u8() % 130);
    d.ui2_row_count = static_cast<uint16_t>(1 + r.u8() % 15);
    d.ui2_col_count = static_cast<uint16_t>(1 + r.u8() % 42);
    d.t_win_attr.ui2_win_flag = static_cast<uint16_t>(r.u8() & 0x2F);
    d.t_win_attr.ui1_border_type = static_cast<uint8_t>(r.u8() % 8);
    d.t_win_attr.t_clr_fill = colour(r);
    d.t_win_attr.t_clr_border = colour(r);
    std::strncpy(d.t_pen_font.s_font_name, "fnt_Default", sizeof d.t_pen_font.s_font_name - 1);
    d.t_pen_font.e_font_size = r.u8() % 3;
    d.t_pen_font.e_font_style = FE_STYLE_REGULAR;
    d.t_pen_font.e_font_cmap = FE_CMAP_ENC_UNICODE;
    d.t_pen_color.t_clr_text = colour(r);
    d.t_pen_color.t_clr_bk = colour(r);
    return ci;
}

// One command of the stream with its records; from "cccore_thread" it runs
// at once and answers its own result, never a sequence number.
void stream_command(Reader &r, HANDLE_T h, const WGL_CC_INFO_T &base) {
    static const uint32_t kCodes[] = {0,  1,  2,  4,  5,  6,  7,  8,  9,  11, 13, 16, 16, 18, 19, 20, 21, 21, 22, 23,
                                      24, 26, 36, 36, 36, 37, 40, 41, 42, 43, 44, 46, 48, 50, 53, 54, 55, 56, 57};
    const uint32_t n = kCodes[r.u8() % (sizeof kCodes / sizeof kCodes[0])];
    alignas(8) uint8_t rec[160];
    r.fill(rec, sizeof rec);
    uintptr_t p1 = reinterpret_cast<uintptr_t>(rec), p2 = r.u8() % 8;
    switch (n) {
    case 0: {
        WGL_CC_INFO_T d = base;
        d.ui1_anchor = static_cast<uint8_t>(r.u8() % 10);
        d.ui2_anchor_h = static_cast<uint16_t>(r.u16() % 400);
        d.ui2_anchor_v = static_cast<uint16_t>(r.u16() % 200);
        d.ui2_row_count = static_cast<uint16_t>(r.u8() % 17);
        d.ui2_col_count = static_cast<uint16_t>(r.u8() % 45);
        d.t_win_attr.ui2_win_flag = static_cast<uint16_t>(r.u8() & 0x2F);  // smooth scrolling stays off
        d.t_win_attr.ui1_border_type = static_cast<uint8_t>(r.u8() % 8);
        d.ui2_flag = static_cast<uint16_t>((d.ui2_flag & 0x383) | ((r.u8() & 7u) << 4));
        std::memcpy(rec, &d, sizeof d);
        p2 = r.u8() & 1;
        break;
    }
    case 1: {
        const WGL_CC_FONT_SIZE_INFO_T fs{static_cast<uint32_t>(r.u8() % 12), static_cast<uint16_t>(1 + r.u16() % 400),
                                         static_cast<uint16_t>(1 + r.u8() % 200), static_cast<uint16_t>(r.u16() % 400),
                                         static_cast<uint16_t>(r.u8() % 200)};
        std::memcpy(rec, &fs, sizeof fs);
        break;
    }
    case 16:
    case 36:
    case 37: {
        const uint32_t len = 1 + r.u8() % 63;
        for (uint32_t k = 0; k < len; ++k) {
            const UTF16_T u = caption_unit(r);
            std::memcpy(rec + 2 * k, &u, sizeof u);
        }
        if (n == 16) {
            const WGL_CC_PEN_LOC_T loc{static_cast<uint16_t>(r.u8() % 20), static_cast<uint16_t>(r.u8() % 50)};
            std::memcpy(rec, &loc, sizeof loc);
            p2 = 3 + r.u8() % 4;
        } else {
            // A random length now and then, the checks' business.
            p2 = (r.u8() & 15) == 0 ? r.u16() : (n == 37 ? 1 + len % 8 : len);
        }
        break;
    }
    case 22: {
        WGL_CC_OVRD_ATTR_T o{};
        std::memcpy(&o, rec, sizeof o);
        // Fields in range mostly; as read (the checks' business) one time in eight.
        if ((r.u8() & 7) != 0) {
            o.ui2_flag = static_cast<uint16_t>(o.ui2_flag & 0x7FF);
            o.ui4_mask &= 0x3FFF;
            o.e_font_size %= 4;
            o.ui1_justify &= 3;
            for (uint8_t *b : {&o.ui1_fill_flash, &o.ui1_text_flash, &o.ui1_bk_flash}) *b &= 1;
            o.ui1_border_type = static_cast<uint8_t>(o.ui1_border_type % 6);
            o.ui1_edge_type = static_cast<uint8_t>(o.ui1_edge_type % 7);
        }
        std::memcpy(rec, &o, sizeof o);
        if ((r.u8() & 3) == 0) p1 = 0;
        break;
    }
    case 23:
        p1 = r.u16() % 0x800;
        p2 = r.u16() % 0x4000;
        break;
    case 54:
    case 55:
    case 56:
    case 57: p2 = reinterpret_cast<uintptr_t>(rec + 128); break;
    case 9:
    case 11:
    case 13: break;  // records as read: the checks refuse most
    default: {
        // Counts, columns, rows and modes below 512 mostly, any 16-bit
        // value one time in eight (a pen moved forward by tens of thousands
        // with a fill), with bits above the 16 the commands read now and
        // then.
        const uint32_t lo = r.u8(), hi = r.u8(), top = r.u8();
        p1 = ((top & 0x0E) == 0x0E ? lo | hi << 8 : lo | (hi & 1u) << 8) + (top & 1u) * 0x10000u;
        break;
    }
    }
    if ((r.u8() & 31) == 0) p1 = 0;
    const int32_t res = x_wgl_do_cmd(h, WGL_CMD_CC(n), pv(p1), pv(p2));
    if (res >= WGL_CCCORE_SEQ_FIRST) __builtin_trap();  // queued, not run at once
}

int32_t parent_proc(HANDLE_T, uint32_t msg, void *, void *p2) {
    if (msg != WGL_MSG_NOTIFY || p2 == nullptr) return 0;
    WGL_CC_NFY_T nfy{};
    std::memcpy(&nfy, p2, sizeof nfy);
    if (nfy.ui4_nc_code != WGL_NFY_CC_CMD_DONE || !g_stream.armed.exchange(false)) return 0;
    Reader r{g_stream.p, g_stream.n};
    const WGL_CC_INFO_T base = g_stream.t_base;
    for (uint32_t i = 0; i < 64 && r.n != 0; ++i) stream_command(r, g_stream.h, base);
    ++g_stream.ran;
    return 0;
}
int32_t parent_create(void **ppv, const WGL_CREATE_INFO_T *) {
    static uint32_t dummy;
    *ppv = &dummy;
    return 0;
}
int32_t parent_destroy(void *) { return 0; }

HANDLE_T g_parent = NULL_HANDLE;

// Names the step of the start that failed.
bool fail(const char *ps_step) {
    std::fprintf(stderr, "cc_fuzz: the caption widget's start failed at %s\n", ps_step);
    return false;
}

bool widget_start() {
    const int32_t e = fe_init(72, 72);  // the content's start made it
    if (e != FER_OK && e != FER_ALREADY_INIT) return fail("the font engine");
    const int32_t f = x_fe_add_file_font("fnt_Default", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16, 20, 24);
    if (f != FER_OK && f != FER_FONT_EXISTS) return fail("the default font");
    (void)wgl_font_init(0);  // -1 when running already
    // The manager opens the remote's input at start; the input manager
    // registers its commands with the command line.
    const int32_t c = cli_init(nullptr);
    if (c != CLIR_OK && c != CLIR_ALREADY_INIT) return fail("the command line");
    if (dbg_output_init() != DBGR_OK) return fail("the debug output");
    IOM_INIT_T iom{};
    if (iom_init(0, &iom, GL_COLORMODE_ARGB8888) != IOMR_OK) return fail("the input manager");
    static const WGL_THREAD_CFG_T kThread{0, 0, 0};
    WGL_CONFIG_T cfg{};
    cfg.ui4_width = 320;
    cfg.ui4_height = 240;
    cfg.e_clr_mode = GL_COLORMODE_ARGB8888;
    cfg.pt_thread_cfg = &kThread;
    if (wgl_init(cfg) != WGLR_OK) return fail("the widget manager");
    for (int32_t (*b)(void) :
         {x_wgl_bdr_null_init, x_wgl_bdr_uniform_init, x_wgl_bdr_raised_init, x_wgl_bdr_depressed_init,
          x_wgl_bdr_drop_shadow_left_init, x_wgl_bdr_drop_shadow_right_init})
        (void)b();
    static const WGL_WIDGET_INTF_T kParent{parent_create, parent_destroy, parent_proc, 0};
    if (wgl_register_comp_intf(kParentType, &kParent) != 0) return fail("the parent's type");
    WGL_CC_INIT_T i{};
    i.ui4_flags = 0x19;
    i.ui4_max_width = kMaxW;
    i.ui4_max_height = kMaxH;
    i.e_clr_mode = GL_COLORMODE_ARGB8888;
    if (x_wgl_cc_init(WGL_CC_INIT_WIDGET | WGL_CC_INIT_CONTENT, &i) != 0) return fail("the caption's init");
    HANDLE_T t = NULL_HANDLE;
    if (x_thread_create(&t, "ccfz_app", 65536, 128, app_main, 0, nullptr) != OSR_OK) return fail("the app thread");
    {
        std::unique_lock<std::mutex> lk(g_app.mu);
        g_app.cv.wait(lk, [] { return g_app.ready; });
        if (!g_app.registered) return fail("the app's registration");
    }
    HANDLE_T screen = NULL_HANDLE, plane = NULL_HANDLE, canvas = NULL_HANDLE;
    if (x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen) != GLR_OK ||
        x_gl_plane_open(screen, 0, &plane) != GLR_OK || x_wgl_get_canvas(plane, &canvas) != WGLR_OK)
        return fail("the canvas");
    int32_t r = -1;
    const GL_RECT_T rc{0, 0, 320, 240};
    on_app([&] { r = x_wgl_create_widget(canvas, kParentType, 0, 0, &rc, nullptr, 255, 0, nullptr, &g_parent); });
    return r == WGLR_OK || fail("the parent");
}

// Every queued command run, every repaint made.
void settle() {
    if (wgl_cccore_sync(10000) != 0 || wgl_wm_sync(10000) != WGLR_OK || wgl_cccore_sync(10000) != 0) __builtin_trap();
}

// One pass: a widget, the stream run from "cccore_thread" at once, the top
// row checked, the widget destroyed.
void widget_pass(uint8_t ui1_std, const uint8_t *p, size_t n) {
    Reader rec{p, n};
    const WGL_CC_CREATE_INFO_T ci = create_record(rec, ui1_std);
    HANDLE_T h = NULL_HANDLE;
    int32_t r = -1;
    const GL_RECT_T rc{0, 0, 64, 32};
    on_app([&] {
        r = x_wgl_create_widget(g_parent, WGL_WIDGET_TYPE_CC, WGL_CONTENT_TYPE_CC_DEF, 0, &rc, nullptr, 255,
                                reinterpret_cast<uintptr_t>(&ci), nullptr, &h);
    });
    if (r != WGLR_OK) return;
    settle();
    g_stream.h = h;
    g_stream.t_base = ci.t_info;
    g_stream.p = rec.p;
    g_stream.n = rec.n;
    const uint32_t ran = g_stream.ran;
    g_stream.armed = true;
    // Its notification 9 hands the parent's handler the stream.
    if (x_wgl_do_cmd(h, WGL_CMD_CC_SET_TAB_SIZE, pv(4), nullptr) < WGL_CCCORE_SEQ_FIRST) __builtin_trap();
    settle();
    if (g_stream.armed.load() || g_stream.ran != ran + 1) __builtin_trap();
    uint16_t top = 0, rows = 0;
    if (x_wgl_do_cmd(h, WGL_CMD_CC_GET_TOP_ROW, &top, nullptr) == 0 &&
        x_wgl_do_cmd(h, WGL_CMD_CC_GET_ROW_NUM, &rows, nullptr) == 0 && top >= (rows > 0 ? rows : 1))
        __builtin_trap();
    on_app([&] { r = x_wgl_destroy_widget(h); });
    if (r != WGLR_OK) __builtin_trap();
    settle();
}

void widget_streams(const uint8_t *data, size_t size) {
    static const bool up = widget_start();
    if (!up) __builtin_trap();  // the manager, the caption or the display did not start
    const uint8_t ui1_std = (data[0] & 1) != 0 ? WGL_CC_STD_EIA608 : WGL_CC_STD_CEA708;
    widget_pass(ui1_std, data + 1, size - 1);
    WGL_TEST_SNAPSHOT_T snap{};
    x_wgl_test_snapshot(&snap);
    widget_pass(ui1_std, data + 1, size - 1);
    if (x_wgl_test_leaks(&snap) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool up = start();
    if (!up || size < 8) return 0;
    Reader r{data, size};
    const HANDLE_T font = g_font[r.u8() & 1];
    WGL_HTMGR_DEF_ATTRS_T a;
    std::memset(&a, 0, sizeof a);
    a.i4_vp_width = 40 + static_cast<int32_t>(r.u16() % 300);
    a.i2_tab_size = static_cast<int16_t>(r.u8() % 6);
    a.ui4_justif = r.u8() % 4;
    a.b_word_wrap = static_cast<uint8_t>(r.u8() & 1);
    a.e_clr_mode = GL_COLORMODE_ARGB8888;
    a.h_font = font;
    a.t_clr_text = colour(r);
    a.t_clr_bk = colour(r);
    WGL_HTMGR_T doc{};
    if (wgl_htmgr_init(&doc, nullptr, &a) != HTMGRR_OK) return 0;
    write_doc(r, &doc);

    const GL_COLOR_T win = colour(r);
    const WGL_CANVAS_STATUS_T cvs{(r.u8() & 1) ? GL_COLORMODE_ARGB4444 : GL_COLORMODE_ARGB8888, GL_COLOR_T{},
                                  NULL_HANDLE};
    WGL_CC_CNT_INIT_T init{static_cast<uint16_t>(r.u8() & 0x3),
                           static_cast<uint8_t>(r.u8() & 1),
                           static_cast<uint8_t>(r.u8() & 1),
                           0,
                           static_cast<uint8_t>(r.u8() & 1),
                           0,
                           &win,
                           static_cast<uint8_t>(r.u8() % 4),
                           &doc,
                           nullptr,
                           320,
                           120,
                           &cvs};
    WGL_CONTENT_CREATE_INFO_T ci{};
    ci.t_cnt_rect = GL_RECT_T{0, 0, 300, 100};
    ci.ui4_style = reinterpret_cast<uintptr_t>(&init);
    void *inst = nullptr;
    if (wgl_cc_cnt_def_inst_create(&inst, &ci) == 0) {
        auto *c = static_cast<WGL_CC_CNT_DEF_T *>(inst);
        WGL_CC_CNT_RECT_INFO_T in{{0, 0, 300, 100}, 0, 0, 0, 0};
        WGL_CC_CNT_SIZE_T o{};
        (void)wgl_cc_cnt_def_cmd_proc(c, WGL_CNT_CC_SET_RECT, &in, &o);
        WGL_CC_PUR_T pur;
        wgl_cc_pur_create(&pur);
        for (uint32_t i = 0; i < 24 && r.n != 0; ++i) {
            if ((r.u8() & 7) == 0) write_doc(r, &doc);
            command(r, c, &pur);
        }
        const int32_t x = r.s16() % 200, y = r.s16() % 200;
        const GL_RECT_T upd{x, y, x + static_cast<int32_t>(r.u16() % 400), y + static_cast<int32_t>(r.u8())};
        (void)wgl_cc_cnt_def_paint(c, g_gc, nullptr, &upd);
        const GL_RECT_T clip{r.s16() % 100, r.s16() % 100, static_cast<int32_t>(r.u16() % 400),
                             static_cast<int32_t>(r.u8())};
        uint8_t flash = 0;
        (void)wgl_cc_cnt_draw_rows(c, g_gc, r.s16() % 100, r.s16() % 100, static_cast<int32_t>(r.u16() % 400),
                                   static_cast<int32_t>(r.u8()), &clip, static_cast<uint16_t>(r.u8()),
                                   static_cast<uint8_t>(r.u8() & 1), static_cast<uint8_t>(r.u8() & 1),
                                   static_cast<uint8_t>(r.u8() & 1), &flash);
        wgl_cc_pur_destroy(&pur);
        (void)wgl_cc_cnt_def_inst_destroy(c);
    }
    wgl_htmgr_destroy(&doc);
    widget_streams(data, size);
    return 0;
}
