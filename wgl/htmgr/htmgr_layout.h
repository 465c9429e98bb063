// Row layout and the relayout every edit of a formatted-text document ends
// with (internal to the library).
#ifndef TVMW_WGL_HTMGR_HTMGR_LAYOUT_H
#define TVMW_WGL_HTMGR_HTMGR_LAYOUT_H

#include "x_wgl_htmgr.h"

extern "C" {

int32_t _htmgr_find_sec_by_pos(WGL_HTMGR_SEC_T *pt_sec, uint32_t ui4_pos, BOOL_T b_clamp, WGL_HTMGR_SEC_T **ppt_sec,
                               uint16_t *pui2_off);
int32_t _htmgr_merge_secs(WGL_HTMGR_T *pt_doc, WGL_HTMGR_SEC_T *pt_sec, uint32_t ui4_pos, WGL_HTMGR_SEC_T **ppt_sec,
                          uint16_t *pui2_off);
int32_t _htmgr_layout_rows(WGL_HTMGR_T *pt_doc, WGL_HTMGR_ROW_T *pt_row, WGL_HTMGR_SEC_T *pt_pen_sec,
                           uint16_t ui2_pen_off, WGL_HTMGR_ROW_T **ppt_first_new, WGL_HTMGR_ROW_T **ppt_pen_row);
int32_t _htmgr_rebuild_parags(WGL_HTMGR_T *pt_doc, WGL_HTMGR_PARAG_T *pt_parag, WGL_HTMGR_ROW_T *pt_row,
                              WGL_HTMGR_PARAG_T **ppt_first_new, WGL_HTMGR_PARAG_T **ppt_row_parag);

int32_t _htmgr_locate_pen(WGL_HTMGR_T *pt_doc, uint32_t ui4_add, uint32_t ui4_col, uint32_t ui4_fill,
                          WGL_HTMGR_PARAG_T *pt_parag, BOOL_T *pb_added);
int32_t _htmgr_write_fill(WGL_HTMGR_T *pt_doc, const UTF16_T *pw2s_run, uint32_t ui4_count);

}  // extern "C"

namespace tvmw::wgl::htmgr {

// The end of every edit: merge on pt_merge (none: the pen is already set)
// with the new pen position, layout from the row before the row before the
// changed one (one row earlier when the changed row goes on with a section
// that may hold a word broken at the edge, unless the edit only lengthened
// the text at the end: b_only_longer), paragraph rebuild before that; a
// failure empties the document and its result is returned.
int32_t relayout(WGL_HTMGR_T *pt_doc, WGL_HTMGR_SEC_T *pt_merge, uint32_t ui4_pen_pos, WGL_HTMGR_ROW_T *pt_changed,
                 bool b_only_longer = false);

// Layout of the rows after r and paragraph rebuild after p (whose last row
// is at or before r), finding the pen's row and paragraph; a failure empties
// the document and its result is returned.
int32_t relayout_from(WGL_HTMGR_T *pt_doc, WGL_HTMGR_ROW_T *pt_row, WGL_HTMGR_PARAG_T *pt_parag);

// What an edit takes out of the layout's view: the text sections lying
// wholly in units ui4_first..ui4_last (deleted; none when first > last), and
// one section the layout will not measure as it is (given a new font, which
// is checked in its place, or its text emptied).
struct Unmeasured {
    uint32_t ui4_first = 1;
    uint32_t ui4_last = 0;
    const WGL_HTMGR_SEC_T *pt_sec = nullptr;
};

// Checked by every edit that lays text out again, before it changes
// anything: the font engine knows the new font (when given: of new text, or
// a section's new font) and those of the text sections that the layout after
// the edit measures again (from three rows before the changed row on; none:
// from the first row), but for what the edit takes out of view. A font it
// does not know (none, or one deleted) would abort that layout after the
// change, and the recovery would empty the document; the edit is refused
// instead (-1101).
int32_t check_measurable(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_ROW_T *pt_changed, const HANDLE_T *ph_new_font,
                         const Unmeasured &t_out = Unmeasured{});

// The font engine knows the font: it answers its line metrics, which are
// read without loading a glyph.
bool known_font(HANDLE_T h_font);

}  // namespace tvmw::wgl::htmgr

#endif
