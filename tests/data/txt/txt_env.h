// Shared by the text-file reader's tests: the file manager with one volume
// for the generated texts, a fixed-advance fake font and a line-recording
// fake text widget installed through the reader's test seam (so no test
// needs FreeType or DirectFB), and a recorder of the reader's events.
#ifndef TVMW_TESTS_DATA_TXT_TXT_ENV_H
#define TVMW_TESTS_DATA_TXT_TXT_ENV_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/txt/txt_internal.h"
#include "storage/fm_env.h"
#include "x_handle.h"
#include "x_txt.h"
#include "x_wgl_text.h"

namespace tvmw::test {

inline std::string &txt_volume() {
    static std::string mp;
    return mp;
}

class TxtEnv : public FmEnv {
public:
    void SetUp() override {
        FmEnv::SetUp();
        if (!first_set_up<TxtEnv>()) return;
        txt_volume() = attach_volume("txt");
        ASSERT_EQ(x_txt_init(), TXTR_OK);
    }
};

using U16 = std::u16string;

// The fake font and widget: 10 pixels a character unless told otherwise;
// a character listed as missing answers -12 with no advance, as the font
// engine does for a character the font lacks.
struct Fakes {
    static constexpr HANDLE_T kWidget = 0x5151, kFont = 0x7777;
    std::mutex m;
    int32_t advance = 10;
    std::map<UTF16_T, int32_t> advances;
    bool missing_cjk = false;
    uint16_t width = 100;
    uint16_t rows = 3;
    int32_t synth = 0;
    bool kerning = false;
    std::deque<U16> lines;  // the widget's rows
    long commands = 0;
    int32_t fail_append = 0;               // nonzero: appends answer it
    std::map<UTF16_T, int32_t> fail_size;  // characters whose size query answers this result
    // The widget shows the system font, which it makes at first use: no
    // font handle until its rows are counted.
    bool font_pending = false;
    // Run once, unlocked, at the next width query (x_txt_scan asks it while
    // it checks a request): what another thread does at that moment.
    std::function<void()> on_inner_width;

    static Fakes *&cur() {
        static Fakes *p = nullptr;
        return p;
    }
    static int32_t do_cmd(HANDLE_T h, uint32_t c, void *p1, void *p2) {
        Fakes &f = *cur();
        if (c == WGL_CNT_TEXT_GET_INNER_WIDTH) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> g(f.m);
                fn.swap(f.on_inner_width);
            }
            if (fn) fn();
        }
        std::lock_guard<std::mutex> g(f.m);
        ++f.commands;
        if (h != kWidget) return -1;
        switch (c) {
        case WGL_CNT_TEXT_GET_FONT_HANDLE:
            *static_cast<HANDLE_T *>(p1) = f.font_pending ? NULL_HANDLE : kFont;
            return 0;
        case WGL_CNT_TEXT_GET_INNER_WIDTH: *static_cast<uint16_t *>(p1) = f.width; return 0;
        case WGL_CMD_TEXT_GET_PAGE_LINES:
            f.font_pending = false;
            *static_cast<uint16_t *>(p1) = f.rows;
            return 0;
        case WGL_CNT_TEXT_APPEND_SEG:
        case WGL_CNT_TEXT_PREPEND_SEG: {
            if (f.fail_append != 0) return f.fail_append;
            U16 s(static_cast<const char16_t *>(p1), static_cast<size_t>(reinterpret_cast<uintptr_t>(p2)));
            if (c == WGL_CNT_TEXT_APPEND_SEG) {
                f.lines.push_back(s);
            } else {
                f.lines.push_front(s);
            }
            return 0;
        }
        case WGL_CNT_TEXT_CLEAR_SEGS: f.lines.clear(); return 0;
        case WGL_CNT_TEXT_DROP_FIRST_SEG:
            if (!f.lines.empty()) f.lines.pop_front();
            return 0;
        case WGL_CNT_TEXT_DROP_LAST_SEG:
            if (!f.lines.empty()) f.lines.pop_back();
            return 0;
        default: return -1;
        }
    }
    // Font calls on anything but the font answer -1, as the font engine does.
    static int32_t char_size(HANDLE_T h, uint32_t code, int32_t *x, int32_t *y) {
        Fakes &f = *cur();
        *x = 0;
        *y = 20;
        if (h != kFont) return -1;
        auto bad = f.fail_size.find(static_cast<UTF16_T>(code));
        if (bad != f.fail_size.end()) return bad->second;
        if (f.missing_cjk && code >= 0x3000) {
            *x = 0;
            return -12;
        }
        auto it = f.advances.find(static_cast<UTF16_T>(code));
        *x = it != f.advances.end() ? it->second : f.advance;
        return 0;
    }
    static int32_t kern(HANDLE_T h, uint32_t l, uint32_t r, int32_t *x, int32_t *y) {
        *x = (h == kFont && l == 'A' && r == 'V') ? -3 : 0;
        *y = 0;
        return h == kFont ? 0 : -1;
    }
    static BOOL_T has_kern(HANDLE_T h) { return h == kFont && cur()->kerning ? 1 : 0; }
    static int32_t synth_w(HANDLE_T h, int32_t *w) {
        *w = h == kFont ? cur()->synth : 0;
        return h == kFont ? 0 : -1;
    }
    // The scan's pauses are recorded, never slept: the tests see the pacing
    // asked for (pauses and chunk boundaries in order) without the time.
    std::vector<uint32_t> paces;
    static constexpr uint32_t kChunkMark = 0xFFFFFFFFu;
    static void no_pause(uint32_t ms) {
        Fakes &f = *cur();
        std::lock_guard<std::mutex> g(f.m);
        f.paces.push_back(ms);
    }
    static void chunk_mark(HANDLE_T, uint32_t) {
        Fakes &f = *cur();
        std::lock_guard<std::mutex> g(f.m);
        f.paces.push_back(kChunkMark);
    }
    std::vector<uint32_t> pacing() {
        std::lock_guard<std::mutex> g(m);
        return paces;
    }

    Fakes() {
        cur() = this;
        static const tvmw::txt::Ops kOps = {do_cmd, char_size, kern, has_kern, synth_w, no_pause};
        tvmw::txt::seam::set_ops(&kOps);
    }
    ~Fakes() {
        tvmw::txt::seam::set_ops(nullptr);
        cur() = nullptr;
    }
    std::vector<U16> shown() {
        std::lock_guard<std::mutex> g(m);
        return {lines.begin(), lines.end()};
    }
};

// The events of one reader, waited for with a deadline.
struct TxtEvents {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    static void nfy(HANDLE_T, void *tag, uint32_t ev, uint32_t val) {
        TxtEvents *e = static_cast<TxtEvents *>(tag);
        // Notified under the lock: the waiter may free the recorder as soon
        // as it sees the event.
        std::lock_guard<std::mutex> g(e->m);
        e->got.emplace_back(ev, val);
        e->cv.notify_all();
    }
    // Waits for the scan's end (event 1) or failure (event 2).
    bool wait_end(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, limit, [this] {
            for (auto &e : got) {
                if (e.first == TXT_NFY_SCAN_END || e.first == TXT_NFY_SCAN_FAIL) return true;
            }
            return false;
        });
    }
    std::vector<std::pair<uint32_t, uint32_t>> all() {
        std::lock_guard<std::mutex> g(m);
        return got;
    }
    std::vector<uint32_t> of(uint32_t ev) {
        std::vector<uint32_t> v;
        for (auto &e : all()) {
            if (e.first == ev) v.push_back(e.second);
        }
        return v;
    }
};

inline std::string txt_path(const std::string &name) { return txt_volume() + "/" + name; }
inline void put_file(const std::string &name, const std::string &bytes) { write_real(real(txt_path(name)), bytes); }

// Text encoders for the generated files.
inline std::string utf16le(const U16 &s, bool bom = true) {
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}
inline std::string utf16be(const U16 &s, bool bom = true) {
    std::string out = bom ? std::string("\xFE\xFF", 2) : std::string();
    for (char16_t c : s) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}
inline U16 widen(const std::string &s) {
    U16 out;
    for (unsigned char c : s) out += static_cast<char16_t>(c);
    return out;
}

// An open reader on the fake widget, closed at the end.
class Reader {
public:
    explicit Reader(const std::string &name, uint32_t code = 0) {
        EXPECT_EQ(x_txt_open(txt_path(name).c_str(), 0, TXT_OPEN_MODE_READ, nullptr, nullptr, &h, 0), TXTR_OK);
        HANDLE_T w = Fakes::kWidget;
        TXT_ATTR_T a[2] = {{TXT_ATTR_WIDGET, &w}, {TXT_ATTR_CODE_TYPE, reinterpret_cast<void *>(uintptr_t{code})}};
        EXPECT_EQ(x_txt_set_attr(h, code != 0 ? 2 : 1, a), TXTR_OK);
    }
    ~Reader() {
        if (h != NULL_HANDLE) {
            EXPECT_EQ(x_txt_close(h), TXTR_OK);
        }
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Scans and waits for the end; answers the pages counted (-1: failed).
    int64_t scan(uint32_t limit = 0xFFFF) {
        ev = std::make_unique<TxtEvents>();
        if (x_txt_scan(h, limit, TxtEvents::nfy, ev.get()) != TXTR_OK) return -2;
        if (!ev->wait_end()) return -3;
        auto end = ev->of(TXT_NFY_SCAN_END);
        return end.empty() ? -1 : static_cast<int64_t>(end.back());
    }
    tvmw::txt::Obj *obj() const {
        tvmw::txt::Obj *o = nullptr;
        EXPECT_EQ(tvmw::txt::get_obj(h, &o), TXTR_OK);
        return o;
    }
    // Lines per page as the page records hold them.
    std::vector<std::vector<uint16_t>> layout() const {
        std::vector<std::vector<uint16_t>> out;
        for (const tvmw::txt::Page *p = obj()->pt_first_page; p != nullptr; p = p->next) {
            out.emplace_back();
            for (const tvmw::txt::Line *l = p->first; l != nullptr; l = l->next) out.back().push_back(l->ui2_count);
        }
        return out;
    }
    // Every published page's lines, read back through page display.
    std::vector<U16> all_lines(Fakes &f) {
        std::vector<U16> out;
        uint16_t pages = obj()->ui2_pages_published.load();
        for (uint16_t p = 1; p <= pages; ++p) {
            EXPECT_EQ(x_txt_get_page_data(h, p, nullptr, nullptr), TXTR_OK) << p;
            for (auto &l : f.shown()) out.push_back(l);
        }
        return out;
    }

    HANDLE_T h = NULL_HANDLE;
    std::unique_ptr<TxtEvents> ev;
};

inline U16 join(const std::vector<U16> &v) {
    U16 s;
    for (auto &l : v) s += l;
    return s;
}

}  // namespace tvmw::test

#endif
