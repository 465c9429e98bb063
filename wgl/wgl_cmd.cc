// Notifications from a child to its parent (266) and commands (267) to one
// widget or to whole trees, in the caller's thread with no lock held
// around the procedures.
#include "wgl/wgl_lock.h"
#include "wgl/wgl_tree.h"
#include "x_handle.h"
#include "x_mem.h"

namespace tvmw::wgl {

namespace {

// The live widgets of a walk, parents before children, siblings bottom
// to top; subtrees of widgets being destroyed are left out.
class Walk {
public:
    Walk() = default;
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;
    ~Walk() { x_mem_free(ph_); }
    void subtree(const Widget *w) {
        if ((w->ui2_state & WGL_STATE_DESTROYING) != 0) return;
        add(w->h_widget);
        for (const Widget *c = w->pt_child_first; c != nullptr; c = c->pt_next) subtree(c);
    }
    void canvas(const Canvas *c) {
        for (const Branch *b = c->pt_branch_first; b != nullptr; b = b->pt_next) {
            for (const Widget *w = b->pt_top_first; w != nullptr; w = w->pt_next) subtree(w);
        }
    }
    bool oom() const { return b_oom_; }
    // Message 267 to each in turn, each re-checked as it comes: one
    // destroyed by an earlier procedure is passed over.
    void send(uint32_t ui4_cmd, WGL_CMD_PARAM_T *pt_pair) const {
        for (size_t i = 0; i < n_; ++i) {
            WGL_WIDGET_PROC_T pf = nullptr;
            {
                Guard g(Rank::kWidget);
                Widget *w = g.ok() ? live_widget_of(ph_[i]) : nullptr;
                if (w == nullptr) continue;
                pf = w->pf_proc;
            }
            (void)call_proc(ph_[i], pf, WGL_MSG_COMMAND, reinterpret_cast<void *>(static_cast<uintptr_t>(ui4_cmd)),
                            pt_pair);  // answers are not collected
        }
    }

private:
    void add(HANDLE_T h) {
        if (b_oom_) return;
        if (n_ == cap_) {
            size_t nc = cap_ == 0 ? 32 : cap_ * 2;
            auto *p = static_cast<HANDLE_T *>(x_mem_realloc(ph_, nc * sizeof(HANDLE_T)));
            if (p == nullptr) {
                b_oom_ = true;
                return;
            }
            ph_ = p;
            cap_ = nc;
        }
        ph_[n_++] = h;
    }
    HANDLE_T *ph_ = nullptr;
    size_t n_ = 0, cap_ = 0;
    bool b_oom_ = false;
};

}  // namespace

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_send_notify(HANDLE_T h_parent, uint32_t ui4_code, HANDLE_T h_child, WGL_NOTIFY_T *pt_nfy) {
    (void)ui4_code;  // the code travels in the record
    if (pt_nfy == nullptr) return WGLR_INV_HANDLE;
    WGL_WIDGET_PROC_T pf = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *p = live_widget_of(h_parent);
        if (p == nullptr || live_widget_of(h_child) == nullptr) return WGLR_INV_HANDLE;
        pf = p->pf_proc;
    }
    return call_proc(h_parent, pf, WGL_MSG_NOTIFY, reinterpret_cast<void *>(static_cast<uintptr_t>(h_child)), pt_nfy);
}

TVMW_API int32_t x_wgl_do_cmd(HANDLE_T h_widget, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    WGL_CMD_PARAM_T pair{pv_param1, pv_param2};
    int32_t r =
        x_wgl_send_msg(h_widget, WGL_MSG_COMMAND, reinterpret_cast<void *>(static_cast<uintptr_t>(ui4_cmd)), &pair);
    return r == WGLR_NOT_CONSUMED ? WGLR_OK : r;
}

TVMW_API int32_t x_wgl_broadcast_cmd(HANDLE_T h_widget, HANDLE_T h_container, uint32_t ui4_cmd, void *pv_param1,
                                     void *pv_param2) {
    const HANDLE_T h = h_widget != NULL_HANDLE ? h_widget : h_container;
    Walk walk;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        HANDLE_TYPE_T e_type = 0;
        void *pv = nullptr;
        if (handle_get_type_obj(h, &e_type, &pv) != HR_OK) return WGLR_INV_HANDLE;
        if (is_widget_type(e_type)) {
            auto *w = static_cast<Widget *>(pv);
            if ((w->ui2_state & WGL_STATE_DESTROYING) != 0) return WGLR_INV_TYPE;
            walk.subtree(w);
        } else if (e_type == HT_WGL_CANVAS) {
            walk.canvas(static_cast<Canvas *>(pv));
        } else if (e_type == HT_GL_PLANE) {
            for (const Canvas *c = g_mgr.pt_canvas_first; c != nullptr; c = c->pt_next) {
                if (c->pv_plane_obj == pv) walk.canvas(c);
            }
        } else {
            return WGLR_INV_TYPE;
        }
        if (walk.oom()) return WGLR_OUT_OF_MEMORY;
    }
    WGL_CMD_PARAM_T pair{pv_param1, pv_param2};
    walk.send(ui4_cmd, &pair);
    return WGLR_OK;
}

}  // extern "C"
