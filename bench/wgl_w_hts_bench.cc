// The formatted-text view, each beside its reference in one run:
// - one scroll step of the row viewport with the visible run at row 2,000
//   of 2,100, beside a bare walk of 2,000 row links (the least any step
//   from an index must do);
// - a full paint of a 20-row page of the default content, beside its bare
//   graphics calls (the two background fills and one string per row);
// - the repaint of one section's row (the context clipped to it, as the
//   framework clips a section repaint), beside that row's fills and string.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/wgl_bench_init.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl_font.h"
#include "x_wgl_hts.h"
#include "x_wgl_test.h"
#include "x_wgl_tool.h"

namespace {

// Must stay above kAt + 1: the scroll benchmark steps from row 2,000 to 2,001 and back, so rows
// have to exist past the start.
constexpr int kRows = 2100;
constexpr uint16_t kAt = 2000;

// Links a row list by hand, with no fonts or text layout, so that only list traversal is timed.
// The rows point into d and parag of the same object, so a Doc must stay where it was built: a
// copied or moved one would still link to the old head and paragraph.
struct Doc {
    WGL_HTMGR_T d{};
    WGL_HTMGR_PARAG_T parag{};
    // Owns the rows. Each is allocated apart, so its address survives the vector's growth and the
    // links taken during the loop stay valid.
    std::vector<std::unique_ptr<WGL_HTMGR_ROW_T>> rows;

    Doc() {
        // The head embedded in d serves as the row before the first, so row 0 is linked like the
        // others; its pt_prev is the head, not null.
        WGL_HTMGR_ROW_T *prev = &d.t_row_head;
        for (int i = 0; i < kRows; ++i) {
            rows.push_back(std::make_unique<WGL_HTMGR_ROW_T>());
            WGL_HTMGR_ROW_T *r = rows.back().get();
            r->ui2_height = 20;
            r->pt_parag = &parag;
            r->pt_prev = prev;
            prev->pt_next = r;
            prev = r;
        }
        parag.pt_first_row = rows.front().get();
        parag.pt_last_row = rows.back().get();
        d.ui2_row_num = kRows;
    }
};

// Alternates one step down with one step up, so every iteration starts at row 2,000 or 2,001
// however many the library chooses to run, and the run never nears the end of the list.
void BM_hts_vp_scroll_step_at_2000(benchmark::State &state) {
    Doc doc;
    WGL_HTS_VP_T vp;
    uint8_t changed = 0;
    (void)wgl_hts_vp_init(&vp, 0, 200, &doc.d);
    if (wgl_hts_vp_set_first(&vp, kAt, &changed) != 0) state.SkipWithError("set_first");
    bool down = true;
    for (auto _ : state) {
        const int32_t r = down ? wgl_hts_vp_scrl_down(&vp, 1, &changed) : wgl_hts_vp_scrl_up(&vp, 1, &changed);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(changed);
        down = !down;
    }
    // An even number of iterations ends on 2,000, an odd one on 2,001. Any other first row means
    // that the steps did not cancel out and the time belongs to some other place in the list.
    if (vp.ui2_first != kAt && vp.ui2_first != kAt + 1) state.SkipWithError("the run moved away");
}
BENCHMARK(BM_hts_vp_scroll_step_at_2000);

void BM_walk_2000_row_links(benchmark::State &state) {
    Doc doc;
    for (auto _ : state) {
        // The head's successor is row 0, so 2,000 hops from here end on row 2,000, the row the
        // scroll benchmark starts from.
        const WGL_HTMGR_ROW_T *r = doc.d.t_row_head.pt_next;
        for (int i = 0; i < kAt && r != nullptr; ++i) {
            r = r->pt_next;
            // Makes each link's value count as used, so the compiler cannot drop or shorten the
            // walk.
            benchmark::DoNotOptimize(r);
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_walk_2000_row_links);

// ---- Paint --------------------------------------------------------------

int32_t no_create(void **ppv_inst, const WGL_CREATE_INFO_T *) {
    *ppv_inst = nullptr;
    return 0;
}
int32_t no_destroy(void *) { return 0; }
int32_t no_proc(HANDLE_T, uint32_t, void *, void *) { return 0; }
// Starting the display takes a widget interface, but the paint benchmarks call the content's
// functions directly, so one that does nothing is enough.
const WGL_WIDGET_INTF_T kNoIntf{no_create, no_destroy, no_proc, 0};

constexpr int32_t kPageW = 600;
constexpr int kPageRows = 20;

// A document of 40 one-row paragraphs in the system font (DejaVu Sans) and
// the default content showing its first 20 rows on an ARGB8888 surface.
struct Page {
    // Set by the constructor's last statement alone, so an early return at any step leaves it
    // false. The paint benchmarks test it before they touch the other members.
    bool ok = false;
    WGL_FRLM_T frlm{};
    WGL_HTMGR_T doc{};
    WGL_HTS_CNT_T *cnt = nullptr;
    HANDLE_T surf = NULL_HANDLE, gc = NULL_HANDLE, font = NULL_HANDLE;
    int32_t page_h = 0;
    // The strings in row order: text[i] is what rows[i] shows, and bare_row relies on that
    // pairing.
    std::vector<std::u16string> text;
    std::vector<const WGL_HTMGR_ROW_T *> rows;
    GL_COLOR_T fg{}, bk{}, inner{}, area{};

    // The steps depend on each other: the display and font come first, then the document laid out
    // with that font, then the page height from its rows, and last the content and a surface of
    // that height.
    Page() {
        HANDLE_T canvas = NULL_HANDLE;
        if (!tvmw::bench::wgl_start(&kNoIntf, &canvas)) return;
        (void)wgl_init_default_sys_resource();  // -1 when made already
        if (x_wgl_test_default_font(FONT_DEJAVU) != 0) return;
        WGL_FONT_INFO_T fi{};
        if (x_wgl_get_system_font(&fi) != WGLR_OK) return;
        wgl_frlm_init(&frlm);
        WGL_HTMGR_DEF_ATTRS_T def{};
        def.i4_vp_width = kPageW;
        def.b_word_wrap = 1;
        def.b_keep_secs = 1;
        def.e_clr_mode = GL_COLORMODE_ARGB8888;
        fg = x_wgl_test_color(0xFFE0E0E0u);
        bk = x_wgl_test_color(0xFF182028u);
        inner = x_wgl_test_color(0xFF303848u);
        area = x_wgl_test_color(0xFF101418u);
        def.t_clr_text = fg;
        def.t_clr_bk = def.t_clr_edge = bk;
        // The document's default font is also the one bare_row draws with, so both sides render
        // the same glyphs.
        if (wgl_frlm_get_handle_by_info(&frlm, &fi, &def.h_font) != 0) return;
        font = def.h_font;
        if (wgl_htmgr_init(&doc, &frlm, &def) != 0) return;
        // Twice the page's rows, so the document goes on below the visible part.
        for (int i = 0; i < 2 * kPageRows; ++i) {
            const std::string s8 = "Row " + std::to_string(i) + " of the guide page, one line";
            // Widens char by char, which is correct because the text is plain ASCII.
            text.emplace_back(s8.begin(), s8.end());
            const auto *w = reinterpret_cast<const UTF16_T *>(text.back().data());
            if (wgl_htmgr_append_text_sec(&doc, w, static_cast<uint16_t>(text.back().size()), nullptr, nullptr) != 0)
                return;
            // A break goes between lines but not after the last: 39 breaks for 40 paragraphs. Text
            // and break sections therefore alternate, which puts row i's text at section 2 * i.
            if (i + 1 < 2 * kPageRows && wgl_htmgr_insert_cr(&doc) != 0) return;
        }
        for (const WGL_HTMGR_ROW_T *r = doc.t_row_head.pt_next; r != nullptr; r = r->pt_next) rows.push_back(r);
        // With word wrap on, a line too wide for the page would take two rows and shift every
        // later rows[i] away from its text[i]; exactly 40 rows rules that out.
        if (rows.size() != 2u * kPageRows) return;
        // The exact sum of the first 20 line heights, so the page ends on a row boundary.
        for (int i = 0; i < kPageRows; ++i) page_h += static_cast<int32_t>(wgl_hts_cnt_tool_get_line_height(rows[i]));
        WGL_CANVAS_STATUS_T cvs{GL_COLORMODE_ARGB8888, GL_COLOR_T{}, NULL_HANDLE};
        WGL_HTS_CNT_INIT_T ci{WGL_STL_BK_COLOR, &doc, WGL_INSET_T{0, 0, 0, 0}};
        WGL_CONTENT_CREATE_INFO_T cc{{0, 0, kPageW, page_h}, &cvs, reinterpret_cast<uintptr_t>(&ci)};
        void *pv = nullptr;
        if (wgl_hts_cnt_def_inst_create(&pv, &cc) != 0) return;
        cnt = static_cast<WGL_HTS_CNT_T *>(pv);
        GL_RECT_T rc{0, 0, kPageW, page_h};
        WGL_HTS_CNT_LAYOUT_T lo{};
        WGL_COLOR_INFO_T c1{WGL_COLOR_SET_STANDARD, {inner, inner, inner}};
        WGL_COLOR_INFO_T c2{WGL_COLOR_SET_STANDARD, {area, area, area}};
        uint16_t last = 0;
        // The rectangle is set before the layout is asked for. The last visible row, counted from
        // 0, must then be 19, or the content would paint a different number of rows than the bare
        // calls do.
        if (wgl_hts_cnt_def_cmd_proc(cnt, WGL_CNT_HTS_SET_RECT, &rc, nullptr) != 0 ||
            wgl_hts_cnt_def_cmd_proc(cnt, WGL_CNT_HTS_LAYOUT, &lo, nullptr) != 0 ||
            wgl_hts_cnt_def_cmd_proc(cnt, WGL_CNT_HTS_SET_COLOR, x_wgl_test_word(WGL_CLR_HTS_BK), &c1) != 0 ||
            wgl_hts_cnt_def_cmd_proc(cnt, WGL_CNT_HTS_SET_COLOR, x_wgl_test_word(WGL_CLR_HTS_TEXT_AREA), &c2) != 0 ||
            wgl_hts_cnt_def_cmd_proc(cnt, WGL_CNT_HTS_GET_LAST_ROW, &last, nullptr) != 0 || last != kPageRows - 1)
            return;
        GL_SURFACE_DESC_T d = {static_cast<uint32_t>(kPageW), static_cast<uint32_t>(page_h), GL_COLORMODE_ARGB8888,
                               NULL_HANDLE, NULL_HANDLE};
        // The graphics are created only if the surface was, since && stops at the first failure.
        ok = x_gl_surface_create(&d, &surf) == GLR_OK && x_gl_create_graphics(surf, nullptr, nullptr, &gc) == GLR_OK;
    }
    // Row i's rectangle on the page.
    GL_RECT_T row_rect(int i) const {
        int32_t y = 0;
        // The top is the sum of the heights above: for row 7, those of rows 0 to 6.
        for (int k = 0; k < i; ++k) y += static_cast<int32_t>(wgl_hts_cnt_tool_get_line_height(rows[k]));
        return GL_RECT_T{0, y, kPageW, y + static_cast<int32_t>(wgl_hts_cnt_tool_get_line_height(rows[i]))};
    }
    // What the content's paint of row i comes down to: its string, with
    // its background, in a clip of the row.
    void bare_row(int i) const {
        // The translation moves the origin to the row's top, which is why the string is drawn at
        // 0, 0. Both translation and clip are left set on the shared gc for the caller to deal
        // with.
        const GL_RECT_T r = row_rect(i);
        (void)x_gl_translate(gc, 0, r.i4_top);
        (void)x_gl_set_clip(gc, &r);
        const GL_COLOR_T none{};
        const auto *w = reinterpret_cast<const UTF16_T *>(text[i].data());
        (void)x_gl_draw_ustring_ex(gc, 0, 0, 0, w, static_cast<uint16_t>(text[i].size()), nullptr, 0, font, &fg, &bk,
                                   &none, 0, 0, 0, rows[i]->ui2_height, 0);
    }
    // Fills the same rectangle twice on purpose, to match the content's two backgrounds; the
    // second colour is the one left showing. It resets the translation to 0 first, as a preceding
    // bare_row leaves it at a row's top.
    void bare_backgrounds(const GL_RECT_T &r) const {
        (void)x_gl_translate(gc, 0, 0);
        (void)x_gl_set_color(gc, &inner);
        (void)x_gl_fill_rect(gc, &r);
        (void)x_gl_set_color(gc, &area);
        (void)x_gl_fill_rect(gc, &r);
    }
};

// Built on the first call and then shared by the paint benchmarks, each of which calls it before
// its timed loop. Clip and translation carry over from one benchmark to the next, so each has to
// set its own.
Page &page() {
    static Page p;
    return p;
}

void BM_hts_full_repaint_20_rows(benchmark::State &state) {
    Page &p = page();
    if (!p.ok) return state.SkipWithError("the page could not be made");
    (void)x_gl_set_clip(p.gc, nullptr);
    for (auto _ : state) {
        (void)x_gl_translate(p.gc, 0, 0);
        // A count of 0 with no rectangle asks for the whole page, where the section benchmark
        // passes 1 and its rectangle.
        benchmark::DoNotOptimize(wgl_hts_cnt_def_paint(p.cnt, p.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED));
    }
    (void)gl_surface_flush(p.surf);
}
BENCHMARK(BM_hts_full_repaint_20_rows)->Unit(benchmark::kMicrosecond);

void BM_bare_20_rows(benchmark::State &state) {
    Page &p = page();
    if (!p.ok) return state.SkipWithError("the page could not be made");
    const GL_RECT_T all{0, 0, kPageW, p.page_h};
    // The clip is lifted in every iteration because the last bare_row leaves it on row 19, which
    // would cut the next page-wide fills down to that row.
    for (auto _ : state) {
        (void)x_gl_set_clip(p.gc, nullptr);
        p.bare_backgrounds(all);
        for (int i = 0; i < kPageRows; ++i) p.bare_row(i);
    }
    (void)gl_surface_flush(p.surf);
}
BENCHMARK(BM_bare_20_rows)->Unit(benchmark::kMicrosecond);

// Section 2 * 7 is row 7's text: its repaint rectangle from the content,
// the context clipped to it as the framework does.
void BM_hts_repaint_one_section(benchmark::State &state) {
    Page &p = page();
    if (!p.ok) return state.SkipWithError("the page could not be made");
    GL_RECT_T r{};
    (void)wgl_hts_cnt_def_paint(p.cnt, p.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED);  // clean
    // Section 14 follows from the alternating text and break sections: rows 0 to 6 take up 0 to
    // 13. An empty rectangle is refused, as painting it would time next to nothing.
    if (wgl_hts_cnt_def_cmd_proc(p.cnt, WGL_CNT_HTS_GET_SEC_RECT, x_wgl_test_word(14), &r) != 0 ||
        r.i4_top == r.i4_bottom)
        return state.SkipWithError("no rectangle");
    for (auto _ : state) {
        (void)x_gl_translate(p.gc, 0, 0);
        (void)x_gl_set_clip(p.gc, &r);
        benchmark::DoNotOptimize(wgl_hts_cnt_def_paint(p.cnt, p.gc, 1, &r, WGL_PAINT_STATE_ENABLED));
    }
    (void)gl_surface_flush(p.surf);
}
BENCHMARK(BM_hts_repaint_one_section)->Unit(benchmark::kMicrosecond);

void BM_bare_one_row(benchmark::State &state) {
    Page &p = page();
    if (!p.ok) return state.SkipWithError("the page could not be made");
    // Row 7 again, the row whose section the benchmark above repaints, so the two figures can be
    // compared.
    const GL_RECT_T r = p.row_rect(7);
    for (auto _ : state) {
        (void)x_gl_set_clip(p.gc, &r);
        p.bare_backgrounds(r);
        p.bare_row(7);
    }
    (void)gl_surface_flush(p.surf);
}
BENCHMARK(BM_bare_one_row)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
