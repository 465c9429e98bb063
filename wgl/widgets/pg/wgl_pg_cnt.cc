// The progress bar's content: colour sets of its parts with lazy system
// defaults, the fonts, levels, texts and insets, the level bar's painting
// and the two rectangles the widget repaints on a position change. All bar
// geometry is computed in 64 bits so that a range of INT32 extremes neither
// overflows nor lands at the wrong end.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_clib.h"
#include "x_fe.h"
#include "x_gl_str.h"
#include "x_mem.h"
#include "x_uc_str.h"
#include "x_wgl_img.h"
#include "x_wgl_font.h"
#include "x_wgl_pg.h"

namespace {

using namespace tvmw::wgl::w;

// Colour sets, in the order of the targets 1, 0x81, 2, 0x82..0x86, 0x87, 0x88.
enum Set : uint32_t { kBk = 0, kBody, kText, kLevel1, kCursor = kLevel1 + 5, kFrame, kSets };

// Flag word.
constexpr uint64_t kBkClr = 0x1, kFont = 0x4, kTextClr = 0x8, kBodyClr = 0x10, kLevelClr1 = 0x20;
constexpr uint64_t kVertUp = 0x20000, kVertDown = 0x40000, kBlocks = 0x80000, kPoint = 0x100000;
constexpr uint64_t kMinMaxDirty = 0x200000, kValueDirty = 0x400000, kCursorStl = 0x800000, kNoBk = 0x1000000;
constexpr uint64_t kPlaceMax = 0x2000000, kImgStale = 0x40000000, kCurFrameClr = 0x80000000;
constexpr uint64_t kFrameInset = 0x200000000;
constexpr uint64_t kBkImg = 0x2, kBodyImg = 0x400, kLevelImg1 = 0x800, kImageMode = 0x10000, kSysImg = 0x10000000,
                   kBdrFill = 0x20000000;

struct PgCnt {
    uint16_t ui2_state;
    GL_COLOR_T aat_clr[kSets][3];
    HANDLE_T aah_img[kSets][3];  // background, body, levels and cursor
    WGL_INSET_T t_bar_inset, t_fill_inset, t_frame_inset;
    GL_RECT_T t_cnt_rect;
    WGL_FONT_INFO_T t_font_info, t_font_info_focus;
    HANDLE_T h_font, h_font_focus;
    WGL_PG_TEXT_PLACE_T at_place[3];  // maximum, minimum, value
    int32_t ai4_threshold[4];
    UTF16_T aw2s_text[3][15];
    int32_t i4_cursor_w, i4_cursor_h;
    int32_t i4_pos, i4_min, i4_max;
    uint64_t ui8_flags;
    uint16_t aui2_text_w[3];
    uint16_t ui2_block_w, ui2_block_h, ui2_min_len, ui2_img_w, ui2_img_h;
    uint8_t ui1_gap, ui1_unit, ui1_level_num, ui1_display;
    uint8_t aui1_chars[3];
    WGL_CANVAS_STATUS_T t_cvsst;
};

enum Text : uint32_t { kMax = 0, kMin = 1, kValue = 2 };

// The system colours of each set; the cursor and frame have none.
constexpr uint8_t kSysClr[kSets][3] = {{16, 17, 18}, {19, 20, 21}, {0, 1, 2},    {22, 23, 24}, {25, 26, 27},
                                       {28, 29, 30}, {31, 32, 33}, {34, 35, 36}, {0, 0, 0},    {0, 0, 0}};

int32_t set_of_target(uint32_t t) {
    if (t == WGL_CLR_BK) return kBk;
    if (t == 2) return kText;
    if (t >= 0x81 && t <= 0x88) return static_cast<int32_t>(t == 0x81 ? kBody : kLevel1 + (t - 0x82));
    return -1;
}

uint64_t pending_flag(uint32_t set) {
    switch (set) {
    case kBk: return kBkClr;
    case kBody: return kBodyClr;
    case kText: return kTextClr;
    case kCursor:
    case kFrame: return kCurFrameClr;
    default: return kLevelClr1 << (set - kLevel1);
    }
}

// Pending defaults of a colour set fetched; a failure keeps the flag.
int32_t colors(PgCnt *c, uint32_t set) {
    const uint64_t f = pending_flag(set);
    if ((c->ui8_flags & f) == 0) return WGLR_OK;
    if (set == kCursor || set == kFrame) return WGLR_INV_TARGET;
    if (int32_t r = fetch_colors(c->t_cvsst, kSysClr[set], 3, c->aat_clr[set]); r != WGLR_OK) return r;
    c->ui8_flags &= ~f;
    return WGLR_OK;
}

// The system images of each set, horizontal and vertical.
constexpr uint8_t kSysImgIdx[kSets][2][3] = {{{11, 12, 13}, {11, 12, 13}}, {{14, 15, 16}, {32, 33, 34}},
                                             {{0, 0, 0}, {0, 0, 0}},       {{17, 18, 19}, {38, 39, 40}},
                                             {{20, 21, 22}, {41, 42, 43}}, {{23, 24, 25}, {44, 45, 46}},
                                             {{26, 27, 28}, {47, 48, 49}}, {{29, 30, 31}, {50, 51, 52}},
                                             {{66, 67, 68}, {69, 70, 71}}, {{0, 0, 0}, {0, 0, 0}}};

// The image set of a target: 2 and 0x81 both name the body's; the frame
// has none. Level 5 and the cursor share one pending flag.
int32_t img_set_of_target(uint32_t t) {
    if (t == WGL_CLR_BK) return kBk;
    if (t == 2 || t == 0x81) return kBody;
    if (t >= 0x82 && t <= 0x87) return static_cast<int32_t>(kLevel1 + (t - 0x82));
    return -1;
}

uint64_t img_pending_flag(uint32_t set) {
    if (set == kBk) return kBkImg;
    if (set == kBody) return kBodyImg;
    if (set == kCursor) return kLevelImg1 << 4;
    return kLevelImg1 << (set - kLevel1);
}

// Pending images: with the system-image style the empty entries are filled
// from the system images; without it nothing is filled.
int32_t images(PgCnt *c, uint32_t set) {
    const uint64_t f = img_pending_flag(set);
    if ((c->ui8_flags & f) == 0) return WGLR_OK;
    if ((c->ui8_flags & kSysImg) != 0) {
        const bool v = (c->ui8_flags & (0x20000 | 0x40000)) != 0;
        if (int32_t r = fetch_images(c->t_cvsst, kSysImgIdx[set][v ? 1 : 0], 3, c->aah_img[set]); r != WGLR_OK)
            return r;
    }
    c->ui8_flags &= ~f;
    return WGLR_OK;
}

int32_t image_cmd(PgCnt *c, uint32_t cmd, uint32_t target, void *pv2) {
    const int32_t set = img_set_of_target(target);
    if (set < 0) return WGLR_INV_TARGET;
    const auto st = static_cast<uint32_t>(set);
    if (cmd == WGL_CMD_COMMON_SET_IMAGE) {
        const auto *info = static_cast<const WGL_IMG_INFO_T *>(pv2);
        if (info != nullptr && !wgl_is_legal_img_info(info)) return WGLR_INV_ARG;
        c->ui8_flags |= kImgStale;
        if (info == nullptr) {
            for (auto &h : c->aah_img[st]) h = NULL_HANDLE;
            c->ui8_flags |= img_pending_flag(st);
            return WGLR_OK;
        }
        set_images(*info, c->aah_img[st], 3);
        c->ui8_flags &= ~img_pending_flag(st);
        return WGLR_OK;
    }
    auto *out = static_cast<WGL_IMG_INFO_T *>(pv2);
    if (out == nullptr) return WGLR_INV_ARG;
    if (int32_t r = images(c, st); r != WGLR_OK) return r;
    out->e_type = 1;
    for (uint32_t i = 0; i < 3; ++i) out->ah_img[i] = c->aah_img[st][i];
    return WGLR_OK;
}

bool vertical(const PgCnt *c) { return (c->ui8_flags & (kVertUp | kVertDown)) != 0; }
bool bottom_up(const PgCnt *c) { return (c->ui8_flags & kVertUp) != 0; }

// The areas: bar A1 and fill A2.
GL_RECT_T area1(const PgCnt *c) { return less_inset(c->t_cnt_rect, c->t_bar_inset); }
GL_RECT_T area2(const PgCnt *c) { return less_inset(area1(c), c->t_fill_inset); }

int64_t axis_len(const PgCnt *c, const GL_RECT_T &a) {
    return vertical(c) ? std::abs(static_cast<int64_t>(a.i4_bottom) - a.i4_top)
                       : std::abs(static_cast<int64_t>(a.i4_right) - a.i4_left);
}

// len(v) = m + (v - min) * V / span in 64 bits; a span of 0 or less (a
// content driven directly) gives m.
int64_t len_of(const PgCnt *c, int64_t D, int64_t v) {
    int64_t m = c->ui2_min_len, V = 0;
    if (m < D)
        V = D - m;
    else
        m = D;
    const int64_t span = static_cast<int64_t>(c->i4_max) - c->i4_min;
    if (span <= 0) return m;
    return m + (v - c->i4_min) * V / span;
}

int64_t boundary(const PgCnt *c, uint32_t k) { return k < c->ui1_level_num ? c->ai4_threshold[k - 1] : c->i4_max; }

int32_t sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The rectangle that spans A2 across and runs from a to b along the axis
// (a, b as coordinates along it).
GL_RECT_T axis_rect(const PgCnt *c, const GL_RECT_T &a2, int64_t a, int64_t b) {
    const int32_t lo = sat(std::min(a, b)), hi = sat(std::max(a, b));
    return vertical(c) ? GL_RECT_T{a2.i4_left, lo, a2.i4_right, hi} : GL_RECT_T{lo, a2.i4_top, hi, a2.i4_bottom};
}

int64_t origin(const PgCnt *c, const GL_RECT_T &a2) {
    return bottom_up(c) ? a2.i4_bottom : vertical(c) ? a2.i4_top : a2.i4_left;
}

// ---- Levels ----------------------------------------------------------------

int32_t set_levels(PgCnt *c, const WGL_PG_LEVELS_T *lv) {
    if (lv == nullptr) return WGLR_INV_ARG;
    const uint32_t n = lv->ui1_level_num;
    if (n == 0 || n > 5) return WGLR_TOO_LONG;
    for (uint32_t k = 1; k + 1 < n; ++k)
        if (lv->ai4_threshold[k] < lv->ai4_threshold[k - 1]) return WGLR_INV_ARG;
    if (n > 1 && (lv->ai4_threshold[0] < c->i4_min || lv->ai4_threshold[n - 2] > c->i4_max)) return WGLR_INV_ARG;
    for (uint32_t k = n + 1; k <= 5; ++k) {
        std::memset(c->aat_clr[kLevel1 + k - 1], 0, sizeof(c->aat_clr[0]));
        c->ui8_flags |= kLevelClr1 << (k - 1);
    }
    c->ui1_level_num = static_cast<uint8_t>(n);
    std::memcpy(c->ai4_threshold, lv->ai4_threshold, sizeof(c->ai4_threshold));
    return WGLR_OK;
}

// A range of min >= max would divide every length by zero or less: refused
// with nothing changed.
int32_t set_range(PgCnt *c, int32_t lo, int32_t hi) {
    if (lo >= hi) return WGLR_INV_ARG;
    c->ui8_flags |= kMinMaxDirty;
    c->i4_min = lo;
    c->i4_max = hi;
    if (c->ui1_level_num <= 5 && c->ui1_level_num >= 1) {
        WGL_PG_LEVELS_T nl{};
        uint32_t kept = 0;
        for (uint32_t k = 0; k + 1 < c->ui1_level_num; ++k)
            if (c->ai4_threshold[k] > lo && c->ai4_threshold[k] < hi) nl.ai4_threshold[kept++] = c->ai4_threshold[k];
        nl.ui1_level_num = static_cast<uint8_t>(kept + 1);
        (void)set_levels(c, &nl);  // kept thresholds are in order and inside the range
    }
    return WGLR_OK;
}

// ---- Fonts and texts -------------------------------------------------------

int32_t system_font(PgCnt *c) {
    WGL_FONT_INFO_T fi{};
    if (int32_t r = x_wgl_get_system_font(&fi); r != WGLR_OK) return r;
    if (int32_t r = wgl_update_font_handle(&c->t_font_info, &c->h_font, &fi); r != WGLR_OK) return r;
    if (int32_t r = wgl_update_font_handle(&c->t_font_info_focus, &c->h_font_focus, &fi); r != WGLR_OK) return r;
    c->ui8_flags &= ~kFont;
    return WGLR_OK;
}

// Both fonts dropped: the system font is set again when next needed.
int32_t drop_fonts(PgCnt *c) {
    int32_t r = WGLR_OK;
    for (HANDLE_T *ph : {&c->h_font, &c->h_font_focus}) {
        if (*ph != NULL_HANDLE && wgl_font_free(*ph) != WGLR_OK) r = WGLR_PROTECTED;
        *ph = NULL_HANDLE;
    }
    c->t_font_info = WGL_FONT_INFO_T{};
    c->t_font_info_focus = WGL_FONT_INFO_T{};
    c->ui8_flags |= kFont;
    return r;
}

int32_t font_cmd(PgCnt *c, uint32_t cmd, void *pv2) {  // the record is the first parameter
    switch (cmd) {
    case WGL_CMD_COMMON_SET_FONT: {
        c->ui8_flags |= kMinMaxDirty | kValueDirty;
        const auto *fi = static_cast<const WGL_FONT_INFO_T *>(pv2);
        if (fi == nullptr) {
            (void)drop_fonts(c);  // SET_FONT with none answers 0 whatever a free says
            return WGLR_OK;
        }
        if (int32_t r = wgl_update_font_handle(&c->t_font_info, &c->h_font, fi); r != WGLR_OK) return r;
        if (int32_t r = wgl_update_font_handle(&c->t_font_info_focus, &c->h_font_focus, fi); r != WGLR_OK) return r;
        c->ui8_flags &= ~kFont;
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_FONT:
        if (pv2 == nullptr) return WGLR_INV_ARG;
        if ((c->ui8_flags & kFont) != 0) {
            if (int32_t r = system_font(c); r != WGLR_OK) return r;
        }
        *static_cast<WGL_FONT_INFO_T *>(pv2) = c->t_font_info;
        return WGLR_OK;
    case WGL_CMD_COMMON_SET_FONT_EX: {
        const auto *fx = static_cast<const WGL_FONT_INFO_EX_T *>(pv2);
        if (fx != nullptr && fx->e_type != 0) return WGLR_INV_ARG;
        c->ui8_flags |= kMinMaxDirty | kValueDirty;
        if (fx == nullptr) return drop_fonts(c);
        if (int32_t r = wgl_update_font_handle(&c->t_font_info_focus, &c->h_font_focus, &fx->t_focused); r != WGLR_OK)
            return r;
        if (int32_t r = wgl_update_font_handle(&c->t_font_info, &c->h_font, &fx->t_unfocused); r != WGLR_OK) return r;
        c->ui8_flags &= ~kFont;
        return WGLR_OK;
    }
    default: {  // WGL_CMD_COMMON_GET_FONT_EX
        auto *fx = static_cast<WGL_FONT_INFO_EX_T *>(pv2);
        if (fx == nullptr) return WGLR_INV_ARG;
        if ((c->ui8_flags & kFont) != 0) {
            if (int32_t r = system_font(c); r != WGLR_OK) return r;
        }
        fx->e_type = 0;
        fx->t_focused = c->t_font_info_focus;
        fx->t_unfocused = c->t_font_info;
        return WGLR_OK;
    }
    }
}

// The font for a state and its height.
int32_t font_for(PgCnt *c, uint16_t state, HANDLE_T *ph, const WGL_FONT_INFO_T **ppi, int16_t *pi2_h) {
    if ((c->ui8_flags & kFont) != 0) {
        if (int32_t r = system_font(c); r != WGLR_OK) return r;
    }
    const bool f = (state & WGL_PAINT_STATE_FOCUSED) != 0;
    *ph = f ? c->h_font_focus : c->h_font;
    *ppi = f ? &c->t_font_info_focus : &c->t_font_info;
    return x_fe_get_height(*ph, pi2_h);
}

// The percentage in 64 bits; x_snprintf into the 15 units.
int32_t format(PgCnt *c, uint32_t which, int64_t v, HANDLE_T h_font) {
    char s[16] = {0};
    const int64_t span = static_cast<int64_t>(c->i4_max) - c->i4_min;
    if ((c->ui1_display & WGL_PG_DISP_PERCENT) != 0)
        (void)x_snprintf(s, 15, "%d%%", static_cast<int>(span > 0 ? (v - c->i4_min) * 100 / span : 0));
    else
        (void)x_snprintf(s, 15, "%d", static_cast<int>(v));
    UTF16_T *w = c->aw2s_text[which];
    std::memset(w, 0, sizeof(c->aw2s_text[0]));
    c->aui1_chars[which] = static_cast<uint8_t>(x_strlen(s));
    if (x_uc_ps_to_w2s(s, w, 15) != 0) return WGLR_INTERNAL;
    int32_t wd = 0, ht = 0;
    if (x_fe_get_string_size(h_font, w, -1, &wd, &ht) != 0) return WGLR_INTERNAL;
    c->aui2_text_w[which] = static_cast<uint16_t>(std::clamp(wd, 0, 0xFFFF));
    return WGLR_OK;
}

// A box of w x h placed by a text placement.
GL_RECT_T place(const WGL_PG_TEXT_PLACE_T &p, int32_t w, int32_t h) {
    const GL_RECT_T &b = p.t_rect;
    if (b.i4_left == b.i4_right || b.i4_top == b.i4_bottom || w <= 0 || h <= 0) return GL_RECT_T{0, 0, 0, 0};
    const int32_t x = b.i4_left + align_h(p.ui1_align, b.i4_right - b.i4_left, w);
    const int32_t y = b.i4_top + align_v(p.ui1_align, b.i4_bottom - b.i4_top, h);
    return GL_RECT_T{x, y, x + w, y + h};
}

GL_RECT_T centre(const GL_RECT_T &b, int32_t w, int32_t h) {
    const int32_t x = b.i4_left + ((std::abs(b.i4_right - b.i4_left) - w) >> 1);
    const int32_t y = b.i4_top + ((std::abs(b.i4_bottom - b.i4_top) - h) >> 1);
    return GL_RECT_T{x, y, x + w, y + h};
}

int32_t value_rect(PgCnt *c, GL_RECT_T *pr, uint8_t *pb) {
    HANDLE_T hf = NULL_HANDLE;
    const WGL_FONT_INFO_T *fi = nullptr;
    int16_t h = 0;
    if (int32_t r = font_for(c, c->ui2_state, &hf, &fi, &h); r != WGLR_OK) return r;
    if (h < 0) return WGLR_OK;
    *pb = (c->ui1_display & WGL_PG_DISP_HIDE_VALUE) == 0 ? 1 : 0;
    const bool all = (c->ui8_flags & kMinMaxDirty) != 0;
    if (all || (c->ui1_display & WGL_PG_DISP_SHOW_MIN) == 0) {
        if (format(c, kMin, c->i4_min, hf) != WGLR_OK) return WGLR_INTERNAL;
    }
    if (all || (c->ui1_display & WGL_PG_DISP_SHOW_MAX) == 0) {
        if (format(c, kMax, c->i4_max, hf) != WGLR_OK) return WGLR_INTERNAL;
    }
    c->ui8_flags &= ~kMinMaxDirty;
    // The old value text can be wider than both ends' texts (a "-5" between
    // 0 and 10): the rectangle covers it too.
    const int32_t w = std::max({c->aui2_text_w[kMin], c->aui2_text_w[kMax], c->aui2_text_w[kValue]});
    *pr = (c->ui8_flags & (kPlaceMax << 2)) != 0 ? place(c->at_place[kValue], w, h) : centre(area2(c), w, h);
    return WGLR_OK;
}

// ---- The change rectangle ---------------------------------------------------

// ---- Geometry shared by painting and the change rectangle --------------------

uint32_t pick(uint16_t s) { return pick3(s, WGL_PAINT_STATE_FOCUSED); }

// The level that holds a position, 1..n.
uint32_t level_of(const PgCnt *c, int64_t p) {
    for (uint32_t k = 1; k < c->ui1_level_num; ++k)
        if (p <= boundary(c, k)) return k;
    return c->ui1_level_num;
}

// The size of the state's image of a set; false without one (or when the
// template does not answer).
bool image_size(const PgCnt *c, uint32_t set, uint16_t s, int64_t *pw, int64_t *ph) {
    const HANDLE_T h = c->aah_img[set][pick(s)];
    uint32_t iw = 0, ih = 0;
    if (h == NULL_HANDLE || x_wgl_img_tpl_get_size(h, &iw, &ih) != WGLR_OK) return false;
    *pw = iw;
    *ph = ih;
    return true;
}

bool both_block_sizes(const PgCnt *c) { return c->ui2_block_w != 0 && c->ui2_block_h != 0; }

// A block of level k: its length along the axis and its size across. Colour
// mode (and set sizes) use one size for the row; image mode the level's
// image, or, without one, the level's whole span along the axis.
struct BlockDims {
    int64_t len, cross;
};
BlockDims block_dims(const PgCnt *c, uint16_t s, uint32_t k, int64_t W, int64_t H) {
    const bool v = vertical(c);
    const int64_t D = v ? H : W, cross = v ? W : H;
    const int64_t m = c->ui2_min_len, V = m < D ? D - m : 0;
    int64_t bw = 0, bh = 0;
    if (both_block_sizes(c)) {
        bw = c->ui2_block_w;
        bh = c->ui2_block_h;
    } else if ((c->ui8_flags & kImageMode) != 0) {
        if (!image_size(c, kLevel1 + k - 1, s, &bw, &bh)) {
            const int64_t span = static_cast<int64_t>(c->i4_max) - c->i4_min;
            const int64_t along = span > 0 ? V * (boundary(c, k) - c->i4_min) / span : V;
            bw = v ? W : along;
            bh = v ? along : H;
        }
    } else {
        bw = c->ui2_block_w != 0 ? c->ui2_block_w : (v ? W : V);
        bh = c->ui2_block_h != 0 ? c->ui2_block_h : (v ? V : H);
    }
    return {v ? bh : bw, std::min(v ? bw : bh, cross)};
}

// The point's block for level k: false when nothing is drawn (image mode
// without the level's image for the state).
bool point_size(const PgCnt *c, uint16_t s, uint32_t k, int64_t W, int64_t H, int64_t *pw, int64_t *ph) {
    const bool img = (c->ui8_flags & kImageMode) != 0;
    if (img && c->aah_img[kLevel1 + k - 1][pick(s)] == NULL_HANDLE) return false;
    if (both_block_sizes(c)) {
        *pw = c->ui2_block_w;
        *ph = c->ui2_block_h;
    } else if (img) {
        if (!image_size(c, kLevel1 + k - 1, s, pw, ph)) return false;
    } else {
        *pw = c->ui2_block_w != 0 ? c->ui2_block_w : W;
        *ph = c->ui2_block_h != 0 ? c->ui2_block_h : H;
    }
    *pw = std::min(*pw, W);
    *ph = std::min(*ph, H);
    return true;
}

// The states whose entries a paint can take (enabled, disabled, highlighted).
constexpr uint16_t kPickStates[3] = {WGL_PAINT_STATE_ENABLED, 0, WGL_PAINT_STATE_FOCUSED};

int32_t change_rect(PgCnt *c, WGL_PG_CHANGE_T *pc) {
    if (pc == nullptr || pc->i4_old < c->i4_min || pc->i4_old > c->i4_max || pc->i4_new < c->i4_min ||
        pc->i4_new > c->i4_max)
        return WGLR_INV_ARG;
    pc->t_rect = GL_RECT_T{0, 0, 0, 0};
    if (pc->i4_old == pc->i4_new) return WGLR_OK;
    if ((c->ui8_flags & kImgStale) != 0) {
        uint32_t iw = 0, ih = 0;
        const HANDLE_T h = c->aah_img[kLevel1][2];
        if (h == NULL_HANDLE || x_wgl_img_tpl_get_size(h, &iw, &ih) != WGLR_OK) iw = ih = 0;
        c->ui2_img_w = static_cast<uint16_t>(std::min<uint32_t>(iw, 0xFFFF));
        c->ui2_img_h = static_cast<uint16_t>(std::min<uint32_t>(ih, 0xFFFF));
        c->ui8_flags &= ~kImgStale;
    }
    const GL_RECT_T a2 = area2(c);
    const int64_t D = axis_len(c, a2), o = origin(c, a2);
    const int64_t span = static_cast<int64_t>(c->i4_max) - c->i4_min;
    const int64_t a = pc->i4_old, b = pc->i4_new;
    if ((c->ui8_flags & kBlocks) == 0 && (c->ui8_flags & kPoint) != 0) {
        // The blocks as painted at either value in any state (image mode
        // sizes each level's block by its image).
        const int64_t W = std::abs(static_cast<int64_t>(a2.i4_right) - a2.i4_left);
        const int64_t H = std::abs(static_cast<int64_t>(a2.i4_bottom) - a2.i4_top);
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (const int64_t v : {a, b})
            for (const uint16_t st : kPickStates) {
                int64_t bw = 0, bh = 0;
                if (!point_size(c, st, level_of(c, v), W, H, &bw, &bh)) continue;
                const int64_t bs = vertical(c) ? bh : bw;
                const int64_t p = span > 0 ? (v - c->i4_min) * (D - bs) / span : 0;
                lo = std::min(lo, p);
                hi = std::max(hi, p + bs);
            }
        if (lo < hi) pc->t_rect = bottom_up(c) ? axis_rect(c, a2, o - hi, o - lo) : axis_rect(c, a2, o + lo, o + hi);
        return WGLR_OK;
    }
    if ((c->ui8_flags & (kBlocks | kPoint)) == 0 && (c->ui8_flags & kCursorStl) != 0) {
        pc->t_rect = c->t_cnt_rect;
        return WGLR_OK;
    }
    int64_t lower = std::min(len_of(c, D, a), len_of(c, D, b)), upper = std::max(len_of(c, D, a), len_of(c, D, b));
    const int64_t e = vertical(c) ? c->ui2_img_h : c->ui2_img_w;
    // Going down, the minimum length keeps its pixels in colour mode; a level
    // image is drawn once at its level's far end, so in image mode it can
    // move into that part too.
    const int64_t cc = a > b && (c->ui8_flags & kImageMode) == 0 ? c->ui2_min_len : 0;
    int64_t from = std::max(lower - e, cc);
    // Level ends rounded to the unit move by up to half a unit either way:
    // the band is widened by a unit at both ends, within the fill area.
    // A block that starts past its level's end is drawn from that end, up
    // to a block and a gap below the lower length.
    if ((c->ui8_flags & kBlocks) != 0) {
        const int64_t W = std::abs(static_cast<int64_t>(a2.i4_right) - a2.i4_left);
        const int64_t H = std::abs(static_cast<int64_t>(a2.i4_bottom) - a2.i4_top);
        int64_t longest = 0;
        for (uint32_t k = 1; k <= c->ui1_level_num; ++k)
            for (const uint16_t st : kPickStates) longest = std::max(longest, block_dims(c, st, k, W, H).len);
        from = std::max<int64_t>(from - longest - c->ui1_gap, 0);
    }
    if (c->ui1_unit != 0) {
        from = std::max<int64_t>(from - c->ui1_unit, 0);
        upper = std::min<int64_t>(upper + c->ui1_unit, D);
    }
    pc->t_rect = bottom_up(c) ? axis_rect(c, a2, o - upper, o - from) : axis_rect(c, a2, o + from, o + upper);
    return WGLR_OK;
}

// ---- Painting ----------------------------------------------------------------

int32_t paint_level_bar(PgCnt *c, HANDLE_T gc, uint16_t s) {
    const GL_RECT_T a2 = area2(c);
    const int64_t D = axis_len(c, a2), o = origin(c, a2);
    const int64_t dir = bottom_up(c) ? -1 : 1;
    const int64_t far_edge = bottom_up(c) ? a2.i4_top : vertical(c) ? a2.i4_bottom : a2.i4_right;
    int64_t start = o;
    for (uint32_t k = 1; k <= c->ui1_level_num; ++k) {
        const int64_t bk = boundary(c, k);
        const bool holds = c->i4_pos <= bk;
        const int64_t v = holds ? c->i4_pos : bk;
        int64_t end = o + dir * len_of(c, D, v);
        if (c->ui1_unit != 0) {
            if (holds && c->i4_pos == c->i4_max) {
                end = far_edge;
            } else {
                // A raw end behind the start (the previous level rounded up
                // past it) stays at the start: rounding it onward would
                // carry the fill further from the position at each level.
                const int64_t u = c->ui1_unit, d = (end - start) * dir;
                if (d < 0)
                    end = start;
                else if (d % u != 0)
                    end = start + dir * u * ((2 * d + u) / (2 * u));
            }
        }
        // A level end rounded to the unit can land up to half a unit past
        // the far edge: the fill stays inside the fill area.
        const int64_t lo_edge = vertical(c) ? a2.i4_top : a2.i4_left;
        const int64_t hi_edge = vertical(c) ? a2.i4_bottom : a2.i4_right;
        const GL_RECT_T r = axis_rect(c, a2, std::clamp(start, lo_edge, hi_edge), std::clamp(end, lo_edge, hi_edge));
        if (!rect_empty(r)) {
            int32_t rr = WGLR_OK;
            if ((c->ui8_flags & kImageMode) != 0) {
                const HANDLE_T h = c->aah_img[kLevel1 + k - 1][pick(s)];
                if (h != NULL_HANDLE)
                    rr = wgl_img_tpl_paint_ex(h, &r, nullptr, gc, &c->t_cvsst, 1, bottom_up(c) ? 5u : 1u);
            } else {
                rr = wgl_fill_widget_bk(gc, &c->aat_clr[kLevel1 + k - 1][pick(s)], &r, &c->t_cvsst);
            }
            if (rr != WGLR_OK) return rr;
        }
        if (holds) break;
        start = end;
    }
    return WGLR_OK;
}

// The rectangle at distances d0..d1 from the origin along the axis, and
// x0..x1 across it (from A2's left or top).
GL_RECT_T span_rect(const PgCnt *c, const GL_RECT_T &a2, int64_t d0, int64_t d1, int64_t x0, int64_t x1) {
    if (bottom_up(c))
        return GL_RECT_T{sat(a2.i4_left + x0), sat(a2.i4_bottom - d1), sat(a2.i4_left + x1), sat(a2.i4_bottom - d0)};
    if (vertical(c))
        return GL_RECT_T{sat(a2.i4_left + x0), sat(a2.i4_top + d0), sat(a2.i4_left + x1), sat(a2.i4_top + d1)};
    return GL_RECT_T{sat(a2.i4_left + d0), sat(a2.i4_top + x0), sat(a2.i4_left + d1), sat(a2.i4_top + x1)};
}

int32_t fill_level(PgCnt *c, HANDLE_T gc, uint16_t s, uint32_t k, const GL_RECT_T &r) {
    if (rect_empty(r)) return WGLR_OK;
    if ((c->ui8_flags & kImageMode) != 0) {
        const HANDLE_T h = c->aah_img[kLevel1 + k - 1][pick(s)];
        return h == NULL_HANDLE ? WGLR_OK : wgl_img_tpl_paint(h, &r, nullptr, gc, &c->t_cvsst, 1);
    }
    return wgl_fill_widget_bk(gc, &c->aat_clr[kLevel1 + k - 1][pick(s)], &r, &c->t_cvsst);
}

// Blocks: a row from the origin up to len(position), cut at each level's
// end, the overhang carried into the next level's first block. A block
// length below 1 ends the row: with gap 0 the walk would never advance.
int32_t paint_blocks(PgCnt *c, HANDLE_T gc, uint16_t s) {
    const GL_RECT_T a2 = area2(c);
    const bool v = vertical(c);
    const int64_t W = std::abs(static_cast<int64_t>(a2.i4_right) - a2.i4_left);
    const int64_t H = std::abs(static_cast<int64_t>(a2.i4_bottom) - a2.i4_top);
    const int64_t D = v ? H : W, cross = v ? W : H;
    const int64_t e = len_of(c, D, c->i4_pos);
    uint32_t k = 1, changes = 0;
    BlockDims bd = block_dims(c, s, k, W, H);
    int64_t start = 0, next_len = bd.len;
    while (start < e && changes < 5 && k <= c->ui1_level_num && next_len >= 1) {
        const int64_t x0 = bd.cross < cross ? (cross - bd.cross) >> 1 : 0;
        const int64_t lend = len_of(c, D, std::min<int64_t>(c->i4_pos, boundary(c, k)));
        const int64_t end = start + next_len;
        if (end > lend) {
            if (int32_t r = fill_level(c, gc, s, k, span_rect(c, a2, start, std::max(start, lend), x0, x0 + bd.cross));
                r != WGLR_OK)
                return r;
            next_len = end - lend;
            start = lend;
            ++k;
            ++changes;
            if (k <= c->ui1_level_num) bd = block_dims(c, s, k, W, H);
        } else {
            if (int32_t r = fill_level(c, gc, s, k, span_rect(c, a2, start, end, x0, x0 + bd.cross)); r != WGLR_OK)
                return r;
            next_len = bd.len;
            start = end + c->ui1_gap;
        }
    }
    return WGLR_OK;
}

// The point: one block for the level that holds the position; in image
// mode the level's image at its own size, nothing without one.
int32_t paint_point(PgCnt *c, HANDLE_T gc, uint16_t s) {
    const GL_RECT_T a2 = area2(c);
    const int64_t W = std::abs(static_cast<int64_t>(a2.i4_right) - a2.i4_left);
    const int64_t H = std::abs(static_cast<int64_t>(a2.i4_bottom) - a2.i4_top);
    const uint32_t k = level_of(c, c->i4_pos);
    int64_t bw = 0, bh = 0;
    if (!point_size(c, s, k, W, H, &bw, &bh)) return WGLR_OK;
    const int64_t span = static_cast<int64_t>(c->i4_max) - c->i4_min;
    const int64_t rel = span > 0 ? static_cast<int64_t>(c->i4_pos) - c->i4_min : 0, sp = span > 0 ? span : 1;
    int64_t x = 0, y = 0;
    if (!vertical(c)) {
        x = a2.i4_left + rel * (W - bw) / sp;
        y = a2.i4_top + ((H - bh) >> 1);
    } else {
        x = a2.i4_left + ((W - bw) >> 1);
        y = bottom_up(c) ? a2.i4_bottom - bh - rel * (H - bh) / sp : a2.i4_top + rel * (H - bh) / sp;
    }
    const GL_RECT_T r{sat(x), sat(y), sat(x + bw), sat(y + bh)};
    return fill_level(c, gc, s, k, r);
}

// The cursor: a track filled up to a cursor block. The travel and the
// centring use the size the cursor is drawn with; a cursor longer than its
// area does not travel; one larger than the area across the axis is drawn
// fitted to it for this paint, the stored size kept. Image mode: the level
// holding the position must have an image (its size is the automatic
// cursor size); level 1's image over the track, the cursor image over the
// cursor.
int32_t paint_cursor(PgCnt *c, HANDLE_T gc, uint16_t s) {
    const GL_RECT_T a2 = area2(c);
    const GL_RECT_T a3 = less_inset(c->t_cnt_rect, c->t_fill_inset);
    const int64_t W = std::abs(static_cast<int64_t>(a2.i4_right) - a2.i4_left);
    const int64_t H = std::abs(static_cast<int64_t>(a2.i4_bottom) - a2.i4_top);
    const bool img = (c->ui8_flags & kImageMode) != 0;
    const bool both = c->i4_cursor_w != 0 && c->i4_cursor_h != 0;
    int64_t cw = both || c->i4_cursor_w != 0 ? c->i4_cursor_w : W;
    int64_t ch = both || c->i4_cursor_h != 0 ? c->i4_cursor_h : H;
    if (img) {
        const uint32_t k = level_of(c, c->i4_pos);
        int64_t iw = 0, ih = 0;
        if (!image_size(c, kLevel1 + k - 1, s, &iw, &ih)) return WGLR_OK;
        if (!both) {
            cw = iw;
            ch = ih;
        }
    }
    const int64_t aw = static_cast<int64_t>(a3.i4_right) - a3.i4_left;
    const int64_t ah = static_cast<int64_t>(a3.i4_bottom) - a3.i4_top;
    if (vertical(c))
        cw = std::min(cw, aw);
    else
        ch = std::min(ch, ah);
    const int64_t span = static_cast<int64_t>(c->i4_max) - c->i4_min;
    const double sp = span > 0 ? static_cast<double>(span) : 1.0;
    const bool have_frame = (c->ui8_flags & kFrameInset) != 0;
    GL_RECT_T track = have_frame ? less_inset(a3, c->t_frame_inset) : a3;
    GL_RECT_T cur{};
    if (!vertical(c)) {
        const int64_t travel = std::max<int64_t>(aw - cw, 0);
        const auto off = static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(c->i4_pos) - c->i4_min) *
                                              (static_cast<double>(travel) / sp));
        const int64_t y = a3.i4_top + (ah - ch) / 2;
        cur = GL_RECT_T{sat(a3.i4_left + off), sat(y), sat(a3.i4_left + off + cw), sat(y + ch)};
        track.i4_right = sat(a3.i4_left + off);
    } else {
        const int64_t travel = std::max<int64_t>(ah - ch, 0);
        const int64_t rel =
            bottom_up(c) ? static_cast<int64_t>(c->i4_max) - c->i4_pos : static_cast<int64_t>(c->i4_pos) - c->i4_min;
        const auto off = static_cast<int64_t>(static_cast<double>(rel) * (static_cast<double>(travel) / sp));
        const int64_t x = a3.i4_left + (aw - cw) / 2;
        cur = GL_RECT_T{sat(x), sat(a3.i4_top + off), sat(x + cw), sat(a3.i4_top + off + ch)};
        if (bottom_up(c))
            track.i4_top = sat(a3.i4_top + off);
        else
            track.i4_bottom = sat(a3.i4_top + off);
    }
    const uint32_t e = pick(s);
    if (!rect_empty(track)) (void)fill_level(c, gc, s, 1, track);  // only the last paint's failure counts
    if (img) {
        if (images(c, kCursor) != WGLR_OK) return WGLR_OK;
        const HANDLE_T h = c->aah_img[kCursor][e];
        return h == NULL_HANDLE || rect_empty(cur) ? WGLR_OK : wgl_img_tpl_paint(h, &cur, nullptr, gc, &c->t_cvsst, 1);
    }
    if (have_frame) {
        if (!rect_empty(cur)) (void)wgl_fill_widget_bk(gc, &c->aat_clr[kFrame][e], &cur, &c->t_cvsst);  // as above
        cur = less_inset(cur, c->t_frame_inset);
    } else {
        c->t_frame_inset = WGL_INSET_T{};
    }
    if (rect_empty(cur)) return WGLR_OK;
    return wgl_fill_widget_bk(gc, &c->aat_clr[kCursor][e], &cur, &c->t_cvsst);
}

int32_t paint_texts(PgCnt *c, HANDLE_T gc, uint16_t s) {
    HANDLE_T hf = NULL_HANDLE;
    const WGL_FONT_INFO_T *fi = nullptr;
    int16_t h = 0;
    if (int32_t r = font_for(c, s, &hf, &fi, &h); r != WGLR_OK) return r;
    if (h < 0) return WGLR_OK;
    if (colors(c, kText) != WGLR_OK) return WGLR_OK;
    const uint8_t d = c->ui1_display;
    if ((c->ui8_flags & kValueDirty) != 0 && (d & WGL_PG_DISP_HIDE_VALUE) == 0) {
        if (format(c, kValue, c->i4_pos, hf) != WGLR_OK) return WGLR_INTERNAL;
        c->ui8_flags &= ~kValueDirty;
    }
    if ((c->ui8_flags & kMinMaxDirty) != 0) {
        if ((d & WGL_PG_DISP_SHOW_MIN) != 0 && format(c, kMin, c->i4_min, hf) != WGLR_OK) return WGLR_INTERNAL;
        if ((d & WGL_PG_DISP_SHOW_MAX) != 0 && format(c, kMax, c->i4_max, hf) != WGLR_OK) return WGLR_INTERNAL;
        c->ui8_flags &= ~kMinMaxDirty;
    }
    const GL_COLOR_T &ink = c->aat_clr[kText][pick(s)];
    if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &ink)) return WGLR_OK;
    const GL_RECT_T &C = c->t_cnt_rect;
    const WGL_INSET_T &in = c->t_bar_inset;
    const GL_RECT_T bands[2][3] = {// minimum: horizontal, bottom-up, top-down
                                   {{C.i4_left, C.i4_top, C.i4_left + in.i4_left, C.i4_bottom},
                                    {C.i4_left, C.i4_bottom - in.i4_bottom, C.i4_right, C.i4_bottom},
                                    {C.i4_left, C.i4_top, C.i4_right, C.i4_top + in.i4_top}},
                                   // maximum
                                   {{C.i4_right - in.i4_right, C.i4_top, C.i4_right, C.i4_bottom},
                                    {C.i4_left, C.i4_top, C.i4_right, C.i4_top + in.i4_top},
                                    {C.i4_left, C.i4_bottom - in.i4_bottom, C.i4_right, C.i4_bottom}}};
    const uint32_t dir = bottom_up(c) ? 1 : vertical(c) ? 2 : 0;
    const uint32_t order[3] = {kValue, kMin, kMax};
    for (uint32_t which : order) {
        if (which == kValue && (d & WGL_PG_DISP_HIDE_VALUE) != 0) continue;
        if (which == kMin && (d & WGL_PG_DISP_SHOW_MIN) == 0) continue;
        if (which == kMax && (d & WGL_PG_DISP_SHOW_MAX) == 0) continue;
        const int32_t w = c->aui2_text_w[which];
        GL_RECT_T r{};
        if ((c->ui8_flags & (kPlaceMax << which)) != 0)
            r = place(c->at_place[which], w, h);
        else
            r = centre(which == kValue ? area2(c) : bands[which == kMin ? 0 : 1][dir], w, h);
        if (rect_empty(r)) continue;
        // The transparent colour as background means none: no background
        // box (a box of it would cut a transparent hole through the bar).
        if (x_gl_draw_ustring_ex(gc, r.i4_left, r.i4_top, r.i4_top, c->aw2s_text[which], c->aui1_chars[which], nullptr,
                                 0, hf, &ink, &c->t_cvsst.t_clr_transp, &c->t_cvsst.t_clr_transp,
                                 fi->i2_fixed_advance != 0 ? 1 : 0, static_cast<uint16_t>(fi->i2_fixed_advance), 0, 0,
                                 0) != GLR_OK)
            return WGLR_DRAW_FAILED;
    }
    return WGLR_OK;
}

int32_t color_cmd(PgCnt *c, uint32_t cmd, uint32_t target, void *pv2) {
    const int32_t set = set_of_target(target);
    if (set < 0) return WGLR_INV_TARGET;
    const auto st = static_cast<uint32_t>(set);
    if (cmd == WGL_CMD_COMMON_SET_COLOR) {
        const auto *info = static_cast<const WGL_COLOR_INFO_T *>(pv2);
        if (info == nullptr) {
            for (auto &e : c->aat_clr[st]) e = c->t_cvsst.t_clr_transp;
            c->ui8_flags |= pending_flag(st);
            return WGLR_OK;
        }
        set_colors(c->t_cvsst, *info, c->aat_clr[st], 3);
        c->ui8_flags &= ~pending_flag(st);
        return WGLR_OK;
    }
    auto *out = static_cast<WGL_COLOR_INFO_T *>(pv2);
    if (out == nullptr) return WGLR_INV_ARG;
    if (int32_t r = colors(c, st); r != WGLR_OK) return r;
    out->ui4_kind = 1;
    for (uint32_t i = 0; i < 3; ++i) out->at_color[i] = c->aat_clr[st][i];
    return WGLR_OK;
}

// How the bar covers its rectangle in a state: an opaque background colour
// covers it all (3); anything else may let what lies below show through
// (0), since the body, fill and texts cover only parts of it. The
// framework paints a widget that answers 0 on a layer and composes it.
int32_t cover(PgCnt *c, uint16_t s, void *pv_out) {
    if (pv_out == nullptr) return WGLR_INV_ARG;
    uint8_t k = WGL_PAINT_KIND_PARTLY_TRANSP;
    if ((c->ui8_flags & (kNoBk | kImageMode)) == 0) {
        if (int32_t r = colors(c, kBk); r != WGLR_OK) return r;
        k = cover_of_color(c->t_cvsst, c->aat_clr[kBk][pick(s)], WGL_PAINT_KIND_PARTLY_TRANSP);
    }
    return put_out(pv_out, k);
}

int32_t inset_cmd(const GL_RECT_T &r, WGL_INSET_T *dst, const void *pv) {
    const auto *in = static_cast<const WGL_INSET_T *>(pv);
    if (in == nullptr || !wgl_is_legal_inset(&r, in)) return WGLR_INV_ARG;
    *dst = *in;
    return WGLR_OK;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_pg_cnt_inst_create(void **ppv_inst, void *pv_create) {
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ppv_inst == nullptr || ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    auto *c = static_cast<PgCnt *>(x_mem_calloc(1, sizeof(PgCnt)));
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    const auto st = static_cast<uint32_t>(ci->ui4_style);
    c->ui2_state = WGL_INST_STATE_ENABLED;
    c->t_cnt_rect = ci->t_cnt_rect;
    c->i4_max = 100;
    c->ui1_gap = 3;
    c->ui1_level_num = 1;
    c->ui1_display = WGL_PG_DISP_PERCENT;
    c->ui8_flags = 0xFFFFu | kMinMaxDirty | kValueDirty | kImgStale | kCurFrameClr;
    if ((st & WGL_STL_BK_COLOR) == 0) c->ui8_flags |= 0x10000;
    if ((st & WGL_STL_PG_BOTTOM_UP) != 0)
        c->ui8_flags |= kVertUp;
    else if ((st & WGL_STL_PG_TOP_DOWN) != 0)
        c->ui8_flags |= kVertDown;
    if ((st & WGL_STL_PG_BLOCKS) != 0) c->ui8_flags |= kBlocks;
    if ((st & WGL_STL_PG_POINT) != 0) c->ui8_flags |= kPoint;
    if ((st & WGL_STL_PG_CURSOR) != 0) c->ui8_flags |= kCursorStl;
    if ((st & WGL_STL_BK_NONE) != 0) c->ui8_flags |= kNoBk;
    if ((st & WGL_STL_BK_SYS_IMG) != 0) c->ui8_flags |= kSysImg;
    if ((st & WGL_STL_BDR_FILL) != 0) c->ui8_flags |= kBdrFill;
    wgl_cvsst_copy(&c->t_cvsst, ci->pt_cvsst);
    *ppv_inst = c;
    return WGLR_OK;
}

TVMW_API int32_t wgl_pg_cnt_inst_destroy(void *pv_inst) {
    auto *c = static_cast<PgCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    if (c->h_font != NULL_HANDLE) (void)wgl_font_free(c->h_font);  // the record goes either way
    if (c->h_font_focus != NULL_HANDLE) (void)wgl_font_free(c->h_font_focus);
    x_mem_free(c);
    return WGLR_OK;
}

TVMW_API int32_t wgl_pg_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv1, void *pv2) {
    auto *c = static_cast<PgCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    const uint32_t v = word(pv1);
    switch (ui4_cmd) {
    case WGL_CMD_COMMON_SET_COLOR:
    case WGL_CMD_COMMON_GET_COLOR: return color_cmd(c, ui4_cmd, v & 0xFFu, pv2);
    case WGL_CMD_COMMON_SET_IMAGE:
    case WGL_CMD_COMMON_GET_IMAGE: return image_cmd(c, ui4_cmd, v & 0xFFu, pv2);
    case WGL_CMD_COMMON_SET_FONT:
    case WGL_CMD_COMMON_GET_FONT:
    case WGL_CMD_COMMON_SET_FONT_EX:
    case WGL_CMD_COMMON_GET_FONT_EX: return font_cmd(c, ui4_cmd, pv1);
    case WGL_CMD_COMMON_GET_BK_COVER: return cover(c, static_cast<uint16_t>(v), pv2);
    case WGL_CNT_PG_SET_DISPLAY:
        if ((v & 0xFFu) != c->ui1_display) c->ui8_flags |= kMinMaxDirty | kValueDirty;
        c->ui1_display = static_cast<uint8_t>(v);
        return WGLR_OK;
    case WGL_CNT_PG_GET_DISPLAY: return put_out<uint8_t>(pv1, c->ui1_display);
    case WGL_CNT_PG_SET_BLOCK_GAP: c->ui1_gap = static_cast<uint8_t>(v); return WGLR_OK;
    case WGL_CNT_PG_GET_BLOCK_GAP: return put_out<uint8_t>(pv1, c->ui1_gap);
    case WGL_CNT_PG_SET_BLOCK_SIZE:
        c->ui2_block_w = static_cast<uint16_t>(v);
        c->ui2_block_h = static_cast<uint16_t>(word(pv2));
        return WGLR_OK;
    case WGL_CNT_PG_GET_BLOCK_SIZE:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        (void)put_out<uint16_t>(pv1, c->ui2_block_w);
        return put_out<uint16_t>(pv2, c->ui2_block_h);
    case WGL_CNT_PG_SET_BAR_INSET: return inset_cmd(c->t_cnt_rect, &c->t_bar_inset, pv1);
    case WGL_CNT_PG_GET_BAR_INSET: return put_out<WGL_INSET_T>(pv1, c->t_bar_inset);
    case WGL_CNT_PG_SET_LEVELS: return set_levels(c, static_cast<const WGL_PG_LEVELS_T *>(pv1));
    case WGL_CNT_PG_GET_LEVELS: {
        WGL_PG_LEVELS_T lv{};
        lv.ui1_level_num = c->ui1_level_num;
        std::memcpy(lv.ai4_threshold, c->ai4_threshold, sizeof(lv.ai4_threshold));
        return put_out<WGL_PG_LEVELS_T>(pv1, lv);
    }
    case WGL_CNT_PG_SET_FILL_INSET: return inset_cmd(area1(c), &c->t_fill_inset, pv1);
    case WGL_CNT_PG_GET_FILL_INSET: return put_out<WGL_INSET_T>(pv1, c->t_fill_inset);
    case WGL_CNT_PG_SET_TEXT_PLACE: {
        if (v > 2) return WGLR_INV_ARG;
        const auto *p = static_cast<const WGL_PG_TEXT_PLACE_T *>(pv2);
        if (p == nullptr) {
            c->at_place[v] = WGL_PG_TEXT_PLACE_T{};
            c->ui8_flags &= ~(kPlaceMax << v);
            return WGLR_OK;
        }
        if (!wgl_is_legal_alignment(p->ui1_align)) return WGLR_INV_ARG;
        WGL_PG_TEXT_PLACE_T t = *p;
        if (t.t_rect.i4_right < t.t_rect.i4_left) std::swap(t.t_rect.i4_left, t.t_rect.i4_right);
        if (t.t_rect.i4_bottom < t.t_rect.i4_top) std::swap(t.t_rect.i4_top, t.t_rect.i4_bottom);
        c->at_place[v] = t;
        c->ui8_flags |= kPlaceMax << v;
        return WGLR_OK;
    }
    case WGL_CNT_PG_GET_TEXT_PLACE:
        if (v > 2) return WGLR_INV_ARG;
        return put_out<WGL_PG_TEXT_PLACE_T>(
            pv2, (c->ui8_flags & (kPlaceMax << v)) != 0 ? c->at_place[v] : WGL_PG_TEXT_PLACE_T{});
    case WGL_CNT_PG_SET_MIN_LEN: c->ui2_min_len = static_cast<uint16_t>(v); return WGLR_OK;
    case WGL_CNT_PG_GET_MIN_LEN: return put_out<uint16_t>(pv1, c->ui2_min_len);
    case WGL_CNT_PG_SET_CURSOR_SIZE: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
        const auto *p = static_cast<const int32_t *>(pv1);
        c->i4_cursor_w = p[0];
        c->i4_cursor_h = p[1];
        return WGLR_OK;
    }
    case WGL_CNT_PG_GET_CURSOR_SIZE: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
        auto *p = static_cast<int32_t *>(pv1);
        p[0] = c->i4_cursor_w;
        p[1] = c->i4_cursor_h;
        return WGLR_OK;
    }
    case WGL_CNT_PG_SET_FRAME_INSET: {
        const int32_t r = inset_cmd(c->t_cnt_rect, &c->t_frame_inset, pv1);
        if (r == WGLR_OK) c->ui8_flags |= kFrameInset;
        return r;
    }
    case WGL_CNT_PG_GET_FRAME_INSET: return put_out<WGL_INSET_T>(pv1, c->t_frame_inset);
    case WGL_CNT_PG_SET_LEVEL_UNIT: c->ui1_unit = static_cast<uint8_t>(v); return WGLR_OK;
    case WGL_CNT_PG_GET_LEVEL_UNIT: return put_out<uint8_t>(pv1, c->ui1_unit);
    case WGL_CNT_PG_SET_RECT:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        c->t_cnt_rect = *static_cast<const GL_RECT_T *>(pv1);
        return WGLR_OK;
    case WGL_CNT_PG_GET_RECT: return put_out<GL_RECT_T>(pv1, c->t_cnt_rect);
    case WGL_CNT_PG_SET_POS:
        c->i4_pos = static_cast<int32_t>(v);
        c->ui8_flags |= kValueDirty;
        return WGLR_OK;
    case WGL_CNT_PG_SET_RANGE: return set_range(c, static_cast<int32_t>(v), static_cast<int32_t>(word(pv2)));
    case WGL_CNT_PG_GET_CHANGE_RECT: return change_rect(c, static_cast<WGL_PG_CHANGE_T *>(pv1));
    case WGL_CNT_PG_GET_VALUE_RECT:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        return value_rect(c, static_cast<GL_RECT_T *>(pv1), static_cast<uint8_t *>(pv2));
    case WGL_CNT_PG_UPDATE_CVSST: return wgl_update_cvvst(static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv1), &c->t_cvsst);
    case WGL_CNT_PG_SET_STATE:
        c->ui2_state = static_cast<uint16_t>(v);
        c->ui8_flags |= kMinMaxDirty | kValueDirty;
        return WGLR_OK;
    default: return WGLR_INV_CMD;
    }
}

TVMW_API int32_t wgl_pg_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                  uint16_t ui2_state) {
    auto *c = static_cast<PgCnt *>(pv_inst);
    if (c == nullptr || h_graphics == NULL_HANDLE) return WGLR_INV_ARG;
    const uint32_t e = pick(ui2_state);
    const bool img = (c->ui8_flags & kImageMode) != 0;
    const GL_RECT_T *clip = ui4_update != 0 ? pt_update : nullptr;
    if ((c->ui8_flags & kNoBk) == 0) {
        if (img) {
            if (int32_t r = images(c, kBk); r != WGLR_OK) return r;
            const HANDLE_T h = c->aah_img[kBk][e];
            if (h != NULL_HANDLE) {
                if (int32_t r = wgl_img_tpl_paint(h, &c->t_cnt_rect, clip, h_graphics, &c->t_cvsst,
                                                  (c->ui8_flags & kBdrFill) != 0 ? 1 : 0);
                    r != WGLR_OK)
                    return r;
            }
        } else {
            if (int32_t r = colors(c, kBk); r != WGLR_OK) return r;
            if (int32_t r = wgl_fill_widget_bk(h_graphics, &c->aat_clr[kBk][e], &c->t_cnt_rect, &c->t_cvsst);
                r != WGLR_OK)
                return r;
        }
    }
    if ((c->ui8_flags & kFont) != 0) {
        if (int32_t r = system_font(c); r != WGLR_OK) return r;
    }
    if (img) {
        const GL_RECT_T a1 = area1(c);
        if (images(c, kBody) == WGLR_OK && c->aah_img[kBody][e] != NULL_HANDLE) {
            if (int32_t r = wgl_img_tpl_paint(c->aah_img[kBody][e], &a1, clip, h_graphics, &c->t_cvsst, 1);
                r != WGLR_OK)
                return r;
        }
    } else if (colors(c, kBody) == WGLR_OK) {
        GL_RECT_T a1 = area1(c);
        if ((c->ui8_flags & kCursorStl) != 0) {
            if (int32_t r = wgl_fill_widget_bk(h_graphics, &c->aat_clr[kFrame][e], &a1, &c->t_cvsst); r != WGLR_OK)
                return r;
            if ((c->ui8_flags & kFrameInset) != 0) a1 = less_inset(a1, c->t_frame_inset);
        }
        if (int32_t r = wgl_fill_widget_bk(h_graphics, &c->aat_clr[kBody][e], &a1, &c->t_cvsst); r != WGLR_OK) return r;
    }
    if (c->ui1_level_num == 0 || c->ui1_level_num > 5) return WGLR_INTERNAL;
    for (uint32_t k = 0; k < c->ui1_level_num; ++k)
        if ((img ? images(c, kLevel1 + k) : colors(c, kLevel1 + k)) != WGLR_OK) break;
    if ((c->ui1_display & WGL_PG_DISP_HIDE_FILL) == 0) {
        const uint64_t f = c->ui8_flags;
        const int32_t r = (f & kBlocks) != 0      ? paint_blocks(c, h_graphics, ui2_state)
                          : (f & kPoint) != 0     ? paint_point(c, h_graphics, ui2_state)
                          : (f & kCursorStl) != 0 ? paint_cursor(c, h_graphics, ui2_state)
                                                  : paint_level_bar(c, h_graphics, ui2_state);
        if (r != WGLR_OK) return r;
    }
    return paint_texts(c, h_graphics, ui2_state);
}

}  // extern "C"
