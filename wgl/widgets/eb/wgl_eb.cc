// The edit box widget: the editing state (length, cursor, mode, key map)
// and the key editing engine, which changes the text and the cursor only
// through the content's commands.
#include "x_wgl_eb.h"

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_iom.h"

// The set and get commands copy these records whole between the caller's memory and the widget, so
// both sides must agree on the size. Six 32-bit keys make the 24 bytes; a field added to either
// record changes what callers have to pass.
static_assert(sizeof(WGL_EB_KEY_MAP_T) == 24, "key map");
static_assert(sizeof(WGL_EB_BOX_INFO_T) == 16, "box info");

namespace {

using namespace tvmw::wgl::w;

// The head must stay the first member, because eb_of turns a head pointer into the whole record by
// a plain cast. Between commands the numbers keep cursor <= length <= maximum length <= capacity,
// and code that changes one of them has to restore that order. ui4_insert_mode is 1 for insert and
// 0 for overwrite.
struct EbInst {
    WGL_INST_HEAD_T t_head;
    WGL_EB_KEY_MAP_T t_key_map;
    uint32_t ui4_insert_mode;
    uint16_t ui2_cursor;
    uint16_t ui2_len;
    uint16_t ui2_max_len;
    uint16_t ui2_capacity;
    uint16_t ui2_edit_flags;
    uint8_t b_changed;
    uint8_t b_edit_mode;
};

constexpr WGL_EB_KEY_MAP_T kDefaultKeys = {/*ui4_left=*/BTN_CURSOR_LEFT,   /*ui4_right=*/BTN_CURSOR_RIGHT,
                                           /*ui4_delete=*/BTN_CURSOR_DOWN, /*ui4_insert=*/BTN_CURSOR_UP,
                                           /*ui4_enter=*/BTN_SELECT,       /*ui4_leave=*/BTN_EXIT};

// What a key did: nothing (0), a key for the parent (1), a change of the
// text (2), a character refused at the maximum length (3).
enum Outcome { kNone = 0, kToParent = 1, kChanged = 2, kFull = 3 };

EbInst *eb_of(WGL_INST_HEAD_T *h) { return reinterpret_cast<EbInst *>(h); }

// 256 wins when both size bits are set, and a style with neither bit gives 16. The content's
// create function derives its buffer size from the same bits, so the two must change together, or
// init could ask for a maximum that the content refuses.
uint16_t capacity_of(uint32_t style) {
    return (style & WGL_STL_EB_MAX_256) != 0 ? 256 : (style & WGL_STL_EB_MAX_64) != 0 ? 64 : 16;
}

bool show_cursor(const EbInst *e) {
    return e->b_edit_mode != 0 || (e->ui2_edit_flags & WGL_EB_FLAG_CURSOR_ALWAYS) != 0;
}

// The content refuses a position at or past its capacity. That is why a full field of 16
// characters keeps its cursor on 15 and not on 16.
int32_t send_cursor(EbInst *e) {
    return cnt_cmd(&e->t_head, WGL_CNT_EB_SET_CURSOR, as_param(e->ui2_cursor), as_param(show_cursor(e) ? 1 : 0));
}

// The cursor rule: inside the text as given, else at the end (on the last
// character of a full field).
int32_t cursor_rule(EbInst *e, uint32_t p) {
    // With 5 of 16 characters, position 3 is kept and 9 becomes 5, the place of the next
    // character. With 16 of 16 characters, 20 becomes 15. The length test before the decrement
    // keeps a maximum of 0 from taking the cursor below 0.
    if (p < e->ui2_len) {
        e->ui2_cursor = static_cast<uint16_t>(p);
    } else {
        e->ui2_cursor = e->ui2_len;
        if (e->ui2_len == e->ui2_max_len && e->ui2_len != 0) --e->ui2_cursor;
    }
    return send_cursor(e);
}

// After the cursor moved forward: wrapped to 0 or held on the last place.
void hold_cursor(EbInst *e) {
    if (e->ui2_cursor < e->ui2_max_len) return;
    const bool b_wrap = (e->t_head.ui4_style & WGL_STL_EB_CURSOR_WRAP) != 0;
    // With a maximum of 16, a cursor of 16 becomes 0 in the wrap style and 15 otherwise. A zero
    // maximum is caught by the condition, since 0 - 1 would be cast to 65535.
    e->ui2_cursor = b_wrap || e->ui2_max_len == 0 ? 0 : static_cast<uint16_t>(e->ui2_max_len - 1);
}

// The engine, with the instance held; *pb_repaint tells a repaint is due.
int32_t engine(EbInst *e, uint32_t k, uint32_t d, int *pi_outcome, bool *pb_repaint) {
    const WGL_EB_KEY_MAP_T &m = e->t_key_map;
    const uint16_t c0 = e->ui2_cursor;
    bool b_force = false;
    *pi_outcome = kNone;
    *pb_repaint = false;
    // d is 0 for a key down and 1 for a key up. Text and cursor keys act on the down, while the
    // mode keys act on the up. The other half of a key press falls through to the end with kNone.
    const bool b_down = d == 0;
    // Outside edit mode the enter key alone is looked at; digits and arrows go to the parent, so
    // it can use them to move between widgets.
    if (e->b_edit_mode == 0 && k != m.ui4_enter) {
        *pi_outcome = kToParent;
        return WGLR_OK;
    }
    if (k == m.ui4_enter || k == m.ui4_leave) {
        if (!b_down) {
            // With one key mapped to both jobs the mode toggles. With two keys, enter gives 1 and
            // leave gives 0, whatever the mode was before.
            const uint8_t mode =
                m.ui4_enter == m.ui4_leave ? (e->b_edit_mode != 0 ? 0 : 1) : (k == m.ui4_enter ? 1 : 0);
            // The mode decides whether the cursor is shown, so a mode change has to send the
            // cursor again even when its position stays the same. A repeated enter in edit mode
            // changes nothing and sends nothing.
            b_force = mode != e->b_edit_mode;
            e->b_edit_mode = mode;
            if (b_force && (e->ui2_edit_flags & WGL_EB_FLAG_KEEP_POS) == 0) e->ui2_cursor = 0;
        }
    } else if (k == m.ui4_left) {
        if (b_down && e->ui2_cursor > 0) --e->ui2_cursor;
    } else if (k == m.ui4_right) {
        // The cursor may go one place past the last character, where the next digit is appended.
        // In a full field that place does not exist: with 16 of 16 characters, 15 steps to 16 and
        // hold_cursor makes it 0 or 15.
        if (b_down && e->ui2_cursor < e->ui2_len) {
            ++e->ui2_cursor;
            hold_cursor(e);
        }
    } else if (k == m.ui4_delete) {
        if (b_down && e->ui2_len != 0) {
            // The character before the cursor goes: in "123" with the cursor at 2, position 1 is
            // deleted, which leaves "13" and the cursor at 1. At cursor 0 the first character goes
            // and the cursor stays.
            const uint16_t pos = e->ui2_cursor > 0 ? static_cast<uint16_t>(e->ui2_cursor - 1) : 0;
            // The content is asked first, and the length and cursor follow once it has agreed. A
            // refused command thus leaves the widget's numbers in step with the text.
            if (int32_t r = cnt_cmd(&e->t_head, WGL_CNT_EB_DELETE, as_param(pos), as_param(1)); r != WGLR_OK) return r;
            if (e->ui2_cursor > 0) --e->ui2_cursor;
            --e->ui2_len;
            e->b_changed = 1;
            *pi_outcome = kChanged;
            *pb_repaint = true;
        }
    } else if (k == m.ui4_insert) {
        if (b_down) e->ui4_insert_mode = e->ui4_insert_mode == 1 ? 0 : 1;
    } else if ((k >= BTN_DIGIT_0 && k <= BTN_DIGIT_0 + 9) ||
               (k == BTN_DIGIT_DOT && (e->ui2_edit_flags & WGL_EB_FLAG_DOT) != 0)) {
        if (b_down) {
            // At the end of the text there is no character to overwrite, so overwrite mode inserts
            // there too.
            const bool b_insert = e->ui4_insert_mode == 1 || e->ui2_cursor >= e->ui2_len;
            // Any insertion at the maximum length is refused, overwrite
            // mode at the end of the text included.
            if (b_insert && e->ui2_len >= e->ui2_max_len) {
                *pi_outcome = kFull;
                return WGLR_OK;
            }
            const UTF16_T ch = k == BTN_DIGIT_DOT ? 0x002E : static_cast<UTF16_T>(0x0030 + (k - BTN_DIGIT_0));
            // This is taken before the length grows. After an append to 3 characters the length is
            // 4 and the cursor still 3, and the same test would wrongly say the cursor is inside
            // the text.
            const bool b_at_end = e->ui2_cursor >= e->ui2_len;
            if (b_insert) {
                if (int32_t r = cnt_cmd(&e->t_head, WGL_CNT_EB_INSERT, as_param(e->ui2_cursor), as_param(ch));
                    r != WGLR_OK)
                    return r;
                ++e->ui2_len;
            } else if (int32_t r = cnt_cmd(&e->t_head, WGL_CNT_EB_SET_CHAR, as_param(e->ui2_cursor), as_param(ch));
                       r != WGLR_OK) {
                return r;
            }
            // Overwriting and appending move on to the next place. An insertion inside the text
            // leaves the cursor on the new character: "13" with the cursor at 1 and a 2 typed
            // gives "123" with the cursor still at 1.
            if (e->ui4_insert_mode == 0 || b_at_end) {
                ++e->ui2_cursor;
                hold_cursor(e);
            }
            e->b_changed = 1;
            *pi_outcome = kChanged;
            *pb_repaint = true;
        }
    } else {
        *pi_outcome = kToParent;
        return WGLR_OK;
    }
    // The cursor is sent after the text commands above, so the content checks it against the text
    // it now holds.
    if (e->ui2_cursor != c0 || b_force) {
        if (int32_t r = send_cursor(e); r != WGLR_OK) return r;
        *pb_repaint = true;
        // This is reached when edit mode has just been left. The cursor is back at 0 by then, and
        // the window is scrolled to it so that the idle box shows the start of its text.
        if (e->b_edit_mode == 0 && (e->ui2_edit_flags & WGL_EB_FLAG_KEEP_POS) == 0) {
            if (int32_t r = cnt_cmd(&e->t_head, WGL_CNT_EB_SET_FIRST, as_param(e->ui2_cursor), nullptr); r != WGLR_OK)
                return r;
        }
    }
    return WGLR_OK;
}

// The queued repaint is asked after the hold is let go: it takes the
// framework's hierarchy lock, which ranks before the instance lock.
int32_t key(HANDLE_T h, uint32_t ui4_msg, uint32_t ui4_key) {
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    auto *e = static_cast<EbInst *>(pv);
    const uint32_t d = ui4_msg == WGL_MSG_KEY_UP ? 1u : 0u;
    int outcome = kNone;
    bool b_repaint = false;
    int32_t r = WGLR_OK;
    // For a disabled box the engine does not run and the outcome stays kNone, so the key is
    // answered as not consumed and the parent is not told from here.
    if ((e->t_head.ui2_state & WGL_INST_STATE_ENABLED) != 0) r = engine(e, ui4_key, d, &outcome, &b_repaint);
    (void)wgl_release_instance(h, pv);  // notify and repaint run without the hold
    if (r != WGLR_OK) return r;
    // The key's edit is done by now: the answer and the notification are
    // the edit's. A repaint the framework refuses (a box with nothing of it
    // inside its parent, the manager's queue full) leaves the picture to the
    // next repaint and must not report the edit as failed.
    if (b_repaint) (void)x_wgl_repaint(h, nullptr, FALSE);
    if (outcome == kNone) return WGLR_NOT_CONSUMED;
    if (outcome == kToParent) return wgl_notify_parent_key(h, ui4_key, d);
    HANDLE_T parent = NULL_HANDLE;
    if (int32_t rp = x_wgl_get_parent(h, &parent); rp != WGLR_OK) return rp;
    // A box without a valid parent has nobody to notify. The edit itself has succeeded, so the
    // answer is still OK.
    if (parent == NULL_HANDLE || !wgl_is_valid_widget(parent)) return WGLR_OK;
    WGL_NOTIFY_T nfy{outcome == kChanged ? WGL_NFY_EB_CHANGED : WGL_NFY_EB_FULL, 0, 0, 0};
    return x_wgl_send_notify(parent, 0, h, &nfy);
}

// Focus gained enters edit mode, focus lost leaves it, as the keys would.
int32_t focus(HANDLE_T h, bool b_gained) {
    void *pv = nullptr;
    if (int32_t r = hold(h, &pv); r != WGLR_OK) return r;
    auto *e = static_cast<EbInst *>(pv);
    (void)cnt_cmd(&e->t_head, WGL_CNT_EB_INVALIDATE, nullptr, nullptr);  // 0 always
    int outcome = kNone;
    bool b_repaint = false;
    int32_t r = WGLR_OK;
    // The 1 stands for a key up, the half of a key press that changes the mode. A disabled box
    // does not enter edit mode, but one that is in edit mode leaves it on losing focus even if it
    // was disabled meanwhile.
    if (b_gained && (e->t_head.ui2_state & WGL_INST_STATE_ENABLED) != 0) {
        r = engine(e, e->t_key_map.ui4_enter, 1, &outcome, &b_repaint);
    } else if (!b_gained && e->b_edit_mode != 0) {
        // The edit mode test above also matters to the engine: outside edit mode it would hand the
        // leave key to the parent instead of acting on it.
        r = engine(e, e->t_key_map.ui4_leave, 1, &outcome, &b_repaint);
    }
    (void)wgl_release_instance(h, pv);  // the notify runs the parent's procedure
    if (r != WGLR_OK) return r;
    return wgl_notify_parent_focus(h, b_gained ? TRUE : FALSE);
}

// Commands reach the record through the head. Most numeric parameters are cut to the width of
// their field before they are checked. Where the content keeps a copy of the state, it is changed
// first, and the widget's numbers follow on success.
int32_t own_cmd(HANDLE_T h, WGL_INST_HEAD_T *head, uint32_t ui4_cmd, void *pv1, void *pv2) {
    (void)h;
    EbInst *e = eb_of(head);
    const uint32_t v = word(pv1);
    switch (ui4_cmd) {
    case WGL_CMD_EB_SET_MAX_LEN: {
        const uint16_t m = static_cast<uint16_t>(v);
        if ((v & 0xFFFFu) > e->ui2_capacity) return WGLR_INV_ARG;
        if (int32_t r = cnt_cmd(head, WGL_CNT_EB_SET_MAX_LEN, as_param(m), nullptr); r != WGLR_OK) return r;
        if (m >= e->ui2_len) {
            e->ui2_max_len = m;
            return WGLR_OK;
        }
        // A shorter maximum cuts the text: with 10 characters and a new maximum of 6, 4 characters
        // are deleted from position 6. Length and maximum both become 6, and the cursor goes to 0,
        // which fits even a maximum of 0.
        if (int32_t r = cnt_cmd(head, WGL_CNT_EB_DELETE, as_param(m), as_param(e->ui2_len - m)); r != WGLR_OK) return r;
        e->ui2_len = e->ui2_max_len = m;
        e->ui2_cursor = 0;
        return send_cursor(e);
    }
    case WGL_CMD_EB_GET_MAX_LEN: return put_out<uint16_t>(pv1, e->ui2_max_len);
    case WGL_CMD_EB_SET_TEXT: {
        const auto *t = static_cast<const UTF16_T *>(pv1);
        uint32_t n = 0;
        // The count is the smaller of the caller's and the maximum length, and the loop below
        // stops earlier at a zero unit. A null text counts 0 and clears the field.
        const uint32_t lim = (word(pv2) & 0xFFFFu) < e->ui2_max_len ? (word(pv2) & 0xFFFFu) : e->ui2_max_len;
        if (t != nullptr)
            while (n < lim && t[n] != 0) ++n;
        if (int32_t r = cnt_cmd(head, WGL_CNT_EB_SET_TEXT, pv1, as_param(n)); r != WGLR_OK) return r;
        e->ui2_len = static_cast<uint16_t>(n);
        // The content puts its cursor at 0; the widget's is sent again.
        return cursor_rule(e, e->ui2_cursor);
    }
    case WGL_CMD_EB_GET_TEXT:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        // The caller's size must be larger than the length: 5 characters need a buffer of at least
        // 6 units.
        if ((word(pv2) & 0xFFFFu) <= e->ui2_len) return WGLR_BUF_TOO_SMALL;
        return cnt_cmd(head, WGL_CNT_EB_GET_TEXT, pv1, pv2);
    case WGL_CMD_EB_GET_LEN: return put_out<uint16_t>(pv1, e->ui2_len);
    case WGL_CMD_EB_SET_CURSOR: return cursor_rule(e, v & 0xFFFFu);
    case WGL_CMD_EB_GET_CURSOR: return put_out<uint16_t>(pv1, e->ui2_cursor);
    case WGL_CMD_EB_SET_CHANGED:
        if ((v & 0xFFu) > 1) return WGLR_INV_ARG;
        e->b_changed = static_cast<uint8_t>(v & 0xFFu);
        return WGLR_OK;
    case WGL_CMD_EB_GET_CHANGED: return put_out<uint8_t>(pv1, e->b_changed);
    case WGL_CMD_EB_SET_KEY_MAP:
        e->t_key_map = pv1 != nullptr ? *static_cast<const WGL_EB_KEY_MAP_T *>(pv1) : kDefaultKeys;
        return WGLR_OK;
    case WGL_CMD_EB_GET_KEY_MAP: return put_out<WGL_EB_KEY_MAP_T>(pv1, e->t_key_map);
    case WGL_CMD_EB_SET_INSERT_MODE:
        if (v > 1) return WGLR_INV_ARG;
        e->ui4_insert_mode = v;
        return WGLR_OK;
    case WGL_CMD_EB_GET_INSERT_MODE: return put_out<uint32_t>(pv1, e->ui4_insert_mode);
    case WGL_CMD_EB_SET_EDIT_FLAGS:
        // The first parameter selects the bits and the second gives their values. Flags 0x1 with
        // mask 0x3 and value 0x2 become 0x2; value bits outside the mask are dropped.
        e->ui2_edit_flags = static_cast<uint16_t>((e->ui2_edit_flags & ~v) | (word(pv2) & v));
        return WGLR_OK;
    case WGL_CMD_EB_GET_EDIT_FLAGS: return put_out<uint16_t>(pv1, e->ui2_edit_flags);
    default: return WGLR_INV_CMD;
    }
}

int32_t init(WGL_INST_HEAD_T *head, const WGL_CREATE_INFO_T *pt_info) {
    (void)pt_info;
    EbInst *e = eb_of(head);
    e->t_key_map = kDefaultKeys;
    // The field starts with its maximum at the full capacity. A later command can lower the
    // maximum and raise it again, but not past the capacity.
    e->ui2_capacity = e->ui2_max_len = capacity_of(head->ui4_style);
    return cnt_cmd(head, WGL_CNT_EB_SET_MAX_LEN, as_param(e->ui2_max_len), nullptr);
}

// The record size must be that of EbInst, since the hooks below treat the head they are given, or
// the held instance, as that type. The same table goes to creation and to the default procedure,
// so both work with the same hooks.
constexpr TypeDef kEditBox = TypeDef()
                                 .type(WGL_WIDGET_TYPE_EDIT_BOX)
                                 .rec_size(sizeof(EbInst))
                                 .cnt_set_rect(WGL_CNT_EB_SET_CNT_RECT)
                                 .cnt_cvsst(WGL_CNT_EB_UPDATE_CVSST)
                                 .cnt_min_size(0)
                                 .dir_route(DirRoute::kBorderOnly)
                                 .ask_dir(true)
                                 .child_nfy_keys(false)
                                 .own_cmd(own_cmd)
                                 .focus(focus)
                                 .key(key)
                                 .init(init);

}  // namespace

extern "C" {

TVMW_API int32_t wgl_eb_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    return inst_create(kEditBox, ppv_inst, pt_info);
}

TVMW_API int32_t wgl_eb_inst_destroy(void *pv_inst) { return inst_destroy(pv_inst); }

TVMW_API int32_t wgl_eb_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    return default_proc(kEditBox, h_widget, ui4_msg, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_eb_cli_init(void) { return WGLR_OK; }
TVMW_API void wgl_eb_cli_dbg_level_set(uint16_t ui2_level) { (void)ui2_level; }

// Widget and content procedures are registered together under the edit box type, and an error from
// that is returned before the command line part is started.
TVMW_API int32_t x_wgl_eb_init(uint32_t ui4_flags) {
    constexpr WGL_WIDGET_INTF_T wi = WidgetIntf()
                                         .inst_create(wgl_eb_inst_create)
                                         .inst_destroy(wgl_eb_inst_destroy)
                                         .default_proc(wgl_eb_default_proc)
                                         .flags(WGL_INTF_FLAG_FOCUSABLE);
    constexpr WGL_CONTENT_INTF_T ci = ContentIntf()
                                          .inst_create(wgl_eb_cnt_inst_create)
                                          .inst_destroy(wgl_eb_cnt_inst_destroy)
                                          .cmd_proc(wgl_eb_cnt_command_proc)
                                          .paint(wgl_eb_cnt_paint);
    if (int32_t r = register_type(ui4_flags, WGL_WIDGET_TYPE_EDIT_BOX, wi, WGL_CONTENT_TYPE_EDIT_BOX, ci); r != WGLR_OK)
        return r;
    return wgl_eb_cli_init();
}

}  // extern "C"
