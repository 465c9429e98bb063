// The list box content's column fonts and images and its cells' own
// attributes: the pool of cell records, the fallback of a cell to its
// column, and the column and cell attribute commands. Every command checks
// all it is given before it changes anything: a refused one keeps the old
// values.
#include "wgl/widgets/lb/wgl_lb_cell.h"

#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_wgl_img.h"

namespace {

using tvmw::wgl::w::put_out;
using tvmw::wgl::w::word;

// Lets a cell override single attributes of its column and decides, per attribute, whose value
// counts. A setting command checks its parameters and looks up fonts first, then gets the cell's
// record through own, which takes one from the pool on first need, and last writes the value with
// its bit in ui2_own. Reads go through eff and wgl_lb_cell_src, which choose record or column by
// that bit. A record lives while at least one bit is set, so a null record pointer means a cell
// that follows its column in everything. The pool has to be initialised before the first cell
// command.
bool align_ok(uint32_t v) {
    const uint32_t h = v & 0xF0u, l = v & 0x0Fu;
    // Exactly one flag is allowed in each nibble: 0x21 passes, while 0x31 fails because its high
    // part 0x30 combines two flags. The range test stops 0x121, whose low byte alone would look
    // valid, before the value is narrowed to a byte.
    return v <= 0xFFu && (h == 0x10u || h == 0x20u || h == 0x40u) && (l == 0x01u || l == 0x02u || l == 0x04u);
}

// The size query serves purely as a validity probe and its numbers are dropped. No handle counts
// as valid, because it stands for "no image".
bool img_ok(HANDLE_T h) {
    if (h == NULL_HANDLE) return true;
    uint32_t w = 0, hh = 0;
    return x_wgl_img_tpl_get_size(h, &w, &hh) == WGLR_OK;
}

// Seven handles, each none or a valid image template.
bool imgs_ok(const HANDLE_T *ah) {
    for (int i = 0; i < 7; ++i) {
        if (!img_ok(ah[i])) return false;
    }
    return true;
}

// The set a font pair makes: its second (other) font for the normal and
// selected entries, its first (focused) for the two highlighted ones.
void set_of_pair(const WGL_FONT_INFO_EX_T &p, WGL_FONT_INFO_T *at) {
    at[0] = at[3] = p.t_unfocused;
    at[1] = at[2] = p.t_focused;
}

// ---- Cell records ---------------------------------------------------------------

// A record for a cell that has none yet, with copies of all its column's
// attributes and none its own; nullptr without memory.
WGL_LB_CNT_CELL_ATTR_T *take(WGL_LB_CELL_POOL_T *pool, const WGL_LB_CNT_CATTR_T &col) {
    // The node pool is set up by the first record. b_ready is set after success, so a failed setup
    // is simply tried again by the next call.
    if (pool->b_ready == 0) {
        if (wgl_npm_init(&pool->t_npm, sizeof(WGL_LB_CNT_CELL_ATTR_T), WGL_LB_CELL_POOL_BLOCK,
                         WGL_LB_CELL_POOL_BLOCK) != WGLR_OK)
            return nullptr;
        pool->b_ready = 1;
    }
    void *pv = nullptr;
    if (wgl_npm_alloc(&pool->t_npm, &pv) != WGLR_OK) return nullptr;
    auto *r = static_cast<WGL_LB_CNT_CELL_ATTR_T *>(pv);
    // With no bit set yet, the copied values do not count as the cell's own. The caller has to set
    // a bit after writing, or the record would stay behind with nothing in it.
    r->ui2_own = 0;
    r->t_attr = col;
    ++pool->ui4_used;
    return r;
}

// The cell's record, taken when it has none; nullptr without memory.
WGL_LB_CNT_CELL_ATTR_T *own(const WGL_LB_CELL_CTX_T &x) {
    // Call this after the checks that can refuse a command: a record taken before a refusal would
    // make the cell look non-default. When the pool has no memory the cell's pointer stays null.
    if (*x.ppt_cell == nullptr) *x.ppt_cell = take(x.pt_pool, x.pt_col->t_attr);
    return *x.ppt_cell;
}

// Drops own attributes; the record goes back when none is left.
void drop(const WGL_LB_CELL_CTX_T &x, uint16_t bits) {
    WGL_LB_CNT_CELL_ATTR_T *r = *x.ppt_cell;
    if (r == nullptr) return;
    // The dropped value stays in the record but is no longer read. With own bits 0x28, dropping
    // 0x08 leaves 0x20 and the record; dropping 0x20 next leaves 0 and the record goes back.
    r->ui2_own = static_cast<uint16_t>(r->ui2_own & ~bits);
    if (r->ui2_own == 0) wgl_lb_cell_release(x.pt_pool, x.ppt_cell);
}

// Answers 1 when the column supplies the value, which covers both a cell without a record and a
// record without this bit.
int32_t is_default(const WGL_LB_CELL_CTX_T &x, uint16_t bits, void *pv2) {
    const WGL_LB_CNT_CELL_ATTR_T *r = *x.ppt_cell;
    return put_out<uint8_t>(pv2, r == nullptr || (r->ui2_own & bits) == 0 ? 1 : 0);
}

// Read just the field that belongs to kind from the result: the other fields of a record may be
// old copies of the column's.
const WGL_LB_CNT_CATTR_T &eff(const WGL_LB_CELL_CTX_T &x, uint16_t kind) {
    return *wgl_lb_cell_src(*x.ppt_cell, &x.pt_col->t_attr, kind);
}

// A font set and the handle of its first entry, the handle taken first:
// a font the list cannot give refuses the command.
int32_t set_fonts(const WGL_LB_CELL_CTX_T &x, const WGL_FONT_INFO_T *given, uint32_t n, uint16_t bits) {
    WGL_FONT_INFO_T set[WGL_LB_FONT_SET_NUM];
    // No font given makes the column's present set the cell's own. It is a snapshot: a later
    // change of the column's fonts does not reach this cell until its own bits are dropped.
    if (given == nullptr) {
        std::memcpy(set, x.pt_col->t_attr.at_font, sizeof set);
    } else {
        // With n of 1, given holds a single font and index 0 is repeated for the four entries;
        // otherwise four fonts are read from it.
        for (uint32_t i = 0; i < WGL_LB_FONT_SET_NUM; ++i) set[i] = given[n == 1 ? 0 : i];
    }
    HANDLE_T h = NULL_HANDLE;
    if (int32_t r = wgl_frlm_get_handle_by_info(x.pt_frlm, &set[0], &h); r != WGLR_OK) return r;
    // The record is taken after the font lookup, so a refused font leaves no empty record on the
    // cell.
    WGL_LB_CNT_CELL_ATTR_T *c = own(x);
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memcpy(c->t_attr.at_font, set, sizeof set);
    c->t_attr.h_font = h;
    c->ui2_own = static_cast<uint16_t>(c->ui2_own | bits);
    return WGLR_OK;
}

// Shared by the column and cell commands: both answer WGLR_INV_CMD for these when the column holds
// no texts.
bool text_only(uint32_t cmd) {
    switch (cmd) {
    case WGL_CNT_LB_SET_CELL_FONT:
    case WGL_CNT_LB_GET_CELL_FONT:
    case WGL_CNT_LB_SET_CELL_FONT_SET:
    case WGL_CNT_LB_GET_CELL_FONT_SET:
    case WGL_CNT_LB_CLR_CELL_FONT:
    case WGL_CNT_LB_IS_CELL_FONT_DEF:
    case WGL_CNT_LB_CLR_CELL_FONT_SET:
    case WGL_CNT_LB_IS_CELL_FONT_SET_DEF:
    case WGL_CNT_LB_SET_COL_FONT:
    case WGL_CNT_LB_GET_COL_FONT:
    case WGL_CNT_LB_SET_COL_FONT_SET:
    case WGL_CNT_LB_GET_COL_FONT_SET:
    case WGL_CNT_LB_SET_COL_DIR_FIXED:
    case WGL_CNT_LB_SET_COL_RESERVED: return true;
    default: return false;
    }
}

// For these four commands the target byte chooses between background and text colours. The other
// cell commands ignore it.
bool has_target(uint32_t cmd) {
    return cmd == WGL_CNT_LB_SET_CELL_COLOR || cmd == WGL_CNT_LB_GET_CELL_COLOR || cmd == WGL_CNT_LB_CLR_CELL_COLOR ||
           cmd == WGL_CNT_LB_IS_CELL_COLOR_DEF;
}

}  // namespace

extern "C" {

// Takes no memory, since b_ready of 0 leaves the setup to take. Do not call it on a pool in use:
// the record of its blocks would be overwritten.
void wgl_lb_cell_pool_init(WGL_LB_CELL_POOL_T *pt_pool) { *pt_pool = WGL_LB_CELL_POOL_T{}; }

// The cells' record pointers are not touched here, so they must not be used afterwards. The pool
// ends in its initial state and can serve again.
void wgl_lb_cell_pool_deinit(WGL_LB_CELL_POOL_T *pt_pool) {
    if (pt_pool->b_ready != 0) (void)wgl_npm_deinit(&pt_pool->t_npm);  // answers 0 for a pool it has
    *pt_pool = WGL_LB_CELL_POOL_T{};
}

void wgl_lb_cell_release(WGL_LB_CELL_POOL_T *pt_pool, WGL_LB_CNT_CELL_ATTR_T **ppt_attr) {
    WGL_LB_CNT_CELL_ATTR_T *r = *ppt_attr;
    // A cell without a record is left alone, which makes a second release of the same cell
    // harmless, as the first one clears its pointer.
    if (r == nullptr) return;
    *ppt_attr = nullptr;
    (void)wgl_npm_free(&pt_pool->t_npm, r);  // a record of this pool: it is held
    // The guard keeps the unsigned count from wrapping below 0.
    if (pt_pool->ui4_used > 0) --pt_pool->ui4_used;
}

// The result points into the record or the column and is valid only until the record is released
// or the column goes.
const WGL_LB_CNT_CATTR_T *wgl_lb_cell_src(const WGL_LB_CNT_CELL_ATTR_T *pt_cell, const WGL_LB_CNT_CATTR_T *pt_col,
                                          uint16_t ui2_kind) {
    return pt_cell != nullptr && (pt_cell->ui2_own & ui2_kind) != 0 ? &pt_cell->t_attr : pt_col;
}

// The handle is stored as given and not looked up, so it has to be the one for pt_font.
void wgl_lb_col_font_init(WGL_LB_CNT_CATTR_T *pt_col, const WGL_FONT_INFO_T *pt_font, HANDLE_T h_font) {
    for (WGL_FONT_INFO_T &f : pt_col->at_font) f = *pt_font;
    pt_col->h_font = h_font;
}

// Changes the column's attributes alone. Cells without their own value of that kind see the change
// at once, because they read the column; records keep the copies they have.
int32_t wgl_lb_col_cmd(const WGL_LB_CELL_CTX_T *pt_ctx, uint32_t ui4_cmd, uint8_t ui1_kind, void *pv_param2) {
    const WGL_LB_CELL_CTX_T &x = *pt_ctx;
    WGL_LB_CNT_COL_T &col = *x.pt_col;
    WGL_LB_CNT_CATTR_T &a = col.t_attr;
    if (text_only(ui4_cmd) && x.b_text == 0) return WGLR_INV_CMD;
    switch (ui4_cmd) {
    case WGL_CNT_LB_SET_COL_BK_IMAGE: {
        const auto *ah = static_cast<const HANDLE_T *>(pv_param2);
        if (ah != nullptr && !imgs_ok(ah)) return WGLR_INV_ARG;
        // A null parameter removes the seven images rather than being refused.
        for (int i = 0; i < 7; ++i) a.ah_bk_img[i] = ah != nullptr ? ah[i] : NULL_HANDLE;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_COL_BK_IMAGE:
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        std::memcpy(pv_param2, a.ah_bk_img, sizeof a.ah_bk_img);
        return WGLR_OK;
    case WGL_CNT_LB_SET_COL_FONT:
    case WGL_CNT_LB_SET_COL_FONT_SET: {
        WGL_FONT_INFO_T set[WGL_LB_FONT_SET_NUM];
        const auto *given = static_cast<const WGL_FONT_INFO_T *>(pv_param2);
        if (given == nullptr) {
            set_of_pair(*x.pt_pair, set);
        } else {
            const bool one = ui4_cmd == WGL_CNT_LB_SET_COL_FONT;
            for (uint32_t i = 0; i < WGL_LB_FONT_SET_NUM; ++i) set[i] = given[one ? 0 : i];
        }
        HANDLE_T h = NULL_HANDLE;
        // The single font goes through the list's set call and the font set through its get call,
        // but both give the handle of entry 0. Either one can fail, so the column is written after
        // them.
        if (ui4_cmd == WGL_CNT_LB_SET_COL_FONT) {
            WGL_FRLM_HANDLE_T out{NULL_HANDLE};
            if (int32_t r = wgl_frlm_set_handle_by_info(x.pt_frlm, &set[0], &out); r != WGLR_OK) return r;
            h = out.h_font;
        } else if (int32_t r = wgl_frlm_get_handle_by_info(x.pt_frlm, &set[0], &h); r != WGLR_OK) {
            return r;
        }
        std::memcpy(a.at_font, set, sizeof set);
        a.h_font = h;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_COL_FONT:
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        // The single font is asked from the font list by handle, whereas the font set below comes
        // from the stored descriptions.
        return wgl_frlm_get_info(x.pt_frlm, a.h_font, static_cast<WGL_FONT_INFO_T *>(pv_param2));
    case WGL_CNT_LB_GET_COL_FONT_SET:
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        std::memcpy(pv_param2, a.at_font, sizeof a.at_font);
        return WGLR_OK;
    case WGL_CNT_LB_SET_COL_DIR_FIXED: col.b_dir_fixed = 1; return WGLR_OK;
    case WGL_CNT_LB_SET_COL_RESERVED: col.b_reserved = 1; return WGLR_OK;
    case WGL_CNT_LB_SET_COL_FONT_ATTR: {
        // An unknown kind is accepted and changes nothing, even with a null parameter.
        if (ui1_kind != 1) return WGLR_OK;  // the only kind there is
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        const WGL_FONT_ATTR_T fa{0, *static_cast<const UTF16_T *>(pv_param2)};
        // The handle is passed by address, so the list can put another one in its place. The mask
        // limits the change to the one character in fa.
        return wgl_frlm_change_font_attr(x.pt_frlm, &a.h_font, &fa, WGL_FONT_ATTR_UNRECOG_CHAR);
    }
    default: return WGLR_INV_CMD;
    }
}

int32_t wgl_lb_cell_cmd(const WGL_LB_CELL_CTX_T *pt_ctx, uint32_t ui4_cmd, uint8_t ui1_tgt, void *pv_param2) {
    const WGL_LB_CELL_CTX_T &x = *pt_ctx;
    uint16_t clr_bit = 0;
    if (has_target(ui4_cmd)) {
        // A target other than 1 or 2 is a bad argument; target 2 on a column without texts is a
        // command that does not apply.
        if (ui1_tgt != 1 && ui1_tgt != 2) return WGLR_INV_ARG;
        if (ui1_tgt == 2 && x.b_text == 0) return WGLR_INV_CMD;
        clr_bit = ui1_tgt == 1 ? WGL_LB_CELL_OWN_BK_CLR : WGL_LB_CELL_OWN_TEXT_CLR;
    }
    if (text_only(ui4_cmd) && x.b_text == 0) return WGLR_INV_CMD;
    switch (ui4_cmd) {
    case WGL_CNT_LB_RESET_CELL: wgl_lb_cell_release(x.pt_pool, x.ppt_cell); return WGLR_OK;
    // This works on the pointer alone because drop releases a record once its last bit is cleared.
    case WGL_CNT_LB_IS_CELL_DEFAULT: return put_out<uint8_t>(pv_param2, *x.ppt_cell == nullptr ? 1 : 0);
    case WGL_CNT_LB_SET_CELL_ALIGN: {
        if (!align_ok(word(pv_param2))) return WGLR_INV_ARG;
        WGL_LB_CNT_CELL_ATTR_T *c = own(x);
        if (c == nullptr) return WGLR_OUT_OF_MEMORY;
        c->t_attr.ui1_align = static_cast<uint8_t>(word(pv_param2));
        c->ui2_own |= WGL_LB_CELL_OWN_ALIGN;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_CELL_ALIGN: return put_out<uint8_t>(pv_param2, eff(x, WGL_LB_CELL_OWN_ALIGN).ui1_align);
    case WGL_CNT_LB_SET_CELL_COLOR: {
        GL_COLOR_T set[7];
        const WGL_LB_CNT_CATTR_T &col = x.pt_col->t_attr;
        // Without colours given, the column's present ones become the cell's own. That differs
        // from the clear command, after which the cell follows the column again.
        const GL_COLOR_T *from = pv_param2 != nullptr ? static_cast<const GL_COLOR_T *>(pv_param2)
                                 : ui1_tgt == 1       ? col.at_bk_clr
                                                      : col.at_text_clr;
        std::memcpy(set, from, sizeof set);
        WGL_LB_CNT_CELL_ATTR_T *c = own(x);
        if (c == nullptr) return WGLR_OUT_OF_MEMORY;
        std::memcpy(ui1_tgt == 1 ? c->t_attr.at_bk_clr : c->t_attr.at_text_clr, set, sizeof set);
        c->ui2_own |= clr_bit;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_CELL_COLOR: {
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        const WGL_LB_CNT_CATTR_T &a = eff(x, clr_bit);
        std::memcpy(pv_param2, ui1_tgt == 1 ? a.at_bk_clr : a.at_text_clr, sizeof a.at_bk_clr);
        return WGLR_OK;
    }
    case WGL_CNT_LB_SET_CELL_BK_IMAGE: {
        const auto *ah = static_cast<const HANDLE_T *>(pv_param2);
        if (ah != nullptr && !imgs_ok(ah)) return WGLR_INV_ARG;
        WGL_LB_CNT_CELL_ATTR_T *c = own(x);
        if (c == nullptr) return WGLR_OUT_OF_MEMORY;
        // Null here means "own, but no images": the cell hides its column's images. Colours and
        // fonts treat null differently and copy the column's.
        for (int i = 0; i < 7; ++i) c->t_attr.ah_bk_img[i] = ah != nullptr ? ah[i] : NULL_HANDLE;
        c->ui2_own |= WGL_LB_CELL_OWN_BK_IMG;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_CELL_BK_IMAGE:
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        std::memcpy(pv_param2, eff(x, WGL_LB_CELL_OWN_BK_IMG).ah_bk_img, sizeof(HANDLE_T) * 7);
        return WGLR_OK;
    case WGL_CNT_LB_SET_CELL_FONT:
        // Both font bits are set because the handle and the set are written together. They can be
        // cleared apart: after WGL_CNT_LB_CLR_CELL_FONT the handle comes from the column while the
        // set is still the cell's.
        return set_fonts(x, static_cast<const WGL_FONT_INFO_T *>(pv_param2), 1,
                         WGL_LB_CELL_OWN_FONT | WGL_LB_CELL_OWN_FONT_SET);
    case WGL_CNT_LB_SET_CELL_FONT_SET:
        return set_fonts(x, static_cast<const WGL_FONT_INFO_T *>(pv_param2), WGL_LB_FONT_SET_NUM,
                         WGL_LB_CELL_OWN_FONT | WGL_LB_CELL_OWN_FONT_SET);
    case WGL_CNT_LB_GET_CELL_FONT:
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        return wgl_frlm_get_info(x.pt_frlm, eff(x, WGL_LB_CELL_OWN_FONT).h_font,
                                 static_cast<WGL_FONT_INFO_T *>(pv_param2));
    case WGL_CNT_LB_GET_CELL_FONT_SET:
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        std::memcpy(pv_param2, eff(x, WGL_LB_CELL_OWN_FONT_SET).at_font, sizeof(WGL_FONT_INFO_T) * 4);
        return WGLR_OK;
    // The clear commands succeed on a cell that has nothing of its own, since drop returns early
    // there.
    case WGL_CNT_LB_CLR_CELL_ALIGN: drop(x, WGL_LB_CELL_OWN_ALIGN); return WGLR_OK;
    case WGL_CNT_LB_IS_CELL_ALIGN_DEF: return is_default(x, WGL_LB_CELL_OWN_ALIGN, pv_param2);
    case WGL_CNT_LB_CLR_CELL_COLOR: drop(x, clr_bit); return WGLR_OK;
    case WGL_CNT_LB_IS_CELL_COLOR_DEF: return is_default(x, clr_bit, pv_param2);
    case WGL_CNT_LB_CLR_CELL_BK_IMAGE: drop(x, WGL_LB_CELL_OWN_BK_IMG); return WGLR_OK;
    case WGL_CNT_LB_IS_CELL_BK_IMAGE_DEF: return is_default(x, WGL_LB_CELL_OWN_BK_IMG, pv_param2);
    case WGL_CNT_LB_CLR_CELL_FONT: drop(x, WGL_LB_CELL_OWN_FONT); return WGLR_OK;
    case WGL_CNT_LB_IS_CELL_FONT_DEF: return is_default(x, WGL_LB_CELL_OWN_FONT, pv_param2);
    case WGL_CNT_LB_CLR_CELL_FONT_SET: drop(x, WGL_LB_CELL_OWN_FONT_SET); return WGLR_OK;
    case WGL_CNT_LB_IS_CELL_FONT_SET_DEF: return is_default(x, WGL_LB_CELL_OWN_FONT_SET, pv_param2);
    default: return WGLR_INV_CMD;
    }
}

}  // extern "C"
