// The volume the file-reading fuzz targets read their input from: the OS
// layer started, a temporary storage root in /dev/shm (removed at exit), the
// file manager on it, and a small image file mounted at "/mnt/fz" through
// the test fixture's file system. Any failure aborts: a target that cannot
// set itself up must not report success.
#ifndef TVMW_FUZZ_FUZZ_VOLUME_H
#define TVMW_FUZZ_FUZZ_VOLUME_H

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "handle_host.h"
#include "platform/storage.h"
#include "tests/storage/fixture_fs.h"
#include "x_fm.h"
#include "x_handle.h"
#include "x_os.h"

namespace tvmw::fuzz {

inline void volume_check(bool b_ok) {
    if (!b_ok) std::abort();
}

inline std::string &volume_root() {
    static std::string root;
    return root;
}

// The OS layer and the file manager on a fresh root named after tag.
inline void volume_start(const char *tag) {
    handle_lib_init(0);
    volume_check(x_rtos_init() == 0);
    volume_check(os_init(nullptr, 1) == 0);
    std::string templ = std::string("/dev/shm/tvmw-") + tag + "fz-XXXXXX";
    volume_check(mkdtemp(templ.data()) != nullptr);
    volume_root() = templ;
    std::atexit([] {
        (void)nftw(
            volume_root().c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    });
    tvmw::platform::StoragePlatform p = tvmw::platform::storage_platform();
    p.root = templ;
    p.tmp_dir = templ;
    p.check_log = templ + "/check_disk_log";
    tvmw::platform::storage_platform_set(p);
    volume_check(fm_init() == FMR_OK);
    (void)x_fm_create_dir(NULL_HANDLE, "/dev", 0755);  // may exist
    (void)x_fm_create_dir(NULL_HANDLE, "/mnt", 0755);  // may exist
}

// A 4 KiB image file as the device "/dev/<dev>", mounted at "/mnt/fz".
inline void volume_mount(const char *dev) {
    tvmw::test::fixture::register_once();
    const std::string path = std::string("/dev/") + dev;
    const int fd = open((volume_root() + path).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    volume_check(fd >= 0 && ftruncate(fd, 4096) == 0);
    (void)close(fd);  // only the file is needed
    volume_check(x_fm_make_entry(NULL_HANDLE, path.c_str(), FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB,
                                 0) == FMR_OK);
    volume_check(x_fm_create_dir(NULL_HANDLE, "/mnt/fz", 0755) == FMR_OK);
    volume_check(x_fm_mount(NULL_HANDLE, path.c_str(), NULL_HANDLE, "/mnt/fz") == FMR_OK);
}

}  // namespace tvmw::fuzz

#endif
