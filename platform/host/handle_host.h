/* Stand-in of the host's handle library (and the host's other symbols that
 * libtvmw takes): lifecycle and inspection calls for the reference host and
 * the tests. The handle calls themselves are declared in x_handle.h. */
#ifndef HANDLE_HOST_H
#define HANDLE_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Readies the library with room for ui4_capacity live handles (0 picks the
 * default of 16384; at most 262143). Answers 0, or -1 when it is already
 * initialised or the capacity is too large. Handles of an earlier life of the
 * library stay invalid. */
int32_t handle_lib_init(uint32_t ui4_capacity);
/* Forgets every handle without calling callbacks (tests only). */
void handle_lib_uninit(void);
/* Nonzero: a freed handle's value is the next one handed out, as some
 * hosts' libraries do (tests of stale-handle safety); 0: values rotate.
 * Each handle_lib_init sets the mode from the environment: reuse at once
 * when TVMW_HANDLE_REUSE_AT_ONCE is "1", values that rotate otherwise. */
void handle_lib_set_reuse_at_once(int32_t b_on);
/* 1 in reuse-at-once mode, 0 while values rotate. */
int32_t handle_lib_reuse_at_once(void);
/* Number of live handles. */
uint32_t handle_lib_live_count(void);

#ifdef __cplusplus
}
#endif

#endif
