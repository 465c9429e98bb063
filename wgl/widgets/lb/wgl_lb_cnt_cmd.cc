// The list box's default content: the markers, and its commands (the
// protocol's, the cells' and the list-level attributes') by kind
// (wgl_lb_cnt_internal.h).
#include "wgl/widgets/lb/wgl_lb_cnt_internal.h"

#include <algorithm>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/lb/wgl_lb_cell.h"
#include "wgl/widgets/lb/wgl_lb_eimg.h"
#include "wgl/widgets/lb/wgl_lb_sb.h"
#include "wgl/widgets/lb/wgl_lb_timer.h"
#include "wgl/widgets/lb/wgl_lb_tsa.h"
#include "wgl/widgets/lb/wgl_lb_vp.h"
#include "x_mem.h"
#include "x_timer.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl_font.h"
#include "x_wgl_anim.h"
#include "x_wgl_bidi.h"
#include "x_wgl_img.h"

namespace tvmw::wgl::lb::cnt {

// ---- Markers ---------------------------------------------------------------

// The rectangle of a marker image at a point; empty without an image or a
// size.
GL_RECT_T mark_rect(HANDLE_T h, int32_t x, int32_t y) {
    // A handle whose size cannot be read is treated like no image: the result is the zero
    // rectangle, which callers detect with rect_empty.
    uint32_t w = 0, hh = 0;
    if (h == NULL_HANDLE || x_wgl_img_tpl_get_size(h, &w, &hh) != WGLR_OK) return GL_RECT_T{0, 0, 0, 0};
    // The sums are formed in 64 bits, so a point near the int32 limit plus the image size cannot
    // wrap before it is narrowed. A 24 by 16 image at (100, 50) gives {100, 50, 124, 66}.
    return GL_RECT_T{x, y, i32_clamp(int64_t{x} + w), i32_clamp(int64_t{y} + hh)};
}

// Both points' on and off images, each point's union added.
void dirty_marks(Cnt *c, const WGL_LB_MARKS_T &m) {
    // Images come in pairs: handles 0 (on) and 1 (off) belong to the first point, 2 and 3 to the
    // second.
    for (int k = 0; k < 2; ++k) {
        const int32_t x = k == 0 ? m.i4_x1 : m.i4_x2, y = k == 0 ? m.i4_y1 : m.i4_y2;
        const GL_RECT_T on = mark_rect(m.ah_img[2 * k], x, y), off = mark_rect(m.ah_img[2 * k + 1], x, y);
        // An empty side is left out of the union, because its zero rectangle would stretch the
        // result to the origin. With on 20 by 10 and off 16 by 12 at (100, 50) the union is {100,
        // 50, 120, 62}, enough for a switch either way.
        const GL_RECT_T u = rect_empty(on) ? off : rect_empty(off) ? on : unite(on, off);
        dirty(c, u);
    }
}

// Replaces one set of markers; a null given clears it. b_repaint marks the old and new places
// dirty and turns the result into 5, while b_always marks them dirty without changing the WGLR_OK
// result. Callers must therefore not take every non-zero answer for an error.
int32_t set_marks(Cnt *c, WGL_LB_MARKS_T *pt_marks, const WGL_LB_MARKS_T *given, bool b_repaint, bool b_always) {
    const WGL_LB_MARKS_T m = given != nullptr ? *given : WGL_LB_MARKS_T{};
    // All handles are checked before anything is stored or marked dirty, so one bad image leaves
    // the present markers as they were.
    for (HANDLE_T h : m.ah_img) {
        uint32_t w = 0, hh = 0;
        if (h != NULL_HANDLE && x_wgl_img_tpl_get_size(h, &w, &hh) != WGLR_OK) return WGLR_INV_ARG;
    }
    const bool b_dirty = b_repaint || b_always;
    // The old markers have to be added while they are still stored; after the assignment their
    // rectangles could no longer be worked out, and their pixels would stay on screen.
    if (b_dirty) dirty_marks(c, *pt_marks);
    *pt_marks = m;
    if (b_dirty) dirty_marks(c, *pt_marks);
    return b_repaint ? 5 : WGLR_OK;
}

// After an element came or went the paint cursor takes the widget list's
// cursor, which is where the change was (none without the list): the next
// paint walks from there, not from the first element.
void follow_list_cursor(Cnt *c) {
    // The list cursor is taken only if the list and the content agree on the number of elements
    // and the index lies inside it. Callers therefore update ui2_elem_num first: with the old
    // count the test fails, the cursor becomes null and the shortcut is lost.
    const WGL_LB_LIST_T *l = c->pt_list;
    const bool ok = l != nullptr && l->pt_cur != nullptr && l->ui2_num == c->ui2_elem_num && l->ui2_cur < l->ui2_num;
    c->pt_cur = ok ? l->pt_cur : nullptr;
    c->ui2_cur = ok ? l->ui2_cur : 0;
}

// Runs one protocol command. Depending on the command, pv1 and pv2 hold either a pointer or a
// small number stored in the pointer itself, which word() takes out. An unknown command gives
// WGLR_INV_CMD.
int32_t proto_cmd(Cnt *c, uint32_t cmd, void *pv1, void *pv2) {
    // Taken from pv1 for every command, but it has a meaning only where pv1 carries an index; for
    // commands that pass a pointer there it is just the low address bits and must not be used.
    const uint16_t idx = static_cast<uint16_t>(word(pv1) & 0xFFFFu);
    switch (cmd) {
    case WGL_CNT_LB_SET_RECT: return set_rect(c, static_cast<const GL_RECT_T *>(pv1), static_cast<WGL_INSET_T *>(pv2));
    case WGL_CNT_LB_GET_RECT: return put_out(pv1, c->t_rect);
    case WGL_CNT_LB_SET_STATE: c->ui1_state = static_cast<uint8_t>(word(pv1)); return font_by_state(c);
    // pv1 is the first element of the list after the insertion, pv2 the new element. Neither may
    // be null, since a list that just gained an element has a first one.
    case WGL_CNT_LB_ELEM_ADDED: {
        auto *e = static_cast<WGL_LB_ELEM_T *>(pv2);
        if (e == nullptr || pv1 == nullptr) return WGLR_INV_ARG;
        // The viewport record grows first because it can refuse; at that point neither the
        // element's part nor the count has been touched.
        if (int32_t r = wgl_vp_add_elem(&c->t_vp); r < 0) return r;
        init_elem_data(c, e);
        ++c->ui2_elem_num;
        c->pt_first = static_cast<WGL_LB_ELEM_T *>(pv1);
        follow_list_cursor(c);
        return WGLR_OK;
    }
    // Here pv1 may be null, which is the new first element once the last one has gone.
    case WGL_CNT_LB_ELEM_REMOVED: {
        auto *e = static_cast<WGL_LB_ELEM_T *>(pv2);
        if (e == nullptr || c->ui2_elem_num == 0) return WGLR_INV_ARG;
        // A failure to free the cells is remembered, not returned at once: the element is leaving
        // the list anyway, so the count, the first element and the cursor must still be brought up
        // to date.
        const int32_t r = free_elem_cells(c, e);
        // The state machine must not go on referring to an element that is leaving the list, so it
        // is reset if its marker check answers for this one.
        if (lb_hetsm_check_marker(&c->t_hetsm, e) != 0) (void)lb_hetsm_reset(&c->t_hetsm, nullptr);  // active
        if (int32_t v = wgl_vp_del_elem(&c->t_vp); v < 0) return v;
        --c->ui2_elem_num;
        c->pt_first = static_cast<WGL_LB_ELEM_T *>(pv1);
        follow_list_cursor(c);
        return r;
    }
    case WGL_CNT_LB_SHOW_CENTER: return vp_err(wgl_vp_ensure_visible_prefer_center(&c->t_vp, idx));
    // pv1 points to the index with its margin, and the byte behind pv2 receives the call's answer.
    // The range the viewport also fills in is dropped.
    case WGL_CNT_LB_SHOW_MIN_MOVE: {
        const auto *im = static_cast<const WGL_LB_INDEX_MARGIN_T *>(pv1);
        if (im == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        WGL_VP_RANGE_T rg{};
        return vp_err(wgl_vp_check_visibility_minimal_move(&c->t_vp, im->ui2_index, margin_of(im->i2_margin), 1,
                                                           static_cast<uint8_t *>(pv2), &rg));
    }
    case WGL_CNT_LB_SHOW_PAGE: {
        if (pv2 == nullptr) return WGLR_INV_ARG;
        WGL_VP_RANGE_T rg{};
        return vp_err(wgl_vp_check_visibility_no_scroll(&c->t_vp, idx, 1, static_cast<uint8_t *>(pv2), &rg));
    }
    case WGL_CNT_LB_SHOW_LAST_PAGE:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        return vp_err(wgl_vp_show_last_page(&c->t_vp, static_cast<uint8_t *>(pv1)));
    // Asks for element idx to be shown at position slot. Numbers outside the list are ignored, not
    // refused: with 5 elements, index 5 or slot 5 returns WGLR_OK and moves nothing.
    case WGL_CNT_LB_SET_VIEW: {
        const uint16_t slot = static_cast<uint16_t>(word(pv2) & 0xFFFFu);
        if (idx >= c->ui2_elem_num || slot >= c->ui2_elem_num) return WGLR_OK;
        return vp_err(wgl_vp_move_visible(&c->t_vp, idx, slot));
    }
    case WGL_CNT_LB_GET_VIEW: return get_view(c, pv1, pv2);
    case WGL_CNT_LB_SET_COLOR:
        return set_color(c, static_cast<uint8_t>(word(pv1)), static_cast<const WGL_COLOR_INFO_T *>(pv2));
    case WGL_CNT_LB_GET_COLOR:
        return get_color(c, static_cast<uint8_t>(word(pv1)), static_cast<WGL_COLOR_INFO_T *>(pv2));
    case WGL_CNT_LB_SET_IMAGE:
        return set_image(c, static_cast<uint8_t>(word(pv1)), static_cast<const WGL_IMG_INFO_T *>(pv2));
    case WGL_CNT_LB_GET_IMAGE: {
        auto *out = static_cast<WGL_IMG_INFO_T *>(pv2);
        const uint8_t tgt = static_cast<uint8_t>(word(pv1));
        // Two targets exist: 1 reads ah_bk_img and 0x81 reads ah_list_bk_img. Any other value is
        // an error, and the caller's record is then left untouched.
        if (out == nullptr || (tgt != 1 && tgt != 0x81)) return WGLR_INV_ARG;
        const HANDLE_T *set = tgt == 1 ? c->ah_bk_img : c->ah_list_bk_img;
        *out = WGL_IMG_INFO_T{};
        out->e_type = WGL_COLOR_SET_STANDARD;
        for (int i = 0; i < 3; ++i) out->ah_img[i] = set[i];
        return WGLR_OK;
    }
    // Sets one font for both the focused and the unfocused state; a null pv1 means the system
    // font.
    case WGL_CNT_LB_SET_FONT: {
        WGL_FONT_INFO_T fi{};
        if (pv1 != nullptr) {
            fi = *static_cast<const WGL_FONT_INFO_T *>(pv1);
        } else if (int32_t r = sys_font(&fi); r != WGLR_OK) {
            return r;
        }
        // font_by_state gets nothing but the content, so the new fonts must be stored before the
        // call. The old record is kept to put them back if it fails.
        const WGL_FONT_INFO_EX_T old = c->t_font_ex;
        c->t_font_ex.e_type = 0;
        c->t_font_ex.t_focused = c->t_font_ex.t_unfocused = fi;
        const int32_t r = font_by_state(c);
        if (r < 0) c->t_font_ex = old;
        // A positive answer from font_by_state is not an error and is folded into WGLR_OK, unlike
        // in WGL_CNT_LB_SET_STATE, which hands it on.
        return r < 0 ? r : WGLR_OK;
    }
    case WGL_CNT_LB_GET_FONT:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        return wgl_frlm_get_info(&c->t_frlm, c->h_font, static_cast<WGL_FONT_INFO_T *>(pv1));
    // Same store, try and restore sequence as WGL_CNT_LB_SET_FONT, but with separate focused and
    // unfocused fonts. A null pv1 puts the system font in both.
    case WGL_CNT_LB_SET_FONT_EX: {
        WGL_FONT_INFO_EX_T fx{};
        if (pv1 != nullptr) {
            fx = *static_cast<const WGL_FONT_INFO_EX_T *>(pv1);
            if (fx.e_type != 0) return WGLR_INV_ARG;
        } else {
            if (int32_t r = sys_font(&fx.t_focused); r != WGLR_OK) return r;
            fx.t_unfocused = fx.t_focused;
        }
        const WGL_FONT_INFO_EX_T old = c->t_font_ex;
        c->t_font_ex = fx;
        const int32_t r = font_by_state(c);
        if (r < 0) c->t_font_ex = old;
        return r < 0 ? r : WGLR_OK;
    }
    case WGL_CNT_LB_GET_FONT_EX: return put_out(pv1, c->t_font_ex);
    case WGL_CNT_LB_SET_BDR_INSET: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
        // Goes through set_rect with the present rectangle, so that a new border inset has the
        // same effects as a new position. The copy keeps the argument apart from the field
        // set_rect may write.
        const GL_RECT_T r = c->t_rect;
        return set_rect(c, &r, static_cast<const WGL_INSET_T *>(pv1));
    }
    case WGL_CNT_LB_ALL_REMOVED: {
        // Every element's cells go back even after a failing one; the
        // first failure is the answer.
        int32_t first_err = WGLR_OK;
        // The walk reads pt_next after an element's cells are freed, so the elements must still
        // exist and be linked when this command arrives; the widget may release them only
        // afterwards.
        for (WGL_LB_ELEM_T *e = c->pt_first; e != nullptr; e = e->pt_next) {
            const int32_t r = free_elem_cells(c, e);
            if (r != WGLR_OK && first_err == WGLR_OK) first_err = r;
        }
        c->ui2_elem_num = 0;
        c->pt_first = nullptr;
        // The cursor would otherwise point to an element that is no longer in the list.
        c->pt_cur = nullptr;
        (void)lb_hetsm_reset(&c->t_hetsm, nullptr);  // inactive without text columns: nothing to free
        (void)wgl_vp_clear(&c->t_vp);                // refuses only a record it never had
        return first_err;
    }
    case WGL_CNT_LB_SET_BDR_FLAG:
        // Only bit 0 follows the argument; the other bits of the flag byte keep their values.
        c->ui1_bdr_flag = (word(pv1) & 0xFFu) != 0 ? static_cast<uint8_t>(c->ui1_bdr_flag | 1u)
                                                   : static_cast<uint8_t>(c->ui1_bdr_flag & ~1u);
        return WGLR_OK;
    case WGL_CNT_LB_DIRTY_HLT_MARKS: dirty_marks(c, c->t_hlt_marks); return WGLR_OK;
    case WGL_CNT_LB_DIRTY_ELEM:
    case WGL_CNT_LB_DIRTY_HLT_ELEM: return dirty_elem(c, idx);
    case WGL_CNT_LB_DIRTY_RANGE: {
        const auto *rg = static_cast<const WGL_LB_RANGE_T *>(pv1);
        if (rg == nullptr) return WGLR_INV_ARG;
        dirty_range(c, rg->ui2_first, rg->ui2_last);
        return WGLR_OK;
    }
    case WGL_CNT_LB_DIRTY_ALL: dirty_all(c); return WGLR_OK;
    // Hands over the pending dirty list and adds one cell's area to it in a single command.
    case WGL_CNT_LB_TAKE_CELL_DIRTY: {
        const auto *ref = static_cast<const WGL_LB_CELL_REF_T *>(pv1);
        auto *out = static_cast<WGL_LB_DIRTY_LIST_T *>(pv2);
        if (ref == nullptr || out == nullptr) return WGLR_INV_ARG;
        *out = c->t_dirty;
        // The pending list is emptied before the cell is added, and the cell goes to the caller's
        // copy. Nothing is left behind for the next take to deliver a second time.
        c->t_dirty.ui2_num = 0;
        dirty_cell(c, ref->ui2_index, ref->ui1_col, out);
        return WGLR_OK;
    }
    case WGL_CNT_LB_TAKE_DIRTY:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_LB_DIRTY_LIST_T *>(pv1) = c->t_dirty;
        c->t_dirty.ui2_num = 0;
        return WGLR_OK;
    case WGL_CNT_LB_GET_PAINT_TICK: return put_out<uint32_t>(pv1, c->ui4_paint_tick);
    case WGL_CNT_LB_GET_TIMER_REQ: return get_timer_req(c, static_cast<WGL_LB_TIMER_REQ_T *>(pv1));
    case WGL_CNT_LB_TIMER_FIRED: return timer_fired(c, static_cast<const WGL_LB_TIMER_FIRED_T *>(pv1));
    case WGL_CNT_LB_SET_CLR_CFG:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        wgl_cvsst_update_clr_cfg(&c->t_cvsst, static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv1));
        return WGLR_OK;
    case WGL_CNT_LB_SET_TEXT_DIR: {
        const uint32_t d = word(pv1);
        if (d != 1 && d != 2) return WGLR_INV_ARG;
        // An unchanged direction must leave here, because the mirror flag below is toggled, not
        // set. From direction 1 with mirror 0, setting 2 gives mirror 1; setting 2 again changes
        // nothing, and going back to 1 gives 0.
        if ((c->ui4_style & WGL_STL_DIR_FIXED) != 0 || d == c->ui1_text_dir) return WGLR_OK;
        c->ui1_text_dir = static_cast<uint8_t>(d);
        // With WGL_STL_ALIGN_KEEP the direction changes but the mirroring stays as it was.
        if ((c->ui4_style & WGL_STL_ALIGN_KEEP) == 0) c->ui1_mirror ^= 1u;
        // The list's text line is placed again only if there is one to show.
        return c->ui2_line_disp_len > 0 ? place_line(c) : WGLR_OK;
    }
    case WGL_CNT_LB_GET_TEXT_DIR: return put_out<uint32_t>(pv1, c->ui1_text_dir);
    case WGL_CNT_LB_GET_ELEM_RECT: {
        auto *out = static_cast<GL_RECT_T *>(pv2);
        if (out == nullptr) return WGLR_INV_ARG;
        // The output is written even on this failure, so a caller that ignores the result gets an
        // empty rectangle, not stale numbers.
        if (idx >= c->ui2_elem_num) {
            *out = GL_RECT_T{0, 0, 0, 0};
            return WGLR_INV_ARG;
        }
        *out = elem_rect(c, idx, c->t_vp.ui2_first, c->t_vp.i4_offset);
        return WGLR_OK;
    }
    // The two check commands share check_cmd; the flag selects the page rule (true) or the
    // smallest move (false).
    case WGL_CNT_LB_CHECK_PAGE: return check_cmd(c, true, pv1, pv2);
    case WGL_CNT_LB_CHECK_MIN_MOVE: return check_cmd(c, false, pv1, pv2);
    case WGL_CNT_LB_GET_WORK_BUF: return put_out<UTF16_T *>(pv1, c->pw2s_work);
    case WGL_CNT_LB_GET_TARGET_RECT:
        return target_rect(c, static_cast<const WGL_LB_INDEX_MARGIN_T *>(pv1), static_cast<GL_RECT_T *>(pv2));
    case WGL_CNT_LB_SET_ANIM_PARAM:
        // These bytes are part of t_anim_attr, which WGL_CNT_LB_SET_ANIM_ATTR replaces as a whole,
        // so whichever command came last decides them.
        c->t_anim_attr.aui1_param[0] = static_cast<uint8_t>(word(pv1));
        c->t_anim_attr.aui1_param[1] = static_cast<uint8_t>(word(pv2));
        return WGLR_OK;
    case WGL_CNT_LB_GET_ANIM_PARAM:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(pv1) = c->t_anim_attr.aui1_param[0];
        *static_cast<uint8_t *>(pv2) = c->t_anim_attr.aui1_param[1];
        return WGLR_OK;
    case WGL_CNT_LB_SET_ANIM_STATE:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        // Copies the full size of t_anim_state, so pv1 must point to at least that many bytes. The
        // caller's buffer is not kept.
        std::memcpy(&c->t_anim_state, pv1, sizeof c->t_anim_state);
        return WGLR_OK;
    case WGL_CNT_LB_ADD_DIRTY: {
        const auto *a = static_cast<const WGL_LB_ADD_DIRTY_T *>(pv1);
        // A null array is accepted as long as the count is 0.
        if (a == nullptr || (a->ui4_num > 0 && a->pt_rects == nullptr)) return WGLR_INV_ARG;
        // Rectangles past WGL_LB_ADD_DIRTY_MAX are not added, and the answer is still WGLR_OK; a
        // caller with more has to send them in several commands.
        const uint32_t n = std::min<uint32_t>(a->ui4_num, WGL_LB_ADD_DIRTY_MAX);
        for (uint32_t i = 0; i < n; ++i) dirty(c, a->pt_rects[i]);
        return WGLR_OK;
    }
    // pv1 is the function pointer itself, not the address of one. Null removes the callback, after
    // which WGL_CNT_LB_CALL_CB does nothing and returns WGLR_OK.
    case WGL_CNT_LB_SET_CB: c->pf_cb = reinterpret_cast<WGL_LB_CNT_CB_FCT_T>(pv1); return WGLR_OK;
    case WGL_CNT_LB_CALL_CB: {
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        if (c->pf_cb == nullptr) return WGLR_OK;
        // pv2 must point to two 32-bit values and pv1 to one byte. The callback runs inside this
        // command, on the calling thread, and is told whether that is the middleware thread.
        const auto *ab = static_cast<const uint32_t *>(pv2);
        c->pf_cb(c->z_cb_tag, wgl_cur_thread_is_mw_thread() ? 1 : 0, *static_cast<const uint8_t *>(pv1), ab[0], ab[1]);
        return WGLR_OK;
    }
    case WGL_CNT_LB_SET_CB_TAG:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        // The tag is passed by address, unlike the callback, so a tag of 0 can be set while a null
        // pv1 remains an error.
        c->z_cb_tag = *static_cast<const uintptr_t *>(pv1);
        return WGLR_OK;
    default: return WGLR_INV_CMD;
    }
}

// The font attribute commands, the column fonts and images and the cells'
// own attributes: the column and the element (walked to from the content's
// cursor) are found and checked here, the rest is wgl_lb_cell.cc's.
int32_t cell_attr_cmd(Cnt *c, uint32_t cmd, void *pv1, void *pv2) {
    const uint32_t p1 = word(pv1);
    // The column and cell parts start out empty. The two lambdas below fill them in, and a command
    // must not be passed on until the one it needs has returned true.
    WGL_LB_CELL_CTX_T x{&c->t_cells, &c->t_frlm, &c->t_font_ex, nullptr, 0, nullptr};
    auto column = [&](uint32_t col) {
        if (col >= c->ui1_col_num) return false;
        x.pt_col = &c->pt_cols[col];
        x.b_text = c->pt_col[col].ui4_col_type == WGL_LB_COL_TYPE_TEXT ? 1 : 0;
        return true;
    };
    // Checks the index and column before walking to the element, and also fails for an element
    // without a content part.
    auto cell = [&](uint32_t index, uint32_t col) {
        if (index >= c->ui2_elem_num || !column(col)) return false;
        const WGL_LB_ELEM_T *e = elem_at(c, static_cast<uint16_t>(index));
        auto *d = e != nullptr ? static_cast<WGL_LB_CNT_ELEM_DATA_T *>(e->pv_cnt_data) : nullptr;
        if (d == nullptr || d->at_slot == nullptr) return false;
        // The address of the slot's pointer is passed, not the attributes, because the pointer is
        // NULL while the cell has none of its own and the cell code needs the slot itself to
        // change that.
        x.ppt_cell = &d->at_slot[col].pt_attr;
        return true;
    };
    switch (cmd) {
    case WGL_CNT_LB_SET_FONT_ATTR: {
        // Kind 0 is an error and kind 1 needs a character behind pv2; higher kinds are accepted
        // without effect.
        if (p1 == 0 || (p1 == 1 && pv2 == nullptr)) return WGLR_INV_ARG;
        if (p1 != 1) return WGLR_OK;  // the only kind there is
        const WGL_FONT_ATTR_T fa{0, *static_cast<const UTF16_T *>(pv2)};
        return wgl_frlm_change_font_attr(&c->t_frlm, &c->h_font, &fa, WGL_FONT_ATTR_UNRECOG_CHAR);
    }
    case WGL_CNT_LB_SET_COL_FONT_ATTR:
        // The low byte is the column and the next byte goes on as the selector: 0x0102 means
        // column 2, selector 1.
        if (!column(p1 & 0xFFu)) return WGLR_INV_ARG;
        return wgl_lb_col_cmd(&x, cmd, static_cast<uint8_t>(p1 >> 8), pv2);
    case WGL_CNT_LB_SET_COL_BK_IMAGE:
    case WGL_CNT_LB_GET_COL_BK_IMAGE:
    case WGL_CNT_LB_SET_COL_FONT:
    case WGL_CNT_LB_GET_COL_FONT:
    case WGL_CNT_LB_SET_COL_FONT_SET:
    case WGL_CNT_LB_GET_COL_FONT_SET:
    case WGL_CNT_LB_SET_COL_DIR_FIXED:
    case WGL_CNT_LB_SET_COL_RESERVED:
        // The whole word is the column here and is not masked, so 0x100 is refused and not
        // mistaken for column 0.
        if (!column(p1)) return WGLR_INV_ARG;
        return wgl_lb_col_cmd(&x, cmd, 0, pv2);
    case WGL_CNT_LB_RESET_CELL:
        // This command has the index in pv1 and the column in pv2, unlike the other cell commands,
        // which pack both into pv1 because pv2 carries their data.
        if (!cell(p1 & 0xFFFFu, word(pv2) & 0xFFu)) return WGLR_INV_ARG;
        return wgl_lb_cell_cmd(&x, cmd, 0, nullptr);
    case WGL_CNT_LB_SET_CELL_COLOR:
    case WGL_CNT_LB_GET_CELL_COLOR:
    case WGL_CNT_LB_CLR_CELL_COLOR:
    case WGL_CNT_LB_IS_CELL_COLOR_DEF:
        // The index is in the upper 16 bits, the column in bits 8 to 15 and the colour selector in
        // the low byte: 0x00050201 is element 5, column 2, selector 1.
        if (!cell(p1 >> 16, (p1 >> 8) & 0xFFu)) return WGLR_INV_ARG;
        return wgl_lb_cell_cmd(&x, cmd, static_cast<uint8_t>(p1), pv2);
    default:
        // The remaining cell commands are recognised by their number range. A new command numbered
        // inside it would be treated as a cell command unless it gets its own case above.
        if (cmd < WGL_CNT_LB_IS_CELL_DEFAULT || cmd > WGL_CNT_LB_IS_CELL_FONT_SET_DEF ||
            cmd == WGL_CNT_LB_SET_COL_FONT_SET || cmd == WGL_CNT_LB_GET_COL_FONT_SET)
            return WGLR_INV_CMD;
        // Without a selector the column sits in the low byte, so element 5, column 2 is 0x00050002
        // here, not 0x00050200.
        if (!cell(p1 >> 16, p1 & 0xFFu)) return WGLR_INV_ARG;
        return wgl_lb_cell_cmd(&x, cmd, 0, pv2);
    }
}

// Handles the attributes of the list as a whole and passes what it does not know to cell_attr_cmd,
// which gives the final WGLR_INV_CMD. For several setters a null pointer means going back to the
// default.
int32_t attr_cmd(Cnt *c, uint32_t cmd, void *pv1, void *pv2) {
    switch (cmd) {
    case WGL_CNT_LB_SET_INSET: {
        const WGL_INSET_T in = pv1 != nullptr ? *static_cast<const WGL_INSET_T *>(pv1) : kListInset;
        // Checked before it is stored, so a refused inset leaves both the old value and the layout
        // in place.
        if (!inset_ok(in)) return WGLR_INV_ARG;
        c->t_list_inset = in;
        return layout(c);
    }
    case WGL_CNT_LB_GET_INSET: return put_out(pv1, c->t_list_inset);
    case WGL_CNT_LB_SET_TEXT: return set_line(c, static_cast<const UTF16_T *>(pv1), word(pv2) & 0xFFFFu);
    case WGL_CNT_LB_GET_TEXT: {
        const uint32_t cap = word(pv2) & 0xFFFFu;
        if (pv1 == nullptr) return WGLR_INV_ARG;
        // The capacity counts UTF-16 units and must include the terminating zero: a text of 5
        // units needs 6, and a capacity of 5 is too small. Nothing is written in that case.
        if (c->ui2_line_logic_len >= cap) return WGLR_BUF_TOO_SMALL;
        auto *out = static_cast<UTF16_T *>(pv1);
        if (c->ui2_line_logic_len > 0) std::memcpy(out, line_logic(c), sizeof(UTF16_T) * c->ui2_line_logic_len);
        out[c->ui2_line_logic_len] = 0;
        return WGLR_OK;
    }
    case WGL_CNT_LB_SET_TEXT_RECT: {
        const auto *lr = static_cast<const WGL_LB_TEXT_RECT_T *>(pv1);
        if (lr != nullptr && (!align_code_ok(lr->ui1_align) || rect_empty(lr->t_rect))) return WGLR_INV_ARG;
        // Null puts the line back into the inner rectangle, centred at the top. A given rectangle
        // must not be empty.
        c->t_line_rect = lr != nullptr ? lr->t_rect : c->t_inner;
        c->ui1_line_align = lr != nullptr ? lr->ui1_align : WGL_ALIGN_CENTER_TOP;
        return c->ui2_line_disp_len > 0 ? place_line(c) : WGLR_OK;
    }
    case WGL_CNT_LB_GET_TEXT_RECT: return put_out(pv1, WGL_LB_TEXT_RECT_T{c->t_line_rect, c->ui1_line_align});
    case WGL_CNT_LB_GET_ELEM_HEIGHT: return put_out<uint16_t>(pv1, c->ui2_elem_height);
    case WGL_CNT_LB_GET_ELEM_DIST: return put_out<uint16_t>(pv1, c->ui2_elem_dist);
    case WGL_CNT_LB_SET_ELEM_INSET: {
        const WGL_INSET_T in = pv1 != nullptr ? *static_cast<const WGL_INSET_T *>(pv1) : kElemInset;
        if (!inset_ok(in)) return WGLR_INV_ARG;
        // Only stored; unlike the list's inset, this one does not run the layout.
        c->t_elem_inset = in;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_ELEM_INSET: return put_out(pv1, c->t_elem_inset);
    case WGL_CNT_LB_SET_ELEM_BK_COLOR:
        if ((word(pv1) & 0xFFu) != 1) return WGLR_INV_ARG;
        // Null reloads the system colours. Otherwise pv2 must supply the complete colour array, as
        // the copy below takes its full size.
        if (pv2 == nullptr) return sys_colors(c, kElemSys, 7, c->at_elem_bk_clr);
        std::memcpy(c->at_elem_bk_clr, pv2, sizeof c->at_elem_bk_clr);
        return WGLR_OK;
    case WGL_CNT_LB_GET_ELEM_BK_COLOR:
        if ((word(pv1) & 0xFFu) != 1 || pv2 == nullptr) return WGLR_INV_ARG;
        std::memcpy(pv2, c->at_elem_bk_clr, sizeof c->at_elem_bk_clr);
        return WGLR_OK;
    case WGL_CNT_LB_SET_COL_WIDTH:
    case WGL_CNT_LB_GET_COL_WIDTH:
    case WGL_CNT_LB_SET_COL_INSET:
    case WGL_CNT_LB_GET_COL_INSET:
    case WGL_CNT_LB_SET_COL_ALIGN:
    case WGL_CNT_LB_GET_COL_ALIGN: return col_attr(c, cmd, word(pv1), pv2);
    case WGL_CNT_LB_SET_COL_COLOR:
    case WGL_CNT_LB_GET_COL_COLOR: {
        // The target is in the low byte and the column in bits 16 to 23, so 0x00030002 means the
        // text colours of column 3.
        const uint32_t tgt = word(pv1) & 0xFFu, col = (word(pv1) >> 16) & 0xFFu;
        if (col >= c->ui1_col_num || (tgt != 1 && tgt != 2)) return WGLR_INV_ARG;
        // Text colours on a column that is not text count as an unsupported command, not as a bad
        // argument, so a caller can tell the two apart.
        if (tgt == 2 && c->pt_col[col].ui4_col_type != WGL_LB_COL_TYPE_TEXT) return WGLR_INV_CMD;
        // The get and set paths below share this pointer into the column's own attributes.
        GL_COLOR_T *set = tgt == 1 ? c->pt_cols[col].t_attr.at_bk_clr : c->pt_cols[col].t_attr.at_text_clr;
        if (cmd == WGL_CNT_LB_GET_COL_COLOR) {
            if (pv2 == nullptr) return WGLR_INV_ARG;
            std::memcpy(pv2, set, sizeof(GL_COLOR_T) * 7);
            return WGLR_OK;
        }
        if (pv2 != nullptr) {
            std::memcpy(set, pv2, sizeof(GL_COLOR_T) * 7);
            return WGLR_OK;
        }
        if (tgt == 1) {
            // Resetting the background copies the list's present element colours. It is no link: a
            // later WGL_CNT_LB_SET_ELEM_BK_COLOR does not change this column.
            std::memcpy(set, c->at_elem_bk_clr, sizeof(GL_COLOR_T) * 7);
            return WGLR_OK;
        }
        return sys_colors(c, kCellTextSys, 7, set);
    }
    case WGL_CNT_LB_GET_VISIBLE_NUM:
    case WGL_CNT_LB_GET_FIRST_VISIBLE:
    case WGL_CNT_LB_GET_LAST_VISIBLE: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
        uint16_t f = 0, l = 0;
        const int32_t r = visible(c, &f, &l);
        if (r < 0) return r;
        // visible() answers 1 when no element is shown; f and l then mean nothing, so the count
        // becomes 0 and either index kNone.
        const bool none = r == 1;
        // Both ends belong to the range: first 3 and last 7 give a count of 5.
        const uint16_t v = cmd == WGL_CNT_LB_GET_VISIBLE_NUM     ? (none ? 0 : static_cast<uint16_t>(l - f + 1))
                           : none                                ? kNone
                           : cmd == WGL_CNT_LB_GET_FIRST_VISIBLE ? f
                                                                 : l;
        return put_out<uint16_t>(pv1, v);
    }
    case WGL_CNT_LB_SET_ELEM_SIZE: {
        const auto *s = static_cast<const WGL_LB_ELEM_SIZE_T *>(pv1);
        if (s == nullptr) return WGLR_INV_ARG;
        // Size and distance go through the same change_size; this command passes the present
        // distance, and the next one passes the present height with mode 0.
        return change_size(c, s->ui1_mode, s->ui2_height, s->ui2_count, c->ui2_elem_dist);
    }
    case WGL_CNT_LB_SET_ELEM_DIST:
        return change_size(c, 0, c->ui2_elem_height, 0, static_cast<uint16_t>(word(pv1) & 0xFFFFu));
    case WGL_CNT_LB_SET_MARK_MODE:
        if (word(pv1) > 3) return WGLR_INV_ARG;
        c->ui4_mark_mode = word(pv1);
        return WGLR_OK;
    case WGL_CNT_LB_GET_MARK_MODE: return put_out<uint32_t>(pv1, c->ui4_mark_mode);
    case WGL_CNT_LB_SET_ELEM_BK_IMAGE:
        return wgl_lb_eimg_set(c->ah_elem_bk_img, static_cast<const HANDLE_T *>(pv1), &c->t_cvsst);
    case WGL_CNT_LB_GET_ELEM_BK_IMAGE: return wgl_lb_eimg_get(c->ah_elem_bk_img, static_cast<HANDLE_T *>(pv1));
    case WGL_CNT_LB_SET_HLT_MARKS:
        // Highlight markers are marked dirty only on request, through the low byte of pv2.
        return set_marks(c, &c->t_hlt_marks, static_cast<const WGL_LB_MARKS_T *>(pv1), (word(pv2) & 0xFFu) != 0, false);
    case WGL_CNT_LB_GET_HLT_MARKS: return put_out(pv1, c->t_hlt_marks);
    case WGL_CNT_LB_SET_SCROLL_MARKS:
        // Scroll markers are marked dirty on every successful change; the low byte of pv2 decides
        // only whether the answer is 5 or WGLR_OK.
        return set_marks(c, &c->t_scroll_marks, static_cast<const WGL_LB_MARKS_T *>(pv1), (word(pv2) & 0xFFu) != 0,
                         true);
    case WGL_CNT_LB_GET_SCROLL_MARKS: return put_out(pv1, c->t_scroll_marks);
    case WGL_CNT_LB_SET_SB: return set_sb(c, static_cast<const WGL_LB_SB_ATTR_T *>(pv1));
    case WGL_CNT_LB_SET_HLT_ATTR: return set_hlt_attr(c, static_cast<const WGL_LB_HLT_ATTR_T *>(pv1));
    case WGL_CNT_LB_GET_HLT_ATTR: return put_out(pv1, c->t_hlt_attr);
    case WGL_CNT_LB_SET_ANIM_ATTR:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        c->t_anim_attr = *static_cast<const WGL_LB_ANIM_ATTR_T *>(pv1);
        return WGLR_OK;
    case WGL_CNT_LB_GET_ANIM_ATTR: return put_out(pv1, c->t_anim_attr);
    case WGL_CNT_LB_GET_SB: return put_out(pv1, c->t_sb_attr);
    case WGL_CNT_LB_SET_SB_STATUS: {
        const auto *s = static_cast<const WGL_LB_SB_STATUS_T *>(pv1);
        if (s == nullptr) return WGLR_INV_ARG;
        return wgl_lb_sb_set_status(&c->t_sb, s->ui4_visible, s->ui4_total, s->ui4_position);
    }
    default: return cell_attr_cmd(c, cmd, pv1, pv2);
    }
}

}  // namespace tvmw::wgl::lb::cnt
