// Seam to the set's serial ports: "/dev/ttyQO3" (the console) and
// "/dev/ttyQO2", their terminal attributes and the console driver's private
// requests.
//
// The set's build opens the ports and sends the requests. Every other build
// opens the paths a test gives (pseudo-terminal slaves; no port at all by
// default, so nothing touches the machine's own devices) and answers the
// private requests from a stand-in (platform/uart_standin.h) that records
// the entry sequence and the mode and lets a test announce the sequence.
#ifndef TVMW_PLATFORM_UART_DEV_H
#define TVMW_PLATFORM_UART_DEV_H

#include <termios.h>

#include <cstdint>

namespace tvmw::platform {

inline constexpr uint32_t kUartPorts = 2;
inline constexpr const char *kUartPaths[kUartPorts] = {"/dev/ttyQO3", "/dev/ttyQO2"};

// Private requests of the console driver.
inline constexpr uint32_t kUartSetMagic = 0xFFFC;  // argument: {count, characters...}, 32-bit each
inline constexpr uint32_t kUartWaitMagic =
    0xFFFD;  // argument: 32-bit result, 1 = arrived (0: a mode switch ended the wait)
inline constexpr uint32_t kUartOpMode = 0xFFFF;  // argument: the mode value itself
inline constexpr uintptr_t kUartModeFactory = 7;
inline constexpr uintptr_t kUartModeNormal = 0;

// The port's path (for messages).
const char *uart_path(uint32_t ui4_port);
// open(2) of the port: a descriptor, or -1 with errno set.
int uart_open(uint32_t ui4_port, int i4_flags);
// A private request: the driver's answer (negative on failure).
int uart_ioctl(int i4_fd, uint32_t ui4_request, uintptr_t z_arg);
// Terminal attributes, through one place so that the host build can see
// what was asked of a port that cannot show it.
int uart_tcsetattr(int i4_fd, int i4_when, const struct termios *pt_attr);

}  // namespace tvmw::platform

#endif
