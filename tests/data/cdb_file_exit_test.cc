// The process ends (exit) while a save to a path stalls in the volume's
// write with the path's turn held: the program ends, also when a second
// save to the same path waits for that turn; the control row has no second
// save. Each row runs in a fresh run of the program, killed if it does not
// end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "data/cdb_file_env.h"
#include "support/fresh_process.h"
#include "support/thread_stat.h"
#include "tests/storage/fixture_fs.h"

namespace {

using tvmw::test::kU32;
using tvmw::test::ScopedDb;
using tvmw::test::small_def;
namespace fx = tvmw::test::fixture;

::testing::Environment *const g_exit_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

struct SaveExitRow {
    const char *name;
    bool second_save;  // a second save to the path waits for its turn
};
const SaveExitRow kSaveExitRows[] = {{"alone", false}, {"second_save_waits", true}};
void PrintTo(const SaveExitRow &r, std::ostream *os) { *os << r.name; }
SaveExitRow g_save_exit_row;

int32_t save_one(HANDLE_T h_db, const std::string &path) {
    DB_SAVE_ENTRY_T e{h_db, nullptr, nullptr};
    return x_db_save_to_path(NULL_HANDLE, path.c_str(), &e, 1);
}

void exit_during_save_body() {
    fx::register_once();
    const std::string dev = "fixsaveexit", mp = "/mnt/" + dev;
    ASSERT_EQ(tvmw::test::make_dev(dev), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, mp.c_str(), 0755), FMR_OK);
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev).c_str(), NULL_HANDLE, mp.c_str()), FMR_OK);
    const std::string path = mp + "/lists.cdb";
    // Left to the exit: the saves still use them.
    auto *first = new ScopedDb("saveexit1", small_def(), {kU32});
    auto *second = new ScopedDb("saveexit2", small_def(), {kU32});
    ASSERT_EQ(first->result(), DBR_OK);
    ASSERT_EQ(second->result(), DBR_OK);
    for (ScopedDb *db : {first, second}) {
        tvmw::test::WriteScope w(db->h());
        tvmw::test::add_small(db->h(), 1, 2, 3, "svc", 0.5f, 1, 2);
    }
    {
        std::lock_guard<std::mutex> g(fx::st().gate_m);
        fx::st().write_gate_closed = true;
    }
    std::thread([h = first->h(), path] { (void)save_one(h, path); }).detach();
    {
        std::unique_lock<std::mutex> g(fx::st().gate_m);
        ASSERT_TRUE(fx::st().gate_cv.wait_for(g, std::chrono::seconds(10), [] {
            return fx::st().writers_at_gate == 1;
        })) << "the first save never wrote";
    }
    if (g_save_exit_row.second_save) {
        ASSERT_TRUE(tvmw::test::run_until_it_sleeps([h = second->h(), path] { (void)save_one(h, path); }))
            << "the second save does not wait";
    }
    std::fflush(nullptr);
    std::exit(0);
}

class CdbSaveExit : public ::testing::TestWithParam<SaveExitRow> {};

TEST_P(CdbSaveExit, TheProcessEndsWhileASaveHoldsItsTurn) {
    g_save_exit_row = GetParam();
    tvmw::test::in_fresh_process(exit_during_save_body, 0, std::chrono::seconds(30));
}

INSTANTIATE_TEST_SUITE_P(Rows, CdbSaveExit, ::testing::ValuesIn(kSaveExitRows),
                         [](const ::testing::TestParamInfo<SaveExitRow> &i) { return std::string(i.param.name); });

}  // namespace
