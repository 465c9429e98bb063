// Parsing XML text into an element tree with expat. Expat allocates
// through the library's allocator; a failed allocation anywhere stops the
// parse with -2 and keeps what was built.
#include <expat.h>

#include <climits>
#include <cstring>
#include <new>

#include "data/xml/xml_internal.h"
#include "x_mem.h"

namespace tvmw::xml {

namespace {

constexpr const char *kFile = "xml";

// What the context's parser pointer holds: expat's parser and the length and
// room of the current element's text, so that text arriving in many pieces
// grows in amortised steps. A stack entry keeps them for its element while a
// child is current.
struct StackEntry {
    XML_STACK_ENTRY_T pub;  // first: the context's stack links these
    size_t text_len;
    size_t text_cap;
};

// The records of the document come from the arena; popped stack entries are
// kept for the next push. text_cap 0: the current text is the empty one
// stored with the element.
struct Holder {
    XML_Parser parser;
    size_t text_len;
    size_t text_cap;
    Arena arena;
    StackEntry *spare;
};

const XML_Memory_Handling_Suite kMem = {x_mem_alloc, x_mem_realloc, x_mem_free};

Holder *holder_of(XML_PARSE_CTX_T *ctx) { return static_cast<Holder *>(ctx->pv_parser); }

void fail_memory(XML_PARSE_CTX_T *ctx) {
    ctx->i4_result = XMLR_NO_MEMORY;
    Holder *h = holder_of(ctx);
    if (h != nullptr && h->parser != nullptr) (void)XML_StopParser(h->parser, XML_FALSE);  // stops at once
}

bool push(XML_PARSE_CTX_T *ctx, XML_ELEMENT_T *e) {
    Holder *h = holder_of(ctx);
    StackEntry *n = h != nullptr ? h->spare : nullptr;
    if (n != nullptr) {
        h->spare = reinterpret_cast<StackEntry *>(n->pub.pt_next);
    } else {
        n = static_cast<StackEntry *>(x_mem_alloc(sizeof(StackEntry)));
        if (n == nullptr) return false;
    }
    n->pub.pt_element = e;
    n->pub.pt_next = ctx->pt_stack;
    n->text_len = h != nullptr ? h->text_len : 0;
    n->text_cap = h != nullptr ? h->text_cap : 0;
    ctx->pt_stack = &n->pub;
    return true;
}

XML_ELEMENT_T *pop(XML_PARSE_CTX_T *ctx) {
    auto *n = reinterpret_cast<StackEntry *>(ctx->pt_stack);
    if (n == nullptr) return nullptr;
    ctx->pt_stack = n->pub.pt_next;
    XML_ELEMENT_T *e = n->pub.pt_element;
    Holder *h = holder_of(ctx);
    if (h != nullptr) {
        h->text_len = n->text_len;
        h->text_cap = n->text_cap;
        n->pub.pt_next = h->spare != nullptr ? &h->spare->pub : nullptr;
        h->spare = n;
    } else {
        x_mem_free(n);
    }
    return e;
}

// A new current element: its text is the empty copy made with it.
void new_current(XML_PARSE_CTX_T *ctx, XML_ELEMENT_T *e) {
    ctx->pt_current = e;
    holder_of(ctx)->text_len = 0;
    holder_of(ctx)->text_cap = 0;
}

// Ends the carving of a start tag's chunk on every way out of the handler.
class StartTag {
public:
    explicit StartTag(Arena *a) : a_(a) {}
    ~StartTag() { arena_done(a_); }
    StartTag(const StartTag &) = delete;
    StartTag &operator=(const StartTag &) = delete;

private:
    Arena *a_;
};

void XMLCALL on_start(void *ud, const XML_Char *name, const XML_Char **attrs) {
    auto *ctx = static_cast<XML_PARSE_CTX_T *>(ud);
    if (ctx->i4_result != XMLR_OK) return;
    // The element and its attributes share one block. The lengths of the
    // first attributes are kept for the records.
    constexpr size_t kKept = 16;
    Text kept[2 * kKept];
    const Text tag_name = text_of(name);
    size_t room = rec_room(sizeof(XML_ELEMENT_T) + tag_name.n + 1);
    for (size_t i = 0; attrs != nullptr && attrs[i] != nullptr; i += 2) {
        const Text n = text_of(attrs[i]), v = text_of(attrs[i + 1]);
        if (i < 2 * kKept) {
            kept[i] = n;
            kept[i + 1] = v;
        }
        // Past this, the records that do not fit get blocks of their own.
        if (room <= SIZE_MAX / 4) room += rec_room(sizeof(XML_ATTRIBUTE_T) + n.n + v.n + 2);
    }
    Arena *arena = &holder_of(ctx)->arena;
    if (!arena_reserve(arena, room)) return fail_memory(ctx);
    StartTag tag(arena);
    XML_ELEMENT_T *e = nullptr;
    if (ctx->pt_root == nullptr) {
        e = add_element(arena, nullptr, tag_name);
        if (e == nullptr) return fail_memory(ctx);
        ctx->pt_root = e;
    } else {
        XML_REQUIRE(kFile, ctx->pt_current);
        if (!push(ctx, ctx->pt_current)) return fail_memory(ctx);
        e = add_element(arena, ctx->pt_current, tag_name);
        if (e == nullptr) {
            (void)pop(ctx);  // undoes the push just made
            return fail_memory(ctx);
        }
    }
    new_current(ctx, e);
    for (size_t i = 0; attrs != nullptr && attrs[i] != nullptr; i += 2) {
        const bool have = i < 2 * kKept;
        const Text n = have ? kept[i] : text_of(attrs[i]), v = have ? kept[i + 1] : text_of(attrs[i + 1]);
        if (add_attribute(arena, e, n, v) == nullptr) return fail_memory(ctx);
    }
}

void XMLCALL on_chars(void *ud, const XML_Char *data, int len) {
    auto *ctx = static_cast<XML_PARSE_CTX_T *>(ud);
    XML_ELEMENT_T *e = ctx->pt_current;
    if (ctx->i4_result != XMLR_OK || e == nullptr || (ctx->ui4_flags & XML_CTX_FLAG_CDATA) != 0 || len <= 0) return;
    Holder *h = holder_of(ctx);
    const size_t n = static_cast<size_t>(len);
    if (n > SIZE_MAX / 2 - h->text_len) return fail_memory(ctx);
    const size_t need = h->text_len + n + 1;
    if (need > h->text_cap) {
        size_t cap = h->text_cap < 64 ? 64 : h->text_cap;
        while (cap < need) cap *= 2;
        // The first piece leaves the empty text stored with the element.
        auto *p = static_cast<char *>(x_mem_realloc(h->text_cap != 0 ? e->ps_value : nullptr, cap));
        if (p == nullptr) return fail_memory(ctx);
        e->ps_value = p;
        h->text_cap = cap;
    }
    std::memcpy(e->ps_value + h->text_len, data, n);
    h->text_len += n;
    e->ps_value[h->text_len] = '\0';
}

void trim(char *s) {
    size_t n = std::strlen(s);
    while (n > 0 && std::strchr(" \f\n\r\t\v", s[n - 1]) != nullptr) --n;
    s[n] = '\0';
    size_t k = 0;
    while (s[k] != '\0' && std::strchr(" \n\r\t\v", s[k]) != nullptr) ++k;
    if (k != 0) std::memmove(s, s + k, n - k + 1);
}

void XMLCALL on_end(void *ud, const XML_Char *) {
    auto *ctx = static_cast<XML_PARSE_CTX_T *>(ud);
    if (ctx->i4_result != XMLR_OK || ctx->pt_current == nullptr) return;
    trim(ctx->pt_current->ps_value);
    ctx->pt_current = pop(ctx);
}

void XMLCALL on_cdata_start(void *ud) { static_cast<XML_PARSE_CTX_T *>(ud)->ui4_flags |= XML_CTX_FLAG_CDATA; }

void XMLCALL on_cdata_end(void *ud) { static_cast<XML_PARSE_CTX_T *>(ud)->ui4_flags &= ~XML_CTX_FLAG_CDATA; }

}  // namespace

}  // namespace tvmw::xml

using namespace tvmw::xml;

extern "C" {

int32_t x_xml_parse_message_init(XML_PARSE_CTX_T *pt_ctx) {
    XML_REQUIRE(kFile, pt_ctx);
    std::memset(pt_ctx, 0, sizeof *pt_ctx);
    void *mem = x_mem_alloc(sizeof(Holder));
    if (mem == nullptr) return XMLR_NO_ROOT;
    auto *h = new (mem) Holder{};
    h->parser = XML_ParserCreate_MM(nullptr, &kMem, nullptr);
    if (h->parser == nullptr) {
        x_mem_free(h);
        return XMLR_NO_ROOT;
    }
    XML_SetElementHandler(h->parser, on_start, on_end);
    XML_SetCdataSectionHandler(h->parser, on_cdata_start, on_cdata_end);
    XML_SetCharacterDataHandler(h->parser, on_chars);
    XML_SetUserData(h->parser, pt_ctx);
    pt_ctx->pv_parser = h;
    return XMLR_OK;
}

int32_t x_xml_parse_message(XML_PARSE_CTX_T *pt_ctx, const char *ps_data, size_t z_len, BOOL_T b_final) {
    XML_REQUIRE(kFile, pt_ctx);
    Holder *h = holder_of(pt_ctx);
    if (h == nullptr || h->parser == nullptr) return XMLR_NO_ROOT;
    if (ps_data == nullptr && z_len != 0) return XMLR_PARSE_ERROR;
    if (pt_ctx->i4_result != XMLR_OK) return pt_ctx->i4_result;
    // expat counts in int: longer text goes in pieces.
    constexpr size_t kPiece = size_t{1} << 30;
    do {
        const size_t n = z_len < kPiece ? z_len : kPiece;
        const bool last = n == z_len;
        if (XML_Parse(h->parser, ps_data, static_cast<int>(n), last && b_final ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_ERROR) {
            if (pt_ctx->i4_result == XMLR_NO_MEMORY || XML_GetErrorCode(h->parser) == XML_ERROR_NO_MEMORY) {
                pt_ctx->i4_result = XMLR_NO_MEMORY;
            } else {
                pt_ctx->i4_result = XMLR_PARSE_ERROR;
            }
            return pt_ctx->i4_result;
        }
        if (ps_data != nullptr) ps_data += n;
        z_len -= n;
    } while (z_len != 0);
    return pt_ctx->i4_result;
}

void x_xml_parse_message_done(XML_PARSE_CTX_T *pt_ctx) {
    XML_REQUIRE(kFile, pt_ctx);
    Holder *h = holder_of(pt_ctx);
    if (h != nullptr) {
        if (h->parser != nullptr) XML_ParserFree(h->parser);
        arena_done(&h->arena);
        while (h->spare != nullptr) {
            StackEntry *n = h->spare;
            h->spare = reinterpret_cast<StackEntry *>(n->pub.pt_next);
            x_mem_free(n);
        }
        x_mem_free(h);
        pt_ctx->pv_parser = nullptr;
    }
    while (pt_ctx->pt_stack != nullptr) {
        XML_ELEMENT_T *e = pt_ctx->pt_stack->pt_element;
        // Entries come from the parse and belong to its document.
        if (pt_ctx->pt_root != nullptr && !is_descendant(pt_ctx->pt_root, e)) {
            assert_fail(kFile, "_xml_deque_free", __LINE__, "pt_ele", e);
        }
        (void)pop(pt_ctx);  // the element stays with its document
    }
    x_xml_free(pt_ctx->pt_root);
    pt_ctx->pt_root = nullptr;
    pt_ctx->pt_current = nullptr;
}

int32_t x_xml_parse_buffer(const char *ps_text, size_t z_len, XML_ELEMENT_T **ppt_doc) {
    XML_REQUIRE(kFile, ppt_doc);
    *ppt_doc = nullptr;
    XML_PARSE_CTX_T ctx;
    if (x_xml_parse_message_init(&ctx) != XMLR_OK) return XMLR_NO_ROOT;
    int32_t r = x_xml_parse_message(&ctx, ps_text, z_len, TRUE);
    if (r != XMLR_PARSE_ERROR) {
        *ppt_doc = ctx.pt_root;
        ctx.pt_root = nullptr;
        if (*ppt_doc == nullptr && r == XMLR_OK) r = XMLR_NO_ROOT;
    }
    x_xml_parse_message_done(&ctx);
    return r;
}

int32_t x_xml_parse_str(const char *ps_text, XML_ELEMENT_T **ppt_doc) {
    XML_REQUIRE(kFile, ps_text);
    int32_t r = x_xml_parse_buffer(ps_text, std::strlen(ps_text), ppt_doc);
    if (r == XMLR_OK) ++(*ppt_doc)->i4_ref_count;
    return r;
}

}  // extern "C"
