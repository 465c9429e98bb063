// Records of the graphics objects on DirectFB and the library's globals.
#ifndef TVMW_GRAPHICS_GL_DFB_H
#define TVMW_GRAPHICS_GL_DFB_H

#include <directfb.h>

#include <type_traits>

#include "graphics/gl_layer.h"
#include "graphics/gl_obj.h"
#include "x_gl.h"

namespace tvmw::gl {

// Source names of the failure reports.
inline constexpr const char *kSrcDfb = "gl_dfb";
inline constexpr const char *kSrcPal = "gl_dfb_pal";
inline constexpr const char *kSrcSurf = "gl_dfb_surf";

// Storage kinds of a surface.
enum GlStrg : uint32_t {
    GL_STRG_NONE = 0,
    GL_STRG_OFFSCREEN = 1,
    GL_STRG_WINDOW = 2,
    GL_STRG_LAYER = 3,
    GL_STRG_FBM = 4,
};

struct GlScreen {
    static constexpr HANDLE_TYPE_T kType = HT_GL_SCREEN;
    GlObjHdr t_hdr;
    DyVec *pt_planes;  // plane handles: 0 the layer plane, 1 the window plane
    char s_name[256];
    IDirectFBScreen *p_dfb_screen;
    uint8_t b_enabled;
};

struct GlPlane {
    static constexpr HANDLE_TYPE_T kType = HT_GL_PLANE;
    GlObjHdr t_hdr;
    HANDLE_T h_screen;  // the owner's handle, not a duplicate
    uint8_t ui1_alpha;
    DyVec *pt_views;  // handles of the views shown
    GlLayer *pt_layer;
    IDirectFBWindow *p_wnd;       // the window showing the plane's surfaces; null for a plane that is the layer itself
    IDirectFBWindow *p_main_wnd;  // the window made with the plane, which the keys are read from
};

struct GlViewport;

struct GlView {
    static constexpr HANDLE_TYPE_T kType = HT_GL_VIEW;
    GlObjHdr t_hdr;
    HANDLE_T h_plane;  // the plane showing it, or 0
    uint32_t aui4_values[3];
    DyVec *pt_viewports;  // GlViewport pointers, in insertion order
};

struct GlViewport {
    void *pv_storage;  // window or layer the surface lives on, null off-screen
    HANDLE_T h_surface;
    GL_DISPLAY_OPT_T t_disp_opt;
    HANDLE_T h_view;
};

struct GlSurface {
    static constexpr HANDLE_TYPE_T kType = HT_GL_SURFACE;
    GlObjHdr t_hdr;
    GL_SURFACE_DESC_T t_desc;  // h_clipper: the surface's own duplicate
    uint32_t e_strg;
    IDirectFBSurface *p_dfb_surf;
    GL_RECT_T t_clip;
    void *pv_nhv_row;
    uint32_t ui4_nhv_row_size;  // bytes of pv_nhv_row
    HANDLE_T h_nhv_eng;
    uint8_t b_fbm;
    uint8_t b_locked;
    void *pv_bits;
    int32_t i4_pitch;
    HANDLE_T h_palette_kept;  // given by set_palette: the surface frees it
};

struct GlPalette {
    static constexpr HANDLE_TYPE_T kType = HT_GL_PALETTE;
    GlObjHdr t_hdr;
    GL_COLORMODE_T e_clr_mode;
    IDirectFBPalette *p_dfb_pal;
};

struct GlClipper {
    static constexpr HANDLE_TYPE_T kType = HT_GL_CLIPPER;
    GlObjHdr t_hdr;
    DyVec *pt_rects;  // GL_RECT_T
};

// Handle look-ups see every record through its header, its first member.
static_assert(std::is_standard_layout_v<GlScreen> && std::is_standard_layout_v<GlPlane> &&
                  std::is_standard_layout_v<GlView> && std::is_standard_layout_v<GlSurface> &&
                  std::is_standard_layout_v<GlPalette> && std::is_standard_layout_v<GlClipper>,
              "graphics records start with their header");

// The process's DirectFB interface, null before start-up.
IDirectFB *gl_dfb_main();
// Start-up, once per process; later calls answer the first one's result.
int32_t gl_dfb_init(GL_COLORMODE_T e_mode);
// Why DirectFB, configured by DirectFBInit, cannot start its system, or
// nullptr when nothing is known against it (gl_dfb_start.cc).
const char *gl_dfb_start_blocker();
// The window of the default plane (keys arrive there), or null.
IDirectFBWindow *gl_dfb_get_main_wnd();
// The default plane's handle, or 0 before start-up.
HANDLE_T gl_dfb_cc_helper_get_plane();
int32_t gl_is_same_plane(HANDLE_T h_plane1, HANDLE_T h_plane2, uint8_t *pui1_same);

// Storage move of a surface (its lock held or taken here).
int32_t gl_dfb_surface_rebuild(GlSurface *pt_surf, void *pv_storage, uint32_t e_strg);
void gl_surface_get_clip_area(GlSurface *pt_surf, GL_RECT_T *pt_rect);
void gl_surface_get_size(const GlSurface *pt_surf, uint32_t *pui4_width, uint32_t *pui4_height);
GL_COLORMODE_T gl_surface_get_colormode(const GlSurface *pt_surf);
int32_t gl_dfb_surf_reset_blit_state(IDirectFBSurface *p_surf);
// True for a palette (indexed) DirectFB surface.
bool gl_dfb_is_indexed(IDirectFBSurface *p_surf);
// Fills a whole DirectFB surface: by palette index on indexed formats (a
// colour would be matched to the nearest entry), else by colour.
DFBResult gl_dfb_surf_clear(IDirectFBSurface *p_surf, const GL_COLOR_T &t_color);

// Holds the palette objects attached to one or two surfaces (the surfaces'
// locks held, so after them in the lock order) while the palettes DirectFB
// shows on those surfaces change. Setting a palette's entries runs inside
// DirectFB's palette and waits there for each surface showing it; a surface
// taking or giving back that palette at the same time waits for the palette:
// the two would wait on each other for ever without this lock.
class SurfacePalettes {
public:
    SurfacePalettes() = default;
    ~SurfacePalettes() { unlock(); }
    SurfacePalettes(const SurfacePalettes &) = delete;
    SurfacePalettes &operator=(const SurfacePalettes &) = delete;
    void lock(const GlSurface *pt_a, const GlSurface *pt_b);
    void unlock();

private:
    GlObjHdr *apt_[2] = {nullptr, nullptr};
};

// First rectangle of a clipper (its lock held); false when it has none.
bool gl_clipper_first_rect(GlClipper *pt_clip, GL_RECT_T *pt_rect);

// Frame-buffer device: the descriptor (-1 when the device cannot be opened)
// and the switch of a layer's plane.
int gl_dfb_get_fb_fd();
int32_t gl_dfb_plane_switch(GlLayer *pt_layer, bool b_on);

// Free callbacks of the handle types.
int32_t gl_screen_free_cb(HANDLE_T h, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, uint8_t ui1_flag);
int32_t gl_plane_free_cb(HANDLE_T h, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, uint8_t ui1_flag);
int32_t gl_view_free_cb(HANDLE_T h, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, uint8_t ui1_flag);
int32_t gl_surface_free_cb(HANDLE_T h, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, uint8_t ui1_flag);
int32_t gl_palette_free_cb(HANDLE_T h, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, uint8_t ui1_flag);
int32_t gl_clipper_free_cb(HANDLE_T h, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, uint8_t ui1_flag);

// Take-down of all views of a plane (its lock held) and the apply of its view list.
void gl_dfb_plane_take_down(GlPlane *pt_plane);
int32_t gl_dfb_plane_apply(GlPlane *pt_plane);
// A window plane about to show a surface of format e_fmt (its lock held):
// DirectFB gives a window's surface the window's format, so a surface moved
// onto a window of another one would keep its mode's description over the
// window's pixels. The plane then shows through a window of that format in
// the place and opacity of the one it had: its own window made with it when
// that has the format, else one of its own that takes no input (the plane's
// window keeps the keys' event buffer). DSPF_UNKNOWN: back to its own window
// (a plane that shows nothing; a window of another format without alpha
// would cover the screen). GLR_OK, or DirectFB's refusal translated, the
// plane as it was.
int32_t gl_dfb_plane_window_format(GlPlane *pt_plane, DFBSurfacePixelFormat e_fmt);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_GL_DFB_H
