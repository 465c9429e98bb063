// Graphics object layer: the header every graphics object starts with, its
// recursive lock, handles on objects, the deadlock-free multi-object lock, the
// library's global lock and the growable array of the objects' lists.
#ifndef TVMW_GRAPHICS_GL_OBJ_H
#define TVMW_GRAPHICS_GL_OBJ_H

#include <pthread.h>

#include <cstdint>
#include <initializer_list>

#include "x_gl.h"
#include "x_handle.h"

namespace tvmw::gl {

// First member of every graphics object.
//
// An object's lock lives in the object, so a thread that resolved a handle
// must keep the object's memory from going before it has the lock and has
// seen whether the object died meanwhile. It pins the object: the pin is
// taken under a pin lock (one of a few, chosen by the object's address)
// after checking that the handle still names the object, and the free
// callback of the last handle detaches the object from that handle under the
// same pin lock. The type's destruction then runs at once; the memory (and
// the lock) go with the last pin.
struct GlObjHdr {
    pthread_mutex_t t_lock;  // recursive
    // Creation number: orders objects of one type for locking. 64 bits so it
    // never wraps (a wrap would invert the order of old and new objects).
    uint64_t ui8_serial;
    HANDLE_LINK_T t_link;  // every handle naming the object
    HANDLE_TYPE_T ui2_type;
    bool b_dead;           // under t_lock: its last handle went; a locker answers GLR_INV_HANDLE
    bool b_free_unpinned;  // under the pin lock: destroyed while pinned, freed by the last unpin
    uint32_t ui4_pins;     // under the pin lock
};

// Growable array of elements stored by value, in insertion order.
struct DyVec {
    uint32_t ui4_capacity;  // bytes
    uint32_t ui4_count;
    uint32_t ui4_elem_size;
    uint8_t *pui1_data;
};

DyVec *gl_dfb_dy_vec_init(uint32_t ui4_count, uint32_t ui4_elem_size);
// 1 when added; 0 when the storage cannot grow (the array is unchanged).
int32_t gl_dfb_dy_vec_add(DyVec *pt_vec, const void *pv_elem);
int32_t gl_dfb_dy_vec_get(const DyVec *pt_vec, uint32_t ui4_idx, void *pv_elem);
int32_t gl_dfb_dy_vec_set(DyVec *pt_vec, uint32_t ui4_idx, const void *pv_elem);
int32_t gl_dfb_dy_vec_remove(DyVec *pt_vec, uint32_t ui4_idx);
int32_t gl_dfb_dy_vec_find(const DyVec *pt_vec, const void *pv_elem, uint32_t *pui4_idx);
void gl_dfb_dy_vec_destroy(DyVec *pt_vec);

void gl_dfb_obj_init(HANDLE_TYPE_T e_type, GlObjHdr *pt_obj);
void gl_dfb_obj_uninit(GlObjHdr *pt_obj);
// Last step of every type's destruction: the lock goes and the memory is
// freed, at once or with the object's last pin.
void gl_dfb_obj_free(GlObjHdr *pt_obj);

// Pins the object h names when h is of e_type and still names it (null
// otherwise); the object's memory stays until gl_dfb_obj_unpin.
GlObjHdr *gl_dfb_handle_pin_obj(HANDLE_TYPE_T e_type, HANDLE_T h_obj);
void gl_dfb_obj_unpin(GlObjHdr *pt_obj);
void gl_dfb_obj_lock(GlObjHdr *pt_obj);
void gl_dfb_obj_unlock(GlObjHdr *pt_obj);
int32_t gl_dfb_obj_try_lock(GlObjHdr *pt_obj);

// The object h names, or null: neither pinned nor locked, so only for
// comparing or for a caller whose own hold keeps the object alive.
GlObjHdr *gl_dfb_handle_get_obj(HANDLE_TYPE_T e_type, HANDLE_T h_obj);
// Pinned and locked; gl_dfb_handle_unlock_obj unlocks and unpins.
GlObjHdr *gl_dfb_handle_lock_obj(HANDLE_TYPE_T e_type, HANDLE_T h_obj, int32_t *pi4_ret);
void gl_dfb_handle_unlock_obj(GlObjHdr *pt_obj);

// Objects in the fixed order: smaller handle type first, then older first.
void gl_dfb_mul_objs_lock(GlObjHdr *const *ppt_objs, uint32_t ui4_count);
void gl_dfb_mul_objs_unlock(GlObjHdr *const *ppt_objs, uint32_t ui4_count);
int32_t gl_dfb_mul_handles_lock_objs(const HANDLE_TYPE_T *pe_types, const HANDLE_T *ph_objs, uint32_t ui4_count,
                                     GlObjHdr **ppt_objs);
void gl_dfb_mul_handles_unlock_objs(GlObjHdr *const *ppt_objs, uint32_t ui4_count);

// The library's recursive global lock; both do nothing before start-up made it.
void gl_dfb_global_lock();
void gl_dfb_global_unlock();
void gl_dfb_global_lock_create();

// The gate every graphics lock passes (gl_exit_gate.cc): entered before a
// thread's first object or global lock, left after its last. Once the
// process exits, a thread entering stays there; the try form answers false
// instead.
void gl_dfb_gate_enter();
bool gl_dfb_gate_try_enter();
void gl_dfb_gate_leave();
// Once, right after DirectFB's start-up registered its own exit handler.
void gl_dfb_gate_shut_at_exit();

HANDLE_T gl_dfb_new_handle(HANDLE_TYPE_T e_type, GlObjHdr *pt_obj, void *pv_tag, HANDLE_FREE_FCT_T pf_free);
HANDLE_T gl_dfb_duplicate_handle(HANDLE_T h_obj, HANDLE_TYPE_T e_type, HANDLE_FREE_FCT_T pf_free);
int32_t gl_dfb_free_handle(HANDLE_T h_obj);
HANDLE_T gl_plane_duplicate_handle(HANDLE_T h_plane);
HANDLE_T gl_surface_duplicate_handle(HANDLE_T h_surface);
HANDLE_T gl_palette_duplicate_handle(HANDLE_T h_palette);
HANDLE_T gl_clipper_duplicate_handle(HANDLE_T h_clipper);

// The group's auto-free table; GLR_AUTOFREE_FAIL when the handle library refuses it.
int32_t gl_dfb_reg_autofree();

// Free callback shape shared by the object types: unlinks the handle and,
// after the last one, calls destroy(object) with no lock held.
int32_t gl_dfb_free_cb(HANDLE_T h_obj, void *pv_obj, void (*pf_destroy)(GlObjHdr *));
// From a free callback, the object's lock held, for every handle that goes:
// h no longer names the object from here on, though the handle library
// lets the handle itself go only after the callback. Without it, a pin
// through a handle freed while another one still held the object could find
// the object after that other handle's free released its memory. False,
// and nothing changed, when a checked free on another thread holds h: the
// callback then answers 0 at once (os/handle_record.h).
[[nodiscard]] bool gl_dfb_obj_unname(GlObjHdr *pt_obj, HANDLE_T h);
// The same when h_last was its last handle: the object is dead too.
void gl_dfb_obj_retire(GlObjHdr *pt_obj, HANDLE_T h_last);

// Holds one object's lock for a scope.
class ObjLock {
public:
    explicit ObjLock(GlObjHdr *pt_obj) : obj_(pt_obj) { gl_dfb_obj_lock(obj_); }
    ~ObjLock() { gl_dfb_obj_unlock(obj_); }
    ObjLock(const ObjLock &) = delete;
    ObjLock &operator=(const ObjLock &) = delete;

private:
    GlObjHdr *obj_;
};

// Resolves a handle of T's type and holds the object's lock for a scope.
template <typename T>
class HandleLock {
public:
    explicit HandleLock(HANDLE_T h) { obj_ = reinterpret_cast<T *>(gl_dfb_handle_lock_obj(T::kType, h, &ret_)); }
    ~HandleLock() {
        if (obj_ != nullptr) gl_dfb_handle_unlock_obj(&obj_->t_hdr);
    }
    HandleLock(const HandleLock &) = delete;
    HandleLock &operator=(const HandleLock &) = delete;
    T *get() const { return obj_; }
    T *operator->() const { return obj_; }
    explicit operator bool() const { return obj_ != nullptr; }
    int32_t result() const { return ret_; }

private:
    T *obj_ = nullptr;
    int32_t ret_ = GLR_INV_HANDLE;
};

// Holds up to three objects' locks, taken in the fixed order.
class MultiLock {
public:
    MultiLock(std::initializer_list<GlObjHdr *> objs) {
        for (GlObjHdr *o : objs) {
            if (n_ < 3) objs_[n_++] = o;
        }
        gl_dfb_mul_objs_lock(objs_, n_);
    }
    ~MultiLock() { gl_dfb_mul_objs_unlock(objs_, n_); }
    MultiLock(const MultiLock &) = delete;
    MultiLock &operator=(const MultiLock &) = delete;

private:
    GlObjHdr *objs_[3] = {nullptr, nullptr, nullptr};
    uint32_t n_ = 0;
};

// Holds the global lock for a scope.
class GlobalLock {
public:
    GlobalLock() { gl_dfb_global_lock(); }
    ~GlobalLock() { gl_dfb_global_unlock(); }
    GlobalLock(const GlobalLock &) = delete;
    GlobalLock &operator=(const GlobalLock &) = delete;
};

// The object a handle names when it is of type T, else null: for comparing
// only (the object may go at any time).
template <typename T>
T *obj_of(HANDLE_T h) {
    return reinterpret_cast<T *>(gl_dfb_handle_get_obj(T::kType, h));
}

// Pins the object a handle of T's type names for a scope (no lock): its
// memory stays, so its lock may be taken; after taking it, dead() tells
// whether the object went meanwhile.
template <typename T>
class ObjPin {
public:
    explicit ObjPin(HANDLE_T h) : obj_(reinterpret_cast<T *>(gl_dfb_handle_pin_obj(T::kType, h))) {}
    ~ObjPin() {
        if (obj_ != nullptr) gl_dfb_obj_unpin(&obj_->t_hdr);
    }
    ObjPin(const ObjPin &) = delete;
    ObjPin &operator=(const ObjPin &) = delete;
    T *get() const { return obj_; }
    T *operator->() const { return obj_; }
    explicit operator bool() const { return obj_ != nullptr; }
    GlObjHdr *hdr() const { return obj_ != nullptr ? &obj_->t_hdr : nullptr; }
    // Under the object's lock: its last handle went.
    bool dead() const { return obj_ == nullptr || obj_->t_hdr.b_dead; }

private:
    T *obj_;
};

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_GL_OBJ_H
