// test-program: sweep  its fault sweeps run a minute of their own, beside the folder's other programs
// The writers of saved databases driven through every fault a set meets
// (tests/support/fault_sweep.h): the save to a path on a volume of the Linux
// back end, from each state an earlier cut, a failing stick or a host can
// leave; and the save to memory with memory running out. The outcome is the
// old content whole or the new one, and the answer says which.
#include <gtest/gtest.h>

#include <unistd.h>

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
        fill_lists(b_old.h(), 30, 100);
        fill_lists(b_new.h(), 50, 200);
    }
};

std::string g_save_path;
bool g_old_is_none = false;  // the state holds no saved file: "old" is none

int32_t save_lists(HANDLE_T h_a, HANDLE_T h_b) {
    const DB_SAVE_ENTRY_T e[] = {{h_a, nullptr, nullptr}, {h_b, nullptr, nullptr}};
    return x_db_save_to_path(NULL_HANDLE, g_save_path.c_str(), e, 2);
}

// The bodies of the two lists the saved file gives, or {} when none opens
// ({"?"} when it opened but did not load).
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

TEST(CdbSaveSweep, ASaveToAPathLeavesTheOldOrTheNewContentAndSaysWhich) {
    tvmw::test::SweepVolume vol("cdbsavesweep");
    SweepLists l;
    g_save_path = vol.path("lists.cdb");
    const std::string real = vol.real_path("lists.cdb");
    const std::vector<std::string> old_set{body(l.a.h()), body(l.b_old.h())};
    const std::vector<std::string> new_set{body(l.a.h()), body(l.b_new.h())};
    auto clear = [&] {
        for (const char *suffix : {"", ".tmp", ".tmp.old"})
            (void)unlink((real + suffix).c_str());  // whichever there are
    };
    auto save_old = [&] {
        clear();
        vol.reopen();
        ASSERT_EQ(save_lists(l.a.h(), l.b_old.h()), DBR_OK);
    };
    sweep::Writer w;
    w.ps_name = "database save to a path";
    w.states = {
        {"no_saved_file",
         [&] {
             clear();
             g_old_is_none = true;
         }},
        {"saved_file",
         [&] {
             save_old();
             g_old_is_none = false;
         }},
        {"saved_file_and_a_torn_tmp",
         [&] {
             save_old();
             tvmw::test::write_real(real + ".tmp", read_file(real).substr(0, 100));
             g_old_is_none = false;
         }},
        // A first save cut after its first list's object: no saved file.
        {"a_tmp_holding_the_first_list_only",
         [&] {
             save_old();
             const std::string b = read_file(real);
             clear();
             tvmw::test::write_real(real + ".tmp", b.substr(0, first_object_len(b)));
             g_old_is_none = true;
         }},
        // A damaged stick, or a host's own write: the whole .tmp is the
        // saved file.
        {"damaged_saved_file_and_a_whole_tmp",
         [&] {
             save_old();
             std::string b = read_file(real);
             tvmw::test::write_real(real + ".tmp", b);
             b[40] = static_cast<char>(b[40] ^ 0x5A);
             tvmw::test::write_real(real, b);
             g_old_is_none = false;
         }},
        // A cut between the old file's removal and the rename.
        {"no_saved_file_and_a_whole_tmp",
         [&] {
             save_old();
             ASSERT_EQ(rename(real.c_str(), (real + ".tmp").c_str()), 0);
             g_old_is_none = false;
         }},
        {"saved_file_and_a_left_over_old_one",
         [&] {
             save_old();
             tvmw::test::write_real(real + ".tmp.old", read_file(real));
             g_old_is_none = false;
         }},
    };
    w.write = [&] { return save_lists(l.a.h(), l.b_new.h()); };
    w.look = [&] {
        const auto got = saved_lists();
        if (got == new_set) return sweep::Found::kNew;
        if (g_old_is_none ? got.empty() : got == old_set) return sweep::Found::kOld;
        return sweep::Found::kNeither;
    };
    w.reopen = [&] { vol.reopen(); };
    w.fresh_env = tvmw::test::SweepVolume::fresh_env();
    const sweep::Figures f = sweep::run(w);
    EXPECT_EQ(f.ui4_states, 7u);
    EXPECT_GT(f.ui4_cases, 100u);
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
