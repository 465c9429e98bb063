// Shared by the XML model's files: the fatal stop on a null argument, and
// the text checks and escapes of the printer.
#ifndef TVMW_DATA_XML_XML_INTERNAL_H
#define TVMW_DATA_XML_XML_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "x_xml.h"

namespace tvmw::xml {

// A null argument where the model needs one is a programming error: prints
// where and which, then stops the set.
[[noreturn]] void assert_fail(const char *file, const char *func, int line, const char *arg, const void *value);

#define XML_REQUIRE(file, arg)                                                               \
    do {                                                                                     \
        if ((arg) == nullptr) ::tvmw::xml::assert_fail(file, __func__, __LINE__, #arg, arg); \
    } while (0)

// Record storage (xml_store.cc). A parse reserves one chunk for a start
// tag's records and carves them from it; records made one by one (or that
// do not fit) have blocks of their own. rec_free takes either kind.
struct Chunk;
struct Arena {
    Chunk *cur = nullptr;
    size_t used = 0;
    size_t cap = 0;
};
// Room a record of size bytes takes in a chunk.
size_t rec_room(size_t size);
// A chunk of bytes for the next records; false when memory is short.
bool arena_reserve(Arena *a, size_t bytes);
// size bytes for a record and its texts; null when memory is short.
void *rec_alloc(Arena *a, size_t size);
void rec_free(void *rec);
// The arena carves no more from its chunk, which goes with its last record.
void arena_done(Arena *a);

// Building with an arena (null: blocks of their own). add_element with a
// null parent makes a new root; the value is "".
// A text and its length (without the terminator); null reads as "".
struct Text {
    const char *s;
    size_t n;
};
inline Text text_of(const char *s) { return s != nullptr ? Text{s, std::strlen(s)} : Text{"", 0}; }
XML_ELEMENT_T *add_element(Arena *a, XML_ELEMENT_T *parent, Text name);
XML_ATTRIBUTE_T *add_attribute(Arena *a, XML_ELEMENT_T *e, Text name, Text value);
// True when the element's value is the empty text kept in its record.
bool value_in_record(const XML_ELEMENT_T *e);

// True when the text holds a character other than XML white space.
bool is_valid_value(const char *text);
bool is_descendant(const XML_ELEMENT_T *ancestor, const XML_ELEMENT_T *e);

enum class Escape { kFive, kAttribute, kText };
// Appends text escaped; false when the text is not XML character data
// (control bytes, invalid UTF-8) or memory is short. kFive escapes the five
// specials only and copies every other byte.
bool add_escaped(XML_SBUF_T *buf, const char *text, Escape mode);
// True for a well-formed XML name.
bool is_xml_name(const char *name);

}  // namespace tvmw::xml

#endif
