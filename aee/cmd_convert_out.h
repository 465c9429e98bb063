// The bridge's writes to the manager: its real output and error output.
//
// No write blocks, whoever else writes to those descriptors; a writer waits
// for room in poll, where its deadline or the end of the bridge reaches it,
// and holds no lock meanwhile. Messages on one descriptor go out one after
// another, each whole; what the manager has begun to take of a message is
// finished before anything else goes there. A real error output that is the
// real output's file (pipe, socket, terminal) counts as the same descriptor.
#ifndef TVMW_AEE_CMD_CONVERT_OUT_H
#define TVMW_AEE_CMD_CONVERT_OUT_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "aee/cmd_convert_io.h"

namespace tvmw::aee::io {

// What ends a writer's wait early: a flag and a descriptor that becomes
// readable when it is set (none for the bridge's last writes); for the pump,
// also a deadline that the end of the bridge sets while it writes.
struct Stopper {
    const std::atomic<bool> *pb_flag = nullptr;
    int i4_fd = -1;
    const std::atomic<int64_t> *pi8_deadline = nullptr;
    bool stopped() const { return pb_flag != nullptr && pb_flag->load(); }
    // The deadline of a writer whose own is i8_own.
    int64_t deadline(int64_t i8_own) const;
    // The bridge is ending: a line cut now is ended rather than owed.
    bool ending() const;
};

// What becomes of a message begun but not taken whole by the deadline.
enum class Cut {
    kOwe,  // its rest goes out before anything else: with the next message, the pump, or the end
    kEnd,  // its rest is dropped and its line ended (the bridge's last writes)
};

// Makes the manager's descriptors ready for writes that never block (-1:
// none) and the host's senders stoppable; pf_owed is called whenever a rest
// becomes owed. false when it cannot.
bool begin_writes(int i4_out, int i4_err, void (*pf_owed)());
// Lets go of the manager's descriptors and drops what is still owed.
void end_writes();

// Writes what is owed on the descriptor, then the message (none when pc is
// null); b_wait false gives up at once when another writer has the turn.
Sent send(Dest e_dest, const char *pc, size_t z, int64_t i8_deadline, const Stopper &t_stop, Cut e_cut,
          bool b_wait = true);

// Makes the writers waiting for their turn look at their stop flag and
// deadline again, after a change of either.
void wake_writers();

// The descriptor to watch for room while a rest is owed there and no writer
// has the turn; -1 otherwise.
int owed_fd(Dest e_dest);

}  // namespace tvmw::aee::io

#endif  // TVMW_AEE_CMD_CONVERT_OUT_H
