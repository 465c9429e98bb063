// Shared routines of the formatted-text document: records, fonts, colours,
// emptying and recovery, and the seams its tests use (a font stub, record
// allocation faults, the recovery's waits) in the test builds only.
#ifndef TVMW_WGL_HTMGR_HTMGR_INTERNAL_H
#define TVMW_WGL_HTMGR_HTMGR_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "x_wgl_font.h"
#include "x_wgl_img.h"
#include "x_wgl_htmgr.h"

namespace tvmw::wgl::htmgr {

// The font engine calls the document makes, replaceable in tests.
struct FontOps {
    int32_t (*pf_get_height)(HANDLE_T h_font, int16_t *pi2_height);
    int32_t (*pf_get_descender)(HANDLE_T h_font, int16_t *pi2_descender);
    int32_t (*pf_get_space_width)(const WGL_FRLM_T *pt_list, HANDLE_T h_font, int32_t *pi4_width);
    int32_t (*pf_get_font_reg_info)(HANDLE_T h_font, const WGL_MSFS_FONT_REG_INFO_T **ppt_info);
    int32_t (*pf_get_max_char_in_box)(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count, BOOL_T b_limit,
                                      int32_t i4_box_w, const UTF16_T *w2s_break, const UTF16_T *w2s_special,
                                      uint16_t ui2_special_num, uint16_t ui2_special_width, const UTF16_T **ppw2s_next,
                                      uint32_t *pui4_count, int32_t *pi4_width);
    int32_t (*pf_get_chars_width)(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count,
                                  const UTF16_T *w2s_special, uint16_t ui2_special_num, uint16_t ui2_special_width,
                                  int32_t *pi4_width);
    // The size of an image template (x_wgl_img_tpl_get_size).
    int32_t (*pf_img_get_size)(HANDLE_T h_tpl, uint32_t *pui4_width, uint32_t *pui4_height);
};
const FontOps &font_ops();

// Partition of the paragraphs and of the rows and sections (none before
// x_wgl_htmgr_init).
HANDLE_T parag_part();
HANDLE_T rowsec_part();

// Largest record of each partition, rounded to pointer alignment.
constexpr size_t round_ptr(size_t z) { return (z + sizeof(void *) - 1) / sizeof(void *) * sizeof(void *); }
constexpr size_t kParagBlock = round_ptr(sizeof(WGL_HTMGR_PARAG_T));
constexpr size_t kRowSecBlock =
    round_ptr(sizeof(WGL_HTMGR_ROW_T) > sizeof(WGL_HTMGR_SEC_T) ? sizeof(WGL_HTMGR_ROW_T) : sizeof(WGL_HTMGR_SEC_T));
constexpr size_t kParagBlocks = 120;
constexpr size_t kRowSecBlocks = 1200;

// A row's tallest item as a font handle, and back.
inline void *font_ptr(HANDLE_T h_font) { return reinterpret_cast<void *>(static_cast<uintptr_t>(h_font)); }
inline HANDLE_T ptr_font(const void *pv) { return static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(pv)); }

// Positions of rows, paragraphs and the pen in the text buffer.
inline uint32_t row_first(const WGL_HTMGR_ROW_T *r) {
    return static_cast<uint32_t>(r->pt_first_sec->t_range.ui2_start) + r->ui2_start_off;
}
inline uint32_t row_last(const WGL_HTMGR_ROW_T *r) {
    return static_cast<uint32_t>(r->pt_last_sec->t_range.ui2_start) + r->ui2_end_off;
}
inline uint32_t parag_first(const WGL_HTMGR_PARAG_T *p) { return row_first(p->pt_first_row); }
inline uint32_t parag_mark(const WGL_HTMGR_PARAG_T *p) { return row_last(p->pt_last_row); }
inline uint32_t pen_pos(const WGL_HTMGR_T *d) {
    return static_cast<uint32_t>(d->pt_pen_sec->t_range.ui2_start) + d->ui2_pen_off;
}
inline bool is_mark(const WGL_HTMGR_SEC_T *s) { return s->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK; }

// A document with its records, pen and buffer: not one that was destroyed
// or whose init failed. Calls that use the pen, the rows or the text refuse
// any other (-1101) instead of following its cleared links.
inline bool live(const WGL_HTMGR_T *d) {
    return d != nullptr && d->pt_pen_sec != nullptr && d->pt_pen_row != nullptr && d->pt_pen_parag != nullptr &&
           d->t_tbm.pw2s_buf != nullptr;
}
// Room for n more units in the text buffer, checked before an edit that
// adds them: one that does not fit is refused with nothing changed.
inline bool has_room(const WGL_HTMGR_T *d, uint64_t n) { return d->t_tbm.ui2_len + n <= WGL_TBM_MAX_LEN; }
inline uint16_t sat16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

// The effective font of a text, emptied-text, mark or tab section (none
// for an image); the caption painter reads it too.
HANDLE_T eff_font_of(const WGL_HTMGR_SEC_T *s);

// The 100 ms wait between recovery runs.
void recover_delay(uint32_t ui4_ms);

// Fill runs of 50 units: spaces, U+EA07, U+EA06 (pen fill types 4, 5, 6).
constexpr uint16_t kFillRunLen = 50;
const UTF16_T *fill_run(uint32_t ui4_fill_type);

#ifdef TVMW_TEST_SEAMS
namespace seam {
// nullptr: the font engine again.
void set_font_ops(const FontOps *pt_ops);
// The n-th record allocation from now on (0: the next) fails, in the
// partition and on the heap; negative: none.
void fail_rec_alloc(long n);
// Record allocations made so far.
long rec_allocs();
// Replaces the recovery's wait (nullptr: x_thread_delay).
void set_delay(void (*pf_delay)(uint32_t ui4_ms));
// Forgets the partitions (they are not deleted: their areas are static).
void reset_partitions();
}  // namespace seam
#endif

}  // namespace tvmw::wgl::htmgr

extern "C" {

int32_t _htmgr_alloc_rec(HANDLE_T h_part, size_t z_size, void **ppv_rec);
uint16_t _htmgr_font_height(HANDLE_T h_font, BOOL_T b_trims);
HANDLE_T _htmgr_resolve_font(WGL_FRLM_T *pt_frlm, HANDLE_T h_font, const WGL_HTMGR_OVERRIDE_FONT_T *pt_ovrd);
BOOL_T _htmgr_color_equal(GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_a, const GL_COLOR_T *pt_b);
BOOL_T _htmgr_text_attr_equal(GL_COLORMODE_T e_mode, const WGL_HTMGR_TEXT_ATTR_T *pt_a,
                              const WGL_HTMGR_TEXT_ATTR_T *pt_b);
int32_t _htmgr_empty_doc(WGL_HTMGR_T *pt_doc);
int32_t _htmgr_recover(WGL_HTMGR_T *pt_doc);

}  // extern "C"

#endif  // TVMW_WGL_HTMGR_HTMGR_INTERNAL_H
