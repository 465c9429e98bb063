// Text files from USB sticks: the input is a file's bytes behind four
// control bytes (code type, line width, rows, page-request seed). The file
// is scanned on a fixed-advance fake font and a fake widget, then pages are
// shown and scrolled both ways. Every scan must end (event 1 or 2 within a
// deadline), and the widget never gets a line longer than a chunk.
#define TVMW_TEST_SEAMS 1  // the fake font and widget go in through the reader's seam
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "data/txt/txt_internal.h"
#include "fuzz/fuzz_volume.h"
#include "platform/storage.h"
#include "tests/storage/fixture_fs.h"
#include "x_fm.h"
#include "x_handle.h"
#include "x_os.h"
#include "x_txt.h"
#include "x_wgl_text.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

constexpr HANDLE_T kWidget = 0x5151;
uint16_t g_width = 100, g_rows = 3;
size_t g_shown = 0;

int32_t do_cmd(HANDLE_T h, uint32_t c, void *p1, void *p2) {
    if (h != kWidget) return -1;
    switch (c) {
    case WGL_CNT_TEXT_GET_FONT_HANDLE: *static_cast<HANDLE_T *>(p1) = 7; return 0;
    case WGL_CNT_TEXT_GET_INNER_WIDTH: *static_cast<uint16_t *>(p1) = g_width; return 0;
    case WGL_CMD_TEXT_GET_PAGE_LINES: *static_cast<uint16_t *>(p1) = g_rows; return 0;
    case WGL_CNT_TEXT_APPEND_SEG:
    case WGL_CNT_TEXT_PREPEND_SEG: {
        const size_t n = static_cast<size_t>(reinterpret_cast<uintptr_t>(p2));
        check(n <= tvmw::txt::kChunkChars);
        const UTF16_T *s = static_cast<const UTF16_T *>(p1);
        for (size_t i = 0; i < n; ++i) g_shown += s[i];  // every character is readable
        return 0;
    }
    case WGL_CNT_TEXT_CLEAR_SEGS:
    case WGL_CNT_TEXT_DROP_FIRST_SEG:
    case WGL_CNT_TEXT_DROP_LAST_SEG: return 0;
    default: return -1;
    }
}
int32_t char_size(HANDLE_T, uint32_t code, int32_t *x, int32_t *y) {
    *y = 20;
    if (code >= 0x3000 && (code & 1) != 0) {  // a font without these glyphs
        *x = 0;
        return -12;
    }
    *x = 4 + static_cast<int32_t>(code % 13);
    return 0;
}
int32_t kern(HANDLE_T, uint32_t l, uint32_t r, int32_t *x, int32_t *y) {
    *x = static_cast<int32_t>((l ^ r) % 3) - 1;
    *y = 0;
    return 0;
}
BOOL_T has_kern(HANDLE_T) { return 1; }
int32_t synth(HANDLE_T, int32_t *w) {
    *w = 2;
    return 0;
}
void no_pause(uint32_t) {}

struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
};
void nfy(HANDLE_T, void *tag, uint32_t ev, uint32_t) {
    Done *d = static_cast<Done *>(tag);
    if (ev != TXT_NFY_SCAN_END && ev != TXT_NFY_SCAN_FAIL) return;
    std::lock_guard<std::mutex> g(d->m);  // the waiter frees d once it sees the end
    d->ended = true;
    d->cv.notify_all();
}

bool setup() {
    tvmw::fuzz::volume_start("txt");
    tvmw::fuzz::volume_mount("fixtxt");
    static const tvmw::txt::Ops kOps = {do_cmd, char_size, kern, has_kern, synth, no_pause};
    tvmw::txt::seam::set_ops(&kOps);
    check(x_txt_init() == TXTR_OK);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 4 || size > 64 * 1024) return 0;
    static const uint32_t kCodes[] = {3, 4, 7, 8, 9, 10, 11, 14, 1, 2, 0, 5};
    const uint32_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    g_width = static_cast<uint16_t>(data[1] * 3);
    g_rows = static_cast<uint16_t>(1 + data[2] % 8);
    uint32_t seed = data[3];
    HANDLE_T f = NULL_HANDLE;
    check(x_fm_open(NULL_HANDLE, "/mnt/fz/in.txt", FM_OPEN_CREATE | FM_OPEN_RDWR | FM_OPEN_TRUNC, 0644, 0, &f) ==
          FMR_OK);
    uint32_t done = 0;
    if (size > 4) check(x_fm_write(f, data + 4, static_cast<uint32_t>(size - 4), &done) == FMR_OK);
    check(x_fm_close(f) == FMR_OK);

    HANDLE_T h = NULL_HANDLE;
    check(x_txt_open("/mnt/fz/in.txt", 0, TXT_OPEN_MODE_READ, nullptr, nullptr, &h, 0) == TXTR_OK);
    HANDLE_T w = kWidget;
    // UTF-8 is shown only: scanned as single-byte text, then decoded.
    const uint32_t scan_code = code == 1 || code == 2 ? 7 : code;
    TXT_ATTR_T a[2] = {{TXT_ATTR_WIDGET, &w}, {TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{scan_code})}};
    check(x_txt_set_attr(h, 2, a) == TXTR_OK);
    check(x_txt_cancel_scan(h) == TXTR_OK);  // kerning and synthesis width
    Done d;
    check(x_txt_scan(h, 1 + seed % 50, nfy, &d) == TXTR_OK);
    {
        std::unique_lock<std::mutex> g(d.m);
        check(d.cv.wait_for(g, std::chrono::seconds(30), [&] { return d.ended; }));
    }
    if (code == 1 || code == 2) {
        a[1].pv_value = reinterpret_cast<void *>(uintptr_t{code});
        check(x_txt_set_attr(h, 2, a) == TXTR_OK);
    }
    uint16_t rows = 0;
    (void)x_txt_get_last_page_rows(h, &rows);  // -11 when the scan failed
    for (int step = 0; step < 12; ++step) {
        seed = seed * 1103515245u + 12345u;
        const uint16_t n = static_cast<uint16_t>((seed >> 16) % 12);
        switch ((seed >> 8) % 3) {
        case 0:
            (void)x_txt_get_page_data(h, n, nullptr, nullptr);  // pages past the text answer -11
            break;
        case 1:
            (void)x_txt_scroll_down_row(h, n);  // -11 when a page cannot be read back
            break;
        default:
            (void)x_txt_scroll_up_row(h, n);  // -15 only when a page cannot be read back
            break;
        }
    }
    check(x_txt_close(h) == TXTR_OK);
    return 0;
}
