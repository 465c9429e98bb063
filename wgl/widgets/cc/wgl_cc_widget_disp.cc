// What the caption window shows and when: visibility, the paint message,
// rendering through the content, the flash tick, the display update with
// its scrolling (smooth, one row per pass, or a jump when commands queue
// up), the repaint of what changed, and dropping the rows that scrolled
// out of a roll-up window. Repaints and visibility changes re-enter the
// framework: they are made with the instance lock let go.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "wgl/widgets/cc/wgl_cc_internal.h"
#include "wgl/widgets/cc/wgl_cc_widget.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl.h"

namespace tvmw::wgl::cc {

namespace {

constexpr uint16_t kBusy = 10;       // more waiting commands: no smooth scrolling
constexpr uint32_t kPassTicks = 52;  // repainted steps of one pass at most this long

// True when at least one bit of the mask is set, so a mask of several options asks for any of
// them.
bool opt(const Inst &t, uint32_t o) { return (t.t_cur.ui4_opts & o) != 0; }

// The content answers a state or flash change with two bytes. Either one being nonzero means the
// change affects what is drawn, and the window is marked for it.
void after_state(Inst &t, const uint8_t o[2]) {
    if (o[0] != 0 || o[1] != 0) changed(t, true, true);
}

// The handle is copied before the lock is let go. The instance may be gone when this returns, so a
// caller that goes on using it has to test l.get() first.
int32_t repaint_rect(Lock &l, const GL_RECT_T *pt_rc) {
    const HANDLE_T h = l.handle();
    return l.unlocked([&] { return x_wgl_repaint(h, pt_rc, TRUE); });
}

bool empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }

std::atomic<void (*)(uint32_t)> g_pf_step_delay{nullptr};  // tests' stand-in for the wait after a step

// The pointer is loaded once into a local, so a change of the hook between the test and the call
// cannot turn the call into one through null.
void step_delay(uint32_t ui4_ms) {
    void (*const pf)(uint32_t) = g_pf_step_delay.load();
    if (pf != nullptr) {
        pf(ui4_ms);
    } else {
        (void)x_thread_delay(ui4_ms);
    }
}

// The rule of the display update, asked again between a pass's steps:
// commands piling up behind a pass would fill the queue and be lost.
bool busy() { return wgl_cccore_is_too_many_queued_cmds(kBusy) != 0; }

}  // namespace

// The bit is set before the content is told, because the content receives the whole state word.
// The bit stays set even when the content answers with an error.
int32_t content_sync(Inst &t) {
    t.ui2_state |= WGL_CC_ST_SHOWN;
    uint8_t o[2] = {0, 0};
    const int32_t r = cnt_w(t, WGL_CNT_CC_SET_STATE, t.ui2_state, o);
    after_state(t, o);
    mask_whole(t);
    return r;
}

int32_t repaint_whole(Lock &l) { return repaint_rect(l, nullptr); }

// Without a running pass this does nothing. The flag has to be cleared along with the scroll,
// because int_paint leaves pending changes unrendered while it is set.
void stop_smooth_scroll(Inst &t) {
    if ((t.ui2_render & WGL_CC_RF_SMTH_SCRL) == 0) return;
    t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_SMTH_SCRL);
    (void)cnt(t, WGL_CNT_CC_SCRL_END);
    (void)wgl_cccore_stop_timer_smth_scrl(t.h_widget);
    changed(t, false, true);
}

// Acts on the edges alone. WGL_CC_RF_FLASH remembers that the timer was started, so repeated calls
// with the same answer, as render and int_paint make them, do not start or stop it again.
int32_t flash_control(Inst &t, bool b_present) {
    uint8_t o[2] = {0, 0};
    if (b_present && (t.ui2_render & WGL_CC_RF_FLASH) == 0) {
        t.ui2_render |= WGL_CC_RF_FLASH;
        (void)wgl_cccore_fire_timer_flash(t.h_widget);
        const int32_t r = cnt_w(t, WGL_CNT_CC_SET_FLASH, 1, o);
        after_state(t, o);
        return r;
    }
    if (!b_present && (t.ui2_render & WGL_CC_RF_FLASH) != 0) {
        t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_FLASH);
        (void)wgl_cccore_stop_timer_flash(t.h_widget);
        const int32_t r = cnt_w(t, WGL_CNT_CC_SET_FLASH, 0, o);
        after_state(t, o);
        // A stop can fall in the off half of the flash. The phase is set back to 0 here and in the
        // content, otherwise the text would stay in phase 1 with no tick left to turn it.
        mask_whole(t);
        t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~WGL_CC_RF_FLASH_OFF);
        (void)cnt_w(t, WGL_CNT_CC_SET_FLASH_PHASE, 0);
        return r;
    }
    return 0;
}

// Content command 11 renders the rows onto the window's pool surface and
// answers whether it did and whether something in view flashes.
int32_t render(Inst &t, bool b_incremental) {
    // A hidden window returns before the flags are cleared, so its pending change survives until
    // it is shown.
    if ((t.ui2_state & WGL_CC_ST_SHOWN) == 0) return 0;
    WGL_CC_CNT_RENDER_T in{static_cast<uint8_t>((t.ui2_render & WGL_CC_RF_ALL) != 0 ? 1 : 0),
                           static_cast<uint8_t>(b_incremental ? 1 : 0)};
    WGL_CC_CNT_RENDER_OUT_T out{0, 0};
    const int32_t r = cnt(t, WGL_CNT_CC_RENDER, &in, &out);
    // Both flags go even when the content reports an error, so whoever needs to know whether a
    // whole redraw was asked for must read WGL_CC_RF_ALL before calling.
    t.ui2_render = static_cast<uint16_t>(t.ui2_render & ~(WGL_CC_RF_CHANGED | WGL_CC_RF_ALL));
    if (r == 0 && out.b_rendered != 0) (void)flash_control(t, out.b_flash != 0);
    return r;
}

// Showing sets the state first and then tells the framework, so a paint that arrives meanwhile
// finds the window marked as shown. Hiding goes the other way round: the framework first, then the
// state. The framework value 0 shows and 2 hides. Asking for the present state returns 0 at once.
int32_t visibility(Lock &l, bool b_show, bool b_repaint) {
    const HANDLE_T h = l.handle();
    Inst &t = *l;
    const bool shown = (t.ui2_state & WGL_CC_ST_SHOWN) != 0;
    if (b_show) {
        if (shown) return 0;
        (void)content_sync(t);
        const bool chg = (t.ui2_render & WGL_CC_RF_CHANGED) != 0;
        // With a pending change, x_wgl_show does the job in one call. Otherwise the visibility is
        // switched and the whole window repainted explicitly.
        if (b_repaint && chg) return l.unlocked([&] { return x_wgl_show(h, 0); });
        int32_t r = l.unlocked([&] { return x_wgl_set_visibility(h, 0); });
        if (r == 0 && b_repaint) r = repaint_whole(l);
        return r;
    }
    if (!shown) return 0;
    mask_whole(t);
    int32_t r = 0;
    if (b_repaint && (t.ui2_render & WGL_CC_RF_CHANGED) != 0) {
        r = l.unlocked([&] { return x_wgl_show(h, 2); });
    } else {
        r = l.unlocked([&] { return x_wgl_set_visibility(h, 2); });
        if (l.get() != nullptr && b_repaint) {
            // Only what was opaque needs repainting behind a hidden window.
            GL_RECT_T op{}, eff{};
            if (cnt(*l, WGL_CNT_CC_GET_OPAQUE_RECT, &op) == 0) {
                wgl_cc_upt_mask_get_eff_rect(&l->t_mask, &op, &eff);
                if (!empty(eff)) (void)repaint_rect(l, &eff);
            }
        }
    }
    // The hidden state is recorded whatever the framework answered, provided the instance still
    // exists; r is still handed back to the caller.
    if (l.get() == nullptr) return r;
    l->ui2_state = static_cast<uint16_t>(l->ui2_state & ~WGL_CC_ST_SHOWN);
    uint8_t o[2] = {0, 0};
    (void)cnt_w(*l, WGL_CNT_CC_SET_STATE, l->ui2_state, o);
    after_state(*l, o);
    mask_whole(*l);
    return r;
}

int32_t int_paint(Lock &l, HANDLE_T h_gc, uint16_t ui2_state) {
    const HANDLE_T h = l.handle();
    uint32_t n = 0;
    GL_RECT_T upd{};
    // A failed query or an empty region gives an all-zero rectangle. The border and content are
    // still called with it, but it is too small to clear the update mask of a window that has a
    // size.
    if (l.unlocked([&] { return x_wgl_get_update_region(h, &n, &upd); }) != WGLR_OK || n == 0) upd = GL_RECT_T{};
    if (l.get() == nullptr) return WGLR_INV_HANDLE;
    Inst &t = *l;
    if ((t.ui2_render & WGL_CC_RF_UNPLACED) != 0) return 0;
    // A paint for a window not marked as shown means that the framework shows it already, so the
    // state catches up before anything is rendered.
    if ((t.ui2_state & WGL_CC_ST_SHOWN) == 0) (void)content_sync(t);
    // During a smooth scroll the pass does its own rendering between steps and this paint just
    // puts the current step on screen.
    if ((t.ui2_render & WGL_CC_RF_CHANGED) != 0 && (t.ui2_render & (WGL_CC_RF_SMTH_SCRL | WGL_CC_RF_MULTI_RECT)) == 0)
        (void)render(t, false);
    GL_RECT_T abs{};
    (void)abs;
    // The mask is dropped only when the update covers the full window. For a window of 400 by 100,
    // an update of 400 by 100 clears it, while 400 by 60 leaves it for the next repaint.
    if (upd.i4_right - upd.i4_left >= t.t_rc_local.i4_right && upd.i4_bottom - upd.i4_top >= t.t_rc_local.i4_bottom)
        wgl_cc_upt_mask_clear(&t.t_mask);
    // The border is painted before the content, so the content lands on top where the two overlap.
    if (t.pv_bdr != nullptr && t.t_bdr_intf.pf_paint != nullptr)
        (void)t.t_bdr_intf.pf_paint(t.pv_bdr, h_gc, 1, &upd, ui2_state);
    int32_t r = 0;
    if (t.pv_cnt != nullptr && t.t_cnt_intf.pf_paint != nullptr) {
        r = t.t_cnt_intf.pf_paint(t.pv_cnt, h_gc, 1, &upd, ui2_state);
        // Positive results carry the flash state: 1 starts the flash timer and 2 stops it. They
        // are folded to 0, so the caller sees zero or an error.
        if (r == 1) (void)flash_control(t, true);
        if (r == 2) (void)flash_control(t, false);
        if (r > 0) r = 0;
    }
    return r;
}

int32_t flash_tick(HANDLE_T h_widget) {
    Lock l(h_widget);
    int32_t r = l.take();
    if (r != 0) return r;
    Inst &t = *l;
    // A tick can already be under way when flashing is stopped. It is ignored, otherwise it would
    // flip the phase that flash_control has just reset.
    if ((t.ui2_render & WGL_CC_RF_FLASH) == 0) return 0;
    t.ui2_render ^= WGL_CC_RF_FLASH_OFF;
    (void)cnt_w(t, WGL_CNT_CC_SET_FLASH_PHASE, (t.ui2_render & WGL_CC_RF_FLASH_OFF) != 0 ? 1 : 0);
    changed(t, true, true);
    return repaint_whole(l);
}

// Scrolls pass after pass until the content reports the end, or for one pass when forced.
// *pb_scrolled turns true once a pass has started and stays so even if a later one fails. The
// instance may be gone on return.
int32_t smooth_scroll(Lock &l, bool b_force, bool *pb_scrolled) {
    *pb_scrolled = false;
    const uint32_t period = std::max<uint32_t>(1, x_os_get_sys_tick_period());
    for (bool first = true;; first = false) {
        // The first pass is not tested, since display_update asked busy() just before. A forced
        // scroll ignores the queue altogether.
        if (!first && !b_force && busy()) {
            // The rows left to scroll: at once, as a busy queue asks.
            uint16_t top = 0;
            uint8_t ch = 0;
            (void)cnt(*l, WGL_CNT_CC_KEEP_LAST_ROWS, &top, &ch);
            return 0;
        }
        Inst &t = *l;
        const uint32_t n = std::min<uint32_t>(wgl_cccore_get_queued_cmd_num(), kBusy);
        // The time shrinks as commands wait. With T for WGL_CC_SCRL_TIME_MS, an empty queue gives
        // T + 1, five commands about half of T, and ten or more give 1, so it does not reach 0.
        // The average step time measured by the last pass goes along, raised to at least 1.
        WGL_CC_CNT_SCRL_T in{static_cast<uint8_t>(b_force ? 1 : 0),
                             static_cast<int32_t>(WGL_CC_SCRL_TIME_MS + 1 - WGL_CC_SCRL_TIME_MS * n / kBusy),
                             static_cast<uint32_t>(std::max(1, t.i4_avg_step_ms))};
        WGL_CC_CNT_SCRL_OUT_T out{};
        int32_t r = cnt(t, WGL_CNT_CC_SCRL_START, &in, &out);
        if (r != 0 || out.b_started == 0) return r;
        // The change is rendered before the scroll flag is set, because the paints made by the
        // steps will not render it afterwards.
        if ((t.ui2_render & WGL_CC_RF_CHANGED) != 0) (void)render(t, false);
        t.ui2_render |= WGL_CC_RF_SMTH_SCRL;
        *pb_scrolled = true;
        const uint32_t start = x_os_get_sys_tick();
        uint32_t painted = 0;
        uint8_t done = 0;
        bool rush = false;  // more than kBusy commands wait: the rest of the pass unpainted, unpaced
        while (done == 0) {
            r = cnt(*l, WGL_CNT_CC_SCRL_STEP, &done);
            if (r != 0) {
                // A failed step must also clear the flag and end the scroll, or later paints would
                // go on believing that a pass is running.
                l->ui2_render = static_cast<uint16_t>(l->ui2_render & ~WGL_CC_RF_SMTH_SCRL);
                (void)cnt(*l, WGL_CNT_CC_SCRL_END);
                return r;
            }
            rush = rush || busy();
            // Once the pass is rushed or past kPassTicks, the steps still run so that the content
            // reaches its final position; they are just no longer painted or waited for.
            if (!rush && x_os_get_sys_tick() - start <= kPassTicks) {
                const uint32_t delay = out.ui4_delay;
                // The wait sits inside the unlocked part too, so other threads can reach the
                // instance between two steps.
                r = l.unlocked([&] {
                    const int32_t p = x_wgl_repaint(l.handle(), nullptr, TRUE);
                    if (delay != 0) step_delay(delay);
                    return p;
                });
                if (l.get() == nullptr) return r;
                ++painted;
            }
        }
        Inst &u = *l;
        u.ui2_render = static_cast<uint16_t>(u.ui2_render & ~WGL_CC_RF_SMTH_SCRL);
        (void)cnt(u, WGL_CNT_CC_SCRL_END);
        // Elapsed ticks times the period, shared among the painted steps: 10 ticks of 4 ms over 5
        // steps give 8 ms. With no step painted the old average stays, which also avoids a
        // division by zero.
        if (painted != 0) u.i4_avg_step_ms = static_cast<int32_t>((x_os_get_sys_tick() - start) * period / painted);
        if (out.b_at_end == 0) (void)render(u, false);
        if (b_force || out.b_at_end != 0) return 0;
    }
}

// Settles size and fonts first, then the scroll position, then renders and repaints. Each stage
// may lose the instance while unlocked, hence the repeated l.get() tests and fresh references.
int32_t display_update(Lock &l, uint8_t ui1_mode, bool b_incremental) {
    Inst &t = *l;
    int32_t r = 0;
    const bool chg = (t.ui2_render & WGL_CC_RF_CHANGED) != 0;
    if (chg || (t.ui2_render & WGL_CC_RF_FONT) != 0) {
        // Several fonts: the rows and columns may need another size now.
        if (t.t_frlm.ui2_num > 1) {
            const HANDLE_T f = t.t_doc.h_eff_font != NULL_HANDLE ? t.t_doc.h_eff_font : t.t_doc.t_pen_attr.h_font;
            WGL_CC_CNT_NEED_T need{t.t_cur.ui2_rows, t.t_cur.ui2_cols, f};
            WGL_CC_CNT_NEED_OUT_T o{};
            r = cnt(t, WGL_CNT_CC_GET_NEED_SIZE, &need, &o);
            // The window is moved only when the size needed differs from the present text size,
            // which spares a re-entry into the framework.
            if (r == 0 && (o.i4_need_w != o.i4_text_w || o.i4_need_h != o.i4_text_h)) {
                GL_RECT_T rc{};
                r = window_rect(l, o.i4_need_w, o.i4_need_h, &rc);
                const HANDLE_T h = l.handle();
                if (r == 0) r = l.unlocked([&] { return x_wgl_move(h, &rc, 1); });
                if (l.get() == nullptr) return r;
            }
        }
        if (r == 0 && (l->ui2_render & WGL_CC_RF_FONT) != 0) {
            r = resize(l);
            if (l.get() == nullptr) return r;
        }
        l->ui2_render = static_cast<uint16_t>(l->ui2_render & ~WGL_CC_RF_FONT);
        // On failure WGL_CC_RF_CHANGED is left set, so the next update tries again.
        if (r != 0) {
            (void)cnt(*l, WGL_CNT_CC_MARK_CLEAR);
            return r;
        }
    }
    Inst &u = *l;
    if ((u.ui2_render & WGL_CC_RF_CHANGED) == 0) {
        (void)cnt(u, WGL_CNT_CC_MARK_CLEAR);
        return 0;
    }
    uint32_t cap = 0;
    if (cnt(u, WGL_CNT_CC_GET_CAPABILITY, &cap) != 0) cap = 0;
    const bool smooth_ok = (cap & 1) != 0 && opt(u, WGL_CC_OPT_SMTH_SCRL);
    // Mode 2 asks for smooth scrolling regardless of capability and option. Mode 1, and mode 0 in
    // a roll-up window, scroll smoothly if both allow it and jump otherwise. Mode 0 without
    // roll-up moves nothing. A busy queue turns smooth into a jump.
    enum { kNone, kSmooth, kKeep } how = kNone;
    if (ui1_mode == 1) how = smooth_ok ? kSmooth : kKeep;
    if (ui1_mode == 2) how = kSmooth;
    if (ui1_mode == 0 && opt(u, WGL_CC_OPT_ROLL_UP)) how = smooth_ok ? kSmooth : kKeep;
    if (how == kSmooth && busy()) how = kKeep;
    if (how == kSmooth) {
        bool scrolled = false;
        const int32_t s = smooth_scroll(l, false, &scrolled);
        if (l.get() == nullptr) return s;
        if (s != 0) how = kKeep;
        // The passes consume the changed flag through render, so the window is marked again for
        // the final render below.
        if (scrolled) changed(*l, true, true);
    }
    if (how == kKeep) {
        uint16_t top = 0;
        uint8_t ch = 0;
        (void)cnt(*l, WGL_CNT_CC_KEEP_LAST_ROWS, &top, &ch);
        if (ch != 0) changed(*l, true, true);
    }
    Inst &v = *l;
    if ((v.ui2_render & WGL_CC_RF_CHANGED) != 0) {
        // Read before render, which clears the flag.
        const bool all = (v.ui2_render & WGL_CC_RF_ALL) != 0;
        (void)render(v, b_incremental);
        if (all) {
            r = repaint_whole(l);
        } else {
            GL_RECT_T eff{};
            wgl_cc_upt_mask_get_eff_rect(&l->t_mask, &l->t_rc_local, &eff);
            if (!empty(eff)) r = repaint_rect(l, &eff);
        }
        if (l.get() == nullptr) return r;
    }
    wgl_cc_upt_mask_clear(&l->t_mask);
    (void)cnt(*l, WGL_CNT_CC_MARK_CLEAR);
    return r;
}

// Predicts the paragraph count, row count and top row that drop_rows would leave, without touching
// document or content. Its conditions mirror those of drop_rows, so the two have to be changed
// together.
int32_t after_drop(Inst &t, AfterDrop *pt_out) {
    WGL_HTMGR_T &d = t.t_doc;
    const uint16_t parags = wgl_htmgr_get_paragraph_num(&d);
    uint16_t rows = 0;
    (void)wgl_htmgr_get_last_row(&d, &rows);
    *pt_out = AfterDrop{parags, rows, 0, 0};
    uint16_t top = 0;
    if (!(opt(t, WGL_CC_OPT_ROLL_UP) && opt(t, WGL_CC_OPT_DROP_ROWS))) {
        if (cnt(t, WGL_CNT_CC_GET_TOP_ROW, &top) == 0) pt_out->ui2_top = top;
        return 0;
    }
    // The top row a drop would start from, read without moving anything.
    if (!opt(t, WGL_CC_OPT_SMTH_SCRL) && (t.ui2_render & WGL_CC_RF_CHANGED) != 0) {
        uint16_t b = 0;
        (void)cnt(t, WGL_CNT_CC_GET_BOTTOM_TOP, &b);
        uint16_t cur = 0;
        (void)cnt(t, WGL_CNT_CC_GET_TOP_ROW, &cur);
        // The larger of the two is taken, so the predicted top row does not move back above the
        // current one.
        top = std::max(b, cur);
    } else if (cnt(t, WGL_CNT_CC_GET_TOP_ROW, &top) != 0) {
        return 0;
    }
    if (top == 0 || top >= rows) {
        pt_out->ui2_top = top;
        return 0;
    }
    // Paragraphs wholly above the top row go; the top row's paragraph stays.
    WGL_HTMGR_ROW_T *row = nullptr;
    if (wgl_htmgr_get_row_info(&d, top, &row) != 0 || row == nullptr) return 0;
    uint16_t gone_parags = 0, gone_rows = 0;
    // Paragraphs of 2, 3 and 2 rows with top row 4: row 4 lies in the second paragraph, so one
    // paragraph with 2 rows goes. Left are 2 paragraphs, 5 rows and top row 2.
    for (WGL_HTMGR_PARAG_T *p = d.t_parag_head.pt_next; p != nullptr && p != row->pt_parag; p = p->pt_next) {
        ++gone_parags;
        for (WGL_HTMGR_ROW_T *r = p->pt_first_row; r != nullptr; r = r->pt_next) {
            ++gone_rows;
            // Ends at the paragraph's own last row, so rows linked behind it are not counted here.
            if (r == p->pt_last_row) break;
        }
    }
    *pt_out = AfterDrop{static_cast<uint16_t>(parags - gone_parags), static_cast<uint16_t>(rows - gone_rows),
                        static_cast<uint16_t>(top - gone_rows), gone_parags};
    return 0;
}

int32_t drop_rows(Lock &l) {
    Inst &t = *l;
    if (!(opt(t, WGL_CC_OPT_ROLL_UP) && opt(t, WGL_CC_OPT_DROP_ROWS))) return 0;
    uint16_t top = 0;
    // Without smooth scrolling a pending change jumps to the last rows now, so the drop works from
    // the new top row. Otherwise the present top row counts.
    if (!opt(t, WGL_CC_OPT_SMTH_SCRL) && (t.ui2_render & WGL_CC_RF_CHANGED) != 0) {
        uint8_t ch = 0;
        (void)cnt(t, WGL_CNT_CC_KEEP_LAST_ROWS, &top, &ch);
        if (ch != 0) {
            t.ui2_render |= WGL_CC_RF_ALL;
            mask_whole(t);
        }
    } else if (cnt(t, WGL_CNT_CC_GET_TOP_ROW, &top) != 0) {
        return 0;
    }
    if (top == 0) return 0;
    uint16_t idx = 0;
    // Whole paragraphs are deleted, and idx receives the new index of the old top row. The content
    // must be given idx, since its old index counts rows that no longer exist.
    int32_t r = wgl_htmgr_del_paragraphs_before_row_index(&t.t_doc, top, &idx);
    if (r != 0) return r;
    (void)cnt(t, WGL_CNT_CC_MARK_CHECK);
    (void)cnt_w(t, WGL_CNT_CC_SET_TOP_ROW, idx);
    // top - idx is the number of rows removed: top 4 and idx 2 shift the stamps by 2, keeping them
    // in step with the rows.
    if ((t.ui2_mode & WGL_CC_MODE_708) == 0 && t.ui1_row_limit >= 1 && t.ui1_row_limit <= 3 && top > idx)
        shift_stamps(t, static_cast<uint32_t>(top - idx));
    t.ui2_render |= WGL_CC_RF_CHANGED;
    if (idx != 0) mask_whole(t);
    return 0;
}

}  // namespace tvmw::wgl::cc

#ifdef TVMW_TEST_SEAMS
namespace tvmw::wgl::cc::seam {

// Passing null brings back the real thread wait.
void scroll_set_delay(void (*pf_delay)(uint32_t)) { g_pf_step_delay.store(pf_delay); }

}  // namespace tvmw::wgl::cc::seam
#endif
