#ifndef QOR_WD_MONITOR_H
#define QOR_WD_MONITOR_H

namespace qor_wd {

struct MonitorConfig {
    const char *ps_fifo;    // the pipe clients write their records into
    const char *ps_reboot;  // the program that restarts the set
};

// Body of "qor_wd_thread": receives registrations and checks the watched
// threads after every wake-up, at least every 3 seconds. Returns only by
// ending the process.
[[noreturn]] void monitor_run(const MonitorConfig &config);

}  // namespace qor_wd

#endif  // QOR_WD_MONITOR_H
