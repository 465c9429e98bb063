// test-program: sweep  its fault sweeps run a minute of their own, beside the folder's other programs
// The writers of saved databases driven through every fault a set meets
// (tests/support/fault_sweep.h): the save to a path on a volume of the Linux
// back end, from each state an earlier cut, a failing stick or a host can
// leave; and the save to memory with memory running out. The outcome is the
// old content whole or the new one, and the answer says which.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/cdb_file_env.h"
#include "storage/sweep_volume.h"
#include "support/fault_sweep.h"

namespace {

using tvmw::test::body;
using tvmw::test::kU32;
using tvmw::test::ScopedDb;
using tvmw::test::small_def;
using tvmw::test::uniq;
using tvmw::test::WriteScope;
namespace sweep = tvmw::test::sweep;

::testing::Environment *const g_sweep_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

void fill_lists(HANDLE_T h, uint32_t n, uint32_t base) {
    WriteScope w(h);
    for (uint32_t i = 0; i < n; ++i) {
        const std::string s = "svc " + std::to_string(base + i);
        tvmw::test::add_small(h, static_cast<uint8_t>(i), static_cast<uint16_t>(base), base + i, s.c_str(), 0.5f * i, 1,
                              2);
    }
}

// Two lists saved together: the first stays, the second changes (the new
// one is longer, so that no save is skipped). The same in a cut's fresh run.
struct SweepLists {
    ScopedDb a{uniq("sa"), small_def(), {kU32}};
    ScopedDb b_old{uniq("so"), small_def(), {kU32}};
    ScopedDb b_new{uniq("sn"), small_def(), {kU32}};
    SweepLists() {
        fill_lists(a.h(), 40, 1);
        // Common data, so that a save runs the first list's converter.
        const uint8_t common[4] = {1, 2, 3, 4};
        WriteScope w(a.h());
        EXPECT_EQ(db_write_common(a.h(), common, sizeof common), DBR_OK);
        fill_lists(b_old.h(), 30, 100);
        fill_lists(b_new.h(), 50, 200);
    }
};

std::string g_save_path;
bool g_old_is_none = false;  // the state holds no saved file: "old" is none

// The converter of the first list's common data (nullptr: none).
DB_COMMON_CONV_FCT_T g_first_conv = nullptr;

int32_t save_lists(HANDLE_T h_a, HANDLE_T h_b) {
    const DB_SAVE_ENTRY_T e[] = {{h_a, nullptr, g_first_conv}, {h_b, nullptr, nullptr}};
    return x_db_save_to_path(NULL_HANDLE, g_save_path.c_str(), e, 2);
}

std::vector<std::string> saved_lists() {
    HANDLE_T f = NULL_HANDLE;
    const int32_t rc = x_db_open_saved(NULL_HANDLE, g_save_path.c_str(), &f);
    if (rc == DBR_FILE_READ) return {};
    if (rc != DBR_OK) return {"?"};
    std::vector<std::string> out;
    const auto def = small_def();
    for (int i = 0; i < 2; ++i) {
        HANDLE_T h = NULL_HANDLE;
        const std::string name = uniq("sl");
        if (db_load_from_file(name.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &h) !=
            DBR_OK) {
            out.push_back("?");
            continue;
        }
        out.push_back(body(h));
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    }
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    return out;
}

std::string read_file(const std::string &real) { return tvmw::test::read_real(real); }

// The length of the first object of a saved file's bytes: header, metadata,
// data part and trailer.
size_t first_object_len(const std::string &b) {
    auto be = [&b](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
        return v;
    };
    const uint32_t meta = be(5, 2);
    return 7 + meta + be(7 + meta - 4, 4) + 8;
}

// The save to a path from each left-over state, on the volume (the lists
// and the volume outlive the writer).
sweep::Writer path_writer(tvmw::test::SweepVolume &vol, SweepLists &l) {
    g_save_path = vol.path("lists.cdb");
    const std::string real = vol.real_path("lists.cdb");
    const std::vector<std::string> old_set{body(l.a.h()), body(l.b_old.h())};
    const std::vector<std::string> new_set{body(l.a.h()), body(l.b_new.h())};
    auto clear = [real] {
        // Every side name a save may use: a case's left-over under one no
        // state names would be taken for the state's own.
        (void)unlink(real.c_str());
        for (const char *base : {".tmp", ".tmp.old"}) {
            (void)unlink((real + base).c_str());  // whichever there are
            for (char k = '1'; k <= '9'; ++k) (void)unlink((real + base + k).c_str());
        }
        (void)rmdir((real + ".tmp").c_str());  // a folder in the way, if any
    };
    auto save_old = [&vol, &l, clear] {
        clear();
        vol.reopen();
        ASSERT_EQ(save_lists(l.a.h(), l.b_old.h()), DBR_OK);
    };
    sweep::Writer w;
    w.ps_name = "database save to a path";
    // A first save whose sync fails keeps its whole new file (nothing else
    // could be lost by deleting it) and answers the failure: either whole
    // may then be what the stick kept.
    w.b_in_place = true;
    w.states = {
        {"no_saved_file",
         [clear] {
             clear();
             g_old_is_none = true;
         }},
        {"saved_file",
         [save_old] {
             save_old();
             g_old_is_none = false;
         }},
        {"saved_file_and_a_torn_tmp",
         [real, save_old] {
             save_old();
             tvmw::test::write_real(real + ".tmp", read_file(real).substr(0, 100));
             g_old_is_none = false;
         }},
        // A first save cut after its first list's object: no saved file.
        {"a_tmp_holding_the_first_list_only",
         [real, clear, save_old] {
             save_old();
             const std::string b = read_file(real);
             clear();
             tvmw::test::write_real(real + ".tmp", b.substr(0, first_object_len(b)));
             g_old_is_none = true;
         }},
        // A damaged stick, or a host's own write: the whole .tmp is the
        // saved file.
        {"damaged_saved_file_and_a_whole_tmp",
         [real, save_old] {
             save_old();
             std::string b = read_file(real);
             tvmw::test::write_real(real + ".tmp", b);
             b[40] = static_cast<char>(b[40] ^ 0x5A);
             tvmw::test::write_real(real, b);
             g_old_is_none = false;
         }},
        // A cut between the old file's removal and the rename.
        {"no_saved_file_and_a_whole_tmp",
         [real, save_old] {
             save_old();
             ASSERT_EQ(rename(real.c_str(), (real + ".tmp").c_str()), 0);
             g_old_is_none = false;
         }},
        // A cut inside the rename of a volume that removes the old name
        // first (exFAT): only the old file moved aside is left.
        {"only_the_old_file_moved_aside",
         [real, save_old] {
             save_old();
             ASSERT_EQ(rename(real.c_str(), (real + ".tmp.old").c_str()), 0);
             g_old_is_none = false;
         }},
        // A cut that left an empty path beside the whole .tmp (a driver that
        // wrote the name before the file).
        {"an_empty_path_and_a_whole_tmp",
         [real, save_old] {
             save_old();
             ASSERT_EQ(rename(real.c_str(), (real + ".tmp").c_str()), 0);
             tvmw::test::write_real(real, "");
             g_old_is_none = false;
         },
         true},
        // A cut inside the last rename of a volume that removes the old name
        // first, after a save that had moved its old file aside: the whole
        // .tmp is the saved file (the open takes it), the older one beside.
        {"a_whole_tmp_and_an_older_file_aside",
         [real, save_old] {
             save_old();
             const std::string old = read_file(real);
             tvmw::test::write_real(real + ".tmp.old", old.substr(0, old.size()));
             ASSERT_EQ(rename(real.c_str(), (real + ".tmp").c_str()), 0);
             g_old_is_none = false;
         },
         true},
        // A name that answers an error for good (here a folder in the way):
        // the save takes the next name for its new file.
        {"saved_file_and_a_tmp_name_that_cannot_be_used",
         [real, save_old] {
             save_old();
             ASSERT_EQ(mkdir((real + ".tmp").c_str(), 0755), 0);
             g_old_is_none = false;
         },
         true},
        {"no_saved_file_and_a_tmp_name_that_cannot_be_used",
         [real, clear] {
             clear();
             ASSERT_EQ(mkdir((real + ".tmp").c_str(), 0755), 0);
             g_old_is_none = true;
         },
         true},
        {"saved_file_and_a_left_over_old_one",
         [real, save_old] {
             save_old();
             tvmw::test::write_real(real + ".tmp.old", read_file(real));
             g_old_is_none = false;
         }},
    };
    w.write = [&l] { return save_lists(l.a.h(), l.b_new.h()); };
    w.look = [old_set, new_set] {
        const auto got = saved_lists();
        if (got == new_set) return sweep::Found::kNew;
        if (g_old_is_none ? got.empty() : got == old_set) return sweep::Found::kOld;
        return sweep::Found::kNeither;
    };
    w.reopen = [&vol] { vol.reopen(); };
    w.fresh_env = tvmw::test::SweepVolume::fresh_env();
    w.s_unsynced_dir = vol.real_path("");
    w.none_before = [] { return g_old_is_none; };
    w.b_stuck_keeps_new = true;
    w.b_torn_renames = true;
    w.b_half_renames = true;
    w.b_second_cut = true;
    return w;
}

TEST(CdbSaveSweep, ASaveToAPathLeavesTheOldOrTheNewContentAndSaysWhich) {
    tvmw::test::SweepVolume vol("cdbsavesweep");
    SweepLists l;
    const sweep::Writer w = path_writer(vol, l);
    const sweep::Figures f = sweep::run(w);
    EXPECT_EQ(f.ui4_states, 12u);
    EXPECT_GT(f.ui4_cases, 100u);
}

// Another program reads "<path>.tmp": it opens it while the save writes
// it and lets go once the save has answered (the stick well again). Every
// call it makes answers as a call on a file it holds (never "no such
// handle"), and after it let go the path holds what the answer said: a
// delete the save asked for meanwhile was carried out at the reader's
// close, not at the save's.
HANDLE_T g_reader = NULL_HANDLE;

void open_reader(const void *pv_src, uint16_t ui2_len, void *pv_dest) {
    if (g_reader == NULL_HANDLE) {
        // Nothing to open yet in the skip test: the write's call tries again.
        (void)x_fm_open(NULL_HANDLE, (g_save_path + ".tmp").c_str(), FM_OPEN_READ, 0, 0, &g_reader);
    }
    std::memcpy(pv_dest, pv_src, ui2_len);
}

void let_reader_go() {
    if (g_reader == NULL_HANDLE) return;
    FM_FILE_INFO_T info{};
    uint8_t b[8];
    uint32_t got = 0;
    const int32_t rc[] = {x_fm_get_info_by_handle(g_reader, &info), x_fm_read(g_reader, b, sizeof b, &got),
                          x_fm_close(g_reader)};
    g_reader = NULL_HANDLE;
    for (const int32_t r : rc) EXPECT_NE(r, FMR_HANDLE) << "the reader's handle was taken from it";
}

TEST(CdbSaveSweep, AReaderOfTheNewFileChangesNotWhatTheAnswerSays) {
    tvmw::test::SweepVolume vol("cdbsavereader");
    SweepLists l;
    sweep::Writer w = path_writer(vol, l);
    w.ps_name = "database save to a path, its new file read by another program";
    w.states.resize(2);      // no saved file, and a saved file
    w.b_second_cut = false;  // the reader's rows are about the answer
    w.write = [write = w.write] {
        g_first_conv = open_reader;
        const int32_t rc = write();
        g_first_conv = nullptr;
        return rc;
    };
    w.reopen = [reopen = w.reopen] {
        let_reader_go();
        reopen();
    };
    const sweep::Figures f = sweep::run(w);
    EXPECT_EQ(f.ui4_states, 2u);
}

// Two new files with their seal beside a path that holds no saved file: a
// save cut before its rename left the old lists at "<path>.tmp", and the
// next save, on a stick that fails every rename and delete, wrote the new
// lists beside them and could remove neither. The open takes the new ones,
// however the two files' times compare: the same within one second (two on
// FAT), or the older later where the set's clock was put back between the
// saves; and the save's answer says so.
TEST(CdbSaveSweep, OfTwoSealedNewFilesTheOpenTakesTheLaterSavesWhateverTheirTimes) {
    namespace fault = tvmw::fm::fault;
    tvmw::test::SweepVolume vol("cdbsavetimes");
    SweepLists l;
    g_save_path = vol.path("lists.cdb");
    const std::string real = vol.real_path("lists.cdb");
    const std::vector<std::string> new_set{body(l.a.h()), body(l.b_new.h())};
    for (const tvmw::test::TimesRow &r : tvmw::test::kTimesRows) {
        SCOPED_TRACE(r.name);
        for (const char *side : {"", ".tmp", ".tmp1", ".tmp2"}) (void)unlink((real + side).c_str());
        vol.reopen();
        ASSERT_EQ(save_lists(l.a.h(), l.b_old.h()), DBR_OK);
        ASSERT_EQ(rename(real.c_str(), (real + ".tmp").c_str()), 0);
        vol.reopen();
        fault::Plan stuck;
        stuck.e_act = fault::Act::kFailOn;
        stuck.ui4_kinds = fault::bit(fault::Kind::kRename) | fault::bit(fault::Kind::kUnlink);
        stuck.ui4_nth = 1;
        fault::arm(stuck);
        const int32_t rc = save_lists(l.a.h(), l.b_new.h());
        fault::disarm();
        // The two files as the stick keeps them, and their times.
        std::vector<std::string> sealed;
        for (const char *side : {".tmp", ".tmp1", ".tmp2"}) {
            if (access((real + side).c_str(), F_OK) == 0) sealed.push_back(real + side);
        }
        ASSERT_EQ(sealed.size(), 2u);
        ASSERT_EQ(sealed[0], real + ".tmp");
        tvmw::test::stamp_older_ahead(sealed[0], sealed[1], r.i8_older_ahead);
        vol.reopen();
        EXPECT_TRUE(saved_lists() == new_set) << "the older lists, or none";
        EXPECT_EQ(rc, DBR_OK);
        // The next save keeps them.
        vol.reopen();
        EXPECT_EQ(save_lists(l.a.h(), l.b_new.h()), DBR_OK);
        EXPECT_TRUE(saved_lists() == new_set) << "the older lists, or none";
    }
}

// Two whole old files moved aside beside a path that names nothing: a save
// moved the saved file aside past the older one a reader held, and a cut
// inside its last rename lost the new file. The open takes the later one,
// however the two files' times compare.
TEST(CdbSaveSweep, OfTwoOldFilesAsideTheOpenTakesTheLaterWhateverTheirTimes) {
    tvmw::test::SweepVolume vol("cdbsaveaside");
    SweepLists l;
    g_save_path = vol.path("lists.cdb");
    const std::string real = vol.real_path("lists.cdb");
    const std::vector<std::string> later_set{body(l.a.h()), body(l.b_new.h())};
    for (const tvmw::test::TimesRow &r : tvmw::test::kTimesRows) {
        SCOPED_TRACE(r.name);
        for (const char *side : {"", ".tmp", ".tmp.old", ".tmp.old1"}) (void)unlink((real + side).c_str());
        vol.reopen();
        ASSERT_EQ(save_lists(l.a.h(), l.b_old.h()), DBR_OK);
        ASSERT_EQ(rename(real.c_str(), (real + ".tmp.old").c_str()), 0);
        vol.reopen();
        ASSERT_EQ(save_lists(l.a.h(), l.b_new.h()), DBR_OK);
        ASSERT_EQ(rename(real.c_str(), (real + ".tmp.old1").c_str()), 0);
        tvmw::test::stamp_older_ahead(real + ".tmp.old", real + ".tmp.old1", r.i8_older_ahead);
        vol.reopen();
        EXPECT_TRUE(saved_lists() == later_set) << "the older lists, or none";
    }
}

// db_dump_to_mem: an image that loads as the database, or none and the
// database as it was.
TEST(CdbSaveSweep, ASaveToMemoryGivesAWholeImageOrNone) {
    SweepLists l;
    const std::string before = tvmw::test::content_text(l.b_new.h());
    void *image = nullptr;
    uint32_t size = 0;
    sweep::Writer w;
    w.ps_name = "database save to memory";
    w.b_cuts = false;
    bool compress = false;
    w.states = {{"plain", [&] { compress = false; }}, {"compressed", [&] { compress = true; }}};
    w.write = [&] { return db_dump_to_mem(l.b_new.h(), compress ? 1 : 0, &image, &size); };
    w.look = [&] {
        sweep::Found got = sweep::Found::kNeither;
        if (tvmw::test::content_text(l.b_new.h()) != before) return got;
        if (image == nullptr) return size == 0 ? sweep::Found::kOld : got;
        ScopedDb back(uniq("sm"), small_def(), {kU32});
        if (db_load_from_mem(back.h(), image, size) == DBR_OK && body(back.h()) == body(l.b_new.h())) {
            got = sweep::Found::kNew;
        }
        x_mem_free(image);
        image = nullptr;
        size = 0;
        return got;
    };
    const sweep::Figures f = sweep::run(w);
    EXPECT_EQ(f.ui4_states, 2u);
    EXPECT_GT(f.ui4_cases, 4u);
}

}  // namespace
