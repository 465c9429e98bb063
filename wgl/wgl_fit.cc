// Text box fitting: how many characters of a text fit a width, where a line
// may break, and how wide the taken part is, from the font engine's advances
// and kerning. One walk serves every variant: forward or from the end,
// engine or caption advances, with or without the break exclusions.
#include <algorithm>
#include <optional>

#include "font/fe_run.h"
#include "x_fe.h"
#include "x_wgl.h"
#include "x_wgl_font.h"

namespace {

// Every exported function describes its text as a Walk, and Fitter::run then adds up advances and
// kerning character by character until the box is full. When the text overflows, the result falls
// back to the last permitted break, or to the character before the overflow if there was none. The
// count and width come back in an Out, which put hands to the caller's optional pointers. A Fitter
// takes hold of the font inside run and keeps it until it is destroyed, so each call uses a
// temporary one.
struct Walk {
    const UTF16_T *base;  // character 0 of the walk
    int step;             // +1 forward, -1 towards the start of the text
    bool caption;         // advances from x_fe_get_glyph_advance
    bool exclusions;      // no break at a leading space or a CJK ideograph
    bool kern_backward;   // the kerning pair is (character, one examined before)
    // The index is made signed before it is negated, because negating a uint32_t would wrap to a
    // huge offset. With step -1, i = 3 reads base[-3].
    UTF16_T at(uint32_t i) const { return base[step > 0 ? static_cast<ptrdiff_t>(i) : -static_cast<ptrdiff_t>(i)]; }
};

// Characters that take one fixed width in place of their font advance while the walk adds up the
// line.
struct Special {
    const UTF16_T *chars;
    uint16_t num;
    uint16_t width;
    bool has(UTF16_T c) const {
        if (chars == nullptr) return false;
        for (uint16_t i = 0; i < num; ++i) {
            if (chars[i] == c) return true;
        }
        return false;
    }
};

struct Out {
    uint32_t count = 0;
    int32_t width = 0;
};

// A missing glyph is no error to callers, since the walk counts it with advance 0 and goes on.
int32_t map_result(int32_t r) {
    if (r == FER_OK || r == FER_NO_GLYPH) return WGLR_OK;
    if (r == FER_INV_HANDLE) return WGLR_INV_HANDLE;
    if (r == FER_INV_ARG) return WGLR_INV_ARG;
    return WGLR_INTERNAL;
}

// A null list allows a break after any character, while an empty one allows none. The list ends at
// its first 0.
bool is_break(const UTF16_T *brk, UTF16_T c) {
    if (brk == nullptr) return true;
    for (; *brk != 0; ++brk) {
        if (*brk == c) return true;
    }
    return false;
}

bool is_cjk(UTF16_T c) { return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFA2D); }

uint32_t bounded_len(const UTF16_T *s, uint32_t n) {
    uint32_t i = 0;
    while (i < n && s[i] != 0) ++i;
    return i;
}

class Fitter {
public:
    Fitter(HANDLE_T h, const Walk &w) : h_(h), w_(w) { kern_ = x_fe_has_kerning(h) != 0; }

    // Both advance sources answer alike (the character size is the glyph
    // advance, zeroed on failure); the walk reads them under one font lock.
    int32_t advance(UTF16_T c, int32_t *x) {
        int32_t y = 0;
        *x = 0;
        int32_t r = run_->advance(c, x, &y);
        // Whatever a failed lookup left in x is dropped, so a missing glyph adds nothing to the
        // line.
        if (r != FER_OK) *x = 0;
        return r;
    }
    // Kerning x of the pair (left neighbour in the walk, c), 0 unless known.
    int32_t kerning(UTF16_T pred, UTF16_T c) {
        // A pred of 0 means there is no neighbour to kern with: the walk has just begun, or the
        // last character was a special one.
        if (!kern_ || pred == 0) return 0;
        int32_t x = 0, y = 0;
        // In a walk from the end, c stands before pred in the text, so the pair is swapped. For
        // "AV" the walk sees V first and then asks for (A, V).
        int32_t r = w_.kern_backward ? run_->kerning(c, pred, &x, &y) : run_->kerning(pred, c, &x, &y);
        return r == FER_OK ? x : 0;
    }

    // Keeps two sums: total covers everything examined and since covers what came after the last
    // break, so total - since is the width up to and including that break. With simple set, the
    // extra handling of special break characters is skipped.
    int32_t run(uint32_t n, int32_t box, const UTF16_T *brk, const Special &sp, bool simple, Out *out) {
        int32_t synth = 0;
        if (x_fe_get_add_width_by_synthesis(h_, &synth) != FER_OK) synth = 0;
        // The synthesis width is charged once per line, not per character: it is taken off the box
        // here and added back to the reported width. A box narrower than it leaves 0.
        const int32_t avail = std::max(box - synth, 0);
        run_.emplace(h_);  // no public font call until the walk ends
        // last_step: what the last character examined added, its kerning
        // with the one before included.
        int32_t total = 0, since = 0, last_step = 0, pending_w = 0;
        // -1 means no break yet; the 64-bit type keeps that apart from every uint32_t index.
        int64_t brk_at = -1;
        UTF16_T kpred = 0, examined = 0;
        bool pending = false, all_fit = true;
        // The state at the break before the latest one, needed if the line turns out too wide once
        // a special break character's own advance is added.
        struct {
            int32_t since = 0, pending_w = 0;
            int64_t brk_at = -1;
        } saved;
        int32_t res = FER_OK;
        for (uint32_t i = 0; i < n; ++i) {
            const UTF16_T c = w_.at(i);
            const bool special = sp.has(c);
            if (special) {
                total += sp.width;
                since += sp.width;
                last_step = sp.width;
                // Stops the next character from being kerned against a special one; examined still
                // remembers it.
                kpred = 0;
            } else {
                int32_t k = kerning(kpred, c);
                int32_t a = 0;
                res = advance(c, &a);
                if (res != FER_OK && res != FER_NO_GLYPH) {
                    all_fit = false;
                    break;  // reported through the result; outputs as far as the walk went
                }
                total += k + a;
                since += k + a;
                last_step = k + a;
                kpred = c;
            }
            if (total > avail) {
                all_fit = false;
                // True while no width lies before a break, as in a first word wider than the box.
                // With advances of 10 and avail 25, the third character makes total and since 30;
                // brk_at becomes 1 and since 10, giving count 2 and width 20.
                if (total <= since) {
                    // A word broken at the edge: the part taken ends
                    // before the character that did not fit, and before
                    // its kerning with the last one taken.
                    brk_at = static_cast<int64_t>(i) - 1;
                    since = last_step;
                    // Not even the first character fits, so nothing is taken. The result is still
                    // success, and callers must look at the count to avoid looping without
                    // progress.
                    if (brk_at < 0) {
                        *out = Out{};
                        return map_result(res);
                    }
                }
                break;
            }
            // An excluded character still counts towards the width; it just doesn't become a place
            // to fall back to. A run of ideographs with no earlier break is therefore cut at the
            // box edge.
            const bool excluded = w_.exclusions && ((c == 0x20 && i == 0) || is_cjk(c));
            if (is_break(brk, c) && !excluded) {
                if (!simple) {
                    // Only the first special character of a run saves the state, so the fallback
                    // lies before the whole run and not inside it.
                    if (!sp.has(examined)) {
                        saved.since = since;
                        saved.pending_w = pending_w;
                        saved.brk_at = brk_at;
                    }
                    if (!special) {
                        pending = false;
                        pending_w = 0;
                    } else {
                        int32_t a = 0;
                        (void)advance(c, &a);  // a missing glyph counts 0; others were seen above
                        // Held back rather than added to total: the character's font advance
                        // matters only if the line ends at it.
                        pending_w = kerning(examined, c) + a;
                        pending = true;
                    }
                }
                since = 0;
                // The break character belongs to the part taken, so the count becomes brk_at + 1.
                brk_at = i;
            }
            examined = c;
        }
        if (all_fit) {
            out->count = n;
            out->width = total + synth;
            return map_result(res);
        }
        int32_t width = total - since;
        uint32_t count = static_cast<uint32_t>(std::min<int64_t>(n, brk_at + 1));
        if (pending) {
            width += pending_w;
            // Say advances are 10, the space is both special (width 0, font advance 8) and the
            // break character, and avail is 25. For "a b c" the last break gives 20 + 8 = 28,
            // which is too wide, so the line goes back to the first space: 28 - 8 - 10 + 8 = 18,
            // count 2.
            if (width > avail) {
                // There is no earlier break to return to, so nothing is taken. In the example
                // below, an avail of 15 ends here.
                if (saved.brk_at < 0) {
                    *out = Out{};
                    return map_result(res);
                }
                width = width - pending_w - saved.since + saved.pending_w;
                count = static_cast<uint32_t>(std::min<int64_t>(n, saved.brk_at + 1));
            }
        }
        out->count = count;
        out->width = count == 0 ? 0 : width + synth;
        return map_result(res);
    }

private:
    HANDLE_T h_;
    Walk w_;
    bool kern_ = false;
    std::optional<tvmw::fe::FontRun> run_;
};

// Each output pointer may be null. The next pointer is null whenever nothing was taken, even
// though text remains.
void put(const Out &o, const UTF16_T *next, const UTF16_T **ppw2s_next, uint32_t *pui4_count, int32_t *pi4_width) {
    if (ppw2s_next != nullptr) *ppw2s_next = o.count == 0 ? nullptr : next;
    if (pui4_count != nullptr) *pui4_count = o.count;
    if (pi4_width != nullptr) *pi4_width = o.width;
}

int32_t fit_forward(const Walk &w, HANDLE_T h, const UTF16_T *s, uint32_t n, BOOL_T b_limit, int32_t box,
                    const UTF16_T *brk, const UTF16_T *special, uint16_t num, uint16_t sw, uint8_t simple,
                    const UTF16_T **ppw2s_next, uint32_t *pui4_count, int32_t *pi4_width) {
    // Outputs are cleared first, so the early returns below leave them defined.
    put(Out{}, nullptr, ppw2s_next, pui4_count, pi4_width);
    if (s == nullptr || (special == nullptr && num != 0)) return WGLR_INV_ARG;
    // Without b_limit the count is used as given and a 0 character does not end the text.
    if (b_limit) {
        n = bounded_len(s, n);
        if (n == 0) return WGLR_OK;
    }
    Out o;
    int32_t r = Fitter(h, w).run(n, box, brk, Special{special, num, sw}, simple != 0, &o);
    // When everything fits, the next pointer is the end of the text and not null.
    put(o, s + o.count, ppw2s_next, pui4_count, pi4_width);
    return r;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_get_max_char_in_box_ex(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count, BOOL_T b_limit,
                                            int32_t i4_box_w, const UTF16_T *w2s_break, const UTF16_T *w2s_special,
                                            uint16_t ui2_special_num, uint16_t ui2_special_width,
                                            uint8_t ui1_simple_break, const UTF16_T **ppw2s_next, uint32_t *pui4_count,
                                            int32_t *pi4_width) {
    Walk w{w2s_str, /*step=*/1, /*caption=*/false, /*exclusions=*/true, /*kern_backward=*/false};
    return fit_forward(w, h_font, w2s_str, ui4_count, b_limit, i4_box_w, w2s_break, w2s_special, ui2_special_num,
                       ui2_special_width, ui1_simple_break, ppw2s_next, pui4_count, pi4_width);
}

TVMW_API int32_t x_wgl_get_max_char_in_box_ex(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count,
                                              BOOL_T b_limit, int32_t i4_box_w, const UTF16_T *w2s_break,
                                              const UTF16_T *w2s_special, uint16_t ui2_special_num,
                                              uint16_t ui2_special_width, uint8_t ui1_simple_break,
                                              const UTF16_T **ppw2s_next, uint32_t *pui4_count, int32_t *pi4_width) {
    return wgl_get_max_char_in_box_ex(h_font, w2s_str, ui4_count, b_limit, i4_box_w, w2s_break, w2s_special,
                                      ui2_special_num, ui2_special_width, ui1_simple_break, ppw2s_next, pui4_count,
                                      pi4_width);
}

TVMW_API int32_t wgl_get_max_char_in_box(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count, BOOL_T b_limit,
                                         int32_t i4_box_w, const UTF16_T *w2s_break, const UTF16_T **ppw2s_next,
                                         uint32_t *pui4_count, int32_t *pi4_width) {
    return wgl_get_max_char_in_box_ex(h_font, w2s_str, ui4_count, b_limit, i4_box_w, w2s_break, nullptr, 0, 0, 1,
                                      ppw2s_next, pui4_count, pi4_width);
}

TVMW_API int32_t wgl_get_max_char_in_box_cc(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count, BOOL_T b_limit,
                                            int32_t i4_box_w, const UTF16_T *w2s_break, const UTF16_T *w2s_special,
                                            uint16_t ui2_special_num, uint16_t ui2_special_width,
                                            uint8_t ui1_simple_break, const UTF16_T **ppw2s_next, uint32_t *pui4_count,
                                            int32_t *pi4_width) {
    // With exclusions off, a leading space or an ideograph can end a line here, unlike in
    // wgl_get_max_char_in_box_ex.
    Walk w{w2s_str, /*step=*/1, /*caption=*/true, /*exclusions=*/false, /*kern_backward=*/false};
    return fit_forward(w, h_font, w2s_str, ui4_count, b_limit, i4_box_w, w2s_break, w2s_special, ui2_special_num,
                       ui2_special_width, ui1_simple_break, ppw2s_next, pui4_count, pi4_width);
}

TVMW_API int32_t wgl_get_max_char_in_box_for_arab(uint32_t ui4_total, HANDLE_T h_font, const UTF16_T *pw2_last,
                                                  uint32_t ui4_count, uint32_t ui4_unused, int32_t i4_box_w,
                                                  const UTF16_T *w2s_break, const UTF16_T *w2s_special,
                                                  uint16_t ui2_special_num, uint16_t ui2_special_width,
                                                  uint8_t ui1_simple_break, const UTF16_T **ppw2s_next,
                                                  uint32_t *pui4_count, int32_t *pi4_width) {
    (void)ui4_unused;
    put(Out{}, nullptr, ppw2s_next, pui4_count, pi4_width);
    if (pw2_last == nullptr || (w2s_special == nullptr && ui2_special_num != 0)) return WGLR_INV_ARG;
    // The walk never passes the start of the text.
    const uint32_t n = std::min(ui4_count, ui4_total);
    Walk w{pw2_last, /*step=*/-1, /*caption=*/false, /*exclusions=*/false, /*kern_backward=*/true};
    Out o;
    int32_t r = Fitter(h_font, w).run(n, i4_box_w, w2s_break, Special{w2s_special, ui2_special_num, ui2_special_width},
                                      ui1_simple_break != 0, &o);
    // The next line starts at the character just before those taken: with 5 characters and 2
    // taken, pw2_last is index 4 and next is index 2. Once all are taken it is null, as the
    // subtraction would pass the start of the text.
    const UTF16_T *next = o.count >= ui4_total ? nullptr : pw2_last - o.count;
    put(o, next, ppw2s_next, pui4_count, pi4_width);
    return r;
}

TVMW_API int32_t wgl_rget_max_char_in_box(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count, BOOL_T b_limit,
                                          int32_t i4_box_w, const UTF16_T *w2s_break, const UTF16_T **ppw2s_prev,
                                          uint32_t *pui4_count, int32_t *pi4_width) {
    put(Out{}, nullptr, ppw2s_prev, pui4_count, pi4_width);
    if (w2s_str == nullptr) return WGLR_INV_ARG;
    uint32_t n = ui4_count;
    if (b_limit) {
        n = bounded_len(w2s_str, n);
    }
    // The walk starts at w2s_str + n - 1, which needs at least one character.
    if (n == 0) return WGLR_OK;
    Walk w{w2s_str + n - 1, /*step=*/-1, /*caption=*/false, /*exclusions=*/false, /*kern_backward=*/true};
    Out o;
    int32_t r = Fitter(h_font, w).run(n, i4_box_w, w2s_break, Special{nullptr, 0, 0}, true, &o);
    // The character before the first one taken; none when character 0 is taken.
    const UTF16_T *prev = o.count >= n ? nullptr : w2s_str + (n - o.count - 1);
    // With n = 5 and 2 characters taken, indices 3 and 4 are on the line and prev points to index
    // 2.
    put(o, prev, ppw2s_prev, pui4_count, pi4_width);
    if (ppw2s_prev != nullptr && o.count >= n) *ppw2s_prev = nullptr;
    return r;
}

}  // extern "C"
