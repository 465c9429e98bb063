// Arabic text to its visual, shaped form: paragraphs, reordering, joining,
// positional forms and ligatures.
#include <cstring>

#include "wgl/wgl_bidi_tables.h"
#include "x_mem.h"
#include "x_wgl_bidi.h"

namespace {

using tvmw::bidi::ArabForm;
using tvmw::bidi::ArabLigature;

constexpr uint32_t kMaxLen = 65535;  // the out length is 16-bit

bool is_arabic(UTF16_T c) {
    return (c >= 0x600 && c <= 0x6FF) || (c >= 0x750 && c <= 0x77F) || (c >= 0xFB50 && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF);
}

bool is_separator(UTF16_T c) {
    return c == 0x0A || c == 0x0D || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 || c == 0x2029;
}

// The length of the paragraph starting at s: up to and with its separator,
// or to the end.
uint32_t paragraph_len(const UTF16_T *text, uint32_t s, uint32_t n) {
    uint32_t e = s;
    while (e < n && !is_separator(text[e])) ++e;
    return (e < n ? e + 1 : n) - s;
}

// Joins to the character after it (dual-joining, join-causing counts so).
bool joins_after(uint8_t jt) { return jt == ARAB_JT_DUAL || jt == ARAB_JT_CAUSING; }
// Can join to the character before it.
bool joins_before(uint8_t jt) { return jt == ARAB_JT_DUAL || jt == ARAB_JT_CAUSING || jt == ARAB_JT_RIGHT; }

const ArabForm *find_form(UTF16_T c) {
    const ArabForm *lo = tvmw::bidi::kForms;
    const ArabForm *hi = lo + sizeof(tvmw::bidi::kForms) / sizeof(tvmw::bidi::kForms[0]);
    while (lo < hi) {
        const ArabForm *mid = lo + (hi - lo) / 2;
        if (mid->ui2_letter < c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return (lo != tvmw::bidi::kForms + sizeof(tvmw::bidi::kForms) / sizeof(tvmw::bidi::kForms[0]) &&
            lo->ui2_letter == c)
               ? lo
               : nullptr;
}

template <size_t N>
UTF16_T find_ligature(const ArabLigature (&tbl)[N], UTF16_T first, UTF16_T second) {
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const ArabLigature &e = tbl[mid];
        if (e.ui2_first < first || (e.ui2_first == first && e.ui2_second < second)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return (lo < N && tbl[lo].ui2_first == first && tbl[lo].ui2_second == second) ? tbl[lo].ui2_ligature : 0;
}

// The ligature of the pair (first, second) in its position, or 0: isolated
// when neither side joins outwards, final when joined from before, initial
// when joined after; none when joined on both sides.
UTF16_T ligature(UTF16_T first, uint8_t first_form, UTF16_T second, uint8_t second_form) {
    bool from_before = first_form == ARAB_FORM_FINAL || first_form == ARAB_FORM_MEDIAL;
    bool after = second_form == ARAB_FORM_MEDIAL || second_form == ARAB_FORM_INITIAL;
    if (from_before && after) return 0;
    if (from_before) return find_ligature(tvmw::bidi::kLigFinal, first, second);
    if (after) return find_ligature(tvmw::bidi::kLigInitial, first, second);
    return find_ligature(tvmw::bidi::kLigIsolated, first, second);
}

// Shapes one paragraph's visual text in place, the result at the end of the
// buffer: answers where it starts (the length drops by one per ligature).
uint32_t shape(UTF16_T *text, uint32_t n, uint8_t *jt, uint8_t *forms) {
    for (uint32_t i = 0; i < n; ++i) jt[i] = wgl_bidi_get_joining(text[i]);
    (void)get_chars_glyph(jt, n, forms);  // cannot fail on arguments checked here
    // Walk from the last character to the first, writing the result from the
    // end of the buffer towards its start: a ligature only ever shortens it,
    // so the write position never passes the read position.
    uint32_t w = n;    // next write goes to w - 1
    UTF16_T prev = 0;  // the letter handled before, while still single
    uint8_t prev_form = 0;
    for (uint32_t k = n; k-- > 0;) {
        UTF16_T c = text[k];
        if (prev != 0 && is_arabic(c) && is_arabic(prev)) {
            UTF16_T lig = ligature(prev, prev_form, c, forms[k]);
            if (lig != 0) {
                text[w] = lig;  // replaces the character written last
                prev = 0;
                continue;
            }
        }
        UTF16_T glyph = select_char_glyph(k, text, forms);
        text[--w] = glyph;  // w - 1 >= k: nothing still to be read
        prev = c;
        prev_form = forms[k];
    }
    return w;
}

}  // namespace

extern "C" {

TVMW_API int32_t check_exist_arabic(const UTF16_T *w2s_str, uint32_t ui4_count) {
    if (w2s_str == nullptr) return 0;
    for (uint32_t i = 0; i < ui4_count && w2s_str[i] != 0; ++i) {
        if (is_arabic(w2s_str[i])) return 1;
    }
    return 0;
}

TVMW_API uint8_t wgl_bidi_get_joining(UTF16_T c) {
    if (c >= 0x600 && c <= 0x6FF) return Joining_Block0600[c & 0xFF];
    if (c >= 0x74A && c <= 0x77F) return Joining_Block0750[c % 48];
    if (c == 0xAD) return ARAB_JT_TRANSPARENT;
    if (c == 0x200D || c == 0x7FA) return ARAB_JT_CAUSING;
    return ARAB_JT_NONE;
}

TVMW_API int32_t get_chars_glyph(const uint8_t *jt, uint32_t n, uint8_t *forms) {
    if (jt == nullptr || forms == nullptr) return -1;
    // The walk runs from the last character to the first; transparent
    // characters are skipped when looking at neighbours.
    uint8_t before = ARAB_JT_NONE;
    for (uint32_t k = n; k-- > 0;) {
        uint8_t t = jt[k];
        forms[k] = ARAB_FORM_ISOLATED;
        if (t == ARAB_JT_TRANSPARENT) continue;
        uint8_t after = ARAB_JT_NONE;
        for (uint32_t j = k; j-- > 0;) {
            if (jt[j] != ARAB_JT_TRANSPARENT) {
                after = jt[j];
                break;
            }
        }
        if (t == ARAB_JT_RIGHT) {
            forms[k] = joins_after(before) ? ARAB_FORM_FINAL : ARAB_FORM_ISOLATED;
        } else if (t == ARAB_JT_DUAL) {
            if (joins_after(before)) {
                forms[k] = joins_before(after) ? ARAB_FORM_MEDIAL : ARAB_FORM_FINAL;
            } else {
                forms[k] = joins_before(after) ? ARAB_FORM_INITIAL : ARAB_FORM_ISOLATED;
            }
        }
        before = t;
    }
    return 0;
}

TVMW_API UTF16_T select_char_glyph(uint32_t ui4_idx, const UTF16_T *w2s_text, const uint8_t *pui1_forms) {
    if (w2s_text == nullptr || pui1_forms == nullptr) return 0;
    UTF16_T c = w2s_text[ui4_idx];
    const ArabForm *f = find_form(c);
    if (f == nullptr) return c;
    UTF16_T g = 0;
    switch (pui1_forms[ui4_idx]) {
    case ARAB_FORM_FINAL: g = f->ui2_final; break;
    case ARAB_FORM_MEDIAL: g = f->ui2_medial; break;
    case ARAB_FORM_INITIAL: g = f->ui2_initial; break;
    default: break;
    }
    return g != 0 ? g : c;
}

TVMW_API int32_t reorder_arabic(const UTF16_T *w2s_str, uint32_t ui4_unused, uint8_t *pui1_dir, UTF16_T *w2s_out,
                                uint16_t *pui2_len) {
    (void)ui4_unused;
    if (w2s_str == nullptr || w2s_out == nullptr) return -1;
    uint32_t n = 0;
    while (w2s_str[n] != 0) {
        if (++n > kMaxLen) return -1;
    }
    uint8_t own_dir[2] = {1, 0};
    uint8_t *dir = pui1_dir != nullptr ? pui1_dir : own_dir;
    if (n <= 1) {
        if (n == 1) w2s_out[0] = w2s_str[0];
        if (pui2_len != nullptr) *pui2_len = static_cast<uint16_t>(n);
        return 0;
    }
    // Paragraphs, each reordered at the start of the output and then moved
    // to its mirrored place: the last paragraph comes first.
    int8_t para = BIDI_PARA_UNDECIDED;
    for (uint32_t s = 0; s < n;) {
        uint32_t m = paragraph_len(w2s_str, s, n);
        std::memmove(w2s_out, w2s_str + s, m * sizeof(UTF16_T));
        if (m >= 2) (void)reorder_text(w2s_str + s, m, dir, w2s_out, &para);  // lengths checked above
        std::memmove(w2s_out + (n - s - m), w2s_out, m * sizeof(UTF16_T));
        s += m;
    }
    uint8_t *jt = static_cast<uint8_t *>(x_mem_alloc(2 * static_cast<size_t>(n)));
    if (jt == nullptr) {
        if (pui2_len != nullptr) *pui2_len = static_cast<uint16_t>(n);
        return -5;
    }
    // Each paragraph is shaped on its own: the letters of two paragraphs
    // never join, though one's end meets the next one's start in the output.
    // From the first paragraph (the output's right end) on, the shaped text
    // is packed against the end of the output, then moved to its start.
    uint32_t tail = n;  // the shaped paragraphs so far fill [tail, n)
    for (uint32_t s = 0; s < n;) {
        uint32_t m = paragraph_len(w2s_str, s, n);
        UTF16_T *seg = w2s_out + (n - s - m);  // ends at or before tail
        uint32_t w = shape(seg, m, jt, jt + n);
        tail -= m - w;
        std::memmove(w2s_out + tail, seg + w, (m - w) * sizeof(UTF16_T));
        s += m;
    }
    x_mem_free(jt);
    uint32_t len = n - tail;
    std::memmove(w2s_out, w2s_out + tail, len * sizeof(UTF16_T));
    if (pui2_len != nullptr) *pui2_len = static_cast<uint16_t>(len);
    return 0;
}

}  // extern "C"
