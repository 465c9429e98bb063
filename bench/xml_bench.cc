// Parsing 10 MB of attribute-heavy XML into a tree against expat alone with
// empty handlers (the cost of the parse itself), and printing the tree.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <string>

#include "bench/os_bench_init.h"
#include "x_mem.h"
#include "x_xml.h"

namespace {

const std::string &document() {
    static const std::string doc = [] {
        std::string s = "<guide>\n";
        uint32_t x = 7;
        char line[256];
        while (s.size() < 10u * 1000 * 1000) {
            x = x * 1103515245u + 12345u;
            std::snprintf(line, sizeof line,
                          "<event id=\"%u\" start=\"%02u:%02u\" dur=\"%u\" genre=\"%u\" lang=\"eng\" "
                          "title=\"Programme %u &amp; more\"><desc>Episode %u of a series</desc></event>\n",
                          x >> 8, (x >> 12) % 24, (x >> 16) % 60, 5 + (x >> 20) % 90, (x >> 24) % 16, x % 1000,
                          (x >> 4) % 100);
            s += line;
        }
        return s + "</guide>\n";
    }();
    return doc;
}

void BM_x_xml_parse_buffer(benchmark::State &st) {
    tvmw::bench::os_start();
    const std::string &d = document();
    for (auto _ : st) {
        XML_ELEMENT_T *doc = nullptr;
        benchmark::DoNotOptimize(x_xml_parse_buffer(d.data(), d.size(), &doc));
        x_xml_free(doc);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.size()));
}
BENCHMARK(BM_x_xml_parse_buffer)->Unit(benchmark::kMillisecond);

void XMLCALL no_start(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL no_end(void *, const XML_Char *) {}
void XMLCALL no_chars(void *, const XML_Char *, int) {}

void BM_expat_empty_handlers(benchmark::State &st) {
    const std::string &d = document();
    for (auto _ : st) {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, no_start, no_end);
        XML_SetCharacterDataHandler(p, no_chars);
        benchmark::DoNotOptimize(XML_Parse(p, d.data(), static_cast<int>(d.size()), XML_TRUE));
        XML_ParserFree(p);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.size()));
}
BENCHMARK(BM_expat_empty_handlers)->Unit(benchmark::kMillisecond);

void BM_x_xml_print_document(benchmark::State &st) {
    tvmw::bench::os_start();
    const std::string &d = document();
    XML_ELEMENT_T *doc = nullptr;
    x_xml_parse_buffer(d.data(), d.size(), &doc);
    size_t bytes = 0;
    for (auto _ : st) {
        char *s = x_xml_print_document(doc);
        bytes = s != nullptr ? std::char_traits<char>::length(s) : 0;
        x_mem_free(s);
    }
    x_xml_free(doc);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_x_xml_print_document)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
