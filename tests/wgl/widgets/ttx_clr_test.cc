// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// Teletext colours: CLUT conversion, brightness, caches, mix mode and the
// effective full-screen and full-row colours.
#include <gtest/gtest.h>

#include <vector>

#include "support/loop_count.h"
#ifdef TVMW_HAVE_ZVBI
#include <libzvbi.h>
#endif
#include "wgl/widgets/ttx_cdb_fixture.h"

namespace {

using tvmw::test::same_color;
using tvmw::test::TtxCdb;
using tvmw::test::TtxPage;

// Each inner brace fills one of the members u1, u2 and u3, which the tests read back as red, green
// and blue.
GL_COLOR_T argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return GL_COLOR_T{a, {r}, {g}, {b}}; }

TEST(TtxClut, NibblesMoveUpWithoutFilling) {
    const uint16_t v[3] = {0x0F00, 0x0FFF, 0x0123};
    GL_COLOR_T out[3];
    // Each 4-bit channel is shifted up by four bits and the low bits stay zero, so 0xF becomes
    // 0xF0 and not 0xFF. The second argument becomes the alpha of the entries written.
    wgl_ttx_cdb_tool_convert_ttx_clut_to_argb_clut(v, 255, 100, 3, out);
    EXPECT_TRUE(same_color(out[0], argb(255, 0xF0, 0, 0)));
    EXPECT_TRUE(same_color(out[1], argb(255, 0xF0, 0xF0, 0xF0)));
    EXPECT_TRUE(same_color(out[2], argb(255, 0x10, 0x20, 0x30)));
    wgl_ttx_cdb_tool_convert_ttx_clut_to_argb_clut(v, 77, 100, 1, out);
    EXPECT_EQ(out[0].a, 77);
}

TEST(TtxBrightness, FixedCases) {
    const GL_COLOR_T white = argb(200, 255, 255, 255);
    GL_COLOR_T out{};
    wgl_ttx_rgb_adjust_brightness(&white, 50, &out);
    // Worked with the model below: white has luma 219 + 16 = 235, half of it is 117 after
    // truncation, and (117 * 298 - 4768) / 256 gives 117. Alpha passes through unchanged.
    EXPECT_TRUE(same_color(out, argb(200, 117, 117, 117)));
    // 0 and everything from 100 upwards leave the colour alone, so 0 percent does not mean black.
    for (uint8_t pc : {0, 100, 101, 255}) {
        const GL_COLOR_T c = argb(9, 10, 200, 30);
        wgl_ttx_rgb_adjust_brightness(&c, pc, &out);
        EXPECT_TRUE(same_color(out, c)) << int(pc);
    }
    wgl_ttx_rgb_adjust_brightness(nullptr, 50, &out);  // nothing without both
    wgl_ttx_rgb_adjust_brightness(&white, 50, nullptr);
}

// The brightness formula with floor division written out, in 64 bits.
uint8_t model_clamp(int64_t v) { return v < 0 ? 0 : v > 254 ? 255 : uint8_t(v); }
// C++ division truncates towards zero, which differs from the floor for negative values: fdiv(-1,
// 256) is -1 where -1 / 256 is 0. The divisor has to be positive.
int64_t fdiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
GL_COLOR_T model_brightness(GL_COLOR_T c, int pc) {
    const int64_t r = c.u1.r, g = c.u2.g, b = c.u3.b;
    // Luma runs from 16 for black to 235 for white.
    const int64_t y = fdiv(66 * r + 129 * g + 25 * b + 128, 256) + 16;
    // Both sums are 256 times the chroma. For a grey the factors cancel, leaving 128 and 0, which
    // both floor to 0, so a grey stays grey.
    const int64_t cb = 112 * b - 74 * g - 38 * r + 128, cr = 112 * r - 94 * g - 18 * b;
    // The percentage scales the luma and truncates before the multiplication. 4768 is 16 * 298,
    // which takes the luma offset out again. The order of the divisions matters because the
    // comparison with the model is exact.
    const int64_t k = (pc * y / 100) * 298 - 4768;
    GL_COLOR_T o = c;
    o.u3.b = model_clamp(fdiv(k + 516 * fdiv(cb, 256) + fdiv(cb, 512), 256));
    o.u2.g = model_clamp(fdiv(k - 208 * fdiv(cr, 256) - 100 * fdiv(cb, 256), 256));
    o.u1.r = model_clamp(fdiv(k + 408 * fdiv(cr, 256) + fdiv(cr, 512), 256));
    return o;
}

TEST(TtxBrightness, EveryColourAgainstAModel) {
    // Every colour natively; a sample in the slow builds.
    const uint32_t step = tvmw::test::loop_count(10) == 10 ? 1 : 4099;
    // 1 and 99 are the ends of the range in which the brightness has an effect.
    for (int pc : {1, 50, 99}) {
        uint32_t bad = 0;
        // With step 1 this visits all 16777216 colours. The step 4099 is 0x1003, so a sample moves
        // green and blue each time and red through the carries, in about 4100 colours.
        for (uint32_t v = 0; v < (1u << 24); v += step) {
            const GL_COLOR_T c = argb(0x5A, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
            GL_COLOR_T got{};
            wgl_ttx_rgb_adjust_brightness(&c, uint8_t(pc), &got);
            // The counter goes up on every mismatch, since it is evaluated only when the colours
            // differ, but only the first five are printed.
            if (!same_color(got, model_brightness(c, pc)) && bad++ < 5)
                ADD_FAILURE() << "percent " << pc << " colour " << std::hex << v;
        }
        EXPECT_EQ(bad, 0u) << "percent " << pc;
    }
}

TEST_F(TtxCdb, CachesFollowMixModeAndAlpha) {
    GL_COLOR_T fg{}, bg{};
    wgl_ttx_cdb_index_color(&cdb, 1, 1, &fg);
    EXPECT_TRUE(same_color(fg, argb(255, 0xF0, 0, 0)));
    WGL_TTX_MIX_MODE_T mix{};
    // Only the background is named in the mode, so the alpha of 128 must show up in the background
    // colour and leave the foreground at 255.
    mix.ui4_mode = WGL_TTX_MIX_BG;
    mix.ui1_alpha = 128;
    ASSERT_EQ(wgl_ttx_cdb_set_mix_mode(&cdb, &mix), 0);
    wgl_ttx_cdb_index_color(&cdb, 1, 1, &fg);
    wgl_ttx_cdb_index_color(&cdb, 1, 0, &bg);
    EXPECT_EQ(fg.a, 255);  // foreground not mixed
    EXPECT_EQ(bg.a, 128);
    // The table scales an alpha by the mix alpha: 255 * 128 / 255 is 128, and 2 * 128 / 255 is 1.
    EXPECT_EQ(cdb.aui1_alpha_scale[255], 128);
    EXPECT_EQ(cdb.aui1_alpha_scale[2], 1);
}

TEST_F(TtxCdb, Alpha255WithMode3IsMode0) {
    GL_COLOR_T a0[32], b0[32];
    // The caches are saved before the call, to show that mixing with full alpha leaves all 32
    // entries of both as they were.
    std::memcpy(a0, cdb.at_cache_a, sizeof a0);
    std::memcpy(b0, cdb.at_cache_b, sizeof b0);
    WGL_TTX_MIX_MODE_T mix{};
    mix.ui4_mode = 3;
    mix.ui1_alpha = 255;
    ASSERT_EQ(wgl_ttx_cdb_set_mix_mode(&cdb, &mix), 0);
    // The stored mode itself becomes 0, not just its effect.
    EXPECT_EQ(cdb.t_mix.ui4_mode, 0u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(same_color(cdb.at_cache_a[i], a0[i])) << i;
        EXPECT_TRUE(same_color(cdb.at_cache_b[i], b0[i])) << i;
    }
}

TEST_F(TtxCdb, MixModeCarriesDefaultColours) {
    WGL_TTX_MIX_MODE_T mix{};
    // These two bits make the call take the screen and row colours from the record as the new
    // defaults. With no page stored, the defaults are also the effective colours.
    mix.ui4_mode = WGL_TTX_MIX_SCREEN | WGL_TTX_MIX_ROW;
    mix.ui1_alpha = 255;
    mix.t_screen = argb(255, 9, 9, 9);
    mix.t_row = argb(255, 8, 8, 8);
    ASSERT_EQ(wgl_ttx_cdb_set_mix_mode(&cdb, &mix), 0);
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_screen_color(&cdb), mix.t_screen));
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_row_color(&cdb), mix.t_row));
}

TEST_F(TtxCdb, EffectiveColours) {
    const GL_COLOR_T transp{};  // the direct-colour canvas's transparent colour
    // No page: the defaults.
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_screen_color(&cdb), screen));
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_row_color(&cdb), row));
    // Boxed presentation without a row colour: both transparent.
    TtxPage boxed;
    boxed.info.ui4_presentation = 2;
    store(1, boxed.done());
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_screen_color(&cdb), transp));
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_row_color(&cdb), transp));
    // Boxed with a row colour: that colour for the row only.
    TtxPage boxed_row(0x101);
    boxed_row.info.ui4_presentation = 1;
    boxed_row.info.ui4_flags = WGL_TTX_PAGE_FLAG_ROW_COLOR;
    boxed_row.info.ui1_row_color = 4;
    store(2, boxed_row.done());
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_screen_color(&cdb), transp));
    // Row colour 4 is entry 4 of the default CLUT 0, blue at 0xF0. The screen stays transparent
    // because the page gives a colour for the row only.
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_row_color(&cdb), argb(255, 0, 0, 0xF0)));
    // Normal presentation: the page's colours, 8 transparent, else defaults.
    TtxPage normal(0x102);
    normal.info.ui4_flags = WGL_TTX_PAGE_FLAG_SCREEN_COLOR;
    normal.info.ui1_screen_color = 8;
    store(3, normal.done());
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_screen_color(&cdb), transp));
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_row_color(&cdb), row));
    const GL_COLOR_T new_row = argb(255, 1, 1, 1);
    // The default changes while the page is on show, and the effective colour follows without
    // another store, since this page names no row colour of its own.
    wgl_ttx_cdb_set_dft_full_row_color(&cdb, &new_row);
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_row_color(&cdb), new_row));
}

TEST_F(TtxCdb, WithoutAPageCreateModeBit1GivesClutEntry0) {
    ASSERT_EQ(make(2), 0);
    // The defaults given by the fixture are passed over here in favour of entry 0, opaque black.
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_screen_color(&cdb), argb(255, 0, 0, 0)));
    EXPECT_TRUE(same_color(*wgl_ttx_cdb_get_eff_full_row_color(&cdb), argb(255, 0, 0, 0)));
}

TEST_F(TtxCdb, PageGivesClut2And3Only) {
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_CLUT;
    // All 32 entries are filled, so that the default colour still found at index 2 shows the
    // page's entry there was ignored. Index 16 is the first of CLUT 2, at 8 entries per CLUT.
    for (int i = 0; i < 32; ++i) p.clut[i] = 0x0ABC;
    store(1, p.done());
    GL_COLOR_T c{};
    wgl_ttx_cdb_index_color(&cdb, 2, 1, &c);
    EXPECT_TRUE(same_color(c, argb(255, 0, 0xF0, 0)));  // CLUT 0 stays the default
    wgl_ttx_cdb_index_color(&cdb, 16, 1, &c);
    EXPECT_TRUE(same_color(c, argb(255, 0xA0, 0xB0, 0xC0)));
    // The next page without CLUT colours has the default CLUTs 2 and 3.
    TtxPage q(0x101);
    store(2, q.done());
    wgl_ttx_cdb_index_color(&cdb, 16, 1, &c);
    EXPECT_TRUE(same_color(c, argb(255, 0xF0, 0, 0x50)));
}

TEST_F(TtxCdb, BrightnessOfTheInitRecord) {
    init.ui4_flags = WGL_TTX_INIT_FLAG_BRIGHTNESS;
    init.ui1_brightness = 50;
    ASSERT_EQ(make(0), 0);
    GL_COLOR_T c{};
    wgl_ttx_cdb_index_color(&cdb, 7, 1, &c);  // white, 0xF0 each
    GL_COLOR_T w = argb(255, 0xF0, 0xF0, 0xF0), want{};
    // The expected value is computed from 0xF0, the white of the CLUT, and not from 255. By the
    // model above it comes to 110 in each channel.
    wgl_ttx_rgb_adjust_brightness(&w, 50, &want);
    EXPECT_TRUE(same_color(c, want));
    init.ui4_flags = 0;  // without the flag: 100
    // The brightness field still holds 50, so the flag alone decides whether it applies. The
    // database has to be made again, as the record is taken in when it is set up.
    ASSERT_EQ(make(0), 0);
    wgl_ttx_cdb_index_color(&cdb, 7, 1, &c);
    EXPECT_TRUE(same_color(c, w));
}

TEST_F(TtxCdb, RowColourTools) {
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(3);
    GL_COLOR_T c{};
    wgl_ttx_cdb_tool_get_full_row_color(&cdb, &r, &c);
    EXPECT_TRUE(same_color(c, row));
    // Only a row that carries its own colour can be transparent; this one has no colour flag yet.
    EXPECT_FALSE(wgl_ttx_cdb_tool_get_trans_row_color(&cdb, &r, &c));
    r.ui1_flags = WGL_TTX_ROW_FLAG_ROW_COLOR;
    r.ui1_row_color = 3;
    wgl_ttx_cdb_tool_get_full_row_color(&cdb, &r, &c);
    EXPECT_TRUE(same_color(c, argb(255, 0xF0, 0xF0, 0)));
    r.ui1_row_color = 8;
    // A visible colour goes in first, so that the all-zero result must have been written by the
    // call.
    c = argb(1, 1, 1, 1);
    EXPECT_TRUE(wgl_ttx_cdb_tool_get_trans_row_color(&cdb, &r, &c));
    EXPECT_TRUE(same_color(c, GL_COLOR_T{}));
    // The header's colour does not come from the row r: no page is stored, so it is the default
    // again.
    wgl_ttx_cdb_tool_hp_full_row_color(&cdb, &c);
    EXPECT_TRUE(same_color(c, row));
}

// Palette mode writes the teletext colours into exactly its reserved range:
// 64 entries (opaque, then with the mix alpha) or 32 (with the mix alpha).
TEST(TtxPalette, WritesExactlyTheReservedEntries) {
    struct Case {
        uint32_t flags;
        uint8_t first, last, alpha;
        int written;
    } cases[] = {{WGL_TTX_INIT_FLAG_PALETTE | WGL_TTX_INIT_FLAG_PALETTE_64, 100, 163, 128, 64},
                 {WGL_TTX_INIT_FLAG_PALETTE | WGL_TTX_INIT_FLAG_PALETTE_64, 100, 163, 255, 32},
                 {WGL_TTX_INIT_FLAG_PALETTE, 7, 38, 128, 32}};
    for (const Case &c : cases) {
        // A marker colour fills the palette, so that any entry written outside the reserved range
        // shows up.
        std::vector<GL_COLOR_T> fill(256, argb(1, 2, 3, 4));
        HANDLE_T h_pal = NULL_HANDLE;
        ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, fill.data(), &h_pal), GLR_OK);
        WGL_CANVAS_STATUS_T st{};
        st.e_clr_mode = GL_COLORMODE_ARGB_CLUT8;
        st.h_palette = h_pal;
        WGL_TTX_INIT_T in{};
        in.ui4_flags = c.flags;
        in.ui1_pal_first = c.first;
        in.ui1_pal_last = c.last;
        WGL_TTX_DISP_INFO_T d = tvmw::test::ttx_normal_disp();
        WGL_TTX_CDB_T db{};
        ASSERT_EQ(wgl_ttx_cdb_init(&db, &in, 0, &d, nullptr, nullptr, 0, &st, nullptr), 0);
        // With alpha 255 no mix mode is set, which leaves what the initialisation alone writes: 32
        // opaque entries, even where 64 are reserved.
        if (c.alpha != 255) {
            WGL_TTX_MIX_MODE_T mix{};
            mix.ui4_mode = WGL_TTX_MIX_FG;
            mix.ui1_alpha = c.alpha;
            ASSERT_EQ(wgl_ttx_cdb_set_mix_mode(&db, &mix), 0);
        }
        std::vector<GL_COLOR_T> got(256);
        ASSERT_EQ(x_gl_palette_get_entries(h_pal, 0, 256, got.data()), GLR_OK);
        int changed = 0;
        for (int i = 0; i < 256; ++i) {
            const bool inside = i >= c.first && i < c.first + c.written;
            if (!inside) {
                EXPECT_TRUE(same_color(got[i], fill[i])) << "entry " << i;
                continue;
            }
            ++changed;
            // Both halves of a 64-entry range repeat the same 32 colours: with the range starting
            // at 100, entries 100 and 132 both give k = 0.
            const int k = (i - c.first) & 31;
            // In a 64-entry range only the upper half, from entry 132 here, carries the mix alpha;
            // the lower half stays opaque. A 32-entry range has no opaque half.
            const bool mixed = c.written == 64 ? i >= c.first + 32 : true;
            EXPECT_EQ(got[i].a, mixed && c.alpha != 255 ? c.alpha : 255) << "entry " << i;
            EXPECT_EQ(got[i].u1.r, ((t_g_ttx_cluts_dft_const[k] >> 8) & 15) << 4) << "entry " << i;
        }
        EXPECT_EQ(changed, c.written);
        // The caches hold the palette indexes.
        GL_COLOR_T idx{};
        wgl_ttx_cdb_index_color(&db, 5, 0, &idx);
        // The mix names only the foreground, so background colour 5 is found in the first 32
        // entries: index 105 for a range from 100, or 12 for one from 7.
        EXPECT_EQ(idx.u3.index, c.first + 5);
        // The database was given the palette's handle, so it is taken down before the palette is
        // freed.
        EXPECT_EQ(wgl_ttx_cdb_deinit(&db), 0);
        EXPECT_EQ(x_gl_obj_free(h_pal), GLR_OK);
    }
}

TEST(TtxAppBrightness, AdjustsTheColoursOfEachType) {
    WGL_TTX_APP_CELL_T cells[4]{};
    // 117 is white at 50 percent, as in the fixed cases above.
    const GL_COLOR_T white = argb(255, 255, 255, 255), dark = argb(255, 117, 117, 117);
    cells[0].ui4_type = 0;
    cells[0].u.t_ovrd.t_fg = white;  // type 0 has no colours: untouched
    cells[1].ui4_type = 1;
    cells[1].u.t_text.t_fg = cells[1].u.t_text.t_bg = white;
    cells[2].ui4_type = 2;
    // The type decides which member of the cell is adjusted. An image cell has just a background
    // to change.
    cells[2].u.t_img.t_bg = white;
    cells[3].ui4_type = 3;
    cells[3].u.t_ovrd.t_fg = cells[3].u.t_ovrd.t_bg = white;
    EXPECT_EQ(wgl_ttx_cdb_adjust_app_brightness(nullptr, 1, 50), -1);
    EXPECT_EQ(wgl_ttx_cdb_adjust_app_brightness(cells, 4, 50), 0);
    EXPECT_TRUE(same_color(cells[0].u.t_ovrd.t_fg, white));
    EXPECT_TRUE(same_color(cells[1].u.t_text.t_fg, dark));
    EXPECT_TRUE(same_color(cells[1].u.t_text.t_bg, dark));
    EXPECT_TRUE(same_color(cells[2].u.t_img.t_bg, dark));
    EXPECT_TRUE(same_color(cells[3].u.t_ovrd.t_fg, dark));
    EXPECT_TRUE(same_color(cells[3].u.t_ovrd.t_bg, dark));
}

#ifdef TVMW_HAVE_ZVBI

// One teletext packet of magazine 1, in libzvbi's sliced form.
vbi_sliced packet(unsigned row, const uint8_t *body, size_t n) {
    vbi_sliced s{};
    s.id = VBI_SLICED_TELETEXT_B;
    s.line = 7;
    // The address holds the magazine in the low three bits and the row's lowest bit in bit 3; the
    // other row bits go into the second byte. Row 1 gives 9 and 0. Each byte carries four bits in
    // Hamming 8/4 code.
    s.data[0] = uint8_t(vbi_ham8(1 | (row & 1) << 3));
    s.data[1] = uint8_t(vbi_ham8(row >> 1));
    std::memcpy(s.data + 2, body, n);
    return s;
}

// A page header: page units, tens, subcode 0, no control bits, text spaces.
vbi_sliced header(unsigned page) {
    // A header has eight Hamming-coded bytes and then 32 characters with odd parity. Together with
    // the two address bytes that makes the 42 bytes of a teletext packet.
    uint8_t b[40];
    b[0] = uint8_t(vbi_ham8(page & 15));
    b[1] = uint8_t(vbi_ham8(page >> 4 & 15));
    for (int i = 2; i < 8; ++i) b[i] = uint8_t(vbi_ham8(0));
    for (int i = 8; i < 40; ++i) b[i] = uint8_t(vbi_par8(' '));
    return packet(0, b, sizeof b);
}

// The default CLUTs against the colour map of a page libzvbi decoded from
// packets: the same 4-bit channels. libzvbi's map of a fetched page holds
// other values in entries 13 and 14 (0x770 and a non-colour); the standard's
// half magenta and half cyan are checked on their own.
TEST(TtxClut, DefaultCLUTsEqualLibzvbisColourMap) {
    vbi_decoder *vbi = vbi_decoder_new();
    ASSERT_NE(vbi, nullptr);
    // libzvbi keeps pages for a client that listens for them.
    ASSERT_TRUE(vbi_event_handler_register(
        vbi, VBI_EVENT_TTX_PAGE, [](vbi_event *, void *) {}, nullptr));
    uint8_t text[40];
    for (uint8_t &c : text) c = uint8_t(vbi_par8('A'));
    vbi_sliced s[3] = {header(0x00), packet(1, text, sizeof text), header(0x01)};  // the next header ends page 100
    // Each packet goes in as a call of its own, 0.04 s apart, which is one frame at 25 Hz.
    for (int i = 0; i < 3; ++i) vbi_decode(vbi, &s[i], 1, 0.04 * i);
    vbi_page pg{};
    ASSERT_TRUE(vbi_fetch_vt_page(vbi, &pg, 0x100, VBI_ANY_SUBNO, VBI_WST_LEVEL_2p5, 25, TRUE));
    EXPECT_EQ(t_g_ttx_cluts_dft_const[13], 0x707);
    EXPECT_EQ(t_g_ttx_cluts_dft_const[14], 0x077);
    for (int i = 0; i < 32; ++i) {
        if (i == 13 || i == 14) continue;
        const vbi_rgba c = pg.color_map[i];
        // libzvbi keeps red in the lowest byte and blue in the third, while the CLUT has red on
        // top. The upper four bits of each channel are kept: 0x5500FF becomes 0xF05.
        const uint16_t want = uint16_t(((c & 0xFF) >> 4) << 8 | ((c >> 8 & 0xFF) >> 4) << 4 | (c >> 16 & 0xFF) >> 4);
        EXPECT_EQ(t_g_ttx_cluts_dft_const[i], want) << "entry " << i;
    }
    // The fetched page may refer to data in the decoder's cache, so it is released before the
    // decoder goes.
    vbi_unref_page(&pg);
    vbi_decoder_delete(vbi);
}

#endif  // TVMW_HAVE_ZVBI

}  // namespace
