// Teletext colours: CLUT conversion, brightness, the two colour caches (or
// the reserved palette range), the mix mode and the effective full-screen
// and full-row colours.
#include <algorithm>
#include <cstring>

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"
#include "wgl/widgets/ttx/wgl_ttx_cdb_internal.h"

namespace {

// Limits a channel to 0..255. The conversion in wgl_ttx_rgb_adjust_brightness can leave that
// range: black at 50 percent gives -10 there, which becomes 0.
uint8_t clamp8(int32_t v) { return v < 0 ? 0 : (v > 254 ? 255 : static_cast<uint8_t>(v)); }

// True for the palette mode with a single range of 32 entries, where plain and mixed colours
// cannot exist side by side.
bool palette_32(const WGL_TTX_CDB_T *c) {
    return (c->ui4_mode & WGL_TTX_CDB_MODE_PALETTE) && !(c->ui4_mode & WGL_TTX_CDB_MODE_PALETTE_64);
}

// With both low mode bits clear the alpha counts as 255, so the colours converted with it equal
// the opaque ones.
uint8_t mix_alpha(const WGL_TTX_CDB_T *c) { return (c->t_mix.ui4_mode & 3) != 0 ? c->t_mix.ui1_alpha : 255; }

GL_COLOR_T transparent(const WGL_TTX_CDB_T *c) {
    GL_COLOR_T t{};
    wgl_cvsst_get_transparent_color(c->pt_cvsst, &t);
    return t;
}

// Both sides must be direct colours, because u3 holds the palette index in an indexed one. Alpha
// has to match too.
bool same_argb(const GL_COLOR_T &a, const GL_COLOR_T &b) {
    return a.a == b.a && a.u1.r == b.u1.r && a.u2.g == b.u2.g && a.u3.b == b.u3.b;
}

}  // namespace

// Alpha passes through unchanged, and so does the whole colour for 0 or for 100 and above. The
// work is done on a copy, so pt_in and pt_out may be the same object.
void wgl_ttx_rgb_adjust_brightness(const GL_COLOR_T *pt_in, uint8_t ui1_percent, GL_COLOR_T *pt_out) {
    if (pt_in == nullptr || pt_out == nullptr) return;
    GL_COLOR_T c = *pt_in;
    if (ui1_percent >= 1 && ui1_percent <= 99) {
        // Through Y'CbCr (BT.601, studio range): scale the luma, keep the chroma.
        const int32_t r = c.u1.r, g = c.u2.g, b = c.u3.b;
        const int32_t y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
        // The chroma stays centred on zero, without the usual offset of 128. For a grey the
        // weights cancel (112 - 74 - 38 = 0), so the result remains grey.
        const int32_t cb = 112 * b - 74 * g - 38 * r + 128;
        const int32_t cr = 112 * r - 94 * g - 18 * b;
        // 4768 is 298 * 16 and takes the luma offset out again after the scaling. White at 50
        // percent: y = 235 scales to 117, k = 30098, and each channel becomes 117.
        const int32_t k = (ui1_percent * y / 100) * 298 - 4768;
        c.u3.b = clamp8((k + 516 * (cb >> 8) + (cb >> 9)) >> 8);
        c.u2.g = clamp8((k - 208 * (cr >> 8) - 100 * (cb >> 8)) >> 8);
        c.u1.r = clamp8((k + 408 * (cr >> 8) + (cr >> 9)) >> 8);
    }
    *pt_out = c;
}

// Each entry holds 4 bits per channel as 0x0RGB, moved to the upper half of the byte: 0x0F80 gives
// red 240, green 128, blue 0 before the brightness step. At most 32 entries are written, whatever
// the count.
void wgl_ttx_cdb_tool_convert_ttx_clut_to_argb_clut(const uint16_t *pui2_clut, uint8_t ui1_alpha, uint8_t ui1_percent,
                                                    uint8_t ui1_count, GL_COLOR_T *pt_out) {
    if (pui2_clut == nullptr || pt_out == nullptr) return;
    const uint8_t n = std::min<uint8_t>(ui1_count, 32);
    for (uint8_t i = 0; i < n; ++i) {
        const uint16_t v = pui2_clut[i];
        GL_COLOR_T c{};
        c.a = ui1_alpha;
        c.u1.r = static_cast<uint8_t>(((v >> 8) & 0xF) << 4);
        c.u2.g = static_cast<uint8_t>(((v >> 4) & 0xF) << 4);
        c.u3.b = static_cast<uint8_t>((v & 0xF) << 4);
        wgl_ttx_rgb_adjust_brightness(&c, ui1_percent, &pt_out[i]);
    }
}

// Must run after a change of page, add-on, brightness or mix mode, and before
// wgl_ttx_cdb_update_eff_colors, which looks its colours up in the results.
int32_t wgl_ttx_cdb_cache_update_cluts(WGL_TTX_CDB_T *pt_cdb) {
    WGL_TTX_CDB_T *c = pt_cdb;
    // The CLUT source is built per call: the widgets of the process update
    // their caches from different threads.
    uint16_t src[32];
    std::memcpy(src, t_g_ttx_cluts_dft_const, sizeof src);
    // A page replaces just entries 16..31, and its table is indexed from 0, so it must span all
    // 32. The add-on's table counts only while there is no page, and then replaces all 32.
    if (c->ui4_page_ref != 0) {
        if ((c->t_page.ui4_flags & WGL_TTX_PAGE_FLAG_CLUT) && c->t_page.pui2_clut != nullptr)
            std::memcpy(src + 16, c->t_page.pui2_clut + 16, 16 * sizeof(uint16_t));
    } else if (c->ui4_addon_ref != 0 && (c->t_addon.ui4_flags & WGL_TTX_ADDON_FLAG_CLUT) &&
               c->t_addon.pui2_clut != nullptr) {
        std::memcpy(src, c->t_addon.pui2_clut, sizeof src);
    }
    const uint8_t a = mix_alpha(c);
    // Scales a source alpha by the mix alpha: with 128, an input of 100 gives 50 and 255 gives
    // 128. The table is filled even if the mode bits are clear.
    for (int i = 0; i < 256; ++i) c->aui1_alpha_scale[i] = static_cast<uint8_t>(c->t_mix.ui1_alpha * i / 255);
    if (!(c->ui4_mode & WGL_TTX_CDB_MODE_PALETTE)) {
        wgl_ttx_cdb_tool_convert_ttx_clut_to_argb_clut(src, 255, c->ui1_brightness, 32, c->at_cache_a);
        wgl_ttx_cdb_tool_convert_ttx_clut_to_argb_clut(src, a, c->ui1_brightness, 32, c->at_cache_b);
        return WGLR_OK;
    }
    const HANDLE_T h_pal = c->pt_cvsst != nullptr ? c->pt_cvsst->h_palette : NULL_HANDLE;
    GL_COLOR_T conv[32];
    // Two ranges of 32: opaque entries first, mixed ones 32 above. At alpha 255 the upper range
    // keeps its old content; wgl_ttx_cdb_set_mix_mode clears both mix bits for that alpha, so
    // lookups then use the lower range.
    if (c->ui4_mode & WGL_TTX_CDB_MODE_PALETTE_64) {
        wgl_ttx_cdb_tool_convert_ttx_clut_to_argb_clut(src, 255, c->ui1_brightness, 32, conv);
        int32_t ret = x_gl_palette_set_entries(h_pal, c->ui1_pal_first, 32, conv);
        if (ret != 0) return ret;
        std::memcpy(c->at_pal_work, conv, sizeof conv);
        if (a != 255) {
            GL_COLOR_T mixed[32];
            wgl_ttx_cdb_tool_convert_ttx_clut_to_argb_clut(src, a, c->ui1_brightness, 32, mixed);
            ret = x_gl_palette_set_entries(h_pal, static_cast<uint16_t>(c->ui1_pal_first + 32), 32, mixed);
            if (ret != 0) return ret;
        }
        return WGLR_OK;
    }
    // The single range carries the mix alpha itself, for foreground and background alike. The
    // working copy is updated only after a successful write, so a failure leaves the last written
    // colours in it.
    wgl_ttx_cdb_tool_convert_ttx_clut_to_argb_clut(src, a, c->ui1_brightness, 32, conv);
    int32_t ret = x_gl_palette_set_entries(h_pal, c->ui1_pal_first, 32, conv);
    if (ret != 0) return ret;
    std::memcpy(c->at_pal_work, conv, sizeof conv);
    return WGLR_OK;
}

const GL_COLOR_T *ttx_cdb_color_cache(const WGL_TTX_CDB_T *c, bool b_fg) {
    const uint32_t bit = b_fg ? WGL_TTX_MIX_FG : WGL_TTX_MIX_BG;
    // In the single-range palette mode the alpha is already in the entries, so the plain cache
    // serves both uses.
    const bool mixed = (c->t_mix.ui4_mode & bit) != 0 && !palette_32(c);
    return mixed ? c->at_cache_b : c->at_cache_a;
}

// The index wraps at 32, so 40 reads entry 8.
void wgl_ttx_cdb_index_color(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_index, BOOL_T b_fg, GL_COLOR_T *pt_out) {
    *pt_out = ttx_cdb_color_cache(pt_cdb, b_fg != 0)[ui1_index & 31];
}

int32_t wgl_ttx_cdb_set_mix_mode(WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_MIX_MODE_T *pt_mix) {
    if (pt_mix == nullptr) return WGLR_INV_ARG;
    pt_cdb->t_mix = *pt_mix;
    // Full alpha mixes nothing, so the bits are dropped and lookups stay on the plain cache.
    if (pt_cdb->t_mix.ui1_alpha == 255) pt_cdb->t_mix.ui4_mode &= ~(WGL_TTX_MIX_FG | WGL_TTX_MIX_BG);
    // Without its bit, a default colour keeps its earlier value.
    if (pt_mix->ui4_mode & WGL_TTX_MIX_SCREEN) pt_cdb->t_dft_screen = pt_mix->t_screen;
    if (pt_mix->ui4_mode & WGL_TTX_MIX_ROW) pt_cdb->t_dft_row = pt_mix->t_row;
    // The caches come first because the effective colours are read from them. These are refreshed
    // even if the palette write failed, and that error is still returned.
    int32_t ret = wgl_ttx_cdb_cache_update_cluts(pt_cdb);
    wgl_ttx_cdb_update_eff_colors(pt_cdb);
    return ret;
}

BOOL_T wgl_ttx_cdb_check_palette_mode(const WGL_TTX_CDB_T *pt_cdb, BOOL_T *pb_64, uint8_t *pui1_first) {
    const bool pal = (pt_cdb->ui4_mode & WGL_TTX_CDB_MODE_PALETTE) != 0;
    // Both outputs are optional. The 64-entry bit counts only together with the palette bit.
    if (pb_64 != nullptr) *pb_64 = pal && (pt_cdb->ui4_mode & WGL_TTX_CDB_MODE_PALETTE_64) != 0;
    if (pui1_first != nullptr) *pui1_first = pal ? pt_cdb->ui1_pal_first : 0;
    return pal;
}

void wgl_ttx_cdb_set_dft_full_screen_color(WGL_TTX_CDB_T *pt_cdb, const GL_COLOR_T *pt_clr) {
    // A null colour keeps the current default but still refreshes the effective colours.
    if (pt_clr != nullptr) pt_cdb->t_dft_screen = *pt_clr;
    wgl_ttx_cdb_update_eff_colors(pt_cdb);
}

void wgl_ttx_cdb_set_dft_full_row_color(WGL_TTX_CDB_T *pt_cdb, const GL_COLOR_T *pt_clr) {
    if (pt_clr != nullptr) pt_cdb->t_dft_row = *pt_clr;
    wgl_ttx_cdb_update_eff_colors(pt_cdb);
}

// Points into the database, so the value seen through it changes with the next update.
const GL_COLOR_T *wgl_ttx_cdb_get_eff_full_screen_color(const WGL_TTX_CDB_T *pt_cdb) { return &pt_cdb->t_eff_screen; }
const GL_COLOR_T *wgl_ttx_cdb_get_eff_full_row_color(const WGL_TTX_CDB_T *pt_cdb) { return &pt_cdb->t_eff_row; }

namespace {

// A default colour in palette mode that lies outside the teletext range:
// the first teletext entry of the same direct colour, else entry 0.
GL_COLOR_T palette_default(const WGL_TTX_CDB_T *c, const GL_COLOR_T &dft) {
    if (!(c->ui4_mode & WGL_TTX_CDB_MODE_PALETTE)) return dft;
    const uint8_t idx = dft.u3.index;
    if (idx >= c->ui1_pal_first && idx <= c->ui1_pal_last) return dft;
    GL_COLOR_T direct{};
    // The search uses the copy of the colours last written. If entries 7 and 23 are equal, 7 is
    // chosen; a failed conversion falls through to entry 0.
    if (wgl_cvsst_get_direct_color(c->pt_cvsst, &dft, &direct) == WGLR_OK)
        for (uint8_t i = 0; i < 32; ++i)
            if (same_argb(c->at_pal_work[i], direct)) {
                GL_COLOR_T out{};
                wgl_ttx_cdb_index_color(c, i, 0, &out);
                return out;
            }
    GL_COLOR_T out{};
    wgl_ttx_cdb_index_color(c, 0, 0, &out);
    return out;
}

// A page's colour byte: 32 and above count as 0, 8 is transparent.
GL_COLOR_T page_index_color(const WGL_TTX_CDB_T *c, uint8_t idx) {
    // This differs from the wrap in wgl_ttx_cdb_index_color: 40 becomes 0 here, not 8.
    if (idx >= 32) idx = 0;
    if (idx == 8) return transparent(c);
    GL_COLOR_T out{};
    wgl_ttx_cdb_index_color(c, idx, 0, &out);
    return out;
}

}  // namespace

void wgl_ttx_cdb_update_eff_colors(WGL_TTX_CDB_T *pt_cdb) {
    WGL_TTX_CDB_T *c = pt_cdb;
    GL_COLOR_T entry0{};
    wgl_ttx_cdb_index_color(c, 0, 0, &entry0);
    // With this mode bit set, entry 0 replaces both configured defaults; colours given by the page
    // still apply.
    const bool clut0 = (c->ui4_mode & WGL_TTX_CDB_MODE_NO_PAGE_CLUT) != 0;
    const GL_COLOR_T dft_screen = clut0 ? entry0 : palette_default(c, c->t_dft_screen);
    const GL_COLOR_T dft_row = clut0 ? entry0 : palette_default(c, c->t_dft_row);
    if (c->ui4_page_ref == 0) {
        c->t_eff_screen = dft_screen;
        c->t_eff_row = dft_row;
        return;
    }
    const WGL_TTX_PAGE_INFO_T &p = c->t_page;
    const bool row_given = (p.ui4_flags & WGL_TTX_PAGE_FLAG_ROW_COLOR) != 0;
    // In these presentations the screen is transparent even if the page names a screen colour,
    // while a row colour it names is kept.
    if (p.ui4_presentation >= 1 && p.ui4_presentation <= 3) {
        c->t_eff_screen = transparent(c);
        c->t_eff_row = row_given ? page_index_color(c, p.ui1_row_color) : transparent(c);
        return;
    }
    c->t_eff_screen =
        (p.ui4_flags & WGL_TTX_PAGE_FLAG_SCREEN_COLOR) ? page_index_color(c, p.ui1_screen_color) : dft_screen;
    c->t_eff_row = row_given ? page_index_color(c, p.ui1_row_color) : dft_row;
}

// Index 8 yields its cache entry here, not transparency; wgl_ttx_cdb_tool_get_trans_row_color
// reports that case separately.
void wgl_ttx_cdb_tool_get_full_row_color(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_ROW_T *pt_row, GL_COLOR_T *pt_out) {
    if (pt_row != nullptr && (pt_row->ui1_flags & WGL_TTX_ROW_FLAG_ROW_COLOR))
        wgl_ttx_cdb_index_color(pt_cdb, pt_row->ui1_row_color, 0, pt_out);
    else
        *pt_out = pt_cdb->t_eff_row;
}

void wgl_ttx_cdb_tool_hp_full_row_color(const WGL_TTX_CDB_T *pt_cdb, GL_COLOR_T *pt_out) {
    if (pt_cdb->ui4_hdr_flags & WGL_TTX_HDR_ROW_COLOR)
        wgl_ttx_cdb_index_color(pt_cdb, pt_cdb->ui1_hdr_row_color, 0, pt_out);
    else
        *pt_out = pt_cdb->t_eff_row;
}

BOOL_T wgl_ttx_cdb_tool_get_trans_row_color(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_ROW_T *pt_row,
                                            GL_COLOR_T *pt_out) {
    // Returning 0 leaves pt_out untouched, so the caller must check the result before using it.
    if (pt_row == nullptr || !(pt_row->ui1_flags & WGL_TTX_ROW_FLAG_ROW_COLOR) || pt_row->ui1_row_color != 8) return 0;
    *pt_out = transparent(pt_cdb);
    return 1;
}

BOOL_T wgl_ttx_cdb_tool_hp_trans_row_color(const WGL_TTX_CDB_T *pt_cdb, GL_COLOR_T *pt_out) {
    if (!(pt_cdb->ui4_hdr_flags & WGL_TTX_HDR_ROW_COLOR) || pt_cdb->ui1_hdr_row_color != 8) return 0;
    *pt_out = transparent(pt_cdb);
    return 1;
}

// Changes the cells in place, so a second call on the same cells scales them again.
int32_t wgl_ttx_cdb_adjust_app_brightness(WGL_TTX_APP_CELL_T *pt_cells, uint32_t ui4_count, uint8_t ui1_percent) {
    if (pt_cells == nullptr) return WGLR_INV_ARG;
    if (ui1_percent < 1 || ui1_percent > 99) return WGLR_OK;
    auto adj = [ui1_percent](GL_COLOR_T &c) { wgl_ttx_rgb_adjust_brightness(&c, ui1_percent, &c); };
    for (uint32_t i = 0; i < ui4_count; ++i) {
        WGL_TTX_APP_CELL_T &a = pt_cells[i];
        switch (a.ui4_type) {
        case WGL_TTX_APP_CELL_TEXT:
            adj(a.u.t_text.t_fg);
            adj(a.u.t_text.t_bg);
            break;
        // Only the background is scaled; the image itself is left as it is.
        case WGL_TTX_APP_CELL_IMG: adj(a.u.t_img.t_bg); break;
        case WGL_TTX_APP_CELL_OVRD:
            adj(a.u.t_ovrd.t_fg);
            adj(a.u.t_ovrd.t_bg);
            break;
        default: break;
        }
    }
    return WGLR_OK;
}
