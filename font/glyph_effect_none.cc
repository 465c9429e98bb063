// Edge effects not built into this engine yet: every effect leaves the glyph
// as it was (one plane), as a failed effect does, and adds no width.
#include "font/glyph_effect.h"

void fe_slot_effect_clear(FT_Memory pt_mem, FE_SLOT_EFFECT_T *pt_eff) {
    if (pt_eff->t_bitmap.buffer != nullptr && pt_mem != nullptr) pt_mem->free(pt_mem, pt_eff->t_bitmap.buffer);
    *pt_eff = FE_SLOT_EFFECT_T{};
}

void fe_glyphslot_custom_outline(FT_GlyphSlot, FE_SLOT_EFFECT_T *, int32_t) {}
void fe_glyphslot_shadow_right(FT_GlyphSlot, FE_SLOT_EFFECT_T *) {}
void fe_glyphslot_shadow_left(FT_GlyphSlot, FE_SLOT_EFFECT_T *) {}
void fe_glyphslot_raised(FT_GlyphSlot, FE_SLOT_EFFECT_T *) {}
void fe_glyphslot_depressed(FT_GlyphSlot, FE_SLOT_EFFECT_T *) {}
void fe_glyphslot_custom_uniform(FT_GlyphSlot, FE_SLOT_EFFECT_T *, int32_t) {}
void fe_glyphslot_blurred(FT_GlyphSlot, FE_SLOT_EFFECT_T *, int32_t) {}

int32_t fe_glyphslot_shadow_right_width_inc(FT_GlyphSlot) { return 0; }
int32_t fe_glyphslot_shadow_left_width_inc(FT_GlyphSlot) { return 0; }
int32_t fe_glyphslot_raised_width_inc(FT_GlyphSlot) { return 0; }
int32_t fe_glyphslot_depressed_width_inc(FT_GlyphSlot) { return 0; }
int32_t fe_glyphslot_uniform_width_inc(FT_GlyphSlot) { return 0; }
int32_t fe_glyphslot_outline_width_inc(FT_GlyphSlot) { return 0; }
