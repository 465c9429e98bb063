// Bad input at the download manager's C API: NULL paths, tags, tables and
// buffers, tags longer than four characters, zero and huge sizes, and file
// numbers that no open gave.
#include <gtest/gtest.h>

#include <string>

#include "tests/data/dlm/dlm_env.h"

namespace {

::testing::Environment *const kBadDlmEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

int32_t bad_dlm_client(int32_t, uint8_t *, int32_t *) { return 0; }

class DlmBadInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0); }
    void TearDown() override { x_dlm_release(); }
};

TEST_F(DlmBadInput, NullAndMissingArgumentsAnswerFailure) {
    EXPECT_NE(x_dlm_integrity_check(nullptr, nullptr), 0);
    EXPECT_NE(x_dlm_download(nullptr, nullptr, 1), 0);
    EXPECT_NE(x_dlm_download_by_tag(nullptr, "abcd", nullptr), 0);
    EXPECT_NE(x_dlm_download_by_tag("/nonexistent/f.bin", nullptr, nullptr), 0);
    uint8_t buf[16];
    EXPECT_NE(x_dlm_tag_test(nullptr, "abcd", nullptr, buf, sizeof buf), 0);
    EXPECT_NE(x_dlm_tag_test("/nonexistent/f.bin", nullptr, nullptr, buf, sizeof buf), 0);
    EXPECT_NE(x_dlm_tag_test("/nonexistent/f.bin", "abcd", nullptr, nullptr, 16), 0);
    EXPECT_NE(x_dlm_download_by_division(16, nullptr, "abcd"), 0);
    EXPECT_NE(x_dlm_download_by_division(sizeof buf, buf, nullptr), 0);
    EXPECT_NE(x_dlm_upload(nullptr, nullptr, "/nonexistent/f.bin"), 0);
    EXPECT_NE(x_dlm_upload("abcd", nullptr, nullptr), 0);
    EXPECT_EQ(x_dlm_get_codefile_tag_list(nullptr), nullptr);
    EXPECT_EQ(x_dlm_get_codefile_tag_list_io(nullptr, nullptr), nullptr);
    EXPECT_EQ(x_dlm_get_codefile_tag_list("/nonexistent/f.bin"), nullptr);
    EXPECT_NE(x_dlm_reg_append_callback(nullptr, 16, bad_dlm_client), 0);
    EXPECT_NE(x_dlm_reg_append_callback("abcd", 16, nullptr), 0);
    EXPECT_NE(x_dlm_reg_append_callback("abcd", 0, bad_dlm_client), 0);
    EXPECT_NE(x_dlm_unreg_append_callback(nullptr), 0);
    EXPECT_NE(x_dlm_unreg_append_callback("none"), 0);
    EXPECT_NE(x_dlm_set_buffer(0), 0);
    EXPECT_NE(x_dlm_boot_init(nullptr), 0);
    EXPECT_NE(dlm_locate_codefile_header(nullptr, nullptr), 0);
    EXPECT_NE(dlm_read_codefile_header(nullptr, nullptr, 1), 0);
    EXPECT_EQ(dlm_find_append_node(nullptr), nullptr);
    dlm_free_append_buffer(nullptr);
    dlm_digest_update(nullptr, 0);
}

// A tag is four characters: a longer one is cut, a shorter one read only up
// to its end (a one-character tag was copied and compared as four bytes,
// reading past the caller's text).
TEST_F(DlmBadInput, LongAndShortTags) {
    const std::string longtag(4096, 't');
    int32_t rc = x_dlm_reg_append_callback(longtag.c_str(), 16, bad_dlm_client);
    if (rc == 0) {
        EXPECT_EQ(x_dlm_unreg_append_callback(longtag.c_str()), 0);
    }
    rc = x_dlm_reg_append_callback("a", 16, bad_dlm_client);
    if (rc == 0) {
        EXPECT_EQ(x_dlm_unreg_append_callback("a"), 0);
        EXPECT_NE(x_dlm_unreg_append_callback("a"), 0);  // a second removal
    }
    uint8_t buf[8] = {0};
    EXPECT_NE(x_dlm_download_by_division(sizeof buf, buf, longtag.c_str()), 0);
    EXPECT_NE(x_dlm_download_by_division(0, buf, "abcd"), 0);
    EXPECT_NE(x_dlm_download_by_division(UINT32_MAX, buf, "abcd"), 0);
}

// File numbers no open gave, and I/O with NULL buffers and huge counts.
TEST_F(DlmBadInput, DefaultIoRefusesUnknownFileNumbers) {
    uint8_t buf[8];
    for (int64_t h : {int64_t{-1}, int64_t{0}, int64_t{12345}, INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(dlm_fclose(h), -1);
        EXPECT_EQ(dlm_fread(h, buf, sizeof buf), -1);
        EXPECT_EQ(dlm_fwrite(h, buf, sizeof buf), -1);
        EXPECT_EQ(dlm_feof(h), -1);
        EXPECT_NE(dlm_fseek(h, 4), 0);
    }
    EXPECT_EQ(dlm_fopen(nullptr, DLM_MODE_DOWNLOAD), -1);
    EXPECT_EQ(dlm_file_size(nullptr), 0u);
    EXPECT_NE(dlm_rename_file(nullptr, "/x"), 0);
    EXPECT_NE(dlm_rename_file("/x", nullptr), 0);
    EXPECT_NE(dlm_delete_file(nullptr), 0);
}

}  // namespace
