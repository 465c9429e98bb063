/* The text-file reader's pictures: the scene of txt_reader_page.h on the
 * canvas of plane 1, its scan's events printed. */
#ifndef TVMW_DEMO_TXT_PICTURE_H
#define TVMW_DEMO_TXT_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* txt-page-1.png, txt-page-3.png and txt-scroll.png in ps_dir; 0 on
 * success. Needs the file manager. */
int demo_txt_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
