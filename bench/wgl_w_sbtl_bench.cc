// The subtitle widget's drawing, each beside its reference in one run:
//
// - a page of three regions (2-, 4- and 8-bit) of a 720 x 576 display
//   painted onto 1280 x 720 ARGB8888 by the rendering engine, against the
//   same conversions and stretch blits called bare, tile by tile onto the
//   same rectangles;
// - the conversion of one work tile (512 x 144) of an 8-bit region into
//   each canvas mode, against a plain loop through a table of the 256
//   pixels made from the same colour table (the peer), and against memcpy
//   of the bytes it writes (the bound no per-byte conversion reaches);
// - the exported bilinear ARGB4444 stretch, 480 x 40 -> 853 x 50 (a staging
//   block of 720 x 576 onto 1280 x 720), against pixman's bilinear scaling
//   of the same a4r4g4b4 image.
// bench-cpus: 1
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/wgl_bench_init.h"
#include "wgl/widgets/sbtl/wgl_sbtl.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl_sbtl.h"

namespace {

constexpr uint32_t kLw = 720, kLh = 576, kPw = 1280, kPh = 720;

// A region of the page: random pixels and an opaque colour table.
struct Region {
    WGL_SBTL_RGN_T t{};
    std::vector<uint8_t> px;
    std::vector<GL_COLOR_T> clut;
    Region(std::mt19937 &rng, uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t depth) {
        const uint32_t pitch = depth == 0 ? (w + 3) / 4 : depth == 1 ? (w + 1) / 2 : w;
        px.resize(static_cast<size_t>(pitch) * h);
        for (uint8_t &b : px) b = static_cast<uint8_t>(rng());
        clut.resize(depth == 0 ? 4 : depth == 1 ? 16 : 256);
        for (GL_COLOR_T &c : clut) c = tvmw::bench::argb(0xFF000000u | (rng() & 0xFFFFFFu));
        t.ui4_rgn_id = id;
        t.i4_x = x;
        t.i4_y = y;
        t.ui4_width = w;
        t.ui4_height = h;
        t.ui4_depth = depth;
        t.pui1_pixels = px.data();
        t.pt_clut = clut.data();
    }
};

bool sbtl_setup() {
    const WGL_SBTL_INIT_T t{0, GL_COLORMODE_ARGB8888, 0, 0};
    return x_wgl_sbtl_init(&t) == 0;
}

// The page on screen of an engine over a 1280 x 720 canvas, and the bare
// side's own work surface of the engine's size.
struct Page {
    std::mt19937 rng{46};
    std::vector<Region> regions;
    WGL_SBTL_RGNL_T list{};
    WGL_SBTL_RE_T re{};
    HANDLE_T h_surf = NULL_HANDLE, h_gc = NULL_HANDLE, h_work = NULL_HANDLE;

    Page() {
        HANDLE_T h_canvas = NULL_HANDLE;
        if (!tvmw::bench::wgl_start_with(sbtl_setup, &h_canvas)) std::abort();
        regions.reserve(3);
        regions.emplace_back(rng, 1, 200, 360, 320, 60, 2);  // 8-bit
        regions.emplace_back(rng, 2, 80, 430, 560, 44, 0);   // 2-bit
        regions.emplace_back(rng, 3, 80, 480, 560, 44, 1);   // 4-bit
        if (wgl_sbtl_rgnl_init(&list, FALSE, 0, kLw, kLh, kPw, kPh) != 0 ||
            wgl_sbtl_re_init(&re, WGL_SBTL_RE_OPT_SCALE, GL_COLORMODE_ARGB8888, &list, kLw, kLh, kPw, kPh) != 0)
            std::abort();
        for (Region &g : regions)
            if (wgl_sbtl_rgnl_append_region(&list, nullptr, 0, 0, &g.t) != 0) std::abort();
        if (wgl_sbtl_re_set_fg_rgnlst(&re, &list, 0, 1) != 0) std::abort();
        const GL_SURFACE_DESC_T d{kPw, kPh, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        const GL_SURFACE_DESC_T w{re.ui4_work_w, re.ui4_work_h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        if (x_gl_surface_create(&d, &h_surf) != GLR_OK ||
            x_gl_create_graphics(h_surf, nullptr, nullptr, &h_gc) != GLR_OK ||
            x_gl_surface_create(&w, &h_work) != GLR_OK)
            std::abort();
    }
};

Page &page() {
    static Page p;
    return p;
}

void BM_SbtlPage_ours(benchmark::State &state) {
    Page &p = page();
    const GL_RECT_T all{0, 0, static_cast<int32_t>(kPw), static_cast<int32_t>(kPh)};
    for (auto _ : state) benchmark::DoNotOptimize(wgl_sbtl_re_paint(&p.re, p.h_gc, &all));
    state.SetItemsProcessed(state.iterations() * 3);
}

// The reference: per region its conversion table, then the engine's tiles
// (a x b source pixels onto c x e canvas pixels), each locked, converted
// with the engine's own conversion, unlocked and stretched with the same
// call. What the paint adds is the walk: regions against the update
// rectangle, the source rectangle, the checks.
void BM_SbtlPage_bare(benchmark::State &state) {
    Page &p = page();
    const uint32_t a = p.re.ui4_work_w, b = p.re.ui4_work_h, c = p.re.ui4_scaled_work_w, f = p.re.ui4_scaled_work_h;
    for (auto _ : state) {
        for (const WGL_SBTL_RGN_NODE_T *n = p.list.pt_first; n != nullptr; n = n->pt_next) {
            tvmw::wgl::sbtl::build_table(&p.re, *n, GL_COLORMODE_ARGB8888);
            const GL_RECT_T &D = n->t_place;
            const int64_t W = n->t_rgn.ui4_width, H = n->t_rgn.ui4_height;
            for (int64_t sy = 0, dy = D.i4_top; H - sy > 0 && D.i4_bottom - dy > 0; sy += b, dy += f) {
                const auto sh = static_cast<uint32_t>(std::min<int64_t>(b, H - sy));
                const auto dh = static_cast<uint32_t>(std::min<int64_t>(f, D.i4_bottom - dy));
                for (int64_t sx = 0, dx = D.i4_left; W - sx > 0 && D.i4_right - dx > 0; sx += a, dx += c) {
                    const auto sw = static_cast<uint32_t>(std::min<int64_t>(a, W - sx));
                    const auto dw = static_cast<uint32_t>(std::min<int64_t>(c, D.i4_right - dx));
                    GL_LOCK_INFO_T li{};
                    if (x_gl_surface_lock(p.h_work, nullptr, 0, &li) != GLR_OK) std::abort();
                    tvmw::wgl::sbtl::convert_rows(
                        &p.re, *n, GL_COLORMODE_ARGB8888, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), sw, sh,
                        static_cast<uint8_t *>(li.at_subplane[0].pv_bits), li.at_subplane[0].ui4_pitch);
                    (void)x_gl_surface_unlock(p.h_work, nullptr);
                    benchmark::DoNotOptimize(x_gl_adv_stretch_blt(p.h_gc, p.h_work, static_cast<int32_t>(dx),
                                                                  static_cast<int32_t>(dy), dw, dh, 0, 0, sw, sh));
                }
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 3);
}

// One work tile of an 8-bit region converted by the engine's table.
constexpr uint32_t kTileW = 512, kTileH = 144;

struct Tile {
    std::vector<uint8_t> px, table, dst;
    std::vector<GL_COLOR_T> clut;
    WGL_SBTL_RGN_NODE_T node{};
    WGL_SBTL_RE_T re{};
    Tile() : px(kTileW * kTileH), table(WGL_SBTL_RE_TABLE_BYTES), dst(kTileW * kTileH * 4), clut(256) {
        std::mt19937 rng(46);
        for (uint8_t &b : px) b = static_cast<uint8_t>(rng());
        for (GL_COLOR_T &c : clut) c = tvmw::bench::argb(rng() | 0x01000000u);
        for (uint32_t i = 0; i < 256; ++i) node.aui1_idx_map[i] = static_cast<uint8_t>(16 + i % 64);
        node.t_rgn.ui4_width = kTileW;
        node.t_rgn.ui4_height = kTileH;
        node.t_rgn.ui4_depth = WGL_SBTL_DEPTH_8BIT;
        node.t_rgn.pui1_pixels = px.data();
        node.t_rgn.pt_clut = clut.data();
        node.ui4_pitch = kTileW;
        re.pui1_table = table.data();
    }
};

uint32_t bytes_of(GL_COLORMODE_T m) { return m == GL_COLORMODE_ARGB8888 ? 4 : m == GL_COLORMODE_ARGB4444 ? 2 : 1; }

void BM_SbtlConvert8_ours(benchmark::State &state) {
    static Tile t;
    const auto mode = static_cast<GL_COLORMODE_T>(state.range(0));
    const uint32_t pitch = kTileW * bytes_of(mode);
    for (auto _ : state) {
        tvmw::wgl::sbtl::build_table(&t.re, t.node, mode);
        tvmw::wgl::sbtl::convert_rows(&t.re, t.node, mode, 0, 0, kTileW, kTileH, t.dst.data(), pitch);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(pitch) * kTileH);
}

// The peer: the 256 output pixels made from the region's colours (or its
// palette indices), then one look-up a pixel, in a plain loop.
template <typename T>
void table_loop(const Tile &t, T (*pf_entry)(const Tile &, uint32_t), uint8_t *pui1_dst) {
    T table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = pf_entry(t, i);
    for (uint32_t y = 0; y < kTileH; ++y) {
        const uint8_t *src = t.px.data() + size_t(y) * kTileW;
        uint8_t *dst = pui1_dst + size_t(y) * kTileW * sizeof(T);
        for (uint32_t x = 0; x < kTileW; ++x) std::memcpy(dst + x * sizeof(T), &table[src[x]], sizeof(T));
    }
}

uint32_t entry_argb8888(const Tile &t, uint32_t i) {
    const GL_COLOR_T &c = t.clut[i];
    return c.a == 0 ? 0u : uint32_t(c.a) << 24 | uint32_t(c.u1.r) << 16 | uint32_t(c.u2.g) << 8 | c.u3.b;
}
uint16_t entry_argb4444(const Tile &t, uint32_t i) {
    const GL_COLOR_T &c = t.clut[i];
    return c.a == 0 ? 0
                    : static_cast<uint16_t>((c.a >> 4) << 12 | (c.u1.r >> 4) << 8 | (c.u2.g >> 4) << 4 | c.u3.b >> 4);
}
uint8_t entry_clut8(const Tile &t, uint32_t i) { return t.node.aui1_idx_map[i]; }

void BM_SbtlConvert8_table(benchmark::State &state) {
    static Tile t;
    const auto mode = static_cast<GL_COLORMODE_T>(state.range(0));
    for (auto _ : state) {
        if (mode == GL_COLORMODE_ARGB8888)
            table_loop(t, entry_argb8888, t.dst.data());
        else if (mode == GL_COLORMODE_ARGB4444)
            table_loop(t, entry_argb4444, t.dst.data());
        else
            table_loop(t, entry_clut8, t.dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kTileW * bytes_of(mode)) * kTileH);
}

// The bound: memcpy of the bytes the conversion writes.
void BM_SbtlConvert8_memcpy(benchmark::State &state) {
    static Tile t;
    static std::vector<uint8_t> src(kTileW * kTileH * 4, 0x5A);
    const auto mode = static_cast<GL_COLORMODE_T>(state.range(0));
    const size_t bytes = size_t(kTileW) * bytes_of(mode) * kTileH;
    for (auto _ : state) {
        std::memcpy(t.dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// A staging block of 720 x 576 stretched onto 1280 x 720.
constexpr uint32_t kSw = 480, kSh = 40, kDw = 853, kDh = 50;
constexpr uint32_t kDpitch = (kDw * 2 + 3) & ~3u;  // pixman's rows are whole words

// Kept in 32-bit words, as pixman wants its pixels aligned.
struct Stretch {
    std::vector<uint32_t> src_words, dst_words;
    uint16_t *src, *dst;
    Stretch() : src_words(kSw * kSh / 2), dst_words(kDpitch / 4 * kDh) {
        std::mt19937 rng(46);
        for (uint32_t &v : src_words) v = rng();
        src = reinterpret_cast<uint16_t *>(src_words.data());
        dst = reinterpret_cast<uint16_t *>(dst_words.data());
    }
};

Stretch &stretch() {
    static Stretch s;
    return s;
}

void BM_SbtlBilinear4444_ours(benchmark::State &state) {
    Stretch &s = stretch();
    const uint32_t step_x = (kSw << 16) / kDw, step_y = (kSh << 16) / kDh;
    for (auto _ : state) {
        benchmark::DoNotOptimize(wgl_sbtl_re_stretch_blt_sw_bilinear_argb4444(s.dst, kDpitch, kDw, kDh, s.src, kSw * 2,
                                                                              kSw, kSh, step_x, step_y));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kDw * kDh);
}

// The reference: pixman's bilinear filter over the same a4r4g4b4 pixels,
// the edge pixels padded outwards.
void BM_SbtlBilinear4444_pixman(benchmark::State &state) {
    Stretch &s = stretch();
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a4r4g4b4, kSw, kSh, s.src_words.data(), kSw * 2);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a4r4g4b4, kDw, kDh, s.dst_words.data(), kDpitch);
    if (src == nullptr || dst == nullptr) std::abort();
    pixman_transform_t tr;
    pixman_transform_init_scale(&tr, pixman_double_to_fixed(double(kSw) / kDw),
                                pixman_double_to_fixed(double(kSh) / kDh));
    pixman_image_set_transform(src, &tr);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kDw, kDh);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kDw * kDh);
}

}  // namespace

BENCHMARK(BM_SbtlPage_ours);
BENCHMARK(BM_SbtlPage_bare);
BENCHMARK(BM_SbtlConvert8_ours)->Arg(GL_COLORMODE_ARGB8888)->Arg(GL_COLORMODE_ARGB4444)->Arg(GL_COLORMODE_ARGB_CLUT8);
BENCHMARK(BM_SbtlConvert8_table)->Arg(GL_COLORMODE_ARGB8888)->Arg(GL_COLORMODE_ARGB4444)->Arg(GL_COLORMODE_ARGB_CLUT8);
BENCHMARK(BM_SbtlConvert8_memcpy)->Arg(GL_COLORMODE_ARGB8888)->Arg(GL_COLORMODE_ARGB4444)->Arg(GL_COLORMODE_ARGB_CLUT8);
BENCHMARK(BM_SbtlBilinear4444_ours);
BENCHMARK(BM_SbtlBilinear4444_pixman);

BENCHMARK_MAIN();
