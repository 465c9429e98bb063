// The reference host's picture: bars on the default plane, a half-opaque box
// on the layer plane above them; the written PNG sampled against the colours
// and a blend computed here.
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

TEST_F(PictureTest, ScreenPngHasExactBarsAndBlendedBox) {
    ASSERT_EQ(demo_picture_show(&pic_), GLR_OK);
    char dir[] = "/tmp/tvmw-picture-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(demo_picture_write(dir), 0);
    const std::string path = std::string(dir) + "/screen.png";
    uint32_t w = 0;
    uint32_t h = 0;
    uint8_t *rgba = nullptr;
    ASSERT_EQ(gl_png_read_rgba(path.c_str(), &w, &h, &rgba), GL_PNG_OK);
    std::remove(path.c_str());
    rmdir(dir);
    ASSERT_EQ(w, 1280u);
    ASSERT_EQ(h, 720u);
    auto px = [&](uint32_t x, uint32_t y) { return rgba + (static_cast<size_t>(y) * w + x) * 4; };
    // Each bar, sampled away from the box, is its colour exactly.
    for (uint32_t i = 0; i < DEMO_BAR_COUNT; ++i) {
        const GL_COLOR_T &c = g_demo_bar_colors[i];
        for (uint32_t y : {10u, 700u}) {
            const uint8_t *p = px(i * 160 + 80, y);
            EXPECT_EQ(p[0], c.u1.r) << "bar " << i << " y " << y;
            EXPECT_EQ(p[1], c.u2.g) << "bar " << i << " y " << y;
            EXPECT_EQ(p[2], c.u3.b) << "bar " << i << " y " << y;
        }
    }
    // Inside the box: the box at the plane's alpha over the bar below it.
    const double a = DEMO_PLANE_ALPHA / 255.0;
    for (uint32_t x : {DEMO_BOX_X + 10u, DEMO_BOX_X + DEMO_BOX_W - 10u}) {
        const uint32_t y = DEMO_BOX_Y + DEMO_BOX_H / 2;
        const GL_COLOR_T &bar = g_demo_bar_colors[x / 160];
        const GL_COLOR_T &box = g_demo_box_color;
        const uint8_t want[3] = {static_cast<uint8_t>(box.u1.r * a + bar.u1.r * (1 - a) + 0.5),
                                 static_cast<uint8_t>(box.u2.g * a + bar.u2.g * (1 - a) + 0.5),
                                 static_cast<uint8_t>(box.u3.b * a + bar.u3.b * (1 - a) + 0.5)};
        const uint8_t *p = px(x, y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[k], 2) << "x " << x << " channel " << k;
    }
    // Just outside the box the bar is untouched.
    const uint8_t *p = px(DEMO_BOX_X - 1, DEMO_BOX_Y + 1);
    EXPECT_EQ(p[1], g_demo_bar_colors[(DEMO_BOX_X - 1) / 160].u2.g);
    std::free(rgba);
}

}  // namespace
