// The reference host's picture of the operations: written as a PNG, read
// back and sampled where its cells must show known colours.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo/ops_picture.h"
#include "gl_png.h"
#include "graphics/gl_env.h"
#include "x_gl_draw.h"

namespace {

TEST(OpsPicture, CellsShowTheirOperations) {
    char dir[] = "/tmp/tvmw-ops-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(demo_ops_picture_write(dir, NULL_HANDLE), 0);
    const std::string path = std::string(dir) + "/ops.png";
    uint32_t w = 0, h = 0;
    uint8_t *rgba = nullptr;
    ASSERT_EQ(gl_png_read_rgba(path.c_str(), &w, &h, &rgba), GL_PNG_OK);
    ASSERT_EQ(w, 1280u);
    ASSERT_EQ(h, 720u);
    auto px = [&](uint32_t x, uint32_t y) {
        const uint8_t *p = rgba + (static_cast<size_t>(y) * w + x) * 4;
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    };
    // The fills: red, green and blue bars; the background between them.
    EXPECT_EQ(px(16 + 56 + 20, 150), 0xFF2828u);
    EXPECT_EQ(px(16 + 112 + 20, 150), 0x28FF28u);
    EXPECT_EQ(px(16 + 168 + 20, 150), 0x2828FFu);
    EXPECT_EQ(px(16 + 52, 150), 0x282830u);
    // The keyed blit leaves the background where the source has the key.
    EXPECT_EQ(px(3 * 256 + 16 + 62, 44 + 42), 0x282830u);
    EXPECT_NE(px(3 * 256 + 16 + 60 + 48, 44 + 40 + 48), 0x282830u);
    // The figures are cut at the context's clip: nothing right of it.
    for (uint32_t y = 404; y < 404 + 230; ++y) EXPECT_EQ(px(3 * 256 + 16 + 221, y), 0x282830u) << y;
    std::free(rgba);
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
