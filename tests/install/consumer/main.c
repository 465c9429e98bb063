/* Starts the library as a host does and prints the system information; the
 * watchdog's client library is linked and loaded (its calls need wdogd). */
#include <stdio.h>

#include "handle_host.h"
#include "qor_watchdog.h"
#include "x_os.h"
#include "x_sys_info.h"

int main(void) {
    if (handle_lib_init(0) != 0 || x_rtos_init() != OSR_OK || os_init(NULL, 1) != OSR_OK) {
        fputs("consumer: start-up failed\n", stderr);
        return 1;
    }
    printf("consumer: libtvmw %s (%s), build %s\n", x_sys_get_version(), x_sys_get_customer(), x_sys_get_build_name());
    printf("consumer: libqor_watchdog %s\n", qor_wd_reg != NULL ? "loaded" : "missing");
    return 0;
}
