// Page display and scrolling: a window of up to seven decoded pages around
// the current one, the current page's lines put into the host's text widget,
// and rows moved one line at a time at the widget's edges. Line i of the
// text lies on page i / rows: every page but the last holds exactly the rows
// per page.
#include <cstring>
#include <new>

#include "data/txt/txt_internal.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_uc_str.h"
#include "x_wgl_text.h"

namespace tvmw::txt {
namespace {

constexpr uint16_t kWindow = 7, kBefore = 3;

int32_t cmd(Obj *o, uint32_t c, void *p1 = nullptr, void *p2 = nullptr) {
    return ops().do_cmd(o->h_widget.load(), c, p1, p2);
}

int32_t put_line(Obj *o, uint32_t c, const CLine *l) {
    int32_t rc = cmd(o, c, const_cast<UTF16_T *>(l->pw2), reinterpret_cast<void *>(uintptr_t{l->ui2_count}));
    if (rc != 0) {
        x_dbg_stmt("[TXT] Set String to WGL failed! %d \n", static_cast<int>(rc));
        return TXTR_FAIL;
    }
    return TXTR_OK;
}

CPage *cached_page(Obj *o, uint32_t index) {
    for (CPage *p = o->pt_first_cpage; p != nullptr; p = p->next) {
        if (p->ui2_index == index) return p;
    }
    return nullptr;
}

// Converts a page's bytes (buf holds len bytes and room for a terminator)
// into out, which holds len + 1 characters, zeroed.
int32_t convert(uint32_t code, uint8_t *buf, uint32_t len, UTF16_T *out) {
    switch (code) {
    case 7:
    case 14:
        for (uint32_t i = 0; i < len; ++i) out[i] = buf[i];
        return TXTR_OK;
    case 1:
    case 2:
        // A page that fills the buffer has no terminator of its own.
        buf[len] = 0;
        return x_uc_ps_to_w2s(reinterpret_cast<const char *>(buf), out, len + 1) == 0 ? TXTR_OK : TXTR_NOT_SUPPORT;
    case 8:
    case 9:
    case 10:
    case 11: {
        if (len == 0) return TXTR_OK;
        uint32_t used = 0, dst = len;
        return x_multi_byte_to_unicode_ex(reinterpret_cast<const char *>(buf), len, &used, code_page(code), out,
                                          &dst) == 0
                   ? TXTR_OK
                   : TXTR_NOT_SUPPORT;
    }
    case 3:
    case 4:
        for (uint32_t i = 0; i + 1 < len; i += 2) {
            const uint8_t a = buf[i], b = buf[i + 1];
            out[i / 2] = code == 4 ? static_cast<UTF16_T>((a << 8) | b) : static_cast<UTF16_T>((b << 8) | a);
        }
        return TXTR_OK;
    default: return TXTR_NOT_SUPPORT;
    }
}

// Reads and decodes one page into a cached page appended to the cache.
int32_t cache_page(Obj *o, const Page *pg) {
    CPage *cp = new (std::nothrow) CPage;
    if (cp == nullptr) return TXTR_OUT_OF_MEMORY;
    cp->ui2_index = pg->ui2_index;
    const uint32_t len = pg->ui4_len;
    cp->pw2_chars = static_cast<UTF16_T *>(x_mem_calloc(static_cast<size_t>(len) + 1, sizeof(UTF16_T)));
    if (cp->pw2_chars == nullptr) {
        delete cp;
        return TXTR_OUT_OF_MEMORY;
    }
    // Appended first, so that a failure below frees it with the cache.
    cp->prev = o->pt_last_cpage;
    if (o->pt_last_cpage != nullptr) {
        o->pt_last_cpage->next = cp;
    } else {
        o->pt_first_cpage = cp;
    }
    o->pt_last_cpage = cp;
    o->ui2_last_cached = cp->ui2_index;
    std::memset(o->pui1_page_buf, 0, o->ui4_page_buf_size);
    uint32_t got = 0;
    int32_t rc = read_at(o, pg->ui4_offset, o->pui1_page_buf, len, &got);
    if (rc != TXTR_OK) return rc;
    rc = convert(o->ui4_code.load(), o->pui1_page_buf, got, cp->pw2_chars);
    if (rc != TXTR_OK) return rc;
    uint32_t count = 0;
    for (const Line *l = pg->first; l != nullptr; l = l->next) ++count;
    if (count == 0) return TXTR_OK;
    cp->pt_lines = new (std::nothrow) CLine[count];
    if (cp->pt_lines == nullptr) return TXTR_OUT_OF_MEMORY;
    cp->ui4_line_count = count;
    CLine *cl = cp->pt_lines;
    for (const Line *l = pg->first; l != nullptr; l = l->next, ++cl) {
        // Lines never reach past their page's characters, whatever the file
        // became since the scan.
        uint32_t off = l->ui4_char_off > len ? len : l->ui4_char_off;
        uint32_t cnt = l->ui2_count > len - off ? len - off : l->ui2_count;
        cl->pw2 = cp->pw2_chars + off;
        cl->ui2_count = static_cast<uint16_t>(cnt);
        cl->ui4_index = l->ui4_index;
        cl->prev = cp->last;
        if (cp->last != nullptr) {
            cp->last->next = cl;
        } else {
            cp->first = cl;
        }
        cp->last = cl;
    }
    return TXTR_OK;
}

// Rebuilds the cache window around page cur from the published pages.
int32_t fill_cache(Obj *o, uint16_t cur) {
    Held<PageLock> pages(o->page_lock);
    const uint16_t published = o->ui2_pages_published.load();
    if (cur >= published) return TXTR_FAIL;
    if (o->ui4_page_buf_size < o->ui4_longest_page + 1) {
        uint8_t *b = static_cast<uint8_t *>(x_mem_alloc(static_cast<size_t>(o->ui4_longest_page) + 1));
        if (b == nullptr) return TXTR_OUT_OF_MEMORY;
        x_mem_free(o->pui1_page_buf);
        o->pui1_page_buf = b;
        o->ui4_page_buf_size = o->ui4_longest_page + 1;
    }
    const uint16_t start = cur > kBefore ? static_cast<uint16_t>(cur - kBefore) : 0;
    const Page *pg = o->pt_first_page;
    while (pg != nullptr && pg->ui2_index != start) pg = pg->next;
    if (pg == nullptr) return TXTR_FAIL;
    free_cache(o);
    o->ui2_first_cached = start;
    o->ui2_last_cached = start;
    for (uint16_t k = 0; k < kWindow && pg != nullptr && pg->ui2_index < published; ++k, pg = pg->next) {
        int32_t rc = cache_page(o, pg);
        if (rc != TXTR_OK) {
            free_cache(o);
            return rc;
        }
    }
    return TXTR_OK;
}

// The cached line of a line index; reloads the window when its page is not
// cached. nullptr when the line is not published.
const CLine *line_at(Obj *o, uint32_t index, int32_t *prc) {
    *prc = TXTR_OK;
    const uint32_t page = index / o->ui2_rows;
    if (page >= o->ui2_pages_published.load()) return nullptr;
    CPage *cp = cached_page(o, page);
    if (cp == nullptr) {
        *prc = fill_cache(o, static_cast<uint16_t>(page));
        if (*prc != TXTR_OK) return nullptr;
        cp = cached_page(o, page);
    }
    if (cp == nullptr || cp->first == nullptr || index < cp->first->ui4_index) return nullptr;
    const uint32_t k = index - cp->first->ui4_index;
    return k < cp->ui4_line_count && cp->pt_lines[k].ui4_index == index ? &cp->pt_lines[k] : nullptr;
}

// Puts cached page cur into the widget from its first line.
int32_t show_page(Obj *o, uint16_t cur) {
    o->ui2_cur_page = cur;
    if (cmd(o, WGL_CNT_TEXT_CLEAR_SEGS) != 0) return TXTR_FAIL;
    const CPage *cp = cached_page(o, cur);
    if (cp == nullptr) return TXTR_FAIL;
    o->ui4_first_shown = o->ui4_last_shown = static_cast<uint32_t>(cur) * o->ui2_rows;
    for (const CLine *l = cp->first; l != nullptr; l = l->next) {
        if (put_line(o, WGL_CNT_TEXT_APPEND_SEG, l) != TXTR_OK) return TXTR_FAIL;
        o->ui4_last_shown = l->ui4_index;
    }
    return TXTR_OK;
}

int32_t page_data(Obj *o, uint16_t page, uint16_t *shown) {
    x_dbg_stmt("[TXT] txt get page data: h_txt:%x \n\r", static_cast<unsigned>(o->h_txt));
    if (page == 0 || o->ui2_rows == 0) return TXTR_FAIL;
    const uint16_t idx = static_cast<uint16_t>(page - 1);
    const bool cached = o->ui2_first_cached < page && idx <= o->ui2_last_cached &&
                        o->ui4_first_shown != o->ui4_last_shown && o->pt_first_cpage != o->pt_last_cpage &&
                        o->ui2_cur_page != o->ui2_first_cached && o->ui2_cur_page != o->ui2_last_cached &&
                        cached_page(o, idx) != nullptr;
    uint16_t cur = idx;
    if (!cached) {
        // A page the running scan has not reached yet: its last published one.
        const uint16_t published = o->ui2_pages_published.load();
        if (idx >= published) {
            if (o->b_finished.load() != 0 || published == 0) return TXTR_FAIL;
            cur = static_cast<uint16_t>(published - 1);
        }
        int32_t rc = fill_cache(o, cur);
        if (rc != TXTR_OK) return rc;
    }
    *shown = static_cast<uint16_t>(cur + 1);
    return show_page(o, cur);
}

// One step of a scroll: the line that comes in, the row that goes out when
// the widget shows a full page, and the commands for both.
struct Step {
    uint32_t ui4_drop_cmd;
    uint32_t ui4_put_cmd;
    bool b_down;
};

// Moves the shown rows by n lines, each step at the widget's edges; the
// line coming in is read back into the cache window when it left it.
int32_t scroll_steps(Obj *o, uint32_t n, const Step &st) {
    for (uint32_t step = 0; step < n; ++step) {
        int32_t rc = TXTR_OK;
        const uint32_t next = st.b_down ? o->ui4_last_shown + 1 : o->ui4_first_shown - 1;
        const CLine *l = line_at(o, next, &rc);
        if (rc != TXTR_OK) return st.b_down ? TXTR_FAIL : TXTR_NOT_INIT;
        if (l == nullptr) return st.b_down ? TXTR_OK : TXTR_NOT_INIT;  // down: the end of the published text
        if (o->ui4_last_shown - o->ui4_first_shown + 1 >= o->ui2_rows) {
            if (cmd(o, st.ui4_drop_cmd) != 0) return TXTR_FAIL;
            if (st.b_down) {
                ++o->ui4_first_shown;
            } else {
                --o->ui4_last_shown;
            }
        }
        if (put_line(o, st.ui4_put_cmd, l) != TXTR_OK) return TXTR_FAIL;
        if (st.b_down) {
            o->ui4_last_shown = l->ui4_index;
        } else {
            o->ui4_first_shown = l->ui4_index;
        }
        o->ui2_cur_page = static_cast<uint16_t>(o->ui4_first_shown / o->ui2_rows);
    }
    return TXTR_OK;
}

int32_t scroll(HANDLE_T h_txt, uint16_t ui2_rows, bool b_down) {
    x_dbg_stmt("[TXT] x_txt_scroll_up_row: h_txt:%x \n\r", static_cast<unsigned>(h_txt));
    if (ui2_rows == 0) return TXTR_OK;
    Ref ref(h_txt);
    Obj *o = ref.get();
    if (o == nullptr) return TXTR_INV_HANDLE;
    Held<Lock> scroll_held(o->scroll_lock);
    if (o->ui2_rows == 0 || cached_page(o, o->ui2_cur_page) == nullptr) return TXTR_OK;
    uint32_t n = ui2_rows > o->ui2_rows ? o->ui2_rows : ui2_rows;
    if (b_down) {
        // The first shown line is on the last page: the whole rest is shown.
        if (o->ui2_cur_page + 1 >= o->ui2_pages_published.load()) return TXTR_OK;
        return scroll_steps(o, n, {WGL_CNT_TEXT_DROP_FIRST_SEG, WGL_CNT_TEXT_APPEND_SEG, true});
    }
    if (n > o->ui4_first_shown) n = o->ui4_first_shown;
    return scroll_steps(o, n, {WGL_CNT_TEXT_DROP_LAST_SEG, WGL_CNT_TEXT_PREPEND_SEG, false});
}

}  // namespace

}  // namespace tvmw::txt

using namespace tvmw::txt;

extern "C" {

TVMW_API int32_t x_txt_get_page_data(HANDLE_T h_txt, uint16_t ui2_page, TXT_NFY_FCT_T pf_nfy, void *pv_tag) {
    Ref ref(h_txt);
    Obj *o = ref.get();
    if (o == nullptr) return TXTR_INV_HANDLE;
    uint16_t shown = 0;
    int32_t rc;
    {
        Held<Lock> scroll(o->scroll_lock);
        rc = page_data(o, ui2_page, &shown);
    }
    if (rc == TXTR_OK && pf_nfy != nullptr) pf_nfy(h_txt, pv_tag, TXT_NFY_PAGE_SHOWN, shown);
    return rc;
}

TVMW_API int32_t x_txt_scroll_down_row(HANDLE_T h_txt, uint16_t ui2_rows) { return scroll(h_txt, ui2_rows, true); }

TVMW_API int32_t x_txt_scroll_up_row(HANDLE_T h_txt, uint16_t ui2_rows) { return scroll(h_txt, ui2_rows, false); }

TVMW_API int32_t x_txt_get_page_rows(HANDLE_T h_txt, uint16_t *pui2_rows) {
    x_dbg_stmt("[TXT] txt scan: h_txt:%x \n\r", static_cast<unsigned>(h_txt));
    if (h_txt == NULL_HANDLE || pui2_rows == nullptr) return TXTR_INV_ARG;
    *pui2_rows = 0;
    Ref ref(h_txt);
    Obj *o = ref.get();
    if (o == nullptr) return TXTR_INV_HANDLE;
    if (o->ui2_rows == 0 && o->h_widget.load() != NULL_HANDLE) {
        uint16_t rows = 0;
        if (cmd(o, WGL_CMD_TEXT_GET_PAGE_LINES, &rows) != 0) rows = 0;
        o->ui2_rows = rows;
    }
    *pui2_rows = o->ui2_rows;
    return TXTR_OK;
}

TVMW_API int32_t x_txt_get_last_page_rows(HANDLE_T h_txt, uint16_t *pui2_rows) {
    x_dbg_stmt("[TXT] txt scan: h_txt:%x \n\r", static_cast<unsigned>(h_txt));
    if (h_txt == NULL_HANDLE || pui2_rows == nullptr) return TXTR_INV_ARG;
    *pui2_rows = 0;
    Ref ref(h_txt);
    Obj *o = ref.get();
    if (o == nullptr) return TXTR_INV_HANDLE;
    Held<PageLock> pages(o->page_lock);
    if (o->ui4_state.load() != kScanned || o->pt_last_page == nullptr) return TXTR_FAIL;
    *pui2_rows = o->pt_last_page->ui2_rows;
    return TXTR_OK;
}

}  // extern "C"
