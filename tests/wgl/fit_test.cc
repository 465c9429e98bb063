// Text box fitting and line breaking against a greedy model over FreeType's
// advances (the engine's advance rules applied to FreeType's glyphs), with
// DejaVu Sans Mono and WenQuanYi.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "wgl/wgl_font_env.h"
#include "x_wgl.h"

namespace {

using namespace tvmw::test;

bool fit_is_cjk(char16_t c) { return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFA2D); }

// One font: the engine's handle and FreeType's advances of the same size.
class FitFont {
public:
    FitFont(const char *name, const char *path, uint8_t px) : ref_(path) {
        WGL_FONT_INFO_T i = font_info(name, FE_FNT_SIZE_CUSTOM, 0, px);
        EXPECT_EQ(wgl_font_create(&i, &h_), WGLR_OK);
        ref_.size(px);
        EXPECT_FALSE(x_fe_has_kerning(h_)) << "the model has no kerning";
    }
    ~FitFont() { (void)wgl_font_free(h_); }
    HANDLE_T h() const { return h_; }
    int32_t adv(char16_t c) {
        auto it = adv_.find(c);
        if (it != adv_.end()) return it->second;
        int32_t a = rule_advance(c, ref_.load(c));
        adv_.emplace(c, a);
        return a;
    }

private:
    FtRef ref_;
    HANDLE_T h_ = NULL_HANDLE;
    std::map<char16_t, int32_t> adv_;
};

struct Fit {
    uint32_t count = 0;
    int32_t width = 0;
};

// The longest prefix that fits, cut after the last break character inside
// it, or before the overflowing character when there is none.
Fit fit_model(FitFont &f, const std::u16string &s, int32_t box, const char16_t *brk, const std::u16string &special,
              int32_t sw, bool exclusions) {
    std::vector<int32_t> w(s.size() + 1, 0);
    for (size_t i = 0; i < s.size(); ++i) {
        w[i + 1] = w[i] + (special.find(s[i]) != std::u16string::npos ? sw : f.adv(s[i]));
    }
    if (w[s.size()] <= box) return {static_cast<uint32_t>(s.size()), w[s.size()]};
    size_t m = 0;
    while (m < s.size() && w[m + 1] <= box) ++m;
    for (size_t b = m; b-- > 0;) {
        const char16_t c = s[b];
        bool may = brk == nullptr || std::u16string(brk).find(c) != std::u16string::npos;
        if (exclusions && ((c == u' ' && b == 0) || fit_is_cjk(c))) may = false;
        if (may) return {static_cast<uint32_t>(b + 1), w[b + 1]};
    }
    return {static_cast<uint32_t>(m), w[m]};
}

class WglFit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mono_ = new FitFont(kWglMono, FONT_DEJAVU_MONO, 18);
        cjk_ = new FitFont(kWglCjk, FONT_WQY, 20);
    }
    static void TearDownTestSuite() {
        delete mono_;
        delete cjk_;
        mono_ = cjk_ = nullptr;
    }
    static FitFont *mono_;
    static FitFont *cjk_;
};
FitFont *WglFit::mono_ = nullptr;
FitFont *WglFit::cjk_ = nullptr;

const UTF16_T *u(const std::u16string &s) { return reinterpret_cast<const UTF16_T *>(s.c_str()); }
const UTF16_T *u(const char16_t *s) { return reinterpret_cast<const UTF16_T *>(s); }

TEST_F(WglFit, EdgeCases) {
    FitFont &f = *mono_;
    const std::u16string s = u"Hello world";
    const UTF16_T *next = u(s);
    uint32_t n = 9;
    int32_t w = 9;
    // Narrower than the first character.
    ASSERT_EQ(wgl_get_max_char_in_box(f.h(), u(s), 11, FALSE, f.adv('H') - 1, nullptr, &next, &n, &w), WGLR_OK);
    EXPECT_EQ(n, 0U);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(next, nullptr);
    // A leading space is carried with the word after it.
    const std::u16string lead = u" ab cd";
    const int32_t a = f.adv('a');
    ASSERT_EQ(wgl_get_max_char_in_box(f.h(), u(lead), 6, FALSE, 4 * a, u(u" "), &next, &n, &w), WGLR_OK);
    EXPECT_EQ(n, 4U);
    EXPECT_EQ(next, u(lead) + 4);
    ASSERT_EQ(wgl_get_max_char_in_box(f.h(), u(lead), 6, FALSE, 3 * a, u(u" "), &next, &n, &w), WGLR_OK);
    EXPECT_EQ(n, 3U) << "no break at the leading space: cut before the overflow";
    // Special characters counted without an array are refused.
    EXPECT_EQ(wgl_get_max_char_in_box_ex(f.h(), u(s), 11, FALSE, 100, nullptr, nullptr, 2, 0, 1, &next, &n, &w),
              WGLR_INV_ARG);
    // Bad font handle.
    EXPECT_EQ(wgl_get_max_char_in_box(NULL_HANDLE, u(s), 11, FALSE, 100, nullptr, &next, &n, &w), WGLR_INV_HANDLE);
    // Limit flag: an empty string answers at once.
    ASSERT_EQ(wgl_get_max_char_in_box(f.h(), u(std::u16string()), 5, TRUE, 100, nullptr, &next, &n, &w), WGLR_OK);
    EXPECT_EQ(n, 0U);
}

TEST_F(WglFit, CjkBreaksOnlyAtSpaces) {
    FitFont &f = *cjk_;
    const std::u16string s = u"\u4E2D\u6587\u5B57\u4F53\u6D4B\u8BD5 \u4E2D\u6587";
    const int32_t a = f.adv(0x4E2D);
    const UTF16_T *next = nullptr;
    uint32_t n = 0;
    int32_t w = 0;
    ASSERT_EQ(wgl_get_max_char_in_box(f.h(), u(s), 9, FALSE, 4 * a + a / 2, u(u" "), &next, &n, &w), WGLR_OK);
    EXPECT_EQ(n, 4U) << "no space inside the box: cut before the overflow";
    ASSERT_EQ(wgl_get_max_char_in_box(f.h(), u(s), 9, FALSE, 8 * a, u(u" "), &next, &n, &w), WGLR_OK);
    EXPECT_EQ(n, 7U) << "up to the space";
    // Without break characters the ideographs are still no break positions.
    ASSERT_EQ(wgl_get_max_char_in_box(f.h(), u(s), 9, FALSE, 8 * a, nullptr, &next, &n, &w), WGLR_OK);
    EXPECT_EQ(n, 7U);
}

// A line ending on a soft hyphen is as wide as its text plus the hyphen.
TEST_F(WglFit, SoftHyphenTakesItsGlyphAtTheEnd) {
    FitFont &f = *mono_;
    const std::u16string s = u"ab cd\u00ADefgh";
    const UTF16_T special[] = {0x00AD, 0};
    const int32_t a = f.adv('a');
    const int32_t hy = f.adv(0x00AD);
    const UTF16_T *next = nullptr;
    uint32_t n = 0;
    int32_t w = 0;
    ASSERT_EQ(
        wgl_get_max_char_in_box_ex(f.h(), u(s), 10, FALSE, 5 * a + hy, u(u" \u00AD"), special, 1, 0, 0, &next, &n, &w),
        WGLR_OK);
    EXPECT_EQ(n, 6U);
    EXPECT_EQ(w, 5 * a + hy);
    // No room for the hyphen's glyph: back to the break before it.
    ASSERT_EQ(wgl_get_max_char_in_box_ex(f.h(), u(s), 10, FALSE, 5 * a + hy - 1, u(u" \u00AD"), special, 1, 0, 0, &next,
                                         &n, &w),
              WGLR_OK);
    EXPECT_EQ(n, 3U);
    EXPECT_EQ(w, 3 * a);
    // Special characters are looked up among the count given only.
    const UTF16_T unterminated[] = {0x00AD, 'b'};
    ASSERT_EQ(wgl_get_max_char_in_box_ex(f.h(), u(s), 10, FALSE, 1000, nullptr, unterminated, 1, 0, 1, &next, &n, &w),
              WGLR_OK);
    EXPECT_EQ(w, 9 * a) << "'b' is not special";
}

TEST_F(WglFit, RandomTextsAgainstTheModel) {
    std::mt19937 rng(3);
    const std::u16string latin = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;-!?()";
    const std::u16string han = u"\u4E2D\u6587\u5B57\u4F53\u6D4B\u8BD5\u56FD\u5BB6\uF900\uFA2D ,.-";
    const char16_t *breaks[] = {nullptr, u" ", u" -", u",."};
    const int rounds = sizeof(void *) == 4 ? 150 : 600;
    for (int k = 0; k < rounds; ++k) {
        const bool cjk = (k & 1) != 0;
        FitFont &f = cjk ? *cjk_ : *mono_;
        const std::u16string &pool = cjk ? han : latin;
        std::u16string s(1 + rng() % 60, u' ');
        for (char16_t &c : s) c = pool[rng() % pool.size()];
        const int32_t box = static_cast<int32_t>(rng() % 700);
        const char16_t *brk = breaks[rng() % 4];
        std::u16string special;
        int32_t sw = 0;
        if (rng() % 3 == 0) {
            special = pool.substr(rng() % pool.size(), 1);
            sw = static_cast<int32_t>(rng() % 20);
        }
        SCOPED_TRACE(::testing::Message() << "round " << k << " box " << box);
        const UTF16_T *next = nullptr;
        uint32_t n = 0;
        int32_t w = 0;
        ASSERT_EQ(wgl_get_max_char_in_box_ex(
                      f.h(), u(s), static_cast<uint32_t>(s.size()), FALSE, box, reinterpret_cast<const UTF16_T *>(brk),
                      special.empty() ? nullptr : u(special), static_cast<uint16_t>(special.size()),
                      static_cast<uint16_t>(sw), 1, &next, &n, &w),
                  WGLR_OK);
        Fit m = fit_model(f, s, box, brk, special, sw, true);
        EXPECT_EQ(n, m.count);
        EXPECT_EQ(w, m.width);
        EXPECT_EQ(next, n == 0 ? nullptr : u(s) + n);

        // The caption fitter: no exclusions.
        if (special.empty()) {
            ASSERT_EQ(
                wgl_get_max_char_in_box_cc(f.h(), u(s), static_cast<uint32_t>(s.size()), FALSE, box,
                                           reinterpret_cast<const UTF16_T *>(brk), nullptr, 0, 0, 1, &next, &n, &w),
                WGLR_OK);
            std::u16string cc;  // the caption advances
            Fit mc = fit_model(f, s, box, brk, u"", 0, false);
            int32_t x = 0, y = 0;
            bool same_adv = true;
            for (char16_t c : s) {
                ASSERT_EQ(x_fe_get_glyph_advance(f.h(), c, &x, &y), FER_OK);
                same_adv &= x == f.adv(c);
            }
            if (same_adv) {
                EXPECT_EQ(n, mc.count) << "caption fitter";
                EXPECT_EQ(w, mc.width) << "caption fitter";
            }
        }

        // From the end: the reversed text through the model.
        std::u16string rev(s.rbegin(), s.rend());
        Fit mr = fit_model(f, rev, box, brk, u"", 0, false);
        const UTF16_T *prev = nullptr;
        ASSERT_EQ(wgl_rget_max_char_in_box(f.h(), u(s), static_cast<uint32_t>(s.size()), FALSE, box,
                                           reinterpret_cast<const UTF16_T *>(brk), &prev, &n, &w),
                  WGLR_OK);
        EXPECT_EQ(n, mr.count) << "from the end";
        EXPECT_EQ(w, mr.width) << "from the end";
        EXPECT_EQ(prev, (n == 0 || n == s.size()) ? nullptr : u(s) + (s.size() - n - 1));

        // The right-to-left fitter walks the same way from a last character.
        ASSERT_EQ(wgl_get_max_char_in_box_for_arab(
                      static_cast<uint32_t>(s.size()), f.h(), u(s) + s.size() - 1, static_cast<uint32_t>(s.size()), 0,
                      box, reinterpret_cast<const UTF16_T *>(brk), nullptr, 0, 0, 1, &prev, &n, &w),
                  WGLR_OK);
        EXPECT_EQ(n, mr.count) << "right to left";
        EXPECT_EQ(prev, (n == 0 || n == s.size()) ? nullptr : u(s) + (s.size() - 1 - n));

        // Fixed width: every character as wide as the registration says.
        if (!cjk && special.empty()) {
            const uint16_t fw = static_cast<uint16_t>(5 + rng() % 20);
            WGL_MSFS_FONT_REG_INFO_T reg{};
            std::strcpy(reg.s_font_name, kWglMono);
            reg.e_font_size = FE_FNT_SIZE_CUSTOM;
            reg.ui2_fixed_width = fw;
            ASSERT_EQ(wgl_msfs_update_font_reg_tbl(f.h(), &reg, 1), 0);
            ASSERT_EQ(
                wgl_msfs_get_max_char_in_box(f.h(), u(s), static_cast<uint32_t>(s.size()), FALSE, box,
                                             reinterpret_cast<const UTF16_T *>(brk), nullptr, 0, 0, &next, &n, &w),
                0);
            (void)x_handle_set_tag(f.h(), nullptr);
            uint32_t fits = static_cast<uint32_t>(box / fw);
            uint32_t want = 0;
            if (fits >= s.size()) {
                want = static_cast<uint32_t>(s.size());
            } else {
                for (uint32_t b = fits; b-- > 0;) {
                    if (brk == nullptr || std::u16string(brk).find(s[b]) != std::u16string::npos) {
                        want = b + 1;
                        break;
                    }
                }
            }
            EXPECT_EQ(n, want) << "fixed width " << fw;
            EXPECT_EQ(w, static_cast<int32_t>(want * fw)) << "fixed width " << fw;
        }
    }
}

// rget when everything fits: all characters and their full width.
TEST_F(WglFit, FromTheEndAllFit) {
    FitFont &f = *mono_;
    const std::u16string s = u"ab cd";
    for (const char16_t *brk : {static_cast<const char16_t *>(nullptr), u" "}) {
        const UTF16_T *prev = u(s);
        uint32_t n = 0;
        int32_t w = 0;
        ASSERT_EQ(wgl_rget_max_char_in_box(f.h(), u(s), 5, FALSE, 1000, reinterpret_cast<const UTF16_T *>(brk), &prev,
                                           &n, &w),
                  WGLR_OK);
        EXPECT_EQ(n, 5U);
        EXPECT_EQ(w, 5 * f.adv('a'));
        EXPECT_EQ(prev, nullptr);
    }
}

TEST_F(WglFit, LineBreaker) {
    FitFont &f = *mono_;
    const int32_t a = f.adv('a');
    const std::u16string s = u"\nab cd ef\ngh";
    WGL_BREAK_LINE_INFO_T info{};
    info.h_font = f.h();
    info.w2s_text = u(s);
    info.ui4_text_len = static_cast<uint32_t>(s.size());
    info.i4_box_w = 6 * a;
    info.w2s_break = u(u" ");
    info.ui2_stop_char = '\n';
    info.ui1_simple_break = 1;
    WGL_BREAK_LINE_RESULT_T r{};
    // A stop character first: a line of one character, width 0.
    ASSERT_EQ(wgl_get_break_line_pos(&info, nullptr, &r), WGLR_OK);
    EXPECT_EQ(r.ui2_char_num, 1);
    EXPECT_EQ(r.ui2_width, 0);
    EXPECT_EQ(r.w2s_next_line, u(s) + 1);
    // Then "ab cd " fits up to the box.
    info.w2s_text = r.w2s_next_line;
    info.ui4_text_len = static_cast<uint32_t>(s.size() - 1);
    uint16_t stop = 0;
    ASSERT_EQ(wgl_get_break_line_pos(&info, &stop, &r), WGLR_OK);
    EXPECT_EQ(stop, 8);
    EXPECT_EQ(r.ui2_char_num, 6);
    EXPECT_EQ(r.ui2_width, 6 * a);
    EXPECT_EQ(r.w2s_next_line, u(s) + 7);
    // "ef\n" fits with its stop.
    info.w2s_text = r.w2s_next_line;
    info.ui4_text_len = 5;
    ASSERT_EQ(wgl_get_break_line_pos(&info, nullptr, &r), WGLR_OK);
    EXPECT_EQ(r.ui2_char_num, 3);
    EXPECT_EQ(r.ui2_width, 2 * a);
    EXPECT_EQ(r.w2s_next_line, u(s) + 10);
    // The last line ends the text.
    info.w2s_text = r.w2s_next_line;
    info.ui4_text_len = 2;
    ASSERT_EQ(wgl_get_break_line_pos(&info, nullptr, &r), WGLR_OK);
    EXPECT_EQ(r.ui2_char_num, 2);
    EXPECT_EQ(r.w2s_next_line, nullptr);
    EXPECT_EQ(wgl_get_break_line_pos(nullptr, nullptr, &r), WGLR_INV_ARG);

    // Mirrored, from the last character: "gh" then the stop.
    info.w2s_text = u(s) + s.size() - 1;
    info.ui4_text_len = static_cast<uint32_t>(s.size());
    ASSERT_EQ(wgl_get_break_line_pos_for_arab(u(s) + s.size() - 1, &info, nullptr, &r), WGLR_OK);
    EXPECT_EQ(r.ui2_char_num, 3);
    EXPECT_EQ(r.ui2_width, 2 * a);
    EXPECT_EQ(r.w2s_next_line, u(s) + 8);
}

// Counts and widths of a line are 16-bit: clamped, not wrapped.
TEST_F(WglFit, LongLineClampedToSixteenBits) {
    FitFont &f = *mono_;
    std::u16string s(70000, u'a');
    WGL_BREAK_LINE_INFO_T info{};
    info.h_font = f.h();
    info.w2s_text = u(s);
    info.ui4_text_len = static_cast<uint32_t>(s.size());
    info.i4_box_w = 1 << 30;
    info.ui2_stop_char = '\n';
    info.ui1_simple_break = 1;
    WGL_BREAK_LINE_RESULT_T r{};
    uint16_t stop = 0;
    ASSERT_EQ(wgl_get_break_line_pos(&info, &stop, &r), WGLR_OK);
    EXPECT_EQ(r.ui2_char_num, 65535);
    EXPECT_EQ(r.ui2_width, 65535);
    EXPECT_EQ(stop, 65535);
    EXPECT_EQ(r.w2s_next_line, nullptr);
}

// A kerning font: a word cut at the edge, forwards and from the end, is as
// wide as its own characters and the kerning between them; the kerning with
// the character that did not fit is not part of it.
TEST(WglFitKerning, AWordCutAtTheEdgeKeepsOnlyItsOwnKerning) {
    WGL_FONT_INFO_T i = font_info(kWglSans, FE_FNT_SIZE_LARGE);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(wgl_font_create(&i, &h), WGLR_OK);
    ASSERT_TRUE(x_fe_has_kerning(h));
    const std::u16string s = u"AVAVATAVToTAVA";  // one word: no break character in it
    // Kerned width of s[b, e) from the engine's advances and pairs.
    const auto kerned = [&](size_t b, size_t e) {
        int32_t w = 0;
        for (size_t k = b; k < e; ++k) {
            int32_t x = 0, y = 0;
            EXPECT_EQ(x_fe_get_character_size(h, s[k], &x, &y), FER_OK);
            w += x;
            if (k > b) {
                EXPECT_EQ(x_fe_get_kerning(h, s[k - 1], s[k], &x, &y), FER_OK);
                w += x;
            }
        }
        return w;
    };
    const int32_t full = kerned(0, s.size());
    int cut_kerned = 0;
    for (int32_t box = 1; box < full; ++box) {
        const UTF16_T *next = nullptr;
        uint32_t n = 0;
        int32_t w = 0;
        ASSERT_EQ(wgl_get_max_char_in_box(h, u(s), static_cast<uint32_t>(s.size()), FALSE, box, u(u" "), &next, &n, &w),
                  WGLR_OK);
        ASSERT_LT(n, s.size());
        EXPECT_EQ(w, kerned(0, n)) << "box " << box << ", " << n << " taken";
        EXPECT_LE(w, box);
        int32_t x = 0, y = 0;
        if (n > 0 && x_fe_get_kerning(h, s[n - 1], s[n], &x, &y) == FER_OK && x != 0) ++cut_kerned;
        ASSERT_EQ(
            wgl_rget_max_char_in_box(h, u(s), static_cast<uint32_t>(s.size()), FALSE, box, u(u" "), &next, &n, &w),
            WGLR_OK);
        EXPECT_EQ(w, kerned(s.size() - n, s.size())) << "from the end: box " << box << ", " << n << " taken";
    }
    EXPECT_GT(cut_kerned, 0) << "no cut fell between a kerned pair";
    EXPECT_EQ(wgl_font_free(h), WGLR_OK);
}

}  // namespace
