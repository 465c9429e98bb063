// The formatted-text document beside its references, in one run:
// - one-unit appends before the final mark of the text buffer against a
//   std::u16string doing the same (insert before its last unit);
// - a full layout of 60,000 units against an independent greedy line
//   breaker making the same font calls;
// - 2,000 lines appended one by one with the incremental layout against
//   laying the whole document out again after each line;
// - a backspace and a write before 2,000 sections against two full layouts
//   of them;
// - the longest fill a pen move can pad with (61,438 units, the buffer's
//   room), by fill type, against one write of the same units.
// Fonts are the tests' stub (fixed advances per letter), so both sides of a
// pair measure the same widths. Compare the real-time columns of each pair.
#define TVMW_TEST_SEAMS 1  // the stub goes in through the static library's seam
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/os_bench_init.h"
#include "tests/support/htmgr_font_stub.h"
#include "wgl/htmgr/wgl_tbm.h"
#include "x_uc_str.h"
#include "x_wgl_htmgr.h"

namespace {

constexpr HANDLE_T kFont = 0x301;
int32_t advance(UTF16_T u) { return u == u' ' ? 6 : 5 + static_cast<int32_t>(u % 7); }

const UTF16_T *w(const std::u16string &s) { return reinterpret_cast<const UTF16_T *>(s.data()); }

std::u16string words(size_t n) {
    std::u16string t;
    for (size_t i = 0; i < n; ++i) t += i % 7 == 6 ? u' ' : static_cast<char16_t>(u'a' + i % 26);
    return t;
}

struct Doc {
    WGL_HTMGR_T d;
    explicit Doc(int32_t vp) {
        WGL_HTMGR_DEF_ATTRS_T a;
        std::memset(&a, 0, sizeof a);
        a.i4_vp_width = vp;
        a.i2_tab_size = 4;
        a.b_word_wrap = 1;
        a.e_clr_mode = 10;
        a.h_font = kFont;
        wgl_htmgr_init(&d, nullptr, &a);
    }
    ~Doc() { wgl_htmgr_destroy(&d); }
};

void BM_tbm_append_unit(benchmark::State &state) {
    tvmw::bench::os_start();
    const UTF16_T mark = 0x0A;
    const UTF16_T unit = u'x';
    for (auto _ : state) {
        WGL_TBM_T t;
        WGL_TBM_TEXT_RANGE_T text{}, last{};
        wgl_tbm_init(&t);
        wgl_tbm_clear_all_and_write_first_text_range(&t, &text, &unit, 1);
        wgl_tbm_append_new_text_range_and_override_text(&t, &text, &mark, 1, WGL_TBM_NO_INS_IDX, &last, nullptr);
        for (int i = 0; i < 60000; ++i) {
            wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(&t, &text, &unit, 1);
        }
        benchmark::DoNotOptimize(t.pw2s_buf);
        wgl_tbm_destroy(&t);
    }
    state.SetItemsProcessed(state.iterations() * 60000);
}
BENCHMARK(BM_tbm_append_unit)->Unit(benchmark::kMicrosecond);

void BM_u16string_append_unit(benchmark::State &state) {
    for (auto _ : state) {
        std::u16string s = u"x\n";
        for (int i = 0; i < 60000; ++i) s.insert(s.size() - 1, 1, u'x');
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * 60000);
}
BENCHMARK(BM_u16string_append_unit)->Unit(benchmark::kMicrosecond);

void BM_htmgr_full_layout(benchmark::State &state) {
    tvmw::bench::os_start();
    tvmw::test::FontStub fonts;
    fonts[kFont].advance = advance;
    Doc doc(600);
    std::u16string t = words(60000);
    wgl_htmgr_write_text(&doc.d, w(t), static_cast<uint16_t>(t.size()));
    for (auto _ : state) benchmark::DoNotOptimize(wgl_htmgr_rebuild(&doc.d));
    state.counters["rows"] = doc.d.ui2_row_num;
}
BENCHMARK(BM_htmgr_full_layout)->Unit(benchmark::kMillisecond);

// The reference: greedy rows through the same measuring call.
void BM_greedy_breaker(benchmark::State &state) {
    tvmw::bench::os_start();
    tvmw::test::FontStub fonts;
    fonts[kFont].advance = advance;
    std::u16string t = words(60000);
    const auto &ops = tvmw::wgl::htmgr::font_ops();
    uint32_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        uint32_t pos = 0;
        while (pos < t.size()) {
            const UTF16_T *next = nullptr;
            uint32_t k = 0;
            int32_t wd = 0;
            ops.pf_get_max_char_in_box(kFont, w(t) + pos, static_cast<uint32_t>(t.size() - pos), FALSE, 600,
                                       w2s_row_break_points, w2s_transp_chars, 3, 10, &next, &k, &wd);
            pos += k == 0 ? 1 : k;
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_greedy_breaker)->Unit(benchmark::kMillisecond);

// A first paragraph of 30 units, then 60,000 units in 2,000 text sections
// of two fonts (the same advances): a backspace at the end of the first
// paragraph and the unit written back, each laying every row out again
// after it checks the fonts of every section, against two full layouts of
// the same document.
constexpr HANDLE_T kFont2 = 0x302;
void many_sections(benchmark::State &state, bool edit) {
    tvmw::bench::os_start();
    tvmw::test::FontStub fonts;
    fonts[kFont].advance = advance;
    fonts[kFont2].advance = advance;
    Doc doc(600);
    const std::u16string part = words(30);
    wgl_htmgr_write_text(&doc.d, w(part), static_cast<uint16_t>(part.size()));
    wgl_htmgr_insert_cr(&doc.d);
    for (int i = 0; i < 2000; ++i) {
        WGL_HTMGR_PEN_FONT_T f{i % 2 == 0 ? kFont2 : kFont, 0};
        wgl_htmgr_set_pen_font(&doc.d, &f);
        wgl_htmgr_write_text(&doc.d, w(part), static_cast<uint16_t>(part.size()));
    }
    const WGL_HTMGR_PARAG_LOCATION_T at{0, static_cast<uint16_t>(part.size())};
    wgl_htmgr_set_pen_parag_location(&doc.d, &at, 0, nullptr);
    const UTF16_T unit = part.back();
    for (auto _ : state) {
        if (edit) {
            benchmark::DoNotOptimize(wgl_htmgr_backspace(&doc.d));
            benchmark::DoNotOptimize(wgl_htmgr_write_text(&doc.d, &unit, 1));
        } else {
            benchmark::DoNotOptimize(wgl_htmgr_rebuild(&doc.d));
            benchmark::DoNotOptimize(wgl_htmgr_rebuild(&doc.d));
        }
    }
    int n = 0;
    for (const WGL_HTMGR_SEC_T *x = doc.d.t_sec_head.pt_next; x != nullptr; x = x->pt_next) ++n;
    state.counters["sections"] = n;
    state.counters["units"] = doc.d.t_tbm.ui2_len;
    state.counters["rows"] = doc.d.ui2_row_num;
}
void BM_htmgr_edit_before_many_sections(benchmark::State &state) { many_sections(state, true); }
void BM_htmgr_two_layouts_of_many_sections(benchmark::State &state) { many_sections(state, false); }
BENCHMARK(BM_htmgr_edit_before_many_sections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_htmgr_two_layouts_of_many_sections)->Unit(benchmark::kMillisecond);

void append_lines(benchmark::State &state, bool full) {
    tvmw::bench::os_start();
    tvmw::test::FontStub fonts;
    fonts[kFont].advance = advance;
    std::u16string line = words(29) + u" ";
    for (auto _ : state) {
        Doc doc(300);
        wgl_htmgr_write_text(&doc.d, w(line), static_cast<uint16_t>(line.size()));
        for (int i = 1; i < 2000; ++i) {
            wgl_htmgr_quick_append_text(&doc.d, doc.d.pt_pen_sec->pt_prev, w(line), static_cast<uint16_t>(line.size()));
            if (full) wgl_htmgr_rebuild(&doc.d);
        }
        benchmark::DoNotOptimize(doc.d.ui2_row_num);
    }
}
void BM_htmgr_append_lines(benchmark::State &state) { append_lines(state, false); }
void BM_htmgr_append_lines_full_layout(benchmark::State &state) { append_lines(state, true); }
BENCHMARK(BM_htmgr_append_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_htmgr_append_lines_full_layout)->Unit(benchmark::kMillisecond)->Iterations(2);

// The room of an empty document: the head and final marks take two units.
constexpr uint16_t kLongestFill = WGL_TBM_MAX_LEN - 2;

// A caption-sized document, 32 units of the stub's 10 pixels a row, wrapped
// (1,920 rows for the longest fill) or not, as a caption's is (one row).
struct FillDoc : Doc {
    explicit FillDoc(bool b_wrap) : Doc(320) {
        if (!b_wrap) wgl_htmgr_set_word_wrap(&d, FALSE);
    }
};

void BM_htmgr_fill(benchmark::State &state) {
    tvmw::bench::os_start();
    tvmw::test::FontStub fonts;
    const auto type = static_cast<uint32_t>(state.range(0));
    uint16_t rows = 0;
    for (auto _ : state) {
        FillDoc doc(state.range(1) != 0);
        benchmark::DoNotOptimize(wgl_htmgr_move_pen(&doc.d, kLongestFill, type));
        rows = doc.d.ui2_row_num;
    }
    state.counters["rows"] = rows;
    state.SetItemsProcessed(state.iterations() * kLongestFill);
}

// The reference: the same units written at once.
void BM_htmgr_fill_as_one_write(benchmark::State &state) {
    tvmw::bench::os_start();
    tvmw::test::FontStub fonts;
    const auto type = static_cast<uint32_t>(state.range(0));
    const char16_t u = type == WGL_HTMGR_PAD_SPACE ? u' ' : type == WGL_HTMGR_PAD_TRANSP ? u'\uEA07' : u'\uEA06';
    const std::u16string units(kLongestFill, u);
    uint16_t rows = 0;
    for (auto _ : state) {
        FillDoc doc(state.range(1) != 0);
        benchmark::DoNotOptimize(wgl_htmgr_write_text(&doc.d, w(units), kLongestFill));
        rows = doc.d.ui2_row_num;
    }
    state.counters["rows"] = rows;
    state.SetItemsProcessed(state.iterations() * kLongestFill);
}

// Fill types 4, 5, 6, wrapped (1) or not (0).
void fill_args(benchmark::internal::Benchmark *b) {
    for (int64_t wrap : {1, 0}) {
        for (int64_t type : {WGL_HTMGR_PAD_SPACE, WGL_HTMGR_PAD_TRANSP, WGL_HTMGR_PAD_NULL_SP}) b->Args({type, wrap});
    }
}
BENCHMARK(BM_htmgr_fill)->Apply(fill_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_htmgr_fill_as_one_write)->Apply(fill_args)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
