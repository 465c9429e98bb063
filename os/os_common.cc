// Helpers shared by the libraries of the OS layer: handle resolution, object
// names and the fatal stop.
#include <cstring>
#include <mutex>

#include "dbg/dbg_output.h"
#include "os/handle_record.h"
#include "os/os_internal.h"
#include "x_dbg.h"

namespace tvmw {

void *handle_record_of(HANDLE_T h, HANDLE_TYPE_T e_first, HANDLE_TYPE_T e_last, HANDLE_TYPE_T *pe_type) {
    if (h == NULL_HANDLE) return nullptr;
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    if (handle_get_type_obj(h, &type, &obj) != HR_OK || obj == nullptr || type < e_first || type > e_last) {
        return nullptr;
    }
    if (pe_type != nullptr) *pe_type = type;
    return obj;
}

void handle_record_detach(HANDLE_T h) { (void)handle_set_obj(h, nullptr); }  // a handle gone already stays gone

namespace {

// The values claimed now: a few at most (one per free in progress), so a
// list under a lock held for no call.
std::mutex g_claims_mu;
HANDLE_T g_claims[64];
size_t g_claim_count = 0;

}  // namespace

HandleFreeClaim::HandleFreeClaim(HANDLE_T h) : h_(h), b_taken_(false) {
    if (h == NULL_HANDLE) {  // names nothing: the call's own check answers
        b_taken_ = true;
        return;
    }
    std::lock_guard<std::mutex> g(g_claims_mu);
    for (size_t i = 0; i < g_claim_count; ++i) {
        if (g_claims[i] == h) return;
    }
    // More frees at once than places: this one goes unclaimed, as before.
    if (g_claim_count == sizeof g_claims / sizeof g_claims[0]) {
        b_taken_ = true;
        h_ = NULL_HANDLE;
        return;
    }
    g_claims[g_claim_count++] = h;
    b_taken_ = true;
}

HandleFreeClaim::~HandleFreeClaim() {
    if (!b_taken_ || h_ == NULL_HANDLE) return;
    std::lock_guard<std::mutex> g(g_claims_mu);
    for (size_t i = 0; i < g_claim_count; ++i) {
        if (g_claims[i] == h_) {
            g_claims[i] = g_claims[--g_claim_count];
            return;
        }
    }
}

}  // namespace tvmw

namespace tvmw::os {

int32_t handle_lookup_raw(HANDLE_T h, HANDLE_TYPE_T e_first, HANDLE_TYPE_T e_last, bool b_no_prot, void **ppv_obj,
                          HANDLE_TYPE_T *pe_type) {
    *ppv_obj = nullptr;
    if (h == NULL_HANDLE) return OSR_INV_HANDLE;
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    if (b_no_prot) {
        if (handle_get_type_obj_no_prot(h, &type, &obj) != HR_OK || obj == nullptr) return OSR_INV_HANDLE;
        if (type < e_first || type > e_last) return OSR_INV_HANDLE;
    } else {
        obj = handle_record_of(h, e_first, e_last, &type);
        if (obj == nullptr) return OSR_INV_HANDLE;
    }
    *ppv_obj = obj;
    if (pe_type != nullptr) *pe_type = type;
    return OSR_OK;
}

void handle_detach_obj(HANDLE_T h) {
    CritSection guard;
    handle_record_detach(h);
}

bool name_equal(const char *ps_a, const char *ps_b) { return std::strncmp(ps_a, ps_b, THREAD_NAME_LEN) == 0; }

void name_copy(char (&as_to)[THREAD_NAME_LEN + 1], const char *ps_from) {
    std::strncpy(as_to, ps_from, THREAD_NAME_LEN);
    as_to[THREAD_NAME_LEN] = '\0';
}

void fatal(const char *ps_file, uint32_t ui4_line, uint32_t ui4_code) {
    tvmw::dbg::fatal_stop(ps_file, ui4_line, ui4_code);
}

}  // namespace tvmw::os
