// Canvas colour and palette, canvas callbacks, the canvas info callback and
// transparent lists.
//
// A palette change is made before it breaks anything: the new palette and
// view are built first, and any failure leaves the old view shown.
#include "wgl/wgl_color.h"

#include <algorithm>
#include <cstring>

#include "graphics/gl_obj.h"
#include "wgl/wgl_clr.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_tree.h"
#include "x_gl_draw.h"
#include "x_handle.h"
#include "x_mem.h"

namespace tvmw::gl {
// The graphics library's pure packer of a colour for pixel memory (its
// header brings DirectFB's, which the widget framework does not build with).
uint32_t gl_dfb_compose_packed_color(const GL_COLOR_T *pt_color, GL_COLORMODE_T e_mode);
}  // namespace tvmw::gl

namespace tvmw::wgl {

namespace {

constexpr uint32_t kMaxRects = 65535;

TranspList *list_of(HANDLE_T h_list) {
    HANDLE_TYPE_T e_type = 0;
    void *pv = nullptr;
    if (handle_get_type_obj(h_list, &e_type, &pv) != HR_OK || e_type != HT_WGL_TRANSP_LIST) return nullptr;
    return static_cast<TranspList *>(pv);
}

int32_t list_free_cb(HANDLE_T, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t ui1_flag) {
    if (ui1_flag != 0) return 0;
    auto *l = static_cast<TranspList *>(pv_obj);
    x_mem_free(l->pt_rects);
    x_mem_free(l->pt_excl);
    x_mem_free(l);
    return 1;
}

// A copy of the rectangles (null for none); false without memory.
bool copy_rects(const GL_RECT_T *pt_rects, uint32_t n, GL_RECT_T **ppt_out) {
    *ppt_out = nullptr;
    if (n == 0) return true;
    *ppt_out = static_cast<GL_RECT_T *>(x_mem_alloc(sizeof(GL_RECT_T) * n));
    if (*ppt_out == nullptr) return false;
    std::memcpy(*ppt_out, pt_rects, sizeof(GL_RECT_T) * n);
    return true;
}

GL_RECT_T clip(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::max(a.i4_left, b.i4_left), std::max(a.i4_top, b.i4_top), std::min(a.i4_right, b.i4_right),
                     std::min(a.i4_bottom, b.i4_bottom)};
}

// Locked: the live widgets of the canvas, top-level ones in branch order,
// each before its children, with their procedures.
struct Tree274 : ProcList {
    void walk(const Widget *w) {
        for (; w != nullptr; w = w->pt_next) {
            if ((w->ui2_state & WGL_STATE_DESTROYING) != 0) continue;
            if (!add(w)) return;  // the widgets beyond are not told: no memory to list them
            walk(w->pt_child_first);
        }
    }
};

// Step 3 of a colour change: the palette and the view replaced, make before
// break. Locked (hierarchy and widget). 0, or the failure with nothing changed
// but, when the old view had been taken off the plane, that view shown again.
int32_t change_palette(Canvas *c, const WGL_CANVAS_CLR_CFG_T &cfg) {
    if (x_handle_valid(cfg.h_palette) == FALSE) return WGLR_INV_HANDLE;
    if (!palette_mode(c->e_clr_mode)) return WGLR_INV_COLOR_MODE;
    HANDLE_T h_pal = tvmw::gl::gl_palette_duplicate_handle(cfg.h_palette);
    if (h_pal == NULL_HANDLE) return WGLR_OUT_OF_HANDLES;
    bool b_cmp = g_mgr.b_cmp_compose != 0;
    const Canvas *p = c->pt_primary != nullptr ? c->pt_primary : c;
    const Canvas *s = p->pt_shadow;
    bool b_show = c->b_shown != 0 || (s != nullptr && p->b_shown == 0 && s->b_shown == 0);
    bool b_detach = b_show && (cfg.ui4_mask & WGL_CANVAS_CLR_CFG_KEEP_VIEW) == 0;
    HANDLE_T h_view = NULL_HANDLE, h_surf_pal = NULL_HANDLE;
    uint32_t ui4_vp = 0;
    bool b_detached = false;
    auto fail = [&] {
        if (h_view != NULL_HANDLE) (void)x_gl_obj_free(h_view);              // ours, never shown
        if (h_surf_pal != NULL_HANDLE) (void)x_gl_obj_free(h_surf_pal);      // not taken by the surface
        (void)x_gl_obj_free(h_pal);                                          // ours
        if (b_detached) (void)x_gl_plane_flip(c->h_plane, c->h_view, TRUE);  // the old view back
        return WGLR_INTERNAL;
    };
    // The new view first: the old stays shown if this fails.
    if (!b_cmp && !canvas_make_view(c, c->h_surf_front, &h_view, &ui4_vp)) return fail();
    h_surf_pal = tvmw::gl::gl_palette_duplicate_handle(h_pal);
    if (h_surf_pal == NULL_HANDLE) return fail();
    if (b_detach) {
        if (x_gl_plane_flip(c->h_plane, NULL_HANDLE, TRUE) != GLR_OK) return fail();
        b_detached = true;
        (void)x_gl_surface_fill(c->h_surf_front, &c->t_clr, 0);  // a lost clear shows old pixels for a frame
    }
    if (x_gl_surface_set_palette(c->h_surf_front, h_surf_pal) != GLR_OK) return fail();
    h_surf_pal = NULL_HANDLE;  // the surface keeps it
    if (b_show && x_gl_plane_flip(c->h_plane, b_cmp ? c->h_view : h_view, TRUE) != GLR_OK) return fail();
    if (!b_cmp) {
        (void)x_gl_obj_free(c->h_view);  // off the plane now; a refused free has no one to tell
        c->h_view = h_view;
        c->ui4_viewport = ui4_vp;
    }
    (void)x_gl_obj_free(c->h_palette);  // ours, replaced
    c->h_palette = h_pal;
    return WGLR_OK;
}

// Replaces one rectangle set of a list with a copy of the given one; the copy
// is made before the lock, the old set freed after it.
int32_t replace_rects(HANDLE_T h_list, const GL_RECT_T *pt_rects, uint32_t ui4_count, GL_RECT_T *TranspList::*pp_set,
                      uint32_t TranspList::*p_count) {
    GL_RECT_T *fresh = nullptr;
    if (!copy_rects(pt_rects, ui4_count, &fresh)) return WGLR_RES_FAILED;
    GL_RECT_T *old = nullptr;
    {
        Guard g(Rank::kWidget);
        TranspList *l = list_of(h_list);
        if (l == nullptr) {
            x_mem_free(fresh);
            return WGLR_INV_HANDLE;
        }
        old = l->*pp_set;
        l->*pp_set = fresh;
        l->*p_count = ui4_count;
    }
    x_mem_free(old);
    return WGLR_OK;
}

}  // namespace

uint32_t rect_subtract(const GL_RECT_T &r, const GL_RECT_T &x, GL_RECT_T out[4]) {
    GL_RECT_T i = clip(r, x);
    if (rect_empty(r)) return 0;
    if (rect_empty(i)) {
        out[0] = r;
        return 1;
    }
    uint32_t n = 0;
    if (i.i4_top > r.i4_top) out[n++] = GL_RECT_T{r.i4_left, r.i4_top, r.i4_right, i.i4_top};
    if (i.i4_bottom < r.i4_bottom) out[n++] = GL_RECT_T{r.i4_left, i.i4_bottom, r.i4_right, r.i4_bottom};
    if (i.i4_left > r.i4_left) out[n++] = GL_RECT_T{r.i4_left, i.i4_top, i.i4_left, i.i4_bottom};
    if (i.i4_right < r.i4_right) out[n++] = GL_RECT_T{i.i4_right, i.i4_top, r.i4_right, i.i4_bottom};
    return n;
}

void transp_lists_fill(Canvas *c, HANDLE_T h_target, const GL_RECT_T &r) {
    auto *first = static_cast<TranspList *>(c->pt_tl_first);
    if (first == nullptr) return;
    GL_LOCK_INFO_T info{};
    if (x_gl_surface_lock(h_target, nullptr, 0, &info) != GLR_OK) return;  // the lists wait for the next paint
    uint32_t packed = tvmw::gl::gl_dfb_compose_packed_color(&c->t_clr, info.e_clrmode);
    const GL_SUBPLANE_T &sp = info.at_subplane[0];
    GL_RECT_T bounds = clip(r, GL_RECT_T{0, 0, static_cast<int32_t>(std::min<uint32_t>(sp.ui4_width, INT32_MAX)),
                                         static_cast<int32_t>(std::min<uint32_t>(sp.ui4_height, INT32_MAX))});
    for (TranspList *l = first; l != nullptr; l = l->pt_next) {
        if (l->b_enabled == 0 || l->ui4_rects == 0 || x_handle_valid(l->h_list) == FALSE) continue;
        for (uint32_t i = 0; i < l->ui4_rects; ++i) {
            GL_RECT_T a = clip(l->pt_rects[i], bounds);
            if (rect_empty(a)) continue;
            rect_subtract_all(a, l->pt_excl, l->ui4_excl, 0, [&](const GL_RECT_T &p) {
                (void)gl_gpu_fill_rect(info.e_clrmode, sp.pv_bits, sp.ui4_pitch, static_cast<uint32_t>(p.i4_left),
                                       static_cast<uint32_t>(p.i4_top), static_cast<uint32_t>(p.i4_right - p.i4_left),
                                       static_cast<uint32_t>(p.i4_bottom - p.i4_top),
                                       packed);  // a refused fill leaves the widgets' pixels
            });
        }
    }
    (void)x_gl_surface_unlock(h_target, nullptr);  // locked above
    (void)gl_surface_flush(h_target);              // the flush only hurries the driver
}

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_set_canvas_color(HANDLE_T h_canvas, const WGL_CANVAS_CLR_CFG_T *pt_cfg) {
    if (pt_cfg == nullptr) return WGLR_INV_ARG;
    Canvas *c = canvas_of(h_canvas);
    if (c == nullptr) return WGLR_INV_HANDLE;
    uint32_t mask = pt_cfg->ui4_mask & (WGL_CANVAS_CLR_CFG_COLOR | WGL_CANVAS_CLR_CFG_PALETTE);
    WGL_CANVAS_CLR_CFG_T notice{};
    int32_t r = mask == 0 ? WGLR_INV_ARG : WGLR_OK;
    Tree274 tree;
    {
        Guard gh(Rank::kHierarchy);
        Guard gw(Rank::kWidget);
        if (!gh.ok() || !gw.ok()) return WGLR_LOCK_FAILED;
        if ((mask & WGL_CANVAS_CLR_CFG_COLOR) != 0) {
            c->t_clr = pt_cfg->t_clr;
            notice.ui4_mask |= WGL_CANVAS_CLR_CFG_COLOR;
            notice.t_clr = pt_cfg->t_clr;
        }
        if ((mask & WGL_CANVAS_CLR_CFG_PALETTE) != 0) {
            r = change_palette(c, *pt_cfg);
            if (r == WGLR_OK) {
                notice.ui4_mask |= WGL_CANVAS_CLR_CFG_PALETTE;
                notice.h_palette = c->h_palette;
            }
        }
        if (notice.ui4_mask != 0) {
            for (const Branch *b = c->pt_branch_first; b != nullptr; b = b->pt_next) tree.walk(b->pt_top_first);
        }
    }
    for (size_t i = 0; i < tree.n; ++i) {
        (void)call_proc(tree.ph[i], tree.ppf[i], WGL_MSG_CANVAS_COLOR, &notice, nullptr);  // a notice, no answer
    }
    return r;
}

TVMW_API int32_t x_wgl_set_canvas_callback(HANDLE_T h_canvas, WGL_CANVAS_NFY_FCT_T pf_cb, uint8_t ui1_add) {
    if (pf_cb == nullptr) return WGLR_INV_ARG;
    Canvas *c = canvas_of(h_canvas);
    if (c == nullptr) return WGLR_INV_HANDLE;
    auto *fresh = ui1_add != 0 ? static_cast<CanvasCbNode *>(x_mem_alloc(sizeof(CanvasCbNode))) : nullptr;
    if (ui1_add != 0 && fresh == nullptr) return WGLR_OUT_OF_MEMORY;
    CanvasCbNode *gone = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) {
            x_mem_free(fresh);
            return WGLR_LOCK_FAILED;
        }
        CanvasCbNode *n = c->pt_cb_first;
        while (n != nullptr && n->pf_cb != pf_cb) n = n->pt_next;
        if (ui1_add != 0 && n == nullptr) {
            *fresh = CanvasCbNode{pf_cb, c->pt_cb_first, &c->pt_cb_first};
            if (c->pt_cb_first != nullptr) c->pt_cb_first->ppt_prev_link = &fresh->pt_next;
            c->pt_cb_first = fresh;
            count_alloc(Counter::kCanvasCb, static_cast<int32_t>(sizeof(CanvasCbNode)));
            fresh = nullptr;
        } else if (ui1_add == 0 && n != nullptr) {
            *n->ppt_prev_link = n->pt_next;
            if (n->pt_next != nullptr) n->pt_next->ppt_prev_link = n->ppt_prev_link;
            gone = n;
            count_free(Counter::kCanvasCb, static_cast<int32_t>(sizeof(CanvasCbNode)));
        }
    }
    x_mem_free(fresh);
    x_mem_free(gone);
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_set_canvas_info_callback(HANDLE_T h_canvas, uint32_t ui4_kind, WGL_CANVAS_INFO_FCT_T pf_cb) {
    if (ui4_kind != 1) return WGLR_INV_ARG;
    Canvas *c = canvas_of(h_canvas);
    if (c == nullptr) return WGLR_INV_HANDLE;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    c->pf_info_cb = pf_cb;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_query_canvas_info_callback(HANDLE_T h_container, uint32_t ui4_kind, uint8_t *pui1_out,
                                                  const uint32_t *pui4_value) {
    if (h_container == NULL_HANDLE || pui1_out == nullptr || pui4_value == nullptr || ui4_kind != 1 ||
        *pui4_value != 1) {
        return WGLR_INV_ARG;
    }
    WGL_CANVAS_INFO_FCT_T pf = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Canvas *c = canvas_of(h_container);
        if (c == nullptr) {
            Widget *w = live_widget_of(h_container);
            c = w != nullptr ? canvas_of_widget(w) : nullptr;
        }
        if (c == nullptr) return WGLR_INV_HANDLE;
        pf = c->pf_info_cb;
    }
    if (pf == nullptr) return WGLR_NO_CALLBACK;
    // Asked by widget types while they paint (message 256), which runs with
    // the hierarchy lock held.
    CalloutGuard cg("canvas info callback", true);
    *pui1_out = static_cast<uint8_t>(pf(0, 1));
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_create_transparent_list(HANDLE_T h_canvas, const GL_RECT_T *pt_rects, uint32_t ui4_count,
                                               HANDLE_T *ph_list) {
    if (pt_rects == nullptr || ui4_count == 0 || ph_list == nullptr || ui4_count > kMaxRects) return WGLR_INV_ARG;
    Canvas *c = canvas_of(h_canvas);
    if (c == nullptr) return WGLR_INV_HANDLE;
    auto *l = static_cast<TranspList *>(x_mem_calloc(1, sizeof(TranspList)));
    if (l == nullptr) return WGLR_RES_FAILED;
    if (!copy_rects(pt_rects, ui4_count, &l->pt_rects)) {
        x_mem_free(l);
        return WGLR_RES_FAILED;
    }
    l->ui4_rects = ui4_count;
    l->pt_canvas = c;
    if (handle_alloc(HT_WGL_TRANSP_LIST, l, nullptr, list_free_cb, &l->h_list) != HR_OK) {
        x_mem_free(l->pt_rects);
        x_mem_free(l);
        return WGLR_RES_FAILED;
    }
    {
        Guard g(Rank::kWidget);  // a failed lock is counted by the checker; the list links anyway
        auto *first = static_cast<TranspList *>(c->pt_tl_first);
        l->pt_next = first;
        if (first != nullptr) first->pt_prev = l;
        c->pt_tl_first = l;
        if (c->pt_tl_last == nullptr) c->pt_tl_last = l;
    }
    *ph_list = l->h_list;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_set_transparent_list(HANDLE_T h_list, const GL_RECT_T *pt_rects, uint32_t ui4_count) {
    if (pt_rects == nullptr || ui4_count == 0 || ui4_count > kMaxRects) return WGLR_INV_ARG;
    return replace_rects(h_list, pt_rects, ui4_count, &TranspList::pt_rects, &TranspList::ui4_rects);
}

TVMW_API int32_t x_wgl_add_transparent_list_exclusion(HANDLE_T h_list, const GL_RECT_T *pt_rects, uint32_t ui4_count) {
    if ((ui4_count != 0 && pt_rects == nullptr) || ui4_count > kMaxRects) return WGLR_INV_ARG;
    return replace_rects(h_list, pt_rects, ui4_count, &TranspList::pt_excl, &TranspList::ui4_excl);
}

TVMW_API int32_t x_wgl_enable_transparent_list(HANDLE_T h_list, uint8_t ui1_enable, uint8_t ui1_exclusive) {
    Guard g(Rank::kWidget);
    TranspList *l = list_of(h_list);
    if (l == nullptr) return WGLR_INV_HANDLE;
    bool b_on_canvas = false;
    for (TranspList *o = static_cast<TranspList *>(l->pt_canvas->pt_tl_first); o != nullptr; o = o->pt_next) {
        b_on_canvas = b_on_canvas || o == l;
    }
    if (!b_on_canvas) return WGLR_INV_HANDLE;
    if (ui1_exclusive != 0 && ui1_enable != 0) {
        for (TranspList *o = static_cast<TranspList *>(l->pt_canvas->pt_tl_first); o != nullptr; o = o->pt_next) {
            o->b_enabled = 0;
        }
    }
    l->b_enabled = ui1_enable != 0 ? 1 : 0;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_delete_transparent_list(HANDLE_T h_list) {
    {
        Guard g(Rank::kWidget);
        TranspList *l = list_of(h_list);
        if (l == nullptr) return WGLR_INV_HANDLE;
        Canvas *c = l->pt_canvas;
        if (l->pt_prev != nullptr) {
            l->pt_prev->pt_next = l->pt_next;
        } else {
            c->pt_tl_first = l->pt_next;
        }
        if (l->pt_next != nullptr) {
            l->pt_next->pt_prev = l->pt_prev;
        } else {
            c->pt_tl_last = l->pt_prev;
        }
        // Freed under the lock: a second delete then finds no list. The
        // callback takes no lock.
        (void)handle_free(h_list, 0);  // its callback frees the record
    }
    return WGLR_OK;
}

}  // extern "C"
