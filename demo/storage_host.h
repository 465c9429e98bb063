/* The storage scenario's hold on the platform seams, callable from C: the
 * private root, the hot-plug injector, the mount calls and programs run, and
 * the tools a PC would use on the stick. Linked into storage_demo only,
 * never exported by libtvmw. */
#ifndef TVMW_DEMO_STORAGE_HOST_H
#define TVMW_DEMO_STORAGE_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Moves the process into a private mount namespace: 1, or 0 with the
 * reason in ps_why. Only inside one is the kernel asked to mount. */
int sd_private_mounts(char *ps_why, size_t z_why);
/* Every real path under root, parts of at most ui4_part_max bytes, the
 * checkers and the NTFS driver logged. Without b_ntfs a vfat mount the
 * kernel refuses is played by unpacking the image with mtools (packed back
 * at unmount); with it, the FUSE module counts as loaded. */
int sd_platform_init(const char *root, uint32_t ui4_part_max, int b_ntfs);
/* The absolute path of a program into ps_path: 1 when found. */
int sd_program(const char *name, char *ps_path, size_t z_path);
/* Runs a NULL-terminated argument vector (a bare name looked up), output
 * discarded: the exit status, or -1. */
int sd_run(const char *const *argv);
/* A PC's copy of dir's movie.ts and folder onto the FAT image (mcopy). */
int sd_fat_fill(const char *img, const char *dir);
/* A PC's copy of dir's content onto the NTFS image: mounted on mp through
 * ntfs-3g (a private mount namespace only; its exit status into
 * *pi_mount_status), copied, unmounted; 0 when all went well and the driver
 * has ended. */
int sd_ntfs_fill(const char *img, const char *dir, const char *mp, int *pi_mount_status);
/* Waits for every child and handed-back driver to end: 1 when they did. */
int sd_wait_children(void);
/* Prints the mount table's entries at mp (relative to the root). */
int sd_print_mountinfo(const char *prefix, const char *mp);
/* Queues the kernel's message "<action>@/block/<disk>/<part>"; phys may be
 * NULL. 1 when queued. */
int sd_inject(const char *action, const char *disk, const char *part, const char *phys);
/* Prints the mount calls and program runs logged since the last print,
 * paths relative to the root; answers how many were printed. */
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
