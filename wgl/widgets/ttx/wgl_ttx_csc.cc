// Teletext character sets: the converter from a cell's character word to
// the code point drawn with the teletext font, and the host's G0 utility.
#include <cstring>

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"
#include "wgl/widgets/ttx/wgl_ttx_csc_tables.h"

// Binds a converter to the shared constant tables and turns characters into code points.
// Initialising copies pointers alone, so clearing the converter frees nothing. G0 variants 0 and 1
// share one table, while the diacritic and G2 pairs hold variants 0 and 2. The host's G0 utility
// needs no converter and reads the variant 0 table directly.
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
    std::memset(pt_csc, 0, sizeof *pt_csc);
    return WGLR_OK;
}

// Returns 1 on every path; a missing converter or cell gives a space.
int32_t wgl_ttx_csc_get_utf16(const WGL_TTX_CSC_T *pt_csc, const WGL_TTX_CELL_T *pt_cell, uint16_t *pui2_code) {
    if (pui2_code == nullptr) return 1;
    *pui2_code = (pt_csc != nullptr && pt_cell != nullptr) ? ttx_csc_convert(pt_csc, pt_cell) : uint16_t(0x0020);
    return 1;
}

int32_t x_wgl_ttx_util_g0_dft_chs_to_w2s(uint8_t ui1_designation, const uint8_t *pui1_chars, uint32_t ui4_count,
                                         uint16_t *pui2_out) {
    // The designation indexes a table of 128 sets, so bit 7 must be clear.
    if (ui1_designation & 0x80) return WGLR_INV_ARG;
    if (ui4_count != 0 && (pui1_chars == nullptr || pui2_out == nullptr)) return WGLR_INV_ARG;
    const uint16_t *set = g_ttx_csc_g0_v0[ui1_designation];
    for (uint32_t i = 0; i < ui4_count; ++i) {
        const uint8_t ch = pui1_chars[i];
        // Stops at the first character outside 0x20 to 0x7F; those before it have already been
        // written.
        if (ch < 0x20 || ch > 0x7F) return WGLR_INTERNAL;
        pui2_out[i] = set[ch - 0x20];
    }
    return WGLR_OK;
}
