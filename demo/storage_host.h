/* The storage scenario's hold on the platform seams, callable from C: the
 * private root, the hot-plug injector and the mount calls the stand-in saw.
 * Linked into storage_demo only, never exported by libtvmw. */
#ifndef TVMW_DEMO_STORAGE_HOST_H
#define TVMW_DEMO_STORAGE_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every real path under root: proc files, programs (missing, so that only
 * the mount stand-in answers), and parts of at most ui4_part_max bytes. */
int sd_platform_init(const char *root, uint32_t ui4_part_max);
/* Queues the kernel's message "<action>@/block/<disk>/<part>"; phys may be
 * NULL. 1 when queued. */
int sd_inject(const char *action, const char *disk, const char *part, const char *phys);
/* Prints the mount calls recorded since the last print, paths relative to
 * the root; answers how many were printed. */
int sd_print_mount_calls(const char *prefix);
/* Waits (with a deadline only a hang reaches) until the multi-part service
 * has its device-manager registration; 1 when it has. */
int sd_wait_mfw_registered(void);
/* Writes a series descriptor (and, with b_create, its empty parts). */
int32_t sd_write_desc(const char *path, const char *pattern, uint32_t count, uint8_t b_create);

#ifdef __cplusplus
}
#endif

#endif
