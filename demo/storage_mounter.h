// The storage scenario's mount calls, programs and FAT stand-in (C++ side of
// the scenario's shim; see storage_mounter.cc).
#ifndef TVMW_DEMO_STORAGE_MOUNTER_H
#define TVMW_DEMO_STORAGE_MOUNTER_H

#include <string>
#include <vector>

#include "platform/storage.h"

namespace sdemo {

// The absolute path of a program on PATH or in the system directories; ""
// when none is found.
std::string program(const char *name);
// Moves the process into a mount namespace of its own with private
// propagation, so that its mounts reach nobody else; false with the reason.
bool private_mounts(std::string *why);
// Puts the scenario's mount calls and logged checkers and drivers into *p;
// with b_fat_stand_in a vfat mount the kernel refuses is unpacked instead.
void mounter_install(const std::string &root, bool b_fat_stand_in, tvmw::platform::StoragePlatform *p);
// The platform log's lines written since the last call, root stripped.
std::vector<std::string> mounter_new_lines();
// Runs a program to its end, its output discarded: its exit status or -1.
int run_quiet(const std::vector<std::string> &args);
// Waits until every child (and every daemon handed back to this process)
// has ended; false after secs.
bool wait_children(int secs);

}  // namespace sdemo

#endif
