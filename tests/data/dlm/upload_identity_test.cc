// What an upload takes for its own while it writes, on a volume whose
// numbers change as FAT's and exFAT's do once the kernel forgets a file or
// folder (the test back end renumbers everything nobody holds open), and
// with another program that swaps the path's folder behind the file
// manager's back: an upload nobody disturbed ends with its image at the
// path; two uploads of one path never write at once; a disturbed one answers
// its error and leaves every file that is not its own as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "storage/linux/fm_linux_vol_seam.h"
#include "tests/data/dlm/dlm_env.h"
#include "tests/storage/fm_env.h"

namespace {

using tvmw::test::Bytes;
using tvmw::test::real;

::testing::Environment *const g_ident_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

constexpr char kIdentTag[] = "IDN0";
constexpr uint32_t kIdentPiece = 512;  // the client's registered size

// The client's data; at its call numbered hook_at (from 0, over the three
// passes) it runs hook first.
struct IdentSource {
    Bytes data;
    size_t at = 0;
    int calls = 0;
    int hook_at = -1;
    std::function<void()> hook;
};
IdentSource g_ident_src;

int32_t ident_client(int32_t mode, uint8_t *buf, int32_t *len) {
    IdentSource &s = g_ident_src;
    if (mode != DLM_MODE_UPLOAD) return 1;
    if (s.calls++ == s.hook_at && s.hook) {
        const std::function<void()> hook = s.hook;
        s.hook = nullptr;  // an inner upload of the same client starts its own count
        hook();
    }
    return tvmw::test::serve_piece(s.data, &s.at, buf, len);
}

class DlmHeldIdentity : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (vol().empty()) vol() = tvmw::test::attach_volume("dlmident");
    }
    static std::string &vol() {
        static std::string v;
        return v;
    }
    void SetUp() override {
        ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kIdentTag, kIdentPiece, ident_client), 0);
        dir_ = vol() + "/" + tvmw::test::uniq("id");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir_.c_str(), 0755), FMR_OK);
        path_ = dir_ + "/fw.bin";
    }
    void TearDown() override {
        g_ident_src = IdentSource{};
        x_dlm_release();
    }
    // An upload of 1,300 bytes (three calls per pass); hook runs at the
    // writing pass's first call.
    int32_t upload(const std::string &path, uint32_t seed, std::function<void()> hook = nullptr) {
        g_ident_src = IdentSource{tvmw::test::pattern(1300, seed), 0, 0, hook ? 6 : -1, std::move(hook)};
        return x_dlm_upload(kIdentTag, nullptr, path.c_str());
    }
    std::string image_of(uint32_t seed) {
        const std::string p = dir_ + "/" + tvmw::test::uniq("ref");
        EXPECT_EQ(upload(p, seed), 0);
        const std::string img = tvmw::test::fm_get(p);
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p.c_str()), FMR_OK);
        return img;
    }
    bool exists_real(const std::string &fm_path) {
        struct stat st;
        return lstat(real(fm_path).c_str(), &st) == 0;
    }
    std::string dir_;
    std::string path_;
};

// Every file and folder nobody holds open is numbered anew during the
// upload's writing pass (memory pressure on a FAT or exFAT stick); the
// control row leaves the numbers alone. Nothing moved: the upload answers
// 0, its image is at the path and no side file stays.
TEST_F(DlmHeldIdentity, AnUploadWhoseFolderIsNumberedAnewCompletes) {
    for (const bool renumber : {false, true}) {
        SCOPED_TRACE(renumber ? "numbered anew" : "control");
        const std::string img = image_of(61);
        ASSERT_EQ(upload(path_, 60), 0);  // an old image to replace
        EXPECT_EQ(upload(path_, 61,
                         [renumber] {
                             if (renumber) tvmw::fm::linux_renumber_closed();
                         }),
                  0);
        EXPECT_TRUE(tvmw::test::fm_get(path_) == img);
        EXPECT_FALSE(exists_real(path_ + ".part"));
        EXPECT_FALSE(exists_real(path_ + ".new"));
    }
}

// From the writing pass's callback, with every number changed, the client
// uploads the very path its upload writes: busy at once (the turn is the
// path's, whatever its folder's number is now), nothing written; the outer
// upload ends with its own image. The control row changes no number.
TEST_F(DlmHeldIdentity, AnUploadOfThePathFromItsOwnCallbackIsBusyWhateverTheNumbers) {
    for (const bool renumber : {false, true}) {
        SCOPED_TRACE(renumber ? "numbered anew" : "control");
        const std::string img = image_of(63);
        ASSERT_EQ(upload(path_, 62), 0);
        int32_t inner = -100;
        const Bytes inner_data = tvmw::test::pattern(700, 64);
        const int32_t outer = upload(path_, 63, [&] {
            if (renumber) tvmw::fm::linux_renumber_closed();
            // The inner upload runs with data of its own, then the outer
            // one's source goes on where it was.
            const IdentSource saved = g_ident_src;
            g_ident_src = IdentSource{inner_data, 0, 0, -1, nullptr};
            inner = x_dlm_upload(kIdentTag, nullptr, path_.c_str());
            g_ident_src = saved;
        });
        EXPECT_EQ(inner, DLMR_WRITE_FAIL) << "the inner upload passed the outer one's turn";
        EXPECT_EQ(outer, 0);
        EXPECT_TRUE(tvmw::test::fm_get(path_) == img);
    }
}

// Another program renames the path's folder during the writing pass and
// makes a new one under its name, with a "fw.bin.part" of its own in it
// (or, in the control row, does nothing). The upload answers -16, touches
// nothing in the new folder (the other program's file keeps its bytes) and
// nothing at the path in the moved one (the old image stays whole there).
TEST_F(DlmHeldIdentity, AFolderSwappedByAnotherProgramKeepsItsFiles) {
    for (const bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "control");
        const std::string d = dir_ + "/" + tvmw::test::uniq("d");
        const std::string moved = d + "m";
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
        const std::string p = d + "/fw.bin";
        const std::string img = image_of(66);
        ASSERT_EQ(upload(p, 65), 0);
        const std::string old_img = tvmw::test::fm_get(p);
        const std::string theirs = "a file of another program";
        const int32_t rc = upload(p, 66, [&] {
            if (!swap) return;
            EXPECT_EQ(rename(real(d).c_str(), real(moved).c_str()), 0);
            EXPECT_EQ(mkdir(real(d).c_str(), 0755), 0);
            tvmw::test::write_real(real(p + ".part"), theirs);
        });
        if (!swap) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(tvmw::test::fm_get(p) == img);
            continue;
        }
        EXPECT_EQ(rc, DLMR_WRITE_FAIL);
        EXPECT_EQ(tvmw::test::read_real(real(p + ".part")), theirs) << "the other program's file was changed";
        EXPECT_FALSE(exists_real(p)) << "the upload wrote into the new folder";
        EXPECT_TRUE(tvmw::test::read_real(real(moved + "/fw.bin")) == old_img) << "the old image did not stay whole";
    }
}

// Written in place (a folder with content at "<path>.part"): from the
// writing pass's callback another program opens the path for reading and
// the user deletes it through the file manager (or, in the control row,
// neither). The delete is carried out at the last close, which is the
// reader's, after the upload answered: the upload answers -16, since the
// path will not hold its image, and indeed holds nothing once the reader
// let go.
TEST_F(DlmHeldIdentity, AnImageDeletedWhileWrittenInPlaceAndReadIsNoUpload) {
    for (const bool del : {false, true}) {
        SCOPED_TRACE(del ? "deleted" : "control");
        const std::string img = image_of(68);
        ASSERT_EQ(upload(path_, 67), 0);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (path_ + ".part").c_str(), 0755), FMR_OK);
        tvmw::test::write_real(real(path_ + ".part/x"), "content");
        HANDLE_T reader = NULL_HANDLE;
        const int32_t rc = upload(path_, 68, [&] {
            if (!del) return;
            EXPECT_EQ(x_fm_open(NULL_HANDLE, path_.c_str(), FM_OPEN_READ, 0, 0, &reader), FMR_OK);
            const int32_t d = x_fm_delete_file(NULL_HANDLE, path_.c_str());
            EXPECT_TRUE(d == FMR_OK || d == FMR_BUSY) << d;
        });
        if (reader != NULL_HANDLE) {
            EXPECT_EQ(x_fm_close(reader), FMR_OK);
        }
        EXPECT_EQ(rc, del ? DLMR_WRITE_FAIL : 0);
        EXPECT_EQ(exists_real(path_), !del);
        if (!del) {
            EXPECT_TRUE(tvmw::test::fm_get(path_) == img);
        }
        EXPECT_EQ(unlink(real(path_ + ".part/x").c_str()), 0);
        EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, (path_ + ".part").c_str()), FMR_OK);
    }
}

}  // namespace
