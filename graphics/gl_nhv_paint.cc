// Painting compressed pattern records without the cache: decompressed row by
// row straight into the surface's pixels, or through a band of 20 rows that
// is composed onto the surface. Each row consumes exactly one row length of
// the stream, whatever the surface's width and pitch; only the columns inside
// the clip, the target and the picture are read or written.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "graphics/gl_color.h"
#include "graphics/gl_dfb_ops.h"
#include "graphics/gl_nhv.h"
#include "graphics/gl_report.h"
#include "x_cl.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

constexpr const char *kSrcNhv = "gl_nhv_paint";
constexpr const char *kZipEng = "cl_Zip";
constexpr uint32_t kBandRows = 20;

// Colour-key comparison per mode: the bits DirectFB's key compares (red,
// green and blue, or the index).
struct KeyMask {
    uint32_t ui4_mask;
    uint32_t ui4_key;
};

KeyMask key_mask(GL_COLORMODE_T e_mode, const GL_COLOR_T &k) {
    const uint32_t v = gl_dfb_compose_packed_color(&k, e_mode);
    switch (e_mode) {
    case GL_COLORMODE_ARGB_CLUT8: return {0xFFu, k.u3.index};
    case GL_COLORMODE_ARGB1555: return {0x7FFFu, v & 0x7FFFu};
    case GL_COLORMODE_ARGB4444: return {0x0FFFu, v & 0x0FFFu};
    default: return {0x00FFFFFFu, v & 0x00FFFFFFu};
    }
}

template <typename P>
void store_keyed(uint8_t *pui1_dst, const uint8_t *pui1_src, uint32_t n, KeyMask km) {
    for (uint32_t i = 0; i < n; ++i) {
        P v;
        std::memcpy(&v, pui1_src + i * sizeof(P), sizeof(P));
        if ((static_cast<uint32_t>(v) & km.ui4_mask) != km.ui4_key)
            std::memcpy(pui1_dst + i * sizeof(P), &v, sizeof(P));
    }
}

void store_row(uint8_t *pui1_dst, const uint8_t *pui1_src, uint32_t n, uint32_t bpp, const KeyMask *pt_km) {
    if (pt_km == nullptr) {
        std::memcpy(pui1_dst, pui1_src, static_cast<size_t>(n) * bpp);
        return;
    }
    switch (bpp) {
    case 1: store_keyed<uint8_t>(pui1_dst, pui1_src, n, *pt_km); break;
    case 2: store_keyed<uint16_t>(pui1_dst, pui1_src, n, *pt_km); break;
    default: store_keyed<uint32_t>(pui1_dst, pui1_src, n, *pt_km); break;
    }
}

// Rows decompressed per call: up to 64 KiB of them, so that the per-call cost
// of the engine is spread over several rows of a narrow picture.
constexpr uint32_t kChunkBytes = 64u << 10;
// Pattern rows wider than this many pixels are refused: the row size comes
// from the record, and a row buffer of gigabytes is no picture.
constexpr uint32_t kMaxPatternWidth = 65535;

bool row_too_wide(uint32_t ui4_row, uint32_t bpp) { return ui4_row / bpp > kMaxPatternWidth; }

uint32_t chunk_rows(uint32_t ui4_row) { return std::max<uint32_t>(1, std::min<uint32_t>(64, kChunkBytes / ui4_row)); }

// One decompression stream over a record, read a row at a time from chunks
// of whole rows decompressed into the caller's buffer (chunk_rows rows).
class RowStream {
public:
    RowStream(HANDLE_T h_eng, const uint8_t *pui1_ptn, uint8_t *pui1_buf)
        : eng_(h_eng), ptn_(pui1_ptn), buf_(pui1_buf) {
        row_ = gl_nhv_read_le32(pui1_ptn);
        clen_ = gl_nhv_read_le32(pui1_ptn + 4);
        rows_ = chunk_rows(row_);
    }
    ~RowStream() {
        // Closing a stream handle answers CLR_INV_ARG by design: the stream ends.
        if (stream_ != NULL_HANDLE) (void)x_cl_close(stream_);
    }
    RowStream(const RowStream &) = delete;
    RowStream &operator=(const RowStream &) = delete;

    // The next row: 1 with *ppui1_row set, 0 when the picture has ended, or
    // GLR_COMPRESS_ERROR.
    int32_t next(const uint8_t **ppui1_row) {
        if (have_ == 0) {
            if (ended_ || clen_ == 0) return 0;
            const size_t z_want = static_cast<size_t>(rows_) * row_;
            size_t z_len = z_want;
            const int32_t r =
                x_cl_decompress(eng_, ptn_ + 8, clen_, 0, CL_PARAM_TYPE_NONE, nullptr, buf_, &z_len, &stream_);
            if (r != CLR_OK) return GLR_COMPRESS_ERROR;
            // The stream reports its output since it began.
            const size_t z_got = z_len - total_;
            total_ = z_len;
            if (z_got < z_want) ended_ = true;
            have_ = static_cast<uint32_t>(z_got / row_);
            at_ = 0;
            if (have_ == 0) return 0;
        }
        *ppui1_row = buf_ + static_cast<size_t>(at_++) * row_;
        --have_;
        return 1;
    }

private:
    HANDLE_T eng_;
    const uint8_t *ptn_;
    uint8_t *buf_;
    uint32_t row_ = 0;
    uint32_t clen_ = 0;
    uint32_t rows_ = 1;
    uint32_t have_ = 0;  // rows of the chunk not read yet
    uint32_t at_ = 0;
    HANDLE_T stream_ = NULL_HANDLE;
    size_t total_ = 0;
    bool ended_ = false;
};

// A buffer of at least z bytes kept in *ppv (size in *pui4_size).
bool ensure_buffer(void **ppv, uint32_t *pui4_size, uint32_t ui4_need) {
    if (*pui4_size >= ui4_need && *ppv != nullptr) return true;
    void *pv = x_mem_alloc(ui4_need);
    if (pv == nullptr) return false;
    x_mem_free(*ppv);
    *ppv = pv;
    *pui4_size = ui4_need;
    return true;
}

// C: the surface's clip, the target and the picture's width at the target.
bool paint_area(GlSurface *pt_surf, const GL_RECT_T &T, uint32_t ui4_row, uint32_t bpp, GL_RECT_T *pt_c) {
    GL_RECT_T c;
    if (!gl_dfb_eff_clip(pt_surf, &c)) return false;
    const int64_t i8_pic_right = int64_t{T.i4_left} + ui4_row / bpp;
    c.i4_left = std::max(c.i4_left, T.i4_left);
    c.i4_top = std::max(c.i4_top, T.i4_top);
    c.i4_right = static_cast<int32_t>(std::min<int64_t>({c.i4_right, T.i4_right, i8_pic_right}));
    c.i4_bottom = std::min(c.i4_bottom, T.i4_bottom);
    *pt_c = c;
    return c.i4_left < c.i4_right && c.i4_top < c.i4_bottom;
}

// The band of the composing painter: one for the process, used under its
// mutex, made again when a paint needs another mode or a wider band.
struct Band {
    std::mutex mtx;
    HANDLE_T h_surf = NULL_HANDLE;
    GL_COLORMODE_T e_mode = 0;
    uint32_t ui4_width = 0;
    HANDLE_T h_eng = NULL_HANDLE;
    void *pv_row = nullptr;
    uint32_t ui4_row_size = 0;
};

Band &band() {
    static Band *pt = new Band;  // lives as long as the process
    return *pt;
}

int32_t ensure_band(Band &b, GL_COLORMODE_T e_mode, uint32_t ui4_width) {
    if (b.h_eng == NULL_HANDLE && x_cl_open_eng(kZipEng, nullptr, nullptr, &b.h_eng) != CLR_OK) {
        b.h_eng = NULL_HANDLE;
        return GLR_COMPRESS_ERROR;
    }
    if (b.h_surf != NULL_HANDLE && b.e_mode == e_mode && b.ui4_width >= ui4_width) return GLR_OK;
    if (b.h_surf != NULL_HANDLE) (void)x_gl_obj_free(b.h_surf);  // the band's own handle
    b.h_surf = NULL_HANDLE;
    const GL_SURFACE_DESC_T d = {ui4_width, kBandRows, e_mode, NULL_HANDLE, NULL_HANDLE};
    if (x_gl_surface_create(&d, &b.h_surf) != GLR_OK) {
        b.h_surf = NULL_HANDLE;
        return GLR_NO_MEMORY;
    }
    b.e_mode = e_mode;
    b.ui4_width = ui4_width;
    return GLR_OK;
}

// A palette band or picture blitted onto a palette surface takes the
// surface's palette: DirectFB remaps indexes between different palettes.
void share_palette(GlSurface *pt_dst, GlSurface *pt_src) {
    IDirectFBSurface *d = pt_dst->p_dfb_surf, *s = pt_src->p_dfb_surf;
    if (!gl_dfb_is_indexed(d) || !gl_dfb_is_indexed(s)) return;
    IDirectFBPalette *p_pal = nullptr;
    if (d->GetPalette(d, &p_pal) != DFB_OK) return;
    SurfacePalettes pals;
    pals.lock(pt_dst, pt_src);
    GL_DFB_TRY(kSrcNhv, s->SetPalette(s, p_pal));
    GL_DFB_TRY(kSrcNhv, p_pal->Release(p_pal));
}

}  // namespace

void gl_nhv_share_palette(HANDLE_T h_dst, HANDLE_T h_src) {
    const HANDLE_TYPE_T ae[2] = {HT_GL_SURFACE, HT_GL_SURFACE};
    const HANDLE_T ah[2] = {h_dst, h_src};
    GlObjHdr *apt[2] = {nullptr, nullptr};
    if (gl_dfb_mul_handles_lock_objs(ae, ah, 2, apt) != GLR_OK) return;
    share_palette(reinterpret_cast<GlSurface *>(apt[0]), reinterpret_cast<GlSurface *>(apt[1]));
    gl_dfb_mul_handles_unlock_objs(apt, 2);
}

uint32_t gl_nhv_read_le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint32_t gl_nhv_pixel_bytes(GL_COLORMODE_T e_mode) {
    switch (e_mode) {
    case GL_COLORMODE_ARGB_CLUT8: return 1;
    case GL_COLORMODE_ARGB1555:
    case GL_COLORMODE_ARGB4444: return 2;
    case GL_COLORMODE_ARGB8888: return 4;
    default: return 0;
    }
}

namespace {

// The direct painter on a surface of the record's mode, its lock held.
int32_t direct_paint(HANDLE_T h_surf, GlSurface *pt_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_key,
                     const uint8_t *pui1_ptn, const GL_RECT_T *pt_target) {
    GL_LOCK_INFO_T t_info;
    int32_t r = x_gl_surface_lock(h_surf, nullptr, 0, &t_info);
    if (r != GLR_OK) return r;
    const uint32_t bpp = gl_nhv_pixel_bytes(e_mode);
    const uint32_t ui4_row = gl_nhv_read_le32(pui1_ptn);
    GL_RECT_T c;
    if (bpp == 0) {
        r = GLR_NOT_SUPPORTED;
    } else if (row_too_wide(ui4_row, bpp)) {
        r = GLR_INV_ARG;
    } else if (ui4_row >= bpp && paint_area(pt_surf, *pt_target, ui4_row, bpp, &c)) {
        if (pt_surf->h_nhv_eng == NULL_HANDLE &&
            x_cl_open_eng(kZipEng, nullptr, nullptr, &pt_surf->h_nhv_eng) != CLR_OK) {
            pt_surf->h_nhv_eng = NULL_HANDLE;
            r = GLR_COMPRESS_ERROR;
        } else if (!ensure_buffer(&pt_surf->pv_nhv_row, &pt_surf->ui4_nhv_row_size, chunk_rows(ui4_row) * ui4_row)) {
            r = GLR_NO_MEMORY;
        } else {
            const KeyMask km = pt_key != nullptr ? key_mask(e_mode, *pt_key) : KeyMask{};
            auto *pui1_px = static_cast<uint8_t *>(t_info.at_subplane[0].pv_bits);
            const size_t z_pitch = t_info.at_subplane[0].ui4_pitch;
            const uint32_t n = static_cast<uint32_t>(c.i4_right - c.i4_left);
            const size_t z_from = static_cast<size_t>(int64_t{c.i4_left} - pt_target->i4_left) * bpp;
            RowStream rows(pt_surf->h_nhv_eng, pui1_ptn, static_cast<uint8_t *>(pt_surf->pv_nhv_row));
            // Rows above the clip are decompressed and dropped; past its last
            // row no more chunks are read.
            for (int64_t y = pt_target->i4_top; y < c.i4_bottom; ++y) {
                const uint8_t *pui1_row = nullptr;
                const int32_t got = rows.next(&pui1_row);
                if (got != 1) {
                    if (got != 0) r = got;
                    break;
                }
                if (y < c.i4_top) continue;
                store_row(pui1_px + static_cast<size_t>(y) * z_pitch + static_cast<size_t>(c.i4_left) * bpp,
                          pui1_row + z_from, n, bpp, pt_key != nullptr ? &km : nullptr);
            }
        }
    }
    const int32_t r_unlock = x_gl_surface_unlock(h_surf, nullptr);
    return r != GLR_OK ? r : r_unlock;
}

// The band painter: rows decompressed 20 at a time into the band (in the
// record's mode) and composed onto the surface, or with b_keyed copied onto
// it with the key colour transparent (every pixel when pt_key is null).
int32_t band_paint(HANDLE_T h_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_key, bool b_keyed,
                   const uint8_t *pui1_ptn, const GL_RECT_T *pt_target) {
    const uint32_t bpp = gl_nhv_pixel_bytes(e_mode);
    const uint32_t ui4_row = gl_nhv_read_le32(pui1_ptn);
    GL_RECT_T c;
    uint32_t ui4_surf_w = 0;
    {
        HandleLock<GlSurface> s(h_surf);
        if (!s) return s.result();
        if (bpp == 0) return GLR_NOT_SUPPORTED;
        if (row_too_wide(ui4_row, bpp)) return GLR_INV_ARG;
        if (ui4_row < bpp || !paint_area(s.get(), *pt_target, ui4_row, bpp, &c)) return GLR_OK;
        ui4_surf_w = s->t_desc.ui4_width;
    }
    Band &b = band();
    std::lock_guard<std::mutex> guard(b.mtx);
    int32_t r = ensure_band(b, e_mode, ui4_surf_w);
    if (r != GLR_OK) return r;
    if (!ensure_buffer(&b.pv_row, &b.ui4_row_size, chunk_rows(ui4_row) * ui4_row)) return GLR_NO_MEMORY;
    gl_nhv_share_palette(h_surf, b.h_surf);
    const uint32_t n = static_cast<uint32_t>(c.i4_right - c.i4_left);
    const size_t z_from = static_cast<size_t>(int64_t{c.i4_left} - pt_target->i4_left) * bpp;
    RowStream rows(b.h_eng, pui1_ptn, static_cast<uint8_t *>(b.pv_row));
    int64_t y = pt_target->i4_top;
    bool b_more = true;
    while (b_more && y < c.i4_bottom) {
        // Up to 20 rows into the band, then onto the surface.
        GL_LOCK_INFO_T t_info;
        r = x_gl_surface_lock(b.h_surf, nullptr, 0, &t_info);
        if (r != GLR_OK) return r == GLR_SURFACE_LOCKED ? GLR_IO_ERROR : r;
        auto *pui1_band = static_cast<uint8_t *>(t_info.at_subplane[0].pv_bits);
        const int64_t y_first = std::max<int64_t>(y, c.i4_top);
        uint32_t k = 0;
        while (k < kBandRows && y < c.i4_bottom) {
            const uint8_t *pui1_row = nullptr;
            const int32_t got = rows.next(&pui1_row);
            if (got != 1) {
                if (got != 0) r = got;
                b_more = false;
                break;
            }
            if (y++ < c.i4_top) continue;
            std::memcpy(pui1_band + static_cast<size_t>(k++) * t_info.at_subplane[0].ui4_pitch, pui1_row + z_from,
                        static_cast<size_t>(n) * bpp);
        }
        const int32_t r_unlock = x_gl_surface_unlock(b.h_surf, nullptr);
        if (r != GLR_OK) return r;
        if (r_unlock != GLR_OK) return r_unlock;
        if (k > 0) {
            const auto y_at = static_cast<int32_t>(y_first);
            if (!b_keyed) {
                r = x_gl_surface_compose(h_surf, b.h_surf, c.i4_left, y_at, 0, 0, n, k, 255, GL_COMPOSE_SRC_OVER,
                                         GL_SYNC);
            } else if (pt_key != nullptr) {
                r = gl_dfb_surface_transp_blt(h_surf, b.h_surf, c.i4_left, y_at, 0, 0, n, k, 255, pt_key, GL_SYNC);
            } else {
                r = gl_dfb_surface_blt(h_surf, b.h_surf, c.i4_left, y_at, 0, 0, n, k, GL_SYNC);
            }
            if (r != GLR_OK) return r;
        }
    }
    return r;
}

}  // namespace

int32_t gl_surface_sw_nhv_ptn_paint_blt(HANDLE_T h_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_key,
                                        const uint8_t *pui1_ptn, const GL_RECT_T *pt_target) {
    if (pui1_ptn == nullptr || pt_target == nullptr) return GLR_INV_ARG;
    {
        HandleLock<GlSurface> s(h_surf);
        if (!s) return s.result();
        if (s->t_desc.e_clrmode == e_mode || gl_nhv_pixel_bytes(e_mode) == 0)
            return direct_paint(h_surf, s.get(), e_mode, pt_key, pui1_ptn, pt_target);
    }
    // Rows of the record's mode do not fit the surface's pixels: they go
    // through the band in their own mode and DirectFB converts them, as the
    // blit of a cached picture does. The band is taken without the surface's
    // lock, as the composing painter takes it.
    return band_paint(h_surf, e_mode, pt_key, true, pui1_ptn, pt_target);
}

int32_t gl_surface_sw_nhv_ptn_paint_com(HANDLE_T h_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *,
                                        const uint8_t *pui1_ptn, const GL_RECT_T *pt_target) {
    if (pui1_ptn == nullptr || pt_target == nullptr) return GLR_INV_ARG;
    return band_paint(h_surf, e_mode, nullptr, false, pui1_ptn, pt_target);
}

}  // namespace tvmw::gl
