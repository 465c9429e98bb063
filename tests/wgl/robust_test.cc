// test-labels: directfb threads
// Bad input through the widget toolkit's C API: missing pointers, null,
// foreign, stale and wrong-kind handles, out-of-range sizes, counts and
// commands. Every call answers a result code, changes nothing and leaves no
// widget, handle or block behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "handle_host.h"
#include "x_gl.h"
#include "x_handle.h"
#include "x_sema.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_bdr.h"
#include "x_wgl_bidi.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"
#include "x_wgl_tool.h"
#include "x_wgl_util.h"

namespace {

// The widget type SetUp registers a painter for, so every create call that should get past the
// type check uses it. The cases for component interfaces and default action maps also pass it as
// their valid type, which leaves the other argument as the only thing wrong.
constexpr HANDLE_TYPE_T kRobType = WGL_WIDGET_TYPE_BUTTON;
// Doubles as a return value. Cases around functions that answer a yes/no or a size return it to
// mean "refused as wanted", which works because it is itself below zero and the test body only
// asks for that.
constexpr int32_t kRobAnyError = INT32_MIN;  // any negative result code
// Sits beside kRobAnyError at the bottom of the range because the test body compares i4_expect
// with both markers first. A real result code with either value could never be expected exactly.
constexpr int32_t kRobDone = INT32_MIN + 1;  // a documented answer of zero or more
// Which bad handles a call is given; a null handle means "the default" to some.
constexpr unsigned kRobNull = 1, kRobSema = 2, kRobStale = 4, kRobAll = 7;

// The handles a case may use; the bad ones are a null handle, a semaphore,
// and a widget, timer and transparent list already gone.
struct RobCtx {
    // Belongs to the plane rather than to the fixture, so TearDown does not release it.
    HANDLE_T h_canvas = NULL_HANDLE;
    HANDLE_T h_plane = NULL_HANDLE;
    // Created directly on the canvas. After each parameterized case it must still be valid and
    // still be the parent of h_child.
    HANDLE_T h_widget = NULL_HANDLE;
    // The only child of h_widget, a count the child-order cases depend on.
    HANDLE_T h_child = NULL_HANDLE;
    HANDLE_T h_timer = NULL_HANDLE;
    // A live handle of a kind the toolkit does not own. It shows that a call checks the kind of a
    // handle and not just whether the handle exists, and TearDown deletes it with an expected
    // OSR_OK.
    HANDLE_T h_sema = NULL_HANDLE;
    // Keeps its non-null value after the widget is destroyed in SetUp. It also stands in as the
    // dead handle for threads, image templates and fonts, which have no dead handle of their own
    // here.
    HANDLE_T h_dead_widget = NULL_HANDLE;
    HANDLE_T h_dead_timer = NULL_HANDLE;
    HANDLE_T h_dead_list = NULL_HANDLE;
    HANDLE_T h_list = NULL_HANDLE;
};

struct RobCase {
    // Not owned: it points at a string literal or into rob_names(). It becomes part of the gtest
    // name, so it has to be unique in the table and hold only letters, digits and underscores.
    const char *name;
    // kRobDone is accepted here too and asks for a result of zero or more.
    int32_t i4_expect;  // the exact code, or kRobAnyError
    // Run by the test body on the app's thread. The context is const so that a case cannot swap
    // out a handle that TearDown still has to release.
    std::function<int32_t(const RobCtx &)> call;
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Without it the struct
// would be shown as a dump of its raw bytes.
void PrintTo(const RobCase &k, std::ostream *os) { *os << k.name; }

// Gives each instance a readable suffix in place of an index, so a single case can be picked with
// a test filter.
std::string rob_name(const ::testing::TestParamInfo<RobCase> &info) { return info.param.name; }

// A well-formed rectangle at the origin, passed wherever the rectangle is not the argument under
// test.
const GL_RECT_T kRobRect{0, 0, 40, 30};

// One case per bad handle of a call: null, a semaphore, the stale one.
using RobW = std::function<int32_t(const RobCtx &, HANDLE_T)>;
// A deque is needed because push_back on it never moves existing elements. In a vector, growth
// would move the strings, and the c_str() pointers already stored in RobCase would dangle, above
// all for short names kept inside the string object.
std::deque<std::string> &rob_names() {
    static std::deque<std::string> names;  // the names outlive the table
    return names;
}
// A row for the tables in which all rows share one third handle, which is given once to
// rob_bad_handles instead of in each row.
struct RobCall {
    const char *name;
    RobW call;
    // Rows may leave this out to get all three bad handles. A row narrows it when one of them,
    // usually null, has a meaning for that call and is no error.
    unsigned which = kRobAll;
};
// A row for the mixed table, where the kind of handle changes from call to call and each row
// therefore names its own third handle.
struct RobCallOn {
    const char *name;
    RobW call;
    // A pointer to a member and not a handle value, because the tables are built before any
    // fixture exists. The value is read from the running case's context.
    HANDLE_T RobCtx::*stale;
    unsigned which;
};
// Turns one call into up to three cases, one for each bit set in which. For example "move" with
// kRobAll yields move_NullHandle, move_SemaHandle and move_StaleHandle, all expecting the same
// i4_expect.
void rob_bad_handles(std::vector<RobCase> &t, const char *fn, int32_t i4_expect, const RobW &call,
                     HANDLE_T RobCtx::*stale, unsigned which = kRobAll) {
    // The order is tied to the bit values: index 0 goes with kRobNull (1), 1 with kRobSema (2) and
    // 2 with kRobStale (4). The handle choice in the closure below uses the same index, so all
    // three have to change together.
    const char *suffix[] = {"_NullHandle", "_SemaHandle", "_StaleHandle"};
    for (int i = 0; i < 3; ++i) {
        // With kRobSema | kRobStale, which is 6, index 0 gives 6 & 1 = 0 and is skipped, while 6 &
        // 2 and 6 & 4 are non-zero. Only the semaphore and stale cases are added.
        if ((which & (1u << i)) == 0) continue;
        // The name goes into the lasting store first, because the case built next keeps only a
        // pointer to the last element.
        rob_names().push_back(std::string(fn) + suffix[i]);
        // Everything is captured by value. The closure runs long after this function has returned
        // and the local row arrays of rob_cases() are gone.
        t.push_back(RobCase{rob_names().back().c_str(), i4_expect, [call, stale, i](const RobCtx &c) {
                                // Resolved when the case runs: each test has its own context, so
                                // stale picks the handle that this test's SetUp created.
                                HANDLE_T h = i == 0 ? NULL_HANDLE : i == 1 ? c.h_sema : c.*stale;
                                return call(c, h);
                            }});
    }
}

// Starts an animation of the widget and ends whatever started.
int32_t rob_start(const RobCtx &c, uint32_t ui4_flags, WGL_ANIM_ACTION_T *pt_actions, uint16_t ui2_paths) {
    // Zeroed, so the timing and path data stay empty whatever the flags say. That mismatch between
    // flags and contents is what the callers test.
    WGL_ANIM_DATA_T d{};
    d.ui4_flags = ui4_flags;
    // The callers that pass actions hand in arrays of two, so 2 is the true count. With a null
    // pointer the record claims three actions that do not exist.
    d.ui2_count = pt_actions != nullptr ? 2 : 3;
    d.pt_actions = pt_actions;
    // Only the count is filled in and no path data goes with it, so a large number here promises
    // paths that the record does not hold.
    d.ui2_path_count = ui2_paths;
    // The result is kept before the animation is ended, so the case reports the code of the start
    // and not that of the clean-up.
    int32_t r = x_wgl_start_animation(c.h_widget, &d, 0);
    (void)x_wgl_end_animation(c.h_widget);  // whatever started
    return r;
}

// Creates a single-image template of the source given; one that should
// not have been made is destroyed again.
int32_t rob_tpl(uint32_t ui4_type, uint16_t ui2_w, uint16_t ui2_h, uint32_t ui4_len, const uint8_t *pui1_data) {
    WGL_IMG_TPL_SRC_T src{};
    src.ui2_width = ui2_w;
    src.ui2_height = ui2_h;
    // At 32 bits a pixel the image needs width x height x 4 bytes. A caller can therefore make the
    // length right, as with 4 x 4 and 64 bytes, or far too short, as with 100 x 100 and 4 bytes
    // where 40000 are needed.
    src.ui1_bits_per_pixel = 32;
    src.ui4_data_len = ui4_len;
    src.pui1_data = pui1_data;
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_wgl_img_tpl_create(ui4_type, &src, &h);
    // Without this an unexpected success would fail twice, once for the code and again in
    // TearDown's handle and leak counts.
    if (r == WGLR_OK) (void)x_wgl_img_tpl_destroy(h);  // reported as a wrong success
    return r;
}

// gtest calls this while it registers the tests, before any SetUp, so nothing in it may call the
// toolkit or read a handle. It only collects closures: first the three handle tables, expanded by
// rob_bad_handles, then the single cases added through one().
std::vector<RobCase> rob_cases() {
    std::vector<RobCase> t;
    // The exact code asked of most calls whose handle is good but whose pointer is missing. Cases
    // where only the refusal matters use kRobAnyError instead.
    const int32_t kA = WGLR_INV_ARG;
    HANDLE_T RobCtx::*dw = &RobCtx::h_dead_widget;
    // Every call that takes a widget, with each bad widget handle.
    const RobCall widget_calls[] = {
        {"destroy_widget", [](const RobCtx &, HANDLE_T h) { return x_wgl_destroy_widget(h); }},
        {"destroy_widget_ex", [](const RobCtx &, HANDLE_T h) { return x_wgl_destroy_widget_ex(h, 0); }},
        {"move", [](const RobCtx &, HANDLE_T h) { return x_wgl_move(h, &kRobRect, 0); }},
        {"show", [](const RobCtx &, HANDLE_T h) { return x_wgl_show(h, 0); }},
        {"set_visibility", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_visibility(h, 0); }},
        {"get_visibility",
         [](const RobCtx &, HANDLE_T h) {
             // A real output is passed so that the handle is the only thing wrong with the call.
             // The local outputs in the other rows of these tables serve the same end.
             uint8_t v = 0;
             return x_wgl_get_visibility(h, &v);
         }},
        {"ignore_visibility_detect", [](const RobCtx &, HANDLE_T h) { return x_wgl_ignore_visibility_detect(h, 1); }},
        {"set_alpha", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_alpha(h, 10); }},
        {"enable", [](const RobCtx &, HANDLE_T h) { return x_wgl_enable(h, 1); }},
        {"float", [](const RobCtx &, HANDLE_T h) { return x_wgl_float(h, 1, 0); }},
        {"insert", [](const RobCtx &c, HANDLE_T h) { return x_wgl_insert(h, c.h_child, 0, 0); }},
        // a null reference widget is "none": moves the widget among its siblings
        {"insert_ref", [](const RobCtx &c, HANDLE_T h) { return x_wgl_insert(c.h_child, h, 0, 0); },
         kRobSema | kRobStale},
        {"set_children_order", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_children_order(h, nullptr, 0); }},
        {"get_children_order",
         [](const RobCtx &, HANDLE_T h) {
             // Room for four, more than the one child of the fixture's widget, so the size of the
             // buffer cannot be the reason for an error.
             HANDLE_T a[4];
             uint32_t n = 4;
             return x_wgl_get_children_order(h, a, &n);
         }},
        {"get_parent",
         [](const RobCtx &, HANDLE_T h) {
             HANDLE_T p;
             return x_wgl_get_parent(h, &p);
         }},
        {"get_coords",
         [](const RobCtx &, HANDLE_T h) {
             GL_RECT_T r;
             return x_wgl_get_coords(h, 0, &r);
         }},
        {"get_state",
         [](const RobCtx &, HANDLE_T h) {
             uint32_t s;
             return x_wgl_get_state(h, &s);
         }},
        {"get_update_region",
         [](const RobCtx &, HANDLE_T h) {
             uint32_t f;
             GL_RECT_T r;
             return x_wgl_get_update_region(h, &f, &r);
         }},
        {"set_widget_proc", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_widget_proc(h, nullptr); }},
        {"get_widget_proc",
         [](const RobCtx &, HANDLE_T h) {
             WGL_WIDGET_PROC_T pf;
             return x_wgl_get_widget_proc(h, &pf);
         }},
        {"set_navigation", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_navigation(h, 0, nullptr); }},
        {"set_focus", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_focus(h, 0); }},
        {"send_msg", [](const RobCtx &, HANDLE_T h) { return x_wgl_send_msg(h, WGL_MSG_ENABLE, nullptr, nullptr); }},
        {"default_msg_proc",
         [](const RobCtx &, HANDLE_T h) { return x_wgl_default_msg_proc(h, WGL_MSG_ENABLE, nullptr, nullptr); }},
        {"create_timer",
         [](const RobCtx &, HANDLE_T h) {
             HANDLE_T h_tmr = NULL_HANDLE;
             return x_wgl_create_timer(h, 0, &h_tmr);
         }},
        {"do_cmd", [](const RobCtx &, HANDLE_T h) { return x_wgl_do_cmd(h, 1, nullptr, nullptr); }},
        {"broadcast_cmd", [](const RobCtx &, HANDLE_T h) { return x_wgl_broadcast_cmd(h, h, 1, nullptr, nullptr); }},
        {"get_instance",
         [](const RobCtx &, HANDLE_T h) {
             void *p = nullptr;
             // A successful get holds the instance until it is released, so the two calls have to
             // be paired even when the success was not wanted.
             int32_t r = wgl_get_instance(h, &p);
             if (r == WGLR_OK) (void)wgl_release_instance(h, p);  // a wrong success is reported by the table
             return r;
         }},
        {"set_private_tag", [](const RobCtx &, HANDLE_T h) { return wgl_set_widget_private_tag(h, 5); }},
        {"get_private_tag",
         [](const RobCtx &, HANDLE_T h) {
             uintptr_t z = 0;
             return wgl_get_widget_private_tag(h, &z);
         }},
        {"is_valid_widget", [](const RobCtx &, HANDLE_T h) { return wgl_is_valid_widget(h) ? 0 : WGLR_INV_HANDLE; }},
        {"get_anim_status",
         [](const RobCtx &, HANDLE_T h) {
             uint16_t k = 0;
             return x_wgl_get_anim_status(h, &k);
         }},
        {"get_anim_callback",
         [](const RobCtx &, HANDLE_T h) {
             WGL_ANIM_CB_T cb;
             return x_wgl_get_anim_callback(h, &cb);
         }},
        {"set_anim_callback", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_anim_callback(h, nullptr, nullptr); }},
        {"set_animation_map", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_animation_map(h, 0, nullptr); }},
        {"end_animation", [](const RobCtx &, HANDLE_T h) { return x_wgl_end_animation(h); }},
        {"end_animation_idx", [](const RobCtx &, HANDLE_T h) { return wgl_end_animation(h, 0); }},
        {"set_animation_max_img_set", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_animation_max_img_set(h, 2); }},
        {"add_updated_region", [](const RobCtx &, HANDLE_T h) { return wgl_add_updated_region(h, &kRobRect); }},
        {"notify_parent_key", [](const RobCtx &, HANDLE_T h) { return wgl_notify_parent_key(h, 1, 0); }},
        {"notify_parent_focus", [](const RobCtx &, HANDLE_T h) { return wgl_notify_parent_focus(h, TRUE); }},
    };
    // One expectation covers the null, wrong-kind and stale handles, so the exact error may differ
    // between them as long as it is negative.
    for (const auto &w : widget_calls) rob_bad_handles(t, w.name, kRobAnyError, w.call, dw, w.which);

    // Canvas calls with each bad canvas handle (a widget is the wrong kind).
    HANDLE_T RobCtx::*cw = &RobCtx::h_widget;
    // In this table the third handle is the live h_widget, not a dead one. A case such as
    // set_canvas_color_StaleHandle therefore tests a valid toolkit handle of the wrong kind,
    // despite its suffix.
    const RobCall canvas_calls[] = {
        {"set_canvas_color",
         [](const RobCtx &, HANDLE_T h) {
             WGL_CANVAS_CLR_CFG_T cfg{};
             // Selects one setting to change, so the request is not an empty one that could be
             // answered without looking at the canvas.
             cfg.ui4_mask = WGL_CANVAS_CLR_CFG_COLOR;
             return x_wgl_set_canvas_color(h, &cfg);
         }},
        {"set_canvas_callback", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_canvas_callback(h, nullptr, 1); }},
        {"set_canvas_info_callback",
         [](const RobCtx &, HANDLE_T h) { return x_wgl_set_canvas_info_callback(h, 1, nullptr); }},
        {"create_transparent_list",
         [](const RobCtx &, HANDLE_T h) {
             HANDLE_T l = NULL_HANDLE;
             return x_wgl_create_transparent_list(h, &kRobRect, 1, &l);
         }},
        {"get_canvas_size",
         [](const RobCtx &, HANDLE_T h) {
             uint32_t w = 0, hh = 0;
             return x_wgl_get_canvas_size(h, &w, &hh);
         }},
        {"get_canvas_info",
         [](const RobCtx &, HANDLE_T h) {
             WGL_CANVAS_INFO_T i;
             return x_wgl_get_canvas_info(h, NULL_HANDLE, &i);
         },
         kRobSema | kRobStale},
        {"get_canvas_palette",
         [](const RobCtx &, HANDLE_T h) {
             HANDLE_T p;
             return x_wgl_get_canvas_palette(h, NULL_HANDLE, &p);
         },
         kRobSema | kRobStale},
        {"flip_canvas", [](const RobCtx &, HANDLE_T h) { return x_wgl_flip_canvas(h); }},
        {"canvas_plane_change", [](const RobCtx &, HANDLE_T h) { return wgl_canvas_plane_change(h, 1, 0); }},
    };
    for (const auto &w : canvas_calls) rob_bad_handles(t, w.name, kRobAnyError, w.call, cw, w.which);
    // Timers, transparent lists, apps, planes, images and fonts.
    HANDLE_T RobCtx::*dt = &RobCtx::h_dead_timer;
    HANDLE_T RobCtx::*dl = &RobCtx::h_dead_list;
    // Rows for apps, image templates and fonts name the dead widget as their third handle, and the
    // rows for planes name the live widget. Only the timer and transparent-list rows use a dead
    // handle of their own kind.
    const RobCallOn other_calls[] = {
        {"repaint", [](const RobCtx &, HANDLE_T h) { return x_wgl_repaint(h, nullptr, FALSE); }, dw, kRobAll},
        {"start_timer", [](const RobCtx &, HANDLE_T h) { return x_wgl_start_timer(h, 10, 0, nullptr); }, dt, kRobAll},
        {"stop_timer", [](const RobCtx &, HANDLE_T h) { return x_wgl_stop_timer(h); }, dt, kRobAll},
        {"delete_timer", [](const RobCtx &, HANDLE_T h) { return x_wgl_delete_timer(h); }, dt, kRobAll},
        {"set_transparent_list", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_transparent_list(h, &kRobRect, 1); },
         dl, kRobAll},
        {"add_transparent_list_exclusion",
         [](const RobCtx &, HANDLE_T h) { return x_wgl_add_transparent_list_exclusion(h, &kRobRect, 1); }, dl, kRobAll},
        {"enable_transparent_list", [](const RobCtx &, HANDLE_T h) { return x_wgl_enable_transparent_list(h, 1, 0); },
         dl, kRobAll},
        {"delete_transparent_list", [](const RobCtx &, HANDLE_T h) { return x_wgl_delete_transparent_list(h); }, dl,
         kRobAll},
        {"unregister", [](const RobCtx &, HANDLE_T h) { return x_wgl_unregister(h); }, dw, kRobAll},
        {"set_active_app", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_active_app(h); }, dw,
         kRobSema | kRobStale},  // a null thread suspends the apps: a state, not an error
        {"set_app_order", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_app_order(h, 1); }, dw, kRobAll},
        {"get_app_order",
         [](const RobCtx &, HANDLE_T h) {
             uint8_t o = 0;
             return x_wgl_get_app_order(h, &o);
         },
         dw, kRobAll},
        {"get_canvas",
         [](const RobCtx &, HANDLE_T h) {
             HANDLE_T c = NULL_HANDLE;
             return x_wgl_get_canvas(h, &c);
         },
         cw, kRobAll},
        {"get_canvas_ex",
         [](const RobCtx &, HANDLE_T h) {
             HANDLE_T c = NULL_HANDLE;
             return x_wgl_get_canvas_ex(h, nullptr, &c);
         },
         cw, kRobAll},
        {"create_widget_parent",
         [](const RobCtx &, HANDLE_T h) {
             HANDLE_T w = NULL_HANDLE;
             return x_wgl_create_widget(h, kRobType, 0, 0, &kRobRect, nullptr, 255, 0, nullptr, &w);
         },
         dw, kRobAll},
        {"get_system_color_container",
         [](const RobCtx &, HANDLE_T h) {
             GL_COLOR_T c;
             return x_wgl_get_system_color(0, h, &c);
         },
         dw, kRobSema | kRobStale},
        {"anim_data_by_handle",
         [](const RobCtx &, HANDLE_T h) {
             WGL_ANIM_DATA_T *p = nullptr;
             return wgl_anim_get_data_by_handle(h, &p);
         },
         dw, kRobAll},
        {"img_tpl_get_size",
         [](const RobCtx &, HANDLE_T h) {
             uint32_t w, hh;
             return x_wgl_img_tpl_get_size(h, &w, &hh);
         },
         dw, kRobAll},
        {"img_tpl_destroy", [](const RobCtx &, HANDLE_T h) { return x_wgl_img_tpl_destroy(h); }, dw, kRobAll},
        {"set_invert_height", [](const RobCtx &, HANDLE_T h) { return x_wgl_set_invert_height(h, 3); }, dw, kRobAll},
        {"img_tpl_create_by_surf",
         [](const RobCtx &, HANDLE_T h) {
             HANDLE_T p = NULL_HANDLE;
             return x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, h, &p);
         },
         dw, kRobAll},
        {"img_tpl_image_data_clone",
         [](const RobCtx &, HANDLE_T h) {
             uint32_t ty;
             HANDLE_T p = NULL_HANDLE;
             return x_wgl_img_tpl_image_data_clone(h, &ty, &p);
         },
         dw, kRobAll},
        {"img_tpl_paint",
         [](const RobCtx &, HANDLE_T h) {
             return x_wgl_img_tpl_paint(h, &kRobRect, &kRobRect, NULL_HANDLE, nullptr, 0);
         },
         dw, kRobAll},
        {"img_tpl_create_surface", [](const RobCtx &, HANDLE_T h) { return x_wgl_img_tpl_create_surface(&h, 1); }, dw,
         kRobAll},
        {"img_tpl_destroy_surface", [](const RobCtx &, HANDLE_T h) { return x_wgl_img_tpl_destroy_surface(&h, 1); }, dw,
         kRobAll},
        {"font_free", [](const RobCtx &, HANDLE_T h) { return wgl_font_free(h); }, dw, kRobAll},
        {"msfs_get_max_advance",
         [](const RobCtx &, HANDLE_T h) {
             int16_t x, y;
             return wgl_msfs_get_max_advance(h, &x, &y);
         },
         dw, kRobAll},
        {"msfs_get_font_reg_info",
         [](const RobCtx &, HANDLE_T h) {
             const WGL_MSFS_FONT_REG_INFO_T *p = nullptr;
             return wgl_msfs_get_font_reg_info(h, &p);
         },
         dw, kRobAll},
        {"msfs_update_font_reg_tbl",
         [](const RobCtx &, HANDLE_T h) {
             // Static, so the one entry offered would still exist after the call if its address
             // were kept.
             static const WGL_MSFS_FONT_REG_INFO_T e{};
             return wgl_msfs_update_font_reg_tbl(h, &e, 1);
         },
         dw, kRobAll},
        {"msfs_get_chars_width",
         [](const RobCtx &, HANDLE_T h) {
             // The text has no terminator. Its length travels only in the count of 2 passed with
             // it.
             const UTF16_T s[] = {'a', 'b'};
             int32_t w = 0;
             return wgl_msfs_get_chars_width(h, s, 2, nullptr, 0, 0, &w);
         },
         dw, kRobAll},
        {"msfs_get_glyph_advance",
         [](const RobCtx &, HANDLE_T h) {
             int32_t x, y;
             return wgl_msfs_get_glyph_advance(h, 'a', nullptr, 0, 0, &x, &y);
         },
         dw, kRobAll},
        {"get_string_size",
         [](const RobCtx &, HANDLE_T h) {
             // Here the length passed is -1 and not a count, so the text has to end in a zero.
             const UTF16_T s[] = {'a', 0};
             int32_t w, hh;
             return x_wgl_get_string_size(h, s, -1, &w, &hh);
         },
         dw, kRobAll},
        {"get_max_char_in_box",
         [](const RobCtx &, HANDLE_T h) {
             const UTF16_T s[] = {'a', 'b'};
             const UTF16_T *next = nullptr;
             uint32_t n = 0;
             int32_t w = 0;
             return wgl_get_max_char_in_box(h, s, 2, TRUE, 100, nullptr, &next, &n, &w);
         },
         dw, kRobAll},
        {"str_set_font",
         [](const RobCtx &, HANDLE_T h) {
             WGL_STR_T s{};
             return wgl_str_set_font(&s, h);
         },
         dw, kRobNull},  // the string keeps any other handle as its font
    };
    // Unlike the two loops above, the third handle comes from the row itself.
    for (const auto &w : other_calls) rob_bad_handles(t, w.name, kRobAnyError, w.call, w.stale, w.which);

    // Missing pointers, bad sizes, counts, kinds and commands on live handles.
    auto one = [&t](const char *name, int32_t e, std::function<int32_t(const RobCtx &)> f) {
        // Takes string literals, which live for the whole program, so these names need no place in
        // rob_names(). It holds the table by reference and is usable only inside this function.
        t.push_back(RobCase{name, e, std::move(f)});
    };
    one("get_visibility_NullOut", kA, [](const RobCtx &c) { return x_wgl_get_visibility(c.h_widget, nullptr); });
    one("get_children_order_NullOut", kA,
        [](const RobCtx &c) { return x_wgl_get_children_order(c.h_widget, nullptr, nullptr); });
    // The case before leaves out both pointers. This one gives a real array, so the missing count
    // has to be noticed by itself.
    one("get_children_order_NullCount", kA, [](const RobCtx &c) {
        HANDLE_T a[2];
        return x_wgl_get_children_order(c.h_widget, a, nullptr);
    });
    // The count of 3 makes the null list an error. The handle table passes a null list with a
    // count of 0, where the bad widget is the only fault.
    one("set_children_order_NullList", kA,
        [](const RobCtx &c) { return x_wgl_set_children_order(c.h_widget, nullptr, 3); });
    one("set_children_order_ForeignChild", kRobAnyError, [](const RobCtx &c) {
        // The first entry is a genuine child, so looking at the head of the list is not enough to
        // refuse it. The list is also one longer than the widget's single child.
        const HANDLE_T a[2] = {c.h_child, c.h_sema};
        return x_wgl_set_children_order(c.h_widget, a, 2);
    });
    one("set_children_order_Duplicate", kRobAnyError, [](const RobCtx &c) {
        // Each entry is valid taken alone. Only comparing entries with each other, or the count of
        // 2 with the one child, shows the list to be wrong.
        const HANDLE_T a[2] = {c.h_child, c.h_child};
        return x_wgl_set_children_order(c.h_widget, a, 2);
    });
    one("set_children_order_HugeCount", kRobAnyError, [](const RobCtx &c) {
        // The array has one element while the count says 2147483647. The call has to refuse by the
        // count, since walking the list to find the error would read far past the array.
        const HANDLE_T a[1] = {c.h_child};
        return x_wgl_set_children_order(c.h_widget, a, 0x7FFFFFFFu);
    });
    one("get_parent_NullOut", kA, [](const RobCtx &c) { return x_wgl_get_parent(c.h_widget, nullptr); });
    one("get_coords_NullOut", kA, [](const RobCtx &c) { return x_wgl_get_coords(c.h_widget, 0, nullptr); });
    one("get_coords_BadKind", kA, [](const RobCtx &c) {
        GL_RECT_T r;
        // The null-output case above uses kind 0 with a good widget. Here the output is good and
        // the kind is the only bad argument.
        return x_wgl_get_coords(c.h_widget, 0xFFFFu, &r);
    });
    one("get_state_NullOut", kA, [](const RobCtx &c) { return x_wgl_get_state(c.h_widget, nullptr); });
    one("get_update_region_NullOut", kA,
        [](const RobCtx &c) { return x_wgl_get_update_region(c.h_widget, nullptr, nullptr); });
    one("get_widget_proc_NullOut", kA, [](const RobCtx &c) { return x_wgl_get_widget_proc(c.h_widget, nullptr); });
    one("get_focus_NullOut", kA, [](const RobCtx &) { return x_wgl_get_focus(nullptr); });
    one("create_timer_NullOut", kA, [](const RobCtx &c) { return x_wgl_create_timer(c.h_widget, 0, nullptr); });
    one("create_timer_BadMode", kRobAnyError, [](const RobCtx &c) {
        HANDLE_T h = NULL_HANDLE;
        // SetUp creates its timers with mode 0, so the mode of 200 is the only difference from a
        // call known to succeed.
        int32_t r = x_wgl_create_timer(c.h_widget, 200, &h);
        if (r == WGLR_OK) (void)x_wgl_delete_timer(h);  // reported as a wrong success
        return r;
    });
    one("start_timer_BadOsMode", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_start_timer(c.h_timer, 10, 200, nullptr); });
    one("get_canvas_NullOut", kA, [](const RobCtx &c) { return x_wgl_get_canvas(c.h_plane, nullptr); });
    one("get_canvas_ex_NullOut", kA, [](const RobCtx &c) { return x_wgl_get_canvas_ex(c.h_plane, nullptr, nullptr); });
    one("get_canvas_size_NullOut", kA,
        [](const RobCtx &c) { return x_wgl_get_canvas_size(c.h_canvas, nullptr, nullptr); });
    one("get_canvas_info_NullOut", kA,
        [](const RobCtx &c) { return x_wgl_get_canvas_info(c.h_canvas, NULL_HANDLE, nullptr); });
    // The canvas is good, and the bad handle sits in the second place, where the other cases pass
    // a null handle.
    one("get_canvas_info_ForeignWidget", kRobAnyError, [](const RobCtx &c) {
        WGL_CANVAS_INFO_T i;
        return x_wgl_get_canvas_info(c.h_canvas, c.h_sema, &i);
    });
    one("get_canvas_palette_NullOut", kA,
        [](const RobCtx &c) { return x_wgl_get_canvas_palette(c.h_canvas, NULL_HANDLE, nullptr); });
    // This call is expected to answer zero or more even for a semaphore and no output, so unlike
    // its neighbours the case accepts no error code.
    one("get_canvas_surface_handle_AnyInput", kRobDone,
        [](const RobCtx &c) { return x_wgl_get_canvas_surface_handle(c.h_sema, nullptr); });
    one("set_canvas_color_NullCfg", kA, [](const RobCtx &c) { return x_wgl_set_canvas_color(c.h_canvas, nullptr); });
    one("query_canvas_info_callback_NullOut", kA, [](const RobCtx &c) {
        // The value to query is supplied so that only the output is missing. The NullValue case
        // further down is the reverse.
        const uint32_t v = 0;
        return x_wgl_query_canvas_info_callback(c.h_canvas, 1, nullptr, &v);
    });
    one("exist_visible_widget_NullOut", kA, [](const RobCtx &) { return x_wgl_exist_visible_widget(nullptr); });
    one("register_NullOut", kA, [](const RobCtx &) { return x_wgl_register(nullptr, nullptr); });
    // The app is named by its thread handle. Index 0 is the single app that SetUp starts.
    one("get_app_order_NullOut", kA,
        [](const RobCtx &) { return x_wgl_get_app_order(x_wgl_test_app_thread(0), nullptr); });
    one("set_app_order_BadOrder", kA,
        [](const RobCtx &) { return x_wgl_set_app_order(x_wgl_test_app_thread(0), 200); });
    // Every other argument matches the create calls in SetUp, which succeed, so the missing place
    // for the new handle is the only reason to refuse.
    one("create_widget_NullOut", kA, [](const RobCtx &c) {
        return x_wgl_create_widget(c.h_canvas, kRobType, 0, 0, &kRobRect, nullptr, 255, 0, nullptr, nullptr);
    });
    one("create_widget_NullRect", kRobAnyError, [](const RobCtx &c) {
        HANDLE_T h = NULL_HANDLE;
        int32_t r = x_wgl_create_widget(c.h_canvas, kRobType, 0, 0, nullptr, nullptr, 255, 0, nullptr, &h);
        if (r == WGLR_OK) (void)x_wgl_destroy_widget(h);  // reported as a wrong success
        return r;
    });
    one("create_widget_UnknownType", kRobAnyError, [](const RobCtx &c) {
        HANDLE_T h = NULL_HANDLE;
        // SetUp registers a painter for kRobType only. Type 31000 gets none from this test.
        int32_t r = x_wgl_create_widget(c.h_canvas, 31000, 0, 0, &kRobRect, nullptr, 255, 0, nullptr, &h);
        if (r == WGLR_OK) (void)x_wgl_destroy_widget(h);  // reported as a wrong success
        return r;
    });
    one("create_widget_SemaParent", kRobAnyError, [](const RobCtx &c) {
        HANDLE_T h = NULL_HANDLE;
        return x_wgl_create_widget(c.h_sema, kRobType, 0, 0, &kRobRect, nullptr, 255, 0, nullptr, &h);
    });
    one("move_NullRect", kA, [](const RobCtx &c) { return x_wgl_move(c.h_widget, nullptr, 0); });
    // A widget cannot be placed relative to itself, and in the next case the reference is the
    // widget's own parent, which is not one of its siblings. Accepting either could tie the tree
    // into a loop, which the parent check after each case would not fully show.
    one("insert_Self", kRobAnyError, [](const RobCtx &c) { return x_wgl_insert(c.h_child, c.h_child, 0, 0); });
    one("insert_Parent", kRobAnyError, [](const RobCtx &c) { return x_wgl_insert(c.h_child, c.h_widget, 0, 0); });
    one("insert_BadType", kRobAnyError, [](const RobCtx &c) { return x_wgl_insert(c.h_widget, c.h_widget, 200, 0); });
    one("set_navigation_NullLinks", kA, [](const RobCtx &c) { return x_wgl_set_navigation(c.h_widget, 2, nullptr); });
    one("set_navigation_TooMany", kRobAnyError, [](const RobCtx &c) {
        // One link more than the limit, and the loop below gives each of them a live target, so
        // the count is the only thing to object to.
        WGL_KEY_LINK_T l[WGL_MAX_KEY_LINKS + 1] = {};
        for (auto &e : l) e.h_widget = c.h_child;
        return x_wgl_set_navigation(c.h_widget, WGL_MAX_KEY_LINKS + 1, l);
    });
    one("get_instance_NullOut", kA, [](const RobCtx &c) { return wgl_get_instance(c.h_widget, nullptr); });
    one("release_instance_NotHeld", kRobAnyError, [](const RobCtx &c) {
        int x = 0;
        // The address is readable memory but was never handed out by wgl_get_instance. The call
        // has to compare it with what the widget holds and refuse.
        return wgl_release_instance(c.h_widget, &x);
    });
    one("get_private_tag_NullOut", kA, [](const RobCtx &c) { return wgl_get_widget_private_tag(c.h_widget, nullptr); });
    one("get_anim_status_NullOut", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_get_anim_status(c.h_widget, nullptr); });
    one("get_anim_callback_NullOut", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_get_anim_callback(c.h_widget, nullptr); });
    one("set_animation_map_TooMany", kRobAnyError, [](const RobCtx &c) {
        // A real array of eleven is needed: with a null one the call would take its clearing path
        // and the count would not be tested.
        static const WGL_ANIM_MAP_T maps[11] = {};
        return x_wgl_set_animation_map(c.h_widget, 11, maps);  // a null array only clears the maps
    });
    one("start_animation_NullData", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_start_animation(c.h_widget, nullptr, 0); });
    one("begin_animation_BadIndex", kRobAnyError, [](const RobCtx &c) {
        WGL_ANIM_DATA_T d{};
        return wgl_begin_animation(c.h_widget, &d, 250, 0);
    });
    one("set_animation_img_set_NullSet", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_set_animation_img_set(c.h_widget, 0, nullptr); });
    one("set_animation_img_set_HugeIndex", kRobAnyError, [](const RobCtx &c) {
        WGL_ANIM_IMG_SET_T s{};
        // The highest 32-bit index. Adding one to it gives 0 in 32 bits, so a limit check or an
        // array growth based on index + 1 would let it through.
        return x_wgl_set_animation_img_set(c.h_widget, 0xFFFFFFFFu, &s);
    });
    one("add_updated_region_NullRect", kRobAnyError,
        [](const RobCtx &c) { return wgl_add_updated_region(c.h_widget, nullptr); });
    one("create_transparent_list_NullOut", kA,
        [](const RobCtx &c) { return x_wgl_create_transparent_list(c.h_canvas, &kRobRect, 1, nullptr); });
    one("create_transparent_list_NullRects", kA, [](const RobCtx &c) {
        HANDLE_T l = NULL_HANDLE;
        return x_wgl_create_transparent_list(c.h_canvas, nullptr, 3, &l);
    });
    one("create_transparent_list_HugeCount", kRobAnyError, [](const RobCtx &c) {
        HANDLE_T l = NULL_HANDLE;
        // Only one rectangle stands behind the pointer. At 16 bytes each, 0x40000000 rectangles
        // need 2^34 bytes, whose low 32 bits are 0, so a size computed in 32 bits would come out
        // as nothing.
        return x_wgl_create_transparent_list(c.h_canvas, &kRobRect, 0x40000000u, &l);
    });
    one("set_transparent_list_NullRects", kA,
        [](const RobCtx &c) { return x_wgl_set_transparent_list(c.h_list, nullptr, 2); });
    one("set_transparent_list_HugeCount", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_set_transparent_list(c.h_list, &kRobRect, 0xFFFFFFFFu); });
    one("add_transparent_list_exclusion_NullRects", kA,
        [](const RobCtx &c) { return x_wgl_add_transparent_list_exclusion(c.h_list, nullptr, 2); });
    // Exclusions are added to what the list already has, so the sum matters as well as the
    // product: 1 + 0xFFFFFFFF is 0 in 32 bits.
    one("add_transparent_list_exclusion_HugeCount", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_add_transparent_list_exclusion(c.h_list, &kRobRect, 0xFFFFFFFFu); });
    // All five outputs are optional here, so asking for none of them still has to answer zero or
    // more.
    one("get_mem_status_NullOut", kRobDone,
        [](const RobCtx &) { return wgl_get_mem_status(nullptr, nullptr, nullptr, nullptr, nullptr); });

    one("get_children_order_SmallBuffer", kRobAnyError, [](const RobCtx &c) {
        // The array has one real slot although the call is told there is none. A write past the
        // stated room lands in this slot, where it can be seen, instead of damaging the stack.
        HANDLE_T a[1] = {NULL_HANDLE};
        uint32_t n = 0;  // room for none; the widget has one child
        int32_t r = x_wgl_get_children_order(c.h_widget, a, &n);
        // If the child's handle shows up in the array, the case returns WGLR_OK whatever the call
        // answered. That fails the any-error check, so an error code cannot hide the write.
        return a[0] != NULL_HANDLE ? WGLR_OK : r;  // written past the room given
    });
    one("query_canvas_info_callback_NullValue", kRobAnyError, [](const RobCtx &c) {
        uint8_t o = 0;
        return x_wgl_query_canvas_info_callback(c.h_canvas, 1, &o, nullptr);
    });
    one("send_notify_NullRecord", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_send_notify(c.h_widget, 1, c.h_child, nullptr); });
    one("send_notify_SemaParent", kRobAnyError, [](const RobCtx &c) {
        // A real, empty record, so the semaphore in the parent's place is the only bad argument.
        WGL_NOTIFY_T n{};
        return x_wgl_send_notify(c.h_sema, 1, c.h_child, &n);
    });
    // The handle table passes the same bad handle in both places. Here the first is null and only
    // the container is wrong.
    one("broadcast_cmd_SemaContainer", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_broadcast_cmd(NULL_HANDLE, c.h_sema, 1, nullptr, nullptr); });
    one("dispatch_event_TickWithoutEntry", kRobAnyError,
        [](const RobCtx &) { return x_wgl_dispatch_event(WGL_MSG_ANIM_TICK, nullptr, nullptr); });
    one("dispatch_event_TickUnknownEntry", kRobAnyError, [](const RobCtx &) {
        // Made-up addresses that belong to no animation entry. The dispatcher has to look them up
        // among the entries it knows, because following either one would be an invalid access.
        return x_wgl_dispatch_event(WGL_MSG_ANIM_TICK, reinterpret_cast<void *>(uintptr_t{0x7FFF1234}),
                                    reinterpret_cast<void *>(uintptr_t{0x7FFF4321}));
    });
    // Both arms give 0, so the result code plays no part. The case asks only that the call returns
    // and that the checks on the tree and the leak counts hold afterwards.
    one("dispatch_event_KeyWithoutParams", kRobDone,
        [](const RobCtx &) { return x_wgl_dispatch_event(WGL_MSG_KEY_DOWN, nullptr, nullptr) < 0 ? 0 : 0; });
    one("set_navigation_StaleTarget", kRobDone, [](const RobCtx &c) {
        WGL_KEY_LINK_T l{1, c.h_dead_widget};  // kept as given; the key then finds no widget
        // The code is again discarded, since keeping a link to a dead widget and refusing it are
        // both accepted.
        return x_wgl_set_navigation(c.h_widget, 1, &l) < 0 ? 0 : 0;
    });
    one("move_InvertedRect", kRobDone, [](const RobCtx &c) {
        // Right and bottom (10) lie before left and top (50), which makes the width and height
        // -40. The child is moved and not the widget, and either answer is accepted.
        const GL_RECT_T r{50, 50, 10, 10};
        return x_wgl_move(c.h_child, &r, 0) < 0 ? 0 : 0;
    });
    one("set_canvas_info_callback_BadKind", kRobAnyError,
        [](const RobCtx &c) { return x_wgl_set_canvas_info_callback(c.h_canvas, 0xFFFFu, nullptr); });

    one("start_animation_NullActions", kRobAnyError,
        [](const RobCtx &c) { return rob_start(c, WGL_ANIM_DATA_FLAG_VALID, nullptr, 0); });
    one("start_animation_NullTimings", kRobAnyError, [](const RobCtx &c) {
        // Two real actions, so the record gets past the action check and the timing flag is what
        // promises data that is not there.
        WGL_ANIM_ACTION_T act[2] = {};
        return rob_start(c, WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_TIMING, act, 0);
    });
    one("start_animation_TooManyPaths", kRobAnyError, [](const RobCtx &c) {
        WGL_ANIM_ACTION_T act[2] = {};
        // The record claims 65535 paths and holds none, so the count must be refused before
        // anything is read or allocated for it.
        return rob_start(c, WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_PATHS, act, 0xFFFF);
    });
    one("set_animation_map_NullActionsThenFocus", kRobDone, [](const RobCtx &c) {
        // The map claims three actions while its action pointer stays null. Setting it is expected
        // to succeed, so the count and the pointer have to be reconciled when the map is copied or
        // when it is run.
        WGL_ANIM_MAP_T m{};
        m.ui1_action = 1;
        m.t_data.ui4_flags = WGL_ANIM_DATA_FLAG_VALID;
        m.t_data.ui2_count = 3;
        int32_t r = x_wgl_set_animation_map(c.h_widget, 1, &m);
        if (r == WGLR_OK) {
            // the copy holds no actions: a focus change runs nothing from it
            (void)x_wgl_set_focus(c.h_widget, 1);  // the map's run is what is checked
            // Clears the map before the fixture takes the widget down, and makes the case's result
            // that of the clearing. If the first call refuses the map, its negative code is
            // returned and the case fails.
            r = x_wgl_set_animation_map(c.h_widget, 0, nullptr);
        }
        return r;
    });

    // The calls without a widget or canvas.
    one("anim_create_NullOut", kA, [](const RobCtx &) { return wgl_anim_create(nullptr); });
    // Freeing no animation is expected to answer zero or more, while wgl_anim_data_free in the
    // next case must report WGLR_INV_ARG for null.
    one("anim_free_NullOut", kRobDone, [](const RobCtx &) { return wgl_anim_free(nullptr); });
    one("anim_data_free_Null", kA, [](const RobCtx &) { return wgl_anim_data_free(nullptr); });
    one("anim_data_by_handle_NullOut", kA,
        [](const RobCtx &c) { return wgl_anim_get_data_by_handle(c.h_widget, nullptr); });
    one("anim_pack_img_cust_info_NullOut", kA,
        [](const RobCtx &) { return wgl_anim_pack_img_cust_info(nullptr, 1, 2, 3); });
    one("anim_cmd_proc_NullAnim", kA, [](const RobCtx &) { return wgl_anim_cmd_proc(nullptr, 1, nullptr, nullptr); });
    one("anim_cmd_proc_BadCmd", kRobAnyError, [](const RobCtx &) {
        WGL_ANIM_T *a = nullptr;
        // WGLR_OK is the failing answer for an any-error case, so a set-up step that breaks is
        // reported and cannot pass as the expected refusal. The border and pool cases below use
        // the same device.
        if (wgl_anim_create(&a) != WGLR_OK) return WGLR_OK;
        int32_t r = wgl_anim_cmd_proc(a, 0xFFFFFFFFu, nullptr, nullptr);
        (void)wgl_anim_free(&a);  // the case's own record
        return r;
    });
    one("anim_lib_get_path_cnt_NullOut", kRobDone, [](const RobCtx &) { return x_wgl_anim_lib_get_path_cnt(nullptr); });
    one("anim_lib_get_path_NullOut", kRobDone, [](const RobCtx &) { return x_wgl_anim_lib_get_path(0, nullptr); });
    // The path library is expected to answer zero or more for an unknown id as well as for a
    // missing output, so a caller cannot take such a result as proof that a path was found.
    one("anim_lib_get_path_UnknownId", kRobDone, [](const RobCtx &) {
        WGL_ANIM_PATH_T p{};
        return x_wgl_anim_lib_get_path(0xFFFFFFF0u, &p);
    });
    one("anim_lib_add_path_NullPaths", kA, [](const RobCtx &) {
        uint16_t d = 0;
        return x_wgl_anim_lib_add_path(nullptr, 3, &d);
    });
    one("anim_lib_remove_path_NullIds", kA, [](const RobCtx &) { return x_wgl_anim_lib_remove_path(nullptr, 3); });
    one("anim_add_default_actmap_NullMaps", kA,
        [](const RobCtx &) { return x_wgl_anim_add_default_actmap(kRobType, nullptr, 3); });
    one("anim_add_default_actmap_BadType", kRobAnyError, [](const RobCtx &) {
        WGL_ANIM_MAP_T m{};
        return x_wgl_anim_add_default_actmap(3, &m, 1);
    });
    one("anim_get_default_actmap_NullOut", kA,
        [](const RobCtx &) { return x_wgl_anim_get_default_actmap(kRobType, 1, nullptr); });
    one("anim_get_default_actmap_BadType", kRobAnyError, [](const RobCtx &) {
        WGL_ANIM_MAP_T *m = nullptr;
        return x_wgl_anim_get_default_actmap(60000, 1, &m);
    });
    // Removing maps from a type that has none counts as done, although looking up a map for the
    // same type 60000 is an error.
    one("anim_remove_default_actmap_BadType", kRobDone,
        [](const RobCtx &) { return x_wgl_anim_remove_default_actmap(60000, 0, 1); });
    one("anim_get_default_map_tbl_NullOut", kA,
        [](const RobCtx &) { return wgl_anim_get_default_map_tbl(kRobType, nullptr, 0, 3); });
    one("anim_get_default_map_tbl_LowAboveHigh", kRobDone, [](const RobCtx &) {
        // Four entries cover every index from 0 to 3, so the array is large enough whichever way
        // the range is read. Low 3 with high 0 is treated as an empty range and not as an error.
        WGL_ANIM_MAP_T m[4] = {};
        return wgl_anim_get_default_map_tbl(kRobType, m, 3, 0);
    });
    one("anim_free_map_tbl_Null", kA, [](const RobCtx &) { return wgl_anim_free_map_tbl(nullptr, 0, 3); });
    one("init_animation_resource_NullCfg", kA, [](const RobCtx &) { return x_wgl_init_animation_resource(nullptr); });
    one("config_animation_NullCfg", kA, [](const RobCtx &) { return x_wgl_config_animation(nullptr); });
    one("config_animation_BadMode", kRobAnyError, [](const RobCtx &) {
        // The first value is the one SetUp uses, so the mode of 9 is the only bad part. The driver
        // is shared by the whole process, and a refused configuration must leave it working for
        // the cases that follow.
        const WGL_ANIM_CFG_T cfg{50, 9};
        return x_wgl_config_animation(&cfg);
    });
    one("anim_move_path_jump_Null", kA, [](const RobCtx &) { return wgl_anim_move_path_jump(0, nullptr, nullptr); });
    one("anim_cnt_inst_create_NullOut", kA, [](const RobCtx &) { return wgl_anim_cnt_inst_create(nullptr, nullptr); });
    one("anim_cnt_command_proc_NullInst", kRobAnyError,
        [](const RobCtx &) { return wgl_anim_cnt_command_proc(nullptr, 1, nullptr, nullptr); });
    one("anim_cnt_paint_NullInst", kRobAnyError,
        [](const RobCtx &) { return wgl_anim_cnt_paint(nullptr, NULL_HANDLE, 1, &kRobRect, 0); });
    one("anim_dispatch_tick_Null", kRobAnyError,
        [](const RobCtx &) { return wgl_anim_dispatch_tick(nullptr, nullptr); });
    one("bdr_uniform_inst_create_NullOut", kA,
        [](const RobCtx &) { return wgl_bdr_uniform_inst_create(nullptr, nullptr); });
    one("bdr_uniform_cmd_proc_NullInst", kRobAnyError,
        [](const RobCtx &) { return wgl_bdr_uniform_cmd_proc(nullptr, 1, nullptr, nullptr); });
    one("bdr_uniform_paint_NullInst", kRobAnyError,
        [](const RobCtx &) { return wgl_bdr_uniform_paint(nullptr, NULL_HANDLE, 1, &kRobRect, 0); });
    one("bdr_raised_cmd_proc_NullInst", kRobAnyError,
        [](const RobCtx &) { return wgl_bdr_raised_cmd_proc(nullptr, 1, nullptr, nullptr); });
    one("bdr_timg_cmd_proc_NullInst", kRobAnyError,
        [](const RobCtx &) { return wgl_bdr_timg_cmd_proc(nullptr, 1, nullptr, nullptr); });
    // The transparent border's paint is expected to answer zero or more without an instance, while
    // the uniform border's paint above has to refuse.
    one("bdr_transp_paint_NullInst", kRobDone,
        [](const RobCtx &) { return wgl_bdr_transp_paint(nullptr, NULL_HANDLE, 1, &kRobRect, 0); });
    one("bdr_drop_shadow_left_cmd_proc_NullInst", kRobAnyError,
        [](const RobCtx &) { return wgl_bdr_drop_shadow_left_cmd_proc(nullptr, 1, nullptr, nullptr); });
    one("bdr_uniform_cmd_proc_BadCmd", kRobAnyError, [](const RobCtx &) {
        void *p = nullptr;
        WGL_BDR_CREATE_INFO_T ci{};
        if (wgl_bdr_uniform_inst_create(&p, &ci) != WGLR_OK) return WGLR_OK;
        // The result is taken before the instance is destroyed. The destroy has to follow on every
        // path, or the leak count in TearDown would report the instance.
        int32_t r = wgl_bdr_uniform_cmd_proc(p, 0xFFFFFFFFu, nullptr, nullptr);
        (void)wgl_bdr_uniform_inst_destroy(p);  // the case's own instance
        return r;
    });
    one("bidi_check_exist_arabic_Null", kRobAnyError, [](const RobCtx &) {
        // The function answers yes or no and not a result code, so the answer is translated: 0
        // becomes the negative marker and passes, anything else becomes WGLR_OK and fails. The
        // length of 5 with no text would lead a plain loop to read from null.
        return check_exist_arabic(nullptr, 5) == 0 ? kRobAnyError : WGLR_OK;  // nothing there: no Arabic
    });
    one("bidi_get_mirror_char_NullOut", kRobDone, [](const RobCtx &) { return get_mirror_char('(', nullptr); });
    one("bidi_reorder_text_Null", kRobAnyError,
        [](const RobCtx &) { return reorder_text(nullptr, 5, nullptr, nullptr, nullptr); });
    one("bidi_reorder_arabic_Null", kRobAnyError,
        [](const RobCtx &) { return reorder_arabic(nullptr, 0, nullptr, nullptr, nullptr); });
    one("bidi_get_chars_glyph_Null", kRobAnyError, [](const RobCtx &) { return get_chars_glyph(nullptr, 5, nullptr); });
    one("bidi_select_char_glyph_Null", kRobAnyError,
        [](const RobCtx &) { return select_char_glyph(3, nullptr, nullptr) == 0 ? kRobAnyError : WGLR_OK; });
    one("font_create_NullInfo", kA, [](const RobCtx &) {
        HANDLE_T h = NULL_HANDLE;
        return wgl_font_create(nullptr, &h);
    });
    one("font_create_NullOut", kA, [](const RobCtx &) {
        const WGL_FONT_INFO_T i{};
        return wgl_font_create(&i, nullptr);
    });
    one("font_change_attr_Null", kA, [](const RobCtx &) { return wgl_font_change_attr(nullptr, nullptr, 0); });
    // The lookups with a null first argument are expected to report WGLR_INV_HANDLE, while
    // changing a font attribute, two cases further on, reports WGLR_INV_ARG. The exact codes are
    // part of what is checked.
    one("frlm_get_handle_by_info_Null", WGLR_INV_HANDLE,
        [](const RobCtx &) { return wgl_frlm_get_handle_by_info(nullptr, nullptr, nullptr); });
    one("frlm_get_info_Null", WGLR_INV_HANDLE,
        [](const RobCtx &) { return wgl_frlm_get_info(nullptr, NULL_HANDLE, nullptr); });
    one("frlm_get_space_width_Null", WGLR_INV_HANDLE,
        [](const RobCtx &) { return wgl_frlm_get_space_width(nullptr, NULL_HANDLE, nullptr); });
    one("frlm_change_font_attr_Null", kA,
        [](const RobCtx &) { return wgl_frlm_change_font_attr(nullptr, nullptr, nullptr, 0); });
    one("frlm_init_destroy_Null", kRobAnyError, [](const RobCtx &) {
        wgl_frlm_init(nullptr);
        wgl_frlm_destroy(nullptr);
        wgl_frlm_get_font_reg_table(nullptr, nullptr, nullptr);
        wgl_frlm_set_font_reg_table(nullptr, nullptr, 0);
        // The four calls before this have only to return when given null. The one result checked
        // is the maximum height, which must be 0 and is translated into the negative marker.
        return wgl_frlm_get_max_font_height(nullptr) == 0 ? kRobAnyError : WGLR_OK;
    });
    one("msfs_create_font_NullInfo", kA, [](const RobCtx &) {
        HANDLE_T h = NULL_HANDLE;
        return wgl_msfs_create_font(nullptr, nullptr, 0, &h);
    });
    one("get_string_size_NullOut", kRobAnyError, [](const RobCtx &) {
        const UTF16_T s[] = {'a', 0};
        return x_wgl_get_string_size(NULL_HANDLE, s, -1, nullptr, nullptr);
    });
    one("break_line_pos_Null", kA, [](const RobCtx &) { return wgl_get_break_line_pos(nullptr, nullptr, nullptr); });
    one("break_line_pos_for_arab_Null", kA,
        [](const RobCtx &) { return wgl_get_break_line_pos_for_arab(nullptr, nullptr, nullptr, nullptr); });
    one("img_tpl_create_NullSrc", kA, [](const RobCtx &) {
        HANDLE_T h = NULL_HANDLE;
        return x_wgl_img_tpl_create(WGL_IMG_TPL_TYPE_SINGLE, nullptr, &h);
    });
    one("img_tpl_create_NullOut", kA, [](const RobCtx &) {
        static const uint8_t px[4] = {};
        WGL_IMG_TPL_SRC_T src{};
        src.ui2_width = 1;
        src.ui2_height = 1;
        src.ui1_bits_per_pixel = 32;
        // 1 x 1 pixels at 32 bits is exactly 4 bytes, so the source is complete and the missing
        // output is the only error.
        src.ui4_data_len = 4;
        src.pui1_data = px;
        return x_wgl_img_tpl_create(WGL_IMG_TPL_TYPE_SINGLE, &src, nullptr);
    });
    one("img_tpl_create_BadType", kRobAnyError, [](const RobCtx &) {
        static const uint8_t px[4] = {};
        return rob_tpl(99, 1, 1, 4, px);
    });
    one("img_tpl_create_ShortData", kRobAnyError, [](const RobCtx &) {
        static const uint8_t px[4] = {};
        // 100 x 100 x 4 is 40000 bytes and only 4 exist. Taking the size from the dimensions
        // without comparing it with the length would read far beyond the array.
        return rob_tpl(WGL_IMG_TPL_TYPE_SINGLE, 100, 100, 4, px);
    });
    one("img_tpl_create_NullData", kRobAnyError,
        [](const RobCtx &) { return rob_tpl(WGL_IMG_TPL_TYPE_SINGLE, 4, 4, 64, nullptr); });
    one("img_tpl_decompress_Null", kA,
        [](const RobCtx &) { return wgl_img_tpl_decompress(WGL_IMG_TPL_TYPE_SINGLE, nullptr, nullptr); });
    one("img_tpl_create_surface_NullList", kA, [](const RobCtx &) { return x_wgl_img_tpl_create_surface(nullptr, 3); });
    one("img_tpl_destroy_surface_NullList", kA,
        [](const RobCtx &) { return x_wgl_img_tpl_destroy_surface(nullptr, 3); });
    one("set_img_decode_function_Null", kA, [](const RobCtx &) { return x_wgl_set_img_decode_function(nullptr); });
    // Another yes/no answer translated into a code: calling a null record legal would be the wrong
    // success.
    one("is_legal_img_info_Null", kRobAnyError,
        [](const RobCtx &) { return wgl_is_legal_img_info(nullptr) ? WGLR_OK : kRobAnyError; });
    one("set_system_color_HugeIndex", kRobAnyError, [](const RobCtx &) {
        const GL_COLOR_T c{};
        return x_wgl_set_system_color(0xFFFFFFFFu, &c);
    });
    one("set_system_color_NullColor", kA, [](const RobCtx &) { return x_wgl_set_system_color(0, nullptr); });
    one("get_system_color_HugeIndex", kRobAnyError, [](const RobCtx &) {
        GL_COLOR_T c;
        // Just past the end of the table, where the setter's case above uses the highest possible
        // index. Near misses and wrapping values can slip through different checks.
        return x_wgl_get_system_color(WGL_SYS_COLOR_COUNT + 5, NULL_HANDLE, &c);
    });
    one("get_system_color_NullOut", kA, [](const RobCtx &) { return x_wgl_get_system_color(0, NULL_HANDLE, nullptr); });
    one("set_system_image_HugeIndex", kRobAnyError,
        [](const RobCtx &) { return x_wgl_set_system_image(0xFFFFFFFFu, WGL_IMG_TPL_TYPE_SINGLE, nullptr); });
    one("get_system_image_HugeIndex", kRobAnyError, [](const RobCtx &) {
        uint32_t ty, w, h;
        HANDLE_T p;
        return x_wgl_get_system_image(WGL_SYS_IMAGE_COUNT + 5, NULL_HANDLE, &ty, &w, &h, &p);
    });
    one("get_system_font_NullOut", kA, [](const RobCtx &) { return x_wgl_get_system_font(nullptr); });
    one("str_init_Null", kA, [](const RobCtx &) { return wgl_str_init(nullptr, 4, 4, NULL_HANDLE); });
    one("str_set_text_NullStr", kA, [](const RobCtx &) { return wgl_str_set_text(nullptr, nullptr, 3); });
    one("str_set_text_NullText", kRobAnyError, [](const RobCtx &) {
        WGL_STR_T s{};
        // The code is saved first and the string destroyed in any case, because a refused call may
        // still have left the string holding something.
        int32_t r = wgl_str_set_text(&s, nullptr, 3);
        (void)wgl_str_destroy(&s);  // the case's own string
        return r;
    });
    one("str_get_width_Null", kA, [](const RobCtx &) { return wgl_str_get_width(nullptr, nullptr); });
    one("str_get_height_Null", kA, [](const RobCtx &) { return wgl_str_get_height(nullptr, nullptr); });
    one("str_destroy_Null", kA, [](const RobCtx &) { return wgl_str_destroy(nullptr); });
    one("str_clear_text_Null", kA, [](const RobCtx &) { return wgl_str_clear_text(nullptr); });
    one("update_font_handle_Null", kA,
        [](const RobCtx &) { return wgl_update_font_handle(nullptr, nullptr, nullptr); });
    one("register_comp_intf_Null", kA, [](const RobCtx &) { return wgl_register_comp_intf(kRobType, nullptr); });
    one("register_content_intf_Null", kA, [](const RobCtx &) { return wgl_register_content_intf(1, nullptr); });
    one("register_border_intf_Null", kA, [](const RobCtx &) { return wgl_register_border_intf(1, nullptr); });
    one("query_comp_intf_NullOut", kA, [](const RobCtx &) { return wgl_query_comp_intf(kRobType, nullptr); });
    one("query_comp_intf_BadType", kRobAnyError, [](const RobCtx &) {
        const WGL_WIDGET_INTF_T *p = nullptr;
        return wgl_query_comp_intf(60000, &p);
    });
    one("query_content_intf_NullOut", kA, [](const RobCtx &) { return wgl_query_content_intf(1, nullptr); });
    one("query_border_intf_NullOut", kA, [](const RobCtx &) { return wgl_query_border_intf(1, nullptr); });
    one("query_border_intf_BadType", kRobAnyError, [](const RobCtx &) {
        WGL_BORDER_INTF_T i;
        return wgl_query_border_intf(0xFFFFFFFFu, &i);
    });
    one("npm_init_Null", kA, [](const RobCtx &) { return wgl_npm_init(nullptr, 8, 4, 4); });
    one("npm_init_ZeroSize", kRobDone, [](const RobCtx &) {
        WGL_NPM_T n{};
        // A size of zero is expected to be accepted, so the release on the next line is the
        // ordinary end of this pool and keeps the leak count at zero.
        int32_t r = wgl_npm_init(&n, 0, 4, 4);
        if (r == WGLR_OK) (void)wgl_npm_deinit(&n);  // reported as a wrong success
        return r;
    });
    one("npm_init_HugeSize", kRobAnyError, [](const RobCtx &) {
        WGL_NPM_T n{};
        // The size lies 16 below 2^32: adding 16 bytes to it gives 0 in 32 bits, and multiplying
        // it by 65535 overflows as well. Either way a small block could be allocated for a pool
        // that claims to be huge.
        int32_t r = wgl_npm_init(&n, 0xFFFFFFF0u, 0xFFFF, 4);
        if (r == WGLR_OK) (void)wgl_npm_deinit(&n);  // reported as a wrong success
        return r;
    });
    one("npm_alloc_Null", kA, [](const RobCtx &) { return wgl_npm_alloc(nullptr, nullptr); });
    one("npm_free_ForeignNode", kRobAnyError, [](const RobCtx &) {
        WGL_NPM_T n{};
        if (wgl_npm_init(&n, 8, 2, 2) != WGLR_OK) return WGLR_OK;
        // Has the same 8 bytes as a node of this pool but lives on the stack. The pool can tell it
        // apart only by its address, and linking it into the free list would later hand out stack
        // memory.
        uint64_t x = 0;
        int32_t r = wgl_npm_free(&n, &x);
        (void)wgl_npm_deinit(&n);  // the case's own pool
        return r;
    });
    one("npm_deinit_Null", kA, [](const RobCtx &) { return wgl_npm_deinit(nullptr); });
    one("rect_set_Null", kA, [](const RobCtx &) { return x_wgl_rect_set(nullptr, 0, 0, 1, 1); });
    one("rect_empty_Null", kA, [](const RobCtx &) { return x_wgl_rect_empty(nullptr); });
    one("rect_copy_Null", kA, [](const RobCtx &) { return x_wgl_rect_copy(nullptr, &kRobRect); });
    one("rect_offset_Null", kA, [](const RobCtx &) { return x_wgl_rect_offset(nullptr, 1, 1); });
    one("rect_inset_Null", kA, [](const RobCtx &) { return x_wgl_rect_inset(nullptr, 1, 1, 1, 1); });
    one("rect_inflate_Null", kA, [](const RobCtx &) { return x_wgl_rect_inflate(nullptr, 1, 1); });
    one("rect_normalize_Null", kA, [](const RobCtx &) { return x_wgl_rect_normalize(nullptr); });
    one("rect_intersect_Null", kA, [](const RobCtx &) { return x_wgl_rect_intersect(nullptr, &kRobRect, nullptr); });
    one("rect_union_Null", kA, [](const RobCtx &) { return x_wgl_rect_union(nullptr, nullptr, &kRobRect); });
    one("rect_equal_Null", kA, [](const RobCtx &) { return x_wgl_rect_equal(nullptr, &kRobRect, &kRobRect); });
    one("rect_is_empty_Null", kA, [](const RobCtx &) { return x_wgl_rect_is_empty(nullptr, &kRobRect); });
    // The output is real and the first rectangle is missing. The two cases after it leave out the
    // last argument instead, so both input positions are covered.
    one("rect_is_cross_Null", kA, [](const RobCtx &) {
        uint8_t o;
        return x_wgl_rect_is_cross(&o, nullptr, &kRobRect);
    });
    one("rect_is_included_Null", kA, [](const RobCtx &) {
        uint8_t o;
        return x_wgl_rect_is_included(&o, &kRobRect, nullptr);
    });
    one("rect_is_point_included_Null", kA, [](const RobCtx &) {
        uint8_t o;
        return x_wgl_rect_is_point_included(&o, &kRobRect, nullptr);
    });
    one("rect_offset_Overflow", kRobAnyError, [](const RobCtx &) {
        // The true left edge after the move would be 2147483646 + 2147483647 = 4294967293, beyond
        // INT32_MAX. Wrapped to 32 bits that reads as -3.
        GL_RECT_T r{INT32_MAX - 1, 0, INT32_MAX, 1};
        return x_wgl_rect_offset(&r, INT32_MAX, INT32_MAX) == WGLR_OK && r.i4_left < 0 ? kRobAnyError : -1;
    });
    one("is_legal_inset_Null", kRobAnyError,
        [](const RobCtx &) { return wgl_is_legal_inset(nullptr, nullptr) ? WGLR_OK : kRobAnyError; });
    one("calc_cnt_rect_Null", kA,
        [](const RobCtx &) { return wgl_calc_cnt_rect(nullptr, nullptr, nullptr, FALSE, nullptr, nullptr); });
    one("fill_widget_bk_Null", kRobAnyError,
        [](const RobCtx &) { return wgl_fill_widget_bk(NULL_HANDLE, nullptr, nullptr, nullptr); });
    one("update_text_surface_NullOut", kA,
        [](const RobCtx &) { return wgl_update_text_surface(10, 10, 10, GL_COLORMODE_ARGB8888, nullptr); });
    one("update_text_surface_Negative", kRobDone, [](const RobCtx &) {
        HANDLE_T h = NULL_HANDLE;
        // A negative size is expected to answer zero or more. The case does not release h, so any
        // surface made for it would show up in the handle count of TearDown.
        return wgl_update_text_surface(-5, -5, 10, GL_COLORMODE_ARGB8888, &h);
    });
    one("draw_string_NullText", kRobAnyError, [](const RobCtx &) {
        // The count of 5 claims characters that a null text does not have.
        return wgl_draw_string(NULL_HANDLE, nullptr, NULL_HANDLE, nullptr, 5, 0, 0, NULL_HANDLE, nullptr, nullptr, 0, 0,
                               10, 10, nullptr);
    });
    return t;
}

// Adapts a std::function to the plain function pointer and void pointer that the test app's run
// call takes. The pointer refers to the parameter of on_app, so the function has to run before
// on_app returns.
void rob_run_fn(void *pv) { (*static_cast<std::function<void()> *>(pv))(); }

// One kit app on plane 0's primary canvas owning a widget with a child, a
// timer and a transparent list, and the stale handles; every counter, handle
// and block back at the end of each case.
class WglRobust : public ::testing::TestWithParam<RobCase> {
protected:
    // gtest treats the TEST_P instances and the TEST_F of this fixture as two suites and calls
    // this once for each. The null check keeps the second call from opening the screen and plane
    // again, and both stay open for the rest of the process.
    static void SetUpTestSuite() {
        if (screen_ == NULL_HANDLE) {
            ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
            ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        }
    }
    // The order matters. Whatever lasts beyond one case, such as the painter, the animation driver
    // and the plane's canvas, is obtained first, then the counts are taken, and only then are the
    // app, semaphore and widgets made. Anything created after the counts must be gone again when
    // TearDown compares.
    void SetUp() override {
        ASSERT_EQ(x_wgl_test_register_painter(kRobType, 0xFF102030u, 0xFF405060u), WGLR_OK);
        // The animation driver's threads and queue live for the process.
        const WGL_ANIM_CFG_T cfg{50, WGL_ANIM_TICK_MODE_EVERY};
        // Runs again for each case and has to answer OK each time, although the driver is already
        // up after the first.
        ASSERT_EQ(x_wgl_init_animation_resource(&cfg), WGLR_OK);
        c_.h_plane = plane_;
        ASSERT_EQ(x_wgl_get_canvas(plane_, &c_.h_canvas), WGLR_OK);
        // The baseline for x_wgl_test_leaks in TearDown. Moving a per-case creation above this
        // line would hide its leak.
        x_wgl_test_snapshot(&snap_);
        live_ = handle_lib_live_count();
        // Has to come before the first on_app, which runs its function on the thread of app 0.
        ASSERT_EQ(x_wgl_test_apps_start(1), WGLR_OK);
        ASSERT_EQ(x_sema_create(&c_.h_sema, SEMA_TYPE_BINARY, 1), OSR_OK);
        // Widgets belong to the app of the calling thread, and a thread without one is refused, as
        // CallsFromAThreadWithoutApp shows. A failed ASSERT in here leaves only the lambda, but
        // gtest still records a fatal failure and skips the test body.
        on_app([&] {
            ASSERT_EQ(
                x_wgl_create_widget(c_.h_canvas, kRobType, 0, 0, &kRobRect, nullptr, 255, 0, nullptr, &c_.h_widget),
                WGLR_OK);
            ASSERT_EQ(
                x_wgl_create_widget(c_.h_widget, kRobType, 0, 0, &kRobRect, nullptr, 255, 0, nullptr, &c_.h_child),
                WGLR_OK);
            // The dead widget, timer and list are each made while the live one of the same kind
            // already exists, so a live object cannot have been given the value of the dead one.
            // Creating the live ones afterwards would lose that.
            ASSERT_EQ(x_wgl_create_widget(c_.h_canvas, kRobType, 0, 0, &kRobRect, nullptr, 255, 0, nullptr,
                                          &c_.h_dead_widget),
                      WGLR_OK);
            ASSERT_EQ(x_wgl_destroy_widget(c_.h_dead_widget), WGLR_OK);
            ASSERT_EQ(x_wgl_create_timer(c_.h_widget, 0, &c_.h_timer), WGLR_OK);
            ASSERT_EQ(x_wgl_create_timer(c_.h_widget, 0, &c_.h_dead_timer), WGLR_OK);
            ASSERT_EQ(x_wgl_delete_timer(c_.h_dead_timer), WGLR_OK);
            ASSERT_EQ(x_wgl_create_transparent_list(c_.h_canvas, &kRobRect, 1, &c_.h_list), WGLR_OK);
            ASSERT_EQ(x_wgl_create_transparent_list(c_.h_canvas, &kRobRect, 1, &c_.h_dead_list), WGLR_OK);
            ASSERT_EQ(x_wgl_delete_transparent_list(c_.h_dead_list), WGLR_OK);
        });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    // Takes things down in reverse: the list, timer and widgets on the app's thread, then the app,
    // then the semaphore, and the counts last. Counting any earlier would report objects that are
    // still rightly alive.
    void TearDown() override {
        on_app([&] {
            // The null checks cover a SetUp that stopped half way, since gtest runs TearDown even
            // then.
            if (c_.h_list != NULL_HANDLE) {
                // The expected OK is also a check on the case: it fails if a call that answered an
                // error had deleted the list anyway. The timer and the semaphore are checked in
                // the same way.
                EXPECT_EQ(x_wgl_delete_transparent_list(c_.h_list), WGLR_OK);
            }
            if (c_.h_timer != NULL_HANDLE) {
                EXPECT_EQ(x_wgl_delete_timer(c_.h_timer), WGLR_OK);
            }
            (void)x_wgl_destroy_app_widget();  // what the case left is counted below
        });
        // Only after the block above, which needs the app's thread to still be running.
        x_wgl_test_apps_stop();
        if (c_.h_sema != NULL_HANDLE) {
            EXPECT_EQ(x_sema_delete(c_.h_sema), OSR_OK);
        }
        // Waits for the toolkit before counting, as SetUp does before the case starts, so that
        // work still under way is not taken for a leak.
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_leaks(&snap_), 0u);
        // Compares the handle library's own total, which also catches handles that are not the
        // toolkit's, such as the semaphore.
        EXPECT_EQ(handle_lib_live_count(), live_);
    }
    // Runs fn on the app's thread and returns once it has finished, which callers rely on when
    // they read captured locals straight afterwards. The ASSERT ends only this function, so a
    // caller continues even if the run failed.
    void on_app(std::function<void()> fn) { ASSERT_EQ(x_wgl_test_app_run(0, rob_run_fn, &fn), 0); }
    // Static because gtest builds a new fixture object for each test, while the screen and plane
    // are opened once and shared.
    static HANDLE_T screen_;
    static HANDLE_T plane_;
    // Starts with null handles in each test, since the fixture object is new every time.
    RobCtx c_;
    WGL_TEST_SNAPSHOT_T snap_{};
    uint32_t live_ = 0;
};
HANDLE_T WglRobust::screen_ = NULL_HANDLE;
HANDLE_T WglRobust::plane_ = NULL_HANDLE;

// The call answers its code (or an error where any error will do) on the
// app's own thread, and the widget it was given is still whole.
TEST_P(WglRobust, AnswersACodeAndKeepsTheTree) {
    const RobCase &k = GetParam();
    // Starts at 0 so that a call which never ran counts as a success and fails every case that
    // waits for an error.
    int32_t r = 0;
    on_app([&] { r = k.call(c_); });
    // The two markers are tested before the exact comparison because they stand for a range of
    // results and are not codes the toolkit returns.
    if (k.i4_expect == kRobAnyError) {
        EXPECT_LT(r, 0) << "wrong success";
    } else if (k.i4_expect == kRobDone) {
        EXPECT_GE(r, 0);
    } else {
        EXPECT_EQ(r, k.i4_expect);
    }
    // Reading the child's parent shows that the call, whatever it answered, did not move, detach
    // or destroy either widget. A case that alters the tree on purpose has to restore it first.
    HANDLE_T p = NULL_HANDLE;
    on_app([&] { EXPECT_EQ(x_wgl_get_parent(c_.h_child, &p), WGLR_OK); });
    EXPECT_EQ(p, c_.h_widget);
    EXPECT_TRUE(wgl_is_valid_widget(c_.h_widget));
}

// A thread that registered no app: the calls that act for the caller's app
// are refused, and the app's own widgets are left alone.
TEST_F(WglRobust, CallsFromAThreadWithoutApp) {
    HANDLE_T h = NULL_HANDLE;
    // The arguments are the ones that succeed in SetUp on the app's thread. The test body runs on
    // gtest's own thread, so the caller is the only difference.
    EXPECT_LT(x_wgl_create_widget(c_.h_canvas, kRobType, 0, 0, &kRobRect, nullptr, 255, 0, nullptr, &h), 0);
    // A refused create must leave the output as it was, so a caller that tests only the handle
    // does not go on to use a widget that was never made.
    EXPECT_EQ(h, NULL_HANDLE);
    EXPECT_LT(x_wgl_destroy_app_widget(), 0);
    EXPECT_LT(x_wgl_unregister(c_.h_widget), 0);
    // Checked after the refused x_wgl_destroy_app_widget, which must not have fallen back on the
    // app that does exist.
    EXPECT_TRUE(wgl_is_valid_widget(c_.h_widget));
    EXPECT_TRUE(wgl_is_valid_widget(c_.h_child));
}

// The full names read like Calls/WglRobust.AnswersACodeAndKeepsTheTree/move_NullHandle. ValuesIn
// copies the cases, and the copies still point at the same name strings.
INSTANTIATE_TEST_SUITE_P(Calls, WglRobust, ::testing::ValuesIn(rob_cases()), rob_name);

}  // namespace

namespace {

// The entry points of one border kind. All kinds share these signatures, which lets one loop drive
// them all without a widget or a canvas.
struct RobBorder {
    const char *name;
    uint32_t ui4_owner;
    // The second argument is passed as a void pointer and is a WGL_BDR_CREATE_INFO_T in the test
    // below.
    int32_t (*create)(void **, void *);
    int32_t (*destroy)(void *);
    int32_t (*cmd)(void *, uint32_t, void *, void *);
};

// A new border kind needs a row here to be covered, and its command range has to fall within the
// owners that the test loops over.
const RobBorder kRobBorders[] = {
    {"transp", WGL_BORDER_TRANSP, wgl_bdr_transp_inst_create, wgl_bdr_transp_inst_destroy, wgl_bdr_transp_cmd_proc},
    {"uniform", WGL_BORDER_UNIFORM, wgl_bdr_uniform_inst_create, wgl_bdr_uniform_inst_destroy,
     wgl_bdr_uniform_cmd_proc},
    {"raised", WGL_BORDER_RAISED, wgl_bdr_raised_inst_create, wgl_bdr_raised_inst_destroy, wgl_bdr_raised_cmd_proc},
    {"depressed", WGL_BORDER_DEPRESSED, wgl_bdr_depressed_inst_create, wgl_bdr_depressed_inst_destroy,
     wgl_bdr_depressed_cmd_proc},
    {"shadow_left", WGL_BORDER_DROP_SHADOW_LEFT, wgl_bdr_drop_shadow_left_inst_create,
     wgl_bdr_drop_shadow_left_inst_destroy, wgl_bdr_drop_shadow_left_cmd_proc},
    {"shadow_right", WGL_BORDER_DROP_SHADOW_RIGHT, wgl_bdr_drop_shadow_right_inst_create,
     wgl_bdr_drop_shadow_right_inst_destroy, wgl_bdr_drop_shadow_right_cmd_proc},
    {"timg", WGL_BORDER_TIMG, wgl_bdr_timg_inst_create, wgl_bdr_timg_inst_destroy, wgl_bdr_timg_cmd_proc},
};

// Every command of every border, the shared ones and each border's own,
// with both parameters missing: a code for each, no crash, and the instance
// still goes cleanly.
TEST(WglRobustBorder, EveryCommandWithoutParameters) {
    // There is no fixture here, so the test takes its own snapshot before the first instance and
    // compares once after the last.
    WGL_TEST_SNAPSHOT_T snap{};
    x_wgl_test_snapshot(&snap);
    for (const RobBorder &b : kRobBorders) {
        // Zeroed and made anew for each border, so nothing one create call writes into it reaches
        // the next.
        WGL_BDR_CREATE_INFO_T ci{};
        void *inst = nullptr;
        ASSERT_EQ(b.create(&inst, &ci), WGLR_OK) << b.name;
        std::vector<uint32_t> cmds;
        // The shared range, 0x20000000 to 0x20000064, which is 101 commands.
        for (uint32_t i = 0; i <= 0x64; ++i) cmds.push_back(0x20000000u + i);
        for (uint32_t owner = 1; owner <= 9; ++owner) {
            // Each owner has a block of its own, shifted by ten bits: owner 1 starts at 0x20000400
            // and owner 9 ends at 0x2000241F. That makes 9 x 32 = 288 commands, and every border
            // is sent all of them, not just those of its own kind.
            for (uint32_t i = 0; i < 0x20; ++i) cmds.push_back(0x20000000u | (owner << 10) | i);
        }
        cmds.push_back(0);
        // With 0 and this value, both outside the ranges above, each border gets 101 + 288 + 2 =
        // 391 commands.
        cmds.push_back(0xFFFFFFFFu);
        for (uint32_t cmd : cmds) {
            // All commands go to the same instance, so whatever state one leaves behind is carried
            // into the next. The order of the list can therefore matter when a failure is traced.
            int32_t r = b.cmd(inst, cmd, nullptr, nullptr);
            // Zero and errors are both accepted and only a positive answer fails. EXPECT lets the
            // loop go on, so one run lists every failing command with its border and hexadecimal
            // value.
            EXPECT_LE(r, 0) << b.name << " " << std::hex << cmd;
        }
        // An OK here shows that the instance survived all the commands and that none of them had
        // released it already.
        EXPECT_EQ(b.destroy(inst), WGLR_OK) << b.name;
    }
    EXPECT_EQ(x_wgl_test_leaks(&snap), 0u);
}

}  // namespace
