// The frame widget: the basic pattern with nothing added, and its content,
// a background of per-state colours or image templates.
#include "x_wgl_frame.h"

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_mem.h"

namespace {

using namespace tvmw::wgl::w;

// One content instance, allocated by wgl_frame_cnt_inst_create and released by
// wgl_frame_cnt_inst_destroy. Commands change its background, content rectangle and canvas status,
// and wgl_frame_cnt_paint reads all three, so a command shows its effect at the next paint.
struct FrameCnt {
    Bk3 t_bk;
    GL_RECT_T t_cnt_rect;
    WGL_CANVAS_STATUS_T t_cvsst;
};

constexpr uint8_t kClr[3] = {5, 6, 7};
constexpr uint8_t kImg[3] = {0, 1, 2};

// The description that both wgl_frame_inst_create and wgl_frame_default_proc work from, so the two
// must keep using the same one. The record size is that of the common head alone: the frame adds
// no fields of its own, and its state lives in FrameCnt. The two content codes named here need a
// matching case in wgl_frame_cnt_command_proc, which answers WGLR_INV_CMD to codes it does not
// know.
constexpr TypeDef kFrame = TypeDef()
                               .type(WGL_WIDGET_TYPE_FRAME)
                               .rec_size(sizeof(WGL_INST_HEAD_T))
                               .cnt_set_rect(WGL_CNT_FRAME_SET_CNT_RECT)
                               .cnt_cvsst(WGL_CNT_FRAME_UPDATE_CVSST)
                               .cnt_min_size(0)
                               .dir_route(DirRoute::kContent)
                               .ask_dir(false)
                               .child_nfy_keys(true);

}  // namespace

extern "C" {

TVMW_API int32_t wgl_frame_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    return inst_create(kFrame, ppv_inst, pt_info);
}

TVMW_API int32_t wgl_frame_inst_destroy(void *pv_inst) { return inst_destroy(pv_inst); }

TVMW_API int32_t wgl_frame_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    return default_proc(kFrame, h_widget, ui4_msg, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_frame_cnt_inst_create(void **ppv_inst, void *pv_create) {
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    // The arguments are checked before the allocation, so a refused call has nothing to free. The
    // caller's pointer is written last, and on failure it keeps its old value.
    if (ppv_inst == nullptr || ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    auto *c = static_cast<FrameCnt *>(x_mem_calloc(1, sizeof(FrameCnt)));
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    c->t_bk.init(static_cast<uint32_t>(ci->ui4_style), kClr, kImg);
    c->t_cnt_rect = ci->t_cnt_rect;
    wgl_cvsst_copy(&c->t_cvsst, ci->pt_cvsst);
    *ppv_inst = c;
    return WGLR_OK;
}

TVMW_API int32_t wgl_frame_cnt_inst_destroy(void *pv_inst) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    x_mem_free(pv_inst);
    return WGLR_OK;
}

TVMW_API int32_t wgl_frame_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    auto *c = static_cast<FrameCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    // The target is the low byte of param 1, so 0x0105 selects target 5. It is worked out for
    // every command but means something only to the image pair; for the rectangle commands param 1
    // is a pointer and this value goes unused.
    const uint32_t target = word(pv_param1) & 0xFFu;
    switch (ui4_cmd) {
    case WGL_CNT_FRAME_SET_CNT_RECT:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        c->t_cnt_rect = *static_cast<const GL_RECT_T *>(pv_param1);
        return WGLR_OK;
    case WGL_CNT_FRAME_GET_CNT_RECT:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<GL_RECT_T *>(pv_param1) = c->t_cnt_rect;
        return WGLR_OK;
    case WGL_CNT_FRAME_UPDATE_CVSST:
        return wgl_update_cvvst(static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv_param1), &c->t_cvsst);
    case WGL_CMD_COMMON_SET_COLOR:
    case WGL_CMD_COMMON_GET_COLOR: return c->t_bk.color_cmd(c->t_cvsst, ui4_cmd, pv_param1, pv_param2);
    case WGL_CMD_COMMON_SET_IMAGE:
        // Background is the only image target the frame has. A null record is handed on to
        // set_image, while the read below refuses null first because it needs somewhere to write.
        if (target != WGL_CLR_BK) return WGLR_INV_TARGET;
        return c->t_bk.set_image(static_cast<const WGL_IMG_INFO_T *>(pv_param2));
    case WGL_CMD_COMMON_GET_IMAGE:
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        if (target != WGL_CLR_BK) return WGLR_INV_TARGET;
        return c->t_bk.get_image(c->t_cvsst, static_cast<WGL_IMG_INFO_T *>(pv_param2));
    case WGL_CMD_COMMON_GET_BK_COVER:
        // Param 1 carries the widget state here, cut to 16 bits like the state given to paint, and
        // param 2 is where the answer byte goes.
        return c->t_bk.cover(c->t_cvsst, static_cast<uint16_t>(word(pv_param1)), WGL_PAINT_KIND_NOTHING,
                             static_cast<uint8_t *>(pv_param2));
    default: return WGLR_INV_CMD;
    }
}

TVMW_API int32_t wgl_frame_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update,
                                     const GL_RECT_T *pt_update, uint16_t ui2_state) {
    auto *c = static_cast<FrameCnt *>(pv_inst);
    if (c == nullptr || h_graphics == NULL_HANDLE) return WGLR_INV_ARG;
    // The update rectangle counts only when ui4_update is nonzero; otherwise null is passed on,
    // whatever pt_update holds.
    return c->t_bk.paint(h_graphics, c->t_cvsst, c->t_cnt_rect, ui4_update != 0 ? pt_update : nullptr, ui2_state);
}

TVMW_API int32_t wgl_frame_cli_init(void) { return WGLR_OK; }
TVMW_API void wgl_frame_cli_dbg_level_set(uint16_t ui2_level) { (void)ui2_level; }

TVMW_API int32_t x_wgl_frame_init(uint32_t ui4_flags) {
    constexpr WGL_WIDGET_INTF_T wi = WidgetIntf()
                                         .inst_create(wgl_frame_inst_create)
                                         .inst_destroy(wgl_frame_inst_destroy)
                                         .default_proc(wgl_frame_default_proc)
                                         .flags(WGL_INTF_FLAG_FOCUSABLE);
    constexpr WGL_CONTENT_INTF_T ci = ContentIntf()
                                          .inst_create(wgl_frame_cnt_inst_create)
                                          .inst_destroy(wgl_frame_cnt_inst_destroy)
                                          .cmd_proc(wgl_frame_cnt_command_proc)
                                          .paint(wgl_frame_cnt_paint);
    // Widget and content are registered together in one call, and a failure is returned as it is,
    // before the client part is set up.
    if (int32_t r = register_type(ui4_flags, WGL_WIDGET_TYPE_FRAME, wi, WGL_CONTENT_TYPE_FRAME, ci); r != WGLR_OK)
        return r;
    return wgl_frame_cli_init();
}

}  // extern "C"
