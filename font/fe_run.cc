// Glyph calls of one string under one font lock.
#include "font/fe_run.h"

#include "font/fe_cache.h"
#include "font/fe_internal.h"

namespace tvmw::fe {

FontRun::FontRun(HANDLE_T h_fnt) : r_(obj_get_locked(h_fnt, &obj_)), locked_(obj_ != nullptr) {}

FontRun::~FontRun() {
    release_cache();
    if (locked_) fe_fnt_unlock();
}

int32_t FontRun::prepare() {
    if (r_ != FER_OK || prepared_) return r_;
    // A failure is not kept: the next call tries again, as its public
    // counterpart would.
    const int32_t r = face_prepare(obj_, face_slot(obj_->pt_rsc->ui1_cur_face));
    prepared_ = r == FER_OK;
    return r;
}

void FontRun::release_cache() {
    if (!cache_held_) return;
    fe_cache_release();
    cache_held_ = false;
}

int32_t FontRun::advance(uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y) {
    if (const int32_t r = prepare(); r != FER_OK) return advance_prepared(obj_, r, ui4_code, pi4_x, pi4_y);
    return advance_locked(obj_, ui4_code, pi4_x, pi4_y);
}

int32_t FontRun::load_char(uint32_t ui4_code, FE_GLYPH_T *pt_glyph) {
    if (const int32_t r = prepare(); r != FER_OK) return load_char_locked(obj_, r, ui4_code, pt_glyph);
    if (!cache_held_) {
        fe_cache_hold();
        cache_held_ = true;
    }
    if (load_char_cached_in_place(obj_, ui4_code, pt_glyph)) return FER_OK;
    // A render, another face or the unrecognizable character: FreeType and
    // the other locks come first in the lock order, so the cache is let go.
    release_cache();
    return load_char_prepared(obj_, ui4_code, pt_glyph);
}

int32_t FontRun::kerning(uint32_t ui4_left, uint32_t ui4_right, int32_t *pi4_x, int32_t *pi4_y) {
    *pi4_x = 0;
    *pi4_y = 0;
    // Ideographs have no kerning, whatever state the handle is in.
    auto cjk = [](uint32_t c) { return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFA2D); };
    if (cjk(ui4_left) || cjk(ui4_right)) return FER_OK;
    if (const int32_t r = prepare(); r != FER_OK) return r;
    return kerning_locked(obj_, ui4_left, ui4_right, pi4_x, pi4_y);
}

}  // namespace tvmw::fe
