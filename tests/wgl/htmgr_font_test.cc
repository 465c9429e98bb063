// The formatted-text document's layout over the real font engine with
// DejaVu Sans: every row's width equals the sum of FreeType's advances (by
// the engine's advance rule) plus FreeType's kerning of each neighbouring
// pair, read here from FreeType itself; a word broken at the edge fills its
// row; a character the font lacks measures nothing and breaks nothing.
// test-labels:
// test-program: htmgr
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "font/fe_env.h"
#include "support/htmgr_check.h"
#include "support/loop_count.h"
#include "wgl/htmgr_env.h"
#include "x_fe.h"
#include "x_wgl_htmgr.h"
#include "x_wgl_font.h"

namespace htmgr_font {
namespace {

using namespace tvmw::test;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new HtmgrEnv);

constexpr const char *kName = "htmgr_dejavu";
constexpr uint8_t kPx[3] = {16, 20, 24};  // small, medium, large

// FreeType's own widths at one pixel size, rounded as the engine rounds
// (to the nearest pixel): advances by the engine's rule, kerning unscaled
// and scaled here.
class FtWidths {
public:
    explicit FtWidths(uint32_t px) : ref_(FONT_DEJAVU), px_(px) { ref_.size(px); }
    bool has(UTF16_T u) { return FT_Get_Char_Index(ref_.face(), u) != 0; }
    int32_t advance(UTF16_T u) {
        auto it = adv_.find(u);
        if (it != adv_.end()) return it->second;
        const int32_t a = has(u) ? rule_advance(u, ref_.load(u)) : 0;
        adv_[u] = a;
        return a;
    }
    int32_t kern(UTF16_T l, UTF16_T r) {
        const FT_Face f = ref_.face();
        const FT_UInt gl = FT_Get_Char_Index(f, l), gr = FT_Get_Char_Index(f, r);
        if (gl == 0 || gr == 0 || !FT_HAS_KERNING(f)) return 0;
        FT_Vector v{};
        if (FT_Get_Kerning(f, gl, gr, FT_KERNING_UNSCALED, &v) != 0) return 0;
        const int64_t num = static_cast<int64_t>(v.x) * px_, em = f->units_per_EM;
        const int64_t q = ((num < 0 ? -num : num) + em / 2) / em;
        return static_cast<int32_t>(num < 0 ? -q : q);
    }
    // Units [b, e) of s, kerned pair by pair.
    int32_t width(const std::u16string &s, size_t b, size_t e) {
        int32_t w = 0;
        for (size_t i = b; i < e; ++i) {
            w += advance(s[i]);
            if (i > b) w += kern(s[i - 1], s[i]);
        }
        return w;
    }
    FT_Face face() const { return ref_.face(); }

private:
    FtRef ref_;
    uint32_t px_;
    std::map<UTF16_T, int32_t> adv_;
};

class HtmgrDejaVu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const int32_t r = fe_init(72, 72);
        ASSERT_TRUE(r == FER_OK || r == FER_ALREADY_INIT) << r;
        HANDLE_T h = NULL_HANDLE;
        if (x_fe_create_font(kName, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h) == FER_OK) {
            (void)x_fe_delete_font(h);  // registered by an earlier repetition
        } else {
            ASSERT_EQ(x_fe_add_file_font(kName, FONT_DEJAVU, kPx[0], kPx[1], kPx[2]), FER_OK);
        }
    }
    void TearDown() override {
        for (HANDLE_T h : handles_) EXPECT_EQ(x_fe_delete_font(h), FER_OK);
    }
    HANDLE_T open(uint32_t size) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_fe_create_font(kName, size, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h), FER_OK);
        handles_.push_back(h);
        return h;
    }
    std::vector<HANDLE_T> handles_;
};

struct Row {
    uint32_t first, last;  // text indexes (0: the first character), inclusive
    int32_t x;
    uint16_t width;
};

// One paragraph of one text section: each row's text and first width.
std::vector<Row> rows_of(const WGL_HTMGR_T &d) {
    std::vector<Row> v;
    for (const WGL_HTMGR_ROW_T *r = d.t_row_head.pt_next; r != nullptr; r = r->pt_next) {
        v.push_back({r->pt_first_sec->t_range.ui2_start + r->ui2_start_off - 1u,
                     r->pt_last_sec->t_range.ui2_start + r->ui2_end_off - 1u, r->i4_x, r->ui2_first_width});
    }
    return v;
}

// The text for a message, a character outside ASCII as '#'.
std::string shown(const std::u16string &t) {
    std::string s;
    for (char16_t c : t) s += c < 0x80 ? static_cast<char>(c) : '#';
    return s;
}

int write(WGL_HTMGR_T *d, const std::u16string &s) {
    return wgl_htmgr_write_text(d, reinterpret_cast<const UTF16_T *>(s.data()), static_cast<uint16_t>(s.size()));
}

WGL_HTMGR_DEF_ATTRS_T attrs(HANDLE_T h, int32_t vp, uint32_t justif) {
    WGL_HTMGR_DEF_ATTRS_T a;
    std::memset(&a, 0, sizeof a);
    a.i4_vp_width = vp;
    a.i2_tab_size = 4;
    a.ui4_justif = justif;
    a.b_word_wrap = 1;
    a.e_clr_mode = 10;
    a.h_font = h;
    return a;
}

std::u16string text_of(const WGL_HTMGR_T &d) {
    return std::u16string(reinterpret_cast<const char16_t *>(d.t_tbm.pw2s_buf) + 1, d.t_tbm.ui2_len - 1u);
}

// A pen font the engine refuses, none or one deleted with x_fe_delete_font:
// the write is refused with -1101 and the document keeps its text (the
// layout after the write failed, and the recovery emptied it).
TEST_F(HtmgrDejaVu, AWriteWithAFontThatCannotMeasureKeepsTheText) {
    const HANDLE_T h = open(FE_FNT_SIZE_MEDIUM);
    WGL_HTMGR_T d;
    const WGL_HTMGR_DEF_ATTRS_T a = attrs(h, 300, 0);
    ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
    ASSERT_EQ(write(&d, u"kept"), HTMGRR_OK);
    HANDLE_T gone = NULL_HANDLE;
    ASSERT_EQ(x_fe_create_font(kName, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &gone), FER_OK);
    ASSERT_EQ(x_fe_delete_font(gone), FER_OK);
    for (HANDLE_T bad : {static_cast<HANDLE_T>(NULL_HANDLE), gone}) {
        SCOPED_TRACE(bad);
        WGL_HTMGR_PEN_FONT_T f{bad, 0};
        ASSERT_EQ(wgl_htmgr_set_pen_font(&d, &f), HTMGRR_OK);
        EXPECT_EQ(write(&d, u"abc def"), HTMGRR_INV_ARG);
        EXPECT_TRUE(text_of(d) == u"kept\n");
    }
    WGL_HTMGR_PEN_FONT_T f{h, 0};
    ASSERT_EQ(wgl_htmgr_set_pen_font(&d, &f), HTMGRR_OK);
    EXPECT_EQ(write(&d, u" more"), HTMGRR_OK);
    EXPECT_TRUE(text_of(d) == u"kept more\n");
    EXPECT_EQ(htmgr_check(&d), "");
    wgl_htmgr_destroy(&d);
}

// What an edit refused before any change must leave: the text (read through
// wgl_htmgr_get_text, section by section) and its length, the pen, the
// sections and the rows.
struct DocState {
    std::u16string text;
    uint32_t len = 0;
    uint32_t pen = 0;
    uint32_t secs = 0;
    std::vector<std::tuple<uint32_t, uint32_t, int32_t, uint16_t, uint16_t>> rows;
    explicit DocState(WGL_HTMGR_T &d) : len(d.t_tbm.ui2_len) {
        for (const WGL_HTMGR_SEC_T *s = d.t_sec_head.pt_next; s != nullptr; s = s->pt_next, ++secs) {
            const UTF16_T *p = wgl_htmgr_get_text(&d, s, 0);
            if (p == nullptr) {
                text += u"<none>";
                continue;
            }
            text.append(reinterpret_cast<const char16_t *>(p), s->t_range.ui2_end - s->t_range.ui2_start + 1u);
        }
        pen = d.pt_pen_sec->t_range.ui2_start + d.ui2_pen_off;
        for (const WGL_HTMGR_ROW_T *r = d.t_row_head.pt_next; r != nullptr; r = r->pt_next) {
            rows.emplace_back(r->pt_first_sec->t_range.ui2_start + r->ui2_start_off,
                              r->pt_last_sec->t_range.ui2_start + r->ui2_end_off, r->i4_x, r->ui2_first_width,
                              r->ui2_height);
        }
    }
    bool operator==(const DocState &o) const {
        return text == o.text && len == o.len && pen == o.pen && secs == o.secs && rows == o.rows;
    }
};

// Deleting and restyling lay out again the text after the change: when a
// text section that layout measures has a font the engine no longer knows
// (deleted with x_fe_delete_font; none, NULL_HANDLE, as the font an edit
// gives), the edit is refused with -1101 before anything changes, where the
// layout failed after the change and the recovery emptied the document with
// 0. The document: "alpha beta gamma delta" | "epsilon zeta" + " eta theta
// iota" in the second font, sections 0 (text), 1 (mark), 2 (text), 3 (the
// second font's text), 4 (mark); the pen after "alpha ". Edits that remove
// that section, or give it a usable font, are made.
TEST_F(HtmgrDejaVu, DeletingOrRestylingAroundAnUnusableFontKeepsTheDocument) {
    const HANDLE_T h = open(FE_FNT_SIZE_MEDIUM);
    const HANDLE_T h_large = open(FE_FNT_SIZE_LARGE);
    using Edit = std::function<int32_t(WGL_HTMGR_T *, HANDLE_T h_bad)>;
    auto pen_at = [](WGL_HTMGR_T *d, uint16_t parag, uint16_t col) {
        WGL_HTMGR_PARAG_LOCATION_T l{parag, col};
        ASSERT_EQ(wgl_htmgr_set_pen_parag_location(d, &l, 0, nullptr), HTMGRR_OK);
    };
    auto attr_of = [](WGL_HTMGR_T *d, uint16_t i) {
        WGL_HTMGR_SEC_T *s = d->t_sec_head.pt_next;
        for (uint16_t k = 0; k < i; ++k) s = s->pt_next;
        return std::make_pair(s, s->u.t_text.t_attr);
    };
    struct Case {
        const char *name;
        std::function<void(WGL_HTMGR_T *)> prepare;  // with every font usable
        Edit edit;
        bool b_sets_font;       // the edit gives a font: also tried with none
        const char16_t *after;  // nullptr: refused, nothing changed; else made, the text after it
    };
    const std::vector<Case> cases = {
        {"backspace", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_backspace(d); }, false, nullptr},
        {"backspace_joining_paragraphs", [&](WGL_HTMGR_T *d) { pen_at(d, 1, 0); },
         [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_backspace(d); }, false, nullptr},
        {"backspace_keep_in_parag", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_backspace_keep_in_parag(d); }, false, nullptr},
        {"backspace_skip_empty_parag", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_backspace_skip_empty_parag(d); }, false, nullptr},
        {"backspace_skip_empty_parag_over_empty_paragraphs",
         [&](WGL_HTMGR_T *d) {
             pen_at(d, 0, 22);
             ASSERT_EQ(wgl_htmgr_insert_cr(d), HTMGRR_OK);
             ASSERT_EQ(wgl_htmgr_insert_cr(d), HTMGRR_OK);
         },
         [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_backspace_skip_empty_parag(d); }, false, nullptr},
        {"clear_row", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_clear_row(d, 0); }, false, nullptr},
        {"del_row", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_del_row(d, 1); }, false, nullptr},
        {"clear_current_paragraph", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_clear_current_paragraph(d); }, false, nullptr},
        {"clear_paragraph", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_clear_paragraph(d, 0); }, false,
         nullptr},
        {"clear_to_eop", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_clear_to_eop(d); }, false, nullptr},
        {"del_paragraph", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_del_paragraph(d, 0); }, false,
         nullptr},
        {"del_paragraphs_before_row_index", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T) {
             uint16_t n = 0;
             wgl_htmgr_get_last_row(d, &n);
             uint16_t row = 0;
             return wgl_htmgr_del_paragraphs_before_row_index(d, static_cast<uint16_t>(n - 1), &row);
         },
         false, nullptr},
        {"sec_set_font", nullptr, [&](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_sec_set_font(d, 0, h_large); },
         false, nullptr},
        {"sec_set_font_to_the_unusable_one", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T bad) { return wgl_htmgr_sec_set_font(d, 0, bad); }, true, nullptr},
        {"text_sec_update_attr_colour", nullptr,
         [&](WGL_HTMGR_T *d, HANDLE_T) {
             auto [s, a] = attr_of(d, 0);
             a.t_clr_text.u1.r = 200;
             return wgl_htmgr_text_sec_update_attr(d, s, &a);
         },
         false, nullptr},
        {"text_sec_update_attr_font", nullptr,
         [&](WGL_HTMGR_T *d, HANDLE_T) {
             auto [s, a] = attr_of(d, 0);
             a.h_font = h_large;
             return wgl_htmgr_text_sec_update_attr(d, s, &a);
         },
         false, nullptr},
        {"text_sec_update_attr_to_the_unusable_font", nullptr,
         [&](WGL_HTMGR_T *d, HANDLE_T bad) {
             auto [s, a] = attr_of(d, 0);
             a.h_font = bad;
             return wgl_htmgr_text_sec_update_attr(d, s, &a);
         },
         true, nullptr},
        {"override_font", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T) {
             WGL_HTMGR_OVERRIDE_FONT_T o{};
             o.ui4_mask = 0x4;
             o.ui4_size = FE_FNT_SIZE_LARGE;
             return wgl_htmgr_override_font(d, &o);
         },
         false, nullptr},
        {"override_justif_type", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_override_justif_type(d, TRUE, WGL_HTMGR_JUSTIF_RIGHT); },
         false, nullptr},
        {"set_justif_type", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_set_justif_type(d, WGL_HTMGR_JUSTIF_CENTER); }, false,
         nullptr},
        {"set_indent_size", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_set_indent_size(d, 3); }, false,
         nullptr},
        {"set_viewport_width", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_set_viewport_width(d, 90); },
         false, nullptr},
        {"set_attr", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T) {
             WGL_HTMGR_ATTR_T a{};
             a.ui2_mask = WGL_HTMGR_ATTR_VP_WIDTH | WGL_HTMGR_ATTR_JUSTIF | WGL_HTMGR_ATTR_INDENT;
             a.i4_vp_width = 90;
             a.ui4_justif = WGL_HTMGR_JUSTIF_CENTER;
             a.ui2_indent_spaces = 2;
             return wgl_htmgr_set_attr(d, &a);
         },
         false, nullptr},
        {"rebuild", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_rebuild(d); }, false, nullptr},
        // The layout after these no longer measures the section.
        {"del_paragraph_holding_it", nullptr, [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_del_paragraph(d, 1); },
         false, u"alpha beta gamma delta\n"},
        {"clear_paragraph_holding_it", nullptr,
         [](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_clear_paragraph(d, 1); }, false,
         u"alpha beta gamma delta\n\n"},
        {"sec_set_font_of_it", nullptr, [&](WGL_HTMGR_T *d, HANDLE_T) { return wgl_htmgr_sec_set_font(d, 3, h); },
         false, u"alpha beta gamma delta\nepsilon zeta eta theta iota\n"},
    };
    for (const Case &c : cases) {
        for (bool b_none : {false, true}) {
            if (b_none && !c.b_sets_font) continue;
            SCOPED_TRACE(std::string(c.name) + (b_none ? ": none" : ": deleted"));
            HANDLE_T h_b = NULL_HANDLE;
            ASSERT_EQ(x_fe_create_font(kName, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h_b), FER_OK);
            WGL_HTMGR_T d;
            const WGL_HTMGR_DEF_ATTRS_T a = attrs(h, 120, WGL_HTMGR_JUSTIF_LEFT);
            ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
            ASSERT_EQ(write(&d, u"alpha beta gamma delta"), HTMGRR_OK);
            ASSERT_EQ(wgl_htmgr_insert_cr(&d), HTMGRR_OK);
            ASSERT_EQ(write(&d, u"epsilon zeta"), HTMGRR_OK);
            WGL_HTMGR_PEN_FONT_T f{h_b, 0};
            ASSERT_EQ(wgl_htmgr_set_pen_font(&d, &f), HTMGRR_OK);
            ASSERT_EQ(write(&d, u" eta theta iota"), HTMGRR_OK);
            f.h_font = h;
            ASSERT_EQ(wgl_htmgr_set_pen_font(&d, &f), HTMGRR_OK);
            pen_at(&d, 0, 6);
            if (c.prepare) c.prepare(&d);
            ASSERT_GT(d.ui2_row_num, 4);
            const DocState before(d);
            if (!b_none) {
                ASSERT_EQ(x_fe_delete_font(h_b), FER_OK);
            }
            const int32_t i4 = c.edit(&d, b_none ? static_cast<HANDLE_T>(NULL_HANDLE) : h_b);
            const DocState after(d);
            if (c.after == nullptr) {
                EXPECT_EQ(i4, HTMGRR_INV_ARG);
                EXPECT_TRUE(after == before) << shown(after.text) << " (" << after.len << " units) for "
                                             << shown(before.text) << " (" << before.len << ")";
            } else {
                EXPECT_EQ(i4, HTMGRR_OK);
                EXPECT_TRUE(text_of(d) == c.after) << shown(text_of(d));
            }
            EXPECT_EQ(htmgr_check(&d), "");
            if (c.after == nullptr && !b_none) {
                // With a usable font in its place the same edit is made.
                uint16_t i = 0;
                for (HANDLE_T f_i = NULL_HANDLE; wgl_htmgr_sec_get_font(&d, i, &f_i) == HTMGRR_OK && f_i != h_b;) ++i;
                EXPECT_EQ(wgl_htmgr_sec_set_font(&d, i, h), HTMGRR_OK);
                EXPECT_EQ(c.edit(&d, h), HTMGRR_OK);
                EXPECT_EQ(htmgr_check(&d), "");
            }
            wgl_htmgr_destroy(&d);
            if (b_none) {
                EXPECT_EQ(x_fe_delete_font(h_b), FER_OK);
            }
        }
    }
}

// The font kerns the pairs the texts below are made of: otherwise the
// comparison would not show a width that forgets the kerning.
TEST_F(HtmgrDejaVu, TheFontKerns) {
    FtWidths ft(kPx[2]);
    ASSERT_TRUE(FT_HAS_KERNING(ft.face()));
    EXPECT_NE(ft.kern('A', 'V'), 0);
    EXPECT_NE(ft.kern('T', 'o'), 0);
}

// Random texts of kerning pairs, spaces, hyphens and a character DejaVu
// Sans lacks, at the three sizes and random widths, right-justified so that
// x shows the width too.
TEST_F(HtmgrDejaVu, RowWidthsAreFreeTypesAdvancesPlusKerning) {
    static const char16_t kUnits[] = u"AVATToWaYoLTvyFrP.,kefi-  ";
    std::mt19937 rng(45);
    const int rounds = loop_count(40);
    for (uint32_t size = FE_FNT_SIZE_SMALL; size <= FE_FNT_SIZE_LARGE; ++size) {
        FtWidths ft(kPx[size]);
        const HANDLE_T h = open(size);
        for (int k = 0; k < rounds; ++k) {
            const int32_t vp = 60 + static_cast<int32_t>(rng() % 300);
            std::u16string t;
            const size_t n = 1 + rng() % 90;
            for (size_t i = 0; i < n; ++i) {
                t += rng() % 23 == 0 ? u'\u4E2D' : kUnits[rng() % (sizeof kUnits / sizeof kUnits[0] - 1)];
            }
            WGL_HTMGR_T d;
            WGL_HTMGR_DEF_ATTRS_T a = attrs(h, vp, WGL_HTMGR_JUSTIF_RIGHT);
            ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
            ASSERT_EQ(write(&d, t), HTMGRR_OK);
            ASSERT_EQ(htmgr_check(&d), "");
            const std::vector<Row> rows = rows_of(d);
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front().first, 0u);
            uint32_t next = 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                const Row &r = rows[i];
                const bool last = i + 1 == rows.size();
                EXPECT_EQ(r.first, next) << "rows tile the text";
                // The last row ends with the paragraph mark, which has no width.
                const size_t e = last ? t.size() : r.last + 1u;
                const int32_t want = ft.width(t, r.first, e);
                EXPECT_EQ(r.width, want) << "size " << size << " vp " << vp << " row " << i << " of " << shown(t);
                EXPECT_EQ(r.x, vp - want) << "row " << i;
                if (!last) {
                    EXPECT_LE(want, vp) << "row " << i << " fits";
                }
                next = r.last + 1u;
            }
            EXPECT_EQ(next, t.size() + 1u) << "the last row ends with the mark";
            wgl_htmgr_destroy(&d);
        }
    }
}

// A word without a break character is broken at the edge: each row but the
// last holds as many units as fit, the next one would not.
TEST_F(HtmgrDejaVu, AWordBrokenAtTheEdgeFillsItsRow) {
    const std::u16string t = u"AVATARToWaYoWAVEFORMSWaVeLTAVyTTT\u4E2DAVATARToWaYoWAVEFORMS";
    for (uint32_t size = FE_FNT_SIZE_SMALL; size <= FE_FNT_SIZE_LARGE; ++size) {
        FtWidths ft(kPx[size]);
        const HANDLE_T h = open(size);
        for (int32_t vp : {40, 97, 150}) {
            WGL_HTMGR_T d;
            WGL_HTMGR_DEF_ATTRS_T a = attrs(h, vp, WGL_HTMGR_JUSTIF_LEFT);
            ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
            ASSERT_EQ(write(&d, t), HTMGRR_OK);
            ASSERT_EQ(htmgr_check(&d), "");
            const std::vector<Row> rows = rows_of(d);
            ASSERT_GT(rows.size(), 1u) << "vp " << vp;
            for (size_t i = 0; i + 1 < rows.size(); ++i) {
                const Row &r = rows[i];
                EXPECT_EQ(r.width, ft.width(t, r.first, r.last + 1u)) << "vp " << vp << " row " << i;
                EXPECT_LE(r.width, vp);
                EXPECT_GT(ft.width(t, r.first, r.last + 2u), vp) << "vp " << vp << " row " << i << " is not full";
            }
            wgl_htmgr_destroy(&d);
        }
    }
}

}  // namespace
}  // namespace htmgr_font
