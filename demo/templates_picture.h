/* The reference host's picture of image templates: nine-part backgrounds
 * from raw and zip records of its tables, system colours and images set by
 * the host, painted on a plain surface. */
#ifndef TVMW_DEMO_TEMPLATES_PICTURE_H
#define TVMW_DEMO_TEMPLATES_PICTURE_H

#include "x_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes <ps_dir>/wgl-templates.png, titled in the font (none: no title);
 * 0 on success. */
int demo_templates_picture_write(const char *ps_dir, HANDLE_T h_font);

#ifdef __cplusplus
}
#endif

#endif
