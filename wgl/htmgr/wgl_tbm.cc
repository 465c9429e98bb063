// The text buffer of a formatted-text document. Every write reserves its
// room first, so that a failure leaves the array and every range as they
// were; sums of indices are taken in 32 bits (a 16-bit sum past 65535 would
// wrap below the limit and pass it).
#include "wgl/htmgr/wgl_tbm.h"

#include <cstdint>
#include <cstring>

#include "x_mem.h"

namespace {

using Range = WGL_TBM_TEXT_RANGE_T;

constexpr uint32_t kNull = WGL_TBM_NULL_IDX;
constexpr uint32_t kNoIns = WGL_TBM_NO_INS_IDX;
constexpr uint32_t kMax = WGL_TBM_MAX_LEN;
constexpr uint32_t kStep = WGL_TBM_GROW_STEP;

// Only the start index marks a range as empty; an emptied range stays linked in the list until it
// is removed, so the walks below have to step over it.
bool is_empty(const Range *r) { return r->ui2_start == kNull; }
void set_empty(Range *r) { r->ui2_start = r->ui2_end = WGL_TBM_NULL_IDX; }
// Clearing the links as well puts the range outside the list: valid_range refuses a range without
// pt_prev, and so does wgl_tbm_remove_text_range.
void reset(Range *r) {
    set_empty(r);
    r->pt_next = r->pt_prev = nullptr;
}
// Both ends are inclusive, so 3..5 counts 3. An empty range has equal ends and would count 1, not
// 0, so emptiness must be tested separately.
uint32_t count(const Range *r) { return static_cast<uint32_t>(r->ui2_end) - r->ui2_start + 1; }

// A range of units now in the buffer, linked into the list.
bool valid_range(const WGL_TBM_T *t, const Range *r) {
    // The head is only the list's anchor and holds no units. Since it is the first range's
    // pt_prev, a null pt_prev means the range is not linked.
    return r != nullptr && r != &t->t_head && r->pt_prev != nullptr && r->ui2_start < t->ui2_len &&
           r->ui2_end < t->ui2_len && r->ui2_end >= r->ui2_start;
}
// The insertion index must name a unit that exists; p equal to the length is refused. Text grows
// past its end through a write without an insertion inside it, which raises the length to g + n.
bool valid_ins(const WGL_TBM_T *t, uint32_t p) { return p == kNoIns || p < t->ui2_len; }

// Makes room for `need` units; nothing changes on failure. The limit is
// looked at first: growth in steps of 2048 takes the capacity past it, and
// a need that fits that capacity must still not pass the limit.
int32_t reserve(WGL_TBM_T *t, uint32_t need) {
    if (need > kMax) return HTMGRR_NO_ROOM;
    if (need <= t->ui2_capacity) return HTMGRR_OK;
    uint32_t shortfall = need - t->ui2_capacity;
    // Growth goes in whole steps. With steps of 2048, a shortfall of 1 adds 2048, while a
    // shortfall of 5000 adds 2 * 2048 + 2048 = 6144. An exact multiple above one step gets one
    // step more than it needs.
    uint32_t add = shortfall <= kStep ? kStep : shortfall / kStep * kStep + kStep;
    uint32_t cap = t->ui2_capacity + add;  // at most 61440 + 2048
    // Grown in place where the heap can (a large array is remapped, not
    // copied page by page); a refusal leaves the old array as it was.
    auto *buf = static_cast<UTF16_T *>(x_mem_realloc(t->pw2s_buf, cap * sizeof(UTF16_T)));
    if (buf == nullptr) return HTMGRR_NO_ROOM;
    t->pw2s_buf = buf;
    t->ui2_capacity = static_cast<uint16_t>(cap);
    return HTMGRR_OK;
}

// The text to write, copied aside when it lies in the array itself (growth
// would free it, a move would shift it).
class Staged {
public:
    Staged(const WGL_TBM_T *t, const UTF16_T *text, uint32_t n) : text_(text) {
        auto a = reinterpret_cast<uintptr_t>(text);
        auto b = reinterpret_cast<uintptr_t>(t->pw2s_buf);
        // The addresses are compared as integers because the text may belong to an unrelated
        // object. The whole capacity counts as the array, not just the part in use, and only the
        // start of the text is looked at.
        if (n == 0 || text == nullptr || b == 0 || a < b || a >= b + t->ui2_capacity * sizeof(UTF16_T)) return;
        own_ = static_cast<UTF16_T *>(x_mem_alloc(n * sizeof(UTF16_T)));
        if (own_ == nullptr) {
            // A constructor cannot return a code, so the failure is kept here; callers must ask
            // failed() before they reserve room or touch a range.
            failed_ = true;
            return;
        }
        std::memcpy(own_, text, n * sizeof(UTF16_T));
        text_ = own_;
    }
    // The copy lives as long as the object, so it has to stay in scope until put has run. When no
    // copy was made, text() is the caller's own pointer and is not freed here.
    ~Staged() { x_mem_free(own_); }
    Staged(const Staged &) = delete;
    Staged &operator=(const Staged &) = delete;
    bool failed() const { return failed_; }
    const UTF16_T *text() const { return text_; }

private:
    const UTF16_T *text_;
    UTF16_T *own_ = nullptr;
    bool failed_ = false;
};

// Moves r and every range behind it by d units. Empty ranges are skipped, because adding d to
// their null index would turn them into ranges that seem to hold text.
void shift(Range *r, int32_t d) {
    for (; r != nullptr; r = r->pt_next) {
        if (is_empty(r)) continue;
        r->ui2_start = static_cast<uint16_t>(r->ui2_start + d);
        r->ui2_end = static_cast<uint16_t>(r->ui2_end + d);
    }
}

// Units from p to the end of the text move back by d (the room is there).
void move_back(WGL_TBM_T *t, uint32_t p, uint32_t d) {
    // With p at the length there is nothing behind to move. The length itself is left alone, so
    // the caller must add d to it afterwards; doing so earlier would make this move too many
    // units.
    if (p < t->ui2_len) {
        std::memmove(t->pw2s_buf + p + d, t->pw2s_buf + p, (t->ui2_len - p) * sizeof(UTF16_T));
    }
}

// Overwrite of the units up to `last` for the ranges from r on (all starting
// at or after the written start): those wholly covered become empty, the
// first reaching beyond starts after the span.
void overwrite_behind(Range *r, uint32_t last) {
    for (; r != nullptr; r = r->pt_next) {
        if (is_empty(r)) continue;
        // For a write over 5..9, a range 5..7 becomes empty and a following 8..12 becomes 10..12.
        // Ranges further on start behind that one, so the walk can stop there.
        if (r->ui2_end <= last) {
            set_empty(r);
            continue;
        }
        if (r->ui2_start <= last) r->ui2_start = static_cast<uint16_t>(last + 1);
        return;
    }
}

// Insertion at p of a write ending before `after` (g + n), pushing back by d,
// for the ranges from r on.
void insert_behind(Range *r, uint32_t p, uint32_t after, uint32_t d) {
    for (; r != nullptr; r = r->pt_next) {
        if (is_empty(r)) continue;
        // This range lies wholly between the written start and p, so its units are overwritten and
        // none are pushed back.
        if (r->ui2_end < p) {
            set_empty(r);
            continue;
        }
        // A range that straddles p loses its head and keeps its pushed tail. With g = 4, n = 5 and
        // p = 6, d is 3 and after is 9: a range 5..8 becomes 9..11, its old units 6 to 8. A range
        // starting at p or later just moves by d.
        r->ui2_start = static_cast<uint16_t>(r->ui2_start < p ? after : r->ui2_start + d);
        r->ui2_end = static_cast<uint16_t>(r->ui2_end + d);
        shift(r->pt_next, static_cast<int32_t>(d));
        return;
    }
}

// An insertion index equal to last + 1 is not inside: the write then ends right before it and is a
// plain overwrite that pushes nothing back.
bool inside(uint32_t p, uint32_t first, uint32_t last) { return p != kNoIns && p >= first && p <= last; }

// The write rule at g for the ranges from `behind` on, with the room
// reserved: overwrite or insertion by where p lies.
void write_behind(WGL_TBM_T *t, Range *behind, uint32_t g, uint32_t n, uint32_t p) {
    uint32_t last = g + n - 1;
    if (!inside(p, g, last)) {
        overwrite_behind(behind, last);
        if (g + n > t->ui2_len) t->ui2_len = static_cast<uint16_t>(g + n);
        return;
    }
    // Units g to p - 1 are overwritten and only the remaining d are inserted. For g = 4, n = 5, p
    // = 6, two units are replaced and the text grows by 3.
    uint32_t d = g + n - p;
    // The move needs the old length, so the length is raised only after it.
    move_back(t, p, d);
    insert_behind(behind, p, g + n, d);
    t->ui2_len = static_cast<uint16_t>(t->ui2_len + d);
}

// Gives the text length the write needs, by the same test that the writes use to choose between
// overwriting and inserting. The two must agree, or a write could run past the reserved room. An
// overwrite inside the text asks for less than the present length, which reserve accepts.
uint32_t room_for(const WGL_TBM_T *t, uint32_t g, uint32_t n, uint32_t p) {
    return inside(p, g, g + n - 1) ? t->ui2_len + (g + n - p) : g + n;
}

// Called after the units behind have been moved, since it would otherwise write over units that
// still have to be kept.
void put(WGL_TBM_T *t, uint32_t g, const UTF16_T *text, uint32_t n) {
    std::memmove(t->pw2s_buf + g, text, n * sizeof(UTF16_T));
}

// Operations 5 and 6: new_range linked at offset a into range.
int32_t link_new(WGL_TBM_T *t, Range *r, uint32_t a, const UTF16_T *text, uint32_t n, uint32_t p, Range *nr,
                 Range *sr) {
    if (!valid_range(t, r) || nr == nullptr || nr == r || nr == &t->t_head || sr == r || sr == nr || sr == &t->t_head ||
        !valid_ins(t, p) || (text == nullptr && n > 0)) {
        return HTMGRR_INV_ARG;
    }
    // Nothing is linked for an empty write: the new range stays as the caller passed it.
    if (n == 0) return HTMGRR_OK;
    uint32_t s = r->ui2_start;
    uint32_t c = count(r);
    // Taken now because r is shortened below, while the split range still needs the old end.
    uint32_t r_end = r->ui2_end;
    // At either edge of r nothing is cut in two, so a split range there is a caller's error.
    if ((a == 0 || a == c) && sr != nullptr) return HTMGRR_INV_ARG;
    uint32_t g = s + a;
    uint32_t last = g + n - 1;
    // The rest of r survives if the write ends before r's last unit, or if the insertion index
    // lies in r and pushes its tail back. Otherwise the write covers r's tail and a split range
    // passed in is left unused.
    bool split = a > 0 && a < c && (a + n - 1 < c - 1 || inside(p, g, r_end));
    if (split && sr == nullptr) return HTMGRR_INV_ARG;
    // Staging comes before reserve because growth may move the array and leave the caller's text
    // pointer dangling. Up to the end of reserve no link or index has changed, so each early
    // return leaves the list as it was.
    Staged staged(t, text, n);
    if (staged.failed()) return HTMGRR_NO_ROOM;
    int32_t i4 = reserve(t, room_for(t, g, n, p));
    if (i4 != HTMGRR_OK) return i4;

    Range *old_next = r->pt_next;
    if (a == 0) {
        nr->pt_prev = r->pt_prev;
        nr->pt_next = r;
        r->pt_prev->pt_next = nr;
        r->pt_prev = nr;
        // The walk starts at r, behind the new range, whose indices are not set yet. r itself may
        // be pushed back, lose its head or become empty here.
        write_behind(t, r, g, n, p);
    } else {
        nr->pt_prev = r;
        r->pt_next = nr;
        if (split) {
            nr->pt_next = sr;
            sr->pt_prev = nr;
            sr->pt_next = old_next;
            if (old_next != nullptr) old_next->pt_prev = sr;
            // For r = 10..19, a = 4 and n = 3 without insertion, r becomes 10..13, the new range
            // 14..16 and the split range 17..19. With the insertion index at 15, d is 2: old units
            // 15 to 19 move to 17..21 and only unit 14 is overwritten.
            r->ui2_end = static_cast<uint16_t>(g - 1);
            uint32_t d = 0;
            if (inside(p, g, last)) {
                d = g + n - p;
                move_back(t, p, d);
                // Starts at the old successor: the split range is already linked before it, but
                // gets its indices directly below and must not be shifted too.
                shift(old_next, static_cast<int32_t>(d));
                t->ui2_len = static_cast<uint16_t>(t->ui2_len + d);
            }
            sr->ui2_start = static_cast<uint16_t>(g + n);
            sr->ui2_end = static_cast<uint16_t>(r_end + d);
        } else {
            nr->pt_next = old_next;
            if (old_next != nullptr) old_next->pt_prev = nr;
            // Appending (a == c) leaves r whole; from an offset inside, r ends just before the new
            // text. The write may run on into the ranges behind, which write_behind trims or
            // pushes.
            if (a < c) r->ui2_end = static_cast<uint16_t>(g - 1);
            write_behind(t, old_next, g, n, p);
        }
    }
    nr->ui2_start = static_cast<uint16_t>(g);
    nr->ui2_end = static_cast<uint16_t>(last);
    put(t, g, staged.text(), n);
    return HTMGRR_OK;
}

// Operations 7 and 8: units written into range itself at offset a.
int32_t write_in(WGL_TBM_T *t, Range *r, uint32_t a, const UTF16_T *text, uint32_t n, uint32_t p) {
    if (n == 0) return HTMGRR_OK;
    // Offset a may equal the count, which is how an append reaches this function; g is then the
    // first unit behind the range.
    uint32_t g = r->ui2_start + a;
    uint32_t last = g + n - 1;
    Staged staged(t, text, n);
    if (staged.failed()) return HTMGRR_NO_ROOM;
    int32_t i4 = reserve(t, room_for(t, g, n, p));
    if (i4 != HTMGRR_OK) return i4;
    if (!inside(p, g, last)) {
        // A write that ends within the range leaves its end alone; one that runs over takes the
        // units from the ranges behind.
        if (r->ui2_end < last) r->ui2_end = static_cast<uint16_t>(last);
        overwrite_behind(r->pt_next, last);
        if (last + 1 > t->ui2_len) t->ui2_len = static_cast<uint16_t>(last + 1);
    } else {
        uint32_t d = g + n - p;
        move_back(t, p, d);
        // With the insertion index in the range, its own tail is pushed back and stays part of it,
        // so everything behind moves by d unchanged.
        if (p <= r->ui2_end) {
            r->ui2_end = static_cast<uint16_t>(r->ui2_end + d);
            shift(r->pt_next, static_cast<int32_t>(d));
        } else {
            // With the index further on, the range takes all the written units. Appending 3 units
            // to 0..4 with the index at 5 gives 0..7, and a following range 5..5 becomes 8..8.
            r->ui2_end = static_cast<uint16_t>(last);
            insert_behind(r->pt_next, p, g + n, d);
        }
        t->ui2_len = static_cast<uint16_t>(t->ui2_len + d);
    }
    put(t, g, staged.text(), n);
    return HTMGRR_OK;
}

// Units f..l (absolute, within the text) leave the array; every range from r
// on keeps what it had outside them.
void cut(WGL_TBM_T *t, Range *r, uint32_t f, uint32_t l) {
    uint32_t k = l - f + 1;
    if (l + 1 < t->ui2_len) {
        std::memmove(t->pw2s_buf + f, t->pw2s_buf + l + 1, (t->ui2_len - l - 1) * sizeof(UTF16_T));
    }
    for (; r != nullptr; r = r->pt_next) {
        if (is_empty(r)) continue;
        uint32_t s = r->ui2_start;
        uint32_t e = r->ui2_end;
        // A range that ends before the cut keeps its indices. The walk still goes on, since the
        // ranges behind it may be touched.
        if (e < f) continue;
        if (s >= f && e <= l) {
            set_empty(r);
            continue;
        }
        // Cutting 4..6 (k = 3) turns 2..5 into 2..3, 5..9 into 4..6 and 8..9 into 5..6. The end f
        // - 1 cannot go below zero: it is used only when the range starts before f.
        r->ui2_start = static_cast<uint16_t>(s < f ? s : s > l ? s - k : f);
        r->ui2_end = static_cast<uint16_t>(e > l ? e - k : f - 1);
    }
    t->ui2_len = static_cast<uint16_t>(t->ui2_len - k);
}

}  // namespace

extern "C" {

// On failure the buffer is null with capacity and length 0, the same state that destroy leaves.
int32_t wgl_tbm_init(WGL_TBM_T *pt_tbm) {
    if (pt_tbm == nullptr) return HTMGRR_INV_ARG;
    reset(&pt_tbm->t_head);
    pt_tbm->ui2_len = 0;
    pt_tbm->pw2s_buf = static_cast<UTF16_T *>(x_mem_alloc(kStep * sizeof(UTF16_T)));
    pt_tbm->ui2_capacity = pt_tbm->pw2s_buf != nullptr ? WGL_TBM_GROW_STEP : 0;
    return pt_tbm->pw2s_buf != nullptr ? HTMGRR_OK : HTMGRR_NO_ROOM;
}

// Ranges still linked are neither freed nor reset, since their storage is the caller's; they must
// not be used with this buffer afterwards.
void wgl_tbm_destroy(WGL_TBM_T *pt_tbm) {
    if (pt_tbm == nullptr) return;
    x_mem_free(pt_tbm->pw2s_buf);
    pt_tbm->pw2s_buf = nullptr;
    pt_tbm->ui2_capacity = 0;
    pt_tbm->ui2_len = 0;
    reset(&pt_tbm->t_head);
}

// Checks nothing, so the range must hold text and the offset must lie in it. The pointer goes
// stale once a write grows the array, and the units under it can shift with any insertion or
// deletion.
UTF16_T *wgl_tbm_get_text(WGL_TBM_T *pt_tbm, const WGL_TBM_TEXT_RANGE_T *pt_range, uint16_t ui2_offset) {
    return pt_tbm->pw2s_buf + pt_range->ui2_start + ui2_offset;
}

int32_t wgl_tbm_clear_all_and_write_first_text_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range,
                                                     const UTF16_T *pw2s_text, uint16_t ui2_n) {
    if (pt_tbm == nullptr || pt_range == nullptr || pt_range == &pt_tbm->t_head || pw2s_text == nullptr || ui2_n == 0) {
        return HTMGRR_INV_ARG;
    }
    Staged staged(pt_tbm, pw2s_text, ui2_n);
    if (staged.failed()) return HTMGRR_NO_ROOM;
    int32_t i4 = reserve(pt_tbm, ui2_n);
    if (i4 != HTMGRR_OK) return i4;
    // The range's former indices and links are not read, so it may come in uninitialised. Ranges
    // linked before are dropped from the list without being touched and keep stale indices.
    pt_range->ui2_start = 0;
    pt_range->ui2_end = static_cast<uint16_t>(ui2_n - 1);
    pt_range->pt_next = nullptr;
    pt_range->pt_prev = &pt_tbm->t_head;
    pt_tbm->t_head.pt_next = pt_range;
    put(pt_tbm, 0, staged.text(), ui2_n);
    pt_tbm->ui2_len = ui2_n;
    return HTMGRR_OK;
}

int32_t wgl_tbm_insert_new_text_range_and_override_text(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range,
                                                        uint16_t ui2_offset, const UTF16_T *pw2s_text, uint16_t ui2_n,
                                                        uint16_t ui2_ins_idx, WGL_TBM_TEXT_RANGE_T *pt_new_range,
                                                        WGL_TBM_TEXT_RANGE_T *pt_split_range) {
    // The offset must name a unit of the range; the position just behind its last unit belongs to
    // the append function below.
    if (pt_tbm == nullptr || !valid_range(pt_tbm, pt_range) || ui2_offset > count(pt_range) - 1) {
        return HTMGRR_INV_ARG;
    }
    return link_new(pt_tbm, pt_range, ui2_offset, pw2s_text, ui2_n, ui2_ins_idx, pt_new_range, pt_split_range);
}

int32_t wgl_tbm_append_new_text_range_and_override_text(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range,
                                                        const UTF16_T *pw2s_text, uint16_t ui2_n, uint16_t ui2_ins_idx,
                                                        WGL_TBM_TEXT_RANGE_T *pt_new_range,
                                                        WGL_TBM_TEXT_RANGE_T *pt_split_range) {
    if (pt_tbm == nullptr || !valid_range(pt_tbm, pt_range)) return HTMGRR_INV_ARG;
    // Passing the count as offset places the new range right behind this one, so with text to
    // write the split range must be null.
    return link_new(pt_tbm, pt_range, count(pt_range), pw2s_text, ui2_n, ui2_ins_idx, pt_new_range, pt_split_range);
}

int32_t wgl_tbm_write_text_in_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range, uint16_t ui2_offset,
                                    const UTF16_T *pw2s_text, uint16_t ui2_n, uint16_t ui2_ins_idx) {
    if (pt_tbm == nullptr || !valid_range(pt_tbm, pt_range) || !valid_ins(pt_tbm, ui2_ins_idx) ||
        ui2_offset > count(pt_range) - 1 || (pw2s_text == nullptr && ui2_n > 0)) {
        return HTMGRR_INV_ARG;
    }
    return write_in(pt_tbm, pt_range, ui2_offset, pw2s_text, ui2_n, ui2_ins_idx);
}

int32_t wgl_tbm_append_text_in_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range, const UTF16_T *pw2s_text,
                                     uint16_t ui2_n, uint16_t ui2_ins_idx) {
    if (pt_tbm == nullptr || !valid_range(pt_tbm, pt_range) || !valid_ins(pt_tbm, ui2_ins_idx) ||
        (pw2s_text == nullptr && ui2_n > 0)) {
        return HTMGRR_INV_ARG;
    }
    return write_in(pt_tbm, pt_range, count(pt_range), pw2s_text, ui2_n, ui2_ins_idx);
}

int32_t wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(WGL_TBM_T *pt_tbm,
                                                                           WGL_TBM_TEXT_RANGE_T *pt_range,
                                                                           const UTF16_T *pw2s_text, uint16_t ui2_n) {
    if (pt_tbm == nullptr || !valid_range(pt_tbm, pt_range)) return HTMGRR_INV_ARG;
    Range *last = pt_range->pt_next;
    // Only the last range moves: one with ranges behind it would leave them
    // pointing at the wrong units.
    if (last == nullptr || last->pt_next != nullptr || !valid_range(pt_tbm, last) ||
        last->ui2_start != pt_range->ui2_end + 1u || (pw2s_text == nullptr && ui2_n > 0)) {
        return HTMGRR_INV_ARG;
    }
    if (ui2_n == 0) return HTMGRR_OK;
    Staged staged(pt_tbm, pw2s_text, ui2_n);
    if (staged.failed()) return HTMGRR_NO_ROOM;
    int32_t i4 = reserve(pt_tbm, static_cast<uint32_t>(pt_tbm->ui2_len) + ui2_n);
    if (i4 != HTMGRR_OK) return i4;
    // The end of the text is reserved, not just the new units, since the last range has to fit
    // behind them. Appending 3 units to 0..4 before a last range 5..5 copies unit 5 to 8, writes
    // 5..7 and leaves 0..7 and 8..8.
    uint32_t g = last->ui2_start;
    if (count(last) == 1) {
        pt_tbm->pw2s_buf[g + ui2_n] = pt_tbm->pw2s_buf[g];
    } else {
        move_back(pt_tbm, g, ui2_n);
    }
    put(pt_tbm, g, staged.text(), ui2_n);
    pt_range->ui2_end = static_cast<uint16_t>(pt_range->ui2_end + ui2_n);
    last->ui2_start = static_cast<uint16_t>(last->ui2_start + ui2_n);
    last->ui2_end = static_cast<uint16_t>(last->ui2_end + ui2_n);
    pt_tbm->ui2_len = static_cast<uint16_t>(pt_tbm->ui2_len + ui2_n);
    return HTMGRR_OK;
}

int32_t wgl_tbm_del_chars_in_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range, uint16_t ui2_first,
                                   uint16_t ui2_last) {
    if (pt_tbm == nullptr || pt_range == nullptr || pt_range->ui2_start >= kMax || pt_range->ui2_end > 0xEFFF ||
        pt_range->ui2_end < pt_range->ui2_start || pt_range->ui2_end >= pt_tbm->ui2_len || ui2_first > ui2_last ||
        ui2_last > pt_range->ui2_end - pt_range->ui2_start) {
        return HTMGRR_INV_ARG;
    }
    // Offsets are inclusive and relative to the range. Deleting all of them leaves the range empty
    // but linked; the walk starts here because ranges in front are not affected.
    cut(pt_tbm, pt_range, pt_range->ui2_start + ui2_first, pt_range->ui2_start + ui2_last);
    return HTMGRR_OK;
}

int32_t wgl_tbm_del_chars_by_bci(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range_before, uint16_t ui2_first,
                                 uint16_t ui2_last) {
    // Here the indices are absolute and inclusive, and the cut may span several ranges. Index 0 is
    // refused because a range must lie wholly before the cut.
    if (pt_tbm == nullptr || ui2_first == 0 || ui2_last < ui2_first || ui2_last >= pt_tbm->ui2_len) {
        return HTMGRR_INV_ARG;
    }
    if (!valid_range(pt_tbm, pt_range_before) || pt_range_before->ui2_end >= ui2_first) {
        return HTMGRR_INV_ARG;
    }
    Range *n = pt_range_before->pt_next;
    // The cut has to begin in or after the next range, so that the walk from there meets every
    // range it changes.
    if (n == nullptr || is_empty(n) || ui2_first < n->ui2_start) return HTMGRR_INV_ARG;
    cut(pt_tbm, n, ui2_first, ui2_last);
    return HTMGRR_OK;
}

int32_t wgl_tbm_remove_text_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range) {
    if (pt_tbm == nullptr || pt_range == nullptr || pt_range == &pt_tbm->t_head || pt_range->pt_prev == nullptr ||
        (!is_empty(pt_range) && !valid_range(pt_tbm, pt_range))) {
        return HTMGRR_INV_ARG;
    }
    // The units go first, while pt_next still leads to the ranges that must move up; unlinking and
    // resetting before that would lose them.
    if (!is_empty(pt_range)) cut(pt_tbm, pt_range, pt_range->ui2_start, pt_range->ui2_end);
    pt_range->pt_prev->pt_next = pt_range->pt_next;
    if (pt_range->pt_next != nullptr) pt_range->pt_next->pt_prev = pt_range->pt_prev;
    reset(pt_range);
    return HTMGRR_OK;
}

int32_t wgl_tbm_merge_text_range(WGL_TBM_T *pt_tbm, WGL_TBM_TEXT_RANGE_T *pt_range1, WGL_TBM_TEXT_RANGE_T *pt_range2) {
    if (pt_tbm == nullptr || !valid_range(pt_tbm, pt_range1) || !valid_range(pt_tbm, pt_range2) ||
        pt_range1 == pt_range2) {
        return HTMGRR_INV_ARG;
    }
    // The two must be neighbours both in the list and in the units; even an empty range linked
    // between them prevents the merge. No text moves: 3..5 and 6..9 simply become 3..9 in the
    // first range, whichever side the second is on.
    if (pt_range1->pt_next == pt_range2 && pt_range2->ui2_start == pt_range1->ui2_end + 1u) {
        pt_range1->ui2_end = pt_range2->ui2_end;
        pt_range1->pt_next = pt_range2->pt_next;
        if (pt_range2->pt_next != nullptr) pt_range2->pt_next->pt_prev = pt_range1;
    } else if (pt_range1->pt_prev == pt_range2 && pt_range1->ui2_start == pt_range2->ui2_end + 1u) {
        pt_range1->ui2_start = pt_range2->ui2_start;
        pt_range1->pt_prev = pt_range2->pt_prev;
        pt_range2->pt_prev->pt_next = pt_range1;
    } else {
        return HTMGRR_INV_ARG;
    }
    // The absorbed range is left empty and unlinked, and its storage remains the caller's to
    // release.
    reset(pt_range2);
    return HTMGRR_OK;
}

}  // extern "C"
