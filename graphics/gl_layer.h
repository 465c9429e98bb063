// A plane's display layer: DirectFB's own, or a stand-in for a layer the
// display lacks.
//
// The stand-in is a window on the primary layer that never takes focus or
// keys (a ghost), carries the missing layer's id, is shown at the plane's
// opacity while the frame-buffer device has the layer switched on and is
// hidden while it is off, and is recreated when the layer is configured to
// another size or pixel format. Where DirectFB keeps no layer levels (the
// primary layer of a display with one layer) the levels are kept here and
// the windows of the levelled layers are stacked to match them.
#ifndef TVMW_GRAPHICS_GL_LAYER_H
#define TVMW_GRAPHICS_GL_LAYER_H

#include <directfb.h>

#include <cstdint>

namespace tvmw::gl {

struct GlLayer;

// The display layer with that id, or a stand-in (with that id) when DirectFB
// has none; null when neither can be made. e_fmt: the stand-in's pixel format.
DFBResult gl_layer_open(IDirectFB *p_dfb, DFBDisplayLayerID t_id, DFBSurfacePixelFormat e_fmt, GlLayer **ppt_layer);
bool gl_layer_is_stand_in(const GlLayer *pt_layer);
// The layer's window for stacking, when its level is kept here.
void gl_layer_set_stack_window(GlLayer *pt_layer, IDirectFBWindow *p_wnd);
IDirectFBDisplayLayer *gl_layer_dfb(GlLayer *pt_layer);

// A window on a DirectFB layer: no caps, video-memory surface, at (x, y).
DFBResult gl_layer_create_window(IDirectFBDisplayLayer *p_layer, int i_width, int i_height, DFBSurfacePixelFormat e_fmt,
                                 int i_x, int i_y, DFBWindowOptions e_opts, IDirectFBWindow **pp_wnd);

DFBResult gl_layer_get_id(GlLayer *pt_layer, DFBDisplayLayerID *pt_id);
DFBResult gl_layer_set_cooperative_level(GlLayer *pt_layer, DFBDisplayLayerCooperativeLevel e_level);
DFBResult gl_layer_get_configuration(GlLayer *pt_layer, DFBDisplayLayerConfig *pt_config);
DFBResult gl_layer_set_configuration(GlLayer *pt_layer, const DFBDisplayLayerConfig *pt_config);
DFBResult gl_layer_get_surface(GlLayer *pt_layer, IDirectFBSurface **pp_surf);
DFBResult gl_layer_set_src_color_key(GlLayer *pt_layer, uint8_t r, uint8_t g, uint8_t b);
DFBResult gl_layer_set_screen_position(GlLayer *pt_layer, int x, int y);
DFBResult gl_layer_set_screen_rectangle(GlLayer *pt_layer, int x, int y, int w, int h);
DFBResult gl_layer_set_opacity(GlLayer *pt_layer, uint8_t ui1_opacity);
DFBResult gl_layer_get_level(GlLayer *pt_layer, int *pi_level);
DFBResult gl_layer_set_level(GlLayer *pt_layer, int i_level);
// Name (at most z_len - 1 characters and a NUL) and level of the layer.
DFBResult gl_layer_get_description(GlLayer *pt_layer, char *ps_name, size_t z_len, int *pi_level);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_GL_LAYER_H
