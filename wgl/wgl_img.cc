// Image templates: records behind handles, the list of surfaces shared by
// templates of one source record, creation, queries and destruction.
#include <cstring>
#include <mutex>

#include "os/handle_record.h"
#include "wgl/wgl_img.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_wgl_img.h"

namespace tvmw::wgl::img {

// One surface shared by the templates of one source record.
struct SharedEntry {
    const WGL_IMG_TPL_SRC_T *pt_key;
    HANDLE_T h_surf;
    uint32_t ui4_refs;
    SharedEntry *pt_next;
};

namespace {

// The list lock is held through a whole build, so two creators of one source
// build one surface; it is taken after the template lock when both are held.
std::mutex g_list_mu;
SharedEntry *g_list = nullptr;

std::mutex g_tpl_mu;

void unlink_entry(SharedEntry *e) {
    for (SharedEntry **pp = &g_list; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == e) {
            *pp = e->pt_next;
            return;
        }
    }
}

// Drops a template's reference on its shared surface.
void release_entry(SharedEntry *e) {
    HANDLE_T h_free = NULL_HANDLE;
    {
        std::lock_guard<std::mutex> g(g_list_mu);
        if (--e->ui4_refs == 0) {
            unlink_entry(e);
            h_free = e->h_surf;
            x_mem_free(e);
        }
    }
    if (h_free != NULL_HANDLE) (void)x_gl_obj_free(h_free);  // our own handle: it goes
}

// What a template holds goes back; the record is freed.
void release_tpl(Tpl *t) {
    switch (t->e_kind) {
    case Kind::kShared:
        if (t->pt_entry != nullptr) release_entry(t->pt_entry);
        break;
    case Kind::kOwn:
        if (t->h_surf != NULL_HANDLE) (void)x_gl_obj_free(t->h_surf);  // our own handle: it goes
        break;
    case Kind::kHost:
        if (t->h_surf != NULL_HANDLE) (void)x_gl_obj_free(t->h_surf);  // a batch's surface left behind
        if (t->h_dec_img != NULL_HANDLE) host_release(t->h_dec_img);
        break;
    case Kind::kPattern: break;
    }
    x_mem_free(t);
}

// The handle's free callback: the record leaves its handle under the
// template lock that every pin takes, then goes at once or, when pinned, with
// its last unpin.
int32_t tpl_free(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    Tpl *t = static_cast<Tpl *>(pv_obj);
    if (t == nullptr) return 1;
    {
        std::lock_guard<std::mutex> g(g_tpl_mu);
        if (!handle_record_detach(h)) return 0;  // a destroy on another thread frees it
        if (t->ui4_pins > 0) {
            t->b_freed = true;
            return 1;
        }
    }
    release_tpl(t);
    return 1;
}

int32_t autofree(HANDLE_T h_handle, HANDLE_TYPE_T e_type) {
    if (e_type != HT_WGL_IMG_TPL) return WGLR_INTERNAL;
    return x_wgl_img_tpl_destroy(h_handle) == WGLR_OK ? WGLR_OK : WGLR_INV_HANDLE;
}

const HANDLE_AUTOFREE_FCT_T g_autofree_tbl[1] = {autofree};

Tpl *new_tpl() { return static_cast<Tpl *>(x_mem_calloc(1, sizeof(Tpl))); }

int32_t new_surface(uint32_t w, uint32_t h, GL_COLORMODE_T e_mode, HANDLE_T *ph_surf) {
    GL_SURFACE_DESC_T t_desc = {w, h, e_mode, NULL_HANDLE, NULL_HANDLE};
    return x_gl_surface_create(&t_desc, ph_surf) == GLR_OK ? WGLR_OK : WGLR_CREATE_FAILED;
}

// A surface of the source's own, filled from its rows.
int32_t build_surface(const WGL_IMG_TPL_SRC_T *pt_src, const SrcInfo &s, HANDLE_T *ph_surf) {
    HANDLE_T h = NULL_HANDLE;
    if (int32_t r = new_surface(pt_src->ui2_width, pt_src->ui2_height, s.e_mode, &h); r != WGLR_OK) return r;
    if (int32_t r = fill_surface(h, pt_src, s.ui4_row, s.b_zip); r != WGLR_OK) {
        (void)x_gl_obj_free(h);  // our own handle: it goes
        return r;
    }
    *ph_surf = h;
    return WGLR_OK;
}

// Takes a reference on the source's shared surface, built when the list has
// none.
int32_t take_shared(const WGL_IMG_TPL_SRC_T *pt_src, const SrcInfo &s, SharedEntry **ppt_entry) {
    std::lock_guard<std::mutex> g(g_list_mu);
    for (SharedEntry **pp = &g_list; *pp != nullptr; pp = &(*pp)->pt_next) {
        SharedEntry *e = *pp;
        if (e->pt_key != pt_src) continue;
        *pp = e->pt_next;  // most recently used first
        e->pt_next = g_list;
        g_list = e;
        ++e->ui4_refs;
        *ppt_entry = e;
        return WGLR_OK;
    }
    SharedEntry *e = static_cast<SharedEntry *>(x_mem_calloc(1, sizeof(SharedEntry)));
    if (e == nullptr) return WGLR_OUT_OF_MEMORY;
    if (int32_t r = build_surface(pt_src, s, &e->h_surf); r != WGLR_OK) {
        x_mem_free(e);
        return r;
    }
    e->pt_key = pt_src;
    e->ui4_refs = 1;
    e->pt_next = g_list;
    g_list = e;
    *ppt_entry = e;
    return WGLR_OK;
}

// Hands a complete record out under a new handle; the record is released on
// failure.
int32_t hand_out(Tpl *t, HANDLE_T *ph_tpl) {
    HANDLE_T h = NULL_HANDLE;
    if (handle_alloc(HT_WGL_IMG_TPL, t, nullptr, tpl_free, &h) != HR_OK) {
        release_tpl(t);
        return WGLR_OUT_OF_HANDLES;
    }
    *ph_tpl = h;
    return WGLR_OK;
}

// Creation from a checked source; b_own gives raw and zip sources a surface
// of their own.
int32_t create(uint32_t ui4_type, uint16_t ui2_opts, const WGL_IMG_TPL_SRC_T *pt_src, bool b_own, HANDLE_T *ph_tpl) {
    if (ph_tpl == nullptr) return WGLR_INV_ARG;
    *ph_tpl = NULL_HANDLE;
    SrcInfo s;
    if (int32_t r = check_src(pt_src, ui4_type, &s); r != WGLR_OK) return r;
    if (s.ui4_type == 0) return WGLR_INV_ARG;  // neither the flags nor the caller name a type
    Tpl *t = new_tpl();
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
    t->ui4_type = s.ui4_type;
    t->ui2_opts = ui2_opts;
    t->t_info = {s.e_mode, pt_src->ui2_width, pt_src->ui2_height, 0};
    t->pt_src = pt_src;
    if (s.b_pattern) {
        t->e_kind = Kind::kPattern;
    } else if (s.b_host) {
        t->e_kind = Kind::kHost;
        if (int32_t r = host_open(t, pt_src); r != WGLR_OK) {
            x_mem_free(t);
            return r;
        }
    } else if (b_own) {
        t->e_kind = Kind::kOwn;
        if (int32_t r = build_surface(pt_src, s, &t->h_surf); r != WGLR_OK) {
            x_mem_free(t);
            return r;
        }
    } else {
        t->e_kind = Kind::kShared;
        if (int32_t r = take_shared(pt_src, s, &t->pt_entry); r != WGLR_OK) {
            x_mem_free(t);
            return r;
        }
        t->h_surf = t->pt_entry->h_surf;
    }
    if (t->h_surf != NULL_HANDLE && x_gl_surface_get_info(t->h_surf, &t->t_info) != GLR_OK) {
        release_tpl(t);
        return WGLR_INTERNAL;
    }
    t->t_info.ui4_reserved = 0;
    return hand_out(t, ph_tpl);
}

}  // namespace

int32_t tpl_info(HANDLE_T h, uint32_t *pui4_type, uint32_t *pui4_width, uint32_t *pui4_height) {
    Pin p(h);
    if (p.result() != WGLR_OK) return p.result();
    const Tpl *t = p.get();
    *pui4_type = t->ui4_type;
    *pui4_width = t->e_kind == Kind::kPattern ? t->pt_src->ui2_width : t->t_info.ui4_width;
    *pui4_height = t->e_kind == Kind::kPattern ? t->pt_src->ui2_height : t->t_info.ui4_height;
    return WGLR_OK;
}

Tpl snapshot(const Tpl *t) {
    std::lock_guard<std::mutex> g(g_tpl_mu);
    return *t;
}

void tpl_lock() { g_tpl_mu.lock(); }
void tpl_unlock() { g_tpl_mu.unlock(); }

Tpl *pin(HANDLE_T h, int32_t *pi4_result) {
    std::lock_guard<std::mutex> g(g_tpl_mu);
    *pi4_result = WGLR_INV_HANDLE;
    Tpl *t = handle_record_as<Tpl>(h, HT_WGL_IMG_TPL);
    if (t == nullptr) {
        // A template handle whose record is being freed has no record now.
        HANDLE_TYPE_T e_type = 0;
        if (x_handle_get_type(h, &e_type) == HR_OK && e_type == HT_WGL_IMG_TPL) *pi4_result = WGLR_INTERNAL;
        return nullptr;
    }
    ++t->ui4_pins;
    *pi4_result = WGLR_OK;
    return t;
}

void unpin(Tpl *t) {
    bool b_release = false;
    {
        std::lock_guard<std::mutex> g(g_tpl_mu);
        b_release = --t->ui4_pins == 0 && t->b_freed;
    }
    if (b_release) release_tpl(t);
}

}  // namespace tvmw::wgl::img

using namespace tvmw::wgl::img;

extern "C" {

TVMW_API int32_t wgl_image_init(void) {
    // Templates made before stay valid: only the list's bookkeeping starts
    // again, and their entries keep their own counts.
    {
        std::lock_guard<std::mutex> g(g_list_mu);
        g_list = nullptr;
    }
    decoder_clear();
    return WGLR_OK;
}

TVMW_API int32_t wgl_register_autofree_fcts(void) {
    return handle_set_autofree_tbl(HT_WGL_IMG_TPL, g_autofree_tbl) == HR_OK ? WGLR_OK : WGLR_INIT_FAILED;
}

TVMW_API int32_t wgl_img_tpl_create(uint32_t ui4_type, uint16_t ui2_opts, const WGL_IMG_TPL_SRC_T *pt_src,
                                    HANDLE_T *ph_tpl) {
    return create(ui4_type, ui2_opts, pt_src, false, ph_tpl);
}

TVMW_API int32_t x_wgl_img_tpl_create(uint32_t ui4_type, const WGL_IMG_TPL_SRC_T *pt_src, HANDLE_T *ph_tpl) {
    return wgl_img_tpl_create(ui4_type, 0, pt_src, ph_tpl);
}

TVMW_API int32_t wgl_img_tpl_create_ex(uint32_t ui4_type, uint16_t ui2_opts, const WGL_IMG_TPL_SRC_T *pt_src,
                                       HANDLE_T *ph_tpl) {
    if (ph_tpl == nullptr) return WGLR_INV_ARG;
    *ph_tpl = NULL_HANDLE;
    if (pt_src != nullptr && (pt_src->ui4_flags & WGL_IMG_SRC_ZIP) == 0) return WGLR_INV_FORMAT;
    return create(ui4_type, ui2_opts, pt_src, true, ph_tpl);
}

TVMW_API int32_t x_wgl_img_tpl_create_ex(uint32_t ui4_type, const WGL_IMG_TPL_SRC_T *pt_src, HANDLE_T *ph_tpl) {
    if (ph_tpl == nullptr) return WGLR_INV_ARG;
    *ph_tpl = NULL_HANDLE;
    WGL_IMG_TPL_SRC_T t_raw;
    if (wgl_img_tpl_decompress(ui4_type, pt_src, &t_raw) != WGLR_OK)
        return wgl_img_tpl_create(ui4_type, 0, pt_src, ph_tpl);
    // The temporary record's address may be reused at once: its template
    // never joins the shared list.
    int32_t r = create(ui4_type, 0, &t_raw, true, ph_tpl);
    x_mem_free(const_cast<uint8_t *>(t_raw.pui1_data));
    return r;
}

TVMW_API int32_t wgl_img_tpl_create_by_surf(uint32_t ui4_type, uint16_t ui2_opts, HANDLE_T h_surf, HANDLE_T *ph_tpl) {
    if (ph_tpl == nullptr) return WGLR_INV_ARG;
    *ph_tpl = NULL_HANDLE;
    GL_SURF_INFO_T t_info;
    if (h_surf == NULL_HANDLE || x_gl_surface_get_info(h_surf, &t_info) != GLR_OK) return WGLR_INV_ARG;
    Tpl *t = new_tpl();
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
    t->ui4_type = ui4_type;
    t->ui2_opts = ui2_opts;
    t->e_kind = Kind::kOwn;
    t->t_info = {t_info.e_clrmode, t_info.ui4_width, t_info.ui4_height, 0};
    if (int32_t r = new_surface(t_info.ui4_width, t_info.ui4_height, t_info.e_clrmode, &t->h_surf); r != WGLR_OK) {
        x_mem_free(t);
        return r;
    }
    if (x_gl_surface_blt(t->h_surf, h_surf, 0, 0, 0, 0, t_info.ui4_width, t_info.ui4_height, 255, GL_SYNC) != GLR_OK) {
        release_tpl(t);
        return WGLR_DECODE_FAILED;
    }
    return hand_out(t, ph_tpl);
}

TVMW_API int32_t x_wgl_img_tpl_create_by_surf(uint32_t ui4_type, HANDLE_T h_surf, HANDLE_T *ph_tpl) {
    return wgl_img_tpl_create_by_surf(ui4_type, 0, h_surf, ph_tpl);
}

TVMW_API int32_t x_wgl_img_tpl_get_size(HANDLE_T h_tpl, uint32_t *pui4_width, uint32_t *pui4_height) {
    if (h_tpl == NULL_HANDLE || pui4_width == nullptr || pui4_height == nullptr) return WGLR_INV_ARG;
    uint32_t ui4_type = 0;
    return tpl_info(h_tpl, &ui4_type, pui4_width, pui4_height);
}

TVMW_API int32_t x_wgl_set_invert_height(HANDLE_T h_tpl, uint16_t ui2_height) {
    if (h_tpl == NULL_HANDLE || ui2_height == 0) return WGLR_INV_ARG;
    Pin p(h_tpl);
    if (p.result() == WGLR_INV_HANDLE) return WGLR_INV_ARG;
    if (p.result() != WGLR_OK) return p.result();
    Tpl *t = p.get();
    if (t->t_info.ui4_height < 2u * ui2_height) return WGLR_INTERNAL;
    std::lock_guard<std::mutex> g(g_tpl_mu);
    t->ui2_opts |= WGL_IMG_TPL_OPT_INVERT;
    t->ui2_band = ui2_height;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_img_tpl_update_by_surf(HANDLE_T h_tpl, HANDLE_T h_surf) {
    if (h_tpl == NULL_HANDLE || h_surf == NULL_HANDLE) return WGLR_INV_ARG;
    Pin p(h_tpl);
    if (p.result() == WGLR_INV_HANDLE) return WGLR_INV_ARG;
    if (p.result() != WGLR_OK) return p.result();
    const Tpl *t = p.get();
    if (t->e_kind == Kind::kPattern || t->e_kind == Kind::kHost) return WGLR_INV_CMD;
    if (x_gl_surface_blt(t->h_surf, h_surf, 0, 0, 0, 0, t->t_info.ui4_width, t->t_info.ui4_height, 255, GL_SYNC) !=
        GLR_OK) {
        return WGLR_DECODE_FAILED;
    }
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_img_cache_flush(void) { return x_gl_nhv_cache_flush(); }

TVMW_API BOOL_T wgl_is_legal_img_info(const WGL_IMG_INFO_T *pt_info) {
    if (pt_info == nullptr || pt_info->e_type > 2) return FALSE;
    static constexpr uint32_t kUsed[] = {2, 3, 6};
    for (uint32_t i = 0; i < kUsed[pt_info->e_type]; ++i) {
        const HANDLE_T h = pt_info->ah_img[i];
        HANDLE_TYPE_T e_type = 0;
        if (h != NULL_HANDLE && (x_handle_get_type(h, &e_type) != HR_OK || e_type != HT_WGL_IMG_TPL)) return FALSE;
    }
    return TRUE;
}

TVMW_API int32_t x_wgl_img_tpl_destroy(HANDLE_T h_tpl) {
    if (h_tpl == NULL_HANDLE) return WGLR_INV_ARG;
    // Gone, or another destroy of this template under way: answered as for
    // a template that is gone (os/handle_record.h says why).
    tvmw::HandleFreeClaim claim(h_tpl, HT_WGL_IMG_TPL, HT_WGL_IMG_TPL);
    if (!claim.taken()) return WGLR_INV_ARG;
    {
        Pin p(h_tpl);
        if (p.result() == WGLR_INV_HANDLE) return WGLR_INV_ARG;
        if (p.result() != WGLR_OK) return p.result();
        // The options change under the template lock (x_wgl_set_invert_height).
        if ((snapshot(p.get()).ui2_opts & WGL_IMG_TPL_OPT_PROTECTED) != 0) return WGLR_PROTECTED;
    }
    return claim.free(TRUE) == HR_OK ? WGLR_OK : WGLR_INTERNAL;
}

}  // extern "C"
