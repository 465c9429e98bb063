// Linux back end: what the volumes a set mounts do that the test machine's
// may not, as the test builds model it on any volume.
//
// The number answered as a file's or folder's identity. FAT's and exFAT's drivers give a file or folder its inode
// number when its inode enters the kernel's cache; once the kernel forgets it (memory pressure), the next lookup gives
// a new number. An open file or folder stays in the cache and keeps its number. The test builds model that on any
// volume: a test renumbers every file and folder the back end does not hold open, and the numbers the back end answers
// change as those drivers' would. The shipped library answers the volume's own numbers.
//
// Block allocation. ntfs-3g and the FUSE FAT and exFAT drivers have no
// fallocate: a test makes every volume answer so.
//
// Renames that tear. A FUSE driver (exFAT's, ntfs-3g) may leave a rename
// half done at a power cut; the kernel's rename on tmpfs or ext4 gives the
// old file or the new one under the name. A test that tears renames on any
// volume (the fault layer) has every volume taken for one whose renames tear.
#ifndef TVMW_STORAGE_FM_LINUX_VOL_SEAM_H
#define TVMW_STORAGE_FM_LINUX_VOL_SEAM_H

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace tvmw::fm::linuxfs {

#ifdef TVMW_TEST_SEAMS
// The number answered for what st describes.
uint64_t answered_ino(const struct stat &st);
// The back end holds fd's file or folder open from now on, and no longer
// (called before the descriptor is closed).
void held_begin(int fd);
void held_end(int fd);
// fallocate(2) as the volume answers it, or EOPNOTSUPP where the test took
// block allocation away: 0 or an errno.
int allocate(int fd, uint64_t size);
// Whether a volume is taken for one that numbers files anew (real: what its
// kind does), or every volume is, while a test models FAT's numbering.
bool taken_renumbering(bool real);
// Whether a volume is taken for one whose renames may tear at a cut (real:
// what its kind does), or every volume is, while a test models a FUSE driver.
bool taken_tearing(bool real);
#else
[[gnu::always_inline]] inline uint64_t answered_ino(const struct stat &st) { return static_cast<uint64_t>(st.st_ino); }
[[gnu::always_inline]] inline void held_begin(int) {}
[[gnu::always_inline]] inline void held_end(int) {}
[[gnu::always_inline]] inline int allocate(int fd, uint64_t size) {
    return fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
}
[[gnu::always_inline]] inline bool taken_renumbering(bool real) { return real; }
[[gnu::always_inline]] inline bool taken_tearing(bool real) { return real; }
#endif

}  // namespace tvmw::fm::linuxfs

#ifdef TVMW_TEST_SEAMS
namespace tvmw::fm {
// Every file and folder of the Linux back end's volumes that it does not
// hold open gets a new number, as when the kernel forgets FAT's inodes; one
// held open keeps its number until the renumbering after its last close.
void linux_renumber_closed();
// On: a renumbering before every look at a file or folder the back end does
// not hold open (the kernel forgetting every closed file at once).
void linux_renumber_always(bool b_always);
// On: every volume of the Linux back end is taken for one that numbers a
// closed file anew (as FAT and exFAT are), so that the renumbering above
// plays FAT on any volume; off: each volume is taken for what its kind does
// (a number changed on ext4 or tmpfs means another file).
void linux_model_renumbering(bool b_on);
// Every volume of the Linux back end answers fallocate with EOPNOTSUPP (true)
// or as it does (false).
void linux_set_no_fallocate(bool b_none);
// On: every volume of the Linux back end is taken for one whose renames may
// tear at a cut (as FUSE drivers' do), so that the fault layer's torn
// renames play such a driver on any volume; off: each volume is taken for
// what its kind does.
void linux_model_tearing(bool b_on);
}  // namespace tvmw::fm
#endif  // TVMW_TEST_SEAMS

#endif
