// XML text from the network: parsed, and when it parses, printed and
// parsed again; the second tree must print the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "handle_host.h"
#include "x_mem.h"
#include "x_os.h"
#include "x_xml.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

bool init_once() {
    handle_lib_init(0);
    check(x_rtos_init() == 0 && os_init(nullptr, 1) == 0);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_ready = init_once();
    (void)s_ready;
    XML_ELEMENT_T *doc = nullptr;
    int32_t r = x_xml_parse_buffer(reinterpret_cast<const char *>(data), size, &doc);
    check(r == XMLR_OK || r == XMLR_PARSE_ERROR || r == XMLR_NO_ROOT || r == XMLR_NO_MEMORY);
    if (doc == nullptr) return 0;
    XML_NODE_SET_T *set = x_xml_get_elements_by_tag_name(doc, "a");
    x_xml_free_node(set);
    (void)x_xml_get_first_element_by_tag_name_ns(doc, nullptr, "b");
    char *text = x_xml_print_document(doc);
    // A parsed tree always has a text form.
    check(text != nullptr);
    XML_ELEMENT_T *again = nullptr;
    check(x_xml_parse_buffer(text, std::strlen(text), &again) == XMLR_OK);
    char *text2 = x_xml_print_document(again);
    check(text2 != nullptr && std::strcmp(text, text2) == 0);
    x_mem_free(text);
    x_mem_free(text2);
    x_xml_free(again);
    x_xml_free(doc);
    return 0;
}
