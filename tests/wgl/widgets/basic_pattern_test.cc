// test-labels: directfb threads
// test-program: basic  the basic widget family: frame, icon, button, edit box
// The pattern every basic type is built from, over every registered type:
// registration, creation and its failures, the content rectangle, command
// routing; alignment placement and the index-coded system defaults.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/wgl/widgets/basic_env.h"
#include "x_iom.h"
#include "x_wgl_util.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_basic_env = ::testing::AddGlobalTestEnvironment(new BasicEnv);

// A widget type of the family, as the pattern table knows it.
struct PatternType {
    const char *ps_name;
    HANDLE_TYPE_T e_type;
    uint32_t ui4_cnt_type;
    // Tried below with 0, which must give WGLR_OK, and then with 1 and 2, which must both give
    // WGLR_INV_ARG.
    int32_t (*pf_init)(uint32_t);
    // Compared by address with the creation slot of the registered interface; the tests here never
    // call it directly.
    int32_t (*pf_create)(void **, const WGL_CREATE_INFO_T *);
    uint32_t ui4_get_cnt_rect;  // the content's rectangle reader
};

// The button and edit box rows exist only when X_WGL_BTN_H and X_WGL_EB_H are defined, so loops
// over this table cover just the types whose headers are in.
const PatternType kPatternTypes[] = {
    {"frame", WGL_WIDGET_TYPE_FRAME, WGL_CONTENT_TYPE_FRAME, x_wgl_frame_init, wgl_frame_inst_create,
     WGL_CNT_FRAME_GET_CNT_RECT},
    {"icon", WGL_WIDGET_TYPE_ICON, WGL_CONTENT_TYPE_ICON, x_wgl_icon_init, wgl_icon_inst_create, WGL_CNT_ICON_GET_RECT},
#ifdef X_WGL_BTN_H
    {"button", WGL_WIDGET_TYPE_BUTTON, WGL_CONTENT_TYPE_BUTTON, x_wgl_button_init, wgl_btn_inst_create,
     WGL_CNT_BTN_GET_CNT_RECT},
#endif
#ifdef X_WGL_EB_H
    {"edit box", WGL_WIDGET_TYPE_EDIT_BOX, WGL_CONTENT_TYPE_EDIT_BOX, x_wgl_eb_init, wgl_eb_inst_create,
     WGL_CNT_EB_GET_CNT_RECT},
#endif
};

// Test parts whose slots can be told to fail, to walk every creation step.
constexpr uint32_t kFailCnt = 0x7B01, kCountBdr = 0x7B02, kHalfCnt = 0x7B03;
// Up by one in a create slot, down by one in a destroy slot: zero after a refused creation means
// that whatever was made was also destroyed. Being atomic, they can be read whichever thread ran
// the slot.
std::atomic<int> g_pat_cnt_live{0}, g_pat_bdr_live{0};
// Zero lets the slot succeed; any other value is returned unchanged. A switch stays set until the
// test puts it back to 0.
std::atomic<int32_t> g_pat_cnt_fail{0}, g_pat_bdr_fail{0}, g_pat_inset_fail{0};

// A refusal returns before the count and *ppv are touched, so a failed create leaves nothing that
// would need a destroy.
int32_t pat_cnt_create(void **ppv, void *) {
    if (g_pat_cnt_fail != 0) return g_pat_cnt_fail;
    // The instance handed out is just the counter's address, a non-null pointer; the slots keep no
    // data per instance and ignore the pointer they get back.
    ++g_pat_cnt_live;
    *ppv = &g_pat_cnt_live;
    return WGLR_OK;
}
int32_t pat_cnt_destroy(void *) {
    --g_pat_cnt_live;
    return WGLR_OK;
}
int32_t pat_cnt_cmd(void *, uint32_t, void *, void *) { return WGLR_OK; }
// Serves as the paint slot of the counting border too, as both kinds of interface take the same
// signature.
int32_t pat_cnt_paint(void *, HANDLE_T, uint32_t, const GL_RECT_T *, uint16_t) { return WGLR_OK; }
int32_t pat_bdr_create(void **ppv, void *) {
    if (g_pat_bdr_fail != 0) return g_pat_bdr_fail;
    ++g_pat_bdr_live;
    *ppv = &g_pat_bdr_live;
    return WGLR_OK;
}
int32_t pat_bdr_destroy(void *) {
    --g_pat_bdr_live;
    return WGLR_OK;
}
int32_t pat_bdr_cmd(void *, uint32_t ui4_cmd, void *pv1, void *) {
    if (ui4_cmd == WGL_CMD_GL_GET_INSET) {
        // The query goes to a border that already exists, so this failure tests that creation
        // destroys the border again, which a refusal in pat_bdr_create can't show.
        if (g_pat_inset_fail != 0) return g_pat_inset_fail;
        *static_cast<WGL_INSET_T *>(pv1) = WGL_INSET_T{0, 0, 0, 0};
    }
    return WGLR_OK;
}

class BasicPattern : public BasicWidgetTest {
protected:
    // Runs before each test, while the registrations last beyond one test; asking for kFailCnt
    // first avoids registering twice. The three are registered together, so one query answers for
    // all.
    void SetUp() override {
        WGL_CONTENT_INTF_T t{};
        if (wgl_query_content_intf(kFailCnt, &t) != WGLR_OK) {
            const WGL_CONTENT_INTF_T c = {pat_cnt_create, pat_cnt_destroy, pat_cnt_cmd, pat_cnt_paint};
            ASSERT_EQ(wgl_register_content_intf(kFailCnt, &c), WGLR_OK);
            // Without a paint slot, registration still succeeds; the gap shows only when a widget
            // is created with this content, which must end in WGLR_INTERNAL.
            const WGL_CONTENT_INTF_T half = {pat_cnt_create, pat_cnt_destroy, pat_cnt_cmd, nullptr};
            ASSERT_EQ(wgl_register_content_intf(kHalfCnt, &half), WGLR_OK);
            const WGL_BORDER_INTF_T b = {pat_bdr_create, pat_bdr_destroy, pat_bdr_cmd, pat_cnt_paint};
            ASSERT_EQ(wgl_register_border_intf(kCountBdr, &b), WGLR_OK);
        }
        BasicWidgetTest::SetUp();
    }
};

// After the two refused calls the query must still find the interface with the type's own creation
// slot and exactly the focusable flag, so a refused call may not replace or alter the entry.
TEST_F(BasicPattern, RegistrationTwiceKeepsTheFirst) {
    for (const PatternType &t : kPatternTypes) {
        SCOPED_TRACE(t.ps_name);
        EXPECT_EQ(t.pf_init(0), WGLR_OK);
        EXPECT_EQ(t.pf_init(1), WGLR_INV_ARG);
        EXPECT_EQ(t.pf_init(2), WGLR_INV_ARG);
        const WGL_WIDGET_INTF_T *pt = nullptr;
        ASSERT_EQ(wgl_query_comp_intf(t.e_type, &pt), WGLR_OK);
        EXPECT_EQ(pt->pf_inst_create, t.pf_create);
        EXPECT_EQ(pt->ui4_flags, WGL_INTF_FLAG_FOCUSABLE);
    }
}

// Every creation step refused in turn leaves nothing behind.
TEST_F(BasicPattern, EveryCreationFailureLeavesNothing) {
    const GL_RECT_T r{10, 10, 110, 40};
    for (const PatternType &t : kPatternTypes) {
        SCOPED_TRACE(t.ps_name);
        HANDLE_T h = NULL_HANDLE;
        // The fill style needs a border to fill, so together with the null border it is refused as
        // a style error, not a type error.
        EXPECT_EQ(create(t.e_type, t.ui4_cnt_type, WGL_BORDER_NULL, r, WGL_STL_BDR_FILL, &h), WGLR_INV_STYLE);
        // 0x7BFF is not among the types registered here; it is tried first as the content and then
        // as the border, with a valid partner each time.
        EXPECT_EQ(create(t.e_type, 0x7BFF, WGL_BORDER_NULL, r, 0, &h), WGLR_INV_TYPE);
        EXPECT_EQ(create(t.e_type, t.ui4_cnt_type, 0x7BFF, r, 0, &h), WGLR_INV_TYPE);
        EXPECT_EQ(create(t.e_type, kHalfCnt, WGL_BORDER_NULL, r, 0, &h), WGLR_INTERNAL);
        // Each switch is set for one creation and cleared before the next, so every result has one
        // cause. The odd codes -77 and -78 must come back unchanged, which proves that creation
        // passes on a slot's own error.
        g_pat_bdr_fail = WGLR_OUT_OF_MEMORY;
        EXPECT_EQ(create(t.e_type, kFailCnt, kCountBdr, r, 0, &h), WGLR_OUT_OF_MEMORY);
        g_pat_bdr_fail = 0;
        g_pat_inset_fail = -77;
        EXPECT_EQ(create(t.e_type, kFailCnt, kCountBdr, r, 0, &h), -77);
        g_pat_inset_fail = 0;
        g_pat_cnt_fail = -78;
        EXPECT_EQ(create(t.e_type, kFailCnt, kCountBdr, r, 0, &h), -78);
        g_pat_cnt_fail = 0;
        EXPECT_EQ(g_pat_bdr_live, 0) << "a border left by a failed creation";
        EXPECT_EQ(g_pat_cnt_live, 0);
        // The n-th allocation refused, for every n until creation succeeds.
        int32_t ret = WGLR_OUT_OF_MEMORY;
        // If creation made three allocations, n = 0, 1 and 2 would each be refused and n = 3 would
        // succeed and end the loop. The bound of 40 only stops a creation that never succeeds; the
        // assertion after the loop then reports it.
        for (long n = 0; n < 40 && ret != WGLR_OK; ++n) {
            // Taken anew for each n, so a leak is charged to the allocation that was refused in
            // this round.
            WGL_TEST_SNAPSHOT_T s;
            x_wgl_test_snapshot(&s);
            {
                // The inner block ends the injection before the leak count, so the checks
                // themselves run with normal allocation.
                FailAllocs fail(n);
                ret = create(t.e_type, t.ui4_cnt_type, WGL_BORDER_UNIFORM, r, WGL_STL_BK_COLOR, &h);
            }
            // Must come before the leak check: the widget now exists, and its memory would be
            // counted as a leak.
            if (ret == WGLR_OK) break;
            EXPECT_EQ(ret, WGLR_OUT_OF_MEMORY) << n;
            EXPECT_EQ(x_wgl_test_leaks(&s), 0u) << "left by a creation refused at allocation " << n;
        }
        ASSERT_EQ(ret, WGLR_OK);
        // Only the last round left a widget. It is destroyed on the application's thread and the
        // manager is waited for before the next type starts.
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
}

// Insets {4, 4, 2, 2} on 100 x 30, then a resize to 200 x 40.
TEST_F(BasicPattern, ContentRectangleFollowsInsetsAndSize) {
    for (const PatternType &t : kPatternTypes) {
        SCOPED_TRACE(t.ps_name);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(create(t.e_type, t.ui4_cnt_type, WGL_BORDER_UNIFORM, {20, 20, 120, 50}, 0, &h), WGLR_OK);
        // The first pair is horizontal, the second vertical, as the rectangles expected below
        // show.
        WGL_INSET_T in{4, 4, 2, 2};
        GL_RECT_T rc{};
        on_app([&] {
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_GL_SET_INSET, &in, nullptr), WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(h, t.ui4_get_cnt_rect, &rc, nullptr), WGLR_OK);
        });
        // The rectangle is relative to the widget, not the canvas: the widget sits at (20, 20) and
        // measures 100 x 30, giving 4, 2, 100 - 4 = 96 and 30 - 2 = 28.
        EXPECT_TRUE(rect_eq(rc, {4, 2, 96, 28})) << rc;
        const GL_RECT_T bigger{20, 20, 220, 60};
        on_app([&] {
            EXPECT_EQ(x_wgl_move(h, &bigger, 0), WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(h, t.ui4_get_cnt_rect, &rc, nullptr), WGLR_OK);
        });
        // 220 - 20 = 200 wide and 60 - 20 = 40 high, so the right edge is 196 and the bottom 38;
        // the insets set earlier survive the resize.
        EXPECT_TRUE(rect_eq(rc, {4, 2, 196, 38})) << rc;
        // The message itself, as the framework sends it.
        on_app([&] {
            // The width travels in the upper 16 bits and the height in the lower: 50 x 20 gives a
            // right edge of 46 and a bottom of 18. Swapped halves would give 16 and 48.
            EXPECT_EQ(x_wgl_send_msg(h, WGL_MSG_SIZE, x_wgl_test_word(50u << 16 | 20u), nullptr), WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(h, t.ui4_get_cnt_rect, &rc, nullptr), WGLR_OK);
        });
        EXPECT_TRUE(rect_eq(rc, {4, 2, 46, 18})) << rc;
    }
}

// Owner checks of message 267: the type's own group, the common owner, a
// foreign owner with and without the border and content bits.
TEST_F(BasicPattern, CommandRouting) {
    for (const PatternType &t : kPatternTypes) {
        SCOPED_TRACE(t.ps_name);
        HANDLE_T h = NULL_HANDLE, hb = NULL_HANDLE;
        ASSERT_EQ(create(t.e_type, t.ui4_cnt_type, WGL_BORDER_NULL, {0, 0, 60, 30}, 0, &h), WGLR_OK);
        ASSERT_EQ(create(t.e_type, t.ui4_cnt_type, WGL_BORDER_UNIFORM, {0, 40, 60, 70}, 0, &hb), WGLR_OK);
        // The owner number of a type's commands is its type code less 965; a new type outside that
        // scheme would make the checks below test the wrong group.
        const uint32_t own = static_cast<uint32_t>(t.e_type) - 965u;
        // Seven further on, kept within eight bits: 250 would wrap to 1. For an own number below
        // 256 the result always differs from it, and it can't reach the common owner 0x1FF.
        const uint32_t foreign = (own + 7u) & 0xFFu;
        GL_RECT_T rc{};
        uintptr_t word = 0;
        on_app([&] {
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_MAKE_CMD(1, own, 0x3FF), nullptr, nullptr), WGLR_INV_CMD) << "own group";
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_MAKE_CMD(1, 0x1FF, 0x3F), nullptr, nullptr), WGLR_INV_CMD) << "common";
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_MAKE_CMD(1, foreign, 0), nullptr, nullptr), WGLR_INV_CMD) << "foreign";
            // The same foreign owner as the line before, but the border bit sends the command
            // towards the border, so the missing border is reported instead of an unknown command.
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_MAKE_CMD(2, foreign, 0), nullptr, nullptr), WGLR_INV_STYLE)
                << "foreign with the border bit, no border";
            EXPECT_EQ(x_wgl_do_cmd(h, t.ui4_get_cnt_rect, &rc, nullptr), WGLR_OK) << "content bit";
            // Insets belong to the border: the widget without one refuses the query, and its twin
            // with a uniform border answers it.
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_GL_GET_INSET, &rc, nullptr), WGLR_INV_STYLE);
            EXPECT_EQ(x_wgl_do_cmd(hb, WGL_CMD_GL_GET_INSET, &rc, nullptr), WGLR_OK);
            // A value close to the top of the pointer range: on a 64-bit build, storing it in 32
            // bits would lose the upper half and fail the comparison after the block.
            EXPECT_EQ(
                x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_APP_DATA, reinterpret_cast<void *>(~uintptr_t{0} - 5), nullptr),
                WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_COMMON_GET_APP_DATA, &word, nullptr), WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_COMMON_GET_APP_DATA, nullptr, nullptr), WGLR_INV_ARG);
            // The raw message carries the command but a null second parameter, where the parameter
            // pair belongs; it must be refused, not read.
            EXPECT_EQ(x_wgl_send_msg(h, WGL_MSG_COMMAND, x_wgl_test_word(WGL_CMD_COMMON_GET_APP_DATA), nullptr),
                      WGLR_INV_ARG)
                << "no parameter pair";
            EXPECT_EQ(x_wgl_send_msg(h, WGL_MSG_KEY_REPEAT, nullptr, nullptr), WGLR_UNHANDLED_MSG);
            EXPECT_EQ(x_wgl_send_msg(h, WGL_MSG_TIMER, nullptr, nullptr), WGLR_UNHANDLED_MSG);
        });
        EXPECT_EQ(word, ~uintptr_t{0} - 5) << "the application's word is pointer-sized";
    }
}

// The framework's cover query, as the message and as a command, agree.
TEST_F(BasicPattern, CoverAsMessageAndCommand) {
    for (const PatternType &t : kPatternTypes) {
        SCOPED_TRACE(t.ps_name);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(create(t.e_type, t.ui4_cnt_type, WGL_BORDER_NULL, {0, 0, 60, 30}, WGL_STL_BK_COLOR, &h), WGLR_OK);
        uint8_t a = 0xEE, b = 0xEE;
        int32_t ra = 0, rb = 0;
        on_app([&] {
            // The command code is used directly as the message number here, while the next line
            // sends it through the command path; both must give the same result and the same
            // cover.
            ra = x_wgl_send_msg(h, WGL_CMD_COMMON_GET_BK_COVER, x_wgl_test_word(WGL_PAINT_STATE_ENABLED), &a);
            rb = x_wgl_do_cmd(h, WGL_CMD_COMMON_GET_BK_COVER, x_wgl_test_word(WGL_PAINT_STATE_ENABLED), &b);
        });
        EXPECT_EQ(ra, rb);
        EXPECT_EQ(a, b);
        // For the edit box only the agreement of the two ways is required; its own answer is not
        // fixed here.
        if (t.e_type != WGL_WIDGET_TYPE_EDIT_BOX) {
            EXPECT_EQ(ra, WGLR_OK);
            EXPECT_EQ(a, WGL_PAINT_KIND_OPAQUE_BK) << "the index-coded colours are opaque";
        }
    }
}

// Drives the icon's content procedures directly, with no widget around them. A legal value has
// exactly one of the bits 1, 2 and 4 in each half: 0x24 passes, 0x30 and 0x33 don't. Of the 256
// values nine are accepted and 247 refused.
TEST(BasicAlign, NineLegalOthersRefused) {
    BasicSurface s(4, 4);
    WGL_CONTENT_CREATE_INFO_T ci{{0, 0, 40, 20}, &s.cvs, 0};
    void *pv = nullptr;
    ASSERT_EQ(wgl_icon_cnt_inst_create(&pv, &ci), WGLR_OK);
    const uint8_t legal[] = {0x11, 0x12, 0x14, 0x21, 0x22, 0x24, 0x41, 0x42, 0x44};
    for (uint32_t v = 0; v < 256; ++v) {
        bool b_legal = false;
        for (uint8_t l : legal) b_legal = b_legal || l == v;
        EXPECT_EQ(wgl_icon_cnt_command_proc(pv, WGL_CNT_ICON_SET_ALIGN, x_wgl_test_word(v), nullptr),
                  b_legal ? WGLR_OK : WGLR_INV_ARG)
            << std::hex << v;
    }
    EXPECT_EQ(wgl_icon_cnt_inst_destroy(pv), WGLR_OK);
}

// 0x44 places a 10 x 10 item in a 40 x 20 space at (30, 10); every
// alignment by its arithmetic.
TEST(BasicAlign, PlacementOfEveryAlignment) {
    BasicSurface s(40, 20);
    // With no background painted, the image is the only thing that draws, so the box of its colour
    // is its position.
    WGL_CONTENT_CREATE_INFO_T ci{{0, 0, 40, 20}, &s.cvs, WGL_STL_BK_NONE};
    void *pv = nullptr;
    ASSERT_EQ(wgl_icon_cnt_inst_create(&pv, &ci), WGLR_OK);
    const HANDLE_T tpl = basic_solid_tpl(10, 10, 0xFF20C040u);
    WGL_IMG_INFO_T img{};
    img.e_type = 1;
    // The same image in all three slots, so the result doesn't depend on which one the paint state
    // selects.
    img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = tpl;
    ASSERT_EQ(wgl_icon_cnt_command_proc(pv, WGL_CMD_COMMON_SET_IMAGE, x_wgl_test_word(WGL_IMG_ICON), &img), WGLR_OK);
    // The upper half of the value places across: 1 gives 0, 2 gives (40 - 10) / 2 = 15, 4 gives 40
    // - 10 = 30. The lower half places down: 0, (20 - 10) / 2 = 5 and 10.
    const struct {
        uint8_t a;
        int32_t x, y;
    } cases[] = {{0x11, 0, 0},   {0x12, 0, 5},  {0x14, 0, 10}, {0x21, 15, 0}, {0x22, 15, 5},
                 {0x24, 15, 10}, {0x41, 30, 0}, {0x42, 30, 5}, {0x44, 30, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a);
        // Without this the box would also enclose the images of the earlier alignments.
        s.clear();
        ASSERT_EQ(wgl_icon_cnt_command_proc(pv, WGL_CNT_ICON_SET_ALIGN, x_wgl_test_word(c.a), nullptr), WGLR_OK);
        ASSERT_EQ(wgl_icon_cnt_paint(pv, s.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
        EXPECT_TRUE(rect_eq(s.box_of(0xFF20C040u), {c.x, c.y, c.x + 10, c.y + 10})) << s.box_of(0xFF20C040u);
    }
    // The content goes first, so no instance is left holding the handle of a destroyed image.
    EXPECT_EQ(wgl_icon_cnt_inst_destroy(pv), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

}  // namespace
