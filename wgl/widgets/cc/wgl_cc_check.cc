// The checks of the records a host hands to the caption widget. Each is a
// pure function of the record: 1 when every field the record's flags select
// lies in its range, else 0. The ranges follow CEA-708, except where the
// widget accepts more (an unused window option bit) or checks less (fields
// it only stores).
#include <cstddef>

#include "wgl/widgets/cc/wgl_cc.h"

// Records travel whole through the core queue: they must fit its payload.
static_assert(sizeof(WGL_CC_INFO_T) < WGL_CCCORE_PAYLOAD_MAX, "define-window record fits a message");
static_assert(sizeof(WGL_CC_OVRD_ATTR_T) < WGL_CCCORE_PAYLOAD_MAX, "override record fits a message");
static_assert(sizeof(WGL_CC_FONT_SIZE_INFO_T) == 12, "font and size record of the set");
static_assert(sizeof(WGL_CC_NFY_T) <= sizeof(WGL_NOTIFY_T), "a caption notification lies over WGL_NOTIFY_T");

namespace {

constexpr uint8_t kMaxDir = 3;
constexpr uint8_t kMaxJustify = 3;
constexpr uint8_t kMaxAnchor = 8;
constexpr uint32_t kMaxFontSize = 3;

bool pen_font_ok(uint8_t ui1_pen_font, uint8_t ui1_edge) {
    return ui1_pen_font <= WGL_CC_PEN_FONT_MAX && ui1_edge <= WGL_CC_EDGE_TYPE_MAX;
}

bool win_attr_ok(const WGL_CC_WIN_ATTR_T &a) {
    if (a.ui2_win_flag >= WGL_CC_WIN_OPT_LIMIT) return false;
    if (a.ui1_justify > kMaxJustify || a.ui1_print_dir > kMaxDir || a.ui1_scroll_dir > kMaxDir) return false;
    if (a.ui1_disp_effect > WGL_CC_EFFECT_WIPE) return false;
    if (a.ui1_disp_effect == WGL_CC_EFFECT_WIPE && (a.ui1_effect_dir > kMaxDir || a.ui4_effect_speed == 0))
        return false;
    if (a.ui1_disp_effect == WGL_CC_EFFECT_FADE && a.ui4_effect_speed == 0) return false;
    return a.ui1_border_type <= WGL_CC_BORDER_TYPE_MAX;
}

}  // namespace

extern "C" {

int32_t wgl_cc_check_valid_win_attr(const WGL_CC_WIN_ATTR_T *pt_attr) {
    return pt_attr != nullptr && win_attr_ok(*pt_attr) ? 1 : 0;
}

int32_t wgl_cc_check_valid_cc_info(const WGL_CC_INFO_T *pt_info) {
    if (pt_info == nullptr) return 0;
    const WGL_CC_INFO_T &i = *pt_info;
    if (i.ui1_anchor > kMaxAnchor || i.ui2_flag >= WGL_CC_INFO_FLAG_LIMIT) return 0;
    if ((i.ui2_flag & WGL_CC_INFO_FLAG_WIN_ATTR) != 0 && !win_attr_ok(i.t_win_attr)) return 0;
    if ((i.ui2_flag & WGL_CC_INFO_FLAG_PEN_FONT) != 0 &&
        !pen_font_ok(i.t_pen_font.ui1_pen_font, i.t_pen_font.ui1_edge_type))
        return 0;
    return 1;
}

int32_t wgl_cc_check_valid_pen_font(const WGL_CC_PEN_FONT_T *pt_font) {
    return pt_font != nullptr && pen_font_ok(pt_font->ui1_pen_font, pt_font->ui1_edge_type) ? 1 : 0;
}

int32_t wgl_cc_check_valid_pen_color(const WGL_HTMGR_PEN_COLOR_T *) { return 1; }

int32_t wgl_cc_check_valid_ovrd_attr(const WGL_CC_OVRD_ATTR_T *pt_ovrd) {
    if (pt_ovrd == nullptr) return 0;
    const WGL_CC_OVRD_ATTR_T &o = *pt_ovrd;
    const uint16_t a = o.ui2_flag;
    const uint32_t b = o.ui4_mask;
    if (a >= WGL_CC_OVRD_FLAG_LIMIT || b > WGL_CC_OVRD_MASK_MAX) return 0;
    if ((a & WGL_CC_OVRD_FILL_FLASH) != 0 && o.ui1_fill_flash > 1) return 0;
    if ((a & WGL_CC_OVRD_BORDER_TYPE) != 0 && o.ui1_border_type > WGL_CC_BORDER_TYPE_MAX) return 0;
    if ((a & WGL_CC_OVRD_JUSTIFY) != 0 && o.ui1_justify > kMaxJustify) return 0;
    if (((a & WGL_CC_OVRD_FONT) != 0 || (b & WGL_CC_OVRD_MASK_EDGE_TYPE) != 0) &&
        o.ui1_edge_type > WGL_CC_EDGE_TYPE_MAX)
        return 0;
    if ((b & WGL_CC_OVRD_MASK_FONT_SIZE) != 0 && o.e_font_size > kMaxFontSize) return 0;
    if ((a & WGL_CC_OVRD_TEXT_FLASH) != 0 && o.ui1_text_flash > 1) return 0;
    if ((a & WGL_CC_OVRD_BK_FLASH) != 0 && o.ui1_bk_flash > 1) return 0;
    return 1;
}

}  // extern "C"
