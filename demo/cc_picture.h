/* The caption widget's pictures: the kit's EIA-608 decoder (cc_608.h) fed
 * the host's captions (cc_host.h) on a transparent 1280 x 720 canvas, as on
 * an on-screen-display plane over the video, and two CEA-708 windows. */
#ifndef TVMW_DEMO_CC_PICTURE_H
#define TVMW_DEMO_CC_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* cc-608-rollup-01.png .. -04.png (a picture per caption of the three-row
 * roll-up; the last is the golden cc-608-rollup), cc-608-popon.png (the
 * golden cc-608-popon) and cc-708.png (the golden cc-708) in ps_dir, and each caption's latency on
 * the console: from the post of the pair that completes it to the copy
 * that puts its pixels on the plane (the test kit's trace ring). Needs the
 * widget manager started and no app active; 0 on success. */
int demo_cc_write(const char *ps_dir, const char *ps_mono_font);

#ifdef __cplusplus
}
#endif

#endif
