// EIA-608 attribute code points and caption colours. The host keeps every
// attribute change of an EIA-608 row in the text as one private-use unit,
// so the document holds one unit per cell; the painter feeds each unit to
// wgl_cc_util_process_attr_code, which turns it into the running text
// attributes. Rules are a table of code-point ranges, the first that holds
// the unit deciding.
#include <cstring>

#include "wgl/wgl_clr.h"
#include "wgl/widgets/cc/wgl_cc.h"

extern "C" {

const GL_COLOR_T at_g_clr_idx_tbl[WGL_CC_CLR_COUNT] = {
    {0xFF, {0xFF}, {0xFF}, {0xFF}},  // white
    {0xFF, {0x00}, {0xFF}, {0x00}},  // green
    {0xFF, {0x00}, {0x00}, {0xFF}},  // blue
    {0xFF, {0x00}, {0xFF}, {0xFF}},  // cyan
    {0xFF, {0xFF}, {0x00}, {0x00}},  // red
    {0xFF, {0xFF}, {0xFF}, {0x00}},  // yellow
    {0xFF, {0xFF}, {0x00}, {0xFF}},  // magenta
    {0xFF, {0x00}, {0x00}, {0x00}},  // black
};

#define CC_BK_PAIR(r, g, b)   \
    {0xFF, {r}, {g}, {b}}, {  \
        0x80, {r}, {g}, { b } \
    }
const GL_COLOR_T at_g_bk_clr_tbl[WGL_CC_BK_CLR_COUNT] = {
    CC_BK_PAIR(0xFF, 0xFF, 0xFF), CC_BK_PAIR(0x00, 0xFF, 0x00), CC_BK_PAIR(0x00, 0x00, 0xFF),
    CC_BK_PAIR(0x00, 0xFF, 0xFF), CC_BK_PAIR(0xFF, 0x00, 0x00), CC_BK_PAIR(0xFF, 0xFF, 0x00),
    CC_BK_PAIR(0xFF, 0x00, 0xFF), CC_BK_PAIR(0x00, 0x00, 0x00), {0x00, {0x00}, {0x00}, {0x00}},
};
#undef CC_BK_PAIR

}  // extern "C"

namespace {

constexpr uint32_t kItalic = WGL_CC_ATTR_FLAG_ITALIC;
constexpr uint32_t kUnderline = WGL_CC_ATTR_FLAG_UNDERLINE;
constexpr uint8_t kWhite = 0;
constexpr uint8_t kBlack = 7;

enum class Rule : uint8_t {
    kMidRowColor,   // colour (unit - first) / 2; italics off; flash off
    kMidRowPlain,   // colour kept; italics off; flash off
    kMidRowItalic,  // colour kept; italics on; flash off
    kBackground,    // background table entry (unit - first)
    kFlashOn,
    kPacColor,   // colour (unit - first) / 2; italics off; flash off; black background
    kPacItalic,  // white; italics on; flash off; black background
};

struct Range {
    UTF16_T w2_first;
    UTF16_T w2_last;
    Rule e_rule;
};

// In the order the rules are tried: the preamble italics before the
// preamble colours of the same range.
constexpr Range kRanges[] = {
    {WGL_CC_ATTR_CODE_MID_ROW_CLR_FIRST, WGL_CC_ATTR_CODE_MID_ROW_CLR_LAST, Rule::kMidRowColor},
    {WGL_CC_ATTR_CODE_MID_ROW_NONE_FIRST, WGL_CC_ATTR_CODE_MID_ROW_NONE_LAST, Rule::kMidRowPlain},
    {WGL_CC_ATTR_CODE_MID_ROW_ITALIC, WGL_CC_ATTR_CODE_MID_ROW_ITALIC_UL, Rule::kMidRowItalic},
    {WGL_CC_ATTR_CODE_BK_FIRST, WGL_CC_ATTR_CODE_BK_TRANSPARENT, Rule::kBackground},
    {WGL_CC_ATTR_CODE_FLASH_ON, WGL_CC_ATTR_CODE_FLASH_ON, Rule::kFlashOn},
    {WGL_CC_ATTR_CODE_PAC_ITALIC, WGL_CC_ATTR_CODE_PAC_ITALIC_UL, Rule::kPacItalic},
    {WGL_CC_ATTR_CODE_PAC_CLR_FIRST, WGL_CC_ATTR_CODE_PAC_CLR_LAST, Rule::kPacColor},
    {WGL_CC_ATTR_CODE_PAC2_ITALIC, WGL_CC_ATTR_CODE_PAC2_ITALIC_UL, Rule::kPacItalic},
    {WGL_CC_ATTR_CODE_PAC2_CLR_FIRST, WGL_CC_ATTR_CODE_PAC2_CLR_LAST, Rule::kPacColor},
};

bool same(const GL_COLOR_T &a, const GL_COLOR_T &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

uint32_t with(uint32_t flags, uint32_t bit, bool on) { return on ? (flags | bit) : (flags & ~bit); }

}  // namespace

extern "C" {

int32_t wgl_cc_util_is_palette_mode(GL_COLORMODE_T e_mode) { return tvmw::wgl::palette_mode(e_mode) ? 1 : 0; }

void wgl_cc_util_process_attr_code(UTF16_T w2_code, uint32_t ui4_flags, uint8_t ui1_flash, const GL_COLOR_T *pt_text,
                                   const GL_COLOR_T *pt_bk, uint8_t *pb_changed, uint32_t *pui4_flags,
                                   uint8_t *pui1_flash, GL_COLOR_T *pt_text_out, GL_COLOR_T *pt_bk_out) {
    uint32_t flags = ui4_flags;
    uint8_t flash = ui1_flash;
    GL_COLOR_T text = *pt_text;
    GL_COLOR_T bk = *pt_bk;
    for (const Range &r : kRanges) {
        if (w2_code < r.w2_first || w2_code > r.w2_last) continue;
        const bool odd = (w2_code & 1u) != 0;
        const auto off = static_cast<uint32_t>(w2_code - r.w2_first);
        switch (r.e_rule) {
        case Rule::kMidRowColor:
            text = at_g_clr_idx_tbl[off / 2];
            flags = with(with(flags, kItalic, false), kUnderline, odd);
            flash = 0;
            break;
        case Rule::kMidRowPlain:
            flags = with(with(flags, kItalic, false), kUnderline, odd);
            flash = 0;
            break;
        case Rule::kMidRowItalic:
            flags = with(with(flags, kItalic, true), kUnderline, odd);
            flash = 0;
            break;
        case Rule::kBackground: bk = at_g_bk_clr_tbl[off]; break;
        case Rule::kFlashOn: flash = 1; break;
        case Rule::kPacColor:
            text = at_g_clr_idx_tbl[off / 2];
            flags = with(with(flags, kItalic, false), kUnderline, odd);
            flash = 0;
            bk = at_g_clr_idx_tbl[kBlack];
            break;
        case Rule::kPacItalic:
            text = at_g_clr_idx_tbl[kWhite];
            flags = with(with(flags, kItalic, true), kUnderline, odd);
            flash = 0;
            bk = at_g_clr_idx_tbl[kBlack];
            break;
        }
        break;
    }
    *pb_changed = (flags != ui4_flags || flash != ui1_flash || !same(text, *pt_text) || !same(bk, *pt_bk)) ? 1 : 0;
    *pui4_flags = flags;
    *pui1_flash = flash;
    *pt_text_out = text;
    *pt_bk_out = bk;
}

int32_t wgl_cc_util_convert_argb_clr_to_canvas_clr(const WGL_CANVAS_STATUS_T *pt_cvsst, uint8_t b_keep_alpha,
                                                   const GL_COLOR_T *pt_clr, const GL_COLOR_T *pt_fallback,
                                                   GL_COLOR_T *pt_out) {
    if (pt_cvsst == nullptr || pt_clr == nullptr || pt_out == nullptr) return WGLR_INV_ARG;
    const GL_COLORMODE_T m = pt_cvsst->e_clr_mode;
    const bool transparent = pt_clr->a == 0;
    if (tvmw::wgl::palette_mode(m)) {
        if (transparent) {
            *pt_out = pt_fallback != nullptr ? *pt_fallback : pt_cvsst->t_clr_transp;
            return WGLR_OK;
        }
        *pt_out = *pt_clr;
        return wgl_cvsst_match_color(pt_cvsst, TRUE, pt_clr, pt_out);
    }
    const bool no_alpha = m == GL_COLORMODE_UYVY || m == GL_COLORMODE_YUY2 || m == GL_COLORMODE_RGB565;
    if (transparent && pt_fallback != nullptr && (no_alpha || b_keep_alpha == 0))
        *pt_out = *pt_fallback;
    else
        *pt_out = *pt_clr;
    return WGLR_OK;
}

}  // extern "C"
