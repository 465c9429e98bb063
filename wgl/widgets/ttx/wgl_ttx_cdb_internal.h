// Steps the content database's files share.
#ifndef TVMW_WGL_WIDGETS_TTX_WGL_TTX_CDB_INTERNAL_H
#define TVMW_WGL_WIDGETS_TTX_WGL_TTX_CDB_INTERNAL_H

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"

// Revealed bit, box mode and the app layer for a new page or add-on.
void ttx_cdb_presentation_update(WGL_TTX_CDB_T *c, uint16_t ui2_prev_page, uint16_t ui2_prev_sub, uint16_t ui2_page,
                                 uint16_t ui2_sub, uint32_t ui4_presentation);
void ttx_cdb_rebuild_row_tables(WGL_TTX_CDB_T *c);
// The shown page's number and subcode, 0x00FF/0x3F7F without a page.
void ttx_cdb_prev_page_of(const WGL_TTX_CDB_T *c, uint16_t *pui2_page, uint16_t *pui2_sub);

// The colour cache that serves foreground (b_fg) or background and row
// colour indexes: the alpha-mixed one when the mix mode asks for it.
const GL_COLOR_T *ttx_cdb_color_cache(const WGL_TTX_CDB_T *c, bool b_fg);

// Main row 1..23 parsed with a pattern computed before (the range must be
// the one the pattern describes, else -1).
int32_t ttx_cdb_parse_with_pattern(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, const uint8_t *pui1_ptn,
                                   uint8_t ui1_phase, WGL_TTX_DISP_ITEM_T *pt_items, uint8_t ui1_first,
                                   uint8_t ui1_last);

#endif
