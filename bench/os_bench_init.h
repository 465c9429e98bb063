// Start-up of the OS layer for the benchmarks, once per process.
#ifndef TVMW_BENCH_OS_BENCH_INIT_H
#define TVMW_BENCH_OS_BENCH_INIT_H

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "handle_host.h"
#include "platform/storage.h"
#include "x_fm.h"
#include "x_os.h"

namespace tvmw::bench {

inline void os_start() {
    static std::once_flag once;
    std::call_once(once, [] {
        handle_lib_init(0);
        x_rtos_init();
        os_init(nullptr, 1);
    });
}

// Removes a scratch folder of the benchmark, with all it holds, when the
// process exits.
inline void remove_at_exit(const std::string &dir) {
    static std::vector<std::string> dirs;  // made before the handler: outlives it
    static std::once_flag once;
    dirs.push_back(dir);
    std::call_once(once, [] {
        std::atexit([] {
            for (const std::string &d : dirs) {
                std::error_code ec;
                std::filesystem::remove_all(d, ec);
            }
        });
    });
}

// The OS layer and the file manager started on a scratch root of their own
// (in memory where /dev/shm is writable), with /dev made: the root's path.
// Aborts where the file manager cannot start (no benchmark could run).
inline std::string fm_start() {
    os_start();
    std::string templ = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tvmw-bench-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    tvmw::platform::StoragePlatform p = tvmw::platform::storage_platform();
    p.root = templ;
    p.tmp_dir = templ;
    tvmw::platform::storage_platform_set(p);
    if (fm_init() != FMR_OK) std::abort();
    (void)x_fm_create_dir(NULL_HANDLE, "/dev", 0755);
    return templ;
}

}  // namespace tvmw::bench

#endif
