/* A USB volume opened through the file manager and a record database read
 * from it: a channel list saved on the stick (as a set saves its own, in
 * one go and safe from a power cut), then loaded anew and read by key. On
 * this machine the file manager's root is a folder (TVMW_STORAGE_ROOT), here
 * <dir>/storage (made when absent and left behind: a later run finds the
 * stick as it was), and a volume is a folder under it. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "handle_host.h"
#include "x_cl.h"
#include "x_db.h"
#include "x_fm.h"
#include "x_os.h"

#define EX_CHECK(call)                                                                  \
    do {                                                                                \
        const long r_ = (long)(call);                                                   \
        if (r_ < 0) return fprintf(stderr, "record_database: %s: %ld\n", #call, r_), 1; \
    } while (0)

#define NUMBER DB_MAKE_FIELD_TYPE(1, 13) /* a 32-bit unsigned key */
#define NAME   DB_MAKE_FIELD_TYPE(2, 27) /* a string */
#define FILE_  "/mnt/usb0/channels.cdb"

static const DB_FIELD_INFO_T k_fields[] = {{NUMBER, 1, 0}, {NAME, 1, 0}};
static const DB_FIELD_T k_key = NUMBER;
static const char *const k_names[] = {"Das Erste HD", "ZDF HD", "arte HD"};

int main(int argc, char **argv) {
    char root[480];
    HANDLE_T h_db = NULL_HANDLE, h_file = NULL_HANDLE;
    DB_SAVE_ENTRY_T save = {NULL_HANDLE, NULL, NULL};
    uint32_t n;
    (void)snprintf(root, sizeof root, "%s/storage", argc > 1 ? argv[1] : ".");
    if (mkdir(root, 0755) != 0 && errno != EEXIST) { /* kept from an earlier run */
        fprintf(stderr, "record_database: cannot make the storage folder %s: %s\n", root, strerror(errno));
        return 1;
    }
    EX_CHECK(setenv("TVMW_STORAGE_ROOT", root, 1));
    EX_CHECK(handle_lib_init(0));
    EX_CHECK(x_rtos_init());
    EX_CHECK(os_init(NULL, 1));
    EX_CHECK(fm_init());
    EX_CHECK(db_core_init(8));
    (void)x_cl_zip_init(); /* the saved file's compression; refused only when registered already */
    /* The stick: its device node (a USB volume's is named usbdev<n>) and
     * its mount point; either may exist from an earlier run. */
    (void)x_fm_create_dir(NULL_HANDLE, "/dev", 0755);
    (void)x_fm_create_dir(NULL_HANDLE, "/mnt", 0755);
    (void)x_fm_create_dir(NULL_HANDLE, "/mnt/usb0", 0755);
    (void)x_fm_make_entry(NULL_HANDLE, "/dev/usbdev0", FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB, 0);
    EX_CHECK(x_fm_attach_file_system(NULL_HANDLE, "/dev/usbdev0", NULL_HANDLE, "/mnt/usb0"));
    /* What a set saved there: three channels. */
    EX_CHECK(db_create(16, DB_MEM_POLICY_GROW, "channels", 2, k_fields, 1, &k_key, NULL, NULL, &h_db));
    EX_CHECK(db_write_lock(h_db));
    for (n = 1; n <= 3; ++n) {
        const void *keys[1] = {&n}, *vals[2] = {&n, k_names[n - 1]};
        EX_CHECK(db_write_rec(h_db, keys, vals, DB_WRITE_MODE_UPSERT));
    }
    EX_CHECK(db_write_unlock(h_db));
    save.h_client = h_db;
    EX_CHECK(x_db_save_to_path(NULL_HANDLE, FILE_, &save, 1));
    EX_CHECK(db_delete(h_db, "channels"));
    /* The stick read back: the list loaded from the file, read by key. */
    EX_CHECK(x_db_open_saved(NULL_HANDLE, FILE_, &h_file));
    EX_CHECK(db_load_from_file("channels", 2, k_fields, 1, &k_key, h_file, NULL, NULL, NULL, NULL, &h_db));
    EX_CHECK(x_fm_close(h_file));
    for (n = 1; n <= 3; ++n) {
        char s_name[32] = "";
        const void *keys[1] = {&n};
        void *out[1] = {s_name};
        DB_FIELD_T e_name = NAME;
        uint32_t ui4_ver = 0;
        EX_CHECK(db_read_rec(h_db, 1, &k_key, keys, NULL, 1, &e_name, out, 0, &ui4_ver));
        printf("record_database: channel %u: %s\n", (unsigned)n, s_name);
    }
    EX_CHECK(db_delete(h_db, "channels"));
    printf("record_database: the stick's files stay in %s (remove it when done)\n", root);
    return 0;
}
