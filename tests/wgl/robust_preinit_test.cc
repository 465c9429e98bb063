// The widget manager's C API called before the manager was started: every
// call answers a result code and starts nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "x_handle.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"

namespace {

struct PreCase {
    const char *name;
    std::function<int32_t()> call;
};

void PrintTo(const PreCase &k, std::ostream *os) { *os << k.name; }

const GL_RECT_T kPreRect{0, 0, 10, 10};

const PreCase kPreCases[] = {
    {"register",
     [] {
         HANDLE_T h = NULL_HANDLE;
         return x_wgl_register([](uint32_t, void *, void *) { return 0; }, &h);
     }},
    {"unregister", [] { return x_wgl_unregister(NULL_HANDLE); }},
    {"get_canvas",
     [] {
         HANDLE_T h = NULL_HANDLE;
         return x_wgl_get_canvas(NULL_HANDLE, &h);
     }},
    {"create_widget",
     [] {
         HANDLE_T h = NULL_HANDLE;
         return x_wgl_create_widget(NULL_HANDLE, WGL_WIDGET_TYPE_FRAME, 0, 0, &kPreRect, nullptr, 255, 0, nullptr, &h);
     }},
    {"destroy_app_widget", [] { return x_wgl_destroy_app_widget(); }},
    {"set_focus", [] { return x_wgl_set_focus(NULL_HANDLE, 0); }},
    {"get_focus",
     [] {
         HANDLE_T h = NULL_HANDLE;
         int32_t r = x_wgl_get_focus(&h);
         return r == WGLR_OK && h == NULL_HANDLE ? WGLR_NO_FOCUS : r;  // no focus is an answer too
     }},
    {"dispatch_event", [] { return x_wgl_dispatch_event(WGL_MSG_ANIM_TICK, nullptr, nullptr); }},
    {"send_msg", [] { return x_wgl_send_msg(NULL_HANDLE, WGL_MSG_ENABLE, nullptr, nullptr); }},
    {"repaint", [] { return x_wgl_repaint(NULL_HANDLE, nullptr, TRUE); }},
    {"flip_canvas", [] { return x_wgl_flip_canvas(NULL_HANDLE); }},
    {"wm_sync", [] { return wgl_wm_sync(100); }},
    {"create_timer",
     [] {
         HANDLE_T h = NULL_HANDLE;
         return x_wgl_create_timer(NULL_HANDLE, 0, &h);
     }},
    {"start_animation",
     [] {
         WGL_ANIM_DATA_T d{};
         return x_wgl_start_animation(NULL_HANDLE, &d, 0);
     }},
};

class WglBeforeStart : public ::testing::TestWithParam<PreCase> {};

TEST_P(WglBeforeStart, AnswersAnErrorCode) {
    int32_t r = GetParam().call();
    EXPECT_LT(r, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, WglBeforeStart, ::testing::ValuesIn(kPreCases),
                         [](const ::testing::TestParamInfo<PreCase> &i) { return std::string(i.param.name); });

// A host may hold the manager from its own static initialisers, which in a
// program linked with the static library run before the library's own.
int32_t g_pause_answers[3] = {1, 1, 1};
const bool g_paused_before_main = [] {
    g_pause_answers[0] = wgl_wm_pause(TRUE);
    g_pause_answers[1] = wgl_wm_pause(FALSE);
    g_pause_answers[2] = wgl_wm_sync(0);  // no manager yet
    return true;
}();

TEST(WglBeforeMain, PauseFromAStaticInitialiser) {
    EXPECT_TRUE(g_paused_before_main);
    EXPECT_EQ(g_pause_answers[0], WGLR_OK);
    EXPECT_EQ(g_pause_answers[1], WGLR_OK);
    EXPECT_EQ(g_pause_answers[2], WGLR_NOT_ALLOWED);
}

}  // namespace
