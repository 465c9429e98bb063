// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The teletext widget's transparent areas: how a host's rectangle follows
// the widget (edge by edge, a kept edge of 0 keeping its edge) and when an
// area is moved at all.
#include <gtest/gtest.h>

#include "wgl/widgets/ttx/wgl_ttx_widget.h"
#include "wgl/widgets/ttx_re_fixture.h"

namespace {

struct ScaleCase {
    const char *what;
    GL_RECT_T rect, kept, cur, want;
};

TEST(TtxTransp, HostRectangleScalesEdgeByEdge) {
    const ScaleCase cases[] = {
        {"unmoved", {10, 20, 30, 40}, {100, 50, 500, 450}, {100, 50, 500, 450}, {10, 20, 30, 40}},
        {"doubled", {10, 20, 30, 40}, {100, 50, 500, 450}, {200, 100, 1000, 900}, {20, 40, 60, 80}},
        {"integer division", {10, 10, 10, 10}, {3, 3, 3, 3}, {4, 5, 7, 8}, {13, 16, 23, 26}},
        {"negative edge", {-9, 0, 9, 9}, {2, 2, 2, 2}, {3, 3, 3, 3}, {-13, 0, 13, 13}},
        // A widget at the canvas's left and top edge: no ratio there.
        {"kept left and top 0", {10, 20, 30, 40}, {0, 0, 400, 300}, {50, 60, 800, 600}, {10, 20, 60, 80}},
        {"all kept 0", {10, 20, 30, 40}, {0, 0, 0, 0}, {5, 5, 5, 5}, {10, 20, 30, 40}},
        {"large values", {2000000000, 0, 2000000000, 1}, {1, 1, 1, 1}, {2, 1, 2, 1}, {INT32_MAX, 0, INT32_MAX, 1}},
    };
    for (const ScaleCase &c : cases) {
        GL_RECT_T out{};
        wgl_ttx_transp_scale(&c.rect, &c.kept, &c.cur, &out);
        EXPECT_EQ(out, c.want) << c.what;
    }
}

TEST(TtxTransp, AreaMovesWhenTheWidgetMovedOrItsRowsOverlap) {
    const GL_RECT_T abs{100, 100, 580, 620}, moved{120, 100, 600, 620};
    const GL_RECT_T old_rows{0, 100, 480, 140};
    struct Case {
        const char *what;
        GL_RECT_T cur, new_rows;
        BOOL_T b_move;
    } const cases[] = {
        {"widget moved", moved, {0, 300, 480, 340}, TRUE},
        {"same rows", abs, old_rows, TRUE},
        {"rows shifted down, touching", abs, {0, 140, 480, 180}, TRUE},
        {"rows shifted up, touching", abs, {0, 60, 480, 100}, TRUE},
        {"rows apart below", abs, {0, 141, 480, 180}, FALSE},
        {"rows apart above", abs, {0, 20, 480, 99}, FALSE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wgl_ttx_transp_needs_move(&abs, &c.cur, &old_rows, &c.new_rows), c.b_move) << c.what;
}

}  // namespace
