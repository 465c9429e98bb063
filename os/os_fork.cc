// The OS layer in a child made by fork(): the locks other threads held at
// the fork are freed there (os_internal.h lists them).
#include <pthread.h>

#include "os/os_internal.h"

namespace tvmw::os {
namespace {

pthread_once_t g_fork_once = PTHREAD_ONCE_INIT;

void after_fork_child() {
    crit_after_fork();
    drv_locks_after_fork();
    drv_registry_after_fork();
    rtos_init_after_fork();
    os_init_after_fork();
    ev_group_after_fork();
    msg_q_after_fork();
    ssma_after_fork();
    shm_after_fork();
    sema_after_fork();
    claims_after_fork();
}

void watch_once() {
    // Fails only without memory: a child then may wait as before.
    (void)pthread_atfork(nullptr, nullptr, after_fork_child);
}

}  // namespace

void fork_watch() { (void)pthread_once(&g_fork_once, watch_once); }

}  // namespace tvmw::os
