// Surfaces: DirectFB surfaces behind handles, their storage moves between
// off-screen memory and a plane's window or layer, pixel locks, clip,
// palette and clipper.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/gl_color.h"
#include "graphics/gl_dfb.h"
#include "graphics/gl_report.h"
#include "platform/fb_dev.h"
#include "x_cl.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

// Video memory only: DirectFB keeps the pixels there for good and does not fall back to system
// memory when none is left.
constexpr DFBSurfaceCapabilities kOffscreenCaps = DSCAPS_VIDEOONLY;
// Frame-buffer memory surfaces: video memory, plus the platform's own bit.
constexpr DFBSurfaceCapabilities kFbmCaps =
    static_cast<DFBSurfaceCapabilities>(DSCAPS_VIDEOONLY | platform::kFbmSurfaceCaps);

// Null is accepted, so a record that never got its DirectFB surface goes the same way.
// ReleaseSource comes first and drops the reference the surface holds on the source of its last
// blit.
void release_surface(IDirectFBSurface *p_surf) {
    if (p_surf == nullptr) return;
    GL_DFB_TRY(kSrcSurf, p_surf->ReleaseSource(p_surf));
    GL_DFB_TRY(kSrcSurf, p_surf->Release(p_surf));
}

// Handed to gl_dfb_free_cb as the destructor, and called directly by create when no handle could
// be made. In that case the fields are still zero from x_mem_calloc, hence the null checks. The
// record itself goes last, since every step before reads from it.
void surface_destroy(GlObjHdr *pt_obj) {
    auto *pt_surf = reinterpret_cast<GlSurface *>(pt_obj);
    IDirectFB *p_dfb = gl_dfb_main();
    // Blits are queued, so one may still be reading or writing these pixels; the engine has to
    // finish before the surface is released.
    if (p_dfb != nullptr) GL_DFB_TRY(kSrcSurf, p_dfb->WaitIdle(p_dfb));
    release_surface(pt_surf->p_dfb_surf);
    // Handles the surface owns; a handle already gone changes nothing.
    if (pt_surf->t_desc.h_clipper != NULL_HANDLE) (void)x_gl_obj_free(pt_surf->t_desc.h_clipper);
    // This is the handle the caller gave to x_gl_surface_set_palette, not a duplicate: the surface
    // took it over there and ends it here.
    if (pt_surf->h_palette_kept != NULL_HANDLE) (void)x_gl_obj_free(pt_surf->h_palette_kept);
    x_mem_free(pt_surf->pv_nhv_row);
    if (pt_surf->h_nhv_eng != NULL_HANDLE) (void)x_cl_close(pt_surf->h_nhv_eng);
    gl_dfb_obj_free(pt_obj);
}

// A new off-screen DirectFB surface for w x h in the mode (height 0 gives 1).
int32_t create_dfb_surface(uint32_t w, uint32_t h, GL_COLORMODE_T e_mode, DFBSurfaceCapabilities e_caps,
                           IDirectFBSurface **pp_surf) {
    IDirectFB *p_dfb = gl_dfb_main();
    if (p_dfb == nullptr) return GLR_DRV_ERROR;
    // Sizes arrive unsigned but DirectFB takes int: 0x80000000 would turn negative in the casts
    // below, while INT32_MAX still passes.
    if (w > INT32_MAX || h > INT32_MAX) return GLR_INV_ARG;
    DFBSurfaceDescription t_desc;
    std::memset(&t_desc, 0, sizeof t_desc);
    // DirectFB reads only the fields flagged here, so another field set in the description needs
    // its flag as well.
    t_desc.flags =
        static_cast<DFBSurfaceDescriptionFlags>(DSDESC_CAPS | DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
    t_desc.caps = e_caps;
    t_desc.width = static_cast<int>(w);
    t_desc.height = h == 0 ? 1 : static_cast<int>(h);
    t_desc.pixelformat = gl_dfb_cm_map_get(e_mode);
    return GL_DFB_CALL(kSrcSurf, p_dfb->CreateSurface(p_dfb, &t_desc, pp_surf));
}

// Gives a new indexed DirectFB surface the palette the surface had: the old
// DirectFB surface's, or the one attached to the surface when the old one has
// none (a plane of another format). DirectFB remaps indexes in a blit between
// different palettes, so without this the pixels would change their indexes.
void carry_palette(GlSurface *pt_surf, IDirectFBSurface *p_src, IDirectFBSurface *p_dst) {
    if (!gl_dfb_is_indexed(p_dst)) return;
    if (p_src != nullptr && gl_dfb_is_indexed(p_src)) {
        IDirectFBPalette *p_pal = nullptr;
        if (GL_DFB_CALL(kSrcSurf, p_src->GetPalette(p_src, &p_pal)) != GLR_OK) return;
        SurfacePalettes pals;
        // Keeps the surface's own palette object locked while its DirectFB palette is handed from
        // one surface to the other.
        pals.lock(pt_surf, nullptr);
        GL_DFB_TRY(kSrcSurf, p_dst->SetPalette(p_dst, p_pal));
        // GetPalette gave this function a reference of its own; it is dropped once p_dst has the
        // palette.
        GL_DFB_TRY(kSrcSurf, p_pal->Release(p_pal));
        return;
    }
    // With no palette attached the lock fails, and the new surface keeps the palette DirectFB
    // created it with.
    HandleLock<GlPalette> pal(pt_surf->h_palette_kept);
    if (pal) GL_DFB_TRY(kSrcSurf, p_dst->SetPalette(p_dst, pal->p_dfb_pal));
}

// The sizes are unsigned and capped at INT32_MAX, so no edge turns negative. A height of 0 stays 0
// here although the DirectFB surface has one row: 720 x 0 gives {0, 0, 720, 0}, an empty clip.
GL_RECT_T full_rect(const GlSurface *pt_surf) {
    return GL_RECT_T{0, 0, static_cast<int32_t>(std::min<uint32_t>(pt_surf->t_desc.ui4_width, INT32_MAX)),
                     static_cast<int32_t>(std::min<uint32_t>(pt_surf->t_desc.ui4_height, INT32_MAX))};
}

// A clipper's rectangle as the surface's clip: inside the surface, and
// empty for a rectangle turned inside out. The software paths trust t_clip.
GL_RECT_T clamp_clip(const GlSurface *pt_surf, const GL_RECT_T &r) {
    if (r.i4_right < r.i4_left || r.i4_bottom < r.i4_top) return GL_RECT_T{0, 0, 0, 0};
    GL_RECT_T t_full = full_rect(pt_surf);
    // On a 100 x 50 surface {-10, 20, 300, 40} becomes {0, 20, 100, 40}.
    GL_RECT_T t = {std::max(0, r.i4_left), std::max(0, r.i4_top), std::min(t_full.i4_right, r.i4_right),
                   std::min(t_full.i4_bottom, r.i4_bottom)};
    // A rectangle wholly outside leaves the min and max inside out: on a surface 100 wide, left
    // 120 and right 200 give left 120 and right 100. Raising right to 120 makes that a width of
    // zero instead of a negative one.
    if (t.i4_right < t.i4_left) t.i4_right = t.i4_left;
    if (t.i4_bottom < t.i4_top) t.i4_bottom = t.i4_top;
    return t;
}

// Takes the clipper named by h_clipper as the surface's clip (the surface's
// lock held): its duplicate handle into out, the clip into the surface.
// A clipper the surface holds already (through its own duplicate handle)
// only has its rectangle read again: no handle is made or freed, which is
// what a context whose clip changes for every widget it paints asks for.
int32_t take_clipper(GlSurface *pt_surf, HANDLE_T h_clipper, HANDLE_T *ph_dup) {
    HandleLock<GlClipper> clip(h_clipper);
    if (!clip) return clip.result();
    GL_RECT_T t_rect;
    // A clipper without a rectangle does not clip: the whole surface stays open.
    GL_RECT_T t_clip = gl_clipper_first_rect(clip.get(), &t_rect) ? clamp_clip(pt_surf, t_rect) : full_rect(pt_surf);
    const HANDLE_T h_held = pt_surf->t_desc.h_clipper;
    // Compares the objects, not the handles: the surface holds a duplicate, whose value differs
    // from h_clipper even when both name the same clipper.
    if (h_held != NULL_HANDLE && gl_dfb_handle_get_obj(HT_GL_CLIPPER, h_held) == &clip->t_hdr) {
        pt_surf->t_clip = t_clip;
        *ph_dup = h_held;
        return GLR_OK;
    }
    // Made before t_clip is touched, so a failure leaves the surface with the clip it had.
    HANDLE_T h_dup = gl_clipper_duplicate_handle(h_clipper);
    if (h_dup == NULL_HANDLE) return GLR_HANDLE_FAIL;
    pt_surf->t_clip = t_clip;
    *ph_dup = h_dup;
    return GLR_OK;
}

// Builds in the order record, handle, DirectFB surface, clear, clipper. From the moment the handle
// exists, a failure is undone by freeing the handle, which runs surface_destroy. The caller's
// handle stays NULL_HANDLE unless everything succeeded.
int32_t create(const GL_SURFACE_DESC_T *pt_desc, HANDLE_T *ph_surface, bool b_fbm) {
    if (pt_desc == nullptr || ph_surface == nullptr) return GLR_INV_ARG;
    *ph_surface = NULL_HANDLE;
    auto *pt_surf = static_cast<GlSurface *>(x_mem_calloc(1, sizeof(GlSurface)));
    if (pt_surf == nullptr) return GLR_NO_MEMORY;
    gl_dfb_obj_init(HT_GL_SURFACE, &pt_surf->t_hdr);
    HANDLE_T h = gl_dfb_new_handle(HT_GL_SURFACE, &pt_surf->t_hdr, nullptr, gl_surface_free_cb);
    if (h == NULL_HANDLE) {
        // No handle names the record yet, so nothing else would free it.
        surface_destroy(&pt_surf->t_hdr);
        return GLR_NO_MEMORY;
    }
    int32_t r = GLR_OK;
    {
        ObjLock guard(&pt_surf->t_hdr);
        pt_surf->t_desc = *pt_desc;
        pt_surf->t_desc.h_clipper = NULL_HANDLE;  // only the surface's own duplicate goes here
        // Remembered for the surface's whole life: view_take_down reads it to choose the storage a
        // surface returns to when it leaves a plane.
        pt_surf->b_fbm = b_fbm ? 1 : 0;
        // Has to differ from the storage asked for next, as gl_dfb_surface_rebuild does nothing
        // when the two are equal. p_dfb_surf is still null, so that call only creates and copies
        // nothing.
        pt_surf->e_strg = GL_STRG_NONE;
        r = gl_dfb_surface_rebuild(pt_surf, nullptr, b_fbm ? GL_STRG_FBM : GL_STRG_OFFSCREEN);
        if (r == GLR_OK) {
            pt_surf->t_clip = full_rect(pt_surf);
            // Fresh video memory holds whatever was there before, which would otherwise show up as
            // the surface's first picture.
            r = GL_DFB_CALL(kSrcSurf, gl_dfb_surf_clear(pt_surf->p_dfb_surf, GL_COLOR_T{}));
        }
        if (r == GLR_OK && pt_desc->h_clipper != NULL_HANDLE) {
            r = take_clipper(pt_surf, pt_desc->h_clipper, &pt_surf->t_desc.h_clipper);
        }
    }
    // Stands after the guard's block on purpose: freeing the handle destroys the record, and a
    // guard still alive would then unlock freed memory.
    if (r != GLR_OK) {
        // Destroys the record with its DirectFB surface.
        (void)gl_dfb_free_handle(h);
        return r;
    }
    *ph_surface = h;
    return GLR_OK;
}

}  // namespace

// A surface whose format cannot be read counts as not indexed, so callers leave its palette alone.
bool gl_dfb_is_indexed(IDirectFBSurface *p_surf) {
    DFBSurfacePixelFormat e_fmt = DSPF_UNKNOWN;
    return p_surf->GetPixelFormat(p_surf, &e_fmt) == DFB_OK && DFB_PIXELFORMAT_IS_INDEXED(e_fmt);
}

// Gives the raw DirectFB result, which callers wrap in their own reporting. Clear takes RGBA and
// not an index, so an indexed surface is filled with a rectangle of u3.index instead. Clear stays
// inside the current clip, while the indexed path opens the clip itself and leaves its clip, flags
// and colour index set on the surface.
DFBResult gl_dfb_surf_clear(IDirectFBSurface *p_surf, const GL_COLOR_T &t_color) {
    DFBSurfacePixelFormat e_fmt = DSPF_UNKNOWN;
    DFBResult r = p_surf->GetPixelFormat(p_surf, &e_fmt);
    if (r != DFB_OK) return r;
    if (!DFB_PIXELFORMAT_IS_INDEXED(e_fmt))
        return p_surf->Clear(p_surf, t_color.u1.r, t_color.u2.g, t_color.u3.b, t_color.a);
    int w = 0;
    int h = 0;
    r = p_surf->GetSize(p_surf, &w, &h);
    if (r == DFB_OK) r = p_surf->SetClip(p_surf, nullptr);
    if (r == DFB_OK) r = p_surf->SetDrawingFlags(p_surf, DSDRAW_NOFX);
    if (r == DFB_OK) r = p_surf->SetColorIndex(p_surf, t_color.u3.index);
    if (r == DFB_OK) r = p_surf->FillRectangle(p_surf, 0, 0, w, h);
    return r;
}

int32_t gl_surface_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    return gl_dfb_free_cb(h, pv_obj, surface_destroy);
}

// The duplicate carries the same free callback as the first handle, so the surface does not depend
// on which of them is freed first.
HANDLE_T gl_surface_duplicate_handle(HANDLE_T h_surface) {
    return gl_dfb_duplicate_handle(h_surface, HT_GL_SURFACE, gl_surface_free_cb);
}

// SetPorterDuff rewrites both blend functions, so it has to come before they are set. Only the
// result of the last step is returned.
int32_t gl_dfb_surf_reset_blit_state(IDirectFBSurface *p_surf) {
    GL_DFB_TRY(kSrcSurf, p_surf->SetPorterDuff(p_surf, DSPD_NONE));
    GL_DFB_TRY(kSrcSurf, p_surf->SetSrcBlendFunction(p_surf, DSBF_ZERO));
    GL_DFB_TRY(kSrcSurf, p_surf->SetDstBlendFunction(p_surf, DSBF_ZERO));
    GL_DFB_TRY(kSrcSurf, p_surf->SetColor(p_surf, 255, 255, 255, 255));
    return GL_DFB_CALL(kSrcSurf, p_surf->SetBlittingFlags(p_surf, DSBLIT_NOFX));
}

void SurfacePalettes::lock(const GlSurface *pt_a, const GlSurface *pt_b) {
    // Lets one object be used for several pairs in turn without leaving the earlier palettes
    // locked.
    unlock();
    const HANDLE_TYPE_T ae_types[2] = {HT_GL_PALETTE, HT_GL_PALETTE};
    const HANDLE_T ah[2] = {pt_a != nullptr ? pt_a->h_palette_kept : NULL_HANDLE,
                            pt_b != nullptr ? pt_b->h_palette_kept : NULL_HANDLE};
    // The surfaces own these handles: while they are locked the palettes stay.
    if (gl_dfb_mul_handles_lock_objs(ae_types, ah, 2, apt_) != GLR_OK) apt_[0] = apt_[1] = nullptr;
}

// May be called again at no cost: both entries null means nothing is held, and they are nulled
// after the unlock.
void SurfacePalettes::unlock() {
    if (apt_[0] == nullptr && apt_[1] == nullptr) return;
    gl_dfb_mul_handles_unlock_objs(apt_, 2);
    apt_[0] = apt_[1] = nullptr;
}

// Gets the new DirectFB surface first, then copies palette and pixels, releases the old one and
// records the new one last, so a refused move leaves the surface as it was. pv_storage is an
// IDirectFBWindow for GL_STRG_WINDOW, a GlLayer for GL_STRG_LAYER and unused otherwise. The object
// lock must allow the same thread to take it again, since create calls this while holding it.
int32_t gl_dfb_surface_rebuild(GlSurface *pt_surf, void *pv_storage, uint32_t e_strg) {
    ObjLock guard(&pt_surf->t_hdr);
    // Compares only the kind of storage: a surface on one window is not moved to another window by
    // this call. It has to go back off-screen first, which is what taking a view down does.
    if (e_strg == pt_surf->e_strg) {
        std::printf("[GL_DFB_SURF] Warning: same strg of rebuilding\n");
        return GLR_OK;
    }
    // Moving the pixels would free the buffer a caller is writing through its lock.
    if (pt_surf->b_locked) {
        std::printf("[GL_DFB_SURF] Warning: locked surface not moved\n");
        return GLR_SURFACE_LOCKED;
    }
    IDirectFBSurface *p_new = nullptr;
    int32_t r = GLR_OK;
    switch (e_strg) {
    case GL_STRG_OFFSCREEN:
    case GL_STRG_FBM:
        r = create_dfb_surface(pt_surf->t_desc.ui4_width, pt_surf->t_desc.ui4_height, pt_surf->t_desc.e_clrmode,
                               e_strg == GL_STRG_FBM ? kFbmCaps : kOffscreenCaps, &p_new);
        break;
    case GL_STRG_WINDOW: {
        auto *p_wnd = static_cast<IDirectFBWindow *>(pv_storage);
        if (p_wnd == nullptr) return GLR_INV_ARG;
        r = GL_DFB_CALL(kSrcSurf, p_wnd->GetSurface(p_wnd, &p_new));
        // The window may still hold an earlier picture, and the blit below covers only the area of
        // the old surface.
        if (r == GLR_OK) GL_DFB_TRY(kSrcSurf, gl_dfb_surf_clear(p_new, GL_COLOR_T{}));
        break;
    }
    case GL_STRG_LAYER: {
        auto *pt_layer = static_cast<GlLayer *>(pv_storage);
        if (pt_layer == nullptr) return GLR_INV_ARG;
        r = GL_DFB_CALL(kSrcSurf, gl_layer_get_surface(pt_layer, &p_new));
        if (r == GLR_OK) GL_DFB_TRY(kSrcSurf, gl_dfb_surf_clear(p_new, GL_COLOR_T{}));
        break;
    }
    default: GL_DFB_ABORT(kSrcSurf);
    }
    if (r != GLR_OK) return r;

    IDirectFBSurface *p_old = pt_surf->p_dfb_surf;
    if (p_old != nullptr) {
        carry_palette(pt_surf, p_old, p_new);
        (void)gl_dfb_surf_reset_blit_state(p_new);  // each step reports its own failure
        // A clip left on the new surface would cut the blit, and one left on the old surface would
        // limit the clearing below.
        GL_DFB_TRY(kSrcSurf, p_new->SetClip(p_new, nullptr));
        GL_DFB_TRY(kSrcSurf, p_old->SetClip(p_old, nullptr));
        GL_DFB_TRY(kSrcSurf, p_new->Blit(p_new, p_old, nullptr, 0, 0));
        // The blit made p_new keep a reference on p_old; with it in place, releasing p_old below
        // would not give its memory back.
        GL_DFB_TRY(kSrcSurf, p_new->ReleaseSource(p_new));
        // e_strg still names the storage being left here; it changes only at the end.
        switch (pt_surf->e_strg) {
        case GL_STRG_WINDOW:
        case GL_STRG_LAYER:
            // The cleared window or layer is shown: without the flip the
            // screen keeps the surface's last picture until something else
            // repaints there.
            GL_DFB_TRY(kSrcSurf, gl_dfb_surf_clear(p_old, GL_COLOR_T{}));
            GL_DFB_TRY(kSrcSurf, p_old->Flip(p_old, nullptr, DSFLIP_NONE));
            [[fallthrough]];
        case GL_STRG_OFFSCREEN:
        case GL_STRG_FBM: release_surface(p_old); break;
        default: GL_DFB_ABORT(kSrcSurf);
        }
        IDirectFB *p_dfb = gl_dfb_main();
        // Waits for the queued copy to finish before the surface is handed on in its new storage.
        if (p_dfb != nullptr) GL_DFB_TRY(kSrcSurf, p_dfb->WaitIdle(p_dfb));
    }
    // Drawing into a window or layer is not sure to be seen until it is flipped. This also covers
    // a surface that had no old pixels to copy.
    if (e_strg == GL_STRG_WINDOW || e_strg == GL_STRG_LAYER) {
        GL_DFB_TRY(kSrcSurf, p_new->Flip(p_new, nullptr, DSFLIP_NONE));
    }
    pt_surf->e_strg = e_strg;
    pt_surf->p_dfb_surf = p_new;
    return GLR_OK;
}

// The clipper is read afresh, as its rectangle may have changed since t_clip was taken from it.
// With t_clip {0, 0, 100, 50} and a clipper of {10, -5, 200, 40} the result is {10, 0, 100, 40}.
void gl_surface_get_clip_area(GlSurface *pt_surf, GL_RECT_T *pt_rect) {
    ObjLock guard(&pt_surf->t_hdr);
    GL_RECT_T t = pt_surf->t_clip;
    if (pt_surf->t_desc.h_clipper != NULL_HANDLE) {
        HandleLock<GlClipper> clip(pt_surf->t_desc.h_clipper);
        GL_RECT_T c;
        if (clip && gl_clipper_first_rect(clip.get(), &c)) {
            t.i4_left = std::max(t.i4_left, c.i4_left);
            t.i4_top = std::max(t.i4_top, c.i4_top);
            t.i4_right = std::min(t.i4_right, c.i4_right);
            t.i4_bottom = std::min(t.i4_bottom, c.i4_bottom);
        }
    }
    *pt_rect = t;
}

// Takes no lock, while x_gl_surface_reconfig can change both values: a caller that needs them to
// match holds the surface's lock.
void gl_surface_get_size(const GlSurface *pt_surf, uint32_t *pui4_width, uint32_t *pui4_height) {
    *pui4_width = pt_surf->t_desc.ui4_width;
    *pui4_height = pt_surf->t_desc.ui4_height;
}

GL_COLORMODE_T gl_surface_get_colormode(const GlSurface *pt_surf) { return pt_surf->t_desc.e_clrmode; }

}  // namespace tvmw::gl

using tvmw::gl::GlClipper;
using tvmw::gl::GlPalette;
using tvmw::gl::GlSurface;
using tvmw::gl::HandleLock;
using tvmw::gl::kSrcSurf;

extern "C" {

int32_t x_gl_surface_create(const GL_SURFACE_DESC_T *pt_desc, HANDLE_T *ph_surface) {
    return tvmw::gl::create(pt_desc, ph_surface, false);
}

int32_t x_gl_surface_create_from_fbm(const GL_SURFACE_DESC_T *pt_desc, HANDLE_T *ph_surface) {
    return tvmw::gl::create(pt_desc, ph_surface, true);
}

// Replaces the DirectFB surface by one of the new size and mode. The pixels are not copied, so the
// caller paints again; a palette is carried over when the new mode is indexed.
int32_t x_gl_surface_reconfig(HANDLE_T h_surface, uint32_t ui4_width, uint32_t ui4_height, GL_COLORMODE_T e_clrmode) {
    HandleLock<GlSurface> s(h_surface);
    if (!s) return s.result();
    GL_SURFACE_DESC_T &d = s->t_desc;
    if (d.ui4_width == ui4_width && d.ui4_height == ui4_height && d.e_clrmode == e_clrmode) return GLR_OK;
    // Its pixels would go while a caller writes them.
    if (s->b_locked) return GLR_SURFACE_LOCKED;
    IDirectFBSurface *p_new = nullptr;
    int32_t r = tvmw::gl::create_dfb_surface(
        ui4_width, ui4_height, e_clrmode,
        s->e_strg == tvmw::gl::GL_STRG_OFFSCREEN ? tvmw::gl::kOffscreenCaps : tvmw::gl::kFbmCaps, &p_new);
    // A refused surface leaves the old one, its size and mode in place.
    if (r != GLR_OK) return r;
    if (s->p_dfb_surf != nullptr) {
        tvmw::gl::carry_palette(s.get(), s->p_dfb_surf, p_new);
        tvmw::gl::release_surface(s->p_dfb_surf);
    }
    s->p_dfb_surf = p_new;
    d.ui4_width = ui4_width;
    d.ui4_height = ui4_height;
    d.e_clrmode = e_clrmode;
    // The old clip was measured against the old size and could reach past the new one, which the
    // software paths would not notice.
    s->t_clip = tvmw::gl::full_rect(s.get());
    return GLR_OK;
}

// The rectangle and the flags are ignored: the whole surface is locked for reading and writing.
// The object lock ends with this call, so b_locked is what keeps the buffer in place afterwards,
// by making gl_dfb_surface_rebuild and x_gl_surface_reconfig refuse.
int32_t x_gl_surface_lock(HANDLE_T h_surface, const GL_RECT_T *, uint32_t, GL_LOCK_INFO_T *pt_info) {
    if (h_surface == NULL_HANDLE || pt_info == nullptr) return GLR_INV_ARG;
    HandleLock<GlSurface> s(h_surface);
    if (!s) return s.result();
    // Locks do not nest. A second call answers GLR_SURFACE_LOCKED but still fills pt_info with the
    // address and pitch of the first lock, and a single unlock ends it.
    int32_t r = GLR_SURFACE_LOCKED;
    if (!s->b_locked) {
        void *pv_bits = nullptr;
        int i_pitch = 0;
        r = GL_DFB_CALL(kSrcSurf,
                        s->p_dfb_surf->Lock(s->p_dfb_surf, static_cast<DFBSurfaceLockFlags>(DSLF_READ | DSLF_WRITE),
                                            &pv_bits, &i_pitch));
        if (r != GLR_OK) return r;
        s->b_locked = 1;
        s->pv_bits = pv_bits;
        s->i4_pitch = i_pitch;
    }
    std::memset(pt_info, 0, sizeof *pt_info);
    pt_info->e_clrmode = s->t_desc.e_clrmode;
    pt_info->ui4_subplane = 1;
    pt_info->at_subplane[0].pv_bits = s->pv_bits;
    pt_info->at_subplane[0].ui4_width = s->t_desc.ui4_width;
    pt_info->at_subplane[0].ui4_height = s->t_desc.ui4_height;
    pt_info->at_subplane[0].ui4_pitch = static_cast<uint32_t>(s->i4_pitch);
    return r;
}

int32_t x_gl_surface_unlock(HANDLE_T h_surface, const GL_RECT_T *) {
    if (h_surface == NULL_HANDLE) return GLR_INV_ARG;
    HandleLock<GlSurface> s(h_surface);
    if (!s) return s.result();
    if (!s->b_locked) return GLR_NOT_LOCKED;
    int32_t r = GL_DFB_CALL(kSrcSurf, s->p_dfb_surf->Unlock(s->p_dfb_surf));
    // Cleared even when DirectFB reports a failure, so the surface can be moved, reconfigured or
    // locked again; the caller still gets the result.
    s->b_locked = 0;
    s->pv_bits = nullptr;
    s->i4_pitch = 0;
    return r;
}

int32_t x_gl_surface_get_info(HANDLE_T h_surface, GL_SURF_INFO_T *pt_info) {
    HandleLock<GlSurface> s(h_surface);
    if (!s) return s.result();
    if (pt_info == nullptr) return GLR_INV_ARG;
    *pt_info = GL_SURF_INFO_T{s->t_desc.e_clrmode, s->t_desc.ui4_width, s->t_desc.ui4_height, 0};
    return GLR_OK;
}

int32_t x_gl_surface_set_palette(HANDLE_T h_surface, HANDLE_T h_palette) {
    using namespace tvmw::gl;
    // No palette given means no change, not the removal of the one attached. This is answered
    // before the surface handle is looked at.
    if (h_palette == NULL_HANDLE) return GLR_OK;
    const HANDLE_TYPE_T ae_types[2] = {HT_GL_SURFACE, HT_GL_PALETTE};
    const HANDLE_T ah[2] = {h_surface, h_palette};
    GlObjHdr *apt[2] = {nullptr, nullptr};
    if (h_surface == NULL_HANDLE) return GLR_INV_HANDLE;
    int32_t r = gl_dfb_mul_handles_lock_objs(ae_types, ah, 2, apt);
    if (r != GLR_OK) return r;
    auto *pt_surf = reinterpret_cast<GlSurface *>(apt[0]);
    auto *pt_pal = reinterpret_cast<GlPalette *>(apt[1]);
    // From here the surface owns h_palette, even if SetPalette below fails, and the caller must
    // not free it. On the earlier returns the handle remains the caller's.
    HANDLE_T h_old = pt_surf->h_palette_kept;
    pt_surf->t_desc.h_palette = h_palette;
    pt_surf->h_palette_kept = h_palette;
    r = GL_DFB_CALL(kSrcSurf, pt_surf->p_dfb_surf->SetPalette(pt_surf->p_dfb_surf, pt_pal->p_dfb_pal));
    gl_dfb_mul_handles_unlock_objs(apt, 2);
    // The handle given before goes once no lock is held (it may end its palette).
    if (h_old != NULL_HANDLE && h_old != h_palette) (void)x_gl_obj_free(h_old);
    return r;
}

// NULL_HANDLE takes the clipper away and opens the whole surface again.
int32_t x_gl_surface_set_clipper(HANDLE_T h_surface, HANDLE_T h_clipper) {
    HANDLE_T h_old = NULL_HANDLE;
    int32_t r = GLR_OK;
    {
        HandleLock<GlSurface> s(h_surface);
        if (!s) return s.result();
        HANDLE_T h_dup = NULL_HANDLE;
        if (h_clipper == NULL_HANDLE) {
            s->t_clip = tvmw::gl::full_rect(s.get());
        } else {
            r = tvmw::gl::take_clipper(s.get(), h_clipper, &h_dup);
            // The old clipper and clip are both still in place here, as take_clipper changes
            // nothing when it fails.
            if (r != GLR_OK) return r;
        }
        // The handles are swapped under the lock, but the old one is freed only after this block
        // has released it.
        h_old = s->t_desc.h_clipper;
        s->t_desc.h_clipper = h_dup;
        if (h_old == h_dup) h_old = NULL_HANDLE;  // the same duplicate kept
    }
    // The surface's own duplicate of the clipper it had.
    if (h_old != NULL_HANDLE) (void)x_gl_obj_free(h_old);
    return r;
}

}  // extern "C"
