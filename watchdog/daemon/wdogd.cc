// wdogd: reboots the set when a thread registered through libqor_watchdog is
// gone. The work happens in the thread "qor_wd_thread"; the main thread only
// starts it and ends.
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "monitor.h"

namespace {

qor_wd::MonitorConfig g_config = {"/tmp/qor_wd_fifo", "/basic/qor_reboot"};

int usage() {
    std::fprintf(stderr, "usage: wdogd [-f FIFO] [-r PROGRAM]  (absolute paths)\n");
    return 2;
}

// The paths can be moved for tests and integration; both must be absolute.
bool parse_args(int argc, char **argv) {
    opterr = 0;
    int opt;
    while ((opt = getopt(argc, argv, ":f:r:")) != -1) {
        if ((opt != 'f' && opt != 'r') || optarg[0] != '/') {
            return false;
        }
        (opt == 'f' ? g_config.ps_fifo : g_config.ps_reboot) = optarg;
    }
    return optind == argc;
}

void *monitor_thread(void *) {
    pthread_setname_np(pthread_self(), "qor_wd_thread");
    qor_wd::monitor_run(g_config);
}

}  // namespace

int main(int argc, char **argv) {
    if (!parse_args(argc, argv)) {
        return usage();
    }
    // Messages must reach the console line by line, also when it is a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    pthread_t thread;
    if (int err = pthread_create(&thread, nullptr, monitor_thread, nullptr)) {
        std::fprintf(stderr, "{WatchDog}can't start qor_wd_thread(%d, %s)\n", err, std::strerror(err));
        return 1;
    }
    pthread_exit(nullptr);
}
