/* Solid image templates and the sheets' font (demo_tpl.h). */
#include "demo/demo_tpl.h"

#include "demo/demo_color.h"

#include <string.h>

#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_wgl_img.h"

HANDLE_T demo_solid_tpl(uint32_t w, uint32_t h, uint32_t argb) {
    GL_SURFACE_DESC_T d = {w, h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE, t = NULL_HANDLE;
    GL_COLOR_T c = argb32(argb);
    if (x_gl_surface_create(&d, &s) != GLR_OK) return NULL_HANDLE;
    /* The fill comes first because the template is made from the surface's pixels. A failure of
       either call does not return at once, so the surface is freed on both paths. */
    if (x_gl_surface_fill(s, &c, GL_SYNC) != GLR_OK ||
        x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, s, &t) != WGLR_OK)
        t = NULL_HANDLE;
    (void)x_gl_obj_free(s); /* the template keeps its own copy */
    return t;
}

void demo_sheet_font(WGL_FONT_INFO_T *pt, uint8_t ui1_size) {
    /* Clearing the record first leaves every field not set below at zero. The size in pixels goes
       in its own field, with FE_FNT_SIZE_CUSTOM in place of a named size. */
    memset(pt, 0, sizeof *pt);
    pt->e_font_size = FE_FNT_SIZE_CUSTOM;
    pt->ui1_custom_size = ui1_size;
    pt->e_font_style = FE_STYLE_REGULAR;
    pt->e_cmap = FE_CMAP_ENC_UNICODE;
    (void)strcpy(pt->s_font_name, "fnt_Default");
}
