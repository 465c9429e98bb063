// The icon widget: the basic pattern with a minimum-size command, and its
// content: a background, one image by state or a row of them, aligned in
// the content rectangle less an inset.
#include "x_wgl_icon.h"

#include <algorithm>
#include <cstring>

#include "wgl/wgl_bdr_clr.h"
#include "wgl/widgets/kit/wgl_kit.h"
#include "x_mem.h"

// Fixed layouts of the records an application hands over.
static_assert(sizeof(WGL_COLOR_INFO_T) == 28, "colour set");
static_assert(sizeof(WGL_IMG_INFO_T) == 28, "image set");
static_assert(sizeof(WGL_ICON_LIST_ENTRY_T) == 32, "list entry");
// Where pointers take four bytes the list record must be a count and a pointer with no padding; on
// wider targets the first half of the condition is true and the size is not checked.
static_assert(sizeof(void *) != 4 || sizeof(WGL_ICON_LIST_T) == 8, "list with 4-byte pointers");

namespace {

using namespace tvmw::wgl::w;

// The content's record. It is zeroed on creation, so a new one has no images, no inset and no list
// storage. b_list is set once from the style and decides which part is used: ah_icon for a single
// image by state, or pt_list with its two counters for a row.
struct IconCnt {
    Bk3 t_bk;
    HANDLE_T ah_icon[3];
    GL_RECT_T t_cnt_rect;
    WGL_INSET_T t_inset;
    uint8_t ui1_align;
    bool b_list;
    // set_cap and set_list keep ui4_list_num at or below this capacity, and keep the entries
    // between the two at zero. A capacity above zero implies that pt_list is allocated.
    uint32_t ui4_list_cap;
    uint32_t ui4_list_num;
    WGL_ICON_LIST_ENTRY_T *pt_list;
    WGL_CANVAS_STATUS_T t_cvsst;
};

// Bk3 copies both tables at creation. They hold one system index for each of its three slots,
// looked up on first use when the application has given no set of its own; the images also need
// the system-image style.
constexpr uint8_t kClr[3] = {8, 9, 10};
constexpr uint8_t kImg[3] = {3, 4, 5};

// The image of an entry for a state: kind 0 gives no highlighted one.
HANDLE_T entry_image(const WGL_ICON_LIST_ENTRY_T &e, uint16_t ui2_state) {
    // A slot at or past the number of images the kind carries yields NULL_HANDLE, so an ah_img
    // element outside the given set is not read.
    const uint32_t i = pick3(ui2_state, WGL_PAINT_STATE_FOCUSED);
    return i < kind_entries(e.t_img_info.e_type) ? e.t_img_info.ah_img[i] : NULL_HANDLE;
}

// Adds the insets and the first image found, in slot order; the other states' images are not
// measured. Insets of 4 on each side and a 32 by 32 image give 40 by 40. With no image, as in list
// mode where ah_icon stays empty, the answer is the insets alone.
int32_t min_size(IconCnt *c, WGL_SIZE_T *pt_size) {
    if (pt_size == nullptr) return WGLR_INV_ARG;
    int32_t w = c->t_inset.i4_left + c->t_inset.i4_right, h = c->t_inset.i4_top + c->t_inset.i4_bottom;
    for (HANDLE_T hi : c->ah_icon) {
        if (hi == NULL_HANDLE) continue;
        uint32_t iw = 0, ih = 0;
        // A failed size query leaves *pt_size untouched, because the sums are written out only at
        // the end.
        if (int32_t r = x_wgl_img_tpl_get_size(hi, &iw, &ih); r != WGLR_OK) return r;
        w += static_cast<int32_t>(iw);
        h += static_cast<int32_t>(ih);
        break;
    }
    pt_size->i4_width = w;
    pt_size->i4_height = h;
    return WGLR_OK;
}

// Replaces the whole list. All checks come before the first write, so a refused call leaves the
// stored entries and their number as they were.
int32_t set_list(IconCnt *c, const WGL_ICON_LIST_T *pt_list) {
    if (!c->b_list) return WGLR_ICON_NOT_LIST;
    // A null or empty list clears the entries but keeps the storage and the capacity. The storage
    // pointer is tested because it is null until a capacity has been set.
    if (pt_list == nullptr || pt_list->ui4_count == 0) {
        if (c->pt_list != nullptr) std::memset(c->pt_list, 0, sizeof(WGL_ICON_LIST_ENTRY_T) * c->ui4_list_num);
        c->ui4_list_num = 0;
        return WGLR_OK;
    }
    const uint32_t n = pt_list->ui4_count;
    // The first entry must have gap 0: paint_list adds each entry's gap to the total width but
    // starts placing at the first image, so a gap there would make the total and the placement
    // disagree.
    if (n > c->ui4_list_cap || pt_list->pt_entries == nullptr || pt_list->pt_entries[0].i4_gap != 0)
        return WGLR_INV_ARG;
    for (uint32_t i = 0; i < n; ++i) {
        if (!wgl_is_legal_img_info(&pt_list->pt_entries[i].t_img_info)) return WGLR_INV_ARG;
    }
    // The copy is shallow: the entries' image handles are stored as given. memmove also allows a
    // source that overlaps the stored array.
    std::memmove(c->pt_list, pt_list->pt_entries, sizeof(WGL_ICON_LIST_ENTRY_T) * n);
    // Clears what a shorter list leaves behind: going from 5 entries to 3 zeroes entries 3 and 4,
    // so that no old handles remain past the new end.
    if (n < c->ui4_list_num) std::memset(c->pt_list + n, 0, sizeof(WGL_ICON_LIST_ENTRY_T) * (c->ui4_list_num - n));
    c->ui4_list_num = n;
    return WGLR_OK;
}

int32_t get_list(IconCnt *c, WGL_ICON_LIST_T *pt_list) {
    if (!c->b_list) return WGLR_ICON_NOT_LIST;
    // The caller must state the exact number of stored entries; a larger buffer is refused just
    // like a smaller one.
    if (pt_list == nullptr || pt_list->ui4_count != c->ui4_list_num || pt_list->pt_entries == nullptr)
        return WGLR_INV_ARG;
    // An empty list may have no storage at all, so the copy is skipped rather than given a null
    // source.
    if (c->ui4_list_num != 0)
        std::memcpy(pt_list->pt_entries, c->pt_list, sizeof(WGL_ICON_LIST_ENTRY_T) * c->ui4_list_num);
    return WGLR_OK;
}

// The storage only grows; a capacity whose storage would not fit in 32 bits
// is refused, whatever the machine's address size.
int32_t set_cap(IconCnt *c, uint32_t n) {
    if (!c->b_list) return WGLR_ICON_NOT_LIST;
    if (n > c->ui4_list_cap) {
        // With 32-byte entries the largest accepted capacity is 134217727, which needs 4294967264
        // bytes; one more reaches 2 to the power 32 and is refused. The product is formed in 64
        // bits so that it cannot wrap before the test.
        if (static_cast<uint64_t>(n) * sizeof(WGL_ICON_LIST_ENTRY_T) > 0xFFFFFFFFull) return WGLR_INV_ARG;
        auto *p = static_cast<WGL_ICON_LIST_ENTRY_T *>(x_mem_realloc(c->pt_list, sizeof(WGL_ICON_LIST_ENTRY_T) * n));
        // The record is changed only after this test, so a failed growth leaves the pointer, the
        // capacity and the entries in place.
        if (p == nullptr) return WGLR_OUT_OF_MEMORY;
        // The added part is not initialised by the reallocation; zeroing it keeps the unused
        // entries free of stray handles.
        std::memset(p + c->ui4_list_cap, 0, sizeof(WGL_ICON_LIST_ENTRY_T) * (n - c->ui4_list_cap));
        c->pt_list = p;
        c->ui4_list_cap = n;
        return WGLR_OK;
    }
    // Lowering the capacity truncates the list: 6 entries under a new capacity of 4 lose entries 4
    // and 5, which are zeroed, and the number becomes 4. The block itself is kept at its size.
    if (n < c->ui4_list_num) {
        std::memset(c->pt_list + n, 0, sizeof(WGL_ICON_LIST_ENTRY_T) * (c->ui4_list_num - n));
        c->ui4_list_num = n;
    }
    c->ui4_list_cap = n;
    return WGLR_OK;
}

int32_t set_image(IconCnt *c, uint32_t target, const void *pv_info) {
    // The list target is taken first because its parameter is another record type; the code below
    // reads the same pointer as an image set.
    if (target == WGL_IMG_ICON_LIST) return set_list(c, static_cast<const WGL_ICON_LIST_T *>(pv_info));
    const auto *pt_info = static_cast<const WGL_IMG_INFO_T *>(pv_info);
    if (pt_info != nullptr && !wgl_is_legal_img_info(pt_info) && (target == WGL_IMG_BK || target == WGL_IMG_ICON))
        return WGLR_INV_ARG;
    if (target == WGL_IMG_BK) return c->t_bk.set_image(pt_info);
    if (target != WGL_IMG_ICON) return WGLR_INV_TARGET;
    if (c->b_list) return WGLR_ICON_IS_LIST;
    // A null set removes the three icon images. For the background target null has another
    // meaning: Bk3 goes back to its pending defaults.
    if (pt_info == nullptr) {
        std::memset(c->ah_icon, 0, sizeof c->ah_icon);
    } else {
        set_images(*pt_info, c->ah_icon, 3);
    }
    return WGLR_OK;
}

int32_t get_image(IconCnt *c, uint32_t target, void *pv_out) {
    if (target == WGL_IMG_ICON_LIST) return get_list(c, static_cast<WGL_ICON_LIST_T *>(pv_out));
    auto *pt = static_cast<WGL_IMG_INFO_T *>(pv_out);
    if (pt == nullptr) return WGLR_INV_ARG;
    if (target == WGL_IMG_BK) return c->t_bk.get_image(c->t_cvsst, pt);
    if (target != WGL_IMG_ICON) return WGLR_INV_TARGET;
    if (c->b_list) return WGLR_ICON_IS_LIST;
    // The answer is given as a standard set whatever kind was stored, since set_images already
    // spread it over three slots and left NULL_HANDLE where the kind had no image.
    pt->e_type = WGL_COLOR_SET_STANDARD;
    for (uint32_t i = 0; i < 3; ++i) pt->ah_img[i] = c->ah_icon[i];
    return WGLR_OK;
}

// Says what the icon adds over its background in this state. Bk3::cover passes this value on when
// the background itself contributes nothing.
uint8_t foreground(const IconCnt *c, uint16_t s) {
    if (c->b_list) {
        for (uint32_t i = 0; i < c->ui4_list_num; ++i)
            if (entry_image(c->pt_list[i], s) != NULL_HANDLE) return WGL_PAINT_KIND_OPAQUE_PART;
        return WGL_PAINT_KIND_NOTHING;
    }
    return c->ah_icon[pick3(s, WGL_PAINT_STATE_FOCUSED)] != NULL_HANDLE ? WGL_PAINT_KIND_OPAQUE_PART
                                                                        : WGL_PAINT_KIND_NOTHING;
}

// The list is placed in 64 bits: gaps are any signed 32-bit values, so the
// running offset can pass the int range either way and come back.
int32_t paint_list(IconCnt *c, HANDLE_T gc, const GL_RECT_T &area, const GL_RECT_T *pt_upd, uint16_t s) {
    if (c->ui4_list_cap == 0 || c->ui4_list_num == 0 || c->pt_list == nullptr) return WGLR_OK;
    const int64_t AW = static_cast<int64_t>(area.i4_right) - area.i4_left,
                  AH = static_cast<int64_t>(area.i4_bottom) - area.i4_top;
    // First pass: sums widths and gaps before anything is drawn, as alignment needs the total.
    // Images 20 and 30 wide with a gap of 5 give 55.
    int64_t T = 0;
    for (uint32_t i = 0; i < c->ui4_list_num; ++i) {
        const HANDLE_T hi = entry_image(c->pt_list[i], s);
        // An entry with no image for this state ends the list painting before any entry is drawn,
        // so the second loop can rely on a handle for each entry.
        if (hi == NULL_HANDLE) return WGLR_OK;
        uint32_t w = 0, h = 0;
        if (int32_t r = x_wgl_img_tpl_get_size(hi, &w, &h); r != WGLR_OK) return r;
        T += c->pt_list[i].i4_gap + static_cast<int64_t>(w);
    }
    // A row at least as wide as the area starts at its left edge and is cut on the right;
    // otherwise align_h64 places it within the width left over, 45 for a row of 55 in an area of
    // 100.
    int64_t x = T >= AW ? 0 : align_h64(c->ui1_align, AW, T);
    for (uint32_t i = 0; i < c->ui4_list_num && x < AW; ++i) {
        const HANDLE_T hi = entry_image(c->pt_list[i], s);
        uint32_t uw = 0, uh = 0;
        if (int32_t r = x_wgl_img_tpl_get_size(hi, &uw, &uh); r != WGLR_OK) return r;
        const int64_t w = uw, h = uh;
        // Each entry is aligned vertically by itself, so images of different heights do not share
        // a top edge unless the alignment gives them one. One taller than the area starts at the
        // top and is cut below.
        const int64_t y = h >= AH ? 0 : align_v64(c->ui1_align, AH, h);
        const int64_t left = area.i4_left + x;
        // Advanced before the skip below, so that an entry which is not drawn still takes its
        // place. The gap belongs to the following entry: width 20 and a next gap of 5 move x from
        // 0 to 25.
        x += w + (i + 1 < c->ui4_list_num ? c->pt_list[i + 1].i4_gap : 0);
        if (left + w <= area.i4_left) continue;  // wholly before the area
        // The right and bottom edges are cut to the area here, while the left edge may still lie
        // before it. sat_rect brings the 64-bit values back to a rectangle.
        const GL_RECT_T rc = sat_rect(left, area.i4_top + y, std::min<int64_t>(left + w, area.i4_right),
                                      area.i4_top + y + std::min(h, AH));
        // A negative gap may put an entry before the area: it is drawn at
        // its place through the context's clip cut to the area, so that what
        // shows is its own part that lies there (a single image paints from
        // its corner whatever the target).
        GL_RECT_T cut{};
        (void)x_wgl_rect_intersect(&cut, &rc, &area);  // both set
        if (pt_upd != nullptr) (void)x_wgl_rect_intersect(&cut, &cut, pt_upd);
        if (rect_empty(cut)) {
            // nothing of it shows
        } else if (rc.i4_left < area.i4_left) {
            tvmw::wgl::bdr::paint_tpl_cut(hi, rc, cut, gc, c->t_cvsst);
        } else if (int32_t r = wgl_img_tpl_paint(hi, &rc, pt_upd, gc, &c->t_cvsst, 1); r != WGLR_OK) {
            return r;
        }
    }
    return WGLR_OK;
}

// Answers the icon's own minimum-size command. The content counts just its inset and image, so a
// widget with a border instance gets WGLR_NO_CALLBACK; a border procedure without an instance is
// an inconsistent record and gives WGLR_INTERNAL.
int32_t own_cmd(HANDLE_T h, WGL_INST_HEAD_T *head, uint32_t ui4_cmd, void *pv1, void *pv2) {
    (void)h;
    (void)pv2;
    if (ui4_cmd != WGL_CMD_ICON_GET_MIN_SIZE) return WGLR_INV_CMD;
    if (head->t_cnt_intf.pf_cmd_proc == nullptr || head->pv_cnt_inst == nullptr) return WGLR_INTERNAL;
    if (head->pv_bdr_inst != nullptr) return WGLR_NO_CALLBACK;
    if (head->t_bdr_intf.pf_cmd_proc != nullptr) return WGLR_INTERNAL;
    return cnt_cmd(head, WGL_CNT_ICON_GET_MIN_SIZE, pv1, nullptr);
}

// What the shared procedures need to know of this type. The record is the plain head with no
// fields added. Under the content route a text-direction command reaches the content, which has no
// case for it and answers WGLR_INV_CMD; painting does not ask the canvas for a direction.
constexpr TypeDef kIcon = TypeDef()
                              .type(WGL_WIDGET_TYPE_ICON)
                              .rec_size(sizeof(WGL_INST_HEAD_T))
                              .cnt_set_rect(WGL_CNT_ICON_SET_RECT)
                              .cnt_cvsst(WGL_CNT_ICON_UPDATE_CVSST)
                              .cnt_min_size(WGL_CNT_ICON_GET_MIN_SIZE2)
                              .dir_route(DirRoute::kContent)
                              .ask_dir(false)
                              .child_nfy_keys(false)
                              .own_cmd(own_cmd);

}  // namespace

extern "C" {

TVMW_API int32_t wgl_icon_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    return inst_create(kIcon, ppv_inst, pt_info);
}

TVMW_API int32_t wgl_icon_inst_destroy(void *pv_inst) { return inst_destroy(pv_inst); }

TVMW_API int32_t wgl_icon_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    return default_proc(kIcon, h_widget, ui4_msg, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_icon_cnt_inst_create(void **ppv_inst, void *pv_create) {
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ppv_inst == nullptr || ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    auto *c = static_cast<IconCnt *>(x_mem_calloc(1, sizeof(IconCnt)));
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    const auto style = static_cast<uint32_t>(ci->ui4_style);
    c->t_bk.init(style, kClr, kImg);
    c->t_cnt_rect = ci->t_cnt_rect;
    c->ui1_align = WGL_ALIGN_LEFT_TOP;
    c->b_list = (style & WGL_STL_ICON_LIST) != 0;
    // The status handed in is a local of the kit's inst_create, so the content must keep a copy of
    // its own.
    wgl_cvsst_copy(&c->t_cvsst, ci->pt_cvsst);
    *ppv_inst = c;
    return WGLR_OK;
}

TVMW_API int32_t wgl_icon_cnt_inst_destroy(void *pv_inst) {
    auto *c = static_cast<IconCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    // The list storage belongs to the content and goes with it. The image handles in it and in
    // ah_icon are not released here.
    x_mem_free(c->pt_list);
    x_mem_free(c);
    return WGLR_OK;
}

TVMW_API int32_t wgl_icon_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    auto *c = static_cast<IconCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    // The target is the low byte of the first parameter, and just the two image commands use it;
    // other commands read the same parameter in their own way.
    const uint32_t target = word(pv_param1) & 0xFFu;
    switch (ui4_cmd) {
    case WGL_CMD_COMMON_SET_COLOR:
    case WGL_CMD_COMMON_GET_COLOR: return c->t_bk.color_cmd(c->t_cvsst, ui4_cmd, pv_param1, pv_param2);
    case WGL_CMD_COMMON_SET_IMAGE: return set_image(c, target, pv_param2);
    case WGL_CMD_COMMON_GET_IMAGE: return get_image(c, target, pv_param2);
    case WGL_CMD_COMMON_GET_BK_COVER: {
        const auto s = static_cast<uint16_t>(word(pv_param1));
        return c->t_bk.cover(c->t_cvsst, s, foreground(c, s), static_cast<uint8_t *>(pv_param2));
    }
    case WGL_CNT_ICON_SET_ALIGN:
        if (!wgl_is_legal_alignment(word(pv_param1) & 0xFFu)) return WGLR_INV_ARG;
        // Stores the same low byte that was checked, so higher bits in the parameter have no
        // effect.
        c->ui1_align = static_cast<uint8_t>(word(pv_param1));
        return WGLR_OK;
    case WGL_CNT_ICON_GET_ALIGN:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(pv_param1) = c->ui1_align;
        return WGLR_OK;
    case WGL_CNT_ICON_SET_INSET:
        // The inset is judged against the content rectangle in force now, so a new rectangle has
        // to be set before an inset that fits only that one.
        if (pv_param1 == nullptr || !wgl_is_legal_inset(&c->t_cnt_rect, static_cast<const WGL_INSET_T *>(pv_param1)))
            return WGLR_INV_ARG;
        c->t_inset = *static_cast<const WGL_INSET_T *>(pv_param1);
        return WGLR_OK;
    case WGL_CNT_ICON_GET_INSET:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_INSET_T *>(pv_param1) = c->t_inset;
        return WGLR_OK;
    case WGL_CNT_ICON_SET_LIST_CAP: return set_cap(c, word(pv_param1));
    case WGL_CNT_ICON_GET_LIST_CAP:
        if (!c->b_list) return WGLR_ICON_NOT_LIST;
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint32_t *>(pv_param1) = c->ui4_list_cap;
        return WGLR_OK;
    case WGL_CNT_ICON_SET_RECT:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        c->t_cnt_rect = *static_cast<const GL_RECT_T *>(pv_param1);
        return WGLR_OK;
    case WGL_CNT_ICON_GET_RECT:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<GL_RECT_T *>(pv_param1) = c->t_cnt_rect;
        return WGLR_OK;
    case WGL_CNT_ICON_GET_MIN_SIZE:
    // Two codes share one answer: own_cmd sends the first for the icon's own command, route_cmd
    // the second for the common one.
    case WGL_CNT_ICON_GET_MIN_SIZE2: return min_size(c, static_cast<WGL_SIZE_T *>(pv_param1));
    case WGL_CNT_ICON_UPDATE_CVSST:
        return wgl_update_cvvst(static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv_param1), &c->t_cvsst);
    default: return WGLR_INV_CMD;
    }
}

TVMW_API int32_t wgl_icon_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                    uint16_t ui2_state) {
    auto *c = static_cast<IconCnt *>(pv_inst);
    if (c == nullptr || h_graphics == NULL_HANDLE) return WGLR_INV_ARG;
    // An update count of zero means no restriction, and the rectangle is then ignored.
    const GL_RECT_T *upd = ui4_update != 0 ? pt_update : nullptr;
    // The background fills the whole content rectangle; the inset applies to the icon or the list
    // alone.
    if (int32_t r = c->t_bk.paint(h_graphics, c->t_cvsst, c->t_cnt_rect, upd, ui2_state); r != WGLR_OK) return r;
    const GL_RECT_T area = less_inset(c->t_cnt_rect, c->t_inset);
    if (c->b_list) return paint_list(c, h_graphics, area, upd, ui2_state);
    const HANDLE_T hi = c->ah_icon[pick3(ui2_state, WGL_PAINT_STATE_FOCUSED)];
    if (hi == NULL_HANDLE) return WGLR_OK;
    uint32_t uw = 0, uh = 0;
    if (int32_t r = x_wgl_img_tpl_get_size(hi, &uw, &uh); r != WGLR_OK) return r;
    const int32_t AW = area.i4_right - area.i4_left, AH = area.i4_bottom - area.i4_top;
    const int32_t w = static_cast<int32_t>(uw), h = static_cast<int32_t>(uh);
    // An image as large as the area or larger is pinned to the left or top edge and its rectangle
    // cut to the area: width 120 in an area of 100 gives x 0 and a rectangle 100 wide.
    const int32_t x = w >= AW ? 0 : align_h(c->ui1_align, AW, w), y = h >= AH ? 0 : align_v(c->ui1_align, AH, h);
    const int32_t l = area.i4_left + x, t = area.i4_top + y;
    const GL_RECT_T rc{l, t, l + (w < AW ? w : AW), t + (h < AH ? h : AH)};
    return wgl_img_tpl_paint(hi, &rc, upd, h_graphics, &c->t_cvsst, 1);
}

TVMW_API int32_t wgl_icon_cli_init(void) { return WGLR_OK; }
TVMW_API void wgl_icon_cli_dbg_level_set(uint16_t ui2_level) { (void)ui2_level; }

TVMW_API int32_t x_wgl_icon_init(uint32_t ui4_flags) {
    constexpr WGL_WIDGET_INTF_T wi = WidgetIntf()
                                         .inst_create(wgl_icon_inst_create)
                                         .inst_destroy(wgl_icon_inst_destroy)
                                         .default_proc(wgl_icon_default_proc)
                                         .flags(WGL_INTF_FLAG_FOCUSABLE);
    constexpr WGL_CONTENT_INTF_T ci = ContentIntf()
                                          .inst_create(wgl_icon_cnt_inst_create)
                                          .inst_destroy(wgl_icon_cnt_inst_destroy)
                                          .cmd_proc(wgl_icon_cnt_command_proc)
                                          .paint(wgl_icon_cnt_paint);
    // ui4_flags selects which of the two interfaces register_type registers; an error from either
    // ends the start-up here.
    if (int32_t r = register_type(ui4_flags, WGL_WIDGET_TYPE_ICON, wi, WGL_CONTENT_TYPE_ICON, ci); r != WGLR_OK)
        return r;
    return wgl_icon_cli_init();
}

}  // extern "C"
