// Letter forms and ligatures of the Arabic shaper (generated tables).
#ifndef TVMW_WGL_WGL_BIDI_TABLES_H
#define TVMW_WGL_WGL_BIDI_TABLES_H

#include <cstddef>
#include <cstdint>

#include "x_wgl_bidi.h"

namespace tvmw::bidi {

// {letter, final, medial, initial}; 0 = no such form. Sorted by letter.
struct ArabForm {
    uint16_t ui2_letter;
    uint16_t ui2_final;
    uint16_t ui2_medial;
    uint16_t ui2_initial;
};

// {ligature, first letter, second letter}; sorted by first, then second.
struct ArabLigature {
    uint16_t ui2_ligature;
    uint16_t ui2_first;
    uint16_t ui2_second;
};

extern const ArabForm kForms[74];
extern const ArabLigature kLigIsolated[23];
extern const ArabLigature kLigFinal[24];
extern const ArabLigature kLigInitial[18];

}  // namespace tvmw::bidi

#endif
