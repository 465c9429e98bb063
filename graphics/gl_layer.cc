// Display layers of the planes, with the stand-in for a missing layer and
// levels kept in software where DirectFB keeps none.
#include "graphics/gl_layer.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/fb_dev.h"

struct tvmw::gl::GlLayer {
    IDirectFBDisplayLayer *p_layer;  // the layer itself, or the primary layer under a stand-in
    DFBDisplayLayerID t_id;          // the id callers see
    // Set before the layer enters the table and not changed afterwards, which is why the functions
    // below test it without the lock.
    bool b_stand_in;
    IDirectFBWindow *p_ghost;        // the stand-in's window
    DFBDisplayLayerConfig t_config;  // the stand-in's configuration
    int i_x, i_y;                    // the stand-in's screen position
    uint8_t ui1_opacity;             // the stand-in's opacity while switched on
    bool b_on;                       // the stand-in's switch in the frame-buffer device
    bool b_soft_level;               // DirectFB keeps no level for this layer
    int i_level;                     // the level while b_soft_level
    IDirectFBWindow *p_stack_wnd;    // stacked by the soft level
    uint32_t ui4_order;              // creation order: the later one is higher on equal levels
};

namespace tvmw::gl {

namespace {

// Also sizes the local array in restack, so the sort there cannot overflow.
constexpr uint32_t kMaxLayers = 8;

// Guards the layers' stand-in and level state; DirectFB calls made under it
// never call back into this library.
std::mutex g_mtx;
GlLayer *g_apt_layers[kMaxLayers];
uint32_t g_ui4_layers = 0;

// The stand-in's window shows the layer's opacity only while it is on.
void show_ghost(GlLayer *pt) {
    // Switch and opacity are stored apart, so neither loses the other: an opacity of 0x80 set
    // while the plane is off shows as 0 and takes effect at the next switch on.
    if (pt->p_ghost == nullptr) return;
    // A window that cannot change its opacity keeps its old one; nothing else depends on it.
    (void)pt->p_ghost->SetOpacity(pt->p_ghost, pt->b_on ? pt->ui1_opacity : 0);
}

// Stacks the windows of the soft-levelled layers by level, lowest first.
void restack() {
    // The caller holds g_mtx. Layers without a window, or with a level DirectFB keeps itself, are
    // left out.
    GlLayer *apt[kMaxLayers];
    uint32_t n = 0;
    for (uint32_t i = 0; i < g_ui4_layers; ++i) {
        if (g_apt_layers[i]->b_soft_level && g_apt_layers[i]->p_stack_wnd != nullptr) apt[n++] = g_apt_layers[i];
    }
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = i; j > 0; --j) {
            GlLayer *a = apt[j - 1];
            GlLayer *b = apt[j];
            // Insertion sort by level, then by creation order. Levels 2, 1, 1 for layers created
            // as 0, 1, 2 end up as 1, 2, 0; raising them in that sequence leaves layer 0 on top,
            // because the last window raised wins.
            bool b_swap = a->i_level > b->i_level || (a->i_level == b->i_level && a->ui4_order > b->ui4_order);
            if (!b_swap) break;
            apt[j - 1] = b;
            apt[j] = a;
        }
    }
    // A window that cannot be raised stays where it is; the next restack tries again.
    for (uint32_t i = 0; i < n; ++i) (void)apt[i]->p_stack_wnd->RaiseToTop(apt[i]->p_stack_wnd);
}

DFBResult create_ghost(GlLayer *pt) {
    IDirectFBWindow *p_wnd = nullptr;
    DFBResult r =
        gl_layer_create_window(pt->p_layer, pt->t_config.width, pt->t_config.height, pt->t_config.pixelformat, pt->i_x,
                               pt->i_y, static_cast<DFBWindowOptions>(DWOP_ALPHACHANNEL | DWOP_GHOST), &p_wnd);
    if (r != DFB_OK) return r;
    if (pt->p_ghost != nullptr) {
        // The old window goes with its last reference (it has no surface of
        // ours on it any more). Destroy() before Release() races with
        // DirectFB's own event thread, which may still detach from it.
        (void)pt->p_ghost->Release(pt->p_ghost);
    }
    pt->p_ghost = p_wnd;
    // Must follow p_ghost, or restack would raise a window already released. Opacity and stacking
    // are then applied again because the new window has neither from the old one.
    pt->p_stack_wnd = p_wnd;
    show_ghost(pt);
    restack();
    return DFB_OK;
}

}  // namespace

// Takes no lock, since create_ghost calls it with g_mtx already held.
DFBResult gl_layer_create_window(IDirectFBDisplayLayer *p_layer, int i_width, int i_height, DFBSurfacePixelFormat e_fmt,
                                 int i_x, int i_y, DFBWindowOptions e_opts, IDirectFBWindow **pp_wnd) {
    DFBWindowDescription t_desc;
    std::memset(&t_desc, 0, sizeof t_desc);
    // DirectFB reads only the description fields flagged here; a new field needs its flag as well.
    t_desc.flags =
        static_cast<DFBWindowDescriptionFlags>(DWDESC_CAPS | DWDESC_WIDTH | DWDESC_HEIGHT | DWDESC_PIXELFORMAT |
                                               DWDESC_POSX | DWDESC_POSY | DWDESC_SURFACE_CAPS | DWDESC_OPTIONS);
    t_desc.caps = DWCAPS_NONE;
    t_desc.width = i_width;
    t_desc.height = i_height;
    t_desc.pixelformat = e_fmt;
    t_desc.posx = i_x;
    t_desc.posy = i_y;
    t_desc.surface_caps = DSCAPS_VIDEOONLY;
    t_desc.options = e_opts;
    return p_layer->CreateWindow(p_layer, &t_desc, pp_wnd);
}

namespace {

// The caller holds g_mtx. Plane indexes are compared directly with layer ids, and real layers are
// passed over.
GlLayer *stand_in_of(int32_t i4_idx) {
    for (uint32_t i = 0; i < g_ui4_layers; ++i) {
        GlLayer *pt = g_apt_layers[i];
        if (pt->b_stand_in && static_cast<int32_t>(pt->t_id) == i4_idx) return pt;
    }
    return nullptr;
}

// Runs as the frame-buffer device's hook and takes g_mtx itself, so it must not be reached from
// code that already holds it: the mutex is not recursive.
void on_plane_switch(int32_t i4_idx, bool b_on) {
    std::lock_guard<std::mutex> guard(g_mtx);
    GlLayer *pt = stand_in_of(i4_idx);
    if (pt == nullptr) return;
    pt->b_on = b_on;
    show_ghost(pt);
}

}  // namespace

DFBResult gl_layer_open(IDirectFB *p_dfb, DFBDisplayLayerID t_id, DFBSurfacePixelFormat e_fmt, GlLayer **ppt_layer) {
    *ppt_layer = nullptr;
    std::lock_guard<std::mutex> guard(g_mtx);
    if (g_ui4_layers == kMaxLayers) return DFB_LIMITEXCEEDED;
    IDirectFBDisplayLayer *p_layer = nullptr;
    DFBResult r = p_dfb->GetDisplayLayer(p_dfb, t_id, &p_layer);
    bool b_stand_in = false;
    if (r == DFB_IDNOTFOUND && t_id != DLID_PRIMARY) {
        r = p_dfb->GetDisplayLayer(p_dfb, DLID_PRIMARY, &p_layer);
        b_stand_in = r == DFB_OK;
    }
    if (r != DFB_OK) return r;
    auto *pt = new GlLayer{};
    pt->p_layer = p_layer;
    pt->t_id = t_id;
    pt->ui1_opacity = 0xFF;
    pt->ui4_order = g_ui4_layers;
    if (b_stand_in) {
        pt->b_stand_in = true;
        pt->b_soft_level = true;
        DFBDisplayLayerConfig t_prim;
        std::memset(&t_prim, 0, sizeof t_prim);
        r = p_layer->SetCooperativeLevel(p_layer, DLSCL_ADMINISTRATIVE);
        if (r == DFB_OK) r = p_layer->GetConfiguration(p_layer, &t_prim);
        pt->t_config = t_prim;
        pt->t_config.flags = static_cast<DFBDisplayLayerConfigFlags>(DLCONF_WIDTH | DLCONF_HEIGHT | DLCONF_PIXELFORMAT |
                                                                     DLCONF_BUFFERMODE | DLCONF_OPTIONS);
        pt->t_config.pixelformat = e_fmt;
        pt->t_config.buffermode = DLBM_FRONTONLY;
        pt->t_config.options = static_cast<DFBDisplayLayerOptions>(DLOP_ALPHACHANNEL | DLOP_OPACITY);
        if (r == DFB_OK) r = create_ghost(pt);
        // create_ghost stores a window only on success, so there is just the layer reference and
        // the object to undo.
        if (r != DFB_OK) {
            (void)p_layer->Release(p_layer);  // nothing else holds it
            delete pt;
            return r;
        }
        // Called with g_mtx held, so the setter must not invoke the hook on the spot.
        platform::fb_set_plane_hook(on_plane_switch);
    }
    // Entered last, so the hook and restack meet only fully built layers.
    g_apt_layers[g_ui4_layers++] = pt;
    *ppt_layer = pt;
    return DFB_OK;
}

bool gl_layer_is_stand_in(const GlLayer *pt_layer) { return pt_layer->b_stand_in; }

void gl_layer_set_stack_window(GlLayer *pt_layer, IDirectFBWindow *p_wnd) {
    std::lock_guard<std::mutex> guard(g_mtx);
    if (!pt_layer->b_stand_in) pt_layer->p_stack_wnd = p_wnd;
    restack();
}

IDirectFBDisplayLayer *gl_layer_dfb(GlLayer *pt_layer) { return pt_layer->p_layer; }

DFBResult gl_layer_get_id(GlLayer *pt_layer, DFBDisplayLayerID *pt_id) {
    // Asking DirectFB here would return the primary layer's id.
    if (pt_layer->b_stand_in) {
        *pt_id = pt_layer->t_id;
        return DFB_OK;
    }
    return pt_layer->p_layer->GetID(pt_layer->p_layer, pt_id);
}

DFBResult gl_layer_set_cooperative_level(GlLayer *pt_layer, DFBDisplayLayerCooperativeLevel e_level) {
    return pt_layer->p_layer->SetCooperativeLevel(pt_layer->p_layer, e_level);
}

DFBResult gl_layer_get_configuration(GlLayer *pt_layer, DFBDisplayLayerConfig *pt_config) {
    if (pt_layer->b_stand_in) {
        std::lock_guard<std::mutex> guard(g_mtx);
        *pt_config = pt_layer->t_config;
        return DFB_OK;
    }
    return pt_layer->p_layer->GetConfiguration(pt_layer->p_layer, pt_config);
}

DFBResult gl_layer_set_configuration(GlLayer *pt_layer, const DFBDisplayLayerConfig *pt_config) {
    if (!pt_layer->b_stand_in) return pt_layer->p_layer->SetConfiguration(pt_layer->p_layer, pt_config);
    std::lock_guard<std::mutex> guard(g_mtx);
    // Merges only the flagged fields into a copy. With 1280x720 stored and just DLCONF_WIDTH set
    // to 960, the result is 960x720. The check below sees the merged values, so a refused request
    // changes nothing.
    DFBDisplayLayerConfig t_new = pt_layer->t_config;
    if (pt_config->flags & DLCONF_WIDTH) t_new.width = pt_config->width;
    if (pt_config->flags & DLCONF_HEIGHT) t_new.height = pt_config->height;
    if (pt_config->flags & DLCONF_PIXELFORMAT) t_new.pixelformat = pt_config->pixelformat;
    if (pt_config->flags & DLCONF_BUFFERMODE) t_new.buffermode = pt_config->buffermode;
    if (pt_config->flags & DLCONF_OPTIONS) t_new.options = pt_config->options;
    if (t_new.width <= 0 || t_new.height <= 0 || t_new.pixelformat == DSPF_UNKNOWN) return DFB_INVARG;
    // Size and pixel format are fixed when the window is created, so they need a new one; buffer
    // mode and options are merely recorded.
    const bool b_new_window = t_new.width != pt_layer->t_config.width || t_new.height != pt_layer->t_config.height ||
                              t_new.pixelformat != pt_layer->t_config.pixelformat;
    DFBDisplayLayerConfig t_old = pt_layer->t_config;
    pt_layer->t_config = t_new;
    if (!b_new_window) return DFB_OK;
    DFBResult r = create_ghost(pt_layer);
    if (r != DFB_OK) pt_layer->t_config = t_old;
    return r;
}

DFBResult gl_layer_get_surface(GlLayer *pt_layer, IDirectFBSurface **pp_surf) {
    if (!pt_layer->b_stand_in) return pt_layer->p_layer->GetSurface(pt_layer->p_layer, pp_surf);
    std::lock_guard<std::mutex> guard(g_mtx);
    return pt_layer->p_ghost->GetSurface(pt_layer->p_ghost, pp_surf);
}

DFBResult gl_layer_set_src_color_key(GlLayer *pt_layer, uint8_t r, uint8_t g, uint8_t b) {
    if (!pt_layer->b_stand_in) return pt_layer->p_layer->SetSrcColorKey(pt_layer->p_layer, r, g, b);
    std::lock_guard<std::mutex> guard(g_mtx);
    IDirectFBWindow *w = pt_layer->p_ghost;
    DFBWindowOptions e_opt = DWOP_NONE;
    // The present options are read and extended, since setting the keying flag alone would drop
    // the alpha channel and ghost options.
    DFBResult ret = w->GetOptions(w, &e_opt);
    if (ret == DFB_OK) ret = w->SetOptions(w, static_cast<DFBWindowOptions>(e_opt | DWOP_COLORKEYING));
    if (ret == DFB_OK) ret = w->SetColorKey(w, r, g, b);
    return ret;
}

DFBResult gl_layer_set_screen_position(GlLayer *pt_layer, int x, int y) {
    if (!pt_layer->b_stand_in) return pt_layer->p_layer->SetScreenPosition(pt_layer->p_layer, x, y);
    std::lock_guard<std::mutex> guard(g_mtx);
    // Stored as well as applied, so that a window created later by a configuration change opens at
    // the same place.
    pt_layer->i_x = x;
    pt_layer->i_y = y;
    return pt_layer->p_ghost->MoveTo(pt_layer->p_ghost, x, y);
}

// The stand-in is not scaled: it moves, and keeps its configured size.
DFBResult gl_layer_set_screen_rectangle(GlLayer *pt_layer, int x, int y, int w, int h) {
    if (!pt_layer->b_stand_in) return pt_layer->p_layer->SetScreenRectangle(pt_layer->p_layer, x, y, w, h);
    return gl_layer_set_screen_position(pt_layer, x, y);
}

DFBResult gl_layer_set_opacity(GlLayer *pt_layer, uint8_t ui1_opacity) {
    if (!pt_layer->b_stand_in) return pt_layer->p_layer->SetOpacity(pt_layer->p_layer, ui1_opacity);
    std::lock_guard<std::mutex> guard(g_mtx);
    // Reports DFB_OK even while the plane is off; the value then waits for the switch.
    pt_layer->ui1_opacity = ui1_opacity;
    show_ghost(pt_layer);
    return DFB_OK;
}

DFBResult gl_layer_get_level(GlLayer *pt_layer, int *pi_level) {
    std::lock_guard<std::mutex> guard(g_mtx);
    if (!pt_layer->b_soft_level) {
        DFBResult r = pt_layer->p_layer->GetLevel(pt_layer->p_layer, pi_level);
        // Only DFB_UNSUPPORTED moves the layer to a soft level, which reads 0 until one is set;
        // other results, success included, go straight back.
        if (r != DFB_UNSUPPORTED) return r;
        pt_layer->b_soft_level = true;
    }
    *pi_level = pt_layer->i_level;
    return DFB_OK;
}

DFBResult gl_layer_set_level(GlLayer *pt_layer, int i_level) {
    std::lock_guard<std::mutex> guard(g_mtx);
    if (!pt_layer->b_soft_level) {
        DFBResult r = pt_layer->p_layer->SetLevel(pt_layer->p_layer, i_level);
        if (r != DFB_UNSUPPORTED) return r;
        pt_layer->b_soft_level = true;
    }
    // A real layer with no stack window just keeps the number; it takes effect when
    // gl_layer_set_stack_window supplies one.
    pt_layer->i_level = i_level;
    restack();
    return DFB_OK;
}

DFBResult gl_layer_get_description(GlLayer *pt_layer, char *ps_name, size_t z_len, int *pi_level) {
    if (z_len == 0) return DFB_INVARG;
    if (pt_layer->b_stand_in) {
        std::snprintf(ps_name, z_len, "Layer %u stand-in window", static_cast<unsigned>(pt_layer->t_id));
    } else {
        DFBDisplayLayerDescription t_desc;
        std::memset(&t_desc, 0, sizeof t_desc);
        DFBResult r = pt_layer->p_layer->GetDescription(pt_layer->p_layer, &t_desc);
        if (r != DFB_OK) return r;
        // strnlen stops at the field's end if the name fills it. A 20-character name with z_len 8
        // is cut to 7 characters plus the terminator; the zero check at the top keeps z_len - 1
        // from wrapping.
        size_t n = strnlen(t_desc.name, sizeof t_desc.name);
        if (n >= z_len) n = z_len - 1;
        std::memcpy(ps_name, t_desc.name, n);
        ps_name[n] = '\0';
        *pi_level = t_desc.level;
    }
    std::lock_guard<std::mutex> guard(g_mtx);
    if (pt_layer->b_soft_level) *pi_level = pt_layer->i_level;
    return DFB_OK;
}

}  // namespace tvmw::gl
