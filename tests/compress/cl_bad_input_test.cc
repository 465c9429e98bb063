// Bad input at the compression library's C API: handles that are none, of
// another type or closed, NULL pointers, zero and huge lengths, unknown
// parameter types and damaged streams each get a result code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/compress/cl_test_env.h"
#include "x_sema.h"

namespace {

::testing::Environment *const kBadClEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::ClEnvironment);

// The Huffman tests use the last four names as well, where compressing answers CLR_NOT_SUPPORT.
// That is why the loop over this list asks only for a result other than CLR_OK when it compresses.
const char *const kEngines[] = {"cl_Zip", "cl_AtscHmTitle", "cl_AtscHmDesc", "cl_DvbtHmTable1", "cl_DvbtHmTable2"};

TEST(ClBadInput, HandleCallsRefuseNoneForeignAndClosedHandles) {
    HANDLE_T sema = NULL_HANDLE;
    ASSERT_EQ(x_sema_create(&sema, SEMA_TYPE_BINARY, 1), 0);
    HANDLE_T closed = NULL_HANDLE;
    ASSERT_EQ(x_cl_open_eng("cl_Zip", nullptr, nullptr, &closed), CLR_OK);
    ASSERT_EQ(x_cl_close(closed), CLR_OK);
    const char src[] = "abcabcabc";
    char dst[64];
    // Nothing here opens another engine after the close, so the closed handle's number still
    // stands for a handle that has ended.
    for (HANDLE_T h : {NULL_HANDLE, sema, closed, static_cast<HANDLE_T>(0xFFFFFFF0u)}) {
        SCOPED_TRACE(h);
        size_t len = sizeof dst;
        HANDLE_T stream = NULL_HANDLE;
        // Which check comes first, handle, type or argument, is left open, so any of the three
        // codes passes.
        auto bad = [](int32_t rc) { return rc == CLR_INV_HANDLE || rc == CLR_INV_HANDLE_TYPE || rc == CLR_INV_ARG; };
        EXPECT_TRUE(bad(x_cl_close(h)));
        EXPECT_TRUE(bad(x_cl_compress(h, src, sizeof src, CL_PARAM_TYPE_NONE, nullptr, dst, &len)));
        // The length is capacity on the way in and result on the way out, so it is set again
        // before a call that writes to dst.
        len = sizeof dst;
        EXPECT_TRUE(bad(x_cl_decompress(h, src, sizeof src, 0, CL_PARAM_TYPE_NONE, nullptr, dst, &len, &stream)));
        EXPECT_TRUE(bad(x_cl_get_compress_len(h, src, sizeof src, CL_PARAM_TYPE_NONE, nullptr, &len)));
        EXPECT_TRUE(bad(x_cl_get_decompress_len(h, src, sizeof src, CL_PARAM_TYPE_NONE, nullptr, &len)));
        len = sizeof dst;
        int32_t rc = x_cl_query_info(h, 0, dst, &len);
        EXPECT_NE(rc, CLR_OK);
        rc = x_cl_get_query_info_len(h, 0, &len);
        EXPECT_NE(rc, CLR_OK);
    }
    // Success here also shows that x_cl_close above left the semaphore alive when it was given its
    // handle.
    EXPECT_EQ(x_sema_delete(sema), 0);
}

TEST(ClBadInput, NullAndEmptyArgumentsOnEveryEngine) {
    for (const char *name : kEngines) {
        SCOPED_TRACE(name);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_cl_open_eng(name, nullptr, nullptr, &h), CLR_OK);
        const uint8_t src[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
        uint8_t dst[256];
        size_t len = sizeof dst;
        HANDLE_T stream = NULL_HANDLE;
        // The length 8 matches the size of src, so the null pointer is the only thing wrong with
        // this call.
        EXPECT_NE(x_cl_decompress(h, nullptr, 8, 0, CL_PARAM_TYPE_NONE, nullptr, dst, &len, &stream), CLR_OK);
        len = sizeof dst;
        EXPECT_NE(x_cl_decompress(h, src, 0, 0, CL_PARAM_TYPE_NONE, nullptr, dst, &len, &stream), CLR_OK);
        len = sizeof dst;
        // The length must not be 0 here: the Huffman decoder takes a null destination with length
        // 0 as a request to measure, and that can succeed.
        EXPECT_NE(x_cl_decompress(h, src, sizeof src, 0, CL_PARAM_TYPE_NONE, nullptr, nullptr, &len, &stream), CLR_OK);
        EXPECT_NE(x_cl_decompress(h, src, sizeof src, 0, CL_PARAM_TYPE_NONE, nullptr, dst, nullptr, &stream), CLR_OK);
        EXPECT_NE(x_cl_get_decompress_len(h, src, sizeof src, CL_PARAM_TYPE_NONE, nullptr, nullptr), CLR_OK);
        EXPECT_NE(x_cl_get_decompress_len(h, nullptr, 8, CL_PARAM_TYPE_NONE, nullptr, &len), CLR_OK);
        // A skip beyond everything, a zero-sized destination and an
        // unknown parameter type: any result code, no write past dst.
        len = sizeof dst;
        (void)x_cl_decompress(h, src, sizeof src, SIZE_MAX, CL_PARAM_TYPE_NONE, nullptr, dst, &len, &stream);
        len = 0;
        (void)x_cl_decompress(h, src, sizeof src, 0, CL_PARAM_TYPE_NONE, nullptr, dst, &len, &stream);
        len = sizeof dst;
        (void)x_cl_decompress(h, src, sizeof src, 0, static_cast<CL_PARAM_TYPE_T>(0x7777), nullptr, dst, &len, &stream);
        if (stream != NULL_HANDLE) (void)x_cl_close(stream);  // a stream left open by a partial inflate
        EXPECT_NE(x_cl_compress(h, nullptr, 8, CL_PARAM_TYPE_NONE, nullptr, dst, &len), CLR_OK);
        EXPECT_NE(x_cl_get_compress_len(h, src, sizeof src, CL_PARAM_TYPE_NONE, nullptr, nullptr), CLR_OK);
        EXPECT_EQ(x_cl_close(h), CLR_OK);
        EXPECT_NE(x_cl_close(h), CLR_OK);  // a second close
    }
    HANDLE_T h = NULL_HANDLE;
    EXPECT_NE(x_cl_open_eng(nullptr, nullptr, nullptr, &h), CLR_OK);
    const std::string longname(4096, 'z');
    // The exact code matters: a name of 4096 characters has to go through the lookup and simply
    // not be found.
    EXPECT_EQ(x_cl_open_eng(longname.c_str(), nullptr, nullptr, &h), CLR_ENG_NOT_FOUND);
    EXPECT_NE(cl_register_eng(nullptr, nullptr), CLR_OK);
    EXPECT_NE(cl_register_eng(longname.c_str(), nullptr), CLR_OK);
}

// Deflate output fed back truncated and scribbled over: a failure code, or
// bytes within the destination.
TEST(ClBadInput, DamagedDeflateStreams) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_cl_open_eng("cl_Zip", nullptr, nullptr, &h), CLR_OK);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "channel " + std::to_string(i) + " ";
    // The text is 2290 bytes: 200 times 9 fixed characters plus 490 digits. The 64 spare bytes
    // leave room should the packed form come out larger.
    std::vector<uint8_t> packed(text.size() + 64);
    size_t plen = packed.size();
    ASSERT_EQ(x_cl_compress(h, text.data(), text.size(), CL_PARAM_TYPE_NONE, nullptr, packed.data(), &plen), CLR_OK);
    std::vector<uint8_t> out(text.size());
    // The step is at least 1, even for a short stream, and gives at most 32 positions. With plen
    // 640 it is 21, so cut runs 0, 21, up to 630, which is 31 positions.
    for (size_t cut = 0; cut < plen; cut += 1 + plen / 32) {
        for (int flip = 0; flip < 2; ++flip) {
            std::vector<uint8_t> bad(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(plen));
            // XOR with a nonzero value always changes the byte, for example 0x78 becomes 0x22. The
            // copy is made anew each round, so damage never adds up.
            if (flip != 0) bad[cut] ^= 0x5A;
            size_t olen = out.size();
            HANDLE_T stream = NULL_HANDLE;
            // Without the flip only the first cut bytes are passed, none at all in the first
            // round; with it the whole stream goes in with one byte changed.
            int32_t rc = x_cl_decompress(h, bad.data(), flip != 0 ? plen : cut, 0, CL_PARAM_TYPE_NONE, nullptr,
                                         out.data(), &olen, &stream);
            // Success is allowed, since a changed byte may still leave a stream that decodes. Only
            // the length is checked then, not the text.
            if (rc == CLR_OK) {
                EXPECT_LE(olen, out.size());
            }
            if (stream != NULL_HANDLE) (void)x_cl_close(stream);  // freed when the stream was partial
        }
    }
    // The same engine handle served every damaged stream and must still close normally.
    EXPECT_EQ(x_cl_close(h), CLR_OK);
}

}  // namespace
