// The formatted-text view's widget part: registration, the instance with
// its document, font list and registration copy, the message procedure, the
// scroll keys and the layout that follows the view's rectangle.
#include "wgl/widgets/hts/wgl_hts_widget.h"

#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_mem.h"
#include "x_iom.h"
#include "x_timer.h"

using namespace tvmw::wgl::w;

namespace tvmw::wgl::hts {

namespace {

using Inst = WGL_HTS_INST_T;

constexpr WGL_HTS_KEY_MAP_T kDefaultKeys = {/*ui4_key_scrl_up=*/BTN_CURSOR_UP, /*ui4_key_scrl_down=*/BTN_CURSOR_DOWN,
                                            /*ui4_key_page_up=*/0xBF002u, /*ui4_key_page_down=*/0xBF003u};
constexpr uint32_t kSysClrText = 69;
constexpr uint32_t kSysClrBk = 70;
// The pending CHANGED goes out at the next tick.
constexpr uint32_t kNfyDelayMs = 1;

// A registration entry of the view's own: the name copied up to its first
// NUL within 31 bytes and always terminated, so that nothing past the
// caller's 32 bytes is read and no reader of the entry runs off its end.
void copy_reg(const WGL_HTS_FONT_REG_T &in, WGL_MSFS_FONT_REG_INFO_T *pt_out) {
    std::memset(pt_out, 0, sizeof *pt_out);
    size_t n = 0;
    while (n < WGL_MAX_FONT_NAME - 1 && in.s_font_name[n] != '\0') ++n;
    std::memcpy(pt_out->s_font_name, in.s_font_name, n);
    pt_out->e_font_size = in.ui4_font_size;
    pt_out->ui2_trim_top = in.ui2_trim_top;
    pt_out->ui2_trim_bottom = in.ui2_trim_bottom;
    pt_out->ui2_fixed_width = 0;
}

// Everything a record holds, in reverse order of making, then the record:
// creation's clean-up (the document only once it was made) and destruction.
void drop(Inst *t, bool b_doc) {
    if (t->pv_cnt != nullptr && t->t_cnt_intf.pf_inst_destroy != nullptr)
        (void)t->t_cnt_intf.pf_inst_destroy(t->pv_cnt);  // its record goes either way
    if (t->pv_bdr != nullptr && t->t_bdr_intf.pf_inst_destroy != nullptr)
        (void)t->t_bdr_intf.pf_inst_destroy(t->pv_bdr);  // as above
    if (b_doc) wgl_htmgr_destroy(&t->t_doc);
    wgl_frlm_destroy(&t->t_frlm);
    x_mem_free(t->pt_font_reg);
    std::memset(t, 0, sizeof *t);
    x_mem_free(t);
}

// The layout of steps border, content, document (held); *pb_changed only
// when every step went through.
int32_t lay(Inst *t, const GL_RECT_T &abs, bool b_initial, bool *pb_changed) {
    *pb_changed = false;
    const int32_t w = abs.i4_right - abs.i4_left, hgt = abs.i4_bottom - abs.i4_top;
    WGL_INSET_T in{0, 0, 0, 0};
    if (t->pv_bdr != nullptr && t->t_bdr_intf.pf_cmd_proc != nullptr) {
        int32_t r = t->t_bdr_intf.pf_cmd_proc(t->pv_bdr, WGL_CMD_GL_SET_SIZE, as_param(static_cast<uint32_t>(w)),
                                              as_param(static_cast<uint32_t>(hgt)));
        if (r == WGLR_OK) r = t->t_bdr_intf.pf_cmd_proc(t->pv_bdr, WGL_CMD_GL_GET_INSET, &in, nullptr);
        if (r != WGLR_OK) return r;
    }
    GL_RECT_T rc = abs;
    WGL_HTS_CNT_LAYOUT_T lo{};
    int32_t r = cnt_cmd(t, WGL_CNT_HTS_SET_RECT, &rc, nullptr);
    if (r == WGLR_OK) r = cnt_cmd(t, WGL_CNT_HTS_SET_BDR_INSET, &in, nullptr);
    if (r == WGLR_OK) r = cnt_cmd(t, WGL_CNT_HTS_LAYOUT, &lo, nullptr);
    if (r != WGLR_OK) return r;
    if (lo.ui1_changed != 0) {
        if ((r = wgl_htmgr_set_viewport_width(&t->t_doc, lo.i4_width)) != HTMGRR_OK) return r;
    }
    if (b_initial) wgl_htmgr_set_def_vp_width(&t->t_doc, lo.i4_width);
    *pb_changed = lo.ui1_changed != 0;
    return WGLR_OK;
}

// A CHANGED found inside a paint: the paint runs under the painter's
// hierarchy lock, where no parent's procedure may be called, so the
// notification waits for the view's one-shot timer, whose message reaches
// the view on the application's thread.
void defer_changed(HANDLE_T h) {
    HANDLE_T h_timer = NULL_HANDLE;
    {
        Held t(h);
        if (!t.ok()) return;
        t->b_nfy_pending = 1;
        h_timer = t->h_nfy_timer;
    }
    if (h_timer == NULL_HANDLE) {
        // Made at the first need; without one the flag waits for the next
        // paint that finds a change.
        if (x_wgl_create_timer(h, WGL_TIMER_APP_MODE, &h_timer) != WGLR_OK) return;
        Held t(h);
        if (!t.ok()) return;  // the widget is going; its timers go with it
        if (t->h_nfy_timer != NULL_HANDLE) {
            const HANDLE_T h_other = t->h_nfy_timer;
            t.release();
            (void)x_wgl_delete_timer(h_timer);  // another paint made one first
            h_timer = h_other;
        } else {
            t->h_nfy_timer = h_timer;
        }
    }
    (void)x_wgl_start_timer(h_timer, kNfyDelayMs, TIMER_MODE_ONCE, nullptr);  // a failed start waits as above
}

int32_t on_timer(HANDLE_T h, void *pv1) {
    HANDLE_T h_timer = NULL_HANDLE;
    {
        Held t(h);
        if (!t.ok()) return t.result();
        h_timer = t->h_nfy_timer;
    }
    if (h_timer == NULL_HANDLE || word(pv1) != static_cast<uint32_t>(h_timer)) return WGLR_UNHANDLED_MSG;
    // Stopped first: a paint that flags again after the flag is read starts
    // it anew.
    (void)x_wgl_stop_timer(h_timer);  // a one-shot timer that will not stop expires once more, finding no flag
    bool b_pending = false;
    {
        Held t(h);
        if (!t.ok()) return t.result();
        b_pending = t->b_nfy_pending != 0;
        t->b_nfy_pending = 0;
    }
    return b_pending ? notify_parent(h, WGL_NFY_HTS_CHANGED) : WGLR_OK;
}

int32_t paint(HANDLE_T h, void *pv1, void *pv2) {
    // Moved since the last layout (a parent's move does not reach the view):
    // laid out again first.
    GL_RECT_T abs{};
    if (x_wgl_get_coords(h, 2, &abs) == WGLR_OK) {
        GL_RECT_T held{};
        int32_t r = WGLR_OK;
        {
            Held t(h);
            if (!t.ok()) return t.result();
            r = cnt_cmd(t.get(), WGL_CNT_HTS_GET_RECT, &held, nullptr);
        }
        const bool b_same = held.i4_left == abs.i4_left && held.i4_top == abs.i4_top && held.i4_right == abs.i4_right &&
                            held.i4_bottom == abs.i4_bottom;
        if (r == WGLR_OK && !b_same) (void)relayout(h, false, true);  // a failed layout paints what it has
    }
    uint32_t ui4_kind = 0;
    GL_RECT_T upd{};
    if (x_wgl_get_update_region(h, &ui4_kind, &upd) != WGLR_OK || ui4_kind != 1) upd = GL_RECT_T{0, 0, 0, 0};
    Held t(h);
    if (!t.ok()) return t.result();
    const auto gc = static_cast<HANDLE_T>(word(pv1));
    const auto s = static_cast<uint16_t>(word(pv2) & 0xFFFFu);
    if (t->pv_bdr != nullptr && t->t_bdr_intf.pf_paint != nullptr)
        (void)t->t_bdr_intf.pf_paint(t->pv_bdr, gc, 1, &upd, s);  // the content paints whatever the border did
    if (t->pv_cnt != nullptr && t->t_cnt_intf.pf_paint != nullptr)
        (void)t->t_cnt_intf.pf_paint(t->pv_cnt, gc, 1, &upd, s);  // always 0
    return WGLR_OK;
}

int32_t key_down(HANDLE_T h, uint32_t ui4_key) {
    Held t(h);
    if (!t.ok()) return t.result();
    const WGL_HTS_KEY_MAP_T &m = t->t_key_map;
    uint8_t changed = 0;
    int32_t r = WGLR_OK;
    uint32_t code = WGL_NFY_HTS_TOP;
    if (ui4_key == m.ui4_key_scrl_up) {
        r = cnt_cmd(t.get(), WGL_CNT_HTS_SCRL_UP, as_param(t->ui2_scrl_rows), &changed);
    } else if (ui4_key == m.ui4_key_scrl_down) {
        r = cnt_cmd(t.get(), WGL_CNT_HTS_SCRL_DOWN, as_param(t->ui2_scrl_rows), &changed);
        code = WGL_NFY_HTS_BOTTOM;
    } else if (ui4_key == m.ui4_key_page_up) {
        r = cnt_cmd(t.get(), WGL_CNT_HTS_PAGE_UP, &changed, nullptr);
    } else if (ui4_key == m.ui4_key_page_down) {
        r = cnt_cmd(t.get(), WGL_CNT_HTS_PAGE_DOWN, &changed, nullptr);
        code = WGL_NFY_HTS_BOTTOM;
    } else {
        t.release();
        return wgl_notify_parent_key(h, ui4_key, 0);
    }
    t.release();
    if (r != WGLR_OK) return WGLR_OK;  // the key was the view's all the same
    return scroll_reaction(h, changed != 0, true, code);
}

}  // namespace

Held::Held(HANDLE_T h) : h_(h) {
    void *pv = nullptr;
    r_ = tvmw::wgl::w::hold(h, &pv);
    if (r_ == WGLR_OK) t_ = static_cast<WGL_HTS_INST_T *>(pv);
}

void Held::release() {
    if (r_ != WGLR_OK) return;
    (void)wgl_release_instance(h_, t_);  // a failed release has nobody to tell
    r_ = WGLR_INV_HANDLE;
}

int32_t cnt_cmd(WGL_HTS_INST_T *t, uint32_t ui4_cmd, void *pv1, void *pv2) {
    if (t->t_cnt_intf.pf_cmd_proc == nullptr || t->pv_cnt == nullptr) return WGLR_INTERNAL;
    return t->t_cnt_intf.pf_cmd_proc(t->pv_cnt, ui4_cmd, pv1, pv2);
}

int32_t relayout(HANDLE_T h, bool b_initial, bool b_in_paint) {
    GL_RECT_T abs{};
    if (int32_t r = x_wgl_get_coords(h, 2, &abs); r != WGLR_OK) return r;
    bool b_changed = false;
    {
        Held t(h);
        if (!t.ok()) return t.result();
        (void)lay(t.get(), abs, b_initial, &b_changed);  // the view stays as it was
    }
    if (!b_changed) return WGLR_OK;
    if (b_in_paint) {
        defer_changed(h);
    } else {
        (void)notify_parent(h, WGL_NFY_HTS_CHANGED);  // the layout stands whatever the parent says
    }
    return WGLR_OK;
}

int32_t notify_parent(HANDLE_T h, uint32_t ui4_code) {
    HANDLE_T parent = NULL_HANDLE;
    if (int32_t r = x_wgl_get_parent(h, &parent); r != WGLR_OK) return r;
    if (parent == NULL_HANDLE || !wgl_is_valid_widget(parent)) return WGLR_OK;
    WGL_NOTIFY_T nfy{ui4_code, 0, 0, 0};
    (void)x_wgl_send_notify(parent, ui4_code, h, &nfy);  // what the parent answers is its own business
    return WGLR_OK;
}

int32_t scroll_reaction(HANDLE_T h, bool b_changed, bool b_repaint, uint32_t ui4_code) {
    if (b_changed && b_repaint) {
        if (int32_t r = x_wgl_repaint(h, nullptr, TRUE); r != WGLR_OK) return r;
    }
    const int32_t r = notify_parent(h, b_changed ? WGL_NFY_HTS_CHANGED : ui4_code);
    return r < 0 ? r : WGLR_OK;
}

}  // namespace tvmw::wgl::hts

using namespace tvmw::wgl::hts;

extern "C" {

TVMW_API int32_t wgl_hts_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    // The create record is required: without one there is no style, font
    // or registration to read.
    if (pt_info == nullptr || pt_info->pt_rect == nullptr || pt_info->z_create_param == 0) return WGLR_INV_ARG;
    const auto *init = reinterpret_cast<const WGL_HTS_INIT_T *>(pt_info->z_create_param);
    if (init->ui4_style >= 0x10000u || (init->ui2_font_reg_num != 0 && init->pt_font_reg == nullptr))
        return WGLR_INV_ARG;
    WGL_CONTENT_INTF_T ci{};
    if (int32_t r = query_content(pt_info->ui4_content_type, &ci); r != WGLR_OK) return r;
    WGL_BORDER_INTF_T bi{};
    if (wgl_query_border_intf(pt_info->ui4_border_type, &bi) != WGLR_OK) return WGLR_INV_TYPE;
    const WGL_CANVAS_STATUS_T cvs = create_cvsst(*pt_info);

    auto *t = static_cast<Inst *>(x_mem_calloc(1, sizeof(Inst)));
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
    wgl_frlm_init(&t->t_frlm);
    const uint16_t n = init->ui2_font_reg_num;
    if (n != 0) {
        t->pt_font_reg = static_cast<WGL_MSFS_FONT_REG_INFO_T *>(x_mem_calloc(n, sizeof(WGL_MSFS_FONT_REG_INFO_T)));
        if (t->pt_font_reg == nullptr) {
            drop(t, false);
            return WGLR_OUT_OF_MEMORY;
        }
        for (uint16_t i = 0; i < n; ++i) copy_reg(init->pt_font_reg[i], &t->pt_font_reg[i]);
        t->ui2_font_reg_num = n;
    }
    t->ui4_style = init->ui4_style;
    wgl_frlm_set_font_reg_table(&t->t_frlm, t->pt_font_reg, n);

    WGL_HTMGR_DEF_ATTRS_T def{};
    def.b_word_wrap = 1;
    def.b_keep_secs = 1;
    def.e_clr_mode = cvs.e_clr_mode;
    int32_t r = wgl_frlm_get_handle_by_info(&t->t_frlm, &init->t_font, &def.h_font);
    if (r == 0) r = wgl_get_system_color(kSysClrText, &cvs, &def.t_clr_text);
    if (r == 0) r = wgl_get_system_color(kSysClrBk, &cvs, &def.t_clr_bk);
    def.t_clr_edge = def.t_clr_bk;
    if (r == 0) r = wgl_htmgr_init(&t->t_doc, &t->t_frlm, &def);
    if (r != 0) {
        drop(t, false);
        return r;
    }
    t->ui2_scrl_rows = 1;
    t->t_key_map = kDefaultKeys;
    t->pv_app_data = 0;
    t->t_cnt_intf = ci;
    t->t_bdr_intf = bi;

    const GL_RECT_T &rc = *pt_info->pt_rect;
    const int32_t w = rc.i4_right >= rc.i4_left ? rc.i4_right - rc.i4_left : rc.i4_left - rc.i4_right;
    const int32_t hgt = rc.i4_bottom >= rc.i4_top ? rc.i4_bottom - rc.i4_top : rc.i4_top - rc.i4_bottom;
    WGL_INSET_T in{0, 0, 0, 0};
    if (bi.pf_inst_create != nullptr) {
        WGL_BDR_CREATE_INFO_T b{static_cast<uint32_t>(w), static_cast<uint32_t>(hgt), t->ui4_style, &cvs};
        void *pv = nullptr;
        r = bi.pf_inst_create(&pv, &b);
        if (r == WGLR_OK) t->pv_bdr = pv;
        if (r == WGLR_OK && bi.pf_cmd_proc != nullptr) r = bi.pf_cmd_proc(pv, WGL_CMD_GL_GET_INSET, &in, nullptr);
    }
    if (r == WGLR_OK) {
        WGL_HTS_CNT_INIT_T cinit{t->ui4_style, &t->t_doc, in};
        WGL_CONTENT_CREATE_INFO_T cc{
            {in.i4_left, in.i4_top, w - in.i4_right, hgt - in.i4_bottom}, &cvs, reinterpret_cast<uintptr_t>(&cinit)};
        void *pv = nullptr;
        r = ci.pf_inst_create(&pv, &cc);
        if (r == WGLR_OK) t->pv_cnt = pv;
    }
    if (r != WGLR_OK) {
        drop(t, true);
        return r;
    }
    *ppv_inst = t;
    return WGLR_OK;
}

TVMW_API int32_t wgl_hts_inst_destroy(void *pv_inst) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    drop(static_cast<Inst *>(pv_inst), true);
    return WGLR_OK;
}

TVMW_API int32_t wgl_hts_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    switch (ui4_msg) {
    case WGL_MSG_PAINT: return paint(h_widget, pv_param1, pv_param2);
    case WGL_MSG_GET_FOCUS: return wgl_notify_parent_focus(h_widget, TRUE);
    case WGL_MSG_LOSE_FOCUS: return wgl_notify_parent_focus(h_widget, FALSE);
    case WGL_MSG_KEY_DOWN: return key_down(h_widget, word(pv_param1));
    case WGL_MSG_KEY_UP: return wgl_notify_parent_key(h_widget, word(pv_param1), 1);
    case WGL_MSG_KEY_REPEAT: return wgl_notify_parent_key(h_widget, word(pv_param1), 2);
    case WGL_MSG_ACTIVATE:
    case WGL_MSG_ENABLE:
    case WGL_MSG_NOTIFY:
    case WGL_MSG_DESTROY: return WGLR_OK;
    case WGL_MSG_MOVE:
    case WGL_MSG_SIZE: return relayout(h_widget, false, false);
    case WGL_MSG_COMMAND: {
        const auto *prm = static_cast<const WGL_CMD_PARAM_T *>(pv_param2);
        if (prm == nullptr) return WGLR_INV_ARG;
        return command(h_widget, word(pv_param1), prm->pv_param1, prm->pv_param2);
    }
    case WGL_MSG_CREATE: return relayout(h_widget, true, false);
    case WGL_MSG_TIMER: return on_timer(h_widget, pv_param1);
    default: return WGLR_UNHANDLED_MSG;
    }
}

TVMW_API int32_t x_wgl_hts_init(uint32_t ui4_flags) {
    constexpr WGL_WIDGET_INTF_T wi = WidgetIntf()
                                         .inst_create(wgl_hts_inst_create)
                                         .inst_destroy(wgl_hts_inst_destroy)
                                         .default_proc(wgl_hts_default_proc)
                                         .flags(WGL_INTF_FLAG_FOCUSABLE);
    constexpr WGL_CONTENT_INTF_T ci = ContentIntf()
                                          .inst_create(wgl_hts_cnt_def_inst_create)
                                          .inst_destroy(wgl_hts_cnt_def_inst_destroy)
                                          .cmd_proc(wgl_hts_cnt_def_cmd_proc)
                                          .paint(wgl_hts_cnt_def_paint);
    return register_type(ui4_flags, WGL_WIDGET_TYPE_HTS, wi, WGL_CONTENT_HTS_DEF, ci);
}

}  // extern "C"
