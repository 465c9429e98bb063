// Models for the subtitle widget's tests: a surface with its graphics
// context, regions made from random pixels and colour tables with
// exact-size buffers, the converted pixel of a colour-table entry, and an
// engine over two region lists.
#ifndef TVMW_TESTS_WGL_WIDGETS_SBTL_MODELS_H
#define TVMW_TESTS_WGL_WIDGETS_SBTL_MODELS_H

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/gl_obj.h"
#include "tests/wgl/widgets/sbtl_env.h"
#include "x_gl_draw.h"

namespace tvmw::test::sbtl {

// Bytes per pixel. Any mode other than the two named counts as one byte, which is what the palette
// mode stores.
inline uint32_t bpp_of(GL_COLORMODE_T m) { return m == GL_COLORMODE_ARGB8888 ? 4 : m == GL_COLORMODE_ARGB4444 ? 2 : 1; }

// A surface with a graphics context over it, filled with one value.
struct Canvas {
    HANDLE_T h_surf = NULL_HANDLE, h_gc = NULL_HANDLE, h_pal = NULL_HANDLE;
    uint32_t w, h;
    GL_COLORMODE_T mode;
    Canvas(uint32_t w_, uint32_t h_, GL_COLORMODE_T m, uint32_t fill = 0x12345678u) : w(w_), h(h_), mode(m) {
        // Only the palette mode gets a palette; in the others h_pal stays NULL_HANDLE, which the
        // later checks rely on.
        if (m == GL_COLORMODE_ARGB_CLUT8) {
            std::vector<GL_COLOR_T> e(256);
            // The red byte is i itself, so no two entries are equal; entry 40 is red 40, green
            // 215, blue 24 (280 modulo 256).
            for (uint32_t i = 0; i < 256; ++i)
                e[i] = GL_COLOR_T{
                    0xFF, {static_cast<uint8_t>(i)}, {static_cast<uint8_t>(255 - i)}, {static_cast<uint8_t>(i * 7)}};
            EXPECT_EQ(x_gl_palette_create(m, 256, e.data(), &h_pal), GLR_OK);
        }
        GL_SURFACE_DESC_T d{w, h, m, NULL_HANDLE, NULL_HANDLE};
        EXPECT_EQ(x_gl_surface_create(&d, &h_surf), GLR_OK);
        if (h_pal != NULL_HANDLE) {  // the surface keeps a handle of its own
            EXPECT_EQ(x_gl_surface_set_palette(h_surf, tvmw::gl::gl_palette_duplicate_handle(h_pal)), GLR_OK);
        }
        EXPECT_EQ(x_gl_create_graphics(h_surf, nullptr, nullptr, &h_gc), GLR_OK);
        with_bits([&](uint8_t *p, uint32_t pitch) {  // one lock for the whole surface
            // The low bytes of the fill go first, so a narrower mode keeps only those: 0x12345678
            // reads back as 0x5678 with two bytes per pixel and as 0x78 with one.
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    for (uint32_t i = 0; i < bpp_of(mode); ++i)
                        p[y * pitch + x * bpp_of(mode) + i] = static_cast<uint8_t>(fill >> (8 * i));
        });
    }
    // Frees in the reverse order of creation, the context before the surface it draws on. The
    // palette needs a free of its own because the surface was given a duplicate handle.
    ~Canvas() {
        (void)x_gl_obj_free(h_gc);
        (void)x_gl_obj_free(h_surf);
        if (h_pal != NULL_HANDLE) (void)x_gl_obj_free(h_pal);
    }
    // Runs f on the bits while the surface is locked; the pointer and pitch must not be kept after
    // f returns. The ASSERT macros need a void function, so results leave through f's captures. If
    // the lock fails, f does not run and the caller carries on.
    template <typename F>
    void with_bits(F f) {
        GL_LOCK_INFO_T li{};
        ASSERT_EQ(x_gl_surface_lock(h_surf, nullptr, 0, &li), GLR_OK);
        f(static_cast<uint8_t *>(li.at_subplane[0].pv_bits), li.at_subplane[0].ui4_pitch);
        ASSERT_EQ(x_gl_surface_unlock(h_surf, nullptr), GLR_OK);
    }
    // There is no bounds check: x must be below w and y below h. Each call takes a lock for a
    // single pixel.
    void set(uint32_t x, uint32_t y, uint32_t v) {
        with_bits([&](uint8_t *p, uint32_t pitch) {
            for (uint32_t i = 0; i < bpp_of(mode); ++i)
                p[y * pitch + x * bpp_of(mode) + i] = static_cast<uint8_t>(v >> (8 * i));
        });
    }
    // Returns w * h values row by row without the padding of the pitch, each assembled low byte
    // first to match the fill and set(). If the lock fails they are all 0.
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> v(static_cast<size_t>(w) * h);
        with_bits([&](uint8_t *p, uint32_t pitch) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    uint32_t a = 0;
                    for (uint32_t i = 0; i < bpp_of(mode); ++i)
                        a |= static_cast<uint32_t>(p[y * pitch + x * bpp_of(mode) + i]) << (8 * i);
                    v[y * w + x] = a;
                }
        });
        return v;
    }
    uint32_t fill_value(uint32_t fill) const {
        // Four bytes are a case apart because shifting a 32-bit 1 by 32 is undefined.
        return bpp_of(mode) == 4 ? fill : fill & ((1u << (8 * bpp_of(mode))) - 1);
    }
};

// A region from a model: random pixels of a depth, a colour table of opaque
// and transparent entries, an exact-size buffer.
struct Region {
    // Points into px and clut below, so a copied Region would still refer to the buffers of the
    // one it was copied from.
    WGL_SBTL_RGN_T t{};
    std::vector<uint8_t> px;
    std::vector<GL_COLOR_T> clut;
    Region(std::mt19937 &rng, uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t depth) {
        t.ui4_rgn_id = id;
        t.i4_x = x;
        t.i4_y = y;
        t.ui4_width = w;
        t.ui4_height = h;
        t.ui4_depth = depth;
        // Depth 0 packs four pixels in a byte, depth 1 two, and any other depth one. Rows round up
        // to whole bytes: a width of 5 takes 2, 3 or 5 bytes.
        const uint32_t pitch = depth == 0 ? (w + 3) / 4 : depth == 1 ? (w + 1) / 2 : w;
        px.resize(static_cast<size_t>(pitch) * h);
        for (uint8_t &b : px) b = static_cast<uint8_t>(rng());
        clut.resize(depth == 0 ? 4 : depth == 1 ? 16 : 256);
        for (GL_COLOR_T &c : clut) {
            const uint32_t v = rng();
            // About one entry in three is transparent, yet keeps random colour bytes, so a
            // conversion that lets them through differs from the model.
            c = GL_COLOR_T{static_cast<uint8_t>(v % 3 == 0 ? 0 : 0xFF),
                           {static_cast<uint8_t>(v >> 8)},
                           {static_cast<uint8_t>(v >> 16)},
                           {static_cast<uint8_t>(v >> 24)}};
        }
        // Taken only after both resizes, since a resize can move the buffer.
        t.pui1_pixels = px.data();
        t.pt_clut = clut.data();
    }
    uint32_t index(uint32_t x, uint32_t y) const {
        const uint32_t pitch = t.ui4_depth == 0   ? (t.ui4_width + 3) / 4
                               : t.ui4_depth == 1 ? (t.ui4_width + 1) / 2
                                                  : t.ui4_width;
        const uint8_t b = px[static_cast<size_t>(y) * pitch + (t.ui4_depth == 0   ? x / 4
                                                               : t.ui4_depth == 1 ? x / 2
                                                                                  : x)];
        // The leftmost pixel sits in the highest bits: at depth 0, x = 5 is in byte 1, shifted
        // down by 4.
        if (t.ui4_depth == 0) return (b >> (6 - 2 * (x % 4))) & 3;
        if (t.ui4_depth == 1) return (b >> (4 - 4 * (x % 2))) & 15;
        return b;
    }
};

// The model of one converted pixel.
inline uint32_t model(GL_COLORMODE_T m, const GL_COLOR_T &c, uint8_t ui1_idx) {
    // The caller passes the index already mapped to the canvas palette, not the region's raw pixel
    // value.
    if (m == GL_COLORMODE_ARGB_CLUT8) return ui1_idx;
    if (c.a == 0) return 0;
    // Each channel keeps its top four bits: FF, 11, 22, 33 becomes 0xF123.
    if (m == GL_COLORMODE_ARGB4444) return (c.a >> 4) << 12 | (c.u1.r >> 4) << 8 | (c.u2.g >> 4) << 4 | (c.u3.b >> 4);
    // Alpha is widened first because 0xFF << 24 does not fit a signed int.
    return static_cast<uint32_t>(c.a) << 24 | c.u1.r << 16 | c.u2.g << 8 | c.u3.b;
}

// An engine over two region lists and an invalid-rectangle list.
struct Engine {
    WGL_SBTL_RGNL_T a{}, b{};
    WGL_SBTL_IRL_T irl{};
    WGL_SBTL_RE_T re{};
    // The result of the engine's init is kept, not checked here, so that a test can also expect a
    // refusal.
    int32_t r;
    Engine(GL_COLORMODE_T m, uint32_t lw, uint32_t lh, uint32_t pw, uint32_t ph, uint32_t opts = 1,
           bool shared = false) {
        EXPECT_EQ(wgl_sbtl_rgnl_init(&a, shared, 16, lw, lh, pw, ph), 0);
        EXPECT_EQ(wgl_sbtl_rgnl_init(&b, shared, 16, lw, lh, pw, ph), 0);
        GL_RECT_T bound{0, 0, static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
        EXPECT_EQ(wgl_sbtl_irl_init(&irl, &bound), 0);
        r = wgl_sbtl_re_init(&re, opts, m, &a, lw, lh, pw, ph);
    }
    // The engine goes first, while the lists it was given still exist.
    ~Engine() {
        (void)wgl_sbtl_re_deinit(&re);
        (void)wgl_sbtl_irl_deinit(&irl);
        (void)wgl_sbtl_rgnl_deinit(&a);
        (void)wgl_sbtl_rgnl_deinit(&b);
    }
    // Shows list b's page: b becomes the foreground.
    void show(uintptr_t page = 1) {
        // Must come before the switch: the new page is compared with the foreground the engine
        // still holds.
        ASSERT_EQ(wgl_sbtl_re_find_invalid_rects(&re, &b, &irl), 0);
        ASSERT_EQ(wgl_sbtl_re_set_fg_rgnlst(&re, &b, 0, page), 0);
    }
    std::vector<GL_RECT_T> invalid() {
        std::vector<GL_RECT_T> v;
        EXPECT_EQ(wgl_sbtl_irl_start_get_rect(&irl), 0);
        // Filled anew by each call that returns 1; any other result ends the loop.
        GL_RECT_T g;
        while (wgl_sbtl_irl_get_next_rect(&irl, &g) == 1) v.push_back(g);
        return v;
    }
};

}  // namespace tvmw::test::sbtl

#endif
