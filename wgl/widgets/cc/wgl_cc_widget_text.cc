// The caption pen and text commands in "cccore_thread": pen font and
// colours, pen location and moves, writing and typing text with the column
// limit, the EIA-608 row limit (at most four rows keep text) and attribute
// continuation, clears, reset and the user overrides.
//
// Row stamps are system ticks with 0 meaning "no text since the row was
// emptied": a row written at tick 0 stores 1, and ages compare as
// now - stamp so that the oldest row stays the oldest across the wrap of
// the 32-bit tick.
#include <algorithm>
#include <cstring>

#include "wgl/widgets/cc/wgl_cc_widget.h"
#include "x_fe.h"
#include "x_timer.h"
#include "x_wgl.h"

namespace tvmw::wgl::cc {

namespace {

// A cleared 708 bit in the mode word means EIA-608; row stamps and attribute continuation depend
// on this test, and the pending carriage return flag is kept for the other mode alone.
bool is608(const Inst &t) { return (t.ui2_mode & WGL_CC_MODE_708) == 0; }
bool opt(const Inst &t, uint32_t o) { return (t.t_cur.ui4_opts & o) != 0; }
// The value of ui1_row_limit works as a switch here: 1, 2 and 3 all lead to the same four-row cap
// in row_limit, while 0 or anything above 3 leaves the stamps out of use.
bool stamps_on(const Inst &t) { return is608(t) && t.ui1_row_limit >= 1 && t.ui1_row_limit <= 3; }

// Absolute position of the pen: start of its section plus the offset inside it, or 0 without a
// section. Callers take the pen to be at the end of the text when this plus one equals text_len;
// with a length of 3 that is position 2, the last unit.
uint32_t pen_pos(const Inst &t) {
    const WGL_HTMGR_T &d = t.t_doc;
    return d.pt_pen_sec != nullptr ? static_cast<uint32_t>(d.pt_pen_sec->t_range.ui2_start) + d.ui2_pen_off : 0;
}
uint32_t text_len(const Inst &t) { return t.t_doc.t_tbm.ui2_len; }

// Forget an emptied row: its stamp goes.
void forget_emptied(Inst &t) {
    if (!stamps_on(t)) return;
    BOOL_T empty = FALSE;
    // A failed check counts as "not empty", so the stamp stays when in doubt. A stamp left on an
    // empty row does no harm, because row_limit checks for emptiness again before it counts a row.
    if (wgl_htmgr_check_current_parag_empty(&t.t_doc, 1, &empty) != 0 || empty == FALSE) return;
    // The row looked at is the pen's own paragraph, so this has to run after the edit and while
    // the pen still stands in the row that may have been emptied.
    WGL_HTMGR_PARAG_LOCATION_T loc{};
    if (wgl_htmgr_get_pen_parag_location(&t.t_doc, &loc) == 0 && loc.ui2_parag < WGL_CC_STAMPS)
        t.aui4_stamp[loc.ui2_parag] = 0;
}

// Before text goes into paragraph r: at most four rows keep text.
void row_limit(Inst &t, uint16_t r) {
    // Paragraph numbers index the stamp array directly, so a paragraph past its end is neither
    // limited nor stamped.
    if (!stamps_on(t) || r >= WGL_CC_STAMPS) return;
    const uint32_t now = x_os_get_sys_tick();
    int holding = 0, oldest = -1;
    uint32_t oldest_age = 0;
    for (uint16_t i = 0; i < WGL_CC_STAMPS; ++i) {
        // Row r is left out because it is about to hold text anyway: it is the fourth row, and it
        // must never be picked as the one to clear.
        if (i == r || t.aui4_stamp[i] == 0) continue;
        BOOL_T empty = TRUE;
        if (wgl_htmgr_check_parag_empty(&t.t_doc, i, 1, &empty) != 0 || empty != FALSE) continue;
        ++holding;
        // Unsigned subtraction gives the right age across the wrap: a stamp of 0xFFFFFFFB seen at
        // tick 5 has age 10, whereas comparing the stamps themselves would make it look newer than
        // a stamp of 3.
        const uint32_t age = now - t.aui4_stamp[i];
        // The strict comparison means that of several rows with the same age the lowest numbered
        // one goes.
        if (oldest < 0 || age > oldest_age) {
            oldest = i;
            oldest_age = age;
        }
    }
    // Three other rows plus r make four, so clearing starts at a fourth other row. With text in
    // rows 2, 5, 7 and 9 and a write to row 12, the oldest of the four is cleared and three remain
    // beside row 12. One call clears at most one row.
    if (holding > 3 && oldest >= 0) {
        (void)wgl_htmgr_clear_paragraph(&t.t_doc, static_cast<uint16_t>(oldest));
        t.aui4_stamp[oldest] = 0;
        changed(t, true, true);
    }
    // Stamped on each call, before the write itself, so a row's age runs from the latest text sent
    // to it and not from its first.
    t.aui4_stamp[r] = stamp_now();
}

// EIA-608 attribute continuation: new text takes the attributes of the
// text it follows. Restored after the write, whatever its outcome.
void continue_attr(Inst &t) {
    // The saved flag guards the saved pen: a second call before restore_attr would otherwise save
    // the borrowed attributes and lose the real pen.
    if (!is608(t) || t.b_pen_saved != 0) return;
    WGL_HTMGR_T &d = t.t_doc;
    WGL_HTMGR_SEC_T *s = d.pt_pen_sec;
    if (s == nullptr) return;
    // At offset 0, or on a section that is not text, the character left of the pen belongs to the
    // section before. One step back is taken; if that is no text section either, the pen keeps its
    // own attributes.
    if (d.ui2_pen_off == 0 || s->e_type != WGL_HTMGR_SEC_TYPE_TEXT) s = s->pt_prev;
    if (s == nullptr || s == &d.t_sec_head || s->e_type != WGL_HTMGR_SEC_TYPE_TEXT) return;
    if (wgl_htmgr_is_text_sec_attr_same_with_pen_attr(&d, s) != FALSE) return;
    UTF16_T left = 0;
    if (wgl_htmgr_curr_pen_location_get_left_char_in_parag(&d, &left) != 0) return;
    // Either of these two private-use units directly left of the pen ends the continuation, and
    // the new text is written with the pen's own attributes.
    if (left == 0xEA06 || left == 0xEA07) return;
    // Colour and font are saved before either is changed, and the flag is set before the first
    // setter runs, so restore_attr can undo a change that was only half made.
    wgl_htmgr_get_pen_color(&d, &t.t_saved_clr);
    wgl_htmgr_get_pen_font(&d, &t.t_saved_font);
    t.b_pen_saved = 1;
    const WGL_HTMGR_TEXT_ATTR_T &a = s->u.t_text.t_attr;
    const WGL_HTMGR_PEN_COLOR_T c{a.t_clr_text, a.t_clr_bk, a.t_clr_edge, a.ui1_clr_flag1, a.ui1_clr_flag2};
    wgl_htmgr_set_pen_color(&d, &c);
    const WGL_HTMGR_PEN_FONT_T f{a.h_font, a.ui1_font_attr};
    (void)wgl_htmgr_set_pen_font(&d, &f);
}

void restore_attr(Inst &t) {
    if (t.b_pen_saved == 0) return;
    wgl_htmgr_set_pen_color(&t.t_doc, &t.t_saved_clr);
    (void)wgl_htmgr_set_pen_font(&t.t_doc, &t.t_saved_font);
    t.b_pen_saved = 0;
}

// Scope guard for the pen borrowed by continue_attr: restoring in the destructor covers the many
// early returns of the writers. It costs nothing when no pen was saved, since restore_attr checks
// the flag, and a null pointer turns it off.
struct Restore {
    Inst *t;
    ~Restore() {
        if (t != nullptr) restore_attr(*t);
    }
};

int32_t pen_loc(Inst &t, WGL_HTMGR_PARAG_LOCATION_T *pt_loc) {
    return wgl_htmgr_get_pen_parag_location(&t.t_doc, pt_loc);
}

int32_t write_text(Inst &t, const UTF16_T *txt, uint16_t len) {
    continue_attr(t);
    Restore guard{&t};
    // The typed-text mark is useful only for text added at the very end, so a write starting
    // elsewhere drops it.
    if (pen_pos(t) + 1 != text_len(t)) (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
    int32_t r = 0;
    uint32_t written = len;
    // With the column limit, the pen never ends up past the last column after a successful write,
    // and surplus units are dropped, except that the last unit of the text takes the last column.
    if (opt(t, WGL_CC_OPT_COL_LIMIT)) {
        WGL_HTMGR_PARAG_LOCATION_T loc{};
        if ((r = pen_loc(t, &loc)) != 0) return r;
        // This may clear another row but not the pen's, so the column read just before still holds
        // for the cases below.
        row_limit(t, loc.ui2_parag);
        const uint32_t n = t.t_cur.ui2_cols, c = loc.ui2_col;
        // The text must end before the last column to be written as it is. With 32 columns, 5
        // units at column 10 end at 15 and pass; 5 units at column 27 reach 32 and take the last
        // branch, which leaves the pen on column 31.
        if (c + len < n) {
            r = wgl_htmgr_write_text(&t.t_doc, txt, len);
        } else if (c + 1 >= n) {
            // In or past the last column: the last unit replaces that column.
            if (c + 1 > n) r = wgl_htmgr_move_pen(&t.t_doc, -static_cast<int32_t>(c - n + 1), WGL_HTMGR_MOVE_IN_PARAG);
            if (r == 0) r = wgl_htmgr_write_text(&t.t_doc, txt + len - 1, 1);
            if (r == 0) r = wgl_htmgr_move_pen(&t.t_doc, -1, WGL_HTMGR_MOVE_IN_PARAG);
            written = 1;
        } else {
            // Fills up to the column before the last, then puts the final unit in the last one.
            // With 32 columns, pen at 30 and 5 units, unit 0 goes to column 30 and unit 4 to
            // column 31; units 1 to 3 are dropped, and written becomes 2.
            r = wgl_htmgr_write_text(&t.t_doc, txt, static_cast<uint16_t>(n - c - 1));
            if (r == 0) r = wgl_htmgr_write_text(&t.t_doc, txt + len - 1, 1);
            if (r == 0) r = wgl_htmgr_move_pen(&t.t_doc, -1, WGL_HTMGR_MOVE_IN_PARAG);
            written = n - c;
        }
    } else {
        WGL_HTMGR_PARAG_LOCATION_T loc{};
        // Without the column limit the location serves the row limit alone, so failing to get it
        // skips that step and the text is still written.
        if (pen_loc(t, &loc) == 0) row_limit(t, loc.ui2_parag);
        r = wgl_htmgr_write_text(&t.t_doc, txt, len);
    }
    // Reported before the result is checked, because a sequence of writes and moves can fail after
    // part of the text has already gone in.
    changed(t, false, true);
    if (r != 0) return r;
    if (pen_pos(t) + 1 == text_len(t)) (void)cnt_w(t, WGL_CNT_CC_MARK_SUB, written);
    return 0;
}

// The pen's row as a typed write finds and leaves it: its number, its
// height, and whether it ends its paragraph.
struct PenRow {
    // Compared against null and never followed after the write; index and height are kept as
    // values because the write may rebuild the rows.
    const WGL_HTMGR_ROW_T *pt_row = nullptr;
    uint32_t ui4_index = 0;
    uint16_t ui2_height = 0;
    bool b_last_of_parag = false;
    bool b_pen_at_end = false;  // on its paragraph's mark: nothing right of the pen
};

PenRow pen_row(const WGL_HTMGR_T &d) {
    PenRow p;
    const WGL_HTMGR_ROW_T *r = d.pt_pen_row;
    // Without a row or its paragraph the defaults are returned: a null row and both flags false,
    // which sends typed_write down the whole-window path.
    if (r == nullptr || r->pt_parag == nullptr) return p;
    p.pt_row = r;
    // The row number is found by walking the row list from its head, so the cost grows with the
    // number of rows above the pen.
    for (const WGL_HTMGR_ROW_T *q = d.t_row_head.pt_next; q != nullptr && q != r; q = q->pt_next) ++p.ui4_index;
    p.ui2_height = r->ui2_height;
    p.b_last_of_parag = r == r->pt_parag->pt_last_row;
    // Being in the last row is not enough: the pen must be at offset 0 of the row's last section,
    // and that section must be the paragraph mark.
    p.b_pen_at_end = p.b_last_of_parag && d.ui2_pen_off == 0 && d.pt_pen_sec == r->pt_last_sec &&
                     d.pt_pen_sec != nullptr && d.pt_pen_sec->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK;
    return p;
}

// The typed text's part of the pen row goes into the update mask (the
// whole window when everything renders again anyway).
void add_typed_rect(Inst &t) {
    if ((t.ui2_render & WGL_CC_RF_CHANGED) == 0) return;
    GL_RECT_T rc{};
    // The rectangle is asked for only when a partial repaint is still possible; if it cannot be
    // given, the whole window is masked so that no typed text goes unshown.
    if ((t.ui2_render & WGL_CC_RF_ALL) != 0 || cnt(t, WGL_CNT_CC_GET_TYPED_RECT, &rc) != 0) {
        mask_whole(t);
        return;
    }
    wgl_cc_upt_mask_add_rect(&t.t_mask, &rc);
}

// Typewriter output: the text is written and shown at once. Text added at
// the end of the pen's row, which keeps its number and height and stays
// its paragraph's last, is rendered from the typed-text mark on and only
// its rectangle repainted; anything else repaints the whole window. Text
// written over characters takes the whole path too: drawn from the mark
// over what was there, a glyph on a transparent background would leave the
// old one showing.
int32_t typed_write(Lock &l, const UTF16_T *txt, uint16_t len) {
    Inst &t = *l;
    WGL_HTMGR_T &d = t.t_doc;
    // Must be taken before the write, which moves the pen and may wrap into a new row or change
    // the row's height.
    const PenRow before = pen_row(d);
    int32_t r = 0;
    WGL_HTMGR_SEC_T *prev = d.pt_pen_sec != nullptr ? d.pt_pen_sec->pt_prev : nullptr;
    // The quick append extends the text section before the pen, so it is used only when the pen is
    // on the final mark, nothing follows it, and a real text section, not the list head, comes
    // before. b_pen_at_end also guarantees that the pen section dereferenced here is not null.
    if (pen_pos(t) + 1 == text_len(t) && before.b_pen_at_end && d.pt_pen_sec->pt_next == nullptr && prev != nullptr &&
        prev != &d.t_sec_head && prev->e_type == WGL_HTMGR_SEC_TYPE_TEXT)
        r = wgl_htmgr_quick_append_text(&d, prev, txt, len);
    else
        r = wgl_htmgr_write_text(&d, txt, len);
    // Set ahead of the error check, so that a write which failed half way is shown too, through
    // the whole-window mask.
    t.ui2_render |= WGL_CC_RF_CHANGED;
    if (r != 0) {
        mask_whole(t);
        return r;
    }
    const PenRow after = pen_row(d);
    bool incremental = false;
    uint8_t in_row = 0;
    // The mark request comes last because it has an effect of its own: it is made only once the
    // row tests hold. A wrap, for example, raises the row number from 4 to 5 and ends the test
    // before the mark is touched.
    if (before.b_pen_at_end && after.pt_row != nullptr && after.ui4_index == before.ui4_index &&
        after.ui2_height == before.ui2_height && after.b_last_of_parag &&
        cnt_w(t, WGL_CNT_CC_MARK_SUB, len, &in_row) == 0 && in_row != 0) {
        add_typed_rect(t);
        incremental = true;
    } else {
        mask_whole(t);
    }
    r = display_update(l, 0, incremental);
    // Positive results of the update become 0, since type_text takes any nonzero value as a reason
    // to stop typing.
    return r < 0 ? r : 0;
}

int32_t type_text(Lock &l, const UTF16_T *txt, uint16_t len) {
    Inst &t = *l;
    continue_attr(t);
    Restore guard{&t};
    int32_t r = 0;
    if (opt(t, WGL_CC_OPT_COL_LIMIT)) {
        WGL_HTMGR_PARAG_LOCATION_T loc{};
        if ((r = pen_loc(t, &loc)) != 0) return r;
        row_limit(t, loc.ui2_parag);
        const uint32_t n = t.t_cur.ui2_cols, c = loc.ui2_col;
        // Number of units that fit before the limit: with 32 columns, pen at 30 and 5 units, w is
        // 2; with the pen at or past column 32 it is 0.
        const uint32_t w = c < n ? std::min<uint32_t>(len, n - c) : 0;
        if (w != 0 && (r = typed_write(l, txt, static_cast<uint16_t>(w))) != 0) return r;
        if (l.get() == nullptr) return WGLR_INV_HANDLE;
        guard.t = l.get();
        // True only when the pen started past the limit, since w is then 0 and otherwise c + w
        // stops at n. With 32 columns and the pen at 35, it goes back 3 to column 32 and the rest
        // of the paragraph is cleared.
        if (c + w > n) {
            (void)wgl_htmgr_move_pen(&l->t_doc, -static_cast<int32_t>(c + w - n), WGL_HTMGR_MOVE_IN_PARAG);
            (void)wgl_htmgr_clear_to_eop(&l->t_doc);
        }
        // From just past the last column the pen steps back onto it, where the remaining units are
        // to go.
        if (c + w >= n) (void)wgl_htmgr_move_pen(&l->t_doc, -1, WGL_HTMGR_MOVE_IN_PARAG);
        // The units that did not fit replace each other in the last column, each shown before the
        // next arrives. For 5 units from column 30 of 32, units 2, 3 and 4 appear in turn at
        // column 31, and the row ends with the same text that write_text would leave.
        for (uint32_t i = w; i < len; ++i) {
            if ((r = wgl_htmgr_write_text(&l->t_doc, txt + i, 1)) != 0) return r;
            changed(*l, false, true);
            (void)cnt_w(*l, WGL_CNT_CC_MARK_SUB, 1);
            const int32_t u = display_update(l, 0, false);
            if (l.get() == nullptr) return u;
            guard.t = l.get();
            (void)wgl_htmgr_move_pen(&l->t_doc, -1, WGL_HTMGR_MOVE_IN_PARAG);
        }
        return 0;
    }
    WGL_HTMGR_PARAG_LOCATION_T loc{};
    if (pen_loc(t, &loc) == 0) row_limit(t, loc.ui2_parag);
    r = typed_write(l, txt, len);
    // The display update inside typed_write can leave the lock without an instance; the guard then
    // gets null and does not restore a pen that is gone.
    guard.t = l.get();
    return r;
}

int32_t pen_location(Lock &l, WGL_CC_PEN_LOC_T p, uint8_t fill) {
    Inst &t = *l;
    // A row outside the window is not an error with this option: the pen stays put, the row is
    // remembered, and text_command swallows the commands listed in suspended_cmd until something
    // ends the suspension.
    if (opt(t, WGL_CC_OPT_HOLD_ROWS) && p.ui2_row >= t.t_cur.ui2_rows) {
        t.ui2_render |= WGL_CC_RF_SUSPENDED;
        t.ui2_susp_row = p.ui2_row;
        return 0;
    }
    end_suspension(t);
    // Dropping rows can end with no instance in the lock, so the reference is taken again below.
    // When the instance remains, the result of drop_rows is replaced by that of the pen move.
    int32_t r = drop_rows(l);
    if (l.get() == nullptr) return r;
    Inst &u = *l;
    if (!is608(u)) u.ui2_render = static_cast<uint16_t>(u.ui2_render & ~WGL_CC_RF_CR_PENDING);
    (void)cnt(u, WGL_CNT_CC_MARK_CLEAR);
    // Limits the column to the last one: with 32 columns a request for column 40 goes to 31.
    if (opt(u, WGL_CC_OPT_COL_LIMIT) && u.t_cur.ui2_cols != 0)
        p.ui2_col = std::min<uint16_t>(p.ui2_col, static_cast<uint16_t>(u.t_cur.ui2_cols - 1));
    BOOL_T added = FALSE;
    if (opt(u, WGL_CC_OPT_ROLL_UP)) {
        uint16_t b = 0;
        (void)cnt(u, WGL_CNT_CC_GET_BOTTOM_TOP, &b);
        const WGL_HTMGR_PARAG_LOCATION_T loc{p.ui2_row, p.ui2_col};
        r = wgl_htmgr_set_pen_parag_location_from_row(&u.t_doc, &loc, fill, b, &added);
    } else {
        const WGL_HTMGR_PARAG_LOCATION_T loc{p.ui2_row, p.ui2_col};
        r = wgl_htmgr_set_pen_parag_location(&u.t_doc, &loc, fill, &added);
    }
    // Fill value 3 is not reported as a change; values from 4 up raise both flags of the report,
    // lower ones raise neither.
    if (fill != 3) changed(u, fill >= 4, fill >= 4);
    return r;
}

// Moves the pen to the next paragraph, then either scrolls at once or, without b_scroll, only
// checks whether an added paragraph has shifted the rows that are shown.
int32_t carriage_return(Lock &l, bool b_scroll) {
    Inst &t = *l;
    if (!is608(t)) t.ui2_render |= WGL_CC_RF_CR_PENDING;
    // Read before the pen moves, because the later comparison with the new bottom top row tells
    // whether the window has rolled.
    uint16_t top = 0;
    (void)cnt(t, WGL_CNT_CC_GET_TOP_ROW, &top);
    BOOL_T added = FALSE;
    int32_t r = wgl_htmgr_move_pen_to_next_parag_start(&t.t_doc, &added);
    if (r != 0) return r;
    const bool drop = opt(t, WGL_CC_OPT_ROLL_UP) && opt(t, WGL_CC_OPT_DROP_ROWS);
    if (b_scroll) {
        bool moved = false;
        // Smooth scrolling takes time, so with too many commands waiting the rows jump instead and
        // the queue can catch up.
        if (opt(t, WGL_CC_OPT_SMTH_SCRL) && wgl_cccore_is_too_many_queued_cmds(10) == 0) {
            r = smooth_scroll(l, true, &moved);
            if (l.get() == nullptr) return r;
        } else {
            uint8_t m = 0;
            r = cnt(t, WGL_CNT_CC_SCRL_JUMP, &m);
            moved = m != 0;
        }
        // No movement means nothing to drop or repaint, so the scroll's own result is handed back,
        // be it an error or 0.
        if (!moved) return r;
        // Rows are dropped after the scroll, which still needs them on screen, and before the
        // repaint. This can also lose the instance, hence the check that follows.
        if (drop) (void)drop_rows(l);
        if (l.get() == nullptr) return WGLR_INV_HANDLE;
        changed(*l, true, false);
        return repaint_whole(l);
    }
    if (added != FALSE) {
        uint16_t b = 0;
        (void)cnt(t, WGL_CNT_CC_GET_BOTTOM_TOP, &b);
        // A paragraph may be added without any row leaving the view; only a different top row
        // calls for the mark to be cleared and rows to be dropped.
        if (b != top) {
            changed(t, false, true);
            (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
            if (drop) (void)drop_rows(l);
        }
    }
    return 0;
}

int32_t backspace_in_parag(Inst &t, uint32_t flags) {
    // Flag bit 0 protects the last column: with 32 columns and the pen at 31 or beyond, the
    // backspace is ignored with result 0, unless the pen stands at the very end of its paragraph.
    if ((flags & 1) != 0 && opt(t, WGL_CC_OPT_COL_LIMIT)) {
        WGL_HTMGR_PARAG_LOCATION_T loc{};
        if (pen_loc(t, &loc) == 0 && loc.ui2_col + 1u >= t.t_cur.ui2_cols) {
            const WGL_HTMGR_T &d = t.t_doc;
            const bool at_end = d.pt_pen_row != nullptr && d.pt_pen_parag != nullptr &&
                                d.pt_pen_row == d.pt_pen_parag->pt_last_row && d.ui2_pen_off == 0 &&
                                d.pt_pen_sec == d.pt_pen_row->pt_last_sec;
            if (!at_end) return 0;
        }
    }
    // Flag bit 1 allows the backspace only over a space; any other character to the left, or none
    // that can be read, leaves the text as it is.
    if ((flags & 2) != 0) {
        UTF16_T left = 0;
        if (wgl_htmgr_curr_pen_location_get_left_char_in_parag(&t.t_doc, &left) != 0 || left != 0x20) return 0;
    }
    (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
    const int32_t r = wgl_htmgr_backspace_keep_in_parag(&t.t_doc);
    forget_emptied(t);
    t.ui2_render |= WGL_CC_RF_CHANGED;
    // In EIA-608 mode just the stretch from the pen to the end is repainted, with the whole window
    // as the fallback when that rectangle cannot be had.
    if (!is608(t)) {
        mask_whole(t);
    } else {
        GL_RECT_T rc{};
        if (cnt(t, WGL_CNT_CC_GET_PEN_TO_END, &rc) == 0)
            wgl_cc_upt_mask_add_rect(&t.t_mask, &rc);
        else
            mask_whole(t);
    }
    return r;
}

int32_t delete_all(Inst &t) {
    if (!is608(t)) t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_CR_PENDING);
    (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
    stop_smooth_scroll(t);
    end_suspension(t);
    // With the text gone no row may count as holding any, so the stamps go back to 0 together.
    if (is608(t)) std::memset(t.aui4_stamp, 0, sizeof t.aui4_stamp);
    const int32_t r = wgl_htmgr_del_all(&t.t_doc);
    if (opt(t, WGL_CC_OPT_ROLL_UP)) {
        uint16_t top = 0;
        uint8_t ch = 0;
        (void)cnt(t, WGL_CNT_CC_KEEP_LAST_ROWS, &top, &ch);
        // If keeping the last rows changed something, a partial render is no longer enough and
        // everything is rendered again.
        if (ch != 0) t.ui2_render |= WGL_CC_RF_ALL;
    }
    changed(t, false, true);
    return r;
}

// Commands dropped during a suspension: pen font and colour, relative moves, carriage return,
// text, row insertion, backspaces and the clears at the pen. Pen location (16) and delete all (41)
// are absent because they end the suspension and must get through.
bool suspended_cmd(uint32_t n) {
    switch (n) {
    case 11:
    case 13:
    case 18:
    case 19:
    case 20:
    case 21:
    case 36:
    case 37:
    case 40:
    case 42:
    case 43:
    case 44:
    case 46:
    case 50: return true;
    default: return false;
    }
}

// Colour and alpha are taken over separately, so an override of one leaves the other as it was in
// dst.
void apply_colour(GL_COLOR_T &dst, const GL_COLOR_T &src, bool rgb, bool a) {
    if (a) dst.a = src.a;
    if (rgb) {
        dst.u1.r = src.u1.r;
        dst.u2.g = src.u2.g;
        dst.u3.b = src.u3.b;
    }
}

}  // namespace

uint32_t stamp_now() {
    const uint32_t now = x_os_get_sys_tick();
    return now != 0 ? now : 1;
}

void end_suspension(Inst &t) {
    t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_SUSPENDED);
    t.ui2_susp_row = 0;
}

void shift_stamps(Inst &t, uint32_t ui4_by) {
    // The rows move up by ui4_by; never more than the 15 stamps kept.
    const uint32_t k = std::min<uint32_t>(ui4_by, WGL_CC_STAMPS);
    if (k == 0) return;
    // The ranges overlap, so this has to be memmove. For a shift of 2, the stamp of row 2 moves to
    // row 0 and slots 13 and 14 become 0; for a shift of 15 nothing is moved and all slots are
    // cleared.
    std::memmove(t.aui4_stamp, t.aui4_stamp + k, (WGL_CC_STAMPS - k) * sizeof t.aui4_stamp[0]);
    std::memset(t.aui4_stamp + (WGL_CC_STAMPS - k), 0, k * sizeof t.aui4_stamp[0]);
}

int32_t lookup_pen_font(Inst &t, const WGL_CC_PEN_FONT_T &f, HANDLE_T *ph_font) {
    WGL_FONT_INFO_T fi{};
    fi.e_font_size = f.e_font_size;
    // The edge type is folded into the style before the lookup, so the same font with another edge
    // is a different request.
    fi.e_font_style = wgl_htmgr_tool_turn_on_edge_effect(f.e_font_style, f.ui1_edge_type);
    fi.e_cmap = f.e_font_cmap;
    // The name feeds a lookup: bounded to its 32 bytes, the last one a NUL.
    std::memcpy(fi.s_font_name, f.s_font_name, WGL_CC_FONT_NAME_LEN);
    fi.s_font_name[WGL_CC_FONT_NAME_LEN - 1] = '\0';
    const int32_t r = wgl_frlm_get_handle_by_info(&t.t_frlm, &fi, ph_font);
    if (r != 0) return r;
    (void)x_fe_set_underline_thickness(*ph_font, 2);
    return 0;
}

int32_t set_pen_font(Inst &t, const WGL_CC_PEN_FONT_T &f) {
    HANDLE_T h = NULL_HANDLE;
    int32_t r = lookup_pen_font(t, f, &h);
    if (r != 0) return r;
    WGL_HTMGR_PEN_FONT_T cur{};
    wgl_htmgr_get_pen_font(&t.t_doc, &cur);
    WGL_CC_PEN_FONT_T keep = f;
    keep.s_font_name[WGL_CC_FONT_NAME_LEN - 1] = '\0';
    // When handle and attribute already match, only the remembered request is renewed; the font
    // flag stays unset and no render work is caused. The request itself may still differ from the
    // last one.
    if (cur.h_font == h && cur.ui1_font_attr == f.ui1_pen_font) {
        t.t_cur.t_pen_font = keep;
        return 0;
    }
    t.ui2_render |= WGL_CC_RF_FONT;
    const WGL_HTMGR_PEN_FONT_T pf{h, f.ui1_pen_font};
    r = wgl_htmgr_set_pen_font(&t.t_doc, &pf);
    // The request is remembered only once the pen has accepted it, so t_cur keeps naming the font
    // in use after a failure.
    if (r == 0) t.t_cur.t_pen_font = keep;
    return r;
}

int32_t set_pen_color(Inst &t, const WGL_HTMGR_PEN_COLOR_T &c) {
    WGL_HTMGR_PEN_COLOR_T v = c;
    // Flags are reduced to 0 or 1, so an incoming 7 is stored as 1.
    v.ui1_clr_flag1 = c.ui1_clr_flag1 != 0 ? 1 : 0;
    v.ui1_clr_flag2 = c.ui1_clr_flag2 != 0 ? 1 : 0;
    wgl_htmgr_set_pen_color(&t.t_doc, &v);
    return 0;
}

int32_t text_command(Lock &l, const WGL_CCCORE_MSG_T &m) {
    Inst &t = *l;
    const uint32_t n = m.ui4_code & 0x3FFu;
    // Commands swallowed in a suspension report success, so the sender sees no difference.
    if ((t.ui2_render & WGL_CC_RF_SUSPENDED) != 0 && suspended_cmd(n)) return 0;
    switch (n) {
    case 11: {
        // The payload must have exactly the size of the structure; the copy into a local also
        // avoids reading it through a possibly misaligned pointer.
        if (m.ui4_len != sizeof(WGL_CC_PEN_FONT_T)) return WGLR_INV_ARG;
        WGL_CC_PEN_FONT_T f;
        std::memcpy(&f, m.aui1_payload, sizeof f);
        return set_pen_font(t, f);
    }
    case 13: {
        if (m.ui4_len != sizeof(WGL_HTMGR_PEN_COLOR_T)) return WGLR_INV_ARG;
        WGL_HTMGR_PEN_COLOR_T c;
        std::memcpy(&c, m.aui1_payload, sizeof c);
        return set_pen_color(t, c);
    }
    case 16: {
        if (m.ui4_len != sizeof(WGL_CC_PEN_LOC_T)) return WGLR_INV_ARG;
        WGL_CC_PEN_LOC_T p;
        std::memcpy(&p, m.aui1_payload, sizeof p);
        return pen_location(l, p, static_cast<uint8_t>(m.ui4_q1));
    }
    case 18: {
        uint32_t count = m.ui4_q1 & 0xFFFF;
        if (opt(t, WGL_CC_OPT_COL_LIMIT)) {
            WGL_HTMGR_PARAG_LOCATION_T loc{};
            if (pen_loc(t, &loc) == 0) {
                const uint32_t last = t.t_cur.ui2_cols != 0 ? t.t_cur.ui2_cols - 1u : 0u;
                // A forward move stops at the last column: with 32 columns and the pen at 30, a
                // count of 5 becomes 1, and from column 31 on it becomes 0, which ends the command
                // with success.
                count = loc.ui2_col >= last ? 0 : std::min(count, last - loc.ui2_col);
            }
        }
        if (count == 0) return 0;
        const int32_t r = wgl_htmgr_move_pen(&t.t_doc, static_cast<int32_t>(count), m.ui4_q2);
        // Move modes 1 and 3 are not reported as a change of the text; the others are.
        if (m.ui4_q2 != 1 && m.ui4_q2 != 3) changed(t, false, true);
        (void)cnt_w(t, WGL_CNT_CC_MARK_SUB, count);
        return r;
    }
    case 19:
        (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
        return wgl_htmgr_move_pen(&t.t_doc, -static_cast<int32_t>(m.ui4_q1 & 0xFFFF), m.ui4_q2);
    case 20: {
        uint16_t col = static_cast<uint16_t>(m.ui4_q1);
        if (opt(t, WGL_CC_OPT_COL_LIMIT) && t.t_cur.ui2_cols != 0)
            col = std::min<uint16_t>(col, static_cast<uint16_t>(t.t_cur.ui2_cols - 1));
        (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
        changed(t, true, true);
        return wgl_htmgr_move_pen_to_col(&t.t_doc, col, m.ui4_q2);
    }
    case 21: return carriage_return(l, (m.ui4_q1 & 0xFF) != 0);
    case 24: {
        WGL_HTMGR_ATTR_T da{};
        (void)wgl_htmgr_get_attr(&t.t_doc, WGL_HTMGR_ATTR_INDENT, &da);
        const uint16_t v = static_cast<uint16_t>(m.ui4_q1);
        if (v == da.ui2_indent_spaces) return 0;
        changed(t, true, true);
        return wgl_htmgr_set_indent_size(&t.t_doc, v);
    }
    case 26: t.t_doc.i2_tab_size = static_cast<int16_t>(m.ui4_q1 & 0xFFFF); return 0;
    case 36:
    case 37: {
        const uint16_t len = static_cast<uint16_t>(m.ui4_q1 & 0xFFFF);
        // The unit count and the byte length must agree, 5 units for 10 bytes. Zero units are
        // refused here because write_text reads the unit at len - 1.
        if (len == 0 || m.ui4_len != 2u * len) return WGLR_INV_ARG;
        UTF16_T txt[WGL_CCCORE_PAYLOAD_MAX / 2];
        std::memcpy(txt, m.aui1_payload, m.ui4_len);
        return n == 36 ? write_text(t, txt, len) : type_text(l, txt, len);
    }
    case 40: {
        const uint16_t idx = static_cast<uint16_t>(m.ui4_q1), count = static_cast<uint16_t>(m.ui4_q2);
        if (!is608(t) && count != 0) t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_CR_PENDING);
        changed(t, true, true);
        if (stamps_on(t) && uint32_t{idx} + count <= 14) {
            // The stamps follow their rows downwards, from the end so that no slot is overwritten
            // before it is read. For 2 rows inserted at 3, slot 14 takes slot 12 and so on down to
            // slot 5 taking slot 3; then slots 3 and 4 are cleared for the new empty rows.
            for (int i = 14; i >= idx + count; --i) t.aui4_stamp[i] = t.aui4_stamp[i - count];
            for (uint32_t i = idx; i < uint32_t{idx} + count; ++i) t.aui4_stamp[i] = 0;
        }
        return wgl_htmgr_insert_empty_parags(&t.t_doc, idx, count);
    }
    case 41: return delete_all(t);
    case 42: return backspace_in_parag(t, m.ui4_q1);
    case 43:
    case 44:
    case 46:
    case 50: {
        (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
        const int32_t r = n == 43   ? wgl_htmgr_backspace(&t.t_doc)
                          : n == 44 ? wgl_htmgr_backspace_skip_empty_parag(&t.t_doc)
                          : n == 46 ? wgl_htmgr_clear_current_paragraph(&t.t_doc)
                                    : wgl_htmgr_clear_to_eop(&t.t_doc);
        // Needed after the edit for the row the pen is left in: any of these four commands may
        // have removed its last text.
        forget_emptied(t);
        changed(t, false, true);
        return r;
    }
    case 48: {
        (void)cnt(t, WGL_CNT_CC_MARK_CLEAR);
        int32_t r = drop_rows(l);
        if (l.get() == nullptr) return r;
        r = wgl_htmgr_clear_row(&l->t_doc, static_cast<uint16_t>(m.ui4_q1 & 0xFFFF));
        forget_emptied(*l);
        changed(*l, false, true);
        return r;
    }
    default: return WGLR_INV_CMD;
    }
}

int32_t set_overrides(Inst &t, const WGL_CC_OVRD_ATTR_T &o) {
    WGL_CC_CNT_ATTR_OVRD_T c{};
    (void)cnt(t, WGL_CNT_CC_GET_OVRD, &c);
    WGL_CC_OVRD_ATTR_T &s = t.t_ovrd;
    // The border in effect is noted before t_ovrd changes; comparing it with the result afterwards
    // avoids border work that would alter nothing.
    const uint8_t old_type = eff_border_type(t);
    const GL_COLOR_T old_clr = eff_border_colour(t, t.t_cur.t_clr_border);
    // The flag word overrides a field as a whole, the mask overrides parts of it, such as RGB or
    // alpha alone. Both add to what is already set and never remove anything; removal is left to
    // reset_overrides.
    const uint16_t a = o.ui2_flag;
    const uint32_t b = o.ui4_mask;
    s.ui2_flag = static_cast<uint16_t>(s.ui2_flag | a);
    s.ui4_mask |= b;
    if ((a & WGL_CC_OVRD_FILL_CLR) != 0) {
        c.ui2_flag |= 0x01;
        c.t_clr_win = s.t_clr_fill = o.t_clr_fill;
    }
    if ((b & (WGL_CC_OVRD_MASK_FILL_RGB | WGL_CC_OVRD_MASK_FILL_A)) != 0) {
        c.ui4_mask |=
            ((b & WGL_CC_OVRD_MASK_FILL_RGB) != 0 ? 0x01u : 0u) | ((b & WGL_CC_OVRD_MASK_FILL_A) != 0 ? 0x02u : 0u);
        apply_colour(c.t_clr_win, o.t_clr_fill, (b & WGL_CC_OVRD_MASK_FILL_RGB) != 0,
                     (b & WGL_CC_OVRD_MASK_FILL_A) != 0);
        apply_colour(s.t_clr_fill, o.t_clr_fill, (b & WGL_CC_OVRD_MASK_FILL_RGB) != 0,
                     (b & WGL_CC_OVRD_MASK_FILL_A) != 0);
    }
    if ((a & WGL_CC_OVRD_FILL_FLASH) != 0) {
        c.ui2_flag |= 0x02;
        c.ui1_win_opacity = s.ui1_fill_flash = o.ui1_fill_flash != 0 ? 1 : 0;
    }
    // One row per colour: the request's flag and its RGB and alpha mask bits, then the matching
    // flag and mask bits of the content, then the colour's place in either structure. The bit
    // numbers differ between the two sides, so they cannot simply be copied across.
    struct Part {
        uint16_t a;
        uint32_t rgb, al;
        uint16_t cf;
        uint32_t cr, ca;
        GL_COLOR_T WGL_CC_CNT_ATTR_OVRD_T::*cc;
        GL_COLOR_T WGL_CC_OVRD_ATTR_T::*oc;
    };
    static const Part kParts[3] = {
        {WGL_CC_OVRD_TEXT_CLR, WGL_CC_OVRD_MASK_TEXT_RGB, WGL_CC_OVRD_MASK_TEXT_A, 0x04, 0x04, 0x08,
         &WGL_CC_CNT_ATTR_OVRD_T::t_clr_text, &WGL_CC_OVRD_ATTR_T::t_clr_text},
        {WGL_CC_OVRD_BK_CLR, WGL_CC_OVRD_MASK_BK_RGB, WGL_CC_OVRD_MASK_BK_A, 0x08, 0x10, 0x20,
         &WGL_CC_CNT_ATTR_OVRD_T::t_clr_bk, &WGL_CC_OVRD_ATTR_T::t_clr_bk},
        {WGL_CC_OVRD_EDGE_CLR, WGL_CC_OVRD_MASK_EDGE_RGB, WGL_CC_OVRD_MASK_EDGE_A, 0x10, 0x40, 0x80,
         &WGL_CC_CNT_ATTR_OVRD_T::t_clr_edge, &WGL_CC_OVRD_ATTR_T::t_clr_edge},
    };
    for (const Part &p : kParts) {
        if ((a & p.a) != 0) {
            c.ui2_flag |= p.cf;
            // The colour goes to the content and to t_ovrd alike, so that both describe the same
            // overrides.
            c.*p.cc = s.*p.oc = o.*p.oc;
        }
        const bool rgb = (b & p.rgb) != 0, al = (b & p.al) != 0;
        if (rgb || al) {
            c.ui4_mask |= (rgb ? p.cr : 0u) | (al ? p.ca : 0u);
            apply_colour(c.*p.cc, o.*p.oc, rgb, al);
            apply_colour(s.*p.oc, o.*p.oc, rgb, al);
        }
    }
    if ((a & WGL_CC_OVRD_TEXT_FLASH) != 0) {
        c.ui2_flag |= 0x20;
        c.ui1_text_opacity = s.ui1_text_flash = o.ui1_text_flash != 0 ? 1 : 0;
    }
    if ((a & WGL_CC_OVRD_BK_FLASH) != 0) {
        c.ui2_flag |= 0x40;
        c.ui1_bk_opacity = s.ui1_bk_flash = o.ui1_bk_flash != 0 ? 1 : 0;
    }
    int32_t r = cnt(t, WGL_CNT_CC_SET_OVRD, &c);
    const uint32_t fmask = b & 0xFu;
    if ((a & WGL_CC_OVRD_FONT) != 0 || fmask != 0) {
        WGL_HTMGR_OVERRIDE_FONT_T f{};
        wgl_htmgr_get_overridden_font_info(&t.t_doc, &f);
        if ((a & WGL_CC_OVRD_FONT) != 0) f.ui4_mask |= 0x01;
        // The four font part bits move up by one because bit 0 of the font mask stands for the
        // whole font: parts 0x5 become 0xA, or 0xB together with the whole-font flag.
        f.ui4_mask |= fmask << 1;
        if ((a & WGL_CC_OVRD_FONT) != 0 || (b & WGL_CC_OVRD_MASK_FONT_NAME) != 0) {
            std::memcpy(f.s_name, o.s_font_name, sizeof f.s_name);
            std::memcpy(s.s_font_name, o.s_font_name, sizeof s.s_font_name);
        }
        if ((a & WGL_CC_OVRD_FONT) != 0 || (b & WGL_CC_OVRD_MASK_FONT_SIZE) != 0)
            f.ui4_size = s.e_font_size = o.e_font_size;
        if ((a & WGL_CC_OVRD_FONT) != 0 || (b & WGL_CC_OVRD_MASK_FONT_STYLE) != 0)
            f.ui4_style = s.e_font_style = o.e_font_style;
        if ((a & WGL_CC_OVRD_FONT) != 0 || (b & WGL_CC_OVRD_MASK_EDGE_TYPE) != 0)
            f.ui1_edge_type = s.ui1_edge_type = o.ui1_edge_type;
        // The character map has no part bit of its own and changes only with a whole-font
        // override.
        if ((a & WGL_CC_OVRD_FONT) != 0) s.e_font_cmap = o.e_font_cmap;
        const int32_t fr = wgl_htmgr_override_font(&t.t_doc, &f);
        if (fr != 0) return fr;
    }
    if ((a & WGL_CC_OVRD_BORDER_CLR) != 0) s.t_clr_border = o.t_clr_border;
    if ((b & (WGL_CC_OVRD_MASK_BORDER_RGB | WGL_CC_OVRD_MASK_BORDER_A)) != 0)
        apply_colour(s.t_clr_border, o.t_clr_border, (b & WGL_CC_OVRD_MASK_BORDER_RGB) != 0,
                     (b & WGL_CC_OVRD_MASK_BORDER_A) != 0);
    if ((a & WGL_CC_OVRD_BORDER_TYPE) != 0) s.ui1_border_type = o.ui1_border_type;
    const uint8_t new_type = eff_border_type(t);
    const GL_COLOR_T new_clr = eff_border_colour(t, t.t_cur.t_clr_border);
    // A new type is set together with the new colour, so a colour change needs its own call only
    // when the type stays the same.
    if (new_type != old_type) {
        const int32_t br = set_border_type(t, new_type, &new_clr);
        if (r == 0) r = br;
    } else if (std::memcmp(&old_clr, &new_clr, sizeof old_clr) != 0) {
        const int32_t br = set_border_colour(t, new_clr);
        if (r == 0) r = br;
    }
    if ((a & WGL_CC_OVRD_JUSTIFY) != 0) {
        s.ui1_justify = o.ui1_justify;
        (void)wgl_htmgr_override_justif_type(&t.t_doc, TRUE, o.ui1_justify);
    }
    return r;
}

// Reverse of set_overrides: flag and mask bits are removed while the stored values stay in t_ovrd,
// where without their bits they are no longer marked as overrides.
int32_t reset_overrides(Inst &t, uint16_t ui2_a, uint32_t ui4_b) {
    WGL_CC_CNT_ATTR_OVRD_T c{};
    (void)cnt(t, WGL_CNT_CC_GET_OVRD, &c);
    const uint8_t old_type = eff_border_type(t);
    const GL_COLOR_T old_clr = eff_border_colour(t, t.t_cur.t_clr_border);
    // Content flags by flag word A; part masks by mask B.
    static const struct {
        uint16_t a;
        uint16_t cf;
    } kFlags[] = {{WGL_CC_OVRD_FILL_CLR, 0x01}, {WGL_CC_OVRD_FILL_FLASH, 0x02}, {WGL_CC_OVRD_TEXT_CLR, 0x04},
                  {WGL_CC_OVRD_BK_CLR, 0x08},   {WGL_CC_OVRD_EDGE_CLR, 0x10},   {WGL_CC_OVRD_TEXT_FLASH, 0x20},
                  {WGL_CC_OVRD_BK_FLASH, 0x40}};
    static const struct {
        uint32_t b;
        uint32_t cm;
    } kMasks[] = {{WGL_CC_OVRD_MASK_FILL_RGB, 0x01}, {WGL_CC_OVRD_MASK_FILL_A, 0x02}, {WGL_CC_OVRD_MASK_TEXT_RGB, 0x04},
                  {WGL_CC_OVRD_MASK_TEXT_A, 0x08},   {WGL_CC_OVRD_MASK_BK_RGB, 0x10}, {WGL_CC_OVRD_MASK_BK_A, 0x20},
                  {WGL_CC_OVRD_MASK_EDGE_RGB, 0x40}, {WGL_CC_OVRD_MASK_EDGE_A, 0x80}};
    // The flag word and the mask are handled independently, so resetting a whole-colour flag
    // leaves an RGB or alpha part override of the same colour in force.
    for (const auto &f : kFlags)
        if ((ui2_a & f.a) != 0) c.ui2_flag = static_cast<uint16_t>(c.ui2_flag & ~f.cf);
    for (const auto &m : kMasks)
        if ((ui4_b & m.b) != 0) c.ui4_mask &= ~m.cm;
    int32_t r = cnt(t, WGL_CNT_CC_SET_OVRD, &c);
    t.t_ovrd.ui2_flag = static_cast<uint16_t>(t.t_ovrd.ui2_flag & ~ui2_a);
    t.t_ovrd.ui4_mask &= ~ui4_b;
    // Built in the layout set_overrides uses for the font mask, bit 0 for the whole font and bits
    // 1 to 4 for its parts, so that exactly those bits can be taken out.
    const uint32_t fsel = ((ui2_a & WGL_CC_OVRD_FONT) != 0 ? 0x01u : 0u) | ((ui4_b & 0xFu) << 1);
    if (fsel != 0) {
        WGL_HTMGR_OVERRIDE_FONT_T f{};
        wgl_htmgr_get_overridden_font_info(&t.t_doc, &f);
        f.ui4_mask &= ~fsel;
        const int32_t fr = wgl_htmgr_override_font(&t.t_doc, &f);
        if (r == 0) r = fr;
    }
    const uint8_t new_type = eff_border_type(t);
    const GL_COLOR_T new_clr = eff_border_colour(t, t.t_cur.t_clr_border);
    if ((ui2_a & WGL_CC_OVRD_BORDER_TYPE) != 0 && new_type != old_type) {
        const int32_t br = set_border_type(t, new_type, &new_clr);
        if (r == 0) r = br;
    } else if (std::memcmp(&old_clr, &new_clr, sizeof old_clr) != 0) {
        const int32_t br = set_border_colour(t, new_clr);
        if (r == 0) r = br;
    }
    if ((ui2_a & WGL_CC_OVRD_JUSTIFY) != 0) (void)wgl_htmgr_override_justif_type(&t.t_doc, FALSE, 0);
    return r;
}

// Takes the window back to its stored definition t_def by building a fresh definition request from
// it and passing that through define_window. Document and render state are cleaned up first, so
// that no scroll, flash or suspension carries over.
int32_t reset_window(Lock &l) {
    Inst &t = *l;
    int32_t r = wgl_htmgr_reset(&t.t_doc);
    t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_SMTH_SCRL);
    // The flash timer is stopped and the phase set to 0, so text last drawn in the other phase
    // does not stay that way with no timer to change it.
    if ((t.ui2_render & WGL_CC_RF_FLASH) != 0) {
        t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_FLASH);
        (void)wgl_cccore_stop_timer_flash(t.h_widget);
        (void)cnt_w(t, WGL_CNT_CC_SET_FLASH_PHASE, 0);
    }
    end_suspension(t);
    if (!is608(t)) t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_CR_PENDING);
    if (is608(t)) std::memset(t.aui4_stamp, 0, sizeof t.aui4_stamp);
    const WGL_CC_WIN_T &d = t.t_def;
    WGL_CC_INFO_T info{};
    uint8_t opt5 = 0;
    (void)cnt(t, WGL_CNT_CC_GET_OPT_5, &opt5);
    // Most bits come from the definition, but visibility is taken from the present state, so a
    // window that is shown is defined again as shown.
    info.ui2_flag = static_cast<uint16_t>(0x380 | ((d.ui4_opts & WGL_CC_OPT_CARRY_0) != 0 ? 0x04 : 0) |
                                          ((d.ui4_opts & WGL_CC_OPT_CARRY_1) != 0 ? 0x08 : 0) |
                                          ((t.ui2_state & WGL_CC_ST_SHOWN) != 0 ? 0x10 : 0) |
                                          ((d.ui4_opts & WGL_CC_OPT_DROP_ROWS) != 0 ? 0x20 : 0) |
                                          (opt5 != 0 ? 0x40 : 0) | (is608(t) ? WGL_CC_STD_EIA608 : WGL_CC_STD_CEA708));
    info.ui1_anchor = d.ui1_anchor;
    info.ui2_anchor_v = d.ui2_anchor_v;
    info.ui2_anchor_h = d.ui2_anchor_h;
    info.ui2_row_count = d.ui2_rows;
    info.ui2_col_count = d.ui2_cols;
    WGL_CC_WIN_ATTR_T &a = info.t_win_attr;
    a.ui2_win_flag = static_cast<uint16_t>(
        ((d.ui4_opts & WGL_CC_OPT_HOLD_ROWS) != 0 ? 0x02 : 0) | ((d.ui4_opts & WGL_CC_OPT_COL_LIMIT) != 0 ? 0x04 : 0) |
        ((d.ui4_opts & WGL_CC_OPT_ROLL_UP) != 0 ? 0x08 : 0) | ((d.ui4_opts & WGL_CC_OPT_SMTH_SCRL) != 0 ? 0x10 : 0));
    WGL_HTMGR_DEF_ATTRS_T da{};
    // Justification and pen colours are not taken from t_def but from the document's default
    // attributes, read after its reset.
    wgl_htmgr_get_def_attrs(&t.t_doc, &da);
    a.ui1_justify = static_cast<uint8_t>(da.ui4_justif);
    a.ui1_print_dir = d.ui1_print_dir;
    a.ui1_scroll_dir = d.ui1_scroll_dir;
    a.ui1_disp_effect = d.ui1_effect;
    a.ui1_effect_dir = d.ui1_effect_dir;
    // The definition keeps the speed in ticks while the request wants time, so it is converted
    // back: 50 ticks at a period of 4 give 200.
    a.ui4_effect_speed = d.ui4_effect_ticks * x_os_get_sys_tick_period();
    a.t_clr_fill = d.t_clr_fill;
    a.ui1_fill_flash = d.ui1_fill_flash;
    a.ui1_border_type = d.ui1_border_type;
    a.t_clr_border = d.t_clr_border;
    info.t_pen_font = d.t_pen_font;
    info.t_pen_color = WGL_HTMGR_PEN_COLOR_T{da.t_clr_text, da.t_clr_bk, da.t_clr_edge,
                                             static_cast<uint8_t>(da.ui1_clr_flag1 == 1 ? 1 : 0),
                                             static_cast<uint8_t>(da.ui1_clr_flag2 == 1 ? 1 : 0)};
    const int32_t dr = define_window(l, info, false);
    if (l.get() == nullptr) return dr;
    // The first failure is the one reported, but a failed document reset does not stop the window
    // from being defined again.
    if (r == 0) r = dr;
    // Assigned, not added: other render flags left from before the reset are discarded, and
    // everything is rendered afresh.
    l->ui2_render = WGL_CC_RF_CHANGED | WGL_CC_RF_ALL;
    mask_whole(*l);
    (void)cnt(*l, WGL_CNT_CC_MARK_CLEAR);
    return r;
}

}  // namespace tvmw::wgl::cc
