// A volume of the in-memory fixture file system mounted under /mnt, for
// the tests that run the file manager over it.
#ifndef TVMW_TESTS_STORAGE_FIXTURE_VOL_H
#define TVMW_TESTS_STORAGE_FIXTURE_VOL_H

#include <string>

#include "storage/fixture_fs.h"
#include "storage/fm_env.h"

namespace tvmw::test::fixture {

// A fixture volume mounted on /mnt/<kind><n>; answers the mount point.
inline std::string mount_fixture(const std::string &kind = "fix") {
    register_once();
    std::string name = uniq(kind.c_str());
    std::string mp = "/mnt/" + name;
    EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, mp.c_str(), 0755), FMR_OK);
    EXPECT_EQ(make_dev(name), FMR_OK);
    EXPECT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + name).c_str(), NULL_HANDLE, mp.c_str()), FMR_OK);
    return mp;
}

// Unmounts it (when still mounted) and removes its mount point and device.
inline void drop_fixture(const std::string &mp) { drop_volume(mp, mp.substr(5)); }

}  // namespace tvmw::test::fixture

#endif
