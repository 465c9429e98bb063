// Font handles: creation, freeing and the per-handle settings.
#include <cstring>

#include "font/fe_internal.h"
#include "os/handle_record.h"
#include "x_dbg.h"
#include "x_handle.h"
#include "x_mem.h"

using namespace tvmw::fe;

namespace {

// Creates and frees font handles and reads or changes the settings kept in each. A handle's object
// holds a reference on its resource from creation until free_handle_cb gives it back. The
// accessors resolve and lock the object through LockedObj, mostly by way of with_obj, and setters
// store fields that face_prepare and the glyph code read later. Setters that change how glyphs
// look or advance also call obj_touch; encoding, rounding and underline thickness are stored
// alone. While the engine runs, a freed object is buried under the font lock instead of being
// released at once.
constexpr uint16_t kMaxEdgeWidth = 32;
constexpr char kEsc = 0x1B;

FE_FNT_FACE_T &cur_face(const FE_FNT_OBJ_T *obj) { return obj->pt_rsc->at_face[face_slot(obj->pt_rsc->ui1_cur_face)]; }

// The size variant of a resource for a size type, when one is registered.
FE_FNT_RSC_T *size_variant(const char *ps_name, uint32_t ui4_size, uint32_t ui4_style, int32_t *pi4_err) {
    *pi4_err = FER_OK;
    // A null result has two meanings: with FER_OK there is no variant and the caller keeps the
    // base resource, otherwise memory ran out.
    if (ps_name == nullptr || ui4_size == FE_FNT_SIZE_SMALL || ui4_size == 4) return nullptr;
    const size_t n = std::strlen(ps_name);
    // Three more bytes hold the escape, the size letter and the terminator: "Sans" in medium
    // becomes "Sans", 0x1B, 'm', 0, which is 7 bytes.
    auto *v = static_cast<char *>(x_mem_alloc(n + 3));
    if (v == nullptr) {
        *pi4_err = FER_NO_MEMORY;
        return nullptr;
    }
    std::memcpy(v, ps_name, n);
    v[n] = kEsc;
    v[n + 1] = ui4_size == FE_FNT_SIZE_MEDIUM ? 'm' : 'l';
    v[n + 2] = '\0';
    FE_FNT_RSC_T *r = fe_find_font(v, ui4_style);
    x_mem_free(v);
    return r;
}

// Returns 1 once the object has been given up, and 0 when the detach did not succeed and the
// object was left as it was.
int32_t free_handle_cb(HANDLE_T h, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t) {
    if (e_type != HT_FE_FONT || pv_obj == nullptr) fatal("fe_handle", __LINE__, 7);
    auto *obj = static_cast<FE_FNT_OBJ_T *>(pv_obj);
    // Read once, so that locking, unlocking and the choice between burying and freeing agree even
    // if the flag changes meanwhile.
    const bool up = g_init.load(std::memory_order_acquire);
    // While the engine runs, no other thread is inside a call on this object.
    if (up) fe_fnt_lock();
    // From now on the handle names nothing (a delete racing this one answers
    // as for a font that is gone), unless a delete on another thread frees it.
    if (!tvmw::handle_record_detach(h)) {
        if (up) fe_fnt_unlock();
        return 0;
    }
    // The object leaves the resource's list while its own reference still holds the resource; the
    // reference goes only afterwards.
    fe_unlink_obj(obj);
    x_mem_free(obj->pt_adv);
    // A late caller can still reach the buried object, so it must not find a pointer to the freed
    // table.
    obj->pt_adv = nullptr;
    rsc_unref(obj->pt_rsc);
    if (up) {
        // A caller that resolved the handle before the detach above may
        // still hold obj: it must find the object marked, not freed memory.
        grave_sweep(false);
        // Buried after the sweep, so that pass cannot take the object just detached.
        // x_fe_delete_font sweeps again when the handle is gone.
        grave_bury(obj);
        fe_fnt_unlock();
    } else {
        x_mem_free(obj);
    }
    fe_fnt_stat_del();
    return 1;
}

// A tenth of the font height, held between 1 and 8, is both the limit and the default. At height
// 45 the limit is 4: a width of 3 stays, 6 becomes 4, and 0 becomes 4 as well. At height 120 it is
// 8.
uint16_t blur_width(FE_FNT_OBJ_T *obj, uint16_t w) {
    int16_t h = 0;
    // A face that cannot be prepared or measured counts as height 0 and gives a width of 1, so
    // callers get a usable width and no error.
    if (face_prepare(obj, face_slot(obj->pt_rsc->ui1_cur_face)) != FER_OK || height_locked(obj, &h) != FER_OK) h = 0;
    const int32_t m = h <= 10 ? 1 : (h / 10 < 8 ? h / 10 : 8);
    return static_cast<uint16_t>(w > 0 && w < m ? w : m);
}

// Runs fn on the locked object of a valid handle.
template <typename Fn>
int32_t with_obj(HANDLE_T h, Fn fn) {
    // A bad handle is answered before fn runs, so its code takes precedence over FER_INV_ARG for
    // arguments that fn checks itself. The object stays locked until fn has returned.
    LockedObj lo(h);
    if (lo.r != FER_OK) return lo.r;
    return fn(lo.obj);
}

// Tests the flags stored for the current face, without opening it. FALSE also stands for a bad
// handle, so callers cannot tell the two apart.
BOOL_T face_flag(HANDLE_T h, uint32_t bit) {
    LockedObj lo(h);
    if (lo.r != FER_OK) return FALSE;
    return (cur_face(lo.obj).ui4_face_flags & bit) != 0 ? TRUE : FALSE;
}

}  // namespace

int32_t x_fe_create_font(const char *ps_name, uint32_t ui4_size, uint32_t ui4_style, uint32_t ui4_cmap,
                         HANDLE_T *ph_fnt) {
    if (!g_init.load()) return FER_NOT_INIT;
    if (ph_fnt == nullptr) return FER_INV_ARG;
    FontLock guard;
    FE_FNT_RSC_T *r = fe_find_font(ps_name, ui4_style);
    // Tells a name that exists only in another style from a name that is not registered.
    if (r == nullptr) return ps_name != nullptr && fe_has_font_name(ps_name) ? FER_OTHER_STYLE : FER_NO_FONT;
    int32_t err = FER_OK;
    if (FE_FNT_RSC_T *v = size_variant(ps_name, ui4_size, ui4_style, &err)) {
        // The lookup of the base resource and that of the variant each brought a reference; only
        // the one the handle will use is kept.
        rsc_unref(r);
        r = v;
    }
    // The charmap is checked on the resource finally chosen, since a variant may offer others than
    // the base. Both failures share the release of the reference.
    if (err != FER_OK || !fe_has_cmap(r, ui4_cmap)) {
        rsc_unref(r);
        return err != FER_OK ? err : FER_NO_CMAP;
    }
    auto *obj = static_cast<FE_FNT_OBJ_T *>(x_mem_calloc(1, sizeof(FE_FNT_OBJ_T)));
    auto *adv = static_cast<FE_ADV_ENTRY_T *>(x_mem_calloc(FE_ADV_TBL_SIZE, sizeof(FE_ADV_ENTRY_T)));
    // Both allocations are made before the test, so one branch gives back whichever of them
    // succeeded.
    if (obj == nullptr || adv == nullptr) {
        x_mem_free(obj);
        x_mem_free(adv);
        rsc_unref(r);
        return FER_NO_MEMORY;
    }
    obj->ui4_size = ui4_size;
    obj->ui4_cmap = ui4_cmap;
    obj->ui4_style = ui4_style;
    obj->ui4_hdpi = g_hdpi;
    obj->ui4_vdpi = g_vdpi;
    obj->ui1_custom = 12;
    obj->ui2_uniform = 1;
    obj->ui2_outline = 1;
    obj->ui4_round = FE_ROUND_NEAREST;
    obj->ui4_encoding = FE_ENCODING_UTF16;
    // The same -1 is the lowest value x_fe_set_underline_thickness accepts, so a caller can return
    // to this state.
    obj->i2_ul_thick = -1;
    obj->pt_adv = adv;
    // Starting at the present epoch, the first face_prepare finds nothing changed and does not
    // touch the new handle.
    obj->ui4_res_epoch = g_res_epoch.load();
    fe_link_obj_to_rsc(r, obj);  // the handle keeps the reference found
    // From here the object is in the resource's list, so a failure has to unlink it before its
    // memory goes.
    if (handle_alloc(HT_FE_FONT, obj, nullptr, free_handle_cb, &obj->h_fnt) != HR_OK) {
        fe_unlink_obj(obj);
        x_mem_free(adv);
        x_mem_free(obj);
        rsc_unref(r);
        return FER_HANDLE_FAIL;
    }
    // Comes after the linking because blur_width works through pt_rsc. It prepares the face, so a
    // blurred font opens its file here while others wait for first use. A failure there does not
    // fail the creation.
    if (ui4_style & FE_STYLE_BLURRED) obj->ui2_blurred = blur_width(obj, 0);
    fe_fnt_stat_add();
    *ph_fnt = obj->h_fnt;
    return FER_OK;
}

int32_t x_fe_delete_font(HANDLE_T h_fnt) {
    // Gone, or another delete of this font under way: answered as gone.
    tvmw::HandleFreeClaim claim(h_fnt, HT_FE_FONT, HT_FE_FONT);
    if (!claim.taken()) return FER_INV_HANDLE;
    if (claim.free(0) != HR_OK) return FER_INV_HANDLE;
    // The lock is taken only after the free, as free_handle_cb locks for itself. With the engine
    // down nothing was buried and no sweep is needed.
    if (g_init.load(std::memory_order_acquire)) {
        FontLock guard;
        grave_sweep(false);  // the handle is gone now: its object can go
    }
    return FER_OK;
}

// Takes effect at the next face_prepare, which is also where a size the face lacks is reported.
// The handle stays with its resource: a size variant is looked for only at creation.
int32_t x_fe_set_size(HANDLE_T h_fnt, uint32_t ui4_size) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        o->ui4_size = ui4_size;
        obj_touch(o);
        return FER_OK;
    });
}

int32_t x_fe_get_size(HANDLE_T h_fnt, uint32_t *pui4_size) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pui4_size == nullptr) return FER_INV_ARG;
        *pui4_size = o->ui4_size;
        return FER_OK;
    });
}

int32_t x_fe_get_font_size(HANDLE_T h_fnt, uint32_t *pui4_size, uint8_t *pui1_pixel_size) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pui4_size == nullptr) return FER_INV_ARG;
        *pui4_size = o->ui4_size;
        // The pixel size is optional. Sizes above FE_FNT_SIZE_LARGE are answered with 0 and not
        // looked up in the table.
        if (pui1_pixel_size != nullptr) {
            *pui1_pixel_size = o->ui4_size <= FE_FNT_SIZE_LARGE ? cur_face(o).at_size[o->ui4_size].ui1_size : 0;
        }
        return FER_OK;
    });
}

int32_t x_fe_set_custom_size(HANDLE_T h_fnt, uint8_t ui1_size) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        // The handle must already be of the custom size; this call does not switch it over.
        if (o->ui4_size != FE_FNT_SIZE_CUSTOM || ui1_size == 0) {
            x_dbg_stmt("{Font Library} this font handle can not be set a custom size.\n");
            return FER_INV_HANDLE;
        }
        // The result is held back on purpose: the custom size in force may be one the face cannot
        // take, and that must not prevent setting another. A bitmap face is refused first,
        // whatever the result.
        const int32_t r = face_prepare(o, face_slot(o->pt_rsc->ui1_cur_face));
        FE_FNT_FACE_T &f = cur_face(o);
        if (!face_scalable(&f)) return FER_SIZE_NOT_SUPPORTED;
        if (r != FER_OK && r != FER_SIZE_NOT_SUPPORTED) return r;
        // One custom size per handle: two handles of a resource keep theirs.
        f.at_size[FE_FNT_SIZE_CUSTOM].ui1_size = ui1_size;
        // The custom size is scaled in the same way as the small one, either in plain pixels or by
        // the resolution, as apply_size distinguishes them.
        f.at_size[FE_FNT_SIZE_CUSTOM].ui4_strike = f.at_size[FE_FNT_SIZE_SMALL].ui4_strike;
        // This is the value obj_pixel_size reads, so a later change of the shared table by another
        // handle does not alter this one.
        o->ui1_custom = ui1_size;
        obj_touch(o);
        return FER_OK;
    });
}

// Only a blur width of 0 is filled in, so a width set earlier survives the blur being turned off
// and on again.
int32_t x_fe_set_style(HANDLE_T h_fnt, const uint32_t *pui4_style) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pui4_style == nullptr) return FER_INV_ARG;
        o->ui4_style = *pui4_style;
        // The blur turned on without a width set: the width a font made
        // blurred starts with (a blur of width 0 draws nothing).
        if ((o->ui4_style & FE_STYLE_BLURRED) != 0 && o->ui2_blurred == 0) o->ui2_blurred = blur_width(o, 0);
        obj_touch(o);
        return FER_OK;
    });
}

int32_t x_fe_get_style(HANDLE_T h_fnt, uint32_t *pui4_style) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pui4_style == nullptr) return FER_INV_ARG;
        *pui4_style = o->ui4_style;
        return FER_OK;
    });
}

int32_t x_fe_sel_cmap(HANDLE_T h_fnt, uint32_t ui4_cmap) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (!fe_has_cmap(o->pt_rsc, ui4_cmap)) return FER_NO_CMAP;
        // Selecting the charmap already in use leaves the handle untouched. The FT_Face is not
        // switched here, because other handles share it; face_prepare does that when this handle
        // next needs it.
        if (o->ui4_cmap != ui4_cmap) obj_touch(o);
        o->ui4_cmap = ui4_cmap;
        return FER_OK;
    });
}

int32_t x_fe_get_cmap(HANDLE_T h_fnt, uint32_t *pui4_cmap) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pui4_cmap == nullptr) return FER_INV_ARG;
        *pui4_cmap = o->ui4_cmap;
        return FER_OK;
    });
}

int32_t x_fe_set_encoding(HANDLE_T h_fnt, uint32_t ui4_encoding) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        o->ui4_encoding = ui4_encoding;
        return FER_OK;
    });
}

int32_t x_fe_get_encoding(HANDLE_T h_fnt, uint32_t *pui4_encoding) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pui4_encoding == nullptr) return FER_INV_ARG;
        *pui4_encoding = o->ui4_encoding;
        return FER_OK;
    });
}

int32_t x_fe_set_rounding_type(HANDLE_T h_fnt, uint32_t ui4_round) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        o->ui4_round = ui4_round;
        return FER_OK;
    });
}

int32_t x_fe_get_rounding_type(HANDLE_T h_fnt, uint32_t *pui4_round) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pui4_round == nullptr) return FER_INV_ARG;
        *pui4_round = o->ui4_round;
        return FER_OK;
    });
}

int32_t x_fe_set_underline_thickness(HANDLE_T h_fnt, int16_t i2_thickness) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        // -1 restores the state a new handle starts with, and 0 is accepted as a thickness;
        // anything below -1 is refused before the face is looked at.
        if (i2_thickness < -1) return FER_INV_ARG;
        if (!face_scalable(&cur_face(o))) return FER_NOT_SCALABLE;
        o->i2_ul_thick = i2_thickness;
        return FER_OK;
    });
}

// Both values are stored as given, 0 and negative ones included.
int32_t x_fe_set_fixed_advance(HANDLE_T h_fnt, int16_t i2_x, int16_t i2_y) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        o->i2_fixed_x = i2_x;
        o->i2_fixed_y = i2_y;
        obj_touch(o);
        return FER_OK;
    });
}

int32_t x_fe_set_uniform_width(HANDLE_T h_fnt, uint16_t ui2_width) {
    // Widths from 1 to 32 pass; 0 and 33 are refused, not clamped. NULL_HANDLE is answered here as
    // a bad argument, while other bad handles get their code from with_obj.
    if (h_fnt == NULL_HANDLE || ui2_width == 0 || ui2_width > kMaxEdgeWidth) return FER_INV_ARG;
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        o->ui2_uniform = ui2_width;
        obj_touch(o);
        return FER_OK;
    });
}

int32_t x_fe_set_outline_width(HANDLE_T h_fnt, uint16_t ui2_width) {
    if (h_fnt == NULL_HANDLE || ui2_width == 0 || ui2_width > kMaxEdgeWidth) return FER_INV_ARG;
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        // Kept even while the outline style is off; synth_render reads it only when
        // FE_STYLE_OUTLINE is set.
        o->ui2_outline = ui2_width;
        obj_touch(o);
        return FER_OK;
    });
}

int32_t x_fe_set_blurred_width(HANDLE_T h_fnt, uint16_t ui2_width) {
    if (h_fnt == NULL_HANDLE) return FER_INV_ARG;
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if ((o->ui4_style & FE_STYLE_BLURRED) == 0) return FER_INV_ARG;
        // Unlike the uniform and outline widths, a blur too wide for the font is cut to the limit
        // and still answered FER_OK, and 0 asks for the limit itself.
        o->ui2_blurred = blur_width(o, ui2_width);
        obj_touch(o);
        return FER_OK;
    });
}

int32_t x_fe_set_unrecognizable_char(HANDLE_T h_fnt, uint32_t ui4_code) {
    if (h_fnt == NULL_HANDLE) return FER_INV_HANDLE;
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        o->b_unrec = 1;
        o->ui4_unrec = ui4_code;
        // The first handle to set a character also gives it to the resource, as the default for
        // handles without their own; later calls leave that default alone. Once the resource has
        // one, a character no face maps makes load_glyph_locked answer FER_NO_GLYPH, upon which
        // load_char_prepared draws the replacement.
        if (!o->pt_rsc->b_unrec) {
            o->pt_rsc->b_unrec = 1;
            o->pt_rsc->ui4_unrec = ui4_code;
        }
        obj_touch(o);
        return FER_OK;
    });
}

int32_t x_fe_get_unrecognizable_char(HANDLE_T h_fnt, uint32_t *pui4_code) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pui4_code == nullptr) return FER_INV_ARG;
        // The handle's own character comes before the resource's, the same order
        // load_char_prepared follows.
        if (o->b_unrec) {
            *pui4_code = o->ui4_unrec;
        } else if (o->pt_rsc->b_unrec) {
            *pui4_code = o->pt_rsc->ui4_unrec;
        } else {
            return FER_NOT_SCALABLE;
        }
        return FER_OK;
    });
}

int32_t x_fe_get_cur_font_resource(HANDLE_T h_fnt, uint8_t *pui1_face) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pui1_face == nullptr) return FER_INV_ARG;
        *pui1_face = o->pt_rsc->ui1_cur_face;
        return FER_OK;
    });
}

int32_t x_fe_get_name(HANDLE_T h_fnt, char *ps_buf, uint32_t ui4_buf_size) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        // The count includes the terminator, so "Sans" needs a buffer of 5. A shorter buffer is
        // refused and left unwritten; the name is not cut.
        const size_t n = std::strlen(o->pt_rsc->ps_name) + 1;
        if (ps_buf == nullptr || ui4_buf_size < n) return FER_INV_ARG;
        std::memcpy(ps_buf, o->pt_rsc->ps_name, n);
        return FER_OK;
    });
}

int32_t x_fe_get_rendering_offset(HANDLE_T h_fnt, int32_t *pi4_offset) {
    return with_obj(h_fnt, [&](FE_FNT_OBJ_T *o) {
        if (pi4_offset == nullptr) return FER_INV_ARG;
        *pi4_offset = cur_face(o).ai4_offset[size_entry(o->ui4_size)];
        return FER_OK;
    });
}

BOOL_T x_fe_is_scalable(HANDLE_T h_fnt) { return face_flag(h_fnt, FT_FACE_FLAG_SCALABLE); }
BOOL_T x_fe_has_fixed_sizes(HANDLE_T h_fnt) { return face_flag(h_fnt, FT_FACE_FLAG_FIXED_SIZES); }
BOOL_T x_fe_is_fixed_width(HANDLE_T h_fnt) { return face_flag(h_fnt, FT_FACE_FLAG_FIXED_WIDTH); }
BOOL_T x_fe_has_vertical(HANDLE_T h_fnt) { return face_flag(h_fnt, FT_FACE_FLAG_VERTICAL); }
BOOL_T x_fe_has_kerning(HANDLE_T h_fnt) { return face_flag(h_fnt, FT_FACE_FLAG_KERNING); }

BOOL_T x_fe_has_char_code(HANDLE_T h_fnt, uint32_t ui4_code) {
    LockedObj lo(h_fnt);
    if (lo.r != FER_OK) return FALSE;
    // The same range that glyph loading turns into a space, so the answer is about the character
    // that would be drawn.
    if (ui4_code >= 0xEA00 && ui4_code <= 0xEAF0) ui4_code = 0x20;
    // Faces open here if no glyph was asked of them yet.
    FE_FNT_RSC_T *r = lo.obj->pt_rsc;
    // One face with the character is enough, as glyph_lookup would fall back to it. Faces that
    // cannot be prepared are skipped.
    for (uint8_t k = 0; k < r->ui1_face_num; ++k) {
        // FreeType is asked directly, so testing many codes does not push the indices of drawn
        // characters out of the memo.
        if (face_prepare(lo.obj, k) == FER_OK && FT_Get_Char_Index(r->at_face[k].pt_face, ui4_code) != 0) return TRUE;
    }
    return FALSE;
}
