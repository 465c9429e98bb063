/* The font engine's part of the reference host. */
#ifndef DEMO_FONT_DEMO_H
#define DEMO_FONT_DEMO_H

void demo_fonts(void);

/* The folder the host's pictures go to: TVMW_PICTURE_DIR, else the build
 * tree's pictures folder. Made when missing; NULL when it cannot be. */
const char *demo_picture_dir(void);

#endif
