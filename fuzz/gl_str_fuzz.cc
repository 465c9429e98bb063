// The string calls on a small surface with made-up glyphs: random strings,
// lengths, pen positions, skip, subset and no-underline lists, teletext flags
// and glyph shapes (one bit or grey, one or two planes, odd pitches, empty).
// The rest of the input drives a bounded run of drawing and blit calls
// between the surfaces (a surface onto itself too) with coordinates and sizes
// near the ends of the 32-bit range.
#define TVMW_TEST_SEAMS 1  // the glyph source the tests hand glyphs through

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "graphics/gl_str.h"
#include "handle_host.h"
#include "tests/graphics/gl_random_calls.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_str.h"
#include "x_os.h"

namespace {

// The input, read byte by byte; zeros once it is used up.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t u8() { return n > 0 ? (--n, *p++) : 0; }
    int16_t i16() { return int16_t(uint16_t(u8()) << 8 | u8()); }
};

struct Shape {
    int32_t left, top, width, rows, pitch, adv, mode, planes;
    bool null_buf;
};
Shape g_shapes[8];
std::vector<uint8_t> g_buf;  // the last glyph handed out
int16_t g_height = 20, g_desc = -4;
uint32_t g_style = 0;

int32_t load(HANDLE_T, uint32_t c, FE_GLYPH_T *g) {
    const Shape &s = g_shapes[c & 7];
    g->i4_left = s.left, g->i4_top = s.top, g->i4_width = s.width, g->i4_rows = s.rows, g->i4_pitch = s.pitch;
    g->i4_pixel_mode = s.mode, g->ui1_num_planes = uint8_t(s.planes);
    g_buf.assign(size_t(s.rows) * size_t(s.pitch) * size_t(s.planes), uint8_t(c * 37));
    g->pui1_buffer = s.null_buf || g_buf.empty() ? nullptr : g_buf.data();
    return (c & 0xFF) == 0x7F ? FER_NO_GLYPH : FER_OK;
}
int32_t adv(HANDLE_T, uint32_t c, int32_t *x, int32_t *y) {
    *x = g_shapes[c & 7].adv, *y = 0;
    return FER_OK;
}
int32_t height(HANDLE_T, int16_t *v) { return *v = g_height, FER_OK; }
int32_t desc(HANDLE_T, int16_t *v) { return *v = g_desc, FER_OK; }
int32_t style(HANDLE_T, uint32_t *v) { return *v = g_style, FER_OK; }
BOOL_T has_kern(HANDLE_T) { return TRUE; }
int32_t kern(HANDLE_T, uint32_t a, uint32_t b, int32_t *x, int32_t *y) {
    *x = int32_t((a ^ b) % 5) - 2, *y = 0;
    return FER_OK;
}
int32_t ul_pos(HANDLE_T, int16_t *v) { return *v = 2, FER_OK; }
int32_t ul_thick(HANDLE_T, int16_t *v) { return *v = 2, FER_OK; }
int32_t max_adv(HANDLE_T, int16_t *x, int16_t *y) { return *x = 24, *y = 0, FER_OK; }
int32_t add_w(HANDLE_T, int32_t *w) { return *w = 3, FER_OK; }
int32_t enc(HANDLE_T h, uint32_t *e) { return x_fe_get_encoding(h, e); }

const tvmw::gl::GlGlyphSrc kSrc = {load, adv,    adv,      height,  desc,  style, has_kern,
                                   kern, ul_pos, ul_thick, max_adv, add_w, enc};

HANDLE_T g_font = NULL_HANDLE;
HANDLE_T g_surf[4] = {};
const GL_COLORMODE_T kModes[4] = {GL_COLORMODE_ARGB8888, GL_COLORMODE_ARGB_CLUT8, GL_COLORMODE_RGB565,
                                  GL_COLORMODE_ARGB4444};

bool start() {
    if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", "system=dummy,mode=320x240,quiet,no-sighandler", 1);
    handle_lib_init(0);
    x_rtos_init();
    os_init(nullptr, 1);
    if (x_gl_init(GL_COLORMODE_ARGB8888) != GLR_OK || fe_init(72, 72) != FER_OK) return false;
    // Any face gives a font handle; the glyphs come from the table above.
    if (x_fe_add_file_font("fuzz", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16, 16, 16) != FER_OK ||
        x_fe_create_font("fuzz", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &g_font) != FER_OK)
        return false;
    for (int i = 0; i < 4; ++i) {
        const GL_SURFACE_DESC_T d = {64, 48, kModes[i], NULL_HANDLE, NULL_HANDLE};
        if (x_gl_surface_create(&d, &g_surf[i]) != GLR_OK) return false;
    }
    tvmw::gl::gl_glyph_src_set(&kSrc);
    // DirectFB's exit handlers race its own threads and trip over surfaces
    // still alive (one run in a few ends with a crash after the fuzzing is
    // done): the process ends with the fuzzer's status without them.
    (void)on_exit([](int status, void *) { _exit(status); }, nullptr);  // 0 on glibc
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool up = start();
    if (!up || size < 4) return 0;
    Reader r{data, size};
    for (Shape &s : g_shapes) {
        s.mode = (r.u8() & 1) ? 1 : 2;
        s.width = r.u8() % 40;
        s.rows = r.u8() % 30;
        s.left = int8_t(r.u8()) / 8;
        s.top = int8_t(r.u8()) / 4;
        const int32_t need = s.mode == 1 ? (s.width + 7) / 8 : s.width;
        s.pitch = need + r.u8() % 3;
        s.adv = r.u8() % 32;
        s.planes = (r.u8() & 1) + 1;
        s.null_buf = (r.u8() & 7) == 0;
    }
    g_height = int16_t(r.u8() % 40);
    g_desc = int16_t(-(r.u8() % 12));
    g_style = (r.u8() & 1 ? FE_STYLE_UNDERLINE : 0) | (r.u8() & 1 ? FE_STYLE_SHADOW_RIGHT : 0);
    const HANDLE_T hs = g_surf[r.u8() & 3];
    const int32_t x = r.i16(), y = r.i16() % 200;
    const uint16_t len = r.u8();
    std::vector<UTF16_T> str(size_t(len) + 1, 0);
    for (UTF16_T &c : str) {
        const uint8_t b = r.u8();
        c = b == 0xF0 ? UTF16_T(0x0009) : b == 0xF1 ? UTF16_T(0xEA10) : b;
    }
    str[len] = 0;
    UTF16_T skip[2] = {r.u8(), r.u8()}, no_ul[2] = {r.u8(), r.u8()};
    uint16_t subset[4] = {r.u8(), r.u8(), r.u8(), r.u8()};
    GL_COLOR_T fg = {r.u8(), {r.u8()}, {r.u8()}, {r.u8()}}, bg = {r.u8(), {r.u8()}, {r.u8()}, {r.u8()}};
    const uint8_t fixed = r.u8() & 1, blend = r.u8() % 4;
    const uint16_t cell = r.u8() % 40, box_h = r.u8() % 60;
    // Every answer is acceptable; only the walk over the pixels matters.
    (void)x_gl_surface_draw_ustring(hs, x, y, str.data(), len, g_font, &fg, &bg, nullptr);
    (void)x_gl_surface_draw_uchars(hs, x, y, str.data(), len, g_font, &fg, nullptr, nullptr);
    (void)x_gl_surface_draw_ustring_ex(hs, x, y, y, str.data(), len, skip, 2, g_font, &fg, &bg, &bg, fixed, cell, 5,
                                       box_h, 2, blend);
    (void)x_gl_surface_draw_ustring_skip_underline(hs, x, y, y - 2, str.data(), len, skip, 1, no_ul, 2, g_font, &fg,
                                                   &bg, nullptr, fixed, cell, 3, box_h, 0, blend);
    (void)x_gl_surface_draw_subset_ustring(hs, x, y, str.data(), len, nullptr, 0, g_font, &fg, fixed, cell, 0, 0, 4,
                                           subset);
    GL_TTX_COLOR_T cols[40];
    for (GL_TTX_COLOR_T &c : cols) c = GL_TTX_COLOR_T{&fg, &bg};
    (void)x_gl_surface_draw_ttx_string(hs, x & 0xFF, y & 0x3F, str.data(), uint16_t(len % 45), g_font, cols, r.u8());
    GL_DRCS_CHAR_T drcs[8];
    for (GL_DRCS_CHAR_T &d : drcs) {
        d.t_fg = fg, d.t_bg = bg;
        for (uint8_t &b : d.aui1_rows) b = r.u8();
    }
    const uint32_t mode = r.u8() & 1;
    (void)x_gl_surface_draw_drcs_string(hs, x & 0x3F, y & 0x1F, drcs, uint16_t(r.u8() % 9), 0, 0, &mode);
    tvmw::test::DrawCallReader dr{r.p, r.n};
    tvmw::test::gl_random_draw_calls(dr, g_surf);
    return 0;
}
