// The formatted-text view's row viewport: which run of whole rows of the
// document is visible, moved by rows and pages. Heights are summed in 64
// bits and row indexes computed in 32, so that tall rows and long scrolls
// neither wrap nor go backwards; the stored visible height saturates.
#include <cstring>

#include "x_wgl.h"
#include "x_wgl_hts.h"

namespace {

using Row = WGL_HTMGR_ROW_T;

constexpr uint32_t kMaxLineHeight = 0x7FFFFFFF;

uint64_t lh(const Row *r) { return wgl_hts_cnt_tool_get_line_height(r); }

uint16_t saturate(uint64_t h) { return h > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(h); }

uint32_t row_count(const WGL_HTS_VP_T *vp) { return vp->pt_doc->ui2_row_num; }

// A run of rows: its first and last index and its height.
struct Run {
    uint32_t first;
    uint32_t last;
    uint64_t height;
};

// The row at an index, through the document's lookup.
int32_t row_at(WGL_HTS_VP_T *vp, uint32_t idx, Row **out) {
    return wgl_htmgr_get_row_info(vp->pt_doc, static_cast<uint16_t>(idx), out);
}

// Adds rows after run.last while they fit; r is the row at run.last.
// Answers the row at the new run.last.
const Row *grow_forward(const WGL_HTS_VP_T *vp, const Row *r, Run *run) {
    const uint32_t n = row_count(vp);
    for (const Row *x = r->pt_next; x != nullptr && run->last + 1 < n; x = x->pt_next) {
        const uint64_t h = run->height + lh(x);
        if (h > vp->ui2_vp_height) break;
        run->height = h;
        ++run->last;
        r = x;
    }
    return r;
}

// Adds rows before run.first while they fit; r is the row at run.first.
// Answers the row at the new run.first.
const Row *grow_backward(const WGL_HTS_VP_T *vp, const Row *r, Run *run) {
    for (const Row *x = r->pt_prev; x != nullptr && run->first > 0; x = x->pt_prev) {
        const uint64_t h = run->height + lh(x);
        if (h > vp->ui2_vp_height) break;
        run->height = h;
        --run->first;
        r = x;
    }
    return r;
}

// The rows at the first and last index of the run a re-check stored (none
// when it stored none): a move that starts near the run walks from them
// instead of from the document's first row.
struct Ends {
    const Row *first = nullptr;
    const Row *last = nullptr;
};

// The run filled forward (or backward) from the row r at idx: the row
// itself always, however tall, then its neighbours while they fit.
void fill_from(const WGL_HTS_VP_T *vp, const Row *r, uint32_t idx, bool forward, Run *run, Ends *ends) {
    *run = Run{idx, idx, lh(r)};
    const Row *end = forward ? grow_forward(vp, r, run) : grow_backward(vp, r, run);
    if (ends != nullptr) *ends = forward ? Ends{r, end} : Ends{end, r};
}

int32_t fill(WGL_HTS_VP_T *vp, uint32_t idx, bool forward, Run *run, Ends *ends = nullptr) {
    Row *r = nullptr;
    const int32_t i4 = row_at(vp, idx, &r);
    if (i4 != 0) return i4;
    fill_from(vp, r, idx, forward, run, ends);
    return 0;
}

// The row at idx, walked from whichever of the run's ends (as the last
// re-check stored them) or the document's first row lies nearest; the
// document's lookup when the links end early.
int32_t row_near(WGL_HTS_VP_T *vp, const Ends &e, uint32_t idx, Row **out) {
    const Row *base = nullptr;
    uint32_t base_idx = 0, best = idx;
    auto consider = [&](const Row *r, uint32_t at) {
        const uint32_t d = at > idx ? at - idx : idx - at;
        if (r != nullptr && d < best) {
            base = r;
            base_idx = at;
            best = d;
        }
    };
    consider(e.first, vp->ui2_first);
    consider(e.last, vp->ui2_last);
    if (base == nullptr) return row_at(vp, idx, out);
    const Row *r = base;
    for (uint32_t i = base_idx; r != nullptr && i < idx; ++i) r = r->pt_next;
    for (uint32_t i = base_idx; r != nullptr && i > idx; --i) r = r->pt_prev;
    if (r == nullptr || r == &vp->pt_doc->t_row_head) return row_at(vp, idx, out);
    *out = const_cast<Row *>(r);
    return 0;
}

int32_t fill_near(WGL_HTS_VP_T *vp, const Ends &e, uint32_t idx, bool forward, Run *run) {
    Row *r = nullptr;
    const int32_t i4 = row_near(vp, e, idx, &r);
    if (i4 != 0) return i4;
    fill_from(vp, r, idx, forward, run, nullptr);
    return 0;
}

void store(WGL_HTS_VP_T *vp, const Run &run) {
    vp->ui2_first = static_cast<uint16_t>(run.first);
    vp->ui2_last = static_cast<uint16_t>(run.last);
    vp->ui2_cur_height = saturate(run.height);
}

// Re-checks the visible run against the document. An empty document shows
// nothing: first, last and height 0.
int32_t refresh(WGL_HTS_VP_T *vp, bool *changed, Ends *ends = nullptr) {
    *changed = false;
    if (vp->ui2_vp_height == 0) return 0;
    const uint32_t n = row_count(vp);
    if (n == 0) {
        *changed = vp->ui2_first != 0 || vp->ui2_last != 0 || vp->ui2_cur_height != 0;
        store(vp, Run{0, 0, 0});
        return 0;
    }
    Run run{};
    if (vp->ui2_last < n) {
        const int32_t i4 = fill(vp, vp->ui2_first, true, &run, ends);
        if (i4 != 0) return i4;
        *changed = run.last != vp->ui2_last || saturate(run.height) != vp->ui2_cur_height;
    } else {
        const int32_t i4 = fill(vp, n - 1, false, &run, ends);
        if (i4 != 0) return i4;
        *changed = run.first != vp->ui2_first || run.last != vp->ui2_last;
    }
    store(vp, run);
    return 0;
}

// The common frame of every move: remember the run, re-check, move, and
// report whether the first or the last row ended elsewhere.
template <typename Move>
int32_t move(WGL_HTS_VP_T *vp, uint8_t *pui1_changed, Move do_move) {
    if (vp == nullptr || vp->pt_doc == nullptr || pui1_changed == nullptr) return WGLR_INV_ARG;
    *pui1_changed = 0;
    const uint16_t old_first = vp->ui2_first;
    const uint16_t old_last = vp->ui2_last;
    bool refreshed = false;
    Ends ends;
    int32_t i4 = refresh(vp, &refreshed, &ends);
    if (i4 == 0 && vp->ui2_vp_height != 0 && row_count(vp) != 0) i4 = do_move(ends);
    *pui1_changed = (refreshed || vp->ui2_first != old_first || vp->ui2_last != old_last) ? 1 : 0;
    return i4;
}

// A query: re-check, then read.
int32_t query(WGL_HTS_VP_T *vp, uint8_t *pui1_changed) {
    if (vp == nullptr || vp->pt_doc == nullptr || pui1_changed == nullptr) return WGLR_INV_ARG;
    bool changed = false;
    const int32_t i4 = refresh(vp, &changed);
    *pui1_changed = changed ? 1 : 0;
    return i4;
}

// A query of one field: re-check, then read it.
int32_t query_field(WGL_HTS_VP_T *vp, uint16_t WGL_HTS_VP_T::*field, uint16_t *out, uint8_t *pui1_changed) {
    if (out == nullptr) return WGLR_INV_ARG;
    const int32_t i4 = query(vp, pui1_changed);
    if (i4 == 0) *out = vp->*field;
    return i4;
}

}  // namespace

extern "C" {

uint32_t wgl_hts_cnt_tool_get_line_height(const WGL_HTMGR_ROW_T *pt_row) {
    if (pt_row == nullptr) return 0;
    int64_t h = pt_row->ui2_height;
    const WGL_HTMGR_PARAG_T *p = pt_row->pt_parag;
    if (p != nullptr) {
        h += static_cast<int64_t>(p->t_gap.i4_row_above) + p->t_gap.i4_row_below;
        if (p->pt_first_row == pt_row) h += p->t_gap.ui2_above;
        if (p->pt_last_row == pt_row) h += p->t_gap.ui2_below;
    }
    if (h < 0) return 0;
    return h > kMaxLineHeight ? kMaxLineHeight : static_cast<uint32_t>(h);
}

// A refused init still leaves the viewport cleared: without a document
// every later call refuses too, instead of following whatever the record
// held before (another document, or nothing at all).
int32_t wgl_hts_vp_init(WGL_HTS_VP_T *pt_vp, uint16_t ui2_flags, uint16_t ui2_vp_height, WGL_HTMGR_T *pt_doc) {
    if (pt_vp == nullptr) return WGLR_INV_ARG;
    std::memset(pt_vp, 0, sizeof *pt_vp);
    if (pt_doc == nullptr) return WGLR_INV_ARG;
    pt_vp->ui2_flags = ui2_flags;
    pt_vp->ui2_vp_height = ui2_vp_height;
    pt_vp->pt_doc = pt_doc;
    return 0;
}

int32_t wgl_hts_vp_destroy(WGL_HTS_VP_T *pt_vp) {
    if (pt_vp != nullptr) std::memset(pt_vp, 0, sizeof *pt_vp);
    return 0;
}

int32_t wgl_hts_vp_set_vp_size(WGL_HTS_VP_T *pt_vp, uint16_t ui2_vp_height, uint8_t *pui1_changed) {
    if (pt_vp == nullptr || pui1_changed == nullptr) return WGLR_INV_ARG;
    pt_vp->ui2_vp_height = ui2_vp_height;
    *pui1_changed = 0;
    return 0;
}

int32_t wgl_hts_vp_sync(WGL_HTS_VP_T *pt_vp, uint8_t *pui1_changed) { return query(pt_vp, pui1_changed); }

int32_t wgl_hts_vp_get_state(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_first, uint16_t *pui2_last, uint16_t *pui2_height,
                             uint8_t *pui1_changed) {
    if (pui2_first == nullptr || pui2_last == nullptr || pui2_height == nullptr) return WGLR_INV_ARG;
    const int32_t i4 = query(pt_vp, pui1_changed);
    if (i4 != 0) return i4;
    *pui2_first = pt_vp->ui2_first;
    *pui2_last = pt_vp->ui2_last;
    *pui2_height = pt_vp->ui2_cur_height;
    return 0;
}

int32_t wgl_hts_vp_get_cur_size(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_height, uint8_t *pui1_changed) {
    return query_field(pt_vp, &WGL_HTS_VP_T::ui2_cur_height, pui2_height, pui1_changed);
}

int32_t wgl_hts_vp_get_first(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_row, uint8_t *pui1_changed) {
    return query_field(pt_vp, &WGL_HTS_VP_T::ui2_first, pui2_row, pui1_changed);
}

int32_t wgl_hts_vp_get_last(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_row, uint8_t *pui1_changed) {
    return query_field(pt_vp, &WGL_HTS_VP_T::ui2_last, pui2_row, pui1_changed);
}

int32_t wgl_hts_vp_get_page_num(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_count, uint8_t *pui1_changed) {
    if (pui2_count == nullptr) return WGLR_INV_ARG;
    int32_t i4 = query(pt_vp, pui1_changed);
    if (i4 != 0) return i4;
    const uint32_t n = row_count(pt_vp);
    uint32_t pages = 1;
    if (n != 0) {
        Row *r = nullptr;
        i4 = row_at(pt_vp, 0, &r);
        if (i4 != 0) return i4;
        uint64_t h = lh(r);
        uint32_t idx = 1;
        for (const Row *x = r->pt_next; x != nullptr && idx < n; x = x->pt_next, ++idx) {
            const uint64_t l = lh(x);
            if (h + l > pt_vp->ui2_vp_height) {
                ++pages;
                h = l;
            } else {
                h += l;
            }
        }
    }
    *pui2_count = pages > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(pages);
    return 0;
}

int32_t wgl_hts_vp_set_first(WGL_HTS_VP_T *pt_vp, uint16_t ui2_row, uint8_t *pui1_changed) {
    if (pt_vp == nullptr || pt_vp->pt_doc == nullptr || pui1_changed == nullptr) return WGLR_INV_ARG;
    bool changed = false;
    int32_t i4 = refresh(pt_vp, &changed);
    *pui1_changed = changed ? 1 : 0;
    if (i4 != 0) return i4;
    if (ui2_row >= row_count(pt_vp)) return WGLR_INV_ARG;
    if (pt_vp->ui2_vp_height == 0 || ui2_row == pt_vp->ui2_first) return 0;
    Run run{};
    i4 = fill(pt_vp, ui2_row, true, &run);
    if (i4 != 0) return i4;
    store(pt_vp, run);
    *pui1_changed = 1;
    return 0;
}

int32_t wgl_hts_vp_scrl_down(WGL_HTS_VP_T *pt_vp, uint16_t ui2_rows, uint8_t *pui1_changed) {
    return move(pt_vp, pui1_changed, [pt_vp, ui2_rows](const Ends &e) -> int32_t {
        const uint32_t n = row_count(pt_vp);
        if (ui2_rows == 0 || pt_vp->ui2_last + 1u >= n) return 0;
        uint32_t last = static_cast<uint32_t>(pt_vp->ui2_last) + ui2_rows;
        if (last > n - 1) last = n - 1;
        Run run{};
        const int32_t i4 = fill_near(pt_vp, e, last, false, &run);
        if (i4 == 0) store(pt_vp, run);
        return i4;
    });
}

int32_t wgl_hts_vp_scrl_up(WGL_HTS_VP_T *pt_vp, uint16_t ui2_rows, uint8_t *pui1_changed) {
    return move(pt_vp, pui1_changed, [pt_vp, ui2_rows](const Ends &e) -> int32_t {
        if (ui2_rows == 0 || pt_vp->ui2_first == 0) return 0;
        const uint32_t first = ui2_rows >= pt_vp->ui2_first ? 0u : pt_vp->ui2_first - ui2_rows;
        Run run{};
        const int32_t i4 = fill_near(pt_vp, e, first, true, &run);
        if (i4 == 0) store(pt_vp, run);
        return i4;
    });
}

int32_t wgl_hts_vp_page_down(WGL_HTS_VP_T *pt_vp, uint8_t *pui1_changed) {
    return move(pt_vp, pui1_changed, [pt_vp](const Ends &e) -> int32_t {
        if (pt_vp->ui2_last + 1u >= row_count(pt_vp)) return 0;
        Row *last = nullptr;
        const int32_t i4 = row_near(pt_vp, e, pt_vp->ui2_last, &last);
        if (i4 != 0) return i4;
        Row *next = last->pt_next;
        if (next == nullptr) return WGLR_INTERNAL;
        Run run{pt_vp->ui2_last + 1u, pt_vp->ui2_last + 1u, lh(next)};
        Row *start = next;
        if ((pt_vp->ui2_flags & WGL_HTS_VP_FLAG_OVERLAP) != 0 && pt_vp->ui2_first == pt_vp->ui2_last &&
            lh(last) + lh(next) <= pt_vp->ui2_vp_height) {
            run = Run{pt_vp->ui2_last, pt_vp->ui2_last, lh(last)};
            start = last;
        }
        grow_forward(pt_vp, start, &run);
        if ((pt_vp->ui2_flags & WGL_HTS_VP_FLAG_FULL_LAST) != 0 && run.first > 0 && run.height < pt_vp->ui2_vp_height) {
            grow_backward(pt_vp, start, &run);
        }
        store(pt_vp, run);
        return 0;
    });
}

int32_t wgl_hts_vp_page_up(WGL_HTS_VP_T *pt_vp, uint8_t *pui1_changed) {
    return move(pt_vp, pui1_changed, [pt_vp](const Ends &e) -> int32_t {
        if (pt_vp->ui2_first == 0) return 0;
        Row *first = nullptr;
        const int32_t i4 = row_near(pt_vp, e, pt_vp->ui2_first, &first);
        if (i4 != 0) return i4;
        Row *prev = first->pt_prev;
        if (prev == nullptr) return WGLR_INTERNAL;
        Run run{pt_vp->ui2_first - 1u, pt_vp->ui2_first - 1u, lh(prev)};
        Row *bottom = prev;
        if ((pt_vp->ui2_flags & WGL_HTS_VP_FLAG_OVERLAP) != 0 && lh(prev) + lh(first) <= pt_vp->ui2_vp_height) {
            run = Run{pt_vp->ui2_first, pt_vp->ui2_first, lh(first)};
            bottom = first;
        }
        grow_backward(pt_vp, bottom, &run);
        if (run.last + 1 < row_count(pt_vp) && run.height < pt_vp->ui2_vp_height) grow_forward(pt_vp, bottom, &run);
        store(pt_vp, run);
        return 0;
    });
}

}  // extern "C"
