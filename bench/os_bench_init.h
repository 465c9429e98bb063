// Start-up of the OS layer for the benchmarks, once per process.
#ifndef TVMW_BENCH_OS_BENCH_INIT_H
#define TVMW_BENCH_OS_BENCH_INIT_H

#include <mutex>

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

}  // namespace tvmw::bench

#endif
