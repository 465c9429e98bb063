// Subtitle pages from random bytes: a canvas mode, engine options, logical
// and physical sizes, then pages of regions (kind, place, size, depth and
// visible part from the bytes; pixels and colour table in buffers of exactly
// their size), each checked as the widget checks it, appended to the list
// being filled, compared with the page on screen, made the page on screen
// and painted in a random update rectangle; resizes and logical sizes in
// between. The exported bilinear stretch runs on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_display.h"
#include "wgl/widgets/sbtl/wgl_sbtl.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_os.h"

namespace {

using tvmw::fuzz::Reader;

struct Target {
    GL_COLORMODE_T mode;
    HANDLE_T surf = NULL_HANDLE, gc = NULL_HANDLE, pal = NULL_HANDLE;
};
Target g_t[3] = {{GL_COLORMODE_ARGB8888}, {GL_COLORMODE_ARGB4444}, {GL_COLORMODE_ARGB_CLUT8}};

bool start() {
    if (!tvmw::fuzz::display_start()) return false;
    if (wgl_sbtl_rgnl_sys_init() != 0 || wgl_sbtl_irl_sys_init() != 0) return false;
    for (Target &t : g_t) {
        const GL_SURFACE_DESC_T d = {160, 120, t.mode, NULL_HANDLE, NULL_HANDLE};
        if (x_gl_surface_create(&d, &t.surf) != GLR_OK ||
            x_gl_create_graphics(t.surf, nullptr, nullptr, &t.gc) != GLR_OK)
            return false;
        if (t.mode == GL_COLORMODE_ARGB_CLUT8) {
            std::vector<GL_COLOR_T> e(256, GL_COLOR_T{0xFF, {1}, {2}, {3}});
            if (x_gl_palette_create(t.mode, 256, e.data(), &t.pal) != GLR_OK) return false;
        }
    }
    return true;
}

// A region and the buffers it points at, each of exactly its size.
struct Region {
    WGL_SBTL_RGN_T t{};
    std::vector<uint8_t> px;
    std::vector<GL_COLOR_T> clut;
};

void read_region(Reader &r, Region *g) {
    g->t.ui4_rgn_id = r.u8() % 6;
    g->t.ui1_kind = static_cast<uint8_t>(r.u8() % 3);
    g->t.i4_x = r.s16() % 400;
    g->t.i4_y = r.s16() % 300;
    g->t.ui4_width = r.u8() % 90;
    g->t.ui4_height = r.u8() % 50;
    g->t.ui4_depth = r.u8() % 4;
    g->t.i4_vis_left = static_cast<int32_t>(r.u8()) - 8;
    g->t.i4_vis_top = static_cast<int32_t>(r.u8() % 60) - 4;
    g->t.i4_vis_right = static_cast<int32_t>(r.u8());
    g->t.i4_vis_bottom = static_cast<int32_t>(r.u8() % 60);
    const uint32_t d = g->t.ui4_depth > 2 ? 2 : g->t.ui4_depth;
    const uint32_t w = g->t.ui4_width;
    const size_t pitch = d == 0 ? (w + 3) / 4 : d == 1 ? (w + 1) / 2 : w;
    g->px.resize(pitch * g->t.ui4_height);
    for (uint8_t &b : g->px) b = static_cast<uint8_t>(r.u8() ^ 0x5A);
    g->clut.resize(d == 0 ? 4 : d == 1 ? 16 : 256);
    for (size_t i = 0; i < g->clut.size(); ++i) {
        const uint32_t v = r.u8();
        g->clut[i] = GL_COLOR_T{static_cast<uint8_t>(v & 1 ? 0xFF : v),
                                {static_cast<uint8_t>(v * 7)},
                                {static_cast<uint8_t>(i)},
                                {static_cast<uint8_t>(v ^ i)}};
    }
    g->t.pui1_pixels = g->px.empty() ? nullptr : g->px.data();
    g->t.pt_clut = g->clut.data();
}

void bilinear(Reader &r) {
    const uint32_t sw = 1 + r.u8() % 24, sh = 1 + r.u8() % 12, dw = 1 + r.u8() % 48, dh = 1 + r.u8() % 24;
    const uint32_t stx = r.u16() << (r.u8() % 12), sty = r.u16() << (r.u8() % 12);
    std::vector<uint16_t> src(static_cast<size_t>(sw) * sh), dst(static_cast<size_t>(dw) * dh);
    for (uint16_t &p : src) p = static_cast<uint16_t>(r.u16());
    (void)wgl_sbtl_re_stretch_blt_sw_bilinear_argb4444(dst.data(), dw * 2, dw, dh, src.data(), sw * 2, sw, sh, stx,
                                                       sty);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool up = start();
    if (!up || size < 8) return 0;
    Reader r{data, size};
    Target &t = g_t[r.u8() % 3];
    const uint32_t opts = r.u8() % 8;
    const uint32_t lw = 1 + r.u16() % 1024, lh = 1 + r.u16() % 1024;
    uint32_t pw = 1 + r.u8() % 160, ph = 1 + r.u8() % 120;
    const bool shared = t.mode == GL_COLORMODE_ARGB_CLUT8;
    WGL_SBTL_RGNL_T a{}, b{};
    WGL_SBTL_IRL_T irl{};
    WGL_SBTL_RE_T re{};
    (void)wgl_sbtl_rgnl_init(&a, shared, 16, lw, lh, pw, ph);
    (void)wgl_sbtl_rgnl_init(&b, shared, 16, lw, lh, pw, ph);
    const GL_RECT_T bound{0, 0, static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
    (void)wgl_sbtl_irl_init(&irl, &bound);
    if (wgl_sbtl_re_init(&re, opts, t.mode, &a, lw, lh, pw, ph) == 0) {
        if (shared) (void)wgl_sbtl_re_set_palette(&re, t.pal);
        WGL_SBTL_RGNL_T *cur = &b;
        std::vector<Region> shown;  // the buffers of the page on screen
        for (uint32_t page = 0; page < 4 && r.n != 0; ++page) {
            const uint32_t what = r.u8();
            if (what % 5 == 0) {  // a resize
                pw = 1 + r.u8() % 160;
                ph = 1 + r.u8() % 120;
                (void)wgl_sbtl_re_set_physical_size(&re, pw, ph);
                const GL_RECT_T nb{0, 0, static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
                (void)wgl_sbtl_irl_update_bound(&irl, &nb);
                continue;
            }
            if (what % 5 == 1) {  // a logical size for the list being filled
                cur->ui4_logi_w = 1 + r.u16() % 1024;
                cur->ui4_logi_h = 1 + r.u16() % 1024;
                cur->ui1_flags |= WGL_SBTL_RGNL_FLAG_SIZE_PENDING;
            }
            std::vector<Region> regions(r.u8() % 5);
            for (Region &g : regions) {
                read_region(r, &g);
                if (wgl_sbtl_check_region(&g.t) == 0) (void)wgl_sbtl_rgnl_append_region(cur, nullptr, page, 0, &g.t);
            }
            (void)wgl_sbtl_re_find_invalid_rects(&re, cur, &irl);
            (void)wgl_sbtl_re_update_cur_size(&re, cur);
            WGL_SBTL_RGNL_T *old = nullptr;
            uint64_t pts = 0;
            uintptr_t ref = 0;
            (void)wgl_sbtl_re_get_fg_rgnlst(&re, &old, &pts, &ref);
            (void)wgl_sbtl_re_set_fg_rgnlst(&re, cur, page, page + 1);
            (void)wgl_sbtl_irl_start_get_rect(&irl);
            GL_RECT_T u;
            while (wgl_sbtl_irl_get_next_rect(&irl, &u) == 1) (void)wgl_sbtl_re_paint(&re, t.gc, &u);
            const int32_t x = r.s16() % 200, y = r.s16() % 200;
            const GL_RECT_T any{x, y, x + static_cast<int32_t>(r.u8()), y + static_cast<int32_t>(r.u8())};
            (void)wgl_sbtl_re_paint(&re, t.gc, &any);
            // The page that left the screen gives back its buffers once its
            // list is empty; the new page's stay while it is shown.
            if (old != nullptr) {
                (void)wgl_sbtl_rgnl_clear(old);
                cur = old;
            }
            shown.swap(regions);
        }
        (void)wgl_sbtl_re_deinit(&re);
        (void)wgl_sbtl_rgnl_clear(&a);
        (void)wgl_sbtl_rgnl_clear(&b);
    }
    (void)wgl_sbtl_irl_deinit(&irl);
    (void)wgl_sbtl_rgnl_deinit(&a);
    (void)wgl_sbtl_rgnl_deinit(&b);
    bilinear(r);
    return 0;
}
