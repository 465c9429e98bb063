// The keys by which a replacement of a file by name (an upload, a save of
// databases) takes its turn, however the path is spelled: the path as the
// file manager walks it, folded, and where the path's folder is one, what
// its volume says the folder is. Two files that share neither key never
// wait for each other, whichever volume holds them.
#ifndef TVMW_STORAGE_FM_TURN_KEY_H
#define TVMW_STORAGE_FM_TURN_KEY_H

#include <cstddef>
#include <cstdint>

#include "u_common.h"

namespace tvmw::fm {

// Room in a turn's key before the last name: "#", four numbers of up to 20
// digits and their separators.
constexpr size_t kTurnKeyHead = 1 + 4 * 21;

// The path as the file manager walks it from the root, into out (room for
// two bytes more than the path): runs of '/' and "." are dropped, and ".."
// takes the name before it away. Spellings of one file give one text.
void walked_path(const char *ps_path, char *out);

// The keys of a file's turn, into name and vol (each with room for
// kTurnKeyHead + 2 bytes more than the path). name: the path as the file
// manager walks it, folded as fold_name_char folds it (every ASCII letter
// in lower case, every other character one mark), which does not change
// while the turn is held, whatever the volume does with its numbers; a FAT
// or exFAT volume, which does not tell `A.BIN` from `a.bin` (nor, on exFAT,
// an accented capital from its small letter), meets it in one turn (files
// whose names differ only so elsewhere merely wait for each other). vol:
// where the path's folder is one, what its volume says it is (the volume's
// type and size, and the folder's inode), the device the system mounted it
// from, and the last name, so that a
// second mount point of the folder meets the turn too; empty where there is
// no such folder. On a FAT or exFAT volume that number may be another one
// at the next lookup (another turn then misses it and meets the name key
// instead), and is never compared again. False where the file manager
// failed to tell (out of memory, most likely). The folder is asked of its
// volume: on a stuck stick this waits, holding nothing.
bool turn_keys(const char *ps_path, char *name, char *vol);

// The device the system mounted the volume of ps_path from (0 where the
// system has none there, as for the memory root): two sticks of one make
// and size, or two tmpfs of one size, give their files the same numbers.
// Asks the volume: on a stuck stick this waits.
uint64_t system_device(const char *ps_path);

// ps_path as a path from the root: a relative path is put after the path
// of the folder label h_dir. A heap block (x_mem_free), or null without
// memory or for a label that is no longer one.
char *path_from_root(HANDLE_T h_dir, const char *ps_path);

}  // namespace tvmw::fm

#endif
