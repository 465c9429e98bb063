// Shared by the XML model's files: the fatal stop on a null argument, and
// the text checks and escapes of the printer.
#ifndef TVMW_DATA_XML_XML_INTERNAL_H
#define TVMW_DATA_XML_XML_INTERNAL_H

#include <cstdint>

#include "x_xml.h"

namespace tvmw::xml {

// A null argument where the model needs one is a programming error: prints
// where and which, then stops the set.
[[noreturn]] void assert_fail(const char *file, const char *func, int line, const char *arg, const void *value);

#define XML_REQUIRE(file, arg)                                                               \
    do {                                                                                     \
        if ((arg) == nullptr) ::tvmw::xml::assert_fail(file, __func__, __LINE__, #arg, arg); \
    } while (0)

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
