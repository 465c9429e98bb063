// Teletext row parsing: the flash pattern of a row and one display item per
// cell position, from the cells of the page, the header, the side panels and
// the app layer. Reads the database, writes only the caller's buffers.
#include <algorithm>
#include <cstring>

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"
#include "wgl/widgets/ttx/wgl_ttx_cdb_internal.h"
#include "wgl/widgets/ttx/wgl_ttx_csc_tables.h"
#include "x_fe.h"

namespace {

constexpr uint8_t kMaxPos = 55;

// Where a row's cells and app cells come from, and how they are shown.
struct Src {
    const WGL_TTX_CELL_T *cells = nullptr;
    int ncells = 0;
    int delta = 0;  // position p shows cell p + delta
    const WGL_TTX_APP_CELL_T *app = nullptr;
    int napp = 0;
    GL_COLOR_T dft{};
    bool side = false;
    uint32_t box_type = 0;  // 0 main rows and side panels, 1 bottom rows, 2 header, 3 app panels
    // The database's states the cells are shown in, read once per row.
    bool bm = false, rev = false, black_subst = false, side_subst = false;
    GL_COLOR_T transp{};
    // The colour caches serving foreground and background indexes.
    const GL_COLOR_T *fgc = nullptr, *bgc = nullptr;
    // The font handles of the row's cells by style (1..15), looked up once.
    mutable HANDLE_T handles[16]{};
    mutable uint16_t tried = 0, found = 0;
    // The remap function of the first font of the font set that has one.
    WGL_TTX_REMAP_FCT_T remap = nullptr;
};

const WGL_TTX_CELL_T *cell_at(const Src &s, int p) {
    const int i = p + s.delta;
    return s.cells != nullptr && i >= 0 && i < s.ncells ? &s.cells[i] : nullptr;
}

const WGL_TTX_APP_CELL_T *app_at(const Src &s, int p) { return s.app != nullptr && p < s.napp ? &s.app[p] : nullptr; }

bool revealed(const WGL_TTX_CDB_T *c) { return (c->ui4_state & WGL_TTX_CDB_ST_REVEALED) != 0; }
bool box_mode(const WGL_TTX_CDB_T *c) { return wgl_ttx_cdb_main_page_check_box_mode(c) != 0; }
bool app_hidden(const WGL_TTX_CDB_T *c) { return (c->ui4_state & WGL_TTX_CDB_ST_APP_HIDDEN) != 0; }

uint32_t flash_mode(const WGL_TTX_CELL_T &cell) { return (cell.ui4_char >> 27) & 3; }
uint32_t flash_rate(const WGL_TTX_CELL_T &cell) { return cell.ui4_char >> 29; }
uint8_t fg_index(const WGL_TTX_CELL_T &cell) { return (cell.ui4_attr >> 8) & 31; }
uint8_t bg_index(const WGL_TTX_CELL_T &cell) { return (cell.ui4_attr >> 13) & 31; }
bool boxed(const WGL_TTX_CELL_T &cell) { return (cell.ui4_attr & 1) != 0; }
bool double_w(const WGL_TTX_CELL_T &cell) { return (cell.ui4_attr & 2) != 0; }

// What a row's cells are shown under, turned once per call into masks and
// table choices, so that a cell's rules are tests of its own bits and
// look-ups instead of branches on the database's states.
struct Row {
    uint32_t hide_mask = 0, hide_val = 0;     // (attr & mask) == val: the cell is a transparent fill
    uint32_t conceal = 0;                     // the concealed bit while not revealed, else 0
    uint32_t unboxed = 0;                     // 1 in box mode: an unboxed cell neither flashes nor shows
    uint32_t unboxed_transp = 0;              // 1 outside box mode: boxed colour 8 is transparent
    uint32_t black_subst = 0, side_keep = 0;  // third-word bits that allow or forbid substitution
    const WGL_TTX_FONT_ENTRY_T *font = nullptr;
};

// A row's colours by index: the caches' 32 entries, then the row's default
// (kDft) and the transparent colour (kTransp).
constexpr uint32_t kDft = 32, kTransp = 33;
struct Colors {
    GL_COLOR_T fg[34], bg[34];
};

// An app cell's own flash description, when it carries one.
const WGL_TTX_APP_FLASH_T *app_flash(const WGL_TTX_APP_CELL_T &a) {
    switch (a.ui4_type) {
    case WGL_TTX_APP_CELL_TEXT: return (a.u.t_text.ui2_style & 8) ? &a.u.t_text.t_flash : nullptr;
    case WGL_TTX_APP_CELL_IMG: return (a.u.t_img.ui1_flags & 2) ? &a.u.t_img.t_flash : nullptr;
    case WGL_TTX_APP_CELL_OVRD: return (a.u.t_ovrd.ui4_flags & 0x10) ? &a.u.t_ovrd.t_flash : nullptr;
    default: return nullptr;
    }
}

uint8_t desc_pattern(const WGL_TTX_APP_FLASH_T &f) {
    static constexpr uint8_t on_tbl[6] = {0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    static constexpr uint8_t off_tbl[6] = {0, 0x20, 0x30, 0x38, 0x3C, 0x3E};
    if (f.ui1_on == 0 || f.ui1_off == 0 || f.ui1_on + f.ui1_off != 6) return 0;
    return f.ui1_mode != 0 ? on_tbl[f.ui1_on] : off_tbl[f.ui1_off];
}

// The six-phase pattern by the character word's flash bits (mode | rate << 2):
// none for mode 0 and rates 6 and 7; a fixed one for rates 0..3; rates 4
// and 5 step with the cell's place in its run (kStepped).
constexpr uint8_t kStepped = 0xFF;
// clang-format off
constexpr uint8_t kFlashPtn[32] = {
    0, 0x07,     0x07,     0x07,      // rate 0
    0, 0x1B,     0x1B,     0x1B,      // rate 1
    0, 0x2D,     0x2D,     0x2D,      // rate 2
    0, 0x36,     0x36,     0x36,      // rate 3
    0, kStepped, kStepped, kStepped,  // rate 4
    0, kStepped, kStepped, kStepped,  // rate 5
    0, 0,        0,        0,         // rate 6
    0, 0,        0,        0,         // rate 7
};
// clang-format on

// Incrementing and decrementing rates: by the run of such cells before.
uint8_t stepped_pattern(const Src &s, int p) {
    const WGL_TTX_CELL_T &cell = s.cells[p + s.delta];
    const uint32_t mode = flash_mode(cell), rate = flash_rate(cell);
    unsigned run = 0;
    for (int i = p + s.delta - 1; i >= 0; --i) {
        const WGL_TTX_CELL_T &b = s.cells[i];
        if (flash_mode(b) != mode || flash_rate(b) != rate) break;
        ++run;
    }
    static constexpr uint8_t stepped[2][3] = {{0x1B, 0x2D, 0x36}, {0x1B, 0x36, 0x2D}};
    return stepped[rate - 4][run % 3];
}

// The pattern of a teletext cell at position p.
[[gnu::always_inline]] inline uint8_t cell_pattern(const Src &s, const Row &rw, const WGL_TTX_CELL_T &cell, int p) {
    const uint8_t v = kFlashPtn[cell.ui4_char >> 27];
    if ((cell.ui4_attr & rw.conceal) | (~cell.ui4_attr & rw.unboxed)) return 0;
    return __builtin_expect(v != kStepped, 1) ? v : stepped_pattern(s, p);
}

Row row_state(const WGL_TTX_CDB_T *c, const Src &s);

void compute_pattern(const WGL_TTX_CDB_T *c, const Src &s, int first, int last, uint8_t *ptn, BOOL_T *pb_flash) {
    std::memset(ptn, 0, WGL_TTX_FLASH_PTN_SIZE);
    const Row rw = row_state(c, s);
    unsigned any = 0;
    if (s.app == nullptr) {
        // No app cells: the teletext cells' own patterns, where there are cells.
        const int lo = std::max(first, -s.delta), hi = std::min(last, s.ncells - 1 - s.delta);
        for (int p = lo; s.cells != nullptr && p <= hi; ++p) {
            const WGL_TTX_CELL_T &cell = s.cells[p + s.delta];
            const uint8_t v = cell_pattern(s, rw, cell, p);
            ptn[p] = v;
            any |= v;
            if (double_w(cell) && p < kMaxPos) ptn[++p] = v;
        }
        ptn[56] = static_cast<uint8_t>(first);
        ptn[57] = static_cast<uint8_t>(last);
        if (pb_flash != nullptr) *pb_flash = any != 0;
        return;
    }
    for (int p = first; p <= last; ++p) {
        const WGL_TTX_APP_CELL_T *a = app_at(s, p);
        const WGL_TTX_CELL_T *cell = cell_at(s, p);
        uint8_t v = 0;
        bool from_cell = false;
        if (a != nullptr &&
            (a->ui4_type == WGL_TTX_APP_CELL_TEXT || a->ui4_type == WGL_TTX_APP_CELL_IMG || app_flash(*a) != nullptr)) {
            const WGL_TTX_APP_FLASH_T *f = app_flash(*a);
            v = f != nullptr ? desc_pattern(*f) : 0;
        } else if (cell != nullptr) {
            // Type 0, unknown types and type 3 without its own description
            // follow the teletext cell.
            v = cell_pattern(s, rw, *cell, p);
            from_cell = true;
        }
        ptn[p] = v;
        any |= v;
        if (from_cell && double_w(*cell) && p < kMaxPos) ptn[++p] = v;
    }
    ptn[56] = static_cast<uint8_t>(first);
    ptn[57] = static_cast<uint8_t>(last);
    if (pb_flash != nullptr) *pb_flash = any != 0;
}

// Colours.

GL_COLOR_T transparent(const WGL_TTX_CDB_T *c) {
    GL_COLOR_T t{};
    wgl_cvsst_get_transparent_color(c->pt_cvsst, &t);
    return t;
}

GL_COLOR_T index_color(const WGL_TTX_CDB_T *c, uint8_t idx, bool fg) {
    GL_COLOR_T out{};
    wgl_ttx_cdb_index_color(c, idx, fg, &out);
    return out;
}

// A row colour byte: 32 and above count as 0, 8 is transparent.
GL_COLOR_T row_color(const WGL_TTX_CDB_T *c, uint8_t idx) {
    if (idx >= 32) idx = 0;
    return idx == 8 ? transparent(c) : index_color(c, idx, false);
}

// The background rule: colour 8 is the row's default (transparent when boxed
// outside box mode), black (0 and 16) too where substitution applies; the
// cache's entry otherwise.
[[gnu::always_inline]] inline GL_COLOR_T background(const Row &rw, const Colors &cl, const WGL_TTX_CELL_T &cell) {
    const uint32_t b = bg_index(cell), ext = cell.ui4_ext;
    const uint32_t is8 = b == 8;
    const uint32_t subst = ((ext & rw.black_subst) | (~ext & rw.side_keep)) != 0;
    const uint32_t transp = is8 & cell.ui4_attr & rw.unboxed_transp;
    const uint32_t dft = is8 | (((b & 7) == 0) & subst);
    return cl.bg[dft ? kDft + transp : b];
}

bool underlined(const WGL_TTX_CELL_T &cell) {
    return (cell.ui4_ext & 0x10) && (cell.ui4_char & 3) != 2 && !(cell.ui4_char & 4);
}

void fill(WGL_TTX_DISP_ITEM_T *it, const GL_COLOR_T &clr) {
    std::memset(it, 0, sizeof *it);
    it->i4_kind = WGL_TTX_DI_FILL;
    it->u.t_fill.t_color = clr;
}

[[gnu::always_inline]] inline void fill_cell(const Src &s, WGL_TTX_DISP_ITEM_T *it, const GL_COLOR_T &clr,
                                             const WGL_TTX_CELL_T &cell, bool line) {
    fill(it, clr);
    if (!line || !underlined(cell)) return;
    it->u.t_fill.t_line = s.fgc[fg_index(cell)];
    it->u.t_fill.ui1_double_w = double_w(cell);
    it->u.t_fill.ui1_double_h = (cell.ui4_attr >> 2) & 1;
    it->u.t_fill.ui1_attr_bit4 = (cell.ui4_attr >> 4) & 1;
    it->u.t_fill.ui1_attr_bit3 = (cell.ui4_attr >> 3) & 1;
    it->u.t_fill.ui1_line = 1;
}

void nothing(WGL_TTX_DISP_ITEM_T *it) { std::memset(it, 0, sizeof *it); }

// Fonts: the first entry of the chosen font set, in the requested style or
// else the regular one.
const WGL_TTX_FONT_ENTRY_T *font_entry(const WGL_TTX_CDB_T *c) {
    const WGL_TTX_CELL_DESC_T *d = c->pt_cell_desc;
    return d != nullptr && d->ui2_font_count != 0 && d->pt_fonts != nullptr ? &d->pt_fonts[0] : nullptr;
}

bool font_handle(const WGL_TTX_CDB_T *c, uint32_t style, HANDLE_T *ph) {
    const WGL_TTX_FONT_ENTRY_T *f = font_entry(c);
    if (f == nullptr || c->pt_frlm == nullptr) return false;
    WGL_FONT_INFO_T info{};
    info.e_font_size = f->e_font_size;
    info.e_cmap = FE_CMAP_ENC_UNICODE;
    if (f->ps_font_name != nullptr) std::strncpy(info.s_font_name, f->ps_font_name, sizeof info.s_font_name - 1);
    info.e_font_style = style;
    if (wgl_frlm_get_handle_by_info(c->pt_frlm, &info, ph) == WGLR_OK) return true;
    info.e_font_style = FE_STYLE_REGULAR;
    return style != FE_STYLE_REGULAR && wgl_frlm_get_handle_by_info(c->pt_frlm, &info, ph) == WGLR_OK;
}

// A cell's font handle through the row's memory of the styles asked.
[[gnu::always_inline]] inline bool row_font_handle(const WGL_TTX_CDB_T *c, const Src &s, uint32_t style, HANDLE_T *ph) {
    const uint16_t bit = uint16_t(1u << (style & 15));
    if (__builtin_expect(!(s.tried & bit), 0)) {
        s.tried |= bit;
        if (font_handle(c, style, &s.handles[style & 15])) s.found |= bit;
    }
    *ph = s.handles[style & 15];
    return (s.found & bit) != 0;
}

WGL_TTX_REMAP_FCT_T first_remap(const WGL_TTX_CDB_T *c) {
    const WGL_TTX_CELL_DESC_T *d = c->pt_cell_desc;
    if (d == nullptr || d->pt_fonts == nullptr) return nullptr;
    for (uint16_t i = 0; i < d->ui2_font_count; ++i)
        if (d->pt_fonts[i].pf_remap != nullptr) return d->pt_fonts[i].pf_remap;
    return nullptr;
}

uint16_t remap(const Src &s, uint16_t code) {
    uint16_t out = code;
    return s.remap != nullptr && s.remap(code, &out) != 0 ? out : code;
}

[[gnu::always_inline]] inline void glyph(WGL_TTX_DISP_ITEM_T *it, HANDLE_T h, uint16_t code,
                                         const WGL_TTX_FONT_ENTRY_T *f, uint32_t size_variant, uint32_t part,
                                         uint32_t style, const GL_COLOR_T &fg, const GL_COLOR_T &bg, bool underline) {
    std::memset(it, 0, sizeof *it);
    it->i4_kind = WGL_TTX_DI_GLYPH;
    auto &g = it->u.t_glyph;
    g.ui4_style = style;
    g.h_font = h;
    g.ui2_code = code;
    if (f != nullptr) {
        g.ui1_cols = f->ui1_cols;
        g.ui1_rows = f->ui1_rows;
        g.i2_offset_y = f->i2_offset_y;
        g.i2_offset_b = f->i2_offset_b;
        const WGL_TTX_PART_TBL_T *t = f->pt_parts;
        if (t != nullptr && part < t->ui1_count && t->apt_parts[size_variant & 3] != nullptr) {
            const WGL_TTX_PART_T &pp = t->apt_parts[size_variant & 3][part];
            g.ui1_part_x = pp.ui1_x;
            g.ui1_part_y = pp.ui1_y;
            if (pp.ui1_flag_a) g.ui4_style |= 8;
            if (pp.ui1_flag_b) g.ui4_style |= 16;
        }
    }
    g.t_fg = fg;
    g.t_bg = bg;
    g.ui1_underline = underline;
}

// The flash state of a cell in a phase: mode 1 hides it while the phase's
// bit is set, mode 2 while it is clear, mode 3 swaps its colour tables.
// By mode << 1 | the phase's bit: 1 invisible, 2 swapped.
constexpr uint32_t kFlashState[8] = {0, 0, 0, 1, 1, 0, 0, 2};

void flash_state(const WGL_TTX_CELL_T &cell, bool flash_bit, bool *invisible, bool *swap) {
    const uint8_t st = kFlashState[flash_mode(cell) << 1 | uint32_t(flash_bit)];
    *invisible = st & 1;
    *swap = st & 2;
}

// A foreground index's colour: 8 is the row's default (transparent when
// boxed outside box mode).
[[gnu::always_inline]] inline GL_COLOR_T foreground(const Row &rw, const Colors &cl, const WGL_TTX_CELL_T &cell,
                                                    uint32_t f) {
    return cl.fg[f == 8 ? kDft + (cell.ui4_attr & rw.unboxed_transp) : f];
}

// One teletext cell, with an optional override (the parse's main loop calls
// it without one, for rows without app cells).
template <bool kOverride>
[[gnu::always_inline]] inline void convert_cell(const WGL_TTX_CDB_T *c, const Src &s, const Row &rw, const Colors &cl,
                                                const WGL_TTX_CELL_T &cell, bool flash_bit,
                                                const WGL_TTX_APP_OVRD_T *ov, WGL_TTX_DISP_ITEM_T *it) {
    const uint32_t at = cell.ui4_attr, ext = cell.ui4_ext;
    if ((at & rw.hide_mask) == rw.hide_val) {
        fill(it, s.transp);
        return;
    }
    const bool own_flash = kOverride && ov != nullptr && (ov->ui4_flags & 0x10);
    const uint32_t st = own_flash ? (flash_bit ? 1u : 0u) : kFlashState[flash_mode(cell) << 1 | uint32_t(flash_bit)];
    const bool inverse = (ext & 8) != 0;
    GL_COLOR_T bg;
    if (kOverride && ov != nullptr && (ov->ui4_flags & 0x40))
        bg = ov->t_bg;
    else if (inverse)
        bg = cl.bg[fg_index(cell)];
    else
        bg = background(rw, cl, cell);
    if ((st & 1) | (at & rw.conceal)) {
        fill(it, bg);
        return;
    }
    uint16_t code = 0x20;
    const bool smooth = (cell.ui4_char & 7) == 2;
    if (kOverride && ov != nullptr && (ov->ui4_flags & 1)) {
        code = ov->ui2_code;
    } else {
        // A space is what the cell's set gives, not code 0x20: the Arabic
        // G2 set's 0x20 is a letter form, and other sets have spaces
        // elsewhere. A mosaic's 0x20 has no block set: a blank as well.
        const bool blank_mosaic =
            !smooth && (cell.ui4_char & 3) == 2 && (cell.ui4_char & (0x7Fu << 16)) == (0x20u << 16);
        code = blank_mosaic ? kTtxSpace : ttx_csc_convert(&c->t_csc, &cell);
        if (code == kTtxSpace) {
            fill_cell(s, it, bg, cell, true);
            return;
        }
    }
    code = remap(s, code);
    // Italic 2, bold 4, underline 8.
    uint32_t style =
        FE_STYLE_REGULAR | ((cell.ui4_char >> 25) & 1) << 1 | ((cell.ui4_char >> 24) & 1) << 2 | (ext & 0x10) >> 1;
    if (kOverride && ov != nullptr) {
        if (ov->ui4_flags & 2) style = (style & ~2u) | (ov->ui2_style & 1u) << 1;
        if (ov->ui4_flags & 4) style = (style & ~4u) | ((ov->ui2_style >> 1) & 1u) << 2;
        if (ov->ui4_flags & 8) style = (style & ~8u) | ((ov->ui2_style >> 2) & 1u) << 3;
    }
    HANDLE_T h = NULL_HANDLE;
    if (!row_font_handle(c, s, style, &h)) {
        fill_cell(s, it, bg, cell, true);
        return;
    }
    GL_COLOR_T fg;
    if (kOverride && ov != nullptr && (ov->ui4_flags & 0x20))
        fg = ov->t_fg;
    else
        fg = foreground(rw, cl, cell, (inverse ? bg_index(cell) : fg_index(cell)) ^ (st & 2 ? 8u : 0u));
    const uint32_t gstyle = (at >> 1 & 3) | ((cell.ui4_char >> 23 & 1) << 2);
    glyph(it, h, code, rw.font, at >> 1 & 3, at >> 3 & 31, gstyle, fg, bg, underlined(cell));
}

void convert_drcs(const WGL_TTX_CDB_T *c, const Src &s, const Row &rw, const Colors &cl, const WGL_TTX_CELL_T &cell,
                  bool flash_bit, WGL_TTX_DISP_ITEM_T *it) {
    bool invisible = false, swap = false;
    flash_state(cell, flash_bit, &invisible, &swap);
    const bool inverse = (cell.ui4_ext & 8) != 0;
    const GL_COLOR_T bg = inverse ? cl.bg[fg_index(cell)] : background(rw, cl, cell);
    // Pattern numbers reach 511, the page has 384 patterns; a page without
    // patterns shows the background.
    const uint32_t n = (cell.ui4_char >> 2) & 0x1FF;
    const WGL_TTX_PAGE_INFO_T &pg = c->t_page;
    const uint8_t *ptns = c->ui4_page_ref != 0 && (pg.ui4_flags & WGL_TTX_PAGE_FLAG_DRCS) && pg.pt_drcs != nullptr
                              ? pg.pt_drcs->pui1_patterns
                              : nullptr;
    if (invisible || ptns == nullptr || n >= WGL_TTX_DRCS_PTN_NUM) {
        fill_cell(s, it, bg, cell, !invisible);
        return;
    }
    uint8_t f = inverse ? bg_index(cell) : fg_index(cell);
    if (swap) f ^= 8;
    std::memset(it, 0, sizeof *it);
    it->i4_kind = WGL_TTX_DI_DRCS;
    auto &d = it->u.t_drcs;
    const uint32_t a = cell.ui4_attr;
    d.ui4_flags = ((cell.ui4_char >> 11) & 1) | (a & 2) | (a & 4) | ((a >> 4 & 1) << 3) | ((a >> 3 & 1) << 4) |
                  (swap ? 0x20u : 0u);
    d.ui2_ptn = static_cast<uint16_t>(n);
    d.t_fg = f == 8 ? s.dft : s.fgc[f];
    d.t_bg = bg;
    d.pui1_ptn = ptns + n * WGL_TTX_DRCS_PTN_SIZE;
    d.ui1_underline = (cell.ui4_ext >> 4) & 1;
}

// App text of a code, part and style: a glyph, an image of the font set, a
// fill in its background, or nothing.
void app_text(const WGL_TTX_CDB_T *c, uint16_t code, uint8_t col, uint8_t row, uint32_t style, const GL_COLOR_T &fg,
              const GL_COLOR_T &bg, bool bg_dft_nothing, bool flash, WGL_TTX_DISP_ITEM_T *it) {
    if (!flash) {
        const WGL_TTX_FONT_ENTRY_T *f = font_entry(c);
        HANDLE_T h = NULL_HANDLE;
        if (f != nullptr && col < f->ui1_cols && row < f->ui1_rows && font_handle(c, style, &h)) {
            glyph(it, h, code, f, 0, 0, 0, fg, bg, false);
            it->u.t_glyph.ui1_part_x = col;
            it->u.t_glyph.ui1_part_y = row;
            return;
        }
        const WGL_TTX_CELL_DESC_T *d = c->pt_cell_desc;
        const WGL_TTX_IMG_ENTRY_T *img = nullptr;
        if (f == nullptr && d != nullptr && d->pt_imgs != nullptr)
            for (uint16_t i = 0; i < d->ui2_img_count; ++i)
                if (static_cast<uint16_t>(d->pt_imgs[i].i2_id) == code) img = &d->pt_imgs[i];
        if (img != nullptr && col < img->ui1_cols && row < img->ui1_rows) {
            std::memset(it, 0, sizeof *it);
            it->i4_kind = WGL_TTX_DI_IMG;
            it->u.t_img.pt_img = img;
            it->u.t_img.ui1_col = col;
            it->u.t_img.ui1_row = row;
            it->u.t_img.t_fg = fg;
            it->u.t_img.t_bg = bg;
            return;
        }
    }
    if (bg_dft_nothing)
        nothing(it);
    else
        fill(it, bg);
}

uint32_t app_style(uint16_t bits) {
    return FE_STYLE_REGULAR | (bits & 1 ? 2u : 0u) | (bits & 2 ? 4u : 0u) | (bits & 4 ? 8u : 0u);
}

void convert_app(const WGL_TTX_CDB_T *c, const Src &s, const WGL_TTX_APP_CELL_T &a, bool flash_bit,
                 WGL_TTX_DISP_ITEM_T *it) {
    switch (a.ui4_type) {
    case WGL_TTX_APP_CELL_TEXT: {
        const WGL_TTX_APP_TEXT_T &t = a.u.t_text;
        const bool dft = t.ui1_flags & 1;
        app_text(c, t.ui2_code, t.ui1_part_col, t.ui1_part_row, app_style(t.ui2_style), t.t_fg, dft ? s.dft : t.t_bg,
                 dft, flash_bit, it);
        return;
    }
    case WGL_TTX_APP_CELL_IMG: {
        const WGL_TTX_APP_IMG_T &m = a.u.t_img;
        const bool dft = m.ui1_flags & 1;
        if (flash_bit) {
            if (dft)
                nothing(it);
            else
                fill(it, m.t_bg);
            return;
        }
        std::memset(it, 0, sizeof *it);
        it->i4_kind = WGL_TTX_DI_APP_IMG;
        auto &o = it->u.t_app_img;
        o.ui1_align = m.ui1_align;
        o.h_img_tpl = m.h_img_tpl;
        o.ui1_width = m.ui1_width;
        o.ui1_height = m.ui1_height;
        o.ui1_first_col = m.ui1_first_col;
        o.ui1_first_row = m.ui1_first_row;
        o.t_bg = dft ? s.dft : m.t_bg;
        return;
    }
    case WGL_TTX_APP_CELL_OVRD: {
        const WGL_TTX_APP_OVRD_T &o = a.u.t_ovrd;
        if ((o.ui4_flags & 1) && (o.ui4_flags & 0x20) && !flash_bit) {
            uint16_t bits = 0;
            if (o.ui4_flags & 2) bits |= o.ui2_style & 1;
            if (o.ui4_flags & 4) bits |= o.ui2_style & 2;
            if (o.ui4_flags & 8) bits |= o.ui2_style & 4;
            const bool has_bg = o.ui4_flags & 0x40;
            app_text(c, o.ui2_code, o.ui1_part_col, o.ui1_part_row, app_style(bits), o.t_fg, o.t_bg, !has_bg, false,
                     it);
            return;
        }
        if (o.ui4_flags & 0x40)
            fill(it, o.t_bg);
        else
            nothing(it);
        return;
    }
    default: nothing(it); return;
    }
}

bool range_ok(int first, int last, int max) { return first <= last && last <= max; }

Row row_state(const WGL_TTX_CDB_T *c, const Src &s) {
    Row rw;
    if (!s.bm) {
        rw.hide_mask = 1u | 31u << 8 | 31u << 13;  // boxed, colours 8 on 8
        rw.hide_val = 1u | 8u << 8 | 8u << 13;
        rw.unboxed_transp = 1;
    } else if (!wgl_ttx_cdb_check_box_show_type_on(c, s.box_type)) {
        rw.hide_mask = 1;  // unboxed
        rw.hide_val = 0;
    } else {
        rw.hide_mask = 0;  // never
        rw.hide_val = 1;
    }
    rw.conceal = s.rev ? 0 : 1u << 18;
    rw.unboxed = s.bm ? 1 : 0;
    rw.black_subst = s.black_subst ? 1u << 12 : 0;
    rw.side_keep = s.side_subst ? 1u << 8 : 0;
    rw.font = font_entry(c);
    return rw;
}

// The teletext cells at positions lo..hi of a row without app cells, the
// item of position p at items[p - first]. kOwnPattern: the flash pattern is made in the same pass
// (as compute_pattern makes it: a double-width cell's pattern also covers
// the next position) and whether anything flashes goes to *pb_flash;
// otherwise it is the given one.
template <bool kOwnPattern>
void cells(const WGL_TTX_CDB_T *c, const Src &s, const Row &rw, const Colors &cl, int lo, int hi, const uint8_t *ptn,
           unsigned phase_bit, WGL_TTX_DISP_ITEM_T *items, int first, BOOL_T *pb_flash) {
    unsigned any = 0;
    bool carry = false;  // the position takes the pattern of the double-width cell before
    uint8_t carried = 0;
    for (int p = lo; p <= hi; ++p) {
        const WGL_TTX_CELL_T &cell = s.cells[p + s.delta];  // lo..hi: there are cells
        uint8_t v;
        if (!kOwnPattern) {
            v = ptn[p];
        } else if (carry) {
            v = carried;
            carry = false;
        } else {
            v = cell_pattern(s, rw, cell, p);
            any |= v;
            carry = double_w(cell) && p < kMaxPos;
            carried = v;
        }
        const bool bit = (v & phase_bit) != 0;
        if (__builtin_expect((cell.ui4_char & 3) == 3, 0))
            convert_drcs(c, s, rw, cl, cell, bit, &items[p - first]);
        else
            convert_cell<false>(c, s, rw, cl, cell, bit, nullptr, &items[p - first]);
    }
    if (kOwnPattern && pb_flash != nullptr) *pb_flash = any != 0;
}

// The dispatcher: the pattern must describe exactly the range parsed. A row
// without app cells may come without one (nullptr): its pattern is then made
// while parsing, and whether anything flashes goes to *pb_flash.
int32_t parse(const WGL_TTX_CDB_T *c, const Src &s, const uint8_t *ptn, uint8_t phase, WGL_TTX_DISP_ITEM_T *items,
              int first, int last, BOOL_T *pb_flash = nullptr) {
    if (ptn != nullptr && (ptn[56] != first || ptn[57] != last)) return WGLR_INV_ARG;
    const Row rw = row_state(c, s);
    Colors cl;
    std::memcpy(cl.fg, s.fgc, 32 * sizeof *cl.fg);
    std::memcpy(cl.bg, s.bgc, 32 * sizeof *cl.bg);
    cl.fg[kDft] = cl.bg[kDft] = s.dft;
    cl.fg[kTransp] = cl.bg[kTransp] = s.transp;
    const unsigned phase_bit = phase < 6 ? 1u << (5 - phase) : 0;
    if (s.app == nullptr) {
        // No app cells: the positions lo..hi show teletext cells, the others
        // nothing.
        const int lo = s.cells != nullptr ? std::max(first, -s.delta) : last + 1;
        const int hi = s.cells != nullptr ? std::min(last, s.ncells - 1 - s.delta) : last;
        for (int p = first; p <= last; ++p) {
            if (p >= lo && p <= hi) continue;
            if (s.bm)
                fill(&items[p - first], s.transp);
            else
                nothing(&items[p - first]);
        }
        if (ptn != nullptr)
            cells<false>(c, s, rw, cl, lo, hi, ptn, phase_bit, items, first, pb_flash);
        else
            cells<true>(c, s, rw, cl, lo, hi, ptn, phase_bit, items, first, pb_flash);
        return WGLR_OK;
    }
    for (int p = first; p <= last; ++p) {
        WGL_TTX_DISP_ITEM_T *it = &items[p - first];
        const bool bit = (ptn[p] & phase_bit) != 0;
        const WGL_TTX_CELL_T *cell = cell_at(s, p);
        const WGL_TTX_APP_CELL_T *a = app_at(s, p);
        if (cell == nullptr && a == nullptr) {
            if (s.bm)
                fill(it, s.transp);
            else
                nothing(it);
        } else if (cell == nullptr) {
            convert_app(c, s, *a, bit, it);
        } else if (a != nullptr && (a->ui4_type == WGL_TTX_APP_CELL_TEXT || a->ui4_type == WGL_TTX_APP_CELL_IMG)) {
            convert_app(c, s, *a, bit, it);
        } else if ((cell->ui4_char & 3) == 3 && (a == nullptr || a->ui4_type != WGL_TTX_APP_CELL_OVRD)) {
            convert_drcs(c, s, rw, cl, *cell, bit, it);
        } else {
            // Unknown app types show the cell as type 0 does.
            const bool ovrd = a != nullptr && a->ui4_type == WGL_TTX_APP_CELL_OVRD;
            convert_cell<true>(c, s, rw, cl, *cell, bit, ovrd ? &a->u.t_ovrd : nullptr, it);
        }
    }
    return WGLR_OK;
}

const WGL_TTX_APP_CELL_T *mask_cells(const WGL_TTX_CDB_T *c, uint8_t row) {
    if (app_hidden(c)) return nullptr;
    const WGL_TTX_APP_MASK_T *m = wgl_ttx_amm_get(&c->t_amm, row);
    return m != nullptr ? m->at_cells : nullptr;
}

// A row source with the database's states.
void bind(const WGL_TTX_CDB_T *c, Src &s, bool side) {
    const WGL_TTX_PAGE_INFO_T &pg = c->t_page;
    const bool page = c->ui4_page_ref != 0;
    s.side = side;
    s.bm = box_mode(c);
    s.rev = revealed(c);
    s.transp = transparent(c);
    s.fgc = ttx_cdb_color_cache(c, true);
    s.bgc = ttx_cdb_color_cache(c, false);
    s.remap = first_remap(c);
    s.black_subst = page && (pg.ui4_flags & WGL_TTX_PAGE_FLAG_BLACK_SUBST) && pg.ui1_black_subst == 1;
    s.side_subst = side && page && (pg.ui4_flags & WGL_TTX_PAGE_FLAG_SIDE_PANELS);
}

Src header_src(const WGL_TTX_CDB_T *c) {
    Src s;
    bind(c, s, false);
    if (c->ui4_hdr_flags & WGL_TTX_HDR_ROW_COLOR)
        s.dft = row_color(c, c->ui1_hdr_row_color);
    else
        s.dft = c->t_eff_row;
    if (!(c->ui4_hdr_flags & (WGL_TTX_HDR_SUPPRESSED | WGL_TTX_HDR_NO_CONTENT))) {
        s.cells = c->at_hdr_cells;
        s.ncells = 40;
    }
    s.app = mask_cells(c, 0);
    s.napp = 40;
    s.box_type = 2;
    return s;
}

// A main or side-panel row's default colour and cells.
template <typename Row>
void row_src(const WGL_TTX_CDB_T *c, const Row *r, int n, Src &s) {
    s.dft = c->t_eff_row;
    if (r == nullptr) return;
    if (r->ui1_flags & WGL_TTX_ROW_FLAG_ROW_COLOR) s.dft = row_color(c, r->ui1_row_color);
    if (!(r->ui1_flags & WGL_TTX_ROW_FLAG_NO_CELLS)) {
        s.cells = r->at_cells;
        s.ncells = n;
    }
}

// Row 1 with the clock field's overlay, in the caller's storage.
Src main_src(const WGL_TTX_CDB_T *c, uint8_t row, WGL_TTX_CELL_T *row1) {
    Src s;
    bind(c, s, false);
    row_src(c, c->apt_main_rows[row], 40, s);
    if (row == 1 && s.cells != nullptr && c->ui1_clock_row1_mask != 0) {
        std::memcpy(row1, s.cells, 40 * sizeof *row1);
        for (uint8_t i = 0; i < 8; ++i)
            if (c->ui1_clock_row1_mask & (1u << i)) row1[32 + i] = c->at_clock_row1[i];
        s.cells = row1;
    }
    s.app = mask_cells(c, row);
    s.napp = 56;
    return s;
}

int32_t slot_src(const WGL_TTX_CDB_T *c, uint8_t slot, Src &s) {
    const WGL_TTX_ROW_T *r = nullptr;
    uint8_t mask_row = 0;
    const int32_t ret = wgl_ttx_cdb_mp_tr_get_slot_content(c, slot, &r, &mask_row);
    if (ret != WGLR_OK) return ret;
    bind(c, s, false);
    row_src(c, r, 40, s);
    s.app = mask_cells(c, mask_row);
    s.napp = 40;
    s.box_type = 1;
    return WGLR_OK;
}

Src side_src(const WGL_TTX_CDB_T *c, uint8_t row, uint8_t side) {
    Src s;
    bind(c, s, true);
    row_src(c, c->apt_sp_rows[row], 16, s);
    const int l = c->ui4_page_ref != 0 && c->t_page.pt_side_pnl != nullptr ? c->t_page.pt_side_pnl->ui1_left_cols : 0;
    s.delta = side == 2 ? -(l + 40) : side == 3 ? l : -l;
    return s;
}

Src panel_src(const WGL_TTX_CDB_T *c, const WGL_TTX_APL_NODE_T *node) {
    Src s;
    bind(c, s, false);
    const WGL_TTX_APP_PNL_T &p = node->t_info;
    if ((p.ui1_flags & WGL_TTX_APP_PNL_FLAG_BG_DFT) && !app_hidden(c)) {
        s.dft = p.t_bg;
        if (c->t_mix.ui4_mode & WGL_TTX_MIX_BG) s.dft.a = c->aui1_alpha_scale[s.dft.a];
    } else {
        s.dft = c->t_eff_screen;
    }
    if (!app_hidden(c) && !(p.ui1_flags & WGL_TTX_APP_PNL_FLAG_NO_CELL)) {
        s.app = p.at_cells;
        s.napp = p.ui4_cell_count <= 56 ? static_cast<int>(p.ui4_cell_count) : 56;
    }
    s.box_type = 3;
    return s;
}

int32_t run(const WGL_TTX_CDB_T *c, const Src &s, uint8_t phase, GL_COLOR_T *pt_dft, WGL_TTX_DISP_ITEM_T *items,
            BOOL_T *pb_flash, int first, int last) {
    if (items == nullptr) return WGLR_INV_ARG;
    if (pt_dft != nullptr) *pt_dft = s.dft;
    if (s.app == nullptr) return parse(c, s, nullptr, phase, items, first, last, pb_flash);
    uint8_t ptn[WGL_TTX_FLASH_PTN_SIZE];
    compute_pattern(c, s, first, last, ptn, pb_flash);
    return parse(c, s, ptn, phase, items, first, last);
}

bool boxed_row(const WGL_TTX_CDB_T *c, const Src &s) {
    if (!box_mode(c) || s.cells == nullptr) return false;
    for (int i = 0; i < s.ncells; ++i)
        if (boxed(s.cells[i])) return true;
    return false;
}

}  // namespace

int32_t ttx_cdb_parse_with_pattern(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, const uint8_t *pui1_ptn,
                                   uint8_t ui1_phase, WGL_TTX_DISP_ITEM_T *pt_items, uint8_t ui1_first,
                                   uint8_t ui1_last) {
    if (ui1_row < 1 || ui1_row > 23 || !range_ok(ui1_first, ui1_last, kMaxPos)) return WGLR_INV_ARG;
    WGL_TTX_CELL_T row1[40];
    return parse(pt_cdb, main_src(pt_cdb, ui1_row, row1), pui1_ptn, ui1_phase, pt_items, ui1_first, ui1_last);
}

int32_t wgl_ttx_cdb_hp_parse_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_first, uint8_t ui1_last,
                                           uint8_t *pui1_ptn, BOOL_T *pb_flash) {
    if (pui1_ptn == nullptr || !range_ok(ui1_first, ui1_last, 39)) return WGLR_INV_ARG;
    compute_pattern(pt_cdb, header_src(pt_cdb), ui1_first, ui1_last, pui1_ptn, pb_flash);
    return WGLR_OK;
}

int32_t wgl_ttx_cdb_mp_extr_parse_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, uint8_t ui1_first,
                                                uint8_t ui1_last, uint8_t *pui1_ptn, BOOL_T *pb_flash) {
    if (pui1_ptn == nullptr || ui1_row < 1 || ui1_row > 23 || !range_ok(ui1_first, ui1_last, kMaxPos))
        return WGLR_INV_ARG;
    WGL_TTX_CELL_T row1[40];
    compute_pattern(pt_cdb, main_src(pt_cdb, ui1_row, row1), ui1_first, ui1_last, pui1_ptn, pb_flash);
    return WGLR_OK;
}

int32_t wgl_ttx_cdb_mp_tr_parse_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_slot, uint8_t ui1_first,
                                              uint8_t ui1_last, uint8_t *pui1_ptn, BOOL_T *pb_flash) {
    if (pui1_ptn == nullptr || ui1_slot > 1 || !range_ok(ui1_first, ui1_last, 39)) return WGLR_INV_ARG;
    Src s;
    const int32_t ret = slot_src(pt_cdb, ui1_slot, s);
    if (ret != WGLR_OK) return ret;
    compute_pattern(pt_cdb, s, ui1_first, ui1_last, pui1_ptn, pb_flash);
    return WGLR_OK;
}

int32_t wgl_ttx_cdb_sp_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, uint8_t ui1_first, uint8_t ui1_last,
                                     uint8_t ui1_side, uint8_t *pui1_ptn, BOOL_T *pb_flash) {
    if (pui1_ptn == nullptr || ui1_row > 25 || !range_ok(ui1_first, ui1_last, kMaxPos)) return WGLR_INV_ARG;
    compute_pattern(pt_cdb, side_src(pt_cdb, ui1_row, ui1_side), ui1_first, ui1_last, pui1_ptn, pb_flash);
    return WGLR_OK;
}

int32_t wgl_ttx_cdb_app_pnl_parse_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_APL_NODE_T *pt_node,
                                                uint8_t ui1_first, uint8_t ui1_last, uint8_t *pui1_ptn,
                                                BOOL_T *pb_flash) {
    if (pui1_ptn == nullptr || pt_node == nullptr || !range_ok(ui1_first, ui1_last, kMaxPos)) return WGLR_INV_ARG;
    compute_pattern(pt_cdb, panel_src(pt_cdb, pt_node), ui1_first, ui1_last, pui1_ptn, pb_flash);
    return WGLR_OK;
}

int32_t wgl_ttx_cdb_hp_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                 WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash, uint8_t ui1_first, uint8_t ui1_last) {
    if (!range_ok(ui1_first, ui1_last, 39)) return WGLR_INV_ARG;
    return run(pt_cdb, header_src(pt_cdb), ui1_phase, pt_dft, pt_items, pb_flash, ui1_first, ui1_last);
}

int32_t wgl_ttx_cdb_mp_extr_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                      WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash, uint8_t ui1_row,
                                      uint8_t ui1_first, uint8_t ui1_last) {
    if (ui1_row < 1 || ui1_row > 23 || !range_ok(ui1_first, ui1_last, kMaxPos)) return WGLR_INV_ARG;
    WGL_TTX_CELL_T row1[40];
    return run(pt_cdb, main_src(pt_cdb, ui1_row, row1), ui1_phase, pt_dft, pt_items, pb_flash, ui1_first, ui1_last);
}

int32_t wgl_ttx_cdb_mp_tr_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                    WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash, uint8_t ui1_slot,
                                    uint8_t ui1_first, uint8_t ui1_last) {
    if (ui1_slot > 1 || !range_ok(ui1_first, ui1_last, 39)) return WGLR_INV_ARG;
    Src s;
    const int32_t ret = slot_src(pt_cdb, ui1_slot, s);
    if (ret != WGLR_OK) return ret;
    return run(pt_cdb, s, ui1_phase, pt_dft, pt_items, pb_flash, ui1_first, ui1_last);
}

int32_t wgl_ttx_cdb_sp_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                 WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash, uint8_t ui1_row, uint8_t ui1_first,
                                 uint8_t ui1_last, uint8_t ui1_side) {
    if (ui1_row > 25 || !range_ok(ui1_first, ui1_last, kMaxPos)) return WGLR_INV_ARG;
    return run(pt_cdb, side_src(pt_cdb, ui1_row, ui1_side), ui1_phase, pt_dft, pt_items, pb_flash, ui1_first, ui1_last);
}

int32_t wgl_ttx_cdb_app_pnl_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                      WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash,
                                      const WGL_TTX_APL_NODE_T *pt_node, uint8_t ui1_first, uint8_t ui1_last) {
    if (pt_node == nullptr || !range_ok(ui1_first, ui1_last, kMaxPos)) return WGLR_INV_ARG;
    return run(pt_cdb, panel_src(pt_cdb, pt_node), ui1_phase, pt_dft, pt_items, pb_flash, ui1_first, ui1_last);
}

BOOL_T wgl_ttx_cdb_mp_extr_check_boxed(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row) {
    if (ui1_row < 1 || ui1_row > 23) return 0;
    WGL_TTX_CELL_T row1[40];
    return boxed_row(pt_cdb, main_src(pt_cdb, ui1_row, row1));
}

BOOL_T wgl_ttx_cdb_mp_tr_check_boxed(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_slot) {
    Src s;
    return ui1_slot <= 1 && slot_src(pt_cdb, ui1_slot, s) == WGLR_OK && boxed_row(pt_cdb, s);
}
