// The raw object store's writers driven through every fault of the volume
// (storage/fs_raw_sweep.h) on a volume of the file manager's own.
#include <string>

#include "storage/fm_env.h"
#include "storage/fs_raw_sweep.h"
#include "storage/sweep_volume.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kRawSweepEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

using rawsweep::RawWriter;

class RawSweep : public ::testing::TestWithParam<RawWriter> {};

TEST_P(RawSweep, OldWholeOrNewWholeAndTheAnswerSaysWhich) {
    const RawWriter &rw = GetParam();
    SweepVolume vol(std::string("rawsweep_") + rw.name);
    sweep::Figures f;
    rawsweep::sweep_raw_store(rw, vol, &f);
    if (rw.over_store) {
        EXPECT_GT(f.unsound.size(), 0u) << "the store the target held survived every cut";
    }
}

TEST_P(RawSweep, AReadTheStickFailsLeavesTheOldWholeOrTheNewAndTheAnswerSaysWhich) {
    const RawWriter &rw = GetParam();
    SweepVolume vol(std::string("rawreads_") + rw.name);
    rawsweep::sweep_raw_reads(rw, vol);
}

INSTANTIATE_TEST_SUITE_P(Writers, RawSweep, ::testing::ValuesIn(rawsweep::kRawWriters),
                         [](const ::testing::TestParamInfo<RawWriter> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tvmw::test
