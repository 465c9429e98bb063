/* Image templates of one colour (demo_tpl.h). */
#include "demo/demo_tpl.h"

#include "demo/demo_color.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl_img.h"

HANDLE_T demo_solid_tpl(uint32_t w, uint32_t h, uint32_t argb) {
    GL_SURFACE_DESC_T d = {w, h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE, t = NULL_HANDLE;
    GL_COLOR_T c = argb32(argb);
    if (x_gl_surface_create(&d, &s) != GLR_OK) return NULL_HANDLE;
    if (x_gl_surface_fill(s, &c, GL_SYNC) != GLR_OK ||
        x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, s, &t) != WGLR_OK)
        t = NULL_HANDLE;
    (void)x_gl_obj_free(s); /* the template keeps its own copy */
    return t;
}
