// A nine-part image template of 32 x 32 painted into 300 x 200 (composed on
// ARGB8888), beside the same nine tiled blits called directly on a surface
// of the same pixels: the painter's own cost is the difference.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/os_bench_init.h"
#include "x_cl.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl_img.h"

namespace {

constexpr uint16_t kTpl = 32;
constexpr uint32_t kW = 300, kH = 200;

// Shared by both benchmarks: the painter reads the template made from rec, the direct blits read
// src, and both draw through gc onto dst.
struct Env {
    HANDLE_T dst = NULL_HANDLE, gc = NULL_HANDLE, src = NULL_HANDLE, tpl = NULL_HANDLE;
    std::vector<uint8_t> pixels;
    WGL_IMG_TPL_SRC_T rec{};
};

// Built on the first call and kept for the process, so the set-up stays outside the timed loops. A
// failed step aborts, leaving no figure from half a set-up.
Env &env() {
    static Env e = [] {
        Env v;
        tvmw::bench::os_start();
        if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", TVMW_BENCH_DFBARGS, 1);
        if (x_gl_init(GL_COLORMODE_ARGB8888) != GLR_OK || wgl_image_init() != 0) std::abort();
        v.pixels.resize(static_cast<size_t>(kTpl) * kTpl * 4);
        for (size_t i = 0; i < v.pixels.size(); i += 4) {
            // The top two bits are forced on, so alpha is at least 0xC0 and varies with the
            // colour.
            const uint32_t c = 0xC0000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
            std::memcpy(&v.pixels[i], &c, 4);
        }
        v.rec.ui2_width = v.rec.ui2_height = kTpl;
        v.rec.ui1_bits_per_pixel = 32;
        v.rec.ui4_flags = 0x0306;  // nine-part, ARGB8888
        v.rec.ui4_data_len = static_cast<uint32_t>(v.pixels.size());
        // Points into the vector's heap buffer, which stays where it is when the Env is returned;
        // resizing pixels afterwards would leave this dangling.
        v.rec.pui1_data = v.pixels.data();
        if (x_wgl_img_tpl_create(3, &v.rec, &v.tpl) != 0) std::abort();
        const GL_SURFACE_DESC_T d = {kW, kH, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        const GL_SURFACE_DESC_T s = {kTpl, kTpl, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        if (x_gl_surface_create(&d, &v.dst) != GLR_OK || x_gl_surface_create(&s, &v.src) != GLR_OK ||
            x_gl_create_graphics(v.dst, nullptr, nullptr, &v.gc) != GLR_OK) {
            std::abort();
        }
        GL_LOCK_INFO_T t;
        if (x_gl_surface_lock(v.src, nullptr, 0, &t) != GLR_OK) std::abort();
        // Row by row, since the surface's pitch may be larger than the 128 bytes of a packed row.
        for (uint32_t y = 0; y < kTpl; ++y) {
            std::memcpy(static_cast<uint8_t *>(t.at_subplane[0].pv_bits) + y * t.at_subplane[0].ui4_pitch,
                        &v.pixels[static_cast<size_t>(y) * kTpl * 4], kTpl * 4);
        }
        (void)x_gl_surface_unlock(v.src, nullptr);  // the pixels are in place either way
        return v;
    }();
    return e;
}

void BM_nine_part_paint_ours(benchmark::State &state) {
    Env &e = env();
    const GL_RECT_T target = {0, 0, kW, kH};
    const WGL_CANVAS_STATUS_T st = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    for (auto _ : state) {
        if (wgl_img_tpl_paint(e.tpl, &target, nullptr, e.gc, &st, 1) != 0) std::abort();
    }
}
BENCHMARK(BM_nine_part_paint_ours);

// The same nine pieces: parts of 11 pixels, the far parts from 21.
void BM_nine_part_paint_direct(benchmark::State &state) {
    Env &e = env();
    // One axis of a piece: start and length on the destination, then start in the source.
    struct Band {
        int32_t d0;
        uint32_t len;
        int32_t src;
    };
    // Across, 300 splits into 0-11, 11-289 and 289-300. The 278-pixel middle repeats an 11-pixel
    // part 25 times and 3 pixels more. The last part starts at 21 so that it ends at the source's
    // edge, 32.
    const Band cols[3] = {{0, 11, 0}, {11, kW - 22, 11}, {kW - 11, 11, 21}};
    const Band rows[3] = {{0, 11, 0}, {11, kH - 22, 11}, {kH - 11, 11, 21}};
    for (auto _ : state) {
        // Rows outside, columns inside: nine calls a round, with corners, edges and centre all
        // taking the same tiled path.
        for (const Band &r : rows)
            for (const Band &c : cols)
                if (x_gl_pat_compose(e.gc, e.src, c.d0, r.d0, c.len, r.len, c.src, r.src, 11, 11, 255,
                                     GL_COMPOSE_SRC_OVER) != GLR_OK)
                    std::abort();
    }
}
BENCHMARK(BM_nine_part_paint_direct);

}  // namespace

BENCHMARK_MAIN();
