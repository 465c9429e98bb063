// Engine registry, engine handles, the checks of the dispatch calls and the
// auto-free table of the handle group 896.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/free_claim_rows.h"
#include "tests/compress/cl_test_env.h"

namespace {

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::ClEnvironment);

using tvmw::test::EngineTest;

// One record for each notify that on_close receives, so a test can check both how many came and
// what each one carried.
struct Closed {
    HANDLE_T h;
    void *tag;
    uint32_t data;
};
std::vector<Closed> g_closed;
// The list outlives a single test, so a test that counts its entries clears it first.
void on_close(HANDLE_T h, void *pv_tag, uint32_t ui4_data) { g_closed.push_back({h, pv_tag, ui4_data}); }

// Stands in for a length entry and ignores its input. The fixed 77 lets a test tell that the
// answer came from this entry and not from a real engine.
int32_t fake_len(uint32_t, const void *, size_t, CL_PARAM_TYPE_T, const void *, void *, size_t, size_t *pz_len) {
    *pz_len = 77;
    return CLR_OK;
}
// Records what the dispatch hands to a compress entry.
uint32_t g_query = 99;
// The 42 is passed back so that a test can see whether the dispatch changes an engine's own
// answer. g_query starts at 99, so a recorded 0 proves that the entry ran.
int32_t fake_compress(uint32_t ui4_query, const void *, size_t, CL_PARAM_TYPE_T, const void *, void *, size_t *) {
    g_query = ui4_query;
    return 42;
}

// Engines are never unregistered: each run of a test registers new names.
std::string fresh_name(const char *ps_tail) {
    // The counter goes in front of the tail because only the first 16 characters of a name count:
    // a number behind a long tail would be cut off, and two names would clash.
    static unsigned serial = 0;
    char s[8];
    // The modulo keeps the number to four digits, so it fits the buffer with its terminator and
    // the prefix always has the same width. Serial 7 with the tail "_reg" gives "0007_reg".
    std::snprintf(s, sizeof s, "%04u", serial++ % 10000);
    return s + std::string(ps_tail);
}

TEST(ClRegistry, RegistersOnceAndRefusesBadArguments) {
    CL_ENG_FCT_T t_fct = {fake_len, fake_compress, nullptr, nullptr, nullptr};
    std::string s_name = fresh_name("_reg");
    EXPECT_EQ(cl_register_eng(nullptr, &t_fct), CLR_INV_ARG);
    EXPECT_EQ(cl_register_eng(s_name.c_str(), nullptr), CLR_INV_ARG);
    EXPECT_EQ(cl_register_eng(s_name.c_str(), &t_fct), CLR_OK);
    EXPECT_EQ(cl_register_eng(s_name.c_str(), &t_fct), CLR_ENG_EXISTS);
    // A repeated init must answer 0 although the name is taken, unlike the plain cl_register_eng
    // above, which reports CLR_ENG_EXISTS.
    EXPECT_EQ(x_cl_zip_init(), 0) << "cl_Zip is registered by the environment already";
    EXPECT_EQ(x_cl_huffman_init(), 0);
}

TEST(ClRegistry, NamesCompareOnSixteenCharacters) {
    CL_ENG_FCT_T t_fct = {fake_len, nullptr, nullptr, nullptr, nullptr};
    // Four digits and the twelve characters of the tail make exactly 16. The assertion below
    // guards this, since the test shows nothing about the limit if the length is off by one.
    std::string s16 = fresh_name("_sixteen_chr");  // 16 characters
    ASSERT_EQ(s16.size(), 16u);
    ASSERT_EQ(cl_register_eng((s16 + "_and_more").c_str(), &t_fct), CLR_OK);
    // Differs from the registered name only from character 17 on, so it counts as the same engine.
    EXPECT_EQ(cl_register_eng((s16 + "_other").c_str(), &t_fct), CLR_ENG_EXISTS);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_cl_open_eng(s16.c_str(), nullptr, nullptr, &h), CLR_OK);
    size_t z_len = 0;
    // The engine was registered under the longer name and opened with the bare 16 characters; the
    // 77 shows that the open reached the table registered here.
    EXPECT_EQ(x_cl_get_decompress_len(h, "x", 1, CL_PARAM_TYPE_NONE, nullptr, &z_len), CLR_OK);
    EXPECT_EQ(z_len, 77u);
    EXPECT_EQ(x_cl_close(h), CLR_OK);
    // One character fewer is a different name: the compare takes 16 characters, not any matching
    // prefix.
    EXPECT_EQ(x_cl_open_eng(s16.substr(0, 15).c_str(), nullptr, nullptr, &h), CLR_ENG_NOT_FOUND);
}

// Closes of engine handles by value, on a handle library that hands a freed
// value out again at once: two closes of one handle (one held past its
// check) with none and 64 other closes in flight close one handle, tell
// its owner once, and never close the next one opened on the value; the
// value's next owner closes its own handle the moment the first close has
// let the value go.
std::atomic<int> g_close_notices{0};
// Atomic because closes, and with them their notifies, can run at the same time on different
// threads.
void count_close(HANDLE_T, void *, uint32_t) { ++g_close_notices; }

TEST(ClRegistry, ClosesByValueCloseTheirOwnHandleOnly) {
    CL_ENG_FCT_T t_fct = {fake_len, nullptr, nullptr, nullptr, nullptr};
    const std::string s_name = fresh_name("_claim");
    ASSERT_EQ(cl_register_eng(s_name.c_str(), &t_fct), CLR_OK);
    // Counts the handles opened, so the compare at the end holds the notices to one for each
    // handle, whichever close won it.
    int n_made = 0;
    const tvmw::test::FreeKind kind{"engine handle",
                                    [&] {
                                        HANDLE_T h = NULL_HANDLE;
                                        // EXPECT and not ASSERT: a failing ASSERT returns without
                                        // a value, which does not compile in a lambda that returns
                                        // a handle.
                                        EXPECT_EQ(x_cl_open_eng(s_name.c_str(), count_close, nullptr, &h), CLR_OK);
                                        ++n_made;
                                        return h;
                                    },
                                    x_cl_close, CLR_OK};
    g_close_notices = 0;
    for (int n_others : {0, 64}) tvmw::test::two_frees_of_one_value(kind, n_others);
    tvmw::test::next_owner_frees_at_once(kind);
    tvmw::test::another_route_frees_meanwhile(kind);
    EXPECT_EQ(g_close_notices.load(), n_made) << "a close told its owner twice, or not at all";
}

// A close whose notify frees the engine's handle through the handle library
// and opens another engine, which the library gives the value at once: the
// close must not close that new engine in its place.
std::string g_nested_name;
// The preset -99 marks a free that never ran, so a notify that was not called cannot pass for a
// successful free.
int32_t g_nested_free = -99;
HANDLE_T g_nested_next = NULL_HANDLE;
// The new engine is opened without a notify, so closing it later does not run this function again.
void free_and_reopen(HANDLE_T h, void *, uint32_t) {
    g_nested_free = x_handle_free(h);
    EXPECT_EQ(x_cl_open_eng(g_nested_name.c_str(), nullptr, nullptr, &g_nested_next), CLR_OK);
}

TEST(ClRegistry, ACloseWhoseNotifyFreesItsHandleLeavesTheNextEngineOpen) {
    // Set up before the first open, because the test depends on the freed value being handed out
    // again. With a different value for the second engine, the close could not mistake one for the
    // other.
    const tvmw::test::HandleMode reuse(true);
    CL_ENG_FCT_T t_fct = {fake_len, nullptr, nullptr, nullptr, nullptr};
    g_nested_name = fresh_name("_nest");
    ASSERT_EQ(cl_register_eng(g_nested_name.c_str(), &t_fct), CLR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_cl_open_eng(g_nested_name.c_str(), free_and_reopen, nullptr, &h), CLR_OK);
    g_nested_free = -99;
    g_nested_next = NULL_HANDLE;
    const int32_t r = x_cl_close(h);
    // Either side may win the handle, but only one of them. A close that succeeds with a refused
    // free gives 1 + 0, the reverse gives 0 + 1; a sum of 2 means the handle was released twice,
    // and 0 that nobody released it.
    EXPECT_EQ((r == CLR_OK ? 1 : 0) + (g_nested_free == HR_OK ? 1 : 0), 1)
        << "close " << r << ", free inside its notify " << g_nested_free;
    // Also shows that the notify ran and that its open succeeded, without which the last check
    // would mean nothing.
    ASSERT_NE(g_nested_next, NULL_HANDLE);
    EXPECT_EQ(x_cl_close(g_nested_next), CLR_OK) << "the engine opened in the notify went with the close";
}

TEST(ClRegistry, OpenFindsEnginesByName) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_cl_open_eng("no_such_engine", nullptr, nullptr, &h), CLR_ENG_NOT_FOUND);
    EXPECT_EQ(x_cl_open_eng(nullptr, nullptr, nullptr, &h), CLR_INV_ARG);
    EXPECT_EQ(x_cl_open_eng("cl_Zip", nullptr, nullptr, nullptr), CLR_INV_ARG);
    HANDLE_T h1 = NULL_HANDLE, h2 = NULL_HANDLE;
    ASSERT_EQ(x_cl_open_eng("cl_Zip", nullptr, nullptr, &h1), CLR_OK);
    ASSERT_EQ(x_cl_open_eng("cl_Zip", nullptr, nullptr, &h2), CLR_OK);
    // One engine can be open several times, and each open has its own handle that must be closed
    // separately.
    EXPECT_NE(h1, h2);
    HANDLE_TYPE_T e_type = 0;
    EXPECT_EQ(x_handle_get_type(h1, &e_type), HR_OK);
    EXPECT_EQ(e_type, HT_CL_ENG);
    EXPECT_EQ(x_cl_close(h1), CLR_OK);
    EXPECT_EQ(x_cl_close(h2), CLR_OK);
    for (const char *ps : {"cl_AtscHmTitle", "cl_AtscHmDesc", "cl_DvbtHmTable1", "cl_DvbtHmTable2"}) {
        ASSERT_EQ(x_cl_open_eng(ps, nullptr, nullptr, &h), CLR_OK) << ps;
        EXPECT_EQ(x_cl_close(h), CLR_OK);
    }
}

TEST(ClClose, EngineHandleNotifiesWithTagAndGoes) {
    g_closed.clear();
    int i_tag = 0;
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_cl_open_eng("cl_Zip", on_close, &i_tag, &h), CLR_OK);
    EXPECT_EQ(x_cl_close(h), CLR_OK);
    ASSERT_EQ(g_closed.size(), 1u);
    EXPECT_EQ(g_closed[0].h, h);
    // The tag is compared by address: the pointer given at the open has to come back untouched.
    EXPECT_EQ(g_closed[0].tag, &i_tag);
    EXPECT_EQ(g_closed[0].data, 0u);
    EXPECT_FALSE(x_handle_valid(h));
    // The value must be refused once its handle is gone. Nothing may be opened between the two
    // closes, or the value could belong to a new handle.
    EXPECT_EQ(x_cl_close(h), CLR_INV_HANDLE);
    EXPECT_EQ(x_cl_close(NULL_HANDLE), CLR_INV_HANDLE);
}

TEST(ClClose, ForeignHandleIsRefused) {
    HANDLE_T h = NULL_HANDLE;
    int i_obj = 0;
    // A live handle whose type lies just below the engine type, so the refusals below come from
    // the type check and not from a dead value.
    ASSERT_EQ(handle_alloc(HT_CL_ENG - 1, &i_obj, nullptr, nullptr, &h), HR_OK);
    EXPECT_EQ(x_cl_close(h), CLR_INV_HANDLE);
    size_t z_len = 8;
    char ac_out[8];
    EXPECT_EQ(x_cl_compress(h, "x", 1, CL_PARAM_TYPE_NONE, nullptr, ac_out, &z_len), CLR_INV_HANDLE);
}

// Gives each test an open cl_Zip engine in eng_ and a fresh output buffer. The length starts as
// the buffer's capacity, and a call may overwrite it with the size produced.
class ClDispatch : public EngineTest {
protected:
    void SetUp() override { open("cl_Zip"); }
    char ac_out_[64] = {};
    size_t z_len_ = sizeof ac_out_;
    CL_ZIP_PARAM_T t_param_ = {};
};

TEST_F(ClDispatch, ChecksArgumentsBeforeTheHandle) {
    // Each row breaks exactly one argument and keeps the others good, so a failure points at a
    // single check.
    struct Case {
        const char *what;
        const void *src;
        void *dest;
        size_t *len;
        CL_PARAM_TYPE_T type;
        const void *param;
    };
    const Case cases[] = {
        {"no source", nullptr, ac_out_, &z_len_, CL_PARAM_TYPE_NONE, nullptr},
        {"no destination", "abc", nullptr, &z_len_, CL_PARAM_TYPE_NONE, nullptr},
        {"no length", "abc", ac_out_, nullptr, CL_PARAM_TYPE_NONE, nullptr},
        {"type without record", "abc", ac_out_, &z_len_, CL_PARAM_TYPE_ZIP_DEFLATE, nullptr},
    };
    for (const Case &c : cases) {
        // Each row runs with a good handle and with NULL_HANDLE. The second run fixes the order:
        // if the handle were looked at first, the answer would be CLR_INV_HANDLE.
        for (HANDLE_T h : {eng_, NULL_HANDLE}) {
            EXPECT_EQ(x_cl_compress(h, c.src, 3, c.type, c.param, c.dest, c.len), CLR_INV_ARG) << c.what;
            EXPECT_EQ(x_cl_decompress(h, c.src, 3, 0, c.type, c.param, c.dest, c.len, nullptr), CLR_INV_ARG) << c.what;
            // The length calls take no destination, so the row without one would be a valid call
            // for them. They run for three of the four rows.
            if (c.dest != nullptr) {
                EXPECT_EQ(x_cl_get_compress_len(h, c.src, 3, c.type, c.param, c.len), CLR_INV_ARG) << c.what;
                EXPECT_EQ(x_cl_get_decompress_len(h, c.src, 3, c.type, c.param, c.len), CLR_INV_ARG) << c.what;
            }
        }
    }
    // With all arguments good, the handle check is finally reached, both for the null handle and
    // for a value that is no live handle.
    EXPECT_EQ(x_cl_compress(NULL_HANDLE, "abc", 3, CL_PARAM_TYPE_NONE, nullptr, ac_out_, &z_len_), CLR_INV_HANDLE);
    EXPECT_EQ(x_cl_get_compress_len(0x12345, "abc", 3, CL_PARAM_TYPE_NONE, nullptr, &z_len_), CLR_INV_HANDLE);
}

TEST_F(ClDispatch, StreamHandleIsNoEngine) {
    size_t z_in = 0;
    char ac_packed[64];
    size_t z_packed = sizeof ac_packed;
    ASSERT_EQ(x_cl_compress(eng_, "abcabcabc", 9, CL_PARAM_TYPE_NONE, nullptr, ac_packed, &z_packed), CLR_OK);
    HANDLE_T h_stream = NULL_HANDLE;
    // Passing a place for a handle makes the decompress call leave a stream handle there.
    ASSERT_EQ(x_cl_decompress(eng_, ac_packed, z_packed, 0, CL_PARAM_TYPE_NONE, nullptr, ac_out_, &z_len_, &h_stream),
              CLR_OK);
    EXPECT_EQ(x_cl_get_decompress_len(h_stream, ac_packed, z_packed, CL_PARAM_TYPE_NONE, nullptr, &z_in),
              CLR_INV_HANDLE);
    // A stream gets CLR_INV_ARG from the close, whereas a handle of a foreign type gets
    // CLR_INV_HANDLE; callers can tell the two apart.
    EXPECT_EQ(x_cl_close(h_stream), CLR_INV_ARG);
}

TEST_F(ClDispatch, MissingEntryIsNotSupported) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_cl_open_eng("cl_AtscHmTitle", nullptr, nullptr, &h), CLR_OK);
    // The handle and the arguments are good, so the answer comes from the empty compress slot in
    // this engine's table.
    EXPECT_EQ(x_cl_compress(h, "abc", 3, CL_PARAM_TYPE_NONE, nullptr, ac_out_, &z_len_), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_close(h), CLR_OK);
}

TEST(ClDispatchQuery, CompressGetsQueryZeroAndItsAnswerIsPassedOn) {
    // Only the compress slot is filled, so the length and decompress calls further down have to
    // report the empty slots.
    CL_ENG_FCT_T t_fct = {nullptr, fake_compress, nullptr, nullptr, nullptr};
    std::string s_name = fresh_name("_query");
    ASSERT_EQ(cl_register_eng(s_name.c_str(), &t_fct), CLR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_cl_open_eng(s_name.c_str(), nullptr, nullptr, &h), CLR_OK);
    char ac_out[4];
    size_t z_len = sizeof ac_out;
    EXPECT_EQ(x_cl_compress(h, "a", 1, CL_PARAM_TYPE_NONE, nullptr, ac_out, &z_len), 42);
    // The dispatch hands the engine a query value of 0 for a plain compress.
    EXPECT_EQ(g_query, 0u);
    EXPECT_EQ(x_cl_get_compress_len(h, "a", 1, CL_PARAM_TYPE_NONE, nullptr, &z_len), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_decompress(h, "a", 1, 0, CL_PARAM_TYPE_NONE, nullptr, ac_out, &z_len, nullptr), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_close(h), CLR_OK);
}

TEST(ClAutofree, ClosesEngineAndStreamHandlesWithoutFailure) {
    g_closed.clear();
    HANDLE_T h_eng = NULL_HANDLE;
    ASSERT_EQ(x_cl_open_eng("cl_Zip", on_close, nullptr, &h_eng), CLR_OK);
    const char ac_text[] = "left behind by an application, left behind by an application";
    // The output holds 16 bytes while the text has 61 with its terminator, so the stream is left
    // open with data still to come, as an application that stops early would leave it.
    char ac_packed[128], ac_out[16];
    size_t z_packed = sizeof ac_packed, z_out = sizeof ac_out;
    ASSERT_EQ(x_cl_compress(h_eng, ac_text, sizeof ac_text, CL_PARAM_TYPE_NONE, nullptr, ac_packed, &z_packed), CLR_OK);
    HANDLE_T h_stream = NULL_HANDLE;
    ASSERT_EQ(x_cl_decompress(h_eng, ac_packed, z_packed, 0, CL_PARAM_TYPE_NONE, nullptr, ac_out, &z_out, &h_stream),
              CLR_OK);
    // Taken while both handles are open. Comparing against this count and not against zero keeps
    // handles left by other tests out of the result.
    uint32_t ui4_live = handle_lib_live_count();
    // A stream is closed like any other handle: the auto-free succeeds.
    EXPECT_EQ(handle_autofree(h_stream), 0);
    EXPECT_FALSE(x_handle_valid(h_stream));
    EXPECT_EQ(handle_autofree(h_eng), 0);
    EXPECT_FALSE(x_handle_valid(h_eng));
    // Only the engine was opened with on_close, so releasing the stream must not add a notice.
    EXPECT_EQ(g_closed.size(), 1u);
    EXPECT_EQ(handle_lib_live_count(), ui4_live - 2);
}

TEST(ClAutofree, UnknownTypeOfTheGroupFails) {
    HANDLE_T h = NULL_HANDLE;
    int i_obj = 0;
    // A type inside the group that the auto-free table has no entry for; the lookup must report -2
    // and not release the handle by some other type's routine.
    ASSERT_EQ(handle_alloc(HT_CL_ENG + 1, &i_obj, nullptr, nullptr, &h), HR_OK);
    EXPECT_EQ(handle_autofree(h), -2);
}

TEST(ClMisc, ArchivesAreNotProvided) {
    // No real handle is ever passed below, yet the answer is CLR_NOT_SUPPORT and not
    // CLR_INV_HANDLE: these calls refuse before they look at the handle.
    HANDLE_T h = NULL_HANDLE;
    size_t z = 0;
    uint32_t ui4 = 0;
    EXPECT_EQ(x_cl_open_archive("cl_Zip", "a", 1, nullptr, nullptr, &h), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_open_entry_by_name(h, "a", &h), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_open_entry_by_index(h, 0, &h), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_decompress_entry(h, 0, &ui4, &z), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_get_decompress_entry_len(h, &z), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_query_info(h, 0, &ui4, &z), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_get_query_info_len(h, 0, &z), CLR_NOT_SUPPORT);
    EXPECT_EQ(x_cl_get_num_entries(h, &ui4), CLR_NOT_SUPPORT);
}

TEST(ClMisc, DebugLevelAndCommands) {
    EXPECT_EQ(cl_get_dbg_level(), 0u);
    EXPECT_EQ(cl_set_dbg_level(5), TRUE);
    EXPECT_EQ(cl_get_dbg_level(), 5u);
    // The level is shared by the whole process, so it goes back to the 0 that the first check of
    // this test expects when the test is run again.
    EXPECT_EQ(cl_set_dbg_level(0), TRUE);
    EXPECT_EQ(cl_cli_init(), CLR_INV_HANDLE_TYPE);
}

}  // namespace
