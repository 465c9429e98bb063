// What every border type shares: colour sets and the state rule that picks
// from them, the canvas colour tests, the common commands and the small
// geometry of insets and bands.
#ifndef TVMW_WGL_WGL_BDR_CLR_H
#define TVMW_WGL_WGL_BDR_CLR_H

#include <cstdint>

#include "wgl/wgl_clr.h"
#include "wgl/wgl_intf.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"

namespace tvmw::wgl::bdr {

// The record a border type registers, each member set by name.
using tvmw::wgl::BorderIntf;

// Paint state bits as borders see them.
constexpr uint16_t kStEnabled = 0x01;
constexpr uint16_t kStVisible = 0x02;
constexpr uint16_t kStFocusPath = 0x04;
constexpr uint16_t kStFocused = 0x08;
constexpr uint16_t kStPushed = 0x10;

// First system colour of the two default groups.
constexpr uint32_t kSysFg = 74;
constexpr uint32_t kSysBk = 80;

// Six colours per role: enabled, disabled, focused, focused off the focus
// path, pushed and focused, pushed and not focused.
struct ColorSet {
    uint32_t kind;
    GL_COLOR_T c[6];
};

// Index of the entry the paint state selects.
int state_index(uint16_t state);

// Expands a description (kind <= 2, else -1) into the set.
int32_t set_from_info(ColorSet &set, const WGL_COLOR_INFO_T &info);
// The description a set reads back as.
void set_to_info(const ColorSet &set, WGL_COLOR_INFO_T &info);
// Kind 2 from the six system colours from base on.
void set_default(ColorSet &set, uint32_t base, const WGL_CANVAS_STATUS_T &cvs);

// Canvas colour operations.
bool color_transparent(const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &c);
GL_COLOR_T transparent_color(const WGL_CANVAS_STATUS_T &cvs);
GL_COLOR_T direct_color(const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &c);
GL_COLOR_T canvas_color(const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &direct);
GL_COLOR_T system_color(uint32_t index, const WGL_CANVAS_STATUS_T &cvs);

// Fills a non-empty rectangle in a colour that is not transparent; 0, or
// -13 when the graphics calls fail.
int32_t fill_bk(HANDLE_T gc, const GL_COLOR_T &c, const GL_RECT_T &r, const WGL_CANVAS_STATUS_T &cvs);

bool rect_empty(const GL_RECT_T &r);
bool rect_inside(const GL_RECT_T &outer, const GL_RECT_T &inner);
GL_RECT_T inner_rect(const GL_RECT_T &r, const WGL_INSET_T &in);
// The update rectangle when there is one and it is not empty, else the
// border rectangle.
GL_RECT_T paint_rect(const GL_RECT_T &border, uint32_t count, const GL_RECT_T *rects);
GL_RECT_T rect_clip(const GL_RECT_T &a, const GL_RECT_T &b);
// Left, top, right, bottom bands of the inset band.
void inset_bands(const GL_RECT_T &r, const WGL_INSET_T &in, GL_RECT_T out[4]);

// Paints a template over the target (widget coordinates) with paint mode 1,
// cut to the clip through the context's own clip. A template destroyed
// meanwhile is left out (the painter answers -2).
void paint_tpl_cut(HANDLE_T tpl, const GL_RECT_T &target, const GL_RECT_T &clip, HANDLE_T gc,
                   const WGL_CANVAS_STATUS_T &cvs);

bool valid_alignment(uint32_t align);
// x (or y) of an extent placed in [lo, hi) by the alignment's horizontal (or
// vertical) bits; direction 2 swaps left and right.
int32_t place_x(uint8_t align, uint8_t dir, int32_t lo, int32_t hi, int32_t w);
int32_t place_y(uint8_t align, int32_t lo, int32_t hi, int32_t h);

// What every border instance holds and the common commands work on.
struct Base {
    uint8_t fill;
    GL_RECT_T rect;
    WGL_INSET_T insets;
    WGL_CANVAS_STATUS_T cvs;
};

// How a type answers the common commands.
struct Traits {
    uint32_t owner;
    WGL_INSET_T default_insets;
    // The colour set of a role, or null when the type has none; get is true
    // for a read (some roles are write-only).
    ColorSet *(*role)(void *inst, uint8_t role, bool get);
    // First system colour of a role's default set.
    uint32_t (*role_base)(uint8_t role);
    // Called after a role's set was stored (the shadow rescales its alpha).
    void (*role_stored)(void *inst, uint8_t role);
    // Text direction field, or null for types without a title.
    uint8_t *(*direction)(void *inst);
};

void base_init(Base &b, const WGL_BDR_CREATE_INFO_T &info, const WGL_INSET_T &insets);
// The common commands; -7 for another owner's code or a code it does not
// know, which the type's own table answers then.
int32_t common_cmd(Base &b, void *inst, const Traits &t, uint32_t code, void *p1, void *p2);
bool owner_ok(uint32_t code, uint32_t owner);

inline uint32_t word(void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace tvmw::wgl::bdr

#endif
