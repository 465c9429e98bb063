/* "--codefile FILE": checks a firmware code file the way the set would and
 * lists its blocks, through a file table of the host over POSIX files. */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "demo/codefile.h"
#include "x_dlm.h"

/* End flags per descriptor, as stdio keeps them. */
static unsigned char g_eof[1024];

/* Mode 1 empties or creates the file, mode 2 appends to it, and any other value opens it for
   reading. The descriptor itself serves as the handle. */
static int64_t io_open(const char *ps_path, int32_t i4_mode) {
    int fd = open(ps_path,
                  i4_mode == 1   ? O_WRONLY | O_CREAT | O_TRUNC
                  : i4_mode == 2 ? O_WRONLY | O_CREAT | O_APPEND
                                 : O_RDONLY,
                  0644);
    /* The descriptor indexes g_eof, so one of 1024 or above is closed again and reported as a
       failed open. */
    if (fd < 0 || fd >= (int)sizeof g_eof) {
        if (fd >= 0) close(fd);
        return -1;
    }
    /* The system reuses descriptor numbers, so a flag left by an earlier file must be cleared. */
    g_eof[fd] = 0;
    return fd;
}
static int32_t io_close(int64_t h) { return close((int)h) == 0 ? 0 : -1; }
static int32_t io_read(int64_t h, uint8_t *pui1_buf, uint32_t ui4_n) {
    ssize_t r = read((int)h, pui1_buf, ui4_n);
    if (r < 0) return -1;
    /* Only a short read sets the flag: after 10 bytes are read from a 10-byte file it is still 0,
       and the next read, which returns 0, sets it. */
    if ((uint32_t)r < ui4_n) g_eof[h] = 1;
    return (int32_t)r;
}
static int32_t io_write(int64_t h, const uint8_t *pui1_buf, uint32_t ui4_n) {
    /* A partial write counts as a failure. */
    return write((int)h, pui1_buf, ui4_n) == (ssize_t)ui4_n ? (int32_t)ui4_n : -1;
}
static int32_t io_eof(int64_t h) { return g_eof[h]; }
static uint64_t io_size(const char *ps_path) {
    struct stat st;
    /* A file that cannot be examined gives 0, the same as an empty one. */
    return stat(ps_path, &st) == 0 ? (uint64_t)st.st_size : 0;
}
static int32_t io_seek(int64_t h, int32_t i4_off) { return lseek((int)h, i4_off, SEEK_CUR) < 0 ? -1 : 0; }

static const DLM_IO_FCT_TBL_T k_io = {io_open, io_close, io_read, io_write, io_eof, io_size, io_seek};

int demo_codefile(const char *ps_path) {
    const DLM_TAG_LIST_T *pt;
    int32_t r;
    if (x_dlm_init() != DLMR_OK) {
        fputs("download manager: out of memory\n", stderr);
        return 1;
    }
    r = x_dlm_integrity_check(ps_path, &k_io);
    printf("integrity check: %d (%s), header at offset %d\n", (int)r, r == 0 ? "ok" : "refused",
           (int)i4_codefile_header_offset);
    /* The blocks are listed even after a refused check; the exit code still follows the check
       alone. */
    for (pt = x_dlm_get_codefile_tag_list_io(ps_path, &k_io); pt != NULL; pt = pt->pt_next) {
        printf("block %c%c%c%c %s %u bytes\n", pt->ac_tag[0], pt->ac_tag[1], pt->ac_tag[2], pt->ac_tag[3],
               pt->ui1_encrypted != 0 ? "enciphered" : "plain", (unsigned)pt->ui4_length);
    }
    x_dlm_release();
    return r == 0 ? 0 : 2;
}
