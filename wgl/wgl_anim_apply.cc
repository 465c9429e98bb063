// A tick applied to one widget (position, alpha, image), the regions it
// changed, the finished regions later paints still cover, the deferred end
// list, and the per-widget animation settings.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "wgl/wgl_anim_drv.h"
#include "wgl/wgl_anim_drv_impl.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_tree.h"
#include "x_handle.h"
#include "x_mem.h"

namespace tvmw::wgl {

namespace {

void *as_ptr(uintptr_t v) { return reinterpret_cast<void *>(v); }

// The regions of the tick this thread is applying, for wgl_add_updated_region.
thread_local Updates *t_updates = nullptr;

struct UpdatesScope {
    explicit UpdatesScope(Updates *u) : prev(t_updates) { t_updates = u; }
    ~UpdatesScope() { t_updates = prev; }
    Updates *prev;
};

bool meets(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left < b.i4_right && b.i4_left < a.i4_right && a.i4_top < b.i4_bottom && b.i4_top < a.i4_bottom;
}

GL_RECT_T offset(const GL_RECT_T &r, int32_t dx, int32_t dy) {
    auto add = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT32_MIN, INT32_MAX));
    };
    return GL_RECT_T{add(r.i4_left, dx), add(r.i4_top, dy), add(r.i4_right, dx), add(r.i4_bottom, dy)};
}

// Locked: parent coordinates of w to canvas coordinates.
GL_RECT_T to_canvas(const Widget *w, const GL_RECT_T &r) {
    if (w->pt_parent == nullptr) return r;
    GL_RECT_T p = abs_rect(w->pt_parent);
    return offset(r, p.i4_left, p.i4_top);
}

// Locked: the widget's record of that index, or null.
WGL_ANIM_T *record_of(const Widget *w, uint8_t ui1_idx) {
    if (ui1_idx == 0) return w->pt_anim;
    if (w->pv_inst == nullptr) return nullptr;
    WGL_ANIM_T *a = nullptr;
    std::memcpy(&a, w->pv_inst, sizeof a);  // the instance keeps it first
    return a;
}

// Finished regions, newest first, under their own leaf lock: a paint reads
// them while a tick's callbacks may be adding one.
struct Finished {
    HANDLE_T h_widget;
    uint32_t ui4_serial;
    uint8_t ui1_idx;
    const Canvas *pt_canvas;
    GL_RECT_T t_rect;
    Finished *pt_next;
};
std::mutex g_fin_mu;
Finished *g_fin = nullptr;
std::atomic<uint32_t> g_fin_count{0};

void finished_store(HANDLE_T h, uint32_t serial, uint8_t idx, const Canvas *c, const GL_RECT_T &r) {
    std::lock_guard<std::mutex> g(g_fin_mu);
    for (Finished *f = g_fin; f != nullptr; f = f->pt_next) {
        if (f->h_widget == h && f->ui1_idx == idx) {
            f->ui4_serial = serial;
            f->pt_canvas = c;
            f->t_rect = r;
            return;
        }
    }
    auto *f = static_cast<Finished *>(x_mem_alloc(sizeof(Finished)));
    if (f == nullptr) return;  // the area is then not covered by later paints; the end still repaints the widget
    count_alloc(Counter::kMem, static_cast<int32_t>(sizeof(Finished)));
    *f = Finished{h, serial, idx, c, r, g_fin};
    g_fin = f;
    g_fin_count.fetch_add(1);
}

// Drops the regions of (widget, index), any index when idx > 1; of the
// widget of that serial only, unless it is 0.
void finished_drop(HANDLE_T h, uint32_t serial, uint8_t idx, GL_RECT_T *pt_rect) {
    std::lock_guard<std::mutex> g(g_fin_mu);
    for (Finished **pp = &g_fin; *pp != nullptr;) {
        Finished *f = *pp;
        if (f->h_widget == h && (serial == 0 || f->ui4_serial == serial) && (idx > 1 || f->ui1_idx == idx)) {
            if (pt_rect != nullptr) *pt_rect = f->t_rect;
            *pp = f->pt_next;
            x_mem_free(f);
            count_free(Counter::kMem, static_cast<int32_t>(sizeof(Finished)));
            g_fin_count.fetch_sub(1);
        } else {
            pp = &f->pt_next;
        }
    }
}

struct Deferred {
    HANDLE_T h_widget;
    uint32_t ui4_serial;
    Deferred *pt_next;
};
std::mutex g_def_mu;
Deferred *g_def = nullptr;
std::atomic<bool> g_def_any{false};

// The image record of the common set-image command: kind 2 and one template
// for every state.
struct ImageRecord {
    uint32_t ui4_kind;
    HANDLE_T ah_img[6];
};

}  // namespace

int32_t Updates::add(HANDLE_T h_widget, const GL_RECT_T &r, bool b_canvas, bool b_join) {
    GL_RECT_T a{};
    Canvas *c = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        c = canvas_of_widget(w);
        if (c == nullptr) return WGLR_INV_HANDLE;
        a = b_canvas ? r : to_canvas(w, r);
        if (b_join) a = rect_bound(a, abs_rect(w));
    }
    if (rect_empty(a)) return WGLR_OK;
    if (n_ < kRegions) {
        at_r_[n_++] = a;
    } else {
        at_r_[kRegions - 1] = rect_bound(at_r_[kRegions - 1], a);
    }
    int i = 0;
    while (i < n_c_ && ppt_c_[i] != c) ++i;
    if (i < n_c_) return WGLR_OK;
    if (n_c_ == cap_c_) {
        auto **grown = static_cast<Canvas **>(x_mem_alloc(sizeof(Canvas *) * static_cast<size_t>(cap_c_) * 2));
        if (grown == nullptr) return WGLR_OUT_OF_MEMORY;  // this canvas waits for its next paint
        std::memcpy(grown, ppt_c_, sizeof(Canvas *) * static_cast<size_t>(n_c_));
        if (ppt_c_ != apt_inline_) x_mem_free(ppt_c_);
        ppt_c_ = grown;
        cap_c_ *= 2;
    }
    ppt_c_[n_c_++] = c;
    return WGLR_OK;
}

Updates::~Updates() {
    if (ppt_c_ != apt_inline_) x_mem_free(ppt_c_);
}

void Updates::paint() const {
    for (int i = 0; i < n_c_; ++i) {
        for (int k = 0; k < n_; ++k) (void)paint_canvas(ppt_c_[i], at_r_[k], true);  // a lost paint shows at the next
    }
}

void Callbacks::add(WGL_ANIM_CB_FCT_T pf, HANDLE_T h, uint8_t idx, const WGL_ANIM_REPORT_T &r, void *pv_tag) {
    if (pf != nullptr && n_ < kMax) a_[n_++] = Call{pf, h, idx, r, pv_tag};
}

void Callbacks::call() const {
    for (int i = 0; i < n_; ++i) {
        CalloutGuard cg("animation callback");
        a_[i].pf(a_[i].h, a_[i].idx, a_[i].r, a_[i].pv_tag);
    }
}

Widget *live_widget_of_serial(HANDLE_T h_widget, uint32_t ui4_serial) {
    Widget *w = live_widget_of(h_widget);
    return w != nullptr && (ui4_serial == 0 || w->ui4_serial == ui4_serial) ? w : nullptr;
}

uint32_t live_serial_of(HANDLE_T h_widget) {
    Guard g(Rank::kWidget);
    if (!g.ok()) return 0;
    const Widget *w = live_widget_of(h_widget);
    return w != nullptr ? w->ui4_serial : 0;
}

int32_t record_cmd(HANDLE_T h_widget, uint8_t ui1_idx, uint32_t ui4_cmd, void *pv1, void *pv2, uint32_t ui4_serial) {
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = live_widget_of_serial(h_widget, ui4_serial);
    if (w == nullptr) return WGLR_INV_HANDLE;
    WGL_ANIM_T *a = record_of(w, ui1_idx);
    if (a == nullptr) return WGLR_INTERNAL;
    return wgl_anim_cmd_proc(a, ui4_cmd, pv1, pv2);
}

uint16_t active_kinds(const Widget *w, uint8_t ui1_idx) {
    WGL_ANIM_T *a = record_of(w, ui1_idx);
    WGL_ANIM_STATUS_T st{};
    if (a == nullptr || wgl_anim_cmd_proc(a, WGL_CMD_ANIM_GET_STATUS, nullptr, &st) != WGLR_OK) return 0;
    return st.ui2_active;
}

bool apply_tick(HANDLE_T h_widget, uint32_t ui4_serial, uint8_t ui1_idx, uint32_t t, WGL_ANIM_REPORT_T *pt_report,
                Updates &u) {
    std::memset(pt_report, 0, sizeof(*pt_report));
    UpdatesScope scope(&u);
    WGL_WIDGET_PROC_T pf = nullptr;
    WGL_ANIM_STATUS_T st{};
    GL_RECT_T old{};
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return false;
        Widget *w = live_widget_of_serial(h_widget, ui4_serial);
        if (w == nullptr || canvas_of_widget(w) == nullptr) return false;
        pf = w->pf_proc;
        WGL_ANIM_T *a = record_of(w, ui1_idx);
        if (a == nullptr) return false;
        WGL_ANIM_REPORT_T pre{};
        if (wgl_anim_cmd_proc(a, WGL_CMD_ANIM_REPORT, &pre, nullptr) != WGLR_OK || pre.i2_kinds == -1) return false;
        if (ui1_idx == 0) {
            // The values of this tick are read before the report: a tick that
            // reaches past the end (the app took its ticks late) ends the
            // animation, and the values it changed must still show, or the
            // widget stays where the tick before left it.
            if (wgl_anim_cmd_proc(a, WGL_CMD_ANIM_TICK, as_ptr(t), nullptr) != WGLR_OK) return false;
            (void)wgl_anim_cmd_proc(a, WGL_CMD_ANIM_GET_STATUS, nullptr, &st);  // always 0 with an output
            if (wgl_anim_cmd_proc(a, WGL_CMD_ANIM_REPORT, pt_report, nullptr) != WGLR_OK) return false;
            if (pt_report->i2_kinds == -1 && (st.ui2_active | st.ui2_changed) == 0) return true;  // nothing new
            old = w->t_rect;
        }
    }
    if (ui1_idx == 1) {
        // The instance's record belongs to the widget type: it steps it.
        (void)call_proc(h_widget, pf, WGL_MSG_ANIM_TICK, nullptr, as_ptr(t));  // its answer changes nothing here
        return true;
    }
    // A step's last frame ends it in the same tick: the kinds that changed
    // count with the running ones, or the final values would never show.
    uint16_t kinds = static_cast<uint16_t>(st.ui2_active | st.ui2_changed);
    bool b_moved = false;
    if ((kinds & WGL_ANIM_TYPE_MOVE) != 0) {
        GL_RECT_T n{st.t_cur.i4_x, st.t_cur.i4_y, 0, 0};
        n.i4_right = static_cast<int32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(n.i4_left) + old.i4_right - old.i4_left, INT32_MIN, INT32_MAX));
        n.i4_bottom = static_cast<int32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(n.i4_top) + old.i4_bottom - old.i4_top, INT32_MIN, INT32_MAX));
        b_moved = x_wgl_move(h_widget, &n, 0) == WGLR_OK;
    }
    if ((kinds & WGL_ANIM_TYPE_ALPHA) != 0) {
        (void)x_wgl_set_alpha(h_widget, st.t_cur.ui1_alpha);  // a widget gone has no alpha to set
    }
    if ((kinds & WGL_ANIM_TYPE_IMAGE) != 0 && st.h_cur_img != NULL_HANDLE) {
        ImageRecord img{2, {st.h_cur_img, st.h_cur_img, st.h_cur_img, st.h_cur_img, st.h_cur_img, st.h_cur_img}};
        (void)call_proc(h_widget, pf, WGL_CMD_COMMON_SET_IMAGE, as_ptr(2),
                        &img);  // the type keeps its image on failure
    }
    WGL_ANIM_UPDATE_T upd{};
    GL_RECT_T now{};
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return true;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr || w->pt_anim == nullptr) return true;
        now = w->t_rect;
        if (wgl_anim_cmd_proc(w->pt_anim, WGL_CMD_ANIM_GET_UPDATES, b_moved ? &old : &now, &upd) != WGLR_OK) {
            return true;
        }
    }
    for (uint32_t i = 0; i < std::min<uint32_t>(upd.ui4_count, WGL_ANIM_MAX_UPDATES); ++i) {
        GL_RECT_T a = upd.at_rect[i];
        if (meets(a, now)) a = rect_bound(a, now);
        if (b_moved && meets(a, old)) a = rect_bound(a, old);
        (void)u.add(h_widget, a);  // a widget gone has nothing to repaint
    }
    return true;
}

bool conclude(const TickWork &work, Callbacks &cbs) {
    if (!work.b_applied) return false;
    Guard g(Rank::kWidget);
    if (!g.ok()) return false;
    Widget *w = live_widget_of_serial(work.h_widget, work.ui4_serial);
    if (w == nullptr) return true;
    WGL_ANIM_T *a = record_of(w, work.ui1_idx);
    WGL_ANIM_REPORT_T r{};
    if (a == nullptr || wgl_anim_cmd_proc(a, WGL_CMD_ANIM_REPORT, &r, nullptr) != WGLR_OK) return true;
    // Events the tick itself reported are not lost to the second reading.
    if (r.i2_kinds == 0) r = work.t_report;
    if (r.i2_kinds == -1) {
        WGL_ANIM_STATUS_T st{};
        (void)wgl_anim_cmd_proc(a, WGL_CMD_ANIM_GET_STATUS, nullptr, &st);  // always 0 with an output
        if (st.t_cur.ai4_size[0] != -2 || st.t_cur.ai4_size[1] != -2) {
            GL_RECT_T area{};
            if (wgl_anim_cmd_proc(a, WGL_CMD_ANIM_GET_AREA, &area, nullptr) == WGLR_OK && !rect_empty(area)) {
                finished_store(w->h_widget, w->ui4_serial, work.ui1_idx, canvas_of_widget(w), to_canvas(w, area));
            }
        }
    }
    if (r.i2_kinds != 0) {
        cbs.add(w->pf_anim_cb, w->h_widget, work.ui1_idx, r, as_ptr(w->pv_anim_tag));
    }
    return r.i2_kinds == -1;
}

bool finished_take(HANDLE_T h_widget, uint8_t ui1_idx, GL_RECT_T *pt_rect) {
    *pt_rect = GL_RECT_T{};
    finished_drop(h_widget, 0, ui1_idx, pt_rect);
    return !rect_empty(*pt_rect);
}

void anim_widen_by_finished(const Canvas *pt_canvas, GL_RECT_T *pt_rect) {
    if (g_fin_count.load() == 0) return;
    std::lock_guard<std::mutex> g(g_fin_mu);
    for (const Finished *f = g_fin; f != nullptr; f = f->pt_next) {
        if (f->pt_canvas == pt_canvas && meets(f->t_rect, *pt_rect)) *pt_rect = rect_bound(*pt_rect, f->t_rect);
    }
}

void anim_defer_end(HANDLE_T h_widget, uint32_t ui4_serial) {
    if (!g_drv.b_ready.load(std::memory_order_acquire)) return;
    auto *d = static_cast<Deferred *>(x_mem_alloc(sizeof(Deferred)));
    if (d == nullptr) return;  // its records are dropped at the entry's next tick, which finds the widget gone
    {
        std::lock_guard<std::mutex> g(g_def_mu);
        *d = Deferred{h_widget, ui4_serial, g_def};
        g_def = d;
        g_def_any.store(true);
    }
    // "wm_thread" drains after each message it serves: off it, one is sent,
    // or the end would wait for whatever message came next (the ticks going
    // on meanwhile). A full queue brings the next message by itself.
    if (!wgl_cur_thread_is_mw_thread()) {
        WmMsg m{};
        m.ui4_kind = kWmDrain;
        (void)wm_post(m);
    }
}

void anim_drain_deferred() {
    if (!g_def_any.load()) return;
    Deferred *list = nullptr;
    {
        std::lock_guard<std::mutex> g(g_def_mu);
        list = g_def;
        g_def = nullptr;
        g_def_any.store(false);
    }
    for (Deferred *d = list; d != nullptr;) {
        Deferred *next = d->pt_next;
        finished_drop(d->h_widget, d->ui4_serial, 2, nullptr);
        (void)record_cmd(d->h_widget, 0, WGL_CMD_ANIM_RESET, nullptr, nullptr,
                         d->ui4_serial);  // gone already (or another widget on its value): nothing to reset
        {
            Guard g(Rank::kAnimList);
            if (g.ok()) anim_forget_widget_locked(d->h_widget, d->ui4_serial);
        }
        x_mem_free(d);
        d = next;
    }
}

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

namespace {

int32_t check(HANDLE_T h_widget) {
    if (!g_drv.b_ready.load(std::memory_order_acquire)) return WGLR_NO_ANIM;
    return h_widget == NULL_HANDLE ? WGLR_INV_ARG : WGLR_OK;
}

template <typename Op>
int32_t on_widget(HANDLE_T h_widget, Op &&op) {
    int32_t r = check(h_widget);
    if (r != WGLR_OK) return r;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = live_widget_of(h_widget);
    return w != nullptr ? op(w) : WGLR_INV_HANDLE;
}

template <typename T>
T *copy_array(const T *src, uint16_t n, bool *pb_fail) {
    if (src == nullptr || n == 0) return nullptr;
    auto *p = static_cast<T *>(x_mem_alloc(sizeof(T) * n));
    if (p == nullptr) {
        *pb_fail = true;
        return nullptr;
    }
    std::memcpy(p, src, sizeof(T) * n);
    return p;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_add_updated_region(HANDLE_T h_widget, const GL_RECT_T *pt_rect) {
    if (h_widget == NULL_HANDLE || pt_rect == nullptr) return WGLR_INV_ARG;
    if (t_updates == nullptr) {
        // Outside a tick nothing collects regions: only the handle is checked.
        Guard g(Rank::kWidget);
        return live_widget_of(h_widget) != nullptr ? WGLR_OK : WGLR_INV_HANDLE;
    }
    return t_updates->add(h_widget, *pt_rect);
}

TVMW_API int32_t x_wgl_set_animation_map(HANDLE_T h_widget, uint8_t ui1_count, const WGL_ANIM_MAP_T *pt_maps) {
    int32_t r = check(h_widget);
    if (r != WGLR_OK) return r;
    if (ui1_count > kMaxMaps) return WGLR_INV_ARG;
    // The copies are made before the lock and swapped in under it.
    WGL_ANIM_MAP_T maps[kMaxMaps] = {};
    uint8_t n = pt_maps != nullptr ? ui1_count : 0;
    bool b_fail = false;
    for (uint8_t i = 0; i < n; ++i) {
        maps[i] = pt_maps[i];
        const WGL_ANIM_DATA_T &d = pt_maps[i].t_data;
        maps[i].t_data.pt_actions =
            (d.ui4_flags & WGL_ANIM_DATA_FLAG_VALID) != 0 ? copy_array(d.pt_actions, d.ui2_count, &b_fail) : nullptr;
        maps[i].t_data.pt_timings =
            (d.ui4_flags & WGL_ANIM_DATA_FLAG_TIMING) != 0 ? copy_array(d.pt_timings, d.ui2_count, &b_fail) : nullptr;
    }
    auto free_maps = [](WGL_ANIM_MAP_T *m, uint8_t k) {
        for (uint8_t i = 0; i < k; ++i) {
            x_mem_free(m[i].t_data.pt_actions);
            x_mem_free(m[i].t_data.pt_timings);
        }
    };
    if (b_fail) {
        free_maps(maps, n);
        return WGLR_OUT_OF_MEMORY;
    }
    WGL_ANIM_MAP_T old[kMaxMaps] = {};
    uint8_t n_old = 0;
    r = on_widget(h_widget, [&](Widget *w) {
        n_old = std::min<uint8_t>(w->ui1_map_count, kMaxMaps);
        std::memcpy(old, w->at_map, sizeof(WGL_ANIM_MAP_T) * n_old);
        std::memset(w->at_map, 0, sizeof(w->at_map));
        std::memcpy(w->at_map, maps, sizeof(WGL_ANIM_MAP_T) * n);
        w->ui1_map_count = n;
        return WGLR_OK;
    });
    free_maps(r == WGLR_OK ? old : maps, r == WGLR_OK ? n_old : n);
    return r;
}

TVMW_API int32_t x_wgl_set_animation_img_set(HANDLE_T h_widget, uint32_t ui4_idx, const WGL_ANIM_IMG_SET_T *pt_set) {
    int32_t r = check(h_widget);
    if (r != WGLR_OK) return r;
    return record_cmd(h_widget, 0, WGL_CMD_ANIM_SET_IMG, as_ptr(ui4_idx), const_cast<WGL_ANIM_IMG_SET_T *>(pt_set));
}

TVMW_API int32_t x_wgl_set_animation_max_img_set(HANDLE_T h_widget, uint16_t ui2_count) {
    int32_t r = check(h_widget);
    if (r != WGLR_OK) return r;
    return record_cmd(h_widget, 0, WGL_CMD_ANIM_ALLOC_IMG, as_ptr(ui2_count), nullptr);
}

TVMW_API int32_t x_wgl_get_anim_status(HANDLE_T h_widget, uint16_t *pui2_kinds) {
    if (pui2_kinds == nullptr) return check(h_widget) == WGLR_NO_ANIM ? WGLR_NO_ANIM : WGLR_INV_ARG;
    return on_widget(h_widget, [&](Widget *w) {
        *pui2_kinds = active_kinds(w, 0);
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_get_anim_callback(HANDLE_T h_widget, WGL_ANIM_CB_T *pt_cb) {
    if (pt_cb == nullptr) return check(h_widget) == WGLR_NO_ANIM ? WGLR_NO_ANIM : WGLR_INV_ARG;
    return on_widget(h_widget, [&](Widget *w) {
        pt_cb->pf_anim_cb = w->pf_anim_cb;
        pt_cb->pv_tag = as_ptr(w->pv_anim_tag);
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_set_anim_callback(HANDLE_T h_widget, WGL_ANIM_CB_FCT_T pf_anim_cb, void *pv_tag) {
    return on_widget(h_widget, [&](Widget *w) {
        w->pf_anim_cb = pf_anim_cb;
        w->pv_anim_tag = reinterpret_cast<uintptr_t>(pv_tag);
        return WGLR_OK;
    });
}

}  // extern "C"
