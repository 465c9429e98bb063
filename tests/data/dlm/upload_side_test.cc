// The side files of a code-file upload through the default file access, on
// a temporary folder attached as a volume and on the in-memory root file
// system: whatever a stick or another process left at "<path>.part" or
// "<path>.new", a last name near the volume's limit, a volume without room
// for two images, a reader holding the old image, two uploads of one path at
// once, and a torn "<path>.new" found by the integrity check. Each ends with
// one whole image at the path, and nothing outside the upload's own files
// changes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/os_seams.h"
#include "tests/data/dlm/dlm_env.h"
#include "tests/storage/fm_env.h"
#include "tests/storage/real_volume.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/loop_count.h"

namespace {

using tvmw::test::Bytes;
using tvmw::test::real;

::testing::Environment *const g_side_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

constexpr uint32_t kSidePiece = 512;  // the clients' registered size
constexpr const char *kSideTags[] = {"SDA0", "SDA1"};

// The data of the next upload of each client; client i restarts its data
// after each short piece, as the upload expects.
struct SideSource {
    Bytes data;
    size_t at = 0;
    int calls = 0;
    int fail_at = -1;  // this call (from 0, over all passes) fails
};
SideSource g_side_src[2];

// When set, client 0 at its call of this number (from 0) uploads this path
// with client 1's data first, from inside its callback.
struct SideNested {
    std::string path;
    Bytes data;
    int at = -1;
    int calls = 0;
    int32_t rc = -100;
    int fail_alloc = -1;   // this allocation of the inner upload (from 0) fails
    bool reached = false;  // the inner upload came to it
};
SideNested g_side_nested;

// When set, client i at its call of this number (from 0) runs fn first,
// from inside its callback.
struct SideHook {
    std::function<void()> fn;
    int at = -1;
    int calls = 0;
};
SideHook g_side_hook[2];

int32_t side_upload(const std::string &path, const Bytes &data, int client = 0, int fail_at = -1);

template <int I>
int32_t side_client(int32_t mode, uint8_t *buf, int32_t *len) {
    SideSource &s = g_side_src[I];
    if (mode != DLM_MODE_UPLOAD || s.calls++ == s.fail_at) return 1;
    if (I == 0 && g_side_nested.at >= 0 && g_side_nested.calls++ == g_side_nested.at) {
        if (g_side_nested.fail_alloc < 0) {
            g_side_nested.rc = side_upload(g_side_nested.path, g_side_nested.data, 1);
        } else {
            tvmw::test::AllocFailure fail(g_side_nested.fail_alloc, tvmw::test::AllocFailure::kOnce);
            g_side_nested.rc = side_upload(g_side_nested.path, g_side_nested.data, 1);
            g_side_nested.reached = tvmw::test::AllocFailure::exhausted();
        }
    }
    if (SideHook &k = g_side_hook[I]; k.fn && k.calls++ == k.at) k.fn();
    const size_t n = std::min<size_t>(static_cast<size_t>(*len), s.data.size() - s.at);
    std::memcpy(buf, s.data.data() + s.at, n);
    s.at = n == static_cast<size_t>(*len) ? s.at + n : 0;
    *len = static_cast<int32_t>(n);
    return 0;
}

int32_t side_upload(const std::string &path, const Bytes &data, int client, int fail_at) {
    g_side_src[client] = SideSource{data, 0, 0, fail_at};
    return x_dlm_upload(kSideTags[client], nullptr, path.c_str());
}

bool side_exists(const std::string &fm_path) {
    struct stat st;
    return lstat(real(fm_path).c_str(), &st) == 0;
}

// A folder's items (below it, not followed through links), sorted, one line
// each: path, type and the bytes of regular files.
std::string side_listing(const std::string &real_dir) {
    static std::vector<std::string> *s_items;
    std::vector<std::string> items;
    s_items = &items;
    (void)nftw(
        real_dir.c_str(),
        [](const char *p, const struct stat *st, int, struct FTW *) {
            const char type = S_ISREG(st->st_mode)   ? 'f'
                              : S_ISDIR(st->st_mode) ? 'd'
                              : S_ISLNK(st->st_mode) ? 'l'
                                                     : 'o';
            s_items->push_back(std::string(p) + " " + type + " " +
                               (S_ISREG(st->st_mode) ? tvmw::test::read_real(p) : std::string()) + "\n");
            return 0;
        },
        16, FTW_PHYS);
    std::sort(items.begin(), items.end());
    std::string out;
    for (const std::string &i : items) out += i.substr(real_dir.size());
    return out;
}

// Removes a folder of the test's own, links and all (never followed).
void side_remove_tree(const std::string &real_dir) {
    (void)nftw(
        real_dir.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

class DlmSide : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (vol().empty()) vol() = tvmw::test::attach_volume("dlmside");
    }
    static std::string &vol() {
        static std::string v;
        return v;
    }
    void SetUp() override {
        ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kSideTags[0], kSidePiece, side_client<0>), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kSideTags[1], kSidePiece, side_client<1>), 0);
        dir_ = vol() + "/" + tvmw::test::uniq("side");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir_.c_str(), 0755), FMR_OK);
    }
    void TearDown() override {
        g_side_hook[0] = SideHook{};
        g_side_hook[1] = SideHook{};
        tvmw::os::seam::clear_value(tvmw::os::seam::Value::kVolumeRoom);
        x_dlm_release();
        side_remove_tree(real(dir_));
    }
    // An old image (of old_data) uploaded to "image.bin", and the bytes of
    // the image an upload of new_data writes.
    void old_and_new(const Bytes &old_data, const Bytes &new_data, std::string *path, std::string *old_image,
                     std::string *new_image) {
        *new_image = image_of(new_data);
        *path = dir_ + "/image.bin";
        ASSERT_EQ(side_upload(*path, old_data), 0);
        *old_image = tvmw::test::fm_get(*path);
    }
    // The image an upload of data writes, as bytes of the file.
    std::string image_of(const Bytes &data, int client = 0) {
        const std::string p = dir_ + "/" + tvmw::test::uniq("ref");
        EXPECT_EQ(side_upload(p, data, client), 0);
        std::string img = tvmw::test::fm_get(p);
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p.c_str()), FMR_OK);
        return img;
    }
    std::string dir_;
};

// What a stick or another process can leave at a side name.
enum class Plant { kLink, kFifo, kEmptyDir, kFullDir };
struct PlantCase {
    const char *name;
    Plant plant;
    const char *suffix;
};
const PlantCase kPlants[] = {
    {"link_at_part", Plant::kLink, ".part"},          {"link_at_new", Plant::kLink, ".new"},
    {"fifo_at_part", Plant::kFifo, ".part"},          {"fifo_at_new", Plant::kFifo, ".new"},
    {"empty_dir_at_part", Plant::kEmptyDir, ".part"}, {"empty_dir_at_new", Plant::kEmptyDir, ".new"},
    {"full_dir_at_part", Plant::kFullDir, ".part"},   {"full_dir_at_new", Plant::kFullDir, ".new"},
};

void PrintTo(const PlantCase &c, std::ostream *os) { *os << c.name; }

class DlmSidePlant : public DlmSide, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(DlmSidePlant, TheUpdateHappensAndNothingOutsideChanges) {
    const PlantCase &c = GetParam();
    const Bytes old_data = tvmw::test::pattern(1500, 1);
    const Bytes new_data = tvmw::test::pattern(2100, 2);
    std::string path, old_image, new_image;
    ASSERT_NO_FATAL_FAILURE(old_and_new(old_data, new_data, &path, &old_image, &new_image));

    // Outside the volume: a file a link points to, and a folder beside it.
    const std::string outside = tvmw::test::storage_root() + "/" + tvmw::test::uniq("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    tvmw::test::write_real(outside + "/target", "keep");
    const std::string side = real(path + c.suffix);
    switch (c.plant) {
    case Plant::kLink: ASSERT_EQ(symlink((outside + "/target").c_str(), side.c_str()), 0); break;
    case Plant::kFifo: ASSERT_EQ(mkfifo(side.c_str(), 0644), 0); break;
    case Plant::kEmptyDir: ASSERT_EQ(mkdir(side.c_str(), 0755), 0); break;
    case Plant::kFullDir:
        ASSERT_EQ(mkdir(side.c_str(), 0755), 0);
        tvmw::test::write_real(side + "/inside", "keep");
        break;
    }
    const std::string outside_before = side_listing(outside) + tvmw::test::read_real(outside + "/target");

    const int32_t rc = side_upload(path, new_data);
    const std::string got = tvmw::test::fm_get(path);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(got == new_image) << "the path holds " << (got == old_image ? "the old image" : "neither image");
    EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0);
    EXPECT_EQ(side_listing(outside) + tvmw::test::read_real(outside + "/target"), outside_before);
    if (c.plant == Plant::kFullDir) {
        // What cannot be removed stays as it was; the path was written in place.
        EXPECT_EQ(tvmw::test::read_real(side + "/inside"), "keep");
    } else {
        EXPECT_FALSE(side_exists(path + c.suffix)) << "the planted name is removed";
    }
    // A later upload goes the same way.
    EXPECT_EQ(side_upload(path, old_data), 0);
    EXPECT_EQ(tvmw::test::fm_get(path), old_image);
    side_remove_tree(outside);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DlmSidePlant, ::testing::ValuesIn(kPlants),
                         [](const ::testing::TestParamInfo<PlantCase> &i) { return std::string(i.param.name); });

// Last names up to the volume's 255 bytes: the side names are cut to fit, each
// with a mark of its whole name, so names that differ only past the cut keep
// apart; a multi-byte character is never cut in two.
TEST_F(DlmSide, LastNamesUpToTheLongestTakeTheirUpdate) {
    const Bytes old_data = tvmw::test::pattern(700, 3);
    const std::string old_image = image_of(old_data);
    const std::string ae = "\xc3\xa9";  // one character, two bytes
    std::vector<std::string> names;
    for (size_t n = 249; n <= 255; ++n) {
        names.push_back(std::string(n - 5, 'n') + std::to_string(n) + "z");
        names.back().resize(n, 'y');
    }
    names.push_back(std::string(252, 'n') + "abc");  // differs from the next past any cut
    names.push_back(std::string(252, 'n') + "abd");
    std::string mb;
    while (mb.size() + ae.size() <= 254) mb += ae;
    names.push_back(mb + "x");  // 255 bytes of two-byte characters and one more
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = dir_ + "/" + names[i];
        ASSERT_EQ(tvmw::test::fm_put(path, old_image), FMR_OK) << names[i].size();
    }
    std::vector<std::string> images;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = dir_ + "/" + names[i];
        const int32_t rc = side_upload(path, tvmw::test::pattern(800 + i, 4));
        const std::string got = tvmw::test::fm_get(path);
        EXPECT_EQ(rc, 0) << "last name of " << names[i].size() << " bytes";
        EXPECT_NE(got, old_image) << "last name of " << names[i].size() << " bytes kept the old image";
        EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0) << names[i].size();
        images.push_back(got);
    }
    // Each path holds its own image, and nothing else is left in the folder.
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(tvmw::test::fm_get(dir_ + "/" + names[i]), images[i]) << i;
    }
    std::vector<std::string> sorted;
    for (size_t i = 0; i < names.size(); ++i) sorted.push_back("/" + names[i] + " f " + images[i] + "\n");
    sorted.push_back(" d \n");
    std::sort(sorted.begin(), sorted.end());
    std::string expected;
    for (const std::string &l : sorted) expected += l;
    EXPECT_TRUE(side_listing(real(dir_)) == expected) << "the folder holds other files";
}

// The root file system takes last names of up to 63 bytes: the same there.
TEST_F(DlmSide, LastNamesUpToTheLongestOfTheRootFileSystemTakeTheirUpdate) {
    const std::string old_image = image_of(tvmw::test::pattern(300, 15));
    for (size_t n = 57; n <= 63; ++n) {
        std::string name = tvmw::test::uniq("r");
        name.resize(n, 'q');
        const std::string path = "/" + name;
        ASSERT_EQ(tvmw::test::fm_put(path, old_image), FMR_OK) << n;
        const int32_t rc = side_upload(path, tvmw::test::pattern(400, 16));
        const std::string got = tvmw::test::fm_get(path);
        EXPECT_EQ(rc, 0) << "last name of " << n << " bytes";
        EXPECT_TRUE(got != old_image) << "last name of " << n << " bytes kept the old image";
        EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0) << n;
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, path.c_str()), FMR_OK);
    }
}

// A file on the root file system that leaves it room for only `room` more
// bytes: grown to the largest size its budget pays, then cut back.
std::string side_fill_root(uint32_t room) {
    const std::string filler = "/" + tvmw::test::uniq("filler");
    EXPECT_EQ(tvmw::test::fm_put(filler, ""), FMR_OK);
    uint32_t lo = 0, hi = 20480;  // lo fits, hi does not
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (x_fm_trunc_by_name(NULL_HANDLE, filler.c_str(), mid) == FMR_OK ? lo : hi) = mid;
    }
    EXPECT_GE(lo, room) << "the root file system holds too much already";
    EXPECT_EQ(x_fm_trunc_by_name(NULL_HANDLE, filler.c_str(), lo >= room ? lo - room : 0), FMR_OK);
    return filler;
}

// The root file system holds 20,480 bytes: where two 9 KB images do not fit
// at once, the upload writes in place there as the table would; two 7 KB
// ones still go through a side file.
TEST_F(DlmSide, ImagesTooLargeForTwoOnTheRootFileSystemAreWrittenInPlace) {
    struct Case {
        uint32_t kb;
        bool side;  // the side file fits beside the old image
    };
    for (const Case c : {Case{9, false}, Case{7, true}}) {
        const std::string filler = side_fill_root(16000);
        const std::string path = "/" + tvmw::test::uniq("rootimg");
        const Bytes first = tvmw::test::pattern(c.kb * 1024, 5);
        const Bytes second = tvmw::test::pattern(c.kb * 1024, 6);
        EXPECT_EQ(side_upload(path, first), 0) << c.kb;
        const std::string first_image = tvmw::test::fm_get(path);
        EXPECT_EQ(first_image.size(), 204u + c.kb * 1024);
        const int32_t rc = side_upload(path, second);
        const std::string got = tvmw::test::fm_get(path);
        EXPECT_EQ(rc, 0) << c.kb << " KB";
        EXPECT_EQ(got.size(), 204u + c.kb * 1024) << c.kb << " KB";
        EXPECT_TRUE(got != first_image) << c.kb << " KB: the path kept the old image";
        EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0) << c.kb << " KB";
        FM_FILE_INFO_T info{};
        EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (path + ".part").c_str(), &info), FMR_NO_ENTRY);
        EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (path + ".new").c_str(), &info), FMR_NO_ENTRY);
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, path.c_str()), FMR_OK);
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, filler.c_str()), FMR_OK);
    }
}

// The root file system nearly full, its free room swept around the old
// image's size, the new one's and their sum: the upload answers 0 with the
// new image whole at the path, or no room (-16) with the old one whole; it
// succeeds wherever the new image fits in the free room and the old one's
// place.
TEST_F(DlmSide, ANearlyFullRootFileSystemKeepsTheOldImageWhenTheNewOneCannotFit) {
    struct Sizes {
        uint32_t old_len, new_len;
    };
    for (const Sizes z : {Sizes{3000, 9000}, Sizes{5000, 7000}}) {
        const uint32_t oi = 204 + z.old_len, ni = 204 + z.new_len;
        const uint32_t rooms[] = {1000, 2000, 4000, ni - oi - 200, ni - oi + 400, ni + 400, oi + ni + 400};
        // A folder with content at "<path>.part" makes every size a write in place.
        for (const uint32_t room : rooms) {
            for (const bool folder_at_part : {false, true}) {
                const std::string path = "/" + tvmw::test::uniq("full");
                ASSERT_EQ(side_upload(path, tvmw::test::pattern(z.old_len, 17)), 0);
                const std::string old_image = tvmw::test::fm_get(path);
                if (folder_at_part) {
                    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (path + ".part").c_str(), 0755), FMR_OK);
                    ASSERT_EQ(tvmw::test::fm_put(path + ".part/inside", "keep"), FMR_OK);
                }
                const std::string filler = side_fill_root(room);
                const int32_t rc = side_upload(path, tvmw::test::pattern(z.new_len, 18));
                const std::string got = tvmw::test::fm_get(path);
                const int32_t check = x_dlm_integrity_check(path.c_str(), nullptr);
                const std::string what = std::to_string(z.old_len) + "/" + std::to_string(z.new_len) + " bytes with " +
                                         std::to_string(room) + " free" + (folder_at_part ? ", a folder at .part" : "");
                if (rc == 0) {
                    EXPECT_EQ(got.size(), ni) << what;
                    EXPECT_EQ(check, 0) << what;
                } else {
                    EXPECT_EQ(rc, DLMR_WRITE_FAIL) << what;
                    EXPECT_TRUE(got == old_image)
                        << what << ": the path holds " << got.size() << " bytes, check " << check;
                }
                if (room + oi >= ni + 400) {
                    EXPECT_EQ(rc, 0) << what << ": the new image fits";
                }
                EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, path.c_str()), FMR_OK);
                EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, filler.c_str()), FMR_OK);
                if (folder_at_part) {
                    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, (path + ".part/inside").c_str()), FMR_OK);
                    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, (path + ".part").c_str()), FMR_OK);
                }
            }
        }
    }
}

// A reader holds the old image open while the upload replaces it: the upload
// answers 0 with the new image at the path, the reader still reads the old
// one, and its close removes only the old one. On the volume and on the root
// file system.
TEST_F(DlmSide, AnImageAReaderHoldsIsReplacedAndGoesAtItsClose) {
    for (const std::string &where : {dir_, std::string()}) {
        const std::string path = where + "/" + tvmw::test::uniq("held");
        const Bytes new_data = tvmw::test::pattern(1200, 8);
        ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 7)), 0);
        const std::string old_image = tvmw::test::fm_get(path);
        HANDLE_T reader = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &reader), FMR_OK);
        const int32_t rc = side_upload(path, new_data);
        const std::string during = tvmw::test::fm_get(path);
        std::string held;
        char buf[512];
        uint32_t got = 0;
        while (x_fm_read(reader, buf, sizeof buf, &got) == FMR_OK) held.append(buf, got);
        EXPECT_EQ(x_fm_close(reader), FMR_OK);
        const std::string after = tvmw::test::fm_get(path);
        EXPECT_EQ(rc, 0) << where;
        EXPECT_TRUE(held == old_image) << "the reader reads what it opened";
        EXPECT_TRUE(after != old_image) << where << ": the old image stayed";
        EXPECT_TRUE(during == after) << where << ": the path changed at the reader's close";
        EXPECT_EQ(after.size(), 204u + new_data.size()) << where << ": the path's bytes after the close";
        EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0) << where;
        FM_FILE_INFO_T info{};
        EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (path + ".part").c_str(), &info), FMR_NO_ENTRY) << where;
        EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (path + ".new").c_str(), &info), FMR_NO_ENTRY) << where;
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, path.c_str()), FMR_OK);
    }
}

// Rounds of two threads uploading one file at once: thread A under path,
// thread B under others[round % n]. Each round ends with the file holding
// one of the two images whole and both uploads answering 0; the side files
// are gone at the end.
void side_race(const std::string &path, const std::vector<std::string> &others, const Bytes data[2],
               const std::string images[2]) {
    const int rounds = tvmw::test::loop_count(100);
    int missing = 0, torn = 0, failed = 0;
    for (int r = 0; r < rounds; ++r) {
        int32_t rc[2] = {-100, -100};
        const std::string &other = others[static_cast<size_t>(r) % others.size()];
        std::thread a([&] { rc[0] = side_upload(path, data[0], 0); });
        std::thread b([&] { rc[1] = side_upload(other, data[1], 1); });
        a.join();
        b.join();
        failed += (rc[0] != 0) + (rc[1] != 0);
        const int32_t check = x_dlm_integrity_check(path.c_str(), nullptr);
        int32_t get_rc = FMR_OK;
        const std::string got = tvmw::test::fm_get(path, &get_rc);
        if (get_rc != FMR_OK) {
            ++missing;
        } else if (check != 0 || (got != images[0] && got != images[1])) {
            ++torn;
        }
    }
    EXPECT_EQ(failed, 0) << "of " << 2 * rounds << " uploads";
    EXPECT_EQ(missing, 0) << "of " << rounds << " rounds";
    EXPECT_EQ(torn, 0) << "of " << rounds << " rounds";
    EXPECT_FALSE(side_exists(path + ".part"));
    EXPECT_FALSE(side_exists(path + ".new"));
}

// Two threads upload one path at once, round after round, each spelling it
// its own way in most rounds (the file manager drops repeated slashes and
// ".", and ".." takes the name before it away): they take turns, both answer
// 0, and the path holds one of the two images whole.
TEST_F(DlmSide, TwoUploadsOfOnePathTakeTurns) {
    const std::string path = dir_ + "/shared.bin";
    const std::string spellings[] = {path, dir_ + "//./shared.bin",
                                     dir_.substr(1) + "/../" + dir_.substr(dir_.rfind('/') + 1) + "/shared.bin"};
    const Bytes data[2] = {tvmw::test::pattern(3000, 9), tvmw::test::pattern(3300, 10)};
    const std::string images[2] = {image_of(data[0], 0), image_of(data[1], 1)};
    side_race(path, {spellings[0], spellings[1], spellings[2]}, data, images);
}

// One folder attached at two mount points: the second mount point's real
// folder is reached through a link to the first one's parent, as a bind
// mount shows one folder twice (a real bind mount needs privileges the tests
// do not take). Two threads upload one file, each under its own mount point,
// round after round: they take turns, both answer 0, and the file holds one
// of the two images whole.
TEST_F(DlmSide, OneFolderAtTwoMountPointsTakesTurns) {
    const std::string name = tvmw::test::uniq("twice");
    const std::string top[2] = {"/mnt/" + name + "a", "/mnt/" + name + "b"};
    const std::string dev[2] = {"usbdev_" + name + "a", "usbdev_" + name + "b"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, top[i].c_str(), 0755), FMR_OK);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (top[i] + "/in").c_str(), 0755), FMR_OK);
        ASSERT_EQ(tvmw::test::make_dev(dev[i]), FMR_OK);
    }
    side_remove_tree(real(top[1]));
    ASSERT_EQ(symlink(real(top[0]).c_str(), real(top[1]).c_str()), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(
            x_fm_attach_file_system(NULL_HANDLE, ("/dev/" + dev[i]).c_str(), NULL_HANDLE, (top[i] + "/in").c_str()),
            FMR_OK);
    }
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (top[0] + "/in/sub").c_str(), 0755), FMR_OK);
    const std::string paths[2] = {top[0] + "/in/sub/shared.bin", top[1] + "/in/sub/shared.bin"};
    const Bytes data[2] = {tvmw::test::pattern(3000, 22), tvmw::test::pattern(3300, 23)};
    const std::string images[2] = {image_of(data[0], 0), image_of(data[1], 1)};
    ASSERT_EQ(side_upload(paths[1], data[1], 1), 0);
    ASSERT_TRUE(tvmw::test::fm_get(paths[0]) == images[1]) << "the two mount points show one folder";
    side_race(paths[0], {paths[1]}, data, images);
    // The link gives way to a folder of its own again, so that the root
    // file system's entries go as they came.
    for (int i = 1; i >= 0; --i) EXPECT_EQ(x_fm_umount(NULL_HANDLE, (top[i] + "/in").c_str()), FMR_OK);
    side_remove_tree(real(top[0] + "/in/sub"));
    EXPECT_EQ(unlink(real(top[1]).c_str()), 0);
    EXPECT_EQ(mkdir(real(top[1]).c_str(), 0755), 0);
    EXPECT_EQ(mkdir(real(top[1] + "/in").c_str(), 0755), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, (top[i] + "/in").c_str()), FMR_OK);
        tvmw::test::drop_volume(top[i], dev[i]);
    }
}

// A client that uploads the path it is being asked for, from its callback
// while its own data is written (through a side file, or in place for each
// reason an upload writes in place): the inner upload answers busy at once,
// and the outer one's image ends at the path whole. The control row's
// callback uploads nothing.
TEST_F(DlmSide, AClientUploadingItsOwnPathIsBusy) {
    enum class Why { kSide, kFullDirAtPart, kFullDirAtNew, kNoRoomForTwo };
    struct Case {
        const char *name;
        Why why;
        bool nested;
    };
    const Case cases[] = {{"side_file_control", Why::kSide, false},
                          {"side_file", Why::kSide, true},
                          {"full_dir_at_part", Why::kFullDirAtPart, true},
                          {"full_dir_at_new", Why::kFullDirAtNew, true},
                          {"no_room_for_two", Why::kNoRoomForTwo, true}};
    for (const Case &c : cases) {
        const bool root = c.why == Why::kNoRoomForTwo;
        const uint32_t len = root ? 9 * 1024 : 1000;
        const std::string filler = root ? side_fill_root(16000) : std::string();
        const std::string path = root ? "/" + tvmw::test::uniq("nested") : dir_ + "/" + tvmw::test::uniq("nested");
        const Bytes outer = tvmw::test::pattern(len, 12);
        ASSERT_EQ(side_upload(path, tvmw::test::pattern(len, 13)), 0) << c.name;
        if (c.why == Why::kFullDirAtPart || c.why == Why::kFullDirAtNew) {
            const std::string side = real(path + (c.why == Why::kFullDirAtPart ? ".part" : ".new"));
            ASSERT_EQ(mkdir(side.c_str(), 0755), 0);
            tvmw::test::write_real(side + "/inside", "keep");
        }
        // Two calls per pass (512 bytes, then the rest) for 1,000 bytes, 19
        // for 9 KB: the call that starts the writing pass.
        const int writing_call = 2 * static_cast<int>(len / kSidePiece + 1);
        g_side_nested = SideNested{path, tvmw::test::pattern(700, 14), c.nested ? writing_call : -1, 0, -100};
        const int32_t rc = side_upload(path, outer, 0);
        const int32_t inner_rc = g_side_nested.rc;
        g_side_nested = SideNested{};
        const std::string got = tvmw::test::fm_get(path);
        EXPECT_EQ(inner_rc, c.nested ? DLMR_WRITE_FAIL : -100) << c.name;
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_EQ(got.size(), 204u + len) << c.name;
        EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0) << c.name;
        if (root) {
            EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, path.c_str()), FMR_OK);
            EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, filler.c_str()), FMR_OK);
        }
    }
}

// The same nested upload of the path (written in place, a folder at
// "<path>.part"), with one of its allocations failing, swept over the call:
// however far it gets, it answers an error and writes nothing, and the outer
// image ends at the path whole.
TEST_F(DlmSide, AClientUploadingItsOwnPathUnderAFailingAllocationWritesNothing) {
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    const std::string path = dir_ + "/" + tvmw::test::uniq("nestoom");
    const uint32_t len = 1000;
    ASSERT_EQ(mkdir(real(path + ".part").c_str(), 0755), 0);
    tvmw::test::write_real(real(path + ".part/inside"), "keep");
    const std::string image = image_of(tvmw::test::pattern(len, 24));
    int points = 0;
    for (int n = 0; n < 200; ++n) {
        g_side_nested = SideNested{
            path, tvmw::test::pattern(700, 25), 2 * static_cast<int>(len / kSidePiece + 1), 0, -100, n, false};
        const int32_t rc = side_upload(path, tvmw::test::pattern(len, 24), 0);
        const SideNested done = g_side_nested;
        g_side_nested = SideNested{};
        ++points;
        EXPECT_NE(done.rc, 0) << "allocation " << n;
        EXPECT_EQ(rc, 0) << "allocation " << n;
        EXPECT_TRUE(tvmw::test::fm_get(path) == image)
            << "allocation " << n << ": check " << x_dlm_integrity_check(path.c_str(), nullptr);
        if (!done.reached) break;
    }
    EXPECT_GT(points, 3);
}

// Two names of one file (a hard link), each written in place (a folder at
// each one's "<name>.part"): a client that uploads the second name from its
// callback while the first is written is busy, and the file ends whole under
// both names. The control row's callback uploads nothing.
TEST_F(DlmSide, TwoNamesOfOneFileWrittenInPlaceTakeOneTurn) {
    for (const bool nested : {false, true}) {
        const std::string names[2] = {dir_ + "/" + tvmw::test::uniq("linked"), dir_ + "/" + tvmw::test::uniq("linked")};
        const uint32_t len = 1000;
        ASSERT_EQ(side_upload(names[0], tvmw::test::pattern(len, 26)), 0);
        ASSERT_EQ(link(real(names[0]).c_str(), real(names[1]).c_str()), 0);
        for (const std::string &n : names) {
            ASSERT_EQ(mkdir(real(n + ".part").c_str(), 0755), 0);
            tvmw::test::write_real(real(n + ".part/inside"), "keep");
        }
        const std::string image = image_of(tvmw::test::pattern(len, 27));
        g_side_nested = SideNested{names[1], tvmw::test::pattern(700, 28),
                                   nested ? 2 * static_cast<int>(len / kSidePiece + 1) : -1};
        const int32_t rc = side_upload(names[0], tvmw::test::pattern(len, 27), 0);
        const int32_t inner_rc = g_side_nested.rc;
        g_side_nested = SideNested{};
        EXPECT_EQ(rc, 0) << nested;
        EXPECT_EQ(inner_rc, nested ? DLMR_WRITE_FAIL : -100);
        for (const std::string &n : names) {
            EXPECT_TRUE(tvmw::test::fm_get(n) == image)
                << nested << ": check " << x_dlm_integrity_check(n.c_str(), nullptr);
        }
    }
}

// A FAT volume does not tell letter cases apart: a client that uploads its
// own path spelled in other cases, from its callback while the path is
// written, is busy. The control row uploads another name, which goes on.
// The stick mounts as FAT over a test folder that does tell cases apart,
// so the control row's name differs by more than its case.
TEST_F(DlmSide, OnAFatVolumeLetterCasesOfANameAreOneFile) {
    const std::string dev = tvmw::test::uniq("fatdlm");
    const std::string mp = "/mnt/" + dev;
    ASSERT_EQ(tvmw::test::make_dev(dev), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, mp.c_str(), 0755), FMR_OK);
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev).c_str(), NULL_HANDLE, mp.c_str()), FMR_OK);
    FM_FS_INFO_T fs{};
    EXPECT_EQ(x_fm_get_fs_info(NULL_HANDLE, mp.c_str(), &fs), FMR_OK);
    EXPECT_EQ(fs.ui4_fs_type, FM_TYPE_FAT) << "the stick mounts as FAT";
    // "\xC3\x89" and "\xC3\xA9" are E and e with an acute, which exFAT's
    // up-case table takes for one letter: their uploads take one turn too.
    struct Case {
        const char *outer;
        const char *inner;
        int32_t inner_rc;
    };
    const Case cases[] = {{"case.bin", "Other.Bin", 0},
                          {"case.bin", "CASE.BIN", DLMR_WRITE_FAIL},
                          {"case.bin", "Case.bin", DLMR_WRITE_FAIL},
                          {"\xC3\x89t\xC3\xA9.bin", "\xC3\xA9T\xC3\x89.bin", DLMR_WRITE_FAIL}};
    for (const Case &c : cases) {
        const std::string path = mp + "/" + c.outer;
        const uint32_t len = 1000;
        g_side_nested =
            SideNested{mp + "/" + c.inner, tvmw::test::pattern(700, 29), 2 * static_cast<int>(len / kSidePiece + 1)};
        const int32_t rc = side_upload(path, tvmw::test::pattern(len, 30), 0);
        const int32_t inner_rc = g_side_nested.rc;
        g_side_nested = SideNested{};
        EXPECT_EQ(rc, 0) << c.inner;
        EXPECT_EQ(inner_rc, c.inner_rc) << c.inner;
        EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0) << c.inner;
        for (const std::string &n : {path, mp + "/" + c.inner}) {
            (void)x_fm_delete_file(NULL_HANDLE, n.c_str());  // one name of two may be missing
        }
    }
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp.c_str()), FMR_OK);
    tvmw::test::drop_volume(mp, dev);
}

// An upload that starts from what a cut leaves (the path missing, the new
// image whole at "<path>.new", with or without the old one at "<path>.part")
// meets one failing allocation, swept over the call, and then its client's
// failure: it answers an error, and the recovered new image is at the path,
// or every side file is as it was. On the volume and the root file system.
TEST_F(DlmSide, AnUploadFromACutStateUnderAFailingAllocationLeavesAWholeImage) {
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    const std::string old_image = image_of(tvmw::test::pattern(1500, 19));
    const std::string new_image = image_of(tvmw::test::pattern(2000, 20));
    const Bytes third = tvmw::test::pattern(1000, 21);
    const int writing_call = 4;  // the first of the writing pass
    for (const std::string &where : {dir_, std::string()}) {
        for (const bool with_old : {true, false}) {
            const std::string path = where + "/" + tvmw::test::uniq("cutstate");
            int lost = 0, points = 0;
            for (int n = 0; n < 200; ++n) {
                for (const char *suffix : {"", ".part", ".new"}) {
                    (void)x_fm_delete_file(NULL_HANDLE, (path + suffix).c_str());  // may be missing
                }
                ASSERT_EQ(tvmw::test::fm_put(path + ".new", new_image), FMR_OK);
                if (with_old) {
                    ASSERT_EQ(tvmw::test::fm_put(path + ".part", old_image), FMR_OK);
                }
                int32_t rc = -100;
                bool reached = false;
                {
                    tvmw::test::AllocFailure fail(n, tvmw::test::AllocFailure::kOnce);
                    rc = side_upload(path, third, 0, writing_call);
                    reached = tvmw::test::AllocFailure::exhausted();
                }
                ++points;
                int32_t get_rc = FMR_OK;
                const std::string got = tvmw::test::fm_get(path, &get_rc);
                const bool recovered = get_rc == FMR_OK && got == new_image;
                // The new image whole under its name (the older one beside it
                // may have gone: a whole image exists without it).
                const bool as_it_was = get_rc == FMR_NO_ENTRY && tvmw::test::fm_get(path + ".new") == new_image;
                EXPECT_NE(rc, 0) << where << " allocation " << n;
                if (!recovered && !as_it_was) ++lost;
                if (!reached) break;
            }
            EXPECT_EQ(lost, 0) << where << (with_old ? " with" : " without") << " the old image, of " << points
                               << " allocation points";
            for (const char *suffix : {"", ".part", ".new"}) {
                (void)x_fm_delete_file(NULL_HANDLE, (path + suffix).c_str());  // may be missing
            }
        }
    }
}

// A cut upload left the path missing and "<path>.new": the integrity check
// (as every read) puts it in place only when it is whole; a torn one stays
// where it is, and the path stays missing.
TEST_F(DlmSide, TheCheckPutsOnlyAWholeNewImageInPlace) {
    const std::string path = dir_ + "/cut.bin";
    const std::string image = image_of(tvmw::test::pattern(2000, 11));
    struct Case {
        const char *name;
        std::string side;
        bool whole;
    };
    std::string flipped = image;
    flipped[image.size() / 2] ^= 1;
    const Case cases[] = {{"short", image.substr(0, image.size() - 100), false},
                          {"flipped", flipped, false},
                          {"header_only", image.substr(0, 144), false},
                          {"whole", image, true}};
    for (const Case &c : cases) {
        ASSERT_EQ(tvmw::test::fm_put(path + ".new", c.side), FMR_OK);
        const int32_t rc = x_dlm_integrity_check(path.c_str(), nullptr);
        int32_t get_rc = FMR_OK;
        const std::string got = tvmw::test::fm_get(path, &get_rc);
        if (c.whole) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(got == image);
            EXPECT_FALSE(side_exists(path + ".new"));
        } else {
            EXPECT_EQ(rc, DLMR_OPEN_FAIL) << c.name;
            EXPECT_EQ(get_rc, FMR_NO_ENTRY) << c.name << ": the path holds " << got.size() << " bytes";
            EXPECT_TRUE(tvmw::test::fm_get(path + ".new") == c.side) << c.name << ": the side file changed";
            (void)x_fm_delete_file(NULL_HANDLE, path.c_str());  // put there on a failure
        }
    }
}

// The Linux back end's volumes with only `bytes` of room left (the file
// layer's seam), for the guard's scope.
class SideRoom {
public:
    explicit SideRoom(int64_t bytes) { tvmw::os::seam::set_value(tvmw::os::seam::Value::kVolumeRoom, bytes); }
    ~SideRoom() { tvmw::os::seam::clear_value(tvmw::os::seam::Value::kVolumeRoom); }
    SideRoom(const SideRoom &) = delete;
    SideRoom &operator=(const SideRoom &) = delete;
};

// The free count of a mounted volume is what the kernel says now, whatever
// the volume: a folder attached as one, and a stick mounted as FAT (the
// control row).
TEST_F(DlmSide, TheFreeCountOfAMountedVolumeIsTheKernelsNow) {
    const std::string dev = tvmw::test::uniq("fatroom");
    const std::string fat = "/mnt/" + dev;
    ASSERT_EQ(tvmw::test::make_dev(dev), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, fat.c_str(), 0755), FMR_OK);
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev).c_str(), NULL_HANDLE, fat.c_str()), FMR_OK);
    for (const std::string &where : {fat, dir_}) {
        FM_FS_INFO_T before{}, little{}, after{};
        ASSERT_EQ(x_fm_get_fs_info(NULL_HANDLE, where.c_str(), &before), FMR_OK) << where;
        ASSERT_GT(before.ui8_blk_size, 0u) << where;
        ASSERT_GT(before.ui8_avail_blk, 5u) << where;
        {
            const SideRoom room(static_cast<int64_t>(5 * before.ui8_blk_size));
            ASSERT_EQ(x_fm_get_fs_info(NULL_HANDLE, where.c_str(), &little), FMR_OK) << where;
        }
        ASSERT_EQ(x_fm_get_fs_info(NULL_HANDLE, where.c_str(), &after), FMR_OK) << where;
        EXPECT_EQ(little.ui8_avail_blk, 5u) << where << " (type " << before.ui4_fs_type << ")";
        EXPECT_EQ(little.ui8_free_blk, 5u) << where;
        EXPECT_GT(after.ui8_avail_blk, 5u) << where;
    }
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, fat.c_str()), FMR_OK);
    tvmw::test::drop_volume(fat, dev);
}

// An attached volume with little room left (a tmpfs or an ext4 one keeps
// sparse files, so a growth takes no blocks until written): the upload
// answers 0 with the new image whole, or -16 with the old one whole, never
// a torn image. Rows: room for both images (the control), room only in the
// old image's place (the side file cannot be reserved; written in place),
// too little room written in place (a folder at "<path>.part"), and the
// route of normal use: a reader keeps the first image open across two
// uploads, so the second cannot clear "<path>.part" and writes in place.
TEST_F(DlmSide, AnAttachedVolumeWithLittleRoomKeepsTheOldImageWhole) {
    enum class Why { kSide, kFolderAtPart, kReaderAcrossTwo };
    struct Case {
        const char *name;
        Why why;
        int64_t room;
        bool fits;
    };
    // 1,204 bytes of old image (a page), 6,204 of new (two pages).
    const Case cases[] = {{"room_for_both_control", Why::kSide, 64 * 1024, true},
                          {"room_in_the_old_place_only", Why::kSide, 5000, true},
                          {"too_little_in_place", Why::kFolderAtPart, 1000, false},
                          {"reader_across_two_uploads", Why::kReaderAcrossTwo, 1000, false}};
    for (const Case &c : cases) {
        const std::string path = dir_ + "/" + tvmw::test::uniq("little");
        const std::string new_image = image_of(tvmw::test::pattern(6000, 32));
        ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 31)), 0) << c.name;
        HANDLE_T reader = NULL_HANDLE;
        if (c.why == Why::kFolderAtPart) {
            ASSERT_EQ(mkdir(real(path + ".part").c_str(), 0755), 0);
            tvmw::test::write_real(real(path + ".part/inside"), "keep");
        } else if (c.why == Why::kReaderAcrossTwo) {
            // The first upload parks the image the reader holds at
            // "<path>.part", where it stays until the reader's close.
            ASSERT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &reader), FMR_OK);
            ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 33)), 0) << c.name;
        }
        const std::string old_image = tvmw::test::fm_get(path);
        int32_t rc = -100;
        {
            const SideRoom room(c.room);
            rc = side_upload(path, tvmw::test::pattern(6000, 32));
        }
        const std::string got = tvmw::test::fm_get(path);
        const int32_t check = x_dlm_integrity_check(path.c_str(), nullptr);
        if (c.fits) {
            EXPECT_EQ(rc, 0) << c.name;
            EXPECT_TRUE(got == new_image) << c.name << ": the path holds " << got.size() << " bytes, check " << check;
        } else {
            EXPECT_EQ(rc, DLMR_WRITE_FAIL) << c.name;
            EXPECT_TRUE(got == old_image) << c.name << ": the path holds " << got.size() << " bytes, check " << check;
        }
        if (reader != NULL_HANDLE) {
            EXPECT_EQ(x_fm_close(reader), FMR_OK);
        }
    }
}

// A reader keeps an image open across uploads (the host's own reader, or
// another program): the image it holds is moved aside under a name of its
// own, never the side file's, so every later upload still writes beside
// the path, which holds the last image whole at each call of the writing
// pass; once the reader lets go, the next upload leaves no side name.
TEST_F(DlmSide, AReaderAcrossUploadsLeavesTheSideRouteOpen) {
    const std::string path = dir_ + "/" + tvmw::test::uniq("held");
    ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 40)), 0);
    HANDLE_T reader = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &reader), FMR_OK);
    for (uint8_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string before = tvmw::test::fm_get(path);
        int checked = 0;
        // The writing pass's first call (two per pass for 1,000 bytes).
        g_side_hook[0] = SideHook{[&] {
                                      ++checked;
                                      EXPECT_TRUE(tvmw::test::fm_get(path) == before)
                                          << "the path no longer holds the last image in the writing pass";
                                  },
                                  4};
        ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, static_cast<uint8_t>(41 + i))), 0);
        g_side_hook[0] = SideHook{};
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(tvmw::test::fm_get(path) == image_of(tvmw::test::pattern(1000, static_cast<uint8_t>(41 + i))));
    }
    EXPECT_EQ(x_fm_close(reader), FMR_OK);
    ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 45)), 0);
    for (const char *side : {".part", ".new", "~old", "~old1"}) EXPECT_FALSE(side_exists(path + side)) << side;
    // Every name an old image moves aside to held (ten readers): the next
    // upload answers -16 and the path keeps the last image whole.
    std::vector<HANDLE_T> readers;
    for (uint8_t i = 0; i < 11; ++i) {
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
        readers.push_back(h);
        const std::string before = tvmw::test::fm_get(path);
        const int32_t rc = side_upload(path, tvmw::test::pattern(1000, static_cast<uint8_t>(50 + i)));
        if (i < 10) {
            EXPECT_EQ(rc, 0) << static_cast<int>(i);
        } else {
            EXPECT_EQ(rc, DLMR_WRITE_FAIL);
            EXPECT_TRUE(tvmw::test::fm_get(path) == before) << "the last image is not whole at the path";
        }
    }
    for (const HANDLE_T h : readers) EXPECT_EQ(x_fm_close(h), FMR_OK);
}

// A user's own copies of earlier images kept beside the path under the
// names people give backups ("fw.bin.old", "fw.bin.old1"): whole images,
// but not ones an upload moved aside. Uploads to the path, with the path
// there and with the user having deleted it, leave them as they were and
// never take one as the image.
TEST_F(DlmSide, ABackupTheUserKeptBesideThePathIsTheirs) {
    const Bytes kept_data[] = {tvmw::test::pattern(1200, 71), tvmw::test::pattern(1300, 72)};
    const char *const kBackups[] = {".old", ".old1"};
    const std::string kept[] = {image_of(kept_data[0]), image_of(kept_data[1])};
    for (const bool path_there : {true, false}) {
        SCOPED_TRACE(path_there ? "path there" : "path deleted");
        const std::string path = dir_ + "/" + tvmw::test::uniq("fw");
        for (size_t i = 0; i < std::size(kBackups); ++i) tvmw::test::write_real(real(path + kBackups[i]), kept[i]);
        if (path_there) {
            ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 73)), 0);
        }
        for (uint8_t round = 0; round < 2; ++round) {
            const Bytes data = tvmw::test::pattern(1100, static_cast<uint8_t>(74 + round));
            EXPECT_EQ(side_upload(path, data), 0);
            EXPECT_TRUE(tvmw::test::fm_get(path) == image_of(data)) << "the path does not hold the new image";
            for (size_t i = 0; i < std::size(kBackups); ++i) {
                EXPECT_TRUE(side_exists(path + kBackups[i]) && tvmw::test::fm_get(path + kBackups[i]) == kept[i])
                    << kBackups[i] << " was deleted or changed by upload " << static_cast<int>(round);
            }
        }
        // The user deletes the image: the check finds no image at the path
        // and takes none of theirs for it.
        ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, path.c_str()), FMR_OK);
        EXPECT_NE(x_dlm_integrity_check(path.c_str(), nullptr), 0);
        EXPECT_FALSE(side_exists(path));
        for (size_t i = 0; i < std::size(kBackups); ++i)
            EXPECT_TRUE(tvmw::test::fm_get(path + kBackups[i]) == kept[i]) << kBackups[i];
    }
}

// Upload A writes "d/fw.bin"; from its client's callback in the writing
// pass, d becomes e, a new d is made, and upload B of "d/fw.bin" starts on
// another thread: it waits for the path's turn, which A holds, and writes
// once A has answered. A's folder is no longer at the path: A fails and
// touches nothing at it; B answers 0 with its image whole. The control row
// moves nothing, and B uploads another name of d, stopping in its own
// writing pass until A has answered.
TEST_F(DlmSide, AnUploadWhoseFolderMovedTouchesNothingAtThePath) {
    for (const bool moved : {false, true}) {
        const std::string what = moved ? "moved" : "control";
        const std::string d = dir_ + "/" + tvmw::test::uniq("d");
        const std::string e = d + "e";
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
        const std::string path = d + "/fw.bin";
        const std::string b_path = moved ? path : d + "/other.bin";
        const Bytes a_data = tvmw::test::pattern(1000, 34), b_data = tvmw::test::pattern(1300, 35);
        const std::string a_image = image_of(a_data, 0), b_image = image_of(b_data, 1);
        ASSERT_EQ(side_upload(path, tvmw::test::pattern(900, 36)), 0);
        const std::string old_image = tvmw::test::fm_get(path);

        std::mutex m;
        std::condition_variable cv;
        bool b_writing = false, a_done = false;
        int32_t b_rc = -100;
        std::thread b;
        auto wait_for = [&](bool &flag) {
            std::unique_lock<std::mutex> lock(m);
            return cv.wait_for(lock, std::chrono::seconds(10), [&] { return flag; });
        };
        auto set = [&](bool &flag) {
            std::lock_guard<std::mutex> lock(m);
            flag = true;
            cv.notify_all();
        };
        // The writing pass's first call: two per pass for A's 1,000 bytes,
        // three for B's 1,300.
        g_side_hook[0] =
            SideHook{[&] {
                         if (moved) {
                             EXPECT_EQ(x_fm_rename(NULL_HANDLE, d.c_str(), NULL_HANDLE, e.c_str()), FMR_OK);
                             EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
                         }
                         b = std::thread([&] { b_rc = side_upload(b_path, b_data, 1); });
                         // An upload of the path A was given (in the new
                         // folder) waits for A's turn, which is the path's:
                         // it writes once A has answered.
                         if (!moved) {
                             EXPECT_TRUE(wait_for(b_writing)) << what << ": B did not reach its writing pass";
                         }
                     },
                     4};
        g_side_hook[1] = SideHook{[&] {
                                      set(b_writing);
                                      EXPECT_TRUE(wait_for(a_done)) << what << ": A did not answer";
                                  },
                                  6};
        const int32_t a_rc = side_upload(path, a_data, 0);
        // What the path holds when A answers (B is still writing): B's
        // unfinished image there would be torn.
        int32_t at_a_rc = FMR_OK;
        const std::string at_a = tvmw::test::fm_get(path, &at_a_rc);
        set(a_done);
        if (b.joinable()) b.join();
        g_side_hook[0] = g_side_hook[1] = SideHook{};
        EXPECT_EQ(b_rc, 0) << what;
        EXPECT_TRUE(tvmw::test::fm_get(b_path) == b_image)
            << what << ": B's path holds " << tvmw::test::fm_get(b_path).size() << " bytes, check "
            << x_dlm_integrity_check(b_path.c_str(), nullptr);
        if (moved) {
            EXPECT_EQ(a_rc, DLMR_WRITE_FAIL) << what;
            EXPECT_EQ(at_a_rc, FMR_NO_ENTRY) << "when A answered, the path held " << at_a.size() << " bytes";
            EXPECT_TRUE(tvmw::test::fm_get(e + "/fw.bin") == old_image) << "the moved folder keeps the old image";
            EXPECT_TRUE(side_listing(real(d)) == " d \n/fw.bin f " + b_image + "\n")
                << "the new folder holds more than B's file";
            EXPECT_TRUE(side_listing(real(e)) == " d \n/fw.bin f " + old_image + "\n")
                << "the moved folder holds more than the old image"
                << (side_exists(e + "/fw.bin.part") ? " (A's side file)" : "");
        } else {
            EXPECT_EQ(a_rc, 0) << what;
            EXPECT_TRUE(tvmw::test::fm_get(path) == a_image) << what;
        }
    }
}

// A client uploads a side name of its own upload ("<path>.part" or
// "<path>.new", also spelled another way) from its callback while its image
// is written: the inner upload is busy, and the outer one's image ends at
// the path whole. The control row uploads another name of the folder, which
// goes on.
TEST_F(DlmSide, AnUploadOfALiveUploadsSideNameIsBusy) {
    struct Case {
        const char *suffix;
        int32_t inner_rc;
        const char *spelling;  // between the folder and the last name
    };
    for (const Case c : {Case{".other", 0, "/"}, Case{".part", DLMR_WRITE_FAIL, "/"},
                         Case{".new", DLMR_WRITE_FAIL, "/"}, Case{".part", DLMR_WRITE_FAIL, "//./"}}) {
        const std::string name = tvmw::test::uniq("sidename");
        const std::string path = dir_ + "/" + name;
        const uint32_t len = 1000;
        const Bytes outer = tvmw::test::pattern(len, 37);
        const std::string image = image_of(outer);
        ASSERT_EQ(side_upload(path, tvmw::test::pattern(len, 38)), 0) << c.suffix;
        g_side_nested = SideNested{dir_ + c.spelling + name + c.suffix, tvmw::test::pattern(700, 39),
                                   2 * static_cast<int>(len / kSidePiece + 1), 0, -100};
        const int32_t rc = side_upload(path, outer, 0);
        const int32_t inner_rc = g_side_nested.rc;
        g_side_nested = SideNested{};
        EXPECT_EQ(inner_rc, c.inner_rc) << c.suffix;
        EXPECT_EQ(rc, 0) << c.suffix;
        EXPECT_TRUE(tvmw::test::fm_get(path) == image)
            << c.suffix << ": the path holds " << tvmw::test::fm_get(path).size() << " bytes, check "
            << x_dlm_integrity_check(path.c_str(), nullptr);
        if (c.inner_rc == 0) {
            EXPECT_EQ(x_dlm_integrity_check((path + c.suffix).c_str(), nullptr), 0);
        }
    }
}

// The room of an attached volume swept from none to room for both images,
// over a write through a side file, a write in place (a folder at
// "<path>.part") and a last name at the volume's longest (cut side names):
// each upload answers 0 with the new image whole, or -16 with the old one
// whole; the new one goes in wherever it fits in the old one's place.
TEST_F(DlmSide, AnAttachedVolumeSweptNearlyFullKeepsOneImageWhole) {
    const Bytes old_data = tvmw::test::pattern(3000, 40), new_data = tvmw::test::pattern(9000, 41);
    const std::string new_image = image_of(new_data);
    int torn = 0, cases = 0;
    for (const int route : {0, 1, 2}) {
        std::string name = tvmw::test::uniq("sweep");
        if (route == 2) name.resize(255, 'w');
        const std::string path = dir_ + "/" + name;
        if (route == 1) {
            ASSERT_EQ(mkdir(real(path + ".part").c_str(), 0755), 0);
            tvmw::test::write_real(real(path + ".part/inside"), "keep");
        }
        for (int64_t room = 0; room <= 24 * 1024; room += 1024) {
            ASSERT_EQ(side_upload(path, old_data), 0);
            const std::string old_image = tvmw::test::fm_get(path);
            int32_t rc = -100;
            {
                const SideRoom r(room);
                rc = side_upload(path, new_data);
            }
            const std::string got = tvmw::test::fm_get(path);
            ++cases;
            const bool whole = rc == 0 ? got == new_image : rc == DLMR_WRITE_FAIL && got == old_image;
            torn += !whole;
            EXPECT_TRUE(whole) << "route " << route << ", room " << room << ": answer " << rc << ", " << got.size()
                               << " bytes";
            // 3,204 bytes take a page, 9,204 three: two more pages fit in place.
            if (room >= 2 * 4096) {
                EXPECT_EQ(rc, 0) << "route " << route << ", room " << room;
            }
        }
    }
    EXPECT_EQ(torn, 0) << "of " << cases;
}

// At each call of the client's (every point of the upload's three passes),
// the path's folder becomes another one and a new folder takes its name:
// in the two counting passes the upload has not yet chosen its folder, and
// writes in the new one (0); from the writing pass on, it answers -16 and
// leaves the new folder empty. The old image is whole in the moved folder,
// and nothing else is left there.
TEST_F(DlmSide, AFolderMovedAtEachPointOfAnUpload) {
    const Bytes data = tvmw::test::pattern(2000, 42);  // four calls per pass
    const std::string image = image_of(data);
    for (int at = 0; at < 12; ++at) {
        const std::string d = dir_ + "/" + tvmw::test::uniq("mv");
        const std::string e = d + "e";
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
        const std::string path = d + "/fw.bin";
        ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 43)), 0);
        const std::string old_image = tvmw::test::fm_get(path);
        g_side_hook[0] = SideHook{[&] {
                                      EXPECT_EQ(x_fm_rename(NULL_HANDLE, d.c_str(), NULL_HANDLE, e.c_str()), FMR_OK);
                                      EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
                                  },
                                  at};
        const int32_t rc = side_upload(path, data, 0);
        g_side_hook[0] = SideHook{};
        const bool writing = at >= 8;
        EXPECT_EQ(rc, writing ? DLMR_WRITE_FAIL : 0) << "call " << at;
        EXPECT_TRUE(side_listing(real(e)) == " d \n/fw.bin f " + old_image + "\n") << "call " << at;
        EXPECT_TRUE(side_listing(real(d)) == (writing ? std::string(" d \n") : " d \n/fw.bin f " + image + "\n"))
            << "call " << at;
    }
}

// Written in place (a folder stands at "<path>.part"): from the writing
// pass's first call the user deletes the file, moves it aside, or moves its
// folder and makes a new one under the old name. The image is not at the
// path then: the upload answers -16 and puts nothing there. The control
// rows move nothing (one spells the path another way).
TEST_F(DlmSide, AnImageWrittenInPlaceWhoseFileWentIsNotReportedAtThePath) {
    enum class Move { kNothing, kDeleteFile, kRenameFile, kMoveFolder };
    const struct {
        const char *name;
        Move move;
        const char *spelling;  // of the upload's path, between the folder and the last name
    } cases[] = {{"control", Move::kNothing, "/"},
                 {"control_spelled_another_way", Move::kNothing, "//./"},
                 {"file_deleted", Move::kDeleteFile, "/"},
                 {"file_moved_aside", Move::kRenameFile, "/"},
                 {"folder_moved", Move::kMoveFolder, "//./"}};
    const Bytes data = tvmw::test::pattern(2000, 44);  // four calls per pass
    const std::string image = image_of(data);
    for (const auto &c : cases) {
        const std::string d = dir_ + "/" + tvmw::test::uniq("ip");
        const std::string e = d + "e";
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
        const std::string path = d + "/fw.bin";
        ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 45)), 0);
        ASSERT_EQ(mkdir(real(path + ".part").c_str(), 0755), 0);
        tvmw::test::write_real(real(path + ".part/inside"), "keep");
        g_side_hook[0] = SideHook{
            [&] {
                switch (c.move) {
                case Move::kNothing: break;
                case Move::kDeleteFile:
                    // Open by the upload: it goes at the upload's close.
                    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, path.c_str()), FMR_BUSY);
                    break;
                case Move::kRenameFile:
                    EXPECT_EQ(x_fm_rename(NULL_HANDLE, path.c_str(), NULL_HANDLE, (d + "/aside.bin").c_str()), FMR_OK);
                    break;
                case Move::kMoveFolder:
                    EXPECT_EQ(x_fm_rename(NULL_HANDLE, d.c_str(), NULL_HANDLE, e.c_str()), FMR_OK);
                    EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
                    break;
                }
            },
            8};
        const int32_t rc = side_upload(d + c.spelling + "fw.bin", data, 0);
        g_side_hook[0] = SideHook{};
        int32_t at_path = FMR_OK;
        const std::string got = tvmw::test::fm_get(path, &at_path);
        if (c.move == Move::kNothing) {
            EXPECT_EQ(rc, 0) << c.name;
            EXPECT_TRUE(got == image) << c.name;
            continue;
        }
        EXPECT_EQ(rc, DLMR_WRITE_FAIL) << c.name << ": the path " << (at_path == FMR_OK ? "holds " : "is missing, ")
                                       << got.size() << " bytes";
        EXPECT_EQ(at_path, FMR_NO_ENTRY) << c.name << ": the upload put something at the path";
        if (c.move == Move::kRenameFile) {
            EXPECT_TRUE(tvmw::test::fm_get(d + "/aside.bin") == image) << c.name << ": the moved file is torn";
        }
        if (c.move == Move::kMoveFolder) {
            EXPECT_TRUE(side_listing(real(d)) == " d \n") << c.name;
            EXPECT_TRUE(tvmw::test::fm_get(e + "/fw.bin") == image) << c.name << ": the moved file is torn";
        }
    }
}

// An old image whose runs of zeros hold no blocks (a copy that kept it
// sparse) on a volume with no room left: the side file cannot be reserved,
// and a write in place would need blocks for those holes midway, after the
// header had overwritten the old one. The upload answers -16 with the old
// image whole. The control row writes over the same image with room for it.
TEST_F(DlmSide, AnOldImageWithHolesOnAFullVolumeStaysWhole) {
    Bytes old_data = tvmw::test::pattern(1000, 46);
    old_data.resize(13000, 0);  // the image's bytes 1,204 to 13,204 are zeros
    const Bytes new_data = tvmw::test::pattern(9000, 47);
    const std::string new_image = image_of(new_data);
    for (const bool room_for_holes : {true, false}) {
        const std::string path = dir_ + "/" + tvmw::test::uniq("holes");
        ASSERT_EQ(side_upload(path, old_data), 0);
        const int fd = open(real(path).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct stat before {};
        struct stat after {};
        ASSERT_EQ(fstat(fd, &before), 0);
        const bool punched = fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 4096, 8192) == 0;
        ASSERT_EQ(fstat(fd, &after), 0);
        (void)close(fd);
        if (!punched || after.st_blocks >= before.st_blocks) GTEST_SKIP() << "the test volume keeps no holes";
        const std::string old_image = tvmw::test::fm_get(path);
        int32_t rc = -100;
        {
            const SideRoom room(room_for_holes ? 8192 : 0);
            rc = side_upload(path, new_data);
        }
        const std::string got = tvmw::test::fm_get(path);
        if (room_for_holes) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(got == new_image) << "the path holds " << got.size() << " bytes";
        } else {
            EXPECT_EQ(rc, DLMR_WRITE_FAIL);
            EXPECT_TRUE(got == old_image)
                << "the old image is torn: check " << x_dlm_integrity_check(path.c_str(), nullptr);
        }
    }
}

// From the writing pass's first call the user renames the upload's side
// file to a name of theirs: the upload answers -16 with the old image at
// the path, and the renamed file, theirs now, keeps what was written.
TEST_F(DlmSide, ASideFileTheUserRenamedIsTheirs) {
    const Bytes data = tvmw::test::pattern(2000, 48);  // four calls per pass
    const std::string image = image_of(data);
    const std::string path = dir_ + "/" + tvmw::test::uniq("renamed");
    const std::string theirs = dir_ + "/" + tvmw::test::uniq("theirs");
    ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 49)), 0);
    const std::string old_image = tvmw::test::fm_get(path);
    g_side_hook[0] = SideHook{
        [&] { EXPECT_EQ(x_fm_rename(NULL_HANDLE, (path + ".part").c_str(), NULL_HANDLE, theirs.c_str()), FMR_OK); }, 8};
    const int32_t rc = side_upload(path, data, 0);
    g_side_hook[0] = SideHook{};
    EXPECT_EQ(rc, DLMR_WRITE_FAIL);
    EXPECT_TRUE(tvmw::test::fm_get(path) == old_image);
    int32_t at = FMR_OK;
    const std::string kept = tvmw::test::fm_get(theirs, &at);
    EXPECT_EQ(at, FMR_OK) << "the user's file was deleted";
    EXPECT_TRUE(kept == image) << "the user's file holds " << kept.size() << " bytes";
}

// Written in place (a folder stands at "<path>.part"), the n-th allocation
// from the writing pass on fails, for every n: the upload answers 0 with
// the new image at the path, or an error with the old image or, where the
// writing had begun, with what the answer says: never 0 over a torn image.
TEST_F(DlmSide, AnUploadInPlaceUnderAFailingAllocationAnswersWhatThePathHolds) {
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    const Bytes data = tvmw::test::pattern(2000, 50);  // four calls per pass
    const std::string image = image_of(data);
    const std::string path = dir_ + "/" + tvmw::test::uniq("inplaceoom");
    ASSERT_EQ(mkdir(real(path + ".part").c_str(), 0755), 0);
    tvmw::test::write_real(real(path + ".part/inside"), "keep");
    int wrong = 0, points = 0;
    for (int n = 0; n < 200; ++n) {
        ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 51)), 0);
        const std::string old_image = tvmw::test::fm_get(path);
        bool reached = false;
        int32_t rc = -100;
        g_side_hook[0] = SideHook{[&] {}, 8};
        {
            tvmw::test::AllocFailure fail(n, tvmw::test::AllocFailure::kOnce);
            rc = side_upload(path, data, 0);
            reached = tvmw::test::AllocFailure::exhausted();
        }
        g_side_hook[0] = SideHook{};
        ++points;
        const std::string got = tvmw::test::fm_get(path);
        const bool sound = rc == 0 ? got == image : got == old_image;
        if (!sound) {
            ++wrong;
            ADD_FAILURE() << "allocation " << n << ": answer " << rc << ", the path holds "
                          << (got == image       ? "the new image"
                              : got == old_image ? "the old image"
                                                 : "a torn image")
                          << " (" << got.size() << " bytes, check " << x_dlm_integrity_check(path.c_str(), nullptr)
                          << ")";
        }
        if (!reached) break;
    }
    EXPECT_EQ(wrong, 0) << "of " << points << " allocation points";
}

// An upload that can only go in place (a folder stands at "<path>.part") on
// the volumes a set mounts: NTFS (through ntfs-3g, no block allocation) and
// exFAT answer 0 with the new image whole, as ext4 does, and leave the
// folder alone.
class DlmSideOnVolume : public DlmSide, public ::testing::WithParamInterface<tvmw::test::vol::Kind> {};

TEST_P(DlmSideOnVolume, AnUploadThatCanOnlyGoInPlaceAnswersZeroWhereThereIsRoom) {
    tvmw::test::vol::Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    const Bytes data = tvmw::test::pattern(6000, 53);
    const std::string image = image_of(data);
    const std::string path = v.path("fw.bin");
    ASSERT_EQ(side_upload(path, tvmw::test::pattern(1000, 52)), 0);
    ASSERT_EQ(mkdir(v.real("fw.bin.part").c_str(), 0755), 0);
    tvmw::test::write_real(v.real("fw.bin.part/inside"), "keep");
    EXPECT_EQ(side_upload(path, data), 0);
    const std::string got = tvmw::test::fm_get(path);
    EXPECT_TRUE(got == image) << "the path holds " << got.size() << " bytes";
    EXPECT_EQ(tvmw::test::read_real(v.real("fw.bin.part/inside")), "keep");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DlmSideOnVolume,
                         ::testing::Values(tvmw::test::vol::Kind::kExt4, tvmw::test::vol::Kind::kExfat,
                                           tvmw::test::vol::Kind::kNtfs),
                         tvmw::test::vol::kind_name);

// Another program changes the side file from the progress callback once the
// upload has written all of it (cut to nothing, to its headers, one byte
// short, or one byte of its data changed): the upload checks what the
// volume holds before the renames, answers a failure and leaves the old
// image whole at the path; a later upload goes through.
struct SideChange {
    const char *name;
    off_t len;      // the length it is cut to (-1: not cut)
    off_t flip_at;  // the byte changed (-1: none)
};
const SideChange kSideChanges[] = {
    {"cut_to_nothing", 0, -1},
    {"cut_to_its_headers", 204, -1},
    {"cut_one_byte_short", -2, -1},
    {"a_byte_of_its_data_changed", -1, 300},
};

void PrintTo(const SideChange &c, std::ostream *os) { *os << c.name; }

std::string g_changed_side;
SideChange g_side_change{};
off_t g_side_len = 0;

void change_side_at_end(uint32_t ui4_percent) {
    if (g_changed_side.empty() || ui4_percent < 100) return;
    const std::string side = g_changed_side;
    g_changed_side.clear();  // once
    if (g_side_change.len != -1) {
        (void)!truncate(side.c_str(), g_side_change.len == -2 ? g_side_len - 1 : g_side_change.len);
        return;
    }
    const int fd = open(side.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    char b = 0;
    if (pread(fd, &b, 1, g_side_change.flip_at) == 1) {
        b = static_cast<char>(b ^ 0x5A);
        (void)!pwrite(fd, &b, 1, g_side_change.flip_at);
    }
    (void)close(fd);
}

class DlmSideChanged : public DlmSide, public ::testing::WithParamInterface<SideChange> {};

TEST_P(DlmSideChanged, ASideFileAnotherProgramChangedNeverTakesThePath) {
    const Bytes new_data = tvmw::test::pattern(2100, 2);
    std::string path, old_image, new_image;
    ASSERT_NO_FATAL_FAILURE(old_and_new(tvmw::test::pattern(1500, 1), new_data, &path, &old_image, &new_image));
    g_side_change = GetParam();
    g_side_len = static_cast<off_t>(new_image.size());
    g_changed_side = real(path + ".part");
    ASSERT_EQ(x_dlm_register_progress_notify(change_side_at_end), 0);
    const int32_t rc = side_upload(path, new_data);
    (void)x_dlm_register_progress_notify(nullptr);  // always 0
    EXPECT_TRUE(g_changed_side.empty()) << "the side file was never changed";
    const std::string got = tvmw::test::fm_get(path);
    EXPECT_NE(rc, 0) << "the upload answered 0 for a side file it did not check";
    EXPECT_TRUE(got == old_image) << "the path holds " << (got == new_image ? "the new image" : "neither image");
    EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0);
    EXPECT_EQ(side_upload(path, new_data), 0);
    EXPECT_EQ(tvmw::test::fm_get(path), new_image);
}

INSTANTIATE_TEST_SUITE_P(Changes, DlmSideChanged, ::testing::ValuesIn(kSideChanges),
                         [](const ::testing::TestParamInfo<SideChange> &i) { return std::string(i.param.name); });

}  // namespace
