// Views: lists of viewports (a surface with display options) shown on a
// plane by a flip, which moves their surfaces onto the plane's window or
// layer and back.
#include <cstdio>
#include <cstring>

#include "graphics/gl_color.h"
#include "graphics/gl_dfb.h"
#include "graphics/gl_report.h"
#include "graphics/gl_seams.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

constexpr uint32_t kInitialElems = 4;

GlViewport *viewport_at(GlView *pt_view, uint32_t i) {
    GlViewport *pt_vp = nullptr;
    (void)gl_dfb_dy_vec_get(pt_view->pt_viewports, i, &pt_vp);  // stays null past the list
    return pt_vp;
}

HANDLE_T handle_at(DyVec *pt_vec, uint32_t i) {
    HANDLE_T h = NULL_HANDLE;
    (void)gl_dfb_dy_vec_get(pt_vec, i, &h);  // stays 0 past the list
    return h;
}

// Moves the view's surfaces back to off-screen storage (the view's lock held).
void view_take_down(GlView *pt_view) {
    pt_view->h_plane = NULL_HANDLE;
    for (uint32_t i = 0; i < pt_view->pt_viewports->ui4_count; ++i) {
        GlViewport *pt_vp = viewport_at(pt_view, i);
        if (pt_vp == nullptr || pt_vp->h_surface == NULL_HANDLE) continue;
        HandleLock<GlSurface> s(pt_vp->h_surface);
        if (!s) continue;
        // A refused move is reported; the surface stays where it is.
        (void)gl_dfb_surface_rebuild(s.get(), nullptr, s->b_fbm != 0 ? GL_STRG_FBM : GL_STRG_OFFSCREEN);
        pt_vp->pv_storage = nullptr;
    }
}

// Layer configuration for a surface shown through the options.
DFBDisplayLayerConfig layer_config_of(const GlSurface *pt_surf, const GL_DISPLAY_OPT_T &o) {
    DFBDisplayLayerConfig t;
    std::memset(&t, 0, sizeof t);
    t.flags =
        static_cast<DFBDisplayLayerConfigFlags>(DLCONF_WIDTH | DLCONF_HEIGHT | DLCONF_PIXELFORMAT | DLCONF_OPTIONS);
    t.width = static_cast<int>(pt_surf->t_desc.ui4_width);
    t.height = static_cast<int>(pt_surf->t_desc.ui4_height == 0 ? 1 : pt_surf->t_desc.ui4_height);
    t.pixelformat = gl_dfb_cm_map_get(pt_surf->t_desc.e_clrmode);
    unsigned int opts = DLOP_NONE;
    if (o.ui1_disp_flags & GL_DISP_OPT_COLORKEY) opts |= DLOP_SRC_COLORKEY;
    if (o.ui1_disp_flags & GL_DISP_OPT_ALPHA_MODE) {
        if (o.ui1_alpha_mode == GL_ALPHA_MODE_OPACITY) opts |= DLOP_OPACITY;
        if (o.ui1_alpha_mode == GL_ALPHA_MODE_CHANNEL) opts |= DLOP_ALPHACHANNEL | DLOP_OPACITY;
    }
    t.options = static_cast<DFBDisplayLayerOptions>(opts);
    return t;
}

// Colour key, position and size of a viewport: on the window of a window
// plane, on the layer of a layer plane (the primary layer itself never moves).
void place(GlPlane *pt_plane, const GlSurface *pt_surf, const GL_DISPLAY_OPT_T &o, DFBDisplayLayerID t_id) {
    IDirectFBWindow *w = pt_plane->p_wnd;
    GlLayer *l = pt_plane->pt_layer;
    const bool b_layer = w == nullptr && t_id != DLID_PRIMARY;
    if (w == nullptr && !b_layer) return;
    const int sw = static_cast<int>(pt_surf->t_desc.ui4_width);
    const int sh = static_cast<int>(pt_surf->t_desc.ui4_height == 0 ? 1 : pt_surf->t_desc.ui4_height);
    const GL_POINT_T &p = o.t_pos;
    const int zw = static_cast<int>(o.t_size.ui4_width);
    const int zh = static_cast<int>(o.t_size.ui4_height);
    if (o.ui1_disp_flags & GL_DISP_OPT_COLORKEY) {
        const GL_COLOR_T &k = o.t_colorkey;
        gl_dfb_trace(" Set color key to [%d,%d,%d]\n", k.u1.r, k.u2.g, k.u3.b);
        if (b_layer) {
            GL_DFB_TRY(kSrcDfb, gl_layer_set_src_color_key(l, k.u1.r, k.u2.g, k.u3.b));
        } else {
            DFBWindowOptions e_opt = DWOP_NONE;
            if (GL_DFB_CALL(kSrcDfb, w->GetOptions(w, &e_opt)) == GLR_OK) {
                GL_DFB_TRY(kSrcDfb, w->SetOptions(w, static_cast<DFBWindowOptions>(e_opt | DWOP_COLORKEYING)));
            }
            GL_DFB_TRY(kSrcDfb, w->SetColorKey(w, k.u1.r, k.u2.g, k.u3.b));
        }
    }
    const bool b_pos = (o.ui1_disp_flags & GL_DISP_OPT_POSITION) != 0;
    const bool b_size = (o.ui1_disp_flags & GL_DISP_OPT_SIZE) != 0;
    if (b_pos && b_size) {
        if (b_layer) {
            GL_DFB_TRY(kSrcDfb, gl_layer_set_screen_rectangle(l, p.i4_x, p.i4_y, zw, zh));
        } else {
            GL_DFB_TRY(kSrcDfb, w->SetBounds(w, p.i4_x, p.i4_y, sw, sh));
        }
    } else if (b_pos) {
        if (b_layer) {
            GL_DFB_TRY(kSrcDfb, gl_layer_set_screen_position(l, p.i4_x, p.i4_y));
        } else {
            GL_DFB_TRY(kSrcDfb, w->MoveTo(w, p.i4_x, p.i4_y));
        }
    } else if (b_size) {
        if (b_layer) {
            GL_DFB_TRY(kSrcDfb, gl_layer_set_screen_rectangle(l, 0, 0, zw, zh));
        } else {
            int x = 0;
            int y = 0;
            GL_DFB_TRY(kSrcDfb, w->GetPosition(w, &x, &y));
            GL_DFB_TRY(kSrcDfb, w->SetBounds(w, x, y, sw, sh));
        }
    }
}

// Puts one viewport's surface onto the plane (plane, view and surface
// locked); true when the surface moved there.
bool show_viewport(GlPlane *pt_plane, GlViewport *pt_vp, GlSurface *pt_surf) {
    GlLayer *l = pt_plane->pt_layer;
    const DFBDisplayLayerConfig t_new = layer_config_of(pt_surf, pt_vp->t_disp_opt);
    DFBDisplayLayerID t_id = DLID_PRIMARY;
    DFBDisplayLayerConfig t_cur;
    std::memset(&t_cur, 0, sizeof t_cur);
    GL_DFB_TRY(kSrcDfb, gl_layer_get_id(l, &t_id));
    if (GL_DFB_CALL(kSrcDfb, gl_layer_get_configuration(l, &t_cur)) == GLR_OK && t_id != DLID_PRIMARY &&
        (t_cur.pixelformat != t_new.pixelformat || t_cur.width != t_new.width || t_cur.height != t_new.height)) {
        GL_DFB_TRY(kSrcDfb, gl_layer_set_configuration(l, &t_new));
    }
    // Without a window of its format the surface stays off the screen (the
    // refusal is reported) rather than shown as pixels of another format.
    if (pt_plane->p_wnd != nullptr && gl_dfb_plane_window_format(pt_plane, t_new.pixelformat) != GLR_OK) return false;
    place(pt_plane, pt_surf, pt_vp->t_disp_opt, t_id);
    void *pv_storage = pt_plane->p_wnd != nullptr ? static_cast<void *>(pt_plane->p_wnd) : static_cast<void *>(l);
    uint32_t e_strg = pt_plane->p_wnd != nullptr ? GL_STRG_WINDOW : GL_STRG_LAYER;
    if (gl_dfb_surface_rebuild(pt_surf, pv_storage, e_strg) != GLR_OK) return false;
    pt_vp->pv_storage = pv_storage;
    return true;
}

void view_destroy(GlObjHdr *pt_obj) {
    auto *pt_view = reinterpret_cast<GlView *>(pt_obj);
    if (pt_view->pt_viewports != nullptr) {
        for (uint32_t i = 0; i < pt_view->pt_viewports->ui4_count; ++i) x_mem_free(viewport_at(pt_view, i));
        gl_dfb_dy_vec_destroy(pt_view->pt_viewports);
    }
    gl_dfb_obj_free(pt_obj);
}

// Forgets a going view in its plane's list: its own handles and any handle
// that no longer names a view (the plane's lock held).
void unlink_from_plane(GlPlane *pt_plane, GlView *pt_view, HANDLE_T h_going) {
    DyVec *pt_views = pt_plane->pt_views;
    for (uint32_t i = pt_views->ui4_count; i > 0; --i) {
        HANDLE_T h = handle_at(pt_views, i - 1);
        GlView *pt_named = obj_of<GlView>(h);
        if (h == h_going || pt_named == pt_view || pt_named == nullptr) (void)gl_dfb_dy_vec_remove(pt_views, i - 1);
    }
}

// Whether the plane's list holds a handle of the view.
bool plane_shows(GlPlane *pt_plane, GlView *pt_view) {
    for (uint32_t i = 0; i < pt_plane->pt_views->ui4_count; ++i) {
        if (obj_of<GlView>(handle_at(pt_plane->pt_views, i)) == pt_view) return true;
    }
    return false;
}

// The handle of the plane showing the view, read under the view's lock.
HANDLE_T plane_of(GlView *pt_view) {
    ObjLock guard(&pt_view->t_hdr);
    return pt_view->h_plane;
}

// Runs change on the view; when the view is shown on a plane, its plane's
// views are taken down first and the plane applied after.
template <typename F>
int32_t change_view(HANDLE_T h_view, F change) {
    ObjPin<GlView> view(h_view);
    if (!view) return GLR_INV_HANDLE;
    GlView *pt_view = view.get();
    const HANDLE_T h_plane = plane_of(pt_view);
    ObjPin<GlPlane> plane(h_plane);
    MultiLock guard({plane.hdr(), view.hdr()});
    if (view.dead()) return GLR_INV_HANDLE;  // freed meanwhile
    GlPlane *pt_plane = plane.dead() ? nullptr : plane.get();
    if (pt_plane != nullptr && pt_view->h_plane == h_plane && plane_shows(pt_plane, pt_view)) {
        gl_dfb_plane_take_down(pt_plane);
        int32_t r = change(pt_view);
        // The plane shows no view now: the caller flips again.
        (void)gl_dfb_plane_apply(pt_plane);
        return r;
    }
    return change(pt_view);
}

}  // namespace

void gl_dfb_plane_take_down(GlPlane *pt_plane) {
    DyVec *pt_views = pt_plane->pt_views;
    for (uint32_t i = 0; i < pt_views->ui4_count; ++i) {
        HandleLock<GlView> v(handle_at(pt_views, i));
        if (v) view_take_down(v.get());
    }
    pt_views->ui4_count = 0;
}

int32_t gl_dfb_plane_apply(GlPlane *pt_plane) {
    bool b_switch_on = false;
    if (pt_plane->p_wnd != nullptr && pt_plane->pt_views->ui4_count == 0) {
        // Reported by the call; the cleared window of another format stays.
        (void)gl_dfb_plane_window_format(pt_plane, DSPF_UNKNOWN);
    }
    if (pt_plane->p_wnd == nullptr) {
        if (pt_plane->pt_views->ui4_count == 0) {
            GlobalLock guard;
            // Without the device the layer stays as it is.
            (void)gl_dfb_plane_switch(pt_plane->pt_layer, false);
            return GLR_OK;
        }
        b_switch_on = true;
    }
    // The plane's window (or layer) has one surface: the first viewport whose
    // surface moves there is shown, and the others keep their own storage.
    // Two surfaces on one window would share its pixels, each move clearing
    // what the other holds, and a pixel written to one would be lost.
    bool b_taken = false;
    for (uint32_t i = 0; i < pt_plane->pt_views->ui4_count && !b_taken; ++i) {
        HandleLock<GlView> v(handle_at(pt_plane->pt_views, i));
        if (!v) return v.result();
        for (uint32_t j = 0; j < v->pt_viewports->ui4_count && !b_taken; ++j) {
            GlViewport *pt_vp = viewport_at(v.get(), j);
            if (pt_vp == nullptr || pt_vp->h_surface == NULL_HANDLE) continue;
            HandleLock<GlSurface> s(pt_vp->h_surface);
            if (!s) return s.result();
            b_taken = show_viewport(pt_plane, pt_vp, s.get());
        }
    }
    if (b_switch_on) {
        GlobalLock guard;
        (void)gl_dfb_plane_switch(pt_plane->pt_layer, true);  // without the device the layer stays as it is
    }
    return GLR_OK;
}

int32_t gl_view_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    auto *pt_view = static_cast<GlView *>(pv_obj);
    if (pt_view == nullptr) return 0;
    HANDLE_T h_plane = NULL_HANDLE;
    bool b_last = false;
    {
        ObjLock guard(&pt_view->t_hdr);
        // First, as it touches nothing when a free on another thread holds
        // the handle and frees it (this free then answers 0).
        if (!gl_dfb_obj_unname(&pt_view->t_hdr, h)) return 0;
        if (handle_delink(&pt_view->t_hdr.t_link, h) != HR_OK) return 0;
        b_last = handle_link_is_empty(&pt_view->t_hdr.t_link) != FALSE;
        if (b_last) gl_dfb_obj_retire(&pt_view->t_hdr, h);
        h_plane = pt_view->h_plane;
    }
    if (!b_last) return 1;
    ObjPin<GlPlane> plane(h_plane);
    if (plane) {
        // Plane before view, as every holder of both takes them.
        MultiLock guard({plane.hdr(), &pt_view->t_hdr});
        if (!plane.dead()) {
            if (pt_view->h_plane != NULL_HANDLE) view_take_down(pt_view);
            unlink_from_plane(plane.get(), pt_view, h);
        }
    }
    view_destroy(&pt_view->t_hdr);
    return 1;
}

int32_t gl_dfb_plane_flip(HANDLE_T h_plane, HANDLE_T h_view) {
    if (h_view == NULL_HANDLE) {
        HandleLock<GlPlane> p(h_plane);
        if (!p) return p.result();
        gl_dfb_plane_take_down(p.get());
        return gl_dfb_plane_apply(p.get());
    }
    ObjPin<GlPlane> p(h_plane);
    if (!p) return GLR_INV_HANDLE;
    ObjPin<GlView> view(h_view);
    if (!view) {
        // A view that is not there: the plane shows nothing, as for any flip.
        ObjLock guard(p.hdr());
        if (!p.dead()) gl_dfb_plane_take_down(p.get());
        return GLR_DRV_ERROR;
    }
    GlView *pt_view = view.get();
    // The plane and the plane the view leaves are locked together in the one
    // order every holder of both takes (holding this plane while waiting for
    // the other would wait on a flip the other way round); the views after
    // them, one at a time: the plane's own view while it is taken down, then
    // the view that moves.
    for (;;) {
        const HANDLE_T h_q = plane_of(pt_view);
        ObjPin<GlPlane> q(h_q);
        MultiLock planes({p.hdr(), q.hdr()});
        if (p.dead()) return GLR_INV_HANDLE;
        gl_dfb_plane_take_down(p.get());
        ObjLock guard(view.hdr());
        if (view.dead()) return GLR_INV_TYPE;  // freed meanwhile
        if (pt_view->h_plane != h_q && pt_view->h_plane != NULL_HANDLE)
            continue;  // moved meanwhile: lock its new plane
        GlPlane *pt_q = q.dead() ? nullptr : q.get();
        if (pt_q != nullptr && pt_view->h_plane == h_q) {
            if (!plane_shows(pt_q, pt_view)) return GLR_INV_TYPE;
            gl_dfb_plane_take_down(pt_q);
            if (pt_q != p.get()) (void)gl_dfb_plane_apply(pt_q);  // its own result; the flip answers for p
        }
        if (gl_dfb_dy_vec_add(p->pt_views, &h_view) != 1) return GLR_NO_MEMORY;
        pt_view->h_plane = h_plane;
        return gl_dfb_plane_apply(p.get());
    }
}

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

int32_t x_gl_plane_flip(HANDLE_T h_plane, HANDLE_T h_view, BOOL_T) {
    seam::record({seam::Call::kPlaneFlip, h_plane, h_view, 0, {}});
    return gl_dfb_plane_flip(h_plane, h_view);
}

int32_t x_gl_view_create(uint32_t ui4_value1, uint32_t ui4_value2, uint32_t ui4_value3, HANDLE_T *ph_view) {
    if (ph_view == nullptr) return GLR_INV_ARG;
    *ph_view = NULL_HANDLE;
    auto *pt_view = static_cast<GlView *>(x_mem_calloc(1, sizeof(GlView)));
    if (pt_view == nullptr) return GLR_NO_MEMORY;
    gl_dfb_obj_init(HT_GL_VIEW, &pt_view->t_hdr);
    pt_view->aui4_values[0] = ui4_value1;
    pt_view->aui4_values[1] = ui4_value2;
    pt_view->aui4_values[2] = ui4_value3;
    pt_view->pt_viewports = gl_dfb_dy_vec_init(kInitialElems, sizeof(GlViewport *));
    if (pt_view->pt_viewports == nullptr) {
        view_destroy(&pt_view->t_hdr);
        return GLR_NO_MEMORY;
    }
    HANDLE_T h = gl_dfb_new_handle(HT_GL_VIEW, &pt_view->t_hdr, nullptr, gl_view_free_cb);
    if (h == NULL_HANDLE) {
        view_destroy(&pt_view->t_hdr);
        return GLR_HANDLE_FAIL;
    }
    *ph_view = h;
    return GLR_OK;
}

int32_t x_gl_view_create_viewport(HANDLE_T h_view, HANDLE_T h_surface, const GL_DISPLAY_OPT_T *pt_opt, void *) {
    if (pt_opt == nullptr) return GLR_INV_ARG;
    if (h_surface != NULL_HANDLE && gl_is_valid_obj(h_surface, HT_GL_SURFACE) == FALSE) return GLR_INV_HANDLE;
    if (obj_of<GlView>(h_view) == nullptr) return GLR_INV_HANDLE;
    auto *pt_vp = static_cast<GlViewport *>(x_mem_calloc(1, sizeof(GlViewport)));
    if (pt_vp == nullptr) return GLR_NO_MEMORY;
    pt_vp->h_surface = h_surface;
    pt_vp->h_view = h_view;
    pt_vp->t_disp_opt = *pt_opt;
    if (pt_opt->ui1_scale_mode == 0) {
        uint32_t w = 0;
        uint32_t h = 0;
        // Without a screen size the viewport keeps a zero size.
        (void)x_gl_screen_get_panel_size(NULL_HANDLE, &w, &h);
        pt_vp->t_disp_opt.t_pos = GL_POINT_T{0, 0};
        pt_vp->t_disp_opt.t_size = GL_SIZE_T{w, h};
    }
    int32_t r = change_view(h_view, [pt_vp](GlView *pt_view) {
        return gl_dfb_dy_vec_add(pt_view->pt_viewports, &pt_vp) == 1 ? GLR_OK : GLR_NO_MEMORY;
    });
    if (r != GLR_OK) x_mem_free(pt_vp);
    return r;
}

int32_t x_gl_view_delete_viewport(HANDLE_T h_view, uint32_t ui4_idx) {
    {
        // A bad index changes nothing, not even the plane showing the view.
        HandleLock<GlView> v(h_view);
        if (!v) return v.result();
        if (ui4_idx >= v->pt_viewports->ui4_count) return GLR_INV_ARG;
    }
    GlViewport *pt_gone = nullptr;
    int32_t r = change_view(h_view, [ui4_idx, &pt_gone](GlView *pt_view) {
        GlViewport *pt_vp = viewport_at(pt_view, ui4_idx);
        if (pt_vp == nullptr) return GLR_INV_ARG;
        (void)gl_dfb_dy_vec_remove(pt_view->pt_viewports, ui4_idx);  // the index is inside the list
        pt_gone = pt_vp;
        return GLR_OK;
    });
    x_mem_free(pt_gone);
    return r;
}

int32_t x_gl_view_reconfig_viewport(HANDLE_T, uint32_t, const GL_DISPLAY_OPT_T *) { return GLR_OK; }

}  // extern "C"
