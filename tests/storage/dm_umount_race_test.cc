// test-labels: threads
// test-program: dm (the device manager started on made-up disks)
// A stick removed and added again through the device manager, over and
// over, while threads make every call that takes a path on its volume.
#include <ftw.h>

#include <thread>

#include "storage/dm_env.h"
#include "storage/umount_race.h"
#include "support/loop_count.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new DmEnv);

// Every call answers 0 or a code of the file manager, no directory
// descriptor the back end hands the kernel is closed or lies outside the
// volume, and the folder outside the storage root keeps every byte; with
// and without openat2.
TEST(DmUnmountRace, CallsOnAStickRemovedUnderThemStayInsideItsVolume) {
    namespace seam = tvmw::os::seam;
    constexpr int kWorkers = 4;
    const std::string stick = disk_name();
    const std::string mp = "/mnt/usb/" + stick;
    put_image(stick);
    ASSERT_TRUE(inject(uevent("add@/block/" + stick, {"ACTION=add"})));
    ASSERT_TRUE(Recorder::get().wait(stick, DM_EVT_ATTACH));
    race::Outside out;
    ASSERT_FALSE(out.dir().empty());
    race::fill_outside(out.dir(), kWorkers);
    race::fill_volume(mp, kWorkers);
    const std::string before = race::folder_text(out.dir());
    struct WalkOff {
        ~WalkOff() { seam::clear_value(seam::Value::kNoOpenat2); }
    } walk_off;
    size_t attaches = 1;
    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "walked" : "openat2 where the kernel has it");
        if (walk) seam::set_value(seam::Value::kNoOpenat2, 1);
        race::DirfdWatch watch(real(mp));
        race::Outcome o;
        const int cycles = loop_count(40);
        std::string cycle_fail;
        race::run(
            mp, kWorkers, out,
            [&](int i) {
                if (i >= cycles) return false;
                bool ok = inject(uevent("remove@/block/" + stick, {"ACTION=remove"})) &&
                          Recorder::get().wait(stick, DM_EVT_DETACH, attaches) &&
                          inject(uevent("add@/block/" + stick, {"ACTION=add"})) &&
                          Recorder::get().wait(stick, DM_EVT_ATTACH, ++attaches);
                if (!ok) cycle_fail = "cycle " + std::to_string(i);
                return ok;
            },
            &o);
        race::expect_stayed_inside(o, cycle_fail, out.dir(), before);
    }
    // The stick goes for good: its volume's files, mount point and entries.
    ASSERT_TRUE(inject(uevent("remove@/block/" + stick, {"ACTION=remove"})));
    ASSERT_TRUE(Recorder::get().wait(stick, DM_EVT_DETACH, attaches));
    drop_image(stick);
    (void)nftw(
        real(mp + "/sub").c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
    const int32_t rc = x_fm_delete_dir(NULL_HANDLE, mp.c_str());  // unless the remove could already
    EXPECT_TRUE(rc == FMR_OK || rc == FMR_NO_ENTRY) << rc;
    EXPECT_FALSE(fm_exists(mp));
}

}  // namespace
}  // namespace tvmw::test
