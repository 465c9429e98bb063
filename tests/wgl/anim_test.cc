// The animation engine's timing and interpolation, and its path library and
// default action maps, with the numbers the engine is specified by.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <cstring>
#include <vector>

#include "wgl/wgl_anim_internal.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"

namespace {

// One record at a tick interval of 40 ms.
class Anim : public ::testing::Test {
protected:
    // The tick interval is set before the record exists and holds for the tests below: a frame
    // time of 40 ms gives one frame per tick, 80 ms gives two ticks per frame, and 20 ms gives two
    // frames per tick.
    void SetUp() override {
        tvmw::wgl::anim_set_tick_interval(40);
        ASSERT_EQ(wgl_anim_create(&a_), WGLR_OK);
    }
    void TearDown() override {
        // The free call takes the address of the pointer and sets it to null, which the next line
        // checks.
        ASSERT_EQ(wgl_anim_free(&a_), WGLR_OK);
        EXPECT_EQ(a_, nullptr);
    }
    // The first parameter travels as an integer because its meaning changes with the command: a
    // tick for 0, an index for 2, a pointer for 3. The const_cast lets callers pass read-only data
    // through the untyped second parameter.
    int32_t cmd(uint32_t n, uintptr_t p1 = 0, const void *p2 = nullptr) {
        return wgl_anim_cmd_proc(a_, WGL_CMD_ANIM(n), reinterpret_cast<void *>(p1), const_cast<void *>(p2));
    }
    // Begins an animation with timings given directly. Command 4 goes first so that a test can
    // begin again on the same record, and it must succeed even when nothing was begun. The arrays
    // move into the fixture and stay alive until the next begin, while the description itself
    // lives only for the call. The return value is that of command 3, so tests can also check
    // refusals.
    int32_t begin(std::vector<WGL_ANIM_ACTION_T> act, std::vector<WGL_ANIM_TIMING_T> tim, uint32_t ui4_tick = 0) {
        actions_ = std::move(act);
        timings_ = std::move(tim);
        WGL_ANIM_DATA_T d{};
        d.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_TIMING;
        // The count comes from the actions alone, so callers must pass at least as many timings as
        // actions.
        d.ui2_count = static_cast<uint16_t>(actions_.size());
        d.pt_actions = actions_.data();
        d.pt_timings = timings_.data();
        EXPECT_EQ(cmd(4), WGLR_OK);
        return cmd(3, reinterpret_cast<uintptr_t>(&d),
                   reinterpret_cast<const void *>(static_cast<uintptr_t>(ui4_tick)));
    }
    WGL_ANIM_STATUS_T status() {
        WGL_ANIM_STATUS_T s{};
        EXPECT_EQ(cmd(7, 0, &s), WGLR_OK);
        return s;
    }
    WGL_ANIM_REPORT_T report() {
        WGL_ANIM_REPORT_T r{};
        EXPECT_EQ(cmd(1, reinterpret_cast<uintptr_t>(&r)), WGLR_OK);
        return r;
    }
    WGL_ANIM_T *a_ = nullptr;
    std::vector<WGL_ANIM_ACTION_T> actions_;
    std::vector<WGL_ANIM_TIMING_T> timings_;
};

// Packs a point with x in the low 16 bits and y in the next 16. The casts to uint16_t come first
// so that a negative coordinate does not spread its sign bits into the other half: xy(100, -100)
// gives 0xFF9C0064.
uintptr_t xy(int16_t x, int16_t y) {
    return static_cast<uintptr_t>(static_cast<uint16_t>(x)) | (static_cast<uintptr_t>(static_cast<uint16_t>(y)) << 16);
}

WGL_ANIM_ACTION_T action(uint16_t kind, uintptr_t v0, uintptr_t v1 = 0, uintptr_t v2 = 0, uintptr_t v3 = 0,
                         uintptr_t v4 = 0) {
    WGL_ANIM_ACTION_T a{};
    a.i2_type = static_cast<int16_t>(kind);
    a.az_value[0] = v0;
    a.az_value[1] = v1;
    a.az_value[2] = v2;
    a.az_value[3] = v3;
    a.az_value[4] = v4;
    return a;
}

// The defaults give a step that starts at tick 0 of the animation, with mode and repeat left at
// zero.
WGL_ANIM_TIMING_T timing(uint16_t kind, uint16_t frames, uint16_t ms, uint32_t start = 0, uint32_t mode = 0,
                         uint16_t repeat = 0) {
    WGL_ANIM_TIMING_T t{};
    t.ui2_type = kind;
    t.ui2_frames = frames;
    t.ui2_frame_ms = ms;
    t.ui4_start_tick = start;
    t.ui4_img_mode = mode;
    t.ui2_repeat = repeat;
    return t;
}

// A position step 0,0 -> 1000,100 over 11 frames at three frame times,
// begun at tick 0 and late in its app's tick sequence (a later animation of
// an app that animated before): the frames count from the begin tick.
TEST_F(Anim, PositionStepAtThreeFrameTimes) {
    // One frame time with the tick, counted from the begin, at which frame 11 first shows, and the
    // first tick at which the animation is over. At 80 ms frame 11 appears at tick 20 and lasts
    // two ticks, so the end is 22. At 20 ms the 220 ms run out halfway through tick 5, so the end
    // is 6.
    struct Case {
        uint16_t ui2_ms;
        uint32_t ui4_last_frame_tick;
        uint32_t ui4_end;
    } const cases[] = {{40, 10, 11}, {80, 20, 22}, {20, 5, 6}};
    for (uint32_t b : {0u, 17u}) {
        for (const Case &c : cases) {
            ASSERT_EQ(begin({action(WGL_ANIM_TYPE_MOVE, xy(0, 0), xy(1000, 100))},
                            {timing(WGL_ANIM_TYPE_MOVE, 11, c.ui2_ms)}, b),
                      WGLR_OK);
            // Runs one tick past the end to check that the ended state and the final position
            // hold.
            for (uint32_t t = 0; t <= c.ui4_end + 1; ++t) {
                ASSERT_EQ(cmd(0, b + t), WGLR_OK);
                // Frames count from 1 and stop at 11. At 80 ms, tick 3 gives 1 + 120 / 80 = 2, so
                // x is 100 and y is 10. At 20 ms, tick 1 gives frame 3, so a frame may be skipped.
                uint32_t frame = std::min<uint32_t>(1 + t * 40 / c.ui2_ms, 11);
                WGL_ANIM_STATUS_T s = status();
                EXPECT_EQ(s.t_cur.i4_x, static_cast<int32_t>(100 * (frame - 1)))
                    << c.ui2_ms << " ms, begun at " << b << ", tick " << t;
                EXPECT_EQ(s.t_cur.i4_y, static_cast<int32_t>(10 * (frame - 1)))
                    << c.ui2_ms << " ms, begun at " << b << ", tick " << t;
                WGL_ANIM_REPORT_T r = report();
                // The end is tested before the last frame because the two reports differ: the
                // step's kind and STEP_DONE come at the tick that first shows frame 11, and -1
                // comes once its time has run out. At 80 ms, tick 21 lies between them and reports
                // 0.
                if (t >= c.ui4_end) {
                    EXPECT_EQ(r.i2_kinds, -1) << t;
                    EXPECT_EQ(r.ui4_ended, 1u);
                } else if (t == c.ui4_last_frame_tick) {
                    EXPECT_EQ(r.i2_kinds, WGL_ANIM_TYPE_MOVE) << t;
                    EXPECT_EQ(r.aui4_event[0], WGL_ANIM_EVT_STEP_DONE);
                } else {
                    EXPECT_EQ(r.i2_kinds, 0) << c.ui2_ms << " ms, begun at " << b << ", tick " << t;
                }
            }
        }
    }
}

TEST_F(Anim, StepsRunInTheOrderOfTheirStarts) {
    // The first action starts at tick 5 and the second at tick 2, so array order and start order
    // disagree. Each step has equal start and end alphas, so its single frame can show just one
    // value.
    ASSERT_EQ(begin({action(WGL_ANIM_TYPE_ALPHA, 200 | (200 << 8)), action(WGL_ANIM_TYPE_ALPHA, 100 | (100 << 8))},
                    {timing(WGL_ANIM_TYPE_ALPHA, 1, 40, 5), timing(WGL_ANIM_TYPE_ALPHA, 1, 40, 2)}),
              WGLR_OK);
    ASSERT_EQ(cmd(0, 2), WGLR_OK);
    EXPECT_EQ(status().t_cur.ui1_alpha, 100);
    ASSERT_EQ(cmd(0, 5), WGLR_OK);
    EXPECT_EQ(status().t_cur.ui1_alpha, 200);
}

TEST_F(Anim, AlphaValuePairAndImageValues) {
    // The low byte is the start alpha and the next byte the end. Five frames make four intervals,
    // so each tick adds (240 - 16) / 4 = 56.
    ASSERT_EQ(begin({action(WGL_ANIM_TYPE_ALPHA, 16 | (240 << 8))}, {timing(WGL_ANIM_TYPE_ALPHA, 5, 40)}), WGLR_OK);
    const uint8_t alphas[] = {16, 72, 128, 184, 240};
    for (uint32_t t = 0; t < 5; ++t) {
        ASSERT_EQ(cmd(0, t), WGLR_OK);
        EXPECT_EQ(status().t_cur.ui1_alpha, alphas[t]) << t;
    }
    // Values 0 and 1 are the start and end of the first number, values 2 and 3 those of the
    // second. Each interval is 2.5 and fractions are dropped: 10 + 2.5 shows as 12, and 10 + 7.5
    // as 17.
    ASSERT_EQ(begin({action(WGL_ANIM_TYPE_VALUE, 10, 20, 110, 120)}, {timing(WGL_ANIM_TYPE_VALUE, 5, 40)}), WGLR_OK);
    const int32_t pairs[][2] = {{10, 110}, {12, 112}, {15, 115}, {17, 117}, {20, 120}};
    for (uint32_t t = 0; t < 5; ++t) {
        ASSERT_EQ(cmd(0, t), WGLR_OK);
        EXPECT_EQ(status().t_cur.ai4_value[0], pairs[t][0]) << t;
        EXPECT_EQ(status().t_cur.ai4_value[1], pairs[t][1]) << t;
    }

    // A repeating image step: 0, 1, 2, 0, 1, 2; a cycle event, then the end.
    const HANDLE_T imgs[3] = {0x101, 0x102, 0x103};
    WGL_ANIM_IMG_SET_T set{3, imgs};
    // Command 9 makes room for two image sets and is refused a second time. Index 5 then lies
    // outside that room, and a set with no images is refused even at a valid index.
    ASSERT_EQ(cmd(9, 2), WGLR_OK);
    EXPECT_EQ(cmd(9, 2), WGLR_INV_ARG);
    EXPECT_EQ(cmd(2, 5, &set), WGLR_INV_ARG);
    WGL_ANIM_IMG_SET_T none{0, imgs};
    EXPECT_EQ(cmd(2, 0, &none), WGLR_INV_ARG);
    ASSERT_EQ(cmd(2, 0, &set), WGLR_OK);
    ASSERT_EQ(begin({action(WGL_ANIM_TYPE_IMAGE, 0)}, {timing(WGL_ANIM_TYPE_IMAGE, 3, 40, 0, WGL_ANIM_IMG_REPEAT, 2)}),
              WGLR_OK);
    // Three frames played twice take six ticks. The first pass ends at tick 2 with CYCLE_DONE; the
    // second ends at tick 5 with STEP_DONE in its place, not both.
    const uint32_t events[] = {0, 0, WGL_ANIM_EVT_CYCLE_DONE, 0, 0, WGL_ANIM_EVT_STEP_DONE};
    for (uint32_t t = 0; t < 6; ++t) {
        ASSERT_EQ(cmd(0, t), WGLR_OK);
        WGL_ANIM_STATUS_T s = status();
        EXPECT_EQ(s.t_cur.ui2_img_idx, t % 3) << t;
        EXPECT_EQ(s.h_cur_img, imgs[t % 3]) << t;
        if (t == 1) {
            EXPECT_EQ(cmd(2, 0, &set), WGLR_NOT_ALLOWED);  // the set being played
        }
        EXPECT_EQ(report().aui4_event[3], events[t]) << t;
    }
}

TEST_F(Anim, RefusedDescriptionsAndCodes) {
    // A zero frame time and a zero frame count are each refused at begin, before any tick could
    // use them in a calculation.
    EXPECT_EQ(begin({action(WGL_ANIM_TYPE_MOVE, 0, 1)}, {timing(WGL_ANIM_TYPE_MOVE, 11, 0)}), WGLR_INV_ARG);
    EXPECT_EQ(begin({action(WGL_ANIM_TYPE_MOVE, 0, 1)}, {timing(WGL_ANIM_TYPE_MOVE, 0, 40)}), WGLR_INV_ARG);
    EXPECT_EQ(cmd(3, 0), WGLR_INV_ARG);
    WGL_ANIM_DATA_T d{};
    d.ui4_flags = WGL_ANIM_DATA_FLAG_VALID;  // neither timings nor paths
    d.ui2_count = 1;
    EXPECT_EQ(cmd(3, reinterpret_cast<uintptr_t>(&d)), WGLR_INV_ARG);
    // An unknown code has its own result, distinct from the one for a bad argument. A null record
    // is refused even with code 5, which succeeds on the fixture's record just below.
    EXPECT_EQ(wgl_anim_cmd_proc(a_, WGL_CMD_ANIM(12), nullptr, nullptr), WGLR_UNHANDLED_MSG);
    EXPECT_EQ(wgl_anim_cmd_proc(nullptr, WGL_CMD_ANIM(5), nullptr, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(cmd(5), WGLR_OK);
    ASSERT_EQ(begin({action(WGL_ANIM_TYPE_MOVE, 0, 1)}, {timing(WGL_ANIM_TYPE_MOVE, 2, 40)}, 10), WGLR_OK);
    EXPECT_EQ(cmd(0, 9), WGLR_INV_ARG);  // before the begin tick
    uint16_t flags = 0;
    ASSERT_EQ(cmd(11, reinterpret_cast<uintptr_t>(&flags)), WGLR_OK);
    // The flag is already set after begin, although the one tick sent so far was refused.
    EXPECT_EQ(flags, 0x20);
    ASSERT_EQ(cmd(0, 10), WGLR_OK);
    // Command 6 with the kind of the only step clears the flag, though that step still had a frame
    // to go.
    ASSERT_EQ(cmd(6, WGL_ANIM_TYPE_MOVE), WGLR_OK);
    ASSERT_EQ(cmd(11, reinterpret_cast<uintptr_t>(&flags)), WGLR_OK);
    EXPECT_EQ(flags, 0);
}

// The longest steps the fields allow: 64-bit products, no wrap, no end.
TEST_F(Anim, LongestStepsNeitherWrapNorEnd) {
    const HANDLE_T img = 0x77;
    WGL_ANIM_IMG_SET_T set{1, &img};
    ASSERT_EQ(cmd(9, 1), WGLR_OK);
    ASSERT_EQ(cmd(2, 0, &set), WGLR_OK);
    // The image step lasts 65535 * 65535 * 65535 ms, about 2.8e14, while the largest tick below
    // stands for about 1.7e11 ms, so the animation is still running there. Both numbers are far
    // beyond 32 bits.
    ASSERT_EQ(begin({action(WGL_ANIM_TYPE_IMAGE, 0), action(WGL_ANIM_TYPE_MOVE, xy(-32768, 32767), xy(32767, -32768))},
                    {timing(WGL_ANIM_TYPE_IMAGE, 65535, 65535, 0, WGL_ANIM_IMG_REPEAT, 65535),
                     timing(WGL_ANIM_TYPE_MOVE, 65535, 65535)}),
              WGLR_OK);
    for (uint32_t t : {0u, 1000u, 0xFFFFFFFEu}) {
        ASSERT_EQ(cmd(0, t), WGLR_OK);
        EXPECT_NE(report().i2_kinds, -1) << t;
    }
    // The move lasts 65535 * 65535 ms, about 107 million ticks, so by the last tick it is long
    // over and must rest on its exact end point. Its span of 65535 times 65534 frame intervals
    // would not fit a signed 32-bit product.
    WGL_ANIM_STATUS_T s = status();
    EXPECT_EQ(s.t_cur.i4_x, 32767);
    EXPECT_EQ(s.t_cur.i4_y, -32768);
}

TEST_F(Anim, UpdateAreasCoverBeforeAndAfter) {
    WGL_ANIM_UPDATE_T u{};
    GL_RECT_T r1{0, 0, 10, 10}, r2{5, 0, 15, 10}, empty{3, 3, 3, 9};
    // The first area has no predecessor, so one rectangle comes back. The second call returns the
    // previous area and then the new one, so that both places get repainted.
    ASSERT_EQ(cmd(8, reinterpret_cast<uintptr_t>(&r1), &u), WGLR_OK);
    EXPECT_EQ(u.ui4_count, 1u);
    ASSERT_EQ(cmd(8, reinterpret_cast<uintptr_t>(&r2), &u), WGLR_OK);
    ASSERT_EQ(u.ui4_count, 2u);
    EXPECT_EQ(u.at_rect[0].i4_left, 0);
    EXPECT_EQ(u.at_rect[1].i4_left, 5);
    // Left equals right here, so the rectangle has no width. The refusal leaves the stored area
    // alone: the query below still gives the right edge 15 of r2.
    EXPECT_EQ(cmd(8, reinterpret_cast<uintptr_t>(&empty), &u), WGLR_INV_ARG);
    GL_RECT_T area{};
    ASSERT_EQ(cmd(10, reinterpret_cast<uintptr_t>(&area)), WGLR_OK);
    EXPECT_EQ(area.i4_right, 15);
}

// Path library and default maps (process-wide: each test empties them).
class AnimLib : public Anim {
protected:
    void SetUp() override {
        Anim::SetUp();
        ASSERT_EQ(wgl_anim_path_init(), WGLR_OK);
        ASSERT_EQ(wgl_anim_actmap_init(), WGLR_OK);
    }
    // The library and the maps are emptied while the record still exists, so a record begun from a
    // path has to outlive that path's library entry.
    void TearDown() override {
        EXPECT_EQ(wgl_anim_path_init(), WGLR_OK);
        EXPECT_EQ(wgl_anim_actmap_init(), WGLR_OK);
        Anim::TearDown();
    }
};

TEST_F(AnimLib, PathsAreAddedReplacedAndUsedWithOffsets) {
    WGL_ANIM_TIMING_T two[2] = {timing(WGL_ANIM_TYPE_MOVE, 2, 40), timing(WGL_ANIM_TYPE_ALPHA, 1, 40)};
    // Each path is an id, a step count and a timing array. Both use the same array, path 7 with
    // its first step only.
    WGL_ANIM_PATH_T paths[2] = {{7, 1, two}, {8, 2, two}};
    uint16_t done = 0;
    ASSERT_EQ(wgl_anim_lib_add_path(paths, 2, &done), WGLR_OK);
    EXPECT_EQ(done, 2);
    WGL_ANIM_PATH_T again{7, 2, two};
    // Adding id 7 again replaces its entry, so the count stays at 2 while its steps go from one to
    // two.
    ASSERT_EQ(x_wgl_anim_lib_add_path(&again, 1, &done), WGLR_OK);
    int32_t count = 0;
    ASSERT_EQ(x_wgl_anim_lib_get_path_cnt(&count), WGLR_OK);
    EXPECT_EQ(count, 2);
    WGL_ANIM_PATH_T got{};
    // The lookup returns 1 for found and 0 for not found, not a WGLR code.
    ASSERT_EQ(wgl_anim_lib_get_path(7, &got), 1);
    EXPECT_EQ(got.ui2_count, 2);
    // A null step array: -13 at its index; those before it stay.
    WGL_ANIM_PATH_T bad[2] = {{9, 1, two}, {10, 1, nullptr}};
    EXPECT_EQ(wgl_anim_lib_add_path(bad, 2, &done), WGLR_INTERNAL);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(wgl_anim_lib_get_path(9, &got), 1);
    WGL_ANIM_PATH_T none{WGL_ANIM_NO_PATH, 1, two};
    // Adding the reserved id succeeds, yet nothing can be looked up under it afterwards.
    ASSERT_EQ(wgl_anim_lib_add_path(&none, 1, &done), WGLR_OK);
    EXPECT_EQ(wgl_anim_lib_get_path(WGL_ANIM_NO_PATH, &got), 0);
    EXPECT_EQ(wgl_anim_lib_get_path(7, nullptr), 0);

    // A description naming path 7 at offset 3 runs its steps from tick 3.
    actions_ = {action(WGL_ANIM_TYPE_MOVE, xy(0, 0), xy(10, 0)), action(WGL_ANIM_TYPE_ALPHA, 50 | (50 << 8))};
    WGL_ANIM_DATA_T d{};
    d.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_PATHS;
    d.ui2_count = 2;
    d.pt_actions = actions_.data();
    d.ui2_path_count = 1;
    d.aui4_path_id[0] = 7;
    d.aui4_path_offset[0] = 3;
    // Both steps start at 0 within the path, so the offset puts both at tick 3. Tick 2 shows no
    // alpha yet. At tick 4 the move is on its second and last frame, x = 10, and the finished
    // one-frame alpha step keeps its 50.
    ASSERT_EQ(cmd(3, reinterpret_cast<uintptr_t>(&d)), WGLR_OK);
    ASSERT_EQ(cmd(0, 2), WGLR_OK);
    EXPECT_EQ(status().t_cur.ui1_alpha, 0);
    ASSERT_EQ(cmd(0, 4), WGLR_OK);
    EXPECT_EQ(status().t_cur.i4_x, 10);
    EXPECT_EQ(status().t_cur.ui1_alpha, 50);
    d.ui2_count = 3;  // the paths give 2 timings
    EXPECT_EQ(cmd(3, reinterpret_cast<uintptr_t>(&d)), WGLR_INV_ARG);

    // The reserved id in the middle of the list does not make the call fail.
    const uint32_t ids[] = {7, WGL_ANIM_NO_PATH, 8};
    ASSERT_EQ(x_wgl_anim_lib_remove_path(ids, 3), WGLR_OK);
    EXPECT_EQ(wgl_anim_lib_get_path(7, &got), 0);
    EXPECT_EQ(wgl_anim_lib_remove_path(nullptr, 1), WGLR_INV_ARG);
}

// The host replaces a path while an app thread begins animations with it.
TEST_F(AnimLib, BeginCopiesAPathWhileItIsReplaced) {
    WGL_ANIM_TIMING_T one[2] = {timing(WGL_ANIM_TYPE_MOVE, 2, 40), timing(WGL_ANIM_TYPE_MOVE, 3, 40)};
    WGL_ANIM_PATH_T path{7, 1, one};
    // The path is added before the thread starts so that the first begin already finds id 7.
    ASSERT_EQ(wgl_anim_lib_add_path(&path, 1, nullptr), WGLR_OK);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Switches between a two-frame and a three-frame step. Both versions have one step, so
            // the single action below matches whichever one a begin meets.
            WGL_ANIM_PATH_T p{7, 1, &one[i & 1]};
            EXPECT_EQ(wgl_anim_lib_add_path(&p, 1, nullptr), WGLR_OK);
        }
    });
    actions_ = {action(WGL_ANIM_TYPE_MOVE, xy(0, 0), xy(10, 0))};
    WGL_ANIM_DATA_T d{};
    d.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_PATHS;
    d.ui2_count = 1;
    d.pt_actions = actions_.data();
    d.ui2_path_count = 1;
    d.aui4_path_id[0] = 7;
    for (int i = 0; i < 300; ++i) ASSERT_EQ(cmd(3, reinterpret_cast<uintptr_t>(&d)), WGLR_OK);
    stop = true;
    // The join comes before the timings and the stop flag go out of scope, since the host thread
    // uses both by reference.
    host.join();
}

TEST_F(AnimLib, DefaultMapsByAction) {
    WGL_ANIM_TIMING_T t = timing(WGL_ANIM_TYPE_ALPHA, 1, 40);
    // Builds a map with one timing and no actions. It points at the local t, which lets the test
    // check below that the library keeps a copy.
    auto map = [&](uint8_t act) {
        WGL_ANIM_MAP_T m{};
        m.ui1_action = act;
        m.ui4_mode = 1;
        m.t_data.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_TIMING;
        m.t_data.ui2_count = 1;
        m.t_data.pt_timings = &t;
        return m;
    };
    const WGL_ANIM_MAP_T maps[] = {map(0), map(1), map(12), map(12)};
    ASSERT_EQ(x_wgl_anim_add_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, maps, 4), WGLR_OK);
    // Widget types index the queue table from 965, as the walk below shows, so 964 would fall just
    // before its first entry.
    EXPECT_EQ(wgl_anim_add_default_actmap(964, maps, 1), WGLR_INV_ARG);
    // Action 12 is accepted above and 13 is refused, with a different result from the one for a
    // bad widget type.
    WGL_ANIM_MAP_T bad = map(13);
    EXPECT_EQ(wgl_anim_add_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, &bad, 1), WGLR_INTERNAL);
    int nodes = 0;
    for (auto *n = _at_g_anim_map_q[WGL_WIDGET_TYPE_LIST_BOX - 965].pt_first; n != nullptr; n = n->pt_next) ++nodes;
    EXPECT_EQ(nodes, 4);  // action 12 is not looked up: added twice

    WGL_ANIM_MAP_T *got = nullptr;
    EXPECT_EQ(wgl_anim_get_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, 12, &got), WGLR_INV_ARG);
    ASSERT_EQ(x_wgl_anim_get_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, 1, &got), WGLR_OK);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->t_data.pt_actions, nullptr);
    EXPECT_NE(got->t_data.pt_timings, &t);  // an owned copy
    // Both ends of the action range count: 12 to 12 finds the maps for action 12, while 2 to 11
    // lies between the actions that were added.
    EXPECT_EQ(wgl_anim_has_dft_map_tbl(WGL_WIDGET_TYPE_LIST_BOX, 12, 12), TRUE);
    EXPECT_EQ(wgl_anim_has_dft_map_tbl(WGL_WIDGET_TYPE_LIST_BOX, 2, 11), FALSE);
    // The table is indexed by action number, so reaching action 12 takes 13 entries. Filling 1 to
    // 12 leaves entry 0 zeroed although a map for action 0 exists.
    WGL_ANIM_MAP_T tbl[13] = {};
    ASSERT_EQ(wgl_anim_get_default_map_tbl(WGL_WIDGET_TYPE_LIST_BOX, tbl, 1, 12), WGLR_OK);
    EXPECT_EQ(tbl[0].ui4_mode, 0u);
    EXPECT_EQ(tbl[1].ui4_mode, 1u);
    EXPECT_EQ(tbl[12].ui1_action, 12);
    // Freeing from 0 also covers entries that were never filled, and it zeroes the filled ones.
    ASSERT_EQ(wgl_anim_free_map_tbl(tbl, 0, 12), WGLR_OK);
    EXPECT_EQ(tbl[12].ui1_action, 0);

    ASSERT_EQ(x_wgl_anim_remove_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, 1, 0), WGLR_OK);
    // Cleared before each lookup, because a lookup without a match also returns WGLR_OK and a
    // pointer left from an earlier call would look like a hit.
    got = nullptr;
    ASSERT_EQ(wgl_anim_get_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, 0, &got), WGLR_OK);
    EXPECT_NE(got, nullptr);  // mode 1 removes actions 1-11 only
    got = nullptr;
    ASSERT_EQ(wgl_anim_get_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, 1, &got), WGLR_OK);
    EXPECT_EQ(got, nullptr);

    ASSERT_EQ(x_wgl_set_lb_default_anim(1), WGLR_OK);
    EXPECT_EQ(x_wgl_lb_default_anim_en(), 1);
    // The value 2 is accepted but reads back as 0, so the setting is not simply stored.
    ASSERT_EQ(x_wgl_set_lb_default_anim(2), WGLR_OK);
    EXPECT_EQ(x_wgl_lb_default_anim_en(), 0);
}

TEST_F(AnimLib, PathFunctionHelpers) {
    EXPECT_EQ(wgl_anim_cal_percent(10, 20, 50), 15);
    // The change is cut to a whole number before it is applied: 33 percent of -10 becomes -3,
    // giving 17. Cutting the final 16.7 would give 16.
    EXPECT_EQ(wgl_anim_cal_percent(20, 10, 33), 17);
    WGL_ANIM_STEP_T step{action(WGL_ANIM_TYPE_MOVE, xy(0, 0), xy(100, -100)), timing(WGL_ANIM_TYPE_MOVE, 10, 40)};
    // The span is 100, so these are also the percentages per frame: most of the way at once, then
    // a slow approach that reaches the end exactly at frame 10. The y span is -100 and mirrors
    // them.
    const int32_t want[] = {85, 95, 97, 98, 98, 98, 99, 99, 99, 100};
    for (uint16_t f = 1; f <= 10; ++f) {
        WGL_ANIM_PATH_OUT_T out{};
        ASSERT_EQ(wgl_anim_move_path_jump(f, &step, &out), WGLR_OK);
        EXPECT_EQ(out.i4_x, want[f - 1]) << f;
        EXPECT_EQ(out.i4_y, -want[f - 1]) << f;
    }
    WGL_ANIM_PATH_OUT_T out{};
    // Frames run from 1 to the step's count, so 11 of 10 is refused, and so is a step whose timing
    // is not a move.
    EXPECT_EQ(wgl_anim_move_path_jump(11, &step, &out), WGLR_INV_ARG);
    step.t_timing.ui2_type = WGL_ANIM_TYPE_ALPHA;
    EXPECT_EQ(wgl_anim_move_path_jump(1, &step, &out), WGLR_INV_ARG);
    // As a step's path function.
    step.t_timing.ui2_type = WGL_ANIM_TYPE_MOVE;
    WGL_ANIM_ACTION_T act = step.t_action;
    act.pf_path = wgl_anim_move_path_jump;
    ASSERT_EQ(begin({act}, {step.t_timing}), WGLR_OK);
    ASSERT_EQ(cmd(0, 0), WGLR_OK);
    // A linear step would show x = 0 at its first frame, so 85 proves that the path function was
    // used.
    EXPECT_EQ(status().t_cur.i4_x, 85);
    uint32_t packed = 0;
    ASSERT_EQ(wgl_anim_pack_img_cust_info(&packed, 1, 0x7FFF, 0x1234), WGLR_OK);
    // The 1 goes to bit 31, 0x7FFF to bits 16 to 30 and 0x1234 to the low half: 0x80000000 +
    // 0x7FFF0000 + 0x1234.
    EXPECT_EQ(packed, 0xFFFF1234u);
    EXPECT_EQ(wgl_anim_pack_img_cust_info(nullptr, 0, 0, 0), WGLR_INV_ARG);
    EXPECT_EQ(wgl_anim_attr_init(nullptr), 0);
    EXPECT_EQ(wgl_anim_cli_dbg_level_set(5), 5);
}

}  // namespace
