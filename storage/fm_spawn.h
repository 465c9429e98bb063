// Running an external program (the user-space file systems and the FUSE
// module loader) for a bounded time: an argument vector, no shell.
#ifndef TVMW_STORAGE_FM_SPAWN_H
#define TVMW_STORAGE_FM_SPAWN_H

#include <cstdint>

namespace tvmw::fm {

// Runs argv[0] with argv (output inherited) and waits for its end at most
// ui4_ms by the platform's clock; its wait status in *status. 0; -4 when it
// could not be run; 1 when it had not ended in time (then it is ended by
// force and reaped, and *status is not set). A child that stops is ended
// the same way: it would never go on by itself.
int32_t spawn_and_wait_for(char *const *argv, int *status, uint32_t ui4_ms);

}  // namespace tvmw::fm

#endif
