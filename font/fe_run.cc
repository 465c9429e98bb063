// Glyph calls of one string under one font lock.
#include "font/fe_run.h"

#include "font/fe_internal.h"

namespace tvmw::fe {

FontRun::FontRun(HANDLE_T h_fnt) : r_(obj_get_locked(h_fnt, &obj_)), locked_(obj_ != nullptr) {}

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
