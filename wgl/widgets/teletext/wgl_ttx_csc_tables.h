/* The teletext character-set tables (constant, shared by every converter). */
#ifndef WGL_TTX_CSC_TABLES_H
#define WGL_TTX_CSC_TABLES_H

#include "wgl/widgets/teletext/wgl_ttx_cdb.h"

/* By 7-bit designation: G0 sets (variants 0 and 1, variant 2), sets with
 * diacritics (16 blocks of 96; variants 0 and 2), G2 sets (variants 0, 2). */
extern const WGL_TTX_CHS_T *const g_ttx_csc_g0_v0;
extern const WGL_TTX_CHS_T *const g_ttx_csc_g0_v2;
extern const WGL_TTX_CHS_T *const g_ttx_csc_diac_v0;
extern const WGL_TTX_CHS_T *const g_ttx_csc_diac_v2;
extern const WGL_TTX_CHS_T *const g_ttx_csc_g2_v0;
extern const WGL_TTX_CHS_T *const g_ttx_csc_g2_v2;
extern const uint16_t *const g_ttx_csc_mosaic_sep;
extern const uint16_t *const g_ttx_csc_mosaic_cont;
extern const uint16_t *const g_ttx_csc_mosaic_smooth;

#endif /* WGL_TTX_CSC_TABLES_H */
