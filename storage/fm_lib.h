// What other parts of the library ask of the file manager beyond its API:
// a file's growth with the volume's blocks taken, not left to the writes,
// the name an open file has now, and whether it was deleted while open.
#ifndef TVMW_STORAGE_FM_LIB_H
#define TVMW_STORAGE_FM_LIB_H

#include <cstdint>

#include "u_common.h"

// Sets the open file's size as x_fm_trunc_by_handle does; a growth, or a
// size asked as it is, takes the blocks of the whole length first, the
// file's own holes too (on a volume that keeps sparse files, a plain growth
// takes none, and a later write may find no room after part of it was
// written). FMR_NO_SPACE with the size and bytes unchanged where the volume
// has not the room. A back end that has no other way of growing a file
// grows it as the truncate does.
extern "C" int32_t fm_reserve_by_handle(HANDLE_T h_file, uint64_t ui8_size);
// The path of the open file as the file manager knows it now (a folder on
// its way may have been renamed since it was opened), into ps_buf.
// FMR_NAME_TOO_LONG where it does not fit. A rename made outside the file
// manager is not seen: check what the path names before acting on it.
extern "C" int32_t fm_path_by_handle(HANDLE_T h_file, char *ps_buf, uint32_t ui4_size);
// Whether the open file was deleted through the file manager while open
// (*pui1_deleted 1): its name stays until its last handle closes, and that
// close removes the entry under whatever name it has by then. A caller
// about to give the file another name asks first.
extern "C" int32_t fm_deleted_by_handle(HANDLE_T h_file, uint8_t *pui1_deleted);
// Every folder made from now on in the memory root's folder at ps_path is
// a mount point (the device manager's "/mnt/usb"): while no volume is
// mounted on it, a create or a rename into it answers FMR_NO_ENTRY, so what
// a host writes by path to a stick that is gone never lands in memory and
// the folder goes with its stick. A folder a volume was mounted on is one
// anyway. Nothing changes for a folder of a volume.
extern "C" int32_t fm_mount_points_inside(const char *ps_path);

#endif
