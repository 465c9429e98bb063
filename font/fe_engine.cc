// Engine start and stop, FreeType's memory over the OS layer, the engine's
// locks and the resolution of font handles.
#include <ft2build.h>
#include FT_MODULE_H

#include <cstring>
#include <initializer_list>

#include "font/fe_cache.h"
#include "dbg/dbg_output.h"
#include "font/fe_internal.h"
#include "x_dbg.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_os.h"
#include "x_sema.h"

namespace tvmw::fe {

// Starts and stops FreeType for the font engine and turns font handles into objects. fe_init sets
// up the library, then the locks, the glyph cache and the handle autofree table; fe_done empties
// everything under the font lock and deletes the locks last. In between, obj_get_locked leads from
// a handle to its object and leaves the font lock held for the caller. Freed objects wait on a
// grave list until a sweep finds that their handle no longer leads to them.
std::atomic<bool> g_init{false};
FT_Library g_lib = nullptr;
uint32_t g_hdpi = 72;
uint32_t g_vdpi = 72;
// Raised by fe_init and by each real change of resolution, and not reset by fe_done, so a value
// saved before either no longer matches.
std::atomic<uint32_t> g_res_epoch{0};

namespace {

HANDLE_T g_font_lock = NULL_HANDLE;
HANDLE_T g_rsc_lock = NULL_HANDLE;
std::atomic<uint32_t> g_open_handles{0};
uint16_t g_dbg_level = 0;

constexpr uint32_t kReasonLock = 1;

std::atomic<uint32_t> g_ft_alloc_failures{0};

// Null is passed on to FreeType, which reports it as its own out-of-memory error.
void *counted(void *p) {
    if (p == nullptr) g_ft_alloc_failures.fetch_add(1, std::memory_order_relaxed);
    return p;
}
void *ft_alloc(FT_Memory, long size) { return counted(x_mem_alloc(static_cast<size_t>(size))); }
void ft_free(FT_Memory, void *block) { x_mem_free(block); }
void *ft_realloc(FT_Memory, long, long new_size, void *block) {
    return counted(x_mem_realloc(block, static_cast<size_t>(new_size)));
}

// Has static lifetime because the FreeType library keeps this pointer and allocates through it
// until it is done.
FT_MemoryRec_ g_ft_mem{nullptr, ft_alloc, ft_free, ft_realloc};

void lock(HANDLE_T h, uint32_t line) {
    if (x_sema_lock(h, X_SEMA_OPTION_WAIT) != OSR_OK) fatal("fe_engine", line, kReasonLock);
}
void unlock(HANDLE_T h, uint32_t line) {
    if (x_sema_unlock(h) != OSR_OK) fatal("fe_engine", line, kReasonLock);
}

int32_t autofree_cb(HANDLE_T h_handle, HANDLE_TYPE_T e_type);

// Entry 1 of the group 1600 is the font handle.
constexpr HANDLE_AUTOFREE_FCT_T kAutofree[64] = {nullptr, autofree_cb};

int32_t autofree_cb(HANDLE_T h_handle, HANDLE_TYPE_T e_type) {
    if (e_type != HT_FE_FONT) fatal("fe_engine", __LINE__, 2);
    return x_handle_free(h_handle);
}

}  // namespace

// Reason 1, which the glyph cache passes too, is reported as a lock failure; other reasons, such
// as 2 to 4 here, as a bad state.
void fatal(const char *ps_file, uint32_t ui4_line, uint32_t ui4_reason) {
    tvmw::dbg::fatal_stop(
        ps_file, ui4_line,
        ABORT_CODE(ABORT_MOD_FE, ui4_reason == kReasonLock ? ABORT_KIND_LOCK : ABORT_KIND_STATE, ui4_reason));
}

FT_Memory ft_memory() { return &g_ft_mem; }

uint32_t ft_alloc_failures() { return g_ft_alloc_failures.load(std::memory_order_relaxed); }

int32_t ft_open_result(FT_Error err) {
    if (err == 0) return FER_OK;
    return err == FT_Err_Out_Of_Memory ? FER_NO_MEMORY : FER_NO_FONT;
}

FontLock::FontLock() { fe_fnt_lock(); }
FontLock::~FontLock() { fe_fnt_unlock(); }
RscLock::RscLock() { fe_fnt_rsc_lock(); }
RscLock::~RscLock() { fe_fnt_rsc_unlock(); }

// The type is checked before the cast, since a handle of another type carries a different object.
// Neither g_init nor b_freed is looked at here.
int32_t font_handle(HANDLE_T h_fnt, FE_FNT_OBJ_T **ppt_obj) {
    *ppt_obj = nullptr;
    HANDLE_TYPE_T type = 0;
    void *pv = nullptr;
    if (h_fnt == NULL_HANDLE || handle_get_type_obj(h_fnt, &type, &pv) != HR_OK || type != HT_FE_FONT ||
        pv == nullptr) {
        return FER_INV_HANDLE;
    }
    *ppt_obj = static_cast<FE_FNT_OBJ_T *>(pv);
    return FER_OK;
}

// Takes no lock and does not test b_freed; obj_get_locked adds both. An object without a resource
// is treated as fatal, not as a bad handle.
int32_t obj_get(HANDLE_T h_fnt, FE_FNT_OBJ_T **ppt_obj) {
    if (ppt_obj == nullptr) fatal("fe_engine", __LINE__, 3);
    *ppt_obj = nullptr;
    if (!g_init.load(std::memory_order_acquire)) return FER_NOT_INIT;
    FE_FNT_OBJ_T *obj = nullptr;
    if (font_handle(h_fnt, &obj) != FER_OK) return FER_INV_HANDLE;
    if (obj == nullptr || obj->pt_rsc == nullptr) fatal("fe_engine", __LINE__, 4);
    *ppt_obj = obj;
    return FER_OK;
}

}  // namespace tvmw::fe

using namespace tvmw::fe;

void fe_fnt_lock(void) { lock(g_font_lock, __LINE__); }
void fe_fnt_unlock(void) { unlock(g_font_lock, __LINE__); }
void fe_fnt_rsc_lock(void) { lock(g_rsc_lock, __LINE__); }
void fe_fnt_rsc_unlock(void) { unlock(g_rsc_lock, __LINE__); }

int32_t fe_locks_create(void) {
    if (x_sema_create(&g_font_lock, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) return FER_LOCK_FAIL;
    if (x_sema_create(&g_rsc_lock, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) return FER_LOCK_FAIL;
    return FER_OK;
}

// Skips null handles, so it also serves a start that failed before both locks were made.
void fe_locks_delete(void) {
    for (HANDLE_T *h : {&g_font_lock, &g_rsc_lock}) {
        if (*h != NULL_HANDLE) (void)x_sema_delete(*h);  // nothing holds it any more: the engine is stopping
        *h = NULL_HANDLE;
    }
}

void fe_fnt_stat_add(void) { g_open_handles.fetch_add(1, std::memory_order_relaxed); }
void fe_fnt_stat_del(void) { g_open_handles.fetch_sub(1, std::memory_order_relaxed); }
uint32_t fe_fnt_stat_get(void) { return g_open_handles.load(std::memory_order_relaxed); }

int32_t fe_init(uint32_t ui4_hdpi, uint32_t ui4_vdpi) {
    if (g_init.load(std::memory_order_acquire)) return FER_ALREADY_INIT;
    FT_Library lib = nullptr;
    // FT_New_Library accepts the engine's own memory functions but registers no modules, so the
    // default ones must be added before a font can be opened.
    if (FT_New_Library(ft_memory(), &lib) != 0) return FER_FT_INIT_FAIL;
    FT_Add_Default_Modules(lib);
    FT_Set_Default_Properties(lib);
    g_lib = lib;
    g_hdpi = ui4_hdpi;
    g_vdpi = ui4_vdpi;
    g_res_epoch.fetch_add(1);
    // The release store pairs with the acquire loads elsewhere: a thread that sees true also sees
    // g_lib and the resolution written above.
    g_init.store(true, std::memory_order_release);
    if (fe_locks_create() != FER_OK || fe_cache_init() != FER_OK ||
        handle_set_autofree_tbl(HT_GROUP_FE, kAutofree) != HR_OK) {
        // Nothing is registered yet: undo the start without taking any lock.
        g_init.store(false, std::memory_order_release);
        // Returns at once when the cache lock was not made, so it can be called whichever of the
        // three steps failed.
        fe_cache_done();
        fe_locks_delete();
        (void)FT_Done_Library(g_lib);  // no face was opened
        g_lib = nullptr;
        return FER_LOCK_FAIL;
    }
    return FER_OK;
}

int32_t fe_done(void) {
    if (!g_init.load(std::memory_order_acquire)) return FER_OK;
    {
        // The guard's block closes before fe_locks_delete, as the font lock must be released
        // before it is deleted.
        FontLock guard;
        // Handles answer "not initialised" from here on; their resources'
        // faces must close while FreeType is still there.
        g_init.store(false, std::memory_order_release);
        // True frees every buried object, even one whose handle still resolves to it.
        grave_sweep(true);
        rsc_free_all();
        fe_cache_done();
        (void)FT_Done_Library(g_lib);  // every face is closed: nothing can fail that callers could act on
        g_lib = nullptr;
    }
    fe_locks_delete();
    g_hdpi = 72;
    g_vdpi = 72;
    return FER_OK;
}

int32_t fe_set_resolution(uint32_t ui4_hdpi, uint32_t ui4_vdpi) {
    if (g_init.load(std::memory_order_acquire)) {
        FontLock guard;
        // The cache key holds no resolution, so glyphs rendered at the old one would still be
        // found if the cache were not flushed. Setting the same values again keeps the cache.
        if (ui4_hdpi != g_hdpi || ui4_vdpi != g_vdpi) {
            fe_cache_flush();
            g_res_epoch.fetch_add(1);
        }
        g_hdpi = ui4_hdpi;
        g_vdpi = ui4_vdpi;
        return FER_OK;
    }
    // Before the start there is no font lock to take. Values stored here last until fe_init, which
    // overwrites both with its arguments.
    g_hdpi = ui4_hdpi;
    g_vdpi = ui4_vdpi;
    return FER_OK;
}

// The level survives fe_done: it reads as 0 while the engine is stopped and shows again after the
// next start.
uint16_t fe_get_dbg_level(void) { return g_init.load() ? g_dbg_level : 0; }

BOOL_T fe_set_dbg_level(uint16_t ui2_level) {
    if (!g_init.load()) return FALSE;
    g_dbg_level = ui2_level;
    return TRUE;
}

namespace tvmw::fe {

// A non-null object means the font lock is held and the caller must release it, even when the
// answer is FER_NO_FONT for a dead resource. With a null object the lock is not held.
int32_t obj_get_locked(HANDLE_T h_fnt, FE_FNT_OBJ_T **ppt_obj) {
    if (ppt_obj == nullptr) fatal("fe_engine", __LINE__, 3);
    *ppt_obj = nullptr;
    if (!g_init.load(std::memory_order_acquire)) return FER_NOT_INIT;
    // Resolved under the lock: the free callback releases an object only
    // under it, and buries it, so what the handle gives here is readable.
    fe_fnt_lock();
    // obj_get tests g_init again, which matters when fe_done cleared it while this thread waited
    // for the lock.
    const int32_t r = obj_get(h_fnt, ppt_obj);
    if (*ppt_obj != nullptr && !(*ppt_obj)->b_freed) return (*ppt_obj)->pt_rsc->b_dead ? FER_NO_FONT : r;
    fe_fnt_unlock();
    *ppt_obj = nullptr;
    return r == FER_OK ? FER_INV_HANDLE : r;
}

namespace {
FE_FNT_OBJ_T *g_grave = nullptr;  // under the font lock
}  // namespace

// The caller holds the font lock and buries an object only once; a second time could link the list
// into a loop. b_freed makes obj_get_locked refuse the object while its handle still resolves.
void grave_bury(FE_FNT_OBJ_T *pt_obj) {
    pt_obj->b_freed = 1;
    pt_obj->pt_grave_next = g_grave;
    g_grave = pt_obj;
}

void grave_sweep(bool b_all) {
    // pp points at the link leading to the current object, so the head and later objects are
    // removed alike. With A, B, C buried and only B held, A and C are freed and g_grave ends at B.
    for (FE_FNT_OBJ_T **pp = &g_grave; *pp != nullptr;) {
        FE_FNT_OBJ_T *o = *pp;
        HANDLE_TYPE_T type = 0;
        void *pv = nullptr;
        // Comparing pv with o matters because the handle value may by now lead to another object.
        const bool held = !b_all && handle_get_type_obj(o->h_fnt, &type, &pv) == HR_OK && pv == o;
        if (held) {
            pp = &o->pt_grave_next;
            continue;
        }
        *pp = o->pt_grave_next;
        x_mem_free(o);
    }
}

LockedObj::LockedObj(HANDLE_T h_fnt) : r(FER_OK), obj(nullptr), locked_(false) {
    r = obj_get_locked(h_fnt, &obj);
    // Follows the object, not r, so a dead resource's lock is released by the destructor too.
    locked_ = obj != nullptr;
}

LockedObj::~LockedObj() {
    if (locked_) fe_fnt_unlock();
}

}  // namespace tvmw::fe
