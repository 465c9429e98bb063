// Font resources: registration, lookup by name and style, removal, and the
// references that keep a removed resource's record alive for its handles.
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "font/fe_cache.h"
#include "font/fe_internal.h"
#include "x_mem.h"
#include "x_os.h"

using namespace tvmw::fe;

// Keeps a linked list of named font resources, each holding one or more faces opened from files or
// memory blocks. Adding runs from a source through a briefly opened FreeType face into a face slot
// that records its metrics and charmaps, and only then onto the list. Lookup hands out a counted
// reference, while removal closes the contents at once and leaves the bare record until its last
// reference goes. The list head and the default pointer are shared state used under the
// resource-list lock. Paths that need both locks take the font lock first.
FE_FNT_RSC_T *gt_fnt_rsc_q = nullptr;

namespace {

// Borrowed pointer to the default resource, which holds no reference of its own. It stays valid
// because rsc_unlist moves it away from a resource that is leaving the list.
FE_FNT_RSC_T *g_dfl = nullptr;

// XOR key of scrambled memory fonts (the format the font tools write).
constexpr uint8_t kScrambleKey[4] = {0x3A, 0xC5, 0x5C, 0xA3};
constexpr uint32_t kScrambleNibble = 0xC;
constexpr char kEsc = 0x1B;

// A null on either side is a mismatch, so a null name finds nothing in the list walks.
bool name_eq(const char *a, const char *b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

char *str_dup(const char *s) {
    const size_t n = std::strlen(s) + 1;
    auto *p = static_cast<char *>(x_mem_alloc(n));
    if (p != nullptr) std::memcpy(p, s, n);
    return p;
}

// The name with ESC and a letter appended (medium 'm', large 'l').
char *variant_name(const char *ps_name, char c) {
    // For "Menu", n is 4 and 7 bytes are allocated: ESC goes to index 4, the letter to 5 and the
    // terminator to 6. The caller frees the result.
    const size_t n = std::strlen(ps_name);
    auto *p = static_cast<char *>(x_mem_alloc(n + 3));
    if (p == nullptr) return nullptr;
    std::memcpy(p, ps_name, n);
    p[n] = kEsc;
    p[n + 1] = c;
    p[n + 2] = '\0';
    return p;
}

// A memory source as FreeType is to read it. A size with the top nibble 0xC
// announces a header byte four bytes before the block; when its high nibble
// is 0xC too the block is scrambled and is decoded into a copy that the
// resource owns. The caller's memory is only read, and never before the block
// unless the size asks for it.
struct MemSource {
    const uint8_t *pui1_data = nullptr;
    uint32_t ui4_size = 0;
    // Set only when a decoded copy was made. The destructor frees it unless release() has handed
    // it to a resource.
    uint8_t *pui1_own = nullptr;

    MemSource() = default;
    MemSource(const MemSource &) = delete;
    MemSource &operator=(const MemSource &) = delete;
    ~MemSource() { x_mem_free(pui1_own); }

    // Null data is accepted here and stays null, and the add functions later turn it into
    // FER_INV_ARG. Call this once per object, since a second decode would overwrite the pointer to
    // the first copy.
    int32_t set(const uint8_t *data, uint32_t size) {
        pui1_data = data;
        ui4_size = size;
        if (data == nullptr || (size >> 28) != kScrambleNibble) return FER_OK;
        // The low 28 bits are the real length: 0xC0000400 stands for 0x400, or 1024 bytes. The
        // masked length also applies when the header byte says the block is plain and is read in
        // place.
        ui4_size = size & 0x0FFFFFFFu;
        if ((data[-4] >> 4) != kScrambleNibble) return FER_OK;
        // An empty block still asks for one byte, so a null result means only that memory ran out.
        pui1_own = static_cast<uint8_t *>(x_mem_alloc(ui4_size == 0 ? 1 : ui4_size));
        if (pui1_own == nullptr) return FER_NO_MEMORY;
        // The four key bytes repeat along the block, so byte 5 is XORed with kScrambleKey[1].
        for (uint32_t i = 0; i < ui4_size; ++i) pui1_own[i] = data[i] ^ kScrambleKey[i & 3];
        pui1_data = pui1_own;
        return FER_OK;
    }
    // Passes ownership to the caller. Clearing the member keeps the destructor from freeing a
    // block the resource now uses.
    uint8_t *release() {
        uint8_t *p = pui1_own;
        pui1_own = nullptr;
        return p;
    }
};

// Opens face 0 of a file or memory block: 0, -4 or -6.
int32_t open_face(const char *ps_path, const uint8_t *data, uint32_t size, FT_Face *pt_face) {
    *pt_face = nullptr;
    FT_Error err = ps_path != nullptr ? ft_open_file(ps_path, 0, pt_face)
                                      : FT_New_Memory_Face(g_lib, data, static_cast<FT_Long>(size), 0, pt_face);
    // Null after a failure lets FaceCloser skip the close.
    if (err != 0) *pt_face = nullptr;
    return ft_open_result(err);
}

// Closes the face on every way out of the enclosing scope. The slot keeps copied values rather
// than this face, so closing it after a successful fill is fine.
struct FaceCloser {
    FT_Face pt_face;
    ~FaceCloser() {
        if (pt_face != nullptr) (void)FT_Done_Face(pt_face);  // read-only use; nothing to report
    }
};

// Heights must match exactly; there is no choice of a nearest strike.
bool has_fixed_size_of(FT_Face face, uint32_t height) {
    for (FT_Int i = 0; i < face->num_fixed_sizes; ++i) {
        if (static_cast<uint32_t>(face->available_sizes[i].height) == height) return true;
    }
    return false;
}

// The record starts zeroed with one reference. That reference becomes the list's once rsc_list
// succeeds, or is dropped by rsc_discard if the resource never gets that far.
FE_FNT_RSC_T *rsc_alloc(uint8_t ui1_faces) {
    auto *r = static_cast<FE_FNT_RSC_T *>(x_mem_calloc(1, sizeof(FE_FNT_RSC_T)));
    if (r == nullptr) return nullptr;
    // The record comes from a C allocator, so the atomic's lifetime has to be started by hand.
    // rsc_unref ends it the same way before freeing.
    new (&r->i4_refs) std::atomic<int32_t>(1);
    r->ui1_face_num = ui1_faces;
    r->ui4_style = FE_STYLE_REGULAR;
    return r;
}

void face_release(FE_FNT_FACE_T *f) {
    fe_slot_effect_clear(ft_memory(), &f->t_effect);
    // The face must be closed before pui1_own_data is freed below, because FreeType reads a memory
    // face from that buffer until FT_Done_Face.
    if (f->pt_face != nullptr) (void)FT_Done_Face(f->pt_face);  // closing; nothing to do on failure
    face_gidx_drop(f);
    x_mem_free(f->pui4_cmaps);
    x_mem_free(f->ps_path);
    x_mem_free(f->pui1_own_data);
    *f = FE_FNT_FACE_T{};
}

// Frees what a resource holds besides its record: faces, name, copies.
void rsc_close(FE_FNT_RSC_T *r) {
    // Walks the whole slot array, not just ui1_face_num, so unused slots must be zeroed for the
    // frees to do nothing.
    for (FE_FNT_FACE_T &f : r->at_face) face_release(&f);
    x_mem_free(r->ps_name);
    r->ps_name = nullptr;
    // Tells rsc_unref that the contents are already gone and only the record is left to free.
    r->b_dead = 1;
}

// Fills a face slot from an opened face (the face stays the caller's).
int32_t fill_slot(FE_FNT_RSC_T *r, uint8_t k, FT_Face face, const char *ps_path, const uint8_t *data, uint32_t size,
                  const uint8_t (&sizes)[3]) {
    FE_FNT_FACE_T &f = r->at_face[k];
    const bool scalable = FT_IS_SCALABLE(face);
    // A scalable face without ascender or line height cannot be scaled.
    if (scalable && (face->ascender == 0 || face->height == 0 || face->units_per_EM == 0)) {
        return FER_SIZE_NOT_SUPPORTED;
    }
    // Both allocations come before the slot is touched, so running out of memory leaves the slot
    // as it was.
    char *path = ps_path != nullptr ? str_dup(ps_path) : nullptr;
    // Asks for at least one entry, so a face without charmaps is not mistaken for a failed
    // allocation.
    auto *cmaps = static_cast<uint32_t *>(x_mem_calloc(face->num_charmaps > 0 ? face->num_charmaps : 1, 4));
    if ((ps_path != nullptr && path == nullptr) || cmaps == nullptr) {
        x_mem_free(path);
        x_mem_free(cmaps);
        return FER_NO_MEMORY;
    }
    face_gidx_drop(&f);
    f = FE_FNT_FACE_T{};
    f.ui1_face_idx = static_cast<uint8_t>(face->face_index);
    for (uint32_t i = 0; i < 3; ++i) {
        f.at_size[i].ui1_size = sizes[i];
        // Marks whether the face has a bitmap strike of exactly this height.
        f.at_size[i].ui4_strike = has_fixed_size_of(face, sizes[i]) ? 1 : 0;
    }
    f.ui4_face_flags = static_cast<uint32_t>(face->face_flags);
    f.i2_ascender = face->ascender;
    f.i2_descender = face->descender;
    f.i2_height = face->height;
    f.i2_ul_pos = face->underline_position;
    f.i2_ul_thick = face->underline_thickness;
    f.ui2_units_per_em = face->units_per_EM;
    f.i2_max_adv_w = face->max_advance_width;
    f.i2_max_adv_h = face->max_advance_height;
    // The count is kept in one byte: a face with 300 charmaps records its first 255, and the loop
    // below copies just those.
    f.ui1_num_cmaps = static_cast<uint8_t>(face->num_charmaps > 255 ? 255 : face->num_charmaps);
    f.pui4_cmaps = cmaps;
    for (uint32_t i = 0; i < f.ui1_num_cmaps; ++i) cmaps[i] = static_cast<uint32_t>(face->charmaps[i]->encoding);
    f.ps_path = path;
    f.ui8_file_size = path != nullptr ? face->stream->size : 0;
    // Stores the pointer, not the bytes. A plain memory font therefore refers to the caller's
    // block, which has to outlive the resource; a decoded one refers to the copy that add_source
    // attaches afterwards.
    f.pui1_data = data;
    f.ui4_data_size = size;
    r->ui4_mem = data != nullptr ? 1 : 0;
    return FER_OK;
}

// Lists a new resource unless its name is taken with the regular style: 0 or -14.
int32_t rsc_list(FE_FNT_RSC_T *r) {
    // Held over both the lookup and the insertion, so two adds cannot both find the name free.
    // fe_find_font takes the same lock again, so it has to allow re-entry by its holder.
    RscLock guard;
    if (FE_FNT_RSC_T *old = fe_find_font(r->ps_name, FE_STYLE_REGULAR)) {
        // The lookup returned a reference, and only the existence of the entry mattered.
        rsc_unref(old);
        return FER_FONT_EXISTS;
    }
    r->pt_next = gt_fnt_rsc_q;
    if (gt_fnt_rsc_q != nullptr) gt_fnt_rsc_q->ppt_prev = &r->pt_next;
    // ppt_prev holds the address of whichever pointer leads to this record, the list head or the
    // previous record's pt_next. Unlinking then needs no special case for the first entry.
    r->ppt_prev = &gt_fnt_rsc_q;
    gt_fnt_rsc_q = r;
    r->b_listed = 1;
    // The first resource listed while there is no default becomes the default.
    if (g_dfl == nullptr) g_dfl = r;
    return FER_OK;
}

// Takes a listed resource off the list, closes it and drops the list's
// reference (under the font and resource-list locks).
void rsc_unlist(FE_FNT_RSC_T *r) {
    *r->ppt_prev = r->pt_next;
    // The successor must take over the back address, or its own later removal would write into
    // this record.
    if (r->pt_next != nullptr) r->pt_next->ppt_prev = r->ppt_prev;
    r->pt_next = nullptr;
    r->ppt_prev = nullptr;
    r->b_listed = 0;
    // Runs after the unlink, so the head can no longer be r. If A and then B were listed and the
    // default A is removed, B takes over; with an empty list the default becomes null.
    if (g_dfl == r) g_dfl = gt_fnt_rsc_q;
    fe_cache_purge_rsc(r);
    // The contents go now even if others still hold references. They keep a valid record with
    // b_dead set and emptied slots.
    rsc_close(r);
    rsc_unref(r);
}

// A resource never listed: its fields and record go at once.
void rsc_discard(FE_FNT_RSC_T *r) {
    rsc_close(r);
    rsc_unref(r);
}

bool sizes_ok(const uint8_t (&s)[3]) { return s[0] != 0 && s[1] != 0 && s[2] != 0; }

// One source's first face into slot k of r: 0 or the failure.
int32_t add_source(FE_FNT_RSC_T *r, uint8_t k, const char *ps_path, MemSource *mem, const uint8_t (&sizes)[3]) {
    // Lives only in this function, so the face is closed before the caller's MemSource can free
    // the bytes behind it.
    FaceCloser face{nullptr};
    int32_t res = open_face(ps_path, mem ? mem->pui1_data : nullptr, mem ? mem->ui4_size : 0, &face.pt_face);
    if (res != FER_OK) return res;
    if (!fe_size_supported(face.pt_face, sizes[0], sizes[1], sizes[2])) return FER_SIZE_NOT_SUPPORTED;
    res = fill_slot(r, k, face.pt_face, ps_path, mem ? mem->pui1_data : nullptr, mem ? mem->ui4_size : 0, sizes);
    // Ownership moves only after the slot is filled. On an earlier failure the copy stays with the
    // MemSource, which frees it.
    if (res == FER_OK && mem != nullptr) r->at_face[k].pui1_own_data = mem->release();
    return res;
}

int32_t add_one(const char *ps_name, const char *ps_path, MemSource *mem, const uint8_t (&sizes)[3]) {
    if (!g_init.load()) return FER_NOT_INIT;
    // Exactly one of path and memory source must be given; the equality of the two null tests
    // rejects both and neither.
    if (ps_name == nullptr || !sizes_ok(sizes) || (ps_path == nullptr) == (mem == nullptr) ||
        (mem != nullptr && mem->pui1_data == nullptr)) {
        return FER_INV_ARG;
    }
    FontLock guard;
    FE_FNT_RSC_T *r = rsc_alloc(1);
    if (r == nullptr) return FER_NO_MEMORY;
    r->ps_name = str_dup(ps_name);
    int32_t res = r->ps_name == nullptr ? FER_NO_MEMORY : add_source(r, 0, ps_path, mem, sizes);
    // Listing comes last, so other threads never see a half-filled resource. If the name is taken,
    // the discard below also frees the faces just recorded.
    if (res == FER_OK) res = rsc_list(r);
    if (res != FER_OK) rsc_discard(r);
    return res;
}

template <typename Entry>
int32_t add_multiple(const char *ps_name, const Entry *pt, uint8_t n) {
    constexpr bool mem = std::is_same_v<Entry, FE_MULTI_MEM_FONT_T>;
    // Owns the decoded copies until add_source takes them over one by one. Copies of entries not
    // reached, or of the one that failed, are freed when the function returns.
    MemSource src[FE_MAX_FACES];
    if constexpr (mem) {
        // Every block is decoded before anything else is checked.
        for (uint8_t k = 0; pt != nullptr && n <= FE_MAX_FACES && k < n; ++k) {
            if (int32_t r = src[k].set(pt[k].pui1_data, pt[k].ui4_size); r != FER_OK) return r;
        }
    }
    if (!g_init.load()) return FER_NOT_INIT;
    if (n > FE_MAX_FACES) return FER_INV_ARG;
    // An empty set succeeds without registering anything, even when the name or the array is null.
    if (n == 0) return FER_OK;
    if (ps_name == nullptr || pt == nullptr) return FER_INV_ARG;
    FontLock guard;
    FE_FNT_RSC_T *r = rsc_alloc(n);
    if (r == nullptr) return FER_NO_MEMORY;
    r->ps_name = str_dup(ps_name);
    int32_t res = r->ps_name == nullptr ? FER_NO_MEMORY : FER_OK;
    uint8_t k = 0;
    for (; k < n && res == FER_OK; ++k) {
        const uint8_t sizes[3] = {pt[k].ui1_small, pt[k].ui1_medium, pt[k].ui1_large};
        const char *path = nullptr;
        if constexpr (std::is_same_v<Entry, FE_MULTI_FILE_FONT_T>) path = pt[k].ps_file;
        // Checked entry by entry, so a bad entry stops the loop only after the ones before it have
        // been added.
        if (!sizes_ok(sizes) || (mem ? src[k].pui1_data == nullptr : path == nullptr)) {
            res = FER_INV_ARG;
            break;
        }
        res = add_source(r, k, path, mem ? &src[k] : nullptr, sizes);
        // Leaving by break skips the increment, so k equals the number of filled slots.
        if (res != FER_OK) break;
    }
    // Faces filled before a failing entry stay, under a lowered face count.
    if (k == 0) {
        rsc_discard(r);
        return res;
    }
    // If entry 2 of three fails, k is 2: the resource is listed with faces 0 and 1, and the call
    // still returns entry 2's error. An error from listing takes precedence over it.
    r->ui1_face_num = k;
    const int32_t listed = rsc_list(r);
    if (listed != FER_OK) {
        rsc_discard(r);
        return listed;
    }
    return res;
}

}  // namespace

namespace tvmw::fe {

// Relaxed order is enough because the caller already holds a reference or the list lock, so the
// record cannot vanish during the call.
void rsc_ref(FE_FNT_RSC_T *pt_rsc) { pt_rsc->i4_refs.fetch_add(1, std::memory_order_relaxed); }

// Drops one reference and frees the record with the last. The acquire-release order makes earlier
// writes by other holders visible to the thread that does the freeing.
void rsc_unref(FE_FNT_RSC_T *pt_rsc) {
    if (pt_rsc->i4_refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Covers a last reference dropped before anyone closed the contents; after rsc_unlist or
    // rsc_discard the flag is already set.
    if (!pt_rsc->b_dead) rsc_close(pt_rsc);
    pt_rsc->i4_refs.~atomic();
    x_mem_free(pt_rsc);
}

// Each rsc_unlist advances the list head, which ends the loop. Records still referenced elsewhere
// survive it, closed.
void rsc_free_all() {
    RscLock guard;
    while (gt_fnt_rsc_q != nullptr) rsc_unlist(gt_fnt_rsc_q);
    g_dfl = nullptr;
}

}  // namespace tvmw::fe

// Returns the match with a reference added under the lock, so a concurrent removal cannot free the
// record first. The caller must give it back with rsc_unref. A null name means the default,
// whatever the style.
FE_FNT_RSC_T *fe_find_font(const char *ps_name, uint32_t ui4_style) {
    RscLock guard;
    FE_FNT_RSC_T *hit = nullptr;
    if (ps_name == nullptr) {
        hit = g_dfl;
    } else if ((ui4_style & 0x10) == 0) {
        const bool styled = (ui4_style & (FE_STYLE_ITALIC | FE_STYLE_BOLD)) != 0;
        // Italic or bold drops the regular bit and any other request gains it, so style 0 finds
        // resources registered as regular.
        uint32_t want = styled ? ui4_style & ~FE_STYLE_REGULAR : ui4_style | FE_STYLE_REGULAR;
        // Bits 3 to 11 play no part in the match.
        want &= ~0xFF8u;
        for (FE_FNT_RSC_T *r = gt_fnt_rsc_q; r != nullptr && hit == nullptr; r = r->pt_next) {
            if (r->ui4_style == want && name_eq(r->ps_name, ps_name)) hit = r;
        }
        // Only an italic or bold request falls back to the name alone. Any other request needs an
        // exact style match, which is why a name can exist and still not be found.
        for (FE_FNT_RSC_T *r = gt_fnt_rsc_q; styled && r != nullptr && hit == nullptr; r = r->pt_next) {
            if (name_eq(r->ps_name, ps_name)) hit = r;
        }
    }
    if (hit != nullptr) rsc_ref(hit);
    return hit;
}

BOOL_T fe_has_font_name(const char *ps_name) {
    RscLock guard;
    for (FE_FNT_RSC_T *r = gt_fnt_rsc_q; r != nullptr; r = r->pt_next) {
        if (name_eq(r->ps_name, ps_name)) return TRUE;
    }
    return FALSE;
}

// The lock spans lookup and assignment, so the resource cannot be unlisted in between. A null name
// selects the current default again and fails only when there is none.
BOOL_T fe_set_dfl_font(const char *ps_name, uint32_t ui4_style) {
    RscLock guard;
    FE_FNT_RSC_T *r = fe_find_font(ps_name, ui4_style);
    if (r == nullptr) return FALSE;
    g_dfl = r;
    rsc_unref(r);  // the list still holds it
    return TRUE;
}

// Takes neither lock nor reference, so the result can be relied on only while the caller holds the
// resource-list lock.
FE_FNT_RSC_T *fe_get_first_rsc(void) { return gt_fnt_rsc_q; }

// Removes the first resource of that name, whatever its style. A null name matches nothing and
// gives FER_FONT_NOT_FOUND.
int32_t fe_remove_font(const char *ps_name, uint32_t ui4_flags) {
    FontLock font;
    RscLock guard;
    FE_FNT_RSC_T *r = gt_fnt_rsc_q;
    while (r != nullptr && !name_eq(r->ps_name, ps_name)) r = r->pt_next;
    if (r == nullptr) return FER_FONT_NOT_FOUND;
    // The object list is guarded by the critical section, not by the two locks held here, because
    // linking and unlinking handles use only that.
    const int32_t lvl = x_os_drv_crit_start();
    const bool used = r->pt_obj_head != nullptr;
    x_os_drv_crit_end(lvl);
    // With FE_REMOVE_FORCE the resource is closed although handles are still linked to it, so
    // their code must expect a dead record.
    if (used && (ui4_flags & FE_REMOVE_FORCE) == 0) return FER_FONT_IN_USE;
    rsc_unlist(r);
    return FER_OK;
}

// A scalable face accepts any sizes, while a bitmap face needs a strike for each of the three.
// With strikes of 16 and 24, a request for 16, 24 and 32 fails.
BOOL_T fe_size_supported(FT_Face pt_face, uint8_t ui1_small, uint8_t ui1_medium, uint8_t ui1_large) {
    if (FT_IS_SCALABLE(pt_face)) return TRUE;
    return has_fixed_size_of(pt_face, ui1_small) && has_fixed_size_of(pt_face, ui1_medium) &&
                   has_fixed_size_of(pt_face, ui1_large)
               ? TRUE
               : FALSE;
}

// Searches the encodings copied by fill_slot, so no face has to be open. Only the current face is
// consulted, and a closed resource has a count of zero and answers FALSE.
BOOL_T fe_has_cmap(const FE_FNT_RSC_T *pt_rsc, uint32_t ui4_encoding) {
    const FE_FNT_FACE_T &f = pt_rsc->at_face[face_slot(pt_rsc->ui1_cur_face)];
    for (uint32_t i = 0; i < f.ui1_num_cmaps; ++i) {
        if (f.pui4_cmaps[i] == ui4_encoding) return TRUE;
    }
    return FALSE;
}

// Pushes the handle at the front of the resource's list. It takes no reference, so the caller must
// see to it that the record outlives the link.
void fe_link_obj_to_rsc(FE_FNT_RSC_T *pt_rsc, FE_FNT_OBJ_T *pt_obj) {
    const int32_t lvl = x_os_drv_crit_start();
    pt_obj->pt_rsc = pt_rsc;
    pt_obj->pt_prev = nullptr;
    pt_obj->pt_next = pt_rsc->pt_obj_head;
    if (pt_rsc->pt_obj_head != nullptr) pt_rsc->pt_obj_head->pt_prev = pt_obj;
    pt_rsc->pt_obj_head = pt_obj;
    x_os_drv_crit_end(lvl);
}

// A null pt_prev marks the first handle, in which case the resource's head pointer is moved on
// instead. The object's own links are left as they were, so it must not be unlinked twice.
void fe_unlink_obj(FE_FNT_OBJ_T *pt_obj) {
    FE_FNT_RSC_T *r = pt_obj->pt_rsc;
    const int32_t lvl = x_os_drv_crit_start();
    (pt_obj->pt_prev ? pt_obj->pt_prev->pt_next : r->pt_obj_head) = pt_obj->pt_next;
    if (pt_obj->pt_next != nullptr) pt_obj->pt_next->pt_prev = pt_obj->pt_prev;
    x_os_drv_crit_end(lvl);
}

int32_t x_fe_add_file_font(const char *ps_name, const char *ps_file, uint8_t ui1_small, uint8_t ui1_medium,
                           uint8_t ui1_large) {
    const uint8_t sizes[3] = {ui1_small, ui1_medium, ui1_large};
    return add_one(ps_name, ps_file, nullptr, sizes);
}

int32_t x_fe_add_mem_font(const char *ps_name, const uint8_t *pui1_data, uint32_t ui4_size, uint8_t ui1_small,
                          uint8_t ui1_medium, uint8_t ui1_large) {
    MemSource src;
    // Decoding comes before the checks in add_one, so a failed allocation is reported ahead of a
    // missing initialization or a bad argument.
    if (int32_t r = src.set(pui1_data, ui4_size); r != FER_OK) return r;
    const uint8_t sizes[3] = {ui1_small, ui1_medium, ui1_large};
    return add_one(ps_name, nullptr, &src, sizes);
}

int32_t x_fe_add_multiple_file_font(const char *ps_name, const FE_MULTI_FILE_FONT_T *pt_fonts, uint8_t ui1_count) {
    return add_multiple(ps_name, pt_fonts, ui1_count);
}

int32_t x_fe_add_multiple_mem_font(const char *ps_name, const FE_MULTI_MEM_FONT_T *pt_fonts, uint8_t ui1_count) {
    return add_multiple(ps_name, pt_fonts, ui1_count);
}

// Registers three bitmap fonts as separate resources: the plain name for small and the ESC
// variants for medium and large. Either all three end up listed or the call tries to take back
// those it added.
int32_t x_fe_add_combine_bmp_mem_font(const char *ps_name, const uint8_t *pui1_small, uint32_t ui4_small_size,
                                      const uint8_t *pui1_medium, uint32_t ui4_medium_size, const uint8_t *pui1_large,
                                      uint32_t ui4_large_size) {
    if (!g_init.load()) return FER_NOT_INIT;
    if (ps_name == nullptr || pui1_small == nullptr || pui1_medium == nullptr || pui1_large == nullptr) {
        return FER_INV_ARG;
    }
    const uint8_t *data[3] = {pui1_small, pui1_medium, pui1_large};
    const uint32_t size[3] = {ui4_small_size, ui4_medium_size, ui4_large_size};
    const char suffix[3] = {0, 'm', 'l'};
    // Held through the rollback as well. fe_remove_font takes this lock again, so it too must
    // allow re-entry by its holder.
    FontLock guard;
    int32_t res = FER_OK;
    int listed = 0;
    for (int i = 0; i < 3 && res == FER_OK; ++i) {
        FaceCloser face{nullptr};
        res = open_face(nullptr, data[i], size[i], &face.pt_face);
        if (res != FER_OK) break;
        if (FT_IS_SCALABLE(face.pt_face) || face.pt_face->num_fixed_sizes < 1) {
            res = FER_NO_FONT;
            break;
        }
        // The first strike supplies the height for all three size slots: a block whose first
        // strike is 24 high is recorded as 24, 24, 24.
        const uint8_t h = static_cast<uint8_t>(face.pt_face->available_sizes[0].height);
        const uint8_t sizes[3] = {h, h, h};
        FE_FNT_RSC_T *r = rsc_alloc(1);
        if (r == nullptr) {
            res = FER_NO_MEMORY;
            break;
        }
        r->ps_name = i == 0 ? str_dup(ps_name) : variant_name(ps_name, suffix[i]);
        res = r->ps_name == nullptr ? FER_NO_MEMORY : fill_slot(r, 0, face.pt_face, nullptr, data[i], size[i], sizes);
        // A name already taken is reported as FER_NO_FONT here, unlike the FER_FONT_EXISTS of the
        // other add calls.
        if (res == FER_OK && rsc_list(r) != FER_OK) res = FER_NO_FONT;
        if (res != FER_OK) {
            rsc_discard(r);
        } else {
            ++listed;
        }
    }
    // On a failure, take back what this call listed (no handle can be open on
    // it: the font lock was held throughout).
    for (int j = 0; res != FER_OK && j < listed; ++j) {
        // Rebuilds the names in the order they were listed: with two listed, j = 0 is the plain
        // name and j = 1 the 'm' variant.
        char *n = j == 0 ? str_dup(ps_name) : variant_name(ps_name, suffix[j]);
        if (n != nullptr) (void)fe_remove_font(n, FE_REMOVE_FORCE);  // listed just now; it is there
        x_mem_free(n);
    }
    return res;
}

// Also removes the variants that the combined bitmap call registers. The plain name must exist,
// but a font added on its own has no variants, so not finding one ends the call with success.
int32_t x_fe_remove_font(const char *ps_name, uint32_t ui4_flags) {
    if (!g_init.load()) return FER_NOT_INIT;
    if (ps_name == nullptr) return FER_INV_ARG;
    int32_t res = fe_remove_font(ps_name, ui4_flags);
    if (res != FER_OK) return res;
    for (char c : {'m', 'l'}) {
        char *n = variant_name(ps_name, c);
        if (n == nullptr) return FER_NO_MEMORY;
        res = fe_remove_font(n, ui4_flags);
        x_mem_free(n);
        // The combined call lists 'm' before 'l', so a missing 'm' ends the search without looking
        // for 'l'.
        if (res == FER_FONT_NOT_FOUND) return FER_OK;
        if (res != FER_OK) return res;
    }
    return FER_OK;
}

int32_t x_fe_set_dfl_font(const char *ps_name, uint32_t ui4_style) {
    if (!g_init.load()) return FER_NOT_INIT;
    if (fe_set_dfl_font(ps_name, ui4_style)) return FER_OK;
    // Tells a name that exists only in another style from one that is not registered at all.
    return ps_name != nullptr && fe_has_font_name(ps_name) ? FER_OTHER_STYLE : FER_NO_FONT;
}

BOOL_T x_fe_has_font(const char *ps_name, uint32_t ui4_style) {
    if (!g_init.load() || ps_name == nullptr) return FALSE;
    FE_FNT_RSC_T *r = fe_find_font(ps_name, ui4_style);
    if (r == nullptr) return FALSE;
    // Only existence was asked for, so the reference goes straight back.
    rsc_unref(r);
    return TRUE;
}

BOOL_T x_fe_has_cmap(const char *ps_name, uint32_t ui4_style, uint32_t ui4_encoding) {
    if (!g_init.load()) return FALSE;
    FE_FNT_RSC_T *r = fe_find_font(ps_name, ui4_style);
    if (r == nullptr) return FALSE;
    const BOOL_T has = fe_has_cmap(r, ui4_encoding);
    rsc_unref(r);
    return has;
}

namespace {

// The first resource of that name with its face slot, under both locks.
template <typename Fn>
int32_t with_named_face(const char *ps_name, uint8_t ui1_face, Fn fn) {
    // Holding the font lock means that a FontRun, which keeps it for its whole life, never sees
    // the face or offsets change midway.
    if (!g_init.load()) return FER_NOT_INIT;
    FontLock font;
    RscLock guard;
    for (FE_FNT_RSC_T *r = gt_fnt_rsc_q; r != nullptr; r = r->pt_next) {
        if (!name_eq(r->ps_name, ps_name)) continue;
        // The first resource of that name decides, and later ones are not tried. With two faces, 0
        // and 1 are accepted and 2 gives FER_FONT_NOT_FOUND, which also keeps the callback's slot
        // index in range.
        if (ui1_face >= r->ui1_face_num) return FER_FONT_NOT_FOUND;
        fn(r);
        return FER_OK;
    }
    return FER_FONT_NOT_FOUND;
}

}  // namespace

int32_t x_fe_set_rendering_offset(const char *ps_name, uint8_t ui1_face, int32_t i4_small, int32_t i4_medium,
                                  int32_t i4_large) {
    return with_named_face(ps_name, ui1_face, [&](FE_FNT_RSC_T *r) {
        int32_t *o = r->at_face[ui1_face].ai4_offset;
        o[0] = i4_small;
        o[1] = i4_medium;
        o[2] = i4_large;
    });
}

// Changes only the index of the current face. fe_has_cmap and FontRun::prepare read it on their
// next call.
int32_t x_fe_change_font_resource(const char *ps_name, uint8_t ui1_face) {
    return with_named_face(ps_name, ui1_face, [&](FE_FNT_RSC_T *r) { r->ui1_cur_face = ui1_face; });
}
