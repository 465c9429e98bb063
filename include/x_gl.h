/* Graphics library: colours, colour modes, result codes, graphics objects
 * behind handles (screens, planes, views, surfaces, palettes, clippers), and
 * the start-up of the display on DirectFB.
 *
 * Everything the set shows is a surface shown on a plane through a view. A
 * handle names one object; an object lives until its last handle, duplicates
 * included, is freed with x_gl_obj_free. */
#ifndef X_GL_H
#define X_GL_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results. */
#define GLR_OK                   ((int32_t)0)
#define GLR_INV_ARG              ((int32_t)-1)
#define GLR_INV_HANDLE           ((int32_t)-2)
#define GLR_NO_MEMORY            ((int32_t)-4)
#define GLR_IO_ERROR             ((int32_t)-5)
#define GLR_SURFACE_LOCKED       ((int32_t)-6)
#define GLR_NOT_LOCKED           ((int32_t)-7)
#define GLR_INV_TYPE             ((int32_t)-13)
#define GLR_HANDLE_FAIL          ((int32_t)-15)
#define GLR_DRV_ERROR            ((int32_t)-16)
#define GLR_COMPRESS_ERROR       ((int32_t)-21)
#define GLR_BUSY                 ((int32_t)-22)
#define GLR_NOT_SUPPORTED        ((int32_t)-23)
#define GLR_FORMAT_NOT_SUPPORTED ((int32_t)-25)
#define GLR_AUTOFREE_FAIL        ((int32_t)-102)

/* Handle types of the group 704-716 (708-712 and 716 name no object). */
#define HT_GL_GROUP    ((HANDLE_TYPE_T)704)
#define HT_GL_SCREEN   ((HANDLE_TYPE_T)704)
#define HT_GL_PLANE    ((HANDLE_TYPE_T)705)
#define HT_GL_VIEW     ((HANDLE_TYPE_T)706)
#define HT_GL_SURFACE  ((HANDLE_TYPE_T)707)
#define HT_GL_PALETTE  ((HANDLE_TYPE_T)713)
#define HT_GL_CLIPPER  ((HANDLE_TYPE_T)714)
#define HT_GL_GRAPHICS ((HANDLE_TYPE_T)715)
#define HT_GL_LAST     ((HANDLE_TYPE_T)716)

/* Colour modes; also bit positions of 32-bit colour-mode masks. */
typedef uint32_t GL_COLORMODE_T;
#define GL_COLORMODE_YUV_CLUT2   ((GL_COLORMODE_T)0)
#define GL_COLORMODE_YUV_CLUT4   ((GL_COLORMODE_T)1)
#define GL_COLORMODE_YUV_CLUT8   ((GL_COLORMODE_T)2)
#define GL_COLORMODE_UYVY        ((GL_COLORMODE_T)3)
#define GL_COLORMODE_YUY2        ((GL_COLORMODE_T)4)
#define GL_COLORMODE_AYUV8888    ((GL_COLORMODE_T)5)
#define GL_COLORMODE_ARGB_CLUT2  ((GL_COLORMODE_T)6)
#define GL_COLORMODE_ARGB_CLUT4  ((GL_COLORMODE_T)7)
#define GL_COLORMODE_ARGB_CLUT8  ((GL_COLORMODE_T)8)
#define GL_COLORMODE_RGB565      ((GL_COLORMODE_T)9)
#define GL_COLORMODE_ARGB1555    ((GL_COLORMODE_T)10)
#define GL_COLORMODE_ARGB4444    ((GL_COLORMODE_T)11)
#define GL_COLORMODE_ARGB8888    ((GL_COLORMODE_T)12)
#define GL_COLORMODE_I420_A      ((GL_COLORMODE_T)13)
#define GL_COLORMODE_I420_B      ((GL_COLORMODE_T)14)
#define GL_COLORMODE_RESERVED_15 ((GL_COLORMODE_T)15)
#define GL_COLORMODE_RESERVED_16 ((GL_COLORMODE_T)16)
#define GL_COLORMODE_NV12        ((GL_COLORMODE_T)17)
#define GL_COLORMODE_NV21        ((GL_COLORMODE_T)18)

/* A colour: alpha, then red/Y, green/U, blue/V, in DirectFB's byte order. In
 * the palette modes u3 is the palette index. */
typedef struct _GL_COLOR_T {
    uint8_t a;
    union {
        uint8_t r;
        uint8_t y;
    } u1;
    union {
        uint8_t g;
        uint8_t u;
    } u2;
    union {
        uint8_t b;
        uint8_t v;
        uint8_t index;
    } u3;
} GL_COLOR_T;

/* Right and bottom are exclusive; right <= left or bottom <= top is empty. */
typedef struct _GL_RECT_T {
    int32_t i4_left;
    int32_t i4_top;
    int32_t i4_right;
    int32_t i4_bottom;
} GL_RECT_T;

typedef struct _GL_POINT_T {
    int32_t i4_x;
    int32_t i4_y;
} GL_POINT_T;

typedef struct _GL_SIZE_T {
    uint32_t ui4_width;
    uint32_t ui4_height;
} GL_SIZE_T;

/* Description of a surface. */
typedef struct _GL_SURFACE_DESC_T {
    uint32_t ui4_width;
    uint32_t ui4_height;
    GL_COLORMODE_T e_clrmode;
    HANDLE_T h_palette; /* recorded with the surface, or 0 */
    HANDLE_T h_clipper; /* its first rectangle becomes the clip, or 0 */
} GL_SURFACE_DESC_T;

#define GL_MAX_SUBPLANE 3

typedef struct _GL_SUBPLANE_T {
    void *pv_bits;
    uint32_t ui4_width;
    uint32_t ui4_height;
    uint32_t ui4_pitch; /* bytes per row */
} GL_SUBPLANE_T;

/* Filled by a pixel lock; only the first subplane is used. */
typedef struct _GL_LOCK_INFO_T {
    GL_COLORMODE_T e_clrmode;
    uint32_t ui4_subplane;
    GL_SUBPLANE_T at_subplane[GL_MAX_SUBPLANE];
} GL_LOCK_INFO_T;

typedef struct _GL_SURF_INFO_T {
    GL_COLORMODE_T e_clrmode;
    uint32_t ui4_width;
    uint32_t ui4_height;
    uint32_t ui4_reserved;
} GL_SURF_INFO_T;

typedef struct _GL_SCREEN_STATUS_T {
    uint32_t ui4_width;
    uint32_t ui4_height;
    uint32_t ui4_reserved;
} GL_SCREEN_STATUS_T;

typedef struct _GL_PLANE_CAPS_T {
    uint32_t ui4_clrmode_mask;
    uint32_t ui4_caps;
    uint32_t ui4_reserved;
} GL_PLANE_CAPS_T;

#define GL_PLANE_NAME_LEN 17

typedef struct _GL_PLANE_STATUS_T {
    char s_name[GL_PLANE_NAME_LEN]; /* at most 16 characters and a NUL */
    uint8_t ui1_level;
    uint8_t ui1_alpha;
    uint8_t aui1_reserved[3];
} GL_PLANE_STATUS_T;

/* Display-option flags of a viewport. */
#define GL_DISP_OPT_POSITION   ((uint8_t)0x01)
#define GL_DISP_OPT_COLORKEY   ((uint8_t)0x02)
#define GL_DISP_OPT_ALPHA_MODE ((uint8_t)0x04)
#define GL_DISP_OPT_SIZE       ((uint8_t)0x10)

/* Alpha modes: blend with the alpha channel and the opacity, or opacity only. */
#define GL_ALPHA_MODE_CHANNEL ((uint8_t)1)
#define GL_ALPHA_MODE_OPACITY ((uint8_t)3)

/* How a surface is shown through a viewport. The fields after ui1_scale_mode
 * are carried for the widget framework and not read by the graphics library. */
typedef struct _GL_DISPLAY_OPT_T {
    uint8_t ui1_disp_flags;
    uint8_t ui1_alpha_mode;
    uint8_t ui1_reserved;
    GL_COLOR_T t_colorkey; /* u1.r, u2.g, u3.b: the source colour key */
    uint8_t ui1_pad;
    GL_POINT_T t_pos;
    GL_SIZE_T t_size;
    uint8_t ui1_scale_mode; /* 0: the viewport covers the whole screen */
    uint8_t ui1_pad2;
    uint16_t ui2_scale_x;
    uint16_t ui2_scale_y;
    uint16_t ui2_pad3;
    uint32_t ui4_value1;
    uint32_t ui4_value2;
    uint8_t aui1_extra[4];
} GL_DISPLAY_OPT_T;

/* Fixed layouts shared with the widget framework and the driver. */
typedef char GL_DISPLAY_OPT_T_is_44_bytes[(sizeof(GL_DISPLAY_OPT_T) == 44) ? 1 : -1];
typedef char GL_PLANE_STATUS_T_is_22_bytes[(sizeof(GL_PLANE_STATUS_T) == 22) ? 1 : -1];
typedef char GL_COLOR_T_is_4_bytes[(sizeof(GL_COLOR_T) == 4) ? 1 : -1];

/* Start-up: once per process; later calls answer GLR_OK at once. */
TVMW_API int32_t gl_init(GL_COLORMODE_T e_clrmode, void *pv_arg1, void *pv_arg2, void *pv_arg3);
TVMW_API int32_t x_gl_init(GL_COLORMODE_T e_clrmode);
TVMW_API int32_t gl_cli_init(void);

/* Objects. */
TVMW_API int32_t x_gl_obj_free(HANDLE_T h_obj);
TVMW_API BOOL_T gl_is_valid_obj(HANDLE_T h_obj, HANDLE_TYPE_T e_type);
/* Graphics objects alive now (surfaces, palettes, views, ...): for leak checks. */
TVMW_API uint32_t gl_obj_stat_get(void);
/* Kept for callers of the old interface: always 0. */
TVMW_API uint32_t gl_compose_packed_color(const GL_COLOR_T *pt_color, GL_COLORMODE_T e_clrmode);

/* Screens. */
TVMW_API int32_t x_gl_screen_open(const char *ps_name, void *pv_arg1, void *pv_arg2, HANDLE_T *ph_screen);
TVMW_API int32_t x_gl_screen_get_status(HANDLE_T h_screen, GL_SCREEN_STATUS_T *pt_status);
TVMW_API int32_t x_gl_screen_enable(HANDLE_T h_screen, BOOL_T b_enable);
TVMW_API int32_t x_gl_screen_get_panel_size(HANDLE_T h_screen, uint32_t *pui4_width, uint32_t *pui4_height);

/* Planes. */
TVMW_API int32_t x_gl_plane_num(uint16_t *pui2_num);
TVMW_API int32_t x_gl_plane_enum(HANDLE_T h_screen, uint16_t ui2_idx, GL_PLANE_CAPS_T *pt_caps);
TVMW_API int32_t x_gl_plane_open(HANDLE_T h_screen, uint16_t ui2_idx, HANDLE_T *ph_plane);
TVMW_API int32_t x_gl_plane_get_capability(HANDLE_T h_plane, void *pv_arg, GL_PLANE_CAPS_T *pt_caps);
TVMW_API int32_t x_gl_plane_get_status(HANDLE_T h_plane, GL_PLANE_STATUS_T *pt_status);
TVMW_API int32_t x_gl_plane_get_linked_screen(HANDLE_T h_plane, void *pv_arg1, void *pv_arg2, HANDLE_T *ph_screen);
TVMW_API int32_t x_gl_plane_set_alpha(HANDLE_T h_plane, uint8_t ui1_alpha);
TVMW_API int32_t x_gl_plane_get_order(HANDLE_T h_plane, int32_t *pi4_level);
/* b_relative: the level moves by i4_value; else it becomes i4_value (0 when negative). */
TVMW_API int32_t x_gl_plane_reorder(HANDLE_T h_plane, BOOL_T b_relative, int32_t i4_value);
TVMW_API int32_t x_gl_plane_enable(HANDLE_T h_plane, BOOL_T b_on);
/* Shows the view on the plane (0: takes the plane's views down). */
TVMW_API int32_t x_gl_plane_flip(HANDLE_T h_plane, HANDLE_T h_view, BOOL_T b_arg);
TVMW_API int32_t x_gl_plane_link(HANDLE_T h_plane, HANDLE_T h_other, BOOL_T b_link);
TVMW_API int32_t x_gl_plane_config(HANDLE_T h_plane, void *pv_config);

/* Views. A plane's window (or layer) holds one surface: a flip shows the
 * first viewport with a surface; the other viewports' surfaces keep their
 * own storage and pixels. */
TVMW_API int32_t x_gl_view_create(uint32_t ui4_value1, uint32_t ui4_value2, uint32_t ui4_value3, HANDLE_T *ph_view);
TVMW_API int32_t x_gl_view_create_viewport(HANDLE_T h_view, HANDLE_T h_surface, const GL_DISPLAY_OPT_T *pt_opt,
                                           void *pv_arg);
TVMW_API int32_t x_gl_view_delete_viewport(HANDLE_T h_view, uint32_t ui4_idx);
TVMW_API int32_t x_gl_view_reconfig_viewport(HANDLE_T h_view, uint32_t ui4_idx, const GL_DISPLAY_OPT_T *pt_opt);

/* Palettes. */
TVMW_API int32_t x_gl_palette_create(GL_COLORMODE_T e_clrmode, uint16_t ui2_count, const GL_COLOR_T *pt_entries,
                                     HANDLE_T *ph_palette);
TVMW_API int32_t x_gl_palette_create_with_id(GL_COLORMODE_T e_clrmode, uint16_t ui2_count, const GL_COLOR_T *pt_entries,
                                             uint32_t ui4_id, HANDLE_T *ph_palette);
TVMW_API int32_t x_gl_palette_set_entries(HANDLE_T h_palette, uint16_t ui2_base, uint16_t ui2_count,
                                          const GL_COLOR_T *pt_entries);
TVMW_API int32_t x_gl_palette_get_entries(HANDLE_T h_palette, uint16_t ui2_base, uint16_t ui2_count,
                                          GL_COLOR_T *pt_entries);
/* b_flag 0: nearest entry over the whole palette (lowest index on ties);
 * otherwise DirectFB's best match. */
TVMW_API int32_t x_gl_palette_match_color(HANDLE_T h_palette, BOOL_T b_flag, const GL_COLOR_T *pt_color,
                                          GL_COLOR_T *pt_match, uint16_t *pui2_idx);
TVMW_API int32_t x_gl_palette_match_color_ex(HANDLE_T h_palette, uint16_t ui2_base, uint16_t ui2_count,
                                             uint32_t ui4_arg, const GL_COLOR_T *pt_color, GL_COLOR_T *pt_match,
                                             uint16_t *pui2_idx);

/* Clippers: lists of rectangles whose first one clips a surface. */
TVMW_API int32_t x_gl_clipper_create(uint32_t ui4_count, const GL_RECT_T *pt_rects, HANDLE_T *ph_clipper);
TVMW_API int32_t x_gl_clipper_get_clip_list(HANDLE_T h_clipper, uint16_t *pui2_count, GL_RECT_T *pt_rect);
TVMW_API int32_t x_gl_clipper_set_clip_list(HANDLE_T h_clipper, uint32_t ui4_count, const GL_RECT_T *pt_rect);

/* Surfaces. */
TVMW_API int32_t x_gl_surface_create(const GL_SURFACE_DESC_T *pt_desc, HANDLE_T *ph_surface);
TVMW_API int32_t x_gl_surface_create_from_fbm(const GL_SURFACE_DESC_T *pt_desc, HANDLE_T *ph_surface);
TVMW_API int32_t x_gl_surface_reconfig(HANDLE_T h_surface, uint32_t ui4_width, uint32_t ui4_height,
                                       GL_COLORMODE_T e_clrmode);
TVMW_API int32_t x_gl_surface_lock(HANDLE_T h_surface, const GL_RECT_T *pt_rect, uint32_t ui4_flags,
                                   GL_LOCK_INFO_T *pt_info);
TVMW_API int32_t x_gl_surface_unlock(HANDLE_T h_surface, const GL_RECT_T *pt_rect);
TVMW_API int32_t x_gl_surface_get_info(HANDLE_T h_surface, GL_SURF_INFO_T *pt_info);
/* The surface keeps h_palette and frees it when it is replaced or the surface
 * goes: pass a duplicate of a handle you keep using. */
TVMW_API int32_t x_gl_surface_set_palette(HANDLE_T h_surface, HANDLE_T h_palette);
TVMW_API int32_t x_gl_surface_set_clipper(HANDLE_T h_surface, HANDLE_T h_clipper);

/* Software drawing's 20.12 trigonometry: 4096 x cos and sin of 0..360
 * degrees, 4096 x tan^2 and cot^2 of 0..359 (INT32_MIN at their poles). */
TVMW_API extern const int32_t g_fx_cos_tbl[361];
TVMW_API extern const int32_t g_fx_sin_tbl[361];
TVMW_API extern const int32_t g_fx_tan2_tbl[360];
TVMW_API extern const int32_t g_fx_cot2_tbl[360];

/* Blit areas. Clips and rectangles are right and bottom exclusive; each
 * answers 1 with its outputs, or 0 (outputs untouched) when nothing remains.
 * The w x h area at the source position is cut to the source clip, its copy
 * at the destination position to the destination clip, each cut carried over
 * to the other. */
TVMW_API int32_t gl_calc_blt_area(const GL_RECT_T *pt_src_clip, int32_t i4_src_x, int32_t i4_src_y,
                                  const GL_RECT_T *pt_dst_clip, int32_t i4_dst_x, int32_t i4_dst_y, int32_t i4_width,
                                  int32_t i4_height, GL_POINT_T *pt_src, GL_POINT_T *pt_dst, GL_SIZE_T *pt_size);
/* The same for a copy turned clockwise by 0, 90, 180 or 270 degrees (90 and
 * 270: the destination area is h wide and w tall). The outputs are the upper
 * left pixel of the source area still copied, the destination position and
 * the destination size. */
TVMW_API int32_t gl_calc_blt_area_with_rotation(const GL_RECT_T *pt_src_clip, int32_t i4_src_x, int32_t i4_src_y,
                                                const GL_RECT_T *pt_dst_clip, int32_t i4_dst_x, int32_t i4_dst_y,
                                                int32_t i4_width, int32_t i4_height, uint32_t ui4_rotation,
                                                GL_POINT_T *pt_src, GL_POINT_T *pt_dst, GL_SIZE_T *pt_size);
/* A stretched blit of the source area (sx, sy, sw, sh) onto the destination
 * area (dx, dy, dw, dh): *pt_src_rect and *pt_dst_rect come in as the clips
 * and go out as the source and destination rectangles that remain. A zero
 * size, or a shrink past 1/4096, leaves nothing. */
TVMW_API int32_t gl_calc_blt_area_ex(GL_RECT_T *pt_src_rect, int32_t i4_src_x, int32_t i4_src_y, uint32_t ui4_src_w,
                                     uint32_t ui4_src_h, GL_RECT_T *pt_dst_rect, int32_t i4_dst_x, int32_t i4_dst_y,
                                     uint32_t ui4_dst_w, uint32_t ui4_dst_h);
/* Leaves both values as they are. */
TVMW_API void gl_identity_matrix(int32_t *pi4_x, int32_t *pi4_y);

TVMW_EXTERN_C_END

#endif /* X_GL_H */
