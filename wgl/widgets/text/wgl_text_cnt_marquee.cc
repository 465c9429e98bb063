// The text widget's content: the marquee (wgl_text_cnt.h).
#include <algorithm>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/text/wgl_text_cnt.h"
#include "x_fe.h"
#include "x_gl_str.h"
#include "x_mem.h"
#include "x_uc_str.h"
#include "x_wgl_bidi.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"

using namespace tvmw::wgl::w;

namespace tvmw::wgl::text {

// ---- Marquee ---------------------------------------------------------------

constexpr uint16_t kOptStartEmpty = WGL_TEXT_SCRL_OPT_START_EMPTY, kOptRunOut = WGL_TEXT_SCRL_OPT_RUN_OUT,
                   kOptRepeat = WGL_TEXT_SCRL_OPT_REPEAT;

// The phase bits: entering (characters still to come in) and leaving
// (characters going out). Direction 2 swaps their bits.
uint16_t enter_bit(const TextCnt *c) { return c->ui1_text_dir == 2 ? 2 : 1; }
uint16_t leave_bit(const TextCnt *c) { return c->ui1_text_dir == 2 ? 1 : 2; }

void scrl_reset(TextCnt *c) {
    c->ui2_scrl_phase = enter_bit(c);
    c->ui2_scrl_pos = c->ui2_scrl_len = 0;
    c->i4_scrl_width = c->i4_scrl_x = 0;
}

// The text in window order: direction 1 from its first character,
// direction 2 the right-aligned visual copy from its rightmost character.
// Kerning is always taken for the pair as it stands on screen.
struct Marq {
    HANDLE_T f;
    const UTF16_T *p;  // direction 2: the last character of the copy
    uint32_t n;
    bool b_rtl;

    UTF16_T at(uint32_t k) const {
        if (k >= n) return 0;
        return b_rtl ? *(p - k) : p[k];
    }
    int32_t advance(UTF16_T a) const {
        int32_t ax = 0, ay = 0;
        const int32_t r = x_fe_get_character_size(f, a, &ax, &ay);
        return r == 0 || r == -12 ? ax : 0;
    }
    int32_t kern(UTF16_T left, UTF16_T right) const {
        int32_t kx = 0, ky = 0;
        const int32_t r = x_fe_get_kerning(f, left, right, &kx, &ky);
        return r == 0 || r == -12 ? kx : 0;
    }
    // a followed by b in window order (b 0 after the last character).
    int32_t adv_pair(UTF16_T a, UTF16_T b) const {
        int32_t w = advance(a);
        if (b != 0) w += b_rtl ? kern(b, a) : kern(a, b);
        return w;
    }
    int32_t adv(uint32_t k) const { return adv_pair(at(k), at(k + 1)); }
    // ch added after its predecessor pr.
    int32_t adv_after(UTF16_T pr, UTF16_T ch) const { return advance(ch) + (b_rtl ? kern(ch, pr) : kern(pr, ch)); }
};

int32_t marq_of(TextCnt *c, HANDLE_T f, Marq *m) {
    const bool b_rtl = c->ui1_text_dir == 2;
    if (!b_rtl) {
        *m = Marq{f, c->w2s_text, c->ui2_text_len, /*b_rtl=*/false};
        return WGLR_OK;
    }
    Src s{};
    if (int32_t r = to_visual(c, c->w2s_text, c->ui2_text_len, true, &s); r != WGLR_OK) return r;
    *m = Marq{f, s.p, s.len, /*b_rtl=*/true};
    return WGLR_OK;
}

// One step of the marquee: 1 finished, 0 stepped, or the failure of the
// font engine or the fitting (the state keeps the last complete step). The
// rules are written for direction 1; direction 2 keeps the same numbers and
// mirrors x at paint.
int32_t scrl_step(TextCnt *c, uint16_t st) {
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    const HANDLE_T f = font_of(c, st);
    if (f == NULL_HANDLE || c->ui2_text_len == 0) return 1;
    if (int32_t r = font_res(c, f); r != WGLR_OK) return r;
    if (c->b_relayout != 0) {
        scrl_reset(c);
        c->ui2_scrl_done = 0;
        c->b_relayout = 0;
    }
    Marq m{};
    if (int32_t r = marq_of(c, f, &m); r != WGLR_OK) return r;
    const uint32_t S = m.n;
    if (S == 0) return 1;
    const uint16_t opts = c->ui2_scrl_opts;
    const uint32_t pos = c->ui2_scrl_pos, len = c->ui2_scrl_len;
    const bool b_end = (opts & kOptRunOut) != 0 ? pos >= S : pos + len >= S;
    if (b_end) {
        if ((opts & kOptRepeat) == 0) return 1;
        if (c->ui2_scrl_repeat != 0) {
            if (c->ui2_scrl_done < 0xFFFF) ++c->ui2_scrl_done;
            if (c->ui2_scrl_done >= c->ui2_scrl_repeat) return 1;
        }
        scrl_reset(c);
    }
    const GL_RECT_T in = inner(c);
    const int32_t L = in.i4_left, R = in.i4_right, W = inner_width(c);
    if (W <= 0) return WGLR_OK;
    // Right-aligned when the window fits right of the left edge, else at it.
    auto place = [&](int32_t w) { return R - w >= L ? R - w : L; };
    const uint16_t E = enter_bit(c), LV = leave_bit(c);
    uint16_t &ph = c->ui2_scrl_phase;
    int32_t &width = c->i4_scrl_width;
    int32_t &x = c->i4_scrl_x;
    if (c->ui2_scrl_pos == 0 && c->ui2_scrl_len == 0) {  // the fill
        uint32_t n = 0;
        int32_t w = 0;
        if ((opts & kOptStartEmpty) != 0) {
            int32_t ax = 0, ay = 0;
            const int32_t r = x_fe_get_character_size(f, m.at(0), &ax, &ay);
            if (r != 0 && r != -12) return r;
            n = 1;
            w = ax;
        } else {
            const UTF16_T *next = nullptr;
            const int32_t r =
                m.b_rtl ? wgl_get_max_char_in_box_for_arab(S, f, m.p, S, 0, W, nullptr, nullptr, 0, 0, 1, &next, &n, &w)
                        : wgl_get_max_char_in_box_ex(f, m.p, S, FALSE, W, nullptr, nullptr, 0, 0, 1, &next, &n, &w);
            if (r != WGLR_OK) return r;
            if (n == 0) {
                n = 1;
                w = m.adv(0);
            }
        }
        c->ui2_scrl_len = static_cast<uint16_t>(n);
        width = w;
        x = place(w);
        if (n >= S) ph = static_cast<uint16_t>(ph & ~E);
        return WGLR_OK;
    }
    if ((ph & E) != 0) {
        const uint32_t i = pos + len;
        if (i >= S) {
            ph = static_cast<uint16_t>(ph & ~E);
            return WGLR_OK;
        }
        const UTF16_T p = m.at(i - 1);
        if ((ph & LV) != 0) {
            // The first character leaves; as many enter as fit the room.
            const int64_t w0 = static_cast<int64_t>(width) - m.adv(pos);
            const int64_t room = W - w0;
            uint32_t taken = 0;
            int64_t sum = 0;
            UTF16_T prev = p;
            for (uint32_t k = i; k < S; ++k) {
                const int32_t a = m.adv_after(prev, m.at(k));
                if (w0 == 0) {
                    sum = a;
                    taken = 1;
                    break;
                }
                if (sum + a > room) break;
                sum += a;
                ++taken;
                prev = m.at(k);
                if (sum == room) break;
            }
            c->ui2_scrl_pos = static_cast<uint16_t>(pos + 1);
            c->ui2_scrl_len = static_cast<uint16_t>(len + taken - 1);
            width = static_cast<int32_t>(w0 + sum);
            x = L;
            return WGLR_OK;
        }
        const int32_t a = m.adv_after(p, m.at(i));
        if (static_cast<int64_t>(a) <= static_cast<int64_t>(W) - width) {
            c->ui2_scrl_len = static_cast<uint16_t>(len + 1);
            width += a;
        } else {
            // The first character leaves as the new one enters.
            ph = static_cast<uint16_t>(ph | LV);
            width = width + a - m.adv(pos);
            c->ui2_scrl_pos = static_cast<uint16_t>(pos + 1);
        }
        x = place(width);
        return WGLR_OK;
    }
    if ((ph & LV) != 0) {
        c->ui2_scrl_pos = static_cast<uint16_t>(pos + 1);
        c->ui2_scrl_len = static_cast<uint16_t>(len > 0 ? len - 1 : 0);
        x = L;
        width = pos + 1 < S ? width - m.adv_pair(m.at(pos), m.at(pos + 1)) : 0;
        return WGLR_OK;
    }
    // The whole text is in the box: it moves by its first character's
    // advance until that would pass the left edge.
    const int32_t d = m.adv(pos);
    if (static_cast<int64_t>(x) - d >= L) {
        x -= d;
        return WGLR_OK;
    }
    ph = static_cast<uint16_t>(ph | LV);
    if (pos + 1 < S) {
        c->ui2_scrl_pos = static_cast<uint16_t>(pos + 1);
        c->ui2_scrl_len = static_cast<uint16_t>(len > 0 ? len - 1 : 0);
        width -= d;
        x = L;
    }
    return WGLR_OK;
}

// The window the last step computed, at its x; direction 2 draws it
// mirrored in the inner box from the right-aligned visual copy.
int32_t paint_marquee(TextCnt *c, const Pen &pen) {
    if (c->ui2_scrl_len == 0) return WGLR_OK;
    int32_t fh = 0;
    if (int32_t r = font_height(pen.f, &fh); r != WGLR_OK) return r;
    const GL_RECT_T in = inner(c);
    int32_t y = in.i4_top;
    if ((c->ui1_align & 0x0F) == 0x02)
        y = in.i4_top + ((in.i4_bottom - in.i4_top - fh) >> 1);
    else if ((c->ui1_align & 0x0F) != 0x01)
        y = in.i4_bottom - fh;
    if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &pen.fg)) return WGLR_OK;
    Marq m{};
    if (int32_t r = marq_of(c, pen.f, &m); r != WGLR_OK) return r;
    const uint32_t pos = c->ui2_scrl_pos, len = c->ui2_scrl_len;
    if (pos + len > m.n) return WGLR_OK;  // the text changed since the step: the next step starts over
    if (!m.b_rtl) return draw(pen, c->i4_scrl_x, y, m.p + pos, len, nullptr, 0);
    const int32_t x = in.i4_left + in.i4_right - c->i4_scrl_x - c->i4_scrl_width;
    return draw(pen, x, y, m.p - (pos + len - 1), len, nullptr, 0);
}

int32_t scrl_cmd(TextCnt *c, uint32_t cmd, void *pv1, uint16_t st) {
    switch (cmd) {
    case WGL_CNT_TEXT_SCRL_START: {
        const auto *rec = static_cast<const WGL_TEXT_SCRL_T *>(pv1);
        if (rec == nullptr) return WGLR_INV_ARG;
        c->ui2_scrl_opts = rec->ui2_opts;
        c->ui2_scrl_repeat = rec->ui2_repeat;
        c->ui2_scrl_phase = static_cast<uint16_t>(c->ui2_scrl_phase | enter_bit(c));
        c->ui4_flags |= kScrolling;
        return WGLR_OK;
    }
    case WGL_CNT_TEXT_SCRL_STOP:
        scrl_reset(c);
        c->ui2_scrl_opts = c->ui2_scrl_repeat = c->ui2_scrl_done = 0;
        mark_layout(c);
        c->ui4_flags &= ~kScrolling;
        return WGLR_OK;
    default: return scrl_step(c, st);
    }
}

}  // namespace tvmw::wgl::text
