// Internals of the debug output shared with its command table and tests.
#ifndef TVMW_DBG_OUTPUT_H
#define TVMW_DBG_OUTPUT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace tvmw::dbg {

constexpr size_t kStmtBufSize = 512;

// Copies text into out (kStmtBufSize bytes) with a carriage return after every
// newline while room lasts; at most kStmtBufSize - 1 characters. Returns the
// length written.
size_t convert_newlines(const char *ps_text, char *ps_out);

// Formats, converts and writes one statement under the debug lock. The caller
// has already checked initialisation and the format.
int32_t emit(const char *ps_format, va_list t_ap);

// Set last by dbg_output_init; statements before it print nothing.
bool initialised();
void set_initialised(bool b_init);

}  // namespace tvmw::dbg

#endif
