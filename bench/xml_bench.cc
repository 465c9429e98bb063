// Parsing 10 MB of attribute-heavy XML into a tree against expat building
// the same tree in plain handlers (the peer), and against expat alone with
// empty handlers (the bound: the cost of the parse itself); then printing
// the tree. Then an element of many attributes, printed beside its parse.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/os_bench_init.h"
#include "x_mem.h"
#include "x_xml.h"

namespace {

// The lambda runs on the first call only, and later calls return the same string. Each benchmark
// fetches it before its timed loop, so building the 10 MB costs no measured time.
const std::string &document() {
    static const std::string doc = [] {
        std::string s = "<guide>\n";
        // The fixed seed and the plain 32-bit recurrence, which wraps on overflow, give the same
        // text on every run, so results can be compared between runs and between parsers.
        uint32_t x = 7;
        char line[256];
        while (s.size() < 10u * 1000 * 1000) {
            x = x * 1103515245u + 12345u;
            // Different bits of x feed the fields, and the remainders keep them in range: the hour
            // is 0 to 23, the minute 0 to 59 and dur 5 to 94. The &amp; in the title makes a
            // parser decode an entity in each event.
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
        // The tree is made and freed inside the loop, so the time covers both. BM_expat_tree
        // likewise counts its free_tree.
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
        // A parser that has been given its final buffer takes no more input without a reset, so
        // each pass makes a new one. Its creation and release are part of the time.
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, no_start, no_end);
        XML_SetCharacterDataHandler(p, no_chars);
        benchmark::DoNotOptimize(XML_Parse(p, d.data(), static_cast<int>(d.size()), XML_TRUE));
        XML_ParserFree(p);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.size()));
}
BENCHMARK(BM_expat_empty_handlers)->Unit(benchmark::kMillisecond);

// The peer: the tree x_xml_parse_buffer makes (an element record per start
// tag with its name, each attribute a record with its name and value, the
// text gathered and trimmed of white space at the end tag), built the
// plain way from expat's handlers: an allocation per record and string.
char *copy_of(const char *s, size_t n) {
    // The extra byte holds the terminator, so a length of 0 still gives a valid empty string that
    // free_tree can release.
    auto *p = static_cast<char *>(std::malloc(n + 1));
    if (p == nullptr) std::abort();
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}
char *copy_of(const char *s) { return copy_of(s, std::strlen(s)); }

// State shared by the three tree handlers through expat's user data. The text stack moves in step
// with current: tree_start pushes an entry, tree_end pops it, and current is null when no element
// is open.
struct Builder {
    XML_ELEMENT_T *root = nullptr;
    XML_ELEMENT_T *current = nullptr;
    std::vector<std::string> text;  // of each open element
};

void XMLCALL tree_start(void *ud, const XML_Char *name, const XML_Char **attrs) {
    auto *b = static_cast<Builder *>(ud);
    // The zeroed record matters: null links tell the code below that a list is empty, and they end
    // the loops in free_tree.
    auto *e = static_cast<XML_ELEMENT_T *>(std::calloc(1, sizeof(XML_ELEMENT_T)));
    if (e == nullptr) std::abort();
    e->i4_ref_count = 1;
    e->ps_name = copy_of(name);
    e->pt_parent = b->current;
    if (b->current == nullptr) {
        b->root = e;
    } else {
        XML_ELEMENT_T *p = b->current;
        // Appends to the end of the parent's child list. The first child finds pt_last_child null
        // and is stored in pt_first_child; a later one is hung on the previous last child.
        // pt_last_child may move only after that test.
        e->pt_prev = p->pt_last_child;
        (p->pt_last_child != nullptr ? p->pt_last_child->pt_next : p->pt_first_child) = e;
        p->pt_last_child = e;
        ++p->ui4_child_count;
    }
    // expat passes names and values in turn, ended by a null name, hence the step of 2. The
    // strings belong to expat and last only for the call, so both are copied.
    for (size_t i = 0; attrs[i] != nullptr; i += 2) {
        auto *a = static_cast<XML_ATTRIBUTE_T *>(std::calloc(1, sizeof(XML_ATTRIBUTE_T)));
        if (a == nullptr) std::abort();
        a->ps_name = copy_of(attrs[i]);
        a->ps_value = copy_of(attrs[i + 1]);
        a->pt_prev = e->pt_last_attr;
        (e->pt_last_attr != nullptr ? e->pt_last_attr->pt_next : e->pt_first_attr) = a;
        e->pt_last_attr = a;
        ++e->ui4_attr_count;
    }
    b->current = e;
    b->text.emplace_back();
}

// expat may deliver the text of one element in several pieces, none of them terminated, so each is
// appended by its length to the innermost open element.
void XMLCALL tree_chars(void *ud, const XML_Char *data, int len) {
    static_cast<Builder *>(ud)->text.back().append(data, static_cast<size_t>(len));
}

void XMLCALL tree_end(void *ud, const XML_Char *) {
    auto *b = static_cast<Builder *>(ud);
    const std::string &t = b->text.back();
    const size_t first = t.find_first_not_of(" \n\r\t\v");
    const size_t last = t.find_last_not_of(" \f\n\r\t\v");
    b->current->ps_value =
        first == std::string::npos || last < first ? copy_of("", 0) : copy_of(t.data() + first, last - first + 1);
    // t refers to this entry, so the pop has to wait until the value has been copied out of it.
    b->text.pop_back();
    // Back to the enclosing element. After the root's end tag this is null, and the tree stays
    // reachable through root.
    b->current = b->current->pt_parent;
}

// Recurses into children but loops over siblings, so the stack depth follows the nesting, three
// levels here, and not the tens of thousands of events under the root.
void free_tree(XML_ELEMENT_T *e) {
    while (e != nullptr) {
        free_tree(e->pt_first_child);
        for (XML_ATTRIBUTE_T *a = e->pt_first_attr; a != nullptr;) {
            XML_ATTRIBUTE_T *next = a->pt_next;
            std::free(a->ps_name);
            std::free(a->ps_value);
            std::free(a);
            a = next;
        }
        // The sibling link is read before its record is freed.
        XML_ELEMENT_T *next = e->pt_next;
        std::free(e->ps_name);
        std::free(e->ps_value);
        std::free(e);
        e = next;
    }
}

void BM_expat_tree(benchmark::State &st) {
    const std::string &d = document();
    for (auto _ : st) {
        Builder b;
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &b);
        XML_SetElementHandler(p, tree_start, tree_end);
        XML_SetCharacterDataHandler(p, tree_chars);
        benchmark::DoNotOptimize(XML_Parse(p, d.data(), static_cast<int>(d.size()), XML_TRUE));
        XML_ParserFree(p);
        free_tree(b.root);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.size()));
}
BENCHMARK(BM_expat_tree)->Unit(benchmark::kMillisecond);

void BM_x_xml_print_document(benchmark::State &st) {
    tvmw::bench::os_start();
    const std::string &d = document();
    XML_ELEMENT_T *doc = nullptr;
    // Parsed once, ahead of the loop, so that only printing, measuring the string and freeing it
    // are timed.
    x_xml_parse_buffer(d.data(), d.size(), &doc);
    size_t bytes = 0;
    for (auto _ : st) {
        char *s = x_xml_print_document(doc);
        // The rate is based on the bytes printed, not on the size of the input. The length of the
        // last print stands for all passes, since the same tree is printed each time.
        bytes = s != nullptr ? std::char_traits<char>::length(s) : 0;
        x_mem_free(s);
    }
    x_xml_free(doc);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_x_xml_print_document)->Unit(benchmark::kMillisecond);

// One element with many attributes: the print against the parse of the same
// text. A print that compared every attribute with all before it grew with
// the square of their number.
std::string many_attributes(int64_t n) {
    std::string s = "<e";
    // The running number keeps the names distinct, as XML forbids a repeated attribute in one tag.
    // For n = 2 the text is <e a0="v" a1="v"/>.
    for (int64_t i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=\"v\"";
    return s + "/>";
}

void BM_x_xml_parse_attributes(benchmark::State &st) {
    tvmw::bench::os_start();
    const std::string d = many_attributes(st.range(0));
    for (auto _ : st) {
        XML_ELEMENT_T *doc = nullptr;
        benchmark::DoNotOptimize(x_xml_parse_buffer(d.data(), d.size(), &doc));
        x_xml_free(doc);
    }
}
// The second size is twice the first, so the pair shows the growth: linear work takes about twice
// as long, quadratic work about four times.
BENCHMARK(BM_x_xml_parse_attributes)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);

void BM_x_xml_print_attributes(benchmark::State &st) {
    tvmw::bench::os_start();
    const std::string d = many_attributes(st.range(0));
    XML_ELEMENT_T *doc = nullptr;
    x_xml_parse_buffer(d.data(), d.size(), &doc);
    // The tree from the single parse above is reused, which keeps parsing out of this time and
    // lets it be set beside BM_x_xml_parse_attributes at the same sizes.
    for (auto _ : st) {
        char *s = x_xml_print_document(doc);
        benchmark::DoNotOptimize(s);
        x_mem_free(s);
    }
    x_xml_free(doc);
}
BENCHMARK(BM_x_xml_print_attributes)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
