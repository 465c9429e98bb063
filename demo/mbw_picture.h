/* The grid browser's pictures: the reference host's browser of 30 items. */
#ifndef TVMW_DEMO_MBW_PICTURE_H
#define TVMW_DEMO_MBW_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* mbw-rows.png (after a right key), mbw-last-page.png (after three page
 * keys), mbw-columns.png (column order, after a page key) and
 * mbw-key-NN.png (one per scripted key) in ps_dir; 0 on success. */
int demo_mbw_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
