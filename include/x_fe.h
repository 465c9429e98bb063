/* Font engine over FreeType: font resources, font handles, glyphs, metrics
 * and the string decoders of the handle's encoding.
 *
 * Start-up: fe_init after os_init. Every call answers FER_NOT_INIT until
 * then. Font handles are of type HT_FE_FONT and are freed with
 * x_fe_delete_font (or by the auto-free of their application). */
#ifndef X_FE_H
#define X_FE_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results. */
#define FER_OK                 ((int32_t)0)
#define FER_INV_HANDLE         ((int32_t)-1)
#define FER_INV_ARG            ((int32_t)-2)
#define FER_NOT_INIT           ((int32_t)-3)
#define FER_NO_MEMORY          ((int32_t)-4)
#define FER_HANDLE_FAIL        ((int32_t)-5)
#define FER_NO_FONT            ((int32_t)-6)
#define FER_NO_FILE            ((int32_t)-7)
#define FER_OTHER_STYLE        ((int32_t)-8)
#define FER_NO_CMAP            ((int32_t)-9)
#define FER_SIZE_NOT_SUPPORTED ((int32_t)-10)
#define FER_NOT_SCALABLE       ((int32_t)-11)
#define FER_NO_GLYPH           ((int32_t)-12)
#define FER_LOCK_FAIL          ((int32_t)-13)
#define FER_FONT_EXISTS        ((int32_t)-14)
#define FER_FONT_IN_USE        ((int32_t)-17)
#define FER_FONT_NOT_FOUND     ((int32_t)-18)
#define FER_CACHE_FULL         ((int32_t)-19)
#define FER_ALREADY_INIT       ((int32_t)-101)
#define FER_FT_INIT_FAIL       ((int32_t)-102)

/* Handle types: the engine's group starts at 1600. */
#define HT_GROUP_FE ((HANDLE_TYPE_T)1600)
#define HT_FE_FONT  ((HANDLE_TYPE_T)1601)

/* Styles. A resource's own style word is 1 (regular) plus 0x2 / 0x4 when it is
 * italic / bold by itself. A request with bit 0x10 finds no resource. */
#define FE_STYLE_REGULAR      ((uint32_t)0x001)
#define FE_STYLE_ITALIC       ((uint32_t)0x002)
#define FE_STYLE_BOLD         ((uint32_t)0x004)
#define FE_STYLE_UNDERLINE    ((uint32_t)0x008)
#define FE_STYLE_OUTLINE      ((uint32_t)0x020)
#define FE_STYLE_SHADOW_RIGHT ((uint32_t)0x040)
#define FE_STYLE_SHADOW_LEFT  ((uint32_t)0x080)
#define FE_STYLE_RAISED       ((uint32_t)0x100)
#define FE_STYLE_DEPRESSED    ((uint32_t)0x200)
#define FE_STYLE_UNIFORM      ((uint32_t)0x400)
#define FE_STYLE_BLURRED      ((uint32_t)0x800)

/* Size types. Types above 3 use the small size. */
#define FE_FNT_SIZE_SMALL  ((uint32_t)0)
#define FE_FNT_SIZE_MEDIUM ((uint32_t)1)
#define FE_FNT_SIZE_LARGE  ((uint32_t)2)
#define FE_FNT_SIZE_CUSTOM ((uint32_t)3)

/* String encodings of a handle. A new handle reads strings as UTF-16
 * (FE_ENCODING_UTF16: UTF16_T units in the machine's byte order, ended by a
 * zero unit). A char string passed to such a handle is read two bytes a
 * unit, as characters the font mostly lacks, up to the first aligned pair
 * of zero bytes: its width comes out wrong (0 where the font draws nothing
 * for a missing character, else the width of missing-glyph boxes) and the
 * call still answers FER_OK. Pass UTF16_T strings, or set FE_ENCODING_UTF8
 * on the handle first (x_fe_set_encoding).
 * UTF-8 strings are measured and drawn by code
 * point on a Unicode charmap; x_fe_get_char still answers the packed bytes.
 * Encodings 3, 4, 6 and 7 end at two zero bytes (a zero byte followed by
 * another byte is the character 0x00nn); a zero byte inside a multi-byte
 * sequence ends the string in every encoding. */
#define FE_ENCODING_BYTE     ((uint32_t)0)
#define FE_ENCODING_UTF8     ((uint32_t)1)
#define FE_ENCODING_UCS4     ((uint32_t)2)
#define FE_ENCODING_SJIS     ((uint32_t)3)
#define FE_ENCODING_DBCS     ((uint32_t)4)
#define FE_ENCODING_GB18030  ((uint32_t)5)
#define FE_ENCODING_DBCS_81  ((uint32_t)6)
#define FE_ENCODING_DBCS_ALT ((uint32_t)7)
#define FE_ENCODING_UTF16    ((uint32_t)8)

/* Rounding of scaled metrics. */
#define FE_ROUND_UP      ((uint32_t)0)
#define FE_ROUND_NEAREST ((uint32_t)1)
#define FE_ROUND_DOWN    ((uint32_t)2)

/* Charmap tags (FreeType's encoding tags). */
#define FE_CMAP_TAG(a, b, c, d) \
    ((uint32_t)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))
#define FE_CMAP_ENC_UNICODE FE_CMAP_TAG('u', 'n', 'i', 'c')
#define FE_CMAP_ENC_SJIS    FE_CMAP_TAG('s', 'j', 'i', 's')
#define FE_CMAP_ENC_GB2312  FE_CMAP_TAG('g', 'b', ' ', ' ')
#define FE_CMAP_ENC_BIG5    FE_CMAP_TAG('b', 'i', 'g', '5')

/* Forced removal of a resource that still has open handles. */
#define FE_REMOVE_FORCE ((uint32_t)0x2)

/* Glyph load flag: a monochrome (1-bit) bitmap. */
#define FE_LOAD_MONOCHROME ((uint32_t)0x1)

/* A glyph as x_fe_load_char gives it. The buffer is the caller's thread's
 * own copy: valid until that thread loads its next glyph, whatever happens
 * to the cache or the font meanwhile. With ui1_num_planes 2 it holds two
 * planes of i4_rows x i4_pitch bytes, the glyph first, the effect second. */
typedef struct _FE_GLYPH_T {
    int32_t i4_left;
    int32_t i4_top;
    int32_t i4_rows;
    int32_t i4_width;
    int32_t i4_pitch;
    int32_t i4_pixel_mode;
    uint8_t *pui1_buffer;
    uint32_t ui4_load_flags; /* input: FE_LOAD_MONOCHROME */
    int32_t i4_advance_x;    /* 26.6 */
    int32_t i4_advance_y;    /* 26.6 */
    uint8_t b_cached;
    uint8_t ui1_num_planes;
} FE_GLYPH_T;

/* One entry of a multiple-face registration: the source's first face goes
 * to the slot of the entry's position. */
typedef struct _FE_MULTI_FILE_FONT_T {
    const char *ps_file;
    uint8_t ui1_small;
    uint8_t ui1_medium;
    uint8_t ui1_large;
} FE_MULTI_FILE_FONT_T;

typedef struct _FE_MULTI_MEM_FONT_T {
    const uint8_t *pui1_data;
    uint32_t ui4_size;
    uint8_t ui1_small;
    uint8_t ui1_medium;
    uint8_t ui1_large;
} FE_MULTI_MEM_FONT_T;

/* The list of registered font resources (opaque records). */
typedef struct _FE_FNT_RSC_T FE_FNT_RSC_T;
TVMW_API extern FE_FNT_RSC_T *gt_fnt_rsc_q;

/* Engine. */
TVMW_API int32_t fe_init(uint32_t ui4_hdpi, uint32_t ui4_vdpi);
/* Frees every resource; open handles then answer FER_NOT_INIT and can still
 * be deleted. */
TVMW_API int32_t fe_done(void);
TVMW_API int32_t fe_set_resolution(uint32_t ui4_hdpi, uint32_t ui4_vdpi);
TVMW_API uint16_t fe_get_dbg_level(void);
TVMW_API BOOL_T fe_set_dbg_level(uint16_t ui2_level);
TVMW_API uint32_t fe_fnt_stat_get(void);

/* Registration. Memory sources must stay valid while the resource exists.
 * A memory size whose top nibble is 0xC marks a block that may be scrambled:
 * the byte four bytes before the block says so (high nibble 0xC); such a
 * block is decoded into a copy of the engine's own, never in place, and the
 * size's top nibble is dropped. A source with several faces gives its first. */
TVMW_API int32_t x_fe_add_file_font(const char *ps_name, const char *ps_file, uint8_t ui1_small, uint8_t ui1_medium,
                                    uint8_t ui1_large);
TVMW_API int32_t x_fe_add_mem_font(const char *ps_name, const uint8_t *pui1_data, uint32_t ui4_size, uint8_t ui1_small,
                                   uint8_t ui1_medium, uint8_t ui1_large);
TVMW_API int32_t x_fe_add_multiple_file_font(const char *ps_name, const FE_MULTI_FILE_FONT_T *pt_fonts,
                                             uint8_t ui1_count);
TVMW_API int32_t x_fe_add_multiple_mem_font(const char *ps_name, const FE_MULTI_MEM_FONT_T *pt_fonts,
                                            uint8_t ui1_count);
TVMW_API int32_t x_fe_add_combine_bmp_mem_font(const char *ps_name, const uint8_t *pui1_small, uint32_t ui4_small_size,
                                               const uint8_t *pui1_medium, uint32_t ui4_medium_size,
                                               const uint8_t *pui1_large, uint32_t ui4_large_size);
/* With FE_REMOVE_FORCE a resource in use is unlisted at once; its handles
 * then answer FER_NO_FONT and it is freed with the last of them. */
TVMW_API int32_t x_fe_remove_font(const char *ps_name, uint32_t ui4_flags);
TVMW_API int32_t x_fe_set_dfl_font(const char *ps_name, uint32_t ui4_style);
TVMW_API BOOL_T x_fe_has_font(const char *ps_name, uint32_t ui4_style);
TVMW_API BOOL_T x_fe_has_cmap(const char *ps_name, uint32_t ui4_style, uint32_t ui4_encoding);
TVMW_API int32_t x_fe_set_rendering_offset(const char *ps_name, uint8_t ui1_face, int32_t i4_small, int32_t i4_medium,
                                           int32_t i4_large);
TVMW_API int32_t x_fe_change_font_resource(const char *ps_name, uint8_t ui1_face);

/* Handles. */
TVMW_API int32_t x_fe_create_font(const char *ps_name, uint32_t ui4_size, uint32_t ui4_style, uint32_t ui4_cmap,
                                  HANDLE_T *ph_fnt);
TVMW_API int32_t x_fe_delete_font(HANDLE_T h_fnt);
TVMW_API int32_t x_fe_set_size(HANDLE_T h_fnt, uint32_t ui4_size);
TVMW_API int32_t x_fe_get_size(HANDLE_T h_fnt, uint32_t *pui4_size);
TVMW_API int32_t x_fe_get_font_size(HANDLE_T h_fnt, uint32_t *pui4_size, uint8_t *pui1_pixel_size);
TVMW_API int32_t x_fe_set_custom_size(HANDLE_T h_fnt, uint8_t ui1_size);
TVMW_API int32_t x_fe_set_style(HANDLE_T h_fnt, const uint32_t *pui4_style);
TVMW_API int32_t x_fe_get_style(HANDLE_T h_fnt, uint32_t *pui4_style);
TVMW_API int32_t x_fe_sel_cmap(HANDLE_T h_fnt, uint32_t ui4_cmap);
TVMW_API int32_t x_fe_get_cmap(HANDLE_T h_fnt, uint32_t *pui4_cmap);
TVMW_API int32_t x_fe_set_encoding(HANDLE_T h_fnt, uint32_t ui4_encoding);
TVMW_API int32_t x_fe_get_encoding(HANDLE_T h_fnt, uint32_t *pui4_encoding);
TVMW_API int32_t x_fe_set_rounding_type(HANDLE_T h_fnt, uint32_t ui4_round);
TVMW_API int32_t x_fe_get_rounding_type(HANDLE_T h_fnt, uint32_t *pui4_round);
TVMW_API int32_t x_fe_set_underline_thickness(HANDLE_T h_fnt, int16_t i2_thickness);
TVMW_API int32_t x_fe_set_fixed_advance(HANDLE_T h_fnt, int16_t i2_x, int16_t i2_y);
/* Widths 1-32. */
TVMW_API int32_t x_fe_set_uniform_width(HANDLE_T h_fnt, uint16_t ui2_width);
TVMW_API int32_t x_fe_set_outline_width(HANDLE_T h_fnt, uint16_t ui2_width);
TVMW_API int32_t x_fe_set_blurred_width(HANDLE_T h_fnt, uint16_t ui2_width);
TVMW_API int32_t x_fe_set_unrecognizable_char(HANDLE_T h_fnt, uint32_t ui4_code);
TVMW_API int32_t x_fe_get_unrecognizable_char(HANDLE_T h_fnt, uint32_t *pui4_code);
TVMW_API int32_t x_fe_get_cur_font_resource(HANDLE_T h_fnt, uint8_t *pui1_face);
TVMW_API int32_t x_fe_get_name(HANDLE_T h_fnt, char *ps_buf, uint32_t ui4_buf_size);
TVMW_API int32_t x_fe_get_rendering_offset(HANDLE_T h_fnt, int32_t *pi4_offset);

TVMW_API BOOL_T x_fe_is_scalable(HANDLE_T h_fnt);
TVMW_API BOOL_T x_fe_has_fixed_sizes(HANDLE_T h_fnt);
TVMW_API BOOL_T x_fe_is_fixed_width(HANDLE_T h_fnt);
TVMW_API BOOL_T x_fe_has_vertical(HANDLE_T h_fnt);
TVMW_API BOOL_T x_fe_has_kerning(HANDLE_T h_fnt);
TVMW_API BOOL_T x_fe_has_char_code(HANDLE_T h_fnt, uint32_t ui4_code);

/* Glyphs and the glyph cache. */
TVMW_API int32_t x_fe_load_char(HANDLE_T h_fnt, uint32_t ui4_code, FE_GLYPH_T *pt_glyph);
TVMW_API int32_t x_fe_preload_char(HANDLE_T h_fnt, uint32_t ui4_load_flags, const UTF16_T *w2s_str, uint32_t ui4_count,
                                   uint32_t *pui4_done);
TVMW_API int32_t x_fe_cache_flush(void);
TVMW_API uint32_t fe_cache_get_mem_size(void);
TVMW_API int32_t fe_cache_get_hit_rate(uint32_t *pui4_a, uint32_t *pui4_b);

/* String decoders. */
TVMW_API uint32_t x_fe_get_char(const void *pv_str, uint32_t ui4_idx, uint32_t ui4_encoding);
/* ui4_limit 0: the whole length. */
TVMW_API uint32_t x_fe_strlen(const void *pv_str, uint32_t ui4_encoding, uint32_t ui4_limit);

/* Metrics, advances (whole pixels) and string sizes. */
TVMW_API int32_t x_fe_get_height(HANDLE_T h_fnt, int16_t *pi2_height);
TVMW_API int32_t x_fe_get_ascender(HANDLE_T h_fnt, int16_t *pi2_ascender);
TVMW_API int32_t x_fe_get_descender(HANDLE_T h_fnt, int16_t *pi2_descender);
TVMW_API int32_t x_fe_get_underline_position(HANDLE_T h_fnt, int16_t *pi2_position);
TVMW_API int32_t x_fe_get_underline_thickness(HANDLE_T h_fnt, int16_t *pi2_thickness);
TVMW_API int32_t x_fe_get_max_advance(HANDLE_T h_fnt, int16_t *pi2_x, int16_t *pi2_y);
TVMW_API int32_t x_fe_get_add_width_by_synthesis(HANDLE_T h_fnt, int32_t *pi4_width);
/* pui4_range: two codes, the first and the last mapped one. */
TVMW_API int32_t x_fe_get_char_range(HANDLE_T h_fnt, uint32_t *pui4_range, uint8_t *pui1_found);
TVMW_API int32_t x_fe_get_glyph_advance(HANDLE_T h_fnt, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
TVMW_API int32_t x_fe_get_glyph_advance_cc(HANDLE_T h_fnt, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
TVMW_API int32_t x_fe_get_character_size(HANDLE_T h_fnt, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
TVMW_API int32_t x_fe_get_kerning(HANDLE_T h_fnt, uint32_t ui4_left, uint32_t ui4_right, int32_t *pi4_x,
                                  int32_t *pi4_y);
/* i4_length < 0: the whole string. */
TVMW_API int32_t x_fe_get_string_size(HANDLE_T h_fnt, const void *pv_str, int32_t i4_length, int32_t *pi4_width,
                                      int32_t *pi4_height);
TVMW_API int32_t x_fe_get_top_2_down_string_size(HANDLE_T h_fnt, const void *pv_str, int32_t i4_length,
                                                 int32_t i4_unused1, int32_t i4_unused2, int32_t i4_unused3,
                                                 int32_t *pi4_width, int32_t *pi4_height);

TVMW_EXTERN_C_END

#endif /* X_FE_H */
