// test-labels: directfb threads
// test-program: basic  the basic widget family: frame, icon, button, edit box
// The edit box: seeded key runs against a model of the editing engine, the
// maximum length, and its content's window, masking, fill cells, cursor
// colours and text commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "x_fe.h"
#include "x_gl_str.h"
#include "x_iom.h"

namespace {

using namespace tvmw::test;

// SetUp registers a painter under this type number before a widget of the type is made; the edit
// boxes of the widget tests are children of that widget, so keys they do not use have a parent to
// go to.
constexpr HANDLE_TYPE_T kEbParent = static_cast<HANDLE_TYPE_T>(978);
// The model compares against the first two as the delete and the insert toggle key. kOther matches
// no branch of EbModel::key, so in edit mode it falls through to answer 1, the key handed to the
// parent.
constexpr uint32_t kDel = 0x3F003, kIns = 0x3F002, kOther = 0x12345;

// The editing engine as the widget's description gives it, with an
// insertion at the maximum length refused in every mode.
struct EbModel {
    std::u16string text;
    // The cursor is an index from 0 to the length of the text, where the length means behind the
    // last character. insert 0 overwrites and steps on; insert 1 puts the character in before the
    // cursor and stays there unless the cursor was at the end.
    uint32_t cursor = 0, max = 16, insert = 0;
    bool mode = false, wrap = false, dot = false, keep = false;
    // 0 none, 1 to the parent, 2 changed, 3 full.
    int key(uint32_t k, bool down) {
        // Outside edit mode BTN_EXIT and the digits go to the parent too, on press and on release
        // alike. A test that wants to type must therefore release BTN_SELECT first.
        if (!mode && k != BTN_SELECT) return 1;
        const uint32_t c0 = cursor;
        (void)c0;
        if (k == BTN_SELECT || k == BTN_EXIT) {
            // The press of either key does nothing; the mode changes on the release.
            if (!down) {
                const bool m = k == BTN_SELECT;
                // The cursor goes back to 0 on a real change of mode, in or out. Releasing
                // BTN_SELECT while already editing leaves it where it is, and so does the keep
                // flag.
                if (m != mode && !keep) cursor = 0;
                mode = m;
            }
            return 0;
        }
        if (k == BTN_CURSOR_LEFT) {
            if (down && cursor > 0) --cursor;
            return 0;
        }
        if (k == BTN_CURSOR_RIGHT) {
            // The cursor may step behind the last character as long as the text is shorter than
            // the maximum. With "1234" and a maximum of 4, a step from 3 gives 4, which hold()
            // turns into 3, or into 0 when wrapping.
            if (down && cursor < text.size()) {
                ++cursor;
                hold();
            }
            return 0;
        }
        if (k == kDel) {
            if (!down || text.empty()) return 0;
            // Deletes backwards, except at 0, where the first character goes: "123" with the
            // cursor at 2 becomes "13" with the cursor at 1, and with the cursor at 0 it becomes
            // "23" with the cursor still at 0.
            text.erase(cursor > 0 ? cursor - 1 : 0, 1);
            if (cursor > 0) --cursor;
            return 2;
        }
        if (k == kIns) {
            if (down) insert = insert == 1 ? 0 : 1;
            return 0;
        }
        const bool digit = k >= BTN_DIGIT_0 && k <= BTN_DIGIT_0 + 9;
        // This stands before the test for a release on purpose: an unknown key goes to the parent
        // on press and release, while the release of an accepted digit or dot is answered with 0
        // on the next line.
        if (!digit && !(k == BTN_DIGIT_DOT && dot)) return 1;
        if (!down) return 0;
        // Overwriting needs a character under the cursor. At the end there is none, so the key
        // inserts there even in overwrite mode.
        const bool ins = insert == 1 || cursor >= text.size();
        // Only growth is refused. In a full text with the cursor on a character, overwrite mode
        // still replaces it and answers 2.
        if (ins && text.size() >= max) return 3;
        const char16_t ch = digit ? static_cast<char16_t>(u'0' + (k - BTN_DIGIT_0)) : u'.';
        // Taken before the text changes: appending to "12" at cursor 2 makes the length 3, and the
        // same comparison made afterwards would say the cursor was not at the end.
        const bool at_end = cursor >= text.size();
        if (ins) {
            text.insert(text.begin() + cursor, ch);
        } else {
            text[cursor] = ch;
        }
        // In insert mode inside the text the cursor stays in front of the new character, so typing
        // 5 and then 9 at the start of "12" gives "9512". Appending moves it on in both modes.
        if (insert == 0 || at_end) {
            ++cursor;
            hold();
        }
        return 2;
    }
    // Brings a cursor that has reached the maximum back into the field: 4 of 4 becomes 3, or 0
    // when wrapping. The test for a maximum of 0 keeps the unsigned max - 1 from running round to
    // a huge index.
    void hold() {
        if (cursor < max) return;
        cursor = wrap || max == 0 ? 0 : max - 1;
    }
};

// Gives each test a 400 x 300 parent for its edit boxes and an empty list of notifications. The
// helpers send their calls through on_app and read the results from variables captured by
// reference, so they rely on the call having run when on_app returns.
class BasicEditBox : public BasicWidgetTest {
protected:
    void SetUp() override {
        // The type has to be registered before make() below creates the parent from it.
        ASSERT_EQ(x_wgl_test_register_painter(kEbParent, 0xFF202020u, 0xFF404040u), WGLR_OK);
        BasicWidgetTest::SetUp();
        parent_ = make(canvas_, kEbParent, WGL_BORDER_NULL, {0, 0, 400, 300}, 0);
        x_wgl_test_notifies_clear();
    }
    // Hands the key straight to the edit box's default procedure, so neither focus nor key routing
    // plays a part. The start value -99 shows up in a failure if the procedure was not run.
    int32_t key(HANDLE_T eb, uint32_t msg, uint32_t code) {
        int32_t r = -99;
        on_app([&] { r = wgl_eb_default_proc(eb, msg, x_wgl_test_word(code), nullptr); });
        return r;
    }
    // Reads the length first and then asks for one unit more, because the text comes with its
    // terminator; a size equal to the length is refused, as NoInsertionAtTheMaximum checks. The
    // 300 units are ample for boxes of at most 64 characters.
    std::u16string text(HANDLE_T eb) {
        uint16_t len = 0;
        std::vector<UTF16_T> buf(300, 0);
        on_app([&] {
            EXPECT_EQ(x_wgl_do_cmd(eb, WGL_CMD_EB_GET_LEN, &len, nullptr), WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(eb, WGL_CMD_EB_GET_TEXT, buf.data(), x_wgl_test_word(len + 1u)), WGLR_OK);
        });
        return std::u16string(buf.begin(), buf.begin() + len);
    }
    uint16_t cursor(HANDLE_T eb) {
        uint16_t c = 0xEEEE;
        on_app([&] { EXPECT_EQ(x_wgl_do_cmd(eb, WGL_CMD_EB_GET_CURSOR, &c, nullptr), WGLR_OK); });
        return c;
    }
    HANDLE_T parent_ = NULL_HANDLE;
};

// Seeded runs of keys against the model: text, cursor, answers and
// notifications after every key.
TEST_F(BasicEditBox, SeededKeyRunsAgainstTheModel) {
    const uint32_t keys[] = {
        BTN_CURSOR_LEFT, BTN_CURSOR_RIGHT, kDel,          kIns,   BTN_SELECT,      BTN_EXIT,       BTN_DIGIT_0,
        BTN_DIGIT_0 + 5, BTN_DIGIT_0 + 9,  BTN_DIGIT_DOT, kOther, BTN_DIGIT_0 + 1, BTN_DIGIT_0 + 2};
    // One generator with a fixed seed feeds all the runs, so a failing run number comes back with
    // the same keys. More loops only append runs; adding or reordering a draw changes everything
    // after it.
    std::mt19937 rng(20261215u);
    const int runs = loop_count(60);
    for (int run = 0; run < runs; ++run) {
        const bool big = rng() % 4 == 0, wrap = rng() % 2 == 0;
        // Draws the bits within 0x0E, the same mask the command below passes as its first word.
        // The model reads the dot and the keep-position flag out of them.
        const uint16_t flags = static_cast<uint16_t>(rng() & 0x0Eu);
        const uint32_t cap = big ? 64 : 16;
        // The range includes both ends, so a maximum of 0 and one equal to the capacity can both
        // come up.
        const uint32_t max = rng() % (cap + 1);
        SCOPED_TRACE(::testing::Message()
                     << "run " << run << " cap " << cap << " wrap " << wrap << " flags " << flags << " max " << max);
        const uint32_t style = (big ? WGL_STL_EB_MAX_64 : 0) | (wrap ? WGL_STL_EB_CURSOR_WRAP : 0);
        const HANDLE_T eb = make(parent_, WGL_WIDGET_TYPE_EDIT_BOX, WGL_BORDER_NULL, {10, 10, 210, 40}, style);
        on_app([&] {
            EXPECT_EQ(x_wgl_do_cmd(eb, WGL_CMD_EB_SET_EDIT_FLAGS, x_wgl_test_word(0x0E), x_wgl_test_word(flags)),
                      WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(eb, WGL_CMD_EB_SET_MAX_LEN, x_wgl_test_word(max), nullptr), WGLR_OK);
        });
        EbModel m;
        m.max = max;
        m.wrap = wrap;
        m.dot = (flags & WGL_EB_FLAG_DOT) != 0;
        m.keep = (flags & WGL_EB_FLAG_KEEP_POS) != 0;
        x_wgl_test_notifies_clear();
        for (int i = 0; i < 40; ++i) {
            const uint32_t k = keys[rng() % (sizeof keys / sizeof keys[0])];
            // Presses and releases are drawn independently, about two presses to one release.
            // Releases without a press and repeated presses are thus part of the runs, and both
            // sides must agree on them.
            const bool down = rng() % 3 != 0;
            const int outcome = m.key(k, down);
            const int32_t r = key(eb, down ? WGL_MSG_KEY_DOWN : WGL_MSG_KEY_UP, k);
            // Outcome 0 covers the keys that only move the cursor or switch a mode, and keys
            // without effect: they are not consumed and send nothing. The other three outcomes
            // answer WGLR_OK with exactly one notification.
            if (outcome == 0) {
                ASSERT_EQ(r, WGLR_NOT_CONSUMED) << "key " << std::hex << k << " down " << down;
            } else {
                ASSERT_EQ(r, WGLR_OK) << "key " << std::hex << k << " down " << down;
            }
            // Room for more than the one notification expected, so that a duplicate is counted and
            // fails the test instead of going unseen.
            WGL_TEST_NOTIFY_T n[4];
            const uint32_t got = x_wgl_test_notifies_get(n, 4);
            x_wgl_test_notifies_clear();
            if (outcome == 0) {
                ASSERT_EQ(got, 0u);
            } else {
                ASSERT_EQ(got, 1u) << "key " << std::hex << k;
                const uint32_t want = outcome == 1   ? (down ? WGL_NFY_KEY : WGL_NFY_KEY_RELEASE)
                                      : outcome == 2 ? WGL_NFY_EB_CHANGED
                                                     : WGL_NFY_EB_FULL;
                ASSERT_EQ(n[0].t_nfy.ui4_nc_code, want);
            }
            // Compared after every key and with ASSERT: once the model and the box differ, each
            // later comparison would fail as a mere consequence and hide the key that caused it.
            ASSERT_EQ(text(eb), m.text) << "after key " << std::hex << k;
            ASSERT_EQ(cursor(eb), m.cursor) << "after key " << std::hex << k;
            ASSERT_LE(m.text.size(), max) << "the text grew past its maximum";
        }
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(eb), WGLR_OK); });
    }
}

// An edit is done and notified whatever becomes of its repaint: a box
// lying outside its parent's area (nothing of it to repaint) and a manager
// whose queue is full (the queued repaint refused, the key still answered at
// once) answer a digit as any edit.
TEST_F(BasicEditBox, RefusedRepaintKeepsTheEdit) {
    for (bool b_full : {false, true}) {
        SCOPED_TRACE(b_full ? "queue full" : "outside the parent");
        // The parent is 400 wide, so a box from 500 to 700 has no pixel in common with it.
        const GL_RECT_T r = b_full ? GL_RECT_T{10, 10, 210, 40} : GL_RECT_T{500, 10, 700, 40};
        const HANDLE_T eb = make(parent_, WGL_WIDGET_TYPE_EDIT_BOX, WGL_BORDER_NULL, r, WGL_STL_BK_COLOR);
        on_app([&] {
            EXPECT_EQ(x_wgl_show(parent_, 0), WGLR_OK);
            EXPECT_EQ(x_wgl_show(eb, 0), WGLR_OK);
        });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        // Releasing BTN_SELECT enters edit mode; without it the digit below would go to the parent
        // and change nothing.
        EXPECT_EQ(key(eb, WGL_MSG_KEY_UP, BTN_SELECT), WGLR_NOT_CONSUMED) << "edit mode";
        x_wgl_test_notifies_clear();
        int32_t ret = -99, repaint = -99;
        if (b_full) {
            // A paused manager does not work off its queue, which lets the loop below fill it.
            ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
        }
        on_app([&] {
            int32_t q = WGLR_OK;
            // Ends at the first refusal. The bound keeps the test from running on if the queue
            // accepts everything, and without b_full the body is not entered at all.
            for (int i = 0; b_full && i < 100000 && q == WGLR_OK; ++i) {
                // Every request is another pixel: i = 1234 gives {234, 501, 235, 502}, and the
                // pattern repeats only after 1000 x 100 = 100000 steps, the bound of the loop.
                const GL_RECT_T one{i % 1000, 500 + (i / 1000) % 100, i % 1000 + 1, 501 + (i / 1000) % 100};
                q = x_wgl_repaint(canvas_, &one, FALSE);
            }
            // Asked in the same call just before the digit, so that it shows what a repaint of the
            // box gets at that moment. Its answer is checked below to prove that the edit really
            // met a refusal.
            repaint = x_wgl_repaint(eb, nullptr, FALSE);
            ret = wgl_eb_default_proc(eb, WGL_MSG_KEY_DOWN, x_wgl_test_word(BTN_DIGIT_0 + 4), nullptr);
        });
        if (b_full) {
            // Resumed ahead of the checks, so a failed one does not leave the manager paused for
            // the tests that follow.
            ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
        }
        EXPECT_EQ(repaint, b_full ? WGLR_OS_FAILED : WGLR_INV_ARG) << "the repaint is refused";
        EXPECT_EQ(ret, WGLR_OK);
        EXPECT_EQ(text(eb), u"4");
        EXPECT_EQ(cursor(eb), 1u);
        uint8_t changed = 0;
        on_app([&] { EXPECT_EQ(x_wgl_do_cmd(eb, WGL_CMD_EB_GET_CHANGED, &changed, nullptr), WGLR_OK); });
        EXPECT_EQ(changed, 1u);
        WGL_TEST_NOTIFY_T n[2];
        const uint32_t got = x_wgl_test_notifies_get(n, 2);
        EXPECT_EQ(got, 1u);
        // n[0] is looked at only if a notification was fetched; otherwise the entry is
        // uninitialised and 0 takes its place.
        EXPECT_EQ(got == 1 ? n[0].t_nfy.ui4_nc_code : 0u, WGL_NFY_EB_CHANGED);
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(eb), WGLR_OK); });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
}

// A text at its maximum grows by no key: maximum 0, or a maximum set to the
// length with the cursor at the end, in overwrite mode.
TEST_F(BasicEditBox, NoInsertionAtTheMaximum) {
    const HANDLE_T zero = make(parent_, WGL_WIDGET_TYPE_EDIT_BOX, WGL_BORDER_NULL, {10, 10, 210, 40}, 0);
    const HANDLE_T two = make(parent_, WGL_WIDGET_TYPE_EDIT_BOX, WGL_BORDER_NULL, {10, 50, 210, 80}, 0);
    const UTF16_T t[] = {'1', '2', 0};
    on_app([&] {
        EXPECT_EQ(x_wgl_do_cmd(zero, WGL_CMD_EB_SET_MAX_LEN, x_wgl_test_word(0), nullptr), WGLR_OK);
        // Without this flag, entering edit mode would put the cursor back to 0, and the digit
        // would overwrite the "1" instead of being refused at the end.
        EXPECT_EQ(x_wgl_do_cmd(two, WGL_CMD_EB_SET_EDIT_FLAGS, x_wgl_test_word(WGL_EB_FLAG_KEEP_POS),
                               x_wgl_test_word(WGL_EB_FLAG_KEEP_POS)),
                  WGLR_OK);
        EXPECT_EQ(x_wgl_do_cmd(two, WGL_CMD_EB_SET_TEXT, const_cast<UTF16_T *>(t), x_wgl_test_word(2)), WGLR_OK);
        // The cursor goes behind the text while the maximum still leaves room. The maximum of 2
        // set next equals the length and leaves the cursor at 2, a place the keys would not keep,
        // as they hold it at maximum - 1.
        EXPECT_EQ(x_wgl_do_cmd(two, WGL_CMD_EB_SET_CURSOR, x_wgl_test_word(2), nullptr), WGLR_OK);
        EXPECT_EQ(x_wgl_do_cmd(two, WGL_CMD_EB_SET_MAX_LEN, x_wgl_test_word(2), nullptr), WGLR_OK);
        // One more than the 16 characters of a box made without WGL_STL_EB_MAX_64; the refusal
        // must leave the maximum of 2 in force for the key below.
        EXPECT_EQ(x_wgl_do_cmd(two, WGL_CMD_EB_SET_MAX_LEN, x_wgl_test_word(17), nullptr), WGLR_INV_ARG);
    });
    EXPECT_EQ(cursor(two), 2u);
    for (HANDLE_T eb : {zero, two}) {
        EXPECT_EQ(key(eb, WGL_MSG_KEY_UP, BTN_SELECT), WGLR_NOT_CONSUMED) << "enters edit mode";
        EXPECT_EQ(cursor(eb), eb == zero ? 0u : 2u) << "at the end of the text";
        x_wgl_test_notifies_clear();
        EXPECT_EQ(key(eb, WGL_MSG_KEY_DOWN, BTN_DIGIT_0 + 7), WGLR_OK);
        WGL_TEST_NOTIFY_T n[2];
        ASSERT_EQ(x_wgl_test_notifies_get(n, 2), 1u);
        EXPECT_EQ(n[0].t_nfy.ui4_nc_code, WGL_NFY_EB_FULL);
    }
    EXPECT_EQ(text(zero), u"");
    EXPECT_EQ(text(two), u"12");
    // Shortening below the length truncates and puts the cursor at 0.
    on_app([&] { EXPECT_EQ(x_wgl_do_cmd(two, WGL_CMD_EB_SET_MAX_LEN, x_wgl_test_word(1), nullptr), WGLR_OK); });
    EXPECT_EQ(text(two), u"1");
    EXPECT_EQ(cursor(two), 0u);
    uint16_t len = 0;
    UTF16_T buf[4];
    on_app([&] {
        EXPECT_EQ(x_wgl_do_cmd(two, WGL_CMD_EB_GET_LEN, &len, nullptr), WGLR_OK);
        // One character and its terminator need two units, so a size of 1 is refused although the
        // length is 1.
        EXPECT_EQ(x_wgl_do_cmd(two, WGL_CMD_EB_GET_TEXT, buf, x_wgl_test_word(1)), WGLR_BUF_TOO_SMALL);
        // The box is still in edit mode here. Disabled, it leaves all the keys below unconsumed,
        // even kOther, which an enabled box passes to its parent with WGLR_OK.
        EXPECT_EQ(x_wgl_enable(two, 0), WGLR_OK);
    });
    for (uint32_t k : {BTN_DIGIT_0, BTN_SELECT, BTN_CURSOR_LEFT, kOther})
        EXPECT_EQ(key(two, WGL_MSG_KEY_DOWN, k), WGLR_NOT_CONSUMED) << "disabled";
}

// A content on a surface, with the test font.
class EbOn {
public:
    // The content covers the whole surface. It is given a pointer to the canvas inside s, and s is
    // a member, so it is ready before this body runs.
    EbOn(uint32_t style, uint32_t w = 200, uint32_t h = 40) : s(w, h) {
        WGL_CONTENT_CREATE_INFO_T ci{{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, &s.cvs, style};
        EXPECT_EQ(wgl_eb_cnt_inst_create(&pv, &ci), WGLR_OK);
    }
    // The body of a destructor runs before the members are destroyed, so the content is gone
    // before the surface it was created on.
    ~EbOn() { EXPECT_EQ(wgl_eb_cnt_inst_destroy(pv), WGLR_OK); }
    // For commands whose arguments are numbers; cmdp below is for those that take pointers to
    // texts, rectangles, fonts or colours.
    int32_t cmd(uint32_t c, uint32_t a, uint32_t b = 0) {
        return wgl_eb_cnt_command_proc(pv, c, x_wgl_test_word(a), x_wgl_test_word(b));
    }
    int32_t cmdp(uint32_t c, void *a, void *b = nullptr) { return wgl_eb_cnt_command_proc(pv, c, a, b); }
    // Clears first, so that pixel checks see this one paint and nothing left over from an earlier
    // one.
    int32_t paint(uint16_t state) {
        s.clear();
        return wgl_eb_cnt_paint(pv, s.gc, 0, nullptr, state);
    }
    std::u16string text() {
        UTF16_T b[300] = {};
        EXPECT_EQ(cmdp(WGL_CNT_EB_GET_TEXT, b, x_wgl_test_word(300)), WGLR_OK);
        std::u16string out;
        for (size_t i = 0; i < 300 && b[i] != 0; ++i) out.push_back(static_cast<char16_t>(b[i]));
        return out;
    }
    BasicSurface s;
    void *pv = nullptr;
};

// Drives the content's text commands at and beyond the ends of the text. The steps build on one
// another: "abcd" is cut to "abc", becomes "axc" and then "axcy", and twelve insertions fill the
// 16 places.
TEST(BasicEbContent, InsertDeleteAndCharacters) {
    EbOn c(0);
    const UTF16_T t[] = {'a', 'b', 'c', 'd', 0};
    ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(t), x_wgl_test_word(4)), WGLR_OK);
    // Five characters from position 3 reach beyond the end; the count is cut to what is there, and
    // only the "d" goes.
    EXPECT_EQ(c.cmd(WGL_CNT_EB_DELETE, 3, 5), WGLR_OK);
    EXPECT_EQ(c.text(), u"abc");
    EXPECT_EQ(c.cmd(WGL_CNT_EB_SET_CHAR, 3, 'x'), WGLR_INV_ARG) << "at the length: nothing to replace";
    EXPECT_EQ(c.cmd(WGL_CNT_EB_SET_CHAR, 9, 'x'), WGLR_INV_ARG);
    EXPECT_EQ(c.text(), u"abc");
    EXPECT_EQ(c.cmd(WGL_CNT_EB_SET_CHAR, 1, 'x'), WGLR_OK);
    // Insertion accepts the length itself as a position, which appends, and refuses anything
    // beyond. Replacing, above, already stops at the length.
    EXPECT_EQ(c.cmd(WGL_CNT_EB_INSERT, 4, 'y'), WGLR_INV_ARG) << "past the length";
    EXPECT_EQ(c.cmd(WGL_CNT_EB_INSERT, 3, 'y'), WGLR_OK);
    EXPECT_EQ(c.text(), u"axcy");
    // Deleting nothing, or deleting at the end of the text, is no error and leaves the text as it
    // is.
    EXPECT_EQ(c.cmd(WGL_CNT_EB_DELETE, 3, 0), WGLR_OK);
    EXPECT_EQ(c.cmd(WGL_CNT_EB_DELETE, 4, 1), WGLR_OK);
    EXPECT_EQ(c.text(), u"axcy");
    // 4 + 12 = 16 characters, the capacity without WGL_STL_EB_MAX_64, so the next insertion has no
    // room.
    for (int i = 0; i < 12; ++i) ASSERT_EQ(c.cmd(WGL_CNT_EB_INSERT, 0, '0' + i % 10), WGLR_OK);
    EXPECT_EQ(c.cmd(WGL_CNT_EB_INSERT, 0, 'z'), WGLR_BUF_TOO_SMALL) << "full";
    EXPECT_EQ(c.text().size(), 16u);
    // This content was made without WGL_STL_EB_BOXES, the style the box tests set before they send
    // this command.
    EXPECT_EQ(c.cmd(WGL_CNT_EB_SET_BOX_IMG, 0), WGLR_INV_CMD);
    EXPECT_EQ(c.cmd(WGL_CMD_COMMON_SET_TEXT_DIR, 2), WGLR_INV_CMD);
    EXPECT_EQ(c.cmd(WGL_CMD_COMMON_GET_BK_COVER, 1), WGLR_INV_CMD);
}

// Cursor colours: the inverted text colours until set; read back as kind 1.
TEST(BasicEbContent, CursorColours) {
    EbOn c(WGL_STL_BK_NONE);
    WGL_COLOR_INFO_T got{};
    ASSERT_EQ(c.cmdp(WGL_CMD_COMMON_GET_COLOR, x_wgl_test_word(WGL_CLR_EB_CURSOR), &got), WGLR_OK);
    EXPECT_EQ(got.ui4_kind, WGL_COLOR_SET_STANDARD);
    for (uint32_t i = 0; i < 3; ++i) {
        // The colour parts are inverted and the alpha is kept: 0xFF204060 becomes 0xFFDFBF9F.
        // Inverting the alpha too would make an opaque text colour give an invisible cursor.
        const uint32_t t = x_wgl_test_sys_color(i);
        const GL_COLOR_T want = x_wgl_test_color((t & 0xFF000000u) | (~t & 0x00FFFFFFu));
        EXPECT_EQ(std::memcmp(&got.at_color[i], &want, sizeof want), 0) << i;
    }
    // Drawn exactly on ARGB8888: the character under the cursor.
    const UTF16_T t[] = {'8', '8', '8', 0};
    ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(t), x_wgl_test_word(3)), WGLR_OK);
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR, 1, 1), WGLR_OK);
    ASSERT_EQ(c.paint(0x0D), WGLR_OK);
    const uint32_t cur = (x_wgl_test_sys_color(2) & 0xFF000000u) | (~x_wgl_test_sys_color(2) & 0x00FFFFFFu);
    // Placing the cursor does not switch it on. A right edge of 0 from box_of is read here as the
    // colour being nowhere on the surface.
    EXPECT_EQ(c.s.box_of(cur).i4_right, 0) << "the cursor is off until switched on";
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR_ON, 1), WGLR_OK);
    ASSERT_EQ(c.paint(0x0D), WGLR_OK);
    // The first and the third "8" keep the text colour and the second takes the cursor's, so the
    // cursor's box must lie strictly inside the text's on both sides.
    const GL_RECT_T cb = c.s.box_of(cur), tb = c.s.box_of(x_wgl_test_sys_color(2));
    EXPECT_NE(cb.i4_right, 0) << "the cursor character in the cursor colour";
    EXPECT_GT(cb.i4_left, tb.i4_left) << "the second character, not the first";
    EXPECT_LT(cb.i4_right, tb.i4_right);
    WGL_COLOR_INFO_T set{};
    set.ui4_kind = WGL_COLOR_SET_STANDARD;
    // A paint in state 0x0D takes the third colour of a set, as the checks with system colour 2
    // above do, so the other two can stay zero.
    set.at_color[2] = x_wgl_test_color(0xFF00FF00u);
    ASSERT_EQ(c.cmdp(WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_EB_CURSOR), &set), WGLR_OK);
    ASSERT_EQ(c.paint(0x0D), WGLR_OK);
    EXPECT_NE(c.s.box_of(0xFF00FF00u).i4_right, 0);
    EXPECT_EQ(c.cmdp(WGL_CMD_COMMON_GET_COLOR, x_wgl_test_word(3), &got), WGLR_INV_TARGET);
}

// A masked 4-character field with fill "-" and text "12": two masks, two
// fills; a mask without advance cannot be fitted and answers -27.
TEST(BasicEbContent, MaskedFieldWithFillCells) {
    EbOn c(WGL_STL_EB_MASKED | WGL_STL_BK_NONE);
    const UTF16_T t[] = {'1', '2', 0};
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_MAX_LEN, 4), WGLR_OK);
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_FILL_CHAR, '-'), WGLR_OK);
    ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(t), x_wgl_test_word(2)), WGLR_OK);
    ASSERT_EQ(c.paint(0x01), WGLR_OK);
    WGL_FONT_INFO_T fi{};
    // The font is asked from the content itself, so the reference below is drawn with the very
    // font the content uses.
    ASSERT_EQ(c.cmdp(WGL_CMD_COMMON_GET_FONT, &fi), WGLR_OK);
    HANDLE_T hf = NULL_HANDLE;
    ASSERT_EQ(wgl_font_create(&fi, &hf), WGLR_OK);
    int32_t mw = 0, fw = 0, h = 0;
    const UTF16_T star[] = {'*', 0};
    ASSERT_EQ(x_fe_get_string_size(hf, star, 1, &mw, &h), 0);
    ASSERT_EQ(x_fe_get_character_size(hf, '-', &fw, &h), 0);
    // The reference: "**--" drawn cell by cell on a surface of its own.
    BasicSurface ref(200, 40);
    ref.clear();
    const GL_COLOR_T ink = x_wgl_test_color(x_wgl_test_sys_color(0)), none{};
    const UTF16_T cells[4] = {'*', '*', '-', '-'};
    // Masks and fills have widths of their own: with a mask 9 wide and a fill 6 wide the cells
    // start at 0, 9, 18 and 24.
    const int32_t xs[4] = {0, mw, 2 * mw, 2 * mw + fw};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(
            x_gl_draw_ustring_ex(ref.gc, xs[i], 0, 0, &cells[i], 1, nullptr, 0, hf, &ink, &none, &none, 0, 0, 0, 0, 0),
            GLR_OK);
    ASSERT_EQ(wgl_font_free(hf), WGLR_OK);
    int diff = 0;
    // The whole surface is compared, so a stray pixel outside the four cells fails as well as a
    // wrong glyph.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 200; ++x) diff += c.s.px(x, y) != ref.px(x, y) ? 1 : 0;
    EXPECT_EQ(diff, 0) << "**-- expected";
    // A zero-advance mask.
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_MASK_CHAR, 0x200B), WGLR_OK);
    // Setting the character was accepted; the failure comes with the paint.
    EXPECT_EQ(c.paint(0x01), WGLR_FONT_FAILED);
}

// Typing past the right edge of a left-aligned field keeps the cursor the
// last visible character: the window scrolls.
TEST(BasicEbContent, WindowFollowsTheCursor) {
    EbOn c(WGL_STL_BK_NONE, 60, 40);
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR, 0, 1), WGLR_OK);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(c.cmd(WGL_CNT_EB_INSERT, static_cast<uint32_t>(i), '0' + i % 10), WGLR_OK);
        // After the last insertion the cursor is set to 15, on the last character, and not to 16
        // behind it: the text is then at its maximum, where the widget holds the cursor at maximum
        // - 1.
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR, static_cast<uint32_t>(i + 1 < 16 ? i + 1 : 15), 1), WGLR_OK);
        ASSERT_EQ(c.paint(0x0D), WGLR_OK);
    }
    // The last characters are shown: the text's pixels reach the right part.
    const GL_RECT_T tb = c.s.box_of(x_wgl_test_sys_color(2));
    EXPECT_NE(tb.i4_right, 0);
    EXPECT_LE(tb.i4_right, 60);
    EXPECT_LT(tb.i4_left, 10);
}

}  // namespace

namespace {

// The window table: alignment x cursor inside or at the end x masked. The
// text and the cursor lie where the layout puts them: x = 0, (W' - B) >> 1
// or W' - B, with W' the width less the cursor character at the end.
TEST(BasicEbContent, WindowTable) {
    const UTF16_T t[] = {'1', '2', '3', 0};
    const uint32_t ink = x_wgl_test_sys_color(2);
    const uint32_t cur = (ink & 0xFF000000u) | (~ink & 0x00FFFFFFu);
    // The number encodes the case: k = 10 gives alignment 10 % 3 = 1, which is 0x21, the cursor at
    // the end since 10 / 3 = 3 is odd, and masked since 10 / 6 = 1.
    for (uint32_t k = 0; k < 12; ++k) {
        static const uint8_t kAl[3] = {0x11, 0x21, 0x41};
        const uint8_t al = kAl[k % 3];
        const bool at_end = (k / 3) % 2 != 0, masked = k / 6 != 0;
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "align " << int{al} << std::dec << " end " << at_end << " masked " << masked);
        EbOn c((masked ? WGL_STL_EB_MASKED : 0) | WGL_STL_BK_NONE);
        ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(t), x_wgl_test_word(3)), WGLR_OK);
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_ALIGN, al), WGLR_OK);
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR_ON, 1), WGLR_OK);
        // Position 3 is the length, so a cursor character of its own is drawn behind the text.
        // Position 1 is the "2", which is itself drawn in the cursor colour.
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR, at_end ? 3 : 1, 1), WGLR_OK);
        ASSERT_EQ(c.paint(0x0D), WGLR_OK);
        WGL_FONT_INFO_T fi{};
        ASSERT_EQ(c.cmdp(WGL_CMD_COMMON_GET_FONT, &fi), WGLR_OK);
        HANDLE_T hf = NULL_HANDLE;
        ASSERT_EQ(wgl_font_create(&fi, &hf), WGLR_OK);
        int32_t vis = 0, h = 0, cw = 0, mw = 0, w1 = 0, w2 = 0;
        const UTF16_T star[] = {'*', 0};
        ASSERT_EQ(x_fe_get_string_size(hf, t, 3, &vis, &h), 0);
        ASSERT_EQ(x_fe_get_string_size(hf, t, 1, &w1, &h), 0);
        ASSERT_EQ(x_fe_get_string_size(hf, t, 2, &w2, &h), 0);
        ASSERT_EQ(x_fe_get_string_size(hf, star, 1, &mw, &h), 0);
        ASSERT_EQ(x_fe_get_character_size(hf, '_', &cw, &h), 0);
        ASSERT_EQ(wgl_font_free(hf), WGLR_OK);
        // A masked field shows stars, so the widths measured from the digits are replaced by
        // multiples of the star's width.
        if (masked) {
            vis = 3 * mw;
            w1 = mw;
            w2 = 2 * mw;
        }
        // With a cursor character 8 wide and a text 30 wide, the end case leaves 192: centred text
        // starts at (192 - 30) >> 1 = 81, right-aligned text at 162, and its cursor fills 192 to
        // 200.
        const int32_t W = 200 - (at_end ? cw : 0);
        const int32_t x = al == 0x11 ? 0 : al == 0x21 ? (W - vis) >> 1 : W - vis;
        // Every drawn pixel, text and cursor.
        GL_RECT_T all{1000, 1000, -1, -1};
        for (int32_t yy = 0; yy < 40; ++yy)
            for (int32_t xx = 0; xx < 200; ++xx) {
                if (c.s.px(xx, yy) == 0) continue;
                all.i4_left = std::min(all.i4_left, xx);
                all.i4_right = std::max(all.i4_right, xx + 1);
            }
        ASSERT_GT(all.i4_right, 0) << "nothing drawn";
        // Bounds and not equalities, because a glyph may leave blank columns at the sides of its
        // cell.
        EXPECT_GE(all.i4_left, x) << all;
        EXPECT_LE(all.i4_right, x + vis + (at_end ? cw : 0)) << all;
        const GL_RECT_T cb = c.s.box_of(cur);
        if (masked && !at_end) continue;  // a mask character may have no pixel of full ink
        ASSERT_NE(cb.i4_right, 0) << "the cursor is drawn";
        if (at_end) {
            EXPECT_GE(cb.i4_left, x + vis) << cb;
            EXPECT_LE(cb.i4_right, x + vis + cw) << cb;
        } else {
            // w1 and w2 are the widths of "1" and "12", so the cell of the "2" runs from x + w1 to
            // x + w2.
            EXPECT_GE(cb.i4_left, x + w1) << cb;
            EXPECT_LE(cb.i4_right, x + w2) << cb;
        }
    }
}

}  // namespace

namespace {

// On a palette canvas the cursor colour is the palette entry nearest to the
// inverted text colour, and the cursor is drawn in it: entry 1 (0xFF102030)
// inverts to 0xFFEFDFCF, nearest to entry 3.
TEST(BasicEbContent, CursorColourOnAPaletteIsTheNearestEntry) {
    const GL_COLOR_T entries[5] = {x_wgl_test_color(0x00000000u), x_wgl_test_color(0xFF102030u),
                                   x_wgl_test_color(0xFF808080u), x_wgl_test_color(0xFFEEDDCCu),
                                   x_wgl_test_color(0xFF000000u)};
    HANDLE_T pal = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 5, entries, &pal), GLR_OK);
    {
        // The content lives in a block of its own so that it is destroyed before the palette is
        // freed below.
        CntOn c(kEbCnt, WGL_STL_BK_NONE, 100, 30, GL_COLORMODE_ARGB_CLUT8, pal);
        WGL_COLOR_INFO_T text{};
        text.ui4_kind = WGL_COLOR_SET_STANDARD;
        text.at_color[0] = text.at_color[1] = text.at_color[2] = x_wgl_test_color(1);  // entry 1
        ASSERT_EQ(c.cmd(WGL_CMD_COMMON_SET_COLOR, WGL_CLR_EB_TEXT, &text), WGLR_OK);
        WGL_COLOR_INFO_T got{};
        ASSERT_EQ(c.cmd(WGL_CMD_COMMON_GET_COLOR, WGL_CLR_EB_CURSOR, &got), WGLR_OK);
        // From 0xFFEFDFCF, entry 3 differs by 1, 2 and 3 in red, green and blue, while the grey of
        // entry 2 differs by 111, 95 and 79.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(got.at_color[i].u3.index, 3) << i;
        const UTF16_T t[] = {'1', '2', '3', 0};
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(t), x_wgl_test_word(3)), WGLR_OK);
        ASSERT_EQ(c.cmdv(WGL_CNT_EB_SET_CURSOR_ON, 1), WGLR_OK);
        ASSERT_EQ(c.cmdv(WGL_CNT_EB_SET_CURSOR, 3, 1), WGLR_OK);
        c.s.clear();
        const std::vector<WGL_TEST_DRAW_T> s =
            basic_kinds(basic_draws(c.s.surf, [&] { EXPECT_EQ(c.paint(0x0D), WGLR_OK); }),
                        {WGL_TEST_DRAW_STRING, WGL_TEST_DRAW_STRING_SEG});
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].ui4_color & 0xFFu, 1u) << "the text in its entry";
        EXPECT_EQ(s[1].ui4_color & 0xFFu, 3u) << "the cursor in the nearest entry";
    }
    EXPECT_EQ(x_gl_obj_free(pal), GLR_OK);
}

}  // namespace

namespace {

// A font as the content makes it from an info, and widths measured with it.
class EbFont {
public:
    explicit EbFont(const WGL_FONT_INFO_T &fi) { EXPECT_EQ(wgl_font_create(&fi, &h), WGLR_OK); }
    ~EbFont() { EXPECT_EQ(wgl_font_free(h), WGLR_OK); }
    // The destructor frees the handle, so a copy would free the same font a second time.
    EbFont(const EbFont &) = delete;
    EbFont &operator=(const EbFont &) = delete;
    int32_t str(const std::u16string &s) const {
        int32_t w = 0, hh = 0;
        EXPECT_EQ(x_fe_get_string_size(h, reinterpret_cast<const UTF16_T *>(s.c_str()), static_cast<int32_t>(s.size()),
                                       &w, &hh),
                  0);
        return w;
    }
    int32_t ch(UTF16_T c) const {
        int32_t w = 0, hh = 0;
        EXPECT_EQ(x_fe_get_character_size(h, c, &w, &hh), 0);
        return w;
    }
    HANDLE_T h = NULL_HANDLE;
};

WGL_FONT_INFO_T eb_sys_font() {
    WGL_FONT_INFO_T fi{};
    EXPECT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
    return fi;
}

// The strings one paint of the content draws, in order.
std::vector<WGL_TEST_DRAW_T> eb_strings(EbOn &c, uint16_t state) {
    return basic_kinds(basic_draws(c.s.surf, [&] { EXPECT_EQ(c.paint(state), WGLR_OK); }),
                       {WGL_TEST_DRAW_STRING, WGL_TEST_DRAW_STRING_SEG});
}

// ASSERT_EQ leaves only this helper when it fails; the calling test is marked as failed but goes
// on.
void eb_set_text(EbOn &c, const std::u16string &t) {
    ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_TEXT, const_cast<char16_t *>(t.c_str()),
                     x_wgl_test_word(static_cast<uint32_t>(t.size()))),
              WGLR_OK);
}

// A field no wider than the cursor character has no room for text; painting
// it leaves the cursor where the widget put it, so that once the field is
// widened the cursor character is drawn behind "12345", not over the "1".
TEST(BasicEbContent, NarrowFieldKeepsTheWidgetsCursor) {
    const EbFont f(eb_sys_font());
    const int32_t under = f.ch('_'), w5 = f.str(u"12345");
    // At the width of the cursor character itself, exactly nothing remains for the text, which is
    // the upper limit of the case.
    for (int32_t narrow : {0, 6, under}) {
        SCOPED_TRACE(narrow);
        EbOn c(WGL_STL_BK_NONE);
        eb_set_text(c, u"12345");
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR_ON, 1), WGLR_OK);
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR, 5, 1), WGLR_OK);
        GL_RECT_T r{0, 0, narrow, 40};
        // The same content is narrowed, painted and widened again without a new cursor command, so
        // a cursor moved by the narrow paint would still be wrong in the last one.
        ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_CNT_RECT, &r), WGLR_OK);
        ASSERT_EQ(c.paint(0x0D), WGLR_OK);
        r.i4_right = 200;
        ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_CNT_RECT, &r), WGLR_OK);
        const std::vector<WGL_TEST_DRAW_T> s = eb_strings(c, 0x0D);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].ui4_count, 5u) << "the whole text";
        EXPECT_EQ(s[1].ui4_count, 1u) << "the cursor character, not the text's run with the first highlighted";
        EXPECT_EQ(s[1].t_rect.i4_left, w5) << "behind the text";
    }
}

// Mask and fill cells are as wide as their characters in the font of the
// paint: a field painted focused in 40 px, then normal in 12 px, and back.
TEST(BasicEbContent, MaskAndFillCellsFollowThePaintsFont) {
    EbOn c(WGL_STL_EB_MASKED | WGL_STL_BK_NONE, 300, 60);
    WGL_FONT_INFO_EX_T ex{};
    ex.e_type = 0;
    ex.t_focused = ex.t_unfocused = eb_sys_font();
    ex.t_focused.e_font_size = ex.t_unfocused.e_font_size = FE_FNT_SIZE_CUSTOM;
    ex.t_focused.ui1_custom_size = 40;
    ex.t_unfocused.ui1_custom_size = 12;
    ASSERT_EQ(c.cmdp(WGL_CMD_COMMON_SET_FONT_EX, &ex), WGLR_OK);
    // A maximum of 8 less five characters leaves three fill cells.
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_MAX_LEN, 8), WGLR_OK);
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_FILL_CHAR, '-'), WGLR_OK);
    eb_set_text(c, u"12345");
    // The third pass repeats the first state, which shows that widths measured for the small font
    // are not carried over into the large one.
    for (uint16_t state : {0x0D, 0x01, 0x0D}) {
        SCOPED_TRACE(state);
        const EbFont f((state & WGL_PAINT_STATE_FOCUSED) != 0 ? ex.t_focused : ex.t_unfocused);
        const int32_t star = f.str(u"*"), fill = f.ch('-');
        const std::vector<WGL_TEST_DRAW_T> s = eb_strings(c, state);
        ASSERT_EQ(s.size(), 8u) << "three fill cells, then five masks";
        // The fill cells start behind all the masks: with a star 10 wide and a fill 8 wide they
        // lie at 50, 58 and 66. They come before the masks in the log, hence the offset of 3
        // below.
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(s[i].t_rect.i4_left, 5 * star + i * fill) << "fill " << i;
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(s[3 + i].t_rect.i4_left, i * star) << "mask " << i;
    }
}

// A wider cursor character lays the window out again: with the cursor at
// the end of a full field it still ends inside the field.
TEST(BasicEbContent, NewCursorCharacterRefitsTheWindow) {
    const EbFont f(eb_sys_font());
    const UTF16_T block = 0x2588;
    const int32_t under = f.ch('_'), wide = f.ch(block);
    ASSERT_GT(wide, under);
    // With digits 10 wide, "_" 8 wide and a new character 16 wide, the field is 58. Five digits
    // fit beside the "_", but only (58 - 16) / 10 = 4 beside the wide one, which then runs from 40
    // to 56.
    const int32_t field = f.str(u"00000") + under;  // five digits and '_' exactly
    EbOn c(WGL_STL_BK_NONE, 200, 40);
    GL_RECT_T r{0, 0, field, 40};
    ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_CNT_RECT, &r), WGLR_OK);
    eb_set_text(c, u"000000000000000");
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR_ON, 1), WGLR_OK);
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR, 15, 1), WGLR_OK);
    ASSERT_EQ(c.paint(0x0D), WGLR_OK);
    // Nothing else changes between the two paints, so this command alone must cause the new
    // layout. It takes a pointer to the character, unlike the mask and fill commands, which take
    // the value.
    ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_CURSOR_CHAR, const_cast<UTF16_T *>(&block)), WGLR_OK);
    const std::vector<WGL_TEST_DRAW_T> s = eb_strings(c, 0x0D);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_LE(s[1].t_rect.i4_left + wide, field) << "the cursor character ends inside the field";
    uint32_t w = 0;
    // The log gives the position and the pixels show what the glyph really covers; i % w is the
    // column of a pixel in the row-by-row copy.
    const std::vector<uint32_t> px = c.s.pixels(&w);
    int32_t right = 0;
    for (size_t i = 0; i < px.size(); ++i)
        if (px[i] != 0) right = std::max(right, static_cast<int32_t>(i % w) + 1);
    EXPECT_GT(right, 0);
    EXPECT_LE(right, field) << "pixels past the field's right edge";
}

// Box rows of any count and gap the record holds: a count of 0x7FFFFFFF
// boxes is laid out in 64 bits, starts where the row does (the context's
// origin keeps it from starting left of it) and paints only the boxes that
// reach into the field; a gap of 0x7FFFFFFF puts the second box far out.
TEST(BasicEbContent, HugeBoxRowsPaintWhatReachesTheField) {
    constexpr int32_t kBw = 12, kBh = 30;
    const HANDLE_T box = basic_solid_tpl(kBw, kBh, 0xFF303030u), cbox = basic_solid_tpl(kBw, kBh, 0xFF606060u);
    // Each row gives gap, count and alignment, then the left edge of the first painted box, the
    // step to the next and how many are painted. With gap 4 the boxes start at 2 + 16 * i, and i =
    // 12 at 194 is the last to begin inside the 200 pixels, so 13. Without a gap, 17 boxes of 12
    // are needed to cover 200.
    const struct {
        const char *ps_name;
        uint32_t ui4_gap, ui4_count;
        uint8_t ui1_align;
        int32_t i4_first, i4_step, i4_boxes;
    } rows[] = {
        {"huge count, left", 4, 0x7FFFFFFFu, 0x11, 2, kBw + 4, 13},
        {"huge count, centre", 4, 0x7FFFFFFFu, 0x22, 2, kBw + 4, 13},
        {"huge count, right", 4, 0x7FFFFFFFu, 0x44, 2, kBw + 4, 13},
        {"largest count", 0, 0xFFFFFFFFu, 0x11, 0, kBw, 17},
        {"huge gap", 0x7FFFFFFFu, 3, 0x11, 0, 0, 0},
        {"huge gap and count", 0x7FFFFFFFu, 0x7FFFFFFFu, 0x44, 0, 0, 0},
    };
    // The rows with the huge gap expect no box at all: a row starts half a gap in, and 0x7FFFFFFF
    // >> 1 is already far to the right of the field.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.ps_name);
        EbOn c(WGL_STL_EB_BOXES | WGL_STL_BK_NONE, 200, 40);
        WGL_FONT_INFO_T fi = eb_sys_font();
        // The advance equals box plus gap for the rows with gap 4, so each character steps along
        // with its box.
        fi.i2_fixed_advance = kBw + 4;
        ASSERT_EQ(c.cmdp(WGL_CMD_COMMON_SET_FONT, &fi), WGLR_OK);
        WGL_EB_BOX_INFO_T bi{box, cbox, row.ui4_gap, row.ui4_count};
        ASSERT_EQ(c.cmdp(WGL_CNT_EB_SET_BOX_IMG, &bi), WGLR_OK);
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_ALIGN, row.ui1_align), WGLR_OK);
        eb_set_text(c, u"123");
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR_ON, 1), WGLR_OK);
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_CURSOR, 1, 1), WGLR_OK);
        std::vector<WGL_TEST_DRAW_T> t;
        // The cursor's box is a template paint too, so the entries are sorted by their source and
        // only the row's own boxes are counted.
        for (const WGL_TEST_DRAW_T &e :
             basic_kinds(basic_draws(c.s.surf, [&] { EXPECT_EQ(c.paint(0x0D), WGLR_OK); }), {WGL_TEST_DRAW_TEMPLATE}))
            if (e.h_source == box) t.push_back(e);
        ASSERT_EQ(t.size(), static_cast<size_t>(row.i4_boxes));
        for (int32_t i = 0; i < row.i4_boxes; ++i) {
            const int32_t x = row.i4_first + i * row.i4_step;
            // The top is taken from the logged rectangle itself, so this checks the left edge, the
            // width and the height. The last box may reach past the field, as from 194 to 206,
            // since the log holds its full rectangle.
            EXPECT_TRUE(rect_eq(t[i].t_rect, {x, t[i].t_rect.i4_top, x + kBw, t[i].t_rect.i4_top + kBh}))
                << i << " " << t[i].t_rect;
        }
    }
    // Each content ends with its pass of the loop, so no content that was given these images is
    // left when they are destroyed.
    EXPECT_EQ(x_wgl_img_tpl_destroy(box), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(cbox), WGLR_OK);
}

}  // namespace
