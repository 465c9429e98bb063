/* The reference host's saved channel list: a record database kept in a
 * folder of the storage root through x_db_save_to_path, loaded again on the
 * next start. */
#ifndef TVMW_DEMO_SAVED_DB_H
#define TVMW_DEMO_SAVED_DB_H

/* ps_root: the real directory behind the file manager's "/". */
void demo_saved_db(const char *ps_root);

/* A volume of the host over <root><ps_mount> through the Linux back end,
 * behind the USB device entry ps_dev ("/dev/usbdev_..."); 1 when attached. */
int demo_volume_attach(const char *ps_dev, const char *ps_mount);

#endif
