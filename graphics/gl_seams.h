// Test seam of the graphics library: a recorder of the calls that move
// pixels onto a plane (copies, compressed copies, flips, plane switches), in
// the order they were made, so that a test can check a caller's sequence --
// among them x_gl_surface_compressed_blt, which does nothing on this
// display.
//
// Beside it, the draw log: every fill, figure, string, blit and template
// paint with its target, rectangles, colour and the clip the call applied,
// interleaved with the widget framework's paint entries (which canvas pass,
// which widget in which state), in one sequence. The test kit reads it
// (x_wgl_test_draws_get).
//
// Both exist only in code built with TVMW_TEST_SEAMS, which the static
// library the tests link defines; in libtvmw.so record() and draw() are
// empty inline functions and draws_on() is a constant false, so a draw site
// compiles to nothing. In the test library a draw site costs one relaxed
// load and one branch while the log is off.
#ifndef TVMW_GRAPHICS_GL_SEAMS_H
#define TVMW_GRAPHICS_GL_SEAMS_H

#include <cstddef>
#include <cstdint>

#ifdef TVMW_TEST_SEAMS
#include <atomic>
#endif

#include "x_gl.h"

namespace tvmw::gl {

struct GlSurface;

namespace seam {

enum class Call : uint8_t {
    kSurfaceBlt,     // x_gl_surface_blt: h_a destination, h_b source, rect, arg = sync flag
    kCompressedBlt,  // x_gl_surface_compressed_blt: h_a destination, h_b the source handle the
                     // argument points at (0 for none), arg = sync flag
    kPlaneFlip,      // x_gl_plane_flip: h_a plane, h_b view (0: none)
    kPlaneEnable,    // x_gl_plane_enable: h_a plane, arg = on
};

struct CallRec {
    Call e_call;
    HANDLE_T h_a;
    HANDLE_T h_b;
    uint32_t ui4_arg;
    GL_RECT_T t_rect;  // the copy's destination rectangle (kSurfaceBlt only)
};

// Kinds of draw-log entries; the kit's WGL_TEST_DRAW_* carry the same
// numbers (x_wgl_test.h says what each entry's fields hold).
enum class Draw : uint16_t {
    kCanvasPaint = 1,  // the framework's paint pass of a canvas region begins
    kWidgetPaint = 2,  // a widget's paint procedure is called
    kWidgetDone = 3,   // ... and has returned
    kFill = 16,        // x_gl_surface_fill
    kRect = 17,
    kRoundRect = 18,
    kLine = 19,
    kArc = 20,
    kPie = 21,
    kPolygon = 22,
    kPolyline = 23,
    kEllipse = 24,
    kRectCompose = 25,  // x_gl_surface_rect_src_compose
    kString = 32,       // direct string
    kStringSeg = 33,    // segmented string (ustring_ex and its variants)
    kStringTtx = 34,
    kStringDrcs = 35,
    kIsdbChar = 36,
    kBlt = 48,
    kBlend = 49,
    kKeyedBlt = 50,
    kStretchBlt = 51,
    kRopBlt = 52,
    kCompose = 53,
    kRotateBlt = 54,
    kPatBlt = 55,
    kPatCompose = 56,
    kKeyedPatBlt = 57,
    kPatternPaint = 58,  // a compressed pattern picture painted in software
    kTemplatePaint = 64,
    kPlaneFlip = 80,
    kPlaneEnable = 81,
    kCompressedBlt = 82,
};

inline constexpr uint16_t kDrawFilled = 0x1;    // a figure filled, not outlined
inline constexpr uint16_t kDrawKeyed = 0x2;     // a key colour was applied (ui4_color)
inline constexpr uint16_t kDrawComposed = 0x4;  // composed over the target, not copied

struct DrawRec {
    uint32_t ui4_seq;  // from 1 since the log was started or cleared; set by draw()
    uint16_t ui2_kind;
    uint16_t ui2_flags;
    HANDLE_T h_target;
    HANDLE_T h_source;
    uint32_t ui4_target_id;  // surface_id of the surface drawn on, 0 for none
    uint32_t ui4_source_id;
    GL_RECT_T t_rect;
    GL_RECT_T t_src;
    GL_RECT_T t_clip;
    uint32_t ui4_color;  // 0xAARRGGBB; in palette modes the index is the low byte
    uint32_t ui4_arg;
    uint32_t ui4_count;
};

// The draw log keeps at most this many entries, the first ones since it was
// started or cleared; later ones are counted as dropped, never kept.
inline constexpr size_t kDrawsMax = 2048;

inline uint32_t argb(const GL_COLOR_T &c) {
    return uint32_t{c.a} << 24 | uint32_t{c.u1.r} << 16 | uint32_t{c.u2.g} << 8 | c.u3.b;
}

#ifdef TVMW_TEST_SEAMS

// Recording runs from calls_start (which forgets earlier calls) to
// calls_stop; at most kCallsMax calls are kept, the first ones.
inline constexpr size_t kCallsMax = 256;
void calls_start();
void calls_stop();
// Copies at most z_max calls, oldest first; answers how many were recorded.
size_t calls_get(CallRec *pt_out, size_t z_max);
void record(const CallRec &t_call);

// The draw log (the test kit's reader names these five and
// draws_surface_id, with weak references).
extern std::atomic<bool> g_draws_on;
inline bool draws_on() { return g_draws_on.load(std::memory_order_relaxed); }
void draws_start();  // forgets earlier entries
void draws_stop();
void draws_clear();
// Copies at most z_max entries, oldest first; answers how many are kept.
size_t draws_get(DrawRec *pt_out, size_t z_max);
uint32_t draws_dropped();
// Appends an entry (its sequence number is set here), unless the log is off
// or this thread is inside a Quiet scope.
void draw(const DrawRec &t_rec);
// An entry of the framework's own (a paint pass, a widget's paint, a
// template): what it names, and the surface drawn on by identity.
void mark(Draw e_kind, HANDLE_T h_target, HANDLE_T h_source, uint32_t ui4_target_id, const GL_RECT_T &t_rect,
          const GL_RECT_T &t_clip, uint32_t ui4_arg);
// A surface's identity in the log, the same for each of its handles (0 when
// h names no surface); the identity of the surface a context draws on.
uint32_t surface_id(HANDLE_T h_surface);
uint32_t draws_surface_id(HANDLE_T h_surface);
uint32_t surface_id_of(const GlSurface *pt_surf);
uint32_t context_surface_id(HANDLE_T h_graphics);
// An entry of an operation on a surface: ids from the records (null for
// none; the source's must be locked by the caller when given) and the clip
// given, or, with null, the destination's effective clip (its lock is
// taken: the caller holds no other surface's).
void draw_on(Draw e_kind, HANDLE_T h_dst, const GlSurface *pt_dst, HANDLE_T h_src, const GlSurface *pt_src,
             const GL_RECT_T &t_rect, const GL_RECT_T &t_src, const GL_COLOR_T *pt_color, const GL_RECT_T *pt_clip,
             uint32_t ui4_arg, uint32_t ui4_count = 0, uint16_t ui2_flags = 0);

// While one lives, this thread's draws are not logged: an operation that
// logged itself keeps the operations it is made of out of the log.
class Quiet {
public:
    Quiet();
    ~Quiet();
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    bool b_on_;
};

#else

[[gnu::always_inline]] inline void record(const CallRec &) {}
[[gnu::always_inline]] constexpr bool draws_on() { return false; }
[[gnu::always_inline]] inline void draw(const DrawRec &) {}
[[gnu::always_inline]] inline void mark(Draw, HANDLE_T, HANDLE_T, uint32_t, const GL_RECT_T &, const GL_RECT_T &,
                                        uint32_t) {}
[[gnu::always_inline]] inline uint32_t surface_id(HANDLE_T) { return 0; }
[[gnu::always_inline]] inline uint32_t context_surface_id(HANDLE_T) { return 0; }
[[gnu::always_inline]] inline void draw_on(Draw, HANDLE_T, const GlSurface *, HANDLE_T, const GlSurface *,
                                           const GL_RECT_T &, const GL_RECT_T &, const GL_COLOR_T *, const GL_RECT_T *,
                                           uint32_t, uint32_t = 0, uint16_t = 0) {}
class Quiet {
public:
    [[gnu::always_inline]] Quiet() {}  // user-provided: a scope of one is no unused variable
};

#endif

}  // namespace seam

}  // namespace tvmw::gl

#endif
