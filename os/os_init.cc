// os_init: the host's second call, which builds the memory control block and
// starts the libraries of the OS layer.
#include <pthread.h>

#include "os/os_internal.h"
#include "x_dbg.h"

namespace tvmw::os {
namespace {

pthread_mutex_t g_init_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_os_inited = false;

// Auto-free table of group 128, indexed by type - 128.
const HANDLE_AUTOFREE_FCT_T kAutofree[] = {
    nullptr,            // 128 message queue
    sema_autofree,      // 129 binary semaphore
    sema_autofree,      // 130 mutex
    sema_autofree,      // 131 counting semaphore
    nullptr,            // 132 thread
    os_timer_autofree,  // 133 timer
    nullptr,            // 134 partition
    nullptr,            // 135 event group
};
static_assert(sizeof(kAutofree) / sizeof(kAutofree[0]) == HT_OS_EV_GRP - HT_OS_GROUP + 1,
              "one entry per type of the group");

// The libraries os_init starts after the control block, in order; a failure
// stops those already up, in reverse.
struct Stage {
    int32_t (*pf_init)();
    void (*pf_uninit)();
};
void timer_uninit() { os_timer_lib_uninit(); }
void msg_q_uninit() { os_msg_q_lib_uninit(); }
void ev_group_uninit() { os_ev_group_lib_uninit(); }
int32_t timer_init() { return os_timer_lib_init(); }
int32_t msg_q_init() { return os_msg_q_lib_init(); }
int32_t ev_group_init() { return os_ev_group_lib_init(); }
const Stage kStages[] = {
    {thread_lib_init, thread_lib_uninit},
    {timer_init, timer_uninit},
    {msg_q_init, msg_q_uninit},
    {ev_group_init, ev_group_uninit},
};

int32_t os_init_locked(const void *pv_addr, size_t z_size) {
    if (g_os_inited) return OSR_EXIST;
    bool sema_was_on = sema_lib_ready();
    if (mem_lib_init(pv_addr, z_size) != OSR_OK) {
        if (!sema_was_on) sema_lib_off();
        return OSR_NO_MEM;
    }
    size_t up = 0;
    for (const Stage &s : kStages) {
        if (s.pf_init() != OSR_OK) break;
        ++up;
    }
    if (up != sizeof(kStages) / sizeof(kStages[0])) {
        while (up > 0) kStages[--up].pf_uninit();
        mem_lib_uninit();
        if (!sema_was_on) sema_lib_off();
        return OSR_NO_MEM;
    }
    if (handle_set_autofree_tbl(HT_OS_GROUP, kAutofree) != HR_OK) {
        fatal("mem_lib", 444, ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_STATE, 0x01));
    }
    g_os_inited = true;
    return OSR_OK;
}

}  // namespace

void os_init_after_fork() { g_init_lock = PTHREAD_MUTEX_INITIALIZER; }

}  // namespace tvmw::os

extern "C" int32_t os_init(const void *pv_addr, size_t z_size) {
    if (z_size == 0) return OSR_INV_ARG;
    tvmw::os::fork_watch();
    pthread_mutex_lock(&tvmw::os::g_init_lock);
    int32_t r = tvmw::os::os_init_locked(pv_addr, z_size);
    pthread_mutex_unlock(&tvmw::os::g_init_lock);
    return r;
}
