// The list box widget: its commands (wgl_lb_internal.h).
#include "wgl/widgets/lb/wgl_lb_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/lb/wgl_lb_cnt.h"
#include "wgl/widgets/lb/wgl_lb_elem.h"
#include "wgl/widgets/lb/wgl_lb_sel.h"
#include "wgl/widgets/lb/wgl_lb_timer.h"
#include "x_mem.h"
#include "x_timer.h"
#include "x_wgl_anim.h"
#include "x_wgl_bidi.h"
#include "x_wgl_img.h"
#include "x_wgl_lb.h"

namespace tvmw::wgl::lb {

// ---- Commands -------------------------------------------------------------------

using tvmw::wgl::w::put_out;

// Routes a command sent to the list box to the part that answers it and carries out the widget's
// own ones. cmd_proc reads the target from the command's high bits: the content, the border, or
// the widget, where lb_cmd handles list commands and common_cmd the general ones. Elements,
// selection and settings live in LbInst, while painting, colours and fonts are reached through
// cnt. Ctx carries the instance, and a call that takes Ctx may leave c.p null, so code after such
// a call must test or reread c.p instead of using an older copy.
bool bad_index(const LbInst *p, uint16_t i) { return i >= count(p); }

// elem << 16 | col
bool cell_of(LbInst *p, const void *pv, WGL_LB_ELEM_T **pe, uint8_t *pc) {
    // For example 0x00030001 is element 3, column 1. Bits 8 to 15 are not looked at, so 0x00030101
    // names the same cell.
    const uint32_t w = word(pv);
    const auto i = static_cast<uint16_t>(w >> 16);
    const auto col = static_cast<uint8_t>(w & 0xFFu);
    if (i >= count(p) || col >= p->ui1_col_num) return false;
    *pe = at(p, i);
    *pc = col;
    // at can answer null even for an index in range, so the outputs may be used only when this
    // returns true.
    return *pe != nullptr;
}

// A cell of a column of the given type: -1 out of range, -7 another type.
int32_t typed_cell(LbInst *p, const void *pv, uint32_t type, WGL_LB_ELEM_T **pe, uint8_t *pc) {
    if (!cell_of(p, pv, pe, pc)) return WGLR_INV_ARG;
    // The range has to be checked first: the type is looked up with the column number that cell_of
    // has just written.
    return p->at_col[*pc].ui4_col_type == type ? WGLR_OK : WGLR_INV_CMD;
}

int32_t get_elem_data(LbInst *p, uint16_t idx, void *pv2) {
    if (bad_index(p, idx) || pv2 == nullptr) return WGLR_INV_ARG;
    // pv2 points to a variable holding the array, not to the array itself. The array has one entry
    // per column.
    void **arr = *static_cast<void **const *>(pv2);
    if (arr == nullptr) return WGLR_INV_ARG;
    for (uint8_t i = 0; i < p->ui1_col_num; ++i) {
        // Text and image set columns need a buffer in their entry. An image column needs none, as
        // its handle is written into the entry. Testing the whole array before the second loop
        // means a refused call has written nothing.
        if (p->at_col[i].ui4_col_type != WGL_LB_COL_TYPE_IMG && arr[i] == nullptr) return WGLR_INV_ARG;
    }
    WGL_LB_ELEM_T *e = at(p, idx);
    for (uint8_t i = 0; i < p->ui1_col_num; ++i) {
        const WGL_LB_CELL_T &cl = e->at_cell[i];
        switch (p->at_col[i].ui4_col_type) {
        case WGL_LB_COL_TYPE_TEXT:
            copy_text(p, static_cast<UTF16_T *>(arr[i]), cl.t_text.w2s_logic, p->at_col[i].ui4_text_cap);
            break;
        // The handle itself is stored in place of a pointer; the caller must read this entry as a
        // number and not follow it.
        case WGL_LB_COL_TYPE_IMG: arr[i] = reinterpret_cast<void *>(static_cast<uintptr_t>(cl.h_img)); break;
        default: *static_cast<WGL_LB_IMG_SET_T *>(arr[i]) = *cl.pt_img_set; break;
        }
    }
    return WGLR_OK;
}

int32_t set_elem_cb(LbInst *p, const WGL_LB_ELEM_CB_T *cb) {
    if (cb == nullptr) {
        p->t_elem_cb = WGL_LB_ELEM_CB_T{0, 0, nullptr};
        return WGLR_OK;
    }
    // Flags of 0 switch the callback off, so the function is not checked then. Any other value
    // needs a function and the key move flag, and is refused for a list whose highlight always
    // stays.
    if (cb->ui4_flags != 0) {
        if (cb->pf_cb == nullptr || (cb->ui4_flags & WGL_LB_ELEM_CB_KEY_MOVE) == 0) return WGLR_INV_ARG;
        if (has(p, WGL_STL_LB_HLT_ALWAYS)) return WGLR_INV_CMD;
    }
    p->t_elem_cb = *cb;
    return WGLR_OK;
}

// Grows or shrinks the list one element at a time, so a failure part way leaves the elements
// already added or removed as they are.
int32_t set_elem_num(Ctx &c, uint16_t n) {
    LbInst *p = c.p;
    if (fixed(p)) return WGLR_INV_CMD;
    if (n > p->ui2_elem_max) return WGLR_INV_ARG;
    if (n == 0) return count(p) == 0 ? WGLR_OK : remove_all(p);
    // insert gets the whole context and can lose the instance, hence the null test before each
    // count. New elements are appended without data, and the count is read afresh in each round.
    while (c.p != nullptr && count(c.p) < n) {
        if (int32_t r = insert(c, 0, nullptr, true); r != WGLR_OK) return r;
    }
    while (c.p != nullptr && count(c.p) > n) {
        // Removing from the end keeps the lower indexes unchanged: going from 5 elements to 3
        // removes index 4, then index 3.
        if (int32_t r = remove(c, static_cast<uint16_t>(count(c.p) - 1)); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

// The commands that change the highlight, the states or the list: a move
// in flight completes before them.
bool ends_move(uint32_t cmd) {
    switch (cmd) {
    case WGL_CMD_LB_SET_STATES:
    case WGL_CMD_LB_APPEND_ELEM:
    case WGL_CMD_LB_INSERT_ELEM:
    case WGL_CMD_LB_DEL_ELEM:
    case WGL_CMD_LB_DEL_ALL:
    case WGL_CMD_LB_SET_ELEM_NUM:
    case WGL_CMD_LB_UNHLT:
    case WGL_CMD_LB_SEL:
    case WGL_CMD_LB_SEL_NFY:
    case WGL_CMD_LB_UNSEL:
    case WGL_CMD_LB_UNSEL_NFY:
    case WGL_CMD_LB_UNSEL_ALL:
    case WGL_CMD_LB_DISABLE:
    case WGL_CMD_LB_ENABLE:
    case WGL_CMD_LB_SET_ELEM_CB:
    case WGL_CMD_LB_SET_OPTIONS: return true;
    default: return false;
    }
}

int32_t lb_cmd(Ctx &c, uint32_t cmd, void *pv1, void *pv2) {
    LbInst *p = c.p;
    // This comes before the parameters are checked, so a listed command ends the move even when it
    // is then refused.
    if (ends_move(cmd)) anim_end_now(p);
    // Both values are decoded for any command, but they mean something only in the cases that use
    // them; elsewhere pv1 may be a real pointer.
    const uint16_t i1 = u16(pv1);
    const bool rep = (word(pv1) & 0xFFu) != 0;
    switch (cmd) {
    case WGL_CMD_LB_GET_STYLE: return put_out<uint32_t>(pv1, p->ui4_style);
    case WGL_CMD_LB_GET_ELEM_MAX: return put_out<uint16_t>(pv1, p->ui2_elem_max);
    case WGL_CMD_LB_GET_STATES: {
        // The caller must state the exact element count, since the loop below writes one byte per
        // element with no other limit. A null buffer is accepted for an empty list.
        if (word(pv2) != count(p) || (pv1 == nullptr && count(p) != 0)) return WGLR_INV_ARG;
        auto *out = static_cast<uint8_t *>(pv1);
        for (WGL_LB_ELEM_T *e = p->t_sel.t_list.pt_first; e != nullptr; e = e->pt_next) *out++ = e->ui1_state;
        return WGLR_OK;
    }
    case WGL_CMD_LB_SET_STATES: return set_states(p, static_cast<const uint8_t *>(pv1), word(pv2));
    case WGL_CMD_LB_UPDATE_RANGE: {
        const uint16_t last = u16(pv2);
        // Both ends are included. Because i1 may not exceed last, testing last against the count
        // covers both, and an empty list refuses any range.
        if (i1 > last || last >= count(p)) return WGLR_INV_ARG;
        update_range(p, i1, last);
        return repaint_dirty(c);
    }
    case WGL_CMD_LB_UPDATE_CELL: {
        WGL_LB_ELEM_T *e = nullptr;
        uint8_t col = 0;
        if (!cell_of(p, pv1, &e, &col)) return WGLR_INV_ARG;
        // The tick is taken before the dirty areas are fetched, so that a paint which happens
        // during this command can be recognised below.
        const uint32_t t0 = x_os_get_sys_tick();
        uint32_t st = 0;
        if (int32_t r = x_wgl_get_state(c.h, &st); r != WGLR_OK) return r;
        WGL_LB_CELL_REF_T ref{st, static_cast<uint16_t>(word(pv1) >> 16), col};
        WGL_LB_DIRTY_LIST_T d{};
        if (int32_t r = cnt(p, WGL_CNT_LB_TAKE_CELL_DIRTY, &ref, &d); r != WGLR_OK) return r;
        // The second bound keeps the index inside at_rect whatever number the content reports.
        for (uint16_t k = 0; k < d.ui2_num && k < WGL_LB_DIRTY_MAX; ++k) {
            uint32_t tp = 0;
            if (int32_t r = cnt(c.p, WGL_CNT_LB_GET_PAINT_TICK, &tp); r != WGLR_OK) return r;
            // A paint later than t0 makes the remaining areas unnecessary. The signed difference
            // survives a wrap of the counter: with t0 0xFFFFFFFE and tp 2 it is 4, thus later. An
            // equal tick does not count as later.
            if (static_cast<int32_t>(tp - t0) > 0) break;
            // The instance is let go for the repaint and taken back after it. If it cannot be
            // retaken the command ends, and the next round uses c.p, not p.
            c.release();
            (void)x_wgl_repaint(c.h, &d.at_rect[k], TRUE);  // as for the dirty list
            if (int32_t r = c.retake(); r != WGLR_OK) return r;
        }
        return WGLR_OK;
    }
    case WGL_CMD_LB_APPEND_ELEM: return insert(c, 0, static_cast<const WGL_LB_ELEM_DATA_T *>(pv1), true);
    case WGL_CMD_LB_INSERT_ELEM: return insert(c, i1, static_cast<const WGL_LB_ELEM_DATA_T *>(pv2), false);
    case WGL_CMD_LB_DEL_ELEM: return remove(c, i1);
    case WGL_CMD_LB_DEL_ALL: return fixed(p) ? WGLR_INV_CMD : remove_all(p);
    case WGL_CMD_LB_SET_ELEM_NUM: return set_elem_num(c, i1);
    case WGL_CMD_LB_GET_ELEM_NUM: return put_out<uint16_t>(pv1, count(p));
    case WGL_CMD_LB_GET_HLT: return put_out<uint16_t>(pv1, hlt(p));
    case WGL_CMD_LB_IS_HLT:
        if (bad_index(p, i1)) return WGLR_INV_ARG;
        return put_out<uint8_t>(pv2, i1 == hlt(p) ? 1 : 0);
    case WGL_CMD_LB_HLT_NEXT:
    case WGL_CMD_LB_HLT_PREV: {
        const int32_t r = hlt_step(c, cmd == WGL_CMD_LB_HLT_NEXT ? 1 : -1, rep);
        // Results above 0 carry more detail than a command may return, so they become WGLR_OK;
        // errors pass through. The page and show commands do the same.
        return r < 0 ? r : WGLR_OK;
    }
    case WGL_CMD_LB_SET_HLT:
        if (bad_index(p, i1)) return WGLR_INV_ARG;
        return set_hlt(c, i1, (word(pv2) & 0xFFu) != 0, kActSetHlt);
    case WGL_CMD_LB_SET_HLT_AT: {
        // Only the index is checked: a view position past the list leaves
        // the view to the highlight move (the content ignores it).
        if (bad_index(p, i1)) return WGLR_INV_ARG;
        int32_t r = set_hlt(c, i1, false);
        // Setting the highlight may have cost the instance, so the view is moved only if it is
        // still there.
        if (r == WGLR_OK && c.p != nullptr) r = set_view(c.p, i1, u16(pv2));
        return r < 0 ? r : WGLR_OK;
    }
    case WGL_CMD_LB_UNHLT:
        if (bad_index(p, i1)) return WGLR_INV_ARG;
        return unhlt(c, i1, (word(pv2) & 0xFFu) != 0);
    case WGL_CMD_LB_GET_SEL_NUM: return put_out<uint16_t>(pv1, p->t_sel.ui2_sel_num);
    case WGL_CMD_LB_GET_SEL: return get_sel(p, i1, static_cast<uint16_t *>(pv2));
    case WGL_CMD_LB_IS_SEL_EMPTY: return put_out<uint8_t>(pv1, p->t_sel.ui2_sel_num == 0 ? 1 : 0);
    case WGL_CMD_LB_IS_SEL: {
        if (bad_index(p, i1) || pv2 == nullptr) return WGLR_INV_ARG;
        return put_out<uint8_t>(pv2, (at(p, i1)->ui1_state & WGL_LB_ELEM_STATE_SEL) != 0 ? 1 : 0);
    }
    case WGL_CMD_LB_SEL:
    case WGL_CMD_LB_SEL_NFY: {
        WGL_LB_SEL_CHANGE_T chg;
        wgl_lb_sel_change_clear(&chg);
        if (int32_t r = wgl_lb_sel_select(&p->t_sel, i1, &chg); r != WGLR_OK) return r;
        // Both variants change the selection in the same way. The plain one drops the collected
        // change, the other hands it to notify_change.
        return cmd == WGL_CMD_LB_SEL ? WGLR_OK : notify_change(c, chg);
    }
    case WGL_CMD_LB_UNSEL:
    case WGL_CMD_LB_UNSEL_NFY: {
        WGL_LB_SEL_CHANGE_T chg;
        wgl_lb_sel_change_clear(&chg);
        if (int32_t r = wgl_lb_sel_unselect(&p->t_sel, i1, &chg); r != WGLR_OK) return r;
        return cmd == WGL_CMD_LB_UNSEL ? WGLR_OK : notify_change(c, chg);
    }
    case WGL_CMD_LB_UNSEL_ALL: return unsel_all(c);
    case WGL_CMD_LB_DISABLE: return disable(c, i1);
    case WGL_CMD_LB_ENABLE: return enable(c, i1);
    case WGL_CMD_LB_IS_ENABLED:
        if (bad_index(p, i1) || pv2 == nullptr) return WGLR_INV_ARG;
        return put_out<uint8_t>(pv2, (at(p, i1)->ui1_state & WGL_LB_ELEM_STATE_DISABLED) != 0 ? 0 : 1);
    case WGL_CMD_LB_PAGE_UP:
    case WGL_CMD_LB_PAGE_DOWN: {
        const int32_t r = page(c, cmd == WGL_CMD_LB_PAGE_DOWN, rep);
        return r < 0 ? r : WGLR_OK;
    }
    case WGL_CMD_LB_SHOW_HLT: {
        // Without a highlighted element there is nothing to show, and that is not an error.
        if (hlt(p) == kNone) return WGLR_OK;
        int32_t r = 0;
        if (has(p, WGL_STL_LB_SCROLL_BY_PAGE)) {
            uint8_t ch = 0;
            r = cnt(p, WGL_CNT_LB_SHOW_PAGE, as_param(hlt(p)), &ch);
        } else {
            r = cnt(p, WGL_CNT_LB_SHOW_CENTER, as_param(hlt(p)));
        }
        return r < 0 ? r : WGLR_OK;
    }
    case WGL_CMD_LB_SHOW_ELEM: {
        if (bad_index(p, i1)) return WGLR_INV_ARG;
        // The index is paired with the stored scroll margin, so a margin set earlier takes effect
        // here.
        WGL_LB_INDEX_MARGIN_T im{i1, p->i2_scroll_margin};
        uint8_t ch = 0;
        const int32_t r = cnt(p, WGL_CNT_LB_SHOW_MIN_MOVE, &im, &ch);
        return r < 0 ? r : WGLR_OK;
    }
    case WGL_CMD_LB_SET_VIEW:
        // The second value is a position in the view, yet it too is held below the element count.
        if (bad_index(p, i1) || u16(pv2) >= count(p)) return WGLR_INV_ARG;
        return set_view(p, i1, u16(pv2));
    case WGL_CMD_LB_SET_SCROLL_MARGIN:
        // A list that scrolls by page refuses both margin commands.
        if (has(p, WGL_STL_LB_SCROLL_BY_PAGE)) return WGLR_INV_CMD;
        // The 16 bits are kept as a signed number: 0xFFFF becomes -1.
        p->i2_scroll_margin = static_cast<int16_t>(i1);
        return WGLR_OK;
    case WGL_CMD_LB_GET_SCROLL_MARGIN:
        if (has(p, WGL_STL_LB_SCROLL_BY_PAGE)) return WGLR_INV_CMD;
        return put_out<int16_t>(pv1, p->i2_scroll_margin);
    case WGL_CMD_LB_SET_KEY_MAP:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        p->t_key_map = *static_cast<const WGL_LB_KEY_MAP_T *>(pv1);
        return WGLR_OK;
    case WGL_CMD_LB_GET_COL_NUM: return put_out<uint8_t>(pv1, p->ui1_col_num);
    case WGL_CMD_LB_GET_COL_TYPE:
        // The low byte alone would let 0x101 through as column 1, but the whole word is the array
        // index below, so anything above 0xFF is refused as well.
        if ((word(pv1) & 0xFFu) >= p->ui1_col_num || word(pv1) > 0xFFu) return WGLR_INV_ARG;
        return put_out<uint32_t>(pv2, p->at_col[word(pv1)].ui4_col_type);
    case WGL_CMD_LB_SET_ELEM_TAG:
        if (bad_index(p, i1)) return WGLR_INV_ARG;
        // The tag is kept as a plain number and is not followed here.
        at(p, i1)->ui4_tag = reinterpret_cast<uintptr_t>(pv2);
        return WGLR_OK;
    case WGL_CMD_LB_GET_ELEM_TAG:
        if (bad_index(p, i1)) return WGLR_INV_ARG;
        return put_out<uintptr_t>(pv2, at(p, i1)->ui4_tag);
    case WGL_CMD_LB_SET_ELEM_DATA: {
        if (bad_index(p, i1)) return WGLR_INV_ARG;
        // A null parameter is passed on as a null array; otherwise pv2 points to the variable that
        // holds the array.
        const void *const *arr = pv2 == nullptr ? nullptr : *static_cast<const void *const *const *>(pv2);
        return fill_cells(p, at(p, i1), arr);
    }
    case WGL_CMD_LB_GET_ELEM_DATA: return get_elem_data(p, i1, pv2);
    case WGL_CMD_LB_SET_ELEM_DATA_RANGE: {
        // The first index is in the high half and the last in the low half: 0x00020005 fills
        // elements 2 to 5 from arrs[0] to arrs[3].
        const auto first = static_cast<uint16_t>(word(pv1) >> 16), last = i1;
        if (first > last || last >= count(p) || pv2 == nullptr) return WGLR_INV_ARG;
        const auto *const *arrs = static_cast<const void *const *const *>(pv2);
        for (uint32_t k = first; k <= last; ++k) {
            const void *const *arr = arrs[k - first];
            // The range is not checked as a whole beforehand, so an error leaves the elements
            // before it with their new data.
            if (int32_t r = fill_cells(p, at(p, static_cast<uint16_t>(k)), arr); r != WGLR_OK) return r;
        }
        return WGLR_OK;
    }
    case WGL_CMD_LB_CLEAR_ELEM:
        if (bad_index(p, i1)) return WGLR_INV_ARG;
        clear_cells(p, at(p, i1));
        return WGLR_OK;
    case WGL_CMD_LB_CLEAR_RANGE: {
        const uint16_t last = u16(pv2);
        if (i1 > last || last >= count(p)) return WGLR_INV_ARG;
        for (uint32_t k = i1; k <= last; ++k) clear_cells(p, at(p, static_cast<uint16_t>(k)));
        return WGLR_OK;
    }
    case WGL_CMD_LB_SET_CELL_TEXT:
    case WGL_CMD_LB_GET_CELL_TEXT: {
        WGL_LB_ELEM_T *e = nullptr;
        uint8_t col = 0;
        if (int32_t r = typed_cell(p, pv1, WGL_LB_COL_TYPE_TEXT, &e, &col); r != WGLR_OK) return r;
        // Setting comes before the null test because a null text is left for store_text to deal
        // with; a null is refused here only when reading.
        if (cmd == WGL_CMD_LB_SET_CELL_TEXT) return store_text(p, e, col, static_cast<const UTF16_T *>(pv2));
        if (pv2 == nullptr) return WGLR_INV_ARG;
        const UTF16_T *s = e->at_cell[col].t_text.w2s_logic;
        // The terminator is copied too. No buffer size is passed in, so the caller must have room
        // for the whole text plus one character.
        std::memcpy(pv2, s, sizeof(UTF16_T) * (w2s_len(s) + 1));
        return WGLR_OK;
    }
    case WGL_CMD_LB_SET_CELL_IMG:
    case WGL_CMD_LB_GET_CELL_IMG: {
        WGL_LB_ELEM_T *e = nullptr;
        uint8_t col = 0;
        if (int32_t r = typed_cell(p, pv1, WGL_LB_COL_TYPE_IMG, &e, &col); r != WGLR_OK) return r;
        if (cmd == WGL_CMD_LB_GET_CELL_IMG) return put_out<HANDLE_T>(pv2, e->at_cell[col].h_img);
        const auto h = static_cast<HANDLE_T>(word(pv2));
        if (h != NULL_HANDLE && !img_ok(h)) return WGLR_INV_ARG;
        e->at_cell[col].h_img = h;
        return WGLR_OK;
    }
    case WGL_CMD_LB_SET_CELL_IMG_SET:
    case WGL_CMD_LB_GET_CELL_IMG_SET: {
        WGL_LB_ELEM_T *e = nullptr;
        uint8_t col = 0;
        if (int32_t r = typed_cell(p, pv1, WGL_LB_COL_TYPE_IMG_SET, &e, &col); r != WGLR_OK) return r;
        // The cell's image set is copied out whole. It exists even for a cell that shows none,
        // since clearing zeroes it instead of freeing it.
        if (cmd == WGL_CMD_LB_GET_CELL_IMG_SET) return put_out<WGL_LB_IMG_SET_T>(pv2, *e->at_cell[col].pt_img_set);
        const auto *s = static_cast<const WGL_LB_IMG_SET_T *>(pv2);
        // This runs for null as well, so set_ok must go on accepting null, or a set could no
        // longer be cleared.
        if (!set_ok(s)) return WGLR_INV_ARG;
        if (s == nullptr)
            std::memset(e->at_cell[col].pt_img_set, 0, sizeof(WGL_LB_IMG_SET_T));
        else
            *e->at_cell[col].pt_img_set = *s;
        return WGLR_OK;
    }
    case WGL_CMD_LB_SET_ELEM_CB: return set_elem_cb(p, static_cast<const WGL_LB_ELEM_CB_T *>(pv1));
    case WGL_CMD_LB_GET_ELEM_CB: return put_out<WGL_LB_ELEM_CB_T>(pv1, p->t_elem_cb);
    case WGL_CMD_LB_SET_CNT_CB: return cnt(p, WGL_CNT_LB_SET_CB, pv1, pv2);
    case WGL_CMD_LB_SET_ANIM: return anim_enable(p, true, word(pv1));
    case WGL_CMD_LB_FREE_ANIM: return anim_free(p);
    case WGL_CMD_LB_RESET_ANIM_MAP: return anim_reset_map(p, static_cast<const uint8_t *>(pv1));
    case WGL_CMD_LB_SET_ANIM_IMG:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        // The set's index (a uint32_t) and the set; the record checks both.
        if (p->pt_anim != nullptr)
            (void)wgl_anim_cmd_proc(p->pt_anim, WGL_CMD_ANIM_SET_IMG, as_param(*static_cast<const uint32_t *>(pv1)),
                                    pv2);
        return WGLR_OK;
    case WGL_CMD_LB_SET_ANIM_IMG_MAX:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        // The number of image sets (a uint16_t), once per record.
        if (p->pt_anim != nullptr)
            (void)wgl_anim_cmd_proc(p->pt_anim, WGL_CMD_ANIM_ALLOC_IMG, as_param(*static_cast<const uint16_t *>(pv1)),
                                    nullptr);
        return WGLR_OK;
    case WGL_CMD_LB_SET_OPTIONS: {
        const uint32_t mask = word(pv2);
        // The mask must contain this option, but other bits in it are applied along with it.
        if ((mask & WGL_LB_OPT_NO_ANIM) == 0) return WGLR_INV_ARG;
        // Only a low byte of exactly 1 sets the bits; any other value clears them.
        if ((word(pv1) & 0xFFu) == 1)
            p->ui4_options |= mask;
        else
            p->ui4_options &= ~mask;
        return WGLR_OK;
    }
    // An unknown list command is a bad argument, while cmd_proc answers WGLR_INV_CMD for a command
    // of a foreign owner.
    default: return WGLR_INV_ARG;
    }
}

// The type decides how many handles count: 2 for type 0, 3 for type 1 and 5 for type 2. Entries
// past that number are not read, so they may hold anything, and an empty handle is accepted.
bool valid_img_info(const WGL_IMG_INFO_T *ii) {
    if (ii->e_type >= 3) return false;
    const uint32_t n = ii->e_type == 0 ? 2 : ii->e_type == 1 ? 3 : 5;
    for (uint32_t i = 0; i < n; ++i) {
        if (ii->ah_img[i] != NULL_HANDLE && !img_ok(ii->ah_img[i])) return false;
    }
    return true;
}

// The application's data and the base direction are stored in the widget; colours, fonts and
// images are passed to the content. The getters test the output pointer before the content is
// asked.
int32_t common_cmd(Ctx &c, uint32_t cmd, void *pv1, void *pv2) {
    LbInst *p = c.p;
    switch (cmd) {
    case WGL_CMD_COMMON_SET_APP_DATA: p->pv_app_data = reinterpret_cast<uintptr_t>(pv1); return WGLR_OK;
    case WGL_CMD_COMMON_GET_APP_DATA: return put_out<uintptr_t>(pv1, p->pv_app_data);
    case WGL_CMD_COMMON_SET_COLOR: return cnt(p, WGL_CNT_LB_SET_COLOR, pv1, pv2);
    case WGL_CMD_COMMON_GET_COLOR: return pv2 == nullptr ? WGLR_INV_ARG : cnt(p, WGL_CNT_LB_GET_COLOR, pv1, pv2);
    case WGL_CMD_COMMON_SET_FONT: return cnt(p, WGL_CNT_LB_SET_FONT, pv1);
    case WGL_CMD_COMMON_GET_FONT: return pv1 == nullptr ? WGLR_INV_ARG : cnt(p, WGL_CNT_LB_GET_FONT, pv1);
    case WGL_CMD_COMMON_SET_IMAGE:
        if (pv2 != nullptr && !valid_img_info(static_cast<const WGL_IMG_INFO_T *>(pv2))) return WGLR_INV_ARG;
        return cnt(p, WGL_CNT_LB_SET_IMAGE, as_param(word(pv1) & 0xFFu), pv2);
    case WGL_CMD_COMMON_GET_IMAGE:
        return pv2 == nullptr ? WGLR_INV_ARG : cnt(p, WGL_CNT_LB_GET_IMAGE, as_param(word(pv1) & 0xFFu), pv2);
    case WGL_CMD_COMMON_SET_TEXT_DIR: {
        // The content's answer is the one returned. The border is told afterwards, even if the
        // content refused, provided it exists and takes commands.
        const int32_t r = cnt(p, WGL_CNT_LB_SET_TEXT_DIR, pv1, pv2);
        if (p->t_bdr_intf.pf_inst_create != nullptr && p->t_bdr_intf.pf_cmd_proc != nullptr &&
            p->pv_bdr_inst != nullptr)
            (void)p->t_bdr_intf.pf_cmd_proc(p->pv_bdr_inst, WGL_CMD_GL_SET_BDR_TEXT_DIRECTION, pv1, pv2);  // ignored
        return r;
    }
    case WGL_CMD_COMMON_GET_TEXT_DIR: return cnt(p, WGL_CNT_LB_GET_TEXT_DIR, pv1, pv2);
    case WGL_CMD_COMMON_SET_FONT_EX: return cnt(p, WGL_CNT_LB_SET_FONT_EX, pv1);
    case WGL_CMD_COMMON_GET_FONT_EX: return pv1 == nullptr ? WGLR_INV_ARG : cnt(p, WGL_CNT_LB_GET_FONT_EX, pv1);
    case WGL_CMD_COMMON_SET_BIDI_BASE: {
        const auto *b = static_cast<const WGL_LB_BIDI_BASE_T *>(pv1);
        if (b == nullptr || b->ui4_kind != 0) return WGLR_INV_ARG;
        // No level pointer means automatic, with level 0 stored beside the flag. The command then
        // goes to the content under its own number so both hold the same base.
        p->ui1_bidi_auto = b->pui1_level == nullptr ? 1 : 0;
        p->ui1_bidi_level = b->pui1_level == nullptr ? 0 : *b->pui1_level;
        return cnt(p, cmd, pv1, pv2);
    }
    case WGL_CMD_COMMON_GET_BIDI_BASE: {
        const auto *b = static_cast<const WGL_LB_BIDI_BASE_T *>(pv1);
        if (b == nullptr || b->ui4_kind != 0 || b->pui1_level == nullptr) return WGLR_INV_ARG;
        *b->pui1_level = p->ui1_bidi_level;
        return cnt(p, cmd, pv1, pv2);
    }
    default: return WGLR_INV_ARG;
    }
}

// An interface without an instance does not count as a border, since bdr_cmd passes the instance
// on.
bool has_border(const LbInst *p) { return p->t_bdr_intf.pf_inst_create != nullptr && p->pv_bdr_inst != nullptr; }

int32_t bdr_cmd(LbInst *p, uint32_t cmd, void *pv1, void *pv2) {
    if (p->t_bdr_intf.pf_cmd_proc == nullptr) return WGLR_INV_CMD;
    return p->t_bdr_intf.pf_cmd_proc(p->pv_bdr_inst, cmd, pv1, pv2);
}

int32_t cmd_proc(Ctx &c, uint32_t cmd, void *pv1, void *pv2) {
    LbInst *p = c.p;
    if ((cmd & 0x40000000u) != 0) {
        // Results 5 and 6 are requests from the content, not answers for the caller: 5 repaints
        // the dirty areas, 6 the whole widget, and the repaint's result is returned in their
        // place.
        const int32_t r = cnt(p, cmd, pv1, pv2);
        if (r == 5) return repaint_dirty(c);
        if (r == 6) return repaint_all(c);
        return r;
    }
    // Without a border such a command falls through to the owner test, where its top four bits are
    // not 1 and it is refused with WGLR_INV_CMD.
    if ((cmd & 0x20000000u) != 0 && has_border(p)) {
        if (cmd == WGL_CMD_BDR_SET_INSET) {
            const auto *in = static_cast<const WGL_INSET_T *>(pv1);
            if (in == nullptr || in->i4_left < 0 || in->i4_right < 0 || in->i4_top < 0 || in->i4_bottom < 0)
                return WGLR_INV_ARG;
            // The content has to accept the inset before the border hears of it, so a refusal
            // leaves the border as it was.
            if (int32_t r = cnt(p, WGL_CNT_LB_SET_BDR_INSET, pv1); r != WGLR_OK) return r;
        } else if (cmd == 0x20000003u) {
            if (int32_t r = cnt(p, WGL_CNT_LB_SET_BDR_FLAG, as_param(word(pv1) & 0xFFu)); r != WGLR_OK) return r;
        }
        return bdr_cmd(p, cmd, pv1, pv2);
    }
    // Bits 10 to 18 name the owner. For 0x10001805 the top four bits are 1 and the owner is 6, so
    // it goes to lb_cmd.
    const uint32_t owner = (cmd >> 10) & 0x1FFu;
    if ((cmd >> 28) != 1 || (owner != 6 && owner != WGL_CMD_COMMON_OWNER)) return WGLR_INV_CMD;
    if (owner == 6) return lb_cmd(c, cmd, pv1, pv2);
    return common_cmd(c, cmd, pv1, pv2);
}

}  // namespace tvmw::wgl::lb
