// Named pipes of the watchdog, made and opened so that nobody else can plant
// a file or a symbolic link in their place or read and write them instead.
#ifndef QOR_WD_FIFO_H
#define QOR_WD_FIFO_H

#include <sys/types.h>

namespace qor_wd {

// Creates a pipe at path readable and writable by its owner only; an existing
// entry stays as it is. Answers 0 or the error number.
int make_fifo(const char *path);

// Opens the pipe at path without blocking and without following a symbolic
// link, close-on-exec, and narrows its mode to 0600. access is O_RDONLY,
// O_WRONLY or O_RDWR. Only a pipe owned by owner_a or owner_b is taken.
// Answers the descriptor, or -1 with errno: ELOOP for a symbolic link, EINVAL
// for anything else but a pipe, EPERM for another owner, ESTALE when the entry
// changed while it was opened, ENXIO when nobody reads a pipe opened for
// writing, or the error of the failing call.
int open_fifo(const char *path, int access, uid_t owner_a, uid_t owner_b);

// The reader's side: opens the pipe at path for reading and writing as
// open_fifo does, owned by the caller. A pipe there that is another user's,
// or open to group or others, is removed and made anew first: a writer that
// opened it before keeps its descriptor whatever mode it gets later, and
// would be read. The caller's own pipe, open to nobody else, is kept.
// Anything else at path is refused and left as it is.
int claim_fifo(const char *path);

}  // namespace qor_wd

#endif  // QOR_WD_FIFO_H
