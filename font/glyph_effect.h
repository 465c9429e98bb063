// Edge effects on a rendered glyph slot, and the width each adds.
//
// FreeType owns the FT_Bitmap_* and FT_GlyphSlot_* names, so the effects live
// under fe_* names and leave their result in a record of the engine's own
// beside the slot: FreeType's bitmap fields plus a plane count. An effect that
// gives a second plane puts the glyph in plane 1 and the effect in plane 2,
// both rows x |pitch| bytes. Until an effect has run on a load, the record is
// unused and the slot's own bitmap (one plane) is the glyph. A failed effect
// leaves the record and the slot as they were. Buffers come from the face's
// memory manager (the slot's face->memory).
#ifndef TVMW_FONT_GLYPH_EFFECT_H
#define TVMW_FONT_GLYPH_EFFECT_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

struct FE_BITMAP_T {
    unsigned int rows;  // of one plane
    unsigned int width;
    int pitch;
    unsigned char *buffer;  // every plane, one after the other
    unsigned short num_grays;
    unsigned char pixel_mode;
    unsigned char palette_mode;
    void *palette;
    int32_t num_planes;
};

struct FE_SLOT_EFFECT_T {
    FE_BITMAP_T t_bitmap;
    uint8_t b_used;  // 1: t_bitmap replaces the slot's bitmap
};

// Frees the record's buffer and marks it unused.
void fe_slot_effect_clear(FT_Memory pt_mem, FE_SLOT_EFFECT_T *pt_eff);

// Each runs on a slot holding a rendered bitmap and adjusts the slot's
// metrics, advance and bitmap_top as the effect grows the glyph.
void fe_glyphslot_custom_outline(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff, int32_t i4_width);
void fe_glyphslot_shadow_right(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff);
void fe_glyphslot_shadow_left(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff);
void fe_glyphslot_raised(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff);
void fe_glyphslot_depressed(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff);
void fe_glyphslot_custom_uniform(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff, int32_t i4_width);
void fe_glyphslot_blurred(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff, int32_t i4_radius);

// Pixels each effect adds to a character's advance (the slot is not read).
int32_t fe_glyphslot_shadow_right_width_inc(FT_GlyphSlot pt_slot);
int32_t fe_glyphslot_shadow_left_width_inc(FT_GlyphSlot pt_slot);
int32_t fe_glyphslot_raised_width_inc(FT_GlyphSlot pt_slot);
int32_t fe_glyphslot_depressed_width_inc(FT_GlyphSlot pt_slot);
int32_t fe_glyphslot_uniform_width_inc(FT_GlyphSlot pt_slot);
int32_t fe_glyphslot_outline_width_inc(FT_GlyphSlot pt_slot);

// The bitmap operations under the slot effects, on the engine's record. Each
// takes the memory manager that owns the record's buffer and answers a
// FreeType error code: 0, 6 (no record or buffer, negative pitch, mixed
// signs for a raised edge), 0x12 (pixel mode the operation cannot take),
// 0x21 (no memory manager), 0x40 (a size past 32 bits or a refused
// allocation: the record is then as it was, or as far as the Part's steps got).
void fe_bitmap_new(FE_BITMAP_T *pt_bm);
FT_Error fe_bitmap_done(FT_Memory pt_mem, FE_BITMAP_T *pt_bm);
FT_Error fe_bitmap_copy(FT_Memory pt_mem, const FE_BITMAP_T *pt_src, FE_BITMAP_T *pt_dst);
// To 8-bit grey, every plane; pitch = width rounded up to the alignment.
FT_Error fe_bitmap_convert(FT_Memory pt_mem, const FE_BITMAP_T *pt_src, FE_BITMAP_T *pt_dst, int32_t i4_align);
// Grows the planes by x and y pixels, the old content at (ox, oy); two planes after.
FT_Error fe_bitmap_grow_planes(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_x, int32_t i4_y, int32_t i4_ox,
                               int32_t i4_oy);
FT_Error fe_bitmap_outline(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_w);
FT_Error fe_bitmap_uniform(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_w);
FT_Error fe_bitmap_raised(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_a, int32_t i4_b);
FT_Error fe_bitmap_shadow(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_dx, int32_t i4_dy);
FT_Error fe_bitmap_blurred(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_r);

#endif  // TVMW_FONT_GLYPH_EFFECT_H
