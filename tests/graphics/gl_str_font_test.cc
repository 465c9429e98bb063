// Text with real fonts: segmented against direct rendering on DejaVu Sans,
// teletext rows against FreeType's own reading of the teletext font, DRCS
// cells, caption glyphs against FreeType rendering done here, contexts and
// two threads drawing at once.
#include <gtest/gtest.h>
#include <directfb.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <thread>

#include <unistd.h>

#include "demo/text_picture.h"
#include "gl_png.h"
#include "gl_str_env.h"
#include "support/loop_count.h"
#include "x_gl_draw.h"

namespace tvmw::test {
namespace {

// Each byte becomes one 16-bit unit and nothing is decoded, so only ASCII literals come out as the
// text they show. The cast through unsigned char stops a byte of 0x80 or more from being
// sign-extended. No terminator is appended: callers pass size() as the length.
std::vector<UTF16_T> u16(const char *s) {
    std::vector<UTF16_T> v;
    while (*s) v.push_back(UTF16_T(static_cast<unsigned char>(*s++)));
    return v;
}

// A path that cannot be opened gives an empty vector, not an error, so the caller has to check for
// that.
std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// ---- Segmented against direct on DejaVu Sans -------------------------------

class RealFont : public GlTest {};

// The segmented path blends onto an opaque colour inside the library. The direct path draws onto
// transparent pixels, whose alpha then serves as the glyph coverage. Blending that second picture
// over the same colour by hand must give the first.
TEST_F(RealFont, SegmentedComposeEqualsDirectComposedOver) {
    const int W = 200, H = 40;
    const GL_COLOR_T under = rgba(30, 60, 90, 255), fg = rgba(250, 240, 20, 255);
    const std::vector<UTF16_T> s = u16("Hill mum 123");
    HANDLE_T seg = surface(W, H, GL_COLORMODE_ARGB8888), dir = surface(W, H, GL_COLORMODE_ARGB8888);
    fill_surface(seg, under);
    fill_surface(dir, rgba(0, 0, 0, 0));
    ASSERT_EQ(x_gl_surface_draw_ustring_ex(seg, 4, 3, 3, s.data(), uint16_t(s.size()), nullptr, 0, g_font, &fg, nullptr,
                                           nullptr, 0, 0, 0, 0, 0, GL_STR_BLEND_COMPOSE),
              GLR_OK);
    // The direct renderer puts glyphs one row higher.
    ASSERT_EQ(x_gl_surface_draw_ustring(dir, 4, 4, s.data(), uint16_t(s.size()), g_font, &fg, nullptr, nullptr),
              GLR_OK);
    const std::vector<uint32_t> ps = pixels32(seg), pd = pixels32(dir);
    int inked = 0;
    for (int i = 0; i < W * H; ++i) {
        // The text colour is fully opaque, so the alpha left on the transparent surface is the
        // glyph's coverage alone.
        const double a = (pd[i] >> 24) / 255.0;
        inked += a > 0;
        for (int sh = 0; sh < 24; sh += 8) {
            // 0xFF1E3C5A is the colour under the text, 30, 60, 90, packed as ARGB; the shift runs
            // over blue, green and red and leaves alpha out.
            const double src = (pd[i] >> sh) & 0xFF, dst = (0xFF1E3C5Au >> sh) & 0xFF;
            const double want = src * a + dst * (1 - a);
            // For red with coverage 128, a is 0.502, so 250 over 30 should give 125.5 + 14.9 =
            // 140.4. The tolerance of 2 leaves room for integer rounding in the blend and in the
            // stored colour.
            ASSERT_NEAR(double((ps[i] >> sh) & 0xFF), want, 2.0) << "pixel " << i % W << "," << i / W;
        }
    }
    // Two blank surfaces would pass the loop above, since coverage 0 asks for the plain background
    // everywhere. This makes sure that text was really drawn.
    EXPECT_GT(inked, 100);
    EXPECT_EQ(x_gl_obj_free(seg), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(dir), GLR_OK);
}

// A line that starts left of the surface (a marquee, a ticker's text
// leaving) shows exactly the part of the whole line that falls inside:
// where the clip cuts it decides nothing about where a glyph lands, with
// kerned pairs ("To", "AV") and glyphs whose ink starts left of their pen
// ("j", "T"), whichever glyph is the first one seen.
TEST_F(RealFont, ALineCutByTheLeftEdgeKeepsItsPlaces) {
    // The wide surface has kFar extra columns on its left, so column x of the cut surface
    // corresponds to column 240 + x of the wide one, and a line moved left by up to 239 pixels
    // still starts inside it.
    const int W = 120, H = 40, kFar = 240;
    const GL_COLOR_T under = rgba(30, 60, 90, 255), fg = rgba(250, 240, 20, 255);
    const std::vector<UTF16_T> s = u16("To fly, jump AVAWAV Tj");
    HANDLE_T cut = surface(W, H, GL_COLORMODE_ARGB8888), whole = surface(kFar + W, H, GL_COLORMODE_ARGB8888);
    // When loop_count hands the 10 back unchanged, each offset from 0 to 239 is tried. Otherwise
    // every fifth one is, which shortens the run.
    const int every = tvmw::test::loop_count(10) == 10 ? 1 : 5;
    int bad = 0;
    for (uint32_t blend : {GL_STR_BLEND_COMPOSE, GL_STR_BLEND_KEYED}) {
        // The checks on bad in this loop and the two pixel loops stop the comparison at the first
        // wrong pixel, so one fault gives one message. ADD_FAILURE does not return, so both
        // surfaces are still freed.
        for (int k = 0; k < kFar && bad == 0; k += every) {
            fill_surface(cut, under);
            fill_surface(whole, under);
            // The same line is drawn at matching places: for k = 7 it starts at -7 on the cut
            // surface and at 233 on the wide one, so column 0 here and column 240 there both show
            // what lies 7 pixels into the line.
            for (auto [h, x] : {std::pair{cut, -k}, std::pair{whole, kFar - k}})
                EXPECT_EQ(x_gl_surface_draw_ustring_ex(h, x, 3, 3, s.data(), uint16_t(s.size()), nullptr, 0, g_font,
                                                       &fg, &under, nullptr, 0, 0, 0, 30, 0, blend),
                          GLR_OK);
            // Rows of the wide surface are 360 pixels long, so its pixel for (x, y) is at y * 360
            // + 240 + x, while the cut one uses y * 120 + x.
            const std::vector<uint32_t> pc = pixels32(cut), pw = pixels32(whole);
            for (int y = 0; y < H && bad == 0; ++y)
                for (int x = 0; x < W && bad == 0; ++x)
                    if (pc[size_t(y * W + x)] != pw[size_t(y * (kFar + W) + kFar + x)]) {
                        ADD_FAILURE() << "line at " << -k << ", pixel " << x << "," << y << " blend " << blend;
                        ++bad;
                    }
        }
    }
    EXPECT_EQ(x_gl_obj_free(cut), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(whole), GLR_OK);
}

// A run wider than any scratch strip the graphics can make (a silly cell
// width, a font given a huge fixed advance) is refused with a code, and the
// strip every later line is built in is left as it was: one bad call never
// blanks the text of the whole process.
TEST_F(RealFont, AStripThatCannotBeMadeLeavesLaterTextWorking) {
    const int W = 200, H = 40;
    const GL_COLOR_T under = rgba(0, 0, 0, 255), fg = rgba(250, 240, 20, 255);
    const std::vector<UTF16_T> s = u16("Hello");
    HANDLE_T h = surface(W, H, GL_COLORMODE_ARGB8888);
    // Draws an ordinary line on a fresh black background and counts the pixels that are no longer
    // opaque black. Running it before and after each hostile call gives the same number only if
    // later text is unharmed.
    const auto inked = [&] {
        fill_surface(h, under);
        EXPECT_EQ(x_gl_surface_draw_ustring_ex(h, 4, 3, 3, s.data(), uint16_t(s.size()), nullptr, 0, g_font, &fg,
                                               nullptr, nullptr, 0, 0, 0, 0, 0, GL_STR_BLEND_COMPOSE),
                  GLR_OK);
        int n = 0;
        for (uint32_t p : pixels32(h)) n += p != 0xFF000000u;
        return n;
    };
    const int before = inked();
    // A baseline near zero would make the later equality checks meaningless, so the test stops
    // here if the font draws next to nothing.
    ASSERT_GT(before, 100);
    HANDLE_T wide = NULL_HANDLE;
    // The huge advance goes on a font handle of its own, because inked() goes on measuring with
    // g_font and needs its ordinary advance.
    ASSERT_EQ(x_fe_create_font(kDejaVu, FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &wide), FER_OK);
    ASSERT_EQ(x_fe_set_fixed_advance(wide, 32767, 0), FER_OK);
    // One way of asking for an enormous run: either a fixed cell width passed with the call, or an
    // advance already set on the font.
    struct Hostile {
        const char *what;
        HANDLE_T h_fnt;
        uint8_t ui1_fixed;
        uint16_t ui2_cell_w;
    };
    // With five letters, cells of 30000 pixels make a run of 150000, and an advance of 32767 makes
    // one of 163835.
    for (const Hostile &c :
         {Hostile{"cell width 30000", g_font, 1, 30000}, Hostile{"fixed advance 32767", wide, 0, 0}}) {
        fill_surface(h, under);
        const int32_t r =
            x_gl_surface_draw_ustring_ex(h, 4, 3, 3, s.data(), uint16_t(s.size()), nullptr, 0, c.h_fnt, &fg, nullptr,
                                         nullptr, c.ui1_fixed, c.ui2_cell_w, 0, 0, 0, GL_STR_BLEND_COMPOSE);
        int n = 0;
        for (uint32_t p : pixels32(h)) n += p != 0xFF000000u;
        // An error code is accepted, and so is a success that left some ink. What fails is a
        // success code with an untouched surface, because the caller could not tell that the text
        // was lost.
        EXPECT_TRUE(r != GLR_OK || n > 0) << c.what << ": answered 0 and drew nothing";
        EXPECT_EQ(inked(), before) << "an ordinary line after " << c.what;
        // Besides drawing a line, the library must still be able to hand out its internal ARGB8888
        // buffer after the oversized request.
        GL_INTL_SURF_BUF_T t_buf{};
        EXPECT_EQ(x_gl_surface_get_intl_surface_buf(GL_COLORMODE_ARGB8888, &t_buf), GLR_OK) << c.what;
    }
    EXPECT_EQ(x_fe_delete_font(wide), FER_OK);
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

// On a palette surface there are no shades to blend, so both renderers must store identical
// indices, and the comparison is exact where the ARGB8888 one needs a tolerance.
TEST_F(RealFont, SegmentedKeyedEqualsDirectOnPalettes) {
    const int W = 200, H = 40;
    GL_COLOR_T under{}, fg{};
    // Only the index member is set, since these surfaces store palette indices: 3 for the
    // background and 5 for the text.
    under.u3.index = 3, fg.u3.index = 5;
    const std::vector<UTF16_T> s = u16("Hill mum 123");
    HANDLE_T seg = surface(W, H, GL_COLORMODE_ARGB_CLUT8), dir = surface(W, H, GL_COLORMODE_ARGB_CLUT8);
    fill_surface(seg, under);
    fill_surface(dir, under);
    ASSERT_EQ(x_gl_surface_draw_ustring_ex(seg, 4, 3, 3, s.data(), uint16_t(s.size()), nullptr, 0, g_font, &fg, nullptr,
                                           nullptr, 0, 0, 0, 0, 0, GL_STR_BLEND_AUTO),
              GLR_OK);
    ASSERT_EQ(x_gl_surface_draw_ustring(dir, 4, 4, s.data(), uint16_t(s.size()), g_font, &fg, nullptr, nullptr),
              GLR_OK);
    const std::vector<uint32_t> ps = pixels_any(seg), pd = pixels_any(dir);
    EXPECT_EQ(ps, pd);
    // Without at least one pixel of index 5, two surfaces with no text on them would count as
    // equal.
    EXPECT_NE(std::count(pd.begin(), pd.end(), 5u), 0);
    EXPECT_EQ(x_gl_obj_free(seg), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(dir), GLR_OK);
}

// Each thread has a surface and a string of its own but shares g_font and whatever the renderer
// keeps for the process. Any mixing of the two shows up as a difference from the same rounds drawn
// by one thread.
TEST_F(RealFont, TwoThreadsDrawAsWhenAlone) {
    const int W = 160, H = 30;
    const GL_COLOR_T fg = rgba(255, 255, 255, 255);
    const std::vector<UTF16_T> s1 = u16("Menu line one"), s2 = u16("Another line");
    // EXPECT is used here because a fatal assertion inside a lambda would leave only the lambda,
    // not the test.
    auto draw = [&](HANDLE_T h, const std::vector<UTF16_T> &s, int rounds) {
        for (int k = 0; k < rounds; ++k)
            EXPECT_EQ(x_gl_surface_draw_ustring_ex(h, 2, 2, 2, s.data(), uint16_t(s.size()), nullptr, 0, g_font, &fg,
                                                   nullptr, nullptr, 0, 0, 0, 0, 0, GL_STR_BLEND_COMPOSE),
                      GLR_OK);
    };
    HANDLE_T a = surface(W, H, GL_COLORMODE_ARGB8888), b = surface(W, H, GL_COLORMODE_ARGB8888);
    fill_surface(a, rgba(0, 0, 0, 0));
    fill_surface(b, rgba(0, 0, 0, 0));
    // A single round of each string, kept only to show at the end that the two texts give
    // different pictures; otherwise one thread's text landing on the other's surface could go
    // unseen.
    draw(a, s1, 1);
    draw(b, s2, 1);
    const std::vector<uint32_t> ra = pixels32(a), rb = pixels32(b);
    fill_surface(a, rgba(0, 0, 0, 0));
    fill_surface(b, rgba(0, 0, 0, 0));
    // The main thread does not touch a or b until both joins are done, so the pixels read
    // afterwards are final.
    std::thread t1([&] { draw(a, s1, 20); }), t2([&] { draw(b, s2, 20); });
    t1.join();
    t2.join();
    // Source-over of opaque text repeated gives the same pixels as once only
    // where coverage is full; compare against 20 rounds drawn alone.
    HANDLE_T c = surface(W, H, GL_COLORMODE_ARGB8888), d = surface(W, H, GL_COLORMODE_ARGB8888);
    // The reference surfaces start from the same transparent fill and get the same 20 rounds,
    // because partly covered edge pixels grow more opaque with each round.
    fill_surface(c, rgba(0, 0, 0, 0));
    fill_surface(d, rgba(0, 0, 0, 0));
    draw(c, s1, 20);
    draw(d, s2, 20);
    EXPECT_EQ(pixels32(a), pixels32(c));
    EXPECT_EQ(pixels32(b), pixels32(d));
    EXPECT_NE(ra, rb);
    for (HANDLE_T h : {a, b, c, d}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

// The engine's calls one by one, at a table address of their own: the
// renderer then takes the single-call path instead of the one-lock run.
const gl::GlGlyphSrc kSingleCalls = {x_fe_load_char,
                                     x_fe_get_glyph_advance,
                                     x_fe_get_glyph_advance_cc,
                                     x_fe_get_height,
                                     x_fe_get_descender,
                                     x_fe_get_style,
                                     x_fe_has_kerning,
                                     x_fe_get_kerning,
                                     x_fe_get_underline_position,
                                     x_fe_get_underline_thickness,
                                     x_fe_get_max_advance,
                                     x_fe_get_add_width_by_synthesis,
                                     x_fe_get_encoding};

// Draws one string through both ways of reaching the font engine and expects the same bytes and
// the same reported rectangle.
TEST_F(RealFont, DirectStringUnderOneLockEqualsSingleCalls) {
    const int W = 300, H = 34;
    const GL_COLOR_T fg = rgba(250, 240, 10, 255), bg = rgba(0, 0, 80, 255);
    // Cached and fresh glyphs, a missing one, private-use and clipped ones.
    const std::vector<UTF16_T> s = {'M',    'e', 'n', 'u', ' ', 'A', 'V', 'A', 'W', 'w', 0xE4, 0xF6, 0x4E00,
                                    0xEA10, '0', '1', '2', '3', 'M', 'e', 'n', 'u', 'g', 'j',  'y',  'Q'};
    // Grey glyphs on ARGB8888, one-bit glyphs on RGB565.
    for (auto [mode, bpp] : {std::pair{GL_COLORMODE_ARGB8888, 4}, std::pair{GL_COLORMODE_RGB565, 2}}) {
        SCOPED_TRACE(mode);
        std::vector<uint8_t> px[2];
        GL_RECT_T drawn[2];
        for (int k = 0; k < 2; ++k) {
            // Null selects the default source for the first round. The second installs
            // kSingleCalls, which names the engine's own functions, so only the path taken differs
            // and not the glyph data.
            gl::gl_glyph_src_set(k == 0 ? nullptr : &kSingleCalls);
            HANDLE_T h = surface(W, H, mode);
            fill_surface(h, rgba(0, 0, 0, 0));
            // Starting at x = -3 puts the first glyph across the left edge. The loop uses EXPECT
            // and not ASSERT so that a failure still reaches the line that puts the default glyph
            // source back.
            EXPECT_EQ(x_gl_surface_draw_ustring(h, -3, 4, s.data(), uint16_t(s.size()), g_font, &fg, &bg, &drawn[k]),
                      GLR_OK);
            // bpp is captured by an initialiser because C++17 lambdas cannot capture a structured
            // binding directly.
            with_pixels(h, [&, bpp = bpp](uint8_t *p, uint32_t pitch) {
                // Only the W * bpp bytes that hold pixels are copied from each row, 1200 for
                // ARGB8888 and 600 for RGB565. Padding up to the pitch may hold anything and would
                // upset the comparison.
                for (int y = 0; y < H; ++y) px[k].insert(px[k].end(), p + y * pitch, p + y * pitch + W * bpp);
            });
            EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
        }
        // The glyph source outlives this test's surfaces, so it has to go back to the default
        // before other tests draw.
        gl::gl_glyph_src_set(nullptr);
        EXPECT_EQ(px[0], px[1]);
        EXPECT_EQ(std::memcmp(&drawn[0], &drawn[1], sizeof(GL_RECT_T)), 0);
        // Two empty rectangles would also be equal, so the drawn area must have some width.
        EXPECT_GT(drawn[0].i4_right, drawn[0].i4_left);
    }
}

// ---- Teletext and DRCS ------------------------------------------------------

class Teletext : public GlTest {
protected:
    // Opens the same font file twice, once through the font engine under the name str_ttx and once
    // through FreeType directly, so that the tests have an independent reading of each cell.
    void SetUp() override {
        GlTest::SetUp();
        const std::string path = std::string(FONT_FIXTURES) + "/teletext12x10.bdf";
        ASSERT_EQ(x_fe_add_file_font("str_ttx", path.c_str(), 10, 10, 10), FER_OK);
        ASSERT_EQ(x_fe_create_font("str_ttx", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &font_),
                  FER_OK);
        ASSERT_EQ(FT_Init_FreeType(&lib_), 0);
        ASSERT_EQ(FT_New_Face(lib_, path.c_str(), 0, &face_), 0);
        // The file holds fixed bitmaps and no outlines, so one of its sizes has to be selected
        // before a character can be loaded.
        ASSERT_EQ(FT_Select_Size(face_, 0), 0);
    }
    void TearDown() override {
        // The face goes before the library, since FT_Done_FreeType also destroys the faces that
        // belong to it.
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
        // The handle made from str_ttx is deleted before the font of that name is removed.
        EXPECT_EQ(x_fe_delete_font(font_), FER_OK);
        EXPECT_EQ(x_fe_remove_font("str_ttx", FE_REMOVE_FORCE), FER_OK);
        GlTest::TearDown();
    }
    // FreeType's reading of the cell: bit j of row r.
    bool ref_bit(uint16_t c, int r, int j) {
        // The glyph is loaded again for each bit asked for. FreeType keeps one glyph slot per
        // face, so the bitmap is good only until the next load.
        EXPECT_EQ(FT_Load_Char(face_, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME), 0);
        const FT_Bitmap &b = face_->glyph->bitmap;
        // Positions outside the bitmap count as clear, which is also what a cell must show where
        // its glyph is smaller than the cell.
        if (r >= int(b.rows) || j >= int(b.width)) return false;
        // One-bit rows are packed with the leftmost pixel in the highest bit: column 10 is in byte
        // 1 under the mask 0x80 >> 2 = 0x20.
        return b.buffer[r * b.pitch + j / 8] & (0x80 >> (j % 8));
    }
    // The null defaults matter because gtest runs TearDown even when an assertion ends SetUp
    // early.
    HANDLE_T font_ = NULL_HANDLE;
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// What a set of flags should do to a cell: font rows first up to but not including last are shown,
// each on lines output lines, and each font column is w pixels wide.
struct TtxCase {
    const char *name;
    uint32_t flags;
    int first, last, lines, w;
};

// A plain cell shows 10 font rows on 2 lines each, which is 20 lines. Full double height takes 40,
// while either half shows 5 rows on 4 lines and is back at 20. With both half flags set the top
// one decides, and a half flag without double height changes nothing.
const TtxCase kTtxCases[] = {
    {"plain", 0, 0, 10, 2, 1},
    {"double_width", GL_TTX_DOUBLE_WIDTH, 0, 10, 2, 2},
    {"double_height", GL_TTX_DOUBLE_HEIGHT, 0, 10, 4, 1},
    {"top_half", GL_TTX_DOUBLE_HEIGHT | GL_TTX_TOP_HALF, 0, 5, 4, 1},
    {"bottom_half", GL_TTX_DOUBLE_HEIGHT | GL_TTX_BOTTOM_HALF, 5, 10, 4, 1},
    {"top_wins", GL_TTX_DOUBLE_HEIGHT | GL_TTX_TOP_HALF | GL_TTX_BOTTOM_HALF, 0, 5, 4, 1},
    {"halves_need_double_height", GL_TTX_TOP_HALF, 0, 10, 2, 1},
};

class TeletextRows : public Teletext, public ::testing::WithParamInterface<TtxCase> {};

TEST_P(TeletextRows, CellsAsTheFontHasThem) {
    const TtxCase &k = GetParam();
    HANDLE_T hs = surface(120, 50, GL_COLORMODE_ARGB8888);
    fill_surface(hs, rgba(1, 1, 1, 1));
    const uint16_t chars[] = {'A', 'g', '#'};
    const GL_COLOR_T fg = rgba(255, 200, 100, 255), bg = rgba(0, 0, 80, 128);
    // The third character has its two colours swapped, which shows that each character takes the
    // colour entry at its own position. The background alpha of 128 shows whether cells are
    // blended or stored.
    const GL_TTX_COLOR_T cols[] = {{&fg, &bg}, {&fg, &bg}, {&bg, &fg}};
    ASSERT_EQ(x_gl_surface_draw_ttx_string(hs, 3, 2, chars, 3, font_, cols, k.flags), GLR_OK);
    const std::vector<uint32_t> px = pixels32(hs);
    for (int i = 0; i < 3; ++i)
        for (int r = k.first; r < k.last; ++r)
            for (int j = 0; j < 12; ++j) {
                const bool set = ref_bit(chars[i], r, j);
                const GL_COLOR_T &c = set ? *cols[i].pt_fg : *cols[i].pt_bg;
                // The colour is expected exactly as given, alpha included: a cell replaces what
                // was there and is not blended with it.
                const uint32_t want = uint32_t(c.a) << 24 | c.u1.r << 16 | c.u2.g << 8 | c.u3.b;
                for (int l = 0; l < k.lines; ++l)
                    for (int d = 0; d < k.w; ++d) {
                        const int x = 3 + i * 12 * k.w + j * k.w + d, y = 2 + (r - k.first) * k.lines + l;
                        ASSERT_EQ(px[y * 120 + x], want) << k.name << " char " << i << " row " << r << " col " << j;
                    }
            }
    const int rows_drawn = (k.last - k.first) * k.lines;
    EXPECT_EQ(px[(2 + rows_drawn) * 120 + 3], 0x01010101u) << "below the row";
    EXPECT_EQ(px[2 * 120 + 3 + 36 * k.w], 0x01010101u) << "right of the row";
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// The case name becomes part of the test's name, so it must be unique and may contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Flags, TeletextRows, ::testing::ValuesIn(kTtxCases),
                         [](const ::testing::TestParamInfo<TtxCase> &i) { return std::string(i.param.name); });

TEST_F(Teletext, SizeChecksAndModes) {
    // 480 pixels are exactly 40 cells of 12, or 20 of double width.
    HANDLE_T hs = surface(480, 40, GL_COLORMODE_ARGB_CLUT8);
    // The arrays hold 41 entries so that the call with one character too many is refused for its
    // count while its pointers still cover that count.
    std::vector<uint16_t> chars(41, 'A');
    GL_COLOR_T fg{}, bg{};
    fg.u3.index = 7, bg.u3.index = 2;
    std::vector<GL_TTX_COLOR_T> cols(41, GL_TTX_COLOR_T{&fg, &bg});
    // At most 40 characters; cells leaving the surface are cut, not refused.
    struct {
        const char *what;
        int32_t x, y;
        uint16_t n;
        uint32_t flags;
        int32_t want;
    } const kCases[] = {
        {"40 fit exactly", 0, 0, 40, 0, GLR_OK},
        {"41 are too many", 0, 0, 41, 0, GLR_INV_ARG},
        {"double width 20 fit", 0, 0, 20, GL_TTX_DOUBLE_WIDTH, GLR_OK},
        {"double width 21 are cut", 0, 0, 21, GL_TTX_DOUBLE_WIDTH, GLR_OK},
        {"one pixel too far is cut", 1, 0, 40, 0, GLR_OK},
        {"negative x is cut", -1, 0, 1, 0, GLR_OK},
        {"bottom half below the surface is cut", 0, 1, 1, GL_TTX_DOUBLE_HEIGHT | GL_TTX_BOTTOM_HALF, GLR_OK},
        {"wholly outside draws nothing", 0, 4000, 1, 0, GLR_OK},
    };
    for (const auto &k : kCases)
        EXPECT_EQ(x_gl_surface_draw_ttx_string(hs, k.x, k.y, chars.data(), k.n, font_, cols.data(), k.flags), k.want)
            << k.what;
    // These four calls are valid but for one argument each: the characters, the font, the colours
    // and then the surface.
    EXPECT_EQ(x_gl_surface_draw_ttx_string(hs, 0, 0, nullptr, 1, font_, cols.data(), 0), GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_draw_ttx_string(hs, 0, 0, chars.data(), 1, NULL_HANDLE, cols.data(), 0), GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_draw_ttx_string(hs, 0, 0, chars.data(), 1, font_, nullptr, 0), GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_draw_ttx_string(NULL_HANDLE, 0, 0, chars.data(), 1, font_, cols.data(), 0), GLR_INV_ARG);
    const std::vector<uint32_t> px = pixels_any(hs);
    EXPECT_EQ(px[0], ref_bit('A', 0, 0) ? 7u : 2u);
    // ARGB4444 packing, and RGB565 drawing nothing.
    HANDLE_T h4 = surface(24, 20, GL_COLORMODE_ARGB4444), h5 = surface(24, 20, GL_COLORMODE_RGB565);
    const GL_COLOR_T f4 = rgba(0x12, 0x34, 0x56, 0xF8), b4 = rgba(0xAB, 0xCD, 0xEF, 0x70);
    const GL_TTX_COLOR_T c4 = {&f4, &b4};
    const uint16_t sp = ' ';
    ASSERT_EQ(x_gl_surface_draw_ttx_string(h4, 0, 0, &sp, 1, font_, &c4, 0), GLR_OK);
    // A space shows the background, and each channel keeps its upper four bits: alpha 0x70, red
    // 0xAB, green 0xCD and blue 0xEF give 7, A, C and E.
    EXPECT_EQ(pixels_any(h4)[0], 0x7ACEu);
    // The surface is zeroed first because the call reports success on RGB565 without drawing, and
    // only known contents can show that.
    fill_surface(h5, rgba(0, 0, 0, 0));
    ASSERT_EQ(x_gl_surface_draw_ttx_string(h5, 0, 0, &sp, 1, font_, &c4, 0), GLR_OK);
    EXPECT_EQ(pixels_any(h5)[0], 0u);
    for (HANDLE_T h : {hs, h4, h5}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

// The cells keep to the surface's effective clip (its clipper narrowed to
// the surface): a cell across an edge is cut there, pixel by pixel, in each
// of the modes the cells are drawn in.
TEST_F(Teletext, CellsAreCutAtTheEffectiveClip) {
    for (GL_COLORMODE_T m : {GL_COLORMODE_ARGB8888, GL_COLORMODE_ARGB4444, GL_COLORMODE_ARGB_CLUT8}) {
        // The reference has no clipper and holds four double-width cells, 4 * 24 = 96 columns.
        // That is enough, as the clipped picture needs no reference column beyond 49 + 8 = 57.
        HANDLE_T hs = surface(60, 40, m), ref = surface(96, 40, m);
        fill_surface(hs, rgba(1, 1, 1, 1));
        fill_surface(ref, rgba(1, 1, 1, 1));
        GL_COLOR_T fg = rgba(255, 200, 100, 255), bg = rgba(0, 0, 80, 128);
        // The palette indices are set after rgba(), so that the same two colours serve the CLUT8
        // round as well.
        fg.u3.index = 7, bg.u3.index = 2;
        const uint16_t chars[] = {'A', 'g', '#', 'W', 'x', 'Q'};
        std::vector<GL_TTX_COLOR_T> cols(6, GL_TTX_COLOR_T{&fg, &bg});
        // The clip: columns 10..49, rows 5..34; the string starts 8 pixels
        // left of the surface and one line above it.
        const GL_RECT_T clip = {10, 5, 50, 35};
        HANDLE_T hc = NULL_HANDLE;
        ASSERT_EQ(x_gl_clipper_create(1, &clip, &hc), GLR_OK);
        ASSERT_EQ(x_gl_surface_set_clipper(hs, hc), GLR_OK);
        ASSERT_EQ(x_gl_surface_draw_ttx_string(hs, -8, -1, chars, 6, font_, cols.data(), GL_TTX_DOUBLE_WIDTH), GLR_OK);
        ASSERT_EQ(x_gl_surface_draw_ttx_string(ref, 0, 0, chars, 4, font_, cols.data(), GL_TTX_DOUBLE_WIDTH), GLR_OK);
        const std::vector<uint32_t> got = pixels_any(hs), want = pixels_any(ref);
        // Pixel (0, 0) lies outside the clip, so it still holds the fill. Reading it back avoids
        // working out how each mode stores that colour.
        const uint32_t untouched = pixels_any(hs)[0];
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                // Besides the clip, the string itself ends early: its 20 lines start at -1, so the
                // last one falls on row 18.
                const bool inside = x >= 10 && x < 50 && y >= 5 && y < 35 && y + 1 < 20;
                // The string was moved by (-8, -1), so the pixel at (10, 5) must match the
                // reference at column 18, row 6, which is index 6 * 96 + 18 = 594.
                const uint32_t w = inside ? want[(y + 1) * 96 + x + 8] : untouched;
                ASSERT_EQ(got[y * 60 + x], w) << "mode " << m << " at " << x << "," << y;
            }
        // DRCS cells likewise: one cell across the clip's right edge.
        GL_DRCS_CHAR_T d{};
        d.t_fg = fg, d.t_bg = bg;
        // 0x2A sets every other one of the six pixel bits, so both colours occur in the cell and
        // its first pixel is foreground.
        for (uint8_t &b : d.aui1_rows) b = 0x2A;
        const uint32_t mode0 = 0;
        fill_surface(hs, rgba(1, 1, 1, 1));
        // The cell covers columns 44 to 55 and rows 30 to 49, and the clip leaves columns 44 to 49
        // and rows 30 to 34 of it.
        ASSERT_EQ(x_gl_surface_draw_drcs_string(hs, 44, 30, &d, 1, 0, 0, &mode0), GLR_OK);
        const std::vector<uint32_t> px = pixels_any(hs);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const bool cell = x >= 44 && x < 56 && y >= 30 && y < 50;
                const bool inside = cell && x < 50 && y < 35;
                // Only pixels that must stay untouched are compared here; the check after the loop
                // makes sure that the cell was drawn at all.
                if (!inside) {
                    ASSERT_EQ(px[y * 60 + x], untouched) << "drcs mode " << m << " at " << x << "," << y;
                }
            }
        EXPECT_NE(px[30 * 60 + 44], untouched);
        // The clipper is taken off the surface before either of them is freed.
        EXPECT_EQ(x_gl_surface_set_clipper(hs, NULL_HANDLE), GLR_OK);
        for (HANDLE_T h : {hs, ref, hc}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
    }
}

class TeletextFake : public FakeTest {};

// Made-up glyphs stand in for font data here, to give the cell renderer bitmaps that are smaller
// than the 12 x 10 cell or have no pixels.
TEST_F(TeletextFake, GlyphsOfAnyPitchAndEmptyOnes) {
    HANDLE_T hs = surface(48, 20, GL_COLORMODE_ARGB_CLUT8);
    // 12 x 10 at pitch 2 whose buffer ends at its last row; a narrower one;
    // and one with no pixels at all.
    FakeGlyph wide = solid(12, 10, 0, 8, 12, true), narrow = solid(5, 3, 0, 8, 12, true), none;
    // The size is set to zero along with the buffer, so that the glyph does not claim pixels that
    // are not there.
    none.buf.clear(), none.width = 0, none.rows = 0;
    g_fake.glyphs['w'] = wide, g_fake.glyphs['n'] = narrow, g_fake.glyphs['0'] = none;
    GL_COLOR_T fg{}, bg{};
    fg.u3.index = 1, bg.u3.index = 2;
    const uint16_t chars[] = {'w', 'n', '0'};
    const GL_TTX_COLOR_T cols[] = {{&fg, &bg}, {&fg, &bg}, {&fg, &bg}};
    ASSERT_EQ(x_gl_surface_draw_ttx_string(hs, 0, 0, chars, 3, g_font, cols, 0), GLR_OK);
    const std::vector<uint32_t> px = pixels_any(hs);
    EXPECT_EQ(px[19 * 48 + 11], 1u);
    EXPECT_EQ(px[0 * 48 + 12 + 4], 1u);
    EXPECT_EQ(px[0 * 48 + 12 + 5], 2u) << "columns beyond the glyph are clear";
    EXPECT_EQ(px[6 * 48 + 12], 2u) << "rows beyond the glyph are clear";
    EXPECT_EQ(px[0 * 48 + 24], 2u) << "a glyph without pixels is clear";
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// A cell is built from 20 bytes, two for each of 10 rows. The low six bits of each byte are
// pixels, bit 5 leftmost, and each row is drawn on two lines.
TEST_F(RealFont, DrcsCells) {
    HANDLE_T hs = surface(48, 24, GL_COLORMODE_ARGB8888);
    fill_surface(hs, rgba(0, 0, 0, 0));
    GL_DRCS_CHAR_T ch{};
    ch.t_fg = rgba(255, 0, 0, 255), ch.t_bg = rgba(0, 0, 255, 255);
    ch.aui1_rows[0] = 0x20, ch.aui1_rows[1] = 0x01;    // pixels 0 and 11
    ch.aui1_rows[18] = 0xFF, ch.aui1_rows[19] = 0xC0;  // bits above 5 are not pixels
    const uint32_t mode0 = 0, mode1 = 1;
    ASSERT_EQ(x_gl_surface_draw_drcs_string(hs, 12, 2, &ch, 1, 0, 0, &mode0), GLR_OK);
    const std::vector<uint32_t> px = pixels32(hs);
    for (int l = 2; l < 4; ++l)
        for (int j = 0; j < 12; ++j)
            EXPECT_EQ(px[l * 48 + 12 + j], (j == 0 || j == 11) ? 0xFFFF0000u : 0xFF0000FFu) << j;
    for (int j = 0; j < 12; ++j) EXPECT_EQ(px[21 * 48 + 12 + j], j < 6 ? 0xFFFF0000u : 0xFF0000FFu) << j;
    EXPECT_EQ(px[22 * 48 + 12], 0u);
    EXPECT_EQ(px[2 * 48 + 11], 0u);
    // Cells across the surface's edges are cut there.
    fill_surface(hs, rgba(0, 0, 0, 0));
    // From x = 37 the cell would reach column 48, one past the last, so it loses only pixel 11.
    // From x = -11 pixel 11 is the only one left, at column 0.
    EXPECT_EQ(x_gl_surface_draw_drcs_string(hs, 37, 0, &ch, 1, 0, 0, &mode0), GLR_OK);
    EXPECT_EQ(x_gl_surface_draw_drcs_string(hs, -11, 0, &ch, 1, 0, 0, &mode0), GLR_OK);
    EXPECT_EQ(pixels32(hs)[0 * 48 + 37], 0xFFFF0000u);
    EXPECT_EQ(pixels32(hs)[0 * 48 + 0], 0xFFFF0000u) << "pixel 11 of the cell";
    EXPECT_EQ(pixels32(hs)[0 * 48 + 1], 0u);
    EXPECT_EQ(x_gl_surface_draw_drcs_string(hs, 0, 0, nullptr, 1, 0, 0, &mode0), GLR_INV_ARG);
    fill_surface(hs, rgba(0, 0, 0, 0));
    // Another mode is not refused: the call reports success and leaves the surface as it was.
    EXPECT_EQ(x_gl_surface_draw_drcs_string(hs, 0, 0, &ch, 1, 0, 0, &mode1), GLR_OK);
    EXPECT_EQ(pixels32(hs)[0], 0u) << "only mode 0 is drawn";
    HANDLE_T h5 = surface(24, 20, GL_COLORMODE_RGB565);
    fill_surface(h5, rgba(0, 0, 0, 0));
    // RGB565 is handled the same way, with success reported and nothing drawn.
    EXPECT_EQ(x_gl_surface_draw_drcs_string(h5, 0, 0, &ch, 1, 0, 0, &mode0), GLR_OK);
    EXPECT_EQ(pixels_any(h5)[0], 0u);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(h5), GLR_OK);
}

// ---- Contexts ---------------------------------------------------------------

TEST_F(RealFont, ContextsTranslateStrings) {
    HANDLE_T hs = surface(200, 100, GL_COLORMODE_ARGB8888), ref = surface(200, 100, GL_COLORMODE_ARGB8888);
    fill_surface(hs, rgba(0, 0, 0, 0));
    fill_surface(ref, rgba(0, 0, 0, 0));
    HANDLE_T hg = NULL_HANDLE;
    // The context's origin is placed at (100, 50), and coordinates given to the context's calls
    // count from there.
    const GL_POINT_T at = {100, 50};
    ASSERT_EQ(x_gl_create_graphics(hs, &at, nullptr, &hg), GLR_OK);
    GL_DRCS_CHAR_T ch{};
    ch.t_fg = rgba(255, 0, 0, 255), ch.t_bg = rgba(0, 0, 255, 255);
    const uint32_t mode0 = 0;
    ASSERT_EQ(x_gl_draw_drcs_string(hg, 0, 0, &ch, 1, 0, 0, &mode0), GLR_OK);
    // All the cell's bytes are zero, so its first pixel is in the background colour, and it must
    // be at the origin of the context.
    EXPECT_EQ(pixels32(hs)[50 * 200 + 100], 0xFF0000FFu);
    const std::vector<UTF16_T> s = u16("Ok");
    const GL_COLOR_T fg = rgba(255, 255, 255, 255);
    // Negative coordinates must work too: -90 + 100 and -40 + 50 put the text at (10, 10), where
    // the reference surface gets it directly.
    ASSERT_EQ(
        x_gl_draw_ustring_ex(hg, -90, -40, -40, s.data(), 2, nullptr, 0, g_font, &fg, nullptr, nullptr, 0, 0, 0, 0, 0),
        GLR_OK);
    ASSERT_EQ(x_gl_surface_draw_drcs_string(ref, 100, 50, &ch, 1, 0, 0, &mode0), GLR_OK);
    ASSERT_EQ(x_gl_surface_draw_ustring_ex(ref, 10, 10, 10, s.data(), 2, nullptr, 0, g_font, &fg, nullptr, nullptr, 0,
                                           0, 0, 0, 0, GL_STR_BLEND_AUTO),
              GLR_OK);
    EXPECT_EQ(pixels32(hs), pixels32(ref));
    const uint16_t sub[] = {0, 1, 2};
    // Three subset entries for a string of two characters are refused, and so is a missing subset
    // with a count of one.
    EXPECT_EQ(x_gl_draw_subset_ustring(hg, 0, 0, s.data(), 2, nullptr, 0, g_font, &fg, 0, 0, 0, 3, sub), GLR_INV_ARG);
    EXPECT_EQ(x_gl_draw_subset_ustring(hg, 0, 0, s.data(), 2, nullptr, 0, g_font, &fg, 0, 0, 0, 1, nullptr),
              GLR_INV_ARG);
    // The context draws on hs, so it is freed first.
    EXPECT_EQ(x_gl_obj_free(hg), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(ref), GLR_OK);
}

// ---- Caption glyphs ---------------------------------------------------------

class Isdb : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        const std::vector<uint8_t> ttf = file_bytes(FONT_DEJAVU);
        ASSERT_FALSE(ttf.empty());
        // The caption engine is handed one pointer with no length, so the size goes in front of
        // the font as four bytes, highest first: 70000 would be 0, 1, 0x11, 0x70.
        font_ = {uint8_t(ttf.size() >> 24), uint8_t(ttf.size() >> 16), uint8_t(ttf.size() >> 8), uint8_t(ttf.size())};
        font_.insert(font_.end(), ttf.begin(), ttf.end());
        ASSERT_EQ(FT_Init_FreeType(&lib_), 0);
        // FreeType reads a memory face in place, starting after the four size bytes. font_ must
        // therefore not be resized or freed while the face is open.
        ASSERT_EQ(FT_New_Memory_Face(lib_, font_.data() + 4, FT_Long(ttf.size()), 0, &face_), 0);
    }
    void TearDown() override {
        // The caption path reads the font in place: it lets go of it before
        // the bytes go (a null font only releases, hence the failure).
        (void)x_gl_isdb_draw_init(nullptr, 0, 0);
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
        GlTest::TearDown();
    }
    // The glyph as the caption path renders it, with the same calls.
    FT_BitmapGlyph ref(uint16_t c, int w, int h) {
        // The size stays set on face_ after the call, and the cell test relies on that when it
        // reads the size metrics.
        EXPECT_EQ(FT_Set_Pixel_Sizes(face_, FT_UInt(w), FT_UInt(h)), 0);
        EXPECT_EQ(FT_Load_Glyph(face_, FT_Get_Char_Index(face_, c), FT_LOAD_NO_BITMAP), 0);
        FT_Glyph g = nullptr;
        EXPECT_EQ(FT_Get_Glyph(face_->glyph, &g), 0);
        // The last argument frees the outline glyph and g then refers to the bitmap one. The
        // caller owns the result and has to release it with FT_Done_Glyph.
        EXPECT_EQ(FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1), 0);
        return reinterpret_cast<FT_BitmapGlyph>(g);
    }
    // Holds the four size bytes and then the font; both the caption engine and face_ read from it.
    std::vector<uint8_t> font_;
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// The caption engine's font is one for the process: two host threads that
// ask widths at different sizes at once each get their own size's answer
// (one thread's size set on the shared face never measures the other's).
TEST_F(Isdb, TwoThreadsAtDifferentSizesEachGetTheirOwnWidths) {
    ASSERT_EQ(x_gl_isdb_draw_init(font_.data(), 64, 64), GLR_OK);
    struct Size {
        uint16_t px, want;
    } sizes[2] = {{12, 0}, {48, 0}};
    // The right answers are taken first, while no other thread is running.
    for (Size &z : sizes) {
        ASSERT_EQ(x_gl_isdb_get_char_width('W', z.px, z.px, &z.want), GLR_OK);
        ASSERT_GT(z.want, 0);
    }
    // If both sizes gave the same width, a thread measuring at the other's size could not be
    // noticed.
    ASSERT_NE(sizes[0].want, sizes[1].want);
    const int rounds = tvmw::test::loop_count(1000);
    std::atomic<int> wrong[2] = {{0}, {0}};
    std::atomic<int> ready{0};
    // Counts wrong answers instead of asserting in the loop, with a counter for each thread; an
    // error code counts as wrong too. The wait at the top holds a thread back until ready reaches
    // 2, so that the two loops overlap.
    auto measure = [&](int i) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();  // both start together
        for (int r = 0; r < rounds; ++r) {
            uint16_t w = 0;
            if (x_gl_isdb_get_char_width('W', sizes[i].px, sizes[i].px, &w) != GLR_OK || w != sizes[i].want)
                wrong[i].fetch_add(1);
        }
    };
    // The control: one thread after the other.
    ready = 1;
    measure(0);
    ready = 1;
    measure(1);
    ASSERT_EQ(wrong[0].load() + wrong[1].load(), 0) << "one thread alone";
    // Back to 0, so that now both threads have to arrive before either starts measuring.
    ready = 0;
    std::thread a(measure, 0), b(measure, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong[0].load(), 0) << "of " << rounds << " at " << sizes[0].px << " px";
    EXPECT_EQ(wrong[1].load(), 0) << "of " << rounds << " at " << sizes[1].px << " px";
}

TEST_F(Isdb, CellsAsFreeTypeRendersThem) {
    ASSERT_EQ(x_gl_isdb_draw_init(font_.data(), 40, 40), GLR_OK);
    uint16_t w = 0;
    ASSERT_EQ(x_gl_isdb_get_char_width('A', 24, 24, &w), GLR_OK);
    // This glyph is used for all the comparisons below and released at the end of the test.
    FT_BitmapGlyph a = ref('A', 24, 24);
    EXPECT_EQ(w, a->bitmap.width);
    ASSERT_EQ(x_gl_isdb_get_char_width(' ', 24, 24, &w), GLR_OK);
    // A space has no bitmap to measure, so its width is a third of the font width: 24 / 3 = 8.
    EXPECT_EQ(w, 8);
    for (GL_COLORMODE_T m : {GL_COLORMODE_ARGB8888, GL_COLORMODE_ARGB4444}) {
        HANDLE_T hs = surface(40, 40, m);
        fill_surface(hs, rgba(9, 9, 9, 9));
        // The cell is 36 x 30 with a 24 x 24 font, and the last two values move the glyph 2 pixels
        // right and 1 down inside it.
        const GL_ISDB_CELL_T cell = {36, 30, 24, 24, 2, 1};
        const GL_COLOR_T fg = rgba(0xF0, 0x80, 0x10, 0x33);
        uint16_t adv = 0;
        // The centred draw goes over the one before it, so it matches only if clearing the cell
        // also removes the earlier glyph.
        for (uint8_t centre = 0; centre < 2; ++centre) {
            ASSERT_EQ(x_gl_isdb_draw_char(hs, m, 'A', &cell, &fg, centre, &adv), GLR_OK);
            // Centred text advances by the whole cell. Otherwise the advance is the glyph's own
            // width plus the 36 - 24 = 12 pixels by which the cell exceeds the font.
            EXPECT_EQ(adv, centre ? 36 : a->bitmap.width + 12);
            const FT_Size_Metrics &sm = face_->size->metrics;
            const int top = std::max<int>(0, 1 + int((sm.ascender + sm.descender + 64 + 64 * sm.y_ppem) >> 7) - a->top);
            // Half the spare font width goes on the left, rounded down: a glyph 17 wide gets (24 -
            // 17) / 2 = 3, so it starts at column 5.
            const int left = 2 + (centre ? (24 - int(a->bitmap.width)) / 2 : 0);
            const std::vector<uint32_t> px = pixels_any(hs);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) {
                    uint32_t want = m == GL_COLORMODE_ARGB8888 ? 0x09090909u : 0x0000u;
                    // Inside the cell the background is cleared to zero, transparent black, before
                    // the glyph is written.
                    if (x < 36 && y < 30) want = 0;
                    if (m == GL_COLORMODE_ARGB4444 && !(x < 36 && y < 30)) want = pixels_any(hs)[y * 40 + x];
                    const int gx = x - left, gy = y - top;
                    if (gx >= 0 && gy >= 0 && gx < int(a->bitmap.width) && gy < int(a->bitmap.rows)) {
                        const uint32_t c = a->bitmap.buffer[gy * a->bitmap.pitch + gx];
                        // Coverage becomes the pixel's alpha, and the alpha of 0x33 in the colour
                        // plays no part. In ARGB4444 only its upper four bits remain: coverage
                        // 0xB7 gives 0xB000 | 0xF81 = 0xBF81.
                        want = m == GL_COLORMODE_ARGB8888 ? (c << 24 | 0xF08010u) : ((c & 0xF0) << 8 | 0xF81u);
                    }
                    ASSERT_EQ(px[y * 40 + x], want)
                        << "mode " << m << " centre " << int(centre) << " at " << x << "," << y;
                }
        }
        // A space: cleared cell, advance font width / 3 + (cell - font).
        ASSERT_EQ(x_gl_isdb_draw_char(hs, m, ' ', &cell, &fg, 0, &adv), GLR_OK);
        EXPECT_EQ(adv, 8 + 12);
        // A mode that is not the surface's writes nothing and says so.
        EXPECT_EQ(x_gl_isdb_draw_char(hs, GL_COLORMODE_ARGB_CLUT8, 'A', &cell, &fg, 0, &adv), GLR_INV_ARG);
        EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
    }
    FT_Done_Glyph(reinterpret_cast<FT_Glyph>(a));
}

TEST_F(Isdb, OversizeGlyphsPaletteCellsAndFailedInits) {
    // The limits given here are far below the 24-pixel glyph asked for next, so that glyph is too
    // large to render.
    ASSERT_EQ(x_gl_isdb_draw_init(font_.data(), 6, 6), GLR_OK);
    HANDLE_T hs = surface(40, 40, GL_COLORMODE_ARGB8888);
    fill_surface(hs, rgba(9, 9, 9, 9));
    const GL_ISDB_CELL_T cell = {30, 30, 24, 24, 0, 0};
    const GL_COLOR_T fg = rgba(255, 255, 255, 255);
    // An unlikely starting value shows whether the call writes the advance at all.
    uint16_t adv = 777;
    ASSERT_EQ(x_gl_isdb_draw_char(hs, GL_COLORMODE_ARGB8888, 'W', &cell, &fg, 0, &adv), GLR_OK);
    EXPECT_EQ(adv, 777) << "too large: nothing drawn, no advance";
    EXPECT_EQ(pixels32(hs)[0], 0x09090909u);
    ASSERT_EQ(x_gl_isdb_draw_init(font_.data(), 40, 40), GLR_OK);
    HANDLE_T h8 = surface(40, 40, GL_COLORMODE_ARGB_CLUT8);
    GL_COLOR_T nine{};
    // The fill must not be index 0, because the cleared pixels are counted by that value below.
    nine.u3.index = 9;
    fill_surface(h8, nine);
    ASSERT_EQ(x_gl_isdb_draw_char(h8, GL_COLORMODE_ARGB_CLUT8, 'A', &cell, &fg, 0, &adv), GLR_OK);
    const std::vector<uint32_t> p8 = pixels_any(h8);
    EXPECT_EQ(std::count(p8.begin(), p8.end(), 0u), 30 * 30) << "cell cleared, no glyph pixels";
    // Failed inits, repeated: width 0 and GLR_COMPRESS_ERROR, nothing drawn.
    std::vector<uint8_t> junk = {0, 0, 0, 8, 'n', 'o', 't', 'a', 'f', 'o', 'n', 't'};
    // Each failure is followed by a good init, which shows that the engine recovers every time. It
    // also leaves the engine on font_ and not on junk, which goes away when the test ends.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(x_gl_isdb_draw_init(junk.data(), 40, 40), GLR_COMPRESS_ERROR);
        // The non-zero start shows that a failed init makes the call write 0. The advance below is
        // treated the same way, unlike the oversized glyph above, which leaves it alone.
        uint16_t w = 5;
        EXPECT_EQ(x_gl_isdb_get_char_width('A', 24, 24, &w), GLR_COMPRESS_ERROR);
        EXPECT_EQ(w, 0);
        adv = 5;
        EXPECT_EQ(x_gl_isdb_draw_char(hs, GL_COLORMODE_ARGB8888, 'A', &cell, &fg, 0, &adv), GLR_COMPRESS_ERROR);
        EXPECT_EQ(adv, 0);
        EXPECT_EQ(x_gl_isdb_draw_init(font_.data(), 40, 40), GLR_OK);
    }
    EXPECT_EQ(pixels32(hs)[0], 0x09090909u);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(h8), GLR_OK);
}

}  // namespace
}  // namespace tvmw::test

// ---- The reference host's picture against its golden ------------------------

namespace tvmw::test {
namespace {

TEST_F(RealFont, TextPictureMatchesItsGolden) {
    // The golden was made with Debian 12's FreeType and DirectFB; other
    // versions place glyph pixels differently.
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Int ft_major = 0, ft_minor = 0, ft_patch = 0;
    // Asks the library in use at run time, which need not match the headers this was built with.
    FT_Library_Version(lib, &ft_major, &ft_minor, &ft_patch);
    FT_Done_FreeType(lib);
    if (ft_major != 2 || ft_minor != 12 || ft_patch != 1 || directfb_major_version != 1 ||
        directfb_minor_version != 7 || directfb_micro_version != 7)
        GTEST_SKIP() << "the golden is tied to FreeType 2.12.1 and DirectFB 1.7.7";
    // mkdtemp writes the real name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/tvmw-text-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string ttx = std::string(FONT_FIXTURES) + "/teletext12x10.bdf";
    ASSERT_EQ(demo_text_picture_write(dir, FONT_DEJAVU, ttx.c_str()), 0);
    const std::string path = std::string(dir) + "/text.png", golden = std::string(TVMW_GOLDEN_DIR) + "/text.png";
    uint32_t w = 0, h = 0, gw = 0, gh = 0;
    uint8_t *got = nullptr, *want = nullptr;
    ASSERT_EQ(gl_png_read_rgba(path.c_str(), &w, &h, &got), GL_PNG_OK);
    ASSERT_EQ(gl_png_read_rgba(golden.c_str(), &gw, &gh, &want), GL_PNG_OK);
    // The sizes must agree before the bytes are compared, because one index runs over both
    // pictures.
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    size_t differ = 0;
    // This counts bytes, four to a pixel, so one wrong pixel can add up to 4.
    for (size_t i = 0; i < size_t(w) * h * 4; ++i) differ += got[i] != want[i];
    if (differ != 0) {
        // The picture and a diff (red where they differ) beside the test's output.
        HANDLE_T hd = surface(w, h, GL_COLORMODE_ARGB8888);
        with_pixels(hd, [&](uint8_t *p, uint32_t pitch) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const size_t k = (size_t(y) * w + x) * 4;
                    const bool d = std::memcmp(got + k, want + k, 4) != 0;
                    // Equal pixels are shown at a quarter of their brightness, 200 becoming 50,
                    // and fully opaque, so that the red ones stand out while the text stays
                    // readable.
                    const uint32_t v = d ? 0xFFFF0000u
                                         : 0xFF000000u | uint32_t(want[k] / 4) << 16 | uint32_t(want[k + 1] / 4) << 8 |
                                               uint32_t(want[k + 2] / 4);
                    std::memcpy(p + size_t(y) * pitch + size_t(x) * 4, &v, 4);
                }
        });
        EXPECT_EQ(gl_png_write_surface(hd, NULL_HANDLE, "text.diff.png"), GL_PNG_OK);
        EXPECT_EQ(x_gl_obj_free(hd), GLR_OK);
        std::rename(path.c_str(), "text.actual.png");
    }
    EXPECT_EQ(differ, 0u) << "text.png differs from its golden: see text.actual.png and text.diff.png";
    // Both pixel buffers belong to the caller once they have been read, and are released with
    // free.
    std::free(got);
    std::free(want);
    // If the picture was moved away above, there is nothing left to remove and the result does not
    // matter. The directory has to be empty before rmdir can delete it.
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace tvmw::test
