// The reference host's pictures of the software rasteriser, the rotating
// blit and the glyph effects: drawn into graphics surfaces through their pixel
// locks, as the surface layer hands locked pixels to them, and written with
// the picture writer.
#include "sw_pictures.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "font/glyph_effect.h"
#include "gl_png.h"
#include "graphics/sw/gl_raster.h"
#include "graphics/sw/gl_rotate.h"
#include "x_dbg.h"
#include "x_gl.h"

using namespace tvmw::gl;

namespace {

// The parts are not masked, so each must stay within 0 to 255 or it spills into its neighbour;
// argb(255, 24, 24, 40) gives 0xFF181828.
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// A surface held locked while it is drawn; unlocked and freed with the scope.
class Canvas {
public:
    // Any step that fails returns early with locked_ still false, which ok() reports to the
    // caller. A surface that was created but could not be locked keeps its handle in h_, so the
    // destructor still frees it.
    Canvas(uint32_t w, uint32_t h, GL_COLORMODE_T mode) {
        GL_SURFACE_DESC_T d{};
        d.ui4_width = w;
        d.ui4_height = h;
        d.e_clrmode = mode;
        GL_LOCK_INFO_T info{};
        if (x_gl_surface_create(&d, &h_) != GLR_OK) return;
        if (x_gl_surface_lock(h_, nullptr, 0, &info) != GLR_OK) return;
        locked_ = true;
        // The pixel pointer belongs to the lock: it may be used until unlock(), and the pitch
        // counts bytes, not pixels. The clip's right and bottom edges lie one past the last pixel.
        buf_ = GL_SW_BUF_T{mode, info.at_subplane[0].pv_bits, static_cast<int32_t>(info.at_subplane[0].ui4_pitch),
                           GL_RECT_T{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}};
    }
    // The lock has to go before the surface does; after write() the unlock is a no-op.
    ~Canvas() {
        unlock();
        if (h_ != 0) (void)x_gl_obj_free(h_);  // our own surface handle
    }
    // A copy would unlock and free the same surface a second time.
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    bool ok() const { return locked_; }
    const GL_SW_BUF_T &buf() const { return buf_; }
    // The clip starts at 0, so its right and bottom edges are the width and height; both are 0
    // when the constructor failed.
    int32_t w() const { return buf_.t_clip.i4_right; }
    int32_t h() const { return buf_.t_clip.i4_bottom; }
    // The value v is a raw pixel in the canvas's own mode: argb() for ARGB8888, a 565 word such as
    // 0xF800 for RGB565.
    void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t v) const {
        (void)gl_dfb_locked_fill_rect(buf_.e_mode, buf_.pv_pixels, buf_.i4_pitch, x, y, w, h, v);  // 16/32-bit modes
    }
    // An ARGB8888 pixel blended over what is there with coverage a (0..255).
    void blend(int32_t x, int32_t y, uint32_t c, uint32_t a) const {
        // Glyphs may hang over an edge, so the clipping is done per pixel here. Zero coverage
        // leaves the pixel wholly untouched, alpha included.
        if (x < 0 || y < 0 || x >= w() || y >= h() || a == 0) return;
        // The step of 4 bytes per pixel ties this method to 32-bit canvases; Text::draw takes the
        // fill path for others.
        uint8_t *p = static_cast<uint8_t *>(buf_.pv_pixels) + static_cast<size_t>(y) * buf_.i4_pitch + x * 4;
        uint32_t o;
        std::memcpy(&o, p, 4);
        uint32_t v = 0xFF000000u;
        // The weights a and 255 - a add up to 255, so no channel can pass 255 and carry into the
        // next. With c at 200, the old value at 100 and a at 128: (25600 + 12700) / 255 = 150. The
        // result's alpha is always 255, whatever c holds there.
        for (int s = 0; s < 24; s += 8) v |= ((((c >> s) & 0xFF) * a + ((o >> s) & 0xFF) * (255 - a)) / 255) << s;
        std::memcpy(p, &v, 4);
    }
    // Writes the picture; the lock is given back first.
    bool write(const std::string &path) {
        unlock();
        return gl_png_write_surface(h_, 0, path.c_str()) == GL_PNG_OK;
    }

private:
    // Called by both write() and the destructor; clearing locked_ makes the second call do
    // nothing.
    void unlock() {
        if (locked_) (void)x_gl_surface_unlock(h_, nullptr);  // GLR_OK after a lock
        locked_ = false;
    }
    HANDLE_T h_ = 0;
    bool locked_ = false;
    // Stays zeroed until the lock succeeds, so an unusable canvas has an empty clip and blend()
    // draws nothing on it.
    GL_SW_BUF_T buf_{};
};

// Labels in DejaVu Sans, blended into an ARGB8888 canvas.
class Text {
public:
    explicit Text(uint32_t px) {
        if (FT_Init_FreeType(&lib_) != 0) return;
        // A face whose size is refused is dropped from face_ as well; FT_Done_FreeType closes it
        // together with the library. A width of 0 means the same as the height.
        if (FT_New_Face(lib_, TVMW_FONT_DEJAVU, 0, &face_) != 0 || FT_Set_Pixel_Sizes(face_, 0, px) != 0)
            face_ = nullptr;
    }
    ~Text() {
        // The face goes first: closing the library destroys its remaining faces, and face_ would
        // then dangle.
        if (face_ != nullptr) (void)FT_Done_Face(face_);    // 0
        if (lib_ != nullptr) (void)FT_Done_FreeType(lib_);  // 0
    }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    // Null when the library, the font file or the size failed; draw() then does nothing, while
    // effects() gives up.
    FT_Face face() const { return face_; }
    // The text's baseline starts at (x, y); a 16-bit canvas gets the glyphs
    // as solid pixels.
    void draw(const Canvas &c, int32_t x, int32_t y, const char *s, uint32_t colour) const {
        if (face_ == nullptr) return;
        for (; *s != '\0'; ++s) {
            // The cast keeps bytes above 127 from becoming negative character codes. A character
            // that fails to load is left out and takes no room. Each load replaces the glyph held
            // in the face's slot, so b below is valid for this turn of the loop.
            if (FT_Load_Char(face_, static_cast<unsigned char>(*s), FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap &b = face_->glyph->bitmap;
            for (uint32_t j = 0; j < b.rows; ++j)
                for (uint32_t i = 0; i < b.width; ++i) {
                    // The normal render mode gives one coverage byte per pixel, with rows pitch
                    // bytes apart.
                    const uint32_t a = b.buffer[j * static_cast<uint32_t>(b.pitch) + i];
                    const int32_t px = x + face_->glyph->bitmap_left + static_cast<int32_t>(i);
                    const int32_t py = y - face_->glyph->bitmap_top + static_cast<int32_t>(j);
                    if (c.buf().e_mode == GL_COLORMODE_ARGB8888) {
                        // blend() does its own clipping; the other branch has to test the bounds
                        // itself before fill(), and takes a pixel from about half coverage up.
                        c.blend(px, py, colour, a);
                    } else if (a >= 128 && px >= 0 && py >= 0 && px < c.w() && py < c.h()) {
                        c.fill(px, py, 1, 1, colour);
                    }
                }
            // The advance is in 1/64 pixel: 704 >> 6 moves the pen by 11 pixels.
            x += static_cast<int32_t>(face_->glyph->advance.x >> 6);
        }
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// Draws straight into the locked pixels with the rasteriser's calls, section by section, each
// under its own label. Nothing here depends on an earlier section except the background, which
// covers the whole canvas and so must come first.
bool testcard(const std::string &dir) {
    Canvas c(1280, 720, GL_COLORMODE_ARGB8888);
    Text t(18);
    if (!c.ok()) return false;
    const GL_SW_BUF_T &b = c.buf();
    const GL_COLORMODE_T m = b.e_mode;
    // The edges handed to the rasteriser are the last column and row to draw on, 1279 and 719,
    // unlike t_clip in the buffer, which holds 1280 and 720.
    const int32_t l = 0, r = c.w() - 1, top = 0, bot = c.h() - 1;
    c.fill(0, 0, c.w(), c.h(), argb(255, 24, 24, 40));
    // Lines 1 to 20 pixels wide.
    t.draw(c, 20, 30, "lines 1-20 px", argb(255, 255, 255, 255));
    // Each line starts 30 pixels right of the one before and leans 20 pixels to the right; the
    // widest runs from x 590 to 610, short of the star at 660.
    for (int32_t w = 1; w <= 20; ++w) {
        const GL_POINT_T seg[2] = {{20 + (w - 1) * 30, 50}, {40 + (w - 1) * 30, 200}};
        (void)gl_draw_polygon(m, b.pv_pixels, b.i4_pitch, 2, seg, l, r, top, bot, static_cast<uint16_t>(w),
                              argb(255, 255, 255, 255), 0);  // 32-bit mode
    }
    // A star filled by the even-odd rule (its centre stays empty), outlined.
    const GL_POINT_T star[] = {{750, 40}, {830, 230}, {660, 110}, {840, 110}, {670, 230}};
    // The star's points are listed tip to tip, two steps round the ring at a time, so its edges
    // cross and go round the centre twice; that even count is what leaves it unfilled. The outline
    // is drawn after the fill so that it stays on top.
    t.draw(c, 660, 30, "even-odd star", argb(255, 255, 255, 255));
    (void)gl_fill_polygon(m, b.pv_pixels, b.i4_pitch, 5, star, l, r, top, bot, argb(255, 250, 200, 40));       // 0
    (void)gl_draw_polygon(m, b.pv_pixels, b.i4_pitch, 5, star, l, r, top, bot, 3, argb(255, 240, 60, 40), 1);  // 0
    // Ellipses: filled, and outlined with pens of 1 and 6.
    t.draw(c, 880, 30, "ellipses", argb(255, 255, 255, 255));
    // The first box is used twice, filled and then outlined over the fill; the other two share one
    // column, 80 pixels high each.
    const GL_RECT_T e1{880, 45, 1060, 215}, e2{1080, 45, 1260, 125}, e3{1080, 135, 1260, 215};
    (void)gl_fill_ellipse(m, b.pv_pixels, b.i4_pitch, &e1, l, r, top, bot, argb(255, 60, 160, 240));      // 0
    (void)gl_draw_ellipse(m, b.pv_pixels, b.i4_pitch, &e1, l, r, top, bot, 1, argb(255, 255, 255, 255));  // 0
    (void)gl_draw_ellipse(m, b.pv_pixels, b.i4_pitch, &e2, l, r, top, bot, 6, argb(255, 120, 230, 120));  // 0
    (void)gl_fill_ellipse(m, b.pv_pixels, b.i4_pitch, &e3, l, r, top, bot, argb(255, 200, 80, 200));      // 0
    // Arcs: 350 through 0 to 10 degrees, and others; pies filled and drawn.
    t.draw(c, 20, 260, "arcs 350->10, 45->135, -90->0", argb(255, 255, 255, 255));
    // Two arcs share the first box: one passes through 0 degrees, where the end angle is smaller
    // than the start, the other runs from 45 to 135.
    const GL_RECT_T a1{20, 280, 200, 460}, a2{220, 280, 400, 460};
    (void)gl_draw_arc(m, b.pv_pixels, b.i4_pitch, &a1, 350, 10, l, r, top, bot, 5, argb(255, 255, 90, 90), 0);  // 0
    (void)gl_draw_arc(m, b.pv_pixels, b.i4_pitch, &a1, 45, 135, l, r, top, bot, 3, argb(255, 90, 255, 90), 0);  // 0
    (void)gl_draw_arc(m, b.pv_pixels, b.i4_pitch, &a2, -90, 0, l, r, top, bot, 2, argb(255, 90, 160, 255), 0);  // 0
    t.draw(c, 440, 260, "pies", argb(255, 255, 255, 255));
    // In the first box the two filled pies leave 90 to 120 and 300 to 360 degrees open; in the
    // second the fill from 200 to 250 lies within the outlined pie from 30 to 330.
    const GL_RECT_T p1{440, 280, 620, 460}, p2{640, 280, 820, 460};
    (void)gl_fill_arc(m, b.pv_pixels, b.i4_pitch, &p1, 0, 90, l, r, top, bot, argb(255, 240, 160, 60), 1);       // 0
    (void)gl_fill_arc(m, b.pv_pixels, b.i4_pitch, &p1, 120, 300, l, r, top, bot, argb(255, 60, 200, 200), 1);    // 0
    (void)gl_draw_arc(m, b.pv_pixels, b.i4_pitch, &p2, 30, 330, l, r, top, bot, 3, argb(255, 250, 250, 80), 1);  // 0
    (void)gl_fill_arc(m, b.pv_pixels, b.i4_pitch, &p2, 200, 250, l, r, top, bot, argb(255, 200, 60, 60), 0);     // 0
    // Rounded rectangles, one per corner selector.
    t.draw(c, 20, 500, "rounded rectangles: selectors 00 55 AA FF 1B E4", argb(255, 255, 255, 255));
    // Split into two-bit fields, the first four bytes repeat one value, 0 to 3, in all four
    // fields; 0x1B and 0xE4 hold the four different values in opposite orders.
    const uint8_t sel[] = {0x00, 0x55, 0xAA, 0xFF, 0x1B, 0xE4};
    for (int k = 0; k < 6; ++k) {
        // Boxes are 180 pixels wide at steps of 205, so the last one ends at x 1225, inside the
        // canvas.
        const GL_RECT_T rr{20 + k * 205, 520, 200 + k * 205, 700};
        const GL_CORNER_RADII_T radii{{{40, 30}, {0, 0}, {70, 70}, {15, 60}}, sel[k]};
        GL_RECT_T boxes[4];
        gl_set_corner_arc(&rr, &radii, 1, boxes);
        gl_fill_round_rect(m, b.pv_pixels, b.i4_pitch, boxes, l, r, top, bot, argb(255, 70, 90, 170));
        // The corner boxes are worked out again, not reused: the third argument is now 3, the same
        // as the pen width of the outline drawn with them.
        gl_set_corner_arc(&rr, &radii, 3, boxes);
        (void)gl_draw_round_rect(m, b.pv_pixels, b.i4_pitch, boxes, l, r, top, bot, 3, argb(255, 240, 240, 240));  // 0
    }
    return c.write(dir + "/testcard.png");
}

// Builds one small RGB565 source and turns it eight times into cells of an ARGB8888 sheet, upright
// in the top row and mirrored in the bottom one. Both canvases stay locked throughout, since the
// blit works on their buffers directly.
bool rotate(const std::string &dir) {
    constexpr int32_t kW = 160, kH = 100, kCell = 200;
    Canvas src(kW, kH, GL_COLORMODE_RGB565), dst(4 * kCell, 2 * kCell + 30, GL_COLORMODE_ARGB8888);
    if (!src.ok() || !dst.ok()) return false;
    // The source: a gradient, a red corner at its top left, a label.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // Red grows with x in the top five bits, green with y in the middle six, and blue
            // stays at 12. At (80, 50) that is 15 << 11 | 31 << 5 | 12 = 0x7BEC. As x stays below
            // kW and y below kH, neither part can overflow its field.
            const uint32_t v = static_cast<uint32_t>(x * 31 / kW) << 11 | static_cast<uint32_t>(y * 63 / kH) << 5 | 12u;
            src.fill(x, y, 1, 1, v);
        }
    // The two bars overlap into an L at the source's origin, so its place in each cell shows where
    // the top left corner went.
    src.fill(0, 0, 24, 12, 0xF800);
    src.fill(0, 0, 12, 24, 0xF800);
    Text big(30), small(16);
    // The colour is a 565 word here, not an argb() value, because draw() fills solid pixels on a
    // 16-bit canvas.
    big.draw(src, 30, 65, "TV 565", 0xFFFF);
    dst.fill(0, 0, dst.w(), dst.h(), argb(255, 30, 30, 30));
    const char *const name[8] = {"0", "90", "180", "270", "mirror 0", "mirror 90", "mirror 180", "mirror 270"};
    for (int k = 0; k < 8; ++k) {
        // The second row starts at y 215, 15 pixels below the end of the first.
        const int32_t cx = (k % 4) * kCell, cy = (k / 4) * (kCell + 15);
        const uint32_t rot = static_cast<uint32_t>(k % 4) * 90;
        // A quarter turn swaps the picture's width and height, which the centring below must allow
        // for.
        const bool turned = rot == 90 || rot == 270;
        // The top 20 pixels of a cell are kept for its label. For k = 0 the origin is (20, 60);
        // for k = 1 the turned picture is 100 x 160 and its origin is (250, 30).
        const int32_t ox = cx + (kCell - (turned ? kH : kW)) / 2, oy = cy + 20 + (kCell - 20 - (turned ? kW : kH)) / 2;
        small.draw(dst, cx + 8, cy + 18, name[k], argb(255, 255, 255, 255));
        (void)gl_sw_rotate_buffers(&dst.buf(), &src.buf(), 0, 0, ox, oy, kW, kH, 0xFF, k >= 4 ? 1 : 0,
                                   rot);  // a converted pair and a valid rotation
    }
    return dst.write(dir + "/rotate.png");
}

// A glyph bitmap record over FreeType's rendered bitmap (not owned).
FE_BITMAP_T view(const FT_Bitmap &b) {
    // A shallow view: the buffer is still the one in the face's glyph slot, so the record holds
    // until that face loads another glyph. FreeType's bitmap has a single plane.
    FE_BITMAP_T v{};
    v.rows = b.rows;
    v.width = b.width;
    v.pitch = b.pitch;
    v.buffer = b.buffer;
    v.num_grays = b.num_grays;
    v.pixel_mode = b.pixel_mode;
    v.num_planes = 1;
    return v;
}

bool effects(const std::string &dir) {
    constexpr int32_t kCell = 150;
    Canvas c(4 * kCell, 2 * kCell, GL_COLORMODE_ARGB8888);
    // Two Text objects, each with a face of its own: drawing labels reloads the label face's slot,
    // while the 'g' in the glyph face must stay in place for plain to remain valid.
    Text glyph(96), label(14);
    if (!c.ok() || glyph.face() == nullptr) return false;
    FT_Face f = glyph.face();
    if (FT_Load_Char(f, 'g', FT_LOAD_RENDER) != 0) return false;
    const FE_BITMAP_T plain = view(f->glyph->bitmap);
    // The run function changes the bitmap in place, taking memory from the given manager, and
    // returns 0 on success.
    struct Effect {
        const char *name;
        FT_Error (*run)(FT_Memory, FE_BITMAP_T *);
    };
    // The order matters below: index 1 has to be the outline, which is coloured by its index, and
    // the loop and its grid of four columns count on eight entries.
    static const Effect kEffects[] = {
        {"plain", [](FT_Memory, FE_BITMAP_T *) -> FT_Error { return 0; }},
        {"outline 2", [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_outline(m, b, 2); }},
        {"uniform 2", [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_uniform(m, b, 2); }},
        {"raised", [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_raised(m, b, 3, 1); }},
        {"depressed", [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_raised(m, b, -3, -1); }},
        {"shadow right", [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_shadow(m, b, 4, 1); }},
        {"shadow left", [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_shadow(m, b, -4, 1); }},
        {"blurred 3", [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_blurred(m, b, 3); }},
    };
    c.fill(0, 0, c.w(), c.h(), argb(255, 40, 60, 90));
    bool ok = true;
    for (int k = 0; k < 8; ++k) {
        const int32_t cx = (k % 4) * kCell, cy = (k / 4) * kCell;
        label.draw(c, cx + 6, cy + 16, kEffects[k].name, argb(255, 255, 255, 255));
        FE_BITMAP_T bm{};
        // Each effect gets a fresh copy, so none works on another's result or on the slot's own
        // pixels. If the copy fails the effect is not run, and bm, zeroed above, is released in
        // either case.
        if (fe_bitmap_copy(f->memory, &plain, &bm) != 0 || kEffects[k].run(f->memory, &bm) != 0) {
            // One failed effect leaves its cell with just the label; the others are still drawn,
            // and the function reports false at the end.
            ok = false;
            (void)fe_bitmap_done(f->memory, &bm);  // 0: the face's memory manager
            continue;
        }
        // An effect may enlarge the bitmap, so the centring uses its new size. The casts keep the
        // subtraction signed: a bitmap wider than the cell gives a negative offset, not a huge
        // one.
        const int32_t ox = cx + (kCell - static_cast<int32_t>(bm.width)) / 2;
        const int32_t oy = cy + 20 + (kCell - 20 - static_cast<int32_t>(bm.rows)) / 2;
        // The highest grey value, used to scale pixels up to 0 to 255: 256 greys give 255 and
        // leave them unchanged, 16 greys give 15, so 15 becomes 255. A count of 0 or 1 gives 1,
        // which avoids a division by zero.
        const uint32_t ng = bm.num_grays > 1 ? bm.num_grays - 1u : 1u;
        // The effect plane in orange under the glyph plane in white (the
        // outline's one plane is its ring: the effect).
        for (int32_t plane = bm.num_planes - 1; plane >= 0; --plane) {
            // Planes lie one after another, rows * pitch bytes each. Counting down draws plane 0,
            // the glyph, last and so on top.
            const uint8_t *p = bm.buffer + static_cast<size_t>(plane) * bm.rows * static_cast<uint32_t>(bm.pitch);
            const uint32_t colour = plane == 1 || k == 1 ? argb(255, 255, 150, 30) : argb(255, 255, 255, 255);
            for (uint32_t y = 0; y < bm.rows; ++y)
                for (uint32_t x = 0; x < bm.width; ++x)
                    c.blend(ox + static_cast<int32_t>(x), oy + static_cast<int32_t>(y), colour,
                            std::min<uint32_t>(255, p[y * static_cast<uint32_t>(bm.pitch) + x] * 255u / ng));
        }
        (void)fe_bitmap_done(f->memory, &bm);  // 0: the face's memory manager
    }
    // The write stands first in the condition so that the picture is saved even when an effect
    // failed.
    return c.write(dir + "/effects.png") && ok;
}

}  // namespace

// The three makers share no state, so a failure in one does not stop the next; the result is the
// number that failed, 0 to 3.
int demo_sw_pictures_write(const char *ps_dir) {
    const std::string dir = ps_dir;
    int failed = 0;
    for (auto *make : {testcard, rotate, effects}) {
        if (!make(dir)) ++failed;
    }
    return failed;
}
