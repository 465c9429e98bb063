// The widget types' shared parts: the widget part every basic type is built
// from (creation with border and content, the default message procedure,
// command routing, the content rectangle) and the content kit (colour and
// image sets with their pending flags, state selection, lazy system
// defaults, alignment placement).
//
// The instance lock: every function here that takes a record runs under the
// caller's wgl_get_instance hold unless it says otherwise; the widget part
// lets the hold go before anything that may run another widget's procedure
// or the host (notify, immediate repaint, canvas callback, show, move,
// enable, destroy) and takes it again after, answering -2 when it cannot.
#ifndef TVMW_WGL_WIDGETS_KIT_WGL_KIT_H
#define TVMW_WGL_WIDGETS_KIT_WGL_KIT_H

#include <cstdint>
#include <cstring>

#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"
#include "x_wgl_util.h"

#include "wgl/wgl_intf.h"

namespace tvmw::wgl::w {

// The records a type registers, each member set by name.
using tvmw::wgl::ContentIntf;
using tvmw::wgl::WidgetIntf;

// ---- Content kit ----------------------------------------------------------

// Entries a set of that kind gives: 0 two, 1 three, 2 (and anything above,
// read as 2) all six.
constexpr uint32_t kind_entries(uint32_t ui4_kind) { return ui4_kind == 0 ? 2u : ui4_kind == 1 ? 3u : 6u; }

// State selection for three-entry sets (enabled, disabled, highlighted):
// the highlighted entry when the state has ui2_hl_bit (0x04 for background
// colours, 0x08 for images and text colours), else enabled with 0x01, else
// disabled.
constexpr uint32_t pick3(uint16_t ui2_state, uint16_t ui2_hl_bit) {
    return (ui2_state & ui2_hl_bit) != 0 ? 2u : (ui2_state & WGL_PAINT_STATE_ENABLED) != 0 ? 0u : 1u;
}
// The button's six: enabled, disabled, highlighted, highlighted-unfocused,
// pushed, pushed-unfocused, by the paint state with 0x10 for pushed.
constexpr uint32_t pick6(uint16_t s) {
    if ((s & WGL_PAINT_STATE_PUSHED) == 0) {
        if ((s & WGL_PAINT_STATE_FOCUSED) == 0) return (s & WGL_PAINT_STATE_ENABLED) != 0 ? 0u : 1u;
        return (s & WGL_PAINT_STATE_HIGHLIGHT) != 0 ? 2u : 3u;
    }
    return (s & WGL_PAINT_STATE_FOCUSED) != 0 ? 4u : 5u;
}

// Stores ui4_n colours of a set: the entries its kind gives, the canvas's
// transparent colour for the others.
void set_colors(const WGL_CANVAS_STATUS_T &cvs, const WGL_COLOR_INFO_T &info, GL_COLOR_T *pt_out, uint32_t ui4_n);
// The same for image handles (the others none).
void set_images(const WGL_IMG_INFO_T &info, HANDLE_T *ph_out, uint32_t ui4_n);

// The system colours of a pending set, one index per entry; stops at the
// first failure and answers it (the caller keeps the flag).
int32_t fetch_colors(const WGL_CANVAS_STATUS_T &cvs, const uint8_t *pui1_idx, uint32_t ui4_n, GL_COLOR_T *pt_out);
// The system images, only into entries that are empty.
int32_t fetch_images(const WGL_CANVAS_STATUS_T &cvs, const uint8_t *pui1_idx, uint32_t ui4_n, HANDLE_T *ph_out);

// Layouts whose sums of sizes, gaps and counts can pass the int range (the
// records accept any gap or count) are computed in 64 bits and brought back
// to coordinates here: what lies that far out is off every canvas anyway.
constexpr int32_t sat32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}
constexpr GL_RECT_T sat_rect(int64_t l, int64_t t, int64_t r, int64_t b) {
    return GL_RECT_T{sat32(l), sat32(t), sat32(r), sat32(b)};
}

// Alignment: where an item of size s starts in a space of size S for the
// part of the alignment byte that names start, centre or end (0x10/0x01,
// 0x20/0x02, 0x40/0x04): 0, (S - s) >> 1 (arithmetic), S - s.
constexpr int64_t align_h64(uint8_t ui1_align, int64_t S, int64_t s) {
    return (ui1_align & 0xF0u) == 0x10u ? 0 : (ui1_align & 0xF0u) == 0x20u ? (S - s) >> 1 : S - s;
}
constexpr int64_t align_v64(uint8_t ui1_align, int64_t S, int64_t s) {
    return (ui1_align & 0x0Fu) == 0x01u ? 0 : (ui1_align & 0x0Fu) == 0x02u ? (S - s) >> 1 : S - s;
}
constexpr int32_t align_h(uint8_t ui1_align, int32_t S, int32_t s) { return sat32(align_h64(ui1_align, S, s)); }
constexpr int32_t align_v(uint8_t ui1_align, int32_t S, int32_t s) { return sat32(align_v64(ui1_align, S, s)); }

// A rectangle less insets.
// In 64 bits, clamped: insets a type took without asking
// wgl_is_legal_inset cannot overflow here.
inline GL_RECT_T less_inset(const GL_RECT_T &r, const WGL_INSET_T &in) {
    return sat_rect(int64_t{r.i4_left} + in.i4_left, int64_t{r.i4_top} + in.i4_top, int64_t{r.i4_right} - in.i4_right,
                    int64_t{r.i4_bottom} - in.i4_bottom);
}
inline bool rect_empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }
inline bool same_rect(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

// The cover answer of a background (1 none, 3 opaque, 0 partly) in front
// of a foreground answer f: a colour with alpha 255 gives 3, alpha 0 (or
// transparent under the canvas) f, any other 0.
uint8_t cover_of_color(const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &c, uint8_t ui1_fg);

// The parameter word of a command as the value it carries.
inline uint32_t word(const void *pv) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv)); }
inline void *as_param(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

// An out parameter written: -1 for none.
template <typename T>
int32_t put_out(void *pv, const T &v) {
    if (pv == nullptr) return WGLR_INV_ARG;
    std::memcpy(pv, &v, sizeof v);
    return WGLR_OK;
}

// A three-entry background (enabled, disabled, highlighted) of colours or
// image templates, with its pending flags, as the frame, icon and edit box
// keep it. Colours take the highlighted entry on 0x04, images on 0x08.
struct Bk3 {
    static constexpr uint8_t kClrPending = 0x01, kImgPending = 0x02, kImage = 0x04, kNone = 0x08, kSysImg = 0x10,
                             kPainter = 0x20;
    GL_COLOR_T at_clr[3];
    HANDLE_T ah_img[3];
    uint8_t ui1_flags;
    uint8_t aui1_clr_idx[3];  // the system colours and images of the type
    uint8_t aui1_img_idx[3];

    void init(uint32_t ui4_style, const uint8_t (&clr)[3], const uint8_t (&img)[3]);
    // Pending defaults fetched; a failure keeps the flag.
    int32_t colors(const WGL_CANVAS_STATUS_T &cvs);
    int32_t images(const WGL_CANVAS_STATUS_T &cvs);
    // The common commands on the background target.
    int32_t set_color(const WGL_CANVAS_STATUS_T &cvs, const WGL_COLOR_INFO_T *pt_info);
    // SET_COLOR and GET_COLOR with their target (1 only); -7 for another
    // command.
    int32_t color_cmd(const WGL_CANVAS_STATUS_T &cvs, uint32_t ui4_cmd, void *pv1, void *pv2);
    int32_t get_color(const WGL_CANVAS_STATUS_T &cvs, WGL_COLOR_INFO_T *pt_info);
    int32_t set_image(const WGL_IMG_INFO_T *pt_info);
    int32_t get_image(const WGL_CANVAS_STATUS_T &cvs, WGL_IMG_INFO_T *pt_info);
    // Paints the state's background over the rectangle, clipped to the
    // update rectangle when there is one.
    int32_t paint(HANDLE_T h_gc, const WGL_CANVAS_STATUS_T &cvs, const GL_RECT_T &rc, const GL_RECT_T *pt_upd,
                  uint16_t ui2_state);
    // How the background covers in that state, in front of a foreground
    // answer (1 when there is none).
    int32_t cover(const WGL_CANVAS_STATUS_T &cvs, uint16_t ui2_state, uint8_t ui1_fg, uint8_t *pui1_out);
};

// ---- Widget part -----------------------------------------------------------

// SET_TEXT_DIR routing of a type.
enum class DirRoute : uint8_t {
    kContent,            // a common code like the others (frame, icon)
    kContentThenBorder,  // content, then the border when the content took it (button, text)
    kBorderOnly,         // the border only; 0 without a border command slot (edit box, progress bar)
};

struct TypeDef;

// A type's hooks. Each may be null (then the pattern's behaviour holds).
// pf_own_cmd, pf_enable run under the hold; pf_focus and pf_key run
// without it and take it themselves.
struct TypeHooks {
    int32_t (*pf_own_cmd)(HANDLE_T h, WGL_INST_HEAD_T *pt_head, uint32_t ui4_cmd, void *pv1, void *pv2);
    int32_t (*pf_focus)(HANDLE_T h, bool b_gained);
    int32_t (*pf_key)(HANDLE_T h, uint32_t ui4_msg, uint32_t ui4_key);
    int32_t (*pf_enable)(HANDLE_T h, WGL_INST_HEAD_T *pt_head, bool b_enable);
    // The paint state the type paints with (the button adds pushed).
    uint16_t (*pf_paint_state)(const WGL_INST_HEAD_T *pt_head, uint16_t ui2_state);
    // After the head is made and before the record is handed out.
    int32_t (*pf_init)(WGL_INST_HEAD_T *pt_head, const WGL_CREATE_INFO_T *pt_info);
};

// A type's description. Each type builds it member by member, so its
// definition names what every value is (C++17 has no designated
// initializers): each type sets every member but the hooks, and a hook it
// leaves unset stays null.
struct TypeDef {
    HANDLE_TYPE_T e_type;
    uint32_t ui4_rec_size;      // the instance record, head first
    uint32_t ui4_cnt_set_rect;  // the content's set-rectangle command
    uint32_t ui4_cnt_cvsst;     // the content's colour-configuration command
    uint32_t ui4_cnt_min_size;  // the content's size command for GET_MIN_SIZE; 0: none
    DirRoute e_dir;
    bool b_ask_dir;         // paint asks the canvas's text direction first
    bool b_child_nfy_keys;  // 266: -38 for key notifies (frame); else -13
    TypeHooks t_hooks;

private:
    // Above its callers: clang 14 refuses a constant evaluation through a
    // member template defined further down the class.
    template <typename T>
    constexpr TypeDef &set(T &member, T v) {
        member = v;
        return *this;
    }

public:
    constexpr TypeDef &type(HANDLE_TYPE_T v) { return set(e_type, v); }
    constexpr TypeDef &rec_size(uint32_t v) { return set(ui4_rec_size, v); }
    constexpr TypeDef &cnt_set_rect(uint32_t v) { return set(ui4_cnt_set_rect, v); }
    constexpr TypeDef &cnt_cvsst(uint32_t v) { return set(ui4_cnt_cvsst, v); }
    constexpr TypeDef &cnt_min_size(uint32_t v) { return set(ui4_cnt_min_size, v); }
    constexpr TypeDef &dir_route(DirRoute v) { return set(e_dir, v); }
    constexpr TypeDef &ask_dir(bool v) { return set(b_ask_dir, v); }
    constexpr TypeDef &child_nfy_keys(bool v) { return set(b_child_nfy_keys, v); }
    constexpr TypeDef &own_cmd(decltype(TypeHooks::pf_own_cmd) pf) { return set(t_hooks.pf_own_cmd, pf); }
    constexpr TypeDef &focus(decltype(TypeHooks::pf_focus) pf) { return set(t_hooks.pf_focus, pf); }
    constexpr TypeDef &key(decltype(TypeHooks::pf_key) pf) { return set(t_hooks.pf_key, pf); }
    constexpr TypeDef &enable(decltype(TypeHooks::pf_enable) pf) { return set(t_hooks.pf_enable, pf); }
    constexpr TypeDef &paint_state(decltype(TypeHooks::pf_paint_state) pf) { return set(t_hooks.pf_paint_state, pf); }
    constexpr TypeDef &init(decltype(TypeHooks::pf_init) pf) { return set(t_hooks.pf_init, pf); }
};

// The canvas status a create info describes.
WGL_CANVAS_STATUS_T create_cvsst(const WGL_CREATE_INFO_T &info);
// The content interface of a content type with all four slots: 0, -3 when
// the type is not registered, -13 when a slot is missing.
int32_t query_content(uint32_t ui4_type, WGL_CONTENT_INTF_T *pt_out);

// Steps 1-9 of creation; nothing is left allocated on a failure.
int32_t inst_create(const TypeDef &t, void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
// Content, then border, then the record.
int32_t inst_destroy(void *pv_inst);
// The default message procedure of the type.
int32_t default_proc(const TypeDef &t, HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2);
// Command routing under the hold; pt_local is the widget's local rectangle
// when the command is WGL_CMD_BDR_SET_INSET (read before the hold).
int32_t route_cmd(const TypeDef &t, WGL_INST_HEAD_T *pt_head, uint32_t ui4_cmd, void *pv1, void *pv2,
                  const GL_RECT_T *pt_local);
// The content rectangle update of a resize (b_set false) or an inset change.
int32_t update_cnt_rect(const TypeDef &t, WGL_INST_HEAD_T *pt_head, const GL_RECT_T &local, bool b_set,
                        WGL_INSET_T *pt_inset);
// Content and border commands of the type from its own code (keys run
// them this way, never through x_wgl_do_cmd).
inline int32_t cnt_cmd(WGL_INST_HEAD_T *pt_head, uint32_t ui4_cmd, void *pv1, void *pv2) {
    if (pt_head->t_cnt_intf.pf_cmd_proc == nullptr || pt_head->pv_cnt_inst == nullptr) return WGLR_INTERNAL;
    return pt_head->t_cnt_intf.pf_cmd_proc(pt_head->pv_cnt_inst, ui4_cmd, pv1, pv2);
}

// Registration of a type: widget interface with bit 0 of the flags, content
// interface with bit 1; the first failure is returned.
int32_t register_type(uint32_t ui4_flags, HANDLE_TYPE_T e_type, const WGL_WIDGET_INTF_T &wi, uint32_t ui4_cnt_type,
                      const WGL_CONTENT_INTF_T &ci);

// Takes the hold of a widget's record: 0, -2 when it cannot be taken, -13
// (the hold let go) for a widget without a record.
int32_t hold(HANDLE_T h, void **ppv);

}  // namespace tvmw::wgl::w

#endif
