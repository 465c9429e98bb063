/* The widget types' pictures painted content by content: one row per
 * widget family in the table of widget_pictures.c, each writing its own
 * pictures. The table runs with the start-up picture, before the widget
 * manager runs; pictures that need widgets on a canvas (key scripts, a
 * whole widget painted by the manager) are written later by main.c, after
 * the widget scenario. */
#ifndef TVMW_DEMO_WIDGET_PICTURES_H
#define TVMW_DEMO_WIDGET_PICTURES_H

#ifdef __cplusplus
extern "C" {
#endif

/* A family's writer: its pictures into ps_dir (the graphics and font
 * engines started, the font "fnt_Default" registered; the widget manager
 * not running yet); 0 on success. */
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
