// The kit's draw log: a reader of the graphics layer's draw log
// (graphics/gl_seams.h). The log lives only in the library the project's
// tests link; this file names it through weak references, so that the same
// kit links over libtvmw.so, where the references stay null and the calls
// answer that there is no log.
#include <cstddef>
#include <memory>
#include <new>

#include "graphics/gl_seams.h"
#include "x_wgl.h"
#include "x_wgl_test.h"

namespace tvmw::gl::seam {
// Defined with TVMW_TEST_SEAMS only: weak here, null where they are not.
[[gnu::weak]] void draws_start();
[[gnu::weak]] void draws_stop();
[[gnu::weak]] void draws_clear();
// The result is read as the number of entries the log keeps, which may exceed z_max; a call with
// null and 0 asks for that number alone.
[[gnu::weak]] size_t draws_get(DrawRec *pt_out, size_t z_max);
[[gnu::weak]] uint32_t draws_dropped();
[[gnu::weak]] uint32_t draws_surface_id(HANDLE_T h_surface);
}  // namespace tvmw::gl::seam

namespace {

namespace seam = tvmw::gl::seam;

// The sum is 8 for sequence, kind and flags, 16 for two handles and two ids, 48 for three
// rectangles and 12 for colour, argument and count: 84. A field added to the entry stops the build
// here; to_kit must then copy it too.
static_assert(sizeof(WGL_TEST_DRAW_T) == 84, "the draw entry has no padding on any target");
// x_wgl_test_draws_get caps its buffer at kDrawsMax, so an array of WGL_TEST_DRAW_MAX entries must
// have room for the whole log.
static_assert(seam::kDrawsMax == WGL_TEST_DRAW_MAX, "the bound the kit promises");
// to_kit copies the kind as a bare number, so each kit constant must equal the log's value; a new
// kind needs a line here.
static_assert(WGL_TEST_DRAW_CANVAS == static_cast<uint16_t>(seam::Draw::kCanvasPaint) &&
                  WGL_TEST_DRAW_WIDGET == static_cast<uint16_t>(seam::Draw::kWidgetPaint) &&
                  WGL_TEST_DRAW_WIDGET_DONE == static_cast<uint16_t>(seam::Draw::kWidgetDone) &&
                  WGL_TEST_DRAW_FILL == static_cast<uint16_t>(seam::Draw::kFill) &&
                  WGL_TEST_DRAW_RECT == static_cast<uint16_t>(seam::Draw::kRect) &&
                  WGL_TEST_DRAW_ROUND_RECT == static_cast<uint16_t>(seam::Draw::kRoundRect) &&
                  WGL_TEST_DRAW_LINE == static_cast<uint16_t>(seam::Draw::kLine) &&
                  WGL_TEST_DRAW_ARC == static_cast<uint16_t>(seam::Draw::kArc) &&
                  WGL_TEST_DRAW_PIE == static_cast<uint16_t>(seam::Draw::kPie) &&
                  WGL_TEST_DRAW_POLYGON == static_cast<uint16_t>(seam::Draw::kPolygon) &&
                  WGL_TEST_DRAW_POLYLINE == static_cast<uint16_t>(seam::Draw::kPolyline) &&
                  WGL_TEST_DRAW_ELLIPSE == static_cast<uint16_t>(seam::Draw::kEllipse) &&
                  WGL_TEST_DRAW_RECT_COMPOSE == static_cast<uint16_t>(seam::Draw::kRectCompose) &&
                  WGL_TEST_DRAW_STRING == static_cast<uint16_t>(seam::Draw::kString) &&
                  WGL_TEST_DRAW_STRING_SEG == static_cast<uint16_t>(seam::Draw::kStringSeg) &&
                  WGL_TEST_DRAW_STRING_TTX == static_cast<uint16_t>(seam::Draw::kStringTtx) &&
                  WGL_TEST_DRAW_STRING_DRCS == static_cast<uint16_t>(seam::Draw::kStringDrcs) &&
                  WGL_TEST_DRAW_ISDB_CHAR == static_cast<uint16_t>(seam::Draw::kIsdbChar) &&
                  WGL_TEST_DRAW_BLT == static_cast<uint16_t>(seam::Draw::kBlt) &&
                  WGL_TEST_DRAW_BLEND == static_cast<uint16_t>(seam::Draw::kBlend) &&
                  WGL_TEST_DRAW_KEYED_BLT == static_cast<uint16_t>(seam::Draw::kKeyedBlt) &&
                  WGL_TEST_DRAW_STRETCH_BLT == static_cast<uint16_t>(seam::Draw::kStretchBlt) &&
                  WGL_TEST_DRAW_ROP_BLT == static_cast<uint16_t>(seam::Draw::kRopBlt) &&
                  WGL_TEST_DRAW_COMPOSE == static_cast<uint16_t>(seam::Draw::kCompose) &&
                  WGL_TEST_DRAW_ROTATE_BLT == static_cast<uint16_t>(seam::Draw::kRotateBlt) &&
                  WGL_TEST_DRAW_PATBLT == static_cast<uint16_t>(seam::Draw::kPatBlt) &&
                  WGL_TEST_DRAW_PAT_COMPOSE == static_cast<uint16_t>(seam::Draw::kPatCompose) &&
                  WGL_TEST_DRAW_KEYED_PATBLT == static_cast<uint16_t>(seam::Draw::kKeyedPatBlt) &&
                  WGL_TEST_DRAW_PATTERN_PAINT == static_cast<uint16_t>(seam::Draw::kPatternPaint) &&
                  WGL_TEST_DRAW_TEMPLATE == static_cast<uint16_t>(seam::Draw::kTemplatePaint) &&
                  WGL_TEST_DRAW_PLANE_FLIP == static_cast<uint16_t>(seam::Draw::kPlaneFlip) &&
                  WGL_TEST_DRAW_PLANE_ENABLE == static_cast<uint16_t>(seam::Draw::kPlaneEnable) &&
                  WGL_TEST_DRAW_COMPRESSED_BLT == static_cast<uint16_t>(seam::Draw::kCompressedBlt),
              "the kit's kinds are the log's");
// The flag bits pass through to_kit untranslated too, so they must match bit for bit.
static_assert(WGL_TEST_DRAW_FILLED == seam::kDrawFilled && WGL_TEST_DRAW_KEYED == seam::kDrawKeyed &&
                  WGL_TEST_DRAW_COMPOSED == seam::kDrawComposed,
              "the kit's flags are the log's");

// Takes the addresses without calling anything: a weak function that no library defines has a null
// address. All six must be there, so a library with just some of them counts as having no log, and
// no call goes through a null one.
bool have_log() {
    return &seam::draws_start != nullptr && &seam::draws_stop != nullptr && &seam::draws_clear != nullptr &&
           &seam::draws_get != nullptr && &seam::draws_dropped != nullptr && &seam::draws_surface_id != nullptr;
}

// Converts field by field, since the log's record and the kit's are separate types. The result
// starts uninitialised, so a field left out here would hand the caller garbage.
WGL_TEST_DRAW_T to_kit(const seam::DrawRec &d) {
    WGL_TEST_DRAW_T o;
    o.ui4_seq = d.ui4_seq;
    o.ui2_kind = d.ui2_kind;
    o.ui2_flags = d.ui2_flags;
    o.h_target = d.h_target;
    o.h_source = d.h_source;
    o.ui4_target_id = d.ui4_target_id;
    o.ui4_source_id = d.ui4_source_id;
    o.t_rect = d.t_rect;
    o.t_src = d.t_src;
    o.t_clip = d.t_clip;
    o.ui4_color = d.ui4_color;
    o.ui4_arg = d.ui4_arg;
    o.ui4_count = d.ui4_count;
    return o;
}

}  // namespace

extern "C" {

// WGLR_NOT_ALLOWED tells a test that there is no log, which the other calls show just as 0 or by
// doing nothing.
int32_t x_wgl_test_draws_start(void) {
    if (!have_log()) return WGLR_NOT_ALLOWED;
    seam::draws_start();
    return WGLR_OK;
}

void x_wgl_test_draws_stop(void) {
    if (have_log()) seam::draws_stop();
}

void x_wgl_test_draws_clear(void) {
    if (have_log()) seam::draws_clear();
}

// Copies up to ui4_max entries but returns how many the log keeps, so a result above ui4_max means
// that the array was too short.
uint32_t x_wgl_test_draws_get(WGL_TEST_DRAW_T *pt_out, uint32_t ui4_max) {
    if (!have_log()) return 0;
    if (pt_out == nullptr || ui4_max == 0) return static_cast<uint32_t>(seam::draws_get(nullptr, 0));
    // Capped before allocating, so a huge ui4_max costs no more than the whole log.
    const size_t z_max = ui4_max < seam::kDrawsMax ? ui4_max : seam::kDrawsMax;
    std::unique_ptr<seam::DrawRec[]> at(new (std::nothrow) seam::DrawRec[z_max]);
    if (!at) return 0;  // out of memory: nothing copied
    const size_t z_kept = seam::draws_get(at.get(), z_max);
    // With z_max 10 and 25 kept, 10 entries are converted and 25 is returned; with 4 kept, 4 are
    // converted and the rest of pt_out stays as it was.
    const size_t z_n = z_kept < z_max ? z_kept : z_max;
    for (size_t i = 0; i < z_n; ++i) pt_out[i] = to_kit(at[i]);
    return static_cast<uint32_t>(z_kept);
}

uint32_t x_wgl_test_draws_dropped(void) { return have_log() ? seam::draws_dropped() : 0; }

uint32_t x_wgl_test_draws_surface(HANDLE_T h_surface) { return have_log() ? seam::draws_surface_id(h_surface) : 0; }

}  // extern "C"
