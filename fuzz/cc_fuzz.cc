// Caption content from random bytes: a caption document written unit by
// unit (biased to the caption's private-use spaces U+EA00-U+EA60 and
// U+ED00-U+ED0F, the marker 0xF007, gaps, tabs and paragraph breaks, in
// pen colours that flash now and then), a fixed-width or a proportional
// font, then content commands 0-39, 100 and 101 with parameters from the
// bytes (rendering onto the pool surface among them), the paint slot with
// a random update rectangle and the row painter with a random area and
// clip onto a surface of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_display.h"
#include "wgl/widgets/caption/cc.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_os.h"
#include "x_wgl_font.h"
#include "x_wgl_htmgr.h"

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
    return 0;
}
