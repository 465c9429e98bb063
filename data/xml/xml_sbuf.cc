// The growable text buffer of the XML printer. Sizes are 32-bit; every sum
// is formed in 64 bits so that no growth wraps.
#include <cstdio>
#include <cstring>

#include "data/xml/xml_internal.h"
#include "x_mem.h"

using namespace tvmw::xml;

namespace {

constexpr const char *kFile = "xml_sbuf";
// Returned when an allocation fails and also when a length would not fit in 32 bits, so callers
// can't tell the two apart. Only an insert returns kBadPos.
constexpr int32_t kNoMemory = -1;
constexpr int32_t kBadPos = -2;

// Room for n characters after the current ones, and a terminator.
int32_t ensure_more(XML_SBUF_T *b, uint64_t n) {
    const uint64_t want = uint64_t{b->ui4_len} + n;
    // The limit leaves one value for the terminator: a total of UINT32_MAX - 1 characters still
    // passes, and xml_sbuf_ensure then needs exactly UINT32_MAX bytes.
    if (want >= UINT32_MAX) return kNoMemory;
    return xml_sbuf_ensure(b, static_cast<uint32_t>(want));
}

}  // namespace

extern "C" {

XML_SBUF_T *xml_sbuf_alloc(void) {
    // Without memory the caller gets null and reports it.
    return static_cast<XML_SBUF_T *>(x_mem_calloc(1, sizeof(XML_SBUF_T)));
}

// Releases the text and the struct itself, so it suits buffers from xml_sbuf_alloc. One declared
// on the stack takes xml_sbuf_free_buffer instead.
void xml_sbuf_free(XML_SBUF_T *pt_buf) {
    XML_REQUIRE(kFile, pt_buf);
    x_mem_free(pt_buf->ps_buf);
    x_mem_free(pt_buf);
}

void xml_sbuf_init(XML_SBUF_T *pt_buf) {
    XML_REQUIRE(kFile, pt_buf);
    pt_buf->ps_buf = nullptr;
    pt_buf->ui4_len = 0;
    pt_buf->ui4_capacity = 0;
}

// Keeps the block and its capacity, so refilling needs no new allocation until the text outgrows
// it.
void xml_sbuf_reset(XML_SBUF_T *pt_buf) {
    XML_REQUIRE(kFile, pt_buf);
    pt_buf->ui4_len = 0;
    if (pt_buf->ps_buf != nullptr) pt_buf->ps_buf[0] = '\0';
}

void xml_sbuf_free_buffer(XML_SBUF_T *pt_buf) {
    XML_REQUIRE(kFile, pt_buf);
    x_mem_free(pt_buf->ps_buf);
    xml_sbuf_init(pt_buf);
}

// The caller takes over the block and releases it with x_mem_free. The result is null if nothing
// ever made the buffer allocate.
char *xml_sbuf_detach(XML_SBUF_T *pt_buf) {
    XML_REQUIRE(kFile, pt_buf);
    char *p = pt_buf->ps_buf;
    xml_sbuf_init(pt_buf);
    return p;
}

// The buffer takes ownership of ps_text, which must come from the x_mem allocator because later
// calls reallocate or free it there. Capacity is set to the bare length, with no terminator
// counted, so the next append always reallocates.
void xml_sbuf_attach(XML_SBUF_T *pt_buf, char *ps_text, uint32_t ui4_n) {
    XML_REQUIRE(kFile, pt_buf);
    x_mem_free(pt_buf->ps_buf);
    pt_buf->ps_buf = ps_text;
    pt_buf->ui4_len = ui4_n;
    pt_buf->ui4_capacity = ui4_n;
}

int32_t xml_sbuf_ensure(XML_SBUF_T *pt_buf, uint32_t ui4_n) {
    XML_REQUIRE(kFile, pt_buf);
    const uint64_t need = uint64_t{ui4_n} + 1;
    if (need > UINT32_MAX) return kNoMemory;
    if (pt_buf->ps_buf != nullptr && pt_buf->ui4_capacity >= need) return 0;
    // Capacity doubles from 512, so many small appends cost few reallocations. On a new buffer,
    // 511 characters need 512 bytes and fit; 512 characters need 513 and get 1024.
    uint64_t cap = pt_buf->ps_buf == nullptr || pt_buf->ui4_capacity == 0 ? 512 : uint64_t{pt_buf->ui4_capacity} * 2;
    while (cap < need) cap *= 2;
    // Doubling a capacity of 2^31 gives 2^32, which the 32-bit field cannot hold, so the exact
    // need is used.
    if (cap > UINT32_MAX) cap = need;
    auto *p = static_cast<char *>(x_mem_realloc(pt_buf->ps_buf, static_cast<size_t>(cap)));
    if (p == nullptr) return kNoMemory;
    pt_buf->ps_buf = p;
    pt_buf->ui4_capacity = static_cast<uint32_t>(cap);
    return 0;
}

int32_t xml_sbuf_add(XML_SBUF_T *pt_buf, const char *ps_data, uint32_t ui4_n) {
    XML_REQUIRE(kFile, pt_buf);
    if (ui4_n != 0) XML_REQUIRE(kFile, ps_data);
    // Runs even for zero bytes, so that a block exists for the terminator written below.
    if (ensure_more(pt_buf, ui4_n) != 0) return kNoMemory;
    if (ui4_n != 0) std::memcpy(pt_buf->ps_buf + pt_buf->ui4_len, ps_data, ui4_n);
    pt_buf->ui4_len += ui4_n;
    pt_buf->ps_buf[pt_buf->ui4_len] = '\0';
    return 0;
}

int32_t xml_sbuf_add_str(XML_SBUF_T *pt_buf, const char *ps_text) {
    XML_REQUIRE(kFile, ps_text);
    const size_t n = std::strlen(ps_text);
    if (n >= UINT32_MAX) return kNoMemory;
    return xml_sbuf_add(pt_buf, ps_text, static_cast<uint32_t>(n));
}

int32_t xml_sbuf_add_char(XML_SBUF_T *pt_buf, char c) {
    XML_REQUIRE(kFile, pt_buf);
    if (ensure_more(pt_buf, 1) != 0) return kNoMemory;
    pt_buf->ps_buf[pt_buf->ui4_len++] = c;
    return 0;
}

int32_t xml_sbuf_add_num(XML_SBUF_T *pt_buf, int32_t i4_value) {
    // The longest value, -2147483648, takes 11 characters and a terminator.
    char s[20];
    const int n = std::snprintf(s, sizeof s, "%d", static_cast<int>(i4_value));
    return xml_sbuf_add(pt_buf, s, static_cast<uint32_t>(n));
}

int32_t xml_sbuf_insert(XML_SBUF_T *pt_buf, const char *ps_data, uint32_t ui4_n, uint32_t ui4_pos) {
    XML_REQUIRE(kFile, pt_buf);
    if (ui4_n != 0) XML_REQUIRE(kFile, ps_data);
    if (ui4_pos > pt_buf->ui4_len) return kBadPos;
    if (ensure_more(pt_buf, ui4_n) != 0) return kNoMemory;
    // Taken only after the growth, which may have moved the block.
    char *at = pt_buf->ps_buf + ui4_pos;
    // The ranges can overlap, hence memmove. Inserting 2 bytes at 2 into "abef" moves "ef" to
    // offset 4. A position equal to the length moves nothing and appends.
    std::memmove(at + ui4_n, at, pt_buf->ui4_len - ui4_pos);
    if (ui4_n != 0) std::memcpy(at, ps_data, ui4_n);
    pt_buf->ui4_len += ui4_n;
    pt_buf->ps_buf[pt_buf->ui4_len] = '\0';
    return 0;
}

void xml_sbuf_delete(XML_SBUF_T *pt_buf, uint32_t ui4_pos, uint32_t ui4_n) {
    XML_REQUIRE(kFile, pt_buf);
    // A position past the end changes nothing.
    if (pt_buf->ps_buf == nullptr || pt_buf->ui4_len == 0 || ui4_pos > pt_buf->ui4_len) return;
    // Summed in 64 bits, so a huge count cannot wrap and simply cuts the text at ui4_pos.
    if (uint64_t{ui4_pos} + ui4_n >= pt_buf->ui4_len) {
        pt_buf->ui4_len = ui4_pos;
    } else {
        // With length 10, position 4 and count 3, the last 3 bytes move from 7 to 4 and the length
        // becomes 7.
        std::memmove(pt_buf->ps_buf + ui4_pos, pt_buf->ps_buf + ui4_pos + ui4_n, pt_buf->ui4_len - ui4_pos - ui4_n);
        pt_buf->ui4_len -= ui4_n;
    }
    pt_buf->ps_buf[pt_buf->ui4_len] = '\0';
}

int32_t xml_sbuf_assign(XML_SBUF_T *pt_buf, const char *ps_data, uint32_t ui4_n) {
    XML_REQUIRE(kFile, pt_buf);
    // Null gives up the block, while an empty non-null text keeps one holding "".
    if (ps_data == nullptr) {
        xml_sbuf_free_buffer(pt_buf);
        return 0;
    }
    pt_buf->ui4_len = 0;
    return xml_sbuf_add(pt_buf, ps_data, ui4_n);
}

int32_t xml_sbuf_assign_str(XML_SBUF_T *pt_buf, const char *ps_text) {
    XML_REQUIRE(kFile, pt_buf);
    if (ps_text == nullptr) return xml_sbuf_assign(pt_buf, nullptr, 0);
    const size_t n = std::strlen(ps_text);
    if (n >= UINT32_MAX) return kNoMemory;
    return xml_sbuf_assign(pt_buf, ps_text, static_cast<uint32_t>(n));
}

int32_t xml_sbuf_add_escape(XML_SBUF_T *pt_buf, const char *ps_text) {
    XML_REQUIRE(kFile, pt_buf);
    XML_REQUIRE(kFile, ps_text);
    // Escape::kFive does no UTF-8 or control character checks, so add_escaped fails here only for
    // lack of room.
    return add_escaped(pt_buf, ps_text, Escape::kFive) ? 0 : kNoMemory;
}

}  // extern "C"
