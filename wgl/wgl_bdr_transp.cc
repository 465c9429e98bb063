// The transparent border, which only reserves an inset band, and the null
// border, registered with empty slots so that a widget type creates none.
#include <new>

#include "wgl/wgl_bdr_clr.h"

#include "x_mem.h"

namespace {

using tvmw::wgl::bdr::BorderIntf;
using tvmw::wgl::bdr::word;

// Keeps a size and a set of insets for a border that draws nothing: create records the widget's
// size, and the command function checks new insets against it. Commands about colours, text
// direction and interior drawing are still answered, so a caller can treat this border like the
// others. A second init function registers a border with no entry points at all.
struct Transp {
    int32_t width;
    int32_t height;
    WGL_INSET_T insets;
};

// Insets that are not negative and leave the widget at least empty.
bool insets_fit(const Transp &t, const WGL_INSET_T &in) {
    // Negatives go first, because a negative inset could otherwise hide a too large one in the
    // sums below.
    if (in.i4_left < 0 || in.i4_right < 0 || in.i4_top < 0 || in.i4_bottom < 0) return false;
    // Added in 64 bits so that two large insets cannot overflow. On a width of 100, left 60 with
    // right 40 fits and leaves an empty interior; right 41 is refused.
    return static_cast<int64_t>(in.i4_left) + in.i4_right <= t.width &&
           static_cast<int64_t>(in.i4_top) + in.i4_bottom <= t.height;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_bdr_transp_inst_create(void **ppv_inst, void *pv_create) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    if (pv_create == nullptr) return WGLR_INV_ARG;
    const auto &info = *static_cast<const WGL_BDR_CREATE_INFO_T *>(pv_create);
    auto *t = static_cast<Transp *>(x_mem_alloc(sizeof(Transp)));
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
    // Starts with no insets, so nothing is reserved until a command sets them.
    new (t) Transp{static_cast<int32_t>(info.ui4_width), static_cast<int32_t>(info.ui4_height), {0, 0, 0, 0}};
    *ppv_inst = t;
    return WGLR_OK;
}

TVMW_API int32_t wgl_bdr_transp_inst_destroy(void *pv_inst) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    x_mem_free(pv_inst);
    return WGLR_OK;
}

// Matches whole command codes without owner_ok or common_cmd, so a command the switch does not
// list is refused.
TVMW_API int32_t wgl_bdr_transp_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    auto *t = static_cast<Transp *>(pv_inst);
    switch (ui4_cmd) {
    case WGL_CMD_GL_SET_INSET: {
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        const auto &in = *static_cast<const WGL_INSET_T *>(pv_param1);
        // Checked before the copy, so refused insets leave the old ones in force.
        if (!insets_fit(*t, in)) return WGLR_INV_ARG;
        t->insets = in;
        return WGLR_OK;
    }
    case WGL_CMD_GL_GET_INSET:
    // Shares the code of the case above; the minimum is zero on each side, as there is nothing to
    // draw.
    case WGL_CMD_GL_GET_MIN_INSET:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_INSET_T *>(pv_param1) = ui4_cmd == WGL_CMD_GL_GET_INSET ? t->insets : WGL_INSET_T{0, 0, 0, 0};
        return WGLR_OK;
    // Checks the low 8 bits, accepts 0 or 1 and stores neither; the matching get always answers 0.
    case WGL_CMD_GL_SET_IS_BDR_DRAW_INTERIOR: return static_cast<uint8_t>(word(pv_param1)) > 1 ? WGLR_INV_ARG : WGLR_OK;
    case WGL_CMD_GL_GET_IS_BDR_DRAW_INTERIOR:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(pv_param1) = 0;
        return WGLR_OK;
    // Accepted without effect, since no colour or text is ever drawn.
    case WGL_CMD_GL_SET_BDR_COLOR:
    case WGL_CMD_GL_SET_BDR_TEXT_DIRECTION: return WGLR_OK;
    // The result goes through the second parameter; the first is not read.
    case WGL_CMD_GL_GET_BDR_COLOR: {
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        auto &info = *static_cast<WGL_COLOR_INFO_T *>(pv_param2);
        // A fixed answer in the basic kind: two equal entries, zero apart from an alpha of 255.
        info.ui4_kind = WGL_COLOR_SET_BASIC;
        info.at_color[0] = GL_COLOR_T{};
        info.at_color[0].a = 255;
        info.at_color[1] = info.at_color[0];
        return WGLR_OK;
    }
    case WGL_CMD_GL_SET_SIZE:
        // Later inset commands are measured against this size; the stored insets are not changed
        // here.
        t->width = static_cast<int32_t>(word(pv_param1));
        t->height = static_cast<int32_t>(word(pv_param2));
        return WGLR_OK;
    default: return WGLR_INV_CMD;
    }
}

// Succeeds for any arguments, a null instance included, as none of them is looked at.
TVMW_API int32_t wgl_bdr_transp_paint(void *, HANDLE_T, uint32_t, const GL_RECT_T *, uint16_t) { return WGLR_OK; }

TVMW_API int32_t x_wgl_bdr_transp_init(void) {
    static constexpr WGL_BORDER_INTF_T intf = BorderIntf()
                                                  .inst_create(wgl_bdr_transp_inst_create)
                                                  .inst_destroy(wgl_bdr_transp_inst_destroy)
                                                  .cmd_proc(wgl_bdr_transp_cmd_proc)
                                                  .paint(wgl_bdr_transp_paint);
    return wgl_register_border_intf(WGL_BORDER_TRANSP, &intf);
}

TVMW_API int32_t x_wgl_bdr_null_init(void) {
    // Every slot empty: a widget with this border has no border part.
    static constexpr WGL_BORDER_INTF_T intf = BorderIntf();
    return wgl_register_border_intf(WGL_BORDER_NULL, &intf);
}

}  // extern "C"
