// The interface registries: the records a widget, content or border type
// registers, built member by member, and the registries' sizes.
#ifndef TVMW_WGL_WGL_INTF_H
#define TVMW_WGL_WGL_INTF_H

#include <cstdint>

#include "x_wgl_util.h"

namespace tvmw::wgl {

// What the record builders below share: the record, set one member at a
// time, and its hand-over as the plain C record.
template <typename Self, typename Rec>
class IntfBuilder {
public:
    constexpr operator Rec() const { return t_; }

protected:
    template <typename T>
    constexpr Self &set(T &member, T v) {
        member = v;
        return static_cast<Self &>(*this);
    }
    Rec t_{};
};

// A widget type's record with each member set by its name, so a
// registration shows which function is which (C++17 has no designated
// initializers). A member left unset stays null or 0. constexpr: a record
// built at namespace scope is a constant.
//   constexpr WGL_WIDGET_INTF_T kIntf = WidgetIntf()
//       .inst_create(create).inst_destroy(destroy).default_proc(proc).flags(WGL_INTF_FLAG_FOCUSABLE);
class WidgetIntf : public IntfBuilder<WidgetIntf, WGL_WIDGET_INTF_T> {
    using Rec = WGL_WIDGET_INTF_T;

public:
    constexpr WidgetIntf &inst_create(decltype(Rec::pf_inst_create) pf) { return set(t_.pf_inst_create, pf); }
    constexpr WidgetIntf &inst_destroy(decltype(Rec::pf_inst_destroy) pf) { return set(t_.pf_inst_destroy, pf); }
    constexpr WidgetIntf &default_proc(decltype(Rec::pf_default_proc) pf) { return set(t_.pf_default_proc, pf); }
    // WGL_INTF_FLAG_* bits; 0: the type never takes the focus.
    constexpr WidgetIntf &flags(uint32_t ui4_flags) { return set(t_.ui4_flags, ui4_flags); }
};

// The same for a content or a border type (one record shape serves both).
class ContentIntf : public IntfBuilder<ContentIntf, WGL_CONTENT_INTF_T> {
    using Rec = WGL_CONTENT_INTF_T;

public:
    constexpr ContentIntf &inst_create(decltype(Rec::pf_inst_create) pf) { return set(t_.pf_inst_create, pf); }
    constexpr ContentIntf &inst_destroy(decltype(Rec::pf_inst_destroy) pf) { return set(t_.pf_inst_destroy, pf); }
    constexpr ContentIntf &cmd_proc(decltype(Rec::pf_cmd_proc) pf) { return set(t_.pf_cmd_proc, pf); }
    constexpr ContentIntf &paint(decltype(Rec::pf_paint) pf) { return set(t_.pf_paint, pf); }
};
using BorderIntf = ContentIntf;

// Capacity and count of registry 0 widgets, 1 contents, 2 borders.
uint32_t intf_capacity(int kind);
uint32_t intf_count(int kind);
#ifdef TVMW_TEST_SEAMS
// Empties the registries (test builds only: widgets keep pointers into them).
void intf_reset();
#endif
}  // namespace tvmw::wgl

#endif
