// Teletext character sets: the converter from a cell's character word to
// the code point drawn with the teletext font, and the host's G0 utility.
#include <cstring>

#include "wgl/widgets/teletext/wgl_ttx_cdb.h"
#include "wgl/widgets/teletext/wgl_ttx_csc_tables.h"

// Fills a converter with pointers to the constant set tables, then turns cells into code points
// through them. The low two bits of a cell's word pick the route: G0 with or without diacritics,
// G2, mosaic or a plain space. Variant and designation then pick a set, and the character code
// indexes it from 0x20. The host utility reads the variant 0 table directly and needs no
// converter.
int32_t wgl_ttx_csc_init(WGL_TTX_CSC_T *pt_csc) {
    if (pt_csc == nullptr) return WGLR_INV_ARG;
    pt_csc->apt_g0[0] = g_ttx_csc_g0_v0;
    pt_csc->apt_g0[1] = g_ttx_csc_g0_v0;
    pt_csc->apt_g0[2] = g_ttx_csc_g0_v2;
    pt_csc->apt_g0_diac[0] = g_ttx_csc_diac_v0;
    pt_csc->apt_g0_diac[1] = g_ttx_csc_diac_v2;
    pt_csc->apt_g2[0] = g_ttx_csc_g2_v0;
    pt_csc->apt_g2[1] = g_ttx_csc_g2_v2;
    pt_csc->pui2_mosaic_sep = g_ttx_csc_mosaic_sep;
    pt_csc->pui2_mosaic_cont = g_ttx_csc_mosaic_cont;
    pt_csc->pui2_mosaic_smooth = g_ttx_csc_mosaic_smooth;
    return WGLR_OK;
}

int32_t wgl_ttx_csc_deinit(WGL_TTX_CSC_T *pt_csc) {
    if (pt_csc == nullptr) return WGLR_INV_ARG;
    // The tables are constant and not freed. With the pointers null, convert answers a space for
    // every cell.
    std::memset(pt_csc, 0, sizeof *pt_csc);
    return WGLR_OK;
}

namespace {

constexpr uint16_t kSpace = 0x0020;

// The code must be 0x20 to 0x7F: a lower one would wrap the unsigned index.
uint16_t entry(const uint16_t *set, uint32_t code) {
    if (set == nullptr) return kSpace;
    const uint16_t u = set[code - 0x20];
    return u != 0 ? u : kSpace;
}

// The table of variant 0 or 2 (tables of the other variants give spaces).
const WGL_TTX_CHS_T *by_variant(const WGL_TTX_CHS_T *const pair[2], uint32_t variant) {
    return variant == 0 ? pair[0] : variant == 2 ? pair[1] : nullptr;
}

uint16_t convert(const WGL_TTX_CSC_T *c, const WGL_TTX_CELL_T *cell) {
    const uint32_t w = cell->ui4_char;
    const uint32_t kind = w & 3, variant = (w >> 2) & 3, desig = (w >> 4) & 0x7F;
    // For example, 0x00410000 gives kind 0, variant 0, designation 0 and code 0x41, so G0 entry
    // 0x21.
    const uint32_t code = (w >> 16) & 0x7F;
    const bool printable = code >= 0x20;
    switch (kind) {
    case 2: {
        if (!printable) return kSpace;
        if (!(variant & 1)) return entry(c->pui2_mosaic_smooth, code);
        if (code >= 0x40 && code <= 0x5F) return kSpace;
        const bool separated = (w & (1u << 26)) || (cell->ui4_ext & 0x10);
        return entry(separated ? c->pui2_mosaic_sep : c->pui2_mosaic_cont, code);
    }
    case 3: return kSpace;
    case 1: {
        const WGL_TTX_CHS_T *t = by_variant(c->apt_g2, variant);
        return printable && t != nullptr ? entry(t[desig], code) : kSpace;
    }
    default: break;
    }
    if (w & (1u << 11)) {
        const uint32_t diac = (w >> 12) & 0xF;
        const WGL_TTX_CHS_T *t = by_variant(c->apt_g0_diac, variant);
        if (t == nullptr) return kSpace;
        // Tested before the printable check, which would turn code 0x1F into a space.
        if (code == 0x1F && diac == 0) return 0x0040;
        if (!printable || t[desig] == nullptr) return kSpace;
        const uint16_t *blocks = t[desig];
        // Diacritic 2 with code 0x41 reads 2 * 96 + 0x21 = 225. A zero there falls back to block
        // 0, the same code without the diacritic.
        const uint16_t u = blocks[diac * 96 + code - 0x20];
        return u != 0 ? u : entry(blocks, code);
    }
    // Variant 3 is refused before indexing, since init fills only slots 0 to 2.
    if (variant == 3 || !printable || c->apt_g0[variant] == nullptr) return kSpace;
    return entry(c->apt_g0[variant][desig], code);
}

}  // namespace

int32_t wgl_ttx_csc_get_utf16(const WGL_TTX_CSC_T *pt_csc, const WGL_TTX_CELL_T *pt_cell, uint16_t *pui2_code) {
    if (pui2_code == nullptr) return 1;
    *pui2_code = (pt_csc != nullptr && pt_cell != nullptr) ? convert(pt_csc, pt_cell) : kSpace;
    return 1;
}

int32_t x_wgl_ttx_util_g0_dft_chs_to_w2s(uint8_t ui1_designation, const uint8_t *pui1_chars, uint32_t ui4_count,
                                         uint16_t *pui2_out) {
    if (ui1_designation & 0x80) return WGLR_INV_ARG;
    if (ui4_count != 0 && (pui1_chars == nullptr || pui2_out == nullptr)) return WGLR_INV_ARG;
    const uint16_t *set = g_ttx_csc_g0_v0[ui1_designation];
    for (uint32_t i = 0; i < ui4_count; ++i) {
        const uint8_t ch = pui1_chars[i];
        // Characters before the bad one are already written to the output.
        if (ch < 0x20 || ch > 0x7F) return WGLR_INTERNAL;
        pui2_out[i] = set[ch - 0x20];
    }
    return WGLR_OK;
}
