// Seam to the set's machine restart.
#ifndef TVMW_PLATFORM_RESTART_H
#define TVMW_PLATFORM_RESTART_H

#include <cstdint>

namespace tvmw::platform {

// Exit status with which a process ends when the library asked for a restart
// (every build made for this machine): the set itself would reboot instead.
constexpr int kRestartExitStatus = 86;

// Restarts the set after output has been flushed. Never returns.
[[noreturn]] void restart(uint32_t ui4_line, uint32_t ui4_code);

}  // namespace tvmw::platform

#endif
