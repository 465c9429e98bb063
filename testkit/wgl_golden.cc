// The test kit's golden-picture compare: a surface read through a pixel
// lock against a PNG, with the actual picture and a difference map written
// when they differ.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl_png.h"
#include "x_gl.h"
#include "x_wgl_test.h"

namespace {

// The surface as 8-bit RGBA rows (ARGB8888 surfaces only).
bool read_surface(HANDLE_T h_surface, uint32_t *pw, uint32_t *ph, std::vector<uint8_t> *rgba) {
    GL_LOCK_INFO_T info{};
    if (x_gl_surface_lock(h_surface, nullptr, 0, &info) != GLR_OK) return false;
    bool ok = info.e_clrmode == GL_COLORMODE_ARGB8888;
    const GL_SUBPLANE_T &sp = info.at_subplane[0];
    if (ok) {
        *pw = sp.ui4_width;
        *ph = sp.ui4_height;
        rgba->resize(static_cast<size_t>(sp.ui4_width) * sp.ui4_height * 4);
        for (uint32_t y = 0; y < sp.ui4_height; ++y) {
            const auto *row = static_cast<const uint8_t *>(sp.pv_bits) + static_cast<size_t>(y) * sp.ui4_pitch;
            for (uint32_t x = 0; x < sp.ui4_width; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, row + static_cast<size_t>(x) * 4, sizeof v);
                uint8_t *o = &(*rgba)[(static_cast<size_t>(y) * sp.ui4_width + x) * 4];
                o[0] = static_cast<uint8_t>(v >> 16);
                o[1] = static_cast<uint8_t>(v >> 8);
                o[2] = static_cast<uint8_t>(v);
                o[3] = static_cast<uint8_t>(v >> 24);
            }
        }
    }
    (void)x_gl_surface_unlock(h_surface, nullptr);  // locked above
    return ok;
}

// A difference map: red where pixels differ, the actual picture dimmed elsewhere.
void write_diff(const std::string &path, uint32_t w, uint32_t h, const std::vector<uint8_t> &act,
                const std::vector<bool> &bad) {
    GL_SURFACE_DESC_T d{};
    d.ui4_width = w;
    d.ui4_height = h;
    d.e_clrmode = GL_COLORMODE_ARGB8888;
    HANDLE_T s = NULL_HANDLE;
    if (x_gl_surface_create(&d, &s) != GLR_OK) return;
    GL_LOCK_INFO_T info{};
    if (x_gl_surface_lock(s, nullptr, 0, &info) == GLR_OK) {
        for (uint32_t y = 0; y < h; ++y) {
            auto *row = static_cast<uint8_t *>(info.at_subplane[0].pv_bits) +
                        static_cast<size_t>(y) * info.at_subplane[0].ui4_pitch;
            for (uint32_t x = 0; x < w; ++x) {
                size_t i = static_cast<size_t>(y) * w + x;
                uint32_t v = bad[i] ? 0xFFFF0000u
                                    : 0xFF000000u | (static_cast<uint32_t>(act[i * 4] / 3) << 16) |
                                          (static_cast<uint32_t>(act[i * 4 + 1] / 3) << 8) | (act[i * 4 + 2] / 3u);
                std::memcpy(row + static_cast<size_t>(x) * 4, &v, sizeof v);
            }
        }
        (void)x_gl_surface_unlock(s, nullptr);                     // locked above
        (void)gl_png_write_surface(s, NULL_HANDLE, path.c_str());  // a lost picture only costs the reader
    }
    (void)x_gl_obj_free(s);  // ours
}

}  // namespace

extern "C" int32_t x_wgl_test_golden(HANDLE_T h_surface, const char *ps_golden, const char *ps_out_prefix) {
    if (ps_golden == nullptr || ps_out_prefix == nullptr) return -1;
    uint32_t aw = 0, ah = 0;
    std::vector<uint8_t> act;
    if (!read_surface(h_surface, &aw, &ah, &act)) return -1;
    uint32_t gw = 0, gh = 0;
    uint8_t *gold = nullptr;
    if (gl_png_read_rgba(ps_golden, &gw, &gh, &gold) != GL_PNG_OK) {
        const char *ps_update = std::getenv("TVMW_GOLDEN_UPDATE");
        if (ps_update != nullptr && std::strcmp(ps_update, "1") == 0 &&
            gl_png_write_surface(h_surface, NULL_HANDLE, ps_golden) == GL_PNG_OK) {
            return 0;
        }
        return -1;
    }
    int32_t n_bad = 0;
    std::vector<bool> bad(static_cast<size_t>(aw) * ah, false);
    if (gw != aw || gh != ah) {
        n_bad = static_cast<int32_t>(aw * ah);
        bad.assign(bad.size(), true);
    } else {
        for (size_t i = 0; i < bad.size(); ++i) {
            int tol = gold[i * 4 + 3] == 255 || gold[i * 4 + 3] == 0 ? 0 : 1;
            for (int k = 0; k < 4; ++k) {
                if (std::abs(static_cast<int>(gold[i * 4 + k]) - static_cast<int>(act[i * 4 + k])) > tol) bad[i] = true;
            }
            n_bad += bad[i] ? 1 : 0;
        }
    }
    std::free(gold);
    if (n_bad != 0) {
        std::string prefix(ps_out_prefix);
        (void)gl_png_write_surface(h_surface, NULL_HANDLE, (prefix + "_actual.png").c_str());  // for the reader
        write_diff(prefix + "_diff.png", aw, ah, act, bad);
    }
    return n_bad;
}
