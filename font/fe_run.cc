// Glyph calls of one string under one font lock.
#include "font/fe_run.h"

#include "font/fe_internal.h"

namespace tvmw::fe {

FontRun::FontRun(HANDLE_T h_fnt) : r_(obj_get(h_fnt, &obj_)) {
    if (obj_ == nullptr) return;
    fe_fnt_lock();
    locked_ = true;
    // A resource removed while the lock was awaited answers as the single calls do.
    if (obj_->pt_rsc->b_dead) r_ = FER_NO_FONT;
}

FontRun::~FontRun() {
    if (locked_) fe_fnt_unlock();
}

int32_t FontRun::advance(uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y) {
    return advance_prepared(obj_, r_, ui4_code, pi4_x, pi4_y);
}

int32_t FontRun::load_char(uint32_t ui4_code, FE_GLYPH_T *pt_glyph) {
    return load_char_locked(obj_, r_, ui4_code, pt_glyph);
}

}  // namespace tvmw::fe
