// Two threads tile patterns and paint pattern pictures at once: the tiles are
// built per call, the cache and the band are shared under their locks. Each
// thread checks its own pictures; ThreadSanitizer checks the rest.
// test-labels: directfb threads
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/gl_nhv.h"
#include "support/loop_count.h"
#include "tests/graphics/gl_env.h"
#include "x_cl.h"
#include "x_gl_draw.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::GlEnv);

std::vector<uint8_t> record(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint8_t> pic(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pic.size(); i += 4) {
        const uint32_t v = 0xFF000000u | static_cast<uint32_t>((i / 4 + 1) * seed * 2654435761u >> 8);
        std::memcpy(&pic[i], &v, 4);
    }
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(8 + deflateBound(&z, pic.size()));
    z.next_in = pic.data();
    z.avail_in = static_cast<uInt>(pic.size());
    z.next_out = out.data() + 8;
    z.avail_out = static_cast<uInt>(out.size() - 8);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    const uint32_t n = static_cast<uint32_t>(z.total_out);
    deflateEnd(&z);
    out.resize(8 + n);
    const uint32_t row = w * 4;
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(row >> (8 * i));
        out[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    }
    return out;
}

std::vector<uint8_t> bytes(HANDLE_T h, uint32_t w, uint32_t ht) {
    std::vector<uint8_t> v;
    tvmw::test::with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
        for (uint32_t y = 0; y < ht; ++y) v.insert(v.end(), p + y * pitch, p + y * pitch + w * 4);
    });
    return v;
}

TEST(GlThreads, TilingAndPatternPaintsFromTwoThreads) {
    (void)x_cl_zip_init();  // 0 once registered
    const std::vector<uint8_t> shared = record(40, 30, 3);
    const uint32_t W = 96, H = 64;
    // Each thread's expected picture, drawn once here.
    auto draw = [&](HANDLE_T d, HANDLE_T src, const std::vector<uint8_t> &own) {
        const GL_COLOR_T key = tvmw::test::rgba(1, 2, 3, 255);
        const GL_RECT_T t1 = {3, 4, 60, 50}, t2 = {30, 20, 96, 64};
        int32_t r = x_gl_surface_patblt(d, src, 0, 0, W, H, 1, 1, 5, 3, 0, 0);
        if (r == GLR_OK) r = tvmw::gl::gl_surface_sw_nhv_ptn_paint(d, 12, &key, shared.data(), &t1);
        if (r == GLR_OK) r = tvmw::gl::gl_surface_sw_nhv_ptn_paint_compose(d, 12, nullptr, own.data(), &t2);
        if (r == GLR_OK) r = tvmw::gl::gl_surface_sw_nhv_ptn_paint_com(d, 12, nullptr, shared.data(), &t2);
        return r;
    };
    struct Worker {
        HANDLE_T src = NULL_HANDLE, dst = NULL_HANDLE, ref = NULL_HANDLE;
        std::vector<uint8_t> own;
        std::atomic<int> bad{0};
    } w[2];
    for (int i = 0; i < 2; ++i) {
        const GL_SURFACE_DESC_T ds = {8, 8, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        const GL_SURFACE_DESC_T dd = {W, H, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        ASSERT_EQ(x_gl_surface_create(&ds, &w[i].src), GLR_OK);
        ASSERT_EQ(x_gl_surface_create(&dd, &w[i].dst), GLR_OK);
        ASSERT_EQ(x_gl_surface_create(&dd, &w[i].ref), GLR_OK);
        const GL_COLOR_T c = tvmw::test::rgba(static_cast<uint8_t>(50 + i), 60, 70, 255);
        ASSERT_EQ(x_gl_surface_fill(w[i].src, &c, 0), GLR_OK);
        w[i].own = record(33 + 7 * i, 25, 11 + i);
        ASSERT_EQ(draw(w[i].ref, w[i].src, w[i].own), GLR_OK);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 40; ++k) {
                const GL_COLOR_T zero = tvmw::test::rgba(0, 0, 0, 0);
                if (x_gl_surface_fill(w[i].dst, &zero, 0) != GLR_OK || draw(w[i].dst, w[i].src, w[i].own) != GLR_OK)
                    ++w[i].bad;
                if (bytes(w[i].dst, W, H) != bytes(w[i].ref, W, H)) ++w[i].bad;
                if (k % 10 == 9) (void)x_gl_nhv_cache_flush();  // always GLR_OK
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(w[i].bad.load(), 0) << "thread " << i;
        EXPECT_EQ(x_gl_obj_free(w[i].src), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(w[i].dst), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(w[i].ref), GLR_OK);
    }
    EXPECT_EQ(x_gl_nhv_cache_flush(), GLR_OK);
}

// A raster-operation blit onto a shown surface while another thread flips
// its plane: the flip moves the surface between the window and off-screen
// memory and releases the window's surface, so the blit's finish step (which
// shows the changed area) runs under the destination's lock, like every other
// blit's. The pixels are the blit's own in the end.
TEST(GlThreads, RopBlitRacesPlaneFlips) {
    HANDLE_T scr = NULL_HANDLE, plane = NULL_HANDLE, view = NULL_HANDLE, dst = NULL_HANDLE, src = NULL_HANDLE;
    ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &scr), GLR_OK);
    ASSERT_EQ(x_gl_plane_open(scr, 1, &plane), GLR_OK);
    const GL_SURFACE_DESC_T d = {32, 16, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    ASSERT_EQ(x_gl_surface_create(&d, &dst), GLR_OK);
    ASSERT_EQ(x_gl_surface_create(&d, &src), GLR_OK);
    const GL_COLOR_T c = tvmw::test::rgba(0x11, 0x22, 0x33, 0xFF);
    ASSERT_EQ(x_gl_surface_fill(src, &c, 0), GLR_OK);
    GL_DISPLAY_OPT_T opt;
    std::memset(&opt, 0, sizeof opt);
    opt.ui1_scale_mode = 2;
    ASSERT_EQ(x_gl_view_create(0, 0, 0, &view), GLR_OK);
    ASSERT_EQ(x_gl_view_create_viewport(view, dst, &opt, nullptr), GLR_OK);
    constexpr int kRounds = 60;
    std::atomic<int> bad{0};
    std::thread flipper([&] {
        for (int k = 0; k < kRounds; ++k) {
            if (x_gl_plane_flip(plane, view, 0) != GLR_OK) ++bad;
            if (x_gl_plane_flip(plane, NULL_HANDLE, 0) != GLR_OK) ++bad;
        }
    });
    for (int k = 0; k < 4 * kRounds; ++k) {
        // Raster operation 0 copies the source.
        if (x_gl_surface_rop_blt(dst, src, 0, 0, 0, 0, 32, 16, 0, k % 2 == 0 ? GL_SYNC : 0) != GLR_OK) ++bad;
    }
    flipper.join();
    EXPECT_EQ(bad.load(), 0);
    ASSERT_EQ(x_gl_plane_flip(plane, NULL_HANDLE, 0), GLR_OK);
    ASSERT_EQ(x_gl_surface_rop_blt(dst, src, 0, 0, 0, 0, 32, 16, 0, 0), GLR_OK);
    const std::vector<uint8_t> got = bytes(dst, 32, 16);
    for (size_t i = 0; i < got.size(); i += 4) {
        uint32_t v = 0;
        std::memcpy(&v, &got[i], 4);
        ASSERT_EQ(v, 0xFF112233u) << i / 4;
    }
    for (HANDLE_T h : {view, dst, src, plane, scr}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

// Runs each job on a thread of its own and waits for all of them. Threads
// that wait on each other for ever would hang the run: past the deadline the
// program says so and ends failed (the threads cannot be joined then).
void run_within(const char *what, std::chrono::seconds deadline, const std::vector<std::function<void()>> &jobs) {
    std::mutex m;
    std::condition_variable cv;
    size_t done = 0;
    std::vector<std::thread> threads;
    for (const auto &job : jobs)
        threads.emplace_back([&, job] {
            job();
            std::lock_guard<std::mutex> g(m);
            ++done;
            cv.notify_all();
        });
    std::unique_lock<std::mutex> lk(m);
    if (!cv.wait_for(lk, deadline, [&] { return done == jobs.size(); })) {
        std::fprintf(stderr, "%s: the threads did not finish within %lld s: they wait on each other\n", what,
                     static_cast<long long>(deadline.count()));
        std::fflush(nullptr);
        _exit(1);
    }
    lk.unlock();
    for (std::thread &t : threads) t.join();
}

// Setting a palette's entries while surfaces using it are blitted: the blit
// between two palette surfaces shows the source the destination's palette for
// a moment, which must not make it and the entry setter wait on each other.
TEST(GlThreads, PaletteEntriesChangeWhilePaletteSurfacesAreBlitted) {
    std::vector<GL_COLOR_T> a(256), b(256);
    for (int i = 0; i < 256; ++i) {
        a[size_t(i)] = tvmw::test::rgba(uint8_t(i), uint8_t(255 - i), 7, 255);
        b[size_t(i)] = tvmw::test::rgba(9, uint8_t(i), uint8_t(255 - i), 255);
    }
    HANDLE_T pal_d = NULL_HANDLE, pal_s = NULL_HANDLE, dst = NULL_HANDLE, src = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, a.data(), &pal_d), GLR_OK);
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, b.data(), &pal_s), GLR_OK);
    const GL_SURFACE_DESC_T d = {16, 16, GL_COLORMODE_ARGB_CLUT8, NULL_HANDLE, NULL_HANDLE};
    ASSERT_EQ(x_gl_surface_create(&d, &dst), GLR_OK);
    ASSERT_EQ(x_gl_surface_create(&d, &src), GLR_OK);
    ASSERT_EQ(x_gl_surface_set_palette(dst, pal_d), GLR_OK);
    ASSERT_EQ(x_gl_surface_set_palette(src, pal_s), GLR_OK);
    GL_COLOR_T idx{};
    idx.u3.index = 42;
    ASSERT_EQ(x_gl_surface_fill(src, &idx, 0), GLR_OK);
    const int kRounds = tvmw::test::loop_count(2000);
    std::atomic<int> bad{0};
    const auto setter = [&](HANDLE_T h_pal, const std::vector<GL_COLOR_T> &one, const std::vector<GL_COLOR_T> &two) {
        return [&, h_pal] {
            for (int k = 0; k < kRounds; ++k)
                if (x_gl_palette_set_entries(h_pal, 0, 256, (k % 2 ? one : two).data()) != GLR_OK) ++bad;
        };
    };
    run_within("palette entries against blits", std::chrono::seconds(120),
               {setter(pal_d, a, b), setter(pal_s, b, a), [&] {
                    for (int k = 0; k < kRounds; ++k)
                        if (x_gl_surface_blt(dst, src, 0, 0, 0, 0, 16, 16, 0xFF, 0) != GLR_OK) ++bad;
                }});
    EXPECT_EQ(bad.load(), 0);
    // The indexes went over as they were, whatever the entries said.
    ASSERT_EQ(x_gl_palette_set_entries(pal_s, 0, 256, a.data()), GLR_OK);
    ASSERT_EQ(x_gl_palette_set_entries(pal_d, 0, 256, b.data()), GLR_OK);
    ASSERT_EQ(x_gl_surface_blt(dst, src, 0, 0, 0, 0, 16, 16, 0xFF, 0), GLR_OK);
    tvmw::test::with_pixels(dst, [&](uint8_t *p, uint32_t pitch) {
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(p[y * pitch + x], 42) << x << "," << y;
    });
    // The surfaces own the palette handles they were given.
    for (HANDLE_T h : {dst, src}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

// Two views flipped onto each other's planes from two threads: each flip
// holds the plane it shows on and the plane the view leaves together.
TEST(GlThreads, ViewsFlippedOntoEachOthersPlanes) {
    HANDLE_T scr = NULL_HANDLE, plane[2] = {}, view[2] = {}, surf[2] = {};
    ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &scr), GLR_OK);
    GL_DISPLAY_OPT_T opt;
    std::memset(&opt, 0, sizeof opt);
    opt.ui1_scale_mode = 2;
    const GL_SURFACE_DESC_T d = {32, 16, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(x_gl_plane_open(scr, uint16_t(i), &plane[i]), GLR_OK);
        ASSERT_EQ(x_gl_surface_create(&d, &surf[i]), GLR_OK);
        ASSERT_EQ(x_gl_view_create(0, 0, 0, &view[i]), GLR_OK);
        ASSERT_EQ(x_gl_view_create_viewport(view[i], surf[i], &opt, nullptr), GLR_OK);
        ASSERT_EQ(x_gl_plane_flip(plane[i], view[i], 0), GLR_OK);
    }
    const int kRounds = tvmw::test::loop_count(400);
    std::atomic<int> bad{0};
    const auto flipper = [&](int i) {
        return [&, i] {
            // View i moves to the other plane and back: while it is there the
            // other thread moves its own view across the opposite way.
            for (int k = 0; k < kRounds; ++k) {
                if (x_gl_plane_flip(plane[1 - i], view[i], 0) != GLR_OK) ++bad;
                if (x_gl_plane_flip(plane[i], view[i], 0) != GLR_OK) ++bad;
            }
        };
    };
    run_within("views flipped across planes", std::chrono::seconds(120), {flipper(0), flipper(1)});
    EXPECT_EQ(bad.load(), 0);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(x_gl_plane_flip(plane[i], NULL_HANDLE, 0), GLR_OK);
    for (HANDLE_T h : {view[0], view[1], surf[0], surf[1], plane[0], plane[1], scr})
        EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

}  // namespace

// DirectFB's exit handlers race its own threads (ThreadSanitizer sees them
// free what those threads still read): the program ends without them once
// the tests have run.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int r = RUN_ALL_TESTS();
    std::fflush(nullptr);
    _exit(r);
}
