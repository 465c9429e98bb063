// Uploading a code file through the default file access: over an existing
// image on a volume whose power can be cut after any byte written or any
// namespace step, the path holds the old image or the new one, whole, after
// every restart; and an image uploaded to a raw flash partition checks,
// while a torn one does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/data/dlm/dlm_env.h"
#include "tests/storage/fixture_fs.h"
#include "tests/storage/fm_env.h"
#include "x_fm_dev.h"
#include "tests/support/loop_count.h"

namespace {

using tvmw::test::Bytes;
namespace fx = tvmw::test::fixture;

::testing::Environment *const g_cut_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

constexpr char kCutTag[] = "IMGE";
constexpr uint32_t kCutPiece = 256;  // the client's registered size

// The client of the next upload: its data in pieces of the registered size;
// the call numbered fail_at (from 0, over all passes) fails.
struct CutSource {
    Bytes data;
    size_t at = 0;
    int calls = 0;
    int fail_at = -1;
};
CutSource g_upload_src;

int32_t cut_source(int32_t mode, uint8_t *buf, int32_t *len) {
    if (mode != DLM_MODE_UPLOAD || g_upload_src.calls++ == g_upload_src.fail_at) return 1;
    return tvmw::test::serve_piece(g_upload_src.data, &g_upload_src.at, buf, len);
}

int32_t upload(const std::string &path, const Bytes &data, int fail_at = -1) {
    g_upload_src = CutSource{data, 0, 0, fail_at};
    return x_dlm_upload(kCutTag, nullptr, path.c_str());
}

class DlmUploadTarget : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kCutTag, kCutPiece, cut_source), 0);
    }
    void TearDown() override { x_dlm_release(); }
};

struct CutPlan {
    const char *name;
    bool bytes;  // cut after n bytes written, else after n namespace steps
};

class DlmUploadCut : public DlmUploadTarget, public ::testing::WithParamInterface<CutPlan> {
protected:
    void SetUp() override {
        DlmUploadTarget::SetUp();
        fx::register_once();
        fx::power_plan(-1, -1);
        dev_ = tvmw::test::uniq("fixdlm");
        mp_ = "/mnt/" + dev_;
        ASSERT_EQ(tvmw::test::make_dev(dev_), FMR_OK);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, mp_.c_str(), 0755), FMR_OK);
        ASSERT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev_).c_str(), NULL_HANDLE, mp_.c_str()), FMR_OK);
        path_ = mp_ + "/image.bin";
    }
    void TearDown() override {
        fx::power_plan(-1, -1);
        remove_files();
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);
        EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp_.c_str()), FMR_OK);
        EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, ("/dev/" + dev_).c_str(), FM_MODE_TYPE_CHR), FMR_OK);
        DlmUploadTarget::TearDown();
    }
    void remove_files() {
        for (const char *suffix : {"", ".part", ".new"}) {
            (void)x_fm_delete_file(NULL_HANDLE, (path_ + suffix).c_str());  // may not exist
        }
    }
    std::string dev_;
    std::string mp_;
    std::string path_;
};

TEST_P(DlmUploadCut, ThePathHoldsTheOldImageOrTheNewOneWhole) {
    const size_t len = static_cast<size_t>(tvmw::test::loop_count(500));
    const Bytes old_data = tvmw::test::pattern(len / 2 + 7, 1);
    const Bytes new_data = tvmw::test::pattern(len, 2);
    // The two images as the upload writes them.
    ASSERT_EQ(upload(path_, old_data), 0);
    const std::string old_image = tvmw::test::fm_get(path_);
    ASSERT_EQ(upload(path_, new_data), 0);
    const std::string new_image = tvmw::test::fm_get(path_);
    ASSERT_EQ(new_image.size(), 204u + len);
    ASSERT_NE(old_image, new_image);

    int olds = 0;
    int news = 0;
    int lost = 0;  // neither image whole at the path
    int64_t first_lost = -1;
    for (int64_t n = 0;; ++n) {
        remove_files();
        ASSERT_EQ(upload(path_, old_data), 0);
        fx::power_plan(GetParam().bytes ? n : -1, GetParam().bytes ? -1 : n);
        const int32_t rc = upload(path_, new_data);
        const bool cut = fx::power_was_cut();
        fx::power_plan(-1, -1);  // the restart
        // The check reads the path (and finishes a replacement that was cut
        // after the old image went).
        const int32_t check = x_dlm_integrity_check(path_.c_str(), nullptr);
        const std::string got = tvmw::test::fm_get(path_);
        if (check == 0 && got == new_image) {
            ++news;
        } else if (check == 0 && got == old_image) {
            EXPECT_NE(rc, 0) << "cut after " << n << ": the old image stayed after success";
            ++olds;
        } else {
            if (lost++ == 0) first_lost = n;
        }
        if (!cut) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(got, new_image);
            break;
        }
        // The next upload after the restart completes what was cut short.
        ASSERT_EQ(upload(path_, new_data), 0) << "cut after " << n;
        ASSERT_EQ(tvmw::test::fm_get(path_), new_image) << "cut after " << n;
    }
    EXPECT_EQ(lost, 0) << "of " << olds + news + lost << " cuts, the first after " << first_lost;
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

INSTANTIATE_TEST_SUITE_P(Plans, DlmUploadCut, ::testing::Values(CutPlan{"bytes", true}, CutPlan{"steps", false}),
                         [](const ::testing::TestParamInfo<CutPlan> &i) { return std::string(i.param.name); });

// A raw flash partition holds the image at its start and erased cells after
// it: the check covers the image's recorded length.
TEST_F(DlmUploadTarget, AnImageOnARawFlashPartitionChecksAndATornOneFails) {
    tvmw::platform::FakeNand nand;
    nand.erase_size = 16384;
    nand.size = 8 * nand.erase_size;
    const std::string node = "/dev/" + tvmw::test::uniq("mtddlm");
    ASSERT_EQ(x_fm_make_entry(NULL_HANDLE, node.c_str(), FM_MODE_TYPE_CHR | 0644, FM_DEV_TYPE_FLASH2, 600), FMR_OK);
    ASSERT_TRUE(tvmw::platform::storage_fake_nand_make(tvmw::test::real(node), nand));
    const Bytes data = tvmw::test::pattern(3000, 3);
    ASSERT_EQ(upload(node, data), 0);
    EXPECT_EQ(x_dlm_integrity_check(node.c_str(), nullptr), 0);
    // A second image, cut short by its client in the writing pass: the
    // header is new, its data ends in the old image's bytes.
    const int pieces = static_cast<int>(3000 / kCutPiece) + 1;
    EXPECT_EQ(upload(node, tvmw::test::pattern(3000, 4), 2 * pieces + 3), DLMR_CLIENT_FAIL);
    EXPECT_EQ(x_dlm_integrity_check(node.c_str(), nullptr), DLMR_DIGEST_DIFF);
    tvmw::platform::storage_fake_nand_drop(tvmw::test::real(node));
    EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, node.c_str(), FM_MODE_TYPE_CHR), FMR_OK);
    (void)unlink(tvmw::test::real(node).c_str());  // the image
}

}  // namespace
