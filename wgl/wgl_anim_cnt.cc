// The animation content: a background of a colour or an image template per
// state, a foreground template placed by an alignment inside the content
// area, and one extra template drawn over it.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "wgl/wgl_bdr_clr.h"

#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

namespace {

using namespace tvmw::wgl::bdr;

// The two pending bits mark a set still to be fetched from the system when next needed: a paint or
// a GET resolves it, and a successful SET with a record clears it. The remaining bits are fixed at
// creation from the style word.
constexpr uint8_t kClrPending = 0x01;
constexpr uint8_t kImgPending = 0x02;
constexpr uint8_t kBkImage = 0x04;
constexpr uint8_t kNoBk = 0x08;
constexpr uint8_t kSysImages = 0x10;
constexpr uint8_t kPaintMode = 0x20;

// First index of three consecutive system entries; the loop counter is added to it, so colours are
// asked for as 8, 9 and 10, and images as 3, 4 and 5. The order must match the slots of clr and
// bk.
constexpr uint32_t kSysClr = 8;  // enabled, disabled, focus path
constexpr uint32_t kSysImg = 3;  // enabled, disabled, focused

// State of one content instance. The colour slots and the image slots differ in the third entry,
// so a state word has to be mapped separately for each. The template handles are just stored here;
// the instance does not free them.
struct AnimCnt {
    GL_COLOR_T clr[3];  // enabled, disabled, focus path
    HANDLE_T bk[3];     // enabled, disabled, focused
    HANDLE_T fg[3];
    GL_RECT_T rect;
    WGL_INSET_T insets;
    uint8_t align;
    uint8_t flags;
    WGL_CANVAS_STATUS_T cvs;
    HANDLE_T extra;
};

// Fetches the system colours on first need. The pending bit is cleared after all three have
// arrived, so a failure midway leaves it set and the next call starts again from the first.
int32_t take_colors(AnimCnt &a) {
    if ((a.flags & kClrPending) == 0) return WGLR_OK;
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t r = wgl_get_system_color(kSysClr + i, &a.cvs, &a.clr[i]);
        if (r != WGLR_OK) return r;
    }
    a.flags &= static_cast<uint8_t>(~kClrPending);
    return WGLR_OK;
}

int32_t take_images(AnimCnt &a) {
    // Without kSysImages this succeeds and leaves the slots null, so callers must expect a null
    // background even after WGLR_OK.
    if ((a.flags & kImgPending) == 0 || (a.flags & kSysImages) == 0) return WGLR_OK;
    for (uint32_t i = 0; i < 3; ++i) {
        // Slots filled before an earlier failure are kept, so a retry asks just for those still
        // missing.
        if (a.bk[i] != NULL_HANDLE) continue;
        uint32_t type = 0, w = 0, h = 0;
        HANDLE_T tpl = NULL_HANDLE;
        const int32_t r = wgl_get_system_image(kSysImg + i, &a.cvs, &type, &w, &h, &tpl);
        if (r != WGLR_OK) return r;
        a.bk[i] = tpl;
    }
    a.flags &= static_cast<uint8_t>(~kImgPending);
    return WGLR_OK;
}

// Focused, else enabled or disabled.
HANDLE_T image_for(const HANDLE_T (&set)[3], uint16_t state) {
    // Focus wins over the enabled bit. There is no fallback between slots: a null focused slot
    // yields null even when the enabled one is set.
    if ((state & kStFocused) != 0) return set[2];
    return (state & kStEnabled) != 0 ? set[0] : set[1];
}

void copy_three(HANDLE_T (&dst)[3], const WGL_IMG_INFO_T &in) {
    for (int i = 0; i < 3; ++i) dst[i] = in.ah_img[i];
    // With type 0 the third handle of the input is ignored, so the focused slot is emptied instead
    // of taking whatever the caller left there.
    if (in.e_type == 0) dst[2] = NULL_HANDLE;
}

// Serves the commands shared between widget types: p1 carries the target as a value and p2 points
// to the record, where null on a SET means going back to the default.
int32_t common_cmd(AnimCnt &a, uint32_t code, void *p1, void *p2) {
    const uint32_t target = word(p1);
    switch (code) {
    case WGL_CMD_COMMON_SET_COLOR: {
        if (target != WGL_ANIM_CNT_TARGET_BK) return WGLR_INV_TARGET;
        if (p2 == nullptr) {
            // Nothing is fetched here; the old colours stay in place until take_colors overwrites
            // them at the next paint or GET.
            a.flags |= kClrPending;
            return WGLR_OK;
        }
        const auto &in = *static_cast<const WGL_COLOR_INFO_T *>(p2);
        for (int i = 0; i < 3; ++i) a.clr[i] = in.at_color[i];
        // This must follow the copy loop: a basic set has no focus path colour of its own, so
        // whatever was copied into the third slot is replaced.
        if (in.ui4_kind == WGL_COLOR_SET_BASIC) a.clr[2] = transparent_color(a.cvs);
        a.flags &= static_cast<uint8_t>(~kClrPending);
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_COLOR: {
        if (target != WGL_ANIM_CNT_TARGET_BK) return WGLR_INV_TARGET;
        if (p2 == nullptr) return WGLR_INV_ARG;
        // Pending colours are resolved first, or the caller would read values that the next paint
        // replaces. The read can therefore fail with the system lookup's error.
        const int32_t r = take_colors(a);
        if (r != WGLR_OK) return r;
        auto &out = *static_cast<WGL_COLOR_INFO_T *>(p2);
        // The kind given to SET is not remembered. A basic set reads back as a standard one whose
        // third colour is the transparent one.
        out.ui4_kind = WGL_COLOR_SET_STANDARD;
        for (int i = 0; i < 3; ++i) out.at_color[i] = a.clr[i];
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_SET_IMAGE: {
        if (target != WGL_ANIM_CNT_TARGET_BK && target != WGL_ANIM_CNT_TARGET_FG) return WGLR_INV_TARGET;
        const auto *in = static_cast<const WGL_IMG_INFO_T *>(p2);
        // Checked before any slot is touched, so a rejected record leaves the current images as
        // they were.
        if (in != nullptr && wgl_is_legal_img_info(in) == FALSE) return WGLR_INV_ARG;
        HANDLE_T(&set)[3] = target == WGL_ANIM_CNT_TARGET_BK ? a.bk : a.fg;
        if (in == nullptr) {
            for (HANDLE_T &h : set) h = NULL_HANDLE;
            // The foreground has no system default, so clearing it simply leaves it empty; the
            // background is marked for a new lookup.
            if (target == WGL_ANIM_CNT_TARGET_BK) a.flags |= kImgPending;
            return WGLR_OK;
        }
        copy_three(set, *in);
        if (target == WGL_ANIM_CNT_TARGET_BK) a.flags &= static_cast<uint8_t>(~kImgPending);
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_IMAGE: {
        if (target != WGL_ANIM_CNT_TARGET_BK && target != WGL_ANIM_CNT_TARGET_FG) return WGLR_INV_TARGET;
        if (p2 == nullptr) return WGLR_INV_ARG;
        if (target == WGL_ANIM_CNT_TARGET_BK) {
            const int32_t r = take_images(a);
            if (r != WGLR_OK) return r;
        }
        auto &out = *static_cast<WGL_IMG_INFO_T *>(p2);
        const HANDLE_T(&set)[3] = target == WGL_ANIM_CNT_TARGET_BK ? a.bk : a.fg;
        // Type 1 keeps the third handle when the record is handed back to SET; type 0 would drop
        // it in copy_three.
        out.e_type = 1;
        for (int i = 0; i < 3; ++i) out.ah_img[i] = set[i];
        return WGLR_OK;
    }
    default: return WGLR_INV_CMD;
    }
}

// Adds the insets to the size of the first foreground template that is set. With insets of 10 left
// and right, 5 top and bottom, and a 100x40 template, the result is 120x50. Background and extra
// do not count, and out stays untouched on failure.
int32_t min_size(const AnimCnt &a, uint32_t *out) {
    uint32_t w = static_cast<uint32_t>(a.insets.i4_left + a.insets.i4_right);
    uint32_t h = static_cast<uint32_t>(a.insets.i4_top + a.insets.i4_bottom);
    for (HANDLE_T img : a.fg) {
        if (img == NULL_HANDLE) continue;
        uint32_t iw = 0, ih = 0;
        const int32_t r = x_wgl_img_tpl_get_size(img, &iw, &ih);
        if (r != WGLR_OK) return r;
        w += iw;
        h += ih;
        break;
    }
    out[0] = w;
    out[1] = h;
    return WGLR_OK;
}

int32_t own_cmd(AnimCnt &a, uint32_t code, void *p1) {
    switch (code) {
    case WGL_CMD_ANIM_CNT_SET_ALIGN:
        // Alignment travels in the pointer value itself, unlike the rectangle and insets, which
        // are read through the pointer. It is validated before being narrowed to eight bits.
        if (wgl_is_legal_alignment(word(p1)) == FALSE) return WGLR_INV_ARG;
        a.align = static_cast<uint8_t>(word(p1));
        return WGLR_OK;
    case WGL_CMD_ANIM_CNT_GET_ALIGN:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(p1) = a.align;
        return WGLR_OK;
    case WGL_CMD_ANIM_CNT_SET_INSET: {
        const auto *in = static_cast<const WGL_INSET_T *>(p1);
        // The check uses the rectangle in force now, so when both change, insets that fit just the
        // new rectangle must be sent after it.
        if (in == nullptr || wgl_is_legal_inset(&a.rect, in) == FALSE) return WGLR_INV_ARG;
        a.insets = *in;
        return WGLR_OK;
    }
    case WGL_CMD_ANIM_CNT_GET_INSET:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_INSET_T *>(p1) = a.insets;
        return WGLR_OK;
    // The handle is the pointer value, so a null parameter removes the extra template. It is
    // stored unchecked; paint_fg copes with one that has been destroyed.
    case WGL_CMD_ANIM_CNT_SET_EXTRA: a.extra = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(p1)); return WGLR_OK;
    case WGL_CMD_ANIM_CNT_SET_RECT:
        if (p1 == nullptr) return WGLR_INV_ARG;
        a.rect = *static_cast<const GL_RECT_T *>(p1);
        return WGLR_OK;
    case WGL_CMD_ANIM_CNT_GET_RECT:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<GL_RECT_T *>(p1) = a.rect;
        return WGLR_OK;
    case WGL_CMD_ANIM_CNT_GET_MIN_SIZE:
        if (p1 == nullptr) return WGLR_INV_ARG;
        return min_size(a, static_cast<uint32_t *>(p1));
    case WGL_CMD_ANIM_CNT_SET_CLR_CFG: return wgl_update_cvvst(static_cast<const WGL_CANVAS_CLR_CFG_T *>(p1), &a.cvs);
    default: return WGLR_INV_CMD;
    }
}

// Offset of an extent of size n in an area of size an.
int32_t offset(uint8_t bits, uint8_t lo, uint8_t mid, int32_t an, int32_t n) {
    // An image as large as the area or larger starts at the near edge whatever the alignment,
    // which keeps the offset from going negative.
    if (n >= an || bits == lo) return 0;
    // For an area of 100 and an image of 40, the middle gives 30 and the far edge 60. Bits
    // matching neither lo nor mid count as the far edge.
    return bits == mid ? (an - n) / 2 : an - n;
}

// Places one template inside the rectangle less its insets and draws it there, limited to clip.
// Both the foreground and the extra template go through here, so they share alignment and insets.
int32_t paint_fg(const AnimCnt &a, HANDLE_T img, HANDLE_T gc, const GL_RECT_T &clip) {
    const GL_RECT_T area = inner_rect(a.rect, a.insets);
    const int32_t aw = std::abs(area.i4_right - area.i4_left), ah = std::abs(area.i4_bottom - area.i4_top);
    uint32_t uw = 0, uh = 0;
    const int32_t r = x_wgl_img_tpl_get_size(img, &uw, &uh);
    // A template the application destroyed is left out; the rest is drawn.
    if (r == WGLR_INV_HANDLE) return WGLR_OK;
    if (r != WGLR_OK) return r;
    // Sizes are unsigned; limiting them before the cast keeps a huge one from turning negative and
    // upsetting the comparison in offset.
    const auto w = static_cast<int32_t>(std::min<uint32_t>(uw, INT32_MAX));
    const auto h = static_cast<int32_t>(std::min<uint32_t>(uh, INT32_MAX));
    // The high four bits of the alignment place the image horizontally, the low four vertically.
    const int32_t x = offset(a.align & 0xF0u, 0x10, 0x20, aw, w);
    const int32_t y = offset(a.align & 0x0Fu, 0x01, 0x02, ah, h);
    // The target is cut to the area. With the area from 10 to 110 and a centred image 40 wide, x
    // is 30 and the target runs from 40 to 80; an image 150 wide would get 10 to 110.
    const GL_RECT_T target = {area.i4_left + x, area.i4_top + y, area.i4_left + x + std::min(aw, w),
                              area.i4_top + y + std::min(ah, h)};
    paint_tpl_cut(img, target, clip, gc, a.cvs);
    return WGLR_OK;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_anim_cnt_inst_create(void **ppv_inst, void *pv_create) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    if (pv_create == nullptr) return WGLR_INV_ARG;
    const auto &info = *static_cast<const WGL_ANIM_CNT_CREATE_INFO_T *>(pv_create);
    auto *a = static_cast<AnimCnt *>(x_mem_alloc(sizeof(AnimCnt)));
    if (a == nullptr) return WGLR_OUT_OF_MEMORY;
    // The allocation is raw memory; this zeroes all fields, so handles start null and insets at 0.
    new (a) AnimCnt{};
    const uint32_t style = info.pui4_style != nullptr ? *info.pui4_style : 0;
    a->rect = info.t_rect_cnt;
    a->align = WGL_AS_LEFT_TOP;
    // The first style bit is inverted: a missing style counts as 0 and selects an image
    // background, giving flags 0x07. Style 0x5 gives 0x13, a colour background with system images
    // allowed.
    a->flags = static_cast<uint8_t>(kClrPending | kImgPending | ((style & 0x1) == 0 ? kBkImage : 0) |
                                    ((style & 0x2) != 0 ? kNoBk : 0) | ((style & 0x4) != 0 ? kSysImages : 0) |
                                    ((style & 0x8) != 0 ? kPaintMode : 0));
    if (info.pt_cvsst != nullptr) {
        a->cvs = *info.pt_cvsst;
    } else {
        a->cvs.e_clr_mode = GL_COLORMODE_ARGB8888;
    }
    *ppv_inst = a;
    return WGLR_OK;
}

TVMW_API int32_t wgl_anim_cnt_inst_destroy(void *pv_inst) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    x_mem_free(pv_inst);
    return WGLR_OK;
}

TVMW_API int32_t wgl_anim_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    auto &a = *static_cast<AnimCnt *>(pv_inst);
    // The owner field, 18 bits from bit 10 of the command, picks the shared family; other commands
    // go to own_cmd, which takes no second parameter.
    if (((ui4_cmd >> 10) & 0x3FFFFu) == WGL_CMD_COMMON_OWNER) return common_cmd(a, ui4_cmd, pv_param1, pv_param2);
    return own_cmd(a, ui4_cmd, pv_param1);
}

// Draws back to front: background, foreground, extra. It may change the instance, since pending
// system colours or images are fetched on the way.
TVMW_API int32_t wgl_anim_cnt_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                                    uint16_t ui2_state) {
    if (pv_inst == nullptr || h_gc == NULL_HANDLE) return WGLR_INV_ARG;
    auto &a = *static_cast<AnimCnt *>(pv_inst);
    // Without an update rectangle the whole content is painted.
    const GL_RECT_T clip = ui4_rects != 0 && pt_rects != nullptr ? pt_rects[0] : a.rect;
    if ((a.flags & kNoBk) == 0) {
        if ((a.flags & kBkImage) != 0) {
            const int32_t r = take_images(a);
            // A failed system lookup ends the paint before the foreground. The pending bit is
            // still set, so the next paint tries again.
            if (r != WGLR_OK) return r;
            const HANDLE_T img = image_for(a.bk, ui2_state);
            if (img != NULL_HANDLE) {
                (void)wgl_img_tpl_paint(img, &a.rect, &clip, h_gc, &a.cvs, (a.flags & kPaintMode) != 0 ? 1 : 0);
            }
        } else {
            const int32_t r = take_colors(a);
            if (r != WGLR_OK) return r;
            // Colours follow the focus path bit while images follow the focused bit, so a widget
            // that is merely on the path gets the focus colour but its enabled or disabled image.
            const GL_COLOR_T &c = (ui2_state & kStFocusPath) != 0 ? a.clr[2]
                                  : (ui2_state & kStEnabled) != 0 ? a.clr[0]
                                                                  : a.clr[1];
            (void)fill_bk(h_gc, c, a.rect, a.cvs);  // a background that cannot be drawn leaves the images
        }
    }
    const HANDLE_T fg = image_for(a.fg, ui2_state);
    if (fg == NULL_HANDLE && a.extra == NULL_HANDLE) return WGLR_OK;
    // The extra template comes last so that it lies on top, and it is the same in every state.
    for (HANDLE_T img : {fg, a.extra}) {
        if (img == NULL_HANDLE) continue;
        const int32_t r = paint_fg(a, img, h_gc, clip);
        if (r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

}  // extern "C"
