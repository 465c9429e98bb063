// The edit box content: the text, the visible window of it, masking, fill
// cells, boxes and the cursor.
#include <algorithm>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_wgl_eb.h"
#include "x_wgl_font.h"

namespace {

using namespace tvmw::wgl::w;

// Layout requests.
constexpr uint8_t kCursorHidden = 0x01, kCheckCursor = 0x02, kRefit = 0x04, kRefit2 = 0x08, kRealign = 0x10;

// The text is held in aw2_text, and ui2_first with ui2_show_len mark the part of it that is
// visible. ui1_layout holds the open layout requests together with the lasting hidden-cursor bit.
// Commands record what changed, and the next paint does the measuring and fitting, because only
// then is it known which font applies.
struct EbCnt {
    Bk3 t_bk;
    GL_COLOR_T at_text_clr[3];
    GL_COLOR_T at_cursor_clr[3];
    // t_box_row_rect is written by paint_boxes and read by layout. The text and fill rectangles
    // are written by layout and stay valid for later paints until something sets b_dirty.
    GL_RECT_T t_cnt_rect, t_text_rect, t_box_row_rect, t_fill_rect;
    WGL_INSET_T t_inset;
    WGL_FONT_INFO_T t_font_info, t_font_info_focus;
    HANDLE_T h_font, h_font_focus;
    int32_t i4_text_dy;
    UTF16_T w2_mask, w2_cursor_char, w2_fill;
    uint16_t ui2_show_width, ui2_first, ui2_show_len, ui2_text_len, ui2_cursor, ui2_cursor_x;
    uint16_t ui2_mask_w, ui2_fill_w, ui2_cursor_w;
    HANDLE_T h_measured;  // the font the three widths were measured with
    uint16_t ui2_capacity, ui2_max_len;
    // The pending flags mean that system values are still to be fetched, which happens at the next
    // paint or read. b_cursor_app tells that the cursor colours were set by a command and must not
    // be derived from the text colours again.
    bool b_text_pending, b_font_pending, b_cursor_app, b_cursor_on, b_masked, b_boxes;
    bool b_measure_cursor, b_measure_mask, b_measure_fill;
    uint8_t ui1_align, ui1_layout, b_dirty;
    WGL_EB_BOX_INFO_T t_box;
    WGL_CANVAS_STATUS_T t_cvsst;
    UTF16_T aw2_text[1];  // capacity units follow
};

constexpr uint8_t kBkClr[3] = {37, 38, 39};
constexpr uint8_t kBkImg[3] = {53, 54, 55};
constexpr uint8_t kTextClr[3] = {0, 1, 2};

// With the cursor hidden there is nothing to check, so that request is dropped: 0x0A becomes 0x08,
// and 0x02 alone becomes nothing and leaves the layout as it is.
void dirty(EbCnt *c, uint8_t r) {
    if ((c->ui1_layout & kCursorHidden) != 0) r = static_cast<uint8_t>(r & ~kCheckCursor);
    const uint8_t before = c->ui1_layout;
    c->ui1_layout |= r;
    // The realign bit serves just to set b_dirty and is taken off at once, since moving the text
    // needs no new window. The refit bits stay until fit_window has dealt with them.
    if ((c->ui1_layout & (kRefit | kRefit2 | kRealign)) != 0 || c->ui1_layout != before) {
        c->ui1_layout = static_cast<uint8_t>(c->ui1_layout & ~kRealign);
        c->b_dirty = 1;
    }
}

// The cursor colour of a text colour: the colour bytes inverted, alpha kept,
// matched back to the canvas (the nearest palette entry in palette modes).
void derive_cursor(EbCnt *c) {
    // A red byte of 0x20 becomes 0xDF, and green and blue likewise. Inverting has to happen on the
    // direct colour, because in a palette mode the stored value need not hold colour bytes.
    for (uint32_t i = 0; i < 3; ++i) {
        GL_COLOR_T d = c->at_text_clr[i];
        (void)wgl_cvsst_get_direct_color(&c->t_cvsst, &c->at_text_clr[i], &d);  // 0 always
        d.u1.r = static_cast<uint8_t>(~d.u1.r);
        d.u2.g = static_cast<uint8_t>(~d.u2.g);
        d.u3.b = static_cast<uint8_t>(~d.u3.b);
        (void)wgl_cvsst_match_color(&c->t_cvsst, FALSE, &d, &c->at_cursor_clr[i]);  // 0 always
    }
}

int32_t text_colors(EbCnt *c) {
    // The fetch is put off until the colours are needed. On failure the flag stays set, so the
    // next paint or read tries again.
    if (!c->b_text_pending) return WGLR_OK;
    if (int32_t r = fetch_colors(c->t_cvsst, kTextClr, 3, c->at_text_clr); r != WGLR_OK) return r;
    c->b_text_pending = false;
    if (!c->b_cursor_app) derive_cursor(c);
    return WGLR_OK;
}

void drop_fonts(EbCnt *c) {
    if (c->h_font != NULL_HANDLE) (void)wgl_font_free(c->h_font);  // a stale handle is gone either way
    if (c->h_font_focus != NULL_HANDLE) (void)wgl_font_free(c->h_font_focus);
    // The measured font is forgotten too. Otherwise a new font that happened to get the same
    // handle value would be taken as already measured.
    c->h_font = c->h_font_focus = c->h_measured = NULL_HANDLE;
}

int32_t set_fonts(EbCnt *c, const WGL_FONT_INFO_T &focus, const WGL_FONT_INFO_T &normal) {
    // With boxes, the cursor box is placed in steps of the fixed advance, so both fonts must have
    // one.
    if (c->b_boxes && (focus.i2_fixed_advance == 0 || normal.i2_fixed_advance == 0)) return WGLR_INV_ARG;
    WGL_FONT_INFO_T fi = c->t_font_info, ff = c->t_font_info_focus;
    HANDLE_T hn = NULL_HANDLE, hf = NULL_HANDLE;
    // Both new fonts are made on copies of the records before the old ones are dropped. If either
    // fails, the content keeps the fonts and records it had.
    if (int32_t r = wgl_update_font_handle(&fi, &hn, &normal); r != WGLR_OK) return r;
    if (int32_t r = wgl_update_font_handle(&ff, &hf, &focus); r != WGLR_OK) {
        (void)wgl_font_free(hn);  // ours, just made
        return r;
    }
    drop_fonts(c);
    c->h_font = hn;
    c->h_font_focus = hf;
    c->t_font_info = fi;
    c->t_font_info_focus = ff;
    c->b_font_pending = false;
    c->b_measure_cursor = c->b_measure_mask = c->b_measure_fill = true;
    dirty(c, 0x0A);
    return WGLR_OK;
}

int32_t sys_font(EbCnt *c) {
    if (!c->b_font_pending) return WGLR_OK;
    WGL_FONT_INFO_T fi{};
    if (int32_t r = x_wgl_get_system_font(&fi); r != WGLR_OK) return r;
    const bool b_boxes = c->b_boxes;
    // The system font may lack the fixed advance that set_fonts asks for in the boxes style. The
    // flag is switched off around the call and put back afterwards, whether or not the call
    // succeeded.
    c->b_boxes = false;  // the system font is taken as it is
    const int32_t r = set_fonts(c, fi, fi);
    c->b_boxes = b_boxes;
    return r;
}

HANDLE_T font_of(const EbCnt *c, uint16_t s) {
    return (s & WGL_PAINT_STATE_FOCUSED) != 0 ? c->h_font_focus : c->h_font;
}

// How many characters from i on fit w, and their width.
int32_t fit_fwd(EbCnt *c, HANDLE_T f, uint32_t i, int32_t w, uint32_t *pn, int32_t *pw) {
    const uint32_t avail = c->ui2_text_len > i ? c->ui2_text_len - i : 0;
    if (c->b_masked) {
        // A mask has one width for all characters, so a division is enough: 45 units at a mask
        // width of 10 fit 4 characters and use 40. The layout turns away a mask width of 0 before
        // it comes here.
        const uint32_t k = w / c->ui2_mask_w;
        *pn = k < avail ? k : avail;
        *pw = static_cast<int32_t>(*pn * c->ui2_mask_w);
        return WGLR_OK;
    }
    const UTF16_T *next = nullptr;
    return wgl_get_max_char_in_box(f, c->aw2_text + i, avail, FALSE, w, nullptr, &next, pn, pw);
}

// How many characters ending before j fit w.
int32_t fit_back(EbCnt *c, HANDLE_T f, uint32_t j, int32_t w, uint32_t *pn, int32_t *pw) {
    if (c->b_masked) {
        // The same division, limited by the j characters that exist before the position.
        const uint32_t k = w / c->ui2_mask_w;
        *pn = k < j ? k : j;
        *pw = static_cast<int32_t>(*pn * c->ui2_mask_w);
        return WGLR_OK;
    }
    const UTF16_T *prev = nullptr;
    return wgl_rget_max_char_in_box(f, c->aw2_text, j, FALSE, w, nullptr, &prev, pn, pw);
}

// The width of the visible part is what the layout aligns and where the cursor character is placed
// after the text, so it is worked out again at the end of each fitting.
int32_t window_width(EbCnt *c, HANDLE_T f) {
    if (c->ui2_show_len == 0) {
        c->ui2_show_width = 0;
        return WGLR_OK;
    }
    if (c->b_masked) {
        c->ui2_show_width = static_cast<uint16_t>(c->ui2_show_len * c->ui2_mask_w);
        return WGLR_OK;
    }
    int32_t w = 0, h = 0;
    const int32_t r = x_fe_get_string_size(f, c->aw2_text + c->ui2_first, c->ui2_show_len, &w, &h);
    // A character the font has no glyph for is not an error here; the width that was measured is
    // used.
    if (r != 0 && r != FER_NO_GLYPH) return r;
    c->ui2_show_width = static_cast<uint16_t>(w);
    return WGLR_OK;
}

void cursor_offset(EbCnt *c, uint32_t cur) {
    // This offset serves the masked cursor: with a mask width of 10, a first character of 3 and
    // the cursor at 5 it is 20. Plain text gets 0, because its cursor is drawn as a subset of the
    // visible string.
    c->ui2_cursor_x =
        c->b_masked && cur > c->ui2_first ? static_cast<uint16_t>(c->ui2_mask_w * (cur - c->ui2_first)) : 0;
}

// The visible window over W x H, with the cursor taken as cur. The cursor
// itself is the widget's: a field with no room for text shows nothing, and
// the cursor stays where it was sent, to be placed once there is room.
int32_t fit_window(EbCnt *c, HANDLE_T f, int32_t W, int32_t H, uint32_t cur) {
    // Returning here leaves the layout requests set, so they are carried out by a later layout
    // that has text and room.
    if (c->ui2_text_len == 0 || W <= 0 || H < 1) {
        c->ui2_first = c->ui2_show_len = c->ui2_show_width = c->ui2_cursor_x = 0;
        return WGLR_OK;
    }
    const bool r4 = (c->ui1_layout & kRefit) != 0, r2 = (c->ui1_layout & kCheckCursor) != 0,
               r8 = (c->ui1_layout & kRefit2) != 0;
    // The requests are read into locals and then cleared; the hidden-cursor bit is state and
    // stays.
    c->ui1_layout = static_cast<uint8_t>(c->ui1_layout & ~(kRefit | kCheckCursor | kRefit2));
    const bool b_shown = (c->ui1_layout & kCursorHidden) == 0;
    // The stronger refit brings the cursor into the window even when it is hidden. The plain refit
    // does so just for a visible cursor.
    const bool b_place = r8 || (r4 && b_shown);
    if (c->ui2_first > c->ui2_text_len) c->ui2_first = c->ui2_text_len;
    bool b_lost = r2 && (cur < c->ui2_first || cur + 1 > static_cast<uint32_t>(c->ui2_first) + c->ui2_show_len);
    uint32_t n = 0;
    int32_t w = 0;
    if (r4 || r8) {
        // Left-aligned text keeps its first character and is refitted to the right of it. For the
        // other alignments the end of the window is kept and it is refilled to the left: first 2
        // and 3 characters shown give end 5, and if 4 now fit, the window becomes 1 to 4.
        if ((c->ui1_align & 0xF0u) == 0x10u) {
            if (int32_t r = fit_fwd(c, f, c->ui2_first, W, &n, &w); r != WGLR_OK) return r;
            c->ui2_show_len = static_cast<uint16_t>(n);
        } else {
            uint32_t end = static_cast<uint32_t>(c->ui2_first) + c->ui2_show_len;
            if (end > c->ui2_text_len) end = c->ui2_text_len;
            // An end of 0 means that no window has been set up yet, so the fitting starts from the
            // end of the text.
            if (end == 0) end = c->ui2_text_len;
            if (int32_t r = fit_back(c, f, end, W, &n, &w); r != WGLR_OK) return r;
            c->ui2_first = static_cast<uint16_t>(end - n);
            c->ui2_show_len = static_cast<uint16_t>(n);
        }
        // The refit may have moved the window, so the test made before it no longer holds and is
        // made again.
        b_lost = r2 && (cur < c->ui2_first || cur + 1 > static_cast<uint32_t>(c->ui2_first) + c->ui2_show_len);
    }
    if (r2 && !b_lost) cursor_offset(c, cur);
    const bool b_inside = cur >= c->ui2_first && cur < static_cast<uint32_t>(c->ui2_first) + c->ui2_show_len;
    // The window stays when the cursor is in it, or when no request asked for the cursor to be
    // brought in.
    if ((!b_place || b_inside) && !b_lost) return window_width(c, f);
    // The cursor becomes the last visible character.
    if (int32_t r = fit_back(c, f, cur + 1, W, &n, &w); r != WGLR_OK) return r;
    // With the cursor on 7 and room for 4 characters, the window becomes first 4 with 4
    // characters, 4 to 7.
    c->ui2_first = static_cast<uint16_t>(cur + 1 - n);
    c->ui2_show_len = static_cast<uint16_t>(n);
    // Near the start, fitting backwards finds too few characters to fill the room. With the cursor
    // on 1 it finds 2, while 4 may fit, so the window is filled again forwards from 0.
    if (c->ui2_first == 0 && n < c->ui2_text_len) {
        if (int32_t r = fit_fwd(c, f, 0, W, &n, &w); r != WGLR_OK) return r;
        c->ui2_show_len = static_cast<uint16_t>(n);
    }
    cursor_offset(c, cur);
    return window_width(c, f);
}

GL_RECT_T area_of(const EbCnt *c) {
    GL_RECT_T a = less_inset(c->t_cnt_rect, c->t_inset);
    // Insets larger than the rectangle would give a negative size; the area is then taken as empty
    // at its left or top edge.
    if (a.i4_right < a.i4_left) a.i4_right = a.i4_left;
    if (a.i4_bottom < a.i4_top) a.i4_bottom = a.i4_top;
    return a;
}

// The widths belong to the font they were measured with: the focused and
// the normal font differ, and a paint in the other one measures them again
// and refits the window to them.
int32_t measure(EbCnt *c, HANDLE_T f) {
    if (f != c->h_measured) {
        // The first measurement asks for no refit, as there are no earlier widths the window could
        // have been fitted with. Whoever changed the font has made a request of their own.
        if (c->h_measured != NULL_HANDLE) dirty(c, kRefit);
        c->b_measure_cursor = c->b_measure_mask = c->b_measure_fill = true;
    }
    int32_t w = 0, h = 0;
    if (c->b_measure_mask) {
        const UTF16_T s[2] = {c->w2_mask, 0};
        if (x_fe_get_string_size(f, s, 1, &w, &h) != 0) return WGLR_FONT_FAILED;
        c->ui2_mask_w = static_cast<uint16_t>(w);
        c->b_measure_mask = false;
    }
    if (c->b_measure_fill) {
        c->ui2_fill_w = 0;
        // Without a fill character the width is 0, which paint_text takes as no fill cells.
        if (c->w2_fill != 0) {
            if (x_fe_get_character_size(f, c->w2_fill, &w, &h) != 0) return WGLR_FONT_FAILED;
            c->ui2_fill_w = static_cast<uint16_t>(w);
        }
        c->b_measure_fill = false;
    }
    if (c->b_measure_cursor) {
        if (x_fe_get_character_size(f, c->w2_cursor_char, &w, &h) != 0) return WGLR_FONT_FAILED;
        c->ui2_cursor_w = static_cast<uint16_t>(w);
        c->b_measure_cursor = false;
    }
    // The font is noted only after all three widths are known. After a failure the next paint
    // therefore measures again instead of relying on half of the values.
    c->h_measured = f;
    return WGLR_OK;
}

// The style alone is not enough: until a box image and a count are set, the field is laid out as
// plain text.
bool boxes_on(const EbCnt *c) { return c->b_boxes && c->t_box.h_box != NULL_HANDLE && c->t_box.ui4_count > 0; }

// The record's gap and count are unsigned 32-bit values of any size: the box
// row is laid out in 64 bits (each of them taken up to the int range, past
// which a row is off every canvas anyway), and the boxes that reach into
// [0, A's right) are found by arithmetic instead of stepping over the rest.
struct BoxRow {
    int64_t bw, bh, gap, count;
};

BoxRow box_row(const EbCnt *c, uint32_t ui4_bw, uint32_t ui4_bh) {
    const auto lim = [](uint32_t v) { return std::min<int64_t>(v, INT32_MAX); };
    return BoxRow{lim(ui4_bw), lim(ui4_bh), lim(c->t_box.ui4_gap), lim(c->t_box.ui4_count)};
}

int32_t paint_boxes(EbCnt *c, HANDLE_T gc, const GL_RECT_T *upd) {
    uint32_t ubw = 0, ubh = 0;
    if (int32_t r = x_wgl_img_tpl_get_size(c->t_box.h_box, &ubw, &ubh); r != WGLR_OK) return r;
    const BoxRow b = box_row(c, ubw, ubh);
    const GL_RECT_T A = area_of(c);
    // Four boxes of 30 with a gap of 10 make 120 + 30 = 150. Each factor is at most 2^31 - 1, so
    // the two products together stay below 2^63.
    const int64_t w = b.count * b.bw + (b.count - 1) * b.gap, aw = static_cast<int64_t>(A.i4_right) - A.i4_left;
    const uint8_t h = c->ui1_align & 0xF0u;
    // In an area 200 wide, that row starts at 5 for left, 25 for centre and 45 for right. Left and
    // right keep half a gap to the edge, the same margin the layout adds around the row.
    int64_t x = h == 0x10u ? b.gap >> 1 : h == 0x20u ? (aw - w) >> 1 : aw - w - (b.gap >> 1);
    int64_t y = align_v64(c->ui1_align, static_cast<int64_t>(A.i4_bottom) - A.i4_top, b.bh);
    x += A.i4_left;
    y += A.i4_top;
    int32_t tx = 0, ty = 0;
    if (x_gl_get_translation(gc, &tx, &ty) == GLR_OK) {
        // The translation turns the position into one on the canvas. A row that would start left
        // of the canvas is moved to half a gap inside it, so its first box is visible; the
        // vertical position is treated the same way.
        if (x + tx < 0) x = (b.gap >> 1) - tx;
        if (y + ty < 0) y = (b.gap >> 1) - ty;
    }
    // The layout takes its text area from this rectangle, so it is stored before the early return
    // below, and the boxes have to be painted before the layout runs.
    c->t_box_row_rect = sat_rect(x, y, x + w, y + b.bh);
    // Leaving here also keeps step at 1 or more for the division below, as a gap of 0 is allowed.
    if (b.bw == 0) return WGLR_OK;  // boxes of no width paint nothing
    const int64_t step = b.bw + b.gap;
    // With x at -100, a width of 30 and a gap of 10, this gives 70 / 40 + 1 = 2. Box 1 ends at
    // -30, and box 2 runs from -20 to 10 and is the first one to reach into view.
    const int64_t first = x + b.bw > 0 ? 0 : -(x + b.bw) / step + 1;  // the first box not wholly left of 0
    for (int64_t i = first; i < b.count; ++i) {
        const int64_t bx = x + i * step;
        if (bx >= A.i4_right) break;
        const GL_RECT_T r = sat_rect(bx, y, bx + b.bw, y + b.bh);
        if (int32_t rr = wgl_img_tpl_paint(c->t_box.h_box, &r, upd, gc, &c->t_cvsst, 1); rr != WGLR_OK) return rr;
    }
    return WGLR_OK;
}

// The area is taken in 64 bits: a box row may reach past the int range.
int32_t layout(EbCnt *c, HANDLE_T f) {
    const GL_RECT_T a = area_of(c);
    int64_t l = a.i4_left, t = a.i4_top, r = a.i4_right, bt = a.i4_bottom;
    if (boxes_on(c)) {
        const int64_t g = std::min<int64_t>(c->t_box.ui4_gap, INT32_MAX);
        // The text area is the row plus half a gap on each side, so that each box with its gap
        // makes one cell: 4 boxes of 30 and a gap of 10 give 160, or 4 cells of 40. An odd gap of
        // 5 is split into 2 on the left and 3 on the right.
        l = static_cast<int64_t>(c->t_box_row_rect.i4_left) - (g >> 1);
        t = c->t_box_row_rect.i4_top;
        r = static_cast<int64_t>(c->t_box_row_rect.i4_right) + (g >> 1) + (g & 1);
        bt = c->t_box_row_rect.i4_bottom;
    }
    const GL_RECT_T A = sat_rect(l, t, r, bt);
    int16_t fh = 0;
    if (int32_t rr = x_fe_get_height(f, &fh); rr != 0) return rr;
    if (fh < 0) return WGLR_OK;
    const int32_t aw = sat32(r - l), ah = sat32(bt - t);
    const bool b_fill = c->b_masked && c->w2_fill != 0;
    int32_t W = aw;
    uint32_t cur = c->ui2_cursor;
    // A cursor after the last character is drawn as a character of its own, so its width is taken
    // off the room: 100 less 8 leaves 92 for the text. With fill cells the place after the text is
    // already there. The fitting then works with the last character in place of the cursor, 4 for
    // a text of 5.
    if (cur >= c->ui2_text_len) {
        if (!b_fill) W = aw - c->ui2_cursor_w > 0 ? aw - c->ui2_cursor_w : 0;
        cur = c->ui2_text_len > 0 ? c->ui2_text_len - 1u : 0u;
    }
    if (c->b_masked && c->ui2_mask_w == 0) return WGLR_FONT_FAILED;  // a mask without advance cannot be fitted
    if (int32_t rr = fit_window(c, f, W, ah, cur); rr != WGLR_OK) return rr;
    const int32_t vis = c->ui2_show_width;
    // The cells make up the maximum length: with a maximum of 16 and 4 characters shown, 12 fill
    // cells follow. The cells count in the aligned width B, so text and cells are aligned as one
    // block.
    const int32_t cells = c->ui2_max_len > c->ui2_show_len ? c->ui2_max_len - c->ui2_show_len : 0;
    const int32_t B = vis + (b_fill ? c->ui2_fill_w * cells : 0);
    const bool b_boxes = boxes_on(c);
    const uint8_t h = c->ui1_align & 0xF0u;
    // W already lacks the room for the cursor character, so right-aligned text stops short of the
    // edge and leaves the cursor its place. With boxes the text starts at the left of the row,
    // whatever the alignment.
    const int64_t x = l + (b_boxes ? 0 : h == 0x10u ? 0 : h == 0x20u ? (W - B) >> 1 : W - B);
    const int64_t y = t + (b_boxes ? (ah - fh) >> 1 : align_v(c->ui1_align, ah, fh));
    const GL_RECT_T tr = sat_rect(x, y, x + vis, y + fh);
    (void)x_wgl_rect_intersect(&c->t_text_rect, &tr, &A);  // all set
    // The stored rectangle is clipped to the area, so its top no longer tells where the text
    // starts. In an area from 0 with y at -6, the paint adds -6 to the clipped top of 0, and the
    // text is cut at the top instead of being pushed down.
    c->i4_text_dy = y < 0 ? sat32(y) : 0;
    c->t_fill_rect = GL_RECT_T{0, 0, 0, 0};
    if (b_fill) {
        const GL_RECT_T fr = sat_rect(x + vis, y, x + B, y + fh);
        (void)x_wgl_rect_intersect(&c->t_fill_rect, &fr, &A);
    }
    // The flag is cleared at the very end. Each error return above leaves it set, and the next
    // paint lays out again.
    c->b_dirty = 0;
    return WGLR_OK;
}

int32_t draw(HANDLE_T gc, int32_t x, int32_t y, const UTF16_T *s, uint16_t n, HANDLE_T f, const GL_COLOR_T &fg,
             const WGL_CANVAS_STATUS_T &cvs, int16_t adv) {
    GL_COLOR_T t;
    // The transparent colour is passed for the colours other than the text's, so that the
    // background and the boxes painted before stay visible around the characters.
    wgl_cvsst_get_transparent_color(&cvs, &t);
    return x_gl_draw_ustring_ex(gc, x, y, y, s, n, nullptr, 0, f, &fg, &t, &t, adv != 0 ? 1 : 0,
                                static_cast<uint16_t>(adv), 0, 0, 0) == GLR_OK
               ? WGLR_OK
               : WGLR_DRAW_FAILED;
}

int32_t paint_text(EbCnt *c, HANDLE_T gc, HANDLE_T f, const GL_COLOR_T &fg, int16_t adv) {
    // A transparent text colour paints nothing, and that counts as success.
    if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &fg)) return WGLR_OK;
    const int32_t top = c->t_text_rect.i4_top + c->i4_text_dy;
    if (c->b_masked) {
        if (c->w2_fill != 0 && c->ui2_fill_w != 0) {
            const int32_t cells = c->ui2_max_len > c->ui2_show_len ? c->ui2_max_len - c->ui2_show_len : 0;
            for (int32_t i = 0; i < cells; ++i) {
                const int32_t fx = c->t_fill_rect.i4_left + i * c->ui2_fill_w;
                // A cell that would reach past the clipped rectangle ends the row: with cells of
                // 10 and 35 units of room, three are drawn. No partial cell is painted.
                if (fx + c->ui2_fill_w > c->t_fill_rect.i4_right) break;
                if (int32_t r =
                        draw(gc, fx, c->t_fill_rect.i4_top + c->i4_text_dy, &c->w2_fill, 1, f, fg, c->t_cvsst, adv);
                    r != WGLR_OK)
                    return r;
            }
        }
        // This test comes after the fill cells, because an empty text has an empty text rectangle
        // and its cells must still be painted.
        if (rect_empty(c->t_text_rect)) return WGLR_OK;
        // Mask characters are drawn one by one in steps of the measured width. cursor_offset and
        // the fitting count with the same step, so a change here has to be made there as well.
        for (uint16_t i = 0; i < c->ui2_show_len; ++i) {
            if (int32_t r =
                    draw(gc, c->t_text_rect.i4_left + i * c->ui2_mask_w, top, &c->w2_mask, 1, f, fg, c->t_cvsst, adv);
                r != WGLR_OK)
                return r;
        }
        return WGLR_OK;
    }
    if (rect_empty(c->t_text_rect) || c->ui2_show_len == 0) return WGLR_OK;
    return draw(gc, c->t_text_rect.i4_left, top, c->aw2_text + c->ui2_first, c->ui2_show_len, f, fg, c->t_cvsst, adv);
}

int32_t paint_cursor(EbCnt *c, HANDLE_T gc, HANDLE_T f, const GL_COLOR_T &cc, int16_t adv) {
    const int32_t top = c->t_text_rect.i4_top + c->i4_text_dy;
    const uint32_t cur = c->ui2_cursor;
    const bool b_inside = cur < c->ui2_text_len;
    if (boxes_on(c) && c->t_box.h_cursor_box != NULL_HANDLE) {
        uint32_t bw = 0, bh = 0;
        if (x_wgl_img_tpl_get_size(c->t_box.h_cursor_box, &bw, &bh) != WGLR_OK) return WGLR_DRAW_FAILED;
        int16_t fh = 0;
        (void)x_fe_get_height(f, &fh);  // measured by the layout already
        const BoxRow b = box_row(c, bw, bh);
        const int64_t a = adv < 0 ? -adv : adv;
        // The cursor is counted from the first visible character in steps of the advance. With
        // nothing shown the cursor box sits at the start of the text area.
        const int64_t off = c->ui2_show_len == 0 ? 0 : a * (static_cast<int64_t>(cur) - c->ui2_first);
        // The box is centred over its character: with an advance of 20, a box of 30 and the cursor
        // 2 places into the window, it starts at 40 - 5 = 35 from the left of the text. The height
        // is centred in the same way.
        const int64_t bx = c->t_text_rect.i4_left + off - ((b.bw - a) >> 1);
        const int64_t by = static_cast<int64_t>(top) - ((b.bh - (fh < 0 ? -fh : fh)) >> 1);
        const GL_RECT_T r = sat_rect(bx, by, bx + b.bw, by + b.bh);
        if (wgl_img_tpl_paint(c->t_box.h_cursor_box, &r, &r, gc, &c->t_cvsst, 1) != WGLR_OK) return WGLR_DRAW_FAILED;
    }
    if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &cc)) return WGLR_OK;
    // Past the end of the text there is no character to recolour, so the cursor character is drawn
    // directly after the visible text, in the room the layout left for it.
    if (!b_inside) {
        return draw(gc, c->t_text_rect.i4_left + c->ui2_show_width, top, &c->w2_cursor_char, 1, f, cc, c->t_cvsst,
                    adv) == WGLR_OK
                   ? WGLR_OK
                   : WGLR_DRAW_FAILED;
    }
    if (cur < c->ui2_first || cur >= static_cast<uint32_t>(c->ui2_first) + c->ui2_show_len) return WGLR_OK;
    if (c->b_masked) {
        return draw(gc, c->t_text_rect.i4_left + c->ui2_cursor_x, top, &c->w2_mask, 1, f, cc, c->t_cvsst, adv);
    }
    // The whole visible string is passed and one index picked out of it, so the character lands
    // exactly where paint_text has drawn it and is painted over in the cursor colour.
    const uint16_t idx = static_cast<uint16_t>(cur - c->ui2_first);
    return x_gl_draw_subset_ustring(gc, c->t_text_rect.i4_left, top, c->aw2_text + c->ui2_first, c->ui2_show_len,
                                    nullptr, 0, f, &cc, adv != 0 ? 1 : 0, static_cast<uint16_t>(adv), 0, 1,
                                    &idx) == GLR_OK
               ? WGLR_OK
               : WGLR_DRAW_FAILED;
}

int32_t set_color(EbCnt *c, uint32_t target, const WGL_COLOR_INFO_T *pt) {
    if (target == WGL_CLR_BK) return c->t_bk.set_color(c->t_cvsst, pt);
    if (target == WGL_CLR_EB_TEXT) {
        // A null record goes back to the system colours. They are fetched at the next use, and
        // text_colors then derives the cursor colours too.
        if (pt == nullptr) {
            c->b_text_pending = true;
            return WGLR_OK;
        }
        set_colors(c->t_cvsst, *pt, c->at_text_clr, 3);
        c->b_text_pending = false;
        if (!c->b_cursor_app) derive_cursor(c);
        return WGLR_OK;
    }
    if (target == WGL_CLR_EB_CURSOR) {
        if (pt == nullptr) {
            c->b_cursor_app = false;
            // If the text colours are still pending, deriving is left to text_colors, since the
            // stored ones are out of date.
            if (!c->b_text_pending) derive_cursor(c);
            return WGLR_OK;
        }
        set_colors(c->t_cvsst, *pt, c->at_cursor_clr, 3);
        c->b_cursor_app = true;
        return WGLR_OK;
    }
    return WGLR_INV_TARGET;
}

// The cursor colours are read like the others: kind 1 and three entries
// (derived from the text colours when the application set none).
int32_t get_color(EbCnt *c, uint32_t target, WGL_COLOR_INFO_T *pt) {
    if (target != WGL_CLR_BK && target != WGL_CLR_EB_TEXT && target != WGL_CLR_EB_CURSOR) return WGLR_INV_TARGET;
    if (pt == nullptr) return WGLR_INV_ARG;
    if (target == WGL_CLR_BK) return c->t_bk.get_color(c->t_cvsst, pt);
    // Reading either set first completes pending text colours. That also fills the cursor colours,
    // unless a command has set them.
    if (int32_t r = text_colors(c); r != WGLR_OK) return r;
    pt->ui4_kind = WGL_COLOR_SET_STANDARD;
    std::memcpy(pt->at_color, target == WGL_CLR_EB_TEXT ? c->at_text_clr : c->at_cursor_clr, 3 * sizeof(GL_COLOR_T));
    return WGLR_OK;
}

int32_t font_cmd(EbCnt *c, uint32_t ui4_cmd, void *pv) {
    switch (ui4_cmd) {
    case WGL_CMD_COMMON_SET_FONT:
        if (pv == nullptr) {
            // No layout is requested here. The next paint or read goes through sys_font, and
            // set_fonts makes the request once the new fonts exist.
            drop_fonts(c);
            c->b_font_pending = true;
            return WGLR_OK;
        }
        return set_fonts(c, *static_cast<const WGL_FONT_INFO_T *>(pv), *static_cast<const WGL_FONT_INFO_T *>(pv));
    case WGL_CMD_COMMON_GET_FONT:
        if (pv == nullptr) return WGLR_INV_ARG;
        if (int32_t r = sys_font(c); r != WGLR_OK) return r;
        *static_cast<WGL_FONT_INFO_T *>(pv) = c->t_font_info;
        return WGLR_OK;
    case WGL_CMD_COMMON_SET_FONT_EX: {
        const auto *ex = static_cast<const WGL_FONT_INFO_EX_T *>(pv);
        // Type 0, with one font for the focused and one for the unfocused state, is the form that
        // is accepted; the read command below answers with the same type.
        if (ex == nullptr || ex->e_type != 0) return WGLR_INV_ARG;
        return set_fonts(c, ex->t_focused, ex->t_unfocused);
    }
    case WGL_CMD_COMMON_GET_FONT_EX: {
        auto *ex = static_cast<WGL_FONT_INFO_EX_T *>(pv);
        if (ex == nullptr) return WGLR_INV_ARG;
        if (int32_t r = sys_font(c); r != WGLR_OK) return r;
        ex->e_type = 0;
        ex->t_focused = c->t_font_info_focus;
        ex->t_unfocused = c->t_font_info;
        return WGLR_OK;
    }
    default: return WGLR_INV_CMD;
    }
}

int32_t text_cmd(EbCnt *c, uint32_t ui4_cmd, void *pv1, void *pv2) {
    const uint32_t p = word(pv1), q = word(pv2);
    // For these commands the first parameter is a position, and it is checked here once against
    // the capacity. Setting and getting the text are left out because their first parameter is a
    // pointer.
    if (ui4_cmd != WGL_CNT_EB_SET_TEXT && ui4_cmd != WGL_CNT_EB_GET_TEXT && (p & 0xFFFFu) >= c->ui2_capacity)
        return WGLR_INV_ARG;
    const uint16_t pos = static_cast<uint16_t>(p);
    switch (ui4_cmd) {
    case WGL_CNT_EB_SET_TEXT: {
        // The old text, window and cursor are cleared before the new text is copied in, so nothing
        // of a longer text remains behind a shorter one. The widget sends its own cursor
        // afterwards.
        std::memset(c->aw2_text, 0, c->ui2_capacity * sizeof(UTF16_T));
        c->ui2_text_len = c->ui2_first = c->ui2_show_len = c->ui2_cursor = 0;
        const auto *t = static_cast<const UTF16_T *>(pv1);
        uint32_t n = 0;
        // Counting stops at the caller's count, at the capacity or at a zero unit, whichever comes
        // first.
        if (t != nullptr)
            while (n < (q & 0xFFFFu) && n < c->ui2_capacity && t[n] != 0) ++n;
        if (n != 0) std::memcpy(c->aw2_text, t, n * sizeof(UTF16_T));
        c->ui2_text_len = static_cast<uint16_t>(n);
        dirty(c, 0x0A);
        return WGLR_OK;
    }
    case WGL_CNT_EB_GET_TEXT:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        if ((q & 0xFFFFu) < c->ui2_text_len) return WGLR_BUF_TOO_SMALL;
        std::memcpy(pv1, c->aw2_text, c->ui2_text_len * sizeof(UTF16_T));
        return WGLR_OK;
    case WGL_CNT_EB_SET_FIRST:
        if (pos != c->ui2_first) {
            c->ui2_first = pos;
            dirty(c, 0x0A);
        }
        return WGLR_OK;
    case WGL_CNT_EB_SET_CURSOR: {
        const bool b_show = (q & 0xFFu) != 0, b_was = (c->ui1_layout & kCursorHidden) == 0;
        // Sending the same cursor again costs no layout; a change of position or of visibility
        // does.
        const bool b_changed = pos != c->ui2_cursor || b_show != b_was;
        c->ui2_cursor = pos;
        if (b_show) {
            c->ui1_layout = static_cast<uint8_t>(c->ui1_layout & ~kCursorHidden);
        } else {
            // Hiding the cursor also takes back a check that was requested earlier and is still
            // open.
            c->ui1_layout = static_cast<uint8_t>((c->ui1_layout | kCursorHidden) & ~kCheckCursor);
        }
        if (b_changed) dirty(c, b_show ? 0x06 : 0x04);
        return WGLR_OK;
    }
    case WGL_CNT_EB_SET_CHAR:
        // A position at or past the length has no character to replace.
        if (pos >= c->ui2_text_len) return WGLR_INV_ARG;
        c->aw2_text[pos] = static_cast<UTF16_T>(q);
        // A character outside the window changes nothing visible. One behind the cursor does not
        // shift the cursor's place, so its request leaves out the cursor check.
        if (pos >= c->ui2_first && pos < c->ui2_first + c->ui2_show_len) dirty(c, pos > c->ui2_cursor ? 0x08 : 0x0A);
        return WGLR_OK;
    case WGL_CNT_EB_DELETE: {
        // Deleting nothing, or from behind the end, is a success without effect. A count that is
        // too large is cut to what is there.
        if (q == 0 || pos >= c->ui2_text_len) return WGLR_OK;
        const uint16_t n =
            static_cast<uint16_t>(q < static_cast<uint32_t>(c->ui2_text_len - pos) ? q : c->ui2_text_len - pos);
        // Deleting 2 characters at position 1 of "12345" moves "45" down and gives "145"; the two
        // units left over at the end are set to 0.
        std::memmove(c->aw2_text + pos, c->aw2_text + pos + n, (c->ui2_text_len - pos - n) * sizeof(UTF16_T));
        std::memset(c->aw2_text + c->ui2_text_len - n, 0, n * sizeof(UTF16_T));
        const uint16_t old_first = c->ui2_first, old_count = c->ui2_show_len;
        c->ui2_text_len = static_cast<uint16_t>(c->ui2_text_len - n);
        uint16_t cnt = c->ui2_show_len < c->ui2_text_len ? c->ui2_show_len : c->ui2_text_len;
        // A window that now starts behind the text is moved back to show its last characters. With
        // 10 characters, first 8 and 2 shown, deleting the last 3 gives length 7 and first 5. The
        // next line trims a window that merely reaches past the end.
        if (c->ui2_first >= c->ui2_text_len) c->ui2_first = static_cast<uint16_t>(c->ui2_text_len - cnt);
        if (cnt > c->ui2_text_len - c->ui2_first) cnt = static_cast<uint16_t>(c->ui2_text_len - c->ui2_first);
        c->ui2_show_len = cnt;
        // A deletion before or inside the window shifts what is visible. One wholly behind it
        // needs no new layout.
        const bool b_touch = pos < old_first + old_count;
        if (old_first != c->ui2_first || old_count != cnt || b_touch) dirty(c, 0x0A);
        return WGLR_OK;
    }
    case WGL_CNT_EB_INSERT:
        if (c->ui2_text_len >= c->ui2_capacity) return WGLR_BUF_TOO_SMALL;
        if (pos > c->ui2_text_len) return WGLR_INV_ARG;
        std::memmove(c->aw2_text + pos + 1, c->aw2_text + pos, (c->ui2_text_len - pos) * sizeof(UTF16_T));
        c->aw2_text[pos] = static_cast<UTF16_T>(q);
        ++c->ui2_text_len;
        // The window is taken as one longer before the test below, so that typing directly behind
        // it counts as inside: with first 0 and 3 shown, position 3 is below 4 and a layout is
        // requested. The refit then finds the true count.
        ++c->ui2_show_len;
        if (pos >= c->ui2_first && pos < c->ui2_first + c->ui2_show_len) dirty(c, 0x0A);
        return WGLR_OK;
    default: return WGLR_INV_CMD;
    }
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_eb_cnt_inst_create(void **ppv_inst, void *pv_create) {
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ppv_inst == nullptr || ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    const auto style = static_cast<uint32_t>(ci->ui4_style);
    // These must be the same sizes and the same precedence as in the widget's capacity_of.
    const uint16_t cap = (style & WGL_STL_EB_MAX_256) != 0 ? 256 : (style & WGL_STL_EB_MAX_64) != 0 ? 64 : 16;
    // The array in the record already has one unit, so there is room for one more than the
    // capacity. The zeroed memory also provides the starting values that are not set below, such
    // as null fonts, no inset and no fill character.
    auto *c = static_cast<EbCnt *>(x_mem_calloc(1, sizeof(EbCnt) + cap * sizeof(UTF16_T)));
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    c->t_bk.init(style, kBkClr, kBkImg);
    c->t_cnt_rect = ci->t_cnt_rect;
    // The defaults are an asterisk for the mask and an underscore for the cursor.
    c->w2_mask = 0x002A;
    c->w2_cursor_char = 0x005F;
    c->ui2_capacity = c->ui2_max_len = cap;
    c->b_text_pending = c->b_font_pending = true;
    c->b_measure_cursor = c->b_measure_mask = c->b_measure_fill = true;
    c->b_masked = (style & WGL_STL_EB_MASKED) != 0;
    c->b_boxes = (style & WGL_STL_EB_BOXES) != 0;
    c->ui1_align = WGL_ALIGN_LEFT_TOP;
    // The cursor stays hidden until the widget sends it with the show flag set.
    c->ui1_layout = kCursorHidden;
    c->b_dirty = 1;
    wgl_cvsst_copy(&c->t_cvsst, ci->pt_cvsst);
    *ppv_inst = c;
    return WGLR_OK;
}

TVMW_API int32_t wgl_eb_cnt_inst_destroy(void *pv_inst) {
    auto *c = static_cast<EbCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    // The fonts belong to the content and are released before the record that holds their handles.
    drop_fonts(c);
    x_mem_free(c);
    return WGLR_OK;
}

// Colours, fonts and text go to their own functions; the rest is handled here. A setter stores the
// value and requests the layout it needs, and nothing is drawn before the next paint.
TVMW_API int32_t wgl_eb_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    auto *c = static_cast<EbCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    const uint32_t v = word(pv_param1);
    switch (ui4_cmd) {
    case WGL_CMD_COMMON_SET_COLOR: return set_color(c, v & 0xFFu, static_cast<const WGL_COLOR_INFO_T *>(pv_param2));
    case WGL_CMD_COMMON_GET_COLOR: return get_color(c, v & 0xFFu, static_cast<WGL_COLOR_INFO_T *>(pv_param2));
    case WGL_CMD_COMMON_SET_IMAGE:
        if ((v & 0xFFu) != WGL_CLR_BK) return WGLR_INV_TARGET;
        return c->t_bk.set_image(static_cast<const WGL_IMG_INFO_T *>(pv_param2));
    case WGL_CMD_COMMON_GET_IMAGE:
        if ((v & 0xFFu) != WGL_CLR_BK) return WGLR_INV_TARGET;
        return c->t_bk.get_image(c->t_cvsst, static_cast<WGL_IMG_INFO_T *>(pv_param2));
    case WGL_CMD_COMMON_SET_FONT:
    case WGL_CMD_COMMON_GET_FONT:
    case WGL_CMD_COMMON_SET_FONT_EX:
    case WGL_CMD_COMMON_GET_FONT_EX: return font_cmd(c, ui4_cmd, pv_param1);
    case WGL_CNT_EB_SET_ALIGN:
        if (!wgl_is_legal_alignment(v & 0xFFu)) return WGLR_INV_ARG;
        c->ui1_align = static_cast<uint8_t>(v);
        dirty(c, kRealign);
        return WGLR_OK;
    case WGL_CNT_EB_GET_ALIGN:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(pv_param1) = c->ui1_align;
        return WGLR_OK;
    case WGL_CNT_EB_SET_INSET:
        if (pv_param1 == nullptr || !wgl_is_legal_inset(&c->t_cnt_rect, static_cast<const WGL_INSET_T *>(pv_param1)))
            return WGLR_INV_ARG;
        c->t_inset = *static_cast<const WGL_INSET_T *>(pv_param1);
        // A new inset or content rectangle changes the room and not the text, so the plain refit
        // with the cursor check is enough.
        dirty(c, 0x06);
        return WGLR_OK;
    case WGL_CNT_EB_GET_INSET:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_INSET_T *>(pv_param1) = c->t_inset;
        return WGLR_OK;
    case WGL_CNT_EB_SET_MASK_CHAR:
        c->w2_mask = static_cast<UTF16_T>(v);
        c->b_measure_mask = true;
        dirty(c, 0x0A);
        return WGLR_OK;
    case WGL_CNT_EB_GET_MASK_CHAR:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<UTF16_T *>(pv_param1) = c->w2_mask;
        return WGLR_OK;
    // This switch affects the drawing of the cursor and not the layout, so no request is made. The
    // cursor is painted when this is on and the widget has not hidden it.
    case WGL_CNT_EB_SET_CURSOR_ON: c->b_cursor_on = (v & 0xFFu) != 0; return WGLR_OK;
    case WGL_CNT_EB_SET_CURSOR_CHAR:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        c->w2_cursor_char = *static_cast<const UTF16_T *>(pv_param1);
        c->b_measure_cursor = true;
        dirty(c, 0x0A);  // the room left for it at the end of the text changes
        return WGLR_OK;
    case WGL_CNT_EB_GET_CURSOR_CHAR:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<UTF16_T *>(pv_param1) = c->w2_cursor_char;
        return WGLR_OK;
    case WGL_CNT_EB_SET_BOX_IMG: {
        if (!c->b_boxes) return WGLR_INV_CMD;
        const auto *b = static_cast<const WGL_EB_BOX_INFO_T *>(pv_param1);
        // A null record clears the images and the count, and the field goes back to the plain
        // layout.
        if (b == nullptr) {
            std::memset(&c->t_box, 0, sizeof c->t_box);
        } else {
            HANDLE_TYPE_T t1 = 0, t2 = 0;
            // Both handles must be image templates. The check comes before the copy, so a refused
            // record leaves the old one in use.
            if (x_handle_get_type(b->h_box, &t1) != HR_OK || t1 != HT_WGL_IMG_TPL ||
                x_handle_get_type(b->h_cursor_box, &t2) != HR_OK || t2 != HT_WGL_IMG_TPL)
                return WGLR_INV_ARG;
            c->t_box = *b;
        }
        dirty(c, 0x0A);
        return WGLR_OK;
    }
    case WGL_CNT_EB_GET_BOX_IMG:
        if (!c->b_boxes) return WGLR_INV_CMD;
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_EB_BOX_INFO_T *>(pv_param1) = c->t_box;
        return WGLR_OK;
    case WGL_CNT_EB_SET_FILL_CHAR:
        c->w2_fill = static_cast<UTF16_T>(v);
        c->b_measure_fill = true;
        dirty(c, 0x0A);
        return WGLR_OK;
    case WGL_CNT_EB_GET_FILL_CHAR:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<UTF16_T *>(pv_param1) = c->w2_fill;
        return WGLR_OK;
    case WGL_CNT_EB_SET_CNT_RECT:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        c->t_cnt_rect = *static_cast<const GL_RECT_T *>(pv_param1);
        dirty(c, 0x06);
        return WGLR_OK;
    case WGL_CNT_EB_GET_CNT_RECT:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<GL_RECT_T *>(pv_param1) = c->t_cnt_rect;
        return WGLR_OK;
    case WGL_CNT_EB_SET_TEXT:
    case WGL_CNT_EB_GET_TEXT:
    case WGL_CNT_EB_SET_FIRST:
    case WGL_CNT_EB_SET_CURSOR:
    case WGL_CNT_EB_SET_CHAR:
    case WGL_CNT_EB_DELETE:
    case WGL_CNT_EB_INSERT: return text_cmd(c, ui4_cmd, pv_param1, pv_param2);
    case WGL_CNT_EB_UPDATE_CVSST:
        return wgl_update_cvvst(static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv_param1), &c->t_cvsst);
    // Both refits are requested, and the next paint fits the window anew with the cursor inside
    // it.
    case WGL_CNT_EB_INVALIDATE: dirty(c, 0x0C); return WGLR_OK;
    case WGL_CNT_EB_SET_MAX_LEN:
        if ((v & 0xFFFFu) > c->ui2_capacity) return WGLR_INV_ARG;
        c->ui2_max_len = static_cast<uint16_t>(v);
        dirty(c, 0x0A);
        return WGLR_OK;
    default: return WGLR_INV_CMD;
    }
}

// The order of steps matters. The background goes first, then pending colours and fonts are
// completed. The boxes come before the layout, which reads their row, and the measuring comes
// before it too, since it may request a refit. Text is drawn over the boxes, and the cursor over
// the text.
TVMW_API int32_t wgl_eb_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                  uint16_t ui2_state) {
    auto *c = static_cast<EbCnt *>(pv_inst);
    if (c == nullptr || h_graphics == NULL_HANDLE) return WGLR_INV_ARG;
    // The update rectangle limits the background and the boxes; text and cursor are drawn whole.
    const GL_RECT_T *upd = ui4_update != 0 ? pt_update : nullptr;
    if (int32_t r = c->t_bk.paint(h_graphics, c->t_cvsst, c->t_cnt_rect, upd, ui2_state); r != WGLR_OK) return r;
    if (int32_t r = text_colors(c); r != WGLR_OK) return r;
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    const uint32_t i = pick3(ui2_state, WGL_PAINT_STATE_FOCUSED);
    if (boxes_on(c)) {
        if (int32_t r = paint_boxes(c, h_graphics, upd); r != WGLR_OK) return r;
    }
    const HANDLE_T f = font_of(c, ui2_state);
    if (f == NULL_HANDLE) return WGLR_FONT_FAILED;
    if (int32_t r = measure(c, f); r != WGLR_OK) return r;
    // While nothing has changed, the stored rectangles and window are used again and a repaint
    // costs no fitting.
    if (c->b_dirty != 0) {
        if (int32_t r = layout(c, f); r != WGLR_OK) return r;
    }
    // The advance must belong to the same state as the font chosen above, because the two fonts
    // can have different ones.
    const int16_t adv = (ui2_state & WGL_PAINT_STATE_FOCUSED) != 0 ? c->t_font_info_focus.i2_fixed_advance
                                                                   : c->t_font_info.i2_fixed_advance;
    if (int32_t r = paint_text(c, h_graphics, f, c->at_text_clr[i], adv); r != WGLR_OK) return r;
    if ((c->ui1_layout & kCursorHidden) == 0 && c->b_cursor_on)
        return paint_cursor(c, h_graphics, f, c->at_cursor_clr[i], adv);
    return WGLR_OK;
}

}  // extern "C"
