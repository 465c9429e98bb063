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
#include <cstdint>
#include <string_view>

namespace tvmw::aee::io {

constexpr size_t kLineBufSize = 2048;  // 2047 characters and a NUL

// The manager's two descriptors: the real output and the real error output.
enum class Dest { kOut, kErr };

enum class Sent {
    kOk,        // written whole (or begun, with its rest owed before anything else)
    kNotTaken,  // the manager did not take it whole before the deadline: dropped (a begun line is ended)
    kGone,      // the manager is gone (or its descriptor fails): nothing more is written there
    kStopped,   // the bridge is ending: dropped
};

// No deadline: wait as long as the manager does (the pump's own lines).
constexpr int64_t kNoDeadline = -1;

// Monotonic clock in nanoseconds, for deadlines.
int64_t now_ns();

// Writes one whole message to the manager, never holding a lock while the
// manager is slow: messages on one descriptor go out one after another, and
// a writer that cannot get its turn or its bytes through by the deadline
// gives up. No write blocks, whoever else writes to the manager's
// descriptors: the bridge writes to a pipe through a non-blocking open file
// description of its own, and the host's descriptions keep their flags
// (cmd_convert_out.cc tells the other kinds). A message the manager began to
// take counts as sent: its rest goes out before anything else on that
// descriptor, as soon as the manager has room, and at the latest in
// finish_owed(). Each write is made with SIGPIPE blocked in the calling
// thread; a SIGPIPE it raised is consumed, and the process's disposition
// stays as it is. The waits of the host's callers (reports and commands) end
// early at stop_senders(), unless b_stoppable is false (the shutdown
// waiter's last message, which the end of the bridge waits for).
Sent send_from_host(Dest e_dest, const char *pc, size_t z, int64_t i8_deadline, bool b_stoppable = true);

// Ends the waits of the host's callers in send_from_host at once, and makes
// later ones answer kStopped; the pump and the final drain go on.
void stop_senders();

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

// The end of the bridge, while the process's descriptors are still the
// pipes: what is owed to the manager goes out until the deadline, before the
// host can write to the real descriptors again; a rest not taken by then is
// dropped and its line ended, so that nothing written later continues it.
// From here on the thread's lines wait for the manager until the deadline.
void finish_owed(int64_t i8_deadline);

// Ends the thread without waiting for the manager to read beyond the
// deadline. Then forwards, until that deadline, whatever the pipes still hold
// (the process's descriptors must point elsewhere by now) and drops queued
// input.
void stop_and_drain(int64_t i8_deadline);

}  // namespace tvmw::aee::io

#endif  // TVMW_AEE_CMD_CONVERT_IO_H
