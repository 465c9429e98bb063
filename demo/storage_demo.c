/* USB end-to-end scenario of the reference host, run under a private root:
 * a stick (an image file holding movie.ts and a folder) is plugged in
 * through the hot-plug injector, listed, copied from, given a multi-part
 * recording that is left open, pulled out, plugged in again and pulled out
 * again. Every step prints a line of the transcript; the integration test
 * checks them and the image left.
 *
 * Two forms. By default the stick is FAT (the library's formatter, labelled
 * with mlabel, filled with mcopy); this kernel may not mount FAT, so a
 * stand-in unpacks the image into the mount point with mtools and packs it
 * back at unmount. With --ntfs the stick is NTFS (mkntfs) and ntfs-3g mounts
 * it for real, inside a private mount namespace; without the right to make
 * one (or without the programs) the form is skipped with exit status 77.
 *
 * Usage: storage_demo [--ntfs] [ROOT]. With ROOT (an existing empty
 * directory) the files are kept there; without, a fresh directory is made
 * and removed. */
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "demo/storage_host.h"
#include "handle_host.h"
#include "x_dm.h"
#include "x_fm.h"
#include "x_fm_mfw.h"
#include "x_os.h"

#define STICK_BYTES  (8u * 1024u * 1024u)
#define NTFS_BYTES   (16u * 1024u * 1024u)
#define SKIPPED      77
#define PART_MAX     (64u * 1024u)
#define MOVIE_BYTES  (3u * 1024u * 1024u)
#define SERIES_BYTES (150u * 1024u)
#define USB1_PHYS    "/devices/platform/ehci/usb1/1-1/1-1:1.0/host0/target0:0:0/0:0:0:0"

static char s_root[256];
static int s_ntfs;
static pthread_mutex_t s_mtx = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_cv = PTHREAD_COND_INITIALIZER;
static int s_attached, s_detached;

static uint8_t stream_byte(uint32_t p) { return (uint8_t)(p * 7u + p / 251u); }

/* Runs on the device manager's thread: the mount calls made for the event
 * come first, so the transcript shows their order. */
static void on_device(uint32_t ui4_evt, DM_NFY_DEV_INFO_T *pt_info, void *pv_tag) {
    (void)pv_tag;
    (void)sd_print_mount_calls("  platform: ");
    printf("  event %u %s at \"%s\", port %u\n", (unsigned)ui4_evt, pt_info->s_name, pt_info->s_mnt_path,
           (unsigned)pt_info->ui1_usb_port);
    if (s_ntfs && ui4_evt == DM_EVT_ATTACH) (void)sd_print_mountinfo("  mount table: ", pt_info->s_mnt_path);
    fflush(stdout);
    pthread_mutex_lock(&s_mtx);
    if (ui4_evt == DM_EVT_ATTACH) s_attached++;
    if (ui4_evt == DM_EVT_DETACH) s_detached++;
    pthread_cond_broadcast(&s_cv);
    pthread_mutex_unlock(&s_mtx);
}

/* Waits for *count to reach n; 0 after a deadline only a hang reaches. */
static int wait_event(int *count, int n) {
    struct timespec end;
    int ok;
    clock_gettime(CLOCK_REALTIME, &end);
    end.tv_sec += 20;
    pthread_mutex_lock(&s_mtx);
    while (*count < n) {
        if (pthread_cond_timedwait(&s_cv, &s_mtx, &end) == ETIMEDOUT) break;
    }
    ok = *count >= n;
    pthread_mutex_unlock(&s_mtx);
    return ok;
}

static int exists(const char *path) {
    FM_FILE_INFO_T t_info;
    return x_fm_get_info_by_name(NULL_HANDLE, path, &t_info) == FMR_OK;
}

/* The stick: a sparse image under a device entry of its own, formatted,
 * then renamed to the name the kernel will announce. */
static int32_t make_stick(void) {
    char img[512], dst[512];
    int32_t rc;
    int fd;
    snprintf(img, sizeof img, "%s/dev/stick", s_root);
    snprintf(dst, sizeof dst, "%s/dev/sdb1", s_root);
    rc = x_fm_make_entry(NULL_HANDLE, "/dev/stick", FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB, 900);
    if (rc != FMR_OK) return rc;
    fd = open(img, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, STICK_BYTES) != 0) {
        if (fd >= 0) close(fd);
        return FMR_CORE;
    }
    close(fd);
    rc = x_fm_create_fs(NULL_HANDLE, "/dev/stick");
    (void)x_fm_delete_entry(NULL_HANDLE, "/dev/stick", FM_MODE_TYPE_BLK); /* the image stays */
    if (rc == FMR_OK && rename(img, dst) != 0) rc = FMR_CORE;
    return rc;
}

extern char **environ;

/* Names the stick with Debian's mlabel (mtools), as a PC would: its exit
 * status, or -1 when it cannot run. */
static int label_stick(const char *label) {
    char img[512], arg[64];
    char *args[5];
    pid_t pid;
    int status = 0;
    snprintf(img, sizeof img, "%s/dev/sdb1", s_root);
    snprintf(arg, sizeof arg, "::%s", label);
    args[0] = "mlabel";
    args[1] = "-i";
    args[2] = img;
    args[3] = arg;
    args[4] = NULL;
    if (posix_spawnp(&pid, "mlabel", NULL, NULL, args, environ) != 0) return -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* What a PC puts on the stick: movie.ts and an empty folder, in dir. */
static int make_content(const char *dir) {
    static uint8_t buf[64 * 1024];
    char path[640];
    uint32_t at, i;
    int ok;
    FILE *f;
    snprintf(path, sizeof path, "%s/folder", dir);
    if (mkdir(dir, 0755) != 0 || mkdir(path, 0755) != 0) return -1;
    snprintf(path, sizeof path, "%s/movie.ts", dir);
    f = fopen(path, "wb");
    if (f == NULL) return -1;
    ok = 1;
    for (at = 0; at < MOVIE_BYTES && ok; at += sizeof buf) {
        for (i = 0; i < sizeof buf; ++i) buf[i] = stream_byte(at + i);
        ok = fwrite(buf, 1, sizeof buf, f) == sizeof buf;
    }
    return fclose(f) == 0 && ok ? 0 : -1;
}

/* The NTFS stick: a sparse image made by mkntfs, filled through a mount of
 * its own (as a PC would) before the set sees it. */
static int make_ntfs_stick(const char *stage) {
    char img[512], pc[512];
    const char *mk[] = {"mkntfs", "-q", "-F", "-f", "-L", "TESTVOL", img, NULL};
    int fd, rc, status = 0;
    snprintf(img, sizeof img, "%s/dev/sdb1", s_root);
    snprintf(pc, sizeof pc, "%s/pc", s_root);
    fd = open(img, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, NTFS_BYTES) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    close(fd);
    rc = sd_run(mk);
    printf("mkntfs -L TESTVOL (%u bytes): %d\n", NTFS_BYTES, rc);
    if (rc != 0) return rc;
    if (mkdir(pc, 0755) != 0) return -1;
    rc = sd_ntfs_fill(img, stage, pc, &status);
    if (status != 0) {
        /* FUSE refused here (a container may allow namespaces, not FUSE). */
        printf("real NTFS form skipped: ntfs-3g cannot mount here (exit %d)\n", status);
        return SKIPPED;
    }
    printf("ntfs-3g copy of movie.ts and folder: %d\n", rc);
    return rc;
}

/* The FAT stick: the library's formatter, mlabel and mcopy. */
static int make_fat_stick(const char *stage) {
    char img[512];
    int rc;
    int32_t frc = make_stick();
    printf("format /dev/sdb1 (%u bytes, FAT): %d\n", STICK_BYTES, (int)frc);
    if (frc != FMR_OK) return -1;
    rc = label_stick("TESTVOL");
    printf("mlabel TESTVOL: %d\n", rc);
    if (rc != 0) return rc;
    snprintf(img, sizeof img, "%s/dev/sdb1", s_root);
    rc = sd_fat_fill(img, stage);
    printf("mcopy movie.ts folder: %d\n", rc);
    return rc;
}

static void list_volume(void) {
    static FM_DIR_ENTRY_T entries[8];
    HANDLE_T h = NULL_HANDLE;
    uint32_t n = 0, i;
    int32_t rc = x_fm_open_dir(NULL_HANDLE, "/mnt/usb/sdb1", &h);
    printf("open_dir /mnt/usb/sdb1: %d\n", (int)rc);
    if (rc != FMR_OK) return;
    do {
        n = 0;
        rc = x_fm_read_dir_entries(h, entries, 8, &n);
        for (i = 0; i < n; ++i) {
            if (strcmp(entries[i].s_name, ".") == 0 || strcmp(entries[i].s_name, "..") == 0) continue;
            printf("  entry %s%s %llu\n", entries[i].s_name,
                   (entries[i].t_file_info.ui4_mode & FM_MODE_TYPE_DIR) ? "/" : "",
                   (unsigned long long)entries[i].t_file_info.ui8_size);
        }
    } while (rc == FMR_OK && n > 0);
    (void)x_fm_close(h); /* a directory handle; nothing to report */
}

/* The series learns of the removal on its own worker, after the event: waits
 * (with a deadline only a hang reaches) until it answers so. */
static int32_t series_wait_gone(HANDLE_T h) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    uint64_t pos = 0;
    int32_t rc = FMR_OK;
    int i;
    for (i = 0; i < 2000; ++i) {
        rc = x_fm_mfw_lseek(h, 0, FM_SEEK_CUR, &pos);
        if (rc == FMR_DEVICE_REMOVED) break;
        (void)nanosleep(&pause, NULL); /* a pause; an early wake-up only polls again */
    }
    return rc;
}

static int s_progress, s_copy_cond;

static void on_copy(HANDLE_T h_copy, void *pv_tag, int32_t i4_cond, void *pv_data) {
    (void)h_copy;
    (void)pv_tag;
    (void)pv_data;
    pthread_mutex_lock(&s_mtx);
    if (i4_cond == FM_COPY_COND_PROGRESS) s_progress++;
    if (i4_cond == FM_COPY_COND_DONE || i4_cond == FM_COPY_COND_ABORTED || i4_cond == FM_COPY_COND_FAIL) {
        s_copy_cond = i4_cond;
        pthread_cond_broadcast(&s_cv);
    }
    pthread_mutex_unlock(&s_mtx);
}

/* 1 when two files of the file manager hold the same bytes. */
static int same_bytes(const char *a, const char *b) {
    static uint8_t ba[32 * 1024], bb[32 * 1024];
    HANDLE_T ha = NULL_HANDLE, hb = NULL_HANDLE;
    uint32_t na = 0, nb = 0;
    int32_t ra, rb;
    int same = 0;
    if (x_fm_open(NULL_HANDLE, a, FM_OPEN_READ, 0, 0, &ha) == FMR_OK &&
        x_fm_open(NULL_HANDLE, b, FM_OPEN_READ, 0, 0, &hb) == FMR_OK) {
        do {
            ra = x_fm_read(ha, ba, sizeof ba, &na);
            rb = x_fm_read(hb, bb, sizeof bb, &nb);
            same = ra == rb && (ra != FMR_OK || (na == nb && memcmp(ba, bb, na) == 0));
        } while (same && ra == FMR_OK);
        same = same && ra == FMR_EOF;
    }
    if (ha != NULL_HANDLE) (void)x_fm_close(ha); /* read-only: nothing to report */
    if (hb != NULL_HANDLE) (void)x_fm_close(hb);
    return same;
}

/* An internal volume, attached through a device entry, and movie.ts copied
 * onto it in the background. */
static void copy_to_internal(void) {
    char img[512];
    HANDLE_T h_copy = NULL_HANDLE;
    int32_t rc;
    int fd;
    snprintf(img, sizeof img, "%s/dev/usbdev_internal", s_root);
    fd = open(img, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) close(fd);
    rc = x_fm_create_dir(NULL_HANDLE, "/mnt/internal", 0755);
    if (rc == FMR_OK) {
        rc = x_fm_make_entry(NULL_HANDLE, "/dev/usbdev_internal", FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644,
                             FM_DEV_TYPE_USB, 901);
    }
    if (rc == FMR_OK) rc = x_fm_attach_file_system(NULL_HANDLE, "/dev/usbdev_internal", NULL_HANDLE, "/mnt/internal");
    printf("attach /mnt/internal: %d\n", (int)rc);
    rc = x_fm_async_copy_file(NULL_HANDLE, "/mnt/usb/sdb1/movie.ts", NULL_HANDLE, "/mnt/internal/movie.ts", on_copy,
                              NULL, &h_copy);
    printf("async_copy_file movie.ts: %d\n", (int)rc);
    if (rc == FMR_OK) {
        struct timespec end;
        clock_gettime(CLOCK_REALTIME, &end);
        end.tv_sec += 20;
        pthread_mutex_lock(&s_mtx);
        while (s_copy_cond == 0) {
            if (pthread_cond_timedwait(&s_cv, &s_mtx, &end) == ETIMEDOUT) break;
        }
        pthread_mutex_unlock(&s_mtx);
    }
    printf("copy: %d progress reports, condition %d, equal bytes %d\n", s_progress, s_copy_cond,
           same_bytes("/mnt/usb/sdb1/movie.ts", "/mnt/internal/movie.ts"));
}

static int remove_one(const char *p, const struct stat *st, int flag, struct FTW *ftw) {
    (void)st;
    (void)flag;
    (void)ftw;
    return remove(p);
}

int main(int argc, char **argv) {
    static uint8_t buf[SERIES_BYTES];
    HANDLE_T h_movie = NULL_HANDLE, h_series = NULL_HANDLE;
    FM_FS_INFO_T t_fs;
    DM_DEV_FILTER_T t_any = {0, 0};
    DM_NFY_FILTER_T t_filter = {&t_any, 1};
    HANDLE_T h_nfy = NULL_HANDLE;
    uint32_t i, done = 0;
    int32_t rc;
    int keep, failed = 0, arg = 1, staged;
    char why[256] = "", stage[512];

    if (argc > arg && strcmp(argv[arg], "--ntfs") == 0) {
        s_ntfs = 1;
        ++arg;
    }
    keep = argc > arg;
    if (s_ntfs) {
        /* Real mounts only where nobody else can see them. */
        const char *progs[] = {"mkntfs", "ntfs-3g", "mcopy"};
        for (i = 0; i < 3 && why[0] == '\0'; ++i) {
            char path[512];
            if (!sd_program(progs[i], path, sizeof path)) snprintf(why, sizeof why, "%s not installed", progs[i]);
        }
        if (why[0] == '\0' && access("/dev/fuse", R_OK | W_OK) != 0) snprintf(why, sizeof why, "no /dev/fuse");
        if (why[0] == '\0' && !sd_private_mounts(why, sizeof why) && why[0] == '\0') {
            snprintf(why, sizeof why, "no private mount namespace");
        }
        if (why[0] != '\0') {
            printf("real NTFS form skipped: %s\n", why);
            return SKIPPED;
        }
    }
    if (keep) {
        snprintf(s_root, sizeof s_root, "%s", argv[arg]);
    } else {
        const char *tmp = getenv("TMPDIR");
        snprintf(s_root, sizeof s_root, "%s/tvmw-storage-XXXXXX", tmp != NULL && tmp[0] == '/' ? tmp : "/tmp");
        if (mkdtemp(s_root) == NULL) return 2;
    }
    if (s_root[0] != '/' || handle_lib_init(0) != 0 || x_rtos_init() != OSR_OK || os_init(NULL, 1) != OSR_OK ||
        !sd_platform_init(s_root, PART_MAX, s_ntfs)) {
        fputs("storage_demo: start-up failed\n", stderr);
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("root %s\n", keep ? s_root : "(private)");
    printf("form: %s\n", s_ntfs ? "NTFS through ntfs-3g" : "FAT through the mtools stand-in");
    if (!s_ntfs) {
        /* Without a namespace of its own the stand-in answers alone. */
        int ns = sd_private_mounts(why, sizeof why);
        printf("private mount namespace: %d%s%s\n", ns, ns ? "" : ", ", ns ? "" : why);
    }

    /* 1. Start-up. */
    rc = fm_init();
    printf("fm_init: %d\n", (int)rc);
    rc = x_fm_create_dir(NULL_HANDLE, "/dev", 0755);
    if (rc != FMR_OK && rc != FMR_EXIST) failed = 1;
    snprintf(stage, sizeof stage, "%s/stage", s_root);
    staged = make_content(stage);
    printf("stage movie.ts (%u bytes) and folder: %d\n", MOVIE_BYTES, staged);
    if (staged == 0) staged = s_ntfs ? make_ntfs_stick(stage) : make_fat_stick(stage);
    if (staged == SKIPPED) {
        if (!keep) (void)nftw(s_root, remove_one, 16, FTW_DEPTH | FTW_PHYS); /* best effort */
        return SKIPPED;
    }
    if (staged != 0) failed = 1;
    rc = dm_init(NULL);
    printf("dm_init: %d\n", (int)rc);
    rc = dm_reg_nfy_fct(0, on_device, &t_filter, NULL, &h_nfy);
    printf("callback registered: %d\n", (int)rc);
    /* The recording service hears of removals through its own registration,
     * made on its thread once the device manager is up. */
    printf("recording service registered: %d\n", sd_wait_mfw_registered());

    /* 2. Plug-in. */
    printf("inject add@/block/sdb/sdb1 (usb1): %d\n", sd_inject("add", "sdb", "sdb1", USB1_PHYS));
    if (!wait_event(&s_attached, 1)) failed = 1;

    /* 3. The volume. */
    list_volume();
    {
        char s_label[64];
        uint32_t z = sizeof s_label;
        rc = x_fm_get_volume_label(NULL_HANDLE, "/mnt/usb/sdb1", s_label, &z);
        printf("volume label: %d \"%s\"\n", (int)rc, rc == FMR_OK ? s_label : "");
    }
    rc = x_fm_get_fs_info(NULL_HANDLE, "/mnt/usb/sdb1", &t_fs);
    printf("fs_info: %d type %u free %s\n", (int)rc, (unsigned)t_fs.ui4_fs_type,
           rc == FMR_OK && t_fs.ui8_free_blk > 0 ? "yes" : "no");

    /* 4. A copy to the internal volume, and a recording in parts, left open, and the movie held open. */
    copy_to_internal();
    rc = x_fm_open(NULL_HANDLE, "/mnt/usb/sdb1/rec000.ts", FM_OPEN_CREATE | FM_OPEN_WRITE | FM_OPEN_TRUNC, 0644, 0,
                   &h_series);
    if (rc == FMR_OK) rc = x_fm_close(h_series);
    if (rc == FMR_OK) rc = sd_write_desc("/mnt/usb/sdb1/rec.mfw", "rec%03d.ts", 1, 1);
    printf("series rec.mfw: %d\n", (int)rc);
    rc = x_fm_mfw_open(NULL_HANDLE, "/mnt/usb/sdb1/rec.mfw", FM_OPEN_RDWR, 0, 0, &h_series);
    printf("mfw_open: %d\n", (int)rc);
    for (i = 0; i < SERIES_BYTES; ++i) buf[i] = stream_byte(i);
    rc = x_fm_mfw_write(h_series, buf, SERIES_BYTES, &done);
    printf("mfw_write %u: %d (%u written)\n", SERIES_BYTES, (int)rc, (unsigned)done);
    for (i = 0; i < 4; ++i) {
        char part[64];
        FM_FILE_INFO_T t_info;
        snprintf(part, sizeof part, "/mnt/usb/sdb1/rec%03u.ts", (unsigned)i);
        if (x_fm_get_info_by_name(NULL_HANDLE, part, &t_info) == FMR_OK) {
            printf("  part %s %llu\n", part + 14, (unsigned long long)t_info.ui8_size);
        }
    }
    rc = x_fm_open(NULL_HANDLE, "/mnt/usb/sdb1/movie.ts", FM_OPEN_READ, 0, 0, &h_movie);
    printf("open movie.ts: %d\n", (int)rc);

    /* 5. Pull-out. */
    printf("inject remove@/block/sdb/sdb1: %d\n", sd_inject("remove", "sdb", "sdb1", NULL));
    if (!wait_event(&s_detached, 1)) failed = 1;
    printf("/mnt/usb/sdb1 present: %d\n", exists("/mnt/usb/sdb1"));
    printf("/dev/sdb1 present: %d\n", exists("/dev/sdb1"));
    rc = x_fm_read(h_movie, buf, 16, &done);
    printf("read movie.ts after removal: %d\n", (int)rc);
    rc = series_wait_gone(h_series);
    printf("mfw_lseek after removal: %d\n", (int)rc);
    rc = x_fm_mfw_write(h_series, buf, 16, &done);
    printf("mfw_write after removal: %d\n", (int)rc);
    printf("close movie.ts: %d\n", (int)x_fm_close(h_movie));
    printf("mfw_close: %d\n", (int)x_fm_mfw_close(h_series));
    (void)sd_print_mount_calls("  platform: ");
    /* The unmounted driver finishes writing before the stick is read again. */
    if (s_ntfs) printf("drivers ended: %d\n", sd_wait_children());

    /* 6. The stick again: the recording is still there, whole. */
    printf("inject add@/block/sdb/sdb1 again: %d\n", sd_inject("add", "sdb", "sdb1", USB1_PHYS));
    if (!wait_event(&s_attached, 2)) failed = 1;
    {
        FM_FILE_INFO_T t_info;
        uint8_t b_multi = 0, b_complete = 0;
        rc = x_fm_mfw_check(NULL_HANDLE, "/mnt/usb/sdb1/rec.mfw", &b_multi, &b_complete);
        printf("mfw_check: %d multi %u complete %u\n", (int)rc, (unsigned)b_multi, (unsigned)b_complete);
        rc = x_fm_mfw_get_info_by_name(NULL_HANDLE, "/mnt/usb/sdb1/rec.mfw", &t_info);
        printf("series size: %d %llu\n", (int)rc, rc == FMR_OK ? (unsigned long long)t_info.ui8_size : 0ull);
        rc = x_fm_mfw_open(NULL_HANDLE, "/mnt/usb/sdb1/rec.mfw", FM_OPEN_READ, 0, 0, &h_series);
        if (rc == FMR_OK) {
            rc = x_fm_mfw_read(h_series, buf, SERIES_BYTES, &done);
            for (i = 0; rc == FMR_OK && i < done; ++i) {
                if (buf[i] != stream_byte(i)) rc = FMR_CORE;
            }
            (void)x_fm_mfw_close(h_series); /* opened for reading */
        }
        printf("series read back: %d (%u bytes as written)\n", (int)rc, (unsigned)done);
    }

    /* 7. Pulled out again: what was mounted is written back to the stick. */
    printf("inject remove@/block/sdb/sdb1 again: %d\n", sd_inject("remove", "sdb", "sdb1", NULL));
    if (!wait_event(&s_detached, 2)) failed = 1;
    if (s_ntfs) printf("drivers ended: %d\n", sd_wait_children());
    printf("%s\n", failed ? "scenario FAILED" : "scenario done");
    fflush(stdout);
    if (!keep) (void)nftw(s_root, remove_one, 16, FTW_DEPTH | FTW_PHYS); /* best effort */
    return failed;
}
