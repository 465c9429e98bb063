// Line breaking on a stop character, forwards and (for right-to-left text
// in visual order) backwards, and the drawn size of a string.
#include <algorithm>
#include <cstring>

#include "x_fe.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_bidi.h"
#include "x_wgl_font.h"

namespace {

uint16_t clamp16(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF)); }
uint16_t clamp16(int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 0xFFFF)); }

// Shared buffer of the Arabic measure: input copy and shaped output.
UTF16_T *g_arab_buf = nullptr;
uint32_t g_arab_cap = 0;  // in characters, per half
constexpr uint32_t kArabFirstCap = 2048;

// One line of the text that starts at `text` and runs in direction `step`
// (+1 forward; -1 from the last character towards the first).
int32_t break_line(const UTF16_T *text, int step, const WGL_BREAK_LINE_INFO_T &info, uint16_t *pui2_stop_pos,
                   WGL_BREAK_LINE_RESULT_T *pt_result) {
    const uint32_t len = info.ui4_text_len;
    auto at = [&](uint32_t i) { return step > 0 ? text + i : text - i; };
    // The stop position: the cached one, or the first stop character.
    uint32_t p = len;
    bool found = false;
    if (pui2_stop_pos != nullptr && *pui2_stop_pos != 0) {
        p = std::min<uint32_t>(*pui2_stop_pos, len);
        found = p < len;
    } else {
        for (uint32_t i = 0; i < len; ++i) {
            if (*at(i) == info.ui2_stop_char) {
                p = i;
                found = true;
                break;
            }
        }
    }
    uint32_t count = 0;
    int32_t width = 0;
    if (p > 0) {
        const UTF16_T *next = nullptr;
        int32_t r =
            step > 0 ? wgl_get_max_char_in_box_ex(info.h_font, text, p, TRUE, info.i4_box_w, info.w2s_break,
                                                  info.w2s_special, info.ui2_special_num, info.ui2_special_width,
                                                  info.ui1_simple_break, &next, &count, &width)
                     : wgl_get_max_char_in_box_for_arab(len, info.h_font, text, p, 0, info.i4_box_w, info.w2s_break,
                                                        info.w2s_special, info.ui2_special_num, info.ui2_special_width,
                                                        info.ui1_simple_break, &next, &count, &width);
        if (r != WGLR_OK) return r;
        if (count < p) {
            pt_result->w2s_next_line = next;
            pt_result->ui2_char_num = clamp16(count);
            pt_result->ui2_width = clamp16(width);
            if (pui2_stop_pos != nullptr) *pui2_stop_pos = clamp16(p);
            return WGLR_OK;
        }
    }
    // Everything before the stop fits: the next line starts after the stop.
    const uint32_t used = count + (found ? 1 : 0);
    pt_result->w2s_next_line = (p >= len || used >= len) ? nullptr : at(used);
    pt_result->ui2_char_num = clamp16(used);
    pt_result->ui2_width = clamp16(width);
    if (pui2_stop_pos != nullptr) *pui2_stop_pos = clamp16(p);
    return WGLR_OK;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_get_break_line_pos(const WGL_BREAK_LINE_INFO_T *pt_info, uint16_t *pui2_stop_pos,
                                        WGL_BREAK_LINE_RESULT_T *pt_result) {
    if (pt_info == nullptr || pt_result == nullptr || pt_info->w2s_text == nullptr) return WGLR_INV_ARG;
    return break_line(pt_info->w2s_text, 1, *pt_info, pui2_stop_pos, pt_result);
}

TVMW_API int32_t wgl_get_break_line_pos_for_arab(const UTF16_T *pw2_last, const WGL_BREAK_LINE_INFO_T *pt_info,
                                                 uint16_t *pui2_stop_pos, WGL_BREAK_LINE_RESULT_T *pt_result) {
    if (pw2_last == nullptr || pt_info == nullptr || pt_result == nullptr) return WGLR_INV_ARG;
    return break_line(pw2_last, -1, *pt_info, pui2_stop_pos, pt_result);
}

TVMW_API int32_t x_wgl_get_string_size(HANDLE_T h_font, const UTF16_T *w2s_str, int32_t i4_length, int32_t *pi4_width,
                                       int32_t *pi4_height) {
    if (w2s_str == nullptr) return x_fe_get_string_size(h_font, w2s_str, i4_length, pi4_width, pi4_height);
    uint32_t n = 0;
    const uint32_t limit = i4_length < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i4_length);
    while (n < limit && w2s_str[n] != 0) ++n;
    if (check_exist_arabic(w2s_str, n) == 0) {
        return x_fe_get_string_size(h_font, w2s_str, i4_length, pi4_width, pi4_height);
    }
    if (n > 0xFFFF) return WGLR_INV_ARG;  // longer than the reordering takes
    if (wgl_arab_buffer_lock() != 0) return WGLR_LOCK_FAILED;
    int32_t r = WGLR_OK;
    // Room for the copy and its terminator, and for the shaped output.
    if (g_arab_buf == nullptr || g_arab_cap < n + 1) {
        uint32_t cap = std::max(kArabFirstCap, n + 1);
        auto *b = static_cast<UTF16_T *>(x_mem_alloc(2 * static_cast<size_t>(cap) * sizeof(UTF16_T)));
        if (b == nullptr) {
            r = WGLR_OUT_OF_MEMORY;
        } else {
            x_mem_free(g_arab_buf);
            g_arab_buf = b;
            g_arab_cap = cap;
        }
    }
    if (r == WGLR_OK) {
        UTF16_T *in = g_arab_buf;
        UTF16_T *out = g_arab_buf + g_arab_cap;
        std::memcpy(in, w2s_str, n * sizeof(UTF16_T));
        in[n] = 0;
        uint16_t len = 0;
        r = reorder_arabic(in, 0, nullptr, out, &len);
        if (r == WGLR_OK || r == WGLR_OUT_OF_MEMORY) {
            // Without memory for shaping the reordered text is measured.
            r = x_fe_get_string_size(h_font, out, len, pi4_width, pi4_height);
        }
    }
    (void)wgl_arab_buffer_unlock();  // a recursive mutex this thread holds
    return r;
}

}  // extern "C"
