// The list box widget: the highlight animation (wgl_lb_internal.h).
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

// ---- Highlight animation ------------------------------------------------------
//
// An animated move records its from and to elements: the from element
// carries WGL_LB_ELEM_STATE_ANIM_SRC, the to element has its highlight bit
// only once the animation ends, and the highlight index still names the old
// element. Every other change of the highlight, the states or the list ends
// the move first (anim_end_now), so no rule ever meets a list whose
// highlight has no element.

bool anim_allowed(const LbInst *p, uint8_t action) {
    return action != 0 && action < kAnimActions && p->pt_anim != nullptr && (p->ui1_state & kAnimOn) != 0 &&
           (p->ui4_options & WGL_LB_OPT_NO_ANIM) == 0 && (has(p, WGL_STL_LB_ANIM) || x_wgl_lb_default_anim_en() != 0);
}

bool in_flight(const LbInst *p) { return p->ui2_anim_from != kNone || p->ui2_anim_to != kNone; }

// The move completes: the source mark goes, the target takes the highlight
// (one that cannot leaves none).
void anim_settle(LbInst *p) {
    if (p->ui2_anim_from != kNone && p->ui2_anim_from < count(p)) {
        if (WGL_LB_ELEM_T *e = at(p, p->ui2_anim_from))
            e->ui1_state &= static_cast<uint8_t>(~WGL_LB_ELEM_STATE_ANIM_SRC);
    }
    p->ui2_anim_from = kNone;
    if (p->ui2_anim_to != kNone) {
        WGL_LB_ELEM_T *e = p->ui2_anim_to < count(p) ? at(p, p->ui2_anim_to) : nullptr;
        if (e != nullptr && (e->ui1_state & WGL_LB_ELEM_STATE_DISABLED) == 0) {
            e->ui1_state |= WGL_LB_ELEM_STATE_HLT;
            p->t_sel.ui2_hlt = p->ui2_anim_to;
        } else {
            p->t_sel.ui2_hlt = kNone;
        }
    }
    p->ui2_anim_to = kNone;
    p->ui1_state &= static_cast<uint8_t>(~kAnimRun);
}

// The content stops painting the sliding highlight; its last frame and the
// element are marked for the caller's repaint.
void anim_clear_area(LbInst *p) {
    const WGL_ANIM_STATUS_T none{};
    (void)cnt(p, WGL_CNT_LB_SET_ANIM_STATE, const_cast<WGL_ANIM_STATUS_T *>(&none));  // a live content takes it
    if (!tvmw::wgl::w::rect_empty(p->t_anim_area)) {
        const WGL_LB_ADD_DIRTY_T a{1, &p->t_anim_area};
        (void)cnt(p, WGL_CNT_LB_ADD_DIRTY, const_cast<WGL_LB_ADD_DIRTY_T *>(&a));  // as above
    }
    p->t_anim_area = GL_RECT_T{0, 0, 0, 0};
}

// A move in flight completes at once, before anything else touches the
// highlight. The framework's record is left to run out unseen.
void anim_end_now(LbInst *p) {
    if (!in_flight(p) && (p->ui1_state & kAnimRun) == 0) return;
    const uint16_t to = p->ui2_anim_to;
    anim_settle(p);
    anim_clear_area(p);
    if (to != kNone && to == hlt(p)) (void)cnt(p, WGL_CNT_LB_DIRTY_ELEM, as_param(to));  // off screen: nothing
}

int32_t anim_free(LbInst *p) {
    anim_end_now(p);
    if ((p->ui1_state & kAnimOn) == 0 && p->pt_anim == nullptr) return WGLR_OK;
    WGL_ANIM_T *a = p->pt_anim;
    p->pt_anim = nullptr;
    if (wgl_anim_free(&a) != WGLR_OK) return WGLR_INV_ARG;
    (void)wgl_anim_data_free(&p->t_anim_desc);  // ours: cannot fail
    std::memset(p->at_anim_map, 0, sizeof p->at_anim_map);
    p->ui4_style &= ~WGL_STL_LB_ANIM;
    p->t_sel.ui4_style = p->ui4_style;
    p->ui1_state &= static_cast<uint8_t>(~(kAnimOn | kAnimRun));
    return WGLR_OK;
}

// Switches the animation on when the framework offers list box action
// maps: a new record and the maps copied from the defaults.
int32_t anim_enable(LbInst *p, bool b_keep_style, uint32_t ui4_style) {
    if (!wgl_anim_has_dft_map_tbl(WGL_WIDGET_TYPE_LIST_BOX, 0, kAnimActions - 1)) return WGLR_OK;
    anim_end_now(p);
    if (p->pt_anim != nullptr) {
        WGL_ANIM_T *old = p->pt_anim;
        p->pt_anim = nullptr;
        (void)wgl_anim_free(&old);  // a record of ours: always freed
    }
    WGL_ANIM_T *a = nullptr;
    if (wgl_anim_create(&a) != WGLR_OK) {
        p->ui1_state &= static_cast<uint8_t>(~kAnimOn);
        return WGLR_INTERNAL;
    }
    std::memset(p->at_anim_map, 0, sizeof p->at_anim_map);
    if (int32_t r = wgl_anim_get_default_map_tbl(WGL_WIDGET_TYPE_LIST_BOX, p->at_anim_map, 0, kAnimActions - 1);
        r != WGLR_OK) {
        (void)wgl_anim_free(&a);  // as above
        p->ui1_state &= static_cast<uint8_t>(~kAnimOn);
        return r;
    }
    p->pt_anim = a;
    p->ui1_state |= kAnimOn;
    if (b_keep_style && (ui4_style & WGL_STL_LB_ANIM) != 0) {
        p->ui4_style |= WGL_STL_LB_ANIM;
        p->t_sel.ui4_style = p->ui4_style;
    }
    return WGLR_OK;
}

// One action map again from the framework's default; -1 when it has none.
int32_t anim_reset_map(LbInst *p, const uint8_t *pui1_action) {
    if (pui1_action == nullptr || *pui1_action >= kAnimActions) return WGLR_INV_ARG;
    if ((p->ui1_state & kAnimOn) == 0) return WGLR_OK;
    const uint8_t n = *pui1_action;
    if (!wgl_anim_has_dft_map_tbl(WGL_WIDGET_TYPE_LIST_BOX, n, n)) return WGLR_INV_ARG;
    WGL_ANIM_MAP_T tbl[kAnimActions]{};
    if (int32_t r = wgl_anim_get_default_map_tbl(WGL_WIDGET_TYPE_LIST_BOX, tbl, n, n); r != WGLR_OK) return r;
    p->at_anim_map[n] = tbl[n];
    return WGLR_OK;
}

// Records an animated move to an element the highlight rules have just
// given the highlight: that bit is taken back until the animation ends,
// and the index names the old highlight meanwhile.
void anim_prepare(LbInst *p, uint16_t old, uint16_t to) {
    if (WGL_LB_ELEM_T *t = at(p, to)) t->ui1_state &= static_cast<uint8_t>(~WGL_LB_ELEM_STATE_HLT);
    p->t_sel.ui2_hlt = old;
    const uint16_t from = old != kNone ? old : to;
    if (WGL_LB_ELEM_T *f = at(p, from)) f->ui1_state |= WGL_LB_ELEM_STATE_ANIM_SRC;
    p->ui2_anim_from = from;
    p->ui2_anim_to = to;
    WGL_LB_INDEX_MARGIN_T im{from, p->i2_scroll_margin};
    for (int k = 0; k < 2; ++k) {
        im.ui2_index = k == 0 ? from : to;
        if (cnt(p, WGL_CNT_LB_GET_TARGET_RECT, &im, &p->at_anim_rect[k]) != WGLR_OK)
            p->at_anim_rect[k] = GL_RECT_T{0, 0, 0, 0};
    }
}

int32_t lerp32(int32_t a, int32_t b, uint32_t num, uint32_t den) {
    if (den == 0) return b;
    const int64_t v = int64_t{a} + (int64_t{b} - a) * int64_t{num} / int64_t{den};
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A rectangle of r's size at (x, y), its far edges clamped to 32 bits.
GL_RECT_T moved_rect(const GL_RECT_T &r, int32_t x, int32_t y) {
    const int64_t w = int64_t{r.i4_right} - r.i4_left, h = int64_t{r.i4_bottom} - r.i4_top;
    return GL_RECT_T{x, y, static_cast<int32_t>(std::clamp<int64_t>(x + w, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(std::clamp<int64_t>(y + h, INT32_MIN, INT32_MAX))};
}

int32_t word_i32(uintptr_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFFu)); }
uintptr_t i32_word(int32_t v) { return static_cast<uintptr_t>(static_cast<uint32_t>(v)); }

// The move steps' path: x and y of the start and end percentages, each a
// 32-bit value of its own (values 0..3), frame 1 at the start, the last
// frame at the end.
int32_t move_path(uint16_t ui2_frame, const WGL_ANIM_STEP_T *pt_step, WGL_ANIM_PATH_OUT_T *pt_out) {
    const WGL_ANIM_ACTION_T &a = pt_step->t_action;
    const uint32_t n = pt_step->t_timing.ui2_frames, f = ui2_frame == 0 ? 1u : ui2_frame;
    const uint32_t num = std::min(f, n) - 1, den = n > 0 ? n - 1 : 0;
    pt_out->i4_x = lerp32(word_i32(a.az_value[0]), word_i32(a.az_value[2]), num, den);
    pt_out->i4_y = lerp32(word_i32(a.az_value[1]), word_i32(a.az_value[3]), num, den);
    return 0;
}

// Computes the steps of the action's map between the two rectangles and
// begins the animation. Whatever cannot be animated completes the move at
// once; only a failed retake of the hold is returned.
int32_t anim_start(Ctx &c, uint8_t action) {
    LbInst *p = c.p;
    if (!in_flight(p)) return WGLR_OK;
    if (!anim_allowed(p, action) || p->at_anim_map[action].t_data.ui2_count == 0) {
        anim_settle(p);
        return WGLR_OK;
    }
    const WGL_ANIM_MAP_T &m = p->at_anim_map[action];
    WGL_ANIM_DATA_T &d = p->t_anim_desc;
    (void)wgl_anim_data_free(&d);  // ours: cannot fail
    d.ui4_flags = WGL_ANIM_DATA_FLAG_PATHS;
    d.ui2_path_count = std::min<uint16_t>(m.t_data.ui2_path_count, kAnimMaxPaths);
    std::memcpy(d.aui4_path_id, m.t_data.aui4_path_id, sizeof d.aui4_path_id);
    std::memcpy(d.aui4_path_offset, m.t_data.aui4_path_offset, sizeof d.aui4_path_offset);
    uint8_t a0 = 0, a1 = 100;
    (void)cnt(p, WGL_CNT_LB_GET_ANIM_PARAM, &a0, &a1);  // a live content answers
    const GL_RECT_T &rf = p->at_anim_rect[0], &rt = p->at_anim_rect[1];
    WGL_ANIM_PATH_T paths[kAnimMaxPaths]{};
    uint32_t total = 0;
    bool ok = !tvmw::wgl::w::rect_empty(rf) && !tvmw::wgl::w::rect_empty(rt) && d.ui2_path_count > 0;
    for (uint16_t i = 0; ok && i < d.ui2_path_count; ++i) {
        ok = wgl_anim_lib_get_path(d.aui4_path_id[i], &paths[i]) != 0 && paths[i].pt_steps != nullptr;
        total += ok ? paths[i].ui2_count : 0;
    }
    total = std::min<uint32_t>(total, 0xFFFFu);  // the description counts in 16 bits
    auto *acts =
        ok && total > 0 ? static_cast<WGL_ANIM_ACTION_T *>(x_mem_calloc(total, sizeof(WGL_ANIM_ACTION_T))) : nullptr;
    ok = acts != nullptr;
    const bool same = std::memcmp(&rf, &rt, sizeof rf) == 0;
    uint32_t k = 0;
    bool b_move = false;
    GL_RECT_T r0 = rt;  // the first frame: where the first move step starts, else the target
    for (uint16_t i = 0; ok && i < d.ui2_path_count; ++i) {
        const uint32_t pct = m.aui4_reserved[WGL_ANIM_LB_MAP_PCT(i)];
        const uint32_t ps = pct == 0 ? 0 : pct & 0xFFFFu, pe = pct == 0 ? 100 : pct >> 16;
        for (uint16_t j = 0; ok && j < paths[i].ui2_count && k < total; ++j, ++k) {
            WGL_ANIM_ACTION_T &ac = acts[k];
            const uint16_t kind = paths[i].pt_steps[j].ui2_type;
            ac.i2_type = static_cast<int16_t>(kind);
            if (kind == WGL_ANIM_TYPE_MOVE) {
                ok = !same;  // a move onto itself has nothing to show
                const int32_t x = lerp32(rf.i4_left, rt.i4_left, ps, 100), y = lerp32(rf.i4_top, rt.i4_top, ps, 100);
                ac.az_value[0] = i32_word(x);
                ac.az_value[1] = i32_word(y);
                ac.az_value[2] = i32_word(lerp32(rf.i4_left, rt.i4_left, pe, 100));
                ac.az_value[3] = i32_word(lerp32(rf.i4_top, rt.i4_top, pe, 100));
                ac.pf_path = move_path;
                if (!b_move) r0 = moved_rect(rf, x, y);
                b_move = true;
            } else if (kind == WGL_ANIM_TYPE_ALPHA) {
                const auto alpha = [&](uint32_t pc) {
                    return static_cast<uint32_t>(std::clamp<int32_t>(lerp32(a0, a1, pc, 100), 0, 255));
                };
                ac.az_value[0] = alpha(ps) | alpha(pe) << 8;
            }
        }
    }
    if (!ok) {
        x_mem_free(acts);
        anim_settle(p);
        return WGLR_OK;
    }
    d.pt_actions = acts;
    d.ui2_count = static_cast<uint16_t>(total);
    d.ui4_flags |= WGL_ANIM_DATA_FLAG_VALID;
    const WGL_ANIM_DATA_T desc = d;
    const uint32_t mode = m.ui4_mode;
    c.release();
    const int32_t rb = wgl_begin_animation(c.h, &desc, 1, mode);
    if (int32_t r = c.retake(); r != WGLR_OK) return r;
    p = c.p;
    // The hold was let go: the move must still be there and in range.
    if (rb != WGLR_OK || p->pt_anim == nullptr || p->ui2_anim_to >= count(p) || p->ui2_anim_from >= count(p)) {
        anim_settle(p);
        return WGLR_OK;
    }
    p->ui1_state |= kAnimRun;
    // The first frame: the bar where the move starts, and the record told
    // so that the first tick repaints it when it moves away.
    WGL_ANIM_STATUS_T st{};
    WGL_ANIM_UPDATE_T upd{};
    (void)wgl_anim_cmd_proc(p->pt_anim, WGL_CMD_ANIM_GET_UPDATES, &r0, &upd);  // a non-empty rectangle
    (void)wgl_anim_cmd_proc(p->pt_anim, WGL_CMD_ANIM_GET_STATUS, nullptr, &st);
    (void)cnt(p, WGL_CNT_LB_SET_ANIM_STATE, &st);
    p->t_anim_area = r0;
    return WGLR_OK;
}

// Message 275: one step of the running move, painted where it changed;
// the last one gives the target the highlight.
int32_t anim_tick(Ctx &c, uint32_t t) {
    LbInst *p = c.p;
    if (p->pt_anim == nullptr) return WGLR_OK;
    if (wgl_anim_cmd_proc(p->pt_anim, WGL_CMD_ANIM_TICK, as_param(t), nullptr) != WGLR_OK) return WGLR_OK;
    if ((p->ui1_state & kAnimRun) == 0 || !in_flight(p)) return WGLR_OK;  // ended early: the record runs out
    WGL_ANIM_STATUS_T st{};
    (void)wgl_anim_cmd_proc(p->pt_anim, WGL_CMD_ANIM_GET_STATUS, nullptr, &st);  // always 0 with an output
    const GL_RECT_T &rf = p->at_anim_rect[0], &rt = p->at_anim_rect[1];
    const bool b_move = (st.ui2_present & WGL_ANIM_TYPE_MOVE) != 0;
    // Until a move step has moved it, the bar stays where it was shown.
    GL_RECT_T R = !tvmw::wgl::w::rect_empty(p->t_anim_area) ? p->t_anim_area : b_move ? rf : rt;
    if (b_move && st.aui4_change_tick[0] != 0) R = moved_rect(rf, st.t_cur.i4_x, st.t_cur.i4_y);
    WGL_ANIM_UPDATE_T upd{};
    if (wgl_anim_cmd_proc(p->pt_anim, WGL_CMD_ANIM_GET_UPDATES, &R, &upd) != WGLR_OK || upd.ui4_count == 0)
        return WGLR_OK;
    (void)wgl_anim_cmd_proc(p->pt_anim, WGL_CMD_ANIM_GET_STATUS, nullptr, &st);  // with the area just set
    p->t_anim_area = R;
    (void)cnt(p, WGL_CNT_LB_SET_ANIM_STATE, &st);  // a live content takes it
    WGL_ANIM_REPORT_T rep{};
    if (wgl_anim_cmd_proc(p->pt_anim, WGL_CMD_ANIM_REPORT, &rep, nullptr) != WGLR_OK) return WGLR_OK;
    if (rep.i2_kinds == -1 && rep.ui4_ended == 1) {
        const uint16_t to = p->ui2_anim_to;
        anim_settle(p);
        anim_clear_area(p);
        if (to != kNone && to == hlt(p)) {
            bool moved = false;
            if (int32_t r = ensure_visible(p, to, true, &moved); r != WGLR_OK) return r;
            mark_dirty(p, moved, kNone, to);
        }
    }
    const WGL_LB_ADD_DIRTY_T ad{std::min<uint32_t>(upd.ui4_count, WGL_ANIM_MAX_UPDATES), upd.at_rect};
    (void)cnt(p, WGL_CNT_LB_ADD_DIRTY, const_cast<WGL_LB_ADD_DIRTY_T *>(&ad));  // a live content takes them
    return repaint_dirty(c);
}

}  // namespace tvmw::wgl::lb
