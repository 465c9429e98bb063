// test-labels: threads
// The text-file reader's handles, code types and scan: byte-order marks,
// line layout on the fake font, pages and events, and odd files (empty,
// binary, endless lines, cut characters, zero-width text) that must end
// and show every character.
#include <gtest/gtest.h>

#include <algorithm>
#include <pthread.h>

#include <atomic>
#include <random>
#include <thread>

#include "data/txt/txt_env.h"
#include "handle_host.h"
#include "support/handle_reuse.h"
#include "os/os_seams.h"
#include "support/capture_fd.h"
#include "support/name_squatter.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_thread.h"
#include "tests/support/loop_count.h"

namespace {

using tvmw::test::Fakes;
using tvmw::test::HandleMode;
using tvmw::test::join;
using tvmw::test::put_file;
using tvmw::test::Reader;
using tvmw::test::TxtEvents;
using tvmw::test::U16;
using tvmw::test::utf16be;
using tvmw::test::utf16le;
using tvmw::test::widen;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::TxtEnv);

// The detection rule, written independently of the reader's.
uint32_t model_detect(const std::vector<uint8_t> &b) {
    auto at = [&](size_t i, uint8_t v) { return b.size() > i && b[i] == v; };
    if (b.size() >= 4 && at(0, 0xFF) && at(1, 0xFE) && at(2, 0) && at(3, 0)) return 5;
    if (b.size() >= 4 && at(0, 0) && at(1, 0) && at(2, 0xFE) && at(3, 0xFF)) return 6;
    if (b.size() >= 3 && at(0, 0xEF) && at(1, 0xBB) && at(2, 0xBF)) return 1;
    if (b.size() >= 2 && at(0, 0xFF) && at(1, 0xFE)) return 3;
    if (b.size() >= 2 && at(0, 0xFE) && at(1, 0xFF)) return 4;
    return 0;
}

TEST(TxtCodes, DetectionOverEveryShortPrefix) {
    const uint8_t alphabet[] = {0x00, 0xBB, 0xBF, 0xEF, 0xFE, 0xFF};
    for (size_t len = 0; len <= 4; ++len) {
        size_t combos = 1;
        for (size_t i = 0; i < len; ++i) combos *= 6;
        for (size_t k = 0; k < combos; ++k) {
            std::vector<uint8_t> b;
            for (size_t i = 0, v = k; i < len; ++i, v /= 6) b.push_back(alphabet[v % 6]);
            uint8_t buf[4] = {0x11, 0x11, 0x11, 0x11};  // bytes past len must not count
            std::copy(b.begin(), b.end(), buf);
            uint32_t code = 99;
            ASSERT_EQ(x_txt_get_code_type(buf, static_cast<uint32_t>(len), 1, &code), TXTR_OK);
            ASSERT_EQ(code, model_detect(b)) << "length " << len << " combination " << k;
        }
    }
    uint32_t code = 0;
    EXPECT_EQ(x_txt_get_code_type("x", 1, 2, &code), TXTR_NOT_SUPPORT);
    EXPECT_EQ(x_txt_get_code_type(tvmw::test::txt_path("none").c_str(), 0, 0, &code), TXTR_FILE_OPEN_FAIL);
}

TEST(TxtCodes, SupportedCodeTypes) {
    for (uint32_t c = 0; c <= 20; ++c) {
        bool ok = c == 3 || c == 4 || c == 7 || (c >= 8 && c <= 11) || c == 14;
        EXPECT_EQ(x_txt_is_support_ecode(c), ok ? TXTR_OK : TXTR_NOT_SUPPORT) << c;
    }
}

TEST(TxtHandle, BadArgumentsAndHandles) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_txt_open(nullptr, 0, 1, nullptr, nullptr, &h, 0), TXTR_INV_ARG);
    EXPECT_EQ(x_txt_open("/x", 0, 1, nullptr, nullptr, nullptr, 0), TXTR_INV_ARG);
    EXPECT_EQ(x_txt_open("/x", 0, 3, nullptr, nullptr, &h, 0), TXTR_INV_ARG);
    EXPECT_EQ(x_txt_open(tvmw::test::txt_path("missing").c_str(), 0, 1, nullptr, nullptr, &h, 0), TXTR_FILE_OPEN_FAIL);
    EXPECT_EQ(h, NULL_HANDLE);
    // A text in memory is refused; the handle stays for the caller to close.
    EXPECT_EQ(x_txt_open("/x", 0, 2, nullptr, nullptr, &h, 10), TXTR_FAIL);
    EXPECT_NE(h, NULL_HANDLE);
    EXPECT_EQ(x_txt_close(h), TXTR_OK);
    EXPECT_EQ(x_txt_close(h), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_close(NULL_HANDLE), TXTR_OK);
    uint32_t v = 0;
    uint16_t r = 0;
    EXPECT_EQ(x_txt_get_code(h, &v), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_get_file_size(h, &v), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_get_file_size(h, nullptr), TXTR_INV_ARG);
    EXPECT_EQ(x_txt_scan(h, 1, nullptr, nullptr), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_cancel_scan(h), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_get_page_data(h, 1, nullptr, nullptr), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_scroll_down_row(h, 1), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_scroll_up_row(h, 1), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_scroll_up_row(h, 0), TXTR_OK);
    EXPECT_EQ(x_txt_get_page_rows(h, &r), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_get_last_page_rows(h, &r), TXTR_INV_HANDLE);
    EXPECT_EQ(x_txt_set_attr(h, 0, nullptr), TXTR_INV_HANDLE);
    // A handle of another kind is no reader.
    HANDLE_T other = NULL_HANDLE;
    ASSERT_EQ(handle_alloc(
                  77, &v, nullptr, [](HANDLE_T, HANDLE_TYPE_T, void *, void *, uint8_t) { return 1; }, &other),
              HR_OK);
    EXPECT_EQ(x_txt_get_code(other, &v), TXTR_INV_HANDLE);
    EXPECT_EQ(handle_free(other, 1), HR_OK);
}

TEST(TxtHandle, AttributesAndQueries) {
    Fakes f;
    put_file("attr.txt", "hello");
    Reader r("attr.txt");
    uint32_t v = 0;
    EXPECT_EQ(x_txt_get_file_size(r.h, &v), TXTR_OK);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(x_txt_get_code(r.h, &v), TXTR_OK);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(r.obj()->ui1_open_flags, 0x10 | 0x23);
    TXT_ATTR_T a[2] = {{TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{9})}, {7, nullptr}};
    EXPECT_EQ(x_txt_set_attr(r.h, 2, a), TXTR_INV_ATTR);
    EXPECT_EQ(x_txt_get_code(r.h, &v), TXTR_OK);
    EXPECT_EQ(v, 9u);
    EXPECT_EQ(r.obj()->b_code_given, 1);
    uint16_t rows = 0;
    EXPECT_EQ(x_txt_get_page_rows(r.h, &rows), TXTR_OK);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(x_txt_get_last_page_rows(r.h, &rows), TXTR_FAIL);  // no scan completed
    EXPECT_EQ(x_txt_update_display(r.h), TXTR_OK);
    EXPECT_EQ(x_txt_scan(r.h, 0, nullptr, nullptr), TXTR_INV_ARG);
}

TEST(TxtScan, ByteOrderMarkOpensAndIsSkipped) {
    Fakes f;
    const U16 text = u"AB\nC";
    struct Case {
        const char *name;
        std::string bytes;
        uint32_t code;
    } cases[] = {{"le.txt", utf16le(text), 3}, {"be.txt", utf16be(text), 4}};
    for (auto &c : cases) {
        put_file(c.name, c.bytes);
        Reader r(c.name);
        uint32_t code = 0;
        EXPECT_EQ(x_txt_get_code(r.h, &code), TXTR_OK);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(r.obj()->ui1_open_flags, 0x23);
        EXPECT_EQ(r.scan(), 1);
        EXPECT_EQ(r.obj()->pt_first_page->ui4_offset, 2u);
        EXPECT_EQ(r.all_lines(f), (std::vector<U16>{u"AB\n", u"C"})) << c.name;
    }
}

TEST(TxtScan, NoMarkFailsUntilTheCodeIsSet) {
    Fakes f;
    put_file("nomark.txt", "plain");
    Reader r("nomark.txt");
    EXPECT_EQ(r.scan(), -1);
    EXPECT_EQ(r.ev->of(TXT_NFY_SCAN_FAIL), std::vector<uint32_t>{static_cast<uint32_t>(TXTR_NOT_SUPPORT)});
    for (uint32_t code : {1u, 2u, 5u, 6u, 12u, 15u}) {
        TXT_ATTR_T a{TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{code})};
        ASSERT_EQ(x_txt_set_attr(r.h, 1, &a), TXTR_OK);
        EXPECT_EQ(r.scan(), -1) << code;
    }
    TXT_ATTR_T a{TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{7})};
    ASSERT_EQ(x_txt_set_attr(r.h, 1, &a), TXTR_OK);
    EXPECT_EQ(r.scan(), 1);
    EXPECT_EQ(r.all_lines(f), std::vector<U16>{u"plain"});
}

// A failing font call ends the layout with one statement of the font's
// result, and the scan with -11 (event 2); 0 and -12 (a glyph the font lacks) are no
// failure.
TEST(TxtScan, FontFailuresEndTheScanWithTheirMappedResultAndOneStatement) {
    const struct {
        int32_t font_rc;
        int32_t want;
    } cases[] = {{-1, TXTR_INV_HANDLE}, {-2, TXTR_INV_ARG}, {-5, TXTR_FAIL}, {-12, TXTR_OK}};
    // Statements print once the debug output is up (it needs the console).
    const int32_t cli = cli_init(nullptr);
    ASSERT_TRUE(cli == CLIR_OK || cli == CLIR_ALREADY_INIT) << cli;
    const int32_t dbg = dbg_output_init();
    ASSERT_TRUE(dbg == DBGR_OK || dbg == DBGR_ALREADY_INIT) << dbg;
    for (const auto &c : cases) {
        Fakes f;
        f.fail_size['x'] = c.font_rc;
        put_file("fontfail.txt", "\xFF\xFE" + std::string("a\0b\0x\0c\0", 8));
        Reader r("fontfail.txt");
        tvmw::test::CaptureFd out;
        const int pages = r.scan();
        const std::string text = out.finish();
        const std::string stmt =
            "{txt} ERR: Fail to get a position to break a line. (" + std::to_string(c.font_rc) + ") at L735";
        size_t n = 0;
        for (size_t at = text.find(stmt); at != std::string::npos; at = text.find(stmt, at + 1)) ++n;
        if (c.want == TXTR_OK) {
            EXPECT_EQ(pages, 1) << c.font_rc;
            EXPECT_EQ(n, 0u) << c.font_rc;
        } else {
            EXPECT_EQ(pages, -1) << c.font_rc;
            // The layout's mapped result is printed; the scan answers -11.
            EXPECT_EQ(r.ev->of(TXT_NFY_SCAN_FAIL), std::vector<uint32_t>{static_cast<uint32_t>(TXTR_FAIL)})
                << c.font_rc;
            EXPECT_EQ(n, 1u) << c.font_rc << ": " << text;
        }
    }
}

TEST(TxtScan, WithoutWidgetOrRowsTheScanIsRefused) {
    Fakes f;
    put_file("nowidget.txt", "abc");
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_txt_open(tvmw::test::txt_path("nowidget.txt").c_str(), 0, 1, nullptr, nullptr, &h, 0), TXTR_OK);
    EXPECT_EQ(x_txt_scan(h, 1, nullptr, nullptr), TXTR_FAIL);
    HANDLE_T w = Fakes::kWidget;
    TXT_ATTR_T a{TXT_ATTR_WIDGET, &w};
    ASSERT_EQ(x_txt_set_attr(h, 1, &a), TXTR_OK);
    f.rows = 0;
    EXPECT_EQ(x_txt_scan(h, 1, nullptr, nullptr), TXTR_FAIL);
    EXPECT_EQ(x_txt_close(h), TXTR_OK);
}

// Layout of single-byte texts on 10-pixel characters.
struct LayoutCase {
    const char *name;
    std::string text;
    uint16_t width;
    int32_t synth;
    std::vector<std::vector<uint16_t>> pages;
};

TEST(TxtLayout, LinesAndPages) {
    const LayoutCase cases[] = {
        {"line feed ends a line and is counted", "A\nB", 100, 0, {{2, 1}}},
        {"25 letters at 10 per line", std::string(25, 'x'), 100, 0, {{10, 10, 5}}},
        {"wraps after the last space that fits", "one two three four", 100, 0, {{8, 10}}},
        {"a soft hyphen breaks with its hyphen",
         "abcdefgh\xAD"
         "ijklm",
         100,
         0,
         {{9, 5}}},
        {"a soft hyphen break that just fits",
         "abcdefghi\xAD"
         "jk",
         100,
         0,
         {{10, 2}}},
        {"a leading space is no break", " abcdefghijk", 100, 0, {{10, 2}}},
        {"a hyphen is a break", "abcd-efghijk", 100, 0, {{5, 7}}},
        {"seven lines on three rows", "a\nb\nc\nd\ne\nf\ng", 100, 0, {{2, 2, 2}, {2, 2, 2}, {1}}},
        {"synthesis narrows the line", std::string(25, 'x'), 100, 20, {{8, 8, 8}, {1}}},
        {"a character wider than the line stands alone", "abc", 5, 0, {{1, 1, 1}}},
        {"a zero character is a line of its own", std::string("ab\0cd", 5), 100, 0, {{2, 1, 2}}},
    };
    Fakes f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.width = c.width;
        f.synth = c.synth;
        put_file("layout.txt", c.text);
        Reader r("layout.txt", 7);
        ASSERT_EQ(x_txt_cancel_scan(r.h), TXTR_OK);  // reads the synthesis width
        EXPECT_EQ(r.scan(), static_cast<int64_t>(c.pages.size()));
        EXPECT_EQ(r.layout(), c.pages);
        EXPECT_EQ(join(r.all_lines(f)), widen(c.text));
    }
}

TEST(TxtLayout, KerningAndIdeographWidth) {
    Fakes f;
    f.kerning = true;
    f.advances[0x4E00] = 25;
    put_file("kern.txt", utf16le(u"AVAVAVAVAVA\x4E00\x4E01\x4E02\x4E03\x4E04"));
    Reader r("kern.txt");
    ASSERT_EQ(x_txt_cancel_scan(r.h), TXTR_OK);
    EXPECT_EQ(r.scan(), 1);
    // A-V pairs kern by -3: 11 letters take 110 - 15 = 95 pixels; the first
    // ideograph measured sets the width of all of them (25, not 10).
    EXPECT_EQ(r.layout(), (std::vector<std::vector<uint16_t>>{{11, 4, 1}}));
}

// The line layout written from the rules alone, over a UTF-16 file read in
// chunks of 4096 characters: a line is measured to its segment's end (a
// line feed or U+0000) or its first character that does not fit; a line
// running into a chunk's end is laid out again from the next chunk unless
// nothing was committed from this one. Answers every line's characters.
struct LayoutModel {
    const Fakes &f;
    int32_t w;
    int32_t ideo_w = 0;
    int32_t adv(char16_t c) {
        const bool ideo = (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFA2C);
        if (ideo && ideo_w != 0) return ideo_w;
        auto it = f.advances.find(c);
        const int32_t a = it != f.advances.end() ? it->second : f.advance;
        if (ideo) ideo_w = a;
        return a;
    }
    int32_t step(char16_t prev, char16_t c) { return (f.kerning && prev == u'A' && c == u'V' ? -3 : 0) + adv(c); }
    std::vector<uint16_t> lines(const U16 &t) {
        std::vector<uint16_t> out;
        size_t at = 0;
        while (at < t.size()) {
            const U16 k = t.substr(at, 4096);
            const size_t n = k.size();
            const bool eof = at + n >= t.size();
            size_t p = 0;
            bool committed = false;
            while (p < n) {
                size_t end = p + 1;
                if (k[p] != 0) {
                    size_t seg = p;
                    while (seg < n && k[seg] != u'\n' && k[seg] != 0) ++seg;
                    int32_t lw = 0, brk_w = 0, hyph = 0;
                    size_t brk = 0, over = seg;
                    bool shy = false;
                    char16_t prev = 0;
                    for (size_t i = p; i < seg; ++i) {
                        const int32_t a = k[i] == 0xAD ? 0 : step(prev, k[i]);
                        if (lw + a > w) {
                            over = i;
                            break;
                        }
                        lw += a;
                        if (k[i] == 0xAD) {
                            brk = i + 1, brk_w = lw, shy = true, hyph = step(prev, 0xAD);
                        } else if ((k[i] == u' ' && i != p) || k[i] == u'-') {
                            brk = i + 1, brk_w = lw, shy = false;
                        }
                        prev = k[i];
                    }
                    if (over < seg) {
                        end = brk > p && !(shy && brk_w + hyph > w) ? brk : over > p ? over : p + 1;
                    } else {
                        const bool lf = seg < n && k[seg] == u'\n';
                        end = lf ? seg + 1 : seg;
                        if (!lf && seg == n && !eof && committed) break;
                    }
                }
                out.push_back(static_cast<uint16_t>(end - p));
                committed = true;
                p = end;
            }
            at += p;
        }
        return out;
    }
};

// Random texts of letters of many widths, spaces, hyphens, soft hyphens,
// line feeds, zero characters, ideographs and other characters above
// U+00FF, on widths from narrower than a letter to many words, with and
// without kerning, over several chunks: the records hold the model's lines
// and pages, and page display gives back the text (every fourth text).
TEST(TxtLayout, RandomTextsAgainstAModel) {
    static const char16_t kAlphabet[] = u"abcdefAV\u00e9\u00fe  - \u00ad\n\u4e00\u4e8c\u0416\u3002";
    Fakes f;
    for (char16_t c = u'a'; c <= u'f'; ++c) f.advances[c] = 3 + 3 * (c - u'a');
    f.advances[0xE9] = 11;
    f.advances[0xFE] = 0;  // a character that takes no room
    f.advances[0xAD] = 6;
    f.advances[0x4E00] = 14;
    f.advances[0x0416] = 9;
    f.advances[0x3002] = 12;
    std::mt19937 rng(20261216);
    const int rounds = tvmw::test::loop_count(40);
    for (int round = 0; round < rounds; ++round) {
        f.kerning = round % 2 == 1;
        f.width = static_cast<uint16_t>(std::uniform_int_distribution<int>(2, 140)(rng));
        f.rows = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 40)(rng));
        U16 t;
        const size_t len = std::uniform_int_distribution<size_t>(1, 10000)(rng);
        for (size_t i = 0; i < len; ++i) {
            t += rng() % 997 == 0 ? u'\0' : kAlphabet[rng() % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", width " + std::to_string(f.width));
        put_file("model.txt", utf16le(t));
        Reader r("model.txt");
        ASSERT_EQ(x_txt_cancel_scan(r.h), TXTR_OK);  // reads the kerning
        LayoutModel m{f, f.width};
        const std::vector<uint16_t> want = m.lines(t);
        const int64_t pages = static_cast<int64_t>((want.size() + f.rows - 1) / f.rows);
        ASSERT_EQ(r.scan(), pages);
        std::vector<uint16_t> got;
        const auto layout = r.layout();
        for (size_t p = 0; p < layout.size(); ++p) {
            EXPECT_TRUE(p + 1 == layout.size() || layout[p].size() == f.rows) << p;
            got.insert(got.end(), layout[p].begin(), layout[p].end());
        }
        ASSERT_EQ(got, want);
        if (round % 4 == 0) {
            EXPECT_EQ(join(r.all_lines(f)), t);  // page display, a page at a time
        }
    }
}

// Each scan asks the font again: a font whose advances changed between two
// scans lays the second out with the new ones.
TEST(TxtLayout, EachScanMeasuresAgain) {
    Fakes f;
    put_file("again.txt", std::string(30, 'x'));
    Reader r("again.txt", 7);
    EXPECT_EQ(r.scan(), 1);
    EXPECT_EQ(r.layout(), (std::vector<std::vector<uint16_t>>{{10, 10, 10}}));
    f.advances['x'] = 20;
    EXPECT_EQ(r.scan(), 2);
    EXPECT_EQ(r.layout(), (std::vector<std::vector<uint16_t>>{{5, 5, 5}, {5, 5, 5}}));
}

// A widget whose font is made at first use answers no font handle before
// its rows are counted: the reader asks for the rows first, both when a
// cancel reads the font's kerning ahead of the first scan and when the
// scan starts.
TEST(TxtLayout, FontOfAWidgetThatMakesItAtFirstUse) {
    Fakes f;
    f.kerning = true;
    put_file("pending.txt", "AVAVAVAVAVA");
    for (bool cancel_first : {true, false}) {
        SCOPED_TRACE(cancel_first ? "cancel, then scan" : "scan");
        f.font_pending = true;
        Reader r("pending.txt", 7);
        if (cancel_first) {
            ASSERT_EQ(x_txt_cancel_scan(r.h), TXTR_OK);
        }
        EXPECT_EQ(r.scan(), 1);
        EXPECT_EQ(r.ev->of(TXT_NFY_SCAN_FAIL), std::vector<uint32_t>{});
        // Kerned (95 pixels in one line) only when the cancel saw the font.
        EXPECT_EQ(r.layout(), (std::vector<std::vector<uint16_t>>{cancel_first ? std::vector<uint16_t>{11}
                                                                               : std::vector<uint16_t>{10, 1}}));
        EXPECT_EQ(join(r.all_lines(f)), u"AVAVAVAVAVA");
    }
}

TEST(TxtScan, EventsAndPageLimit) {
    Fakes f;
    put_file("seven.txt", "a\nb\nc\nd\ne\nf\ng");
    Reader r("seven.txt", 7);
    EXPECT_EQ(r.scan(), 3);
    EXPECT_EQ(r.ev->of(TXT_NFY_PAGE_READY), (std::vector<uint32_t>{1, 2}));
    uint16_t rows = 0;
    EXPECT_EQ(x_txt_get_last_page_rows(r.h, &rows), TXTR_OK);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(r.obj()->b_finished.load(), 1);
    EXPECT_EQ(r.scan(2), 2);
    EXPECT_EQ(r.obj()->b_finished.load(), 0);
    EXPECT_EQ(r.layout().size(), 2u);
    // One page: announced at the file's end.
    put_file("one.txt", "a\nb");
    Reader one("one.txt", 7);
    EXPECT_EQ(one.scan(), 1);
    EXPECT_EQ(one.ev->of(TXT_NFY_PAGE_READY), std::vector<uint32_t>{1});
    // An empty file has no page.
    put_file("empty.txt", "");
    Reader empty("empty.txt", 7);
    EXPECT_EQ(empty.scan(), 0);
    EXPECT_EQ(x_txt_get_last_page_rows(empty.h, &rows), TXTR_FAIL);
}

// Each file ends its scan, and page display gives back every character.
struct OddCase {
    const char *name;
    std::string bytes;
    uint32_t code;  // 0: detected
    bool missing_cjk;
    U16 text;
};

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}
U16 repeat16(const U16 &s, size_t n) {
    U16 out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(TxtScan, OddFilesEndAndShowEveryCharacter) {
    U16 cjk;
    for (int i = 0; i < 9000; ++i) cjk += static_cast<char16_t>(0x4E00 + i % 500);
    const OddCase cases[] = {
        {"odd-length UTF-16", utf16le(u"ABC") + "Z", 0, false, u"ABC"},
        {"odd-length UTF-16 over chunks", utf16le(repeat16(u"xy\n", 3000)) + "Z", 0, false, repeat16(u"xy\n", 3000)},
        {"10 KB of soft hyphens", std::string(10240, '\xAD'), 7, false, U16(10240, u'\xAD')},
        {"CJK without glyphs nor line feeds", utf16le(cjk), 0, true, cjk},
        {"double-byte ending in a lead byte", "abc\xB0\xA1\xB0", 8, false, u"abc\u554A"},
        {"a line wider than the widget", std::string(9000, 'w'), 7, false, U16(9000, u'w')},
        {"line feeds only", std::string(500, '\n'), 14, false, U16(500, u'\n')},
        {"big-endian with a stray byte", utf16be(u"\x4E2D\x6587") + "\x01", 0, false, u"\x4E2D\x6587"},
        {"a mark and nothing else", "\xFF\xFE", 0, false, u""},
    };
    Fakes f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.missing_cjk = c.missing_cjk;
        put_file("odd.txt", c.bytes);
        Reader r("odd.txt", c.code);
        int64_t pages = r.scan();
        ASSERT_GE(pages, 0);
        EXPECT_EQ(r.obj()->b_finished.load(), 1);
        EXPECT_EQ(join(r.all_lines(f)), c.text);
    }
}

TEST(TxtScan, BinaryFilesInEveryCodeEnd) {
    Fakes f;
    std::mt19937 rng(1234);
    for (uint32_t code : {3u, 4u, 7u, 8u, 9u, 11u}) {
        for (int round = 0; round < 3; ++round) {
            std::string b(1 + rng() % 3000, '\0');
            for (auto &ch : b) ch = static_cast<char>(rng());
            f.width = static_cast<uint16_t>(50 + rng() % 300);
            f.missing_cjk = (round & 1) != 0;
            put_file("bin.txt", b);
            Reader r("bin.txt", code);
            ASSERT_GE(r.scan(), 0) << code;
            EXPECT_EQ(r.obj()->b_finished.load(), 1);
            (void)r.all_lines(f);
        }
    }
}

// More than 64 KB on one page: 30 rows of forced 4096-character lines.
TEST(TxtScan, PagesAbove64KiB) {
    Fakes f;
    f.missing_cjk = true;
    f.rows = 30;
    U16 cjk(31 * 4096, u'\x4E00');
    put_file("big.txt", utf16le(cjk));
    Reader r("big.txt");
    EXPECT_EQ(r.scan(), 2);
    EXPECT_GT(r.obj()->pt_first_page->ui4_len, 65535u);
    ASSERT_EQ(x_txt_get_page_data(r.h, 1, nullptr, nullptr), TXTR_OK);
    EXPECT_EQ(join(f.shown()), U16(30 * 4096, u'\x4E00'));
}

// A UTF-8 code set after a scan decodes pages that fill the page buffer.
TEST(TxtScan, Utf8SetAfterTheScan) {
    Fakes f;
    put_file("u8.txt", std::string(95, 'q'));
    Reader r("u8.txt", 7);
    EXPECT_EQ(r.scan(), 4);
    TXT_ATTR_T a{TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{1})};
    ASSERT_EQ(x_txt_set_attr(r.h, 1, &a), TXTR_OK);
    for (uint16_t p = 1; p <= 4; ++p) ASSERT_EQ(x_txt_get_page_data(r.h, p, nullptr, nullptr), TXTR_OK);
    EXPECT_EQ(join(f.shown()), U16(5, u'q'));
}

// Double-byte files: every page's lines give back the text.
TEST(TxtScan, DoubleByteTables) {
    struct Case {
        uint32_t code;
        std::string bytes;
        U16 text;
    } cases[] = {
        {8, repeat("\xD6\xD0\xCE\xC4 ab\n", 700), repeat16(u"\u4E2D\u6587 ab\n", 700)},
        {9, repeat("\xC7\xD1\xB1\xDB x\n", 700), repeat16(u"\uD55C\uAE00 x\n", 700)},
        {11, repeat("\x93\xFA\x96\x7B z\n", 700), repeat16(u"\u65E5\u672C z\n", 700)},
    };
    Fakes f;
    for (auto &c : cases) {
        put_file("db.txt", c.bytes);
        Reader r("db.txt", c.code);
        ASSERT_GT(r.scan(), 0) << c.code;
        EXPECT_EQ(join(r.all_lines(f)), c.text) << c.code;
    }
}

// The scan is paced: 10 ms after every chunk, and 1 ms before each chunk
// of a double-byte file as well. The fakes record the pauses beside the
// chunk boundaries, in order; nothing sleeps.
TEST(TxtScan, PausesBetweenChunks) {
    struct Case {
        uint32_t code;
        std::string bytes;
        std::vector<uint32_t> per_chunk;  // in order, the chunk boundary as 0xFFFFFFFF
    } const cases[] = {
        {7, std::string(12000, 'a'), {Fakes::kChunkMark, 10}},
        {8, repeat("\xD6\xD0\xCE\xC4 ab\n", 1500), {1, Fakes::kChunkMark, 10}},
    };
    for (const Case &c : cases) {
        Fakes f;
        f.width = 60000;  // long lines: every chunk is read whole
        f.rows = 200;
        put_file("paced.txt", c.bytes);
        tvmw::txt::seam::set_chunk_fence(Fakes::chunk_mark);
        {
            Reader r("paced.txt", c.code);
            EXPECT_GT(r.scan(), 0) << c.code;
        }
        tvmw::txt::seam::set_chunk_fence(nullptr);
        const std::vector<uint32_t> got = f.pacing();
        const size_t chunks = static_cast<size_t>(std::count(got.begin(), got.end(), Fakes::kChunkMark));
        EXPECT_GE(chunks, 2u) << c.code;
        std::vector<uint32_t> want;
        for (size_t i = 0; i < chunks; ++i) want.insert(want.end(), c.per_chunk.begin(), c.per_chunk.end());
        EXPECT_EQ(got, want) << "code " << c.code;
    }
}

// The scan thread drops its reference to a closed reader just after the
// scan's last event: the count of live readers settles with a deadline.
bool live_back_to(long n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tvmw::txt::seam::live_objects() != n && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    return tvmw::txt::seam::live_objects() == n;
}

// Holds the scan at the n-th chunk boundary until the reader is told to stop.
std::atomic<int> g_fence_at{0}, g_fence_seen{0};
std::atomic<bool> g_fence_reached{false};
void stop_fence(HANDLE_T h, uint32_t) {
    if (g_fence_seen.fetch_add(1) != g_fence_at.load()) return;
    tvmw::txt::Obj *o = nullptr;
    ASSERT_EQ(tvmw::txt::get_obj(h, &o), TXTR_OK);
    g_fence_reached = true;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!o->b_cancel.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
}
void arm_fence(int at) {
    g_fence_at = at;
    g_fence_seen = 0;
    g_fence_reached = false;
    tvmw::txt::seam::set_chunk_fence(stop_fence);
}
bool wait_fence(TxtEvents &ev) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_fence_reached.load() && std::chrono::steady_clock::now() < end) {
        if (ev.wait_end(std::chrono::seconds(0))) return false;
        std::this_thread::yield();
    }
    return g_fence_reached.load();
}

TEST(TxtScan, CancelStopsARunningScan) {
    Fakes f;
    f.width = 10;  // a character a line: many pages
    put_file("cancel.txt", std::string(60000, 'c'));
    Reader r("cancel.txt", 7);
    arm_fence(1);
    r.ev = std::make_unique<TxtEvents>();
    ASSERT_EQ(x_txt_scan(r.h, 0xFFFF, TxtEvents::nfy, r.ev.get()), TXTR_OK);
    ASSERT_TRUE(wait_fence(*r.ev));
    EXPECT_EQ(x_txt_cancel_scan(r.h), TXTR_OK);
    tvmw::txt::seam::set_chunk_fence(nullptr);
    EXPECT_EQ(r.obj()->b_cancelled, 1);
    EXPECT_TRUE(r.ev->of(TXT_NFY_SCAN_END).empty());
    EXPECT_GT(r.obj()->ui2_pages_counted.load(), 0);
}

// Close, or cancel and then close, at every chunk boundary of a running
// scan: nothing is left behind and no callback comes after it returned.
TEST(TxtScan, CloseAndCancelAtEveryChunkBoundary) {
    Fakes f;
    f.width = 40;
    put_file("close.txt", std::string(6 * 4096 + 100, 'k'));
    ASSERT_TRUE(live_back_to(0));
    for (int k = 0; k < 16; ++k) {
        const bool cancel = k >= 8;
        arm_fence(k % 8);
        auto ev = std::make_unique<TxtEvents>();
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_txt_open(tvmw::test::txt_path("close.txt").c_str(), 0, 1, nullptr, nullptr, &h, 0), TXTR_OK);
        HANDLE_T w = Fakes::kWidget;
        TXT_ATTR_T a[2] = {{TXT_ATTR_WIDGET, &w}, {TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{7})}};
        ASSERT_EQ(x_txt_set_attr(h, 2, a), TXTR_OK);
        ASSERT_EQ(x_txt_scan(h, 0xFFFF, TxtEvents::nfy, ev.get()), TXTR_OK);
        const bool held = wait_fence(*ev);  // past the last boundary the scan simply ends
        if (cancel) {
            EXPECT_EQ(x_txt_cancel_scan(h), TXTR_OK);
            tvmw::txt::Obj *o = nullptr;
            ASSERT_EQ(tvmw::txt::get_obj(h, &o), TXTR_OK);
            // Held after the last chunk (boundary 6), the scan has no chunk left to stop.
            const bool stops = held && k % 8 < 6;
            EXPECT_EQ(o->b_cancelled, stops ? 1 : 0) << k;
            EXPECT_EQ(ev->of(TXT_NFY_SCAN_END).empty(), stops) << k;
        }
        size_t after = ev->all().size();
        EXPECT_EQ(x_txt_close(h), TXTR_OK);
        if (!cancel) after = ev->all().size();
        tvmw::txt::seam::set_chunk_fence(nullptr);
        // The scan thread is idle again once a new scan of another reader ends.
        put_file("tiny.txt", "t");
        {
            Reader r("tiny.txt", 7);
            EXPECT_EQ(r.scan(), 1);
        }
        EXPECT_EQ(ev->all().size(), after) << k;
        EXPECT_TRUE(live_back_to(0)) << k;
    }
}

// Close between the scan thread's resolving the handle and its taking the
// scan lock: the scan's reference keeps the reader until the thread lets go.
TEST(TxtScan, CloseWhileTheScanHoldsTheResolvedReader) {
    Fakes f;
    put_file("resolved.txt", "abc\ndef");
    ASSERT_TRUE(live_back_to(0));
    static std::atomic<bool> at_fence{false}, closed{false};
    at_fence = false;
    closed = false;
    tvmw::txt::seam::set_resolved_fence([](HANDLE_T) {
        at_fence = true;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!closed.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    });
    auto ev = std::make_unique<TxtEvents>();
    {
        Reader r("resolved.txt", 7);
        ASSERT_EQ(x_txt_scan(r.h, 5, TxtEvents::nfy, ev.get()), TXTR_OK);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!at_fence.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        ASSERT_TRUE(at_fence.load());
    }  // closed here, with the scan thread holding the reader
    EXPECT_EQ(tvmw::txt::seam::live_objects(), 1);
    closed = true;
    EXPECT_TRUE(live_back_to(0));
    tvmw::txt::seam::set_resolved_fence(nullptr);
    EXPECT_TRUE(ev->all().empty());  // a closed reader is not scanned
}

TEST(TxtScan, OpenScanCloseCycles) {
    Fakes f;
    put_file("cycle.txt", utf16le(u"one two three\nfour five six seven\n"));
    ASSERT_TRUE(live_back_to(0));
    for (int i = 0; i < 1000; ++i) {
        Reader r("cycle.txt");
        if (i % 2 == 0) {
            ASSERT_EQ(r.scan(), 2) << i;
        } else {
            // Closed with the scan queued or running.
            ASSERT_EQ(x_txt_scan(r.h, 5, nullptr, nullptr), TXTR_OK);
        }
    }
    put_file("tiny.txt", "t");
    {
        Reader r("tiny.txt", 7);
        EXPECT_EQ(r.scan(), 1);
    }
    EXPECT_TRUE(live_back_to(0));
}

// A scan callback that closes, cancels or scans again the reader it reports
// on, at the first page-ready event or at the end event; the control row's
// callback does nothing. The call answers at once on the scan thread; the
// scan ends when the callback returns, with no event after a close or a
// cancel; a scan asked for there runs next, from the first page.
enum class Act { kNothing, kClose, kCancel, kScan };
struct CallIn {
    HANDLE_T h = NULL_HANDLE;
    Act act = Act::kNothing;
    uint32_t on = TXT_NFY_PAGE_READY;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    bool acted = false, answered = false;
    int32_t answer = 1;
    size_t events_at_answer = 0;

    static void nfy(HANDLE_T h, void *tag, uint32_t ev, uint32_t val) {
        CallIn &c = *static_cast<CallIn *>(tag);
        Act act = Act::kNothing;
        {
            std::lock_guard<std::mutex> g(c.m);
            c.got.emplace_back(ev, val);
            if (!c.acted && ev == c.on) {
                c.acted = true;
                act = c.act;
            }
            c.cv.notify_all();
        }
        if (act == Act::kNothing) return;
        const int32_t rc = act == Act::kClose    ? x_txt_close(h)
                           : act == Act::kCancel ? x_txt_cancel_scan(h)
                                                 : x_txt_scan(h, 0xFFFF, nfy, tag);
        std::lock_guard<std::mutex> g(c.m);
        c.answer = rc;
        c.answered = true;
        c.events_at_answer = c.got.size();
        c.cv.notify_all();
    }
    template <class P>
    bool wait(P pred) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [&] { return pred(*this); });
    }
    std::vector<uint32_t> of(uint32_t ev) {
        std::lock_guard<std::mutex> g(m);
        std::vector<uint32_t> v;
        for (auto &e : got) {
            if (e.first == ev) v.push_back(e.second);
        }
        return v;
    }
};

TEST(TxtScan, CallbackClosesCancelsOrScansItsOwnReader) {
    Fakes f;
    f.width = 10;  // a character a line, 3 lines a page
    put_file("callin.txt", std::string(2 * 4096 + 30, 'q'));
    const uint32_t pages = (2 * 4096 + 30 + 2) / 3;
    put_file("tiny.txt", "t");
    ASSERT_TRUE(live_back_to(0));
    struct Row {
        const char *name;
        Act act;
        uint32_t on;
    } const rows[] = {
        {"nothing", Act::kNothing, TXT_NFY_PAGE_READY},         {"close at a page", Act::kClose, TXT_NFY_PAGE_READY},
        {"cancel at a page", Act::kCancel, TXT_NFY_PAGE_READY}, {"scan at a page", Act::kScan, TXT_NFY_PAGE_READY},
        {"close at the end", Act::kClose, TXT_NFY_SCAN_END},    {"cancel at the end", Act::kCancel, TXT_NFY_SCAN_END},
        {"scan at the end", Act::kScan, TXT_NFY_SCAN_END},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto c = std::make_unique<CallIn>();
        c->act = row.act;
        c->on = row.on;
        ASSERT_EQ(x_txt_open(tvmw::test::txt_path("callin.txt").c_str(), 0, 1, nullptr, nullptr, &c->h, 0), TXTR_OK);
        HANDLE_T w = Fakes::kWidget;
        TXT_ATTR_T a[2] = {{TXT_ATTR_WIDGET, &w}, {TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{7})}};
        ASSERT_EQ(x_txt_set_attr(c->h, 2, a), TXTR_OK);
        ASSERT_EQ(x_txt_scan(c->h, 0xFFFF, CallIn::nfy, c.get()), TXTR_OK);
        if (row.act == Act::kNothing) {
            ASSERT_TRUE(c->wait([](CallIn &x) { return !x.got.empty() && x.got.back().first == TXT_NFY_SCAN_END; }));
            EXPECT_EQ(c->of(TXT_NFY_SCAN_END), std::vector<uint32_t>{pages});
            EXPECT_EQ(x_txt_close(c->h), TXTR_OK);
            continue;
        }
        // A call that never answers leaves the scan thread stuck: the reader
        // is left open (closing it would wait too) and the test stops here.
        if (!c->wait([](CallIn &x) { return x.answered; })) {
            ADD_FAILURE() << "the call from the callback did not answer";
            (void)c.release();
            return;
        }
        EXPECT_EQ(c->answer, TXTR_OK);
        if (row.act == Act::kScan) {
            // The scan asked for runs next: its pages from 1 and its end.
            ASSERT_TRUE(c->wait([](CallIn &x) {
                size_t ends = 0;
                for (auto &e : x.got) ends += e.first == TXT_NFY_SCAN_END;
                return ends == 1 + (x.on == TXT_NFY_SCAN_END);
            }));
            std::vector<uint32_t> ready;
            {
                std::lock_guard<std::mutex> g(c->m);
                for (size_t i = c->events_at_answer; i < c->got.size(); ++i) {
                    if (c->got[i].first == TXT_NFY_PAGE_READY) ready.push_back(c->got[i].second);
                }
            }
            ASSERT_FALSE(ready.empty());
            EXPECT_EQ(ready.front(), 1u);
            EXPECT_EQ(c->of(TXT_NFY_SCAN_END).back(), pages);
        }
        // The scan thread serves another reader: this one's scan is over.
        {
            Reader r("tiny.txt", 7);
            EXPECT_EQ(r.scan(), 1);
        }
        if (row.act != Act::kScan) {
            std::lock_guard<std::mutex> g(c->m);
            EXPECT_EQ(c->got.size(), c->events_at_answer);  // no event after the call
        }
        if (row.act == Act::kClose) {
            uint32_t code = 0;
            EXPECT_EQ(x_txt_get_code(c->h, &code), TXTR_INV_HANDLE);
        } else {
            if (row.act == Act::kCancel && row.on == TXT_NFY_PAGE_READY) {
                tvmw::txt::Obj *o = nullptr;
                ASSERT_EQ(tvmw::txt::get_obj(c->h, &o), TXTR_OK);
                EXPECT_EQ(o->b_cancelled, 1);
                EXPECT_LT(o->ui2_pages_counted.load(), pages);
            }
            EXPECT_EQ(x_txt_close(c->h), TXTR_OK);
        }
        EXPECT_TRUE(live_back_to(0));
    }
}

// A scan callback that ends the scan thread (pthread_exit, x_thread_exit) at
// its first page; the control row's callback returns. The reader it reported
// on can still be closed and goes, and the next scan request of another
// reader, made at once, is served: by the successor when the old thread
// ended, which holds the name "TXT_scan" from then on (a client's thread
// that tries it never gets it).
enum class EndScan { kReturn, kPthreadExit, kThreadExit };
struct EndsScan {
    EndScan how = EndScan::kReturn;
    std::atomic<int> pages{0};
    static void nfy(HANDLE_T, void *tag, uint32_t ev, uint32_t) {
        EndsScan &e = *static_cast<EndsScan *>(tag);
        if (ev != TXT_NFY_PAGE_READY || ++e.pages != 1) return;
        if (e.how == EndScan::kPthreadExit) pthread_exit(nullptr);
        if (e.how == EndScan::kThreadExit) x_thread_exit();
    }
};

TEST(TxtScan, CallbackThatEndsTheScanThread) {
    Fakes f;
    f.width = 10;
    put_file("ends.txt", std::string(4096 + 30, 'e'));
    put_file("after.txt", "a");
    ASSERT_TRUE(live_back_to(0));
    const struct {
        const char *name;
        EndScan how;
    } rows[] = {{"returns", EndScan::kReturn},
                {"pthread_exit", EndScan::kPthreadExit},
                {"x_thread_exit", EndScan::kThreadExit}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EndsScan e;
        e.how = row.how;
        {
            Reader r("ends.txt", 7);
            ASSERT_EQ(x_txt_scan(r.h, 0xFFFF, EndsScan::nfy, &e), TXTR_OK);
            ASSERT_TRUE(tvmw::test::wait_until([&] { return e.pages.load() >= 1; }));
        }  // closed here: answers at once, the scan having ended or going on
        tvmw::test::NameSquatter squatter;
        EXPECT_FALSE(squatter.take("TXT_scan", std::chrono::milliseconds(200))) << "a client took the name";
        // Another reader's scan is served.
        Reader after("after.txt", 7);
        EXPECT_EQ(after.scan(), 1);
    }
    EXPECT_TRUE(live_back_to(0));
}

// A client's tag that counts its events and those that came after its
// reader's close had returned.
struct ClosedTag {
    std::atomic<bool> closed{false};
    std::atomic<int> events{0}, after_close{0};
    static void nfy(HANDLE_T, void *tag, uint32_t, uint32_t) {
        auto *t = static_cast<ClosedTag *>(tag);
        if (t->closed.load()) ++t->after_close;
        ++t->events;
    }
};

HANDLE_T open_on_widget(const char *name) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_txt_open(tvmw::test::txt_path(name).c_str(), 0, TXT_OPEN_MODE_READ, nullptr, nullptr, &h, 0), TXTR_OK);
    HANDLE_T w = Fakes::kWidget;
    TXT_ATTR_T a[2] = {{TXT_ATTR_WIDGET, &w}, {TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{7})}};
    EXPECT_EQ(x_txt_set_attr(h, 2, a), TXTR_OK);
    return h;
}

// Reader A asks for a scan while the scan thread is held on another
// reader's request, and is closed; reader B is opened at once (on a host
// that hands a freed value out again at once, it gets A's value). B is
// never scanned, or asks for its own scan. A's request goes with A: none
// of A's events comes, B is not scanned for A, and B's own scan is B's.
TEST(TxtScan, QueuedScanOfAClosedReaderGoesWithIt) {
    Fakes f;
    put_file("hold.txt", "held\nhere");
    put_file("gone.txt", "one two three four five six seven eight nine ten");
    put_file("flush.txt", "f");
    ASSERT_TRUE(live_back_to(0));
    const uint32_t pages = static_cast<uint32_t>(Reader("gone.txt", 7).scan());
    ASSERT_GE(pages, 2u);
    static std::atomic<HANDLE_T> held{NULL_HANDLE};
    static std::atomic<bool> at_fence{false}, let_go{false};
    tvmw::txt::seam::set_resolved_fence([](HANDLE_T h) {
        if (h != held.load()) return;
        at_fence = true;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!let_go.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    });
    const struct {
        const char *name;
        bool reuse, b_scans;
    } rows[] = {{"rotating values, B never scanned", false, false},
                {"rotating values, B scans", false, true},
                {"value taken at once, B never scanned", true, false},
                {"value taken at once, B scans", true, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        at_fence = false;
        let_go = false;
        TxtEvents blocker_ev, b_ev;
        ClosedTag a_tag;
        HANDLE_T blocker = open_on_widget("hold.txt");
        held = blocker;
        ASSERT_EQ(x_txt_scan(blocker, 5, TxtEvents::nfy, &blocker_ev), TXTR_OK);
        ASSERT_TRUE(tvmw::test::wait_until([] { return at_fence.load(); }));
        HANDLE_T b = NULL_HANDLE;
        {
            HandleMode mode(row.reuse);
            HANDLE_T a = open_on_widget("gone.txt");
            ASSERT_EQ(x_txt_scan(a, 5, ClosedTag::nfy, &a_tag), TXTR_OK);
            ASSERT_EQ(x_txt_close(a), TXTR_OK);
            a_tag.closed = true;
            b = open_on_widget("gone.txt");
            if (row.reuse) {
                EXPECT_EQ(b, a) << "the value was handed out again";
            } else {
                EXPECT_NE(b, a);
            }
        }
        if (row.b_scans) {
            ASSERT_EQ(x_txt_scan(b, 0xFFFF, TxtEvents::nfy, &b_ev), TXTR_OK);
        }
        let_go = true;
        EXPECT_TRUE(blocker_ev.wait_end());
        {
            // Queued behind A's and B's requests: its end means both were served.
            Reader flush("flush.txt", 7);
            EXPECT_EQ(flush.scan(), 1);
        }
        EXPECT_EQ(a_tag.events.load(), 0);
        EXPECT_EQ(a_tag.after_close.load(), 0);
        if (row.b_scans) {
            EXPECT_TRUE(b_ev.wait_end());
            EXPECT_EQ(b_ev.of(TXT_NFY_SCAN_END), std::vector<uint32_t>{pages});
            EXPECT_TRUE(b_ev.of(TXT_NFY_SCAN_FAIL).empty());
        }
        tvmw::txt::Obj *ob = nullptr;
        ASSERT_EQ(tvmw::txt::get_obj(b, &ob), TXTR_OK);
        EXPECT_EQ(ob->ui2_pages_counted.load(), row.b_scans ? pages : 0u) << "scanned by its own request only";
        held = NULL_HANDLE;
        EXPECT_EQ(x_txt_close(b), TXTR_OK);
        EXPECT_EQ(x_txt_close(blocker), TXTR_OK);
    }
    tvmw::txt::seam::set_resolved_fence(nullptr);
    EXPECT_TRUE(live_back_to(0));
}

// One thread opens, scans and closes a reader, then opens and scans the
// next one at once, round after round: no event of a reader comes after
// its close returned, and each scan reports its own reader.
TEST(TxtScan, NoEventOfAReaderAfterItsClose) {
    Fakes f;
    put_file("round.txt", "alpha beta gamma delta\nepsilon zeta eta theta");
    ASSERT_TRUE(live_back_to(0));
    const uint32_t pages = static_cast<uint32_t>(Reader("round.txt", 7).scan());
    ASSERT_GE(pages, 2u);
    const int rounds = tvmw::test::loop_count(100);
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "value taken at once" : "rotating values");
        std::vector<std::unique_ptr<ClosedTag>> tags;
        int late = 0, reused = 0;
        for (int i = 0; i < rounds; ++i) {
            HandleMode mode(reuse);
            tags.push_back(std::make_unique<ClosedTag>());
            HANDLE_T a = open_on_widget("round.txt");
            ASSERT_EQ(x_txt_scan(a, 0xFFFF, ClosedTag::nfy, tags.back().get()), TXTR_OK);
            ASSERT_EQ(x_txt_close(a), TXTR_OK);
            tags.back()->closed = true;
            TxtEvents ev;
            HANDLE_T b = open_on_widget("round.txt");
            reused += b == a;
            ASSERT_EQ(x_txt_scan(b, 0xFFFF, TxtEvents::nfy, &ev), TXTR_OK);
            EXPECT_TRUE(ev.wait_end());
            EXPECT_EQ(ev.of(TXT_NFY_SCAN_END), std::vector<uint32_t>{pages}) << i;
            ASSERT_EQ(x_txt_close(b), TXTR_OK);
        }
        for (auto &t : tags) late += t->after_close.load();
        EXPECT_EQ(late, 0) << "events after the close returned, in " << rounds << " rounds";
        if (reuse) {
            EXPECT_EQ(reused, rounds);
        }
    }
    EXPECT_TRUE(live_back_to(0));
}

// Reader A is closed while its scan is asked for, between the request's
// checks and its queueing (another thread's close at that moment), and
// reader B opened at once: on a host that hands a freed value out again at
// once, B gets A's value. The request answers -3 and queues nothing: none
// of A's events comes and B is not scanned for A. Beside it, the control:
// no close, the scan runs.
TEST(TxtScan, ACloseWhileItsScanIsAskedQueuesNothing) {
    Fakes f;
    put_file("asked.txt", "one two three four five six seven eight nine ten");
    put_file("flush.txt", "f");
    ASSERT_TRUE(live_back_to(0));
    const struct {
        const char *name;
        bool b_close, reuse;
    } rows[] = {{"no close (control)", false, false},
                {"closed meanwhile, values rotate", true, false},
                {"closed meanwhile, the value taken at once", true, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ClosedTag a_tag;
        HANDLE_T b = NULL_HANDLE;
        const HANDLE_T a = open_on_widget("asked.txt");
        if (row.b_close) {
            std::lock_guard<std::mutex> g(f.m);
            f.on_inner_width = [&] {
                HandleMode mode(row.reuse);
                EXPECT_EQ(x_txt_close(a), TXTR_OK);
                a_tag.closed = true;
                b = open_on_widget("asked.txt");
            };
        }
        const int32_t rc = x_txt_scan(a, 0xFFFF, ClosedTag::nfy, &a_tag);
        {
            // Queued behind A's request, if there is one: its end means A's was served.
            Reader flush("flush.txt", 7);
            EXPECT_EQ(flush.scan(), 1);
        }
        if (!row.b_close) {
            EXPECT_EQ(rc, TXTR_OK);
            EXPECT_GT(a_tag.events.load(), 0);
            EXPECT_EQ(x_txt_close(a), TXTR_OK);
            continue;
        }
        EXPECT_EQ(rc, TXTR_INV_HANDLE);
        EXPECT_EQ(a_tag.events.load(), 0);
        if (row.reuse) {
            EXPECT_EQ(b, a) << "the value was handed out again";
        }
        tvmw::txt::Obj *ob = nullptr;
        ASSERT_EQ(tvmw::txt::get_obj(b, &ob), TXTR_OK);
        EXPECT_EQ(ob->ui2_pages_counted.load(), 0u) << "B scanned for A's request";
        EXPECT_EQ(x_txt_close(b), TXTR_OK);
    }
    EXPECT_TRUE(live_back_to(0));
}

// A close of a closed reader's value (a client's second close, late) while
// an open makes the next reader: on a host that hands a freed value out
// again at once, the reader being opened has that value. The close finds
// nothing (-3) and the open makes its reader whole (0). Beside it, the
// control: values that rotate.
std::atomic<HANDLE_T> g_stale{NULL_HANDLE};
std::atomic<int> g_hook_calls{0};
std::atomic<int32_t> g_stale_close{1};
void close_stale_once() {
    if (g_hook_calls.fetch_add(1) == 0) g_stale_close = x_txt_close(g_stale.load());
}

TEST(TxtScan, AStaleCloseDuringAnOpenFindsNothingOpening) {
    namespace seam = tvmw::os::seam;
    Fakes f;
    put_file("opened.txt", "abc");
    ASSERT_TRUE(live_back_to(0));
    const std::string path = tvmw::test::txt_path("opened.txt");
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "value taken at once" : "rotating values");
        HANDLE_T h = NULL_HANDLE;
        int32_t rc = -99;
        {
            HandleMode mode(reuse);
            HANDLE_T stale = NULL_HANDLE;
            ASSERT_EQ(x_txt_open(path.c_str(), 0, TXT_OPEN_MODE_READ, nullptr, nullptr, &stale, 0), TXTR_OK);
            ASSERT_EQ(x_txt_close(stale), TXTR_OK);
            g_stale = stale;
            g_hook_calls = 0;
            g_stale_close = 1;
            seam::set_hook(seam::Hook::kFileJoin, close_stale_once);
            rc = x_txt_open(path.c_str(), 0, TXT_OPEN_MODE_READ, nullptr, nullptr, &h, 0);
            seam::set_hook(seam::Hook::kFileJoin, nullptr);
            if (reuse) {
                EXPECT_EQ(h, stale) << "the value was handed out again";
            }
        }
        EXPECT_GE(g_hook_calls.load(), 1);
        EXPECT_EQ(g_stale_close.load(), TXTR_INV_HANDLE) << "the close found the reader being opened";
        ASSERT_EQ(rc, TXTR_OK);
        uint32_t size = 0;
        EXPECT_EQ(x_txt_get_file_size(h, &size), TXTR_OK);
        EXPECT_EQ(size, 3u);
        EXPECT_EQ(x_txt_close(h), TXTR_OK);
    }
    EXPECT_TRUE(live_back_to(0));
}

}  // namespace
