// Placeholder until the library's own formatting engine lands.
#include <cstdio>
#include "x_clib.h"

extern "C" int32_t x_vsnprintf(char *ps_to, size_t z_size, const char *ps_format, va_list t_ap) {
    if (ps_to == nullptr || ps_format == nullptr) return -1;
    return std::vsnprintf(ps_to, z_size, ps_format, t_ap);
}

extern "C" int32_t x_snprintf(char *ps_to, size_t z_size, const char *ps_format, ...) {
    va_list ap;
    va_start(ap, ps_format);
    int32_t r = x_vsnprintf(ps_to, z_size, ps_format, ap);
    va_end(ap);
    return r;
}
