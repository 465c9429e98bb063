// Control and inspection of the serial ports of the host build, for the tests.
#ifndef TVMW_PLATFORM_UART_STANDIN_H
#define TVMW_PLATFORM_UART_STANDIN_H

#include <termios.h>

#include <cstddef>
#include <cstdint>

namespace tvmw::platform {

// The path a port opens (null: the port is missing).
void uart_standin_set_path(uint32_t ui4_port, const char *ps_path);
// The last entry sequence handed over by request 0xFFFC; answers its length.
size_t uart_standin_magic(uint32_t *pui4_chars, size_t z_max);
// The last mode of request 0xFFFF (-1: none yet).
int64_t uart_standin_mode();
// Every request 0xFFFC/0xFFFF in order, as "magic n" and "mode m" lines.
size_t uart_standin_requests(char (*pas_lines)[32], size_t z_max);
void uart_standin_clear();
// The waiting request 0xFFFD answers "arrived".
void uart_standin_trigger();
// Makes request 0xFFFF fail (true) or succeed again.
void uart_standin_fail_mode(bool b_fail);
// The attributes last handed to tcsetattr on a descriptor of that port path;
// false when none were.
bool uart_standin_last_attr(const char *ps_path, struct termios *pt_attr);

}  // namespace tvmw::platform

#endif
