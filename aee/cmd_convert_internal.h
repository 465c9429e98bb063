// Internals of the standard-I/O bridge, for the tests.
#ifndef TVMW_AEE_CMD_CONVERT_INTERNAL_H
#define TVMW_AEE_CMD_CONVERT_INTERNAL_H

#include <cstdint>

namespace tvmw::aee {

// How long the shutdown waiter waits for cmd_convert_send_shtdn_signal
// (10 s unless a test shortens it).
void cmd_convert_set_shtdn_timeout_ms(uint32_t ui4_ms);
// How long a message waits for the manager to take it (1 s unless a test
// shortens it).
void cmd_convert_set_send_timeout_ms(uint32_t ui4_ms);

#ifdef TVMW_TEST_SEAMS
// Test seam (only in the static test library): false makes the bridge treat a
// pipe as one it cannot open again (the host's description, non-blocking for
// each write only), as without /proc. True unless a test says otherwise.
void cmd_convert_set_reopen_pipes(bool b_reopen);
#endif

}  // namespace tvmw::aee

#endif  // TVMW_AEE_CMD_CONVERT_INTERNAL_H
