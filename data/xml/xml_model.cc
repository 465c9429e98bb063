// Elements and attributes: building, editing, freeing and the name queries.
// Every walk over a tree is a loop over the sibling and parent links, so a
// deep document cannot exhaust the stack.
#include <cstring>

#include "data/xml/xml_internal.h"
#include "dbg/dbg_output.h"
#include "x_dbg.h"
#include "x_mem.h"

namespace tvmw::xml {

namespace {

// Given to XML_REQUIRE as the file name, so a stop in any entry point here prints FILE=xml; the
// function and line printed beside it tell the calls apart.
constexpr const char *kFile = "xml";

// Copies the text with its terminator into a heap block the caller owns. Null is copied as "", so
// a null result means only that memory is short.
char *dup_text(const char *s) {
    if (s == nullptr) s = "";
    size_t n = std::strlen(s);
    auto *p = static_cast<char *>(x_mem_alloc(n + 1));
    if (p != nullptr) std::memcpy(p, s, n + 1);
    return p;
}

// A null name sorts before everything, and two nulls compare as -1, not as equal.
int cmp_name(const char *a, const char *b) {
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    return std::strcmp(a, b);
}

// A null on either side matches nothing, so a query with a null name finds no element.
bool name_is(const XML_ELEMENT_T *e, const char *name) {
    return e->ps_name != nullptr && name != nullptr && cmp_name(e->ps_name, name) == 0;
}

// Cuts at the first colon: "a:b" gives "b", "a:b:c" gives "b:c", and a name without a colon comes
// back whole. The result points into name and lives no longer than it does.
const char *local_part(const char *name) {
    if (name == nullptr) return nullptr;
    const char *c = std::strchr(name, ':');
    return c != nullptr ? c + 1 : name;
}

// Takes e out of its parent's child list without freeing anything or touching the reference count.
// A missing neighbour means e was at that end of the list, so the parent's first or last link
// moves instead. The subtree below e stays attached to it.
void unlink_child(XML_ELEMENT_T *e) {
    XML_ELEMENT_T *p = e->pt_parent;
    if (p != nullptr) {
        if (e->pt_prev != nullptr) {
            e->pt_prev->pt_next = e->pt_next;
        } else {
            p->pt_first_child = e->pt_next;
        }
        if (e->pt_next != nullptr) {
            e->pt_next->pt_prev = e->pt_prev;
        } else {
            p->pt_last_child = e->pt_prev;
        }
        --p->ui4_child_count;
    }
    // Cleared even for an element without a parent, so that e is always a clean root afterwards
    // and a later append finds its pt_next null.
    e->pt_next = e->pt_prev = nullptr;
    e->pt_parent = nullptr;
}

// A record and its fixed texts share one block: the name follows the
// record, an attribute's value follows the name. An element's value grows
// while parsing and has a block of its own; until then it is the empty text
// at the end of the name. One allocation instead of three is most of the
// cost of building a tree.
template <typename T>
T *alloc_record(Arena *arena, Text name, const Text *value, char **pp_name, char **pp_value) {
    // Capping each length at a quarter of the address range keeps the sum of record, texts and
    // terminators below from wrapping to a small allocation.
    if (name.n > SIZE_MAX / 4 || (value != nullptr && value->n > SIZE_MAX / 4)) return nullptr;
    // With name "id" and value "7", nn is 3 and nv is 2: the text bytes are i, d, 0, 7, 0, and the
    // value starts at offset 3. The freeing code recomputes these offsets, so the layout must not
    // change here alone.
    const size_t nn = name.n + 1;
    const size_t nv = value != nullptr ? value->n + 1 : 0;
    auto *rec = static_cast<T *>(rec_alloc(arena, sizeof(T) + nn + nv));
    if (rec == nullptr) return nullptr;
    // Only the record is zeroed: links, counts and the reference count all start at 0.
    std::memset(static_cast<void *>(rec), 0, sizeof(T));
    char *t = static_cast<char *>(static_cast<void *>(rec + 1));
    // Copied by length and terminated here, since a Text need not end in a zero byte.
    std::memcpy(t, name.s, name.n);
    t[name.n] = '\0';
    *pp_name = t;
    if (value != nullptr) {
        std::memcpy(t + nn, value->s, value->n);
        t[nn + value->n] = '\0';
        *pp_value = t + nn;
    }
    return rec;
}

// True when text is the one stored at p (inside the record's block).
bool stored_at(const char *text, const void *p) { return text == static_cast<const char *>(p); }

// Frees one element with its attributes but not its children, which must be gone already.
void free_one(XML_ELEMENT_T *e) {
    while (e->pt_first_attr != nullptr) {
        XML_ATTRIBUTE_T *a = e->pt_first_attr;
        e->pt_first_attr = a->pt_next;
        x_xml_free_attribute(a);
    }
    // Both checks read the record's own block, so rec_free has to come last. A text is freed
    // separately only when its field points away from the place it was first stored at.
    if (!value_in_record(e)) x_mem_free(e->ps_value);
    if (!stored_at(e->ps_name, e + 1)) x_mem_free(e->ps_name);
    rec_free(e);
}

// Appends to a list kept by its first and last links and a count: an
// element's children or its attributes.
template <typename T>
void append_last(T *&first, T *&last, uint32_t &count, T *item) {
    // The item's pt_next is not set here: it must already be null, as it is in a new record, or
    // the list would run on into foreign links.
    item->pt_prev = last;
    if (last != nullptr) {
        last->pt_next = item;
    } else {
        first = item;
    }
    last = item;
    ++count;
}

void link_last_child(XML_ELEMENT_T *parent, XML_ELEMENT_T *e) {
    e->pt_parent = parent;
    append_last(parent->pt_first_child, parent->pt_last_child, parent->ui4_child_count, e);
}

// Pre-order walk inside the subtree of top: the next element after e.
const XML_ELEMENT_T *next_pre(const XML_ELEMENT_T *top, const XML_ELEMENT_T *e) {
    // For a top A with children B and D, and C under B, the order is A, B, C, D. The climb halts
    // at top, so the siblings of top are never entered.
    if (e->pt_first_child != nullptr) return e->pt_first_child;
    while (e != top && e->pt_next == nullptr) e = e->pt_parent;
    return e == top ? nullptr : e->pt_next;
}

// Tests top itself first, then its descendants in document order, and stops at the first match.
template <typename Match>
XML_ELEMENT_T *find_first(XML_ELEMENT_T *top, Match match) {
    for (const XML_ELEMENT_T *e = top; e != nullptr; e = next_pre(top, e)) {
        if (match(e)) return const_cast<XML_ELEMENT_T *>(e);
    }
    return nullptr;
}

}  // namespace

void assert_fail(const char *file, const char *func, int line, const char *arg, const void *value) {
    x_dbg_stmt("\nNET ASSERT: FILE=%s, FUNCTION=%s, LINE=%d\n", file, func, line);
    x_dbg_stmt("%s = %p\n", arg, value);
    tvmw::dbg::fatal_stop(file, static_cast<uint32_t>(line), ABORT_CODE(ABORT_MOD_XML, 0, 0));
}

bool is_valid_value(const char *text) {
    if (text == nullptr) return false;
    for (const char *p = text; *p != '\0'; ++p) {
        // The loop ends before the terminator, which strchr would otherwise find in the set and
        // count as white space.
        if (std::strchr(" \f\n\r\t\v", *p) == nullptr) return true;
    }
    return false;
}

// Climbs from e towards the root, so an element counts as its own descendant; a null e gives
// false.
bool is_descendant(const XML_ELEMENT_T *ancestor, const XML_ELEMENT_T *e) {
    for (; e != nullptr; e = e->pt_parent) {
        if (e == ancestor) return true;
    }
    return false;
}

// Measures the name stored behind the record rather than ps_name, so the answer holds even if
// ps_name was pointed elsewhere.
bool value_in_record(const XML_ELEMENT_T *e) {
    const char *name = static_cast<const char *>(static_cast<const void *>(e + 1));
    return e->ps_value == name + std::strlen(name);
}

XML_ELEMENT_T *add_element(Arena *a, XML_ELEMENT_T *parent, Text name) {
    char *stored = nullptr;
    auto *e = alloc_record<XML_ELEMENT_T>(a, name, nullptr, &stored, nullptr);
    if (e == nullptr) return nullptr;
    e->ps_name = stored;
    // The value shares the name's terminator: for "ab" it points at offset 2 and reads as "". It
    // has no room to be written to; a real value needs its own block.
    e->ps_value = stored + name.n;
    if (parent != nullptr) link_last_child(parent, e);
    return e;
}

// Without an element the attribute stays unlinked and the caller owns it. Names are not compared
// with those already present, so a duplicate is appended too.
XML_ATTRIBUTE_T *add_attribute(Arena *arena, XML_ELEMENT_T *e, Text name, Text value) {
    char *n = nullptr, *v = nullptr;
    auto *a = alloc_record<XML_ATTRIBUTE_T>(arena, name, &value, &n, &v);
    if (a == nullptr) return nullptr;
    a->ps_name = n;
    a->ps_value = v;
    if (e != nullptr) append_last(e->pt_first_attr, e->pt_last_attr, e->ui4_attr_count, a);
    return a;
}

}  // namespace tvmw::xml

using namespace tvmw::xml;

extern "C" {

XML_ELEMENT_T *x_xml_new_element(const char *ps_name, const char *ps_value) {
    XML_REQUIRE(kFile, ps_name);
    XML_ELEMENT_T *e = add_element(nullptr, nullptr, text_of(ps_name));
    // A null value keeps the empty text in the record, while "" gets a heap block of its own.
    if (e == nullptr || ps_value == nullptr) return e;
    char *v = dup_text(ps_value);
    if (v == nullptr) {
        // Nothing but the record exists yet, so releasing it is enough.
        rec_free(e);
        return nullptr;
    }
    e->ps_value = v;
    return e;
}

XML_ELEMENT_T *x_xml_add_element(XML_ELEMENT_T *pt_parent, const char *ps_name, const char *ps_value) {
    XML_REQUIRE(kFile, pt_parent);
    XML_ELEMENT_T *e = x_xml_new_element(ps_name, ps_value);
    // Linked only once complete: when memory is short the parent is unchanged.
    if (e != nullptr) link_last_child(pt_parent, e);
    return e;
}

XML_ATTRIBUTE_T *x_xml_new_attribute(const char *ps_name, const char *ps_value) {
    XML_REQUIRE(kFile, ps_name);
    return add_attribute(nullptr, nullptr, text_of(ps_name), text_of(ps_value));
}

XML_ATTRIBUTE_T *x_xml_add_attribute(XML_ELEMENT_T *pt_ele, const char *ps_name, const char *ps_value) {
    XML_REQUIRE(kFile, pt_ele);
    XML_REQUIRE(kFile, ps_name);
    return add_attribute(nullptr, pt_ele, text_of(ps_name), text_of(ps_value));
}

// Detaches the element with its subtree and hands it back; nothing is freed, so the caller must
// still pass it to x_xml_free.
XML_ELEMENT_T *x_xml_delete_element(XML_ELEMENT_T *pt_ele) {
    XML_REQUIRE(kFile, pt_ele);
    if (pt_ele->pt_parent != nullptr) unlink_child(pt_ele);
    return pt_ele;
}

void x_xml_delete_attribute(XML_ELEMENT_T *pt_ele, XML_ATTRIBUTE_T *pt_attr) {
    XML_REQUIRE(kFile, pt_ele);
    XML_REQUIRE(kFile, pt_attr);
    // Only an attribute of this element is unlinked.
    XML_ATTRIBUTE_T *a = pt_ele->pt_first_attr;
    while (a != nullptr && a != pt_attr) a = a->pt_next;
    // An attribute of another element is left untouched. One that is found is only unlinked, and
    // freeing it remains the caller's task.
    if (a == nullptr) return;
    if (a->pt_prev != nullptr) {
        a->pt_prev->pt_next = a->pt_next;
    } else {
        pt_ele->pt_first_attr = a->pt_next;
    }
    if (a->pt_next != nullptr) {
        a->pt_next->pt_prev = a->pt_prev;
    } else {
        pt_ele->pt_last_attr = a->pt_prev;
    }
    a->pt_next = a->pt_prev = nullptr;
    --pt_ele->ui4_attr_count;
}

// Does not unlink: an attribute still in an element's list has to be taken out first, as free_one
// does by advancing the head.
void x_xml_free_attribute(XML_ATTRIBUTE_T *pt_attr) {
    if (pt_attr == nullptr) return;
    const char *name_at = static_cast<const char *>(static_cast<const void *>(pt_attr + 1));
    // The texts stored with the record stay readable there even when a
    // caller pointed a field elsewhere.
    if (!stored_at(pt_attr->ps_name, name_at)) x_mem_free(pt_attr->ps_name);
    // The value's place is found from the stored name's length, so this must run before rec_free.
    if (!stored_at(pt_attr->ps_value, name_at + std::strlen(name_at) + 1)) x_mem_free(pt_attr->ps_value);
    rec_free(pt_attr);
}

// Releases the set and its array; the elements belong to their tree and stay.
void x_xml_free_node(XML_NODE_SET_T *pt_set) {
    if (pt_set == nullptr) return;
    x_mem_free(pt_set->ppt_elements);
    x_mem_free(pt_set);
}

void x_xml_free(XML_ELEMENT_T *pt_ele) {
    if (pt_ele == nullptr) return;
    // New records start at 0, so 0 and 1 both mean the last holder. With more holders the element
    // also keeps its place in the tree.
    if (pt_ele->i4_ref_count > 1) {
        --pt_ele->i4_ref_count;
        return;
    }
    unlink_child(pt_ele);
    XML_ELEMENT_T *cur = pt_ele;
    for (;;) {
        // Goes down to a leaf, frees it, then resumes at its parent, whose first child is now the
        // next sibling. For A with children B and C, and D under B, the order is D, B, C, A.
        while (cur->pt_first_child != nullptr) {
            XML_ELEMENT_T *c = cur->pt_first_child;
            if (c->i4_ref_count > 1) {
                // Still referenced elsewhere: it loses this reference and its parent.
                --c->i4_ref_count;
                unlink_child(c);
                continue;
            }
            cur = c;
        }
        // Read before free_one releases cur. Null marks the top element, which ends the loop.
        XML_ELEMENT_T *parent = cur == pt_ele ? nullptr : cur->pt_parent;
        if (parent != nullptr) unlink_child(cur);
        free_one(cur);
        if (parent == nullptr) return;
        cur = parent;
    }
}

XML_ELEMENT_T *x_xml_get_first_element(XML_ELEMENT_T *pt_ele) {
    XML_REQUIRE(kFile, pt_ele);
    return pt_ele->pt_first_child;
}

// Looks at direct children only, unlike the tag name queries, which search the whole subtree and
// test pt_ele too.
XML_ELEMENT_T *x_xml_get_element(XML_ELEMENT_T *pt_ele, const char *ps_name) {
    XML_REQUIRE(kFile, pt_ele);
    for (XML_ELEMENT_T *c = pt_ele->pt_first_child; c != nullptr; c = c->pt_next) {
        if (name_is(c, ps_name)) return c;
    }
    return nullptr;
}

XML_ATTRIBUTE_T *x_xml_get_attribute(XML_ELEMENT_T *pt_ele, const char *ps_name) {
    XML_REQUIRE(kFile, pt_ele);
    for (XML_ATTRIBUTE_T *a = pt_ele->pt_first_attr; a != nullptr; a = a->pt_next) {
        if (a->ps_name != nullptr && ps_name != nullptr && cmp_name(a->ps_name, ps_name) == 0) return a;
    }
    return nullptr;
}

XML_ELEMENT_T *x_xml_get_first_element_by_tag_name(XML_ELEMENT_T *pt_ele, const char *ps_name) {
    XML_REQUIRE(kFile, pt_ele);
    return find_first(pt_ele, [ps_name](const XML_ELEMENT_T *e) { return name_is(e, ps_name); });
}

XML_ELEMENT_T *x_xml_get_first_element_by_tag_name_ns(XML_ELEMENT_T *pt_ele, const char *ps_ns, const char *ps_name) {
    (void)ps_ns;  // the prefix is not resolved: local names decide
    XML_REQUIRE(kFile, pt_ele);
    return find_first(pt_ele, [ps_name](const XML_ELEMENT_T *e) {
        // The full name is tried first, so "a:b" is found by "a:b" as well as by "b".
        if (name_is(e, ps_name)) return true;
        const char *c = e->ps_name != nullptr ? std::strchr(e->ps_name, ':') : nullptr;
        return c != nullptr && ps_name != nullptr && std::strcmp(c + 1, ps_name) == 0;
    });
}

// Null means no such element; one without a value gives "". The text belongs to the element.
const char *x_xml_get_first_element_value(XML_ELEMENT_T *pt_ele, const char *ps_name) {
    XML_ELEMENT_T *e = x_xml_get_first_element_by_tag_name(pt_ele, ps_name);
    return e != nullptr ? e->ps_value : nullptr;
}

// Collects pointers without raising reference counts, so they are valid only while the tree is. No
// match gives a set with count 0; null means the set could not be built or grown.
XML_NODE_SET_T *x_xml_get_elements_by_tag_name(XML_ELEMENT_T *pt_ele, const char *ps_name) {
    XML_REQUIRE(kFile, pt_ele);
    auto *set = static_cast<XML_NODE_SET_T *>(x_mem_calloc(1, sizeof(XML_NODE_SET_T)));
    if (set == nullptr) return nullptr;
    set->ui4_capacity = 4;
    set->ppt_elements = static_cast<XML_ELEMENT_T **>(x_mem_calloc(4, sizeof(XML_ELEMENT_T *)));
    if (set->ppt_elements == nullptr) {
        x_mem_free(set);
        return nullptr;
    }
    // Post-order: an element's descendants come before the element.
    XML_ELEMENT_T *e = pt_ele;
    while (e->pt_first_child != nullptr) e = e->pt_first_child;
    for (;;) {
        if (name_is(e, ps_name)) {
            if (set->ui4_count == set->ui4_capacity) {
                const uint32_t cap = set->ui4_capacity;
                // Keeps both the doubled capacity and its size in bytes within 32 bits.
                if (cap > UINT32_MAX / 2 / sizeof(XML_ELEMENT_T *)) {
                    x_xml_free_node(set);
                    return nullptr;
                }
                auto *p = static_cast<XML_ELEMENT_T **>(
                    x_mem_realloc(set->ppt_elements, size_t{cap} * 2 * sizeof(XML_ELEMENT_T *)));
                // The set still holds the old array and its count here, so it can be released as a
                // whole.
                if (p == nullptr) {
                    x_xml_free_node(set);
                    return nullptr;
                }
                // Growing from 4 to 8 clears slots 4 to 7, keeping unused slots null as the first
                // allocation did.
                std::memset(p + cap, 0, cap * sizeof(XML_ELEMENT_T *));
                set->ppt_elements = p;
                set->ui4_capacity = cap * 2;
            }
            set->ppt_elements[set->ui4_count++] = e;
        }
        // Tested before moving on, so the siblings of pt_ele are not visited.
        if (e == pt_ele) break;
        if (e->pt_next != nullptr) {
            e = e->pt_next;
            while (e->pt_first_child != nullptr) e = e->pt_first_child;
        } else {
            e = e->pt_parent;
        }
    }
    return set;
}

// The first attribute whose name begins with "xmlns" answers, a prefixed declaration included.
// Ancestors are not searched.
const char *x_xml_get_namespace_uri(XML_ELEMENT_T *pt_ele) {
    XML_REQUIRE(kFile, pt_ele);
    for (XML_ATTRIBUTE_T *a = pt_ele->pt_first_attr; a != nullptr; a = a->pt_next) {
        if (a->ps_name != nullptr && std::strncmp(a->ps_name, "xmlns", 5) == 0) return a->ps_value;
    }
    return nullptr;
}

const char *x_xml_get_local_name(XML_ELEMENT_T *pt_ele) {
    XML_REQUIRE(kFile, pt_ele);
    return local_part(pt_ele->ps_name);
}

}  // extern "C"
