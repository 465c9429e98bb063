// The Linux back end on the volumes a set mounts (FAT and exFAT through
// FUSE, NTFS through ntfs-3g, ext4 and tmpfs as the controls): the numbers
// the volumes give and the test back end's renumbering of closed files, and
// what a handle answers and changes once another file took its name.
// test-program: volumes (a mount namespace of its own, entered before main)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/fm_env.h"
#include "storage/real_volume.h"
#include "storage/fm_lib.h"
#include "x_fm.h"
#include "x_fs_raw.h"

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
    const bool renumbered = tvmw::test::vol::evict_until_renumbered(v.real("d/f"), v.kind_info().renumbers ? 1000 : 3);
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

// Another program deletes the file a handle holds, or renames another file
// over its name: the handle reads, writes and answers for the file it
// opened, its close answers 0 and leaves the name to the other program, and
// the folder goes once it is empty; the removed name answers -6, as a name
// never there does.
TEST_P(HeldFile, AFileDeletedOrReplacedWhileHeldStaysTheHandles) {
    // Measured: another program's rename over an open file leaves the old
    // file at the name, and a deleted open file stays in its folder.
    if (GetParam() == Kind::kFat) GTEST_SKIP() << "fusefat keeps an open file under its name";
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        const std::string dir = uniq("d");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path(dir).c_str(), 0755), FMR_OK);
        const std::string name = dir + "/f";
        ASSERT_EQ(tvmw::test::fm_put(v.path(name), kHeld), FMR_OK);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, v.path(name).c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
        if (replaced) {
            write_real(v.real(dir + "/other"), kOther);
            ASSERT_EQ(rename(v.real(dir + "/other").c_str(), v.real(name).c_str()), 0);
        } else {
            ASSERT_EQ(unlink(v.real(name).c_str()), 0);
        }
        FM_FILE_INFO_T info{};
        EXPECT_EQ(x_fm_get_info_by_handle(h, &info), FMR_OK);
        EXPECT_EQ(info.ui8_size, kHeld.size());
        char buf[8] = {};
        uint32_t done = 0;
        EXPECT_EQ(x_fm_read(h, buf, 4, &done), FMR_OK);
        EXPECT_EQ(std::string(buf, done), kHeld.substr(0, 4));
        EXPECT_EQ(x_fm_write(h, "tail", 4, &done), FMR_OK);
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        if (replaced) {
            EXPECT_TRUE(holds(v.real(name), kOther)) << "the other program's file was touched";
            EXPECT_EQ(unlink(v.real(name).c_str()), 0);
        } else {
            FM_FILE_INFO_T gone{};
            EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, v.path(name).c_str(), &gone), FMR_NO_ENTRY);
        }
        EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, v.path(dir).c_str()), FMR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldFile, kAllKinds, tvmw::test::vol::kind_name);

// Every open handle holds a descriptor: past the process's limit an open
// of a file, a new file or a folder answers -4 with nothing left behind
// (no file made, no descriptor kept), and once handles close the opens work
// again.
TEST(HeldHandles, PastTheDescriptorLimitOpensFailCleanlyAndWorkAgainAfterCloses) {
    Volume v(Kind::kTmpfs);
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("d").c_str(), 0755), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(v.path("f"), "data"), FMR_OK);
    const int before = tvmw::test::vol::open_descriptors();
    ASSERT_GT(before, 0);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(before + 12);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<HANDLE_T> held;
    int32_t refused[3] = {FMR_OK, FMR_OK, FMR_OK};
    for (int i = 0; i < 64 && (refused[0] == FMR_OK || refused[1] == FMR_OK || refused[2] == FMR_OK); ++i) {
        HANDLE_T h = NULL_HANDLE;
        const int what = i % 3;
        const std::string made = v.path("n" + std::to_string(i));
        const int32_t rc = what == 0 ? x_fm_open(NULL_HANDLE, v.path("f").c_str(), FM_OPEN_READ, 0, 0, &h)
                           : what == 1
                               ? x_fm_open_dir(NULL_HANDLE, v.path("d").c_str(), &h)
                               : x_fm_open(NULL_HANDLE, made.c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE, 0644, 0, &h);
        if (rc == FMR_OK) {
            held.push_back(h);
        } else {
            refused[what] = rc;
            if (what == 2) {
                EXPECT_EQ(access(tvmw::test::real(made).c_str(), F_OK), -1) << "a refused create left its file";
            }
        }
    }
    for (HANDLE_T h : held) EXPECT_EQ(x_fm_close(h), FMR_OK);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    for (int32_t rc : refused) EXPECT_EQ(rc, FMR_CORE);
    EXPECT_EQ(tvmw::test::vol::open_descriptors(), before) << "descriptors kept";
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_fm_open(NULL_HANDLE, v.path("f").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    EXPECT_EQ(x_fm_open_dir(NULL_HANDLE, v.path("d").c_str(), &h), FMR_OK);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

// Room on a volume: taken before a byte is written by every writer that
// grows a file in place, on every kind; where the volume has no block
// allocation (ntfs-3g, the FUSE FAT and exFAT drivers, or any volume with
// the test back end's fallocate taken away) by writing zeros, never reported
// missing where the volume has it, and refused with the file as it was
// where it has not.
struct RoomKind {
    Kind kind;
    bool no_fallocate;  // the test back end's volumes answer fallocate with EOPNOTSUPP
};

std::string room_name(const ::testing::TestParamInfo<RoomKind> &p) {
    return std::string(tvmw::test::vol::info(p.param.kind).name) + (p.param.no_fallocate ? "_without_fallocate" : "");
}

class Room : public ::testing::TestWithParam<RoomKind> {
protected:
    void SetUp() override { tvmw::fm::linux_set_no_fallocate(GetParam().no_fallocate); }
    void TearDown() override { tvmw::fm::linux_set_no_fallocate(false); }
};

constexpr uint64_t kMiB = 1 << 20;

TEST_P(Room, ReservationKeepsTheBytesAndTakesWhatTheVolumeHas) {
    Volume v(GetParam().kind);  // 16 MiB
    TVMW_NEED_VOLUME(v);
    const std::string bytes(5000, 'R');  // more than a block: the C library's emulation reads
    struct Case {
        const char *name;
        uint64_t size;
        int32_t rc;
    } cases[] = {{"grows by a MiB", kMiB, FMR_OK}, {"more than the volume holds", 64 * kMiB, FMR_NO_SPACE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = uniq("r");
        ASSERT_EQ(tvmw::test::fm_put(v.path(name), bytes), FMR_OK);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, v.path(name).c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
        const int32_t rc = fm_reserve_by_handle(h, c.size);
        if (c.rc == FMR_NO_SPACE && v.kind() == Kind::kFat) {
            EXPECT_LT(rc, 0) << "fusefat answers a full volume with EPERM";  // the kernel's vfat says ENOSPC
        } else {
            EXPECT_EQ(rc, c.rc);
        }
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        EXPECT_TRUE(holds(v.real(name), c.rc == FMR_OK ? bytes + std::string(c.size - bytes.size(), '\0') : bytes));
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, v.path(name).c_str()), FMR_OK);
    }
}

TEST_P(Room, RawStoreGrowsWhereThereIsRoom) {
    // A new store is one cluster long, and grows after a close.
    if (GetParam().kind == Kind::kFat) GTEST_SKIP() << "fusefat loses a cluster growing a file of whole clusters";
    Volume v(GetParam().kind);
    TVMW_NEED_VOLUME(v);
    const std::string path = v.path("store.raw");
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, path.c_str()), FS_RAWR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0644, 0, &h), FMR_OK);
    ASSERT_EQ(fs_raw_write_lock(h), FS_RAWR_OK);
    FS_RAW_HDR_T hdr{};
    uint32_t pos = 0;
    EXPECT_EQ(fs_raw_realloc(h, 1, 300000, &hdr, &pos), FS_RAWR_OK);
    EXPECT_EQ(fs_raw_unlock(h), FS_RAWR_OK);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    struct stat st {};
    ASSERT_EQ(lstat(v.real("store.raw").c_str(), &st), 0);
    EXPECT_GE(static_cast<uint64_t>(st.st_size), 300000u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Room,
                         ::testing::Values(RoomKind{Kind::kTmpfs, false}, RoomKind{Kind::kTmpfs, true},
                                           RoomKind{Kind::kExt4, false}, RoomKind{Kind::kExt4, true},
                                           RoomKind{Kind::kFat, false}, RoomKind{Kind::kExfat, false},
                                           RoomKind{Kind::kNtfs, false}),
                         room_name);

}  // namespace

namespace {

// The kernel function a thread of this process waits in ("0" where none).
std::string waits_in(pid_t tid) { return read_real("/proc/self/task/" + std::to_string(tid) + "/wchan"); }

// A call on another thread, whose answer is awaited for a bounded time.
struct BoundedCall {
    explicit BoundedCall(std::function<int32_t()> f)
        : t([this, f] {
              tid = static_cast<pid_t>(syscall(SYS_gettid));
              const int32_t rc = f();
              std::lock_guard<std::mutex> l(m);
              answer = rc;
              done = true;
              cv.notify_all();
          }) {}
    ~BoundedCall() { t.join(); }
    bool answered_within(std::chrono::seconds s) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, s, [this] { return done; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int32_t answer = 0;
    std::atomic<pid_t> tid{0};
    std::thread t;
};

// What a thread does on a volume whose driver is stopped (the call stalls
// in the volume), and what another thread then does on another volume.
struct StallCase {
    const char *name;
    std::function<int32_t(const std::string &dir)> stalled;
};

const StallCase kStalls[] = {
    {"delete", [](const std::string &d) { return x_fm_delete_file(NULL_HANDLE, (d + "/a").c_str()); }},
    {"create", [](const std::string &d) { return x_fm_create_dir(NULL_HANDLE, (d + "/n").c_str(), 0755); }},
    {"sync",
     [](const std::string &d) {
         HANDLE_T h = NULL_HANDLE;
         int32_t rc = x_fm_open(NULL_HANDLE, (d + "/a").c_str(), FM_OPEN_WRITE, 0, 0, &h);
         return rc != FMR_OK ? rc : x_fm_sync_file(h) == FMR_OK ? x_fm_close(h) : (x_fm_close(h), FMR_CORE);
     }},
};
// A rename or a copy waiting in a stopped driver holds its volume's turn of
// calls on two paths (storage/fm_namespace.cc), which renames and copies on
// other volumes do not need.
const StallCase kStallsUnderTheTwoPathLock[] = {
    {"rename",
     [](const std::string &d) {
         return x_fm_rename(NULL_HANDLE, (d + "/a").c_str(), NULL_HANDLE, (d + "/b").c_str());
     }},
    {"copy",
     [](const std::string &d) {
         return x_fm_copy_file(NULL_HANDLE, (d + "/a").c_str(), NULL_HANDLE, (d + "/c").c_str(), nullptr);
     }},
};

void PrintTo(const StallCase &c, std::ostream *os) { *os << c.name; }

class StalledVolume : public ::testing::TestWithParam<StallCase> {};

// A stick's driver stops answering (SIGSTOP of the FUSE driver) while a
// thread renames, deletes, creates or copies there: creates, renames,
// deletes and copies on another volume still answer. The stalled call
// answers once the driver goes on.
TEST_P(StalledVolume, CallsOnOtherVolumesAnswer) {
    Volume stuck(Kind::kExfat);
    TVMW_NEED_VOLUME(stuck);
    Volume other(Kind::kTmpfs);
    TVMW_NEED_VOLUME(other);
    const std::string d = stuck.path(uniq("d"));
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(d + "/a", "stalled"), FMR_OK);
    const std::string o = other.path(uniq("o"));
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, o.c_str(), 0755), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(o + "/x", "other"), FMR_OK);
    ASSERT_GT(stuck.driver(), 0);
    ASSERT_EQ(kill(stuck.driver(), SIGSTOP), 0);
    {
        BoundedCall stalled([&] { return GetParam().stalled(d); });
        // The stalled thread waits in the volume (the driver's answer), not
        // in a lock of the library's.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string w;
        while (std::chrono::steady_clock::now() < end && !stalled.answered_within(std::chrono::seconds(0))) {
            w = stalled.tid != 0 ? waits_in(stalled.tid) : "";
            if (w.find("fuse") != std::string::npos || w.find("request_wait") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const std::function<int32_t()> others[] = {
            [&] { return x_fm_rename(NULL_HANDLE, (o + "/x").c_str(), NULL_HANDLE, (o + "/y").c_str()); },
            [&] { return x_fm_copy_file(NULL_HANDLE, (o + "/y").c_str(), NULL_HANDLE, (o + "/z").c_str(), nullptr); },
            [&] { return x_fm_delete_file(NULL_HANDLE, (o + "/z").c_str()); },
            [&] { return x_fm_create_dir(NULL_HANDLE, (o + "/n").c_str(), 0755); },
        };
        const char *const kOtherNames[] = {"rename", "copy", "delete", "create"};
        for (size_t i = 0; i < std::size(others); ++i) {
            BoundedCall call(others[i]);
            const bool answered = call.answered_within(std::chrono::seconds(5));
            EXPECT_TRUE(answered) << kOtherNames[i] << " on another volume waits while a " << GetParam().name
                                  << " waits in a stopped driver (" << w << ")";
            if (!answered) {
                (void)kill(stuck.driver(), SIGCONT);  // lets both go
                (void)call.answered_within(std::chrono::seconds(30));
            }
            if (call.done) {
                EXPECT_EQ(call.answer, FMR_OK) << kOtherNames[i];
            }
        }
        EXPECT_FALSE(stalled.done) << "the " << GetParam().name << " answered with the driver stopped";
        ASSERT_EQ(kill(stuck.driver(), SIGCONT), 0);
        EXPECT_TRUE(stalled.answered_within(std::chrono::seconds(30))) << "the stalled call never answered";
    }
}

std::string stall_name(const ::testing::TestParamInfo<StallCase> &i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(Calls, StalledVolume, ::testing::ValuesIn(kStalls), stall_name);
INSTANTIATE_TEST_SUITE_P(TwoPathCalls, StalledVolume, ::testing::ValuesIn(kStallsUnderTheTwoPathLock), stall_name);

}  // namespace
