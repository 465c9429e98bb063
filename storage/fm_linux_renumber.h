// Test seam of the Linux back end: volumes that number a file anew once the
// kernel forgets it (FAT and exFAT), on any volume. While it is on, the
// number the back end answers for a file or folder is one it hands out:
// kept while the back end holds the file open, and given anew to a file
// nobody holds after each renumber() (or at every look, "always"). Without
// TVMW_TEST_SEAMS every call is empty and the volume's own number is
// answered.
#ifndef TVMW_STORAGE_FM_LINUX_RENUMBER_H
#define TVMW_STORAGE_FM_LINUX_RENUMBER_H

#include <sys/types.h>

#include <cstdint>

namespace tvmw::fm::linuxfs::renumber {

#ifdef TVMW_TEST_SEAMS

// The number answered for the file the volume knows as (dev, ino).
uint32_t number(dev_t dev, ino_t ino);
// The back end opened, or closed, a descriptor on the file.
void hold(dev_t dev, ino_t ino);
void release(dev_t dev, ino_t ino);

// For the tests: on or off (off forgets every number), and a new number for
// every file not held open, now (renumber) or at every look (always).
void set(bool b_on, bool b_always);
void renumber();

#else

[[gnu::always_inline]] inline uint32_t number(dev_t, ino_t ino) { return static_cast<uint32_t>(ino); }
[[gnu::always_inline]] inline void hold(dev_t, ino_t) {}
[[gnu::always_inline]] inline void release(dev_t, ino_t) {}

#endif

}  // namespace tvmw::fm::linuxfs::renumber

#endif
