// Internals of the debug output shared with its command table, the command
// line and tests.
#ifndef TVMW_DBG_OUTPUT_H
#define TVMW_DBG_OUTPUT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "u_common.h"

namespace tvmw::dbg {

constexpr size_t kStmtBufSize = 512;

// Copies text into out (kStmtBufSize bytes) with a carriage return after every
// newline while room lasts; at most kStmtBufSize - 1 characters. Returns the
// length written.
size_t convert_newlines(const char *ps_text, char *ps_out);

// Formats, converts and writes one statement under the debug lock. The caller
// has already checked initialisation and the format.
int32_t emit(const char *ps_format, va_list t_ap);

// Set last by dbg_output_init; statements before it print nothing. Tests
// switch it without the rest of the start-up (there is no lock then).
bool initialised();
void set_initialised(bool b_init);

// Console text of the command line and the level commands: formatted into
// 511 characters and written as it is (no newline conversion, no init check).
// Outside text goes in as an argument of "%s", never as the format.
void put_fmt(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
void put_vfmt(const char *ps_format, va_list t_ap) __attribute__((format(printf, 1, 0)));

// Whether the console text written last left its line open (it did not end
// with a newline or carriage return): the command line starts its own
// reports on a fresh line then.
bool line_open();
// The command line's thread marks itself: its text is the console's line.
void mark_console_thread();
// While on (the command line echoes), another thread's text clears the
// console's open line and draws it again after its own line.
void set_console_redraw(bool b_redraw);
// The common level and the select state of the "dbg" commands.
uint16_t common_level();
void set_common_level(uint16_t ui2_level);
uint32_t select_state();
void set_select_state(uint32_t ui4_sel);

// Attaches the "dbg" table; the answer of x_cli_attach_cmd_tbl.
int32_t attach_cli();

// The stop of a broken invariant: prints "<ps_who>: " and restarts the set.
// It may be reached inside the global critical section, where waiting for the
// debug mutex can deadlock with its holder (releasing it needs the section),
// so it never takes the mutex: the line is formatted in its own buffers and
// written once, given at most a short while to leave.
[[noreturn]] void fatal_stop(const char *ps_who, uint32_t ui4_line, uint32_t ui4_code);

#ifdef TVMW_TEST_SEAMS
// Test seam (only in the static test library): the debug mutex (NULL_HANDLE
// before dbg_output_init), for tests that hold the output.
HANDLE_T debug_mutex();
#endif

}  // namespace tvmw::dbg

#endif
