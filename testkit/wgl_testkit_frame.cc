// The test widget type's border and content: created by type, the border
// told every size change and asked for its insets to place the content,
// category-2 commands forwarded to it, category-4 ones to the content, and
// the border painted first and the content only when the border answered 0.
#include "testkit/wgl_testkit_frame.h"

#include <new>

#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_fe.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_test.h"

namespace tvmw::testkit {

namespace {

// Contents are created with {content rectangle, canvas status, style}.
using CntCreate = WGL_ANIM_CNT_CREATE_INFO_T;

// Pointer pair of a command message.
struct CmdPair {
    void *pv_param1;
    void *pv_param2;
};

struct Frame {
    WGL_CANVAS_STATUS_T cvs;
    uint32_t style;
    uint32_t width, height;
    WGL_BORDER_INTF_T bdr_intf;
    void *bdr;
    WGL_CONTENT_INTF_T cnt_intf;
    void *cnt;
    GL_RECT_T cnt_rect;
};

constexpr uint32_t kCntSetRect = WGL_CMD_ANIM_CNT_SET_RECT;  // for contents that keep one

// Content rectangle from the border's insets; the whole widget without a
// border.
void place(Frame &f) {
    WGL_INSET_T in{0, 0, 0, 0};
    if (f.bdr != nullptr && f.bdr_intf.pf_cmd_proc(f.bdr, WGL_CMD_GL_GET_INSET, &in, nullptr) != WGLR_OK)
        in = WGL_INSET_T{0, 0, 0, 0};
    f.cnt_rect = GL_RECT_T{in.i4_left, in.i4_top, static_cast<int32_t>(f.width) - in.i4_right,
                           static_cast<int32_t>(f.height) - in.i4_bottom};
}

void tell_content(Frame &f) {
    if (f.cnt != nullptr && f.cnt_intf.pf_cmd_proc != nullptr)
        (void)f.cnt_intf.pf_cmd_proc(f.cnt, kCntSetRect, &f.cnt_rect, nullptr);  // contents without one refuse it
}

}  // namespace

void *frame_create(const WGL_CREATE_INFO_T *pt_info) {
    if (pt_info == nullptr || pt_info->pt_rect == nullptr) return nullptr;
    WGL_BORDER_INTF_T bi{};
    WGL_CONTENT_INTF_T ci{};
    const bool has_bdr =
        wgl_query_border_intf(pt_info->ui4_border_type, &bi) == WGLR_OK && bi.pf_inst_create != nullptr;
    const bool has_cnt =
        wgl_query_content_intf(pt_info->ui4_content_type, &ci) == WGLR_OK && ci.pf_inst_create != nullptr;
    if (!has_bdr && !has_cnt) return nullptr;
    auto *f = new (std::nothrow) Frame{};
    if (f == nullptr) return nullptr;
    f->cvs = WGL_CANVAS_STATUS_T{pt_info->e_canvas_clr_mode, pt_info->t_canvas_color, pt_info->h_canvas_palette};
    f->width = static_cast<uint32_t>(pt_info->pt_rect->i4_right - pt_info->pt_rect->i4_left);
    f->height = static_cast<uint32_t>(pt_info->pt_rect->i4_bottom - pt_info->pt_rect->i4_top);
    if (has_bdr) {
        WGL_BDR_CREATE_INFO_T bc = {f->width, f->height, f->style, &f->cvs};
        f->bdr_intf = bi;
        if (bi.pf_inst_create(&f->bdr, &bc) != WGLR_OK) f->bdr = nullptr;
    }
    place(*f);
    if (has_cnt) {
        CntCreate cc = {f->cnt_rect, &f->cvs, &f->style};
        f->cnt_intf = ci;
        if (ci.pf_inst_create(&f->cnt, &cc) != WGLR_OK) f->cnt = nullptr;
    }
    return f;
}

void frame_destroy(void *pv_frame) {
    auto *f = static_cast<Frame *>(pv_frame);
    if (f == nullptr) return;
    if (f->cnt != nullptr) (void)f->cnt_intf.pf_inst_destroy(f->cnt);  // destruction has no failure to act on
    if (f->bdr != nullptr) (void)f->bdr_intf.pf_inst_destroy(f->bdr);  // as above
    delete f;
}

bool frame_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2, int32_t *pi4_ret) {
    if (ui4_msg != WGL_MSG_PAINT && ui4_msg != WGL_MSG_SIZE && ui4_msg != WGL_MSG_COMMAND) return false;
    // The part of the widget this paint covers, in widget coordinates.
    GL_RECT_T upd{};
    uint32_t n_upd = 0;
    if (ui4_msg == WGL_MSG_PAINT && x_wgl_get_update_region(h_widget, &n_upd, &upd) != WGLR_OK) n_upd = 0;
    void *pv = nullptr;
    if (wgl_get_instance(h_widget, &pv) != WGLR_OK) return false;
    auto *f = static_cast<Frame *>(pv);
    bool done = false;
    if (f != nullptr) {
        const uint32_t word1 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv_param1));
        if (ui4_msg == WGL_MSG_PAINT) {
            const auto h_gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(pv_param1));
            const auto state = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pv_param2));
            int32_t r = WGLR_OK;
            if (f->bdr != nullptr) r = f->bdr_intf.pf_paint(f->bdr, h_gc, n_upd, &upd, state);
            if (r == WGLR_OK && f->cnt != nullptr) r = f->cnt_intf.pf_paint(f->cnt, h_gc, n_upd, &upd, state);
            *pi4_ret = r;
            done = true;
        } else if (ui4_msg == WGL_MSG_SIZE) {
            f->width = word1 >> 16;
            f->height = word1 & 0xFFFFu;
            if (f->bdr != nullptr) {
                (void)f->bdr_intf.pf_cmd_proc(
                    f->bdr, WGL_CMD_GL_SET_SIZE, reinterpret_cast<void *>(static_cast<uintptr_t>(f->width)),
                    reinterpret_cast<void *>(static_cast<uintptr_t>(f->height)));  // every border takes a size
            }
            place(*f);
            tell_content(*f);
            *pi4_ret = WGLR_OK;
            done = true;
        } else {
            const auto *pair = static_cast<const CmdPair *>(pv_param2);
            void *p1 = pair != nullptr ? pair->pv_param1 : nullptr;
            void *p2 = pair != nullptr ? pair->pv_param2 : nullptr;
            const uint32_t cat = word1 >> 28;
            if (cat == WGL_CMD_CAT_BORDER && f->bdr != nullptr) {
                if (word1 == WGL_CMD_GL_SET_INSET) {
                    // Validated by the border; placed again when it took them.
                    *pi4_ret = f->bdr_intf.pf_cmd_proc(f->bdr, word1, p1, p2);
                    if (*pi4_ret == WGLR_OK) {
                        place(*f);
                        tell_content(*f);
                    }
                } else {
                    *pi4_ret = f->bdr_intf.pf_cmd_proc(f->bdr, word1, p1, p2);
                }
                done = true;
            } else if ((cat == WGL_CMD_CAT_CONTENT || (word1 >> 10 & 0x3FFFFu) == WGL_CMD_COMMON_OWNER) &&
                       f->cnt != nullptr) {
                *pi4_ret = f->cnt_intf.pf_cmd_proc(f->cnt, word1, p1, p2);
                done = true;
            }
        }
    }
    (void)wgl_release_instance(h_widget, pv);  // our own hold: a failed release is counted by the checker
    return done;
}

}  // namespace tvmw::testkit

extern "C" int32_t x_wgl_test_default_font(const char *ps_file) {
    int32_t r = fe_init(72, 72);
    if (r != FER_OK && r != FER_ALREADY_INIT) return r;
    r = x_fe_add_file_font("fnt_Default", ps_file, 16, 20, 24);
    if (r != FER_OK && r != FER_FONT_EXISTS) return r;
    r = wgl_font_init(0);
    return r == WGLR_INV_ARG ? WGLR_OK : r;  // -1: running already
}

extern "C" uint32_t x_wgl_test_anim_content(void) {
    static const WGL_CONTENT_INTF_T intf = {wgl_anim_cnt_inst_create, wgl_anim_cnt_inst_destroy,
                                            wgl_anim_cnt_command_proc, wgl_anim_cnt_paint};
    WGL_CONTENT_INTF_T found{};
    if (wgl_query_content_intf(WGL_TEST_CONTENT_ANIM, &found) == WGLR_OK) return WGL_TEST_CONTENT_ANIM;
    return wgl_register_content_intf(WGL_TEST_CONTENT_ANIM, &intf) == WGLR_OK ? WGL_TEST_CONTENT_ANIM : 0;
}
