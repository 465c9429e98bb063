/* The table of the widget families' pictures (widget_pictures.h). */
#include "widget_pictures.h"

#include <stddef.h>

#include "demo/basic_picture.h"
#include "demo/pg_picture.h"
#include "demo/htmgr_picture.h"
#include "demo/text_widget_picture.h"
#include "x_dbg.h"

/* One row per family, in the order the pictures are written; the end row
 * has no writer. */
static const DEMO_WIDGET_PICTURE_T g_at_widget_pictures[] = {
    {"basic", demo_basic_pictures_write},
    {"progress bar and ticker", demo_pg_pictures_write},
    {"htmgr", demo_htmgr_pictures_write},
    {"text widget", demo_text_pictures_write},
    {NULL, NULL},
};

int demo_widget_pictures_write(const char *ps_dir) {
    int i4_failed = 0;
    for (size_t i = 0; g_at_widget_pictures[i].pf_write != NULL; ++i) {
        if (g_at_widget_pictures[i].pf_write(ps_dir) != 0) {
            x_dbg_stmt("{DEMO} cannot write the %s pictures in %s\n", g_at_widget_pictures[i].ps_family, ps_dir);
            ++i4_failed;
        }
    }
    return i4_failed;
}
