// Bad input through the graphics API: null pointers, null, freed and
// wrong-type handles, zero, huge and negative sizes and coordinates, colour
// modes out of range. Each call answers a failure code (or, for areas that
// clip away, a harmless success), never crashes, and leaves no handle behind.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/graphics/gl_env.h"
#include "x_gl_draw.h"

namespace {

using tvmw::test::rgba;

// What a case may answer: one exact code, any failure, or anything at all
// (the call only has to survive: an area that clips away may succeed).
enum class Want { kExact, kFail, kAny };

// Drives a table of named bad calls through one parameterised test. The fixture builds a fresh set
// of handles for each case, good, wrong-typed and freed, and the case's function receives them by
// reference and returns one code. The test judges that code by the case's Want, then uses the good
// objects again, and teardown expects each of them to be freeable still. Cases that create an
// object free it themselves. Two plain tests at the end cover double frees and a locked surface.
struct BadCtx {
    HANDLE_T h_surf = NULL_HANDLE;   // 64 x 64 ARGB8888
    HANDLE_T h_src = NULL_HANDLE;    // 16 x 16 ARGB8888
    HANDLE_T h_clut = NULL_HANDLE;   // 16 x 16 CLUT8
    HANDLE_T h_gfx = NULL_HANDLE;    // a context on h_surf
    HANDLE_T h_clip = NULL_HANDLE;   // a clipper: the wrong type for a surface
    HANDLE_T h_freed = NULL_HANDLE;  // a surface already freed
};

// The call takes its handles as an argument because the table is built before any fixture exists,
// so no lambda could capture them. The code field counts only for kExact; the other kinds leave it
// 0.
struct GlBadCase {
    const char *name;
    std::function<int32_t(BadCtx &)> call;
    Want want;
    int32_t code;
};

// Lets the test framework print a case by its name instead of dumping the bytes of the struct.
std::ostream &operator<<(std::ostream &os, const GlBadCase &c) { return os << c.name; }

// A creation the Part allows: the object made is freed again, so the result
// alone tells.
int32_t drop(int32_t r, const HANDLE_T *ph) {
    // The handle comes by pointer because C++ does not fix the order in which arguments are
    // evaluated: passed by value, it could be read before the create call had written it. It is
    // read only when r is GLR_OK. A failed free replaces the result, so a case that demands GLR_OK
    // then fails.
    if (r == GLR_OK && x_gl_obj_free(*ph) != GLR_OK) return GLR_HANDLE_FAIL;
    return r;
}

// Has no positive counterpart in 32 bits, so negating it or taking its absolute value overflows.
constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;
// 4294967295 when read as a size, but -1 if the code under test converts it to a signed int.
constexpr uint32_t kHuge = UINT32_MAX;
const GL_COLOR_T kRed = rgba(255, 0, 0, 255);

GlBadCase exact(const char *n, std::function<int32_t(BadCtx &)> f, int32_t code) {
    return {n, std::move(f), Want::kExact, code};
}
// The trailing 0 is a filler: kFail is judged by the sign of the answer.
GlBadCase fails(const char *n, std::function<int32_t(BadCtx &)> f) { return {n, std::move(f), Want::kFail, 0}; }
GlBadCase any(const char *n, std::function<int32_t(BadCtx &)> f) { return {n, std::move(f), Want::kAny, 0}; }

const std::vector<GlBadCase> &gl_bad_cases() {
    // Built once on the first call and kept until exit, so the returned reference stays valid for
    // the whole run.
    static const std::vector<GlBadCase> cases = {
        // Object layer.
        exact(
            "FreeNull", [](BadCtx &) { return x_gl_obj_free(NULL_HANDLE); }, GLR_INV_HANDLE),
        exact(
            "FreeFreed", [](BadCtx &c) { return x_gl_obj_free(c.h_freed); }, GLR_INV_HANDLE),
        exact(
            "FreeGarbage", [](BadCtx &) { return x_gl_obj_free(static_cast<HANDLE_T>(0x7fff1234)); }, GLR_INV_HANDLE),
        exact(
            "PackedColorNull",
            [](BadCtx &) { return static_cast<int32_t>(gl_compose_packed_color(nullptr, GL_COLORMODE_ARGB8888)); }, 0),
        any("PackedColorBadMode",
            [](BadCtx &) { return static_cast<int32_t>(gl_compose_packed_color(&kRed, 999)) * 0; }),
        // Surfaces.
        exact(
            "CreateNullDesc",
            [](BadCtx &) {
                // Left without a value, since the case looks at the return code alone.
                HANDLE_T h;
                return x_gl_surface_create(nullptr, &h);
            },
            GLR_INV_ARG),
        exact(
            "CreateNullOut",
            [](BadCtx &) {
                // The fields are width, height, colour mode, palette handle and clipper handle, in
                // that order; the cases below spoil one or two of them at a time.
                GL_SURFACE_DESC_T d = {8, 8, GL_COLORMODE_ARGB8888, 0, 0};
                return x_gl_surface_create(&d, nullptr);
            },
            GLR_INV_ARG),
        fails("CreateZeroWidth",
              [](BadCtx &) {
                  GL_SURFACE_DESC_T d = {0, 8, GL_COLORMODE_ARGB8888, 0, 0};
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_surface_create(&d, &h);
              }),
        // A height of 0 becomes 1; an unknown colour mode gets the fallback format
        // and the palette handle is only recorded.
        exact(
            "CreateZeroHeight",
            [](BadCtx &) {
                GL_SURFACE_DESC_T d = {8, 0, GL_COLORMODE_ARGB8888, 0, 0};
                HANDLE_T h = NULL_HANDLE;
                return drop(x_gl_surface_create(&d, &h), &h);
            },
            GLR_OK),
        fails("CreateHugeWidth",
              [](BadCtx &) {
                  // At 4 bytes a pixel one row needs 17179869180 bytes, far beyond 32 bits, so the
                  // size must be refused rather than computed with wraparound.
                  GL_SURFACE_DESC_T d = {kHuge, 8, GL_COLORMODE_ARGB8888, 0, 0};
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_surface_create(&d, &h);
              }),
        fails("CreateHugeBoth",
              [](BadCtx &) {
                  // 65536 times 65536 is 2 to the power 32, which is 0 in 32-bit arithmetic. A
                  // limit tested on the wrapped product would let this through, although each side
                  // on its own looks moderate.
                  GL_SURFACE_DESC_T d = {0x10000, 0x10000, GL_COLORMODE_ARGB8888, 0, 0};
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_surface_create(&d, &h);
              }),
        fails("CreateNegativeWidth",
              [](BadCtx &) {
                  // The width field is unsigned, so -8 arrives as 4294967288 and has to be caught
                  // as too large, not as negative.
                  GL_SURFACE_DESC_T d = {static_cast<uint32_t>(-8), 8, GL_COLORMODE_ARGB8888, 0, 0};
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_surface_create(&d, &h);
              }),
        any("CreateBadMode",
            [](BadCtx &) {
                // Mode 99 may be accepted or refused. If a surface is made, drop() frees it again.
                GL_SURFACE_DESC_T d = {8, 8, 99, 0, 0};
                HANDLE_T h = NULL_HANDLE;
                return drop(x_gl_surface_create(&d, &h), &h);
            }),
        any("CreateModeMax",
            [](BadCtx &) {
                GL_SURFACE_DESC_T d = {8, 8, kHuge, 0, 0};
                HANDLE_T h = NULL_HANDLE;
                return drop(x_gl_surface_create(&d, &h), &h);
            }),
        any("BadModeSurfaceDraws",
            [](BadCtx &) {
                // Goes one step further than creation: if the surface with the unknown mode
                // exists, it is filled, drawn on and locked, so that code that picks a pixel
                // format by mode is reached too.
                GL_SURFACE_DESC_T d = {16, 16, 99, 0, 0};
                HANDLE_T h = NULL_HANDLE;
                // A refused creation is an allowed answer, and there is no surface to draw on or
                // free.
                if (x_gl_surface_create(&d, &h) != GLR_OK) return 0;
                GL_RECT_T r = {0, 0, 16, 16};
                GL_POINT_T p[3] = {{0, 0}, {15, 0}, {8, 15}}, a = {0, 0}, b = {15, 15};
                GL_LOCK_INFO_T i;
                (void)x_gl_surface_fill(h, &kRed, 0);  // any answer: the calls only must not break
                (void)x_gl_surface_draw_rect(h, &r, &kRed, 1, 1, 0);
                (void)x_gl_surface_draw_ellipse(h, &r, &kRed, 1, 1, 0);
                (void)x_gl_surface_draw_polygon(h, 3, p, &kRed, 1, 1, 0);
                (void)x_gl_surface_draw_line(h, &a, &b, &kRed, 3, 0);
                // Unlocks only after a lock that succeeded, so the free below meets an unlocked
                // surface.
                if (x_gl_surface_lock(h, nullptr, 0, &i) == GLR_OK) (void)x_gl_surface_unlock(h, nullptr);
                return x_gl_obj_free(h);
            }),
        fails("CreateReservedMode",
              [](BadCtx &) {
                  GL_SURFACE_DESC_T d = {8, 8, GL_COLORMODE_RESERVED_15, 0, 0};
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_surface_create(&d, &h);
              }),
        fails("CreateFreedClipper",
              [](BadCtx &c) {
                  // The handle was valid once; a lookup must notice that its object is gone.
                  GL_SURFACE_DESC_T d = {8, 8, GL_COLORMODE_ARGB8888, 0, c.h_freed};
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_surface_create(&d, &h);
              }),
        fails("CreateWrongTypeClipper",
              [](BadCtx &c) {
                  // h_src is a live surface, so testing that the handle exists is not enough: its
                  // type has to be compared as well.
                  GL_SURFACE_DESC_T d = {8, 8, GL_COLORMODE_ARGB8888, 0, c.h_src};
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_surface_create(&d, &h);
              }),
        any("CreateWrongTypePalette",
            [](BadCtx &c) {
                // A surface handle stands where a palette belongs. Either answer is accepted, in
                // contrast to the wrong clipper above, which must fail.
                GL_SURFACE_DESC_T d = {8, 8, GL_COLORMODE_ARGB_CLUT8, c.h_src, 0};
                HANDLE_T h = NULL_HANDLE;
                return drop(x_gl_surface_create(&d, &h), &h);
            }),
        fails("ReconfigNull", [](BadCtx &) { return x_gl_surface_reconfig(NULL_HANDLE, 8, 8, GL_COLORMODE_ARGB8888); }),
        fails("ReconfigFreed", [](BadCtx &c) { return x_gl_surface_reconfig(c.h_freed, 8, 8, GL_COLORMODE_ARGB8888); }),
        fails("ReconfigWrongType",
              [](BadCtx &c) { return x_gl_surface_reconfig(c.h_clip, 8, 8, GL_COLORMODE_ARGB8888); }),
        fails("ReconfigZero", [](BadCtx &c) { return x_gl_surface_reconfig(c.h_src, 0, 0, GL_COLORMODE_ARGB8888); }),
        fails("ReconfigHuge",
              [](BadCtx &c) { return x_gl_surface_reconfig(c.h_src, kHuge, kHuge, GL_COLORMODE_ARGB8888); }),
        any("ReconfigBadMode",
            [](BadCtx &c) {
                // Bitwise or runs both calls, where || would skip the second after a nonzero
                // first. A negative code keeps its sign bit through the or, so the result is
                // negative if either call failed. The other cases that join calls with | work in
                // the same way.
                return x_gl_surface_reconfig(c.h_src, 16, 16, 77) |
                       x_gl_surface_reconfig(c.h_src, 16, 16, GL_COLORMODE_ARGB8888);
            }),
        fails("LockNull",
              [](BadCtx &) {
                  // The info struct is real, so the null handle is the sole reason for refusal
                  // here; LockNullInfo below tests the opposite pairing.
                  GL_LOCK_INFO_T i;
                  return x_gl_surface_lock(NULL_HANDLE, nullptr, 0, &i);
              }),
        fails("LockFreed",
              [](BadCtx &c) {
                  GL_LOCK_INFO_T i;
                  return x_gl_surface_lock(c.h_freed, nullptr, 0, &i);
              }),
        fails("LockWrongType",
              [](BadCtx &c) {
                  GL_LOCK_INFO_T i;
                  return x_gl_surface_lock(c.h_clip, nullptr, 0, &i);
              }),
        fails("LockNullInfo", [](BadCtx &c) { return x_gl_surface_lock(c.h_surf, nullptr, 0, nullptr); }),
        fails("UnlockNotLocked", [](BadCtx &c) { return x_gl_surface_unlock(c.h_surf, nullptr); }),
        fails("UnlockNull", [](BadCtx &) { return x_gl_surface_unlock(NULL_HANDLE, nullptr); }),
        fails("UnlockFreed", [](BadCtx &c) { return x_gl_surface_unlock(c.h_freed, nullptr); }),
        fails("InfoNull", [](BadCtx &c) { return x_gl_surface_get_info(c.h_surf, nullptr); }),
        fails("InfoFreed",
              [](BadCtx &c) {
                  GL_SURF_INFO_T i;
                  return x_gl_surface_get_info(c.h_freed, &i);
              }),
        fails("InfoWrongType",
              [](BadCtx &c) {
                  GL_SURF_INFO_T i;
                  return x_gl_surface_get_info(c.h_clip, &i);
              }),
        fails("SetPaletteWrongType", [](BadCtx &c) { return x_gl_surface_set_palette(c.h_clut, c.h_src); }),
        fails("SetPaletteFreed", [](BadCtx &c) { return x_gl_surface_set_palette(c.h_clut, c.h_freed); }),
        exact(
            "SetPaletteOnNull", [](BadCtx &) { return x_gl_surface_set_palette(NULL_HANDLE, NULL_HANDLE); }, GLR_OK),
        fails("SetClipperWrongType", [](BadCtx &c) { return x_gl_surface_set_clipper(c.h_surf, c.h_src); }),
        fails("SetClipperFreed", [](BadCtx &c) { return x_gl_surface_set_clipper(c.h_surf, c.h_freed); }),
        fails("SetClipperOnWrongType", [](BadCtx &c) { return x_gl_surface_set_clipper(c.h_clip, c.h_clip); }),
        // Palettes and clippers.
        fails("PaletteNullOut",
              [](BadCtx &) {
                  // Mode, count and entries are all usable, which leaves the null out pointer as
                  // the one thing to refuse.
                  GL_COLOR_T e[2] = {kRed, kRed};
                  return x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 2, e, nullptr);
              }),
        fails("PaletteNullEntries",
              [](BadCtx &) {
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 2, nullptr, &h);
              }),
        any("PaletteBadMode",
            [](BadCtx &) {
                GL_COLOR_T e[2] = {kRed, kRed};
                HANDLE_T h = NULL_HANDLE;
                return drop(x_gl_palette_create(99, 2, e, &h), &h);
            }),
        any("PaletteTooMany",
            [](BadCtx &) {
                // 65535 is the largest 16-bit count. The vector really holds that many colours, so
                // a callee that reads them all stays inside it.
                std::vector<GL_COLOR_T> e(65535, kRed);
                HANDLE_T h = NULL_HANDLE;
                return drop(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT2, 65535, e.data(), &h), &h);
            }),
        fails("PaletteSetOnSurface",
              [](BadCtx &c) {
                  GL_COLOR_T e[2] = {kRed, kRed};
                  return x_gl_palette_set_entries(c.h_surf, 0, 2, e);
              }),
        fails("PaletteGetOnFreed",
              [](BadCtx &c) {
                  GL_COLOR_T e[2];
                  return x_gl_palette_get_entries(c.h_freed, 0, 2, e);
              }),
        fails("ClipperNullOut",
              [](BadCtx &) {
                  GL_RECT_T r = {0, 0, 4, 4};
                  return x_gl_clipper_create(1, &r, nullptr);
              }),
        exact(
            "ClipperNullRects",
            [](BadCtx &) {
                // A null list with a count of 3 is accepted on creation, while ClipperSetNullRects
                // below expects a failure for the same pairing on an existing clipper. Keep the
                // two apart when changing either.
                HANDLE_T h = NULL_HANDLE;
                return drop(x_gl_clipper_create(3, nullptr, &h), &h);
            },
            GLR_OK),
        fails("ClipperGetNull", [](BadCtx &c) { return x_gl_clipper_get_clip_list(c.h_clip, nullptr, nullptr); }),
        fails("ClipperGetOnSurface",
              [](BadCtx &c) {
                  // The count matches the single rectangle behind r, so the surface handle is the
                  // only thing wrong.
                  uint16_t n = 1;
                  GL_RECT_T r;
                  return x_gl_clipper_get_clip_list(c.h_surf, &n, &r);
              }),
        fails("ClipperSetOnFreed",
              [](BadCtx &c) {
                  GL_RECT_T r = {0, 0, 4, 4};
                  return x_gl_clipper_set_clip_list(c.h_freed, 1, &r);
              }),
        fails("ClipperSetNullRects", [](BadCtx &c) { return x_gl_clipper_set_clip_list(c.h_clip, 2, nullptr); }),
        // Blits.
        fails("BltNullDst", [](BadCtx &c) { return x_gl_surface_blt(NULL_HANDLE, c.h_src, 0, 0, 0, 0, 8, 8, 255, 0); }),
        fails("BltNullSrc",
              [](BadCtx &c) { return x_gl_surface_blt(c.h_surf, NULL_HANDLE, 0, 0, 0, 0, 8, 8, 255, 0); }),
        fails("BltFreedSrc", [](BadCtx &c) { return x_gl_surface_blt(c.h_surf, c.h_freed, 0, 0, 0, 0, 8, 8, 255, 0); }),
        fails("BltWrongTypeDst",
              [](BadCtx &c) { return x_gl_surface_blt(c.h_clip, c.h_src, 0, 0, 0, 0, 8, 8, 255, 0); }),
        any("BltMinCoords",
            [](BadCtx &c) {
                // The arguments are destination x and y, source x and y, then width and height. In
                // exact arithmetic the area ends at -2147483648 + 4294967295 = 2147483647, so it
                // spans the whole signed range and covers both surfaces. Clipping it correctly
                // needs sums wider than 32 bits.
                return x_gl_surface_blt(c.h_surf, c.h_src, kMin, kMin, kMin, kMin, kHuge, kHuge, 255, 0);
            }),
        any("BltMaxCoords",
            [](BadCtx &c) {
                // Here the far edge is 2147483647 + 4294967295 = 6442450942. A 32-bit sum would
                // wrap and could place the edge before the origin. BltOverflowSum below does the
                // same with an ordinary size: only its right edge passes the limit.
                return x_gl_surface_blt(c.h_surf, c.h_src, kMax, kMax, kMax, kMax, kHuge, kHuge, 255, 0);
            }),
        any("BltOverflowSum",
            [](BadCtx &c) { return x_gl_surface_blt(c.h_surf, c.h_src, kMax - 2, 0, 0, 0, 16, 16, 255, 0); }),
        any("BltNegSrcHugeSize",
            [](BadCtx &c) {
                // 0x80000000 is 2147483648 as a size, but the lowest negative number if taken as
                // signed. Clipping the source at 0 moves the destination along by 100, which is
                // past the 64 x 64 surface, so exact clipping leaves nothing to copy.
                return x_gl_surface_blt(c.h_surf, c.h_src, 0, 0, -100, -100, 0x80000000u, 0x80000000u, 255, 0);
            }),
        any("BltZeroSize", [](BadCtx &c) { return x_gl_surface_blt(c.h_surf, c.h_src, 0, 0, 0, 0, 0, 0, 255, 0); }),
        any("BltSelf", [](BadCtx &c) { return x_gl_surface_blt(c.h_surf, c.h_surf, 1, 1, 0, 0, 64, 64, 255, 0); }),
        fails("BlendFreedDst",
              [](BadCtx &c) { return x_gl_surface_blend(c.h_freed, c.h_src, 0, 0, 0, 0, 8, 8, 128, 0); }),
        any("BlendMinMax",
            [](BadCtx &c) {
                // The extremes are crossed, lowest against highest on both axes, so moving an edge
                // by the difference between source and destination overflows 32 bits in either
                // direction.
                return x_gl_surface_blend(c.h_surf, c.h_src, kMin, kMax, kMax, kMin, kHuge, kHuge, 128, 0);
            }),
        fails("TranspBltNullKey",
              [](BadCtx &c) {
                  // Both key pointers are null. Without a key there is nothing to compare pixels
                  // with, so a failure is demanded, not merely allowed.
                  return x_gl_surface_transp_blt(c.h_surf, c.h_src, 0, 0, 0, 0, 8, 8, 255, 0, nullptr, nullptr, 0);
              }),
        any("TranspBltMin",
            [](BadCtx &c) {
                // With one key present the call can't be refused for that reason, and the
                // coordinates are what is being tested.
                return x_gl_surface_transp_blt(c.h_surf, c.h_src, kMin, kMin, kMin, kMin, kHuge, kHuge, 255, 0, &kRed,
                                               nullptr, 0);
            }),
        fails("StretchNullSrc",
              [](BadCtx &c) { return x_gl_surface_stretch_blt(c.h_surf, NULL_HANDLE, 0, 0, 8, 8, 0, 0, 8, 8, 0); }),
        any("StretchHuge",
            [](BadCtx &c) {
                // The arguments are a destination rectangle followed by a source rectangle, each
                // as x, y, width, height. The cases below vary the ratio: one source pixel over a
                // huge area, a huge source into one pixel, and an empty source, which a scale
                // computed by division must not divide by.
                return x_gl_surface_stretch_blt(c.h_surf, c.h_src, kMin, kMin, kHuge, kHuge, kMax, kMax, kHuge, kHuge,
                                                0);
            }),
        any("StretchHugeDstSmallSrc",
            [](BadCtx &c) { return x_gl_surface_stretch_blt(c.h_surf, c.h_src, 0, 0, kHuge, kHuge, 0, 0, 1, 1, 0); }),
        any("StretchTinyDstHugeSrc",
            [](BadCtx &c) { return x_gl_surface_stretch_blt(c.h_surf, c.h_src, 0, 0, 1, 1, 0, 0, kHuge, kHuge, 0); }),
        any("StretchZeroSrc",
            [](BadCtx &c) { return x_gl_surface_stretch_blt(c.h_surf, c.h_src, 0, 0, 8, 8, 0, 0, 0, 0, 0); }),
        any("StretchNegativeDst",
            [](BadCtx &c) {
                // The 16 source pixels are stretched by 125000, and the destination runs from
                // -1000000 to 999999 on each axis. The visible columns 0 to 63 are 1000000 to
                // 1000063 pixels in, so they all fall into source column 8. Clipping has to carry
                // that offset back into the source.
                return x_gl_surface_stretch_blt(c.h_surf, c.h_src, -1000000, -1000000, 2000000, 2000000, 0, 0, 16, 16,
                                                0);
            }),
        any("AdvStretchHuge",
            [](BadCtx &c) {
                return x_gl_surface_adv_stretch_blt(c.h_surf, c.h_src, kMin, kMin, kHuge, kHuge, kMax, kMax, kHuge,
                                                    kHuge, 0);
            }),
        any("AdvStretchHugeDst",
            [](BadCtx &c) {
                // The origin is plain here and the source tiny, so the scale alone is extreme:
                // each source pixel covers over two thousand million columns.
                return x_gl_surface_adv_stretch_blt(c.h_surf, c.h_src, 0, 0, kHuge, kHuge, 0, 0, 2, 2, 0);
            }),
        fails("RopFreedSrc",
              [](BadCtx &c) { return x_gl_surface_rop_blt(c.h_surf, c.h_freed, 0, 0, 0, 0, 8, 8, 0, 0); }),
        any("RopBadOp", [](BadCtx &c) { return x_gl_surface_rop_blt(c.h_surf, c.h_src, 0, 0, 0, 0, 8, 8, 255, 0); }),
        any("RopMinMax",
            [](BadCtx &c) {
                return x_gl_surface_rop_blt(c.h_surf, c.h_src, kMax, kMin, kMin, kMax, kHuge, kHuge, 2, 0);
            }),
        any("ComposeBadRule",
            [](BadCtx &c) { return x_gl_surface_compose(c.h_surf, c.h_src, 0, 0, 0, 0, 8, 8, 255, 250, 0); }),
        any("ComposeMinMax",
            [](BadCtx &c) {
                return x_gl_surface_compose(c.h_surf, c.h_src, kMin, kMin, kMax, kMax, kHuge, kHuge, 255, 1, 0);
            }),
        fails("RotateBadAngle",
              [](BadCtx &c) { return x_gl_surface_rotate_blt(c.h_surf, c.h_src, 0, 0, 0, 0, 8, 8, 255, 45, 0); }),
        any("RotateMinMax",
            [](BadCtx &c) {
                // A quarter turn swaps width and height, so the clip of one axis affects the
                // other. Extremes of opposite sign on the two axes show up a mix-up there.
                return x_gl_surface_rotate_blt(c.h_surf, c.h_src, kMin, kMax, kMax, kMin, kHuge, kHuge, 255, 90, 0);
            }),
        any("Rotate270Huge",
            [](BadCtx &c) {
                // The size is the largest positive signed number and the source starts at -5, so
                // the source edge is 2147483642 and still fits in 32 bits, while the destination
                // edge fits exactly. The rotation has to mirror an area of that size without going
                // over.
                return x_gl_surface_rotate_blt(c.h_surf, c.h_src, 0, 0, -5, -5, 0x7fffffffu, 0x7fffffffu, 255, 270, 0);
            }),
        any("PatbltZeroPattern",
            [](BadCtx &c) { return x_gl_surface_patblt(c.h_surf, c.h_src, 0, 0, 64, 64, 0, 0, 0, 0, 0, 0); }),
        any("PatbltHuge",
            [](BadCtx &c) {
                // The destination rectangle comes first and the pattern rectangle second. Both
                // exceed 32 bits here; the cases on either side keep the destination at 64 x 64
                // and spoil only the pattern's size or its origin.
                return x_gl_surface_patblt(c.h_surf, c.h_src, kMin, kMin, kHuge, kHuge, kMax, kMax, kHuge, kHuge, 0, 0);
            }),
        any("PatbltNegPatternOrigin",
            [](BadCtx &c) { return x_gl_surface_patblt(c.h_surf, c.h_src, 0, 0, 64, 64, kMin, kMin, 3, 3, 0, 0); }),
        any("PatComposeHuge",
            [](BadCtx &c) {
                return x_gl_surface_pat_compose(c.h_surf, c.h_src, kMax, kMax, kHuge, kHuge, kMin, kMin, kHuge, kHuge,
                                                255, 1, 0);
            }),
        any("PatComposeZero",
            [](BadCtx &c) { return x_gl_surface_pat_compose(c.h_surf, c.h_src, 0, 0, 64, 64, 0, 0, 0, 0, 255, 1, 0); }),
        any("TranspPatNullKey",
            [](BadCtx &c) {
                // Unlike the plain keyed blit, null keys are not required to fail here; the call
                // just has to return.
                return x_gl_surface_transp_patblt(c.h_surf, c.h_src, 0, 0, 8, 8, 0, 0, 4, 4, 255, 1, nullptr, nullptr,
                                                  0);
            }),
        any("TranspPatHuge",
            [](BadCtx &c) {
                // A huge destination meets a pattern of size 0. A tiling loop that steps by the
                // pattern size would never advance, and a remainder by it would divide by zero, so
                // an empty pattern has to be dealt with before any tiling starts.
                return x_gl_surface_transp_patblt(c.h_surf, c.h_src, kMin, kMin, kHuge, kHuge, kMax, kMax, 0, 0, 255, 1,
                                                  &kRed, nullptr, 0);
            }),
        // Fills and figures.
        fails("FillNullColor", [](BadCtx &c) { return x_gl_surface_fill(c.h_surf, nullptr, 0); }),
        fails("FillNullSurf", [](BadCtx &) { return x_gl_surface_fill(NULL_HANDLE, &kRed, 0); }),
        fails("FillFreed", [](BadCtx &c) { return x_gl_surface_fill(c.h_freed, &kRed, 0); }),
        fails("FillWrongType", [](BadCtx &c) { return x_gl_surface_fill(c.h_clip, &kRed, 0); }),
        fails("RectComposeNullColor",
              [](BadCtx &c) { return x_gl_surface_rect_src_compose(c.h_surf, 0, 0, 8, 8, 255, 1, 0, nullptr, 0); }),
        any("RectComposeMinMax",
            [](BadCtx &c) {
                return x_gl_surface_rect_src_compose(c.h_surf, kMin, kMax, kHuge, kHuge, 255, 200, 0, &kRed, 0);
            }),
        fails("DrawRectNullRect", [](BadCtx &c) { return x_gl_surface_draw_rect(c.h_surf, nullptr, &kRed, 1, 0, 0); }),
        any("DrawRectNullColor",
            [](BadCtx &c) {
                // A null colour may be answered either way here, whereas x_gl_surface_fill has to
                // fail on one.
                GL_RECT_T r = {0, 0, 8, 8};
                return x_gl_surface_draw_rect(c.h_surf, &r, nullptr, 1, 0, 0);
            }),
        any("DrawRectMinMax",
            [](BadCtx &c) {
                // The rectangle is given by its corners, not by a size. Its width is 2147483647 +
                // 2147483648 = 4294967295, which fits an unsigned but not a signed 32-bit integer,
                // and the widest 16-bit pen pushes the outline out further still.
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_surface_draw_rect(c.h_surf, &r, &kRed, 65535, 0, 0);
            }),
        any("DrawRectFilledMinMax",
            [](BadCtx &c) {
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_surface_draw_rect(c.h_surf, &r, &kRed, 1, 1, 0);
            }),
        any("DrawRectInverted",
            [](BadCtx &c) {
                // With the corners swapped the width is -4294967295, which wraps to 1 in 32 bits.
                // Compare the corners instead of testing the difference, or this passes for a
                // rectangle one pixel wide.
                GL_RECT_T r = {kMax, kMax, kMin, kMin};
                return x_gl_surface_draw_rect(c.h_surf, &r, &kRed, 3, 0, 0);
            }),
        any("DrawRectBadMode",
            [](BadCtx &c) {
                GL_RECT_T r = {0, 0, 8, 8};
                return x_gl_surface_draw_rect(c.h_surf, &r, &kRed, 1, kHuge, 0);
            }),
        fails("DrawLineNull",
              [](BadCtx &c) {
                  // Only the end point is null, so checking the first pointer alone is not enough.
                  GL_POINT_T p = {0, 0};
                  return x_gl_surface_draw_line(c.h_surf, &p, nullptr, &kRed, 1, 0);
              }),
        any("DrawLineMinMax",
            [](BadCtx &c) {
                // The line is over four thousand million pixels long, and at most 64 of them lie
                // on the surface. Stepping through it pixel by pixel would stall the test run, so
                // it has to be clipped first.
                GL_POINT_T a = {kMin, kMin}, b = {kMax, kMax};
                return x_gl_surface_draw_line(c.h_surf, &a, &b, &kRed, 1, 0);
            }),
        any("DrawLineWideMinMax",
            [](BadCtx &c) {
                // The falling diagonal with the widest 16-bit pen: a wide line needs its outline
                // points computed, and these lie beyond the coordinate range at both ends.
                GL_POINT_T a = {kMin, kMax}, b = {kMax, kMin};
                return x_gl_surface_draw_line(c.h_surf, &a, &b, &kRed, 65535, 0);
            }),
        any("DrawLineZeroWidth",
            [](BadCtx &c) {
                GL_POINT_T a = {0, 0}, b = {10, 10};
                return x_gl_surface_draw_line(c.h_surf, &a, &b, &kRed, 0, 0);
            }),
        fails("RoundRectNullRadii",
              [](BadCtx &c) {
                  GL_RECT_T r = {0, 0, 8, 8};
                  return x_gl_surface_draw_round_rect(c.h_surf, &r, nullptr, &kRed, 1, 0, 0);
              }),
        any("RoundRectMinMax",
            [](BadCtx &c) {
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                // The struct is set byte by byte to 0xff, so an integer field in it reads as -1 if
                // signed or as the type's maximum if unsigned. Both are useless as radii for a
                // rectangle.
                GL_ROUND_RECT_RADII_T rad;
                std::memset(&rad, 0xff, sizeof rad);
                return x_gl_surface_draw_round_rect(c.h_surf, &r, &rad, &kRed, 1, 1, 0);
            }),
        fails("ArcNullRect", [](BadCtx &c) { return x_gl_surface_draw_arc(c.h_surf, nullptr, 0, 90, &kRed, 1, 0, 0); }),
        any("ArcMinMax",
            [](BadCtx &c) {
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_surface_draw_arc(c.h_surf, &r, kMin, kMax, &kRed, 1, 0, 0);
            }),
        any("ArcHugeAngles",
            [](BadCtx &c) {
                // An ordinary rectangle, so that the angles alone are extreme. Reducing them with
                // % keeps the sign: kMin % 360 is -128 and kMax % 360 is 127, so a negative
                // remainder has to be expected, and the difference of the raw values overflows 32
                // bits.
                GL_RECT_T r = {0, 0, 32, 32};
                return x_gl_surface_draw_arc(c.h_surf, &r, kMin, kMax, &kRed, 3, 0, 0);
            }),
        any("PieMinMax",
            [](BadCtx &c) {
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_surface_draw_pie(c.h_surf, &r, kMax, kMin, &kRed, 1, 1, 0);
            }),
        any("PieHugeAnglesFilled",
            [](BadCtx &c) {
                // The same small rectangle with the angles in falling order and the shape filled,
                // which takes the raw difference below the signed range instead of above it.
                GL_RECT_T r = {0, 0, 32, 32};
                return x_gl_surface_draw_pie(c.h_surf, &r, kMax, kMin, &kRed, 1, 1, 0);
            }),
        fails("PolygonNullPoints",
              [](BadCtx &c) { return x_gl_surface_draw_polygon(c.h_surf, 5, nullptr, &kRed, 1, 0, 0); }),
        any("PolygonZeroCount",
            [](BadCtx &c) {
                // The pointer is good and the count is 0, so code that closes the figure must not
                // read the point at count - 1.
                GL_POINT_T p[1] = {{0, 0}};
                return x_gl_surface_draw_polygon(c.h_surf, 0, p, &kRed, 1, 0, 0);
            }),
        any("PolygonMinMaxFilled",
            [](BadCtx &c) {
                // Two edges of this triangle have a height of 4294967295. Multiplying that by a
                // width of the same size gives about 1.8e19, beyond even a signed 64-bit integer,
                // so 64-bit arithmetic alone doesn't settle the edge tests.
                GL_POINT_T p[3] = {{kMin, kMin}, {kMax, kMin}, {0, kMax}};
                return x_gl_surface_draw_polygon(c.h_surf, 3, p, &kRed, 1, 1, 0);
            }),
        any("PolygonMinMaxOutline",
            [](BadCtx &c) {
                // The same triangle as an outline 5 wide, which exercises the line drawing instead
                // of the filling.
                GL_POINT_T p[3] = {{kMin, kMin}, {kMax, kMin}, {0, kMax}};
                return x_gl_surface_draw_polygon(c.h_surf, 3, p, &kRed, 5, 0, 0);
            }),
        fails("PolylineNullPoints",
              [](BadCtx &c) { return x_gl_surface_draw_polyline(c.h_surf, 4, nullptr, &kRed, 1, 0); }),
        any("PolylineMinMax",
            [](BadCtx &c) {
                // The path doubles back across the full range, so its joints lie at extreme
                // coordinates as well as its ends.
                GL_POINT_T p[3] = {{kMin, kMax}, {kMax, kMin}, {kMin, kMin}};
                return x_gl_surface_draw_polyline(c.h_surf, 3, p, &kRed, 9, 0);
            }),
        any("EllipseNullColor",
            [](BadCtx &c) {
                GL_RECT_T r = {0, 0, 8, 8};
                return x_gl_surface_draw_ellipse(c.h_surf, &r, nullptr, 1, 0, 0);
            }),
        any("EllipseMinMax",
            [](BadCtx &c) {
                // Each half axis is about 2147483647. Its square, about 4.6e18, still fits a
                // signed 64-bit integer, but the product of two such squares, as in the usual
                // ellipse equation, does not.
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_surface_draw_ellipse(c.h_surf, &r, &kRed, 1, 1, 0);
            }),
        any("EllipseMinMaxOutline",
            [](BadCtx &c) {
                // An outline needs an inner and an outer curve, so the large half axes are used
                // twice, a pen width apart.
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_surface_draw_ellipse(c.h_surf, &r, &kRed, 4, 0, 0);
            }),
        // Frame-buffer helpers.
        // The driver request and the inert entry points answer 0 whatever they get.
        exact(
            "GpuFillNullAddr",
            [](BadCtx &) { return gl_gpu_fill_rect(GL_COLORMODE_ARGB8888, nullptr, 256, 0, 0, 8, 8, 0); }, GLR_OK),
        fails("GpuCapsNull", [](BadCtx &) { return x_gl_get_gpu_capability(nullptr); }),
        fails("FbmInfoNull", [](BadCtx &) { return x_gl_get_fbm_surface_info(nullptr, nullptr); }),
        exact(
            "BitmapLenNull", [](BadCtx &c) { return x_gl_surface_get_bitmap_max_leng(c.h_surf, nullptr); }, GLR_OK),
        exact(
            "PalHandleNull", [](BadCtx &) { return gl_palette_get_pal_handle(NULL_HANDLE, nullptr); }, GLR_OK),
        // Contexts.
        fails("GfxCreateNullOut", [](BadCtx &c) { return x_gl_create_graphics(c.h_surf, nullptr, nullptr, nullptr); }),
        fails("GfxCreateFreedSurf",
              [](BadCtx &c) {
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_create_graphics(c.h_freed, nullptr, nullptr, &h);
              }),
        fails("GfxCreateWrongType",
              [](BadCtx &c) {
                  // A clipper handle is live, so a context must be refused because of the object's
                  // type.
                  HANDLE_T h = NULL_HANDLE;
                  return x_gl_create_graphics(c.h_clip, nullptr, nullptr, &h);
              }),
        fails("GfxTranslateOnSurface", [](BadCtx &c) { return x_gl_translate(c.h_surf, 1, 1); }),
        any("GfxTranslateOverflow",
            [](BadCtx &c) {
                // Two moves by 2147483647 add up to 4294967294, more than a signed 32-bit offset
                // can hold. Whether the second move is refused, limited or wrapped is left open.
                return x_gl_translate(c.h_gfx, kMax, kMax) | x_gl_translate(c.h_gfx, kMax, kMax) |
                       x_gl_fill_rect(c.h_gfx, nullptr);
            }),
        fails("GfxGetTranslationNull", [](BadCtx &c) { return x_gl_get_translation(c.h_gfx, nullptr, nullptr); }),
        fails("GfxSetColorNull", [](BadCtx &c) { return x_gl_set_color(c.h_gfx, nullptr); }),
        fails("GfxGetColorNull", [](BadCtx &c) { return x_gl_get_color(c.h_gfx, nullptr); }),
        fails("GfxPenOnFreed", [](BadCtx &c) { return x_gl_set_pen_width(c.h_freed, 3); }),
        fails("GfxChangeToFreed", [](BadCtx &c) { return x_gl_change_surface(c.h_gfx, c.h_freed); }),
        fails("GfxChangeToWrongType", [](BadCtx &c) { return x_gl_change_surface(c.h_gfx, c.h_clip); }),
        fails("GfxGetClipNull", [](BadCtx &c) { return x_gl_get_clip(c.h_gfx, nullptr); }),
        any("GfxSetClipInverted",
            [](BadCtx &c) {
                // The highest corner comes first. Whether such a clip is refused or taken as empty
                // is open; what matters is that the context can be freed afterwards.
                GL_RECT_T r = {kMax, kMax, kMin, kMin};
                return x_gl_set_clip(c.h_gfx, &r);
            }),
        fails("GfxFillRectNull", [](BadCtx &c) { return x_gl_fill_rect(c.h_gfx, nullptr); }),
        any("GfxFillRectMinMax",
            [](BadCtx &c) {
                // With the offset added, the columns run from -1 to 4294967294 and the rows from
                // -4294967296 to -1. The area thus lies wholly above the surface, and exact
                // arithmetic draws nothing, while 32-bit sums could wrap it back into view.
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_translate(c.h_gfx, kMax, kMin) | x_gl_fill_rect(c.h_gfx, &r);
            }),
        any("GfxDrawRectMinMax",
            [](BadCtx &c) {
                // The offset is mirrored against the case above, and the outline adds a pen 65535
                // wide, so the pen's growth comes on top of corners already out of range.
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_translate(c.h_gfx, kMin, kMax) | x_gl_set_pen_width(c.h_gfx, 65535) |
                       x_gl_draw_rect(c.h_gfx, &r);
            }),
        any("GfxRoundRectMinMax",
            [](BadCtx &c) {
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                // The corner size is far larger than half of any side, so it has to be limited to
                // the rectangle before a curve is computed from it.
                GL_POINT_T k = {kMax, kMax};
                return x_gl_fill_round_rect(c.h_gfx, &r, &k) | x_gl_draw_round_rect(c.h_gfx, &r, &k);
            }),
        any("GfxRoundRectNegCorner",
            [](BadCtx &c) {
                GL_RECT_T r = {0, 0, 32, 32};
                // A negative corner size on an ordinary rectangle. Negating kMin overflows, so the
                // sign can't simply be dropped.
                GL_POINT_T k = {kMin, kMin};
                return x_gl_fill_round_rect(c.h_gfx, &r, &k) | x_gl_draw_round_rect(c.h_gfx, &r, &k);
            }),
        fails("GfxPolygonTwoPoints",
              [](BadCtx &c) {
                  // Two points enclose no area, so filling has to refuse them although the pointer
                  // and count agree.
                  GL_POINT_T p[2] = {{0, 0}, {5, 5}};
                  return x_gl_fill_polygon(c.h_gfx, 2, p);
              }),
        fails("GfxPolygonNull", [](BadCtx &c) { return x_gl_draw_polygon(c.h_gfx, 4, nullptr); }),
        any("GfxPolygonMinMax",
            [](BadCtx &c) {
                // The square of extreme corners, moved by kMax: the low corners land on -1 and the
                // high ones on 4294967294, so the surface lies inside the figure and a correct
                // fill covers it.
                GL_POINT_T p[4] = {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}};
                return x_gl_translate(c.h_gfx, kMax, kMax) | x_gl_fill_polygon(c.h_gfx, 4, p) |
                       x_gl_draw_polygon(c.h_gfx, 4, p);
            }),
        any("GfxPieArcMinMax",
            [](BadCtx &c) {
                // The four calls also vary the order of the angles: rising, falling, and equal at
                // both ends of the range. Equal angles raise the question of an empty or a full
                // turn, which is left open here.
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_fill_pie(c.h_gfx, &r, kMin, kMax) | x_gl_draw_pie(c.h_gfx, &r, kMax, kMin) |
                       x_gl_fill_arc(c.h_gfx, &r, kMin, kMin) | x_gl_draw_arc(c.h_gfx, &r, kMax, kMax);
            }),
        any("GfxEllipseMinMax",
            [](BadCtx &c) {
                GL_RECT_T r = {kMin, kMin, kMax, kMax};
                return x_gl_fill_ellipse(c.h_gfx, &r) | x_gl_draw_ellipse(c.h_gfx, &r);
            }),
        any("GfxLineMinMax",
            [](BadCtx &c) {
                // Moved by kMax, the line runs from -1,-1 to 4294967294,4294967294 and so crosses
                // the surface's diagonal. Unlike cases that clip away entirely, this one has
                // pixels to draw.
                GL_POINT_T a = {kMin, kMin}, b = {kMax, kMax};
                return x_gl_translate(c.h_gfx, kMax, kMax) | x_gl_draw_line(c.h_gfx, &a, &b);
            }),
        fails("GfxBltFreedSrc", [](BadCtx &c) { return x_gl_bitblt(c.h_gfx, c.h_freed, 0, 0, 0, 0, 8, 8, 255); }),
        fails("GfxBltOnSurface", [](BadCtx &c) { return x_gl_bitblt(c.h_surf, c.h_src, 0, 0, 0, 0, 8, 8, 255); }),
        any("GfxBltMinMax",
            [](BadCtx &c) {
                // The destination is already at kMax before the offset is added, so the sum is out
                // of range before the size comes into play.
                return x_gl_translate(c.h_gfx, kMax, kMax) |
                       x_gl_bitblt(c.h_gfx, c.h_src, kMax, kMax, kMin, kMin, kHuge, kHuge, 255);
            }),
        any("GfxBlendMinMax",
            [](BadCtx &c) {
                return x_gl_translate(c.h_gfx, kMin, kMin) |
                       x_gl_blend(c.h_gfx, c.h_src, kMin, kMin, kMax, kMax, kHuge, kHuge, 9);
            }),
        fails("GfxTranspNullKey",
              [](BadCtx &c) { return x_gl_transp_blt(c.h_gfx, c.h_src, 0, 0, 0, 0, 8, 8, 255, 0, nullptr, nullptr); }),
        any("GfxStretchMinMax",
            [](BadCtx &c) {
                return x_gl_translate(c.h_gfx, kMax, kMax) |
                       x_gl_stretch_blt(c.h_gfx, c.h_src, kMax, kMax, kHuge, kHuge, kMin, kMin, kHuge, kHuge);
            }),
        any("GfxAdvStretchMinMax",
            [](BadCtx &c) {
                // Sources of 1 x 1 and 3 x 3 are spread over 4294967295 columns. With 3, each
                // source pixel covers 1431655765 of them, so a position times a scale goes beyond
                // 32 bits quickly.
                return x_gl_adv_stretch_blt(c.h_gfx, c.h_src, kMin, kMin, kHuge, kHuge, 0, 0, 1, 1) |
                       x_gl_adv_stretch_blt_ex(c.h_gfx, c.h_src, kMax, kMax, kHuge, kHuge, 0, 0, 3, 3, 0);
            }),
        any("GfxComposeMinMax",
            [](BadCtx &c) { return x_gl_compose(c.h_gfx, c.h_src, kMax, kMax, kMin, kMin, kHuge, kHuge, 255, 99); }),
        any("GfxPatbltMinMax",
            [](BadCtx &c) {
                return x_gl_translate(c.h_gfx, kMax, kMax) |
                       x_gl_patblt(c.h_gfx, c.h_src, kMax, kMax, kHuge, kHuge, kMin, kMin, kHuge, kHuge, 0);
            }),
        // Blit-area helpers.
        any("CalcAreaNullOut",
            [](BadCtx &) {
                // Both rectangles are ordinary, so the null out pointers are what is tested.
                GL_RECT_T r = {0, 0, 8, 8};
                return gl_calc_blt_area(&r, 0, 0, &r, 0, 0, 4, 4, nullptr, nullptr, nullptr);
            }),
        any("CalcAreaMinMax",
            [](BadCtx &) {
                GL_RECT_T s = {kMin, kMin, kMax, kMax};
                // Two points and a size receive the clipped result. They have no starting value
                // and are not read afterwards.
                GL_POINT_T a, b;
                GL_SIZE_T z;
                return gl_calc_blt_area(&s, kMin, kMin, &s, kMax, kMax, kMax, kMax, &a, &b, &z);
            }),
        any("CalcAreaRotMinMax",
            [](BadCtx &) {
                // The same extremes through the rotating variant, with an angle that swaps the
                // axes.
                GL_RECT_T s = {kMin, kMin, kMax, kMax};
                GL_POINT_T a, b;
                GL_SIZE_T z;
                return gl_calc_blt_area_with_rotation(&s, kMax, kMin, &s, kMin, kMax, kMax, kMax, 270, &a, &b, &z);
            }),
        any("CalcAreaExMinMax",
            [](BadCtx &) {
                // d is a copy, so the source and destination rectangles are separate objects even
                // though they start out equal.
                GL_RECT_T s = {kMin, kMin, kMax, kMax}, d = s;
                return gl_calc_blt_area_ex(&s, kMin, kMin, kHuge, kHuge, &d, kMax, kMax, kHuge, 1);
            }),
        exact(
            "CalcAreaExNull", [](BadCtx &) { return gl_calc_blt_area_ex(nullptr, 0, 0, 4, 4, nullptr, 0, 0, 4, 4); },
            0),
    };
    return cases;
}

// The table entry comes from the parameter, and the handles belong to the fixture object. The
// framework makes a new one for each case, so no case sees objects changed by another.
class GlBadInput : public tvmw::test::GlTest, public ::testing::WithParamInterface<GlBadCase> {
protected:
    // The base set-up has to come first, as creating surfaces needs the graphics layer running. If
    // one of the ASSERTs fails, the framework skips the test body but still runs TearDown.
    void SetUp() override {
        GlTest::SetUp();
        c_.h_surf = surface(64, 64, GL_COLORMODE_ARGB8888);
        c_.h_src = surface(16, 16, GL_COLORMODE_ARGB8888);
        c_.h_clut = surface(16, 16, GL_COLORMODE_ARGB_CLUT8);
        GL_RECT_T r = {0, 0, 32, 32};
        ASSERT_EQ(x_gl_clipper_create(1, &r, &c_.h_clip), GLR_OK);
        ASSERT_EQ(x_gl_create_graphics(c_.h_surf, nullptr, nullptr, &c_.h_gfx), GLR_OK);
        // Made and freed last, so that no other object created here can be given the same handle
        // value and turn it valid again.
        c_.h_freed = surface(8, 8, GL_COLORMODE_ARGB8888);
        ASSERT_EQ(x_gl_obj_free(c_.h_freed), GLR_OK);
    }
    void TearDown() override {
        // A surface may be left locked by a case.
        (void)x_gl_surface_unlock(c_.h_surf, nullptr);  // usually not locked: the failure is expected
        // The context goes first because it draws on h_surf, which is freed last. Each free must
        // succeed: a case that destroyed or replaced one of these objects is caught here. h_freed
        // is left out on purpose.
        for (HANDLE_T h : {c_.h_gfx, c_.h_clip, c_.h_clut, c_.h_src, c_.h_surf}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
        GlTest::TearDown();
    }
    BadCtx c_;
};

// What is checked after the call matters as much as the answer: for a kAny case it is the only
// check apart from surviving.
TEST_P(GlBadInput, AnswersAndKeepsTheObjects) {
    const GlBadCase &k = GetParam();
    const int32_t r = k.call(c_);
    switch (k.want) {
    case Want::kExact: EXPECT_EQ(r, k.code); break;
    // Any negative code counts as a failure. Zero and positive answers do not.
    case Want::kFail: EXPECT_LT(r, 0); break;
    case Want::kAny: break;
    }
    // The good objects still work after the bad call.
    GL_SURF_INFO_T info;
    // An ASSERT, because info has no starting value and must not be read when the call failed.
    ASSERT_EQ(x_gl_surface_get_info(c_.h_surf, &info), GLR_OK);
    EXPECT_EQ(info.ui4_width, 64u);
    // Some cases reconfigure or read h_src, so it is filled again and then copied, which needs
    // both surfaces to be usable.
    EXPECT_EQ(x_gl_surface_fill(c_.h_src, &kRed, 0), GLR_OK);
    EXPECT_EQ(x_gl_surface_blt(c_.h_surf, c_.h_src, 0, 0, 0, 0, 16, 16, 255, 0), GLR_OK);
}

// The case name becomes the end of the test's name, so names in the table must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sweep, GlBadInput, ::testing::ValuesIn(gl_bad_cases()),
                         [](const ::testing::TestParamInfo<GlBadCase> &i) { return std::string(i.param.name); });

// Freeing twice answers the handle failure the second time, for each kind.
using GlBadFree = tvmw::test::GlTest;

TEST_F(GlBadFree, DoubleFreeOfEachKind) {
    HANDLE_T h_surf = surface(8, 8, GL_COLORMODE_ARGB8888);
    HANDLE_T h_clip = NULL_HANDLE, h_pal = NULL_HANDLE, h_gfx = NULL_HANDLE;
    GL_RECT_T r = {0, 0, 4, 4};
    ASSERT_EQ(x_gl_clipper_create(1, &r, &h_clip), GLR_OK);
    GL_COLOR_T e[4] = {kRed, kRed, kRed, kRed};
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT2, 4, e, &h_pal), GLR_OK);
    ASSERT_EQ(x_gl_create_graphics(h_surf, nullptr, nullptr, &h_gfx), GLR_OK);
    // The context is freed before the surface it draws on. Nothing is created inside the loop, so
    // a freed handle value can't be in use again when the second free comes.
    for (HANDLE_T h : {h_gfx, h_pal, h_clip, h_surf}) {
        EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(h), GLR_INV_HANDLE);
    }
}

// A locked surface refuses a second lock and a reconfiguration, and is freed.
TEST_F(GlBadFree, LockedSurfaceRefusesAndFrees) {
    HANDLE_T h_surf = surface(8, 8, GL_COLORMODE_ARGB8888);
    GL_LOCK_INFO_T i;
    ASSERT_EQ(x_gl_surface_lock(h_surf, nullptr, 0, &i), GLR_OK);
    // The refused call gets the same info struct; the test does not read it afterwards.
    EXPECT_LT(x_gl_surface_lock(h_surf, nullptr, 0, &i), 0);
    // Rebuilding the surface at 16 x 16 would pull the pixels from under whoever holds the lock.
    EXPECT_LT(x_gl_surface_reconfig(h_surf, 16, 16, GL_COLORMODE_ARGB8888), 0);
    // One unlock is enough, which shows that the refused second lock left nothing behind.
    EXPECT_EQ(x_gl_surface_unlock(h_surf, nullptr), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(h_surf), GLR_OK);
}

}  // namespace
