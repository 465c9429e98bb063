// The list box widget, shared by its parts: the record, the hold and the
// helpers (wgl_lb.cc), the highlight animation (wgl_lb_anim.cc) and the
// commands (wgl_lb_cmd.cc).
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_INTERNAL_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_INTERNAL_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/lb/wgl_lb_cnt.h"
#include "wgl/widgets/lb/wgl_lb_elem.h"
#include "wgl/widgets/lb/wgl_lb_sel.h"
#include "wgl/widgets/lb/wgl_lb_timer.h"
#include "x_mem.h"
#include "x_iom.h"
#include "x_timer.h"
#include "x_wgl_anim.h"
#include "x_wgl_bidi.h"
#include "x_wgl_img.h"
#include "x_wgl_lb.h"

namespace tvmw::wgl::lb {

using tvmw::wgl::w::as_param;
using tvmw::wgl::w::word;

constexpr uint16_t kNone = WGL_LB_NO_INDEX;
// 0: no key.
constexpr WGL_LB_KEY_MAP_T kDefaultKeys = {/*ui4_key_next=*/BTN_CURSOR_DOWN, /*ui4_key_prev=*/BTN_CURSOR_UP,
                                           /*ui4_key_select=*/BTN_SELECT, /*ui4_key_page_up=*/0,
                                           /*ui4_key_page_down=*/0};

// State byte.
constexpr uint8_t kDisabled = 0x01, kFocused = 0x02, kSelHeld = 0x04, kAnimOn = 0x08, kAnimRun = 0x10;

// Highlight animation: the action maps, one per kind of move, and the
// paths of a map that one move may use.
constexpr uint8_t kAnimActions = 13, kAnimMaxPaths = 9;
constexpr uint8_t kActPrev = 3, kActNext = 4, kActSetHlt = 9, kActPageUp = 11, kActPageDown = 12;

struct LbInst {
    // First: the framework steps the animation record an instance keeps
    // first (ticks come back as WGL_MSG_ANIM_TICK). NULL while it is off.
    WGL_ANIM_T *pt_anim;
    uint32_t ui4_style;
    HANDLE_T h_parent;
    HANDLE_T h_widget;
    uintptr_t pv_app_data;
    uint16_t ui2_elem_max;
    WGL_LB_KEY_MAP_T t_key_map;
    int16_t i2_scroll_margin;
    WGL_LB_ELEM_CB_T t_elem_cb;
    uint8_t ui1_bidi_auto;
    uint8_t ui1_bidi_level;
    uint8_t ui1_col_num;
    WGL_LB_COL_T *at_col;
    WGL_LB_COL_INIT_T *at_col_init;
    WGL_LB_ELEM_LAYOUT_T t_layout;
    uint8_t ui1_state;
    WGL_LB_SEL_T t_sel;  // the list with its cursor, highlight and selection
    WGL_LB_ELEM_T *pt_free;
    ANM_TRP_T t_timer_pool;  // the timers serving the content's requests
    uint32_t ui4_options;
    WGL_CONTENT_INTF_T t_cnt_intf;
    WGL_BORDER_INTF_T t_bdr_intf;
    void *pv_cnt_inst;
    void *pv_bdr_inst;
    WGL_ANIM_DATA_T t_anim_desc;  // the running move's steps
    WGL_ANIM_MAP_T at_anim_map[kAnimActions];
    uint16_t ui2_anim_from, ui2_anim_to;  // the move in flight; kNone when none
    GL_RECT_T at_anim_rect[2];            // where the from and the to element are shown
    GL_RECT_T t_anim_area;                // the sliding highlight's last frame
};

inline bool has(const LbInst *p, uint32_t s) { return (p->ui4_style & s) != 0; }
inline uint16_t count(const LbInst *p) { return p->t_sel.t_list.ui2_num; }
inline uint16_t hlt(const LbInst *p) { return p->t_sel.ui2_hlt; }
inline uint16_t u16(const void *pv) { return static_cast<uint16_t>(word(pv) & 0xFFFFu); }

inline int32_t cnt(LbInst *p, uint32_t cmd, void *a = nullptr, void *b = nullptr) {
    if (p->pv_cnt_inst == nullptr || p->t_cnt_intf.pf_cmd_proc == nullptr) return WGLR_INTERNAL;
    return p->t_cnt_intf.pf_cmd_proc(p->pv_cnt_inst, cmd, a, b);
}

inline WGL_LB_ELEM_T *at(LbInst *p, uint16_t i) { return wgl_lb_list_at(&p->t_sel.t_list, i); }

// The caller's hold on the record.
struct Ctx {
    HANDLE_T h;
    LbInst *p;
    void release() { (void)wgl_release_instance(h, p); }  // the hold is ours: its end cannot fail usefully
    int32_t retake() {
        void *pv = nullptr;
        if (wgl_get_instance(h, &pv) != WGLR_OK) {
            p = nullptr;
            return WGLR_INV_HANDLE;
        }
        if (pv == nullptr) {
            (void)wgl_release_instance(h, pv);  // -13 whatever the release says
            p = nullptr;
            return WGLR_INTERNAL;
        }
        p = static_cast<LbInst *>(pv);
        return WGLR_OK;
    }
};

// Notifications, repaint, highlight moves, pages, selection, cells,
// elements and states (wgl_lb.cc).
int32_t notify_change(Ctx &c, const WGL_LB_SEL_CHANGE_T &chg);
int32_t repaint_dirty(Ctx &c);
int32_t repaint_all(Ctx &c);
int32_t ensure_visible(LbInst *p, uint16_t idx, bool b_move, bool *pb_moved);
void mark_dirty(LbInst *p, bool b_moved, uint16_t old, uint16_t now);
void update_range(LbInst *p, uint16_t first, uint16_t last);
int32_t set_hlt(Ctx &c, uint16_t idx, bool b_no_nfy, uint8_t action = 0);
int32_t hlt_step(Ctx &c, int dir, bool b_repaint);
int32_t set_view(LbInst *p, uint16_t idx, uint16_t slot);
int32_t page(Ctx &c, bool b_down, bool b_repaint);
size_t w2s_len(const UTF16_T *s);
void copy_text(const LbInst *p, UTF16_T *dst, const UTF16_T *src, uint32_t cap);
bool img_ok(HANDLE_T h);
bool set_ok(const WGL_LB_IMG_SET_T *s);
int32_t store_text(LbInst *p, WGL_LB_ELEM_T *e, uint8_t col, const UTF16_T *text);
void clear_cells(LbInst *p, WGL_LB_ELEM_T *e);
int32_t fill_cells(LbInst *p, WGL_LB_ELEM_T *e, const void *const *arr);
bool fixed(const LbInst *p);
int32_t insert(Ctx &c, uint16_t idx, const WGL_LB_ELEM_DATA_T *data, bool b_append);
int32_t remove(Ctx &c, uint16_t idx);
int32_t remove_all(LbInst *p);
int32_t set_states(LbInst *p, const uint8_t *st, uint32_t n);
int32_t disable(Ctx &c, uint16_t idx);
int32_t enable(Ctx &c, uint16_t idx);
int32_t unhlt(Ctx &c, uint16_t idx, bool b_no_nfy);
int32_t get_sel(LbInst *p, uint16_t cap, uint16_t *out);
int32_t unsel_all(Ctx &c);

// Highlight animation (wgl_lb_anim.cc).
bool anim_allowed(const LbInst *p, uint8_t action);
void anim_end_now(LbInst *p);
int32_t anim_free(LbInst *p);
int32_t anim_enable(LbInst *p, bool b_keep_style, uint32_t ui4_style);
int32_t anim_reset_map(LbInst *p, const uint8_t *pui1_action);
void anim_prepare(LbInst *p, uint16_t old, uint16_t to);
int32_t anim_start(Ctx &c, uint8_t action);
int32_t anim_tick(Ctx &c, uint32_t t);

// Commands (wgl_lb_cmd.cc).
bool has_border(const LbInst *p);
int32_t bdr_cmd(LbInst *p, uint32_t cmd, void *pv1, void *pv2);
int32_t cmd_proc(Ctx &c, uint32_t cmd, void *pv1, void *pv2);

}  // namespace tvmw::wgl::lb

#endif
