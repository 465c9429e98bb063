// The teletext host model shared by the teletext programs: pages as a
// broadcaster sends them (packets of the generator), decoded into page
// records the way a host decodes them (levels 1 and 1.5, and the colours
// of level 2.5), and, where libzvbi is installed, its decoder's page of
// the same packets.
#ifndef TVMW_TESTS_WGL_WIDGETS_TTX_HOST_MODEL_H
#define TVMW_TESTS_WGL_WIDGETS_TTX_HOST_MODEL_H

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "wgl/widgets/ttx_cdb_fixture.h"
#include "wgl/widgets/ttx_packets.h"
#include "x_util.h"

#ifdef TVMW_HAVE_ZVBI
#include <libzvbi.h>
#endif

namespace tvmw::test::ttx_host {

namespace ttx = tvmw::test::ttx;
using tvmw::test::TtxPage;

// The host model: a page's packets decoded into page records, levels 1
// and 1.5 (spacing attributes, G0 and block mosaics of the designation,
// X/26 G2 characters and diacritical marks, double height with its lower
// halves in the row below) and the colours of level 2.5 (X/28/0's CLUTs 2
// and 3, X/26 foreground and background colours), the way a host decodes
// them.
struct Host {
    int mag = 1, page = 0;
    bool found = false, newsflash = false, subtitle = false;
    int national = 0, x28 = -1, m29 = -1;
    uint8_t text[26][40]{};
    bool have[26]{};
    std::vector<ttx::Triplet> x26;
    bool have_cluts = false;
    uint16_t clut23[16]{};             // X/28/0's CLUTs 2 and 3, 0xRGB
    int fg_at[26][40], bg_at[26][40];  // level 2.5 colours from a column on, -1 none
    bool double_below[26]{};           // the row is the lower half of double height
    // The part of a double-height cell's lower half (attribute bits 3-7) in
    // the font's part table (ttx_tall_parts).
    static constexpr uint32_t kLowerPart = 1;

    static uint8_t nib(uint8_t b) { return g_aui1_lsb_hamming_84_tbl[b] & 0x0F; }
    static bool triplet(const uint8_t *p, ttx::Triplet *t) {
        uint8_t out[3];
        if (x_lsb_hamming_2418_decoding_fmt1(p, out) != 0) return false;
        *t = ttx::Triplet{out[0], out[1], out[2]};
        return true;
    }

    void take(const std::vector<ttx::Packet> &packets, int want_page) {
        bool in = false;
        for (const ttx::Packet &p : packets) {
            const int m = nib(p[0]) & 7, r = nib(p[0]) >> 3 | nib(p[1]) << 1;
            if (m != mag) continue;
            if (r == 0) {
                in = (nib(p[2]) | nib(p[3]) << 4) == want_page;
                if (in) {
                    found = true;
                    newsflash = nib(p[7]) >> 2 & 1;
                    subtitle = nib(p[7]) >> 3 & 1;
                    const uint8_t c = nib(p[9]);
                    national = (c >> 1 & 1) << 2 | (c >> 2 & 1) << 1 | (c >> 3 & 1);
                }
                continue;
            }
            if (r == 29 && nib(p[2]) == 0) m29 = designation(p);
            if (!in) continue;
            if (r >= 1 && r <= 24) {
                for (int i = 0; i < 40; ++i) text[r][i] = p[2 + i] & 0x7F;
                have[r] = true;
            } else if (r == 26) {
                for (int i = 0; i < 13; ++i) {
                    ttx::Triplet t{};
                    if (triplet(&p[3 + 3 * i], &t)) x26.push_back(t);
                }
            } else if (r == 28 && nib(p[2]) == 0) {
                x28 = designation(p);
                ttx::TripletBits b;
                bool ok = true;
                for (int i = 0; i < 13; ++i) {
                    ttx::Triplet t{};
                    ok = ok && triplet(&p[3 + 3 * i], &t);
                    b.words[i] = t.bits();
                }
                have_cluts = ok;
                for (int i = 0; ok && i < 16; ++i) {
                    const uint32_t v = b.get(ttx::kClutBits + 12 * i, 12);
                    clut23[i] = uint16_t((v & 0xF) << 8 | (v >> 4 & 0xF) << 4 | (v >> 8 & 0xF));
                }
            }
        }
    }
    static int designation(const ttx::Packet &p) {
        ttx::Triplet t{};
        if (!triplet(&p[3], &t)) return -1;
        return int(t.bits() >> 7 & 0x7F);
    }
    // The page's designation: X/28/0, else M/29/0, each with the header's
    // national option in its low bits; else the national option.
    uint32_t desig() const {
        const int group = x28 >= 0 ? x28 : m29;
        return group >= 0 ? uint32_t((group & 0x78) | national) : uint32_t(national);
    }

    // Level 1: the spacing attributes, set-at and set-after, of one row.
    void decode_row(int r, WGL_TTX_ROW_T &out) const {
        const uint32_t d = desig();
        uint32_t fg = 7, bg = 0;
        bool mosaic = false, sep = false, hold = false, flash = false, conceal = false, box = false, dh = false;
        uint32_t held = 0x20;
        bool held_sep = false;
        for (int col = 0; col < 40; ++col) {
            const uint8_t c = text[r][col];
            if (fg_at[r][col] >= 0) fg = uint32_t(fg_at[r][col]);
            if (bg_at[r][col] >= 0) bg = uint32_t(bg_at[r][col]);
            switch (c) {  // set-at
            case 0x09: flash = false; break;
            case 0x0C:
                if (dh) held = 0x20;
                dh = false;
                break;
            case 0x18: conceal = true; break;
            case 0x19: sep = false; break;
            case 0x1A: sep = true; break;
            case 0x1C: bg = 0; break;
            case 0x1D: bg = fg; break;
            case 0x1E: hold = true; break;
            default: break;
            }
            uint32_t w;
            if (c < 0x20) {
                const bool show_held = mosaic && hold && held != 0x20;
                w = show_held ? (2u | 4u | d << 4 | held << 16 | (held_sep ? 1u << 26 : 0u)) : (d << 4 | 0x20u << 16);
            } else if (mosaic && (c & 0x20)) {
                w = 2u | 4u | d << 4 | uint32_t(c) << 16 | (sep ? 1u << 26 : 0u);
                held = c;
                held_sep = sep;
            } else {
                w = d << 4 | uint32_t(c) << 16;
            }
            if (flash) w |= 1u << 27;  // mode 1 at the slow rate
            out.at_cells[col] = {w, (box ? 1u : 0u) | (dh ? 4u : 0u) | fg << 8 | bg << 13 | (conceal ? 1u << 18 : 0u),
                                 0};
            switch (c) {  // set-after
            case 0x00:
            case 0x01:
            case 0x02:
            case 0x03:
            case 0x04:
            case 0x05:
            case 0x06:
            case 0x07:
                if (mosaic) held = 0x20;
                fg = c;
                mosaic = conceal = false;
                break;
            case 0x08: flash = true; break;
            case 0x0A: box = false; break;
            case 0x0B: box = true; break;
            case 0x0D:
                if (!dh) held = 0x20;
                dh = true;
                break;
            case 0x10:
            case 0x11:
            case 0x12:
            case 0x13:
            case 0x14:
            case 0x15:
            case 0x16:
            case 0x17:
                if (!mosaic) held = 0x20;
                fg = c & 7u;
                mosaic = true;
                conceal = false;
                break;
            case 0x1F: hold = false; break;
            default: break;
            }
        }
    }

    // Level 2.5: the foreground and background colours X/26 sets from a
    // column on (until a spacing attribute changes them).
    void colours() {
        for (auto *at : {fg_at, bg_at})
            for (int r = 0; r < 26; ++r)
                for (int c = 0; c < 40; ++c) at[r][c] = -1;
        int row = -1;
        for (const ttx::Triplet &t : x26) {
            if (t.address >= 40) {
                if (t.mode == 0x1F) break;
                row = t.mode == 0x04 ? (t.address == 40 ? 24 : t.address - 40) : -1;
                continue;
            }
            if (row < 0) continue;
            if (t.mode == 0x00 && t.data < 32) fg_at[row][t.address] = t.data;
            if (t.mode == 0x03 && t.data < 32) bg_at[row][t.address] = t.data;
        }
    }

    // Level 1.5: the characters that X/26 places over the rows.
    void enhance(TtxPage &pg) const {
        const uint32_t d = desig();
        WGL_TTX_ROW_T *active = nullptr;
        for (const ttx::Triplet &t : x26) {
            if (t.address >= 40) {
                if (t.mode == 0x1F) break;  // termination
                if (t.mode != 0x04) continue;
                const int r = t.address == 40 ? 24 : t.address - 40;
                active = nullptr;
                for (WGL_TTX_ROW_T &row : pg.rows)
                    if (row.ui1_row == r) active = &row;
                continue;
            }
            if (active == nullptr) continue;
            WGL_TTX_CELL_T &cell = active->at_cells[t.address];
            const uint32_t keep = cell.ui4_char & 0xFF000000u;
            if (t.mode == 0x0F)
                cell.ui4_char = keep | 1u | d << 4 | uint32_t(t.data) << 16;
            else if (t.mode > 0x10)
                cell.ui4_char = keep | d << 4 | 1u << 11 | uint32_t(t.mode & 0xF) << 12 | uint32_t(t.data) << 16;
        }
    }

    // The row under a row with double height shows the lower halves of its
    // double-height cells and, under the others, spaces in their colours;
    // what the row itself sent is not shown.
    static void lower_half(const WGL_TTX_ROW_T &upper, WGL_TTX_ROW_T &out) {
        for (int col = 0; col < 40; ++col) {
            WGL_TTX_CELL_T c = upper.at_cells[col];
            if (c.ui4_attr & 4)
                c.ui4_attr = (c.ui4_attr & ~(31u << 3)) | kLowerPart << 3;
            else
                c.ui4_char = (c.ui4_char & ~(0x7Fu << 16 | 3u | 1u << 11)) | 0x20u << 16;
            out.at_cells[col] = c;
        }
    }

    void build(TtxPage &pg) {
        colours();
        for (int r = 1; r <= 24; ++r) {
            if (!have[r] || double_below[r]) continue;
            decode_row(r, pg.add_row(uint8_t(r)));
            bool dh = false;
            for (const WGL_TTX_CELL_T &c : pg.rows.back().at_cells) dh |= (c.ui4_attr & 4) != 0;
            if (dh && r < 23) double_below[r + 1] = true;
        }
        enhance(pg);
        // The lower halves after the enhancements, which change the upper
        // cells; stored after the others, so the rows the page points at
        // keep their places.
        const size_t n = pg.rows.size();
        for (size_t i = 0; i < n; ++i) {
            const int r = pg.rows[i].ui1_row;
            if (r < 23 && double_below[r + 1]) {
                WGL_TTX_ROW_T &low = pg.add_row(uint8_t(r + 1));
                lower_half(pg.rows[i], low);
            }
        }
        pg.info.ui4_presentation = newsflash ? 1 : subtitle ? 2 : 0;
        if (have_cluts) {
            pg.info.ui4_flags |= WGL_TTX_PAGE_FLAG_CLUT;
            std::memcpy(pg.clut, t_g_ttx_cluts_dft_const, sizeof pg.clut);
            std::memcpy(pg.clut + 16, clut23, sizeof clut23);
        }
    }
};

// Pages as a broadcaster sends them: header, rows, enhancements, and the
// next page's header that closes this one.
struct Broadcast {
    std::vector<ttx::Packet> packets;
    int national = 0;
    uint32_t control = ttx::kErase;
    void head() { packets.push_back(ttx::header(1, 0x00, 0, control, national, "TVMW 100 Teletext")); }
    void row(int r, const std::vector<uint8_t> &bytes) {
        uint8_t t[40];
        for (int i = 0; i < 40; ++i) t[i] = i < int(bytes.size()) ? bytes[i] : uint8_t(' ');
        packets.push_back(ttx::row(1, r, t));
    }
    void close() { packets.push_back(ttx::header(1, 0x01, 0, ttx::kErase, 0, "next")); }
};

inline std::vector<uint8_t> bytes(std::initializer_list<std::string> parts) {
    std::vector<uint8_t> v;
    for (const std::string &s : parts) v.insert(v.end(), s.begin(), s.end());
    return v;
}
inline std::string a(uint8_t c) { return std::string(1, char(c)); }

// Level-1 pages: colours, backgrounds, held and separated mosaics, double
// height, concealed text, flashing text; a boxed newsflash.
inline Broadcast level1_page() {
    Broadcast b;
    b.head();
    b.row(1, bytes({a(0x01), "Red", a(0x02), "Green", a(0x03), "Yellow", a(0x04), "Blue", a(0x05), "Mag", a(0x06),
                    "Cyan"}));
    b.row(2, bytes({a(0x04), a(0x1D), a(0x07), "white on blue", a(0x1C), "black bg", a(0x01), a(0x1D), a(0x03),
                    "on red"}));
    b.row(3, bytes({a(0x11), "\x21\x22\x23\x2F\x7F", a(0x1A), "\x21\x35\x6A\x7F", a(0x19), a(0x12), "\x3F\x60", a(0x15),
                    a(0x1A), "\x7E\x25"}));
    b.row(4, bytes({a(0x13), a(0x1E), "\x37", a(0x14), "\x3A", a(0x16), a(0x1A), "\x2B", a(0x19), a(0x1F), a(0x17),
                    "\x7D", a(0x01), "hold"}));
    b.row(5, bytes({"Normal ", a(0x0D), a(0x03), "Double height", a(0x0C), "normal"}));
    b.row(6, bytes({"this row is under the double height"}));
    b.row(7, bytes({"Answer:", a(0x18), "concealed", a(0x02), "shown", a(0x18), a(0x11), "\x3F\x3F"}));
    b.row(8, bytes({"Now ", a(0x08), "flashing", a(0x09), "steady", a(0x08), a(0x14), a(0x1D), a(0x01), "flash bg"}));
    b.row(9, bytes({a(0x05), "\x40\x5B\x5C\x5D\x5E\x5F\x60\x7B\x7C\x7D\x7E\x7F\x23\x24"}));
    // Double height over backgrounds, mosaics, flashing and concealed text;
    // the rows under them send text that is not shown.
    b.row(10, bytes({a(0x01), a(0x1D), a(0x0D), a(0x07), "Tall on red", a(0x0C), a(0x1C), "small", a(0x0D), a(0x12),
                     "\x7F\x35", a(0x1A), "\x6B"}));
    b.row(11, bytes({"hidden under row ten"}));
    b.row(13, bytes({a(0x0D), a(0x08), "Flash", a(0x09), a(0x18), "secret", a(0x03), a(0x1D), a(0x04), "Blue"}));
    b.row(14, bytes({"hidden under row thirteen"}));
    b.close();
    return b;
}

inline Broadcast newsflash_page() {
    Broadcast b;
    b.control = ttx::kErase | ttx::kNewsflash | ttx::kSuppressHeader;
    b.head();
    b.row(1, bytes({"outside the box"}));
    b.row(20, bytes({"  ", a(0x0B), a(0x0B), a(0x04), a(0x1D), a(0x07), "NEWSFLASH", a(0x0A), a(0x0A), "after"}));
    b.row(21, bytes({a(0x0B), a(0x0B), a(0x0D), a(0x03), "Big news", a(0x0A), a(0x0A)}));
    b.close();
    return b;
}

// A page of every code 0x20..0x7F in three rows, under a designation given
// by the header (0..7) or by X/28/0: the rows' own G0 characters, or with
// g2 the G2 characters that X/26 places over rows of spaces.
inline Broadcast charset_page(int desig, bool g2 = false) {
    Broadcast b;
    b.national = desig & 7;
    b.head();
    if (desig > 7) b.packets.push_back(ttx::x28_0(1, desig, desig));
    std::vector<ttx::Triplet> t;
    for (int r = 0; r < 3; ++r) {
        std::vector<uint8_t> v;
        for (int c = 0; c < 32; ++c) v.push_back(uint8_t(0x20 + r * 32 + c));
        if (g2) {
            t.push_back(ttx::active_row(2 + r * 2));
            for (int c = 0; c < 32; ++c) t.push_back(ttx::g2_char(c, v[c]));
            v.assign(32, 0x20);
        }
        b.row(2 + r * 2, v);
    }
    if (g2)
        for (const ttx::Packet &p : ttx::x26(1, t)) b.packets.push_back(p);
    b.close();
    return b;
}

// Level 1.5: G2 characters and letters with marks placed by X/26.
inline Broadcast level15_page() {
    Broadcast b;
    b.head();
    b.row(1, bytes({"G2: ", a(0x02), "..........", a(0x07), "marks: ", "aaaaaaaaaaaaa"}));
    b.row(2, bytes({a(0x03), "Smorgasbord cafe Dvorak Lodz"}));
    // Column addresses rise within a row, as the decoders expect.
    std::vector<ttx::Triplet> t{ttx::active_row(1)};
    const uint8_t g2[] = {0x23, 0x24, 0x26, 0x27, 0x2C, 0x30, 0x3C, 0x50, 0x5D, 0x6F};
    for (int i = 0; i < 10; ++i) t.push_back(ttx::g2_char(5 + i, g2[i]));
    const struct {
        int mark;
        uint8_t code;
    } marks[] = {{2, 'e'},  {1, 'a'},  {3, 'o'},  {4, 'n'},  {8, 'u'},  {15, 'c'},
                 {15, 's'}, {10, 'a'}, {11, 'c'}, {13, 'o'}, {14, 'e'}, {5, 'a'}};
    for (int i = 0; i < 12; ++i) t.push_back(ttx::diacritic(23 + i, marks[i].mark, marks[i].code));
    // Smörgåsbord café Dvořák Lódź.
    t.push_back(ttx::active_row(2));
    const struct {
        int col, mark;
        uint8_t code;
    } words[] = {{3, 8, 'o'}, {6, 10, 'a'}, {16, 2, 'e'}, {21, 15, 'r'}, {22, 2, 'a'}, {26, 2, 'o'}, {28, 2, 'z'}};
    for (const auto &w : words) t.push_back(ttx::diacritic(w.col, w.mark, w.code));
    for (const ttx::Packet &p : ttx::x26(1, t)) b.packets.push_back(p);
    b.close();
    return b;
}

// Level 2.5: foreground and background colours of the four default CLUTs
// placed by X/26 from a column to the end of its row, over plain text.
inline Broadcast level25_page() {
    Broadcast b;
    b.head();
    for (int r = 1; r <= 8; ++r)
        b.row(r, bytes({"Colours of the level 2.5 page, row ", std::string(1, char('0' + r))}));
    std::vector<ttx::Triplet> t;
    for (int r = 1; r <= 8; ++r) {
        t.push_back(ttx::active_row(r));
        t.push_back(ttx::fg_color(2 + r, (r * 5 + 16) % 32));
        t.push_back(ttx::bg_color(10 + 2 * r, (r * 3 + 17) % 32));
    }
    for (const ttx::Packet &p : ttx::x26(1, t)) b.packets.push_back(p);
    b.close();
    return b;
}

// Level 2.5: CLUTs 2 and 3 defined by X/28/0, foreground and background
// colours from them set by X/26 over text, mosaics, a new background and
// double height, and spacing attributes that end them. Left out, where
// libzvbi's reading is its own: a new background (0x1D) right after an X/26
// foreground (libzvbi takes the last spacing colour), and an X/26 background
// that reaches the normal cells of a double-height row (libzvbi shows the
// row's spacing background under them).
inline constexpr uint16_t kClut23[16] = {0x123, 0x456, 0x789, 0xABC, 0xDEF, 0xF00, 0x0F0, 0x00F,
                                         0x369, 0x9C3, 0xC63, 0x3C9, 0x8F1, 0x1F8, 0xF18, 0x777};
inline Broadcast level25_clut_page() {
    Broadcast b;
    b.head();
    b.packets.push_back(ttx::x28_0_cluts(1, 0, 0, kClut23));
    b.row(1, bytes({"CLUT 2 and 3 foregrounds on every cell"}));
    b.row(2, bytes({"backgrounds", a(0x03), "yellow on CLUT colours"}));
    b.row(3, bytes({"fg 18", a(0x06), a(0x1D), "new bg", a(0x02), "green", a(0x1C), "black bg"}));
    b.row(4, bytes({a(0x11), "\x7F\x35\x6A", a(0x1A), "\x7F\x2B", a(0x19), a(0x01), "text"}));
    b.row(5, bytes({a(0x0D), "Tall", a(0x0C), "and small", a(0x08), "flash"}));
    b.row(6, bytes({"under the tall row"}));
    std::vector<ttx::Triplet> t{ttx::active_row(1)};
    for (int i = 0; i < 16; ++i) t.push_back(ttx::fg_color(2 * i + 1, 16 + i));
    t.push_back(ttx::active_row(2));
    for (int i = 0; i < 8; ++i) t.push_back(ttx::bg_color(4 * i, 24 + i));
    t.push_back(ttx::active_row(3));
    t.push_back(ttx::fg_color(0, 18));
    t.push_back(ttx::fg_color(9, 21));
    t.push_back(ttx::bg_color(25, 31));
    t.push_back(ttx::active_row(4));
    t.push_back(ttx::fg_color(1, 27));
    t.push_back(ttx::bg_color(3, 20));
    t.push_back(ttx::active_row(5));
    t.push_back(ttx::fg_color(1, 29));
    t.push_back(ttx::bg_color(2, 22));
    t.push_back(ttx::bg_color(5, 0));
    t.push_back(ttx::fg_color(20, 17));
    for (const ttx::Packet &p : ttx::x26(1, t)) b.packets.push_back(p);
    b.close();
    return b;
}

#ifdef TVMW_HAVE_ZVBI

// libzvbi's page of the same packets.
struct Zvbi {
    vbi_decoder *vbi = vbi_decoder_new();
    vbi_page pg{};
    // The host model's designation group without X/28 or M/29 is 0.
    Zvbi() { vbi_teletext_set_default_region(vbi, 0); }
    ~Zvbi() {
        vbi_unref_page(&pg);
        vbi_decoder_delete(vbi);
    }
    bool fetch(const std::vector<ttx::Packet> &packets, vbi_wst_level level) {
        double t = 0;
        // libzvbi keeps the pages it receives only while someone listens.
        vbi_event_handler_register(
            vbi, VBI_EVENT_TTX_PAGE, [](vbi_event *, void *) {}, nullptr);
        for (const ttx::Packet &p : packets) {
            vbi_sliced s{};
            s.id = VBI_SLICED_TELETEXT_B;
            s.line = 7;
            std::memcpy(s.data, p.data(), p.size());
            vbi_decode(vbi, &s, 1, t += 0.04);
        }
        return vbi_fetch_vt_page(vbi, &pg, 0x100, VBI_ANY_SUBNO, level, 25, 0) != 0;
    }
    const vbi_char &at(int r, int c) const { return pg.text[r * pg.columns + c]; }
    // An entry of libzvbi's colour map (0xAABBGGRR; a table's 4-bit value
    // in each channel's high half) as the colour caches widen the 12-bit
    // tables (each 4-bit value times 16). libzvbi's built-in table has two
    // entries of CLUT 1 that differ from the default CLUT of EN 300 706
    // (entry 5, half magenta 0x707, given as 0x770; entry 6, half cyan
    // 0x077, as 0x002): there the standard's value.
    GL_COLOR_T color(unsigned idx) const {
        const vbi_rgba v = pg.color_map[idx];
        uint16_t rgb = uint16_t((v & 0xF0) << 4 | (v >> 8 & 0xF0) | (v >> 20 & 0xF));
        if (idx == 13 && rgb == 0x770) rgb = 0x707;
        if (idx == 14 && rgb == 0x002) rgb = 0x077;
        return GL_COLOR_T{255, {uint8_t(rgb >> 4 & 0xF0)}, {uint8_t(rgb & 0xF0)}, {uint8_t(rgb << 4 & 0xF0)}};
    }
};

#endif  // TVMW_HAVE_ZVBI

}  // namespace tvmw::test::ttx_host

#endif  // TVMW_TESTS_WGL_WIDGETS_TTX_HOST_MODEL_H
