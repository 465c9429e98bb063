// A host of the grid browser for tests: the ten callbacks over a vector of
// items (state, item data with custom targets), a log of every call, and
// optionally one child frame per container coloured from a ramp by the item
// it shows (built in callback 1, recoloured by command in callbacks 3 and
// 4, as the host rules allow). States follow callbacks 5 and 6 as a real
// host keeps them.
#ifndef TVMW_TESTS_SUPPORT_MBW_FAKE_HOST_H
#define TVMW_TESTS_SUPPORT_MBW_FAKE_HOST_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_mbw.h"
#include "x_wgl_test.h"

namespace tvmw::test {

struct MbwCall {
    uint32_t cb;      // 1..8
    uint32_t reason;  // callbacks 3 and 4
    uint32_t first;   // callbacks 3, 7, 8; the item of 4, 5, 6
    uint32_t last;    // callbacks 3, 7, 8; the bits of 5 and 6
    uint32_t ctnr;    // callback 3: the first container's index (0xFFFF: not one of them)
    uint16_t state;   // callbacks 3 and 4: the browser state
    bool operator==(const MbwCall &o) const {
        return cb == o.cb && reason == o.reason && first == o.first && last == o.last && ctnr == o.ctnr;
    }
};

class MbwFakeHost {
public:
    std::vector<uint32_t> state;
    std::vector<WGL_MBW_ITEM_DATA_T> data;
    int32_t i4_accept = 1;
    bool b_children = false;
    int32_t i4_item_w = 0, i4_item_h = 0;  // the children's size
    WGL_MBW_HLT_ITEM_INFO_T t_hlt{1, 0, 0, 0, 0, 0};
    uint32_t ui4_focus_argb = 0xFFFFD000u;
    HANDLE_T h_browser = NULL_HANDLE;
    std::vector<HANDLE_T> ctnrs, kids;
    HANDLE_T h_hlt = NULL_HANDLE, h_hlt_kid = NULL_HANDLE;
    // With b_count_draws, callback 3 notes how many drawing calls the draw
    // log held when it ran (to order it against a paint).
    bool b_count_draws = false;
    std::vector<uint32_t> draws_at_cb3;

    void items(uint32_t n) {
        state.assign(n, 0);
        data.assign(n, WGL_MBW_ITEM_DATA_T{1, 0, 1, 0, {}});
    }
    void custom(uint32_t i, uint32_t kind, uint32_t target) {
        data[i].ui4_flags |= WGL_MBW_ITEM_FLAG_CUSTOM_NVGT;
        data[i].ui4_nvgt_mask |= 1u << kind;
        data[i].aui4_target[kind] = target;
    }
    static uint32_t ramp(uint32_t i) {
        return 0xFF000000u | ((40u + i * 7u) % 256u) << 16 | ((200u - i * 5u) % 256u) << 8 | ((60u + i * 11u) % 256u);
    }
    std::vector<MbwCall> calls() {
        std::lock_guard<std::mutex> g(mu_);
        return log_;
    }
    std::vector<MbwCall> calls(uint32_t cb) {
        std::vector<MbwCall> v;
        for (const MbwCall &c : calls())
            if (c.cb == cb) v.push_back(c);
        return v;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mu_);
        log_.clear();
    }
    WGL_MBW_FCT_TBL_T table() {
        return WGL_MBW_FCT_TBL_T{1,       1,        create_nfy, destroy_nfy, update_ctnr, update_hlt,
                                 enabled, disabled, get_data,   get_state,   reserved,    reserved};
    }
    // The host being created: callback 1 finds it here.
    static inline MbwFakeHost *creating = nullptr;

private:
    static MbwFakeHost *of(uintptr_t z) { return reinterpret_cast<MbwFakeHost *>(z); }
    void note(const MbwCall &c) {
        std::lock_guard<std::mutex> g(mu_);
        log_.push_back(c);
    }
    static void color(HANDLE_T h, uint32_t argb) {
        WGL_COLOR_INFO_T c{};
        c.ui4_kind = WGL_COLOR_SET_STANDARD;
        GL_COLOR_T v{};
        v.a = static_cast<uint8_t>(argb >> 24);
        v.u1.r = static_cast<uint8_t>(argb >> 16);
        v.u2.g = static_cast<uint8_t>(argb >> 8);
        v.u3.b = static_cast<uint8_t>(argb);
        c.at_color[0] = c.at_color[1] = c.at_color[2] = v;
        (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, reinterpret_cast<void *>(uintptr_t{WGL_CLR_BK}),
                           &c);  // a test host: a failure shows in the pictures
    }
    static HANDLE_T child(HANDLE_T parent, GL_RECT_T r) {
        HANDLE_T h = NULL_HANDLE;
        if (x_wgl_create_widget(parent, WGL_WIDGET_TYPE_FRAME, WGL_CONTENT_TYPE_FRAME, WGL_BORDER_TYPE_NULL, &r,
                                nullptr, 255, WGL_STL_BK_COLOR, nullptr, &h) != WGLR_OK)
            return NULL_HANDLE;
        (void)x_wgl_set_visibility(h, 0);  // shown with its container
        return h;
    }
    static int32_t create_nfy(HANDLE_T h, uintptr_t *pz, const WGL_MBW_ITEM_CTNR_INFO_T *pi) {
        MbwFakeHost *s = creating;
        *pz = reinterpret_cast<uintptr_t>(s);
        s->h_browser = h;
        s->ctnrs.clear();
        s->kids.clear();
        for (uint32_t k = 0; k < pi->ui4_ctnr_num; ++k) s->ctnrs.push_back(pi->pt_ctnr[k].h_item_ctnr);
        s->h_hlt = pi->pt_hlt_ctnr->h_item_ctnr;
        s->note({1, 0, pi->ui4_ctnr_num, 0, 0, 0});
        if (s->b_children) {
            for (HANDLE_T c : s->ctnrs) s->kids.push_back(child(c, {0, 0, s->i4_item_w, s->i4_item_h}));
            color(s->h_hlt, s->ui4_focus_argb);
            const WGL_MBW_HLT_ITEM_INFO_T &m = s->t_hlt;
            s->h_hlt_kid = child(s->h_hlt, {m.ui2_margin_left, m.ui2_margin_top, m.ui2_margin_left + s->i4_item_w,
                                            m.ui2_margin_top + s->i4_item_h});
        }
        return s->i4_accept;
    }
    static int32_t destroy_nfy(uintptr_t z, HANDLE_T, const WGL_MBW_ITEM_CTNR_INFO_T *pi) {
        of(z)->note({2, 0, pi->ui4_ctnr_num, 0, 0, 0});
        return 0;
    }
    uint32_t index_of(const WGL_MBW_ITEM_CTNR_T *pc) const {
        for (uint32_t k = 0; k < ctnrs.size(); ++k)
            if (ctnrs[k] == pc->h_item_ctnr) return k;
        return 0xFFFF;
    }
    static int32_t update_ctnr(uintptr_t z, HANDLE_T, uint16_t st, uint32_t reason, uint32_t f, uint32_t l,
                               WGL_MBW_ITEM_CTNR_T *pc) {
        MbwFakeHost *s = of(z);
        const uint32_t k = s->index_of(pc);
        s->note({3, reason, f, l, k, st});
        if (s->b_count_draws) {
            std::lock_guard<std::mutex> g(s->mu_);
            s->draws_at_cb3.push_back(x_wgl_test_draws_get(nullptr, 0));
        }
        if (s->b_children && k != 0xFFFF) {
            for (uint32_t i = f; i <= l && k + (i - f) < s->kids.size(); ++i) color(s->kids[k + (i - f)], ramp(i));
        }
        return 0;
    }
    static int32_t update_hlt(uintptr_t z, HANDLE_T, uint16_t st, uint32_t reason, uint32_t i, WGL_MBW_ITEM_CTNR_T *) {
        MbwFakeHost *s = of(z);
        s->note({4, reason, i, 0, 0, st});
        if (s->b_children) color(s->h_hlt_kid, ramp(i));
        return 0;
    }
    static int32_t enabled(uintptr_t z, HANDLE_T, uint32_t i, uint32_t bits) {
        MbwFakeHost *s = of(z);
        s->note({5, 0, i, bits, 0, 0});
        if (i < s->state.size()) s->state[i] |= bits;
        return 0;
    }
    static int32_t disabled(uintptr_t z, HANDLE_T, uint32_t i, uint32_t bits) {
        MbwFakeHost *s = of(z);
        s->note({6, 0, i, bits, 0, 0});
        if (i < s->state.size()) s->state[i] &= ~bits;
        return 0;
    }
    static int32_t get_data(uintptr_t z, HANDLE_T, uint32_t f, uint32_t l, uint32_t, WGL_MBW_ITEM_DATA_T *pd) {
        MbwFakeHost *s = of(z);
        s->note({7, 0, f, l, 0, 0});
        for (uint32_t i = f; i <= l && i < s->data.size(); ++i) pd[i - f] = s->data[i];
        return 0;
    }
    static int32_t get_state(uintptr_t z, HANDLE_T, uint32_t f, uint32_t l, uint32_t *ps) {
        MbwFakeHost *s = of(z);
        s->note({8, 0, f, l, 0, 0});
        for (uint32_t i = f; i <= l && i < s->state.size(); ++i) ps[i - f] = s->state[i];
        return 0;
    }
    static int32_t reserved(uintptr_t, HANDLE_T) { return 0; }

    std::mutex mu_;
    std::vector<MbwCall> log_;
};

}  // namespace tvmw::test

#endif
