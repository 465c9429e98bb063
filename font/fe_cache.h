// Glyph cache: rendered glyphs with their effect planes, in eight buckets
// under a fixed byte budget.
#ifndef TVMW_FONT_FE_CACHE_H
#define TVMW_FONT_FE_CACHE_H

#include <cstdint>

#include "x_fe.h"

constexpr uint32_t FE_CACHE_BUDGET = 65536;
constexpr uint32_t FE_CACHE_ENTRY_CHARGE = 84;
constexpr uint32_t FE_CACHE_BUCKETS = 8;
constexpr uint32_t FE_CACHE_EVICT_TRIES = 254;

// Everything a cached glyph depends on.
struct FE_CACHE_KEY_T {
    const FE_FNT_RSC_T *pt_rsc;
    uint32_t ui4_size;
    uint32_t ui4_gidx;
    uint32_t ui4_style;
    uint16_t ui2_outline;
    uint16_t ui2_uniform;
    uint16_t ui2_blurred;  // 0 unless the style blurs
    uint32_t ui4_load_flags;
    uint8_t ui1_custom;  // 0 unless the size type is custom
    uint8_t ui1_face;
};

// A glyph handed to or from the cache: the record and its bitmap (every plane).
struct FE_CACHE_GLYPH_T {
    FE_GLYPH_T t_glyph;
    const uint8_t *pui1_bitmap;
    uint32_t ui4_bytes;
};

int32_t fe_cache_init(void);
int32_t fe_cache_done(void);
int32_t fe_cache_flush(void);
// Drops every entry of a resource that is going away.
void fe_cache_purge_rsc(const FE_FNT_RSC_T *pt_rsc);

// Holds the cache lock across several calls (a string's glyphs): the calls
// in between take it without asking the lock again. Held by one thread,
// nested as the lock itself is.
void fe_cache_hold(void);
void fe_cache_release(void);

// A hit moves to the front of its bucket and is copied out through pf_copy
// while the cache lock is held (the entry may go as soon as it is released).
typedef bool (*FE_CACHE_COPY_FCT_T)(const FE_GLYPH_T *pt_glyph, const uint8_t *pui1_bitmap, uint32_t ui4_bytes,
                                    void *pv_tag);
bool fe_cache_find(const FE_CACHE_KEY_T *pt_key, FE_CACHE_COPY_FCT_T pf_copy, void *pv_tag);

// Caches a copy. With b_evict, room is made by evicting least recently used
// entries (at most FE_CACHE_EVICT_TRIES buckets visited): 0 cached, 1 not
// cached. Without, a full budget answers FER_CACHE_FULL.
int32_t fe_cache_insert(const FE_CACHE_KEY_T *pt_key, const FE_CACHE_GLYPH_T *pt_glyph, bool b_evict);

// For inspection: the cursor, and a bucket's entries front to back.
uint8_t fe_cache_cursor(void);
uint32_t fe_cache_bucket(uint32_t ui4_bucket, uint32_t *pui4_gidx, uint32_t *pui4_charged, uint32_t ui4_max);

#endif  // TVMW_FONT_FE_CACHE_H
