/* The widget types' pictures: one row per widget family in the table of
 * widget_pictures.c, each writing its own wgl-w-<family>*.png. A new family
 * adds its writer and one row, and touches nothing else of the demo. */
#ifndef TVMW_DEMO_WIDGET_PICTURES_H
#define TVMW_DEMO_WIDGET_PICTURES_H

#ifdef __cplusplus
extern "C" {
#endif

/* A family's writer: its pictures into ps_dir (the widget manager started,
 * the font "fnt_Default" registered, no other app active); 0 on success. */
typedef int (*DEMO_WIDGET_PICTURE_FCT_T)(const char *ps_dir);

typedef struct {
    const char *ps_family;
    DEMO_WIDGET_PICTURE_FCT_T pf_write;
} DEMO_WIDGET_PICTURE_T;

/* Runs every row of the table; answers how many failed (each is reported
 * with its family's name). */
int demo_widget_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
