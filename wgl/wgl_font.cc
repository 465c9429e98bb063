// The process-wide font handle manager: one font engine handle per distinct
// description, shared by reference count; variant handles carry per-handle
// attributes and are shared only among users that asked for the same values.
#include <atomic>
#include <cstring>

#include "wgl/wgl_font_seam.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_sema.h"
#include "x_wgl.h"
#include "x_wgl_font.h"

namespace {

// Keeps one font engine handle per distinct description and hands it out by reference count. Nodes
// come from blocks threaded onto a free list; a node joins the used list once its engine handle
// exists and goes back when its last reference is dropped, so look-ups walk the used list alone.
// Create, free and attribute changes need a successful wgl_font_init first and hold the manager's
// semaphore while they touch the lists. An attribute change leaves a handle with other holders as
// it is: the caller is moved to a matching variant or to a new one.
constexpr uint16_t kDefaultPerBlock = 10;
// Blocks are counted in a uint8_t, so this limit must stay within 255 or the counter would wrap.
constexpr uint32_t kMaxBlocks = 248;
// The largest value ui2_refs can hold. Sharing is refused at this count, since one more would wrap
// it to 0 and lose track of the holders.
constexpr uint16_t kMaxRefs = 0xFFFF;
// These bits serve both as request flags of wgl_font_change_attr and as marks in ui2_variants,
// which is why the two can be combined with a plain OR.
constexpr uint16_t kVarWidth = 0x1;
constexpr uint16_t kVarChar = 0x2;

struct FontNode {
    WGL_FONT_INFO_T t_info;
    // Holds a value only while kVarWidth is set in ui2_variants; the same goes for the next field
    // and kVarChar.
    int16_t i2_uniform_width;
    uint16_t ui2_unrecog_char;
    HANDLE_T h_fe;
    // Links the node into either the free list or the used list, never both at once.
    FontNode *pt_next;
    uint16_t ui2_refs;
    // Zero marks a plain handle, the only kind wgl_font_create shares.
    uint16_t ui2_variants;
};

struct Manager {
    // Doubles as the ready flag, so wgl_font_init sets it last, when the first block is in place.
    HANDLE_T h_sema = NULL_HANDLE;
    uint16_t ui2_per_block = 0;
    // Remembers where each block starts, because the free and used lists mix nodes of different
    // blocks and only whole blocks can be freed.
    FontNode *apt_blocks[kMaxBlocks] = {};
    uint8_t ui1_blocks = 0;
    FontNode *pt_free = nullptr;
    FontNode *pt_used = nullptr;
};
Manager g_mgr;

bool ready() { return g_mgr.h_sema != NULL_HANDLE; }

#ifdef TVMW_TEST_SEAMS
std::atomic<uint32_t> g_fail_locks{0};
#endif

int32_t take_sema() {
#ifdef TVMW_TEST_SEAMS
    uint32_t n = g_fail_locks.load();
    // A failed exchange reloads n, while a successful one leaves the old value there. So n > 0
    // after the loop means this call used up one failure: with 2 stored, n stays 2 and 1 is left.
    while (n > 0 && !g_fail_locks.compare_exchange_weak(n, n - 1)) {}
    if (n > 0) return OSR_INV_ARG;
#endif
    return x_sema_lock(g_mgr.h_sema, X_SEMA_OPTION_WAIT);
}

// Holds the manager's semaphore for a scope.
class MgrLock {
public:
    MgrLock() {
        int32_t r = take_sema();
        ok_ = r == OSR_OK;
        if (!ok_) (void)x_dbg_stmt("Fail to lock Widget's Font handle manager. i4_ret=%d\r\n", r);
    }
    ~MgrLock() {
        // A lock that was not taken must not be released, so a failed constructor turns the
        // destructor into a no-op.
        if (!ok_) return;
        int32_t r = x_sema_unlock(g_mgr.h_sema);
        if (r != OSR_OK) (void)x_dbg_stmt("Fail to unlock Widget's Font handle manager. i4_ret=%d\r\n", r);
    }
    MgrLock(const MgrLock &) = delete;
    MgrLock &operator=(const MgrLock &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

bool valid_info(const WGL_FONT_INFO_T *p) {
    // A custom font needs a nonzero custom size; for the other sizes ui1_custom_size is ignored.
    return p->e_font_size <= FE_FNT_SIZE_CUSTOM && (p->e_font_size != FE_FNT_SIZE_CUSTOM || p->ui1_custom_size != 0);
}

bool same_font(const WGL_FONT_INFO_T &a, const WGL_FONT_INFO_T &b) {
    // The custom size counts only when both are custom, so leftover values in that field do not
    // split otherwise equal fonts. The bounded compare copes with a name that fills its array
    // without a terminator.
    return a.e_font_size == b.e_font_size && a.e_font_style == b.e_font_style && a.e_cmap == b.e_cmap &&
           a.i2_fixed_advance == b.i2_fixed_advance &&
           std::strncmp(a.s_font_name, b.s_font_name, WGL_MAX_FONT_NAME) == 0 &&
           (a.e_font_size != FE_FNT_SIZE_CUSTOM || a.ui1_custom_size == b.ui1_custom_size);
}

// Must run under the lock. prev_out is written only on a hit, and null there means the node is the
// list head, which release needs to know for unlinking.
FontNode *find_used(HANDLE_T h, FontNode **prev_out = nullptr) {
    FontNode *prev = nullptr;
    for (FontNode *n = g_mgr.pt_used; n != nullptr; prev = n, n = n->pt_next) {
        if (n->h_fe == h) {
            if (prev_out != nullptr) *prev_out = prev;
            return n;
        }
    }
    return nullptr;
}

int32_t add_block() {
    if (g_mgr.ui1_blocks > kMaxBlocks - 1) return WGLR_TOO_LONG;
    auto *b = static_cast<FontNode *>(x_mem_calloc(g_mgr.ui2_per_block, sizeof(FontNode)));
    if (b == nullptr) return WGLR_OUT_OF_MEMORY;
    g_mgr.apt_blocks[g_mgr.ui1_blocks++] = b;
    // Pushing from the last node to the first makes b[0] the head, so nodes are handed out in
    // address order.
    for (uint16_t i = g_mgr.ui2_per_block; i-- > 0;) {
        b[i].pt_next = g_mgr.pt_free;
        g_mgr.pt_free = &b[i];
    }
    return WGLR_OK;
}

// A new node in the used list for the description, never shared.
int32_t create_node(const WGL_FONT_INFO_T &info, FontNode **out) {
    // Room is secured before the engine is asked, so running out of nodes cannot leave an engine
    // handle without an owner.
    if (g_mgr.pt_free == nullptr) {
        int32_t r = add_block();
        if (r != WGLR_OK) return r;
    }
    HANDLE_T h = NULL_HANDLE;
    const char *name = info.s_font_name[0] != '\0' ? info.s_font_name : nullptr;
    char buf[WGL_MAX_FONT_NAME + 1];
    if (name != nullptr) {
        std::memcpy(buf, info.s_font_name, WGL_MAX_FONT_NAME);
        buf[WGL_MAX_FONT_NAME] = '\0';  // a full name without terminator stays bounded
        name = buf;
    }
    if (x_fe_create_font(name, info.e_font_size, info.e_font_style, info.e_cmap, &h) != FER_OK) {
        return WGLR_CREATE_FAILED;
    }
    if (info.e_font_size == FE_FNT_SIZE_CUSTOM && x_fe_set_custom_size(h, info.ui1_custom_size) != FER_OK) {
        (void)x_fe_delete_font(h);  // a handle made just now: nothing else holds it
        return WGLR_INTERNAL;
    }
    // The node leaves the free list only after the engine calls have succeeded; the error returns
    // above therefore have no node to give back.
    FontNode *n = g_mgr.pt_free;
    g_mgr.pt_free = n->pt_next;
    *n = FontNode{};
    n->t_info = info;
    n->h_fe = h;
    n->ui2_refs = 1;
    n->pt_next = g_mgr.pt_used;
    g_mgr.pt_used = n;
    *out = n;
    return WGLR_OK;
}

// Drops one reference; the last one frees the font engine handle.
void release(FontNode *n) {
    // Other holders remain, so the handle and its place in the list stay untouched.
    if (n->ui2_refs > 1) {
        --n->ui2_refs;
        return;
    }
    FontNode *prev = nullptr;
    // Finds the predecessor for unlinking and doubles as a check that the node really is in the
    // used list.
    if (find_used(n->h_fe, &prev) != n) return;
    if (prev != nullptr) {
        prev->pt_next = n->pt_next;
    } else {
        g_mgr.pt_used = n->pt_next;
    }
    (void)x_fe_delete_font(n->h_fe);  // the handle is ours alone; nothing to report to
    *n = FontNode{};
    n->pt_next = g_mgr.pt_free;
    g_mgr.pt_free = n;
}

// Sets the asked attributes on the node; -17 when the engine refuses one.
int32_t apply(FontNode *n, uint16_t bits, const WGL_FONT_ATTR_T &a) {
    if ((bits & kVarWidth) != 0) {
        // The mark and value are recorded only after the engine accepts, so the node describes
        // what its handle really carries.
        if (x_fe_set_uniform_width(n->h_fe, a.ui2_uniform_width) != FER_OK) return WGLR_CREATE_FAILED;
        n->ui2_variants |= kVarWidth;
        n->i2_uniform_width = static_cast<int16_t>(a.ui2_uniform_width);
    }
    if ((bits & kVarChar) != 0) {
        if (x_fe_set_unrecognizable_char(n->h_fe, a.ui2_unrecog_char) != FER_OK) return WGLR_CREATE_FAILED;
        n->ui2_variants |= kVarChar;
        n->ui2_unrecog_char = a.ui2_unrecog_char;
    }
    return WGLR_OK;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_font_init(uint32_t ui4_nodes_per_block) {
    if (ready()) return WGLR_INV_ARG;
    HANDLE_T h = NULL_HANDLE;
    if (x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) return WGLR_OS_FAILED;
    g_mgr = Manager{};
    // Zero picks the default of 10, and larger requests are capped to fit the 16-bit field: 70000
    // becomes 65535.
    g_mgr.ui2_per_block = ui4_nodes_per_block == 0
                              ? kDefaultPerBlock
                              : static_cast<uint16_t>(ui4_nodes_per_block > 0xFFFF ? 0xFFFF : ui4_nodes_per_block);
    int32_t r = add_block();
    if (r != WGLR_OK) {
        (void)x_sema_delete(h);  // made above, never shared
        g_mgr = Manager{};
        return r;
    }
    g_mgr.h_sema = h;
    return WGLR_OK;
}

TVMW_API int32_t wgl_font_deinit(void) {
    if (!ready()) return WGLR_OK;
    for (FontNode *n = g_mgr.pt_used; n != nullptr; n = n->pt_next) {
        (void)x_fe_delete_font(n->h_fe);  // the manager goes: nothing to report to
    }
    // Nodes live inside the blocks, so the used list must be walked before this loop frees them.
    for (uint8_t i = 0; i < g_mgr.ui1_blocks; ++i) x_mem_free(g_mgr.apt_blocks[i]);
    (void)x_sema_delete(g_mgr.h_sema);  // nobody may use the manager any more
    g_mgr = Manager{};
    return WGLR_OK;
}

TVMW_API int32_t wgl_font_create(const WGL_FONT_INFO_T *pt_info, HANDLE_T *ph_font) {
    if (!ready() || pt_info == nullptr || ph_font == nullptr || !valid_info(pt_info)) return WGLR_INV_ARG;
    MgrLock lock;
    if (!lock.ok()) return WGLR_OS_FAILED;
    for (FontNode *n = g_mgr.pt_used; n != nullptr; n = n->pt_next) {
        // Variants are skipped even when the description matches, since their changed attributes
        // would surprise a caller who asked for a plain font.
        if (n->ui2_variants == 0 && same_font(n->t_info, *pt_info)) {
            if (n->ui2_refs == kMaxRefs) return WGLR_OUT_OF_MEMORY;
            ++n->ui2_refs;
            *ph_font = n->h_fe;
            return WGLR_OK;
        }
    }
    FontNode *n = nullptr;
    int32_t r = create_node(*pt_info, &n);
    if (r == WGLR_OK) *ph_font = n->h_fe;
    return r;
}

TVMW_API int32_t wgl_font_free(HANDLE_T h_font) {
    if (!ready()) return WGLR_INV_ARG;
    if (!x_handle_valid(h_font)) return WGLR_INV_HANDLE;
    MgrLock lock;
    if (!lock.ok()) return WGLR_OS_FAILED;
    FontNode *n = find_used(h_font);
    if (n == nullptr) return WGLR_INV_HANDLE;
    release(n);
    return WGLR_OK;
}

TVMW_API int32_t wgl_font_change_attr(HANDLE_T *ph_font, const WGL_FONT_ATTR_T *pt_attr, uint32_t ui4_flags) {
    // Unknown flag bits are dropped here; a request with nothing else left is refused as an
    // invalid argument.
    const uint16_t want = static_cast<uint16_t>(ui4_flags & (kVarWidth | kVarChar));
    if (!ready() || ph_font == nullptr || *ph_font == NULL_HANDLE || pt_attr == nullptr || want == 0) {
        return WGLR_INV_ARG;
    }
    if (!x_handle_valid(*ph_font)) return WGLR_INV_HANDLE;
    MgrLock lock;
    if (!lock.ok()) return WGLR_OS_FAILED;
    FontNode *n = find_used(*ph_font);
    if (n == nullptr) return WGLR_INV_HANDLE;

    // The attributes the caller ends up with: N's own, overridden by the
    // asked ones. A shared variant must carry exactly these.
    const uint16_t bits = static_cast<uint16_t>(want | n->ui2_variants);
    // The width is cast the same way as when apply stores it, so the comparison below sees equal
    // values as equal.
    const int16_t width = (want & kVarWidth) ? static_cast<int16_t>(pt_attr->ui2_uniform_width) : n->i2_uniform_width;
    const uint16_t chr = (want & kVarChar) ? pt_attr->ui2_unrecog_char : n->ui2_unrecog_char;
    for (FontNode *v = g_mgr.pt_used; v != nullptr; v = v->pt_next) {
        if (v == n || v->ui2_variants != bits || !same_font(v->t_info, n->t_info)) continue;
        if ((bits & kVarWidth) && v->i2_uniform_width != width) continue;
        if ((bits & kVarChar) && v->ui2_unrecog_char != chr) continue;
        if (v->ui2_refs == kMaxRefs) return WGLR_OUT_OF_MEMORY;
        // The new reference is taken before the old one is released, and a full count returns
        // earlier with the caller's handle unchanged.
        ++v->ui2_refs;
        *ph_font = v->h_fe;
        release(n);
        return WGLR_OK;
    }

    FontNode *target = n;
    // With a single reference the node is changed in place and the caller's handle stays the same.
    // Otherwise a separate node is made, so the other holders see no change.
    if (n->ui2_refs > 1) {
        int32_t r = create_node(n->t_info, &target);
        if (r != WGLR_OK) return r;
        // The new node starts with N's attributes that were not asked for.
        WGL_FONT_ATTR_T keep{static_cast<uint16_t>(n->i2_uniform_width), n->ui2_unrecog_char};
        // Example: N has a uniform width and only the character is asked for. The mask leaves
        // kVarWidth, so the width is copied here and the character is set by the next apply.
        r = apply(target, static_cast<uint16_t>(n->ui2_variants & ~want), keep);
        if (r != WGLR_OK) {
            release(target);
            return r;
        }
    }
    int32_t r = apply(target, want, *pt_attr);
    if (r != WGLR_OK) {
        // Only a node made in this call is dropped; N still belongs to the caller, whose handle
        // has not been replaced yet.
        if (target != n) release(target);
        return r;
    }
    if (target != n) {
        *ph_font = target->h_fe;
        release(n);
    }
    return WGLR_OK;
}

}  // extern "C"

#ifdef TVMW_TEST_SEAMS
void tvmw::wgl::font_fail_locks(uint32_t n) { g_fail_locks.store(n); }
#endif
