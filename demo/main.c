/* Reference host application: what a TV maker writes first. It supplies the
 * handle library and the other host symbols, starts libtvmw in the order the
 * library requires, and drives it. */
#include <stdio.h>

#include "handle_host.h"
#include "x_clib.h"
#include "x_dbg.h"
#include "x_os.h"

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    /* Start-up: the handle library, the driver layer, then the OS layer with
     * the standard allocator (no area for a default partition). */
    if (handle_lib_init(0) != 0 || x_rtos_init() != OSR_OK || os_init(NULL, 1) != OSR_OK) {
        fputs("libtvmw reference host: start-up failed\n", stderr);
        return 1;
    }
    char line[64];
    x_snprintf(line, sizeof line, "libtvmw reference host\n");
    fputs(line, stdout);
    return 0;
}
