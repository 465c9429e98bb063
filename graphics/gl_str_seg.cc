// Segmented string rendering: runs of characters built in the scratch
// surface, then keyed or composed onto the target, so that anti-aliased text
// blends with what the target already shows. Backgrounds, fixed cells,
// kerning, tab and skip characters, underline spans and subsets.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/gl_color.h"
#include "graphics/gl_dfb_ops.h"
#include "graphics/gl_report.h"
#include "graphics/gl_seams.h"
#include "graphics/gl_str.h"
#include "graphics/gl_str_seg.h"
#include "graphics/sw/gl_raster.h"
#include "x_dbg.h"
#include "x_gl_str.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

// Draws a UTF-16 string run by run, laying glyphs out in a shared scratch surface and then copying
// each finished run to the target by colour key or by alpha composition. The exported calls pack
// their parameters into a SegArgs, and draw_segmented checks it, takes the scratch mutex and then
// the target, and hands both to a Renderer. Its run() alternates between CPU writes to locked
// scratch pixels and DirectFB operations, so the scratch lock is dropped before each background
// fill or copy and taken again after it. A run's background goes down before its glyphs, and the
// underline bar comes last, once the spans of the runs are known.
constexpr const char *kSrcStr = "gl_dfb_sw_str_render";
constexpr UTF16_T kTab = 0x0009;

// Strings, lists and the background and effect colours are borrowed pointers and must outlive the
// draw; only the text colour is copied. A null skip list goes with a zero length, which
// draw_segmented enforces.
struct SegArgs {
    HANDLE_T h_surf;
    int32_t i4_x, i4_y, i4_box_top;
    const UTF16_T *w2s_str;
    uint32_t n;
    const UTF16_T *w2s_skip;
    uint16_t ui2_skip_len;
    const UTF16_T *w2s_no_ul;  // skip-underline call only (may be null there too)
    uint16_t ui2_no_ul_len;
    bool b_ul_records;
    HANDLE_T h_fnt;
    GL_COLOR_T t_fg;
    const GL_COLOR_T *pt_bg;
    const GL_COLOR_T *pt_eff;
    bool b_fixed;
    int32_t i4_cell_w;
    int32_t i4_skip_adv;
    int32_t i4_box_h;
    int32_t i4_bg_offset;
    uint32_t ui4_blend;
    const uint16_t *pui2_subset;  // null: every character
    uint16_t ui2_subset_count;
    bool b_cc_advance;
};

// A width of 0 marks a character without underline, and the bar loop passes over it.
struct UlRec {
    int64_t x, w, adv;
};

bool in_list(const UTF16_T *w2s, uint32_t n, UTF16_T c) {
    for (uint32_t k = 0; k < n; ++k)
        if (w2s[k] == c) return true;
    return false;
}

// The subset lists positions in the string, not character codes. A null list selects everything,
// while a non-null list with count 0 selects nothing.
bool in_subset(const SegArgs &a, uint32_t i) {
    if (a.pui2_subset == nullptr) return true;
    for (uint32_t k = 0; k < a.ui2_subset_count; ++k)
        if (a.pui2_subset[k] == i) return true;
    return false;
}

// Modes under 8 bits per pixel count as one byte, so offsets and fill loops built on this never
// multiply by zero.
uint32_t bytes_of(GL_COLORMODE_T e_mode) {
    const uint32_t b = gl_bit_count(e_mode);
    return b >= 8 ? b / 8 : 1;
}

// The part of a pixel value a colour key compares.
uint32_t key_bits(GL_COLORMODE_T e_mode, uint32_t v) {
    // Alpha is masked off, so two values that differ in alpha alone count as the same key:
    // ARGB1555 0xFC00 and 0x7C00 both give 0x7C00.
    switch (e_mode) {
    case GL_COLORMODE_RGB565: return v & 0xFFFF;
    case GL_COLORMODE_ARGB1555: return v & 0x7FFF;
    case GL_COLORMODE_ARGB4444: return v & 0x0FFF;
    case GL_COLORMODE_ARGB8888:
    case GL_COLORMODE_AYUV8888: return v & 0xFFFFFF;
    default: return v & 0xFF;
    }
}

// The fill byte of the scratch surface and the key colour that names it.
// The natural fill (text index + 1 on palettes, else 0) is kept unless the
// text or effect would be written with the same keyed value: those pixels
// would vanish in the transfer, so the next byte that neither uses is taken.
uint8_t pick_fill(GL_COLORMODE_T e_mode, const GL_COLOR_T &fg, const GL_COLOR_T *pt_eff, GL_COLOR_T *pt_key) {
    const bool b_pal = gl_cm_is_palette(e_mode);
    const uint32_t fgv = key_bits(e_mode, gl_dfb_compose_packed_color(&fg, e_mode));
    const uint32_t effv = pt_eff != nullptr ? key_bits(e_mode, gl_dfb_compose_packed_color(pt_eff, e_mode)) : fgv;
    const uint32_t ui4_bytes = bytes_of(e_mode);
    // The addition wraps in a byte: text index 5 starts the search at 6, and index 255 starts it
    // at 0.
    uint8_t b = b_pal ? static_cast<uint8_t>(fg.u3.index + 1) : 0;
    uint32_t v = 0;
    // The low byte of the value survives every mask in key_bits, so each candidate byte gives a
    // different key. With at most two values to avoid, the third try at the latest succeeds.
    for (int k = 0; k < 256; ++k, ++b) {
        v = 0;
        // The scratch surface is cleared with memset, so a pixel can only hold one byte repeated:
        // byte 1 in a 16-bit mode gives 0x0101.
        for (uint32_t j = 0; j < ui4_bytes; ++j) v = v << 8 | b;
        if (key_bits(e_mode, v) != fgv && key_bits(e_mode, v) != effv) break;
    }
    // The key is handed on as a colour, so the repeated byte is split back into the mode's
    // components. For RGB565, 0x0101 has fields 0, 8 and 1, which become r 0, g 32 and b 8.
    GL_COLOR_T t{};
    switch (e_mode) {
    case GL_COLORMODE_RGB565:
        t.u1.r = static_cast<uint8_t>(((v >> 11) & 0x1F) << 3);
        t.u2.g = static_cast<uint8_t>(((v >> 5) & 0x3F) << 2);
        t.u3.b = static_cast<uint8_t>((v & 0x1F) << 3);
        break;
    case GL_COLORMODE_ARGB1555:
        t.u1.r = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
        t.u2.g = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
        t.u3.b = static_cast<uint8_t>((v & 0x1F) << 3);
        break;
    case GL_COLORMODE_ARGB4444:
        // Multiplying by 0x11 repeats the nibble, so 0xA becomes 0xAA and its top four bits still
        // give 0xA.
        t.u1.r = static_cast<uint8_t>(((v >> 8) & 0xF) * 0x11);
        t.u2.g = static_cast<uint8_t>(((v >> 4) & 0xF) * 0x11);
        t.u3.b = static_cast<uint8_t>((v & 0xF) * 0x11);
        break;
    default:
        t.u1.r = t.u2.g = t.u3.b = b;  // palettes read the index from u3
        break;
    }
    *pt_key = t;
    return b;
}

// Clears the half-open column range over the full surface height. An empty range, or pixels that
// are not locked, leaves everything as it is.
void clear_columns(const GlScratch &s, uint32_t ui4_bytes, int32_t i4_from, int32_t i4_to, uint8_t ui1_fill) {
    if (i4_to <= i4_from || s.pv_bits == nullptr) return;
    const size_t off = size_t(i4_from) * ui4_bytes, len = size_t(i4_to - i4_from) * ui4_bytes;
    for (uint32_t y = 0; y < s.ui4_height; ++y)
        std::memset(static_cast<uint8_t *>(s.pv_bits) + size_t(y) * uint32_t(s.i4_pitch) + off, ui1_fill, len);
}

// Grows the kept underline records to n; false without memory.
bool ul_reserve(GlScratch &s, uint32_t n) {
    // The block only grows and its old contents are not carried over, so records are valid just
    // for the string being drawn. The stored count is the capacity, not the length of the current
    // string.
    if (n <= s.ui4_ul_count) return true;
    // Guards the multiplication below where size_t is 32 bits wide.
    if (static_cast<uint64_t>(n) * sizeof(UlRec) > SIZE_MAX) return false;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the old
    // records and their count usable.
    void *pv = x_mem_alloc(n * sizeof(UlRec));
    if (pv == nullptr) return false;
    if (s.pv_ul != nullptr) x_mem_free(s.pv_ul);
    s.pv_ul = pv;
    s.ui4_ul_count = n;
    return true;
}

// Serves one string. It keeps references to the arguments and to the shared scratch state, so it
// must not outlive the mutex and target lock that draw_segmented holds around it.
class Renderer {
public:
    Renderer(const SegArgs &a, GlSurface *pt_dst, const GL_RECT_T &t_clip)
        : a_(a), dst_(pt_dst), clip_(t_clip), src_(gl_glyph_src()), s_(gl_scratch()) {}

    int32_t run();

private:
    int32_t transfer(const GL_RECT_T &t_ext, int64_t tx, int64_t ty);
    void fill_bar(int64_t l, int64_t r, int32_t top, int32_t h, uint32_t v, void *pv, int32_t pitch);

    const SegArgs &a_;
    GlSurface *dst_;
    GL_RECT_T clip_;
    const GlGlyphSrc &src_;
    GlScratch &s_;
    GL_COLORMODE_T e_mode_ = 0;
    uint8_t ui1_fill_ = 0;
    GL_COLOR_T t_key_{};
    bool b_keyed_ = false;
    bool b_pal_set_ = false;
    UlRec *pt_ul_ = nullptr;
};

int32_t Renderer::transfer(const GL_RECT_T &e, int64_t tx, int64_t ty) {
    if (rect_empty(e)) return GLR_OK;
    // The blit takes 32-bit positions. A run whose 64-bit position does not fit is dropped and
    // counts as success, since narrowing it could wrap it onto the visible area.
    if (tx < INT32_MIN || tx > INT32_MAX || ty < INT32_MIN || ty > INT32_MAX) return GLR_OK;
    gl_scratch_unlock();  // DirectFB reads the scratch surface now
    int32_t r = GLR_OK;
    const uint32_t w = uint32_t(e.i4_right - e.i4_left), h = uint32_t(e.i4_bottom - e.i4_top);
    if (b_keyed_) {
        if (gl_cm_is_palette(e_mode_) && !b_pal_set_) {
            // The scratch surface takes the target's palette: a blit between
            // palettes of their own would remap the indexes.
            GlSurface *pt_s = obj_of<GlSurface>(s_.h_surf);
            IDirectFBPalette *p_pal = nullptr;
            if (pt_s != nullptr && dst_->p_dfb_surf->GetPalette(dst_->p_dfb_surf, &p_pal) == DFB_OK) {
                SurfacePalettes pals;
                pals.lock(dst_, nullptr);
                GL_DFB_TRY(kSrcStr, pt_s->p_dfb_surf->SetPalette(pt_s->p_dfb_surf, p_pal));
                // GetPalette hands out a reference of its own, which has to be given back here.
                p_pal->Release(p_pal);
            }
            // Set even when the palette could not be fetched, so one string tries this at most
            // once.
            b_pal_set_ = true;
        }
        r = gl_dfb_surface_transp_blt(a_.h_surf, s_.h_surf, int32_t(tx), int32_t(ty), e.i4_left, e.i4_top, w, h, 0xFF,
                                      &t_key_, 0);
    } else {
        // The text's alpha is applied here to the run as a whole, whereas the keyed copy above
        // passes a constant 0xFF.
        r = gl_dfb_surface_compose(a_.h_surf, s_.h_surf, int32_t(tx), int32_t(ty), e.i4_left, e.i4_top, w, h, a_.t_fg.a,
                                   GL_COMPOSE_SRC_OVER, 0);
    }
    // The lock is retaken even after a failed copy, which keeps the state the same on every path.
    // The copy's error takes precedence over the lock's.
    const int32_t r_lock = gl_scratch_lock();
    return r != GLR_OK ? r : r_lock;
}

// Edges arrive in 64 bits and are cut to the clip before narrowing, so a span far outside the
// target cannot wrap into it.
void Renderer::fill_bar(int64_t l, int64_t r, int32_t top, int32_t h, uint32_t v, void *pv, int32_t pitch) {
    const GL_RECT_T bar = rect_clip64(l, top, r, int64_t{top} + h, clip_);
    if (rect_empty(bar)) return;
    // Modes the fill has no rule for stay as they are.
    (void)gl_dfb_locked_fill_rect(e_mode_, pv, pitch, bar.i4_left, bar.i4_top, bar.i4_right - bar.i4_left,
                                  bar.i4_bottom - bar.i4_top, v);
}

int32_t Renderer::run() {
    // Works in two coordinate systems: px and py are the pen on the target, while sx and sy are
    // the pen inside the current run on the scratch surface. A failure part way returns at once
    // and leaves the runs already copied on the target.
    e_mode_ = dst_->t_desc.e_clrmode;
    int16_t i2_max_x = 0, i2_max_y = 0, i2_h = 0, i2_d = 0;
    if (src_.pf_max_advance(a_.h_fnt, &i2_max_x, &i2_max_y) != FER_OK || src_.pf_height(a_.h_fnt, &i2_h) != FER_OK ||
        src_.pf_descender(a_.h_fnt, &i2_d) != FER_OK)
        return GLR_COMPRESS_ERROR;
    // Fixed cells take no kerning, which would move glyphs off the cell grid.
    const bool b_kern = !a_.b_fixed && src_.pf_has_kerning(a_.h_fnt);
    uint32_t ui4_style = 0;
    if (src_.pf_style(a_.h_fnt, &ui4_style) != FER_OK) return GLR_COMPRESS_ERROR;
    // Without an effect style the effect colour is dropped, so it neither reaches the glyph blend
    // nor restricts the choice of fill byte.
    const GL_COLOR_T *pt_eff = (ui4_style & kEffectStyles) ? a_.pt_eff : nullptr;
    const bool b_mono = gl_str_wants_mono(e_mode_);
    // Automatic blending picks the keyed copy for monochrome modes and the two 8-bit palette
    // modes, and composition for the rest. An explicit choice by the caller is kept.
    const uint32_t ui4_mode =
        a_.ui4_blend == GL_STR_BLEND_AUTO
            ? (b_mono || e_mode_ == GL_COLORMODE_YUV_CLUT8 || e_mode_ == GL_COLORMODE_ARGB_CLUT8 ? GL_STR_BLEND_KEYED
                                                                                                 : GL_STR_BLEND_COMPOSE)
            : a_.ui4_blend;
    b_keyed_ = ui4_mode == GL_STR_BLEND_KEYED;
    ui1_fill_ = b_keyed_ ? pick_fill(e_mode_, a_.t_fg, pt_eff, &t_key_)
                         : (gl_cm_is_palette(e_mode_) ? static_cast<uint8_t>(a_.t_fg.u3.index + 1) : 0);
    // The baseline's distance below the line top. The descender is added with its sign: height 30
    // and descender -6 give 24.
    const int64_t asc = int64_t{i2_h} + i2_d;
    // The visible part of the background box.
    const int64_t vis_top = std::max<int64_t>(a_.i4_box_top, clip_.i4_top);
    const int64_t vis_bot = std::min<int64_t>(int64_t{a_.i4_box_top} + a_.i4_box_h, clip_.i4_bottom);
    const int64_t vis_h = vis_bot > vis_top ? vis_bot - vis_top : 0;
    // The scratch surface: one clip width plus the widest glyph suffices,
    // since a run starts inside the clip and ends once past it.
    const int64_t i8_sh = std::max<int64_t>(vis_h, i2_h + asc / 4);
    // A clip 720 wide and a maximum advance of 40 ask for 760 columns, plus one cell in fixed
    // mode.
    const int64_t i8_sw =
        int64_t{clip_.i4_right} - clip_.i4_left + std::max<int64_t>(i2_max_x, 1) + (a_.b_fixed ? a_.i4_cell_w : 0);
    if (i8_sh <= 0) return GLR_OK;  // a font without height draws nothing
    if (i8_sh > 0x10000 || i8_sw > 0x10000) return GLR_INV_ARG;
    uint32_t ui4_w = uint32_t(i8_sw);
    void *pv = nullptr;
    int32_t i4_pitch = 0;
    // The width is passed in and out: the surface kept from earlier strings may be larger than
    // asked. Runs are therefore broken at the returned width, not the requested one.
    int32_t r = gl_cal_buf_param_by_height(e_mode_, uint32_t(i8_sh), &pv, &i4_pitch, &ui4_w);
    // No scratch surface of that size (wider than the graphics can make, or
    // out of memory): no glyph is drawn and the caller hears why.
    if (r != GLR_OK) return r;
    if (pv == nullptr) return GLR_NO_MEMORY;
    const int32_t W = int32_t(ui4_w), H = int32_t(s_.ui4_height);
    const uint32_t ui4_bytes = bytes_of(e_mode_);
    if (a_.b_ul_records) pt_ul_ = static_cast<UlRec *>(s_.pv_ul);

    int32_t i4_add_w = 0;
    if (a_.pt_bg != nullptr && src_.pf_add_width(a_.h_fnt, &i4_add_w) != FER_OK) i4_add_w = 0;
    // The pen is 64 bits wide, so long strings and extreme start positions do not overflow while
    // advances add up.
    int64_t px = a_.i4_x, py = a_.i4_y;
    int64_t ul_l = 0, ul_r = 0;  // union of the underline spans
    bool b_ul = false;
    // Where the next background starts, relative to px. It begins as the caller's offset and later
    // carries the overhang of the previous run's last glyph.
    int64_t o = a_.i4_bg_offset;
    // Outlives the run, so a pair split by a full scratch surface is still kerned.
    uint32_t pred = 0;
    bool b_first = true;     // the line's first run: its glyphs are pushed right of x
    bool b_skipped = false;  // characters of it were skipped left of the clip
    int64_t lead_x = 0;      // the pen in the first run over skipped characters
    uint32_t i = 0;
    // Each pass builds and copies one run. A run ends at a tab, at a skip character, at a full
    // scratch surface or at the end of the string.
    while (i < a_.n) {
        if (px >= clip_.i4_right) break;  // nothing further is visible
        int64_t sx = 0, sy = 0, moved_x = 0, moved_y = 0, last_right = 0;
        GL_RECT_T ext = {0, 0, 0, 0};
        // Columns left of this hold the fill or this run's glyphs; columns from here on may still
        // show an earlier run.
        int32_t cleared = 0;
        uint32_t glyphs = 0, chars = 0;
        bool b_skip = false, b_stop = false;
        const uint32_t seg_start = i;
        while (i < a_.n) {
            const UTF16_T c = a_.w2s_str[i];
            // Both kinds end the run, but a tab adds no advance and keeps the kerning predecessor,
            // while a skip character adds i4_skip_adv and clears it. The record is zeroed because
            // the buffer still holds values from earlier strings.
            if (c == kTab || (a_.w2s_skip != nullptr && in_list(a_.w2s_skip, a_.ui2_skip_len, c))) {
                if (pt_ul_ != nullptr) pt_ul_[i] = UlRec{0, 0, 0};
                ++i;
                if (c != kTab) {
                    b_skip = true;
                    pred = 0;
                }
                break;
            }
            // Codes 0xEA00 to 0xEAF0 are measured and loaded as a space. Those up to 0xEA7F also
            // go without underline, as tested below, while 0xEA80 to 0xEAF0 keep it.
            const uint32_t code = (c >= 0xEA00 && c <= 0xEAF0) ? 0x20 : c;
            int32_t ax = 0, ay = 0;
            r = (a_.b_cc_advance ? src_.pf_advance_cc : src_.pf_advance)(a_.h_fnt, code, &ax, &ay);
            if (r != FER_OK) return GLR_COMPRESS_ERROR;
            // The cell width replaces the horizontal advance alone; a vertical advance from the
            // font still applies.
            if (a_.b_fixed) ax = a_.i4_cell_w;
            int64_t kx = 0, ky = 0;
            if (b_kern && pred != 0) {
                int32_t k_x = 0, k_y = 0;
                // A failed kerning lookup counts as no kerning and does not end the string.
                if (src_.pf_kerning(a_.h_fnt, pred, code, &k_x, &k_y) == FER_OK) kx = k_x, ky = k_y;
            }
            const bool b_ul_char = !(c >= 0xEA00 && c <= 0xEA7F) &&
                                   !(a_.w2s_no_ul != nullptr && in_list(a_.w2s_no_ul, a_.ui2_no_ul_len, c));
            // Characters wholly left of the clip only move the pen. Near
            // the line's start they move it as if drawn: a glyph whose ink
            // would start left of the line pushes it right (the line's first
            // glyph is drawn at x), so that the part the clip shows lands
            // where the whole line has it.
            if (chars == 0 && px + kx + ax <= clip_.i4_left && ay == 0) {
                int64_t push = 0;
                // The glyph is loaded just for its left bearing, so this is limited to pens within
                // one maximum advance of the line start.
                if (b_first && lead_x + kx < std::max<int64_t>(i2_max_x, 1)) {
                    FE_GLYPH_T g{};
                    g.ui4_load_flags = b_mono ? FE_LOAD_MONOCHROME : 0;
                    if (src_.pf_load_char(a_.h_fnt, code, &g) != FER_OK) return GLR_COMPRESS_ERROR;
                    if (g.i4_width > 0 && g.i4_rows > 0 && g.pui1_buffer != nullptr) {
                        const int64_t l = lead_x + kx + (a_.b_fixed ? (a_.i4_cell_w - g.i4_width) / 2 : g.i4_left);
                        push = l < 0 ? -l : 0;
                    }
                    // Follows the pen that the first run would have had on the scratch surface,
                    // pushes included, so the next skipped glyph is tested from the right place.
                    lead_x += kx + push + ax;
                } else {
                    b_first = false;  // no ink reaches a whole maximum advance left of its pen
                }
                if (pt_ul_ != nullptr) pt_ul_[i] = UlRec{b_ul_char ? px + kx + push : 0, b_ul_char ? ax : 0, ax};
                px += kx + push + ax;
                // With px going from 80 to 92, o goes from 0 to -12, and px + o still names 80.
                o -= kx + push + ax;  // the background still starts where it would have
                pred = code;
                ++i;
                b_skipped = true;
                continue;
            }
            FE_GLYPH_T g{};
            g.ui4_load_flags = b_mono ? FE_LOAD_MONOCHROME : 0;
            if (src_.pf_load_char(a_.h_fnt, code, &g) != FER_OK) return GLR_COMPRESS_ERROR;
            const bool b_empty = g.i4_width <= 0 || g.i4_rows <= 0 || g.pui1_buffer == nullptr;
            int64_t csx = sx + kx, csy = sy + ky;
            int64_t l, t, rr, bb;
            if (b_empty) {
                l = csx, t = asc + csy, rr = csx + ax, bb = asc + csy + ay;
            } else {
                // Centres the ink in its cell: a glyph 11 wide in a cell of 20 starts 4 in. One
                // wider than the cell gets a negative offset and may be pushed below.
                l = a_.b_fixed ? csx + (a_.i4_cell_w - g.i4_width) / 2 : csx + g.i4_left;
                t = asc - g.i4_top + csy;
                rr = l + g.i4_width;
                bb = t + g.i4_rows;
            }
            int64_t mx = 0, my = 0;
            // Scratch columns start at 0, so ink left of that moves the glyph and the pen right. A
            // left bearing of -2 at pen 0 gives a push of 2, which moved_x collects so that the
            // copy can take it back.
            if (!b_empty && l < 0) mx = -l;
            if (!b_empty && t < 0) my = -t;
            // The character is not consumed and pred is untouched, so the next run starts with it
            // and computes the same kerning. If it does not fit even an empty run, b_stop ends the
            // string, since retrying would loop forever.
            if (!b_empty && rr + mx > W) {
                if (chars == 0) {
                    x_dbg_stmt("[Graphic] Internal buffer is small !\n");
                    b_stop = true;
                }
                break;  // the character starts the next run
            }
            // From here on the current character is at i - 1.
            ++i;
            ++chars;
            if (pt_ul_ != nullptr) pt_ul_[i - 1] = UlRec{b_ul_char ? csx + mx : 0, b_ul_char ? ax : 0, ax};
            l += mx, rr += mx, t += my, bb += my;
            csx += mx, csy += my;
            moved_x += mx, moved_y += my;
            if (!b_empty) {
                const GL_RECT_T box = rect_clip64(l, t, rr, bb, GL_RECT_T{0, 0, W, H});
                if (!rect_empty(box)) {
                    // Columns are cleared just before the first glyph that reaches them, so a
                    // short run does not pay for the full surface width. Clearing starts at the
                    // old edge, which keeps earlier glyphs and covers gaps left by blanks.
                    if (box.i4_right > cleared) {
                        clear_columns(s_, ui4_bytes, cleared, box.i4_right, ui1_fill_);
                        cleared = box.i4_right;
                    }
                    // Characters outside the subset are still measured and still widen the run, so
                    // the chosen ones land where the whole string would put them.
                    if (in_subset(a_, i - 1))
                        gl_sw_blend_glyph(s_.pv_bits, box, s_.i4_pitch, e_mode_, g, int32_t(box.i4_left - l),
                                          int32_t(box.i4_top - t), &a_.t_fg, nullptr, pt_eff, ui4_mode);
                    rect_grow(&ext, box);
                }
                // The unclipped right edge of the ink, which may lie past the pen for slanted or
                // overhanging glyphs.
                last_right = rr;
                ++glyphs;
            }
            sx = csx + ax;
            sy = csy + ay;
            pred = code;
        }
        // After skipped characters the run starts mid-line: its glyphs go
        // where they belong (the pushes of the skipped ones are in px).
        const int64_t dx_off = b_first && !b_skipped ? 0 : moved_x;
        if (chars > 0) {
            // The advance on the target, with pushes removed where the copy removes them. For sx
            // 42 and pushes of 2 it is 42 in an unskipped first run and 40 later.
            const int64_t adv = sx - dx_off;
            if (a_.pt_bg != nullptr && vis_h > 0 && a_.pui2_subset == nullptr && sx > o) {
                // Ink up to 45 with the pen at 42 overhangs by 3. The background is widened by
                // that much, and o then starts the next run's background 3 further right, so it
                // does not paint over the ink.
                const int64_t over = std::max<int64_t>(0, last_right - sx);
                const GL_RECT_T bg = rect_clip64(px + o, vis_top, px + adv + i4_add_w + over, vis_bot, clip_);
                if (!rect_empty(bg)) {
                    // The fill is a DirectFB operation and must come before the transfer, because
                    // the glyphs are keyed or blended over it.
                    gl_scratch_unlock();
                    r = x_gl_surface_draw_rect(a_.h_surf, &bg, a_.pt_bg, 1, GL_DRAW_FILL, 0);
                    const int32_t r_lock = gl_scratch_lock();
                    if (r == GLR_OK) r = r_lock;
                    if (r != GLR_OK) return r;
                }
                o = over;
                if (!b_ul) ul_l = px, ul_r = px + adv, b_ul = true;
                ul_l = std::min(ul_l, px), ul_r = std::max(ul_r, px + adv);
            } else {
                o = 0;
                if (a_.pui2_subset != nullptr) {
                    if (!b_ul) ul_l = px, ul_r = px + adv, b_ul = true;
                    ul_l = std::min(ul_l, px), ul_r = std::max(ul_r, px + adv);
                }
            }
            if (glyphs > 0) {
                // In a run that starts mid-line, a glyph with bearing -2 at px 100 sits in scratch
                // column 0 with a push of 2, and so lands at 98. In an unskipped first run the
                // push stays and it lands at 100.
                r = transfer(ext, px + ext.i4_left - dx_off, py + ext.i4_top - moved_y);
                if (r != GLR_OK) return r;
            }
            if (pt_ul_ != nullptr) {
                for (uint32_t k = seg_start; k < i; ++k)
                    if (pt_ul_[k].w != 0) pt_ul_[k].x += px - dx_off;
            }
            // Changed only after a run with characters, so a leading tab or skip character leaves
            // the next run as the line's first.
            b_first = false;
        }
        // The skip advance counts even when the run was empty, so two skip characters in a row
        // move the pen twice.
        px += sx - dx_off + (b_skip ? a_.i4_skip_adv : 0);
        py += sy - moved_y;
        if (b_stop) break;
    }
    // Records from this index on were not written for this string and may be left over from an
    // earlier one.
    const uint32_t ui4_drawn = i;

    // The underline bar, on the target's locked pixels.
    int16_t i2_pos = 0, i2_thick = 0;
    if (b_ul && ul_r > ul_l && (ui4_style & FE_STYLE_UNDERLINE) &&
        src_.pf_underline_thickness(a_.h_fnt, &i2_thick) == FER_OK &&
        src_.pf_underline_position(a_.h_fnt, &i2_pos) == FER_OK && i2_thick > 0) {
        // Measured from the line's original y, not from py, so vertical advances do not tilt the
        // bar. With y 100, ascent 24 and position -3 the top is 127.
        const int64_t top64 = int64_t{a_.i4_y} + asc - i2_pos;
        if (top64 < INT32_MIN || top64 > INT32_MAX) return GLR_OK;
        const int32_t top = int32_t(top64);
        GL_LOCK_INFO_T t_info;
        // From here to the unlock below there must be no early return, or the target's pixels
        // would stay locked.
        r = x_gl_surface_lock(a_.h_surf, nullptr, 0, &t_info);
        if (r != GLR_OK) return r;
        void *pv_dst = t_info.at_subplane[0].pv_bits;
        const int32_t pitch = int32_t(t_info.at_subplane[0].ui4_pitch);
        const uint32_t v = gl_dfb_compose_packed_color(&a_.t_fg, e_mode_);
        if (pt_ul_ == nullptr || a_.w2s_no_ul == nullptr) {
            fill_bar(ul_l, ul_r, top, i2_thick, v, pv_dst, pitch);
        } else {
            bool b_first_rec = true;
            for (uint32_t k = 0; k < ui4_drawn; ++k) {
                UlRec u = pt_ul_[k];
                if (u.w == 0) continue;
                // Stretches or shortens the piece to meet the next underlined character, which
                // closes gaps from kerning and pushes. A piece at 10 of width 12 with the next at
                // 21 becomes 11 wide.
                if (k + 1 < ui4_drawn && pt_ul_[k + 1].w != 0) u.w = pt_ul_[k + 1].x - u.x;
                if (b_first_rec) {
                    u.w += u.x - ul_l;
                    u.x = ul_l;
                    b_first_rec = false;
                }
                fill_bar(std::max(u.x, ul_l), std::min(u.x + u.w, ul_r), top, i2_thick, v, pv_dst, pitch);
            }
        }
        r = x_gl_surface_unlock(a_.h_surf, nullptr);
        if (r != GLR_OK) return r;
    }
    return GLR_OK;
}

// Shared path of the exported calls. Argument errors are returned before any lock is taken.
int32_t draw_segmented(SegArgs &a) {
    if (a.w2s_str == nullptr || a.ui4_blend > GL_STR_BLEND_AUTO) return GLR_INV_ARG;
    if ((a.w2s_skip == nullptr) != (a.ui2_skip_len == 0)) return GLR_INV_ARG;
    if (a.n == 0) return GLR_INV_ARG;
    // The length is counted again, because a string may hold fewer characters than the caller
    // gave; one that counts to zero is refused like an empty one.
    a.n = gl_str_count(a.w2s_str, a.n);
    if (a.n == 0) return GLR_INV_ARG;
    GlScratch &s = gl_scratch();
    // Taken before the records are grown, since they belong to the shared scratch state, and held
    // until the scratch pixels are unlocked.
    std::lock_guard<std::mutex> guard(s.t_call);
    if (a.b_ul_records && !ul_reserve(s, a.n)) return GLR_NO_MEMORY;
    HandleLock<GlSurface> dst(a.h_surf);
    if (!dst) return dst.result();
    GL_RECT_T t_clip;
    const bool b_clip = gl_dfb_eff_clip(dst.get(), &t_clip);
    if (seam::draws_on())
        seam::draw_on(seam::Draw::kStringSeg, a.h_surf, dst.get(), NULL_HANDLE, nullptr,
                      {a.i4_x, a.i4_y, a.i4_x, a.i4_y}, {}, &a.t_fg, &t_clip, a.ui4_blend, a.n);
    // A start right of or below the clip succeeds with nothing drawn. A start left of the clip
    // goes on, because later characters may reach into it.
    if (!b_clip || a.i4_x >= t_clip.i4_right || a.i4_y >= t_clip.i4_bottom) return GLR_OK;
    const seam::Quiet quiet;  // the string's own copies are part of it
    Renderer rd(a, dst.get(), t_clip);
    const int32_t r = rd.run();
    // run() can return from many places with the scratch pixels locked, so the unlock here covers
    // success and failure alike.
    gl_scratch_unlock();
    return r;
}

SegArgs base_args(HANDLE_T h_surf, int32_t x, int32_t y, int32_t box_top, const UTF16_T *str, uint16_t len,
                  const UTF16_T *skip, uint16_t skip_len, HANDLE_T h_fnt, const GL_COLOR_T *fg) {
    // Zero initialisation supplies the defaults: no subset list means every character, and no
    // underline records are kept.
    SegArgs a{};
    a.h_surf = h_surf;
    a.i4_x = x;
    a.i4_y = y;
    a.i4_box_top = box_top;
    a.w2s_str = str;
    a.n = len;
    a.w2s_skip = skip;
    a.ui2_skip_len = skip_len;
    a.h_fnt = h_fnt;
    if (fg != nullptr) a.t_fg = *fg;
    return a;
}

void set_look(SegArgs *a, const GL_COLOR_T *bg, const GL_COLOR_T *eff, uint8_t fixed, uint16_t cell_w,
              uint16_t skip_adv, uint16_t box_h, int32_t bg_offset, uint32_t blend) {
    a->pt_bg = bg;
    a->pt_eff = eff;
    a->b_fixed = fixed != 0;
    a->i4_cell_w = cell_w;
    a->i4_skip_adv = skip_adv;
    a->i4_box_h = box_h;
    a->i4_bg_offset = bg_offset;
    a->ui4_blend = blend;
}

// The ending of the top-to-bottom and subset calls: the accelerator drained.
int32_t wait_idle(int32_t r) {
    // Without a DirectFB interface there is nothing to wait for, and the draw result passes
    // through.
    IDirectFB *p = gl_dfb_main();
    if (p == nullptr) return r;
    // Waits even after a failed draw, since earlier runs may already be queued. The draw's own
    // error is returned first.
    const int32_t r_wait = GL_DFB_CALL(kSrcStr, p->WaitIdle(p));
    return r == GLR_OK ? r_wait : r;
}

// Probes the handle by asking for its encoding. The calls that use it can then answer
// GLR_INV_HANDLE, where run() would report GLR_COMPRESS_ERROR for failing metrics.
bool font_ok(HANDLE_T h_fnt) {
    uint32_t e = 0;
    return gl_glyph_src().pf_encoding(h_fnt, &e) == FER_OK;
}

}  // namespace

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

int32_t x_gl_surface_draw_ustring_ex(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, int32_t i4_box_top,
                                     const UTF16_T *w2s_str, uint16_t ui2_len, const UTF16_T *w2s_skip,
                                     uint16_t ui2_skip_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                     const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint8_t ui1_fixed,
                                     uint16_t ui2_cell_w, uint16_t ui2_skip_adv, uint16_t ui2_box_h,
                                     int32_t i4_bg_offset, uint32_t ui4_blend) {
    if (pt_fg == nullptr) return GLR_INV_ARG;
    SegArgs a = base_args(h_surf, i4_x, i4_y, i4_box_top, w2s_str, ui2_len, w2s_skip, ui2_skip_len, h_fnt, pt_fg);
    set_look(&a, pt_bg, pt_eff, ui1_fixed, ui2_cell_w, ui2_skip_adv, ui2_box_h, i4_bg_offset, ui4_blend);
    return draw_segmented(a);
}

int32_t x_gl_surface_draw_ustring_skip_underline(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, int32_t i4_box_top,
                                                 const UTF16_T *w2s_str, uint16_t ui2_len, const UTF16_T *w2s_skip,
                                                 uint16_t ui2_skip_len, const UTF16_T *w2s_no_ul,
                                                 uint16_t ui2_no_ul_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                                 const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint8_t ui1_fixed,
                                                 uint16_t ui2_cell_w, uint16_t ui2_skip_adv, uint16_t ui2_box_h,
                                                 int32_t i4_bg_offset, uint32_t ui4_blend) {
    if (pt_fg == nullptr) return GLR_INV_ARG;
    // A copy, so the change below stays invisible to the caller.
    GL_COLOR_T t_fg = *pt_fg;
    // Text of a near-black transparent colour would not show: it gets red.
    if (t_fg.a < 16 && t_fg.u1.r < 16 && t_fg.u2.g < 16 && t_fg.u3.b < 16) t_fg.u1.r = 100;
    SegArgs a = base_args(h_surf, i4_x, i4_y, i4_box_top, w2s_str, ui2_len, w2s_skip, ui2_skip_len, h_fnt, &t_fg);
    set_look(&a, pt_bg, pt_eff, ui1_fixed, ui2_cell_w, ui2_skip_adv, ui2_box_h, i4_bg_offset, ui4_blend);
    // A zero length drops the list, which also turns the records off below, and the bar is then
    // drawn in one piece.
    a.w2s_no_ul = ui2_no_ul_len != 0 ? w2s_no_ul : nullptr;
    a.ui2_no_ul_len = ui2_no_ul_len;
    a.b_ul_records = a.w2s_no_ul != nullptr;
    a.b_cc_advance = true;
    return draw_segmented(a);
}

int32_t x_gl_surface_draw_ustring_top_2_down(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, int32_t i4_box_top,
                                             const UTF16_T *w2s_str, uint16_t ui2_len, const UTF16_T *w2s_skip,
                                             uint16_t ui2_skip_len, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg,
                                             const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint8_t ui1_fixed,
                                             uint16_t ui2_cell_w, uint16_t ui2_skip_adv, uint16_t ui2_box_h,
                                             int32_t i4_bg_offset, int32_t, uint16_t, int32_t) {
    // Repeats checks of draw_segmented so that a bad argument is reported ahead of a bad font
    // handle.
    if (pt_fg == nullptr || w2s_str == nullptr || ui2_len == 0) return GLR_INV_ARG;
    if ((w2s_skip == nullptr) != (ui2_skip_len == 0)) return GLR_INV_ARG;
    if (!font_ok(h_fnt)) return GLR_INV_HANDLE;
    SegArgs a = base_args(h_surf, i4_x, i4_y, i4_box_top, w2s_str, ui2_len, w2s_skip, ui2_skip_len, h_fnt, pt_fg);
    set_look(&a, pt_bg, pt_eff, ui1_fixed, ui2_cell_w, ui2_skip_adv, ui2_box_h, i4_bg_offset, GL_STR_BLEND_AUTO);
    // Returns after the accelerator has finished, unlike the two calls above, which do not wait.
    return wait_idle(draw_segmented(a));
}

int32_t x_gl_surface_draw_subset_ustring(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str,
                                         uint16_t ui2_len, const UTF16_T *w2s_skip, uint16_t ui2_skip_len,
                                         HANDLE_T h_fnt, const GL_COLOR_T *pt_fg, uint8_t ui1_fixed,
                                         uint16_t ui2_cell_w, uint16_t ui2_skip_adv, uint32_t,
                                         uint16_t ui2_subset_count, const uint16_t *pui2_subset) {
    if (pt_fg == nullptr || w2s_str == nullptr || ui2_len == 0) return GLR_INV_ARG;
    if ((w2s_skip == nullptr) != (ui2_skip_len == 0)) return GLR_INV_ARG;
    if (!font_ok(h_fnt)) return GLR_INV_HANDLE;
    // The box top is the text's y and the box height is 0, as this call has no background.
    SegArgs a = base_args(h_surf, i4_x, i4_y, i4_y, w2s_str, ui2_len, w2s_skip, ui2_skip_len, h_fnt, pt_fg);
    set_look(&a, nullptr, nullptr, ui1_fixed, ui2_cell_w, ui2_skip_adv, 0, 0, GL_STR_BLEND_AUTO);
    static const uint16_t kNone = 0xFFFF;
    // A null list from the caller means no character at all, while null in SegArgs means all of
    // them. A non-null pointer with count 0 keeps the two apart, and kNone itself is not read.
    a.pui2_subset = pui2_subset != nullptr ? pui2_subset : &kNone;
    a.ui2_subset_count = pui2_subset != nullptr ? ui2_subset_count : 0;
    return wait_idle(draw_segmented(a));
}

}  // extern "C"
