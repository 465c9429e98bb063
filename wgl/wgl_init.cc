// wgl_init: the widget manager's start-up. Locks and lists come first, so
// that nothing the input client or the thread may call finds them missing,
// and the thread last, so that no step after it can fail; a failing step
// undoes every step before it, in reverse, so that the host can try again.
#include <cstring>

#include "graphics/gl_obj.h"
#include "wgl/wgl_key.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_own_thread.h"
#include "x_dbg.h"
#include "x_handle.h"
#include "x_iom.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl_anim.h"
#include "x_wgl_tool.h"

namespace tvmw::wgl {

Manager g_mgr;

namespace {

constexpr uint64_t kKeyGroups = 0x1F7F;

int32_t autofree(HANDLE_T h_handle, HANDLE_TYPE_T e_type) {
    if (e_type == HT_WGL_APP) return x_wgl_unregister(h_handle) == WGLR_OK ? WGLR_OK : WGLR_INV_HANDLE;
    if (e_type > HT_WGL_APP && e_type <= HT_WGL_WIDGET_END) return WGLR_OK;
    return WGLR_INTERNAL;
}

// What wgl_init made, undone in reverse.
struct Made {
    bool b_tables = false, b_palette = false, b_locks = false, b_queue = false, b_timer = false, b_iom = false;
    // The auto-free table stays registered: it is replaced by the next try,
    // and no handle it serves exists before start-up succeeds.
    void undo() {
        if (b_iom) (void)x_iom_close(g_mgr.h_iom);                 // our own client, just opened
        if (b_timer) (void)x_timer_delete(g_mgr.h_refresh_timer);  // nothing runs it yet
        if (b_queue) (void)x_msg_q_delete(g_mgr.h_wm_q);           // nobody else has it
        if (b_locks) locks_destroy();
        if (b_palette) (void)x_gl_obj_free(g_mgr.h_palette);  // our only handle
        if (b_tables) {
            x_mem_free(g_mgr.pv_float_clips);
            x_mem_free(g_mgr.pv_float_widgets);
        }
        g_mgr.h_iom = g_mgr.h_refresh_timer = g_mgr.h_wm_q = g_mgr.h_palette = NULL_HANDLE;
        g_mgr.pv_float_clips = g_mgr.pv_float_widgets = nullptr;
    }
};

const HANDLE_AUTOFREE_FCT_T g_autofree_tbl[20] = {autofree, autofree, autofree, autofree, autofree, autofree, autofree,
                                                  autofree, autofree, autofree, autofree, autofree, autofree, autofree,
                                                  autofree, autofree, autofree, autofree, autofree, autofree};

}  // namespace

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t wgl_init(WGL_CONFIG_T t_cfg) {
    if (t_cfg.pt_thread_cfg == nullptr) return WGLR_INV_ARG;
    // Started: its thread too, should a notify have ended it with no successor.
    if (g_mgr.b_ready.load(std::memory_order_acquire)) return wm_thread_owner().ensure() ? WGLR_OK : WGLR_INIT_FAILED;
    Manager &m = g_mgr;
    m.ui4_width = t_cfg.ui4_width != 0 ? t_cfg.ui4_width : 1280;
    m.ui4_height = t_cfg.ui4_height != 0 ? ((t_cfg.ui4_height + 1) & ~1u) : 720;
    m.e_clr_mode = t_cfg.e_clr_mode;
    m.b_fixed_size = static_cast<uint8_t>(t_cfg.b_fixed_size);
    m.b_effect_surf = static_cast<uint8_t>(t_cfg.b_no_effect_surf) == 0 ? 1 : 0;
    m.b_effect_surf2 = static_cast<uint8_t>(t_cfg.b_effect_surf2);
    m.b_cmp_compose = static_cast<uint8_t>(t_cfg.b_cmp_compose);
    m.b_using_cmp_compose = static_cast<uint8_t>(t_cfg.b_using_cmp_compose);
    m.t_canvas_clr = t_cfg.pt_canvas_color != nullptr ? *t_cfg.pt_canvas_color : GL_COLOR_T{};
    m.ui1_max_floats = static_cast<uint8_t>(t_cfg.ui1_max_floats) != 0 ? static_cast<uint8_t>(t_cfg.ui1_max_floats) : 4;
    const WGL_THREAD_CFG_T &th = *t_cfg.pt_thread_cfg;

    Made made;
    m.pv_float_clips = x_mem_calloc(m.ui1_max_floats, sizeof(GL_RECT_T));
    m.pv_float_widgets = x_mem_calloc(m.ui1_max_floats, sizeof(FloatWidget));
    if (m.pv_float_clips == nullptr || m.pv_float_widgets == nullptr) {
        x_mem_free(m.pv_float_clips);
        x_mem_free(m.pv_float_widgets);
        m.pv_float_clips = m.pv_float_widgets = nullptr;
        return WGLR_OUT_OF_MEMORY;
    }
    made.b_tables = true;
    auto fail = [&] {
        made.undo();
        return WGLR_INIT_FAILED;
    };

    uint16_t ui2_count = static_cast<uint16_t>(t_cfg.ui2_pal_count);
    const GL_COLOR_T *pt_colors = t_cfg.pt_pal_colors;
    if (pt_colors == nullptr || ui2_count == 0) {
        wgl_get_sys_clut(&pt_colors, &ui2_count);
    }
    if (x_gl_palette_create(m.e_clr_mode == 2 ? 2 : 8, ui2_count, pt_colors, &m.h_palette) != GLR_OK) return fail();
    made.b_palette = true;
    (void)wgl_anim_attr_init(nullptr);  // always 0
    if (handle_set_autofree_tbl(HT_WGL_APP, g_autofree_tbl) != HR_OK) return fail();
    if (locks_create() != 0) return fail();
    made.b_locks = true;
    {
        Guard g(Rank::kWidget);
        m.pt_app_first = m.pt_app_last = m.pt_active = nullptr;
        m.pt_canvas_first = nullptr;
    }
    uint16_t ui2_depth = th.ui2_num_msgs != 0 ? th.ui2_num_msgs : 128;
    if (x_msg_q_create(&m.h_wm_q, "wm_msg_q", sizeof(WmMsg), ui2_depth) != OSR_OK) return fail();
    made.b_queue = true;
    if (x_timer_create(&m.h_refresh_timer) != OSR_OK) return fail();
    made.b_timer = true;
    IOM_INP_SETTING_T t_set{};
    t_set.ui8_evt_grp_mask = kKeyGroups;
    t_set.ui2_rpt_delay = static_cast<uint16_t>(static_cast<uint16_t>(t_cfg.ui2_key_delay) / 10);
    t_set.ui2_rpt_itvl = static_cast<uint16_t>(static_cast<uint16_t>(t_cfg.ui2_key_period) / 10);
    if (x_iom_open(IOM_DEV_TYPE_IN_IRRC, IOM_UNIT_ANY, nullptr, &t_set, &m.h_iom, key_nfy, &m.h_iom) != IOMR_OK) {
        return fail();
    }
    made.b_iom = true;
    HANDLE_T arg[2] = {NULL_HANDLE, m.h_wm_q};
    if (wm_thread_owner().start(th.z_stack_size != 0 ? th.z_stack_size : 8192,
                                th.ui1_priority != 0 ? th.ui1_priority : 128, sizeof(arg), arg) != OSR_OK) {
        return fail();
    }
    m.b_ready.store(true, std::memory_order_release);
    return WGLR_OK;
}

// A host thread (not of the OS layer) is not the manager thread.
TVMW_API BOOL_T wgl_cur_thread_is_mw_thread(void) {
    HANDLE_T h = NULL_HANDLE;
    if (x_thread_self(&h) != OSR_OK) return FALSE;
    HANDLE_T wm = g_mgr.h_wm_thread.load(std::memory_order_acquire);
    return (wm != NULL_HANDLE && h == wm) ? TRUE : FALSE;
}

TVMW_API BOOL_T wgl_using_compressed_compose(void) { return g_mgr.b_using_cmp_compose; }

TVMW_API int32_t x_wgl_set_shadow_canvas_block_time(uint32_t ui4_ms) {
    if (ui4_ms == 0) return WGLR_INV_ARG;
    g_mgr.ui4_block_ms.store(ui4_ms, std::memory_order_relaxed);
    return WGLR_OK;
}

}  // extern "C"
