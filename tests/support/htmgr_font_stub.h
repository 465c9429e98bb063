// A font engine stand-in for the formatted-text document's tests: per font
// handle an advance per code point, height, descender, space width and row
// trims, failures to inject, and a count of the measuring calls. Installed
// through the document's test seam (absent from the installed library).
#ifndef TVMW_TESTS_SUPPORT_HTMGR_FONT_STUB_H
#define TVMW_TESTS_SUPPORT_HTMGR_FONT_STUB_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

#include "wgl/htmgr/htmgr_internal.h"

namespace tvmw::test {

struct StubFont {
    int16_t i2_height = 20;
    int16_t i2_descender = -4;
    int32_t i4_space = 10;
    uint16_t ui2_trim_top = 0;
    uint16_t ui2_trim_bottom = 0;
    bool b_reg = false;   // a fixed-width registration entry (with the trims)
    int32_t i4_fail = 0;  // nonzero: every call for this font answers it
    // Advance of a unit; by default the space width for every unit.
    std::function<int32_t(UTF16_T)> advance;
};

class FontStub {
public:
    FontStub() {
        active() = this;
        tvmw::wgl::htmgr::seam::set_font_ops(&kOps);
    }
    ~FontStub() {
        tvmw::wgl::htmgr::seam::set_font_ops(nullptr);
        active() = nullptr;
    }
    FontStub(const FontStub &) = delete;
    FontStub &operator=(const FontStub &) = delete;

    StubFont &operator[](HANDLE_T h) { return fonts_[h]; }
    std::map<HANDLE_T, std::pair<uint32_t, uint32_t>> images;  // image template sizes
    long measures = 0;                                         // calls of the two measuring functions
    int32_t i4_measure_fail = 0;                               // nonzero: measuring answers it (e.g. -12)

    int32_t adv(HANDLE_T h, UTF16_T u, const UTF16_T *special, uint16_t n_special, uint16_t special_w) {
        for (uint16_t i = 0; special != nullptr && i < n_special; ++i) {
            if (special[i] == u) return special_w;
        }
        StubFont &f = fonts_[h];
        return f.advance ? f.advance(u) : f.i4_space;
    }

private:
    static FontStub *&active() {
        static FontStub *p = nullptr;
        return p;
    }
    static StubFont *font(HANDLE_T h) {
        FontStub *s = active();
        return s == nullptr ? nullptr : &s->fonts_[h];
    }
    static int32_t height(HANDLE_T h, int16_t *pi2) {
        StubFont *f = font(h);
        if (f->i4_fail != 0) return f->i4_fail;
        *pi2 = f->i2_height;
        return 0;
    }
    static int32_t descender(HANDLE_T h, int16_t *pi2) {
        StubFont *f = font(h);
        if (f->i4_fail != 0) return f->i4_fail;
        *pi2 = f->i2_descender;
        return 0;
    }
    static int32_t space(const WGL_FRLM_T *, HANDLE_T h, int32_t *pi4) {
        StubFont *f = font(h);
        if (f->i4_fail != 0) return f->i4_fail;
        *pi4 = f->i4_space;
        return 0;
    }
    static int32_t reg(HANDLE_T h, const WGL_MSFS_FONT_REG_INFO_T **pp) {
        StubFont *f = font(h);
        if (!f->b_reg) return -1;
        static thread_local WGL_MSFS_FONT_REG_INFO_T info;
        std::memset(&info, 0, sizeof info);
        info.ui2_trim_top = f->ui2_trim_top;
        info.ui2_trim_bottom = f->ui2_trim_bottom;
        *pp = &info;
        return 0;
    }
    static bool is_break(UTF16_T u, const UTF16_T *brk) {
        for (; brk != nullptr && *brk != 0; ++brk) {
            if (*brk == u) return true;
        }
        return false;
    }
    // Greedy: all that fit; else up to the last break character that fits;
    // without a break table, every unit that fits.
    static int32_t box(HANDLE_T h, const UTF16_T *s, uint32_t n, BOOL_T, int32_t box_w, const UTF16_T *brk,
                       const UTF16_T *special, uint16_t n_special, uint16_t special_w, const UTF16_T **pp_next,
                       uint32_t *pn, int32_t *pw) {
        FontStub *st = active();
        ++st->measures;
        if (st->i4_measure_fail != 0) return st->i4_measure_fail;
        if (font(h)->i4_fail != 0) return font(h)->i4_fail;
        int32_t w = 0;
        uint32_t k = 0;
        uint32_t k_brk = 0;
        int32_t w_brk = 0;
        while (k < n) {
            int32_t a = st->adv(h, s[k], special, n_special, special_w);
            if (w + a > box_w) break;
            w += a;
            ++k;
            if (is_break(s[k - 1], brk)) {
                k_brk = k;
                w_brk = w;
            }
        }
        if (k < n && brk != nullptr) {
            k = k_brk;
            w = w_brk;
        }
        *pn = k;
        *pw = w;
        if (pp_next != nullptr) *pp_next = k < n ? s + k : nullptr;
        return 0;
    }
    static int32_t width(HANDLE_T h, const UTF16_T *s, uint32_t n, const UTF16_T *special, uint16_t n_special,
                         uint16_t special_w, int32_t *pw) {
        FontStub *st = active();
        ++st->measures;
        if (st->i4_measure_fail != 0) return st->i4_measure_fail;
        if (font(h)->i4_fail != 0) return font(h)->i4_fail;
        int32_t w = 0;
        for (uint32_t i = 0; i < n; ++i) w += st->adv(h, s[i], special, n_special, special_w);
        *pw = w;
        return 0;
    }
    static int32_t img_size(HANDLE_T h, uint32_t *pw, uint32_t *ph) {
        FontStub *st = active();
        auto it = st->images.find(h);
        if (it == st->images.end()) return -1;
        *pw = it->second.first;
        *ph = it->second.second;
        return 0;
    }
    static constexpr tvmw::wgl::htmgr::FontOps kOps = {height, descender, space, reg, box, width, img_size};

    std::map<HANDLE_T, StubFont> fonts_;
};

}  // namespace tvmw::test

#endif  // TVMW_TESTS_SUPPORT_HTMGR_FONT_STUB_H
