// Image source records: their checks, their rows (raw or zip-compressed,
// read one row at a time), and the raw copy of a compressed source.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "wgl/wgl_img.h"
#include "x_cl.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_mem.h"
#include "x_wgl_img.h"

namespace tvmw::wgl::img {

namespace {

// Pixel formats of the flags' low five bits and their colour modes.
struct FmtMode {
    uint8_t ui1_fmt;
    GL_COLORMODE_T e_mode;
};
constexpr FmtMode kFormats[] = {
    {1, GL_COLORMODE_ARGB1555},  {3, GL_COLORMODE_ARGB4444}, {4, GL_COLORMODE_ARGB_CLUT8},
    {5, GL_COLORMODE_YUV_CLUT8}, {6, GL_COLORMODE_ARGB8888},
};
// Flags words that a low byte of 0 is accepted with (colour mode ARGB8888).
constexpr uint32_t kBareFlags[] = {WGL_IMG_SRC_JPG, WGL_IMG_SRC_PNG, WGL_IMG_SRC_BMP, WGL_IMG_SRC_RAW};

constexpr uint32_t kZipHeader = 8;

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The colour mode of the flags' low byte, or false when it is not accepted.
bool mode_of(uint32_t ui4_flags, GL_COLORMODE_T *pe_mode) {
    const uint32_t ui4_low = ui4_flags & 0xFFu;
    if (ui4_low == 0) {
        *pe_mode = GL_COLORMODE_ARGB8888;
        return std::find(std::begin(kBareFlags), std::end(kBareFlags), ui4_flags) != std::end(kBareFlags);
    }
    const uint32_t ui4_kind = ui4_low & 0xE0u;
    if (ui4_kind != 0 && ui4_kind != WGL_IMG_SRC_PAD32 && ui4_kind != (WGL_IMG_SRC_PAD32 | WGL_IMG_SRC_ZIP) &&
        ui4_kind != (WGL_IMG_SRC_PAD32 | WGL_IMG_SRC_PATTERN)) {
        return false;
    }
    for (const FmtMode &f : kFormats) {
        if (f.ui1_fmt == (ui4_low & WGL_IMG_SRC_FMT_MASK)) {
            *pe_mode = f.e_mode;
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t row_size(uint32_t ui4_width, uint32_t ui4_bpp, bool b_pad32) {
    const uint32_t ui4_bits = ui4_width * ui4_bpp;  // at most 65535 x 32
    return b_pad32 ? ((ui4_bits + 31) / 32) * 4 : ui4_bits / 8;
}

int32_t check_src(const WGL_IMG_TPL_SRC_T *pt_src, uint32_t ui4_type, SrcInfo *pt_info) {
    if (pt_src == nullptr || pt_src->ui2_width == 0 || pt_src->ui2_height == 0 || pt_src->pui1_data == nullptr ||
        pt_src->ui4_data_len == 0) {
        return WGLR_INV_ARG;
    }
    const uint32_t ui4_bpp = pt_src->ui1_bits_per_pixel;
    if (ui4_bpp != 8 && ui4_bpp != 16 && ui4_bpp != 32) return WGLR_INV_FORMAT;
    if (ui4_bpp != 8 && (pt_src->ui2_reserved != 0 || pt_src->ui4_reserved != 0)) return WGLR_INV_FORMAT;
    const uint32_t ui4_flags = pt_src->ui4_flags;
    SrcInfo t{};
    if (!mode_of(ui4_flags, &t.e_mode)) return WGLR_INV_FORMAT;
    t.b_zip = (ui4_flags & WGL_IMG_SRC_ZIP) != 0;
    t.b_pattern = (ui4_flags & WGL_IMG_SRC_PATTERN) != 0;
    t.b_host = (ui4_flags & WGL_IMG_SRC_HOST_MASK) != 0;
    t.ui4_row = row_size(pt_src->ui2_width, ui4_bpp, (ui4_flags & WGL_IMG_SRC_PAD32) != 0);
    t.ui4_type = (ui4_flags >> WGL_IMG_SRC_TYPE_SHIFT) & 0xFFu;
    if (t.ui4_type > WGL_IMG_TPL_TYPE_SINGLE) return WGLR_INV_FORMAT;
    if (t.ui4_type == 0) {
        if (ui4_type != 0 && ((t.b_pattern && ui4_type != WGL_IMG_TPL_TYPE_SINGLE) ||
                              (t.b_zip && ui4_type == WGL_IMG_TPL_TYPE_SINGLE))) {
            x_dbg_stmt(
                "{WGL} the segment type of this image template is different from what specified in the .i "
                "file.\n");
            return WGLR_INV_ARG;
        }
        if (ui4_type != 0 && (ui4_type < WGL_IMG_TPL_TYPE_H_THREE || ui4_type > WGL_IMG_TPL_TYPE_SINGLE)) {
            return WGLR_INV_ARG;
        }
        t.ui4_type = ui4_type;
    }
    if (!t.b_zip && !t.b_pattern && !t.b_host) {
        // Raw rows are read for the whole image: data shorter than that would
        // be read past its end.
        if (static_cast<uint64_t>(pt_src->ui2_height) * t.ui4_row > pt_src->ui4_data_len) return WGLR_INV_ARG;
    } else if (t.b_zip || t.b_pattern) {
        if (pt_src->ui4_data_len < kZipHeader) return WGLR_INV_ARG;
        // The pattern painter takes the record's own packed length: it must
        // lie inside the data.
        if (t.b_pattern && le32(pt_src->pui1_data + 4) > pt_src->ui4_data_len - kZipHeader) return WGLR_INV_ARG;
    }
    *pt_info = t;
    return WGLR_OK;
}

RowReader::RowReader(const WGL_IMG_TPL_SRC_T *pt_src, uint32_t ui4_row, bool b_zip)
    : src_(pt_src), row_(ui4_row), zip_(b_zip) {}

RowReader::~RowReader() {
    // Closing a stream handle ends the stream and answers CLR_INV_ARG by design.
    if (stream_ != NULL_HANDLE) (void)x_cl_close(stream_);
    if (eng_ != NULL_HANDLE) (void)x_cl_close(eng_);  // an engine handle always closes
    x_mem_free(buf_);
}

int32_t RowReader::open() {
    if (!zip_) return WGLR_OK;
    buf_ = static_cast<uint8_t *>(x_mem_alloc(std::max<uint32_t>(row_, 1)));
    if (buf_ == nullptr) return WGLR_OUT_OF_MEMORY;
    if (x_cl_open_eng("cl_Zip", nullptr, nullptr, &eng_) != CLR_OK) {
        eng_ = NULL_HANDLE;
        return WGLR_INTERNAL;
    }
    // Both lengths come from outside data: a row never fills more than the
    // row buffer, and the stream never reaches past the record's data.
    unpacked_ = le32(src_->pui1_data);
    packed_ = std::min(le32(src_->pui1_data + 4), src_->ui4_data_len - kZipHeader);
    return WGLR_OK;
}

const uint8_t *RowReader::next() {
    const uint32_t y = at_++;
    if (!zip_) return src_->pui1_data + static_cast<size_t>(y) * row_;
    std::memset(buf_, 0, row_);
    const uint32_t ui4_take = std::min(unpacked_, row_);
    if (ui4_take == 0 || packed_ == 0) return buf_;
    // Rows longer than the buffer: their excess is skipped at the next row,
    // so every row starts where the data's own row does.
    const size_t z_skip = y == 0 ? 0 : unpacked_ - ui4_take;
    size_t z_len = ui4_take;
    // A row that fails is not reported: it keeps what was decoded, then zeros.
    if (x_cl_decompress(eng_, src_->pui1_data + kZipHeader, packed_, z_skip, CL_PARAM_TYPE_NONE, nullptr, buf_, &z_len,
                        &stream_) != CLR_OK) {
        failed_ = true;
    }
    return buf_;
}

int32_t fill_surface(HANDLE_T h_surf, const WGL_IMG_TPL_SRC_T *pt_src, uint32_t ui4_row, bool b_zip) {
    RowReader rows(pt_src, ui4_row, b_zip);
    if (int32_t r = rows.open(); r != WGLR_OK) return r;
    GL_LOCK_INFO_T t_lock;
    if (x_gl_surface_lock(h_surf, nullptr, 0, &t_lock) != GLR_OK) return WGLR_LOCK_FAILED;
    uint8_t *pui1_bits = static_cast<uint8_t *>(t_lock.at_subplane[0].pv_bits);
    const uint32_t ui4_pitch = t_lock.at_subplane[0].ui4_pitch;
    const uint32_t ui4_rows = std::min<uint32_t>(pt_src->ui2_height, t_lock.at_subplane[0].ui4_height);
    for (uint32_t y = 0; y < ui4_rows; ++y) {
        const uint8_t *pui1_row = rows.next();
        uint8_t *pui1_dst = pui1_bits + static_cast<size_t>(y) * ui4_pitch;
        const uint32_t n = std::min(ui4_pitch, ui4_row);
        std::memcpy(pui1_dst, pui1_row, n);
        if (n < ui4_pitch) std::memset(pui1_dst + n, 0, ui4_pitch - n);
    }
    if (x_gl_surface_unlock(h_surf, nullptr) != GLR_OK) return WGLR_UNLOCK_FAILED;
    return WGLR_OK;
}

int32_t fill_band(HANDLE_T h_surf, const Tpl &t) {
    const uint32_t b = t.ui2_band;
    const uint32_t h = t.t_info.ui4_height;
    if (b == 0 || h < 2 * b) return WGLR_OK;
    GL_LOCK_INFO_T t_lock;
    if (x_gl_surface_lock(h_surf, nullptr, 0, &t_lock) != GLR_OK) return WGLR_LOCK_FAILED;
    uint8_t *pui1_bits = static_cast<uint8_t *>(t_lock.at_subplane[0].pv_bits);
    const uint32_t ui4_pitch = t_lock.at_subplane[0].ui4_pitch;
    const uint32_t n = std::min(ui4_pitch, t.t_info.ui4_width * wgl_bit_count(t.t_info.e_clrmode) / 8);
    for (uint32_t k = 0; k < b; ++k) {
        std::memcpy(pui1_bits + static_cast<size_t>(h - b + k) * ui4_pitch,
                    pui1_bits + static_cast<size_t>(h - b - k) * ui4_pitch, n);
    }
    if (x_gl_surface_unlock(h_surf, nullptr) != GLR_OK) return WGLR_UNLOCK_FAILED;
    return WGLR_OK;
}

}  // namespace tvmw::wgl::img

using namespace tvmw::wgl::img;

extern "C" {

TVMW_API uint32_t wgl_bit_count(GL_COLORMODE_T e_clr_mode) {
    static constexpr uint8_t kBits[] = {2, 4, 8, 16, 16, 32, 2, 4, 8, 16, 16, 16, 32};
    return e_clr_mode < sizeof(kBits) ? kBits[e_clr_mode] : 0;
}

TVMW_API int32_t wgl_img_tpl_decompress(uint32_t ui4_type, const WGL_IMG_TPL_SRC_T *pt_src, WGL_IMG_TPL_SRC_T *pt_out) {
    (void)ui4_type;  // not used: the copy keeps the source's own type bits
    if (pt_out == nullptr) return WGLR_INV_ARG;
    SrcInfo t;
    if (int32_t r = check_src(pt_src, 0, &t); r != WGLR_OK) return r;
    if (!t.b_zip && !t.b_pattern) return WGLR_INTERNAL;
    const uint64_t ui8_size = static_cast<uint64_t>(pt_src->ui2_height) * t.ui4_row;
    if (ui8_size == 0) return WGLR_INTERNAL;
    if (ui8_size > UINT32_MAX) return WGLR_OUT_OF_MEMORY;
    uint8_t *pui1_data = static_cast<uint8_t *>(x_mem_alloc(static_cast<size_t>(ui8_size)));
    if (pui1_data == nullptr) return WGLR_OUT_OF_MEMORY;
    {
        RowReader rows(pt_src, t.ui4_row, true);
        if (int32_t r = rows.open(); r != WGLR_OK) {
            x_mem_free(pui1_data);
            return r;
        }
        for (uint32_t y = 0; y < pt_src->ui2_height; ++y) {
            std::memcpy(pui1_data + static_cast<size_t>(y) * t.ui4_row, rows.next(), t.ui4_row);
        }
        if (rows.failed()) {
            x_mem_free(pui1_data);
            return WGLR_INTERNAL;
        }
    }
    *pt_out = *pt_src;
    pt_out->pui1_data = pui1_data;
    pt_out->ui4_data_len = static_cast<uint32_t>(ui8_size);
    pt_out->ui4_flags &= ~(WGL_IMG_SRC_ZIP | WGL_IMG_SRC_PATTERN);
    return WGLR_OK;
}

}  // extern "C"
