// A volume of the Linux back end for a fault sweep (support/fault_sweep.h):
// attached at the same path in the test's own run and in a cut's fresh run,
// which gets the test's root and finds it made. Fill in a writer's reopen
// and fresh_env with it.
#ifndef TVMW_TESTS_STORAGE_SWEEP_VOLUME_H
#define TVMW_TESTS_STORAGE_SWEEP_VOLUME_H

#include <ftw.h>

#include <string>
#include <vector>

#include "storage/fm_env.h"
#include "support/fault_sweep.h"

namespace tvmw::test {

class SweepVolume {
public:
    // The name is the test's own (a cut's run finds the volume by it).
    explicit SweepVolume(const std::string &name) : mp_("/mnt/" + name), dev_("usbdev_" + name) {
        if (!sweep::cut_run()) {
            (void)x_fm_umount(NULL_HANDLE, mp_.c_str());  // a repeat's, if any
            clear_real();
        }
        // A cut's run makes the entries again in its own file manager.
        int32_t rc = x_fm_create_dir(NULL_HANDLE, mp_.c_str(), 0755);
        EXPECT_TRUE(rc == FMR_OK || rc == FMR_EXIST) << rc;
        rc = make_dev(dev_);
        EXPECT_TRUE(rc == FMR_OK || rc == FMR_EXIST) << rc;
        attach();
    }
    ~SweepVolume() {
        if (sweep::cut_run()) return;  // the test's own run looks at it yet
        drop_volume(mp_, dev_);
    }
    SweepVolume(const SweepVolume &) = delete;
    SweepVolume &operator=(const SweepVolume &) = delete;

    const std::string &mp() const { return mp_; }
    std::string path(const std::string &name) const { return mp_ + "/" + name; }

    // Drops everything the file manager holds of the volume's entries.
    void reopen() {
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);
        attach();
    }
    // What a cut's run needs to find the volume.
    static std::vector<std::string> fresh_env() { return {std::string(kInheritedRoot) + "=" + storage_root()}; }

    // Real files of the volume, for preparing states and looking at them
    // without the file manager's cache.
    std::string real_path(const std::string &name) const { return real(mp_ + "/" + name); }

private:
    void attach() {
        EXPECT_EQ(x_fm_attach_file_system(NULL_HANDLE, ("/dev/" + dev_).c_str(), NULL_HANDLE, mp_.c_str()), FMR_OK)
            << mp_;
    }
    // The mount point's content from an earlier repeat.
    void clear_real() {
        const std::string dir = real(mp_);
        (void)nftw(
            dir.c_str(),
            [](const char *p, const struct stat *, int, struct FTW *f) { return f->level == 0 ? 0 : remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string mp_, dev_;
};

}  // namespace tvmw::test

#endif
