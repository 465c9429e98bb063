// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// Generated teletext packets, decoded by a host model with the library's
// Hamming decoders into page records, stored and parsed; where libzvbi is
// installed the same packets go through its decoder, and each cell's
// character, colours and attributes must agree with the parsed items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "wgl/widgets/ttx_cdb_fixture.h"
#include "wgl/widgets/ttx_host_model.h"
#include "wgl/widgets/ttx_packets.h"
#include "x_util.h"

// The names of this file stay apart from the others of the program's
// single-unit build.
namespace ttx_oracle {
namespace {

namespace ttx = tvmw::test::ttx;
using tvmw::test::same_color;
using tvmw::test::TtxCdb;
using tvmw::test::TtxPage;
using namespace tvmw::test::ttx_host;

// The encoders against the library's decoders: every nibble, every 18-bit
// word, every 7-bit character; and one wrong bit is corrected.
TEST(TtxPackets, EncodersAgainstTheDecoders) {
    for (uint8_t n = 0; n < 16; ++n) {
        const uint8_t b = ttx::ham84(n);
        EXPECT_EQ(g_aui1_lsb_hamming_84_tbl[b], n);
        for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(g_aui1_lsb_hamming_84_tbl[b ^ (1 << bit)], n) << int(n) << bit;
    }
    for (uint32_t d = 0; d < (1u << 18); d += 7) {
        uint8_t in[3], out[3];
        ttx::ham2418(d, in);
        ASSERT_EQ(x_lsb_hamming_2418_decoding_fmt1(in, out), 0) << d;
        EXPECT_EQ(uint32_t(out[0]) | uint32_t(out[1]) << 6 | uint32_t(out[2]) << 11, d);
        in[(d >> 3) % 3] ^= uint8_t(1u << (d % 8));
        ASSERT_EQ(x_lsb_hamming_2418_decoding_fmt1(in, out), 0) << d;
        EXPECT_EQ(uint32_t(out[0]) | uint32_t(out[1]) << 6 | uint32_t(out[2]) << 11, d);
    }
    for (uint8_t c = 0; c < 128; ++c) {
        const uint8_t p = ttx::odd_parity(c);
        EXPECT_EQ(p & 0x7F, c);
        EXPECT_EQ(__builtin_popcount(p) % 2, 1);
    }
#ifdef TVMW_HAVE_ZVBI
    for (unsigned n = 0; n < 16; ++n) EXPECT_EQ(ttx::ham84(uint8_t(n)), vbi_ham8(n));
    for (unsigned c = 0; c < 128; ++c) EXPECT_EQ(ttx::odd_parity(uint8_t(c)), vbi_par8(c));
    for (uint32_t d = 0; d < (1u << 18); d += 13) {
        uint8_t ours[3], theirs[3];
        ttx::ham2418(d, ours);
        vbi_ham24p(theirs, d);
        ASSERT_EQ(0, std::memcmp(ours, theirs, 3)) << d;
    }
#endif
}

// The page stored in a database with a font, parsed per row.
class TtxOracle : public tvmw::test::TtxFontCdb {
protected:
    void SetUp() override {
        TtxFontCdb::SetUp();
        font.pt_parts = tvmw::test::ttx_tall_parts();
    }
    // The host model's page of the packets, stored.
    void load(const Broadcast &b, TtxPage &pg) {
        Host h;
        h.take(b.packets, 0x00);
        ASSERT_TRUE(h.found);
        h.build(pg);
        store(1, pg.done());
    }
    void parse(uint8_t r, WGL_TTX_DISP_ITEM_T items[40], uint8_t ptn[WGL_TTX_FLASH_PTN_SIZE]) {
        GL_COLOR_T dft{};
        BOOL_T flash = 0;
        ASSERT_EQ(wgl_ttx_cdb_begin_read(&cdb), 0);
        ASSERT_EQ(wgl_ttx_cdb_mp_extr_parse_row(&cdb, 0, &dft, items, &flash, r, 0, 39), 0);
        ASSERT_EQ(wgl_ttx_cdb_mp_extr_parse_row_flash_ptn(&cdb, r, 0, 39, ptn, &flash), 0);
        ASSERT_EQ(wgl_ttx_cdb_end_read(&cdb), 0);
    }
    GL_COLOR_T color(unsigned idx, bool fg) {
        GL_COLOR_T c{};
        wgl_ttx_cdb_index_color(&cdb, uint8_t(idx), fg, &c);
        return c;
    }
};

// What the host model makes of the packets: double height puts its lower
// halves into the row below (what that row sent is not shown), a newsflash
// is a boxed presentation, X/26 places G2 characters and marks and sets
// level-2.5 colours, X/28/0 designates the sets and defines CLUTs 2 and 3.
TEST_F(TtxOracle, HostModelDecodesThePackets) {
    auto find = [](TtxPage &pg, int r) -> const WGL_TTX_ROW_T * {
        for (const WGL_TTX_ROW_T &stored : pg.rows)
            if (stored.ui1_row == r) return &stored;
        return nullptr;
    };
    {
        TtxPage pg;
        load(level1_page(), pg);
        ASSERT_NE(find(pg, 5), nullptr);
        EXPECT_EQ(find(pg, 5)->at_cells[9].ui4_attr & 4, 4u) << "double height";
        ASSERT_NE(find(pg, 6), nullptr) << "the row under it";
        EXPECT_EQ(find(pg, 6)->at_cells[9].ui4_attr & 0xFC, 4u | Host::kLowerPart << 3) << "its lower half";
        EXPECT_EQ(find(pg, 6)->at_cells[9].ui4_char, find(pg, 5)->at_cells[9].ui4_char);
        EXPECT_EQ(find(pg, 6)->at_cells[0].ui4_char >> 16 & 0x7F, 0x20u) << "what row 6 sent is not shown";
        EXPECT_EQ(find(pg, 7)->at_cells[8].ui4_attr >> 18 & 1, 1u) << "concealed";
        EXPECT_EQ(find(pg, 8)->at_cells[5].ui4_char >> 27 & 3, 1u) << "flashing";
        EXPECT_EQ(find(pg, 3)->at_cells[1].ui4_char, 2u | 4u | 0x21u << 16) << "contiguous mosaic";
        EXPECT_EQ(pg.info.ui4_presentation, 0u);
    }
    {
        TtxPage pg;
        load(newsflash_page(), pg);
        EXPECT_EQ(pg.info.ui4_presentation, 1u);
        EXPECT_EQ(find(pg, 20)->at_cells[8].ui4_attr & 1, 1u) << "boxed";
    }
    {
        TtxPage pg;
        load(level15_page(), pg);
        EXPECT_EQ(find(pg, 1)->at_cells[5].ui4_char & 0xFFFF0003u, 1u | 0x23u << 16) << "G2 character";
        EXPECT_EQ(find(pg, 2)->at_cells[3].ui4_char & 0xFFFFF803u, 1u << 11 | 8u << 12 | uint32_t('o') << 16);
    }
    {
        TtxPage pg;
        load(level25_clut_page(), pg);
        EXPECT_NE(pg.info.ui4_flags & WGL_TTX_PAGE_FLAG_CLUT, 0u);
        EXPECT_EQ(0, std::memcmp(pg.clut + 16, kClut23, sizeof kClut23)) << "X/28/0's CLUTs 2 and 3";
        EXPECT_EQ(find(pg, 1)->at_cells[3].ui4_attr >> 8 & 31, 17u) << "X/26 foreground";
        EXPECT_EQ(find(pg, 2)->at_cells[5].ui4_attr >> 13 & 31, 25u) << "X/26 background";
        EXPECT_EQ(find(pg, 3)->at_cells[16].ui4_attr >> 8 & 31, 2u) << "a spacing colour after it";
    }
    {
        TtxPage pg;
        load(level25_page(), pg);
        EXPECT_EQ(pg.info.ui4_flags & WGL_TTX_PAGE_FLAG_CLUT, 0u) << "the default CLUTs";
        EXPECT_EQ(find(pg, 1)->at_cells[2].ui4_attr >> 8 & 31, 7u);
        EXPECT_EQ(find(pg, 1)->at_cells[3].ui4_attr >> 8 & 31, 21u) << "X/26 foreground to the row's end";
        EXPECT_EQ(find(pg, 1)->at_cells[39].ui4_attr >> 8 & 31, 21u);
        EXPECT_EQ(find(pg, 1)->at_cells[12].ui4_attr >> 13 & 31, 20u) << "X/26 background";
    }
    {
        TtxPage pg;
        load(charset_page(0x24), pg);
        EXPECT_EQ(find(pg, 2)->at_cells[0].ui4_char >> 4 & 0x7F, 0x24u) << "X/28/0 designation";
        WGL_TTX_DISP_ITEM_T items[40];
        uint8_t ptn[WGL_TTX_FLASH_PTN_SIZE];
        parse(4, items, ptn);
        EXPECT_EQ(items[1].u.t_glyph.ui2_code, 0x0410u) << "Cyrillic A of 0x24";
        wgl_ttx_cdb_clear_ttx_layer(&cdb);  // before the rows go
    }
}

#ifdef TVMW_HAVE_ZVBI

struct Diff {
    int row, col;
    std::string what;
};

class TtxZvbi : public TtxOracle {
protected:
    int glyphs = 0;  // cells compared as glyphs
    // Characters where this system keeps its own choice: {libzvbi, ours}.
    std::vector<std::pair<unsigned, unsigned>> kept;
    // Every cell of rows 1..23 that libzvbi shows and the host stored: the
    // parsed item against libzvbi's cell. Blank mosaics are spaces to both.
    std::vector<Diff> compare(const Broadcast &b, vbi_wst_level level, bool reveal) {
        std::vector<Diff> diffs;
        TtxPage pg;
        load(b, pg);
        wgl_ttx_cdb_set_revealed(&cdb, reveal);
        Zvbi z;
        if (!z.fetch(b.packets, level)) {
            ADD_FAILURE() << "libzvbi has no page";
            return diffs;
        }
        const bool boxed_page = pg.info.ui4_presentation != 0;
        for (const WGL_TTX_ROW_T &stored : pg.rows) {
            const int r = stored.ui1_row;
            if (r > 23) continue;
            WGL_TTX_DISP_ITEM_T items[40];
            uint8_t ptn[WGL_TTX_FLASH_PTN_SIZE];
            parse(uint8_t(r), items, ptn);
            for (int c = 0; c < 40; ++c) {
                const vbi_char &zc = z.at(r, c);
                const WGL_TTX_DISP_ITEM_T &it = items[c];
                char buf[160];
                auto diff = [&](const char *what) {
                    std::snprintf(buf, sizeof buf, "%s: libzvbi U+%04X fg %u bg %u opacity %u, ours kind %d code %04X",
                                  what, unsigned(zc.unicode), unsigned(zc.foreground), unsigned(zc.background),
                                  unsigned(zc.opacity), int(it.i4_kind),
                                  it.i4_kind == WGL_TTX_DI_GLYPH ? unsigned(it.u.t_glyph.ui2_code) : 0u);
                    diffs.push_back({r, c, buf});
                };
                if ((zc.flash != 0) != (ptn[c] != 0)) diff("flash");
                if (boxed_page && zc.opacity == VBI_TRANSPARENT_SPACE) {
                    if (it.i4_kind != WGL_TTX_DI_FILL || !same_color(it.u.t_fill.t_color, GL_COLOR_T{})) diff("box");
                    continue;
                }
                const GL_COLOR_T fg = color(zc.foreground, true), bg = color(zc.background, false);
                if (!same_color(fg, z.color(zc.foreground))) diff("foreground's colour map entry");
                if (!same_color(bg, z.color(zc.background))) diff("background's colour map entry");
                const bool blank =
                    zc.unicode == 0x20 || zc.unicode == 0xEE00 || zc.unicode == 0xEE20 || (zc.conceal && !reveal);
                if (blank) {
                    if (it.i4_kind != WGL_TTX_DI_FILL || !same_color(it.u.t_fill.t_color, bg)) diff("space");
                    continue;
                }
                if (it.i4_kind != WGL_TTX_DI_GLYPH) {
                    diff("kind");
                    continue;
                }
                const auto &g = it.u.t_glyph;
                ++glyphs;
                if (g.ui2_code != zc.unicode &&
                    std::find(kept.begin(), kept.end(), std::make_pair(unsigned(zc.unicode), unsigned(g.ui2_code))) ==
                        kept.end())
                    diff("character");
                if (!same_color(g.t_fg, fg)) diff("foreground");
                if (!same_color(g.t_bg, bg)) diff("background");
                const bool lower = zc.size == VBI_DOUBLE_HEIGHT2;
                if (((g.ui4_style & 2) != 0) != (zc.size == VBI_DOUBLE_HEIGHT || lower)) diff("size");
                if (((g.ui4_style & 16) != 0) != lower || g.ui1_part_y != 0) diff("half");
            }
        }
        return diffs;
    }
    void expect_same(const Broadcast &b, vbi_wst_level level, const char *name, int min_glyphs) {
        glyphs = 0;
        for (bool reveal : {false, true})
            for (const Diff &d : compare(b, level, reveal))
                ADD_FAILURE() << name << (reveal ? " revealed" : "") << " row " << d.row << " column " << d.col << ": "
                              << d.what;
        EXPECT_GE(glyphs, min_glyphs) << name;
    }
};

TEST_F(TtxZvbi, LevelOnePagesCellByCell) {
    expect_same(level1_page(), VBI_WST_LEVEL_1, "level 1", 400);
    expect_same(newsflash_page(), VBI_WST_LEVEL_1, "newsflash", 30);
}

TEST_F(TtxZvbi, LevelOneAndAHalfCellByCell) { expect_same(level15_page(), VBI_WST_LEVEL_1p5, "level 1.5", 100); }

TEST_F(TtxZvbi, LevelTwoAndAHalfColoursCellByCell) {
    expect_same(level25_page(), VBI_WST_LEVEL_2p5, "level 2.5", 250);
    expect_same(level25_clut_page(), VBI_WST_LEVEL_2p5, "level 2.5 CLUTs", 150);
}

// Each designation the header's national option or X/28/0 sends. Hebrew
// 0x7D is a private-use glyph here (libzvbi: U+00BE).
TEST_F(TtxZvbi, EveryDesignationCellByCell) {
    kept = {{0x00BE, 0xE09D}};
    for (int d : {0, 1, 2, 3, 4, 5, 6, 0x08, 0x0E, 0x16, 0x1D, 0x1F, 0x20, 0x22, 0x23, 0x24, 0x25, 0x37, 0x47, 0x55}) {
        char name[32];
        std::snprintf(name, sizeof name, "designation 0x%02X", d);
        expect_same(charset_page(d), VBI_WST_LEVEL_1p5, name, 2 * 94);
    }
}

// Each G2 set, every code placed by X/26: a code whose glyph is a space is
// a fill, every other one a glyph, 0x20 included (the Arabic G2 set's 0x20
// is a letter form, the Latin set's a no-break space). The Cyrillic G2
// variant of designation 0x24 has H and h with stroke at 0x64 and 0x74
// here (libzvbi: I and i).
TEST_F(TtxZvbi, EveryG2SetCellByCell) {
    kept = {{0x0049, 0x0126}, {0x0069, 0x0127}};
    for (int d : {0, 0x20, 0x24, 0x37, 0x40, 0x44, 0x47, 0x55, 0x57}) {
        char name[32];
        std::snprintf(name, sizeof name, "G2 of designation 0x%02X", d);
        expect_same(charset_page(d, true), VBI_WST_LEVEL_1p5, name, 2 * 90);
    }
}

#endif  // TVMW_HAVE_ZVBI

// A designation without a set of its own (0x07) shows the English set;
// libzvbi shows the Latin set without national subset there.
TEST_F(TtxOracle, ReservedDesignationShowsEnglish) {
    auto codes = [&](int d) {
        TtxPage pg;
        load(charset_page(d), pg);
        std::vector<unsigned> out;
        WGL_TTX_DISP_ITEM_T items[40];
        uint8_t ptn[WGL_TTX_FLASH_PTN_SIZE];
        for (uint8_t r : {2, 4, 6}) {
            parse(r, items, ptn);
            for (const WGL_TTX_DISP_ITEM_T &it : items)
                out.push_back(it.i4_kind == WGL_TTX_DI_GLYPH ? it.u.t_glyph.ui2_code : 0u);
        }
        return out;
    };
    const std::vector<unsigned> english = codes(0);
    EXPECT_EQ(codes(7), english);
    EXPECT_EQ(english[3], 0x00A3u) << "0x23 of the English set";
}

}  // namespace
}  // namespace ttx_oracle
