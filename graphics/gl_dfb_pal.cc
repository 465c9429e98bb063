// Palettes: DirectFB palettes behind handles, entry access and colour matching.
#include <climits>
#include <cstring>
#include <new>

#include "graphics/gl_dfb.h"
#include "graphics/gl_report.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

// Gives back the DirectFB palette first, then the object's own memory, because the pointer lives
// inside that object. The null test lets an object without a DirectFB palette be freed too. create
// calls this directly when it gets no handle; otherwise it is reached through gl_palette_free_cb.
void palette_destroy(GlObjHdr *pt_obj) {
    auto *pt_pal = reinterpret_cast<GlPalette *>(pt_obj);
    if (pt_pal->p_dfb_pal != nullptr) {
        GL_DFB_TRY(kSrcPal, pt_pal->p_dfb_pal->Release(pt_pal->p_dfb_pal));
    }
    gl_dfb_obj_free(pt_obj);
}

// GL_COLOR_T and DFBColor hold the same four bytes in the same order.
static_assert(sizeof(GL_COLOR_T) == sizeof(DFBColor), "palette entries convert byte for byte");

// Copies field by field in the order a, r, g, b, so the colour with a=255, r=10, g=20, b=30
// becomes DFBColor{255, 10, 20, 30}. The caller provides room for n entries.
void mw_2_dfb_entries(const GL_COLOR_T *pt_src, DFBColor *pt_dst, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) pt_dst[i] = DFBColor{pt_src[i].a, pt_src[i].u1.r, pt_src[i].u2.g, pt_src[i].u3.b};
}

void dfb_2_mw_entries(const DFBColor *pt_src, GL_COLOR_T *pt_dst, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        pt_dst[i].a = pt_src[i].a;
        pt_dst[i].u1.r = pt_src[i].r;
        pt_dst[i].u2.g = pt_src[i].g;
        pt_dst[i].u3.b = pt_src[i].b;
    }
}

// A range inside the palette, checked against DirectFB's size of it.
int32_t check_range(GlPalette *pt_pal, uint32_t ui4_base, uint32_t ui4_count) {
    unsigned int ui_size = 0;
    int32_t r = GL_DFB_CALL(kSrcPal, pt_pal->p_dfb_pal->GetSize(pt_pal->p_dfb_pal, &ui_size));
    if (r != GLR_OK) return r;
    // The end is exclusive: with 256 entries, base 250 and count 6 give 256 and pass, while count
    // 7 gives 257 and is refused. The callers pass 16-bit values, so the sum cannot wrap.
    return ui4_base + ui4_count > ui_size ? GLR_INV_ARG : GLR_OK;
}

// Reads count entries from base into out (the palette's lock held); nothing
// is written when DirectFB refuses.
int32_t read_entries(GlPalette *pt_pal, uint32_t ui4_base, uint32_t ui4_count, GL_COLOR_T *pt_out) {
    // DirectFB fills this temporary array, not pt_out, so a failed read leaves the caller's
    // entries as they were.
    auto *pt_tmp = static_cast<DFBColor *>(x_mem_alloc(sizeof(DFBColor) * ui4_count));
    if (pt_tmp == nullptr) return GLR_NO_MEMORY;
    // GetEntries takes the count before the offset, the reverse of this function's own parameters.
    int32_t r = GL_DFB_CALL(kSrcPal, pt_pal->p_dfb_pal->GetEntries(pt_pal->p_dfb_pal, pt_tmp, ui4_count, ui4_base));
    if (r == GLR_OK) dfb_2_mw_entries(pt_tmp, pt_out, ui4_count);
    x_mem_free(pt_tmp);
    return r;
}

// Squared distance over all four channels, with alpha weighing as much as a colour channel.
// Entries that differ by 3 in red and 4 in green are 9 + 16 = 25 apart. The largest result is 4 *
// 255 * 255 = 260100, so the sum fits easily.
uint32_t distance(const GL_COLOR_T &x, const GL_COLOR_T &y) {
    auto sq = [](int d) { return static_cast<uint32_t>(d * d); };
    return sq(x.a - y.a) + sq(x.u1.r - y.u1.r) + sq(x.u2.g - y.u2.g) + sq(x.u3.b - y.u3.b);
}

// Nearest entry of [base, base + count): the lowest index on equal distances.
int32_t match_range(GlPalette *pt_pal, uint32_t ui4_base, uint32_t ui4_count, const GL_COLOR_T *pt_color,
                    GL_COLOR_T *pt_match, uint16_t *pui2_idx) {
    if (ui4_count == 0) return GLR_INV_ARG;
    auto *pt_entries = static_cast<GL_COLOR_T *>(x_mem_alloc(sizeof(GL_COLOR_T) * ui4_count));
    if (pt_entries == nullptr) return GLR_NO_MEMORY;
    int32_t r = read_entries(pt_pal, ui4_base, ui4_count, pt_entries);
    if (r == GLR_OK) {
        uint32_t ui4_best = 0;
        // Above any possible distance, so the first entry is always taken as the initial best.
        uint32_t ui4_dist = UINT32_MAX;
        for (uint32_t i = 0; i < ui4_count; ++i) {
            uint32_t d = distance(pt_entries[i], *pt_color);
            // The strict comparison is what keeps the lower index on a tie. ui4_best counts from
            // the start of the range, so the base is added for the caller: base 16 with best 3
            // reports index 19.
            if (d < ui4_dist) {
                ui4_dist = d;
                ui4_best = i;
            }
        }
        *pui2_idx = static_cast<uint16_t>(ui4_base + ui4_best);
        *pt_match = pt_entries[ui4_best];
    }
    x_mem_free(pt_entries);
    return r;
}

int32_t create(GL_COLORMODE_T e_mode, uint16_t ui2_count, const GL_COLOR_T *pt_entries, HANDLE_T *ph_palette) {
    // A null entry array is accepted only together with a count of zero. From here on the output
    // handle is NULL_HANDLE until everything has succeeded, so a failed call never leaves an old
    // value in it.
    if (ph_palette == nullptr || (pt_entries == nullptr && ui2_count > 0)) return GLR_INV_ARG;
    *ph_palette = NULL_HANDLE;
    IDirectFB *p_dfb = gl_dfb_main();
    if (p_dfb == nullptr) return GLR_DRV_ERROR;
    DFBColor *pt_tmp = nullptr;
    if (ui2_count > 0) {
        pt_tmp = static_cast<DFBColor *>(x_mem_alloc(sizeof(DFBColor) * ui2_count));
        if (pt_tmp == nullptr) return GLR_NO_MEMORY;
        mw_2_dfb_entries(pt_entries, pt_tmp, ui2_count);
    }
    DFBPaletteDescription t_desc;
    std::memset(&t_desc, 0, sizeof t_desc);
    t_desc.flags = static_cast<DFBPaletteDescriptionFlags>(DPDESC_SIZE | DPDESC_ENTRIES);
    t_desc.size = ui2_count;
    t_desc.entries = pt_tmp;
    IDirectFBPalette *p_pal = nullptr;
    int32_t r = GL_DFB_CALL(kSrcPal, p_dfb->CreatePalette(p_dfb, &t_desc, &p_pal));
    // The converted entries serve only the CreatePalette call, so they are freed before its result
    // is tested, which covers success and failure alike.
    x_mem_free(pt_tmp);
    if (r != GLR_OK) return r;
    auto *pt_pal = static_cast<GlPalette *>(x_mem_calloc(1, sizeof(GlPalette)));
    if (pt_pal == nullptr) {
        // No palette object exists yet to own p_pal, so it has to be released by hand here.
        GL_DFB_TRY(kSrcPal, p_pal->Release(p_pal));
        return GLR_NO_MEMORY;
    }
    gl_dfb_obj_init(HT_GL_PALETTE, &pt_pal->t_hdr);
    pt_pal->e_clr_mode = e_mode;
    // Must be set before the handle is requested: if that fails, palette_destroy finds the
    // DirectFB palette through this field and releases it along with the object.
    pt_pal->p_dfb_pal = p_pal;
    HANDLE_T h = gl_dfb_new_handle(HT_GL_PALETTE, &pt_pal->t_hdr, nullptr, gl_palette_free_cb);
    if (h == NULL_HANDLE) {
        palette_destroy(&pt_pal->t_hdr);
        return GLR_HANDLE_FAIL;
    }
    *ph_palette = h;
    return GLR_OK;
}

}  // namespace

// Both new and duplicated handles are registered with this callback, so they share one way of
// being freed, ending in palette_destroy.
int32_t gl_palette_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    return gl_dfb_free_cb(h, pv_obj, palette_destroy);
}

HANDLE_T gl_palette_duplicate_handle(HANDLE_T h_palette) {
    return gl_dfb_duplicate_handle(h_palette, HT_GL_PALETTE, gl_palette_free_cb);
}

}  // namespace tvmw::gl

using tvmw::gl::GlPalette;
using tvmw::gl::HandleLock;

extern "C" {

int32_t x_gl_palette_create(GL_COLORMODE_T e_clrmode, uint16_t ui2_count, const GL_COLOR_T *pt_entries,
                            HANDLE_T *ph_palette) {
    return tvmw::gl::create(e_clrmode, ui2_count, pt_entries, ph_palette);
}

// The unnamed uint32_t argument has no effect; the result is the same as from x_gl_palette_create.
int32_t x_gl_palette_create_with_id(GL_COLORMODE_T e_clrmode, uint16_t ui2_count, const GL_COLOR_T *pt_entries,
                                    uint32_t, HANDLE_T *ph_palette) {
    return tvmw::gl::create(e_clrmode, ui2_count, pt_entries, ph_palette);
}

int32_t x_gl_palette_set_entries(HANDLE_T h_palette, uint16_t ui2_base, uint16_t ui2_count,
                                 const GL_COLOR_T *pt_entries) {
    HandleLock<GlPalette> pal(h_palette);
    if (!pal) return pal.result();
    // An empty range succeeds before the pointer is looked at, so null entries are fine with a
    // count of zero. The handle must still be valid.
    if (ui2_count == 0) return GLR_OK;
    if (pt_entries == nullptr) return GLR_INV_ARG;
    if (int32_t r = tvmw::gl::check_range(pal.get(), ui2_base, ui2_count); r != GLR_OK) return r;
    auto *pt_tmp = static_cast<DFBColor *>(x_mem_alloc(sizeof(DFBColor) * ui2_count));
    if (pt_tmp == nullptr) return GLR_NO_MEMORY;
    tvmw::gl::mw_2_dfb_entries(pt_entries, pt_tmp, ui2_count);
    int32_t r = GL_DFB_CALL(tvmw::gl::kSrcPal, pal->p_dfb_pal->SetEntries(pal->p_dfb_pal, pt_tmp, ui2_count, ui2_base));
    x_mem_free(pt_tmp);
    return r;
}

int32_t x_gl_palette_get_entries(HANDLE_T h_palette, uint16_t ui2_base, uint16_t ui2_count, GL_COLOR_T *pt_entries) {
    HandleLock<GlPalette> pal(h_palette);
    if (!pal) return pal.result();
    if (ui2_count == 0) return GLR_OK;
    if (pt_entries == nullptr) return GLR_INV_ARG;
    if (int32_t r = tvmw::gl::check_range(pal.get(), ui2_base, ui2_count); r != GLR_OK) return r;
    return tvmw::gl::read_entries(pal.get(), ui2_base, ui2_count, pt_entries);
}

int32_t x_gl_palette_match_color(HANDLE_T h_palette, BOOL_T b_flag, const GL_COLOR_T *pt_color, GL_COLOR_T *pt_match,
                                 uint16_t *pui2_idx) {
    HandleLock<GlPalette> pal(h_palette);
    if (!pal) return pal.result();
    if (pt_color == nullptr || pt_match == nullptr || pui2_idx == nullptr) return GLR_INV_ARG;
    IDirectFBPalette *p = pal->p_dfb_pal;
    // With a zero flag the whole palette is searched by match_range, using its distance and
    // lowest-index rule. Otherwise DirectFB's FindBestMatch picks the entry, and the two may
    // choose differently.
    if (b_flag == 0) {
        unsigned int ui_size = 0;
        int32_t r = GL_DFB_CALL(tvmw::gl::kSrcPal, p->GetSize(p, &ui_size));
        if (r != GLR_OK) return r;
        return tvmw::gl::match_range(pal.get(), 0, ui_size, pt_color, pt_match, pui2_idx);
    }
    unsigned int ui_idx = 0;
    int32_t r = GL_DFB_CALL(tvmw::gl::kSrcPal,
                            p->FindBestMatch(p, pt_color->u1.r, pt_color->u2.g, pt_color->u3.b, pt_color->a, &ui_idx));
    if (r != GLR_OK) return r;
    GL_COLOR_T t_entry;
    // FindBestMatch yields only an index, so the entry's colour is read back while the lock is
    // still held. Going through t_entry means both outputs are written only after every call has
    // succeeded.
    r = tvmw::gl::read_entries(pal.get(), ui_idx, 1, &t_entry);
    if (r != GLR_OK) return r;
    *pt_match = t_entry;
    *pui2_idx = static_cast<uint16_t>(ui_idx);
    return GLR_OK;
}

int32_t x_gl_palette_match_color_ex(HANDLE_T h_palette, uint16_t ui2_base, uint16_t ui2_count, uint32_t,
                                    const GL_COLOR_T *pt_color, GL_COLOR_T *pt_match, uint16_t *pui2_idx) {
    HandleLock<GlPalette> pal(h_palette);
    if (!pal) return pal.result();
    // Unlike the entry calls, a count of zero is an error here, since an empty range has no
    // nearest entry to report.
    if (pt_color == nullptr || pt_match == nullptr || pui2_idx == nullptr || ui2_count == 0) return GLR_INV_ARG;
    if (int32_t r = tvmw::gl::check_range(pal.get(), ui2_base, ui2_count); r != GLR_OK) return r;
    return tvmw::gl::match_range(pal.get(), ui2_base, ui2_count, pt_color, pt_match, pui2_idx);
}

}  // extern "C"
