// DirectFB start-up, the main screen and its planes, and the frame-buffer
// device's plane switch.
#include "graphics/gl_dfb.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "graphics/gl_color.h"
#include "graphics/gl_report.h"
#include "graphics/gl_seams.h"
#include "platform/fb_dev.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

// Four slots cover the two planes and the one screen added at start-up, which is why the results
// of those adds are ignored. Adding more entries than this means checking them.
constexpr uint32_t kInitialElems = 4;
constexpr const char *kMainScreenName = "snk_MainDisp";
constexpr DFBDisplayLayerID kLayerPlaneId = 1;
// Every colour mode is offered; the second word is the plane's capability bits.
constexpr GL_PLANE_CAPS_T kPlaneCaps = {0xFFFFFFFFu, 15, 0};

IDirectFB *g_p_dfb = nullptr;   // set once by the start-up
DyVec *g_pt_screens = nullptr;  // screen handles; written only by the start-up
// Atomic because the getters read it without a lock. It stays 0 when the primary layer does not
// open, and first_screen then answers 0 too, even though start-up returned GLR_OK.
std::atomic<HANDLE_T> g_h_default_plane{NULL_HANDLE};
std::once_flag g_init_once;
// Written only inside the call_once of gl_dfb_init, which also orders the write before each read
// that follows it.
int32_t g_i4_init_ret = GLR_OK;

std::mutex g_fb_mtx;
int g_fb_fd = -2;  // -2: not opened yet, -1: the open failed and is not tried again

// Runs through gl_screen_free_cb, and directly from start-up when the screen got no handle. On
// that second path pt_planes may still be null.
void screen_destroy(GlObjHdr *pt_obj) {
    auto *pt_scr = reinterpret_cast<GlScreen *>(pt_obj);
    gl_dfb_dy_vec_destroy(pt_scr->pt_planes);
    gl_dfb_obj_free(pt_obj);
}

void plane_destroy(GlObjHdr *pt_obj) {
    auto *pt_plane = reinterpret_cast<GlPlane *>(pt_obj);
    gl_dfb_dy_vec_destroy(pt_plane->pt_views);
    // A window of another format than the plane's own goes with the plane.
    if (pt_plane->p_wnd != nullptr && pt_plane->p_wnd != pt_plane->p_main_wnd)
        GL_DFB_TRY(kSrcDfb, pt_plane->p_wnd->Release(pt_plane->p_wnd));
    // Must come last, because the steps above still read the record.
    gl_dfb_obj_free(pt_obj);
}

// A plane on the layer, with a window on it or being the layer itself.
HANDLE_T plane_create(HANDLE_T h_screen, GlLayer *pt_layer, bool b_window, DFBSurfacePixelFormat e_fmt) {
    // The zeroed record matters: plane_destroy can run on it before a window exists, and a plane
    // on the bare layer keeps p_wnd null, which is how x_gl_plane_set_alpha later tells the two
    // kinds apart.
    auto *pt_plane = static_cast<GlPlane *>(x_mem_calloc(1, sizeof(GlPlane)));
    if (pt_plane == nullptr) return NULL_HANDLE;
    gl_dfb_obj_init(HT_GL_PLANE, &pt_plane->t_hdr);
    pt_plane->ui1_alpha = 0xFF;
    pt_plane->h_screen = h_screen;
    pt_plane->pt_layer = pt_layer;
    pt_plane->pt_views = gl_dfb_dy_vec_init(kInitialElems, sizeof(HANDLE_T));
    if (pt_plane->pt_views == nullptr) {
        plane_destroy(&pt_plane->t_hdr);
        return NULL_HANDLE;
    }
    if (b_window) {
        DFBDisplayLayerConfig t_cfg;
        std::memset(&t_cfg, 0, sizeof t_cfg);
        // The window is made as large as the layer, so the configuration has to be read before the
        // window is created.
        if (GL_DFB_CALL(kSrcDfb, gl_layer_get_configuration(pt_layer, &t_cfg)) != GLR_OK) GL_DFB_ABORT(kSrcDfb);
        GL_DFB_TRY(kSrcDfb, gl_layer_set_level(pt_layer, 0));
        IDirectFBDisplayLayer *p_layer = gl_layer_dfb(pt_layer);
        IDirectFBWindow *p_wnd = nullptr;
        // A refused window does not fail the plane: it still gets its handle, with both window
        // pointers null.
        if (GL_DFB_CALL(kSrcDfb, gl_layer_create_window(p_layer, t_cfg.width, t_cfg.height, e_fmt, 0, 0,
                                                        DWOP_ALPHACHANNEL, &p_wnd)) == GLR_OK) {
            GL_DFB_TRY(kSrcDfb, p_wnd->SetOpacity(p_wnd, 0xFF));
            pt_plane->p_wnd = p_wnd;
            pt_plane->p_main_wnd = p_wnd;
            // The layer record has to follow p_wnd; gl_dfb_plane_window_format repeats this call
            // whenever it changes the window.
            gl_layer_set_stack_window(pt_layer, p_wnd);
        }
    } else {
        // Off until a view is shown on it; without the device it stays as it is.
        (void)gl_dfb_plane_switch(pt_layer, false);
    }
    HANDLE_T h = gl_dfb_new_handle(HT_GL_PLANE, &pt_plane->t_hdr, nullptr, gl_plane_free_cb);
    // Until a handle exists no free callback can reach the record, so it is destroyed by hand
    // here. After that gl_plane_free_cb is the way to it.
    if (h == NULL_HANDLE) plane_destroy(&pt_plane->t_hdr);
    return h;
}

void add_plane(GlScreen *pt_scr, HANDLE_T h_plane) {
    // A plane that could not be made takes no slot, so the planes after it move down: without the
    // layer plane, the window plane is index 0.
    if (h_plane == NULL_HANDLE) return;
    // The screen already has a handle by now, so its list is changed only under its lock.
    ObjLock guard(&pt_scr->t_hdr);
    // Room for the two planes was made when the list was created.
    (void)gl_dfb_dy_vec_add(pt_scr->pt_planes, &h_plane);
}

// Runs once, under gl_dfb_init. Failures up to the screen's handle end start-up with an error;
// after that, a layer that does not open only leaves its plane out and the result is still GLR_OK.
int32_t init_once(GL_COLORMODE_T e_mode) {
    gl_dfb_global_lock_create();
    if (gl_dfb_reg_autofree() != GLR_OK) return GLR_AUTOFREE_FAIL;
    // DirectFB requires this before DirectFBCreate, and gl_dfb_start_blocker judges the
    // configuration it sets up.
    int32_t r = GL_DFB_CALL(kSrcDfb, DirectFBInit(&g_main_argc, &g_main_argv));
    if (r != GLR_OK) return r;
    // Asked before DirectFBCreate, so a known obstacle ends in a message and an error code instead
    // of a start attempt.
    if (const char *ps_why = gl_dfb_start_blocker()) {
        std::printf("[GL] DirectFB cannot start: %s\n", ps_why);
        return GLR_DRV_ERROR;
    }
    IDirectFB *p_dfb = nullptr;
    r = GL_DFB_CALL(kSrcDfb, DirectFBCreate(&p_dfb));
    if (r != GLR_OK) return r;
    // Visible through gl_dfb_main from here on, even if a later step fails.
    g_p_dfb = p_dfb;
    // After DirectFB's exit handler, so that ours runs first.
    gl_dfb_gate_shut_at_exit();

    g_pt_screens = gl_dfb_dy_vec_init(kInitialElems, sizeof(HANDLE_T));
    // Both layers and the window are given this one format: mode 12 yields DSPF_ARGB, and a mode
    // past the table, such as 40, yields DSPF_ARGB4444.
    const DFBSurfacePixelFormat e_fmt = gl_dfb_cm_map_get(e_mode);
    auto *pt_scr = static_cast<GlScreen *>(x_mem_calloc(1, sizeof(GlScreen)));
    if (g_pt_screens == nullptr || pt_scr == nullptr) {
        // Only the bare record exists at this point, with no list and no handle, so it is freed
        // directly and not through screen_destroy.
        x_mem_free(pt_scr);
        return GLR_NO_MEMORY;
    }
    gl_dfb_obj_init(HT_GL_SCREEN, &pt_scr->t_hdr);
    std::snprintf(pt_scr->s_name, sizeof pt_scr->s_name, "%s", kMainScreenName);
    pt_scr->pt_planes = gl_dfb_dy_vec_init(kInitialElems, sizeof(HANDLE_T));
    GL_DFB_TRY(kSrcDfb, p_dfb->GetScreen(p_dfb, DSCID_PRIMARY, &pt_scr->p_dfb_screen));
    // A missing list is turned into a null handle, so both failures share the one clean-up below.
    HANDLE_T h_scr = pt_scr->pt_planes != nullptr
                         ? gl_dfb_new_handle(HT_GL_SCREEN, &pt_scr->t_hdr, nullptr, gl_screen_free_cb)
                         : NULL_HANDLE;
    if (h_scr == NULL_HANDLE) {
        screen_destroy(&pt_scr->t_hdr);
        return GLR_HANDLE_FAIL;
    }

    GlLayer *pt_layer = nullptr;
    // Opened before the primary layer so that its plane lands at index 0 and the window plane at
    // index 1.
    if (GL_DFB_CALL(kSrcDfb, gl_layer_open(p_dfb, kLayerPlaneId, e_fmt, &pt_layer)) == GLR_OK) {
        // DirectFB lets a layer's configuration be changed only by a caller with exclusive or
        // administrative access, so this precedes the configuration below.
        GL_DFB_TRY(kSrcDfb, gl_layer_set_cooperative_level(pt_layer, DLSCL_ADMINISTRATIVE));
        DFBDisplayLayerConfig t_cfg;
        std::memset(&t_cfg, 0, sizeof t_cfg);
        // DirectFB applies only the fields named in flags; a field set below without its flag
        // would be ignored.
        t_cfg.flags = static_cast<DFBDisplayLayerConfigFlags>(DLCONF_PIXELFORMAT | DLCONF_BUFFERMODE | DLCONF_OPTIONS);
        t_cfg.pixelformat = e_fmt;
        t_cfg.buffermode = DLBM_FRONTONLY;
        t_cfg.options = static_cast<DFBDisplayLayerOptions>(DLOP_ALPHACHANNEL | DLOP_OPACITY);
        GL_DFB_TRY(kSrcDfb, gl_layer_set_configuration(pt_layer, &t_cfg));
        HANDLE_T h_plane = plane_create(h_scr, pt_layer, false, e_fmt);
        add_plane(pt_scr, h_plane);
        gl_dfb_trace("[* GL DFB *] Create plane (ON layer) :%x \n", static_cast<unsigned>(h_plane));
    }
    pt_layer = nullptr;
    if (GL_DFB_CALL(kSrcDfb, gl_layer_open(p_dfb, DLID_PRIMARY, e_fmt, &pt_layer)) == GLR_OK) {
        // Needed before the cursor call: DirectFB refuses cursor changes at the shared level.
        GL_DFB_TRY(kSrcDfb, gl_layer_set_cooperative_level(pt_layer, DLSCL_ADMINISTRATIVE));
        // A TV shows no pointer.
        IDirectFBDisplayLayer *p_prim = gl_layer_dfb(pt_layer);
        GL_DFB_TRY(kSrcDfb, p_prim->EnableCursor(p_prim, 0));
        HANDLE_T h_plane = plane_create(h_scr, pt_layer, true, e_fmt);
        add_plane(pt_scr, h_plane);
        // This plane becomes the default one, whose window gl_dfb_get_main_wnd hands out for the
        // keys.
        g_h_default_plane.store(h_plane);
        gl_dfb_trace("[* GL DFB *] Create plane (ON window (Shared)) :%x \n", static_cast<unsigned>(h_plane));
    }
    // Room for the screen was made when the list was created.
    (void)gl_dfb_dy_vec_add(g_pt_screens, &h_scr);
    return GLR_OK;
}

// The first screen's handle, or 0 before start-up.
HANDLE_T first_screen() {
    HANDLE_T h = NULL_HANDLE;
    // The default plane is stored after g_pt_screens is set, so a thread that reads a non-zero
    // handle here also sees the list pointer.
    if (g_h_default_plane.load() == NULL_HANDLE || g_pt_screens == nullptr) return NULL_HANDLE;
    (void)gl_dfb_dy_vec_get(g_pt_screens, 0, &h);  // h stays 0 when the list is empty
    return h;
}

// The plane handle at index idx of the screen (its lock held).
HANDLE_T plane_at(GlScreen *pt_scr, uint32_t ui4_idx) {
    HANDLE_T h = NULL_HANDLE;
    (void)gl_dfb_dy_vec_get(pt_scr->pt_planes, ui4_idx, &h);  // h stays 0 past the list
    return h;
}

int32_t panel_size(HANDLE_T h_screen, uint32_t *pui4_w, uint32_t *pui4_h) {
    // Handle 0 stands for the first screen; before start-up there is none, and the answer is
    // GLR_DRV_ERROR.
    if (h_screen == NULL_HANDLE) h_screen = first_screen();
    if (h_screen == NULL_HANDLE) return GLR_DRV_ERROR;
    HandleLock<GlScreen> scr(h_screen);
    if (!scr) return scr.result();
    int w = 0;
    int h = 0;
    int32_t r = GL_DFB_CALL(kSrcDfb, scr->p_dfb_screen->GetSize(scr->p_dfb_screen, &w, &h));
    *pui4_w = static_cast<uint32_t>(w);
    *pui4_h = static_cast<uint32_t>(h);
    return r;
}

}  // namespace

IDirectFB *gl_dfb_main() { return g_p_dfb; }

int32_t gl_dfb_init(GL_COLORMODE_T e_mode) {
    // The host and the input manager may both start the library, from
    // different threads: one of them does it, the other waits for it.
    std::call_once(g_init_once, [e_mode] { g_i4_init_ret = init_once(e_mode); });
    // A later call's e_mode has no effect, and a failed start-up is not tried again: its error is
    // returned each time.
    return g_i4_init_ret;
}

int gl_dfb_get_fb_fd() {
    // Held across the open, so two first callers cannot both open the device.
    std::lock_guard<std::mutex> guard(g_fb_mtx);
    // A descriptor such as 7 is kept and returned from then on. A failure is stored as -1, which
    // no longer matches -2, so the open and its message happen once.
    if (g_fb_fd == -2) {
        g_fb_fd = platform::fb_open();
        if (g_fb_fd < 0) {
            g_fb_fd = -1;
            std::puts("Open FB failed in MW GL");
        }
    }
    return g_fb_fd;
}

// GLR_OK means that the request was sent, not that the driver carried it out. GLR_DRV_ERROR means
// there was no device, no layer or no layer number.
int32_t gl_dfb_plane_switch(GlLayer *pt_layer, bool b_on) {
    int i4_fd = gl_dfb_get_fb_fd();
    if (i4_fd < 0 || pt_layer == nullptr) return GLR_DRV_ERROR;
    DFBDisplayLayerID t_id = 0;
    if (GL_DFB_CALL(kSrcDfb, gl_layer_get_id(pt_layer, &t_id)) != GLR_OK) return GLR_DRV_ERROR;
    platform::FbOpRec t_op;
    // Clears the whole record, so that the parts not filled in for this operation reach the driver
    // as zeros.
    std::memset(&t_op, 0, sizeof t_op);
    t_op.ui4_op = platform::kFbOpSetPlane;
    // The driver's plane index is the DirectFB layer number, not the plane's position in the
    // screen's list.
    t_op.u.t_set_plane.i4_idx = static_cast<int32_t>(t_id);
    t_op.u.t_set_plane.ui4_on = b_on ? 1 : 0;
    // The driver's answer is not examined: the switch is a request.
    (void)platform::fb_ioctl(i4_fd, platform::kFbRequest, &t_op);
    return GLR_OK;
}

int32_t gl_screen_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    return gl_dfb_free_cb(h, pv_obj, screen_destroy);
}

int32_t gl_plane_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    return gl_dfb_free_cb(h, pv_obj, plane_destroy);
}

// The duplicate carries the same free callback as the original handle, so freeing it takes the
// same path.
HANDLE_T gl_plane_duplicate_handle(HANDLE_T h_plane) {
    return gl_dfb_duplicate_handle(h_plane, HT_GL_PLANE, gl_plane_free_cb);
}

// Example: the plane's own window is ARGB and ARGB4444 is asked for. Neither the current nor the
// own window matches, so a new one is made at the same position and size. When ARGB is asked for
// later, the own window matches, becomes current again, and the ARGB4444 one is released.
int32_t gl_dfb_plane_window_format(GlPlane *pt_plane, DFBSurfacePixelFormat e_fmt) {
    IDirectFBWindow *w = pt_plane->p_wnd;
    if (w == nullptr || (e_fmt == DSPF_UNKNOWN && w == pt_plane->p_main_wnd)) return GLR_OK;
    // A window that cannot be queried reports DSPF_UNKNOWN. The result is compared only with known
    // formats, so such a window counts as not matching.
    auto format_of = [](IDirectFBWindow *p) {
        IDirectFBSurface *p_surf = nullptr;
        DFBSurfacePixelFormat e = DSPF_UNKNOWN;
        if (p->GetSurface(p, &p_surf) != DFB_OK) return e;
        if (p_surf->GetPixelFormat(p_surf, &e) != DFB_OK) e = DSPF_UNKNOWN;
        (void)p_surf->Release(p_surf);  // the window keeps its own reference
        return e;
    };
    if (e_fmt != DSPF_UNKNOWN && format_of(w) == e_fmt) return GLR_OK;
    IDirectFBWindow *p_new = pt_plane->p_main_wnd;
    if (p_new == nullptr || (e_fmt != DSPF_UNKNOWN && format_of(p_new) != e_fmt)) {
        int x = 0, y = 0, i_w = 0, i_h = 0;
        int32_t r = GL_DFB_CALL(kSrcDfb, w->GetPosition(w, &x, &y));
        if (r == GLR_OK) r = GL_DFB_CALL(kSrcDfb, w->GetSize(w, &i_w, &i_h));
        if (r == GLR_OK) {
            r = GL_DFB_CALL(
                kSrcDfb, gl_layer_create_window(gl_layer_dfb(pt_plane->pt_layer), i_w, i_h, e_fmt, x, y,
                                                static_cast<DFBWindowOptions>(DWOP_ALPHACHANNEL | DWOP_GHOST), &p_new));
        }
        // Nothing in the plane has been changed yet, so a refusal leaves it showing through its
        // old window.
        if (r != GLR_OK) return r;
    }
    // DirectFB creates windows with opacity 0, so a new one is invisible until this. It is done
    // before the old window is released, so that the replacement is already showing.
    GL_DFB_TRY(kSrcDfb, p_new->SetOpacity(p_new, pt_plane->ui1_alpha));
    // The plane's own window is never released here, since the keys are read from it.
    if (w != pt_plane->p_main_wnd) {
        GL_DFB_TRY(kSrcDfb, w->Release(w));  // its last reference: it leaves the screen
    }
    pt_plane->p_wnd = p_new;
    gl_layer_set_stack_window(pt_plane->pt_layer, p_new);
    return GLR_OK;
}

// plane_create sets p_main_wnd and gl_dfb_plane_window_format leaves it alone, so the answer stays
// the same when the plane switches windows.
IDirectFBWindow *gl_dfb_get_main_wnd() {
    HandleLock<GlPlane> plane(g_h_default_plane.load());
    return plane ? plane->p_main_wnd : nullptr;
}

HANDLE_T gl_dfb_cc_helper_get_plane() { return g_h_default_plane.load(); }

int32_t gl_is_same_plane(HANDLE_T h_plane1, HANDLE_T h_plane2, uint8_t *pui1_same) {
    if (pui1_same == nullptr) return GLR_INV_ARG;
    // Records are compared, not handles, so a handle and its duplicate count as the same plane.
    // Two handles without a record give 0, still with GLR_OK.
    GlPlane *a = obj_of<GlPlane>(h_plane1);
    *pui1_same = a != nullptr && a == obj_of<GlPlane>(h_plane2) ? 1 : 0;
    return GLR_OK;
}

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

int32_t gl_cli_init(void) { return GLR_OK; }

int32_t gl_init(GL_COLORMODE_T e_clrmode, void *, void *, void *) {
    // Attaches nothing: cannot fail.
    (void)gl_cli_init();
    return gl_dfb_init(e_clrmode);
}

int32_t x_gl_init(GL_COLORMODE_T e_clrmode) { return gl_dfb_init(e_clrmode); }

// Finds a screen by its exact name and gives the caller a duplicate handle of its own, to be freed
// by the caller. The main screen is listed as kMainScreenName.
int32_t x_gl_screen_open(const char *ps_name, void *, void *, HANDLE_T *ph_screen) {
    if (ps_name == nullptr || ph_screen == nullptr || g_pt_screens == nullptr) return GLR_INV_ARG;
    for (uint32_t i = 0;; ++i) {
        HANDLE_T h = NULL_HANDLE;
        // Any answer but 1 means the index is past the list, which is the loop's only exit when no
        // name matches.
        if (gl_dfb_dy_vec_get(g_pt_screens, i, &h) != 1) return GLR_INV_ARG;
        HandleLock<GlScreen> scr(h);
        if (!scr || std::strcmp(scr->s_name, ps_name) != 0) continue;
        // Duplicated while the screen's lock is still held, so the record found is the one the new
        // handle names.
        HANDLE_T h_dup = gl_dfb_duplicate_handle(h, HT_GL_SCREEN, gl_screen_free_cb);
        if (h_dup == NULL_HANDLE) return GLR_HANDLE_FAIL;
        *ph_screen = h_dup;
        return GLR_OK;
    }
}

int32_t x_gl_screen_get_status(HANDLE_T h_screen, GL_SCREEN_STATUS_T *pt_status) {
    HandleLock<GlScreen> scr(h_screen);
    if (!scr) return scr.result();
    if (pt_status == nullptr) return GLR_INV_ARG;
    int w = 0;
    int h = 0;
    // The status is filled in even when this fails; width and height then hold what w and h
    // contain, which start at 0.
    int32_t r = GL_DFB_CALL(kSrcDfb, scr->p_dfb_screen->GetSize(scr->p_dfb_screen, &w, &h));
    *pt_status = GL_SCREEN_STATUS_T{static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0};
    return r;
}

int32_t x_gl_screen_enable(HANDLE_T h_screen, BOOL_T b_enable) {
    HandleLock<GlScreen> scr(h_screen);
    if (!scr) return scr.result();
    // Only remembered in the record; no DirectFB or driver call follows.
    scr->b_enabled = b_enable;
    return GLR_OK;
}

// Unlike x_gl_screen_get_status, this accepts handle 0, which panel_size takes as the first
// screen.
int32_t x_gl_screen_get_panel_size(HANDLE_T h_screen, uint32_t *pui4_width, uint32_t *pui4_height) {
    if (pui4_width == nullptr || pui4_height == nullptr) return GLR_INV_ARG;
    return panel_size(h_screen, pui4_width, pui4_height);
}

int32_t x_gl_plane_num(uint16_t *pui2_num) {
    if (pui2_num == nullptr) return GLR_INV_ARG;
    // Before start-up there is no screen to lock, and the answer is 0 planes with GLR_OK.
    HandleLock<GlScreen> scr(first_screen());
    *pui2_num = scr ? static_cast<uint16_t>(scr->pt_planes->ui4_count) : 0;
    return GLR_OK;
}

int32_t x_gl_plane_enum(HANDLE_T h_screen, uint16_t ui2_idx, GL_PLANE_CAPS_T *pt_caps) {
    gl_dfb_trace("gl_dfb_plane_enum want plane %d\n", ui2_idx);
    HandleLock<GlScreen> scr(h_screen);
    if (!scr) return scr.result();
    // The index only has to name an existing plane; the capabilities are the same for each one.
    if (pt_caps == nullptr || plane_at(scr.get(), ui2_idx) == NULL_HANDLE) return GLR_INV_ARG;
    *pt_caps = kPlaneCaps;
    return GLR_OK;
}

int32_t x_gl_plane_open(HANDLE_T h_screen, uint16_t ui2_idx, HANDLE_T *ph_plane) {
    gl_dfb_trace("gl_dfb_plane_open want plane %d\n", ui2_idx);
    HandleLock<GlScreen> scr(h_screen);
    if (!scr) return scr.result();
    // With both planes present, 0 and 1 are valid; index 2 leaves h at 0 and is refused below.
    HANDLE_T h = plane_at(scr.get(), ui2_idx);
    if (ph_plane == nullptr || h == NULL_HANDLE) return GLR_INV_ARG;
    // The caller gets a handle of its own; the one in the screen's list stays with the screen.
    HANDLE_T h_dup = gl_plane_duplicate_handle(h);
    if (h_dup == NULL_HANDLE) return GLR_HANDLE_FAIL;
    *ph_plane = h_dup;
    return GLR_OK;
}

int32_t x_gl_plane_get_capability(HANDLE_T h_plane, void *, GL_PLANE_CAPS_T *pt_caps) {
    HandleLock<GlPlane> plane(h_plane);
    if (!plane) return plane.result();
    if (pt_caps == nullptr) return GLR_INV_ARG;
    *pt_caps = kPlaneCaps;
    return GLR_OK;
}

int32_t x_gl_plane_get_status(HANDLE_T h_plane, GL_PLANE_STATUS_T *pt_status) {
    HandleLock<GlPlane> plane(h_plane);
    if (!plane) return plane.result();
    if (pt_status == nullptr) return GLR_INV_ARG;
    // Built in a local record, so the caller's is written in one go, with the error returned
    // beside it if the description failed.
    GL_PLANE_STATUS_T t;
    std::memset(&t, 0, sizeof t);
    int i_level = 0;
    int32_t r = GL_DFB_CALL(kSrcDfb, gl_layer_get_description(plane->pt_layer, t.s_name, sizeof t.s_name, &i_level));
    // Narrowed to a byte: a level of -1 reads as 255 here, while x_gl_plane_get_order gives the
    // full value.
    t.ui1_level = static_cast<uint8_t>(i_level);
    t.ui1_alpha = plane->ui1_alpha;
    *pt_status = t;
    return r;
}

// Hands out the handle stored in the plane, not a duplicate as x_gl_screen_open does, so the
// caller must not free it.
int32_t x_gl_plane_get_linked_screen(HANDLE_T h_plane, void *, void *, HANDLE_T *ph_screen) {
    HandleLock<GlPlane> plane(h_plane);
    if (!plane) return plane.result();
    if (ph_screen == nullptr) return GLR_INV_ARG;
    *ph_screen = plane->h_screen;
    return GLR_OK;
}

int32_t x_gl_plane_set_alpha(HANDLE_T h_plane, uint8_t ui1_alpha) {
    HandleLock<GlPlane> plane(h_plane);
    if (!plane) return plane.result();
    int32_t r = GLR_OK;
    if (plane->p_wnd != nullptr) {
        r = GL_DFB_CALL(kSrcDfb, plane->p_wnd->SetOpacity(plane->p_wnd, ui1_alpha));
    } else {
        DFBDisplayLayerConfig t_cfg;
        std::memset(&t_cfg, 0, sizeof t_cfg);
        // The layer's global opacity depends on DLOP_OPACITY, so the option is added first when
        // missing. If the configuration cannot be read, the opacity is still tried.
        if (GL_DFB_CALL(kSrcDfb, gl_layer_get_configuration(plane->pt_layer, &t_cfg)) == GLR_OK &&
            (t_cfg.options & DLOP_OPACITY) == 0) {
            // Limits the change to the options; the size and format read above are not applied
            // again.
            t_cfg.flags = DLCONF_OPTIONS;
            t_cfg.options = static_cast<DFBDisplayLayerOptions>(t_cfg.options | DLOP_OPACITY);
            GL_DFB_TRY(kSrcDfb, gl_layer_set_configuration(plane->pt_layer, &t_cfg));
        }
        r = GL_DFB_CALL(kSrcDfb, gl_layer_set_opacity(plane->pt_layer, ui1_alpha));
    }
    // Kept only on success, because gl_dfb_plane_window_format gives this value to the next
    // window.
    if (r == GLR_OK) plane->ui1_alpha = ui1_alpha;
    return r;
}

int32_t x_gl_plane_get_order(HANDLE_T h_plane, int32_t *pi4_level) {
    if (h_plane == NULL_HANDLE || pi4_level == nullptr) return GLR_INV_ARG;
    HandleLock<GlPlane> plane(h_plane);
    if (!plane) return plane.result();
    int i_level = 0;
    int32_t r = GL_DFB_CALL(kSrcDfb, gl_layer_get_level(plane->pt_layer, &i_level));
    // On failure the caller's variable keeps its old value.
    if (r == GLR_OK) *pi4_level = i_level;
    return r;
}

int32_t x_gl_plane_reorder(HANDLE_T h_plane, BOOL_T b_relative, int32_t i4_value) {
    HandleLock<GlPlane> plane(h_plane);
    if (!plane) return plane.result();
    int i_level = 0;
    int32_t r = GL_DFB_CALL(kSrcDfb, gl_layer_get_level(plane->pt_layer, &i_level));
    // A busy layer is reported as success, with the order left as it was.
    if (r != GLR_OK) return r == GLR_BUSY ? GLR_OK : r;
    // Added in 64 bits so that an overflow can be seen: 2147483647 plus 1 is refused below. A
    // relative move may go below zero (level 1 with -3 gives -2), while an absolute -3 becomes 0.
    const int64_t i8_level = b_relative != 0 ? static_cast<int64_t>(i_level) + i4_value : (i4_value < 0 ? 0 : i4_value);
    if (i8_level < INT32_MIN || i8_level > INT32_MAX) return GLR_INV_ARG;
    return GL_DFB_CALL(kSrcDfb, gl_layer_set_level(plane->pt_layer, static_cast<int>(i8_level)));
}

int32_t x_gl_plane_enable(HANDLE_T h_plane, BOOL_T b_on) {
    // Recorded before the checks, so refused calls are recorded too.
    seam::record({seam::Call::kPlaneEnable, h_plane, NULL_HANDLE, static_cast<uint32_t>(b_on), {}});
    if (h_plane == NULL_HANDLE) return GLR_INV_ARG;
    HandleLock<GlPlane> plane(h_plane);
    if (!plane) return plane.result();
    // Taken after the plane's lock; other code needing both must keep this order, or two threads
    // could wait on each other.
    GlobalLock guard;
    // Only the value 1 switches the plane on; any other switches it off.
    return gl_dfb_plane_switch(plane->pt_layer, b_on == 1);
}

// Has no effect: a plane keeps the screen that plane_create gave it.
int32_t x_gl_plane_link(HANDLE_T, HANDLE_T, BOOL_T) { return GLR_OK; }

int32_t x_gl_plane_config(HANDLE_T, void *) { return GLR_OK; }

}  // extern "C"
