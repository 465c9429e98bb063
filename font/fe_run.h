// A string's worth of glyph calls on one font handle, for the renderers: the
// handle is resolved and the font lock taken once for the whole run instead
// of once per call. Each call answers exactly as its public counterpart
// (x_fe_get_glyph_advance, x_fe_load_char) would at that moment.
//
// The handle's face is prepared once for the run (nothing else can change
// it while the font lock is held), and cached glyphs are looked up under one
// hold of the cache lock: a glyph the run hands out from the cache points at
// the cache's own bitmap, so its buffer is valid until the run's next call
// or its end (not, as x_fe_load_char's, until the thread's next load).
//
// While a run is open the calling thread holds the font lock: it must not
// call the public x_fe_* functions until the run is closed.
#ifndef TVMW_FONT_FE_RUN_H
#define TVMW_FONT_FE_RUN_H

#include <cstdint>

#include "x_fe.h"

struct FE_FNT_OBJ_T;

namespace tvmw::fe {

class FontRun {
public:
    explicit FontRun(HANDLE_T h_fnt);
    ~FontRun();
    FontRun(const FontRun &) = delete;
    FontRun &operator=(const FontRun &) = delete;

    // The handle's state when the run was opened: FER_OK or the answer every
    // call of the run gives.
    int32_t result() const { return r_; }
    int32_t advance(uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
    int32_t load_char(uint32_t ui4_code, FE_GLYPH_T *pt_glyph);
    // As x_fe_get_kerning.
    int32_t kerning(uint32_t ui4_left, uint32_t ui4_right, int32_t *pi4_x, int32_t *pi4_y);

private:
    // FER_OK once the face is prepared for the run, else its failure.
    int32_t prepare();
    void release_cache();

    FE_FNT_OBJ_T *obj_ = nullptr;
    int32_t r_;
    bool locked_ = false;
    bool prepared_ = false;
    bool cache_held_ = false;
};

}  // namespace tvmw::fe

#endif  // TVMW_FONT_FE_RUN_H
