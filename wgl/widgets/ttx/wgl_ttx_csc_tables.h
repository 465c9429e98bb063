// The teletext character-set tables (constant, shared by every converter).
#ifndef TVMW_WGL_WIDGETS_TTX_WGL_TTX_CSC_TABLES_H
#define TVMW_WGL_WIDGETS_TTX_WGL_TTX_CSC_TABLES_H

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"

// By 7-bit designation: G0 sets (variants 0 and 1, variant 2), sets with
// diacritics (16 blocks of 96; variants 0 and 2), G2 sets (variants 0, 2).
extern const WGL_TTX_CHS_T *const g_ttx_csc_g0_v0;
extern const WGL_TTX_CHS_T *const g_ttx_csc_g0_v2;
extern const WGL_TTX_CHS_T *const g_ttx_csc_diac_v0;
extern const WGL_TTX_CHS_T *const g_ttx_csc_diac_v2;
extern const WGL_TTX_CHS_T *const g_ttx_csc_g2_v0;
extern const WGL_TTX_CHS_T *const g_ttx_csc_g2_v2;
extern const uint16_t *const g_ttx_csc_mosaic_sep;
extern const uint16_t *const g_ttx_csc_mosaic_cont;
extern const uint16_t *const g_ttx_csc_mosaic_smooth;

#ifdef __cplusplus
// The conversion of one cell (wgl_ttx_csc_get_utf16), inline for the row
// parse.
constexpr uint16_t kTtxSpace = 0x0020;

// The code must be at least 0x20, or the index wraps below zero; the callers test this first. A
// missing set or a zero entry gives a space.
inline uint16_t ttx_csc_entry(const uint16_t *set, uint32_t code) {
    if (set == nullptr) return kTtxSpace;
    const uint16_t u = set[code - 0x20];
    return u != 0 ? u : kTtxSpace;
}

// The table of variant 0 or 2 (tables of the other variants give spaces).
inline const WGL_TTX_CHS_T *ttx_csc_by_variant(const WGL_TTX_CHS_T *const pair[2], uint32_t variant) {
    return variant == 0 ? pair[0] : variant == 2 ? pair[1] : nullptr;
}

inline uint16_t ttx_csc_convert(const WGL_TTX_CSC_T *c, const WGL_TTX_CELL_T *cell) {
    const uint32_t w = cell->ui4_char;
    // Word 0x00410000 has kind 0, variant 0, designation 0 and code 0x41, so it reads entry 0x21
    // of the first G0 set.
    const uint32_t kind = w & 3, variant = (w >> 2) & 3, desig = (w >> 4) & 0x7F;
    const uint32_t code = (w >> 16) & 0x7F;
    const bool printable = code >= 0x20;
    switch (kind) {
    case 2: {
        if (!printable) return kTtxSpace;
        // Even variants take the smooth mosaics, which also cover codes 0x40 to 0x5F; the odd ones
        // have none there.
        if (!(variant & 1)) return ttx_csc_entry(c->pui2_mosaic_smooth, code);
        if (code >= 0x40 && code <= 0x5F) return kTtxSpace;
        // Either the word or the cell's extension bits can ask for separated mosaics.
        const bool separated = (w & (1u << 26)) || (cell->ui4_ext & 0x10);
        return ttx_csc_entry(separated ? c->pui2_mosaic_sep : c->pui2_mosaic_cont, code);
    }
    case 3: return kTtxSpace;
    case 1: {
        const WGL_TTX_CHS_T *t = ttx_csc_by_variant(c->apt_g2, variant);
        return printable && t != nullptr ? ttx_csc_entry(t[desig], code) : kTtxSpace;
    }
    default: break;
    }
    if (w & (1u << 11)) {
        const uint32_t diac = (w >> 12) & 0xF;
        const WGL_TTX_CHS_T *t = ttx_csc_by_variant(c->apt_g0_diac, variant);
        if (t == nullptr) return kTtxSpace;
        // Has to come before the printable test, which would turn code 0x1F into a space.
        if (code == 0x1F && diac == 0) return 0x0040;
        if (!printable || t[desig] == nullptr) return kTtxSpace;
        const uint16_t *blocks = t[desig];
        // Each mark has a block of 96 entries: mark 2 with code 0x41 reads entry 2 * 96 + 0x21 =
        // 225. A zero there falls back to the same character in block 0.
        const uint16_t u = blocks[diac * 96 + code - 0x20];
        return u != 0 ? u : ttx_csc_entry(blocks, code);
    }
    // Variant 3 is ruled out before the array is indexed, as the converter is filled for variants
    // 0 to 2.
    if (variant == 3 || !printable || c->apt_g0[variant] == nullptr) return kTtxSpace;
    return ttx_csc_entry(c->apt_g0[variant][desig], code);
}

#endif

#endif
