// Helpers shared by the libraries of the OS layer: handle resolution, object
// names and the fatal stop.
#include <cstring>
#include <mutex>
#include <new>

#include "dbg/dbg_output.h"
#include "os/handle_record.h"
#include "os/os_internal.h"
#include "os/os_seams.h"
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

namespace {

// The claims held now, one per free in progress, each in its caller's
// frame: a list under a lock held for no call but the handle library's.
std::mutex g_claims_mu;
HandleFreeClaim *g_pt_claims = nullptr;

}  // namespace

void HandleFreeClaim::unlink(HandleFreeClaim *pt) {
    (pt->pt_prev_ != nullptr ? pt->pt_prev_->pt_next_ : g_pt_claims) = pt->pt_next_;
    if (pt->pt_next_ != nullptr) pt->pt_next_->pt_prev_ = pt->pt_prev_;
    pt->pt_prev_ = pt->pt_next_ = nullptr;
    pt->b_listed_ = false;
}

void HandleFreeClaim::end_all_of(HANDLE_T h) {
    HandleFreeClaim *pt = g_pt_claims;
    while (pt != nullptr) {
        HandleFreeClaim *pt_next = pt->pt_next_;
        if (pt->h_ == h) unlink(pt);
        pt = pt_next;
    }
}

bool handle_record_detach(HANDLE_T h) {
    // A claim checks the record and joins the list under this lock: one
    // taken before the detach ends here, and one asked for after it finds
    // no record. None is left for the value's next owner.
    std::lock_guard<std::mutex> g(g_claims_mu);
    const pthread_t t_self = pthread_self();
    for (const HandleFreeClaim *pt = g_pt_claims; pt != nullptr; pt = pt->pt_next_) {
        // A checked free holds h and frees it by value after this free (from
        // another thread, or from a callback the checked call runs before
        // its free): were this one to go on, the value could be handed to a
        // new object first, and that free would free the new object.
        if (pt->h_ == h && (!pt->b_freeing_ || pthread_equal(pt->t_owner_, t_self) == 0)) return false;
    }
    (void)handle_set_obj(h, nullptr);  // a handle gone already stays gone
    HandleFreeClaim::end_all_of(h);
    return true;
}

HandleFreeClaim::HandleFreeClaim(HANDLE_T h, HANDLE_TYPE_T e_first, HANDLE_TYPE_T e_last)
    : h_(h), t_owner_(pthread_self()), b_taken_(false) {
    {
        std::lock_guard<std::mutex> g(g_claims_mu);
        for (const HandleFreeClaim *pt = g_pt_claims; pt != nullptr; pt = pt->pt_next_) {
            if (pt->h_ == h) return;  // another free of this record is under way
        }
        if (handle_record_of(h, e_first, e_last) == nullptr) return;
        pt_next_ = g_pt_claims;
        if (g_pt_claims != nullptr) g_pt_claims->pt_prev_ = this;
        g_pt_claims = this;
        b_listed_ = true;
        b_taken_ = true;
    }
    os::seam::run(os::seam::Hook::kFreeClaimTaken);
}

int32_t HandleFreeClaim::free(uint8_t ui1_flag) {
    {
        std::lock_guard<std::mutex> g(g_claims_mu);
        b_freeing_ = true;
    }
    return handle_free(h_, ui1_flag);
}

HandleFreeClaim::~HandleFreeClaim() {
    if (!b_taken_) return;
    os::seam::run(os::seam::Hook::kFreeClaimEnd);
    std::lock_guard<std::mutex> g(g_claims_mu);
    if (b_listed_) unlink(this);  // else ended by the record's detach
}

}  // namespace tvmw

namespace tvmw::os {

// In a child made by fork() only the forking thread lives on: the claims'
// lock may have been held by a thread that is gone, and the claims of such
// threads would refuse every free of their handles in the child for good
// (their frees never end there).
void claims_after_fork() {
    new (&g_claims_mu) std::mutex();
    const pthread_t t_self = pthread_self();
    HandleFreeClaim *pt = g_pt_claims;
    while (pt != nullptr) {
        HandleFreeClaim *pt_next = pt->pt_next_;
        if (pthread_equal(pt->t_owner_, t_self) == 0) HandleFreeClaim::unlink(pt);
        pt = pt_next;
    }
}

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

bool handle_detach_obj(HANDLE_T h) {
    CritSection guard;
    return handle_record_detach(h);
}

namespace {
// The record whose handle the calling thread frees now (handle_free_record).
thread_local const void *tl_freeing_rec [[gnu::tls_model("initial-exec")]] = nullptr;
}  // namespace

int32_t handle_free_record(HANDLE_T h, const void *pv_rec, uint8_t ui1_flag) {
    seam::run(seam::Hook::kRecordFree);
    // A free callback may free another record's handle in its turn: this
    // one's mark comes back after it.
    const void *pv_before = tl_freeing_rec;
    tl_freeing_rec = pv_rec;
    const int32_t hr = handle_free(h, ui1_flag);
    tl_freeing_rec = pv_before;
    return hr;
}

bool freeing_record(const void *pv_rec) { return pv_rec != nullptr && tl_freeing_rec == pv_rec; }

bool name_equal(const char *ps_a, const char *ps_b) { return std::strncmp(ps_a, ps_b, THREAD_NAME_LEN) == 0; }

void name_copy(char (&as_to)[THREAD_NAME_LEN + 1], const char *ps_from) {
    std::strncpy(as_to, ps_from, THREAD_NAME_LEN);
    as_to[THREAD_NAME_LEN] = '\0';
}

void fatal(const char *ps_file, uint32_t ui4_line, uint32_t ui4_code) {
    tvmw::dbg::fatal_stop(ps_file, ui4_line, ui4_code);
}

}  // namespace tvmw::os
