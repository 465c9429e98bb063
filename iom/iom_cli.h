// Helpers shared by the manager's commands and "kbir".
#ifndef TVMW_IOM_IOM_CLI_H
#define TVMW_IOM_IOM_CLI_H

#include <cstdint>

namespace tvmw::iom {

inline constexpr char kCtrlB = 0x02;

// Console output as it is written ("\n\r" included), formatted into 511 characters.
void print(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
// Whether the command line delivers Ctrl-B within the time.
bool ctrl_b_within(uint32_t ui4_ms);
// Forgets a Ctrl-B typed before a loop started.
void drain_ctrl_b();
// A button straight into the dispatch (no repeats, no recorder).
void inject(uint32_t ui4_code, uint32_t ui4_kind);
void inject_press(uint32_t ui4_code);

}  // namespace tvmw::iom

#endif
