// The text widget's content, shared by its parts: the record, fonts,
// text, segments and commands (wgl_text_cnt.cc), line breaking
// (wgl_text_cnt_line.cc), paint (wgl_text_cnt_paint.cc) and the marquee
// (wgl_text_cnt_marquee.cc).
#ifndef TVMW_WGL_WIDGETS_TEXT_WGL_TEXT_CNT_H
#define TVMW_WGL_WIDGETS_TEXT_WGL_TEXT_CNT_H

#include <cstdint>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_wgl_text.h"

namespace tvmw::wgl::text {

using tvmw::wgl::w::Bk3;

// Flags of the record.
enum : uint32_t {
    kBkClrPending = 0x1,
    kFontPending = 0x4,
    kFgClrPending = 0x8,
    kMultiline = 0x20,
    kEllipsis = 0x40,
    kCountDirty = 0x2000,
    kTruncMark = 0x4000,
    kEdgeClrPending = 0x20000,
    kLfEnds = 0x40000,
    kLinesResizable = 0x80000,
    kLfPlain = 0x100000,
    kScrolling = 0x200000,
    kDirFixed = 0x800000,
    kAlignKeep = 0x1000000,
    kSegments = 0x2000000,
    kAnchorAuto = 0x8000000,
};

constexpr UTF16_T kShy = 0x00AD, kLf = 0x000A;
constexpr UTF16_T kSpecial[1] = {kShy};
constexpr UTF16_T kSkipShy[1] = {kShy};
constexpr UTF16_T kSkipShyLf[2] = {kShy, kLf};
constexpr uint32_t kLineMaxLimit = 4096;
constexpr uint32_t kSegLimit = 0xFFFF;  // the count is a 16-bit field of the interface

struct Line {
    const UTF16_T *w2s_start;  // none for a blank row
    uint16_t ui2_width;
    uint16_t ui2_len;
    int32_t i4_seg;
};

struct Seg {
    UTF16_T *w2s_text;  // none for an empty line
    uint16_t ui2_len;
    uint16_t ui2_lines;  // 0 until counted
    Seg *pt_next;
};

struct TextCnt {
    uint8_t ui1_text_dir;
    uint8_t b_align_mirror;
    Bk3 t_bk;
    GL_RECT_T t_rect;
    GL_COLOR_T at_fg_clr[3];
    GL_COLOR_T at_edge_clr[3];
    WGL_INSET_T t_inset;
    WGL_FONT_INFO_T t_font, t_font_hlt;
    HANDLE_T h_font, h_font_hlt;
    Line *at_line;
    uint32_t ui4_flags;
    int32_t i4_line_gap;
    uint16_t ui2_first_line, ui2_text_len, ui2_line_count, ui2_line_max, ui2_line_num;
    // The marquee: options and passes, the window (first character in
    // window order, count, pixel width) and its x. The width and x are
    // signed 32-bit: a negative kerning or a step past the left edge must
    // not wrap. x is kept as direction 1 sees it (entering edge on the
    // right); direction 2 draws it mirrored in the inner box.
    uint16_t ui2_scrl_opts, ui2_scrl_repeat, ui2_scrl_done, ui2_scrl_pos, ui2_scrl_len, ui2_scrl_phase;
    int32_t i4_scrl_width, i4_scrl_x;
    uint8_t b_relayout, b_more, ui1_align;
    WGL_CANVAS_STATUS_T t_cvsst;
    UTF16_T *w2s_visual;
    uint16_t ui2_visual_len;
    uint8_t ui1_font_res;
    uint8_t b_bidi_auto, ui1_bidi_level;
    UTF16_T *w2s_text;
    Seg *pt_seg_head;
    Seg *pt_seg_tail;  // appending a line does not walk the list
    uint32_t ui4_seg_num;
    uint16_t ui2_seg_blank, ui2_seg_anchor, ui2_seg_anchor_row;
    UTF16_T aw2_break[4];
    uint32_t ui4_cap;
    // The segment layout's array, kept between paints and grown when the
    // list outgrows it.
    Seg **ppt_seg_arr;
    uint32_t ui4_seg_arr_cap;
    UTF16_T *w2s_long;
    uint32_t ui4_long_cap;
    // Where each line of the text buffer starts (characters from its first
    // one), as far as a walk has gone, for the font it was broken with: a
    // page near the end of a long text is laid out from its own first line.
    // Dropped with the line count (text, font, width, break characters).
    uint32_t *pui4_starts;
    uint32_t ui4_starts_num, ui4_starts_cap;
    HANDLE_T h_starts_font;
    // Whether the text buffer holds Arabic: 0 not known, 1 no, 2 yes. Found
    // once per text, not by a scan of the whole buffer at every layout.
    uint8_t ui1_text_arab;
};

constexpr uint8_t kBkClr[3] = {8, 9, 10};
constexpr uint8_t kBkImg[3] = {3, 4, 5};
constexpr uint8_t kFgIdx[3] = {0, 1, 2};

inline void mark_layout(TextCnt *c) {
    c->b_relayout = 1;
    c->b_more = 0;
}

// The line count and the kept line starts are to be found again.
inline void count_dirty(TextCnt *c) {
    c->ui4_flags |= kCountDirty;
    c->ui4_starts_num = 0;
    c->ui1_text_arab = 0;
}

// A text to break: forward from its first character, or (visual order)
// backwards from its last one.
struct Src {
    const UTF16_T *p;  // the first character; for visual text the last
    uint32_t len;
    bool b_visual;
};

struct Pen {
    HANDLE_T gc;
    HANDLE_T f;
    GL_COLOR_T fg, edge, transp;
    uint8_t fixed;
    uint16_t adv;
};

// Fonts and colours (wgl_text_cnt.cc).
GL_RECT_T inner(const TextCnt *c);
int32_t sys_font(TextCnt *c);
HANDLE_T font_of(const TextCnt *c, uint16_t s);
int32_t fg_colors(TextCnt *c);
int32_t inner_width(const TextCnt *c);
int32_t inner_height(const TextCnt *c);

// Line breaking (wgl_text_cnt_line.cc).
int32_t to_visual(TextCnt *c, const UTF16_T *w2s, uint32_t len, bool b_always, Src *pt_src);
int32_t build_lines(TextCnt *c, uint16_t ui2_state);
int32_t single_line(TextCnt *c, uint16_t ui2_state);
int32_t seg_layout(TextCnt *c, uint16_t ui2_state);
int32_t line_count(TextCnt *c, uint16_t *pui2, uint16_t ui2_state);
int32_t font_height(HANDLE_T f, int32_t *pi4);
uint32_t fit_rows(int32_t H, int32_t fh, int32_t p);
int32_t page_lines(TextCnt *c, uint16_t *pui2, uint16_t ui2_state);
int32_t is_overflow(TextCnt *c, uint16_t ui2_state);
int32_t pref_size(TextCnt *c, WGL_SIZE_T *pt);

// Paint (wgl_text_cnt_paint.cc).
int32_t draw(const Pen &pen, int32_t x, int32_t y, const UTF16_T *s, uint32_t n, const UTF16_T *skip, uint16_t skip_n);
int32_t font_res(TextCnt *c, HANDLE_T f);
int32_t paint_multi(TextCnt *c, const Pen &pen, uint16_t st, const UTF16_T *skip, uint16_t skip_n);
int32_t paint_segs(TextCnt *c, Pen pen, uint16_t st, const UTF16_T *skip, uint16_t skip_n);
int32_t paint_single(TextCnt *c, const Pen &pen, uint16_t st, const UTF16_T *skip, uint16_t skip_n);

// Marquee (wgl_text_cnt_marquee.cc).
int32_t paint_marquee(TextCnt *c, const Pen &pen);
int32_t scrl_cmd(TextCnt *c, uint32_t cmd, void *pv1, uint16_t st);

}  // namespace tvmw::wgl::text

#endif
