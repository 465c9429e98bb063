// The text buffer of a formatted-text document: one growable array of
// UTF-16 units and a list of ranges into it (each section owns one range).
// Not locked: the document's owner serialises every call. Internal to the
// library (the document is its only user).
#ifndef TVMW_WGL_HTMGR_WGL_TBM_H
#define TVMW_WGL_HTMGR_WGL_TBM_H

#include "x_wgl_htmgr.h"

extern "C" {

int32_t wgl_tbm_init(WGL_TBM_T *pt_tbm);
void wgl_tbm_destroy(WGL_TBM_T *pt_tbm);
// Address of unit start + offset of the range; checks nothing. Valid until
// the next call that may move or grow the array.
UTF16_T *wgl_tbm_get_text(WGL_TBM_T *pt_tbm, const WGL_TBM_TEXT_RANGE_T *pt_range, uint16_t ui2_offset);
int32_t wgl_tbm_clear_all_and_write_first_text_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range,
                                                     const UTF16_T *pw2s_text, uint16_t ui2_n);
int32_t wgl_tbm_insert_new_text_range_and_override_text(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range,
                                                        uint16_t ui2_offset, const UTF16_T *pw2s_text, uint16_t ui2_n,
                                                        uint16_t ui2_ins_idx, WGL_TBM_TEXT_RANGE_T *pt_new_range,
                                                        WGL_TBM_TEXT_RANGE_T *pt_split_range);
int32_t wgl_tbm_append_new_text_range_and_override_text(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range,
                                                        const UTF16_T *pw2s_text, uint16_t ui2_n, uint16_t ui2_ins_idx,
                                                        WGL_TBM_TEXT_RANGE_T *pt_new_range,
                                                        WGL_TBM_TEXT_RANGE_T *pt_split_range);
int32_t wgl_tbm_write_text_in_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range, uint16_t ui2_offset,
                                    const UTF16_T *pw2s_text, uint16_t ui2_n, uint16_t ui2_ins_idx);
int32_t wgl_tbm_append_text_in_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range, const UTF16_T *pw2s_text,
                                     uint16_t ui2_n, uint16_t ui2_ins_idx);
int32_t wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(WGL_TBM_T *pt_tbm,
                                                                           WGL_TBM_TEXT_RANGE_T *pt_range,
                                                                           const UTF16_T *pw2s_text, uint16_t ui2_n);
int32_t wgl_tbm_del_chars_in_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range, uint16_t ui2_first,
                                   uint16_t ui2_last);
int32_t wgl_tbm_del_chars_by_bci(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range_before, uint16_t ui2_first,
                                 uint16_t ui2_last);
int32_t wgl_tbm_remove_text_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range);
int32_t wgl_tbm_merge_text_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range1, WGL_TBM_TEXT_RANGE_T *pt_range2);

}  // extern "C"

#endif  // TVMW_WGL_HTMGR_WGL_TBM_H
