// Graphics objects behind handles: header, locks, handles and auto-free.
#include "graphics/gl_obj.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

#include "graphics/gl_report.h"
#include "os/handle_record.h"
#include "os/os_seams.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

std::atomic<uint64_t> g_ui8_serial{0};
// Objects between init and uninit: what a leak check compares.
std::atomic<uint32_t> g_ui4_live{0};
pthread_mutex_t g_t_global_lock;
std::atomic<bool> g_b_global_ready{false};

void init_recursive(pthread_mutex_t *pt_mtx) {
    pthread_mutexattr_t t_attr;
    if (pthread_mutexattr_init(&t_attr) != 0 || pthread_mutexattr_settype(&t_attr, PTHREAD_MUTEX_RECURSIVE) != 0) {
        GL_DFB_ABORT("gl_dfb");
    }
    // Initialising a mutex with valid attributes cannot fail on Linux.
    (void)pthread_mutex_init(pt_mtx, &t_attr);
    (void)pthread_mutexattr_destroy(&t_attr);
}

// True when a goes before b in the lock order; a null entry goes last.
bool lock_before(const GlObjHdr *a, const GlObjHdr *b) {
    if (a == nullptr) return false;
    if (b == nullptr) return true;
    if (a->ui2_type != b->ui2_type) return a->ui2_type < b->ui2_type;
    return a->ui8_serial < b->ui8_serial;
}

bool is_gl_type(HANDLE_TYPE_T e_type) { return e_type >= HT_GL_GROUP && e_type <= HT_GL_LAST; }

// The pin locks: short sections only (a count, a flag, a handle look-up).
// One may be taken with an object's lock held, never the other way round.
constexpr size_t kPinLocks = 32;
std::mutex g_pin_mu[kPinLocks];

std::mutex &pin_lock_of(const GlObjHdr *pt_obj) {
    return g_pin_mu[(reinterpret_cast<uintptr_t>(pt_obj) / alignof(std::max_align_t)) % kPinLocks];
}

void release_memory(GlObjHdr *pt_obj) {
    gl_dfb_obj_uninit(pt_obj);
    x_mem_free(pt_obj);
}

// Whether an object of the list died before its lock was had.
bool any_dead(GlObjHdr *const *ppt_objs, uint32_t ui4_count) {
    for (uint32_t i = 0; i < ui4_count; ++i) {
        if (ppt_objs[i] != nullptr && ppt_objs[i]->b_dead) return true;
    }
    return false;
}

int32_t autofree(HANDLE_T h_obj, HANDLE_TYPE_T e_type) {
    if (!is_gl_type(e_type)) return GLR_INV_TYPE;
    // The handle's owner is gone; what the free answers changes nothing here.
    (void)x_gl_obj_free(h_obj);
    return 0;
}

constexpr HANDLE_AUTOFREE_FCT_T kAutofreeTbl[HT_GL_LAST - HT_GL_GROUP + 1] = {
    autofree, autofree, autofree, autofree, autofree, autofree, autofree,
    autofree, autofree, autofree, autofree, autofree, autofree};

}  // namespace

void gl_dfb_obj_init(HANDLE_TYPE_T e_type, GlObjHdr *pt_obj) {
    init_recursive(&pt_obj->t_lock);
    pt_obj->ui2_type = e_type;
    (void)handle_link_init(&pt_obj->t_link);  // only fails for a null head
    pt_obj->ui8_serial = g_ui8_serial.fetch_add(1, std::memory_order_relaxed);
    g_ui4_live.fetch_add(1, std::memory_order_relaxed);
}

void gl_dfb_obj_uninit(GlObjHdr *pt_obj) {
    if (pt_obj == nullptr) return;
    (void)pthread_mutex_destroy(&pt_obj->t_lock);  // unlocked by now
    g_ui4_live.fetch_sub(1, std::memory_order_relaxed);
}

void gl_dfb_obj_lock(GlObjHdr *pt_obj) {
    if (pt_obj == nullptr) return;
    gl_dfb_gate_enter();
    (void)pthread_mutex_lock(&pt_obj->t_lock);  // recursive: cannot deadlock itself
}

void gl_dfb_obj_unlock(GlObjHdr *pt_obj) {
    if (pt_obj == nullptr) return;
    (void)pthread_mutex_unlock(&pt_obj->t_lock);
    gl_dfb_gate_leave();
}

int32_t gl_dfb_obj_try_lock(GlObjHdr *pt_obj) {
    if (pt_obj == nullptr) return 1;
    if (!gl_dfb_gate_try_enter()) return 0;
    if (pthread_mutex_trylock(&pt_obj->t_lock) == 0) return 1;
    gl_dfb_gate_leave();
    return 0;
}

void gl_dfb_obj_free(GlObjHdr *pt_obj) {
    if (pt_obj == nullptr) return;
    {
        std::lock_guard<std::mutex> g(pin_lock_of(pt_obj));
        if (pt_obj->ui4_pins > 0) {
            pt_obj->b_free_unpinned = true;
            return;
        }
    }
    release_memory(pt_obj);
}

GlObjHdr *gl_dfb_handle_pin_obj(HANDLE_TYPE_T e_type, HANDLE_T h_obj) {
    auto *pt_obj = static_cast<GlObjHdr *>(handle_record_of(h_obj, e_type, e_type));
    if (pt_obj == nullptr) return nullptr;
    // The object's memory is read only once the pin lock shows that the
    // handle still names it: its last handle's free detaches it under that
    // lock before anything of it goes.
    std::lock_guard<std::mutex> g(pin_lock_of(pt_obj));
    if (handle_record_of(h_obj, e_type, e_type) != pt_obj || pt_obj->ui2_type != e_type) return nullptr;
    ++pt_obj->ui4_pins;
    return pt_obj;
}

void gl_dfb_obj_unpin(GlObjHdr *pt_obj) {
    if (pt_obj == nullptr) return;
    {
        std::lock_guard<std::mutex> g(pin_lock_of(pt_obj));
        if (--pt_obj->ui4_pins > 0 || !pt_obj->b_free_unpinned) return;
    }
    release_memory(pt_obj);
}

bool gl_dfb_obj_unname(GlObjHdr *pt_obj, HANDLE_T h) {
    std::lock_guard<std::mutex> g(pin_lock_of(pt_obj));
    return handle_record_detach(h);
}

void gl_dfb_obj_retire(GlObjHdr *pt_obj, HANDLE_T h_last) {
    pt_obj->b_dead = true;
    (void)gl_dfb_obj_unname(pt_obj, h_last);  // unnamed already by the caller's free callback
}

GlObjHdr *gl_dfb_handle_get_obj(HANDLE_TYPE_T e_type, HANDLE_T h_obj) {
    return static_cast<GlObjHdr *>(handle_record_of(h_obj, e_type, e_type));
}

GlObjHdr *gl_dfb_handle_lock_obj(HANDLE_TYPE_T e_type, HANDLE_T h_obj, int32_t *pi4_ret) {
    GlObjHdr *pt_obj = gl_dfb_handle_pin_obj(e_type, h_obj);
    gl_dfb_obj_lock(pt_obj);
    if (pt_obj != nullptr && pt_obj->b_dead) {
        gl_dfb_handle_unlock_obj(pt_obj);  // died while the lock was awaited
        pt_obj = nullptr;
    }
    if (pi4_ret != nullptr) *pi4_ret = pt_obj != nullptr ? GLR_OK : GLR_INV_HANDLE;
    return pt_obj;
}

void gl_dfb_handle_unlock_obj(GlObjHdr *pt_obj) {
    gl_dfb_obj_unlock(pt_obj);
    gl_dfb_obj_unpin(pt_obj);
}

void gl_dfb_mul_objs_lock(GlObjHdr *const *ppt_objs, uint32_t ui4_count) {
    if (ppt_objs == nullptr || ui4_count < 1 || ui4_count > 3) return;
    GlObjHdr *apt_sorted[3] = {nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < ui4_count; ++i) apt_sorted[i] = ppt_objs[i];
    for (uint32_t i = 1; i < ui4_count; ++i) {
        for (uint32_t j = i; j > 0 && lock_before(apt_sorted[j], apt_sorted[j - 1]); --j) {
            std::swap(apt_sorted[j], apt_sorted[j - 1]);
        }
    }
    for (uint32_t i = 0; i < ui4_count; ++i) gl_dfb_obj_lock(apt_sorted[i]);
}

void gl_dfb_mul_objs_unlock(GlObjHdr *const *ppt_objs, uint32_t ui4_count) {
    if (ppt_objs == nullptr || ui4_count < 1 || ui4_count > 3) return;
    for (uint32_t i = 0; i < ui4_count; ++i) gl_dfb_obj_unlock(ppt_objs[i]);
}

int32_t gl_dfb_mul_handles_lock_objs(const HANDLE_TYPE_T *pe_types, const HANDLE_T *ph_objs, uint32_t ui4_count,
                                     GlObjHdr **ppt_objs) {
    if (pe_types == nullptr || ph_objs == nullptr || ppt_objs == nullptr || ui4_count < 1 || ui4_count > 3) {
        return GLR_INV_ARG;
    }
    auto drop = [&](bool b_locked) {
        if (b_locked) gl_dfb_mul_objs_unlock(ppt_objs, ui4_count);
        for (uint32_t j = 0; j < ui4_count; ++j) {
            gl_dfb_obj_unpin(ppt_objs[j]);
            ppt_objs[j] = nullptr;
        }
        return GLR_INV_HANDLE;
    };
    for (uint32_t i = 0; i < ui4_count; ++i) ppt_objs[i] = nullptr;
    for (uint32_t i = 0; i < ui4_count; ++i) {
        if (ph_objs[i] == NULL_HANDLE) continue;
        ppt_objs[i] = gl_dfb_handle_pin_obj(pe_types[i], ph_objs[i]);
        if (ppt_objs[i] == nullptr) return drop(false);
    }
    gl_dfb_mul_objs_lock(ppt_objs, ui4_count);
    if (any_dead(ppt_objs, ui4_count)) return drop(true);
    return GLR_OK;
}

void gl_dfb_mul_handles_unlock_objs(GlObjHdr *const *ppt_objs, uint32_t ui4_count) {
    gl_dfb_mul_objs_unlock(ppt_objs, ui4_count);
    if (ppt_objs == nullptr || ui4_count < 1 || ui4_count > 3) return;
    for (uint32_t i = 0; i < ui4_count; ++i) gl_dfb_obj_unpin(ppt_objs[i]);
}

void gl_dfb_global_lock_create() {
    static std::once_flag t_once;
    std::call_once(t_once, [] {
        init_recursive(&g_t_global_lock);
        g_b_global_ready.store(true, std::memory_order_release);
    });
}

void gl_dfb_global_lock() {
    if (!g_b_global_ready.load(std::memory_order_acquire)) return;
    gl_dfb_gate_enter();
    (void)pthread_mutex_lock(&g_t_global_lock);
}

void gl_dfb_global_unlock() {
    if (!g_b_global_ready.load(std::memory_order_acquire)) return;
    (void)pthread_mutex_unlock(&g_t_global_lock);
    gl_dfb_gate_leave();
}

HANDLE_T gl_dfb_new_handle(HANDLE_TYPE_T e_type, GlObjHdr *pt_obj, void *pv_tag, HANDLE_FREE_FCT_T pf_free) {
    HANDLE_T h = NULL_HANDLE;
    if (pt_obj == nullptr || handle_alloc(e_type, pt_obj, pv_tag, pf_free, &h) != HR_OK) return NULL_HANDLE;
    ObjLock guard(pt_obj);
    if (handle_link(&pt_obj->t_link, h) != HR_OK) {
        // Not linked: the free callback answers 0, so drop the handle by hand.
        (void)x_handle_free(h);
        return NULL_HANDLE;
    }
    return h;
}

HANDLE_T gl_dfb_duplicate_handle(HANDLE_T h_obj, HANDLE_TYPE_T e_type, HANDLE_FREE_FCT_T pf_free) {
    void *pv_tag = nullptr;
    if (h_obj == NULL_HANDLE || x_handle_get_tag(h_obj, &pv_tag) != HR_OK) return NULL_HANDLE;
    int32_t r = GLR_INV_HANDLE;
    GlObjHdr *pt_obj = gl_dfb_handle_lock_obj(e_type, h_obj, &r);
    if (pt_obj == nullptr) return NULL_HANDLE;
    // Alive and its lock held: its last handle cannot go before the new one
    // is linked.
    HANDLE_T h = gl_dfb_new_handle(e_type, pt_obj, pv_tag, pf_free);
    gl_dfb_handle_unlock_obj(pt_obj);
    return h;
}

int32_t gl_dfb_free_handle(HANDLE_T h_obj) { return handle_free(h_obj, 1) == HR_OK ? 1 : 0; }

int32_t gl_dfb_free_cb(HANDLE_T h_obj, void *pv_obj, void (*pf_destroy)(GlObjHdr *)) {
    auto *pt_obj = static_cast<GlObjHdr *>(pv_obj);
    if (pt_obj == nullptr) return 0;
    bool b_last = false;
    {
        ObjLock guard(pt_obj);
        // First, as it touches nothing when a free on another thread holds
        // the handle and frees it (this free then answers 0).
        if (!gl_dfb_obj_unname(pt_obj, h_obj)) return 0;
        if (handle_delink(&pt_obj->t_link, h_obj) != HR_OK) return 0;
        b_last = handle_link_is_empty(&pt_obj->t_link) != FALSE;
        if (b_last) gl_dfb_obj_retire(pt_obj, h_obj);
    }
    if (b_last) pf_destroy(pt_obj);
    return 1;
}

int32_t gl_dfb_reg_autofree() {
    return handle_set_autofree_tbl(HT_GL_GROUP, kAutofreeTbl) == HR_OK ? GLR_OK : GLR_AUTOFREE_FAIL;
}

}  // namespace tvmw::gl

extern "C" {

TVMW_API uint32_t gl_obj_stat_get(void) { return tvmw::gl::g_ui4_live.load(std::memory_order_relaxed); }

TVMW_API int32_t x_gl_obj_free(HANDLE_T h_obj) {
    // Gone, or another free of this object under way: answered as gone.
    tvmw::HandleFreeClaim claim(h_obj, HT_GL_GROUP, HT_GL_LAST);
    if (!claim.taken()) return GLR_INV_HANDLE;
    return claim.free(1) == HR_OK ? GLR_OK : GLR_INV_HANDLE;
}

TVMW_API BOOL_T gl_is_valid_obj(HANDLE_T h_obj, HANDLE_TYPE_T e_type) {
    return tvmw::handle_record_of(h_obj, e_type, e_type) != nullptr ? TRUE : FALSE;
}

}  // extern "C"
