// The caption content's row painter: the visible rows of the caption
// document drawn either onto the window's pool surface (content command 11,
// wgl_cc_cnt_render.cc) or straight onto the widget graphics (the paint slot,
// when the window has no surface).
// Rows, sections and characters are walked as the document laid them out;
// each text section part is drawn in runs of equal attributes, gaps are
// filled with the canvas's transparent colour, and a row repaints only when
// its flag of the phase is set (or the view moved).
#include <algorithm>
#include <cstring>

#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl_font.h"

namespace {

using Cnt = WGL_CC_CNT_DEF_T;
using Row = WGL_HTMGR_ROW_T;
using Sec = WGL_HTMGR_SEC_T;

constexpr int32_t kFallbackSpace = 24;
constexpr int32_t kFallbackAdvance = 33;
constexpr UTF16_T kNullSpace = 0xEA06;
constexpr UTF16_T kSpace = 0x20;
constexpr uint16_t kSkipCount = 4;  // w2s_skip_chars without its terminating 0
constexpr uint32_t kWorkMax = WGL_CC_CNT_WORK_LEN;
constexpr uint32_t kDrawMax = WGL_CC_CNT_WORK_LEN - 2;  // room for the trailing unit and the 0

bool is_gap(UTF16_T u) { return u == 0xEA07 || u == 0xEA05 || u == 0x0A || u == 0x09 || (u >= 0xED00 && u <= 0xED0F); }
// U+EA04 is a gap too where a neighbour is examined and where runs are drawn.
bool is_gap_wide(UTF16_T u) { return is_gap(u) || u == 0xEA04; }
bool is_attr(UTF16_T u) {
    return (u >= 0xEA0C && u <= 0xEA21) || (u >= 0xEA24 && u <= 0xEA34) || u == 0xEA36 ||
           (u >= 0xEA48 && u <= 0xEA57) || (u >= 0xED00 && u <= 0xED0F);
}
// Units that give the attributes back to the section's own.
bool is_reset(UTF16_T u) { return u == 0xEA07 || u == 0xEA05 || u == kNullSpace || u == 0x0A || u == 0x09; }
bool is_opaque_lead(UTF16_T u) { return u == WGL_CC_OPAQUE_SPACE || (u >= 0xEA48 && u <= 0xEA57); }
// A character the string renderer draws as a glyph of its own.
bool is_printing(UTF16_T u) { return u > 0x20 && !(u >= 0xE900 && u <= 0xEFFF) && u != WGL_CC_NO_CHAR; }

bool rect_empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }
GL_RECT_T cut(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::max(a.i4_left, b.i4_left), std::max(a.i4_top, b.i4_top), std::min(a.i4_right, b.i4_right),
                     std::min(a.i4_bottom, b.i4_bottom)};
}

uint16_t sec_len(const Sec *s) {
    const WGL_TBM_TEXT_RANGE_T &r = s->t_range;
    if (r.ui2_start == WGL_TBM_NULL_IDX || r.ui2_end == WGL_TBM_NULL_IDX || r.ui2_end < r.ui2_start) return 0;
    return static_cast<uint16_t>(r.ui2_end - r.ui2_start + 1);
}

// The unit at a buffer index, or 0 outside the text.
UTF16_T unit_at(const WGL_HTMGR_T *d, int64_t i) { return i >= 0 && i < d->t_tbm.ui2_len ? d->t_tbm.pw2s_buf[i] : 0; }

HANDLE_T sec_font(const Sec *s) { return s != nullptr ? tvmw::wgl::htmgr::eff_font_of(s) : NULL_HANDLE; }
HANDLE_T row_font(const Row *r) {
    return r->b_img_tallest == 0 ? tvmw::wgl::htmgr::ptr_font(r->pv_tallest) : NULL_HANDLE;
}

int32_t space_of(const Cnt &c, HANDLE_T h, int32_t fallback) {
    int32_t w = 0;
    return wgl_frlm_get_space_width(c.pt_frlm, h, &w) == 0 ? w : fallback;
}

// The row's space width: that of its first section's font when that is
// text, a paragraph mark or a tab.
int32_t row_space(const Cnt &c, const Row *r) {
    const Sec *s = r->pt_first_sec;
    if (s == nullptr || s->e_type == WGL_HTMGR_SEC_TYPE_EMPTY_TEXT || s->e_type == WGL_HTMGR_SEC_TYPE_IMAGE)
        return kFallbackSpace;
    return space_of(c, sec_font(s), kFallbackSpace);
}

uint8_t text_opacity(const Cnt &c, const Sec *s) {
    return (c.t_ovrd.ui2_flag & 0x20) != 0 ? c.t_ovrd.ui1_text_opacity : s->u.t_text.t_attr.ui1_clr_flag1;
}
uint8_t bk_opacity(const Cnt &c, const Sec *s) {
    return (c.t_ovrd.ui2_flag & 0x40) != 0 ? c.t_ovrd.ui1_bk_opacity : s->u.t_text.t_attr.ui1_clr_flag2;
}
bool is_text(const Sec *s) { return s->e_type == WGL_HTMGR_SEC_TYPE_TEXT; }

GL_COLOR_T to_canvas(const Cnt &c, const GL_COLOR_T &in, uint8_t b_fg) {
    GL_COLOR_T out = in;
    (void)wgl_cc_util_convert_argb_clr_to_canvas_clr(c.pt_cvsst, b_fg, &in, nullptr, &out);
    return out;
}

// The position of a character: its section and its offset there.
struct Pos {
    const Sec *s = nullptr;
    uint16_t off = 0;
    uint32_t abs() const { return static_cast<uint32_t>(s->t_range.ui2_start) + off; }
};

// The running attributes of a text run.
struct Attrs {
    uint32_t style = 0;
    uint8_t flash = 0;
    GL_COLOR_T text{}, bk{}, edge{};
};

class Painter {
public:
    Painter(Cnt &c, HANDLE_T g, uint8_t phase) : c_(c), d_(*c.pt_doc), g_(g), phase_(phase) {}

    int32_t draw(int32_t x, int32_t y, int32_t w, int32_t h, const GL_RECT_T &clip, uint16_t state, bool redraw_all,
                 bool incremental, uint8_t *pb_flash);

private:
    struct RowCtx {
        const Row *r;
        int32_t top;   // surface y of the row's top
        int32_t H;     // painted height
        int32_t trim;  // top trim
        int32_t sp;
        GL_RECT_T rc;  // row clip, surface coordinates
        int32_t ox;    // surface x of translated x 0
        int32_t oy;
        uint32_t first_vis, last_vis;  // buffer indexes; WGL_CC_NO_CHAR when none
        bool have_vis;
        Attrs carried;
        bool carried_set;
        bool after_gap;  // the last part walked ended in a unit that resets
        bool flash;
    };

    void fill(const GL_RECT_T &r, const GL_COLOR_T &clr) {
        (void)x_gl_set_color(g_, &clr);
        (void)x_gl_fill_rect(g_, &r);
    }
    void set_clip(const GL_RECT_T &r) { (void)x_gl_set_clip(g_, &r); }
    void translate(int32_t x, int32_t y) { (void)x_gl_translate(g_, x, y); }
    // The caller's clip and translation back (the widget's paint goes on
    // drawing with them).
    void restore() {
        (void)x_gl_set_clip(g_, b_clip0_ ? &clip0_ : nullptr);
        (void)x_gl_translate(g_, tx0_, ty0_);
    }

    void colors(const Attrs &a, uint8_t bk_flash, GL_COLOR_T *text, GL_COLOR_T *bk, GL_COLOR_T *edge, uint32_t *mode);
    void visible_range(RowCtx &rc);
    void paint_row(RowCtx &rc, const Pos *mark);
    bool draw_part(RowCtx &rc, const Sec *s, uint16_t from, uint16_t to, int32_t *px);
    bool draw_units(RowCtx &rc, const Sec *s, uint16_t from, uint16_t to, int32_t *px);
    // EIA-608: the carried attributes at the start of a section's part. The
    // row's first part, and a part after a gap (where new attributes
    // start, as attribute continuation has it), start from the section's
    // own; any other carries on from the part before.
    void start_part(RowCtx &rc, const Attrs &own) {
        if (rc.carried_set && !rc.after_gap) return;
        rc.carried = own;
        rc.carried_set = true;
        rc.after_gap = false;
    }
    bool step(UTF16_T u, const Attrs &own, Attrs &at, bool *flash) const;
    void carry(RowCtx &rc, const Sec *s, uint32_t from, uint32_t to);
    // Where a text section's part that starts at x ends.
    int32_t part_end(const Row *r, const Sec *s, int32_t x) const {
        if (s == r->pt_first_sec) return x + r->ui2_first_width;
        if (s == r->pt_last_sec) return width_;
        return x + s->u.t_text.ui2_width;
    }
    void draw_run(RowCtx &rc, const Sec *s, HANDLE_T font, uint32_t base, uint32_t i0, uint32_t i1, int32_t *px,
                  int32_t cell, bool fixed, int32_t voff, const Attrs &a, uint8_t bk_flash, int32_t kern);
    int32_t voffset(const RowCtx &rc, HANDLE_T font);
    Attrs own_attrs(const Sec *s, uint32_t style) const {
        Attrs a;
        a.style = style;
        a.flash = text_opacity(c_, s) == 1 ? 1 : 0;
        a.text = s->u.t_text.t_attr.t_clr_text;
        a.bk = s->u.t_text.t_attr.t_clr_bk;
        a.edge = s->u.t_text.t_attr.t_clr_edge;
        return a;
    }
    bool is_708() const { return (c_.ui4_options & WGL_CC_CNT_OPT_708) != 0; }

    Cnt &c_;
    WGL_HTMGR_T &d_;
    HANDLE_T g_;
    uint8_t phase_;
    int32_t tx0_ = 0, ty0_ = 0;  // the translation and clip the caller left
    GL_RECT_T clip0_{};
    bool b_clip0_ = false;
    // The visible characters of one section part (gaps next to text made
    // opaque spaces), and the string handed to the renderer, whose first
    // unit is the lead unit in front of the run. On the painter's stack: a
    // record of "cccntdef" has no room for them on 64-bit builds.
    UTF16_T aw2_work_[WGL_CC_CNT_WORK_LEN];
    UTF16_T aw2_draw_[1 + WGL_CC_CNT_WORK_LEN];
    int32_t width_ = 0;
    GL_COLOR_T win_{};
};

void Painter::colors(const Attrs &a, uint8_t bk_flash, GL_COLOR_T *text, GL_COLOR_T *bk, GL_COLOR_T *edge,
                     uint32_t *mode) {
    const WGL_CC_CNT_ATTR_OVRD_T &o = c_.t_ovrd;
    GL_COLOR_T t = a.text;
    const bool text_ovrd = (o.ui2_flag & 0x4) != 0 || (o.ui4_mask & 0x4) != 0;
    const bool bk_ovrd = (o.ui2_flag & 0x8) != 0 || (o.ui4_mask & 0x10) != 0;
    if (!is_708() && !text_ovrd && !bk_ovrd && t.u1.r == a.bk.u1.r && t.u2.g == a.bk.u2.g && t.u3.b == a.bk.u3.b) {
        t.u1.r = static_cast<uint8_t>(~t.u1.r);
        t.u2.g = static_cast<uint8_t>(~t.u2.g);
        t.u3.b = static_cast<uint8_t>(~t.u3.b);
    }
    GL_COLOR_T b{};
    if (!(phase_ == 0 && bk_flash == 1))
        b = wgl_cc_cnt_merge_color(a.bk, o.t_clr_bk, (o.ui2_flag & 0x8) != 0, (o.ui4_mask & 0x10) != 0,
                                   (o.ui4_mask & 0x20) != 0);
    *bk = to_canvas(c_, b, 0);
    if (phase_ == 0 && a.flash == 1) {
        *text = *edge = *bk;
        *mode = 0;
        return;
    }
    t = wgl_cc_cnt_merge_color(t, o.t_clr_text, (o.ui2_flag & 0x4) != 0, (o.ui4_mask & 0x4) != 0,
                               (o.ui4_mask & 0x8) != 0);
    const GL_COLOR_T e = wgl_cc_cnt_merge_color(a.edge, o.t_clr_edge, (o.ui2_flag & 0x10) != 0,
                                                (o.ui4_mask & 0x40) != 0, (o.ui4_mask & 0x80) != 0);
    *text = to_canvas(c_, t, 1);
    *edge = to_canvas(c_, e, 1);
    *mode = t.a == 255 ? GL_STR_BLEND_AUTO : GL_STR_BLEND_KEYED;
}

// The first and the last character of the row's text that are not U+EA06.
void Painter::visible_range(RowCtx &rc) {
    rc.have_vis = false;
    rc.first_vis = rc.last_vis = WGL_CC_NO_CHAR;
    const Row *r = rc.r;
    for (const Sec *s = r->pt_first_sec; s != nullptr; s = s->pt_next) {
        if (is_text(s)) {
            const uint16_t n = sec_len(s);
            const uint16_t from = s == r->pt_first_sec ? r->ui2_start_off : 0;
            const uint16_t to = s == r->pt_last_sec ? std::min<uint16_t>(r->ui2_end_off, n - 1) : n - 1;
            for (uint32_t i = from; n > 0 && i <= to; ++i) {
                const uint32_t a = static_cast<uint32_t>(s->t_range.ui2_start) + i;
                if (unit_at(&d_, a) == kNullSpace) continue;
                if (!rc.have_vis) rc.first_vis = a;
                rc.last_vis = a;
                rc.have_vis = true;
            }
        }
        if (s == r->pt_last_sec) break;
    }
}

int32_t Painter::voffset(const RowCtx &rc, HANDLE_T font) {
    const HANDLE_T rf = row_font(rc.r);
    if (font == rf) return 0;
    int16_t rh = 0, rd = 0, ru = 0, sh = 0, sd = 0, su = 0;
    const bool ok = x_fe_get_height(rf, &rh) == 0 && x_fe_get_descender(rf, &rd) == 0 &&
                    x_fe_get_underline_position(rf, &ru) == 0 && x_fe_get_height(font, &sh) == 0 &&
                    x_fe_get_descender(font, &sd) == 0 && x_fe_get_underline_position(font, &su) == 0;
    const int32_t a = int32_t{rh} + rd - ru, b = int32_t{sh} + sd - su;
    if (ok && b <= a) return a - b;
    if (x_fe_get_height(font, &sh) != 0) sh = 0;
    return rc.r->ui2_height + rc.trim - sh;
}

// Positions i0 .. i1 - 1 of the work buffer, whose first unit is buffer
// index base, drawn from *px on.
void Painter::draw_run(RowCtx &rc, const Sec *, HANDLE_T font, uint32_t base, uint32_t i0, uint32_t i1, int32_t *px,
                       int32_t cell, bool fixed, int32_t voff, const Attrs &a, uint8_t bk_flash, int32_t kern) {
    const UTF16_T *wb = aw2_work_;
    const int32_t spw = space_of(c_, font, kFallbackSpace);
    // Only the row's visible characters: leading null spaces move the pen.
    if (rc.have_vis && rc.first_vis >= base + i0 && rc.first_vis < base + i1) {
        const uint32_t k = rc.first_vis - base;
        *px += static_cast<int32_t>(k - i0) * spw;
        i0 = k;
    }
    if (rc.have_vis && rc.last_vis >= base + i0 && rc.last_vis < base + i1) i1 = rc.last_vis - base + 1;
    if (rc.have_vis && (base + i0 > rc.last_vis || base + i1 <= rc.first_vis)) return;
    GL_COLOR_T text{}, bk{}, edge{};
    uint32_t mode = 0;
    colors(a, bk_flash, &text, &bk, &edge, &mode);
    GL_COLOR_T transp{};
    wgl_cvsst_get_transparent_color(c_.pt_cvsst, &transp);
    uint32_t i = i0;
    while (i < i1) {
        if (is_gap_wide(wb[i])) {
            uint32_t n = 0;
            while (i < i1 && is_gap_wide(wb[i])) ++i, ++n;
            const int32_t gw = static_cast<int32_t>(n) * spw;
            if (rc.H > 0) fill(GL_RECT_T{*px, 0, *px + gw, rc.H}, transp);
            *px += gw;
            continue;
        }
        const uint32_t from = i;
        while (i < i1 && !is_gap_wide(wb[i]) && i - from < kDrawMax) ++i;
        const uint32_t n = i - from;
        UTF16_T *db = aw2_draw_ + 1;  // behind the lead unit
        bool lead_box = false;
        if (rc.have_vis && base + from == rc.first_vis && !is_opaque_lead(wb[from])) {
            lead_box = true;
            if (rc.H > 0) fill(GL_RECT_T{*px - spw, 0, *px, rc.H}, bk);
        }
        aw2_draw_[0] = lead_box ? WGL_CC_OPAQUE_SPACE : kSpace;
        std::memcpy(db, wb + from, n * sizeof(UTF16_T));
        const UTF16_T last = wb[from + n - 1];
        db[n] = rc.have_vis && base + from + n - 1 == rc.last_vis && is_printing(last) ? WGL_CC_OPAQUE_SPACE : kSpace;
        db[n + 1] = 0;
        int32_t rw = 0;
        if (wgl_msfs_get_chars_width(font, db, n, w2s_skip_chars, kSkipCount, static_cast<uint16_t>(cell), &rw) != 0)
            rw = static_cast<int32_t>(n) * cell;
        const GL_RECT_T run_clip =
            cut(GL_RECT_T{rc.ox + *px - (lead_box ? spw : 0), rc.rc.i4_top, rc.ox + *px + rw, rc.rc.i4_bottom}, rc.rc);
        if (!rect_empty(run_clip)) {
            set_clip(run_clip);
            (void)x_gl_draw_ustring_skip_underline(
                g_, *px - spw, voff, 0, aw2_draw_, static_cast<uint16_t>(n + 2), nullptr, 0, w2s_skip_chars, kSkipCount,
                font, &text, &bk, &edge, fixed ? 1 : 0, static_cast<uint16_t>(cell), static_cast<uint16_t>(cell),
                static_cast<uint16_t>(std::max(rc.H, 0)), -kern, mode);
            set_clip(rc.rc);
        }
        *px += rw;
        kern = 0;
    }
}

// One attribute code point or resetting unit applied to the running
// attributes; answers whether they changed.
bool Painter::step(UTF16_T u, const Attrs &own, Attrs &at, bool *flash) const {
    uint8_t changed = 0;
    if (is_attr(u)) {
        Attrs o = at;
        wgl_cc_util_process_attr_code(u, at.style, at.flash, &at.text, &at.bk, &changed, &o.style, &o.flash, &o.text,
                                      &o.bk);
        at = o;
        if (u == WGL_CC_ATTR_CODE_FLASH_ON && flash != nullptr) *flash = true;
    } else if (is_reset(u)) {
        const Attrs o{own.style, own.flash, own.text, own.bk, at.edge};
        changed = o.style != at.style || o.flash != at.flash || std::memcmp(&o.text, &at.text, sizeof o.text) != 0 ||
                          std::memcmp(&o.bk, &at.bk, sizeof o.bk) != 0
                      ? 1
                      : 0;
        at = o;
    }
    return changed != 0;
}

// Units from .. to - 1 of a text section walked without drawing (what lies
// before the typed-text mark): their codes and gaps set the carried
// attributes.
void Painter::carry(RowCtx &rc, const Sec *s, uint32_t from, uint32_t to) {
    uint32_t st = 0;
    (void)x_fe_get_style(sec_font(s), &st);
    const Attrs own = own_attrs(s, st);
    start_part(rc, own);
    for (uint32_t i = from; i < to; ++i)
        (void)step(unit_at(&d_, static_cast<int64_t>(s->t_range.ui2_start) + i), own, rc.carried, nullptr);
}

// One text section's part (offsets from .. to of the section) drawn from
// *px; *px is left where the part's width ends. Answers whether something
// of it flashes. Whether the part ends in a gap is kept for the next.
bool Painter::draw_part(RowCtx &rc, const Sec *s, uint16_t from, uint16_t to, int32_t *px) {
    const bool flash = draw_units(rc, s, from, to, px);
    rc.after_gap = is_reset(unit_at(&d_, static_cast<int64_t>(s->t_range.ui2_start) + to));
    return flash;
}

bool Painter::draw_units(RowCtx &rc, const Sec *s, uint16_t from, uint16_t to, int32_t *px) {
    const Row *r = rc.r;
    const HANDLE_T font = sec_font(s);
    const int32_t x_end = part_end(r, s, *px);
    uint32_t own_style = 0;
    if (x_fe_get_style(font, &own_style) != 0) {
        *px = x_end;
        return false;
    }
    const uint16_t fixed_w = wgl_msfs_get_ms_font_w(font);
    const bool fixed = fixed_w != 0;
    const int32_t cell = fixed ? fixed_w : space_of(c_, font, kFallbackSpace);
    const uint8_t t_op = text_opacity(c_, s), b_op = bk_opacity(c_, s);
    bool flash = t_op == 1 || b_op == 1;
    const uint32_t base = static_cast<uint32_t>(s->t_range.ui2_start);
    const UTF16_T *text = d_.t_tbm.pw2s_buf + base;
    uint32_t count = static_cast<uint32_t>(to) - from + 1;

    if ((d_.ui4_flags & WGL_HTMGR_FLAG_NO_WRAP) != 0 && *px + s->u.t_text.ui2_width > width_ - 2 * rc.sp) {
        const UTF16_T *next = nullptr;
        uint32_t fit = 0;
        int32_t fw = 0;
        if (wgl_msfs_get_max_char_in_box(font, text + from, count, FALSE, width_ - 2 * rc.sp - *px, nullptr,
                                         w2s_skip_chars, kSkipCount, static_cast<uint16_t>(cell), &next, &fit,
                                         &fw) == 0 &&
            fit < count) {
            count = fit;
            if (rc.have_vis && rc.last_vis >= base + from + count && count > 0) rc.last_vis = base + from + count - 1;
        }
    }
    if (count == 0) {
        *px = x_end;
        return flash;
    }
    // The characters inside the row clip.
    const int32_t clip_l = rc.rc.i4_left - rc.ox, clip_r = rc.rc.i4_right - rc.ox;
    uint32_t first = 0, last = count - 1;
    int32_t x = *px;
    int32_t kern = 0;
    if (fixed) {
        // A section that starts right of the clip's left edge draws from
        // its first character: the quotient is never negative.
        const int32_t f = clip_l > x ? (clip_l - x) / cell : 0;
        if (static_cast<uint32_t>(f) >= count) {
            *px = x_end;
            return flash;
        }
        first = static_cast<uint32_t>(f);
        const int32_t l = clip_r - x - 1 >= 0 ? (clip_r - x - 1) / cell : -1;
        if (l < static_cast<int32_t>(first)) {
            *px = x_end;
            return flash;
        }
        last = std::min<uint32_t>(static_cast<uint32_t>(l), count - 1);
        x += static_cast<int32_t>(first) * cell;
    } else {
        const bool kerning = wgl_msfs_has_kerning(font) != 0;
        bool found = false;
        int32_t cx = x;
        UTF16_T prev = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const UTF16_T u = text[from + i];
            int32_t k = 0, ky = 0, a = 0, ay = 0;
            if (kerning && prev != 0) {
                const int32_t q = x_fe_get_kerning(font, prev, u, &k, &ky);
                if (q != 0 && q != FER_NO_GLYPH) k = 0;
            }
            const int32_t q =
                wgl_msfs_get_glyph_advance(font, u, w2s_skip_chars, kSkipCount, static_cast<uint16_t>(cell), &a, &ay);
            if (q != 0 && q != FER_NO_GLYPH) a = kFallbackAdvance;
            const int32_t right = cx + k + a;
            if (!found && right > clip_l) {
                found = true;
                first = i;
                x = cx;
                kern = k;
            }
            if (found && right >= clip_r) {
                last = i;
                break;
            }
            cx = right;
            prev = u;
        }
        if (!found) {
            *px = x_end;
            return flash;
        }
    }
    last = std::min(last, first + kWorkMax - 1);
    const int32_t voff = voffset(rc, font);

    // The work buffer, gaps next to other characters made opaque spaces.
    const uint32_t a0 = base + from + first;
    const uint32_t n = last - first + 1;
    for (uint32_t i = 0; i < n; ++i) {
        const UTF16_T u = unit_at(&d_, a0 + i);
        UTF16_T out = u;
        if (is_gap(u)) {
            const int64_t ai = static_cast<int64_t>(a0) + i;
            const bool has_prev = ai > 0, has_next = ai + 1 < d_.t_tbm.ui2_len;
            const bool touches =
                (has_prev && !is_gap_wide(unit_at(&d_, ai - 1))) || (has_next && !is_gap_wide(unit_at(&d_, ai + 1)));
            if (touches) out = (u >= 0xED00 && u <= 0xED0F) ? static_cast<UTF16_T>(u - 0x2B8) : WGL_CC_OPAQUE_SPACE;
        }
        aw2_work_[i] = out;
    }

    const Attrs own = own_attrs(s, own_style);
    const uint32_t wbase = a0;  // buffer index of work position 0
    if (is_708()) {
        if (d_.ui4_justif == WGL_HTMGR_JUSTIF_RIGHT) {
            const Sec *lt = r->pt_last_sec;
            if (lt != nullptr && lt->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK) lt = lt->pt_prev;
            if (lt == s) {
                GL_COLOR_T t{}, b{}, e{};
                uint32_t m = 0;
                colors(own, b_op, &t, &b, &e, &m);
                fill(GL_RECT_T{x, 0, x + width_ - 2 * rc.sp, rc.H}, b);
            }
        }
        draw_run(rc, s, font, wbase, 0, n, &x, cell, fixed, voff, own, b_op, kern);
    } else {
        start_part(rc, own);
        Attrs cur = rc.carried;
        auto apply = [&](UTF16_T u, Attrs &at) { return step(u, own, at, &flash); };
        // Codes from the part's start up to and including the first drawn.
        for (uint32_t i = 0; i <= first; ++i) (void)apply(text[from + i], cur);
        uint32_t run_from = 0;
        for (uint32_t i = 1; i <= n; ++i) {
            Attrs next = cur;
            const bool change = i < n && apply(unit_at(&d_, wbase + i), next);
            if (i == n || change) {
                if (cur.style != own_style) (void)x_fe_set_style(font, &cur.style);
                const int32_t x0 = x;
                draw_run(rc, s, font, wbase, run_from, i, &x, cell, fixed, voff, cur, b_op, run_from == 0 ? kern : 0);
                if (fixed) x = x0 + static_cast<int32_t>(i - run_from) * cell;
                if (cur.style != own_style) (void)x_fe_set_style(font, &own_style);
                if (cur.flash == 1) flash = true;
                run_from = i;
                cur = next;
            }
        }
        // What lies after the drawn characters still sets the carried state.
        for (uint32_t i = first + n; i < count; ++i) (void)apply(text[from + i], cur);
        rc.carried = cur;
    }
    *px = x_end;
    return flash;
}

void Painter::paint_row(RowCtx &rc, const Pos *mark) {
    const Row *r = rc.r;
    visible_range(rc);
    if (mark == nullptr) {
        GL_RECT_T bg{-rc.sp, 0, width_ - rc.sp, rc.H};
        // A left-justified row that starts with a transparent space keeps
        // its first space column unfilled.
        const Sec *s0 = r->pt_first_sec;
        if (s0 != nullptr && is_text(s0)) {
            const UTF16_T u = unit_at(&d_, static_cast<int64_t>(s0->t_range.ui2_start) + r->ui2_start_off);
            if (d_.ui4_justif == WGL_HTMGR_JUSTIF_LEFT && (u == 0xEA04 || u == 0xEA05)) bg.i4_left = 0;
        }
        fill(bg, win_);
    }
    if (!rc.have_vis) return;
    int32_t x = r->i4_x;
    const Sec *s = r->pt_first_sec;
    uint16_t mark_off = 0;
    int32_t mark_x = x;
    if (mark != nullptr) {
        // Over what lies before the mark; the codes there set the carried
        // attributes.
        for (; s != nullptr && s != mark->s; s = s->pt_next) {
            if (s->e_type == WGL_HTMGR_SEC_TYPE_TAB) x += s->u.t_tab.ui2_tab_width;
            if (is_text(s)) {
                x += s == r->pt_first_sec ? r->ui2_first_width : s->u.t_text.ui2_width;
                const uint16_t n = sec_len(s);
                if (!is_708() && n > 0) {
                    carry(rc, s, s == r->pt_first_sec ? r->ui2_start_off : 0, n);
                    rc.after_gap = is_reset(unit_at(&d_, static_cast<int64_t>(s->t_range.ui2_start) + n - 1));
                }
            }
            if (s == r->pt_last_sec) return;
        }
        if (s == nullptr) return;
        const uint16_t from = s == r->pt_first_sec ? r->ui2_start_off : 0;
        mark_off = mark->off;
        mark_x = x;
        if (is_text(s) && mark_off > from) {
            const HANDLE_T f = sec_font(s);
            const int32_t spw = space_of(c_, f, kFallbackSpace);
            const UTF16_T *t = d_.t_tbm.pw2s_buf + s->t_range.ui2_start;
            int32_t w = 0;
            if (wgl_msfs_get_chars_width(f, t + from, mark_off - from, w2s_skip_chars, kSkipCount,
                                         static_cast<uint16_t>(spw), &w) == 0)
                x += w;
            int32_t k = 0, ky = 0;
            if (wgl_msfs_has_kerning(f) != 0 && x_fe_get_kerning(f, t[mark_off - 1], t[mark_off], &k, &ky) == 0) x += k;
            // A part that starts at the mark: its width is what remains.
            if (!is_708()) carry(rc, s, from, mark_off);
        }
    }
    for (; s != nullptr; s = s->pt_next) {
        if (rc.ox + x >= rc.rc.i4_right) break;
        if (s->e_type == WGL_HTMGR_SEC_TYPE_TAB) {
            x += s->u.t_tab.ui2_tab_width;
        } else if (is_text(s)) {
            const uint16_t n = sec_len(s);
            uint16_t from = s == r->pt_first_sec ? r->ui2_start_off : 0;
            const uint16_t to = s == r->pt_last_sec ? std::min<uint16_t>(r->ui2_end_off, n - 1) : n - 1;
            if (mark != nullptr && s == mark->s) from = std::max(from, mark_off);
            if (n > 0 && from <= to) {
                if (draw_part(rc, s, from, to, &x)) rc.flash = true;
                // A part begun at the mark ends where the whole part ends.
                if (mark != nullptr && s == mark->s) x = part_end(r, s, mark_x);
            } else {
                x = part_end(r, s, x);
            }
        } else {
            break;
        }
        if (s == r->pt_last_sec) break;
    }
}

int32_t Painter::draw(int32_t x, int32_t y, int32_t w, int32_t h, const GL_RECT_T &clip, uint16_t state,
                      bool redraw_all, bool incremental, uint8_t *pb_flash) {
    *pb_flash = 0;
    const bool shown = (c_.ui2_state & WGL_CC_CNT_WIDGET_SHOWN) != 0 && (state & WGL_CC_CNT_WIDGET_SHOWN) != 0;
    if (!shown || rect_empty(c_.t_rc_inset) || c_.i4_text_w <= 0 || c_.i4_text_h <= 0) return 0;
    const GL_RECT_T P = cut(GL_RECT_T{x, y, x + w, y + h}, clip);
    if (rect_empty(P)) return 0;
    width_ = w;
    if (x_gl_get_translation(g_, &tx0_, &ty0_) != 0) tx0_ = ty0_ = 0;
    b_clip0_ = x_gl_get_clip(g_, &clip0_) == 0 && !rect_empty(clip0_);

    const WGL_CC_CNT_ATTR_OVRD_T &o = c_.t_ovrd;
    const uint8_t op = (o.ui2_flag & 0x2) != 0 ? o.ui1_win_opacity : c_.ui1_win_opacity;
    GL_COLOR_T W = wgl_cc_cnt_win_color(&c_);
    if (op == WGL_CC_OPACITY_FLASH) {
        *pb_flash = 1;
        if (phase_ == 0) W = GL_COLOR_T{};
    }
    win_ = to_canvas(c_, W, 0);

    (void)wgl_cc_cnt_clamp_top_row(&c_);
    Row *r = nullptr;
    int32_t res = wgl_htmgr_get_row_info(&d_, c_.ui2_top_row, &r);
    if (res != HTMGRR_OK || r == nullptr) {
        restore();
        return res != HTMGRR_OK ? res : HTMGRR_INV_ARG;
    }
    int32_t top = y - c_.i4_scrl_off;
    while (r != nullptr && top + r->ui2_height <= clip.i4_top) {
        top += r->ui2_height;
        r = r->pt_next;
    }

    // Everything drawn again: nothing starts at the mark.
    if (redraw_all) incremental = false;
    Pos mark;
    const Row *mark_row = nullptr;
    if (incremental) {
        Row *mr = nullptr;
        Sec *ms = nullptr;
        uint16_t off = 0;
        if (wgl_htmgr_find_info_from_cursor(&d_, c_.i4_mark, &mr, &ms, &off) == HTMGRR_OK && mr != nullptr) {
            mark_row = mr;
            mark.s = ms;
            mark.off = off;
        } else {
            incremental = false;
        }
    }
    bool before_mark = incremental;

    for (; r != nullptr && top < P.i4_bottom; r = r->pt_next) {
        RowCtx rc{};
        rc.r = r;
        rc.top = top;
        rc.sp = row_space(c_, r);
        const WGL_MSFS_FONT_REG_INFO_T *reg = nullptr;
        if (wgl_msfs_get_font_reg_info(row_font(r), &reg) == 0 && reg != nullptr &&
            reg->ui2_trim_top + reg->ui2_trim_bottom > 0) {
            rc.trim = reg->ui2_trim_top;
            rc.H = r->ui2_height + reg->ui2_trim_top + reg->ui2_trim_bottom;
        } else {
            rc.H = r->ui2_height;
        }
        uint8_t &flag = phase_ == 1 ? r->ui1_repaint1 : r->ui1_repaint2;
        bool painted = redraw_all || flag != 0;
        const Pos *from_mark = nullptr;
        if (incremental) {
            if (r == mark_row) {
                before_mark = false;
                painted = true;
                from_mark = &mark;
            } else if (before_mark) {
                painted = false;
            }
        }
        if (!painted) {
            for (const Sec *s = r->pt_first_sec; s != nullptr && *pb_flash == 0; s = s->pt_next) {
                if (is_text(s) && (text_opacity(c_, s) == 1 || bk_opacity(c_, s) == 1)) *pb_flash = 1;
                if (s == r->pt_last_sec) break;
            }
        } else {
            rc.rc = cut(P, GL_RECT_T{P.i4_left, top, P.i4_right, top + r->ui2_height});
            if (!rect_empty(rc.rc)) {
                rc.ox = x + rc.sp;
                rc.oy = top - rc.trim;
                set_clip(rc.rc);
                translate(rc.ox, rc.oy);
                paint_row(rc, from_mark);
                if (rc.flash) *pb_flash = 1;
            }
        }
        flag = 0;
        top += r->ui2_height;
    }
    (void)x_gl_set_clip(g_, b_clip0_ ? &clip0_ : nullptr);
    translate(0, 0);
    if (r == nullptr && top < P.i4_bottom) {
        const GL_RECT_T rest{x, top, x + w, y + h};
        if (!rect_empty(rest)) fill(rest, win_);
    }
    restore();
    return 0;
}

}  // namespace

extern "C" {

int32_t wgl_cc_cnt_draw_rows(WGL_CC_CNT_DEF_T *pt_cnt, HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y, int32_t i4_w,
                             int32_t i4_h, const GL_RECT_T *pt_clip, uint16_t ui2_state, uint8_t ui1_phase,
                             uint8_t b_redraw_all, uint8_t b_incremental, uint8_t *pb_flash) {
    uint8_t dummy = 0;
    if (pb_flash == nullptr) pb_flash = &dummy;
    *pb_flash = 0;
    if (pt_cnt == nullptr || pt_clip == nullptr || pt_cnt->pt_doc == nullptr) return WGLR_INV_ARG;
    Painter p(*pt_cnt, h_graphics, ui1_phase != 0 ? 1 : 0);
    return p.draw(i4_x, i4_y, i4_w, i4_h, *pt_clip, ui2_state, b_redraw_all != 0, b_incremental != 0, pb_flash);
}

}  // extern "C"
