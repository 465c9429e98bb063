// test-labels: directfb threads
// test-program: text  the text widget family: content, layout, paint
// The text-file reader on the real text widget: a generated UTF-16 text of
// English and Chinese paragraphs scanned in DejaVu Sans and in WenQuanYi,
// each page shown through the segment commands and painted. Every line the
// reader lays out is one row of the widget (none wider than the box, none
// broken again), and the rows of all pages hold every character of the
// file but its line feeds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <directfb.h>

#include "data/txt/txt_env.h"
#include "demo/txt_reader_page.h"
#include "tests/support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "x_fe.h"
#include "x_txt.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"
#include "support/sanitizers.h"

namespace {

using namespace tvmw::test;

// The file manager and the reader start under the program's manual time:
// the file manager's start-up waits on the clock, so it runs on a thread of
// its own while this one moves the clock until it is done.
class TxtOnManualTime : public TxtEnv {
public:
    void SetUp() override {
        std::atomic<bool> done{false};
        std::thread t([&] {
            TxtEnv::SetUp();
            done = true;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done.load() && std::chrono::steady_clock::now() < end) x_wgl_test_ticks(1);
        t.join();
    }
};
::testing::Environment *const g_txt_env = ::testing::AddGlobalTestEnvironment(new TxtOnManualTime);

// The real calls with the pauses left out: the scan runs at once.
void no_pause(uint32_t) {}
const tvmw::txt::Ops kRealNoPause = {x_wgl_do_cmd,     x_fe_get_character_size,         x_fe_get_kerning,
                                     x_fe_has_kerning, x_fe_get_add_width_by_synthesis, no_pause};

U16 sample_text() {
    const U16 en =
        u"Users open READMEs, lyrics and e-books from USB sticks: any file comes out page by page, "
        u"and no file, however odd, keeps the scan busy for ever.\n";
    const U16 zh =
        u"\u7528\u6237\u4ece\u0055\u0053\u0042\u5b58\u50a8\u5668\u6253\u5f00\u6587\u672c\u6587\u4ef6\uff0c"
        u"\u6bcf\u4e00\u9875\u90fd\u6309\u5b57\u4f53\u7684\u5ea6\u91cf\u6392\u7248\uff0c\u4e00\u884c\u4e00"
        u"\u884c\u5730\u663e\u793a\u5728\u6587\u672c\u63a7\u4ef6\u91cc\u3002\n";
    U16 t;
    for (int i = 0; i < 6; ++i) t += (i % 2 == 0 ? en : zh);
    return t;
}

class TextReader : public BasicWidgetTest {
protected:
    void SetUp() override {
        BasicWidgetTest::SetUp();
        tvmw::txt::seam::set_ops(&kRealNoPause);
    }
    void TearDown() override {
        tvmw::txt::seam::set_ops(nullptr);
        BasicWidgetTest::TearDown();
    }
};

TEST_F(TextReader, EveryLineIsOneRowOfTheWidget) {
    int32_t r = x_fe_add_file_font("fnt_Wqy", FONT_WQY, 16, 20, 24);
    ASSERT_TRUE(r == FER_OK || r == FER_FONT_EXISTS) << r;
    const U16 text = sample_text();
    put_file("reader.txt", utf16le(text));
    size_t want_chars = 0;
    for (char16_t c : text) want_chars += c != u'\n' ? 1 : 0;
    for (const char *font : {"fnt_Default", "fnt_Wqy"}) {
        SCOPED_TRACE(font);
        const HANDLE_T w = make(canvas_, WGL_WIDGET_TYPE_TEXT, WGL_BORDER_NULL, {0, 0, 320, 200},
                                WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_20);
        ASSERT_NE(w, NULL_HANDLE);
        WGL_FONT_INFO_T fi{};
        ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
        std::snprintf(fi.s_font_name, sizeof fi.s_font_name, "%s", font);
        fi.e_font_size = FE_FNT_SIZE_CUSTOM;
        fi.ui1_custom_size = 18;
        uint16_t inner = 0;
        on_app([&] {
            ASSERT_EQ(x_wgl_do_cmd(w, WGL_CMD_COMMON_SET_FONT, &fi, nullptr), WGLR_OK);
            ASSERT_EQ(x_wgl_do_cmd(w, WGL_CNT_TEXT_GET_INNER_WIDTH, &inner, nullptr), WGLR_OK);
            ASSERT_EQ(x_wgl_show(w, 0), WGLR_OK);
        });
        // The show's own repaint done: the draw log below holds only the
        // test's paints.
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_txt_open(txt_path("reader.txt").c_str(), 0, TXT_OPEN_MODE_READ, nullptr, nullptr, &h, 0), TXTR_OK);
        HANDLE_T hw = w;
        TXT_ATTR_T a{TXT_ATTR_WIDGET, &hw};
        ASSERT_EQ(x_txt_set_attr(h, 1, &a), TXTR_OK);
        TxtEvents ev;
        ASSERT_EQ(x_txt_scan(h, 0xFFFF, TxtEvents::nfy, &ev), TXTR_OK);
        ASSERT_TRUE(ev.wait_end());
        const auto end = ev.of(TXT_NFY_SCAN_END);
        ASSERT_EQ(end.size(), 1u) << "the scan failed";
        ASSERT_GE(end[0], 2u) << "a text of several pages";
        size_t chars = 0;
        for (uint16_t p = 1; p <= end[0]; ++p) {
            std::vector<WGL_TEST_DRAW_T> d(WGL_TEST_DRAW_MAX);
            uint16_t rows = 0;
            on_app([&] {
                ASSERT_EQ(x_txt_get_page_data(h, p, nullptr, nullptr), TXTR_OK);
                // A page's rows; the last page holds the rows that are left.
                ASSERT_EQ(p < end[0] ? x_txt_get_page_rows(h, &rows) : x_txt_get_last_page_rows(h, &rows), TXTR_OK);
                ASSERT_EQ(x_wgl_test_draws_start(), WGLR_OK);
                ASSERT_EQ(x_wgl_repaint(w, nullptr, TRUE), WGLR_OK);
                d.resize(x_wgl_test_draws_get(d.data(), WGL_TEST_DRAW_MAX));
                x_wgl_test_draws_stop();
            });
            size_t drawn = 0;
            for (const auto &e : d) {
                if (e.ui2_kind != WGL_TEST_DRAW_STRING && e.ui2_kind != WGL_TEST_DRAW_STRING_SEG) continue;
                ++drawn;
                chars += e.ui4_count;
                EXPECT_LE(e.t_rect.i4_right - e.t_rect.i4_left, inner) << "page " << p;
            }
            EXPECT_GT(rows, 0u) << "page " << p;
            EXPECT_EQ(drawn, rows) << "page " << p << ": a line broken again, or an empty row";
        }
        EXPECT_EQ(chars, want_chars);
        EXPECT_EQ(x_txt_close(h), TXTR_OK);
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(w), WGLR_OK); });
    }
}

// A widget whose font is the system font has none until it is first
// used: the reader asks for the rows first, which makes it ready, so a
// segment widget of 40 entries on a 64 KB single-byte file scans to its
// end and every published page can be read.
TEST_F(TextReader, SystemFontWidgetScansAndShowsEveryPage) {
    std::string bytes;
    const size_t size = loop_count(10) == 10 ? 65536 : 16384;
    for (uint32_t seed = 7, words = 0; bytes.size() < size;) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t n = 2 + (seed >> 16) % 8;
        for (uint32_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>('a' + (seed >> (i + 8)) % 26));
        bytes.push_back(++words % 40 == 0 ? '\n' : ' ');
    }
    bytes.resize(size);
    put_file("sysfont.txt", bytes);
    const HANDLE_T w = make(canvas_, WGL_WIDGET_TYPE_TEXT, WGL_BORDER_NULL, {40, 20, 1240, 700},
                            WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_40);
    ASSERT_NE(w, NULL_HANDLE);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_txt_open(txt_path("sysfont.txt").c_str(), 0, TXT_OPEN_MODE_READ, nullptr, nullptr, &h, 0), TXTR_OK);
    HANDLE_T hw = w;
    TXT_ATTR_T a[2] = {{TXT_ATTR_WIDGET, &hw}, {TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{7})}};
    ASSERT_EQ(x_txt_set_attr(h, 2, a), TXTR_OK);
    TxtEvents ev;
    ASSERT_EQ(x_txt_scan(h, 0xFFFF, TxtEvents::nfy, &ev), TXTR_OK);
    ASSERT_TRUE(ev.wait_end());
    EXPECT_EQ(ev.of(TXT_NFY_SCAN_FAIL), std::vector<uint32_t>{}) << "the scan failed";
    const auto end = ev.of(TXT_NFY_SCAN_END);
    ASSERT_EQ(end.size(), 1u);
    ASSERT_GE(end[0], 3u);
    TxtEvents shown;
    for (uint32_t p = 1; p <= end[0]; ++p) {
        on_app(
            [&] { EXPECT_EQ(x_txt_get_page_data(h, static_cast<uint16_t>(p), TxtEvents::nfy, &shown), TXTR_OK) << p; });
    }
    std::vector<uint32_t> want(end[0]);
    for (uint32_t p = 1; p <= end[0]; ++p) want[p - 1] = p;
    EXPECT_EQ(shown.of(TXT_NFY_PAGE_SHOWN), want);
    EXPECT_EQ(x_txt_close(h), TXTR_OK);
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(w), WGLR_OK); });
}

// The reference host's scene (its own source): a UTF-16 text of English
// and Chinese paragraphs in a segment widget over the whole canvas, pages 1
// and 3 and three rows down across the page boundary, against the host's
// pictures (made with Debian 12's DirectFB 1.7.7, DejaVu Sans and
// WenQuanYi). TVMW_GOLDEN_UPDATE=1 writes a missing golden.
TEST_F(TextReader, HostFramesEqualTheGoldens) {
#if defined(TVMW_TEST_TSAN)
    GTEST_SKIP() << "pictures: not a thread test";
#endif
    if (!(directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7))
        GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    ASSERT_EQ(demo_txt_font(FONT_DEJAVU, FONT_WQY), 0);
    ASSERT_EQ(demo_txt_file_write(txt_path("scene.txt").c_str()), 0);
    HANDLE_T w = NULL_HANDLE, h = NULL_HANDLE;
    on_app([&] { ASSERT_EQ(demo_txt_widget_create(canvas_, &w), WGLR_OK); });
    TxtEvents ev;
    ASSERT_EQ(demo_txt_open_scan(txt_path("scene.txt").c_str(), w, TxtEvents::nfy, &ev, &h), TXTR_OK);
    ASSERT_TRUE(ev.wait_end());
    const auto end = ev.of(TXT_NFY_SCAN_END);
    ASSERT_EQ(end.size(), 1u) << "the scan failed";
    ASSERT_GE(end[0], 4u) << "the scroll crosses from page 3 to page 4";
    for (uint32_t k = 0; k < DEMO_TXT_FRAMES; ++k) {
        const std::string name = g_aps_demo_txt_frames[k];
        on_app([&] { ASSERT_EQ(demo_txt_frame(h, w, k), 0) << name; });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        HANDLE_T surf = NULL_HANDLE;
        ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), WGLR_OK);
        // The 32-bit ARM build's FreeType rasterises a few pixels of
        // WenQuanYi's ideographs otherwise (about 50 a frame): the frames
        // are made and shown there, and compared where the host's are made.
        if (sizeof(void *) == 8) {
            EXPECT_EQ(
                x_wgl_test_golden(surf, (std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png").c_str(), name.c_str()), 0);
        }
    }
    EXPECT_EQ(x_txt_close(h), TXTR_OK);
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(w), WGLR_OK); });
}

}  // namespace
