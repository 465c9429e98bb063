// The Linux back end on the volumes a set mounts (FAT and exFAT through
// FUSE, NTFS through ntfs-3g, ext4 and tmpfs as the controls): the numbers
// the volumes give and the test back end's renumbering of closed files, and
// what a handle answers and changes once another file took its name.
// test-program: volumes (a mount namespace of its own, entered before main)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "storage/fm_env.h"
#include "storage/real_volume.h"
#include "x_fm.h"

namespace {

::testing::Environment *const kVolEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::read_real;
using tvmw::test::uniq;
using tvmw::test::write_real;
using tvmw::test::vol::Kind;
using tvmw::test::vol::Volume;

const auto kAllKinds = ::testing::Values(Kind::kTmpfs, Kind::kExt4, Kind::kFat, Kind::kExfat, Kind::kNtfs);

uint32_t number_by_name(const std::string &path) {
    FM_FILE_INFO_T info{};
    EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &info), FMR_OK) << path;
    return info.ui4_inode;
}

uint32_t number_by_handle(HANDLE_T h) {
    FM_FILE_INFO_T info{};
    EXPECT_EQ(x_fm_get_info_by_handle(h, &info), FMR_OK);
    return info.ui4_inode;
}

// The drivers' own numbering, seen by another program: FAT and exFAT give a
// forgotten file or folder a new number, the others keep theirs; a file held
// open keeps its number everywhere.
class VolumeNumbers : public ::testing::TestWithParam<Kind> {};

TEST_P(VolumeNumbers, ChangeOnlyWhereTheDriverForgets) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    std::string why;
    if (!tvmw::test::vol::evict(&why)) GTEST_SKIP() << why;
    ASSERT_EQ(mkdir(v.real("d").c_str(), 0755), 0);
    write_real(v.real("d/f"), "bytes");
    const ino_t dir0 = tvmw::test::vol::real_ino(v.real("d")), file0 = tvmw::test::vol::real_ino(v.real("d/f"));
    const bool renumbered = tvmw::test::vol::evict_until_renumbered(v.real("d/f"));
    EXPECT_EQ(renumbered, v.kind_info().renumbers)
        << "file " << file0 << " -> " << tvmw::test::vol::real_ino(v.real("d/f"));
    if (v.kind_info().renumbers) {
        EXPECT_TRUE(tvmw::test::vol::evict_until_renumbered(v.real("d"))) << "folder " << dir0;
    } else {
        EXPECT_EQ(tvmw::test::vol::real_ino(v.real("d")), dir0);
    }
    // Held open, a file keeps its number through any eviction.
    const int fd = open(v.real("d/f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ino_t held = tvmw::test::vol::real_ino(v.real("d/f"));
    EXPECT_FALSE(tvmw::test::vol::evict_until_renumbered(v.real("d/f"), 3));
    EXPECT_EQ(tvmw::test::vol::real_ino(v.real("d/f")), held);
    (void)close(fd);  // read only
}

INSTANTIATE_TEST_SUITE_P(Kinds, VolumeNumbers, kAllKinds, tvmw::test::vol::kind_name);

// The test back end renumbers what it does not hold open, on any volume:
// by name, in a listing and through a handle alike.
TEST(RenumberSeam, ClosedFilesAndFoldersGetNewNumbersHeldOnesKeepTheirs) {
    Volume v(Kind::kTmpfs);
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("d").c_str(), 0755), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(v.path("d/closed"), "c"), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(v.path("d/held"), "h"), FMR_OK);
    const uint32_t dir0 = number_by_name(v.path("d")), closed0 = number_by_name(v.path("d/closed"));
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, v.path("d/held").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    const uint32_t held0 = number_by_handle(h);
    EXPECT_EQ(number_by_name(v.path("d/held")), held0);

    tvmw::fm::linux_renumber_closed();
    const uint32_t closed1 = number_by_name(v.path("d/closed"));
    EXPECT_NE(number_by_name(v.path("d")), dir0);
    EXPECT_NE(closed1, closed0);
    EXPECT_EQ(number_by_handle(h), held0);
    EXPECT_EQ(number_by_name(v.path("d/held")), held0);
    // Until the next renumbering a number stays what it became.
    EXPECT_EQ(number_by_name(v.path("d/closed")), closed1);
    // A listing answers the same numbers.
    HANDLE_T hd = NULL_HANDLE;
    ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, v.path("d").c_str(), &hd), FMR_OK);
    FM_DIR_ENTRY_T items[8]{};
    uint32_t got = 0;
    const int32_t listed = x_fm_read_dir_entries(hd, items, 8, &got);
    ASSERT_TRUE(listed == FMR_OK || listed == FMR_EOF) << listed;
    int seen = 0;
    for (uint32_t i = 0; i < got; ++i) {
        const std::string n = items[i].s_name;
        if (n == "closed" || n == "held") {
            EXPECT_EQ(items[i].t_file_info.ui4_inode, n == "closed" ? closed1 : held0) << n;
            ++seen;
        }
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(x_fm_close(hd), FMR_OK);

    // Closed, the held file is renumbered at the next renumbering.
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    EXPECT_EQ(number_by_name(v.path("d/held")), held0);
    tvmw::fm::linux_renumber_closed();
    EXPECT_NE(number_by_name(v.path("d/held")), held0);
}

// A handle answers for, and changes, the file it opened: another program
// renamed that file away and made another one under its name meanwhile.
struct HeldCase {
    const char *name;
    uint32_t open_flags;
    // The call through the handle, and what the held file holds after it.
    std::function<int32_t(HANDLE_T)> call;
    std::string held_after;
};

// Not a whole number of FAT clusters: the FUSE FAT driver loses bytes when
// a file of such a length is opened again and written past its end.
const std::string kHeld(4000, 'A');
const std::string kOther(100, 'B');

// A file's bytes told briefly: its length, and where it first differs.
::testing::AssertionResult holds(const std::string &path, const std::string &want) {
    const std::string got = read_real(path);
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << path << ": " << got.size() << " bytes, " << want.size()
                                         << " expected, first difference at " << at;
}

const HeldCase kHeldCases[] = {
    {"InfoAnswersTheHeldFile", FM_OPEN_READ,
     [](HANDLE_T h) {
         FM_FILE_INFO_T info{};
         const int32_t rc = x_fm_get_info_by_handle(h, &info);
         return rc != FMR_OK ? rc : info.ui8_size == kHeld.size() ? FMR_OK : FMR_CORE;
     },
     kHeld},
    {"EndOfFileOfTheHeldFile", FM_OPEN_READ,
     [](HANDLE_T h) {
         uint64_t pos = 0;
         uint8_t eof = 1;
         int32_t rc = x_fm_lseek(h, 200, FM_SEEK_BGN, &pos);  // past the other file's end, inside the held one's
         if (rc == FMR_OK) rc = x_fm_feof(h, &eof);
         return rc != FMR_OK ? rc : eof == 0 ? FMR_OK : FMR_CORE;
     },
     kHeld},
    {"TruncateCutsTheHeldFile", FM_OPEN_WRITE, [](HANDLE_T h) { return x_fm_trunc_by_handle(h, 1000); },
     kHeld.substr(0, 1000)},
    {"ChopCutsTheHeldFile", FM_OPEN_WRITE, [](HANDLE_T h) { return x_fm_chop_by_handle(h, 96); }, kHeld.substr(96)},
    {"AppendGoesToTheHeldFilesEnd", FM_OPEN_WRITE | FM_OPEN_APPEND,
     [](HANDLE_T h) {
         uint32_t done = 0;
         return x_fm_write(h, "tail", 4, &done);
     },
     kHeld + "tail"},
};

class HeldFile : public ::testing::TestWithParam<Kind> {};

TEST_P(HeldFile, CallsConcernTheFileTheHandleOpened) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    for (const HeldCase &c : kHeldCases) {
        SCOPED_TRACE(c.name);
        const std::string name = uniq("f"), moved = name + ".moved";
        ASSERT_EQ(tvmw::test::fm_put(v.path(name), kHeld), FMR_OK);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, v.path(name).c_str(), c.open_flags, 0644, 0, &h), FMR_OK);
        // Another program: the file goes to another name, a new one takes its name.
        ASSERT_EQ(rename(v.real(name).c_str(), v.real(moved).c_str()), 0);
        write_real(v.real(name), kOther);
        EXPECT_EQ(c.call(h), FMR_OK);
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        EXPECT_TRUE(holds(v.real(moved), c.held_after));
        EXPECT_TRUE(holds(v.real(name), kOther)) << "the other program's file was touched";
    }
}

// The handle's number is the held file's, not the name's new file's.
TEST_P(HeldFile, NumberIsTheHeldFiles) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(tvmw::test::fm_put(v.path("n"), kHeld), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, v.path("n").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    const uint32_t held = number_by_handle(h);
    ASSERT_EQ(rename(v.real("n").c_str(), v.real("n.moved").c_str()), 0);
    write_real(v.real("n"), kOther);
    EXPECT_EQ(number_by_handle(h), held);
    EXPECT_EQ(number_by_handle(h), number_by_name(v.path("n.moved")));
    EXPECT_NE(number_by_handle(h), number_by_name(v.path("n")));
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldFile, kAllKinds, tvmw::test::vol::kind_name);

}  // namespace
