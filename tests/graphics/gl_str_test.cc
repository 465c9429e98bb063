// The glyph blender against a model of its rule table, and the direct and
// segmented string renderers on made-up glyphs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gl_str_env.h"
#include "graphics/gl_str_seg.h"
#include "x_gl_draw.h"

namespace tvmw::test {
namespace {

// Checks text drawing at two levels. The blender tests call gl_sw_blend_glyph on plain memory and
// compare each pixel of the surface with model_pixel, a second and deliberately simple
// implementation. The renderer tests go through the x_gl_surface_draw calls: they set glyphs,
// style, kerning or a failure flag in the shared g_fake, draw with g_font on a fresh surface, then
// read back the pixels and the list of glyph codes in g_fake.loaded. Because g_fake is shared, a
// test sets its fields before the draw that depends on them and clears loaded before counting
// again. The environment is registered during static initialisation, and gtest owns it from then
// on.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new StrEnv);

// ---- The blender, pixel by pixel against the rule table -------------------

// The value the table gives one pixel, or false when it keeps its old one.
// Written from the table, with the mixing of glyph and effect in doubles.
bool model_pixel(GL_COLORMODE_T m, bool mono, uint32_t g, uint32_t e, const GL_COLOR_T &fg, const GL_COLOR_T *bg,
                 const GL_COLOR_T *eff, uint32_t amode, uint32_t *out) {
    // Channels are cut down by dropping low bits, not by rounding. Colour 250, 130, 10 becomes 31,
    // 32, 1, which packs to 0xFC01.
    auto c565 = [](const GL_COLOR_T &c) { return uint32_t((c.u1.r >> 3) << 11 | (c.u2.g >> 2) << 5 | c.u3.b >> 3); };
    auto c555 = [](const GL_COLOR_T &c) { return uint32_t((c.u1.r >> 3) << 10 | (c.u2.g >> 3) << 5 | c.u3.b >> 3); };
    // Takes loose channels instead of a colour because the alpha often comes from a sample or is
    // forced to 255, not read from the colour.
    auto c444 = [](uint32_t a, uint32_t r, uint32_t gg, uint32_t b) {
        return (a >> 4) << 12 | (r >> 4) << 8 | (gg >> 4) << 4 | b >> 4;
    };
    auto c888 = [](uint32_t a, uint32_t r, uint32_t gg, uint32_t b) { return a << 24 | r << 16 | gg << 8 | b; };
    const bool clut8 = m == GL_COLORMODE_ARGB_CLUT8 || m == GL_COLORMODE_YUV_CLUT8;
    // In these two modes one-bit glyphs follow the grey rules below. The caller supplies samples
    // of 0 or 255, so both sides of the 128 threshold are still reached.
    if (mono && (m == GL_COLORMODE_ARGB1555 || m == GL_COLORMODE_AYUV8888)) mono = false;  // read as 0 / 255
    if (mono) {
        if (g) {
            if (clut8) return *out = fg.u3.index, true;
            if (m == GL_COLORMODE_RGB565) return *out = c565(fg), true;
            if (m == GL_COLORMODE_ARGB4444) return *out = c444(255, fg.u1.r, fg.u2.g, fg.u3.b), true;
            if (m == GL_COLORMODE_ARGB8888) return *out = c888(255, fg.u1.r, fg.u2.g, fg.u3.b), true;
            return false;
        }
        // An effect sample outside the glyph shape blocks the background even when no effect
        // colour can be written. Only the palette modes store the effect; RGB565, ARGB4444 and
        // ARGB8888 keep the old pixel here.
        if (e) {
            if (clut8 && eff) return *out = eff->u3.index, true;
            return false;
        }
        if (!bg) return false;
        if (clut8) return *out = bg->u3.index, true;
        if (m == GL_COLORMODE_RGB565) return *out = c565(*bg), true;
        if (m == GL_COLORMODE_ARGB4444) return *out = c444(255, bg->u1.r, bg->u2.g, bg->u3.b), true;
        if (m == GL_COLORMODE_ARGB8888) return *out = c888(255, bg->u1.r, bg->u2.g, bg->u3.b), true;
        return false;
    }
    // These modes have no room for partial coverage, so the grey sample is a yes or no decision
    // and the effect colour is never written.
    if (clut8 || m == GL_COLORMODE_RGB565 || m == GL_COLORMODE_ARGB1555) {
        auto pack = [&](const GL_COLOR_T &c, bool b_bg) -> uint32_t {
            if (clut8) return c.u3.index;
            if (m == GL_COLORMODE_RGB565) return c565(c);
            // Text always sets the top alpha bit, whereas a background sets it only for a non-zero
            // alpha. The background 20, 40, 60 with alpha 0 used by the Blend test therefore packs
            // to 0x08A7, with the bit clear.
            return ((b_bg ? c.a != 0 : true) ? 0x8000u : 0u) | c555(c);
        };
        // Samples from 1 to 127 count as background, even where the effect plane is set: glyph 127
        // with effect 200 gives the background colour. Only a glyph sample of exactly 0 lets the
        // effect sample hold the old pixel.
        if (g >= 128) return *out = pack(fg, false), true;
        if (g == 0 && e != 0) return false;
        if (!bg) return false;
        return *out = pack(*bg, true), true;
    }
    // Modes outside the table are never written, so the expected result is an untouched surface.
    if (m != GL_COLORMODE_ARGB4444 && m != GL_COLORMODE_ARGB8888 && m != GL_COLORMODE_AYUV8888) return false;
    auto pk = [&](uint32_t a, uint32_t r, uint32_t gg, uint32_t b) {
        return m == GL_COLORMODE_ARGB4444 ? c444(a, r, gg, b) : c888(a, r, gg, b);
    };
    if (g) {
        // Alpha mode 0 takes the text colour's own alpha for every covered pixel, so even a sample
        // of 1 gets full text alpha. Any other mode uses the sample itself as alpha.
        const uint32_t a = amode == 0 ? fg.a : g;
        if (e == 0 || !eff) return *out = pk(a, fg.u1.r, fg.u2.g, fg.u3.b), true;
        // Weighted mean of text and effect, rounded down. The divisor cannot be zero because e is
        // non-zero on this path, even if the text alpha is 0. With a and e both 255, channels 250
        // and 5 give 127.5, hence 127.
        auto mix = [&](uint8_t f, uint8_t x) {
            return uint32_t(std::floor((double(f) * a + double(x) * e) / (a + e)));
        };
        // The two alphas are joined by a bitwise OR, not added or maximised: 1 and 128 give 129,
        // while 200 and 127 give 255.
        return *out = pk(a | e, mix(fg.u1.r, eff->u1.r), mix(fg.u2.g, eff->u2.g), mix(fg.u3.b, eff->u3.b)), true;
    }
    // Where only the effect covers the pixel, its sample is the alpha in every alpha mode; the
    // effect colour's own alpha is not used.
    if (e && eff) return *out = pk(e, eff->u1.r, eff->u2.g, eff->u3.b), true;
    if (!bg) return false;
    // The background is stored with its own alpha, so a background of alpha 0 still overwrites the
    // pixel.
    return *out = pk(bg->a, bg->u1.r, bg->u2.g, bg->u3.b), true;
}

// One colour mode under test. The byte count is both the step between pixels and the number of
// bytes compared, so it has to match the size of the values model_pixel returns for that mode.
struct BlendCase {
    const char *name;
    GL_COLORMODE_T mode;
    uint32_t bytes;
};

// For the last two entries model_pixel answers false on every path, so they check that the blender
// leaves the surface alone in modes it has no rule for.
const BlendCase kBlendCases[] = {
    {"ARGB_CLUT8", GL_COLORMODE_ARGB_CLUT8, 1},
    {"YUV_CLUT8", GL_COLORMODE_YUV_CLUT8, 1},
    {"RGB565", GL_COLORMODE_RGB565, 2},
    {"ARGB1555", GL_COLORMODE_ARGB1555, 2},
    {"ARGB4444", GL_COLORMODE_ARGB4444, 2},
    {"ARGB8888", GL_COLORMODE_ARGB8888, 4},
    {"AYUV8888", GL_COLORMODE_AYUV8888, 4},
    {"ARGB_CLUT4", GL_COLORMODE_ARGB_CLUT4, 1},
    {"UYVY", GL_COLORMODE_UYVY, 2},
};

class Blend : public ::testing::TestWithParam<BlendCase> {};

// Runs both pixel formats, one and two planes, and all eight mixes of background, effect and alpha
// mode for each colour mode. Every surface pixel is checked, so a write outside the box fails as
// surely as a wrong colour inside it.
TEST_P(Blend, EveryPixelAsTheRuleTableSays) {
    const BlendCase &bc = GetParam();
    // A fixed seed keeps the glyph bits the same from run to run, so a reported failure can be
    // reproduced.
    std::mt19937 rng(7);
    const GL_COLOR_T fg = rgba(250, 130, 10, 200), bg = rgba(20, 40, 60, 0), eff = rgba(5, 200, 90, 77);
    // The values sit on the edges of the rules: 0, 1, both sides of the 128 threshold and 255. The
    // ends are listed twice, so each is drawn about a quarter of the time.
    const uint8_t kLevels[] = {0, 0, 1, 127, 128, 200, 255, 255};
    for (int mono = 0; mono < 2; ++mono)
        for (int planes = 1; planes <= 2; ++planes)
            for (int variant = 0; variant < 8; ++variant) {
                // Bit 0 turns on the background, bit 1 the effect and bit 2 alpha mode 2. Variant
                // 5, for example, is a background without effect in alpha mode 2.
                const bool b_bg = variant & 1, b_eff = variant & 2;
                const uint32_t amode = (variant & 4) ? 2 : 0;
                // An 11 x 5 glyph whose buffer ends exactly at its last plane.
                FE_GLYPH_T g{};
                // Eleven one-bit columns need two bytes per row; grey samples take one byte each.
                // The unused low five bits of a mono row hold random values too.
                g.i4_width = 11, g.i4_rows = 5, g.i4_pixel_mode = mono ? 1 : 2, g.i4_pitch = mono ? 2 : 11;
                g.ui1_num_planes = uint8_t(planes);
                std::vector<uint8_t> buf(size_t(g.i4_pitch) * g.i4_rows * planes);
                for (uint8_t &b : buf) b = mono ? uint8_t(rng()) : kLevels[rng() % 8];
                g.pui1_buffer = buf.data();
                // The pitch is sized for the widest mode, four bytes per pixel, and serves every
                // mode unchanged. Narrower modes therefore get rows with spare bytes at the end.
                const int32_t W = 14, H = 8, pitch = W * 4;
                // The filler makes both stray writes and missing ones visible, as an untouched
                // pixel must still read 0xA5 in each byte.
                std::vector<uint8_t> dst(size_t(pitch) * H, 0xA5);
                const GL_RECT_T box = {2, 1, 12, 5};  // glyph pixels (1, 0)..(10, 3)
                tvmw::gl::gl_sw_blend_glyph(dst.data(), box, pitch, bc.mode, g, 1, 0, &fg, b_bg ? &bg : nullptr,
                                            b_eff ? &eff : nullptr, amode);
                for (int32_t y = 0; y < H; ++y)
                    for (int32_t x = 0; x < W; ++x) {
                        // Both values start at zero, so the bytes above the pixel size compare
                        // equal. Copying into the low bytes matches the packed values from the
                        // model on a little-endian host.
                        uint32_t got = 0, want = 0;
                        std::memcpy(&got, &dst[size_t(y) * pitch + x * bc.bytes], bc.bytes);
                        std::memcpy(&want, std::vector<uint8_t>(4, 0xA5).data(), bc.bytes);
                        if (x >= box.i4_left && x < box.i4_right && y >= box.i4_top && y < box.i4_bottom) {
                            // Undoes the placement: the blender was told to start at glyph column
                            // 1, row 0, so surface pixel (2, 1) takes glyph sample (1, 0).
                            const int32_t sx = 1 + x - box.i4_left, sy = y - box.i4_top;
                            auto sample = [&](int plane) -> uint32_t {
                                // The effect plane follows the glyph plane directly, pitch times
                                // rows bytes further on. For the grey glyph that is 55 bytes.
                                const uint8_t *p = buf.data() + size_t(plane) * g.i4_pitch * g.i4_rows;
                                // The leftmost pixel is the highest bit of a byte. Column 9 is in
                                // byte 1 under mask 0x40.
                                if (mono) return (p[sy * g.i4_pitch + sx / 8] & (0x80 >> (sx % 8))) ? 255 : 0;
                                return p[sy * g.i4_pitch + sx];
                            };
                            // The second plane counts only when an effect colour was passed.
                            // Without one its samples read as 0, so the background is expected to
                            // fill those pixels as well.
                            const uint32_t gs = sample(0), es = (planes == 2 && b_eff) ? sample(1) : 0;
                            uint32_t v;
                            if (model_pixel(bc.mode, mono, gs, es, fg, b_bg ? &bg : nullptr,
                                            (planes == 2 && b_eff) ? &eff : nullptr, amode, &v))
                                want = v;
                        }
                        ASSERT_EQ(got, want) << "mono " << mono << " planes " << planes << " variant " << variant
                                             << " at " << x << "," << y;
                    }
            }
}

// The suffix becomes part of the gtest name, so the names in the table use only letters, digits
// and underscores and must stay unique.
INSTANTIATE_TEST_SUITE_P(Modes, Blend, ::testing::ValuesIn(kBlendCases),
                         [](const ::testing::TestParamInfo<BlendCase> &i) { return std::string(i.param.name); });

// Plain grey text in ARGB8888 (no background, no effect) is blended four
// pixels at a time: every box width and source column, rows of blank fours,
// fours with one sample covered, every alpha mode, the box's first rows
// clipped off, glyph rows padded with covered samples past the width, and
// surface rows whose pitch is not a multiple of 16 bytes, pixel by pixel.
TEST(BlendGreyRows, EveryWidthAndStartAsTheRuleTableSays) {
    const GL_COLOR_T fg = rgba(250, 130, 10, 200);
    // Three bytes of padding per row make a pitch of 26, so a blender that confuses width and
    // pitch reads the wrong row.
    constexpr int32_t kGw = 23, kRows = 4, kGPitch = kGw + 3;
    // Row 0 blank, row 1 one covered sample in each four, rows 2-3 mixed;
    // the padding past the width is covered and must never show.
    std::vector<uint8_t> bits(size_t(kGPitch) * kRows, 0xFF);
    for (int32_t x = 0; x < kGw; ++x) {
        bits[x] = 0;
        // Columns 2, 6, 10 and so on get 42, 46, 50: distinct values, so a sample taken from the
        // wrong column shows up. The varying start column moves the covered sample through all
        // four positions of a group.
        bits[kGPitch + x] = uint8_t(x % 4 == 2 ? 40 + x : 0);
        bits[2 * kGPitch + x] = uint8_t(x % 3 == 0 ? 0 : 255 - x);
        bits[3 * kGPitch + x] = uint8_t(x % 2 == 0 ? 1 : 128);
    }
    FE_GLYPH_T g{};
    g.i4_width = kGw, g.i4_rows = kRows, g.i4_pixel_mode = 2, g.i4_pitch = kGPitch, g.ui1_num_planes = 1;
    g.pui1_buffer = bits.data();
    // The model treats alpha modes 1 and 2 alike, as both use the sample as alpha; only mode 0
    // uses the 200 from the text colour.
    for (uint32_t amode : {0u, 1u, 2u})
        for (int32_t src_y = 0; src_y < 2; ++src_y)
            for (int32_t extra = 0; extra < 3; ++extra)
                for (int32_t src_x = 0; src_x < 4; ++src_x)
                    for (int32_t w = 1; w <= kGw - src_x; ++w) {
                        // One surface column lies to the left of the box and at least two to its
                        // right, to catch writes past either edge. With width 1 the pitch runs
                        // through 16, 20 and 24 bytes as extra goes from 0 to 2.
                        const int32_t W = w + 3, pitch = (W + extra) * 4, rows = kRows - src_y;
                        std::vector<uint32_t> dst(size_t(W + extra) * rows, 0xA5A5A5A5u);
                        const GL_RECT_T box = {1, 0, 1 + w, rows};
                        tvmw::gl::gl_sw_blend_glyph(dst.data(), box, pitch, GL_COLORMODE_ARGB8888, g, src_x, src_y, &fg,
                                                    nullptr, nullptr, amode);
                        for (int32_t y = 0; y < rows; ++y)
                            for (int32_t x = 0; x < W + extra; ++x) {
                                // With neither background nor effect, a sample of 0 keeps the
                                // filler. The blank first row must therefore come out unchanged.
                                uint32_t want = 0xA5A5A5A5u, v = 0;
                                if (x >= box.i4_left && x < box.i4_right &&
                                    model_pixel(GL_COLORMODE_ARGB8888, false,
                                                bits[size_t(y + src_y) * kGPitch + src_x + x - 1], 0, fg, nullptr,
                                                nullptr, amode, &v))
                                    want = v;
                                ASSERT_EQ(dst[size_t(y) * (W + extra) + x], want)
                                    << "alpha mode " << amode << " first row " << src_y << " pitch " << pitch
                                    << " source column " << src_x << " width " << w << " at " << x << "," << y;
                            }
                    }
}

// Fixed results worked out by hand, so the blender is also tied to numbers that do not come from
// model_pixel.
TEST(BlendSample, CoverageAndMeanOfTheTableExamples) {
    // Coverage 128 with white text: alpha 128 (alpha mode 2), 255 with mode 0.
    uint8_t cov = 128;
    FE_GLYPH_T g{};
    g.i4_width = 1, g.i4_rows = 1, g.i4_pitch = 1, g.i4_pixel_mode = 2, g.ui1_num_planes = 1, g.pui1_buffer = &cov;
    const GL_COLOR_T white = rgba(255, 255, 255, 255);
    uint32_t px = 0;
    const GL_RECT_T one = {0, 0, 1, 1};
    tvmw::gl::gl_sw_blend_glyph(&px, one, 4, GL_COLORMODE_ARGB8888, g, 0, 0, &white, nullptr, nullptr, 2);
    EXPECT_EQ(px, 0x80FFFFFFu);
    // Draws over the previous result without clearing it. The pixel is replaced, not mixed with
    // what was there, so the old alpha of 128 leaves no trace.
    tvmw::gl::gl_sw_blend_glyph(&px, one, 4, GL_COLORMODE_ARGB8888, g, 0, 0, &white, nullptr, nullptr, 0);
    EXPECT_EQ(px, 0xFFFFFFFFu);
    // Glyph 255 over shadow 255: alpha 255 and the mean of the two colours.
    uint8_t two[2] = {255, 255};
    g.pui1_buffer = two, g.ui1_num_planes = 2;
    const GL_COLOR_T red = rgba(200, 0, 0, 255), blue = rgba(0, 0, 100, 255);
    // The glyph sample comes first in the buffer, then the effect sample. Red is (200 * 255 + 0) /
    // 510 = 100, or 0x64, and blue is (100 * 255) / 510 = 50, or 0x32.
    tvmw::gl::gl_sw_blend_glyph(&px, one, 4, GL_COLORMODE_ARGB8888, g, 0, 0, &red, nullptr, &blue, 2);
    EXPECT_EQ(px, 0xFF640032u);
}

// ---- Direct rendering --------------------------------------------------------

class Direct : public FakeTest {};

// Each table row spoils one argument and leaves the others valid, so the returned code can be
// pinned to that argument. The surface handle doubles as a live handle of the wrong type.
TEST_F(Direct, ArgumentErrors) {
    HANDLE_T hs = surface(64, 32, GL_COLORMODE_ARGB8888);
    const UTF16_T s[] = {'a', 'b', 0};
    // Passed with length 3 although it holds one element: the string call has to stop at the
    // terminator before trusting the length.
    const UTF16_T empty[] = {0};
    const GL_COLOR_T c = rgba(255, 255, 255, 255);
    struct {
        const char *what;
        const UTF16_T *str;
        uint16_t len;
        HANDLE_T font;
        const GL_COLOR_T *fg;
        int32_t want;
    } const kCases[] = {
        {"null colour", s, 2, g_font, nullptr, GLR_INV_ARG}, {"null string", nullptr, 2, g_font, &c, GLR_INV_ARG},
        {"length 0", s, 0, g_font, &c, GLR_INV_ARG},         {"empty string", empty, 3, g_font, &c, GLR_INV_ARG},
        {"not a font", s, 2, hs, &c, GLR_INV_HANDLE},        {"no handle", s, 2, NULL_HANDLE, &c, GLR_INV_HANDLE},
    };
    for (const auto &k : kCases)
        EXPECT_EQ(x_gl_surface_draw_ustring(hs, 0, 0, k.str, k.len, k.font, k.fg, nullptr, nullptr), k.want) << k.what;
    // The same lone zero that counts as an empty string above is an ordinary character to the
    // uchars call, hence success.
    EXPECT_EQ(x_gl_surface_draw_uchars(hs, 0, 0, empty, 1, g_font, &c, nullptr, nullptr), GLR_OK);
    // Set only after the other calls, since it makes the font metrics fail for every draw that
    // follows.
    g_fake.fail_metrics = true;
    EXPECT_EQ(x_gl_surface_draw_ustring(hs, 0, 0, s, 2, g_font, &c, nullptr, nullptr), GLR_COMPRESS_ERROR);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

TEST_F(Direct, NulEndsUstringButNotUchars) {
    // Wide enough for five advances of 10, so clipping cannot lower the number of loaded glyphs.
    HANDLE_T hs = surface(100, 32, GL_COLORMODE_ARGB8888);
    const UTF16_T s[] = {'a', 'b', 0, 'd', 'e'};
    const GL_COLOR_T c = rgba(255, 255, 255, 255);
    EXPECT_EQ(x_gl_surface_draw_ustring(hs, 0, 0, s, 5, g_font, &c, nullptr, nullptr), GLR_OK);
    EXPECT_EQ(g_fake.loaded.size(), 2u);
    g_fake.loaded.clear();
    EXPECT_EQ(x_gl_surface_draw_uchars(hs, 0, 0, s, 5, g_font, &c, nullptr, nullptr), GLR_OK);
    EXPECT_EQ(g_fake.loaded.size(), 5u);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// Follows one string through pen position, clipping, the reported area and the underline. Pixels
// are tested on both sides of each edge, so an offset of one in either direction fails.
TEST_F(Direct, PlacementClipAndDrawnArea) {
    // Glyph 8 x 10 at left 1, top 12; height 20, descender -4: first row at
    // y + 20 - 4 - 1 - 12 = y + 3. Advance 10.
    HANDLE_T hs = surface(40, 30, GL_COLORMODE_ARGB8888);
    fill_surface(hs, rgba(0, 0, 0, 0));
    const GL_RECT_T clip = {0, 0, 25, 30};
    HANDLE_T hc = NULL_HANDLE;
    ASSERT_EQ(x_gl_clipper_create(1, &clip, &hc), GLR_OK);
    ASSERT_EQ(x_gl_surface_set_clipper(hs, hc), GLR_OK);
    const UTF16_T s[] = {'a', 'b', 'c', 'd'};
    const GL_COLOR_T c = rgba(10, 20, 30, 255);
    GL_RECT_T drawn;
    ASSERT_EQ(x_gl_surface_draw_uchars(hs, 2, 4, s, 4, g_font, &c, nullptr, &drawn), GLR_OK);
    // 'd' (cell 32..42) lies outside the clip: not loaded, 'c' is clipped.
    EXPECT_EQ(g_fake.loaded, (std::vector<uint32_t>{'a', 'b', 'c'}));
    // Left is 2 + 1 and top 4 + 3. The right edge is the clip's 25, because 'c' would cover
    // columns 23 to 30, and the bottom is 7 + 10; right and bottom are exclusive.
    EXPECT_EQ(drawn, (GL_RECT_T{3, 7, 25, 17}));
    const std::vector<uint32_t> px = pixels32(hs);
    EXPECT_EQ(px[7 * 40 + 3], 0xFF0A141Eu);
    EXPECT_EQ(px[7 * 40 + 2], 0u);
    EXPECT_EQ(px[6 * 40 + 3], 0u);
    EXPECT_EQ(px[16 * 40 + 24], 0xFF0A141Eu);
    EXPECT_EQ(px[16 * 40 + 25], 0u);
    // Everything clipped: an empty area and no underline bar.
    g_fake.style = FE_STYLE_UNDERLINE;
    fill_surface(hs, rgba(0, 0, 0, 0));
    // At pen 30 the glyph would start at column 31, beyond the clip's right edge of 25. The old
    // contents of drawn must be replaced by zeros.
    ASSERT_EQ(x_gl_surface_draw_uchars(hs, 30, 4, s, 1, g_font, &c, nullptr, &drawn), GLR_OK);
    EXPECT_EQ(drawn, (GL_RECT_T{0, 0, 0, 0}));
    for (uint32_t v : pixels32(hs)) ASSERT_EQ(v, 0u);
    // With a glyph drawn, the bar spans the drawn columns at y + 20 - 4 - 2.
    ASSERT_EQ(x_gl_surface_draw_uchars(hs, 2, 4, s, 1, g_font, &c, nullptr, &drawn), GLR_OK);
    const std::vector<uint32_t> ul = pixels32(hs);
    // Row 18 is below the glyph, whose last row is 16, so ink here can only be the bar. It covers
    // the glyph's columns 3 to 10, not the whole advance from 2 to 11.
    EXPECT_EQ(ul[18 * 40 + 3], 0xFF0A141Eu);
    EXPECT_EQ(ul[18 * 40 + 10], 0xFF0A141Eu);
    EXPECT_EQ(ul[18 * 40 + 11], 0u);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(hc), GLR_OK);
}

TEST_F(Direct, PaletteBackgroundOnlyInsideGlyphBoxes) {
    HANDLE_T hs = surface(40, 30, GL_COLORMODE_ARGB_CLUT8);
    GL_COLOR_T zero{};
    fill_surface(hs, zero);
    FakeGlyph g = solid(4, 4, 0, 12, 10, true);
    // 0x60 is binary 01100000, leaving columns 0 and 3 of the four as holes for the background to
    // fill.
    g.buf.assign(g.buf.size(), 0x60);  // columns 1 and 2 set
    g_fake.glyphs['a'] = g;
    const UTF16_T s[] = {'a', 'a'};
    GL_COLOR_T fg{}, bg{};
    fg.u3.index = 5, bg.u3.index = 9;
    ASSERT_EQ(x_gl_surface_draw_uchars(hs, 0, 0, s, 2, g_font, &fg, &bg, nullptr), GLR_OK);
    const std::vector<uint32_t> px = pixels_any(hs);
    // The glyph is 4 wide and the advance 10, so columns 4 to 9 belong to no glyph box and keep
    // index 0. Row 3 is the first glyph row: 20 - 4 - 1 - 12.
    const uint32_t row3[] = {9, 5, 5, 9, 0, 0, 0, 0, 0, 0, 9, 5, 5, 9, 0};
    for (int x = 0; x < 15; ++x) EXPECT_EQ(px[3 * 40 + x], row3[x]) << x;
    EXPECT_EQ(px[2 * 40 + 0], 0u);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// ---- Segmented rendering -----------------------------------------------------

class Segmented : public FakeTest {
protected:
    // ARGB8888 draw of a string through _ex with blend mode 2 onto a cleared
    // surface, answering the pixels.
    std::vector<uint32_t> draw(const std::vector<UTF16_T> &s, const UTF16_T *skip = nullptr, uint16_t skip_n = 0,
                               uint8_t fixed = 0, uint16_t cell = 0, uint16_t skip_adv = 0) {
        // The surface lives only for this call; its pixels are copied out before it is freed. It
        // is cleared to zero, which lets ink() treat any non-zero value as text.
        HANDLE_T hs = surface(W, H, GL_COLORMODE_ARGB8888);
        fill_surface(hs, rgba(0, 0, 0, 0));
        const GL_COLOR_T c = rgba(255, 255, 255, 255);
        EXPECT_EQ(x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s.data(), uint16_t(s.size()), skip, skip_n, g_font, &c,
                                               nullptr, nullptr, fixed, cell, skip_adv, 0, 0, GL_STR_BLEND_AUTO),
                  GLR_OK);
        std::vector<uint32_t> px = pixels32(hs);
        EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
        return px;
    }
    // The columns of row 10 that hold ink.
    static std::vector<int> ink(const std::vector<uint32_t> &px) {
        // The standard glyph fills rows 4 to 13 when drawn at y 0, so row 10 cuts through it and
        // the result shows horizontal placement alone.
        std::vector<int> v;
        for (int x = 0; x < W; ++x)
            if (px[10 * W + x] != 0) v.push_back(x);
        return v;
    }
    // Half-open range: span(1, 9) holds 1 to 8, the columns of an 8-wide glyph at left 1.
    static std::vector<int> span(int from, int to) {
        std::vector<int> v;
        for (int x = from; x < to; ++x) v.push_back(x);
        return v;
    }
    static constexpr int W = 80, H = 30;
};

// Checks how each kind of character moves the pen, by reading the inked columns after the draw.
TEST_F(Segmented, RunsTabsSkipsAndCells) {
    // Glyphs 8 wide at left 1, advance 10: 'A' covers 1..8.
    const std::vector<int> ab = [] {
        std::vector<int> v = span(1, 9), w = span(11, 19);
        v.insert(v.end(), w.begin(), w.end());
        return v;
    }();
    EXPECT_EQ(ink(draw({'A', 'B'})), ab);
    EXPECT_EQ(ink(draw({'A', 0x0009, 'B'})), ab) << "a TAB takes no width";
    const UTF16_T skip[] = {'|'};
    // 'A' moves the pen to 10 and the skip character adds 7, so 'B' starts at 17 and its ink,
    // after the left bearing of 1, at 18.
    std::vector<int> skipped = span(1, 9), w = span(11 + 7, 19 + 7);
    skipped.insert(skipped.end(), w.begin(), w.end());
    EXPECT_EQ(ink(draw({'A', '|', 'B'}, skip, 1, 0, 0, 7)), skipped) << "skip character: the skip advance only";
    // Fixed cells of 20: an 8-wide glyph starts 6 into its cell.
    std::vector<int> fixed = span(6, 14), f2 = span(26, 34);
    fixed.insert(fixed.end(), f2.begin(), f2.end());
    // The glyph is centred by its width, (20 - 8) / 2 = 6, and the left bearing is not added. The
    // next cell begins at 20, giving 26.
    EXPECT_EQ(ink(draw({'A', 'B'}, nullptr, 0, 1, 20)), fixed);
    // Characters 0xEA00-0xEAF0 are drawn as spaces.
    g_fake.loaded.clear();
    (void)draw({0xEA10});
    EXPECT_EQ(g_fake.loaded, std::vector<uint32_t>{0x20});
}

// The kerning of -2 puts the second pen at 8 instead of 10, so 'B' inks columns 9 to 16 and
// touches 'A'. With a skip character between them the pen stays at 10 and the ink starts at 11.
TEST_F(Segmented, KerningStopsAtSkipCharacters) {
    g_fake.kerning = true;
    g_fake.kern_x = -2;
    std::vector<int> v = span(1, 9), w = span(9, 17);
    v.insert(v.end(), w.begin(), w.end());
    EXPECT_EQ(ink(draw({'A', 'B'})), v);
    const UTF16_T skip[] = {'|'};
    std::vector<int> s = span(1, 9), t = span(11, 19);
    s.insert(s.end(), t.begin(), t.end());
    EXPECT_EQ(ink(draw({'A', '|', 'B'}, skip, 1)), s) << "no kerning against the character before a skip";
}

TEST_F(Segmented, ArgumentErrors) {
    HANDLE_T hs = surface(32, 32, GL_COLORMODE_ARGB8888);
    const UTF16_T s[] = {'a', 0};
    const UTF16_T skip[] = {'|'};
    const GL_COLOR_T c = rgba(1, 2, 3, 255);
    EXPECT_EQ(x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s, 1, nullptr, 0, g_font, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                                           0, 2),
              GLR_INV_ARG);
    // A skip list with a count of 0 is an error, whereas a null list with count 0 is accepted
    // elsewhere in these tests.
    EXPECT_EQ(x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s, 1, skip, 0, g_font, &c, nullptr, nullptr, 0, 0, 0, 0, 0, 2),
              GLR_INV_ARG);
    // Starting at the terminator makes an empty string of non-zero length.
    EXPECT_EQ(
        x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s + 1, 1, nullptr, 0, g_font, &c, nullptr, nullptr, 0, 0, 0, 0, 0, 2),
        GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_draw_ustring_top_2_down(hs, 0, 0, 0, s, 1, nullptr, 0, hs, &c, nullptr, nullptr, 0, 0, 0, 0,
                                                   0, 0, 0, 0),
              GLR_INV_HANDLE);
    const uint16_t sub[] = {0};
    EXPECT_EQ(x_gl_surface_draw_subset_ustring(hs, 0, 0, s, 1, nullptr, 0, hs, &c, 0, 0, 0, 0, 1, sub), GLR_INV_HANDLE);
    g_fake.fail_metrics = true;
    EXPECT_EQ(
        x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s, 1, nullptr, 0, g_font, &c, nullptr, nullptr, 0, 0, 0, 0, 0, 2),
        GLR_COMPRESS_ERROR);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// Uses the _ex draw as the reference for the two other entry points, so it depends on the tests
// that check _ex itself.
TEST_F(Segmented, SubsetAndTopToBottomDrawLikeEx) {
    HANDLE_T a = surface(W, H, GL_COLORMODE_ARGB8888), b = surface(W, H, GL_COLORMODE_ARGB8888);
    const GL_COLOR_T c = rgba(200, 100, 50, 255);
    const UTF16_T s[] = {'a', 'b', 'c'};
    fill_surface(a, rgba(0, 0, 0, 0));
    fill_surface(b, rgba(0, 0, 0, 0));
    ASSERT_EQ(
        x_gl_surface_draw_ustring_ex(a, 3, 2, 0, s, 3, nullptr, 0, g_font, &c, nullptr, nullptr, 0, 0, 0, 0, 0, 2),
        GLR_OK);
    // The last three arguments are deliberately non-zero here, and the whole surface must still
    // match the _ex result.
    ASSERT_EQ(x_gl_surface_draw_ustring_top_2_down(b, 3, 2, 0, s, 3, nullptr, 0, g_font, &c, nullptr, nullptr, 0, 0, 0,
                                                   0, 0, 1, 2, 3),
              GLR_OK);
    EXPECT_EQ(pixels32(a), pixels32(b));
    fill_surface(b, rgba(0, 0, 0, 0));
    // These are positions in the string, not characters. 'b' at position 1 is left undrawn but
    // still advances the pen, so 'c' has to land where the full draw put it.
    const uint16_t sub[] = {0, 2};
    ASSERT_EQ(x_gl_surface_draw_subset_ustring(b, 3, 2, s, 3, nullptr, 0, g_font, &c, 0, 0, 0, 0, 2, sub), GLR_OK);
    const std::vector<uint32_t> pa = pixels32(a), pb = pixels32(b);
    for (int x = 0; x < W; ++x) {
        const bool in_b = x >= 14 && x < 22;  // b's glyph: 3 + 10 + 1 .. + 8
        EXPECT_EQ(pb[10 * W + x], in_b ? 0u : pa[10 * W + x]) << x;
    }
    EXPECT_EQ(x_gl_obj_free(a), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(b), GLR_OK);
}

// A text colour for the keyed blend, in which the fill around the text is dropped by comparing
// colours. The effect flag adds a shadow in the next palette index.
struct KeyCase {
    const char *name;
    GL_COLORMODE_T mode;
    GL_COLOR_T fg;
    bool effect;
};

// Takes the surface size and fake font setup from Segmented and adds only the parameter.
class Keyed : public Segmented, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keyed, TextSurvivesTheKey) {
    const KeyCase &k = GetParam();
    HANDLE_T hs = surface(W, H, k.mode);
    GL_COLOR_T under{};
    // Index 3 serves the palette cases, while the mid-level red and green keep the RGB565 surface
    // apart from black and white text. Otherwise text could be drawn correctly and still equal the
    // old pixel.
    under.u3.index = 3;
    under.u1.r = 0x80, under.u2.g = 0x80, under.a = 255;
    fill_surface(hs, under);
    const std::vector<uint32_t> before = pixels_any(hs);
    // A glyph whose effect plane lies beside its glyph pixels.
    FakeGlyph g = solid(8, 10, 1, 12, 10, true);
    g.planes = 2;
    std::vector<uint8_t> eff(g.buf.size(), 0);
    for (size_t r = 0; r < 10; ++r) eff[r * g.pitch] = 0x01;    // column 7 effect only...
    for (size_t r = 0; r < 10; ++r) g.buf[r * g.pitch] = 0xFE;  // ...glyph columns 0-6
    // The planes must be stored back to back, glyph first, and be of equal size, as the second is
    // found by its offset.
    g.buf.insert(g.buf.end(), eff.begin(), eff.end());
    g_fake.glyphs['x'] = g;
    g_fake.style = k.effect ? FE_STYLE_SHADOW_RIGHT : FE_STYLE_REGULAR;
    GL_COLOR_T effc = k.fg;
    // Text index 5 gives effect index 6. A key picked as simply the next index after the text
    // would erase this effect.
    effc.u3.index = uint8_t(k.fg.u3.index + 1);
    const UTF16_T s[] = {'x'};
    ASSERT_EQ(x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s, 1, nullptr, 0, g_font, &k.fg, nullptr,
                                           k.effect ? &effc : nullptr, 0, 0, 0, 0, 0, GL_STR_BLEND_KEYED),
              GLR_OK);
    const std::vector<uint32_t> px = pixels_any(hs);
    // Glyph row 0 lands at 20 - 4 - 12 = 4; its columns at 1..7.
    for (int x = 1; x < 8; ++x) EXPECT_NE(px[4 * W + x], before[4 * W + x]) << k.name << " text at " << x;
    if (k.effect) {
        // Glyph column 7 plus the left bearing of 1 is surface column 8, where only the effect
        // plane is set.
        EXPECT_EQ(px[4 * W + 8], uint32_t(effc.u3.index)) << k.name << " effect";
    }
    EXPECT_EQ(px[4 * W + 9], before[4 * W + 9]) << k.name << " the fill is keyed out";
    // Row 3 is just above the first glyph row, so a fill leaking out of the line's box would show
    // here.
    EXPECT_EQ(px[3 * W + 2], before[3 * W + 2]) << k.name;
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// A palette colour: only the index and an opaque alpha are set, the rest stays zero.
GL_COLOR_T idx(uint8_t i) {
    GL_COLOR_T c{};
    c.a = 255;
    c.u3.index = i;
    return c;
}

// Black and white are the two ends of the RGB565 range, where a fixed key colour would be most
// likely to coincide with the text.
const KeyCase kKeyCases[] = {
    {"clut8_text5", GL_COLORMODE_ARGB_CLUT8, idx(5), false},
    {"clut8_effect_is_text_plus_1", GL_COLORMODE_ARGB_CLUT8, idx(5), true},
    {"rgb565_black", GL_COLORMODE_RGB565, rgba(0, 0, 0, 255), false},
    {"rgb565_white", GL_COLORMODE_RGB565, rgba(255, 255, 255, 255), false},
};

INSTANTIATE_TEST_SUITE_P(Modes, Keyed, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase> &i) { return std::string(i.param.name); });

TEST_F(Segmented, PaletteFillIsTransparent) {
    HANDLE_T hs = surface(W, H, GL_COLORMODE_ARGB_CLUT8);
    // The surface itself holds index 6, next to the text's 5, and that value must still show
    // around the glyph.
    fill_surface(hs, idx(6));
    const UTF16_T s[] = {'a'};
    const GL_COLOR_T five = idx(5);
    ASSERT_EQ(
        x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s, 1, nullptr, 0, g_font, &five, nullptr, nullptr, 0, 0, 0, 0, 0, 2),
        GLR_OK);
    const std::vector<uint32_t> px = pixels_any(hs);
    EXPECT_EQ(px[4 * W + 1], 5u);
    EXPECT_EQ(px[4 * W + 0], 6u);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

TEST_F(Segmented, BackgroundUnderlineAndItsExclusions) {
    HANDLE_T hs = surface(W, H, GL_COLORMODE_ARGB8888);
    fill_surface(hs, rgba(0, 0, 0, 0));
    g_fake.style = FE_STYLE_UNDERLINE;
    const GL_COLOR_T fg = rgba(255, 0, 0, 255), bg = rgba(0, 0, 255, 255);
    const UTF16_T s[] = {'a', 'b', 'c'};
    // Without a background the segmented path draws no bar.
    ASSERT_EQ(
        x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s, 3, nullptr, 0, g_font, &fg, nullptr, nullptr, 0, 0, 0, 0, 0, 1),
        GLR_OK);
    // Row 14 is 20 - 4 - 2, the bar's row, and lies just under the glyph's last row 13, so zero
    // means no bar was drawn.
    EXPECT_EQ(pixels32(hs)[14 * W + 5], 0u);
    // With one, box rows 0..19 are blue over the pen's span, the bar red.
    ASSERT_EQ(x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s, 3, nullptr, 0, g_font, &fg, &bg, nullptr, 0, 0, 0, 20, 0, 1),
              GLR_OK);
    std::vector<uint32_t> px = pixels32(hs);
    EXPECT_EQ(px[1 * W + 0], 0xFF0000FFu);
    // Three advances of 10 end the span at column 29. Unlike the direct renderer's bar, background
    // and bar here cover the full advances, including the gaps between glyphs.
    EXPECT_EQ(px[1 * W + 29], 0xFF0000FFu);
    EXPECT_EQ(px[1 * W + 30], 0u);
    for (int x = 0; x < 30; ++x) EXPECT_EQ(px[14 * W + x], 0xFFFF0000u) << x;
    // The no-underline list leaves the bar out under 'b'.
    fill_surface(hs, rgba(0, 0, 0, 0));
    const UTF16_T no_ul[] = {'b'};
    ASSERT_EQ(x_gl_surface_draw_ustring_skip_underline(hs, 0, 0, 0, s, 3, nullptr, 0, no_ul, 1, g_font, &fg, &bg,
                                                       nullptr, 0, 0, 0, 20, 0, 1),
              GLR_OK);
    px = pixels32(hs);
    EXPECT_EQ(px[14 * W + 0], 0xFFFF0000u);
    EXPECT_EQ(px[14 * W + 9], 0xFFFF0000u);
    // The cell of 'b' runs from column 10 to 19. Only the bar is left out there, so the blue
    // background shows through.
    EXPECT_EQ(px[14 * W + 10], 0xFF0000FFu);
    EXPECT_EQ(px[14 * W + 19], 0xFF0000FFu);
    EXPECT_EQ(px[14 * W + 20], 0xFFFF0000u);
    // Transparent black text is drawn with red 100.
    fill_surface(hs, rgba(0, 0, 0, 0));
    const GL_COLOR_T clear = rgba(0, 0, 0, 0);
    ASSERT_EQ(x_gl_surface_draw_ustring_skip_underline(hs, 0, 0, 0, s, 1, nullptr, 0, nullptr, 0, g_font, &clear,
                                                       nullptr, nullptr, 0, 0, 0, 0, 0, 0),
              GLR_OK);
    // The alpha byte is masked off, so only the colour is checked: 0x64 is the red of 100.
    EXPECT_EQ(pixels32(hs)[4 * W + 1] & 0xFFFFFF, 0x640000u);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// A long line scrolled mostly out of view must cost neither scratch width nor glyph loads in
// proportion to its length.
TEST_F(Segmented, TickerFarLeftKeepsTheScratchSmall) {
    HANDLE_T hs = surface(W, H, GL_COLORMODE_ARGB8888);
    fill_surface(hs, rgba(0, 0, 0, 0));
    std::vector<UTF16_T> s(1000, 'a');
    const GL_COLOR_T c = rgba(255, 255, 255, 255);
    // The scratch surface only grows: other tests may have grown it already.
    const uint32_t before = tvmw::gl::gl_scratch().ui4_width;
    // Pen at -9990: character 999 starts at 0.
    ASSERT_EQ(x_gl_surface_draw_ustring_ex(hs, -9990, 0, 0, s.data(), 1000, nullptr, 0, g_font, &c, nullptr, nullptr, 0,
                                           0, 0, 0, 0, 2),
              GLR_OK);
    // The bound is the visible width plus one maximum advance, far below the 10000 columns of the
    // whole line. A scratch already wider from an earlier test is allowed but must not grow.
    EXPECT_LE(tvmw::gl::gl_scratch().ui4_width, std::max<uint32_t>(before, W + g_fake.max_adv));
    // Glyphs left of the clip only move the pen; those within the line's
    // first maximum advance are looked at (one could push the line right).
    EXPECT_EQ(g_fake.loaded.size(), 3u) << "two at the line's start, the one seen";
    EXPECT_EQ(pixels32(hs)[10 * W + 1], 0xFFFFFFFFu);
    // Now even the last character ends far left of the surface. The call still has to succeed and
    // leave the scratch bound intact.
    ASSERT_EQ(x_gl_surface_draw_ustring_ex(hs, -1000000, 0, 0, s.data(), 1000, nullptr, 0, g_font, &c, nullptr, nullptr,
                                           0, 0, 0, 0, 0, 2),
              GLR_OK);
    EXPECT_LE(tvmw::gl::gl_scratch().ui4_width, std::max<uint32_t>(before, W + g_fake.max_adv));
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

TEST_F(Segmented, GlyphWiderThanTheScratchStopsTheString) {
    HANDLE_T hs = surface(W, H, GL_COLORMODE_ARGB8888);
    // A glyph 3000 columns wide with an equal advance, against a surface of 80.
    g_fake.glyphs['w'] = solid(3000, 4, 0, 12, 3000, false);
    const UTF16_T s[] = {'a', 'w', 'b'};
    const GL_COLOR_T c = rgba(255, 255, 255, 255);
    EXPECT_EQ(
        x_gl_surface_draw_ustring_ex(hs, 0, 0, 0, s, 3, nullptr, 0, g_font, &c, nullptr, nullptr, 0, 0, 0, 0, 0, 2),
        GLR_OK);
    // The wide glyph is requested twice and then the string ends: 'b' is never loaded. The call
    // nevertheless reports success, so a caller cannot tell from the result that text was cut
    // short.
    EXPECT_EQ(g_fake.loaded, (std::vector<uint32_t>{'a', 'w', 'w'}));
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

}  // namespace
}  // namespace tvmw::test
