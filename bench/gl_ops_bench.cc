// Surface operations on 1280 x 720 ARGB8888 beside the bare DirectFB call
// sequence that does the same on the same surfaces with the same flags, and
// memset / memcpy of the frame as the physical bound. Pattern pictures: the
// direct paint beside raw zlib inflate of the same stream, the cached repaint
// beside one DirectFB keyed blit of the picture. Compare the time per
// iteration of each pair (_ours against _dfb).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/os_bench_init.h"
#include "graphics/gl_dfb.h"
#include "graphics/gl_nhv.h"
#include "x_cl.h"
#include "x_gl_draw.h"

using namespace tvmw::gl;

namespace {

// Times each surface operation twice on one shared set of surfaces, through the x_gl or gl_surface
// call and through the IDirectFBSurface behind the same handle. env() builds the surfaces, the
// test pictures and the compressed pattern record on first use, ahead of the timing loop that
// needs them. The two frame benchmarks for memset and memcpy use plain vectors and never touch
// env(). DirectFB keeps clip, flags, colour and keys as state on a surface, so the _dfb loops set
// what they depend on in every iteration, whatever ran before.
constexpr uint32_t kW = 1280, kH = 720;

// Shared by the surface benchmarks. d, s and h are the DirectFB surfaces behind dst, src and half,
// so both halves of a pair work on the same pixels. half has half the width and height, 640 x 360,
// for the stretch.
struct Env {
    HANDLE_T dst = NULL_HANDLE, src = NULL_HANDLE, half = NULL_HANDLE, pic = NULL_HANDLE;
    IDirectFBSurface *d = nullptr, *s = nullptr, *h = nullptr;
    std::vector<uint8_t> record;  // a 1280 x 720 pattern record
    std::vector<uint8_t> inflated;
};

// Returns the pointer held by the GlSurface without taking a reference, so it is valid only while
// the handle lives and must not be released by the caller. The handle has to be a live surface:
// the object is used without a check.
IDirectFBSurface *dfb_of(HANDLE_T h) {
    return reinterpret_cast<GlSurface *>(gl_dfb_handle_get_obj(HT_GL_SURFACE, h))->p_dfb_surf;
}

HANDLE_T make(uint32_t w, uint32_t h) {
    const GL_SURFACE_DESC_T d = {w, h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE;
    if (x_gl_surface_create(&d, &s) != GLR_OK) std::abort();
    return s;
}

// Fills the surface with pixels that exercise both blending and keying. w and h must not exceed
// the size the surface was made with, since the loops write straight into the locked memory.
void paint(HANDLE_T s, uint32_t w, uint32_t h) {
    GL_LOCK_INFO_T t;
    if (x_gl_surface_lock(s, nullptr, 0, &t) != GLR_OK) std::abort();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Half transparent, some pixels of the key colour 0x010203.
            const uint32_t v = (x + y) % 7 == 0 ? 0xFF010203u : 0x80000000u | (x * 2654435761u ^ y * 40503u) >> 8;
            // Rows are found by the pitch, not by w * 4, because a surface may pad its rows. Pixel
            // (0, 0) gets the key colour; pixel (1, 0) gets 0x9E3779B1 >> 8 = 0x9E3779 with alpha
            // 0x80, so 0x809E3779.
            std::memcpy(static_cast<uint8_t *>(t.at_subplane[0].pv_bits) + y * t.at_subplane[0].ui4_pitch + x * 4, &v,
                        4);
        }
    (void)x_gl_surface_unlock(s, nullptr);  // locked just above
}

// Builds the environment once, through the initialiser of a function static, and keeps it for the
// life of the process. Any failure to start the graphics or make a surface aborts.
Env &env() {
    static Env *e = [] {
        tvmw::bench::os_start();
        // DirectFB reads DFBARGS when it is initialised, so this has to come before x_gl_init. A
        // value already set by the user is kept.
        if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", TVMW_BENCH_DFBARGS, 1);
        if (x_gl_init(GL_COLORMODE_ARGB8888) != GLR_OK) std::abort();
        (void)x_cl_zip_init();  // 0 once registered
        auto *n = new Env;
        n->dst = make(kW, kH);
        n->src = make(kW, kH);
        n->half = make(kW / 2, kH / 2);
        paint(n->src, kW, kH);
        paint(n->half, kW / 2, kH / 2);
        // The raw pointers can be fetched only once the handles exist.
        n->d = dfb_of(n->dst);
        n->s = dfb_of(n->src);
        n->h = dfb_of(n->half);
        // A picture of smooth rows, as templates are.
        std::vector<uint8_t> pic(kW * kH * 4);
        for (uint32_t i = 0; i < kW * kH; ++i) {
            // Red steps every 8 columns and green every 4 rows, reaching 159 and 179, so neither
            // spills into the next byte. Blue alternates in bands with a period of 97 pixels. For
            // x = 9, y = 1, i is 1289 and 1289 % 97 is 28, which gives 0xFF010020.
            const uint32_t v = 0xFF000000u | ((i % kW) / 8) << 16 | ((i / kW) / 4) << 8 | ((i % 97) < 48 ? 0x20 : 0x60);
            std::memcpy(&pic[i * 4], &v, 4);
        }
        z_stream z{};
        // The negative window size asks for a raw deflate stream, without zlib header or checksum;
        // the inflate benchmark must pass the same -15.
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can
        // complete the stream. The first 8 bytes are left free for the header written below.
        n->record.resize(8 + deflateBound(&z, pic.size()));
        z.next_in = pic.data();
        z.avail_in = static_cast<uInt>(pic.size());
        z.next_out = n->record.data() + 8;
        z.avail_out = static_cast<uInt>(n->record.size() - 8);
        deflate(&z, Z_FINISH);
        const uint32_t len = static_cast<uint32_t>(z.total_out), row = kW * 4;
        deflateEnd(&z);
        // Cuts the unused tail, so the record is exactly the header plus the stream; the inflate
        // benchmark takes its input length from this size.
        n->record.resize(8 + len);
        // Header of two 32-bit little-endian numbers: bytes per row, then compressed length. A row
        // is 1280 * 4 = 5120 = 0x1400, stored as 00 14 00 00.
        for (int i = 0; i < 4; ++i) {
            n->record[i] = static_cast<uint8_t>(row >> (8 * i));
            n->record[4 + i] = static_cast<uint8_t>(len >> (8 * i));
        }
        // Room for the whole picture, 3,686,400 bytes, so inflate can finish in one call.
        n->inflated.resize(pic.size());
        n->pic = make(kW, kH);
        paint(n->pic, kW, kH);
        return n;
    }();
    return *e;
}

// Calling through volatile pointers keeps the compiler from recognising the functions and inlining
// or dropping the calls.
void *(*volatile g_memset)(void *, int, size_t) = std::memset;
void *(*volatile g_memcpy)(void *, const void *, size_t) = std::memcpy;

void BM_memset_frame(benchmark::State &state) {
    std::vector<uint8_t> a(kW * kH * 4);
    for (auto _ : state) {
        g_memset(a.data(), 0x5A, a.size());
        // Makes the compiler treat the buffer as read, so the writes count as needed.
        benchmark::ClobberMemory();
    }
}

void BM_memcpy_frame(benchmark::State &state) {
    // Source and target are separate buffers, as memcpy does not allow them to overlap.
    std::vector<uint8_t> a(kW * kH * 4), b(kW * kH * 4, 1);
    for (auto _ : state) {
        g_memcpy(a.data(), b.data(), a.size());
        benchmark::ClobberMemory();
    }
}

// The corners of a DFBRegion are inclusive, hence the - 1.
const DFBRegion kAll = {0, 0, kW - 1, kH - 1};

// Size of the square operations: the whole frame, or 32 x 32.
uint32_t side_w(const benchmark::State &st) { return st.range(0) == 0 ? kW : 32; }
uint32_t side_h(const benchmark::State &st) { return st.range(0) == 0 ? kH : 32; }

// Argument 0 uses the whole-surface fill, argument 1 a filled rectangle, so the two rows time
// different calls. GL_COLOR_T lists alpha first, while DirectFB takes it last.
void BM_fill_ours(benchmark::State &state) {
    Env &e = env();
    const GL_COLOR_T c = {0xFF, {0x10}, {0x20}, {0x30}};
    const GL_RECT_T r = {0, 0, static_cast<int32_t>(side_w(state)), static_cast<int32_t>(side_h(state))};
    for (auto _ : state) {
        if (state.range(0) == 0)
            (void)x_gl_surface_fill(e.dst, &c, 0);
        else
            (void)x_gl_surface_draw_rect(e.dst, &r, &c, 1, GL_DRAW_FILL, 0);
    }
}

void BM_fill_dfb(benchmark::State &state) {
    Env &e = env();
    for (auto _ : state) {
        e.d->SetClip(e.d, &kAll);
        if (state.range(0) == 0) {
            // Clear takes its colour as arguments and ignores the drawing flags, so only the
            // FillRectangle branch has to set them.
            e.d->Clear(e.d, 0x10, 0x20, 0x30, 0xFF);
        } else {
            e.d->SetDrawingFlags(e.d, DSDRAW_NOFX);
            e.d->SetColor(e.d, 0x10, 0x20, 0x30, 0xFF);
            e.d->FillRectangle(e.d, 0, 0, 32, 32);
        }
    }
}

void BM_blit_ours(benchmark::State &state) {
    Env &e = env();
    for (auto _ : state) (void)x_gl_surface_blt(e.dst, e.src, 0, 0, 0, 0, side_w(state), side_h(state), 255, 0);
}

void BM_blit_dfb(benchmark::State &state) {
    Env &e = env();
    const DFBRectangle r = {0, 0, static_cast<int>(side_w(state)), static_cast<int>(side_h(state))};
    for (auto _ : state) {
        e.d->SetClip(e.d, &kAll);
        e.d->SetBlittingFlags(e.d, DSBLIT_NOFX);
        e.d->Blit(e.d, e.s, &r, 0, 0);
    }
}

void BM_keyed_ours(benchmark::State &state) {
    Env &e = env();
    // The same colour that paint() gives to pixels where (x + y) % 7 is 0, so about one pixel in
    // seven is left out of the copy.
    const GL_COLOR_T k = {0xFF, {1}, {2}, {3}};
    for (auto _ : state)
        (void)x_gl_surface_transp_blt(e.dst, e.src, 0, 0, 0, 0, side_w(state), side_h(state), 255, 0, &k, nullptr, 0);
}

void BM_keyed_dfb(benchmark::State &state) {
    Env &e = env();
    const DFBRectangle r = {0, 0, static_cast<int>(side_w(state)), static_cast<int>(side_h(state))};
    for (auto _ : state) {
        e.d->SetClip(e.d, &kAll);
        // The source key belongs to the source surface, while the flag that turns keying on
        // belongs to the target.
        e.s->SetSrcColorKey(e.s, 1, 2, 3);
        e.d->SetBlittingFlags(e.d, DSBLIT_SRC_COLORKEY);
        e.d->Blit(e.d, e.s, &r, 0, 0);
    }
}

void BM_stretch_ours(benchmark::State &state) {
    Env &e = env();
    const uint32_t w = side_w(state), h = side_h(state);
    // Always doubles both sides: 640 x 360 to the whole frame, or 16 x 16 to 32 x 32.
    for (auto _ : state) (void)x_gl_surface_stretch_blt(e.dst, e.half, 0, 0, w, h, 0, 0, w / 2, h / 2, 0);
}

void BM_stretch_dfb(benchmark::State &state) {
    Env &e = env();
    const int w = static_cast<int>(side_w(state)), h = static_cast<int>(side_h(state));
    const DFBRectangle s = {0, 0, w / 2, h / 2}, d = {0, 0, w, h};
    for (auto _ : state) {
        e.d->SetClip(e.d, &kAll);
        e.d->SetBlittingFlags(e.d, DSBLIT_NOFX);
        e.d->StretchBlit(e.d, e.h, &s, &d);
    }
}

void BM_compose_ours(benchmark::State &state) {
    Env &e = env();
    for (auto _ : state)
        (void)x_gl_surface_compose(e.dst, e.src, 0, 0, 0, 0, side_w(state), side_h(state), 200, GL_COMPOSE_SRC_OVER, 0);
}

void BM_compose_dfb(benchmark::State &state) {
    Env &e = env();
    const DFBRectangle r = {0, 0, static_cast<int>(side_w(state)), static_cast<int>(side_h(state))};
    for (auto _ : state) {
        e.d->SetClip(e.d, &kAll);
        // Sets the source and destination blend functions together.
        e.d->SetPorterDuff(e.d, DSPD_SRC_OVER);
        // Carries the same 200 that BM_compose_ours passes as its alpha.
        e.d->SetColor(e.d, 200, 200, 200, 200);
        // The cast is needed because C++ does not convert an integer to an enum by itself.
        e.d->SetBlittingFlags(e.d, static_cast<DFBSurfaceBlittingFlags>(0xE3));
        e.d->Blit(e.d, e.s, &r, 0, 0);
    }
}

// Pattern pictures.
void BM_pattern_direct_ours(benchmark::State &state) {
    Env &e = env();
    const GL_COLOR_T k = {0, {1}, {2}, {3}};
    const GL_RECT_T t = {0, 0, kW, kH};
    // Paints from the same record the zlib benchmark inflates, so the difference between the two
    // is the cost beyond decompression.
    for (auto _ : state) (void)gl_surface_sw_nhv_ptn_paint_blt(e.dst, 12, &k, e.record.data(), &t);
}

void BM_pattern_inflate_zlib(benchmark::State &state) {
    Env &e = env();
    for (auto _ : state) {
        z_stream z{};
        // The stream is set up anew for each pass, so every iteration decodes from the first byte
        // and its time includes inflateInit2 and inflateEnd.
        inflateInit2(&z, -15);
        // Skips the 8-byte header, which is not part of the deflate stream.
        z.next_in = e.record.data() + 8;
        z.avail_in = static_cast<uInt>(e.record.size() - 8);
        z.next_out = e.inflated.data();
        z.avail_out = static_cast<uInt>(e.inflated.size());
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        benchmark::ClobberMemory();
    }
}

void BM_pattern_cached_ours(benchmark::State &state) {
    Env &e = env();
    const GL_COLOR_T k = {0, {1}, {2}, {3}};
    const GL_RECT_T t = {0, 0, kW, kH};
    (void)gl_surface_sw_nhv_ptn_paint(e.dst, 12, &k, e.record.data(), &t);  // fills the cache
    // The record, key and target rectangle are the same as in the filling call before the loop, so
    // the decoding done there stays out of the time. The flush after the loop leaves no cached
    // picture behind for later benchmarks.
    for (auto _ : state) (void)gl_surface_sw_nhv_ptn_paint(e.dst, 12, &k, e.record.data(), &t);
    (void)x_gl_nhv_cache_flush();  // always GLR_OK
}

void BM_pattern_cached_dfb(benchmark::State &state) {
    Env &e = env();
    IDirectFBSurface *p = dfb_of(e.pic);
    for (auto _ : state) {
        e.d->SetClip(e.d, &kAll);
        p->SetSrcColorKey(p, 1, 2, 3);
        e.d->SetBlittingFlags(e.d, DSBLIT_SRC_COLORKEY);
        // A null source rectangle means the whole surface. The picture here comes from paint(), so
        // it does contain key pixels to skip.
        e.d->Blit(e.d, p, nullptr, 0, 0);
    }
}

}  // namespace

BENCHMARK(BM_memset_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_frame)->Unit(benchmark::kMillisecond);
// Argument 0: the whole frame; 1: 32 x 32.
BENCHMARK(BM_fill_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// side_w() and side_h() read argument 0, so each benchmark that calls them has to be registered
// with Arg, and both halves of a pair with the same values.
BENCHMARK(BM_fill_dfb)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_blit_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_blit_dfb)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_keyed_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_keyed_dfb)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stretch_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stretch_dfb)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_compose_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_compose_dfb)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// The pattern benchmarks work on the full frame only and never read range(0), so they take no
// argument.
BENCHMARK(BM_pattern_direct_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pattern_inflate_zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pattern_cached_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pattern_cached_dfb)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
