// test-program: sweep  its fault sweeps run a minute of their own, beside the folder's other programs
// The code-file upload through the default file access driven through every
// fault a set meets (tests/support/fault_sweep.h), on a volume of the Linux
// back end, from each state an earlier cut or another program can leave:
// the path holds the old image or the new one whole (after the recovery a
// read makes), and the answer says which.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "storage/sweep_volume.h"
#include "support/fault_sweep.h"
#include "tests/data/dlm/dlm_env.h"

namespace {

using tvmw::test::Bytes;
namespace sweep = tvmw::test::sweep;

::testing::Environment *const g_upsweep_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

constexpr char kSweepTag[] = "SWP0";
constexpr uint32_t kSweepPiece = 512;  // the client's registered size

struct SweepSource {
    Bytes data;
    size_t at = 0;
};
SweepSource g_sweep_src;

int32_t sweep_client(int32_t mode, uint8_t *buf, int32_t *len) {
    if (mode != DLM_MODE_UPLOAD) return 1;
    return tvmw::test::serve_piece(g_sweep_src.data, &g_sweep_src.at, buf, len);
}

int32_t sweep_upload(const std::string &path, const Bytes &data) {
    g_sweep_src = SweepSource{data, 0};
    return x_dlm_upload(kSweepTag, nullptr, path.c_str());
}

TEST(DlmUploadSweep, AnUploadLeavesTheOldImageOrTheNewOneAndSaysWhich) {
    tvmw::test::SweepVolume vol("dlmupsweep");
    ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
    ASSERT_EQ(x_dlm_reg_append_callback(kSweepTag, kSweepPiece, sweep_client), 0);
    const std::string path = vol.path("fw.bin");
    const std::string real = vol.real_path("fw.bin");
    const Bytes new_data = tvmw::test::pattern(2100, 52);
    // The images as uploads write them.
    auto image = [&](const char *name, uint32_t seed) {
        EXPECT_EQ(sweep_upload(vol.path(name), tvmw::test::pattern(1500, seed)), 0);
        return tvmw::test::read_real(vol.real_path(name));
    };
    const std::string older_img = image("older.ref", 50);
    const std::string old_img = image("old.ref", 51);
    EXPECT_EQ(sweep_upload(vol.path("new.ref"), new_data), 0);
    const std::string new_img = tvmw::test::read_real(vol.real_path("new.ref"));
    bool old_is_none = false;
    auto clear = [&] {
        // Every side name an upload may use: a case's left-over under one no
        // state names would be taken for the state's own.
        for (const char *suffix : {"", ".part", ".new", "~old"})
            (void)unlink((real + suffix).c_str());  // whichever there are
        for (char k = '1'; k <= '9'; ++k) (void)unlink((real + "~old" + k).c_str());
    };
    auto put = [&](const char *suffix, const std::string &b) { tvmw::test::write_real(real + suffix, b); };
    sweep::Writer w;
    w.ps_name = "code-file upload";
    w.states = {
        {"no_image",
         [&] {
             clear();
             old_is_none = true;
         }},
        {"old_image",
         [&] {
             clear();
             put("", old_img);
             old_is_none = false;
         }},
        {"old_image_and_a_torn_part",
         [&] {
             clear();
             put("", old_img);
             put(".part", new_img.substr(0, 300));
             old_is_none = false;
         }},
        // A cut between moving the older image aside and the last rename:
        // the whole ".new" is the image (a read puts it in place).
        {"older_image_aside_and_a_whole_new",
         [&] {
             clear();
             put(".part", older_img);
             put(".new", old_img);
             old_is_none = false;
         }},
        // A cut inside the last rename of a volume that removes the old
        // name first: only the old image moved aside is left.
        {"only_the_old_image_moved_aside",
         [&] {
             clear();
             put("~old", old_img);
             old_is_none = false;
         }},
        // A cut inside a rename of ntfs-3g, the stick checked after: the
        // path and "<path>.new" two names of one whole image, the image
        // before it at "<path>.part".
        {"the_image_under_two_names_and_an_older_part",
         [&] {
             clear();
             put("", old_img);
             ASSERT_EQ(link(real.c_str(), (real + ".new").c_str()), 0);
             put(".part", older_img);
             old_is_none = false;
         }},
        // The same with "<path>.part" the second name: the upload writes
        // its image beside them under "<path>.new" (written in place, a cut
        // left neither image).
        {"the_image_under_two_names_one_the_part",
         [&] {
             clear();
             put("", old_img);
             ASSERT_EQ(link(real.c_str(), (real + ".part").c_str()), 0);
             old_is_none = false;
         },
         true},
        // A first upload cut once its side file was whole, before its
        // renames: the whole ".part" alone is the image.
        {"a_whole_part_alone",
         [&] {
             clear();
             put(".part", old_img);
             old_is_none = false;
         },
         true},
        // A rename ntfs-3g left half done, then the path's bytes freed (the
        // delete of its second name): the path empty, the image whole at
        // "<path>.new".
        {"an_empty_path_and_a_whole_new",
         [&] {
             clear();
             put("", "");
             put(".new", old_img);
             old_is_none = false;
         },
         true},
        {"old_image_and_a_torn_new",
         [&] {
             clear();
             put("", old_img);
             put(".new", new_img.substr(0, 700));
             old_is_none = false;
         }},
    };
    w.write = [&] { return sweep_upload(path, new_data); };
    w.look = [&] {
        // A read puts a whole ".new" beside a missing path in place.
        (void)x_dlm_integrity_check(path.c_str(), nullptr);  // its answer is the image's, looked at below
        const bool there = access(real.c_str(), F_OK) == 0;
        const std::string got = there ? tvmw::test::read_real(real) : std::string();
        if (there && got == new_img) return sweep::Found::kNew;
        if (old_is_none ? !there : got == old_img) return sweep::Found::kOld;
        return sweep::Found::kNeither;
    };
    w.reopen = [&] { vol.reopen(); };
    w.fresh_env = tvmw::test::SweepVolume::fresh_env();
    w.s_unsynced_dir = vol.real_path("");
    w.none_before = [&] { return old_is_none; };
    w.b_torn_renames = true;
    w.b_half_renames = true;
    w.b_second_cut = true;
    // The second cut comes inside the next upload's recovery (the one the
    // integrity check makes at start-up is the same) or its renames.
    const sweep::Figures f = sweep::run(w);
    EXPECT_EQ(f.ui4_states, 10u);
    EXPECT_GT(f.ui4_cases, 100u);
    x_dlm_release();
}

// Two whole old images moved aside beside a path that names nothing: an
// upload moved the image aside past the older one a reader held, and a cut
// inside its last rename lost the new image. The start-up check puts the
// later one back, however the two files' times compare: the same within one
// second, or the older later where the set's clock was put back between the
// uploads.
TEST(DlmUploadSweep, OfTwoOldImagesAsideTheLaterIsPutBackWhateverTheirTimes) {
    tvmw::test::SweepVolume vol("dlmupaside");
    ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
    struct Release {
        ~Release() { x_dlm_release(); }
    } release;
    ASSERT_EQ(x_dlm_reg_append_callback(kSweepTag, kSweepPiece, sweep_client), 0);
    const std::string path = vol.path("fw.bin");
    const std::string real = vol.real_path("fw.bin");
    auto image = [&](const char *name, uint32_t seed) {
        EXPECT_EQ(sweep_upload(vol.path(name), tvmw::test::pattern(1500, seed)), 0);
        return tvmw::test::read_real(vol.real_path(name));
    };
    const std::string older_img = image("older.ref", 60);
    const std::string later_img = image("later.ref", 61);
    for (const tvmw::test::TimesRow &r : tvmw::test::kTimesRows) {
        SCOPED_TRACE(r.name);
        for (const char *suffix : {"", ".part", ".new", "~old", "~old1", "~old2"})
            (void)unlink((real + suffix).c_str());
        tvmw::test::write_real(real + "~old", older_img);
        tvmw::test::write_real(real + "~old1", later_img);
        tvmw::test::stamp_older_ahead(real + "~old", real + "~old1", r.i8_older_ahead);
        vol.reopen();
        (void)x_dlm_integrity_check(path.c_str(), nullptr);  // its answer is the image's, looked at below
        EXPECT_TRUE(tvmw::test::read_real(real) == later_img) << "the older image, or none";
    }
}

}  // namespace
