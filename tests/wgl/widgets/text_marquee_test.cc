// test-labels: directfb threads
// test-program: text  the text widget family: content, layout, paint
// The text widget's marquee: the content's steps against a stepper model
// written from the rules (direction 2 in screen coordinates of its own),
// read back from the window the paint draws; the widget's start and stop
// checks, and the timer ticks on manual time in both delivery modes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "x_fe.h"
#include "x_os.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"

namespace {

using namespace tvmw::test;

constexpr const char *kMono = "mq_mono";

std::u16string mq_u(const char *s) {
    std::u16string r;
    while (*s != 0) r.push_back(static_cast<unsigned char>(*s++));
    return r;
}

WGL_FONT_INFO_T mono_info() {
    WGL_FONT_INFO_T i{};
    i.e_font_size = FE_FNT_SIZE_MEDIUM;
    i.e_font_style = FE_STYLE_REGULAR;
    i.e_cmap = FE_CMAP_ENC_UNICODE;
    std::strncpy(i.s_font_name, kMono, sizeof i.s_font_name - 1);
    return i;
}

// A string of the log (the extended draw logs as a segment).
bool is_string(const WGL_TEST_DRAW_T &d) {
    return d.ui2_kind == WGL_TEST_DRAW_STRING || d.ui2_kind == WGL_TEST_DRAW_STRING_SEG;
}

bool mono_ready() {
    static const bool b_ok = x_fe_add_file_font(kMono, FONT_DEJAVU_MONO, 14, 18, 24) == 0;
    return b_ok;
}

// One step as the paint shows it: the answer, and for 0 the window's x and
// count (no window drawn: count 0).
struct Shot {
    int32_t r;
    int32_t x;
    uint32_t n;
    // x only counts where a window is drawn.
    bool operator==(const Shot &o) const { return r == o.r && (r != 0 || (n == o.n && (n == 0 || x == o.x))); }
};
std::ostream &operator<<(std::ostream &os, const Shot &s) {
    return os << "{" << s.r << ", x " << s.x << ", n " << s.n << "}";
}

// The rules, step by step. Direction 1 keeps x of the window's left end;
// direction 2 is followed in its own screen terms (characters enter at the
// left, the text moves right, leaving windows stay against the right
// edge), from the visual order of a plain text, the window's first
// character being its rightmost.
struct Model {
    HANDLE_T f;
    std::u16string t;
    int32_t L, R;
    uint16_t opts, repeat;
    bool rtl;

    uint32_t pos = 0, len = 0, done = 0;
    int32_t width = 0, x = 0;
    bool entering = true, leaving = false;

    uint32_t S() const { return static_cast<uint32_t>(t.size()); }
    char16_t at(uint32_t k) const { return k >= S() ? 0 : rtl ? t[S() - 1 - k] : t[k]; }
    int32_t advance(char16_t a) const {
        int32_t ax = 0, ay = 0;
        const int32_t r = x_fe_get_character_size(f, a, &ax, &ay);
        return r == 0 || r == -12 ? ax : 0;
    }
    int32_t kern(char16_t l, char16_t r) const {
        int32_t kx = 0, ky = 0;
        const int32_t k = x_fe_get_kerning(f, l, r, &kx, &ky);
        return k == 0 || k == -12 ? kx : 0;
    }
    // Screen pairs: in direction 2 the successor stands left.
    int32_t adv(uint32_t k) const {
        const char16_t a = at(k), b = at(k + 1);
        return advance(a) + (b == 0 ? 0 : rtl ? kern(b, a) : kern(a, b));
    }
    int32_t adv_after(char16_t p, char16_t c) const { return advance(c) + (rtl ? kern(c, p) : kern(p, c)); }

    void restart() {
        pos = len = 0;
        width = x = 0;
        entering = true;
        leaving = false;
    }
    // The edge the text enters at, and the one it leaves by.
    int32_t enter_x(int32_t w) const {
        if (!rtl) return R - w >= L ? R - w : L;
        return R - w >= L ? L : R - w;
    }
    int32_t leave_x(int32_t w) const { return rtl ? R - w : L; }

    int32_t step() {
        if ((opts & WGL_TEXT_SCRL_OPT_RUN_OUT) != 0 ? pos >= S() : pos + len >= S()) {
            if ((opts & WGL_TEXT_SCRL_OPT_REPEAT) == 0) return 1;
            if (repeat != 0 && ++done >= repeat) return 1;
            restart();
        }
        const int32_t W = R - L;
        if (pos == 0 && len == 0) {
            uint32_t n = 0;
            int32_t w = 0;
            if ((opts & WGL_TEXT_SCRL_OPT_START_EMPTY) != 0) {
                n = 1;
                w = advance(at(0));
            } else {
                const UTF16_T *next = nullptr;
                const auto *p = reinterpret_cast<const UTF16_T *>(t.c_str());
                if (rtl)
                    EXPECT_EQ(wgl_get_max_char_in_box_for_arab(S(), f, p + S() - 1, S(), 0, W, nullptr, nullptr, 0, 0,
                                                               1, &next, &n, &w),
                              WGLR_OK);
                else
                    EXPECT_EQ(wgl_get_max_char_in_box_ex(f, p, S(), FALSE, W, nullptr, nullptr, 0, 0, 1, &next, &n, &w),
                              WGLR_OK);
                if (n == 0) {
                    n = 1;
                    w = adv(0);
                }
            }
            len = n;
            width = w;
            x = enter_x(w);
            if (n >= S()) entering = false;
            return 0;
        }
        if (entering) {
            const uint32_t i = pos + len;
            if (i >= S()) {
                entering = false;
                return 0;
            }
            if (leaving) {
                const int32_t w0 = width - adv(pos);
                uint32_t taken = 0;
                int32_t sum = 0;
                char16_t prev = at(i - 1);
                for (uint32_t k = i; k < S(); ++k) {
                    const int32_t a = adv_after(prev, at(k));
                    if (w0 == 0) {
                        taken = 1;
                        sum = a;
                        break;
                    }
                    if (sum + a > W - w0) break;
                    sum += a;
                    ++taken;
                    prev = at(k);
                    if (sum == W - w0) break;
                }
                ++pos;
                len = len + taken - 1;
                width = w0 + sum;
                x = leave_x(width);
                return 0;
            }
            const int32_t a = adv_after(at(i - 1), at(i));
            if (a <= W - width) {
                ++len;
                width += a;
            } else {
                leaving = true;
                width = width + a - adv(pos);
                ++pos;
            }
            x = enter_x(width);
            return 0;
        }
        if (leaving) {
            ++pos;
            len = len > 0 ? len - 1 : 0;
            width = pos < S() ? width - adv(pos - 1) : 0;
            x = leave_x(width);
            return 0;
        }
        const int32_t d = adv(pos);
        if (!rtl ? x - d >= L : x + width + d <= R) {
            x += rtl ? d : -d;
            return 0;
        }
        leaving = true;
        if (pos + 1 < S()) {
            ++pos;
            --len;
            width -= d;
            x = leave_x(width);
        }
        return 0;
    }
    Shot shot(int32_t r) const { return Shot{r, x, r == 0 ? len : 0}; }
};

// A text content on a surface of its own, stepped and painted.
struct Marquee {
    BasicSurface s{320, 60};
    void *pv = nullptr;
    GL_RECT_T rc;
    Marquee(GL_RECT_T r, uint8_t dir, const WGL_FONT_INFO_T *font = nullptr) : rc(r) {
        WGL_CONTENT_CREATE_INFO_T ci{r, &s.cvs, 0};
        EXPECT_EQ(wgl_text_cnt_inst_create(&pv, &ci), WGLR_OK);
        EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_TEXT_DIR, x_wgl_test_word(dir)), WGLR_OK);
        if (font != nullptr) {
            EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_FONT, const_cast<WGL_FONT_INFO_T *>(font)), WGLR_OK);
        }
    }
    ~Marquee() { EXPECT_EQ(wgl_text_cnt_inst_destroy(pv), WGLR_OK); }
    Marquee(const Marquee &) = delete;
    Marquee &operator=(const Marquee &) = delete;
    int32_t cmd(uint32_t c, void *p1, void *p2 = nullptr) { return wgl_text_cnt_command_proc(pv, c, p1, p2); }
    void text(const std::u16string &t) {
        ASSERT_EQ(cmd(WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(t.c_str()), x_wgl_test_word(0xFFFF)), WGLR_OK);
    }
    void start(uint16_t opts, uint16_t repeat) {
        WGL_TEXT_SCRL_T rec{50, opts, repeat, 0};
        ASSERT_EQ(cmd(WGL_CNT_TEXT_SCRL_START, &rec), WGLR_OK);
    }
    HANDLE_T font() {
        HANDLE_T h = NULL_HANDLE;
        uint16_t n = 0;
        EXPECT_EQ(cmd(WGL_CNT_TEXT_GET_LINE_COUNT, &n, x_wgl_test_word(1)), WGLR_OK);  // the pending font made
        EXPECT_EQ(cmd(WGL_CNT_TEXT_GET_FONT_HANDLE, &h), WGLR_OK);
        return h;
    }
    // One step and the window the paint then draws.
    Shot step() {
        const int32_t r = cmd(WGL_CNT_TEXT_SCRL_STEP, nullptr, x_wgl_test_word(WGL_PAINT_STATE_ENABLED));
        EXPECT_EQ(x_wgl_test_draws_start(), 0);
        EXPECT_EQ(wgl_text_cnt_paint(pv, s.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
        std::vector<WGL_TEST_DRAW_T> all(WGL_TEST_DRAW_MAX);
        all.resize(x_wgl_test_draws_get(all.data(), WGL_TEST_DRAW_MAX));
        x_wgl_test_draws_stop();
        Shot sh{r, 0, 0};
        for (const auto &d : all)
            if (is_string(d)) {
                EXPECT_EQ(sh.n, 0u) << "one window per paint";
                sh.x = d.t_rect.i4_left;
                sh.n = d.ui4_count;
            }
        return sh;
    }
};

// The 16 option sets, repeat 0, 1, 2, both directions, wide and narrow
// boxes, in DejaVu Sans on "AVAWAV" (kerning pairs that pull characters
// together) and a longer text, and in DejaVu Sans Mono.
TEST(TextMarquee, StepsEqualTheModel) {
    ASSERT_TRUE(mono_ready());
    const WGL_FONT_INFO_T mono = mono_info();
    struct Face {
        const WGL_FONT_INFO_T *font;
        std::u16string text;
    } const faces[] = {{nullptr, mq_u("AVAWAV")},
                       {nullptr, mq_u("Wave after wave, AVA.")},
                       {&mono, mq_u("The quick brown fox")},
                       {&mono, mq_u("AV")}};
    const GL_RECT_T boxes[] = {{10, 5, 210, 45}, {30, 5, 90, 45}, {100, 5, 112, 45}};
    uint32_t checked = 0;
    // Every combination natively; one in twenty where a step costs a
    // hundred times as much (sanitizers, emulation).
    const uint32_t stride = loop_count(20) == 20 ? 1 : 20;
    uint32_t combo = 0;
    for (const Face &fc : faces)
        for (const GL_RECT_T &box : boxes)
            for (uint8_t dir : {1, 2})
                for (uint16_t opts = 0; opts < 16; ++opts)
                    for (uint16_t rep : {0, 1, 2}) {
                        if (rep != 0 && (opts & WGL_TEXT_SCRL_OPT_REPEAT) == 0) continue;  // read only with it
                        if (combo++ % stride != 0) continue;
                        Marquee m(box, dir, fc.font);
                        m.text(fc.text);
                        m.start(opts, rep);
                        Model md{m.font(), fc.text, box.i4_left, box.i4_right, opts, rep, dir == 2};
                        for (int k = 0; k < 80; ++k) {
                            const Shot want = md.shot(md.step());
                            const Shot got = m.step();
                            ASSERT_EQ(got, want) << "step " << k << " opts " << opts << " repeat " << rep << " dir "
                                                 << int(dir) << " box " << box;
                            ++checked;
                            if (got.r == 1) break;
                        }
                    }
    EXPECT_GT(checked, 5000u / stride);
}

// Fixed cases in the default font, checked against the numbers
// themselves.
TEST(TextMarquee, FitsWithoutAndWithRunOut) {
    {
        Marquee m({10, 5, 210, 45}, 1);
        m.text(mq_u("ab"));
        m.start(0, 0);
        const HANDLE_T f = m.font();
        int32_t w = 0, h = 0;
        ASSERT_EQ(x_fe_get_string_size(f, u"ab", 2, &w, &h), 0);
        const Shot s = m.step();
        EXPECT_EQ(s.r, 0);
        EXPECT_EQ(s.x, 210 - w) << "right-aligned";
        EXPECT_EQ(s.n, 2u);
        EXPECT_EQ(m.step().r, 1);
    }
    // From the left edge at 0: a step past it must not wrap.
    Marquee m({0, 5, 200, 45}, 1);
    m.text(mq_u("ab"));
    m.start(WGL_TEXT_SCRL_OPT_RUN_OUT, 0);
    const HANDLE_T f = m.font();
    int32_t aw = 0, ah = 0;
    ASSERT_EQ(x_fe_get_character_size(f, 'a', &aw, &ah), 0);
    Shot s = m.step();
    int32_t x = s.x, steps = 0;
    // Left by the first character's advance while it stays inside.
    while ((s = m.step()).n == 2) {
        EXPECT_EQ(s.x, x - aw);
        x = s.x;
        ++steps;
    }
    EXPECT_GE(x, 0);
    EXPECT_LT(x - aw, 0);
    EXPECT_GT(steps, 10);
    EXPECT_EQ(s.n, 1u) << "then one character per step";
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(m.step().n, 0u) << "the last one went";
    EXPECT_EQ(m.step().r, 1);
}

TEST(TextMarquee, StartEmptyAndRepeat) {
    Marquee m({10, 5, 60, 45}, 1);
    m.text(mq_u("abcdefghij"));
    m.start(WGL_TEXT_SCRL_OPT_START_EMPTY | WGL_TEXT_SCRL_OPT_REPEAT, 2);
    int32_t aw = 0, ah = 0;
    ASSERT_EQ(x_fe_get_character_size(m.font(), 'a', &aw, &ah), 0);
    const Shot first = m.step();
    EXPECT_EQ(first.n, 1u);
    EXPECT_EQ(first.x, 60 - aw) << "at the right edge";
    int fills = 1, k = 0;
    for (; k < 200; ++k) {
        const Shot s = m.step();
        if (s.r == 1) break;
        if (s.n == 1 && s.x == 60 - aw) ++fills;
    }
    EXPECT_LT(k, 200);
    EXPECT_EQ(fills, 2) << "two passes, then finished";
    // Without an end: never finished.
    Marquee e({10, 5, 60, 45}, 1);
    e.text(mq_u("abcdefghij"));
    e.start(WGL_TEXT_SCRL_OPT_REPEAT, 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(e.step().r, 0);
}

// A font change while scrolling starts the pass again and forgets the
// passes done: after it, as many steps as two whole passes take.
TEST(TextMarquee, FontChangeRestarts) {
    auto steps_to_end = [](Marquee &m) {
        int k = 1;
        while (k < 1000 && m.step().r == 0) ++k;
        return k;
    };
    Marquee ref({10, 5, 60, 45}, 1);
    ref.text(mq_u("abcdefghij"));
    ref.start(WGL_TEXT_SCRL_OPT_REPEAT, 2);
    const int two = steps_to_end(ref);
    ASSERT_LT(two, 1000);
    Marquee m({10, 5, 60, 45}, 1);
    m.text(mq_u("abcdefghij"));
    m.start(WGL_TEXT_SCRL_OPT_REPEAT, 2);
    for (int i = 0; i < two / 2 + 3; ++i) ASSERT_EQ(m.step().r, 0);  // into the second pass
    WGL_FONT_INFO_T fi{};
    ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
    ASSERT_EQ(m.cmd(WGL_CMD_COMMON_SET_FONT, &fi), WGLR_OK);
    EXPECT_EQ(steps_to_end(m), two) << "both passes run again";
}

// Right to left on a text shorter than the capacity: the window holds the
// text's own characters, never the buffer's empty tail, and the overflow
// check reads them too.
TEST(TextMarquee, RightToLeftReadsTheText) {
    Marquee m({10, 5, 60, 45}, 2);
    m.text(mq_u("abcdefghij"));
    EXPECT_EQ(m.cmd(WGL_CNT_TEXT_IS_OVERFLOW, nullptr, x_wgl_test_word(1)), WGLR_OK);
    m.start(0, 0);
    const Shot s = m.step();
    EXPECT_EQ(s.r, 0);
    EXPECT_EQ(s.x, 10) << "the fill starts at the left edge";
    EXPECT_GT(s.n, 0u);
    // The pixels: the window is ink, not the buffer's zeros.
    m.s.clear();
    EXPECT_EQ(wgl_text_cnt_paint(m.pv, m.s.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
    const GL_RECT_T ink = m.s.box_of(x_wgl_test_sys_color(0));
    EXPECT_GT(ink.i4_right, ink.i4_left);
}

// A box narrower than one character: the window that does not fit starts
// at the inner left edge, not at "right - width" left of the box, in every
// step until the text has run out.
TEST(TextMarquee, NarrowBox) {
    Marquee m({30, 5, 40, 45}, 1);
    m.text(mq_u("WWWW"));
    m.start(WGL_TEXT_SCRL_OPT_RUN_OUT, 0);
    Shot s = m.step();
    EXPECT_EQ(s.x, 30);
    EXPECT_EQ(s.n, 1u);
    for (int i = 0; i < 20 && s.r == 0; ++i) {
        s = m.step();
        if (s.n != 0) {
            EXPECT_EQ(s.x, 30);
        }
    }
    EXPECT_EQ(s.r, 1);
}

TEST(TextMarquee, StopAndCommands) {
    Marquee m({10, 5, 60, 45}, 1);
    EXPECT_EQ(m.cmd(WGL_CNT_TEXT_SCRL_START, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(m.cmd(WGL_CNT_TEXT_CAN_SCROLL, nullptr, x_wgl_test_word(1)), WGLR_NOT_ALLOWED);
    m.text(mq_u("abcdefghij"));
    m.start(0, 0);
    EXPECT_EQ(m.step().r, 0);
    EXPECT_EQ(m.cmd(WGL_CNT_TEXT_SCRL_STOP, nullptr), WGLR_OK);
    // Stopped: the paint shows the text as a single line again.
    EXPECT_EQ(x_wgl_test_draws_start(), 0);
    EXPECT_EQ(wgl_text_cnt_paint(m.pv, m.s.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
    WGL_TEST_DRAW_T d[8];
    const uint32_t n = x_wgl_test_draws_get(d, 8);
    x_wgl_test_draws_stop();
    ASSERT_GE(n, 1u);
    EXPECT_TRUE(is_string(d[n - 1]));
    EXPECT_EQ(d[n - 1].t_rect.i4_left, 10);
}

// ---- Widget ----------------------------------------------------------------

// A text widget whose procedure notes where each timer message runs.
constexpr HANDLE_TYPE_T kTimedText = static_cast<HANDLE_TYPE_T>(978);
std::atomic<uint32_t> g_ticks_wm{0}, g_ticks_app{0};

int32_t timed_proc(HANDLE_T h, uint32_t msg, void *pv1, void *pv2) {
    if (msg == WGL_MSG_TIMER) (wgl_cur_thread_is_mw_thread() ? g_ticks_wm : g_ticks_app).fetch_add(1);
    return wgl_text_default_proc(h, msg, pv1, pv2);
}

class MarqueeWidget : public BasicWidgetTest {
protected:
    void SetUp() override {
        static const WGL_WIDGET_INTF_T k_intf{wgl_text_inst_create, wgl_text_inst_destroy, timed_proc,
                                              WGL_INTF_FLAG_FOCUSABLE};
        static const int32_t k_registered = wgl_register_comp_intf(kTimedText, &k_intf);  // once per program
        ASSERT_EQ(k_registered, WGLR_OK);
        BasicWidgetTest::SetUp();
        g_ticks_wm = 0;
        g_ticks_app = 0;
        period_ = x_os_get_sys_tick_period();
        ASSERT_GT(period_, 0u);
    }
    HANDLE_T text(GL_RECT_T r, uint32_t style, const std::u16string &t) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(create(kTimedText, WGL_CONTENT_TYPE_TEXT, WGL_BORDER_NULL, r, style, &h), WGLR_OK);
        if (!t.empty()) {
            EXPECT_EQ(do_cmd(h, WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(t.c_str()), x_wgl_test_word(0xFFFF)),
                      WGLR_OK);
        }
        on_app([&] { EXPECT_EQ(x_wgl_show(h, 1), WGLR_OK); });
        return h;
    }
    int32_t do_cmd(HANDLE_T h, uint32_t c, void *p1, void *p2 = nullptr) {
        int32_t r = -99;
        on_app([&] { r = x_wgl_do_cmd(h, c, p1, p2); });
        return r;
    }
    int32_t start(HANDLE_T h, uint32_t ms, uint16_t opts, uint16_t rep = 0, uint8_t app = 0) {
        WGL_TEXT_SCRL_T rec{ms, opts, rep, app};
        return do_cmd(h, WGL_CMD_TEXT_START_SCRL, &rec);
    }
    // The x of each window the widget drew during n periods of ms.
    std::vector<int32_t> run(HANDLE_T h, uint32_t ms, uint32_t n) {
        std::vector<int32_t> xs;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(x_wgl_test_draws_start(), 0);
            x_wgl_test_ticks(ms / period_);
            std::vector<WGL_TEST_DRAW_T> all(WGL_TEST_DRAW_MAX);
            all.resize(x_wgl_test_draws_get(all.data(), WGL_TEST_DRAW_MAX));
            x_wgl_test_draws_stop();
            bool in = false;
            for (const auto &d : all) {
                if (d.ui2_kind == WGL_TEST_DRAW_WIDGET) in = d.h_source == h;
                if (d.ui2_kind == WGL_TEST_DRAW_WIDGET_DONE) in = false;
                if (in && is_string(d)) xs.push_back(d.t_rect.i4_left);
            }
        }
        return xs;
    }
    uint32_t period_ = 0;
};

TEST_F(MarqueeWidget, StartChecks) {
    const HANDLE_T multi = text({0, 0, 100, 40}, WGL_STL_TEXT_MULTILINE, mq_u("abcdefghijklmnop"));
    EXPECT_EQ(start(multi, 100, 0), WGLR_NOT_ALLOWED);
    const HANDLE_T h = text({0, 0, 60, 30}, 0, mq_u(""));
    EXPECT_EQ(start(h, 100, 0), WGLR_NOT_ALLOWED) << "no text";
    EXPECT_EQ(do_cmd(h, WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(u"ab"), x_wgl_test_word(0xFFFF)), WGLR_OK);
    EXPECT_EQ(start(h, 9, 0), WGLR_INV_ARG);
    EXPECT_EQ(start(h, 100, 16), WGLR_INV_ARG);
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_START_SCRL, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(start(h, 100, WGL_TEXT_SCRL_OPT_ONLY_OVERFLOW), WGLR_INV_CMD) << "it fits";
    EXPECT_EQ(run(h, 100, 2).size(), 0u) << "nothing started";
    EXPECT_EQ(g_ticks_wm.load() + g_ticks_app.load(), 0u);
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_STOP_SCRL, nullptr), WGLR_OK) << "not running: 0";
    EXPECT_EQ(do_cmd(h, WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(u"abcdefghijklmnop"), x_wgl_test_word(0xFFFF)),
              WGLR_OK);
    EXPECT_EQ(start(h, 100, WGL_TEXT_SCRL_OPT_ONLY_OVERFLOW | WGL_TEXT_SCRL_OPT_REPEAT), WGLR_OK);
    EXPECT_EQ(start(h, 100, 0), WGLR_NOT_ALLOWED) << "a second start";
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_STOP_SCRL, nullptr), WGLR_OK);
    EXPECT_EQ(start(h, 100, 0), WGLR_OK) << "the kept timer starts again";
    on_app([&] {
        EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
        EXPECT_EQ(x_wgl_destroy_widget(multi), WGLR_OK);
    });
}

// Mode 1: each period the step runs on "wm_thread" and a top-level text
// repaints its own rectangle, the window moving left character by
// character as the content's steps say.
TEST_F(MarqueeWidget, ManagerTicksRepaintTheWidget) {
    const uint32_t ms = 10 * period_;
    const HANDLE_T h = text({20, 10, 80, 40}, 0, mq_u("abcdefghijklmnop"));
    x_wgl_test_ticks(1);
    ASSERT_EQ(start(h, ms, WGL_TEXT_SCRL_OPT_RUN_OUT), WGLR_OK);
    x_wgl_test_paints_start();
    const std::vector<int32_t> xs = run(h, ms, 6);
    WGL_TEST_PAINT_T p[32];
    const uint32_t n = x_wgl_test_paints_get(p, 32);
    x_wgl_test_paints_stop();
    EXPECT_GE(g_ticks_wm.load(), 5u);
    EXPECT_EQ(g_ticks_app.load(), 0u);
    ASSERT_EQ(xs.size(), g_ticks_wm.load()) << "one window per tick";
    GL_RECT_T abs{};
    ASSERT_EQ(x_wgl_get_coords(h, 2, &abs), WGLR_OK);
    ASSERT_GE(n, 5u);
    for (uint32_t i = 0; i < n; ++i) EXPECT_TRUE(rect_eq(p[i].t_region, abs)) << p[i].t_region;
    // The same steps as a content of that box.
    Marquee m({0, 0, 60, 30}, 1);
    m.text(mq_u("abcdefghijklmnop"));
    m.start(WGL_TEXT_SCRL_OPT_RUN_OUT, 0);
    std::vector<int32_t> want;
    for (size_t i = 0; i < xs.size(); ++i) want.push_back(m.step().x + abs.i4_left);
    EXPECT_EQ(xs, want) << "in canvas coordinates";
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
}

// Mode 0: the ticks come through the application's thread.
TEST_F(MarqueeWidget, AppTicks) {
    const uint32_t ms = 5 * period_;
    const HANDLE_T h = text({0, 0, 60, 30}, 0, mq_u("abcdefghijklmnop"));
    ASSERT_EQ(start(h, ms, WGL_TEXT_SCRL_OPT_REPEAT, 0, 1), WGLR_OK);
    const size_t drawn = run(h, ms, 4).size();
    EXPECT_EQ(drawn, g_ticks_app.load());
    EXPECT_GE(g_ticks_app.load(), 3u);
    EXPECT_EQ(g_ticks_wm.load(), 0u);
    const uint32_t ticked = g_ticks_app.load();
    // Stopped: no tick reaches it any more, and the text is painted whole.
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_STOP_SCRL, nullptr), WGLR_OK);
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);  // the stop's own repaint, done
    EXPECT_EQ(run(h, ms, 3).size(), 0u);
    EXPECT_EQ(g_ticks_app.load(), ticked);
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
}

// A marquee that finishes stops its timer and shows the text as before.
TEST_F(MarqueeWidget, FinishStopsTheTimer) {
    const uint32_t ms = 5 * period_;
    const HANDLE_T h = text({0, 0, 100, 30}, 0, mq_u("ab"));
    ASSERT_EQ(start(h, ms, 0), WGLR_OK);
    (void)run(h, ms, 4);
    EXPECT_EQ(g_ticks_wm.load(), 2u) << "the fill, then the end";
    EXPECT_EQ(start(h, ms, 0), WGLR_OK) << "startable again";
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
}

// Destroyed while running: the framework frees the timer first, the
// widget's records go all the same (the fixture's counters), and ticks
// after it reach nothing.
TEST_F(MarqueeWidget, DestroyWhileRunning) {
    const uint32_t ms = 5 * period_;
    for (uint8_t app : {0, 1}) {
        const HANDLE_T h = text({0, 0, 60, 30}, 0, mq_u("abcdefghijklmnop"));
        ASSERT_EQ(start(h, ms, WGL_TEXT_SCRL_OPT_REPEAT, 0, app), WGLR_OK);
        (void)run(h, ms, 2);
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        const uint32_t before = g_ticks_wm.load() + g_ticks_app.load();
        x_wgl_test_ticks(3 * ms / period_);
        EXPECT_EQ(g_ticks_wm.load() + g_ticks_app.load(), before);
    }
}

// The canvas's direction is asked before every tick: a flip starts the
// marquee over the other way (from the left edge for right to left).
std::atomic<uint32_t> g_dir{1};
uint32_t dir_cb(uint32_t, uint32_t) { return g_dir.load(); }

TEST_F(MarqueeWidget, DirectionFlipRestarts) {
    const uint32_t ms = 5 * period_;
    g_dir = 1;
    ASSERT_EQ(x_wgl_set_canvas_info_callback(canvas_, 1, dir_cb), WGLR_OK);
    const HANDLE_T h = text({20, 10, 80, 40}, 0, mq_u("abcdefghijklmnop"));
    GL_RECT_T abs{};
    ASSERT_EQ(x_wgl_get_coords(h, 2, &abs), WGLR_OK);
    ASSERT_EQ(start(h, ms, WGL_TEXT_SCRL_OPT_REPEAT), WGLR_OK);
    auto fill_x = [&](uint8_t dir) {
        Marquee m({0, 0, 60, 30}, dir);
        m.text(mq_u("abcdefghijklmnop"));
        m.start(WGL_TEXT_SCRL_OPT_REPEAT, 0);
        return m.step().x + abs.i4_left;
    };
    std::vector<int32_t> xs = run(h, ms, 3);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs.front(), fill_x(1));
    g_dir = 2;
    xs.clear();
    for (int i = 0; i < 4 && xs.empty(); ++i) xs = run(h, ms, 1);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs.front(), fill_x(2)) << "starts over from the left";
    EXPECT_EQ(xs.front(), abs.i4_left);
    g_dir = 1;
    xs.clear();
    for (int i = 0; i < 4 && xs.empty(); ++i) xs = run(h, ms, 1);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs.front(), fill_x(1));
    ASSERT_EQ(x_wgl_set_canvas_info_callback(canvas_, 1, nullptr), WGLR_OK);
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
}

// The golden: eight frames of a marquee each way, three steps apart, one
// per row, left to right above right to left.
TEST(TextMarquee, Golden) {
    const int32_t fw = 160, fh = 40;
    BasicSurface sheet(static_cast<uint32_t>(fw), static_cast<uint32_t>(fh * 16));
    sheet.clear(0xFF000000u);
    int row = 0;
    for (uint8_t dir : {1, 2}) {
        Marquee m({10, 5, 150, 35}, dir);
        m.text(mq_u("Marquee text, AVAWAV, that runs"));
        m.start(WGL_TEXT_SCRL_OPT_START_EMPTY | WGL_TEXT_SCRL_OPT_REPEAT, 0);
        for (int f = 0; f < 8; ++f, ++row) {
            for (int k = 0; k < 3; ++k) (void)m.step();
            m.s.clear(0xFF000000u);
            ASSERT_EQ(wgl_text_cnt_paint(m.pv, m.s.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
            ASSERT_EQ(x_gl_surface_blt(sheet.surf, m.s.surf, 0, row * fh, 0, 0, static_cast<uint32_t>(fw),
                                       static_cast<uint32_t>(fh), 255, GL_SYNC),
                      GLR_OK);
        }
    }
    const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/wgl-marquee.png";
    EXPECT_EQ(x_wgl_test_golden(sheet.surf, gold.c_str(), "wgl-marquee"), 0);
}

}  // namespace
