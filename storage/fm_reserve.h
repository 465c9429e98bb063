// For other parts of the library that write a file in place: its growth
// with the volume's blocks taken, not left to the writes.
#ifndef TVMW_STORAGE_FM_RESERVE_H
#define TVMW_STORAGE_FM_RESERVE_H

#include <cstdint>

#include "u_common.h"

// Sets the open file's size as x_fm_trunc_by_handle does; a growth takes
// the blocks of the new length first (on a volume that keeps sparse files,
// a plain growth takes none, and a later write may find no room after part
// of it was written). FMR_NO_SPACE with the size unchanged where the volume
// has not the room. A back end that has no other way of growing a file
// grows it as the truncate does.
extern "C" int32_t fm_reserve_by_handle(HANDLE_T h_file, uint64_t ui8_size);

#endif
