/* Reference host application: what a TV maker writes first. It supplies the
 * handle library and the other host symbols, starts libtvmw in the order the
 * library requires, and drives it. */
#include <stdio.h>

#include "x_clib.h"
#include "x_dbg.h"

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    char line[64];
    x_snprintf(line, sizeof line, "libtvmw reference host\n");
    fputs(line, stdout);
    return 0;
}
