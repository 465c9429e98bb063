// The test kit's image decoder stub: a known pattern, a log of its calls,
// completion events on demand and a latch that holds draws.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "x_gl.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"

#include "testkit/wgl_testkit_settle.h"
#include "util/never_destroyed.h"

namespace {

// Stands in for an image decoder: it logs the calls made to it, answers sizes from the image data
// and fills surfaces with a pattern computed from position and image number. One shared instance,
// reached through stub(), holds all state under its mutex. Opening an image stores its data
// pointer and yields the number that later size and draw calls use. Tests install the function
// table first, then can make chosen functions fail, hold draws at a latch, or fire the completion
// callback by hand.
struct DecoderStub {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<WGL_TEST_DEC_CALL_T> calls;
    std::vector<const uint8_t *> data;  // by image number - 1
    std::vector<uint32_t> lens;
    uint32_t fail_mask = 0;
    bool latch = false;
    uint32_t blocked = 0;
    WGL_IMG_DECODE_NFY_FCT_T nfy = nullptr;
    void *tag = nullptr;
};

// Never destroyed: a draw held by the latch still waits on it while the
// process exits.
DecoderStub &stub() {
    static tvmw::util::NeverDestroyed<DecoderStub> s;
    return s.get();
}

}  // namespace

// Lets settle() skip its wait while the latch is on, as a held draw would keep its thread from
// becoming idle.
bool tvmw::testkit::decoder_latched() {
    DecoderStub &s = stub();
    std::lock_guard<std::mutex> g(s.mu);
    return s.latch;
}

namespace {

// One bit per function number, which must therefore be below 32. The caller holds the mutex.
bool failing(DecoderStub &s, uint32_t f) { return (s.fail_mask & (1u << f)) != 0; }

void log_call(DecoderStub &s, const WGL_TEST_DEC_CALL_T &c) { s.calls.push_back(c); }

int32_t dec_open(const void *pv_data, uint32_t ui4_len, const char *ps_format, WGL_IMG_DECODE_NFY_FCT_T pf_nfy,
                 void *pv_tag, HANDLE_T *ph_img) {
    DecoderStub &s = stub();
    std::lock_guard<std::mutex> g(s.mu);
    WGL_TEST_DEC_CALL_T c{};
    c.ui4_fct = WGL_TEST_DEC_OPEN;
    c.pv_data = pv_data;
    c.ui4_len = ui4_len;
    // The record starts zeroed and one byte is left over, so a long format name is cut but still
    // terminated.
    std::strncpy(c.s_format, ps_format != nullptr ? ps_format : "", sizeof(c.s_format) - 1);
    if (failing(s, WGL_TEST_DEC_OPEN)) {
        log_call(s, c);
        return -1;
    }
    // Only the pointer is kept, so the data must stay readable for later size queries. The handle
    // is the count after this push: the first image is 1, stored at index 0.
    s.data.push_back(static_cast<const uint8_t *>(pv_data));
    s.lens.push_back(ui4_len);
    // There is one callback slot for all images; the latest successful open replaces it.
    s.nfy = pf_nfy;
    s.tag = pv_tag;
    *ph_img = static_cast<HANDLE_T>(s.data.size());
    c.h_img = *ph_img;
    log_call(s, c);
    return 0;
}

int32_t dec_size(HANDLE_T h_img, uint32_t ui4_one, uint32_t *pui4_w, uint32_t *pui4_h) {
    DecoderStub &s = stub();
    std::lock_guard<std::mutex> g(s.mu);
    WGL_TEST_DEC_CALL_T c{};
    c.ui4_fct = WGL_TEST_DEC_SIZE;
    c.h_img = h_img;
    c.aui4_args[0] = ui4_one;
    log_call(s, c);
    // Logged above first, so refused calls appear in the log too. Handle 0 is excluded before 1 is
    // subtracted for the index.
    if (failing(s, WGL_TEST_DEC_SIZE) || h_img == 0 || h_img > s.data.size()) return -1;
    const uint8_t *p = s.data[h_img - 1];
    // The first four bytes are width and height, low byte first: 40 01 F0 00 in hex gives 320 by
    // 240. Shorter data counts as 16 by 16.
    if (s.lens[h_img - 1] >= 4) {
        *pui4_w = static_cast<uint32_t>(p[0] | p[1] << 8);
        *pui4_h = static_cast<uint32_t>(p[2] | p[3] << 8);
    } else {
        *pui4_w = *pui4_h = 16;
    }
    return 0;
}

int32_t dec_draw(HANDLE_T h_img, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                 uint32_t a6, uint32_t a7, uint32_t a8, uint32_t a9, uint32_t a10, HANDLE_T h_surf) {
    DecoderStub &s = stub();
    {
        std::unique_lock<std::mutex> g(s.mu);
        WGL_TEST_DEC_CALL_T c{};
        c.ui4_fct = WGL_TEST_DEC_DRAW;
        c.h_img = h_img;
        const uint32_t a[11] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
        std::memcpy(c.aui4_args, a, sizeof(a));
        c.h_surf = h_surf;
        log_call(s, c);
        // A failing draw returns before the latch, so it is never held.
        if (failing(s, WGL_TEST_DEC_DRAW)) return -1;
        ++s.blocked;
        s.cv.notify_all();
        // With the latch off this does not release the mutex, so other threads cannot see the
        // raised count; with it on, the wait lets them in to see the held draw.
        s.cv.wait(g, [&] { return !s.latch; });
        --s.blocked;
    }
    GL_LOCK_INFO_T t_lock;
    if (x_gl_surface_lock(h_surf, nullptr, 0, &t_lock) != GLR_OK) return -1;
    const GL_SUBPLANE_T &sp = t_lock.at_subplane[0];
    if (t_lock.e_clrmode == GL_COLORMODE_ARGB8888) {
        // The fill is clipped to the surface, so a request larger than the subplane cannot write
        // beyond its rows or columns.
        const uint32_t w = a9 < sp.ui4_width ? a9 : sp.ui4_width;
        const uint32_t h = a10 < sp.ui4_height ? a10 : sp.ui4_height;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                // Opaque ARGB with x in red, y in green and the image number in blue, each modulo
                // 256: x 300, y 2, image 1 gives 0xFF2C0201.
                const uint32_t v = 0xFF000000u | (x & 0xFFu) << 16 | (y & 0xFFu) << 8 | (h_img & 0xFFu);
                std::memcpy(static_cast<uint8_t *>(sp.pv_bits) + y * sp.ui4_pitch + x * 4, &v, 4);
            }
        }
    }
    return x_gl_surface_unlock(h_surf, nullptr) == GLR_OK ? 0 : -1;
}

// Only logs the call; the image's entry stays, so other numbers do not shift and none is reused.
int32_t dec_release(HANDLE_T h_img) {
    DecoderStub &s = stub();
    std::lock_guard<std::mutex> g(s.mu);
    WGL_TEST_DEC_CALL_T c{};
    c.ui4_fct = WGL_TEST_DEC_RELEASE;
    c.h_img = h_img;
    log_call(s, c);
    return failing(s, WGL_TEST_DEC_RELEASE) ? -1 : 0;
}

}  // namespace

extern "C" {

int32_t x_wgl_test_decoder_install(void) {
    x_wgl_test_decoder_clear();
    // The open and draw functions each fill two table slots, so the log does not tell which slot
    // was called.
    const WGL_IMG_DECODE_FCT_TBL_T t = {dec_draw, dec_draw, dec_open, dec_open, dec_release, dec_size};
    return x_wgl_set_img_decode_function(&t);
}

void x_wgl_test_decoder_fail(uint32_t ui4_fct, BOOL_T b_fail) {
    DecoderStub &s = stub();
    std::lock_guard<std::mutex> g(s.mu);
    if (b_fail) {
        s.fail_mask |= 1u << ui4_fct;
    } else {
        s.fail_mask &= ~(1u << ui4_fct);
    }
}

uint32_t x_wgl_test_decoder_calls(WGL_TEST_DEC_CALL_T *pt_calls, uint32_t ui4_max) {
    DecoderStub &s = stub();
    std::lock_guard<std::mutex> g(s.mu);
    const uint32_t n = static_cast<uint32_t>(s.calls.size());
    for (uint32_t i = 0; i < n && i < ui4_max && pt_calls != nullptr; ++i) pt_calls[i] = s.calls[i];
    return n;
}

void x_wgl_test_decoder_clear(void) {
    DecoderStub &s = stub();
    std::lock_guard<std::mutex> g(s.mu);
    // Opened images, the callback and the latch are left as they are; handles already given out
    // keep working.
    s.calls.clear();
    s.fail_mask = 0;
}

void x_wgl_test_decoder_complete(HANDLE_T h_img) {
    WGL_IMG_DECODE_NFY_FCT_T nfy = nullptr;
    void *tag = nullptr;
    {
        DecoderStub &s = stub();
        std::lock_guard<std::mutex> g(s.mu);
        nfy = s.nfy;
        tag = s.tag;
    }
    // Called without the mutex, so the callback may enter the decoder again without deadlocking.
    if (nfy != nullptr) nfy(h_img, tag, WGL_IMG_DECODE_EVENT_DONE);
}

void x_wgl_test_decoder_latch(BOOL_T b_on) {
    DecoderStub &s = stub();
    std::lock_guard<std::mutex> g(s.mu);
    s.latch = b_on != 0;
    // Wakes both held draws, which recheck the latch, and threads waiting for a blocked draw,
    // which recheck their count.
    s.cv.notify_all();
}

int32_t x_wgl_test_decoder_wait_blocked(uint32_t ui4_ms) {
    DecoderStub &s = stub();
    std::unique_lock<std::mutex> g(s.mu);
    return s.cv.wait_for(g, std::chrono::milliseconds(ui4_ms), [&] { return s.blocked > 0; }) ? 0 : -9;
}

}  // extern "C"
