// Sticks that stop answering or fill up, on the volumes a set mounts (FAT
// and exFAT through FUSE, NTFS through ntfs-3g, ext4 and tmpfs beside
// them): a call waiting for a stuck stick (its FUSE driver stopped, or its
// syncs stalled by the test back end) holds up nothing on another volume,
// and a full volume is answered as one by every call that writes.
// test-program: volumes (a mount namespace of its own, entered before main)
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "storage/fm_bounded.h"
#include "storage/fm_env.h"
#include "storage/linux/fm_linux_fault.h"
#include "storage/real_volume.h"
#include "x_fm.h"
#include "x_fs_raw.h"

namespace {

::testing::Environment *const kStuckStickEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::fm_put;
using tvmw::test::read_real;
using tvmw::test::uniq;
using tvmw::test::fm_bounded::bounded;
using tvmw::test::fm_bounded::Event;
using tvmw::test::fm_bounded::until;
using tvmw::test::vol::Kind;
using tvmw::test::vol::Volume;

const auto kStickKinds = ::testing::Values(Kind::kTmpfs, Kind::kExt4, Kind::kFat, Kind::kExfat, Kind::kNtfs);

// A stick that stops answering for the scope, and answers again at its
// end whatever the test found: its FUSE driver stopped (SIGSTOP), or where
// the kernel serves the volume (ext4, tmpfs) the test back end's syncs of
// the volume made to wait.
class Stuck {
public:
    explicit Stuck(const Volume &v) : pid_(v.driver()) {
        if (pid_ > 0) {
            on_ = kill(pid_, SIGSTOP) == 0;
            // Every thread of the driver stopped: one still running could
            // answer a request after the signal was sent.
            if (on_) {
                EXPECT_TRUE(until([this] { return all_stopped(); })) << "the driver did not stop";
            }
            return;
        }
        struct stat st {};
        on_ = stat(v.real().c_str(), &st) == 0;
        if (on_) tvmw::fm::fault::stall_syncs(static_cast<uint64_t>(st.st_dev));
    }
    ~Stuck() { resume(); }
    Stuck(const Stuck &) = delete;
    Stuck &operator=(const Stuck &) = delete;
    bool on() const { return on_; }
    // The call on thread tid waits for the stick now: in its sync, or in
    // any call into the volume (not in a wait for a lock of the library's).
    bool in_volume(pid_t tid) const { return pid_ > 0 ? waits_for_driver(tid) : tvmw::fm::fault::stalled_syncs() > 0; }
    void resume() {
        if (!on_) return;
        if (pid_ > 0) {
            (void)kill(pid_, SIGCONT);  // our child: cannot fail
        } else {
            tvmw::fm::fault::end_stall();
        }
        on_ = false;
    }

private:
    // Whether the thread waits for the FUSE driver's answer now: the kernel
    // function it sleeps in (system call numbers would not do: under an
    // emulator they are the host's).
    static bool waits_for_driver(pid_t tid) {
        std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/wchan");
        std::string w;
        f >> w;
        return w.find("fuse") != std::string::npos || w.find("request_wait") != std::string::npos;
    }

    bool all_stopped() const {
        const std::string dir = "/proc/" + std::to_string(pid_) + "/task";
        DIR *d = opendir(dir.c_str());
        if (d == nullptr) return false;
        bool all = true;
        while (struct dirent *de = readdir(d)) {
            if (de->d_name[0] == '.') continue;
            std::ifstream f(dir + "/" + de->d_name + "/stat");
            std::string line;
            std::getline(f, line);
            const size_t paren = line.rfind(')');
            if (paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'T') all = false;
        }
        (void)closedir(d);  // read only
        return all;
    }

    pid_t pid_;
    bool on_ = false;
};

// A call on a thread of its own, whose system thread id is known. A call
// that never comes back keeps what it uses (left behind with the run).
class Waiter {
public:
    explicit Waiter(std::function<int32_t()> fn) {
        std::thread([s = s_, fn] {
            s->tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
            s->done.fire(fn());
        }).detach();
    }
    pid_t tid() {
        EXPECT_TRUE(until([s = s_] { return s->tid.load() != 0; }));
        return s_->tid.load();
    }
    Event &done() { return s_->done; }

private:
    struct Shared {
        std::atomic<pid_t> tid{0};
        Event done;
    };
    std::shared_ptr<Shared> s_ = std::make_shared<Shared>();
};

// Open, write and close a new file, then open, read and close it: a
// client's calls on another volume, each bounded.
int32_t use_other_volume(const Volume &other) {
    const std::string path = other.path(uniq("w"));
    if (int32_t rc = fm_put(path, "other volume"); rc != FMR_OK) return rc;
    HANDLE_T h = NULL_HANDLE;
    if (int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h); rc != FMR_OK) return rc;
    char buf[32] = {};
    uint32_t got = 0;
    const int32_t rc = x_fm_read(h, buf, sizeof buf, &got);
    const int32_t closed = x_fm_close(h);
    if (rc != FMR_OK) return rc;
    if (std::string(buf, got) != "other volume") return FMR_CORE;
    return closed;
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
