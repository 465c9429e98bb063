// test-labels: threads
// Page display and scrolling of the text-file reader on the fake widget:
// the cache window, pages a running scan has not reached, and random
// scrolls both ways checked against a model of the shown rows.
#include <gtest/gtest.h>

#include <random>

#include "data/txt/txt_env.h"

namespace {

using tvmw::test::Fakes;
using tvmw::test::put_file;
using tvmw::test::Reader;
using tvmw::test::TxtEvents;
using tvmw::test::U16;
using tvmw::test::widen;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::TxtEnv);

// Lines "L<n>\n" of one row each.
std::string numbered(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "L" + std::to_string(i) + "\n";
    return s;
}
// The expected row keeps its line feed, because the reader counts the feed as part of the line it
// ends.
U16 line(int i) { return widen("L" + std::to_string(i) + "\n"); }

TEST(TxtPage, WindowOfSevenAroundTheShownPage) {
    Fakes f;
    put_file("sixty.txt", numbered(60));  // 20 pages of 3
    // Declared after the fakes, so the reader closes while the fake widget and font are still
    // installed.
    Reader r("sixty.txt", 7);
    ASSERT_EQ(r.scan(), 20);
    TxtEvents ev;
    ASSERT_EQ(x_txt_get_page_data(r.h, 10, TxtEvents::nfy, &ev), TXTR_OK);
    // Checked without waiting: the event has already arrived when the call returns.
    EXPECT_EQ(ev.of(TXT_NFY_PAGE_SHOWN), std::vector<uint32_t>{10});
    // Page numbers count from 1 and the cached range from 0: page 10 is index 9, with three pages
    // kept on either side, 6 to 12.
    EXPECT_EQ(r.obj()->ui2_first_cached, 6);
    EXPECT_EQ(r.obj()->ui2_last_cached, 12);
    EXPECT_EQ(f.shown(), (std::vector<U16>{line(27), line(28), line(29)}));
    ASSERT_EQ(x_txt_get_page_data(r.h, 1, nullptr, nullptr), TXTR_OK);
    // Near the start the window still holds seven pages, 0 to 6, although the shown page has no
    // neighbours before it.
    EXPECT_EQ(r.obj()->ui2_first_cached, 0);
    EXPECT_EQ(r.obj()->ui2_last_cached, 6);
    EXPECT_EQ(f.shown(), (std::vector<U16>{line(0), line(1), line(2)}));
    ASSERT_EQ(x_txt_get_page_data(r.h, 20, nullptr, nullptr), TXTR_OK);
    // At the end the window is cut, not moved back: page 20 is index 19, so 16 to 19 remain.
    EXPECT_EQ(r.obj()->ui2_first_cached, 16);
    EXPECT_EQ(r.obj()->ui2_last_cached, 19);
    EXPECT_EQ(x_txt_get_page_data(r.h, 21, nullptr, nullptr), TXTR_FAIL);
    EXPECT_EQ(x_txt_get_page_data(r.h, 0, nullptr, nullptr), TXTR_FAIL);
    // A refused line fails the call.
    f.fail_append = -5;
    EXPECT_EQ(x_txt_get_page_data(r.h, 5, nullptr, nullptr), TXTR_FAIL);
}

TEST(TxtPage, FewerPagesThanTheWindow) {
    Fakes f;
    put_file("four.txt", numbered(11));
    Reader r("four.txt", 7);
    // Eleven lines on three rows make pages of 3, 3, 3 and 2, so the last cached index is 3 and
    // the last page has 2 rows.
    ASSERT_EQ(r.scan(), 4);
    ASSERT_EQ(x_txt_get_page_data(r.h, 1, nullptr, nullptr), TXTR_OK);
    EXPECT_EQ(r.obj()->ui2_last_cached, 3);
    uint16_t rows = 0;
    EXPECT_EQ(x_txt_get_last_page_rows(r.h, &rows), TXTR_OK);
    EXPECT_EQ(rows, 2);
}

// A page the running scan has not reached shows its last published page.
TEST(TxtPage, PageBeyondARunningScan) {
    Fakes f;
    // A thousand letters at 10 pixels exactly fill this width, and with one row a page every text
    // line becomes a page of its own.
    f.width = 10000;
    f.rows = 1;
    std::string text;
    // The letter changes from line to line, so the first character shown tells which page it came
    // from.
    for (int i = 0; i < 40; ++i) text += std::string(1000, static_cast<char>('a' + i % 26)) + "\n";
    put_file("long.txt", text);
    Reader r("long.txt", 7);
    // The fence lambda captures nothing, so the flags it shares with the test are static; they are
    // reset in case the test runs again in the same process.
    static std::atomic<bool> go{false}, held{false};
    go = false;
    held = false;
    tvmw::txt::seam::set_chunk_fence([](HANDLE_T, uint32_t) {
        // Holds the scan at its first chunk boundary and lets later ones pass. The deadline frees
        // the scan thread even if the test stops before setting go.
        if (held.exchange(true)) return;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!go.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    });
    // Started by hand, since r.scan() would wait for an end that cannot come while the fence
    // holds. The reader closes before it frees this recorder.
    r.ev = std::make_unique<TxtEvents>();
    ASSERT_EQ(x_txt_scan(r.h, 0xFFFF, TxtEvents::nfy, r.ev.get()), TXTR_OK);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    const uint16_t published = r.obj()->ui2_pages_published.load();
    ASSERT_GT(published, 0);
    ASSERT_LT(published, 9);
    TxtEvents ev;
    EXPECT_EQ(x_txt_get_page_data(r.h, 9, TxtEvents::nfy, &ev), TXTR_OK);
    EXPECT_EQ(ev.of(TXT_NFY_PAGE_SHOWN), std::vector<uint32_t>{published});
    EXPECT_EQ(f.shown().size(), 1u);
    EXPECT_EQ(f.shown()[0][0], static_cast<char16_t>('a' + (published - 1) % 26));
    uint16_t rows = 0;
    // The row count of the last page is refused until a scan has completed.
    EXPECT_EQ(x_txt_get_last_page_rows(r.h, &rows), TXTR_FAIL);
    go = true;
    ASSERT_TRUE(r.ev->wait_end());
    tvmw::txt::seam::set_chunk_fence(nullptr);
    EXPECT_EQ(r.ev->of(TXT_NFY_SCAN_END), std::vector<uint32_t>{40});
}

// The rows the widget should show: lines [first, last] of the text.
struct Model {
    int total, rows;
    // Zero-based and inclusive; last = -1 means nothing has been shown yet.
    int first = 0, last = -1;
    void page(int p) {
        first = p * rows;
        last = std::min(first + rows, total) - 1;
    }
    int last_page() const { return (total - 1) / rows; }
    void down(int n) {
        if (first / rows == last_page()) return;
        n = std::min(n, rows);
        for (int i = 0; i < n && last + 1 < total; ++i) {
            if (last - first + 1 >= rows) ++first;
            ++last;
        }
    }
    void up(int n) {
        if (first == 0) return;
        n = std::min({n, rows, first});
        for (int i = 0; i < n; ++i) {
            if (last - first + 1 >= rows) --last;
            --first;
        }
    }
};

TEST(TxtPage, ScrollingMatchesTheModel) {
    // These cover a last page of one line (61 on 3), full pages throughout (100 on 4), a short
    // second page (7 on 5) and a single row.
    struct Case {
        int lines;
        uint16_t rows;
    } cases[] = {{61, 3}, {100, 4}, {7, 5}, {200, 1}};
    std::mt19937 rng(77);
    for (auto &c : cases) {
        SCOPED_TRACE(c.lines);
        // Fresh fakes for every case start with no rows, matching the model's empty start.
        Fakes f;
        f.rows = c.rows;
        put_file("scroll.txt", numbered(c.lines));
        Reader r("scroll.txt", 7);
        const int pages = (c.lines + c.rows - 1) / c.rows;
        ASSERT_EQ(r.scan(), pages);
        Model m{c.lines, c.rows};
        for (int op = 0; op < 300; ++op) {
            int kind = static_cast<int>(rng() % 5);
            if (kind == 0) {
                int p = static_cast<int>(rng() % pages);
                ASSERT_EQ(x_txt_get_page_data(r.h, static_cast<uint16_t>(p + 1), nullptr, nullptr), TXTR_OK);
                m.page(p);
            } else if (kind <= 2) {
                // Runs from 0 to rows + 1, so it includes a scroll by nothing and one above the
                // one-page cap.
                int n = static_cast<int>(rng() % (c.rows + 2));
                ASSERT_EQ(x_txt_scroll_down_row(r.h, static_cast<uint16_t>(n)), TXTR_OK);
                // Before the first page display a scroll answers OK but shows nothing, so the
                // model must stay empty too.
                if (m.last >= 0) m.down(n);
            } else {
                int n = static_cast<int>(rng() % (c.rows + 2));
                ASSERT_EQ(x_txt_scroll_up_row(r.h, static_cast<uint16_t>(n)), TXTR_OK);
                if (m.last >= 0) m.up(n);
            }
            std::vector<U16> want;
            for (int i = m.first; i <= m.last; ++i) want.push_back(line(i));
            ASSERT_EQ(f.shown(), want) << "step " << op << " kind " << kind;
        }
    }
}

TEST(TxtPage, ScrollEdges) {
    Fakes f;
    put_file("edges.txt", numbered(9));
    Reader r("edges.txt", 7);
    ASSERT_EQ(r.scan(), 3);
    ASSERT_EQ(x_txt_get_page_data(r.h, 1, nullptr, nullptr), TXTR_OK);
    // The counter rises with every widget command, so an equal count proves the scroll returned
    // without touching the widget.
    long before = f.commands;
    EXPECT_EQ(x_txt_scroll_up_row(r.h, 1), TXTR_OK);  // first line shown: nothing moves
    EXPECT_EQ(f.commands, before);
    EXPECT_EQ(x_txt_scroll_down_row(r.h, 1), TXTR_OK);
    EXPECT_EQ(f.shown(), (std::vector<U16>{line(1), line(2), line(3)}));
    ASSERT_EQ(x_txt_get_page_data(r.h, 3, nullptr, nullptr), TXTR_OK);
    EXPECT_EQ(x_txt_scroll_down_row(r.h, 2), TXTR_OK);  // the last page: nothing moves
    EXPECT_EQ(f.shown(), (std::vector<U16>{line(6), line(7), line(8)}));
    EXPECT_EQ(x_txt_scroll_up_row(r.h, 9), TXTR_OK);  // cut to the rows per page
    EXPECT_EQ(f.shown(), (std::vector<U16>{line(3), line(4), line(5)}));
}

}  // namespace
