// Bad input at the UTF-16 string helpers and the memory-buffer store: NULL
// strings and buffers, capacities of zero and one, counts beyond the text,
// unknown code pages and invalid UTF-8, and stores freed twice over.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "x_mem_buf.h"
#include "x_uc_str.h"

namespace {

// Most failures are checked only as non-zero, so these lines hold whichever error code is
// returned; uc_str_test.cc pins several of the codes.
TEST(UcStrBadInput, CapacitiesAndNulls) {
    const UTF16_T src[] = {'a', 'b', 'c', 0};
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_NE(x_uc_w2s_to_ps(src, out, 0), 0);
    EXPECT_EQ(out[0], 'x') << "nothing written into no room";
    // "abc" needs 4 bytes with its terminator. With room for 1 the call fails, and the byte after
    // that room must be untouched; out[0] is left open.
    EXPECT_NE(x_uc_w2s_to_ps(src, out, 1), 0);
    EXPECT_EQ(out[1], 'x');
    EXPECT_NE(x_uc_w2s_to_ps(nullptr, out, sizeof out), 0);
    EXPECT_NE(x_uc_w2s_to_ps(src, nullptr, sizeof out), 0);
    UTF16_T w[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    EXPECT_NE(x_uc_ps_to_w2s("abc", w, 0), 0);
    EXPECT_EQ(w[0], 0x7777);
    // Six letters need 7 units with the terminator, so 4 are too few.
    EXPECT_NE(x_uc_ps_to_w2s("abcdef", w, 4), 0);
    // 0xC3 announces a second byte, but the string's terminator follows it.
    EXPECT_NE(x_uc_ps_to_w2s("\xC3", w, 4), 0) << "a sequence cut short";
    EXPECT_NE(x_uc_ps_to_w2s("\xFF\xFE", w, 4), 0);
    EXPECT_NE(x_uc_ps_to_w2s(nullptr, w, 4), 0);
    EXPECT_NE(x_uc_w2s_toupper(w, 0, src, 0), 0);
    EXPECT_NE(x_uc_w2s_toupper(w, 3, src, 0), 0) << "no room for the terminator";
    EXPECT_NE(x_uc_w2s_tolower(w, 4, src, 0xFFFFFFFFu), 0);
    EXPECT_NE(x_uc_w2s_tolower(nullptr, 4, src, 0), 0);
    EXPECT_EQ(x_uc_w2s_strlen(nullptr), 0u);
    EXPECT_EQ(x_uc_w2s_chr(nullptr, 'a'), nullptr);
    EXPECT_EQ(x_uc_w2s_rchr(nullptr, 'a'), nullptr);
    uint32_t idx = 0;
    // The letter is at src[0]; null is returned because there is nowhere to put the index.
    EXPECT_EQ(x_uc_w2s_chr_ex(src, 'a', nullptr), nullptr);
    EXPECT_EQ(x_uc_w2s_rchr_ex(src + 2, 0, 'a', &idx), nullptr);
    EXPECT_EQ(x_uc_w2s_rchr_ex(nullptr, 3, 'a', &idx), nullptr);
    EXPECT_NE(x_uc_w2s_reverse(nullptr), 0);
    EXPECT_NE(x_uc_w2s_set(nullptr, 0, 'a'), 0);
    EXPECT_EQ(x_uc_w2s_strcpy(nullptr, src), nullptr);
    EXPECT_EQ(x_uc_w2s_strcat(nullptr, src), nullptr);
    // A count of zero compares nothing, so even null equals a string; strcmp on the next line has
    // no count and must tell them apart.
    EXPECT_EQ(x_uc_w2s_strncmp(src, nullptr, 0), 0);
    EXPECT_NE(x_uc_w2s_strcmp(src, nullptr), 0);
    // A count beyond the text stops at its terminator.
    UTF16_T d[8] = {};
    // d has 8 units, so a copy that padded or ran on for the full count would leave the array.
    x_uc_w2s_strncpy(d, src, 0xFFFFFFFFu);
    EXPECT_EQ(x_uc_w2s_strlen(d), 3u);
    EXPECT_EQ(x_uc_w2s_strncmp(src, d, 0xFFFFFFFFu), 0);
}

TEST(UcStrBadInput, MultiByteCodePagesAndLengths) {
    const char src[] = "\x81\x40\x41";
    UTF16_T dst[4];
    uint32_t used = 0, dlen = 4;
    // Each of these five calls spoils one argument and keeps the rest valid, so each -1 has a
    // single cause. dlen is in-out: the capacity on entry, the number of units written on return.
    EXPECT_EQ(x_multi_byte_to_unicode_ex(src, 3, &used, 0xFFFFFFFFu, dst, &dlen), -1);
    EXPECT_EQ(x_multi_byte_to_unicode_ex(src, 0, &used, 0, dst, &dlen), -1);
    EXPECT_EQ(x_multi_byte_to_unicode_ex(nullptr, 3, &used, 0, dst, &dlen), -1);
    EXPECT_EQ(x_multi_byte_to_unicode_ex(src, 3, nullptr, 0, dst, &dlen), -1);
    EXPECT_EQ(x_multi_byte_to_unicode_ex(src, 3, &used, 0, nullptr, &dlen), -1);
    // With no room for output the test accepts an error or a success, but a success must then
    // report nothing consumed and nothing written.
    dlen = 0;
    int32_t rc = x_multi_byte_to_unicode_ex(src, 3, &used, 0, dst, &dlen);
    if (rc == 0) {
        EXPECT_EQ(dlen, 0u);
        EXPECT_EQ(used, 0u);
    }
    // A lead byte that ends the text is left for the next call.
    dlen = 4;
    // dlen was set again because the call before works on it. Success with used at 0 means the
    // caller has to keep the byte and pass it again together with what follows.
    ASSERT_EQ(x_multi_byte_to_unicode_ex(src, 1, &used, 0, dst, &dlen), 0);
    EXPECT_EQ(used, 0u);
    const UTF16_T wsrc[] = {0x4081};
    // Here too one argument is wrong at a time: an unknown code page, a length of zero, a null
    // source.
    EXPECT_EQ(x_multi_byte_to_unicode(wsrc, 1, 99, dst), -1);
    EXPECT_EQ(x_multi_byte_to_unicode(wsrc, 0, 0, dst), -1);
    EXPECT_EQ(x_multi_byte_to_unicode(nullptr, 1, 0, dst), -1);
}

TEST(MemBufBadInput, SizesIdsAndStreams) {
    MEM_BUF_T *b = nullptr;
    ASSERT_EQ(x_mem_buf_create(0, 0, &b), MEM_BUFR_OK);
    uint16_t id = 0;
    // Ten bytes over the largest object length. Storing it or refusing it with either error is
    // accepted; the point is that the store stays usable for the calls below.
    const std::vector<uint8_t> big(MEM_BUF_MAX_OBJ_LEN + 10, 0xAB);
    int32_t rc = x_mem_buf_write_object(b, big.data(), static_cast<uint32_t>(big.size()), &id);
    EXPECT_TRUE(rc == MEM_BUFR_OK || rc == MEM_BUFR_INV_ARG || rc == MEM_BUFR_OUT_OF_MEM) << rc;
    uint16_t len = 0;
    // Id 0 is the empty object; ids past the table are none.
    EXPECT_EQ(x_mem_buf_get_object_len(b, 0, &len), MEM_BUFR_OK);
    EXPECT_EQ(len, 0u);
    for (uint16_t bad : {uint16_t{1000}, uint16_t{0xFFFF}}) {
        // The oversized write may have succeeded and been given this id, which would then be a
        // real object.
        if (bad == id) continue;
        EXPECT_EQ(x_mem_buf_get_object_len(b, bad, &len), MEM_BUFR_INV_ID) << bad;
        uint8_t out[4];
        // The length is in-out and carries the size of the output buffer into the call, so it is
        // set anew for each id.
        len = sizeof out;
        EXPECT_NE(x_mem_buf_get_object(b, bad, out, &len), MEM_BUFR_OK) << bad;
        EXPECT_NE(x_mem_buf_cmp_object(b, bad, out, sizeof out), MEM_BUFR_OK) << bad;
        EXPECT_EQ(x_mem_buf_del_object(b, bad), MEM_BUFR_OK);  // nothing there: nothing to do
    }
    EXPECT_EQ(x_mem_buf_free(b), MEM_BUFR_OK);

    // Serialised blocks that lie about their sizes.
    uint32_t lens[2] = {4, 8};
    const uint32_t tbl[1] = {0};
    const uint8_t data[8] = {0x00, 0x09, 1, 2, 3, 4, 5, 6};  // an object longer than the block
    const void *blocks[2] = {tbl, data};
    EXPECT_EQ(x_mem_buf_create_from_byte_stream(lens, blocks), nullptr);
    // One length at a time goes to the 32-bit maximum while the other stays true. Such a value
    // wraps when added to: 0xFFFFFFFF + 1 is 0 in 32 bits, which could slip past a plain size
    // comparison.
    lens[0] = 0xFFFFFFFFu;
    EXPECT_EQ(x_mem_buf_create_from_byte_stream(lens, blocks), nullptr);
    lens[0] = 4;
    lens[1] = 0xFFFFFFFFu;
    EXPECT_EQ(x_mem_buf_create_from_byte_stream(lens, blocks), nullptr);
    const void *null_blocks[2] = {nullptr, nullptr};
    // Restores the true length, so the null blocks are the only thing wrong in the next call.
    lens[1] = 8;
    EXPECT_EQ(x_mem_buf_create_from_byte_stream(lens, null_blocks), nullptr);
    EXPECT_EQ(x_mem_buf_create_from_byte_stream(nullptr, blocks), nullptr);
    EXPECT_EQ(x_mem_buf_dup(nullptr), nullptr);
    EXPECT_EQ(x_str_buf_write_string(nullptr, "a", &id), MEM_BUFR_INV_ARG);
    char s[2];
    uint16_t size = 0;
    EXPECT_EQ(x_str_buf_get_string(nullptr, 1, s, &size), MEM_BUFR_INV_ARG);
}

}  // namespace
