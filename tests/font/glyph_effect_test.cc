// Glyph bitmap effects against a per-pixel model written from their plain
// definitions, their edge cases, refused allocations, and the slot
// operations on glyphs FreeType renders from DejaVu Sans.
#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "font/glyph_effect.h"

namespace {

// A memory manager that can be told to refuse from the n-th allocation on.
long g_left = -1;
// The state is in g_left: below 0 it refuses nothing, at 0 it refuses each request, above 0 it
// counts down first. Refuse(2) would let two requests pass and answer null to the third.
void *t_alloc(FT_Memory, long n) {
    if (g_left == 0) return nullptr;
    if (g_left > 0) --g_left;
    return std::malloc(static_cast<size_t>(n));
}
void t_free(FT_Memory, void *p) { std::free(p); }
// Reallocation does not look at g_left, so a refusal set by Refuse reaches only requests made
// through t_alloc.
void *t_realloc(FT_Memory, long, long n, void *p) { return std::realloc(p, static_cast<size_t>(n)); }
FT_MemoryRec_ g_mem_rec{nullptr, t_alloc, t_free, t_realloc};
FT_Memory const kMem = &g_mem_rec;
// Holds the refusal for one scope. The destructor puts g_left back to -1 even when a failed
// assertion leaves the scope early; otherwise the refusal would leak into the tests that run after
// it.
struct Refuse {
    explicit Refuse(long n) { g_left = n; }
    ~Refuse() { g_left = -1; }
};

// A plane as values: grey levels, or 0/1 for monochrome.
struct Img {
    int w = 0, h = 0;
    std::vector<int> v;
    Img() = default;
    Img(int w_, int h_) : w(w_), h(h_), v(static_cast<size_t>(std::max(w_ * h_, 0)), 0) {}
    // A read outside the plane gives 0, so the models can look past the edges without clipping.
    // ref() has no such check: its callers must stay inside the plane.
    int at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : v[static_cast<size_t>(y * w + x)]; }
    int &ref(int x, int y) { return v[static_cast<size_t>(y * w + x)]; }
    bool operator==(const Img &o) const { return w == o.w && h == o.h && v == o.v; }
};

int bits_of(int mode) {
    return mode == FT_PIXEL_MODE_MONO ? 1 : mode == FT_PIXEL_MODE_GRAY2 ? 2 : mode == FT_PIXEL_MODE_GRAY4 ? 4 : 8;
}

// Unpacks one plane into one int per pixel, which lets the same comparison serve each pixel mode
// and leaves row padding out of it.
Img read_plane(const FE_BITMAP_T &b, int plane) {
    const int w = static_cast<int>(b.width), h = static_cast<int>(b.rows), bits = bits_of(b.pixel_mode);
    Img m(w, h);
    // Planes lie one after the other in a single buffer, each rows * |pitch| bytes long: with 2
    // rows of pitch 5, plane 1 starts at byte 10.
    const uint8_t *p = b.buffer + static_cast<size_t>(plane) * h * std::abs(b.pitch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel sits in the highest bits of its byte. In GRAY2, x = 5 gives bit
            // 10: byte 1, shifted right by 8 - 2 - 2 = 4, then masked with 3.
            const int bit = x * bits;
            m.ref(x, y) = (p[y * b.pitch + bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        }
    return m;
}

// A glyph in FreeType's layout for the mode: monochrome rows padded to two
// bytes as FreeType pads them, packed grey rows as tight as they go.
struct Glyph {
    FE_BITMAP_T bm{};
    Glyph(int mode, int w, int h, uint32_t seed) {
        const int bits = bits_of(mode);
        // A monochrome row of 17 pixels takes (17 + 15) / 16 * 2 = 4 bytes; a GRAY2 row of 5
        // pixels takes (10 + 7) / 8 = 2.
        const int pitch = mode == FT_PIXEL_MODE_MONO ? (w + 15) / 16 * 2 : (w * bits + 7) / 8;
        bm.rows = static_cast<unsigned>(h);
        bm.width = static_cast<unsigned>(w);
        bm.pitch = pitch;
        bm.pixel_mode = static_cast<unsigned char>(mode);
        bm.num_grays = static_cast<unsigned short>(mode == FT_PIXEL_MODE_MONO ? 2 : 1 << bits);
        bm.num_planes = 1;
        // Zeroed memory is required, since the loop below ORs pixels into shared bytes. The
        // minimum of one byte avoids a request for zero bytes.
        bm.buffer = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(std::max(pitch * h, 1)), 1));
        const int maxv = (1 << bits) - 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A fixed generator in wrapping 32-bit arithmetic: the same mode, size and seed
                // give the same glyph on each run, so a failure can be repeated from the mode and
                // width it prints.
                seed = seed * 1103515245u + 12345u;
                // Blobs with full, partial and empty pixels.
                int v = ((seed >> 16) % 4 == 0)
                            ? 0
                            : ((seed >> 12) % 3 == 0 ? static_cast<int>((seed >> 4) % (maxv + 1)) : maxv);
                const int bit = x * bits;
                bm.buffer[y * pitch + bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
            }
    }
    // Frees the glyph's own buffer. The tests run effects on a fe_bitmap_copy of bm, never on bm
    // itself, because the copy is released separately with fe_bitmap_done.
    ~Glyph() { std::free(bm.buffer); }
    Glyph(const Glyph &) = delete;
    Glyph &operator=(const Glyph &) = delete;
};

int grays_of(int mode) {
    return mode == FT_PIXEL_MODE_MONO ? 2 : mode == FT_PIXEL_MODE_GRAY2 ? 4 : mode == FT_PIXEL_MODE_GRAY4 ? 16 : 256;
}
// Dims an effect pixel d where the glyph pixel g covers it, in ng levels. With ng = 256, d = 255:
// g = 128 leaves 255 * 128 / 256 = 127, and g = 255 leaves 255 / 256 = 0. Where g is 0, d passes
// unchanged.
int cutv(int d, int g, int ng) { return d != 0 && g != 0 ? d * (ng - g) / ng : d; }

// The models: plane 1 and plane 2 (empty for one plane) after each effect.
struct Result {
    // A default Img has width 0, and the tests read p2.w == 0 as "this effect makes no second
    // plane".
    Img p1, p2;
};

// The glyph placed at (ox, oy) of a plane grown by (gw, gh).
Img placed(const Img &s, int gw, int gh, int ox, int oy) {
    // The offsets must not exceed the growth (ox <= gw, oy <= gh), since the writes below go
    // through the unchecked ref().
    Img p(s.w + gw, s.h + gh);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) p.ref(x + ox, y + oy) = s.at(x, y);
    return p;
}

// Spreads each pixel over a square of 2w + 1 pixels a side, then removes the glyph from it: a
// monochrome pixel under the glyph is cleared, a grey one is dimmed by cutv. The hollow shape is
// the single plane of the result.
Result model_outline(const Img &s, bool mono, int ng, int w) {
    if (mono) w = std::min(w, 8);
    Img o(s.w + 2 * w, s.h + 2 * w);
    for (int y = 0; y < o.h; ++y)
        for (int x = 0; x < o.w; ++x) {
            int v = 0;
            // The values are joined with OR, not with a maximum: neighbours 1 and 2 give 3. Taking
            // the larger one would differ from the expected bitmaps on partly covered pixels.
            for (int j = 0; j <= 2 * w; ++j)
                for (int i = 0; i <= 2 * w; ++i) v |= s.at(x - i, y - j);
            const int g = s.at(x - w, y - w);
            o.ref(x, y) = mono ? (g ? 0 : v) : cutv(v, g, ng);
        }
    return {o, Img()};
}

// Keeps the glyph in plane 1, moved in by w on each side, and puts the border around it in plane
// 2. The border's shape depends on the mode: a cross in monochrome, a full square in grey.
Result model_uniform(const Img &s, bool mono, int ng, int w) {
    if (mono) w = std::min(w, 8);
    const int e = 2 * w;
    Img p1 = placed(s, e, e, w, w), p2(s.w + e, s.h + e);
    for (int y = 0; y < p2.h; ++y)
        for (int x = 0; x < p2.w; ++x) {
            int v = 0;
            if (mono) {
                // Only pixels in the same row or column count here, up to w away, so corners stay
                // empty. The pixel itself is not in v: a lit pixel with a lit neighbour gives 1 ^
                // 1 = 0, while a lone one gives 0 ^ 1 and stays lit in plane 2.
                for (int j = 1; j <= w; ++j) v |= p1.at(x - j, y) | p1.at(x + j, y) | p1.at(x, y - j) | p1.at(x, y + j);
                p2.ref(x, y) = v ^ p1.at(x, y);
            } else {
                for (int j = 0; j <= e; ++j)
                    for (int i = 0; i <= e; ++i) v |= s.at(x - i, y - j);
                p2.ref(x, y) = cutv(v, p1.at(x, y), ng);
            }
        }
    return {p1, p2};
}

// Draws a trail from each glyph pixel towards (a, b) into plane 2, then takes the glyph out of it.
// For negative a and b the glyph moves right and down by A and B, which makes room for a trail
// that runs up and left. Only a positive a is limited to 8 in monochrome.
Result model_raised(const Img &s, bool mono, int ng, int a, int b) {
    if (mono && a > 8) a = 8;
    const int A = std::abs(a), B = std::abs(b), ox = a > 0 ? 0 : A, oy = b > 0 ? 0 : B;
    Img p1 = placed(s, A, B, ox, oy), p2(s.w + A, s.h + B);
    auto put = [&](int x, int y, int v) {
        if (x >= 0 && y >= 0 && x < p2.w && y < p2.h) p2.ref(x, y) |= v;
    };
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int v = s.at(x, y);
            if (v == 0) continue;
            const int gx = x + ox, gy = y + oy;
            // With (3, 1), step 1 has num = 1 and falls between rows 0 and 1, and step 3 has num =
            // 3 and lands exactly on row 1. With (-3, -1) the steps start at the far end: k = 1
            // gives column -3, row 0 - 1 = -1, exact; k = 2 and 3 give columns -2 and -1, between
            // rows -1 and 0.
            for (int k = 1; k <= A; ++k) {
                // Along the line to (a, b): k columns over, k*b/a rows down.
                const int dx = a > 0 ? k : k - 1 - A, num = a > 0 ? k * b : (k - 1) * B;
                const int q = num / A - (a > 0 ? 0 : B);
                const bool exact = num % A == 0;
                // Monochrome has no partial levels, so a step between two rows lights just the
                // upper one instead of sharing itself over both.
                if (mono) {
                    put(gx + dx, gy + q, v);
                } else if (exact) {
                    put(gx + dx, gy + q, v);
                } else {
                    // A step between two rows goes to both at three quarters strength: 255 becomes
                    // 765 >> 2 = 191. Overlapping trails are ORed by put, so 191 over 255 stays
                    // 255.
                    put(gx + dx, gy + q, (3 * v) >> 2);
                    put(gx + dx, gy + q + 1, (3 * v) >> 2);
                }
            }
        }
    // The glyph can be taken out only after each trail is drawn, since a later trail may still add
    // bits to a pixel already passed. In monochrome the XOR also lights plane 2 at glyph pixels
    // that no trail reaches.
    for (int y = 0; y < p2.h; ++y)
        for (int x = 0; x < p2.w; ++x)
            p2.ref(x, y) = mono ? p2.at(x, y) ^ p1.at(x, y) : cutv(p2.at(x, y), p1.at(x, y), ng);
    return {p1, p2};
}

// Plane 2 is the glyph moved by (dx, dy), less what the glyph itself covers. The glyph moves only
// away from a negative offset: for (-4, 1) it sits at (4, 0) and its shadow starts at (0, 1). As
// in the raised model, only a positive dx is limited to 8.
Result model_shadow(const Img &s, bool mono, int ng, int dx, int dy) {
    if (mono && dx > 8) dx = 8;
    const int X = std::abs(dx), Y = std::abs(dy), ox = dx > 0 ? 0 : X, oy = dy > 0 ? 0 : Y;
    Img p1 = placed(s, X, Y, ox, oy), p2(s.w + X, s.h + Y);
    for (int y = 0; y < p2.h; ++y)
        for (int x = 0; x < p2.w; ++x) {
            const int sx = x - dx, sy = y - dy;  // the pixel that casts onto (x, y)
            if (mono) {
                // Rows whose source row lies outside the plane stay empty: with dy = 1, row 0 of
                // plane 2 is blank even under a lit glyph. Columns have no such test: there at()
                // gives 0, and the XOR copies the glyph pixel.
                if (sy >= 0 && sy < p1.h) p2.ref(x, y) = p1.at(sx, sy) ^ p1.at(x, y);
            } else {
                const int sv = p1.at(sx, sy), t = p1.at(x, y);
                if (sv != 0 && sx >= 0 && sx < p1.w && sy >= 0 && sy < p1.h && t != ng)
                    p2.ref(x, y) = sv * (ng - t) / ng;
            }
        }
    return {p1, p2};
}

// Averages a box of 2r by 2r pixels, adds the pixel's own value, and sorts each result into one
// plane: plane 1 where the glyph has a value, plane 2 elsewhere. A pixel is therefore never set in
// both planes by the blur itself.
Result model_blur(const Img &s, int r) {
    const int W = s.w + 2 * r, H = s.h + 2 * r;
    Img work(W, H), p1(W, H), p2(W, H);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) work.ref(x + r, y + r) = s.at(x, y);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            long sum = 0, count = 0;
            // The box runs from -r to r - 1, so it leans up and left. Pixels outside the plane are
            // left out of the count as well as the sum, so at (0, 0) with r = 1 the divisor is 1,
            // not 4.
            for (int y = Y - r; y <= Y + r - 1; ++y)
                for (int x = X - r; x <= X + r - 1; ++x)
                    if (x >= 0 && y >= 0 && x < W && y < H) {
                        sum += work.at(x, y);
                        ++count;
                    }
            // A lone pixel of 255 with r = 1 gives 255 / 4 = 63 at its lower right neighbour,
            // which is kept in plane 2. At the pixel itself 63 + 255 is capped at 255. The lower
            // bound of 1 on the divisor matters only for an empty box, as r = 0 would give.
            int v = static_cast<int>(sum / std::max(count, 1L)) + work.at(X, Y);
            if (v >= 255) v = 255;
            if (v <= 30) v = 0;
            (work.at(X, Y) != 0 ? p1 : p2).ref(X, Y) = v;
        }
    return {p1, p2};
}

// The glyph as grey values (GRAY2 and GRAY4 widened, as the effects do).
Img values(const FE_BITMAP_T &b) { return read_plane(b, 0); }

// Pairs the call under test with the model that predicts it; each row must give both the same
// parameters. The model receives the unpacked source, whether it is monochrome, and its number of
// levels.
struct EffectCase {
    const char *name;
    std::function<FT_Error(FE_BITMAP_T *)> run;
    std::function<Result(const Img &, bool, int)> model;
    bool grey_only;
};

// The order matters: kPairs names these rows by index, from outline1 = 0 to blur3 = 9. A row
// inserted before the end would silently change which effects are paired, so new rows belong last.
const EffectCase kEffects[] = {
    {"outline1", [](FE_BITMAP_T *b) { return fe_bitmap_outline(kMem, b, 1); },
     [](const Img &s, bool m, int ng) { return model_outline(s, m, ng, 1); }, false},
    {"outline3", [](FE_BITMAP_T *b) { return fe_bitmap_outline(kMem, b, 3); },
     [](const Img &s, bool m, int ng) { return model_outline(s, m, ng, 3); }, false},
    {"uniform1", [](FE_BITMAP_T *b) { return fe_bitmap_uniform(kMem, b, 1); },
     [](const Img &s, bool m, int ng) { return model_uniform(s, m, ng, 1); }, false},
    {"uniform2", [](FE_BITMAP_T *b) { return fe_bitmap_uniform(kMem, b, 2); },
     [](const Img &s, bool m, int ng) { return model_uniform(s, m, ng, 2); }, false},
    {"raised", [](FE_BITMAP_T *b) { return fe_bitmap_raised(kMem, b, 3, 1); },
     [](const Img &s, bool m, int ng) { return model_raised(s, m, ng, 3, 1); }, false},
    {"depressed", [](FE_BITMAP_T *b) { return fe_bitmap_raised(kMem, b, -3, -1); },
     [](const Img &s, bool m, int ng) { return model_raised(s, m, ng, -3, -1); }, false},
    {"shadow_right", [](FE_BITMAP_T *b) { return fe_bitmap_shadow(kMem, b, 4, 1); },
     [](const Img &s, bool m, int ng) { return model_shadow(s, m, ng, 4, 1); }, false},
    {"shadow_left", [](FE_BITMAP_T *b) { return fe_bitmap_shadow(kMem, b, -4, 1); },
     [](const Img &s, bool m, int ng) { return model_shadow(s, m, ng, -4, 1); }, false},
    {"blur1", [](FE_BITMAP_T *b) { return fe_bitmap_blurred(kMem, b, 1); },
     [](const Img &s, bool, int) { return model_blur(s, 1); }, true},
    {"blur3", [](FE_BITMAP_T *b) { return fe_bitmap_blurred(kMem, b, 3); },
     [](const Img &s, bool, int) { return model_blur(s, 3); }, true},
};

class Effects : public ::testing::TestWithParam<EffectCase> {};

// Every pixel mode FreeType renders, widths 1 to 40, against the model.
TEST_P(Effects, MatchTheModelForEveryModeAndWidth) {
    const EffectCase &c = GetParam();
    for (int mode : {FT_PIXEL_MODE_MONO, FT_PIXEL_MODE_GRAY2, FT_PIXEL_MODE_GRAY4, FT_PIXEL_MODE_GRAY}) {
        for (int w = 1; w <= 40; ++w) {
            // Varies the height between 1 and 13 along with the width: width 1 gives 1 + 7 = 8
            // rows, width 2 gives 1 + 14 % 13 = 2.
            const int h = 1 + (w * 7) % 13;
            Glyph g(mode, w, h, static_cast<uint32_t>(w * 31 + mode));
            const Img src = values(g.bm);
            FE_BITMAP_T bm{};
            // The effect must work on a copy with its own buffer: bm is released through kMem
            // below, and g frees the source buffer when it goes out of scope.
            ASSERT_EQ(fe_bitmap_copy(kMem, &g.bm, &bm), 0);
            const FT_Error e = c.run(&bm);
            // The blur takes only 8-bit grey. For the other modes it must answer 0x12 and leave a
            // one-plane record that the caller still has to release.
            if (c.grey_only && mode != FT_PIXEL_MODE_GRAY) {
                EXPECT_EQ(e, 0x12);
                EXPECT_EQ(bm.num_planes, 1);
                EXPECT_EQ(fe_bitmap_done(kMem, &bm), 0);
                continue;
            }
            ASSERT_EQ(e, 0) << c.name << " mode " << mode << " width " << w;
            const bool mono = mode == FT_PIXEL_MODE_MONO;
            // The model counts in the levels of the source mode although grey results come out as
            // 8-bit pixels. The values are widened, not rescaled: a full GRAY2 pixel stays 3 and
            // does not become 255.
            const Result want = c.model(src, mono, grays_of(mode));
            EXPECT_EQ(bm.pixel_mode, mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY);
            ASSERT_TRUE(read_plane(bm, 0) == want.p1) << c.name << " mode " << mode << " width " << w;
            if (want.p2.w != 0) {
                ASSERT_EQ(bm.num_planes, 2);
                ASSERT_TRUE(read_plane(bm, 1) == want.p2) << c.name << " mode " << mode << " width " << w;
            } else {
                EXPECT_EQ(bm.num_planes, 1);
            }
            EXPECT_EQ(fe_bitmap_done(kMem, &bm), 0);
        }
    }
}

// A refused allocation answers 0x40 and leaves the record as it was.
TEST_P(Effects, RefusedAllocationLeavesTheRecord) {
    const EffectCase &c = GetParam();
    Glyph g(FT_PIXEL_MODE_GRAY, 9, 7, 5);
    FE_BITMAP_T bm{};
    ASSERT_EQ(fe_bitmap_copy(kMem, &g.bm, &bm), 0);
    // This copies the record, not the pixels: before.buffer is the same pointer as bm.buffer,
    // there to be compared and not to be released.
    const FE_BITMAP_T before = bm;
    {
        // Refuses from the very first request. The block ends the refusal before the checks and
        // the release that follow.
        Refuse r(0);
        EXPECT_EQ(c.run(&bm), 0x40);
    }
    EXPECT_EQ(bm.buffer, before.buffer);
    EXPECT_EQ(bm.width, before.width);
    EXPECT_EQ(bm.rows, before.rows);
    EXPECT_EQ(bm.num_planes, 1);
    // 63 is the whole plane: 9 bytes a row, unpadded in 8-bit grey, times 7 rows. The same pointer
    // alone would not show that the pixels were left as they were.
    EXPECT_EQ(std::memcmp(bm.buffer, g.bm.buffer, 63), 0);
    EXPECT_EQ(fe_bitmap_done(kMem, &bm), 0);
}

TEST_P(Effects, NullAndEmptyBitmaps) {
    const EffectCase &c = GetParam();
    EXPECT_EQ(c.run(nullptr), 6);
    FE_BITMAP_T none{};
    none.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(c.run(&none), 6);
    // An empty glyph with a buffer only grows by the margins.
    FE_BITMAP_T empty{};
    empty.pixel_mode = FT_PIXEL_MODE_GRAY;
    empty.num_grays = 256;
    empty.num_planes = 1;
    // Comes from malloc because the record is released through kMem, whose t_free calls std::free.
    empty.buffer = static_cast<unsigned char *>(std::malloc(1));
    ASSERT_EQ(c.run(&empty), 0);
    EXPECT_GT(empty.width + empty.rows, 0u);
    EXPECT_EQ(fe_bitmap_done(kMem, &empty), 0);
}
INSTANTIATE_TEST_SUITE_P(All, Effects, ::testing::ValuesIn(kEffects),
                         [](const auto &i) { return std::string(i.param.name); });

// Two effects in a row: the second's plane 2 holds its own effect OR the
// first's, moved with the glyph to where the second placed it (in monochrome
// too, where that move is a part of a byte).
struct PairCase {
    const char *name;
    size_t first, second;  // rows of kEffects
    int ox, oy;            // where the second effect puts the glyph
};
const PairCase kPairs[] = {
    {"shadow_right_then_depressed", 6, 5, 3, 1}, {"shadow_left_then_raised", 7, 4, 0, 0},
    {"raised_then_shadow_left", 4, 7, 4, 0},     {"depressed_then_uniform", 5, 2, 1, 1},
    {"uniform_then_shadow_left", 2, 7, 4, 0},    {"shadow_right_then_blur", 6, 8, 1, 1},
};

class EffectPairs : public ::testing::TestWithParam<PairCase> {};

// Predicts the second effect from plane 1 of the first, then ORs in the first's plane 2, shifted
// with the glyph. The shift uses the second effect's placement alone, because the first effect's
// two planes already line up with each other.
TEST_P(EffectPairs, KeepTheFirstEffectAlignedWithTheGlyph) {
    const PairCase &c = GetParam();
    const EffectCase &e1 = kEffects[c.first], &e2 = kEffects[c.second];
    for (int mode : {FT_PIXEL_MODE_MONO, FT_PIXEL_MODE_GRAY2, FT_PIXEL_MODE_GRAY4, FT_PIXEL_MODE_GRAY}) {
        for (int w = 1; w <= 20; ++w) {
            const bool mono = mode == FT_PIXEL_MODE_MONO;
            Glyph g(mode, w, 1 + (w * 5) % 9, static_cast<uint32_t>(w * 17 + mode));
            FE_BITMAP_T bm{};
            ASSERT_EQ(fe_bitmap_copy(kMem, &g.bm, &bm), 0);
            ASSERT_EQ(e1.run(&bm), 0);
            const Result r1 = e1.model(values(g.bm), mono, grays_of(mode));
            // Only monochrome is refused here. GRAY2 and GRAY4 glyphs, which a blur refuses when
            // fresh, have become 8-bit grey in the first effect, so the second one accepts them.
            if (e2.grey_only && mono) {
                EXPECT_EQ(e2.run(&bm), 0x12);
                EXPECT_EQ(fe_bitmap_done(kMem, &bm), 0);
                continue;
            }
            ASSERT_EQ(e2.run(&bm), 0) << c.name << " mode " << mode << " width " << w;
            Result want = e2.model(r1.p1, mono, grays_of(mode));
            // Grows the first plane 2 to the size of the second, so that the loop below can OR
            // them index by index. For a 10-pixel glyph, shadow_right then depressed goes from 14
            // to 17 columns, a growth of 3 with the old plane placed at column 3.
            const Img moved = placed(r1.p2, want.p2.w - r1.p2.w, want.p2.h - r1.p2.h, c.ox, c.oy);
            for (size_t i = 0; i < want.p2.v.size(); ++i) want.p2.v[i] |= moved.v[i];
            ASSERT_TRUE(read_plane(bm, 0) == want.p1) << c.name << " mode " << mode << " width " << w;
            ASSERT_TRUE(read_plane(bm, 1) == want.p2) << c.name << " mode " << mode << " width " << w;
            EXPECT_EQ(fe_bitmap_done(kMem, &bm), 0);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(All, EffectPairs, ::testing::ValuesIn(kPairs),
                         [](const auto &i) { return std::string(i.param.name); });

// Builds an unpadded 8-bit bitmap with the listed (x, y) pixels set to v. The caller owns the
// buffer and releases it with fe_bitmap_done through kMem, which matches the calloc here.
FE_BITMAP_T grey(int w, int h, std::initializer_list<std::pair<int, int>> on, int v = 255) {
    FE_BITMAP_T b{};
    b.width = static_cast<unsigned>(w);
    b.rows = static_cast<unsigned>(h);
    b.pitch = w;
    b.pixel_mode = FT_PIXEL_MODE_GRAY;
    b.num_grays = 256;
    b.num_planes = 1;
    b.buffer = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(w * h), 1));
    for (auto [x, y] : on) b.buffer[y * w + x] = static_cast<unsigned char>(v);
    return b;
}

TEST(EffectCases, OutlineOfASolidSquareIsHollow) {
    FE_BITMAP_T b = grey(3, 3, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}});
    ASSERT_EQ(fe_bitmap_outline(kMem, &b, 1), 0);
    ASSERT_EQ(b.width, 5u);
    ASSERT_EQ(b.rows, 5u);
    EXPECT_EQ(b.num_planes, 1);
    const Img p = read_plane(b, 0);
    // The inner 3 x 3 pixels are where the glyph was: 255 * (256 - 255) / 256 rounds down to 0.
    // The added frame has no glyph over it and keeps 255.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(p.at(x, y), x >= 1 && x <= 3 && y >= 1 && y <= 3 ? 0 : 255) << x << "," << y;
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
}

TEST(EffectCases, UniformOfOnePixel) {
    FE_BITMAP_T b = grey(1, 1, {{0, 0}});
    ASSERT_EQ(fe_bitmap_uniform(kMem, &b, 1), 0);
    const Img p1 = read_plane(b, 0), p2 = read_plane(b, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(p2.at(x, y), x == 1 && y == 1 ? 0 : 255);
            EXPECT_EQ(p1.at(x, y), x == 1 && y == 1 ? 255 : 0);
        }
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
}

TEST(EffectCases, RaisedOfOnePixel) {
    FE_BITMAP_T b = grey(1, 1, {{0, 0}});
    ASSERT_EQ(fe_bitmap_raised(kMem, &b, 3, 1), 0);
    EXPECT_EQ(b.width, 4u);
    EXPECT_EQ(b.rows, 2u);
    const Img p2 = read_plane(b, 1);
    EXPECT_EQ(p2.at(3, 1), 255);
    // Steps 1 and 2 of the trail fall between the two rows, so both rows get 191 in columns 1 and
    // 2. The last step lands on row 1 exactly and keeps 255.
    for (auto [x, y] : {std::pair{1, 0}, {1, 1}, {2, 0}, {2, 1}}) EXPECT_EQ(p2.at(x, y), 191);
    EXPECT_EQ(p2.at(0, 0), 0);
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
}

TEST(EffectCases, RaisedWithMixedSignsIsRefused) {
    FE_BITMAP_T b = grey(2, 2, {{0, 0}});
    for (auto [a, c] : {std::pair{3, -1}, {-3, 1}}) {
        // The offsets must not have opposite signs. The refusal has to come before the record
        // changes, since the second round of the loop uses the same bitmap.
        EXPECT_EQ(fe_bitmap_raised(kMem, &b, a, c), 6);
        EXPECT_EQ(b.width, 2u);
        EXPECT_EQ(b.num_planes, 1);
    }
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
}

TEST(EffectCases, LeftShadowSitsLeftAndDown) {
    FE_BITMAP_T b = grey(1, 1, {{0, 0}});
    ASSERT_EQ(fe_bitmap_shadow(kMem, &b, -4, 1), 0);
    const Img p1 = read_plane(b, 0), p2 = read_plane(b, 1);
    EXPECT_EQ(p1.at(4, 0), 255);
    EXPECT_EQ(p2.at(0, 1), 255);
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
}

TEST(EffectCases, BlurOfRadiusOneDropsFaintPixels) {
    FE_BITMAP_T b = grey(1, 1, {{0, 0}}, 100);
    ASSERT_EQ(fe_bitmap_blurred(kMem, &b, 1), 0);
    const Img p1 = read_plane(b, 0), p2 = read_plane(b, 1);
    EXPECT_EQ(p1.at(1, 1), 25 + 100);  // the 2 x 2 box up and left, plus the glyph
    EXPECT_EQ(p2.at(2, 2), 0);         // 100 / 4 = 25: below 31
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
}

TEST(EffectCases, TwoEffectsKeepBothAligned) {
    Glyph g(FT_PIXEL_MODE_GRAY, 6, 5, 9);
    FE_BITMAP_T b{};
    ASSERT_EQ(fe_bitmap_copy(kMem, &g.bm, &b), 0);
    ASSERT_EQ(fe_bitmap_shadow(kMem, &b, 4, 1), 0);
    const Img shadow = read_plane(b, 1);
    ASSERT_EQ(fe_bitmap_raised(kMem, &b, 3, 1), 0);
    // The check that follows asks only that no bit of the shadow is lost. The second effect may
    // add bits of its own, so the two planes need not be equal.
    const Img both = read_plane(b, 1);
    // Raised grows right and down: the glyph and the shadow stay where they were.
    for (int y = 0; y < shadow.h; ++y)
        for (int x = 0; x < shadow.w; ++x) EXPECT_EQ(both.at(x, y) & shadow.at(x, y), shadow.at(x, y)) << x << "," << y;
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
}

TEST(EffectCases, CopyOfTwoPlanesCopiesBoth) {
    FE_BITMAP_T b = grey(3, 2, {{1, 1}});
    ASSERT_EQ(fe_bitmap_shadow(kMem, &b, 4, 1), 0);
    FE_BITMAP_T c{};
    ASSERT_EQ(fe_bitmap_copy(kMem, &b, &c), 0);
    EXPECT_EQ(c.num_planes, 2);
    // One comparison spans both planes because the second follows the first directly. The shadow
    // makes each plane 7 x 3 pixels here, from 3 + 4 columns and 2 + 1 rows.
    EXPECT_EQ(std::memcmp(c.buffer, b.buffer, 2 * b.rows * static_cast<size_t>(b.pitch)), 0);
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
    EXPECT_EQ(fe_bitmap_done(kMem, &c), 0);
}

// FreeType pads monochrome rows; converted GRAY2 rows can be wider than the
// grown pitch. Neither may spill past the grown buffer (the sanitizer build
// sees it).
TEST(EffectCases, PaddedAndAlignedRowsStayInside) {
    Glyph mono(FT_PIXEL_MODE_MONO, 1, 30, 3);
    ASSERT_EQ(mono.bm.pitch, 2);
    FE_BITMAP_T a{};
    ASSERT_EQ(fe_bitmap_copy(kMem, &mono.bm, &a), 0);
    ASSERT_EQ(fe_bitmap_shadow(kMem, &a, -4, 1), 0);
    // The source row takes 2 bytes, but the grown row of 1 + 4 = 5 pixels fits in 1. Copying whole
    // source rows would run past the last of the 31 grown rows.
    EXPECT_EQ(a.pitch, 1);
    EXPECT_EQ(fe_bitmap_done(kMem, &a), 0);
    Glyph g2(FT_PIXEL_MODE_GRAY2, 100, 20, 4);
    FE_BITMAP_T b{};
    ASSERT_EQ(fe_bitmap_copy(kMem, &g2.bm, &b), 0);
    ASSERT_EQ(fe_bitmap_raised(kMem, &b, 1, 0), 0);
    EXPECT_EQ(b.pitch, 101);
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
}

TEST(EffectCases, MemoryManagerAndArguments) {
    FE_BITMAP_T b = grey(2, 2, {{0, 0}});
    EXPECT_EQ(fe_bitmap_outline(nullptr, &b, 1), 0x21);
    EXPECT_EQ(fe_bitmap_done(nullptr, &b), 0x21);
    EXPECT_EQ(fe_bitmap_done(kMem, nullptr), 6);
    // A zero width or offset is a success that changes nothing, not an error: the bitmap is still
    // 2 pixels wide afterwards.
    EXPECT_EQ(fe_bitmap_outline(kMem, &b, 0), 0);
    EXPECT_EQ(fe_bitmap_shadow(kMem, &b, 0, 0), 0);
    EXPECT_EQ(b.width, 2u);
    b.pixel_mode = 7;
    EXPECT_EQ(fe_bitmap_uniform(kMem, &b, 1), 0x12);
    b.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(fe_bitmap_done(kMem, &b), 0);
    EXPECT_EQ(b.num_planes, 1);
    // The release also clears the pointer, so the record does not keep the address of freed
    // memory.
    EXPECT_EQ(b.buffer, nullptr);
}

// Slot operations on glyphs FreeType renders.
class Slots : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&lib_), 0);
        ASSERT_EQ(FT_New_Face(lib_, FONT_DEJAVU, 0, &face_), 0);
        ASSERT_EQ(FT_Set_Pixel_Sizes(face_, 0, 24), 0);
    }
    void TearDown() override {
        // The face goes first: FT_Done_FreeType destroys the faces its library still holds, and
        // releasing this one afterwards would touch freed memory.
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    // The slot belongs to the face and is overwritten by its next load, so a test must copy
    // whatever it wants to compare later.
    FT_GlyphSlot load(bool mono = false) {
        EXPECT_EQ(FT_Load_Char(face_, 'g', FT_LOAD_RENDER | (mono ? FT_LOAD_MONOCHROME : 0)), 0);
        return face_->glyph;
    }
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

struct SlotCase {
    const char *name;
    void (*run)(FT_GlyphSlot, FE_SLOT_EFFECT_T *);
    // Expected changes to the slot: dw for the width and horizontal advances, dh for the height,
    // the vertical advance and the Y bearings. dvbx is minus half of dw in integer division, so 3
    // gives -1. grow_w counts bitmap columns; the blur's 256 is its 4 columns in FreeType's 1/64
    // pixel units.
    long dw, dh, dvbx, dtop;
    int grow_w;
};
const SlotCase kSlotCases[] = {
    {"outline", [](FT_GlyphSlot s, FE_SLOT_EFFECT_T *e) { fe_glyphslot_custom_outline(s, e, 1); }, 2, 2, -1, 0, 2},
    {"uniform", [](FT_GlyphSlot s, FE_SLOT_EFFECT_T *e) { fe_glyphslot_custom_uniform(s, e, 1); }, 2, 2, -1, 0, 2},
    {"blurred2", [](FT_GlyphSlot s, FE_SLOT_EFFECT_T *e) { fe_glyphslot_blurred(s, e, 2); }, 256, 256, -128, 2, 4},
    {"raised", fe_glyphslot_raised, 3, 1, -1, 0, 3},
    {"depressed", fe_glyphslot_depressed, 3, 1, -1, 0, 3},
    {"shadow_right", fe_glyphslot_shadow_right, 4, 1, -2, 0, 4},
    {"shadow_left", fe_glyphslot_shadow_left, 4, 1, -2, 0, 4},
};

class SlotEffects : public Slots, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotEffects, MetricsGrowAndFreeTypesBufferStays) {
    const SlotCase &c = GetParam();
    FT_GlyphSlot s = load();
    // Taken before the effect runs, because the effect changes the slot's metrics in place. The
    // pixels are drawn into eff.t_bitmap instead, and the slot's own buffer must still match this
    // copy.
    const std::vector<uint8_t> bits(s->bitmap.buffer, s->bitmap.buffer + s->bitmap.rows * s->bitmap.pitch);
    const FT_Glyph_Metrics m = s->metrics;
    const FT_Vector adv = s->advance;
    const FT_Int top = s->bitmap_top, left = s->bitmap_left;
    const unsigned w = s->bitmap.width;
    FE_SLOT_EFFECT_T eff{};
    c.run(s, &eff);
    EXPECT_EQ(eff.b_used, 1);
    EXPECT_EQ(eff.t_bitmap.width, w + static_cast<unsigned>(c.grow_w));
    EXPECT_TRUE(std::equal(bits.begin(), bits.end(), s->bitmap.buffer));
    EXPECT_EQ(s->metrics.width, m.width + c.dw);
    EXPECT_EQ(s->metrics.horiAdvance, m.horiAdvance + c.dw);
    EXPECT_EQ(s->advance.x, adv.x + c.dw);
    EXPECT_EQ(s->metrics.height, m.height + c.dh);
    EXPECT_EQ(s->metrics.horiBearingY, m.horiBearingY + c.dh);
    EXPECT_EQ(s->metrics.vertBearingY, m.vertBearingY + c.dh);
    EXPECT_EQ(s->metrics.vertAdvance, m.vertAdvance + c.dh);
    // Laid out horizontally (no vertical advance), the glyph keeps none.
    EXPECT_EQ(s->advance.y, adv.y == 0 ? 0 : adv.y + c.dh);
    EXPECT_EQ(s->metrics.vertBearingX, m.vertBearingX + c.dvbx);
    EXPECT_EQ(s->bitmap_top, top + c.dtop);
    EXPECT_EQ(s->bitmap_left, left);
    // Must run while the face is alive, since it needs the face's memory manager, and TearDown
    // releases the face.
    fe_slot_effect_clear(face_->memory, &eff);
}
INSTANTIATE_TEST_SUITE_P(All, SlotEffects, ::testing::ValuesIn(kSlotCases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(Slots, OutlineSlotIsLeftAlone) {
    // Loads without FT_LOAD_RENDER, so the slot holds an outline and no bitmap. The slot effects
    // return no result code, so b_used and the unchanged advance are what show that they did
    // nothing.
    ASSERT_EQ(FT_Load_Char(face_, 'g', FT_LOAD_NO_BITMAP), 0);
    FT_GlyphSlot s = face_->glyph;
    ASSERT_EQ(s->format, FT_GLYPH_FORMAT_OUTLINE);
    const FT_Vector adv = s->advance;
    FE_SLOT_EFFECT_T eff{};
    fe_glyphslot_shadow_right(s, &eff);
    fe_glyphslot_custom_outline(s, &eff, 1);
    EXPECT_EQ(eff.b_used, 0);
    EXPECT_EQ(s->advance.x, adv.x);
}

TEST_F(Slots, BlurOnMonochromeChangesNothing) {
    FT_GlyphSlot s = load(true);
    const FT_Vector adv = s->advance;
    FE_SLOT_EFFECT_T eff{};
    fe_glyphslot_blurred(s, &eff, 2);
    EXPECT_EQ(s->advance.x, adv.x);
    // eff began zeroed, so a count of 1 shows that its bitmap was filled in although the blur
    // added no second plane. It therefore still has to be cleared.
    EXPECT_EQ(eff.t_bitmap.num_planes, 1);
    fe_slot_effect_clear(face_->memory, &eff);
}

TEST_F(Slots, WidthIncreasesAreConstants) {
    // These answer without reading the slot, so null is accepted. The numbers equal grow_w in
    // kSlotCases, and the two must change together.
    EXPECT_EQ(fe_glyphslot_shadow_right_width_inc(nullptr), 4);
    EXPECT_EQ(fe_glyphslot_shadow_left_width_inc(nullptr), 4);
    EXPECT_EQ(fe_glyphslot_raised_width_inc(nullptr), 3);
    EXPECT_EQ(fe_glyphslot_depressed_width_inc(nullptr), 3);
    EXPECT_EQ(fe_glyphslot_uniform_width_inc(nullptr), 2);
    EXPECT_EQ(fe_glyphslot_outline_width_inc(nullptr), 2);
}

}  // namespace
