// The XML model: parsing, queries, editing, printing and copying, deep and
// hostile documents, and allocation failures at every step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <string>

#include "os/os_env.h"
#include "os/os_internal.h"
#include "support/loop_count.h"
#include "x_mem.h"
#include "x_xml.h"

namespace {

// The library's allocator, failing on request: the n-th allocation from now.
long g_fail_in = -1;
// Fails exactly once per setting: with g_fail_in at 2, the first two calls count it down and
// succeed, the third sees 0, fails and leaves -1, which switches the counting off. A caller can
// therefore tell from a negative value afterwards that the failure was reached.
bool fail_now() { return g_fail_in >= 0 && g_fail_in-- == 0; }
void *t_alloc(size_t n) { return fail_now() ? nullptr : std::malloc(n); }
// A failed call leaves the old block as it was, the same contract as std::realloc, so the caller
// still has to free it.
void *t_realloc(void *p, size_t n) { return fail_now() ? nullptr : std::realloc(p, n); }
void *t_calloc(size_t a, size_t b) { return fail_now() ? nullptr : std::calloc(a, b); }

class Env : public tvmw::test::OsEnv {
public:
    void SetUp() override {
        // The counting allocators are installed before the base class's set-up runs. If that is
        // refused, the ASSERT returns at once and the base set-up is skipped.
        ASSERT_EQ(os_init_def_part_ops(t_alloc, t_realloc, t_calloc, std::free), 0);
        tvmw::test::OsEnv::SetUp();
    }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new Env);

// Holds one document for the length of a test, so that an ASSERT that returns early still frees
// it. A null p is fine to free. Copying a Doc would give two owners of one tree; pass the pointer
// instead.
struct Doc {
    XML_ELEMENT_T *p = nullptr;
    ~Doc() { x_xml_free(p); }
};

std::string print(XML_ELEMENT_T *e) {
    char *s = x_xml_print_document(e);
    // A marker in place of null lets the tests state "no text form" as a plain string comparison.
    if (s == nullptr) return "<null>";
    std::string r = s;
    x_mem_free(s);
    return r;
}

TEST(XmlParse, RootAttributeTrimmedTextAndEmptyChild) {
    Doc d;
    ASSERT_EQ(x_xml_parse_str("<a x=\"1\">  hi  <b/></a>", &d.p), 0);
    EXPECT_STREQ(d.p->ps_name, "a");
    EXPECT_EQ(d.p->ui4_attr_count, 1u);
    EXPECT_STREQ(x_xml_get_attribute(d.p, "x")->ps_value, "1");
    EXPECT_STREQ(d.p->ps_value, "hi");
    XML_ELEMENT_T *b = x_xml_get_element(d.p, "b");
    ASSERT_NE(b, nullptr);
    // An element without text holds an empty string, not null, so its value can be compared
    // without a check.
    EXPECT_STREQ(b->ps_value, "");
    EXPECT_EQ(b->pt_parent, d.p);
    // A parsed root starts with one reference, so a single x_xml_free releases the tree; a copy
    // starts at 0 (see XmlPrint).
    EXPECT_EQ(d.p->i4_ref_count, 1);
}

TEST(XmlParse, CdataDoesNotReachText) {
    Doc d;
    ASSERT_EQ(x_xml_parse_str("<a>x<![CDATA[secret]]>y</a>", &d.p), 0);
    // The text on both sides of the section is joined, and only the section's own content is
    // dropped.
    EXPECT_STREQ(d.p->ps_value, "xy");
}

struct BadCase {
    const char *name;
    const char *text;
    int32_t want;
};
// In the nested-entity case, a is 10 characters long and each later entity refers ten times to the
// one before: b is 100, c is 1,000, and i would be 1,000,000,000 characters if it were expanded.
const BadCase kBad[] = {
    {"unclosed", "<a><b></a>", XMLR_PARSE_ERROR},
    {"empty", "", XMLR_PARSE_ERROR},
    {"two_roots", "<a/><b/>", XMLR_PARSE_ERROR},
    {"billion_laughs",
     "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
     "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
     "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
     "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]><l>&i;</l>",
     XMLR_PARSE_ERROR},
};
class XmlBad : public ::testing::TestWithParam<BadCase> {};
TEST_P(XmlBad, GivesErrorAndNoDocument) {
    // A non-null start value that is never dereferenced: only a parser that writes the output on
    // failure can make the nullptr check below pass.
    XML_ELEMENT_T *d = reinterpret_cast<XML_ELEMENT_T *>(1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(x_xml_parse_str(GetParam().text, &d), GetParam().want);
    EXPECT_EQ(d, nullptr);
    // Only a hang detector: expat's amplification limit ends it early (well
    // under a second natively), emulated 32-bit runs are slower.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}
// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, XmlBad, ::testing::ValuesIn(kBad),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(XmlQuery, SearchesAndSets) {
    Doc d;
    ASSERT_EQ(
        x_xml_parse_str("<item xmlns:dc=\"u\"><item>1</item><x><dc:title>T</dc:title></x><item>2</item></item>", &d.p),
        0);
    // The set lists elements below the start before the start itself: the inner items "1" and "2"
    // come first and the root, which has the same name, comes last.
    XML_NODE_SET_T *s = x_xml_get_elements_by_tag_name(d.p, "item");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->ui4_count, 3u);
    EXPECT_STREQ(s->ppt_elements[0]->ps_value, "1");
    EXPECT_STREQ(s->ppt_elements[1]->ps_value, "2");
    EXPECT_EQ(s->ppt_elements[2], d.p);
    // Frees the set only; the elements still belong to the document and are used further on.
    x_xml_free_node(s);
    // This search tests the start element first, so it answers the root here, while the set above
    // puts the root last.
    EXPECT_EQ(x_xml_get_first_element_by_tag_name(d.p, "item"), d.p);
    // The lookup goes by the prefix "dc" as written in the document, not by the URI "u" that it is
    // bound to.
    XML_ELEMENT_T *t = x_xml_get_first_element_by_tag_name_ns(d.p, "dc", "title");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->ps_name, "dc:title");
    EXPECT_STREQ(x_xml_get_local_name(t), "title");
    EXPECT_STREQ(x_xml_get_first_element_value(d.p, "dc:title"), "T");
    EXPECT_STREQ(x_xml_get_namespace_uri(d.p), "u");
    EXPECT_EQ(x_xml_get_first_element_by_tag_name(d.p, "none"), nullptr);
}

TEST(XmlRefs, ReferenceCountDecidesTheFree) {
    XML_ELEMENT_T *d = nullptr;
    ASSERT_EQ(x_xml_parse_str("<a><b/></a>", &d), 0);
    // Stands for a second holder of the tree. The first free then only takes the count from 2 to
    // 1, which is why d may still be read on the line after it.
    d->i4_ref_count = 2;
    x_xml_free(d);
    EXPECT_EQ(d->i4_ref_count, 1);
    x_xml_free(d);  // ASan reports a leak if this did not free
}

TEST(XmlEdit, AddDeleteAndPrint) {
    Doc d;
    d.p = x_xml_new_element("a", nullptr);
    x_xml_add_attribute(d.p, "k", "1");
    XML_ELEMENT_T *b = x_xml_add_element(d.p, "b", "x&y");
    EXPECT_EQ(print(d.p), "<a k=\"1\">\n<b>x&amp;y</b>\n</a>\n");
    // Text made only of blanks prints as no text at all, hence the short form <c/>.
    x_xml_add_element(d.p, "c", "   ");
    EXPECT_EQ(print(d.p), "<a k=\"1\">\n<b>x&amp;y</b>\n<c/>\n</a>\n");
    // Deleting only unlinks: the element comes back without a parent and the caller owns it from
    // here, so it needs its own x_xml_free.
    EXPECT_EQ(x_xml_delete_element(b), b);
    EXPECT_EQ(d.p->ui4_child_count, 1u);
    EXPECT_EQ(b->pt_parent, nullptr);
    x_xml_free(b);
    XML_ATTRIBUTE_T *a = x_xml_get_attribute(d.p, "k");
    // Attributes work the same way: unlinked from the element first, then freed by the caller.
    x_xml_delete_attribute(d.p, a);
    x_xml_free_attribute(a);
    EXPECT_EQ(print(d.p), "<a>\n<c/>\n</a>\n");
}

struct PrintCase {
    const char *name;
    const char *ele;
    const char *attr_name;
    const char *value;
    const char *want;  // nullptr: no text form
};
// Tab, line feed and carriage return are written as numeric references because an XML parser turns
// the raw characters into spaces inside an attribute value. Names cannot be escaped, so a name
// that is not valid XML gives no text form. In the invalid_utf8 case, C3 opens a two-byte sequence
// and 28 is not a continuation byte.
const PrintCase kPrint[] = {
    {"quote_in_attribute", "a", "v", "say \"hi\" & 'bye'", "<a v=\"say &quot;hi&quot; &amp; &apos;bye&apos;\"/>\n"},
    {"tab_lf_cr_in_attribute", "a", "v", "1\t2\n3\r", "<a v=\"1&#9;2&#10;3&#13;\"/>\n"},
    {"name_injects_markup", "a", "x=\"1\" y", "1", nullptr},
    {"bad_element_name", "1a", "v", "1", nullptr},
    {"control_byte", "a", "v", "\x01", nullptr},
    {"invalid_utf8", "a", "v", "\xC3\x28", nullptr},
    {"non_ascii", "a", "v", "\xC3\xA9t\xC3\xA9", "<a v=\"\xC3\xA9t\xC3\xA9\"/>\n"},
};
class XmlPrint : public ::testing::TestWithParam<PrintCase> {};
TEST_P(XmlPrint, WellFormedOrNull) {
    const PrintCase &c = GetParam();
    Doc d;
    d.p = x_xml_new_element(c.ele, nullptr);
    x_xml_add_attribute(d.p, c.attr_name, c.value);
    // Creating the element and attribute does not judge the names or the value in these cases; the
    // refusal shows only when the tree is printed or copied.
    EXPECT_EQ(print(d.p), c.want != nullptr ? c.want : "<null>");
    // The copy is expected to succeed for exactly the trees that can be printed, and to give null
    // for the others.
    XML_ELEMENT_T *cp = x_xml_copy(d.p);
    if (c.want != nullptr) {
        ASSERT_NE(cp, nullptr);
        EXPECT_STREQ(x_xml_get_attribute(cp, c.attr_name)->ps_value, c.value);
        // Unlike a parsed root, a copy starts with no reference counted; the x_xml_free below is
        // still the one call that releases it.
        EXPECT_EQ(cp->i4_ref_count, 0);
    } else {
        EXPECT_EQ(cp, nullptr);
    }
    x_xml_free(cp);
}
INSTANTIATE_TEST_SUITE_P(Cases, XmlPrint, ::testing::ValuesIn(kPrint),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(XmlPrint, MixedContentPrintsTextBeforeChildren) {
    Doc d;
    ASSERT_EQ(x_xml_parse_str("<a>one<b>in</b>two\r</a>", &d.p), 0);
    // The model keeps one text per element, so the place of <b> between "one" and "two" is lost
    // and the joined text is printed ahead of the children. The final \r is gone because the parse
    // trims the ends of the text.
    EXPECT_EQ(print(d.p), "<a>onetwo\n<b>in</b>\n</a>\n");
    XML_ELEMENT_T *cp = x_xml_copy(d.p);
    ASSERT_NE(cp, nullptr);
    EXPECT_STREQ(cp->ps_value, "onetwo");
    x_xml_free(cp);
    Doc e;
    e.p = x_xml_new_element("t", "a\rb");
    // A carriage return set by a caller must be printed as a reference: a parser reads a raw one
    // back as a line feed.
    EXPECT_EQ(print(e.p), "<t>a&#13;b</t>\n");
}

TEST(XmlPrint, TenKilobytesOfQuotes) {
    Doc d;
    std::string q(10240, '"');
    d.p = x_xml_new_element("a", q.c_str());
    x_xml_add_attribute(d.p, "q", q.c_str());
    std::string s = print(d.p);
    // Each quote grows from 1 byte to the 6 of &quot;, once in the attribute and once in the text:
    // 2 * 10240 * 6 = 122,880 bytes, plus 13 for the markup and the newline, makes 122,893.
    EXPECT_EQ(s.size(), std::string("<a q=\"\"></a>\n").size() + 2 * 10240 * 6);
    // A zeroed buffer on the stack is a valid empty one. Its text is released with
    // xml_sbuf_free_buffer; xml_sbuf_free is for the buffers that come from xml_sbuf_alloc.
    XML_SBUF_T b = {nullptr, 0, 0};
    ASSERT_EQ(xml_sbuf_add_escape(&b, q.c_str()), 0);
    EXPECT_EQ(b.ui4_len, 10240u * 6);
    xml_sbuf_free_buffer(&b);
}

// Repeated attribute names have no text form, whatever the number of
// attributes and however the tree was made. The check is one pass: the
// print and copy of 150,000 attributes take a fraction of a second, so the
// deadline only catches a check that compares every name with all before
// it (a minute for this many).
struct RepeatCase {
    const char *name;
    int count;     // attributes a0, a1, ...
    int repeat;    // this one is renamed to the name of the first (-1: none)
    bool by_hand;  // renamed by the caller after the parse
};
const int kMany = tvmw::test::loop_count(150000);
// gtest finds this function by its name and parameter type. Without it, a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const RepeatCase &c, std::ostream *os) { *os << c.name; }
// Declared here because the definition stands further down, next to the random trees that also use
// it.
void expect_same(const XML_ELEMENT_T *a, const XML_ELEMENT_T *b);
// The positions follow kMany, so the repeat stays at the end or in the middle whatever loop_count
// makes of the number. With count 5 and repeat 4 the names are a0, a1, a2, a3, a0.
const RepeatCase kRepeats[] = {
    {"few_distinct", 5, -1, false},
    {"few_last_repeats_first", 5, 4, false},
    {"many_distinct", kMany, -1, false},
    {"many_last_repeats_first", kMany, kMany - 1, false},
    {"many_second_repeats_first", kMany, 1, false},
    {"many_renamed_after_the_parse", kMany, kMany / 2, true},
};
class XmlRepeatedNames : public ::testing::TestWithParam<RepeatCase> {};
TEST_P(XmlRepeatedNames, HaveNoTextForm) {
    const RepeatCase &c = GetParam();
    std::string text = "<e";
    for (int i = 0; i < c.count; ++i) {
        text += " a" + std::to_string(i == c.repeat && !c.by_hand ? 0 : i) + "=\"" + std::to_string(i) + "\"";
    }
    text += "/>";
    Doc d;
    // Only texts with distinct names reach the parser: either nothing repeats, or the repeat is
    // made by hand after the parse.
    if (c.repeat < 0 || c.by_hand) {
        ASSERT_EQ(x_xml_parse_buffer(text.data(), text.size(), &d.p), 0);
    } else {
        // The parser refuses repeated names: the element is built by the calls.
        d.p = x_xml_new_element("e", nullptr);
        for (int i = 0; i < c.count; ++i) {
            ASSERT_NE(x_xml_add_attribute(d.p, ("a" + std::to_string(i == c.repeat ? 0 : i)).c_str(),
                                          std::to_string(i).c_str()),
                      nullptr);
        }
    }
    if (c.by_hand) {
        XML_ATTRIBUTE_T *a = d.p->pt_first_attr;
        // Follows c.repeat links from the first attribute, which ends at the one with that
        // zero-based index.
        for (int i = 0; i < c.repeat; ++i) a = a->pt_next;
        // Three bytes hold "a0" and its terminator. The name comes from x_mem_alloc because the
        // library releases it together with the attribute.
        auto *name = static_cast<char *>(x_mem_alloc(3));
        std::memcpy(name, "a0", 3);
        a->ps_name = name;  // freed with the attribute
    }
    std::string printed;
    XML_ELEMENT_T *cp = nullptr;
    auto work = std::async(std::launch::async, [&] {
        printed = print(d.p);
        cp = x_xml_copy(d.p);
    });
    // A late finish is only reported here. The get() below still waits for the thread, which must
    // end before the locals it uses by reference go away, and makes its results visible to this
    // one.
    EXPECT_EQ(work.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    work.get();
    if (c.repeat >= 0) {
        EXPECT_EQ(printed, "<null>");
        EXPECT_EQ(cp, nullptr);
    } else {
        EXPECT_EQ(printed.size(), text.size() + 1);  // "/>" becomes "/>\n"
        ASSERT_NE(cp, nullptr);
        expect_same(d.p, cp);
    }
    x_xml_free(cp);
}
INSTANTIATE_TEST_SUITE_P(Cases, XmlRepeatedNames, ::testing::ValuesIn(kRepeats),
                         [](const auto &i) { return std::string(i.param.name); });

// The nesting is far too deep for code that uses much stack per level, so parsing, printing,
// copying, searching and freeing each have to cope without deep recursion. The test itself walks
// down with a loop for the same reason.
TEST(XmlDeep, HundredThousandLevels) {
    const int n = 100000;
    std::string s;
    for (int i = 0; i < n; ++i) s += "<e>";
    for (int i = 0; i < n; ++i) s += "</e>";
    Doc d;
    ASSERT_EQ(x_xml_parse_buffer(s.data(), s.size(), &d.p), 0);
    std::string p = print(d.p);
    // Each of the 99,999 outer levels prints "<e>\n" (4 bytes) and "</e>\n" (5 bytes), and the
    // innermost prints "<e/>\n" (5 bytes): 899,996 in total.
    EXPECT_EQ(p.size(), size_t{n - 1} * (4 + 5) + 5);
    XML_ELEMENT_T *cp = x_xml_copy(d.p);
    ASSERT_NE(cp, nullptr);
    XML_ELEMENT_T *leaf = cp;
    while (leaf->pt_first_child != nullptr) leaf = leaf->pt_first_child;
    XML_NODE_SET_T *set = x_xml_get_elements_by_tag_name(cp, "e");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->ui4_count, static_cast<uint32_t>(n));
    // Descendants come before their ancestors in the set, so the innermost element is the first
    // entry.
    EXPECT_EQ(set->ppt_elements[0], leaf);
    x_xml_free_node(set);
    // A name that does not occur makes the search visit every level before it gives up.
    EXPECT_EQ(x_xml_get_first_element_by_tag_name(cp, "none"), nullptr);
    x_xml_free(cp);
}

// Round n lets n allocations of the parse succeed and fails the next one. If the parse needs k of
// them, rounds 0 to k-1 are hit; round k completes untouched and ends the loop. The limit of 200
// only keeps the loop finite.
TEST(XmlAlloc, EveryFailingAllocationIsReportedWithoutLeak) {
    const char *text = "<r a=\"1\" b=\"2\"><x>text<y>more</y>tail</x><z q=\"&amp;\"/>end</r>";
    for (long n = 0; n < 200; ++n) {
        XML_ELEMENT_T *d = nullptr;
        g_fail_in = n;
        int32_t r = x_xml_parse_str(text, &d);
        // Has to be read before the counter is reset on the next line: negative means that the
        // failing allocation was reached.
        bool hit = g_fail_in < 0;
        g_fail_in = -1;
        if (!hit) {
            EXPECT_EQ(r, 0);
        } else {
            // Running out of memory may surface as its own code or as a document without a root,
            // depending on which allocation failed.
            EXPECT_TRUE(r == XMLR_NO_MEMORY || r == XMLR_NO_ROOT) << n << ": " << r;
        }
        if (d != nullptr) {
            // Print and copy share one countdown, so at most one of them is failed; whichever of s
            // and cp was made is released below.
            g_fail_in = n;
            char *s = x_xml_print_document(d);
            XML_ELEMENT_T *cp = x_xml_copy(d);
            g_fail_in = -1;
            x_mem_free(s);
            x_xml_free(cp);
        }
        x_xml_free(d);
        if (!hit) break;
    }
}

// A parsed element and its attributes share storage: each can still be
// taken out and freed on its own, before or after the rest of the tree, and
// texts a caller put in place of the stored ones are freed with them.
TEST(XmlStorage, PartsOfAParsedTreeFreeAlone) {
    // The order of the frees is the point here: attribute b goes before its element, y before its
    // attribute e, and the document before x. Storage shared between parts has to last until the
    // last of them is freed.
    XML_ELEMENT_T *d = nullptr;
    const std::string text = "<r a=\"1\" b=\"2\"><x c=\"3\">t</x><y d=\"4\" e=\"5\"/><z/></r>";
    ASSERT_EQ(x_xml_parse_buffer(text.data(), text.size(), &d), 0);
    XML_ELEMENT_T *x = x_xml_get_element(d, "x");
    XML_ELEMENT_T *y = x_xml_get_element(d, "y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    XML_ATTRIBUTE_T *b = x_xml_get_attribute(d, "b");
    x_xml_delete_attribute(d, b);
    x_xml_free_attribute(b);  // before its element
    XML_ATTRIBUTE_T *e = x_xml_get_attribute(y, "e");
    // e is unlinked but not freed, and is read again after both y and the document are gone.
    x_xml_delete_attribute(y, e);
    x_xml_delete_element(x);
    x_xml_delete_element(y);
    x_xml_free(y);  // before the document, its attribute e still out
    // Texts of the caller's own in place of the stored ones.
    XML_ATTRIBUTE_T *a = x_xml_get_attribute(d, "a");
    // Replacement texts must come from x_mem_alloc, since the library frees them with the
    // attribute or element. The two bytes are one letter and its terminator.
    a->ps_name = static_cast<char *>(x_mem_alloc(2));
    std::memcpy(a->ps_name, "n", 2);
    XML_ELEMENT_T *z = x_xml_get_element(d, "z");
    z->ps_value = static_cast<char *>(x_mem_alloc(2));
    std::memcpy(z->ps_value, "v", 2);
    EXPECT_EQ(print(d), "<r n=\"1\">\n<z>v</z>\n</r>\n");
    x_xml_free(d);
    EXPECT_STREQ(x->ps_value, "t") << "a detached element outlives its document";
    EXPECT_STREQ(x_xml_get_attribute(x, "c")->ps_value, "3");
    EXPECT_STREQ(e->ps_value, "5");
    x_xml_free_attribute(e);
    x_xml_free(x);  // ASan reports a leak or a double free here
}

TEST(XmlStorage, BuiltAndParsedElementsMix) {
    XML_ELEMENT_T *d = nullptr;
    ASSERT_EQ(x_xml_parse_str("<r><p k=\"v\"/></r>", &d), 0);
    XML_ELEMENT_T *built = x_xml_add_element(d, "q", nullptr);
    ASSERT_NE(built, nullptr);
    // A null text is stored as an empty string, the same as for a parsed element without text. The
    // null attribute value below prints as m="" for the same reason.
    EXPECT_STREQ(built->ps_value, "");
    x_xml_add_attribute(x_xml_get_element(d, "p"), "m", nullptr);
    // p leaves the tree with the attribute added to it, and is printed and freed apart from the
    // document. The element built by hand stays and goes with d.
    XML_ELEMENT_T *p = x_xml_delete_element(x_xml_get_element(d, "p"));
    x_xml_add_element(built, "s", "text");
    EXPECT_EQ(print(d), "<r>\n<q>\n<s>text</s>\n</q>\n</r>\n");
    EXPECT_EQ(print(p), "<p k=\"v\" m=\"\"/>\n");
    x_xml_free(d);
    x_xml_free(p);
}

// A null element is a programming error: the set restarts with the model's
// code (the stand-in of the restart exits 86).
TEST(XmlDeathTest, NullElementStopsWithTheModelsCode) {
    // The statement runs in a child process, so its exit does not end the tests. gtest matches the
    // message against the child's standard error, so standard output is pointed there too.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            (void)x_xml_get_first_element(nullptr);
        },
        testing::ExitedWithCode(86), "x_dbg_abort: restart, line [0-9]+, code 0x05[aA]00000");
}

TEST(XmlSbuf, NoMemoryGivesNullOrMinusOne) {
    g_fail_in = 0;
    EXPECT_EQ(xml_sbuf_alloc(), nullptr);
    XML_SBUF_T b = {nullptr, 0, 0};
    // The failure above used up the countdown and switched it off, so it has to be set again.
    g_fail_in = 0;
    // A lack of memory answers -1; an offset outside the text answers -2 (see GrowthInsertDelete).
    EXPECT_EQ(xml_sbuf_add_str(&b, "x"), -1);
    // Switched off explicitly, so that a countdown left unused could not fail an allocation in a
    // later test.
    g_fail_in = -1;
    EXPECT_EQ(b.ui4_len, 0u);
}

TEST(XmlParse, TextInPiecesBuildsOneTree) {
    const std::string text = "<a k=\"v\">he<b>x</b>llo</a>";
    XML_PARSE_CTX_T ctx;
    ASSERT_EQ(x_xml_parse_message_init(&ctx), 0);
    // One byte per call splits every tag, name and text across calls, so the parser has to carry
    // its state in ctx from one piece to the next. FALSE says that more follows.
    for (size_t i = 0; i < text.size(); ++i) {
        ASSERT_EQ(x_xml_parse_message(&ctx, text.data() + i, 1, FALSE), 0);
    }
    // Null with length 0 is accepted as the closing call: it adds no text and only marks the end.
    ASSERT_EQ(x_xml_parse_message(&ctx, nullptr, 0, TRUE), 0);
    ASSERT_NE(ctx.pt_root, nullptr);
    // The pieces before and after <b> gather into one text on the root, "he" and "llo".
    EXPECT_STREQ(ctx.pt_root->ps_value, "hello");
    EXPECT_STREQ(x_xml_get_element(ctx.pt_root, "b")->ps_value, "x");
    x_xml_parse_message_done(&ctx);  // frees the document left in the context
    EXPECT_EQ(ctx.pt_root, nullptr);
}

TEST(XmlSbuf, GrowthInsertDelete) {
    XML_SBUF_T *b = xml_sbuf_alloc();
    ASSERT_NE(b, nullptr);
    std::string s600(600, 'x'), s500(500, 'y');
    ASSERT_EQ(xml_sbuf_add_str(b, s600.c_str()), 0);
    // 600 characters and a terminator fit in 1024 bytes. With 500 more, 1101 bytes are needed and
    // the capacity becomes 2048.
    EXPECT_EQ(b->ui4_capacity, 1024u);
    ASSERT_EQ(xml_sbuf_add_str(b, s500.c_str()), 0);
    EXPECT_EQ(b->ui4_capacity, 2048u);
    ASSERT_EQ(xml_sbuf_assign_str(b, "0123456789"), 0);
    // The arguments are text, length and offset. The text has 10 characters, so offset 11 lies
    // past its end; the call is refused and the buffer stays unchanged.
    EXPECT_EQ(xml_sbuf_insert(b, "zz", 2, 11), -2);
    EXPECT_STREQ(b->ps_buf, "0123456789");
    ASSERT_EQ(xml_sbuf_insert(b, "ab", 2, 1), 0);
    EXPECT_STREQ(b->ps_buf, "0ab123456789");
    xml_sbuf_delete(b, 13, 2);  // past the end: unchanged
    EXPECT_EQ(b->ui4_len, 12u);
    // Only 9 characters remain from offset 3, so the count of 20 is cut to the end of the text.
    xml_sbuf_delete(b, 3, 20);
    EXPECT_STREQ(b->ps_buf, "0ab");
    // The smallest 32-bit value, which has no positive counterpart in the same type. It is written
    // as a subtraction because 2147483648 by itself does not fit an int.
    ASSERT_EQ(xml_sbuf_add_num(b, -2147483647 - 1), 0);
    EXPECT_STREQ(b->ps_buf, "0ab-2147483648");
    // Detaching hands the text to the caller and leaves the buffer empty, so the text and the
    // buffer are freed separately.
    char *p = xml_sbuf_detach(b);
    EXPECT_EQ(b->ps_buf, nullptr);
    x_mem_free(p);
    xml_sbuf_free(b);
}

// Random trees: printed, parsed back (by us, by Python's ElementTree and by
// xmllint when present) with names, attributes and trimmed texts kept.
void random_tree(XML_ELEMENT_T *e, std::mt19937 &rng, int depth) {
    // The number of texts must match the % 8 below. None of them may contain \x01, \x02 or a zero
    // byte, which dump_for_python uses as separators.
    static const char *kTexts[] = {"", "  ", "a<b", "x & y", "\"q\" 'a'", "t\tl\nc\rr", "\xC3\xA9\xE2\x82\xAC", "z>"};
    int kids = depth > 3 ? 0 : static_cast<int>(rng() % 4);
    for (int i = 0; i < kids; ++i) {
        std::string name = "n" + std::to_string(rng() % 5);
        XML_ELEMENT_T *c = x_xml_add_element(e, name.c_str(), kTexts[rng() % 8]);
        for (unsigned k = 0, na = rng() % 3; k < na; ++k) {
            x_xml_add_attribute(c, ("a" + std::to_string(k)).c_str(), kTexts[rng() % 8]);
        }
        random_tree(c, rng, depth + 1);
    }
}

// Compares names, attributes in their order, and the shape of the tree. Element texts are left
// out, because a parse trims them and a tree built by hand keeps them as given. The counts are
// compared before each walk, so following only x cannot run y off the end of its list.
void expect_same(const XML_ELEMENT_T *a, const XML_ELEMENT_T *b) {
    ASSERT_STREQ(a->ps_name, b->ps_name);
    ASSERT_EQ(a->ui4_attr_count, b->ui4_attr_count);
    for (auto *x = a->pt_first_attr, *y = b->pt_first_attr; x != nullptr; x = x->pt_next, y = y->pt_next) {
        ASSERT_STREQ(x->ps_name, y->ps_name);
        ASSERT_STREQ(x->ps_value, y->ps_value);
    }
    ASSERT_EQ(a->ui4_child_count, b->ui4_child_count);
    for (auto *x = a->pt_first_child, *y = b->pt_first_child; x != nullptr; x = x->pt_next, y = y->pt_next) {
        expect_same(x, y);
    }
}

// A form feed is trimmed at the end but not at the start, so " \fhi\f " becomes "\fhi". The
// function t() in the Python script below trims the same way, and the two have to change together.
// Text made only of blanks gives an empty string.
std::string trimmed(const char *s) {
    std::string t = s;
    size_t e = t.find_last_not_of(" \f\n\r\t\v");
    t = e == std::string::npos ? "" : t.substr(0, e + 1);
    size_t b = t.find_first_not_of(" \n\r\t\v");
    return b == std::string::npos ? "" : t.substr(b);
}

// Our tree as lines "name|sorted attributes|text" in document order, fields
// separated by \x01, attributes by \x02, elements ended by \x00, for Python to
// print the way it prints ElementTree's reading.
std::string dump_for_python(const XML_ELEMENT_T *root) {
    std::string ours;
    const XML_ELEMENT_T *e = root;
    while (e != nullptr) {
        ours += e->ps_name;
        ours += '\x01';
        std::string at;
        for (auto *a = e->pt_first_attr; a != nullptr; a = a->pt_next) {
            // Names and values alternate in one list, so the script can pick them apart by even
            // and odd positions. They are written in the tree's order; the script sorts both sides
            // before comparing.
            at += std::string(a->ps_name) + '\x02' + a->ps_value + (a->pt_next ? "\x02" : "");
        }
        ours += at + '\x01' + e->ps_value + '\x00';
        if (e->pt_first_child != nullptr) {
            e = e->pt_first_child;
            continue;
        }
        while (e != root && e->pt_next == nullptr) e = e->pt_parent;
        // The climb stops at the root or at an element with a next sibling. Reaching the root
        // means that everything below it has been written.
        e = e == root ? nullptr : e->pt_next;
    }
    return ours;
}

// A file that cannot be opened reads as empty, so a caller for whom that matters has to check for
// it.
std::string read_whole(const std::string &path) {
    std::string bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

void write_whole(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Writes by size and not up to a terminator, because the dumps contain zero bytes.
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(XmlRandom, PrintedTreesReadBackEqual) {
    // A fixed seed gives the same trees on every run, so a failure can be repeated.
    std::mt19937 rng(17);
    const char *tmp = std::getenv("TMPDIR");
    // The process id in the name keeps runs that go on at the same time from sharing files.
    const std::string base =
        std::string(tmp != nullptr ? tmp : "/tmp") + "/xml_random_" + std::to_string(::getpid()) + "_";
    // Both outside programs are optional: if the probe does not exit with 0, the checks that need
    // that program are skipped.
    bool have_py = std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") == 0;
    bool have_lint = std::system("xmllint --version >/dev/null 2>&1") == 0;
    // Every round leaves its document and our reading of it in files; the
    // outside programs then read all rounds in one run each (starting them
    // is what takes time).
    constexpr int kRounds = 6;
    std::string docs;
    for (int round = 0; round < kRounds; ++round) {
        Doc d;
        // Odd rounds put text beside the children of the root, which covers mixed content.
        d.p = x_xml_new_element("root", round % 2 != 0 ? "mixed text" : "");
        random_tree(d.p, rng, 0);
        char *s = x_xml_print_document(d.p);
        ASSERT_NE(s, nullptr);
        const std::string printed = s;
        x_mem_free(s);
        Doc back;
        ASSERT_EQ(x_xml_parse_str(printed.c_str(), &back.p), 0) << printed;
        expect_same(d.p, back.p);
        // Texts as kept by the parse: the trimmed original (mixed text included).
        for (auto *x = d.p, *y = back.p; x != nullptr; x = x->pt_first_child, y = y->pt_first_child) {
            // This covers the texts that expect_same leaves out, along the chain of first children
            // from the root down.
            EXPECT_EQ(trimmed(x->ps_value), std::string(y->ps_value));
        }
        const std::string path = base + std::to_string(round) + ".xml";
        write_whole(path, printed);
        write_whole(path + ".ours", dump_for_python(back.p));
        // Quoted for the shell, since the list is appended to the command lines below.
        docs += " '" + path + "'";
    }
    if (have_lint) {
        EXPECT_EQ(std::system(("xmllint --noout" + docs).c_str()), 0);
    }
    if (have_py) {
        // For each document: ElementTree's text plus the children's tails,
        // trimmed as we trim, for every element in document order, names and
        // attributes too, into <doc>.theirs; ours the same way into <doc>.mine.
        std::string py =
            "python3 -c \"import sys, xml.etree.ElementTree as ET\n"
            "def t(s): return s.rstrip(' \\f\\n\\r\\t\\v').lstrip(' \\n\\r\\t\\v')\n"
            "for path in sys.argv[1:]:\n"
            "  with open(path + '.theirs', 'w', encoding='utf-8') as out:\n"
            "    for e in ET.parse(path).iter():\n"
            "      v = (e.text or '') + ''.join(c.tail or '' for c in e)\n"
            "      out.write(e.tag + '|' + repr(sorted(e.attrib.items())) + '|' + repr(t(v)) + '\\n')\n"
            "  with open(path + '.mine', 'w', encoding='utf-8') as out:\n"
            "    for l in open(path + '.ours', encoding='utf-8', newline='\\n').read().split('\\x00')[:-1]:\n"
            "      n, a, v = l.split('\\x01')\n"
            "      at = sorted(zip(a.split('\\x02')[0::2], a.split('\\x02')[1::2])) if a else []\n"
            "      out.write(n + '|' + repr(at) + '|' + repr(v) + '\\n')\n\"" +
            docs;
        // The shell passes the script in double quotes, so the Python code inside uses only single
        // quotes. The documents follow as its arguments. Every record ends with \x00, so the split
        // leaves an empty last piece, which [:-1] drops.
        EXPECT_EQ(std::system(py.c_str()), 0);
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string path = base + std::to_string(round) + ".xml";
        if (have_py) {
            const std::string theirs = read_whole(path + ".theirs");
            // Without this check, two missing files would both read as empty and compare equal.
            EXPECT_FALSE(theirs.empty());
            EXPECT_EQ(read_whole(path + ".mine"), theirs);
        }
        // Files that were never made, such as the Python ones when it is absent, just make
        // std::remove return an error, which is ignored.
        for (const char *ext : {"", ".ours", ".theirs", ".mine"}) std::remove((path + ext).c_str());
    }
}

}  // namespace
