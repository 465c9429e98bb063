// The widget types' shared parts (wgl_kit.h).
#include "wgl/widgets/kit/wgl_kit.h"

#include <cstdlib>
#include <cstring>

#include "x_mem.h"

namespace tvmw::wgl::w {

// Spreads a colour set over ui4_n slots. Slots the kind does not supply get the canvas's
// transparent colour: a kind with one entry and three slots fills the first and makes the other
// two transparent.
void set_colors(const WGL_CANVAS_STATUS_T &cvs, const WGL_COLOR_INFO_T &info, GL_COLOR_T *pt_out, uint32_t ui4_n) {
    const uint32_t given = kind_entries(info.ui4_kind);
    GL_COLOR_T transp;
    wgl_cvsst_get_transparent_color(&cvs, &transp);
    for (uint32_t i = 0; i < ui4_n; ++i) pt_out[i] = i < given ? info.at_color[i] : transp;
}

// The image counterpart of set_colors; slots without an image get NULL_HANDLE, which the painting
// code takes as nothing to draw.
void set_images(const WGL_IMG_INFO_T &info, HANDLE_T *ph_out, uint32_t ui4_n) {
    const uint32_t given = kind_entries(info.e_type);
    for (uint32_t i = 0; i < ui4_n; ++i) ph_out[i] = i < given ? info.ah_img[i] : NULL_HANDLE;
}

// Stops at the first colour that cannot be had, with the earlier slots already overwritten.
// Bk3::colors therefore clears its pending flag only after full success.
int32_t fetch_colors(const WGL_CANVAS_STATUS_T &cvs, const uint8_t *pui1_idx, uint32_t ui4_n, GL_COLOR_T *pt_out) {
    for (uint32_t i = 0; i < ui4_n; ++i) {
        if (int32_t r = wgl_get_system_color(pui1_idx[i], &cvs, &pt_out[i]); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

int32_t fetch_images(const WGL_CANVAS_STATUS_T &cvs, const uint8_t *pui1_idx, uint32_t ui4_n, HANDLE_T *ph_out) {
    for (uint32_t i = 0; i < ui4_n; ++i) {
        // Slots that already hold an image are kept. After a failure part way through, a retry
        // asks just for those still missing, and a caller that wants fresh images must clear the
        // slots first.
        if (ph_out[i] != NULL_HANDLE) continue;
        // The type and size are received because the query returns them along with the handle;
        // they are not used.
        uint32_t ty = 0, w = 0, h = 0;
        HANDLE_T hh = NULL_HANDLE;
        if (int32_t r = wgl_get_system_image(pui1_idx[i], &cvs, &ty, &w, &h, &hh); r != WGLR_OK) return r;
        ph_out[i] = hh;
    }
    return WGLR_OK;
}

// Judges how much a fill of this colour hides. The canvas's transparent colour and alpha 0 leave
// the foreground's own answer, alpha 255 covers fully, and a value between, such as 128, is partly
// transparent.
uint8_t cover_of_color(const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &c, uint8_t ui1_fg) {
    if (wgl_cvsst_check_color_transparent(&cvs, &c)) return ui1_fg;
    // Starting from the colour itself means d is usable in the modes where the call below has
    // nothing to convert.
    GL_COLOR_T d = c;
    (void)wgl_cvsst_get_direct_color(&cvs, &c, &d);  // 0 always; the colour itself in the direct modes
    if (d.a == 255) return WGL_PAINT_KIND_OPAQUE_BK;
    return d.a == 0 ? ui1_fg : WGL_PAINT_KIND_PARTLY_TRANSP;
}

// Starts with empty slots and both sets pending. Nothing is looked up here, as there is no canvas
// status to ask with; colors() and images() do it on first use.
void Bk3::init(uint32_t ui4_style, const uint8_t (&clr)[3], const uint8_t (&img)[3]) {
    std::memset(at_clr, 0, sizeof at_clr);
    std::memset(ah_img, 0, sizeof ah_img);
    ui1_flags = kClrPending | kImgPending;
    // An image background is the default: it applies unless the style asks for a colour. The
    // no-background flag set below overrides both in paint and cover.
    if ((ui4_style & WGL_STL_BK_COLOR) == 0) ui1_flags |= kImage;
    if ((ui4_style & WGL_STL_BK_NONE) != 0) ui1_flags |= kNone;
    if ((ui4_style & WGL_STL_BK_SYS_IMG) != 0) ui1_flags |= kSysImg;
    if ((ui4_style & WGL_STL_BDR_FILL) != 0) ui1_flags |= kPainter;
    std::memcpy(aui1_clr_idx, clr, 3);
    std::memcpy(aui1_img_idx, img, 3);
}

// Fetches the system colours when they are first needed. The flag is cleared after all three
// arrived, so a failed attempt is repeated at the next use.
int32_t Bk3::colors(const WGL_CANVAS_STATUS_T &cvs) {
    if ((ui1_flags & kClrPending) == 0) return WGLR_OK;
    if (int32_t r = fetch_colors(cvs, aui1_clr_idx, 3, at_clr); r != WGLR_OK) return r;
    ui1_flags &= static_cast<uint8_t>(~kClrPending);
    return WGLR_OK;
}

int32_t Bk3::images(const WGL_CANVAS_STATUS_T &cvs) {
    if ((ui1_flags & kImgPending) == 0) return WGLR_OK;
    // Without the system-image style nothing is fetched: the slots stay as they are, empty after
    // init or a reset, and the set counts as settled.
    if ((ui1_flags & kSysImg) != 0) {
        if (int32_t r = fetch_images(cvs, aui1_img_idx, 3, ah_img); r != WGLR_OK) return r;
    }
    ui1_flags &= static_cast<uint8_t>(~kImgPending);
    return WGLR_OK;
}

int32_t Bk3::set_color(const WGL_CANVAS_STATUS_T &cvs, const WGL_COLOR_INFO_T *pt_info) {
    if (pt_info == nullptr) {
        // A null set returns to the system colours. The old values may stay in place, because
        // fetch_colors overwrites every slot before they are read again.
        ui1_flags |= kClrPending;
        return WGLR_OK;
    }
    set_colors(cvs, *pt_info, at_clr, 3);
    ui1_flags &= static_cast<uint8_t>(~kClrPending);
    return WGLR_OK;
}

// Serves both colour commands for a widget whose one colour target is the background. A null
// second parameter resets on a set but is an error on a get.
int32_t Bk3::color_cmd(const WGL_CANVAS_STATUS_T &cvs, uint32_t ui4_cmd, void *pv1, void *pv2) {
    const bool b_bk = (word(pv1) & 0xFFu) == WGL_CLR_BK;
    if (ui4_cmd == WGL_CMD_COMMON_SET_COLOR)
        return b_bk ? set_color(cvs, static_cast<const WGL_COLOR_INFO_T *>(pv2)) : WGLR_INV_TARGET;
    if (ui4_cmd != WGL_CMD_COMMON_GET_COLOR) return WGLR_INV_CMD;
    if (pv2 == nullptr) return WGLR_INV_ARG;
    return b_bk ? get_color(cvs, static_cast<WGL_COLOR_INFO_T *>(pv2)) : WGLR_INV_TARGET;
}

int32_t Bk3::get_color(const WGL_CANVAS_STATUS_T &cvs, WGL_COLOR_INFO_T *pt_info) {
    if (pt_info == nullptr) return WGLR_INV_ARG;
    // Reading may trigger the first fetch, so this can fail with the lookup's error and changes
    // the record's flags.
    if (int32_t r = colors(cvs); r != WGLR_OK) return r;
    pt_info->ui4_kind = WGL_COLOR_SET_STANDARD;
    for (uint32_t i = 0; i < 3; ++i) pt_info->at_color[i] = at_clr[i];
    return WGLR_OK;
}

int32_t Bk3::set_image(const WGL_IMG_INFO_T *pt_info) {
    if (pt_info == nullptr) {
        // The slots must be emptied as well as marked pending, since fetch_images skips those that
        // are filled and would otherwise keep the application's old images.
        std::memset(ah_img, 0, sizeof ah_img);
        ui1_flags |= kImgPending;
        return WGLR_OK;
    }
    if (!wgl_is_legal_img_info(pt_info)) return WGLR_INV_ARG;
    set_images(*pt_info, ah_img, 3);
    ui1_flags &= static_cast<uint8_t>(~kImgPending);
    return WGLR_OK;
}

int32_t Bk3::get_image(const WGL_CANVAS_STATUS_T &cvs, WGL_IMG_INFO_T *pt_info) {
    if (pt_info == nullptr) return WGLR_INV_ARG;
    if (int32_t r = images(cvs); r != WGLR_OK) return r;
    // Reported as a standard set of three whatever kind was stored; slots that had no image come
    // back as NULL_HANDLE.
    pt_info->e_type = WGL_COLOR_SET_STANDARD;
    for (uint32_t i = 0; i < 3; ++i) pt_info->ah_img[i] = ah_img[i];
    return WGLR_OK;
}

// Draws either the image or the colour for the state. The image slot is picked by the focused flag
// and the colour slot by the highlight flag; cover() uses the same pairing and must change along
// with this.
int32_t Bk3::paint(HANDLE_T h_gc, const WGL_CANVAS_STATUS_T &cvs, const GL_RECT_T &rc, const GL_RECT_T *pt_upd,
                   uint16_t ui2_state) {
    if ((ui1_flags & kNone) != 0) return WGLR_OK;
    if ((ui1_flags & kImage) != 0) {
        if (int32_t r = images(cvs); r != WGLR_OK) return r;
        const HANDLE_T h = ah_img[pick3(ui2_state, WGL_PAINT_STATE_FOCUSED)];
        // A state with no image draws nothing and still succeeds.
        if (h == NULL_HANDLE) return WGLR_OK;
        return wgl_img_tpl_paint(h, &rc, pt_upd, h_gc, &cvs, (ui1_flags & kPainter) != 0 ? 1 : 0);
    }
    if (int32_t r = colors(cvs); r != WGLR_OK) return r;
    // The fill takes the full rectangle; the update rectangle is used on the image path alone.
    return wgl_fill_widget_bk(h_gc, &at_clr[pick3(ui2_state, WGL_PAINT_STATE_HIGHLIGHT)], &rc, &cvs);
}

// Follows paint's choices to tell what the background will hide, with ui1_fg as the answer
// wherever paint would draw nothing.
int32_t Bk3::cover(const WGL_CANVAS_STATUS_T &cvs, uint16_t ui2_state, uint8_t ui1_fg, uint8_t *pui1_out) {
    if (pui1_out == nullptr) return WGLR_INV_ARG;
    if ((ui1_flags & kNone) != 0) {
        *pui1_out = ui1_fg;
        return WGLR_OK;
    }
    if ((ui1_flags & kImage) != 0) {
        // An image present for the state counts as partly transparent whatever it contains,
        // because its pixels are not examined.
        if (int32_t r = images(cvs); r != WGLR_OK) return r;
        *pui1_out =
            ah_img[pick3(ui2_state, WGL_PAINT_STATE_FOCUSED)] != NULL_HANDLE ? WGL_PAINT_KIND_PARTLY_TRANSP : ui1_fg;
        return WGLR_OK;
    }
    if (int32_t r = colors(cvs); r != WGLR_OK) return r;
    *pui1_out = cover_of_color(cvs, at_clr[pick3(ui2_state, WGL_PAINT_STATE_HIGHLIGHT)], ui1_fg);
    return WGLR_OK;
}

// Bit 0 registers the widget interface and bit 1 the content interface; with neither set nothing
// happens and the answer is WGLR_OK. If the second registration fails, the first is not undone.
int32_t register_type(uint32_t ui4_flags, HANDLE_TYPE_T e_type, const WGL_WIDGET_INTF_T &wi, uint32_t ui4_cnt_type,
                      const WGL_CONTENT_INTF_T &ci) {
    if ((ui4_flags & 0x1u) != 0) {
        if (int32_t r = wgl_register_comp_intf(e_type, &wi); r != WGLR_OK) return r;
    }
    if ((ui4_flags & 0x2u) != 0) {
        if (int32_t r = wgl_register_content_intf(ui4_cnt_type, &ci); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

// Takes the instance and leaves it held on success, so the caller has to release it. Each failure
// of the lookup becomes WGLR_INV_HANDLE; a null record is released here, so an error return leaves
// nothing to give back.
int32_t hold(HANDLE_T h, void **ppv) {
    if (wgl_get_instance(h, ppv) != WGLR_OK) return WGLR_INV_HANDLE;
    if (*ppv == nullptr) {
        (void)wgl_release_instance(h, *ppv);  // -13 whatever the release says
        return WGLR_INTERNAL;
    }
    return WGLR_OK;
}

namespace {

// Undoes a half-finished creation. Either part may be null, and the content goes before the
// border, the reverse of the order in which inst_create makes them.
void drop_parts(const WGL_CONTENT_INTF_T &cnt, void *pv_cnt, const WGL_BORDER_INTF_T &bdr, void *pv_bdr) {
    if (pv_cnt != nullptr && cnt.pf_inst_destroy != nullptr) (void)cnt.pf_inst_destroy(pv_cnt);  // clean-up only
    if (pv_bdr != nullptr && bdr.pf_inst_destroy != nullptr) (void)bdr.pf_inst_destroy(pv_bdr);  // as above
}

// Separates two cases: a widget whose border has no procedure gives WGLR_INV_STYLE, while a
// procedure without an instance is a broken record and gives WGLR_INTERNAL.
int32_t bdr_cmd(WGL_INST_HEAD_T *pt_head, uint32_t ui4_cmd, void *pv1, void *pv2) {
    if (pt_head->t_bdr_intf.pf_cmd_proc == nullptr) return WGLR_INV_STYLE;
    if (pt_head->pv_bdr_inst == nullptr) return WGLR_INTERNAL;
    return pt_head->t_bdr_intf.pf_cmd_proc(pt_head->pv_bdr_inst, ui4_cmd, pv1, pv2);
}

constexpr uint32_t kBdrSetTextDir = WGL_CMD_GL_SET_BDR_TEXT_DIRECTION;
constexpr uint32_t kBdrSizeChanged = WGL_CMD_GL_SET_SIZE;

}  // namespace

WGL_CANVAS_STATUS_T create_cvsst(const WGL_CREATE_INFO_T &info) {
    WGL_CANVAS_INFO_T ci{};
    ci.ui4_width = info.ui4_canvas_width;
    ci.ui4_height = info.ui4_canvas_height;
    ci.e_clr_mode = info.e_canvas_clr_mode;
    ci.t_clr_transp = info.t_canvas_color;
    ci.b_fixed_size = info.b_canvas_fixed_size;
    ci.h_canvas = info.h_canvas;
    WGL_CANVAS_STATUS_T cvs{};
    wgl_cvsst_update(&cvs, &ci, info.h_canvas_palette);
    return cvs;
}

// All four functions are required, so inst_create can call the content's create function without a
// test of its own.
int32_t query_content(uint32_t ui4_type, WGL_CONTENT_INTF_T *pt_out) {
    if (wgl_query_content_intf(ui4_type, pt_out) != WGLR_OK) return WGLR_INV_TYPE;
    if (pt_out->pf_inst_create == nullptr || pt_out->pf_inst_destroy == nullptr || pt_out->pf_cmd_proc == nullptr ||
        pt_out->pf_paint == nullptr) {
        return WGLR_INTERNAL;
    }
    return WGLR_OK;
}

// Builds border, content and record in that order, then lets the type's hook finish. The caller's
// pointer is set to null first and receives the record only when all steps succeeded.
int32_t inst_create(const TypeDef &t, void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    if (ppv_inst == nullptr || pt_info == nullptr || pt_info->pt_rect == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    // This status lives on the stack for the length of the call. Border and content are handed its
    // address, so a part that needs it later has to copy it.
    WGL_CANVAS_STATUS_T cvs = create_cvsst(*pt_info);
    WGL_CONTENT_INTF_T cnt{};
    if (int32_t r = query_content(pt_info->ui4_content_type, &cnt); r != WGLR_OK) return r;
    WGL_BORDER_INTF_T bdr{};
    if (wgl_query_border_intf(pt_info->ui4_border_type, &bdr) != WGLR_OK) return WGLR_INV_TYPE;
    // The size comes from the type, whose record may carry fields of its own after the head; they
    // start at zero for the hook to fill.
    auto *head = static_cast<WGL_INST_HEAD_T *>(x_mem_calloc(1, t.ui4_rec_size));
    if (head == nullptr) return WGLR_OUT_OF_MEMORY;
    const GL_RECT_T &rc = *pt_info->pt_rect;
    // The absolute values accept a rectangle given with its corners swapped: left 300 and right
    // 100 make a width of 200.
    const int32_t w = std::abs(rc.i4_right - rc.i4_left), h = std::abs(rc.i4_bottom - rc.i4_top);
    const uint32_t ui4_style = static_cast<uint32_t>(pt_info->z_create_param);
    WGL_INSET_T in{0, 0, 0, 0};
    void *pv_bdr = nullptr, *pv_cnt = nullptr;
    int32_t r = WGLR_OK;
    // The border is made first because its inset decides the content's rectangle. A border type
    // without a create function is valid and leaves the inset at zero.
    if (bdr.pf_inst_create != nullptr) {
        WGL_BDR_CREATE_INFO_T b{static_cast<uint32_t>(w), static_cast<uint32_t>(h), ui4_style, &cvs};
        r = bdr.pf_inst_create(&pv_bdr, &b);
        if (r == WGLR_OK && bdr.pf_cmd_proc != nullptr) r = bdr.pf_cmd_proc(pv_bdr, WGL_CMD_GL_GET_INSET, &in, nullptr);
    } else if ((ui4_style & WGL_STL_BDR_FILL) != 0) {
        // The border-fill style cannot be met without a border instance, so this combination is
        // refused.
        r = WGLR_INV_STYLE;
    }
    if (r == WGLR_OK) {
        // The rectangle is local to the widget: a size of 200 by 100 with insets of 5 left and
        // right and 3 top and bottom gives 5, 3, 195, 97.
        WGL_CONTENT_CREATE_INFO_T cc{{in.i4_left, in.i4_top, w - in.i4_right, h - in.i4_bottom}, &cvs, ui4_style};
        r = cnt.pf_inst_create(&pv_cnt, &cc);
        // Whatever a failed create left in the pointer is dropped, so the clean-up below does not
        // destroy it.
        if (r != WGLR_OK) pv_cnt = nullptr;
    }
    if (r == WGLR_OK) {
        // The head is complete before the hook runs, so the hook can already send commands to the
        // content and the border.
        head->t_cnt_intf = cnt;
        head->pv_cnt_inst = pv_cnt;
        head->t_bdr_intf = bdr;
        head->pv_bdr_inst = pv_bdr;
        head->ui4_style = ui4_style;
        head->ui2_state = WGL_INST_STATE_ENABLED;
        if (t.t_hooks.pf_init != nullptr) r = t.t_hooks.pf_init(head, pt_info);
    }
    if (r != WGLR_OK) {
        // Works from the local pointers rather than the head, which is not filled in yet when a
        // part failed to be created.
        drop_parts(cnt, pv_cnt, bdr, pv_bdr);
        x_mem_free(head);
        return r;
    }
    *ppv_inst = head;
    return WGLR_OK;
}

int32_t inst_destroy(void *pv_inst) {
    auto *head = static_cast<WGL_INST_HEAD_T *>(pv_inst);
    if (head == nullptr) return WGLR_INV_ARG;
    if (head->pv_cnt_inst != nullptr) {
        // Without a destroy function the record is kept and WGLR_INTERNAL returned, as freeing it
        // would lose the part it still points to.
        if (head->t_cnt_intf.pf_inst_destroy == nullptr) return WGLR_INTERNAL;
        (void)head->t_cnt_intf.pf_inst_destroy(head->pv_cnt_inst);  // its own record goes either way
        // Cleared at once: if the border step below returns an error, the record survives, and a
        // second call must not destroy the content again.
        head->pv_cnt_inst = nullptr;
    }
    if (head->pv_bdr_inst != nullptr) {
        if (head->t_bdr_intf.pf_inst_destroy == nullptr) return WGLR_INTERNAL;
        (void)head->t_bdr_intf.pf_inst_destroy(head->pv_bdr_inst);  // as above
        head->pv_bdr_inst = nullptr;
    }
    x_mem_free(head);
    return WGLR_OK;
}

// Has the content rectangle worked out from the widget's local rectangle and the border, then
// tells the content with the type's own command. b_set is true when pt_inset brings a new inset,
// and false after a size change, where it is null.
int32_t update_cnt_rect(const TypeDef &t, WGL_INST_HEAD_T *pt_head, const GL_RECT_T &local, bool b_set,
                        WGL_INSET_T *pt_inset) {
    if (pt_head->t_cnt_intf.pf_cmd_proc == nullptr || pt_head->pv_cnt_inst == nullptr) return WGLR_INTERNAL;
    GL_RECT_T out{};
    const int32_t r = wgl_calc_cnt_rect(pt_head->t_bdr_intf.pf_cmd_proc, pt_head->pv_bdr_inst, &local,
                                        b_set ? TRUE : FALSE, pt_inset, &out);
    if (r != WGLR_OK) return r;
    return cnt_cmd(pt_head, t.ui4_cnt_set_rect, &out, nullptr);
}

// Sends a command to the type's hook, the head, the border or the content. The owner sits in bits
// 10 to 18, so 0x1400 has owner 5; the top four bits are the category, and bits 29 and 30 mark
// border and content commands.
int32_t route_cmd(const TypeDef &t, WGL_INST_HEAD_T *pt_head, uint32_t ui4_cmd, void *pv1, void *pv2,
                  const GL_RECT_T *pt_local) {
    const uint32_t owner = (ui4_cmd >> 10) & 0x1FFu;
    const uint32_t own = static_cast<uint32_t>(t.e_type) - static_cast<uint32_t>(WGL_WIDGET_TYPE_FIRST);
    const bool b_own = (ui4_cmd >> 28) == WGL_CMD_CAT_WIDGET && owner == own;
    const bool b_bdr_bit = (ui4_cmd & 0x20000000u) != 0, b_cnt_bit = (ui4_cmd & 0x40000000u) != 0;
    // A command owned by another widget type is refused unless one of those two bits sends it to a
    // part.
    if (owner != own && owner != WGL_CMD_COMMON_OWNER && !b_bdr_bit && !b_cnt_bit) return WGLR_INV_CMD;
    if (b_own)
        return t.t_hooks.pf_own_cmd != nullptr ? t.t_hooks.pf_own_cmd(0, pt_head, ui4_cmd, pv1, pv2) : WGLR_INV_CMD;
    switch (ui4_cmd) {
    case WGL_CMD_COMMON_SET_APP_DATA: pt_head->pv_app_data = reinterpret_cast<uintptr_t>(pv1); return WGLR_OK;
    case WGL_CMD_COMMON_GET_APP_DATA:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uintptr_t *>(pv1) = pt_head->pv_app_data;
        return WGLR_OK;
    case WGL_CMD_GL_SET_INSET:
        // The local rectangle has to come from the caller, as this function has no handle to ask
        // with; default_proc obtains it before the hold.
        if (pt_local == nullptr) return WGLR_INV_ARG;
        return update_cnt_rect(t, pt_head, *pt_local, true, static_cast<WGL_INSET_T *>(pv1));
    case WGL_CMD_COMMON_SET_TEXT_DIR:
        if (t.e_dir == DirRoute::kBorderOnly) {
            // Without a border procedure there is nobody to tell, and the command succeeds without
            // effect.
            return pt_head->t_bdr_intf.pf_cmd_proc == nullptr ? WGLR_OK
                                                              : bdr_cmd(pt_head, kBdrSetTextDir, pv1, nullptr);
        }
        if (t.e_dir == DirRoute::kContentThenBorder) {
            // The content is asked first, and if it refuses the direction the border is not told,
            // so the two do not end up with different ones.
            int32_t r = cnt_cmd(pt_head, ui4_cmd, pv1, pv2);
            if (r == WGLR_OK && pt_head->t_bdr_intf.pf_cmd_proc != nullptr)
                r = bdr_cmd(pt_head, kBdrSetTextDir, pv1, nullptr);
            return r;
        }
        break;
    case WGL_CMD_COMMON_GET_MIN_SIZE:
        // A type with no minimum-size command of its own leaves this switch and has the common
        // command passed to its content unchanged.
        if (t.ui4_cnt_min_size == 0) break;
        if (pt_head->pv_bdr_inst != nullptr) return WGLR_NO_CALLBACK;
        if (pt_head->t_bdr_intf.pf_cmd_proc != nullptr) return WGLR_INTERNAL;
        return cnt_cmd(pt_head, t.ui4_cnt_min_size, pv1, pv2);
    default: break;
    }
    // The content bit is tested before the border bit, so it wins when both are set. Common
    // commands not handled above end up here too.
    if (b_cnt_bit || owner == WGL_CMD_COMMON_OWNER) return cnt_cmd(pt_head, ui4_cmd, pv1, pv2);
    if (b_bdr_bit) return bdr_cmd(pt_head, ui4_cmd, pv1, pv2);
    return WGLR_INV_CMD;
}

namespace {

// The widget's own procedure part of messages that need the record: the
// hold is taken here and given back on every answer.
template <typename F>
int32_t with_inst(HANDLE_T h, F &&f) {
    void *pv = nullptr;
    if (wgl_get_instance(h, &pv) != WGLR_OK) return WGLR_INV_HANDLE;
    if (pv == nullptr) {
        (void)wgl_release_instance(h, pv);  // the answer is -13 whatever the release says
        return WGLR_INTERNAL;
    }
    // f's early returns leave just the lambda, so the release below is reached on each of them.
    const int32_t r = f(static_cast<WGL_INST_HEAD_T *>(pv));
    (void)wgl_release_instance(h, pv);  // the hold ends on every answer
    return r;
}

// Paints the border and then the content, both with the same update region and state. The first
// error ends the painting, so a failing border leaves the content undrawn.
int32_t paint(const TypeDef &t, HANDLE_T h, void *pv1, void *pv2) {
    uint32_t n = 0;
    GL_RECT_T upd{};
    if (int32_t r = x_wgl_get_update_region(h, &n, &upd); r != WGLR_OK) return r;
    // The canvas's text direction is asked before the hold: the callback is
    // the host's.
    uint8_t ui1_dir = 0;
    // Starting as WGLR_NO_CALLBACK makes a type that does not ask for the direction look like a
    // canvas that has no callback: in both cases the direction step below is skipped.
    int32_t qr = WGLR_NO_CALLBACK;
    if (t.b_ask_dir) {
        const uint32_t one = 1;
        qr = x_wgl_query_canvas_info_callback(h, 1, &ui1_dir, &one);
        if (qr != WGLR_OK && qr != WGLR_NO_CALLBACK) return qr;
    }
    return with_inst(h, [&](WGL_INST_HEAD_T *head) -> int32_t {
        const HANDLE_T gc = static_cast<HANDLE_T>(word(pv1));
        if (gc == NULL_HANDLE) return WGLR_INV_ARG;
        if (qr == WGLR_OK)
            (void)route_cmd(t, head, WGL_CMD_COMMON_SET_TEXT_DIR, as_param(ui1_dir), nullptr,
                            nullptr);  // a value the content refuses keeps its own
        uint16_t s = static_cast<uint16_t>(word(pv2));
        // The hook can replace the state before either part sees it, so border and content agree
        // on what they draw.
        if (t.t_hooks.pf_paint_state != nullptr) s = t.t_hooks.pf_paint_state(head, s);
        if (head->t_bdr_intf.pf_paint != nullptr) {
            if (head->pv_bdr_inst == nullptr) return WGLR_INTERNAL;
            if (int32_t r = head->t_bdr_intf.pf_paint(head->pv_bdr_inst, gc, n, &upd, s); r != WGLR_OK) return r;
        }
        if (head->t_cnt_intf.pf_paint == nullptr || head->pv_cnt_inst == nullptr) return WGLR_INTERNAL;
        return head->t_cnt_intf.pf_paint(head->pv_cnt_inst, gc, n, &upd, s);
    });
}

}  // namespace

// Handles the messages common to the widget types. Where a type has a hook for focus, keys or
// enabling, the hook replaces the default action and its result is the answer.
int32_t default_proc(const TypeDef &t, HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
    switch (ui4_msg) {
    case WGL_MSG_PAINT: return paint(t, h, pv1, pv2);
    case WGL_MSG_GET_FOCUS:
    case WGL_MSG_LOSE_FOCUS: {
        const bool b_gained = ui4_msg == WGL_MSG_GET_FOCUS;
        if (t.t_hooks.pf_focus != nullptr) return t.t_hooks.pf_focus(h, b_gained);
        return wgl_notify_parent_focus(h, b_gained ? TRUE : FALSE);
    }
    case WGL_MSG_KEY_DOWN:
    case WGL_MSG_KEY_UP:
        if (t.t_hooks.pf_key != nullptr) return t.t_hooks.pf_key(h, ui4_msg, word(pv1));
        // The last argument tells the parent the kind of key event: 1 for a release, 0 for a
        // press.
        return wgl_notify_parent_key(h, word(pv1), ui4_msg == WGL_MSG_KEY_UP ? 1u : 0u);
    case WGL_MSG_ACTIVATE:
    case WGL_MSG_MOVE:
    case WGL_MSG_CREATE:
    case WGL_MSG_DESTROY: return WGLR_OK;
    case WGL_MSG_SIZE:
        return with_inst(h, [&](WGL_INST_HEAD_T *head) -> int32_t {
            // Width and height come packed in one word, width in the upper half: 0x012C00C8 is 300
            // by 200.
            const uint32_t sz = word(pv1);
            const GL_RECT_T local{0, 0, static_cast<int32_t>(sz >> 16), static_cast<int32_t>(sz & 0xFFFFu)};
            if (head->t_bdr_intf.pf_cmd_proc != nullptr) {
                // The border learns the new size before the content rectangle is worked out, since
                // that step consults the border.
                if (int32_t r = bdr_cmd(head, kBdrSizeChanged, as_param(sz >> 16), as_param(sz & 0xFFFFu));
                    r != WGLR_OK)
                    return r;
            }
            return update_cnt_rect(t, head, local, false, nullptr);
        });
    case WGL_MSG_ENABLE:
        return with_inst(h, [&](WGL_INST_HEAD_T *head) -> int32_t {
            // Only the low byte counts, so a parameter of 0x100 disables the widget.
            const bool b_on = (word(pv1) & 0xFFu) != 0;
            if (t.t_hooks.pf_enable != nullptr) return t.t_hooks.pf_enable(h, head, b_on);
            // Changes the enabled bit alone; other state bits keep their values.
            head->ui2_state = static_cast<uint16_t>(b_on ? head->ui2_state | WGL_INST_STATE_ENABLED
                                                         : head->ui2_state & ~WGL_INST_STATE_ENABLED);
            return WGLR_OK;
        });
    case WGL_MSG_NOTIFY: {
        if (!t.b_child_nfy_keys) return WGLR_INTERNAL;
        const auto *nfy = static_cast<const WGL_NOTIFY_T *>(pv2);
        if (nfy == nullptr) return WGLR_OK;
        // Codes 1 to 3 are answered as not consumed, as is fitting for a type that opted in with
        // b_child_nfy_keys; other codes and a null record are accepted with WGLR_OK.
        return nfy->ui4_nc_code >= 1 && nfy->ui4_nc_code <= 3 ? WGLR_NOT_CONSUMED : WGLR_OK;
    }
    case WGL_MSG_COMMAND: {
        const auto *prm = static_cast<const WGL_CMD_PARAM_T *>(pv2);
        if (prm == nullptr) return WGLR_INV_ARG;
        const uint32_t cmd = word(pv1);
        GL_RECT_T local{};
        const GL_RECT_T *pt_local = nullptr;
        // Just the inset command needs the widget's rectangle. It is read before the record is
        // held, and for other commands route_cmd gets a null pointer.
        if (cmd == WGL_CMD_GL_SET_INSET) {
            if (int32_t r = x_wgl_get_coords(h, 0, &local); r != WGLR_OK) return r;
            pt_local = &local;
        }
        return with_inst(h, [&](WGL_INST_HEAD_T *head) -> int32_t {
            // The type's own commands go straight to its hook so that it receives the real handle,
            // with the record already held.
            if (t.t_hooks.pf_own_cmd != nullptr && (cmd >> 28) == WGL_CMD_CAT_WIDGET &&
                ((cmd >> 10) & 0x1FFu) == static_cast<uint32_t>(t.e_type) - 965u) {
                return t.t_hooks.pf_own_cmd(h, head, cmd, prm->pv_param1, prm->pv_param2);
            }
            return route_cmd(t, head, cmd, prm->pv_param1, prm->pv_param2, pt_local);
        });
    }
    case WGL_MSG_CANVAS_COLOR:
        // A canvas colour change is passed to the content alone, under the type's own update
        // command.
        return with_inst(h, [&](WGL_INST_HEAD_T *head) { return cnt_cmd(head, t.ui4_cnt_cvsst, pv1, nullptr); });
    case WGL_CMD_COMMON_GET_BK_COVER:
        // The framework asks it as a message of its own.
        return with_inst(h,
                         [&](WGL_INST_HEAD_T *head) { return cnt_cmd(head, WGL_CMD_COMMON_GET_BK_COVER, pv1, pv2); });
    default: return WGLR_UNHANDLED_MSG;
    }
}

}  // namespace tvmw::wgl::w
