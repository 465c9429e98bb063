// The caption widget's default content (content type 3585): the record of
// one caption window's geometry, scroll state, window colour and override,
// its pool slot and its update rectangles, and the content commands the
// widget drives it with. The document, the font list and the canvas status
// are the widget's. Calls come from "cccore_thread" or under the widget's
// instance lock; the content takes no lock of its own.
#include <cstring>

#include "wgl/widgets/cc/wgl_cc.h"
#include "x_mem.h"

namespace {

// A command word carries this type in bits 10 to 27 and the command number in the low 10 bits.
// 3585 is 0xE01, so the base is 0x380400, and 0x380407 is command 7, set_rect.
constexpr uint32_t kOwner = 3585;
constexpr uint32_t kCapability = 1;  // smooth scrolling; no typed-text rectangles

// Null until x_wgl_cc_cnt_def_init has run. Creation tests for that and takes heap memory instead,
// so an instance can be made without the partition.
HANDLE_T g_h_part = NULL_HANDLE;

static_assert(sizeof(WGL_CC_CNT_DEF_T) <= WGL_CC_CNT_BLOCK_BYTES, "a record fits a block of \"cccntdef\"");

using Cnt = WGL_CC_CNT_DEF_T;
using Handler = int32_t (*)(Cnt &c, void *p1, void *p2);

// Some commands pass a number in the pointer parameter itself. This recovers its low 32 bits
// without dereferencing, so a null pointer is simply the value 0, and the handlers that use it
// need no null check for that parameter.
uint32_t word(const void *pv) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv)); }

// Gives the caller's pointer its type without any check: the handler must have refused null
// already, and the memory must be aligned for T. Input records are copied with memcpy instead.
template <class T>
T *out(void *pv) {
    return static_cast<T *>(pv);
}

// Writes four bytes at p1, whatever the instance's state.
int32_t capability(Cnt &, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    const uint32_t v = kCapability;
    std::memcpy(p1, &v, sizeof v);
    return 0;
}

// Stores the new state and acts only when the shown bit changes. The two bytes at p2 are cleared
// first and become 1 together only when the slot reports a changed surface, which tells the caller
// that the earlier picture can't be relied on. A failure to get the surface back isn't returned:
// the result is 0 and both bytes stay 0.
int32_t set_state(Cnt &c, void *p1, void *p2) {
    if (p2 == nullptr) return WGLR_INV_ARG;
    auto *o = out<uint8_t>(p2);
    o[0] = o[1] = 0;
    const auto st = static_cast<uint16_t>(word(p1));
    const bool was = (c.ui2_state & WGL_CC_CNT_WIDGET_SHOWN) != 0, now = (st & WGL_CC_CNT_WIDGET_SHOWN) != 0;
    c.ui2_state = st;
    // The old bit has to be read before the state is overwritten, as both branches depend on the
    // transition. Going from shown to shown, for instance, touches neither the slot nor the
    // surface.
    if (!was && now && wgl_cccore_surfpool_surf_is_empty(c.pt_slot) == 0) {
        uint8_t changed = 0;
        // A slot without a surface to give back gets one at the next render.
        if (wgl_cccore_surfpool_mark_in_use(c.pt_slot, 1, &changed) == 0 && changed != 0) o[0] = o[1] = 1;
    } else if (was && !now && wgl_cccore_surfpool_surf_is_in_use(c.pt_slot) != 0) {
        (void)wgl_cccore_surfpool_mark_grable(c.pt_slot);  // in use: it cannot fail
    }
    return 0;
}

// The two results go to separate places: the colour to p1, the opacity as one byte to p2. The
// colour is the content's own, before any override is merged.
int32_t get_win_attr(Cnt &c, void *p1, void *p2) {
    if (p1 == nullptr || p2 == nullptr) return WGLR_INV_ARG;
    std::memcpy(p1, &c.t_clr_win, sizeof c.t_clr_win);
    *out<uint8_t>(p2) = c.ui1_win_opacity;
    return 0;
}
// Changes only the stored colour; nothing is redrawn here, so the caller has to render for it to
// show.
int32_t set_win_color(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    std::memcpy(&c.t_clr_win, p1, sizeof c.t_clr_win);
    return 0;
}
int32_t get_win_color(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    std::memcpy(p1, &c.t_clr_win, sizeof c.t_clr_win);
    return 0;
}
// The opacity travels in the parameter word and is cut to its low byte, with no range check.
int32_t set_win_opacity(Cnt &c, void *p1, void *) {
    c.ui1_win_opacity = static_cast<uint8_t>(word(p1));
    return 0;
}
int32_t get_win_opacity(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    *out<uint8_t>(p1) = c.ui1_win_opacity;
    return 0;
}

// Only inverted edges count as empty. A rectangle with left equal to right passes, so a window of
// zero width or height is accepted by set_rect.
bool empty_rect(const GL_RECT_T &r) { return r.i4_bottom < r.i4_top || r.i4_right < r.i4_left; }

// Command 7 rebuilds the geometry from the outside in: widget rectangle, the same moved to the
// origin, that less the insets, and finally the text area. For edges 100, 50, 740, 110 the local
// rectangle is 0, 0, 640, 60. The output size is zeroed first, so a refused rectangle reports 0 by
// 0 and leaves the content unchanged.
int32_t set_rect(Cnt &c, void *p1, void *p2) {
    if (p1 == nullptr || p2 == nullptr) return WGLR_INV_ARG;
    auto *o = out<WGL_CC_CNT_SIZE_T>(p2);
    o->i4_width = o->i4_height = 0;
    WGL_CC_CNT_RECT_INFO_T in;
    std::memcpy(&in, p1, sizeof in);
    if (empty_rect(in.t_rect)) return WGLR_INV_ARG;
    // Sizes and insets beyond 32 bits would wrap below: refused.
    const int64_t w = static_cast<int64_t>(in.t_rect.i4_right) - in.t_rect.i4_left;
    // Both differences are taken in 64 bits: edges of -2000000000 and 2000000000 are valid alone,
    // but their distance of 4000000000 is not.
    const int64_t h = static_cast<int64_t>(in.t_rect.i4_bottom) - in.t_rect.i4_top;
    if (w > INT32_MAX || h > INT32_MAX) return WGLR_INV_ARG;
    c.t_rc_widget = in.t_rect;
    c.t_rc_local = GL_RECT_T{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    c.ai4_ins7[0] = in.i4_inset_left;
    c.ai4_ins7[1] = in.i4_inset_right;
    c.ai4_ins7[2] = in.i4_inset_top;
    c.ai4_ins7[3] = in.i4_inset_bottom;
    c.t_rc_inset = wgl_cc_cnt_less(c.t_rc_local, c.ai4_ins7, nullptr);
    // The text area is derived from t_rc_inset and the content insets, so it must come last. Its
    // size is reported even when this fails, and the new rectangles stay stored.
    const int32_t r = wgl_cc_cnt_update_text_rect(&c);
    o->i4_width = c.i4_text_w;
    o->i4_height = c.i4_text_h;
    return r;
}

int32_t set_top_row(Cnt &c, void *p1, void *) {
    c.ui2_top_row = static_cast<uint16_t>(word(p1));  // any value: readers clamp first
    return 0;
}

// Reading is not passive: the stored top row is clamped first and keeps the clamped value. A
// document that reports 0 for its last row gives an error, and p1 is left unwritten.
int32_t get_top_row(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    uint16_t n = 0;
    (void)wgl_htmgr_get_last_row(c.pt_doc, &n);
    if (n == 0) return WGLR_INTERNAL;
    (void)wgl_cc_cnt_clamp_top_row(&c);
    *out<uint16_t>(p1) = c.ui2_top_row;
    return 0;
}

int32_t clamp_top_row(Cnt &c, void *, void *) { return wgl_cc_cnt_clamp_top_row(&c); }

// Just the low byte of the word counts as the flag. The two result bytes have the same form as
// those of set_state but are 0 here, since storing the flag changes no surface.
int32_t set_flash(Cnt &c, void *p1, void *p2) {
    if (p2 == nullptr) return WGLR_INV_ARG;
    out<uint8_t>(p2)[0] = out<uint8_t>(p2)[1] = 0;
    c.ui2_flags = static_cast<uint16_t>((word(p1) & 0xFF) != 0 ? c.ui2_flags | WGL_CC_CNT_FLAG_FLASH
                                                               : c.ui2_flags & ~WGL_CC_CNT_FLAG_FLASH);
    return 0;
}

// The value 1 selects the flash-off phase and any other low byte the flash-on phase. This is the
// reverse of the painter's phase argument, where 1 means flash on.
int32_t set_flash_phase(Cnt &c, void *p1, void *) {
    c.ui2_flags = static_cast<uint16_t>((word(p1) & 0xFF) == 1 ? c.ui2_flags | WGL_CC_CNT_FLAG_FLASH_OFF
                                                               : c.ui2_flags & ~WGL_CC_CNT_FLAG_FLASH_OFF);
    return 0;
}

int32_t set_opt_2(Cnt &c, void *p1, void *) {
    const bool on = (word(p1) & 0xFF) != 0, has = (c.ui4_options & WGL_CC_CNT_OPT_2) != 0;
    // A pending scroll target is dropped only when the option really changes; setting the same
    // value again must not cancel it.
    if (on != has) {
        c.ui2_flags = static_cast<uint16_t>(c.ui2_flags & ~WGL_CC_CNT_FLAG_TARGET);
        c.ui4_options = on ? c.ui4_options | WGL_CC_CNT_OPT_2 : c.ui4_options & ~WGL_CC_CNT_OPT_2;
    }
    return 0;
}

uint32_t with(uint32_t v, uint32_t bit, bool on) { return on ? v | bit : v & ~bit; }

// Only the option bit changes. The text rectangle isn't recomputed here, so sizes already stored
// stay as they are.
int32_t set_row_room(Cnt &c, void *p1, void *) {
    c.ui4_options = with(c.ui4_options, WGL_CC_CNT_OPT_ROW_ROOM, (word(p1) & 0xFF) != 0);
    return 0;
}
int32_t set_opt_5(Cnt &c, void *p1, void *) {
    c.ui4_options = with(c.ui4_options, WGL_CC_CNT_OPT_5, (word(p1) & 0xFF) != 0);
    return 0;
}
int32_t get_opt_5(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    *out<uint8_t>(p1) = (c.ui4_options & WGL_CC_CNT_OPT_5) != 0 ? 1 : 0;
    return 0;
}

// The input is copied out before the output pointer is handed on, so the start routine reads its
// own copy of the request.
int32_t scrl_start(Cnt &c, void *p1, void *p2) {
    if (p1 == nullptr || p2 == nullptr) return WGLR_INV_ARG;
    WGL_CC_CNT_SCRL_T in;
    std::memcpy(&in, p1, sizeof in);
    return wgl_cc_cnt_scrl_start(&c, &in, out<WGL_CC_CNT_SCRL_OUT_T>(p2));
}
int32_t scrl_step(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    return wgl_cc_cnt_scrl_step(&c, out<uint8_t>(p1));
}
int32_t scrl_end(Cnt &c, void *, void *) { return wgl_cc_cnt_scrl_end(&c); }
int32_t scrl_jump(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    return wgl_cc_cnt_scrl_jump(&c, out<uint8_t>(p1));
}

// Call this after the row has left the document. A deletion above the top row moves the later rows
// up by one, so the top index follows to keep the same row in view: with top row 5, deleting row 2
// gives 4. Otherwise the index may now lie too far down and is clamped; deleting row 5 itself
// takes this path.
int32_t row_deleted(Cnt &c, void *p1, void *) {
    const auto idx = static_cast<uint16_t>(word(p1));
    if (idx < c.ui2_top_row) {
        --c.ui2_top_row;
        return 0;
    }
    uint16_t n = 0;
    (void)wgl_htmgr_get_last_row(c.pt_doc, &n);
    if (n == 0) return WGLR_INTERNAL;
    return wgl_cc_cnt_clamp_top_row(&c);
}

// Replaces the whole override record rather than merging it with the previous one. The content's
// own colour stays untouched, so a later record without the override brings it back.
int32_t set_ovrd(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    std::memcpy(&c.t_ovrd, p1, sizeof c.t_ovrd);
    return 0;
}
int32_t get_ovrd(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    std::memcpy(p1, &c.t_ovrd, sizeof c.t_ovrd);
    return 0;
}
// Command 25 does nothing but succeed. It holds its place in the table, where a handler's position
// is its command number.
int32_t nop(Cnt &, void *, void *) { return 0; }

// Reports the top row that puts the end of the text at the bottom, without moving the view. Unlike
// the other queries it accepts a null p1 and still returns 0.
int32_t bottom_top(Cnt &c, void *p1, void *) {
    const uint16_t b = wgl_cc_cnt_bottom_top_row(&c, nullptr);
    if (p1 != nullptr) *out<uint16_t>(p1) = b;
    return 0;
}

int32_t keep_last(Cnt &c, void *p1, void *p2) {
    if (p1 == nullptr || p2 == nullptr) return WGLR_INV_ARG;
    return wgl_cc_cnt_keep_last_rows(&c, out<uint16_t>(p1), out<uint8_t>(p2));
}

// Commands 28, 29, 30: the needed sizes stay 0 unless rows and columns are
// both given.
int32_t need(Cnt &c, void *p1, void *p2, bool b_w, bool b_h) {
    // Current text sizes are reported beside the needed ones, so the caller can compare them.
    // Height is worked out only if width succeeded, but the output is written even on failure, so
    // the result must be checked before a 0 is taken as a size.
    if (p1 == nullptr || p2 == nullptr) return WGLR_INV_ARG;
    WGL_CC_CNT_NEED_T in;
    std::memcpy(&in, p1, sizeof in);
    int32_t w = 0, h = 0, r = 0;
    if (in.ui2_rows != 0 && in.ui2_cols != 0) {
        if (b_w) r = wgl_cc_cnt_need_width(&c, in.ui2_rows, in.ui2_cols, in.h_font, &w);
        if (r == 0 && b_h) r = wgl_cc_cnt_need_height(&c, in.ui2_rows, in.h_font, &h);
    }
    if (b_w && b_h) {
        *out<WGL_CC_CNT_NEED_OUT_T>(p2) = WGL_CC_CNT_NEED_OUT_T{c.i4_text_w, c.i4_text_h, w, h};
    } else {
        *out<WGL_CC_CNT_NEED_ONE_T>(p2) =
            b_w ? WGL_CC_CNT_NEED_ONE_T{c.i4_text_w, w} : WGL_CC_CNT_NEED_ONE_T{c.i4_text_h, h};
    }
    return r;
}
int32_t need_size(Cnt &c, void *p1, void *p2) { return need(c, p1, p2, true, true); }
int32_t need_width(Cnt &c, void *p1, void *p2) { return need(c, p1, p2, true, false); }
int32_t need_height(Cnt &c, void *p1, void *p2) { return need(c, p1, p2, false, true); }

// The mark counts back from the pen: from 0, steps of 3 and then 2 leave -5, five units before it.
// The step is cut to 16 bits. With p2 given, it also tells whether the marked place is still in
// the pen's row.
int32_t mark_sub(Cnt &c, void *p1, void *p2) {
    c.i4_mark -= static_cast<int32_t>(word(p1) & 0xFFFF);
    if (p2 != nullptr) *out<uint8_t>(p2) = wgl_htmgr_is_cursor_offset_in_cursor_row(c.pt_doc, c.i4_mark) != 0 ? 1 : 0;
    return 0;
}
int32_t mark_clear(Cnt &c, void *, void *) {
    c.i4_mark = 0;
    return 0;
}
// Adds the mark to the pen's absolute position, which is the section's start plus the offset in
// it, and drops a mark that reaches the document's start. With the pen at 10, -4 gives 6 and is
// kept, while -10 gives 0 and is cleared. Without a pen section the position is 0. The sum is made
// in 64 bits so that it can't overflow.
int32_t mark_check(Cnt &c, void *, void *) {
    const WGL_HTMGR_T *d = c.pt_doc;
    const int64_t pos =
        d->pt_pen_sec != nullptr ? static_cast<int64_t>(d->pt_pen_sec->t_range.ui2_start) + d->ui2_pen_off : 0;
    if (pos + c.i4_mark < 1) c.i4_mark = 0;
    return 0;
}

int32_t opaque_rect(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    return wgl_cc_cnt_opaque_rect(&c, out<GL_RECT_T>(p1));
}
int32_t pen_to_end(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    return wgl_cc_cnt_pen_to_end_rect(&c, out<GL_RECT_T>(p1));
}
// Both limits are cut to 16 bits and only stored; no rectangle is recomputed here.
int32_t set_max(Cnt &c, void *p1, void *p2) {
    c.ui2_max_w = static_cast<uint16_t>(word(p1));
    c.ui2_max_h = static_cast<uint16_t>(word(p2));
    return 0;
}
int32_t side_margin(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    *out<int32_t>(p1) = c.i4_side_margin;
    return 0;
}

// A null p1 means no insets, not an error. These are a second set, applied in addition to those of
// set_rect, and negative values are refused before anything is stored.
int32_t set_cnt_inset(Cnt &c, void *p1, void *) {
    WGL_CC_CNT_INSET_T in{0, 0, 0, 0};
    if (p1 != nullptr) std::memcpy(&in, p1, sizeof in);
    if (in.i4_left < 0 || in.i4_right < 0 || in.i4_top < 0 || in.i4_bottom < 0) return WGLR_INV_ARG;
    c.ai4_insc[0] = in.i4_left;
    c.ai4_insc[1] = in.i4_right;
    c.ai4_insc[2] = in.i4_top;
    c.ai4_insc[3] = in.i4_bottom;
    return wgl_cc_cnt_update_text_rect(&c);
}
int32_t get_cnt_inset(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    *out<WGL_CC_CNT_INSET_T>(p1) = WGL_CC_CNT_INSET_T{c.ai4_insc[0], c.ai4_insc[1], c.ai4_insc[2], c.ai4_insc[3]};
    return 0;
}

// A null p1 asks for neither a full nor an incremental render. The results are gathered locally
// and copied out even when rendering fails, so p2 holds defined values in either case.
int32_t render(Cnt &c, void *p1, void *p2) {
    if (p2 == nullptr) return WGLR_INV_ARG;
    WGL_CC_CNT_RENDER_T in{0, 0};
    if (p1 != nullptr) std::memcpy(&in, p1, sizeof in);
    WGL_CC_CNT_RENDER_OUT_T o{0, 0};
    const int32_t r = wgl_cc_cnt_render(&c, in.b_full, in.b_incremental, &o.b_rendered, &o.b_flash);
    std::memcpy(p2, &o, sizeof o);
    return r;
}
// Works on the list passed in p1, not on the content's own t_pur.
int32_t typed_rects(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    return wgl_cc_cnt_typed_rects(&c, static_cast<WGL_CC_PUR_T *>(p1));
}
int32_t typed_rect(Cnt &c, void *p1, void *) {
    if (p1 == nullptr) return WGLR_INV_ARG;
    return wgl_cc_cnt_typed_rect(&c, out<GL_RECT_T>(p1));
}

// Commands 0..39 by number.
constexpr Handler kHandlers[40] = {
    capability, set_state,    get_win_attr, set_win_color, get_win_color, set_win_opacity, get_win_opacity,
    set_rect,   set_top_row,  get_top_row,  clamp_top_row, render,        set_flash,       set_flash_phase,
    set_opt_2,  set_row_room, set_opt_5,    get_opt_5,     scrl_start,    scrl_step,       scrl_end,
    scrl_jump,  row_deleted,  set_ovrd,     get_ovrd,      nop,           bottom_top,      keep_last,
    need_size,  need_width,   need_height,  typed_rects,   mark_sub,      mark_clear,      mark_check,
    typed_rect, opaque_rect,  pen_to_end,   set_max,       side_margin,
};

}  // namespace

extern "C" {

// Calling this again is harmless: an existing partition is kept. It reserves 40 blocks of 780
// bytes, 31200 in all, as one allocation, which is freed again if the partition can't be made.
int32_t x_wgl_cc_cnt_def_init(void) {
    if (g_h_part != NULL_HANDLE) return 0;
    const size_t z = WGL_CC_CNT_BLOCKS * WGL_CC_CNT_BLOCK_BYTES;
    void *mem = x_mem_alloc(z);
    if (mem == nullptr) return WGLR_OUT_OF_MEMORY;
    HANDLE_T h = NULL_HANDLE;
    if (x_mem_part_create(&h, "cccntdef", mem, z, WGL_CC_CNT_BLOCK_BYTES) < 0) {
        x_mem_free(mem);
        return WGLR_OUT_OF_MEMORY;
    }
    g_h_part = h;
    return 0;
}

// The document, font list and canvas status are borrowed and must outlive the instance, while the
// window colour is copied. The output is null unless creation succeeds.
int32_t wgl_cc_cnt_def_inst_create(void **ppv_inst, void *pv_create) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    const auto *init = ci != nullptr ? reinterpret_cast<const WGL_CC_CNT_INIT_T *>(ci->ui4_style) : nullptr;
    if (init == nullptr || init->pt_doc == nullptr || init->pt_cvsst == nullptr) return WGLR_INV_ARG;
    // With the partition absent or used up, the record comes from the heap. Both kinds are
    // released through x_mem_free.
    void *pv = g_h_part != NULL_HANDLE ? x_mem_part_alloc(g_h_part, sizeof(Cnt)) : nullptr;
    if (pv == nullptr) pv = x_mem_alloc(sizeof(Cnt));
    if (pv == nullptr) return WGLR_OUT_OF_MEMORY;
    auto *c = static_cast<Cnt *>(pv);
    std::memset(c, 0, sizeof *c);
    c->ui2_state = init->ui2_state;
    c->ui4_options = WGL_CC_CNT_OPT_MARGIN | (init->b_708 != 0 ? WGL_CC_CNT_OPT_708 : 0u) |
                     (init->b_opaque != 0 ? WGL_CC_CNT_OPT_OPAQUE : 0u) | (init->b_opt_2 != 0 ? WGL_CC_CNT_OPT_2 : 0u) |
                     (init->b_row_room != 0 ? WGL_CC_CNT_OPT_ROW_ROOM : 0u) |
                     (init->b_opt_5 != 0 ? WGL_CC_CNT_OPT_5 : 0u);
    c->ui2_max_w = init->ui2_max_w;
    c->ui2_max_h = init->ui2_max_h;
    c->pt_doc = init->pt_doc;
    c->pt_frlm = init->pt_frlm;
    c->pt_cvsst = init->pt_cvsst;
    if (init->pt_clr_win != nullptr) std::memcpy(&c->t_clr_win, init->pt_clr_win, sizeof c->t_clr_win);
    c->ui1_win_opacity = init->ui1_win_opacity;
    // Only this rectangle is known at creation. The widget, local and text rectangles stay zero
    // until set_rect, so send that command before relying on the text geometry.
    c->t_rc_inset = ci->t_cnt_rect;
    // Both flash phases start at values that differ from the zeroed top row and scroll offset, so
    // row 0 at offset 0 doesn't look already recorded.
    c->aui2_last_top[0] = c->aui2_last_top[1] = 0xFFFF;
    c->ai4_last_off[0] = c->ai4_last_off[1] = -1;
    // The pool slot is the last step that can fail, so the record is all there is to undo. The
    // rectangle list is set up after it.
    const int32_t r = wgl_cccore_surfpool_alloc(&c->pt_slot);
    if (r != 0) {
        x_mem_free(c);
        return r;
    }
    wgl_cc_pur_create(&c->t_pur);
    *ppv_inst = c;
    return 0;
}

int32_t wgl_cc_cnt_def_inst_destroy(void *pv_inst) {
    auto *c = static_cast<Cnt *>(pv_inst);
    if (c == nullptr) return 0;
    (void)wgl_cccore_surfpool_free(c->pt_slot);  // -13 only for a slot in a state it is released from anyway
    // The list may hold storage outside the record, so it must be released before the record is
    // wiped and its pointer lost.
    wgl_cc_pur_destroy(&c->t_pur);
    std::memset(c, 0, sizeof *c);
    x_mem_free(c);
    return 0;
}

// The owner is tested before the instance, so a command of another type gives WGLR_INV_CMD even
// with a null instance. Bits above 27 are ignored.
int32_t wgl_cc_cnt_def_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    if (((ui4_cmd >> 10) & 0x3FFFFu) != kOwner) return WGLR_INV_CMD;
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    Cnt &c = *static_cast<Cnt *>(pv_inst);
    const uint32_t n = ui4_cmd & 0x3FFu;
    // The content inset commands lie outside the table and must be picked out before the range
    // test, which refuses every other number from 40 up.
    if (n == 100) return set_cnt_inset(c, pv_param1, pv_param2);
    if (n == 101) return get_cnt_inset(c, pv_param1, pv_param2);
    if (n >= 40 || kHandlers[n] == nullptr) return WGLR_INV_ARG;
    return kHandlers[n](c, pv_param1, pv_param2);
}

}  // extern "C"
