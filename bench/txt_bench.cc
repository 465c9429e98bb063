// The text-file reader, each case beside the bare work it does, in one run.
//
// Layout: a 256 KB single-byte text of words and paragraphs scanned on the
// fixed-advance fake font and a fake widget (the reader's outside calls
// through its test seam, no pauses), all in CPU time of the process (the
// scan runs on its own thread):
// - the whole scan, its chunk reads through the file manager (an open, a
//   seek, a read and a close a 4 KB chunk, as the scan is written), against
//   a loop summing the same characters' advances through the same font call;
// - against that loop with the scan's own chunk reads (the same offsets and
//   lengths, recorded from a scan) in the same timed loop: the work the scan
//   cannot leave out, without the layout;
// - the scan with its chunk reads served from memory through the reader's
//   seam, against the bare loop: the layout stage alone (with the records,
//   events and thread hand-over of a scan).
//
// Page data: a single-byte text of about 4 KB a page in a segment text
// widget (DejaVu Sans) on the headless display; x_txt_get_page_data on
// pages 4 and 15 in turn, each a full window of seven pages, against the
// same seven reads through the file manager, the same widening and the
// same widget commands (clear, then one append a line of the shown page).
//
// Scroll step: one row down and one up in the middle of that text, against
// their two widget commands each (drop the first row and append, drop the
// last row and prepend), and against those commands with the work each
// scroll call must do besides: its statement's text formatted and written
// to standard output with one write. Beside them the statement each scroll
// call prints, and one such statement against snprintf and a write of the
// same text.
//
// Pacing: a 1 MB UTF-16 text scanned with the real pauses (10 ms after each
// 8 KB chunk): the time to the first page event and the scan's share of a
// core (process CPU over the wall time of the scan) are reported.
// bench-cpus: 1
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/wgl_bench_init.h"
#include "data/txt/txt_internal.h"
#include "platform/storage.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_fm.h"
#include "x_txt.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_test.h"
#include "x_wgl_text.h"

namespace {

using tvmw::txt::Ops;
namespace seam = tvmw::txt::seam;

HANDLE_T g_canvas = NULL_HANDLE;
const std::string kVol = "/mnt/txtbench";

void *word(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

bool setup_types() {
    return wgl_init_default_sys_resource() == WGLR_OK && x_wgl_test_default_font(FONT_DEJAVU) == 0 &&
           x_wgl_bdr_null_init() == WGLR_OK && x_wgl_text_init(3) == WGLR_OK;
}

// The file manager over a scratch folder with one volume, and the reader;
// once.
bool start_files() {
    static const bool ok = [] {
        tvmw::bench::os_start();
        std::string templ = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tvmw-txt-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) return false;
        tvmw::bench::remove_at_exit(templ);
        tvmw::platform::StoragePlatform p = tvmw::platform::storage_platform();
        p.root = templ;
        p.tmp_dir = templ;
        tvmw::platform::storage_platform_set(p);
        if (fm_init() != FMR_OK) return false;
        (void)x_fm_create_dir(NULL_HANDLE, "/dev", 0755);
        (void)x_fm_create_dir(NULL_HANDLE, "/mnt", 0755);
        (void)x_fm_create_dir(NULL_HANDLE, kVol.c_str(), 0755);
        (void)x_fm_make_entry(NULL_HANDLE, "/dev/usbdev_txtbench", FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644,
                              FM_DEV_TYPE_USB, 0);
        return x_fm_attach_file_system(NULL_HANDLE, "/dev/usbdev_txtbench", NULL_HANDLE, kVol.c_str()) == FMR_OK &&
               x_txt_init() == TXTR_OK;
    }();
    return ok;
}

// The same with the display and the widget types (the layout case runs
// without them, before them).
bool start() { return start_files() && tvmw::bench::wgl_start_with(setup_types, &g_canvas); }

bool put_file(const std::string &name, const std::string &bytes) {
    HANDLE_T h = NULL_HANDLE;
    uint32_t wrote = 0;
    if (x_fm_open(NULL_HANDLE, (kVol + "/" + name).c_str(), FM_OPEN_WRITE | FM_OPEN_CREATE | FM_OPEN_TRUNC, 0644, 0,
                  &h) != FMR_OK)
        return false;
    const bool ok =
        x_fm_write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &wrote) == FMR_OK && wrote == bytes.size();
    return x_fm_close(h) == FMR_OK && ok;
}

// Words of 2 to 9 letters, a paragraph break every 60 words.
std::string words(size_t size) {
    std::string t;
    uint32_t seed = 12345, n_words = 0;
    while (t.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t n = 2 + (seed >> 16) % 8;
        for (uint32_t i = 0; i < n; ++i) t.push_back(static_cast<char>('a' + (seed >> (i + 8)) % 26));
        t.push_back(++n_words % 60 == 0 ? '\n' : ' ');
    }
    t.resize(size);
    return t;
}

// The events of a scan, waited for.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    bool end = false, failed = false;
    uint32_t pages = 0;
    std::chrono::steady_clock::time_point first_page{};
    static void nfy(HANDLE_T, void *tag, uint32_t ev, uint32_t val) {
        Events *e = static_cast<Events *>(tag);
        std::lock_guard<std::mutex> g(e->m);
        if (ev == TXT_NFY_PAGE_READY && val == 1) e->first_page = std::chrono::steady_clock::now();
        if (ev == TXT_NFY_SCAN_END || ev == TXT_NFY_SCAN_FAIL) {
            e->end = true;
            e->failed = ev == TXT_NFY_SCAN_FAIL;
            e->pages = val;
            // Only the end is waited for: waking the waiter at every page
            // would charge its switches to the scan (one core).
            e->cv.notify_all();
        }
    }
    bool wait() {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::minutes(2), [this] { return end; }) && !failed;
    }
};

// CPU time of the whole process: the scan's thread and the caller's.
double cpu_seconds() {
    timespec ts{};
    (void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// An open reader on a widget, closed at the end.
struct Reader {
    HANDLE_T h = NULL_HANDLE;
    Reader(const std::string &name, HANDLE_T h_widget, uint32_t code) {
        if (x_txt_open((kVol + "/" + name).c_str(), 0, TXT_OPEN_MODE_READ, nullptr, nullptr, &h, 0) != TXTR_OK) {
            h = NULL_HANDLE;
            return;
        }
        HANDLE_T w = h_widget;
        TXT_ATTR_T a[2] = {{TXT_ATTR_WIDGET, &w}, {TXT_ATTR_CODE_TYPE, word(code)}};
        if (x_txt_set_attr(h, 2, a) != TXTR_OK) {
            (void)x_txt_close(h);  // a bench helper: nothing to report
            h = NULL_HANDLE;
        }
    }
    ~Reader() {
        if (h != NULL_HANDLE) (void)x_txt_close(h);  // (same)
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    // Scans to the end: the pages, or 0 when it failed.
    uint32_t scan(Events *ev) {
        if (h == NULL_HANDLE || x_txt_scan(h, 0xFFFF, Events::nfy, ev) != TXTR_OK || !ev->wait()) return 0;
        return ev->pages;
    }
    tvmw::txt::Obj *obj() const {
        tvmw::txt::Obj *o = nullptr;
        return tvmw::txt::get_obj(h, &o) == TXTR_OK ? o : nullptr;
    }
};

// ---- Layout on the fake font -------------------------------------------------

constexpr HANDLE_T kFakeWidget = 0x5151, kFakeFont = 0x7777;
constexpr int32_t kAdvance = 10;

int32_t fake_cmd(HANDLE_T, uint32_t c, void *p1, void *) {
    switch (c) {
    case WGL_CNT_TEXT_GET_FONT_HANDLE: *static_cast<HANDLE_T *>(p1) = kFakeFont; return 0;
    case WGL_CNT_TEXT_GET_INNER_WIDTH: *static_cast<uint16_t *>(p1) = 1000; return 0;
    case WGL_CMD_TEXT_GET_PAGE_LINES: *static_cast<uint16_t *>(p1) = 24; return 0;
    default: return 0;
    }
}
[[gnu::noinline]] int32_t fake_size(HANDLE_T h, uint32_t code, int32_t *x, int32_t *y) {
    *x = h == kFakeFont ? kAdvance + static_cast<int32_t>(code & 1) : 0;
    *y = 20;
    return 0;
}
int32_t fake_kern(HANDLE_T, uint32_t, uint32_t, int32_t *x, int32_t *y) {
    *x = *y = 0;
    return 0;
}
BOOL_T fake_has_kern(HANDLE_T) { return 0; }
int32_t fake_synth(HANDLE_T, int32_t *w) {
    *w = 0;
    return 0;
}
void no_pause(uint32_t) {}
const Ops kFakeOps = {fake_cmd, fake_size, fake_kern, fake_has_kern, fake_synth, no_pause};
const Ops kRealNoPause = {x_wgl_do_cmd,     x_fe_get_character_size,         x_fe_get_kerning,
                          x_fe_has_kerning, x_fe_get_add_width_by_synthesis, no_pause};

constexpr size_t kLayoutBytes = 256 * 1024;

// Chunk reads served from a copy of the file in memory through the
// reader's test seam.
std::string g_layout_text;
int32_t read_from_memory(HANDLE_T, uint32_t off, uint8_t *buf, uint32_t len, uint32_t *got) {
    *got = off < g_layout_text.size() ? std::min<uint32_t>(len, g_layout_text.size() - off) : 0;
    std::memcpy(buf, g_layout_text.data() + off, *got);
    return TXTR_OK;
}

// Scans of the layout text, each timed by the process's CPU time; from
// memory: the chunk reads served from memory, so that what is timed is the
// layout stage (with the scan's records, events and thread hand-over)
// without the file access.
void layout_scans(benchmark::State &state, bool from_memory) {
    g_layout_text = words(kLayoutBytes);
    if (!start_files() || !put_file("layout.txt", g_layout_text)) {
        state.SkipWithError("start-up");
        return;
    }
    seam::set_ops(&kFakeOps);
    if (from_memory) seam::set_file_reads(read_from_memory);
    {
        Reader r("layout.txt", kFakeWidget, 7);
        uint32_t pages = 0;
        for (auto _ : state) {
            Events ev;
            const double c0 = cpu_seconds();
            pages = r.scan(&ev);
            state.SetIterationTime(cpu_seconds() - c0);
            if (pages == 0) {
                state.SkipWithError("scan");
                break;
            }
        }
        state.counters["pages"] = pages;
    }
    seam::set_file_reads(nullptr);
    seam::set_ops(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLayoutBytes));
}
void BM_Layout_reader(benchmark::State &state) { layout_scans(state, false); }
void BM_Layout_reader_memory(benchmark::State &state) { layout_scans(state, true); }

// The same characters' advances summed through the same font call.
void BM_Layout_sum(benchmark::State &state) {
    const std::string t = words(kLayoutBytes);
    int32_t (*volatile size)(HANDLE_T, uint32_t, int32_t *, int32_t *) = fake_size;  // called as the reader does
    for (auto _ : state) {
        const double c0 = cpu_seconds();
        int64_t sum = 0;
        for (unsigned char c : t) {
            int32_t x = 0, y = 0;
            if (size(kFakeFont, c, &x, &y) == 0) sum += x;
        }
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(cpu_seconds() - c0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLayoutBytes));
}

// The reads the scan makes of the layout text: where each chunk starts
// (the scan position after each chunk, from the chunk fence) and its
// length. A chunk starts where the previous one's last whole line ended,
// so a line cut by a chunk's end is read twice.
std::vector<uint32_t> g_chunk_starts;
void record_chunk(HANDLE_T, uint32_t pos) { g_chunk_starts.push_back(pos); }

std::vector<std::pair<uint32_t, uint32_t>> layout_reads() {
    g_chunk_starts.assign(1, 0);
    seam::set_ops(&kFakeOps);
    seam::set_chunk_fence(record_chunk);
    {
        Reader r("layout.txt", kFakeWidget, 7);
        Events ev;
        if (r.scan(&ev) == 0) g_chunk_starts.clear();
    }
    seam::set_chunk_fence(nullptr);
    seam::set_ops(nullptr);
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    for (uint32_t at : g_chunk_starts) {
        if (at < kLayoutBytes) reads.emplace_back(at, std::min<uint32_t>(4096, kLayoutBytes - at));
    }
    return reads;
}

// The same reads as the scan (each chunk: an open, a seek, a read and a
// close through the file manager, the bytes widened into characters), and
// the characters each chunk brings that the one before did not, their
// advances summed through the same font call: the work the scan cannot
// leave out, without the layout.
void BM_Layout_sum_reads(benchmark::State &state) {
    if (!start_files() || !put_file("layout.txt", words(kLayoutBytes))) {
        state.SkipWithError("start-up");
        return;
    }
    const auto reads = layout_reads();
    if (reads.empty()) {
        state.SkipWithError("chunk reads");
        return;
    }
    const std::string path = kVol + "/layout.txt";
    std::vector<uint8_t> raw(4096);
    std::vector<UTF16_T> chars(4097);
    int32_t (*volatile size)(HANDLE_T, uint32_t, int32_t *, int32_t *) = fake_size;  // called as the reader does
    for (auto _ : state) {
        const double c0 = cpu_seconds();
        int64_t sum = 0;
        for (size_t k = 0; k < reads.size(); ++k) {
            HANDLE_T f = NULL_HANDLE;
            uint32_t got = 0;
            uint64_t at = 0;
            if (x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &f) != FMR_OK) {
                state.SkipWithError("open");
                return;
            }
            const bool ok = x_fm_lseek(f, reads[k].first, FM_SEEK_BGN, &at) == FMR_OK &&
                            x_fm_read(f, raw.data(), reads[k].second, &got) == FMR_OK && got == reads[k].second;
            if (x_fm_close(f) != FMR_OK || !ok) {
                state.SkipWithError("read");
                return;
            }
            for (uint32_t i = 0; i < got; ++i) chars[i] = raw[i];
            const uint32_t fresh = k + 1 < reads.size() ? reads[k + 1].first - reads[k].first : got;
            for (uint32_t i = 0; i < fresh; ++i) {
                int32_t x = 0, y = 0;
                if (size(kFakeFont, chars[i], &x, &y) == 0) sum += x;
            }
        }
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(cpu_seconds() - c0);
    }
    state.counters["chunks"] = static_cast<double>(reads.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLayoutBytes));
}

// All timed by the process's CPU time: the scan runs on its own thread.
BENCHMARK(BM_Layout_reader)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Layout_sum)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Layout_sum_reads)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Layout_reader_memory)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- Page data and scrolling on the text widget --------------------------------

constexpr GL_RECT_T kPageRect = {40, 20, 1240, 700};
constexpr GL_RECT_T kPagedRect = {40, 20, 1240, 340};  // about 4 KB of the text a page
constexpr size_t kPagedBytes = 24 * 4096;

// A segment text widget of 40 entries on the canvas, on the app's thread;
// NULL_HANDLE when it cannot be made.
HANDLE_T segment_widget(GL_RECT_T r) {
    HANDLE_T w = NULL_HANDLE;
    return x_wgl_create_widget(g_canvas, WGL_WIDGET_TYPE_TEXT, WGL_CONTENT_TYPE_TEXT, WGL_BORDER_NULL, &r, nullptr, 255,
                               WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_40, nullptr, &w) == WGLR_OK
               ? w
               : NULL_HANDLE;
}

// A segment text widget over the paged text, scanned; fn(widget, reader) on
// an application thread.
template <typename Fn>
void on_paged(benchmark::State &state, Fn fn) {
    if (!start() || !put_file("paged.txt", words(kPagedBytes))) {
        state.SkipWithError("start-up");
        return;
    }
    seam::set_ops(&kRealNoPause);
    tvmw::bench::wgl_on_app([&] {
        const HANDLE_T w = segment_widget(kPagedRect);
        if (w == NULL_HANDLE) {
            state.SkipWithError("text widget");
            return;
        }
        // A small size: about 4 KB of the text on a page.
        WGL_FONT_INFO_T fi{};
        (void)x_wgl_get_system_font(&fi);  // the test font, installed at start
        fi.e_font_size = FE_FNT_SIZE_CUSTOM;
        fi.ui1_custom_size = 11;
        (void)x_wgl_do_cmd(w, WGL_CMD_COMMON_SET_FONT, &fi, nullptr);  // a font the widget can make
        {
            Reader rd("paged.txt", w, 7);
            Events ev;
            const uint32_t pages = rd.scan(&ev);
            tvmw::txt::Obj *o = rd.obj();
            if (pages < 19 || o == nullptr) {
                state.SkipWithError(("scan: " + std::to_string(pages) + " pages").c_str());
            } else {
                state.counters["page_bytes"] = static_cast<double>(kPagedBytes) / pages;
                state.counters["rows"] = o->ui2_rows;
                fn(w, rd, o);
            }
        }
        (void)x_wgl_destroy_widget(w);
    });
    seam::set_ops(nullptr);
}

constexpr uint16_t kPageA = 4, kPageB = 15;  // windows 1-7 and 12-18: each call reads all seven

void BM_PageData_reader(benchmark::State &state) {
    on_paged(state, [&](HANDLE_T, Reader &rd, tvmw::txt::Obj *) {
        bool b = false;
        for (auto _ : state) {
            if (x_txt_get_page_data(rd.h, b ? kPageB : kPageA, nullptr, nullptr) != TXTR_OK) {
                state.SkipWithError("page data");
                break;
            }
            b = !b;
        }
    });
}

// One page of the window: where it lies in the file and its lines (start,
// count) in its characters.
struct BarePage {
    uint32_t off, len;
    std::vector<std::pair<uint32_t, uint16_t>> lines;
};

std::vector<BarePage> window(const tvmw::txt::Obj *o, uint16_t cur) {
    std::vector<BarePage> out;
    const uint16_t first = cur > 3 ? static_cast<uint16_t>(cur - 3) : 0;
    for (const tvmw::txt::Page *p = o->pt_first_page; p != nullptr; p = p->next) {
        if (p->ui2_index < first || p->ui2_index >= first + 7) continue;
        BarePage bp{p->ui4_offset, p->ui4_len, {}};
        if (p->ui2_index == cur)
            for (const tvmw::txt::Line *l = p->first; l != nullptr; l = l->next)
                bp.lines.emplace_back(l->ui4_char_off, l->ui2_count);
        out.push_back(bp);
    }
    return out;
}

// The same reads, widening and widget commands as one full page display.
[[gnu::noinline]] bool bare_page(HANDLE_T w, const std::string &path, const std::vector<BarePage> &win,
                                 std::vector<uint8_t> &buf, std::vector<std::vector<UTF16_T>> &chars) {
    if (x_wgl_do_cmd(w, WGL_CNT_TEXT_CLEAR_SEGS, nullptr, nullptr) != WGLR_OK) return false;
    for (size_t k = 0; k < win.size(); ++k) {
        const BarePage &p = win[k];
        HANDLE_T f = NULL_HANDLE;
        uint32_t got = 0;
        if (x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &f) != FMR_OK) return false;
        uint64_t at = 0;
        const bool ok = x_fm_lseek(f, p.off, FM_SEEK_BGN, &at) == FMR_OK &&
                        x_fm_read(f, buf.data(), p.len, &got) == FMR_OK && got == p.len;
        if (x_fm_close(f) != FMR_OK || !ok) return false;
        chars[k].assign(p.len + 1, 0);
        for (uint32_t i = 0; i < p.len; ++i) chars[k][i] = buf[i];
        for (const auto &l : p.lines) {
            if (x_wgl_do_cmd(w, WGL_CNT_TEXT_APPEND_SEG, chars[k].data() + l.first, word(l.second)) != WGLR_OK)
                return false;
        }
    }
    return true;
}

void BM_PageData_bare(benchmark::State &state) {
    on_paged(state, [&](HANDLE_T w, Reader &, tvmw::txt::Obj *o) {
        const std::vector<BarePage> wa = window(o, kPageA - 1), wb = window(o, kPageB - 1);
        std::vector<uint8_t> buf(o->ui4_longest_page + 1);
        std::vector<std::vector<UTF16_T>> chars(7);
        const std::string path = kVol + "/paged.txt";
        bool b = false;
        for (auto _ : state) {
            if (!bare_page(w, path, b ? wb : wa, buf, chars)) {
                state.SkipWithError("bare page");
                break;
            }
            b = !b;
        }
    });
}

BENCHMARK(BM_PageData_reader)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PageData_bare)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr uint16_t kScrollPage = 10;

void BM_ScrollStep_reader(benchmark::State &state) {
    on_paged(state, [&](HANDLE_T, Reader &rd, tvmw::txt::Obj *) {
        if (x_txt_get_page_data(rd.h, kScrollPage, nullptr, nullptr) != TXTR_OK) {
            state.SkipWithError("page data");
            return;
        }
        for (auto _ : state) {
            (void)x_txt_scroll_down_row(rd.h, 1);  // in the middle of the text: it moves
            (void)x_txt_scroll_up_row(rd.h, 1);    // (same)
        }
        state.counters["steps"] = 2;
    });
}

// The line below the shown rows and the first shown row, as the reader's
// cache holds them: the lines a step down and a step up put in.
void scroll_lines(const tvmw::txt::Obj *o, const tvmw::txt::CLine **below, const tvmw::txt::CLine **top) {
    for (const tvmw::txt::CPage *p = o->pt_first_cpage; p != nullptr; p = p->next)
        for (const tvmw::txt::CLine *l = p->first; l != nullptr; l = l->next) {
            if (l->ui4_index == o->ui4_last_shown + 1) *below = l;
            if (l->ui4_index == o->ui4_first_shown) *top = l;
        }
}

// The two widget commands of each of those steps, with the same lines;
// with_stmt: and the work every scroll call must do besides, its
// statement's text formatted into a 512-byte buffer and written to standard
// output with one write, as the debug output does.
void bare_scroll(benchmark::State &state, bool with_stmt) {
    on_paged(state, [&](HANDLE_T w, Reader &rd, tvmw::txt::Obj *o) {
        if (x_txt_get_page_data(rd.h, kScrollPage, nullptr, nullptr) != TXTR_OK) {
            state.SkipWithError("page data");
            return;
        }
        const tvmw::txt::CLine *a = nullptr, *t = nullptr;
        scroll_lines(o, &a, &t);
        if (a == nullptr || t == nullptr) {
            state.SkipWithError("lines");
            return;
        }
        char buf[512];
        const auto stmt = [&] {
            if (!with_stmt) return;
            const int n =
                std::snprintf(buf, sizeof buf, "[TXT] x_txt_scroll_up_row: h_txt:%x \n\r", static_cast<unsigned>(rd.h));
            benchmark::DoNotOptimize(write(STDOUT_FILENO, buf, static_cast<size_t>(n)));
        };
        for (auto _ : state) {
            stmt();
            (void)x_wgl_do_cmd(w, WGL_CNT_TEXT_DROP_FIRST_SEG, nullptr, nullptr);  // a shown row
            (void)x_wgl_do_cmd(w, WGL_CNT_TEXT_APPEND_SEG, const_cast<UTF16_T *>(a->pw2), word(a->ui2_count));
            stmt();
            (void)x_wgl_do_cmd(w, WGL_CNT_TEXT_DROP_LAST_SEG, nullptr, nullptr);  // (same)
            (void)x_wgl_do_cmd(w, WGL_CNT_TEXT_PREPEND_SEG, const_cast<UTF16_T *>(t->pw2), word(t->ui2_count));
        }
        state.counters["steps"] = 2;
    });
}
void BM_ScrollStep_bare(benchmark::State &state) { bare_scroll(state, false); }
void BM_ScrollStep_bare_stmt(benchmark::State &state) { bare_scroll(state, true); }

// The statement each scroll call prints, twice: most of a step's cost.
void BM_ScrollStep_statements(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("start-up");
        return;
    }
    for (auto _ : state) {
        (void)x_dbg_stmt("[TXT] x_txt_scroll_up_row: h_txt:%x \n\r", 0x4242u);  // as the reader prints it
        (void)x_dbg_stmt("[TXT] x_txt_scroll_up_row: h_txt:%x \n\r", 0x4242u);  // (same)
    }
}

// One debug statement (the scroll calls' own), against the C library
// formatting the same text into a buffer of the same size and writing it
// with one write to the same standard output: the lock, the newline
// conversion and the library's engine are what ours adds.
void BM_DbgStmt(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("start-up");
        return;
    }
    for (auto _ : state) (void)x_dbg_stmt("[TXT] x_txt_scroll_up_row: h_txt:%x \n\r", 0x4242u);
}

void BM_DbgStmt_snprintf_write(benchmark::State &state) {
    char buf[512];
    for (auto _ : state) {
        const int n = std::snprintf(buf, sizeof buf, "[TXT] x_txt_scroll_up_row: h_txt:%x \n\r", 0x4242u);
        benchmark::DoNotOptimize(write(STDOUT_FILENO, buf, static_cast<size_t>(n)));
    }
}

BENCHMARK(BM_DbgStmt)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DbgStmt_snprintf_write)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK(BM_ScrollStep_reader)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScrollStep_bare)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScrollStep_bare_stmt)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScrollStep_statements)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- Pacing ------------------------------------------------------------------

// English and Chinese paragraphs in UTF-16 little-endian, 1 MB.
std::string mixed_utf16(size_t size) {
    static const char16_t kZh[] =
        u"\u7528\u6237\u4ece\u4f18\u76d8\u6253\u5f00\u8bf4\u660e\u4e66\u3001\u6b4c\u8bcd"
        u"\u548c\u7535\u5b50\u4e66\u3002";
    std::u16string t;
    const std::string en = words(4000);
    size_t k = 0;
    while (t.size() * 2 + 2 < size) {
        if (k % 2 == 0) {
            for (char c : en.substr((k * 613) % 3000, 600)) t.push_back(static_cast<char16_t>(c));
        } else {
            for (int i = 0; i < 12; ++i) t += kZh;
        }
        t.push_back(u'\n');
        ++k;
    }
    std::string out("\xFF\xFE", 2);
    for (char16_t c : t) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    out.resize(size);
    return out;
}

void BM_Scan1MB_paced(benchmark::State &state) {
    constexpr size_t kSize = 1024 * 1024;
    if (!start() || !put_file("paced.txt", mixed_utf16(kSize))) {
        state.SkipWithError("start-up");
        return;
    }
    tvmw::bench::wgl_on_app([&] {
        const HANDLE_T w = segment_widget(kPageRect);
        if (w == NULL_HANDLE) {
            state.SkipWithError("text widget");
            return;
        }
        {
            Reader rd("paced.txt", w, 3);
            double first_ms = 0, scan_s = 0, cpu = 0;
            uint32_t pages = 0;
            for (auto _ : state) {
                Events ev;
                const auto t0 = std::chrono::steady_clock::now();
                const double c0 = cpu_seconds();
                pages = rd.scan(&ev);
                const double c1 = cpu_seconds();
                const auto t1 = std::chrono::steady_clock::now();
                if (pages == 0) {
                    state.SkipWithError("scan");
                    break;
                }
                std::lock_guard<std::mutex> g(ev.m);
                first_ms += std::chrono::duration<double, std::milli>(ev.first_page - t0).count();
                scan_s += std::chrono::duration<double>(t1 - t0).count();
                cpu += c1 - c0;
            }
            const double n = static_cast<double>(state.iterations());
            if (n > 0) {
                state.counters["first_page_ms"] = first_ms / n;
                state.counters["scan_s"] = scan_s / n;
                state.counters["cpu_share"] = cpu / scan_s;
                state.counters["pages"] = pages;
            }
        }
        (void)x_wgl_destroy_widget(w);
    });
}

BENCHMARK(BM_Scan1MB_paced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
