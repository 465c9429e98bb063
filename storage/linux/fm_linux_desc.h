// Linux back end: system descriptors per key, and the mounted paths they are
// tracked under.
//
// One record per system descriptor sits on two lists: its entry's (the keys
// that used the entry) and its volume's mounted-path record (so that an
// unmount closes what is still open). A record closed by one side is marked
// closed (-1) under the mounted-path list's lock and never closed again.
// That lock is every volume's: it is never held across a call into a
// volume (a sync, a close, a wait for a transfer), which may not come back
// while a stick's driver is stuck. A call into the volume holds the record
// instead (holds): the unmount leaves a held record's descriptor to its
// last holder, and a record is freed only once nobody holds it.
#ifndef TVMW_STORAGE_FM_LINUX_DESC_H
#define TVMW_STORAGE_FM_LINUX_DESC_H

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "storage/fm_internal.h"

namespace tvmw::fm::linuxfs {

struct MountedPath;

struct DescRec {
    std::atomic<int> fd{-1};
    DIR *dir = nullptr;
    bool is_file = false;
    // Something was written to the file through this descriptor (or its
    // data were cut by the entry's set-info): only then does the close sync.
    bool written = false;
    FM_KEY_T key = 0;
    DescRec *prev = nullptr, *next = nullptr;        // entry's list
    DescRec *mp_prev = nullptr, *mp_next = nullptr;  // mounted path's list
    MountedPath *mp = nullptr;
    // Asynchronous transfers still running on fd; the close waits for them
    // (up to their completion, not their callback).
    uint32_t aio_inflight = 0;
    // Calls into the volume through fd (a sync, an unmount's close), under
    // the mounted-path list's lock; while any runs, fd is neither closed
    // nor freed by anybody else. close_asked: an unmount found it held and
    // left the close to its last holder.
    uint32_t holds = 0;
    bool close_asked = false;
    DescRec *closing_next = nullptr;  // an unmount's list of what it closes
};

// The mount point's descriptor a volume's paths resolve below, held by the
// volume's root from the mount to the unmount and by each call that
// resolves a path below it: the last holder closes it, so no call reads it
// closed, nor a number another thread has closed.
struct BaseFd {
    std::atomic<int32_t> holders{1};
    int fd = -1;
};

struct FsNode {
    DescRec *head = nullptr, *tail = nullptr;
    uint64_t size = 0;
    // A volume's root: its mount point's descriptor (null elsewhere, and
    // once the unmount has let go of it).
    BaseFd *base = nullptr;
    // A volume's root: the volume gives a file or folder a new number once
    // the kernel forgets it (set at the mount, before the root is reached).
    bool renumbers = false;
    // A volume's root: a rename on the volume may tear at a power cut (the
    // old name gone before the new one is written, or both left on one
    // file), as FUSE drivers' and drivers of FAT and NTFS do.
    bool tears_renames = false;
    // The volume folds letter case (FAT and exFAT, whichever driver serves
    // them): two spellings of a name that differ in ASCII letter case only
    // are one name there. Set at the mount on the root and handed from a
    // folder to what it holds; NTFS (ntfs-3g keeps case as mounted here),
    // ext4 and tmpfs keep case.
    bool folds_case = false;
    // Another spelling of the entry's name that the volume answered as this
    // same name (a volume that folds case), with the name it was asked
    // against: "name\0spelling\0", or null. A volume folds one pair of
    // names alike for good, so the folder is listed once for each pair,
    // not at every look-up; a use that the volume contradicts drops it.
    char *spelling = nullptr;
    // Both spellings answered one number when they were noted (a volume
    // that numbers one file once): a later look that answers two says the
    // memo no longer holds.
    bool spelling_one_number = false;

    // The file or folder the node's descriptors hold open: its device and
    // number as the first descriptor answered them (the volume keeps them
    // while it is open). Listed by them (fm_linux_names.cc) while any
    // descriptor is open, with the entry the node belongs to.
    uint64_t held_dev = 0, held_ino = 0;
    bool held_listed = false;
    FM_XENTRY_T *held_entry = nullptr;
    FsNode *held_next = nullptr;
    // What the name answered at the look-up that made the entry: a fresh
    // entry is compared with those held open.
    uint64_t seen_dev = 0, seen_ino = 0;
    bool seen_known = false;

    // A file this back end made whose new name its folder has not been
    // synced for yet: the file's first sync (x_fm_sync_file, the close after
    // a write) syncs the folder too. A create alone pays no folder sync.
    bool name_unsynced = false;
    // The mount this node belongs to: a number no later mount takes (set at
    // the mount on the root, and handed from a folder to what it holds).
    uint64_t vol_serial = 0;
    bool vol_root = false;  // the mount's root

    FsNode() = default;
    FsNode(const FsNode &) = delete;
    FsNode &operator=(const FsNode &) = delete;
    ~FsNode() { x_mem_free(spelling); }
};

// A node whose new name was not synced goes (the cache forgot its entry,
// the file stayed): from then on each file's sync on that mount syncs its
// folder too, as no node says which names wait. The root's node going
// ends its mount's record.
void names_forgotten(const FsNode *node);
bool names_forgotten_on(uint64_t vol_serial);
void mount_gone(uint64_t vol_serial);
uint64_t next_vol_serial();

struct MountedPath {
    MountedPath *next = nullptr;
    std::string path;  // the mount point's real path
    DescRec *head = nullptr;
};

// Guards aio_inflight of every record and wakes closers.
std::mutex &aio_mutex();
std::condition_variable &aio_cv();

// The descriptor of a key on an entry, opened on first use.
int32_t desc_for_key(FM_XENTRY_T *e, FM_KEY_T key, DescRec **out);
// Syncs what the entry's descriptors wrote, each left open: the first
// failure is answered (mapped as a write failure).
int32_t desc_sync(FsNode *node);
// Closes a record's descriptor (once), takes it off both lists, frees it.
// Answers the close's report: a file whose sync or close failed answers the
// mapped failure (its data may not be on the volume).
int32_t desc_drop(FsNode *node, DescRec *r);
// Makes what the record's file holds reach the volume: 0, or the mapped
// failure (its data may not be there).
int32_t desc_sync(DescRec *r);
// Syncs a file's descriptor: 0, or the failure's error number.
int sync_errno(int fd);
FsNode *node_of(const FM_XENTRY_T *e);
FsNode *new_node(uint64_t size);

// The node holds its first descriptor, of the file or folder st describes,
// for entry e: listed by that identity until held_unlist (its last
// descriptor goes). Caller holds the entry.
void held_list(FsNode *node, FM_XENTRY_T *e, const struct stat &st);
void held_unlist(FsNode *node);
// Whether st describes what the node holds open (true when it holds
// nothing open).
bool held_identity_fits(const FsNode *node, const struct stat &st);

// Mounted paths.
MountedPath *mounted_path_add(const std::string &path);
// Closes everything still tracked under the path and forgets it.
void mounted_path_remove(const std::string &path);

// System error number to FMR_* through one of the maps.
enum class ErrMap { kReadWrite, kDelete, kRename, kMake, kMakeNode, kMount };
int32_t map_errno(ErrMap map, int err);

}  // namespace tvmw::fm::linuxfs

#endif
