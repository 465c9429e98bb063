/* The reference host's picture of image templates: nine-part backgrounds
 * from raw and zip records of its tables, system colours and images set by
 * the host, painted on a plain surface. */
#ifndef TVMW_DEMO_TEMPLATES_PICTURE_H
#define TVMW_DEMO_TEMPLATES_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes <ps_dir>/wgl-templates.png; 0 on success. */
int demo_templates_picture_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
