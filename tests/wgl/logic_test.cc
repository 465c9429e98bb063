// Codes, record sizes, locks and the order checker, registries, node pools
// and rectangles of the widget framework.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/os_env.h"
#include "support/fail_alloc.h"
#include "wgl/wgl_intf.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_records.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_util.h"

namespace {

using namespace tvmw::test;

// Process-wide setup shared by the tests here: it installs the allocator, starts the OS layer,
// creates the framework locks and then switches the lock checker on. Each step is an ASSERT, so a
// failing one ends SetUp there and the later steps do not run.
class WglLogicEnv : public OsEnv {
public:
    void SetUp() override {
        // The partition operations go in before OsEnv::SetUp, so allocations made while the OS
        // layer starts already go through the test functions.
        ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        OsEnv::SetUp();
        ASSERT_EQ(tvmw::wgl::locks_create(), 0);
        // Enabled after locks_create, so the checker starts with the locks in place. fault is
        // static because it is passed as a plain function pointer.
        wgl_lock_check_enable(TRUE, &WglLogicEnv::fault);
    }
    static void fault(const char *ps_what) {
        // Tests here take locks from second threads as well, so a report may come from any of
        // them; the mutex keeps the vector whole.
        std::lock_guard<std::mutex> g(mu);
        faults.emplace_back(ps_what);
    }
    static std::mutex mu;
    static std::vector<std::string> faults;
};
std::mutex WglLogicEnv::mu;
std::vector<std::string> WglLogicEnv::faults;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new WglLogicEnv);

// Every test leaves the checker silent unless it plants a fault itself.
class WglTest : public ::testing::Test {
protected:
    // The checker's count is for the whole process and planted faults raise it too, so each test
    // compares with the value at its own start instead of with zero.
    void SetUp() override { faults0_ = wgl_lock_check_faults(); }
    void TearDown() override { EXPECT_EQ(wgl_lock_check_faults(), faults0_) << "lock checker tripped"; }
    uint32_t faults0_ = 0;
};

// Codes.
static_assert(WGL_MAKE_CMD(1, 0x1FF, 6) == WGL_CMD_COMMON_SET_IMAGE, "common command");
// Worked out: 4 << 28 is 0x40000000 and 965 << 10 is 0xF1400, which with a last argument of 0
// gives 0x400F1400.
static_assert(WGL_MAKE_CMD(4, 965, 0) == 0x400F1400u, "frame content command");
static_assert(WGL_MAKE_CMD(4, 0x1801, 0) == WGL_CMD_ANIM(0), "animation record command");
static_assert(WGL_DEFAULT_CONTENT_TYPE(WGL_WIDGET_TYPE_LIST_BOX) == WGL_CONTENT_TYPE_LIST_BOX, "content type");
static_assert(WGL_DEFAULT_CONTENT_TYPE(WGL_WIDGET_TYPE_HTS) == WGL_CONTENT_TYPE_HTS, "content type");
static_assert(WGLR_BUF_TOO_SMALL == -26 && WGLR_NOT_CONSUMED == -38 && WGLR_INIT_FAILED == -100, "result codes");
static_assert(sizeof(WGL_ANIM_PATH_OUT_T) == 40, "a path function's output block");
// Where pointers are not 4 bytes the first half is true and the size is left open; the 152 binds
// 4-byte-pointer builds only.
static_assert(sizeof(void *) != 4 || sizeof(WGL_ANIM_MAP_T) == 152, "an action map where pointers are 4 bytes");
// A slot narrower than a pointer would cut the address short; sizeof reads the member's type
// without needing an object.
static_assert(sizeof(WGL_ANIM_ACTION_T::az_value[0]) == sizeof(void *), "value slots carry pointers");
static_assert(sizeof(WGL_CREATE_INFO_T::z_create_param) == sizeof(void *), "the create parameter carries pointers");

TEST_F(WglTest, WidgetHandleTypesIncludeTheUnassignedOnes) {
    // The table pins both edges of the range: 965 and 979 are widgets, their neighbours 964 and
    // 980 are not, and 976 and 977 lie inside. The handles carry a null object, so the answer has
    // to come from the handle type.
    struct Case {
        HANDLE_TYPE_T e_type;
        BOOL_T b_widget;
    } const cases[] = {{964, FALSE}, {965, TRUE}, {976, TRUE}, {977, TRUE}, {979, TRUE}, {980, FALSE}};
    for (const Case &c : cases) {
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(handle_alloc(c.e_type, nullptr, nullptr, nullptr, &h), HR_OK);
        EXPECT_EQ(wgl_is_valid_widget(h), c.b_widget) << c.e_type;
        ASSERT_EQ(handle_free(h, 0), HR_OK);
    }
    EXPECT_EQ(wgl_is_valid_widget(NULL_HANDLE), FALSE);
}

// A widget record behind a handle, as the tree makes them.
struct TestWidget {
    // Value-initialised, so the state starts at zero; tests that need the destroying state write
    // ui2_state themselves.
    tvmw::wgl::Widget t_rec{};
    HANDLE_T h = NULL_HANDLE;
    // The handle stores the address of t_rec, so a TestWidget has to stay where it was built while
    // the handle lives. The default, 965, is the lowest type that counts as a widget. EXPECT is
    // used because ASSERT returns from the function, which a constructor does not allow.
    explicit TestWidget(HANDLE_TYPE_T e_type = 965) {
        // The instance is the wrapper itself, which is why tests expect wgl_get_instance to hand
        // back the address of the TestWidget.
        t_rec.pv_inst = this;
        EXPECT_EQ(handle_alloc(e_type, &t_rec, nullptr, nullptr, &h), HR_OK);
        t_rec.h_widget = h;
    }
    ~TestWidget() { (void)handle_free(h, 0); }  // the handle has no callback to refuse
};

TEST_F(WglTest, InstanceLockIsHeldBetweenGetAndRelease) {
    TestWidget w;
    void *pv = nullptr;
    ASSERT_EQ(wgl_get_instance(w.h, &pv), WGLR_OK);
    EXPECT_EQ(pv, &w);
    EXPECT_TRUE(tvmw::wgl::holds(tvmw::wgl::Rank::kInstance));
    // The widget lock must be gone by the time the call returns; just the instance lock stays with
    // the caller.
    EXPECT_FALSE(tvmw::wgl::holds(tvmw::wgl::Rank::kWidget));
    // Another thread waits for it.
    std::atomic<bool> got{false};
    std::thread t([&] {
        void *p2 = nullptr;
        EXPECT_EQ(wgl_get_instance(w.h, &p2), WGLR_OK);
        got = true;
        EXPECT_EQ(wgl_release_instance(w.h, p2), WGLR_OK);
    });
    // The flag must stay false for the whole 50 ms while this thread holds the instance. A thread
    // that is slow to start passes this check too, so the flag is read again after the join to
    // show that it did get through.
    EXPECT_TRUE(holds_for([&] { return !got.load(); }, std::chrono::milliseconds(50)));
    // Releasing has to come before the join: the other thread is waiting for this lock, and
    // joining first would wait forever.
    ASSERT_EQ(wgl_release_instance(w.h, pv), WGLR_OK);
    t.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(tvmw::wgl::holds(tvmw::wgl::Rank::kInstance));
}

// A bad handle or a foreign instance still ends the caller's hold.
TEST_F(WglTest, ReleaseInstanceEndsTheHoldOnEveryAnswer) {
    TestWidget a, b;
    struct Case {
        const char *name;
        HANDLE_T h_release;
        void *pv_release;
        int32_t i4_ret;
    } const cases[] = {
        {"foreign instance", a.h, &b, WGLR_INV_ARG},
        {"bad handle", NULL_HANDLE, &a, WGLR_INV_HANDLE},
        {"matching", a.h, &a, WGLR_OK},
    };
    for (const Case &c : cases) {
        void *pv = nullptr;
        ASSERT_EQ(wgl_get_instance(a.h, &pv), WGLR_OK) << c.name;
        EXPECT_EQ(wgl_release_instance(c.h_release, c.pv_release), c.i4_ret) << c.name;
        EXPECT_FALSE(tvmw::wgl::holds(tvmw::wgl::Rank::kInstance)) << c.name;
        // A second thread then takes the instance for itself. If the refused release had left the
        // lock held, this thread would block and the join would not return.
        std::thread t([&] {
            void *p2 = nullptr;
            EXPECT_EQ(wgl_get_instance(a.h, &p2), WGLR_OK);
            EXPECT_EQ(wgl_release_instance(a.h, p2), WGLR_OK);
        });
        t.join();
    }
}

TEST_F(WglTest, GetInstanceRefusesWidgetsBeingDestroyedAndOtherHandles) {
    TestWidget w;
    w.t_rec.ui2_state = WGL_STATE_DESTROYING;
    HANDLE_T h_app = NULL_HANDLE;
    ASSERT_EQ(handle_alloc(HT_WGL_APP, nullptr, nullptr, nullptr, &h_app), HR_OK);
    for (HANDLE_T h : {w.h, h_app, NULL_HANDLE}) {
        // Starts non-null, so the null seen afterwards proves that the refusing call cleared the
        // output itself.
        void *pv = &w;
        EXPECT_EQ(wgl_get_instance(h, &pv), WGLR_INV_HANDLE);
        EXPECT_EQ(pv, nullptr);
        EXPECT_FALSE(tvmw::wgl::holds(tvmw::wgl::Rank::kInstance));
        EXPECT_FALSE(tvmw::wgl::holds(tvmw::wgl::Rank::kWidget));
    }
    // The widget is still marked as being destroyed here, yet the answer is WGLR_INV_ARG: the null
    // output is reported ahead of the widget's state.
    EXPECT_EQ(wgl_get_instance(w.h, nullptr), WGLR_INV_ARG);
    ASSERT_EQ(handle_free(h_app, 0), HR_OK);
}

TEST_F(WglTest, PrivateTagCarriesAPointerAndIgnoresTheDestroyBit) {
    TestWidget w;
    uintptr_t z = 0;
    ASSERT_EQ(wgl_set_widget_private_tag(w.h, reinterpret_cast<uintptr_t>(&w)), WGLR_OK);
    // Set after the tag is stored: reading the tag must still work in this state, whereas
    // wgl_get_instance refuses the same widget.
    w.t_rec.ui2_state = WGL_STATE_DESTROYING;
    ASSERT_EQ(wgl_get_widget_private_tag(w.h, &z), WGLR_OK);
    EXPECT_EQ(z, reinterpret_cast<uintptr_t>(&w));
    EXPECT_EQ(wgl_get_widget_private_tag(w.h, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(wgl_get_widget_private_tag(NULL_HANDLE, &z), WGLR_INV_HANDLE);
    EXPECT_EQ(wgl_set_widget_private_tag(NULL_HANDLE, 1), WGLR_INV_HANDLE);
}

TEST_F(WglTest, RecursiveLocksNestAndReleaseAsOftenAsTaken) {
    ASSERT_EQ(wgl_widget_lock(), 0);
    ASSERT_EQ(wgl_widget_lock(), 0);
    ASSERT_EQ(wgl_widget_unlock(), 0);
    // Two locks and one unlock leave one hold, so the lock is still owned; the second unlock gives
    // it up.
    EXPECT_TRUE(tvmw::wgl::holds(tvmw::wgl::Rank::kWidget));
    ASSERT_EQ(wgl_widget_unlock(), 0);
    EXPECT_FALSE(tvmw::wgl::holds(tvmw::wgl::Rank::kWidget));
    // In order, with re-entry of a lower one already held: allowed.
    ASSERT_EQ(_hrc_lock(), 0);
    ASSERT_EQ(wgl_widget_lock(), 0);
    // Taking the hierarchy lock under the widget lock is accepted here because this thread already
    // owns it and cannot have to wait. Without the outer hold the same step is the "hierarchy
    // under widget" fault below.
    ASSERT_EQ(_hrc_lock(), 0);
    ASSERT_EQ(_hrc_unlock(), 0);
    ASSERT_EQ(wgl_widget_unlock(), 0);
    ASSERT_EQ(_hrc_unlock(), 0);
}

// Planted faults: the checker sees them where no deadlock happens to occur.
TEST(WglChecker, TripsOnInversionAndOnCalloutUnderALock) {
    // Run with plain TEST, since the WglTest fixture would fail in TearDown on the faults planted
    // here. The lambdas capture nothing and so convert to function pointers. Each one gives back
    // every lock it takes, so the next case starts with none held.
    struct Case {
        const char *name;
        void (*plant)();
        bool b_trips;
    } const cases[] = {
        {"hierarchy under widget",
         [] {
             // The reverse of the accepted order, hierarchy then widget. A single thread cannot
             // deadlock on this, so it is the order itself that has to be reported.
             ASSERT_EQ(wgl_widget_lock(), 0);
             ASSERT_EQ(_hrc_lock(), 0);
             ASSERT_EQ(_hrc_unlock(), 0);
             ASSERT_EQ(wgl_widget_unlock(), 0);
         },
         true},
        {"callout under widget",
         [] {
             // The guard's scope stands for the call into foreign code; entering it with the
             // widget lock held is the fault.
             ASSERT_EQ(wgl_widget_lock(), 0);
             { tvmw::wgl::CalloutGuard g("widget procedure"); }
             ASSERT_EQ(wgl_widget_unlock(), 0);
         },
         true},
        {"paint callout under hierarchy",
         [] {
             // The second guard argument marks a paint callout, which may run under the hierarchy
             // lock. The next case is the same without the mark and must trip.
             ASSERT_EQ(_hrc_lock(), 0);
             { tvmw::wgl::CalloutGuard g("paint", true); }
             ASSERT_EQ(_hrc_unlock(), 0);
         },
         false},
        {"other callout under hierarchy",
         [] {
             ASSERT_EQ(_hrc_lock(), 0);
             { tvmw::wgl::CalloutGuard g("notify"); }
             ASSERT_EQ(_hrc_unlock(), 0);
         },
         true},
        {"callout nested in a paint callout",
         [] {
             ASSERT_EQ(_hrc_lock(), 0);
             {
                 // While the paint guard is open, an unmarked guard inside it is accepted as well.
                 // Both end with this block, so the guard after it must trip again: the exemption
                 // may not outlive the paint callout.
                 tvmw::wgl::CalloutGuard paint("widget procedure", true);
                 tvmw::wgl::CalloutGuard cmd("widget procedure");
             }
             { tvmw::wgl::CalloutGuard after("widget procedure"); }
             ASSERT_EQ(_hrc_unlock(), 0);
         },
         true},
        {"callout nested in a paint callout, alone",
         [] {
             ASSERT_EQ(_hrc_lock(), 0);
             {
                 // The control for the case above: the same nesting without the later guard counts
                 // no fault, so the fault counted there belongs to that later guard.
                 tvmw::wgl::CalloutGuard paint("widget procedure", true);
                 tvmw::wgl::CalloutGuard cmd("widget procedure");
             }
             ASSERT_EQ(_hrc_unlock(), 0);
         },
         false},
        {"framework call under the instance lock",
         [] {
             ASSERT_EQ(tvmw::wgl::lock(tvmw::wgl::Rank::kInstance), 0);
             ASSERT_EQ(_hrc_lock(), 0);
             ASSERT_EQ(_hrc_unlock(), 0);
             ASSERT_EQ(tvmw::wgl::unlock(tvmw::wgl::Rank::kInstance), 0);
         },
         true},
        {"framework call under the instance lock, allowed",
         [] {
             ASSERT_EQ(tvmw::wgl::lock(tvmw::wgl::Rank::kInstance), 0);
             {
                 // The allowance works by scope: the hierarchy calls that tripped in the case
                 // above pass while it lives, and it ends before the instance lock is given back.
                 tvmw::wgl::InstanceAllowance allow("list box content callback");
                 ASSERT_EQ(_hrc_lock(), 0);
                 ASSERT_EQ(_hrc_unlock(), 0);
             }
             ASSERT_EQ(tvmw::wgl::unlock(tvmw::wgl::Rank::kInstance), 0);
         },
         false},
        {"callout under the instance lock",
         [] {
             ASSERT_EQ(tvmw::wgl::lock(tvmw::wgl::Rank::kInstance), 0);
             { tvmw::wgl::CalloutGuard g("grid browser callback"); }
             ASSERT_EQ(tvmw::wgl::unlock(tvmw::wgl::Rank::kInstance), 0);
         },
         true},
        {"callout under the instance lock, allowed",
         [] {
             ASSERT_EQ(tvmw::wgl::lock(tvmw::wgl::Rank::kInstance), 0);
             {
                 // The allowance has to be built before the guard, which then finds it in force;
                 // they are destroyed in the reverse order.
                 tvmw::wgl::InstanceAllowance allow("grid browser callbacks");
                 tvmw::wgl::CalloutGuard g("grid browser callback");
             }
             ASSERT_EQ(tvmw::wgl::unlock(tvmw::wgl::Rank::kInstance), 0);
         },
         false},
        {"the allowance admits the instance lock only",
         [] {
             ASSERT_EQ(tvmw::wgl::lock(tvmw::wgl::Rank::kInstance), 0);
             ASSERT_EQ(wgl_widget_lock(), 0);
             {
                 // With the widget lock held too, the allowance no longer clears the callout: the
                 // plant must count one fault, where the same pair under the instance lock alone
                 // counted none.
                 tvmw::wgl::InstanceAllowance allow("list box content callback");
                 tvmw::wgl::CalloutGuard g("list box content callback");
             }
             ASSERT_EQ(wgl_widget_unlock(), 0);
             ASSERT_EQ(tvmw::wgl::unlock(tvmw::wgl::Rank::kInstance), 0);
         },
         true},
    };
    for (const Case &c : cases) {
        uint32_t before = wgl_lock_check_faults();
        c.plant();
        // The difference must be exactly 1 or 0, so a plant that is reported twice fails just like
        // one that is missed.
        EXPECT_EQ(wgl_lock_check_faults() - before, c.b_trips ? 1u : 0u) << c.name;
    }
}

// Registries.
int32_t create_ok(void **ppv, const WGL_CREATE_INFO_T *) {
    *ppv = nullptr;
    return 0;
}
// These stubs fill the records. The tests do not call them; they compare proc_ok and c_cmd by
// address to see which record came back.
int32_t destroy_ok(void *) { return 0; }
int32_t proc_ok(HANDLE_T, uint32_t, void *, void *) { return 0; }
int32_t c_create(void **ppv, void *) {
    *ppv = nullptr;
    return 0;
}
int32_t c_cmd(void *, uint32_t, void *, void *) { return WGLR_INV_CMD; }
int32_t c_paint(void *, HANDLE_T, uint32_t, const GL_RECT_T *, uint16_t) { return 0; }

// Each registry test starts from empty registries.
class WglRegistry : public WglTest {
protected:
    void SetUp() override {
        WglTest::SetUp();
        // Reset after the base SetUp has noted the fault count, so a lock fault raised by the
        // reset is charged to this test.
        tvmw::wgl::intf_reset();
    }
    void TearDown() override {
        // Reset before the base TearDown for the same reason: its fault check then covers this
        // call too.
        tvmw::wgl::intf_reset();
        WglTest::TearDown();
    }
};

TEST_F(WglRegistry, KeepsTheFirstRecordAndAnswersLookups) {
    const WGL_WIDGET_INTF_T first{create_ok, destroy_ok, proc_ok, 1};
    // Differs from the first record in the flags alone, so the later check for 1 shows that the
    // refused registration did not overwrite anything.
    const WGL_WIDGET_INTF_T second{create_ok, destroy_ok, proc_ok, 0};
    const HANDLE_TYPE_T e_type = 3001;
    ASSERT_EQ(wgl_register_comp_intf(e_type, &first), WGLR_OK);
    EXPECT_EQ(wgl_register_comp_intf(e_type, &second), WGLR_INV_ARG);
    EXPECT_EQ(wgl_register_comp_intf(3002, nullptr), WGLR_INV_ARG);
    const WGL_WIDGET_INTF_T *p1 = nullptr, *p2 = nullptr;
    ASSERT_EQ(wgl_query_comp_intf(e_type, &p1), WGLR_OK);
    ASSERT_EQ(wgl_query_comp_intf(e_type, &p2), WGLR_OK);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(p1->ui4_flags, 1u);
    EXPECT_EQ(wgl_query_comp_intf(e_type, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(wgl_query_comp_intf(3003, &p1), WGLR_INV_TYPE);

    const WGL_CONTENT_INTF_T c{c_create, destroy_ok, c_cmd, c_paint};
    ASSERT_EQ(wgl_register_content_intf(700001, &c), WGLR_OK);
    WGL_CONTENT_INTF_T out{};
    ASSERT_EQ(wgl_query_content_intf(700001, &out), WGLR_OK);
    EXPECT_EQ(out.pf_cmd_proc, c_cmd);
    // Widget lookups hand out a pointer to the record, while content lookups fill the caller's
    // structure, so changing it here must not reach the next query.
    out.pf_cmd_proc = nullptr;  // a copy: the registry stays as it was
    ASSERT_EQ(wgl_query_content_intf(700001, &out), WGLR_OK);
    EXPECT_EQ(out.pf_cmd_proc, c_cmd);
    EXPECT_EQ(wgl_query_content_intf(700002, &out), WGLR_INV_TYPE);
    EXPECT_EQ(wgl_query_content_intf(700001, nullptr), WGLR_INV_ARG);
    // The key exists among the contents but not among the borders: each registry has its own keys.
    EXPECT_EQ(wgl_query_border_intf(700001, &out), WGLR_INV_TYPE);
}

// The eleventh registration grows a registry to 20 entries, and a record
// handed out earlier stays where it was.
TEST_F(WglRegistry, EleventhRegistrationGrowsAndKeepsEveryEntry) {
    ASSERT_EQ(tvmw::wgl::intf_count(2), 0u);
    const WGL_BORDER_INTF_T b{c_create, destroy_ok, c_cmd, c_paint};
    const WGL_WIDGET_INTF_T w{create_ok, destroy_ok, proc_ok, 1};
    for (uint32_t k = 1; k <= 10; ++k) ASSERT_EQ(wgl_register_border_intf(k, &b), WGLR_OK);
    // Ten entries fill the registry exactly, so the next registration is the one that has to grow
    // it.
    EXPECT_EQ(tvmw::wgl::intf_capacity(2), 10u);
    ASSERT_EQ(wgl_register_border_intf(11, &b), WGLR_OK);
    EXPECT_EQ(tvmw::wgl::intf_capacity(2), 20u);
    for (uint32_t k = 1; k <= 11; ++k) {
        WGL_BORDER_INTF_T out{};
        EXPECT_EQ(wgl_query_border_intf(k, &out), WGLR_OK) << k;
    }
    // Widget records are kept by pointer: growth must not move them.
    ASSERT_EQ(wgl_register_comp_intf(3100, &w), WGLR_OK);
    const WGL_WIDGET_INTF_T *p = nullptr;
    ASSERT_EQ(wgl_query_comp_intf(3100, &p), WGLR_OK);
    // Together with 3100 this makes 26 entries, well past the first ten, while p is still held
    // from the time there was one.
    for (HANDLE_TYPE_T k = 3101; k <= 3125; ++k) ASSERT_EQ(wgl_register_comp_intf(k, &w), WGLR_OK);
    EXPECT_EQ(p->pf_default_proc, proc_ok);  // read after growth (ASan: no use after free)
    const WGL_WIDGET_INTF_T *p_again = nullptr;
    ASSERT_EQ(wgl_query_comp_intf(3100, &p_again), WGLR_OK);
    EXPECT_EQ(p, p_again);
}

TEST_F(WglRegistry, RefusedGrowthKeepsEveryEntry) {
    const WGL_CONTENT_INTF_T c{c_create, destroy_ok, c_cmd, c_paint};
    uint32_t key = 800000;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(wgl_register_content_intf(key++, &c), WGLR_OK);
    uint32_t cap = tvmw::wgl::intf_capacity(1);
    // The registry must be exactly full; with room left, the next registration might not allocate
    // and the planted failure would not be met.
    ASSERT_EQ(cap, 10u);
    {
        // Allocations fail within this block only, so the lookups and the repeated registration
        // below run normally.
        FailAllocs fail(0);
        EXPECT_EQ(wgl_register_content_intf(key, &c), WGLR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(tvmw::wgl::intf_capacity(1), cap);
    WGL_CONTENT_INTF_T out{};
    EXPECT_EQ(wgl_query_content_intf(key, &out), WGLR_INV_TYPE);
    for (uint32_t k = 800000; k < key; ++k) EXPECT_EQ(wgl_query_content_intf(k, &out), WGLR_OK) << k;
    // The key was not advanced by the refusal, so this is the same key, 800010: a failed
    // registration must leave nothing that blocks a second try.
    EXPECT_EQ(wgl_register_content_intf(key, &c), WGLR_OK);
}

// Node pools.
TEST_F(WglTest, NodePoolTakesFreeSlotsBlockByBlock) {
    WGL_NPM_T pool;
    // Nodes of 13 bytes, four slots in the first block and two in each later one, so the six nodes
    // taken below fill exactly two blocks.
    ASSERT_EQ(wgl_npm_init(&pool, 13, 4, 2), WGLR_OK);
    EXPECT_EQ(wgl_npm_get_node_size(&pool), 13u);
    void *n[6] = {};
    for (void *&p : n) {
        ASSERT_EQ(wgl_npm_alloc(&pool, &p), WGLR_OK);
        // 13 is not a multiple of the alignment, so the pool has to space its slots wider than the
        // node size.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        // Fills the node to its last byte; the frees and allocations that follow would go wrong if
        // that reached the pool's own bookkeeping.
        std::memset(p, 0xA5, 13);
    }
    // The fifth came from a second block: freeing it and one of the first
    // block, the next allocation takes the first block's slot.
    ASSERT_EQ(wgl_npm_free(&pool, n[4]), WGLR_OK);
    // Freed after n[4] on purpose: a pool that reused the oldest free slot would return n[4] next,
    // so getting n[1] shows that block order decides.
    ASSERT_EQ(wgl_npm_free(&pool, n[1]), WGLR_OK);
    void *again = nullptr;
    ASSERT_EQ(wgl_npm_alloc(&pool, &again), WGLR_OK);
    EXPECT_EQ(again, n[1]);
    ASSERT_EQ(wgl_npm_alloc(&pool, &again), WGLR_OK);
    EXPECT_EQ(again, n[4]);
    // Twice, or a pointer the pool did not give: -1 and nothing changes.
    ASSERT_EQ(wgl_npm_free(&pool, n[0]), WGLR_OK);
    EXPECT_EQ(wgl_npm_free(&pool, n[0]), WGLR_INV_ARG);
    int foreign = 0;
    EXPECT_EQ(wgl_npm_free(&pool, &foreign), WGLR_INV_ARG);
    // Several nodes are still out at this point; deinit succeeds all the same and clears the block
    // list.
    EXPECT_EQ(wgl_npm_deinit(&pool), WGLR_OK);
    EXPECT_EQ(pool.pt_first, nullptr);
}

TEST_F(WglTest, NodePoolFailuresLeaveANullNode) {
    WGL_NPM_T pool;
    // One slot in the first block and a growth of 0: the second allocation finds no slot and no
    // way to get one.
    ASSERT_EQ(wgl_npm_init(&pool, 8, 1, 0), WGLR_OK);
    // q starts non-null so that the null after the failed call is known to come from the pool.
    void *p = nullptr, *q = &p;
    ASSERT_EQ(wgl_npm_alloc(&pool, &p), WGLR_OK);
    EXPECT_EQ(wgl_npm_alloc(&pool, &q), WGLR_INV_ARG);  // later blocks have no slots
    EXPECT_EQ(q, nullptr);
    ASSERT_EQ(wgl_npm_deinit(&pool), WGLR_OK);
    // Now growth is allowed, so the second allocation needs a new block and reaches the allocator,
    // which the guard below makes fail.
    ASSERT_EQ(wgl_npm_init(&pool, 8, 1, 4), WGLR_OK);
    ASSERT_EQ(wgl_npm_alloc(&pool, &p), WGLR_OK);
    {
        FailAllocs fail(0);
        q = &p;
        EXPECT_EQ(wgl_npm_alloc(&pool, &q), WGLR_OUT_OF_MEMORY);
        EXPECT_EQ(q, nullptr);
    }
    ASSERT_EQ(wgl_npm_deinit(&pool), WGLR_OK);
    FailAllocs fail(0);
    // Init takes memory as well, so running out shows up here and not at the first allocation.
    EXPECT_EQ(wgl_npm_init(&pool, 8, 1, 4), WGLR_OUT_OF_MEMORY);
}

// Many blocks, nodes freed and taken in a scrambled order: every allocation
// is the first free slot (its block's free list in the order slots were
// freed) of the first block in block order that has one, and every free
// finds its node's block, against a plain model of the blocks.
TEST_F(WglTest, NodePoolFollowsBlockOrderAcrossManyBlocks) {
    constexpr uint16_t kFirst = 3, kGrow = 2;
    WGL_NPM_T pool;
    ASSERT_EQ(wgl_npm_init(&pool, 20, kFirst, kGrow), WGLR_OK);
    // Slots of a block are consecutive: the distance of the first two nodes.
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(wgl_npm_alloc(&pool, &a), WGLR_OK);
    ASSERT_EQ(wgl_npm_alloc(&pool, &b), WGLR_OK);
    // Slot distance is measured, not computed from the node size of 20, so the model does not
    // depend on the pool's headers or padding.
    const ptrdiff_t stride = static_cast<char *>(b) - static_cast<char *>(a);
    ASSERT_GT(stride, 0);
    ASSERT_EQ(wgl_npm_free(&pool, b), WGLR_OK);
    ASSERT_EQ(wgl_npm_free(&pool, a), WGLR_OK);
    // The model: each block's first node, slot count and free slots in list
    // order; a new block's slots in address order from the node the pool
    // hands out first.
    struct Block {
        char *base;
        ptrdiff_t slots;
        std::vector<void *> free;
    };
    // The first block's third slot was never taken, so it leads the list; b and a follow in the
    // order they were freed.
    std::vector<Block> blocks = {{static_cast<char *>(a), kFirst, {static_cast<char *>(a) + 2 * stride, b, a}}};
    std::vector<void *> live;
    uint32_t seed = 7;
    // A fixed seed makes each run take the same steps. The multiplication wraps as unsigned
    // arithmetic does, and the low eight bits are dropped because they repeat quickly in this kind
    // of generator.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        // With nothing live it must allocate, at 60 live nodes it must free, and in between a draw
        // of 0 or 1 decides, so the number of live nodes stays within 60.
        if (live.empty() || (live.size() < 60 && next(2) == 0)) {
            void *p = nullptr;
            ASSERT_EQ(wgl_npm_alloc(&pool, &p), WGLR_OK);
            auto room = std::find_if(blocks.begin(), blocks.end(), [](const Block &k) { return !k.free.empty(); });
            if (room == blocks.end()) {
                // No modelled block has room, so the pool must have added one, and p is taken as
                // its lowest slot. Both slots are listed, p first, and the common path below then
                // removes p.
                Block fresh{static_cast<char *>(p), kGrow, {}};
                for (uint16_t i = 0; i < kGrow; ++i) fresh.free.push_back(static_cast<char *>(p) + i * stride);
                blocks.push_back(fresh);
                // push_back may move the vector's storage, so the iterator from the search has to
                // be set again.
                room = blocks.end() - 1;
            }
            ASSERT_EQ(p, room->free.front()) << "step " << step;
            room->free.erase(room->free.begin());
            live.push_back(p);
        } else {
            const size_t i = next(static_cast<uint32_t>(live.size()));
            char *p = static_cast<char *>(live[i]);
            // Four bytes into a 20-byte node lies inside a block but is not the start of a slot;
            // it must be refused without freeing the live node.
            EXPECT_EQ(wgl_npm_free(&pool, p + 4), WGLR_INV_ARG) << "inside a node";
            ASSERT_EQ(wgl_npm_free(&pool, p), WGLR_OK) << "step " << step;
            EXPECT_EQ(wgl_npm_free(&pool, p), WGLR_INV_ARG) << "twice";
            // A block covers the addresses from its base up to but not including base + slots *
            // stride, so a node belongs to at most one block.
            auto home = std::find_if(blocks.begin(), blocks.end(), [p, stride](const Block &k) {
                return p >= k.base && p < k.base + k.slots * stride;
            });
            ASSERT_NE(home, blocks.end());
            // Added at the back: a freed slot waits behind those freed earlier in its block.
            home->free.push_back(p);
            live.erase(live.begin() + static_cast<ptrdiff_t>(i));
        }
    }
    // Makes sure the run really spread out. Ten blocks hold 3 + 9 * 2 = 21 nodes, so an eleventh
    // appears once 22 are live together.
    EXPECT_GT(blocks.size(), 10u);
    EXPECT_EQ(wgl_npm_deinit(&pool), WGLR_OK);
}

// Rectangles: one table for the operations, the Part's cases and the 32-bit
// extremes (which saturate instead of wrapping).
struct RectCase {
    const char *name;
    // The first argument is the output, and operations that work in place copy a into it first.
    // Cases whose operation takes no second rectangle leave b empty.
    int32_t (*op)(GL_RECT_T *, const GL_RECT_T &, const GL_RECT_T &);
    GL_RECT_T a, b, want;
};

constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;

// Members run left, top, right, bottom. Disjoint rectangles meet in an empty one at the larger
// left and top: max(0, 20) = 20, and right and bottom, min(10, 30) = 10, are raised to 20. A union
// counts an empty rectangle's position too, so the one at 50, 50 stretches the result to 50, 50.
const RectCase kRectCases[] = {
    {"set orders corners",
     [](GL_RECT_T *o, const GL_RECT_T &, const GL_RECT_T &) { return x_wgl_rect_set(o, 10, 20, 0, 5); },
     {},
     {},
     {0, 5, 10, 20}},
    {"intersect disjoint",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &b) { return x_wgl_rect_intersect(o, &a, &b); },
     {0, 0, 10, 10},
     {20, 20, 30, 30},
     {20, 20, 20, 20}},
    {"intersect overlap",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &b) { return x_wgl_rect_intersect(o, &a, &b); },
     {0, 0, 10, 10},
     {5, -5, 30, 8},
     {5, 0, 10, 8}},
    {"union with empty",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &b) { return x_wgl_rect_union(o, &a, &b); },
     {0, 0, 10, 10},
     {50, 50, 50, 50},
     {0, 0, 50, 50}},
    {"offset",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &) {
         *o = a;
         return x_wgl_rect_offset(o, 5, -5);
     },
     {0, 0, 10, 10},
     {},
     {5, -5, 15, 5}},
    {"offset saturates",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &) {
         *o = a;
         // Edge by edge: -1 + kMax fits as kMax - 1, -1 + kMin stops at kMin, 10 + kMax stops at
         // kMax, and 10 + kMin fits as kMin + 10.
         return x_wgl_rect_offset(o, kMax, kMin);
     },
     {-1, -1, 10, 10},
     {},
     {kMax - 1, kMin, kMax, kMin + 10}},
    {"inset",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &) {
         *o = a;
         // Left and top are added and right and bottom subtracted: 0 + 1, 0 + 2, 10 - 3 = 7, 10 -
         // 4 = 6.
         return x_wgl_rect_inset(o, 1, 2, 3, 4);
     },
     {0, 0, 10, 10},
     {},
     {1, 2, 7, 6}},
    {"inset by the minimum",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &) {
         *o = a;
         // The right edge becomes 10 - kMin, which is beyond 32 bits and must stop at kMax.
         // Negating kMin first would not work, as its positive counterpart does not fit in an
         // int32_t.
         return x_wgl_rect_inset(o, kMin, kMin, kMin, kMin);
     },
     {0, 0, 10, 10},
     {},
     {kMin, kMin, kMax, kMax}},
    {"inflate grows right and bottom",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &) {
         *o = a;
         // Left and top stay put: the right edge goes to 10 + 3 = 13, and the bottom, 10 + kMax,
         // stops at kMax.
         return x_wgl_rect_inflate(o, 3, kMax);
     },
     {0, 0, 10, 10},
     {},
     {0, 0, 13, kMax}},
    {"normalize",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &) {
         *o = a;
         return x_wgl_rect_normalize(o);
     },
     {10, 10, 0, 0},
     {},
     {0, 0, 10, 10}},
    {"empty",
     [](GL_RECT_T *o, const GL_RECT_T &a, const GL_RECT_T &) {
         *o = a;
         // The copy of a matters: out starts zeroed, so without it the expected zeros would be
         // there before the call.
         return x_wgl_rect_empty(o);
     },
     {1, 2, 3, 4},
     {},
     {0, 0, 0, 0}},
};

TEST_F(WglTest, RectangleOperations) {
    for (const RectCase &c : kRectCases) {
        GL_RECT_T out{};
        ASSERT_EQ(c.op(&out, c.a, c.b), WGLR_OK) << c.name;
        EXPECT_EQ(std::memcmp(&out, &c.want, sizeof(out)), 0)
            << c.name << ": " << out.i4_left << "," << out.i4_top << "," << out.i4_right << "," << out.i4_bottom;
    }
}

TEST_F(WglTest, RectangleTests) {
    // Edges count differently by test: rectangles that share just the line x = 10 do not cross,
    // while a point on that edge is inside, and an included rectangle may share edges. The
    // full-range case is one whose width, 4294967295, overflows an int32_t, so emptiness cannot
    // rest on a plain 32-bit subtraction.
    struct Case {
        const char *name;
        int32_t (*op)(uint8_t *, const GL_RECT_T &, const GL_RECT_T &);
        GL_RECT_T a, b;
        uint8_t want;
    } const cases[] = {
        {"touching do not cross",
         [](uint8_t *o, const GL_RECT_T &a, const GL_RECT_T &b) { return x_wgl_rect_is_cross(o, &a, &b); },
         {0, 0, 10, 10},
         {10, 0, 20, 10},
         0},
        {"overlapping cross",
         [](uint8_t *o, const GL_RECT_T &a, const GL_RECT_T &b) { return x_wgl_rect_is_cross(o, &a, &b); },
         {0, 0, 10, 10},
         {9, 9, 20, 10},
         1},
        {"edge point inside",
         [](uint8_t *o, const GL_RECT_T &a, const GL_RECT_T &) {
             GL_POINT_T p{10, 10};
             return x_wgl_rect_is_point_included(o, &a, &p);
         },
         {0, 0, 10, 10},
         {},
         1},
        {"point outside",
         [](uint8_t *o, const GL_RECT_T &a, const GL_RECT_T &) {
             GL_POINT_T p{11, 10};
             return x_wgl_rect_is_point_included(o, &a, &p);
         },
         {0, 0, 10, 10},
         {},
         0},
        {"included",
         [](uint8_t *o, const GL_RECT_T &a, const GL_RECT_T &b) { return x_wgl_rect_is_included(o, &a, &b); },
         {0, 0, 10, 10},
         {0, 2, 10, 9},
         1},
        {"not included",
         [](uint8_t *o, const GL_RECT_T &a, const GL_RECT_T &b) { return x_wgl_rect_is_included(o, &a, &b); },
         {0, 0, 10, 10},
         {0, 2, 11, 9},
         0},
        {"equal",
         [](uint8_t *o, const GL_RECT_T &a, const GL_RECT_T &b) { return x_wgl_rect_equal(o, &a, &b); },
         {kMin, 0, kMax, 10},
         {kMin, 0, kMax, 10},
         1},
        {"empty width",
         [](uint8_t *o, const GL_RECT_T &a, const GL_RECT_T &) { return x_wgl_rect_is_empty(o, &a); },
         {5, 0, 5, 10},
         {},
         1},
        {"not empty",
         [](uint8_t *o, const GL_RECT_T &a, const GL_RECT_T &) { return x_wgl_rect_is_empty(o, &a); },
         {kMin, kMin, kMax, kMax},
         {},
         0},
    };
    for (const Case &c : cases) {
        // Neither 0 nor 1, so an operation that answers WGLR_OK without writing its result fails
        // the comparison.
        uint8_t out = 7;
        ASSERT_EQ(c.op(&out, c.a, c.b), WGLR_OK) << c.name;
        EXPECT_EQ(out, c.want) << c.name;
    }
    GL_RECT_T r{};
    uint8_t f = 0;
    EXPECT_EQ(x_wgl_rect_set(nullptr, 0, 0, 1, 1), WGLR_INV_ARG);
    // r is both the output and the first input, so the missing second rectangle is the one thing
    // wrong with this call.
    EXPECT_EQ(x_wgl_rect_intersect(&r, &r, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_rect_is_cross(nullptr, &r, &r), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_rect_is_point_included(&f, &r, nullptr), WGLR_INV_ARG);
}

}  // namespace
