// Surfaces: creation per mode, pixel locks, reconfiguration, clip, palettes
// and clippers attached; DirectFB's own pixels as the reference of the
// packed colour values.
#include "graphics/gl_color.h"
#include "graphics/gl_dfb.h"
#include "graphics/gl_env.h"
#include "graphics/gl_report.h"

namespace {

using tvmw::gl::GlSurface;
using tvmw::gl::obj_of;
using tvmw::test::GlTest;
using tvmw::test::rgba;
using tvmw::test::with_pixels;

using SurfaceTest = GlTest;

// Reads the clip through the accessor, not the field. The rectangle starts zeroed, so a call that
// wrote nothing would show up as 0,0,0,0 rather than as stack garbage.
GL_RECT_T clip_of(HANDLE_T h) {
    GL_RECT_T r{};
    tvmw::gl::gl_surface_get_clip_area(obj_of<GlSurface>(h), &r);
    return r;
}

// Right and bottom are exclusive, as in the surface's own rectangles: a 64x32 surface has the clip
// 0,0,64,32, with its last pixel at 63,31.
bool rect_is(const GL_RECT_T &r, int32_t l, int32_t t, int32_t rr, int32_t b) {
    return r.i4_left == l && r.i4_top == t && r.i4_right == rr && r.i4_bottom == b;
}

// The parameter interface is mixed in next to GlTest, because GlTest already brings the gtest base
// class; TestWithParam would bring a second one.
class SurfaceModeTest : public GlTest, public ::testing::WithParamInterface<GL_COLORMODE_T> {};

TEST_P(SurfaceModeTest, CreateLockReconfigureClip) {
    const GL_COLORMODE_T m = GetParam();
    // Whole bytes per pixel, which holds for modes 8 to 12. In mode 12, at four bytes, a row of 64
    // pixels takes 256 bytes.
    const uint32_t bpp = tvmw::gl::gl_cm_bits(m) / 8;
    HANDLE_T h = surface(64, 32, m);
    ASSERT_NE(h, NULL_HANDLE);
    GL_SURF_INFO_T info{};
    ASSERT_EQ(x_gl_surface_get_info(h, &info), GLR_OK);
    EXPECT_EQ(info.e_clrmode, m);
    EXPECT_EQ(info.ui4_width, 64u);
    EXPECT_EQ(info.ui4_height, 32u);
    EXPECT_TRUE(rect_is(clip_of(h), 0, 0, 64, 32));

    GL_LOCK_INFO_T l1{};
    GL_LOCK_INFO_T l2{};
    ASSERT_EQ(x_gl_surface_lock(h, nullptr, 0, &l1), GLR_OK);
    EXPECT_EQ(l1.e_clrmode, m);
    EXPECT_EQ(l1.ui4_subplane, 1u);
    // The pitch may be larger than the row because of padding. That is why the scan below steps by
    // the pitch but looks at 64 * bpp bytes of each row: the padding's content is not promised.
    EXPECT_GE(l1.at_subplane[0].ui4_pitch, 64u * bpp);
    // New surfaces are cleared: to index 0 in the palette modes, to 0 otherwise.
    auto *px = static_cast<uint8_t *>(l1.at_subplane[0].pv_bits);
    for (uint32_t y = 0; y < 32; ++y) {
        // An assertion rather than an expectation, so that a surface full of garbage stops at its
        // first bad byte instead of printing thousands of failures.
        for (uint32_t x = 0; x < 64 * bpp; ++x) ASSERT_EQ(px[y * l1.at_subplane[0].ui4_pitch + x], 0) << x << "," << y;
    }
    // The second lock is refused, yet it still fills in its result: the caller gets the pixels and
    // pitch of the lock already held.
    EXPECT_EQ(x_gl_surface_lock(h, nullptr, 0, &l2), GLR_SURFACE_LOCKED);
    EXPECT_EQ(l2.at_subplane[0].pv_bits, l1.at_subplane[0].pv_bits);
    EXPECT_EQ(l2.at_subplane[0].ui4_pitch, l1.at_subplane[0].ui4_pitch);
    // Reconfiguring would free the locked pixels.
    EXPECT_EQ(x_gl_surface_reconfig(h, 16, 16, m), GLR_SURFACE_LOCKED);
    EXPECT_EQ(x_gl_surface_unlock(h, nullptr), GLR_OK);
    // The refused lock was not counted, so the single unlock above has already released the
    // surface and another one finds nothing to release.
    EXPECT_EQ(x_gl_surface_unlock(h, nullptr), GLR_NOT_LOCKED);

    // The same call that was refused under the lock is accepted after it, first with an unchanged
    // size and then with a new one. With no clipper attached, the clip has to follow to the whole
    // new area, 0,0,100,50.
    EXPECT_EQ(x_gl_surface_reconfig(h, 64, 32, m), GLR_OK);
    ASSERT_EQ(x_gl_surface_reconfig(h, 100, 50, m), GLR_OK);
    EXPECT_TRUE(rect_is(clip_of(h), 0, 0, 100, 50));
    ASSERT_EQ(x_gl_surface_get_info(h, &info), GLR_OK);
    EXPECT_EQ(info.ui4_width, 100u);
    ASSERT_EQ(x_gl_surface_lock(h, nullptr, 0, &l1), GLR_OK);
    EXPECT_EQ(l1.at_subplane[0].ui4_width, 100u);
    EXPECT_EQ(x_gl_surface_unlock(h, nullptr), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

INSTANTIATE_TEST_SUITE_P(Modes8To12, SurfaceModeTest, ::testing::Values(8u, 9u, 10u, 11u, 12u));

TEST_F(SurfaceTest, RefusedReconfigurationKeepsAWorkingSurface) {
    HANDLE_T h = surface(40, 30, GL_COLORMODE_ARGB8888);
    // New surfaces are cleared to 0, so a nonzero byte is needed to tell kept pixels from freshly
    // allocated ones after the refusal.
    with_pixels(h, [](uint8_t *px, uint32_t) { px[0] = 0x5A; });
    // DirectFB refuses a width of 0.
    EXPECT_NE(x_gl_surface_reconfig(h, 0, 30, GL_COLORMODE_ARGB8888), GLR_OK);
    GL_SURF_INFO_T info{};
    ASSERT_EQ(x_gl_surface_get_info(h, &info), GLR_OK);
    EXPECT_EQ(info.ui4_width, 40u);
    EXPECT_EQ(info.e_clrmode, GL_COLORMODE_ARGB8888);
    EXPECT_TRUE(rect_is(clip_of(h), 0, 0, 40, 30));
    with_pixels(h, [](uint8_t *px, uint32_t) { EXPECT_EQ(px[0], 0x5A); });
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

TEST_F(SurfaceTest, HeightZeroKeepsZeroInTheDescription) {
    HANDLE_T h = surface(8, 0, GL_COLORMODE_ARGB8888);
    ASSERT_NE(h, NULL_HANDLE);
    GL_SURF_INFO_T info{};
    ASSERT_EQ(x_gl_surface_get_info(h, &info), GLR_OK);
    EXPECT_EQ(info.ui4_height, 0u);
    int w = 0;
    int hh = 0;
    // The GL description and the DirectFB surface disagree on purpose here: the first keeps the
    // height it was asked for, 0, while the second has one row. Code that walks the pixels by one
    // of them must know which it uses.
    IDirectFBSurface *s = obj_of<GlSurface>(h)->p_dfb_surf;
    ASSERT_EQ(s->GetSize(s, &w, &hh), DFB_OK);
    EXPECT_EQ(hh, 1);
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

TEST_F(SurfaceTest, ModesWithoutAFormatAreRefusedAndRealFailuresTranslate) {
    for (GL_COLORMODE_T m : {0u, 1u, 2u, 7u}) {
        GL_SURFACE_DESC_T d = {8, 8, m, NULL_HANDLE, NULL_HANDLE};
        // A nonzero start value, so that the check for NULL_HANDLE proves that a failed creation
        // overwrites the caller's handle.
        HANDLE_T h = 77;
        EXPECT_NE(x_gl_surface_create(&d, &h), GLR_OK) << m;
        EXPECT_EQ(h, NULL_HANDLE);
    }
    // Width 0: DirectFB's invalid argument.
    GL_SURFACE_DESC_T d = {0, 8, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_gl_surface_create(&d, &h), GLR_NO_MEMORY);
    EXPECT_EQ(x_gl_surface_create(nullptr, &h), GLR_INV_ARG);
    // Both the handle and the result pointer are null here, so this shows only that the
    // combination is refused, not which of the two is checked first.
    EXPECT_EQ(x_gl_surface_lock(NULL_HANDLE, nullptr, 0, nullptr), GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_unlock(NULL_HANDLE, nullptr), GLR_INV_ARG);

    // A second Lock of the DirectFB surface itself.
    h = surface(4, 4, GL_COLORMODE_ARGB8888);
    // Goes around x_gl_surface_lock, which answers a second lock with GLR_SURFACE_LOCKED, to
    // obtain a genuine DirectFB error for the translation.
    IDirectFBSurface *s = obj_of<GlSurface>(h)->p_dfb_surf;
    void *p = nullptr;
    int pitch = 0;
    ASSERT_EQ(s->Lock(s, DSLF_WRITE, &p, &pitch), DFB_OK);
    DFBResult second = s->Lock(s, DSLF_WRITE, &p, &pitch);
    EXPECT_NE(second, DFB_OK);
    EXPECT_EQ(tvmw::gl::gl_dfb_ret_2_gl(second), GLR_DRV_ERROR) << DirectFBErrorString(second);
    // One Unlock balances the one Lock that succeeded; it comes before the surface is freed.
    ASSERT_EQ(s->Unlock(s), DFB_OK);
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

TEST_F(SurfaceTest, FrameBufferMemorySurface) {
    GL_SURFACE_DESC_T d = {32, 16, GL_COLORMODE_ARGB4444, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_gl_surface_create_from_fbm(&d, &h), GLR_OK);
    EXPECT_EQ(obj_of<GlSurface>(h)->b_fbm, 1);
    EXPECT_EQ(obj_of<GlSurface>(h)->e_strg, tvmw::gl::GL_STRG_FBM);
    DFBSurfaceCapabilities caps = DSCAPS_NONE;
    IDirectFBSurface *s = obj_of<GlSurface>(h)->p_dfb_surf;
    ASSERT_EQ(s->GetCapabilities(s, &caps), DFB_OK);
    EXPECT_EQ(caps & DSCAPS_STEREO, 0);
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

// The report goes out for every failure, also the one that translates to
// success (DirectFB's IPC failure).
TEST(GlReport, FailureReportedAlsoWhenItTranslatesToOk) {
    testing::internal::CaptureStdout();
    // The name and the number passed here must come back in the printed text as "gl_dfb <7>",
    // while the returned code is GLR_OK. The output is collected before the checks, so their own
    // messages are not swallowed by the capture.
    int32_t r = tvmw::gl::gl_dfb_check(static_cast<DFBResult>(DR__RESULT_BASE + 22), "gl_dfb", 7, "p->Call(p)");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, GLR_OK);
    EXPECT_NE(out.find("[DFB Ret error:]gl_dfb <7>:\n\t"), std::string::npos) << out;
}

// DirectFB's Clear of a 1x1 surface, read back, against the packed values.
TEST_F(SurfaceTest, DirectFBClearMatchesPackedValues) {
    // Both ends of the range and the two sides of its middle, where narrowing to fewer bits or to
    // a single alpha bit changes its answer.
    const uint8_t vals[] = {0, 1, 127, 128, 255};
    for (GL_COLORMODE_T m : {9u, 10u, 11u, 12u}) {
        HANDLE_T h = surface(1, 1, m);
        IDirectFBSurface *s = obj_of<GlSurface>(h)->p_dfb_surf;
        for (uint8_t a : vals) {
            // Mode 10: DirectFB sets the alpha bit from 128 on, the packed value from 1.
            if (m == 10 && a >= 1 && a <= 127) continue;
            for (uint8_t c : vals) {
                // Green runs against red and blue, for example 1, 254, 1, so a green value packed
                // into the wrong field shows up.
                const GL_COLOR_T col = rgba(c, static_cast<uint8_t>(255 - c), c, a);
                ASSERT_EQ(s->Clear(s, col.u1.r, col.u2.g, col.u3.b, col.a), DFB_OK);
                uint32_t px = 0;
                with_pixels(h, [&](uint8_t *p, uint32_t) {
                    if (m == 12) {
                        // Copied rather than read through a cast pointer, which keeps the read
                        // free of alignment and aliasing trouble. The other modes here take two
                        // bytes, widened so that one comparison serves all.
                        std::memcpy(&px, p, 4);
                    } else {
                        uint16_t v = 0;
                        std::memcpy(&v, p, 2);
                        px = v;
                    }
                });
                ASSERT_EQ(px, tvmw::gl::gl_dfb_compose_packed_color(&col, m))
                    << "mode " << m << " a " << +a << " c " << +c;
            }
        }
        EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
    }
}

TEST_F(SurfaceTest, ClipperAtCreationAndAttachedIsClampedToTheSurface) {
    const GL_RECT_T inner = {10, 10, 50, 50};
    const GL_RECT_T outer = {-5, -5, 5000, 5000};
    // Left 50 lies past right 10. The clipper accepts it, and only on a surface does it turn into
    // the empty clip 0,0,0,0.
    const GL_RECT_T inverted = {50, 10, 10, 50};
    HANDLE_T c_in = NULL_HANDLE;
    HANDLE_T c_out = NULL_HANDLE;
    HANDLE_T c_inv = NULL_HANDLE;
    ASSERT_EQ(x_gl_clipper_create(1, &inner, &c_in), GLR_OK);
    ASSERT_EQ(x_gl_clipper_create(1, &outer, &c_out), GLR_OK);
    ASSERT_EQ(x_gl_clipper_create(1, &inverted, &c_inv), GLR_OK);

    HANDLE_T h = surface(720, 576, GL_COLORMODE_ARGB8888, c_in);
    EXPECT_TRUE(rect_is(obj_of<GlSurface>(h)->t_clip, 10, 10, 50, 50));
    HANDLE_T h2 = surface(720, 576, GL_COLORMODE_ARGB8888, c_out);
    // Each side is clamped on its own: -5 becomes 0, and 5000 becomes 720 across and 576 down.
    EXPECT_TRUE(rect_is(obj_of<GlSurface>(h2)->t_clip, 0, 0, 720, 576));
    EXPECT_TRUE(rect_is(clip_of(h2), 0, 0, 720, 576));

    ASSERT_EQ(x_gl_surface_set_clipper(h, c_out), GLR_OK);
    EXPECT_TRUE(rect_is(clip_of(h), 0, 0, 720, 576));
    ASSERT_EQ(x_gl_surface_set_clipper(h, c_in), GLR_OK);
    EXPECT_TRUE(rect_is(clip_of(h), 10, 10, 50, 50));
    ASSERT_EQ(x_gl_surface_set_clipper(h, c_inv), GLR_OK);
    EXPECT_TRUE(rect_is(obj_of<GlSurface>(h)->t_clip, 0, 0, 0, 0));
    // A handle value that was not handed out is refused. The null handle on the next line is
    // different: it is valid and detaches the clipper, which opens the clip to the whole surface
    // again.
    EXPECT_EQ(x_gl_surface_set_clipper(h, c_in + 5000), GLR_INV_HANDLE);
    ASSERT_EQ(x_gl_surface_set_clipper(h, NULL_HANDLE), GLR_OK);
    EXPECT_TRUE(rect_is(clip_of(h), 0, 0, 720, 576));

    // The surfaces keep their own duplicates: the clippers outlive our handles.
    ASSERT_EQ(x_gl_surface_set_clipper(h, c_in), GLR_OK);
    // All three handles are freed while a clipper is still attached, and the clip read afterwards
    // must be unchanged.
    for (HANDLE_T c : {c_in, c_out, c_inv}) EXPECT_EQ(x_gl_obj_free(c), GLR_OK);
    EXPECT_TRUE(rect_is(clip_of(h), 10, 10, 50, 50));
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(h2), GLR_OK);
}

TEST_F(SurfaceTest, PaletteHandlesGivenToKeepAreFreedWithTheSurface) {
    const GL_COLOR_T e[4] = {rgba(0, 0, 0, 0), rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 255, 255)};
    HANDLE_T pal = NULL_HANDLE;
    HANDLE_T pal2 = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(8, 4, e, &pal), GLR_OK);
    ASSERT_EQ(x_gl_palette_create(8, 4, e, &pal2), GLR_OK);
    // The description's palette is only recorded: the surface never frees it.
    GL_SURFACE_DESC_T d = {8, 8, GL_COLORMODE_ARGB_CLUT8, pal, NULL_HANDLE};
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_gl_surface_create(&d, &h), GLR_OK);
    EXPECT_EQ(x_gl_surface_set_palette(h, NULL_HANDLE), GLR_OK);
    // A duplicate is handed over because the surface takes ownership of what it is given here.
    // Passing pal itself would leave nothing for the free at the end of the test.
    EXPECT_EQ(x_gl_surface_set_palette(h, tvmw::gl::gl_palette_duplicate_handle(pal)), GLR_OK);
    // A second one replaces (and frees) the first duplicate.
    EXPECT_EQ(x_gl_surface_set_palette(h, tvmw::gl::gl_palette_duplicate_handle(pal2)), GLR_OK);
    EXPECT_EQ(x_gl_surface_set_palette(h, pal2 + 7000), GLR_INV_HANDLE);
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
    // Both originals can still be freed after the surface is gone: neither the recorded handle nor
    // the two duplicates took them along.
    EXPECT_EQ(x_gl_obj_free(pal), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(pal2), GLR_OK);
}

}  // namespace
