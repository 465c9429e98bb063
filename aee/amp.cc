// Parser of the application manager's one-line messages. It works on spans
// of the caller's text and copies each piece it keeps; every failure frees
// what was built, so a caller never sees a partial message.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "aee/amp_internal.h"

namespace tvmw::aee {
namespace {

// Both hooks are plain globals read at each call without a lock. The calloc hook must return
// zero-filled memory, because terminators, links and unset fields rely on it, and the free hook
// must accept nullptr.
AmpCallocFct g_calloc = std::calloc;
AmpFreeFct g_free = std::free;

enum class Res { kOk, kMalformed, kNoMem };

template <typename T>
T *alloc_zeroed() {
    return static_cast<T *>(g_calloc(1, sizeof(T)));
}

// The extra zeroed byte is the terminator. An empty span yields an allocated "" and not nullptr,
// so nullptr always means that memory ran out.
char *dup_span(std::string_view sv) {
    char *ps = static_cast<char *>(g_calloc(sv.size() + 1, 1));
    if (ps != nullptr && !sv.empty()) std::memcpy(ps, sv.data(), sv.size());
    return ps;
}

void free_node(AMP_VALUE_T *pt_v) { g_free(pt_v->ps_value); }
// Declared ahead because free_list needs it for items, while its body frees the item's values
// through free_list again.
void free_node(AMP_PARAM_T *pt_p);

// Frees a doubly linked list of values or items with what each node holds.
template <typename List>
void free_list(List *pt_list) {
    if (pt_list == nullptr) return;
    for (auto *n = pt_list->pt_first; n != nullptr;) {
        // The successor is read first, since the node is gone after g_free.
        auto *next = n->pt_next;
        free_node(n);
        g_free(n);
        n = next;
    }
    g_free(pt_list);
}

void free_values(AMP_VALUE_LIST_T *pt_list) { free_list(pt_list); }
void free_items(AMP_PARAM_LIST_T *pt_list) { free_list(pt_list); }

void free_node(AMP_PARAM_T *pt_p) {
    g_free(pt_p->ps_key);
    free_values(pt_p->pt_values);
}

// Also takes a half-built message: fields not reached yet are still null from the zeroed
// allocation.
void free_msg(AMP_MSG_T *pt_msg) {
    if (pt_msg == nullptr) return;
    g_free(pt_msg->ps_src);
    g_free(pt_msg->ps_dst);
    g_free(pt_msg->ps_head);
    free_items(pt_msg->pt_params);
    g_free(pt_msg);
}

// Links a node (value or item) as the last of its list.
template <typename List, typename Node>
void link_last(List *pt_list, Node *pt_node) {
    // pt_next is left alone, so the node must come fresh from alloc_zeroed; its null pt_next ends
    // the list.
    pt_node->pt_prev = pt_list->pt_last;
    if (pt_list->pt_last != nullptr) {
        pt_list->pt_last->pt_next = pt_node;
    } else {
        pt_list->pt_first = pt_node;
    }
    pt_list->pt_last = pt_node;
}

// The node is linked only once its text exists, so a failure here leaves the list as it was.
Res append_value(AMP_VALUE_LIST_T *pt_list, std::string_view sv) {
    AMP_VALUE_T *v = alloc_zeroed<AMP_VALUE_T>();
    if (v == nullptr) return Res::kNoMem;
    v->ps_value = dup_span(sv);
    if (v->ps_value == nullptr) {
        g_free(v);
        return Res::kNoMem;
    }
    link_last(pt_list, v);
    return Res::kOk;
}

// A value text: with a '[' the values are the comma-separated texts up to
// the next ']' (an empty bracket pair gives no value), else the whole text.
Res parse_values(std::string_view sv, AMP_VALUE_LIST_T **ppt_out) {
    *ppt_out = nullptr;
    std::string_view inner = sv;
    bool bracketed = false;
    size_t lb = sv.find('[');
    if (lb != std::string_view::npos) {
        size_t rb = sv.find(']', lb + 1);
        if (rb == std::string_view::npos) return Res::kMalformed;
        // Text outside the brackets is dropped: "x[a,b]y" has lb 1 and rb 5, which leaves "a,b".
        inner = sv.substr(lb + 1, rb - lb - 1);
        bracketed = true;
    }
    AMP_VALUE_LIST_T *list = alloc_zeroed<AMP_VALUE_LIST_T>();
    if (list == nullptr) return Res::kNoMem;
    // An empty text without brackets still gives one empty value, so "k=" differs from "k=[]",
    // whose list has no nodes.
    if (!bracketed || !inner.empty()) {
        for (;;) {
            // Only bracketed text is split; a bare "a,b" stays one value. Empty pieces count:
            // "[a,]" gives "a" and then "", because the loop stops after the piece that has no
            // comma behind it.
            size_t comma = bracketed ? inner.find(',') : std::string_view::npos;
            if (append_value(list, inner.substr(0, comma)) != Res::kOk) {
                free_values(list);
                return Res::kNoMem;
            }
            if (comma == std::string_view::npos) break;
            inner.remove_prefix(comma + 1);
        }
    }
    *ppt_out = list;
    return Res::kOk;
}

// Takes over pt_values even when it fails, so callers must not free the list afterwards. nullptr
// is allowed and marks a key without a value.
Res append_item(AMP_PARAM_LIST_T *pt_list, std::string_view key, AMP_VALUE_LIST_T *pt_values) {
    AMP_PARAM_T *p = alloc_zeroed<AMP_PARAM_T>();
    if (p == nullptr) {
        free_values(pt_values);
        return Res::kNoMem;
    }
    p->ps_key = dup_span(key);
    if (p->ps_key == nullptr) {
        free_values(pt_values);
        g_free(p);
        return Res::kNoMem;
    }
    p->pt_values = pt_values;
    link_last(pt_list, p);
    return Res::kOk;
}

// One item: a key alone, or key '=' value text.
Res parse_item(AMP_PARAM_LIST_T *pt_list, std::string_view item) {
    // The first '=' divides the item, so "a=b=c" has the key "a" and the value "b=c".
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return append_item(pt_list, item, nullptr);
    AMP_VALUE_LIST_T *values;
    Res r = parse_values(item.substr(eq + 1), &values);
    if (r != Res::kOk) return r;
    return append_item(pt_list, item.substr(0, eq), values);
}

// The comma-separated items. An item that holds a '[' runs to the first ']'
// from its start, and only a ',' (or the end) may follow that ']'.
Res parse_items(AMP_PARAM_LIST_T *pt_list, std::string_view params) {
    // Each pass removes at least one character, so the loop ends. A trailing comma adds nothing
    // ("a," is one item), but "a,,b" gives a middle item with an empty key.
    while (!params.empty()) {
        size_t comma = params.find(',');
        std::string_view item = params.substr(0, comma);
        size_t rest = comma == std::string_view::npos ? params.size() : comma + 1;
        // The first comma may lie inside the brackets. For "k=[a,b],c" the cut gives "k=[a"; the
        // ']' at 6 extends the item to "k=[a,b]", and rest becomes 8, where "c" starts.
        if (item.find('[') != std::string_view::npos) {
            size_t rb = params.find(']');
            if (rb == std::string_view::npos) return Res::kMalformed;
            item = params.substr(0, rb + 1);
            if (rb + 1 == params.size()) {
                rest = params.size();
            } else if (params[rb + 1] == ',') {
                rest = rb + 2;
            } else {
                return Res::kMalformed;
            }
        }
        // Items already linked stay in the list on failure; amp_parse_cmd frees them with the
        // message.
        Res r = parse_item(pt_list, item);
        if (r != Res::kOk) return r;
        params.remove_prefix(rest);
    }
    return Res::kOk;
}

bool is_raw_peer(std::string_view name) { return name == "cli" || name == "dbg"; }

// Splits ":src,dst,head:params". For ":am,app,cmd:k=1" colon2 is 11, c1 is 2 and c2 is 6, which
// gives "am", "app", "cmd" and "k=1". Later colons belong to the parameters, and further header
// commas to the head.
Res parse_msg(std::string_view text, AMP_MSG_T *pt_msg) {
    if (text.empty() || text[0] != ':') return Res::kMalformed;
    size_t colon2 = text.find(':', 1);
    if (colon2 == std::string_view::npos) return Res::kMalformed;
    std::string_view header = text.substr(1, colon2 - 1);
    std::string_view params = text.substr(colon2 + 1);
    size_t c1 = header.find(',');
    if (c1 == std::string_view::npos || c1 == 0) return Res::kMalformed;
    size_t c2 = header.find(',', c1 + 1);
    if (c2 == std::string_view::npos) return Res::kMalformed;
    std::string_view src = header.substr(0, c1);
    std::string_view dst = header.substr(c1 + 1, c2 - c1 - 1);
    std::string_view head = header.substr(c2 + 1);

    // Each copy goes straight into pt_msg, so an early return leaks nothing: the caller frees the
    // whole message. The source must not be empty; an empty destination or head stays nullptr.
    pt_msg->ps_src = dup_span(src);
    if (pt_msg->ps_src == nullptr) return Res::kNoMem;
    if (!dst.empty() && (pt_msg->ps_dst = dup_span(dst)) == nullptr) return Res::kNoMem;
    if (!head.empty() && (pt_msg->ps_head = dup_span(head)) == nullptr) return Res::kNoMem;
    // Without parameters pt_params stays nullptr; no empty list is made.
    if (params.empty()) return Res::kOk;

    pt_msg->pt_params = alloc_zeroed<AMP_PARAM_LIST_T>();
    if (pt_msg->pt_params == nullptr) return Res::kNoMem;
    // With such a peer on either side the parameter text is not split: "a=1,b" becomes the key of
    // a single item without values.
    if (is_raw_peer(src) || is_raw_peer(dst)) return append_item(pt_msg->pt_params, params, nullptr);
    return parse_items(pt_msg->pt_params, params);
}

// Strips one "\n" or "\r\n" at most; a lone "\r" stays. The result points into the caller's text.
std::string_view without_line_end(const char *ps_text) {
    std::string_view sv(ps_text);
    if (!sv.empty() && sv.back() == '\n') {
        sv.remove_suffix(1);
        if (!sv.empty() && sv.back() == '\r') sv.remove_suffix(1);
    }
    return sv;
}

}  // namespace

// Blocks are released through whichever free hook is set at that time, so switch hooks only while
// no message or value list is outstanding.
void amp_set_alloc(AmpCallocFct pf_calloc, AmpFreeFct pf_free) {
    g_calloc = pf_calloc != nullptr ? pf_calloc : std::calloc;
    g_free = pf_free != nullptr ? pf_free : std::free;
}

}  // namespace tvmw::aee

using namespace tvmw::aee;

extern "C" {

// *ppt_msg is written only on success. A text of just a line end passes this check but is empty
// once stripped, and so counts as malformed.
int32_t amp_parse_cmd(const char *ps_text, AMP_MSG_T **ppt_msg) {
    if (ps_text == nullptr || ps_text[0] == '\0' || ppt_msg == nullptr) return AMPR_INV_ARG;
    AMP_MSG_T *msg = alloc_zeroed<AMP_MSG_T>();
    if (msg == nullptr) return AMPR_NO_MEM;
    Res r = parse_msg(without_line_end(ps_text), msg);
    if (r != Res::kOk) {
        free_msg(msg);
        return r == Res::kNoMem ? AMPR_NO_MEM : AMPR_MALFORMED;
    }
    *ppt_msg = msg;
    return AMPR_OK;
}

int32_t amp_free(AMP_MSG_T *pt_msg) {
    free_msg(pt_msg);
    return 0;
}

int32_t _amp_free(AMP_MSG_T *pt_msg) { return amp_free(pt_msg); }

// The caller owns the list and returns it through amp_free_datavalue. nullptr stands for empty
// input, a missing ']' and lack of memory alike. A line end is not stripped here and becomes part
// of an unbracketed value.
AMP_VALUE_LIST_T *amp_parse_datavalue(const char *ps_text) {
    if (ps_text == nullptr || ps_text[0] == '\0') return nullptr;
    AMP_VALUE_LIST_T *list;
    return parse_values(ps_text, &list) == Res::kOk ? list : nullptr;
}

// Unlike amp_free, which accepts nullptr and returns 0, this answers -1 for it.
int32_t amp_free_datavalue(AMP_VALUE_LIST_T *pt_list) {
    if (pt_list == nullptr) return -1;
    free_values(pt_list);
    return 0;
}

}  // extern "C"
