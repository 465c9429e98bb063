// System information internals for the tests.
#ifndef TVMW_UTIL_SYS_INFO_INTERNAL_H
#define TVMW_UTIL_SYS_INFO_INTERNAL_H

namespace tvmw::util {

// Forgets the model name and serial number, so they can be set again.
void sys_info_reset();

}  // namespace tvmw::util

#endif
