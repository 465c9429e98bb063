// The set's restart, and the stand-in every build for this machine uses.
#include "platform/restart.h"

#include <cstdio>
#include <unistd.h>

#if defined(TVMW_TARGET_SET)
#include <linux/reboot.h>
#include <sys/reboot.h>
#endif

namespace tvmw::platform {

void restart(uint32_t ui4_line, uint32_t ui4_code) {
    std::fflush(nullptr);
#if defined(TVMW_TARGET_SET)
    (void)ui4_line;
    (void)ui4_code;
    sync();
    reboot(LINUX_REBOOT_CMD_RESTART);
    for (;;) pause();  // the kernel takes the set down; never come back
#else
    // Here the "restart" ends the process with a status the tests recognise.
    // One write of one line, so a parent reading the pipe sees it whole.
    char line[96];
    int n = std::snprintf(line, sizeof line, "x_dbg_abort: restart, line %u, code 0x%08X\n",
                          static_cast<unsigned>(ui4_line), static_cast<unsigned>(ui4_code));
    if (n > 0) {
        ssize_t w = write(STDERR_FILENO, line, static_cast<size_t>(n));
        (void)w;
    }
    _exit(kRestartExitStatus);
#endif
}

}  // namespace tvmw::platform
