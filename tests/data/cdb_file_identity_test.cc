// What a save to a path takes for its own while it writes, on a volume whose
// numbers change as FAT's and exFAT's do once the kernel forgets a file or
// folder, and with another program that swaps the path's folder behind the
// file manager's back: a save nobody disturbed answers 0 with the new
// content; a disturbed one answers its error and leaves every file that is
// not its own as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "data/cdb_file_env.h"
#include "storage/linux/fm_linux_vol_seam.h"

namespace {

using tvmw::test::body;
using tvmw::test::kU32;
using tvmw::test::real;
using tvmw::test::ScopedDb;
using tvmw::test::small_def;
using tvmw::test::uniq;
using tvmw::test::WriteScope;

::testing::Environment *const g_ident_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

// The common data's converter of a save: a copy that runs the test's hook
// first, once (the save writes while it runs).
std::function<void()> g_ident_hook;
void ident_conv(const void *pv_src, uint16_t ui2_len, void *pv_dest) {
    if (g_ident_hook) {
        const std::function<void()> hook = g_ident_hook;
        g_ident_hook = nullptr;
        hook();
    }
    std::memcpy(pv_dest, pv_src, ui2_len);
}

enum class Disturb { kNothing, kRenumber, kSwapFolder };
struct DisturbCase {
    const char *name;
    Disturb what;
};
const DisturbCase kDisturbs[] = {
    {"control", Disturb::kNothing},
    {"numbered_anew", Disturb::kRenumber},
    {"folder_swapped_by_another_program", Disturb::kSwapFolder},
};

// During the writing of "<path>.tmp" (from the first list's converter, after
// the skip test), every number changes (memory pressure on a FAT or exFAT
// stick): the save completes. Or another program renames the path's folder
// and makes a new one holding its own "s.cdb" and "s.cdb.tmp": the save
// answers DBR_FILE_WRITE, both of that program's files keep their bytes, and
// the moved folder keeps the old saved file.
TEST(CdbSaveIdentity, ASaveTakesForItsOwnOnlyWhatItHolds) {
    const std::string mp = tvmw::test::attach_volume(uniq("cdbident"));
    ScopedDb a(uniq("ia"), small_def(), {kU32});
    ScopedDb b_old(uniq("io"), small_def(), {kU32});
    ScopedDb b_new(uniq("in"), small_def(), {kU32});
    for (auto [h, n] : {std::pair<HANDLE_T, uint32_t>{a.h(), 4}, {b_old.h(), 3}, {b_new.h(), 6}}) {
        WriteScope w(h);
        for (uint32_t i = 0; i < n; ++i) tvmw::test::add_small(h, 1, 2, i, "svc", 0.5f, 1, 2);
    }
    const uint8_t common[4] = {1, 2, 3, 4};
    {
        WriteScope w(a.h());
        ASSERT_EQ(db_write_common(a.h(), common, sizeof common), DBR_OK);
    }
    for (const DisturbCase &c : kDisturbs) {
        SCOPED_TRACE(c.name);
        const std::string d = mp + "/" + uniq("d");
        const std::string moved = d + "m";
        const std::string path = d + "/s.cdb";
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
        const DB_SAVE_ENTRY_T old_entries[] = {{a.h(), nullptr, nullptr}, {b_old.h(), nullptr, nullptr}};
        ASSERT_EQ(x_db_save_to_path(NULL_HANDLE, path.c_str(), old_entries, 2), DBR_OK);
        const std::string old_bytes = tvmw::test::read_real(real(path));
        const std::string theirs = "a file of another program";
        const std::string theirs_tmp = "another file of it";
        bool ran = false;
        g_ident_hook = [&] {
            ran = true;
            if (c.what == Disturb::kRenumber) tvmw::fm::linux_renumber_closed();
            if (c.what != Disturb::kSwapFolder) return;
            EXPECT_EQ(rename(real(d).c_str(), real(moved).c_str()), 0);
            EXPECT_EQ(mkdir(real(d).c_str(), 0755), 0);
            tvmw::test::write_real(real(path), theirs);
            tvmw::test::write_real(real(path + ".tmp"), theirs_tmp);
        };
        // The skip test converts too: the hook waits for the write.
        const DB_SAVE_ENTRY_T new_entries[] = {{a.h(), nullptr, ident_conv}, {b_new.h(), nullptr, nullptr}};
        g_ident_hook = [hook = g_ident_hook] { g_ident_hook = hook; };
        const int32_t rc = x_db_save_to_path(NULL_HANDLE, path.c_str(), new_entries, 2);
        g_ident_hook = nullptr;
        EXPECT_TRUE(ran) << "the hook did not run while the new file was written";
        if (c.what != Disturb::kSwapFolder) {
            EXPECT_EQ(rc, DBR_OK);
            HANDLE_T f = NULL_HANDLE;
            ASSERT_EQ(x_db_open_saved(NULL_HANDLE, path.c_str(), &f), DBR_OK);
            HANDLE_T h = NULL_HANDLE;
            const std::string name = uniq("il");
            const auto def = small_def();
            ASSERT_EQ(
                db_load_from_file(name.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &h),
                DBR_OK);
            EXPECT_EQ(body(h), body(a.h()));
            EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
            EXPECT_EQ(x_fm_close(f), FMR_OK);
            continue;
        }
        EXPECT_EQ(rc, DBR_FILE_WRITE);
        EXPECT_EQ(tvmw::test::read_real(real(path)), theirs) << "the other program's file was replaced";
        EXPECT_EQ(tvmw::test::read_real(real(path + ".tmp")), theirs_tmp) << "the other program's file was changed";
        EXPECT_TRUE(tvmw::test::read_real(real(moved + "/s.cdb")) == old_bytes) << "the old saved file did not stay";
    }
    tvmw::test::detach_volume(mp);
}

// A file at "<path>.tmp.old" when a save starts, beside a saved file: what a
// cut of an earlier save left (a saved file moved aside) goes, and the save
// completes; another program's file of that name is not the library's to
// delete: it keeps its bytes, and the save moves the old file aside under
// the next name ("<path>.tmp.old1") and completes.
struct SideNameCase {
    const char *name;
    bool b_left_over;  // the file is a saved file (else another program's text)
    int32_t i4_rc;
};
const SideNameCase kSideNames[] = {
    {"left_over_of_a_cut_save", true, DBR_OK},
    {"another_programs_file", false, DBR_OK},
};

TEST(CdbSaveIdentity, AFileAtTheOldFilesSideNameGoesOnlyWhenASaveLeftIt) {
    const std::string mp = tvmw::test::attach_volume(uniq("cdbside"));
    ScopedDb a(uniq("sa"), small_def(), {kU32});
    ScopedDb b(uniq("sb"), small_def(), {kU32});
    {
        WriteScope w(a.h());
        tvmw::test::add_small(a.h(), 1, 2, 3, "svc", 0.5f, 1, 2);
    }
    for (const SideNameCase &c : kSideNames) {
        SCOPED_TRACE(c.name);
        const std::string path = mp + "/" + uniq("s") + ".cdb";
        const DB_SAVE_ENTRY_T first[] = {{a.h(), nullptr, nullptr}};
        ASSERT_EQ(x_db_save_to_path(NULL_HANDLE, path.c_str(), first, 1), DBR_OK);
        const std::string saved = tvmw::test::read_real(real(path));
        const std::string side = c.b_left_over ? saved : std::string("notes of another program");
        tvmw::test::write_real(real(path + ".tmp.old"), side);
        const DB_SAVE_ENTRY_T second[] = {{b.h(), nullptr, nullptr}};
        EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, path.c_str(), second, 1), c.i4_rc);
        struct stat st {};
        if (c.b_left_over) {
            EXPECT_NE(stat(real(path + ".tmp.old").c_str(), &st), 0) << "the left-over stayed";
            EXPECT_NE(tvmw::test::read_real(real(path)), saved) << "the new content is not in place";
        } else {
            EXPECT_EQ(tvmw::test::read_real(real(path + ".tmp.old")), side) << "another program's file was changed";
            EXPECT_NE(tvmw::test::read_real(real(path)), saved) << "the new content is not in place";
            EXPECT_NE(stat(real(path + ".tmp.old1").c_str(), &st), 0) << "the old file moved aside stayed";
        }
        EXPECT_NE(stat(real(path + ".tmp").c_str(), &st), 0) << "the new file stayed";
    }
    tvmw::test::detach_volume(mp);
}

// Two spellings that exFAT takes for one name through its up-case table
// ("\xC3\x89t\xC3\xA9.cdb" and "\xC3\xA9T\xC3\x89.cdb", accented capitals and
// small letters): while a save of one writes (its converter runs), a save
// of the other from another thread does not complete; it does once the
// first has answered. The test back end keeps the two names apart; the
// turn is the same on every volume.
TEST(CdbSaveIdentity, SavesOfTwoSpellingsOfOneExfatNameTakeTurns) {
    const std::string mp = tvmw::test::attach_volume(uniq("cdbspell"));
    ScopedDb a(uniq("pa"), small_def(), {kU32});
    ScopedDb b(uniq("pb"), small_def(), {kU32});
    for (const HANDLE_T h : {a.h(), b.h()}) {
        WriteScope w(h);
        tvmw::test::add_small(h, 1, 2, 3, "svc", 0.5f, 1, 2);
        const uint8_t common[4] = {1, 2, 3, 4};
        ASSERT_EQ(db_write_common(h, common, sizeof common), DBR_OK);
    }
    const std::string first = mp + "/\xC3\x89t\xC3\xA9.cdb";
    const std::string second = mp + "/\xC3\xA9T\xC3\x89.cdb";
    std::future<int32_t> other;
    bool done_meanwhile = true;
    g_ident_hook = [&] {
        other = std::async(std::launch::async, [&] {
            const DB_SAVE_ENTRY_T e[] = {{b.h(), nullptr, nullptr}};
            return x_db_save_to_path(NULL_HANDLE, second.c_str(), e, 1);
        });
        // A save of a few records takes milliseconds: one that was let
        // through has answered long before this.
        done_meanwhile = other.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
    };
    const DB_SAVE_ENTRY_T e[] = {{a.h(), nullptr, ident_conv}};
    EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, first.c_str(), e, 1), DBR_OK);
    g_ident_hook = nullptr;
    ASSERT_TRUE(other.valid()) << "the converter did not run";
    EXPECT_FALSE(done_meanwhile) << "the other spelling's save ran while the first one wrote";
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the second save hangs";
    EXPECT_EQ(other.get(), DBR_OK);
    tvmw::test::detach_volume(mp);
}

// A saved file with its seal, and the same file without it (what saves
// wrote before the seal existed, byte for byte): each opens, gives its
// lists in order, and a load past the last list answers DBR_FILE_READ in
// both, as a host or an older set that loads one list too many meets the
// end of the file. A save of the same lists over either writes nothing.
TEST(CdbSaveIdentity, ASavedFileReadsAlikeWithAndWithoutItsSeal) {
    const std::string mp = tvmw::test::attach_volume(uniq("cdbseal"));
    ScopedDb a(uniq("ra"), small_def(), {kU32});
    ScopedDb b(uniq("rb"), small_def(), {kU32});
    for (auto [h, n] : {std::pair<HANDLE_T, uint32_t>{a.h(), 4}, {b.h(), 6}}) {
        WriteScope w(h);
        for (uint32_t i = 0; i < n; ++i) tvmw::test::add_small(h, 1, 2, i + n, "svc", 0.5f, 1, 2);
    }
    const std::string path = mp + "/s.cdb";
    const DB_SAVE_ENTRY_T e[] = {{a.h(), nullptr, nullptr}, {b.h(), nullptr, nullptr}};
    ASSERT_EQ(x_db_save_to_path(NULL_HANDLE, path.c_str(), e, 2), DBR_OK);
    const std::string sealed = tvmw::test::read_real(real(path));
    constexpr size_t kSealLen = 75;
    ASSERT_GT(sealed.size(), kSealLen);
    for (const bool with_seal : {true, false}) {
        SCOPED_TRACE(with_seal ? "sealed" : "saved before the seal");
        const std::string file = with_seal ? sealed : sealed.substr(0, sealed.size() - kSealLen);
        tvmw::test::write_real(real(path), file);
        HANDLE_T f = NULL_HANDLE;
        ASSERT_EQ(x_db_open_saved(NULL_HANDLE, path.c_str(), &f), DBR_OK);
        const auto def = small_def();
        for (const HANDLE_T want : {a.h(), b.h(), HANDLE_T{NULL_HANDLE}}) {
            HANDLE_T h = NULL_HANDLE;
            const std::string name = uniq("rl");
            const int32_t rc =
                db_load_from_file(name.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &h);
            if (want == NULL_HANDLE) {
                EXPECT_EQ(rc, DBR_FILE_READ) << "a load past the last list";
                continue;
            }
            ASSERT_EQ(rc, DBR_OK);
            EXPECT_EQ(body(h), body(want));
            EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
        }
        EXPECT_EQ(x_fm_close(f), FMR_OK);
        EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, path.c_str(), e, 2), DBR_OK);
        EXPECT_TRUE(tvmw::test::read_real(real(path)) == file) << "an unchanged save wrote";
    }
    tvmw::test::detach_volume(mp);
}

}  // namespace
