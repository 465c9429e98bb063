/* Client side of the process watchdog: a thread registers itself with the
 * daemon wdogd, which reboots the set once a registered thread is gone. */
#ifndef QOR_WATCHDOG_H
#define QOR_WATCHDOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QOR_WD_BUILDING_LIBRARY)
#define QOR_WD_API __attribute__((visibility("default")))
#else
#define QOR_WD_API
#endif

/* Results of qor_wd_reg besides the byte count. */
#define QOR_WDR_INV_ARG (-1) /* name NULL, or the thread's own pipe path does not fit */
/* QOR_WDR_NO_FIFO: the daemon's pipe is missing, not ours, or nobody reads
 * it. The pipe is made readable and writable by its owner only (mode 0600,
 * where a world-writable pipe would let any local user forge registrations
 * that restart the set): a process of another user than wdogd's is answered
 * -4 and is not watched. wdogd names its pipe and that user when it starts. */
#define QOR_WDR_NO_FIFO   (-4)
#define QOR_WDR_WRITE_ERR (-5) /* the pipe is full or the daemon went away */

/* Registers the calling thread under name (at most its first 15 characters
 * travel). Returns 60, the size of the record written, or a QOR_WDR_* code.
 * The daemon's pipe is "/tmp/qor_wd_fifo" unless the environment variable
 * QOR_WD_FIFO names another absolute path; the thread's own pipe lives in
 * "/tmp" unless QOR_WD_DIR names another absolute directory. Both variables
 * are ignored in set-user-id and set-group-id processes.
 * The thread's own pipe, "<dir>/proc_<thread id>_fifo", travels in the
 * record's 32-byte path field: the whole path is at most 31 characters, so
 * the directory is at most 13 characters for any thread id (7 digits) and
 * a longer one answers QOR_WDR_INV_ARG. A folder from mktemp -d
 * ("/tmp/tmp.XXXXXXXXXX", 19) does not fit; "/tmp" does. */
QOR_WD_API int32_t qor_wd_reg(const char *name);

/* Does nothing: registrations stay for the life of the daemon. */
QOR_WD_API void qor_wd_dereg(void);

#ifdef __cplusplus
}
#endif

#endif /* QOR_WATCHDOG_H */
