// Font handle lists (a widget's cache of description -> handle, with the
// width of the space) and fixed-width font registrations attached to font
// handles as their tag.
#include <cstring>

#include "x_fe.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_font.h"

// Caches font handles by description for a widget, and makes a handle act as a fixed-width font
// through a registration entry stored as its tag. Each list node owns one reference from the font
// manager, which destruction gives back, so the two look-ups by description return borrowed
// handles. A miss creates the font, tags it from the list's registration table and appends a node.
// The measuring functions check the tag first, and a nonzero width there takes the place of the
// engine's metrics. Tags point into the caller's table, which must therefore outlive their use.
struct _WGL_FRLM_NODE_T {
    WGL_FONT_INFO_T t_info;
    HANDLE_T h_font;
    // Measured when the node is made and again when the table or the handle changes, so reading it
    // costs no engine call.
    int32_t i4_space_w;
    WGL_FRLM_NODE_T *pt_next;
};

namespace {

// The list functions answer with these codes, while -1 stands for a font that could not be
// created.
constexpr int32_t kFrlmNull = -2;
constexpr int32_t kFrlmNotListed = -4;
constexpr int32_t kFrlmNoNode = -3;
constexpr int32_t kFrlmNoSpace = -5;
constexpr int32_t kDefaultSpaceW = 24;

bool same_listed(const WGL_FONT_INFO_T &a, const WGL_FONT_INFO_T &b) {
    // Unlike the manager's same_font, this leaves out i2_fixed_advance: descriptions that differ
    // only there resolve to the first one listed.
    return a.e_font_size == b.e_font_size && a.e_font_style == b.e_font_style && a.e_cmap == b.e_cmap &&
           std::strncmp(a.s_font_name, b.s_font_name, WGL_MAX_FONT_NAME) == 0 &&
           (a.e_font_size != FE_FNT_SIZE_CUSTOM || a.ui1_custom_size == b.ui1_custom_size);
}

const WGL_FRLM_NODE_T *find(const WGL_FRLM_T *l, HANDLE_T h) {
    const WGL_FRLM_NODE_T *n = l->pt_head;
    // The walk ends at the null link or after ui2_num nodes, whichever comes first.
    for (uint16_t i = 0; n != nullptr && i < l->ui2_num; ++i, n = n->pt_next) {
        if (n->h_font == h) return n;
    }
    return nullptr;
}

int32_t space_width(HANDLE_T h, int32_t fallback) {
    int32_t x = 0, y = 0;
    int32_t r = wgl_msfs_get_glyph_advance(h, 0x20, nullptr, 0, 0, &x, &y);
    // The fallback is used only when the query fails. A font without a space glyph yields 0, which
    // wgl_frlm_get_space_width later reports as kFrlmNoSpace.
    return (r == FER_OK || r == FER_NO_GLYPH) ? x : fallback;
}

// Takes over the caller's reference to h in either outcome: the new node keeps it, or it is
// released on failure. Callers must not free h afterwards.
int32_t append(WGL_FRLM_T *l, const WGL_FONT_INFO_T &info, HANDLE_T h) {
    auto *n = static_cast<WGL_FRLM_NODE_T *>(x_mem_calloc(1, sizeof(WGL_FRLM_NODE_T)));
    // The count is 16 bits wide, so a list of 65535 nodes is full; one more would wrap it to 0 and
    // hide the nodes from the counted walks.
    if (n == nullptr || l->ui2_num == 0xFFFF) {
        x_mem_free(n);
        (void)wgl_font_free(h);  // the list does not keep it: its reference goes back
        return kFrlmNoNode;
    }
    n->t_info = info;
    n->h_font = h;
    n->i4_space_w = space_width(h, kDefaultSpaceW);
    // Walking the link pointers rather than the nodes makes the empty list no special case, and
    // keeps nodes in the order they were added.
    WGL_FRLM_NODE_T **tail = &l->pt_head;
    while (*tail != nullptr) tail = &(*tail)->pt_next;
    *tail = n;
    ++l->ui2_num;
    return 0;
}

bool same_name(const char *a, const char *b) { return std::strncmp(a, b, WGL_MAX_FONT_NAME) == 0; }

}  // namespace

extern "C" {

// --- fixed-width fonts ---

TVMW_API int32_t wgl_msfs_create_font(const WGL_FONT_INFO_T *pt_info, const WGL_MSFS_FONT_REG_INFO_T *pt_tbl,
                                      uint16_t ui2_num, HANDLE_T *ph_font) {
    if (pt_info == nullptr || ph_font == nullptr) return -1;
    // The fallbacks edit this copy, so the caller's description stays as it was.
    WGL_FONT_INFO_T info = *pt_info;
    if (wgl_font_create(&info, ph_font) != WGLR_OK) {
        // The second try keeps name and size but replaces the style, with 9 if the underline bit
        // was set and 1 if not. The third also empties the name, which reaches the engine as a
        // null name.
        info.e_font_style = (pt_info->e_font_style & FE_STYLE_UNDERLINE) ? 9 : 1;
        if (wgl_font_create(&info, ph_font) != WGLR_OK) {
            info.s_font_name[0] = '\0';
            if (wgl_font_create(&info, ph_font) != WGLR_OK) return -1;
        }
    }
    if (pt_tbl != nullptr) {
        int32_t r = wgl_msfs_update_font_reg_tbl(*ph_font, pt_tbl, ui2_num);
        if (r < 0) return r;
    }
    return 0;
}

TVMW_API int32_t wgl_msfs_update_font_reg_tbl(HANDLE_T h_font, const WGL_MSFS_FONT_REG_INFO_T *pt_tbl,
                                              uint16_t ui2_num) {
    if (pt_tbl == nullptr) return 0;
    uint32_t size = 0;
    int32_t r = x_fe_get_size(h_font, &size);
    if (r < 0) return r;
    char name[256];
    r = x_fe_get_name(h_font, name, sizeof name);
    if (r < 0) return r;
    // Names are compared over WGL_MAX_FONT_NAME characters only, so without this test a longer
    // engine name could match an entry that merely shares its beginning.
    if (std::strlen(name) >= WGL_MAX_FONT_NAME) return 0;  // no registration can name it
    for (uint16_t i = 0; i < ui2_num; ++i) {
        // Size and name decide, and the first match wins; style and character map play no part.
        if (pt_tbl[i].e_font_size == size && same_name(pt_tbl[i].s_font_name, name)) {
            // The handle keeps the address of the entry, not a copy, so the table must stay in
            // place while the tag is in use.
            r = x_handle_set_tag(h_font, const_cast<WGL_MSFS_FONT_REG_INFO_T *>(&pt_tbl[i]));
            return r < 0 ? r : 0;
        }
    }
    return 0;
}

TVMW_API int32_t wgl_msfs_get_font_reg_info(HANDLE_T h_font, const WGL_MSFS_FONT_REG_INFO_T **ppt_info) {
    if (ppt_info == nullptr) return -1;
    *ppt_info = nullptr;
    // Only a font's tag is a registration entry; another object's is not ours to read.
    HANDLE_TYPE_T e_type = 0;
    // If the type query itself fails, the tag query below still runs and its own error is passed
    // on.
    if (x_handle_get_type(h_font, &e_type) == HR_OK && e_type != HT_FE_FONT) return FER_INV_HANDLE;
    void *tag = nullptr;
    int32_t r = x_handle_get_tag(h_font, &tag);
    if (r < 0) return r;
    *ppt_info = static_cast<const WGL_MSFS_FONT_REG_INFO_T *>(tag);
    return 0;
}

TVMW_API uint16_t wgl_msfs_get_ms_font_w(HANDLE_T h_font) {
    const WGL_MSFS_FONT_REG_INFO_T *e = nullptr;
    // Zero stands for every case without a fixed width: a failed query, no tag, or an entry whose
    // width is 0. Callers then fall back to the engine.
    if (wgl_msfs_get_font_reg_info(h_font, &e) != 0 || e == nullptr) return 0;
    return e->ui2_fixed_width;
}

TVMW_API BOOL_T wgl_msfs_has_kerning(HANDLE_T h_font) {
    // Fixed-width characters all advance by the same amount, so kerning is reported as absent for
    // them.
    return wgl_msfs_get_ms_font_w(h_font) != 0 ? FALSE : x_fe_has_kerning(h_font);
}

TVMW_API int32_t wgl_msfs_get_max_advance(HANDLE_T h_font, int16_t *pi2_x, int16_t *pi2_y) {
    int32_t r = x_fe_get_max_advance(h_font, pi2_x, pi2_y);
    uint16_t w = wgl_msfs_get_ms_font_w(h_font);
    // The registered width is unsigned 16-bit but the result is signed, so it is capped: 40000
    // becomes 32767. The vertical advance stays as the engine gave it.
    if (r == FER_OK && w > 0 && pi2_x != nullptr) *pi2_x = static_cast<int16_t>(w > 0x7FFF ? 0x7FFF : w);
    return r;
}

TVMW_API int32_t wgl_msfs_get_glyph_advance(HANDLE_T h_font, UTF16_T w2_char, const UTF16_T *w2s_special,
                                            uint16_t ui2_special_num, uint16_t ui2_special_width, int32_t *pi4_x,
                                            int32_t *pi4_y) {
    if (pi4_x == nullptr || pi4_y == nullptr) return FER_INV_ARG;
    *pi4_x = 0;
    *pi4_y = 0;
    uint16_t w = wgl_msfs_get_ms_font_w(h_font);
    // The registered width comes before the special characters, so on a fixed-width font a special
    // character gets the fixed width too.
    if (w > 0) {
        *pi4_x = w;
        return FER_OK;
    }
    if (w2s_special != nullptr) {
        for (uint16_t i = 0; i < ui2_special_num; ++i) {
            if (w2s_special[i] == w2_char) {
                *pi4_x = ui2_special_width;
                return FER_OK;
            }
        }
    }
    int32_t r = x_fe_get_character_size(h_font, w2_char, pi4_x, pi4_y);
    // A missing glyph is not an error to callers; it simply takes no room.
    if (r == FER_NO_GLYPH) {
        *pi4_x = 0;
        *pi4_y = 0;
        return FER_OK;
    }
    return r;
}

TVMW_API int32_t wgl_msfs_get_chars_width(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count,
                                          const UTF16_T *w2s_special, uint16_t ui2_special_num,
                                          uint16_t ui2_special_width, int32_t *pi4_width) {
    if (pi4_width == nullptr || (w2s_str == nullptr && ui4_count != 0)) return FER_INV_ARG;
    *pi4_width = 0;
    uint16_t w = wgl_msfs_get_ms_font_w(h_font);
    // Each unit counts the same, with no kerning, special widths or synthesis: 5 characters at
    // width 20 give 100.
    if (w > 0) {
        *pi4_width = static_cast<int32_t>(ui4_count) * w;
        return FER_OK;
    }
    const bool kern = x_fe_has_kerning(h_font) != 0;
    int32_t width = 0;
    UTF16_T prev = 0;
    for (uint32_t i = 0; i < ui4_count; ++i) {
        const UTF16_T c = w2s_str[i];
        bool special = false;
        for (uint16_t k = 0; w2s_special != nullptr && k < ui2_special_num; ++k) special |= w2s_special[k] == c;
        if (special) {
            width += ui2_special_width;
            // Clearing prev stops kerning across a special character, whose width is not the
            // font's own.
            prev = 0;
            continue;
        }
        int32_t x = 0, y = 0;
        // Example: advances 10 and 12 with a kerning of -2 give 10, then 10 - 2 + 12 = 20. A pair
        // without kerning data adds nothing.
        if (kern && prev != 0) {
            int32_t r = x_fe_get_kerning(h_font, prev, c, &x, &y);
            if (r != FER_OK && r != FER_NO_GLYPH) return r;
            if (r == FER_OK) width += x;
        }
        x = 0;
        int32_t r = x_fe_get_character_size(h_font, c, &x, &y);
        // An engine error leaves the caller's width at the 0 set above, not at a partial sum.
        if (r != FER_OK && r != FER_NO_GLYPH) return r;
        if (r == FER_OK) width += x;
        prev = c;
    }
    int32_t s = 0;
    // The extra width is added once for the whole run, not once per character.
    if (x_fe_get_add_width_by_synthesis(h_font, &s) == FER_OK) width += s;
    *pi4_width = width;
    return FER_OK;
}

TVMW_API int32_t wgl_msfs_get_max_char_in_box(HANDLE_T h_font, const UTF16_T *w2s_str, uint32_t ui4_count,
                                              BOOL_T b_limit, int32_t i4_box_w, const UTF16_T *w2s_break,
                                              const UTF16_T *w2s_special, uint16_t ui2_special_num,
                                              uint16_t ui2_special_width, const UTF16_T **ppw2s_next,
                                              uint32_t *pui4_count, int32_t *pi4_width) {
    const uint16_t w = wgl_msfs_get_ms_font_w(h_font);
    // Without a registered width the general routine does the work; the code below handles only
    // the case where each character is w wide.
    if (w == 0) {
        return wgl_get_max_char_in_box_cc(h_font, w2s_str, ui4_count, b_limit, i4_box_w, w2s_break, w2s_special,
                                          ui2_special_num, ui2_special_width, 1, ppw2s_next, pui4_count, pi4_width);
    }
    if (ppw2s_next != nullptr) *ppw2s_next = nullptr;
    if (pui4_count != nullptr) *pui4_count = 0;
    if (pi4_width != nullptr) *pi4_width = 0;
    if (w2s_str == nullptr) return WGLR_INV_ARG;
    uint32_t n = ui4_count;
    // With b_limit set, the text also ends at its first zero character, if that comes before
    // ui4_count; an empty text returns with the zeroed outputs.
    if (b_limit) {
        uint32_t len = 0;
        while (len < n && w2s_str[len] != 0) ++len;
        n = len;
        if (n == 0) return 0;
    }
    // total is the width so far, since is the part after the last break, and brk is the index of
    // that break, or -1 while none was seen. 64 bits keep long texts from overflowing the sums.
    int64_t total = 0, since = 0, brk = -1;
    bool all = true;
    for (uint32_t i = 0; i < n; ++i) {
        total += w;
        since += w;
        if (total > i4_box_w) {
            // The text does not fit and there is no place to cut it, so the outputs stay null and
            // zero.
            if (brk < 0) return 0;
            all = false;
            break;
        }
        // Without a break list the text may be cut after any character.
        bool is_brk = w2s_break == nullptr;
        for (const UTF16_T *b = w2s_break; b != nullptr && *b != 0 && !is_brk; ++b) is_brk = *b == w2s_str[i];
        if (is_brk) {
            brk = i;
            since = 0;
        }
    }
    // Example: "ab cdef", width 10, box 45, break at the space. The fifth character brings total
    // to 50 and since to 20 with brk at 2, so the count is 3 and the width 50 - 20 = 30. The break
    // character stays on this line.
    uint32_t count = all ? n : static_cast<uint32_t>(brk + 1);
    int64_t width = all ? total : total - since;
    if (ppw2s_next != nullptr) *ppw2s_next = w2s_str + count;
    if (pui4_count != nullptr) *pui4_count = count;
    if (pi4_width != nullptr) *pi4_width = static_cast<int32_t>(width);
    return 0;
}

// --- font handle lists ---

TVMW_API void wgl_frlm_init(WGL_FRLM_T *pt_list) {
    // Only overwrites the fields. Use it on a new list; one that holds nodes must go through
    // wgl_frlm_destroy, or their memory and references are lost.
    if (pt_list == nullptr) return;
    *pt_list = WGL_FRLM_T{0, nullptr, 0, nullptr};
}

TVMW_API void wgl_frlm_destroy(WGL_FRLM_T *pt_list) {
    if (pt_list == nullptr) return;
    WGL_FRLM_NODE_T *n = pt_list->pt_head;
    while (n != nullptr) {
        // The link is read before the node is freed.
        WGL_FRLM_NODE_T *next = n->pt_next;
        (void)wgl_font_free(n->h_font);  // the list's own reference; nothing to report at destruction
        x_mem_free(n);
        n = next;
    }
    // Leaves an empty list that can be used again, but the registration table is forgotten too.
    wgl_frlm_init(pt_list);
}

TVMW_API int32_t wgl_frlm_get_handle_by_info(WGL_FRLM_T *pt_list, const WGL_FONT_INFO_T *pt_info, HANDLE_T *ph_font) {
    if (pt_list == nullptr || pt_info == nullptr || ph_font == nullptr) return kFrlmNull;
    const WGL_FRLM_NODE_T *n = pt_list->pt_head;
    for (uint16_t i = 0; n != nullptr && i < pt_list->ui2_num; ++i, n = n->pt_next) {
        // A hit takes no new reference: the handle belongs to the list, so the caller must not
        // free it.
        if (same_listed(n->t_info, *pt_info)) {
            *ph_font = n->h_font;
            return 0;
        }
    }
    HANDLE_T h = NULL_HANDLE;
    if (wgl_msfs_create_font(pt_info, pt_list->pt_reg_tbl, pt_list->ui2_reg_num, &h) != 0 || h == NULL_HANDLE) {
        return -1;
    }
    // The node records the description that was asked for, even when a fallback font was created,
    // so the same request hits the list next time.
    int32_t r = append(pt_list, *pt_info, h);
    if (r != 0) return r;
    *ph_font = h;
    return 0;
}

TVMW_API int32_t wgl_frlm_set_handle_by_info(WGL_FRLM_T *pt_list, const WGL_FONT_INFO_T *pt_info,
                                             WGL_FRLM_HANDLE_T *pt_out) {
    if (pt_list == nullptr || pt_info == nullptr || pt_out == nullptr) return kFrlmNull;
    HANDLE_T h = NULL_HANDLE;
    if (wgl_msfs_create_font(pt_info, pt_list->pt_reg_tbl, pt_list->ui2_reg_num, &h) != 0 || h == NULL_HANDLE) {
        return -1;
    }
    // Unlike the get variant, this asks the manager first and looks for the resulting handle, so
    // two descriptions sharing one handle do not add a second node.
    if (find(pt_list, h) != nullptr) {
        (void)wgl_font_free(h);  // the manager shared a listed handle: drop the extra reference
        pt_out->h_font = h;
        return 0;
    }
    int32_t r = append(pt_list, *pt_info, h);
    if (r != 0) return r;
    pt_out->h_font = h;
    return 0;
}

TVMW_API int32_t wgl_frlm_get_info(const WGL_FRLM_T *pt_list, HANDLE_T h_font, WGL_FONT_INFO_T *pt_info) {
    if (pt_list == nullptr || pt_info == nullptr) return kFrlmNull;
    const WGL_FRLM_NODE_T *n = find(pt_list, h_font);
    if (n == nullptr) return kFrlmNotListed;
    *pt_info = n->t_info;
    return 0;
}

TVMW_API int32_t wgl_frlm_get_space_width(const WGL_FRLM_T *pt_list, HANDLE_T h_font, int32_t *pi4_width) {
    if (pt_list == nullptr || pi4_width == nullptr) return kFrlmNull;
    const WGL_FRLM_NODE_T *n = find(pt_list, h_font);
    if (n == nullptr) return kFrlmNotListed;
    *pi4_width = n->i4_space_w;
    // The width is written even when it is 0, so a caller can ignore this code and still have a
    // defined value.
    return n->i4_space_w == 0 ? kFrlmNoSpace : 0;
}

TVMW_API uint16_t wgl_frlm_get_max_font_height(const WGL_FRLM_T *pt_list) {
    if (pt_list == nullptr) return 0;
    int16_t top = 0;
    const WGL_FRLM_NODE_T *n = pt_list->pt_head;
    for (uint16_t i = 0; n != nullptr && i < pt_list->ui2_num; ++i, n = n->pt_next) {
        int16_t h = 0;
        // Handles whose height cannot be read are skipped, and an empty list answers 0.
        if (x_fe_get_height(n->h_font, &h) == FER_OK && h > top) top = h;
    }
    return static_cast<uint16_t>(top);
}

TVMW_API void wgl_frlm_get_font_reg_table(const WGL_FRLM_T *pt_list, const WGL_MSFS_FONT_REG_INFO_T **ppt_tbl,
                                          uint16_t *pui2_num) {
    // A null list leaves both outputs untouched.
    if (pt_list == nullptr) return;
    if (ppt_tbl != nullptr) *ppt_tbl = pt_list->pt_reg_tbl;
    if (pui2_num != nullptr) *pui2_num = pt_list->ui2_reg_num;
}

TVMW_API void wgl_frlm_set_font_reg_table(WGL_FRLM_T *pt_list, const WGL_MSFS_FONT_REG_INFO_T *pt_tbl,
                                          uint16_t ui2_num) {
    if (pt_list == nullptr) return;
    // The list keeps the pointer without copying the table, and fonts created later are matched
    // against it as well.
    pt_list->pt_reg_tbl = pt_tbl;
    pt_list->ui2_reg_num = ui2_num;
    WGL_FRLM_NODE_T *n = pt_list->pt_head;
    for (uint16_t i = 0; n != nullptr && i < pt_list->ui2_num; ++i, n = n->pt_next) {
        (void)wgl_msfs_update_font_reg_tbl(n->h_font, pt_tbl, ui2_num);  // an unmatched handle keeps its tag
        // A new tag can change the advance of the space, so it is measured after tagging. A failed
        // measurement stores 0 here, not the default of 24.
        n->i4_space_w = space_width(n->h_font, 0);
    }
}

TVMW_API int32_t wgl_frlm_change_font_attr(WGL_FRLM_T *pt_list, HANDLE_T *ph_font, const WGL_FONT_ATTR_T *pt_attr,
                                           uint32_t ui4_flags) {
    if (ph_font == nullptr || *ph_font == NULL_HANDLE || pt_attr == nullptr || ui4_flags == 0) return -1;
    const HANDLE_T old = *ph_font;
    // The node is looked up before the change, because afterwards *ph_font may already hold a
    // different handle.
    WGL_FRLM_NODE_T *n = pt_list != nullptr ? const_cast<WGL_FRLM_NODE_T *>(find(pt_list, old)) : nullptr;
    (void)wgl_font_change_attr(ph_font, pt_attr, ui4_flags);  // answered 0 whatever happened
    // The manager moved the list's reference to the variant: the node follows.
    if (n != nullptr && *ph_font != old) {
        // Without this the node would keep a handle whose reference was given up, and destroying
        // the list would release it once too often.
        n->h_font = *ph_font;
        n->i4_space_w = space_width(*ph_font, kDefaultSpaceW);
    }
    return 0;
}

}  // extern "C"
