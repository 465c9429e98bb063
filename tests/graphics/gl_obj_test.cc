// Colour modes, result translation, the fatal stop, and the object layer:
// handles, lifetimes, the multi-object lock, the growable array.
// test-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics/gl_color.h"
#include "graphics/gl_obj.h"
#include "graphics/gl_report.h"
#include "handle_host.h"
#include "os/os_env.h"
#include "os/os_seams.h"
#include "support/free_claim_rows.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "support/unexpected_answers.h"
#include "x_gl.h"
#include "x_mem.h"
#include "support/sanitizers.h"

#if defined(TVMW_TEST_TSAN)
// libdirect's own mutexes are made in a way ThreadSanitizer does not see; it
// reports them when the library is loaded (this program calls DirectFBError).
extern "C" const char *__tsan_default_suppressions() { return "mutex:libdirect-1.7.so\n"; }
#endif

namespace {

using namespace tvmw::gl;

// Runs once before the first test of the program. The base environment starts first, because the
// graphics lock and the handle registration are made on top of it.
class GlObjEnv : public tvmw::test::OsEnv {
public:
    void SetUp() override {
        OsEnv::SetUp();
        // The lock exists before graphics handle types are registered, so no handle callback can
        // come before it.
        gl_dfb_global_lock_create();
        ASSERT_EQ(gl_dfb_reg_autofree(), GLR_OK);
    }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. Registering it in a
// static initialiser gets it in place before the tests are run.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new GlObjEnv);

// ---- colour modes -------------------------------------------------------

// The packed values written out from the table of modes, for the test.
uint32_t expected_packed(GL_COLORMODE_T m, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    // The channels are 32-bit here, so even 255 * 0x1000000 = 0xFF000000 fits without overflow.
    // Modes above 12 fall to the default, and the sweep below expects 0 from them too.
    switch (m) {
    case 0:
    case 6: return b & 3;
    case 1:
    case 7: return b & 15;
    case 2:
    case 8: return b;
    // For r 0x10, g 0x80, b 0x90 this gives 0x80109010: r appears twice, as the second and the
    // last byte.
    case 3: return g * 0x1000000u + r * 0x10000u + b * 0x100u + r;
    // The same channels as in mode 3 give 0x10801090 here, with r in the first and third byte.
    case 4: return r * 0x1000000u + g * 0x10000u + r * 0x100u + b;
    case 5:
    case 12: return a * 0x1000000u + r * 0x10000u + g * 0x100u + b;
    // Each division drops the low bits before the shift. For 8, 4, 8 the parts are 1 * 2048 + 1 *
    // 32 + 1 = 0x0821.
    case 9: return (r / 8) * 2048 + (g / 4) * 32 + b / 8;
    // Alpha is reduced to one bit, and any value but 0 sets it: alpha 1 already adds 0x8000. The
    // other modes with alpha scale or copy it.
    case 10: return (a ? 0x8000u : 0u) + (r / 8) * 1024 + (g / 8) * 32 + b / 8;
    case 11: return (a / 16) * 4096 + (r / 16) * 256 + (g / 16) * 16 + b / 16;
    default: return 0;
    }
}

TEST(GlColor, PackedValuesOfEveryModeAndChannelValue) {
    // The values sit at the edges where packing can go wrong: 0 and 1 split the one-bit alpha, 127
    // and 128 differ in the top bit, and 255 fills every field.
    const uint8_t vals[] = {0, 1, 127, 128, 255};
    // Modes 13 to 20 have no packing, so running past 12 checks that they give 0 instead of a
    // stale or random value.
    for (GL_COLORMODE_T m = 0; m < 21; ++m) {
        for (uint8_t a : vals) {
            for (uint8_t r : vals) {
                for (uint8_t g : vals) {
                    for (uint8_t b : vals) {
                        GL_COLOR_T c;
                        c.a = a;
                        c.u1.r = r;
                        c.u2.g = g;
                        c.u3.b = b;
                        ASSERT_EQ(gl_dfb_compose_packed_color(&c, m), expected_packed(m, a, r, g, b))
                            << "mode " << m << " {" << +a << "," << +r << "," << +g << "," << +b << "}";
                    }
                }
            }
        }
    }
}

struct PackedCase {
    const char *name;
    GL_COLORMODE_T mode;
    // The braces in the cases fill this in the order alpha, r, g, b. Each colour channel has
    // braces of its own because it sits in a nested member.
    GL_COLOR_T color;
    uint32_t packed;
};

TEST(GlColor, EdgeValues) {
    const PackedCase cases[] = {
        {"1555 white, alpha 0", 10, {0, {255}, {255}, {255}}, 0x7FFF},
        {"1555 white, alpha 1", 10, {1, {255}, {255}, {255}}, 0xFFFF},
        {"565 white", 9, {0, {255}, {255}, {255}}, 0xFFFF},
        {"565 8,4,8", 9, {0, {8}, {4}, {8}}, 0x0821},
        {"YUY2", 4, {0, {0x10}, {0x80}, {0x90}}, 0x10801090},
        {"UYVY", 3, {0, {0x10}, {0x80}, {0x90}}, 0x80109010},
        {"CLUT8 YUV", 2, {9, {9}, {9}, {0x37}}, 0x37},
        {"CLUT8 ARGB", 8, {9, {9}, {9}, {0x37}}, 0x37},
        {"CLUT2", 0, {9, {9}, {9}, {0x37}}, 0x3},
        {"CLUT4", 1, {9, {9}, {9}, {0x37}}, 0x7},
        {"ARGB8888 alpha 255", 12, {255, {1}, {2}, {3}}, 0xFF010203},
    };
    // These constants are worked out by hand and do not go through expected_packed, so a mistake
    // shared by that helper and the packer would still show.
    for (const auto &c : cases) EXPECT_EQ(gl_dfb_compose_packed_color(&c.color, c.mode), c.packed) << c.name;
    // The call without dfb in its name answers 0 for the very colour and mode that the dfb one
    // packs to 0x7FFF, so the two are not interchangeable.
    EXPECT_EQ(gl_compose_packed_color(&cases[0].color, 10), 0u);
}

TEST(GlColor, DirectFBFormats) {
    EXPECT_EQ(gl_dfb_cm_map_get(19), DSPF_ARGB4444);
    // Mode 7 has a packed value above but no DirectFB pixel format, so a caller must be ready for
    // DSPF_UNKNOWN even for a mode that packs.
    EXPECT_EQ(gl_dfb_cm_map_get(7), DSPF_UNKNOWN);
    EXPECT_EQ(gl_dfb_cm_map_get(8), DSPF_LUT8);
    EXPECT_EQ(gl_dfb_cm_map_get(12), DSPF_ARGB);
    EXPECT_EQ(gl_cm_bits(12), 32u);
    // A mode with no known depth answers 0 bits, which a caller must not use as a divisor.
    EXPECT_EQ(gl_cm_bits(17), 0u);
    EXPECT_TRUE(gl_cm_is_palette(8));
    EXPECT_FALSE(gl_cm_is_palette(9));
}

// ---- result translation ---------------------------------------------------

TEST(GlResult, TranslationByIndex) {
    const struct {
        uint32_t idx;
        int32_t gl;
    } cases[] = {{9, GLR_NO_MEMORY},  {10, GLR_NO_MEMORY},  {11, GLR_SURFACE_LOCKED}, {15, GLR_IO_ERROR},
                 {16, GLR_BUSY},      {22, GLR_OK},         {1, GLR_DRV_ERROR},       {37, GLR_DRV_ERROR},
                 {38, GLR_DRV_ERROR}, {1000, GLR_DRV_ERROR}};
    // DFB_OK is plain 0 and lies outside the numbered range, so it is checked apart from the
    // indexed cases.
    EXPECT_EQ(gl_dfb_ret_2_gl(DFB_OK), GLR_OK);
    // The index is an offset from DR__RESULT_BASE. Offset 9 gives GLR_NO_MEMORY, while the bare
    // value 9 checked at the end has no base and gives GLR_DRV_ERROR. Indexes past the last known
    // result, such as 1000, must also end in GLR_DRV_ERROR and not read beyond a table.
    for (const auto &c : cases) {
        EXPECT_EQ(gl_dfb_ret_2_gl(static_cast<DFBResult>(DR__RESULT_BASE + c.idx)), c.gl) << c.idx;
    }
    // Pins the numeric value from the DirectFB header: the translation works by offset, so a
    // renumbered header should fail here first.
    EXPECT_EQ(static_cast<uint32_t>(DFB_INVARG), 422552497u);
    EXPECT_EQ(gl_dfb_ret_2_gl(DFB_INVARG), GLR_NO_MEMORY);
    // Not a DirectFB result at all.
    EXPECT_EQ(gl_dfb_ret_2_gl(static_cast<DFBResult>(9)), GLR_DRV_ERROR);
}

TEST(GlResultDeathTest, AbortEndsWithStatusOne) {
    // The macro ends the process, so GoogleTest runs it in a child and looks at the exit status.
    // The empty pattern accepts any error output.
    EXPECT_EXIT(GL_DFB_ABORT("gl_dfb_surf"), testing::ExitedWithCode(1), "");
}

// ---- objects and handles ---------------------------------------------------

struct TestObj {
    // Must stay the first member: the stress test casts a GlObjHdr pointer back to TestObj, which
    // only works while both have the same address.
    GlObjHdr t_hdr;
    // Written only by the stress test, under the object's lock. The write exists to touch the
    // object's memory, so that a sanitizer can report it if the object is already freed.
    int i_destroyed_marker;
};

// Atomic because several tests free objects on more than one thread. SetUp sets it back to 0 for
// each test.
std::atomic<int> g_destroyed{0};

// While held, a destruction reports itself and waits (10 s at most): the
// object's last handle is then inside its free callback, still known to the
// handle library.
struct DestroyGate {
    // Guards both fields below; the condition variable is notified on changes to either of them.
    std::mutex mu;
    std::condition_variable cv;
    bool b_held = false;
    // A count and not a flag, since destructions on different threads can be inside at the same
    // time.
    int i_inside = 0;
};
DestroyGate g_gate;

void test_destroy(GlObjHdr *pt_obj) {
    {
        // The inner scope drops the gate's mutex before the object is freed, so the free never
        // runs under it.
        std::unique_lock<std::mutex> lk(g_gate.mu);
        // Reported before the wait, so a test that sees i_inside above 0 knows the destruction has
        // begun and cannot pass the gate while it is held.
        ++g_gate.i_inside;
        g_gate.cv.notify_all();
        // The condition is tested before any sleep, so with the gate open this returns at once.
        // After the time limit the destruction goes on anyway, so a failed test does not hang
        // here.
        g_gate.cv.wait_for(lk, std::chrono::seconds(10), [] { return !g_gate.b_held; });
        --g_gate.i_inside;
    }
    ++g_destroyed;
    gl_dfb_obj_free(pt_obj);
}

int32_t test_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    // gl_dfb_free_cb decides whether this was the object's last handle and calls test_destroy only
    // then. That is why g_destroyed counts objects and not handles.
    return gl_dfb_free_cb(h, pv_obj, test_destroy);
}

// Every test must free all handles it makes: TearDown compares the library's live count with the
// one taken in SetUp. The count is relative, so handles that were alive before the test do no
// harm.
class GlObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        live_ = handle_lib_live_count();
        g_destroyed = 0;
    }
    void TearDown() override { EXPECT_EQ(handle_lib_live_count(), live_); }
    // Makes an object with one handle; the caller owns the handle. The pointer handed out through
    // ppt is only borrowed and dies with the object's last handle.
    HANDLE_T make(HANDLE_TYPE_T e_type, TestObj **ppt = nullptr) {
        auto *pt = static_cast<TestObj *>(x_mem_calloc(1, sizeof(TestObj)));
        // The header is set up before the handle is made, since from then on other threads can
        // reach the object through the handle.
        gl_dfb_obj_init(e_type, &pt->t_hdr);
        HANDLE_T h = gl_dfb_new_handle(e_type, &pt->t_hdr, nullptr, test_free_cb);
        // An EXPECT, because the fatal ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_NE(h, NULL_HANDLE);
        if (ppt != nullptr) *ppt = pt;
        return h;
    }
    uint32_t live_ = 0;
};

// Whether another thread can take the object's lock now.
bool free_elsewhere(GlObjHdr *pt) {
    bool b_free = false;
    // A separate thread asks, because the thread that holds the lock cannot tell by its own
    // attempt whether others are kept out. The object must be alive during the call.
    std::thread([&] {
        b_free = gl_dfb_obj_try_lock(pt) == 1;
        // The lock is given back by the thread that took it, so the probe leaves the object as it
        // found it.
        if (b_free) gl_dfb_obj_unlock(pt);
    }).join();
    return b_free;
}

TEST_F(GlObjTest, DuplicateKeepsObjectUntilLastHandle) {
    TestObj *pt = nullptr;
    HANDLE_T h1 = make(HT_GL_SURFACE, &pt);
    // Now two handles name one object, so it must survive the first free below and go with the
    // second.
    HANDLE_T h2 = gl_dfb_duplicate_handle(h1, HT_GL_SURFACE, test_free_cb);
    ASSERT_NE(h2, NULL_HANDLE);
    // The type must match the object's own. The refusal makes no handle, so there is nothing to
    // free for it.
    EXPECT_EQ(gl_dfb_duplicate_handle(h1, HT_GL_PALETTE, test_free_cb), NULL_HANDLE);
    EXPECT_EQ(x_gl_obj_free(h1), GLR_OK);
    EXPECT_EQ(g_destroyed, 0);
    // A value that no call returns, so the check for GLR_OK proves that the lookup wrote the
    // result.
    int32_t r = -99;
    EXPECT_EQ(gl_dfb_handle_lock_obj(HT_GL_SURFACE, h2, &r), &pt->t_hdr);
    EXPECT_EQ(r, GLR_OK);
    gl_dfb_handle_unlock_obj(&pt->t_hdr);
    EXPECT_EQ(x_gl_obj_free(h2), GLR_OK);
    EXPECT_EQ(g_destroyed, 1);
    // The handle is dead after its first free, and a second free must be refused without touching
    // the destroyed object.
    EXPECT_EQ(x_gl_obj_free(h2), GLR_INV_HANDLE);
}

TEST_F(GlObjTest, FreeOfHandleNamingNoGraphicsObject) {
    HANDLE_T h = NULL_HANDLE;
    // The value stored behind this handle is the test fixture and has no GlObjHdr. A graphics free
    // must therefore refuse it by its type before reading it as an object.
    ASSERT_EQ(handle_alloc(static_cast<HANDLE_TYPE_T>(3000), reinterpret_cast<void *>(this), nullptr, nullptr, &h),
              HR_OK);
    EXPECT_EQ(x_gl_obj_free(h), GLR_INV_HANDLE);
    EXPECT_EQ(x_gl_obj_free(NULL_HANDLE), GLR_INV_HANDLE);
    // The handle is still alive after the refusal, so its general free works, and the live count
    // in TearDown comes out even.
    EXPECT_EQ(x_handle_free(h), HR_OK);
}

TEST_F(GlObjTest, LookupRefusesWrongTypeFreedAndZero) {
    TestObj *pt = nullptr;
    HANDLE_T h_pal = make(HT_GL_PALETTE, &pt);
    HANDLE_T h_gone = make(HT_GL_SURFACE);
    ASSERT_EQ(x_gl_obj_free(h_gone), GLR_OK);
    struct {
        const char *name;
        HANDLE_T h;
    } cases[] = {{"palette as surface", h_pal}, {"freed", h_gone}, {"zero", NULL_HANDLE}};
    for (const auto &c : cases) {
        // Starts as success, so a refusal that forgets to write the result is caught.
        int32_t r = GLR_OK;
        EXPECT_EQ(gl_dfb_handle_lock_obj(HT_GL_SURFACE, c.h, &r), nullptr) << c.name;
        EXPECT_EQ(r, GLR_INV_HANDLE) << c.name;
    }
    // The refused lookup as a surface found a live palette; it must not leave that palette locked.
    EXPECT_TRUE(free_elsewhere(&pt->t_hdr));
    EXPECT_TRUE(gl_is_valid_obj(h_pal, HT_GL_PALETTE));
    EXPECT_FALSE(gl_is_valid_obj(h_pal, HT_GL_SURFACE));
    EXPECT_FALSE(gl_is_valid_obj(NULL_HANDLE, HT_GL_SURFACE));
    EXPECT_EQ(x_gl_obj_free(h_pal), GLR_OK);
}

TEST_F(GlObjTest, MultiLockSortsByTypeThenAgeAndKeepsCallerOrder) {
    TestObj *a = nullptr;
    TestObj *b = nullptr;
    TestObj *p = nullptr;
    HANDLE_T ha = make(HT_GL_SURFACE, &a);
    HANDLE_T hb = make(HT_GL_SURFACE, &b);
    HANDLE_T hp = make(HT_GL_PALETTE, &p);
    // The serial grows with creation, which gives objects of one type a fixed age order for
    // locking.
    EXPECT_LT(a->t_hdr.ui8_serial, b->t_hdr.ui8_serial);
    const HANDLE_TYPE_T types[3] = {HT_GL_PALETTE, HT_GL_SURFACE, HT_GL_SURFACE};
    // The surfaces are passed youngest first, against their age, so the locking order differs from
    // the caller's. The results must still land in the caller's slots: objs[1] is b and objs[2] is
    // a.
    const HANDLE_T hs[3] = {hp, hb, ha};
    GlObjHdr *objs[3] = {};
    ASSERT_EQ(gl_dfb_mul_handles_lock_objs(types, hs, 3, objs), GLR_OK);
    EXPECT_EQ(objs[0], &p->t_hdr);
    EXPECT_EQ(objs[1], &b->t_hdr);
    EXPECT_EQ(objs[2], &a->t_hdr);
    EXPECT_FALSE(free_elsewhere(&a->t_hdr));
    EXPECT_FALSE(free_elsewhere(&p->t_hdr));
    gl_dfb_mul_handles_unlock_objs(objs, 3);
    EXPECT_TRUE(free_elsewhere(&a->t_hdr));
    EXPECT_TRUE(free_elsewhere(&b->t_hdr));
    EXPECT_TRUE(free_elsewhere(&p->t_hdr));

    // A bad second handle leaves nothing locked; a zero one is skipped.
    const HANDLE_T bad[2] = {ha, hp};  // hp is not a surface
    const HANDLE_TYPE_T two[2] = {HT_GL_SURFACE, HT_GL_SURFACE};
    // The first handle is good, so the call may already have found or locked a when it meets the
    // palette. It has to undo that before it returns.
    EXPECT_EQ(gl_dfb_mul_handles_lock_objs(two, bad, 2, objs), GLR_INV_HANDLE);
    EXPECT_TRUE(free_elsewhere(&a->t_hdr));
    const HANDLE_T opt[2] = {ha, NULL_HANDLE};
    ASSERT_EQ(gl_dfb_mul_handles_lock_objs(two, opt, 2, objs), GLR_OK);
    // The slot of a zero handle becomes null instead of keeping the pointer from the earlier call,
    // and the unlock below accepts that null.
    EXPECT_EQ(objs[1], nullptr);
    EXPECT_FALSE(free_elsewhere(&a->t_hdr));
    gl_dfb_mul_handles_unlock_objs(objs, 2);
    EXPECT_TRUE(free_elsewhere(&a->t_hdr));
    // A count outside 1..3 locks nothing.
    GlObjHdr *four[4] = {&a->t_hdr, &b->t_hdr, &p->t_hdr, nullptr};
    // The call returns nothing, so a caller with a bad count gets no error; only the probe below
    // shows that no lock was taken.
    gl_dfb_mul_objs_lock(four, 4);
    EXPECT_TRUE(free_elsewhere(&a->t_hdr));
    for (HANDLE_T h : {ha, hb, hp}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

TEST_F(GlObjTest, TwoThreadsLockingOppositeOrdersNeverDeadlock) {
    TestObj *a = nullptr;
    TestObj *b = nullptr;
    HANDLE_T ha = make(HT_GL_SURFACE, &a);
    HANDLE_T hb = make(HT_GL_PALETTE, &b);
    // Plain and not atomic on purpose: if the two locks failed to exclude the other thread,
    // increments could be lost or a race reported.
    uint64_t ui8_shared = 0;  // written only under both locks
    constexpr int kRounds = 100000;
    auto run = [&](GlObjHdr *x, GlObjHdr *y) {
        for (int i = 0; i < kRounds; ++i) {
            // Built anew each round, so each thread keeps asking in its own order whatever the
            // call does with the array.
            GlObjHdr *objs[2] = {x, y};
            gl_dfb_mul_objs_lock(objs, 2);
            ++ui8_shared;
            gl_dfb_mul_objs_unlock(objs, 2);
        }
    };
    std::thread t1(run, &a->t_hdr, &b->t_hdr);
    // The reverse of t1. If the objects were locked in the given order, t1 could hold a and wait
    // for b while t2 held b and waited for a, and the joins would never return.
    std::thread t2(run, &b->t_hdr, &a->t_hdr);
    t1.join();
    t2.join();
    // Two threads of 100000 rounds must give exactly 200000.
    EXPECT_EQ(ui8_shared, 2u * kRounds);
    EXPECT_EQ(x_gl_obj_free(ha), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(hb), GLR_OK);
}

TEST_F(GlObjTest, AutoFreeFreesGraphicsHandles) {
    HANDLE_T h = make(HT_GL_VIEW);
    // This goes through the handle library's automatic free and not x_gl_obj_free, yet it must
    // destroy the object and kill the handle in the same way.
    EXPECT_EQ(handle_autofree(h), 0);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_FALSE(gl_is_valid_obj(h, HT_GL_VIEW));
}

TEST_F(GlObjTest, ClipperListAndDuplicate) {
    const GL_RECT_T rects[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_gl_clipper_create(2, rects, &h), GLR_OK);
    uint16_t n = 0;
    GL_RECT_T r{};
    ASSERT_EQ(x_gl_clipper_get_clip_list(h, &n, &r), GLR_OK);
    // Two rectangles were given but only the first is kept, which is why the single r is room
    // enough for the list.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(std::memcmp(&r, &rects[0], sizeof r), 0);
    EXPECT_EQ(x_gl_clipper_set_clip_list(h, 1, &rects[1]), GLR_OK);
    HANDLE_T h2 = gl_clipper_duplicate_handle(h);
    ASSERT_NE(h2, NULL_HANDLE);
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
    // The first handle is gone, but the clip set through it is still read through the duplicate.
    ASSERT_EQ(x_gl_clipper_get_clip_list(h2, &n, &r), GLR_OK);
    EXPECT_EQ(std::memcmp(&r, &rects[1], sizeof r), 0);
    HANDLE_T h_empty = NULL_HANDLE;
    // Creating a clipper without rectangles is allowed; asking it for its list is then an argument
    // error, not an empty list.
    ASSERT_EQ(x_gl_clipper_create(0, nullptr, &h_empty), GLR_OK);
    EXPECT_EQ(x_gl_clipper_get_clip_list(h_empty, &n, &r), GLR_INV_ARG);
    EXPECT_EQ(x_gl_obj_free(h2), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(h_empty), GLR_OK);
}

// An object whose last handle is being freed (its destruction running, its
// handle still known to the handle library) is found, locked and freed by
// no one: every call answers GLR_INV_HANDLE.
TEST_F(GlObjTest, DyingObjectIsNeitherFoundNorLocked) {
    TestObj *pt = nullptr;
    const HANDLE_T h = make(HT_GL_SURFACE, &pt);
    const HANDLE_T h_other = make(HT_GL_PALETTE);
    {
        std::lock_guard<std::mutex> lk(g_gate.mu);
        // Closed before the other thread starts, so its destruction cannot slip through before the
        // calls below are made.
        g_gate.b_held = true;
    }
    std::thread freer([&] { EXPECT_EQ(x_gl_obj_free(h), GLR_OK); });
    {
        std::unique_lock<std::mutex> lk(g_gate.mu);
        // Waits until the free is really inside the destruction. Without this, the calls below
        // could run before it and find a live object.
        ASSERT_TRUE(g_gate.cv.wait_for(lk, std::chrono::seconds(10), [] { return g_gate.i_inside > 0; }));
    }
    int32_t r = GLR_OK;
    EXPECT_EQ(gl_dfb_handle_lock_obj(HT_GL_SURFACE, h, &r), nullptr);
    EXPECT_EQ(r, GLR_INV_HANDLE);
    const HANDLE_TYPE_T types[2] = {HT_GL_PALETTE, HT_GL_SURFACE};
    // The live palette comes first, so the call has a good object in hand when it meets the dying
    // one and must still refuse the whole set.
    const HANDLE_T hs[2] = {h_other, h};
    GlObjHdr *objs[2] = {};
    EXPECT_EQ(gl_dfb_mul_handles_lock_objs(types, hs, 2, objs), GLR_INV_HANDLE);
    EXPECT_EQ(gl_dfb_duplicate_handle(h, HT_GL_SURFACE, test_free_cb), NULL_HANDLE);
    EXPECT_EQ(gl_dfb_handle_get_obj(HT_GL_SURFACE, h), nullptr);
    EXPECT_FALSE(gl_is_valid_obj(h, HT_GL_SURFACE));
    // A second free during the destruction must be refused; were it accepted, the object would be
    // destroyed twice and the count below would be 2.
    EXPECT_EQ(x_gl_obj_free(h), GLR_INV_HANDLE);
    {
        std::lock_guard<std::mutex> lk(g_gate.mu);
        g_gate.b_held = false;
        g_gate.cv.notify_all();
    }
    // The join comes before the count is read, because the count is raised only after the gate
    // opens.
    freer.join();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(x_gl_obj_free(h_other), GLR_OK);
}

// Every public call on a freed clipper answers GLR_INV_HANDLE.
TEST_F(GlObjTest, FreedClipperAnswersInvalidHandleToEveryCall) {
    const GL_RECT_T rect{1, 2, 3, 4};
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_gl_clipper_create(1, &rect, &h), GLR_OK);
    ASSERT_EQ(x_gl_obj_free(h), GLR_OK);
    struct Case {
        const char *name;
        // Lambdas without captures convert to this plain function type. The last two wrap calls
        // that return a handle or a truth value and turn a refusal into GLR_INV_HANDLE, so one
        // check fits all.
        int32_t (*call)(HANDLE_T);
    } cases[] = {
        {"get_clip_list",
         [](HANDLE_T c) {
             uint16_t n = 0;
             GL_RECT_T r{};
             return x_gl_clipper_get_clip_list(c, &n, &r);
         }},
        {"set_clip_list",
         [](HANDLE_T c) {
             // A valid rectangle, so that only the dead handle can be the reason for the refusal.
             const GL_RECT_T r{0, 0, 1, 1};
             return x_gl_clipper_set_clip_list(c, 1, &r);
         }},
        {"obj_free", [](HANDLE_T c) { return x_gl_obj_free(c); }},
        {"duplicate",
         [](HANDLE_T c) { return gl_clipper_duplicate_handle(c) == NULL_HANDLE ? GLR_INV_HANDLE : GLR_OK; }},
        {"is_valid", [](HANDLE_T c) { return gl_is_valid_obj(c, HT_GL_CLIPPER) ? GLR_OK : GLR_INV_HANDLE; }},
    };
    for (const Case &k : cases) EXPECT_EQ(k.call(h), GLR_INV_HANDLE) << k.name;
}

// One thread creates, duplicates and frees clippers and objects while
// another reads, changes, duplicates and locks them through their handles:
// every answer is GLR_OK (the call came first) or GLR_INV_HANDLE, and the
// sanitizers see no access to a freed object.
TEST_F(GlObjTest, DestroyQueryStressOverClippersAndObjects) {
    constexpr int kRounds = tvmw::test::loop_count(600);
    // These pass the current handles to the querier. They are not cleared after a free, so the
    // querier often works with dead handles, which is the case under test.
    std::atomic<HANDLE_T> h_clip{NULL_HANDLE};
    std::atomic<HANDLE_T> h_obj{NULL_HANDLE};
    std::atomic<bool> b_stop{false};
    tvmw::test::UnexpectedAnswers bad;
    std::atomic<uint32_t> ui4_queries{0};
    auto note = [&](const char *ps_call, int32_t r) { bad.note(ps_call, r, {GLR_OK, GLR_INV_HANDLE}); };
    std::thread querier([&] {
        uint32_t n = 0;
        while (!b_stop.load()) {
            const HANDLE_T c = h_clip.load();
            const HANDLE_T o = h_obj.load();
            // Only true until the first round has stored both handles; neither goes back to zero
            // later.
            if (c == NULL_HANDLE || o == NULL_HANDLE) {
                std::this_thread::yield();  // the first round is on its way
                continue;
            }
            uint16_t cnt = 0;
            GL_RECT_T r{};
            // The width runs from 1 to 50 and wraps, n = 49 giving 50 and n = 50 giving 1, so the
            // rectangle is never empty.
            const GL_RECT_T set{0, 0, static_cast<int32_t>(n % 50) + 1, 5};
            note("get_clip_list", x_gl_clipper_get_clip_list(c, &cnt, &r));
            note("set_clip_list", x_gl_clipper_set_clip_list(c, 1, &set));
            // A null duplicate only means the clipper went first, so it is not noted. A real one
            // belongs to this thread and must be freed, or the live count in TearDown would be
            // off.
            if (HANDLE_T d = gl_clipper_duplicate_handle(c)) note("free duplicate", x_gl_obj_free(d));
            int32_t lr = GLR_OK;
            if (GlObjHdr *p = gl_dfb_handle_lock_obj(HT_GL_SURFACE, o, &lr)) {
                reinterpret_cast<TestObj *>(p)->i_destroyed_marker = static_cast<int>(n);
                gl_dfb_handle_unlock_obj(p);
            }
            note("lock_obj", lr);
            const HANDLE_TYPE_T types[2] = {HT_GL_CLIPPER, HT_GL_SURFACE};
            const HANDLE_T hs[2] = {c, o};
            GlObjHdr *objs[2] = {};
            const int32_t mr = gl_dfb_mul_handles_lock_objs(types, hs, 2, objs);
            note("mul_lock", mr);
            // After a refusal nothing is locked, so there is nothing to unlock.
            if (mr == GLR_OK) gl_dfb_mul_handles_unlock_objs(objs, 2);
            ++n;
            // Raised only after a full pass, so the main thread can tell that the querier has made
            // progress.
            ui4_queries.fetch_add(1);
        }
    });
    const GL_RECT_T rect{0, 0, 10, 10};
    for (int i = 0; i < kRounds && bad.count() == 0; ++i) {
        HANDLE_T c = NULL_HANDLE;
        ASSERT_EQ(x_gl_clipper_create(1, &rect, &c), GLR_OK);
        const HANDLE_T o = make(HT_GL_SURFACE);
        // On even rounds a second handle keeps the object alive past the free of o, so it dies
        // with d. On odd rounds it dies with o. The querier thus meets both kinds of ending.
        const HANDLE_T d = i % 2 == 0 ? gl_dfb_duplicate_handle(o, HT_GL_SURFACE, test_free_cb) : NULL_HANDLE;
        // The two stores are separate steps, so the querier may pair this clipper with the surface
        // of the round before. That only adds answers of GLR_INV_HANDLE, which are accepted.
        h_clip.store(c);
        h_obj.store(o);
        // Let the querier reach the new handles now and then before they go.
        if (i % 8 == 0) {
            const uint32_t seen = ui4_queries.load();
            // The wait is limited to 1000 yields, so a slow querier delays the loop but cannot
            // stop it.
            for (int k = 0; k < 1000 && ui4_queries.load() == seen; ++k) std::this_thread::yield();
        }
        ASSERT_EQ(x_gl_obj_free(c), GLR_OK);
        ASSERT_EQ(x_gl_obj_free(o), GLR_OK);
        if (d != NULL_HANDLE) {
            ASSERT_EQ(x_gl_obj_free(d), GLR_OK);
        }
    }
    b_stop.store(true);
    // Joined before the answers are checked and the locals it uses go out of scope.
    querier.join();
    EXPECT_EQ(bad.count(), 0) << bad.text();
}

// Frees of graphics objects by value, on a handle library that hands a
// freed value out again at once: two frees of one handle (one held past its
// check) with none, 64 and 100 other frees in flight free one object and
// never the next one made on the value; the value's next owner frees its
// own object the moment the first free has let the value go.
TEST_F(GlObjTest, FreesByValueFreeTheirOwnObjectOnly) {
    const tvmw::test::FreeKind kind{"graphics object", [this] { return make(HT_GL_SURFACE); }, x_gl_obj_free, GLR_OK};
    for (int n_others : {0, 64, 100}) {
        g_destroyed = 0;
        tvmw::test::two_frees_of_one_value(kind, n_others);
        // The two extra objects are the one freed first and the next one made on its value, so 64
        // others give 66 destructions. A lower count means an object was left, a higher one that
        // an object went twice.
        EXPECT_EQ(g_destroyed, n_others + 2);
    }
    tvmw::test::next_owner_frees_at_once(kind);
    tvmw::test::another_route_frees_meanwhile(kind);
}

// Threads each make and free objects of their own as fast as they can, on a
// handle library that hands a freed value out again at once: every free of
// a live object of the thread's own is done.
TEST_F(GlObjTest, FreesOfOwnObjectsOnManyThreadsAreAllDone) {
    // Declared before the threads and so destroyed after they are joined: the mode holds for every
    // free they make.
    const tvmw::test::HandleMode reuse(true);
    const int n_rounds = tvmw::test::loop_count(20000);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < n_rounds; ++i) {
                const HANDLE_T h = make(HT_GL_SURFACE);
                // Each thread frees only what it has just made. A refusal would mean that another
                // thread's free of the same recycled value was confused with this one.
                if (x_gl_obj_free(h) != GLR_OK) ++refused;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(g_destroyed, 4 * n_rounds);
}

// ---- growable array --------------------------------------------------------

TEST(GlDyVec, GrowsByEightElements) {
    DyVec *v = gl_dfb_dy_vec_init(4, 4);
    ASSERT_NE(v, nullptr);
    // Capacity is counted in bytes and the count in elements: 4 elements of 4 bytes make 16.
    EXPECT_EQ(v->ui4_capacity, 16u);
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(gl_dfb_dy_vec_add(v, &i), 1);
    // The fifth element does not fit in 16 bytes, so room for 8 more is added: 16 + 8 * 4 = 48.
    EXPECT_EQ(v->ui4_capacity, 48u);
    EXPECT_EQ(v->ui4_count, 5u);
    uint32_t x = 0;
    EXPECT_EQ(gl_dfb_dy_vec_get(v, 4, &x), 1);
    EXPECT_EQ(x, 4u);
    EXPECT_EQ(gl_dfb_dy_vec_get(v, 5, &x), 0);
    x = 77;
    // Setting at the index equal to the count is refused and does not append, even though the
    // capacity has room for it.
    EXPECT_EQ(gl_dfb_dy_vec_set(v, 5, &x), 0);
    EXPECT_EQ(gl_dfb_dy_vec_set(v, 1, &x), 1);
    uint32_t idx = 0;
    EXPECT_EQ(gl_dfb_dy_vec_find(v, &x, &idx), 1);
    EXPECT_EQ(idx, 1u);
    gl_dfb_dy_vec_destroy(v);
}

TEST(GlDyVec, RemoveKeepsOrderAndEmptyFindAnswersCount) {
    DyVec *v = gl_dfb_dy_vec_init(4, 4);
    const uint32_t abc[3] = {0xA, 0xB, 0xC};
    uint32_t idx = 99;
    EXPECT_EQ(gl_dfb_dy_vec_find(v, &abc[0], &idx), 0);
    // A failed search writes the element count as the index, here 0, so the return value and not
    // the index tells whether something was found.
    EXPECT_EQ(idx, 0u);
    EXPECT_EQ(gl_dfb_dy_vec_remove(v, 0), 0);
    for (uint32_t e : abc) gl_dfb_dy_vec_add(v, &e);
    EXPECT_EQ(gl_dfb_dy_vec_remove(v, 0), 1);
    uint32_t x = 0;
    gl_dfb_dy_vec_get(v, 0, &x);
    // The elements behind the removed one move down by one place: B goes from 1 to 0 and C from 2
    // to 1.
    EXPECT_EQ(x, 0xBu);
    gl_dfb_dy_vec_get(v, 1, &x);
    EXPECT_EQ(x, 0xCu);
    EXPECT_EQ(v->ui4_count, 2u);
    EXPECT_EQ(gl_dfb_dy_vec_find(v, &abc[0], &idx), 0);
    EXPECT_EQ(idx, 2u);
    gl_dfb_dy_vec_destroy(v);
}

TEST(GlDyVec, RefusedGrowthLeavesArrayUnchanged) {
    // 8 more elements of 512 MiB would pass 4 GiB of capacity.
    DyVec *v = gl_dfb_dy_vec_init(0, 0x20000000u);
    ASSERT_NE(v, nullptr);
    std::vector<uint8_t> big(1);
    // The element is never read: the growth is refused first.
    EXPECT_EQ(gl_dfb_dy_vec_add(v, big.data()), 0);
    // The failed add must leave count and capacity as they were, so the array can still be used or
    // destroyed.
    EXPECT_EQ(v->ui4_count, 0u);
    EXPECT_EQ(v->ui4_capacity, 0u);
    gl_dfb_dy_vec_destroy(v);
}

}  // namespace
