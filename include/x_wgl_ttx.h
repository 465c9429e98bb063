/* Teletext widget: the host's page, row, cell and add-on records, the
 * display information, the mix mode, the app panels and masks, the font sets,
 * the default colour tables and the host's character-set utility. */
#ifndef X_WGL_TTX_H
#define X_WGL_TTX_H

#include "u_common.h"
#include "x_gl.h"

TVMW_EXTERN_C_BEGIN

/* A display cell: character word, attribute word, third word. */
typedef struct _WGL_TTX_CELL_T {
    uint32_t ui4_char; /* 0-1 set kind, 2-3 variant, 4-10 designation, 11 diacritic, 12-15 its number,
                          16-22 code, 23 proportional, 24 bold, 25 italic, 26 separated,
                          27-28 flash mode, 29-31 flash rate */
    uint32_t ui4_attr; /* 0 boxed, 1 double width, 2 double height, 3-7 part, 8-12 foreground,
                          13-17 background, 18 concealed */
    uint32_t ui4_ext;  /* 3 inverse, 4 underline, 8 no side-panel substitution, 12 substitution allowed */
} WGL_TTX_CELL_T;

#define WGL_TTX_ROW_FLAG_ROW_COLOR ((uint8_t)0x04)
#define WGL_TTX_ROW_FLAG_NO_CELLS  ((uint8_t)0x08)

typedef struct _WGL_TTX_ROW_T {
    uint8_t ui1_flags;
    uint8_t ui1_row;
    uint8_t ui1_row_color;
    uint8_t ui1_reserved;
    WGL_TTX_CELL_T at_cells[40];
} WGL_TTX_ROW_T;

/* A side-panel row: the same with 16 cells. */
typedef struct _WGL_TTX_SP_ROW_T {
    uint8_t ui1_flags;
    uint8_t ui1_row;
    uint8_t ui1_row_color;
    uint8_t ui1_reserved;
    WGL_TTX_CELL_T at_cells[16];
} WGL_TTX_SP_ROW_T;

typedef struct _WGL_TTX_DRCS_INFO_T {
    uint8_t aui1_clr_map[40]; /* DCLUT4 global, normal; DCLUT16 global, normal */
    uint16_t ui2_mode;
    const uint8_t *pui1_patterns; /* 384 patterns of 28 bytes */
    const uint8_t *pui1_ptn_desc; /* 96 bytes */
} WGL_TTX_DRCS_INFO_T;

#define WGL_TTX_DRCS_PTN_NUM  384
#define WGL_TTX_DRCS_PTN_SIZE 28

typedef struct _WGL_TTX_MAIN_ROWS_T {
    uint8_t ui1_count;
    const WGL_TTX_ROW_T *pt_rows;
} WGL_TTX_MAIN_ROWS_T;

typedef struct _WGL_TTX_SIDE_PNL_T {
    uint8_t ui1_left_on;
    uint8_t ui1_right_on;
    uint8_t ui1_left_cols;
    uint8_t ui1_count;
    const WGL_TTX_SP_ROW_T *pt_rows;
} WGL_TTX_SIDE_PNL_T;

#define WGL_TTX_PAGE_FLAG_HDR_SUPPRESSED  ((uint32_t)0x0002)
#define WGL_TTX_PAGE_FLAG_MAIN_SUPPRESSED ((uint32_t)0x0004)
#define WGL_TTX_PAGE_FLAG_ROW24_HIDDEN    ((uint32_t)0x0008)
#define WGL_TTX_PAGE_FLAG_SCREEN_COLOR    ((uint32_t)0x0010)
#define WGL_TTX_PAGE_FLAG_ROW_COLOR       ((uint32_t)0x0020)
#define WGL_TTX_PAGE_FLAG_BLACK_SUBST     ((uint32_t)0x0040)
#define WGL_TTX_PAGE_FLAG_CLUT            ((uint32_t)0x0080)
#define WGL_TTX_PAGE_FLAG_DRCS            ((uint32_t)0x0100)
#define WGL_TTX_PAGE_FLAG_HDR_ROW         ((uint32_t)0x0200)
#define WGL_TTX_PAGE_FLAG_MAIN_ROWS       ((uint32_t)0x0400)
#define WGL_TTX_PAGE_FLAG_SIDE_PANELS     ((uint32_t)0x0800)
#define WGL_TTX_PAGE_FLAG_ROW24_SHOWN     ((uint32_t)0x1000)

typedef struct _WGL_TTX_PAGE_INFO_T {
    uint32_t ui4_flags;
    uint32_t ui4_presentation;
    uint16_t ui2_page;
    uint16_t ui2_subcode;
    uint8_t ui1_screen_color;
    uint8_t ui1_row_color;
    uint8_t ui1_black_subst;
    uint8_t ui1_reserved;
    const uint16_t *pui2_clut;
    const WGL_TTX_DRCS_INFO_T *pt_drcs;
    const WGL_TTX_ROW_T *const *ppt_hdr_row;
    const WGL_TTX_MAIN_ROWS_T *pt_main_rows;
    const WGL_TTX_SIDE_PNL_T *pt_side_pnl;
} WGL_TTX_PAGE_INFO_T;

#define WGL_TTX_ADDON_FLAG_CLUT    ((uint32_t)0x02)
#define WGL_TTX_ADDON_FLAG_HDR_ROW ((uint32_t)0x08)

typedef struct _WGL_TTX_ADDON_INFO_T {
    uint32_t ui4_flags;
    uint32_t ui4_presentation;
    uint16_t ui2_page;
    uint16_t ui2_subcode;
    uint8_t ui1_first_col;
    uint8_t ui1_last_col;
    uint8_t aui1_reserved[2];
    const uint16_t *pui2_clut;
    const void *pv_reserved;
    const WGL_TTX_ROW_T *const *ppt_hdr_row;
} WGL_TTX_ADDON_INFO_T;

/* Flash description of an app cell. */
typedef struct _WGL_TTX_APP_FLASH_T {
    uint8_t ui1_mode;
    uint8_t ui1_on;
    uint8_t ui1_off;
} WGL_TTX_APP_FLASH_T;

typedef struct _WGL_TTX_APP_TEXT_T {
    uint8_t ui1_flags; /* bit 0 row's default background, nothing where no glyph */
    uint8_t ui1_reserved;
    uint16_t ui2_code;
    uint8_t ui1_part_col;
    uint8_t ui1_part_row;
    uint16_t ui2_style; /* 0 italic, 1 bold, 2 underline, 3 flash description */
    WGL_TTX_APP_FLASH_T t_flash;
    GL_COLOR_T t_fg;
    GL_COLOR_T t_bg;
    uint8_t ui1_spare;
} WGL_TTX_APP_TEXT_T;

typedef struct _WGL_TTX_APP_IMG_T {
    uint8_t ui1_flags; /* bit 0 row's default background, bit 1 flash description */
    uint8_t ui1_align;
    uint8_t aui1_reserved[2];
    HANDLE_T h_img_tpl;
    uint8_t ui1_width;
    uint8_t ui1_height;
    uint8_t ui1_first_col;
    uint8_t ui1_first_row;
    GL_COLOR_T t_bg;
    WGL_TTX_APP_FLASH_T t_flash;
    uint8_t ui1_spare;
} WGL_TTX_APP_IMG_T;

typedef struct _WGL_TTX_APP_OVRD_T {
    uint32_t ui4_flags; /* 0 code, 1 italic, 2 bold, 3 underline, 4 flash, 5 foreground, 6 background */
    uint16_t ui2_code;
    uint8_t ui1_part_col;
    uint8_t ui1_part_row;
    uint16_t ui2_style;
    WGL_TTX_APP_FLASH_T t_flash;
    GL_COLOR_T t_fg;
    GL_COLOR_T t_bg;
    uint8_t aui1_spare[3];
} WGL_TTX_APP_OVRD_T;

#define WGL_TTX_APP_CELL_NONE ((uint32_t)0)
#define WGL_TTX_APP_CELL_TEXT ((uint32_t)1)
#define WGL_TTX_APP_CELL_IMG  ((uint32_t)2)
#define WGL_TTX_APP_CELL_OVRD ((uint32_t)3)

typedef struct _WGL_TTX_APP_CELL_T {
    uint32_t ui4_reserved;
    uint32_t ui4_type;
    union {
        WGL_TTX_APP_TEXT_T t_text;
        WGL_TTX_APP_IMG_T t_img;
        WGL_TTX_APP_OVRD_T t_ovrd;
    } u;
} WGL_TTX_APP_CELL_T;

#define WGL_TTX_APP_PNL_FLAG_BG_DFT  ((uint8_t)0x01)
#define WGL_TTX_APP_PNL_FLAG_NO_CELL ((uint8_t)0x02)

typedef struct _WGL_TTX_APP_PNL_T {
    uint8_t ui1_flags;
    uint8_t aui1_spare[3];
    uint32_t ui4_placement; /* 0 with the main page, 1 left, 2 right, 3 all columns */
    uint32_t ui4_height;    /* 1 double height */
    GL_COLOR_T t_bg;
    uint32_t ui4_cell_count; /* 40 or 56 */
    WGL_TTX_APP_CELL_T at_cells[56];
} WGL_TTX_APP_PNL_T;

typedef struct _WGL_TTX_APP_MASK_T {
    uint32_t ui4_reserved;
    WGL_TTX_APP_CELL_T at_cells[56];
} WGL_TTX_APP_MASK_T;

/* Row layout block: the normal page (mode 0) or a zoomed layout (1..3). */
typedef struct _WGL_TTX_ROW_LAYOUT_0_T {
    uint8_t ui1_unused;
    uint8_t ui1_vgrid_rows;
    uint8_t ui1_hdr_row;
    uint8_t ui1_first_main_row;
    uint8_t ui1_slot_base_row;
    uint8_t aui1_reserved[3];
    uint8_t ui1_min_slots;
    uint8_t ui1_max_slots;
    uint8_t aui1_reserved2[2];
    uint32_t aui4_slots[4][2]; /* neither row, only 25, only 24, both */
    uint8_t aui1_spare[4];
} WGL_TTX_ROW_LAYOUT_0_T;

#define WGL_TTX_ZOOM_HDR_SUPPRESSED ((uint32_t)0x1)
#define WGL_TTX_ZOOM_HDR_DOUBLE_H   ((uint32_t)0x2)
#define WGL_TTX_ZOOM_SLOTS_SHOWN    ((uint32_t)0x4)
#define WGL_TTX_ZOOM_SLOTS_DOUBLE_H ((uint32_t)0x8)

typedef struct _WGL_TTX_ROW_LAYOUT_Z_T {
    uint32_t ui4_flags;
    uint8_t ui1_vgrid_rows;
    uint8_t ui1_hdr_row;
    uint8_t ui1_first_main_row;
    uint8_t ui1_last_mp_row;
    uint8_t ui1_first_ttx_row;
    uint8_t ui1_last_ttx_row;
    uint8_t ui1_slot_base_row;
    uint8_t ui1_unused;
    uint8_t ui1_min_slots;
    uint8_t ui1_max_slots;
    uint8_t aui1_reserved[2];
    uint32_t aui4_slots[4][2];
} WGL_TTX_ROW_LAYOUT_Z_T;

#define WGL_TTX_DISP_FLAG_NO_SIDE_PNL ((uint32_t)0x1)
#define WGL_TTX_DISP_FLAG_PLACEMENT   ((uint32_t)0x2)
#define WGL_TTX_DISP_FLAG_ROW_LAYOUT  ((uint32_t)0x4)

typedef struct _WGL_TTX_DISP_INFO_T {
    uint32_t ui4_flags;
    uint32_t ui4_placement;
    uint32_t ui4_placement_flags;
    uint32_t ui4_hdr_placement; /* placements 0..2; the left edge with 3 */
    uint32_t ui4_right_edge;
    uint32_t ui4_hdr_placement_3;
    uint32_t ui4_row_layout_mode;
    union {
        WGL_TTX_ROW_LAYOUT_0_T t_normal;
        WGL_TTX_ROW_LAYOUT_Z_T t_zoom;
        uint8_t aui1_bytes[48];
    } u_layout;
    uint16_t ui2_margin_left;
    uint16_t ui2_margin_top;
    uint16_t ui2_margin_right;
    uint16_t ui2_margin_bottom;
    /* 40-column block */
    uint16_t aui2_vp_margin_40[4]; /* left, top, right, bottom */
    uint32_t ui4_page_w_40;
    uint32_t ui4_page_h_40;
    uint32_t ui4_cols_40;
    uint32_t ui4_rows_40; /* low byte */
    uint8_t ui1_permit_scale_40;
    uint8_t ui1_spare_40;
    /* 56-column block */
    uint16_t aui2_vp_margin_56[4];
    uint32_t ui4_page_w_56;
    uint32_t ui4_page_h_56;
    uint32_t ui4_cols_56;
    uint32_t ui4_rows_56; /* low byte */
    uint8_t ui1_permit_scale_56;
    uint8_t aui1_spare[3];
} WGL_TTX_DISP_INFO_T;

#define WGL_TTX_MIX_FG     ((uint32_t)0x1)
#define WGL_TTX_MIX_BG     ((uint32_t)0x2)
#define WGL_TTX_MIX_SCREEN ((uint32_t)0x4)
#define WGL_TTX_MIX_ROW    ((uint32_t)0x8)

typedef struct _WGL_TTX_MIX_MODE_T {
    uint32_t ui4_mode;
    uint8_t ui1_alpha;
    GL_COLOR_T t_screen;
    GL_COLOR_T t_row;
} WGL_TTX_MIX_MODE_T;

/* Font sets. */
typedef struct _WGL_TTX_PART_T {
    uint8_t ui1_x;
    uint8_t ui1_y;
    uint8_t ui1_flag_a;
    uint8_t ui1_flag_b;
} WGL_TTX_PART_T;

typedef struct _WGL_TTX_PART_TBL_T {
    uint8_t ui1_count;
    uint8_t aui1_spare[3];
    const WGL_TTX_PART_T *apt_parts[4]; /* normal, double width, double height, double size */
} WGL_TTX_PART_TBL_T;

typedef int32_t (*WGL_TTX_REMAP_FCT_T)(uint16_t ui2_code, uint16_t *pui2_out);

typedef struct _WGL_TTX_FONT_ENTRY_T {
    uint32_t ui4_reserved;
    const char *ps_font_name;
    uint32_t e_font_size;
    WGL_TTX_REMAP_FCT_T pf_remap;
    int16_t i2_offset_y;
    int16_t i2_offset_b;
    uint8_t ui1_cols;
    uint8_t ui1_rows;
    uint8_t aui1_spare[2];
    const WGL_TTX_PART_TBL_T *pt_parts;
} WGL_TTX_FONT_ENTRY_T;

typedef struct _WGL_TTX_IMG_ENTRY_T {
    uint8_t aui1_reserved[2];
    int16_t i2_id;
    uint8_t aui1_reserved2[20];
    uint8_t ui1_cols;
    uint8_t ui1_rows;
    uint8_t aui1_spare[6];
} WGL_TTX_IMG_ENTRY_T;

typedef struct _WGL_TTX_CELL_DESC_T {
    uint32_t ui4_cell_w;
    uint32_t ui4_cell_h;
    uint16_t ui2_font_count;
    const WGL_TTX_FONT_ENTRY_T *pt_fonts;
    uint16_t ui2_img_count;
    const WGL_TTX_IMG_ENTRY_T *pt_imgs;
} WGL_TTX_CELL_DESC_T;

typedef struct _WGL_TTX_FONT_SET_T {
    uint32_t ui4_design_w;
    uint32_t ui4_design_h;
    uint32_t ui4_cols;
    uint8_t ui1_rows;
    WGL_TTX_CELL_DESC_T t_cell;
} WGL_TTX_FONT_SET_T;

#define WGL_TTX_INIT_FLAG_PALETTE      ((uint32_t)0x01)
#define WGL_TTX_INIT_FLAG_PALETTE_64   ((uint32_t)0x02)
#define WGL_TTX_INIT_FLAG_NO_HW_SCALER ((uint32_t)0x08)
#define WGL_TTX_INIT_FLAG_BRIGHTNESS   ((uint32_t)0x10)

typedef struct _WGL_TTX_INIT_T {
    uint32_t ui4_flags;
    uint16_t ui2_font_set_count;
    const WGL_TTX_FONT_SET_T *pt_font_sets;
    uint8_t ui1_pal_first;
    uint8_t ui1_pal_last;
    uint8_t ui1_brightness;
} WGL_TTX_INIT_T;

/* Display item kinds. */
#define WGL_TTX_DI_NONE    ((int32_t)0)
#define WGL_TTX_DI_FILL    ((int32_t)1)
#define WGL_TTX_DI_GLYPH   ((int32_t)2)
#define WGL_TTX_DI_IMG     ((int32_t)3)
#define WGL_TTX_DI_DRCS    ((int32_t)4)
#define WGL_TTX_DI_APP_IMG ((int32_t)5)

typedef struct _WGL_TTX_DISP_ITEM_T {
    int32_t i4_kind;
    union {
        struct {
            GL_COLOR_T t_color;
            GL_COLOR_T t_line;
            uint8_t ui1_double_w;
            uint8_t ui1_double_h;
            uint8_t ui1_attr_bit4;
            uint8_t ui1_attr_bit3;
            uint8_t ui1_line;
        } t_fill;
        struct {
            uint32_t ui4_style;
            HANDLE_T h_font;
            uint16_t ui2_code;
            uint8_t ui1_cols;
            uint8_t ui1_rows;
            uint8_t ui1_part_x;
            uint8_t ui1_part_y;
            int16_t i2_offset_y;
            int16_t i2_offset_b;
            GL_COLOR_T t_fg;
            GL_COLOR_T t_bg;
            uint8_t ui1_underline;
        } t_glyph;
        struct {
            uint32_t ui4_zero;
            const WGL_TTX_IMG_ENTRY_T *pt_img;
            uint8_t ui1_col;
            uint8_t ui1_row;
            GL_COLOR_T t_fg;
            GL_COLOR_T t_bg;
            uint8_t ui1_zero;
        } t_img;
        struct {
            uint32_t ui4_flags;
            uint16_t ui2_ptn;
            uint32_t ui4_zero;
            GL_COLOR_T t_fg;
            GL_COLOR_T t_bg;
            const uint8_t *pui1_ptn; /* NULL: draw the background */
            uint8_t ui1_underline;
        } t_drcs;
        struct {
            uint8_t ui1_align;
            HANDLE_T h_img_tpl;
            uint8_t ui1_width;
            uint8_t ui1_height;
            uint8_t ui1_first_col;
            uint8_t ui1_first_row;
            GL_COLOR_T t_bg;
        } t_app_img;
    } u;
} WGL_TTX_DISP_ITEM_T;

/* The empty cell: a G0 space. */
TVMW_API extern const WGL_TTX_CELL_T ttx_wgl_default_cell;
/* CLUTs 0..3 of EN 300 706 as 0x0RGB (CLUT 1 entry 0, transparent, as 0). */
TVMW_API extern const uint16_t t_g_ttx_cluts_dft_const[32];

/* Converts count 7-bit characters with the G0 set of a designation (national
 * option, variant 0) into UTF-16: -1 for a designation with bit 7 set, -13 at
 * a character outside 0x20..0x7F (the earlier ones are converted), else 0. */
TVMW_API int32_t x_wgl_ttx_util_g0_dft_chs_to_w2s(uint8_t ui1_designation, const uint8_t *pui1_chars,
                                                  uint32_t ui4_count, uint16_t *pui2_out);

/* The widget (type WGL_WIDGET_TYPE_TTX). The host hands pages and header
 * add-ons over by reference (its own pointer-sized value, 0 for none); the
 * widget owns a reference from the command that hands it over until it
 * gives it back through the free callback, exactly once. */
#define WGL_CONTENT_TTX_DEF ((uint32_t)5633)

typedef int32_t (*WGL_TTX_GET_PAGE_INFO_FCT_T)(uintptr_t z_page, void *pv_tag, WGL_TTX_PAGE_INFO_T *pt_info);
typedef void (*WGL_TTX_FREE_PAGE_FCT_T)(uintptr_t z_page, void *pv_tag);
typedef int32_t (*WGL_TTX_GET_ADDON_INFO_FCT_T)(uintptr_t z_addon, void *pv_tag, WGL_TTX_ADDON_INFO_T *pt_info);
typedef void (*WGL_TTX_FREE_ADDON_FCT_T)(uintptr_t z_addon, void *pv_tag);
/* pv_value: 0 or 1 for code 1, a record valid during the call for 2 and 3. */
typedef void (*WGL_TTX_NFY_FCT_T)(HANDLE_T h_widget, uint32_t ui4_code, void *pv_tag, void *pv_value);

#define WGL_TTX_NFY_FLUSHED     ((uint32_t)0)
#define WGL_TTX_NFY_REVEAL      ((uint32_t)1)
#define WGL_TTX_NFY_DISP_INFO   ((uint32_t)2)
#define WGL_TTX_NFY_MIX_MODE    ((uint32_t)3)
#define WGL_TTX_NFY_APP_PAINTED ((uint32_t)4)

/* The host's five callbacks, each with the tag it is given back. */
typedef struct _WGL_TTX_CB_T {
    WGL_TTX_GET_PAGE_INFO_FCT_T pf_get_page_info;
    void *pv_get_page_tag;
    WGL_TTX_FREE_PAGE_FCT_T pf_free_page;
    void *pv_free_page_tag;
    WGL_TTX_GET_ADDON_INFO_FCT_T pf_get_addon_info;
    void *pv_get_addon_tag;
    WGL_TTX_FREE_ADDON_FCT_T pf_free_addon;
    void *pv_free_addon_tag;
    WGL_TTX_NFY_FCT_T pf_nfy;
    void *pv_nfy_tag;
} WGL_TTX_CB_T;

typedef struct _WGL_TTX_CREATE_INFO_T {
    WGL_TTX_CB_T t_cb;
    uint32_t ui4_disp_mode; /* bits 0-1 */
    WGL_TTX_DISP_INFO_T t_disp;
    GL_COLOR_T t_dft_screen;
    GL_COLOR_T t_dft_row;
    uint32_t ui4_vp_margin_clr_method;
} WGL_TTX_CREATE_INFO_T;

/* Commands (x_wgl_do_cmd): the widget's own are WGL_CMD_TTX_BASE + n. */
#define WGL_CMD_TTX_BASE              ((uint32_t)0x10002C00)
#define WGL_CMD_TTX_SHOW              (WGL_CMD_TTX_BASE + 0)
#define WGL_CMD_TTX_HDR_VISIBLE       (WGL_CMD_TTX_BASE + 1)
#define WGL_CMD_TTX_MP_SP_VISIBLE     (WGL_CMD_TTX_BASE + 2)
#define WGL_CMD_TTX_APP_PNL_VISIBLE   (WGL_CMD_TTX_BASE + 3)
#define WGL_CMD_TTX_APP_LAYER_VISIBLE (WGL_CMD_TTX_BASE + 4)
#define WGL_CMD_TTX_BORDER_TYPE       (WGL_CMD_TTX_BASE + 5)
#define WGL_CMD_TTX_BORDER_CMD        (WGL_CMD_TTX_BASE + 6)
#define WGL_CMD_TTX_SET_APP_PNL       (WGL_CMD_TTX_BASE + 7)
#define WGL_CMD_TTX_SET_APP_MASK      (WGL_CMD_TTX_BASE + 8)
#define WGL_CMD_TTX_CLEAR_APP_MASK    (WGL_CMD_TTX_BASE + 9)
#define WGL_CMD_TTX_REVEAL            (WGL_CMD_TTX_BASE + 10)
#define WGL_CMD_TTX_DISP_INFO         (WGL_CMD_TTX_BASE + 11)
#define WGL_CMD_TTX_MIX_MODE          (WGL_CMD_TTX_BASE + 12)
#define WGL_CMD_TTX_REPAINT_ROW       (WGL_CMD_TTX_BASE + 13)
#define WGL_CMD_TTX_FLUSH             (WGL_CMD_TTX_BASE + 14)
#define WGL_CMD_TTX_REPAINT_MASK      (WGL_CMD_TTX_BASE + 15)
#define WGL_CMD_TTX_REPAINT_APP_PNL   (WGL_CMD_TTX_BASE + 16)
#define WGL_CMD_TTX_REPAINT_APP_LAYER (WGL_CMD_TTX_BASE + 17)
#define WGL_CMD_TTX_FLUSH_NFY         (WGL_CMD_TTX_BASE + 18)
#define WGL_CMD_TTX_ROW_TRANSP        (WGL_CMD_TTX_BASE + 19)
#define WGL_CMD_TTX_VP_MARGIN_METHOD  (WGL_CMD_TTX_BASE + 20)
#define WGL_CMD_TTX_BOX_SHOW_TYPE     (WGL_CMD_TTX_BASE + 21)
#define WGL_CMD_TTX_BOTTOM_ROW_ATTR   (WGL_CMD_TTX_BASE + 22)
#define WGL_CMD_TTX_MARK_SHOWN        (WGL_CMD_TTX_BASE + 23)
#define WGL_CMD_TTX_NEW_PAGE          (WGL_CMD_TTX_BASE + 100)
#define WGL_CMD_TTX_NEW_ADDON         (WGL_CMD_TTX_BASE + 101)
#define WGL_CMD_TTX_NEW_ADDON_FLUSH   (WGL_CMD_TTX_BASE + 102)
#define WGL_CMD_TTX_CLEAR_LAYER       (WGL_CMD_TTX_BASE + 103)
#define WGL_CMD_TTX_BRIGHTNESS        (WGL_CMD_TTX_BASE + 104)

/* Targets of the common set-colour command (WGL_CMD_COMMON_SET_COLOR, the
 * colour record's first colour): the default full-screen and full-row colour. */
#define WGL_TTX_CLR_TARGET_SCREEN ((uint8_t)129)
#define WGL_TTX_CLR_TARGET_ROW    ((uint8_t)130)

/* Command 19's record: areas of the canvas kept transparent over rows
 * (mode 0) or over a rectangle of the widget (mode 1). */
typedef struct _WGL_TTX_ROW_TRANSP_T {
    uint8_t ui1_reserved;
    uint8_t ui1_on;
    uint8_t ui1_mode;
    uint8_t ui1_pairs;
    uint8_t aui1_rows[2][2];
    int32_t i4_left;
    int32_t i4_top;
    int32_t i4_right;
    int32_t i4_bottom;
} WGL_TTX_ROW_TRANSP_T;

/* Command 6's record: a border command with two parameters, each a pointer
 * to ui4_len bytes or (b_is_value) the value itself, of length 4. */
typedef struct _WGL_TTX_BDR_CMD_T {
    uint32_t ui4_cmd;
    void *pv_param1;
    uint8_t b_param1_is_value;
    uint32_t ui4_param1_len;
    void *pv_param2;
    uint8_t b_param2_is_value;
    uint32_t ui4_param2_len;
} WGL_TTX_BDR_CMD_T;

/* Starts the widget type and its core (once; called again, the record is
 * taken anew): -1 for a missing record or font-set list, a palette range
 * that does not match the flags, or a brightness outside 50..100 with its
 * flag. */
TVMW_API int32_t x_wgl_ttx_init(const WGL_TTX_INIT_T *pt_init);

/* Hooks of the test kit (x_wgl_test.h), one branch each when unused:
 * "ttx_thread" holding the next message it takes, or let go, and waited for
 * until it has served its queue to the end and waits on it empty (0, or -9
 * after the time-out; -5 without memory; -8 on "ttx_thread" itself, a
 * procedure it runs among it, where the sync would wait for itself); the
 * thread's handle. */
TVMW_API int32_t wgl_ttx_core_pause(BOOL_T b_pause);
TVMW_API int32_t wgl_ttx_core_sync(uint32_t ui4_timeout_ms);
TVMW_API HANDLE_T wgl_ttx_core_thread(void);

TVMW_EXTERN_C_END

#endif /* X_WGL_TTX_H */
