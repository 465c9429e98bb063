// Glyph loading through the cache, and preloading.
//
// The buffer a caller gets is a copy of the calling thread's own: a cached
// bitmap may be evicted or flushed by another thread, and a freshly rendered
// one belongs to a glyph slot that the next load on that face overwrites.
#include <cstring>
#include <type_traits>

#include "font/fe_cache.h"
#include "font/fe_internal.h"
#include "util/thread_end.h"
#include "x_mem.h"

namespace tvmw::fe {
namespace {

// The calling thread's buffer. Trivially destructible: a host may call in
// from a pthread key's destructor after the thread's C++ thread-locals are
// gone; the buffer goes back through a key of the library's (util/thread_end.h).
struct GlyphBuf {
    uint8_t *p;
    uint32_t cap;
};
static_assert(std::is_trivially_destructible_v<GlyphBuf>, "used from a thread's last key destructors");
thread_local GlyphBuf t_buf{};

void glyph_buf_end(void *pv) {
    auto *b = static_cast<GlyphBuf *>(pv);
    x_mem_free(b->p);
    b->p = nullptr;
    b->cap = 0;
}

// Room for n bytes in the thread's buffer, or nullptr; the old contents are
// not kept.
uint8_t *fit(uint32_t n) {
    GlyphBuf &b = t_buf;
    if (n > b.cap || b.p == nullptr) {
        static const util::ThreadEndKey s_end(glyph_buf_end);
        const uint32_t want = n < 1024 ? 1024 : n;
        auto *p = static_cast<uint8_t *>(x_mem_alloc(want));
        if (p == nullptr) return nullptr;
        if (!s_end.arm(&b)) {
            x_mem_free(p);
            return nullptr;
        }
        x_mem_free(b.p);
        b.p = p;
        b.cap = want;
    }
    return b.p;
}

void zero_glyph(FE_GLYPH_T *g) {
    const uint32_t flags = g->ui4_load_flags;
    *g = FE_GLYPH_T{};
    g->ui4_load_flags = flags;
    g->ui1_num_planes = 1;
}

// Hands a glyph to the caller with the bitmap in the thread's buffer.
bool hand_out(const FE_GLYPH_T *src, const uint8_t *bitmap, uint32_t bytes, FE_GLYPH_T *dst, uint8_t cached) {
    uint8_t *buf = fit(bytes);
    if (buf == nullptr) return false;
    if (bytes != 0) std::memcpy(buf, bitmap, bytes);
    const uint32_t flags = dst->ui4_load_flags;
    *dst = *src;
    dst->pui1_buffer = buf;
    dst->ui4_load_flags = flags;
    dst->b_cached = cached;
    return true;
}

struct HitCopy {
    FE_GLYPH_T *pt_glyph;
    bool b_copied;
};

bool copy_hit(const FE_GLYPH_T *g, const uint8_t *bitmap, uint32_t bytes, void *tag) {
    auto *h = static_cast<HitCopy *>(tag);
    h->b_copied = hand_out(g, bitmap, bytes, h->pt_glyph, 1);
    return true;
}

// Measuring needs the record only; the caller's glyph buffer stays as it was.
bool copy_record(const FE_GLYPH_T *g, const uint8_t *, uint32_t, void *tag) {
    auto *dst = static_cast<FE_GLYPH_T *>(tag);
    *dst = *g;
    dst->pui1_buffer = nullptr;
    dst->b_cached = 1;
    return true;
}

bool no_copy(const FE_GLYPH_T *, const uint8_t *, uint32_t, void *) { return true; }

// The entry's record with the buffer left on the entry's own bitmap.
bool point_at_entry(const FE_GLYPH_T *g, const uint8_t *bitmap, uint32_t, void *tag) {
    auto *dst = static_cast<FE_GLYPH_T *>(tag);
    const uint32_t flags = dst->ui4_load_flags;
    *dst = *g;
    dst->pui1_buffer = const_cast<uint8_t *>(bitmap);
    dst->ui4_load_flags = flags;
    dst->b_cached = 1;
    return true;
}

FE_CACHE_KEY_T make_key(const FE_FNT_OBJ_T *obj, uint8_t slot, uint32_t gidx, uint32_t flags) {
    FE_CACHE_KEY_T k{};
    k.pt_rsc = obj->pt_rsc;
    k.ui4_size = obj->ui4_size;
    k.ui4_gidx = gidx;
    k.ui4_style = obj->ui4_style;
    k.ui2_outline = obj->ui2_outline;
    k.ui2_uniform = obj->ui2_uniform;
    k.ui2_blurred = (obj->ui4_style & FE_STYLE_BLURRED) ? obj->ui2_blurred : 0;
    k.ui4_load_flags = flags;
    k.ui1_custom = obj->ui4_size == FE_FNT_SIZE_CUSTOM ? obj->ui1_custom : 0;
    k.ui1_face = slot;
    return k;
}

bool private_space(uint32_t code) { return code >= 0xEA00 && code <= 0xEAF0; }

// Preloads one character: 0, -12, -13 or -19 (font lock held, face prepared).
int32_t preload_locked(FE_FNT_OBJ_T *obj, uint32_t code, uint32_t flags) {
    uint8_t slot = 0;
    const uint32_t gidx = glyph_lookup(obj, code, &slot);
    if (gidx == 0 && code != 0) return obj->pt_rsc->b_unrec ? FER_NO_GLYPH : FER_LOCK_FAIL;
    const FE_CACHE_KEY_T key = make_key(obj, slot, gidx, flags);
    if (fe_cache_find(&key, no_copy, nullptr)) return FER_OK;
    RenderOut out{};
    if (synth_render(obj, slot, gidx, flags, &out) != FER_OK) return FER_LOCK_FAIL;
    const FE_CACHE_GLYPH_T cg{out.t_glyph, out.pui1_bitmap, out.ui4_bytes};
    const int32_t r = fe_cache_insert(&key, &cg, false);
    return r == FER_CACHE_FULL ? r : FER_OK;
}

}  // namespace

int32_t load_glyph_locked(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, FE_GLYPH_T *pt_glyph) {
    uint8_t slot = 0;
    const uint32_t gidx = glyph_lookup(pt_obj, ui4_code, &slot);
    if (gidx == 0 && ui4_code != 0) {
        if (pt_obj->pt_rsc->b_unrec) return FER_NO_GLYPH;
        zero_glyph(pt_glyph);
        return FER_OK;
    }
    const FE_CACHE_KEY_T key = make_key(pt_obj, slot, gidx, pt_glyph->ui4_load_flags);
    HitCopy hit{pt_glyph, false};
    if (fe_cache_find(&key, copy_hit, &hit)) {
        if (hit.b_copied) return FER_OK;
        zero_glyph(pt_glyph);
        return FER_NO_MEMORY;
    }
    RenderOut out{};
    if (synth_render(pt_obj, slot, gidx, pt_glyph->ui4_load_flags, &out) != FER_OK) {
        zero_glyph(pt_glyph);
        return FER_OK;
    }
    if (!hand_out(&out.t_glyph, out.pui1_bitmap, out.ui4_bytes, pt_glyph, 0)) {
        zero_glyph(pt_glyph);
        return FER_NO_MEMORY;
    }
    const FE_CACHE_GLYPH_T cg{out.t_glyph, out.pui1_bitmap, out.ui4_bytes};
    (void)fe_cache_insert(&key, &cg, true);  // a glyph that does not fit is delivered uncached
    return FER_OK;
}

int32_t measure_glyph_locked(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, FE_GLYPH_T *pt_glyph) {
    uint8_t slot = 0;
    pt_glyph->ui4_load_flags = 0;
    const uint32_t gidx = glyph_lookup(pt_obj, ui4_code, &slot);
    if (gidx == 0 && ui4_code != 0) {
        zero_glyph(pt_glyph);
        return pt_obj->pt_rsc->b_unrec ? FER_NO_GLYPH : FER_OK;
    }
    const FE_CACHE_KEY_T key = make_key(pt_obj, slot, gidx, 0);
    if (fe_cache_find(&key, copy_record, pt_glyph)) return FER_OK;
    RenderOut out{};
    if (synth_render(pt_obj, slot, gidx, 0, &out) != FER_OK) {
        zero_glyph(pt_glyph);
        return FER_OK;
    }
    *pt_glyph = out.t_glyph;
    const FE_CACHE_GLYPH_T cg{out.t_glyph, out.pui1_bitmap, out.ui4_bytes};
    (void)fe_cache_insert(&key, &cg, true);  // a glyph that does not fit is measured uncached
    return FER_OK;
}

bool load_char_cached_in_place(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, FE_GLYPH_T *pt_glyph) {
    if (private_space(ui4_code)) ui4_code = 0x20;
    const uint8_t slot = face_slot(pt_obj->pt_rsc->ui1_cur_face);
    FE_FNT_FACE_T &f = pt_obj->pt_rsc->at_face[slot];
    if (f.pt_face == nullptr) return false;
    // As glyph_lookup answers for a code the current face maps.
    const uint32_t gidx = face_gidx(&f, ui4_code);
    if (gidx == 0 && ui4_code != 0) return false;
    const FE_CACHE_KEY_T key = make_key(pt_obj, slot, gidx, pt_glyph->ui4_load_flags);
    return fe_cache_find(&key, point_at_entry, pt_glyph);
}

int32_t load_char_locked(FE_FNT_OBJ_T *pt_obj, int32_t i4_open, uint32_t ui4_code, FE_GLYPH_T *pt_glyph) {
    int32_t r = i4_open;
    if (r == FER_OK) r = face_prepare(pt_obj, face_slot(pt_obj->pt_rsc->ui1_cur_face));
    if (r != FER_OK) {
        zero_glyph(pt_glyph);
        return r;
    }
    return load_char_prepared(pt_obj, ui4_code, pt_glyph);
}

int32_t load_char_prepared(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, FE_GLYPH_T *pt_glyph) {
    if (private_space(ui4_code)) ui4_code = 0x20;
    int32_t r = load_glyph_locked(pt_obj, ui4_code, pt_glyph);
    if (r == FER_NO_GLYPH) {
        const uint32_t unrec = pt_obj->b_unrec ? pt_obj->ui4_unrec : pt_obj->pt_rsc->ui4_unrec;
        r = load_glyph_locked(pt_obj, unrec & 0xFFFF, pt_glyph);
    }
    if (r != FER_OK) zero_glyph(pt_glyph);
    return r;
}

}  // namespace tvmw::fe

using namespace tvmw::fe;

int32_t x_fe_load_char(HANDLE_T h_fnt, uint32_t ui4_code, FE_GLYPH_T *pt_glyph) {
    if (pt_glyph == nullptr) return FER_INV_ARG;
    LockedObj lo(h_fnt);
    return load_char_locked(lo.obj, lo.r, ui4_code, pt_glyph);
}

int32_t x_fe_preload_char(HANDLE_T h_fnt, uint32_t ui4_load_flags, const UTF16_T *w2s_str, uint32_t ui4_count,
                          uint32_t *pui4_done) {
    if (w2s_str == nullptr || pui4_done == nullptr || ui4_count == 0) return FER_INV_ARG;
    *pui4_done = 0;
    LockedObj lo(h_fnt);
    if (lo.r != FER_OK) return lo.r;
    uint32_t n = 0;
    while (n < ui4_count && w2s_str[n] != 0) ++n;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t r = face_prepare(lo.obj, face_slot(lo.obj->pt_rsc->ui1_cur_face));
        if (r == FER_OK) r = preload_locked(lo.obj, w2s_str[i], ui4_load_flags);
        if (r != FER_OK) {
            *pui4_done = i + 1;
            return r;
        }
    }
    *pui4_done = n;
    return FER_OK;
}
