// Faces of a resource as a handle uses them: lazy opening, charmap and size
// for the handle, the face fallback for a character, and the glyph load with
// style synthesis.
#include <ft2build.h>
#include FT_SYNTHESIS_H

#include "font/fe_internal.h"
#include "x_mem.h"

// Opens the faces of a resource on first use, brings them to the charmap and pixel size a handle
// wants, and renders glyphs with the styles the font itself lacks. Handles of one resource share
// its FT_Face objects, so t_state records what was last applied to a face and face_prepare
// compares it with the handle before glyphs are asked for. glyph_lookup then names a slot and
// glyph index, and synth_render loads that pair. The memo kept with a face holds indices of one
// charmap only and is emptied when the charmap changes.
struct FE_GIDX_MEMO_T {
    uint32_t aui4_code[256];
    uint32_t aui4_gidx[256];
};

namespace tvmw::fe {
namespace {

// 13107 / 65536 = 0.2: the slant of a synthesised italic.
constexpr FT_Matrix kShear{0x10000, 13107, 0, 0x10000};

FE_FNT_FACE_T &slot_of(FE_FNT_OBJ_T *obj, uint8_t k) { return obj->pt_rsc->at_face[k]; }

// Direct-mapped by the code's low bits. An empty entry holds a code that
// cannot map to its place (the complement of the place in the low bits).
constexpr uint32_t kGidxMemo = 256;

void gidx_memo_empty(FE_FNT_FACE_T &f) {
    FE_GIDX_MEMO_T *m = f.pt_gidx_memo;
    if (m == nullptr) return;
    // For place 5 the entry becomes 0xFFFFFFFA, whose low byte is 0xFA and not 5, so no lookup at
    // place 5 can match it. The indices need no clearing, since one is read only after its code
    // matched.
    for (uint32_t i = 0; i < kGidxMemo; ++i) m->aui4_code[i] = ~i;
}

int32_t open_slot(FE_FNT_FACE_T &f) {
    FT_Face face = nullptr;
    // Always the source's first face: that is the face registration read.
    const FT_Error err = f.ps_path != nullptr
                             ? ft_open_file(f.ps_path, f.ui8_file_size, &face)
                             : FT_New_Memory_Face(g_lib, f.pui1_data, static_cast<FT_Long>(f.ui4_data_size), 0, &face);
    // pt_face stays null here, so a later face_prepare tries to open the slot again.
    if (err != 0) return FER_NO_MEMORY;
    f.pt_face = face;
    // Nothing has been applied to a new FT_Face yet. A record left from an earlier opening would
    // let face_prepare skip the charmap or the size.
    f.t_state = FE_FACE_STATE_T{};
    gidx_memo_empty(f);
    return FER_OK;
}

// Sets the pixel size on a face whose state differs: bitmap faces select
// their strike of that height (their nominal size may differ from it).
int32_t apply_size(FE_FNT_FACE_T &f, uint8_t px, bool strike) {
    FT_Face face = f.pt_face;
    FT_Error err = 0;
    RscLock guard;
    if (!FT_IS_SCALABLE(face)) {
        FT_Int idx = -1;
        // Takes the first strike of exactly this height, not the nearest: with strikes of 14 and
        // 16, a request for 15 fails.
        for (FT_Int i = 0; i < face->num_fixed_sizes && idx < 0; ++i) {
            if (face->available_sizes[i].height == px) idx = i;
        }
        err = idx < 0 ? FT_Err_Invalid_Pixel_Size : FT_Select_Size(face, idx);
    } else if (strike) {
        // A width of 0 tells FreeType to use the height for both, and the resolution plays no
        // part.
        err = FT_Set_Pixel_Sizes(face, 0, px);
    } else {
        // Here px counts as points in 26.6 units and is scaled by the resolution: 24 gives 24
        // pixels at 72 dpi and 32 at 96 dpi.
        err =
            FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(px) * 64, static_cast<FT_F26Dot6>(px) * 64, g_hdpi, g_vdpi);
    }
    if (err != 0) {
        // The record no longer vouches for a size, so the next face_prepare applies one again even
        // if the same size is asked for.
        f.t_state.b_size_valid = 0;
        return FER_SIZE_NOT_SUPPORTED;
    }
    f.t_state.b_size_valid = 1;
    f.t_state.ui1_px = px;
    f.t_state.b_strike = strike ? 1 : 0;
    f.t_state.ui4_hdpi = g_hdpi;
    f.t_state.ui4_vdpi = g_vdpi;
    return FER_OK;
}

}  // namespace

// Reads the flags kept in the slot rather than the FT_Face, so it also answers for a face that has
// not been opened.
bool face_scalable(const FE_FNT_FACE_T *pt_face) { return (pt_face->ui4_face_flags & FT_FACE_FLAG_SCALABLE) != 0; }

// The custom size comes from the handle because at_size is shared by the handles of a resource;
// the other sizes come from that table.
uint8_t obj_pixel_size(const FE_FNT_OBJ_T *pt_obj, const FE_FNT_FACE_T *pt_face) {
    if (pt_obj->ui4_size == FE_FNT_SIZE_CUSTOM) return pt_obj->ui1_custom;
    return pt_face->at_size[size_entry(pt_obj->ui4_size)].ui1_size;
}

// Stops at the first step that fails: opening, then charmap, then size. Other handles may have
// used the face since, so it must run again before this handle's glyphs are loaded.
int32_t face_prepare(FE_FNT_OBJ_T *pt_obj, uint8_t ui1_slot) {
    FE_FNT_FACE_T &f = slot_of(pt_obj, ui1_slot);
    if (f.pt_face == nullptr) {
        if (int32_t r = open_slot(f); r != FER_OK) return r;
    }
    if (f.t_state.ui4_cmap != pt_obj->ui4_cmap) {
        // The remembered indices belong to the old charmap. Emptied before the switch, the memo is
        // merely cold if the selection fails, and t_state keeps the old charmap so that the next
        // call tries again.
        gidx_memo_empty(f);
        if (FT_Select_Charmap(f.pt_face, static_cast<FT_Encoding>(pt_obj->ui4_cmap)) != 0) return FER_NO_CMAP;
        f.t_state.ui4_cmap = pt_obj->ui4_cmap;
    }
    const uint8_t px = obj_pixel_size(pt_obj, &f);
    const bool strike = f.at_size[size_entry(pt_obj->ui4_size)].ui4_strike != 0;
    const FE_FACE_STATE_T &st = f.t_state;
    if (!st.b_size_valid || st.ui1_px != px || st.b_strike != strike || st.ui4_hdpi != g_hdpi ||
        st.ui4_vdpi != g_vdpi) {
        if (int32_t r = apply_size(f, px, strike); r != FER_OK) return r;
    }
    pt_obj->ui4_hdpi = g_hdpi;
    pt_obj->ui4_vdpi = g_vdpi;
    const uint32_t epoch = g_res_epoch.load(std::memory_order_relaxed);
    // The handle is touched once for a change of the epoch, not once for each glyph that passes
    // through here.
    if (pt_obj->ui4_res_epoch != epoch) {
        obj_touch(pt_obj);
        pt_obj->ui4_res_epoch = epoch;
    }
    return FER_OK;
}

// Needs an open face with its charmap selected. An index of 0 is remembered too, so a missing
// character costs one FreeType lookup until another code takes its place.
uint32_t face_gidx(FE_FNT_FACE_T *pt_face, uint32_t ui4_code) {
    FE_GIDX_MEMO_T *m = pt_face->pt_gidx_memo;
    if (m == nullptr) {
        m = static_cast<FE_GIDX_MEMO_T *>(x_mem_alloc(sizeof(FE_GIDX_MEMO_T)));
        // Without memory FreeType is simply asked every time.
        if (m == nullptr) return FT_Get_Char_Index(pt_face->pt_face, ui4_code);
        pt_face->pt_gidx_memo = m;
        // Even a zeroed block would be wrong: code 0 at place 0 would count as a remembered
        // answer.
        gidx_memo_empty(*pt_face);
    }
    // The mask works because the table size is a power of two. 0x0141 and 0x0241 both fall on
    // place 0x41 and displace each other.
    const uint32_t i = ui4_code & (kGidxMemo - 1);
    if (m->aui4_code[i] == ui4_code) return m->aui4_gidx[i];
    const uint32_t gidx = FT_Get_Char_Index(pt_face->pt_face, ui4_code);
    m->aui4_code[i] = ui4_code;
    m->aui4_gidx[i] = gidx;
    return gidx;
}

void face_gidx_drop(FE_FNT_FACE_T *pt_face) {
    x_mem_free(pt_face->pt_gidx_memo);
    pt_face->pt_gidx_memo = nullptr;
}

uint32_t glyph_lookup(FE_FNT_OBJ_T *pt_obj, uint32_t ui4_code, uint8_t *pui1_slot) {
    FE_FNT_RSC_T *r = pt_obj->pt_rsc;
    const uint8_t cur = face_slot(r->ui1_cur_face);
    *pui1_slot = cur;
    // The caller must have prepared the current face; the loop below prepares only the others.
    if (r->at_face[cur].pt_face == nullptr) fatal("fe", __LINE__, 5);
    uint32_t gidx = face_gidx(&r->at_face[cur], ui4_code);
    if (gidx != 0 || ui4_code == 0) return gidx;
    // The lowest slot that maps the character wins. A face that does not open, lacks the charmap
    // or cannot take the size is passed over, and if none has the character the slot reported
    // stays the current one.
    for (uint8_t k = 0; k < r->ui1_face_num; ++k) {
        if (k == cur || face_prepare(pt_obj, k) != FER_OK) continue;
        gidx = face_gidx(&r->at_face[k], ui4_code);
        if (gidx != 0) {
            *pui1_slot = k;
            return gidx;
        }
    }
    return 0;
}

// synth_render and width_by_synthesis both decide here, so the slant drawn and the width added for
// it go together.
bool italic_by_shear(const FE_FNT_OBJ_T *pt_obj, const FE_FNT_FACE_T *pt_face) {
    return (pt_obj->ui4_style & FE_STYLE_ITALIC) != 0 && (pt_obj->pt_rsc->ui4_style & FE_STYLE_ITALIC) == 0 &&
           face_scalable(pt_face);
}

int32_t synth_render(FE_FNT_OBJ_T *pt_obj, uint8_t ui1_slot, uint32_t ui4_gidx, uint32_t ui4_load_flags,
                     RenderOut *pt_out) {
    FE_FNT_FACE_T &f = slot_of(pt_obj, ui1_slot);
    FT_Face face = f.pt_face;
    const uint32_t style = pt_obj->ui4_style;
    const uint32_t own = pt_obj->pt_rsc->ui4_style;
    // The effect record stays with the face between calls, so the previous glyph's result must go
    // before b_used is tested below.
    fe_slot_effect_clear(ft_memory(), &f.t_effect);

    const uint8_t shear = italic_by_shear(pt_obj, &f) ? 1 : 0;
    // FreeType keeps a transform on the face for later loads, so an upright handle must remove the
    // slant that an italic one left behind.
    if (f.t_state.b_shear != shear) {
        FT_Matrix m = kShear;
        FT_Set_Transform(face, shear ? &m : nullptr, nullptr);
        f.t_state.b_shear = shear;
    }
    const FT_Int32 flags = FT_LOAD_RENDER | ((ui4_load_flags & FE_LOAD_MONOCHROME) ? FT_LOAD_MONOCHROME : 0);
    // FreeType reads what it can do without (a glyph's advance, its bearings)
    // leniently: a load that met a file failing or cut under the face may
    // succeed with wrong metrics, and counts as failed.
    const uint32_t faults = ft_file_faults(face);
    // The counter is compared with its value before the load, not with 0, because faults of
    // earlier loads stay counted.
    if (FT_Load_Glyph(face, ui4_gidx, flags) != 0 || ft_file_faults(face) != faults) return FER_NO_GLYPH;

    FT_GlyphSlot slot = face->glyph;
    // A style the resource already has is not added again, so a bold font is not thickened twice.
    if ((style & FE_STYLE_BOLD) && !(own & FE_STYLE_BOLD)) FT_GlyphSlot_Embolden(slot);
    // On a rendered bitmap FreeType's oblique does nothing: bitmap faces stay upright.
    if ((style & FE_STYLE_ITALIC) && !(own & FE_STYLE_ITALIC) && !face_scalable(&f)) FT_GlyphSlot_Oblique(slot);

    FE_SLOT_EFFECT_T *eff = &f.t_effect;
    if (style & FE_STYLE_OUTLINE) fe_glyphslot_custom_outline(slot, eff, pt_obj->ui2_outline);
    if (style & FE_STYLE_SHADOW_RIGHT) fe_glyphslot_shadow_right(slot, eff);
    if (style & FE_STYLE_SHADOW_LEFT) fe_glyphslot_shadow_left(slot, eff);
    if (style & FE_STYLE_RAISED) fe_glyphslot_raised(slot, eff);
    if (style & FE_STYLE_DEPRESSED) fe_glyphslot_depressed(slot, eff);
    if (style & FE_STYLE_UNIFORM) fe_glyphslot_custom_uniform(slot, eff, pt_obj->ui2_uniform);
    if (style & FE_STYLE_BLURRED) fe_glyphslot_blurred(slot, eff, pt_obj->ui2_blurred);

    // FreeType's bitmap sizes are unsigned: everything is computed signed.
    int32_t rows, width, pitch, planes, mode;
    const uint8_t *buf;
    if (eff->b_used) {
        rows = static_cast<int32_t>(eff->t_bitmap.rows);
        width = static_cast<int32_t>(eff->t_bitmap.width);
        pitch = eff->t_bitmap.pitch;
        planes = eff->t_bitmap.num_planes == 2 ? 2 : 1;
        mode = eff->t_bitmap.pixel_mode;
        buf = eff->t_bitmap.buffer;
    } else {
        rows = static_cast<int32_t>(slot->bitmap.rows);
        width = static_cast<int32_t>(slot->bitmap.width);
        pitch = slot->bitmap.pitch;
        planes = 1;
        mode = slot->bitmap.pixel_mode;
        buf = slot->bitmap.buffer;
    }
    // A negative pitch means rows stored bottom up, so the size takes its absolute value: 20 rows
    // at pitch -24 in 2 planes make 960 bytes.
    const int64_t bytes = static_cast<int64_t>(rows) * (pitch < 0 ? -pitch : pitch) * planes;
    // An empty glyph, such as a space, has 0 bytes and may have no buffer; it passes as a success.
    if (bytes > INT32_MAX || (bytes > 0 && buf == nullptr)) return FER_NO_GLYPH;
    FE_GLYPH_T &g = pt_out->t_glyph;
    g.i4_left = slot->bitmap_left;
    g.i4_top = slot->bitmap_top;
    g.i4_rows = rows;
    g.i4_width = width;
    g.i4_pitch = pitch;
    g.i4_pixel_mode = mode;
    g.pui1_buffer = nullptr;
    g.ui4_load_flags = ui4_load_flags;
    g.i4_advance_x = static_cast<int32_t>(slot->advance.x);
    g.i4_advance_y = static_cast<int32_t>(slot->advance.y);
    g.b_cached = 0;
    g.ui1_num_planes = static_cast<uint8_t>(planes);
    // Borrowed from the glyph slot or the effect record, so the caller must copy it before the
    // next load on this face.
    pt_out->pui1_bitmap = buf;
    pt_out->ui4_bytes = static_cast<uint32_t>(bytes);
    return FER_OK;
}

int32_t width_by_synthesis(const FE_FNT_OBJ_T *pt_obj, int32_t i4_height) {
    const FE_FNT_RSC_T *r = pt_obj->pt_rsc;
    const FE_FNT_FACE_T &f = r->at_face[face_slot(r->ui1_cur_face)];
    // The same 0.2 as the shear matrix, rounded down: a height of 40 gives 7, because 13107 /
    // 65536 lies just under 0.2.
    if (italic_by_shear(pt_obj, &f)) return static_cast<int32_t>(static_cast<int64_t>(i4_height) * 13107 / 65536);
    FT_GlyphSlot slot = f.pt_face != nullptr ? f.pt_face->glyph : nullptr;
    struct Inc {
        uint32_t bit;
        int32_t (*fn)(FT_GlyphSlot);
    };
    static constexpr Inc kIncs[] = {
        {FE_STYLE_SHADOW_RIGHT, fe_glyphslot_shadow_right_width_inc},
        {FE_STYLE_SHADOW_LEFT, fe_glyphslot_shadow_left_width_inc},
        {FE_STYLE_RAISED, fe_glyphslot_raised_width_inc},
        {FE_STYLE_DEPRESSED, fe_glyphslot_depressed_width_inc},
        {FE_STYLE_UNIFORM, fe_glyphslot_uniform_width_inc},
        {FE_STYLE_OUTLINE, fe_glyphslot_outline_width_inc},
    };
    // The first style that matches in table order decides alone: with shadow right and outline
    // both set, only the shadow's increment is returned.
    for (const Inc &inc : kIncs) {
        if (pt_obj->ui4_style & inc.bit) return inc.fn(slot);
    }
    // Reached only without a shear or an edge style; a blur of 3 adds 6.
    if (pt_obj->ui4_style & FE_STYLE_BLURRED) return 2 * static_cast<int32_t>(pt_obj->ui2_blurred);
    return 0;
}

}  // namespace tvmw::fe

int32_t fe_verify_create_face(FE_FNT_OBJ_T *pt_obj) {
    if (pt_obj == nullptr) tvmw::fe::fatal("fe", __LINE__, 6);
    tvmw::fe::FontLock guard;
    return tvmw::fe::face_prepare(pt_obj, tvmw::fe::face_slot(pt_obj->pt_rsc->ui1_cur_face));
}
