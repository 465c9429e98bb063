// The list box's element text scroller: one scroll state per cell and the
// set of them for the highlighted element.
#include "wgl/widgets/lb/wgl_lb_tsa.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "x_fe.h"
#include "x_mem.h"
#include "x_wgl.h"

namespace {

// Scrolls the text of a cell that is wider than its box by moving a range of whole characters,
// with a pixel offset for where the range is drawn. anm_tsa_init copies the text and first_range
// picks the opening range; after that each anm_tsa_get_text call takes at most one step, through
// step_ltr or step_rtl, and only when the ticks say it is due. A finished pass either rewinds
// through first_range or freezes the state. The lb_hetsm functions keep such states in a linked
// list, one per column, for a single marked element; a reset names that element before its states
// are created.
constexpr UTF16_T kSoftHyphen = 0x00AD;

// A tick at or after another, by their modular difference.
bool reached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }

// The product is formed in 64 bits and saturates instead of wrapping: 50,000,000 ticks of 100 ms
// make 5,000,000,000, which is answered as UINT32_MAX rather than as a short delay.
uint32_t ms_of(uint32_t ticks, uint32_t ms_per_tick) {
    const uint64_t v = uint64_t{ticks} * ms_per_tick;
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// The width of n characters from first; the font engine's -12 (a glyph it
// has not) counts as measured.
int32_t width_of(const ANM_TSA_T *t, uint32_t first, uint32_t n, int32_t *w) {
    *w = 0;
    // An empty range is zero wide without asking the font engine. step_rtl relies on this when the
    // last character leaves and it measures count - 1 = 0 characters.
    if (n == 0) return WGLR_OK;
    int32_t h = 0;
    const int32_t r = x_fe_get_string_size(t->h_font, t->w2s_buf + first, static_cast<int32_t>(n), w, &h);
    return r == 0 || r == -12 ? WGLR_OK : r;
}

// The most characters from first (at most n) whose width fits the box.
int32_t fit_fwd(const ANM_TSA_T *t, uint32_t first, uint32_t n, uint32_t *out) {
    // Binary search that relies on the width not shrinking as characters are added: lo characters
    // are known to fit, more than hi are known not to. With 10-pixel characters, a 35-pixel box
    // and n = 8 it tries 4 (too wide), 2 (fits) and 3 (fits) and answers 3. The answer is 0 when
    // even one character is too wide.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        // The middle is rounded up so that the search ends: with lo = 0 and hi = 1, rounding down
        // would try 0 again and again.
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        int32_t w = 0;
        if (int32_t r = width_of(t, first, mid, &w); r != WGLR_OK) return r;
        if (w <= t->i4_box_width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    *out = lo;
    return WGLR_OK;
}

// The most characters ending before end (at most end) that fit the box.
int32_t fit_back(const ANM_TSA_T *t, uint32_t end, uint32_t *out) {
    // The same search as fit_fwd, but the end of the range stays fixed and its start moves. As mid
    // never exceeds end, end - mid cannot go below zero.
    uint32_t lo = 0, hi = end;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        int32_t w = 0;
        if (int32_t r = width_of(t, end - mid, mid, &w); r != WGLR_OK) return r;
        if (w <= t->i4_box_width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    *out = lo;
    return WGLR_OK;
}

bool ltr(const ANM_TSA_T *t) { return t->ui1_dir == 1; }
bool has(const ANM_TSA_T *t, uint32_t f) { return (t->ui4_flags & f) != 0; }

// The range a pass starts with; *scroll 1 when the text does not fit.
int32_t first_range(ANM_TSA_T *t, uint8_t *scroll) {
    // Needs at least one character, since the right-to-left entry computes len - 1; the callers
    // return early for an empty text.
    const uint32_t len = t->ui2_len;
    t->ui2_first = 0;
    t->ui2_count = t->ui2_len;
    t->i4_offset = 0;
    *scroll = 0;
    int32_t w = 0;
    if (int32_t r = width_of(t, 0, len, &w); r != WGLR_OK) return r;
    if (w <= t->i4_box_width) return WGLR_OK;
    *scroll = 1;
    uint32_t n = 0;
    if (ltr(t)) {
        // Without the entry the pass opens with the longest beginning of the text that fits, drawn
        // from the left edge.
        if (!has(t, ANM_TSA_ENTER)) {
            if (int32_t r = fit_fwd(t, 0, len, &n); r != WGLR_OK) return r;
            t->ui2_count = static_cast<uint16_t>(n);
            return WGLR_OK;
        }
        // The first character stands against the right edge: 12 pixels wide in a box of 100, it
        // gets offset 88. A positive offset is also what tells step_ltr that the text is still
        // entering.
        if (int32_t r = width_of(t, 0, 1, &w); r != WGLR_OK) return r;
        t->ui2_count = 1;
        t->i4_offset = t->i4_box_width - w;
        return WGLR_OK;
    }
    // A right-to-left text opens with its tail, pushed against the right edge. With 20 characters
    // of which the last 6 fit and take 94 of 100 pixels, first is 14, count 6 and the offset 6.
    if (!has(t, ANM_TSA_ENTER)) {
        if (int32_t r = fit_back(t, len, &n); r != WGLR_OK) return r;
        if (int32_t r = width_of(t, len - n, n, &w); r != WGLR_OK) return r;
        t->ui2_first = static_cast<uint16_t>(len - n);
        t->ui2_count = static_cast<uint16_t>(n);
        t->i4_offset = t->i4_box_width - w;
        return WGLR_OK;
    }
    // Entering from the left begins with the last character alone at offset 0, which step_rtl then
    // extends towards the start of the text.
    t->ui2_first = static_cast<uint16_t>(len - 1);
    t->ui2_count = 1;
    return WGLR_OK;
}

// The buffer must be longer than the text, so that the terminator has room even when no soft
// hyphen is dropped. Flags of 16 and above are bits outside the four defined ones.
int32_t check(const ANM_TSA_INIT_T *in) {
    if (in == nullptr || in->w2s_text == nullptr || in->w2s_buf == nullptr || in->ui2_len == 0 ||
        in->i4_box_width <= 0 || in->ui2_buf_len <= in->ui2_len || in->ui4_flags >= 16) {
        return WGLR_INV_ARG;
    }
    if ((in->ui4_flags & ANM_TSA_ENDLESS) != 0 && in->ui4_passes != 0) return WGLR_INV_ARG;
    // Flag and value must agree: the two truth values differ when the flag comes without a value
    // or a value without the flag.
    if (((in->ui4_flags & ANM_TSA_EXTRA) != 0) != (in->ui4_extra != 0)) return WGLR_INV_ARG;
    return WGLR_OK;
}

// The text as the state keeps it: the description's units without soft
// hyphens, compared with the state's buffer.
bool same_text(const ANM_TSA_T *t, const ANM_TSA_INIT_T *in) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < in->ui2_len && in->w2s_text[i] != 0; ++i) {
        if (in->w2s_text[i] == kSoftHyphen) continue;
        // k counts only the units kept, so it falls behind i at each soft hyphen. The length is
        // tested before the buffer is read.
        if (k >= t->ui2_len || t->w2s_buf[k] != in->w2s_text[i]) return false;
        ++k;
    }
    // Catches a description that is only the beginning of the stored text.
    return k == t->ui2_len;
}

// Takes over the description's settings but not its buffer, text, ticks or range, which stay with
// the callers. The interval is raised to 1 here, and the comparisons raise it in the same way;
// otherwise an interval of 0 would look changed every time.
void take(ANM_TSA_T *t, const ANM_TSA_INIT_T *in) {
    t->ui4_flags = in->ui4_flags;
    t->h_font = in->h_font;
    t->i4_box_width = in->i4_box_width;
    t->ui4_interval = std::max<uint32_t>(in->ui4_interval, 1);
    t->ui4_delay = in->ui4_delay;
    t->ui4_passes = in->ui4_passes;
    t->ui4_extra = in->ui4_extra;
    t->ui1_dir = in->ui1_dir;
    t->b_text_kept = in->b_text_kept;
}

// One step of a left-to-right text; *ended when the pass is over.
int32_t step_ltr(ANM_TSA_T *t, bool *ended) {
    const uint32_t len = t->ui2_len, first = t->ui2_first, count = t->ui2_count;
    if (t->i4_offset > 0) {  // entering
        // A positive offset with no character left to add would mean that the whole text fits,
        // which first_range does not scroll.
        if (first + count >= len) return WGLR_INTERNAL;
        int32_t w = 0;
        // Measures the range with one more character. After a start delay the count is 0 here, so
        // this step brings in the first character.
        if (int32_t r = width_of(t, first, count + 1, &w); r != WGLR_OK) return r;
        // The box is full, so the first character goes and the range is refitted from the second.
        // With 20-pixel characters in a box of 50 the offsets run 30, 10, and then 60 pixels no
        // longer fit: first becomes 1, count 2 and the offset 0.
        if (w > t->i4_box_width) {
            uint32_t n = 0;
            if (int32_t r = fit_fwd(t, first + 1, len - first - 1, &n); r != WGLR_OK) return r;
            t->ui2_first = static_cast<uint16_t>(first + 1);
            t->ui2_count = static_cast<uint16_t>(std::max<uint32_t>(n, 1));
            t->i4_offset = 0;
        } else {
            t->ui2_count = static_cast<uint16_t>(count + 1);
            t->i4_offset = t->i4_box_width - w;
        }
        return WGLR_OK;
    }
    if (first + 1 < len && first + count < len) {
        uint32_t n = 0;
        if (int32_t r = fit_fwd(t, first + 1, len - first - 1, &n); r != WGLR_OK) return r;
        t->ui2_first = static_cast<uint16_t>(first + 1);
        // At least one character stays in the range even if it is wider than the box.
        t->ui2_count = static_cast<uint16_t>(std::max<uint32_t>(n, 1));
        return WGLR_OK;
    }
    // The end of the text is in view, so the range only shrinks from the left. Here first + 1 <
    // len and the range reaches len, so count is at least 2 and the subtraction leaves one
    // character; the step after that ends the pass.
    if (first + 1 < len && has(t, ANM_TSA_LEAVE)) {
        t->ui2_first = static_cast<uint16_t>(first + 1);
        t->ui2_count = static_cast<uint16_t>(count - 1);
        return WGLR_OK;
    }
    *ended = true;
    return WGLR_OK;
}

// One step of a right-to-left text (visual order): it moves right.
int32_t step_rtl(ANM_TSA_T *t, bool *ended) {
    const uint32_t len = t->ui2_len, first = t->ui2_first, count = t->ui2_count;
    if (first + count > len) return WGLR_INTERNAL;
    uint32_t fits = 0;
    // The number of tail characters that fill the box tells a text still entering from one already
    // filling it.
    if (int32_t r = fit_back(t, len, &fits); r != WGLR_OK) return r;
    // The range grows towards the start while the offset stays as it is. With 10 characters of
    // which 4 fit, first and count go 9/1, 8/2, 7/3, 6/4, and then the branch below takes over.
    if (first + count == len && first > 0 && count < fits) {  // entering from the left
        t->ui2_first = static_cast<uint16_t>(first - 1);
        t->ui2_count = static_cast<uint16_t>(count + 1);
        return WGLR_OK;
    }
    int32_t w = 0;
    if (first > 0) {
        // The end moves back by one character and the range is refilled from there, against the
        // right edge. With 20-pixel characters and a box of 90, the range 6 to 9 becomes 5 to 8,
        // 80 pixels wide at offset 10.
        const uint32_t end = first + count - 1;
        uint32_t n = 0;
        if (int32_t r = fit_back(t, end, &n); r != WGLR_OK) return r;
        n = std::max<uint32_t>(n, 1);
        if (int32_t r = width_of(t, end - n, n, &w); r != WGLR_OK) return r;
        t->ui2_first = static_cast<uint16_t>(end - n);
        t->ui2_count = static_cast<uint16_t>(n);
        t->i4_offset = t->i4_box_width - w;
        return WGLR_OK;
    }
    // The start of the text is in view, so characters now drop off the right end: from four
    // 20-pixel characters in a box of 90 to three, the offset goes from 10 to 30. The pass ends
    // once the count is 0.
    if (has(t, ANM_TSA_LEAVE) && count > 0) {
        if (int32_t r = width_of(t, 0, count - 1, &w); r != WGLR_OK) return r;
        t->ui2_count = static_cast<uint16_t>(count - 1);
        t->i4_offset = t->i4_box_width - w;
        return WGLR_OK;
    }
    *ended = true;
    return WGLR_OK;
}

void range_out(const ANM_TSA_T *t, ANM_TSA_TEXT_T *o) {
    o->ui2_first = t->ui2_first;
    o->ui2_count = t->ui2_count;
    o->i4_offset = t->i4_offset;
    o->ui1_finished = t->ui1_finished;
}

}  // namespace

// Node and text buffer are one allocation, so freeing the node frees both. The scroll state points
// into that block, so a node must not be copied or moved.
struct _LB_HETSM_NODE_T {
    uint8_t ui1_col;
    ANM_TSA_T t_tsa;
    LB_HETSM_NODE_T *pt_next;
    UTF16_T *w2s_buf;  // max length + 2 units, right after the node
};

extern "C" {

// The write index never passes the read index. Both calls here pass a 16-bit length, so the cast
// of the result loses nothing.
uint16_t lb_util_w2s_strncpy_wo_ch(UTF16_T *w2s_dst, const UTF16_T *w2s_src, uint32_t ui4_count, UTF16_T w2_ch) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < ui4_count && w2s_src[i] != 0; ++i) {
        if (w2s_src[i] != w2_ch) w2s_dst[k++] = w2s_src[i];
    }
    w2s_dst[k] = 0;
    return static_cast<uint16_t>(k);
}

int32_t anm_tsa_init(ANM_TSA_T *pt_tsa, const ANM_TSA_INIT_T *pt_init, uint32_t ui4_now, uint32_t ui4_ms_per_tick,
                     uint8_t *pui1_scroll, uint32_t *pui4_delay_ms) {
    if (pt_tsa == nullptr || pui1_scroll == nullptr || pui4_delay_ms == nullptr || check(pt_init) != WGLR_OK)
        return WGLR_INV_ARG;
    std::memset(pt_tsa, 0, sizeof *pt_tsa);
    take(pt_tsa, pt_init);
    pt_tsa->w2s_buf = pt_init->w2s_buf;
    pt_tsa->ui2_buf_len = pt_init->ui2_buf_len;
    // The length is what was copied: the soft hyphens are gone.
    pt_tsa->ui2_len = lb_util_w2s_strncpy_wo_ch(pt_tsa->w2s_buf, pt_init->w2s_text, pt_init->ui2_len, kSoftHyphen);
    // No passes and no endless flag give a state that is finished from the start: its range is
    // answered but never stepped.
    pt_tsa->ui1_finished = (pt_tsa->ui4_flags & ANM_TSA_ENDLESS) == 0 && pt_tsa->ui4_passes == 0 ? 1 : 0;
    const uint32_t iv = pt_tsa->ui4_interval;
    if (pt_tsa->ui4_delay != 0) {
        // Both tick tests in anm_tsa_get_text open at the same moment: at tick 1000 with delay 200
        // and interval 10, the last tick is 1200 and the start tick 1210, which is also the last
        // tick plus the interval.
        pt_tsa->ui4_start_tick = ui4_now + pt_tsa->ui4_delay + iv;
        pt_tsa->ui4_last_tick = ui4_now + pt_tsa->ui4_delay;
        *pui4_delay_ms = ms_of(pt_tsa->ui4_delay + iv, ui4_ms_per_tick);
    } else {
        pt_tsa->ui4_start_tick = pt_tsa->ui4_last_tick = ui4_now;
        *pui4_delay_ms = ms_of(iv, ui4_ms_per_tick);
    }
    *pui1_scroll = 0;
    if (pt_tsa->ui2_len == 0) return WGLR_OK;  // only soft hyphens: nothing to show
    return first_range(pt_tsa, pui1_scroll);
}

// Null arguments answer 0, the same as unchanged. A new interval, pass limit or extra value
// answers 1, although anm_tsa_update_info applies those without restarting the text.
uint8_t anm_tsa_check_info_changed(const ANM_TSA_T *pt_tsa, const ANM_TSA_INIT_T *pt_init) {
    if (pt_tsa == nullptr || pt_init == nullptr || pt_init->w2s_text == nullptr) return 0;
    const ANM_TSA_T &t = *pt_tsa;
    const ANM_TSA_INIT_T &in = *pt_init;
    if (t.ui4_flags != in.ui4_flags || t.h_font != in.h_font || t.i4_box_width != in.i4_box_width ||
        t.ui4_interval != std::max<uint32_t>(in.ui4_interval, 1) || t.ui4_passes != in.ui4_passes ||
        t.ui4_extra != in.ui4_extra || t.ui1_dir != in.ui1_dir)
        return 1;
    return in.b_text_kept == 0 && !same_text(pt_tsa, pt_init) ? 1 : 0;
}

int32_t anm_tsa_update_info(ANM_TSA_T *pt_tsa, const ANM_TSA_INIT_T *pt_init, uint32_t ui4_now,
                            uint32_t ui4_ms_per_tick, uint8_t *pui1_scroll, uint32_t *pui4_delay_ms) {
    if (pt_tsa == nullptr || pt_init == nullptr || pui1_scroll == nullptr || pui4_delay_ms == nullptr ||
        pt_init->w2s_text == nullptr)
        return WGLR_INV_ARG;
    ANM_TSA_T &t = *pt_tsa;
    const ANM_TSA_INIT_T &in = *pt_init;
    *pui1_scroll = 1;
    // These are the settings the visible range depends on. While they are the same, only pace and
    // limits are replaced, and position, passes done and ticks carry on.
    const bool b_same = t.ui4_flags == in.ui4_flags && t.h_font == in.h_font && t.i4_box_width == in.i4_box_width &&
                        t.ui1_dir == in.ui1_dir && (in.b_text_kept != 0 || same_text(pt_tsa, pt_init));
    if (b_same) {
        t.ui4_interval = std::max<uint32_t>(in.ui4_interval, 1);
        t.ui4_passes = in.ui4_passes;
        t.ui4_extra = in.ui4_extra;
        *pui4_delay_ms = ms_of(t.ui4_interval, ui4_ms_per_tick);
        return WGLR_OK;
    }
    // Tested before anything is stored, so a refusal leaves the state as it was. The limit is the
    // state's own buffer; the description's buffer is not used here.
    if (in.ui2_len == 0 || in.ui2_len >= t.ui2_buf_len || in.i4_box_width <= 0) return WGLR_INV_ARG;
    take(pt_tsa, pt_init);
    t.ui2_len = lb_util_w2s_strncpy_wo_ch(t.w2s_buf, in.w2s_text, in.ui2_len, kSoftHyphen);
    t.ui4_pass = 0;
    t.ui1_finished = 0;
    // The next step is due one interval from now. The start tick is left alone, so a delay still
    // running goes on holding the text.
    t.ui4_last_tick = ui4_now;
    *pui4_delay_ms = ms_of(t.ui4_interval, ui4_ms_per_tick);
    if (t.ui2_len == 0) {
        *pui1_scroll = 0;
        return WGLR_OK;
    }
    return first_range(pt_tsa, pui1_scroll);
}

int32_t anm_tsa_get_text(ANM_TSA_T *pt_tsa, uint8_t ui1_hold, uint32_t ui4_now, uint32_t ui4_ms_per_tick,
                         ANM_TSA_TEXT_T *pt_out) {
    if (pt_tsa == nullptr || pt_out == nullptr) return WGLR_INV_ARG;
    ANM_TSA_T &t = *pt_tsa;
    std::memset(pt_out, 0, sizeof *pt_out);
    pt_out->ui4_delay_ms = ms_of(t.ui4_interval, ui4_ms_per_tick);
    if (t.ui1_finished != 0 || ui1_hold != 0 || t.ui2_len == 0) {
        range_out(pt_tsa, pt_out);
        pt_out->ui1_waiting = 1;
        return WGLR_OK;
    }
    if (!reached(ui4_now, t.ui4_start_tick)) {
        if ((t.ui4_flags & ANM_TSA_ENTER) != 0 && t.ui2_count == 1) t.ui2_count = 0;  // nothing shows yet
        range_out(pt_tsa, pt_out);
        pt_out->ui1_waiting = 1;
        pt_out->ui4_delay_ms = ms_of(t.ui4_start_tick - ui4_now, ui4_ms_per_tick);
        return WGLR_OK;
    }
    // A repaint between two steps gets the same range again, marked neither waiting nor stepped,
    // so extra paints do not speed up the text.
    if (!reached(ui4_now, t.ui4_last_tick + t.ui4_interval)) {
        range_out(pt_tsa, pt_out);
        return WGLR_OK;
    }
    bool ended = false;
    if (int32_t r = ltr(pt_tsa) ? step_ltr(pt_tsa, &ended) : step_rtl(pt_tsa, &ended); r != WGLR_OK) return r;
    if (ended) {
        // After the last pass the final range stays. Otherwise the text rewinds without a new
        // delay, since the start tick has already been reached.
        ++t.ui4_pass;
        if ((t.ui4_flags & ANM_TSA_ENDLESS) == 0 && t.ui4_pass >= t.ui4_passes) {
            t.ui1_finished = 1;
        } else {
            uint8_t scroll = 0;
            if (int32_t r = first_range(pt_tsa, &scroll); r != WGLR_OK) return r;
        }
    }
    // Counted from now and not from the due tick, so a late call causes no burst of steps: with
    // interval 10 and last tick 100, a call at 135 takes one step and the next is due at 145. A
    // failed step returns earlier and stays due.
    t.ui4_last_tick = ui4_now;
    range_out(pt_tsa, pt_out);
    pt_out->ui1_stepped = 1;
    return WGLR_OK;
}

// Clears the state only; the text buffer belongs to whoever supplied it.
void anm_tsa_deinit(ANM_TSA_T *pt_tsa) {
    if (pt_tsa != nullptr) std::memset(pt_tsa, 0, sizeof *pt_tsa);
}

// Overwrites the list head without freeing anything, so a set in use needs lb_hetsm_deinit first.
void lb_hetsm_init(LB_HETSM_T *pt_set, uint16_t ui2_max_len) { *pt_set = LB_HETSM_T{ui2_max_len, nullptr, nullptr}; }

uint8_t lb_hetsm_check_marker(const LB_HETSM_T *pt_set, const void *pv_elem) {
    return pt_set != nullptr && pt_set->ui2_max_len != 0 && pt_set->pv_marker == pv_elem ? 1 : 0;
}

namespace {
void free_nodes(LB_HETSM_T *s) {
    for (LB_HETSM_NODE_T *n = s->pt_first; n != nullptr;) {
        // The link is read before the node that holds it is freed.
        LB_HETSM_NODE_T *next = n->pt_next;
        x_mem_free(n);
        n = next;
    }
    s->pt_first = nullptr;
}
}  // namespace

int32_t lb_hetsm_reset(LB_HETSM_T *pt_set, const void *pv_elem) {
    if (pt_set == nullptr || pt_set->ui2_max_len == 0) return WGLR_NOT_ALLOWED;
    // The old states go with the old element, and with them every state pointer handed out by a
    // query or a creation.
    free_nodes(pt_set);
    pt_set->pv_marker = pv_elem;
    return WGLR_OK;
}

int32_t lb_hetsm_query_tsa(LB_HETSM_T *pt_set, const void *pv_elem, uint8_t ui1_col, ANM_TSA_T **ppt_tsa) {
    if (pt_set == nullptr || pt_set->ui2_max_len == 0) return WGLR_NOT_ALLOWED;
    if (ppt_tsa == nullptr || pt_set->pv_marker != pv_elem) return WGLR_INV_ARG;
    *ppt_tsa = nullptr;
    for (LB_HETSM_NODE_T *n = pt_set->pt_first; n != nullptr; n = n->pt_next) {
        if (n->ui1_col == ui1_col) {
            *ppt_tsa = &n->t_tsa;
            break;
        }
    }
    return WGLR_OK;
}

// Takes no element: the new state belongs to the one named by the last reset. A column that
// already has a state is refused, which keeps one state per column.
int32_t lb_hetsm_create_tsa(LB_HETSM_T *pt_set, uint8_t ui1_col, const ANM_TSA_INIT_T *pt_init, uint32_t ui4_now,
                            uint32_t ui4_ms_per_tick, ANM_TSA_T **ppt_tsa, uint8_t *pui1_scroll,
                            uint32_t *pui4_delay_ms) {
    if (pt_set == nullptr || pt_set->ui2_max_len == 0) return WGLR_NOT_ALLOWED;
    if (pt_init == nullptr || ppt_tsa == nullptr) return WGLR_INV_ARG;
    for (LB_HETSM_NODE_T *n = pt_set->pt_first; n != nullptr; n = n->pt_next) {
        if (n->ui1_col == ui1_col) return WGLR_INV_ARG;
    }
    const size_t units = size_t{pt_set->ui2_max_len} + 2;
    // Rounds the node size up so that the text units behind it are properly aligned.
    const size_t z_node = (sizeof(LB_HETSM_NODE_T) + alignof(UTF16_T) - 1) / alignof(UTF16_T) * alignof(UTF16_T);
    auto *blk = static_cast<unsigned char *>(x_mem_calloc(1, z_node + sizeof(UTF16_T) * units));
    if (blk == nullptr) return WGLR_OUT_OF_MEMORY;
    auto *n = static_cast<LB_HETSM_NODE_T *>(static_cast<void *>(blk));
    n->ui1_col = ui1_col;
    n->w2s_buf = static_cast<UTF16_T *>(static_cast<void *>(blk + z_node));
    ANM_TSA_INIT_T in = *pt_init;
    in.w2s_buf = n->w2s_buf;
    // The stated length is the maximum plus 1, as the check wants it greater than the text: a
    // maximum of 64 accepts 64 units and refuses 65. The cap matters at a maximum of 65535, where
    // 65536 would not fit 16 bits.
    in.ui2_buf_len = static_cast<uint16_t>(std::min<size_t>(units - 1, 0xFFFF));
    // The node joins the list only after this succeeds, so a failure has nothing to unlink.
    if (int32_t r = anm_tsa_init(&n->t_tsa, &in, ui4_now, ui4_ms_per_tick, pui1_scroll, pui4_delay_ms); r != WGLR_OK) {
        x_mem_free(blk);
        return r;
    }
    n->pt_next = pt_set->pt_first;
    pt_set->pt_first = n;
    *ppt_tsa = &n->t_tsa;
    return WGLR_OK;
}

int32_t lb_hetsm_free_tsa(LB_HETSM_T *pt_set, uint8_t ui1_col) {
    if (pt_set == nullptr || pt_set->ui2_max_len == 0) return WGLR_NOT_ALLOWED;
    // Walks the links rather than the nodes, so the first node is taken out in the same way as a
    // later one.
    for (LB_HETSM_NODE_T **pp = &pt_set->pt_first; *pp != nullptr; pp = &(*pp)->pt_next) {
        if ((*pp)->ui1_col != ui1_col) continue;
        LB_HETSM_NODE_T *n = *pp;
        *pp = n->pt_next;
        x_mem_free(n);
        return WGLR_OK;
    }
    return WGLR_INV_ARG;
}

void lb_hetsm_deinit(LB_HETSM_T *pt_set) {
    if (pt_set == nullptr) return;
    // The set is left with maximum length 0, so later queries and creations are refused until it
    // is initialised again.
    free_nodes(pt_set);
    *pt_set = LB_HETSM_T{0, nullptr, nullptr};
}

}  // extern "C"
