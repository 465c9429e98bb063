// The progress bar widget: the value model (range, sub-range, step,
// position), the keys with their repeat acceleration, and the repaint of
// what a position change alters, asked of the content.
#include "x_wgl_pg.h"

#include <cstdint>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_iom.h"
#include "x_timer.h"

// These records pass by pointer between the widget, its callers and its content, so both sides
// must agree on the layout. A new field or padding stops the build: the change record, for one, is
// two 4-byte positions and a 16-byte rectangle, 24 in all.
static_assert(sizeof(WGL_PG_KEY_MAP_T) == 16, "key map");
static_assert(sizeof(WGL_PG_ACCEL_T) == 10, "accel");
static_assert(sizeof(WGL_PG_LEVELS_T) == 20, "levels");
static_assert(sizeof(WGL_PG_TEXT_PLACE_T) == 20, "text place");
static_assert(sizeof(WGL_PG_CHANGE_T) == 24, "change");

namespace {

using namespace tvmw::wgl::w;

struct PgInst {
    // Has to stay the first field: pg_of and key() cast between a pointer to the head and one to
    // the whole record.
    WGL_INST_HEAD_T t_head;
    WGL_PG_KEY_MAP_T t_key_map;
    // set_pos keeps the position inside the sub-range, and the range commands keep the sub-range
    // inside the range.
    int32_t i4_min, i4_max, i4_sub_min, i4_sub_max, i4_step, i4_pos;
    // Tick of the last press that moved through accel_factor; the next press is timed against it.
    uint32_t ui4_key_tick;
    WGL_PG_ACCEL_T t_accel;
    uint16_t ui2_repeat_count;
};

// Left and right move by single units, down and up by i4_step, each multiplied by the acceleration
// factor.
constexpr WGL_PG_KEY_MAP_T kDefaultKeys = {/*ui4_key_incr=*/BTN_CURSOR_RIGHT, /*ui4_key_decr=*/BTN_CURSOR_LEFT,
                                           /*ui4_key_step_incr=*/BTN_CURSOR_UP, /*ui4_key_step_decr=*/BTN_CURSOR_DOWN};
// Presses at most 40 ticks apart raise the count: counts 0 to 2 move by 1, 3 to 5 by 3, and 6 or
// more by 6.
constexpr WGL_PG_ACCEL_T kDefaultAccel = {/*ui2_window=*/40, /*ui2_thr_1=*/3, /*ui2_factor_1=*/3, /*ui2_thr_2=*/6,
                                          /*ui2_factor_2=*/6};

PgInst *pg_of(WGL_INST_HEAD_T *h) { return reinterpret_cast<PgInst *>(h); }

// Commands carry integers in their pointer parameters. The cast brings the sign back, so a word of
// 0xFFFFFFFB reads as -5.
int32_t i32(const void *pv) { return static_cast<int32_t>(word(pv)); }

// A position asked for in 64 bits (current + delta, count x step) comes
// to the sub-range's end on the side it went out, never wrapped.
int32_t clamp_sub(const PgInst *p, int64_t v) {
    // The comparison is made before narrowing: with the sub-range 0..100, a request for 105 gives
    // 100 and one for -3 gives 0.
    return v < p->i4_sub_min ? p->i4_sub_min : v > p->i4_sub_max ? p->i4_sub_max : static_cast<int32_t>(v);
}

// The position algorithm. The repaints are queued to "wm_thread"; they take
// only the widget lock, which ranks after the instance lock.
int32_t set_pos(HANDLE_T h, PgInst *p, int64_t v, bool b_repaint) {
    const int32_t old = p->i4_pos;
    p->i4_pos = clamp_sub(p, v);
    WGL_INST_HEAD_T *head = &p->t_head;
    // The content is told even if the position did not change, since the range commands end here
    // too. The new position is already stored, so a failure does not take it back.
    if (int32_t r = cnt_cmd(head, WGL_CNT_PG_SET_POS, as_param(static_cast<uint32_t>(p->i4_pos)), nullptr);
        r != WGLR_OK)
        return r;
    if (!b_repaint || old == p->i4_pos) return WGLR_OK;
    // The rectangle goes in empty and the content fills it with the area that differs between the
    // two positions.
    WGL_PG_CHANGE_T chg{old, p->i4_pos, {0, 0, 0, 0}};
    if (int32_t r = cnt_cmd(head, WGL_CNT_PG_GET_CHANGE_RECT, &chg, nullptr); r != WGLR_OK) return r;
    GL_RECT_T val{};
    uint8_t ui1_shown = 0;
    if (int32_t r = cnt_cmd(head, WGL_CNT_PG_GET_VALUE_RECT, &val, &ui1_shown); r != WGLR_OK) return r;
    // Without a widget handle there is nothing to repaint, but the position is set all the same.
    if (h == NULL_HANDLE) return WGLR_OK;
    if (ui1_shown != 0) {
        uint8_t b_cross = 0;
        if (int32_t r = x_wgl_rect_is_cross(&b_cross, &chg.t_rect, &val); r != WGLR_OK) return r;
        // If the value's rectangle meets the changed area, one repaint covers their union. If they
        // are apart, two are queued and the space between them is left alone.
        if (b_cross != 0) {
            GL_RECT_T u{};
            if (int32_t r = x_wgl_rect_union(&u, &chg.t_rect, &val); r != WGLR_OK) return r;
            chg.t_rect = u;
        } else if (!rect_empty(val)) {
            (void)x_wgl_repaint(h, &val, FALSE);  // fire and forget
        }
    }
    if (!rect_empty(chg.t_rect)) (void)x_wgl_repaint(h, &chg.t_rect, FALSE);  // as above
    return WGLR_OK;
}

int32_t own_cmd(HANDLE_T h, WGL_INST_HEAD_T *head, uint32_t ui4_cmd, void *pv1, void *pv2) {
    PgInst *p = pg_of(head);
    // Has a meaning just for the three position commands; the range commands use pv2 for their
    // upper bound.
    const bool b_rep = (word(pv2) & 0xFFu) != 0;
    switch (ui4_cmd) {
    case WGL_CMD_PG_SET_RANGE: {
        const int32_t lo = i32(pv1), hi = i32(pv2);
        if (lo >= hi) return WGLR_INV_ARG;
        // Tested before any field changes, so a bar without content keeps its old range.
        if (head->t_cnt_intf.pf_cmd_proc == nullptr || head->pv_cnt_inst == nullptr) return WGLR_INTERNAL;
        // A new range drops an earlier sub-range, so a caller that wants both sets the sub-range
        // second.
        p->i4_min = p->i4_sub_min = lo;
        p->i4_max = p->i4_sub_max = hi;
        if (int32_t r = cnt_cmd(head, WGL_CNT_PG_SET_RANGE, pv1, pv2); r != WGLR_OK) return r;
        // Brings the position into the new range: 80 becomes 50 when the range shrinks to 0..50.
        // No repaint is queued, which leaves that to the caller.
        return set_pos(h, p, p->i4_pos, false);
    }
    case WGL_CMD_PG_GET_RANGE:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        *static_cast<int32_t *>(pv1) = p->i4_min;
        *static_cast<int32_t *>(pv2) = p->i4_max;
        return WGLR_OK;
    case WGL_CMD_PG_SET_STEP: p->i4_step = i32(pv1); return WGLR_OK;
    case WGL_CMD_PG_GET_STEP: return put_out<int32_t>(pv1, p->i4_step);
    case WGL_CMD_PG_SET_POS: return set_pos(h, p, i32(pv1), b_rep);
    case WGL_CMD_PG_GET_POS: return put_out<int32_t>(pv1, p->i4_pos);
    case WGL_CMD_PG_MOVE: return set_pos(h, p, static_cast<int64_t>(p->i4_pos) + i32(pv1), b_rep);
    case WGL_CMD_PG_MOVE_STEPS:
        // The product needs 64 bits: 1000000 steps of 10000 make 10000000000, which then ends at
        // the sub-range's limit.
        return set_pos(h, p, static_cast<int64_t>(p->i4_pos) + static_cast<int64_t>(i32(pv1)) * p->i4_step, b_rep);
    case WGL_CMD_PG_SET_KEY_MAP:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        p->t_key_map = *static_cast<const WGL_PG_KEY_MAP_T *>(pv1);
        return WGLR_OK;
    case WGL_CMD_PG_GET_KEY_MAP: return put_out<WGL_PG_KEY_MAP_T>(pv1, p->t_key_map);
    case WGL_CMD_PG_SET_ACCEL:
        // A null record brings back the default acceleration, whereas a null key map is refused.
        p->t_accel = pv1 != nullptr ? *static_cast<const WGL_PG_ACCEL_T *>(pv1) : kDefaultAccel;
        return WGLR_OK;
    case WGL_CMD_PG_GET_ACCEL: return put_out<WGL_PG_ACCEL_T>(pv1, p->t_accel);
    case WGL_CMD_PG_SET_SUB_RANGE: {
        const int32_t lo = i32(pv1), hi = i32(pv2);
        // Limits equal to those of the range are allowed, but the sub-range must span at least two
        // positions.
        if (lo >= hi || lo < p->i4_min || hi > p->i4_max) return WGLR_INV_ARG;
        p->i4_sub_min = lo;
        p->i4_sub_max = hi;
        return set_pos(h, p, p->i4_pos, false);
    }
    case WGL_CMD_PG_GET_SUB_RANGE:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        *static_cast<int32_t *>(pv1) = p->i4_sub_min;
        *static_cast<int32_t *>(pv2) = p->i4_sub_max;
        return WGLR_OK;
    default: return WGLR_INV_CMD;
    }
}

// The repeat count saturates: a key held for hours stays at the top factor
// instead of wrapping back to 1.
uint32_t accel_factor(PgInst *p) {
    const uint32_t now = x_os_get_sys_tick();
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967291 to 5 is 10
    // ticks.
    if (now - p->ui4_key_tick <= p->t_accel.ui2_window) {
        if (p->ui2_repeat_count != UINT16_MAX) ++p->ui2_repeat_count;
    } else {
        p->ui2_repeat_count = 0;
    }
    p->ui4_key_tick = now;
    // The upper threshold is tested first, so it wins if a caller sets the two in reverse order.
    // With the defaults and a first press after a pause, the fourth quick press moves by 3 and the
    // seventh by 6.
    if (p->ui2_repeat_count >= p->t_accel.ui2_thr_2) return p->t_accel.ui2_factor_2;
    if (p->ui2_repeat_count < p->t_accel.ui2_thr_1) return 1;
    return p->t_accel.ui2_factor_1;
}

// Works under the hold, then releases it before telling the parent. A change is reported with the
// old and new position, but not when the bar was already at its end.
int32_t key(HANDLE_T h, uint32_t ui4_msg, uint32_t ui4_key) {
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    auto *p = static_cast<PgInst *>(pv);
    if ((p->t_head.ui2_state & WGL_INST_STATE_ENABLED) == 0) {
        (void)wgl_release_instance(h, pv);  // a disabled bar swallows the key
        return WGLR_OK;
    }
    const WGL_PG_KEY_MAP_T &m = p->t_key_map;
    // The order decides when one key is mapped twice: the first match wins. In the result, bit 0
    // means upwards and values from 2 on mean whole steps.
    int which = ui4_key == m.ui4_key_decr        ? 0
                : ui4_key == m.ui4_key_incr      ? 1
                : ui4_key == m.ui4_key_step_decr ? 2
                : ui4_key == m.ui4_key_step_incr ? 3
                                                 : -1;
    const uint32_t d = ui4_msg == WGL_MSG_KEY_UP ? 1u : 0u;
    if (which < 0) {
        (void)wgl_release_instance(h, pv);  // the notify runs the parent's procedure
        return wgl_notify_parent_key(h, ui4_key, d);
    }
    if (d != 0) {
        // Letting the key go ends the run, so the next press starts counting afresh.
        p->ui2_repeat_count = 0;
        (void)wgl_release_instance(h, pv);  // nothing else to do
        return WGLR_OK;
    }
    // Signed 64-bit, because negating the unsigned factor below would wrap to a huge positive
    // move.
    const int64_t f = accel_factor(p);
    const int32_t old = p->i4_pos;
    const int64_t delta = (which & 1) != 0 ? f : -f;
    // With factor 3 and a step of 10, a plain key moves by 3 and a step key by 30.
    if (which < 2)
        (void)set_pos(h, p, static_cast<int64_t>(p->i4_pos) + delta, true);
    else
        (void)set_pos(h, p, static_cast<int64_t>(p->i4_pos) + delta * p->i4_step, true);
    // Read while the instance is still held; after the release the record may change or go away.
    const int32_t now = p->i4_pos;
    (void)wgl_release_instance(h, pv);  // the notify runs without the hold
    if (now == old) return WGLR_OK;
    HANDLE_T parent = NULL_HANDLE;
    if (int32_t r = x_wgl_get_parent(h, &parent); r != WGLR_OK) return r;
    // Without a valid parent the move still counts as done.
    if (parent == NULL_HANDLE || !wgl_is_valid_widget(parent)) return WGLR_OK;
    // Positions travel as unsigned words, so the receiver casts them back to get negative values.
    WGL_NOTIFY_T nfy{WGL_NFY_PG_POS_CHANGED, static_cast<uint32_t>(old), static_cast<uint32_t>(now), 0};
    return x_wgl_send_notify(parent, WGL_NFY_PG_POS_CHANGED, h, &nfy);
}

int32_t send_state(WGL_INST_HEAD_T *head) {
    return cnt_cmd(head, WGL_CNT_PG_SET_STATE, as_param(head->ui2_state), nullptr);
}

int32_t focus(HANDLE_T h, bool b_gained) {
    // The parent is told before the hold is taken, and if that fails the focus bit stays as it
    // was.
    if (int32_t r = wgl_notify_parent_focus(h, b_gained ? TRUE : FALSE); r != WGLR_OK) return r;
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    auto *head = static_cast<WGL_INST_HEAD_T *>(pv);
    head->ui2_state = static_cast<uint16_t>(b_gained ? head->ui2_state | WGL_INST_STATE_FOCUSED
                                                     : head->ui2_state & ~WGL_INST_STATE_FOCUSED);
    const int32_t r = send_state(head);
    (void)wgl_release_instance(h, pv);  // the content's answer is the result
    return r;
}

int32_t enable(HANDLE_T h, WGL_INST_HEAD_T *head, bool b_on) {
    (void)h;
    // Unlike focus(), this gets the head from its caller and takes no hold. key() tests this bit
    // and swallows keys while it is clear.
    head->ui2_state = static_cast<uint16_t>(b_on ? head->ui2_state | WGL_INST_STATE_ENABLED
                                                 : head->ui2_state & ~WGL_INST_STATE_ENABLED);
    return send_state(head);
}

int32_t init(WGL_INST_HEAD_T *head, const WGL_CREATE_INFO_T *pt_info) {
    (void)pt_info;
    PgInst *p = pg_of(head);
    // Minimum, sub-minimum and position are not set here; with those at zero the bar starts at 0
    // in the range 0..100.
    p->t_key_map = kDefaultKeys;
    p->t_accel = kDefaultAccel;
    p->i4_max = p->i4_sub_max = 100;
    p->i4_step = 10;
    return WGLR_OK;
}

// Ties the hooks above to the shared widget code. The record size must be that of PgInst and not
// of the head, as init writes fields beyond the head.
constexpr TypeDef kPg = TypeDef()
                            .type(WGL_WIDGET_TYPE_PROGRESS_BAR)
                            .rec_size(sizeof(PgInst))
                            .cnt_set_rect(WGL_CNT_PG_SET_RECT)
                            .cnt_cvsst(WGL_CNT_PG_UPDATE_CVSST)
                            .cnt_min_size(0)
                            .dir_route(DirRoute::kBorderOnly)
                            .ask_dir(false)
                            .child_nfy_keys(false)
                            .own_cmd(own_cmd)
                            .focus(focus)
                            .key(key)
                            .enable(enable)
                            .init(init);

}  // namespace

extern "C" {

TVMW_API int32_t wgl_pg_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    return inst_create(kPg, ppv_inst, pt_info);
}

TVMW_API int32_t wgl_pg_inst_destroy(void *pv_inst) { return inst_destroy(pv_inst); }

TVMW_API int32_t wgl_pg_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    // Turned away before the shared procedure, because key() would take any message other than
    // WGL_MSG_KEY_UP as a new press.
    if (ui4_msg == WGL_MSG_KEY_REPEAT) return WGLR_UNHANDLED_MSG;
    return default_proc(kPg, h_widget, ui4_msg, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_pg_cli_init(void) { return WGLR_OK; }
TVMW_API void wgl_pg_cli_dbg_level_set(uint16_t ui2_level) { (void)ui2_level; }

TVMW_API int32_t x_wgl_pg_init(uint32_t ui4_flags) {
    constexpr WGL_WIDGET_INTF_T wi = WidgetIntf()
                                         .inst_create(wgl_pg_inst_create)
                                         .inst_destroy(wgl_pg_inst_destroy)
                                         .default_proc(wgl_pg_default_proc)
                                         .flags(WGL_INTF_FLAG_FOCUSABLE);
    constexpr WGL_CONTENT_INTF_T ci = ContentIntf()
                                          .inst_create(wgl_pg_cnt_inst_create)
                                          .inst_destroy(wgl_pg_cnt_inst_destroy)
                                          .cmd_proc(wgl_pg_cnt_command_proc)
                                          .paint(wgl_pg_cnt_paint);
    // Registers the widget and its content as a pair: the commands set_pos sends are meant for the
    // content procedure named above.
    if (int32_t r = register_type(ui4_flags, WGL_WIDGET_TYPE_PROGRESS_BAR, wi, WGL_CONTENT_TYPE_PROGRESS_BAR, ci);
        r != WGLR_OK)
        return r;
    return wgl_pg_cli_init();
}

}  // extern "C"
