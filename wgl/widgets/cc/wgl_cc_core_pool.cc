// The caption surface pool: one process-wide set of off-screen surfaces that
// every caption window renders its rows on. Each content instance holds a
// slot; a shown window's slot has a surface attached, a hidden one's may be
// taken by another window. A request reuses the smallest idle surface that
// is large enough, else takes a smaller one from a hidden window, and only
// then creates one, within a byte budget of 1.2 maximum-size surfaces
// (the permanent surfaces made at init do not count).
//
// Every operation runs under the pool's semaphore, surface creation and its
// retry delays included.
#include <atomic>
#include <cstring>

#include "wgl/widgets/cc/wgl_cc.h"
#include "wgl/widgets/cc/wgl_cc_internal.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_sema.h"
#include "x_thread.h"

namespace {

constexpr uint32_t kN = WGL_CCCORE_POOL_SIZE;
// Starting value for the best-fit search in acquire: only surfaces of fewer than 268,435,455
// pixels can be chosen for reuse.
constexpr int64_t kAreaBound = 0x0FFFFFFF;
// Used for the last-resort creation in acquire. The surface and its graphics each get five
// attempts with four waits between them, so up to 80 ms can pass with the semaphore held.
constexpr int kAttempts = 5;
constexpr uint32_t kRetryMs = 10;

// Links run one way, from slot to entry. An attached entry belongs to one slot, so whoever takes
// it over must clear the old slot's pointer. A non-null h_sema marks the pool as ready.
struct Pool {
    HANDLE_T h_sema;
    GL_COLORMODE_T e_mode;
    HANDLE_T h_palette;  // given to every creation: 0
    // In bytes. It stays 0 when the pool is made with b_pool 0, and replace_into then refuses any
    // non-permanent surface that has a byte size.
    int32_t i4_budget;
    WGL_CCCORE_SURF_ENTRY_T at_entry[kN];
    WGL_CCCORE_SURF_SLOT_T at_slot[kN];
};
Pool g_pool{};

#ifdef TVMW_TEST_SEAMS
std::atomic<void (*)(uint32_t)> g_delay{nullptr};
std::atomic<long> g_fail_creates{0};
std::atomic<long> g_created{0};
#endif

void retry_delay() {
#ifdef TVMW_TEST_SEAMS
    if (auto pf = g_delay.load()) {
        pf(kRetryMs);
        return;
    }
#endif
    (void)x_thread_delay(kRetryMs);
}

// An unlisted mode counts as 0 bytes, so the budget then neither charges nor refuses anything.
int32_t bytes_per_pixel(GL_COLORMODE_T m) {
    switch (m) {
    case GL_COLORMODE_ARGB_CLUT8: return 1;
    case GL_COLORMODE_RGB565:
    case GL_COLORMODE_ARGB1555:
    case GL_COLORMODE_ARGB4444: return 2;
    case GL_COLORMODE_ARGB8888: return 4;
    default: return 0;
    }
}

// Widened before multiplying, so large sides do not overflow 32 bits.
int64_t area(const WGL_CCCORE_SURF_ENTRY_T &e) { return static_cast<int64_t>(e.i4_width) * e.i4_height; }
int64_t bytes(int32_t w, int32_t h) { return static_cast<int64_t>(w) * h * bytes_per_pixel(g_pool.e_mode); }
int64_t bytes(const WGL_CCCORE_SURF_ENTRY_T &e) { return bytes(e.i4_width, e.i4_height); }
// Attached surfaces count as well as idle ones; only reclaim's separate idle sum says how much
// could be freed.
bool counted(const WGL_CCCORE_SURF_ENTRY_T &e) {
    return e.b_permanent == 0 && (e.ui4_state == WGL_CCCORE_ENTRY_IDLE || e.ui4_state == WGL_CCCORE_ENTRY_ATTACHED);
}

// Holds the pool's semaphore for a scope.
class PoolLock {
public:
    // Before init has finished there is no semaphore and the result is WGLR_NOT_ALLOWED, so each
    // user checks result() before touching the pool. The semaphore is binary: code holding this
    // lock must not call a pool function that locks again. The helpers in this namespace therefore
    // expect the caller to hold it.
    PoolLock() : r_(g_pool.h_sema == NULL_HANDLE ? WGLR_NOT_ALLOWED : x_sema_lock(g_pool.h_sema, X_SEMA_OPTION_WAIT)) {}
    ~PoolLock() {
        if (r_ == OSR_OK) (void)x_sema_unlock(g_pool.h_sema);  // ours: it cannot fail
    }
    // A copy would unlock the semaphore a second time.
    PoolLock(const PoolLock &) = delete;
    PoolLock &operator=(const PoolLock &) = delete;
    int32_t result() const { return r_; }

private:
    int32_t r_;
};

// Looks only at the pointer's value, never through it, so it can run before the lock is taken. The
// address must lie in the slot table and at the start of a slot: one byte further leaves a
// remainder of 1 and is refused. Integers are compared because ordering unrelated pointers is not
// defined by the language.
bool valid(const WGL_CCCORE_SURF_SLOT_T *s) {
    const auto p = reinterpret_cast<uintptr_t>(s), b = reinterpret_cast<uintptr_t>(&g_pool.at_slot[0]);
    return s != nullptr && p >= b && p < b + sizeof g_pool.at_slot && (p - b) % sizeof(WGL_CCCORE_SURF_SLOT_T) == 0;
}

// A surface that no entry holds yet. Whoever has it must either install it or pass both handles to
// free_surf.
struct NewSurf {
    HANDLE_T h_surf;
    HANDLE_T h_graphics;
    int32_t i4_w;
    int32_t i4_h;
};

// The graphics object goes before the surface it was created on. Null handles are skipped, so
// empty entries can be passed too.
void free_surf(HANDLE_T h_graphics, HANDLE_T h_surf) {
    if (h_graphics != NULL_HANDLE) (void)x_gl_obj_free(h_graphics);  // answers 0
    if (h_surf != NULL_HANDLE) (void)x_gl_obj_free(h_surf);
}

int32_t try_create(const GL_SURFACE_DESC_T &d, HANDLE_T *ph) {
#ifdef TVMW_TEST_SEAMS
    long n = g_fail_creates.load();
    // A failed exchange reloads n, so each forced failure is used up exactly once even with
    // several threads.
    while (n > 0)
        if (g_fail_creates.compare_exchange_weak(n, n - 1)) return GLR_NO_MEMORY;
#endif
    const int32_t r = x_gl_surface_create(&d, ph);
#ifdef TVMW_TEST_SEAMS
    // Counts the surface as soon as it exists, even if creating its graphics fails afterwards.
    if (r == GLR_OK) g_created.fetch_add(1);
#endif
    return r;
}

// A surface of w x h with its graphics and its real size. With several
// attempts (10 ms apart) running out gives -17; a single attempt answers
// the graphics library's own code.
int32_t create_surf(int32_t w, int32_t h, int attempts, NewSurf *pt_out) {
    *pt_out = NewSurf{};
    if (w <= 0 || h <= 0) return WGLR_INV_ARG;
    const GL_SURFACE_DESC_T d{static_cast<uint32_t>(w), static_cast<uint32_t>(h), g_pool.e_mode, g_pool.h_palette,
                              NULL_HANDLE};
    HANDLE_T hs = NULL_HANDLE, hg = NULL_HANDLE;
    int32_t r = 0;
    for (int i = 0; i < attempts; ++i) {
        // The wait comes only before a repeat, so a single attempt never sleeps.
        if (i != 0) retry_delay();
        if ((r = try_create(d, &hs)) == GLR_OK) break;
        // The test after the loop goes by the handle, so a failed attempt must leave it null.
        hs = NULL_HANDLE;
    }
    if (hs == NULL_HANDLE) return attempts > 1 ? WGLR_CREATE_FAILED : r;
    for (int i = 0; i < attempts; ++i) {
        if (i != 0) retry_delay();
        if ((r = x_gl_create_graphics(hs, nullptr, nullptr, &hg)) == GLR_OK) break;
        hg = NULL_HANDLE;
    }
    if (hg == NULL_HANDLE) {
        free_surf(NULL_HANDLE, hs);
        return attempts > 1 ? WGLR_CREATE_FAILED : r;
    }
    GL_SURF_INFO_T info{};
    // The size the library reports, not the one asked for, is what fitting and the budget use
    // later. This query is not repeated, and its own error code is returned whatever the number of
    // attempts.
    if ((r = x_gl_surface_get_info(hs, &info)) != GLR_OK) {
        free_surf(hg, hs);
        return r;
    }
    *pt_out = NewSurf{hs, hg, static_cast<int32_t>(info.ui4_width), static_cast<int32_t>(info.ui4_height)};
    return 0;
}

void release(WGL_CCCORE_SURF_ENTRY_T &e) {
    free_surf(e.h_graphics, e.h_surf);
    e.h_graphics = e.h_surf = NULL_HANDLE;
    e.i4_width = e.i4_height = 0;
    e.ui4_state = WGL_CCCORE_ENTRY_EMPTY;
}

// Takes ownership of the new handles and frees the old ones without looking at the budget; that is
// replace_into's part. The permanent mark is left as it was.
void install(WGL_CCCORE_SURF_ENTRY_T &e, const NewSurf &n) {
    free_surf(e.h_graphics, e.h_surf);
    e.h_surf = n.h_surf;
    e.h_graphics = n.h_graphics;
    e.i4_width = n.i4_w;
    e.i4_height = n.i4_h;
    e.ui4_state = WGL_CCCORE_ENTRY_ATTACHED;
}

// Makes room in the budget for n more bytes by freeing idle surfaces in
// table order; the entry about to be replaced is never one of them.
int32_t reclaim(int64_t n, const WGL_CCCORE_SURF_ENTRY_T *pt_keep) {
    // n is the growth, not the new surface's full size. With a budget of 1200, 1000 used, 300 of
    // it idle and n = 400, the need is 1400 and freeing can bring it to 1100, so it goes ahead.
    // Freeing an idle 100 leaves 1300, the next 200 leaves 1100, and the loop stops.
    int64_t used = 0, idle = 0;
    for (const auto &e : g_pool.at_entry) {
        if (!counted(e)) continue;
        used += bytes(e);
        if (e.ui4_state == WGL_CCCORE_ENTRY_IDLE && &e != pt_keep) idle += bytes(e);
    }
    const int64_t budget = g_pool.i4_budget;
    if (used + n <= budget) return 0;
    // Decided before anything is freed, so a refusal costs no idle surface.
    if (budget < used + n - idle) return WGLR_CREATE_FAILED;
    int64_t freed = 0;
    for (auto &e : g_pool.at_entry) {
        if (!counted(e) || e.ui4_state != WGL_CCCORE_ENTRY_IDLE || &e == pt_keep) continue;
        freed += bytes(e);
        release(e);
        if (used + n - freed <= budget) break;
    }
    return 0;
}

// Puts a new surface into an entry that had one (or none), within the
// budget unless the entry is permanent.
int32_t replace_into(WGL_CCCORE_SURF_ENTRY_T &e, const NewSurf &n) {
    if (e.b_permanent == 0) {
        // Only the difference is charged, because reclaim still counts the old surface as used. At
        // 2 bytes per pixel, replacing 100 x 50 by 200 x 50 asks for 20,000 - 10,000 = 10,000
        // bytes. On failure the new surface still belongs to the caller.
        const int64_t diff = bytes(n.i4_w, n.i4_h) - (e.ui4_state == WGL_CCCORE_ENTRY_EMPTY ? 0 : bytes(e));
        if (diff > 0) {
            const int32_t r = reclaim(diff, &e);
            if (r != 0) return r;
        }
    }
    install(e, n);
    return 0;
}

// A surface of at least W x H for a slot, attached: reuse, take, create.
int32_t acquire(int32_t W, int32_t H, bool may_create, WGL_CCCORE_SURF_ENTRY_T **ppt_out) {
    *ppt_out = nullptr;
    if (W <= 0 || H <= 0) return WGLR_INV_ARG;
    const int64_t want = static_cast<int64_t>(W) * H;
    // Carried over from the idle search into the hidden-window search, so a hidden window loses
    // its surface only to a strictly better fit. For 100 x 20, a hidden 120 x 25 (3000) beats an
    // idle 200 x 30 (6000), but at equal areas the idle one serves.
    int64_t best_area = kAreaBound;
    WGL_CCCORE_SURF_ENTRY_T *best = nullptr;
    for (auto &e : g_pool.at_entry) {
        if (e.ui4_state == WGL_CCCORE_ENTRY_IDLE && e.i4_width >= W && e.i4_height >= H && area(e) < best_area) {
            best = &e;
            best_area = area(e);
        }
    }
    WGL_CCCORE_SURF_SLOT_T *grab = nullptr;
    for (auto &s : g_pool.at_slot) {
        if (s.ui4_state != WGL_CCCORE_SLOT_GRABBABLE) continue;
        // A grabbable slot must have an entry. The search ends here before any state has changed.
        if (s.pt_entry == nullptr) return WGLR_INTERNAL;
        const auto &e = *s.pt_entry;
        if (e.i4_width >= W && e.i4_height >= H && area(e) < best_area) {
            grab = &s;
            best_area = area(e);
        }
    }
    if (grab != nullptr) {
        // The hidden window's surface, still attached, changes hands.
        *ppt_out = grab->pt_entry;
        // The losing slot keeps its width and height, from which mark_in_use later requests a
        // replacement. The entry stays attached throughout, now for the new slot.
        grab->ui4_state = WGL_CCCORE_SLOT_LOST;
        grab->pt_entry = nullptr;
        return 0;
    }
    if (best != nullptr) {
        // An idle surface of at least twice the wanted area is swapped for one of the wanted size
        // if a single attempt succeeds. For 100 x 20 (2000), a 200 x 20 surface (4000) is swapped,
        // while 199 x 20 (3980) is used as it is. This step does not look at may_create.
        if (best->b_permanent == 0 && area(*best) >= 2 * want) {
            NewSurf n;
            if (create_surf(W, H, 1, &n) == 0) install(*best, n);  // else the large one serves
        }
        best->ui4_state = WGL_CCCORE_ENTRY_ATTACHED;
        *ppt_out = best;
        return 0;
    }
    if (!may_create) return WGLR_TOO_LONG;
    NewSurf n;
    // Created before a place is chosen, so a failure here has changed nothing in the tables.
    int32_t r = create_surf(W, H, kAttempts, &n);
    if (r != 0) return r;
    // A place for it: the smallest idle entry, or a hidden window's smaller
    // surface, else an empty entry.
    WGL_CCCORE_SURF_ENTRY_T *idle = nullptr;
    int64_t small = INT64_MAX;
    // Fit no longer matters: the smallest surface is given up to make a place. A permanent entry
    // can be picked too; it stays permanent, and its new surface stays outside the budget.
    for (auto &e : g_pool.at_entry) {
        if (e.ui4_state == WGL_CCCORE_ENTRY_IDLE && area(e) < small) {
            idle = &e;
            small = area(e);
        }
    }
    grab = nullptr;
    for (auto &s : g_pool.at_slot) {
        // Compared with the smallest idle area found above, so a hidden window is robbed only when
        // its surface is smaller still.
        if (s.ui4_state == WGL_CCCORE_SLOT_GRABBABLE && s.pt_entry != nullptr && area(*s.pt_entry) < small) {
            grab = &s;
            small = area(*s.pt_entry);
        }
    }
    WGL_CCCORE_SURF_ENTRY_T *dst = grab != nullptr ? grab->pt_entry : idle;
    if (dst == nullptr) {
        for (auto &e : g_pool.at_entry) {
            if (e.ui4_state == WGL_CCCORE_ENTRY_EMPTY) {
                dst = &e;
                break;
            }
        }
        if (dst == nullptr) {
            free_surf(n.h_graphics, n.h_surf);
            return WGLR_CREATE_FAILED;
        }
        // Makes replace_into charge the new surface to the budget.
        dst->b_permanent = 0;
    }
    // The budget first: a failure leaves every slot and entry as it was.
    if ((r = replace_into(*dst, n)) != 0) {
        free_surf(n.h_graphics, n.h_surf);
        return r;
    }
    if (grab != nullptr) {
        grab->ui4_state = WGL_CCCORE_SLOT_LOST;
        grab->pt_entry = nullptr;
    }
    *ppt_out = dst;
    return 0;
}

// The surface is kept for the next request. Idle surfaces are freed only when reclaim needs room
// or another surface replaces them.
void to_idle(WGL_CCCORE_SURF_ENTRY_T *e) {
    if (e != nullptr && e->ui4_state == WGL_CCCORE_ENTRY_ATTACHED) e->ui4_state = WGL_CCCORE_ENTRY_IDLE;
}
bool attached(const WGL_CCCORE_SURF_ENTRY_T *e) { return e != nullptr && e->ui4_state == WGL_CCCORE_ENTRY_ATTACHED; }
// A grabbable slot does not pass, although its entry is still attached: another window may take
// that surface at any time.
bool in_use_with_entry(const WGL_CCCORE_SURF_SLOT_T *s) {
    return s->ui4_state == WGL_CCCORE_SLOT_IN_USE && attached(s->pt_entry);
}

}  // namespace

extern "C" {

int32_t wgl_cccore_surfpool_init(uint16_t ui2_w, uint16_t ui2_h, GL_COLORMODE_T e_mode, uint8_t b_pool) {
    if (g_pool.h_sema != NULL_HANDLE) return 0;  // one pool per process, as first made
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK);
    if (r != OSR_OK) return r;
    std::memset(&g_pool, 0, sizeof g_pool);
    g_pool.e_mode = e_mode;
    g_pool.h_palette = NULL_HANDLE;
    for (auto &e : g_pool.at_entry) e.ui4_state = WGL_CCCORE_ENTRY_EMPTY;
    for (auto &s : g_pool.at_slot) s.ui4_state = WGL_CCCORE_SLOT_FREE;
    if (b_pool != 0) {
        const int32_t w = ui2_w, h4 = ui2_h;
        // The product is computed in double and then truncated. For 1920 x 1080 in ARGB8888: 1924
        // x 1084 x 4 x 1.2 gives 10,010,956 bytes.
        g_pool.i4_budget = static_cast<int32_t>(static_cast<double>(w + 4) * (h4 + 4) * bytes_per_pixel(e_mode) * 1.2);
        // Two full-size surfaces and one small one. For 1920 x 1080 the third is 480 x 111: 1080 *
        // 100 / 1500 = 72, and (72 + 2) * 1.5 = 111. A width below 4 makes its width 0, which
        // create_surf refuses, so init fails.
        const int32_t sizes[3][2] = {
            {w + 4, h4 + 4},
            {w + 4, h4 + 4},
            {static_cast<int32_t>(w * 0.25), static_cast<int32_t>((h4 * 100 / 1500 + 2) * 1.5)}};
        for (uint32_t i = 0; i < 3; ++i) {
            NewSurf n;
            if ((r = create_surf(sizes[i][0], sizes[i][1], 1, &n)) != 0) {
                // Undoes everything, so init can be called again. The semaphore was not yet
                // published in g_pool and is deleted through the local handle.
                for (auto &e : g_pool.at_entry) free_surf(e.h_graphics, e.h_surf);
                std::memset(&g_pool, 0, sizeof g_pool);
                (void)x_sema_delete(h);
                return r;
            }
            install(g_pool.at_entry[i], n);
            // install marks the entry attached, but no slot holds it; without this line no request
            // could ever find it.
            g_pool.at_entry[i].ui4_state = WGL_CCCORE_ENTRY_IDLE;
            g_pool.at_entry[i].b_permanent = 1;
        }
    }
    // Set last: until then PoolLock turns every caller away.
    g_pool.h_sema = h;
    return 0;
}

// Read without the semaphore, since init settles the mode before the pool opens.
GL_COLORMODE_T wgl_cccore_surfpool_color_mode(void) { return g_pool.e_mode; }

// The slot starts empty and needs an attach before it has a surface. The table is static, so the
// pointer stays good until the slot is freed.
int32_t wgl_cccore_surfpool_alloc(WGL_CCCORE_SURFPOOL_SLOT_T *ppt_slot) {
    if (ppt_slot == nullptr) return WGLR_INV_ARG;
    *ppt_slot = nullptr;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    for (auto &s : g_pool.at_slot) {
        if (s.ui4_state != WGL_CCCORE_SLOT_FREE) continue;
        s = WGL_CCCORE_SURF_SLOT_T{WGL_CCCORE_SLOT_EMPTY, nullptr, 0, 0};
        *ppt_slot = &s;
        return 0;
    }
    return WGLR_CREATE_FAILED;
}

int32_t wgl_cccore_surfpool_free(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot) {
    if (!valid(pt_slot)) return WGLR_INV_ARG;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    WGL_CCCORE_SURF_SLOT_T &s = *pt_slot;
    int32_t r = 0;
    // r only reports whether state and entry agreed; the slot is released either way. A slot that
    // is already free is refused unchanged.
    switch (s.ui4_state) {
    case WGL_CCCORE_SLOT_FREE: return WGLR_INTERNAL;
    case WGL_CCCORE_SLOT_IN_USE:
    case WGL_CCCORE_SLOT_GRABBABLE: r = attached(s.pt_entry) ? 0 : WGLR_INTERNAL; break;
    default: r = s.pt_entry == nullptr ? 0 : WGLR_INTERNAL; break;  // empty, lost: released all the same
    }
    to_idle(s.pt_entry);
    s = WGL_CCCORE_SURF_SLOT_T{WGL_CCCORE_SLOT_FREE, nullptr, 0, 0};
    return r;
}

int32_t wgl_cccore_surfpool_attach(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, int32_t i4_w, int32_t i4_h,
                                   uint8_t b_may_create) {
    if (!valid(pt_slot)) return WGLR_INV_ARG;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    // A slot that lost its surface is not empty: it goes through mark_in_use, or through unattach
    // first. If acquire fails the slot stays empty. The size stored on success is the requested
    // one, not the surface's.
    if (pt_slot->ui4_state != WGL_CCCORE_SLOT_EMPTY) return WGLR_INTERNAL;
    WGL_CCCORE_SURF_ENTRY_T *e = nullptr;
    const int32_t r = acquire(i4_w, i4_h, b_may_create != 0, &e);
    if (r != 0) return r;
    *pt_slot = WGL_CCCORE_SURF_SLOT_T{WGL_CCCORE_SLOT_IN_USE, e, i4_w, i4_h};
    return 0;
}

int32_t wgl_cccore_surfpool_unattach(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot) {
    if (!valid(pt_slot)) return WGLR_INV_ARG;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    WGL_CCCORE_SURF_SLOT_T &s = *pt_slot;
    switch (s.ui4_state) {
    case WGL_CCCORE_SLOT_FREE: return WGLR_INTERNAL;
    case WGL_CCCORE_SLOT_EMPTY: return 0;
    case WGL_CCCORE_SLOT_IN_USE:
    case WGL_CCCORE_SLOT_GRABBABLE: to_idle(s.pt_entry); break;
    // A lost slot has no entry to give back; it just becomes empty and forgets its remembered
    // size.
    default: break;
    }
    s = WGL_CCCORE_SURF_SLOT_T{WGL_CCCORE_SLOT_EMPTY, nullptr, 0, 0};
    return 0;
}

int32_t wgl_cccore_surfpool_mark_grable(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot) {
    if (!valid(pt_slot)) return WGLR_INV_ARG;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    if (pt_slot->ui4_state != WGL_CCCORE_SLOT_IN_USE) return WGLR_INTERNAL;
    // The entry stays attached, so mark_in_use gets the same surface back if nobody has taken it
    // meanwhile.
    pt_slot->ui4_state = WGL_CCCORE_SLOT_GRABBABLE;
    return 0;
}

int32_t wgl_cccore_surfpool_mark_in_use(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, uint8_t b_may_create, uint8_t *pb_changed) {
    if (pb_changed != nullptr) *pb_changed = 0;
    if (!valid(pt_slot)) return WGLR_INV_ARG;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    WGL_CCCORE_SURF_SLOT_T &s = *pt_slot;
    if (s.ui4_state == WGL_CCCORE_SLOT_GRABBABLE) {
        s.ui4_state = WGL_CCCORE_SLOT_IN_USE;
        return 0;
    }
    if (s.ui4_state != WGL_CCCORE_SLOT_LOST) return WGLR_INTERNAL;
    WGL_CCCORE_SURF_ENTRY_T *e = nullptr;
    // On failure the slot stays lost with its size intact, so the call can be repeated.
    const int32_t r = acquire(s.i4_width, s.i4_height, b_may_create != 0, &e);
    if (r != 0) return r;
    s.ui4_state = WGL_CCCORE_SLOT_IN_USE;
    s.pt_entry = e;
    // Tells the caller that surface and graphics handles fetched earlier no longer belong to this
    // slot.
    if (pb_changed != nullptr) *pb_changed = 1;
    return 0;
}

int32_t wgl_cccore_surfpool_check_size(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, int32_t i4_w, int32_t i4_h,
                                       uint8_t b_may_create, uint8_t *pb_changed) {
    if (pb_changed != nullptr) *pb_changed = 0;
    if (!valid(pt_slot)) return WGLR_INV_ARG;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    WGL_CCCORE_SURF_SLOT_T &s = *pt_slot;
    if (s.ui4_state != WGL_CCCORE_SLOT_IN_USE || s.pt_entry == nullptr) return WGLR_INTERNAL;
    WGL_CCCORE_SURF_ENTRY_T *old = s.pt_entry;
    const int32_t w = s.i4_width, h = s.i4_height;
    WGL_CCCORE_SURF_ENTRY_T *e = nullptr;
    if (old->i4_width < i4_w || old->i4_height < i4_h) {
        // The old entry is still attached during the search, so it cannot be handed back as the
        // answer, and a failure leaves the slot on it.
        const int32_t r = acquire(i4_w, i4_h, b_may_create != 0, &e);
        if (r != 0) return r;
        // Must be read before to_idle changes the state. The switch is completed even when this
        // yields an error.
        const int32_t rr = attached(old) ? 0 : WGLR_INTERNAL;
        to_idle(old);
        s.pt_entry = e;
        s.i4_width = i4_w;
        s.i4_height = i4_h;
        if (pb_changed != nullptr) *pb_changed = 1;
        return rr;
    }
    // Measured against the last requested size, in whole numbers: from 100 x 40, 75 x 30 keeps the
    // surface and 74 x 30 does not. Each accepted size becomes the new measure, so widths 100, 76,
    // 57 in small steps all keep it (3 * 76 / 4 = 57).
    if (i4_w >= 3 * w / 4 && i4_h >= 3 * h / 4) {
        s.i4_width = i4_w;
        s.i4_height = i4_h;
        return 0;
    }
    // Shrunk below three quarters: a smaller existing surface, never a new one.
    if (acquire(i4_w, i4_h, false, &e) != 0 || e == nullptr) return 0;
    s.i4_width = i4_w;
    s.i4_height = i4_h;
    // Worth switching only if the found surface is smaller than the previous request in some
    // direction. From 100 x 40 down to 50 x 20, a hidden window's 60 x 40 is kept, while its 120 x
    // 40 goes to idle; that window has lost it in both cases.
    if (e->i4_width < w || e->i4_height < h) {
        to_idle(old);
        s.pt_entry = e;
        if (pb_changed != nullptr) *pb_changed = 1;
    } else {
        to_idle(e);
    }
    return 0;
}

int32_t wgl_cccore_surfpool_get_surf(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, HANDLE_T *ph_surf) {
    if (ph_surf == nullptr) return WGLR_INV_ARG;
    *ph_surf = NULL_HANDLE;
    if (!valid(pt_slot)) return WGLR_INV_ARG;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    // The handle is used after the lock is gone. That works while the slot stays in use, because
    // acquire and reclaim pass over such entries; check_size may still replace it.
    if (!in_use_with_entry(pt_slot)) return WGLR_INTERNAL;
    *ph_surf = pt_slot->pt_entry->h_surf;
    return 0;
}

int32_t wgl_cccore_surfpool_get_graphics(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, HANDLE_T *ph_graphics) {
    if (ph_graphics == nullptr) return WGLR_INV_ARG;
    *ph_graphics = NULL_HANDLE;
    if (!valid(pt_slot)) return WGLR_INV_ARG;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    if (!in_use_with_entry(pt_slot)) return WGLR_INTERNAL;
    *ph_graphics = pt_slot->pt_entry->h_graphics;
    return 0;
}

// Under the semaphore like the rest: another window may be taking the
// entry at the same moment.
int32_t wgl_cccore_surfpool_surf_get_size(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, int32_t *pi4_w, int32_t *pi4_h) {
    if (pi4_w != nullptr) *pi4_w = 0;
    if (pi4_h != nullptr) *pi4_h = 0;
    if (!valid(pt_slot) || pi4_w == nullptr || pi4_h == nullptr) return WGLR_INV_ARG;
    PoolLock l;
    if (l.result() != OSR_OK) return l.result();
    // A slot without a surface in use answers 0 x 0 and still succeeds. Otherwise this is the
    // surface's real size, which can exceed the requested one.
    if (in_use_with_entry(pt_slot)) {
        *pi4_w = pt_slot->pt_entry->i4_width;
        *pi4_h = pt_slot->pt_entry->i4_height;
    }
    return 0;
}

int32_t wgl_cccore_surfpool_surf_is_in_use(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot) {
    if (!valid(pt_slot)) return 0;
    PoolLock l;
    // A failed lock reads as "not in use"; the caller cannot tell the two apart.
    if (l.result() != OSR_OK) return 0;
    return pt_slot->ui4_state == WGL_CCCORE_SLOT_IN_USE ? 1 : 0;
}

int32_t wgl_cccore_surfpool_surf_is_empty(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot) {
    // An invalid slot counts as empty, whereas a free or lost one does not.
    if (!valid(pt_slot)) return 1;
    PoolLock l;
    if (l.result() != OSR_OK) return 1;
    return pt_slot->ui4_state == WGL_CCCORE_SLOT_EMPTY ? 1 : 0;
}

}  // extern "C"

#ifdef TVMW_TEST_SEAMS
namespace tvmw::wgl::cc::seam {

// Takes no lock, so no other thread may be using the pool. Clearing h_sema lets init build a new
// one; the delay hook, the forced failures and the creation count carry over.
void pool_reset() {
    if (g_pool.h_sema == NULL_HANDLE) return;
    for (auto &e : g_pool.at_entry) free_surf(e.h_graphics, e.h_surf);
    (void)x_sema_delete(g_pool.h_sema);
    std::memset(&g_pool, 0, sizeof g_pool);
}
// A null pointer brings back the real delay.
void pool_set_delay(void (*pf_delay)(uint32_t)) { g_delay = pf_delay; }
void pool_fail_creates(long n) { g_fail_creates = n; }
long pool_surfaces_created() { return g_created.load(); }
// Live table, read without the semaphore; entries can change while other threads use the pool.
const WGL_CCCORE_SURF_ENTRY_T *pool_entries() { return g_pool.at_entry; }
const WGL_CCCORE_SURF_SLOT_T *pool_slots() { return g_pool.at_slot; }
int32_t pool_budget() { return g_pool.i4_budget; }

}  // namespace tvmw::wgl::cc::seam
#endif
