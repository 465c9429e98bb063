// Blits between two surfaces on DirectFB: the blend state they set up, the
// finish step, and the plain, blended, keyed, stretched, raster-operation,
// composed and rotated blits.
#include <algorithm>
#include <cstring>

#include "graphics/gl_dfb_ops.h"
#include "graphics/gl_report.h"
#include "graphics/gl_seams.h"
#include "graphics/gl_sw_blt.h"

namespace tvmw::gl {

namespace {

// Five of the blits here (plain, blended, keyed, raster-operation, composed) run through one
// routine, blit_two, and differ only in the blend state it asks for; the stretch has a parallel
// path of its own and the rotation walks the pixels in software. The DirectFB paths keep one
// order: lock both surfaces, work out the destination's effective clip, log the request, set clip
// and blend state, blit, release the source, then finish. Finishing flips window and layer
// surfaces and waits for the hardware when asked. The extern "C" functions at the end pass their
// arguments on to these routines.
constexpr const char *kSrcBlt = "gl_dfb_blt";

// Compose rule -> Porter-Duff rule; rules 4 and 7 also blend.
constexpr DFBSurfacePorterDuffRule kPdRules[8] = {DSPD_CLEAR, DSPD_DST_IN, DSPD_DST_OUT, DSPD_DST_OVER,
                                                  DSPD_SRC,   DSPD_SRC_IN, DSPD_SRC_OUT, DSPD_SRC_OVER};
// Replaces the plain copy for GL_COMPOSE_SRC and GL_COMPOSE_SRC_OVER in
// gl_dfb_surf_set_blend_state; the other compose rules blit with DSBLIT_NOFX and their Porter-Duff
// rule alone.
constexpr DFBSurfaceBlittingFlags kComposeFlags =
    static_cast<DFBSurfaceBlittingFlags>(DSBLIT_BLEND_ALPHACHANNEL | DSBLIT_BLEND_COLORALPHA | DSBLIT_SRC_PREMULTIPLY |
                                         DSBLIT_DST_PREMULTIPLY | DSBLIT_DEMULTIPLY);
// Pins the combined value at compile time, so dropping a flag or building against a header with
// other bit values stops the build instead of changing the blend.
static_assert(kComposeFlags == 0xE3, "blitting flags of the blending compose rules");

// One raster operation written as DirectFB state: the two blend functions and the blitting flag
// that gl_dfb_surf_set_blend_state sets for it.
struct Rop {
    DFBSurfaceBlendFunction e_src;
    DFBSurfaceBlendFunction e_dst;
    DFBSurfaceBlittingFlags e_flags;
};
// Indexed directly by ui1_rop, so the order of the rows is part of the interface; values of 4 and
// up never reach this table.
constexpr Rop kRops[4] = {{DSBF_SRCALPHA, DSBF_ZERO, DSBLIT_NOFX},
                          {DSBF_ZERO, DSBF_SRCALPHASAT, DSBLIT_NOFX},
                          {DSBF_ZERO, DSBF_ZERO, DSBLIT_XOR},
                          {DSBF_ZERO, DSBF_SRCALPHASAT, DSBLIT_XOR}};
// Used for a raster operation outside the table: both factors zero and no extra blitting flag,
// rather than an error.
constexpr Rop kRopOther = {DSBF_ZERO, DSBF_ZERO, DSBLIT_NOFX};

// Leaves the enclosing function with the first failing DirectFB result, so it only fits functions
// returning int32_t. State set by earlier calls stays set. The do/while makes it one statement,
// which lets it follow an unbraced if.
#define TRY_RET(call)                                  \
    do {                                               \
        const int32_t r_ = GL_DFB_CALL(kSrcBlt, call); \
        if (r_ != GLR_OK) return r_;                   \
    } while (0)

// Two surfaces resolved and locked in the fixed order (the same surface twice
// is locked once more: the locks are recursive).
class SurfacePair {
public:
    // A null handle on either side returns before anything is locked and leaves ret_ at
    // GLR_INV_HANDLE, so callers need only look at result().
    SurfacePair(HANDLE_T h_dst, HANDLE_T h_src) {
        if (h_dst == NULL_HANDLE || h_src == NULL_HANDLE) return;
        const HANDLE_TYPE_T ae[2] = {HT_GL_SURFACE, HT_GL_SURFACE};
        const HANDLE_T ah[2] = {h_dst, h_src};
        ret_ = gl_dfb_mul_handles_lock_objs(ae, ah, 2, objs_);
        // Records whether the destructor has locks to give back; after a failed call there are
        // none of ours to release.
        locked_ = ret_ == GLR_OK;
    }
    ~SurfacePair() { unlock(); }
    SurfacePair(const SurfacePair &) = delete;
    SurfacePair &operator=(const SurfacePair &) = delete;
    // Clearing the flag makes a second call harmless, so the destructor may follow an explicit
    // unlock.
    void unlock() {
        if (locked_) gl_dfb_mul_handles_unlock_objs(objs_, 2);
        locked_ = false;
    }
    int32_t result() const { return ret_; }
    // Only to be used once result() is GLR_OK; before that the pointer may be null. The cast
    // relies on the object header lying at the start of the surface record.
    GlSurface *dst() const { return reinterpret_cast<GlSurface *>(objs_[0]); }
    GlSurface *src() const { return reinterpret_cast<GlSurface *>(objs_[1]); }

private:
    GlObjHdr *objs_[2] = {nullptr, nullptr};
    int32_t ret_ = GLR_INV_HANDLE;
    bool locked_ = false;
};

// A blit's rectangle cut to the destination clip in 64 bits, so that DirectFB
// only sees coordinates that cannot overflow its int arithmetic.
struct BltArea {
    // The source rectangle after cutting; its width and height also give the size of the
    // destination area, since these blits do not scale.
    DFBRectangle t_src;
    int i4_dx;
    int i4_dy;
};

// Cuts the destination rectangle to c and moves the source origin by the same amount. With a clip
// from 0 to 1280, dx = -10, sx = 5 and w = 100, the blit starts at destination x 0 and source x 15
// and is 90 wide. Returns false, leaving pt_area unwritten, when nothing remains. Callers check w
// and h with sizes_fit first.
bool clip_area(const GL_RECT_T &c, int32_t dx, int32_t dy, int32_t sx, int32_t sy, uint32_t w, uint32_t h,
               BltArea *pt_area) {
    const int64_t x0 = std::max<int64_t>(dx, c.i4_left), y0 = std::max<int64_t>(dy, c.i4_top);
    // The sum is formed in 64 bits because dx + w can pass INT32_MAX even when each fits an int.
    const int64_t x1 = std::min<int64_t>(int64_t{dx} + w, c.i4_right);
    const int64_t y1 = std::min<int64_t>(int64_t{dy} + h, c.i4_bottom);
    // Catches zero sizes too: with w = 0 the right end is at most dx, and x0 is at least dx.
    if (x0 >= x1 || y0 >= y1) return false;
    const int64_t s_x = sx + (x0 - dx), s_y = sy + (y0 - dy);
    // An area ending past INT32_MAX lies outside every surface (and DirectFB's
    // own end arithmetic would wrap).
    if (s_x + (x1 - x0) > INT32_MAX || s_y + (y1 - y0) > INT32_MAX) return false;
    // The casts lose nothing: the destination corners lie between int32 values, the size is at
    // most the checked w and h, and the source end was tested just above.
    pt_area->t_src = DFBRectangle{static_cast<int>(s_x), static_cast<int>(s_y), static_cast<int>(x1 - x0),
                                  static_cast<int>(y1 - y0)};
    pt_area->i4_dx = static_cast<int>(x0);
    pt_area->i4_dy = static_cast<int>(y0);
    return true;
}

// DFBRectangle holds signed ints, so an unsigned size above INT32_MAX would turn negative there.
bool sizes_fit(uint32_t w, uint32_t h) { return w <= INT32_MAX && h <= INT32_MAX; }

// The order matters: log_blit uses the value as an index into kKinds, so a new kind needs an entry
// at the same place there.
enum class BltKind { kPlain, kBlend, kKeyed, kRop, kCompose };

// The draw-log entry of a blit between two surfaces (both locked).
void log_blit(BltKind e_kind, HANDLE_T h_dst, GlSurface *pt_dst, HANDLE_T h_src, GlSurface *pt_src, int32_t dx,
              int32_t dy, int32_t sx, int32_t sy, uint32_t w, uint32_t h, const GL_RECT_T &t_clip, uint32_t ui4_arg,
              const GL_COLOR_T *pt_key) {
    static constexpr seam::Draw kKinds[] = {seam::Draw::kBlt, seam::Draw::kBlend, seam::Draw::kKeyedBlt,
                                            seam::Draw::kRopBlt, seam::Draw::kCompose};
    // Logs the rectangles as requested, not as cut, with the clip beside them, so that an entry
    // shows what the caller asked for.
    seam::draw_on(kKinds[static_cast<int>(e_kind)], h_dst, pt_dst, h_src, pt_src, gl_rect_of(dx, dy, w, h),
                  gl_rect_of(sx, sy, w, h), pt_key, &t_clip, ui4_arg, 0, pt_key != nullptr ? seam::kDrawKeyed : 0);
}

// A palette surface's pixels are indexes, but DirectFB sends each index of a
// palette source whose palette differs from the destination's to the
// destination entry nearest its colour. For the blit the source shows the
// destination's palette, and gets its own back after it; palettes alike (a
// canvas's back and front share theirs) are left as they are.
class IndexesKept {
public:
    // Any failure in here leaves the source with its own palette, and the blit then goes ahead
    // with DirectFB's colour matching. The constructor reports nothing back to blit_two or the
    // stretch.
    IndexesKept(GlSurface *pt_dst, GlSurface *pt_src) {
        IDirectFBSurface *p_dst = pt_dst->p_dfb_surf, *p_src = pt_src->p_dfb_surf;
        // A surface blitted onto itself has one palette anyway, and the swap only has a meaning
        // when both sides hold indexes.
        if (p_dst == p_src || !gl_dfb_is_indexed(p_dst) || !gl_dfb_is_indexed(p_src)) return;
        pals_.lock(pt_dst, pt_src);
        IDirectFBPalette *p_dst_pal = nullptr;
        if (GL_DFB_CALL(kSrcBlt, p_dst->GetPalette(p_dst, &p_dst_pal)) != GLR_OK) return;
        // p_own_ is filled even when the palettes turn out alike, so its reference must be dropped
        // in either case; p_src_ is set only once the swap has really happened.
        if (GL_DFB_CALL(kSrcBlt, p_src->GetPalette(p_src, &p_own_)) == GLR_OK && !alike(p_dst_pal, p_own_) &&
            GL_DFB_CALL(kSrcBlt, p_src->SetPalette(p_src, p_dst_pal)) == GLR_OK) {
            p_src_ = p_src;
        }
        // GetPalette handed out a reference to the destination's palette, which is given back here
        // whether or not the swap took place.
        GL_DFB_TRY(kSrcBlt, p_dst_pal->Release(p_dst_pal));
    }
    ~IndexesKept() {
        // The source gets its palette back before the reference to that palette is dropped on the
        // next line; the other order could hand SetPalette a palette already gone.
        if (p_src_ != nullptr) GL_DFB_TRY(kSrcBlt, p_src_->SetPalette(p_src_, p_own_));
        if (p_own_ != nullptr) GL_DFB_TRY(kSrcBlt, p_own_->Release(p_own_));
    }
    IndexesKept(const IndexesKept &) = delete;
    IndexesKept &operator=(const IndexesKept &) = delete;

private:
    // Same size and entries: DirectFB copies the indexes itself.
    static bool alike(IDirectFBPalette *a, IDirectFBPalette *b) {
        unsigned int na = 0, nb = 0;
        // The limit of 256 protects the two stack arrays below. A larger palette, or one that
        // cannot be read, counts as different, which leads to a swap rather than to wrong indexes.
        if (a->GetSize(a, &na) != DFB_OK || b->GetSize(b, &nb) != DFB_OK || na != nb || na > 256) return false;
        DFBColor ea[256], eb[256];
        if (a->GetEntries(a, ea, na, 0) != DFB_OK || b->GetEntries(b, eb, nb, 0) != DFB_OK) return false;
        // Compares just the na entries that were read; the rest of both arrays is uninitialised.
        return std::memcmp(ea, eb, sizeof(DFBColor) * na) == 0;
    }
    SurfacePalettes pals_;               // released last, after the source has its own back
    IDirectFBSurface *p_src_ = nullptr;  // set while it shows the destination's palette
    IDirectFBPalette *p_own_ = nullptr;
};

// The blits between two surfaces that differ only in their blend state.
int32_t blit_two(BltKind e_kind, HANDLE_T h_dst, HANDLE_T h_src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                 uint32_t w, uint32_t h, uint8_t ui1_alpha, uint8_t ui1_rule, const GL_COLOR_T *pt_key, uint8_t ui1_rop,
                 uint32_t ui4_sync) {
    // Sizes and a missing key are refused before any lock is taken, so such calls leave no entry
    // in the draw log.
    if (!sizes_fit(w, h)) return GLR_INV_ARG;
    if (e_kind == BltKind::kKeyed && pt_key == nullptr) return GLR_INV_ARG;
    // Declared ahead of everything that touches the surfaces, so both stay locked until the
    // function returns, after the palette swap is undone and the blit finished.
    SurfacePair pair(h_dst, h_src);
    if (pair.result() != GLR_OK) return pair.result();
    GlSurface *pt_dst = pair.dst(), *pt_src = pair.src();
    IDirectFBSurface *p_dst = pt_dst->p_dfb_surf, *p_src = pt_src->p_dfb_surf;
    GL_RECT_T t_clip;
    BltArea t_area;
    // t_clip is written even when the result is false, which is why the log below can use it
    // before b_clip is tested.
    const bool b_clip = gl_dfb_eff_clip(pt_dst, &t_clip);
    // Logged before the clip test, so a blit that is cut away entirely is recorded too. The
    // argument packs alpha in the low byte and the rule or raster operation in the next: alpha
    // 0x80 with rule 3 gives 0x380.
    if (seam::draws_on())
        log_blit(e_kind, h_dst, pt_dst, h_src, pt_src, dx, dy, sx, sy, w, h, t_clip,
                 ui1_alpha | uint32_t{e_kind == BltKind::kRop ? ui1_rop : ui1_rule} << 8, pt_key);
    // Nothing inside the clip counts as success; there is no flip, and no wait even under GL_SYNC.
    if (!b_clip || !clip_area(t_clip, dx, dy, sx, sy, w, h, &t_area)) return GLR_OK;
    uint32_t ui4_flags = 0;
    switch (e_kind) {
    case BltKind::kPlain:
        // GL_BLEND_ALPHA only sets the surface colour and turns on no blitting flag, so the pixels
        // are copied as they are.
        ui4_flags = GL_BLEND_ALPHA;
        ui1_alpha = 0xFF;
        break;
    // GL_BLEND_COLORALPHA is what makes the colour's alpha take part in the blit.
    case BltKind::kBlend: ui4_flags = GL_BLEND_ALPHA | GL_BLEND_COLORALPHA; break;
    case BltKind::kKeyed: ui4_flags = GL_BLEND_ALPHA | GL_BLEND_KEY; break;
    case BltKind::kRop: ui4_flags = GL_BLEND_ROP; break;
    case BltKind::kCompose: {
        // A composed blit leaves the source limited to its own effective clip. Like the clip reset
        // for plain blits, this comes before the destination's clip is set, so composing a surface
        // onto itself ends with the destination's.
        ui4_flags = GL_BLEND_COMPOSE | GL_BLEND_ALPHA;
        GL_RECT_T t_src_clip;
        // Reported by the call when it fails; the blit does not read it.
        if (gl_dfb_eff_clip(pt_src, &t_src_clip)) (void)gl_dfb_set_clip(p_src, t_src_clip);
        break;
    }
    }
    // The source's clip goes before the destination's is set: a surface
    // blitted onto itself keeps the destination's.
    if (e_kind == BltKind::kPlain) GL_DFB_TRY(kSrcBlt, p_src->SetClip(p_src, nullptr));
    int32_t r = gl_dfb_surf_set_blend_state(pt_dst, pt_src, t_clip, ui4_flags, ui1_rule, ui1_alpha, pt_key, ui1_rop);
    if (r != GLR_OK) return r;
    {
        // The inner scope ends the palette swap right after the blit, so the source has its own
        // palette again before it is released and the destination is shown.
        const IndexesKept kept(pt_dst, pt_src);
        // The result is held in r instead of being returned at once, because ReleaseSource has to
        // run in either case.
        r = GL_DFB_CALL(kSrcBlt, p_dst->Blit(p_dst, p_src, &t_area.t_src, t_area.i4_dx, t_area.i4_dy));
    }
    // Released after a refused blit too: DirectFB keeps the source in the
    // destination's state until then (on a surface blitted onto itself, a
    // reference to itself that its take-down at exit trips over).
    const int32_t r_rel = GL_DFB_CALL(kSrcBlt, p_dst->ReleaseSource(p_dst));
    // The blit's own error is reported ahead of one from the release, and neither reaches the
    // finish step.
    if (r != GLR_OK) return r;
    if (r_rel != GLR_OK) return r_rel;
    // Only the pixels actually written are flipped. The sums cannot overflow: they give back the
    // right and bottom ends already cut to the clip.
    const GL_RECT_T t_done = {t_area.i4_dx, t_area.i4_dy, t_area.i4_dx + t_area.t_src.w, t_area.i4_dy + t_area.t_src.h};
    gl_dfb_surface_finish(pt_dst, ui4_sync, &t_done);
    return GLR_OK;
}

}  // namespace

// Turns origin and size into a rectangle with exclusive right and bottom, stopping at INT32_MAX.
// For x = 2147483000 and a width of 1000 the right edge becomes 2147483647 instead of wrapping
// negative.
GL_RECT_T gl_rect_of(int32_t i4_x, int32_t i4_y, uint32_t ui4_w, uint32_t ui4_h) {
    return GL_RECT_T{i4_x, i4_y, static_cast<int32_t>(std::min<int64_t>(int64_t{i4_x} + ui4_w, INT32_MAX)),
                     static_cast<int32_t>(std::min<int64_t>(int64_t{i4_y} + ui4_h, INT32_MAX))};
}

// Gives the clip that drawing must respect, kept inside the surface, and tells whether any pixel
// remains. pt_clip is written in both cases, but callers draw only on true.
bool gl_dfb_eff_clip(GlSurface *pt_surf, GL_RECT_T *pt_clip) {
    GL_RECT_T c;
    gl_surface_get_clip_area(pt_surf, &c);
    // t_clip lies inside the surface; a clipper changed since it was attached may not.
    const int32_t w = static_cast<int32_t>(std::min<uint32_t>(pt_surf->t_desc.ui4_width, INT32_MAX));
    const int32_t h = static_cast<int32_t>(std::min<uint32_t>(pt_surf->t_desc.ui4_height, INT32_MAX));
    // A clip of {-5, 0, 2000, 100} on a 1280 by 720 surface becomes {0, 0, 1280, 100}.
    c.i4_left = std::max(c.i4_left, 0);
    c.i4_top = std::max(c.i4_top, 0);
    c.i4_right = std::min(c.i4_right, w);
    c.i4_bottom = std::min(c.i4_bottom, h);
    *pt_clip = c;
    // A clip wholly beside the surface comes out reversed, not zero-sized: 1300 to 1400 on a width
    // of 1280 gives left 1300 and right 1280, and so false.
    return c.i4_left < c.i4_right && c.i4_top < c.i4_bottom;
}

// GL rectangles exclude their right and bottom edges while a DFBRegion includes them, hence the -
// 1: {0, 0, 1280, 720} becomes 0, 0 to 1279, 719. An empty clip has no such form, so callers test
// gl_dfb_eff_clip first.
int32_t gl_dfb_set_clip(IDirectFBSurface *p_surf, const GL_RECT_T &t_clip) {
    const DFBRegion t_reg = {t_clip.i4_left, t_clip.i4_top, t_clip.i4_right - 1, t_clip.i4_bottom - 1};
    return GL_DFB_CALL(kSrcBlt, p_surf->SetClip(p_surf, &t_reg));
}

// Puts the destination into the state for one blit or blended fill. The GL_BLEND_ flags each add
// their part, the blitting flags gather in ui4_blit, and one call sets them at the end. pt_src may
// be null for a fill; it is needed only for a colour key.
int32_t gl_dfb_surf_set_blend_state(GlSurface *pt_dst, GlSurface *pt_src, const GL_RECT_T &t_clip, uint32_t ui4_flags,
                                    uint8_t ui1_rule, uint8_t ui1_alpha, const GL_COLOR_T *pt_key, uint8_t ui1_rop) {
    IDirectFBSurface *p = pt_dst->p_dfb_surf;
    // A failed clip ends the call, as the drawing that follows could otherwise reach outside the
    // allowed area.
    const int32_t r = gl_dfb_set_clip(p, t_clip);
    if (r != GLR_OK) return r;
    (void)gl_dfb_surf_reset_blit_state(p);  // each step reports its own failure; the steps below set what matters
    uint32_t ui4_blit = DSBLIT_NOFX;
    if (ui4_flags & GL_BLEND_COMPOSE) {
        // The bound keeps ui1_rule inside the eight-entry table; larger values select DSPD_NONE.
        const DFBSurfacePorterDuffRule e_rule = ui1_rule < 8 ? kPdRules[ui1_rule] : DSPD_NONE;
        if (ui1_rule == GL_COMPOSE_SRC || ui1_rule == GL_COMPOSE_SRC_OVER) {
            TRY_RET(p->SetColor(p, ui1_alpha, ui1_alpha, ui1_alpha, ui1_alpha));
            ui4_blit = kComposeFlags;
        }
        // SetPorterDuff also chooses the surface's two blend functions. The blend and
        // raster-operation kinds set those functions themselves and therefore come without
        // GL_BLEND_COMPOSE.
        TRY_RET(p->SetPorterDuff(p, e_rule));
    }
    if (ui4_flags & GL_BLEND_ALPHA) TRY_RET(p->SetColor(p, ui1_alpha, ui1_alpha, ui1_alpha, ui1_alpha));
    // Mixes source and destination by the alpha in the surface colour: 0xFF gives the source
    // alone, 0 leaves the destination as it was.
    if (ui4_flags & GL_BLEND_COLORALPHA) {
        TRY_RET(p->SetSrcBlendFunction(p, DSBF_SRCALPHA));
        TRY_RET(p->SetDstBlendFunction(p, DSBF_INVSRCALPHA));
        ui4_blit |= DSBLIT_BLEND_COLORALPHA;
    }
    if ((ui4_flags & GL_BLEND_KEY) && pt_key != nullptr && pt_src != nullptr) {
        // DirectFB takes the key of the source surface; on a palette source
        // it would match the RGB to an entry, so the index goes as it is.
        IDirectFBSurface *s = pt_src->p_dfb_surf;
        if (gl_dfb_is_indexed(s)) {
            TRY_RET(s->SetSrcColorKeyIndex(s, pt_key->u3.index));
        } else {
            TRY_RET(s->SetSrcColorKey(s, pt_key->u1.r, pt_key->u2.g, pt_key->u3.b));
        }
        // Raised only after the key itself was accepted, so the blit never compares against a key
        // left from an earlier call.
        ui4_blit |= DSBLIT_SRC_COLORKEY;
    }
    if (ui4_flags & GL_BLEND_ROP) {
        const Rop &t_rop = ui1_rop < 4 ? kRops[ui1_rop] : kRopOther;
        TRY_RET(p->SetSrcBlendFunction(p, t_rop.e_src));
        TRY_RET(p->SetDstBlendFunction(p, t_rop.e_dst));
        ui4_blit |= t_rop.e_flags;
    }
    // Set last and as a whole, which replaces whatever blitting flags the surface had before.
    return GL_DFB_CALL(kSrcBlt, p->SetBlittingFlags(p, static_cast<DFBSurfaceBlittingFlags>(ui4_blit)));
}

// Makes finished drawing visible and optionally waits for it. A null area flips the whole surface,
// an empty one flips nothing, and the wait happens in all three cases. Failures are only reported,
// since the function returns nothing.
void gl_dfb_surface_finish(GlSurface *pt_surf, uint32_t ui4_sync, const GL_RECT_T *pt_area) {
    // Only these two kinds of storage are flipped here; drawing into other surfaces needs no such
    // step.
    if (pt_surf->e_strg == GL_STRG_WINDOW || pt_surf->e_strg == GL_STRG_LAYER) {
        IDirectFBSurface *p = pt_surf->p_dfb_surf;
        if (pt_area != nullptr && pt_area->i4_left < pt_area->i4_right && pt_area->i4_top < pt_area->i4_bottom) {
            const DFBRegion t_reg = {pt_area->i4_left, pt_area->i4_top, pt_area->i4_right - 1, pt_area->i4_bottom - 1};
            GL_DFB_TRY(kSrcBlt, p->Flip(p, &t_reg, DSFLIP_NONE));
        } else if (pt_area == nullptr) {
            GL_DFB_TRY(kSrcBlt, p->Flip(p, nullptr, DSFLIP_NONE));
        }
    }
    IDirectFB *p_dfb = gl_dfb_main();
    // The comparison is with the whole value, not one bit, so GL_SYNC combined with another flag
    // does not wait.
    if (ui4_sync == GL_SYNC && p_dfb != nullptr) GL_DFB_TRY(kSrcBlt, p_dfb->WaitIdle(p_dfb));
}

int32_t gl_dfb_surface_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, uint32_t w,
                           uint32_t h, uint32_t ui4_sync) {
    // One flag bit of ui4_sync changes the whole operation: without it the area is copied, with it
    // no pixel moves and the source surface itself is flipped.
    if ((ui4_sync & GL_BLT_FLIP_ONLY) == 0)
        return blit_two(BltKind::kPlain, h_dst, h_src, dx, dy, sx, sy, w, h, 0xFF, 0, nullptr, 0, ui4_sync);
    // Shows the source's area in place of a blit.
    if (!sizes_fit(w, h)) return GLR_INV_ARG;
    SurfacePair pair(h_dst, h_src);
    if (pair.result() != GLR_OK) return pair.result();
    const int64_t x2 = int64_t{sx} + w, y2 = int64_t{sy} + h;
    // An area ending past INT32_MAX is skipped and the call still succeeds; a failed flip likewise
    // is reported without changing the result.
    if (x2 <= INT32_MAX && y2 <= INT32_MAX) {
        IDirectFBSurface *p = pair.src()->p_dfb_surf;
        const DFBRegion t_reg = {sx, sy, static_cast<int>(x2), static_cast<int>(y2)};
        GL_DFB_TRY(kSrcBlt, p->Flip(p, &t_reg, DSFLIP_NONE));
    }
    return GLR_OK;
}

int32_t gl_dfb_surface_blend(HANDLE_T h_dst, HANDLE_T h_src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, uint32_t w,
                             uint32_t h, uint8_t ui1_alpha, uint32_t ui4_sync) {
    return blit_two(BltKind::kBlend, h_dst, h_src, dx, dy, sx, sy, w, h, ui1_alpha, 0, nullptr, 0, ui4_sync);
}

// The key is required: blit_two answers a null pt_key with GLR_INV_ARG before it looks at the
// surfaces.
int32_t gl_dfb_surface_transp_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                                  uint32_t w, uint32_t h, uint8_t ui1_alpha, const GL_COLOR_T *pt_key,
                                  uint32_t ui4_sync) {
    return blit_two(BltKind::kKeyed, h_dst, h_src, dx, dy, sx, sy, w, h, ui1_alpha, 0, pt_key, 0, ui4_sync);
}

// The 0xFF alpha passed here reaches only the draw log, because the raster-operation state sets no
// colour.
int32_t gl_dfb_surface_rop_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                               uint32_t w, uint32_t h, uint8_t ui1_rop, uint32_t ui4_sync) {
    return blit_two(BltKind::kRop, h_dst, h_src, dx, dy, sx, sy, w, h, 0xFF, 0, nullptr, ui1_rop, ui4_sync);
}

int32_t gl_dfb_surface_compose(HANDLE_T h_dst, HANDLE_T h_src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                               uint32_t w, uint32_t h, uint8_t ui1_alpha, uint8_t ui1_rule, uint32_t ui4_sync) {
    return blit_two(BltKind::kCompose, h_dst, h_src, dx, dy, sx, sy, w, h, ui1_alpha, ui1_rule, nullptr, 0, ui4_sync);
}

int32_t gl_dfb_surface_stretch_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t dx, int32_t dy, uint32_t dw, uint32_t dh,
                                   int32_t sx, int32_t sy, uint32_t sw, uint32_t sh, uint32_t ui4_sync) {
    // DirectFB scales in int arithmetic: both rectangles must end inside it.
    if (!sizes_fit(dw, dh) || !sizes_fit(sw, sh) || int64_t{dx} + dw > INT32_MAX || int64_t{dy} + dh > INT32_MAX ||
        int64_t{sx} + sw > INT32_MAX || int64_t{sy} + sh > INT32_MAX)
        return GLR_INV_ARG;
    SurfacePair pair(h_dst, h_src);
    if (pair.result() != GLR_OK) return pair.result();
    GlSurface *pt_dst = pair.dst();
    IDirectFBSurface *p_dst = pt_dst->p_dfb_surf, *p_src = pair.src()->p_dfb_surf;
    GL_RECT_T t_clip;
    const bool b_clip = gl_dfb_eff_clip(pt_dst, &t_clip);
    if (seam::draws_on())
        seam::draw_on(seam::Draw::kStretchBlt, h_dst, pt_dst, h_src, pair.src(), gl_rect_of(dx, dy, dw, dh),
                      gl_rect_of(sx, sy, sw, sh), nullptr, &t_clip, 0);
    // Tested after logging, as in blit_two. A zero size is not an error, but it must not reach
    // StretchBlit, which has to scale by it.
    if (!b_clip || dw == 0 || dh == 0 || sw == 0 || sh == 0) return GLR_OK;
    // The source's clip goes before the destination's is set: a surface
    // stretched onto itself keeps the destination's (DirectFB does not cut
    // the rectangles here, its clip does).
    GL_DFB_TRY(kSrcBlt, p_src->SetClip(p_src, nullptr));
    // With no flags this sets the clip, resets what earlier blits left behind and ends with
    // DSBLIT_NOFX, so a stretch never blends.
    int32_t r = gl_dfb_surf_set_blend_state(pt_dst, pair.src(), t_clip, 0, 0, 0, nullptr, 0);
    if (r != GLR_OK) return r;
    const DFBRectangle t_s = {sx, sy, static_cast<int>(sw), static_cast<int>(sh)};
    const DFBRectangle t_d = {dx, dy, static_cast<int>(dw), static_cast<int>(dh)};
    {
        const IndexesKept kept(pt_dst, pair.src());
        r = GL_DFB_CALL(kSrcBlt, p_dst->StretchBlit(p_dst, p_src, &t_s, &t_d));
    }
    // Done even when StretchBlit failed, for the same reason as in blit_two.
    const int32_t r_rel = GL_DFB_CALL(kSrcBlt, p_dst->ReleaseSource(p_dst));
    if (r != GLR_OK) return r;
    if (r_rel != GLR_OK) return r_rel;
    // The destination rectangle inside the clip (both end inside int).
    const GL_RECT_T t_done = {std::max(dx, t_clip.i4_left), std::max(dy, t_clip.i4_top),
                              std::min(static_cast<int32_t>(int64_t{dx} + dw), t_clip.i4_right),
                              std::min(static_cast<int32_t>(int64_t{dy} + dh), t_clip.i4_bottom)};
    // A destination wholly outside the clip gives a reversed area, for instance left 1300 and
    // right 1280, and gl_dfb_surface_finish then leaves out the flip.
    gl_dfb_surface_finish(pt_dst, ui4_sync, &t_done);
    return GLR_OK;
}

// Turns or mirrors in software, since the work goes to gl_sw_blt_surface_with_rotation rather than
// DirectFB; only a request with neither becomes an ordinary blit.
int32_t gl_dfb_surface_rotate_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                                  uint32_t w, uint32_t h, uint8_t ui1_alpha, uint32_t ui4_rotation, uint32_t ui4_sync) {
    // The low 16 bits carry the angle; the mirror flag is taken from the same argument separately.
    const uint32_t ui4_deg = ui4_rotation & 0xFFFFu;
    const uint8_t ui1_mirror = (ui4_rotation & GL_ROTATE_MIRROR) != 0 ? 1 : 0;
    // This path takes no alpha, and it accepts the flags of gl_dfb_surface_blt in ui4_sync.
    if (ui1_mirror == 0 && ui4_deg == 0) return gl_dfb_surface_blt(h_dst, h_src, dx, dy, sx, sy, w, h, ui4_sync);
    if (!sizes_fit(w, h)) return GLR_INV_ARG;
    SurfacePair pair(h_dst, h_src);
    if (pair.result() != GLR_OK) return pair.result();
    GlSurface *pt_dst = pair.dst();
    // The software walk clips by t_clip: narrowed to the effective clip for
    // the call, so that a clipper changed since it was attached holds too.
    const GL_RECT_T t_saved = pt_dst->t_clip;
    GL_RECT_T t_clip;
    const bool b_clip = gl_dfb_eff_clip(pt_dst, &t_clip);
    if (seam::draws_on())
        seam::draw_on(seam::Draw::kRotateBlt, h_dst, pt_dst, h_src, pair.src(), gl_rect_of(dx, dy, w, h),
                      gl_rect_of(sx, sy, w, h), nullptr, &t_clip, ui1_alpha, ui4_rotation);
    if (!b_clip) return GLR_OK;
    // A temporary change to the shared surface record. Both surfaces stay locked throughout, and
    // the saved clip goes back before the result is examined, so an error cannot leave the
    // narrowed one behind.
    pt_dst->t_clip = t_clip;
    // The software routine takes the source origin before the destination's, the reverse of the
    // order used in this file.
    const int32_t r =
        gl_sw_blt_surface_with_rotation(pt_dst, pair.src(), sx, sy, dx, dy, static_cast<int32_t>(w),
                                        static_cast<int32_t>(h), ui1_alpha, ui1_mirror, ui4_deg, ui4_sync);
    pt_dst->t_clip = t_saved;
    if (r != GLR_OK) return r;
    gl_dfb_surface_finish(pt_dst, ui4_sync, &t_clip);  // the rotated area lies inside the clip
    return GLR_OK;
}

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

// The only entry point here that records the call itself, before any check, so refused calls show
// up as well.
int32_t x_gl_surface_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx, int32_t i4_sy,
                         uint32_t ui4_w, uint32_t ui4_h, uint8_t /*alpha: a plain copy*/, uint32_t ui4_sync) {
    seam::record({seam::Call::kSurfaceBlt, h_dst, h_src, ui4_sync, gl_rect_of(i4_dx, i4_dy, ui4_w, ui4_h)});
    return gl_dfb_surface_blt(h_dst, h_src, i4_dx, i4_dy, i4_sx, i4_sy, ui4_w, ui4_h, ui4_sync);
}

int32_t x_gl_surface_blend(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx, int32_t i4_sy,
                           uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint32_t ui4_sync) {
    return gl_dfb_surface_blend(h_dst, h_src, i4_dx, i4_dy, i4_sx, i4_sy, ui4_w, ui4_h, ui1_alpha, ui4_sync);
}

// The unnamed byte and the untyped pointer are accepted for the sake of the signature and ignored.
int32_t x_gl_surface_transp_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                                int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint8_t,
                                const GL_COLOR_T *pt_key, void *, uint32_t ui4_sync) {
    return gl_dfb_surface_transp_blt(h_dst, h_src, i4_dx, i4_dy, i4_sx, i4_sy, ui4_w, ui4_h, ui1_alpha, pt_key,
                                     ui4_sync);
}

int32_t x_gl_surface_stretch_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, uint32_t ui4_dw,
                                 uint32_t ui4_dh, int32_t i4_sx, int32_t i4_sy, uint32_t ui4_sw, uint32_t ui4_sh,
                                 uint32_t ui4_sync) {
    return gl_dfb_surface_stretch_blt(h_dst, h_src, i4_dx, i4_dy, ui4_dw, ui4_dh, i4_sx, i4_sy, ui4_sw, ui4_sh,
                                      ui4_sync);
}

// Behaves exactly like x_gl_surface_stretch_blt, to which it passes everything.
int32_t x_gl_surface_adv_stretch_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, uint32_t ui4_dw,
                                     uint32_t ui4_dh, int32_t i4_sx, int32_t i4_sy, uint32_t ui4_sw, uint32_t ui4_sh,
                                     uint32_t ui4_sync) {
    return x_gl_surface_stretch_blt(h_dst, h_src, i4_dx, i4_dy, ui4_dw, ui4_dh, i4_sx, i4_sy, ui4_sw, ui4_sh, ui4_sync);
}

int32_t x_gl_surface_rop_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx, int32_t i4_sy,
                             uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_rop, uint32_t ui4_sync) {
    return gl_dfb_surface_rop_blt(h_dst, h_src, i4_dx, i4_dy, i4_sx, i4_sy, ui4_w, ui4_h, ui1_rop, ui4_sync);
}

int32_t x_gl_surface_compose(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx, int32_t i4_sy,
                             uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint8_t ui1_rule, uint32_t ui4_sync) {
    return gl_dfb_surface_compose(h_dst, h_src, i4_dx, i4_dy, i4_sx, i4_sy, ui4_w, ui4_h, ui1_alpha, ui1_rule,
                                  ui4_sync);
}

int32_t x_gl_surface_rotate_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                                int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint32_t ui4_rotation,
                                uint32_t ui4_sync) {
    return gl_dfb_surface_rotate_blt(h_dst, h_src, i4_dx, i4_dy, i4_sx, i4_sy, ui4_w, ui4_h, ui1_alpha, ui4_rotation,
                                     ui4_sync);
}

}  // extern "C"
