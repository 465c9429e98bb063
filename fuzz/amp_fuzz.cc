// Lines of the application manager as they might arrive: any bytes. A line
// that parses must give a whole, consistent message (source present, lists
// linked both ways, no empty destination or head); one that does not must
// leave nothing behind. The same text also goes through the value parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "x_amp.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

void check_values(const AMP_VALUE_LIST_T *pt_list) {
    const AMP_VALUE_T *prev = nullptr;
    for (const AMP_VALUE_T *v = pt_list->pt_first; v != nullptr; v = v->pt_next) {
        check(v->ps_value != nullptr && v->pt_prev == prev);
        prev = v;
    }
    check(pt_list->pt_last == prev);
}

void check_msg(const AMP_MSG_T *pt_msg) {
    check(pt_msg->ps_src != nullptr && pt_msg->ps_src[0] != '\0');
    check(pt_msg->ps_dst == nullptr || pt_msg->ps_dst[0] != '\0');
    check(pt_msg->ps_head == nullptr || pt_msg->ps_head[0] != '\0');
    if (pt_msg->pt_params == nullptr) return;
    const AMP_PARAM_T *prev = nullptr;
    for (const AMP_PARAM_T *p = pt_msg->pt_params->pt_first; p != nullptr; p = p->pt_next) {
        check(p->ps_key != nullptr && p->pt_prev == prev);
        if (p->pt_values != nullptr) check_values(p->pt_values);
        prev = p;
    }
    check(pt_msg->pt_params->pt_last == prev);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // the parser sees a C string: up to the first NUL
    AMP_MSG_T *msg = nullptr;
    int32_t r = amp_parse_cmd(text.c_str(), &msg);
    check(r == AMPR_OK || r == AMPR_MALFORMED || r == AMPR_INV_ARG || r == AMPR_NO_MEM);
    check((r == AMPR_OK) == (msg != nullptr));
    if (msg != nullptr) {
        check_msg(msg);
        amp_free(msg);
    }
    AMP_VALUE_LIST_T *values = amp_parse_datavalue(text.c_str());
    if (values != nullptr) {
        check_values(values);
        amp_free_datavalue(values);
    }
    return 0;
}
