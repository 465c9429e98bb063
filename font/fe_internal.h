// Records and internal calls of the font engine, shared by its files.
//
// Lock order: font lock, then resource-list lock, then cache lock; all three
// are recursive. FreeType is only called under the font lock.
#ifndef TVMW_FONT_FE_INTERNAL_H
#define TVMW_FONT_FE_INTERNAL_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cstdint>

#include "font/glyph_effect.h"
#include "x_fe.h"

constexpr uint8_t FE_MAX_FACES = 6;
constexpr uint32_t FE_ADV_TBL_SIZE = 1024;
constexpr uint32_t FE_SIZE_ENTRIES = 4;

struct FE_FNT_SIZE_ENT_T {
    uint32_t ui4_strike;  // 1: a bitmap strike of exactly this height
    uint8_t ui1_size;
};

// What was last set on an opened FreeType face, so that an unchanged setting
// is not set again (a size call throws away FreeType's scaled data).
struct FE_FACE_STATE_T {
    uint32_t ui4_cmap;
    uint8_t b_size_valid;
    uint8_t ui1_px;
    uint8_t b_strike;
    uint32_t ui4_hdpi;
    uint32_t ui4_vdpi;
    uint8_t b_shear;  // transform: 1 shear, 0 identity
};

struct FE_FNT_FACE_T {
    uint8_t ui1_face_idx;
    FT_Face pt_face;
    FE_FNT_SIZE_ENT_T at_size[FE_SIZE_ENTRIES];
    int32_t ai4_offset[FE_SIZE_ENTRIES];
    uint32_t ui4_face_flags;
    int16_t i2_ascender;
    int16_t i2_descender;
    int16_t i2_height;
    int16_t i2_ul_pos;
    int16_t i2_ul_thick;
    uint16_t ui2_units_per_em;
    int16_t i2_max_adv_w;
    int16_t i2_max_adv_h;
    uint8_t ui1_num_cmaps;
    uint32_t *pui4_cmaps;
    const uint8_t *pui1_data;
    uint32_t ui4_data_size;
    uint8_t *pui1_own_data;  // unscrambled copy, owned by the resource
    char *ps_path;
    uint64_t ui8_file_size;  // the file's length when registered
    FE_FACE_STATE_T t_state;
    FE_SLOT_EFFECT_T t_effect;  // the effects' result for the face's glyph slot
    // Glyph indices of codes already asked of the opened face under its
    // selected charmap, so that text drawn again asks FreeType nothing
    // (nullptr until the first look-up; emptied when the face or its
    // charmap changes, freed with the face).
    struct FE_GIDX_MEMO_T *pt_gidx_memo;
};

struct FE_FNT_OBJ_T;

struct _FE_FNT_RSC_T {
    FE_FNT_RSC_T *pt_next;
    FE_FNT_RSC_T **ppt_prev;
    char *ps_name;
    uint32_t ui4_style;
    FE_FNT_OBJ_T *pt_obj_head;
    uint32_t ui4_mem;
    uint8_t ui1_cur_face;
    uint8_t ui1_face_num;
    uint8_t b_unrec;
    uint32_t ui4_unrec;
    FE_FNT_FACE_T at_face[FE_MAX_FACES];
    // The list holds one reference, every handle and every finder one more.
    // A resource taken off the list (removal, engine shutdown) has its faces
    // closed at once and is gone with its last reference.
    std::atomic<int32_t> i4_refs;
    uint8_t b_listed;
    uint8_t b_dead;
};

struct FE_ADV_ENTRY_T {
    uint8_t b_valid;
    uint8_t ui1_face;
    int32_t i4_x;
    int32_t i4_y;
    uint32_t ui4_code;
    uint32_t ui4_gen;
};

struct FE_FNT_OBJ_T {
    HANDLE_T h_fnt;
    FE_FNT_RSC_T *pt_rsc;
    uint32_t ui4_size;
    uint32_t ui4_cmap;
    uint32_t ui4_style;
    uint32_t ui4_hdpi;
    uint32_t ui4_vdpi;
    int16_t i2_fixed_x;
    int16_t i2_fixed_y;
    uint8_t ui1_custom;
    uint16_t ui2_uniform;
    uint16_t ui2_outline;
    FE_FNT_OBJ_T *pt_next;
    FE_FNT_OBJ_T *pt_prev;
    uint32_t ui4_round;
    uint32_t ui4_encoding;
    int16_t i2_ul_thick;
    FE_ADV_ENTRY_T *pt_adv;
    uint8_t b_unrec;
    uint32_t ui4_unrec;
    uint16_t ui2_blurred;
    int16_t i2_max_x;
    int16_t i2_max_y;
    int32_t i4_ideo_adv;
    // Advances measured under another glyph-changing setting do not answer:
    // every such setting bumps the generation.
    uint32_t ui4_gen;
    uint32_t ui4_res_epoch;  // engine resolution this handle last measured at
    // Set under the font lock when the handle's free callback has released
    // the object; it then waits in the engine's graveyard until its handle
    // no longer resolves, so a thread that resolved the handle just before
    // can still read this flag.
    uint8_t b_freed;
    FE_FNT_OBJ_T *pt_grave_next;
};

// Engine state (fe_api.cc).
namespace tvmw::fe {
extern std::atomic<bool> g_init;
extern FT_Library g_lib;
extern uint32_t g_hdpi;
extern uint32_t g_vdpi;
extern std::atomic<uint32_t> g_res_epoch;

[[noreturn]] void fatal(const char *ps_file, uint32_t ui4_line, uint32_t ui4_reason);

// FreeType's allocations go through x_mem_*; its out-of-memory error.
FT_Memory ft_memory();
int32_t ft_open_result(FT_Error err);
// Allocations of FreeType's that failed so far (counted, never reset).
uint32_t ft_alloc_failures();
// Opens face 0 of a font file read through the engine's own stream, so that
// a file that fails or shrinks later gives error codes, never a signal
// (fe_file.cc). The stream lives and dies with the face. ui8_size: the
// file's length when it was registered (0 at registration); a file shorter
// now is read as that long, so that what it lost comes up short.
FT_Error ft_open_file(const char *ps_path, uint64_t ui8_size, FT_Face *pt_face);
// Reads of a face's file that came up short so far: the file shrank or
// failed under the face (0 for a face read from memory).
uint32_t ft_file_faults(FT_Face pt_face);

// Scoped font, resource-list and cache locks.
class FontLock {
public:
    FontLock();
    ~FontLock();
    FontLock(const FontLock &) = delete;
    FontLock &operator=(const FontLock &) = delete;
};
class RscLock {
public:
    RscLock();
    ~RscLock();
    RscLock(const RscLock &) = delete;
    RscLock &operator=(const RscLock &) = delete;
};

// Reference counting of resources.
void rsc_ref(FE_FNT_RSC_T *pt_rsc);
void rsc_unref(FE_FNT_RSC_T *pt_rsc);
// Unlists every resource and closes its faces (engine shutdown).
void rsc_free_all();

// Index of the face slot addressed by the current-face byte.
inline uint8_t face_slot(uint8_t ui1_idx) { return ui1_idx >= FE_MAX_FACES ? 0 : ui1_idx; }
// The size entry of a size type.
inline uint32_t size_entry(uint32_t ui4_size) { return ui4_size > FE_FNT_SIZE_CUSTOM ? 0 : ui4_size; }
// Pixel size a handle asks of a face slot.
uint8_t obj_pixel_size(const FE_FNT_OBJ_T *pt_obj, const FE_FNT_FACE_T *pt_face);
bool face_scalable(const FE_FNT_FACE_T *pt_face);

// Opens the slot lazily and sets the handle's charmap and size on it (under
// the font lock): 0, -4, -9 or -10.
int32_t face_prepare(FE_FNT_OBJ_T *pt_obj, uint8_t ui1_slot);
// Glyph index of code in the resource's faces, current face first; 0 when no
// face maps it. *pui1_slot is the face that holds it.
uint32_t glyph_lookup(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, uint8_t *pui1_slot);
// Glyph index of code in one opened face under its selected charmap
// (FT_Get_Char_Index, remembered).
uint32_t face_gidx(FE_FNT_FACE_T *pt_face, uint32_t ui4_code);
// Frees the remembered glyph indices of a face that closes.
void face_gidx_drop(FE_FNT_FACE_T *pt_face);

// Loads and renders a glyph with style synthesis on a prepared slot; the
// result lies in the face's glyph slot (and the effect record).
struct RenderOut {
    FE_GLYPH_T t_glyph;
    const uint8_t *pui1_bitmap;
    uint32_t ui4_bytes;  // every plane
};
int32_t synth_render(FE_FNT_OBJ_T *pt_obj, uint8_t ui1_slot, uint32_t ui4_gidx, uint32_t ui4_load_flags,
                     RenderOut *pt_out);
int32_t width_by_synthesis(const FE_FNT_OBJ_T *pt_obj, int32_t i4_height);
bool italic_by_shear(const FE_FNT_OBJ_T *pt_obj, const FE_FNT_FACE_T *pt_face);

// The one check of a font handle: 0 and its object (null when the handle no
// longer holds one), or -1 for anything that is not a font handle.
int32_t font_handle(HANDLE_T h_fnt, FE_FNT_OBJ_T **ppt_obj);
// Handle resolution: 0 and the object, -3 or -1. Whether its resource is
// still there is for the caller to see under the font lock (LockedObj).
int32_t obj_get(HANDLE_T h_fnt, FE_FNT_OBJ_T **ppt_obj);

// The font lock, then obj_get under it; the lock stays taken whenever
// *ppt_obj is set (the caller releases it). A handle whose object was freed
// answers -1, a removed resource -6.
int32_t obj_get_locked(HANDLE_T h_fnt, FE_FNT_OBJ_T **ppt_obj);

// Freed objects (under the font lock): buried by the free callback, released
// once their handle no longer resolves to them, or all at shutdown.
void grave_bury(FE_FNT_OBJ_T *pt_obj);
void grave_sweep(bool b_all);

// Resolves a handle and takes the font lock for the scope; r is the result
// (a resource removed while the lock was awaited answers -6 too).
class LockedObj {
public:
    explicit LockedObj(HANDLE_T h_fnt);
    ~LockedObj();
    LockedObj(const LockedObj &) = delete;
    LockedObj &operator=(const LockedObj &) = delete;
    int32_t r;
    FE_FNT_OBJ_T *obj;

private:
    bool locked_;
};

// Marks the advances of every handle stale after a glyph-changing setting.
inline void obj_touch(FE_FNT_OBJ_T *pt_obj) {
    ++pt_obj->ui4_gen;
    pt_obj->i2_max_x = 0;
    pt_obj->i2_max_y = 0;
    pt_obj->i4_ideo_adv = 0;
}

// Glyph load through the cache into the caller's record, its buffer the
// calling thread's own copy (fe_api.cc): under the font lock.
int32_t load_glyph_locked(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, FE_GLYPH_T *pt_glyph);

// x_fe_load_char on a resolved handle: i4_open is the handle's own result
// (anything but FER_OK zeroes the glyph and is answered); font lock held.
int32_t load_char_locked(FE_FNT_OBJ_T *pt_obj, int32_t i4_open, uint32_t ui4_code, FE_GLYPH_T *pt_glyph);
// The same once the handle's face is prepared.
int32_t load_char_prepared(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, FE_GLYPH_T *pt_glyph);
// A cached glyph of the current face, handed out in place: the record's
// buffer is the cache entry's own bitmap, valid only while the caller keeps
// holding the cache (fe_cache_hold). false, with the record untouched, when
// the code needs another face, the unrecognizable character or a render.
bool load_char_cached_in_place(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, FE_GLYPH_T *pt_glyph);

// The same for measuring: the record without a bitmap, the caller's glyph
// buffer untouched.
int32_t measure_glyph_locked(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, FE_GLYPH_T *pt_glyph);

// Metrics helpers used by string measurement (fe_metrics.cc), font lock held.
int32_t advance_locked(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
// x_fe_get_glyph_advance on a resolved handle (i4_open as for load_char_locked).
int32_t advance_prepared(FE_FNT_OBJ_T *pt_obj, int32_t i4_open, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
int32_t kerning_locked(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_left, uint32_t ui4_right, int32_t *pi4_x, int32_t *pi4_y);
int32_t height_locked(FE_FNT_OBJ_T *pt_obj, int16_t *pi2_height);
}  // namespace tvmw::fe

// Internals with the names other components know them by.
FE_FNT_RSC_T *fe_find_font(const char *ps_name, uint32_t ui4_style);  // referenced: release with rsc_unref
BOOL_T fe_has_font_name(const char *ps_name);
BOOL_T fe_set_dfl_font(const char *ps_name, uint32_t ui4_style);
FE_FNT_RSC_T *fe_get_first_rsc(void);
int32_t fe_remove_font(const char *ps_name, uint32_t ui4_flags);
BOOL_T fe_has_cmap(const FE_FNT_RSC_T *pt_rsc, uint32_t ui4_encoding);
int32_t fe_verify_create_face(FE_FNT_OBJ_T *pt_obj);
BOOL_T fe_size_supported(FT_Face pt_face, uint8_t ui1_small, uint8_t ui1_medium, uint8_t ui1_large);
void fe_link_obj_to_rsc(FE_FNT_RSC_T *pt_rsc, FE_FNT_OBJ_T *pt_obj);
void fe_unlink_obj(FE_FNT_OBJ_T *pt_obj);
void fe_fnt_lock(void);
void fe_fnt_unlock(void);
void fe_fnt_rsc_lock(void);
void fe_fnt_rsc_unlock(void);
int32_t fe_locks_create(void);
void fe_locks_delete(void);
void fe_fnt_stat_add(void);
void fe_fnt_stat_del(void);

#endif  // TVMW_FONT_FE_INTERNAL_H
