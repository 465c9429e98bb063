/* The formatted-text document's pictures, drawn from its rows and sections. */
#ifndef TVMW_DEMO_HTMGR_PICTURE_H
#define TVMW_DEMO_HTMGR_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* htmgr-layout.png and htmgr-grid.png in ps_dir; 0 on success. */
int demo_htmgr_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
