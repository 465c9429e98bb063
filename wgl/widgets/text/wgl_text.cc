// The text widget: the basic pattern with vertical scrolling by keys and by
// command, the page step modes, and the measuring call hosts size a text
// widget with before making it.
#include <algorithm>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_fe.h"
#include "x_iom.h"
#include "x_mem.h"
#include "x_timer.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"

namespace {

using namespace tvmw::wgl::w;

struct TextInst {
    WGL_INST_HEAD_T t_head;
    WGL_TEXT_KEY_MAP_T t_key_map;
    uint32_t ui4_scrl_mode;
    uint16_t ui2_scrl_step;
    // The marquee's timer: made at the first start and kept (remade when a
    // start asks for the other delivery), freed by the framework with the
    // widget.
    HANDLE_T h_timer;
    uint8_t ui1_timer_mode;
    uint8_t b_timer_on;
};

// 0: no key.
constexpr WGL_TEXT_KEY_MAP_T kDefaultKeys = {/*ui4_line_up=*/0, /*ui4_line_down=*/0, /*ui4_page_up=*/BTN_CURSOR_UP,
                                             /*ui4_page_down=*/BTN_CURSOR_DOWN};

uint32_t state_word(const WGL_INST_HEAD_T *h) { return h->ui2_state; }

int32_t cnt_u16(WGL_INST_HEAD_T *h, uint32_t cmd, uint16_t *pv) { return cnt_cmd(h, cmd, pv, as_param(state_word(h))); }

// One step of the first visible line. Page arithmetic is signed 32-bit so
// an empty text ("total - 1" of 0) refuses a step down instead of wrapping.
int32_t scroll(TextInst *t, bool b_page, bool b_back, bool *pb_changed) {
    *pb_changed = false;
    WGL_INST_HEAD_T *h = &t->t_head;
    uint16_t first16 = 0, total16 = 0;
    if (int32_t r = cnt_cmd(h, WGL_CNT_TEXT_GET_FIRST_LINE, &first16, nullptr); r != WGLR_OK) return r;
    if (int32_t r = cnt_u16(h, WGL_CNT_TEXT_GET_LINE_COUNT, &total16); r != WGLR_OK) return r;
    const int32_t first = first16, total = total16;
    int32_t next = first;
    if (!b_page) {
        if (b_back) {
            if (first == 0) return WGLR_OK;
            next = first - 1;
        } else {
            if (first >= total - 1) return WGLR_OK;
            next = first + 1;
        }
    } else {
        uint16_t page = 0, max = 0;
        if (int32_t r = cnt_u16(h, WGL_CNT_TEXT_GET_PAGE_LINES, &page); r != WGLR_OK) return r;
        if (int32_t r = cnt_cmd(h, WGL_CNT_TEXT_GET_LINE_MAX, &max, nullptr); r != WGLR_OK) return r;
        const int32_t v = std::min<int32_t>(page, max);
        const int32_t k = t->ui4_scrl_mode == 0 ? std::max(v - 1, 0) : t->ui4_scrl_mode == 1 ? v : t->ui2_scrl_step;
        if (b_back) {
            next = k > first ? 0 : first - k;
        } else {
            const int32_t limit = t->ui4_scrl_mode == 0 ? total - 1 : total;
            if (first + k >= limit) return WGLR_OK;
            next = first + k;
        }
    }
    if (next == first) return WGLR_OK;
    if (int32_t r = cnt_cmd(h, WGL_CNT_TEXT_SET_FIRST_LINE, as_param(static_cast<uint32_t>(next)), nullptr);
        r != WGLR_OK)
        return r;
    *pb_changed = true;
    return WGLR_OK;
}

// Stops the marquee (under the hold): the timer first, then the content's
// state; the widget is repainted showing its text as usual.
int32_t stop_scrl(HANDLE_T h, TextInst *t) {
    if (t->b_timer_on == 0) return WGLR_OK;
    if (int32_t r = x_wgl_stop_timer(t->h_timer); r != WGLR_OK) return r;
    t->b_timer_on = 0;
    (void)cnt_cmd(&t->t_head, WGL_CNT_TEXT_SCRL_STOP, nullptr, nullptr);  // it only resets and marks
    // Queued: the hold may stay. The widget itself, so that a top-level
    // text shows it too.
    return h != NULL_HANDLE ? x_wgl_repaint(h, nullptr, FALSE) : WGLR_OK;
}

int32_t start_scrl(HANDLE_T h, TextInst *t, const WGL_TEXT_SCRL_T *rec) {
    WGL_INST_HEAD_T *head = &t->t_head;
    if (rec == nullptr || rec->ui4_interval < 10 || rec->ui2_opts > WGL_TEXT_SCRL_OPT_MAX) return WGLR_INV_ARG;
    if ((head->ui4_style & WGL_STL_TEXT_MULTILINE) != 0 || t->b_timer_on != 0) return WGLR_NOT_ALLOWED;
    void *pv_rec = const_cast<WGL_TEXT_SCRL_T *>(rec);
    if (int32_t r = cnt_cmd(head, WGL_CNT_TEXT_CAN_SCROLL, pv_rec, as_param(state_word(head))); r != WGLR_OK) return r;
    if ((rec->ui2_opts & WGL_TEXT_SCRL_OPT_ONLY_OVERFLOW) != 0)
        if (int32_t r = cnt_cmd(head, WGL_CNT_TEXT_IS_OVERFLOW, pv_rec, as_param(state_word(head))); r != WGLR_OK)
            return r;
    if (h == NULL_HANDLE) return WGLR_INV_HANDLE;
    const uint8_t mode = rec->ui1_app_timer == 0 ? WGL_TIMER_MGR_MODE : WGL_TIMER_APP_MODE;
    if (t->h_timer != NULL_HANDLE && t->ui1_timer_mode != mode) {
        (void)x_wgl_delete_timer(t->h_timer);  // stopped; a new one of the other kind replaces it
        t->h_timer = NULL_HANDLE;
    }
    if (t->h_timer == NULL_HANDLE) {
        if (int32_t r = x_wgl_create_timer(h, mode, &t->h_timer); r != WGLR_OK) {
            t->h_timer = NULL_HANDLE;
            return r;
        }
        t->ui1_timer_mode = mode;
    }
    if (int32_t r = x_wgl_start_timer(t->h_timer, rec->ui4_interval, TIMER_MODE_REPEAT, nullptr); r != WGLR_OK)
        return r;
    (void)cnt_cmd(head, WGL_CNT_TEXT_SCRL_START, pv_rec, nullptr);  // the record is there: 0
    t->b_timer_on = 1;
    return WGLR_OK;
}

int32_t own_cmd(HANDLE_T h, WGL_INST_HEAD_T *head, uint32_t ui4_cmd, void *pv1, void *pv2) {
    auto *t = reinterpret_cast<TextInst *>(head);
    switch (ui4_cmd) {
    case WGL_CMD_TEXT_GET_INSET_SIZE:
    case WGL_CMD_COMMON_GET_MIN_SIZE:
        if (head->t_bdr_intf.pf_cmd_proc != nullptr)
            return head->pv_bdr_inst != nullptr ? WGLR_NO_CALLBACK : WGLR_INTERNAL;
        return cnt_cmd(
            head, ui4_cmd == WGL_CMD_TEXT_GET_INSET_SIZE ? WGL_CNT_TEXT_GET_INSET_SIZE : WGL_CNT_TEXT_GET_PREF_SIZE,
            pv1, nullptr);
    case WGL_CMD_TEXT_SET_KEY_MAP:
        t->t_key_map = pv1 != nullptr ? *static_cast<const WGL_TEXT_KEY_MAP_T *>(pv1) : kDefaultKeys;
        return WGLR_OK;
    case WGL_CMD_TEXT_GET_KEY_MAP:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_TEXT_KEY_MAP_T *>(pv1) = t->t_key_map;
        return WGLR_OK;
    case WGL_CMD_TEXT_SET_SCRL_MODE:
        if (word(pv1) > 2) return WGLR_INV_ARG;
        t->ui4_scrl_mode = word(pv1);
        if (t->ui4_scrl_mode == 2) t->ui2_scrl_step = static_cast<uint16_t>(word(pv2));
        return WGLR_OK;
    case WGL_CMD_TEXT_GET_SCRL_MODE:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint32_t *>(pv1) = t->ui4_scrl_mode;
        *static_cast<uint16_t *>(pv2) = t->ui4_scrl_mode == 2 ? t->ui2_scrl_step : 0;
        return WGLR_OK;
    case WGL_CMD_TEXT_PAGE: {
        bool b_changed = false;
        if (int32_t r = scroll(t, true, (word(pv1) & 0xFFu) != 0, &b_changed); r != WGLR_OK) return r;
        if (!b_changed || (word(pv2) & 0xFFu) == 0) return WGLR_OK;
        // The repaint is queued to the widget manager: no hold is needed
        // for it, and the caller's hold stays.
        return x_wgl_repaint(h, nullptr, FALSE);
    }
    case WGL_CMD_TEXT_SET_FIRST_LINE: return cnt_cmd(head, WGL_CNT_TEXT_SET_FIRST_LINE, pv1, pv2);
    case WGL_CMD_TEXT_GET_FIRST_LINE: return cnt_cmd(head, WGL_CNT_TEXT_GET_FIRST_LINE, pv1, pv2);
    case WGL_CMD_TEXT_GET_LINE_COUNT:
        return cnt_cmd(head, WGL_CNT_TEXT_GET_LINE_COUNT, pv1, as_param(state_word(head)));
    case WGL_CMD_TEXT_GET_PAGE_LINES:
        return cnt_cmd(head, WGL_CNT_TEXT_GET_PAGE_LINES, pv1, as_param(state_word(head)));
    case WGL_CMD_TEXT_GET_MAX_LINE_WIDTH:
        return cnt_cmd(head, WGL_CNT_TEXT_GET_MAX_LINE_WIDTH, pv1, as_param(state_word(head)));
    case WGL_CMD_TEXT_START_SCRL: return start_scrl(h, t, static_cast<const WGL_TEXT_SCRL_T *>(pv1));
    case WGL_CMD_TEXT_STOP_SCRL: return stop_scrl(h, t);
    default: return WGLR_INV_CMD;
    }
}

int32_t focus(HANDLE_T h, bool b_gained) {
    if (int32_t r = wgl_notify_parent_focus(h, b_gained ? TRUE : FALSE); r != WGLR_OK) return r;
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    auto *head = static_cast<WGL_INST_HEAD_T *>(pv);
    head->ui2_state = static_cast<uint16_t>(b_gained ? head->ui2_state | WGL_INST_STATE_FOCUSED
                                                     : head->ui2_state & ~WGL_INST_STATE_FOCUSED);
    (void)cnt_cmd(head, WGL_CNT_TEXT_RELAYOUT, nullptr, as_param(state_word(head)));  // only marks
    (void)wgl_release_instance(h, pv);                                                // the hold ends here either way
    return WGLR_OK;
}

int32_t key(HANDLE_T h, uint32_t ui4_msg, uint32_t ui4_key) {
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    auto *t = static_cast<TextInst *>(pv);
    const WGL_TEXT_KEY_MAP_T &m = t->t_key_map;
    const bool b_up = ui4_msg == WGL_MSG_KEY_UP;
    int which = -1;  // 0 page down, 1 page up, 2 line down, 3 line up
    const uint32_t keys[4] = {m.ui4_page_down, m.ui4_page_up, m.ui4_line_down, m.ui4_line_up};
    for (int i = 0; i < 4 && which < 0; ++i)
        if (keys[i] != 0 && keys[i] == ui4_key) which = i;
    if (which < 0) {
        (void)wgl_release_instance(h, pv);  // the notify runs the parent's procedure
        return wgl_notify_parent_key(h, ui4_key, b_up ? 1u : 0u);
    }
    if (b_up) {
        (void)wgl_release_instance(h, pv);  // as above
        return WGLR_NOT_CONSUMED;
    }
    bool b_changed = false;
    const int32_t r = scroll(t, which <= 1, which == 1 || which == 3, &b_changed);
    (void)wgl_release_instance(h, pv);  // repaint and notify run without the hold
    if (r != WGLR_OK) return r;
    if (!b_changed) return WGLR_NOT_CONSUMED;
    (void)x_wgl_repaint(h, nullptr, FALSE);  // a hidden widget paints nothing; the parent still hears of it
    HANDLE_T parent = NULL_HANDLE;
    if (x_wgl_get_parent(h, &parent) != WGLR_OK || parent == NULL_HANDLE || !wgl_is_valid_widget(parent))
        return WGLR_OK;
    WGL_NOTIFY_T nfy{};
    nfy.ui4_nc_code = WGL_NFY_TEXT_SCROLLED;
    return x_wgl_send_notify(parent, WGL_NFY_TEXT_SCROLLED, h, &nfy);
}

int32_t init(WGL_INST_HEAD_T *head, const WGL_CREATE_INFO_T *pt_info) {
    (void)pt_info;
    auto *t = reinterpret_cast<TextInst *>(head);
    t->t_key_map = kDefaultKeys;
    t->ui4_scrl_mode = 0;
    t->ui2_scrl_step = 1;
    return WGLR_OK;
}

constexpr TypeDef kText = TypeDef()
                              .type(WGL_WIDGET_TYPE_TEXT)
                              .rec_size(sizeof(TextInst))
                              .cnt_set_rect(WGL_CNT_TEXT_SET_RECT)
                              .cnt_cvsst(WGL_CNT_TEXT_UPDATE_CVSST)
                              .cnt_min_size(0)
                              .dir_route(DirRoute::kContentThenBorder)
                              .ask_dir(true)
                              .child_nfy_keys(false)
                              .own_cmd(own_cmd)
                              .focus(focus)
                              .key(key)
                              .init(init);

// The canvas's text direction to the content before a step, a scroll or a
// marquee command: asked without the hold (the callback is the host's),
// then routed under it. No callback leaves the direction as it is.
int32_t dir_pass(HANDLE_T h) {
    uint8_t ui1_dir = 0;
    const uint32_t one = 1;
    const int32_t qr = x_wgl_query_canvas_info_callback(h, 1, &ui1_dir, &one);
    if (qr == WGLR_NO_CALLBACK) return WGLR_OK;
    if (qr != WGLR_OK) return qr;
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    const int32_t r = route_cmd(kText, static_cast<WGL_INST_HEAD_T *>(pv), WGL_CMD_COMMON_SET_TEXT_DIR,
                                as_param(ui1_dir), nullptr, nullptr);
    (void)wgl_release_instance(h, pv);  // the hold ends on every answer
    return r;
}

// A marquee tick (message 273): one step, then the widget's own repaint,
// or the stop at the end of the marquee. A tick that comes after a stop
// does nothing.
int32_t timer_tick(HANDLE_T h, void *pv1) {
    if (int32_t r = dir_pass(h); r != WGLR_OK) return r;
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    auto *t = static_cast<TextInst *>(pv);
    int32_t r = WGLR_OK;
    bool b_repaint = false;
    if (t->b_timer_on != 0) {
        r = cnt_cmd(&t->t_head, WGL_CNT_TEXT_SCRL_STEP, pv1, as_param(state_word(&t->t_head)));
        if (r == 1)
            r = stop_scrl(h, t);
        else
            b_repaint = r == WGLR_OK;
    }
    (void)wgl_release_instance(h, pv);  // the repaint is queued without it
    if (b_repaint) r = x_wgl_repaint(h, nullptr, FALSE);
    return r;
}

bool needs_dir(uint32_t ui4_cmd) {
    return ui4_cmd == WGL_CMD_TEXT_PAGE || ui4_cmd == WGL_CMD_TEXT_GET_LINE_COUNT ||
           ui4_cmd == WGL_CMD_TEXT_START_SCRL || ui4_cmd == WGL_CMD_TEXT_STOP_SCRL;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_text_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    return inst_create(kText, ppv_inst, pt_info);
}

// The framework frees the widget's timers before this; a marquee still on
// is stopped if its timer answers, and the records go whatever it says.
TVMW_API int32_t wgl_text_inst_destroy(void *pv_inst) {
    auto *t = static_cast<TextInst *>(pv_inst);
    if (t != nullptr && t->b_timer_on != 0) {
        (void)x_wgl_stop_timer(t->h_timer);  // most often already gone with the widget
        t->b_timer_on = 0;
    }
    return inst_destroy(pv_inst);
}

TVMW_API int32_t wgl_text_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    if (ui4_msg == WGL_MSG_TIMER) return timer_tick(h_widget, pv_param1);
    if (ui4_msg == WGL_MSG_COMMAND && pv_param2 != nullptr && needs_dir(word(pv_param1)))
        if (int32_t r = dir_pass(h_widget); r != WGLR_OK) return r;
    return default_proc(kText, h_widget, ui4_msg, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_text_cli_init(void) { return WGLR_OK; }
TVMW_API void wgl_text_cli_dbg_level_set(uint16_t ui2_level) { (void)ui2_level; }

TVMW_API int32_t x_wgl_text_init(uint32_t ui4_flags) {
    constexpr WGL_WIDGET_INTF_T wi = WidgetIntf()
                                         .inst_create(wgl_text_inst_create)
                                         .inst_destroy(wgl_text_inst_destroy)
                                         .default_proc(wgl_text_default_proc)
                                         .flags(WGL_INTF_FLAG_FOCUSABLE);
    constexpr WGL_CONTENT_INTF_T ci = ContentIntf()
                                          .inst_create(wgl_text_cnt_inst_create)
                                          .inst_destroy(wgl_text_cnt_inst_destroy)
                                          .cmd_proc(wgl_text_cnt_command_proc)
                                          .paint(wgl_text_cnt_paint);
    if (int32_t r = register_type(ui4_flags, WGL_WIDGET_TYPE_TEXT, wi, WGL_CONTENT_TYPE_TEXT, ci); r != WGLR_OK)
        return r;
    return wgl_text_cli_init();
}

// The height a text takes in a widget of that style and width. Lines are
// counted in 32 bits and the height saturates at 65535; the 32768-character
// capacity counts like the others.
TVMW_API int32_t wgl_text_get_pref_height(const UTF16_T *w2s_text, const WGL_FONT_INFO_T *pt_font, uint32_t ui4_style,
                                          uint8_t ui1_dir, const WGL_INSET_T *pt_inset, uint32_t ui4_gap,
                                          uint32_t ui4_width, uint16_t *pui2_height) {
    if (w2s_text == nullptr || pt_font == nullptr || pui2_height == nullptr || (ui4_width & 0xFFFFu) == 0)
        return WGLR_INV_ARG;
    HANDLE_T f = NULL_HANDLE;
    if (int32_t r = wgl_font_create(pt_font, &f); r != WGLR_OK) return r;
    int16_t fh = 0;
    int32_t r = x_fe_get_height(f, &fh);
    const int64_t ins = pt_inset != nullptr ? int64_t{pt_inset->i4_top} + pt_inset->i4_bottom : 0;
    int64_t height = 0;
    if (r == 0 && (ui4_style & WGL_STL_TEXT_MULTILINE) == 0) {
        height = fh + ins;
    } else if (r == 0) {
        const uint32_t cap = (ui4_style & WGL_STL_TEXT_MAX_32768) != 0  ? 32768
                             : (ui4_style & WGL_STL_TEXT_MAX_4096) != 0 ? 4096
                             : (ui4_style & WGL_STL_TEXT_MAX_2048) != 0 ? 2048
                             : (ui4_style & WGL_STL_TEXT_MAX_512) != 0  ? 512
                             : (ui4_style & WGL_STL_TEXT_MAX_128) != 0  ? 128
                                                                        : 32;
        uint32_t n = 0;
        while (n < cap && w2s_text[n] != 0) ++n;
        int32_t w = static_cast<int32_t>(ui4_width & 0xFFFFu);
        if (pt_inset != nullptr) w -= pt_inset->i4_left + pt_inset->i4_right;
        static const UTF16_T kBreak[4] = {0x2D, 0x20, 0xAD, 0};
        static const UTF16_T kSpecial[1] = {0xAD};
        WGL_BREAK_LINE_INFO_T bi{};
        bi.h_font = f;
        bi.w2s_break = kBreak;
        bi.w2s_special = kSpecial;
        bi.i4_box_w = w;
        bi.ui2_stop_char = (ui4_style & WGL_STL_TEXT_LF_PLAIN) != 0 ? 0 : 0x0A;
        bi.ui2_special_num = 1;
        const bool b_back = ui1_dir == 2;
        const UTF16_T *p = b_back ? w2s_text + n - 1 : w2s_text;
        uint32_t used = 0, lines = 0;
        uint16_t stop = 0;
        while (used < n) {
            bi.w2s_text = p;
            bi.ui4_text_len = n - used;
            WGL_BREAK_LINE_RESULT_T res{};
            r = b_back ? wgl_get_break_line_pos_for_arab(p, &bi, &stop, &res)
                       : wgl_get_break_line_pos(&bi, &stop, &res);
            if (r != WGLR_OK) break;
            if (res.ui2_char_num == 0) {
                r = WGLR_INV_ARG;
                break;
            }
            ++lines;
            used += res.ui2_char_num;
            stop = stop > res.ui2_char_num ? static_cast<uint16_t>(stop - res.ui2_char_num) : 0;
            if (res.w2s_next_line == nullptr) break;
            p = b_back ? p - res.ui2_char_num : p + res.ui2_char_num;
        }
        if (r == WGLR_OK)
            height =
                static_cast<int64_t>(lines) * fh + static_cast<int64_t>(ui4_gap) * (lines > 0 ? lines - 1 : 0) + ins;
    }
    (void)wgl_font_free(f);  // ours, made above
    if (r != WGLR_OK) return r;
    *pui2_height = static_cast<uint16_t>(std::clamp<int64_t>(height, 0, 0xFFFF));
    return WGLR_OK;
}

}  // extern "C"
