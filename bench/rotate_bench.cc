// Rotated blits of a 1280 x 720 picture beside what they are judged against:
// DirectFB's own rotating Blit (software, headless) for 90 and 270 degrees,
// memcpy of the destination's bytes for 0 and 180 degrees with conversion.
// Compare time (or bytes_per_second, counted on the destination).
#include <benchmark/benchmark.h>
#include <directfb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/sw/gl_rotate.h"

using namespace tvmw::gl;

namespace {

// rotate() takes the source pixel size from these two modes: 4 bytes for kArgb and 2 for anything
// else, so a mode of another size needs a change there too.
constexpr GL_COLORMODE_T kArgb = 12, kRgb565 = 9;
constexpr int32_t kW = 1280, kH = 720;

// The volatile pointer is read again at each call, so the compiler cannot tell that the target is
// memcpy and drop or inline a copy whose result nobody reads.
void *(*volatile g_memcpy)(void *, const void *, size_t) = std::memcpy;

// A source picture in the mode (not uniform: converters cannot shortcut).
std::vector<uint8_t> picture(uint32_t bytes) {
    std::vector<uint8_t> v(static_cast<size_t>(kW) * kH * bytes);
    uint32_t seed = 1;
    for (uint8_t &b : v) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after a few steps, so the byte comes from
        // bits 16 to 23. The first step turns seed 1 into 0x41C67EA6, which gives the byte 0xC6.
        b = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

// The destination is ARGB whatever the source mode, so an RGB565 source adds pixel conversion to
// the turn. Both buffers are made before the timed loop.
void rotate(benchmark::State &state, GL_COLORMODE_T src_mode, uint32_t rot) {
    const uint32_t sb = src_mode == kArgb ? 4 : 2;
    std::vector<uint8_t> src = picture(sb), dst(static_cast<size_t>(kW) * kH * 4);
    const bool turned = rot == 90 || rot == 270;
    const GL_SW_BUF_T s{src_mode, src.data(), static_cast<int32_t>(kW * sb), {0, 0, kW, kH}};
    // A quarter turn swaps the sides: the destination is then 720 x 1280 with a pitch of 720 * 4 =
    // 2880 bytes, otherwise 1280 x 720 with 5120.
    const GL_SW_BUF_T d{kArgb, dst.data(), (turned ? kH : kW) * 4, {0, 0, turned ? kH : kW, turned ? kW : kH}};
    for (auto _ : state) {
        (void)gl_sw_rotate_buffers(&d, &s, 0, 0, 0, 0, kW, kH, 0xFF, 0, rot);  // always 0
        benchmark::ClobberMemory();
    }
    // Counts 1280 * 720 * 4 = 3686400 destination bytes an iteration, also for the 2-byte source,
    // so that the rates compare directly with BM_memcpy_screen.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
void BM_rotate_90_argb(benchmark::State &state) { rotate(state, kArgb, 90); }
void BM_rotate_270_argb(benchmark::State &state) { rotate(state, kArgb, 270); }
void BM_rotate_180_argb(benchmark::State &state) { rotate(state, kArgb, 180); }
void BM_rotate_0_rgb565_to_argb(benchmark::State &state) { rotate(state, kRgb565, 0); }
void BM_rotate_180_rgb565_to_argb(benchmark::State &state) { rotate(state, kRgb565, 180); }

void BM_memcpy_screen(benchmark::State &state) {
    std::vector<uint8_t> src = picture(4), dst(src.size());
    for (auto _ : state) {
        g_memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// DirectFB, headless: the dummy system and only the modules it needs.
IDirectFB *dfb() {
    // Runs once per process and keeps its result, failure included: after a failed start every
    // later call returns nullptr without another try.
    static IDirectFB *d = [] {
        IDirectFB *p = nullptr;
        // A DFBARGS already in the environment wins. It has to be in place before DirectFBInit,
        // which reads it.
        if (std::getenv("DFBARGS") == nullptr) {
            (void)setenv("DFBARGS", "system=dummy,mode=1280x720,quiet,no-sighandler,module-dir=" DFB_BENCH_MODULES,
                         1);  // only fails without memory
        }
        if (DirectFBInit(nullptr, nullptr) != DFB_OK || DirectFBCreate(&p) != DFB_OK)
            return static_cast<IDirectFB *>(nullptr);
        return p;
    }();
    return d;
}

// Needs a non-null dfb(). A non-null fill must hold w * h * 4 bytes with no gaps between rows;
// with nullptr the pixels are left unset.
IDirectFBSurface *dfb_surface(int w, int h, const std::vector<uint8_t> *fill) {
    DFBSurfaceDescription desc{};
    desc.flags = static_cast<DFBSurfaceDescriptionFlags>(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
    desc.width = w;
    desc.height = h;
    desc.pixelformat = DSPF_ARGB;
    IDirectFBSurface *s = nullptr;
    if (dfb()->CreateSurface(dfb(), &desc, &s) != DFB_OK) return nullptr;
    if (fill != nullptr) {
        void *p = nullptr;
        int pitch = 0;
        if (s->Lock(s, DSLF_WRITE, &p, &pitch) == DFB_OK) {
            // Copied row by row, since the surface's pitch may be larger than the w * 4 bytes of a
            // picture row.
            for (int y = 0; y < h; ++y)
                std::memcpy(static_cast<uint8_t *>(p) + y * pitch, fill->data() + static_cast<size_t>(y) * w * 4,
                            static_cast<size_t>(w) * 4);
            (void)s->Unlock(s);  // DFB_OK after a lock
        }
    }
    return s;
}

// DSBLIT_ROTATE270 turns by 90 degrees clockwise, as our 90 does.
void dfb_blit(benchmark::State &state, DFBSurfaceBlittingFlags flags) {
    if (dfb() == nullptr) {
        state.SkipWithError("DirectFB cannot start");
        return;
    }
    const bool turned = (flags & (DSBLIT_ROTATE90 | DSBLIT_ROTATE270)) != 0;
    const std::vector<uint8_t> pic = picture(4);
    IDirectFBSurface *src = dfb_surface(kW, kH, &pic), *dst = dfb_surface(turned ? kH : kW, turned ? kW : kH, nullptr);
    // The flags stay set on the destination surface, so setting them once here serves every Blit
    // of the loop.
    if (src == nullptr || dst == nullptr || dst->SetBlittingFlags(dst, flags) != DFB_OK) {
        state.SkipWithError("DirectFB surfaces");
        return;
    }
    for (auto _ : state) {
        (void)dst->Blit(dst, src, nullptr, 0, 0);  // DFB_OK for surfaces made above
        (void)dst->ReleaseSource(dst);             // DFB_OK
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
    (void)dst->Release(dst);  // DFB_OK
    (void)src->Release(src);  // DFB_OK
}
// The name carries the clockwise angle, as in rotate(), while the flag counts the other way: 360 -
// 90 = 270.
void BM_dfb_blit_rotate90(benchmark::State &state) { dfb_blit(state, DSBLIT_ROTATE270); }
void BM_dfb_blit_rotate270(benchmark::State &state) { dfb_blit(state, DSBLIT_ROTATE90); }
void BM_dfb_blit_rotate180(benchmark::State &state) { dfb_blit(state, DSBLIT_ROTATE180); }
void BM_dfb_blit_copy(benchmark::State &state) { dfb_blit(state, DSBLIT_NOFX); }

}  // namespace

// Benchmarks run in the order of registration, so each rotation is reported right beside its
// DirectFB peer.
BENCHMARK(BM_rotate_90_argb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dfb_blit_rotate90)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rotate_270_argb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dfb_blit_rotate270)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rotate_180_argb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dfb_blit_rotate180)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rotate_0_rgb565_to_argb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rotate_180_rgb565_to_argb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dfb_blit_copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy_screen)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
