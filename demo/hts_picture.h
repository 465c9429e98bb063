/* The formatted-text view's pictures: a guide page scrolled by keys. */
#ifndef TVMW_DEMO_HTS_PICTURE_H
#define TVMW_DEMO_HTS_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* hts-page1.png, hts-page2.png (after page down), hts-key-NN.png (one per
 * further scripted key) and hts-partial-row.png in ps_dir; 0 on success. */
int demo_hts_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
