// test-labels: directfb threads
// test-program: cccore  the caption core: surface pool, queue, thread and timers
// The caption widget over the core: init and its font registration table,
// creation and destruction (and every injected failure), the command table
// as the host meets it (checks, queueing, priorities, notifications 9 and
// 10, commands from the core's thread), the synchronous getters, the
// window's geometry, and pen and text commands as a typing model. The core
// is held with the kit's fences; no test sleeps.
#include <gtest/gtest.h>

#include <directfb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/wgl/widgets/kit_core_sync.h"
#include "demo/cc_608.h"
#include "demo/cc_host.h"
#include "support/handle_reuse.h"
#include "support/htmgr_check.h"
#include "support/htmgr_shape.h"
#include "support/loop_count.h"
#include "tests/wgl/wgl_test_app.h"
#include "tests/wgl/widgets/cc_zvbi.h"
#include "tests/wgl/widgets/cccore_env.h"
#include "wgl/widgets/cc/wgl_cc_widget.h"
#include "x_fe.h"
#include "x_wgl_bdr.h"
#include "support/sanitizers.h"

namespace cc_widget_test {

using namespace tvmw::test;
using tvmw::wgl::cc::Inst;

constexpr HANDLE_TYPE_T kParent = 976;
const WGL_WIDGET_INTF_T kWidget{wgl_cc_inst_create, wgl_cc_inst_destroy, wgl_cc_default_proc, 0};

void *pv(uintptr_t v) { return reinterpret_cast<void *>(v); }
GL_COLOR_T argb(uint32_t v) { return x_wgl_test_color(v); }

// What the parent saw; its handler may send one command back from the
// core's thread.
struct Parent {
    std::mutex mu;
    std::vector<WGL_CC_NFY_T> nfys;
    std::atomic<HANDLE_T> h_resend{NULL_HANDLE};
    std::atomic<int32_t> i4_resend_result{-999};
    std::vector<WGL_CC_NFY_T> list() {
        std::lock_guard<std::mutex> g(mu);
        return nfys;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mu);
        nfys.clear();
    }
};
Parent g_parent;

int32_t parent_create(void **ppv, const WGL_CREATE_INFO_T *) {
    *ppv = x_mem_alloc(4);
    return *ppv != nullptr ? 0 : WGLR_OUT_OF_MEMORY;
}
int32_t parent_destroy(void *pv_inst) {
    x_mem_free(pv_inst);
    return 0;
}
int32_t parent_proc(HANDLE_T, uint32_t msg, void *, void *p2) {
    if (msg != WGL_MSG_NOTIFY || p2 == nullptr) return 0;
    WGL_CC_NFY_T n{};
    std::memcpy(&n, p2, sizeof n);
    {
        std::lock_guard<std::mutex> g(g_parent.mu);
        g_parent.nfys.push_back(n);
    }
    const HANDLE_T h = g_parent.h_resend.exchange(NULL_HANDLE);
    if (n.ui4_nc_code == WGL_NFY_CC_CMD_DONE && h != NULL_HANDLE)
        g_parent.i4_resend_result = x_wgl_do_cmd(h, WGL_CMD_CC_SET_TAB_SIZE, pv(7), nullptr);
    return 4321;  // whatever the parent answers, a full queue answers -10
}
const WGL_WIDGET_INTF_T kParentIntf{parent_create, parent_destroy, parent_proc, 0};

int32_t app_nfy(uint32_t, void *, void *) { return 0; }

const WGL_CC_FONT_STYLE_T kStylesA[] = {
    {7, {{1, 2, 10}, {1, 2, 12}, {2, 3, 14}}},
    {9, {{0, 0, 9}, {0, 0, 11}, {0, 0, 13}}},
    {0, {}},
};
const WGL_CC_FONT_STYLE_T kStylesB[] = {
    {7, {{4, 5, 20}, {4, 5, 22}, {4, 5, 24}}},
    {0, {}},
};

WGL_CC_INIT_T init_record(uint32_t flags, const WGL_CC_FONT_FAMILY_T *fam) {
    WGL_CC_INIT_T i{};
    i.ui4_flags = flags;
    i.pt_families = fam;
    i.ui4_max_width = kCcMaxW;
    i.ui4_max_height = kCcMaxH;
    i.e_clr_mode = GL_COLORMODE_ARGB8888;
    return i;
}

WGL_CC_CREATE_INFO_T create_record(uint16_t ui2_std = WGL_CC_STD_CEA708) {
    WGL_CC_CREATE_INFO_T ci{};
    ci.ui2_max_width = kCcMaxW;
    ci.ui2_max_height = kCcMaxH;
    ci.ui4_stored_1 = 0x1111;
    ci.ui4_stored_2 = 0x2222;
    ci.ui2_tab_size = 4;
    WGL_CC_INFO_T &d = ci.t_info;
    d.ui2_flag = static_cast<uint16_t>(WGL_CC_INFO_FLAG_WIN_ATTR | WGL_CC_INFO_FLAG_PEN_FONT |
                                       WGL_CC_INFO_FLAG_PEN_COLOR | WGL_CC_INFO_FLAG_VISIBLE | ui2_std);
    d.ui1_anchor = 0;
    d.ui2_anchor_h = 100;
    d.ui2_anchor_v = 100;
    d.ui2_row_count = 4;
    d.ui2_col_count = 32;
    d.t_win_attr.t_clr_fill = argb(0xFF000000);
    d.t_win_attr.t_clr_border = argb(0xFFFFFFFF);
    std::strcpy(d.t_pen_font.s_font_name, "fnt_Default");
    d.t_pen_font.e_font_size = FE_FNT_SIZE_MEDIUM;
    d.t_pen_font.e_font_style = FE_STYLE_REGULAR;
    d.t_pen_font.e_font_cmap = FE_CMAP_ENC_UNICODE;
    d.t_pen_color.t_clr_text = argb(0xFFFFFFFF);
    d.t_pen_color.t_clr_bk = argb(0xFF000000);
    return ci;
}

class CcWidget : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool b_done = false;
        if (b_done) return;
        b_done = true;
        ASSERT_EQ(x_wgl_test_default_font(FONT_DEJAVU), 0);
        // The borders the caption maps to; another suite may have them.
        (void)x_wgl_bdr_null_init();
        (void)x_wgl_bdr_uniform_init();
        (void)x_wgl_bdr_raised_init();
        (void)x_wgl_bdr_depressed_init();
        (void)x_wgl_bdr_drop_shadow_left_init();
        (void)x_wgl_bdr_drop_shadow_right_init();
        ASSERT_EQ(wgl_register_comp_intf(kParent, &kParentIntf), 0);
        const WGL_CC_INIT_T i = init_record(0x19, nullptr);
        ASSERT_EQ(x_wgl_cc_init(WGL_CC_INIT_CONTENT, &i), 0);
    }
    void SetUp() override {
        cc_type_use(&kWidget);
        // The core's own tests put a stand-in executor in place: init again.
        const WGL_CC_INIT_T i = init_record(0x19, nullptr);
        ASSERT_EQ(x_wgl_cc_init(0, &i), 0);
        faults_ = wgl_lock_check_faults();
        g_parent.clear();
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        app_ = std::make_unique<WglTestApp>(app_nfy);
        const GL_RECT_T rc{0, 0, 1280, 720};
        app_->run([&] {
            ASSERT_EQ(x_wgl_create_widget(canvas_, kParent, 0, 0, &rc, nullptr, 255, 0, nullptr, &parent_), WGLR_OK);
        });
    }
    void TearDown() override { cc_tear_down(app_, faults_, plane_, screen_); }
    int32_t create(const WGL_CC_CREATE_INFO_T &ci, HANDLE_T *ph) {
        int32_t r = -99;
        const GL_RECT_T rc{0, 0, 64, 32};
        app_->run([&] {
            r = x_wgl_create_widget(parent_, WGL_WIDGET_TYPE_CC, WGL_CONTENT_TYPE_CC_DEF, 0, &rc, nullptr, 255,
                                    reinterpret_cast<uintptr_t>(&ci), nullptr, ph);
        });
        return r;
    }
    HANDLE_T caption(const WGL_CC_CREATE_INFO_T &ci = create_record()) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(create(ci, &h), WGLR_OK);
        EXPECT_EQ(x_wgl_test_cc_sync(10000), 0);
        return h;
    }
    // An EIA-608 window of that many rows and window option flags.
    HANDLE_T caption608(uint16_t ui2_rows, uint16_t ui2_win_flag = 0) {
        WGL_CC_CREATE_INFO_T ci = create_record(WGL_CC_STD_EIA608);
        ci.t_info.ui2_row_count = ui2_rows;
        ci.t_info.t_win_attr.ui2_win_flag = ui2_win_flag;
        return caption(ci);
    }
    void destroy(HANDLE_T h) {
        app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    // A copy of the instance record, read under its lock.
    static Inst inst(HANDLE_T h) {
        Inst copy{};
        void *p = nullptr;
        if (wgl_get_instance(h, &p) == WGLR_OK) {
            std::memcpy(&copy, p, sizeof copy);
            (void)wgl_release_instance(h, p);
        }
        return copy;
    }
    // The pool as at start: its permanent surfaces only (no window may hold
    // a slot).
    static void fresh_pool() {
        tvmw::wgl::cc::seam::pool_reset();
        ASSERT_EQ(wgl_cccore_surfpool_init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB8888, 1), 0);
    }
    static void hold() { cc_hold(); }
    static void release() { cc_release(); }
    static int32_t cmd(HANDLE_T h, uint32_t code, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        return x_wgl_do_cmd(h, code, pv(p1), pv(p2));
    }
    static int32_t cmdp(HANDLE_T h, uint32_t code, const void *p1, uintptr_t p2 = 0) {
        return x_wgl_do_cmd(h, code, const_cast<void *>(p1), pv(p2));
    }
    // The result notification 9 carried for a sequence number.
    static int32_t result_of(int32_t seq) {
        for (const WGL_CC_NFY_T &n : g_parent.list())
            if (n.ui4_nc_code == WGL_NFY_CC_CMD_DONE && n.ui2_seq == seq) return n.i4_result;
        return -999;
    }
    uint32_t faults_ = 0;
    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE, parent_ = NULL_HANDLE;
    std::unique_ptr<WglTestApp> app_;
};

// ---- Init and its font registration table ---------------------------------

TEST_F(CcWidget, InitFlags) {
    const struct {
        uint32_t flags;
        int32_t want;
    } cases[] = {{0x19, 0},
                 {0x39, 0},
                 {0x11, WGLR_INV_ARG},
                 {0x59, WGLR_INV_ARG},
                 {0x18, WGLR_INV_ARG},
                 {0x1F, 0},
                 {0x09, WGLR_INV_ARG},
                 {0x99, WGLR_INV_ARG}};
    for (const auto &k : cases) {
        const WGL_CC_INIT_T i = init_record(k.flags, nullptr);
        EXPECT_EQ(x_wgl_cc_init(0, &i), k.want) << std::hex << k.flags;
    }
    EXPECT_EQ(x_wgl_cc_init(0, nullptr), WGLR_INV_ARG);
    // The types are registered once: a second registration is refused as
    // the registry answers it.
    const WGL_CC_INIT_T i = init_record(0x19, nullptr);
    EXPECT_EQ(x_wgl_cc_init(WGL_CC_INIT_CONTENT, &i), WGLR_INV_ARG);
}

TEST_F(CcWidget, FontTableMergesStyleIds) {
    // The second family's name fills its 32 bytes without a NUL.
    WGL_CC_FONT_FAMILY_T fam[3] = {};
    std::strcpy(fam[0].s_font_name, "fam_a");
    fam[0].pt_styles = kStylesA;
    std::memset(fam[1].s_font_name, 'B', WGL_CC_FONT_NAME_LEN);
    fam[1].pt_styles = kStylesB;
    const WGL_CC_INIT_T i = init_record(0x19, fam);
    ASSERT_EQ(x_wgl_cc_init(0, &i), 0);
    const WGL_CC_FONT_REG_TBL_T *tbl = nullptr;
    uint16_t n = 0;
    wgl_cc_font_reg_table(&tbl, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(tbl[0].ui4_style_id, 7u);
    ASSERT_EQ(tbl[0].ui2_num, 6);
    EXPECT_EQ(tbl[1].ui4_style_id, 9u);
    ASSERT_EQ(tbl[1].ui2_num, 3);
    const WGL_MSFS_FONT_REG_INFO_T *r = tbl[0].pt_recs;
    for (uint32_t z = 0; z < 3; ++z) {
        EXPECT_STREQ(r[z].s_font_name, "fam_a");
        EXPECT_EQ(r[z].e_font_size, z);
        EXPECT_EQ(r[z].ui2_fixed_width, kStylesA[0].at_size[z].ui2_fixed_width);
        EXPECT_EQ(std::memcmp(r[3 + z].s_font_name, fam[1].s_font_name, WGL_CC_FONT_NAME_LEN), 0);
        EXPECT_EQ(r[3 + z].ui2_trim_top, 4);
        EXPECT_EQ(r[3 + z].ui2_fixed_width, kStylesB[0].at_size[z].ui2_fixed_width);
    }
    EXPECT_EQ(tbl[1].pt_recs[2].ui2_fixed_width, 13);
    // A widget of style 7 takes the six records; command 1 with an unknown
    // style removes them.
    WGL_CC_CREATE_INFO_T ci = create_record();
    ci.ui4_font_style_id = 7;
    const HANDLE_T h = caption(ci);
    EXPECT_EQ(inst(h).t_frlm.ui2_reg_num, 6);
    const WGL_CC_FONT_SIZE_INFO_T fs{12345, 1280, 720, 100, 100};
    ASSERT_GE(cmdp(h, WGL_CMD_CC_SET_FONT_SIZE, &fs), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(inst(h).t_frlm.ui2_reg_num, 0);
    destroy(h);
}

// ---- Creation and destruction ---------------------------------------------

TEST_F(CcWidget, CreationChecksAndModes) {
    const struct {
        uint16_t clear;  // flags taken away
        uint16_t std;
        bool ok;
        bool b_708;
    } cases[] = {
        {0, WGL_CC_STD_EIA608, true, false},
        {0, WGL_CC_STD_CEA708, true, true},
        {0, 0, true, true},
        {0, WGL_CC_STD_MASK, false, false},
        {WGL_CC_INFO_FLAG_WIN_ATTR, 1, false, true},
        {WGL_CC_INFO_FLAG_PEN_FONT, 1, false, true},
        {WGL_CC_INFO_FLAG_PEN_COLOR, 1, false, true},
    };
    for (const auto &k : cases) {
        WGL_CC_CREATE_INFO_T ci = create_record(k.std);
        ci.t_info.ui2_flag = static_cast<uint16_t>(ci.t_info.ui2_flag & ~k.clear);
        HANDLE_T h = NULL_HANDLE;
        const int32_t r = create(ci, &h);
        if (!k.ok) {
            EXPECT_NE(r, WGLR_OK) << k.clear << " " << k.std;
            continue;
        }
        ASSERT_EQ(r, WGLR_OK) << k.std;
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
        const Inst t = inst(h);
        EXPECT_EQ((t.ui2_mode & WGL_CC_MODE_708) != 0, k.b_708) << k.std;
        EXPECT_EQ(t.ui2_state, WGL_CC_ST_ENABLED | WGL_CC_ST_SHOWN);
        EXPECT_EQ(t.ui2_render & WGL_CC_RF_UNPLACED, 0) << "the queued internal command placed it";
        EXPECT_EQ(t.t_cur.ui4_scrl_time, 264u);
        EXPECT_EQ(t.i4_avg_step_ms, 13);
        destroy(h);
    }
}

TEST_F(CcWidget, CreationCapsTheMaximumSize) {
    WGL_CC_CREATE_INFO_T ci = create_record();
    ci.ui2_max_width = 5000;
    ci.ui2_max_height = 300;
    const HANDLE_T h = caption(ci);
    const Inst t = inst(h);
    EXPECT_EQ(t.ui2_max_w, kCcMaxW);
    EXPECT_EQ(t.ui2_max_h, 300);
    destroy(h);
}

// Creation straight through the type's slot with the n-th allocation
// refused, for every n until it succeeds: each failure leaves nothing.
TEST_F(CcWidget, InjectedFailuresLeaveNothing) {
    WGL_CC_CREATE_INFO_T ci = create_record();
    ci.t_info.t_win_attr.ui1_border_type = 1;  // raised: a border instance of the heap
    const GL_RECT_T rc{0, 0, 200, 60};
    WGL_CREATE_INFO_T info{};
    info.ui4_content_type = WGL_CONTENT_TYPE_CC_DEF;
    info.pt_rect = &rc;
    info.ui4_canvas_width = 1280;
    info.ui4_canvas_height = 720;
    info.e_canvas_clr_mode = GL_COLORMODE_ARGB8888;
    info.h_canvas = canvas_;
    info.z_create_param = reinterpret_cast<uintptr_t>(&ci);
    // The instance partition taken up first: the instance then comes from
    // the heap, whose every allocation the loop refuses in turn.
    std::vector<void *> held;
    for (int i = 0; i < 18; ++i) {
        void *p = nullptr;
        ASSERT_EQ(wgl_cc_inst_create(&p, &info), 0);
        held.push_back(p);
    }
    WGL_TEST_SNAPSHOT_T snap{};
    x_wgl_test_snapshot(&snap);
    int failures = 0;
    for (long n = 0; n < 400; ++n) {
        void *pv_inst = nullptr;
        int32_t r = 0;
        {
            FailAllocs f(n);
            r = wgl_cc_inst_create(&pv_inst, &info);
        }
        if (r == 0) {
            ASSERT_NE(pv_inst, nullptr);
            EXPECT_EQ(wgl_cc_inst_destroy(pv_inst), 0);
            break;
        }
        ++failures;
        EXPECT_EQ(pv_inst, nullptr);
        EXPECT_EQ(x_wgl_test_leaks(&snap), 0u) << "after a failure at allocation " << n;
    }
    EXPECT_GT(failures, 1) << "the instance and the border at least";
    EXPECT_EQ(x_wgl_test_leaks(&snap), 0u);
    for (void *p : held) EXPECT_EQ(wgl_cc_inst_destroy(p), 0);
}

TEST_F(CcWidget, BorderTypeMap) {
    const uint32_t want[8] = {1, 4, 5, 3, 6, 7, 1, 1};
    for (uint8_t t = 0; t < 8; ++t) EXPECT_EQ(tvmw::wgl::cc::border_map(t), want[t]) << unsigned{t};
    EXPECT_EQ(tvmw::wgl::cc::border_map(255), 1u);
}

// ---- The command table ----------------------------------------------------

TEST_F(CcWidget, CommandChecks) {
    const HANDLE_T h = caption();
    UTF16_T text[64];
    for (auto &u : text) u = 'a';
    hold();
    const struct {
        const char *what;
        uint32_t code;
        const void *p1;
        uintptr_t p2;
        bool queued;  // answers a sequence number
        int32_t want;
    } cases[] = {
        {"63 units", WGL_CMD_CC_WRITE_TEXT, text, 63, true, 0},
        {"64 units", WGL_CMD_CC_WRITE_TEXT, text, 64, false, WGLR_BUF_TOO_SMALL},
        {"length 0", WGL_CMD_CC_WRITE_TEXT, text, 0, false, 0},
        {"no text", WGL_CMD_CC_WRITE_TEXT, nullptr, 3, false, WGLR_INV_ARG},
        {"type 64", WGL_CMD_CC_TYPE_TEXT, text, 64, false, WGLR_BUF_TOO_SMALL},
        {"masks 0", WGL_CMD_CC_RESET_OVRD, nullptr, 0, false, 0},
        {"mask A bit 11", WGL_CMD_CC_RESET_OVRD, pv(0x800), 0, false, WGLR_INV_ARG},
        {"mask B 0x4000", WGL_CMD_CC_RESET_OVRD, pv(1), 0x4000, false, WGLR_INV_ARG},
        {"masks", WGL_CMD_CC_RESET_OVRD, pv(0x7FF), 0x3FFF, true, 0},
        {"update 3", WGL_CMD_CC_UPDATE, pv(3), 0, false, WGLR_INV_ARG},
        {"update 2", WGL_CMD_CC_UPDATE, pv(2), 0, true, 0},
        {"row limit 5", WGL_CMD_CC_SET_ROW_LIMIT, pv(5), 0, false, WGLR_INV_ARG},
        {"pen loc fill 2", WGL_CMD_CC_SET_PEN_LOC, text, 2, false, WGLR_INV_ARG},
        {"pen loc fill 7", WGL_CMD_CC_SET_PEN_LOC, text, 7, false, WGLR_INV_ARG},
        {"pen loc null", WGL_CMD_CC_SET_PEN_LOC, nullptr, 3, false, WGLR_INV_ARG},
        {"forward type 2", WGL_CMD_CC_MOVE_PEN_FWD, pv(1), 2, false, WGLR_INV_ARG},
        {"forward type 3", WGL_CMD_CC_MOVE_PEN_FWD, pv(1), 3, true, 0},
        {"back type 3", WGL_CMD_CC_MOVE_PEN_BACK, pv(1), 3, false, WGLR_INV_ARG},
        {"to column fill 3", WGL_CMD_CC_MOVE_PEN_TO_COL, pv(1), 3, false, WGLR_INV_ARG},
        {"backspace flags 4", WGL_CMD_CC_BACKSPACE_IN_PARAG, pv(4), 0, false, WGLR_INV_ARG},
        {"no-effect 38 with 0", WGL_CMD_CC(38), pv(0), 0, false, WGLR_INV_ARG},
        {"no-effect 38 with 4", WGL_CMD_CC(38), pv(4), 0, true, 0},
        {"no-effect 15 fill 7", WGL_CMD_CC(15), text, 7, false, WGLR_INV_ARG},
        {"define null", WGL_CMD_CC_DEFINE_WIN, nullptr, 0, false, WGLR_INV_ARG},
        {"attr null", WGL_CMD_CC_SET_WIN_ATTR, nullptr, 0, false, WGLR_INV_ARG},
        {"pen font null", WGL_CMD_CC_SET_PEN_FONT, nullptr, 0, false, WGLR_INV_ARG},
        {"font size null", WGL_CMD_CC_SET_FONT_SIZE, nullptr, 0, false, WGLR_INV_ARG},
        {"override null", WGL_CMD_CC_SET_OVRD, nullptr, 0, true, 0},
        {"command 60", WGL_CMD_CC(60), nullptr, 0, false, WGLR_INV_CMD},
        {"internal 200", WGL_CMD_CC(200), nullptr, 0, false, WGLR_INV_CMD},
        {"other owner", 0x10002000u, nullptr, 0, false, WGLR_INV_CMD},
        {"common 2", WGL_CMD_COMMON_SET_COLOR, nullptr, 0, false, 0},
        {"common 8", WGL_CMD_COMMON_SET_TEXT_DIR, nullptr, 0, false, WGLR_INV_CMD},
        {"getter null", WGL_CMD_CC_GET_WIN_ATTR, nullptr, 0, false, WGLR_INV_ARG},
        {"getter 17 null", WGL_CMD_CC_GET_PEN_LOC, nullptr, 0, false, WGLR_INV_ARG},
        {"border forward", WGL_CC_CMD_FWD_BORDER, nullptr, 0, true, 0},
    };
    for (const auto &k : cases) {
        const int32_t r = cmdp(h, k.code, k.p1, k.p2);
        if (k.queued) {
            EXPECT_GE(r, 128) << k.what;
        } else {
            EXPECT_EQ(r, k.want) << k.what;
        }
    }
    // A too small font and size record.
    const WGL_CC_FONT_SIZE_INFO_T fs0{0, 0, 720, 0, 0};
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_SET_FONT_SIZE, &fs0), WGLR_INV_ARG);
    release();
    EXPECT_EQ(wgl_cc_default_proc(h, WGL_MSG_GET_FOCUS, nullptr, nullptr), WGLR_UNHANDLED_MSG);
    EXPECT_EQ(wgl_cc_default_proc(h, WGL_MSG_ACTIVATE, nullptr, nullptr), 0);
    destroy(h);
}

// Queued commands run in priority order: 130, 150 (52, 53), then 200 in
// posting order; each answers in notification 9 with its number.
TEST_F(CcWidget, PrioritiesAndResults) {
    WGL_CC_CREATE_INFO_T ci = create_record(WGL_CC_STD_EIA608);
    const HANDLE_T h = caption(ci);
    const HANDLE_T h708 = caption();
    g_parent.clear();
    hold();
    const int32_t s_tab = cmd(h, WGL_CMD_CC_SET_TAB_SIZE, 6);
    const int32_t s_lim = cmd(h, WGL_CMD_CC_SET_ROW_LIMIT, 4);
    const int32_t s_lim708 = cmd(h708, WGL_CMD_CC_SET_ROW_LIMIT, 1);
    const int32_t s_nop = cmd(h, WGL_CMD_CC(28), 77);
    ASSERT_GE(s_tab, 128);
    EXPECT_EQ(s_lim, s_tab + 1);
    release();
    const auto n = g_parent.list();
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[0].ui2_seq, s_lim);
    EXPECT_EQ(n[1].ui2_seq, s_lim708);
    EXPECT_EQ(n[2].ui2_seq, s_tab);
    EXPECT_EQ(n[3].ui2_seq, s_nop);
    for (const WGL_CC_NFY_T &x : n) EXPECT_EQ(x.h_widget, x.ui2_seq == s_lim708 ? h708 : h);
    EXPECT_EQ(result_of(s_lim), 0);
    EXPECT_EQ(result_of(s_lim708), WGLR_INV_CMD) << "no row limit on a CEA-708 window";
    EXPECT_EQ(inst(h).ui1_row_limit, 4);
    uint16_t tab = 0;
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_TAB_SIZE, &tab), 0);
    EXPECT_EQ(tab, 6);
    destroy(h708);
    destroy(h);
}

// A command sent from the parent's handler of notification 9 runs at once
// in the core's thread and answers its own result; no notification for it.
TEST_F(CcWidget, CommandFromNotificationRunsAtOnce) {
    const HANDLE_T h = caption();
    g_parent.clear();
    g_parent.h_resend = h;
    ASSERT_GE(cmd(h, WGL_CMD_CC_SET_TAB_SIZE, 3), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(g_parent.i4_resend_result.load(), 0);
    EXPECT_EQ(g_parent.list().size(), 1u);
    uint16_t tab = 0;
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_TAB_SIZE, &tab), 0);
    EXPECT_EQ(tab, 7) << "the command from the handler ran after the first";
    destroy(h);
}

// A full queue: notification 10 goes to the parent, the post answers -10
// (whatever the parent answered) and the command never runs.
TEST_F(CcWidget, FullQueueAnswersMinusTen) {
    const HANDLE_T h = caption();
    g_parent.clear();
    hold();
    for (int i = 0; i < 256; ++i) {
        const int32_t s = cmd(h, WGL_CMD_CC(28), 1);
        if (s < 128) {
            EXPECT_GE(s, 128) << i;
            break;
        }
    }
    EXPECT_EQ(cmd(h, WGL_CMD_CC_SET_TAB_SIZE, 9), -10);
    EXPECT_EQ(cmd(h, WGL_CMD_CC_CLEAR_QUEUE), 0);
    const auto n = g_parent.list();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].ui4_nc_code, WGL_NFY_CC_QUEUE_FULL);
    release();
    uint16_t tab = 0;
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_TAB_SIZE, &tab), 0);
    EXPECT_EQ(tab, 4) << "the lost command did not run";
    destroy(h);
}

TEST_F(CcWidget, SyncGettersAndCommonCommands) {
    const HANDLE_T h = caption();
    uint32_t v = 0;
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_SCRL_TIME, &v), 0);
    EXPECT_EQ(v, 264u);
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_STORED_1, &v), 0);
    EXPECT_EQ(v, 0x1111u);
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_STORED_2, &v), 0);
    EXPECT_EQ(v, 0x2222u);
    uint16_t z = 9;
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_ZERO, &z), 0);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_SET_APP_DATA, 0xC0FFEE), 0);
    EXPECT_EQ(cmdp(h, WGL_CMD_COMMON_GET_APP_DATA, &v), 0);
    EXPECT_EQ(v, 0xC0FFEEu);
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_GET_APP_DATA), WGLR_INV_ARG);
    WGL_CC_WIN_ATTR_T a{};
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_WIN_ATTR, &a), 0);
    EXPECT_EQ(a.t_clr_fill, argb(0xFF000000));
    EXPECT_EQ(a.ui1_fill_flash, 0);
    WGL_CC_PEN_FONT_T f{};
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_PEN_FONT, &f), 0);
    EXPECT_STREQ(f.s_font_name, "fnt_Default");
    WGL_HTMGR_PEN_COLOR_T c{};
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_PEN_COLOR, &c), 0);
    EXPECT_EQ(c.t_clr_text, argb(0xFFFFFFFF));
    WGL_CC_PEN_LOC_T loc{9, 9};
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_PEN_LOC, &loc), 0);
    EXPECT_EQ(loc.ui2_row, 0);
    EXPECT_EQ(loc.ui2_col, 0);
    // Window attributes come back as they were set.
    WGL_CC_WIN_ATTR_T in{};
    in.ui2_win_flag = WGL_CC_WIN_OPT_HOLD_ROWS | WGL_CC_WIN_OPT_COL_LIMIT;
    in.ui1_print_dir = 2;
    in.ui1_scroll_dir = 3;
    in.ui1_disp_effect = WGL_CC_EFFECT_FADE;
    in.ui4_effect_speed = 500;
    in.t_clr_fill = argb(0x80102030);
    in.ui1_fill_flash = 1;
    in.ui1_border_type = 3;
    in.t_clr_border = argb(0xFF405060);
    ASSERT_GE(cmdp(h, WGL_CMD_CC_SET_WIN_ATTR, &in), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(cmdp(h, WGL_CMD_CC_GET_WIN_ATTR, &a), 0);
    EXPECT_EQ(a.ui2_win_flag, in.ui2_win_flag);
    EXPECT_EQ(a.ui1_print_dir, 2);
    EXPECT_EQ(a.ui1_scroll_dir, 3);
    EXPECT_EQ(a.ui1_disp_effect, WGL_CC_EFFECT_FADE);
    EXPECT_EQ(a.ui4_effect_speed, 500u);
    EXPECT_EQ(a.t_clr_fill, in.t_clr_fill);
    EXPECT_EQ(a.ui1_fill_flash, 1);
    EXPECT_EQ(a.ui1_border_type, 3);
    EXPECT_EQ(a.t_clr_border, in.t_clr_border);
    EXPECT_NE(inst(h).pv_bdr, nullptr) << "a uniform border";
    destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// ---- Geometry -------------------------------------------------------------

// The window rectangle of a text size, with the instance's anchor, sizes
// and standard set straight in the record.
struct Geo {
    uint8_t anchor;
    uint16_t h, v;
    int32_t w, hh;
    bool b_708;
    uint16_t avail_w = 1280, avail_h = 720, max_w = 1280, max_h = 720;
};

GL_RECT_T rect_of(HANDLE_T h, const Geo &g, int32_t *pi4_r = nullptr) {
    tvmw::wgl::cc::Lock l(h);
    GL_RECT_T rc{};
    if (l.take() != 0) return rc;
    const Inst saved = *l;
    l->t_cur.ui1_anchor = g.anchor;
    l->t_cur.ui2_anchor_h = g.h;
    l->t_cur.ui2_anchor_v = g.v;
    l->ui2_mode = g.b_708 ? WGL_CC_MODE_708 : 0;
    l->ui2_avail_w = g.avail_w;
    l->ui2_avail_h = g.avail_h;
    l->ui2_max_w = g.max_w;
    l->ui2_max_h = g.max_h;
    const int32_t r = tvmw::wgl::cc::window_rect(l, g.w, g.hh, &rc);
    if (pi4_r != nullptr) *pi4_r = r;
    *l = saved;
    return rc;
}

// The rule as a model: anchored, kept inside, EIA-608 centred.
GL_RECT_T model(const Geo &g) {
    const int64_t W = std::min<int64_t>(g.w, g.max_w), H = std::min<int64_t>(g.hh, g.max_h);
    const int c = g.anchor % 3, r = g.anchor / 3;
    int64_t x = g.h - (c == 0 ? 0 : c == 1 ? W / 2 : W), y = g.v - (r == 0 ? 0 : r == 1 ? H / 2 : H);
    x = std::max<int64_t>(0, std::min<int64_t>(x, g.avail_w - W));
    y = std::max<int64_t>(0, std::min<int64_t>(y, g.avail_h - H));
    if (!g.b_708 && W <= g.avail_w) x = (g.avail_w - W) / 2;
    return GL_RECT_T{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + W),
                     static_cast<int32_t>(y + H)};
}

TEST_F(CcWidget, WindowRectangle) {
    const HANDLE_T h = caption();
    // The worked cases.
    EXPECT_EQ(rect_of(h, Geo{4, 360, 200, 200, 60, true}), (GL_RECT_T{260, 170, 460, 230}));
    EXPECT_EQ(rect_of(h, Geo{0, 1200, 10, 200, 60, true}), (GL_RECT_T{1080, 10, 1280, 70})) << "pushed left";
    EXPECT_EQ(rect_of(h, Geo{2, 100, 10, 200, 60, true}), (GL_RECT_T{0, 10, 200, 70})) << "starts at 0";
    EXPECT_EQ(rect_of(h, Geo{0, 10, 10, 600, 60, false}), (GL_RECT_T{340, 10, 940, 70})) << "608 centred";
    // Every anchor against the four edges, both standards.
    for (uint8_t a = 0; a < 9; ++a) {
        for (const auto &pos : {std::pair<uint16_t, uint16_t>{0, 360}, {1280, 360}, {640, 0}, {640, 720}}) {
            for (bool b708 : {false, true}) {
                const Geo g{a, pos.first, pos.second, 300, 90, b708};
                EXPECT_EQ(rect_of(h, g), model(g))
                    << unsigned{a} << " at " << pos.first << "," << pos.second << (b708 ? " 708" : " 608");
            }
        }
    }
    int32_t r = 0;
    (void)rect_of(h, Geo{9, 0, 0, 10, 10, true}, &r);
    EXPECT_EQ(r, WGLR_INTERNAL) << "anchor 9";
    // Content insets wider than the maximum width leave a text width of 0,
    // never less.
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        WGL_CC_CNT_INSET_T in{700, 700, 0, 0};
        ASSERT_EQ(tvmw::wgl::cc::cnt(*l, WGL_CNT_CC_SET_CNT_INSET, &in), 0);
    }
    const GL_RECT_T wide = rect_of(h, Geo{0, 0, 0, 200, 60, true});
    EXPECT_EQ(wide.i4_right - wide.i4_left, 1400) << "text width 0 plus both insets";
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        WGL_CC_CNT_INSET_T in{0, 0, 0, 0};
        ASSERT_EQ(tvmw::wgl::cc::cnt(*l, WGL_CNT_CC_SET_CNT_INSET, &in), 0);
    }
    destroy(h);
}

// Command 6 with the rows and columns the window has changes nothing and
// repaints nothing; other counts move the window.
TEST_F(CcWidget, RowsAndColumns) {
    const HANDLE_T h = caption();
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    g_parent.clear();
    x_wgl_test_paints_start();
    const int32_t s_same = cmd(h, WGL_CMD_CC_SET_ROW_COL, 4, 32);
    ASSERT_GE(s_same, 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    WGL_TEST_PAINT_T p[8];
    EXPECT_EQ(x_wgl_test_paints_get(p, 8), 0u);
    EXPECT_EQ(result_of(s_same), 0);
    GL_RECT_T before{}, after{};
    ASSERT_EQ(x_wgl_get_coords(h, 0, &before), WGLR_OK);
    const int32_t s_more = cmd(h, WGL_CMD_CC_SET_ROW_COL, 2, 16);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    x_wgl_test_paints_stop();
    EXPECT_EQ(result_of(s_more), 0);
    ASSERT_EQ(x_wgl_get_coords(h, 0, &after), WGLR_OK);
    EXPECT_LT(after.i4_right - after.i4_left, before.i4_right - before.i4_left);
    EXPECT_LT(after.i4_bottom - after.i4_top, before.i4_bottom - before.i4_top);
    const Inst t = inst(h);
    EXPECT_EQ(t.t_cur.ui2_rows, 2);
    EXPECT_EQ(t.t_cur.ui2_cols, 16);
    destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// ---- Pen and text ---------------------------------------------------------

struct Typed {
    uint16_t col;
    uint16_t pen;
    uint16_t len;
};

// Writes len units ('A' + i) at column col of row 0 and reads back the
// pen, the row's length and its units.
Typed write_at(HANDLE_T h, uint16_t col, uint16_t len, uint32_t code, std::u16string *ps_row) {
    EXPECT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_DELETE_ALL, nullptr, nullptr), 128);
    const WGL_CC_PEN_LOC_T loc{0, col};
    EXPECT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_SET_PEN_LOC, const_cast<WGL_CC_PEN_LOC_T *>(&loc), pv(4)), 128);
    UTF16_T txt[63];
    for (uint16_t i = 0; i < len; ++i) txt[i] = static_cast<UTF16_T>('A' + i);
    EXPECT_GE(x_wgl_do_cmd(h, code, txt, pv(len)), 128);
    EXPECT_EQ(x_wgl_test_cc_sync(10000), 0);
    Typed out{col, 0, 0};
    WGL_CC_PEN_LOC_T p{};
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PEN_LOC, &p, nullptr), 0);
    out.pen = p.ui2_col;
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_ROW_LEN, pv(0), &out.len), 0);
    ps_row->clear();
    tvmw::wgl::cc::Lock l(h);
    if (l.take() == 0) {
        WGL_HTMGR_T &d = l->t_doc;
        for (uint16_t i = 1; i < d.t_tbm.ui2_len; ++i) {  // unit 0 is the document's head mark
            const UTF16_T u = d.t_tbm.pw2s_buf[i];
            if (u == '\n') break;
            ps_row->push_back(static_cast<char16_t>(u));
        }
    }
    return out;
}

// The typing model of a 32-column window with the column limit: what is
// written, where the pen ends, and what the last column holds.
TEST_F(CcWidget, TypingModelWithColumnLimit) {
    const HANDLE_T h = caption608(4, WGL_CC_WIN_OPT_COL_LIMIT);
    const struct {
        uint16_t col, len;
        uint16_t pen;      // the pen's column afterwards
        uint16_t row_len;  // units of row 0
        char16_t last;     // the unit in column 31 (0: none)
    } cases[] = {
        {0, 5, 5, 5, 0},                               // room for all
        {26, 5, 31, 31, 0},                            // ends just before the last column
        {27, 5, 31, 32, u'E'},                         // the fifth lands in the last column... and the pen stays on it
        {30, 5, 31, 32, u'E'},                         // 1 unit at 30, the last replaces 31
        {31, 5, 31, 32, u'E'},                         // in the last column: only the last unit
        {31, 1, 31, 32, u'A'}, {0, 40, 31, 32, u'h'},  // 'A' + 39, the text's last unit
    };
    for (const auto &k : cases) {
        std::u16string row;
        const Typed t = write_at(h, k.col, k.len, WGL_CMD_CC_WRITE_TEXT, &row);
        EXPECT_EQ(t.pen, k.pen) << k.col << "+" << k.len;
        EXPECT_EQ(t.len, k.row_len) << k.col << "+" << k.len;
        if (k.last != 0) {
            ASSERT_GE(row.size(), 32u) << k.col << "+" << k.len;
            EXPECT_EQ(row[31], k.last) << k.col << "+" << k.len;
        }
        EXPECT_LE(row.size(), 32u) << k.col << "+" << k.len;
    }
    destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// Sets the stamps of an instance under its lock.
void set_stamps(HANDLE_T h, const std::vector<uint32_t> &v) {
    tvmw::wgl::cc::Lock l(h);
    ASSERT_EQ(l.take(), 0);
    std::memset(l->aui4_stamp, 0, sizeof l->aui4_stamp);
    for (size_t i = 0; i < v.size() && i < WGL_CC_STAMPS; ++i) l->aui4_stamp[i] = v[i];
}

int32_t write_row(HANDLE_T h, uint16_t row, const char *s) {
    const WGL_CC_PEN_LOC_T loc{row, 0};
    int32_t r = x_wgl_do_cmd(h, WGL_CMD_CC_SET_PEN_LOC, const_cast<WGL_CC_PEN_LOC_T *>(&loc), pv(4));
    if (r < 128) return r;
    UTF16_T txt[63];
    const size_t n = std::strlen(s);
    for (size_t i = 0; i < n; ++i) txt[i] = static_cast<UTF16_T>(s[i]);
    return x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, txt, pv(n));
}

// n rows of "x", each ended by a carriage return that does not scroll.
void x_rows(HANDLE_T h, int n) {
    const UTF16_T x[1] = {'x'};
    for (int i = 0; i < n; ++i) {
        ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(x), pv(1)), 128);
        ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_CARRIAGE_RETURN, pv(0), nullptr), 128);
    }
}

bool row_empty(HANDLE_T h, uint16_t parag) {
    tvmw::wgl::cc::Lock l(h);
    BOOL_T e = FALSE;
    if (l.take() != 0 || wgl_htmgr_check_parag_empty(&l->t_doc, parag, 1, &e) != 0) return false;
    return e != FALSE;
}

// Row-limit mode 1: a fifth row written clears the row written longest
// ago, its age counted as now - stamp: a row stamped just before the
// 32-bit tick wrapped is older than one stamped after it.
TEST_F(CcWidget, RowLimitClearsTheOldest) {
    const HANDLE_T h = caption608(15);
    ASSERT_GE(cmd(h, WGL_CMD_CC_SET_ROW_LIMIT, 1), 128);
    for (uint16_t r = 0; r < 4; ++r) ASSERT_GE(write_row(h, r, "abc"), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    for (uint16_t r = 0; r < 4; ++r) EXPECT_FALSE(row_empty(h, r)) << r;
    x_wgl_test_ticks(5);
    const uint32_t now = x_os_get_sys_tick();
    // Row 2 was written half the tick's range ago: its stamp is the largest
    // number and its age the oldest.
    set_stamps(h, {now - 3, now - 2, now - 0x7FFFFFF0u, now - 1});
    ASSERT_GE(write_row(h, 4, "xyz"), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_TRUE(row_empty(h, 2)) << "the oldest row";
    for (uint16_t r : {0, 1, 3, 4}) EXPECT_FALSE(row_empty(h, r)) << r;
    const Inst t = inst(h);
    EXPECT_EQ(t.aui4_stamp[2], 0u);
    EXPECT_NE(t.aui4_stamp[4], 0u) << "a written row is never stamped 0";
    destroy(h);
}

// Inserting 2 paragraphs at 3 moves the stamps down; dropping rows moves
// them up, never by more than the 15 kept.
TEST_F(CcWidget, StampsFollowTheRows) {
    const HANDLE_T h = caption608(15);
    ASSERT_GE(cmd(h, WGL_CMD_CC_SET_ROW_LIMIT, 1), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    std::vector<uint32_t> s;
    for (uint32_t i = 0; i < 15; ++i) s.push_back(100 + i);
    set_stamps(h, s);
    ASSERT_GE(cmd(h, WGL_CMD_CC_INSERT_PARAGS, 3, 2), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    Inst t = inst(h);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(t.aui4_stamp[i], 100 + i) << i;
    EXPECT_EQ(t.aui4_stamp[3], 0u);
    EXPECT_EQ(t.aui4_stamp[4], 0u);
    for (uint32_t i = 5; i < 15; ++i) EXPECT_EQ(t.aui4_stamp[i], 100 + i - 2) << i;
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        tvmw::wgl::cc::shift_stamps(*l, 3);
        EXPECT_EQ(l->aui4_stamp[0], 0u);  // was stamp[3]
        EXPECT_EQ(l->aui4_stamp[2], 100u + 3);
        EXPECT_EQ(l->aui4_stamp[11], 100u + 12);
        EXPECT_EQ(l->aui4_stamp[12], 0u);
        EXPECT_EQ(l->aui4_stamp[14], 0u);
        tvmw::wgl::cc::shift_stamps(*l, 20);
        for (uint32_t x : l->aui4_stamp) EXPECT_EQ(x, 0u);
    }
    destroy(h);
}

// Hold rows: the pen placed on row 15 of a 15-row window suspends the text
// commands (they answer 0 and change nothing) until 16 rows make it a row.
TEST_F(CcWidget, SuspensionBelowTheLastRow) {
    const HANDLE_T h = caption608(15, WGL_CC_WIN_OPT_HOLD_ROWS);
    g_parent.clear();
    const uint16_t len0 = inst(h).t_doc.t_tbm.ui2_len;
    const int32_t s_write = write_row(h, 15, "lost");
    ASSERT_GE(s_write, 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    Inst t = inst(h);
    EXPECT_NE(t.ui2_render & WGL_CC_RF_SUSPENDED, 0);
    EXPECT_EQ(t.ui2_susp_row, 15);
    EXPECT_EQ(result_of(s_write), 0) << "the write answers 0";
    EXPECT_EQ(t.t_doc.t_tbm.ui2_len, len0) << "nothing written";
    ASSERT_GE(cmd(h, WGL_CMD_CC_SET_ROW_COL, 16, 32), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    t = inst(h);
    EXPECT_EQ(t.ui2_render & WGL_CC_RF_SUSPENDED, 0);
    EXPECT_EQ(t.ui2_susp_row, 0);
    destroy(h);
}

// The pen past the last column (placed before the column limit came on):
// a write moves it back to the last column, whose unit it replaces.
TEST_F(CcWidget, WriteFromPastTheLastColumn) {
    WGL_CC_CREATE_INFO_T ci = create_record(WGL_CC_STD_EIA608);
    const HANDLE_T h = caption(ci);
    const WGL_CC_PEN_LOC_T loc{0, 34};
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_SET_PEN_LOC, const_cast<WGL_CC_PEN_LOC_T *>(&loc), pv(4)), 128);
    WGL_CC_WIN_ATTR_T a = ci.t_info.t_win_attr;
    a.ui2_win_flag = WGL_CC_WIN_OPT_COL_LIMIT;
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_SET_WIN_ATTR, &a, nullptr), 128);
    const UTF16_T txt[3] = {'x', 'y', 'z'};
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(txt), pv(3)), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    WGL_CC_PEN_LOC_T p{};
    ASSERT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PEN_LOC, &p, nullptr), 0);
    EXPECT_EQ(p.ui2_col, 31);
    const Inst t = inst(h);
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        ASSERT_GT(l->t_doc.t_tbm.ui2_len, 31);
        EXPECT_EQ(l->t_doc.t_tbm.pw2s_buf[1 + 31], 'z') << "column 31 (the buffer starts with a mark)";
    }
    (void)t;
    destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// The record commands take payloads of their records' sizes (the pen font
// 48 bytes, the colours 14, the overrides 84 here): each runs and answers 0.
TEST_F(CcWidget, RecordCommandsRun) {
    const WGL_CC_CREATE_INFO_T ci = create_record();
    const HANDLE_T h = caption(ci);
    g_parent.clear();
    WGL_CC_PEN_FONT_T f = ci.t_info.t_pen_font;
    f.ui1_pen_font = 2;
    const int32_t s_font = x_wgl_do_cmd(h, WGL_CMD_CC_SET_PEN_FONT, &f, nullptr);
    WGL_HTMGR_PEN_COLOR_T c{argb(0xFF00FF00), argb(0xFF0000FF), argb(0xFF123456), 5, 0};
    const int32_t s_clr = x_wgl_do_cmd(h, WGL_CMD_CC_SET_PEN_COLOR, &c, nullptr);
    WGL_CC_OVRD_ATTR_T o{};
    o.ui2_flag = WGL_CC_OVRD_TEXT_CLR | WGL_CC_OVRD_BORDER_TYPE;
    o.t_clr_text = argb(0xFFFF0000);
    o.ui1_border_type = 1;
    const int32_t s_ovrd = x_wgl_do_cmd(h, WGL_CMD_CC_SET_OVRD, &o, nullptr);
    ASSERT_GE(s_font, 128);
    ASSERT_GE(s_clr, 128);
    ASSERT_GE(s_ovrd, 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(result_of(s_font), 0);
    EXPECT_EQ(result_of(s_clr), 0);
    EXPECT_EQ(result_of(s_ovrd), 0);
    WGL_CC_PEN_FONT_T fo{};
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PEN_FONT, &fo, nullptr), 0);
    EXPECT_EQ(fo.ui1_pen_font, 2);
    WGL_HTMGR_PEN_COLOR_T co{};
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PEN_COLOR, &co, nullptr), 0);
    EXPECT_EQ(co.t_clr_text, argb(0xFF00FF00));
    EXPECT_EQ(co.ui1_clr_flag1, 1) << "a nonzero flag byte is stored as 1";
    Inst t = inst(h);
    EXPECT_NE(t.pv_bdr, nullptr) << "the overridden border type: raised";
    EXPECT_EQ(t.t_ovrd.ui2_flag, o.ui2_flag);
    // Command 22 without a record clears every override; the border goes.
    const int32_t s_clear = x_wgl_do_cmd(h, WGL_CMD_CC_SET_OVRD, nullptr, nullptr);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(result_of(s_clear), 0);
    t = inst(h);
    EXPECT_EQ(t.t_ovrd.ui2_flag, 0);
    EXPECT_EQ(t.pv_bdr, nullptr);
    destroy(h);
}

// A roll-up window that drops its scrolled-out rows: the row getters answer
// as after the drop, and the document stays as it is until the core thread
// drops them.
TEST_F(CcWidget, RowGettersAnswerAsAfterTheDrop) {
    WGL_CC_CREATE_INFO_T ci = create_record(WGL_CC_STD_EIA608);
    ci.t_info.ui2_row_count = 2;
    ci.t_info.t_win_attr.ui2_win_flag = WGL_CC_WIN_OPT_ROLL_UP;
    const HANDLE_T h = caption(ci);
    for (int i = 0; i < 5; ++i) {
        const UTF16_T txt[2] = {static_cast<UTF16_T>('a' + i), 'x'};
        ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(txt), pv(2)), 128);
        if (i < 4) {
            ASSERT_GE(cmd(h, WGL_CMD_CC_CARRIAGE_RETURN, 0), 128);
        }
    }
    // Dropping switched on only now: five rows, of which two are in view.
    WGL_CC_INFO_T d = ci.t_info;
    d.ui2_flag |= WGL_CC_INFO_FLAG_DROP_ROWS;
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_DEFINE_WIN, &d, nullptr), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    const auto parags_in = [h] {
        tvmw::wgl::cc::Lock l(h);
        return l.take() == 0 ? wgl_htmgr_get_paragraph_num(&l->t_doc) : uint16_t{0};
    };
    const uint16_t parags_before = parags_in();
    uint16_t parags = 0, rows = 0, top = 0;
    WGL_CC_PEN_LOC_T pen{};
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PARAG_NUM, &parags, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_ROW_NUM, &rows, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_TOP_ROW, &top, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PEN_LOC, &pen, nullptr), 0);
    EXPECT_EQ(parags_in(), parags_before) << "the getters dropped nothing";
    // The core thread drops them (a pen placement does, first).
    const WGL_CC_PEN_LOC_T loc{1, 0};
    WGL_CC_PEN_LOC_T here = pen;
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_SET_PEN_LOC, const_cast<WGL_CC_PEN_LOC_T *>(&loc), pv(3)), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    uint16_t parags2 = 0, rows2 = 0, top2 = 0;
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PARAG_NUM, &parags2, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_ROW_NUM, &rows2, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_TOP_ROW, &top2, nullptr), 0);
    EXPECT_EQ(parags2, parags);
    EXPECT_EQ(rows2, rows);
    EXPECT_EQ(top2, top);
    EXPECT_LT(parags, parags_before) << "rows had scrolled out";
    EXPECT_EQ(parags_in(), parags);
    (void)here;
    destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// ---- Visibility, flash and scrolling --------------------------------------

uint16_t cnt_flags(HANDLE_T h) {
    tvmw::wgl::cc::Lock l(h);
    if (l.take() != 0 || l->pv_cnt == nullptr) return 0xFFFF;
    return static_cast<const WGL_CC_CNT_DEF_T *>(l->pv_cnt)->ui2_flags;
}

// On the manual tick: with flashing text present the phase flips every 60
// ticks (600 ms) in the core's thread, and stops with the flashing.
TEST_F(CcWidget, FlashAlternatesEverySixtyTicks) {
    const HANDLE_T h = caption();
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        ASSERT_EQ(tvmw::wgl::cc::flash_control(*l, true), 0);
    }
    const auto off = [h] { return (inst(h).ui2_render & WGL_CC_RF_FLASH_OFF) != 0; };
    const auto tick = [](uint32_t n) {
        x_wgl_test_ticks(n);
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    };
    tick(60);
    EXPECT_TRUE(off());
    EXPECT_NE(cnt_flags(h) & WGL_CC_CNT_FLAG_FLASH_OFF, 0);
    tick(59);
    EXPECT_TRUE(off());
    tick(1);
    EXPECT_FALSE(off());
    EXPECT_EQ(cnt_flags(h) & WGL_CC_CNT_FLAG_FLASH_OFF, 0);
    tick(60);
    EXPECT_TRUE(off());
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        ASSERT_EQ(tvmw::wgl::cc::flash_control(*l, false), 0);
    }
    EXPECT_FALSE(off()) << "stopping ends in the visible phase";
    tick(120);
    EXPECT_FALSE(off());
    EXPECT_EQ(inst(h).ui2_render & WGL_CC_RF_FLASH, 0);
    destroy(h);
}

// A flash tick for a window with no flashing part does nothing.
TEST_F(CcWidget, FlashTickWithoutFlashDoesNothing) {
    const HANDLE_T h = caption();
    const Inst before = inst(h);
    EXPECT_EQ(tvmw::wgl::cc::flash_tick(h), 0);
    EXPECT_EQ(inst(h).ui2_render, before.ui2_render);
    destroy(h);
}

// Twenty carriage returns in a three-row roll-up window, scrolling once its
// rows are full, leave it where keeping the last rows puts the same text.
TEST_F(CcWidget, CarriageReturnsEqualKeepLastRows) {
    const HANDLE_T a = caption608(3, WGL_CC_WIN_OPT_ROLL_UP);
    const HANDLE_T b = caption608(3, WGL_CC_WIN_OPT_ROLL_UP);
    const UTF16_T x[1] = {'x'};
    for (int i = 0; i < 20; ++i) {
        for (HANDLE_T h : {a, b}) {
            ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(x), pv(1)), 128);
        }
        // As a host's decoder rolls up: once the window's three rows hold text.
        ASSERT_GE(cmd(a, WGL_CMD_CC_CARRIAGE_RETURN, i >= 2 ? 1 : 0), 128);
        ASSERT_GE(cmd(b, WGL_CMD_CC_CARRIAGE_RETURN, 0), 128);
    }
    ASSERT_GE(cmd(b, WGL_CMD_CC_UPDATE, 1), 128);  // keep the last rows
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    uint16_t ta = 0, tb = 0, ra = 0, rb = 0;
    EXPECT_EQ(x_wgl_do_cmd(a, WGL_CMD_CC_GET_TOP_ROW, &ta, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(b, WGL_CMD_CC_GET_TOP_ROW, &tb, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(a, WGL_CMD_CC_GET_ROW_NUM, &ra, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(b, WGL_CMD_CC_GET_ROW_NUM, &rb, nullptr), 0);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(ta, tb);
    EXPECT_GT(ta, 0) << "it scrolled";
    destroy(b);
    destroy(a);
}

// Without roll-up a display update scrolls nothing.
TEST_F(CcWidget, UpdateWithoutRollUpKeepsTheTop) {
    const HANDLE_T h = caption608(2);
    x_rows(h, 6);
    ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 0), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    uint16_t top = 9;
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_TOP_ROW, &top, nullptr), 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(inst(h).ui2_render & WGL_CC_RF_CHANGED, 0) << "what changed was rendered";
    destroy(h);
}

// Smooth scrolling switched on twice: the second changes nothing.
TEST_F(CcWidget, SmoothScrollOnTwice) {
    const HANDLE_T h = caption();
    g_parent.clear();
    const int32_t s1 = cmd(h, WGL_CMD_CC_SET_SMOOTH_SCRL, 1);
    const int32_t s2 = cmd(h, WGL_CMD_CC_SET_SMOOTH_SCRL, 1);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(result_of(s1), 0);
    EXPECT_EQ(result_of(s2), 0);
    EXPECT_NE(inst(h).t_cur.ui4_opts & WGL_CC_OPT_SMTH_SCRL, 0u);
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        EXPECT_NE(static_cast<const WGL_CC_CNT_DEF_T *>(l->pv_cnt)->ui4_options & WGL_CC_CNT_OPT_ROW_ROOM, 0u);
    }
    ASSERT_GE(cmd(h, WGL_CMD_CC_SET_SMOOTH_SCRL, 0), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(inst(h).t_cur.ui4_opts & WGL_CC_OPT_SMTH_SCRL, 0u);
    destroy(h);
}

// Hide and show through commands 4 and 5: the widget follows, and so does
// the content's state word.
TEST_F(CcWidget, ShowAndHide) {
    const HANDLE_T h = caption();
    uint8_t vis = 9;
    app_->run([&] { ASSERT_EQ(x_wgl_show(parent_, 0), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    ASSERT_EQ(x_wgl_get_visibility(h, &vis), WGLR_OK);
    EXPECT_EQ(vis, 1);
    ASSERT_GE(cmd(h, WGL_CMD_CC_SHOW, 0, 1), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    ASSERT_EQ(x_wgl_get_visibility(h, &vis), WGLR_OK);
    EXPECT_EQ(vis, 0);
    EXPECT_EQ(inst(h).ui2_state & WGL_CC_ST_SHOWN, 0);
    ASSERT_GE(cmd(h, WGL_CMD_CC_SHOW_2, 1, 1), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    ASSERT_EQ(x_wgl_get_visibility(h, &vis), WGLR_OK);
    EXPECT_EQ(vis, 1);
    EXPECT_NE(inst(h).ui2_state & WGL_CC_ST_SHOWN, 0);
    destroy(h);
}

// Hiding a window repaints what showed of it: with the repaint asked for
// and nothing changed since it was painted, only its opaque area (the band
// of its text rows when its fill is transparent and it has no border, the
// whole window otherwise, nothing when no row holds text); a window changed
// since is hidden by the framework, which repaints its whole rectangle;
// without the repaint, nothing.
TEST_F(CcWidget, HidingRepaintsTheOpaqueArea) {
    app_->run([&] { ASSERT_EQ(x_wgl_show(parent_, 0), WGLR_OK); });
    enum Want { kNothing, kTextRow1, kWindow };
    const struct {
        const char *name;
        uint32_t ui4_fill;
        uint8_t ui1_border;
        bool b_text, b_changed, b_repaint;
        Want want;
    } cases[] = {
        {"transparent", 0x00000000, 0, true, false, true, kTextRow1},
        {"transparent, empty", 0x00000000, 0, false, false, true, kNothing},
        {"opaque fill", 0xFF000000, 0, true, false, true, kWindow},
        {"transparent, bordered", 0x00000000, 3, true, false, true, kWindow},
        {"changed", 0x00000000, 0, true, true, true, kWindow},
        {"no repaint", 0xFF000000, 0, true, false, false, kNothing},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        WGL_CC_CREATE_INFO_T ci = create_record(WGL_CC_STD_EIA608);
        ci.t_info.t_win_attr.t_clr_fill = argb(k.ui4_fill);
        ci.t_info.t_win_attr.ui1_border_type = k.ui1_border;
        const HANDLE_T h = caption(ci);
        const WGL_CC_PEN_LOC_T loc{1, 0};
        const UTF16_T ab[2] = {'a', 'b'};
        if (k.b_text) {
            ASSERT_GE(cmdp(h, WGL_CMD_CC_SET_PEN_LOC, &loc, 5), 128);
            ASSERT_GE(cmdp(h, WGL_CMD_CC_WRITE_TEXT, ab, 2), 128);
        }
        ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 0), 128);
        if (k.b_changed) {
            ASSERT_GE(cmdp(h, WGL_CMD_CC_WRITE_TEXT, ab, 2), 128);
        }
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        GL_RECT_T rc{}, tr{};
        int32_t h0 = 0, h1 = 0;
        ASSERT_EQ(x_wgl_get_coords(h, 2, &rc), WGLR_OK);
        {
            tvmw::wgl::cc::Lock l(h);
            ASSERT_EQ(l.take(), 0);
            tr = static_cast<const WGL_CC_CNT_DEF_T *>(l->pv_cnt)->t_rc_text;
            const WGL_HTMGR_ROW_T *r = l->t_doc.t_row_head.pt_next;
            h0 = r->ui2_height;
            h1 = r->pt_next != nullptr ? r->pt_next->ui2_height : 0;
        }
        x_wgl_test_paints_start();
        ASSERT_GE(cmd(h, WGL_CMD_CC_SHOW, 0, k.b_repaint ? 1 : 0), 128);
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        WGL_TEST_PAINT_T p[8];
        const uint32_t n = x_wgl_test_paints_get(p, 8);
        x_wgl_test_paints_stop();
        uint8_t vis = 9;
        ASSERT_EQ(x_wgl_get_visibility(h, &vis), WGLR_OK);
        EXPECT_EQ(vis, 0);
        if (k.want == kNothing) {
            EXPECT_EQ(n, 0u) << p[0].t_region;
        } else {
            const GL_RECT_T band{rc.i4_left + tr.i4_left, rc.i4_top + tr.i4_top + h0, rc.i4_left + tr.i4_right,
                                 rc.i4_top + tr.i4_top + h0 + h1};
            ASSERT_EQ(n, 1u);
            EXPECT_EQ(p[0].t_region, k.want == kWindow ? rc : band) << "window " << rc;
        }
        destroy(h);
    }
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// ---- Life cycles and threads ----------------------------------------------

// Widgets created and destroyed with commands still queued for them: the
// commands of a destroyed widget never run, and the framework's counters
// come back to where they were.
TEST_F(CcWidget, CreateDestroyWithQueuedCommands) {
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    WGL_TEST_SNAPSHOT_T snap{};
    x_wgl_test_snapshot(&snap);
    const int rounds = loop_count(1000);
    const UTF16_T txt[4] = {'a', 'b', 'c', 'd'};
    for (int i = 0; i < rounds; ++i) {
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(create(create_record(i % 2 == 0 ? WGL_CC_STD_EIA608 : WGL_CC_STD_CEA708), &h), WGLR_OK);
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);  // held only while it waits on an empty queue
        hold();
        ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(txt), pv(4)), 128);
        ASSERT_GE(cmd(h, WGL_CMD_CC_CARRIAGE_RETURN, 1), 128);
        ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 0), 128);
        destroy(h);
        release();
    }
    EXPECT_EQ(x_wgl_test_leaks(&snap), 0u);
}

// Commands queued for a caption widget that is then destroyed, and a
// widget of another type made next: on the freed value (a host that hands
// it out again at once) or on another (the control). None of the commands
// runs: no result is notified for them.
TEST_F(CcWidget, QueuedCommandsWhenAnotherTypeTakesTheValue) {
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    const UTF16_T txt[2] = {'a', 'b'};
    for (const bool reuse : {false, true}) {
        for (int attempt = 0;; ++attempt) {
            SCOPED_TRACE(reuse ? "value taken at once" : "rotating values");
            tvmw::test::HandleMode mode(reuse);
            HANDLE_T h1 = NULL_HANDLE;
            ASSERT_EQ(create(create_record(WGL_CC_STD_CEA708), &h1), WGLR_OK);
            ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
            g_parent.clear();
            hold();
            const int32_t seq[3] = {x_wgl_do_cmd(h1, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(txt), pv(2)),
                                    cmd(h1, WGL_CMD_CC_CARRIAGE_RETURN, 1), cmd(h1, WGL_CMD_CC_UPDATE, 0)};
            destroy(h1);
            auto make = [&] { return tvmw::test::make_frame(*app_, parent_); };
            const HANDLE_T h2 = reuse ? tvmw::test::made_on_value(h1, make, [&](HANDLE_T h) { destroy(h); }) : make();
            release();
            ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
            for (int32_t q : seq) {
                EXPECT_GE(q, 128);
                EXPECT_EQ(result_of(q), -999) << "command " << q << " ran";
            }
            destroy(h2);
            const bool taken = !reuse || h2 == h1;
            if (taken || attempt == tvmw::test::kValueAttempts) {
                EXPECT_TRUE(taken) << "the value was never handed out again";
                break;
            }
        }
    }
}

// The core has checked a queued command's widget and is about to run it
// when the widget is destroyed and a widget of another type made next, on
// the freed value (a host that hands it out again at once) or on another
// (the control): the command finds no caption widget and answers -2; it
// never runs on the other widget's instance.
namespace window {
std::function<void()> g_swap;  // run once, in the core thread, before the command
std::atomic<bool> g_b_swapped{false};
std::atomic<int32_t> g_i4_answer{-999};  // the command's, from the widget's executor
int32_t swap_then_exec(HANDLE_T h_widget, const WGL_CCCORE_MSG_T *pt_msg) {
    if (!g_b_swapped.exchange(true)) g_swap();
    // The widget's own executor again, as its init puts it in place.
    const WGL_CC_INIT_T i = init_record(0x19, nullptr);
    if (x_wgl_cc_init(0, &i) != 0) return -998;
    WGL_CCCORE_MSG_T m = *pt_msg;
    m.h_widget = h_widget;
    g_i4_answer = wgl_cc_async_msg_proc(&m, 0);
    return g_i4_answer;
}
}  // namespace window

TEST_F(CcWidget, CommandCheckedThenItsValueTakenByAnotherType) {
    for (const bool reuse : {false, true}) {
        for (int attempt = 0;; ++attempt) {
            SCOPED_TRACE(reuse ? "value taken at once" : "rotating values");
            const HANDLE_T h1 = caption();
            HANDLE_T h2 = NULL_HANDLE;
            window::g_b_swapped = false;
            window::g_i4_answer = -999;
            window::g_swap = [&] {
                handle_lib_set_reuse_at_once(reuse ? 1 : 0);
                destroy(h1);
                auto make = [&] { return tvmw::test::make_frame(*app_, parent_); };
                h2 = reuse ? tvmw::test::made_on_value(h1, make, [&](HANDLE_T h) { destroy(h); }) : make();
                tvmw::test::back_to_the_runs_handle_mode();
            };
            g_parent.clear();
            hold();
            wgl_cccore_set_exec(window::swap_then_exec, nullptr);
            const int32_t seq = cmd(h1, WGL_CMD_CC_CARRIAGE_RETURN, 1);
            release();
            ASSERT_TRUE(window::g_b_swapped.load());
            EXPECT_GE(seq, 128);
            EXPECT_EQ(window::g_i4_answer.load(), WGLR_INV_HANDLE);
            destroy(h2);
            const bool taken = !reuse || h2 == h1;
            if (taken || attempt == tvmw::test::kValueAttempts) {
                EXPECT_TRUE(taken) << "the value was never handed out again";
                break;
            }
        }
    }
}

// Four host threads post to two widgets while the widget manager paints
// them and the flash timer ticks; run under ThreadSanitizer with the lock
// checker on.
TEST_F(CcWidget, PostersPaintsAndFlashTicks) {
    const HANDLE_T w[2] = {caption(), caption608(3, WGL_CC_WIN_OPT_ROLL_UP)};
    app_->run([&] { ASSERT_EQ(x_wgl_show(parent_, 0), WGLR_OK); });
    for (HANDLE_T h : w) {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        ASSERT_EQ(tvmw::wgl::cc::flash_control(*l, true), 0);
    }
    std::atomic<int> posted{0};
    const int per_thread = loop_count(300);
    auto poster = [&](unsigned k) {
        const HANDLE_T h = w[k % 2];
        const UTF16_T txt[3] = {'x', 'y', static_cast<UTF16_T>('0' + k)};
        for (int i = 0; i < per_thread; ++i) {
            int32_t r = 0;
            switch (i % 5) {
            case 0: r = x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(txt), pv(3)); break;
            case 1: r = cmd(h, WGL_CMD_CC_CARRIAGE_RETURN, i % 2); break;
            case 2: r = cmd(h, WGL_CMD_CC_UPDATE, 0); break;
            case 3: {
                uint16_t n = 0;
                (void)x_wgl_do_cmd(h, WGL_CMD_CC_GET_ROW_NUM, &n, nullptr);
                r = 128;
                break;
            }
            default: r = cmd(h, WGL_CMD_CC_SHOW, i % 3 != 0, 1); break;
            }
            if (r >= 128) ++posted;
        }
    };
    std::vector<std::thread> th;
    for (unsigned k = 0; k < 4; ++k) th.emplace_back(poster, k);
    for (int i = 0; i < 6; ++i) {
        x_wgl_test_ticks(60);
        app_->run([&] { (void)x_wgl_repaint(parent_, nullptr, TRUE); });
    }
    for (auto &t : th) t.join();
    // The posters may have filled the queue (their commands then lost, as a
    // host's are): the fence goes in once there is room.
    ASSERT_TRUE(wait_until([] { return x_wgl_test_cc_sync(10000) == 0; }));
    EXPECT_GT(posted.load(), 0);
    for (HANDLE_T h : w) destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// Define window: which parts of the record apply by its flags.
TEST_F(CcWidget, DefineWindowFlags) {
    const WGL_CC_CREATE_INFO_T ci = create_record();
    const struct {
        uint16_t flags;
        bool shown, drop, cnt_opt, attr, font, colour;
    } cases[] = {
        {0x380 | 0x10 | 0x20 | 0x40, true, true, true, true, true, true},
        {0x380, false, false, false, true, true, true},
        {0x300 | 0x10, true, false, false, false, true, true},
        {0x280 | 0x10, true, false, false, true, false, true},
        {0x180 | 0x10, true, false, false, true, true, false},
    };
    for (const auto &k : cases) {
        const HANDLE_T h = caption(ci);
        WGL_CC_INFO_T d = ci.t_info;
        d.ui2_flag = static_cast<uint16_t>(k.flags | WGL_CC_STD_CEA708);
        d.t_win_attr.t_clr_fill = argb(0xFF112233);
        d.t_pen_font.ui1_pen_font = 2;
        d.t_pen_color.t_clr_text = argb(0xFF445566);
        ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_DEFINE_WIN, &d, nullptr), 128);
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
        const Inst t = inst(h);
        EXPECT_EQ((t.ui2_state & WGL_CC_ST_SHOWN) != 0, k.shown) << std::hex << k.flags;
        EXPECT_EQ((t.t_cur.ui4_opts & WGL_CC_OPT_DROP_ROWS) != 0, k.drop) << std::hex << k.flags;
        uint8_t opt5 = 9;
        {
            tvmw::wgl::cc::Lock l(h);
            ASSERT_EQ(l.take(), 0);
            ASSERT_EQ(tvmw::wgl::cc::cnt(*l, WGL_CNT_CC_GET_OPT_5, &opt5), 0);
        }
        EXPECT_EQ(opt5 != 0, k.cnt_opt) << std::hex << k.flags;
        WGL_CC_WIN_ATTR_T a{};
        WGL_CC_PEN_FONT_T f{};
        WGL_HTMGR_PEN_COLOR_T c{};
        ASSERT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_WIN_ATTR, &a, nullptr), 0);
        ASSERT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PEN_FONT, &f, nullptr), 0);
        ASSERT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PEN_COLOR, &c, nullptr), 0);
        EXPECT_EQ(a.t_clr_fill == argb(0xFF112233), k.attr) << std::hex << k.flags;
        EXPECT_EQ(f.ui1_pen_font == 2, k.font) << std::hex << k.flags;
        EXPECT_EQ(c.t_clr_text == argb(0xFF445566), k.colour) << std::hex << k.flags;
        destroy(h);
    }
}

// More than ten commands waiting when a display update would scroll
// smoothly: the window jumps to its last rows instead (no step is painted,
// so the measured step time stays as created).
TEST_F(CcWidget, BusyQueueJumpsInsteadOfScrolling) {
    const HANDLE_T h = caption608(2, WGL_CC_WIN_OPT_ROLL_UP | WGL_CC_WIN_OPT_SMOOTH_SCRL);
    x_rows(h, 6);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    hold();
    ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 2), 128);
    for (int i = 0; i < 11; ++i) ASSERT_GE(cmd(h, WGL_CMD_CC(28), 0), 128);
    release();
    uint16_t top = 0, rows = 0;
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_TOP_ROW, &top, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_ROW_NUM, &rows, nullptr), 0);
    EXPECT_EQ(top, rows - 2) << "the last two rows in view";
    const Inst t = inst(h);
    EXPECT_EQ(t.i4_avg_step_ms, 13);
    EXPECT_EQ(t.ui2_render & WGL_CC_RF_SMTH_SCRL, 0);
    destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// The same window with a quiet queue scrolls smoothly: its steps are
// painted and their time measured (the manual clock stands: 0 ms a step).
TEST_F(CcWidget, QuietQueueScrollsSmoothly) {
    const HANDLE_T h = caption608(2, WGL_CC_WIN_OPT_ROLL_UP | WGL_CC_WIN_OPT_SMOOTH_SCRL);
    x_rows(h, 3);
    ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 2), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    const Inst t = inst(h);
    EXPECT_NE(t.i4_avg_step_ms, 13);
    EXPECT_EQ(t.ui2_render & WGL_CC_RF_SMTH_SCRL, 0) << "the pass ended";
    destroy(h);
}

// The wait after a pass's painted step, held at the first until let go;
// the steps painted after it counted.
struct StepGate {
    std::mutex mu;
    std::condition_variable cv;
    bool b_entered = false, b_open = false;
    int i_steps = 0;
    static StepGate &get() {
        static StepGate g;
        return g;
    }
    static void delay(uint32_t) {
        StepGate &g = get();
        std::unique_lock<std::mutex> k(g.mu);
        ++g.i_steps;
        g.b_entered = true;
        g.cv.notify_all();
        g.cv.wait(k, [&] { return g.b_open; });
    }
    bool wait_entered() {
        std::unique_lock<std::mutex> k(mu);
        return cv.wait_for(k, std::chrono::seconds(20), [&] { return b_entered; });
    }
    void open() {
        std::lock_guard<std::mutex> k(mu);
        b_open = true;
        cv.notify_all();
    }
    // In place of the pass's wait while it lives; let go and removed after.
    struct Armed {
        Armed() {
            StepGate &g = get();
            {
                std::lock_guard<std::mutex> k(g.mu);
                g.b_entered = g.b_open = false;
                g.i_steps = 0;
            }
            tvmw::wgl::cc::seam::scroll_set_delay(delay);
        }
        ~Armed() {
            get().open();
            tvmw::wgl::cc::seam::scroll_set_delay(nullptr);
        }
        Armed(const Armed &) = delete;
        Armed &operator=(const Armed &) = delete;
    };
};

// A hash of what the document holds (its text buffer, sections, rows and
// paragraphs) and where the content shows it from (top row, pixel offset),
// read under the instance lock.
uint64_t doc_hash(HANDLE_T h) {
    tvmw::wgl::cc::Lock l(h);
    if (l.take() != 0) return 0;
    uint64_t v = 1469598103934665603ull;
    const auto mix = [&v](uint64_t x) {
        for (int i = 0; i < 8; ++i) {
            v ^= (x >> (8 * i)) & 0xFF;
            v *= 1099511628211ull;
        }
    };
    const WGL_HTMGR_T &d = l->t_doc;
    mix(d.t_tbm.ui2_len);
    for (uint16_t i = 0; i < d.t_tbm.ui2_len; ++i) mix(d.t_tbm.pw2s_buf[i]);
    for (const WGL_HTMGR_SEC_T *s = d.t_sec_head.pt_next; s != nullptr; s = s->pt_next)
        mix(uint64_t{s->e_type} << 32 | uint64_t{s->t_range.ui2_start} << 16 | s->t_range.ui2_end);
    for (const WGL_HTMGR_ROW_T *r = d.t_row_head.pt_next; r != nullptr; r = r->pt_next)
        mix(uint64_t{r->ui2_start_off} << 32 | uint64_t{r->ui2_end_off} << 16 | r->ui2_height);
    mix(wgl_htmgr_get_paragraph_num(&d));
    const auto *c = static_cast<const WGL_CC_CNT_DEF_T *>(l->pv_cnt);
    mix(uint64_t{c->ui2_top_row} << 32 | static_cast<uint32_t>(c->i4_scrl_off));
    return v;
}

// Commands that pile up while a pass scrolls: once more than ten wait, the
// pass jumps to its end at once, painting no further step, and every
// command runs (none is lost to a full queue). The pass is held in the
// wait after its first painted step while the commands are posted.
TEST_F(CcWidget, CommandsQueuedDuringAPassEndItAtOnce) {
    const HANDLE_T h = caption608(2, WGL_CC_WIN_OPT_ROLL_UP | WGL_CC_WIN_OPT_SMOOTH_SCRL);
    x_rows(h, 3);
    // A first pass on the standing clock measures 0 ms a step: the next
    // spreads its time over its steps, with a wait after each.
    ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 2), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    x_rows(h, 3);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    StepGate &gate = StepGate::get();
    const StepGate::Armed armed;
    ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 2), 128);
    ASSERT_TRUE(gate.wait_entered());
    g_parent.clear();
    std::vector<int32_t> seqs;
    for (int i = 0; i < 11; ++i) {
        const int32_t s = cmd(h, WGL_CMD_CC_SET_TAB_SIZE, 4);
        ASSERT_GE(s, 128);
        seqs.push_back(s);
    }
    gate.open();
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    {
        std::lock_guard<std::mutex> k(gate.mu);
        EXPECT_EQ(gate.i_steps, 1) << "steps painted after the commands came";
    }
    EXPECT_EQ(inst(h).ui2_render & WGL_CC_RF_SMTH_SCRL, 0) << "the pass ended";
    uint16_t top = 0, rows = 0;
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_TOP_ROW, &top, nullptr), 0);
    EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_ROW_NUM, &rows, nullptr), 0);
    EXPECT_EQ(top, rows - 2) << "the last two rows in view";
    for (const int32_t s : seqs) EXPECT_EQ(result_of(s), 0) << "command " << s;
    for (const WGL_CC_NFY_T &n : g_parent.list()) EXPECT_NE(n.ui4_nc_code, WGL_NFY_CC_QUEUE_FULL);
    destroy(h);
}

// The synchronous getters asked on the host's thread in the middle of a
// pass of a window that drops its scrolled-out rows: they read only, the
// document and the scroll position stay as they are (the pass is held at
// its first step's wait), and the lock checker stays quiet.
TEST_F(CcWidget, GettersDuringASmoothScrollChangeNothing) {
    WGL_CC_CREATE_INFO_T ci = create_record(WGL_CC_STD_EIA608);
    ci.t_info.ui2_row_count = 2;
    ci.t_info.t_win_attr.ui2_win_flag = WGL_CC_WIN_OPT_ROLL_UP | WGL_CC_WIN_OPT_SMOOTH_SCRL;
    const HANDLE_T h = caption(ci);
    x_rows(h, 3);
    ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 2), 128);  // measures 0 ms a step: the next pass waits
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    x_rows(h, 4);
    WGL_CC_INFO_T d = ci.t_info;
    d.ui2_flag |= WGL_CC_INFO_FLAG_DROP_ROWS;
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_DEFINE_WIN, &d, nullptr), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    StepGate &gate = StepGate::get();
    const StepGate::Armed armed;
    const uint32_t faults = wgl_lock_check_faults();
    ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 2), 128);
    ASSERT_TRUE(gate.wait_entered());
    ASSERT_NE(cnt_flags(h) & WGL_CC_CNT_FLAG_SCROLLING, 0) << "in the pass";
    const uint64_t before = doc_hash(h);
    uint16_t parags = 0, rows = 0, top = 0;
    WGL_CC_PEN_LOC_T pen{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PEN_LOC, &pen, nullptr), 0);
        EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PARAG_NUM, &parags, nullptr), 0);
        EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_ROW_NUM, &rows, nullptr), 0);
        EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_TOP_ROW, &top, nullptr), 0);
    }
    EXPECT_EQ(doc_hash(h), before) << "the getters changed the document";
    EXPECT_NE(cnt_flags(h) & WGL_CC_CNT_FLAG_SCROLLING, 0) << "the pass goes on";
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        EXPECT_LT(parags, wgl_htmgr_get_paragraph_num(&l->t_doc)) << "answered as after the drop";
    }
    gate.open();
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(wgl_lock_check_faults(), faults);
    destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// EIA-608 attribute continuation: text written inside a section of other
// colours takes that section's colours, and the pen's own come back after
// the write.
TEST_F(CcWidget, AttributeContinuation) {
    const HANDLE_T h = caption608(4);
    WGL_HTMGR_PEN_COLOR_T red{argb(0xFFFF0000), argb(0xFF000000), argb(0xFF000000), 0, 0};
    WGL_HTMGR_PEN_COLOR_T green{argb(0xFF00FF00), argb(0xFF000000), argb(0xFF000000), 0, 0};
    const UTF16_T ab[2] = {'a', 'b'}, c[1] = {'c'};
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_SET_PEN_COLOR, &red, nullptr), 128);
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(ab), pv(2)), 128);
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_SET_PEN_COLOR, &green, nullptr), 128);
    ASSERT_GE(cmd(h, WGL_CMD_CC_MOVE_PEN_BACK, 1, 2), 128);
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(c), pv(1)), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    WGL_HTMGR_PEN_COLOR_T now{};
    ASSERT_EQ(x_wgl_do_cmd(h, WGL_CMD_CC_GET_PEN_COLOR, &now, nullptr), 0);
    EXPECT_EQ(now.t_clr_text, argb(0xFF00FF00)) << "the pen's colour is back";
    const Inst t = inst(h);
    EXPECT_EQ(t.b_pen_saved, 0);
    // Every text section holds red text: 'c' continued the run it went into.
    tvmw::wgl::cc::Lock l(h);
    ASSERT_EQ(l.take(), 0);
    int text_secs = 0;
    for (const WGL_HTMGR_SEC_T *s = l->t_doc.t_sec_head.pt_next; s != nullptr; s = s->pt_next) {
        if (s->e_type != WGL_HTMGR_SEC_TYPE_TEXT) continue;
        ++text_secs;
        EXPECT_EQ(s->u.t_text.t_attr.t_clr_text, argb(0xFFFF0000));
    }
    EXPECT_GE(text_secs, 1);
    l.release();
    destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// Random command streams, records and UTF-16 text (biased toward the
// caption's own code points) to both standards of window: every command
// answers, the widget stays consistent (the top row below the row count),
// and destroying it leaves the counters where they were.
TEST_F(CcWidget, RandomCommandStreams) {
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    WGL_TEST_SNAPSHOT_T snap{};
    std::mt19937 rng(54);
    const auto any = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // The same streams twice: the first pass makes what the caption keeps
    // for the process (the pool's surfaces, fonts of the sizes it met); the
    // second, from the same seed, must leave nothing more behind.
    for (int pass = 0; pass < 2; ++pass) {
        rng.seed(54);
        static const uint32_t kCodes[] = {0,  1,  2,  4,  5,  6,  7,  8,  9,  11, 13, 16, 18, 19, 20, 21, 22, 23,
                                          24, 26, 36, 37, 40, 41, 42, 43, 44, 46, 48, 50, 53, 54, 55, 56, 57};
        const int rounds = loop_count(8);
        for (int round = 0; round < rounds; ++round) {
            WGL_CC_CREATE_INFO_T ci = create_record(round % 2 == 0 ? WGL_CC_STD_EIA608 : WGL_CC_STD_CEA708);
            ci.t_info.ui2_row_count = static_cast<uint16_t>(1 + any(15));
            ci.t_info.ui2_col_count = static_cast<uint16_t>(1 + any(42));
            ci.t_info.t_win_attr.ui2_win_flag =
                static_cast<uint16_t>(any(64) & 0x0E);  // smooth scrolling: its own tests
            const HANDLE_T h = caption(ci);
            for (int i = 0; i < 50; ++i) {
                const uint32_t n = kCodes[any(sizeof kCodes / sizeof kCodes[0])];
                uint8_t rec[128];
                for (auto &b : rec) b = static_cast<uint8_t>(rng());
                uintptr_t p1 = reinterpret_cast<uintptr_t>(rec), p2 = any(8);
                switch (n) {
                case 0: {
                    WGL_CC_INFO_T d = ci.t_info;
                    d.ui1_anchor = static_cast<uint8_t>(any(9));
                    d.ui2_anchor_h = static_cast<uint16_t>(any(1400));
                    d.ui2_anchor_v = static_cast<uint16_t>(any(800));
                    d.ui2_row_count = static_cast<uint16_t>(any(17));
                    d.ui2_col_count = static_cast<uint16_t>(any(45));
                    d.t_win_attr.ui2_win_flag = static_cast<uint16_t>(any(64) & ~0x10u);
                    d.t_win_attr.ui1_border_type = static_cast<uint8_t>(any(6));
                    d.ui2_flag = static_cast<uint16_t>((d.ui2_flag & 0x383) | (any(8) << 4));
                    std::memcpy(rec, &d, sizeof d);
                    p2 = any(2);
                    break;
                }
                case 16:
                case 36:
                case 37: {
                    // UTF-16 with the caption's private-use units and controls.
                    static const UTF16_T kUnits[] = {'a',    ' ',    0x0A,   0x09,   0xEA00, 0xEA06, 0xEA07, 0xEA0C,
                                                     0xEA36, 0xEA48, 0xED00, 0xF007, 0x0000, 0x0001, 0x00A0, 0x20AC};
                    for (int k = 0; k < 63; ++k) {
                        const UTF16_T u = kUnits[any(sizeof kUnits / sizeof kUnits[0])];
                        std::memcpy(rec + 2 * k, &u, sizeof u);
                    }
                    if (n == 16) {
                        const WGL_CC_PEN_LOC_T loc{static_cast<uint16_t>(any(20)), static_cast<uint16_t>(any(50))};
                        std::memcpy(rec, &loc, sizeof loc);
                        p2 = 3 + any(4);
                    } else {
                        p2 = 1 + any(n == 37 ? 8 : 63);  // typing repaints each unit
                    }
                    break;
                }
                case 22: {
                    WGL_CC_OVRD_ATTR_T o{};
                    std::memcpy(&o, rec, sizeof o);
                    o.ui2_flag &= 0x7FF;
                    o.ui4_mask &= 0x3FFF;
                    o.ui1_fill_flash &= 1;
                    o.ui1_border_type = static_cast<uint8_t>(any(6));
                    o.ui1_justify &= 3;
                    o.e_font_size = any(4);
                    o.ui1_edge_type = static_cast<uint8_t>(any(7));
                    o.ui1_text_flash &= 1;
                    o.ui1_bk_flash &= 1;
                    std::memcpy(rec, &o, sizeof o);
                    if (any(4) == 0) p1 = 0;
                    break;
                }
                case 23:
                    p1 = any(0x800);
                    p2 = any(0x4000);
                    break;
                case 54:
                case 55:
                case 56:
                case 57: p2 = reinterpret_cast<uintptr_t>(rec + 64); break;
                case 1: {
                    const WGL_CC_FONT_SIZE_INFO_T fs{any(12), static_cast<uint16_t>(1 + any(1400)),
                                                     static_cast<uint16_t>(1 + any(800)),
                                                     static_cast<uint16_t>(any(1400)), static_cast<uint16_t>(any(800))};
                    std::memcpy(rec, &fs, sizeof fs);
                    break;
                }
                case 9:
                case 11:
                case 13: break;  // records as drawn: the checks refuse most
                default: p1 = any(70000); break;
                }
                const int32_t r = x_wgl_do_cmd(h, WGL_CMD_CC(n), pv(p1), pv(p2));
                EXPECT_TRUE(r >= 128 || r <= 0) << n << " answered " << r;
            }
            ASSERT_TRUE(wait_until([] { return x_wgl_test_cc_sync(10000) == 0; }));
            uint16_t top = 0, rows = 0;
            if (x_wgl_do_cmd(h, WGL_CMD_CC_GET_TOP_ROW, &top, nullptr) == 0 &&
                x_wgl_do_cmd(h, WGL_CMD_CC_GET_ROW_NUM, &rows, nullptr) == 0) {
                EXPECT_LT(top, std::max<uint16_t>(rows, 1)) << "round " << round;
            }
            destroy(h);
        }
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
        if (pass == 0) x_wgl_test_snapshot(&snap);
    }
    EXPECT_EQ(x_wgl_test_leaks(&snap), 0u);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// A larger pen font: the next display update gives the rows and columns
// the size the new font needs.
TEST_F(CcWidget, LargerPenFontGrowsTheWindow) {
    const WGL_CC_CREATE_INFO_T ci = create_record();
    const HANDLE_T h = caption(ci);
    GL_RECT_T before{}, after{};
    ASSERT_EQ(x_wgl_get_coords(h, 0, &before), WGLR_OK);
    WGL_CC_PEN_FONT_T f = ci.t_info.t_pen_font;
    f.e_font_size = FE_FNT_SIZE_LARGE;
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_SET_PEN_FONT, &f, nullptr), 128);
    const UTF16_T x[1] = {'x'};
    ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<UTF16_T *>(x), pv(1)), 128);
    ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 0), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    ASSERT_EQ(x_wgl_get_coords(h, 0, &after), WGLR_OK);
    EXPECT_GT(after.i4_bottom - after.i4_top, before.i4_bottom - before.i4_top) << before << " -> " << after;
    destroy(h);
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// ---- Pixels through the widget ---------------------------------------------

// DejaVu Sans Mono in 12-pixel cells, registered as style 1 of a family.
constexpr const char *kPixMono = "ccw_mono";
const WGL_CC_FONT_STYLE_T kPixStyles[] = {{1, {{0, 0, 10}, {0, 0, 12}, {0, 0, 16}}}, {0, {}}};

class CcWidgetPixels : public CcWidget {
protected:
    void SetUp() override {
        CcWidget::SetUp();
        static const bool b_font = x_fe_add_file_font(kPixMono, FONT_DEJAVU_MONO, 14, 18, 24) == 0;
        ASSERT_TRUE(b_font);
        static WGL_CC_FONT_FAMILY_T fam[2] = {};
        std::strcpy(fam[0].s_font_name, kPixMono);
        fam[0].pt_styles = kPixStyles;
        const WGL_CC_INIT_T i = init_record(0x19, fam);
        ASSERT_EQ(x_wgl_cc_init(0, &i), 0);
        app_->run([&] { ASSERT_EQ(x_wgl_show(parent_, 0), WGLR_OK); });
    }
    // A hidden 608 window on the mono font, as a host starts a service.
    HANDLE_T blank608() {
        WGL_CC_CREATE_INFO_T ci = create_record(WGL_CC_STD_EIA608);
        ci.ui4_font_style_id = 1;
        ci.t_info.ui2_flag = static_cast<uint16_t>(ci.t_info.ui2_flag & ~WGL_CC_INFO_FLAG_VISIBLE);
        std::strcpy(ci.t_info.t_pen_font.s_font_name, kPixMono);
        return caption(ci);
    }
    // Every queued command run, every repaint made.
    static void settle() {
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    // Shown and its display updated, every repaint made.
    static void show_now(HANDLE_T h) {
        ASSERT_GE(cmd(h, WGL_CMD_CC_SHOW, 1, 1), 128);
        ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 0), 128);
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    static void text(HANDLE_T h, const std::u16string &s) {
        ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_WRITE_TEXT, const_cast<char16_t *>(s.data()), pv(s.size())), 128);
    }
    static void pen_color(HANDLE_T h, uint32_t text, uint32_t bk) {
        WGL_HTMGR_PEN_COLOR_T p{argb(text), argb(bk), argb(0xFF000000), 0, 0};
        ASSERT_GE(cmdp(h, WGL_CMD_CC_SET_PEN_COLOR, &p), 128);
    }
    static void pen_at(HANDLE_T h, uint16_t row, uint16_t col) {
        const WGL_CC_PEN_LOC_T loc{row, col};
        ASSERT_GE(cmdp(h, WGL_CMD_CC_SET_PEN_LOC, &loc, 5), 128);  // gaps: transparent
    }
    HANDLE_T canvas_pixels() {
        HANDLE_T s = NULL_HANDLE;
        EXPECT_EQ(x_wgl_test_canvas_surface(canvas_, &s, nullptr), WGLR_OK);
        return s;
    }
    static std::string golden(const char *name) { return std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png"; }
    static bool pictures() {
#if defined(TVMW_TEST_TSAN)
        return false;
#else
        return directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7;
#endif
    }
};

// A window defined, written and shown by commands as a decoder sends them:
// the canvas holds the border, the fill and the rows where the window's
// rectangle says. Composed from the window's pool surface or, when the pool
// has none to give, drawn straight onto the widget graphics: the same
// picture.
class CcWidgetPixelsPool : public CcWidgetPixels, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CcWidgetPixels::SetUp();
        if (!GetParam()) {
            // A pool of no budget and no permanent surfaces: nothing to attach.
            tvmw::wgl::cc::seam::pool_reset();
            ASSERT_EQ(wgl_cccore_surfpool_init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB8888, 0), 0);
        }
    }
    void TearDown() override {
        CcWidgetPixels::TearDown();
        if (!GetParam()) fresh_pool();
    }
};

TEST_P(CcWidgetPixelsPool, DefinedWrittenShown) {
    const HANDLE_T h = blank608();
    WGL_CC_INFO_T d = create_record(WGL_CC_STD_EIA608).t_info;
    d.ui2_flag = static_cast<uint16_t>(WGL_CC_INFO_FLAG_WIN_ATTR | WGL_CC_INFO_FLAG_PEN_FONT |
                                       WGL_CC_INFO_FLAG_PEN_COLOR | WGL_CC_STD_EIA608);
    d.ui1_anchor = 0;
    d.ui2_anchor_h = 120;
    d.ui2_anchor_v = 80;
    d.ui2_row_count = 3;
    d.ui2_col_count = 20;
    d.t_win_attr.t_clr_fill = argb(0xFF203040);
    d.t_win_attr.ui1_border_type = 3;
    d.t_win_attr.t_clr_border = argb(0xFFFFFF00);
    std::strcpy(d.t_pen_font.s_font_name, kPixMono);
    ASSERT_GE(cmdp(h, WGL_CMD_CC_DEFINE_WIN, &d, 0), 128);
    pen_color(h, 0xFFFFFFFF, 0xFF000000);
    pen_at(h, 0, 0);
    text(h, u"Caption row one");
    // Indented by two transparent cells; colours by mid-row and background
    // codes (one cell each), as an EIA-608 decoder writes them.
    pen_at(h, 1, 2);
    text(h, u"\uEA16yellow\uEA28on blue");
    pen_at(h, 2, 0);
    pen_color(h, 0xFF00FF00, 0xFF000000);
    text(h, u"Green \uEA14red");
    ASSERT_NO_FATAL_FAILURE(show_now(h));
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        const auto *c = static_cast<const WGL_CC_CNT_DEF_T *>(l->pv_cnt);
        EXPECT_EQ(wgl_cccore_surfpool_surf_is_in_use(c->pt_slot), GetParam() ? 1 : 0);
    }
    GL_RECT_T rc{};
    ASSERT_EQ(x_wgl_get_coords(h, 2, &rc), WGLR_OK);
    const HANDLE_T s = canvas_pixels();
    // The window's corners: the border; inside: the fill; outside: nothing.
    EXPECT_EQ(x_wgl_test_pixel(s, rc.i4_left, rc.i4_top), 0xFFFFFF00u) << rc;
    EXPECT_EQ(x_wgl_test_pixel(s, rc.i4_right - 1, rc.i4_bottom - 1), 0xFFFFFF00u) << rc;
    EXPECT_EQ(x_wgl_test_pixel(s, rc.i4_right - 8, rc.i4_bottom - 8), 0xFF203040u) << rc;
    EXPECT_EQ(x_wgl_test_pixel(s, rc.i4_left - 1, rc.i4_top - 1), 0u) << "nothing outside the window";
    EXPECT_EQ(x_wgl_test_pixel(s, rc.i4_right, rc.i4_bottom), 0u) << "nothing outside the window";
    if (pictures()) {
        EXPECT_EQ(x_wgl_test_golden(s, golden("cc-widget-608").c_str(), "cc-widget-608"), 0);
    }
    destroy(h);
}

// The parent moves: the caption moves with it on the canvas, though no
// message of its own tells it so; drawn either way, its rows follow.
TEST_P(CcWidgetPixelsPool, RowsFollowAMovedParent) {
    const HANDLE_T h = blank608();
    pen_at(h, 0, 0);
    text(h, u"Moved");
    ASSERT_NO_FATAL_FAILURE(show_now(h));
    const GL_RECT_T to{40, 30, 1280, 720};
    app_->run([&] { ASSERT_EQ(x_wgl_move(parent_, &to, 1), WGLR_OK); });
    ASSERT_NO_FATAL_FAILURE(settle());
    GL_RECT_T rc{};
    ASSERT_EQ(x_wgl_get_coords(h, 2, &rc), WGLR_OK);
    const HANDLE_T s = canvas_pixels();
    // The leading margin cell of row 0 is an opaque space in the pen's
    // background (black); the window fill (black as well) is left of it.
    GL_RECT_T in_text{};
    {
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        in_text = static_cast<const WGL_CC_CNT_DEF_T *>(l->pv_cnt)->t_rc_text;
    }
    const int32_t x0 = rc.i4_left + in_text.i4_left, y0 = rc.i4_top + in_text.i4_top;
    int white = 0;
    for (int32_t y = y0; y < y0 + 20; ++y)
        for (int32_t x = x0; x < x0 + 6 * 12; ++x) white += x_wgl_test_pixel(s, x, y) == 0xFFFFFFFFu ? 1 : 0;
    EXPECT_GT(white, 20) << "the text at the window's place " << rc;
    destroy(h);
}

// A pen colour set after the pen moved over transparent padding (fill
// types 5 and 6) colours what is written next: the padding is a gap where
// new attributes start, so neither the write nor the painter carries the
// padding's colours into it. Over opaque spaces (fill type 4) the write
// continues the spaces' section, as EIA-608 attribute continuation says.
// The moves a host makes: a pen location, to a column, forward.
TEST_F(CcWidgetPixels, PenColourAfterPadding) {
    const WGL_CC_PEN_LOC_T at3{0, 3};
    const struct {
        uint32_t ui4_cmd;
        const void *pv1;
        uint8_t ui1_fill;
        uint32_t ui4_want;
    } cases[] = {
        {WGL_CMD_CC_SET_PEN_LOC, &at3, 5, 0xFF00FF00},      {WGL_CMD_CC_SET_PEN_LOC, &at3, 6, 0xFF00FF00},
        {WGL_CMD_CC_SET_PEN_LOC, &at3, 4, 0xFFFFFFFF},      {WGL_CMD_CC_MOVE_PEN_TO_COL, pv(3), 5, 0xFF00FF00},
        {WGL_CMD_CC_MOVE_PEN_TO_COL, pv(3), 4, 0xFFFFFFFF}, {WGL_CMD_CC_MOVE_PEN_FWD, pv(3), 5, 0xFF00FF00},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << std::hex << k.ui4_cmd << " fill " << unsigned{k.ui1_fill});
        const HANDLE_T h = blank608();
        pen_color(h, 0xFFFFFFFF, 0xFF000000);
        pen_at(h, 0, 0);
        ASSERT_GE(cmdp(h, k.ui4_cmd, k.pv1, k.ui1_fill), 128);
        pen_color(h, 0xFF00FF00, 0xFF000000);
        text(h, u"XX");
        ASSERT_NO_FATAL_FAILURE(show_now(h));
        GL_RECT_T rc{}, tr{};
        ASSERT_EQ(x_wgl_get_coords(h, 2, &rc), WGLR_OK);
        int32_t row_h = 0;
        {
            tvmw::wgl::cc::Lock l(h);
            ASSERT_EQ(l.take(), 0);
            tr = static_cast<const WGL_CC_CNT_DEF_T *>(l->pv_cnt)->t_rc_text;
            row_h = l->t_doc.t_row_head.pt_next->ui2_height;
        }
        // The two letters' cells: one cell of margin, then columns 3 and 4.
        const HANDLE_T s = canvas_pixels();
        const int32_t x0 = rc.i4_left + tr.i4_left + 12 + 3 * 12, y0 = rc.i4_top + tr.i4_top;
        int want = 0, white = 0, green = 0;
        for (int32_t y = y0; y < y0 + row_h; ++y) {
            for (int32_t x = x0; x < x0 + 2 * 12; ++x) {
                const uint32_t p = x_wgl_test_pixel(s, x, y);
                want += p == k.ui4_want ? 1 : 0;
                white += p == 0xFFFFFFFFu ? 1 : 0;
                green += p == 0xFF00FF00u ? 1 : 0;
            }
        }
        EXPECT_GT(want, 8) << "white " << white << " green " << green << " in " << rc;
        EXPECT_EQ(white + green, want) << "one colour only";
        destroy(h);
    }
}

// A pen moved forward past the end of its row (no column limit) pads the
// row in one go: the document (sections, rows, pen) and the window's
// pixels equal those of the same units written by write commands of 50
// units each, then "XX" after them, for each fill type, lengths around the
// run of 50 and across the window's 32 columns.
TEST_F(CcWidgetPixels, ForwardFillEqualsItsUnitsWritten) {
    struct Seen {
        std::vector<std::string> shape;
        std::vector<uint32_t> pixels;
    };
    const auto make = [&](uint8_t fill, uint16_t count, bool b_fill, Seen *out) {
        const HANDLE_T h = blank608();
        pen_color(h, 0xFFFFFFFF, 0xFF000000);
        pen_at(h, 0, 0);
        if (b_fill) {
            ASSERT_GE(cmd(h, WGL_CMD_CC_MOVE_PEN_FWD, count, fill), 128);
        } else {
            const char16_t u = fill == 4 ? u' ' : fill == 5 ? u'\uEA07' : u'\uEA06';
            for (uint16_t left = count; left > 0;) {
                const uint16_t k = left < 50 ? left : 50;
                text(h, std::u16string(k, u));
                left = static_cast<uint16_t>(left - k);
            }
        }
        text(h, u"XX");
        ASSERT_NO_FATAL_FAILURE(show_now(h));
        {
            tvmw::wgl::cc::Lock l(h);
            ASSERT_EQ(l.take(), 0);
            ASSERT_EQ(htmgr_check(&l->t_doc), "");
            out->shape = htmgr_shape(l->t_doc, false);
        }
        GL_RECT_T rc{};
        ASSERT_EQ(x_wgl_get_coords(h, 2, &rc), WGLR_OK);
        const HANDLE_T s = canvas_pixels();
        for (int32_t y = rc.i4_top; y < rc.i4_bottom; ++y)
            for (int32_t x = rc.i4_left; x < rc.i4_right; ++x) out->pixels.push_back(x_wgl_test_pixel(s, x, y));
        destroy(h);
    };
    const struct {
        uint8_t fill;
        uint16_t count;
    } cases[] = {{4, 333}, {5, 51}, {6, 333}, {4, 1}, {4, 50}, {5, 333}, {6, 51}};
    // One case of each fill type under the sanitizers and in the 32-bit
    // runs, one case under the thread checker.
    const size_t n = std::min<size_t>(std::size(cases), model_count(30));
    for (size_t i = 0; i < n; ++i) {
        const auto &k = cases[i];
        SCOPED_TRACE(::testing::Message() << "fill " << unsigned{k.fill} << " count " << k.count);
        Seen filled, written;
        ASSERT_NO_FATAL_FAILURE(make(k.fill, k.count, true, &filled));
        ASSERT_NO_FATAL_FAILURE(make(k.fill, k.count, false, &written));
        EXPECT_EQ(htmgr_shape_differ(filled.shape, written.shape), "");
        ASSERT_EQ(filled.pixels.size(), written.pixels.size());
        EXPECT_TRUE(filled.pixels == written.pixels);
    }
}

// Typewriter output (command 37). A unit typed at the end of the pen's row
// repaints that row's band of the text area, not the window; units that
// start a row, scroll the window or type over text repaint it whole. What
// the canvas holds after such repaints equals the window rendered again
// and repainted whole. Row by row: a 708 roll-up typed one, two and three
// units at a time (one row on a transparent pen background), a 608 window
// with attribute codes typed one at a time and text typed over.
TEST_P(CcWidgetPixelsPool, TypingRepaintsTheTypedText) {
    struct Step {
        std::u16string text;
        uint16_t by;      // units a command
        int16_t col;      // the pen to this column of row 0 first (-1: a carriage return, -2: neither)
        uint32_t ui4_bk;  // the pen's background
    };
    struct Case {
        const char *name;
        uint16_t ui2_std, ui2_rows, ui2_cols, ui2_flag;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"708 roll-up",
         WGL_CC_STD_CEA708,
         3,
         20,
         WGL_CC_WIN_OPT_ROLL_UP,
         {{u"Typed one by one", 1, -2, 0xFF000000},
          {u"two by two now", 2, -1, 0xFF000000},
          {u"three at a time", 3, -1, 0x00000000},
          {u"a fourth rolls", 1, -1, 0xFF0000FF}}},
        {"608 codes",
         WGL_CC_STD_EIA608,
         4,
         32,
         0,
         {{u"\uEA16yel\uEA28low on blue\uEA14 red", 1, -2, 0xFF000000}, {u"XYZ", 1, 3, 0xFF000000}}},
    };
    // Under the thread checker the 708 window's first three rows.
    const size_t n_cases = std::min<size_t>(std::size(cases), model_count(100));
    const size_t n_steps = static_cast<size_t>(model_count(300));
    for (size_t ci_n = 0; ci_n < n_cases; ++ci_n) {
        const Case &k = cases[ci_n];
        SCOPED_TRACE(k.name);
        WGL_CC_CREATE_INFO_T ci = create_record(k.ui2_std);
        ci.ui4_font_style_id = 1;
        WGL_CC_INFO_T &d = ci.t_info;
        d.ui2_row_count = k.ui2_rows;
        d.ui2_col_count = k.ui2_cols;
        d.t_win_attr.ui2_win_flag = k.ui2_flag;
        d.t_win_attr.t_clr_fill = argb(0xFF203040);
        std::strcpy(d.t_pen_font.s_font_name, kPixMono);
        const HANDLE_T h = caption(ci);
        ASSERT_NO_FATAL_FAILURE(show_now(h));
        GL_RECT_T rc{};
        ASSERT_EQ(x_wgl_get_coords(h, 2, &rc), WGLR_OK);
        GL_RECT_T text_rc{};
        {
            tvmw::wgl::cc::Lock l(h);
            ASSERT_EQ(l.take(), 0);
            text_rc = static_cast<const WGL_CC_CNT_DEF_T *>(l->pv_cnt)->t_rc_text;
        }
        const GL_RECT_T text_abs{rc.i4_left + text_rc.i4_left, rc.i4_top + text_rc.i4_top,
                                 rc.i4_left + text_rc.i4_right, rc.i4_top + text_rc.i4_bottom};
        const auto pixels = [&] {
            std::vector<uint32_t> v;
            const HANDLE_T sf = canvas_pixels();
            for (int32_t y = rc.i4_top; y < rc.i4_bottom; ++y)
                for (int32_t x = rc.i4_left; x < rc.i4_right; ++x) v.push_back(x_wgl_test_pixel(sf, x, y));
            return v;
        };
        int banded = 0;
        for (size_t si = 0; si < k.steps.size() && si < n_steps; ++si) {
            const Step &st = k.steps[si];
            ASSERT_NO_FATAL_FAILURE(pen_color(h, 0xFFFFFFFF, st.ui4_bk));
            if (st.col == -1) {
                ASSERT_GE(cmd(h, WGL_CMD_CC_CARRIAGE_RETURN, 0), 128);
            }
            if (st.col >= 0) {
                ASSERT_NO_FATAL_FAILURE(pen_at(h, 0, static_cast<uint16_t>(st.col)));
            }
            ASSERT_NO_FATAL_FAILURE(settle());
            for (size_t i = 0; i < st.text.size(); i += st.by) {
                const size_t n = std::min<size_t>(st.by, st.text.size() - i);
                x_wgl_test_paints_start();
                ASSERT_GE(x_wgl_do_cmd(h, WGL_CMD_CC_TYPE_TEXT, const_cast<char16_t *>(st.text.data() + i), pv(n)),
                          128);
                ASSERT_NO_FATAL_FAILURE(settle());
                WGL_TEST_PAINT_T p[16];
                const uint32_t np = std::min<uint32_t>(x_wgl_test_paints_get(p, 16), 16);
                x_wgl_test_paints_stop();
                // The first units of a row scroll or grow it; over text
                // the window repaints whole.
                if (i == 0 || st.col >= 0) continue;
                uint16_t row_h = 0;
                {
                    tvmw::wgl::cc::Lock l(h);
                    ASSERT_EQ(l.take(), 0);
                    ASSERT_NE(l->t_doc.pt_pen_row, nullptr);
                    row_h = l->t_doc.pt_pen_row->ui2_height;
                }
                ASSERT_GE(np, 1u) << "unit " << i;
                for (uint32_t j = 0; j < np; ++j) {
                    const GL_RECT_T &g = p[j].t_region;
                    EXPECT_EQ(g.i4_bottom - g.i4_top, row_h) << "unit " << i << ": " << g;
                    EXPECT_GE(g.i4_left, text_abs.i4_left) << g;
                    EXPECT_LE(g.i4_right, text_abs.i4_right) << g;
                    EXPECT_GE(g.i4_top, text_abs.i4_top) << g;
                    EXPECT_LE(g.i4_bottom, text_abs.i4_bottom) << g;
                }
                ++banded;
            }
            // The same window rendered again from its first row and
            // repainted whole.
            const std::vector<uint32_t> typed = pixels();
            {
                tvmw::wgl::cc::Lock l(h);
                ASSERT_EQ(l.take(), 0);
                tvmw::wgl::cc::changed(*l, true, true);
            }
            ASSERT_GE(cmd(h, WGL_CMD_CC_UPDATE, 0), 128);
            ASSERT_NO_FATAL_FAILURE(settle());
            const std::vector<uint32_t> whole = pixels();
            ASSERT_EQ(typed.size(), whole.size());
            size_t differ = 0;
            for (size_t j = 0; j < typed.size(); ++j) differ += typed[j] != whole[j] ? 1 : 0;
            EXPECT_EQ(differ, 0u) << "pixels after typing " << st.text.size() << " units by " << st.by;
        }
        EXPECT_GE(banded, 15);
        destroy(h);
    }
}

// The longest forward fills the buffer takes, of each type, leave the
// units in the row and the pen after them; 65535 units do not fit and
// change nothing (the command answers no room).
TEST_F(CcWidget, LongestForwardFills) {
    const HANDLE_T h = caption();
    for (uint8_t fill : {4, 5, 6}) {
        if (fill != 4 && model_count(30) < 3) continue;  // spaces only under the thread checker
        SCOPED_TRACE(::testing::Message() << "fill " << unsigned{fill});
        g_parent.clear();
        ASSERT_GE(cmd(h, WGL_CMD_CC_DELETE_ALL), 128);
        const int32_t s_big = cmd(h, WGL_CMD_CC_MOVE_PEN_FWD, 65535, fill);
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
        EXPECT_EQ(result_of(s_big), HTMGRR_NO_ROOM);
        uint16_t n = 0, len = 0;
        {
            tvmw::wgl::cc::Lock l(h);
            ASSERT_EQ(l.take(), 0);
            len = l->t_doc.t_tbm.ui2_len;
            n = static_cast<uint16_t>(WGL_TBM_MAX_LEN - len);
        }
        const int32_t s_fill = cmd(h, WGL_CMD_CC_MOVE_PEN_FWD, n, fill);
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
        EXPECT_EQ(result_of(s_fill), 0);
        WGL_CC_PEN_LOC_T p{};
        ASSERT_EQ(cmdp(h, WGL_CMD_CC_GET_PEN_LOC, &p), 0);
        EXPECT_EQ(p.ui2_row, 0);
        EXPECT_EQ(p.ui2_col, n);
        tvmw::wgl::cc::Lock l(h);
        ASSERT_EQ(l.take(), 0);
        const WGL_HTMGR_T &d = l->t_doc;
        ASSERT_EQ(htmgr_check(&d), "");
        ASSERT_EQ(d.t_tbm.ui2_len, WGL_TBM_MAX_LEN);
        const UTF16_T u = fill == 4 ? 0x20 : fill == 5 ? 0xEA07 : 0xEA06;
        EXPECT_EQ(std::count(d.t_tbm.pw2s_buf + 1, d.t_tbm.pw2s_buf + 1 + n, u), n);
        EXPECT_EQ(d.t_tbm.pw2s_buf[1 + n], 0x0A) << "the row's mark after the fill";
    }
    destroy(h);
}

INSTANTIATE_TEST_SUITE_P(Surface, CcWidgetPixelsPool, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Pool" : "Direct"; });

}  // namespace cc_widget_test

namespace cc_widget_test {

// ---- The kit's EIA-608 decoder ---------------------------------------------

class Cc608 : public CcWidgetPixels {
protected:
    void SetUp() override {
        CcWidgetPixels::SetUp();
        a_ = blank608();
        b_ = blank608();
        WGL_CC_INFO_T t = create_record(WGL_CC_STD_EIA608).t_info;
        t.ui1_anchor = 7;  // bottom centre
        t.ui2_anchor_h = 640;
        t.ui2_anchor_v = 600;
        t.ui2_col_count = 32;
        t.t_win_attr.t_clr_fill = argb(0x00000000);
        std::strcpy(t.t_pen_font.s_font_name, kPixMono);
        demo_cc608_init(&cc_, a_, b_, &t);
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    void TearDown() override {
        destroy(a_);
        destroy(b_);
        CcWidgetPixels::TearDown();
    }
    void run(const std::vector<uint8_t> &pairs) {
        ASSERT_EQ(demo_cc608_run(&cc_, pairs.data(), static_cast<uint32_t>(pairs.size() / 2)), 0);
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    // Text bytes as pairs (a lone last byte padded with a null).
    static void text(std::vector<uint8_t> &v, const char *s) {
        for (size_t n = std::strlen(s), i = 0; i < n; i += 2) {
            v.push_back(static_cast<uint8_t>(s[i]));
            v.push_back(i + 1 < n ? static_cast<uint8_t>(s[i + 1]) : 0);
        }
    }
    // A control pair sent twice, as the standard asks.
    static void ctl(std::vector<uint8_t> &v, uint8_t b1, uint8_t b2) {
        for (int i = 0; i < 2; ++i) {
            v.push_back(b1);
            v.push_back(b2);
        }
    }
    uint16_t get16(HANDLE_T h, uint32_t code) {
        uint16_t v = 0xFFFF;
        EXPECT_EQ(x_wgl_do_cmd(h, code, &v, nullptr), 0);
        return v;
    }
    HANDLE_T a_ = NULL_HANDLE, b_ = NULL_HANDLE;
    DEMO_CC608_T cc_{};
};

// Three-row roll-up: preamble codes (white, cyan, indented), mid-row red
// and white, flash on (its text in the shown phase: the manual clock
// stands), a background code; the fourth line pushes the first out of view.
// Carriage returns ask for no scroll: the display update keeps the last
// rows, as a window that is not yet full must not roll. Then the host's
// pop-on caption.
TEST_F(Cc608, RollUpThreeRowsThenPopOn) {
    // The reference host's captions, a picture each there.
    for (const DEMO_CC608_CAPTION_T &c : g_at_demo_cc_rollup) ASSERT_EQ(demo_cc608_caption(&cc_, &c), 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    const HANDLE_T h = demo_cc608_shown(&cc_);
    const uint16_t rows = get16(h, WGL_CMD_CC_GET_ROW_NUM), top = get16(h, WGL_CMD_CC_GET_TOP_ROW);
    GL_RECT_T rc{};
    (void)x_wgl_get_coords(h, 2, &rc);
    EXPECT_EQ(rows - top, 3) << "three rows in view " << rows << " " << top << " parags "
                             << get16(h, WGL_CMD_CC_GET_PARAG_NUM) << " " << rc << " rows " << inst(h).t_cur.ui2_rows;
    if (pictures()) {
        EXPECT_EQ(x_wgl_test_golden(canvas_pixels(), golden("cc-608-rollup").c_str(), "cc-608-rollup"), 0);
    }
    // The reference host's pop-on caption after it, through the same
    // decoder: composed unseen, shown by its end of caption in the other
    // window, as the host's cc-608-popon.png.
    ASSERT_EQ(demo_cc608_caption(&cc_, &g_t_demo_cc_popon), 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    const HANDLE_T p = demo_cc608_shown(&cc_);
    EXPECT_NE(p, h) << "the end of caption swapped the windows";
    EXPECT_NE(inst(p).ui2_state & WGL_CC_ST_SHOWN, 0);
    EXPECT_EQ(inst(h).ui2_state & WGL_CC_ST_SHOWN, 0) << "the roll-up window out of view";
    if (pictures()) {
        EXPECT_EQ(x_wgl_test_golden(canvas_pixels(), golden("cc-608-popon").c_str(), "cc-608-popon"), 0);
    }
}

}  // namespace cc_widget_test

namespace cc_widget_test {

// Pop-on: a caption composed in the hidden window shows only at the end of
// caption, which swaps the windows; a second caption replaces it the same
// way; erasing displayed memory empties the shown window; the repeat of a
// control pair runs once.
TEST_F(Cc608, PopOnSwapsAtEndOfCaption) {
    const auto lit = [&](HANDLE_T h) {
        GL_RECT_T rc{};
        EXPECT_EQ(x_wgl_get_coords(h, 2, &rc), WGLR_OK);
        const HANDLE_T s = canvas_pixels();
        int n = 0;
        for (int32_t y = std::max(0, rc.i4_top); y < std::min<int32_t>(720, rc.i4_bottom); ++y)
            for (int32_t x = std::max(0, rc.i4_left); x < std::min<int32_t>(1280, rc.i4_right); ++x)
                n += x_wgl_test_pixel(s, x, y) == 0xFFFFFFFFu ? 1 : 0;
        return n;
    };
    const auto shown = [](HANDLE_T h) { return (inst(h).ui2_state & WGL_CC_ST_SHOWN) != 0; };
    std::vector<uint8_t> v;
    ctl(v, 0x14, 0x20);  // resume caption loading
    ctl(v, 0x14, 0x70);  // row 15
    text(v, "POP-ON ONE");
    ASSERT_NO_FATAL_FAILURE(run(v));
    const HANDLE_T first = demo_cc608_shown(&cc_);
    const HANDLE_T back = first == a_ ? b_ : a_;
    EXPECT_FALSE(shown(first));
    EXPECT_FALSE(shown(back));
    EXPECT_EQ(get16(back, WGL_CMD_CC_GET_ROW_NUM), 15) << "the caption's rows, composed unseen";
    v.clear();
    ctl(v, 0x14, 0x2F);  // end of caption
    ASSERT_NO_FATAL_FAILURE(run(v));
    EXPECT_EQ(demo_cc608_shown(&cc_), back);
    EXPECT_TRUE(shown(back));
    EXPECT_FALSE(shown(first));
    const int one = lit(back);
    EXPECT_GT(one, 50) << "the text on the canvas";
    v.clear();
    ctl(v, 0x14, 0x2E);  // erase the (old) memory now hidden
    ctl(v, 0x14, 0x70);
    text(v, "SECOND, LONGER CAPTION");
    ctl(v, 0x14, 0x2F);
    ASSERT_NO_FATAL_FAILURE(run(v));
    EXPECT_EQ(demo_cc608_shown(&cc_), first);
    EXPECT_TRUE(shown(first));
    EXPECT_FALSE(shown(back));
    EXPECT_GT(lit(first), one) << "more letters";
    v.clear();
    ctl(v, 0x14, 0x2C);  // erase displayed memory
    ASSERT_NO_FATAL_FAILURE(run(v));
    EXPECT_EQ(lit(first), 0);
    // Sent once (no repeat): runs; the same pair again is the repeat.
    const uint32_t before = cc_.ui4_commands;
    demo_cc608_pair(&cc_, 0x14, 0x2E);
    EXPECT_GT(cc_.ui4_commands, before);
    const uint32_t once = cc_.ui4_commands;
    demo_cc608_pair(&cc_, 0x14, 0x2E);
    EXPECT_EQ(cc_.ui4_commands, once) << "the repeat";
    ASSERT_NO_FATAL_FAILURE(settle());
}

// The reference host's two CEA-708 windows (anchors 0 and 8, raised and
// shadow-right borders, a translucent fill, right-justified text) and the
// viewer's override, against the golden the host's cc-708.png matches.
TEST_F(CcWidgetPixels, Cea708WindowsAndOverride) {
    ASSERT_EQ(demo_cc_font(FONT_DEJAVU_MONO), 0);
    WGL_CC_INIT_T i = init_record(0x19, g_at_demo_cc_families);
    ASSERT_EQ(x_wgl_cc_init(0, &i), 0);
    WGL_CC_CREATE_INFO_T ci{};
    demo_cc_create_info(&ci, WGL_CC_STD_CEA708);
    const HANDLE_T a = caption(ci), b = caption(ci);
    ASSERT_EQ(demo_cc708_scene(a, b), 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    GL_RECT_T ra{}, rb{};
    ASSERT_EQ(x_wgl_get_coords(a, 2, &ra), WGLR_OK);
    ASSERT_EQ(x_wgl_get_coords(b, 2, &rb), WGLR_OK);
    EXPECT_LT(ra.i4_right, 640) << "anchor 0: the window hangs right and down from its point " << ra;
    EXPECT_GT(rb.i4_left, 640) << "anchor 8: left and up " << rb;
    const HANDLE_T s = canvas_pixels();
    EXPECT_EQ(x_wgl_test_pixel(s, ra.i4_left, ra.i4_top), 0xFF3060FFu) << "the override's border";
    if (pictures()) {
        EXPECT_EQ(x_wgl_test_golden(s, golden("cc-708").c_str(), "cc-708"), 0);
    }
    destroy(a);
    destroy(b);
}

// The character tables: EIA-608's own letters where it differs from ASCII.
TEST(Cc608Chars, BasicAndSpecial) {
    const struct {
        uint8_t b;
        UTF16_T u;
    } basic[] = {{0x20, 0x20}, {0x41, 0x41}, {0x2A, 0xE1}, {0x5C, 0xE9}, {0x5E, 0xED},   {0x5F, 0xF3}, {0x60, 0xFA},
                 {0x7B, 0xE7}, {0x7C, 0xF7}, {0x7D, 0xD1}, {0x7E, 0xF1}, {0x7F, 0x2588}, {0x1F, 0},    {0x80, 0}};
    for (const auto &k : basic) EXPECT_EQ(demo_cc608_basic(k.b), k.u) << std::hex << unsigned{k.b};
    EXPECT_EQ(demo_cc608_special(0x30), 0xAE);
    EXPECT_EQ(demo_cc608_special(0x37), 0x266A);
    EXPECT_EQ(demo_cc608_special(0x39), 0xEA07) << "the transparent space";
    EXPECT_EQ(demo_cc608_special(0x3F), 0xFB);
    EXPECT_EQ(demo_cc608_special(0x2F), 0);
    EXPECT_EQ(demo_cc608_special(0x40), 0);
}

}  // namespace cc_widget_test

#ifdef TVMW_HAVE_ZVBI
namespace cc_widget_test {

// End to end against libzvbi: the same byte pairs go to the kit's decoder
// and to vbi_decode; every letter cell of libzvbi's page is found on the
// canvas (cells from the window's text rectangle, one cell of margin, 12
// pixels wide, the rows' height) with its background at the cell's corner
// and its text colour inside. The page and the window count rows and
// columns from other origins: a marker letter, the first of its row on
// the page, fixes the offsets (the decoder put it at mrow, mcol).
class Cc608Zvbi : public Cc608 {
protected:
    void compare(const std::vector<uint8_t> &v, UTF16_T marker, int mrow, int mcol, int want_letters) {
        ASSERT_NO_FATAL_FAILURE(run(v));
        tvmw::test::ZvbiCc z;
        for (size_t i = 0; i < v.size(); i += 2) z.pair(v[i], v[i + 1] == 0 ? 0x80 : v[i + 1]);
        z.settle();
        vbi_page pg;
        ASSERT_TRUE(z.page(&pg));
        const HANDLE_T h = demo_cc608_shown(&cc_);
        GL_RECT_T rc{};
        ASSERT_EQ(x_wgl_get_coords(h, 2, &rc), WGLR_OK);
        GL_RECT_T tr{};
        int32_t row_h = 0;
        uint16_t top = 0;
        {
            tvmw::wgl::cc::Lock l(h);
            ASSERT_EQ(l.take(), 0);
            const auto *c = static_cast<const WGL_CC_CNT_DEF_T *>(l->pv_cnt);
            tr = c->t_rc_text;
            top = c->ui2_top_row;
            WGL_HTMGR_ROW_T *r = nullptr;
            ASSERT_EQ(wgl_htmgr_get_row_info(&l->t_doc, 0, &r), HTMGRR_OK);
            row_h = r->ui2_height;
        }
        static const uint32_t kRgb[8] = {0xFFFFFFFF, 0xFF00FF00, 0xFF0000FF, 0xFF00FFFF,
                                         0xFFFF0000, 0xFFFFFF00, 0xFFFF00FF, 0xFF000000};
        const auto rgb_of = [](unsigned c) {
            const unsigned order[8] = {VBI_WHITE, VBI_GREEN,  VBI_BLUE,    VBI_CYAN,
                                       VBI_RED,   VBI_YELLOW, VBI_MAGENTA, VBI_BLACK};
            for (int i = 0; i < 8; ++i)
                if (order[i] == c) return kRgb[i];
            return 0u;
        };
        int dr = -1000, dc = -1000;
        for (int i = 0; i < pg.rows * pg.columns && dr == -1000; ++i)
            if (pg.text[i].unicode == marker) {
                dr = i / pg.columns - (mrow - top);
                dc = i % pg.columns - mcol;
            }
        ASSERT_NE(dr, -1000) << "libzvbi shows the caption";
        const HANDLE_T s = canvas_pixels();
        int letters = 0;
        for (int r = 0; r < pg.rows; ++r) {
            for (int c = 0; c < pg.columns; ++c) {
                const vbi_char &ch = pg.text[r * pg.columns + c];
                if (ch.unicode < 'A' || ch.unicode > 'Z') continue;
                ++letters;
                const int32_t x = rc.i4_left + tr.i4_left + 12 + (c - dc) * 12;
                const int32_t y = rc.i4_top + tr.i4_top + (r - dr) * row_h;
                const auto what = ::testing::Message()
                                  << "row " << r << " column " << c << " '" << static_cast<char>(ch.unicode) << "'";
                if (ch.opacity == VBI_OPAQUE) {
                    EXPECT_EQ(x_wgl_test_pixel(s, x + 1, y + 1), rgb_of(ch.background)) << what;
                }
                bool fg = false;
                for (int32_t yy = y; yy < y + row_h && !fg; ++yy)
                    for (int32_t xx = x; xx < x + 12 && !fg; ++xx)
                        fg = x_wgl_test_pixel(s, xx, yy) == rgb_of(ch.foreground);
                EXPECT_TRUE(fg) << what;
            }
        }
        vbi_unref_page(&pg);
        EXPECT_EQ(letters, want_letters);
    }
};

TEST_F(Cc608Zvbi, PopOnCellsAgree) {
    std::vector<uint8_t> v;
    ctl(v, 0x14, 0x20);  // resume caption loading
    ctl(v, 0x14, 0x52);  // row 14, indent 4
    text(v, "UPPER ROW");
    ctl(v, 0x14, 0x72);  // row 15, indent 4
    text(v, "PLAIN");
    ctl(v, 0x11, 0x28);  // mid-row red
    text(v, "RED");
    ctl(v, 0x11, 0x2A);  // mid-row yellow
    text(v, "YELLOW");
    ctl(v, 0x11, 0x24);  // mid-row blue
    text(v, "BLUE");
    ctl(v, 0x14, 0x2F);  // end of caption
    compare(v, 'U', 13, 4, 8 + 5 + 3 + 6 + 4);
}

// Roll-up, three rows, four lines: the first is gone on both sides.
TEST_F(Cc608Zvbi, RollUpCellsAgree) {
    std::vector<uint8_t> v;
    ctl(v, 0x14, 0x26);  // roll-up, three rows
    ctl(v, 0x14, 0x2D);
    ctl(v, 0x14, 0x74);  // row 15, indent 8
    text(v, "GONE");
    for (const char *line : {"KEPT", "ALSO KEPT", "LAST"}) {
        ctl(v, 0x14, 0x2D);
        ctl(v, 0x14, 0x74);
        text(v, line);
        ctl(v, 0x11, 0x22);  // mid-row green
        text(v, "GREEN");
    }
    // "KEPT" is document row 2 (an empty row, then "GONE", before it): the
    // top of the window's last three rows.
    compare(v, 'K', 2, 8, 4 + 5 + 8 + 5 + 4 + 5);
}

}  // namespace cc_widget_test
#endif
