// Software drawing straight into locked pixel memory: the building blocks
// (row fills, segment clipping, pens, Bresenham lines, polygon outlines and
// the even-odd fill) and the curved figures built on them (ellipses, arcs,
// pies, rounded rectangles).
//
// Every function takes the colour mode, the first pixel, the row pitch in
// bytes and a clip whose four bounds are inclusive: the caller guarantees that
// every pixel inside the clip lies inside the buffer, and nothing outside the
// clip is ever written. The pixel value is already packed for the mode.
#ifndef TVMW_GRAPHICS_SW_GL_RASTER_H
#define TVMW_GRAPHICS_SW_GL_RASTER_H

#include <cstdint>

#include "x_gl.h"

namespace tvmw::gl {

// A square pen of n x n cells (n odd); a cell of 1 is covered.
struct GL_MASK_T {
    int32_t i4_size;
    uint8_t **ppui1_rows;
    uint8_t *pui1_bits;
};

// Inclusive clip bounds.
struct GL_CLIP_T {
    int32_t i4_left;
    int32_t i4_right;
    int32_t i4_top;
    int32_t i4_bottom;
};

// Bits per pixel of a colour mode; 0 for the planar and reserved modes.
uint32_t gl_bit_count(GL_COLORMODE_T e_mode);

// Fills h rows of w pixels from (x, y). Modes of 2 and 4 bits per pixel
// answer GLR_FORMAT_NOT_SUPPORTED and write nothing.
int32_t gl_dfb_locked_fill_rect(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, int32_t x, int32_t y,
                                int32_t w, int32_t h, uint32_t ui4_value);

// Clips a segment along one axis (s) to [low, high]; t is the other axis.
// 0 when nothing remains, else 1 with the ends moved onto the bounds.
int32_t gl_clip_1d(int32_t *s0, int32_t *t0, int32_t *s1, int32_t *t1, int32_t i4_low, int32_t i4_high);
// Both axes; 1 when something remains, every end then inside the bounds.
int32_t gl_clip_2d(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1, int32_t i4_left, int32_t i4_right,
                   int32_t i4_top, int32_t i4_bottom);

// {min x, min y, max x + 1, max y + 1}; all zero for no points.
void gl_calc_bound_box(uint32_t ui4_count, const GL_POINT_T *pt_points, GL_RECT_T *pt_box);

// A zeroed pen for lines of the width, NULL below 2 or without memory.
GL_MASK_T *gl_allocate_mask(uint16_t ui2_width);
// Makes the pen a filled disc: 0, -1 for NULL, GLR_NO_MEMORY (pen freed).
int32_t gl_set_circle_mask(GL_MASK_T *pt_mask);
int32_t gl_free_mask(GL_MASK_T *pt_mask);

// One-pixel line without a pen; with one, the pen stamped on every point.
// The clip rectangle is exclusive on the right and bottom. Modes other than
// 8, 16 and 32 bits answer GLR_FORMAT_NOT_SUPPORTED.
int32_t gl_draw_line(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1, const GL_RECT_T *pt_clip, uint16_t ui2_width, const GL_MASK_T *pt_mask,
                     uint32_t ui4_value);

int32_t gl_draw_polygon(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, uint32_t ui4_count,
                        const GL_POINT_T *pt_points, int32_t i4_left, int32_t i4_right, int32_t i4_top,
                        int32_t i4_bottom, uint16_t ui2_width, uint32_t ui4_value, uint8_t ui1_closed);

int32_t gl_fill_polygon(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, uint32_t ui4_count,
                        const GL_POINT_T *pt_points, int32_t i4_left, int32_t i4_right, int32_t i4_top,
                        int32_t i4_bottom, uint32_t ui4_value);

// Curved figures. Boxes are exclusive on the right and bottom; angles are
// whole degrees counter-clockwise from the positive x axis.
uint64_t gl_isqrt64(uint64_t ui8_value);
void gl_sw_ellipse_polar_point(const GL_RECT_T *pt_box, int32_t i4_angle, GL_POINT_T *pt_point);

int32_t gl_draw_ellipse(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T *pt_box,
                        int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom, uint16_t ui2_width,
                        uint32_t ui4_value);
int32_t gl_fill_ellipse(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T *pt_box,
                        int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom, uint32_t ui4_value);
int32_t gl_draw_arc(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T *pt_box, int32_t i4_start,
                    int32_t i4_end, int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom,
                    uint16_t ui2_width, uint32_t ui4_value, uint8_t ui1_pie);
int32_t gl_fill_arc(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T *pt_box, int32_t i4_start,
                    int32_t i4_end, int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom,
                    uint32_t ui4_value, uint8_t ui1_pie);

// Corner radii of a rounded rectangle: four {rx, ry} pairs and a selector
// byte whose bit pairs pick the pair of each corner (bits 0-1 bottom-right,
// 2-3 bottom-left, 4-5 top-left, 6-7 top-right).
struct GL_CORNER_RADII_T {
    int32_t ai4_rx_ry[4][2];
    uint8_t ui1_select;
};

// The four corner boxes, bottom-right, bottom-left, top-left, top-right.
enum : uint32_t { GL_CORNER_BR = 0, GL_CORNER_BL = 1, GL_CORNER_TL = 2, GL_CORNER_TR = 3 };

void gl_set_corner_arc(const GL_RECT_T *pt_rect, const GL_CORNER_RADII_T *pt_radii, uint16_t ui2_width,
                       GL_RECT_T at_boxes[4]);
int32_t gl_check_corner_arc(const GL_RECT_T *pt_rect, const GL_CORNER_RADII_T *pt_radii);
int32_t gl_draw_round_rect(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T at_boxes[4],
                           int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom, uint16_t ui2_width,
                           uint32_t ui4_value);
void gl_fill_round_rect(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T at_boxes[4],
                        int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom, uint32_t ui4_value);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_SW_GL_RASTER_H
