// Saving databases to a path over a volume whose power can be cut after any
// number of bytes written or any namespace step: the saved file always
// loads with the old content or the new one. The same cut during an
// in-place save shows the loss the path helper avoids.
#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "data/cdb_file_env.h"
#include "os/os_seams.h"
#include "tests/storage/fixture_fs.h"
#include "tests/support/ending_thread.h"

namespace {

using tvmw::test::add_small;
using tvmw::test::body;
using tvmw::test::content_text;
using tvmw::test::kU32;
using tvmw::test::make_dev;
using tvmw::test::ScopedDb;
using tvmw::test::small_def;
using tvmw::test::uniq;
using tvmw::test::WriteScope;
namespace fx = tvmw::test::fixture;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

void fill(HANDLE_T h, uint32_t n, uint32_t base) {
    WriteScope w(h);
    for (uint32_t i = 0; i < n; ++i) {
        std::string s = "svc " + std::to_string(base + i);
        add_small(h, static_cast<uint8_t>(i), static_cast<uint16_t>(base), base + i, s.c_str(), 0.25f * i, 1, 2);
    }
}

// One list that stays and one that changes between two saves (the new one
// is longer, so that it differs in shape and a save is never skipped).
struct Lists {
    ScopedDb a{uniq("pa"), small_def(), {kU32}};
    ScopedDb b_old{uniq("po"), small_def(), {kU32}};
    ScopedDb b_new{uniq("pn"), small_def(), {kU32}};
    Lists() {
        fill(a.h(), 4, 1);
        fill(b_old.h(), 3, 100);
        fill(b_new.h(), 6, 200);
    }
};

class CdbPath : public ::testing::Test {
protected:
    void SetUp() override {
        fx::register_once();
        fx::power_plan(-1, -1);
        dev_ = uniq("fixpath");
        mp_ = "/mnt/" + dev_;
        ASSERT_EQ(make_dev(dev_), FMR_OK);  // mounting opens the device's image
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, mp_.c_str(), 0755), FMR_OK);
        ASSERT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev_).c_str(), NULL_HANDLE, mp_.c_str()), FMR_OK);
        path_ = mp_ + "/lists.cdb";
    }
    void TearDown() override {
        fx::power_plan(-1, -1);
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);
        EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp_.c_str()), FMR_OK);
        EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, ("/dev/" + dev_).c_str(), FM_MODE_TYPE_CHR), FMR_OK);
    }
    int32_t save(const std::vector<HANDLE_T> &dbs) {
        std::vector<DB_SAVE_ENTRY_T> e;
        for (HANDLE_T h : dbs) e.push_back(DB_SAVE_ENTRY_T{h, nullptr, nullptr});
        return x_db_save_to_path(NULL_HANDLE, path_.c_str(), e.data(), static_cast<uint16_t>(e.size()));
    }
    // The bodies of the databases in the file, or "" when it does not open
    // or an object does not load.
    std::vector<std::string> load_all(HANDLE_T h_file, size_t n) {
        std::vector<std::string> out;
        auto def = small_def();
        for (size_t i = 0; i < n; ++i) {
            HANDLE_T h = NULL_HANDLE;
            std::string name = uniq("ld");
            if (db_load_from_file(name.c_str(), 6, def.data(), 1, &kU32, h_file, nullptr, nullptr, nullptr, nullptr,
                                  &h) != DBR_OK) {
                out.push_back("");
                continue;
            }
            out.push_back(body(h));
            EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
        }
        return out;
    }
    std::vector<std::string> load_saved(size_t n) {
        HANDLE_T f = NULL_HANDLE;
        if (x_db_open_saved(NULL_HANDLE, path_.c_str(), &f) != DBR_OK) return {};
        auto out = load_all(f, n);
        EXPECT_EQ(x_fm_close(f), FMR_OK);
        return out;
    }
    void remove_files() {
        (void)x_fm_delete_file(NULL_HANDLE, path_.c_str());             // may not exist
        (void)x_fm_delete_file(NULL_HANDLE, (path_ + ".tmp").c_str());  // may not exist
    }
    std::string dev_;
    std::string mp_;
    std::string path_;
};

TEST_F(CdbPath, SavedDatabasesLoadBackAndAnUnchangedSaveWritesNothing) {
    ScopedDb a(uniq("pa"), small_def(), {kU32});
    ScopedDb b(uniq("pb"), small_def(), {kU32});
    fill(a.h(), 5, 10);
    fill(b.h(), 3, 50);
    ASSERT_EQ(save({a.h(), b.h()}), DBR_OK);
    EXPECT_EQ(load_saved(2), (std::vector<std::string>{body(a.h()), body(b.h())}));
    // No byte and no namespace step may happen: the save still succeeds.
    fx::power_plan(0, 0);
    EXPECT_EQ(save({a.h(), b.h()}), DBR_OK);
    EXPECT_FALSE(fx::power_was_cut());
    fx::power_plan(-1, -1);
    // A change is written.
    fill(b.h(), 1, 90);
    ASSERT_EQ(save({a.h(), b.h()}), DBR_OK);
    EXPECT_EQ(load_saved(2), (std::vector<std::string>{body(a.h()), body(b.h())}));
    // Another set of databases is not the saved one.
    ASSERT_EQ(save({b.h()}), DBR_OK);
    EXPECT_EQ(load_saved(1), (std::vector<std::string>{body(b.h())}));
}

TEST_F(CdbPath, ArgumentsAndMissingFiles) {
    ScopedDb a(uniq("pa"), small_def(), {kU32});
    DB_SAVE_ENTRY_T e{a.h(), nullptr, nullptr};
    EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, nullptr, &e, 1), DBR_INV_ARG);
    EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, path_.c_str(), &e, 0), DBR_INV_ARG);
    DB_SAVE_ENTRY_T bad{NULL_HANDLE, nullptr, nullptr};
    EXPECT_EQ(x_db_save_to_path(NULL_HANDLE, path_.c_str(), &bad, 1), DBR_INV_HANDLE);
    HANDLE_T f = NULL_HANDLE;
    EXPECT_EQ(x_db_open_saved(NULL_HANDLE, path_.c_str(), nullptr), DBR_INV_ARG);
    EXPECT_EQ(x_db_open_saved(NULL_HANDLE, path_.c_str(), &f), DBR_FILE_READ);
    EXPECT_EQ(f, NULL_HANDLE);
}

// Memory running out at any step of a save (the deflate state among them)
// is a result code, and the file keeps the old content or holds the new:
// the one the answer names (0: the new one; a failure: the old one).
TEST_F(CdbPath, AllocationFailureAtEveryStepKeepsTheOldOrTheNewContent) {
    Lists l;
    const std::vector<std::string> old_set{body(l.a.h()), body(l.b_old.h())};
    const std::vector<std::string> new_set{body(l.a.h()), body(l.b_new.h())};
    bool done = false;
    for (int n = 0; !done && n < 400; ++n) {
        remove_files();
        ASSERT_EQ(save({l.a.h(), l.b_old.h()}), DBR_OK);
        int32_t rc = DBR_OK;
        {
            tvmw::test::AllocFailure fail(n);
            rc = save({l.a.h(), l.b_new.h()});
            done = !tvmw::test::AllocFailure::exhausted();
        }
        if (done) {
            EXPECT_EQ(rc, DBR_OK) << n;
        }
        const auto got = load_saved(2);
        EXPECT_TRUE(rc == DBR_OK ? got == new_set : got == old_set)
            << n << ": answered " << rc << ", the file holds the " << (got == new_set ? "new" : "old or no")
            << " content";
    }
    EXPECT_TRUE(done);
}

// Memory running out in a database's life, from its creation to its load
// from a saved file: with the n-th allocation of a step failing (that one
// only, or every one from it on), for every n until the step succeeds, the
// step answers a result code and leaves what was there: no database of the
// name after a failed create or load, the records as they were, the file
// old or new.
TEST_F(CdbPath, MemoryRunningOutAtAnyStepOfADatabasesLife) {
    using tvmw::test::AllocFailure;
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    // The Linux back end (the fixture's stand-in volume assumes memory).
    const std::string mp = tvmw::test::attach_volume(uniq("lifevol"));
    path_ = mp + "/life.cdb";
    const auto def = small_def();
    for (AllocFailure::Mode mode : {AllocFailure::kOnce, AllocFailure::kFromThenOn}) {
        SCOPED_TRACE(mode == AllocFailure::kOnce ? "once" : "from then on");
        remove_files();
        const std::string name = uniq("life");
        const std::string loaded = uniq("back");
        HANDLE_T h = NULL_HANDLE;
        HANDLE_T h_back = NULL_HANDLE;
        std::string saved;  // the body the file holds
        const std::string text(200, 's');
        auto no_db = [](const std::string &n) {
            HANDLE_T x = NULL_HANDLE;
            return db_get_handle_by_name(n.c_str(), nullptr, nullptr, &x) == DBR_NOT_FOUND;
        };
        // One record by its key, under the write lock.
        auto put = [&](uint32_t key, const std::string &s) {
            WriteScope w(h);
            uint8_t a = 1;
            uint16_t b = 2;
            float f = 0.5f;
            uint16_t arr[2] = {3, 4};
            const void *vals[] = {&a, &b, &key, s.c_str(), &f, arr};
            const void *keys[] = {&key};
            return db_write_rec(h, keys, vals, DB_WRITE_MODE_UPSERT);
        };
        auto sorted_keys = [&] {
            std::string out;
            uint32_t key = 0;
            uint32_t ver = 0;
            void *outs[] = {&key};
            for (int32_t r = db_set_cursor(h, DB_CURSOR_FIRST, 0); r == DBR_OK;
                 r = db_set_cursor(h, DB_CURSOR_NEXT, 0)) {
                if (db_read_sorted_rec(h, 1, &kU32, outs, &ver) != DBR_OK) break;
                out += std::to_string(key) + ",";
            }
            return out;
        };
        struct Step {
            const char *what;
            std::function<int32_t()> run;
            std::function<void()> failed;  // checks what a failure left
        };
        const Step steps[] = {
            {"create",
             [&] {
                 return db_create(4, DB_MEM_POLICY_GROW, name.c_str(), static_cast<uint8_t>(def.size()), def.data(), 1,
                                  &kU32, nullptr, nullptr, &h);
             },
             [&] {
                 EXPECT_EQ(h, NULL_HANDLE);
                 EXPECT_TRUE(no_db(name));
             }},
            {"first save",
             [&] {
                 saved = body(h);
                 return save({h});
             },
             [&] {
                 const auto got = load_saved(1);
                 EXPECT_TRUE(got.empty() || got == std::vector<std::string>{saved});
             }},
            {"record 3", [&] { return put(3, text + "3"); }, [] {}},
            {"record 2", [&] { return put(2, text + "2"); }, [] {}},
            {"record 1", [&] { return put(1, text + "1"); }, [] {}},
            {"sort",
             [&] {
                 uint32_t ver = 0;
                 return db_sort_rec(h, 1, &kU32, nullptr, 1, &ver);
             },
             [&] { EXPECT_EQ(sorted_keys(), ""); }},
            {"save", [&] { return save({h}); },
             [&] {
                 const auto got = load_saved(1);
                 EXPECT_TRUE(got == std::vector<std::string>{saved} || got == std::vector<std::string>{body(h)});
             }},
            {"load",
             [&] {
                 HANDLE_T f = NULL_HANDLE;
                 int32_t r = x_db_open_saved(NULL_HANDLE, path_.c_str(), &f);
                 if (r != DBR_OK) return r;
                 r = db_load_from_file(loaded.c_str(), static_cast<uint8_t>(def.size()), def.data(), 1, &kU32, f,
                                       nullptr, nullptr, nullptr, nullptr, &h_back);
                 EXPECT_EQ(x_fm_close(f), FMR_OK);
                 return r;
             },
             [&] {
                 EXPECT_EQ(h_back, NULL_HANDLE);
                 EXPECT_TRUE(no_db(loaded));
             }},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            int32_t rc = DBR_FAIL;
            int n = 0;
            for (; n < 1000; ++n) {
                const std::string before = h != NULL_HANDLE ? content_text(h) : "";
                {
                    AllocFailure fail(n, mode);
                    rc = step.run();
                }
                if (rc == DBR_OK) break;
                EXPECT_LT(rc, 0) << n;
                EXPECT_NE(rc, DBR_FAIL) << n << ": a shortage has a code of its own";
                step.failed();
                if (h != NULL_HANDLE) {
                    EXPECT_EQ(content_text(h), before) << n;
                }
            }
            ASSERT_EQ(rc, DBR_OK) << n;
        }
        EXPECT_EQ(sorted_keys(), "1,2,3,");
        EXPECT_EQ(body(h_back), body(h));
        EXPECT_EQ(db_delete(h_back, loaded.c_str()), DBR_OK);
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    }
    remove_files();
    tvmw::test::detach_volume(mp);
}

// On a volume whose sync fails when a file is closed, the new file may not
// be on it: the save answers the failure and the old file stays.
TEST_F(CdbPath, AFailedSyncKeepsTheOldFile) {
    namespace seam = tvmw::os::seam;
    Lists l;
    const std::string mp = tvmw::test::attach_volume(uniq("syncvol"));
    path_ = mp + "/lists.cdb";
    ASSERT_EQ(save({l.a.h(), l.b_old.h()}), DBR_OK);
    seam::set_fail(seam::Fail::kFileSync, UINT32_MAX);
    EXPECT_EQ(save({l.a.h(), l.b_new.h()}), DBR_FILE_WRITE);
    seam::set_fail(seam::Fail::kFileSync, 0);
    EXPECT_EQ(load_saved(2), (std::vector<std::string>{body(l.a.h()), body(l.b_old.h())}));
    FM_FILE_INFO_T info{};
    EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (path_ + ".tmp").c_str(), &info), FMR_NO_ENTRY);
    ASSERT_EQ(save({l.a.h(), l.b_new.h()}), DBR_OK);
    EXPECT_EQ(load_saved(2), (std::vector<std::string>{body(l.a.h()), body(l.b_new.h())}));
    tvmw::test::detach_volume(mp);
}

// One cut plan per run: after n bytes, or after n namespace steps.
struct CutKind {
    const char *name;
    bool bytes;
};

class CdbPathCut : public CdbPath, public ::testing::WithParamInterface<CutKind> {};

TEST_P(CdbPathCut, TheFileHoldsTheOldOrTheNewContent) {
    Lists l;
    const ScopedDb &a = l.a;
    const ScopedDb &b_old = l.b_old;
    const ScopedDb &b_new = l.b_new;
    // Without an engine the sections stay plain: every byte is cut at, and
    // quickly.
    for (HANDLE_T h : {a.h(), b_old.h(), b_new.h()}) std::strcpy(tvmw::test::db_obj_of(h)->s_engine, "none");
    const std::vector<std::string> old_set{body(a.h()), body(b_old.h())};
    const std::vector<std::string> new_set{body(a.h()), body(b_new.h())};
    uint32_t olds = 0;
    uint32_t news = 0;
    for (int64_t n = 0;; ++n) {
        remove_files();
        ASSERT_EQ(save({a.h(), b_old.h()}), DBR_OK);
        fx::power_plan(GetParam().bytes ? n : -1, GetParam().bytes ? -1 : n);
        const int32_t rc = save({a.h(), b_new.h()});
        const bool cut = fx::power_was_cut();
        fx::power_plan(-1, -1);  // the restart
        auto got = load_saved(2);
        if (got == new_set) {
            ++news;
        } else {
            ASSERT_EQ(got, old_set) << "cut after " << n;
            ++olds;
        }
        if (!cut) {
            EXPECT_EQ(rc, DBR_OK);
            break;
        }
        // The next save after the restart completes what was cut short.
        ASSERT_EQ(save({a.h(), b_new.h()}), DBR_OK);
        ASSERT_EQ(load_saved(2), new_set) << "cut after " << n;
    }
    EXPECT_GT(olds, 0u);
    EXPECT_GT(news, 0u);
}

INSTANTIATE_TEST_SUITE_P(Plans, CdbPathCut, ::testing::Values(CutKind{"bytes", true}, CutKind{"steps", false}),
                         [](const ::testing::TestParamInfo<CutKind> &i) { return std::string(i.param.name); });

// The in-place save of the format: a cut in the middle of the second
// object leaves a file from which it no longer loads.
TEST_F(CdbPath, InPlaceSaveLosesTheListOnACut) {
    Lists l;
    const ScopedDb &a = l.a;
    const ScopedDb &b_old = l.b_old;
    const ScopedDb &b_new = l.b_new;
    auto in_place = [&](HANDLE_T h_b) {
        HANDLE_T f = NULL_HANDLE;
        EXPECT_EQ(x_fm_open(NULL_HANDLE, path_.c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &f), FMR_OK);
        EXPECT_EQ(x_fm_lock(f, FM_LOCK_WRITE), FMR_OK);
        int32_t rc = db_save_to_file(a.h(), f, nullptr, nullptr);
        if (rc == DBR_OK) rc = db_save_to_file(h_b, f, nullptr, nullptr);
        (void)x_fm_unlock(f);  // ours
        (void)x_fm_close(f);   // may fail after a cut
        return rc;
    };
    bool lost = false;
    for (int64_t n = 0; !lost; ++n) {
        remove_files();
        ASSERT_EQ(in_place(b_old.h()), DBR_OK);
        fx::power_plan(n, -1);
        (void)in_place(b_new.h());  // cut or not
        const bool cut = fx::power_was_cut();
        fx::power_plan(-1, -1);
        HANDLE_T f = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, path_.c_str(), FM_OPEN_READ, 0, 0, &f), FMR_OK);
        ASSERT_EQ(x_fm_lock(f, FM_LOCK_READ), FMR_OK);
        auto got = load_all(f, 2);
        (void)x_fm_unlock(f);  // ours
        EXPECT_EQ(x_fm_close(f), FMR_OK);
        lost = got[1].empty();
        if (!cut) break;
    }
    EXPECT_TRUE(lost) << "some cut loses the second list";
}

// The common data's converter of a save: a copy that first runs the
// test's hook (the user's moves, made while the save writes).
std::function<void()> g_common_hook;
void common_conv(const void *pv_src, uint16_t ui2_len, void *pv_dest) {
    if (g_common_hook) g_common_hook();
    std::memcpy(pv_dest, pv_src, ui2_len);
}

std::string fm_bytes(const std::string &path) {
    HANDLE_T h = NULL_HANDLE;
    if (x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h) != FMR_OK) return "(none)";
    std::string out;
    char buf[256];
    uint32_t got = 0;
    while (x_fm_read(h, buf, sizeof buf, &got) == FMR_OK && got != 0) out.append(buf, got);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    return out;
}

bool fm_exists(const std::string &path) {
    FM_FILE_INFO_T info{};
    return x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &info) == FMR_OK;
}

// While a save writes "<path>.tmp" (from its converter), the user moves the
// path's folder and makes a new one holding a file of theirs at the path,
// or deletes the new file (it goes at the save's close), or moves it
// aside. The save fails: the user's file and the old saved file are
// whole, and the save's new file is left only where the user named it.
// The control row moves nothing.
TEST_F(CdbPath, AFolderOrNewFileMovedDuringASaveTouchesNothingAtThePath) {
    enum class Move { kNothing, kFolder, kDeleteTmp, kRenameTmp };
    const struct {
        const char *name;
        Move move;
    } cases[] = {{"control", Move::kNothing},
                 {"folder_moved", Move::kFolder},
                 {"new_file_deleted", Move::kDeleteTmp},
                 {"new_file_moved_aside", Move::kRenameTmp}};
    Lists l;
    const uint8_t common[4] = {1, 2, 3, 4};
    {
        WriteScope w(l.a.h());
        ASSERT_EQ(db_write_common(l.a.h(), common, sizeof common), DBR_OK);
    }
    for (const auto &c : cases) {
        const std::string d = mp_ + "/" + uniq("d");
        const std::string e = d + "e";
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
        path_ = d + "/lists.cdb";
        const std::string tmp = path_ + ".tmp";
        ASSERT_EQ(save({l.a.h(), l.b_old.h()}), DBR_OK);
        const std::string old_bytes = fm_bytes(path_);
        const std::string mine = "the user's own file";
        bool moved = false;
        g_common_hook = [&] {
            if (moved || !fm_exists(tmp)) return;  // the skip test, before the writing
            moved = true;
            switch (c.move) {
            case Move::kNothing: break;
            case Move::kFolder: {
                EXPECT_EQ(x_fm_rename(NULL_HANDLE, d.c_str(), NULL_HANDLE, e.c_str()), FMR_OK);
                EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
                HANDLE_T h = NULL_HANDLE;
                uint32_t done = 0;
                EXPECT_EQ(x_fm_open(NULL_HANDLE, path_.c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE, 0644, 0, &h), FMR_OK);
                EXPECT_EQ(x_fm_write(h, mine.data(), static_cast<uint32_t>(mine.size()), &done), FMR_OK);
                EXPECT_EQ(x_fm_close(h), FMR_OK);
                break;
            }
            case Move::kDeleteTmp: EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, tmp.c_str()), FMR_BUSY); break;
            case Move::kRenameTmp:
                EXPECT_EQ(x_fm_rename(NULL_HANDLE, tmp.c_str(), NULL_HANDLE, (d + "/aside").c_str()), FMR_OK);
                break;
            }
        };
        std::vector<DB_SAVE_ENTRY_T> entries{{l.a.h(), nullptr, common_conv}, {l.b_new.h(), nullptr, nullptr}};
        const int32_t rc = x_db_save_to_path(NULL_HANDLE, path_.c_str(), entries.data(), 2);
        g_common_hook = nullptr;
        EXPECT_TRUE(moved) << c.name << ": the hook did not run while the new file was written";
        if (c.move == Move::kNothing) {
            EXPECT_EQ(rc, DBR_OK);
            EXPECT_EQ(load_saved(2), (std::vector<std::string>{body(l.a.h()), body(l.b_new.h())}));
            continue;
        }
        EXPECT_EQ(rc, DBR_FILE_WRITE) << c.name;
        const std::string old_at = c.move == Move::kFolder ? e + "/lists.cdb" : path_;
        EXPECT_TRUE(fm_bytes(old_at) == old_bytes)
            << c.name << ": the old saved file is " << fm_bytes(old_at).size() << " bytes";
        EXPECT_FALSE(fm_exists(tmp)) << c.name;
        EXPECT_FALSE(fm_exists(e + "/lists.cdb.tmp")) << c.name << ": the new file was left in the moved folder";
        if (c.move == Move::kRenameTmp) {
            EXPECT_TRUE(fm_exists(d + "/aside")) << c.name << ": the file the user named was deleted";
        }
        if (c.move == Move::kFolder) {
            EXPECT_EQ(fm_bytes(path_), mine) << c.name << ": the user's file at the path";
        }
    }
}

// A save's converter saves again, or opens a saved file, on its own thread
// (under a bound: a wait for itself would never end): to the same last
// name in another folder, to another name, and an open of the file being
// saved. Each answers DBR_WOULD_BLOCK and the outer save goes on; the
// control row's converter calls nothing.
TEST_F(CdbPath, ASaveOrOpenFromASavesConverterIsBusy) {
    enum class Call { kNothing, kSaveSameName, kSaveOtherName, kOpenSaved };
    const struct {
        const char *name;
        Call call;
    } cases[] = {{"control", Call::kNothing},
                 {"save_same_name", Call::kSaveSameName},
                 {"save_other_name", Call::kSaveOtherName},
                 {"open_saved", Call::kOpenSaved}};
    Lists l;
    const uint8_t common[4] = {5, 6, 7, 8};
    {
        WriteScope w(l.a.h());
        ASSERT_EQ(db_write_common(l.a.h(), common, sizeof common), DBR_OK);
    }
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (mp_ + "/other").c_str(), 0755), FMR_OK);
    for (const auto &c : cases) {
        remove_files();
        int32_t inner = -100;
        bool called = false;
        g_common_hook = [&] {
            if (called) return;
            called = true;
            std::vector<DB_SAVE_ENTRY_T> e{{l.b_old.h(), nullptr, nullptr}};
            HANDLE_T f = NULL_HANDLE;
            switch (c.call) {
            case Call::kNothing: break;
            case Call::kSaveSameName:
                inner = x_db_save_to_path(NULL_HANDLE, (mp_ + "/other/lists.cdb").c_str(), e.data(), 1);
                break;
            case Call::kSaveOtherName:
                inner = x_db_save_to_path(NULL_HANDLE, (mp_ + "/other/else.cdb").c_str(), e.data(), 1);
                break;
            case Call::kOpenSaved:
                inner = x_db_open_saved(NULL_HANDLE, path_.c_str(), &f);
                if (f != NULL_HANDLE) {
                    EXPECT_EQ(x_fm_close(f), FMR_OK);
                }
                break;
            }
        };
        std::vector<DB_SAVE_ENTRY_T> entries{{l.a.h(), nullptr, common_conv}, {l.b_new.h(), nullptr, nullptr}};
        auto outer = std::async(std::launch::async,
                                [&] { return x_db_save_to_path(NULL_HANDLE, path_.c_str(), entries.data(), 2); });
        if (outer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the save did not return";
            std::abort();  // its thread waits for itself: nothing else can end it
        }
        g_common_hook = nullptr;
        EXPECT_EQ(outer.get(), DBR_OK) << c.name;
        EXPECT_TRUE(called) << c.name;
        if (c.call != Call::kNothing) {
            EXPECT_EQ(inner, DBR_WOULD_BLOCK) << c.name;
        }
        EXPECT_EQ(load_saved(2), (std::vector<std::string>{body(l.a.h()), body(l.b_new.h())})) << c.name;
    }
}

// A save's converter that ends its thread (pthread_exit, or a cancel)
// while the save holds the path's turn and its databases' read holds: the
// turn (an entry of the list of turns held, on that thread's stack) and
// the holds go with the thread. A save of the same path then answers and
// loads back, and a writer of a saved database takes its lock.
struct EndingSave {
    std::string path;
    std::vector<DB_SAVE_ENTRY_T> entries;
};

void *ending_save_main(void *pv) {
    auto *run = static_cast<EndingSave *>(pv);
    (void)x_db_save_to_path(NULL_HANDLE, run->path.c_str(), run->entries.data(),
                            static_cast<uint16_t>(run->entries.size()));
    ADD_FAILURE() << "the save returned";
    return nullptr;
}

TEST_F(CdbPath, ASaveWhoseConverterEndsItsThreadLeavesThePathFree) {
    const struct {
        const char *how;
        void (*end)();
    } ends[] = {{"pthread_exit", [] { pthread_exit(nullptr); }}, {"cancel", [] {
                                                                      (void)pthread_cancel(pthread_self());
                                                                      pthread_testcancel();
                                                                  }}};
    Lists l;
    const uint8_t common[4] = {1, 2, 3, 4};
    {
        WriteScope w(l.a.h());
        ASSERT_EQ(db_write_common(l.a.h(), common, sizeof common), DBR_OK);
    }
    for (const auto &e : ends) {
        SCOPED_TRACE(e.how);
        remove_files();
        EndingSave run{path_, {{l.a.h(), nullptr, common_conv}, {l.b_old.h(), nullptr, nullptr}}};
        g_common_hook = e.end;
        const bool ended = tvmw::test::run_thread_within(ending_save_main, &run);
        g_common_hook = nullptr;
        ASSERT_TRUE(ended) << "the saving thread did not end";
        // The save of the path, then a writer of a database it held.
        auto again = std::async(std::launch::async, [&] {
            if (const int32_t rc = save({l.a.h(), l.b_new.h()}); rc != DBR_OK) return rc;
            if (const int32_t rc = db_write_lock(l.a.h()); rc != DBR_OK) return rc;
            return db_write_unlock(l.a.h());
        });
        if (again.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "a save of the path, or a writer, waits for the thread that ended";
            std::abort();  // it waits for what nobody will give back
        }
        EXPECT_EQ(again.get(), DBR_OK);
        EXPECT_EQ(load_saved(2), (std::vector<std::string>{body(l.a.h()), body(l.b_new.h())}));
    }
}

}  // namespace
