// Image templates inside the framework: the template record, the pins that
// keep it alive while it is used, source records and their rows.
#ifndef TVMW_WGL_WGL_IMG_H
#define TVMW_WGL_WGL_IMG_H

#include <cstdint>

#include "x_gl.h"
#include "x_wgl_img.h"

namespace tvmw::wgl::img {

// What a template draws from.
enum class Kind : uint8_t { kShared, kOwn, kPattern, kHost };

struct SharedEntry;

struct Tpl {
    uint32_t ui4_type;
    GL_SURF_INFO_T t_info;
    HANDLE_T h_surf;
    uint16_t ui2_opts;
    const WGL_IMG_TPL_SRC_T *pt_src;
    HANDLE_T h_dec_img;
    uint16_t ui2_band;
    Kind e_kind;
    SharedEntry *pt_entry;  // kShared: the list entry whose surface it holds
    uint32_t ui4_pins;      // under the template lock
    bool b_freed;           // its handle went while pinned: freed at the last unpin
};

// Resolves and pins a template (nullptr with *pi4_result set when it cannot);
// unpin frees it when its handle went meanwhile.
Tpl *pin(HANDLE_T h, int32_t *pi4_result);
void unpin(Tpl *t);

// A template resolved from its handle and pinned: a destroy meanwhile frees
// it when the pin goes.
class Pin {
public:
    explicit Pin(HANDLE_T h) : r_(WGLR_INV_HANDLE), t_(pin(h, &r_)) {}
    ~Pin() {
        if (t_ != nullptr) unpin(t_);
    }
    Pin(const Pin &) = delete;
    Pin &operator=(const Pin &) = delete;
    // WGLR_OK, WGLR_INV_HANDLE (not a template) or WGLR_INTERNAL (no record).
    int32_t result() const { return r_; }
    Tpl *get() const { return t_; }

private:
    int32_t r_ = WGLR_INV_HANDLE;  // set by pin(): declared before t_
    Tpl *t_ = nullptr;
};

// A template's type and size (a pattern's from its source record).
int32_t tpl_info(HANDLE_T h, uint32_t *pui4_type, uint32_t *pui4_width, uint32_t *pui4_height);

// The template lock: guards the pins and the fields that surfaces of
// host-decoded templates change.
void tpl_lock();
void tpl_unlock();
// A copy of a pinned template's fields, taken under the template lock.
Tpl snapshot(const Tpl *t);

// A checked source: its colour mode, template type and row size.
struct SrcInfo {
    GL_COLORMODE_T e_mode;
    uint32_t ui4_type;
    uint32_t ui4_row;
    bool b_zip;
    bool b_pattern;
    bool b_host;
};

// Validates a source against the caller's type (type 0 skips the type check).
int32_t check_src(const WGL_IMG_TPL_SRC_T *pt_src, uint32_t ui4_type, SrcInfo *pt_info);
uint32_t row_size(uint32_t ui4_width, uint32_t ui4_bpp, bool b_pad32);

// Reads the rows of a raw or zip source (or a pattern's zip rows) in order.
class RowReader {
public:
    RowReader(const WGL_IMG_TPL_SRC_T *pt_src, uint32_t ui4_row, bool b_zip);
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;
    // WGLR_OK, WGLR_OUT_OF_MEMORY or WGLR_INTERNAL (no engine).
    int32_t open();
    // The next row of ui4_row bytes; a short zip row ends in zeros.
    const uint8_t *next();
    // Whether a zip row failed to decompress.
    bool failed() const { return failed_; }

private:
    const WGL_IMG_TPL_SRC_T *src_;
    uint32_t row_;
    bool zip_;
    uint32_t at_ = 0;
    uint8_t *buf_ = nullptr;
    HANDLE_T eng_ = NULL_HANDLE;
    HANDLE_T stream_ = NULL_HANDLE;
    uint32_t unpacked_ = 0;
    uint32_t packed_ = 0;
    bool failed_ = false;
};

// Fills a locked surface of the source's size from its rows: each row takes
// min(pitch, row) bytes and zeros up to the pitch.
int32_t fill_surface(HANDLE_T h_surf, const WGL_IMG_TPL_SRC_T *pt_src, uint32_t ui4_row, bool b_zip);
// Mirrors the band rows of a locked surface (the reflection band).
int32_t fill_band(HANDLE_T h_surf, const Tpl &t);

// Host decoding: the decoder table's copy and the surfaces of a batch.
bool decoder_copy(WGL_IMG_DECODE_FCT_TBL_T *pt_tbl);
void decoder_clear();
int32_t host_open(Tpl *pt, const WGL_IMG_TPL_SRC_T *pt_src);
void host_release(HANDLE_T h_dec_img);

}  // namespace tvmw::wgl::img

#endif
