// Widget records as other components reach them: the typed handle look-up,
// the instance lock protocol of widget types, allocation counters and tags.
#include "wgl/wgl_records.h"

#include "os/handle_record.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_records_counters.h"
#include "x_handle.h"

namespace tvmw::wgl {

void count_alloc(Counter c, int32_t i4_bytes) {
    counter_add(0, i4_bytes);
    counter_add(static_cast<int>(c), 1);
}

void count_free(Counter c, int32_t i4_bytes) {
    counter_add(0, -i4_bytes);
    counter_add(static_cast<int>(c), -1);
}

Widget *widget_of(HANDLE_T h_widget) {
    return static_cast<Widget *>(handle_record_of(h_widget, HT_WGL_WIDGET_START, HT_WGL_WIDGET_END));
}

Widget *live_widget_of(HANDLE_T h_widget) {
    Widget *w = widget_of(h_widget);
    return (w != nullptr && (w->ui2_state & WGL_STATE_DESTROYING) == 0) ? w : nullptr;
}

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t wgl_get_instance(HANDLE_T h_widget, void **ppv_inst) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    if (lock(Rank::kInstance) != 0) return WGLR_LOCK_FAILED;
    if (lock(Rank::kWidget) != 0) {
        (void)unlock(Rank::kInstance);  // the call fails with the lock error either way
        return WGLR_LOCK_FAILED;
    }
    Widget *w = live_widget_of(h_widget);
    if (w == nullptr) {
        (void)unlock(Rank::kWidget);  // the call fails with the handle error either way
        (void)unlock(Rank::kInstance);
        return WGLR_INV_HANDLE;
    }
    *ppv_inst = w->pv_inst;
    if (unlock(Rank::kWidget) != 0) {
        (void)unlock(Rank::kInstance);  // the call fails with the unlock error either way
        *ppv_inst = nullptr;
        return WGLR_UNLOCK_FAILED;
    }
    return WGLR_OK;
}

// The caller's hold of the instance lock ends here whatever the answer: a
// hold kept after a bad handle would freeze every other widget type.
TVMW_API int32_t wgl_release_instance(HANDLE_T h_widget, void *pv_inst) {
    int32_t i4_ret = WGLR_OK;
    if (lock(Rank::kWidget) != 0) {
        i4_ret = WGLR_LOCK_FAILED;
    } else {
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) {
            i4_ret = WGLR_INV_HANDLE;
        } else if (w->pv_inst != pv_inst) {
            i4_ret = WGLR_INV_ARG;
        }
        if (unlock(Rank::kWidget) != 0 && i4_ret == WGLR_OK) i4_ret = WGLR_UNLOCK_FAILED;
    }
    if (!holds(Rank::kInstance)) return i4_ret == WGLR_OK ? WGLR_UNLOCK_FAILED : i4_ret;
    if (unlock(Rank::kInstance) != 0 && i4_ret == WGLR_OK) i4_ret = WGLR_UNLOCK_FAILED;
    return i4_ret;
}

TVMW_API int32_t wgl_get_mem_status(int32_t *pi4_mem, int32_t *pi4_widgets, int32_t *pi4_branches,
                                    int32_t *pi4_canvases, int32_t *pi4_apps) {
    if (pi4_mem != nullptr) *pi4_mem = counter_get(0);
    if (pi4_widgets != nullptr) *pi4_widgets = counter_get(static_cast<int>(Counter::kWidget));
    if (pi4_branches != nullptr) *pi4_branches = counter_get(static_cast<int>(Counter::kBranch));
    if (pi4_canvases != nullptr) *pi4_canvases = counter_get(static_cast<int>(Counter::kCanvas));
    if (pi4_apps != nullptr) *pi4_apps = counter_get(static_cast<int>(Counter::kApp));
    return counter_get(static_cast<int>(Counter::kWidget));
}

TVMW_API BOOL_T wgl_is_valid_widget(HANDLE_T h_widget) {
    HANDLE_TYPE_T e_type = 0;
    if (x_handle_get_type(h_widget, &e_type) != HR_OK) return FALSE;
    return is_widget_type(e_type) ? TRUE : FALSE;
}

// The tag is read and written under the widget lock, so that it is never
// torn against the record's free; a widget being destroyed still answers.
TVMW_API int32_t wgl_set_widget_private_tag(HANDLE_T h_widget, uintptr_t z_tag) {
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = widget_of(h_widget);
    if (w == nullptr) return WGLR_INV_HANDLE;
    w->z_private_tag = z_tag;
    return WGLR_OK;
}

TVMW_API int32_t wgl_get_widget_private_tag(HANDLE_T h_widget, uintptr_t *pz_tag) {
    if (pz_tag == nullptr) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = widget_of(h_widget);
    if (w == nullptr) return WGLR_INV_HANDLE;
    *pz_tag = w->z_private_tag;
    return WGLR_OK;
}

}  // extern "C"
