// The paint pipeline: a region of a canvas is cleared to the canvas colour,
// every visible widget touching it paints itself bottom up (message 256),
// semi-transparent widgets are composed through the effect surface, floating
// widgets come last, and the result reaches the plane by a back-to-front
// copy or by showing the canvas's view.
//
// A pass holds the hierarchy lock throughout and the widget lock except
// around each procedure call. Canvas callbacks are copied under the locks
// and called once every framework lock is released, after the pixels.
#include <algorithm>

#include "graphics/gl_seams.h"
#include "wgl/wgl_anim_drv.h"
#include "wgl/wgl_color.h"
#include "wgl/wgl_key.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_paint_compose.h"
#include "wgl/wgl_tree.h"
#include "x_dbg.h"
#include "x_gl_draw.h"
#include "x_mem.h"
#include "x_timer.h"

namespace tvmw::wgl {

namespace {

struct Notice {
    WGL_CANVAS_NFY_FCT_T pf_cb;
    uint32_t ui4_msg;
    HANDLE_T h_canvas;
    uint8_t ui1_shown;
    uint8_t ui1_visibles;
};

// Canvas notices of one pass: {function, canvas, arguments}, called in order
// once the locks are gone (a callback may add or remove callbacks). Every
// registered callback gets every notice: the first ones live here, more go
// to the heap (a callback list has no bound); only a failed allocation loses
// the rest of a pass's notices.
class Notices {
public:
    Notices() = default;
    Notices(const Notices &) = delete;
    Notices &operator=(const Notices &) = delete;
    ~Notices() {
        if (p_ != a_) x_mem_free(p_);
    }
    void add(const Canvas *c, uint32_t ui4_msg) {
        for (const CanvasCbNode *n = c->pt_cb_first; n != nullptr; n = n->pt_next) {
            if (n_ == cap_ && !grow()) return;
            p_[n_++] = Notice{n->pf_cb, ui4_msg, c->h_canvas, c->b_shown, c->b_has_visibles};
        }
    }
    void call() const {
        for (size_t i = 0; i < n_; ++i) {
            CalloutGuard cg("canvas callback");
            p_[i].pf_cb(p_[i].ui4_msg, p_[i].h_canvas, p_[i].ui1_shown, p_[i].ui1_visibles);
        }
    }

private:
    bool grow() {
        size_t cap = cap_ * 2;
        auto *p = static_cast<Notice *>(x_mem_alloc(cap * sizeof(Notice)));
        if (p == nullptr) return false;
        std::copy(p_, p_ + n_, p);
        if (p_ != a_) x_mem_free(p_);
        p_ = p;
        cap_ = cap;
        return true;
    }

    static constexpr size_t kInline = 16;  // two canvases, two notices each, four callbacks per canvas
    Notice a_[kInline];
    Notice *p_ = a_;
    size_t cap_ = kInline;
    size_t n_ = 0;
};

bool is_shown(uint16_t s) { return (s & WGL_STATE_VISIBLE) != 0 && (s & WGL_STATE_DESTROYING) == 0; }

// Locked: some chain of visible widgets in the list reaches one with a
// non-zero alpha (widgets marked to be ignored left out unless counted).
bool chain_visible(const Widget *w, bool b_count_ignored) {
    for (; w != nullptr; w = w->pt_next) {
        if (!is_shown(w->ui2_state)) continue;
        if (!b_count_ignored && (w->ui2_state & WGL_STATE_IGNORE_VIS) != 0) continue;
        if (w->ui1_alpha != 0 || chain_visible(w->pt_child_first, b_count_ignored)) return true;
    }
    return false;
}

bool canvas_visible(const Canvas *c, bool b_count_ignored) {
    for (const Branch *b = c->pt_branch_first; b != nullptr; b = b->pt_next) {
        if (chain_visible(b->pt_top_first, b_count_ignored)) return true;
    }
    return false;
}

GL_RECT_T whole(const Canvas *c) {
    return GL_RECT_T{0, 0, static_cast<int32_t>(std::min<uint32_t>(c->ui4_width, INT32_MAX)),
                     static_cast<int32_t>(std::min<uint32_t>(c->ui4_height, INT32_MAX))};
}

bool same_rect(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

GL_RECT_T intersect(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::max(a.i4_left, b.i4_left), std::max(a.i4_top, b.i4_top), std::min(a.i4_right, b.i4_right),
                     std::min(a.i4_bottom, b.i4_bottom)};
}

bool inside(const GL_RECT_T &in, const GL_RECT_T &out) {
    return in.i4_left >= out.i4_left && in.i4_top >= out.i4_top && in.i4_right <= out.i4_right &&
           in.i4_bottom <= out.i4_bottom;
}

uint32_t width(const GL_RECT_T &r) { return static_cast<uint32_t>(static_cast<int64_t>(r.i4_right) - r.i4_left); }
uint32_t height(const GL_RECT_T &r) { return static_cast<uint32_t>(static_cast<int64_t>(r.i4_bottom) - r.i4_top); }

void block_timer_cb(HANDLE_T, void *pv_tag) {
    WmMsg m{};
    m.ui4_kind = kWmRefresh;
    m.pt_canvas = static_cast<Canvas *>(pv_tag);
    (void)wm_post_retry(m);  // a refused refresh leaves the plane to the next paint
}

void block_timer_stop() {
    (void)x_timer_stop(g_mgr.h_refresh_timer);  // an idle timer stays idle
}

// One pass over one canvas, under the hierarchy lock.
class Pass {
public:
    Pass(Canvas *c, const GL_RECT_T &r) : c_(c), r_(r) {}

    // Step 5: contexts on the target (and the effect surface); R cleared.
    bool prepare(bool b_direct) {
        h_target_ = b_direct ? c_->h_surf_front : c_->h_surf_back;
        // Draw-log entries (test builds, log on): the pass, and each widget's
        // paint call with its state, its rectangle and its context's clip
        // (canvas coordinates), between which the widget's draws land.
        if (gl::seam::draws_on())
            gl::seam::mark(gl::seam::Draw::kCanvasPaint, c_->h_canvas, NULL_HANDLE, gl::seam::surface_id(h_target_), r_,
                           r_, b_direct ? 1 : 0);
        HANDLE_T h_first = c_->h_surf_effect != NULL_HANDLE ? c_->h_surf_effect : h_target_;
        if (!retarget(&c_->h_gc, h_first) || !retarget(&c_->h_gc2, h_target_)) return false;
        if (x_gl_set_clip(c_->h_gc, &r_) != GLR_OK || x_gl_set_clip(c_->h_gc2, &r_) != GLR_OK) return false;
        (void)x_gl_surface_draw_rect(h_target_, &r_, &c_->t_clr, 0, GL_DRAW_FILL, 0);  // a lost fill shows old pixels
        return true;
    }

    // Step 6: every top-level widget bottom up, then the floating ones.
    void widgets() {
        n_floats_ = 0;
        for (Branch *b = c_->pt_branch_first; b != nullptr; b = b->pt_next) {
            for (Widget *w = b->pt_top_first; w != nullptr; w = w->pt_next) {
                uint16_t s = w->ui2_state;
                if ((s & WGL_STATE_FLOATING) != 0 && (s & WGL_STATE_VISIBLE) == 0) {
                    w->ui2_state = static_cast<uint16_t>(s & ~WGL_STATE_VIS_CHANGED);
                }
                if (!is_shown(w->ui2_state)) continue;
                GL_RECT_T r = intersect(w->t_rect, r_);
                if (rect_empty(r)) continue;
                if (inside(w->t_rect, r_)) w->ui2_state = static_cast<uint16_t>(w->ui2_state & ~WGL_STATE_VIS_CHANGED);
                subtree(w, r, 0, 0, 0xFFF);
            }
        }
        transp_lists_fill(c_, h_target_, r_);
        uint32_t n = std::min<uint32_t>(n_floats_, g_mgr.ui1_max_floats);
        auto *clips = static_cast<GL_RECT_T *>(g_mgr.pv_float_clips);
        auto *recs = static_cast<FloatWidget *>(g_mgr.pv_float_widgets);
        for (uint32_t i = 0; i < n; ++i) {
            if (!is_shown(recs[i].pt_widget->ui2_state)) continue;
            step(recs[i].pt_widget, clips[i], recs[i]);
        }
    }

    HANDLE_T target() const { return h_target_; }

private:
    static bool retarget(HANDLE_T *ph_gc, HANDLE_T h_surf) {
        if (*ph_gc == NULL_HANDLE) return x_gl_create_graphics(h_surf, nullptr, nullptr, ph_gc) == GLR_OK;
        return x_gl_change_surface(*ph_gc, h_surf) == GLR_OK;
    }

    void subtree(Widget *w, const GL_RECT_T &r, int32_t i4_ox, int32_t i4_oy, uint16_t ui2_mask) {
        FloatWidget rec{w, static_cast<uint16_t>(ui2_mask & w->ui2_state), clamp_add(w->t_rect.i4_left, i4_ox),
                        clamp_add(w->t_rect.i4_top, i4_oy)};
        // An animated alpha, size or marker on a flagged widget composes the
        // widget with its whole subtree, once the children are painted.
        bool b_group = paint_composes_subtree(c_, w);
        if (b_group) {
            ++group_depth_;
            (void)x_gl_surface_draw_rect(c_->h_surf_effect, &r, &c_->t_clr, 0, GL_DRAW_FILL, 0);  // as the clear
        }
        if (w->ui1_alpha != 0) {
            if ((w->ui2_state & WGL_STATE_FLOATING) != 0) {
                if (n_floats_ < g_mgr.ui1_max_floats && g_mgr.pv_float_clips != nullptr) {
                    static_cast<GL_RECT_T *>(g_mgr.pv_float_clips)[n_floats_] = r;
                    static_cast<FloatWidget *>(g_mgr.pv_float_widgets)[n_floats_] = rec;
                }
                ++n_floats_;
            } else {
                step(w, r, rec);
            }
        }
        // The children: a procedure may have changed the list while the
        // widget lock was released, so each child is read afresh.
        for (Widget *ch = w->pt_child_first; ch != nullptr; ch = ch->pt_next) {
            if (!is_shown(ch->ui2_state)) continue;
            GL_RECT_T a{clamp_add(ch->t_rect.i4_left, rec.i4_x), clamp_add(ch->t_rect.i4_top, rec.i4_y),
                        clamp_add(ch->t_rect.i4_right, rec.i4_x), clamp_add(ch->t_rect.i4_bottom, rec.i4_y)};
            // An animating child is painted only when all of it is in the clip.
            if (ch->pt_anim != nullptr && paint_anim_status(ch).ui2_active != 0 && !inside(a, r)) continue;
            GL_RECT_T cr = intersect(a, r);
            if (rect_empty(cr)) continue;
            subtree(ch, cr, rec.i4_x, rec.i4_y, rec.ui2_state);
        }
        if (b_group) {
            --group_depth_;
            (void)x_gl_translate(c_->h_gc2, rec.i4_x, rec.i4_y);  // a context that refuses keeps the last values
            (void)x_gl_set_clip(c_->h_gc2, &r);
            WGL_ANIM_STATUS_T st = paint_anim_status(w);
            paint_compose(c_, h_target_, r, w->ui1_alpha, st, false);
        }
    }

    // Whether a widget outside any composed group needs the effect surface
    // whatever its background: scaled, an alpha or marker step, or a partial
    // alpha.
    static bool must_compose(const Widget *w, const WGL_ANIM_STATUS_T &st) {
        return paint_scales(st) || (st.ui2_active & (WGL_ANIM_TYPE_ALPHA | WGL_ANIM_TYPE_MARKER)) != 0 ||
               w->ui1_alpha != 255;
    }

    // The widget step: a widget inside a composed group paints on the effect
    // surface; one that needs composing (see must_compose, or a background
    // it calls partly transparent) paints there and is composed onto the
    // target with its alpha; any other straight onto the target. The
    // paint-kind query and the paint share one release of the widget lock.
    void step(Widget *w, const GL_RECT_T &r, const FloatWidget &rec) {
        uint16_t ui2_state = static_cast<uint16_t>(rec.ui2_state | (w->ui2_state & WGL_STATE_FOCUSED));
        bool b_effect = c_->h_surf_effect != NULL_HANDLE;
        bool b_compose = false, b_ask = false;
        WGL_ANIM_STATUS_T st{};
        uint8_t kind = WGL_PAINT_KIND_OPAQUE_BK;
        if (b_effect && group_depth_ == 0) {
            st = paint_anim_status(w);
            b_compose = must_compose(w, st);
            b_ask = !b_compose;
            kind = WGL_PAINT_KIND_PARTLY_TRANSP;
        }
        // In the widget's own coordinates; a widget reaching beyond what 32
        // bits hold (its left far below the canvas) gets the part it can
        // address, clamped.
        w->t_update_rect = GL_RECT_T{clamp_sub(r.i4_left, rec.i4_x), clamp_sub(r.i4_top, rec.i4_y),
                                     clamp_sub(r.i4_right, rec.i4_x), clamp_sub(r.i4_bottom, rec.i4_y)};
        HANDLE_T h_w = w->h_widget;
        WGL_WIDGET_PROC_T pf = w->pf_proc;
        uint8_t ui1_alpha = w->ui1_alpha;
        const bool b_log = gl::seam::draws_on();
        GL_RECT_T t_logged{};
        if (b_log) {
            const auto w_w = static_cast<int32_t>(std::min<uint32_t>(width(w->t_rect), INT32_MAX));
            const auto w_h = static_cast<int32_t>(std::min<uint32_t>(height(w->t_rect), INT32_MAX));
            t_logged = GL_RECT_T{rec.i4_x, rec.i4_y, clamp_add(rec.i4_x, w_w), clamp_add(rec.i4_y, w_h)};
        }
        if (n_painted_ < kPaintedMax) at_painted_[n_painted_++] = WglPainted{h_w, ui2_state};
        (void)unlock(Rank::kWidget);  // widget lock failures are counted by the checker
        if (b_ask) {
            uint8_t k = WGL_PAINT_KIND_PARTLY_TRANSP;
            int32_t q = call_proc(h_w, pf, WGL_CMD_COMMON_GET_PAINT_KIND,
                                  reinterpret_cast<void *>(static_cast<uintptr_t>(ui2_state)), &k, true);
            // A failed query counts as a partly transparent background.
            kind = q == WGLR_OK ? k : WGL_PAINT_KIND_PARTLY_TRANSP;
            b_compose = kind == WGL_PAINT_KIND_PARTLY_TRANSP || kind > WGL_PAINT_KIND_OPAQUE_BK;
        }
        // The contexts belong to the pass (the hierarchy lock is held).
        HANDLE_T h_gc = (b_effect && (b_compose || group_depth_ > 0)) || !b_effect ? c_->h_gc : c_->h_gc2;
        const GL_COLOR_T zero{};
        (void)x_gl_translate(h_gc, rec.i4_x, rec.i4_y);  // a context that refuses keeps the last values
        (void)x_gl_set_clip(h_gc, &r);
        (void)x_gl_set_color(h_gc, &zero);
        // Cleared inside the clip just set (the surface keeps the context's clipper).
        if (b_compose) (void)x_gl_surface_draw_rect(c_->h_surf_effect, &r, &c_->t_clr, 0, GL_DRAW_FILL, 0);
        const uint32_t ui4_surf_id = b_log ? gl::seam::context_surface_id(h_gc) : 0;
        if (b_log) gl::seam::mark(gl::seam::Draw::kWidgetPaint, c_->h_canvas, h_w, ui4_surf_id, t_logged, r, ui2_state);
        (void)call_proc(h_w, pf, WGL_MSG_PAINT, reinterpret_cast<void *>(static_cast<uintptr_t>(h_gc)),
                        reinterpret_cast<void *>(static_cast<uintptr_t>(ui2_state)), true);
        if (b_log) gl::seam::mark(gl::seam::Draw::kWidgetDone, c_->h_canvas, h_w, ui4_surf_id, t_logged, r, ui2_state);
        (void)lock(Rank::kWidget);
        // The record lives while the hierarchy lock is held: destruction
        // unlinks under it.
        w->t_update_rect = GL_RECT_T{};
        if (b_compose) {
            // The target keeps the clipper of the last widget painted
            // straight onto it: this widget's area first.
            (void)x_gl_set_clip(c_->h_gc2, &r);  // a context that refuses keeps the last clip
            bool b_opaque = ui1_alpha == 255 && kind == WGL_PAINT_KIND_OPAQUE_BK &&
                            (st.ui2_active & (WGL_ANIM_TYPE_ALPHA | WGL_ANIM_TYPE_MARKER)) == 0;
            paint_compose(c_, h_target_, r, ui1_alpha, st, b_opaque);
        }
    }

    static int32_t clamp_add(int32_t a, int32_t b) {
        int64_t v = static_cast<int64_t>(a) + b;
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    }
    static int32_t clamp_sub(int32_t a, int32_t b) {
        int64_t v = static_cast<int64_t>(a) - b;
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    }

    Canvas *c_;
    GL_RECT_T r_;
    HANDLE_T h_target_ = NULL_HANDLE;
    uint32_t n_floats_ = 0;
    int group_depth_ = 0;

public:
    // What was painted, in order, for the test kit's observer.
    static constexpr uint32_t kPaintedMax = 256;
    WglPainted at_painted_[kPaintedMax];
    uint32_t n_painted_ = 0;
};

// Step 2: which canvas is painted, over what, and how.
struct Choice {
    Canvas *pt_paint;
    GL_RECT_T t_rect;
    bool b_direct;
    bool b_force;
    bool b_empty;
};

Choice choose(Canvas *c, const GL_RECT_T &region, Notices &ns) {
    Choice ch{c, region, /*b_direct=*/false, /*b_force=*/false, /*b_empty=*/false};
    Canvas *p = c->pt_primary != nullptr ? c->pt_primary : c;
    Canvas *s = p->pt_shadow;
    if (s == nullptr) {
        uint8_t v = canvas_visible(c, false) ? 1 : 0;
        if (v != c->b_has_visibles) {
            c->b_has_visibles = v;
            ns.add(c, WGL_MSG_CANVAS_VISIBLE);
        }
        ch.b_empty = v == 0;
        return ch;
    }
    uint8_t vp = canvas_visible(p, false) ? 1 : 0, vs = canvas_visible(s, false) ? 1 : 0;
    bool b_changed_p = vp != p->b_has_visibles, b_changed_s = vs != s->b_has_visibles;
    p->b_has_visibles = vp;
    s->b_has_visibles = vs;
    auto visibles = [&] {
        if (b_changed_p) ns.add(p, WGL_MSG_CANVAS_VISIBLE);
        if (b_changed_s) ns.add(s, WGL_MSG_CANVAS_VISIBLE);
    };
    auto shows = [&] {
        ns.add(p, WGL_MSG_CANVAS_SHOW);
        ns.add(s, WGL_MSG_CANVAS_SHOW);
    };
    bool b = vp != 0, a = p->b_shown != 0;
    if (b == a) {
        if (c->b_full_refresh) {
            p->b_full_refresh = s->b_full_refresh = 0;
            c->b_shown = 1;
            shows();
            ch.b_direct = true;
        } else if (c == p && p->b_switch_pending) {
            if (b) {
                block_timer_stop();
                p->b_shown = 1;
                p->b_switch_pending = s->b_switch_pending = 0;
                ch.t_rect = whole(p);
            } else {
                ch.b_force = true;
            }
        } else {
            visibles();
        }
    } else if (a) {  // the primary lost its last visible widget
        p->b_shown = s->b_shown = 0;
        p->b_switch_pending = s->b_switch_pending = 1;
        (void)x_timer_start(g_mgr.h_refresh_timer, g_mgr.ui4_block_ms.load(std::memory_order_relaxed), TIMER_MODE_ONCE,
                            block_timer_cb, p);  // without the timer the shadow waits
        visibles();
        ch.pt_paint = p;
        ch.b_force = true;
    } else {  // the primary got visible widgets
        ch.pt_paint = p;
        if (p->b_switch_pending) {
            block_timer_stop();
            p->b_shown = 1;
            p->b_switch_pending = s->b_switch_pending = 0;
            ch.t_rect = whole(p);
        } else if (p->b_full_refresh) {
            p->b_full_refresh = s->b_full_refresh = 0;
            p->b_shown = 1;
            ch.t_rect = whole(c);
            ch.b_direct = true;
        } else {
            p->b_shown = p->b_shown ? 0 : 1;
            s->b_shown = s->b_shown ? 0 : 1;
            ch.pt_paint = p->b_shown ? p : s;
            ch.t_rect = whole(ch.pt_paint);
            ch.b_direct = true;
            shows();
        }
    }
    return ch;
}

// Steps 9 to 11 after the widgets: the pixels reach the plane.
void present(Canvas *c, const GL_RECT_T &r, HANDLE_T h_target, bool b_direct, bool b_blank) {
    bool b_cmp = g_mgr.b_cmp_compose != 0;
    if (same_rect(r, whole(c))) (void)x_gl_osd_wait_vdp();  // a failed wait only risks tearing
    if (c->h_surf_effect != NULL_HANDLE) (void)x_gl_surface_set_clipper(c->h_surf_effect, NULL_HANDLE);  // as below
    if (b_direct) {
        (void)x_gl_surface_set_clipper(c->h_surf_front, NULL_HANDLE);  // none set is fine
        if (b_cmp) {
            (void)x_gl_plane_flip(c->h_plane, NULL_HANDLE, TRUE);  // detached while the copies run
            paint_compressed_copy(c);
        } else {
            (void)x_gl_plane_flip(c->h_plane, c->h_view, TRUE);  // a refused flip keeps the last view
        }
    } else {
        (void)x_gl_surface_set_clipper(h_target, NULL_HANDLE);    // as above
        if (b_blank) (void)x_gl_plane_enable(c->h_plane, FALSE);  // the copy shows either way
        (void)x_gl_surface_blt(c->h_surf_front, h_target, r.i4_left, r.i4_top, r.i4_left, r.i4_top, width(r), height(r),
                               0, b_cmp ? 0 : GL_SYNC);  // a lost copy leaves the last frame
        if (b_cmp) paint_compressed_copy(c);
        if (b_blank) (void)x_gl_plane_enable(c->h_plane, TRUE);  // as above
    }
    trace(WGL_TRACE_COPY_DONE, 0);
    (void)gl_plane_notify_drv_update(c->h_plane);  // the driver polls besides
}

}  // namespace

int32_t paint_canvas(Canvas *pt_canvas, const GL_RECT_T &t_rect, bool b_sync) {
    if (pt_canvas == nullptr) {
        x_dbg_stmt("\n{WGL} _paint_canvas with NULL canvas pointer. File : %s, Line : %d\n", "wgl_api", __LINE__);
        x_dbg_stmt("%s: ", "wgl_api");
        x_dbg_abort(__LINE__, 0x2D00000);
    }
    Notices ns;
    int32_t ret = WGLR_OK;
    bool b_watch = painted_observed();
    WglPainted painted[Pass::kPaintedMax];
    uint32_t n_painted = 0;
    Canvas *pt_painted_on = pt_canvas;
    {
        Guard gh(Rank::kHierarchy);
        Guard gw(Rank::kWidget);
        if (!gh.ok() || !gw.ok()) return WGLR_OS_FAILED;
        trace(WGL_TRACE_PAINT, 0);
        Choice ch = choose(pt_canvas, t_rect, ns);
        Canvas *c = ch.pt_paint;
        anim_widen_by_finished(c, &ch.t_rect);
        ch.t_rect = intersect(ch.t_rect, whole(c));
        bool b_blank = same_rect(ch.t_rect, whole(c)) && !canvas_visible(c, true);
        if (c->b_shown || ch.b_force) {
            Pass pass(c, ch.t_rect);
            if (!pass.prepare(ch.b_direct)) {
                ret = WGLR_INTERNAL;
            } else {
                pass.widgets();
                if (b_watch) {
                    n_painted = std::min<uint32_t>(pass.n_painted_, 256);
                    std::copy(pass.at_painted_, pass.at_painted_ + n_painted, painted);
                    pt_painted_on = c;
                }
                (void)gw.release();  // a failed release is counted by the checker
                present(c, ch.t_rect, pass.target(), ch.b_direct, b_blank || ch.b_empty);
            }
        }
    }
    report_painted(pt_painted_on, painted, n_painted);
    ns.call();
    report_paint(pt_canvas, t_rect, b_sync);
    return ret;
}

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_repaint(HANDLE_T h_container, const GL_RECT_T *pt_rect, BOOL_T b_sync) {
    if (pt_rect != nullptr && rect_empty(*pt_rect)) return WGLR_INV_ARG;
    Canvas *c = canvas_of(h_container);
    GL_RECT_T r{};
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        if (c != nullptr) {
            r = pt_rect != nullptr ? intersect(*pt_rect, whole(c)) : whole(c);
        } else {
            Widget *w = live_widget_of(h_container);
            if (w == nullptr) return WGLR_INV_HANDLE;
            if ((w->ui2_state & WGL_STATE_VIS_CHANGED) == 0 && !shown(w)) return WGLR_OK;
            c = canvas_of_widget(w);
            if (c == nullptr) return WGLR_INV_HANDLE;
            int64_t l = 0, t = 0, rt = static_cast<int64_t>(w->t_rect.i4_right) - w->t_rect.i4_left,
                    b = static_cast<int64_t>(w->t_rect.i4_bottom) - w->t_rect.i4_top;
            if (pt_rect != nullptr) {
                l = std::max<int64_t>(l, pt_rect->i4_left);
                t = std::max<int64_t>(t, pt_rect->i4_top);
                rt = std::min<int64_t>(rt, pt_rect->i4_right);
                b = std::min<int64_t>(b, pt_rect->i4_bottom);
            }
            // Up through the widget and its ancestors, clipped by each.
            for (const Widget *q = w; q != nullptr; q = q->pt_parent) {
                l = std::max<int64_t>(l + q->t_rect.i4_left, q->t_rect.i4_left);
                t = std::max<int64_t>(t + q->t_rect.i4_top, q->t_rect.i4_top);
                rt = std::min<int64_t>(rt + q->t_rect.i4_left, q->t_rect.i4_right);
                b = std::min<int64_t>(b + q->t_rect.i4_top, q->t_rect.i4_bottom);
                if (rt <= l || b <= t) return WGLR_INV_ARG;
            }
            r = GL_RECT_T{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(rt),
                          static_cast<int32_t>(b)};
        }
    }
    if (rect_empty(r)) return WGLR_INV_ARG;
    if (b_sync != 0) return paint_canvas(c, r, true);
    WmMsg m{};
    m.ui4_kind = kWmRepaint;
    m.pt_canvas = c;
    m.t_rect = r;
    return wm_post(m) == OSR_OK ? WGLR_OK : WGLR_OS_FAILED;
}

}  // extern "C"
