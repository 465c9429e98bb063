/* The reference host's saved channel list: loaded from "channels.cdb" when a
 * previous start saved one, else made anew; every start counts itself in the
 * list and saves it again through the power-cut-safe helper. */
#include "demo/saved_db.h"

#include <stdio.h>
#include <string.h>

#include "x_cl.h"
#include "x_db.h"
#include "x_fm.h"

#define DEMO_DB_NAME  "demo_channels"
#define DEMO_DB_VOL   "/mnt/demo"
#define DEMO_DB_FILE  DEMO_DB_VOL "/channels.cdb"
#define DEMO_DB_FIELD (DB_MAKE_FIELD_TYPE(1, 13))
#define DEMO_DB_NAMEF (DB_MAKE_FIELD_TYPE(2, 27))

static const DB_FIELD_INFO_T k_fields[] = {{DEMO_DB_FIELD, 1, 0}, {DEMO_DB_NAMEF, 1, 0}};
static const DB_FIELD_T k_key = DEMO_DB_FIELD;

int demo_volume_attach(const char *ps_dev, const char *ps_mount) {
    (void)x_fm_create_dir(NULL_HANDLE, "/dev", 0755);   /* may exist */
    (void)x_fm_create_dir(NULL_HANDLE, "/mnt", 0755);   /* may exist */
    (void)x_fm_create_dir(NULL_HANDLE, ps_mount, 0755); /* may exist */
    (void)x_fm_make_entry(NULL_HANDLE, ps_dev, FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB,
                          0); /* may exist */
    return x_fm_attach_file_system(NULL_HANDLE, ps_dev, NULL_HANDLE, ps_mount) == FMR_OK;
}

static int32_t put(HANDLE_T h_db, uint32_t ui4_key, const char *ps_name) {
    const void *keys[1];
    const void *vals[2];
    keys[0] = &ui4_key;
    vals[0] = &ui4_key;
    vals[1] = ps_name;
    return db_write_rec(h_db, keys, vals, DB_WRITE_MODE_UPSERT);
}

void demo_saved_db(const char *ps_root) {
    HANDLE_T h_db = NULL_HANDLE;
    HANDLE_T h_file = NULL_HANDLE;
    DB_INFO_T t_info;
    DB_SAVE_ENTRY_T t_save;
    char s_starts[32];
    int32_t i4_rc;
    uint32_t ui4_starts = 1;

    (void)x_cl_zip_init(); /* a second registration is refused, which is fine */
    if (!demo_volume_attach("/dev/usbdev_demo", DEMO_DB_VOL)) {
        fputs("libtvmw reference host: no volume for the saved channel list\n", stderr);
        return;
    }
    printf("libtvmw reference host: saved channel list in %s%s\n", ps_root, DEMO_DB_FILE);
    if (x_db_open_saved(NULL_HANDLE, DEMO_DB_FILE, &h_file) == DBR_OK) {
        i4_rc = db_load_from_file(DEMO_DB_NAME, 2, k_fields, 1, &k_key, h_file, NULL, NULL, NULL, NULL, &h_db);
        (void)x_fm_close(h_file); /* read only */
        if (i4_rc != DBR_OK) h_db = NULL_HANDLE;
    }
    if (h_db == NULL_HANDLE) {
        if (db_create(16, DB_MEM_POLICY_GROW, DEMO_DB_NAME, 2, k_fields, 1, &k_key, NULL, NULL, &h_db) != DBR_OK) {
            return;
        }
        if (db_write_lock(h_db) == DBR_OK) {
            (void)put(h_db, 1, "Das Erste HD"); /* a fresh database has room */
            (void)put(h_db, 2, "ZDF HD");
            (void)put(h_db, 3, "arte HD");
            (void)db_write_unlock(h_db); /* taken just above */
        }
    } else {
        /* Key 0 counts the starts that saved the list. */
        const void *keys[1];
        void *out[1];
        DB_FIELD_T e_name = DEMO_DB_NAMEF;
        uint32_t ui4_key = 0;
        uint32_t ui4_ver = 0;
        keys[0] = &ui4_key;
        out[0] = s_starts;
        s_starts[0] = '\0';
        if (db_read_rec(h_db, 1, &k_key, keys, NULL, 1, &e_name, out, 0, &ui4_ver) == DBR_OK &&
            sscanf(s_starts, "starts %u", &ui4_starts) == 1) {
            ++ui4_starts;
        }
    }
    snprintf(s_starts, sizeof s_starts, "starts %u", ui4_starts);
    if (db_write_lock(h_db) == DBR_OK) {
        (void)put(h_db, 0, s_starts); /* an upsert of a present record or one with room */
        (void)db_write_unlock(h_db);  /* taken just above */
    }
    t_save.h_client = h_db;
    t_save.pf_union = NULL;
    t_save.pf_common = NULL;
    i4_rc = x_db_save_to_path(NULL_HANDLE, DEMO_DB_FILE, &t_save, 1);
    memset(&t_info, 0, sizeof t_info);
    (void)db_get_info(h_db, &t_info); /* a handle of ours */
    if (i4_rc == DBR_OK) {
        /* Record 0 counts the starts; the others are channels. */
        printf("libtvmw reference host: channel list saved (%u records: %u channels and the count of starts, now %u)\n",
               (unsigned)t_info.ui4_record_count, (unsigned)(t_info.ui4_record_count - 1), (unsigned)ui4_starts);
    } else {
        printf("libtvmw reference host: channel list of %u records NOT saved: x_db_save_to_path answered %d\n",
               (unsigned)t_info.ui4_record_count, (int)i4_rc);
    }
    (void)db_delete(h_db, DEMO_DB_NAME); /* the host's own */
}
