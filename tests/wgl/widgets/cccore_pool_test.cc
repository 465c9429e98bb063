// test-labels: directfb threads
// test-program: cccore  the caption core: surface pool, queue, thread and timers
// The caption surface pool on the headless display: its init, the reuse,
// take-over and creation order of a request, the budget, the size check,
// creation retries, and a random walk of slot operations checked against
// the pool's invariants and a model of the slot states.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/cccore_env.h"

namespace {

using namespace tvmw::test;
namespace seam = tvmw::wgl::cc::seam;
using Slot = WGL_CCCORE_SURFPOOL_SLOT_T;

std::atomic<int> g_delays{0};
void count_delay(uint32_t) { ++g_delays; }

class CcPool : public ::testing::Test {
protected:
    void SetUp() override {
        seam::pool_set_delay(count_delay);
        g_delays = 0;
        seam::pool_reset();
    }
    void TearDown() override {
        for (Slot s : slots_) (void)wgl_cccore_surfpool_free(s);
        seam::pool_fail_creates(0);
        seam::pool_reset();
        EXPECT_EQ(wgl_cccore_surfpool_init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB8888, 1), 0);
        seam::pool_set_delay(nullptr);
    }
    void init(uint16_t w = kCcMaxW, uint16_t h = kCcMaxH, GL_COLORMODE_T m = GL_COLORMODE_ARGB8888, uint8_t f = 1) {
        ASSERT_EQ(wgl_cccore_surfpool_init(w, h, m, f), 0);
    }
    Slot alloc() {
        Slot s = nullptr;
        EXPECT_EQ(wgl_cccore_surfpool_alloc(&s), 0);
        if (s != nullptr) slots_.push_back(s);
        return s;
    }
    // A slot holding a surface of that size.
    Slot attached(int32_t w, int32_t h, uint8_t may_create = 1) {
        Slot s = alloc();
        EXPECT_EQ(wgl_cccore_surfpool_attach(s, w, h, may_create), 0) << w << "x" << h;
        return s;
    }
    static const WGL_CCCORE_SURF_ENTRY_T *entry(uint32_t i) { return &seam::pool_entries()[i]; }
    static std::pair<int32_t, int32_t> real(Slot s) {
        int32_t w = -1, h = -1;
        EXPECT_EQ(wgl_cccore_surfpool_surf_get_size(s, &w, &h), 0);
        return {w, h};
    }
    // The three permanent surfaces of 1280 x 720 taken by slots, so that
    // a request meets only what the test makes.
    void occupy_permanent() { occupy_permanent_of(1284, 724, 320, 75); }
    void occupy_permanent_of(int32_t w, int32_t h, int32_t sw, int32_t sh) {
        attached(w, h, 0);
        attached(w, h, 0);
        attached(sw, sh, 0);
    }
    std::vector<Slot> slots_;
};

TEST_F(CcPool, InitWithPoolFlag) {
    init();
    const int64_t budget = static_cast<int64_t>(1284.0 * 724 * 4 * 1.2);
    EXPECT_EQ(seam::pool_budget(), budget);
    const int32_t sizes[3][2] = {{1284, 724}, {1284, 724}, {320, 75}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entry(i)->ui4_state, WGL_CCCORE_ENTRY_IDLE) << i;
        EXPECT_EQ(entry(i)->b_permanent, 1) << i;
        EXPECT_EQ(entry(i)->i4_width, sizes[i][0]) << i;
        EXPECT_EQ(entry(i)->i4_height, sizes[i][1]) << i;
        EXPECT_NE(entry(i)->h_graphics, NULL_HANDLE);
    }
    for (uint32_t i = 3; i < WGL_CCCORE_POOL_SIZE; ++i) {
        EXPECT_EQ(entry(i)->ui4_state, WGL_CCCORE_ENTRY_EMPTY) << i;
    }
    for (uint32_t i = 0; i < WGL_CCCORE_POOL_SIZE; ++i)
        EXPECT_EQ(seam::pool_slots()[i].ui4_state, WGL_CCCORE_SLOT_FREE) << i;
    EXPECT_EQ(wgl_cccore_surfpool_init(10, 10, GL_COLORMODE_RGB565, 0), 0);  // once per process
    EXPECT_EQ(wgl_cccore_surfpool_color_mode(), GL_COLORMODE_ARGB8888);
}

TEST_F(CcPool, BudgetByMode) {
    init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB8888, 0);
    EXPECT_EQ(seam::pool_budget(), 0);
    for (uint32_t i = 0; i < WGL_CCCORE_POOL_SIZE; ++i) {
        EXPECT_EQ(entry(i)->ui4_state, WGL_CCCORE_ENTRY_EMPTY) << i;
    }
    Slot s = alloc();
    EXPECT_EQ(wgl_cccore_surfpool_attach(s, 100, 20, 1), WGLR_CREATE_FAILED);
    EXPECT_EQ(wgl_cccore_surfpool_surf_is_empty(s), 1);
    EXPECT_EQ(wgl_cccore_surfpool_attach(s, 100, 20, 0), WGLR_TOO_LONG);
    // A mode outside 8..12 counts no bytes: creation is not limited.
    (void)wgl_cccore_surfpool_free(s);
    slots_.clear();
    seam::pool_reset();
    init(kCcMaxW, kCcMaxH, GL_COLORMODE_YUY2, 0);
    Slot t = attached(200, 20);
    Slot u = attached(400, 40);
    EXPECT_EQ(wgl_cccore_surfpool_surf_is_in_use(t), 1);
    EXPECT_EQ(wgl_cccore_surfpool_surf_is_in_use(u), 1);
}

// 100 x 100 with the flag: permanent 104 x 104 twice and 25 x 12, budget
// 104 x 104 x 4 x 1.2 = 51916 bytes.
TEST_F(CcPool, BudgetReclaimsIdleSurfaces) {
    init(100, 100, GL_COLORMODE_ARGB8888, 1);
    ASSERT_EQ(seam::pool_budget(), 51916);
    EXPECT_EQ(entry(2)->i4_width, 25);
    EXPECT_EQ(entry(2)->i4_height, 12);
    occupy_permanent_of(104, 104, 25, 12);
    Slot x = attached(90, 90);  // 32400 bytes
    Slot y = attached(30, 30);  // 3600
    Slot z = attached(40, 40);  // 6400: 42400 in use
    Slot q = alloc();
    EXPECT_EQ(wgl_cccore_surfpool_attach(q, 100, 100, 1), WGLR_CREATE_FAILED);  // 82400 > 51916
    EXPECT_EQ(wgl_cccore_surfpool_surf_is_empty(q), 1);
    ASSERT_EQ(wgl_cccore_surfpool_unattach(y), 0);
    ASSERT_EQ(wgl_cccore_surfpool_unattach(z), 0);
    const auto *ey = entry(4), *ez = entry(5);
    ASSERT_EQ(ey->i4_width, 30);
    ASSERT_EQ(ez->i4_width, 40);
    // 60 x 60 goes into the smallest idle entry (30 x 30): 10800 more bytes,
    // which only fit once the other idle surface (40 x 40) is freed.
    const long made = seam::pool_surfaces_created();
    ASSERT_EQ(wgl_cccore_surfpool_attach(q, 60, 60, 1), 0);
    EXPECT_EQ(seam::pool_surfaces_created(), made + 1);
    EXPECT_EQ(ey->ui4_state, WGL_CCCORE_ENTRY_ATTACHED);
    EXPECT_EQ(ey->i4_width, 60);
    EXPECT_EQ(ez->ui4_state, WGL_CCCORE_ENTRY_EMPTY);
    EXPECT_EQ(real(q), std::make_pair(60, 60));
    EXPECT_EQ(real(x), std::make_pair(90, 90));
}

TEST_F(CcPool, GrabbableSmallerFitWins) {
    init();
    occupy_permanent();
    Slot a = attached(400, 100);
    Slot b = attached(300, 100);
    ASSERT_EQ(wgl_cccore_surfpool_unattach(a), 0);  // idle 400 x 100
    ASSERT_EQ(wgl_cccore_surfpool_mark_grable(b), 0);
    HANDLE_T hb = NULL_HANDLE;
    EXPECT_EQ(wgl_cccore_surfpool_get_surf(b, &hb), WGLR_INTERNAL);  // hidden: not in use
    Slot c = attached(300, 100, 0);
    EXPECT_EQ(real(c), std::make_pair(300, 100));
    EXPECT_EQ(b->ui4_state, WGL_CCCORE_SLOT_LOST);
    uint8_t changed = 0;
    ASSERT_EQ(wgl_cccore_surfpool_mark_in_use(b, 0, &changed), 0);
    EXPECT_EQ(changed, 1);  // its rows must be rendered again
    EXPECT_EQ(real(b), std::make_pair(400, 100));
    // A hidden window that was not taken shows again unchanged.
    ASSERT_EQ(wgl_cccore_surfpool_mark_grable(c), 0);
    ASSERT_EQ(wgl_cccore_surfpool_mark_in_use(c, 0, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(real(c), std::make_pair(300, 100));
}

TEST_F(CcPool, LargeIdleSurfaceReplacedByExactOne) {
    init();
    occupy_permanent();
    Slot a = attached(800, 300);
    ASSERT_EQ(wgl_cccore_surfpool_unattach(a), 0);
    const long made = seam::pool_surfaces_created();
    Slot b = attached(300, 100, 0);
    EXPECT_EQ(seam::pool_surfaces_created(), made + 1);
    EXPECT_EQ(real(b), std::make_pair(300, 100));
    // Less than twice the area: kept as it is.
    ASSERT_EQ(wgl_cccore_surfpool_unattach(b), 0);
    Slot c = attached(200, 100, 0);
    EXPECT_EQ(real(c), std::make_pair(300, 100));
    EXPECT_EQ(seam::pool_surfaces_created(), made + 1);
    // A permanent surface is never replaced, however large.
    ASSERT_EQ(wgl_cccore_surfpool_unattach(slots_[0]), 0);
    Slot d = attached(10, 10, 0);
    EXPECT_EQ(real(d), std::make_pair(1284, 724));
    EXPECT_EQ(seam::pool_surfaces_created(), made + 1);
}

TEST_F(CcPool, SizeCheck) {
    init();
    occupy_permanent();
    Slot a = attached(400, 200);
    uint8_t changed = 9;
    ASSERT_EQ(wgl_cccore_surfpool_check_size(a, 310, 160, 0, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(real(a), std::make_pair(400, 200));
    // Below three quarters of 310 x 160 with nothing smaller idle: kept.
    ASSERT_EQ(wgl_cccore_surfpool_check_size(a, 200, 100, 0, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(real(a), std::make_pair(400, 200));
    // An idle 250 x 120, at least twice 150 x 60, is first replaced by an
    // exact one, which is narrower than what the slot asked for before: the
    // slot takes it.
    Slot d = attached(250, 120);
    ASSERT_EQ(wgl_cccore_surfpool_unattach(d), 0);
    ASSERT_EQ(wgl_cccore_surfpool_check_size(a, 150, 60, 0, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(real(a), std::make_pair(150, 60));
    // Growing needs a larger surface; without leave to create it fails and
    // the slot stays.
    EXPECT_EQ(wgl_cccore_surfpool_check_size(a, 500, 300, 0, &changed), WGLR_TOO_LONG);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(real(a), std::make_pair(150, 60));
    ASSERT_EQ(wgl_cccore_surfpool_check_size(a, 500, 300, 1, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(real(a), std::make_pair(500, 300));
}

TEST_F(CcPool, SlotsRunOut) {
    init();
    for (uint32_t i = 0; i < WGL_CCCORE_POOL_SIZE; ++i) {
        ASSERT_NE(alloc(), nullptr) << i;
    }
    Slot s = reinterpret_cast<Slot>(this);
    EXPECT_EQ(wgl_cccore_surfpool_alloc(&s), WGLR_CREATE_FAILED);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(wgl_cccore_surfpool_free(slots_.back()), 0);
    slots_.pop_back();
    EXPECT_NE(alloc(), nullptr);
    EXPECT_EQ(wgl_cccore_surfpool_alloc(nullptr), WGLR_INV_ARG);
}

TEST_F(CcPool, CreationRetries) {
    init(kCcMaxW, kCcMaxH, GL_COLORMODE_YUY2, 0);
    Slot s = alloc();
    seam::pool_fail_creates(4);
    ASSERT_EQ(wgl_cccore_surfpool_attach(s, 64, 16, 1), 0);  // the fifth attempt
    EXPECT_EQ(g_delays.load(), 4);
    Slot t = alloc();
    g_delays = 0;
    seam::pool_fail_creates(5);
    EXPECT_EQ(wgl_cccore_surfpool_attach(t, 64, 16, 1), WGLR_CREATE_FAILED);
    EXPECT_EQ(g_delays.load(), 4);
    EXPECT_EQ(wgl_cccore_surfpool_surf_is_empty(t), 1);
    // At init a failing creation fails the init, which leaves no pool.
    seam::pool_reset();
    seam::pool_fail_creates(2);
    EXPECT_NE(wgl_cccore_surfpool_init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB8888, 1), 0);
    slots_.clear();
    Slot u = nullptr;
    EXPECT_NE(wgl_cccore_surfpool_alloc(&u), 0);
    EXPECT_EQ(wgl_cccore_surfpool_surf_is_in_use(u), 0);
}

// A hidden window's surface is taken for a new one only once the budget has
// room: refused, the hidden window keeps its surface (taken first, its
// attached entry would belong to nobody).
TEST_F(CcPool, RefusedTakeOverLeavesHiddenWindow) {
    init(100, 100, GL_COLORMODE_ARGB8888, 1);  // budget 51916
    occupy_permanent_of(104, 104, 25, 12);
    attached(90, 90);           // 32400 bytes
    Slot y = attached(30, 30);  // 3600
    ASSERT_EQ(wgl_cccore_surfpool_mark_grable(y), 0);
    Slot q = alloc();
    EXPECT_EQ(wgl_cccore_surfpool_attach(q, 100, 100, 1), WGLR_CREATE_FAILED);  // 36400 more than there is
    EXPECT_EQ(y->ui4_state, WGL_CCCORE_SLOT_GRABBABLE);
    ASSERT_NE(y->pt_entry, nullptr);
    EXPECT_EQ(y->pt_entry->ui4_state, WGL_CCCORE_ENTRY_ATTACHED);
    uint8_t changed = 9;
    ASSERT_EQ(wgl_cccore_surfpool_mark_in_use(y, 0, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(real(y), std::make_pair(30, 30));
}

// The size query takes the semaphore like every other call: read while
// another thread moves the surface between slots, ThreadSanitizer sees no
// race and the answer is always a whole size.
TEST_F(CcPool, SizeQueryDuringTakeOvers) {
    init();
    occupy_permanent();
    Slot a = attached(300, 100);
    Slot b = alloc();
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::thread reader([&] {
        while (!stop.load()) {
            int32_t w = 0, h = 0;
            if (wgl_cccore_surfpool_surf_get_size(a, &w, &h) != 0 || (w != 0 && (w != 300 || h != 100))) ++odd;
        }
    });
    for (int i = 0; i < loop_count(300); ++i) {
        uint8_t changed = 0;
        ASSERT_EQ(wgl_cccore_surfpool_mark_grable(a), 0);
        ASSERT_EQ(wgl_cccore_surfpool_attach(b, 300, 100, 0), 0);  // takes a's surface
        ASSERT_EQ(wgl_cccore_surfpool_unattach(b), 0);
        ASSERT_EQ(wgl_cccore_surfpool_mark_in_use(a, 0, &changed), 0);
        ASSERT_EQ(changed, 1);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(odd.load(), 0);
}

// Every operation against a slot in each state: what it answers and where
// the slot goes.
TEST_F(CcPool, StateTable) {
    init();
    enum St { kFree, kEmpty, kInUse, kGrab, kLost };
    auto make = [&](St st) -> Slot {
        Slot s = alloc();
        if (st == kFree) {
            (void)wgl_cccore_surfpool_free(s);
            slots_.pop_back();
        }
        if (st >= kInUse) {
            EXPECT_EQ(wgl_cccore_surfpool_attach(s, 100, 50, 1), 0);
        }
        if (st >= kGrab) {
            EXPECT_EQ(wgl_cccore_surfpool_mark_grable(s), 0);
        }
        if (st == kLost) {  // another slot takes its surface
            Slot o = alloc();
            EXPECT_EQ(wgl_cccore_surfpool_attach(o, 100, 50, 0), 0);
            EXPECT_EQ(wgl_cccore_surfpool_unattach(o), 0);
            EXPECT_EQ(wgl_cccore_surfpool_free(o), 0);
            slots_.pop_back();
        }
        return s;
    };
    auto state = [](Slot s) { return s->ui4_state; };
    const uint32_t kState[] = {WGL_CCCORE_SLOT_FREE, WGL_CCCORE_SLOT_EMPTY, WGL_CCCORE_SLOT_IN_USE,
                               WGL_CCCORE_SLOT_GRABBABLE, WGL_CCCORE_SLOT_LOST};
    struct Op {
        const char *name;
        int32_t (*fn)(Slot);
        int32_t expect[5];  // by state
        uint32_t after[5];
    };
    const Op ops[] = {
        {"unattach",
         [](Slot s) { return wgl_cccore_surfpool_unattach(s); },
         {-13, 0, 0, 0, 0},
         {200, 201, 201, 201, 201}},
        {"mark grabbable",
         [](Slot s) { return wgl_cccore_surfpool_mark_grable(s); },
         {-13, -13, 0, -13, -13},
         {200, 201, 203, 203, 204}},
        {"mark in use",
         [](Slot s) { return wgl_cccore_surfpool_mark_in_use(s, 1, nullptr); },
         {-13, -13, -13, 0, 0},
         {200, 201, 202, 202, 202}},
        {"attach",
         [](Slot s) { return wgl_cccore_surfpool_attach(s, 20, 20, 1); },
         {-13, 0, -13, -13, -13},
         {200, 202, 202, 203, 204}},
        {"check size",
         [](Slot s) { return wgl_cccore_surfpool_check_size(s, 90, 50, 0, nullptr); },
         {-13, -13, 0, -13, -13},
         {200, 201, 202, 203, 204}},
        {"free", [](Slot s) { return wgl_cccore_surfpool_free(s); }, {-13, 0, 0, 0, 0}, {200, 200, 200, 200, 200}},
    };
    for (const Op &op : ops) {
        for (int st = kFree; st <= kLost; ++st) {
            Slot s = make(static_cast<St>(st));
            ASSERT_EQ(state(s), kState[st]) << op.name << " " << st;
            EXPECT_EQ(op.fn(s), op.expect[st]) << op.name << " in state " << kState[st];
            EXPECT_EQ(state(s), op.after[st]) << op.name << " in state " << kState[st];
            HANDLE_T h = 1;
            const bool in_use = state(s) == WGL_CCCORE_SLOT_IN_USE;
            EXPECT_EQ(wgl_cccore_surfpool_get_graphics(s, &h), in_use ? 0 : -13);
            EXPECT_EQ(h != NULL_HANDLE, in_use);
            EXPECT_EQ(wgl_cccore_surfpool_surf_is_in_use(s), in_use ? 1 : 0);
            EXPECT_EQ(wgl_cccore_surfpool_surf_is_empty(s), state(s) == WGL_CCCORE_SLOT_EMPTY ? 1 : 0);
            for (Slot x : slots_) (void)wgl_cccore_surfpool_free(x);
            slots_.clear();
        }
    }
    // A pointer that is no slot of the pool is refused, never followed.
    WGL_CCCORE_SURF_SLOT_T stray{WGL_CCCORE_SLOT_IN_USE, nullptr, 1, 1};
    EXPECT_EQ(wgl_cccore_surfpool_free(&stray), WGLR_INV_ARG);
    EXPECT_EQ(wgl_cccore_surfpool_free(nullptr), WGLR_INV_ARG);
    int32_t w = 7, h = 7;
    EXPECT_EQ(wgl_cccore_surfpool_surf_get_size(&stray, &w, &h), WGLR_INV_ARG);
    EXPECT_EQ(w, 0);
}

// Windows shown and hidden over and over, with the same sizes, create no
// surface once each has one.
TEST_F(CcPool, ShowHideCyclesCreateNothing) {
    init();
    Slot a = attached(640, 360, 1);
    Slot b = attached(1280, 720, 1);
    Slot c = attached(600, 80, 1);
    const long made = seam::pool_surfaces_created();
    for (int i = 0; i < 50; ++i) {
        for (Slot s : {a, b, c}) {
            uint8_t changed = 9;
            ASSERT_EQ(wgl_cccore_surfpool_mark_grable(s), 0);
            ASSERT_EQ(wgl_cccore_surfpool_mark_in_use(s, 1, &changed), 0);
            ASSERT_EQ(changed, 0);
            ASSERT_EQ(wgl_cccore_surfpool_check_size(s, s->i4_width, s->i4_height, 1, &changed), 0);
            ASSERT_EQ(changed, 0);
        }
    }
    EXPECT_EQ(seam::pool_surfaces_created(), made);
}

// Random operations on a handful of slots. After each: the budget holds,
// permanent entries keep their surfaces, every attached entry belongs to
// exactly one shown or hidden slot and no idle one to any, and the slot
// states follow the model (an operation refused with -13 exactly where the
// model's state forbids it, and nothing changed then).
TEST_F(CcPool, RandomWalkKeepsInvariants) {
    std::mt19937 rng(44);
    const int rounds = loop_count(3);
    for (int round = 0; round < rounds; ++round) {
        seam::pool_reset();
        slots_.clear();
        const bool flag = (round % 3) != 2;
        init(static_cast<uint16_t>(flag ? 320 : 1280), static_cast<uint16_t>(flag ? 180 : 720), GL_COLORMODE_ARGB8888,
             flag ? 1 : 0);
        std::vector<Slot> s(6, nullptr);
        std::map<Slot, uint32_t> model;  // slot -> state
        for (Slot &x : s) {
            x = alloc();
            model[x] = WGL_CCCORE_SLOT_EMPTY;
        }
        const int steps = loop_count(2000);
        for (int i = 0; i < steps; ++i) {
            Slot x = s[rng() % s.size()];
            const uint32_t before = model[x];
            const int32_t w = 16 + static_cast<int32_t>(rng() % 400), h = 8 + static_cast<int32_t>(rng() % 200);
            const uint8_t may = static_cast<uint8_t>(rng() & 1);
            int32_t r = 0;
            uint32_t allowed = 0, after = before;
            switch (rng() % 7) {
            case 0:
                r = wgl_cccore_surfpool_attach(x, w, h, may);
                allowed = before == WGL_CCCORE_SLOT_EMPTY;
                after = WGL_CCCORE_SLOT_IN_USE;
                break;
            case 1:
                r = wgl_cccore_surfpool_unattach(x);
                allowed = before != WGL_CCCORE_SLOT_FREE;
                after = WGL_CCCORE_SLOT_EMPTY;
                break;
            case 2:
                r = wgl_cccore_surfpool_mark_grable(x);
                allowed = before == WGL_CCCORE_SLOT_IN_USE;
                after = WGL_CCCORE_SLOT_GRABBABLE;
                break;
            case 3:
                r = wgl_cccore_surfpool_mark_in_use(x, may, nullptr);
                allowed = before == WGL_CCCORE_SLOT_GRABBABLE || before == WGL_CCCORE_SLOT_LOST;
                after = WGL_CCCORE_SLOT_IN_USE;
                break;
            case 4:
                r = wgl_cccore_surfpool_check_size(x, w, h, may, nullptr);
                allowed = before == WGL_CCCORE_SLOT_IN_USE;
                break;
            case 5:
                r = wgl_cccore_surfpool_free(x);
                allowed = before != WGL_CCCORE_SLOT_FREE;
                after = WGL_CCCORE_SLOT_FREE;
                if (r == 0 && allowed) {
                    // Allocated again: the first free slot, its own (the others lie after the six).
                    Slot y = nullptr;
                    ASSERT_EQ(wgl_cccore_surfpool_alloc(&y), 0);
                    ASSERT_EQ(y, x);
                    after = WGL_CCCORE_SLOT_EMPTY;
                }
                break;
            default: {
                int32_t rw = 0, rh = 0;
                ASSERT_EQ(wgl_cccore_surfpool_surf_get_size(x, &rw, &rh), 0);
                if (before == WGL_CCCORE_SLOT_IN_USE) {
                    ASSERT_GE(rw, 1);
                } else {
                    ASSERT_EQ(rw, 0);
                }
                allowed = 1;
                break;
            }
            }
            if (!allowed) {
                ASSERT_EQ(r, WGLR_INTERNAL) << "step " << i;
                ASSERT_EQ(x->ui4_state, before) << "step " << i;
            } else if (r == 0) {
                model[x] = after;
            } else {
                ASSERT_TRUE(r == WGLR_TOO_LONG || r == WGLR_CREATE_FAILED) << r << " step " << i;
                ASSERT_EQ(x->ui4_state, before) << "step " << i;
            }
            // Slots taken by others become lost without an operation of their own.
            for (Slot z : s)
                if (model[z] == WGL_CCCORE_SLOT_GRABBABLE && z->ui4_state == WGL_CCCORE_SLOT_LOST)
                    model[z] = WGL_CCCORE_SLOT_LOST;
            for (Slot z : s) {
                ASSERT_EQ(z->ui4_state, model[z]) << "step " << i;
            }
            // The pool's invariants.
            int64_t used = 0;
            std::map<const WGL_CCCORE_SURF_ENTRY_T *, int> owners;
            for (uint32_t k = 0; k < WGL_CCCORE_POOL_SIZE; ++k) {
                const WGL_CCCORE_SURF_SLOT_T &sl = seam::pool_slots()[k];
                const bool holds = sl.ui4_state == WGL_CCCORE_SLOT_IN_USE || sl.ui4_state == WGL_CCCORE_SLOT_GRABBABLE;
                ASSERT_EQ(sl.pt_entry != nullptr, holds) << "slot " << k << " step " << i;
                if (holds) {
                    ++owners[sl.pt_entry];
                    ASSERT_EQ(sl.pt_entry->ui4_state, WGL_CCCORE_ENTRY_ATTACHED);
                }
            }
            for (uint32_t k = 0; k < WGL_CCCORE_POOL_SIZE; ++k) {
                const WGL_CCCORE_SURF_ENTRY_T &e = *entry(k);
                if (e.b_permanent != 0) {
                    ASSERT_NE(e.ui4_state, WGL_CCCORE_ENTRY_EMPTY) << "entry " << k;
                }
                if (e.ui4_state == WGL_CCCORE_ENTRY_ATTACHED) {
                    ASSERT_EQ(owners[&e], 1) << "entry " << k;
                }
                if (e.ui4_state == WGL_CCCORE_ENTRY_IDLE) {
                    ASSERT_EQ(owners[&e], 0) << "entry " << k;
                }
                if (e.ui4_state == WGL_CCCORE_ENTRY_EMPTY) {
                    ASSERT_EQ(e.h_surf, NULL_HANDLE) << "entry " << k;
                }
                if (e.ui4_state != WGL_CCCORE_ENTRY_EMPTY && e.b_permanent == 0)
                    used += static_cast<int64_t>(e.i4_width) * e.i4_height * 4;
            }
            ASSERT_LE(used, seam::pool_budget()) << "step " << i;
        }
        for (Slot z : s) (void)wgl_cccore_surfpool_free(z);
        slots_.clear();
    }
}

}  // namespace
