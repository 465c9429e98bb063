/* The reference host's chart of the teletext character sets,
 * "ttx-charsets.png": each G0 set (the national option subsets, Cyrillic,
 * Greek, Arabic, Hebrew, the 0x4F set, the primary set), each G2 set and the
 * three mosaic sets as 6 x 16 charts of the codes 0x20..0x7F, and the sets of
 * letters with marks as mark x letter charts, in DejaVu Sans Mono (a letter
 * it lacks in the proportional font); a private-use position shows its code
 * point in hexadecimal. */
#ifndef TVMW_DEMO_TTX_CHARSETS_PICTURE_H
#define TVMW_DEMO_TTX_CHARSETS_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* After gl_init: 0 when written, else -1. */
int demo_ttx_charsets_picture_write(const char *ps_dir, const char *ps_mono_font, const char *ps_font);

#ifdef __cplusplus
}
#endif

#endif /* TVMW_DEMO_TTX_CHARSETS_PICTURE_H */
