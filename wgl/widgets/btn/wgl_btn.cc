// The button widget: the basic pattern with pushed state, select-key
// handling and focus kept in the content; its content (wgl_btn_cnt.cc)
// lays an image and one line of text out by alignment and text direction
// over a six-state background.
#include "x_wgl_btn.h"

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_iom.h"

namespace {

using namespace tvmw::wgl::w;

// The style bit splits the two press behaviours in key(): a toggle button flips on key down and
// stays that way, a plain one is pushed only until key up or focus loss.
bool toggle(const WGL_INST_HEAD_T *h) { return (h->ui4_style & WGL_STL_BTN_TOGGLE) != 0; }

// Hands the whole state word to the content, which picks the focused or unfocused font from it and
// marks its layout stale. The result can therefore be a font error.
int32_t send_state(WGL_INST_HEAD_T *head) {
    return cnt_cmd(head, WGL_CNT_BTN_SET_STATE, as_param(head->ui2_state), nullptr);
}

// SET_PUSHED writes only the pushed bit in the head: nothing here repaints, notifies the parent or
// tells the content. A caller that wants the change on screen has to ask for the repaint.
int32_t own_cmd(HANDLE_T h, WGL_INST_HEAD_T *head, uint32_t ui4_cmd, void *pv1, void *pv2) {
    (void)h;
    (void)pv2;
    switch (ui4_cmd) {
    case WGL_CMD_BTN_SET_PUSHED: {
        // Only the low byte of the parameter counts: 0x101 reads as 1, while 2 is rejected before
        // the state is touched.
        const uint32_t v = word(pv1) & 0xFFu;
        if (v > 1) return WGLR_INV_ARG;
        head->ui2_state = static_cast<uint16_t>(v != 0 ? head->ui2_state | WGL_INST_STATE_PUSHED
                                                       : head->ui2_state & ~WGL_INST_STATE_PUSHED);
        return WGLR_OK;
    }
    case WGL_CMD_BTN_GET_PUSHED:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(pv1) = (head->ui2_state & WGL_INST_STATE_PUSHED) != 0 ? 1 : 0;
        return WGLR_OK;
    case WGL_CMD_BTN_GET_MIN_SIZE:
        // With no border command procedure the content's answer is the whole answer, so it goes
        // back unchanged.
        if (head->t_bdr_intf.pf_cmd_proc == nullptr) return cnt_cmd(head, WGL_CNT_BTN_GET_MIN_SIZE, pv1, nullptr);
        return head->pv_bdr_inst != nullptr ? WGLR_NO_CALLBACK : WGLR_INTERNAL;
    default: return WGLR_INV_CMD;
    }
}

// Changes the state under the instance hold, then notifies the parent after the hold has ended.
// The new state is built in a local copy, so the head goes from old to new in one write.
int32_t focus(HANDLE_T h, bool b_gained) {
    void *pv = nullptr;
    if (wgl_get_instance(h, &pv) != WGLR_OK) return WGLR_INV_HANDLE;
    auto *head = static_cast<WGL_INST_HEAD_T *>(pv);
    if (head != nullptr) {
        uint16_t s = head->ui2_state;
        if (b_gained) {
            s |= WGL_INST_STATE_FOCUSED;
        } else {
            // Focus loss releases a plain button silently: no repaint here,
            // no notification.
            if (!toggle(head)) s = static_cast<uint16_t>(s & ~WGL_INST_STATE_PUSHED);
            s = static_cast<uint16_t>(s & ~WGL_INST_STATE_FOCUSED);
        }
        // Must come before send_state, which reads the state from the head to choose the font.
        head->ui2_state = s;
        (void)send_state(head);  // a font that cannot be selected keeps the last one
    }
    (void)wgl_release_instance(h, pv);  // the hold ends here either way
    // Tested only after the release, so a lookup that succeeds without a record still gives its
    // hold back.
    if (head == nullptr) return WGLR_INTERNAL;
    return wgl_notify_parent_focus(h, b_gained ? TRUE : FALSE);
}

// Select presses or releases the button; other keys are offered to the parent. The record is used
// only while held, so each path releases it before repainting or notifying.
int32_t key(HANDLE_T h, uint32_t ui4_msg, uint32_t ui4_key) {
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    auto *head = static_cast<WGL_INST_HEAD_T *>(pv);
    // A disabled button swallows nothing: NOT_CONSUMED tells the caller that the key is still
    // free.
    if ((head->ui2_state & WGL_INST_STATE_ENABLED) == 0) {
        (void)wgl_release_instance(h, pv);  // as above
        return WGLR_NOT_CONSUMED;
    }
    const bool b_up = ui4_msg == WGL_MSG_KEY_UP;
    if (ui4_key != BTN_SELECT) {
        (void)wgl_release_instance(h, pv);  // the notify runs the parent's procedure
        return wgl_notify_parent_key(h, ui4_key, b_up ? 1u : 0u);
    }
    // Kept to tell a real change from a repeat. On a plain button a second key down finds the bit
    // already set, so b_changed is false and the parent is not notified twice.
    const uint16_t before = head->ui2_state;
    if (toggle(head)) {
        // Key up leaves a toggle button as it is, so one press and release gives one flip and one
        // notification.
        if (!b_up) head->ui2_state ^= WGL_INST_STATE_PUSHED;
    } else {
        head->ui2_state =
            static_cast<uint16_t>(b_up ? before & ~WGL_INST_STATE_PUSHED : before | WGL_INST_STATE_PUSHED);
    }
    // Both results are copied out here because the head must not be read after the release below.
    const bool b_pushed = (head->ui2_state & WGL_INST_STATE_PUSHED) != 0;
    const bool b_changed = ((before ^ head->ui2_state) & WGL_INST_STATE_PUSHED) != 0;
    (void)wgl_release_instance(h, pv);  // repaint and notify run without the hold
    if (!b_changed) return WGLR_OK;
    (void)x_wgl_repaint(h, nullptr, TRUE);  // a hidden button paints nothing; the parent still hears of it
    HANDLE_T parent = NULL_HANDLE;
    if (int32_t r = x_wgl_get_parent(h, &parent); r != WGLR_OK) return r;
    // The key has already done its work, so a missing or dead parent is not an error.
    if (parent == NULL_HANDLE || !wgl_is_valid_widget(parent)) return WGLR_OK;
    WGL_NOTIFY_T nfy{b_pushed ? WGL_NFY_BTN_PUSHED : WGL_NFY_BTN_RELEASED, 0, 0, 0};
    return x_wgl_send_notify(parent, 0, h, &nfy);
}

// The state also goes to the content, so a font failure there is returned although the enabled bit
// has already changed.
int32_t enable(HANDLE_T h, WGL_INST_HEAD_T *head, bool b_on) {
    (void)h;
    head->ui2_state = static_cast<uint16_t>(b_on ? head->ui2_state | WGL_INST_STATE_ENABLED
                                                 : head->ui2_state & ~WGL_INST_STATE_ENABLED);
    return send_state(head);
}

// Adds the head's pushed bit to the state being painted. The other bits pass through, and a pushed
// bit already in s stays set.
uint16_t paint_state(const WGL_INST_HEAD_T *head, uint16_t s) {
    return static_cast<uint16_t>(s | (head->ui2_state & WGL_INST_STATE_PUSHED));
}

// Describes the button to the kit's shared create and default procedures. The record is the bare
// head: the button has no fields of its own, and its pushed flag lives in ui2_state.
constexpr TypeDef kButton = TypeDef()
                                .type(WGL_WIDGET_TYPE_BUTTON)
                                .rec_size(sizeof(WGL_INST_HEAD_T))
                                .cnt_set_rect(WGL_CNT_BTN_SET_CNT_RECT)
                                .cnt_cvsst(WGL_CNT_BTN_UPDATE_CVSST)
                                .cnt_min_size(0)
                                .dir_route(DirRoute::kContentThenBorder)
                                .ask_dir(true)
                                .child_nfy_keys(false)
                                .own_cmd(own_cmd)
                                .focus(focus)
                                .key(key)
                                .enable(enable)
                                .paint_state(paint_state);

}  // namespace

extern "C" {

TVMW_API int32_t wgl_btn_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    return inst_create(kButton, ppv_inst, pt_info);
}

TVMW_API int32_t wgl_btn_inst_destroy(void *pv_inst) { return inst_destroy(pv_inst); }

TVMW_API int32_t wgl_btn_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    return default_proc(kButton, h_widget, ui4_msg, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_btn_cli_init(void) { return WGLR_OK; }
TVMW_API void wgl_btn_cli_dbg_level_set(uint16_t ui2_level) { (void)ui2_level; }

TVMW_API int32_t x_wgl_button_init(uint32_t ui4_flags) {
    constexpr WGL_WIDGET_INTF_T wi = WidgetIntf()
                                         .inst_create(wgl_btn_inst_create)
                                         .inst_destroy(wgl_btn_inst_destroy)
                                         .default_proc(wgl_btn_default_proc)
                                         .flags(WGL_INTF_FLAG_FOCUSABLE);
    constexpr WGL_CONTENT_INTF_T ci = ContentIntf()
                                          .inst_create(wgl_btn_cnt_inst_create)
                                          .inst_destroy(wgl_btn_cnt_inst_destroy)
                                          .cmd_proc(wgl_btn_cnt_command_proc)
                                          .paint(wgl_btn_cnt_paint);
    // Widget and content are registered in one call under their own type ids; on failure the
    // client init is not run and the error goes back as is.
    if (int32_t r = register_type(ui4_flags, WGL_WIDGET_TYPE_BUTTON, wi, WGL_CONTENT_TYPE_BUTTON, ci); r != WGLR_OK)
        return r;
    return wgl_btn_cli_init();
}

}  // extern "C"
