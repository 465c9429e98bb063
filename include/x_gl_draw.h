/* Graphics library: what changes a surface's pixels. Blits between surfaces
 * (plain, blended, colour-keyed, stretched, raster operations, composed,
 * rotated, tiled patterns), fills and figures; the compressed pattern
 * pictures and their cache; graphics contexts, which draw in a widget's own
 * coordinates.
 *
 * Every operation draws inside the destination's clip: its clip rectangle
 * narrowed by the first rectangle of its clipper. The last argument, sync,
 * is 2 to wait until the accelerator is idle before returning. */
#ifndef X_GL_DRAW_H
#define X_GL_DRAW_H

#include "x_gl.h"

TVMW_EXTERN_C_BEGIN

/* Compose rules (Porter-Duff). Rules 4 and 7 blend with the source's alpha
 * channel times the given alpha; the others copy. */
#define GL_COMPOSE_CLEAR    ((uint8_t)0)
#define GL_COMPOSE_DST_IN   ((uint8_t)1)
#define GL_COMPOSE_DST_OUT  ((uint8_t)2)
#define GL_COMPOSE_DST_OVER ((uint8_t)3)
#define GL_COMPOSE_SRC      ((uint8_t)4)
#define GL_COMPOSE_SRC_IN   ((uint8_t)5)
#define GL_COMPOSE_SRC_OUT  ((uint8_t)6)
#define GL_COMPOSE_SRC_OVER ((uint8_t)7)

/* Sync argument: wait for the accelerator. In x_gl_surface_blt only, bit 27
 * flips the source's area to the screen in place of the blit. */
#define GL_SYNC          ((uint32_t)2)
#define GL_BLT_FLIP_ONLY ((uint32_t)0x8000000)

/* Draw modes of the figures. */
#define GL_DRAW_OUTLINE ((uint32_t)1)
#define GL_DRAW_FILL    ((uint32_t)2)

/* Rotation word of x_gl_surface_rotate_blt: degrees clockwise (0, 90, 180,
 * 270) in the low 16 bits, mirror left to right first with bit 16. */
#define GL_ROTATE_MIRROR ((uint32_t)0x10000)

/* Corner radii of a rounded rectangle: four {rx, ry} pairs, and a selector
 * whose bit pairs pick each corner's pair (bits 0-1 bottom-right, 2-3
 * bottom-left, 4-5 top-left, 6-7 top-right). */
typedef struct _GL_ROUND_RECT_RADII_T {
    int32_t ai4_rx_ry[4][2];
    uint8_t ui1_select;
} GL_ROUND_RECT_RADII_T;

/* Blits. Coordinates are signed, sizes unsigned; a size above INT32_MAX is
 * GLR_INV_ARG. */
TVMW_API int32_t x_gl_surface_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                                  int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint32_t ui4_sync);
/* Source times alpha over the destination times (1 - alpha). */
TVMW_API int32_t x_gl_surface_blend(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                                    int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha,
                                    uint32_t ui4_sync);
/* Source pixels of the key colour (r, g, b; the index u3 on palette
 * sources) leave the destination as it is. */
TVMW_API int32_t x_gl_surface_transp_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                                         int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha,
                                         uint8_t ui1_unused, const GL_COLOR_T *pt_key, void *pv_unused,
                                         uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_stretch_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, uint32_t ui4_dw,
                                          uint32_t ui4_dh, int32_t i4_sx, int32_t i4_sy, uint32_t ui4_sw,
                                          uint32_t ui4_sh, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_adv_stretch_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy,
                                              uint32_t ui4_dw, uint32_t ui4_dh, int32_t i4_sx, int32_t i4_sy,
                                              uint32_t ui4_sw, uint32_t ui4_sh, uint32_t ui4_sync);
/* Raster operations 0-3: source alpha, saturated destination, XOR, XOR of
 * the saturated destination. */
TVMW_API int32_t x_gl_surface_rop_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                                      int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_rop,
                                      uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_compose(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                                      int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha,
                                      uint8_t ui1_rule, uint32_t ui4_sync);
/* Failures of the rotation: GLR_INV_ARG for another angle,
 * GLR_FORMAT_NOT_SUPPORTED for a pair of colour modes it cannot convert. */
TVMW_API int32_t x_gl_surface_rotate_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                                         int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha,
                                         uint32_t ui4_rotation, uint32_t ui4_sync);

/* Tiles the pattern rectangle (px, py, pw, ph) of the source over the
 * destination area (dx, dy, dw, dh), from its top-left corner. */
TVMW_API int32_t x_gl_surface_patblt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, uint32_t ui4_dw,
                                     uint32_t ui4_dh, int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph,
                                     uint8_t ui1_unused, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_pat_compose(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, uint32_t ui4_dw,
                                          uint32_t ui4_dh, int32_t i4_px, int32_t i4_py, uint32_t ui4_pw,
                                          uint32_t ui4_ph, uint8_t ui1_alpha, uint8_t ui1_rule, uint32_t ui4_sync);
/* ui1_key_on 0: the key is not used and the tiles are copied. */
TVMW_API int32_t x_gl_surface_transp_patblt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy,
                                            uint32_t ui4_dw, uint32_t ui4_dh, int32_t i4_px, int32_t i4_py,
                                            uint32_t ui4_pw, uint32_t ui4_ph, uint8_t ui1_alpha, uint8_t ui1_key_on,
                                            const GL_COLOR_T *pt_key, void *pv_unused, uint32_t ui4_sync);

/* Fills. x_gl_surface_fill fills the whole clip with the colour (its index
 * u3 on palette surfaces). */
TVMW_API int32_t x_gl_surface_fill(HANDLE_T h_surf, const GL_COLOR_T *pt_color, uint32_t ui4_sync);
/* The rectangle, inside the clip, blended with the colour by the rule. */
TVMW_API int32_t x_gl_surface_rect_src_compose(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, uint32_t ui4_w,
                                               uint32_t ui4_h, uint8_t ui1_alpha, uint8_t ui1_rule, uint32_t ui4_unused,
                                               const GL_COLOR_T *pt_color, uint32_t ui4_sync);

/* Figures, in the given colour (a null colour: 0, 0, 0, 0). Outlines wider
 * than one pixel are centred on the figure's edge; lines wider than 20 are
 * drawn 20 wide. */
TVMW_API int32_t x_gl_surface_draw_rect(HANDLE_T h_surf, const GL_RECT_T *pt_rect, const GL_COLOR_T *pt_color,
                                        uint16_t ui2_width, uint32_t ui4_mode, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_draw_line(HANDLE_T h_surf, const GL_POINT_T *pt_start, const GL_POINT_T *pt_end,
                                        const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_draw_round_rect(HANDLE_T h_surf, const GL_RECT_T *pt_rect,
                                              const GL_ROUND_RECT_RADII_T *pt_radii, const GL_COLOR_T *pt_color,
                                              uint16_t ui2_width, uint32_t ui4_mode, uint32_t ui4_sync);
/* Angles in whole degrees counter-clockwise from 3 o'clock; both close the
 * figure through the centre. */
TVMW_API int32_t x_gl_surface_draw_arc(HANDLE_T h_surf, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end,
                                       const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_mode,
                                       uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_draw_pie(HANDLE_T h_surf, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end,
                                       const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_mode,
                                       uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_draw_polygon(HANDLE_T h_surf, uint32_t ui4_count, const GL_POINT_T *pt_points,
                                           const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_mode,
                                           uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_draw_polyline(HANDLE_T h_surf, uint32_t ui4_count, const GL_POINT_T *pt_points,
                                            const GL_COLOR_T *pt_color, uint16_t ui2_width, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_draw_ellipse(HANDLE_T h_surf, const GL_RECT_T *pt_rect, const GL_COLOR_T *pt_color,
                                           uint16_t ui2_width, uint32_t ui4_mode, uint32_t ui4_sync);

/* Pattern pictures. A pattern record: a 32-bit little-endian row length in
 * bytes, a 32-bit little-endian compressed length, then a raw deflate stream
 * ("cl_Zip") of the rows, top row first, in colour mode 8, 10, 11 or 12.
 * Decompressed pictures of up to 4 MiB are cached. Empties the cache of decompressed pictures (a record's
 * memory reused for another picture needs it: pictures are known by the
 * record's address). */
TVMW_API int32_t x_gl_nhv_cache_flush(void);

/* The accelerator's capabilities: the caller sets ui4_version to 0. */
typedef struct _GL_GPU_CAPS_T {
    uint32_t ui4_version;
    uint32_t ui4_max_width;
    uint32_t ui4_fill_modes;
    uint32_t ui4_max_height;
    uint32_t ui4_blend;
} GL_GPU_CAPS_T;

/* GLR_INV_ARG, and nothing written, unless ui4_version is 0. */
TVMW_API int32_t x_gl_get_gpu_capability(GL_GPU_CAPS_T *pt_caps);

/* Frame-buffer driver: a rectangle fill of locked pixels (packed colour), the
 * size of the frame-buffer memory the surfaces may use (flag 1), and the wait
 * for the display processor. GLR_DRV_ERROR when the driver is missing or
 * refuses the request. */
TVMW_API int32_t gl_gpu_fill_rect(GL_COLORMODE_T e_clrmode, void *pv_addr, uint32_t ui4_pitch, uint32_t ui4_x,
                                  uint32_t ui4_y, uint32_t ui4_w, uint32_t ui4_h, uint32_t ui4_color);
TVMW_API int32_t x_gl_get_fbm_surface_info(uint8_t *pui1_flag, uint32_t *pui4_size);
TVMW_API int32_t x_gl_osd_wait_vdp(void);

/* Kept for callers of the older interface: they ignore their arguments, do
 * nothing and answer 0. */
TVMW_API int32_t x_gl_surface_pltblt(HANDLE_T h_dst, HANDLE_T h_src, const void *pv_args, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_blt_ex(HANDLE_T h_dst, HANDLE_T h_src, const void *pv_args, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_ycbcr_to_rgb(HANDLE_T h_dst, const void *pv_args, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_ycbcr_to_rgb_3buf(HANDLE_T h_dst, const void *pv_args, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_replace_color_blt(HANDLE_T h_dst, HANDLE_T h_src, const void *pv_args, uint32_t ui4_sync);
TVMW_API int32_t x_gl_surface_get_bitmap_max_leng(HANDLE_T h_surf, uint32_t *pui4_len);
TVMW_API int32_t x_gl_surface_compressed_blt(HANDLE_T h_dst, const void *pv_args, uint32_t ui4_sync);
TVMW_API int32_t gl_plane_notify_drv_update(HANDLE_T h_plane);
TVMW_API int32_t gl_surface_flush(HANDLE_T h_surf);
TVMW_API int32_t gl_get_gpu(void);
TVMW_API int32_t _flush_cmd(void);
TVMW_API int32_t gl_palette_get_pal_handle(HANDLE_T h_palette, HANDLE_T *ph_handle);

/* Graphics contexts (handle type 715): a surface, an optional clip, a
 * translation added to every coordinate, a colour and a pen width. A context
 * holds its own handle of its surface and frees it with itself. Freed with
 * x_gl_obj_free. */
TVMW_API int32_t x_gl_create_graphics(HANDLE_T h_surf, const GL_POINT_T *pt_trans, const GL_RECT_T *pt_clip,
                                      HANDLE_T *ph_graphics);
TVMW_API int32_t x_gl_translate(HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y);
TVMW_API int32_t x_gl_get_translation(HANDLE_T h_graphics, int32_t *pi4_x, int32_t *pi4_y);
TVMW_API int32_t x_gl_set_color(HANDLE_T h_graphics, const GL_COLOR_T *pt_color);
TVMW_API int32_t x_gl_get_color(HANDLE_T h_graphics, GL_COLOR_T *pt_color);
TVMW_API int32_t x_gl_set_pen_width(HANDLE_T h_graphics, uint16_t ui2_width);
/* The context takes its own handle of the new surface and frees the old one. */
TVMW_API int32_t x_gl_change_surface(HANDLE_T h_graphics, HANDLE_T h_surf);
/* The clip is in surface coordinates (not translated). The surface object is
 * shared: a context created without a clip removes any clipper from it. */
TVMW_API int32_t x_gl_set_clip(HANDLE_T h_graphics, const GL_RECT_T *pt_clip);
TVMW_API int32_t x_gl_get_clip(HANDLE_T h_graphics, GL_RECT_T *pt_clip);

/* Figures in the context's colour and pen, in translated coordinates. */
TVMW_API int32_t x_gl_fill_rect(HANDLE_T h_graphics, const GL_RECT_T *pt_rect);
TVMW_API int32_t x_gl_draw_rect(HANDLE_T h_graphics, const GL_RECT_T *pt_rect);
/* A null corner size draws the plain rectangle. */
TVMW_API int32_t x_gl_fill_round_rect(HANDLE_T h_graphics, const GL_RECT_T *pt_rect, const GL_POINT_T *pt_corner);
TVMW_API int32_t x_gl_draw_round_rect(HANDLE_T h_graphics, const GL_RECT_T *pt_rect, const GL_POINT_T *pt_corner);
/* At least 3 points. */
TVMW_API int32_t x_gl_fill_polygon(HANDLE_T h_graphics, uint32_t ui4_count, const GL_POINT_T *pt_points);
TVMW_API int32_t x_gl_draw_polygon(HANDLE_T h_graphics, uint32_t ui4_count, const GL_POINT_T *pt_points);
TVMW_API int32_t x_gl_fill_pie(HANDLE_T h_graphics, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end);
TVMW_API int32_t x_gl_draw_pie(HANDLE_T h_graphics, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end);
TVMW_API int32_t x_gl_fill_arc(HANDLE_T h_graphics, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end);
TVMW_API int32_t x_gl_draw_arc(HANDLE_T h_graphics, const GL_RECT_T *pt_rect, int32_t i4_start, int32_t i4_end);
TVMW_API int32_t x_gl_fill_ellipse(HANDLE_T h_graphics, const GL_RECT_T *pt_rect);
TVMW_API int32_t x_gl_draw_ellipse(HANDLE_T h_graphics, const GL_RECT_T *pt_rect);
TVMW_API int32_t x_gl_draw_line(HANDLE_T h_graphics, const GL_POINT_T *pt_start, const GL_POINT_T *pt_end);

/* Blits onto the context's surface at translated destinations. */
TVMW_API int32_t x_gl_bitblt(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, int32_t i4_sx,
                             int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha);
TVMW_API int32_t x_gl_blend(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, int32_t i4_sx,
                            int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha);
TVMW_API int32_t x_gl_transp_blt(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, int32_t i4_sx,
                                 int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint8_t ui1_unused,
                                 const GL_COLOR_T *pt_key, void *pv_unused);
TVMW_API int32_t x_gl_stretch_blt(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w,
                                  uint32_t ui4_h, int32_t i4_sx, int32_t i4_sy, uint32_t ui4_sw, uint32_t ui4_sh);
TVMW_API int32_t x_gl_adv_stretch_blt(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w,
                                      uint32_t ui4_h, int32_t i4_sx, int32_t i4_sy, uint32_t ui4_sw, uint32_t ui4_sh);
TVMW_API int32_t x_gl_adv_stretch_blt_ex(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y,
                                         uint32_t ui4_w, uint32_t ui4_h, int32_t i4_sx, int32_t i4_sy, uint32_t ui4_sw,
                                         uint32_t ui4_sh, uint32_t ui4_unused);
TVMW_API int32_t x_gl_compose(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, int32_t i4_sx,
                              int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint8_t ui1_rule);
TVMW_API int32_t x_gl_patblt(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w,
                             uint32_t ui4_h, int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph,
                             uint8_t ui1_unused);
TVMW_API int32_t x_gl_pat_compose(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w,
                                  uint32_t ui4_h, int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph,
                                  uint8_t ui1_alpha, uint8_t ui1_rule);
TVMW_API int32_t x_gl_transp_patblt(HANDLE_T h_graphics, HANDLE_T h_src, int32_t i4_x, int32_t i4_y, uint32_t ui4_w,
                                    uint32_t ui4_h, int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph,
                                    uint8_t ui1_alpha, uint8_t ui1_key_on, const GL_COLOR_T *pt_key, void *pv_unused);

/* Pattern records (see the pattern cache above) painted at the target, with
 * the key colour transparent or composed over the surface. The caller's
 * target is translated in place: it holds surface coordinates afterwards. */
TVMW_API int32_t x_gl_sw_nhv_pattern_paint(HANDLE_T h_graphics, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_key,
                                           const void *pv_ptn, GL_RECT_T *pt_target);
TVMW_API int32_t x_gl_sw_nhv_pattern_paint_compose(HANDLE_T h_graphics, GL_COLORMODE_T e_mode,
                                                   const GL_COLOR_T *pt_unused, const void *pv_ptn,
                                                   GL_RECT_T *pt_target);

TVMW_EXTERN_C_END

#endif /* X_GL_DRAW_H */
