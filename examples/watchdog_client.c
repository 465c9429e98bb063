/* A process's thread registered with the watchdog daemon wdogd, which
 * restarts the set once a registered thread is gone. The daemon's pipe is
 * /tmp/qor_wd_fifo unless QOR_WD_FIFO names another; the thread's own pipe
 * goes to /tmp unless QOR_WD_DIR names another directory, of at most 13
 * characters (the whole path travels in 31). Try it from the checkout:
 *   d=$(mktemp -d /tmp/wdXXXXXX); build/watchdog/wdogd -f $d/fifo -r /bin/true &
 *   QOR_WD_FIFO=$d/fifo QOR_WD_DIR=$d build-examples/watchdog_client; sleep 3; kill %1; rm -r $d
 * The daemon then reports the thread gone and runs /bin/true in place of
 * the set's restart program. */
#include <stdio.h>
#include <time.h>

#include "qor_watchdog.h"

int main(void) {
    const struct timespec k_step = {0, 50 * 1000 * 1000};
    int32_t r = QOR_WDR_NO_FIFO;
    int tries;
    /* A daemon started just before may not have made its pipe yet: up to
     * 20 s for it (a loaded machine starts it late). */
    for (tries = 0; tries < 400 && r == QOR_WDR_NO_FIFO; ++tries) {
        r = qor_wd_reg("example");
        if (r == QOR_WDR_NO_FIFO) (void)nanosleep(&k_step, NULL);
    }
    if (r < 0) {
        fprintf(stderr, "watchdog_client: qor_wd_reg answered %d%s\n", (int)r,
                r == QOR_WDR_NO_FIFO ? " (no daemon reads its pipe)" : "");
        return 1;
    }
    printf("watchdog_client: registered (%d bytes sent); the daemon watches this thread until it ends\n", (int)r);
    return 0;
}
