// The kit's page store (x_wgl_test.h): the host's side of the widgets that
// borrow its pages, counting every take, get and hand-back per reference,
// and freeing a page's buffers the moment it is handed back. The teletext
// widget's descriptions, hand-backs and notifications go through it too.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "x_thread.h"
#include "x_wgl_sbtl.h"
#include "x_wgl_test.h"
#include "x_wgl_ttx.h"

// Stands in for a host that lends pages to subtitle and teletext widgets, and keeps the books on
// them by page reference. A test fills pages with buffers and descriptions, then gives the widget
// callbacks whose tag is the store; these come back through the take, get and hand-back calls
// below. Handing a page back drops its contents, while its counts stay for the test to check
// afterwards. One mutex guards the shared state, and a latch can hold a get in mid-call so that a
// test can act meanwhile.
struct _WGL_TEST_STORE_T {
    struct Page {
        // Each buffer exactly as long as asked: one byte past it is outside
        // the allocation, as the host's own would be.
        std::vector<std::unique_ptr<uint8_t[]>> bufs;
        // The pixel and colour pointers of these regions lead into bufs of the same page, so the
        // two must be freed together.
        std::vector<WGL_SBTL_RGN_T> regions;
        std::unique_ptr<WGL_TTX_PAGE_INFO_T> ttx_page;
        std::unique_ptr<WGL_TTX_ADDON_INFO_T> ttx_addon;
    };
    // Not recursive: code that holds it must not call the x_wgl_test_store_ functions or ttx_log,
    // which lock it themselves.
    std::mutex mu;
    // Serves both sides of the latch, a get announcing that it is held and the latch being lifted,
    // hence notify_all.
    std::condition_variable cv;
    std::map<uintptr_t, Page> pages;
    // Kept apart from pages, because a hand-back erases the page and the counts must outlive it.
    std::map<uintptr_t, uint32_t> takes, gets, backs;
    uint32_t faults = 0;
    uint32_t foreign = 0;
    int32_t take_answer = 0;
    HANDLE_T h_expect = NULL_HANDLE;
    bool endless = false;
    bool latched = false;
    // How many gets are waiting at the latch right now, not a running total.
    uint32_t held = 0;
    std::unique_ptr<WGL_TTX_PAGE_INFO_T> ttx_any_page;
    std::unique_ptr<WGL_TTX_ADDON_INFO_T> ttx_any_addon;
    std::deque<WGL_TEST_TTX_LOG_T> ttx_log;

    // Under mu.
    void check_thread() {
        if (h_expect == NULL_HANDLE) return;
        HANDLE_T self = NULL_HANDLE;
        // A thread whose own handle cannot be found counts as foreign too.
        if (x_thread_self(&self) != OSR_OK || self != h_expect) ++foreign;
    }
    // Needs mu held. Null data gives a zeroed buffer; the pointer is good until the page is handed
    // back or the store destroyed.
    uint8_t *buffer(uintptr_t z_page, const void *pv_data, size_t z_len) {
        std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[z_len]);
        if (b == nullptr) return nullptr;
        if (pv_data != nullptr)
            std::memcpy(b.get(), pv_data, z_len);
        else
            std::memset(b.get(), 0, z_len);
        // Creates the page on first use, so a test needs no separate step to add one.
        Page &p = pages[z_page];
        p.bufs.push_back(std::move(b));
        // The vector may move its pointers as it grows, but not the arrays, so addresses given out
        // earlier stay valid.
        return p.bufs.back().get();
    }
};

namespace {

using Store = _WGL_TEST_STORE_T;

uint32_t count_of(const std::map<uintptr_t, uint32_t> &m, uintptr_t z_page) {
    const auto it = m.find(z_page);
    return it != m.end() ? it->second : 0;
}

int32_t sbtl_lock(uintptr_t z_page, void *pv_tag) {
    return x_wgl_test_store_take(static_cast<Store *>(pv_tag), z_page);
}

void sbtl_unlock(uintptr_t z_page, void *pv_tag) { x_wgl_test_store_hand_back(static_cast<Store *>(pv_tag), z_page); }

// Answers 0 with a region and 1 past the last: with two regions, indexes 0 and 1 succeed and 2
// ends the list. The get is counted even when nothing is found.
int32_t sbtl_get(uintptr_t z_page, void *pv_tag, uint16_t ui2_idx, WGL_SBTL_RGN_T *pt_rgn) {
    auto *s = static_cast<Store *>(pv_tag);
    x_wgl_test_store_get(s, z_page);
    std::lock_guard<std::mutex> g(s->mu);
    const auto it = s->pages.find(z_page);
    if (it == s->pages.end() || it->second.regions.empty()) return 1;
    const std::vector<WGL_SBTL_RGN_T> &r = it->second.regions;
    // An endless store ignores the index and repeats the first region, so the list has no end.
    if (!s->endless && ui2_idx >= r.size()) return 1;
    *pt_rgn = r[s->endless ? 0 : ui2_idx];
    return 0;
}

// A teletext description: the page's (or add-on's) own, else the fallback.
template <typename Info>
int32_t ttx_describe(Store *s, uintptr_t z_ref, Info *pt_out, std::unique_ptr<Info> Store::Page::*own,
                     const std::unique_ptr<Info> &fallback) {
    // Comes before the lock because it locks mu itself and may wait at the latch; the page is
    // looked up afterwards, so a change made while it was held is seen.
    x_wgl_test_store_get(s, z_ref);
    std::lock_guard<std::mutex> g(s->mu);
    const auto it = s->pages.find(z_ref);
    const Info *src = it != s->pages.end() && (it->second.*own) != nullptr ? (it->second.*own).get() : fallback.get();
    // The copy below is made under mu, so a hand-back in another thread cannot free the source
    // halfway.
    if (src == nullptr || pt_out == nullptr) return -1;
    *pt_out = *src;
    return 0;
}

// A copy of the record as the reference's description.
template <typename Info>
int32_t ttx_add(Store *s, uintptr_t z_ref, const Info *pt_info, std::unique_ptr<Info> Store::Page::*own) {
    if (s == nullptr || pt_info == nullptr) return WGLR_INV_ARG;
    std::unique_ptr<Info> copy(new (std::nothrow) Info(*pt_info));
    if (copy == nullptr) return WGLR_INV_ARG;
    std::lock_guard<std::mutex> g(s->mu);
    // A second record for the same reference replaces the first. Pages and add-ons share this map,
    // so a page and an add-on with equal references share one entry and one set of counts.
    s->pages[z_ref].*own = std::move(copy);
    return 0;
}

void ttx_log(Store *s, uint32_t ui4_kind, uint32_t ui4_code, HANDLE_T h_widget, uintptr_t z_value) {
    std::lock_guard<std::mutex> g(s->mu);
    s->ttx_log.push_back(WGL_TEST_TTX_LOG_T{ui4_kind, ui4_code, h_widget, z_value});
}

int32_t ttx_get_page(uintptr_t z_page, void *pv_tag, WGL_TTX_PAGE_INFO_T *pt_info) {
    auto *s = static_cast<Store *>(pv_tag);
    return ttx_describe(s, z_page, pt_info, &Store::Page::ttx_page, s->ttx_any_page);
}

int32_t ttx_get_addon(uintptr_t z_addon, void *pv_tag, WGL_TTX_ADDON_INFO_T *pt_info) {
    auto *s = static_cast<Store *>(pv_tag);
    return ttx_describe(s, z_addon, pt_info, &Store::Page::ttx_addon, s->ttx_any_addon);
}

// The log entry first: a test that finds the count waits for nothing more.
void ttx_free_page(uintptr_t z_page, void *pv_tag) {
    ttx_log(static_cast<Store *>(pv_tag), WGL_TEST_TTX_LOG_PAGE, 0, NULL_HANDLE, z_page);
    x_wgl_test_store_hand_back(static_cast<Store *>(pv_tag), z_page);
}

void ttx_free_addon(uintptr_t z_addon, void *pv_tag) {
    ttx_log(static_cast<Store *>(pv_tag), WGL_TEST_TTX_LOG_ADDON, 0, NULL_HANDLE, z_addon);
    x_wgl_test_store_hand_back(static_cast<Store *>(pv_tag), z_addon);
}

// The value is logged as a number and not read through, so the log does not depend on how long it
// lives.
void ttx_nfy(HANDLE_T h_widget, uint32_t ui4_code, void *pv_tag, void *pv_value) {
    ttx_log(static_cast<Store *>(pv_tag), WGL_TEST_TTX_LOG_NFY, ui4_code, h_widget,
            reinterpret_cast<uintptr_t>(pv_value));
}

}  // namespace

extern "C" {

WGL_TEST_STORE_T *x_wgl_test_store_create(void) { return new (std::nothrow) Store; }

// Frees the pages still out as well, so no widget may still hold the callbacks and no get may be
// waiting at the latch.
void x_wgl_test_store_destroy(WGL_TEST_STORE_T *pt_store) { delete pt_store; }

void *x_wgl_test_store_buffer(WGL_TEST_STORE_T *pt_store, uintptr_t z_page, const void *pv_data, uint32_t ui4_len) {
    if (pt_store == nullptr || ui4_len == 0) return nullptr;
    std::lock_guard<std::mutex> g(pt_store->mu);
    return pt_store->buffer(z_page, pv_data, ui4_len);
}

int32_t x_wgl_test_store_take(WGL_TEST_STORE_T *pt_store, uintptr_t z_page) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    pt_store->check_thread();
    // Counted whatever take_answer is.
    ++pt_store->takes[z_page];
    return pt_store->take_answer;
}

void x_wgl_test_store_get(WGL_TEST_STORE_T *pt_store, uintptr_t z_page) {
    std::unique_lock<std::mutex> lk(pt_store->mu);
    if (pt_store->latched) {
        ++pt_store->held;
        pt_store->cv.notify_all();
        // The wait lets go of mu, so other calls go on while this one is held. The get is counted
        // after the release, so a held one does not show in the count yet.
        pt_store->cv.wait(lk, [&] { return !pt_store->latched; });
        --pt_store->held;
    }
    pt_store->check_thread();
    ++pt_store->gets[z_page];
}

void x_wgl_test_store_hand_back(WGL_TEST_STORE_T *pt_store, uintptr_t z_page) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    pt_store->check_thread();
    // One take and two hand-backs give one fault: the second makes 2 against 1.
    if (++pt_store->backs[z_page] > count_of(pt_store->takes, z_page)) ++pt_store->faults;
    pt_store->pages.erase(z_page);  // the buffers go: a later read is a use after free
}

void x_wgl_test_store_set_take_answer(WGL_TEST_STORE_T *pt_store, int32_t i4_answer) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    pt_store->take_answer = i4_answer;
}

// NULL_HANDLE turns the check off; calls already counted as foreign stay counted.
void x_wgl_test_store_expect_thread(WGL_TEST_STORE_T *pt_store, HANDLE_T h_thread) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    pt_store->h_expect = h_thread;
}

uint32_t x_wgl_test_store_count(WGL_TEST_STORE_T *pt_store, uintptr_t z_page, uint32_t ui4_kind) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    switch (ui4_kind) {
    case WGL_TEST_STORE_TAKES: return count_of(pt_store->takes, z_page);
    case WGL_TEST_STORE_GETS: return count_of(pt_store->gets, z_page);
    case WGL_TEST_STORE_HAND_BACK: return count_of(pt_store->backs, z_page);
    default: return 0;
    }
}

uint32_t x_wgl_test_store_faults(WGL_TEST_STORE_T *pt_store) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    return pt_store->faults;
}

uint32_t x_wgl_test_store_unreturned(WGL_TEST_STORE_T *pt_store, uintptr_t *pz_first) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    uint32_t n = 0;
    uintptr_t first = 0;
    for (const auto &[ref, takes] : pt_store->takes) {
        // With reference 5 taken twice and returned once, and 9 taken once and not returned, the
        // result is 2 and the first is 5. Surplus hand-backs are left to the fault count.
        if (count_of(pt_store->backs, ref) >= takes) continue;
        if (n++ == 0) first = ref;  // the map is ordered: the smallest
    }
    if (pz_first != nullptr) *pz_first = first;
    return n;
}

uint32_t x_wgl_test_store_foreign(WGL_TEST_STORE_T *pt_store) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    return pt_store->foreign;
}

void x_wgl_test_store_latch(WGL_TEST_STORE_T *pt_store, BOOL_T b_on) {
    {
        std::lock_guard<std::mutex> g(pt_store->mu);
        pt_store->latched = b_on != 0;
    }
    pt_store->cv.notify_all();
}

// Returns 0 at once if a get is already held, so a test cannot miss one that arrived before this
// call.
int32_t x_wgl_test_store_latch_wait(WGL_TEST_STORE_T *pt_store, uint32_t ui4_ms) {
    std::unique_lock<std::mutex> lk(pt_store->mu);
    return pt_store->cv.wait_for(lk, std::chrono::milliseconds(ui4_ms), [&] { return pt_store->held != 0; })
               ? 0
               : WGLR_OS_FAILED;
}

int32_t x_wgl_test_sbtl_store_add_region(WGL_TEST_STORE_T *pt_store, uintptr_t z_page, const WGL_SBTL_RGN_T *pt_rgn) {
    if (pt_store == nullptr || pt_rgn == nullptr || pt_rgn->ui4_depth > WGL_SBTL_DEPTH_8BIT ||
        pt_rgn->pui1_pixels == nullptr || pt_rgn->pt_clut == nullptr || pt_rgn->ui4_width == 0 ||
        pt_rgn->ui4_height == 0)
        return WGLR_INV_ARG;
    const uint32_t w = pt_rgn->ui4_width, d = pt_rgn->ui4_depth;
    // Rows are rounded up to whole bytes: a width of 5 takes 2 bytes at 2 bits, 3 at 4 bits and 5
    // at 8 bits.
    const size_t pitch = d == WGL_SBTL_DEPTH_2BIT ? (w + 3u) / 4u : d == WGL_SBTL_DEPTH_4BIT ? (w + 1u) / 2u : w;
    // The caller's colour table must hold this many entries, since all of them are copied.
    const size_t colours = d == WGL_SBTL_DEPTH_2BIT ? 4 : d == WGL_SBTL_DEPTH_4BIT ? 16 : 256;
    std::lock_guard<std::mutex> g(pt_store->mu);
    WGL_SBTL_RGN_T r = *pt_rgn;
    // Uses the member function because mu is already held. With both pointers replaced, the caller
    // may free its own data after the call.
    r.pui1_pixels = pt_store->buffer(z_page, pt_rgn->pui1_pixels, pitch * pt_rgn->ui4_height);
    r.pt_clut = reinterpret_cast<const GL_COLOR_T *>(
        pt_store->buffer(z_page, pt_rgn->pt_clut, static_cast<uint32_t>(colours * sizeof(GL_COLOR_T))));
    if (r.pui1_pixels == nullptr || r.pt_clut == nullptr) return WGLR_INV_ARG;
    pt_store->pages[z_page].regions.push_back(r);
    return 0;
}

void x_wgl_test_sbtl_store_info(WGL_TEST_STORE_T *pt_store, uint32_t ui4_logi_w, uint32_t ui4_logi_h,
                                WGL_SBTL_CREATE_INFO_T *pt_info) {
    *pt_info =
        WGL_SBTL_CREATE_INFO_T{ui4_logi_w, ui4_logi_h, sbtl_lock, pt_store, sbtl_unlock, pt_store, sbtl_get, pt_store};
    // From here on, a take, get or hand-back outside the subtitle core's thread counts as foreign.
    x_wgl_test_store_expect_thread(pt_store, wgl_sbtl_core_thread());
}

void x_wgl_test_sbtl_store_endless(WGL_TEST_STORE_T *pt_store, BOOL_T b_endless) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    pt_store->endless = b_endless != 0;
}

int32_t x_wgl_test_ttx_store_add_page(WGL_TEST_STORE_T *pt_store, uintptr_t z_page,
                                      const WGL_TTX_PAGE_INFO_T *pt_info) {
    return ttx_add(pt_store, z_page, pt_info, &Store::Page::ttx_page);
}

int32_t x_wgl_test_ttx_store_add_addon(WGL_TEST_STORE_T *pt_store, uintptr_t z_addon,
                                       const WGL_TTX_ADDON_INFO_T *pt_info) {
    return ttx_add(pt_store, z_addon, pt_info, &Store::Page::ttx_addon);
}

void x_wgl_test_ttx_store_fallback(WGL_TEST_STORE_T *pt_store, const WGL_TTX_PAGE_INFO_T *pt_page,
                                   const WGL_TTX_ADDON_INFO_T *pt_addon) {
    // Copied before locking, so mu is held just for the swap; a null argument removes that
    // fallback.
    std::unique_ptr<WGL_TTX_PAGE_INFO_T> page(pt_page != nullptr ? new (std::nothrow) WGL_TTX_PAGE_INFO_T(*pt_page)
                                                                 : nullptr);
    std::unique_ptr<WGL_TTX_ADDON_INFO_T> addon(pt_addon != nullptr ? new (std::nothrow) WGL_TTX_ADDON_INFO_T(*pt_addon)
                                                                    : nullptr);
    std::lock_guard<std::mutex> g(pt_store->mu);
    pt_store->ttx_any_page = std::move(page);
    pt_store->ttx_any_addon = std::move(addon);
}

void x_wgl_test_ttx_store_callbacks(WGL_TEST_STORE_T *pt_store, WGL_TTX_CB_T *pt_cb) {
    *pt_cb = WGL_TTX_CB_T{ttx_get_page, pt_store,       ttx_free_page, pt_store, ttx_get_addon,
                          pt_store,     ttx_free_addon, pt_store,      ttx_nfy,  pt_store};
}

int32_t x_wgl_test_ttx_store_hand_over(WGL_TEST_STORE_T *pt_store, HANDLE_T h_widget, uint32_t ui4_cmd,
                                       uintptr_t z_ref) {
    if (pt_store == nullptr ||
        (ui4_cmd != WGL_CMD_TTX_NEW_PAGE && ui4_cmd != WGL_CMD_TTX_NEW_ADDON && ui4_cmd != WGL_CMD_TTX_NEW_ADDON_FLUSH))
        return WGLR_INV_ARG;
    // Counted before the post: the hand-back may come before the answer.
    (void)x_wgl_test_store_take(pt_store, z_ref);
    // Sent without mu held, because the widget's callbacks lock it.
    const int32_t r = x_wgl_do_cmd(h_widget, ui4_cmd, reinterpret_cast<void *>(z_ref), nullptr);
    if (r != 0) {
        std::lock_guard<std::mutex> g(pt_store->mu);
        // Undoes the count, so that x_wgl_test_store_unreturned does not report a page the widget
        // refused.
        --pt_store->takes[z_ref];  // refused: the caller keeps it
    }
    return r;
}

// Moves entries out, oldest first: with 5 logged and room for 3, one call returns 3 and the next
// 2. Null with 0 empties the log instead.
uint32_t x_wgl_test_ttx_store_log(WGL_TEST_STORE_T *pt_store, WGL_TEST_TTX_LOG_T *pt_out, uint32_t ui4_max) {
    std::lock_guard<std::mutex> g(pt_store->mu);
    uint32_t n = 0;
    if (pt_out == nullptr && ui4_max == 0) {
        pt_store->ttx_log.clear();
        return 0;
    }
    for (; n < ui4_max && !pt_store->ttx_log.empty(); ++n) {
        pt_out[n] = pt_store->ttx_log.front();
        pt_store->ttx_log.pop_front();
    }
    return n;
}

}  // extern "C"
