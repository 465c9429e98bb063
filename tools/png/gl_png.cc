// PNG pictures of DirectFB layers and graphics surfaces through libpng.
#include "gl_png.h"

#include <directfb.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One pixel of a supported format as R, G, B, A bytes.
bool to_rgba(DFBSurfacePixelFormat e_fmt, const uint8_t *row, uint32_t x, const DFBColor *pt_pal, uint32_t n_pal,
             uint8_t *out) {
    uint32_t v = 0;
    switch (e_fmt) {
    case DSPF_ARGB:
    case DSPF_RGB32:
        // The pixel is copied out as one native 32-bit word, so the row needs no alignment and the
        // shifts pick each channel by value.
        std::memcpy(&v, row + x * 4, 4);
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
        out[3] = e_fmt == DSPF_ARGB ? static_cast<uint8_t>(v >> 24) : 255;
        return true;
    case DSPF_RGB16:
    case DSPF_ARGB1555:
    case DSPF_ARGB4444: {
        uint16_t w = 0;
        std::memcpy(&w, row + x * 2, 2);
        if (e_fmt == DSPF_RGB16) {
            // A 5-bit channel is scaled by 255 / 31 and a 6-bit one by 255 / 63, so full scale
            // reaches exactly 255: 31 gives 255, 16 gives 4080 / 31 = 131. Red needs no mask,
            // being the top bits of a 16-bit word.
            out[0] = static_cast<uint8_t>((w >> 11) * 255 / 31);
            out[1] = static_cast<uint8_t>(((w >> 5) & 63) * 255 / 63);
            out[2] = static_cast<uint8_t>((w & 31) * 255 / 31);
            out[3] = 255;
        } else if (e_fmt == DSPF_ARGB1555) {
            out[0] = static_cast<uint8_t>(((w >> 10) & 31) * 255 / 31);
            out[1] = static_cast<uint8_t>(((w >> 5) & 31) * 255 / 31);
            out[2] = static_cast<uint8_t>((w & 31) * 255 / 31);
            out[3] = (w & 0x8000) != 0 ? 255 : 0;
        } else {
            // Times 17 repeats the nibble in both halves of the byte: 0xA becomes 0xAA, 0xF
            // becomes 0xFF.
            out[0] = static_cast<uint8_t>(((w >> 8) & 15) * 17);
            out[1] = static_cast<uint8_t>(((w >> 4) & 15) * 17);
            out[2] = static_cast<uint8_t>((w & 15) * 17);
            out[3] = static_cast<uint8_t>((w >> 12) * 17);
        }
        return true;
    }
    case DSPF_LUT8:
    case DSPF_LUT2: {
        // LUT2 packs four pixels in a byte, the leftmost in the top bits: x = 5 is in byte 1,
        // shifted right by 6 - 2 * 1 = 4.
        const uint32_t i = e_fmt == DSPF_LUT8 ? row[x] : (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
        // An index past the palette's end gives transparent black. This also covers an empty
        // palette, where pt_pal must not be read at all.
        const DFBColor c = i < n_pal ? pt_pal[i] : DFBColor{0, 0, 0, 0};
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out[3] = c.a;
        return true;
    }
    default: return false;
    }
}

int write_rgba(const char *ps_path, uint32_t w, uint32_t h, const std::vector<uint8_t> &rgba) {
    png_image t_img;
    // libpng's simplified API wants the structure zeroed apart from the fields set here.
    std::memset(&t_img, 0, sizeof t_img);
    t_img.version = PNG_IMAGE_VERSION;
    t_img.width = w;
    t_img.height = h;
    t_img.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows are packed without gaps, which is how
    // decode_pixels lays them out. The call returns nonzero on success.
    return png_image_write_to_file(&t_img, ps_path, 0, rgba.data(), 0, nullptr) != 0 ? GL_PNG_OK : GL_PNG_FAIL;
}

// Rows of a supported format as RGBA bytes; GL_PNG_UNSUPPORTED otherwise.
int decode_pixels(DFBSurfacePixelFormat e_fmt, const uint8_t *bits, uint32_t pitch, uint32_t w, uint32_t h,
                  const DFBColor *pt_pal, uint32_t n_pal, std::vector<uint8_t> *rgba) {
    // The size is worked out in size_t, not in 32 bits. With a width or height of 0 the loops do
    // not run, and the result is GL_PNG_OK with no bytes, whatever the format.
    rgba->assign(static_cast<size_t>(w) * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Source rows are pitch bytes apart and may have padding, output rows are exactly w *
            // 4 bytes. An unsupported format is refused at the first pixel.
            if (!to_rgba(e_fmt, bits + static_cast<size_t>(y) * pitch, x, pt_pal, n_pal,
                         &(*rgba)[(static_cast<size_t>(y) * w + x) * 4])) {
                return GL_PNG_UNSUPPORTED;
            }
        }
    }
    return GL_PNG_OK;
}

int write_pixels(const char *ps_path, DFBSurfacePixelFormat e_fmt, const uint8_t *bits, uint32_t pitch, uint32_t w,
                 uint32_t h, const DFBColor *pt_pal, uint32_t n_pal) {
    std::vector<uint8_t> rgba;
    const int r = decode_pixels(e_fmt, bits, pitch, w, h, pt_pal, n_pal, &rgba);
    // A failed decode returns its own code before the path is touched, so no file is created for
    // it.
    return r == GL_PNG_OK ? write_rgba(ps_path, w, h, rgba) : r;
}

// DSPF_UNKNOWN marks a mode without a decoder; read_surface_rows turns it into GL_PNG_UNSUPPORTED.
DFBSurfacePixelFormat format_of_mode(GL_COLORMODE_T e_mode) {
    switch (e_mode) {
    case GL_COLORMODE_ARGB_CLUT2: return DSPF_LUT2;
    case GL_COLORMODE_ARGB_CLUT8: return DSPF_LUT8;
    case GL_COLORMODE_RGB565: return DSPF_RGB16;
    case GL_COLORMODE_ARGB1555: return DSPF_ARGB1555;
    case GL_COLORMODE_ARGB4444: return DSPF_ARGB4444;
    case GL_COLORMODE_ARGB8888: return DSPF_ARGB;
    default: return DSPF_UNKNOWN;
    }
}

}  // namespace

extern "C" {

int gl_png_write_layer(uint32_t ui4_layer_id, const char *ps_path) {
    if (ps_path == nullptr) return GL_PNG_FAIL;
    IDirectFB *p_dfb = nullptr;
    // The process's DirectFB, started by the graphics library.
    if (DirectFBCreate(&p_dfb) != DFB_OK) return GL_PNG_FAIL;
    // Drawing still under way finishes first; a failure leaves what is there.
    (void)p_dfb->WaitIdle(p_dfb);
    IDirectFBDisplayLayer *p_layer = nullptr;
    IDirectFBSurface *p_surf = nullptr;
    // Stays a failure until write_pixels has run, so each step that fails just falls through to
    // the releases at the end.
    int r = GL_PNG_FAIL;
    if (p_dfb->GetDisplayLayer(p_dfb, ui4_layer_id, &p_layer) == DFB_OK &&
        p_layer->GetSurface(p_layer, &p_surf) == DFB_OK) {
        DFBSurfacePixelFormat e_fmt = DSPF_UNKNOWN;
        int w = 0;
        int h = 0;
        void *pv = nullptr;
        int pitch = 0;
        std::vector<DFBColor> pal;
        if (p_surf->GetPixelFormat(p_surf, &e_fmt) == DFB_OK && p_surf->GetSize(p_surf, &w, &h) == DFB_OK) {
            // A palette that cannot be read leaves pal empty; the picture is still written, with
            // its pixels transparent black.
            if (DFB_PIXELFORMAT_IS_INDEXED(e_fmt)) {
                IDirectFBPalette *p_pal = nullptr;
                unsigned int n = 0;
                if (p_surf->GetPalette(p_surf, &p_pal) == DFB_OK) {
                    if (p_pal->GetSize(p_pal, &n) == DFB_OK) {
                        pal.resize(n);
                        if (p_pal->GetEntries(p_pal, pal.data(), n, 0) != DFB_OK) pal.clear();
                    }
                    (void)p_pal->Release(p_pal);  // a reference of ours
                }
            }
            // The pointer and pitch hold only until Unlock, so the pixels are decoded, and the
            // file written, under the lock.
            if (p_surf->Lock(p_surf, DSLF_READ, &pv, &pitch) == DFB_OK) {
                r = write_pixels(ps_path, e_fmt, static_cast<const uint8_t *>(pv), static_cast<uint32_t>(pitch),
                                 static_cast<uint32_t>(w), static_cast<uint32_t>(h), pal.data(),
                                 static_cast<uint32_t>(pal.size()));
                (void)p_surf->Unlock(p_surf);  // our own lock
            }
        }
    }
    // References of ours: releasing them cannot fail.
    if (p_surf != nullptr) (void)p_surf->Release(p_surf);
    if (p_layer != nullptr) (void)p_layer->Release(p_layer);
    (void)p_dfb->Release(p_dfb);
    return r;
}

}  // extern "C"

namespace {

// Rows [ui4_row, ui4_row + ui4_rows) of the surface (all when ui4_rows is 0)
// as 8-bit RGBA; *pui4_height the rows decoded.
int read_surface_rows(HANDLE_T h_surface, HANDLE_T h_palette, uint32_t ui4_row, uint32_t ui4_rows, uint32_t *pui4_width,
                      uint32_t *pui4_height, std::vector<uint8_t> *pv_rgba) {
    GL_SURF_INFO_T t_info;
    if (x_gl_surface_get_info(h_surface, &t_info) != GLR_OK) return GL_PNG_FAIL;
    const DFBSurfacePixelFormat e_fmt = format_of_mode(t_info.e_clrmode);
    if (e_fmt == DSPF_UNKNOWN) return GL_PNG_UNSUPPORTED;
    std::vector<DFBColor> pal;
    if (DFB_PIXELFORMAT_IS_INDEXED(e_fmt)) {
        const uint16_t n = e_fmt == DSPF_LUT8 ? 256 : 4;
        std::vector<GL_COLOR_T> entries(n);
        // An indexed surface needs the caller's palette: without a handle, or when its entries
        // cannot be read, the call fails before the surface is locked.
        if (h_palette == NULL_HANDLE || x_gl_palette_get_entries(h_palette, 0, n, entries.data()) != GLR_OK) {
            return GL_PNG_FAIL;
        }
        // DFBColor's members start with alpha, then red, green and blue.
        for (const GL_COLOR_T &c : entries) pal.push_back(DFBColor{c.a, c.u1.r, c.u2.g, c.u3.b});
    }
    GL_LOCK_INFO_T t_lock;
    if (x_gl_surface_lock(h_surface, nullptr, 0, &t_lock) != GLR_OK) return GL_PNG_FAIL;
    const GL_SUBPLANE_T &p = t_lock.at_subplane[0];
    // From the lock to the unlock there is no early return; the outcome waits in r.
    int r = GL_PNG_FAIL;
    uint32_t h = 0;
    // A first row at or below the bottom edge fails, and the subtraction that follows cannot wrap.
    if (ui4_row < p.ui4_height) {
        // The count is cut to the rows that are left: height 720, row 700 and 50 rows asked for
        // give 20. Comparing with the remainder avoids a sum that could overflow.
        h = ui4_rows == 0 || ui4_rows > p.ui4_height - ui4_row ? p.ui4_height - ui4_row : ui4_rows;
        r = decode_pixels(e_fmt, static_cast<const uint8_t *>(p.pv_bits) + static_cast<size_t>(ui4_row) * p.ui4_pitch,
                          p.ui4_pitch, p.ui4_width, h, pal.data(), static_cast<uint32_t>(pal.size()), pv_rgba);
    }
    const uint32_t w = p.ui4_width;
    // Our own lock of a moment ago: unlocking it cannot fail.
    (void)x_gl_surface_unlock(h_surface, nullptr);
    if (r != GL_PNG_OK) return r;
    *pui4_width = w;
    *pui4_height = h;
    return GL_PNG_OK;
}

}  // namespace

extern "C" {

// Decodes the whole surface to RGBA. On success the caller owns *ppui1_rgba and gives it back with
// free(); on failure it is null, once the arguments have passed the check.
int gl_png_read_surface(HANDLE_T h_surface, HANDLE_T h_palette, uint32_t *pui4_width, uint32_t *pui4_height,
                        uint8_t **ppui1_rgba) {
    if (pui4_width == nullptr || pui4_height == nullptr || ppui1_rgba == nullptr) return GL_PNG_FAIL;
    *ppui1_rgba = nullptr;
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    const int r = read_surface_rows(h_surface, h_palette, 0, 0, &w, &h, &rgba);
    if (r != GL_PNG_OK) return r;
    // malloc, since the buffer leaves through a C interface. At least one byte is asked for,
    // because malloc(0) may return null, which here means out of memory.
    auto *buf = static_cast<uint8_t *>(std::malloc(rgba.size() == 0 ? 1 : rgba.size()));
    if (buf == nullptr) return GL_PNG_FAIL;
    if (!rgba.empty()) std::memcpy(buf, rgba.data(), rgba.size());
    *pui4_width = w;
    *pui4_height = h;
    *ppui1_rgba = buf;
    return GL_PNG_OK;
}

int gl_png_read_surface_pixel(HANDLE_T h_surface, HANDLE_T h_palette, uint32_t ui4_x, uint32_t ui4_y,
                              uint8_t aui1_rgba[4]) {
    if (aui1_rgba == nullptr) return GL_PNG_FAIL;
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    // Only the row of the pixel is decoded; a ui4_y outside the surface already fails in there.
    const int r = read_surface_rows(h_surface, h_palette, ui4_y, 1, &w, &h, &rgba);
    if (r != GL_PNG_OK) return r;
    // The width is known only after the decode, so ui4_x is checked here, before it indexes the
    // row.
    if (ui4_x >= w || h != 1) return GL_PNG_FAIL;
    std::memcpy(aui1_rgba, &rgba[static_cast<size_t>(ui4_x) * 4], 4);
    return GL_PNG_OK;
}

int gl_png_write_surface(HANDLE_T h_surface, HANDLE_T h_palette, const char *ps_path) {
    if (ps_path == nullptr) return GL_PNG_FAIL;
    uint32_t w = 0, h = 0;
    uint8_t *pui1_rgba = nullptr;
    const int r = gl_png_read_surface(h_surface, h_palette, &w, &h, &pui1_rgba);
    if (r != GL_PNG_OK) return r;
    // write_rgba takes a vector, so the pixels are copied and the C buffer is freed before the
    // file is written.
    const std::vector<uint8_t> rgba(pui1_rgba, pui1_rgba + static_cast<size_t>(w) * h * 4);
    std::free(pui1_rgba);
    return write_rgba(ps_path, w, h, rgba);
}

int gl_png_read_rgba(const char *ps_path, uint32_t *pui4_width, uint32_t *pui4_height, uint8_t **ppui1_rgba) {
    if (ps_path == nullptr || pui4_width == nullptr || pui4_height == nullptr || ppui1_rgba == nullptr) {
        return GL_PNG_FAIL;
    }
    png_image t_img;
    std::memset(&t_img, 0, sizeof t_img);
    t_img.version = PNG_IMAGE_VERSION;
    // Reads only the header, filling in the size and the file's own format.
    if (png_image_begin_read_from_file(&t_img, ps_path) == 0) return GL_PNG_FAIL;
    // Set after the header is read, which would overwrite it, and before PNG_IMAGE_SIZE, which
    // depends on it: 100 x 50 pixels at 4 bytes make 20000 bytes.
    t_img.format = PNG_FORMAT_RGBA;
    auto *buf = static_cast<uint8_t *>(std::malloc(PNG_IMAGE_SIZE(t_img)));
    // Both failures share one exit: free accepts the null of a failed malloc, and png_image_free
    // drops the read state that is still open when png_image_finish_read was not reached.
    if (buf == nullptr || png_image_finish_read(&t_img, nullptr, buf, 0, nullptr) == 0) {
        std::free(buf);
        png_image_free(&t_img);
        return GL_PNG_FAIL;
    }
    *pui4_width = t_img.width;
    *pui4_height = t_img.height;
    *ppui1_rgba = buf;
    // The buffer now belongs to the caller, to be released with free().
    return GL_PNG_OK;
}

}  // extern "C"
