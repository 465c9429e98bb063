// A teletext rendering engine over a content database, with the 12 x 10
// teletext font, an update-rectangle manager and a canvas, for the engine's
// tests.
#ifndef TVMW_TESTS_WGL_WIDGETS_TTX_RE_FIXTURE_H
#define TVMW_TESTS_WGL_WIDGETS_TTX_RE_FIXTURE_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "wgl/widgets/ttx/wgl_ttx_re.h"
#include "wgl/widgets/ttx_cdb_fixture.h"
#include "x_gl_draw.h"

// Builds the objects a rendering test needs, turns their output into values that gtest can
// compare, and releases them afterwards. A test fills a TtxPage with cell words, stores it in the
// database, then either asks the engine for update rectangles and collects them with rects(), or
// renders through a Canvas and reads the result back with pixels(). The database and the engine
// each hold the widget's size and border insets, so resize() and insets() pass them to both.
inline bool operator==(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

// Both operators stand in the global namespace beside GL_RECT_T, where argument-dependent lookup
// finds them from gtest's templates. A failed comparison then prints {0, 60, 480, 80} rather than
// raw bytes.
inline std::ostream &operator<<(std::ostream &os, const GL_RECT_T &r) {
    return os << "{" << r.i4_left << ", " << r.i4_top << ", " << r.i4_right << ", " << r.i4_bottom << "}";
}

namespace tvmw::test {

inline const char *const kTtxBdf = "ttx_bdf";

// Character and attribute words of a cell.
inline uint32_t ttx_ch(uint32_t code, uint32_t mode = 0, uint32_t rate = 0) {
    // The code must stay below 0x800 or it runs into the mode bits. ttx_ch('X', 1, 1) gives
    // 0x28580000.
    return code << 16 | mode << 27 | rate << 29;
}
// White on blue, ttx_at(7, 4), is 0x700 | 0x8000 = 0x8700; extra is merged unshifted.
inline uint32_t ttx_at(uint32_t fg, uint32_t bg, uint32_t extra = 0) { return fg << 8 | bg << 13 | extra; }

// Both side panels shown, L columns of them on the left.
inline void ttx_side_panels(TtxPage &p, uint8_t left_cols) {
    p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_SIDE_PANELS;
    p.side.ui1_left_on = p.side.ui1_right_on = 1;
    p.side.ui1_left_cols = left_cols;
}

class TtxRe : public TtxCdb {
protected:
    WGL_FRLM_T frlm{};
    WGL_TTX_FONT_ENTRY_T font{};
    WGL_TTX_FONT_SET_T set{};
    WGL_TTX_RE_T re{};
    WGL_TTX_PUM_T pum{};
    int32_t W = 480, H = 520;  // 40 x 26 cells of 12 x 20

    void SetUp() override {
        // A static local, so the font is registered once per process and a failed load fails each
        // later set-up too.
        static const bool b_font = [] {
            const std::string path = std::string(FONT_FIXTURES) + "/teletext12x10.bdf";
            return x_fe_add_file_font(kTtxBdf, path.c_str(), 10, 10, 10) == FER_OK;
        }();
        ASSERT_TRUE(b_font);
        font.ps_font_name = kTtxBdf;
        font.e_font_size = FE_FNT_SIZE_SMALL;
        font.ui1_cols = font.ui1_rows = 1;
        // Holds the address of font, so a test's later change to font shows through the set.
        set = WGL_TTX_FONT_SET_T{480, 520, 40, 26, {12, 20, 1, &font, 0, nullptr}};
        init.ui2_font_set_count = 1;
        init.pt_font_sets = &set;
        TtxCdb::SetUp();
        wgl_frlm_init(&frlm);
        cdb.pt_frlm = &frlm;
        ASSERT_EQ(wgl_ttx_re_init(&re, &cdb, &cvsst, 1, &set), 0);
        ASSERT_EQ(wgl_ttx_pum_init(&pum, 8, 8), 0);
        resize(W, H);
    }
    // Runs in the reverse order of SetUp: the font manager goes last because the database points
    // to it.
    void TearDown() override {
        EXPECT_EQ(wgl_ttx_pum_deinit(&pum), 0);
        EXPECT_EQ(wgl_ttx_re_deinit(&re), 0);
        TtxCdb::TearDown();
        wgl_frlm_destroy(&frlm);
    }
    void resize(int32_t w, int32_t h) {
        W = w, H = h;
        wgl_ttx_cdb_set_widget_size(&cdb, w, h);
        wgl_ttx_re_update_size(&re, w, h);
    }
    void insets(const WGL_TTX_INSET_T &in) {
        wgl_ttx_cdb_set_bdr_inset(&cdb, &in);
        wgl_ttx_re_update_inset_bdr(&re, &in);
    }
    void layout(const WGL_TTX_DISP_INFO_T &d) { wgl_ttx_cdb_set_disp_info(&cdb, &d); }
    // The manager's rectangles in order of addition; the manager is emptied.
    std::vector<GL_RECT_T> rects() {
        std::vector<GL_RECT_T> v;
        for (const WGL_TTX_PUR_NODE_T *n = pum.pt_first; n != nullptr; n = n->pt_next)
            v.push_back(GL_RECT_T{n->i4_left, n->i4_top, n->i4_right, n->i4_bottom});
        wgl_ttx_pum_clear(&pum);
        return v;
    }
    // Follows the current layout: 640 pixels over 40 columns give 16.
    int32_t cw() const { return cdb.i4_cell_w; }
    int32_t ch() const { return cdb.i4_cell_h; }
};

// A canvas surface of w x h with a context translated to (x, y), where the
// widget lies; a palette handle given goes to the surface.
struct Canvas {
    HANDLE_T h_surf = NULL_HANDLE, h_gfx = NULL_HANDLE;
    int32_t w = 0, h = 0;
    GL_COLORMODE_T mode = GL_COLORMODE_ARGB8888;
    Canvas(int32_t cw_, int32_t ch_, GL_COLORMODE_T m, int32_t x, int32_t y, HANDLE_T h_pal = NULL_HANDLE)
        : w(cw_), h(ch_), mode(m) {
        GL_SURFACE_DESC_T d{uint32_t(w), uint32_t(h), m, NULL_HANDLE, NULL_HANDLE};
        EXPECT_EQ(x_gl_surface_create(&d, &h_surf), GLR_OK);
        if (h_pal != NULL_HANDLE) {
            EXPECT_EQ(x_gl_surface_set_palette(h_surf, h_pal), GLR_OK);  // the surface keeps the handle
        }
        const GL_POINT_T at{x, y};
        EXPECT_EQ(x_gl_create_graphics(h_surf, &at, nullptr, &h_gfx), GLR_OK);
    }
    ~Canvas() {
        // The context goes before the surface it draws on.
        if (h_gfx != NULL_HANDLE) {
            EXPECT_EQ(x_gl_obj_free(h_gfx), GLR_OK);
        }
        if (h_surf != NULL_HANDLE) {
            EXPECT_EQ(x_gl_obj_free(h_surf), GLR_OK);
        }
    }
    // A copy would free the same two handles again.
    Canvas(const Canvas &) = delete;
    void clear(const GL_COLOR_T &c) { EXPECT_EQ(x_gl_surface_fill(h_surf, &c, 2), GLR_OK); }
    // Pixel values (indexes, 16-bit or 32-bit words) row by row.
    std::vector<uint32_t> pixels() const {
        GL_LOCK_INFO_T li{};
        // Sized before the lock, so a failed lock still returns w x h zeros that callers can
        // index.
        std::vector<uint32_t> v(size_t(w) * h);
        if (x_gl_surface_lock(h_surf, nullptr, 0, &li) != GLR_OK) return v;
        const GL_SUBPLANE_T &pl = li.at_subplane[0];
        const uint8_t *b = static_cast<const uint8_t *>(pl.pv_bits);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Rows are ui4_pitch bytes apart in the surface but packed at w values in the
                // result.
                const uint8_t *p = b + size_t(y) * pl.ui4_pitch;
                uint32_t val = 0;
                switch (mode) {
                case GL_COLORMODE_ARGB_CLUT8: val = p[x]; break;
                case GL_COLORMODE_ARGB4444: val = uint32_t(p[2 * x]) | uint32_t(p[2 * x + 1]) << 8; break;
                // Takes four bytes per pixel; a narrower mode needs its own case, or this reads
                // past the row.
                default: std::memcpy(&val, p + 4 * x, 4); break;
                }
                v[size_t(y) * w + x] = val;
            }
        (void)x_gl_surface_unlock(h_surf, nullptr);
        return v;
    }
};

}  // namespace tvmw::test

#endif  // TVMW_TESTS_WGL_WIDGETS_TTX_RE_FIXTURE_H
