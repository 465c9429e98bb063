// The reference host's picture: bars on the default plane, a half-opaque box
// on the layer plane above them; the written PNG sampled against the colours
// and a blend computed here.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo/screen_picture.h"
#include "gl_png.h"
#include "graphics/gl_env.h"

namespace {

using tvmw::test::GlTest;

class PictureTest : public GlTest {
protected:
    void TearDown() override {
        demo_picture_close(&pic_);
        GlTest::TearDown();
    }
    DEMO_PICTURE_T pic_{};
};

// The samples of the picture that differ from what it should show.
std::string wrong_samples(const uint8_t *rgba, uint32_t w) {
    std::string bad;
    auto px = [&](uint32_t x, uint32_t y) { return rgba + (static_cast<size_t>(y) * w + x) * 4; };
    auto check = [&](uint32_t x, uint32_t y, const uint8_t(&want)[3], int tol) {
        const uint8_t *p = px(x, y);
        for (int k = 0; k < 3; ++k) {
            if (std::abs(p[k] - want[k]) > tol) {
                bad += "(" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(k) + " is " +
                       std::to_string(p[k]) + ", not " + std::to_string(want[k]) + "\n";
            }
        }
    };
    // Each bar, sampled away from the box, is its colour exactly.
    for (uint32_t i = 0; i < DEMO_BAR_COUNT; ++i) {
        const GL_COLOR_T &c = g_demo_bar_colors[i];
        const uint8_t want[3] = {c.u1.r, c.u2.g, c.u3.b};
        for (uint32_t y : {10u, 700u}) check(i * 160 + 80, y, want, 0);
    }
    // Inside the box: the box at the plane's alpha over the bar below it.
    const double a = DEMO_PLANE_ALPHA / 255.0;
    for (uint32_t x : {DEMO_BOX_X + 10u, DEMO_BOX_X + DEMO_BOX_W - 10u}) {
        const GL_COLOR_T &bar = g_demo_bar_colors[x / 160];
        const GL_COLOR_T &box = g_demo_box_color;
        const uint8_t want[3] = {static_cast<uint8_t>(box.u1.r * a + bar.u1.r * (1 - a) + 0.5),
                                 static_cast<uint8_t>(box.u2.g * a + bar.u2.g * (1 - a) + 0.5),
                                 static_cast<uint8_t>(box.u3.b * a + bar.u3.b * (1 - a) + 0.5)};
        check(x, DEMO_BOX_Y + DEMO_BOX_H / 2, want, 2);
    }
    // Just outside the box the bar is untouched.
    const GL_COLOR_T &c = g_demo_bar_colors[(DEMO_BOX_X - 1) / 160];
    const uint8_t want[3] = {c.u1.r, c.u2.g, c.u3.b};
    check(DEMO_BOX_X - 1, DEMO_BOX_Y + 1, want, 0);
    return bad;
}

TEST_F(PictureTest, ScreenPngHasExactBarsAndBlendedBox) {
    ASSERT_EQ(demo_picture_show(&pic_), GLR_OK);
    char dir[] = "/tmp/tvmw-picture-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/screen.png";
    // DirectFB composes on its own threads: the picture is taken again until
    // it is complete; the deadline only detects a screen that never is.
    std::string bad = "no picture";
    ASSERT_TRUE(tvmw::test::wait_until([&] {
        uint32_t w = 0;
        uint32_t h = 0;
        uint8_t *rgba = nullptr;
        if (demo_picture_write(dir) != 0 || gl_png_read_rgba(path.c_str(), &w, &h, &rgba) != GL_PNG_OK) return false;
        bad = w == 1280 && h == 720 ? wrong_samples(rgba, w) : "size " + std::to_string(w) + "x" + std::to_string(h);
        std::free(rgba);
        return bad.empty();
    })) << bad;
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
