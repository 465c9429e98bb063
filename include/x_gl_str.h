/* Graphics library: text on surfaces. UTF-16 strings drawn with the font
 * engine's glyphs, straight into the surface or through a shared scratch
 * surface that is then keyed or composed onto it; teletext and DRCS rows of
 * 12 x 10 cells; ISDB caption glyphs from a caption font of their own.
 *
 * Font failures answer GLR_COMPRESS_ERROR. Colour modes of 2 and 4 bits per
 * pixel and the YUV modes other than YUV_CLUT8 and AYUV8888 draw nothing. */
#ifndef X_GL_STR_H
#define X_GL_STR_H

#include "x_gl.h"

TVMW_EXTERN_C_BEGIN

/* Direct rendering, glyph by glyph into the surface's pixels. ustring draws
 * up to the first NUL (at most ui2_len characters), uchars exactly ui2_len
 * code units. pt_bg (or NULL) fills each glyph box behind the glyph; the drawn
 * area (or NULL) receives the union of the boxes drawn. */
TVMW_API int32_t x_gl_surface_draw_ustring(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str,
                                           uint16_t ui2_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                           const GL_COLOR_T *pt_bg, GL_RECT_T *pt_drawn);
TVMW_API int32_t x_gl_surface_draw_uchars(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str,
                                          uint16_t ui2_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                          const GL_COLOR_T *pt_bg, GL_RECT_T *pt_drawn);

/* Segmented rendering: runs of characters built in the scratch surface and
 * moved onto the surface keyed (blend mode 0) or composed source-over (1);
 * mode 2 picks by colour mode. The pen is at (x, y), y the text line's top;
 * the background box runs from box top for box height rows. Characters of
 * the skip list end a run and move the pen by the skip advance; a TAB ends a
 * run with no width. */
#define GL_STR_BLEND_KEYED   ((uint32_t)0)
#define GL_STR_BLEND_COMPOSE ((uint32_t)1)
#define GL_STR_BLEND_AUTO    ((uint32_t)2)

TVMW_API int32_t x_gl_surface_draw_ustring_ex(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, int32_t i4_box_top,
                                              const UTF16_T *w2s_str, uint16_t ui2_len, const UTF16_T *w2s_skip,
                                              uint16_t ui2_skip_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                              const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint8_t ui1_fixed,
                                              uint16_t ui2_cell_w, uint16_t ui2_skip_adv, uint16_t ui2_box_h,
                                              int32_t i4_bg_offset, uint32_t ui4_blend);
/* The underline is left out under the no-underline characters. */
TVMW_API int32_t x_gl_surface_draw_ustring_skip_underline(
    HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, int32_t i4_box_top, const UTF16_T *w2s_str, uint16_t ui2_len,
    const UTF16_T *w2s_skip, uint16_t ui2_skip_len, const UTF16_T *w2s_no_ul, uint16_t ui2_no_ul_len, HANDLE_T h_fnt,
    const GL_COLOR_T *pt_fg, const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint8_t ui1_fixed, uint16_t ui2_cell_w,
    uint16_t ui2_skip_adv, uint16_t ui2_box_h, int32_t i4_bg_offset, uint32_t ui4_blend);
/* As _ex with blend mode 2; the three trailing values are accepted and unused. */
TVMW_API int32_t x_gl_surface_draw_ustring_top_2_down(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, int32_t i4_box_top,
                                                      const UTF16_T *w2s_str, uint16_t ui2_len, const UTF16_T *w2s_skip,
                                                      uint16_t ui2_skip_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                                      const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff,
                                                      uint8_t ui1_fixed, uint16_t ui2_cell_w, uint16_t ui2_skip_adv,
                                                      uint16_t ui2_box_h, int32_t i4_bg_offset, int32_t i4_unused1,
                                                      uint16_t ui2_unused2, int32_t i4_unused3);
/* Only the characters whose indexes are listed are drawn, the others are
 * measured and passed over. No background, no effect. */
TVMW_API int32_t x_gl_surface_draw_subset_ustring(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str,
                                                  uint16_t ui2_len, const UTF16_T *w2s_skip, uint16_t ui2_skip_len,
                                                  HANDLE_T h_fnt, const GL_COLOR_T *pt_fg, uint8_t ui1_fixed,
                                                  uint16_t ui2_cell_w, uint16_t ui2_skip_adv, uint32_t ui4_unused,
                                                  uint16_t ui2_subset_count, const uint16_t *pui2_subset);

/* The scratch surface rebuilt in the colour mode; its pixel pointer goes
 * into the record (NULL when it cannot be made). */
typedef struct _GL_INTL_SURF_BUF_T {
    void *pv_bits;
} GL_INTL_SURF_BUF_T;
TVMW_API int32_t x_gl_surface_get_intl_surface_buf(GL_COLORMODE_T e_mode, GL_INTL_SURF_BUF_T *pt_buf);

/* Teletext rows: 12 x 10 cells, each glyph row two lines (four with double
 * height). The font must be a 12 x 10 bitmap font. At most 40 characters a
 * call; only pixels inside the surface's effective clip are written, so a
 * string may start left of or above the surface and leave it. */
#define GL_TTX_DOUBLE_WIDTH  ((uint32_t)0x01)
#define GL_TTX_DOUBLE_HEIGHT ((uint32_t)0x02)
#define GL_TTX_TOP_HALF      ((uint32_t)0x10)
#define GL_TTX_BOTTOM_HALF   ((uint32_t)0x20)

typedef struct _GL_TTX_COLOR_T {
    const GL_COLOR_T *pt_fg; /* set pixels */
    const GL_COLOR_T *pt_bg; /* clear pixels */
} GL_TTX_COLOR_T;

/* A DRCS character: colours and 10 rows of two bytes, bits 5..0 of the first
 * byte pixels 0..5 and of the second pixels 6..11. 28 bytes. */
typedef struct _GL_DRCS_CHAR_T {
    GL_COLOR_T t_fg;
    GL_COLOR_T t_bg;
    uint8_t aui1_rows[20];
} GL_DRCS_CHAR_T;

TVMW_API int32_t x_gl_surface_draw_ttx_string(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const uint16_t *pui2_chars,
                                              uint16_t ui2_count, HANDLE_T h_fnt, const GL_TTX_COLOR_T *pt_colors,
                                              uint32_t ui4_flags);
/* Mode word 0: 12 x 10 one-bit patterns, the only kind drawn. */
TVMW_API int32_t x_gl_surface_draw_drcs_string(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y,
                                               const GL_DRCS_CHAR_T *pt_chars, uint16_t ui2_count, uint8_t ui1_arg1,
                                               uint8_t ui1_arg2, const uint32_t *pui4_mode);

/* ISDB caption glyphs from a font of their own: a 4-byte big-endian length,
 * then the font file. The font memory must outlive the face (until the next
 * init); the calls must come from one thread. A failed init, or a glyph that
 * cannot be rendered, answers GLR_COMPRESS_ERROR with width 0. */
typedef struct _GL_ISDB_FONT_ENG_T {
    void *pv_library;
    void *pv_face;
} GL_ISDB_FONT_ENG_T;
TVMW_API extern GL_ISDB_FONT_ENG_T t_g_gl_font_eng;

typedef struct _GL_ISDB_CELL_T {
    uint16_t ui2_cell_w;
    uint16_t ui2_cell_h;
    uint16_t ui2_font_w;
    uint16_t ui2_font_h;
    uint16_t ui2_x_offset;
    uint16_t ui2_y_offset;
} GL_ISDB_CELL_T;

/* The caption font is one for the process: calls of several threads run one
 * after the other, each whole. */
TVMW_API int32_t x_gl_isdb_draw_init(const uint8_t *pui1_font, uint16_t ui2_max_w, uint16_t ui2_max_h);
TVMW_API int32_t x_gl_isdb_get_char_width(uint16_t ui2_char, uint16_t ui2_w, uint16_t ui2_h, uint16_t *pui2_width);
TVMW_API int32_t x_gl_isdb_draw_char(HANDLE_T h_surf, GL_COLORMODE_T e_mode, uint16_t ui2_char,
                                     const GL_ISDB_CELL_T *pt_cell, const GL_COLOR_T *pt_fg, uint8_t ui1_center,
                                     uint16_t *pui2_advance);

/* Through a graphics context: coordinates translated. */
TVMW_API int32_t x_gl_draw_ustring(HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y, int32_t i4_box_top,
                                   const UTF16_T *w2s_str, uint16_t ui2_len, const UTF16_T *w2s_skip,
                                   uint16_t ui2_skip_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                   const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint8_t ui1_fixed,
                                   uint16_t ui2_cell_w, uint16_t ui2_box_h, int32_t i4_bg_offset, uint32_t ui4_blend);
TVMW_API int32_t x_gl_draw_ustring_ex(HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y, int32_t i4_box_top,
                                      const UTF16_T *w2s_str, uint16_t ui2_len, const UTF16_T *w2s_skip,
                                      uint16_t ui2_skip_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                      const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint8_t ui1_fixed,
                                      uint16_t ui2_cell_w, uint16_t ui2_unused, uint16_t ui2_box_h,
                                      int32_t i4_bg_offset);
TVMW_API int32_t x_gl_draw_ustring_skip_underline(HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y, int32_t i4_box_top,
                                                  const UTF16_T *w2s_str, uint16_t ui2_len, const UTF16_T *w2s_skip,
                                                  uint16_t ui2_skip_len, const UTF16_T *w2s_no_ul,
                                                  uint16_t ui2_no_ul_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                                  const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint8_t ui1_fixed,
                                                  uint16_t ui2_cell_w, uint16_t ui2_unused, uint16_t ui2_box_h,
                                                  int32_t i4_bg_offset, uint32_t ui4_blend);
/* GLR_INV_ARG when the subset count exceeds the length or the list is NULL. */
TVMW_API int32_t x_gl_draw_subset_ustring(HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str,
                                          uint16_t ui2_len, const UTF16_T *w2s_skip, uint16_t ui2_skip_len,
                                          HANDLE_T h_fnt, const GL_COLOR_T *pt_fg, uint8_t ui1_fixed,
                                          uint16_t ui2_cell_w, uint32_t ui4_unused, uint16_t ui2_subset_count,
                                          const uint16_t *pui2_subset);
TVMW_API int32_t x_gl_draw_ttx_string(HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y, const uint16_t *pui2_chars,
                                      uint16_t ui2_count, HANDLE_T h_fnt, const GL_TTX_COLOR_T *pt_colors,
                                      uint32_t ui4_flags);
TVMW_API int32_t x_gl_draw_drcs_string(HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y, const GL_DRCS_CHAR_T *pt_chars,
                                       uint16_t ui2_count, uint8_t ui1_arg1, uint8_t ui1_arg2,
                                       const uint32_t *pui4_mode);

TVMW_EXTERN_C_END

#endif /* X_GL_STR_H */
