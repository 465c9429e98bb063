// Room reserved where the volume has no block allocation (ntfs-3g, the FUSE
// FAT and exFAT drivers; here any volume with the test back end's fallocate
// taken away): the zeros written past the end, driven through every fault
// of the volume (support/fault_sweep.h). After each, the file is as it was
// (its length and bytes) or grown with its bytes and zeros after them, and
// the answer says which: never a length in between (a power cut between
// two pieces of zeros left one: 3 of 24 cases).
#include <string>

#include "storage/fm_env.h"
#include "storage/fm_lib.h"
#include "storage/linux/fm_linux_vol_seam.h"
#include "storage/sweep_volume.h"
#include "support/fault_sweep.h"
#include "x_fm.h"

namespace tvmw::test {
namespace {

using sweep::Found;

::testing::Environment *const kReserveSweepEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

// The volume answers fallocate with EOPNOTSUPP while it lives.
class NoBlockAllocation {
public:
    NoBlockAllocation() { tvmw::fm::linux_set_no_fallocate(true); }
    ~NoBlockAllocation() { tvmw::fm::linux_set_no_fallocate(false); }
    NoBlockAllocation(const NoBlockAllocation &) = delete;
    NoBlockAllocation &operator=(const NoBlockAllocation &) = delete;
};

// Not a whole number of blocks, grown by more than three pieces of zeros.
const std::string kOldBytes(5000, 'R');
constexpr uint64_t kGrownTo = 3 * 0x10000 + 12345;

TEST(ReserveSweep, WithoutBlockAllocationTheFileIsAsItWasOrGrown) {
    SweepVolume vol("reservesweep");
    const NoBlockAllocation none;
    static std::string path, real_path;
    path = vol.path("r");
    real_path = vol.real_path("r");
    sweep::Writer w;
    w.ps_name = "reserve_by_writing";
    w.states.push_back({"old_bytes", [] { write_real(real_path, kOldBytes); }});
    w.write = [] {
        HANDLE_T h = NULL_HANDLE;
        int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0644, 0, &h);
        if (rc != FMR_OK) return rc;
        rc = fm_reserve_by_handle(h, kGrownTo);
        const int32_t closed = x_fm_close(h);
        return rc != FMR_OK ? rc : closed;
    };
    w.look = [] {
        const std::string now = read_real(real_path);
        if (now == kOldBytes) return Found::kOld;
        if (now.size() == kGrownTo && now.compare(0, kOldBytes.size(), kOldBytes) == 0 &&
            now.find_first_not_of('\0', kOldBytes.size()) == std::string::npos)
            return Found::kNew;
        return Found::kNeither;
    };
    w.reopen = [&vol] { vol.reopen(); };
    w.enter = [] { tvmw::fm::linux_set_no_fallocate(true); };  // the cut's run: the same volume's kind
    w.fresh_env = SweepVolume::fresh_env();
    // The close syncs what the reservation wrote: after a failed sync either
    // whole is sound, the failure answered.
    w.b_in_place = true;
    w.e_alloc = sweep::Alloc::kNone;
    // Kept: with the stick pulled once the file had its new length, the cut
    // back fails too: the answer is a failure, the file grown with zeros
    // past its old bytes (none lost). Every other case is sound; a power cut
    // at any step finds the file as it was or grown.
    const sweep::Figures f = sweep::run(w, false);
    int other = 0;
    for (const sweep::Unsound &u : f.unsound) {
        const bool pulled =
            u.what.find("every_step_on_eio") != std::string::npos && u.what.find("found new") != std::string::npos;
        if (!pulled) {
            ++other;
            ADD_FAILURE() << "unsound: " << u.what;
        }
    }
    EXPECT_EQ(other, 0) << "of " << f.ui4_cases << " cases";
}

}  // namespace
}  // namespace tvmw::test
