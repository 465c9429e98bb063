// Sticks that stop answering or fill up, on the volumes a set mounts (FAT
// and exFAT through FUSE, NTFS through ntfs-3g, ext4 and tmpfs beside
// them): a call waiting for a stuck stick (its FUSE driver stopped, or its
// syncs stalled by the test back end) holds up nothing on another volume,
// and a full volume is answered as one by every call that writes.
// test-program: volumes (a mount namespace of its own, entered before main)
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "storage/fm_bounded.h"
#include "storage/fm_env.h"
#include "storage/linux/fm_linux_fault.h"
#include "storage/real_volume.h"
#include "storage/stuck_stick.h"
#include "platform/storage.h"
#include "storage/mfw/fm_mfw_desc.h"
#include "storage/mfw/fm_mfw_priv.h"
#include "x_fm.h"
#include "x_fm_mfw.h"
#include "x_fs_raw.h"

namespace {

::testing::Environment *const kStuckStickEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::fm_put;
using tvmw::test::read_real;
using tvmw::test::uniq;
using tvmw::test::write_real;
using tvmw::test::fm_bounded::answers_or_release;
using tvmw::test::fm_bounded::bounded;
using tvmw::test::fm_bounded::Event;
using tvmw::test::fm_bounded::until;
using tvmw::test::stuck::Stuck;
using tvmw::test::stuck::Waiter;
using tvmw::test::vol::Kind;
using tvmw::test::vol::Volume;

const auto kStickKinds = ::testing::Values(Kind::kTmpfs, Kind::kExt4, Kind::kFat, Kind::kExfat, Kind::kNtfs);

// The open, read and close of plain files, or of series.
struct ReadApi {
    int32_t (*open)(HANDLE_T, const char *, uint32_t, uint32_t, uint8_t, HANDLE_T *);
    int32_t (*read)(HANDLE_T, void *, uint32_t, uint32_t *);
    int32_t (*close)(HANDLE_T);
};
constexpr ReadApi kPlain{x_fm_open, x_fm_read, x_fm_close};
constexpr ReadApi kSeries{x_fm_mfw_open, x_fm_mfw_read, x_fm_mfw_close};

// Opens path for reading, reads its first bytes and closes it: FMR_OK
// when they are expected, else the first failure (FMR_CORE for others).
int32_t reads_back(const ReadApi &api, const std::string &path, const std::string &expected) {
    HANDLE_T h = NULL_HANDLE;
    if (int32_t rc = api.open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h); rc != FMR_OK) return rc;
    char buf[32] = {};
    uint32_t got = 0;
    const int32_t rc = api.read(h, buf, static_cast<uint32_t>(expected.size()), &got);
    const int32_t closed = api.close(h);
    if (rc != FMR_OK) return rc;
    if (std::string(buf, got) != expected) return FMR_CORE;
    return closed;
}

// Open, write and close a new file, then open, read and close it: a
// client's calls on another volume, each bounded.
int32_t use_other_volume(const Volume &other) {
    const std::string path = other.path(uniq("w"));
    if (int32_t rc = fm_put(path, "other volume"); rc != FMR_OK) return rc;
    return reads_back(kPlain, path, "other volume");
}

// What waits for the stuck stick: a sync of a written file, the close of
// one (its data reach the volume first), each while the stuck volume is
// being unmounted, and a change of the file's length by its name (synced
// before it is answered). Each waits in the volume's sync while the stick is
// stuck; calls on the other volume answer meanwhile, as they do before it
// is stuck (the control).
struct StuckCase {
    const char *name;
    bool close;    // the call is the handle's close, else its sync
    bool unmount;  // the stuck volume is unmounted while the call waits
    bool by_name;  // the call is a truncation by the file's name
};

constexpr StuckCase kStuckCases[] = {
    {"sync", false, false, false},
    {"close of a written file", true, false, false},
    {"sync while the volume is unmounted", false, true, false},
    {"close while the volume is unmounted", true, true, false},
    {"truncation by name", false, false, true},
};

class StuckStick : public ::testing::TestWithParam<Kind> {};

// A FUSE kind's driver stopped; ext4 and tmpfs stalled through the test
// back end's syncs.
TEST_P(StuckStick, CallsOnOtherVolumesAnswerWhileACallWaitsForIt) {
    for (const StuckCase &c : kStuckCases) {
        SCOPED_TRACE(c.name);
        Volume stuck(GetParam());
        TVMW_NEED_VOLUME(stuck);
        Volume other(Kind::kTmpfs);
        TVMW_NEED_VOLUME(other);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, stuck.path("rec.ts").c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &h),
                  FMR_OK);
        const std::string bytes(8192, 'S');
        uint32_t put = 0;
        ASSERT_EQ(x_fm_write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &put), FMR_OK);
        EXPECT_EQ(bounded([&other] { return use_other_volume(other); }), FMR_OK) << "before the stick is stuck";
        Stuck stop(stuck);
        ASSERT_TRUE(stop.on());
        const std::string path = stuck.path("rec.ts");
        Waiter call([h, close = c.close, by_name = c.by_name, path] {
            return by_name ? x_fm_trunc_by_name(NULL_HANDLE, path.c_str(), 4096)
                   : close ? x_fm_close(h)
                           : x_fm_sync_file(h);
        });
        const pid_t tid = call.tid();
        ASSERT_TRUE(until([tid, &stop, &call] { return stop.in_volume(tid) || call.done().fired(); }));
        ASSERT_FALSE(call.done().fired()) << "the call never reached the volume: " << call.done().wait();
        std::unique_ptr<Waiter> unmount;
        if (c.unmount) {
            const std::string mp = stuck.path();
            unmount = std::make_unique<Waiter>([mp] { return x_fm_umount(NULL_HANDLE, mp.c_str()); });
        }
        EXPECT_EQ(bounded([&other] { return use_other_volume(other); }), FMR_OK);
        EXPECT_FALSE(call.done().fired()) << "the stick answered while stuck";
        stop.resume();
        EXPECT_EQ(call.done().wait(), FMR_OK);
        if (unmount) {
            EXPECT_EQ(unmount->done().wait(), FMR_OK);
            // The unmount freed the handle: nothing is left to close.
        } else if (!c.close) {
            EXPECT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK);
        }
        if (!c.unmount) {
            EXPECT_EQ(read_real(stuck.real("rec.ts")), c.by_name ? bytes.substr(0, 4096) : bytes);
        }
    }
}

// Calls that hold two paths (a rename, a copy) on a stuck stick, and the
// same calls on another volume meanwhile: each on the other volume
// answers, as before the stick stopped (the control). On ext4 and tmpfs
// the stuck rename waits in the test back end's stall; the copy onto them
// waits in its sync.
struct TwoPathCase {
    const char *name;
    bool copy;  // a copy of the stuck stick's file beside it, else its rename
};

constexpr TwoPathCase kTwoPathCases[] = {
    {"a rename on the stuck stick", false},
    {"a copy on the stuck stick", true},
};

int32_t two_path_call(bool copy, const std::string &from, const std::string &to) {
    return copy ? x_fm_copy_file(NULL_HANDLE, from.c_str(), NULL_HANDLE, to.c_str(), nullptr)
                : x_fm_rename(NULL_HANDLE, from.c_str(), NULL_HANDLE, to.c_str());
}

// A rename and a copy on the other volume, each bounded.
int32_t two_paths_on(const Volume &other) {
    const std::string a = other.path(uniq("a")), b = other.path(uniq("b")), c = other.path(uniq("c"));
    if (int32_t rc = fm_put(a, "other volume"); rc != FMR_OK) return rc;
    if (int32_t rc = bounded([&] { return two_path_call(false, a, b); }); rc != FMR_OK) return rc;
    return bounded([&] { return two_path_call(true, b, c); });
}

// A copy's question whether to replace, on the other volume, that renames
// on the stuck stick while the stuck rename holds its turn: it answers busy
// at once (it holds the other volume's turn and would wait for the stuck
// one's), and the copy goes on.
std::string g_rename_from, g_rename_to;
std::atomic<int32_t> g_asked_rc{0};
void rename_when_asked(HANDLE_T, void *, int32_t i4_cond, void *pv_data) {
    if (i4_cond != FM_COPY_COND_EXIST) return;
    g_asked_rc.store(x_fm_rename(NULL_HANDLE, g_rename_from.c_str(), NULL_HANDLE, g_rename_to.c_str()));
    static_cast<FM_COPY_EXIST_T *>(pv_data)->ui1_answer = 1;
}

TEST_P(StuckStick, TwoPathCallsOnOtherVolumesAnswerWhileOneWaitsForIt) {
    for (const TwoPathCase &c : kTwoPathCases) {
        SCOPED_TRACE(c.name);
        Volume stuck(GetParam());
        TVMW_NEED_VOLUME(stuck);
        Volume other(Kind::kTmpfs);
        TVMW_NEED_VOLUME(other);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, stuck.path("d").c_str(), 0755), FMR_OK);
        ASSERT_EQ(fm_put(stuck.path("d/a"), "stuck stick"), FMR_OK);
        ASSERT_EQ(fm_put(stuck.path("e"), "E"), FMR_OK);
        EXPECT_EQ(two_paths_on(other), FMR_OK) << "before the stick is stuck";
        Stuck stop(stuck);
        ASSERT_TRUE(stop.on());
        const std::string from = stuck.path("d/a"), to = stuck.path("d/b");
        Waiter call([copy = c.copy, from, to] { return two_path_call(copy, from, to); });
        const pid_t tid = call.tid();
        ASSERT_TRUE(until([tid, &stop, &call] { return stop.in_volume(tid) || call.done().fired(); }));
        ASSERT_FALSE(call.done().fired()) << "the call never reached the volume: " << call.done().wait();
        EXPECT_EQ(two_paths_on(other), FMR_OK);
        // Where only the stuck stick's renames wait (no FUSE driver
        // stopped, which any look at the stick would wait for).
        const bool ask = !c.copy && stuck.driver() <= 0;
        if (ask) {
            g_rename_from = stuck.path("e");
            g_rename_to = stuck.path("f");
            const std::string a = other.path(uniq("a")), b = other.path(uniq("b"));
            ASSERT_EQ(fm_put(a, "A"), FMR_OK);
            ASSERT_EQ(fm_put(b, "B"), FMR_OK);
            EXPECT_EQ(bounded([&] {
                          return x_fm_copy_file(NULL_HANDLE, a.c_str(), NULL_HANDLE, b.c_str(), rename_when_asked);
                      }),
                      FMR_OK);
            EXPECT_EQ(g_asked_rc.load(), FMR_BUSY);
            EXPECT_EQ(read_real(other.real(b.substr(other.path().size() + 1))), "A");
        }
        EXPECT_FALSE(call.done().fired()) << "the stick answered while stuck";
        stop.resume();
        EXPECT_EQ(call.done().wait(), FMR_OK);
        EXPECT_EQ(read_real(stuck.real("d/b")), "stuck stick");
        if (ask) {
            EXPECT_EQ(read_real(stuck.real("e")), "E");
        }
    }
}

// A copy between the stuck stick and another volume, each way, that
// waits inside the stick while it sets up (its look at the source there,
// or the file it makes there beside the target it replaces): renames and
// copies on the other volume answer meanwhile, as before the stick stopped
// (the control). Only a stopped driver holds those steps: the test back
// end's stall holds syncs and renames.
void replace_when_asked(HANDLE_T, void *, int32_t i4_cond, void *pv_data) {
    if (i4_cond == FM_COPY_COND_EXIST) static_cast<FM_COPY_EXIST_T *>(pv_data)->ui1_answer = 1;
}

struct CrossCopyCase {
    const char *name;
    bool onto_stick;  // from the other volume onto the stick, else from the stick
};

constexpr CrossCopyCase kCrossCopyCases[] = {
    {"a copy onto the stuck stick over a file there", true},
    {"a copy from the stuck stick", false},
};

TEST_P(StuckStick, TwoPathCallsOnTheOtherVolumeOfACopyAnswerWhileItWaitsForTheStick) {
    for (const CrossCopyCase &c : kCrossCopyCases) {
        SCOPED_TRACE(c.name);
        Volume stuck(GetParam());
        TVMW_NEED_VOLUME(stuck);
        if (stuck.driver() <= 0) GTEST_SKIP() << "no driver to stop: the stall holds no step of a set-up";
        Volume other(Kind::kTmpfs);
        TVMW_NEED_VOLUME(other);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, stuck.path("d").c_str(), 0755), FMR_OK);
        ASSERT_EQ(fm_put(stuck.path("d/a"), "stuck stick"), FMR_OK);
        ASSERT_EQ(fm_put(stuck.path("d/b"), "old"), FMR_OK);
        ASSERT_EQ(fm_put(other.path("src"), "other volume"), FMR_OK);
        FM_FILE_INFO_T info{};
        ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, stuck.path("d/b").c_str(), &info), FMR_OK);
        EXPECT_EQ(two_paths_on(other), FMR_OK) << "before the stick is stuck";
        Stuck stop(stuck);
        ASSERT_TRUE(stop.on());
        const std::string from = c.onto_stick ? other.path("src") : stuck.path("d/a");
        const std::string to = c.onto_stick ? stuck.path("d/b") : other.path(uniq("dst"));
        Waiter call([from, to] {
            return x_fm_copy_file(NULL_HANDLE, from.c_str(), NULL_HANDLE, to.c_str(), replace_when_asked);
        });
        const pid_t tid = call.tid();
        ASSERT_TRUE(until([tid, &stop, &call] { return stop.in_volume(tid) || call.done().fired(); }));
        ASSERT_FALSE(call.done().fired()) << "the copy never reached the volume: " << call.done().wait();
        EXPECT_EQ(answers_or_release(
                      "the other volume's rename and copy", [&other] { return two_paths_on(other); },
                      [&stop] { stop.resume(); }),
                  FMR_OK);
        stop.resume();
        EXPECT_EQ(call.done().wait(), FMR_OK);
        if (c.onto_stick) {
            EXPECT_EQ(read_real(stuck.real("d/b")), "other volume");
        } else {
            EXPECT_EQ(read_real(other.real(to.substr(other.path().size() + 1))), "stuck stick");
        }
    }
}

// The unmount of a stuck stick with a written file open waits for the
// stick (the file's data reach it first); another volume mounts, is used
// and is unmounted meanwhile, as before the stick stopped (the control).
TEST_P(StuckStick, OtherVolumesUnmountWhileAStuckOneIsUnmounted) {
    Volume stuck(GetParam());
    TVMW_NEED_VOLUME(stuck);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, stuck.path("rec.ts").c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &h), FMR_OK);
    const std::string bytes(8192, 'U');
    uint32_t put = 0;
    ASSERT_EQ(x_fm_write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &put), FMR_OK);
    auto other_volume = [] {
        Volume other(Kind::kTmpfs);
        if (!other.ok()) return FMR_OK;  // said by the volume's own row
        if (int32_t rc = use_other_volume(other); rc != FMR_OK) return rc;
        return x_fm_umount(NULL_HANDLE, other.path().c_str());
    };
    EXPECT_EQ(bounded(other_volume), FMR_OK) << "before the stick is stuck";
    Stuck stop(stuck);
    ASSERT_TRUE(stop.on());
    const std::string mp = stuck.path();
    Waiter unmount([mp] { return x_fm_umount(NULL_HANDLE, mp.c_str()); });
    const pid_t tid = unmount.tid();
    ASSERT_TRUE(until([tid, &stop, &unmount] { return stop.in_volume(tid) || unmount.done().fired(); }));
    ASSERT_FALSE(unmount.done().fired()) << "the unmount never reached the volume: " << unmount.done().wait();
    EXPECT_EQ(bounded(other_volume), FMR_OK);
    EXPECT_FALSE(unmount.done().fired()) << "the stick answered while stuck";
    stop.resume();
    EXPECT_EQ(unmount.done().wait(), FMR_OK);
}

// Series whose parts are at most 4096 bytes for the scope: a write past
// the end makes a part, and syncs it before the descriptor names it.
class SmallParts {
public:
    SmallParts() : saved_(tvmw::platform::storage_platform()) {
        tvmw::platform::StoragePlatform p = saved_;
        p.mfw_part_max = 4096;
        tvmw::platform::storage_platform_set(p);
    }
    ~SmallParts() { tvmw::platform::storage_platform_set(saved_); }
    SmallParts(const SmallParts &) = delete;
    SmallParts &operator=(const SmallParts &) = delete;

private:
    tvmw::platform::StoragePlatform saved_;
};

// A series of two whole parts and its descriptor "<name>.mfw" on the
// volume; answers the descriptor's path.
std::string make_series(const Volume &v, const std::string &name) {
    for (int i = 0; i < 2; ++i) {
        char part[64];
        std::snprintf(part, sizeof part, "%s%03d.ts", name.c_str(), i);
        write_real(v.real(part), std::string(4096, static_cast<char>('a' + i)));
    }
    const std::string desc = v.path(name + ".mfw");
    EXPECT_EQ(_fm_mfw_write_desc(0, desc.c_str(), (name + "%03d.ts").c_str(), 2, 1), FMR_OK);
    return desc;
}

// Another series opened, read, closed and deleted, and the other volume's
// removal told to the series service: each answers.
int32_t use_series_on(const Volume &other) {
    const std::string desc = make_series(other, uniq("s"));
    if (int32_t rc = reads_back(kSeries, desc, std::string(16, 'a')); rc != FMR_OK) return rc;
    if (int32_t rc = x_fm_mfw_delete(NULL_HANDLE, desc.c_str()); rc != FMR_OK) return rc;
    if (int32_t rc = tvmw::fm::mfw::post_detach(other.path().c_str()); rc != FMR_OK) return rc;
    return tvmw::fm::mfw::worker_sync();
}

// The series service with small parts, a stick of the kind and a tmpfs
// beside it.
struct SeriesBeside {
    explicit SeriesBeside(Kind k) : stuck(k), other(Kind::kTmpfs) { EXPECT_TRUE(inited); }
    bool inited = x_fm_mfw_init() == FMR_OK;
    SmallParts small;
    Volume stuck;
    Volume other;
};

// The series opened for writing at its end: NULL_HANDLE on a failure (noted).
HANDLE_T open_at_end(const std::string &desc) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
    uint64_t end = 0;
    EXPECT_EQ(x_fm_mfw_lseek(h, 0, FM_SEEK_END, &end), FMR_OK);
    return h;
}

// Whether the call waits inside the stuck stick now (false, noted, when
// it answered first or never got there).
bool waits_inside(const Stuck &stop, Waiter &call) {
    const pid_t tid = call.tid();
    if (!until([tid, &stop, &call] { return stop.in_volume(tid) || call.done().fired(); })) return false;
    if (!call.done().fired()) return true;
    ADD_FAILURE() << "the write never reached the volume: " << call.done().wait();
    return false;
}

// Writes the bytes at the open series' place: FMR_CORE for a short write.
int32_t write_whole(HANDLE_T h, const std::string &bytes) {
    uint32_t put = 0;
    const int32_t rc = x_fm_mfw_write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &put);
    return rc != FMR_OK || put == bytes.size() ? rc : FMR_CORE;
}

// A recording on the stuck stick waits inside its volume while its series
// grows (the new part's create or sync) holding its record: series on the
// other volume open, read, close, delete and go with their volume
// meanwhile, as before the stick stopped (the control).
TEST_P(StuckStick, SeriesOnOtherVolumesAnswerWhileARecordingWaitsForIt) {
    SeriesBeside on(GetParam());
    TVMW_NEED_VOLUME(on.stuck);
    TVMW_NEED_VOLUME(on.other);
    const std::string desc = make_series(on.stuck, "rec");
    const HANDLE_T h = open_at_end(desc);
    ASSERT_NE(h, NULL_HANDLE);
    EXPECT_EQ(bounded([&on] { return use_series_on(on.other); }), FMR_OK) << "before the stick is stuck";
    Stuck stop(on.stuck);
    ASSERT_TRUE(stop.on());
    const std::string more(100, 'r');
    Waiter call([h, &more] { return write_whole(h, more); });
    ASSERT_TRUE(waits_inside(stop, call));
    EXPECT_EQ(answers_or_release(
                  "the other volume's series", [&on] { return use_series_on(on.other); }, [&stop] { stop.resume(); }),
              FMR_OK);
    stop.resume();
    EXPECT_EQ(call.done().wait(), FMR_OK);
    EXPECT_EQ(bounded([h] { return x_fm_mfw_close(h); }), FMR_OK);
    EXPECT_EQ(read_real(on.stuck.real("rec002.ts")), more);
    EXPECT_EQ(bounded([desc] { return x_fm_mfw_delete(NULL_HANDLE, desc.c_str()); }), FMR_OK);
}

// An open of a spelling that differs from an open series' path in letter
// case only asks the volume whether its folder holds one name for both:
// while that volume stops answering in its look through the folder (the
// test back end's folder reads of the volume made to wait), series on the
// other volume open, read, close, delete and go with their volume. Once it
// answers again, the open answers.
TEST_P(StuckStick, SeriesOnOtherVolumesAnswerWhileASecondSpellingIsAskedOfAStuckVolume) {
    SeriesBeside on(GetParam());
    TVMW_NEED_VOLUME(on.stuck);
    TVMW_NEED_VOLUME(on.other);
    const std::string desc = make_series(on.stuck, "rec");
    // Where case counts, a descriptor of the same parts; FAT and exFAT name
    // the series' own descriptor so.
    const std::string spelt = on.stuck.path("REC.MFW");
    struct stat there {};
    if (stat(on.stuck.real("REC.MFW").c_str(), &there) != 0) {
        ASSERT_EQ(_fm_mfw_write_desc(0, spelt.c_str(), "rec%03d.ts", 2, 1), FMR_OK);
    }
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    struct stat st {};
    ASSERT_EQ(stat(on.stuck.real().c_str(), &st), 0);
    tvmw::fm::fault::stall_folder_reads(static_cast<uint64_t>(st.st_dev));
    struct EndStall {
        ~EndStall() { tvmw::fm::fault::end_stall(); }
    } end_stall;
    Waiter call([spelt] {
        HANDLE_T g = NULL_HANDLE;
        const int32_t rc = x_fm_mfw_open(NULL_HANDLE, spelt.c_str(), FM_OPEN_READ, 0, 0, &g);
        return rc != FMR_OK ? rc : x_fm_mfw_close(g);
    });
    ASSERT_TRUE(until([&call] { return tvmw::fm::fault::stalled_syncs() > 0 || call.done().fired(); }));
    ASSERT_FALSE(call.done().fired()) << "the open never read the folder: " << call.done().wait();
    EXPECT_EQ(answers_or_release(
                  "the other volume's series", [&on] { return use_series_on(on.other); },
                  [] { tvmw::fm::fault::end_stall(); }),
              FMR_OK);
    tvmw::fm::fault::end_stall();
    EXPECT_EQ(call.done().wait(), FMR_OK);
    EXPECT_EQ(bounded([h] { return x_fm_mfw_close(h); }), FMR_OK);
}

// An analysis of the volume's free space: FMR_OK once it told the free
// space, FMR_CORE when it told a failure.
void analysed(HANDLE_T, void *pv_tag, uint32_t ui4_event, void *) {
    if (ui4_event == FM_MFW_EV_FREE_SPACE) static_cast<Event *>(pv_tag)->fire(FMR_OK);
    if (ui4_event == FM_MFW_EV_ANALYSE_FAIL) static_cast<Event *>(pv_tag)->fire(FMR_CORE);
}

int32_t analyse(const Volume &v) {
    // Kept when it never fires: the request may tell it later.
    auto *told = new Event;
    const std::string path = v.path();
    FM_MFW_ANALYSE_T a{};
    a.ps_path = path.c_str();
    a.pf_nfy = analysed;
    a.pv_tag = told;
    HANDLE_T req = NULL_HANDLE;
    int32_t rc = x_fm_mfw_analyse(&a, &req);
    if (rc == FMR_OK) rc = told->wait();
    if (rc != tvmw::test::fm_bounded::kHung) delete told;
    return rc;
}

// A series call inside the stuck stick: the last close of a recording
// (its part's sync, the descriptor's rewrite), or a recording's growth
// while the stick's removal is told to the series service. Series on the
// other volume open, read, close, delete and go with their volume, and its
// free space is analysed, meanwhile, as before the stick stopped (the
// control): a close held every close, creation and analysis on every
// volume, and the removal of a stick whose series a call held kept the
// series service from every other removal. Once the stick answers, the
// call answers, and a series told gone answers so from then on.
struct StuckSeriesCase {
    const char *name;
    bool close;  // the last close, else a write that grows the series
    bool gone;   // the stick's removal is told while the call waits
};

constexpr StuckSeriesCase kStuckSeriesCases[] = {
    {"the last close of a recording", true, false},
    {"a recording whose stick is told gone", false, true},
};

TEST_P(StuckStick, TheSeriesServiceAnswersForOtherVolumesWhileASeriesCallWaitsForIt) {
    for (const StuckSeriesCase &c : kStuckSeriesCases) {
        SCOPED_TRACE(c.name);
        SeriesBeside on(GetParam());
        TVMW_NEED_VOLUME(on.stuck);
        TVMW_NEED_VOLUME(on.other);
        const HANDLE_T h = open_at_end(make_series(on.stuck, "rec"));
        ASSERT_NE(h, NULL_HANDLE);
        const std::string more(100, 'r');
        auto write_more = [h, &more] {
            uint32_t put = 0;
            const int32_t rc = x_fm_mfw_write(h, more.data(), static_cast<uint32_t>(more.size()), &put);
            return rc != FMR_OK || put == more.size() ? rc : FMR_CORE;
        };
        if (c.close) {
            ASSERT_EQ(write_more(), FMR_OK);
        }
        auto elsewhere = [&on] {
            if (int32_t rc = use_series_on(on.other); rc != FMR_OK) return rc;
            return analyse(on.other);
        };
        EXPECT_EQ(bounded(elsewhere), FMR_OK) << "before the stick is stuck";
        Stuck stop(on.stuck);
        ASSERT_TRUE(stop.on());
        Waiter call([h, close = c.close, write_more] { return close ? x_fm_mfw_close(h) : write_more(); });
        const pid_t tid = call.tid();
        ASSERT_TRUE(until([tid, &stop, &call] { return stop.in_volume(tid) || call.done().fired(); }));
        ASSERT_FALSE(call.done().fired()) << "the call never reached the volume: " << call.done().wait();
        if (c.gone) {
            ASSERT_EQ(tvmw::fm::mfw::post_detach(on.stuck.path().c_str()), FMR_OK);
        }
        EXPECT_EQ(answers_or_release("the other volume's series", elsewhere, [&stop] { stop.resume(); }), FMR_OK);
        stop.resume();
        EXPECT_EQ(call.done().wait(), FMR_OK);
        EXPECT_EQ(read_real(on.stuck.real("rec002.ts")), more);
        if (c.gone) {
            FM_FILE_INFO_T info{};
            EXPECT_EQ(bounded([h, &info] { return x_fm_mfw_get_info_by_handle(h, &info); }), FMR_DEVICE_REMOVED);
        }
        if (!c.close) {
            EXPECT_EQ(bounded([h] { return x_fm_mfw_close(h); }), FMR_OK);
        }
    }
}

// A recording on the stick waits inside it (its growth's sync) when the
// stick's removal is told, and a stick at the same place then opens the
// series of the same path: the open answers at once, the going record
// being no series it may find (it waited for the stuck call on the stick
// that went). Where the driver can be stopped, a stopped one answers no
// open: the stick that stops answering is the test back end's syncs.
TEST_P(StuckStick, ASeriesOfThePathOfOneWhoseStuckStickWentOpensOnTheNextStick) {
    if (GetParam() != Kind::kTmpfs && GetParam() != Kind::kExt4) {
        GTEST_SKIP() << "a stopped FUSE driver reads nothing for the next stick";
    }
    SeriesBeside on(GetParam());
    TVMW_NEED_VOLUME(on.stuck);
    const std::string desc = make_series(on.stuck, "rec");
    const HANDLE_T h = open_at_end(desc);
    ASSERT_NE(h, NULL_HANDLE);
    Stuck stop(on.stuck);
    ASSERT_TRUE(stop.on());
    const std::string more(100, 'r');
    Waiter call([h, &more] { return write_whole(h, more); });
    ASSERT_TRUE(waits_inside(stop, call));
    ASSERT_EQ(tvmw::fm::mfw::post_detach(on.stuck.path().c_str()), FMR_OK);
    EXPECT_EQ(bounded([] { return tvmw::fm::mfw::worker_sync(); }), FMR_OK);
    auto again = std::make_shared<std::atomic<HANDLE_T>>(NULL_HANDLE);
    EXPECT_EQ(answers_or_release(
                  "the open of the next stick's series",
                  [desc, again] {
                      HANDLE_T h2 = NULL_HANDLE;
                      const int32_t rc = x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h2);
                      again->store(h2);
                      return rc;
                  },
                  [&stop] { stop.resume(); }),
              FMR_OK);
    stop.resume();
    EXPECT_EQ(call.done().wait(), FMR_OK);
    EXPECT_EQ(bounded([h] { return x_fm_mfw_close(h); }), FMR_OK);
    EXPECT_EQ(bounded([again] { return x_fm_mfw_close(again->load()); }), FMR_OK);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StuckStick, kStickKinds, tvmw::test::vol::kind_name);

// A full volume: the write that finds no room, a copy onto it and a new
// file's bytes answer FMR_NO_SPACE, and a raw store's copy onto a store
// there FS_RAWR_NO_SPACE with the store left whole, each beside its control
// on the same volume while it still had room. (fusefat answers a full
// volume with EPERM, which is no room's answer on any other volume: there
// the answer is only a failure.)
class FullVolume : public ::testing::TestWithParam<Kind> {};

int32_t copy_onto(const std::string &src, const std::string &dst) {
    return x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), nullptr);
}

TEST_P(FullVolume, EveryWriterAnswersNoSpace) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    Volume src(Kind::kTmpfs);
    TVMW_NEED_VOLUME(src);
    const std::string mib(1 << 20, 'c');
    ASSERT_EQ(fm_put(src.path("one.ts"), mib), FMR_OK);
    const int32_t full = v.kind() == Kind::kFat ? FMR_PERM_DENY : FMR_NO_SPACE;
    auto expect_full = [&](int32_t rc, const char *what) {
        if (v.kind() == Kind::kFat) {
            EXPECT_LT(rc, 0) << what;
        } else {
            EXPECT_EQ(rc, full) << what;
        }
    };

    // A raw store of 1 MiB on the source; one of 2048 bytes on the volume.
    ASSERT_EQ(fm_put(src.path("big.raw"), std::string(1 << 20, '\0')), FMR_OK);
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, src.path("big.raw").c_str()), FS_RAWR_OK);
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, v.path("small.raw").c_str()), FS_RAWR_OK);
    ASSERT_EQ(fs_raw_is_inited(NULL_HANDLE, v.path("small.raw").c_str()), 1);

    // With room: the controls.
    EXPECT_EQ(copy_onto(src.path("one.ts"), v.path("room.ts")), FMR_OK);
    EXPECT_EQ(fm_put(v.path("small"), "x"), FMR_OK);
    EXPECT_EQ(fs_raw_copy(NULL_HANDLE, src.path("big.raw").c_str(), NULL_HANDLE, v.path("room.raw").c_str()),
              FS_RAWR_OK);
    const std::string small_store = read_real(v.real("small.raw"));

    // The volume filled through one handle, a quarter MiB at a time.
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, v.path("fill").c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE, 0644, 0, &h), FMR_OK);
    const std::string chunk(256 << 10, 'f');
    int32_t rc = FMR_OK;
    size_t reported = 0;
    for (int i = 0; i < 512 && rc == FMR_OK; ++i) {
        uint32_t put = 0;
        rc = x_fm_write(h, chunk.data(), static_cast<uint32_t>(chunk.size()), &put);
        reported += put;
    }
    expect_full(rc, "x_fm_write at the end of the room");
    const int32_t closed = x_fm_close(h);
    EXPECT_TRUE(closed == FMR_OK || closed == full) << closed;
    // The bytes the writes reported are on the volume, whole.
    const std::string filled = read_real(v.real("fill"));
    EXPECT_GE(filled.size(), reported);
    EXPECT_EQ(filled.substr(0, reported), std::string(reported, 'f'));

    // Full: every writer says so.
    expect_full(copy_onto(src.path("one.ts"), v.path("late.ts")), "x_fm_copy_file");
    expect_full(fm_put(v.path("late"), std::string(1 << 20, 'l')), "a new file's bytes");
    const int32_t raw = fs_raw_copy(NULL_HANDLE, src.path("big.raw").c_str(), NULL_HANDLE, v.path("small.raw").c_str());
    if (v.kind() == Kind::kFat) {
        EXPECT_LT(raw, 0) << "fs_raw_copy onto a store";
    } else {
        EXPECT_EQ(raw, FS_RAWR_NO_SPACE) << "fs_raw_copy onto a store";
    }
    // What was written before stays: the store the raw copy found no room
    // over too (on the FUSE FAT driver, which cannot shorten a file again,
    // with zeros after it).
    EXPECT_EQ(read_real(v.real("room.ts")), mib);
    const std::string kept = read_real(v.real("small.raw"));
    EXPECT_TRUE(kept.compare(0, small_store.size(), small_store) == 0 &&
                (kept.size() == small_store.size() ||
                 (v.kind() == Kind::kFat && kept.find_first_not_of('\0', small_store.size()) == std::string::npos)))
        << "the store the raw copy was refused over";
    EXPECT_EQ(fs_raw_is_inited(NULL_HANDLE, v.path("small.raw").c_str()), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullVolume, kStickKinds, tvmw::test::vol::kind_name);

// Raw stores on each volume a set mounts, of lengths a whole number of the
// FUSE FAT driver's clusters (2 KiB on these images) and between: the
// set-up answers 0 only with a store there (that driver dropped the header
// of a new store of the least length: the write made through a handle that
// had written up to the end of a file one cluster long), and an object
// written up to the store's end is whole after a handle opened afresh grows
// the store past it.
class RawStoreVolumes : public ::testing::TestWithParam<Kind> {};

std::string raw_pattern(uint32_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

// Writes the object id of the bytes at the place realloc gives it.
void raw_put_obj(HANDLE_T h, uint32_t id, const std::string &bytes) {
    FS_RAW_HDR_T hdr{};
    uint32_t pos = 0, done = 0;
    ASSERT_EQ(fs_raw_write_lock(h), FS_RAWR_OK);
    EXPECT_EQ(fs_raw_realloc(h, id, static_cast<uint32_t>(bytes.size()), &hdr, &pos), FS_RAWR_OK) << id;
    uint64_t at = 0;
    EXPECT_EQ(x_fm_lseek(h, pos, FM_SEEK_BGN, &at), FMR_OK) << id;
    EXPECT_EQ(x_fm_write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &done), FMR_OK) << id;
    EXPECT_EQ(done, bytes.size()) << id;
    EXPECT_EQ(fs_raw_unlock(h), FS_RAWR_OK);
}

std::string raw_get_obj(HANDLE_T h, uint32_t id) {
    FS_RAW_HDR_T hdr{};
    uint32_t pos = 0, size = 0, done = 0;
    std::string got;
    if (fs_raw_read_lock(h) != FS_RAWR_OK) return "(no lock)";
    if (fs_raw_seek_obj(h, &hdr, id, &pos, &size) == FS_RAWR_OK) {
        got.assign(size, '\0');
        if (x_fm_read(h, got.data(), size, &done) != FMR_OK) done = 0;
        got.resize(done);
    }
    (void)fs_raw_unlock(h);
    return got;
}

TEST_P(RawStoreVolumes, AStoreIsMadeAndGrownWhole) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    // The FUSE FAT driver refuses a write that starts at the end of a file
    // shorter than a cluster, and puts writes made after a file was
    // lengthened by writing in other places than asked: a growth is not
    // tried there. The kernel's vfat on the set has neither fault.
    const bool grows = v.kind() != Kind::kFat;
    // 2048: made by the set-up itself, at the least length.
    for (const uint32_t size : {2048u, 4096u, 6144u, 3000u}) {
        SCOPED_TRACE(size);
        const std::string path = v.path("s" + std::to_string(size) + ".raw");
        if (size != FS_RAW_MIN_STORAGE) {
            ASSERT_EQ(fm_put(path, std::string(size, 'x')), FMR_OK);
        }
        ASSERT_EQ(fs_raw_init(NULL_HANDLE, path.c_str()), FS_RAWR_OK);
        EXPECT_EQ(fs_raw_is_inited(NULL_HANDLE, path.c_str()), 1) << "a store answered made";
        // A copy onto a new name answers 0 only with the store there (the
        // FUSE FAT driver drops the header written after a body that reached
        // the end of a target one cluster long: answered as a failure).
        const std::string copy = v.path("c" + std::to_string(size) + ".raw");
        const int32_t crc = fs_raw_copy(NULL_HANDLE, path.c_str(), NULL_HANDLE, copy.c_str());
        if (v.kind() != Kind::kFat) {
            EXPECT_EQ(crc, FS_RAWR_OK) << "the copy";
        }
        if (crc == FS_RAWR_OK) {
            EXPECT_EQ(fs_raw_is_inited(NULL_HANDLE, copy.c_str()), 1) << "a copy answered made";
            EXPECT_TRUE(read_real(v.real("c" + std::to_string(size) + ".raw")) ==
                        read_real(v.real("s" + std::to_string(size) + ".raw")));
        } else {
            EXPECT_EQ(fs_raw_is_inited(NULL_HANDLE, copy.c_str()), 0) << "a failed copy left a store";
        }
        if (size == FS_RAW_MIN_STORAGE || !grows) continue;
        // An object up to the store's end, and the handle closed.
        const std::string first = raw_pattern(size - FS_RAW_HDR_SIZE, size);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(fs_raw_is_inited_ex(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, &h), 1);
        raw_put_obj(h, 1, first);
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        // A new handle: the next object grows the store past the first.
        const std::string second = raw_pattern(5000, size + 1);
        ASSERT_EQ(fs_raw_is_inited_ex(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, &h), 1);
        raw_put_obj(h, 2, second);
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        ASSERT_EQ(fs_raw_is_inited_ex(NULL_HANDLE, path.c_str(), FM_OPEN_READ, &h), 1);
        EXPECT_TRUE(raw_get_obj(h, 1) == first) << "the object at the old end";
        EXPECT_TRUE(raw_get_obj(h, 2) == second) << "the object past it";
        EXPECT_EQ(x_fm_close(h), FMR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RawStoreVolumes, kStickKinds, tvmw::test::vol::kind_name);

}  // namespace
