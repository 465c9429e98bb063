// The list box content's element background images: one image template
// per element state (the seven entries of the element background colours,
// WGL_LB_ELEM_BK_IMG_NUM), the system images 59..65 at creation, and the
// way an element's background is painted from them: the state's image
// painted into the element's rectangle when there is one, else the
// state's colour when it is opaque. The caller holds the widget's instance lock.
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_EIMG_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_EIMG_H

#include <stdint.h>

#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_lb.h"

#ifdef __cplusplus
extern "C" {
#endif

// The first of the seven system images the element states start from.
#define WGL_LB_ELEM_BK_SYS_IMG ((uint8_t)59)

// pah_set (seven entries) from the system images; the set is unchanged
// when one cannot be had.
int32_t wgl_lb_eimg_defaults(HANDLE_T *pah_set, const WGL_CANVAS_STATUS_T *pt_cvsst);

// WGL_CNT_LB_SET_ELEM_BK_IMAGE: seven handles, each none or a valid image
// template (else WGLR_INV_ARG and the set unchanged), or NULL for the
// system images.
int32_t wgl_lb_eimg_set(HANDLE_T *pah_set, const HANDLE_T *pah_given, const WGL_CANVAS_STATUS_T *pt_cvsst);

// WGL_CNT_LB_GET_ELEM_BK_IMAGE: the seven handles; WGLR_INV_ARG without
// a destination.
int32_t wgl_lb_eimg_get(const HANDLE_T *pah_set, HANDLE_T *pah_out);

// An element's background: h_img painted into pt_frame (as its type
// paints: a nine-part template stretches, a single one keeps its size)
// and limited to pt_clip; without an image the colour fills pt_clip when its alpha is
// 255. A template or fill that cannot paint leaves the area as it was.
void wgl_lb_eimg_paint_bk(HANDLE_T h_gc, HANDLE_T h_img, const GL_COLOR_T *pt_clr, const GL_RECT_T *pt_frame,
                          const GL_RECT_T *pt_clip, const WGL_CANVAS_STATUS_T *pt_cvsst);

#ifdef __cplusplus
}
#endif

#endif
