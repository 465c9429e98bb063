// The button's content: an image and one line of text laid out by
// alignment and text direction over a six-state background (the widget
// part is in wgl_btn.cc).
#include "x_wgl_btn.h"

#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_fe.h"
#include "x_gl_str.h"
#include "x_mem.h"
#include "x_wgl_bidi.h"
#include "x_wgl_font.h"

namespace {

using namespace tvmw::wgl::w;

// Flags of the content.
constexpr uint16_t kBkClrPending = 0x001, kBkImgPending = 0x002, kImageBk = 0x004, kFontPending = 0x008,
                   kTextClrPending = 0x010, kTextFirst = 0x020, kNoBk = 0x040, kSysImg = 0x080, kPainter = 0x100,
                   kDirFixed = 0x200, kAlignKeep = 0x400;

// One record per button. Setters store values and mark what is stale; system colours, images and
// fonts are fetched at first use, and rectangles are computed by the next paint. The arrays of six
// are indexed by pick6 of a state word.
struct BtnCnt {
    GL_COLOR_T at_bk_clr[6];
    HANDLE_T ah_bk_img[6];
    HANDLE_T ah_fg_img[6];
    GL_COLOR_T at_text_clr[6];
    GL_RECT_T t_cnt_rect;
    // Both rectangles come from layout, already clipped to the content area less its inset. All
    // zeros means there is nothing to draw, which paint and cover test with rect_empty.
    GL_RECT_T t_img_rect;
    GL_RECT_T t_text_rect;
    WGL_INSET_T t_inset;
    // The font behind h_font, chosen from the pair in t_font_ex. select_font compares against it
    // to avoid needless updates.
    WGL_FONT_INFO_T t_font_info;
    HANDLE_T h_font;
    WGL_FONT_INFO_EX_T t_font_ex;
    int32_t i4_gap;
    // The last state sent by the widget. It only chooses the font; colours and images follow the
    // state passed with each paint or query.
    uint16_t ui2_state;
    // Width of the part that fits, not of the whole text; 0 when no text is shown.
    uint16_t ui2_text_width;
    uint16_t ui2_show_start;  // the first character drawn
    uint16_t ui2_show_len;
    uint16_t ui2_text_len;
    uint16_t ui2_font_height;
    // A pending flag means the value is still to be fetched from the system defaults; the other
    // flags come from the create style, except kTextFirst, which a command sets.
    uint16_t ui2_flags;
    uint8_t ui1_align;
    uint8_t ui1_text_dir;
    // Swaps left and right alignment in layout without altering ui1_align, so GET_ALIGN still
    // returns what was set.
    uint8_t b_mirror;
    // Set when the layout may be stale and cleared at the end of a successful layout.
    uint8_t b_dirty;
    WGL_CANVAS_STATUS_T t_cvsst;
    // The font resource seen at the last paint; a different one forces a new layout.
    uint8_t ui1_font_res;
    // The extra element keeps a terminating zero even at full length; set_text clears everything
    // after the text.
    UTF16_T aw2_text[WGL_BTN_MAX_TEXT + 1];
    // Scratch space for set_text while it shapes Arabic text.
    UTF16_T aw2_reorder[WGL_BTN_MAX_TEXT + 1];
};

// Entries 2 and 3 share an index here and in the text table, so by default both highlighted states
// get the same colours.
constexpr uint8_t kBkClr[6] = {11, 12, 13, 13, 14, 15};
constexpr uint8_t kTextClr[6] = {0, 1, 2, 2, 3, 4};
constexpr uint8_t kBkImg[6] = {6, 7, 8, 8, 9, 10};
// Line break candidates: hyphen, space and soft hyphen, ended by a zero.
constexpr UTF16_T kBreaks[] = {0x002D, 0x0020, 0x00AD, 0};

bool has(const BtnCnt *c, uint16_t f) { return (c->ui2_flags & f) != 0; }
void clear_flag(BtnCnt *c, uint16_t f) { c->ui2_flags = static_cast<uint16_t>(c->ui2_flags & ~f); }

// Fetches the six system colours once. The flag is cleared only after success, so a failed fetch
// is tried again at the next use.
int32_t bk_colors(BtnCnt *c) {
    if (!has(c, kBkClrPending)) return WGLR_OK;
    if (int32_t r = fetch_colors(c->t_cvsst, kBkClr, 6, c->at_bk_clr); r != WGLR_OK) return r;
    clear_flag(c, kBkClrPending);
    return WGLR_OK;
}

int32_t text_colors(BtnCnt *c) {
    if (!has(c, kTextClrPending)) return WGLR_OK;
    if (int32_t r = fetch_colors(c->t_cvsst, kTextClr, 6, c->at_text_clr); r != WGLR_OK) return r;
    clear_flag(c, kTextClrPending);
    return WGLR_OK;
}

// The highlighted-unfocused entry takes the highlighted image only when
// both were empty.
int32_t bk_images(BtnCnt *c) {
    if (!has(c, kBkImgPending)) return WGLR_OK;
    // Without kSysImg nothing is fetched: the handles stay as they are, and the pending mark is
    // simply dropped.
    if (has(c, kSysImg)) {
        // Has to be read before the loop, which overwrites entry 2.
        const bool b_both = c->ah_bk_img[2] == NULL_HANDLE && c->ah_bk_img[3] == NULL_HANDLE;
        for (uint32_t i = 0; i < 6; ++i) {
            if (i == 3) continue;
            if (int32_t r = fetch_images(c->t_cvsst, &kBkImg[i], 1, &c->ah_bk_img[i]); r != WGLR_OK) return r;
        }
        if (b_both) c->ah_bk_img[3] = c->ah_bk_img[2];
    }
    clear_flag(c, kBkImgPending);
    return WGLR_OK;
}

// The font of the state from the kept pair.
int32_t select_font(BtnCnt *c) {
    // The focused bit alone decides between the two fonts; enabled and pushed have no influence.
    WGL_FONT_INFO_T fi =
        (c->ui2_state & WGL_INST_STATE_FOCUSED) != 0 ? c->t_font_ex.t_focused : c->t_font_ex.t_unfocused;
    // Equal bytes and a live handle mean the right font is already selected. A null handle forces
    // the update even when the infos match.
    if (c->h_font != NULL_HANDLE && std::memcmp(&fi, &c->t_font_info, sizeof fi) == 0) return WGLR_OK;
    return wgl_update_font_handle(&c->t_font_info, &c->h_font, &fi);
}

// The system font as both fonts of the pair, when the font is pending.
int32_t sys_font(BtnCnt *c) {
    // Does nothing once a font has been set or fetched, so callers can run it before each use of
    // h_font.
    if (!has(c, kFontPending)) return WGLR_OK;
    WGL_FONT_INFO_T fi{};
    if (int32_t r = x_wgl_get_system_font(&fi); r != WGLR_OK) return r;
    c->t_font_ex.e_type = 0;
    c->t_font_ex.t_focused = fi;
    c->t_font_ex.t_unfocused = fi;
    // The pair must be filled first, since select_font reads it. The pending flag survives a
    // failure here, so the next use tries again.
    if (int32_t r = select_font(c); r != WGLR_OK) return r;
    clear_flag(c, kFontPending);
    c->b_dirty = 1;
    return WGLR_OK;
}

// Stores at most WGL_BTN_MAX_TEXT characters, reading up to ui4_max or the first zero. A null
// pointer gives an empty text.
int32_t set_text(BtnCnt *c, const UTF16_T *w2s, uint32_t ui4_max) {
    uint32_t n = 0;
    if (w2s != nullptr)
        while (n < ui4_max && w2s[n] != 0) ++n;
    const UTF16_T *src = w2s;
    if (n > WGL_BTN_MAX_TEXT) {
        // Overlong right-to-left text keeps its end, other text its beginning: with three
        // characters too many, the source moves on by three and the first three are lost.
        if (c->ui1_text_dir == WGL_TEXT_DIR_RIGHT_TO_LEFT) src += n - WGL_BTN_MAX_TEXT;
        n = WGL_BTN_MAX_TEXT;
    }
    // memmove allows the source to overlap the stored text. The length test also keeps a null
    // source out of the call.
    if (n != 0) std::memmove(c->aw2_text, src, n * sizeof(UTF16_T));
    std::memset(c->aw2_text + n, 0, (WGL_BTN_MAX_TEXT + 1 - n) * sizeof(UTF16_T));
    c->ui2_text_len = static_cast<uint16_t>(n);
    if (n != 0 && check_exist_arabic(c->aw2_text, n) != 0) {
        std::memset(c->aw2_reorder, 0, sizeof c->aw2_reorder);
        uint16_t ui2_len = 0;
        if (int32_t r = reorder_arabic(c->aw2_text, WGL_BTN_MAX_TEXT + 1, nullptr, c->aw2_reorder, &ui2_len);
            r != WGLR_OK && r != WGLR_OUT_OF_MEMORY) {
            // The unshaped text and its length are already stored, so the layout is stale on this
            // error path too.
            c->b_dirty = 1;
            return r;
        }
        // Ligatures (lam-alef) shorten the text: the shaped length is drawn.
        if (ui2_len > n) ui2_len = static_cast<uint16_t>(n);
        // The shaped form replaces the original, so GET_TEXT returns the shaped text. The tail is
        // cleared again because the new length may be shorter.
        std::memcpy(c->aw2_text, c->aw2_reorder, ui2_len * sizeof(UTF16_T));
        std::memset(c->aw2_text + ui2_len, 0, (WGL_BTN_MAX_TEXT + 1 - ui2_len) * sizeof(UTF16_T));
        c->ui2_text_len = ui2_len;
    }
    c->b_dirty = 1;
    return WGLR_OK;
}

// A null handle counts as a 0 by 0 image and succeeds, so callers need no separate case for a
// button without an image.
int32_t fg_size(HANDLE_T h, int32_t *pw, int32_t *ph) {
    *pw = *ph = 0;
    if (h == NULL_HANDLE) return WGLR_OK;
    uint32_t w = 0, hh = 0;
    if (int32_t r = x_wgl_img_tpl_get_size(h, &w, &hh); r != WGLR_OK) return r;
    *pw = static_cast<int32_t>(w);
    *ph = static_cast<int32_t>(hh);
    return WGLR_OK;
}

// Fits the text into the width: direction 1 from its start, 2 from its end.
int32_t fit(BtnCnt *c, int32_t i4_w) {
    // Cleared first, so a failed break leaves no text to show rather than an old range.
    c->ui2_show_start = c->ui2_show_len = c->ui2_text_width = 0;
    WGL_BREAK_LINE_INFO_T bi{};
    bi.h_font = c->h_font;
    bi.w2s_text = c->aw2_text;
    bi.w2s_break = kBreaks;
    bi.ui4_text_len = c->ui2_text_len;
    bi.i4_box_w = i4_w;
    // A line feed ends the search, which keeps the result to a single line.
    bi.ui2_stop_char = 0x000A;
    WGL_BREAK_LINE_RESULT_T res{};
    // Must be at least 1, since the right-to-left branch starts from the character at len - 1.
    // layout calls this only when there is text.
    const uint16_t len = c->ui2_text_len;
    if (c->ui1_text_dir == WGL_TEXT_DIR_RIGHT_TO_LEFT) {
        if (int32_t r = wgl_get_break_line_pos_for_arab(&c->aw2_text[len - 1], &bi, nullptr, &res); r != WGLR_OK)
            return r;
        // The count runs back from the end. With 10 characters and 4 that fit, the range starts at
        // 6; if character 6 is a line feed, it becomes 3 characters from 7.
        uint16_t k = res.ui2_char_num > len ? len : res.ui2_char_num;
        uint16_t start = static_cast<uint16_t>(len - k);
        if (k != 0 && c->aw2_text[start] == 0x000A) {
            ++start;
            --k;
        }
        c->ui2_show_start = start;
        c->ui2_show_len = k;
    } else {
        if (int32_t r = wgl_get_break_line_pos(&bi, nullptr, &res); r != WGLR_OK) return r;
        uint16_t k = res.ui2_char_num > len ? len : res.ui2_char_num;
        // A line feed at the end of the range is not drawn: 5 characters with the feed at index 4
        // become 4.
        if (k != 0 && c->aw2_text[k - 1] == 0x000A) --k;
        c->ui2_show_len = k;
    }
    c->ui2_text_width = res.ui2_width;
    return WGLR_OK;
}

// Positions are computed in 64 bits: the gap is any signed 32-bit value.
int32_t layout(BtnCnt *c, HANDLE_T h_img) {
    // Works on the content rectangle less its inset; positions are relative to A until the final
    // rectangles are built.
    const GL_RECT_T A = less_inset(c->t_cnt_rect, c->t_inset);
    const int64_t W = static_cast<int64_t>(A.i4_right) - A.i4_left, H = static_cast<int64_t>(A.i4_bottom) - A.i4_top;
    int32_t iw = 0, ih = 0;
    if (int32_t r = fg_size(h_img, &iw, &ih); r != WGLR_OK) return r;
    // Without text or room fit is not called, and these zeros make the text count as absent below.
    c->ui2_show_start = c->ui2_show_len = c->ui2_text_width = 0;
    // Image and gap come off first. A width of 200 with an image of 32 and a gap of 8 leaves 160
    // for text; at 0 or less no text is fitted.
    const int64_t room = W - iw - c->i4_gap;
    if (c->ui2_text_len != 0 && room > 0) {
        if (int32_t r = fit(c, sat32(room)); r != WGLR_OK) return r;
    }
    const int64_t tw = c->ui2_text_width;
    // The space left over beside image, gap and text: 200 - 8 - 100 - 32 = 60. It turns negative
    // when image and gap alone are wider than the area.
    const int64_t R = W - c->i4_gap - tw - iw;
    uint8_t h = c->ui1_align & 0xF0u;
    // Mirroring swaps the left value 0x10 and the right value 0x40; the centre value 0x20 is its
    // own mirror image.
    if (c->b_mirror != 0 && h != 0x20u) h = h == 0x10u ? 0x40u : 0x10u;
    // The first item starts at 0, at half the leftover or at all of it: 0, 30 or 60 with the
    // numbers above.
    const int64_t x1 = h == 0x10u ? 0 : h == 0x20u ? R >> 1 : R;
    const bool b_text_first = has(c, kTextFirst);
    // The second item follows the first and the gap. Centred, that is 30 + 32 + 8 = 70 with the
    // image first, or 30 + 100 + 8 = 138 with the text first.
    const int64_t x2 = x1 + (b_text_first ? tw : iw) + c->i4_gap;
    const int64_t tx = b_text_first ? x1 : x2, ix = b_text_first ? x2 : x1;
    int16_t fh = 0;
    // If the height cannot be read, the last known one stays in use and the layout goes on.
    if (x_fe_get_height(c->h_font, &fh) == 0 && fh >= 0) c->ui2_font_height = static_cast<uint16_t>(fh);
    const int32_t ifh = c->ui2_font_height;
    // Text and image are aligned vertically each on their own height, so they need not share a top
    // edge.
    const int64_t ty = align_v64(c->ui1_align, H, ifh), iy = align_v64(c->ui1_align, H, ih);
    // Sums are made in 64 bits and limited to the 32-bit range here; the intersection then cuts
    // off what lies outside A.
    const GL_RECT_T tr = sat_rect(A.i4_left + tx, A.i4_top + ty, A.i4_left + tx + tw, A.i4_top + ty + ifh);
    const GL_RECT_T ir = sat_rect(A.i4_left + ix, A.i4_top + iy, A.i4_left + ix + iw, A.i4_top + iy + ih);
    (void)x_wgl_rect_intersect(&c->t_text_rect, &tr, &A);  // all set
    (void)x_wgl_rect_intersect(&c->t_img_rect, &ir, &A);
    // Anything without visible area becomes the zero rectangle, the one form of "not shown" that
    // readers have to know.
    if (tw == 0 || ifh == 0 || rect_empty(c->t_text_rect)) c->t_text_rect = GL_RECT_T{0, 0, 0, 0};
    if (iw == 0 || ih == 0 || rect_empty(c->t_img_rect)) c->t_img_rect = GL_RECT_T{0, 0, 0, 0};
    // Reached only on success, so the next paint repeats a layout that failed.
    c->b_dirty = 0;
    return WGLR_OK;
}

// Tells how much of its area the button covers in state s, without painting. The text part relies
// on the rectangle from the last layout.
int32_t cover(BtnCnt *c, uint16_t s, uint8_t *pui1_out) {
    if (pui1_out == nullptr) return WGLR_INV_ARG;
    if (int32_t r = text_colors(c); r != WGLR_OK) return r;
    const uint32_t i = pick6(s);
    // Something is in front if the state has an image, or if the text has a visible rectangle and
    // a colour that is not transparent.
    const bool b_fg =
        c->ah_fg_img[i] != NULL_HANDLE ||
        (!rect_empty(c->t_text_rect) && !wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->at_text_clr[i]));
    const uint8_t f = b_fg ? WGL_PAINT_KIND_OPAQUE_PART : WGL_PAINT_KIND_NOTHING;
    if (has(c, kNoBk)) {
        *pui1_out = f;
    } else if (has(c, kImageBk)) {
        // A background image is reported as partly transparent without looking into it; a state
        // with no image falls back to what the foreground gives.
        if (int32_t r = bk_images(c); r != WGLR_OK) return r;
        *pui1_out = c->ah_bk_img[i] != NULL_HANDLE ? WGL_PAINT_KIND_PARTLY_TRANSP : f;
    } else {
        if (int32_t r = bk_colors(c); r != WGLR_OK) return r;
        *pui1_out = cover_of_color(c->t_cvsst, c->at_bk_clr[i], f);
    }
    return WGLR_OK;
}

// The width needed to show one line in full, whatever the present content rectangle. The gap
// counts even when image or text is missing: insets of 10 and 10, gap 8, image 32 and text 100
// give 160.
int32_t pref_width(BtnCnt *c, uint16_t s, int32_t *pi4_out) {
    if (pi4_out == nullptr) return WGLR_INV_ARG;
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    int32_t iw = 0, ih = 0;
    if (int32_t r = fg_size(c->ah_fg_img[pick6(s)], &iw, &ih); r != WGLR_OK) return r;
    uint16_t a = 0, b = c->ui2_text_len;
    // Picks the line that would be shown. For AB, line feed, CDE, right to left finds the feed at
    // index 2 and measures from 3, giving CDE; left to right ends at 2, giving AB.
    if (c->ui1_text_dir == WGL_TEXT_DIR_RIGHT_TO_LEFT) {
        for (uint16_t i = b; i > 0; --i)
            if (c->aw2_text[i - 1] == 0x000A) {
                a = i;
                break;
            }
    } else {
        for (uint16_t i = 0; i < b; ++i)
            if (c->aw2_text[i] == 0x000A) {
                b = i;
                break;
            }
    }
    int32_t tw = 0, th = 0;
    if (b > a) {
        const int32_t r = x_fe_get_string_size(c->h_font, c->aw2_text + a, b - a, &tw, &th);
        // A missing glyph does not spoil the measure; the width obtained so far is used.
        if (r != 0 && r != FER_NO_GLYPH) return r;
    }
    *pi4_out = sat32(static_cast<int64_t>(c->t_inset.i4_left) + c->i4_gap + iw + c->t_inset.i4_right + tw);
    return WGLR_OK;
}

int32_t set_state(BtnCnt *c, uint16_t ui2_state) {
    // Stored before the font choice, because select_font reads the state from the record.
    c->ui2_state = ui2_state;
    int32_t r = has(c, kFontPending) ? sys_font(c) : select_font(c);
    if (r != WGLR_OK) return r;
    int16_t fh = 0;
    // Unlike layout, which carries on with the old height, a state change reports an unreadable
    // height as an error.
    if (x_fe_get_height(c->h_font, &fh) != 0 || fh < 0) return WGLR_FONT_FAILED;
    c->ui2_font_height = static_cast<uint16_t>(fh);
    c->b_dirty = 1;
    return WGLR_OK;
}

// Sets or reads all six colours of one target. The layout is not marked stale, as no position
// depends on a colour.
int32_t colors_cmd(BtnCnt *c, bool b_set, uint32_t target, void *pv) {
    if (target != WGL_CLR_BK && target != WGL_CLR_BTN_TEXT) return WGLR_INV_TARGET;
    const bool b_bk = target == WGL_CLR_BK;
    GL_COLOR_T *set = b_bk ? c->at_bk_clr : c->at_text_clr;
    const uint16_t flag = b_bk ? kBkClrPending : kTextClrPending;
    if (b_set) {
        if (pv == nullptr) {
            // A null set returns to the system colours, fetched at their next use.
            c->ui2_flags |= flag;
        } else {
            set_colors(c->t_cvsst, *static_cast<const WGL_COLOR_INFO_T *>(pv), set, 6);
            clear_flag(c, flag);
        }
        return WGLR_OK;
    }
    if (pv == nullptr) return WGLR_INV_ARG;
    // Pending defaults are resolved first, so the caller gets real colours and not unfilled
    // entries.
    if (int32_t r = b_bk ? bk_colors(c) : text_colors(c); r != WGLR_OK) return r;
    auto *out = static_cast<WGL_COLOR_INFO_T *>(pv);
    // Always reported in the six-entry form, whichever kind was used to set them.
    out->ui4_kind = WGL_COLOR_SET_EXTEND;
    std::memcpy(out->at_color, set, sizeof out->at_color);
    return WGLR_OK;
}

int32_t images_cmd(BtnCnt *c, bool b_set, uint32_t target, void *pv) {
    if (target != WGL_CLR_BK && target != WGL_IMG_BTN_FG) return WGLR_INV_TARGET;
    const bool b_bk = target == WGL_CLR_BK;
    HANDLE_T *set = b_bk ? c->ah_bk_img : c->ah_fg_img;
    if (b_set) {
        if (pv == nullptr) {
            // Both arrays hold six handles, so this one size clears either. Only the background
            // has a system default to go back to.
            std::memset(set, 0, sizeof c->ah_bk_img);
            if (b_bk) c->ui2_flags |= kBkImgPending;
        } else {
            const auto *info = static_cast<const WGL_IMG_INFO_T *>(pv);
            // Checked before anything is stored, so a refused set leaves the old images in place.
            if (!wgl_is_legal_img_info(info)) return WGLR_INV_ARG;
            set_images(*info, set, 6);
            if (b_bk) clear_flag(c, kBkImgPending);
        }
        // The size of the foreground image enters the layout, so a new one needs new positions.
        c->b_dirty = 1;
        return WGLR_OK;
    }
    if (pv == nullptr) return WGLR_INV_ARG;
    if (b_bk) {
        if (int32_t r = bk_images(c); r != WGLR_OK) return r;
    }
    auto *out = static_cast<WGL_IMG_INFO_T *>(pv);
    out->e_type = WGL_COLOR_SET_EXTEND;
    std::memcpy(out->ah_img, set, sizeof out->ah_img);
    return WGLR_OK;
}

int32_t font_cmd(BtnCnt *c, uint32_t ui4_cmd, void *pv) {
    switch (ui4_cmd) {
    case WGL_CMD_COMMON_SET_FONT: {
        if (pv == nullptr) return WGLR_INV_ARG;
        // Kept so that a failed selection can put the pair back; otherwise a later state change
        // would pick up the refused font.
        const WGL_FONT_INFO_EX_T old = c->t_font_ex;
        c->t_font_ex.e_type = 0;
        c->t_font_ex.t_focused = c->t_font_ex.t_unfocused = *static_cast<const WGL_FONT_INFO_T *>(pv);
        if (int32_t r = select_font(c); r != WGLR_OK) {
            c->t_font_ex = old;
            return r;
        }
        clear_flag(c, kFontPending);
        c->b_dirty = 1;
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_FONT:
        if (pv == nullptr) return WGLR_INV_ARG;
        // Fetches a pending system font first, then returns the font selected for the current
        // state, which may be either of the pair.
        if (int32_t r = sys_font(c); r != WGLR_OK) return r;
        *static_cast<WGL_FONT_INFO_T *>(pv) = c->t_font_info;
        return WGLR_OK;
    case WGL_CMD_COMMON_SET_FONT_EX: {
        if (pv == nullptr) return WGLR_INV_ARG;
        const WGL_FONT_INFO_EX_T old = c->t_font_ex;
        c->t_font_ex = *static_cast<const WGL_FONT_INFO_EX_T *>(pv);
        c->b_dirty = 1;
        // Kind 0 carries two ready fonts, so the one for the current state is selected at once and
        // an error can still be returned to the caller.
        if (c->t_font_ex.e_type == 0) {
            if (int32_t r = select_font(c); r != WGLR_OK) {
                c->t_font_ex = old;
                return r;
            }
            clear_flag(c, kFontPending);
            return WGLR_OK;
        }
        // Another kind: the system font at the next use.
        if (c->h_font != NULL_HANDLE && wgl_font_free(c->h_font) != WGLR_OK) return WGLR_PROTECTED;
        c->h_font = NULL_HANDLE;
        std::memset(&c->t_font_info, 0, sizeof c->t_font_info);
        // From here sys_font replaces the pair with the system font at the next use that needs
        // one.
        c->ui2_flags |= kFontPending;
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_FONT_EX:
        if (pv == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_FONT_INFO_EX_T *>(pv) = c->t_font_ex;
        return WGLR_OK;
    default: return WGLR_INV_CMD;
    }
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_btn_cnt_inst_create(void **ppv_inst, void *pv_create) {
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ppv_inst == nullptr || ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    // The record starts zeroed, so only fields with another starting value are set below.
    auto *c = static_cast<BtnCnt *>(x_mem_calloc(1, sizeof(BtnCnt)));
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    const auto style = static_cast<uint32_t>(ci->ui4_style);
    // Creation fetches nothing: colours, images and font all wait for their first use.
    c->ui2_flags = kBkClrPending | kBkImgPending | kFontPending | kTextClrPending;
    // An image background is the default; the colour style switches it off. kNoBk is tested before
    // it in cover and paint, and so wins over both.
    if ((style & WGL_STL_BK_COLOR) == 0) c->ui2_flags |= kImageBk;
    if ((style & WGL_STL_BK_NONE) != 0) c->ui2_flags |= kNoBk;
    if ((style & WGL_STL_BK_SYS_IMG) != 0) c->ui2_flags |= kSysImg;
    if ((style & WGL_STL_BDR_FILL) != 0) c->ui2_flags |= kPainter;
    if ((style & WGL_STL_DIR_FIXED) != 0) c->ui2_flags |= kDirFixed;
    if ((style & WGL_STL_ALIGN_KEEP) != 0) c->ui2_flags |= kAlignKeep;
    c->t_cnt_rect = ci->t_cnt_rect;
    c->ui1_align = WGL_ALIGN_LEFT_TOP;
    c->ui1_text_dir = WGL_TEXT_DIR_LEFT_TO_RIGHT;
    c->b_dirty = 1;
    // Stands in until the widget sends its first state, and selects the unfocused font.
    c->ui2_state = WGL_INST_STATE_ENABLED;
    wgl_cvsst_copy(&c->t_cvsst, ci->pt_cvsst);
    *ppv_inst = c;
    return WGLR_OK;
}

// Gives back the font and the record. The image handles are not freed here, so they remain the
// business of whoever supplied them.
TVMW_API int32_t wgl_btn_cnt_inst_destroy(void *pv_inst) {
    auto *c = static_cast<BtnCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    if (c->h_font != NULL_HANDLE) (void)wgl_font_free(c->h_font);  // the record goes either way
    x_mem_free(c);
    return WGLR_OK;
}

TVMW_API int32_t wgl_btn_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    auto *c = static_cast<BtnCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    // The first parameter read as a number. Commands that pass a pointer there use pv_param1
    // itself and ignore v.
    const uint32_t v = word(pv_param1);
    switch (ui4_cmd) {
    case WGL_CMD_COMMON_SET_COLOR:
    case WGL_CMD_COMMON_GET_COLOR: return colors_cmd(c, ui4_cmd == WGL_CMD_COMMON_SET_COLOR, v & 0xFFu, pv_param2);
    case WGL_CMD_COMMON_SET_IMAGE:
    case WGL_CMD_COMMON_GET_IMAGE: return images_cmd(c, ui4_cmd == WGL_CMD_COMMON_SET_IMAGE, v & 0xFFu, pv_param2);
    case WGL_CMD_COMMON_SET_FONT:
    case WGL_CMD_COMMON_GET_FONT:
    case WGL_CMD_COMMON_SET_FONT_EX:
    case WGL_CMD_COMMON_GET_FONT_EX: return font_cmd(c, ui4_cmd, pv_param1);
    case WGL_CMD_COMMON_SET_TEXT_DIR: {
        const uint32_t d = v & 0xFFu;
        if (d != WGL_TEXT_DIR_LEFT_TO_RIGHT && d != WGL_TEXT_DIR_RIGHT_TO_LEFT) return WGLR_INV_ARG;
        // Setting the same direction again must stop here, or the mirror flag below would flip
        // without a change. A fixed direction reports success and stays.
        if (has(c, kDirFixed) || d == c->ui1_text_dir) return WGLR_OK;
        c->ui1_text_dir = static_cast<uint8_t>(d);
        // Each real change flips the flag: left to right into right to left sets it, the way back
        // clears it. With kAlignKeep the alignment stays on its side.
        if (!has(c, kAlignKeep)) c->b_mirror = c->b_mirror != 0 ? 0 : 1;
        c->b_dirty = 1;
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_TEXT_DIR:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint32_t *>(pv_param1) = c->ui1_text_dir;
        return WGLR_OK;
    case WGL_CMD_COMMON_GET_BK_COVER: return cover(c, static_cast<uint16_t>(v), static_cast<uint8_t *>(pv_param2));
    case WGL_CNT_BTN_SET_ALIGN:
        if (!wgl_is_legal_alignment(v & 0xFFu)) return WGLR_INV_ARG;
        c->ui1_align = static_cast<uint8_t>(v);
        c->b_dirty = 1;
        return WGLR_OK;
    case WGL_CNT_BTN_GET_ALIGN:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(pv_param1) = c->ui1_align;
        return WGLR_OK;
    case WGL_CNT_BTN_SET_TEXT: return set_text(c, static_cast<const UTF16_T *>(pv_param1), word(pv_param2) & 0xFFFFu);
    case WGL_CNT_BTN_GET_TEXT:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        // Capacity is counted in characters, and just the text is copied, with no terminator: a
        // text of 5 fits a buffer of 5, while 4 is refused.
        if ((word(pv_param2) & 0xFFFFu) < c->ui2_text_len) return WGLR_BUF_TOO_SMALL;
        std::memcpy(pv_param1, c->aw2_text, c->ui2_text_len * sizeof(UTF16_T));
        return WGLR_OK;
    case WGL_CNT_BTN_SET_IMG_TEXT_GAP:
        // Any signed value is taken; a negative gap makes image and text overlap.
        c->i4_gap = static_cast<int32_t>(v);
        c->b_dirty = 1;
        return WGLR_OK;
    case WGL_CNT_BTN_GET_IMG_TEXT_GAP:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<int32_t *>(pv_param1) = c->i4_gap;
        return WGLR_OK;
    case WGL_CNT_BTN_SET_INSET:
        // Checked against the content rectangle in force now, so set the rectangle before an inset
        // that depends on it.
        if (pv_param1 == nullptr || !wgl_is_legal_inset(&c->t_cnt_rect, static_cast<const WGL_INSET_T *>(pv_param1)))
            return WGLR_INV_ARG;
        c->t_inset = *static_cast<const WGL_INSET_T *>(pv_param1);
        c->b_dirty = 1;
        return WGLR_OK;
    case WGL_CNT_BTN_GET_INSET:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_INSET_T *>(pv_param1) = c->t_inset;
        return WGLR_OK;
    case WGL_CNT_BTN_SET_TEXT_FIRST:
        if ((v & 0xFFu) > 1) return WGLR_INV_ARG;
        c->ui2_flags = static_cast<uint16_t>((v & 0xFFu) != 0 ? c->ui2_flags | kTextFirst : c->ui2_flags & ~kTextFirst);
        c->b_dirty = 1;
        return WGLR_OK;
    case WGL_CNT_BTN_GET_TEXT_FIRST:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(pv_param1) = has(c, kTextFirst) ? 1 : 0;
        return WGLR_OK;
    case WGL_CNT_BTN_GET_PREF_WIDTH: return pref_width(c, static_cast<uint16_t>(v), static_cast<int32_t *>(pv_param2));
    case WGL_CNT_BTN_SET_CNT_RECT:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        c->t_cnt_rect = *static_cast<const GL_RECT_T *>(pv_param1);
        c->b_dirty = 1;
        return WGLR_OK;
    case WGL_CNT_BTN_GET_CNT_RECT:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<GL_RECT_T *>(pv_param1) = c->t_cnt_rect;
        return WGLR_OK;
    case WGL_CNT_BTN_GET_MIN_SIZE: {
        auto *sz = static_cast<WGL_SIZE_T *>(pv_param1);
        if (sz == nullptr) return WGLR_INV_ARG;
        int32_t iw = 0, ih = 0;
        // Takes the first image found among entries 0 to 2, and none if all three are empty. Text
        // and gap are not part of the minimum: insets of 4 and 4 with an image 32 wide give 40.
        for (uint32_t i = 0; i < 3; ++i) {
            if (c->ah_fg_img[i] == NULL_HANDLE) continue;
            if (int32_t r = fg_size(c->ah_fg_img[i], &iw, &ih); r != WGLR_OK) return r;
            break;
        }
        sz->i4_width = c->t_inset.i4_left + c->t_inset.i4_right + iw;
        sz->i4_height = c->t_inset.i4_top + c->t_inset.i4_bottom + ih;
        return WGLR_OK;
    }
    case WGL_CNT_BTN_UPDATE_CVSST:
        return wgl_update_cvvst(static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv_param1), &c->t_cvsst);
    case WGL_CNT_BTN_SET_STATE: return set_state(c, static_cast<uint16_t>(v));
    default: return WGLR_INV_CMD;
    }
}

// Draws background, image and text in that order, so each lies over the one before. An error stops
// the paint with the earlier parts already drawn.
TVMW_API int32_t wgl_btn_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                   uint16_t ui2_state) {
    auto *c = static_cast<BtnCnt *>(pv_inst);
    if (c == nullptr || h_graphics == NULL_HANDLE) return WGLR_INV_ARG;
    // A null update rectangle is passed on when the caller asks for no partial update.
    const GL_RECT_T *upd = ui4_update != 0 ? pt_update : nullptr;
    const uint32_t i = pick6(ui2_state);
    if (!has(c, kNoBk)) {
        int32_t r;
        if (has(c, kImageBk)) {
            r = bk_images(c);
            // A state without a background image paints none, and that is not an error.
            if (r == WGLR_OK && c->ah_bk_img[i] != NULL_HANDLE)
                r = wgl_img_tpl_paint(c->ah_bk_img[i], &c->t_cnt_rect, upd, h_graphics, &c->t_cvsst,
                                      has(c, kPainter) ? 1 : 0);
        } else {
            r = bk_colors(c);
            if (r == WGLR_OK) r = wgl_fill_widget_bk(h_graphics, &c->at_bk_clr[i], &c->t_cnt_rect, &c->t_cvsst);
        }
        if (r != WGLR_OK) return r;
    }
    if (int32_t r = text_colors(c); r != WGLR_OK) return r;
    // Has to precede the resource check and the layout, as both use h_font.
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    const HANDLE_T h_img = c->ah_fg_img[i];
    uint8_t ui1_res = 0;
    if (int32_t r = x_fe_get_cur_font_resource(c->h_font, &ui1_res); r != 0) return r;
    // Another resource can change the text's measurements, so positions from the old one are not
    // reused.
    if (ui1_res != c->ui1_font_res) {
        c->ui1_font_res = ui1_res;
        c->b_dirty = 1;
    }
    // The layout is done here, on demand, so several setters in a row cost only one.
    if (c->b_dirty != 0) {
        if (int32_t r = layout(c, h_img); r != WGLR_OK) return r;
    }
    if (h_img != NULL_HANDLE && !rect_empty(c->t_img_rect)) {
        if (int32_t r = wgl_img_tpl_paint(h_img, &c->t_img_rect, upd, h_graphics, &c->t_cvsst, 1); r != WGLR_OK)
            return r;
    }
    const GL_COLOR_T &fg = c->at_text_clr[i];
    // Fully clipped, empty or transparent text is left out; the paint still succeeds.
    if (!rect_empty(c->t_text_rect) && c->ui2_show_len != 0 && !wgl_cvsst_check_color_transparent(&c->t_cvsst, &fg)) {
        GL_COLOR_T transp;
        wgl_cvsst_get_transparent_color(&c->t_cvsst, &transp);
        // A fixed advance other than 0 switches the fixed spacing on in the draw call; 0 leaves
        // the font's own widths.
        const int16_t adv = c->t_font_info.i2_fixed_advance;
        if (x_gl_draw_ustring_ex(h_graphics, c->t_text_rect.i4_left, c->t_text_rect.i4_top, c->t_text_rect.i4_top,
                                 c->aw2_text + c->ui2_show_start, c->ui2_show_len, nullptr, 0, c->h_font, &fg, &transp,
                                 &transp, adv != 0 ? 1 : 0, static_cast<uint16_t>(adv), 0, 0, 0) != GLR_OK)
            return WGLR_DRAW_FAILED;
    }
    return WGLR_OK;
}

}  // extern "C"
