// Running an external program to its end (the user-space file systems and
// the FUSE module loader): an argument vector, no shell.
#ifndef TVMW_STORAGE_FM_SPAWN_H
#define TVMW_STORAGE_FM_SPAWN_H

#include <cstdint>

namespace tvmw::fm {

// Runs argv[0] with argv, output to out (null: inherited), and waits for its
// end; its wait status in *status. 0, or -4 when it could not be run.
int32_t spawn_and_wait(char *const *argv, const char *out, int *status);

}  // namespace tvmw::fm

#endif
