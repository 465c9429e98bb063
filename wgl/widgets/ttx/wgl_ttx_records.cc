// The teletext widget's exported constants, and the sizes of the host's
// records: the host fills them in its own memory, so their layout is fixed.
#include <cstddef>

#include "x_wgl_ttx.h"

const WGL_TTX_CELL_T ttx_wgl_default_cell = {0x00200000u, 0, 0};

// CLUTs 0..3: full intensity, half intensity (entry 0 transparent), and the
// two pastel CLUTs of level 2.5.
const uint16_t t_g_ttx_cluts_dft_const[32] = {
    0x000, 0xF00, 0x0F0, 0xFF0, 0x00F, 0xF0F, 0x0FF, 0xFFF,  //
    0x000, 0x700, 0x070, 0x770, 0x007, 0x707, 0x077, 0x777,  //
    0xF05, 0xF70, 0x0F7, 0xFFB, 0x0CA, 0x500, 0x652, 0xC77,  //
    0x333, 0xF77, 0x7F7, 0xFF7, 0x77F, 0xF7F, 0x7FF, 0xDDD,
};

// Records without pointers have one size on every build.
static_assert(sizeof(WGL_TTX_CELL_T) == 12, "cell");
static_assert(sizeof(WGL_TTX_ROW_T) == 484, "row");
static_assert(sizeof(WGL_TTX_SP_ROW_T) == 196, "side-panel row");
static_assert(sizeof(WGL_TTX_APP_CELL_T) == 32, "app cell");
static_assert(sizeof(WGL_TTX_APP_PNL_T) == 1812, "app panel");
static_assert(sizeof(WGL_TTX_APP_MASK_T) == 1796, "app mask");
static_assert(sizeof(WGL_TTX_DISP_INFO_T) == 140, "display information");
static_assert(sizeof(WGL_TTX_MIX_MODE_T) == 16, "mix mode");
static_assert(sizeof(WGL_TTX_ROW_LAYOUT_0_T) == 48 && sizeof(WGL_TTX_ROW_LAYOUT_Z_T) == 48, "row layout");
static_assert(offsetof(WGL_TTX_ROW_LAYOUT_0_T, aui4_slots) == 12 && offsetof(WGL_TTX_ROW_LAYOUT_Z_T, aui4_slots) == 16,
              "slot pairs");
static_assert(offsetof(WGL_TTX_DISP_INFO_T, ui2_margin_left) == 76, "margins");
static_assert(offsetof(WGL_TTX_DISP_INFO_T, ui1_permit_scale_40) == 108, "40-column block");
static_assert(offsetof(WGL_TTX_DISP_INFO_T, aui2_vp_margin_56) == 110, "56-column margins");
static_assert(offsetof(WGL_TTX_DISP_INFO_T, ui4_page_w_56) == 120, "56-column words");
static_assert(offsetof(WGL_TTX_APP_CELL_T, u) == 8 && sizeof(WGL_TTX_APP_OVRD_T) == 24, "app cell body");
static_assert(offsetof(WGL_TTX_APP_TEXT_T, t_fg) == 11 && offsetof(WGL_TTX_APP_IMG_T, t_bg) == 12, "app bodies");
static_assert(offsetof(WGL_TTX_APP_PNL_T, at_cells) == 20, "app panel cells");

// Records with pointers, on a set with 4-byte pointers.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(WGL_TTX_PAGE_INFO_T) == 36, "page");
static_assert(sizeof(WGL_TTX_ADDON_INFO_T) == 28, "add-on");
static_assert(sizeof(WGL_TTX_FONT_ENTRY_T) == 28, "font entry");
static_assert(sizeof(WGL_TTX_IMG_ENTRY_T) == 32, "image entry");
static_assert(sizeof(WGL_TTX_DRCS_INFO_T) == 52, "DRCS information");
#endif
