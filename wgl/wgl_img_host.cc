// Templates decoded by the host: its decoder table, the batches that make
// their surfaces, and the clone of any template's image into a new surface.
#include <cstring>
#include <mutex>

#include "wgl/wgl_img.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_mem.h"
#include "x_wgl_img.h"

namespace tvmw::wgl::img {

namespace {

// Host-decoded templates keep a decoder image handle, and their pixels are drawn by the registered
// function table either in a batch or into a clone. A batch pins its templates, draws each into a
// new surface and swaps that surface into the record under the template lock; the destroy call
// takes those surfaces away again. Decoder calls work on a copy of the table, so g_dec_mu is never
// held across them. A batch run holds g_run_mu throughout and takes g_batch_mu only briefly, to
// publish or withdraw the batch that the completion callback looks up.
std::mutex g_dec_mu;
WGL_IMG_DECODE_FCT_TBL_T g_dec{};

// One batch runs at a time (g_run_mu); the decoder's completion callback,
// which may come from a host thread, finds the running batch under g_batch_mu
// and marks the image whose decoder handle it names.
struct Batch {
    uint32_t ui4_count;
    HANDLE_T *ah_img;
    uint8_t *aui1_done;
    // Parallel to ah_img and filled by batch_resolve; each non-null slot holds one pin, which
    // batch_free gives back.
    Tpl **apt_tpl;
};
std::mutex g_run_mu;
std::mutex g_batch_mu;
Batch *g_pt_batch = nullptr;

void decode_nfy(HANDLE_T h_img, void *pv_batch_tag, uint32_t ui4_event) {
    // The tag is the address of g_pt_batch, not its value: host_open hands it over at template
    // creation, before the batch that will draw the image exists.
    if (ui4_event != WGL_IMG_DECODE_EVENT_DONE || pv_batch_tag != &g_pt_batch) return;
    std::lock_guard<std::mutex> g(g_batch_mu);
    Batch *b = g_pt_batch;
    if (b == nullptr) return;
    // The scan goes on after a match because a caller may list one template twice, and both slots
    // then carry the same decoder handle.
    for (uint32_t i = 0; i < b->ui4_count; ++i) {
        if (b->ah_img[i] == h_img) b->aui1_done[i] = 1;
    }
}

// Must run without the template lock held, since unpin takes it. An unpin may also release the
// template if its handle was freed during the batch.
void batch_free(Batch *b) {
    if (b->apt_tpl != nullptr) {
        for (uint32_t i = 0; i < b->ui4_count; ++i) {
            if (b->apt_tpl[i] != nullptr) unpin(b->apt_tpl[i]);
        }
    }
    x_mem_free(b->apt_tpl);
    x_mem_free(b->ah_img);
    x_mem_free(b->aui1_done);
    x_mem_free(b);
}

Batch *batch_new(uint32_t n) {
    Batch *b = static_cast<Batch *>(x_mem_calloc(1, sizeof(Batch)));
    if (b == nullptr) return nullptr;
    b->ui4_count = n;
    b->apt_tpl = static_cast<Tpl **>(x_mem_calloc(n, sizeof(Tpl *)));
    b->ah_img = static_cast<HANDLE_T *>(x_mem_calloc(n, sizeof(HANDLE_T)));
    b->aui1_done = static_cast<uint8_t *>(x_mem_calloc(n, 1));
    if (b->apt_tpl == nullptr || b->ah_img == nullptr || b->aui1_done == nullptr) {
        // Nothing is pinned yet, so a zero count leaves batch_free only the memory to give back.
        b->ui4_count = 0;
        batch_free(b);
        return nullptr;
    }
    return b;
}

// Pins the batch's templates; each must be host-decoded.
int32_t batch_resolve(Batch *b, const HANDLE_T *ph_tpls) {
    for (uint32_t i = 0; i < b->ui4_count; ++i) {
        int32_t r = WGLR_OK;
        Tpl *t = ph_tpls[i] == NULL_HANDLE ? nullptr : pin(ph_tpls[i], &r);
        if (t == nullptr) return WGLR_INV_ARG;
        // Stored before the kind check so that batch_free also unpins a template that is then
        // refused. Slots after a failure stay null from the zeroed allocation and are skipped.
        b->apt_tpl[i] = t;
        if (t->e_kind != Kind::kHost) return WGLR_INV_ARG;
        b->ah_img[i] = t->h_dec_img;
    }
    return WGLR_OK;
}

int32_t new_surface(const GL_SURF_INFO_T &t_info, HANDLE_T *ph_surf) {
    GL_SURFACE_DESC_T t_desc = {t_info.ui4_width, t_info.ui4_height, t_info.e_clrmode, NULL_HANDLE, NULL_HANDLE};
    return x_gl_surface_create(&t_desc, ph_surf) == GLR_OK ? WGLR_OK : WGLR_CREATE_FAILED;
}

// Draws a host-decoded template's image into a surface of its size, band
// included; WGLR_INTERNAL without a draw function, WGLR_DECODE_FAILED when
// the decoder fails.
int32_t host_draw(const Tpl &t, HANDLE_T h_surf) {
    WGL_IMG_DECODE_FCT_TBL_T d;
    decoder_copy(&d);
    if (d.pf_draw == nullptr) {
        x_dbg_stmt("[WGL][IMAGE] Decode funtion not init!\r\n");
        return WGLR_INTERNAL;
    }
    uint32_t w = t.t_info.ui4_width, h = t.t_info.ui4_height;
    if (d.pf_get_size != nullptr && d.pf_get_size(t.h_dec_img, 1, &w, &h) != 0) {
        // A failed query may have changed w or h, so both go back to the template's own size.
        w = t.t_info.ui4_width;
        h = t.t_info.ui4_height;
    }
    // The image is drawn above the band and fill_band fills the rest: with height 100 and band 30
    // it gets 70 rows. x_wgl_set_invert_height refuses a band over half the height, so the
    // subtraction below cannot wrap.
    const uint32_t ui4_band = (t.ui2_opts & WGL_IMG_TPL_OPT_INVERT) != 0 ? t.ui2_band : 0;
    if (d.pf_draw(t.h_dec_img, 1, 0, 0, 0, 0, w, h, 0, 0, t.t_info.ui4_width, t.t_info.ui4_height - ui4_band, h_surf) !=
        0) {
        return WGLR_DECODE_FAILED;
    }
    if (ui4_band != 0) return fill_band(h_surf, t);
    return WGLR_OK;
}

// Takes a template's batch surface away (to be freed by the caller).
HANDLE_T take_surface(Tpl *t) {
    tpl_lock();
    const HANDLE_T h = t->h_surf;
    t->h_surf = NULL_HANDLE;
    tpl_unlock();
    return h;
}

int32_t run_batch(Batch *b) {
    for (uint32_t i = 0; i < b->ui4_count; ++i) {
        Tpl *t = b->apt_tpl[i];
        // Drawing uses a copy of the fields, so the template lock is not held while the decoder
        // runs and a band change midway cannot mix old and new values.
        const Tpl snap = snapshot(t);
        HANDLE_T h = NULL_HANDLE;
        if (new_surface(snap.t_info, &h) != WGLR_OK) return WGLR_INTERNAL;
        GL_SURF_INFO_T t_info;
        if (x_gl_surface_get_info(h, &t_info) != GLR_OK || host_draw(snap, h) != WGLR_OK) {
            (void)x_gl_obj_free(h);  // our own handle: it goes
            return WGLR_INTERNAL;
        }
        // Only the pointer swap is locked. The new surface is complete by now, and the old one is
        // freed after the unlock, when the record no longer names it.
        tpl_lock();
        const HANDLE_T h_old = t->h_surf;
        t->h_surf = h;
        tpl_unlock();
        if (h_old != NULL_HANDLE) (void)x_gl_obj_free(h_old);  // replaced by the new one
    }
    return WGLR_OK;
}

int32_t check_list(const HANDLE_T *ph_tpls, uint32_t ui4_count) {
    return ph_tpls == nullptr || ui4_count == 0 ? WGLR_INV_ARG : WGLR_OK;
}

}  // namespace

// Copies the table even when it is empty; the result tells only whether pf_open is set, so callers
// needing another entry test that entry themselves.
bool decoder_copy(WGL_IMG_DECODE_FCT_TBL_T *pt_tbl) {
    std::lock_guard<std::mutex> g(g_dec_mu);
    *pt_tbl = g_dec;
    return g_dec.pf_open != nullptr;
}

void decoder_clear() {
    std::lock_guard<std::mutex> g(g_dec_mu);
    g_dec = WGL_IMG_DECODE_FCT_TBL_T{};
}

int32_t host_open(Tpl *t, const WGL_IMG_TPL_SRC_T *pt_src) {
    WGL_IMG_DECODE_FCT_TBL_T d;
    if (!decoder_copy(&d)) return WGLR_OK;  // no decoder yet: the first paint fails
    static constexpr struct {
        uint32_t ui4_flag;
        const char *ps_name;
    } kFormats[] = {{WGL_IMG_SRC_JPG, "JPG"}, {WGL_IMG_SRC_PNG, "PNG"}, {WGL_IMG_SRC_BMP, "BMP"}};
    // The first matching flag decides, in table order: a source flagged both JPG and PNG is opened
    // as JPG. With no match the template keeps a null decoder handle and creation still succeeds.
    for (const auto &f : kFormats) {
        if ((pt_src->ui4_flags & f.ui4_flag) == 0) continue;
        if (d.pf_open(pt_src->pui1_data, pt_src->ui4_data_len, f.ps_name, decode_nfy, &g_pt_batch, &t->h_dec_img) !=
            0) {
            t->h_dec_img = NULL_HANDLE;
            return WGLR_INTERNAL;
        }
        return WGLR_OK;
    }
    return WGLR_OK;
}

void host_release(HANDLE_T h_dec_img) {
    WGL_IMG_DECODE_FCT_TBL_T d;
    decoder_copy(&d);
    if (d.pf_release == nullptr) {
        x_dbg_stmt("[WGL][IMAGE] Decode funtion not init \r\n");
        return;
    }
    (void)d.pf_release(h_dec_img);  // the decoder's own failure has no one to tell
}

}  // namespace tvmw::wgl::img

using namespace tvmw::wgl::img;

extern "C" {

TVMW_API int32_t x_wgl_set_img_decode_function(const WGL_IMG_DECODE_FCT_TBL_T *pt_tbl) {
    if (pt_tbl == nullptr || (pt_tbl->pf_draw_alt == nullptr && pt_tbl->pf_draw == nullptr) ||
        pt_tbl->pf_release == nullptr || (pt_tbl->pf_open == nullptr && pt_tbl->pf_open_alt == nullptr) ||
        pt_tbl->pf_get_size == nullptr) {
        return WGLR_INV_ARG;
    }
    std::lock_guard<std::mutex> g(g_dec_mu);
    // Stored by value, so the caller's table may go after the call, but the functions it names
    // must stay callable.
    g_dec = *pt_tbl;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_img_tpl_create_surface(const HANDLE_T *ph_tpls, uint32_t ui4_count) {
    // Refusing a zero count here also keeps batch_new from allocating empty arrays.
    if (int32_t r = check_list(ph_tpls, ui4_count); r != WGLR_OK) return r;
    std::lock_guard<std::mutex> run(g_run_mu);
    Batch *b = batch_new(ui4_count);
    if (b == nullptr) return WGLR_OUT_OF_MEMORY;
    if (int32_t r = batch_resolve(b, ph_tpls); r != WGLR_OK) {
        batch_free(b);
        return r;
    }
    {
        std::lock_guard<std::mutex> g(g_batch_mu);
        g_pt_batch = b;
    }
    // Runs without g_batch_mu, because a decoder may call decode_nfy from inside its draw call, on
    // this same thread, and that callback locks the mutex.
    const int32_t r = run_batch(b);
    {
        std::lock_guard<std::mutex> g(g_batch_mu);
        // Withdrawn before batch_free: the lock waits for a callback still scanning the arrays,
        // and later callbacks find null.
        g_pt_batch = nullptr;
    }
    if (r != WGLR_OK) {
        // A failed batch leaves none of its templates with a surface. If the third of five fails,
        // the first two lose their new surfaces and the others lose what an earlier batch gave
        // them.
        for (uint32_t i = 0; i < ui4_count; ++i) {
            const HANDLE_T h = take_surface(b->apt_tpl[i]);
            if (h != NULL_HANDLE) (void)x_gl_obj_free(h);  // our own handle: it goes
        }
    }
    batch_free(b);
    return r;
}

TVMW_API int32_t x_wgl_img_tpl_destroy_surface(const HANDLE_T *ph_tpls, uint32_t ui4_count) {
    if (int32_t r = check_list(ph_tpls, ui4_count); r != WGLR_OK) return r;
    Batch *b = batch_new(ui4_count);
    if (b == nullptr) return WGLR_OUT_OF_MEMORY;
    // The whole list is resolved before anything is freed, so one bad handle leaves every surface
    // in place.
    int32_t r = batch_resolve(b, ph_tpls);
    if (r == WGLR_OK) {
        for (uint32_t i = 0; i < ui4_count; ++i) {
            // Taking the handle out under the lock gives it to one caller only; a template listed
            // twice yields null the second time.
            const HANDLE_T h = take_surface(b->apt_tpl[i]);
            if (h != NULL_HANDLE) (void)x_gl_obj_free(h);  // our own handle: it goes
        }
    }
    batch_free(b);
    return r;
}

TVMW_API int32_t wgl_img_tpl_image_data_clone(HANDLE_T h_tpl, const WGL_IMG_SURF_FCT_T *pt_ops, uint32_t *pui4_type,
                                              HANDLE_T *ph_surf) {
    if (h_tpl == NULL_HANDLE || pt_ops == nullptr || pt_ops->pf_create == nullptr || pt_ops->pf_blt == nullptr ||
        pt_ops->pf_free == nullptr || pui4_type == nullptr || ph_surf == nullptr) {
        return WGLR_INV_ARG;
    }
    // The pin lasts until return and keeps alive the surface or decoder handle that the snapshot
    // below merely copies.
    Pin p(h_tpl);
    if (p.result() == WGLR_INV_HANDLE) return WGLR_INV_ARG;
    if (p.result() != WGLR_OK) return p.result();
    const Tpl t = snapshot(p.get());
    SrcInfo s{};
    // Patterns have no surface, so the source is checked again for its row size; type 0 skips the
    // type comparison.
    if (t.e_kind == Kind::kPattern && check_src(t.pt_src, 0, &s) != WGLR_OK) return WGLR_INTERNAL;
    GL_SURFACE_DESC_T t_desc = {t.t_info.ui4_width, t.t_info.ui4_height, t.t_info.e_clrmode, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T h = NULL_HANDLE;
    if (pt_ops->pf_create(&t_desc, &h) != GLR_OK) return WGLR_CREATE_FAILED;
    int32_t r = WGLR_OK;
    switch (t.e_kind) {
    case Kind::kPattern: r = fill_surface(h, t.pt_src, s.ui4_row, true); break;
    // Drawn afresh by the decoder, so a host template can be cloned without a batch surface.
    case Kind::kHost: r = host_draw(t, h); break;
    default:
        if (pt_ops->pf_blt(h, t.h_surf, 0, 0, 0, 0, t.t_info.ui4_width, t.t_info.ui4_height, 255, GL_SYNC) != GLR_OK) {
            r = WGLR_DECODE_FAILED;
        }
        break;
    }
    if (r != WGLR_OK) {
        (void)pt_ops->pf_free(h);  // the new surface is ours: it goes
        return r;
    }
    *pui4_type = t.ui4_type;
    *ph_surf = h;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_img_tpl_image_data_clone(HANDLE_T h_tpl, uint32_t *pui4_type, HANDLE_T *ph_surf) {
    static constexpr WGL_IMG_SURF_FCT_T kOps = {x_gl_surface_create, x_gl_surface_blt, x_gl_obj_free};
    return wgl_img_tpl_image_data_clone(h_tpl, &kOps, pui4_type, ph_surf);
}

}  // extern "C"
