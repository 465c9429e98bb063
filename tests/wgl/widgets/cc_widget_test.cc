// test-labels: directfb threads
// test-program: cccore  the caption core: surface pool, queue, thread and timers
// The caption widget over the core: init and its font registration table,
// creation and destruction (and every injected failure), the command table
// as the host meets it (checks, queueing, priorities, notifications 9 and
// 10, commands from the core's thread), the synchronous getters, the
// window's geometry, and pen and text commands as a typing model. The core
// is held with the kit's fences; no test sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/wgl/wgl_test_app.h"
#include "tests/wgl/widgets/cccore_env.h"
#include "wgl/widgets/caption/cc_widget.h"
#include "x_fe.h"
#include "x_wgl_bdr.h"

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
    void TearDown() override {
        EXPECT_EQ(x_wgl_test_cc_resume(), 0);
        EXPECT_EQ(x_wgl_test_cc_sync(10000), 0);
        app_.reset();
        EXPECT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_cc_sync(10000), 0);
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
        (void)x_gl_obj_free(plane_);   // ours
        (void)x_gl_obj_free(screen_);  // ours
    }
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
