// The list box content's element background images (wgl_lb_eimg.h).
#include "wgl/widgets/lb/wgl_lb_eimg.h"

#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_wgl_img.h"

namespace {

// Keeps one background image handle per element state in a seven-entry array owned by the caller,
// and paints a single element's background. Setting with a null array takes the defaults, which
// fetch system images 59 to 65 in array order; otherwise the given handles are checked and copied.
// Painting receives one handle and one colour already picked by the caller. No state is held here
// between calls.
constexpr uint8_t kSysImg[WGL_LB_ELEM_BK_IMG_NUM] = {
    WGL_LB_ELEM_BK_SYS_IMG,     WGL_LB_ELEM_BK_SYS_IMG + 1, WGL_LB_ELEM_BK_SYS_IMG + 2, WGL_LB_ELEM_BK_SYS_IMG + 3,
    WGL_LB_ELEM_BK_SYS_IMG + 4, WGL_LB_ELEM_BK_SYS_IMG + 5, WGL_LB_ELEM_BK_SYS_IMG + 6};

// The size query serves as the validity test; the sizes themselves are dropped.
bool valid_or_none(HANDLE_T h) {
    if (h == NULL_HANDLE) return true;
    uint32_t w = 0, hh = 0;
    return x_wgl_img_tpl_get_size(h, &w, &hh) == WGLR_OK;
}

}  // namespace

extern "C" {

int32_t wgl_lb_eimg_defaults(HANDLE_T *pah_set, const WGL_CANVAS_STATUS_T *pt_cvsst) {
    if (pah_set == nullptr || pt_cvsst == nullptr) return WGLR_INV_ARG;
    // Fetched into a copy: a refusal half way keeps the old set whole.
    HANDLE_T sys[WGL_LB_ELEM_BK_IMG_NUM] = {};
    if (int32_t r = tvmw::wgl::w::fetch_images(*pt_cvsst, kSysImg, WGL_LB_ELEM_BK_IMG_NUM, sys); r != WGLR_OK) return r;
    std::memcpy(pah_set, sys, sizeof sys);
    return WGLR_OK;
}

int32_t wgl_lb_eimg_set(HANDLE_T *pah_set, const HANDLE_T *pah_given, const WGL_CANVAS_STATUS_T *pt_cvsst) {
    if (pah_set == nullptr) return WGLR_INV_ARG;
    if (pah_given == nullptr) return wgl_lb_eimg_defaults(pah_set, pt_cvsst);
    // All seven are checked before the copy, so a bad handle at index 6 still leaves the old
    // entries in place.
    for (uint32_t i = 0; i < WGL_LB_ELEM_BK_IMG_NUM; ++i) {
        if (!valid_or_none(pah_given[i])) return WGLR_INV_ARG;
    }
    std::memcpy(pah_set, pah_given, sizeof(HANDLE_T) * WGL_LB_ELEM_BK_IMG_NUM);
    return WGLR_OK;
}

int32_t wgl_lb_eimg_get(const HANDLE_T *pah_set, HANDLE_T *pah_out) {
    if (pah_set == nullptr || pah_out == nullptr) return WGLR_INV_ARG;
    std::memcpy(pah_out, pah_set, sizeof(HANDLE_T) * WGL_LB_ELEM_BK_IMG_NUM);
    return WGLR_OK;
}

void wgl_lb_eimg_paint_bk(HANDLE_T h_gc, HANDLE_T h_img, const GL_COLOR_T *pt_clr, const GL_RECT_T *pt_frame,
                          const GL_RECT_T *pt_clip, const WGL_CANVAS_STATUS_T *pt_cvsst) {
    if (pt_frame == nullptr || pt_clip == nullptr || pt_cvsst == nullptr || tvmw::wgl::w::rect_empty(*pt_clip)) return;
    if (h_img != NULL_HANDLE) {
        (void)wgl_img_tpl_paint(h_img, pt_frame, pt_clip, h_gc, pt_cvsst, 1);  // a template that cannot paint leaves it
        // Returns even when the template failed: the colour is no fallback for an image that
        // cannot paint.
        return;
    }
    // Alpha is all or nothing here: 254 draws nothing, just like a missing colour.
    if (pt_clr == nullptr || pt_clr->a != 255) return;
    (void)wgl_fill_widget_bk(h_gc, pt_clr, pt_clip, pt_cvsst);  // a failed fill leaves the area as it was
}

}  // extern "C"
