// Image template source records from random bytes: the 28-byte record as
// the set lays it out, then the pixel data (its declared length cut to the
// bytes present, in a buffer of exactly that size). Each record is created,
// copied out, painted with a random type, variant and clip, decompressed,
// and destroyed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_display.h"
#include "x_cl.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_mem.h"
#include "x_os.h"
#include "x_wgl_img.h"

namespace {

HANDLE_T g_surf = NULL_HANDLE, g_gc = NULL_HANDLE;

uint32_t le(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

bool start() {
    if (!tvmw::fuzz::display_start()) return false;
    (void)x_cl_zip_init();  // registers "cl_Zip" once
    if (wgl_image_init() != 0) return false;
    const GL_SURFACE_DESC_T d = {96, 96, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    return x_gl_surface_create(&d, &g_surf) == GLR_OK &&
           x_gl_create_graphics(g_surf, nullptr, nullptr, &g_gc) == GLR_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool up = start();
    if (!up || size < 32) return 0;
    // Four bytes of choices, then the record.
    const uint8_t type = data[0] % 6, variant = data[1] & 7, clip = data[2], mode = data[3];
    const uint8_t *rec = data + 4;
    WGL_IMG_TPL_SRC_T s{};
    // Sizes kept small: the fuzzer looks for faults, not for big pictures.
    s.ui2_width = static_cast<uint16_t>(le(rec, 2) % 72);
    s.ui2_height = static_cast<uint16_t>(le(rec + 2, 2) % 72);
    s.ui1_bits_per_pixel = rec[4];
    s.ui4_flags = le(rec + 8, 4) & 0x8000FFFFu;
    s.ui2_reserved = static_cast<uint16_t>(le(rec + 12, 2));
    s.ui4_reserved = le(rec + 16, 4);
    const size_t rest = size - 32;
    std::vector<uint8_t> pix(data + 32, data + size);
    s.ui4_data_len = static_cast<uint32_t>(std::min<size_t>(le(rec + 20, 4), rest));
    // An exact-size copy, so that a read past the data is seen.
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(s.ui4_data_len == 0 ? 1 : s.ui4_data_len));
    if (buf == nullptr) return 0;
    if (s.ui4_data_len > 0) std::memcpy(buf, pix.data(), s.ui4_data_len);
    s.pui1_data = buf;

    HANDLE_T h = NULL_HANDLE;
    if (wgl_img_tpl_create(type, 0, &s, &h) == 0) {
        uint32_t t = 0;
        HANDLE_T hc = NULL_HANDLE;
        if (x_wgl_img_tpl_image_data_clone(h, &t, &hc) == 0) (void)x_gl_obj_free(hc);  // only the reads matter
        const GL_RECT_T target = {1, 2, 2 + (clip % 90), 3 + (mode % 90)};
        const GL_RECT_T cl = {clip % 40, mode % 40, 40 + clip % 50, 40 + mode % 50};
        const WGL_CANVAS_STATUS_T st = {
            (mode & 0x80) ? GL_COLORMODE_ARGB_CLUT8 : GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
        (void)wgl_img_tpl_paint_ex(h, &target, (clip & 1) ? &cl : nullptr, g_gc, &st, mode & 1, variant);
        (void)x_wgl_img_tpl_destroy(h);
    }
    WGL_IMG_TPL_SRC_T out{};
    if (wgl_img_tpl_decompress(type, &s, &out) == 0) x_mem_free(const_cast<uint8_t *>(out.pui1_data));
    HANDLE_T hx = NULL_HANDLE;
    if (x_wgl_img_tpl_create_ex(type, &s, &hx) == 0) (void)x_wgl_img_tpl_destroy(hx);
    std::free(buf);
    return 0;
}
