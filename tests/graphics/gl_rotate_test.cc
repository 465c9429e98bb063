// Rotated and mirrored blits between surfaces against DirectFB's own
// rotating Blit (a mirror first through a horizontally flipping blit).
#include <gtest/gtest.h>

#include <vector>

#include "graphics/gl_dfb.h"
#include "graphics/gl_obj.h"
#include "graphics/gl_sw_blt.h"
#include "tests/graphics/gl_env.h"

using namespace tvmw::gl;

namespace {

// Checks gl_sw_blt_surface_with_rotation against a reference picture, against a formula when
// source and target are one surface, and by its error codes. Patterns go straight into surface
// memory through with_pixels, and results come back through pixels as vectors that compare with
// ==. The blit takes the objects behind the handles, while freeing goes through the handles.
class GlRotate : public tvmw::test::GlTest {
protected:
    static GlSurface *obj(HANDLE_T h) { return reinterpret_cast<GlSurface *>(gl_dfb_handle_get_obj(HT_GL_SURFACE, h)); }
    // Leaves out row padding, so surfaces of different pitch still compare equal. The fixed 4
    // bytes a pixel suit ARGB8888.
    static std::vector<uint32_t> pixels(HANDLE_T h, uint32_t w, uint32_t ht) {
        std::vector<uint32_t> v;
        tvmw::test::with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
            for (uint32_t y = 0; y < ht; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    uint32_t q;
                    std::memcpy(&q, p + y * pitch + x * 4, 4);
                    v.push_back(q);
                }
        });
        return v;
    }
};

TEST_F(GlRotate, EightOrientationsEqualDirectFBsBlit) {
    const uint32_t W = 37, H = 23, N = 48;
    HANDLE_T src = surface(W, H, GL_COLORMODE_ARGB8888), flip = surface(W, H, GL_COLORMODE_ARGB8888);
    tvmw::test::with_pixels(src, [&](uint8_t *p, uint32_t pitch) {
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                // Red is 6x (at most 216) and green 11y (at most 242): neither wraps, so no two
                // pixels are alike and a misplaced one shows.
                const uint32_t v = 0xFF000000u | (x * 6) << 16 | (y * 11) << 8 | ((x * y) & 0xFF);
                std::memcpy(p + y * pitch + x * 4, &v, 4);
            }
    });
    IDirectFBSurface *s = obj(src)->p_dfb_surf, *f = obj(flip)->p_dfb_surf;
    ASSERT_EQ(f->SetBlittingFlags(f, DSBLIT_FLIP_HORIZONTAL), DFB_OK);
    ASSERT_EQ(f->Blit(f, s, nullptr, 0, 0), DFB_OK);
    // Indexed by k, for our k * 90 degrees clockwise. DirectFB turns counter-clockwise, so 90
    // pairs with ROTATE270.
    const DFBSurfaceBlittingFlags turn[] = {DSBLIT_NOFX, DSBLIT_ROTATE270, DSBLIT_ROTATE180, DSBLIT_ROTATE90};
    for (uint8_t mirror : {0, 1}) {
        for (uint32_t k = 0; k < 4; ++k) {
            // 48 holds either shape at (3, 5): upright ends at 40 x 28, a quarter turn at 26 x 42.
            HANDLE_T ours = surface(N, N, GL_COLORMODE_ARGB8888), theirs = surface(N, N, GL_COLORMODE_ARGB8888);
            IDirectFBSurface *t = obj(theirs)->p_dfb_surf;
            ASSERT_EQ(t->Clear(t, 0, 0, 0, 0), DFB_OK);
            ASSERT_EQ(obj(ours)->p_dfb_surf->Clear(obj(ours)->p_dfb_surf, 0, 0, 0, 0), DFB_OK);
            ASSERT_EQ(t->SetBlittingFlags(t, turn[k]), DFB_OK);
            ASSERT_EQ(t->Blit(t, mirror ? f : s, nullptr, 3, 5), DFB_OK);
            ASSERT_EQ(t->ReleaseSource(t), DFB_OK);
            ASSERT_EQ(gl_sw_blt_surface_with_rotation(obj(ours), obj(src), 0, 0, 3, 5, W, H, 0xFF, mirror, k * 90, 0),
                      GLR_OK);
            EXPECT_EQ(pixels(ours, N, N), pixels(theirs, N, N)) << "rotation " << k * 90 << " mirror " << int{mirror};
            EXPECT_EQ(x_gl_obj_free(ours), GLR_OK);
            EXPECT_EQ(x_gl_obj_free(theirs), GLR_OK);
        }
    }
    EXPECT_EQ(f->ReleaseSource(f), DFB_OK);
    EXPECT_EQ(x_gl_obj_free(src), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(flip), GLR_OK);
}

// Source (8 x 16) and target (16 x 8) share the top left 8 x 8. Written in place row by row, (0,
// 0) would hold 240 before (15, 0) takes its old value, 0.
TEST_F(GlRotate, OntoItselfThroughACopy) {
    const uint32_t N = 16;
    HANDLE_T h = surface(N, N, GL_COLORMODE_ARGB8888);
    tvmw::test::with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
        for (uint32_t y = 0; y < N; ++y)
            for (uint32_t x = 0; x < N; ++x) {
                const uint32_t v = y * N + x;
                std::memcpy(p + y * pitch + x * 4, &v, 4);
            }
    });
    // The left half turned clockwise onto the whole: (X, Y) takes (Y, 7 - X).
    ASSERT_EQ(gl_sw_blt_surface_with_rotation(obj(h), obj(h), 0, 0, 0, 0, 8, 16, 0xFF, 0, 90, 0), GLR_OK);
    const std::vector<uint32_t> v = pixels(h, N, N);
    for (uint32_t Y = 0; Y < 8; ++Y)
        for (uint32_t X = 0; X < 16; ++X) EXPECT_EQ(v[Y * N + X], (15 - X) * N + Y) << X << "," << Y;
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

TEST_F(GlRotate, RefusedArguments) {
    HANDLE_T a = surface(8, 8, GL_COLORMODE_ARGB8888), b = surface(8, 8, GL_COLORMODE_ARGB_CLUT8);
    // 45 is no quarter turn; the next call has a valid angle but differing colour modes.
    EXPECT_EQ(gl_sw_blt_surface_with_rotation(obj(a), obj(a), 0, 0, 0, 0, 4, 4, 0xFF, 0, 45, 0), GLR_INV_ARG);
    EXPECT_EQ(gl_sw_blt_surface_with_rotation(obj(a), obj(b), 0, 0, 0, 0, 4, 4, 0xFF, 0, 90, 0),
              GLR_FORMAT_NOT_SUPPORTED);
    EXPECT_EQ(x_gl_obj_free(a), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(b), GLR_OK);
}

}  // namespace
