// The cache of decompressed pattern pictures: surfaces in a most recently
// used list within a budget of 4 MiB, so that a template painted again is one
// DirectFB blit. A lookup hands out a duplicate of the picture's handle: an
// eviction or flush on another thread then cannot free a picture that is
// being blitted.
#include <algorithm>
#include <mutex>

#include "graphics/gl_dfb_ops.h"
#include "graphics/gl_nhv.h"
#include "graphics/gl_seams.h"
#include "x_cl.h"
#include "x_mem.h"
#include "x_sema.h"

namespace tvmw::gl {

namespace {

constexpr uint32_t kBudget = 4u << 20;

struct CacheEntry {
    CacheEntry *pt_prev;
    CacheEntry *pt_next;
    const uint8_t *pui1_key;  // the record's address
    HANDLE_T h_surf;          // the cache's own handle
    uint32_t ui4_size;        // decompressed bytes
};

struct Cache {
    CacheEntry *pt_head = nullptr;
    HANDLE_T h_sema = NULL_HANDLE;  // 0: the cache is off
    uint32_t ui4_budget = kBudget;
};

Cache &cache() {
    static Cache *pt = [] {
        auto *c = new Cache;  // lives as long as the process
        if (x_sema_create(&c->h_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) c->h_sema = NULL_HANDLE;
        return c;
    }();
    return *pt;
}

class CacheLock {
public:
    explicit CacheLock(Cache &c) : c_(c) {
        ok_ = c.h_sema != NULL_HANDLE && x_sema_lock(c.h_sema, X_SEMA_OPTION_WAIT) == OSR_OK;
    }
    ~CacheLock() {
        if (ok_) (void)x_sema_unlock(c_.h_sema);  // a semaphore this thread holds unlocks
    }
    CacheLock(const CacheLock &) = delete;
    CacheLock &operator=(const CacheLock &) = delete;
    explicit operator bool() const { return ok_; }

private:
    Cache &c_;
    bool ok_ = false;
};

void unlink(Cache &c, CacheEntry *e) {
    if (e->pt_prev != nullptr) e->pt_prev->pt_next = e->pt_next;
    if (e->pt_next != nullptr) e->pt_next->pt_prev = e->pt_prev;
    if (c.pt_head == e) c.pt_head = e->pt_next;
    e->pt_prev = e->pt_next = nullptr;
}

void push_head(Cache &c, CacheEntry *e) {
    e->pt_prev = nullptr;
    e->pt_next = c.pt_head;
    if (c.pt_head != nullptr) c.pt_head->pt_prev = e;
    c.pt_head = e;
}

void drop(Cache &c, CacheEntry *e) {
    unlink(c, e);
    // The picture ends with its last handle; a painter may still hold a duplicate.
    (void)x_gl_obj_free(e->h_surf);
    c.ui4_budget += e->ui4_size;
    x_mem_free(e);
}

// Frees room for need bytes: from the head, the first entry that is not
// larger than the need goes, then the walk starts again.
bool make_room(Cache &c, uint32_t ui4_need) {
    while (c.ui4_budget < ui4_need) {
        CacheEntry *e = c.pt_head;
        while (e != nullptr && e->ui4_size > ui4_need) e = e->pt_next;
        if (e == nullptr) return false;
        drop(c, e);
    }
    return true;
}

// The decompressed length of the record, or 0 when it cannot be measured.
size_t picture_bytes(const uint8_t *pui1_ptn) {
    const uint32_t ui4_clen = gl_nhv_read_le32(pui1_ptn + 4);
    if (ui4_clen == 0) return 0;
    HANDLE_T h_eng = NULL_HANDLE;
    if (x_cl_open_eng("cl_Zip", nullptr, nullptr, &h_eng) != CLR_OK) return 0;
    size_t z_len = 0;
    if (x_cl_get_decompress_len(h_eng, pui1_ptn + 8, ui4_clen, CL_PARAM_TYPE_NONE, nullptr, &z_len) != CLR_OK)
        z_len = 0;
    (void)x_cl_close(h_eng);  // an engine handle always closes
    return z_len;
}

}  // namespace

HANDLE_T gl_nhv_cache_find(GL_COLORMODE_T e_mode, const uint8_t *pui1_ptn) {
    if (pui1_ptn == nullptr) return NULL_HANDLE;
    Cache &c = cache();
    CacheLock guard(c);
    if (!guard) return NULL_HANDLE;
    for (CacheEntry *e = c.pt_head; e != nullptr; e = e->pt_next) {
        if (e->pui1_key != pui1_ptn) continue;
        unlink(c, e);
        push_head(c, e);
        return gl_surface_duplicate_handle(e->h_surf);
    }
    const uint32_t bpp = gl_nhv_pixel_bytes(e_mode);
    const uint32_t ui4_row = gl_nhv_read_le32(pui1_ptn);
    if (bpp == 0 || ui4_row < bpp) return NULL_HANDLE;
    const size_t z_len = picture_bytes(pui1_ptn);
    if (z_len < ui4_row || z_len > kBudget || !make_room(c, static_cast<uint32_t>(z_len))) return NULL_HANDLE;
    const GL_SURFACE_DESC_T d = {ui4_row / bpp, static_cast<uint32_t>(z_len / ui4_row), e_mode, NULL_HANDLE,
                                 NULL_HANDLE};
    HANDLE_T h_pic = NULL_HANDLE;
    if (x_gl_surface_create(&d, &h_pic) != GLR_OK) return NULL_HANDLE;
    const GL_RECT_T t_all = {0, 0, static_cast<int32_t>(d.ui4_width), static_cast<int32_t>(d.ui4_height)};
    auto *e = static_cast<CacheEntry *>(x_mem_calloc(1, sizeof(CacheEntry)));
    HANDLE_T h_dup = NULL_HANDLE;
    if (e == nullptr || gl_surface_sw_nhv_ptn_paint_blt(h_pic, e_mode, nullptr, pui1_ptn, &t_all) != GLR_OK ||
        (h_dup = gl_surface_duplicate_handle(h_pic)) == NULL_HANDLE) {
        x_mem_free(e);
        (void)x_gl_obj_free(h_pic);  // the picture's only handle
        return NULL_HANDLE;
    }
    *e = CacheEntry{nullptr, nullptr, pui1_ptn, h_pic, static_cast<uint32_t>(z_len)};
    push_head(c, e);
    c.ui4_budget -= e->ui4_size;
    return h_dup;
}

int32_t gl_nhv_cache_flush() {
    Cache &c = cache();
    CacheLock guard(c);
    while (guard && c.pt_head != nullptr) drop(c, c.pt_head);
    return GLR_OK;
}

namespace {

// The blit of a cached picture: at the target's top-left, bounded by the
// target and the picture, as the direct painter is.
template <typename F>
int32_t paint_cached(HANDLE_T h_surf, HANDLE_T h_pic, const GL_RECT_T &T, F blit) {
    GL_SURF_INFO_T t_pic;
    int32_t r = x_gl_surface_get_info(h_pic, &t_pic);
    if (r == GLR_OK) {
        const int64_t w = std::min<int64_t>(int64_t{T.i4_right} - T.i4_left, t_pic.ui4_width);
        const int64_t h = std::min<int64_t>(int64_t{T.i4_bottom} - T.i4_top, t_pic.ui4_height);
        if (w > 0 && h > 0) {
            gl_nhv_share_palette(h_surf, h_pic);
            r = blit(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        }
    }
    (void)x_gl_obj_free(h_pic);  // the lookup's duplicate
    return r;
}

}  // namespace

int32_t gl_surface_sw_nhv_ptn_paint(HANDLE_T h_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_key,
                                    const uint8_t *pui1_ptn, const GL_RECT_T *pt_target) {
    if (pui1_ptn == nullptr || pt_target == nullptr || pt_key == nullptr) return GLR_INV_ARG;
    // One entry; the decoding into the cache and the copies are part of it.
    if (seam::draws_on())
        seam::draw_on(seam::Draw::kPatternPaint, h_surf, nullptr, NULL_HANDLE, nullptr, *pt_target, {}, pt_key, nullptr,
                      e_mode, 0, seam::kDrawKeyed);
    const seam::Quiet quiet;
    const HANDLE_T h_pic = gl_nhv_cache_find(e_mode, pui1_ptn);
    if (h_pic == NULL_HANDLE) return gl_surface_sw_nhv_ptn_paint_blt(h_surf, e_mode, pt_key, pui1_ptn, pt_target);
    const GL_RECT_T T = *pt_target;
    return paint_cached(h_surf, h_pic, T, [&](uint32_t w, uint32_t h) {
        return gl_dfb_surface_transp_blt(h_surf, h_pic, T.i4_left, T.i4_top, 0, 0, w, h, 255, pt_key, GL_SYNC);
    });
}

int32_t gl_surface_sw_nhv_ptn_paint_compose(HANDLE_T h_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_unused,
                                            const uint8_t *pui1_ptn, const GL_RECT_T *pt_target) {
    if (pui1_ptn == nullptr || pt_target == nullptr) return GLR_INV_ARG;
    if (seam::draws_on())
        seam::draw_on(seam::Draw::kPatternPaint, h_surf, nullptr, NULL_HANDLE, nullptr, *pt_target, {}, nullptr,
                      nullptr, e_mode, 0, seam::kDrawComposed);
    const seam::Quiet quiet;
    const HANDLE_T h_pic = gl_nhv_cache_find(e_mode, pui1_ptn);
    if (h_pic == NULL_HANDLE) return gl_surface_sw_nhv_ptn_paint_com(h_surf, e_mode, pt_unused, pui1_ptn, pt_target);
    const GL_RECT_T T = *pt_target;
    return paint_cached(h_surf, h_pic, T, [&](uint32_t w, uint32_t h) {
        return gl_dfb_surface_compose(h_surf, h_pic, T.i4_left, T.i4_top, 0, 0, w, h, 255, GL_COMPOSE_SRC_OVER,
                                      GL_SYNC);
    });
}

}  // namespace tvmw::gl

extern "C" {

int32_t x_gl_nhv_cache_flush(void) { return tvmw::gl::gl_nhv_cache_flush(); }

}  // extern "C"
