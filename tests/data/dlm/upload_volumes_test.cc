// test-program: volumes  a mount namespace of its own, entered before main
// Uploads on the volumes a set mounts (FAT and exFAT through FUSE, ext4 as
// the control), with the kernel forgetting inodes while they write (FAT's
// and exFAT's drivers then number files and folders anew): an upload nobody
// disturbed ends with its image at the path and no side file; two threads
// uploading one path never write at once; two spellings exFAT takes for one
// name take one turn.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "storage/real_volume.h"
#include "storage/stuck_stick.h"
#include "support/loop_count.h"
#include "tests/data/dlm/dlm_env.h"

namespace {

using tvmw::test::Bytes;
using tvmw::test::fm_bounded::answers_or_release;
using tvmw::test::fm_bounded::until;
using tvmw::test::stuck::Stuck;
using tvmw::test::stuck::Waiter;
using tvmw::test::vol::Kind;
using tvmw::test::vol::Volume;

::testing::Environment *const g_vol_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

constexpr char kVolTag[] = "VOL0";
constexpr uint32_t kVolPiece = 512;  // the client's registered size
constexpr int kWritingPass = 6;      // 1,300 bytes: three calls per pass, the third pass writes

// Each uploading thread's own data; at its writing pass's first call it
// runs hook first. inside counts the threads in a writing pass at once.
struct VolSource {
    Bytes data;
    size_t at = 0;
    int calls = 0;
    std::function<void()> hook;
};
thread_local VolSource t_src;
std::atomic<int> g_inside{0};
std::atomic<int> g_most_inside{0};

int32_t vol_client(int32_t mode, uint8_t *buf, int32_t *len) {
    VolSource &s = t_src;
    if (mode != DLM_MODE_UPLOAD) return 1;
    const int call = s.calls++;
    if (call == kWritingPass) {
        const int now = ++g_inside;
        int most = g_most_inside.load();
        while (now > most && !g_most_inside.compare_exchange_weak(most, now)) {}
        if (s.hook) {
            const std::function<void()> hook = s.hook;
            s.hook = nullptr;
            hook();
        }
    }
    const int32_t rc = tvmw::test::serve_piece(s.data, &s.at, buf, len);
    if (call >= kWritingPass && s.at == 0) --g_inside;  // the pass's last (short) piece given
    return rc;
}

class UploadVolume : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kVolTag, kVolPiece, vol_client), 0);
        g_inside = 0;
        g_most_inside = 0;
    }
    void TearDown() override {
        t_src = VolSource{};
        x_dlm_release();
    }
    static int32_t upload(const std::string &path, uint32_t seed, std::function<void()> hook = nullptr) {
        t_src = VolSource{tvmw::test::pattern(1300, seed), 0, 0, std::move(hook)};
        return x_dlm_upload(kVolTag, nullptr, path.c_str());
    }
    static bool exists_real(const std::string &real_path) {
        struct stat st;
        return lstat(real_path.c_str(), &st) == 0;
    }
};

// The kernel forgets every inode nobody holds (and the test back end
// renumbers them) during the writing pass; the ext4 row keeps its numbers.
TEST_P(UploadVolume, AnUploadUnderEvictionCompletes) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("d").c_str(), 0755), FMR_OK);
    const std::string ref = v.path("d/ref.bin");
    ASSERT_EQ(upload(ref, 71), 0);
    const std::string img = tvmw::test::fm_get(ref);
    const std::string path = v.path("d/fw.bin");
    ASSERT_EQ(upload(path, 70), 0);  // an old image to replace
    EXPECT_EQ(upload(path, 71, [k = GetParam()] { tvmw::test::vol::forget_numbers(k); }), 0);
    EXPECT_TRUE(tvmw::test::fm_get(path) == img);
    // The volume holds the image itself, not what the writer's cache showed
    // (the FUSE FAT driver put writes after a lengthening by zeros at the
    // file's end: both files held zeros, alike).
    EXPECT_EQ(x_dlm_integrity_check(ref.c_str(), nullptr), 0);
    EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0);
    EXPECT_FALSE(exists_real(v.real("d/fw.bin.part")));
    EXPECT_FALSE(exists_real(v.real("d/fw.bin.new")));
}

// Two threads upload one path, round after round, each forgetting every
// inode as its writing pass starts: never are both in a writing pass at
// once, both answer 0, and the path holds one of the two images whole.
TEST_P(UploadVolume, TwoThreadsUploadingOnePathUnderEvictionTakeTurns) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("d").c_str(), 0755), FMR_OK);
    std::string imgs[2];
    for (uint32_t i = 0; i < 2; ++i) {
        const std::string ref = v.path("d/ref" + std::to_string(i));
        ASSERT_EQ(upload(ref, 80 + i), 0);
        imgs[i] = tvmw::test::fm_get(ref);
    }
    const std::string path = v.path("d/fw.bin");
    const int rounds = tvmw::test::loop_count(8);
    for (int r = 0; r < rounds; ++r) {
        int32_t rc[2] = {-100, -100};
        std::thread t[2];
        for (uint32_t i = 0; i < 2; ++i) {
            t[i] = std::thread([&, i] {
                rc[i] = upload(path, 80 + i, [k = GetParam()] { tvmw::test::vol::forget_numbers(k); });
                t_src = VolSource{};
            });
        }
        for (std::thread &x : t) x.join();
        EXPECT_EQ(rc[0], 0) << "round " << r;
        EXPECT_EQ(rc[1], 0) << "round " << r;
        const std::string got = tvmw::test::fm_get(path);
        EXPECT_TRUE(got == imgs[0] || got == imgs[1]) << "round " << r << ": the image is torn";
        EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0) << "round " << r;
    }
    EXPECT_EQ(g_most_inside.load(), 1) << "two uploads of one path wrote at once";
    EXPECT_FALSE(exists_real(v.real("d/fw.bin.part")));
    EXPECT_FALSE(exists_real(v.real("d/fw.bin.new")));
}

// "\xC3\x89t\xC3\xA9.bin" and "\xC3\xA9T\xC3\x89.bin": one file on exFAT
// (its up-case table folds the accented letters), two elsewhere. An
// upload of the second from the first's writing pass is busy on every
// volume: the turn folds them alike.
TEST_P(UploadVolume, TwoSpellingsOfOneExfatNameTakeOneTurn) {
    // fusefat answers an open of an existing file under such a long name
    // with an error (the upload that replaces it answers -12); the set's
    // kernel vfat driver has no such fault.
    if (GetParam() == Kind::kFat) GTEST_SKIP() << "fusefat reopens no file of a name beyond ASCII";
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    const std::string first = v.path("\xC3\x89t\xC3\xA9.bin");
    const std::string second = v.path("\xC3\xA9T\xC3\x89.bin");
    ASSERT_EQ(upload(first, 90), 0);
    const std::string img = tvmw::test::fm_get(first);
    FM_FILE_INFO_T info{};
    if (GetParam() == Kind::kExfat) {
        EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, second.c_str(), &info), FMR_OK) << "exFAT names one file";
    }
    int32_t inner = -100;
    EXPECT_EQ(upload(first, 91,
                     [&] {
                         const VolSource outer = t_src;
                         inner = upload(second, 92);
                         t_src = outer;
                     }),
              0);
    EXPECT_EQ(inner, DLMR_WRITE_FAIL) << "the second spelling's upload passed the first one's turn";
    EXPECT_EQ(x_dlm_integrity_check(first.c_str(), nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UploadVolume, ::testing::Values(Kind::kExt4, Kind::kFat, Kind::kExfat),
                         tvmw::test::vol::kind_name);

// Two volumes of one kind and size made alike, whose files carry the same
// numbers, each with an image written in place (a folder with content at
// "<path>.part"): while the upload on one waits in its sync (the test back
// end's syncs of that volume made to wait), the upload on the other
// answers; once the first volume answers again, its upload completes.
class StuckUpload : public UploadVolume {};

TEST_P(StuckUpload, AnInPlaceUploadOnAnotherVolumeAnswersWhileOneWaits) {
    Volume stuck(GetParam());
    TVMW_NEED_VOLUME(stuck);
    Volume other(GetParam());
    TVMW_NEED_VOLUME(other);
    FM_FILE_INFO_T info[2] = {};
    int n = 0;
    for (const Volume *v : {&stuck, &other}) {
        const std::string path = v->path("fw.bin");
        ASSERT_EQ(upload(path, 60), 0);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (path + ".part").c_str(), 0755), FMR_OK);
        ASSERT_EQ(tvmw::test::fm_put(path + ".part/inside", "keep"), FMR_OK);
        ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &info[n++]), FMR_OK);
    }
    if (info[0].ui4_inode != info[1].ui4_inode) GTEST_SKIP() << "the kernel numbered the two volumes' files apart";
    const std::string ref = other.path("ref.bin");
    ASSERT_EQ(upload(ref, 62), 0);
    const std::string img = tvmw::test::fm_get(ref);
    Stuck stop(stuck);
    ASSERT_TRUE(stop.on());
    const std::string path = stuck.path("fw.bin");
    Waiter call([path] {
        const int32_t rc = upload(path, 61);
        t_src = VolSource{};
        return rc;
    });
    const pid_t tid = call.tid();
    ASSERT_TRUE(until([tid, &stop, &call] { return stop.in_volume(tid) || call.done().fired(); }));
    ASSERT_FALSE(call.done().fired()) << "the upload never reached the volume: " << call.done().wait();
    const std::string elsewhere = other.path("fw.bin");
    EXPECT_EQ(answers_or_release(
                  "the other volume's upload",
                  [elsewhere] {
                      const int32_t rc = upload(elsewhere, 62);
                      t_src = VolSource{};
                      return rc;
                  },
                  [&stop] { stop.resume(); }),
              0);
    stop.resume();
    EXPECT_EQ(call.done().wait(), 0);
    EXPECT_TRUE(tvmw::test::fm_get(elsewhere) == img);
    EXPECT_EQ(tvmw::test::fm_get(path).size(), img.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, StuckUpload, ::testing::Values(Kind::kTmpfs), tvmw::test::vol::kind_name);

}  // namespace
