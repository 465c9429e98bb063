// Internals of the application-manager message parser, for the bridge and
// the tests.
#ifndef TVMW_AEE_AMP_INTERNAL_H
#define TVMW_AEE_AMP_INTERNAL_H

#include <cstddef>

#include "x_amp.h"

namespace tvmw::aee {

// The parser takes and returns its memory through these hooks (calloc and
// free by default), so the tests can make any allocation fail and count what
// is left; nullptr restores the default.
using AmpCallocFct = void *(*)(size_t z_num, size_t z_size);
using AmpFreeFct = void (*)(void *pv);
void amp_set_alloc(AmpCallocFct pf_calloc, AmpFreeFct pf_free);

// The first item of a message, or nullptr.
inline const AMP_PARAM_T *amp_first_item(const AMP_MSG_T *pt_msg) {
    return pt_msg != nullptr && pt_msg->pt_params != nullptr ? pt_msg->pt_params->pt_first : nullptr;
}

// The first value of an item, or nullptr.
inline const char *amp_first_value(const AMP_PARAM_T *pt_item) {
    if (pt_item == nullptr || pt_item->pt_values == nullptr || pt_item->pt_values->pt_first == nullptr) {
        return nullptr;
    }
    return pt_item->pt_values->pt_first->ps_value;
}

}  // namespace tvmw::aee

#endif  // TVMW_AEE_AMP_INTERNAL_H
