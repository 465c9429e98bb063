// Line metrics, advances, kerning and string sizes of a font handle.
//
// Scaling is done in 64 bits: a metric times the resolution times the pixel
// size overflows 32 bits (and FreeType's positions are 32-bit on the set).
#include <cstdlib>

#include "font/fe_decode.h"
#include "font/fe_internal.h"

namespace tvmw::fe {
namespace {

// The byte goes through face_slot, so a current-face value of FE_MAX_FACES or more selects slot 0
// instead of reading past at_face. The result is a reference into the resource, so it is used only
// while the font lock is held.
FE_FNT_FACE_T &cur_face(const FE_FNT_OBJ_T *obj) { return obj->pt_rsc->at_face[face_slot(obj->pt_rsc->ui1_cur_face)]; }

uint8_t cur_slot(const FE_FNT_OBJ_T *obj) { return face_slot(obj->pt_rsc->ui1_cur_face); }

// Rounds the magnitude and puts the sign back afterwards, so negative metrics mirror positive
// ones. For -7 / 2, FE_ROUND_UP gives -4 (away from zero), FE_ROUND_NEAREST gives -4 (halves go
// away from zero) and any other mode truncates to -3. A zero divisor answers 0, which covers a
// face whose units per em is 0.
int64_t round_div(int64_t a, int64_t b, uint32_t type) {
    if (b == 0) return 0;
    const int64_t ua = a < 0 ? -a : a;
    const int64_t ub = b < 0 ? -b : b;
    const int64_t adj = type == FE_ROUND_UP ? ub - 1 : type == FE_ROUND_NEAREST ? ub / 2 : 0;
    const int64_t q = (ua + adj) / ub;
    return ((a < 0) != (b < 0)) ? -q : q;
}

// Saturates instead of wrapping, so an oversized metric keeps its sign: 40000 becomes 32767.
int16_t to16(int64_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

// Font units to pixels: v * dpi * size / (units per em * 72), rounded once at the end in the
// handle's mode. With 2048 units per em, 72 dpi and size 20, a metric of 1000 is 1440000 / 147456
// = 9.77, so 10 rounded up or to nearest, 9 truncated.
int64_t scale(const FE_FNT_OBJ_T *obj, int64_t v, bool horizontal) {
    const FE_FNT_FACE_T &f = cur_face(obj);
    const int64_t res = horizontal ? g_hdpi : g_vdpi;
    return round_div(v * res * obj_pixel_size(obj, &f), static_cast<int64_t>(f.ui2_units_per_em) * 72, obj->ui4_round);
}

// 26.6 to whole pixels, rounded.
int16_t pix(FT_Pos v) { return to16((static_cast<int64_t>(v) + 32) >> 6); }

enum class Line { kHeight, kAscender, kDescender, kUlPos, kUlThick };

// A line metric of the current face (font lock held).
int32_t line_metric(FE_FNT_OBJ_T *obj, Line which, int16_t *out) {
    FE_FNT_FACE_T &f = cur_face(obj);
    if (!face_scalable(&f)) {
        // Bitmap faces: the strike's own metrics, unscaled.
        const int32_t r = face_prepare(obj, cur_slot(obj));
        // A strike that cannot be prepared is not an error here: m stays null, the values recorded
        // in the face slot answer instead, and the result is still FER_OK. The underline metrics
        // come from the slot in either case.
        const FT_Size_Metrics *m = r == FER_OK ? &f.pt_face->size->metrics : nullptr;
        switch (which) {
        case Line::kHeight: *out = m ? pix(m->height) : f.i2_height; break;
        case Line::kAscender: *out = m ? pix(m->ascender) : f.i2_ascender; break;
        case Line::kDescender: *out = m ? pix(m->descender) : f.i2_descender; break;
        case Line::kUlPos: *out = f.i2_ul_pos; break;
        case Line::kUlThick: *out = f.i2_ul_thick; break;
        }
        return FER_OK;
    }
    switch (which) {
    case Line::kHeight: *out = to16(scale(obj, f.i2_height, false)); break;
    case Line::kAscender: *out = to16(scale(obj, f.i2_ascender, false)); break;
    // Outside nearest rounding the descender is derived from the two rounded values, so that
    // ascender minus descender is exactly the reported height. Rounding up an ascender of 9.2 and
    // a height of 12.1 gives 10 and 13, hence a descender of -3.
    case Line::kDescender:
        *out = obj->ui4_round == FE_ROUND_NEAREST
                   ? to16(scale(obj, f.i2_descender, false))
                   : to16(scale(obj, f.i2_ascender, false) - scale(obj, f.i2_height, false));
        break;
    case Line::kUlPos: *out = to16(scale(obj, f.i2_ul_pos, false)); break;
    // -1 means the handle has no thickness of its own. Any other value, 0 included, is answered as
    // it stands, without scaling.
    case Line::kUlThick:
        *out = obj->i2_ul_thick != -1 ? obj->i2_ul_thick : to16(scale(obj, f.i2_ul_thick, false));
        break;
    }
    return FER_OK;
}

int32_t line_api(HANDLE_T h, Line which, int16_t *out) {
    // The handle is resolved even without an output pointer, so a bad handle's own error wins over
    // FER_INV_ARG.
    if (out == nullptr) {
        LockedObj lo(h);
        return lo.r != FER_OK ? lo.r : FER_INV_ARG;
    }
    LockedObj lo(h);
    if (lo.r != FER_OK) return lo.r;
    return line_metric(lo.obj, which, out);
}

// Both ranges are inclusive. Codes in them share one remembered advance per handle and are never
// kerned, so widening a range changes both behaviours. x_fe_get_kerning repeats these bounds and
// has to stay in step.
bool cjk(uint32_t c) { return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFA2D); }
// Codes in this range are measured as a space (0x20). The same bounds are written out in
// x_fe_get_glyph_advance_cc and in the top-down measurement.
bool private_space(uint32_t c) { return c >= 0xEA00 && c <= 0xEAF0; }

constexpr uint32_t kThaiPoPla = 0x0E1B;

// The glyph of code or of the unrecognizable character: its index and face,
// and the code measured. false when neither is there.
bool find_measured(FE_FNT_OBJ_T *obj, uint32_t code, uint32_t *gidx, uint8_t *slot, uint32_t *measured, bool *subst) {
    *measured = code;
    *subst = false;
    *gidx = glyph_lookup(obj, code, slot);
    // Code 0 counts as found even with glyph index 0, so it never falls through to the
    // unrecognizable character.
    if (*gidx != 0 || code == 0) return true;
    if (!obj->pt_rsc->b_unrec) return false;
    *measured = (obj->b_unrec ? obj->ui4_unrec : obj->pt_rsc->ui4_unrec) & 0xFFFF;
    *subst = true;
    *gidx = glyph_lookup(obj, *measured, slot);
    // The substitute may itself have no glyph in the resource's faces; the caller then treats the
    // code as having no glyph at all.
    return *gidx != 0;
}

// Width rules of a measured glyph.
int32_t ink_advance(uint32_t code, const FE_GLYPH_T &g) {
    // Works in whole pixels: x is the advance with its 26.6 fraction cut off, e the right edge of
    // the ink. An advance short of the ink is widened to e, except for 'w', which keeps it. Both
    // 'w' and 'W' are narrowed to e when the advance is at least 14/13 of it: x = 14, e = 13 gives
    // 182 >= 182, so 13.
    int32_t x = g.i4_advance_x >> 6;
    const int32_t e = g.i4_left + g.i4_width;
    if (code == 'w') {
        if (13 * x >= 14 * e) x = e;
    } else {
        bool widened = false;
        if (x < e) {
            x = e;
            widened = true;
        }
        if (code == 'W' && !widened && 13 * x >= 14 * e) x = e;
    }
    // Ink starting left of the origin adds its overhang. With left -2, width 10 and advance 7, e
    // is 8, x is first widened to 8 and then becomes 10, the whole ink width. A zero advance stays
    // zero.
    if (g.i4_left < 0 && x != 0) x -= g.i4_left;
    return x;
}

}  // namespace

int32_t height_locked(FE_FNT_OBJ_T *pt_obj, int16_t *pi2_height) {
    return line_metric(pt_obj, Line::kHeight, pi2_height);
}

// Answers from the shared ideograph advance, then from the handle's table, and measures the glyph
// only when neither holds. The caller holds the font lock and has prepared the current face. A
// code with no glyph and no substitute is no error: it answers FER_OK with a zero advance, plus
// the extra pixel where that applies.
int32_t advance_locked(FE_FNT_OBJ_T *obj, uint32_t code, int32_t *pi4_x, int32_t *pi4_y) {
    if (private_space(code)) code = 0x20;
    // The extra pixel is added on the way out and kept out of the table, so a table hit does not
    // add it twice.
    const int32_t extra = code == kThaiPoPla ? 1 : 0;
    *pi4_x = extra;
    *pi4_y = 0;
    uint32_t gidx = 0, measured = code;
    uint8_t slot = 0;
    bool subst = false;
    if (!find_measured(obj, code, &gidx, &slot, &measured, &subst)) return FER_OK;
    // The first ideograph measured sets the width for all later ones, which saves a table entry
    // and a measurement for each. The look-up still comes first, so a missing ideograph does not
    // get this width. obj_touch clears the value.
    if (!subst && cjk(code) && obj->i4_ideo_adv != 0) {
        *pi4_x = obj->i4_ideo_adv;
        return FER_OK;
    }
    // Direct-mapped by the low ten bits, which needs a power-of-two table size: 0x0041 and 0x0441
    // share entry 0x41 and push each other out. A hit therefore needs the same full code, face
    // slot and generation; obj_touch makes every entry stale just by raising the generation.
    FE_ADV_ENTRY_T &ent = obj->pt_adv[code & (FE_ADV_TBL_SIZE - 1)];
    if (!subst && ent.b_valid && ent.ui1_face == slot && ent.ui4_code == code && ent.ui4_gen == obj->ui4_gen) {
        *pi4_x = ent.i4_x + extra;
        *pi4_y = ent.i4_y;
        return FER_OK;
    }
    int32_t x = 0, y = 0;
    // With both axes fixed the glyph's measurements cannot matter, so none are taken. With one
    // axis fixed the glyph is still measured for the other.
    if (obj->i2_fixed_x != 0 && obj->i2_fixed_y != 0) {
        x = obj->i2_fixed_x;
    } else {
        FE_GLYPH_T g{};
        const int32_t r = measure_glyph_locked(obj, measured, &g);
        if (r != FER_OK) return r;
        x = ink_advance(measured, g);
        y = g.i4_advance_y >> 6;
        if (obj->i2_fixed_x != 0) x = obj->i2_fixed_x;
    }
    if (obj->i2_fixed_y != 0) y = obj->i2_fixed_y;
    // A substituted result is not remembered: it belongs to the unrecognizable character, not to
    // the code asked for, and is worked out again on each call.
    if (!subst) {
        ent = FE_ADV_ENTRY_T{1, slot, x, y, code, obj->ui4_gen};
        if (cjk(code)) obj->i4_ideo_adv = x;
    }
    *pi4_x = x + extra;
    *pi4_y = y;
    return FER_OK;
}

int32_t advance_prepared(FE_FNT_OBJ_T *pt_obj, int32_t i4_open, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y) {
    // The handle's result is checked before the object is read, so callers may pass an unresolved
    // object together with its error.
    if (i4_open != FER_OK) return i4_open;
    if (int32_t r = face_prepare(pt_obj, face_slot(pt_obj->pt_rsc->ui1_cur_face)); r != FER_OK) return r;
    return advance_locked(pt_obj, ui4_code, pi4_x, pi4_y);
}

int32_t kerning_locked(FE_FNT_OBJ_T *obj, uint32_t left, uint32_t right, int32_t *pi4_x, int32_t *pi4_y) {
    *pi4_x = 0;
    *pi4_y = 0;
    if (cjk(left) || cjk(right)) return FER_OK;
    if (private_space(left)) left = 0x20;
    if (private_space(right)) right = 0x20;
    if (obj->i2_fixed_x != 0 && obj->i2_fixed_y != 0) return FER_OK;
    uint8_t sl = 0, sr = 0;
    const uint32_t gl = glyph_lookup(obj, left, &sl);
    const uint32_t gr = glyph_lookup(obj, right, &sr);
    // A glyph index means something only within its own face, so a pair spread over two faces
    // cannot be kerned. Once this and the missing-glyph check have passed, sl names the face of
    // both glyphs.
    if (gl != 0 && gr != 0 && sl != sr) return FER_NOT_SCALABLE;
    if (gl == 0 || gr == 0) return FER_NO_GLYPH;
    FE_FNT_FACE_T &f = obj->pt_rsc->at_face[sl];
    FT_Vector v{0, 0};
    if (FT_Get_Kerning(f.pt_face, gl, gr, FT_KERNING_UNSCALED, &v) != 0) return FER_NOT_SCALABLE;
    int64_t x = v.x, y = v.y;
    // FT_KERNING_UNSCALED answers in font units, so scalable faces are converted here with the
    // handle's own rounding. At 1000 units per em, 72 dpi and size 24, -100 units is -2.4 pixels:
    // -3 when rounding up, otherwise -2. Bitmap faces pass the value through.
    if (face_scalable(&f)) {
        const int64_t px = obj_pixel_size(obj, &f);
        const int64_t em = static_cast<int64_t>(f.ui2_units_per_em) * 72;
        x = round_div(x * g_hdpi * px, em, obj->ui4_round);
        y = round_div(y * g_vdpi * px, em, obj->ui4_round);
    }
    *pi4_x = obj->i2_fixed_x != 0 ? 0 : static_cast<int32_t>(x);
    *pi4_y = obj->i2_fixed_y != 0 ? 0 : static_cast<int32_t>(y);
    return FER_OK;
}

}  // namespace tvmw::fe

using namespace tvmw::fe;

namespace {

// Prepares the current face of a locked handle.
int32_t prepared(LockedObj &lo) {
    return lo.r != FER_OK ? lo.r : face_prepare(lo.obj, face_slot(lo.obj->pt_rsc->ui1_cur_face));
}

// The characters of a measured string, by code point on a Unicode charmap.
DecCursor string_cursor(const FE_FNT_OBJ_T *obj, const void *pv_str) {
    return DecCursor(pv_str, obj->ui4_encoding, obj->ui4_cmap == FE_CMAP_ENC_UNICODE);
}

// FER_NOT_SCALABLE still comes with valid outputs; it only tells that the face is a bitmap one,
// and both callers accept it.
int32_t max_advance_locked(FE_FNT_OBJ_T *obj, int16_t *px, int16_t *py) {
    FE_FNT_FACE_T &f = obj->pt_rsc->at_face[face_slot(obj->pt_rsc->ui1_cur_face)];
    const bool scalable = face_scalable(&f);
    // A fixed advance answers itself (and is remembered), then a remembered
    // value, else the face's maximum, scaled on scalable faces.
    auto start = [&](int16_t fixed, int16_t &cached, int16_t face_max, uint32_t dpi) -> int32_t {
        if (fixed != 0) return cached = fixed;
        if (cached != 0) return cached;
        if (!scalable) return face_max;
        return static_cast<int32_t>(round_div(static_cast<int64_t>(face_max) * dpi * obj_pixel_size(obj, &f),
                                              static_cast<int64_t>(f.ui2_units_per_em) * 72, obj->ui4_round));
    };
    int32_t x = start(obj->i2_fixed_x, obj->i2_max_x, f.i2_max_adv_w, g_hdpi);
    int32_t y = start(obj->i2_fixed_y, obj->i2_max_y, f.i2_max_adv_h, g_vdpi);
    // The face's stated maximum is only a starting point, since ink_advance can widen a glyph
    // beyond it. The samples raise each axis as needed, and the result is remembered so that later
    // calls skip this loop until obj_touch zeroes the fields.
    if (obj->i2_max_x == 0 || obj->i2_max_y == 0) {
        static constexpr uint32_t kSamples[] = {0x005F, 0x00A9, 0x00AE, 0x0057, 0x006D, 0x0077, 0x00C0,
                                                0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x2014, 0x2308,
                                                0x230A, 0x2500, 0x2588, 0x0041, 0x004D, 0x0056, 0x0057};
        for (uint32_t c : kSamples) {
            int32_t ax = 0, ay = 0;
            // A sample that cannot be prepared or measured is passed over, so one failing
            // character does not fail the whole call.
            if (face_prepare(obj, face_slot(obj->pt_rsc->ui1_cur_face)) != FER_OK ||
                advance_locked(obj, c, &ax, &ay) != FER_OK) {
                continue;
            }
            if (ax > x) x = ax;
            if (ay > y) y = ay;
        }
        if (obj->i2_max_x == 0) obj->i2_max_x = static_cast<int16_t>(x);
        if (obj->i2_max_y == 0) obj->i2_max_y = static_cast<int16_t>(y);
    }
    *px = static_cast<int16_t>(x);
    *py = static_cast<int16_t>(y);
    return scalable ? FER_OK : FER_NOT_SCALABLE;
}

}  // namespace

int32_t x_fe_get_height(HANDLE_T h_fnt, int16_t *pi2_height) { return line_api(h_fnt, Line::kHeight, pi2_height); }
int32_t x_fe_get_ascender(HANDLE_T h_fnt, int16_t *pi2_ascender) {
    return line_api(h_fnt, Line::kAscender, pi2_ascender);
}
int32_t x_fe_get_descender(HANDLE_T h_fnt, int16_t *pi2_descender) {
    return line_api(h_fnt, Line::kDescender, pi2_descender);
}
int32_t x_fe_get_underline_position(HANDLE_T h_fnt, int16_t *pi2_position) {
    return line_api(h_fnt, Line::kUlPos, pi2_position);
}
int32_t x_fe_get_underline_thickness(HANDLE_T h_fnt, int16_t *pi2_thickness) {
    return line_api(h_fnt, Line::kUlThick, pi2_thickness);
}

int32_t x_fe_get_max_advance(HANDLE_T h_fnt, int16_t *pi2_x, int16_t *pi2_y) {
    LockedObj lo(h_fnt);
    if (lo.r != FER_OK) return lo.r;
    if (pi2_x == nullptr || pi2_y == nullptr) return FER_INV_ARG;
    const int32_t r = max_advance_locked(lo.obj, pi2_x, pi2_y);
    return r == FER_NOT_SCALABLE ? FER_OK : r;
}

int32_t x_fe_get_add_width_by_synthesis(HANDLE_T h_fnt, int32_t *pi4_width) {
    LockedObj lo(h_fnt);
    if (lo.r != FER_OK) return lo.r;
    if (pi4_width == nullptr) return FER_INV_ARG;
    int16_t h = 0;
    (void)height_locked(lo.obj, &h);  // a height it cannot read counts as 0
    *pi4_width = width_by_synthesis(lo.obj, h);
    return FER_OK;
}

int32_t x_fe_get_char_range(HANDLE_T h_fnt, uint32_t *pui4_range, uint8_t *pui1_found) {
    LockedObj lo(h_fnt);
    // Every handle failure is answered as FER_INV_HANDLE here, unlike the other calls, which pass
    // on the handle's own result.
    if (lo.r != FER_OK) return FER_INV_HANDLE;
    if (pui4_range == nullptr || pui1_found == nullptr) return FER_INV_ARG;
    *pui1_found = 0;
    pui4_range[0] = pui4_range[1] = 0;
    // A face that cannot be prepared reads as an empty range: FER_OK with *pui1_found at 0.
    if (prepared(lo) != FER_OK) return FER_OK;
    FT_Face face = lo.obj->pt_rsc->at_face[face_slot(lo.obj->pt_rsc->ui1_cur_face)].pt_face;
    FT_UInt gidx = 0;
    FT_ULong c = FT_Get_First_Char(face, &gidx);
    if (gidx == 0) return FER_OK;
    pui4_range[0] = static_cast<uint32_t>(c);
    FT_ULong last = c;
    // FreeType ends the enumeration with glyph index 0, so the code is saved before each step and
    // the last mapped one survives. The range holds just the lowest and highest codes; gaps
    // between them are not reported. The time grows with the size of the charmap, all of it under
    // the font lock.
    while (gidx != 0) {
        last = c;
        c = FT_Get_Next_Char(face, c, &gidx);
    }
    pui4_range[1] = static_cast<uint32_t>(last);
    *pui1_found = 1;
    return FER_OK;
}

int32_t x_fe_get_glyph_advance(HANDLE_T h_fnt, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y) {
    if (pi4_x == nullptr || pi4_y == nullptr) return FER_INV_ARG;
    LockedObj lo(h_fnt);
    return advance_prepared(lo.obj, lo.r, ui4_code, pi4_x, pi4_y);
}

// Unlike advance_locked, this adds no extra Thai pixel, shares no ideograph width and does not
// widen to the ink's edge. The distance of the ink from the origin is added on either side: an
// advance of 10 becomes 12 with a left bearing of 2 or of -2. A zero advance is left alone when
// the bearing is negative.
int32_t x_fe_get_glyph_advance_cc(HANDLE_T h_fnt, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y) {
    if (pi4_x == nullptr || pi4_y == nullptr) return FER_INV_ARG;
    *pi4_x = 0;
    *pi4_y = 0;
    LockedObj lo(h_fnt);
    if (int32_t r = prepared(lo); r != FER_OK) return r;
    FE_FNT_OBJ_T *obj = lo.obj;
    if (ui4_code >= 0xEA00 && ui4_code <= 0xEAF0) ui4_code = 0x20;
    uint32_t gidx = 0, measured = ui4_code;
    uint8_t slot = 0;
    bool subst = false;
    if (!find_measured(obj, ui4_code, &gidx, &slot, &measured, &subst)) return FER_OK;
    // Measured each time: its rules differ from the advance table's.
    int32_t x = 0, y = 0;
    if (obj->i2_fixed_x != 0 && obj->i2_fixed_y != 0) {
        x = obj->i2_fixed_x;
    } else {
        FE_GLYPH_T g{};
        if (int32_t r = measure_glyph_locked(obj, measured, &g); r != FER_OK) return r;
        x = g.i4_advance_x >> 6;
        if (g.i4_left < 0 && x != 0) x -= g.i4_left;
        if (g.i4_left > 0) x += g.i4_left;
        y = g.i4_advance_y >> 6;
        if (obj->i2_fixed_x != 0) x = obj->i2_fixed_x;
    }
    if (obj->i2_fixed_y != 0) y = obj->i2_fixed_y;
    *pi4_x = x;
    *pi4_y = y;
    return FER_OK;
}

int32_t x_fe_get_character_size(HANDLE_T h_fnt, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y) {
    if (pi4_x == nullptr || pi4_y == nullptr) return FER_INV_ARG;
    const int32_t r = x_fe_get_glyph_advance(h_fnt, ui4_code, pi4_x, pi4_y);
    // A failed handle or face leaves the advance call's outputs unwritten, so they are zeroed
    // here.
    if (r != FER_OK) *pi4_x = *pi4_y = 0;
    return r;
}

int32_t x_fe_get_kerning(HANDLE_T h_fnt, uint32_t ui4_left, uint32_t ui4_right, int32_t *pi4_x, int32_t *pi4_y) {
    if (pi4_x == nullptr || pi4_y == nullptr) return FER_INV_ARG;
    *pi4_x = 0;
    *pi4_y = 0;
    // Ideographs are answered before the handle is looked at, so such a pair gives FER_OK and zero
    // kerning without taking the lock, even for an invalid handle.
    if (((ui4_left >= 0x4E00 && ui4_left <= 0x9FA5) || (ui4_left >= 0xF900 && ui4_left <= 0xFA2D)) ||
        ((ui4_right >= 0x4E00 && ui4_right <= 0x9FA5) || (ui4_right >= 0xF900 && ui4_right <= 0xFA2D))) {
        return FER_OK;
    }
    LockedObj lo(h_fnt);
    if (int32_t r = prepared(lo); r != FER_OK) return r;
    return kerning_locked(lo.obj, ui4_left, ui4_right, pi4_x, pi4_y);
}

namespace {

// The outputs of a string measurement, zeroed: 0, -3 or -2.
int32_t string_outputs(int32_t *pi4_width, int32_t *pi4_height) {
    if (!g_init.load()) return FER_NOT_INIT;
    if (pi4_width == nullptr || pi4_height == nullptr) return FER_INV_ARG;
    *pi4_width = 0;
    *pi4_height = 0;
    return FER_OK;
}

// The common start of a string measurement once the outputs are zeroed and
// the handle is locked: FER_OK with *pb_walk when there is something to walk.
int32_t string_prologue(LockedObj &lo, const void *pv_str, int32_t i4_length, bool *pb_walk) {
    *pb_walk = false;
    if (lo.r != FER_OK) return lo.r;
    if (lo.obj->ui4_encoding > FE_ENCODING_UTF16) return FER_NO_FONT;
    // Nothing to measure is a success with both outputs left at 0, decided before the face is
    // opened. Callers therefore test *pb_walk, not the result, to know whether to go on.
    if (i4_length == 0 || pv_str == nullptr) return FER_OK;
    const int32_t r = prepared(lo);
    *pb_walk = r == FER_OK;
    return r;
}

// Calls fn(code, kern_x, kern_y) for each of the first i4_length characters
// (all when negative), with the kerning against the character before when
// the face kerns; a result other than 0 ends the walk and is answered.
template <typename Fn>
int32_t walk_string(FE_FNT_OBJ_T *obj, const void *pv_str, int32_t i4_length, Fn fn) {
    // The flag is read from the current face only, once per string; without it no pair costs a
    // look-up.
    const bool kern =
        (obj->pt_rsc->at_face[face_slot(obj->pt_rsc->ui1_cur_face)].ui4_face_flags & FT_FACE_FLAG_KERNING) != 0;
    DecCursor cur = string_cursor(obj, pv_str);
    const uint32_t limit = i4_length < 0 ? UINT32_MAX : static_cast<uint32_t>(i4_length);
    uint32_t prev = 0;
    for (uint32_t i = 0; i < limit; ++i) {
        const uint32_t c = cur.next();
        // A zero character ends the string even when i4_length allows more. The limit counts
        // decoded characters, not bytes.
        if (c == 0) break;
        int32_t kx = 0, ky = 0;
        // A pair that cannot be kerned, with a missing glyph or glyphs from two faces, counts as
        // zero kerning instead of ending the walk.
        if (i > 0 && kern && kerning_locked(obj, prev, c, &kx, &ky) != FER_OK) kx = ky = 0;
        if (int32_t r = fn(c, kx, ky); r != FER_OK) return r;
        prev = c;
    }
    return FER_OK;
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

}  // namespace

int32_t x_fe_get_string_size(HANDLE_T h_fnt, const void *pv_str, int32_t i4_length, int32_t *pi4_width,
                             int32_t *pi4_height) {
    if (int32_t r = string_outputs(pi4_width, pi4_height); r != FER_OK) return r;
    LockedObj lo(h_fnt);
    bool walk = false;
    if (int32_t r = string_prologue(lo, pv_str, i4_length, &walk); !walk) return r;
    FE_FNT_OBJ_T *obj = lo.obj;
    // Summed in 64 bits and clamped once at the end, so a very long string saturates instead of
    // wrapping.
    int64_t w = 0;
    uint32_t n = 0;
    const int32_t r = walk_string(obj, pv_str, i4_length, [&](uint32_t c, int32_t kx, int32_t) {
        int32_t x = 0, y = 0;
        const int32_t res = advance_locked(obj, c, &x, &y);
        // Kerning belongs to the character on the right: advances of 10 and 12 with a kerning of
        // -1 sum to 10 + (-1 + 12) = 21. On an error the sum is dropped, since the outputs are
        // written only after a successful walk.
        w += kx + x;
        ++n;
        return res;
    });
    if (r != FER_OK || n == 0) return r;  // an empty string measures 0 by 0
    int16_t h = 0;
    const int32_t hr = height_locked(obj, &h);
    *pi4_height = h;
    *pi4_width = clamp32(w + width_by_synthesis(obj, h));
    return hr;
}

// The column's width is the handle's maximum advance, whatever the string holds, and its height is
// the sum of the characters' steps. The three unnamed arguments have no effect.
int32_t x_fe_get_top_2_down_string_size(HANDLE_T h_fnt, const void *pv_str, int32_t i4_length, int32_t, int32_t,
                                        int32_t, int32_t *pi4_width, int32_t *pi4_height) {
    if (int32_t r = string_outputs(pi4_width, pi4_height); r != FER_OK) return r;
    LockedObj lo(h_fnt);
    bool walk = false;
    if (int32_t r = string_prologue(lo, pv_str, i4_length, &walk); !walk) return r;
    FE_FNT_OBJ_T *obj = lo.obj;
    int16_t mx = 0, my = 0;
    if (int32_t r = max_advance_locked(obj, &mx, &my); r != FER_OK && r != FER_NOT_SCALABLE) return FER_NO_FONT;
    int16_t fh = 0;
    (void)height_locked(obj, &fh);  // cannot fail once the face is prepared
    int64_t h = 0;
    uint32_t n = 0;
    const int32_t r = walk_string(obj, pv_str, i4_length, [&](uint32_t c, int32_t, int32_t ky) {
        ++n;
        if (c >= 0xEA00 && c <= 0xEAF0) c = 0x20;
        int32_t res = face_prepare(obj, face_slot(obj->pt_rsc->ui1_cur_face));
        FE_GLYPH_T g{};
        if (res == FER_OK) res = measure_glyph_locked(obj, c, &g);
        // Each character moves down by the mean of its bitmap rows and the line height, in whole
        // pixels: 14 rows with a height of 20 step 17. A glyph without rows, such as a blank, thus
        // still takes half a line.
        h += ky + (g.i4_rows + fh) / 2;
        return res;
    });
    if (r != FER_OK || n == 0) return r;
    *pi4_width = mx;
    *pi4_height = clamp32(h + width_by_synthesis(obj, fh));
    return FER_OK;
}
