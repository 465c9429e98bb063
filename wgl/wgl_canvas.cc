// Canvases: the manager's drawing areas on graphics planes, each a front
// surface shown through a view and a back surface painted into. A canvas is
// built with no framework lock held and published under the widget lock;
// creations are serialised, so a plane never gets two primaries.
#include <mutex>

#include "graphics/gl_obj.h"
#include "wgl/wgl_clr.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "x_gl_draw.h"
#include "x_handle.h"
#include "x_mem.h"

namespace tvmw::wgl {

namespace {

// Builds canvases for planes and answers queries about them. A request goes through get_canvas,
// which looks for the plane's primary under the widget lock, drops that lock while build makes the
// surfaces, views and contexts, and takes it again for publish to link the result into g_mgr.
// Later calls turn a handle into a Canvas with canvas_of under the same lock. A published canvas
// is not freed here, which is why its pointer may still be used after the lock is released.
// g_create_mu covers the whole span from look-up to publish.
std::mutex g_create_mu;

bool effect_mode(GL_COLORMODE_T e) { return e >= 10 && e <= 12; }

int32_t canvas_free_cb(HANDLE_T, HANDLE_TYPE_T, void *, void *, uint8_t) { return 0; }  // canvases stay

// Several handles can name one plane, so canvases are matched by the object behind the handle
// rather than by the handle's value.
const void *plane_obj(HANDLE_T h_plane) {
    void *pv = nullptr;
    return handle_get_obj(h_plane, &pv) == HR_OK ? pv : nullptr;
}

// The plane's canvases: its primary, or null.
Canvas *primary_of(const void *pv_plane) {
    // Needs the widget lock, since publish changes this list under it. Shadows carry the same
    // plane object and are told apart by pt_primary.
    for (Canvas *c = g_mgr.pt_canvas_first; c != nullptr; c = c->pt_next) {
        if (c->pv_plane_obj == pv_plane && c->pt_primary == nullptr) return c;
    }
    return nullptr;
}

void free_handle(HANDLE_T &h) {
    if (h != NULL_HANDLE) (void)x_gl_obj_free(h);  // ours; a refused free has no one to tell
    h = NULL_HANDLE;
}

// Undoes a build that stopped partway: the structure starts zeroed, so handles not yet made are
// skipped. Contexts and views go before the surfaces they use, and surfaces before the palette and
// plane. It fits only canvases not yet published, as nothing is unlinked from g_mgr.
void discard(Canvas *c) {
    for (HANDLE_T *ph :
         {&c->h_gc2, &c->h_gc, &c->h_view2, &c->h_view, &c->h_surf_cmp2, &c->h_surf_cmp, &c->h_surf_effect2,
          &c->h_surf_effect, &c->h_surf_back, &c->h_surf_front, &c->h_palette, &c->h_plane}) {
        free_handle(*ph);
    }
    x_mem_free(c);
}

HANDLE_T dup_surface(HANDLE_T h) { return h != NULL_HANDLE ? tvmw::gl::gl_surface_duplicate_handle(h) : NULL_HANDLE; }

// A surface of the canvas, cleared to the canvas colour; with a palette (a
// duplicate the surface then keeps).
bool make_surface(Canvas *c, uint32_t h_extra, bool b_palette, HANDLE_T *ph) {
    GL_SURFACE_DESC_T d{};
    d.ui4_width = c->ui4_surf_width;
    d.ui4_height = c->ui4_surf_height + h_extra;
    d.e_clrmode = c->e_clr_mode;
    // The handle lands in the canvas field itself, so a later failure can simply answer false and
    // leave the freeing to discard.
    if (x_gl_surface_create(&d, ph) != GLR_OK) return false;
    if (b_palette && c->h_palette != NULL_HANDLE) {
        HANDLE_T h_pal = tvmw::gl::gl_palette_duplicate_handle(c->h_palette);
        if (h_pal == NULL_HANDLE || x_gl_surface_set_palette(*ph, h_pal) != GLR_OK) return false;
    }
    return x_gl_surface_fill(*ph, &c->t_clr, 0) == GLR_OK;
}

// Creates the view and puts the surface into it through a viewport. The viewport takes the canvas
// size, which build makes equal to the surface size when b_fixed_size is set; otherwise it is the
// screen's size and the surface is scaled. The canvas colour doubles as the colour key.
bool make_view(Canvas *c, HANDLE_T h_surf, HANDLE_T *ph_view, uint32_t *pui4_vp, uint32_t ui4_height) {
    if (x_gl_view_create(0, 0, 0, ph_view) != GLR_OK) return false;
    GL_DISPLAY_OPT_T o{};
    o.t_colorkey = c->t_clr;
    o.t_size = GL_SIZE_T{c->ui4_width, ui4_height};
    if (c->b_fixed_size) {
        o.ui1_scale_mode = 1;
    } else {
        o.ui1_scale_mode = 2;
        o.ui2_scale_x = o.ui2_scale_y = 0x1000;
    }
    *pui4_vp = 0;
    return x_gl_view_create_viewport(*ph_view, h_surf, &o, nullptr) == GLR_OK;
}

// Builds a canvas for the plane (a shadow of pt_primary when given).
int32_t build(HANDLE_T h_plane, const WGL_CANVAS_CFG_T *cfg, Canvas *pt_primary, Canvas **ppt_out) {
    auto *c = static_cast<Canvas *>(x_mem_calloc(1, sizeof(Canvas)));
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    GL_SCREEN_STATUS_T st{};
    c->pv_plane_obj = plane_obj(h_plane);
    if (x_gl_plane_get_linked_screen(h_plane, nullptr, c, &c->h_screen) != GLR_OK ||
        x_gl_screen_get_status(c->h_screen, &st) != GLR_OK) {
        x_mem_free(c);
        return WGLR_OUT_OF_MEMORY;
    }
    // The canvas keeps its own plane handle, so it does not depend on the caller keeping h_plane.
    c->h_plane = tvmw::gl::gl_plane_duplicate_handle(h_plane);
    // A null cfg gives mask 0, so the settings below take their defaults and cfg is not
    // dereferenced.
    uint32_t mask = cfg != nullptr ? cfg->ui4_mask : 0;
    c->ui4_surf_width = (mask & WGL_CANVAS_CFG_WIDTH) ? cfg->ui4_width : g_mgr.ui4_width;
    c->ui4_surf_height = (mask & WGL_CANVAS_CFG_HEIGHT) ? cfg->ui4_height : g_mgr.ui4_height;
    c->b_fixed_size = (mask & WGL_CANVAS_CFG_FIXED_SIZE) ? static_cast<uint8_t>(cfg->b_fixed_size) : g_mgr.b_fixed_size;
    c->e_clr_mode = (mask & WGL_CANVAS_CFG_COLORMODE) ? cfg->e_clr_mode : g_mgr.e_clr_mode;
    c->t_clr = (mask & WGL_CANVAS_CFG_COLOR) ? cfg->t_clr : g_mgr.t_canvas_clr;
    uint8_t no_effect = (mask & WGL_CANVAS_CFG_NO_EFFECT) ? static_cast<uint8_t>(cfg->b_no_effect_surf) : 0;
    // The canvas size is what is displayed, the surface size what is painted. A 960 by 540 surface
    // on a 1920 by 1080 screen gives a 1920 by 1080 canvas when it follows the screen, and a 960
    // by 540 one when the size is fixed.
    c->ui4_width = c->b_fixed_size ? c->ui4_surf_width : st.ui4_width;
    c->ui4_height = c->b_fixed_size ? c->ui4_surf_height : st.ui4_height;
    bool ok = c->h_plane != NULL_HANDLE;
    if (ok && palette_mode(c->e_clr_mode)) {
        HANDLE_T h_src = (mask & WGL_CANVAS_CFG_PALETTE) ? cfg->h_palette : g_mgr.h_palette;
        c->h_palette = tvmw::gl::gl_palette_duplicate_handle(h_src);
        ok = c->h_palette != NULL_HANDLE;
    }
    if (ok && pt_primary != nullptr && c->ui4_surf_width == pt_primary->ui4_surf_width &&
        c->ui4_surf_height == pt_primary->ui4_surf_height && c->e_clr_mode == pt_primary->e_clr_mode) {
        // Same size and mode: the shadow shares the primary's surfaces crosswise.
        c->h_surf_front = dup_surface(pt_primary->h_surf_back);
        c->h_surf_back = dup_surface(pt_primary->h_surf_front);
        c->h_surf_effect = dup_surface(pt_primary->h_surf_effect);
        c->h_surf_effect2 = dup_surface(pt_primary->h_surf_effect2);
        c->h_surf_cmp = dup_surface(pt_primary->h_surf_cmp);
        c->h_surf_cmp2 = dup_surface(pt_primary->h_surf_cmp2);
        ok = c->h_surf_front != NULL_HANDLE && c->h_surf_back != NULL_HANDLE &&
             (pt_primary->h_surf_effect == NULL_HANDLE || c->h_surf_effect != NULL_HANDLE) &&
             (pt_primary->h_surf_effect2 == NULL_HANDLE || c->h_surf_effect2 != NULL_HANDLE) &&
             (pt_primary->h_surf_cmp == NULL_HANDLE || c->h_surf_cmp != NULL_HANDLE) &&
             (pt_primary->h_surf_cmp2 == NULL_HANDLE || c->h_surf_cmp2 != NULL_HANDLE);
        // The shadow's front is the primary's back surface, which was made without a palette, so
        // it gets one now that it serves as a front.
        if (ok && c->h_palette != NULL_HANDLE) {
            HANDLE_T h_pal = tvmw::gl::gl_palette_duplicate_handle(c->h_palette);
            ok = h_pal != NULL_HANDLE && x_gl_surface_set_palette(c->h_surf_front, h_pal) == GLR_OK;
        }
    } else if (ok) {
        ok = make_surface(c, 0, true, &c->h_surf_front) && make_surface(c, 0, false, &c->h_surf_back);
        if (ok && no_effect != 1 && g_mgr.b_effect_surf && effect_mode(c->e_clr_mode)) {
            ok = make_surface(c, 0, false, &c->h_surf_effect);
        }
        if (ok && g_mgr.b_effect_surf2 && effect_mode(c->e_clr_mode))
            ok = make_surface(c, 0, false, &c->h_surf_effect2);
        if (ok && g_mgr.b_cmp_compose) {
            ok = make_surface(c, 10, true, &c->h_surf_cmp) && make_surface(c, 10, true, &c->h_surf_cmp2);
        }
    }
    // With compressed composition the two views show the compressed surfaces; without it a single
    // view shows the front surface and h_view2 stays empty.
    if (ok && g_mgr.b_cmp_compose) {
        ok = make_view(c, c->h_surf_cmp, &c->h_view, &c->ui4_viewport, c->ui4_height) &&
             make_view(c, c->h_surf_cmp2, &c->h_view2, &c->ui4_viewport2, c->ui4_height);
    } else if (ok) {
        ok = make_view(c, c->h_surf_front, &c->h_view, &c->ui4_viewport, c->ui4_height);
    }
    if (ok && pt_primary == nullptr && g_mgr.b_cmp_compose) {
        // The first compressed surface starts with the back surface's picture.
        ok = x_gl_surface_compressed_blt(c->h_surf_cmp, &c->h_surf_back, TRUE) == GLR_OK;
    }
    // The paint pass's two contexts, retargeted by each pass, with their
    // clippers made now (no handle appears at a first paint).
    if (ok) {
        GL_RECT_T all{0, 0, 1, 1};
        ok = x_gl_create_graphics(c->h_surf_back, nullptr, &all, &c->h_gc) == GLR_OK &&
             x_gl_create_graphics(c->h_surf_back, nullptr, &all, &c->h_gc2) == GLR_OK &&
             x_gl_surface_set_clipper(c->h_surf_back, NULL_HANDLE) == GLR_OK;
    }
    // Only a primary goes on the plane when built; a shadow uses the same plane, and flipping it
    // here would replace the primary's picture. b_shown below records the same choice.
    if (ok && pt_primary == nullptr) ok = x_gl_plane_flip(h_plane, c->h_view, TRUE) == GLR_OK;
    // The last step that can fail, so a discarded canvas has never had a handle that others could
    // look up.
    if (ok) ok = handle_alloc(HT_WGL_CANVAS, c, nullptr, canvas_free_cb, &c->h_canvas) == HR_OK;
    if (!ok) {
        discard(c);
        return WGLR_OUT_OF_MEMORY;
    }
    c->b_shown = pt_primary == nullptr ? 1 : 0;
    *ppt_out = c;
    return WGLR_OK;
}

// The caller holds the widget lock. The primary and shadow pointers are set here and not in build,
// so other threads see the pair linked together with the list entry.
void publish(Canvas *c, Canvas *pt_primary) {
    if (pt_primary != nullptr) {
        c->pt_primary = pt_primary;
        pt_primary->pt_shadow = c;
    }
    c->pt_next = g_mgr.pt_canvas_first;
    // ppt_prev_link holds the address of the pointer that leads to a canvas. The old first canvas
    // was reached from the list head and will be reached from c->pt_next, so its link has to move
    // before c becomes the head.
    if (g_mgr.pt_canvas_first != nullptr) g_mgr.pt_canvas_first->ppt_prev_link = &c->pt_next;
    c->ppt_prev_link = &g_mgr.pt_canvas_first;
    g_mgr.pt_canvas_first = c;
    ++g_mgr.i4_canvases;
    count_alloc(Counter::kCanvas, static_cast<int32_t>(sizeof(Canvas)));
}

// Checks only fields whose mask bit is set, since build does not read the others. A null cfg is
// valid and means the defaults.
bool cfg_ok(const WGL_CANVAS_CFG_T *cfg) {
    if (cfg == nullptr) return true;
    if ((cfg->ui4_mask & WGL_CANVAS_CFG_WIDTH) && cfg->ui4_width == 0) return false;
    if ((cfg->ui4_mask & WGL_CANVAS_CFG_HEIGHT) && cfg->ui4_height == 0) return false;
    if ((cfg->ui4_mask & WGL_CANVAS_CFG_PALETTE) && gl_is_valid_obj(cfg->h_palette, HT_GL_PALETTE) == FALSE) {
        return false;
    }
    return true;
}

// b_ex: a plane with a primary gets a shadow, one with both answers -34;
// otherwise the primary is answered, made when missing.
int32_t get_canvas(HANDLE_T h_plane, const WGL_CANVAS_CFG_T *cfg, HANDLE_T *ph_canvas, bool b_ex) {
    if (ph_canvas == nullptr) return WGLR_INV_ARG;
    if (gl_is_valid_obj(h_plane, HT_GL_PLANE) == FALSE) return WGLR_INV_HANDLE;
    if (!cfg_ok(cfg)) return WGLR_INV_ARG;
    if (!g_mgr.b_ready.load(std::memory_order_acquire)) return WGLR_INIT_FAILED;
    // Taken before the widget lock, so code that already holds the widget lock must not call in
    // here: the two orders could deadlock.
    std::lock_guard<std::mutex> serial(g_create_mu);
    const void *pv_plane = plane_obj(h_plane);
    Canvas *pt_primary = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        pt_primary = primary_of(pv_plane);
        if (pt_primary != nullptr && !b_ex) {
            *ph_canvas = pt_primary->h_canvas;
            return WGLR_OK;
        }
        // With x_wgl_get_canvas_ex on a fresh plane, the first call makes the primary, the second
        // its shadow, and the third is refused here.
        if (pt_primary != nullptr && pt_primary->pt_shadow != nullptr) return WGLR_CANVAS_EXISTS;
    }
    Canvas *c = nullptr;
    int32_t r = build(h_plane, cfg, pt_primary, &c);
    if (r != WGLR_OK) return r;
    Guard g(Rank::kWidget);
    publish(c, pt_primary);
    *ph_canvas = c->h_canvas;
    return WGLR_OK;
}

}  // namespace

bool canvas_make_view(Canvas *c, HANDLE_T h_surf, HANDLE_T *ph_view, uint32_t *pui4_vp) {
    return make_view(c, h_surf, ph_view, pui4_vp, c->ui4_height);
}

Canvas *canvas_of(HANDLE_T h_canvas) {
    HANDLE_TYPE_T e_type = 0;
    void *pv = nullptr;
    if (handle_get_type_obj(h_canvas, &e_type, &pv) != HR_OK || e_type != HT_WGL_CANVAS) return nullptr;
    return static_cast<Canvas *>(pv);
}

}  // namespace tvmw::wgl

namespace {

// Locked: a widget gives its canvas (none once its app is gone), else the
// canvas handle, else none (the defaults); false for a bad handle.
bool resolve(HANDLE_T h_canvas, HANDLE_T h_widget, tvmw::wgl::Canvas **ppt) {
    using namespace tvmw::wgl;
    *ppt = nullptr;
    // The widget handle wins: when it is given, h_canvas is not looked at, and a bad widget fails
    // even if h_canvas is good.
    if (h_widget != NULL_HANDLE) {
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return false;
        *ppt = w->pt_branch != nullptr ? w->pt_branch->pt_canvas : nullptr;
    } else if (h_canvas != NULL_HANDLE) {
        *ppt = canvas_of(h_canvas);
        if (*ppt == nullptr) return false;
    }
    return true;
}

}  // namespace

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_get_canvas(HANDLE_T h_plane, HANDLE_T *ph_canvas) {
    return get_canvas(h_plane, nullptr, ph_canvas, false);
}

TVMW_API int32_t x_wgl_get_canvas_ex(HANDLE_T h_plane, const WGL_CANVAS_CFG_T *pt_cfg, HANDLE_T *ph_canvas) {
    return get_canvas(h_plane, pt_cfg, ph_canvas, true);
}

// Answers the displayed size, which can differ from the surface size on a canvas that follows the
// screen.
TVMW_API int32_t x_wgl_get_canvas_size(HANDLE_T h_canvas, uint32_t *pui4_width, uint32_t *pui4_height) {
    if (pui4_width == nullptr || pui4_height == nullptr) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    Canvas *c = canvas_of(h_canvas);
    if (c == nullptr) return WGLR_INV_HANDLE;
    *pui4_width = c->ui4_width;
    *pui4_height = c->ui4_height;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_get_canvas_info(HANDLE_T h_canvas, HANDLE_T h_widget, WGL_CANVAS_INFO_T *pt_info) {
    if (pt_info == nullptr) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Canvas *c = nullptr;
    if (!resolve(h_canvas, h_widget, &c)) return WGLR_INV_HANDLE;
    if (c == nullptr) {
        *pt_info = WGL_CANVAS_INFO_T{g_mgr.ui4_width,    g_mgr.ui4_height,   g_mgr.e_clr_mode,
                                     g_mgr.t_canvas_clr, g_mgr.b_fixed_size, NULL_HANDLE};
    } else {
        *pt_info =
            WGL_CANVAS_INFO_T{c->ui4_width, c->ui4_height, c->e_clr_mode, c->t_clr, c->b_fixed_size, c->h_canvas};
    }
    return WGLR_OK;
}

// The caller gets a duplicate and has to free it. A canvas whose colour mode uses no palette has
// none to give, and answers WGLR_INV_HANDLE just as a bad handle does.
TVMW_API int32_t x_wgl_get_canvas_palette(HANDLE_T h_canvas, HANDLE_T h_widget, HANDLE_T *ph_palette) {
    if (ph_palette == nullptr) return WGLR_INV_ARG;
    HANDLE_T h_src = NULL_HANDLE;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Canvas *c = nullptr;
        if (!resolve(h_canvas, h_widget, &c)) return WGLR_INV_HANDLE;
        h_src = c != nullptr ? c->h_palette : g_mgr.h_palette;
        if (h_src == NULL_HANDLE) return WGLR_INV_HANDLE;
        *ph_palette = tvmw::gl::gl_palette_duplicate_handle(h_src);
    }
    return *ph_palette != NULL_HANDLE ? WGLR_OK : WGLR_OUT_OF_HANDLES;
}

// Hands out the canvas's own handle, not a duplicate, so the caller must not free it.
TVMW_API int32_t wgl_canvas_shown_surface(HANDLE_T h_canvas, HANDLE_T *ph_surface) {
    if (ph_surface == nullptr) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Canvas *c = canvas_of(h_canvas);
    if (c == nullptr) return WGLR_INV_HANDLE;
    *ph_surface = c->h_surf_front;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_get_canvas_surface_handle(HANDLE_T h_canvas, HANDLE_T *ph_surface) {
    (void)h_canvas;  // kept for callers of the old interface
    (void)ph_surface;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_flip_canvas(HANDLE_T h_canvas) {
    HANDLE_T h_plane = NULL_HANDLE, h_view = NULL_HANDLE;
    {
        // The handles are copied under the lock and used after it is released, so the graphics
        // call below is not made with the widget lock held.
        Guard g(Rank::kWidget);
        Canvas *c = canvas_of(h_canvas);
        if (c == nullptr) return WGLR_INV_HANDLE;
        h_plane = c->h_plane;
        h_view = c->h_view;
    }
    return x_gl_plane_flip(h_plane, h_view, TRUE) == GLR_OK ? WGLR_OK : WGLR_INTERNAL;
}

TVMW_API uint8_t x_wgl_canvas_with_visibles(HANDLE_T h_canvas) {
    Guard g(Rank::kWidget);
    Canvas *c = canvas_of(h_canvas);
    return c != nullptr ? c->b_has_visibles : 0;
}

TVMW_API int32_t x_wgl_exist_visible_widget(uint8_t *pui1_exist) {
    if (pui1_exist == nullptr) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    *pui1_exist = 0;
    for (Canvas *c = g_mgr.pt_canvas_first; c != nullptr; c = c->pt_next) {
        for (Branch *b = c->pt_branch_first; b != nullptr; b = b->pt_next) {
            for (Widget *w = b->pt_top_first; w != nullptr; w = w->pt_next) {
                // One comparison asks for VISIBLE set and DESTROYING clear, so a widget on its way
                // out does not count. Only the top-level widgets of each branch are looked at.
                if ((w->ui2_state & (WGL_STATE_VISIBLE | WGL_STATE_DESTROYING)) == WGL_STATE_VISIBLE) {
                    *pui1_exist = 1;
                    return WGLR_OK;
                }
            }
        }
    }
    return WGLR_OK;
}

// The plane-change callback's work: a screen size change reaches a canvas
// that follows the screen, and its apps through message 270.
TVMW_API int32_t wgl_canvas_plane_change(HANDLE_T h_canvas, uint32_t ui4_kind, uint32_t ui4_size) {
    Canvas *c = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        c = canvas_of(h_canvas);
        if (c == nullptr) return WGLR_INV_HANDLE;
        // Other kinds of change, and a manager set to fixed size, succeed with nothing changed and
        // no message sent.
        if (ui4_kind != 1 || g_mgr.b_fixed_size != 0) return WGLR_OK;
        // Width is in the upper 16 bits and height in the lower: 0x07800438 gives 1920 by 1080.
        c->ui4_width = ui4_size >> 16;
        c->ui4_height = ui4_size & 0xFFFFu;
    }
    // Posted after the lock is released; c can travel as a plain pointer because canvases stay.
    WmMsg m{};
    m.ui4_kind = kWmScreenResize;
    m.pt_canvas = c;
    m.ui4_size = ui4_size;
    return wm_post_retry(m);
}

}  // extern "C"
