// The host's symbols beside the handle library that libtvmw takes.
#include "x_handle.h"

extern "C" {
int g_main_argc = 0;
char **g_main_argv = nullptr;

// The set's host maps the abstraction-layer driver's results; here they pass.
int32_t qoal_ioctl_result(int32_t i4_result, const char *) { return i4_result; }
}
