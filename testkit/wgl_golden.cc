// The test kit's golden-picture compare: a surface read through a pixel
// lock against a PNG, with the actual picture and a difference map written
// when they differ.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gl_png.h"
#include "x_gl.h"
#include "x_wgl_test.h"

namespace {

// The surface as 8-bit RGBA rows, in any mode the pictures are written in
// (a palette surface through h_palette).
bool read_surface(HANDLE_T h_surface, HANDLE_T h_palette, uint32_t *pw, uint32_t *ph, std::vector<uint8_t> *rgba) {
    uint8_t *buf = nullptr;
    if (gl_png_read_surface(h_surface, h_palette, pw, ph, &buf) != GL_PNG_OK) return false;
    rgba->assign(buf, buf + static_cast<size_t>(*pw) * *ph * 4);
    std::free(buf);
    return true;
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

// A golden's RGBA rows, read once per program and kept (a frame-by-frame
// test compares with the same few pictures many times); the file's size and
// change time must match, so a rewritten golden is read again.
using Rows = std::shared_ptr<const std::vector<uint8_t>>;
bool golden_rgba(const char *ps_path, uint32_t *pw, uint32_t *ph, Rows *p_rows) {
    struct Golden {
        off_t z_size;
        struct timespec t_mtime;
        uint32_t w, h;
        Rows rgba;
    };
    static std::mutex s_mu;
    static std::map<std::string, Golden> s_cache;
    struct stat st {};
    if (stat(ps_path, &st) != 0) return false;
    std::lock_guard<std::mutex> g(s_mu);
    auto it = s_cache.find(ps_path);
    if (it == s_cache.end() || it->second.z_size != st.st_size || it->second.t_mtime.tv_sec != st.st_mtim.tv_sec ||
        it->second.t_mtime.tv_nsec != st.st_mtim.tv_nsec) {
        uint32_t w = 0, h = 0;
        uint8_t *buf = nullptr;
        if (gl_png_read_rgba(ps_path, &w, &h, &buf) != GL_PNG_OK) return false;
        Golden gd{st.st_size, st.st_mtim, w, h,
                  std::make_shared<const std::vector<uint8_t>>(buf, buf + static_cast<size_t>(w) * h * 4)};
        std::free(buf);
        it = s_cache.insert_or_assign(ps_path, std::move(gd)).first;
    }
    *pw = it->second.w;
    *ph = it->second.h;
    *p_rows = it->second.rgba;  // shared: a golden read again later leaves these rows alive
    return true;
}

}  // namespace

extern "C" int32_t x_wgl_test_golden_pal(HANDLE_T h_surface, HANDLE_T h_palette, const char *ps_golden,
                                         const char *ps_out_prefix) {
    if (ps_golden == nullptr || ps_out_prefix == nullptr) return -1;
    uint32_t aw = 0, ah = 0;
    std::vector<uint8_t> act;
    if (!read_surface(h_surface, h_palette, &aw, &ah, &act)) return -1;
    uint32_t gw = 0, gh = 0;
    Rows rows;
    if (!golden_rgba(ps_golden, &gw, &gh, &rows)) {
        const char *ps_update = std::getenv("TVMW_GOLDEN_UPDATE");
        if (ps_update != nullptr && std::strcmp(ps_update, "1") == 0 &&
            gl_png_write_surface(h_surface, h_palette, ps_golden) == GL_PNG_OK) {
            return 0;
        }
        return -1;
    }
    const uint8_t *gold = rows->data();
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
    if (n_bad != 0) {
        std::string prefix(ps_out_prefix);
        (void)gl_png_write_surface(h_surface, h_palette, (prefix + "_actual.png").c_str());  // for the reader
        write_diff(prefix + "_diff.png", aw, ah, act, bad);
    }
    return n_bad;
}

extern "C" int32_t x_wgl_test_golden(HANDLE_T h_surface, const char *ps_golden, const char *ps_out_prefix) {
    return x_wgl_test_golden_pal(h_surface, NULL_HANDLE, ps_golden, ps_out_prefix);
}

extern "C" uint32_t x_wgl_test_pixel_pal(HANDLE_T h_surface, HANDLE_T h_palette, int32_t i4_x, int32_t i4_y) {
    uint8_t o[4] = {};
    if (i4_x < 0 || i4_y < 0 ||
        gl_png_read_surface_pixel(h_surface, h_palette, static_cast<uint32_t>(i4_x), static_cast<uint32_t>(i4_y), o) !=
            GL_PNG_OK) {
        return 0;
    }
    return (static_cast<uint32_t>(o[3]) << 24) | (static_cast<uint32_t>(o[0]) << 16) |
           (static_cast<uint32_t>(o[1]) << 8) | o[2];
}
