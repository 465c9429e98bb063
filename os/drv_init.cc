// x_rtos_init: the host's first call, which brings up the driver layer.
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "os/os_internal.h"

namespace tvmw::os {
namespace {

pthread_mutex_t g_rtos_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_rtos_done = false;            // under the lock
std::atomic<bool> g_rtos_up{false};  // read without it

}  // namespace

void rtos_init_after_fork() { g_rtos_lock = PTHREAD_MUTEX_INITIALIZER; }

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" int32_t x_rtos_init(void) {
    // Once up, a call (possibly from inside the critical section) touches
    // nothing and takes no lock.
    if (g_rtos_up.load(std::memory_order_acquire)) return OSR_OK;
    fork_watch();
    pthread_mutex_lock(&g_rtos_lock);
    // A second call finds everything in place and in use: it must neither
    // recreate the locks nor start a second tick thread.
    int32_t r = OSR_OK;
    if (!g_rtos_done) {
        bool ok =
            os_init_def_part_ops(std::malloc, std::realloc, std::calloc, std::free) == OSR_OK && drv_registry_init();
        if (ok) {
            drv_vector_table_init(false);
            ok = drv_tick_start() == OSR_OK;
        }
        g_rtos_done = ok;
        g_rtos_up.store(ok, std::memory_order_release);
        r = ok ? OSR_OK : OSR_EXIST;
    }
    pthread_mutex_unlock(&g_rtos_lock);
    return r;
}
