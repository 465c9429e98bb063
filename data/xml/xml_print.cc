// Printing an element tree as XML text, and copying a tree through its
// text. What is printed is always well-formed: a tree whose names or texts
// cannot be written so (bad names, control bytes, invalid UTF-8, repeated
// attribute names) has no text form and the print answers null.
#include <cstring>

#include "data/xml/xml_internal.h"
#include "x_mem.h"

namespace tvmw::xml {

namespace {

// Decodes one UTF-8 sequence at p; its length, 0 when it is invalid or not
// an XML character.
int utf8_char(const uint8_t *p, uint32_t *cp) {
    const uint8_t c = p[0];
    int n = 0;
    uint32_t v = 0, min = 0;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF) return 0;
    *cp = v;
    return n;
}

bool name_start(uint32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':') return true;
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool name_char(uint32_t c) {
    return name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

// The attribute names of one element, to find a repeated one in a single
// pass: an open-addressed table of names and their hashes, kept for the
// largest element met so far. Callers may rename attributes after a parse,
// so a parsed tree is checked too.
class NameSet {
public:
    NameSet() = default;
    NameSet(const NameSet &) = delete;
    NameSet &operator=(const NameSet &) = delete;
    ~NameSet() { x_mem_free(slots_); }

    // Empties the table for up to n names; false when memory is short.
    bool reset(uint32_t n) {
        size_t cap = 16;
        while (cap < uint64_t{n} * 2) {
            if (cap > SIZE_MAX / 2 / sizeof(Slot)) return false;
            cap *= 2;
        }
        if (cap > cap_) {
            x_mem_free(slots_);
            slots_ = static_cast<Slot *>(x_mem_alloc(cap * sizeof(Slot)));
            cap_ = slots_ != nullptr ? cap : 0;
            if (slots_ == nullptr) return false;
        }
        mask_ = cap - 1;
        std::memset(slots_, 0, cap * sizeof(Slot));
        return true;
    }
    // Adds the name; false when it is there already.
    bool add(const char *name) {
        uint32_t h = 2166136261u;  // FNV-1a
        for (const auto *p = reinterpret_cast<const uint8_t *>(name); *p != 0; ++p) h = (h ^ *p) * 16777619u;
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot &s = slots_[i];
            if (s.name == nullptr) {
                s = {name, h};
                return true;
            }
            if (s.hash == h && std::strcmp(s.name, name) == 0) return false;
        }
    }

private:
    struct Slot {
        const char *name;
        uint32_t hash;
    };
    Slot *slots_ = nullptr;
    size_t cap_ = 0;
    size_t mask_ = 0;
};

struct Printer {
    explicit Printer(XML_SBUF_T *b) : buf(b) {}
    XML_SBUF_T *buf;
    bool ok = true;
    NameSet names;
    void add(const char *s) { ok = ok && xml_sbuf_add_str(buf, s) == 0; }
    void add_esc(const char *s, Escape m) { ok = ok && add_escaped(buf, s, m); }

    bool attrs_ok(const XML_ELEMENT_T *e) {
        // A few are compared with each other; more go through the table.
        constexpr uint32_t kFew = 8;
        uint32_t n = 0;
        for (const XML_ATTRIBUTE_T *a = e->pt_first_attr; a != nullptr; a = a->pt_next) {
            if (!is_xml_name(a->ps_name) || a->ps_value == nullptr || n == UINT32_MAX) return false;
            ++n;
        }
        if (n > kFew) {
            if (!names.reset(n)) return false;
            for (const XML_ATTRIBUTE_T *a = e->pt_first_attr; a != nullptr; a = a->pt_next) {
                if (!names.add(a->ps_name)) return false;
            }
            return true;
        }
        for (const XML_ATTRIBUTE_T *a = e->pt_first_attr; a != nullptr; a = a->pt_next) {
            for (const XML_ATTRIBUTE_T *b = e->pt_first_attr; b != a; b = b->pt_next) {
                if (std::strcmp(a->ps_name, b->ps_name) == 0) return false;
            }
        }
        return true;
    }

    void open(const XML_ELEMENT_T *e) {
        if (!ok) return;
        if (!is_xml_name(e->ps_name) || !attrs_ok(e)) {
            ok = false;
            return;
        }
        add("<");
        add(e->ps_name);
        for (const XML_ATTRIBUTE_T *a = e->pt_first_attr; a != nullptr; a = a->pt_next) {
            add(" ");
            add(a->ps_name);
            add("=\"");
            add_esc(a->ps_value, Escape::kAttribute);
            add("\"");
        }
        const bool text = is_valid_value(e->ps_value);
        if (e->pt_first_child != nullptr) {
            // Text beside children is written before them.
            add(">");
            if (text) add_esc(e->ps_value, Escape::kText);
            add("\n");
        } else if (!text) {
            add("/>\n");
        } else {
            add(">");
            add_esc(e->ps_value, Escape::kText);
            close(e);
        }
    }
    void close(const XML_ELEMENT_T *e) {
        add("</");
        add(e->ps_name);
        add(">\n");
    }
};

}  // namespace

bool is_xml_name(const char *name) {
    if (name == nullptr || *name == '\0') return false;
    const auto *p = reinterpret_cast<const uint8_t *>(name);
    bool first = true;
    while (*p != 0) {
        uint32_t c = 0;
        const int n = utf8_char(p, &c);
        if (n == 0 || !(first ? name_start(c) : name_char(c))) return false;
        first = false;
        p += n;
    }
    return true;
}

bool add_escaped(XML_SBUF_T *buf, const char *text, Escape mode) {
    const size_t len = std::strlen(text);
    // Each byte becomes at most six ("&quot;").
    const uint64_t room = uint64_t{len} * 6;
    if (room >= UINT32_MAX - uint64_t{buf->ui4_len} ||
        xml_sbuf_ensure(buf, static_cast<uint32_t>(buf->ui4_len + room)) != 0) {
        return false;
    }
    char *out = buf->ps_buf + buf->ui4_len;
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    while (*p != 0) {
        const char *rep = nullptr;
        switch (*p) {
        case '"': rep = "&quot;"; break;
        case '&': rep = "&amp;"; break;
        case '\'': rep = "&apos;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '\t': rep = mode == Escape::kAttribute ? "&#9;" : nullptr; break;
        case '\n': rep = mode == Escape::kAttribute ? "&#10;" : nullptr; break;
        case '\r': rep = mode != Escape::kFive ? "&#13;" : nullptr; break;
        default: break;
        }
        if (rep != nullptr) {
            const size_t k = std::strlen(rep);
            std::memcpy(out, rep, k);
            out += k;
            ++p;
            continue;
        }
        int n = 1;
        if (mode != Escape::kFive) {
            uint32_t c = 0;
            n = utf8_char(p, &c);
            if (n == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
                buf->ps_buf[buf->ui4_len] = '\0';
                return false;
            }
        }
        std::memcpy(out, p, static_cast<size_t>(n));
        out += n;
        p += n;
    }
    buf->ui4_len = static_cast<uint32_t>(out - buf->ps_buf);
    *out = '\0';
    return true;
}

}  // namespace tvmw::xml

using namespace tvmw::xml;

namespace {

constexpr const char *kFile = "xml_sbuf";

bool print_tree(const XML_ELEMENT_T *top, XML_SBUF_T *buf) {
    Printer pr{buf};
    const XML_ELEMENT_T *e = top;
    for (;;) {
        pr.open(e);
        if (!pr.ok) return false;
        if (e->pt_first_child != nullptr) {
            e = e->pt_first_child;
            continue;
        }
        while (e != top && e->pt_next == nullptr) {
            e = e->pt_parent;
            pr.close(e);
        }
        if (e == top) break;
        e = e->pt_next;
    }
    return pr.ok;
}

}  // namespace

extern "C" {

int32_t _xml_print_document_str(XML_ELEMENT_T *pt_ele, XML_SBUF_T *pt_buf) {
    XML_REQUIRE(kFile, pt_ele);
    XML_REQUIRE(kFile, pt_buf);
    return print_tree(pt_ele, pt_buf) ? 0 : -1;
}

char *x_xml_print_document(XML_ELEMENT_T *pt_ele) {
    XML_REQUIRE(kFile, pt_ele);
    XML_SBUF_T buf = {nullptr, 0, 0};
    if (!print_tree(pt_ele, &buf)) {
        x_mem_free(buf.ps_buf);
        return nullptr;
    }
    return xml_sbuf_detach(&buf);
}

XML_ELEMENT_T *x_xml_copy(XML_ELEMENT_T *pt_ele) {
    XML_REQUIRE(kFile, pt_ele);
    XML_SBUF_T buf = {nullptr, 0, 0};
    XML_ELEMENT_T *doc = nullptr;
    if (print_tree(pt_ele, &buf) && x_xml_parse_buffer(buf.ps_buf, buf.ui4_len, &doc) != XMLR_OK) {
        x_xml_free(doc);  // a partial copy is no copy
        doc = nullptr;
    }
    x_mem_free(buf.ps_buf);
    return doc;
}

}  // extern "C"
