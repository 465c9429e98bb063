/* The reference host's own widget type, as a widget type uses borders and
 * contents: the border created by type and told every size change, the
 * content placed in the rectangle the border's insets leave, the
 * application's border commands (category 2) forwarded to the border and its
 * content commands (category 4 and the common ones) to the content, and the
 * border painted first, the content only when the border answered 0. With
 * it, a label content: one line of text, in another colour when the widget
 * is focused, over an optional fill. */
#ifndef TVMW_DEMO_GALLERY_WIDGET_H
#define TVMW_DEMO_GALLERY_WIDGET_H

#include <stdint.h>

#include "x_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A widget type number the library's own types leave free. */
#define DEMO_CELL_TYPE ((HANDLE_TYPE_T)977)
/* Content types of the host's own: the label, and the library's
 * animation content, which the library registers under none. */
#define DEMO_CONTENT_LABEL ((uint32_t)0x7D01)
#define DEMO_CONTENT_ANIM  ((uint32_t)0x7D02)

/* The create parameter: the border's (and content's) style word in the low
 * byte (WGL_BDR_STL_FILL_BK), how the widget paints (without a flag: opaque
 * pixels only, painted straight over what is below), and a number the focus
 * reports. */
#define DEMO_CELL_OPAQUE         ((uintptr_t)0x100) /* every pixel of its rectangle */
#define DEMO_CELL_BLENDED        ((uintptr_t)0x200) /* half-transparent pixels: composed over what is below */
#define DEMO_CELL_PARAM(st, num) ((uintptr_t)(st) | ((uintptr_t)(num) << 16))

/* Label commands (content category, an owner of the host's). */
#define DEMO_CMD_LABEL_SET_TEXT  ((uint32_t)0x4007C000) /* p1: NUL-terminated ASCII, at most 31 characters */
#define DEMO_CMD_LABEL_SET_STYLE ((uint32_t)0x4007C001) /* p1: DEMO_LABEL_STYLE_T */

typedef struct {
    HANDLE_T h_font;   /* the host's; kept, not owned */
    uint32_t ui4_text; /* 0xAARRGGBB */
    uint32_t ui4_text_focused;
    uint32_t ui4_fill; /* alpha 0: no fill */
    int32_t i4_x;      /* from the content rectangle's left */
    int32_t i4_y_up;   /* from its bottom, upwards */
} DEMO_LABEL_STYLE_T;

/* Registers the type and both contents (again: nothing happens); 0 on
 * success. */
int32_t demo_cell_register(void);
/* The number of the cell that last gained the focus (0 before any). */
uint32_t demo_cell_focused(void);

#ifdef __cplusplus
}
#endif

#endif
