// Start-up of the OS layer for the benchmarks, once per process.
#ifndef TVMW_BENCH_OS_BENCH_INIT_H
#define TVMW_BENCH_OS_BENCH_INIT_H

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "handle_host.h"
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

}  // namespace tvmw::bench

#endif
