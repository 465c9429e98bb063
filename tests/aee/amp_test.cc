// Parser of the application manager's messages: the well-formed table, a
// malformed corpus, value texts, and every allocation failing in turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "aee/amp_internal.h"
#include "x_amp.h"

namespace {

// A parsed message flattened for comparison: "src|dst|head|" then one
// "{key}" or "{key=[<v1><v2>]}" per item, "-" for an absent text.
std::string flatten(const AMP_MSG_T *m) {
    // Absent and empty texts must stay apart: a null pointer becomes "-" and an empty string
    // becomes nothing. A test text that is itself a lone hyphen would look absent, so avoid one in
    // the tables.
    auto text = [](const char *ps) { return ps != nullptr ? std::string(ps) : std::string("-"); };
    std::string s = text(m->ps_src) + "|" + text(m->ps_dst) + "|" + text(m->ps_head) + "|";
    if (m->pt_params == nullptr) return s + "(none)";
    for (const AMP_PARAM_T *p = m->pt_params->pt_first; p != nullptr; p = p->pt_next) {
        s += "{" + text(p->ps_key);
        // A key without an equals sign has no value list at all and prints as {k}. An empty list
        // prints as {k=[]}, and a list with one empty value as {k=[<>]}.
        if (p->pt_values != nullptr) {
            s += "=[";
            for (const AMP_VALUE_T *v = p->pt_values->pt_first; v != nullptr; v = v->pt_next) {
                s += "<" + text(v->ps_value) + ">";
            }
            s += "]";
        }
        s += "}";
    }
    return s;
}

struct GoodCase {
    const char *name;
    const char *text;
    const char *flat;
};

// Commas split parameters outside brackets and values inside them, so "k=[a,b],z" gives
// {k=[<a><b>]}{z}. With destination cli or source dbg nothing is split: the rest is one key, even
// with an unclosed bracket that would be malformed elsewhere.
const GoodCase kGood[] = {
    {"start_menu", ":am,dtv_app_qor,:start=menu", "am|dtv_app_qor|-|{start=[<menu>]}"},
    {"cli_keeps_raw_text", ":am,cli,:ls -l,x", "am|cli|-|{ls -l,x}"},
    {"dbg_source_keeps_raw_text", ":dbg,x,:a=[b,c", "dbg|x|-|{a=[b,c}"},
    {"no_destination_no_params", ":am,,head:", "am|-|head|(none)"},
    {"bracket_list_then_key", ":am,x,:k=[a,b],z", "am|x|-|{k=[<a><b>]}{z}"},
    {"head_keeps_commas", ":am,x,h1,h2:k", "am|x|h1,h2|{k}"},
    {"params_keep_colons", ":am,x,:k=a:b", "am|x|-|{k=[<a:b>]}"},
    {"empty_value", ":am,x,:k=", "am|x|-|{k=[<>]}"},
    {"empty_bracket_pair", ":am,x,:k=[],z=1", "am|x|-|{k=[]}{z=[<1>]}"},
    {"empty_items_in_brackets", ":am,x,:k=[,]", "am|x|-|{k=[<><>]}"},
    {"first_equals_splits", ":am,x,:k=a=b", "am|x|-|{k=[<a=b>]}"},
    {"trailing_comma", ":am,x,:a,b,", "am|x|-|{a}{b}"},
    {"empty_item_between_commas", ":am,x,:a,,b", "am|x|-|{a}{}{b}"},
    {"line_end_not_parsed", ":am,x,:k=v\n", "am|x|-|{k=[<v>]}"},
    {"crlf_not_parsed", ":am,x,:k=v\r\n", "am|x|-|{k=[<v>]}"},
    {"status_number", ":am,dtv_app_qor,:status=42", "am|dtv_app_qor|-|{status=[<42>]}"},
};

class AmpGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(AmpGood, ParsesAsExpected) {
    AMP_MSG_T *m = nullptr;
    ASSERT_EQ(amp_parse_cmd(GetParam().text, &m), AMPR_OK);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(flatten(m), GetParam().flat);
    EXPECT_EQ(amp_free(m), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, AmpGood, ::testing::ValuesIn(kGood),
                         [](const auto &row) { return std::string(row.param.name); });

struct BadCase {
    const char *name;
    const char *text;
    int32_t result;
};

// An empty text counts as a bad argument, while a lone line end is looked at and found malformed.
// Keep the two codes apart when adding rows.
const BadCase kBad[] = {
    {"no_leading_colon", "am,x,:k", AMPR_MALFORMED},
    {"header_commas_missing", ":am:x", AMPR_MALFORMED},
    {"one_header_comma", ":am,x:k", AMPR_MALFORMED},
    {"empty_source", ":,x,:k", AMPR_MALFORMED},
    {"no_second_colon", ":am,x,", AMPR_MALFORMED},
    {"bracket_not_closed", ":am,x,:k=[a,b", AMPR_MALFORMED},
    {"text_after_bracket", ":am,x,:k=[a]b,z", AMPR_MALFORMED},
    {"double_close_bracket", ":am,x,:k=[a]]", AMPR_MALFORMED},
    {"close_before_open", ":am,x,:a]b[c,d]", AMPR_MALFORMED},
    {"only_line_end", "\n", AMPR_MALFORMED},
    {"plain_console_text", "ls -l", AMPR_MALFORMED},
    {"empty", "", AMPR_INV_ARG},
};

class AmpBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(AmpBad, RefusedWithoutMessage) {
    AMP_MSG_T *m = nullptr;
    EXPECT_EQ(amp_parse_cmd(GetParam().text, &m), GetParam().result);
    // A refused text must not leave a message behind, since a caller that sees an error has
    // nothing to free.
    EXPECT_EQ(m, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Corpus, AmpBad, ::testing::ValuesIn(kBad),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Amp, NullArguments) {
    AMP_MSG_T *m = nullptr;
    EXPECT_EQ(amp_parse_cmd(nullptr, &m), AMPR_INV_ARG);
    EXPECT_EQ(amp_parse_cmd(":am,x,:k", nullptr), AMPR_INV_ARG);
    EXPECT_EQ(amp_free(nullptr), 0);
    EXPECT_EQ(_amp_free(nullptr), 0);
    // Differs from the two calls above: freeing a null value list answers -1, while freeing a null
    // message answers 0.
    EXPECT_EQ(amp_free_datavalue(nullptr), -1);
}

// flatten walks forward through pt_next only, so the back links and the pt_last pointers are
// checked here, from "c" back to "a", whose pt_prev must be null.
TEST(Amp, ItemsLinkBothWays) {
    AMP_MSG_T *m = nullptr;
    ASSERT_EQ(amp_parse_cmd(":am,x,:a=[1,2,3],b,c=4", &m), AMPR_OK);
    const AMP_PARAM_T *last = m->pt_params->pt_last;
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->ps_key, "c");
    EXPECT_STREQ(last->pt_prev->ps_key, "b");
    EXPECT_STREQ(last->pt_prev->pt_prev->ps_key, "a");
    EXPECT_EQ(last->pt_prev->pt_prev->pt_prev, nullptr);
    const AMP_VALUE_LIST_T *v = m->pt_params->pt_first->pt_values;
    EXPECT_STREQ(v->pt_last->ps_value, "3");
    EXPECT_STREQ(v->pt_last->pt_prev->ps_value, "2");
    amp_free(m);
}

struct ValueCase {
    const char *name;
    const char *text;    // nullptr: NULL
    const char *values;  // joined with ';', nullptr: NULL expected
};

// Values are joined with a semicolon so that "a,b" without brackets, which is one value, cannot be
// mistaken for two. Empty brackets give a list, while an empty or null text gives none.
const ValueCase kValues[] = {
    {"bracketed", "[a,b,c]", "a;b;c"},       {"plain", "menu", "menu"},
    {"plain_with_comma", "a,b", "a,b"},      {"empty_brackets", "[]", ""},
    {"open_without_close", "[a,b", nullptr}, {"empty_text", "", nullptr},
    {"null_text", nullptr, nullptr},
};

class AmpValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(AmpValues, SplitAsExpected) {
    AMP_VALUE_LIST_T *l = amp_parse_datavalue(GetParam().text);
    if (GetParam().values == nullptr) {
        EXPECT_EQ(l, nullptr);
        return;
    }
    ASSERT_NE(l, nullptr);
    std::string joined;
    for (const AMP_VALUE_T *v = l->pt_first; v != nullptr; v = v->pt_next) {
        joined += v->ps_value;
        if (v->pt_next != nullptr) joined += ";";
    }
    EXPECT_EQ(joined, GetParam().values);
    EXPECT_EQ(amp_free_datavalue(l), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, AmpValues, ::testing::ValuesIn(kValues),
                         [](const auto &row) { return std::string(row.param.name); });

// Counts the parser's live blocks and fails the n-th allocation.
struct AllocSpy {
    // The number of allocations that still succeed; -1 means no failure. At 0 it stays there, so
    // with 2 the first two calls succeed and all later ones fail, including those made while the
    // parser backs out.
    static inline int countdown = -1;
    // Blocks handed out and not yet returned. An empty set after a call proves that nothing
    // leaked, provided the parser frees through release().
    static inline std::set<void *> live;
    static void *alloc(size_t n, size_t z) {
        if (countdown == 0) return nullptr;
        if (countdown > 0) --countdown;
        void *pv = std::calloc(n, z);
        live.insert(pv);
        return pv;
    }
    static void release(void *pv) {
        if (pv == nullptr) return;
        live.erase(pv);
        std::free(pv);
    }
};

class AmpOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override { tvmw::aee::amp_set_alloc(AllocSpy::alloc, AllocSpy::release); }
    // The spy's members are static and outlast the fixture, so the countdown is put back to -1 for
    // whichever test comes next.
    void TearDown() override {
        tvmw::aee::amp_set_alloc(nullptr, nullptr);
        AllocSpy::countdown = -1;
    }
};

TEST_F(AmpOutOfMemory, EveryFailureFreesWhatWasBuilt) {
    const char *texts[] = {":am,dtv,head:k=[a,b,c],z,y=1", ":am,cli,:ls -l", ":am,x,:k=[]"};
    for (const char *text : texts) {
        // No upper bound is needed. Each pass fails one allocation later than the last, and once
        // fail_at reaches the number a text needs, the parse succeeds and the loop ends with every
        // earlier point tried.
        for (int fail_at = 0;; ++fail_at) {
            AllocSpy::countdown = fail_at;
            AMP_MSG_T *m = nullptr;
            int32_t r = amp_parse_cmd(text, &m);
            if (r == AMPR_OK) {
                amp_free(m);
                EXPECT_TRUE(AllocSpy::live.empty()) << text;
                break;
            }
            // The texts are well formed, so a failure must be reported as lack of memory and not
            // as a malformed message.
            EXPECT_EQ(r, AMPR_NO_MEM) << text << " failing allocation " << fail_at;
            EXPECT_EQ(m, nullptr);
            EXPECT_TRUE(AllocSpy::live.empty()) << text << " failing allocation " << fail_at;
        }
    }
}

TEST_F(AmpOutOfMemory, DataValueAnswersNull) {
    // Null is expected for all four values, so this text must take at least four allocations; a
    // parser that needed fewer would return a list here and fail the check.
    for (int fail_at = 0; fail_at < 4; ++fail_at) {
        AllocSpy::countdown = fail_at;
        EXPECT_EQ(amp_parse_datavalue("[a,b,c]"), nullptr);
        EXPECT_TRUE(AllocSpy::live.empty());
    }
}

}  // namespace
