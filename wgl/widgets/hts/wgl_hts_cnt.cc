// The formatted-text view's default content: geometry, background colours
// and images, scroll indicators, the row viewport, and the rectangle to
// repaint when one section of the document changed. Rectangles are kept in
// absolute canvas coordinates and returned in the widget's.
#include <algorithm>
#include <cstring>

#include "x_wgl_hts.h"
#include "wgl/widgets/kit/wgl_kit.h"
#include "x_mem.h"
#include "x_wgl_img.h"

using namespace tvmw::wgl::w;

namespace {

using Cnt = WGL_HTS_CNT_T;
using Row = WGL_HTMGR_ROW_T;
using Sec = WGL_HTMGR_SEC_T;

constexpr uint8_t kClrBk[3] = {63, 64, 65};
constexpr uint8_t kClrTextBk[3] = {66, 67, 68};

// Only the background id is told apart, so another value would fill the text-area colours. The
// setters check the id before they call this.
int32_t fetch_defaults(Cnt *c, uint8_t target) {
    if (target == WGL_CLR_HTS_BK) return fetch_colors(c->t_cvsst, kClrBk, 3, c->at_clr_bk);
    return fetch_colors(c->t_cvsst, kClrTextBk, 3, c->at_clr_text_bk);
}

// A set of kind 0 gives {enabled, disabled, enabled}, kinds 1 and 2 their
// first three entries.
template <typename T>
void take3(uint32_t kind, const T *in, T *out) {
    out[0] = in[0];
    out[1] = in[1];
    // A kind 0 set has no focused entry of its own, so in[2] is not read and the focused slot
    // repeats the enabled one. With kind 0, {A, B, C} is stored as {A, B, A}.
    out[2] = kind == 0 ? in[0] : in[2];
}

// A null info puts the colours of the stored style sheet back. The target and the kind are checked
// before the first write, so a refused call leaves the old colours in place.
int32_t set_color(Cnt *c, uint8_t target, const WGL_COLOR_INFO_T *info) {
    if (target != WGL_CLR_HTS_BK && target != WGL_CLR_HTS_TEXT_AREA) return WGLR_INV_ARG;
    if (info == nullptr) return fetch_defaults(c, target);
    if (info->ui4_kind > WGL_COLOR_SET_EXTEND) return WGLR_INV_ARG;
    take3(info->ui4_kind, info->at_color, target == WGL_CLR_HTS_BK ? c->at_clr_bk : c->at_clr_text_bk);
    return 0;
}

int32_t get_color(const Cnt *c, uint8_t target, WGL_COLOR_INFO_T *info) {
    if (target != WGL_CLR_HTS_BK && target != WGL_CLR_HTS_TEXT_AREA) return WGLR_INV_ARG;
    if (info == nullptr) return WGLR_INV_ARG;
    // Cleared first, so that entries past the three kept ones read as zero instead of the caller's
    // old bytes.
    std::memset(info, 0, sizeof *info);
    info->ui4_kind = WGL_COLOR_SET_STANDARD;
    std::copy_n(target == WGL_CLR_HTS_BK ? c->at_clr_bk : c->at_clr_text_bk, 3, info->at_color);
    return 0;
}

// Unlike set_color, a null info has no defaults to go back to: it clears the three handles, and
// the paint then finds no image for that target.
int32_t set_image(Cnt *c, uint8_t target, const WGL_IMG_INFO_T *info) {
    if (target != WGL_CLR_HTS_BK && target != WGL_IMG_HTS_TEXT_AREA) return WGLR_INV_ARG;
    HANDLE_T *out = target == WGL_CLR_HTS_BK ? c->ah_img_bk : c->ah_img_text_bk;
    if (info == nullptr) {
        std::fill_n(out, 3, HANDLE_T{0});
        return 0;
    }
    if (info->e_type > 2) return WGLR_INV_ARG;
    take3(info->e_type, info->ah_img, out);
    return 0;
}

int32_t get_image(const Cnt *c, uint8_t target, WGL_IMG_INFO_T *info) {
    if (target != WGL_CLR_HTS_BK && target != WGL_IMG_HTS_TEXT_AREA) return WGLR_INV_ARG;
    if (info == nullptr) return WGLR_INV_ARG;
    std::memset(info, 0, sizeof *info);
    // Type 1 is reported whatever type was set, because the stored triple is already expanded.
    // Handing the result back to set_image copies the three entries unchanged.
    info->e_type = 1;
    std::copy_n(target == WGL_CLR_HTS_BK ? c->ah_img_bk : c->ah_img_text_bk, 3, info->ah_img);
    return 0;
}

// Every non-zero handle must yield a size before anything is stored, so one bad image leaves the
// previous set whole. Zero means no image for that position. The sizes are dropped here, and the
// paint asks for them again.
int32_t set_scrl_img(Cnt *c, const WGL_HTS_SCRL_IMG_T *img) {
    if (img == nullptr) return WGLR_INV_ARG;
    for (HANDLE_T h : {img->h_img_up_more, img->h_img_up_top, img->h_img_down_more, img->h_img_down_end}) {
        if (h == 0) continue;
        uint32_t w = 0, hgt = 0;
        const int32_t i4 = x_wgl_img_tpl_get_size(h, &w, &hgt);
        if (i4 != 0) return i4;
    }
    c->t_scrl_img = *img;
    return 0;
}

// Derives the nested rectangles: the widget less the border inset gives the inner one, and that
// less the content inset gives the text one. The commands that set the rectangle or an inset only
// store it, so this must run after them before painting or asking for a section's rectangle.
int32_t layout(Cnt *c, WGL_HTS_CNT_LAYOUT_T *out) {
    if (out == nullptr) return WGLR_INV_ARG;
    const GL_RECT_T old = c->t_text_rect;
    c->t_inner_rect = less_inset(c->t_rect, c->t_bdr_inset);
    c->t_text_rect = less_inset(c->t_inner_rect, c->t_cnt_inset);
    const GL_RECT_T &t = c->t_text_rect;
    // Only the size is compared. A widget moved by 10 pixels gets new rectangles here but is
    // reported as unchanged, and the viewport is left alone because just as many rows fit.
    const bool changed =
        t.i4_right - t.i4_left != old.i4_right - old.i4_left || t.i4_bottom - t.i4_top != old.i4_bottom - old.i4_top;
    out->ui1_changed = changed ? 1 : 0;
    out->i4_width = rect_empty(t) ? 0 : t.i4_right - t.i4_left;
    out->i4_height = rect_empty(t) ? 0 : t.i4_bottom - t.i4_top;
    if (!changed) return 0;
    uint8_t vp_changed = 0;
    const int32_t i4 = wgl_hts_vp_set_vp_size(&c->t_vp, static_cast<uint16_t>(out->i4_height), &vp_changed);
    if (vp_changed != 0) c->b_dirty = 1;
    return i4;
}

// A viewport call with its changed byte; a change dirties the content.
int32_t vp_changing(Cnt *c, int32_t i4, uint8_t changed) {
    // Tested without regard to the status, so a viewport that moved and then failed still leads to
    // a full repaint.
    if (changed != 0) c->b_dirty = 1;
    return i4;
}

// The parameters mean different things by command. For the line scrolls and the first row, pv1
// holds the number itself and pv2 receives the changed byte. The page commands take no number, so
// pv1 receives the byte and pv2 must be null; n is then meaningless and not passed on.
int32_t vp_move(Cnt *c, uint32_t cmd, void *pv1, void *pv2) {
    const uint16_t n = static_cast<uint16_t>(word(pv1));
    auto *out = static_cast<uint8_t *>(cmd == WGL_CNT_HTS_PAGE_UP || cmd == WGL_CNT_HTS_PAGE_DOWN ? pv1 : pv2);
    if (out == nullptr) return WGLR_INV_ARG;
    if ((cmd == WGL_CNT_HTS_PAGE_UP || cmd == WGL_CNT_HTS_PAGE_DOWN) && pv2 != nullptr) return WGLR_INV_ARG;
    uint8_t changed = 0;
    int32_t i4 = 0;
    switch (cmd) {
    case WGL_CNT_HTS_SCRL_UP: i4 = wgl_hts_vp_scrl_up(&c->t_vp, n, &changed); break;
    case WGL_CNT_HTS_SCRL_DOWN: i4 = wgl_hts_vp_scrl_down(&c->t_vp, n, &changed); break;
    case WGL_CNT_HTS_PAGE_UP: i4 = wgl_hts_vp_page_up(&c->t_vp, &changed); break;
    case WGL_CNT_HTS_PAGE_DOWN: i4 = wgl_hts_vp_page_down(&c->t_vp, &changed); break;
    // The dispatcher sends only one other command here, the one that sets the first row.
    default: i4 = wgl_hts_vp_set_first(&c->t_vp, n, &changed); break;
    }
    *out = changed;
    // The caller's byte has been written by now even if the call failed.
    return vp_changing(c, i4, changed);
}

// A union of rectangles, empty at first.
struct Union {
    GL_RECT_T r{};
    // Needed because a zero rectangle is not a neutral start: joining {10, 10, 20, 20} to it would
    // stretch the result to {0, 0, 20, 20}.
    bool any = false;
    void add(int64_t l, int64_t t, int64_t rt, int64_t b) {
        if (rt <= l || b <= t) return;
        // The sums come in as 64 bits, so a row far off the canvas is pinned to the 32-bit limit
        // instead of wrapping round to the other side.
        auto cl = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        const GL_RECT_T x{cl(l), cl(t), cl(rt), cl(b)};
        if (!any) {
            r = x;
            any = true;
            return;
        }
        r.i4_left = std::min(r.i4_left, x.i4_left);
        r.i4_top = std::min(r.i4_top, x.i4_top);
        r.i4_right = std::max(r.i4_right, x.i4_right);
        r.i4_bottom = std::max(r.i4_bottom, x.i4_bottom);
    }
};

// The width a section takes in a row that starts at x.
int64_t sec_width(const Cnt *c, const Row *row, const Sec *s, int64_t x) {
    switch (s->e_type) {
    case WGL_HTMGR_SEC_TYPE_TEXT:
        // Tested before the last section, so a row made of a single section uses its first width.
        // That width belongs to the row, since the section may have begun on a row above.
        if (s == row->pt_first_sec) return row->ui2_first_width;
        // The last text section reaches to the right edge of the text area. With the edge at 500
        // and x at 420 it takes 80, whatever its own width. draw_row in the paint uses the same
        // rule, and the two must agree or the repaint rectangle would miss drawn pixels.
        if (s == row->pt_last_sec) return c->t_text_rect.i4_right - x;
        return s->u.t_text.ui2_width;
    case WGL_HTMGR_SEC_TYPE_TAB: return s->u.t_tab.ui2_tab_width;
    case WGL_HTMGR_SEC_TYPE_IMAGE: return s->u.t_img.ui2_width;
    default: return 0;
    }
}

// Finds the area to repaint for section k, in widget coordinates. It covers the visible rows
// flagged for repaint plus the pieces of k on the other rows. An empty rectangle with status 0
// means that nothing of it shows.
int32_t sec_rect(Cnt *c, uint16_t k, GL_RECT_T *out) {
    if (out == nullptr) return WGLR_INV_ARG;
    *out = GL_RECT_T{};
    const GL_RECT_T &t = c->t_text_rect;
    if (rect_empty(c->t_rect) || rect_empty(c->t_inner_rect) || rect_empty(t)) return 0;
    uint16_t first = 0, last = 0, height = 0;
    uint8_t changed = 0;
    int32_t i4 = wgl_hts_vp_get_state(&c->t_vp, &first, &last, &height, &changed);
    if (changed != 0) c->b_dirty = 1;
    if (i4 != 0) return i4;
    // Once the visible run itself has changed, single sections no longer tell what is stale, so
    // the whole widget is returned. The flag is not cleared here; a full paint does that.
    if (c->b_dirty != 0) {
        *out = GL_RECT_T{0, 0, c->t_rect.i4_right - c->t_rect.i4_left, c->t_rect.i4_bottom - c->t_rect.i4_top};
        return 0;
    }
    WGL_HTMGR_T *doc = c->pt_doc;
    if (doc->ui2_row_num == 0) return 0;
    uint32_t p = last;
    // With the partial-row style, one more row shows in the space left over. Rows filling 96 of
    // 100 pixels leave 4 for the top of the next one. The paint extends its run by the same test.
    if ((c->ui4_style & WGL_STL_HTS_PARTIAL_ROW) != 0 && height < t.i4_bottom - t.i4_top && p + 1u < doc->ui2_row_num)
        ++p;
    Row *row = nullptr;
    Row *row_p = nullptr;
    if ((i4 = wgl_htmgr_get_row_info(doc, first, &row)) != 0) return i4;
    if ((i4 = wgl_htmgr_get_row_info(doc, static_cast<uint16_t>(p), &row_p)) != 0) return i4;
    uint16_t lo = 0, hi = 0;
    if ((i4 = wgl_htmgr_get_sec_id(doc, row->pt_first_sec, &lo)) != 0) return i4;
    if ((i4 = wgl_htmgr_get_sec_id(doc, row_p->pt_last_sec, &hi)) != 0) return i4;
    // The lookups give the indices at both ends of the visible run, and a section outside them has
    // nothing on screen.
    if (k < lo || k > hi) return 0;

    Union u;
    int64_t top = t.i4_top;
    const Sec *cur = nullptr;  // the section last reached, and its index
    uint32_t cur_idx = lo;
    for (uint32_t r = first; row != nullptr; row = row->pt_next, ++r) {
        const int64_t lh = wgl_hts_cnt_tool_get_line_height(row);
        if (row->ui1_repaint1 != 0) {
            // A flagged row counts over the full text width, since what moved within it is not
            // known section by section.
            u.add(t.i4_left, top, t.i4_right, top + lh);
            uint16_t idx = 0;
            if ((i4 = wgl_htmgr_get_sec_id(doc, row->pt_last_sec, &idx)) != 0) return i4;
            cur = row->pt_last_sec;
            cur_idx = idx;
        } else if (cur == nullptr || cur_idx < k || (cur_idx == k && row->pt_first_sec == cur)) {
            // Walked while K may still lie on this row: before it, or K
            // itself running on from the row above.
            const Sec *s = row->pt_first_sec;
            // Indices are counted along the chain instead of looked up for each section. The first
            // visible row starts at lo. A later one starts either with the section the previous
            // row ended in, when that wraps, or with the one after it; anything else means that
            // rows and sections disagree.
            uint32_t idx = lo;
            if (cur != nullptr) {
                if (s == cur) {
                    idx = cur_idx;
                } else if (s == cur->pt_next) {
                    idx = cur_idx + 1;
                } else {
                    return WGLR_INTERNAL;
                }
            }
            int64_t x = int64_t{t.i4_left} + row->i4_x;
            for (;;) {
                const int64_t w = sec_width(c, row, s, x);
                // The rectangle takes the full row height, not the section's own, because
                // anchoring may place the content anywhere in it.
                if (idx == k && w > 0) u.add(x, top, x + w, top + lh);
                cur = s;
                cur_idx = idx;
                // Stopping at k leaves cur on it, which lets the next row tell whether k runs on.
                // If that row starts with another section, it is not walked.
                if (idx == k || s == row->pt_last_sec) break;
                x += w;
                s = s->pt_next;
                ++idx;
                if (s == nullptr) return WGLR_INTERNAL;
            }
        }
        if (r == p) {
            // When the last row of the run is flagged, the space below it is added as well, as far
            // as the text area goes. If the row already reaches the bottom, the strip is empty and
            // add ignores it.
            if (row->ui1_repaint1 != 0) u.add(t.i4_left, top + lh, t.i4_right, t.i4_bottom);
            break;
        }
        top += lh;
    }
    if (!u.any) return 0;
    // Cut to the text area first, then shifted by the widget's origin. A left edge of 110 in a
    // widget at 100 is returned as 10.
    GL_RECT_T x{std::max(u.r.i4_left, t.i4_left), std::max(u.r.i4_top, t.i4_top), std::min(u.r.i4_right, t.i4_right),
                std::min(u.r.i4_bottom, t.i4_bottom)};
    if (rect_empty(x)) return 0;
    *out = GL_RECT_T{x.i4_left - c->t_rect.i4_left, x.i4_top - c->t_rect.i4_top, x.i4_right - c->t_rect.i4_left,
                     x.i4_bottom - c->t_rect.i4_top};
    return 0;
}

template <typename T>
int32_t take(T *dst, const void *pv) {
    if (pv == nullptr) return WGLR_INV_ARG;
    *dst = *static_cast<const T *>(pv);
    return 0;
}

// Even a read can report that the viewport changed, so it goes through the same dirty marking as a
// move.
int32_t vp_read(Cnt *c, uint32_t cmd, uint16_t *out) {
    if (out == nullptr) return WGLR_INV_ARG;
    uint8_t changed = 0;
    int32_t i4 = 0;
    if (cmd == WGL_CNT_HTS_GET_PAGE_NUM) {
        i4 = wgl_hts_vp_get_page_num(&c->t_vp, out, &changed);
    } else if (cmd == WGL_CNT_HTS_GET_FIRST_ROW) {
        i4 = wgl_hts_vp_get_first(&c->t_vp, out, &changed);
    } else {
        i4 = wgl_hts_vp_get_last(&c->t_vp, out, &changed);
    }
    return vp_changing(c, i4, changed);
}

}  // namespace

extern "C" {

int32_t wgl_hts_cnt_def_inst_create(void **ppv_inst, void *pv_create) {
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ppv_inst == nullptr || ci == nullptr || ci->pt_cvsst == nullptr || ci->ui4_style == 0) return WGLR_INV_ARG;
    // The creation style field carries the address of an init structure, not style bits. The real
    // style is read from that structure.
    const auto *init = reinterpret_cast<const WGL_HTS_CNT_INIT_T *>(ci->ui4_style);
    if (init->pt_doc == nullptr) return WGLR_INV_ARG;
    // Zeroed memory is part of the set-up: rectangles, images and indicators start empty, so a
    // paint draws nothing until a rectangle has been set and laid out.
    auto *c = static_cast<Cnt *>(x_mem_calloc(1, sizeof(Cnt)));
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    c->ui4_style = init->ui4_style;
    // The pointer is kept, not a copy, so the document must outlive the instance.
    c->pt_doc = init->pt_doc;
    const int32_t h = ci->t_cnt_rect.i4_bottom - ci->t_cnt_rect.i4_top;
    // Two style bits are handed over as a number from 0 to 3; a style of 0x4000 gives 2. The
    // height is held within 16 bits, so -5 becomes 0 and 70000 becomes 65535. The layout later
    // replaces it with the text area's height.
    wgl_hts_vp_init(&c->t_vp, static_cast<uint16_t>((init->ui4_style >> 13) & 3u),
                    static_cast<uint16_t>(std::clamp(h, 0, 0xFFFF)), init->pt_doc);
    // Until the first full paint, a request for a section's rectangle on a laid-out widget gets
    // the whole widget.
    c->b_dirty = 1;
    // Must come before the default colours, which are fetched from this copy.
    wgl_cvsst_copy(&c->t_cvsst, ci->pt_cvsst);
    c->t_bdr_inset = init->t_bdr_inset;
    int32_t i4 = fetch_defaults(c, WGL_CLR_HTS_BK);
    if (i4 == 0) i4 = fetch_defaults(c, WGL_CLR_HTS_TEXT_AREA);
    if (i4 != 0) {
        x_mem_free(c);
        return i4;
    }
    *ppv_inst = c;
    return 0;
}

int32_t wgl_hts_cnt_def_inst_destroy(void *pv_inst) {
    auto *c = static_cast<Cnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    // The viewport is torn down while its fields are still intact, before the memory is wiped.
    wgl_hts_vp_destroy(&c->t_vp);
    std::memset(c, 0, sizeof *c);
    x_mem_free(c);
    return 0;
}

int32_t wgl_hts_cnt_def_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    auto *c = static_cast<Cnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    // Only the colour and image commands use this low byte: 0x0142 gives 0x42. For commands that
    // pass a pointer here it has no meaning.
    const uint8_t target = static_cast<uint8_t>(word(pv_param1) & 0xFFu);
    // The commands whose second parameter carries something.
    const bool p2_used = ui4_cmd == WGL_CNT_HTS_GET_SEC_RECT || ui4_cmd == WGL_CNT_HTS_SCRL_UP ||
                         ui4_cmd == WGL_CNT_HTS_SCRL_DOWN || ui4_cmd == WGL_CNT_HTS_SET_FIRST_ROW ||
                         (ui4_cmd >= WGL_CNT_HTS_SET_COLOR && ui4_cmd <= WGL_CNT_HTS_GET_IMAGE);
    const bool known = (ui4_cmd >= WGL_CNT_HTS_SET_RECT && ui4_cmd <= WGL_CNT_HTS_SYNC2) ||
                       (ui4_cmd >= WGL_CNT_HTS_SET_CNT_INSET && ui4_cmd <= WGL_CNT_HTS_GET_SCRL_IMG);
    // Checked before the parameters, so an unknown command is reported as such even when its
    // second parameter is also unexpected.
    if (!known) return WGLR_INV_CMD;
    // A command that does not use its second parameter insists on null. A new command that needs
    // it must be added to p2_used, or it fails here.
    if (!p2_used && pv_param2 != nullptr) return WGLR_INV_ARG;
    switch (ui4_cmd) {
    case WGL_CNT_HTS_SET_RECT: return take(&c->t_rect, pv_param1);
    case WGL_CNT_HTS_GET_RECT: return put_out(pv_param1, c->t_rect);
    case WGL_CNT_HTS_SET_BDR_INSET: return take(&c->t_bdr_inset, pv_param1);
    case WGL_CNT_HTS_LAYOUT: return layout(c, static_cast<WGL_HTS_CNT_LAYOUT_T *>(pv_param1));
    case WGL_CNT_HTS_GET_SEC_RECT:
        return sec_rect(c, static_cast<uint16_t>(word(pv_param1)), static_cast<GL_RECT_T *>(pv_param2));
    case WGL_CNT_HTS_SCRL_UP:
    case WGL_CNT_HTS_SCRL_DOWN:
    case WGL_CNT_HTS_PAGE_UP:
    case WGL_CNT_HTS_PAGE_DOWN:
    case WGL_CNT_HTS_SET_FIRST_ROW: return vp_move(c, ui4_cmd, pv_param1, pv_param2);
    case WGL_CNT_HTS_GET_PAGE_NUM:
    case WGL_CNT_HTS_GET_FIRST_ROW:
    case WGL_CNT_HTS_GET_LAST_ROW: return vp_read(c, ui4_cmd, static_cast<uint16_t *>(pv_param1));
    case WGL_CNT_HTS_SET_COLOR: return set_color(c, target, static_cast<const WGL_COLOR_INFO_T *>(pv_param2));
    case WGL_CNT_HTS_GET_COLOR: return get_color(c, target, static_cast<WGL_COLOR_INFO_T *>(pv_param2));
    case WGL_CNT_HTS_SET_IMAGE: return set_image(c, target, static_cast<const WGL_IMG_INFO_T *>(pv_param2));
    case WGL_CNT_HTS_GET_IMAGE: return get_image(c, target, static_cast<WGL_IMG_INFO_T *>(pv_param2));
    case WGL_CNT_HTS_SYNC:
    // Both sync commands do the same: the viewport catches up with the document, and a changed run
    // dirties the content.
    case WGL_CNT_HTS_SYNC2: {
        uint8_t changed = 0;
        const int32_t i4 = wgl_hts_vp_sync(&c->t_vp, &changed);
        return vp_changing(c, i4, changed);
    }
    case WGL_CNT_HTS_SET_CNT_INSET: return take(&c->t_cnt_inset, pv_param1);
    case WGL_CNT_HTS_GET_CNT_INSET: return put_out(pv_param1, c->t_cnt_inset);
    case WGL_CNT_HTS_SET_SCRL_IMG: return set_scrl_img(c, static_cast<const WGL_HTS_SCRL_IMG_T *>(pv_param1));
    case WGL_CNT_HTS_GET_SCRL_IMG: return put_out(pv_param1, c->t_scrl_img);
    default: return WGLR_INV_CMD;
    }
}

}  // extern "C"
