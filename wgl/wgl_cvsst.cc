// Canvas colour status: how contents and borders compare, convert and test
// colours for the canvas they paint on. One table says, per colour mode,
// whether colours are palette indices and whether alpha can make them
// transparent.
#include <cstring>

#include "x_gl.h"
#include "x_wgl.h"

namespace {

// The colour functions here all work from a WGL_CANVAS_STATUS_T: the update and copy calls fill in
// its colour mode, transparent colour and palette handle, and the rest turn that mode into a
// ModeKind through kind_of and branch on it. A status must therefore be filled before colours are
// tested or converted against it. In palette modes the answers rest on the index and on palette
// lookups; in direct modes they rest on the colour's own channels. No state outlives a call except
// in the status.
struct ModeKind {
    bool b_palette;  // the fourth byte is a palette index
    bool b_alpha;    // a direct colour with alpha 0 is transparent
};

// By colour mode: {b_palette, b_alpha}.
constexpr ModeKind kModes[] = {
    {true, false},   // 0 YUV CLUT2
    {true, false},   // 1 YUV CLUT4
    {true, false},   // 2 YUV CLUT8
    {false, false},  // 3 UYVY
    {false, false},  // 4 YUY2
    {false, true},   // 5 AYUV8888
    {true, false},   // 6 ARGB CLUT2
    {true, false},   // 7 ARGB CLUT4
    {true, false},   // 8 ARGB CLUT8
    {false, false},  // 9 RGB565
    {false, true},   // 10 ARGB1555
    {false, true},   // 11 ARGB4444
    {false, true},   // 12 ARGB8888
};

ModeKind kind_of(const WGL_CANVAS_STATUS_T *st) {
    if (st->e_clr_mode < sizeof(kModes) / sizeof(kModes[0])) return kModes[st->e_clr_mode];
    // A mode beyond the table is treated as a direct colour with alpha: mode 13 fails the bound of
    // 13 entries, so its colours are copied unchanged and alpha 0 reads as transparent.
    return ModeKind{/*b_palette=*/false, /*b_alpha=*/true};
}

}  // namespace

extern "C" {

TVMW_API void wgl_cvsst_update(WGL_CANVAS_STATUS_T *pt_st, const WGL_CANVAS_INFO_T *pt_info, HANDLE_T h_palette) {
    if (pt_st == nullptr || pt_info == nullptr) return;
    pt_st->e_clr_mode = pt_info->e_clr_mode;
    pt_st->t_clr_transp = pt_info->t_clr_transp;
    pt_st->h_palette = h_palette;
}

TVMW_API void wgl_cvsst_copy(WGL_CANVAS_STATUS_T *pt_dst, const WGL_CANVAS_STATUS_T *pt_src) {
    if (pt_dst != nullptr && pt_src != nullptr) *pt_dst = *pt_src;
}

// Each mask bit selects one field to overwrite, and a field whose bit is clear keeps its value.
// The colour mode is never touched here.
TVMW_API void wgl_cvsst_update_clr_cfg(WGL_CANVAS_STATUS_T *pt_st, const WGL_CANVAS_CLR_CFG_T *pt_cfg) {
    if (pt_st == nullptr || pt_cfg == nullptr) return;
    if ((pt_cfg->ui4_mask & WGL_CANVAS_CLR_CFG_COLOR) != 0) pt_st->t_clr_transp = pt_cfg->t_clr;
    if ((pt_cfg->ui4_mask & WGL_CANVAS_CLR_CFG_PALETTE) != 0) pt_st->h_palette = pt_cfg->h_palette;
}

TVMW_API int32_t wgl_update_cvvst(const WGL_CANVAS_CLR_CFG_T *pt_cfg, WGL_CANVAS_STATUS_T *pt_st) {
    if (pt_cfg == nullptr || pt_st == nullptr) return WGLR_INV_ARG;
    wgl_cvsst_update_clr_cfg(pt_st, pt_cfg);
    return WGLR_OK;
}

TVMW_API BOOL_T wgl_cvsst_compare_color(const WGL_CANVAS_STATUS_T *pt_st, const GL_COLOR_T *pt_a,
                                        const GL_COLOR_T *pt_b) {
    if (pt_st == nullptr || pt_a == nullptr || pt_b == nullptr) return FALSE;
    // Only the index counts in palette modes, so two colours with equal indices match even when
    // their other bytes differ.
    if (kind_of(pt_st).b_palette) return pt_a->u3.index == pt_b->u3.index ? TRUE : FALSE;
    return (pt_a->a == pt_b->a && pt_a->u1.r == pt_b->u1.r && pt_a->u2.g == pt_b->u2.g && pt_a->u3.b == pt_b->u3.b)
               ? TRUE
               : FALSE;
}

TVMW_API BOOL_T wgl_cvsst_check_color_transparent(const WGL_CANVAS_STATUS_T *pt_st, const GL_COLOR_T *pt_clr) {
    if (pt_st == nullptr || pt_clr == nullptr) return FALSE;
    ModeKind k = kind_of(pt_st);
    if (k.b_palette) {
        // The canvas's own transparent index is settled before the palette is asked, so it holds
        // even if the lookup would fail. Any other index needs an entry with alpha 0, and a failed
        // lookup counts as opaque.
        if (pt_clr->u3.index == pt_st->t_clr_transp.u3.index) return TRUE;
        GL_COLOR_T entry{};
        if (x_gl_palette_get_entries(pt_st->h_palette, pt_clr->u3.index, 1, &entry) != GLR_OK) return FALSE;
        return entry.a == 0 ? TRUE : FALSE;
    }
    // Modes 3, 4 and 9 never report transparent here, whatever the alpha byte holds.
    return (k.b_alpha && pt_clr->a == 0) ? TRUE : FALSE;
}

TVMW_API void wgl_cvsst_get_transparent_color(const WGL_CANVAS_STATUS_T *pt_st, GL_COLOR_T *pt_out) {
    if (pt_st == nullptr || pt_out == nullptr) return;
    *pt_out = kind_of(pt_st).b_palette ? pt_st->t_clr_transp : GL_COLOR_T{};
}

TVMW_API void wgl_cvsst_clear_color(const WGL_CANVAS_STATUS_T *pt_st, GL_COLOR_T *pt_out) {
    wgl_cvsst_get_transparent_color(pt_st, pt_out);
}

TVMW_API int32_t wgl_cvsst_match_color(const WGL_CANVAS_STATUS_T *pt_st, BOOL_T b_option, const GL_COLOR_T *pt_clr,
                                       GL_COLOR_T *pt_out) {
    if (pt_st == nullptr || pt_clr == nullptr || pt_out == nullptr) return WGLR_INV_ARG;
    if (!kind_of(pt_st).b_palette) {
        *pt_out = *pt_clr;
        return WGLR_OK;
    }
    GL_COLOR_T match{};
    uint16_t idx = 0;
    int32_t r = x_gl_palette_match_color(pt_st->h_palette, b_option, pt_clr, &match, &idx);
    // On failure the caller still gets a usable colour, the canvas's transparent one, together
    // with the palette call's own result code.
    if (r != GLR_OK) {
        *pt_out = pt_st->t_clr_transp;
        return r;
    }
    // Only the index is written on success; the other bytes of *pt_out stay as the caller left
    // them.
    pt_out->u3.index = static_cast<uint8_t>(idx);
    return WGLR_OK;
}

TVMW_API int32_t wgl_cvsst_get_direct_color(const WGL_CANVAS_STATUS_T *pt_st, const GL_COLOR_T *pt_clr,
                                            GL_COLOR_T *pt_out) {
    if (pt_st == nullptr || pt_clr == nullptr || pt_out == nullptr) return WGLR_INV_ARG;
    if (!kind_of(pt_st).b_palette) {
        *pt_out = *pt_clr;
        return WGLR_OK;
    }
    int32_t r = x_gl_palette_get_entries(pt_st->h_palette, pt_clr->u3.index, 1, pt_out);
    if (r != GLR_OK) *pt_out = GL_COLOR_T{};
    return r;
}

}  // extern "C"
