// Compressed pattern pictures: records made here with zlib's raw deflate,
// painted directly, through the cache and through the band, against this
// test's own inflate and keyed copy.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "graphics/gl_nhv.h"
#include "tests/graphics/gl_env.h"
#include "x_cl.h"
#include "x_gl_draw.h"

namespace {

using tvmw::test::rgba;

// The window bits of -15 ask zlib for a bare deflate stream, with no zlib header and no checksum,
// which is what the records carry. The output buffer is sized from deflateBound so that one call
// with Z_FINISH can take all the input and end the stream; with less room deflate would return
// Z_OK and the expectation would fail.
std::vector<uint8_t> deflate_raw(const std::vector<uint8_t> &in) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The length comes from the stream's own counter, and is read before deflateEnd releases the
    // state. Without the cut, the unused tail of the buffer would be counted in the record's size
    // field.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes the low byte first whatever the host's order: 65536 * 4 = 0x00040000 is stored as 00 00
// 04 00.
void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A pattern record of the rows (row length bytes each).
std::vector<uint8_t> record(uint32_t row_len, const std::vector<uint8_t> &pixels) {
    // The layout is eight bytes of header, row length at 0 and compressed size at 4, with the
    // stream from 8 on. No row count is stored: the height follows from the inflated size divided
    // by the row length, so pixels should hold whole rows.
    const std::vector<uint8_t> z = deflate_raw(pixels);
    std::vector<uint8_t> r(8 + z.size());
    put_le32(r.data(), row_len);
    put_le32(r.data() + 4, static_cast<uint32_t>(z.size()));
    std::memcpy(r.data() + 8, z.data(), z.size());
    return r;
}

// Modes other than 8 and 12 count as two bytes a pixel, which covers the 9, 10 and 11 used below.
uint32_t bytes_of(GL_COLORMODE_T m) { return m == 8 ? 1 : m == 12 ? 4 : 2; }

// A picture w x h in the mode whose pixels vary, some equal to `key`.
std::vector<uint8_t> picture(GL_COLORMODE_T m, uint32_t w, uint32_t h, uint32_t key) {
    const uint32_t b = bytes_of(m);
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * b);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The key falls on a fixed scatter of pixels: (0,0) gives 0 and takes it, (1,0) gives
            // 7 % 5 = 2 and becomes 0xFF009E37. The memcpy below keeps the low b bytes, so a two
            // byte mode stores 0x9E37 for that pixel on a little-endian host.
            uint32_t p = (x * 7 + y * 13) % 5 == 0 ? key : 0xFF000000u | (x * 40503u + y * 977u);
            // Indexes that are not the key stay within 40 to 59, so they can't collide with the
            // key 5 used for this mode.
            if (m == 8) p = p == key ? key : 40 + (x + y) % 20;
            std::memcpy(&v[(static_cast<size_t>(y) * w + x) * b], &p, b);
        }
    return v;
}

// The mask of the bits a key compares.
uint32_t key_mask(GL_COLORMODE_T m) { return m == 8 ? 0xFF : m == 10 ? 0x7FFF : m == 11 ? 0x0FFF : 0xFFFFFF; }

struct Surface {
    std::vector<uint8_t> bytes;  // rows of w * b bytes
};

// Rows are packed without the padding between w * b and the pitch, so results from surfaces of
// different pitch, and from model(), compare byte for byte.
std::vector<uint8_t> read_surface(HANDLE_T h, uint32_t w, uint32_t ht, uint32_t b) {
    std::vector<uint8_t> v;
    tvmw::test::with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
        for (uint32_t y = 0; y < ht; ++y) v.insert(v.end(), p + y * pitch, p + y * pitch + w * b);
    });
    return v;
}

// The reverse of read_surface: v holds ht packed rows of w * b bytes, and the padding after each
// row is left as it was.
void write_surface(HANDLE_T h, uint32_t w, uint32_t ht, uint32_t b, const std::vector<uint8_t> &v) {
    tvmw::test::with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
        for (uint32_t y = 0; y < ht; ++y) std::memcpy(p + y * pitch, &v[static_cast<size_t>(y) * w * b], w * b);
    });
}

// The keyed paint computed here: the picture (pw wide) at the target's
// top-left, inside the target, the clip and the picture.
std::vector<uint8_t> model(std::vector<uint8_t> dst, uint32_t w, uint32_t h, uint32_t b, const GL_RECT_T &clip,
                           const std::vector<uint8_t> &pic, uint32_t pw, const GL_RECT_T &t, uint32_t key,
                           uint32_t mask) {
    // Coordinates are 64-bit signed because a target may start at a negative position; in unsigned
    // arithmetic the maxima and differences below would wrap.
    const int64_t ph = static_cast<int64_t>(pic.size() / (pw * b));
    for (int64_t y = std::max<int64_t>({0, clip.i4_top, t.i4_top});
         y < std::min<int64_t>({h, clip.i4_bottom, t.i4_bottom}); ++y)
        for (int64_t x = std::max<int64_t>({0, clip.i4_left, t.i4_left});
             x < std::min<int64_t>({w, clip.i4_right, t.i4_right}); ++x) {
            // The picture is never scaled or shifted by the clip: its pixel (0,0) belongs to the
            // target's corner even when that lies off the surface. With a target left of -15 and a
            // picture 30 wide, x runs from 0 to 14 and reads columns 15 to 29.
            const int64_t px = x - t.i4_left, py = y - t.i4_top;
            // A target larger than the picture leaves the remainder as background, neither tiled
            // nor stretched: a 10 x 5 picture in a 64 x 48 target changes at most 10 x 5 pixels.
            if (px >= pw || py >= ph) continue;
            uint32_t v = 0;
            std::memcpy(&v, &pic[(py * pw + px) * b], b);
            // Only the comparison is masked. A pixel that is painted is copied whole, with its
            // alpha bits.
            if ((v & mask) == (key & mask)) continue;
            std::memcpy(&dst[(y * w + x) * b], &v, b);
        }
    return dst;
}

// Fixture whose surfaces are freed for the test. Each test starts and ends with an empty cache,
// which matters because cached pictures are found by the record's address, and a later test's
// vector may be given the same one.
class GlNhv : public tvmw::test::GlTest {
protected:
    static void SetUpTestSuite() { (void)x_cl_zip_init(); }  // 0 once it is registered
    void SetUp() override {
        // The cache's semaphore and the band surface live as long as the
        // process: made before the handle count is taken.
        ASSERT_EQ(x_gl_nhv_cache_flush(), GLR_OK);
        // Static, so the one-pixel paint through the band runs once per process and not once per
        // test. Its surface comes from surface() and not surf(), as it is freed right here and
        // must not land in made_.
        static bool warm = false;
        if (!warm) {
            warm = true;
            HANDLE_T s = surface(1920, 4, GL_COLORMODE_ARGB8888);
            const std::vector<uint8_t> r = record(4, std::vector<uint8_t>(4, 1));
            const GL_RECT_T t = {0, 0, 1, 1};
            EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_com(s, 12, nullptr, r.data(), &t), GLR_OK);
            EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
        }
        GlTest::SetUp();
    }
    void TearDown() override {
        // Cached pictures and the test's own objects go before the base class finishes, so that
        // they are not still alive at that point. Objects are freed in the order they were made,
        // so a clipper goes before the surfaces that were created with it.
        EXPECT_EQ(x_gl_nhv_cache_flush(), GLR_OK);
        for (HANDLE_T h : made_) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
        GlTest::TearDown();
    }
    // Ownership passes to made_: a test must not free the handle itself, or TearDown would free it
    // a second time.
    HANDLE_T surf(uint32_t w, uint32_t h, GL_COLORMODE_T m, HANDLE_T clipper = NULL_HANDLE) {
        HANDLE_T s = surface(w, h, m, clipper);
        made_.push_back(s);
        return s;
    }
    std::vector<HANDLE_T> made_;
};

// Rectangles are left, top, right, bottom, with right and bottom exclusive. The target may reach
// outside the surface.
struct PaintCase {
    const char *name;
    GL_COLORMODE_T mode;
    uint32_t sw, sh;  // surface
    GL_RECT_T clip;   // the surface's clipper
    uint32_t pw, ph;  // picture
    GL_RECT_T target;
};

// The cases move one limit at a time: surface edge, clipper, target size, picture size. In "rows
// longer than the surface" the target starts at (-20,-2), so the 8 x 6 surface shows picture
// columns 20 to 27 and rows 2 to 7, and the rest of each 64 pixel row must be skipped without
// being written.
const PaintCase kPaint[] = {
    {"argb8888 inside", 12, 64, 48, {0, 0, 64, 48}, 20, 10, {5, 6, 40, 30}},
    {"argb1555 inside", 10, 64, 48, {0, 0, 64, 48}, 20, 10, {5, 6, 40, 30}},
    {"argb4444 inside", 11, 64, 48, {0, 0, 64, 48}, 20, 10, {5, 6, 40, 30}},
    {"clut8 inside", 8, 64, 48, {0, 0, 64, 48}, 20, 10, {5, 6, 40, 30}},
    {"half outside left and top", 12, 64, 48, {0, 0, 64, 48}, 30, 20, {-15, -10, 15, 10}},
    {"half outside right and bottom", 12, 64, 48, {0, 0, 64, 48}, 30, 20, {50, 40, 80, 60}},
    {"target smaller than the picture", 12, 64, 48, {0, 0, 64, 48}, 30, 20, {2, 2, 12, 7}},
    {"target wider than the picture", 11, 64, 48, {0, 0, 64, 48}, 10, 5, {0, 0, 64, 48}},
    {"clipped by a clipper", 12, 64, 48, {10, 8, 30, 20}, 40, 30, {0, 0, 64, 48}},
    {"rows longer than the surface", 12, 8, 6, {0, 0, 8, 6}, 64, 12, {-20, -2, 50, 20}},
    {"row longer than the pitch", 8, 3, 4, {0, 0, 3, 4}, 100, 4, {0, 0, 100, 4}},
};

TEST_F(GlNhv, DirectAndCachedPaintsMatchTheModel) {
    for (const PaintCase &c : kPaint) {
        const uint32_t b = bytes_of(c.mode);
        const uint32_t key = c.mode == 8 ? 5 : 0xFF123456u;
        const std::vector<uint8_t> pic = picture(c.mode, c.pw, c.ph, key);
        const std::vector<uint8_t> rec = record(c.pw * b, pic);
        GL_COLOR_T k = rgba(0x12, 0x34, 0x56, 0xFF);
        k.u3.index = c.mode == 8 ? 5 : 0x56;
        if (c.mode == 10) k = rgba(0x90, 0xA0, 0x28, 0xFF);
        uint32_t packed = key;
        // The colour is cut to five bits a channel: 0x90, 0xA0 and 0x28 become 18, 20 and 5,
        // packed as 0xCA85. Under the mask that compares as 0x4A85.
        if (c.mode == 10) packed = 0x8000u | (0x90u >> 3) << 10 | (0xA0u >> 3) << 5 | (0x28u >> 3);
        // Four bits a channel keep the upper halves of 0x12, 0x34 and 0x56, giving 0xF135,
        // compared as 0x0135.
        if (c.mode == 11) packed = 0xF000u | 0x1u << 8 | 0x3u << 4 | 0x5u;
        // The direct painter, then the cached one, onto the same background.
        std::vector<uint8_t> bg(static_cast<size_t>(c.sw) * c.sh * b);
        // The step 31 is odd, so 256 neighbouring bytes all differ; a write outside the expected
        // area is then unlikely to match what was there.
        for (size_t i = 0; i < bg.size(); ++i) bg[i] = static_cast<uint8_t>(i * 31 + 7);
        HANDLE_T clip = NULL_HANDLE;
        ASSERT_EQ(x_gl_clipper_create(1, &c.clip, &clip), GLR_OK);
        made_.push_back(clip);
        HANDLE_T direct = surf(c.sw, c.sh, c.mode, clip), cached = surf(c.sw, c.sh, c.mode, clip);
        write_surface(direct, c.sw, c.sh, b, bg);
        write_surface(cached, c.sw, c.sh, b, bg);
        // The key is where it compares: the packed pixel in the record.
        std::vector<uint8_t> pic2 = pic;
        for (size_t i = 0; i < pic2.size(); i += b) {
            uint32_t v = 0;
            std::memcpy(&v, &pic2[i], b);
            if (v == key) std::memcpy(&pic2[i], &packed, b);
        }
        const std::vector<uint8_t> rec2 = record(c.pw * b, pic2);
        ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_blt(direct, c.mode, &k, rec2.data(), &c.target), GLR_OK)
            << c.name;
        // One expected result serves both painters, built from the same pixels that went into the
        // record.
        const std::vector<uint8_t> want =
            model(bg, c.sw, c.sh, b, c.clip, pic2, c.pw, c.target, packed, key_mask(c.mode));
        EXPECT_EQ(read_surface(direct, c.sw, c.sh, b), want) << c.name;
        ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint(cached, c.mode, &k, rec2.data(), &c.target), GLR_OK) << c.name;
        EXPECT_EQ(read_surface(cached, c.sw, c.sh, b), want) << c.name << " (cached)";
        // The next case's record may take this one's memory: pictures are
        // known by address.
        ASSERT_EQ(x_gl_nhv_cache_flush(), GLR_OK);
        (void)rec;
    }
}

TEST_F(GlNhv, SecondPaintDecompressesNothingUntilAFlush) {
    const std::vector<uint8_t> pic = picture(12, 16, 8, 0);
    std::vector<uint8_t> rec = record(64, pic);
    const GL_COLOR_T k = rgba(1, 1, 1, 1);
    const GL_RECT_T t = {0, 0, 16, 8};
    HANDLE_T a = surf(16, 8, 12), b = surf(16, 8, 12), c = surf(16, 8, 12);
    ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint(a, 12, &k, rec.data(), &t), GLR_OK);
    // The stream is spoilt: a paint that decompressed would fail.
    std::vector<uint8_t> saved(rec.begin() + 8, rec.end());
    // The eight header bytes stay valid and the vector is changed in place, so the address the
    // cache knows is the same. A deflate stream starting with 0xFF announces the reserved block
    // type 3, so inflating fails at once.
    std::fill(rec.begin() + 8, rec.end(), 0xFF);
    ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint(b, 12, &k, rec.data(), &t), GLR_OK);
    EXPECT_EQ(read_surface(b, 16, 8, 4), read_surface(a, 16, 8, 4));
    ASSERT_EQ(x_gl_nhv_cache_flush(), GLR_OK);
    // With the cache empty the paint has to read the spoilt stream. The paint after the bytes are
    // restored shows that this failure leaves nothing behind for the address.
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint(c, 12, &k, rec.data(), &t), GLR_COMPRESS_ERROR);
    std::copy(saved.begin(), saved.end(), rec.begin() + 8);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint(c, 12, &k, rec.data(), &t), GLR_OK);
}

// A record of n bytes of rows 4096 bytes long (1024 ARGB8888 pixels).
std::vector<uint8_t> big_record(uint32_t n) { return record(4096, std::vector<uint8_t>(n, 0x11)); }

// Not a plain query: a find on a record not seen before may decompress it and put it in the cache,
// possibly evicting others, so the order of calls in a test matters. A handle that is returned
// belongs to the caller and is freed here.
bool cached(const std::vector<uint8_t> &rec) {
    const HANDLE_T h = tvmw::gl::gl_nhv_cache_find(12, rec.data());
    if (h == NULL_HANDLE) return false;
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
    return true;
}

// The budget is 4 MiB of inflated pixels, and only pictures no larger than the newcomer may be
// evicted. Five MiB can never fit, and asking twice shows that the first refusal changes nothing.
TEST_F(GlNhv, BudgetAndEviction) {
    constexpr uint32_t MiB = 1u << 20;
    const std::vector<uint8_t> five = big_record(5 * MiB);
    EXPECT_FALSE(cached(five));
    EXPECT_FALSE(cached(five));
    // 3 MiB cached: a 2 MiB picture finds nothing not larger than itself.
    const std::vector<uint8_t> three = big_record(3 * MiB), two = big_record(2 * MiB);
    EXPECT_TRUE(cached(three));
    // 3 + 2 MiB is over the budget and the only candidate is larger than the newcomer, so the
    // newcomer is refused and the 3 MiB picture must still be found.
    EXPECT_FALSE(cached(two));
    EXPECT_TRUE(cached(three));
    ASSERT_EQ(x_gl_nhv_cache_flush(), GLR_OK);
    // 1 MiB cached: a 3.5 MiB picture evicts it.
    const std::vector<uint8_t> one = big_record(MiB), three_half = big_record(7 * MiB / 2);
    EXPECT_TRUE(cached(one));
    // 1 + 3.5 MiB is over the budget too, but here the cached picture is the smaller one and gives
    // way.
    EXPECT_TRUE(cached(three_half));
    // Painted directly when not cached: the five MiB picture still paints.
    HANDLE_T s = surf(32, 8, 12);
    const GL_COLOR_T k = rgba(0, 0, 0, 0);
    const GL_RECT_T t = {0, 0, 32, 8};
    ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint(s, 12, &k, five.data(), &t), GLR_OK);
    for (uint8_t v : read_surface(s, 32, 8, 4)) ASSERT_EQ(v, 0x11);
}

TEST_F(GlNhv, ComposedThroughTheBandOrTheCacheAlike) {
    const uint32_t W = 50, H = 45;  // more rows than one band
    std::vector<uint8_t> pic(static_cast<size_t>(W) * H * 4);
    for (uint32_t i = 0; i < W * H; ++i) {
        // The odd multiplier spreads the colours, and the set bit 30 keeps alpha at 0x40 or more,
        // so no pixel is fully transparent and composing always has something to blend.
        const uint32_t v = (i * 2654435761u) | 0x40000000u;
        std::memcpy(&pic[i * 4], &v, 4);
    }
    const std::vector<uint8_t> rec = record(W * 4, pic);
    HANDLE_T band = surf(80, 60, 12), cache = surf(80, 60, 12);
    std::vector<uint8_t> bg(80 * 60 * 4);
    for (size_t i = 0; i < bg.size(); ++i) bg[i] = static_cast<uint8_t>(i * 17);
    // Byte 3 of each pixel is its alpha, so the background is opaque.
    for (size_t i = 3; i < bg.size(); i += 4) bg[i] = 0xFF;
    write_surface(band, 80, 60, 4, bg);
    write_surface(cache, 80, 60, 4, bg);
    const GL_RECT_T t = {-7, 3, 40, 60};
    ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_com(band, 12, nullptr, rec.data(), &t), GLR_OK);
    ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_compose(cache, 12, nullptr, rec.data(), &t), GLR_OK);
    ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_compose(cache, 12, nullptr, rec.data(), &t), GLR_OK)
        << "second paint, from the cache";
    // The surface named cache has been blended twice by now and differs from a single paint, so it
    // only proves that both calls succeed. A third surface with one blend is what the band's
    // result is compared with.
    HANDLE_T once = surf(80, 60, 12);
    write_surface(once, 80, 60, 4, bg);
    ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_compose(once, 12, nullptr, rec.data(), &t), GLR_OK);
    EXPECT_EQ(read_surface(band, 80, 60, 4), read_surface(once, 80, 60, 4));
    // Guards against both paths agreeing because neither painted.
    EXPECT_NE(read_surface(band, 80, 60, 4), bg);
}

TEST_F(GlNhv, BandFollowsTheModeAndWidth) {
    // ARGB4444 after the ARGB8888 warm-up, then a surface wider than before:
    // each paint gets a band of its own mode and width.
    for (const uint32_t w : {64u, 2500u}) {
        const uint32_t H = 30;
        std::vector<uint8_t> pic(static_cast<size_t>(w) * H * 2);
        for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint8_t>(i * 7 + (i & 1 ? 0xF0 : 0));
        const std::vector<uint8_t> rec = record(w * 2, pic);
        HANDLE_T band = surf(w, H, 11), cache = surf(w, H, 11);
        const GL_RECT_T t = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(H)};
        ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_com(band, 11, nullptr, rec.data(), &t), GLR_OK);
        ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_compose(cache, 11, nullptr, rec.data(), &t), GLR_OK);
        // No background is written in this test, so the comparison relies on both new surfaces
        // starting with equal contents.
        EXPECT_EQ(read_surface(band, w, H, 2), read_surface(cache, w, H, 2)) << w;
        EXPECT_NE(read_surface(band, w, H, 2), std::vector<uint8_t>(static_cast<size_t>(w) * H * 2, 0)) << w;
        ASSERT_EQ(x_gl_nhv_cache_flush(), GLR_OK);  // the next record may take this one's memory
    }
}

TEST_F(GlNhv, PaletteIndexesStay) {
    std::vector<GL_COLOR_T> entries(256);
    // Four neighbouring indexes share each colour: 36 to 39 are all red 9. A paint that went
    // through colours could turn 37 into another index of the same colour, which the exact check
    // below would catch.
    for (int i = 0; i < 256; ++i) entries[i] = rgba(static_cast<uint8_t>(i / 4), 0, 0, 255);
    HANDLE_T pal = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, entries.data(), &pal), GLR_OK);
    HANDLE_T s = surf(16, 4, 8), t2 = surf(16, 4, 8);
    ASSERT_EQ(x_gl_surface_set_palette(s, pal), GLR_OK);
    // A separate palette object with equal entries, so the picture cached by the paint on the
    // first surface is then used on a surface with a different palette handle.
    HANDLE_T pal2 = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, entries.data(), &pal2), GLR_OK);
    ASSERT_EQ(x_gl_surface_set_palette(t2, pal2), GLR_OK);
    std::vector<uint8_t> pic(16 * 4, 37);
    for (size_t i = 0; i < pic.size(); i += 3) pic[i] = 5;
    const std::vector<uint8_t> rec = record(16, pic);
    GL_COLOR_T k = rgba(1, 0, 0, 255);
    k.u3.index = 5;
    const GL_RECT_T t = {0, 0, 16, 4};
    for (HANDLE_T h : {s, t2}) {  // the first decompresses, the second is cached
        ASSERT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint(h, 8, &k, rec.data(), &t), GLR_OK);
        const std::vector<uint8_t> got = read_surface(h, 16, 4, 1);
        // Each third pixel holds the key index 5 and is skipped, leaving the surface's 0; the
        // others must arrive as 37 exactly.
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i % 3 == 0 ? 0 : 37) << i;
    }
}

TEST_F(GlNhv, RefusedAndEmptyRecords) {
    HANDLE_T s = surf(8, 8, 9);
    const std::vector<uint8_t> rec = record(16, std::vector<uint8_t>(64, 1));
    const GL_RECT_T t = {0, 0, 8, 8};
    const GL_COLOR_T k = rgba(0, 0, 0, 0);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_blt(s, 9, &k, rec.data(), &t), GLR_NOT_SUPPORTED);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint(s, 12, &k, nullptr, &t), GLR_INV_ARG);
    HANDLE_T a = surf(8, 8, 12);
    std::vector<uint8_t> empty = rec;
    // A row length of zero counts as an empty picture: both paints succeed and do not report an
    // error.
    put_le32(empty.data(), 0);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint(a, 12, &k, empty.data(), &t), GLR_OK);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_compose(a, 12, nullptr, empty.data(), &t), GLR_OK);
    // A locked surface is not painted.
    GL_LOCK_INFO_T info;
    ASSERT_EQ(x_gl_surface_lock(a, nullptr, 0, &info), GLR_OK);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_blt(a, 12, &k, rec.data(), &t), GLR_SURFACE_LOCKED);
    // Unlocked before the next checks, which would otherwise stop at the lock and never reach the
    // record.
    ASSERT_EQ(x_gl_surface_unlock(a, nullptr), GLR_OK);
    // A stream cut short.
    std::vector<uint8_t> cut = rec;
    // Only the size field shrinks to 3; the remaining bytes are still in the vector, so the error
    // shows that the painter keeps to the stated size.
    put_le32(cut.data() + 4, 3);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_blt(a, 12, &k, cut.data(), &t), GLR_COMPRESS_ERROR);
    // A row size of gigabytes from the record is refused before any buffer
    // is made for it; 65535 pixels still paint.
    std::vector<uint8_t> wide = rec;
    put_le32(wide.data(), 0xFA0000C1u);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_blt(a, 12, &k, wide.data(), &t), GLR_INV_ARG);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_compose(a, 12, nullptr, wide.data(), &t), GLR_INV_ARG);
    // 262144 bytes are 65536 pixels of four bytes, one more than the widest row accepted.
    put_le32(wide.data(), 65536u * 4);
    EXPECT_EQ(tvmw::gl::gl_surface_sw_nhv_ptn_paint_blt(a, 12, &k, wide.data(), &t), GLR_INV_ARG);
}

// A record painted on a surface of another colour mode lands as DirectFB
// converts it, whether the picture is cached or too large for the cache:
// rows of the record's pixel size never go straight into the surface's
// smaller (or differently packed) pixels.
TEST_F(GlNhv, PaintInAnotherModeMatchesTheCachedPaint) {
    struct Case {
        GL_COLORMODE_T surf_mode, rec_mode;
    } const cases[] = {{8, 12}, {11, 12}, {12, 11}};
    constexpr uint32_t W = 64, H = 16;
    // Past the cache's 4 MiB: the large record is always painted without it.
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "surface mode " << k.surf_mode << ", record mode " << k.rec_mode);
        const uint32_t b = bytes_of(k.rec_mode);
        // Enough rows to pass 4 MiB by 16: with four bytes a pixel 4194304 / 256 + 16 = 16400
        // rows, or 4198400 bytes. With two bytes it is 32784 rows.
        const uint32_t big_rows = (4u << 20) / (W * b) + 16;
        const uint32_t key = k.rec_mode == 8 ? 5 : 0xFF123456u;
        std::vector<uint8_t> top = picture(k.rec_mode, W, H, key);
        std::vector<uint8_t> all = top;
        // The filler starts below row H, outside the target, so the large and the small record
        // show the same 16 rows and their paints can be compared.
        all.resize(static_cast<size_t>(W) * b * big_rows, 0x33);
        const std::vector<uint8_t> small_rec = record(W * b, top), big_rec = record(W * b, all);
        GL_COLOR_T kc = rgba(0x12, 0x34, 0x56, 0xFF);
        kc.u3.index = 5;
        HANDLE_T direct = surf(W, H, k.surf_mode), cached = surf(W, H, k.surf_mode);
        const uint32_t sb = bytes_of(k.surf_mode);
        std::vector<uint8_t> bg(static_cast<size_t>(W) * H * sb);
        for (size_t i = 0; i < bg.size(); ++i) bg[i] = static_cast<uint8_t>(i * 29 + 3);
        write_surface(direct, W, H, sb, bg);
        write_surface(cached, W, H, sb, bg);
        HANDLE_T g_direct = NULL_HANDLE, g_cached = NULL_HANDLE;
        ASSERT_EQ(x_gl_create_graphics(direct, nullptr, nullptr, &g_direct), GLR_OK);
        ASSERT_EQ(x_gl_create_graphics(cached, nullptr, nullptr, &g_cached), GLR_OK);
        GL_RECT_T t = {0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)};
        ASSERT_EQ(x_gl_sw_nhv_pattern_paint(g_direct, k.rec_mode, &kc, big_rec.data(), &t), GLR_OK);
        // The target is set afresh so that both paints get the same rectangle, whatever the first
        // call did with the one it was handed.
        t = GL_RECT_T{0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)};
        ASSERT_EQ(x_gl_sw_nhv_pattern_paint(g_cached, k.rec_mode, &kc, small_rec.data(), &t), GLR_OK);
        // No model of the conversion is needed: the two paths are held against each other, and the
        // next check makes sure that something was painted.
        EXPECT_EQ(read_surface(direct, W, H, sb), read_surface(cached, W, H, sb));
        EXPECT_NE(read_surface(direct, W, H, sb), bg);
        EXPECT_EQ(x_gl_obj_free(g_direct), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(g_cached), GLR_OK);
        ASSERT_EQ(x_gl_nhv_cache_flush(), GLR_OK);  // the next records may take these ones' memory
    }
}

}  // namespace
