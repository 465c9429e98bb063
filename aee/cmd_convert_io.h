// The bridge's own thread for the process's pipes: it copies what the process
// prints (its standard output and error pipes) to the real descriptors line by
// line, and writes queued console input into the process's standard input.
//
// No caller ever blocks on those pipes: a host thread that prints while the
// output pipe is full waits only for this thread, which never prints into it,
// and console input waits in memory while the input pipe is full.
#ifndef TVMW_AEE_CMD_CONVERT_IO_H
#define TVMW_AEE_CMD_CONVERT_IO_H

#include <cstddef>
#include <string_view>

namespace tvmw::aee::io {

constexpr size_t kLineBufSize = 2048;  // 2047 characters and a NUL

// Serialises whole messages on one real descriptor (the pump, the host's
// reports and the shutdown waiter all write there); false when it failed.
bool write_msg(int fd, const char *pc, size_t z);

struct Pipes {
    int i4_out_r;  // read ends of the process's standard output and error
    int i4_err_r;
    int i4_in_w;  // write end of its standard input
    int i4_real_out;
    int i4_real_err;
};

// Starts the thread over the pipes (which stay the caller's); false when it
// cannot run.
bool start(const Pipes &t_pipes);

// Queues console input for the process's standard input, with a line end
// when the text has none (an empty text gives an empty line). Never blocks;
// false when memory ran out and the text was dropped.
bool feed_console(std::string_view text);

// Ends the thread. Then forwards whatever the pipes still hold (the
// process's descriptors must point elsewhere by now) and drops queued input.
void stop_and_drain();

}  // namespace tvmw::aee::io

#endif  // TVMW_AEE_CMD_CONVERT_IO_H
