// The slot operations: each effect runs on the engine's copy of the slot's
// rendered bitmap (FreeType's own buffer is never written) and grows the
// slot's metrics by the effect's amounts.
#include "font/glyph_bitmap.h"

using namespace tvmw::fe;

namespace {

// What an effect adds to the slot's 26.6 metrics and to bitmap_top.
struct Growth {
    FT_Pos width;      // width, horiAdvance, advance.x
    FT_Pos height;     // height, horiBearingY, vertBearingY, vertAdvance, advance.y (vertical layout)
    FT_Pos bearing_x;  // taken from vertBearingX
    FT_Int top;
};

template <typename F>
void run(FT_GlyphSlot slot, FE_SLOT_EFFECT_T *eff, const Growth &g, F effect) {
    if (slot == nullptr || eff == nullptr || slot->format != FT_GLYPH_FORMAT_BITMAP || slot->face == nullptr) return;
    FT_Memory mem = slot->face->memory;
    if (mem == nullptr) return;
    if (!eff->b_used) {
        const FT_Bitmap &s = slot->bitmap;
        FE_BITMAP_T src{s.rows, s.width, s.pitch, s.buffer, s.num_grays, s.pixel_mode, s.palette_mode, s.palette, 1};
        if (fe_bitmap_copy(mem, &src, &eff->t_bitmap) != 0) return;
        eff->b_used = 1;
    }
    if (effect(mem, &eff->t_bitmap) != 0) return;  // the slot keeps its metrics
    FT_Glyph_Metrics &m = slot->metrics;
    m.width += g.width;
    m.horiAdvance += g.width;
    slot->advance.x += g.width;
    m.height += g.height;
    m.horiBearingY += g.height;
    m.vertBearingY += g.height;
    m.vertAdvance += g.height;
    // A glyph laid out horizontally has no vertical advance, and must keep
    // none: the string renderers step the pen's y by it, so a blur of radius
    // r would set each letter 2r pixels below the one before.
    if (slot->advance.y != 0) slot->advance.y += g.height;
    m.vertBearingX -= g.bearing_x;
    slot->bitmap_top += g.top;
}

}  // namespace

void fe_slot_effect_clear(FT_Memory pt_mem, FE_SLOT_EFFECT_T *pt_eff) {
    if (pt_eff == nullptr) return;
    if (pt_eff->t_bitmap.buffer != nullptr && pt_mem != nullptr) pt_mem->free(pt_mem, pt_eff->t_bitmap.buffer);
    *pt_eff = FE_SLOT_EFFECT_T{};
}

// Outline and uniform widths are added as 26.6 amounts as they stand (2w is
// 2w/64 of a pixel), as hosts' layouts have always measured them.
void fe_glyphslot_custom_outline(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff, int32_t i4_width) {
    const FT_Pos w = i4_width;
    run(pt_slot, pt_eff, Growth{2 * w, 2 * w, w, static_cast<FT_Int>((2 * w) >> 6)},
        [&](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_outline(m, b, i4_width); });
}

void fe_glyphslot_custom_uniform(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff, int32_t i4_width) {
    const FT_Pos w = i4_width;
    run(pt_slot, pt_eff, Growth{2 * w, 2 * w, w, static_cast<FT_Int>((2 * w) >> 6)},
        [&](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_uniform(m, b, i4_width); });
}

void fe_glyphslot_blurred(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff, int32_t i4_radius) {
    const FT_Pos r = i4_radius;
    run(pt_slot, pt_eff, Growth{2 * r * 64, 2 * r * 64, r * 64, static_cast<FT_Int>(r)},
        [&](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_blurred(m, b, i4_radius); });
}

void fe_glyphslot_raised(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff) {
    run(pt_slot, pt_eff, Growth{3, 1, 1, 0}, [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_raised(m, b, 3, 1); });
}

void fe_glyphslot_depressed(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff) {
    run(pt_slot, pt_eff, Growth{3, 1, 1, 0},
        [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_raised(m, b, -3, -1); });
}

void fe_glyphslot_shadow_right(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff) {
    run(pt_slot, pt_eff, Growth{4, 1, 2, 0}, [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_shadow(m, b, 4, 1); });
}

void fe_glyphslot_shadow_left(FT_GlyphSlot pt_slot, FE_SLOT_EFFECT_T *pt_eff) {
    run(pt_slot, pt_eff, Growth{4, 1, 2, 0}, [](FT_Memory m, FE_BITMAP_T *b) { return fe_bitmap_shadow(m, b, -4, 1); });
}

int32_t fe_glyphslot_shadow_right_width_inc(FT_GlyphSlot) { return 4; }
int32_t fe_glyphslot_shadow_left_width_inc(FT_GlyphSlot) { return 4; }
int32_t fe_glyphslot_raised_width_inc(FT_GlyphSlot) { return 3; }
int32_t fe_glyphslot_depressed_width_inc(FT_GlyphSlot) { return 3; }
int32_t fe_glyphslot_uniform_width_inc(FT_GlyphSlot) { return 2; }
int32_t fe_glyphslot_outline_width_inc(FT_GlyphSlot) { return 2; }
