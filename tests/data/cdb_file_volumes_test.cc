// test-program: volumes  a mount namespace of its own, entered before main
// Saves to a path on the volumes a set mounts (exFAT through FUSE, ext4 as
// the control; FUSE FAT skips, see below), with the kernel forgetting inodes while the new
// file is written (FAT's and exFAT's drivers then number files and folders
// anew): a save nobody disturbed answers 0 and its content opens, from a
// first save and over a saved file, and no side file stays.
#include <fstream>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/cdb_file_env.h"
#include "storage/fm_bounded.h"
#include "storage/real_volume.h"
#include "storage/stuck_stick.h"

namespace {

using tvmw::test::ScopedDb;
using tvmw::test::fm_bounded::answers_or_release;
using tvmw::test::fm_bounded::until;
using tvmw::test::stuck::Stuck;
using tvmw::test::stuck::Waiter;
using tvmw::test::vol::Kind;
using tvmw::test::vol::Volume;

::testing::Environment *const g_vol_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

// The common data's converter: the kernel forgets every inode nobody holds
// (and the test back end renumbers them) while the save writes.
bool g_forget = false;
Kind g_kind = Kind::kExt4;  // the volume the forgetting save writes to
void forgetting_conv(const void *pv_src, uint16_t ui2_len, void *pv_dest) {
    if (g_forget) tvmw::test::vol::forget_numbers(g_kind);
    std::memcpy(pv_dest, pv_src, ui2_len);
}

std::string loaded(const std::string &path) {
    HANDLE_T f = NULL_HANDLE;
    if (x_db_open_saved(NULL_HANDLE, path.c_str(), &f) != DBR_OK) return "(none)";
    HANDLE_T h = NULL_HANDLE;
    const std::string name = tvmw::test::uniq("vl");
    const auto def = tvmw::test::small_def();
    std::string out = "(not loaded)";
    if (db_load_from_file(name.c_str(), 6, def.data(), 1, &tvmw::test::kU32, f, nullptr, nullptr, nullptr, nullptr,
                          &h) == DBR_OK) {
        out = tvmw::test::body(h);
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    }
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    return out;
}

class SaveVolume : public ::testing::TestWithParam<Kind> {};

TEST_P(SaveVolume, ASaveUnderEvictionCompletes) {
    // A save reads each object's stored CRC back before it writes the next
    // bytes: fusefat then loses that write (see storage/real_volume.h).
    if (GetParam() == Kind::kFat) GTEST_SKIP() << "fusefat loses a write that grows a file after a read of its end";
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ScopedDb lists[2] = {{tvmw::test::uniq("va"), tvmw::test::small_def(), {tvmw::test::kU32}},
                         {tvmw::test::uniq("vb"), tvmw::test::small_def(), {tvmw::test::kU32}}};
    for (uint32_t i = 0; i < 2; ++i) {
        tvmw::test::WriteScope w(lists[i].h());
        for (uint32_t r = 0; r < 5 + 3 * i; ++r) tvmw::test::add_small(lists[i].h(), 1, 2, r, "svc", 0.5f, 1, 2);
        const uint8_t common[4] = {1, 2, 3, static_cast<uint8_t>(i)};
        ASSERT_EQ(db_write_common(lists[i].h(), common, sizeof common), DBR_OK);
    }
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("d").c_str(), 0755), FMR_OK);
    const std::string path = v.path("d/lists.cdb");
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "first save" : "over a saved file");
        const DB_SAVE_ENTRY_T e[] = {{lists[i].h(), nullptr, forgetting_conv}};
        g_kind = GetParam();
        g_forget = true;
        EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, path.c_str(), e, 1), DBR_OK);
        g_forget = false;
        EXPECT_EQ(loaded(path), tvmw::test::body(lists[i].h()));
        for (const char *side : {".tmp", ".tmp.old"}) {
            struct stat st;
            EXPECT_NE(lstat(v.real(std::string("d/lists.cdb") + side).c_str(), &st), 0) << side << " stayed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveVolume, ::testing::Values(Kind::kExt4, Kind::kFat, Kind::kExfat),
                         tvmw::test::vol::kind_name);

// A reader holds each saved file it opened (the host's own handle from
// x_db_open_saved, or another program) across the next saves: every save
// answers 0 and its content is the saved one, until every name an old file
// moves aside to is held (ten): that save answers DBR_FILE_WRITE with the
// last content in force. The old files moved aside go once their readers
// have let go (at the next save).
class SaveBesideReaders : public ::testing::TestWithParam<Kind> {};

TEST_P(SaveBesideReaders, SavesGoOnWhileReadersHoldOlderFiles) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    const std::string path = v.path("lists.cdb");
    std::vector<HANDLE_T> readers;
    std::string last_saved;
    for (uint32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        ScopedDb list(tvmw::test::uniq("vr"), tvmw::test::small_def(), {tvmw::test::kU32});
        {
            tvmw::test::WriteScope w(list.h());
            for (uint32_t r = 0; r < 3 + i; ++r) tvmw::test::add_small(list.h(), 1, 2, r, "svc", 0.5f, 1, 2);
        }
        const DB_SAVE_ENTRY_T e[] = {{list.h(), nullptr, nullptr}};
        if (i == 11) {
            EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, path.c_str(), e, 1), DBR_FILE_WRITE);
            EXPECT_EQ(loaded(path), last_saved);
            break;
        }
        EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, path.c_str(), e, 1), DBR_OK);
        last_saved = tvmw::test::body(list.h());
        EXPECT_EQ(loaded(path), last_saved);
        HANDLE_T f = NULL_HANDLE;
        ASSERT_EQ(x_db_open_saved(NULL_HANDLE, path.c_str(), &f), DBR_OK);
        readers.push_back(f);
    }
    for (const HANDLE_T f : readers) EXPECT_EQ(x_fm_close(f), FMR_OK);
    ScopedDb last(tvmw::test::uniq("vr"), tvmw::test::small_def(), {tvmw::test::kU32});
    const DB_SAVE_ENTRY_T e[] = {{last.h(), nullptr, nullptr}};
    EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, path.c_str(), e, 1), DBR_OK);
    for (const char *side : {".tmp", ".tmp.old", ".tmp.old1", ".tmp.old9"}) {
        struct stat st;
        EXPECT_NE(lstat(v.real(std::string("lists.cdb") + side).c_str(), &st), 0) << side << " stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveBesideReaders, ::testing::Values(Kind::kTmpfs, Kind::kExfat, Kind::kNtfs),
                         tvmw::test::vol::kind_name);

// A save, or an open of a saved file, of "chan.cdb" on a stick that stops
// answering while the call is inside it (its FUSE driver stopped; on tmpfs
// the test back end's syncs of the volume made to wait): a save and an open
// of a file of the same name on another volume answer meanwhile, as before
// the stick stopped (the control). After the stick answers again, the
// waiting call completes.
class StuckSave : public ::testing::TestWithParam<Kind> {};

// A save of a list of its own to path, then the open of what it saved.
int32_t save_and_open(const std::string &path) {
    ScopedDb list(tvmw::test::uniq("so"), tvmw::test::small_def(), {tvmw::test::kU32});
    {
        tvmw::test::WriteScope w(list.h());
        tvmw::test::add_small(list.h(), 1, 2, 3, "svc", 0.5f, 1, 2);
    }
    const DB_SAVE_ENTRY_T e[] = {{list.h(), nullptr, nullptr}};
    if (int32_t rc = x_db_save_to_path(NULL_HANDLE, path.c_str(), e, 1); rc != DBR_OK) return rc;
    HANDLE_T f = NULL_HANDLE;
    if (int32_t rc = x_db_open_saved(NULL_HANDLE, path.c_str(), &f); rc != DBR_OK) return rc;
    return x_fm_close(f);
}

TEST_P(StuckSave, SavesOfTheSameNameElsewhereAnswerWhileOneWaitsForTheStick) {
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "x_db_open_saved" : "x_db_save_to_path");
        Volume stuck(GetParam());
        TVMW_NEED_VOLUME(stuck);
        Volume other(Kind::kTmpfs);
        TVMW_NEED_VOLUME(other);
        if (open && stuck.driver() <= 0) continue;  // an open syncs nothing: only a stopped driver holds it
        const std::string path = stuck.path("chan.cdb");
        ASSERT_EQ(save_and_open(path), DBR_OK);
        ASSERT_EQ(save_and_open(other.path("chan.cdb")), DBR_OK) << "before the stick is stuck";
        ScopedDb list(tvmw::test::uniq("ss"), tvmw::test::small_def(), {tvmw::test::kU32});
        {
            tvmw::test::WriteScope w(list.h());
            tvmw::test::add_small(list.h(), 1, 2, 4, "svc", 0.5f, 1, 2);
        }
        Stuck stop(stuck);
        ASSERT_TRUE(stop.on());
        const HANDLE_T h = list.h();
        Waiter call([path, h, open] {
            if (open) {
                HANDLE_T f = NULL_HANDLE;
                const int32_t rc = x_db_open_saved(NULL_HANDLE, path.c_str(), &f);
                return rc != DBR_OK ? rc : x_fm_close(f);
            }
            const DB_SAVE_ENTRY_T e[] = {{h, nullptr, nullptr}};
            return x_db_save_to_path(NULL_HANDLE, path.c_str(), e, 1);
        });
        const pid_t tid = call.tid();
        ASSERT_TRUE(until([tid, &stop, &call] { return stop.in_volume(tid) || call.done().fired(); }));
        ASSERT_FALSE(call.done().fired()) << "the call never reached the volume: " << call.done().wait();
        for (const std::string &elsewhere : {other.path("chan.cdb"), other.path("CHAN.CDB")}) {
            EXPECT_EQ(
                answers_or_release(
                    elsewhere.c_str(), [elsewhere] { return save_and_open(elsewhere); }, [&stop] { stop.resume(); }),
                DBR_OK);
        }
        stop.resume();
        EXPECT_EQ(call.done().wait(), DBR_OK);
        if (!open) {
            EXPECT_EQ(loaded(path), tvmw::test::body(h));
        }
    }
}

// Whether the thread sleeps now (in the kernel or on a lock).
bool sleeping(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && (stat[end + 2] == 'S' || stat[end + 2] == 'D');
}

// Saves of sixteen different paths on a stuck stick, each inside it (in
// its sync, or in any call into a stopped driver): a save and an open on
// another volume answer meanwhile, as before the stick stopped (the
// control). Saves under way at once were sixteen at most, and the next
// waited for one of those to end.
TEST_P(StuckSave, ASaveElsewhereAnswersWhileSixteenWaitForTheStick) {
    constexpr int kStuckSaves = 16;
    Volume stuck(GetParam());
    TVMW_NEED_VOLUME(stuck);
    Volume other(Kind::kTmpfs);
    TVMW_NEED_VOLUME(other);
    ScopedDb list(tvmw::test::uniq("sx"), tvmw::test::small_def(), {tvmw::test::kU32});
    {
        tvmw::test::WriteScope w(list.h());
        tvmw::test::add_small(list.h(), 1, 2, 5, "svc", 0.5f, 1, 2);
    }
    ASSERT_EQ(save_and_open(other.path("chan.cdb")), DBR_OK) << "before the stick is stuck";
    // A folder of each save's own: in one folder, the system's lock of the
    // folder would keep all but one from the stopped driver.
    auto path_of = [&stuck](int i) { return stuck.path("d" + std::to_string(i) + "/s.cdb"); };
    for (int i = 0; i < kStuckSaves; ++i) {
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, stuck.path("d" + std::to_string(i)).c_str(), 0755), FMR_OK);
    }
    Stuck stop(stuck);
    ASSERT_TRUE(stop.on());
    const HANDLE_T h = list.h();
    std::vector<std::unique_ptr<Waiter>> calls;
    for (int i = 0; i < kStuckSaves; ++i) {
        const std::string path = path_of(i);
        calls.push_back(std::make_unique<Waiter>([path, h] {
            const DB_SAVE_ENTRY_T e[] = {{h, nullptr, nullptr}};
            return x_db_save_to_path(NULL_HANDLE, path.c_str(), e, 1);
        }));
    }
    for (auto &c : calls) {
        const pid_t tid = c->tid();
        Waiter &call = *c;
        // Where the stall holds syncs, every save waits in its own: the
        // count says all are in. Behind a stopped driver a save may also
        // wait for another save's hold of the same stuck volume (its names
        // already known to the system, it reaches the library's own lock of
        // the volume first): stuck all the same.
        ASSERT_TRUE(until([tid, &stop, &call, &stuck] {
            return (stuck.driver() > 0 ? stop.in_volume(tid) || sleeping(tid)
                                       : tvmw::fm::fault::stalled_syncs() >= static_cast<uint32_t>(kStuckSaves)) ||
                   call.done().fired();
        }));
        ASSERT_FALSE(call.done().fired()) << "a save never reached the volume: " << call.done().wait();
    }
    const std::string elsewhere = other.path("chan.cdb");
    EXPECT_EQ(
        answers_or_release(
            "a save on another volume", [elsewhere] { return save_and_open(elsewhere); }, [&stop] { stop.resume(); }),
        DBR_OK);
    stop.resume();
    for (int i = 0; i < kStuckSaves; ++i) {
        EXPECT_EQ(calls[static_cast<size_t>(i)]->done().wait(), DBR_OK) << i;
        EXPECT_EQ(loaded(path_of(i)), tvmw::test::body(h)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StuckSave, ::testing::Values(Kind::kTmpfs, Kind::kExfat), tvmw::test::vol::kind_name);

}  // namespace
