// Handles of OS objects that several handles share by name (message queues,
// event groups). Each handle holds a reference to its object; only the
// object's library frees them. T has the fields t_handles (HANDLE_LINK_T),
// ui4_refs (uint32_t, a reference per handle, wide enough that attaches cannot
// wrap it) and ui1_flags (uint8_t, kSharedDeleting its bit).
#ifndef TVMW_OS_SHARED_OBJ_H
#define TVMW_OS_SHARED_OBJ_H

#include "os/os_internal.h"

namespace tvmw::os {

// Set while the library frees one of the object's handles.
constexpr uint8_t kSharedDeleting = 0x02;

// Free callback of the handles: a handle goes only when its library frees it,
// by its own free (a free of one of the object's values from elsewhere
// meanwhile would leave the library's to free the value's next owner).
template <typename T>
int32_t shared_free_callback(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    auto *o = static_cast<T *>(pv_obj);
    CritSection crit;
    if ((o->ui1_flags & kSharedDeleting) == 0 || !freeing_record(o)) return 0;
    return handle_delink(&o->t_handles, h) == HR_OK ? 1 : 0;
}

// Frees h, a handle of o; answers the handle library's result.
template <typename T>
int32_t shared_free_handle(T *pt_obj, HANDLE_T h) {
    {
        CritSection crit;
        pt_obj->ui1_flags |= kSharedDeleting;
    }
    int32_t hr = handle_free_record(h, pt_obj);
    CritSection crit;
    pt_obj->ui1_flags &= static_cast<uint8_t>(~kSharedDeleting);
    return hr;
}

// A new handle of type e_type on o (object and tag o), linked to it. The
// caller has counted its reference already; it is dropped again on failure.
template <typename T>
int32_t shared_new_handle(T *pt_obj, HANDLE_TYPE_T e_type, HANDLE_T *ph) {
    HANDLE_T h = NULL_HANDLE;
    int32_t r = handle_result(handle_alloc(e_type, pt_obj, pt_obj, shared_free_callback<T>, &h));
    if (r == OSR_OK && handle_link(&pt_obj->t_handles, h) != HR_OK) {
        shared_free_handle(pt_obj, h);
        r = OSR_INV_HANDLE;
    }
    if (r != OSR_OK) {
        CritSection crit;
        --pt_obj->ui4_refs;
        return r;
    }
    *ph = h;
    return OSR_OK;
}

// Frees h, a handle of type e_type, and drops its reference; when that was the
// last one, calls on_last(object) inside the critical section.
template <typename T, typename F>
int32_t shared_delete(HANDLE_T h, HANDLE_TYPE_T e_type, F on_last) {
    T *o = nullptr;
    {
        CritSection crit;
        if (handle_lookup_no_prot(h, e_type, e_type, &o) != OSR_OK) return OSR_INV_HANDLE;
    }
    if (shared_free_handle(o, h) != HR_OK) return OSR_INV_HANDLE;
    CritSection crit;
    if (--o->ui4_refs == 0) on_last(o);
    return OSR_OK;
}

}  // namespace tvmw::os

#endif  // TVMW_OS_SHARED_OBJ_H
